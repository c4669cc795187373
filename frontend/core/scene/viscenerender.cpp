// One frame of the scene through the renderer: lighting set-up, the world
// walk that draws visible actors once each, the deferred pass of blended
// parts, and the effects drawn over the scene.
#include <algorithm>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/viclip.h"
#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/sprites/vinamesprite.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/fx/vitrailfx.h"

// Orders room parts before actors, then by zone, then by sprite. For example, an actor entry and
// rooms in zones 2 and 0 come out as zone 0, zone 2, actor. Entries that tie on all three compare
// equal, even for different actors.
int VISceneDisplayElem::Compare(const void *pa, const void *pb) {
  const VISceneDisplayElem &a = *static_cast<const VISceneDisplayElem *>(pa);
  const VISceneDisplayElem &b = *static_cast<const VISceneDisplayElem *>(pb);
  bool aRoom = a.actor == -1, bRoom = b.actor == -1;
  if (aRoom != bRoom) return aRoom ? -1 : 1;
  if (a.zone != b.zone) return a.zone < b.zone ? -1 : 1;
  if (a.sprite != b.sprite) return a.sprite < b.sprite ? -1 : 1;
  return 0;
}

// Draws one frame and returns -1 without a renderer or when a needed step fails. The order
// matters: the world walk fills both the deferred list and the shadow queue that later steps
// consume, so both are emptied before it starts.
int VIScene::Render(VICamera &camera) {
  if (!raster) return -1;
  const VIColor32F black(0.0f, 0.0f, 0.0f, 1.0f);
  raster->SetTime(time);
  ClearShadowQueue();
  raster->SetProjection(camera.projection);
  CalcOutdoorsIntensity(camera);
  raster->SetStaticLighting(black);
  atmosphere.Update(*this, camera, time, timeOfDay, soundTrack.outdoors);
  if (floraMode == VIRadialFloraOn && flora.Update(camera.eye) < 0) return -1;
  int env = GetEnvFlags(camera.eye);
  VITerrainProfileBlend blend = world.CalcProfileBlend(camera.eye);
  SetupTimeOfDay(camera, blend, env);
  atmosphere.RenderSky(*this, camera);
  // The sky set its own fog; the scene's goes back on for what follows.
  SetupTimeOfDayFog(blend, env);

  raster->SetModelView(camera.view);
  clipStack.Reset();
  if (displayList.Reset(kDisplayListSize) < 0) return -1;
  VISceneRendVars vars;
  vars.scene = this;
  vars.camera = &camera;
  vars.raster = raster;
  vars.clipStack = &clipStack;
  bool byPortals = (flags & 1u) == 0;
  // Bit 0 of the scene flags switches from the portal walk to the plain frustum walk.
  vars.outdoorOnly = byPortals ? 1 : 0;
  vars.zone = -1;
  // Actor range follows the far plane but stops at 500: a far plane of 300 gives 300, and one of
  // 800 gives 500.
  vars.actorRange = std::min(camera.farPlane, 500.0f);
  if ((byPortals ? world.RenderByPortals(vars) : world.RenderByFrustum(vars)) < 0) return -1;

  // Blended room parts come first, then flora, then blended actor parts, so actors are blended
  // over both.
  RenderDeferredList(camera, 0, 1);
  if (floraMode == VIRadialFloraOn) flora.Render(camera);
  RenderDeferredList(camera, 1, 0);
  // Drawing has marked the visible actors. Without this step, the handlers that test the mark
  // would skip them for the rest of the frame.
  ++mark;
  if (soundDevice) {
    UpdateSoundEmitters(camera);
    NextSoundFrame();
  }
  VINameSprite::RasterDeferred(*raster);
  raster->SetModelView(camera.view);
  particles.Render(time, *raster);
  // Set again in case the particles left another matrix behind.
  raster->SetModelView(camera.view);
  // Each shadow runs QueryIntersection, a full world operation that advances the mark, so this
  // must stay outside the drawing walk.
  RenderShadows();
  spellEffects.Process();
  raster->EnableAllLights(0);
  VITrailFxRender(time, *raster, camera);
  atmosphere.RenderWeather(*this, camera);
  // Leaves the static lighting black, as it was at the start of the frame, not at the last actor's
  // colour.
  raster->SetStaticLighting(black);
  return 0;
}

int VIScene::RasterActor(VICamera &camera, int actor, VIClipStack &clip) {
  VIActor &a = actors[actor];
  // An actor whose per-actor copy could not be made has no sprite to draw.
  if (a.mark == mark || (a.flags & (VIActorHidden | VIActorProxy)) || a.sprite == -1) return 0;
  VISprite *s = sprites[a.sprite];
  VIVect3 d(a.location.x - camera.eye.x, a.location.y - camera.eye.y, a.location.z - camera.eye.z);
  float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
  // Each sprite has its own cut-off distance, and squared values are compared to avoid a square
  // root. An actor at or beyond it is not drawn.
  if (!(d2 < s->GetOffDist() * s->GetOffDist())) return 0;
  // A culled actor stays unmarked, because a later portal may still show it.
  if (clip.CullByTop(a.worldSphere)) return 0;
  a.mark = mark;
  modelView.Mul(a.objectToWorld, camera.view);
  raster->SetModelView(modelView);
  // Only characters near enough cast a shadow. Once the queue is full, further ones go without.
  // The mark set above keeps an actor from being queued twice.
  if (s->type == VISpriteCharacter && d2 < shadowDistanceSquared && shadowCount < kShadowQueueSize)
    shadowQueue[shadowCount++] = actor;
  currentStaticLighting = a.staticLighting;
  colorBufferCursor = -1;
  raster->SetStaticLighting(a.colour);
  int sprite = a.sprite;
  int r = s->Raster(camera, *this, *raster, 1);
  int result = 0;
  // A nonzero result from pass 1 puts the sprite on the deferred list for pass 2. Zone -1 marks
  // the entry as belonging to no zone. A full list is remembered in result instead of returned at
  // once, so the lighting state below is still reset.
  if (r != 0 && AddDisplayElem(-1, actor, sprite) < 0) result = -1;
  currentStaticLighting = -1;
  colorBufferCursor = -1;
  return result;
}

int VIScene::AddDisplayElem(int zone, int actor, int sprite) {
  VISceneDisplayElem e;
  e.zone = zone;
  e.actor = actor;
  e.sprite = sprite;
  return displayList.Add(e) < 0 ? -1 : 0;
}

int VIScene::RasterSprite(VICamera &camera, int sprite, unsigned int pass) {
  if (!raster) return -1;
  return sprites[sprite]->Raster(camera, *this, *raster, pass);
}

int VIScene::RasterUISprite(VICamera &camera, int sprite, unsigned int pass) {
  // Saves the place reached in the buffers of the actor being drawn. If its cursor stood at 2, its
  // next request after this call still gets buffer 3.
  if (!raster) return -1;
  // The marker takes none of the drawn actor's colour buffers.
  int savedLighting = currentStaticLighting, savedCursor = colorBufferCursor;
  currentStaticLighting = -1;
  int r = sprites[sprite]->Raster(camera, *this, *raster, pass);
  currentStaticLighting = savedLighting;
  colorBufferCursor = savedCursor;
  return r < 0 ? -1 : 0;
}

// Hands out the current actor's colour buffers by call order alone. The cursor starts at -1, so
// with two buffers the calls return the first, the second, then -1. It also returns -1 when no
// lighting is current.
int VIScene::GetNextColorBuffer() {
  if (currentStaticLighting == -1) return -1;
  const VIStaticLighting &l = *staticLightings[currentStaticLighting];
  ++colorBufferCursor;
  if (colorBufferCursor >= l.colorBuffers.Size()) return -1;
  return l.colorBuffers[colorBufferCursor];
}

// Draws pass 2 of the entries gathered during the walk. The two switches let Render go over the
// same list twice, once for rooms and once for actors.
int VIScene::RenderDeferredList(VICamera &camera, int drawActors, int drawRooms) {
  const VIColor32F black(0.0f, 0.0f, 0.0f, 1.0f);
  int previousZone = -1;
  for (int i = 0; i < displayList.Size(); ++i) {
    const VISceneDisplayElem e = displayList[i];
    // Done only when the zone changes. An actor entry sets previousZone to -1, so a room entry
    // after it sets the pretranslations again.
    if (e.zone != -1 && e.zone != previousZone && e.zone < world.NumZones())
      world.Zone(e.zone).SetPretranslations(*raster, camera);
    previousZone = e.zone;
    if (e.actor == -1) {
      if (!drawRooms) continue;
      // Room geometry is in world space relative to its zone: the view's
      // rotation only.
      modelView = camera.view;
      // Row 3 holds the translation, and clearing it leaves the rotation.
      modelView[3] = VIVect4(0.0f, 0.0f, 0.0f, 1.0f);
      raster->SetModelView(modelView);
      raster->SetStaticLighting(black);
      sprites[e.sprite]->Raster(camera, *this, *raster, 2);
    } else {
      if (!drawActors) continue;
      const VIActor &a = actors[e.actor];
      modelView.Mul(a.objectToWorld, camera.view);
      raster->SetModelView(modelView);
      currentStaticLighting = a.staticLighting;
      // Pass 2 starts again from the actor's first colour buffer, as pass 1 did.
      colorBufferCursor = -1;
      raster->SetStaticLighting(a.colour);
      sprites[e.sprite]->Raster(camera, *this, *raster, 2);
      currentStaticLighting = -1;
      colorBufferCursor = -1;
    }
  }
  return 0;
}

int VIScene::ClearShadowQueue() {
  shadowCount = 0;
  return 0;
}

int VIScene::RenderShadows() {
  // A shadow that cannot be drawn is skipped, and its error does not stop the others.
  for (int i = 0; i < shadowCount; ++i) RenderShadow(shadowQueue[i]);
  return 0;
}

// Projects a soft blob onto the ground under a character: it builds a box around the body in actor
// space, collects the world triangles beneath it, and draws them again with the shadow texture
// laid across the box.
int VIScene::RenderShadow(int actor) {
  if (shadowMaterial == -1 || actors[actor].sprite == -1) return -1;
  // Only characters have the places the blob spans.
  auto *character = dynamic_cast<VICSprite *>(sprites[actors[actor].sprite]);
  if (!character) return -1;
  const VIVect3 &at = actors[actor].location;
  VIMatrix44 m, inv, slot;
  GetActorTransform(actor, m);
  inv.InvertAffine(m);

  // Feet, knees, hips and the body's two lowest places, the last two pulled
  // halfway to the origin, in the actor's own space.
  static const int kPlaces[6] = {5, 6, 4, 7, 0, 1};
  VIVect3 points[6];
  for (int i = 0; i < 6; ++i) {
    character->CalcSlotWorldTransform(kPlaces[i], actor, *this, slot);
    // Slot transforms are in world space, and row 3 is the position. The inverse brings it into
    // actor space, so the box turns with the actor.
    inv.Mul(slot[3].XYZ(), points[i]);
    if (i >= 4) points[i] *= 0.5f;
  }
  VIBBox box;
  box.Init(6, points);
  // Widens the blob by 0.2 on each side. This also keeps each side at least 0.4 long, so the
  // divisions for du and dv below never meet zero.
  box.min.x -= 0.2f;
  box.min.z -= 0.2f;
  box.max.x += 0.2f;
  box.max.z += 0.2f;
  VIBBox world;
  box.Transform(m, world);
  // Height is taken from the actor's location, not the body box. With the feet at 10, ground from
  // 9 to 10.5 is searched.
  world.min.y = at.y - 1.0f;
  world.max.y = at.y + 0.5f;

  triList.Reset(world, VIVect3(0.0f, 1.0f, 0.0f), 80.0f);
  VIActorFilter everything;
  QueryIntersection(world, everything, triList);

  raster->SetMaterial(shadowMaterial);
  // The shadow lies almost on the surfaces it covers, so it is biased in depth while drawn. The
  // bias goes back to 0 afterwards, or later drawing would inherit it.
  raster->SetZBias(15);
  const float du = 1.0f / (box.max.x - box.min.x), dv = 1.0f / (box.max.z - box.min.z);
  for (int t = 0; t < triList.Count(); ++t) {
    const VIQueryTri &tri = triList.Triangle(t);
    raster->BeginTriFan();
    for (const VIVect3 *v : {&tri.a, &tri.b, &tri.c}) {
      // Lifted a little off the ground; fading out as the ground falls away
      // below the feet.
      VIVect3 lifted(v->x, v->y + 0.04f, v->z);
      VIVect3 local;
      inv.Mul(lifted, local);
      // Height below the feet runs from 0 to 1. With feet at 10 and ground at 9.5, the lifted
      // vertex is at 9.54, h is 0.46 and alpha is 0.54 * 0.65, about 0.35. Ground above the feet
      // clamps to full strength, 0.65.
      float h = std::clamp(at.y - lifted.y, 0.0f, 1.0f);
      raster->Color(VIColor32F(1.0f, 1.0f, 1.0f, (1.0f - h) * 0.65f));
      // Texture coordinates run from 0 to 1 across the box. Ground triangles can reach past it and
      // get values outside that range, which the material's clamped wrap mode handles.
      raster->UV(VIVect2((local.x - box.min.x) * du, (local.z - box.min.z) * dv));
      raster->Vertex(lifted);
    }
    raster->EndTriFan();
  }
  raster->SetZBias(0);
  return 0;
}

int VIScene::SetShadowResources() {
  if (!raster) return -1;
  if (shadowMaterial != -1) raster->ReleaseMaterial(shadowMaterial, *dictionary);
  // Both handles are cleared before anything can fail, and are set again only once the material is
  // complete. RenderShadow takes -1 to mean no shadows.
  shadowMaterial = shadowSurface = -1;
  int surface;
  // A missing texture is not an error: the scene simply runs without shadows.
  if (!dictionary->FindTyped(VIHashResourceID("shadow.tga"), VIResourceSurface, surface)) return 0;
  int h = raster->CreateMaterial(0);
  if (h < 0) return -1;
  VIMaterial &material = *raster->Material(h);
  material.Init(1);
  material.SetLayerFillType(0, VIMaterialFilled);
  material.SetLayerModulate(0, 1);
  material.SetLayerBlendMode(0, VIAlphaBlendAlpha);
  material.SetLayerTextureLODBias(0, 1.0f);
  // The blob is tested against the depth buffer but does not write to it, so it leaves the depth
  // of the ground unchanged.
  material.SetZWrite(0);
  material.SetZTest(1);
  material.SetDither(0);
  material.SetLayerTexture(0, surface, *raster, *dictionary);
  material.SetLayerWrapMode(0, VIMaterialWrapClampUV);
  shadowSurface = surface;
  shadowMaterial = h;
  return 0;
}

// Draws the sprite's box in its own object space, so the caller must already have set the actor's
// model view.
int VIScene::RasterActorBBox(VICamera &, int actor) {
  const VIBBox &b = sprites[actors[actor].sprite]->box;
  raster->SetSolidFillUIMaterial();
  raster->Color(VIColor32F(1.0f, 1.0f, 1.0f, 1.0f));
  raster->Normal(VIVect3(0.0f, 0.0f, 0.0f));
  VIVect3 c[8];
  b.Store(c);
  // Corner order: 0..3 the bottom face, 4..7 the top face above them.
  static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  raster->BeginLines();
  if (bboxDrawStyle == VISceneBBoxDrawNone) {
    VIVect3 size(b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z);
    // Ticks are 0.4 of the shortest side, so the two on one edge cover at most 0.8 of it and never
    // meet. A box of 2 by 1 by 3 gets ticks 0.4 long.
    float len = 0.4f * std::min(size.x, std::min(size.y, size.z));
    // Three short ticks from every corner along its edges.
    for (const auto &e : kEdges) {
      for (int end = 0; end < 2; ++end) {
        // Each edge is visited from both ends, and since three edges meet at a corner, every
        // corner gets its three ticks.
        const VIVect3 &from = c[e[end]], &to = c[e[1 - end]];
        VIVect3 dir(to.x - from.x, to.y - from.y, to.z - from.z);
        dir.Normalize();
        raster->Vertex(from);
        raster->Vertex(VIVect3(from.x + dir.x * len, from.y + dir.y * len, from.z + dir.z * len));
      }
    }
  } else {
    for (const auto &e : kEdges) {
      raster->Vertex(c[e[0]]);
      raster->Vertex(c[e[1]]);
    }
  }
  raster->EndLines();
  return 0;
}
