// The front end's 3D scene: the world of zones and rooms, the stores of
// sprites, animations, reference maps and static lightings, the actors that
// place sprites with their room occupancies, and the effect systems that
// draw into the scene.
//
// Sprites, animations, reference maps and static lightings are addressed by
// pool handles (slot indices). Actors and occupancy records are pool handles
// too: a list node's address does not fit the 32-bit handle on this host, and
// the pool's used chain keeps the same creation order a list would.
#pragma once

#include <cstdint>

#include "frontend/core/base/viarray.h"
#include "frontend/core/math/viclip.h"
#include "frontend/core/math/vicolor.h"
#include "frontend/core/sprites/vieffectvolume.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/sprites/vihsprite.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/base/vipool.h"
#include "frontend/core/math/viquerytrilist.h"
#include "frontend/core/scene/viradialflora.h"
#include "frontend/core/scene/viscenesoundtrack.h"
#include "frontend/core/sprites/visprite.h"
#include "frontend/core/math/vivector.h"
#include "frontend/core/scene/viworld.h"
#include "frontend/core/fx/viatmosphere.h"
#include "frontend/core/fx/vispellfx.h"

class VICollide;
class VILoader;
class VIRaster;
class VISoundDevice;

class VICamera;

// One entry of the deferred pass: a room's sprite (actor -1, drawn with its
// zone's pre-translations) or an actor's sprite (zone -1).
struct VISceneDisplayElem {
  int32_t zone = -1;
  int32_t actor = -1;
  int32_t sprite = -1;

  // Room entries first, then ascending zone, then ascending sprite.
  static int Compare(const void *a, const void *b);
};

// Actors near, visible from or inside a volume: the nearest first, at most a
// maximum number of them.
class VISceneQuery {
 public:
  int32_t maximum = 0;
  VIVector<int32_t> results;
  VIMultiMap<float, int32_t> byDistance;  // squared distance to actor

  VISceneQuery() = default;
  virtual ~VISceneQuery() = default;
  VISceneQuery(const VISceneQuery &) = delete;
  VISceneQuery &operator=(const VISceneQuery &) = delete;

  // Non-zero skips the actor; the base keeps every one.
  virtual int FilterActor(VIScene &scene, int actor);
  int Init(int n);
  int Clear();
  // Appends the map's actors to the results, nearest first.
  int EndQuery();
  int NumObjects() const { return results.Size(); }
  int Object(int i) const { return results[i]; }
};

// A ray through the world's environment: the walk reports each change of the
// liquid flags along it (and the flags of the first leaf) to Collide, which
// answers non-zero to stop there.
class VIEnvRay {
 public:
  VIVect3 start, end;
  VIVect3 direction;
  float length = 0.0f;
  float invLength = 0.0f;  // 0 for a zero length
  uint32_t mask = 15;      // 1 water, 2 slime, 4 lava, 8 mud
  uint32_t lastFlags = 0;
  int32_t firstLeaf = 1;
  float hitTime = 1.0f;

  VIEnvRay() = default;
  virtual ~VIEnvRay() = default;
  int Init(const VIVect3 &start, const VIVect3 &end, unsigned int flags);
  // Stops at the first leaf whose flags meet the mask.
  virtual int Collide(unsigned int flags, float t, VIVect3 &point);
  float GetHitTime() const { return hitTime; }
  // Non-zero until the walk has tested its first leaf.
  int IsFirstCollide() const { return firstLeaf; }
  VIVect3 GetHitPoint() const;
};

// Stops at the first change of flags after the starting leaf.
class VITransEnvRay : public VIEnvRay {
 public:
  int Collide(unsigned int flags, float t, VIVect3 &point) override;
};

// Whether a dictionary entry of the type names a sprite of the scene.
bool VIIsSpriteResource(VIResourceType type);

// 0 on at night and in bad weather outdoors, 1 always on, anything else off.
enum VIPersonalLightMode : int32_t { VIPersonalLightAuto = 0, VIPersonalLightOn = 1, VIPersonalLightOff = 2 };

// The key colours of one whole hour of the day.
struct VISceneHourKey {
  VIColor32F ambientClear;
  VIColor32F ambientOvercast;
  VIVect3 sunDirection;
  VIColor32F sunClear;
  VIColor32F sunOvercast;
  VIColor32F tintClear;  // of the sky and the fog
  VIColor32F tintOvercast;
};

// What the ground scan under the camera hits: rooms and static actors only.
class VISceneOutdoorsFilter : public VISceneFilter {
 public:
  int FilterActor(VIScene &scene, int actor) override;
};
enum VIRadialFloraMode : int32_t { VIRadialFloraOff = 0, VIRadialFloraOn = 1 };
enum VISceneBBoxDrawStyle : int32_t { VISceneBBoxDrawNone = 0 };

class VIScene {
 public:
  // One actor's presence in one room: a node of the actor's chain and of the
  // room's chain (-1 ends either).
  struct VISceneOccup {
    int16_t zone = -1;
    int16_t room = -1;
    int32_t actor = -1;
    int32_t nextOfActor = -1;
    int32_t prevOfActor = -1;
    int32_t nextInRoom = -1;
    int32_t prevInRoom = -1;
  };

  static constexpr int kUpdateListSize = 5000;
  static constexpr int kEmitterSlots = 32;
  static constexpr int kShadowQueueSize = 128;
  static constexpr int kDisplayListSize = 1000;

  VIScene();
  ~VIScene();
  VIScene(const VIScene &) = delete;
  VIScene &operator=(const VIScene &) = delete;

  // --- life cycle ---
  // Initialising a scene again clears it first (-1 when that fails).
  int Init(long time, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound, VICollide &collide);
  int Clear();
  void SetTime(long t) { time = t; }
  long GetTime() const { return time; }
  // 0 draws the world by frustum only; otherwise through portals.
  void SetPortals(int on) { flags = on ? (flags & ~1u) : (flags | 1u); }
  uint32_t GetFlags() const { return flags; }
  void SetRadialFloraMode(VIRadialFloraMode m) { floraMode = m; }
  VIRadialFloraMode GetRadialFloraMode() const { return floraMode; }
  void SetActorBBoxDrawStyle(VISceneBBoxDrawStyle s) { bboxDrawStyle = s; }
  VISceneBBoxDrawStyle GetActorBBoxDrawStyle() const { return bboxDrawStyle; }
  int GetNullSprite() const { return nullSprite; }
  void SetSoundUISprite(int s) { soundUISprite = s; }
  int GetSoundUISprite() const { return soundUISprite; }
  void SetLightUISprite(int s) { lightUISprite = s; }
  int GetLightUISprite() const { return lightUISprite; }
  void SetParticleUISprite(int s) { particleUISprite = s; }
  int GetParticleUISprite() const { return particleUISprite; }
  void SetPointUISprite(int s) { pointUISprite = s; }
  int GetPointUISprite() const { return pointUISprite; }
  void SetStreamAudioUISprite(int s) { streamAudioUISprite = s; }
  int GetStreamAudioUISprite() const { return streamAudioUISprite; }
  int DebugResources();

  // --- services and state the sprites and walks use ---
  VIDictionary *GetDictionary() const { return dictionary; }
  VIRaster *GetRaster() const { return raster; }
  VISoundDevice *GetSoundDevice() const { return soundDevice; }
  VICollide *GetCollide() const { return collide; }
  VIParticleSystem &GetParticleSystem() { return particles; }
  VISpellEffectSystem &SpellEffects() { return spellEffects; }
  VIWorld &World() { return world; }
  VIRadialFloraSystem &Flora() { return flora; }
  int GetMark() const { return mark; }
  // One traversal has ended: actors visited so far count as not visited.
  void NextMark() { ++mark; }

  // --- by-id reference counting over every resource type ---
  int ShareResource(unsigned int id);
  int ReleaseResource(unsigned int id);

  // --- sprite store ---
  int CreateSprite(VISpriteType type, int permanent);
  // Stores a sprite object made by new (the store deletes it); its handle or
  // -1 (the object is then deleted). CreateSprite's last step.
  int AddSprite(VISprite *sprite, int permanent);
  VISprite *Sprite(int h) { return sprites[h]; }
  const VISprite *Sprite(int h) const { return sprites[h]; }
  // Whether a handle names a sprite of the store now.
  bool IsSprite(int h) const { return sprites.IsUsed(h); }
  VISpriteType GetSpriteType(int h) const { return sprites[h]->type; }
  int ShareSprite(int h);
  int CopySprite(int sprite, int permanent);
  int ReleaseSprite(int h);
  int NumSprites() const { return sprites.Size(); }

  // --- animation, reference-map and static-lighting stores ---
  int CreateAnimation(int permanent);
  VIHSpriteAnim *Animation(int h) { return animations[h]; }
  int ShareAnimation(int h);
  int ReleaseAnimation(int h);
  int NumAnimations() const { return animations.Size(); }
  bool IsAnimation(int h) const { return animations.IsUsed(h); }
  int CreateRefMap(int permanent);
  VIRefMap *RefMap(int h) { return refMaps[h]; }
  int ShareRefMap(int h);
  int ReleaseRefMap(int h);
  int NumRefMaps() const { return refMaps.Size(); }
  bool IsRefMap(int h) const { return refMaps.IsUsed(h); }
  int CreateStaticLighting(int permanent);
  VIStaticLighting *StaticLighting(int h) { return staticLightings[h]; }
  int ShareStaticLighting(int h);
  int ReleaseStaticLighting(int h);
  int NumStaticLightings() const { return staticLightings.Size(); }

  // --- actors ---
  int CreateActor(const VIVect3 &location, const VIVect3 &orientation, float scale, int sprite);
  int CreateStaticProxyActor(const VIVect3 &location, const VIVect3 &orientation, float scale,
                             unsigned int proxyResourceId, VIColor32 &colour);
  int ReleaseActor(int actor);
  int SetActorSprite(int actor, int sprite);
  int SetActorLighting(int actor, int staticLighting);
  int SetActorTransform(int actor, const VIVect3 &orientation, float scale, const VIVect3 &location);
  int SetActorLocation(int actor, const VIVect3 &location);
  int SetActorHPR(int actor, const VIVect3 &orientation);
  int SetActorScale(int actor, float scale);
  int GetActorTransform(int actor, VIMatrix44 &m) const;
  const VIVect3 &GetActorLocation(int actor) const { return actors[actor].location; }
  const VIVect3 &GetActorHPR(int actor) const { return actors[actor].orientation; }
  float GetActorScale(int actor) const { return actors[actor].scale; }
  int GetActorSprite(int actor) const { return actors[actor].sprite; }
  VISpriteType GetActorSpriteType(int actor) const { return sprites[actors[actor].sprite]->type; }
  VISprite *GetActorSpritePtr(int actor) { return sprites[actors[actor].sprite]; }
  VIActor &Actor(int actor) { return actors[actor]; }
  // Whether a handle names an actor of the scene now.
  bool IsActor(int actor) const { return actors.IsUsed(actor); }
  int SetActorVisibility(int actor, int on);
  int SetActorBBoxVisibility(int actor, int on);
  int SetActorCollideable(int actor, int on);
  int SetActorAudible(int actor, int on);
  int IsActorVisible(int actor) const { return (actors[actor].flags & VIActorHidden) ? 0 : 1; }
  int IsActorBBoxVisible(int actor) const { return (actors[actor].flags & VIActorDrawBBox) ? 1 : 0; }
  int IsActorCollideable(int actor) const { return (actors[actor].flags & VIActorNotCollideable) ? 0 : 1; }
  int IsActorAudible(int actor) const { return (actors[actor].flags & VIActorNotAudible) ? 0 : 1; }
  int IsActorProxy(int actor) const { return (actors[actor].flags & VIActorProxy) ? 1 : 0; }
  int IsActorStatic(int actor) const { return (actors[actor].flags & VIActorStatic) ? 1 : 0; }
  int SetActorID(int actor, int id) {
    actors[actor].actorId = id;
    return 0;
  }
  int GetActorID(int actor) const { return actors[actor].actorId; }
  int GetNumActors() const { return actors.Size(); }
  int GetFirstActor() const;
  int GetNextActor(int actor) const;
  int CalcActorBBox(int actor, VIBBox &box);
  int UpdateActor(int actor);
  int UpdateProxyActor(int actor);
  int InsertActor(int actor, int zone, int room);
  int RemoveActor(int actor);
  int RemoveAllActors();
  int UpdateAllActors();

  // --- occupancies, for the walks over rooms ---
  const VISceneOccup &Occup(int h) const { return occups[h]; }
  int NumOccups() const { return occups.Size(); }

  // --- drawing ---
  int Render(VICamera &camera);
  int RasterActor(VICamera &camera, int actor, VIClipStack &clip);
  int RasterSprite(VICamera &camera, int sprite, unsigned int pass);
  int RasterUISprite(VICamera &camera, int sprite, unsigned int pass);
  int GetNextColorBuffer();
  int RenderDeferredList(VICamera &camera, int drawActors, int drawRooms);
  int ClearShadowQueue();
  int RenderShadows();
  int RenderShadow(int actor);
  // The shadow's surface ("shadow.tga" in the dictionary) and the material
  // that draws it, for the sky's set-up; none without the surface. 0, or -1
  // without a renderer or when the material cannot be made.
  int SetShadowResources();
  int GetShadowMaterial() const { return shadowMaterial; }
  int RasterActorBBox(VICamera &camera, int actor);
  // A room's sprite with blended parts, for the deferred pass; -1 when the
  // list cannot grow.
  int AddDisplayElem(int zone, int actor, int sprite);
  const VIVector<VISceneDisplayElem> &DisplayList() const { return displayList; }
  int ShadowCount() const { return shadowCount; }
  int ShadowActor(int i) const { return shadowQueue[i]; }
  int GetCurrentStaticLighting() const { return currentStaticLighting; }
  void SetCurrentStaticLighting(int h) {
    currentStaticLighting = h;
    colorBufferCursor = -1;
  }

  // --- collision, picking and queries ---
  int Collide(VICollSphere &sphere, VISceneFilter &filter);
  int Collide(VICollRay &ray, VISceneFilter &filter);
  int Pick(VIPickSegment &segment, VISceneFilter &filter);
  int Collide(VIEnvRay &ray);
  int Collide(VICollSphere &sphere, VISceneFilter &filter, VISceneQuery &query);
  int QueryProximalActors(const VISphere &sphere, VISceneQuery &query);
  int QueryVisibleActors(const VISphere &sphere, VISceneQuery &query);
  int QueryActorsInVolume(const VIBBox &box, VISceneQuery &query);
  int QueryIntersection(VIBBox &box, VIActorFilter &filter, VIQueryTriList &list);
  int QueryEmittersAtLocation(const VICamera &camera, VIEmitterQuery &query);
  int CollideActor(VICollSphere &sphere, VISceneFilter &filter, int actor);
  int CollideActor(VICollRay &ray, VISceneFilter &filter, int actor);
  int PickActor(VIPickSegment &segment, VISceneFilter &filter, int actor);
  int QueryProximalActor(int actor, VISphere &sphere, VISceneQuery &query);
  int QueryVisibleActor(int actor, VISphere &sphere, VISceneQuery &query);
  int QueryVolumeActor(int actor, VIBBox &box, VISceneQuery &query);
  int QueryIntersectionActor(int actor, VIBBox &box, VIActorFilter &filter, VIQueryTriList &list);
  int QueryEmittersAtLocationActor(int actor, const VICamera &camera, VIEmitterQuery &query);
  int QueryEmittersActor(int actor, const VICamera &camera, const VISphere &sphere, VIEmitterQuery &query);
  int CollideSprite(VICollSphere &sphere, VISceneFilter &filter, int sprite);
  int CollideSprite(VICollRay &ray, VISceneFilter &filter, int sprite);
  int PickSprite(VIPickSegment &segment, VISceneFilter &filter, int sprite);
  int QueryIntersectionSprite(int sprite, VIBBox &box, const VIMatrix44 &m, VIQueryTriList &list);
  VIClipStack &ClipStack() { return clipStack; }

  // --- time of day, environment and the personal light ---
  // The outdoors level follows the ground under the camera, at most 0.2 a
  // second once it has been read.
  int CalcOutdoorsIntensity(VICamera &camera);
  // Lights, fog and sky of the hour, in that order. 0.
  int SetupTimeOfDay(VICamera &camera, const VITerrainProfileBlend &blend, int envFlags);
  // 0, or -1 when the point-light query fails.
  int SetupTimeOfDayLights(VICamera &camera, const VITerrainProfileBlend &blend);
  // A negative environment (no leaf) counts as none.
  int SetupTimeOfDayFog(const VITerrainProfileBlend &blend, int envFlags);
  int SetupTimeOfDaySky(const VITerrainProfileBlend &blend);
  int CalcTimeOfDayClipPlanes(const VITerrainProfileBlend &blend, float &nearZ, float &farZ) const;
  float CalcFarPlane(const VIVect3 &position) const;
  int SetFarPlane(VICamera &camera);
  int GetEnvFlags(const VIVect3 &position);
  int InitTimeOfDay();
  // Kept between 0 and just under 24 hours.
  int SetTimeOfDay(float hours);
  float GetTimeOfDay() const { return timeOfDay; }
  const VISceneHourKey &HourKey(int h) const { return hourKeys[h]; }
  const VIColor32F &GetCurrentSunColor() const { return currentSunColour; }
  int SetPersonalLightMode(VIPersonalLightMode mode) {
    personalLightMode = mode;
    return 0;
  }
  VIPersonalLightMode GetPersonalLightMode() const { return personalLightMode; }
  float GetPersonalLightIntensity() const { return personalLightIntensity; }
  const VIVect3 &GetPersonalLightLocation() const { return personalLightLocation; }
  // At the actor, three of its up axes above its origin.
  int SetPersonalLight(int actor, float maximum, const VIColor32F &colour);
  // The sky of the profile that weighs most at the camera; a new sky type
  // (or force) fades the atmosphere to it. 0.
  int SetSky(VICamera &camera, int force);
  // Binds the atmosphere, the shadow and the underwater sound to the
  // dictionary's resources. -1 without a renderer.
  int SetSky();
  VIAtmosphere &Atmosphere() { return atmosphere; }
  // The sky type last handed to the atmosphere, shared by every scene.
  static int32_t PrevSkyType;

  // --- sound ---
  // The frame's sound from the emitters around the camera: the streamed
  // music of the stream zone of highest priority the camera stands in, and
  // the sound sprites whose actors' spheres hold it, started, steered by
  // distance and direction, and stopped once they drop out. 0.
  int UpdateSoundEmitters(VICamera &camera);
  // The ambient pieces by terrain and hour, cross-faded, through the loader's
  // resource file `file`: 0, or -1 when a loaded piece is not a sound or a
  // load cannot start.
  int SetSoundTrack(VICamera &camera, VILoader &loader, int file);
  // Stops and lets go of both pieces and the extra sound; the next piece
  // starts at full volume. 0.
  int StopSoundTrack(VILoader &loader, int file);
  VISceneSoundTrack &SoundTrack() { return soundTrack; }
  int GetSoundFrame() const { return soundFrame; }
  // The frame's sound update is done: emitters heard in it count as heard
  // in the previous frame from now on.
  void NextSoundFrame() { ++soundFrame; }
  int GetMusicEmitter() const { return musicEmitter; }
  // The sound sprite heard in a slot (0 to 31) in the last update, -1 none.
  int PlayingEmitter(int slot) const { return playingEmitters[slot]; }
  int SetPersonalLight(const VIVect3 &location, float maximum, const VIColor32F &colour);

  // --- streaming around a point, proxies and the world grid ---
  // Indices of the stream radii: the unload, load, statics-unload and
  // statics-load radii.
  enum { kUnloadRadius = 0, kLoadRadius = 1, kStaticsUnloadRadius = 2, kStaticsLoadRadius = 3 };
  // One step of continuous streaming: the radii follow free memory, the
  // world loads and unloads around the centre, the loader works, and the
  // actors whose streaming completed are placed. 0, or -1.
  int Stream(const VIVect3 &centre, VILoader &loader, int file);
  // Loads everything around a point (or a box) before it is shown: returns
  // once every loader transaction is complete.
  int StreamFillCache(const VIVect3 &centre, VILoader &loader, int file);
  int StreamFillCache(const VIBBox &box, VILoader &loader, int file);
  // Unloads every zone.
  int StreamClearCache(VILoader &loader, int file);
  int StreamInStaticActor(int actor, VIZone &zone, VISceneStreamVars &vars);
  int StreamOutStaticActor(int actor, VISceneStreamVars &vars);
  int StreamHaltStaticActor(int actor, VISceneStreamVars &vars);
  int StreamInCompleteActor(int actor, VISceneStreamVars &vars);
  // The static resources of a zone the world walk streams out.
  int ReleaseStatic(VIZone &zone, VILoader &loader);
  // Takes every actor standing in the zone out of the rooms (the list says
  // which); UpdateActors(list) puts them back once the zone has changed.
  int RemoveActorsFromZone(VIZone &zone, VIArray<int32_t> &removed);
  int UpdateActors(VIArray<int32_t> &list);
  // The actors whose streaming completed since the count was last emptied.
  int UpdateActors();
  int UpdateCount() const { return updateCount; }
  int ReplaceProxyRooms(VIZone &zone);
  int ReplaceStaticProxyActors(VIZone &zone);
  int ReplaceProxyActor(int actor, int sprite);
  float GetStreamRadius(int which) const { return streamRadii[which]; }
  float GetStreamRadiusMax(int which) const { return streamMaxima[which]; }
  // Where free memory (in KB) for the radii comes from; null: VIEEKBFree.
  void SetFreeMemoryProbe(int (*probe)()) { freeMemoryProbe = probe; }

  // The grid: columns along x, rows along z. These four take and give the
  // column first.
  int GetWorldGridNumRows() const { return world.rows; }
  int GetWorldGridNumCols() const { return world.columns; }
  float GetWorldGridSize() const { return world.cellSize; }
  const VIBBox &GetWorldBBox() const { return world.bounds; }
  VIVect3 GetWorldGridCenter(int column, int row) const;
  VIVect3 GetWorldGridOffset(int column, int row) const;
  VIVect3 CalcWorldLocation(int column, int row, const VIVect3 &local) const;
  int CalcWorldGridOffset(const VIVect3 &position, int &column, int &row, VIVect3 &local) const;
  int GetTerrainGridNumRows() const { return world.subdivision * world.rows; }
  int GetTerrainGridNumCols() const { return world.subdivision * world.columns; }
  float GetTerrainGridSize() const { return world.cellSize / static_cast<float>(world.subdivision); }
  int GetTerrainProfile(int row, int column) const { return world.GetTerrainProfile(row, column); }
  int GetTerrainProfile(const VIVect3 &position) const { return world.CalcTerrainProfile(position); }
  int GetTerrainGridCell(const VIVect3 &position, int &row, int &column) const {
    return world.CalcTerrainCell(position, row, column);
  }
  int GetTerrainGridCellBVolume(int row, int column, VIBBox &box) const {
    return world.CalcTerrainCellBVolume(row, column, box);
  }

 private:
  // Steps 2 to 4 of placing a sprite on an actor: the per-actor copy, the
  // reference, the update.
  int attachSprite(int actor, int sprite);
  // Steps 2 and 3 of it: the per-actor copy and the reference.
  int takeSprite(int actor, int sprite);
  // The stream records of this scene: what both begin with, and the radial
  // one with the current radii.
  void streamBase(VISceneStreamVars &v, VILoader &loader, int file);
  void streamVars(VISceneStreamRadialVars &v, VILoader &loader, int file, const VIVect3 &centre, float walk);
  // The fill passes' loop: pass(first) walks the world once, until the
  // loader has nothing left to do.
  template <class Pass>
  int fillCache(VILoader &loader, Pass &&pass);
  template <class T>
  int createIn(VIPool<T *> &pool, int permanent);
  template <class T>
  int releaseIn(VIPool<T *> &pool, int h);

  uint32_t flags = 0;
  VIWorld world;
  VIPool<VIActor> actors;
  VIPool<VISceneOccup> occups;
  VIPool<VISprite *> sprites;
  VIPool<VIHSpriteAnim *> animations;
  VIPool<VIRefMap *> refMaps;
  VIPool<VIStaticLighting *> staticLightings;
  int32_t currentStaticLighting = -1;
  int32_t colorBufferCursor = -1;
  int32_t updateCount = 0;
  VIArray<int32_t> updateList;
  VIVector<VISceneDisplayElem> displayList;
  int32_t nullSprite = -1;
  int32_t soundUISprite = -1;
  int32_t lightUISprite = -1;
  int32_t particleUISprite = -1;
  int32_t pointUISprite = -1;
  int32_t streamAudioUISprite = -1;
  long time = 0;
  VIMatrix44 spareMatrix;
  VIMatrix44 modelView;
  VIClipStack clipStack;
  int32_t mark = 1;
  // Nearest-first insertion, trimming the farthest beyond the maximum.
  static int insertNearest(VISceneQuery &query, float d2, int actor);
  int emitterActor(int actor, const VICamera &camera, VIEmitterQuery &query);
  VIParticleSystem particles;
  int32_t playingEmitters[kEmitterSlots];
  int32_t soundFrame = 0;
  int32_t musicEmitter = -1;
  VIAtmosphere atmosphere;
  VIQueryTriList triList;
  float shadowDistanceSquared = 2500.0f;
  int32_t shadowMaterial = -1;
  int32_t shadowSurface = -1;
  int32_t shadowQueue[kShadowQueueSize] = {};
  int32_t shadowCount = 0;
  VISceneSoundTrack soundTrack;
  VISpellEffectSystem spellEffects;
  float timeOfDay = 12.0f;
  VISceneHourKey hourKeys[24];
  VIColor32F currentSunColour;
  VIEmitterQuery lightQuery;
  VIPersonalLightMode personalLightMode = VIPersonalLightAuto;
  VIVect3 personalLightLocation;
  float personalLightMaximum = 0.0f;
  VIColor32F personalLightColour;
  long personalLightTime = 0;
  float personalLightIntensity = 0.0f;
  float streamMaxima[4] = {950.0f, 900.0f, 550.0f, 500.0f};
  float walkRadius = 1050.0f;
  float streamRadii[4] = {950.0f, 900.0f, 550.0f, 500.0f};
  long lastRadiusIncrease = 0;
  int (*freeMemoryProbe)() = nullptr;
  VISceneBBoxDrawStyle bboxDrawStyle = VISceneBBoxDrawNone;
  VIRadialFloraSystem flora;
  VIRadialFloraMode floraMode = VIRadialFloraOff;
  VIDictionary *dictionary = nullptr;
  VIRaster *raster = nullptr;
  VISoundDevice *soundDevice = nullptr;
  VICollide *collide = nullptr;
  int32_t spare = 0;
  // The emitter queries of the sound update, kept so that a frame stores
  // nothing new.
  VIEmitterQuery soundQuery;
  VIEmitterQuery musicQuery;
  void releaseTrackState(VISceneSoundTrackState &state, VILoader &loader);
  void takeSound(VISceneSoundTrackState &state, int sound);
  float trackVolume(const VISceneSoundTrackState &state, bool muted) const;
};
