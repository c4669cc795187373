#include <gtest/gtest.h>

#include <cmath>

#include "frontend/core/math/vicollide.h"

namespace {

// A large triangle in the plane y = 0 whose front faces +Y.
const VIVect3 kA(-10, 0, -10), kB(10, 0, -10), kC(-10, 0, 10);

void expectPointNear(const VIVect3 &a, const VIVect3 &b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

VICollSphere sphere(const VIVect3 &from, const VIVect3 &to, float r) {
  VICollSphere s;
  s.Init(from, to, r);
  return s;
}

VICollRay ray(const VIVect3 &from, const VIVect3 &to) {
  VICollRay r;
  r.Init(from, to);
  return r;
}

}  // namespace

TEST(VICollRecords, InitPrecalcAndTransformingInit) {
  VICollRay r = ray(VIVect3(1, 2, 3), VIVect3(1, 2, 7));
  EXPECT_EQ(r.delta, VIVect3(0, 0, 4));
  EXPECT_EQ(r.length, 4.0f);
  EXPECT_EQ(r.invLength, 0.25f);
  EXPECT_EQ(r.direction, VIVect3(0, 0, 1));
  EXPECT_EQ(r.travelDirection, r.direction);
  EXPECT_EQ(r.hitTime, 1.0f);
  EXPECT_EQ(r.hitMaterial, -1);

  VICollRay zero = ray(VIVect3(1, 1, 1), VIVect3(1, 1, 1));
  EXPECT_EQ(zero.invLength, 0.0f);
  EXPECT_EQ(zero.direction, VIVect3());

  // Through a scale-2 rotation with translation: points move, the travel
  // direction stays unit, the hit so far is kept.
  VIMatrix44 m;
  m.Transform(VIVect3(3.14159265f / 2, 0, 0), 2.0f, VIVect3(10, 0, 0));
  r.hitTime = 0.5f;
  r.hitMaterial = 4;
  VICollRay t;
  t.Init(r, m);
  expectPointNear(t.start, VIVect3(16, 4, -2));
  expectPointNear(t.travelDirection, VIVect3(1, 0, 0));
  EXPECT_NEAR(t.length, 8.0f, 1e-5f);
  EXPECT_EQ(t.hitTime, 0.5f);
  EXPECT_EQ(t.hitMaterial, 4);
  expectPointNear(t.GetHitPoint(), VIVect3(20, 4, -2));
  EXPECT_NEAR(t.GetHitDistance(), 4.0f, 1e-5f);

  VICollSphere s = sphere(VIVect3(0, 0, 0), VIVect3(1, 0, 0), 1.0f);
  VIMatrix44 scale;
  scale.Scale(2.0f);
  VICollSphere big;
  big.Init(s, scale);
  EXPECT_EQ(big.radius, 2.0f);
  EXPECT_EQ(big.invRadius, 0.5f);
  EXPECT_EQ(big.end, VIVect3(2, 0, 0));

  VIPickSegment p;
  p.Init(VIVect3(0, 0, 0), VIVect3(0, 0, 2));
  EXPECT_EQ(p.GetHitColor(), VIColor32F(0, 0, 0, 1));
  EXPECT_EQ(p.GetHitMaterial(), -1);
  p.hitNormal = VIVect3(0, 1, 0);
  p.hitTime = 0.25f;
  p.hitMaterial = 3;
  VIPickSegment q;
  q.Init(p, m);
  expectPointNear(q.hitNormal, VIVect3(0, 1, 0));
  EXPECT_EQ(q.GetHitTime(), 0.25f);
  EXPECT_EQ(q.GetHitMaterial(), 3);
  q.Precalc();
  EXPECT_EQ(q.GetHitTime(), 1.0f);
  EXPECT_EQ(q.GetHitMaterial(), -1);
}

TEST(VICollPrim, SweptSphereAgainstTriangleFaceEdgeAndPoint) {
  // Face: centre at 5 above, radius 1, falling 10: touches at 4/10.
  VICollSphere s = sphere(VIVect3(0, 5, 0), VIVect3(0, -5, 0), 1.0f);
  ASSERT_EQ(VICollide::Collide(s, 9, kA, kB, kC), 1);
  EXPECT_FLOAT_EQ(s.hitTime, 0.4f);
  EXPECT_EQ(s.hitNormal, VIVect3(0, 1, 0));
  EXPECT_EQ(s.hitMaterial, 9);

  // From behind, or stopping short of touching: nothing.
  VICollSphere back = sphere(VIVect3(0, -5, 0), VIVect3(0, 5, 0), 1.0f);
  EXPECT_EQ(VICollide::Collide(back, 9, kA, kB, kC), 0);
  VICollSphere shy = sphere(VIVect3(0, 5, 0), VIVect3(0, 1, 0), 1.0f);
  EXPECT_EQ(VICollide::Collide(shy, 9, kA, kB, kC), 0);

  // Already overlapping the face: time 0 with the plane normal.
  VICollSphere overlap = sphere(VIVect3(0, 0.5f, 0), VIVect3(0, -5, 0), 1.0f);
  ASSERT_EQ(VICollide::Collide(overlap, 9, kA, kB, kC), 1);
  EXPECT_EQ(overlap.hitTime, 0.0f);
  EXPECT_EQ(overlap.hitNormal, VIVect3(0, 1, 0));

  // Parallel to the plane at half the radius: only the edges can be hit.
  // The edge c-a lies along x = -10; contact when the centre is one radius
  // from that line: x = -10 - sqrt(0.75).
  VICollSphere slide = sphere(VIVect3(-20, 0.5f, 0), VIVect3(0, 0.5f, 0), 1.0f);
  slide.hitMaterial = 77;
  ASSERT_EQ(VICollide::Collide(slide, 9, kA, kB, kC), 1);
  EXPECT_NEAR(slide.hitTime, (10.0f - sqrtf(0.75f)) / 20.0f, 1e-6f);
  expectPointNear(slide.hitNormal, VIVect3(-sqrtf(0.75f), 0.5f, 0));
  EXPECT_EQ(slide.hitMaterial, 77);  // edges leave the material alone

  // Falling past the face beside it, near the edge a-b: the edge, not the
  // face, is hit.
  VICollSphere side = sphere(VIVect3(0, 5, -10.5f), VIVect3(0, -5, -10.5f), 1.0f);
  ASSERT_EQ(VICollide::Collide(side, 9, kA, kB, kC), 1);
  expectPointNear(side.hitNormal, VIVect3(0, sqrtf(0.75f), -0.5f));
  EXPECT_NEAR(side.hitTime, (5.0f - sqrtf(0.75f)) / 10.0f, 1e-6f);

  // An edge on its own; a path that passes beyond its end misses it.
  VICollSphere e = sphere(VIVect3(-5, 0, 0), VIVect3(5, 0, 0), 1.0f);
  ASSERT_EQ(VICollide::Collide(e, VIVect3(0, 0, -5), VIVect3(0, 0, 5)), 1);
  EXPECT_FLOAT_EQ(e.hitTime, 0.4f);
  expectPointNear(e.hitNormal, VIVect3(-1, 0, 0));
  VICollSphere past = sphere(VIVect3(-5, 0, 6), VIVect3(5, 0, 6), 1.0f);
  EXPECT_EQ(VICollide::Collide(past, VIVect3(0, 0, -5), VIVect3(0, 0, 5)), 0);
  // Moving along the edge: only its corner a counts.
  VICollSphere along = sphere(VIVect3(0, 0, -10), VIVect3(0, 0, 10), 1.0f);
  ASSERT_EQ(VICollide::Collide(along, VIVect3(0, 0, -5), VIVect3(0, 0, 5)), 1);
  EXPECT_FLOAT_EQ(along.hitTime, 0.2f);
  expectPointNear(along.hitNormal, VIVect3(0, 0, -1));

  // A point: ahead, overlapping at the start, and behind.
  struct Case {
    VIVect3 from, to;
    int hit;
    float time;
    VIVect3 normal;
  } points[] = {
      {{-5, 0, 0}, {5, 0, 0}, 1, 0.4f, {-1, 0, 0}},
      {{-0.5f, 0, 0}, {5, 0, 0}, 1, 0.0f, {-1, 0, 0}},
      {{-0.5f, 0, 0}, {-5, 0, 0}, 0, 1.0f, {0, 0, 0}},
      {{-5, 1, 0}, {5, 1, 0}, 0, 1.0f, {0, 0, 0}},  // grazes: disc = 0
  };
  for (const Case &c : points) {
    VICollSphere p = sphere(c.from, c.to, 1.0f);
    EXPECT_EQ(VICollide::Collide(p, VIVect3(0, 0, 0)), c.hit) << c.from.x;
    EXPECT_FLOAT_EQ(p.hitTime, c.time);
    expectPointNear(p.hitNormal, c.normal);
  }
}

TEST(VICollPrim, RaysAgainstTrianglesSpheresAndCylinders) {
  struct Case {
    VIVect3 from, to;
    int hit;
  } cases[] = {
      {{-2, 5, 0}, {-2, -5, 0}, 1}, {{0, 0, 0}, {0, -5, 0}, 0},    // starts on the plane
      {{0, 5, 0}, {0, 0, 0}, 0},    {{0, -5, 0}, {0, 5, 0}, 0},    // ends on it; from behind
      {{20, 5, 0}, {20, -5, 0}, 0}, {{10, 5, 10}, {10, -5, 10}, 0},  // beside the triangle
      {{0, 5, 0}, {0, -5, 0}, 1},   {{-10, 5, 3}, {-10, -5, 3}, 1},  // on the edges b-c, c-a
  };
  for (const Case &c : cases) {
    VICollRay r = ray(c.from, c.to);
    EXPECT_EQ(VICollide::Collide(r, 3, kA, kB, kC), c.hit) << c.from.x << "," << c.from.z;
    if (c.hit) {
      EXPECT_FLOAT_EQ(r.hitTime, 0.5f);
      EXPECT_EQ(r.hitMaterial, 3);
    }
  }

  // Two triangles hit at the same time: the first one tested keeps it.
  VICollRay r = ray(VIVect3(0, 5, 0), VIVect3(0, -5, 0));
  ASSERT_EQ(VICollide::Collide(r, 1, kA, kB, kC), 1);
  EXPECT_EQ(VICollide::Collide(r, 2, kA, kB, kC), 0);
  EXPECT_EQ(r.hitMaterial, 1);

  // Spheres.
  VICollRay rs = ray(VIVect3(-5, 0, 0), VIVect3(5, 0, 0));
  ASSERT_EQ(VICollide::Collide(rs, VISphere(VIVect3(0, 0, 0), 2.0f)), 1);
  EXPECT_FLOAT_EQ(rs.hitTime, 0.3f);
  EXPECT_EQ(rs.hitNormal, VIVect3(-1, 0, 0));
  EXPECT_EQ(rs.hitMaterial, -1);

  VICollSphere in = sphere(VIVect3(1, 0, 0), VIVect3(-5, 0, 0), 0.5f);
  ASSERT_EQ(VICollide::Collide(in, VISphere(VIVect3(0, 0, 0), 1.0f)), 1);
  EXPECT_EQ(in.hitTime, 0.0f);
  EXPECT_EQ(in.hitNormal, VIVect3(1, 0, 0));
  VICollSphere away = sphere(VIVect3(1, 0, 0), VIVect3(5, 0, 0), 0.5f);
  EXPECT_EQ(VICollide::Collide(away, VISphere(VIVect3(0, 0, 0), 1.0f)), 0);

  // The side of a cylinder, not beyond its ends.
  VICylinder cyl{VIVect3(0, 0, 0), VIVect3(0, 1, 0), 4.0f, 1.0f};
  VICollRay rc = ray(VIVect3(-5, 2, 0), VIVect3(5, 2, 0));
  ASSERT_EQ(VICollide::CollideNoCaps(rc, cyl), 1);
  EXPECT_FLOAT_EQ(rc.hitTime, 0.4f);
  expectPointNear(rc.hitNormal, VIVect3(-1, 0, 0));
  VICollRay over = ray(VIVect3(-5, 5, 0), VIVect3(5, 5, 0));
  EXPECT_EQ(VICollide::CollideNoCaps(over, cyl), 0);
  VICollRay parallel = ray(VIVect3(0.5f, -5, 0), VIVect3(0.5f, 5, 0));
  EXPECT_EQ(VICollide::CollideNoCaps(parallel, cyl), 0);
}

TEST(VICollPrim, SweptSphereAgainstCapsule) {
  VICapsule cap;
  cap.base = VIVect3(0, 0, 0);
  cap.axis = VIVect3(0, 1, 0);
  cap.length = 4;
  cap.radius = 1;
  struct Case {
    VIVect3 from, to;
    int hit;
    float time;
    VIVect3 normal;
  } cases[] = {
      {{-5, 2, 0}, {5, 2, 0}, 1, 0.35f, {-1, 0, 0}},   // side
      {{0, -5, 0}, {0, 5, 0}, 1, 0.35f, {0, -1, 0}},   // base cap from below
      {{0, 9, 0}, {0, -1, 0}, 1, 0.35f, {0, 1, 0}},    // far cap from above
      {{0.5f, 2, 0}, {5, 2, 0}, 0, 1.0f, {0, 0, 0}},   // starts in the core
      {{0, -1, 0}, {0, 5, 0}, 1, 0.0f, {0, -1, 0}},    // starts in the base end region
      {{-1.2f, 2, 0}, {5, 2, 0}, 1, 0.0f, {-1, 0, 0}},  // starts touching the side
      {{-1.2f, 2, 0}, {-5, 2, 0}, 0, 1.0f, {0, 0, 0}},  // the same, leaving
      {{-5, 7, 0}, {5, 7, 0}, 0, 1.0f, {0, 0, 0}},     // passes above
  };
  for (const Case &c : cases) {
    VICollSphere s = sphere(c.from, c.to, 0.5f);
    EXPECT_EQ(VICollide::Collide(s, cap), c.hit) << c.from.x << "," << c.from.y;
    EXPECT_NEAR(s.hitTime, c.time, 1e-6f);
    expectPointNear(s.hitNormal, c.normal);
  }
}

TEST(VICollPrim, QuickRejections) {
  const VIBBox box(VIVect3(0, 0, 0), VIVect3(1, 1, 1));
  VICollRay beyond = ray(VIVect3(1.5f, -3, 0), VIVect3(1.5f, 3, 0));
  EXPECT_EQ(VICollide::Cull(beyond, box), 1);
  VICollSphere grown = sphere(VIVect3(1.5f, -3, 0), VIVect3(1.5f, 3, 0), 1.0f);
  EXPECT_EQ(VICollide::Cull(grown, box), 0);  // the box grows by the radius
  VICollRay across = ray(VIVect3(-1, 0.5f, 0.5f), VIVect3(2, 0.5f, 0.5f));
  EXPECT_EQ(VICollide::Cull(across, box), 0);

  const VISphere obstacle(VIVect3(0, 0, 0), 1.0f);
  VICollSphere touching = sphere(VIVect3(1.2f, 0, 0), VIVect3(5, 0, 0), 0.5f);
  EXPECT_EQ(VICollide::Cull(touching, obstacle), 0);  // overlapping at the start
  VICollRay leaving = ray(VIVect3(2, 0, 0), VIVect3(5, 0, 0));
  EXPECT_EQ(VICollide::Cull(leaving, obstacle), 1);
  VICollRay missing = ray(VIVect3(-5, 2, 0), VIVect3(5, 2, 0));
  EXPECT_EQ(VICollide::Cull(missing, obstacle), 1);
  VICollRay towards = ray(VIVect3(-5, 0, 0), VIVect3(5, 0, 0));
  EXPECT_EQ(VICollide::Cull(towards, obstacle), 0);
  towards.hitTime = 0.4f;  // entry at 0.4 is not nearer
  EXPECT_EQ(VICollide::Cull(towards, obstacle), 1);
}

TEST(VICollRay, Skitter) {
  // No hit: nothing to do, the ray is unchanged.
  VICollRay r = ray(VIVect3(0, 0, 0), VIVect3(10, 0, 0));
  EXPECT_EQ(r.Skitter(VIVect3(0, 1, 0)), 0);
  EXPECT_EQ(r.end, VIVect3(10, 0, 0));

  // Head-on into a wall: the slide vanishes.
  r.hitTime = 0.5f;
  r.hitNormal = VIVect3(-1, 0, 0);
  EXPECT_EQ(r.Skitter(VIVect3(0, 1, 0)), 0);

  // A wall at 45 degrees: slide along it, nudged off it, from the hit point.
  const float h = sqrtf(0.5f);
  r.hitNormal = VIVect3(-h, 0, h);
  r.hitMaterial = 2;
  ASSERT_EQ(r.Skitter(VIVect3(0, 1, 0)), 1);
  VIVect3 s(h + 0.01f * -h, 0, h + 0.01f * h);
  s.Normalize();
  float slide = 0.5f * 10.0f * Dot(s, VIVect3(1, 0, 0));
  expectPointNear(r.start, VIVect3(5, 0, 0));
  expectPointNear(r.end, VIVect3(5, 0, 0) + s * slide, 1e-5f);
  EXPECT_EQ(r.hitTime, 1.0f);
  EXPECT_EQ(r.hitMaterial, -1);
  EXPECT_EQ(r.hitNormal, VIVect3());
  EXPECT_EQ(r.travelDirection, VIVect3(1, 0, 0));

  // The axis component is removed from the normal and from the slide: a
  // ramp rising ahead turns a level walk into a level sideways slide.
  VICollRay walk = ray(VIVect3(0, 0, 0), VIVect3(0, 0, 10));
  walk.hitTime = 0.2f;
  walk.hitNormal = VIVect3(0.6f, 0.48f, -0.64f);
  ASSERT_EQ(walk.Skitter(VIVect3(0, 1, 0)), 1);
  EXPECT_EQ(walk.end.y, 0.0f);
  EXPECT_GT(walk.end.x, 0.0f);
  EXPECT_GT(walk.end.z, walk.start.z);
}
