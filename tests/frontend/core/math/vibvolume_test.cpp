#include <gtest/gtest.h>

#include <cmath>

#include "frontend/core/math/vibvolume.h"
#include "tests/frontend/core/math/frustum_fixture.h"

namespace {

const VIBBox kUnit(VIVect3(0, 0, 0), VIVect3(1, 1, 1));

}  // namespace

TEST(VIBBox, TouchingRulesOfEachTest) {
  // Faces count as inside; touching boxes intersect.
  EXPECT_EQ(kUnit.Contains(VIVect3(1, 0.5f, 0)), 1);
  EXPECT_EQ(kUnit.Contains(VIVect3(1.0001f, 0.5f, 0.5f)), 0);
  EXPECT_EQ(kUnit.Intersects(VIBBox(VIVect3(1, 1, 1), VIVect3(2, 2, 2))), 1);
  EXPECT_EQ(kUnit.Intersects(VIBBox(VIVect3(1.5f, 0, 0), VIVect3(2, 1, 1))), 0);

  // A sphere that only touches is rejected; a point on a sphere's surface is
  // inside it.
  EXPECT_EQ(kUnit.Intersects(VISphere(VIVect3(2, 0.5f, 0.5f), 1.0f)), 0);
  EXPECT_EQ(kUnit.Intersects(VISphere(VIVect3(1.5f, 0.5f, 0.5f), 1.0f)), 1);
  EXPECT_EQ(kUnit.Intersects(VISphere(VIVect3(0.5f, 0.5f, 0.5f), 0.1f)), 1);  // inside
  EXPECT_EQ(VISphere(VIVect3(0, 0, 0), 2.0f).PointInSolid(VIVect3(0, 2, 0)), 1);
  EXPECT_EQ(VISphere(VIVect3(0, 0, 0), 2.0f).PointInSolid(VIVect3(0, 2.001f, 0)), 0);

  // CullIntersect rejects only beyond one face by more than the radius.
  EXPECT_EQ(kUnit.CullIntersect(VISphere(VIVect3(3, 0.5f, 0.5f), 2.0f)), 0);
  EXPECT_EQ(kUnit.CullIntersect(VISphere(VIVect3(3.5f, 0.5f, 0.5f), 2.0f)), 1);
  EXPECT_EQ(kUnit.CullIntersect(VISphere(VIVect3(-2.5f, 0.5f, 0.5f), 2.0f)), 1);
  // Diagonal beyond a corner but within the radius per axis: kept.
  EXPECT_EQ(kUnit.CullIntersect(VISphere(VIVect3(2.9f, 2.9f, 2.9f), 2.0f)), 0);

  EXPECT_FLOAT_EQ(kUnit.DistanceSquared(VIVect3(2, -1, 0.5f)), 2.0f);
  EXPECT_EQ(kUnit.DistanceSquared(VIVect3(0.5f, 0.5f, 0.5f)), 0.0f);
}

TEST(VIBBox, IntersectBoundInitAndScale) {
  VIBBox out;
  EXPECT_EQ(out.Intersect(kUnit, VIBBox(VIVect3(2, 0, 0), VIVect3(3, 1, 1))), 0);
  EXPECT_EQ(out.min.x, 2.0f);  // the inverted box is kept
  EXPECT_EQ(out.max.x, 1.0f);
  EXPECT_EQ(out.Intersect(kUnit, VIBBox(VIVect3(1, 0, 0), VIVect3(3, 1, 1))), 1);
  EXPECT_EQ(out.Size(), VIVect3(0, 1, 1));

  VIBBox b(VIVect3(5, 5, 5), VIVect3(6, 6, 6));
  EXPECT_EQ(b.Init(0, nullptr), 0);
  EXPECT_EQ(b.min, VIVect3(5, 5, 5));
  VIVect3 pts[] = {{1, -2, 3}, {-1, 4, 0}, {0, 0, 7}};
  b.Init(3, pts);
  EXPECT_EQ(b.min, VIVect3(-1, -2, 0));
  EXPECT_EQ(b.max, VIVect3(1, 4, 7));
  b.Union(VIBBox(VIVect3(-5, 0, 0), VIVect3(0, 0, 9)));
  EXPECT_EQ(b.min, VIVect3(-5, -2, 0));
  EXPECT_EQ(b.max, VIVect3(1, 4, 9));

  // Scaling keeps the centre of a box away from the origin.
  VIBBox s(VIVect3(10, 10, 10), VIVect3(12, 14, 16));
  s.Scale(2.0f);
  EXPECT_EQ(s.min, VIVect3(9, 8, 7));
  EXPECT_EQ(s.max, VIVect3(13, 16, 19));
  s.Scale(VIVect3(0.5f, 1, 0));
  EXPECT_EQ(s.min, VIVect3(10, 8, 13));
  EXPECT_EQ(s.max, VIVect3(12, 16, 13));
  VIBRect r(VIVect2(2, 2), VIVect2(4, 6));
  r.Scale(0.5f);
  EXPECT_EQ(r.min, VIVect2(2.5f, 3));
  EXPECT_EQ(r.max, VIVect2(3.5f, 5));
}

TEST(VIBBox, SegmentIntersection) {
  struct Case {
    VIVect3 p0, p1;
    int hit;
  } cases[] = {
      {{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, 1},     // straight through
      {{0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}, 1},  // wholly inside
      {{-1, 0.5f, 0.5f}, {0, 0.5f, 0.5f}, 1},     // ends on a face
      {{2, -1, 0.5f}, {2, 2, 0.5f}, 0},           // beyond the max x face at both ends
      {{-1, 1.5f, 0.5f}, {1.5f, -1, 0.5f}, 1},    // across a corner region, inside
      {{-0.2f, 0.5f, 0.5f}, {0.8f, 2.5f, 0.5f}, 1},  // enters through min x, leaves through max y
      {{-1, 1.2f, 0.5f}, {0.5f, 2.5f, 0.5f}, 0},  // passes the corner outside
      {{-2, 0.5f, -2}, {0.5f, 0.5f, -0.1f}, 0},   // stops short below min z
      // Starts on the plane of the min x face but outside the face, ends
      // inside: the start stays put and the segment is found.
      {{0, -1, 0.5f}, {0.5f, 0.5f, 0.5f}, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(kUnit.Intersects(c.p0, c.p1), c.hit) << c.p0.x << "," << c.p0.y << " -> " << c.p1.x;
    EXPECT_EQ(kUnit.Intersects(c.p1, c.p0), c.hit) << "reversed";
  }
}

TEST(VIBBox, CornersPlanesAndTransform) {
  VIBBox b(VIVect3(-1, -2, -3), VIVect3(1, 2, 3));
  VIVect3 c[8];
  b.Store(c);
  EXPECT_EQ(c[0], VIVect3(-1, -2, -3));
  EXPECT_EQ(c[2], VIVect3(1, -2, 3));
  EXPECT_EQ(c[5], VIVect3(1, 2, -3));
  EXPECT_EQ(c[7], VIVect3(-1, 2, 3));

  VIPlane out[6], in[6];
  b.StoreOutward(out);
  b.StoreInward(in);
  for (int i = 0; i < 6; ++i) {
    EXPECT_LT(out[i].Distance(VIVect3()), 0.0f) << i;  // centre is inside
    EXPECT_EQ(in[i].Distance(VIVect3()), -out[i].Distance(VIVect3()));
  }
  EXPECT_GT(out[1].Distance(VIVect3(2, 0, 0)), 0.0f);
  EXPECT_EQ(out[4].Distance(VIVect3(0, 0, -3)), 0.0f);

  VIMatrix44 m;
  m.RotateY(3.14159265f / 2);
  m[3] = VIVect4(10, 0, 0, 1);
  VIBBox t;
  b.Transform(m, t);
  EXPECT_NEAR(t.min.x, 7, 1e-5f);
  EXPECT_NEAR(t.max.x, 13, 1e-5f);
  EXPECT_NEAR(t.min.z, -1, 1e-5f);
  EXPECT_NEAR(t.max.y, 2, 1e-5f);
}

TEST(VIRect, InclusiveEdges) {
  VIRect r(0, 0, 9, 4);
  EXPECT_EQ(r.Size(), VIVect2I(10, 5));
  EXPECT_EQ(r.Area(), 50);
  EXPECT_EQ(r.Center(), VIVect2I(4, 2));
  EXPECT_EQ(VIRect(-3, -3, 0, 0).Center(), VIVect2I(-2, -2));
  EXPECT_EQ(r.Contains(VIVect2I(9, 4)), 1);
  EXPECT_EQ(r.Contains(VIVect2I(10, 4)), 0);
  EXPECT_EQ(r.Intersects(VIRect(9, 4, 20, 20)), 1);  // one shared pixel
  EXPECT_EQ(r.Intersects(VIRect(10, 0, 20, 20)), 0);
  VIRect i;
  EXPECT_EQ(i.Intersect(r, VIRect(9, 4, 20, 20)), 1);
  EXPECT_EQ(i.Area(), 1);
  EXPECT_EQ(i.Intersect(r, VIRect(11, 0, 20, 20)), 0);
  EXPECT_EQ(r.DistanceSquared(VIVect2I(12, 8)), 9 + 16);
  r.Scale(2.0f);
  EXPECT_EQ(r.Size(), VIVect2I(20, 10));
  EXPECT_EQ(r.left, -5);
  EXPECT_EQ(r.top, -2);
  EXPECT_EQ(r.bottom, 7);
}

TEST(VIPlane, ThreePointsRaysAndLines) {
  VIPlane p;
  EXPECT_EQ(p(VIVect3(0, 0, 0), VIVect3(1, 1, 1), VIVect3(2, 2, 2)), 0);
  EXPECT_EQ(p.d, 0.0f);
  EXPECT_EQ(p.normal, VIVect3());

  // normal = (c - b) x (b - a)
  ASSERT_EQ(p(VIVect3(0, 5, 0), VIVect3(1, 5, 0), VIVect3(1, 5, 1)), 1);
  EXPECT_EQ(p.normal, VIVect3(0, 1, 0));
  EXPECT_EQ(p.d, -5.0f);
  EXPECT_EQ(p.Project(VIVect3(3, 9, 4)), VIVect3(3, 5, 4));

  float t;
  VIVect3 hit(7, 7, 7);
  EXPECT_EQ(p.RayIntersection(VIVect3(0, 0, 0), VIVect3(1, 0, 0), t, hit), 0);
  EXPECT_EQ(t, 0.0f);
  EXPECT_EQ(hit, VIVect3());
  EXPECT_EQ(p.RayIntersection(VIVect3(0, 9, 0), VIVect3(0, 2, 0), t, hit), 1);
  EXPECT_EQ(t, -2.0f);  // behind the origin: no half-line test
  EXPECT_EQ(hit, VIVect3(0, 5, 0));
  EXPECT_EQ(p.LineIntersection(VIVect3(0, 4, 0), VIVect3(0, 8, 0), t, hit), 1);
  EXPECT_EQ(t, 0.25f);
  EXPECT_EQ(p.LineIntersection(VIVect3(0, 4, 0), VIVect3(3, 4, 0), t, hit), 0);

  VIPlaneD pd;
  ASSERT_EQ(pd(VIVect3D(0, 5, 0), VIVect3D(1, 5, 0), VIVect3D(1, 5, 1)), 1);
  VIPlane narrowed;
  narrowed = pd;
  EXPECT_EQ(narrowed.normal, p.normal);
  EXPECT_EQ(narrowed.d, p.d);
  double td;
  VIVect3D hd;
  EXPECT_EQ(pd.RayIntersection(VIVect3D(0, 9, 0), VIVect3D(0, 2, 0), td, hd), 1);
  EXPECT_EQ(td, -2.0);
  EXPECT_EQ(pd.Project(VIVect3D(3, 9, 4)).y, 5.0);
}

TEST(VISphere, InitFromBoxAndFromThreePoints) {
  VISphere s;
  s.Init(VIBBox(VIVect3(0, 0, 0), VIVect3(2, 2, 2)));
  EXPECT_EQ(s.centre, VIVect3(1, 1, 1));
  EXPECT_FLOAT_EQ(s.radius, sqrtf(3.0f));

  s.Init(VIVect3(0, 0, 0), VIVect3(2, 0, 0), VIVect3(0, 2, 0));
  EXPECT_EQ(s.centre, VIVect3(0.6666666f, 0.6666666f, 0));
  EXPECT_EQ(s.centre.x, 2.0f * 0.3333333f);  // the centroid, not the circumcentre
  EXPECT_EQ(s.radius, s.centre.Distance(VIVect3(2, 0, 0)));
}

TEST(VIFrustum, PlanesPointOutAndCullingAtTangency) {
  VIFrustum f = testFrustum(VIVect3(0, 0, 0), 1.0f, 100.0f);
  for (int i = 0; i < 6; ++i) EXPECT_LT(f.Plane(i).Distance(VIVect3(0, 0, 50)), 0.0f) << i;
  EXPECT_FLOAT_EQ(f.Plane(0).Distance(VIVect3(0, 0, 0)), 1.0f);   // near, eye outside
  EXPECT_FLOAT_EQ(f.Plane(1).Distance(VIVect3(0, 0, 101)), 1.0f);  // far

  // Tangent from outside the far plane: kept; a hair further: culled.
  EXPECT_EQ(f.Cull(VIVect3(0, 0, 102), 2.0f), 0);
  EXPECT_EQ(f.Cull(VISphere(VIVect3(0, 0, 102.01f), 2.0f)), 1);
  EXPECT_EQ(f.Cull(VIVect3(0, 0, 50), 0.5f), 0);

  // A flat box whose eight corners all lie on the far plane is culled; one
  // reaching a little inside is kept.
  VIMatrix44 id;
  id.Identity();
  EXPECT_EQ(f.Cull(VIBBox(VIVect3(-1, -1, 100), VIVect3(1, 1, 100)), id), 1);
  EXPECT_EQ(f.Cull(VIBBox(VIVect3(-1, -1, 99.5f), VIVect3(1, 1, 100)), id), 0);
  VIMatrix44 move;
  move.Translate(VIVect3(0, 0, 200));
  EXPECT_EQ(f.Cull(VIBBox(VIVect3(-1, -1, -1), VIVect3(1, 1, 1)), move), 1);
}

TEST(VISweptShapes, PointInSolid) {
  const VICylinder cyl{VIVect3(0, 0, 0), VIVect3(0, 1, 0), 4.0f, 1.0f};
  const VICapsule cap{cyl.base, cyl.axis, cyl.length, cyl.radius};
  struct Case {
    VIVect3 p;
    int cylinder, capsule;
  } cases[] = {
      {{0, 2, 0}, 1, 1},  {{1, 2, 0}, 1, 1},       // on the side surface
      {{0, 0, 0}, 1, 1},  {{0, 4, 0}, 1, 1},       // on the end discs
      {{0, -1, 0}, 0, 1}, {{0, 5, 0}, 0, 1},       // tips of the caps
      {{0.8f, -0.8f, 0}, 0, 0},                    // beyond the base cap
      {{0, -1.01f, 0}, 0, 0}, {{1.01f, 2, 0}, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(cyl.PointInSolid(c.p), c.cylinder) << c.p.x << "," << c.p.y;
    EXPECT_EQ(cap.PointInSolid(c.p), c.capsule) << c.p.x << "," << c.p.y;
  }
}
