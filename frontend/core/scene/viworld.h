// The world: the spatial index of a scene. A plane-splitting tree over the
// scene's zones (each leaf names a zone, each zone carries its own tree over
// its rooms), a terrain grid of rows x columns grid cells each cut into
// subdivision x subdivision terrain cells that name one of 22 built-in
// terrain profiles, and the entry points of every spatial walk the scene
// makes: drawing by frustum or through portals, sweeps, rays, picks,
// placing actors, streaming zones, and the queries.
//
// Each walk carries one of the records below. Every record begins with the
// walk stamp, which the world writes at the start of each top-level walk; a
// room remembers the stamp of the last walk that reached it, so that a room
// in several leaves is handled once per walk.
#pragma once

#include <cstdint>

#include "frontend/core/base/viarray.h"
#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/vicolor.h"
#include "frontend/core/math/vivect.h"
#include "frontend/core/scene/vizone.h"
#include "frontend/core/fx/viatmosphere.h"

class VIActorFilter;
class VICamera;
class VIClipStack;
class VICollide;
class VICollRay;
class VICollSphere;
class VIDictionary;
class VIEmitterQuery;
class VIEnvRay;
class VILoader;
class VIPickSegment;
class VIQueryTriList;
class VIRaster;
class VIScene;
class VISceneFilter;
class VISceneQuery;
class VIWorld;

// The four values of a clip volume (VIClipStack::GetTop).
struct VIClipVolume {
  int32_t pointCount = 0;
  VIVect3 *points = nullptr;
  int32_t planeCount = 0;
  VIPlane *planes = nullptr;

  // The clip stack's top volume (none on an empty stack).
  void Take(VIClipStack &stack);
};

struct VISceneRendVars {
  int32_t stamp = 0;
  VIScene *scene = nullptr;
  VIWorld *world = nullptr;
  VICamera *camera = nullptr;
  VIRaster *raster = nullptr;
  VIClipStack *clipStack = nullptr;
  VIClipVolume volume;
  int32_t frustumDone = 0;  // the outdoors has been drawn this frame
  int32_t outdoorOnly = 0;  // the frustum walk draws outdoor rooms only
  int32_t zone = -1;        // the zone being drawn
  float actorRange = 0.0f;
};

struct VISceneCollVars {
  int32_t stamp = 0;
  VIScene *scene = nullptr;
  VISceneFilter *filter = nullptr;
  VICollSphere *sphere = nullptr;
  VICollide *collide = nullptr;
  VIVect3 start, end;  // end becomes the hit point once a room reports a hit
  float radius = 0.0f;
};

struct VISceneCollRayVars {
  int32_t stamp = 0;
  VIScene *scene = nullptr;
  VISceneFilter *filter = nullptr;
  VICollRay *ray = nullptr;
  VICollide *collide = nullptr;
  VIVect3 start, end;
};

struct VIScenePickVars {
  int32_t stamp = 0;
  VIScene *scene = nullptr;
  VISceneFilter *filter = nullptr;
  VIPickSegment *segment = nullptr;
  VIRaster *raster = nullptr;
  VIVect3 start, end;
};

struct VISceneInsertVars {
  int32_t stamp = 0;
  int32_t actor = -1;
  int32_t zone = -1;  // set at each leaf
  VIScene *scene = nullptr;
  VIVect3 corners[8];
  VISphere sphere;
};

// What both stream records begin with.
struct VISceneStreamVars {
  int32_t stamp = 0;
  VIScene *scene = nullptr;
  VIDictionary *dictionary = nullptr;
  VIRaster *raster = nullptr;
  VICollide *collide = nullptr;
  VILoader *loader = nullptr;
  int32_t file = 0;
  int32_t zone = -1;  // the zone being streamed, -1 outside a zone
};

struct VISceneStreamRadialVars : VISceneStreamVars {
  float loadRadius = 0.0f;
  float unloadRadius = 0.0f;
  float staticsLoadRadius = 0.0f;
  float staticsUnloadRadius = 0.0f;
  float walkRadius = 0.0f;
  VIVect3 centre;
};

struct VISceneBBoxStreamVars : VISceneStreamVars {
  VIBBox loadBox;
  VIBBox unloadBox;
  VIVect3 corners[8];  // of the box that steers the descent
};

struct VISceneProxQueryVars {
  int32_t stamp = 0;
  VIScene *scene = nullptr;
  VISphere sphere;
  VISceneQuery *query = nullptr;
};

struct VISceneVisQueryVars {
  int32_t stamp = 0;
  VIScene *scene = nullptr;
  VISphere sphere;
  VISceneQuery *query = nullptr;
  VIWorld *world = nullptr;
  VIClipStack *clipStack = nullptr;
  VIClipVolume volume;
  int32_t walkActive = 0;  // a tree walk is under way
  int32_t outdoorOnly = 1;
};

struct VISceneBBoxQueryVars {
  int32_t stamp = 0;
  VIScene *scene = nullptr;
  VIBBox box;
  VISceneQuery *query = nullptr;
  VIVect3 corners[8];
};

struct VISceneEmitterQueryVars {
  int32_t stamp = 0;
  VIScene *scene = nullptr;
  VICamera *camera = nullptr;
  VISphere sphere;
  VIEmitterQuery *query = nullptr;
};

struct VISceneIntersectVars {
  int32_t stamp = 0;
  VIBBox box;
  VIScene *scene = nullptr;
  VIActorFilter *filter = nullptr;
  VICollide *collide = nullptr;
  VIQueryTriList *list = nullptr;
  VIVect3 corners[8];
  VISphere sphere;
};

// One terrain profile: fog, sky, weather and music of a kind of ground.
struct VITerrainProfile {
  float fogNear = 0.0f;
  float fogFar = 0.0f;  // also the camera's far plane
  VIColor32F skyColour;
  VIAtmosphere::SKYTYPE skyType = VIAtmosphere::SKYTYPE(0);
  float overcastScale = 0.0f;
  int32_t soundTrack = 0;
  float lavaStorm = 0.0f;
};

// The four terrain cells around a point and their bilinear weights.
struct VITerrainProfileBlend {
  int32_t profiles[4] = {0, 0, 0, 0};
  float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
};

using VIWorldNode = VISplitNode;

struct VIWorldLeaf {
  int32_t zone = 0;
};

// The profile index (0 to 21) of one terrain cell.
struct VIWorldRegion {
  uint8_t profile = 0;
};

class VIWorldTree {
 public:
  VIArray<VIWorldNode> nodes;
  VIArray<VIWorldLeaf> leaves;
  int32_t stamp = 1;

  VIWorldTree() = default;
  ~VIWorldTree() { Clear(); }
  VIWorldTree(const VIWorldTree &) = delete;
  VIWorldTree &operator=(const VIWorldTree &) = delete;
  int Init(int nodeCount, int leafCount);
  // Empties both arrays; the stamp keeps counting.
  int Clear();
  // 0 when the references are sound (VICheckTree) and every leaf names one
  // of zoneCount zones; -1 otherwise.
  int Check(int zoneCount) const;
};

class VIWorld {
 public:
  static constexpr int kProfiles = 22;

  VIBBox bounds;
  int32_t rows = 1;     // grid cells along z
  int32_t columns = 1;  // grid cells along x
  float cellSize = 2000.0f;
  VIVect3 origin;        // the centre of grid cell (0, 0)
  int32_t subdivision = 4;
  VIWorldTree tree;
  VIArray<VIZone> zones;
  // (rows x subdivision) x (columns x subdivision), row-major along z.
  VIArray<VIWorldRegion> terrain;
  VITerrainProfile profiles[kProfiles];

  VIWorld();
  ~VIWorld() = default;
  VIWorld(const VIWorld &) = delete;
  VIWorld &operator=(const VIWorld &) = delete;

  // Zones as proxies (one zone takes the bounds), one leaf naming zone 0,
  // the grid, and terrain cells of profile 0.
  int Init(int zoneCount, int rows, int columns, int subdivision, float cellSize, const VIVect3 &origin,
           const VIBBox &bounds);
  int SetProfiles();
  int Clear();
  int IsEmpty() const { return tree.nodes.Size() == 0 && tree.leaves.Size() == 0; }
  // The tree and every zone sound (VIWorldTree::Check, VIZone::Check) and
  // the terrain cells naming profiles that exist; -1 otherwise.
  int Check() const;

  // --- terrain ---
  int CalcProfileBlend(const VIVect3 &position, VITerrainProfileBlend &blend) const;
  VITerrainProfileBlend CalcProfileBlend(const VIVect3 &position) const {
    VITerrainProfileBlend b;
    CalcProfileBlend(position, b);
    return b;
  }
  int CalcTerrainCell(const VIVect3 &position, int &row, int &column) const;
  int GetTerrainProfile(int row, int column) const;
  int CalcTerrainProfile(const VIVect3 &position) const;
  int CalcTerrainCellBVolume(int row, int column, VIBBox &box) const;
  const VITerrainProfile &GetProfile(int i) const { return profiles[i]; }
  int TerrainRows() const { return rows * subdivision; }
  int TerrainColumns() const { return columns * subdivision; }

  // --- what the scene reaches through the world ---
  // Zone and leaf of a point; both -1 on an empty world.
  int FindLeaf(const VIVect3 &position, int &zone, int &leaf) const;
  int LeafRoom(int zone, int leaf) const { return zone < 0 ? -1 : zones[zone].tree.leaves[leaf].room; }
  int LeafEnvFlags(int zone, int leaf) const {
    return static_cast<int>(zones[zone].tree.leaves[leaf].envFlags);
  }
  VIZone &Zone(int zone) { return zones[zone]; }
  const VIZone &Zone(int zone) const { return zones[zone]; }
  VIZoneRoom &Room(int zone, int room) { return zones[zone].rooms[room]; }
  int NumZones() const { return zones.Size(); }
  int NumRooms(int zone) const { return zones[zone].rooms.Size(); }

  // --- walks ---
  int RenderByFrustum(VISceneRendVars &v);
  int RenderByPortals(VISceneRendVars &v);
  int RenderByVolume(VISceneRendVars &v);
  int Collide(VISceneCollVars &v);
  int Collide(VISceneCollRayVars &v);
  int Pick(VIScenePickVars &v);
  int InsertActor(VISceneInsertVars &v);
  int Collide(VIEnvRay &ray);
  int QueryIntersection(VISceneIntersectVars &v);
  int QueryEmitters(VISceneEmitterQueryVars &v);
  int QueryProximal(VISceneProxQueryVars &v);
  int QueryVisible(VISceneVisQueryVars &v);
  int QueryVisibleBySphere(VISceneVisQueryVars &v);
  int QueryVisibleWithPortals(VISceneVisQueryVars &v);
  int QueryVolume(VISceneBBoxQueryVars &v);
  int Stream(VISceneStreamRadialVars &v);
  int Stream(VISceneBBoxStreamVars &v);

  // The recursive forms, from a child reference.
  int RenderByVolume(uint32_t ref, VISceneRendVars &v);
  int Collide(uint32_t ref, VISceneCollVars &v);
  int Collide(uint32_t ref, VISceneCollRayVars &v);
  int Pick(uint32_t ref, VIScenePickVars &v);
  int InsertActor(uint32_t ref, VISceneInsertVars &v);
  int Collide(uint32_t ref, VIEnvRay &ray, VIVect3 &from, VIVect3 &to);
  int QueryIntersection(uint32_t ref, VISceneIntersectVars &v);
  int QueryEmitters(uint32_t ref, VISceneEmitterQueryVars &v);
  int QueryProximal(uint32_t ref, VISceneProxQueryVars &v);
  int QueryVisible(uint32_t ref, VISceneVisQueryVars &v);
  int QueryVolume(uint32_t ref, VISceneBBoxQueryVars &v);
  int Stream(uint32_t ref, VISceneStreamRadialVars &v);
  int Stream(uint32_t ref, VISceneBBoxStreamVars &v);
  int StreamLeaf(int leaf, VISceneStreamRadialVars &v);
  int StreamLeaf(int leaf, VISceneBBoxStreamVars &v);

 private:
  uint32_t root() const { return tree.nodes.Size() == 0 ? VITreeLeafRef(0) : 0u; }
  // Unloads a loaded zone that the walk left: its statics, its actors out
  // and back in once it is a proxy again.
  int unloadZone(int zone, VISceneStreamVars &v);
  // The proxy step of a zone's load: 1 while the zone is still a proxy.
  int proxyStep(int zone, bool inLoadRange, VISceneStreamVars &v);
};
