// The sprite interface every front-end sprite class implements, the actor
// that places a sprite in the scene, the filters through which collision,
// picking and queries skip actors, the emitter query, and the baked
// per-actor lighting.
#pragma once

#include <cstdint>

#include "frontend/core/base/viarray.h"
#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/vicolor.h"
#include "frontend/core/base/vimap.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/files/viresource.h"
#include "frontend/core/math/vivect.h"

class VICamera;
class VICollide;
class VICollRay;
class VICollSphere;
class VIDictionary;
class VIEmitterQuery;
class VIPickSegment;
class VIQueryTriList;
class VIRaster;
class VIScene;
class VISceneFilter;
class VISoundDevice;

// The sprite kinds of VIScene::CreateSprite. Not the dictionary's resource
// types: a character sprite is sprite type 5 but resource type 9.
enum VISpriteType : int32_t {
  VISpriteNone = 0,
  VISpriteSimple = 1,
  VISpritePoint = 2,
  VISpriteSkin = 3,
  VISpriteHier = 4,
  VISpriteCharacter = 5,
  VISpriteName = 6,
  VISpriteLOD = 7,
  VISpritePointLight = 8,
  VISpriteSound = 9,
  VISpriteParticle = 10,
  VISpriteGroup = 11,
  VISpriteStreamAudio = 12,
  VISpriteFlora = 13,
  VISpriteEffectVolume = 14,
};
constexpr int kVISpriteTypeCount = 15;  // 0 and the fourteen kinds

class VISprite : public VIResource {
 public:
  VIBBox box;         // object space
  VISphere sphere;    // object space
  float range = 500.0f;  // drawn only while the camera is closer than this
  VISpriteType type = VISpriteNone;
  int32_t sourceSprite = -1;  // what a per-actor copy was copied from

  VISprite() = default;
  virtual ~VISprite() = default;
  VISprite(const VISprite &) = delete;
  VISprite &operator=(const VISprite &) = delete;

  // The distance beyond which the sprite's actors are not drawn.
  float GetOffDist() const { return range; }
  // 1 when each actor needs its own copy.
  virtual int GetInstType(const VIScene &scene) const;
  // Draws with the model view and static lighting set by the caller; pass 1
  // opaque, pass 2 deferred. Non-zero when parts are left for pass 2.
  virtual int Raster(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass);
  virtual int Collide(VICollSphere &sphere, VISceneFilter &filter, VIScene &scene, VICollide &collide);
  virtual int Collide(VICollRay &ray, VISceneFilter &filter, VIScene &scene, VICollide &collide);
  virtual int Pick(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster);
  // Adds this sprite to the query when it is of the wanted type, keyed by its
  // apparent size; the query keeps its largest entries.
  virtual int QueryEmitters(VIScene &scene, const VIMatrix44 &objectToCamera, VIEmitterQuery &query);
  virtual int QueryIntersection(const VIBBox &box, VIQueryTriList &list, const VIMatrix44 &objectToWorld,
                                VIScene &scene);
  // A new, anonymous sprite of the same kind; its handle or -1. A class that
  // cannot be copied keeps the base's -1.
  virtual int Copy(VIScene &scene, VIRaster *raster, VISoundDevice *sound, VICollide &collide, int permanent);
  // Lets go of everything the sprite holds when its last reference goes; -1
  // refuses and the scene keeps the object.
  virtual int Release(VIScene &scene, VIDictionary &dictionary, VIRaster *raster, VISoundDevice *sound,
                      VICollide &collide);

 protected:
  // What every Copy does first: bounds and draw range.
  void CopyBase(const VISprite &from);
  // The first step of every Copy: a new sprite of this one's type in the
  // scene with bounds, draw range and type copied; its object, null when it
  // cannot be made. The handle goes to h (-1 on failure).
  VISprite *NewCopy(VIScene &scene, int permanent, int &h) const;
  // A copy that could not be finished: the sprite made for it leaves the
  // scene again (it must hold no reference it did not take); -1.
  static int AbandonCopy(VIScene &scene, int handle);
};

// Actor flag bits.
enum : uint32_t {
  VIActorHidden = 1,
  VIActorDrawBBox = 2,
  VIActorProxy = 4,
  VIActorStatic = 8,
  VIActorNotCollideable = 16,
  VIActorNotAudible = 32,
};

// One placement of a sprite in the scene.
struct VIActor {
  VIMatrix44 objectToWorld;
  uint32_t flags = 0;
  VIVect3 location;
  VIVect3 orientation;  // heading, pitch, roll
  float scale = 1.0f;
  int32_t sprite = -1;
  uint32_t proxyResourceId = 0;
  int32_t streamRequest = -1;
  int32_t staticLighting = -1;
  VIColor32F colour;
  int32_t mark = 0;
  int32_t actorId = 0;
  VISphere worldSphere;
  int32_t firstOccup = -1;
  int32_t lastOccup = -1;

  int CalcObjectToWorld();
};

// The filter and result record of scene collision and picking.
class VISceneFilter {
 public:
  int32_t excludedActor = -1;
  int32_t hitActor = -1;
  int32_t hitSprite = -1;
  int32_t hitExtra = -1;

  VISceneFilter() { Init(); }
  virtual ~VISceneFilter() = default;
  virtual int FilterActor(VIScene &scene, int actor);
  int Init();
  int Init(int actor);
};

// The filter of triangle-intersection queries.
class VIActorFilter {
 public:
  int32_t excludedActor = -1;

  VIActorFilter() { Init(); }
  virtual ~VIActorFilter() = default;
  virtual int FilterActor(VIScene &scene, int actor);
  int Init() {
    excludedActor = -1;
    return 0;
  }
  int Init(int actor) {
    excludedActor = actor;
    return 0;
  }
};

// One emitter a query found: where the scene was when it was asked, and the
// matrix the sprite was asked with.
struct VIEmitterEntry {
  int32_t actor = -1;
  int32_t sprite = -1;
  VIMatrix44 objectToCamera;
};

// The emitters of one sprite type nearest in apparent size, at most a given
// number, ordered by weight, smallest first.
class VIEmitterQuery {
 public:
  VISpriteType type = VISpriteNone;
  int32_t maximum = 0;
  int32_t actor = -1;   // set by the scene before it asks a sprite
  int32_t sprite = -1;
  VIMultiMap<float, VIEmitterEntry> entries;

  int Init(int maximum, VISpriteType type);
  // Empties the entries; their storage stays for the next query.
  int Clear();
  // Enters the asking actor and sprite with the matrix under a key; when the
  // query then holds more than its maximum, the smallest key goes. 0, or -1
  // when no entry can be stored.
  int Add(float key, const VIMatrix44 &objectToCamera);
};

// Baked vertex colours for one actor: one renderer colour buffer per prim
// buffer the actor's sprite draws, in drawing order.
class VIStaticLighting : public VIResource {
 public:
  VIArray<int32_t> colorBuffers;

  int Init(int n);
  int ShareResources(VIRaster &raster);
  int ReleaseResources(VIRaster &raster, VIDictionary &dictionary);
  int Clear(VIRaster &raster, VIDictionary &dictionary) { return ReleaseResources(raster, dictionary); }
};

// A named map from int to int, used by hierarchical sprites.
class VIRefMap : public VIResource {
 public:
  VIMap<int32_t, int32_t> map;
};

// Allocates an object of the sprite class of a type (null for a type that
// names no class, or when storage fails). The scene's CreateSprite stores it.
VISprite *VINewSprite(VISpriteType type);

// The marker of a sprite that has no geometry of its own (a light, a point, a
// sound, a stream zone): where the scene has a marker sprite for the kind, it
// is drawn and picked at the sprite's place, never more than four times its
// own size however the sprite is scaled.
class VIMarkerSprite : public VISprite {
 public:
  // Each axis row longer than 4 is shortened to 4, its direction kept; the
  // translation and the fourth column stay.
  static void ClampScale(VIMatrix44 &m);

 protected:
  // 0 whatever is drawn; nothing without a marker (-1).
  static int RasterMarker(VICamera &camera, VIScene &scene, VIRaster &raster, unsigned int pass, int marker);
  // The marker's pick result; 0 without a marker.
  static int PickMarker(VIPickSegment &segment, VISceneFilter &filter, VIScene &scene, VIRaster &raster,
                        int marker);
};
