// Stand-in declarations of the front-end scene's later pieces: the world of
// zones and rooms with its terrain profiles, radial flora,
// hierarchical-sprite animations, effect volumes, and the sprite classes not
// built yet (see README.md). The scene core builds and runs on them until the
// real ones replace them.
#pragma once

#include <cstdint>

#include "frontend/core/viarray.h"
#include "frontend/core/vibvolume.h"
#include "frontend/core/viresource.h"
#include "frontend/core/vivect.h"
#include "frontend/core/vivector.h"

class VICamera;
class VIClipStack;
class VICollide;
class VICollRay;
class VICollSphere;
class VIPickSegment;
class VIQueryTriList;
class VISceneFilter;
class VISceneQuery;
class VIActorFilter;
class VIEnvRay;
class VIRaster;
class VIScene;
class VISprite;
enum VISpriteType : int32_t;

// One room of a zone: its bounds and the head and tail of its chain of
// occupancies (-1 when empty).
struct VIZoneRoom {
  VIBBox bounds;
  uint32_t envFlags = 0;  // liquids the room lies in: 1 water, 2 slime, 4 lava, 8 mud
  int32_t firstOccup = -1;
  int32_t lastOccup = -1;
};

struct VIZone {
  VIVector<VIZoneRoom> rooms;
  // The anchors of the zone's packed geometry (at most 32), which the
  // scene-file parser hands to the buffers it builds while the zone is read.
  VIArray<VIVect3> preTranslations;

  // Recorded ("VIZone::SetPretranslations 2").
  static int SetPretranslations(int zone, VIRaster &raster, VICamera &camera);
};

// What the world's drawing walk carries.
struct VISceneRendVars {
  VIScene *scene = nullptr;
  VICamera *camera = nullptr;
  VIRaster *raster = nullptr;
  VIClipStack *clipStack = nullptr;
  int32_t outdoorOnly = 0;
  int32_t zone = -1;
  float actorRange = 0.0f;
};

// The walk records of the scene's collision, picking and queries.
struct VISceneCollVars {
  VIScene *scene = nullptr;
  VISceneFilter *filter = nullptr;
  VICollSphere *sphere = nullptr;
  VICollide *collide = nullptr;
  VIVect3 start, end;
  float radius = 0.0f;
};
struct VISceneCollRayVars {
  VIScene *scene = nullptr;
  VISceneFilter *filter = nullptr;
  VICollRay *ray = nullptr;
  VICollide *collide = nullptr;
  VIVect3 start, end;
};
struct VIScenePickVars {
  VIScene *scene = nullptr;
  VISceneFilter *filter = nullptr;
  VIPickSegment *segment = nullptr;
  VIRaster *raster = nullptr;
};
struct VISceneProxQueryVars {
  VIScene *scene = nullptr;
  VISphere sphere;
  VISceneQuery *query = nullptr;
};
struct VISceneVisQueryVars {
  VIScene *scene = nullptr;
  VISphere sphere;
  VISceneQuery *query = nullptr;
  VIClipStack *clipStack = nullptr;
  int32_t outdoorOnly = 1;
};
struct VISceneBBoxQueryVars {
  VIScene *scene = nullptr;
  VIBBox box;
  VIVect3 corners[8];
  VISceneQuery *query = nullptr;
};
struct VISceneIntersectVars {
  VIScene *scene = nullptr;
  VIBBox box;
  VIActorFilter *filter = nullptr;
  VICollide *collide = nullptr;
  VIQueryTriList *list = nullptr;
  VIVect3 corners[8];
  VISphere sphere;
};

// The blend of the world's terrain profiles at a point: the profiles and
// their weights.
struct VITerrainProfileBlend {
  float weights[3] = {1.0f, 0.0f, 0.0f};
  int32_t profiles[3] = {0, 0, 0};
};

// What a terrain profile gives the scene's sound: the sound kind of its
// ambient music.
struct VITerrainProfile {
  int32_t soundTrack = 0;
};

// What the world's insertion walk carries for one actor.
struct VISceneInsertVars {
  int32_t actor = -1;
  int32_t zone = -1;
  VIScene *scene = nullptr;
  VIVect3 corners[8];
  VISphere sphere;
};

// The stand-in world: zones of rooms given by boxes. An actor enters every
// room whose box meets the box of its corners; a point's leaf is the first
// room that contains it.
class VIWorld {
 public:
  static constexpr int kMaxZones = 8;

  int Init(int zoneCount, int rows, int columns, int subdivision, float cellSize, const VIVect3 &origin,
           const VIBBox &bounds);
  int Clear();
  int InsertActor(VISceneInsertVars &vars);
  // zone and leaf of the point, -1 both when outside every room; 0.
  int FindLeaf(const VIVect3 &position, int &zone, int &leaf) const;
  // The drawing walks: the camera's frustum on the clip stack, then every
  // occupant of every room through VIScene::RasterActor. Recorded by name;
  // they fail while failRender is set.
  int RenderByPortals(VISceneRendVars &vars);
  int RenderByFrustum(VISceneRendVars &vars);
  bool failRender = false;
  // The query walks: every occupant of every room, in room order, through
  // the scene's per-actor handler. Collisions and picks answer non-zero when
  // any handler hit; the queries 0, or -1 when a handler failed.
  int Collide(VISceneCollVars &vars);
  int Collide(VISceneCollRayVars &vars);
  int Pick(VIScenePickVars &vars);
  // The rooms the ray meets in the order it enters them; at the first and at
  // every change of the masked flags the ray's Collide is asked, and a
  // non-zero answer stops the walk with its hit time.
  int Collide(VIEnvRay &ray);
  int QueryProximal(VISceneProxQueryVars &vars);
  int QueryVisibleWithPortals(VISceneVisQueryVars &vars);
  int QueryVolume(VISceneBBoxQueryVars &vars);
  int QueryIntersection(VISceneIntersectVars &vars);
  int LeafEnvFlags(int zone, int leaf) const { return static_cast<int>(zones[zone].rooms[leaf].envFlags); }
  // The blend tests set in profileBlend, wherever the point.
  VITerrainProfileBlend CalcProfileBlend(const VIVect3 &position) const;
  VITerrainProfileBlend profileBlend;
  static constexpr int kProfiles = 22;
  // Profile i of the 22; tests give them their sound kinds (0: none).
  const VITerrainProfile &GetProfile(int i) const { return profiles[i]; }
  VITerrainProfile profiles[kProfiles];
  int LeafRoom(int zone, int leaf) const { return zone < 0 ? -1 : leaf; }
  VIZoneRoom &Room(int zone, int room) { return zones[zone].rooms[room]; }
  VIZone &Zone(int zone) { return zones[zone]; }
  int NumZones() const { return zoneCount; }
  int NumRooms(int zone) const { return zones[zone].rooms.Size(); }

  // For tests: adds a room to a zone and returns its index, or -1.
  int AddRoom(int zone, const VIBBox &bounds);
  // For tests: makes the next InsertActor fail.
  bool failInsert = false;

 private:
  VIZone zones[kMaxZones];
  int zoneCount = 0;
};

// A hierarchical sprite's animation: only its resource header so far.
class VIHSpriteAnim : public VIResource {};

class VIRadialFloraSystem {
 public:
  // 0, or -1 when a test set standinFloraInitFails.
  int Init(VIScene *scene);
  int Clear();
  // Recorded; Update fails while standinFloraUpdateFails is set.
  int Update(const VIVect3 &eye);
  int Render(VICamera &camera);
};
extern bool standinFloraInitFails;
extern bool standinFloraUpdateFails;

class VIEffectVolume {
 public:
  static int GlobalInit(VIScene *scene);
  static int GlobalFree();
};

// A plain sprite of a kind whose class is not built yet (hierarchical,
// character, particle, flora, effect volume): it copies its bounds and only
// leaves the dictionary when released. Recorded ("VINewSprite 5").
VISprite *VIStandinNewSprite(VISpriteType type);
