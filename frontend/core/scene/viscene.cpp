/*
 * Sets up and tears down the 3D scene, counts references on its shared resources and places actors
 * in the rooms of the world. Sprites, animations, reference maps and static lightings live in
 * pools, and a release that leaves no references frees the object. The by-id calls look up a pool
 * handle in the dictionary and pass it to the owning store. Moving an actor recalculates its
 * bounds, drops its old occupancy records and lets the world insert it again. Init has to succeed
 * before the stores are used.
 */
#include "frontend/core/scene/viscene.h"

#include <algorithm>
#include <new>

#include "frontend/core/math/vicollide.h"
#include "frontend/core/fx/vilightningfx.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/sound/visounddevice.h"
#include "frontend/core/fx/vitrailfx.h"
#include "platform/log.h"

// The emitter slots have no initialiser in the class and Clear leaves them alone, so they are set
// here. Clear can run on the new object because the service pointers are still null.
VIScene::VIScene() {
  for (int32_t &e : playingEmitters) e = -1;
  Clear();
}

VIScene::~VIScene() { Clear(); }

int VIScene::Init(long t, VIDictionary &dict, VIRaster *rast, VISoundDevice *sound, VICollide &coll) {
  // A scene initialised before (perhaps only half-way, by an Init that
  // failed) gives back what its stores hold first: they start empty below.
  if (dictionary && Clear() < 0) return -1;
  // Set only after the Clear above, which zeroes the time and nulls the service pointers. From the
  // next line on a non-null dictionary marks the scene as needing a Clear, even if a later step
  // fails.
  time = t;
  dictionary = &dict;
  raster = rast;
  soundDevice = sound;
  collide = &coll;

  if (actors.Init(0) < 0 || occups.Init(0) < 0 || sprites.Init(0) < 0 || animations.Init(0) < 0 ||
      refMaps.Init(0) < 0 || staticLightings.Init(0) < 0)
    return -1;
  if (world.Init(1, 1, 1, 4, 2000.0f, VIVect3(0.0f, 0.0f, 0.0f),
                 VIBBox(VIVect3(-1000.0f, -300.0f, -1000.0f), VIVect3(1000.0f, 300.0f, 1000.0f))) < 0)
    return -1;
  // Made permanent, so it starts with one reference of its own and balanced share and release
  // calls cannot free it. The sprite pool must be initialised by now.
  nullSprite = CreateSprite(VISpritePoint, 1);
  if (nullSprite < 0) return -1;
  spareMatrix.Identity();
  modelView.Identity();
  if (clipStack.Init() < 0) return -1;
  if (updateList.Init(kUpdateListSize) < 0) return -1;
  updateCount = 0;
  if (triList.Init(200, VIBBox(), VIVect3(0.0f, 1.0f, 0.0f), 80.0f) < 0) return -1;
  shadowCount = 0;
  // Repeated from the constructor: Clear does not reset the slots, so a second Init would
  // otherwise keep handles into the emptied sprite pool.
  for (int32_t &e : playingEmitters) e = -1;
  soundFrame = 0;
  musicEmitter = -1;
  // The light query holds one light fewer than the renderer's limit and never a negative number: a
  // limit of 8 gives 7, while a limit of 0 or no renderer gives 0.
  if (soundQuery.Init(kEmitterSlots, VISpriteSound) < 0 || musicQuery.Init(kEmitterSlots, VISpriteStreamAudio) < 0 ||
      lightQuery.Init(raster ? std::max(raster->MaxPointLights() - 1, 0) : 0, VISpritePointLight) < 0)
    return -1;

  // The effect systems report nothing the scene could act on here.
  particles.Init(time, raster, 2000);
  if (raster) atmosphere.Init(time, *raster, 600);
  spellEffects.Init(this);
  if (raster) {
    VITrailFxInit(*raster, *dictionary);
    // Nothing else makes the lightning's material; without its texture in
    // the dictionary bolts draw with no material.
    VILightningFxInit(*raster, *dictionary);
  }

  if (InitTimeOfDay() < 0) return -1;
  personalLightMode = VIPersonalLightAuto;
  SetPersonalLight(VIVect3(0.0f, 0.0f, 0.0f), 20.0f, VIColor32F(1.0f, 1.0f, 1.0f, 1.0f));
  soundTrack.Init();

  // The current radii start at their maxima. Even entries are unload radii and odd ones load
  // radii, each unload radius 50 above its load radius: 950 against 900, and 550 against 500 for
  // statics.
  streamMaxima[0] = streamRadii[0] = 950.0f;
  streamMaxima[1] = streamRadii[1] = 900.0f;
  streamMaxima[2] = streamRadii[2] = 550.0f;
  streamMaxima[3] = streamRadii[3] = 500.0f;
  walkRadius = 1050.0f;
  lastRadiusIncrease = 0;
  bboxDrawStyle = VISceneBBoxDrawNone;

  if (flora.Init(this) < 0) return -1;
  floraMode = VIRadialFloraOn;
  VIEffectVolume::GlobalInit(this);
  return 0;
}

// Teardown runs from the users to what they use: materials and effects go while the renderer and
// dictionary are still set, then the stores, the world and finally the pointers. When the
// particles fail to clear it returns -1 with the stores and pointers still in place, so that a
// later call can try again.
int VIScene::Clear() {
  shadowDistanceSquared = 2500.0f;
  if (raster && shadowMaterial != -1) raster->ReleaseMaterial(shadowMaterial, *dictionary);
  shadowMaterial = shadowSurface = -1;
  nullSprite = -1;
  soundUISprite = lightUISprite = particleUISprite = pointUISprite = streamAudioUISprite = -1;
  time = 0;
  flags = 0;
  personalLightMode = VIPersonalLightAuto;
  personalLightTime = 0;
  personalLightIntensity = 0.0f;

  VIEffectVolume::GlobalFree();
  flora.Clear();
  soundTrack.Clear();
  if (raster) {
    VITrailFxClear(*raster, *dictionary);
    VILightningFxClear(*raster, *dictionary);
  }
  spellEffects.Clear();
  if (raster) atmosphere.Clear(*this);
  // A scene that was never initialised has no dictionary and nothing to clear.
  if (dictionary && particles.Clear(*dictionary) < 0) return -1;

  // The records are dropped without the unlinking that RemoveActor does, because the actors go on
  // the next line and the world with its rooms is cleared further down.
  occups.Clear();
  actors.Clear();
  // Only the objects go: what a sprite shares is released by its owner's own
  // clearing (renderer, sound device, dictionary).
  for (int h = sprites.Begin(); h != sprites.End(); h = sprites.Next(h)) delete sprites[h];
  sprites.Clear();
  // Deleting inside the walk works because only the pointed-to object goes; its slot stays in the
  // pool, so Next can still step on from the handle until Clear empties the pool.
  for (int h = staticLightings.Begin(); h != staticLightings.End(); h = staticLightings.Next(h))
    delete staticLightings[h];
  staticLightings.Clear();
  // Both index into what has just been emptied, so they must not outlive it.
  currentStaticLighting = -1;
  colorBufferCursor = -1;
  for (int h = refMaps.Begin(); h != refMaps.End(); h = refMaps.Next(h)) delete refMaps[h];
  refMaps.Clear();
  for (int h = animations.Begin(); h != animations.End(); h = animations.Next(h)) delete animations[h];
  animations.Clear();

  displayList.Clear();
  clipStack.Clear();
  triList.Clear();
  shadowCount = 0;
  updateList.Clear();
  updateCount = 0;
  world.Clear();

  // The pointers go last because the steps above need them. Once they are null, a further Clear,
  // such as the destructor's, skips the steps that depend on them.
  dictionary = nullptr;
  raster = nullptr;
  soundDevice = nullptr;
  collide = nullptr;
  spare = 0;
  return 0;
}

// --- by id ---

bool VIIsSpriteResource(VIResourceType t) {
  // Every type listed here shares the one sprite pool, so the index the dictionary gives for it is
  // a sprite handle. A type missing from the list falls through to the switches of ShareResource
  // and ReleaseResource and is refused there.
  switch (t) {
    case VIResourceSimpleSprite:
    case VIResourceHierSprite:
    case VIResourceSkinSprite:
    case VIResourceCharacterSprite:
    case VIResourceSprite:
    case VIResourceLODSprite:
    case VIResourcePointLight:
    case VIResourceSoundSprite:
    case VIResourceParticleSprite:
    case VIResourceGroupSprite:
    case VIResourcePointSprite:
    case VIResourceStreamAudioSprite:
    case VIResourceFloraSprite:
    case VIResourceEffectVolumeSprite:
      return true;
    default:
      return false;
  }
}

namespace {

// Must name each type whose case in ShareResource or ReleaseResource calls the renderer: those
// cases use the pointer unchecked and rely on this test to turn them away when there is no
// renderer.
bool isRendererResource(VIResourceType t) {
  return t == VIResourceSurface || t == VIResourceMaterial || t == VIResourceMaterialPal ||
         t == VIResourcePrimBuffer || t == VIResourceFont;
}

}  // namespace

// Adds one reference to the resource an id names and returns 0. An unknown id, an absent owner or
// an uncounted type gives -1 and changes no count.
int VIScene::ShareResource(unsigned int id) {
  VIResourceType type;
  int index;
  if (!dictionary || !dictionary->Find(id, type, index)) return -1;
  // A type whose owner this scene was not given is treated as unknown.
  if (isRendererResource(type) && !raster) return -1;
  if (type == VIResourceSound && !soundDevice) return -1;
  if (VIIsSpriteResource(type)) {
    ShareSprite(index);
    return 0;
  }
  switch (type) {
    case VIResourceSurface: raster->ShareSurface(index); return 0;
    case VIResourceMaterial: raster->ShareMaterial(index); return 0;
    case VIResourceMaterialPal: raster->ShareMaterialPal(index); return 0;
    case VIResourceHierAnimation: ShareAnimation(index); return 0;
    case VIResourceRefMap: ShareRefMap(index); return 0;
    case VIResourceCollBuffer: collide->ShareCollBuffer(index); return 0;
    case VIResourcePrimBuffer: raster->SharePrimBuffer(index); return 0;
    case VIResourceFont: raster->ShareFont(index); return 0;
    case VIResourceSound: soundDevice->ShareSound(index); return 0;
    case VIResourceStaticLighting: ShareStaticLighting(index); return 0;
    default: return -1;  // particle definitions, spell effects, unknown types
  }
}

// Mirrors ShareResource case by case, so a type added to one switch belongs in the other too. The
// renderer and sound device are also handed the dictionary. After a last release the id may no
// longer be found.
int VIScene::ReleaseResource(unsigned int id) {
  VIResourceType type;
  int index;
  if (!dictionary || !dictionary->Find(id, type, index)) return -1;
  if (isRendererResource(type) && !raster) return -1;
  if (type == VIResourceSound && !soundDevice) return -1;
  // The owner's release decides what happens to the resource; its result is
  // not the caller's concern.
  if (VIIsSpriteResource(type)) {
    ReleaseSprite(index);
    return 0;
  }
  switch (type) {
    case VIResourceSurface: raster->ReleaseSurface(index, *dictionary); return 0;
    case VIResourceMaterial: raster->ReleaseMaterial(index, *dictionary); return 0;
    case VIResourceMaterialPal: raster->ReleaseMaterialPal(index, *dictionary); return 0;
    case VIResourceHierAnimation: ReleaseAnimation(index); return 0;
    case VIResourceRefMap: ReleaseRefMap(index); return 0;
    case VIResourceCollBuffer: collide->ReleaseCollBuffer(index); return 0;
    case VIResourcePrimBuffer: raster->ReleasePrimBuffer(index, *dictionary); return 0;
    case VIResourceFont: raster->ReleaseFont(index, *dictionary); return 0;
    case VIResourceSound: soundDevice->ReleaseSound(index, *dictionary); return 0;
    case VIResourceStaticLighting: ReleaseStaticLighting(index); return 0;
    default: return -1;
  }
}

// --- sprites ---

int VIScene::CreateSprite(VISpriteType type, int permanent) {
  // The check relies on the sprite types lying between these two enumerators; a type added outside
  // them would be refused.
  if (type < VISpriteSimple || type > VISpriteEffectVolume) return -1;
  VISprite *s = VINewSprite(type);
  if (!s) return -1;
  return AddSprite(s, permanent);
}

// Takes ownership of the object. A permanent sprite starts at 1, so an actor takes it to 2 and
// back to 1 and it survives. Any other starts at 0, goes to 1 on its first actor and is freed when
// that reference is released.
int VIScene::AddSprite(VISprite *sprite, int permanent) {
  sprite->refCount = permanent ? 1 : 0;
  int h = sprites.Add(sprite);
  if (h < 0) {
    delete sprite;
    return -1;
  }
  return h;
}

int VIScene::ShareSprite(int h) {
  ++sprites[h]->refCount;
  return 0;
}

// Sets no source link and takes no reference on the original here; takeSprite does both itself for
// its per-actor copies.
int VIScene::CopySprite(int sprite, int permanent) {
  return sprites[sprite]->Copy(*this, raster, soundDevice, *collide, permanent);
}

// Gives back one reference and frees the sprite when none is left. For a source at 2 with one
// actor's copy at 1, releasing the copy brings the source to 1 and frees the copy.
int VIScene::ReleaseSprite(int h) {
  VISprite *s = sprites[h];
  // A per-actor copy holds one reference on its source and is never shared,
  // so every release of the copy is its last.
  if (s->sourceSprite != -1) ReleaseSprite(s->sourceSprite);
  // A count below zero frees as well, so releasing a non-permanent sprite that was never shared
  // removes it.
  if (--s->refCount > 0) return 0;
  // The sprite lets go of what it uses before it is deleted. If that fails, the object and its
  // slot stay in the store.
  if (s->Release(*this, *dictionary, raster, soundDevice, *collide) < 0) return -1;
  delete s;
  sprites.Erase(h);
  return 0;
}

// --- animations, reference maps, static lightings ---

template <class T>
int VIScene::createIn(VIPool<T *> &pool, int permanent) {
  // The nothrow form yields null instead of an exception, so lack of memory is reported as -1 like
  // a full pool.
  T *o = new (std::nothrow) T;
  if (!o) return -1;
  // The same starting counts as in AddSprite: 1 keeps the object past balanced releases, 0 ties it
  // to its users.
  o->refCount = permanent ? 1 : 0;
  int h = pool.Add(o);
  if (h < 0) {
    delete o;
    return -1;
  }
  return h;
}

// Drops one reference and frees the object at the last. The dictionary entry goes first, since
// removing it needs the live object; an id of 0 means there is no entry. When the removal fails
// the object stays in the pool.
template <class T>
int VIScene::releaseIn(VIPool<T *> &pool, int h) {
  T *o = pool[h];
  if (--o->refCount > 0) return 0;
  if (o->id != 0 && dictionary->Remove(*o) < 0) return -1;
  delete o;
  pool.Erase(h);
  return 0;
}

int VIScene::CreateAnimation(int permanent) { return createIn(animations, permanent); }
int VIScene::CreateRefMap(int permanent) { return createIn(refMaps, permanent); }
int VIScene::CreateStaticLighting(int permanent) { return createIn(staticLightings, permanent); }

int VIScene::ShareAnimation(int h) {
  ++animations[h]->refCount;
  return 0;
}

int VIScene::ShareRefMap(int h) {
  ++refMaps[h]->refCount;
  return 0;
}

int VIScene::ShareStaticLighting(int h) {
  ++staticLightings[h]->refCount;
  return 0;
}

int VIScene::ReleaseAnimation(int h) { return releaseIn(animations, h); }
int VIScene::ReleaseRefMap(int h) { return releaseIn(refMaps, h); }

// Cannot use releaseIn because a static lighting also holds renderer resources, which have to be
// given back before the object that lists them is deleted. Without a renderer that step is
// skipped.
int VIScene::ReleaseStaticLighting(int h) {
  VIStaticLighting *o = staticLightings[h];
  if (--o->refCount > 0) return 0;
  if (raster && o->ReleaseResources(*raster, *dictionary) < 0) return -1;
  if (o->id != 0 && dictionary->Remove(*o) < 0) return -1;
  delete o;
  staticLightings.Erase(h);
  return 0;
}

// --- actors ---

int VIScene::CreateActor(const VIVect3 &location, const VIVect3 &orientation, float scale, int sprite) {
  int h = actors.Add(VIActor());
  if (h < 0) return -1;
  VIActor &a = actors[h];
  a.location = location;
  a.orientation = orientation;
  a.scale = scale;
  a.colour = VIColor32F(0.0f, 0.0f, 0.0f, 1.0f);
  // The location, orientation and scale must be set before this, because attaching the sprite also
  // computes the actor's bounds and puts it into rooms.
  if (attachSprite(h, sprite) < 0) return -1;
  return h;
}

// The sprite has to be on the actor before the update, which reads its box and sphere. Without one
// the actor would be placed as a proxy.
int VIScene::attachSprite(int actor, int sprite) {
  if (takeSprite(actor, sprite) < 0) return -1;
  return UpdateActor(actor);
}

int VIScene::takeSprite(int actor, int sprite) {
  // An instance type of 1 means each actor needs its own copy; other sprites are shared directly.
  if (sprites[sprite]->GetInstType(*this) == 1) {
    int copy = sprites[sprite]->Copy(*this, raster, soundDevice, *collide, 0);
    // An actor whose copy cannot be made shows nothing and the operation
    // fails.
    if (copy < 0) {
      actors[actor].sprite = -1;
      return -1;
    }
    // Ties the copy to its source and takes a reference on the source, which ReleaseSprite gives
    // back when the copy goes. The increment after this block then counts the actor's own
    // reference on the copy.
    sprites[copy]->sourceSprite = sprite;
    ++sprites[sprite]->refCount;
    sprite = copy;
  }
  actors[actor].sprite = sprite;
  ++sprites[sprite]->refCount;
  return 0;
}

int VIScene::SetActorSprite(int actor, int sprite) {
  int old = actors[actor].sprite;
  if (old != -1) {
    if (ReleaseSprite(old) < 0) return -1;
    // Cleared at once so that the actor never keeps a handle to a sprite it has given back, even
    // if attaching the new one fails.
    actors[actor].sprite = -1;
  }
  return attachSprite(actor, sprite);
}

int VIScene::CreateStaticProxyActor(const VIVect3 &location, const VIVect3 &orientation, float scale,
                                    unsigned int proxyResourceId, VIColor32 &colour) {
  int h = actors.Add(VIActor());
  if (h < 0) return -1;
  VIActor &a = actors[h];
  a.location = location;
  a.orientation = orientation;
  a.scale = scale;
  a.flags = VIActorProxy | VIActorStatic;
  a.proxyResourceId = proxyResourceId;
  // Just below 1/255: a full byte gives 0.99999994, never above 1.
  const float k = 0.0039215684f;
  a.colour = VIColor32F(colour.r * k, colour.g * k, colour.b * k, colour.a * k);
  // With no sprite there are no bounds to insert, so the actor is placed by its location alone, in
  // one room at most.
  if (UpdateProxyActor(h) < 0) return -1;
  return h;
}

// The occupancy records name the actor by handle, so they go first, then its references on sprite
// and lighting, and its slot last. If a step fails the actor stays in the pool.
int VIScene::ReleaseActor(int actor) {
  if (RemoveActor(actor) < 0) return -1;
  if (actors[actor].sprite != -1 && ReleaseSprite(actors[actor].sprite) < 0) return -1;
  if (actors[actor].staticLighting != -1 && ReleaseStaticLighting(actors[actor].staticLighting) < 0) return -1;
  actors.Erase(actor);
  return 0;
}

// The actor holds one counted reference on its lighting, which ReleaseActor gives back. Passing -1
// leaves it with none.
int VIScene::SetActorLighting(int actor, int lighting) {
  if (actors[actor].staticLighting != -1) ReleaseStaticLighting(actors[actor].staticLighting);
  actors[actor].staticLighting = lighting;
  if (lighting != -1) ShareStaticLighting(lighting);
  return 0;
}

// Sets all three values before one update, so the actor is taken out of its rooms and inserted
// again once instead of three times.
int VIScene::SetActorTransform(int actor, const VIVect3 &orientation, float scale, const VIVect3 &location) {
  VIActor &a = actors[actor];
  a.orientation = orientation;
  a.scale = scale;
  a.location = location;
  return UpdateActor(actor) < 0 ? -1 : 0;
}

int VIScene::SetActorLocation(int actor, const VIVect3 &location) {
  actors[actor].location = location;
  return UpdateActor(actor) < 0 ? -1 : 0;
}

int VIScene::SetActorHPR(int actor, const VIVect3 &orientation) {
  actors[actor].orientation = orientation;
  return UpdateActor(actor) < 0 ? -1 : 0;
}

int VIScene::SetActorScale(int actor, float scale) {
  actors[actor].scale = scale;
  return UpdateActor(actor) < 0 ? -1 : 0;
}

// Built from the stored values, not from the cached objectToWorld, which UpdateActor does not
// compute for an actor without a sprite.
int VIScene::GetActorTransform(int actor, VIMatrix44 &m) const {
  const VIActor &a = actors[actor];
  m.Transform(a.orientation, a.scale, a.location);
  return 0;
}

namespace {
int setFlag(VIActor &a, uint32_t bit, bool set) {
  a.flags = set ? (a.flags | bit) : (a.flags & ~bit);
  return 0;
}
}  // namespace

// The hidden, not-collideable and not-audible bits are stored negated, so an actor with no flags
// set is visible, collideable and audible. The bounding-box bit is stored as given.
int VIScene::SetActorVisibility(int actor, int on) { return setFlag(actors[actor], VIActorHidden, !on); }
int VIScene::SetActorBBoxVisibility(int actor, int on) { return setFlag(actors[actor], VIActorDrawBBox, on); }
int VIScene::SetActorCollideable(int actor, int on) {
  return setFlag(actors[actor], VIActorNotCollideable, !on);
}
int VIScene::SetActorAudible(int actor, int on) { return setFlag(actors[actor], VIActorNotAudible, !on); }

int VIScene::GetFirstActor() const {
  int h = actors.Begin();
  return h == actors.End() ? -1 : h;
}

// Reads the chain from the given handle, so a loop that releases actors should fetch the next one
// first.
int VIScene::GetNextActor(int actor) const {
  int h = actors.Next(actor);
  return h == actors.End() ? -1 : h;
}

// Bounds the eight transformed corners with an axis-aligned box, which grows under rotation: a box
// 2 by 2 across, turned 45 degrees, comes out about 2.83 wide. The matrix is the one from the last
// UpdateActor. Without a sprite the box is just the location.
int VIScene::CalcActorBBox(int actor, VIBBox &box) {
  VIActor &a = actors[actor];
  if (a.sprite == -1) {
    box.Bound(1, a.location);
    return 0;
  }
  VIVect3 corners[8];
  sprites[a.sprite]->box.Transform(a.objectToWorld, corners);
  for (int i = 0; i < 8; ++i) box.Bound(i == 0, corners[i]);
  return 0;
}

int VIScene::UpdateActor(int actor) {
  // An actor without a sprite (a proxy) has only its location to place.
  if (actors[actor].sprite == -1) return UpdateProxyActor(actor);
  VIActor &a = actors[actor];
  // The matrix comes first, as the sphere's centre and the corners below are both taken through
  // it.
  a.CalcObjectToWorld();
  const VISprite &s = *sprites[a.sprite];
  a.objectToWorld.Mul(s.sphere.centre, a.worldSphere.centre);
  // One scale applies to all axes, so the radius only needs multiplying: radius 3 at scale 2 gives
  // 6.
  a.worldSphere.radius = s.sphere.radius * a.scale;
  // The old records must go before the insertion, or the actor would be listed twice in rooms it
  // has not left.
  if (RemoveActor(actor) < 0) return -1;
  VISceneInsertVars vars;
  vars.actor = actor;
  vars.scene = this;
  s.box.Transform(actors[actor].objectToWorld, vars.corners);
  vars.sphere = actors[actor].worldSphere;
  if (world.InsertActor(vars) < 0) return -1;
  // The insertion counts as a traversal of its own, so the mark moves on as in NextMark and actors
  // it visited count as unvisited for the next walk.
  ++mark;
  return 0;
}

// Finds the single room around the actor's location and moves the actor there. Its old records are
// removed even if no room is found, and that case still returns 0.
int VIScene::UpdateProxyActor(int actor) {
  int zone = -1, leaf = -1;
  world.FindLeaf(actors[actor].location, zone, leaf);
  int room = world.LeafRoom(zone, leaf);
  if (RemoveActor(actor) < 0) return -1;
  // Outside every zone a proxy occupies no room.
  if (zone < 0 || room < 0) return 0;
  return InsertActor(actor, zone, room);
}

// Appends one record to the end of two doubly linked chains, the room's and the actor's. Zone and
// room must fit in 16 bits. Existing records are not checked, so callers remove the actor first to
// avoid duplicates.
int VIScene::InsertActor(int actor, int zone, int room) {
  VISceneOccup o;
  o.zone = static_cast<int16_t>(zone);
  o.room = static_cast<int16_t>(room);
  o.actor = actor;
  int h = occups.Add(o);
  if (h < 0) return -1;
  VIZoneRoom &r = world.Room(zone, room);
  occups[h].prevInRoom = r.lastOccup;
  // With record 4 last in the room and 7 the new one, 4 points on to 7, 7 back to 4, and 7 becomes
  // last. In an empty room 7 becomes both first and last. The new record's forward links are
  // already -1.
  if (r.lastOccup != -1) {
    occups[r.lastOccup].nextInRoom = h;
  } else {
    r.firstOccup = h;
  }
  r.lastOccup = h;
  VIActor &a = actors[actor];
  occups[h].prevOfActor = a.lastOccup;
  if (a.lastOccup != -1) {
    occups[a.lastOccup].nextOfActor = h;
  } else {
    a.firstOccup = h;
  }
  a.lastOccup = h;
  return 0;
}

// Walks the actor's chain and unlinks each record from its room. It looks rooms up by the stored
// zone and room numbers, so it must run while those rooms still exist. An actor in no room is left
// as it is.
int VIScene::RemoveActor(int actor) {
  VIActor &a = actors[actor];
  for (int o = a.firstOccup; o != -1;) {
    VISceneOccup &rec = occups[o];
    // Read before Erase, after which the record is gone.
    int next = rec.nextOfActor;
    VIZoneRoom &r = world.Room(rec.zone, rec.room);
    // Taking 7 out of a room's chain 4, 7, 9 links 4 and 9 to each other; at either end the room's
    // first or last handle moves instead.
    if (rec.prevInRoom != -1) {
      occups[rec.prevInRoom].nextInRoom = rec.nextInRoom;
    } else {
      r.firstOccup = rec.nextInRoom;
    }
    if (rec.nextInRoom != -1) {
      occups[rec.nextInRoom].prevInRoom = rec.prevInRoom;
    } else {
      r.lastOccup = rec.prevInRoom;
    }
    occups.Erase(o);
    o = next;
  }
  // The actor's own links are not mended record by record, since the whole chain goes and
  // resetting its two ends is enough.
  a.firstOccup = -1;
  a.lastOccup = -1;
  return 0;
}

// Empties the rooms only: the actors keep their sprites and transforms, and UpdateAllActors puts
// them back.
int VIScene::RemoveAllActors() {
  for (int h = actors.Begin(); h != actors.End(); h = actors.Next(h)) RemoveActor(h);
  return 0;
}

// Stops at the first failure, leaving the actors after it with their old placement.
int VIScene::UpdateAllActors() {
  for (int h = actors.Begin(); h != actors.End(); h = actors.Next(h))
    if (UpdateActor(h) < 0) return -1;
  return 0;
}

// --- diagnostics ---

int VIScene::DebugResources() {
  int byType[kVISpriteTypeCount] = {};
  for (int h = sprites.Begin(); h != sprites.End(); h = sprites.Next(h)) {
    int t = sprites[h]->type;
    // Guards the table against a type outside it; such a sprite shows only in the overall count.
    if (t >= 0 && t < kVISpriteTypeCount) ++byType[t];
  }
  hostPrintf("Sprites: %d\n", sprites.Size());
  hostPrintf(" Simple: %d\n", byType[VISpriteSimple]);
  hostPrintf(" Skin: %d\n", byType[VISpriteSkin]);
  hostPrintf(" HSprite: %d\n", byType[VISpriteHier]);
  hostPrintf(" CSprite: %d\n", byType[VISpriteCharacter]);
  hostPrintf(" Name: %d\n", byType[VISpriteName]);
  hostPrintf(" LOD: %d\n", byType[VISpriteLOD]);
  hostPrintf(" PLight: %d\n", byType[VISpritePointLight]);
  hostPrintf(" SndSprite: %d\n", byType[VISpriteSound]);
  hostPrintf(" Group: %d\n", byType[VISpriteGroup]);
  hostPrintf(" StreamAudio: %d\n", byType[VISpriteStreamAudio]);
  hostPrintf(" Flora: %d\n", byType[VISpriteFlora]);
  hostPrintf(" EffectVolume: %d\n", byType[VISpriteEffectVolume]);

  // These sizes cover the records alone, and neither actors nor occupancies enter the total at the
  // end.
  hostPrintf("Actors: %d\n", actors.Size());
  hostPrintf("Actors Size: %d\n", static_cast<int>(actors.Size() * sizeof(VIActor)));
  hostPrintf("Actor Occups: %d\n", occups.Size());
  hostPrintf("Actor Occups Size: %d\n", static_cast<int>(occups.Size() * sizeof(VISceneOccup)));

  int animationSize = static_cast<int>(animations.Size() * sizeof(VIHSpriteAnim));
  hostPrintf("Animations: %d\n", animations.Size());
  hostPrintf("Animations Size: %d\n", animationSize);

  int rooms = 0, roomSize = 0;
  // Counts both levels of tree: the world's own here, then the tree inside each zone in the loop
  // below.
  int treeNodes = world.tree.nodes.Size() + world.tree.leaves.Size();
  int treeSize = static_cast<int>(world.tree.nodes.Size() * sizeof(VIWorldNode) +
                                  world.tree.leaves.Size() * sizeof(VIWorldLeaf));
  for (int z = 0; z < world.NumZones(); ++z) {
    const VIZone &zone = world.Zone(z);
    rooms += zone.rooms.Size();
    for (int r = 0; r < zone.rooms.Size(); ++r)
      roomSize += static_cast<int>(sizeof(VIZoneRoom)) + zone.rooms[r].dataSize;
    treeNodes += zone.tree.nodes.Size() + zone.tree.leaves.Size();
    treeSize += static_cast<int>(zone.tree.nodes.Size() * sizeof(VIZoneNode) +
                                 zone.tree.leaves.Size() * sizeof(VIZoneLeaf));
  }
  hostPrintf("Rooms: %d\n", rooms);
  hostPrintf("Rooms Size: %d\n", roomSize);

  hostPrintf("Scene Tree Nodes: %d\n", treeNodes);
  hostPrintf("Scene Tree Nodes Size: %d\n", treeSize);

  // Each colour buffer adds only its 4-byte entry in the list, so ten buffers add 40 bytes; what
  // the buffers hold is not measured.
  int lightingSize = 0;
  for (int h = staticLightings.Begin(); h != staticLightings.End(); h = staticLightings.Next(h))
    lightingSize += static_cast<int>(sizeof(VIStaticLighting) +
                                     staticLightings[h]->colorBuffers.Size() * sizeof(int32_t));
  hostPrintf("Static Lighting Objects: %d\n", staticLightings.Size());
  hostPrintf("Static Lighting Objects Size: %d\n", lightingSize);

  // Sums animations, rooms, trees and static lightings, in bytes; sprites, actors and occupancies
  // are left out.
  int total = animationSize + roomSize + treeSize + lightingSize;
  hostPrintf("Total Scene Allocations: %d\n", total);
  return total;
}
