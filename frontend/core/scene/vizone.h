// Zones and rooms. A zone is one leaf region of the world: its rooms, the
// plane-splitting tree that maps each point of the zone to a leaf and each
// leaf to a room, the anchors of its packed static geometry, its resource
// table for streaming and its flora data. A room is a cell of space with a
// bounding box, an optional static sprite (its geometry), the chain of
// actors standing in it and the portals through which other rooms are seen.
// Outdoor rooms are drawn by the camera frustum, indoor rooms only through
// portals.
//
// Child references of the world and zone trees: with none of bits 28 to 31
// set the value is a node index; with bit 30 set the low 28 bits are a leaf
// index; with another of those bits set and bit 30 clear the low 28 bits are
// a node index. A tree without nodes is walked from leaf 0.
#pragma once

#include <cstdint>

#include "frontend/core/base/viarray.h"
#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/scene/viradialflora.h"
#include "frontend/core/files/visceneparse.h"
#include "frontend/core/math/vivect.h"

class VICamera;
class VILoader;
class VIRaster;
class VIScene;
class VIEnvRay;
struct VISceneRendVars;
struct VISceneCollVars;
struct VISceneCollRayVars;
struct VIScenePickVars;
struct VISceneInsertVars;
struct VISceneIntersectVars;
struct VISceneEmitterQueryVars;
struct VISceneProxQueryVars;
struct VISceneVisQueryVars;
struct VISceneBBoxQueryVars;
struct VISceneStreamVars;
struct VISceneStreamRadialVars;
struct VISceneBBoxStreamVars;

constexpr uint32_t kVITreeLeafBit = 0x40000000u;
constexpr uint32_t kVITreeIndexMask = 0x0FFFFFFFu;
inline bool VITreeIsLeaf(uint32_t ref) { return (ref & kVITreeLeafBit) != 0; }
inline int VITreeIndex(uint32_t ref) { return static_cast<int>(ref & kVITreeIndexMask); }
constexpr uint32_t VITreeLeafRef(int leaf) { return kVITreeLeafBit | static_cast<uint32_t>(leaf); }

// A splitting plane and its two children; a point is on the front side when
// its signed distance is at least 0.
struct VISplitNode {
  VIPlane plane;
  uint32_t front = 0;
  uint32_t back = 0;
};
using VIZoneNode = VISplitNode;

// 0 when every child reference of the nodes names a node or a leaf inside
// the arrays and no node can be reached from itself (the walks recurse down
// the references, so a cycle would never end); -1 otherwise.
int VICheckTree(const VIArray<VISplitNode> &nodes, int leafCount);

struct VIZoneLeaf {
  int32_t room = 0;
  uint32_t envFlags = 0;  // 1 water, 2 slime, 4 lava, 8 mud
};

class VIZoneTree {
 public:
  VIArray<VIZoneNode> nodes;
  VIArray<VIZoneLeaf> leaves;

  VIZoneTree() = default;
  ~VIZoneTree() { Clear(); }
  VIZoneTree(const VIZoneTree &) = delete;
  VIZoneTree &operator=(const VIZoneTree &) = delete;
  int Init(int nodeCount, int leafCount);
  int Clear();
};

// A portal: a convex polygon in the owning room's vertex array whose plane
// normal points into the owning room, and the room seen through it.
struct VIZonePortal {
  VIPlane plane;
  int32_t firstVertex = 0;
  int32_t vertexCount = 0;
  int32_t destRoom = -1;
  uint32_t flags = 0;  // bit 0: on the current drawing or query path
};

// Where a room's statics and their completion lie in the scene file; all
// ones for none.
struct VIZoneStaticTableElem {
  uint64_t staticsOffset = ~uint64_t{0};
  uint32_t staticsSize = 0;
  uint64_t completionOffset = ~uint64_t{0};
  uint32_t completionSize = 0;
};

// Room flag bits.
enum : uint32_t {
  VIRoomOutdoor = 1,
  VIRoomUnresolved = 2,      // the room's sprite is not found yet
  VIRoomPaletteHeld = 4,     // its material palette is held while the sprite streams in
  VIRoomStaticsLoaded = 8,
  VIRoomStaticsIn = 16,      // every static actor has its sprite
  VIRoomCompletionLoaded = 32,
  VIRoomStaticsComplete = 56,
};

class VIZoneRoom {
 public:
  uint32_t flags = 0;
  VIBBox bounds;
  int32_t sprite = -1;
  int32_t walkStamp = 0;
  int32_t markStamp = 0;
  uint32_t spriteId = 0;
  int32_t spriteLoad = -1;
  uint32_t paletteId = 0;
  int32_t paletteLoad = -1;
  int32_t staticsLoad = -1;
  VIArray<int32_t> staticActors;
  VIArray<int32_t> staticLightings;
  int32_t portalCount = 0;
  int32_t portalCapacity = 0;
  int32_t vertexCount = 0;
  int32_t vertexCapacity = 0;
  VIZonePortal *portals = nullptr;
  VIVect3 *vertices = nullptr;
  int32_t currentDest = -1;
  int32_t firstOccup = -1;
  int32_t lastOccup = -1;
  int32_t dataSize = 0;
  unsigned char *data = nullptr;

  VIZoneRoom() { Clear(); }
  ~VIZoneRoom() { Clear(); }
  VIZoneRoom(const VIZoneRoom &) = delete;
  VIZoneRoom &operator=(const VIZoneRoom &) = delete;

  int Clear();
  // Room for the portals and their vertices in one block; sprite -1 and
  // not resolved. -1 when the block cannot be had (the room keeps none).
  int Init(int portalCapacity, int vertexCapacity, unsigned int spriteId, unsigned int paletteId,
           const VIBBox &bounds);
  static int CalcDataSize(int portalCapacity, int vertexCapacity);
  int Allocate(int size);

  // Building the portals: DestRoom names the room the next portal leads to,
  // Begin opens it, Vertex adds its corners, End computes its plane. A
  // portal or vertex beyond the capacities given to Init is refused (-1).
  int DestRoom(int room);
  int Begin();
  int Vertex(const VIVect3 &p);
  int End();
  // The plane of a portal's polygon (Newell's normal through the centroid);
  // (0, 0, 0, 0) for a polygon of no area.
  int CalcPortalPlane(int portal);

  bool IsOutdoor() const { return (flags & VIRoomOutdoor) != 0; }
  // 0 when every portal's destination is one of the zone's rooms and its
  // vertices lie inside the room's vertex array; -1 otherwise.
  int Check(int roomCount) const;
};

class VIZone {
 public:
  static VIMatrix44 IdentityMatrix;
  static constexpr int kMaxPreTranslations = 32;

  uint32_t flags = 0;  // bit 0: a proxy (its contents are not loaded)
  uint64_t resourcesOffset = 0;
  uint64_t baseOffset = 0;
  uint32_t baseSize = 0;
  int32_t loadHandle = -1;
  VIVect3 referencePoint;
  VIBBox bounds;
  VIZoneTree tree;
  VIArray<VIVect3> preTranslations;
  VIArray<VIZoneRoom> rooms;
  VIArray<VIResourceElem> resources;  // sorted by ascending id
  VIArray<VIZoneStaticTableElem> staticTable;
  VIZoneRadialFlora radialFlora;
  VIMatrix44 modelView;
  VIVect3 relativePreTranslations[kMaxPreTranslations];

  VIZone();
  ~VIZone() { Clear(); }
  VIZone(const VIZone &) = delete;
  VIZone &operator=(const VIZone &) = delete;

  // A proxy: one outdoor room over the zone's bounds, one leaf.
  int Init();
  int Clear();
  int ResetToProxy(VIScene &scene);
  bool IsProxy() const { return (flags & 1u) != 0; }
  // 0 when the tree's references, the leaves' rooms and the rooms' portals
  // all name what exists and the tree has no cycle; -1 otherwise.
  int Check() const;

  int SetPretranslations(VIRaster &raster, VICamera &camera);
  int FindLeaf(const VIVect3 &p) const;
  int LeafRoom(int leaf) const { return tree.leaves[leaf].room; }
  // 1 with the resource's place when the id is in the table, else 0.
  int Find(unsigned int id, unsigned long &offset, unsigned int &size) const;
  int Load(unsigned int id, int context, VILoader &loader, int file);

  // --- walks, entered by the world at its leaves ---
  int RenderByVolume(VISceneRendVars &v, int zoneNumber);
  int Collide(VISceneCollVars &v);
  int Collide(VISceneCollRayVars &v);
  int Pick(VIScenePickVars &v);
  int InsertActor(VISceneInsertVars &v);
  int Collide(VIEnvRay &ray, VIVect3 &from, VIVect3 &to);
  int QueryIntersection(VISceneIntersectVars &v);
  int QueryEmitters(VISceneEmitterQueryVars &v);
  int QueryProximal(VISceneProxQueryVars &v);
  int QueryVisible(VISceneVisQueryVars &v);
  int QueryVolume(VISceneBBoxQueryVars &v);
  int Stream(VISceneStreamRadialVars &v);
  int Stream(VISceneBBoxStreamVars &v);

  // --- rooms ---
  int RenderRoom(int room, VISceneRendVars &v);
  int RenderThroughPortals(int room, VISceneRendVars &v);
  int QueryVisibleRoom(int room, VISceneVisQueryVars &v);
  int QueryThroughPortals(int room, VISceneVisQueryVars &v);
  int CollideRoom(int room, VISceneCollVars &v);
  int CollideRoom(int room, VISceneCollRayVars &v);
  int PickRoom(int room, VIScenePickVars &v);
  int QueryProximalRoom(int room, VISceneProxQueryVars &v);
  int QueryVolumeRoom(int room, VISceneBBoxQueryVars &v);
  int QueryEmittersRoom(int room, VISceneEmitterQueryVars &v);
  int QueryIntersectionRoom(int room, VISceneIntersectVars &v);

  // --- leaves ---
  int RenderLeaf(int leaf, VISceneRendVars &v);
  int CollideLeaf(int leaf, VISceneCollVars &v);
  int CollideLeaf(int leaf, VISceneCollRayVars &v);
  int CollideLeaf(int leaf, VIEnvRay &ray, VIVect3 &from, VIVect3 &to);
  int PickLeaf(int leaf, VIScenePickVars &v);
  int InsertActorLeaf(int leaf, VISceneInsertVars &v);
  int QueryProximalLeaf(int leaf, VISceneProxQueryVars &v);
  int QueryVisibleLeaf(int leaf, VISceneVisQueryVars &v);
  int QueryVolumeLeaf(int leaf, VISceneBBoxQueryVars &v);
  int QueryEmittersLeaf(int leaf, VISceneEmitterQueryVars &v);
  int QueryIntersectionLeaf(int leaf, VISceneIntersectVars &v);
  int StreamLeaf(int leaf, VISceneStreamRadialVars &v);
  int StreamLeaf(int leaf, VISceneBBoxStreamVars &v);

  // --- streaming one room (either stream record) ---
  int StreamRoomIn(int room, VISceneStreamVars &v);
  int StreamRoomHalt(int room, VISceneStreamVars &v);
  int StreamRoomOut(int room, VISceneStreamVars &v);
  int StreamRoomStaticsIn(int room, VISceneStreamVars &v);
  int StreamRoomStaticsHalt(int room, VISceneStreamVars &v);
  int StreamRoomStaticsOut(int room, VISceneStreamVars &v);

 private:
  // A statics or completion load of a room: started when none is pending,
  // taken (bit set, load released) once complete.
  int staticsLoadStep(VIZoneRoom &r, uint64_t offset, uint32_t size, uint32_t bit, VISceneStreamVars &v);
  int streamRoom(int room, VISceneStreamVars &v, bool load, bool unload, bool staticsLoad, bool staticsUnload);
};
