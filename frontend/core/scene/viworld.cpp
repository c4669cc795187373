/*
 * Answers render, collision, streaming and other queries on a world split into zones, and looks up
 * atmosphere profiles on a terrain grid. A query usually enters through an overload that takes a
 * stamp, walks the tree from its root and hands the query to the zone of each leaf reached. Portal
 * rendering and portal visibility start instead in the room around a point, and use the tree walk
 * when that room is outdoors. Queries that clip share one clip stack, so each push is paired with
 * a pop. The walks index zones by leaf without a test, which is why Check has to pass first on
 * loaded data.
 */
#include "frontend/core/scene/viworld.h"

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/viclip.h"
#include "frontend/core/files/viloader.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/scene/vitreewalk.h"

// The points and planes are those of the stack's top entry, so the volume has to be taken again
// after each push or pop.
void VIClipVolume::Take(VIClipStack &stack) { stack.GetTop(pointCount, &points, planeCount, &planes); }

// ---------------------------------------------------------------------------
// Tree

int VIWorldTree::Init(int nodeCount, int leafCount) {
  if (nodes.Init(nodeCount) < 0 || leaves.Init(leafCount) < 0) return -1;
  return 0;
}

int VIWorldTree::Clear() {
  nodes.Clear();
  leaves.Clear();
  return 0;
}

// The node structure is checked first, then that each leaf names an existing zone, because the
// walks use that number directly as an index.
int VIWorldTree::Check(int zoneCount) const {
  if (VICheckTree(nodes, leaves.Size()) < 0) return -1;
  for (int i = 0; i < leaves.Size(); ++i)
    if (leaves[i].zone < 0 || leaves[i].zone >= zoneCount) return -1;
  return 0;
}

// ---------------------------------------------------------------------------
// Set-up

VIWorld::VIWorld()
    : bounds(VIVect3(-1000.0f, -1000.0f, -1000.0f), VIVect3(1000.0f, 1000.0f, 1000.0f)),
      origin(0.0f, 0.0f, 0.0f) {
  for (VITerrainProfile &p : profiles) p.skyColour = VIColor32F(0.0f, 0.0f, 0.0f, 0.0f);
}

// Starts with a tree of no nodes and one leaf for zone 0, so the world can be walked at once. Only
// a single zone gets the box as its bounds; with several, zone bounds and tree have to be filled
// in afterwards. The test on size is written so that NaN is refused too.
int VIWorld::Init(int zoneCount, int rowCount, int columnCount, int sub, float size, const VIVect3 &at,
                  const VIBBox &box) {
  // The values come from a scene file's world header.
  if (zoneCount < 1 || rowCount < 1 || columnCount < 1 || sub < 1 || !(size > 0.0f)) return -1;
  const int64_t cells = int64_t{sub} * sub * rowCount * columnCount;
  if (cells > (int64_t{1} << 24)) return -1;
  if (zones.Init(zoneCount) < 0) return -1;
  for (int i = 0; i < zoneCount; ++i)
    if (zones[i].Init() < 0) return -1;
  if (zoneCount == 1) {
    zones[0].bounds = box;
    zones[0].rooms[0].bounds = box;
  }
  if (tree.Init(0, 1) < 0) return -1;
  tree.leaves[0].zone = 0;
  cellSize = size;
  origin = at;
  rows = rowCount;
  columns = columnCount;
  subdivision = sub;
  bounds = box;
  // Zero-filled: profile 0 until the scene file says otherwise.
  if (terrain.Init(static_cast<int>(cells)) < 0) return -1;
  return SetProfiles();
}

// Terrain cells hold a row number of this table, so reordering or removing rows would change the
// look and sound of existing scenes. New rows also need a larger kProfiles, the limit Check
// applies to the cells.
int VIWorld::SetProfiles() {
  struct Row {
    float fogNear, fogFar;
    int r, g, b;  // -1: white
    int skyType;
    float overcast;
    int soundTrack;
    float lava;
  };
  static const Row kRows[kProfiles] = {
      {250, 800, -1, 0, 0, 1, 1.0f, 9, 0},         {0, 400, 210, 230, 180, 1, 1.0f, 4, 0},
      {250, 800, 227, 247, 247, 0, 1.0f, 6, 0},    {250, 800, 233, 218, 166, 0, 1.0f, 3, 0},
      {150, 800, -1, 0, 0, 2, 0.5f, 5, 0},         {0, 400, 90, 140, 65, 0, 1.0f, 7, 0},
      {0, 350, 140, 170, 120, 2, 0.5f, 10, 0},     {250, 800, -1, 0, 0, 1, 1.0f, 2, 0},
      {250, 800, -1, 0, 0, 1, 1.0f, 1, 0},         {0, 400, 210, 230, 180, 1, 1.0f, 1, 0},
      {250, 800, 227, 247, 247, 0, 1.0f, 1, 0},    {250, 800, 233, 218, 166, 0, 1.0f, 1, 0},
      {150, 800, -1, 0, 0, 2, 0.5f, 1, 0},         {0, 400, 90, 140, 65, 0, 1.0f, 1, 0},
      {0, 350, 140, 170, 120, 2, 0.5f, 1, 0},      {250, 800, -1, 0, 0, 1, 1.0f, 8, 0},
      {250, 800, -1, 0, 0, 1, 1.0f, 1, 0},         {0, 800, 255, 170, 170, 0, 1.0f, 3, 0},
      {0, 550, 110, 140, 30, 1, 1.0f, 8, 0},       {0, 600, 255, 170, 170, 2, 1.0f, 8, 1.0f},
      {250, 800, 175, 200, 240, 1, 1.0f, 6, 0},    {0, 600, 140, 170, 160, 1, 1.0f, 7, 0},
  };
  // The single-precision value nearest 1/255: a full channel gives 0.99999994.
  const float k = 0.0039215684f;
  for (int i = 0; i < kProfiles; ++i) {
    const Row &row = kRows[i];
    VITerrainProfile &p = profiles[i];
    p.fogNear = row.fogNear;
    p.fogFar = row.fogFar;
    p.skyColour = row.r < 0 ? VIColor32F(1.0f, 1.0f, 1.0f, 1.0f)
                            : VIColor32F(static_cast<float>(row.r) * k, static_cast<float>(row.g) * k,
                                         static_cast<float>(row.b) * k, 255.0f * k);
    p.skyType = static_cast<VIAtmosphere::SKYTYPE>(row.skyType);
    p.overcastScale = row.overcast;
    p.soundTrack = row.soundTrack;
    p.lavaStorm = row.lava;
  }
  return 0;
}

int VIWorld::Clear() {
  zones.Clear();
  tree.Clear();
  // With the terrain empty, profile lookups answer 0 instead of indexing the grid.
  terrain.Clear();
  return 0;
}

int VIWorld::Check() const {
  if (tree.Check(zones.Size()) < 0) return -1;
  for (int i = 0; i < zones.Size(); ++i)
    if (zones[i].Check() < 0) return -1;
  for (int i = 0; i < terrain.Size(); ++i)
    if (terrain[i].profile >= kProfiles) return -1;
  return 0;
}

// ---------------------------------------------------------------------------
// Terrain

namespace {

// trunc(v) clamped to 0 ... max, without converting values an int cannot
// hold.
int truncClamp(float v, int max) {
  // Written as a negated comparison so that NaN gives 0 as well as negative values.
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(max)) return max;
  const int i = static_cast<int>(v);
  return i > max ? max : i;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// Blends the four cells whose centres surround p, weighted by nearness; the weights add up to 1.
// Without terrain the blend keeps its default values.
int VIWorld::CalcProfileBlend(const VIVect3 &p, VITerrainProfileBlend &blend) const {
  blend = VITerrainProfileBlend();
  if (terrain.Size() == 0) return 0;
  const float scale = static_cast<float>(subdivision) / cellSize;
  const float cell = 1.0f / scale;
  // The origin is the middle of the first grid square, hence the half cellSize; taking off half a
  // cell puts whole numbers on cell centres. With cellSize 100, subdivision 2 and origin 0, p.x =
  // 0 gives fx = 25, column 0 and tx = 0.5, halfway between the centres at -25 and 25.
  const float fz = p.z - origin.z + cellSize * 0.5f - cell * 0.5f;
  const float fx = p.x - origin.x + cellSize * 0.5f - cell * 0.5f;
  const int rowMax = TerrainRows() - 1, columnMax = TerrainColumns() - 1;
  const int row = truncClamp(fz * scale, rowMax), column = truncClamp(fx * scale, columnMax);
  // The clamp matters in the outer half cell, where p lies beyond the last centre: p.x = -50 in
  // the same example gives -0.5, which becomes 0.
  const float tz = clamp01((fz - static_cast<float>(row) * cell) * scale);
  const float tx = clamp01((fx - static_cast<float>(column) * cell) * scale);
  // At the far edge the cell is its own neighbour, so the blend fades into the same profile and
  // does not read outside the grid.
  const int column1 = column == columnMax ? column : column + 1;
  const int row2 = row == rowMax ? row : row + 1;
  blend.profiles[0] = GetTerrainProfile(row, column);
  blend.profiles[1] = GetTerrainProfile(row, column1);
  blend.profiles[2] = GetTerrainProfile(row2, column);
  blend.profiles[3] = GetTerrainProfile(row2, column1);
  blend.weights[0] = (1.0f - tx) * (1.0f - tz);
  blend.weights[1] = tx * (1.0f - tz);
  blend.weights[2] = (1.0f - tx) * tz;
  blend.weights[3] = tx * tz;
  return 0;
}

// Finds the cell that contains p, so unlike the blend it has no half-cell shift. Points outside
// the grid get the nearest edge cell.
int VIWorld::CalcTerrainCell(const VIVect3 &p, int &row, int &column) const {
  const float k = static_cast<float>(subdivision) / cellSize;
  row = truncClamp((p.z - origin.z + cellSize * 0.5f) * k, TerrainRows() - 1);
  column = truncClamp((p.x - origin.x + cellSize * 0.5f) * k, TerrainColumns() - 1);
  return 0;
}

// Row and column are clamped, so callers may pass positions outside the grid; cells are stored row
// by row.
int VIWorld::GetTerrainProfile(int row, int column) const {
  if (terrain.Size() == 0) return 0;
  const int rowMax = TerrainRows() - 1, columnMax = TerrainColumns() - 1;
  row = row < 0 ? 0 : (row > rowMax ? rowMax : row);
  column = column < 0 ? 0 : (column > columnMax ? columnMax : column);
  return terrain[row * TerrainColumns() + column].profile;
}

int VIWorld::CalcTerrainProfile(const VIVect3 &p) const {
  int row, column;
  CalcTerrainCell(p, row, column);
  return GetTerrainProfile(row, column);
}

int VIWorld::CalcTerrainCellBVolume(int row, int column, VIBBox &box) const {
  const float s = cellSize / static_cast<float>(subdivision);
  box.min = VIVect3(static_cast<float>(column) * s, bounds.min.y, static_cast<float>(row) * s);
  box.max = VIVect3(static_cast<float>(column + 1) * s, bounds.max.y, static_cast<float>(row + 1) * s);
  if (zones.Size() == 1) {
    box.min -= origin;
    box.max -= origin;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Finding

int VIWorld::FindLeaf(const VIVect3 &p, int &zone, int &leaf) const {
  zone = leaf = -1;
  if (tree.leaves.Size() == 0) return 0;
  const int l = VIDescendTree(tree.nodes, p);
  const int z = tree.leaves[l].zone;
  if (z < 0 || z >= zones.Size() || zones[z].tree.leaves.Size() == 0) return 0;
  zone = z;
  leaf = zones[z].FindLeaf(p);
  return 0;
}

// ---------------------------------------------------------------------------
// Walks. Every top-level walk takes a fresh stamp, so a room reached from
// several leaves is handled once; the stamp moves on after a failed walk
// too, or the rooms that walk reached would be skipped by the next one.

namespace {

template <class Vars, class F>
int stamped(VIWorldTree &tree, Vars &v, F &&walk) {
  v.stamp = tree.stamp;
  const int r = walk();
  ++tree.stamp;
  return r;
}

}  // namespace

int VIWorld::RenderByFrustum(VISceneRendVars &v) {
  v.frustumDone = 1;
  v.world = this;
  if (IsEmpty()) return 0;
  if (v.clipStack->PushFrustum(*v.camera) < 0) return -1;
  v.volume.Take(*v.clipStack);
  const int r = RenderByVolume(v);
  // Popped before r is looked at, so a failed walk does not leave its frustum on the stack for the
  // next user.
  if (v.clipStack->Pop() < 0) return -1;
  v.volume.Take(*v.clipStack);
  return r < 0 ? -1 : 0;
}

int VIWorld::RenderByVolume(VISceneRendVars &v) {
  if (tree.leaves.Size() == 0) return 0;
  return stamped(tree, v, [&] { return RenderByVolume(root(), v); });
}

// Walks the part of the tree under ref without a new stamp, so it relies on the caller having set
// v.stamp. The other overloads that take a ref and a stamped query work the same way.
int VIWorld::RenderByVolume(uint32_t ref, VISceneRendVars &v) {
  VIRenderSides decide{v.camera->eye, v.volume};
  auto leaf = [&](int l) {
    const int z = tree.leaves[l].zone;
    return zones[z].RenderByVolume(v, z);
  };
  return VIWalkTree(tree.nodes, ref, decide, leaf) < 0 ? -1 : 0;
}

int VIWorld::RenderByPortals(VISceneRendVars &v) {
  v.world = this;
  if (IsEmpty()) return 0;
  int zone, leaf;
  FindLeaf(v.camera->eye, zone, leaf);
  // An eye outside the zones draws nothing and is no error.
  if (zone < 0) return 0;
  VIZone &z = zones[zone];
  const int room = z.LeafRoom(leaf);
  // Called outside stamped because RenderByVolume takes its own stamp.
  if (z.rooms[room].IsOutdoor()) return RenderByFrustum(v);
  return stamped(tree, v, [&] {
    v.zone = zone;
    // Comes before the push, so failing here leaves nothing to pop.
    if (z.SetPretranslations(*v.raster, *v.camera) < 0) return -1;
    if (v.clipStack->PushFrustum(*v.camera) < 0) return -1;
    v.volume.Take(*v.clipStack);
    const int r = z.RenderRoom(room, v);
    if (v.clipStack->Pop() < 0) return -1;
    v.volume.Take(*v.clipStack);
    return r < 0 ? -1 : 0;
  });
}

int VIWorld::Collide(VISceneCollVars &v) {
  if (tree.leaves.Size() == 0) return 0;
  return stamped(tree, v, [&] { return Collide(root(), v); });
}

int VIWorld::Collide(uint32_t ref, VISceneCollVars &v) {
  auto leaf = [&](int l) { return zones[tree.leaves[l].zone].Collide(v); };
  // The sweep is widened by 1/32 beyond its radius, so a body passing just beside a dividing plane
  // still tests the zones on both sides. A radius of 0.6 is walked as 0.63125. Rays get the same
  // margin, picking none.
  return VISweepTree(tree.nodes, ref, v.start, v.end, v.radius + 1.0f / 32.0f, leaf);
}

int VIWorld::Collide(VISceneCollRayVars &v) {
  if (tree.leaves.Size() == 0) return 0;
  return stamped(tree, v, [&] { return Collide(root(), v); });
}

int VIWorld::Collide(uint32_t ref, VISceneCollRayVars &v) {
  auto leaf = [&](int l) { return zones[tree.leaves[l].zone].Collide(v); };
  return VISweepTree(tree.nodes, ref, v.start, v.end, 1.0f / 32.0f, leaf);
}

int VIWorld::Pick(VIScenePickVars &v) {
  if (tree.leaves.Size() == 0) return 0;
  return stamped(tree, v, [&] { return Pick(root(), v); });
}

int VIWorld::Pick(uint32_t ref, VIScenePickVars &v) {
  auto leaf = [&](int l) { return zones[tree.leaves[l].zone].Pick(v); };
  return VISweepTree(tree.nodes, ref, v.start, v.end, 0.0f, leaf);
}

// Something that straddles a dividing plane reaches several leaves, so it can be entered in more
// than one zone.
int VIWorld::InsertActor(VISceneInsertVars &v) {
  if (tree.leaves.Size() == 0) return 0;
  return stamped(tree, v, [&] { return InsertActor(root(), v); });
}

int VIWorld::InsertActor(uint32_t ref, VISceneInsertVars &v) {
  VIBoxSphereSides decide{v.sphere, v.corners};
  auto leaf = [&](int l) {
    // Set before the call, so the zone's own insertion can tell from v which zone it is working
    // for.
    v.zone = tree.leaves[l].zone;
    return zones[v.zone].InsertActor(v);
  };
  return VIWalkTree(tree.nodes, ref, decide, leaf) < 0 ? -1 : 0;
}

int VIWorld::Collide(VIEnvRay &ray) {
  if (tree.leaves.Size() == 0) return 0;
  // The walk takes both ends by reference and may change them as it splits the segment, so it gets
  // copies and the ray keeps its own ends. No stamp is taken here.
  VIVect3 from = ray.start, to = ray.end;
  return Collide(root(), ray, from, to);
}

int VIWorld::Collide(uint32_t ref, VIEnvRay &ray, VIVect3 &from, VIVect3 &to) {
  auto leaf = [&](int l, VIVect3 &a, VIVect3 &b) { return zones[tree.leaves[l].zone].Collide(ray, a, b); };
  return VIRayTree(tree.nodes, ref, from, to, leaf);
}

int VIWorld::QueryIntersection(VISceneIntersectVars &v) {
  if (tree.leaves.Size() == 0) return 0;
  return stamped(tree, v, [&] { return QueryIntersection(root(), v); });
}

int VIWorld::QueryIntersection(uint32_t ref, VISceneIntersectVars &v) {
  VIBoxSphereSides decide{v.sphere, v.corners};
  auto leaf = [&](int l) { return zones[tree.leaves[l].zone].QueryIntersection(v); };
  return VIWalkTree(tree.nodes, ref, decide, leaf) < 0 ? -1 : 0;
}

int VIWorld::QueryEmitters(VISceneEmitterQueryVars &v) {
  if (tree.leaves.Size() == 0) return 0;
  return stamped(tree, v, [&] { return QueryEmitters(root(), v); });
}

int VIWorld::QueryEmitters(uint32_t ref, VISceneEmitterQueryVars &v) {
  VISphereSides decide{v.sphere};
  auto leaf = [&](int l) { return zones[tree.leaves[l].zone].QueryEmitters(v); };
  return VIWalkTree(tree.nodes, ref, decide, leaf) < 0 ? -1 : 0;
}

int VIWorld::QueryProximal(VISceneProxQueryVars &v) {
  if (tree.leaves.Size() == 0) return 0;
  return stamped(tree, v, [&] { return QueryProximal(root(), v); });
}

int VIWorld::QueryProximal(uint32_t ref, VISceneProxQueryVars &v) {
  VISphereSides decide{v.sphere};
  auto leaf = [&](int l) { return zones[tree.leaves[l].zone].QueryProximal(v); };
  return VIWalkTree(tree.nodes, ref, decide, leaf) < 0 ? -1 : 0;
}

// Does not test for an empty tree; the two sphere queries further down check IsEmpty before
// calling it. walkActive is set for the length of the walk and goes back to 0 even when the walk
// fails.
int VIWorld::QueryVisible(VISceneVisQueryVars &v) {
  return stamped(tree, v, [&] {
    ++v.walkActive;
    const int r = QueryVisible(root(), v);
    v.walkActive = 0;
    return r;
  });
}

int VIWorld::QueryVisible(uint32_t ref, VISceneVisQueryVars &v) {
  VIVisibleSides decide{v.sphere, v.volume};
  auto leaf = [&](int l) { return zones[tree.leaves[l].zone].QueryVisible(v); };
  return VIWalkTree(tree.nodes, ref, decide, leaf) < 0 ? -1 : 0;
}

namespace {

// The sphere's box as the bottom volume of a visibility query.
int pushSphereBox(VISceneVisQueryVars &v) {
  const VIVect3 r(v.sphere.radius, v.sphere.radius, v.sphere.radius);
  if (v.clipStack->PushBBox(VIBBox(v.sphere.centre - r, v.sphere.centre + r)) < 0) return -1;
  v.volume.Take(*v.clipStack);
  return 0;
}

int popVolume(VISceneVisQueryVars &v) {
  if (v.clipStack->Pop() < 0) return -1;
  v.volume.Take(*v.clipStack);
  return 0;
}

}  // namespace

// The box around the sphere serves as the starting clip volume, and is popped whether or not the
// query succeeded.
int VIWorld::QueryVisibleBySphere(VISceneVisQueryVars &v) {
  v.world = this;
  if (IsEmpty()) return 0;
  if (pushSphereBox(v) < 0) return -1;
  const int r = QueryVisible(v);
  if (popVolume(v) < 0) return -1;
  return r < 0 ? -1 : 0;
}

int VIWorld::QueryVisibleWithPortals(VISceneVisQueryVars &v) {
  v.world = this;
  if (IsEmpty()) return 0;
  int zone, leaf;
  FindLeaf(v.sphere.centre, zone, leaf);
  // Left before the push, so there is nothing to pop; a centre outside the zones simply sees
  // nothing.
  if (zone < 0) return 0;
  if (pushSphereBox(v) < 0) return -1;
  VIZone &z = zones[zone];
  const int room = z.LeafRoom(leaf);
  // Indoors the query spreads from the room around the centre; outdoors it goes through the whole
  // tree.
  const int r = z.rooms[room].IsOutdoor() ? QueryVisible(v) : z.QueryVisibleRoom(room, v);
  if (popVolume(v) < 0) return -1;
  return r < 0 ? -1 : 0;
}

int VIWorld::QueryVolume(VISceneBBoxQueryVars &v) {
  if (tree.leaves.Size() == 0) return 0;
  return stamped(tree, v, [&] { return QueryVolume(root(), v); });
}

int VIWorld::QueryVolume(uint32_t ref, VISceneBBoxQueryVars &v) {
  VICornerSides decide{v.corners};
  auto leaf = [&](int l) { return zones[tree.leaves[l].zone].QueryVolume(v); };
  return VIWalkTree(tree.nodes, ref, decide, leaf) < 0 ? -1 : 0;
}

// ---------------------------------------------------------------------------
// Streaming zones

int VIWorld::Stream(VISceneStreamRadialVars &v) {
  if (tree.leaves.Size() == 0) return 0;
  return stamped(tree, v, [&] { return Stream(root(), v); });
}

// Zones beyond walkRadius are not visited and so cannot be unloaded either, which means walkRadius
// has to reach past unloadRadius.
int VIWorld::Stream(uint32_t ref, VISceneStreamRadialVars &v) {
  VIRadialSides decide{v.centre, v.walkRadius};
  auto leaf = [&](int l) { return StreamLeaf(l, v); };
  return VIWalkTree(tree.nodes, ref, decide, leaf) < 0 ? -1 : 0;
}

int VIWorld::Stream(VISceneBBoxStreamVars &v) {
  if (tree.leaves.Size() == 0) return 0;
  return stamped(tree, v, [&] { return Stream(root(), v); });
}

int VIWorld::Stream(uint32_t ref, VISceneBBoxStreamVars &v) {
  VICornerSides decide{v.corners};
  auto leaf = [&](int l) { return StreamLeaf(l, v); };
  return VIWalkTree(tree.nodes, ref, decide, leaf) < 0 ? -1 : 0;
}

// Moves a proxy zone one stage towards being loaded and returns 0 when its contents can be used, 1
// while it is still a proxy and -1 on failure. The first call in range starts the load, calls
// while it runs change nothing, and a call after it completes releases the handle and makes the
// zone resident. Loading therefore takes at least two calls.
int VIWorld::proxyStep(int zoneNumber, bool inLoadRange, VISceneStreamVars &v) {
  VIZone &z = zones[zoneNumber];
  if (!z.IsProxy()) return 0;
  VILoader &loader = *v.loader;
  if (!inLoadRange) {
    // A zone that left the range during its load gives the request up and stays a proxy, so coming
    // back starts a new load.
    if (z.loadHandle != -1) {
      const int r = loader.Release(z.loadHandle, *v.scene);
      z.loadHandle = -1;
      if (r < 0) return -1;
    }
  } else if (z.loadHandle != -1 && loader.IsComplete(z.loadHandle)) {
    const int r = loader.Release(z.loadHandle, *v.scene);
    // Forgotten before the result is tested, so a failed release is not tried again with a handle
    // already handed back.
    z.loadHandle = -1;
    if (r < 0) return -1;
    z.flags &= ~1u;
  } else if (z.loadHandle == -1) {
    z.loadHandle = loader.Load(v.file, 0u, static_cast<unsigned long>(z.baseOffset), z.baseSize, zoneNumber);
    if (z.loadHandle < 0) {
      // A failed load may give another negative value, while the tests above know only -1 as no
      // request. Storing -1 lets the next call try again.
      z.loadHandle = -1;
      return -1;
    }
  }
  return z.IsProxy() ? 1 : 0;
}

// The order matters: statics and actors are taken out while the zone still has its contents, and
// only then is it turned back into a proxy. The actors collected in removed are updated last, when
// the zone is already gone. A step that fails skips those after it.
int VIWorld::unloadZone(int zoneNumber, VISceneStreamVars &v) {
  VIZone &z = zones[zoneNumber];
  VIScene &scene = *v.scene;
  VIArray<int32_t> removed;
  if (scene.ReleaseStatic(z, *v.loader) < 0 || scene.RemoveActorsFromZone(z, removed) < 0 ||
      z.ResetToProxy(scene) < 0)
    return -1;
  return scene.UpdateActors(removed);
}

// Loading and unloading use different radii, so a zone near one limit does not load and unload in
// turn. With radii 100 and 150, a zone at distance 120 stays as it is: 14400 is not below 10000
// and not above 22500.
int VIWorld::StreamLeaf(int leaf, VISceneStreamRadialVars &v) {
  const int zone = tree.leaves[leaf].zone;
  VIZone &z = zones[zone];
  const float q = z.bounds.DistanceSquared(v.centre);
  const int proxy = proxyStep(zone, q < v.loadRadius * v.loadRadius, v);
  // While the zone is a proxy there is nothing inside to stream or unload.
  if (proxy != 0) return proxy < 0 ? -1 : 0;
  if (q > v.unloadRadius * v.unloadRadius) return unloadZone(zone, v);
  v.zone = zone;
  const int r = z.Stream(v);
  // The zone number holds only during the zone's own streaming and is reset even when that fails.
  v.zone = -1;
  return r;
}

// Same stages as the radial version with boxes for radii. The load box should lie inside the
// unload box, or a zone touching only the load box would be loaded and dropped over and over.
int VIWorld::StreamLeaf(int leaf, VISceneBBoxStreamVars &v) {
  const int zone = tree.leaves[leaf].zone;
  VIZone &z = zones[zone];
  const int proxy = proxyStep(zone, z.bounds.Intersects(v.loadBox) != 0, v);
  if (proxy != 0) return proxy < 0 ? -1 : 0;
  if (!z.bounds.Intersects(v.unloadBox)) return unloadZone(zone, v);
  v.zone = zone;
  const int r = z.Stream(v);
  v.zone = -1;
  return r;
}
