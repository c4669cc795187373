/*
 * Turns a plan of zones, rooms, portals and flora into a checked world with splitting trees, then
 * loads it into a scene. buildWorld works on a copy of the plan, fills in missing bounds, winds
 * the portals and builds one tree per zone over its rooms and one over the zones. loadWorld sets
 * up the whole world from that result, and loadZone refills a single zone of a world already set
 * up; both go through fillZone. Building reports errors by throwing WriterError, loading by
 * returning a negative value. The loaders index the plan and trees side by side, so both must come
 * from the same buildWorld call.
 */
#include "tools/writers/frontend/world_builder.h"

#include <algorithm>
#include <string>

#include "frontend/core/scene/viscene.h"
#include "tools/writers/bytes.h"

namespace toolwriters {

namespace {

// A box is empty when it is inverted on some axis, which is how bounds left for buildWorld to fill
// in are recognised. A flat box, with min equal to max, is not empty.
bool isEmpty(const VIBBox &b) { return b.min.x > b.max.x || b.min.y > b.max.y || b.min.z > b.max.z; }

// Needs at least one box, since the union starts from the first; buildWorld checks for empty rooms
// and worlds before calling.
VIBBox unionOf(const std::vector<VIBBox> &boxes) {
  VIBBox u = boxes.front();
  for (const VIBBox &b : boxes) u.Union(b);
  return u;
}

// Overlapping with volume: touching faces do not count.
bool overlaps(const VIBBox &a, const VIBBox &b) {
  // One axis on which the boxes are apart or just touch is enough to rule out an overlap.
  for (int k = 0; k < 3; ++k)
    if (!(a.min[k] < b.max[k] && b.min[k] < a.max[k])) return false;
  return true;
}

// One box of a room or zone, with the owner's index. A room of several boxes gives several items
// with the same owner.
struct Item {
  VIBBox box;
  int owner;
};

// A plane-splitting tree over disjoint boxes: each node splits at a face of
// a box, cleanly between the boxes when it can, else through the fewest
// boxes (whose parts go to both sides, so their owner lies in several
// leaves). A leaf takes the owner of the boxes left on its side.
class TreeBuilder {
 public:
  explicit TreeBuilder(BuiltTree &t) : tree(t) {}

  // Returns a reference to the subtree: a node's index, or a leaf index wrapped by VITreeLeafRef.
  // The items must not be empty; choose keeps that true for the children by refusing a split with
  // nothing on one side.
  uint32_t build(const std::vector<Item> &items, int depth) {
    if (depth > 64) throw WriterError("world builder: boxes too entangled to split");
    // Boxes of a single owner need no further split, even when they overlap each other or leave
    // gaps.
    bool one = true;
    for (const Item &i : items) one = one && i.owner == items.front().owner;
    if (one) {
      tree.leaves.push_back(items.front().owner);
      return VITreeLeafRef(static_cast<int>(tree.leaves.size()) - 1);
    }
    int axis = -1;
    float at = 0.0f;
    choose(items, axis, at);
    if (axis < 0) throw WriterError("world builder: boxes that cannot be told apart");
    std::vector<Item> front, back;
    for (const Item &i : items) {
      // The tests run in the same order as in choose, so the boxes fall as they were counted
      // there. A flat box lying on the plane goes to the front.
      if (i.box.min[axis] >= at) {
        front.push_back(i);
      } else if (i.box.max[axis] <= at) {
        back.push_back(i);
      } else {
        // Cuts the box at the plane and keeps the owner in both halves. A box from 0 to 10 cut at
        // 4 leaves 4 to 10 in front and 0 to 4 behind.
        Item f = i, b = i;
        f.box.min[axis] = at;
        b.box.max[axis] = at;
        front.push_back(f);
        back.push_back(b);
      }
    }
    // The node takes its place before its children, so the root is node 0. It is kept as an index
    // because the recursion grows the vector and could leave a reference dangling.
    const int index = static_cast<int>(tree.nodes.size());
    tree.nodes.emplace_back();
    VIVect3 n(0.0f, 0.0f, 0.0f);
    n[axis] = 1.0f;
    // The normal points up the axis, so the front side is where the coordinate is greater than at.
    tree.nodes[static_cast<size_t>(index)].plane = VIPlane(n, -at);
    const uint32_t f = build(front, depth + 1);
    const uint32_t b = build(back, depth + 1);
    tree.nodes[static_cast<size_t>(index)].front = f;
    tree.nodes[static_cast<size_t>(index)].back = b;
    return static_cast<uint32_t>(index);
  }

 private:
  // Tries every box face on every axis and keeps the split that cuts the fewest boxes, then the
  // one with the most even sides. Three boxes at 0 to 4, 4 to 8 and 8 to 12 on x, alike on y and
  // z, split at x = 4: one left, two right, none cut. Splitting at 8 is equally good, but the
  // first found stays. If no face separates anything, axis is left as it was.
  static void choose(const std::vector<Item> &items, int &axis, float &at) {
    const int n = static_cast<int>(items.size());
    // Worse than any real count, so the first usable split is always taken.
    int bestCut = n + 1, bestBalance = n + 1;
    for (int k = 0; k < 3; ++k) {
      std::vector<float> candidates;
      for (const Item &i : items) {
        candidates.push_back(i.box.min[k]);
        candidates.push_back(i.box.max[k]);
      }
      std::sort(candidates.begin(), candidates.end());
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
      for (float c : candidates) {
        int left = 0, right = 0, cut = 0;
        for (const Item &i : items) {
          if (i.box.min[k] >= c) ++right;
          else if (i.box.max[k] <= c) ++left;
          else ++cut;
        }
        // Both sides must end with fewer boxes than there are here; two
        // disjoint boxes are apart along some axis, so such a split exists.
        if (left == 0 || right == 0) continue;
        const int balance = left > right ? left - right : right - left;
        if (cut < bestCut || (cut == bestCut && balance < bestBalance)) {
          bestCut = cut;
          bestBalance = balance;
          axis = k;
          at = c;
        }
      }
    }
  }

  BuiltTree &tree;
};

// Compares every pair of boxes with different owners. Boxes of one owner may overlap, as they end
// in the same room or zone.
void checkDisjoint(const std::vector<Item> &items, const char *what) {
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t j = i + 1; j < items.size(); ++j)
      if (items[i].owner != items[j].owner && overlaps(items[i].box, items[j].box))
        throw WriterError(std::string("world builder: ") + what + " overlap");
}

BuiltTree buildTree(const std::vector<Item> &items, const char *what) {
  checkDisjoint(items, what);
  BuiltTree t;
  // The root reference can be dropped: the root is node 0, or leaf 0 when the tree has no nodes.
  TreeBuilder(t).build(items, 0);
  return t;
}

// Newell's normal of the polygon and its centroid, as the zone computes them.
void polygonPlane(const std::vector<VIVect3> &v, VIVect3 &n, VIVect3 &centroid) {
  n = VIVect3(0.0f, 0.0f, 0.0f);
  centroid = VIVect3(0.0f, 0.0f, 0.0f);
  // Starting from the last corner includes the edge that closes the polygon. The normal is not of
  // unit length, and its sign follows this loop: the unit square (0,0), (1,0), (1,1), (0,1) in x
  // and y gives n.z = -2.
  VIVect3 prev = v.back();
  for (const VIVect3 &cur : v) {
    n.x += (cur.y - prev.y) * (cur.z + prev.z);
    n.y += (cur.z - prev.z) * (cur.x + prev.x);
    n.z += (cur.x - prev.x) * (cur.y + prev.y);
    centroid += cur;
    prev = cur;
  }
  centroid *= 1.0f / static_cast<float>(v.size());
}

// Winds the portal so that its normal points into the room that owns it.
void windInto(WorldPortalPlan &p, const VIBBox &room) {
  VIVect3 n, centroid;
  polygonPlane(p.polygon, n, centroid);
  // Only the sign matters, so the unnormalised normal will do. Reversing the corners negates it; a
  // centre exactly in the portal's plane leaves the order alone.
  if (Dot(n, room.Center() - centroid) < 0.0f) std::reverse(p.polygon.begin(), p.polygon.end());
}

}  // namespace

// Returns the rectangle where two boxes touch, for use as a portal. The faces must match exactly,
// with no tolerance, and share some area: meeting along an edge or at a corner does not count.
// Boxes (0,0,0)-(4,4,4) and (4,1,0)-(8,3,4) give (4,1,0), (4,3,0), (4,3,4), (4,1,4).
std::vector<VIVect3> sharedFace(const VIBBox &a, const VIBBox &b) {
  for (int k = 0; k < 3; ++k) {
    float at;
    if (a.max[k] == b.min[k]) at = a.max[k];
    else if (b.max[k] == a.min[k]) at = a.min[k];
    else continue;
    const int u = (k + 1) % 3, w = (k + 2) % 3;
    const float u0 = std::max(a.min[u], b.min[u]), u1 = std::min(a.max[u], b.max[u]);
    const float w0 = std::max(a.min[w], b.min[w]), w1 = std::min(a.max[w], b.max[w]);
    if (!(u0 < u1 && w0 < w1)) continue;
    std::vector<VIVect3> out(4);
    const float us[4] = {u0, u1, u1, u0}, ws[4] = {w0, w0, w1, w1};
    for (int i = 0; i < 4; ++i) {
      out[static_cast<size_t>(i)][k] = at;
      out[static_cast<size_t>(i)][u] = us[i];
      out[static_cast<size_t>(i)][w] = ws[i];
    }
    return out;
  }
  throw WriterError("world builder: the boxes do not share a face");
}

// Gives both rooms a portal with the same corners; buildWorld later winds each copy towards its
// own room. An index outside the zone's rooms throws std::out_of_range.
void joinRooms(WorldZonePlan &zone, int a, int b, const std::vector<VIVect3> &polygon) {
  zone.rooms.at(static_cast<size_t>(a)).portals.push_back(WorldPortalPlan{b, polygon});
  zone.rooms.at(static_cast<size_t>(b)).portals.push_back(WorldPortalPlan{a, polygon});
}

BuiltWorld buildWorld(const WorldPlan &source) {
  BuiltWorld out;
  out.plan = source;
  WorldPlan &plan = out.plan;
  if (plan.zones.empty()) throw WriterError("world builder: a world needs a zone");
  // Written as a negated comparison so that a NaN cell size is refused as well.
  if (plan.rows < 1 || plan.columns < 1 || plan.subdivision < 1 || !(plan.cellSize > 0.0f))
    throw WriterError("world builder: a bad grid");
  // Terrain has one profile per subdivided cell: 2 rows, 3 columns and a subdivision of 4 need 8 x
  // 12 = 96 entries. Empty terrain is accepted too.
  const size_t cells = static_cast<size_t>(plan.rows * plan.subdivision) * static_cast<size_t>(plan.columns * plan.subdivision);
  if (!plan.terrain.empty() && plan.terrain.size() != cells)
    throw WriterError("world builder: terrain of " + std::to_string(plan.terrain.size()) + " cells, not " +
                      std::to_string(cells));
  for (uint8_t p : plan.terrain)
    if (p >= VIWorld::kProfiles) throw WriterError("world builder: terrain profile " + std::to_string(p));

  std::vector<Item> zoneItems;
  for (size_t z = 0; z < plan.zones.size(); ++z) {
    WorldZonePlan &zone = plan.zones[z];
    if (zone.rooms.empty()) throw WriterError("world builder: zone " + std::to_string(z) + " has no rooms");
    if (zone.anchors.size() > VIZone::kMaxPreTranslations) throw WriterError("world builder: too many anchors");
    std::vector<Item> roomItems;
    std::vector<VIBBox> roomBounds;
    for (size_t r = 0; r < zone.rooms.size(); ++r) {
      WorldRoomPlan &room = zone.rooms[r];
      if (room.boxes.empty()) throw WriterError("world builder: room " + std::to_string(r) + " has no box");
      for (const VIBBox &b : room.boxes) roomItems.push_back(Item{b, static_cast<int>(r)});
      roomBounds.push_back(unionOf(room.boxes));
    }
    for (size_t r = 0; r < zone.rooms.size(); ++r)
      for (WorldPortalPlan &p : zone.rooms[r].portals) {
        if (p.toRoom < 0 || static_cast<size_t>(p.toRoom) >= zone.rooms.size())
          throw WriterError("world builder: a portal to room " + std::to_string(p.toRoom));
        if (p.polygon.size() < 3) throw WriterError("world builder: a portal needs three corners");
        // The direction is judged against the union of the room's boxes, not against the box the
        // portal touches.
        windInto(p, roomBounds[r]);
      }
    // Bounds given in the plan are kept; only empty ones are worked out from the rooms. This must
    // come before the zone's item is made, since the zone tree is built from these bounds.
    if (isEmpty(zone.bounds)) zone.bounds = unionOf(roomBounds);
    std::sort(zone.resources.begin(), zone.resources.end(),
              [](const VIResourceElem &a, const VIResourceElem &b) { return a.id < b.id; });
    for (const FloraSetPlan &set : zone.floraSets)
      for (const FloraEntryPlan &e : set.entries)
        if (e.model < 0 || static_cast<size_t>(e.model) >= zone.floraModels.size())
          throw WriterError("world builder: a flora entry names model " + std::to_string(e.model));
    // Proxy zones get a tree as well, which keeps zoneTrees in step with the plan's zones and lets
    // loadZone fill them later.
    out.zoneTrees.push_back(buildTree(roomItems, "rooms"));
    zoneItems.push_back(Item{zone.bounds, static_cast<int>(z)});
  }
  if (isEmpty(plan.bounds)) {
    std::vector<VIBBox> all;
    for (const Item &i : zoneItems) all.push_back(i.box);
    plan.bounds = unionOf(all);
  }
  out.tree = buildTree(zoneItems, "zones");
  return out;
}

namespace {

// Fills one zone from its plan and tree, returning -1 at the first step that fails, with the
// earlier steps already applied. It leaves the zone's bounds, baseOffset and baseSize alone;
// loadWorld sets those.
int fillZone(VIScene &scene, int z, const BuiltWorld &built, bool keepProxy) {
  const WorldZonePlan &plan = built.plan.zones[static_cast<size_t>(z)];
  const BuiltTree &tree = built.zoneTrees[static_cast<size_t>(z)];
  VIZone &zone = scene.World().Zone(z);
  const int nodes = static_cast<int>(tree.nodes.size()), leaves = static_cast<int>(tree.leaves.size());
  if (zone.tree.Init(nodes, leaves) < 0) return -1;
  for (int i = 0; i < nodes; ++i) zone.tree.nodes[i] = tree.nodes[static_cast<size_t>(i)];
  for (int i = 0; i < leaves; ++i) {
    const int room = tree.leaves[static_cast<size_t>(i)];
    zone.tree.leaves[i].room = room;
    // Copied from the room to each of its leaves, as a room cut by a plane has several.
    zone.tree.leaves[i].envFlags = plan.rooms[static_cast<size_t>(room)].envFlags;
  }
  const int rooms = static_cast<int>(plan.rooms.size());
  if (zone.rooms.Init(rooms) < 0 || zone.staticTable.Init(rooms) < 0) return -1;
  for (int r = 0; r < rooms; ++r) {
    const WorldRoomPlan &p = plan.rooms[static_cast<size_t>(r)];
    VIZoneRoom &room = zone.rooms[r];
    int vertices = 0;
    // Init is given the total number of corners over all portals, so they are counted before any
    // portal is added.
    for (const WorldPortalPlan &portal : p.portals) vertices += static_cast<int>(portal.polygon.size());
    if (room.Init(static_cast<int>(p.portals.size()), vertices, p.spriteId, p.paletteId, unionOf(p.boxes)) < 0)
      return -1;
    if (p.outdoor) room.flags |= VIRoomOutdoor;
    for (const WorldPortalPlan &portal : p.portals) {
      room.DestRoom(portal.toRoom);
      if (room.Begin() < 0) return -1;
      for (const VIVect3 &v : portal.polygon)
        if (room.Vertex(v) < 0) return -1;
      if (room.End() < 0) return -1;
    }
    // A negative sprite means the plan names none, and the room's flags then stay as they were set
    // above.
    if (p.sprite >= 0) {
      room.sprite = p.sprite;
      scene.ShareSprite(p.sprite);
      room.flags &= ~VIRoomUnresolved;
    }
    zone.staticTable[r] = p.statics;
  }
  const int anchors = static_cast<int>(plan.anchors.size());
  if (zone.preTranslations.Init(anchors) < 0) return -1;
  for (int i = 0; i < anchors; ++i) zone.preTranslations[i] = plan.anchors[static_cast<size_t>(i)];
  const int resources = static_cast<int>(plan.resources.size());
  if (zone.resources.Init(resources) < 0) return -1;
  for (int i = 0; i < resources; ++i) zone.resources[i] = plan.resources[static_cast<size_t>(i)];

  VIZoneRadialFlora &flora = zone.radialFlora;
  int entries = 0;
  for (const FloraSetPlan &s : plan.floraSets) entries += static_cast<int>(s.entries.size());
  if (flora.models.Init(static_cast<int>(plan.floraModels.size())) < 0 || flora.dists.Init(entries) < 0 ||
      flora.sets.Init(static_cast<int>(plan.floraSets.size())) < 0)
    return -1;
  for (int i = 0; i < flora.models.Size(); ++i) flora.models[i].sprite = plan.floraModels[static_cast<size_t>(i)];
  // The sets' entries lie end to end in one array, and each set records where its run starts. Sets
  // of 2 and 3 entries get first 0 and 2, and e ends at 5.
  int e = 0;
  for (int s = 0; s < flora.sets.Size(); ++s) {
    const FloraSetPlan &set = plan.floraSets[static_cast<size_t>(s)];
    flora.sets[s].first = e;
    flora.sets[s].count = static_cast<int>(set.entries.size());
    for (const FloraEntryPlan &entry : set.entries) {
      VIRadialFloraDist &d = flora.dists[e++];
      d.flags = entry.flags;
      d.model = entry.model;
      d.weight = entry.weight;
      d.scale = entry.scale;
      d.scaleVariance = entry.variance;
    }
  }
  // Both calls work on the finished zone, so they come after every table has been filled.
  if (zone.Check() < 0 || flora.Precalc(scene) < 0) return -1;
  // Bit 0 is cleared when loadWorld fills a zone and left untouched when loadZone does.
  if (!keepProxy) zone.flags &= ~1u;
  return 0;
}

}  // namespace

int loadWorld(VIScene &scene, const BuiltWorld &built) {
  const WorldPlan &plan = built.plan;
  VIWorld &world = scene.World();
  if (scene.RemoveAllActors() < 0) return -1;
  const int zones = static_cast<int>(plan.zones.size());
  if (world.Init(zones, plan.rows, plan.columns, plan.subdivision, plan.cellSize, plan.origin, plan.bounds) < 0)
    return -1;
  const int nodes = static_cast<int>(built.tree.nodes.size()), leaves = static_cast<int>(built.tree.leaves.size());
  if (world.tree.Init(nodes, leaves) < 0) return -1;
  for (int i = 0; i < nodes; ++i) world.tree.nodes[i] = built.tree.nodes[static_cast<size_t>(i)];
  for (int i = 0; i < leaves; ++i) world.tree.leaves[i].zone = built.tree.leaves[static_cast<size_t>(i)];
  for (int z = 0; z < zones; ++z) {
    const WorldZonePlan &p = plan.zones[static_cast<size_t>(z)];
    VIZone &zone = world.Zone(z);
    zone.bounds = p.bounds;
    // A proxy zone keeps this single set-up, with room 0 spanning the zone's bounds. For the
    // others fillZone initialises the rooms again.
    zone.rooms[0].bounds = p.bounds;
    zone.baseOffset = p.baseOffset;
    zone.baseSize = p.baseSize;
    if (!p.proxy && fillZone(scene, z, built, false) < 0) return -1;
  }
  // With empty terrain the loop does nothing and the cells stay as Init left them.
  for (size_t i = 0; i < plan.terrain.size(); ++i) world.terrain[static_cast<int>(i)].profile = plan.terrain[i];
  if (world.Check() < 0) return -1;
  return scene.UpdateAllActors();
}

// Needs a world set up by loadWorld, and z must be a zone of both that world and the plan. The
// zone's actors are taken out before its rooms are replaced, and the list of those removed goes to
// UpdateActors once the new rooms are in place.
int loadZone(VIScene &scene, int z, const BuiltWorld &built) {
  if (z < 0 || z >= scene.World().NumZones() || static_cast<size_t>(z) >= built.plan.zones.size()) return -1;
  VIArray<int32_t> removed;
  if (scene.RemoveActorsFromZone(scene.World().Zone(z), removed) < 0) return -1;
  if (fillZone(scene, z, built, true) < 0) return -1;
  return scene.UpdateActors(removed);
}

}  // namespace toolwriters
