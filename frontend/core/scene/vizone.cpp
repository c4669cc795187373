/*
 * Keeps one zone's rooms under a plane-splitting tree and carries out, for that zone, the walks
 * the world makes: drawing, sweeps, picks, queries and streaming. A walk hands its record to a
 * tree walker, which calls back a leaf method; that drops rooms already stamped in this walk and
 * passes the others on to a room method, which handles the static sprite and the occupants listed
 * in the scene. Drawing and visibility also pass from room to room through portals, narrowing a
 * clip stack. Streaming advances in small steps over successive walks, with its progress kept in
 * room flags and load handles.
 */
#include "frontend/core/scene/vizone.h"

#include <cstring>
#include <new>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/viclip.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viloader.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/scene/vitreewalk.h"

// Shared by all zones and set to identity by the zone constructor, so it holds no usable value
// until a first zone exists.
VIMatrix44 VIZone::IdentityMatrix;

// ---------------------------------------------------------------------------
// Trees

int VICheckTree(const VIArray<VISplitNode> &nodes, int leafCount) {
  const int n = nodes.Size();
  // A tree without nodes is legal and means that leaf 0 covers everything, which is why at least
  // one leaf must exist. rootOf relies on the same convention.
  if (n == 0) return leafCount > 0 ? 0 : -1;
  // Depth-first from the root with three states per node (unseen, on the
  // path, done): a reference back to a node on the path is a cycle.
  VIArray<uint8_t> state;
  // The explicit stack replaces recursion, so a deep tree from a file cannot exhaust the call
  // stack. A node on the path is never entered again, so the path holds at most n nodes and n
  // slots are enough.
  VIArray<int32_t> path, next;
  if (state.Init(n) < 0 || path.Init(n) < 0 || next.Init(n) < 0) return -1;
  for (int i = 0; i < n; ++i) state[i] = 0;
  auto childOk = [&](uint32_t ref) {
    const int index = VITreeIndex(ref);
    return VITreeIsLeaf(ref) ? index < leafCount : index < n;
  };
  int depth = 0;
  path[0] = 0;
  next[0] = 0;
  state[0] = 1;
  while (depth >= 0) {
    const int node = path[depth];
    if (next[depth] == 2) {
      state[node] = 2;
      --depth;
      continue;
    }
    // next counts the children already taken: 0 picks the front, 1 the back, and 2 closes the node
    // above. With node 0 = (leaf 0, node 1) and node 1 = (leaf 1, node 0), the back of node 1
    // finds state[0] == 1 and the tree is refused.
    const uint32_t ref = next[depth]++ == 0 ? nodes[node].front : nodes[node].back;
    if (!childOk(ref)) return -1;
    if (VITreeIsLeaf(ref)) continue;
    const int child = VITreeIndex(ref);
    if (state[child] == 1) return -1;
    // A finished node reached by a second parent is accepted and not walked again, so the check
    // stays linear in the number of nodes.
    if (state[child] == 2) continue;
    state[child] = 1;
    ++depth;
    path[depth] = child;
    next[depth] = 0;
  }
  return 0;
}

int VIZoneTree::Init(int nodeCount, int leafCount) {
  if (nodes.Init(nodeCount) < 0 || leaves.Init(leafCount) < 0) return -1;
  return 0;
}

int VIZoneTree::Clear() {
  nodes.Clear();
  leaves.Clear();
  return 0;
}

// ---------------------------------------------------------------------------
// Rooms

int VIZoneRoom::Clear() {
  if (staticActors.Clear() < 0 || staticLightings.Clear() < 0) return -1;
  // portals and vertices point into this one block, so freeing data ends both and they must be
  // nulled with it. The occupant list is dropped by resetting its ends; the scene's own occupancy
  // records are not touched here.
  VIMemFree(data);
  data = nullptr;
  flags = 0;
  bounds = VIBBox();
  sprite = -1;
  walkStamp = markStamp = 0;
  spriteId = paletteId = 0;
  spriteLoad = paletteLoad = staticsLoad = -1;
  portalCount = portalCapacity = vertexCount = vertexCapacity = 0;
  portals = nullptr;
  vertices = nullptr;
  currentDest = -1;
  firstOccup = lastOccup = -1;
  dataSize = 0;
  return 0;
}

int VIZoneRoom::CalcDataSize(int portalCapacity, int vertexCapacity) {
  return portalCapacity * static_cast<int>(sizeof(VIZonePortal)) + vertexCapacity * static_cast<int>(sizeof(VIVect3));
}

// Size 0 is a success that leaves data null, so callers must test data itself before they lay
// anything out in it. The old block goes first, so its contents are lost even when the new
// allocation fails.
int VIZoneRoom::Allocate(int size) {
  VIMemFree(data);
  data = nullptr;
  if (size == 0) return 0;
  data = static_cast<unsigned char *>(VIMemAlloc(static_cast<size_t>(size)));
  return data ? 0 : -1;
}

int VIZoneRoom::Init(int portalCap, int vertexCap, unsigned int sprId, unsigned int palId, const VIBBox &box) {
  // Capacities come from a scene file: both must fit a block of int size.
  if (portalCap < 0 || vertexCap < 0 || portalCap > (1 << 20) || vertexCap > (1 << 24)) return -1;
  bounds = box;
  spriteId = sprId;
  paletteId = palId;
  portalCapacity = portalCap;
  vertexCapacity = vertexCap;
  sprite = -1;
  // The flag is added to those already set, and it makes the next streaming walk look for the
  // room's sprite, even when spriteId is 0.
  flags |= VIRoomUnresolved;
  portalCount = vertexCount = 0;
  dataSize = CalcDataSize(portalCap, vertexCap);
  portals = nullptr;
  vertices = nullptr;
  // On failure the capacities go back to 0, so that Begin, Vertex and End refuse to write through
  // the null pointers.
  if (Allocate(dataSize) < 0) {
    dataSize = 0;
    portalCapacity = vertexCapacity = 0;
    return -1;
  }
  if (data) {
    // One block holds the whole portal array first and the vertices straight after it, so the
    // vertex offset depends on the capacity, not on how many portals get filled. Placement new
    // gives each slot its default values, as the allocation is raw memory.
    portals = reinterpret_cast<VIZonePortal *>(data);
    vertices = reinterpret_cast<VIVect3 *>(data + portalCap * sizeof(VIZonePortal));
    for (int i = 0; i < portalCap; ++i) new (&portals[i]) VIZonePortal();
    for (int i = 0; i < vertexCap; ++i) new (&vertices[i]) VIVect3();
  }
  return 0;
}

// Portals are built in the order DestRoom, Begin, Vertex for each corner, End. The destination
// stays in force for later portals until it is set again.
int VIZoneRoom::DestRoom(int room) {
  currentDest = room;
  return 0;
}

// Opens the slot at portalCount without counting it, so loops over the portals do not see it until
// End. Its vertices start where the last portal's stopped: after a first portal of 4 corners, the
// second has firstVertex 4. A second Begin without End reuses the slot but not the vertices
// already added, and Check then refuses the gap.
int VIZoneRoom::Begin() {
  if (portalCount >= portalCapacity) return -1;
  VIZonePortal &p = portals[portalCount];
  p.destRoom = currentDest;
  p.vertexCount = 0;
  p.firstVertex = vertexCount;
  p.flags = 0;
  return 0;
}

int VIZoneRoom::Vertex(const VIVect3 &v) {
  if (portalCount >= portalCapacity || vertexCount >= vertexCapacity) return -1;
  vertices[vertexCount++] = v;
  ++portals[portalCount].vertexCount;
  return 0;
}

int VIZoneRoom::End() {
  if (portalCount >= portalCapacity) return -1;
  // The plane has to be worked out once all corners are in, and before the portal is counted and
  // can be walked through.
  CalcPortalPlane(portalCount);
  ++portalCount;
  return 0;
}

// Sums edge terms over the whole polygon (Newell's method), so corners in a line or slightly off
// the plane do not spoil the normal. The square (0,0,3), (1,0,3), (1,1,3), (0,1,3) sums to
// (0,0,-2), giving normal (0,0,-1) and offset 3. Corner order thus decides the front side, which
// the portal walks rely on.
int VIZoneRoom::CalcPortalPlane(int portal) {
  VIZonePortal &p = portals[portal];
  const VIVect3 *v = vertices + p.firstVertex;
  const int k = p.vertexCount;
  VIVect3 n(0.0f, 0.0f, 0.0f), centroid(0.0f, 0.0f, 0.0f);
  if (k > 0) {
    // Starting from the last corner includes the closing edge without a special case for the first
    // one.
    VIVect3 prev = v[k - 1];
    for (int i = 0; i < k; ++i) {
      const VIVect3 &cur = v[i];
      n.x += (cur.y - prev.y) * (cur.z + prev.z);
      n.y += (cur.z - prev.z) * (cur.x + prev.x);
      n.z += (cur.x - prev.x) * (cur.y + prev.y);
      centroid += cur;
      prev = cur;
    }
  }
  // No corners, or corners that enclose no area, give no direction to normalize. The portal then
  // gets an all-zero plane, and this still counts as success.
  if (k == 0 || !n.Normalize()) {
    p.plane = VIPlane(VIVect3(0.0f, 0.0f, 0.0f), 0.0f);
    return 0;
  }
  centroid *= 1.0f / static_cast<float>(k);
  // The offset is taken from the centroid, which spreads the error of a polygon that is not quite
  // flat over all its corners.
  p.plane = VIPlane(n, -Dot(n, centroid));
  return 0;
}

int VIZoneRoom::Check(int roomCount) const {
  int end = 0;
  for (int i = 0; i < portalCount; ++i) {
    const VIZonePortal &p = portals[i];
    if (p.destRoom < 0 || p.destRoom >= roomCount) return -1;
    // Portals must use the vertices back to back in order, as Begin lays them out. Comparing with
    // vertexCount - end avoids an overflowing sum: with 8 vertices and 4 already used, a portal
    // claiming 5 fails because 5 > 4.
    if (p.firstVertex != end || p.vertexCount < 0 || p.vertexCount > vertexCount - end) return -1;
    end += p.vertexCount;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Zones: set-up

VIZone::VIZone() {
  modelView = VIMatrix44();
  for (VIVect3 &v : relativePreTranslations) v = VIVect3(0.0f, 0.0f, 0.0f);
  IdentityMatrix.Identity();
  Clear();
}

// Builds the proxy form: no nodes, one leaf, and one outdoor room without portals that takes the
// zone's bounds. The bounds must therefore be set before this call. That room has sprite id 0, so
// streaming it in resolves it without loading anything.
int VIZone::Init() {
  flags |= 1u;
  if (tree.Init(0, 1) < 0 || rooms.Init(1) < 0) return -1;
  tree.leaves[0].room = 0;
  tree.leaves[0].envFlags = 0;
  if (rooms[0].Init(0, 0, 0, 0, bounds) < 0) return -1;
  rooms[0].flags |= VIRoomOutdoor;
  return 0;
}

int VIZone::Clear() {
  flags = 0;
  referencePoint = VIVect3(0.0f, 0.0f, 0.0f);
  bounds = VIBBox();
  baseOffset = 0;
  baseSize = 0;
  loadHandle = -1;
  if (radialFlora.Clear() < 0 || preTranslations.Clear() < 0 || rooms.Clear() < 0 || tree.Clear() < 0 ||
      resources.Clear() < 0)
    return -1;
  return 0;
}

// Returns a zone to its proxy form while keeping bounds, reference point, base offset and load
// handle, which Clear would wipe. Flora sprites are released before their list is emptied, since
// the handles are lost with it. Room sprites and static actors are not released here, so they must
// have been streamed out beforehand.
int VIZone::ResetToProxy(VIScene &scene) {
  for (int i = 0; i < radialFlora.models.Size(); ++i) {
    const int s = radialFlora.models[i].sprite;
    if (s >= 0 && scene.IsSprite(s)) scene.ReleaseSprite(s);
  }
  radialFlora.Clear();
  preTranslations.Clear();
  rooms.Clear();
  tree.Clear();
  resources.Clear();
  staticTable.Clear();
  return Init();
}

int VIZone::Check() const {
  // The tree goes first; then each leaf must name an existing room and each room's portals must
  // lead to existing rooms, because the walks index with these numbers without testing them.
  if (VICheckTree(tree.nodes, tree.leaves.Size()) < 0) return -1;
  for (int i = 0; i < tree.leaves.Size(); ++i)
    if (tree.leaves[i].room < 0 || tree.leaves[i].room >= rooms.Size()) return -1;
  for (int i = 0; i < rooms.Size(); ++i)
    if (rooms[i].Check(rooms.Size()) < 0) return -1;
  if (preTranslations.Size() > kMaxPreTranslations) return -1;
  // Find does a binary search, so ids must not descend. Equal neighbours pass, and Find then
  // returns whichever of them it meets first.
  for (int i = 1; i < resources.Size(); ++i)
    if (resources[i - 1].id > resources[i].id) return -1;
  return 0;
}

int VIZone::SetPretranslations(VIRaster &raster, VICamera &camera) {
  // The count is capped because the relative anchors go into a fixed member array.
  const int n = preTranslations.Size() < kMaxPreTranslations ? preTranslations.Size() : kMaxPreTranslations;
  // Drawing uses anchors relative to the eye, so they must be recomputed whenever the eye moves or
  // another zone is drawn. Collision and picking hand over the absolute anchors instead.
  for (int i = 0; i < n; ++i) relativePreTranslations[i] = preTranslations[i] - camera.eye;
  return raster.SetPreTranslations(n, relativePreTranslations, camera.eye);
}

int VIZone::FindLeaf(const VIVect3 &p) const { return VIDescendTree(tree.nodes, p); }

// Binary search over the directory sorted by id. With ids 3, 7, 9, 12 and a search for 9, mid is 1
// (id 7), low becomes 2, and mid 2 is the match. On a miss it returns 0 and leaves offset and size
// unwritten, so callers must test the result first.
int VIZone::Find(unsigned int id, unsigned long &offset, unsigned int &size) const {
  int low = 0, high = resources.Size() - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const VIResourceElem &e = resources[mid];
    if (e.id == id) {
      offset = static_cast<unsigned long>(e.offset);
      size = e.size;
      return 1;
    }
    if (id < e.id) high = mid - 1;
    else low = mid + 1;
  }
  return 0;
}

// Gives back the loader's handle, or -1 for an id the zone's directory does not hold. The
// streaming code passes the zone number as context.
int VIZone::Load(unsigned int id, int context, VILoader &loader, int file) {
  unsigned long offset;
  unsigned int size;
  if (!Find(id, offset, size)) return -1;
  return loader.Load(file, id, offset, size, context);
}

namespace {

uint32_t rootOf(const VIZoneTree &t) { return t.nodes.Size() == 0 ? VITreeLeafRef(0) : 0u; }

// A room that straddles a splitting plane is named by several leaves; the first one stamps it and
// the others skip it. This works as long as each top-level walk gets a new stamp.
bool firstVisit(VIZoneRoom &r, int stamp) {
  if (r.walkStamp == stamp) return false;
  r.walkStamp = stamp;
  return true;
}

// The room's static sprite, once per scene operation.
bool takeRoomSprite(VIZoneRoom &r, VIScene &scene) {
  // The scene's mark is separate from the walk stamp, so the sprite is taken once even if several
  // walks run under one mark. The mark is written even when the room has no sprite.
  if (r.markStamp == scene.GetMark()) return false;
  r.markStamp = scene.GetMark();
  return r.sprite != -1;
}

// f(actor) for every occupant of the room, stopping at the first -1; the
// or of the results otherwise.
template <class F>
int eachOccupant(const VIZoneRoom &r, VIScene &scene, F &&f) {
  int any = 0;
  // The next link is read after f returns, so f must not unlink the occupant it is given. An empty
  // room gives 0.
  for (int o = r.firstOccup; o != -1; o = scene.Occup(o).nextInRoom) {
    const int result = f(scene.Occup(o).actor);
    if (result < 0) return -1;
    any |= result;
  }
  return any;
}

int setCollidePreTranslations(const VIZone &z, VICollide *collide) {
  // A zone without anchors, or a walk without a collider, is not an error; nothing is sent and the
  // collider keeps what it had.
  if (z.preTranslations.Size() == 0 || !collide) return 0;
  const int n = z.preTranslations.Size() < VIZone::kMaxPreTranslations ? z.preTranslations.Size()
                                                                        : VIZone::kMaxPreTranslations;
  return collide->SetPreTranslations(n, &const_cast<VIZone &>(z).preTranslations[0]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Walks

int VIZone::RenderByVolume(VISceneRendVars &v, int zoneNumber) {
  // The zone number must be in the record before any room is drawn, because display elements are
  // filed under it and the portal walk compares against it.
  v.zone = zoneNumber;
  if (SetPretranslations(*v.raster, *v.camera) < 0) return -1;
  VIRenderSides decide{v.camera->eye, v.volume};
  auto leaf = [&](int l) { return RenderLeaf(l, v); };
  return VIWalkTree(tree.nodes, rootOf(tree), decide, leaf) < 0 ? -1 : 0;
}

int VIZone::RenderLeaf(int leaf, VISceneRendVars &v) {
  VIZoneRoom &r = rooms[tree.leaves[leaf].room];
  if (!firstVisit(r, v.stamp)) return 0;
  // Indoor rooms are left out of an outdoor-only walk; those are reached through portals, which
  // call RenderRoom directly and do not look at the walk stamp.
  if (!r.IsOutdoor() && v.outdoorOnly) return 0;
  return RenderRoom(tree.leaves[leaf].room, v);
}

int VIZone::Collide(VISceneCollVars &v) {
  if (setCollidePreTranslations(*this, v.collide) < 0) return -1;
  auto leaf = [&](int l) { return CollideLeaf(l, v); };
  // The radius gets a margin of 1/32, so a sphere of radius 0.5 descends the tree as 0.53125 and
  // rooms on both sides of a plane it barely reaches are visited. The margin widens only the
  // descent, not the sphere that is tested.
  return VISweepTree(tree.nodes, rootOf(tree), v.start, v.end, v.radius + 1.0f / 32.0f, leaf);
}

int VIZone::Collide(VISceneCollRayVars &v) {
  if (setCollidePreTranslations(*this, v.collide) < 0) return -1;
  auto leaf = [&](int l) { return CollideLeaf(l, v); };
  return VISweepTree(tree.nodes, rootOf(tree), v.start, v.end, 1.0f / 32.0f, leaf);
}

int VIZone::Pick(VIScenePickVars &v) {
  if (preTranslations.Size() > 0 && v.raster) {
    const int n = preTranslations.Size() < kMaxPreTranslations ? preTranslations.Size() : kMaxPreTranslations;
    // Picking works in world space: the anchors go in unshifted with a zero eye, and this matches
    // the identity model view that PickRoom sets.
    if (v.raster->SetPreTranslations(n, &preTranslations[0], VIVect3(0.0f, 0.0f, 0.0f)) < 0) return -1;
  }
  auto leaf = [&](int l) { return PickLeaf(l, v); };
  return VISweepTree(tree.nodes, rootOf(tree), v.start, v.end, 0.0f, leaf);
}

int VIZone::CollideLeaf(int leaf, VISceneCollVars &v) {
  const int room = tree.leaves[leaf].room;
  if (!firstVisit(rooms[room], v.stamp)) return 0;
  const int hit = CollideRoom(room, v);
  if (hit <= 0) return hit;
  // After a hit, the record's end is moved back to the hit point, so that it no longer covers the
  // stretch behind it. Misses and errors have left above with end unchanged.
  v.end = v.sphere->GetHitPoint();
  return 1;
}

int VIZone::CollideLeaf(int leaf, VISceneCollRayVars &v) {
  const int room = tree.leaves[leaf].room;
  if (!firstVisit(rooms[room], v.stamp)) return 0;
  const int hit = CollideRoom(room, v);
  if (hit <= 0) return hit;
  v.end = v.ray->GetHitPoint();
  return 1;
}

int VIZone::PickLeaf(int leaf, VIScenePickVars &v) {
  const int room = tree.leaves[leaf].room;
  if (!firstVisit(rooms[room], v.stamp)) return 0;
  const int hit = PickRoom(room, v);
  if (hit <= 0) return hit;
  v.end = v.segment->GetHitPoint();
  return 1;
}

int VIZone::InsertActor(VISceneInsertVars &v) {
  VIBoxSphereSides decide{v.sphere, v.corners};
  auto leaf = [&](int l) { return InsertActorLeaf(l, v); };
  return VIWalkTree(tree.nodes, rootOf(tree), decide, leaf) < 0 ? -1 : 0;
}

int VIZone::InsertActorLeaf(int leaf, VISceneInsertVars &v) {
  const int room = tree.leaves[leaf].room;
  if (!firstVisit(rooms[room], v.stamp)) return 0;
  // v.zone must already hold this zone's number. The stamp test above keeps an actor from being
  // linked twice into a room that lies in several leaves.
  return v.scene->InsertActor(v.actor, v.zone, room) < 0 ? -1 : 0;
}

int VIZone::Collide(VIEnvRay &ray, VIVect3 &from, VIVect3 &to) {
  auto leaf = [&](int l, VIVect3 &a, VIVect3 &b) { return CollideLeaf(l, ray, a, b); };
  return VIRayTree(tree.nodes, rootOf(tree), from, to, leaf);
}

// Reports changes of environment along the ray rather than every leaf: after the first one, a leaf
// whose masked flags equal the previous leaf's is passed over.
int VIZone::CollideLeaf(int leaf, VIEnvRay &ray, VIVect3 &from, VIVect3 &) {
  const uint32_t flagsHere = tree.leaves[leaf].envFlags & ray.mask;
  if (!ray.IsFirstCollide() && flagsHere == ray.lastFlags) return 0;
  // Turns the point where the ray enters this leaf into a fraction of its length. With start x =
  // 2, direction (1,0,0), invLength 0.1 and entry at x = 7, t is (7 - 2) * 0.1 = 0.5.
  const float t = (Dot(from, ray.direction) - Dot(ray.start, ray.direction)) * ray.invLength;
  const int stop = ray.Collide(flagsHere, t, from);
  // The flags are remembered before the stop decision, so the next leaf is compared with this one
  // whether or not the ray goes on.
  ray.lastFlags = flagsHere;
  ray.firstLeaf = 0;
  if (!stop) return 0;
  ray.hitTime = t;
  return 1;
}

int VIZone::QueryIntersection(VISceneIntersectVars &v) {
  if (setCollidePreTranslations(*this, v.collide) < 0) return -1;
  VIBoxSphereSides decide{v.sphere, v.corners};
  auto leaf = [&](int l) { return QueryIntersectionLeaf(l, v); };
  return VIWalkTree(tree.nodes, rootOf(tree), decide, leaf) < 0 ? -1 : 0;
}

int VIZone::QueryIntersectionLeaf(int leaf, VISceneIntersectVars &v) {
  const int room = tree.leaves[leaf].room;
  if (!firstVisit(rooms[room], v.stamp)) return 0;
  return QueryIntersectionRoom(room, v);
}

int VIZone::QueryEmitters(VISceneEmitterQueryVars &v) {
  VISphereSides decide{v.sphere};
  auto leaf = [&](int l) { return QueryEmittersLeaf(l, v); };
  return VIWalkTree(tree.nodes, rootOf(tree), decide, leaf) < 0 ? -1 : 0;
}

int VIZone::QueryEmittersLeaf(int leaf, VISceneEmitterQueryVars &v) {
  const int room = tree.leaves[leaf].room;
  if (!firstVisit(rooms[room], v.stamp)) return 0;
  return QueryEmittersRoom(room, v);
}

int VIZone::QueryProximal(VISceneProxQueryVars &v) {
  VISphereSides decide{v.sphere};
  auto leaf = [&](int l) { return QueryProximalLeaf(l, v); };
  return VIWalkTree(tree.nodes, rootOf(tree), decide, leaf) < 0 ? -1 : 0;
}

int VIZone::QueryProximalLeaf(int leaf, VISceneProxQueryVars &v) {
  const int room = tree.leaves[leaf].room;
  if (!firstVisit(rooms[room], v.stamp)) return 0;
  return QueryProximalRoom(room, v);
}

int VIZone::QueryVisible(VISceneVisQueryVars &v) {
  VIVisibleSides decide{v.sphere, v.volume};
  auto leaf = [&](int l) { return QueryVisibleLeaf(l, v); };
  return VIWalkTree(tree.nodes, rootOf(tree), decide, leaf) < 0 ? -1 : 0;
}

int VIZone::QueryVisibleLeaf(int leaf, VISceneVisQueryVars &v) {
  const int room = tree.leaves[leaf].room;
  if (!firstVisit(rooms[room], v.stamp)) return 0;
  if (!rooms[room].IsOutdoor() && v.outdoorOnly) return 0;
  return QueryVisibleRoom(room, v);
}

int VIZone::QueryVolume(VISceneBBoxQueryVars &v) {
  VICornerSides decide{v.corners};
  auto leaf = [&](int l) { return QueryVolumeLeaf(l, v); };
  return VIWalkTree(tree.nodes, rootOf(tree), decide, leaf) < 0 ? -1 : 0;
}

int VIZone::QueryVolumeLeaf(int leaf, VISceneBBoxQueryVars &v) {
  const int room = tree.leaves[leaf].room;
  if (!firstVisit(rooms[room], v.stamp)) return 0;
  return QueryVolumeRoom(room, v);
}

int VIZone::Stream(VISceneStreamRadialVars &v) {
  VIRadialSides decide{v.centre, v.walkRadius};
  auto leaf = [&](int l) { return StreamLeaf(l, v); };
  return VIWalkTree(tree.nodes, rootOf(tree), decide, leaf) < 0 ? -1 : 0;
}

int VIZone::Stream(VISceneBBoxStreamVars &v) {
  VICornerSides decide{v.corners};
  auto leaf = [&](int l) { return StreamLeaf(l, v); };
  if (VIWalkTree(tree.nodes, rootOf(tree), decide, leaf) < 0) return -1;
  // Unlike the radial form, the box form ends with an actor update by the scene, made once the
  // whole walk has succeeded.
  return v.scene->UpdateActors();
}

// ---------------------------------------------------------------------------
// Rooms: drawing

int VIZone::RenderRoom(int room, VISceneRendVars &v) {
  VIZoneRoom &r = rooms[room];
  if (v.clipStack->CullByTop(r.bounds)) return 0;
  if (RenderThroughPortals(room, v) < 0) return -1;
  VIScene &scene = *v.scene;
  // An unresolved room is not marked, because it has no sprite to draw yet.
  if (r.markStamp != scene.GetMark() && !(r.flags & VIRoomUnresolved)) {
    r.markStamp = scene.GetMark();
    if (r.sprite != -1) {
      // Static geometry is stored relative to the zone's anchors, which are
      // handed over relative to the eye: the view's rotation alone.
      modelView = v.camera->view;
      modelView[3] = VIVect4(0.0f, 0.0f, 0.0f, 1.0f);
      v.raster->SetModelView(modelView);
      v.raster->SetStaticLighting(VIColor32F(0.0f, 0.0f, 0.0f, 1.0f));
      if (scene.RasterSprite(*v.camera, r.sprite, 1) != 0 && scene.AddDisplayElem(v.zone, -1, r.sprite) < 0)
        return -1;
    }
  }
  // Squares are compared to save a root: with a range of 50, a room 60 away gives 3600 against
  // 2500 and its actors are skipped. The strict test means that a range of 0 draws no actors, even
  // with the eye inside the room.
  if (r.bounds.DistanceSquared(v.camera->eye) < v.actorRange * v.actorRange) {
    for (int o = r.firstOccup; o != -1; o = scene.Occup(o).nextInRoom)
      if (scene.RasterActor(*v.camera, scene.Occup(o).actor, *v.clipStack) < 0) return -1;
  }
  return 0;
}

int VIZone::RenderThroughPortals(int room, VISceneRendVars &v) {
  VIZoneRoom &r = rooms[room];
  const VIVect3 &eye = v.camera->eye;
  for (int i = 0; i < r.portalCount; ++i) {
    VIZonePortal &p = r.portals[i];
    // Bit 1 says the portal is on the path now being followed. Skipping it stops two rooms that
    // see each other from recursing forever, since a path can use each portal once.
    if (p.flags & 1u) continue;
    const float e = p.plane.Distance(eye);
    // A negative distance puts the eye behind the portal, looking out of the other room, so it
    // cannot be seen through from here.
    if (e < 0.0f) continue;
    int count = p.vertexCount;
    VIVect3 *points = r.vertices + p.firstVertex;
    bool clipped = false;
    // An eye practically in the portal sees through all of it: clipping
    // from there would give a degenerate volume.
    if (e >= 0.02f) {
      VIVect3 *out = nullptr;
      const int kept = v.clipStack->ClipByTop(count, points, count, &out);
      if (kept < 0) return -1;
      if (kept == 0 || count == 0) continue;
      points = out;
      clipped = true;
    }
    VIZoneRoom &dest = rooms[p.destRoom];
    if (dest.IsOutdoor()) {
      // The outdoors is drawn at most once a frame however many portals open onto it, and with the
      // view frustum rather than the portal's narrowed volume.
      if (v.frustumDone) continue;
      // The outdoors pass walks every zone; the room's own zone and its
      // anchors come back for what this walk draws next.
      const int zone = v.zone;
      if (v.world->RenderByFrustum(v) < 0) return -1;
      if (v.zone != zone) {
        v.zone = zone;
        if (SetPretranslations(*v.raster, *v.camera) < 0) return -1;
      }
      // The volume in the record is a set of pointers taken from the top of the clip stack, so it
      // must be taken again whenever something may have changed the stack.
      v.volume.Take(*v.clipStack);
      continue;
    }
    if (clipped) {
      if (v.clipStack->PushPortal(*v.camera, count, points) < 0) return -1;
      v.volume.Take(*v.clipStack);
    }
    p.flags |= 1u;
    const int result = RenderRoom(p.destRoom, v);
    // The path flag goes whatever happened below, or the portal would stay
    // closed in every later frame.
    p.flags &= ~1u;
    if (clipped) {
      // The pop comes before the result is tested, so the stack is balanced even when drawing the
      // room beyond failed.
      if (v.clipStack->Pop() < 0) return -1;
      v.volume.Take(*v.clipStack);
    }
    if (result < 0) return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Rooms: queries

int VIZone::QueryVisibleRoom(int room, VISceneVisQueryVars &v) {
  if (QueryThroughPortals(room, v) < 0) return -1;
  return eachOccupant(rooms[room], *v.scene,
                      [&](int a) { return v.scene->QueryVisibleActor(a, v.sphere, *v.query) < 0 ? -1 : 0; });
}

int VIZone::QueryThroughPortals(int room, VISceneVisQueryVars &v) {
  VIZoneRoom &r = rooms[room];
  for (int i = 0; i < r.portalCount; ++i) {
    VIZonePortal &p = r.portals[i];
    if (p.flags & 1u) continue;
    // The sphere's centre plays the part of the eye. There is no shortcut for a centre close to
    // the portal; the polygon is clipped in every case and the narrowed volume also takes the
    // sphere's radius into account.
    if (p.plane.Distance(v.sphere.centre) < 0.0f) continue;
    int count = p.vertexCount;
    VIVect3 *out = nullptr;
    const int kept = v.clipStack->ClipByTop(count, r.vertices + p.firstVertex, count, &out);
    if (kept < 0) return -1;
    if (kept == 0 || count == 0) continue;
    if (v.clipStack->PushPortal(v.sphere.centre, v.sphere.radius, count, out, p.plane) < 0) return -1;
    v.volume.Take(*v.clipStack);
    int result = 0;
    VIZoneRoom &dest = rooms[p.destRoom];
    if (dest.IsOutdoor()) {
      // The outdoors is queried by a tree walk of its own, started from here unless one is already
      // running; without that test, portal and tree walks could start each other again and again.
      if (v.walkActive == 0) result = v.world->QueryVisible(v);
    } else {
      p.flags |= 1u;
      // Rooms beyond are searched before the occupants of the destination. There is no stamp test
      // on this path, so a room seen through two portals offers its occupants twice, once for each
      // narrowed volume.
      result = QueryThroughPortals(p.destRoom, v);
      if (result >= 0)
        result = eachOccupant(dest, *v.scene,
                              [&](int a) { return v.scene->QueryVisibleActor(a, v.sphere, *v.query) < 0 ? -1 : 0; });
      p.flags &= ~1u;
    }
    if (v.clipStack->Pop() < 0) return -1;
    v.volume.Take(*v.clipStack);
    if (result < 0) return -1;
  }
  return 0;
}

int VIZone::CollideRoom(int room, VISceneCollVars &v) {
  VIZoneRoom &r = rooms[room];
  VIScene &scene = *v.scene;
  int hit = 0;
  if (takeRoomSprite(r, scene)) {
    // Static geometry has no transform of its own, so any matrix left by an earlier actor must be
    // replaced before the sprite is tested.
    v.collide->SetWorld(IdentityMatrix);
    hit = scene.CollideSprite(*v.sphere, *v.filter, r.sprite) > 0 ? 1 : 0;
  }
  // Actors are tested even when the sprite was hit, since one of them may be nearer. The callback
  // gives 0 or 1, so the combined result is a plain hit or miss.
  const int actors = eachOccupant(r, scene, [&](int a) { return scene.CollideActor(*v.sphere, *v.filter, a) ? 1 : 0; });
  return hit | actors;
}

int VIZone::CollideRoom(int room, VISceneCollRayVars &v) {
  VIZoneRoom &r = rooms[room];
  VIScene &scene = *v.scene;
  int hit = 0;
  if (takeRoomSprite(r, scene)) {
    v.collide->SetWorld(IdentityMatrix);
    hit = scene.CollideSprite(*v.ray, *v.filter, r.sprite) > 0 ? 1 : 0;
  }
  const int actors = eachOccupant(r, scene, [&](int a) { return scene.CollideActor(*v.ray, *v.filter, a) ? 1 : 0; });
  return hit | actors;
}

int VIZone::PickRoom(int room, VIScenePickVars &v) {
  VIZoneRoom &r = rooms[room];
  VIScene &scene = *v.scene;
  int hit = 0;
  // The mark is taken first, so it is used up even without a raster; in that case the sprite is
  // passed over but the actors are still picked.
  if (takeRoomSprite(r, scene) && v.raster) {
    v.raster->SetModelView(IdentityMatrix);
    hit = scene.PickSprite(*v.segment, *v.filter, r.sprite) > 0 ? 1 : 0;
  }
  const int actors =
      eachOccupant(r, scene, [&](int a) { return scene.PickActor(*v.segment, *v.filter, a) ? 1 : 0; });
  return hit | actors;
}

int VIZone::QueryIntersectionRoom(int room, VISceneIntersectVars &v) {
  VIZoneRoom &r = rooms[room];
  VIScene &scene = *v.scene;
  if (takeRoomSprite(r, scene) && scene.QueryIntersectionSprite(r.sprite, v.box, IdentityMatrix, *v.list) < 0)
    return -1;
  return eachOccupant(r, scene, [&](int a) {
    return scene.QueryIntersectionActor(a, v.box, *v.filter, *v.list) < 0 ? -1 : 0;
  });
}

int VIZone::QueryProximalRoom(int room, VISceneProxQueryVars &v) {
  VIZoneRoom &r = rooms[room];
  // A leaf touched by the sphere can belong to a room whose box the sphere misses, so this saves
  // going through the occupants.
  if (r.bounds.CullIntersect(v.sphere)) return 0;
  return eachOccupant(r, *v.scene,
                      [&](int a) { return v.scene->QueryProximalActor(a, v.sphere, *v.query) < 0 ? -1 : 0; });
}

int VIZone::QueryVolumeRoom(int room, VISceneBBoxQueryVars &v) {
  return eachOccupant(rooms[room], *v.scene,
                      [&](int a) { return v.scene->QueryVolumeActor(a, v.box, *v.query) < 0 ? -1 : 0; });
}

int VIZone::QueryEmittersRoom(int room, VISceneEmitterQueryVars &v) {
  return eachOccupant(rooms[room], *v.scene, [&](int a) {
    return v.scene->QueryEmittersActor(a, *v.camera, v.sphere, *v.query) < 0 ? -1 : 0;
  });
}

// ---------------------------------------------------------------------------
// Streaming

int VIZone::StreamLeaf(int leaf, VISceneStreamRadialVars &v) {
  const int room = tree.leaves[leaf].room;
  VIZoneRoom &r = rooms[room];
  if (!firstVisit(r, v.stamp)) return 0;
  // The gap between the two radii prevents flicker. With 100 to load and 120 to unload, a room at
  // 110 gives 12100, neither below 10000 nor above 14400: a loaded room stays, while one still
  // loading is halted.
  const float q = r.bounds.DistanceSquared(v.centre);
  return streamRoom(room, v, q < v.loadRadius * v.loadRadius, q > v.unloadRadius * v.unloadRadius,
                    q < v.staticsLoadRadius * v.staticsLoadRadius,
                    q > v.staticsUnloadRadius * v.staticsUnloadRadius);
}

int VIZone::StreamLeaf(int leaf, VISceneBBoxStreamVars &v) {
  const int room = tree.leaves[leaf].room;
  VIZoneRoom &r = rooms[room];
  if (!firstVisit(r, v.stamp)) return 0;
  const bool load = r.bounds.Intersects(v.loadBox) != 0;
  const bool keep = r.bounds.Intersects(v.unloadBox) != 0;
  // One pair of boxes governs both the sprite and the statics, whereas the radial form has
  // separate radii for each.
  return streamRoom(room, v, load, !keep, load, !keep);
}

int VIZone::streamRoom(int room, VISceneStreamVars &v, bool load, bool unload, bool staticsLoad,
                       bool staticsUnload) {
  VIZoneRoom &r = rooms[room];
  // The sprite and the statics advance independently. An unresolved room is loaded or halted; a
  // resolved one is touched only when it must go.
  if (r.flags & VIRoomUnresolved) {
    if ((load ? StreamRoomIn(room, v) : StreamRoomHalt(room, v)) < 0) return -1;
  } else if (unload) {
    if (StreamRoomOut(room, v) < 0) return -1;
  }
  if (staticsUnload) return StreamRoomStaticsOut(room, v);
  // The constant is a mask of several stage bits, so all of them must be set before the room
  // counts as finished; a plain non-zero test would stop at the first stage.
  if ((r.flags & VIRoomStaticsComplete) == VIRoomStaticsComplete) return 0;
  return staticsLoad ? StreamRoomStaticsIn(room, v) : StreamRoomStaticsHalt(room, v);
}

namespace {

int releaseLoad(int32_t &handle, VISceneStreamVars &v) {
  if (handle == -1) return 0;
  const int r = v.loader->Release(handle, *v.scene);
  // The handle is forgotten even if the release failed, so that it is never released twice.
  handle = -1;
  return r < 0 ? -1 : 0;
}

}  // namespace

// Called on each walk until the room resolves. It asks for whatever the dictionary lacks, returns
// 0 while waiting, and attaches the sprite once palette and sprite are both present. Ids of 0 need
// nothing, so a room without either resolves on the first call with sprite -1.
int VIZone::StreamRoomIn(int room, VISceneStreamVars &v) {
  VIZoneRoom &r = rooms[room];
  VIDictionary &dict = *v.dictionary;
  int palette = -1, sprite = -1;
  const bool needPalette =
      r.paletteId != 0 && v.raster && !dict.FindTyped(r.paletteId, VIResourceMaterialPal, palette);
  const bool needSprite = r.spriteId != 0 && !dict.FindTyped(r.spriteId, VIResourceSimpleSprite, sprite);
  if (needPalette && r.paletteLoad == -1) {
    r.paletteLoad = Load(r.paletteId, v.zone, *v.loader, v.file);
    if (r.paletteLoad < 0) {
      // Any negative result is turned into -1, the one value that means no load is pending, so a
      // later walk can try again.
      r.paletteLoad = -1;
      return -1;
    }
  }
  if (needSprite && r.spriteLoad == -1) {
    r.spriteLoad = Load(r.spriteId, v.zone, *v.loader, v.file);
    if (r.spriteLoad < 0) {
      r.spriteLoad = -1;
      return -1;
    }
  }
  if (needPalette) return 0;
  if (needSprite) {
    // The palette is held while the sprite that uses it is still coming.
    if (!(r.flags & VIRoomPaletteHeld) && palette >= 0) {
      // No raster test is needed: palette is found only by a lookup that is skipped when there is
      // no raster. The flag keeps repeated walks from taking a second share.
      v.raster->ShareMaterialPal(palette);
      r.flags |= VIRoomPaletteHeld;
    }
    return 0;
  }
  r.sprite = sprite;
  // The room takes its share of the sprite before it lets go of the palette and the loads below,
  // so nothing is dropped before the sprite is held.
  if (sprite >= 0) v.scene->ShareSprite(sprite);
  r.flags &= ~VIRoomUnresolved;
  if (r.flags & VIRoomPaletteHeld) {
    if (palette >= 0 && v.raster) v.raster->ReleaseMaterialPal(palette, dict);
    r.flags &= ~VIRoomPaletteHeld;
  }
  if (releaseLoad(r.paletteLoad, v) < 0 || releaseLoad(r.spriteLoad, v) < 0) return -1;
  return 0;
}

// Gives up a load that is no longer wanted. The room stays unresolved, so StreamRoomIn can start
// afresh; with nothing held or pending this does nothing, which matters because distant rooms come
// here on each walk.
int VIZone::StreamRoomHalt(int room, VISceneStreamVars &v) {
  VIZoneRoom &r = rooms[room];
  if (r.flags & VIRoomPaletteHeld) {
    int palette;
    if (!v.dictionary->FindTyped(r.paletteId, VIResourceMaterialPal, palette)) return -1;
    if (v.raster) v.raster->ReleaseMaterialPal(palette, *v.dictionary);
    r.flags &= ~VIRoomPaletteHeld;
  }
  if (releaseLoad(r.paletteLoad, v) < 0 || releaseLoad(r.spriteLoad, v) < 0) return -1;
  return 0;
}

int VIZone::StreamRoomOut(int room, VISceneStreamVars &v) {
  VIZoneRoom &r = rooms[room];
  if (r.sprite != -1 && v.scene->ReleaseSprite(r.sprite) < 0) return -1;
  // Clearing the sprite and setting the flag go together: the flag sends the room back through
  // StreamRoomIn, and a stale handle would be released again.
  r.sprite = -1;
  r.flags |= VIRoomUnresolved;
  return 0;
}

// One stage of loading a block, spread over several calls: the first starts the load, later ones
// poll it, and completion sets the stage's bit and frees the handle. Statics and completion data
// share that one handle, so the second block cannot start before the first is released.
int VIZone::staticsLoadStep(VIZoneRoom &r, uint64_t offset, uint32_t size, uint32_t bit, VISceneStreamVars &v) {
  // An offset with all bits set means that the room has no such block, so the stage counts as done
  // at once.
  if (offset == ~uint64_t{0}) {
    r.flags |= bit;
    return 0;
  }
  if (r.staticsLoad == -1) {
    r.staticsLoad = v.loader->Load(v.file, static_cast<unsigned long>(offset), size, v.zone);
    if (r.staticsLoad < 0) {
      r.staticsLoad = -1;
      return -1;
    }
    return 0;
  }
  if (v.loader->IsComplete(r.staticsLoad)) {
    r.flags |= bit;
    return releaseLoad(r.staticsLoad, v);
  }
  return 0;
}

int VIZone::StreamRoomStaticsIn(int room, VISceneStreamVars &v) {
  VIZoneRoom &r = rooms[room];
  const VIZoneStaticTableElem none;
  const VIZoneStaticTableElem &st = room < staticTable.Size() ? staticTable[room] : none;
  VIScene &scene = *v.scene;
  // The stages run in a fixed order: statics block, actor sprites, completion block, finishing the
  // actors. Each tests the bit set by the one before, so a single call can pass through several
  // stages when there is nothing to wait for.
  if (!(r.flags & VIRoomStaticsLoaded) &&
      staticsLoadStep(r, st.staticsOffset, st.staticsSize, VIRoomStaticsLoaded, v) < 0)
    return -1;
  if ((r.flags & VIRoomStaticsLoaded) && !(r.flags & VIRoomStaticsIn)) {
    bool all = true;
    for (int i = 0; i < r.staticActors.Size(); ++i) {
      const int a = r.staticActors[i];
      if (scene.GetActorSprite(a) != -1) continue;
      if (scene.StreamInStaticActor(a, *this, v) < 0) return -1;
      // An actor may still lack its sprite after a successful call. If one of three is late, the
      // bit stays clear and the next walk asks again for that one alone, because the others are
      // skipped above.
      if (scene.GetActorSprite(a) == -1) all = false;
    }
    if (all) r.flags |= VIRoomStaticsIn;
  }
  if ((r.flags & VIRoomStaticsIn) && !(r.flags & VIRoomCompletionLoaded) &&
      staticsLoadStep(r, st.completionOffset, st.completionSize, VIRoomCompletionLoaded, v) < 0)
    return -1;
  // This is reached in the call that sets the last bit; after that, streamRoom sees the full mask
  // and does not come back here.
  if ((r.flags & VIRoomStaticsComplete) == VIRoomStaticsComplete) {
    for (int i = 0; i < r.staticActors.Size(); ++i)
      if (scene.StreamInCompleteActor(r.staticActors[i], v) < 0) return -1;
  }
  return 0;
}

int VIZone::StreamRoomStaticsHalt(int room, VISceneStreamVars &v) {
  VIZoneRoom &r = rooms[room];
  // What has to be stopped depends on the stage: the statics block, the completion block, or the
  // actors in between. While the actors are loading no block load is open, because staticsLoadStep
  // released it on completion.
  if (!(r.flags & VIRoomStaticsLoaded)) return releaseLoad(r.staticsLoad, v);
  if (r.flags & VIRoomStaticsIn) return (r.flags & VIRoomCompletionLoaded) ? 0 : releaseLoad(r.staticsLoad, v);
  for (int i = 0; i < r.staticActors.Size(); ++i)
    if (v.scene->StreamHaltStaticActor(r.staticActors[i], v) < 0) return -1;
  return 0;
}

int VIZone::StreamRoomStaticsOut(int room, VISceneStreamVars &v) {
  VIZoneRoom &r = rooms[room];
  if (releaseLoad(r.staticsLoad, v) < 0) return -1;
  for (int i = 0; i < r.staticActors.Size(); ++i) {
    const int a = r.staticActors[i];
    // Each actor is streamed out while it still exists and then released, and the list is emptied
    // after that, so no handle to a released actor remains.
    if (v.scene->StreamOutStaticActor(a, v) < 0 || v.scene->ReleaseActor(a) < 0) return -1;
  }
  r.staticActors.Clear();
  r.staticLightings.Clear();
  // Clearing the whole mask sends the room back to the first stage, so the statics block is read
  // again when the room comes back into range.
  r.flags &= ~VIRoomStaticsComplete;
  return 0;
}
