// The world builder: a scene's world described as axis boxes (zones of rooms,
// rooms of one or more boxes, portals between rooms, terrain profile bytes,
// flora sets), turned into what the scene's world holds: the world's and
// every zone's plane-splitting trees, portals wound so that their planes face
// into the rooms that own them, and sorted resource tables. buildWorld gives
// the plain result a world record is written from; loadWorld and loadZone
// put it into a scene in memory through the world's own operations.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/core/math/vibvolume.h"
#include "frontend/core/files/visceneparse.h"
#include "frontend/core/math/vivect.h"
#include "frontend/core/scene/vizone.h"

class VIScene;

namespace toolwriters {

struct WorldPortalPlan {
  int toRoom = -1;
  std::vector<VIVect3> polygon;  // convex, either winding
};

struct WorldRoomPlan {
  // The room's space: each box becomes a leaf of the zone's tree, so a room
  // of several boxes lies in several leaves. The room's bounds are their
  // union.
  std::vector<VIBBox> boxes;
  bool outdoor = false;
  uint32_t envFlags = 0;  // of every leaf of the room
  uint32_t spriteId = 0;  // the name hash of its simple sprite, 0: none
  uint32_t paletteId = 0;
  // A sprite of the scene to place at once (in memory; the room takes a
  // reference); -1 leaves the room to find spriteId.
  int sprite = -1;
  std::vector<WorldPortalPlan> portals;
  VIZoneStaticTableElem statics;
};

struct FloraEntryPlan {
  uint32_t flags = 0;  // bit 0: align with the ground
  int model = 0;
  float weight = 1.0f;
  float scale = 1.0f;
  float variance = 0.0f;
};

struct FloraSetPlan {
  std::vector<FloraEntryPlan> entries;
};

struct WorldZonePlan {
  std::vector<WorldRoomPlan> rooms;
  // The zone's box; left empty (min above max) it is the rooms' union.
  VIBBox bounds = VIBBox(VIVect3(1.0f, 1.0f, 1.0f), VIVect3(-1.0f, -1.0f, -1.0f));
  std::vector<VIVect3> anchors;  // pre-translations, at most 32
  std::vector<VIResourceElem> resources;
  uint64_t baseOffset = 0;  // where streaming finds the zone's contents
  uint32_t baseSize = 0;
  bool proxy = false;  // loaded as a proxy, for streaming to fill
  std::vector<int> floraModels;  // flora sprites of the scene (in memory)
  std::vector<FloraSetPlan> floraSets;
};

struct WorldPlan {
  int rows = 1;
  int columns = 1;
  int subdivision = 4;
  float cellSize = 2000.0f;
  VIVect3 origin;
  // The world's box; left empty it is the zones' union.
  VIBBox bounds = VIBBox(VIVect3(1.0f, 1.0f, 1.0f), VIVect3(-1.0f, -1.0f, -1.0f));
  std::vector<WorldZonePlan> zones;
  // (rows x subdivision) x (columns x subdivision) profile bytes, row by row
  // along z; empty: profile 0 everywhere.
  std::vector<uint8_t> terrain;
};

struct BuiltTree {
  std::vector<VISplitNode> nodes;
  std::vector<int> leaves;  // the zone (world tree) or room (zone tree) of each leaf
};

// What a world record holds: the plan with its bounds resolved, portals
// wound and resources sorted, and the trees.
struct BuiltWorld {
  WorldPlan plan;
  BuiltTree tree;
  std::vector<BuiltTree> zoneTrees;
};

// Throws WriterError for a plan that cannot be a world: no zones, a zone
// without rooms, a room without boxes, boxes of one tree that overlap, a
// portal to a room that is not there or with fewer than three corners,
// terrain of the wrong size or naming a profile beyond the 22, flora entries
// naming no model.
BuiltWorld buildWorld(const WorldPlan &plan);

// The scene's world from a built one; the scene's actors are taken out and
// put back in. 0, or -1 when the world refuses a step.
int loadWorld(VIScene &scene, const BuiltWorld &world);
// The contents of one zone (a streaming load's work): the actors standing in
// the zone go out and come back, and the zone stays marked a proxy for the
// streaming walk to take. 0, or -1.
int loadZone(VIScene &scene, int zone, const BuiltWorld &world);

// The rectangle where two boxes touch face to face; WriterError when they do
// not.
std::vector<VIVect3> sharedFace(const VIBBox &a, const VIBBox &b);
// A portal each way between two rooms of a zone.
void joinRooms(WorldZonePlan &zone, int a, int b, const std::vector<VIVect3> &polygon);

}  // namespace toolwriters
