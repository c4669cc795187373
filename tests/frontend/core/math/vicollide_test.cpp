#include <gtest/gtest.h>

#include <cmath>

#include "frontend/core/math/vicollide.h"
#include "frontend/core/math/viquerytrilist.h"
#include "tests/support/host_capture.h"
#include "tools/writers/frontend/collterrain.h"

namespace {

using toolwriters::collTerrainHeight;
using toolwriters::writeCollTerrain;

void expectNear(const VIVect3 &a, const VIVect3 &b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Number of buffers the collision system reports.
int bufferCount(VICollide &c) {
  LogCapture cap;
  c.DebugResources();
  int n = -1;
  sscanf(cap.text().c_str(), "CollBuffers: %d", &n);
  return n;
}

// A collision system holding one terrain buffer; its handle.
int terrainIn(VICollide &c, VICollBufferType type, int cellsX, int cellsZ, int rowsPerGroup) {
  c.Init();
  int h = c.CreateCollBuffer(1);
  EXPECT_EQ(writeCollTerrain(c.CollBuffer(h), type, cellsX, cellsZ, rowsPerGroup), 0);
  return h;
}

float triangleArea(const VIQueryTri &t) { return 0.5f * Cross(t.b - t.a, t.c - t.a).Magnitude(); }

}  // namespace

TEST(VICollide, ReferenceCountsDecideWhenABufferGoes) {
  VICollide c;
  c.Init();
  int unshared = c.CreateCollBuffer(0);
  int shared = c.CreateCollBuffer(1);
  int twice = c.CreateCollBuffer(1);
  ASSERT_GE(unshared, 0);
  EXPECT_EQ(c.CollBuffer(unshared).refCount, 0);
  EXPECT_EQ(c.CollBuffer(shared).refCount, 1);
  EXPECT_EQ(bufferCount(c), 3);

  EXPECT_EQ(c.ReleaseCollBuffer(unshared), 0);  // its first release destroys it
  EXPECT_EQ(bufferCount(c), 2);
  c.ReleaseCollBuffer(shared);
  EXPECT_EQ(bufferCount(c), 1);

  c.ShareCollBuffer(twice);
  c.ReleaseCollBuffer(twice);  // survives one release
  EXPECT_EQ(bufferCount(c), 1);
  EXPECT_EQ(c.CollBuffer(twice).refCount, 1);

  // Clear lets go of every reference, however many.
  c.ShareCollBuffer(twice);
  c.ShareCollBuffer(twice);
  int other = c.CreateCollBuffer(0);
  ASSERT_GE(other, 0);
  EXPECT_EQ(c.Clear(), 0);
  EXPECT_EQ(bufferCount(c), 0);

  // Handles are reused after release, and a failed allocation is -1.
  EXPECT_GE(c.CreateCollBuffer(1), 0);
  VIMemFailAfter(1);
  EXPECT_EQ(c.CreateCollBuffer(1), -1);
  VIMemFailAfter(0);
  EXPECT_EQ(bufferCount(c), 1);
}

TEST(VICollide, DebugResourcesReportsCountsAndSizes) {
  VICollide c;
  int h = terrainIn(c, VICOLLBUFFER_PACKV, 4, 3, 2);
  LogCapture cap;
  const int size = c.DebugResources();
  const int expect = c.CollBuffer(h).DataSize() + int(sizeof(VICollBuffer));
  EXPECT_EQ(size, expect);
  EXPECT_EQ(cap.text(), "CollBuffers: 1\nCollBuffers Prims: 3\nCollBuffers Size: " +
                            std::to_string(expect) + "\n");
}

TEST(VICollide, RaysAndSpheresAgainstEveryLayout) {
  // The same terrain in the three layouts holds the same positions, so every
  // query gives the same answer, bit for bit.
  struct Answer {
    int hit;
    float time;
    VIVect3 normal;
    int material;
  };
  auto ask = [](VICollide &c, VICollBuffer &buf, auto &r) {
    int hit = c.Collide(r, buf);
    return Answer{hit, r.hitTime, r.hitNormal, r.hitMaterial};
  };
  const VICollBufferType layouts[] = {VICOLLBUFFER_V, VICOLLBUFFER_PACKV, VICOLLBUFFER_PACKVGF};
  Answer first[6];
  for (VICollBufferType type : layouts) {
    SCOPED_TRACE(type);
    VICollide c;
  int h = terrainIn(c, type, 8, 8, 3);
    VICollBuffer &buf = c.CollBuffer(h);
    Answer got[6];

    // Straight down inside a cell of row 4, and onto the grid point (3, 5).
    VICollRay r;
    r.Init(VIVect3(3.25f, 10, 4.5f), VIVect3(3.25f, -10, 4.5f));
    got[0] = ask(c, buf, r);
    EXPECT_EQ(got[0].hit, 1);
    EXPECT_EQ(got[0].material, 4);
    EXPECT_GT(got[0].normal.y, 0.0f);
    VICollRay onPoint;
    onPoint.Init(VIVect3(3, 10, 5), VIVect3(3, -10, 5));
    got[1] = ask(c, buf, onPoint);
    EXPECT_EQ(got[1].hit, 1);
    EXPECT_NEAR(onPoint.GetHitPoint().y, collTerrainHeight(3, 5), 1e-5f);

    // A sphere down the same line as the first ray touches earlier.
    VICollSphere s;
    s.Init(VIVect3(3.25f, 10, 4.5f), VIVect3(3.25f, -10, 4.5f), 0.5f);
    got[2] = ask(c, buf, s);
    EXPECT_EQ(got[2].hit, 1);
    EXPECT_LT(got[2].time, got[0].time);

    // From below, beside the terrain, or of length 0: no hit.
    VICollRay below, beside, still;
    below.Init(VIVect3(3, -10, 5), VIVect3(3, 10, 5));
    beside.Init(VIVect3(20, 10, 5), VIVect3(20, -10, 5));
    still.Init(VIVect3(3.25f, 0.1f, 4.5f), VIVect3(3.25f, 0.1f, 4.5f));
    VICollSphere stillSphere;
    stillSphere.Init(VIVect3(3.25f, 0.1f, 4.5f), VIVect3(3.25f, 0.1f, 4.5f), 1.0f);
    EXPECT_EQ(c.Collide(below, buf), 0);
    EXPECT_EQ(c.Collide(beside, buf), 0);
    EXPECT_EQ(c.Collide(still, buf), 0);
    EXPECT_EQ(c.Collide(stillSphere, buf), 0);

    // A grazing ray across several groups finds the nearest hit of the whole
    // buffer: nothing lies before it.
    VICollRay slant;
    slant.Init(VIVect3(-1, 2, 7.5f), VIVect3(9, -1, 0.5f));
    got[3] = ask(c, buf, slant);
    ASSERT_EQ(got[3].hit, 1);
    VICollRay shorter;
    shorter.Init(slant.start, slant.start + slant.delta * (slant.hitTime * 0.999f));
    EXPECT_EQ(c.Collide(shorter, buf), 0);
    VICollSphere slantSphere;
    slantSphere.Init(VIVect3(-1, 2, 7.5f), VIVect3(9, -1, 0.5f), 0.3f);
    got[4] = ask(c, buf, slantSphere);
    EXPECT_EQ(got[4].hit, 1);
    VICollSphere edgeOn;
    edgeOn.Init(VIVect3(-3, 0.5f, 4.5f), VIVect3(3, 0.5f, 4.5f), 0.4f);  // into the x = 0 side
    got[5] = ask(c, buf, edgeOn);
    EXPECT_EQ(got[5].hit, 1);

    for (int i = 0; i < 6; ++i) {
      if (type == VICOLLBUFFER_V) {
        first[i] = got[i];
        continue;
      }
      EXPECT_EQ(got[i].hit, first[i].hit) << i;
      EXPECT_EQ(got[i].time, first[i].time) << i;
      EXPECT_EQ(got[i].normal, first[i].normal) << i;
      EXPECT_EQ(got[i].material, first[i].material) << i;
    }
  }
}

TEST(VICollide, PackedGroupsUseTheSystemsPreTranslations) {
  VICollide c;
  // Two groups of rows: rows 0-1 in group 0, rows 2-3 in group 1.
  int h = terrainIn(c, VICOLLBUFFER_PACKVGF, 4, 4, 2);
  VICollBuffer &buf = c.CollBuffer(h);
  VICollRay r;
  r.Init(VIVect3(1.5f, 10, 3.5f), VIVect3(1.5f, -10, 3.5f));
  ASSERT_EQ(c.Collide(r, buf), 1);
  const float base = r.GetHitPoint().y;

  // Group 1 lifted by 3: the same ray meets it 3 higher. The table is only
  // read at query time; the buffer's bounds came from a null table, so
  // they are recomputed with the offsets before asking.
  VIVect3 pre[2] = {VIVect3(0, 0, 0), VIVect3(0, 3, 0)};
  c.SetPreTranslations(2, pre);
  buf.CalcBVolumes(0, pre);
  r.Init(VIVect3(1.5f, 10, 3.5f), VIVect3(1.5f, -10, 3.5f));
  ASSERT_EQ(c.Collide(r, buf), 1);
  EXPECT_NEAR(r.GetHitPoint().y, base + 3.0f, 1e-5f);
}

TEST(VICollide, CollideObjCarriesTheQueryIntoTheBufferAndBack) {
  VICollide c;
  c.Init();
  int h = c.CreateCollBuffer(1);
  VICollBuffer &buf = c.CollBuffer(h);
  // One floor triangle at y = 0 facing +Y.
  ASSERT_EQ(buf.Init(VICOLLBUFFER_V, 1, 1, 3), 0);
  buf.BeginPrimGroup();
  buf.Begin(5);
  buf.Vertex(VIVect3(-10, 0, 10));
  buf.Vertex(VIVect3(-10, 0, -10));
  buf.Vertex(VIVect3(10, 0, 10));
  buf.End();
  buf.EndPrimGroup();
  buf.CalcBVolumes(0, nullptr);

  // Placed turned a quarter about Z (the floor becomes a wall facing -X)
  // and moved to x = 100.
  VIMatrix44 world;
  world.Transform(VIVect3(0, 0, 1.5707964f), 1.0f, VIVect3(100, 0, 0));
  c.SetWorld(world);
  EXPECT_EQ(c.GetWorld()[3], VIVect4(100, 0, 0, 1));

  VICollRay r;
  r.Init(VIVect3(96, 1, 2), VIVect3(104, 1, 2));
  ASSERT_EQ(c.CollideObj(r, h), 1);
  EXPECT_NEAR(r.hitTime, 0.5f, 1e-5f);  // the same fraction of the world segment
  expectNear(r.hitNormal, VIVect3(-1, 0, 0));
  EXPECT_EQ(r.hitMaterial, 5);
  expectNear(r.GetHitPoint(), VIVect3(100, 1, 2), 1e-4f);

  // A hit no nearer than the record's own is not taken.
  VICollRay again = r;
  again.hitTime = 0.25f;
  again.hitMaterial = 9;
  EXPECT_EQ(c.CollideObj(again, h), 0);
  EXPECT_EQ(again.hitMaterial, 9);

  // A sphere through a scaled placement: the radius scales with it.
  VIMatrix44 scaled;
  scaled.Transform(VIVect3(0, 0, 0), 2.0f, VIVect3(0, 0, 0));
  c.SetWorld(scaled);  // floor still at y = 0, twice as wide
  VICollSphere s;
  s.Init(VIVect3(-10, 10, 0), VIVect3(-10, -10, 0), 2.0f);
  ASSERT_EQ(c.CollideObj(s, h), 1);
  EXPECT_NEAR(s.GetHitPoint().y, 2.0f, 1e-4f);
  expectNear(s.hitNormal, VIVect3(0, 1, 0));

  // A capsule in the placement's local space.
  const VICapsule cap{VIVect3(0, 0, 0), VIVect3(0, 1, 0), 2.0f, 0.5f};
  VICollSphere w;
  w.Init(VIVect3(-10, 2, 0), VIVect3(10, 2, 0), 0.5f);  // local: radius 0.25, y = 1
  ASSERT_EQ(c.CollideObj(w, cap), 1);
  EXPECT_NEAR(w.GetHitPoint().x, -1.5f, 1e-4f);
  expectNear(w.hitNormal, VIVect3(-1, 0, 0));
}

TEST(VIQueryTriList, ConeFilterCornersAndFullLists) {
  const VIBBox box(VIVect3(0, 0, 0), VIVect3(1, 1, 1));
  const VIVect3 up(0, 1, 0);
  VIQueryTriList list;
  ASSERT_EQ(list.Init(20, box, up, 30.0f), 0);

  // Entirely outside the box: nothing.
  list.Intersect(1, VIVect3(5, 0.5f, 5), VIVect3(9, 0.5f, 5), VIVect3(5, 0.5f, 9));
  EXPECT_EQ(list.Count(), 0);

  // A triangle over a corner of the box: the part inside is the square
  // (0.5..1) x (0.5..1), fanned into two triangles.
  list.Intersect(2, VIVect3(0.5f, 0.5f, 0.5f), VIVect3(5, 0.5f, 0.5f), VIVect3(0.5f, 0.5f, 5));
  ASSERT_EQ(list.Count(), 2);
  float area = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const VIQueryTri &t = list.Triangle(i);
    EXPECT_EQ(t.id, 2);
    for (const VIVect3 *p : {&t.a, &t.b, &t.c}) EXPECT_EQ(box.Contains(*p), 1);
    area += triangleArea(t);
  }
  EXPECT_NEAR(area, 0.25f, 1e-6f);

  // The cone: facing exactly along the reference passes any cone; tilted
  // 29 degrees passes a 30-degree cone, 31 degrees does not.
  list.Reset(box, up, 0.0f);
  list.Intersect(3, VIVect3(0, 0.5f, 0), VIVect3(1, 0.5f, 0), VIVect3(0, 0.5f, 1));
  EXPECT_EQ(list.Count(), 1);
  for (float tilt : {29.0f, 31.0f}) {
    list.Reset(box, up, 30.0f);
    float a = tilt * 0.01745329f;
    // Rotated about Z: normal (-sin a, cos a, 0), through the box centre.
    VIVect3 c0(0.5f, 0.5f, 0.5f), ax(cosf(a), sinf(a), 0), az(0, 0, 1);
    list.Intersect(4, c0 - ax * 0.3f - az * 0.3f, c0 + ax * 0.3f - az * 0.3f,
                   c0 - ax * 0.3f + az * 0.3f);
    EXPECT_EQ(list.Count(), tilt < 30.0f ? 1 : 0) << tilt;
  }

  // Across the box through three of its corners' regions: the hexagonal
  // section x + y + z = 1.5 with three corners cut by the triangle's edges
  // keeps 9 vertices and fans into 7 triangles.
  const VIVect3 centre(0.5f, 0.5f, 0.5f);
  VIVect3 u[3] = {VIVect3(1, 0.5f, 0) - centre, VIVect3(0, 1, 0.5f) - centre,
                  VIVect3(0.5f, 0, 1) - centre};
  for (VIVect3 &v : u) v.Normalize();
  const VIVect3 v1 = centre - u[0] * 1.3f, v2 = centre - u[1] * 1.3f, v3 = centre - u[2] * 1.3f;
  VIPlane plane;
  ASSERT_EQ(plane(v1, v2, v3), 1);
  list.Reset(box, plane.normal, 10.0f);
  list.Intersect(5, v1, v2, v3);
  EXPECT_EQ(list.Count(), 7);
  area = 0;
  for (int i = 0; i < list.Count(); ++i) area += triangleArea(list.Triangle(i));
  // The regular hexagon of circumradius sqrt(0.5) less three corner caps.
  const float hexagon = 1.5f * sqrtf(3.0f) * 0.5f;
  EXPECT_LT(area, hexagon);
  EXPECT_GT(area, hexagon * 0.95f);

  // A full list drops what follows.
  VIQueryTriList small;
  ASSERT_EQ(small.Init(3, box, plane.normal, 10.0f), 0);
  small.Intersect(5, v1, v2, v3);
  EXPECT_EQ(small.Count(), 3);
  small.Intersect(6, VIVect3(0, 0.5f, 0), VIVect3(0, 0.5f, 1), VIVect3(1, 0.5f, 0));
  EXPECT_EQ(small.Count(), 3);
  EXPECT_EQ(small.Triangle(2).id, 5);

  VIMemFailAfter(1);
  VIQueryTriList none;
  EXPECT_EQ(none.Init(10, box, up, 30.0f), -1);
  VIMemFailAfter(0);
}

TEST(VICollide, QueryObjWalksCulledGroupsInWorldSpace) {
  // The triangles carry the flora type of their ground: the row's in the
  // layout that stores one (row % 7), none in the others.
  for (VICollBufferType type : {VICOLLBUFFER_PACKV, VICOLLBUFFER_PACKVGF}) {
    SCOPED_TRACE(type);
    VICollide c;
    int h = terrainIn(c, type, 8, 8, 2);
    VIMatrix44 world;
    world.Translate(VIVect3(100, 0, 0));
    c.SetWorld(world);

    // The world box over cells x 102..103, z 2..3 (one group of rows), tall
    // enough for every height; triangles come back in world coordinates.
    const VIBBox box(VIVect3(102, -1, 2), VIVect3(104, 2, 4));
    VIQueryTriList list;
    ASSERT_EQ(list.Init(200, box, VIVect3(0, 1, 0), 80.0f), 0);
    ASSERT_EQ(c.QueryObj(box, list, h), 0);
    ASSERT_GT(list.Count(), 0);
    for (int i = 0; i < list.Count(); ++i) {
      const VIQueryTri &t = list.Triangle(i);
      // Rows 2 and 3 only; rows 1 and 4 just touch the box.
      const int row = static_cast<int>((t.a.z + t.b.z + t.c.z) / 3.0f);
      EXPECT_TRUE(row == 2 || row == 3) << row;
      EXPECT_EQ(t.id, type == VICOLLBUFFER_PACKVGF ? row : -1);
      for (const VIVect3 *p : {&t.a, &t.b, &t.c}) {
        EXPECT_GE(p->x, 102.0f - 1e-4f);
        EXPECT_LE(p->x, 104.0f + 1e-4f);
      }
    }
    // The footprint of the part inside the box: 2 x 2 cells.
    float footprint = 0;
    for (int i = 0; i < list.Count(); ++i) {
      const VIQueryTri &t = list.Triangle(i);
      footprint += 0.5f * fabsf((t.b.x - t.a.x) * (t.c.z - t.a.z) - (t.c.x - t.a.x) * (t.b.z - t.a.z));
    }
    EXPECT_NEAR(footprint, 4.0f, 1e-3f);
  }
}
