/*
 * Checks rigid-body arithmetic against hand-worked numbers: inertia setup, quaternion matrices,
 * force and torque sums, integration, impulses, point accelerations and the contact solver. Most
 * cases start from a cube whose inverse mass is 1 and whose inverse inertia is 1.5 about each
 * axis. Since setup gives the body a random turn about z, tests that depend on direction overwrite
 * the orientation. They then rebuild the matrix, which also refreshes the angular velocity from
 * the angular momentum, before calling the function being measured.
 */
#include "gamecore/objects/body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

_body cube(float size = 2.0f) {
  _body b;
  bodyInit(&b, 1.0f, 1.0f, size, size, size);
  bodyUpdateMatrix(&b);
  return b;
}

TEST(Body, InitMakesASolidBoxTurnedAboutZFromTheCosmeticState) {
  // Both generators get known seeds so a draw from either one shows. Setup must advance eRandState
  // and leave syncRandState at 7.
  eRandState = 99;
  syncRandState = 7;
  _body b;
  bodyInit(&b, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f);
  // 12 / (1 * (2*2 + 2*2)) = 1.5, the same on each axis of a cube.
  EXPECT_FLOAT_EQ(b.invInertia.x, 1.5f);
  EXPECT_FLOAT_EQ(b.invInertia.y, 1.5f);
  EXPECT_FLOAT_EQ(b.invInertia.z, 1.5f);
  EXPECT_FLOAT_EQ(b.invMass, 1.0f);
  EXPECT_NE(eRandState, 99u);
  EXPECT_EQ(syncRandState, 7u);
  EXPECT_FLOAT_EQ(b.orientation.x, 0.0f);
  EXPECT_FLOAT_EQ(b.orientation.y, 0.0f);
  Quat q = b.orientation;
  EXPECT_NEAR(q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
  // A turn about z keeps the vertical axis.
  EXPECT_NEAR(b.rotation.m[2][2], 1.0f, 1e-6f);

  _body flat;
  bodyInit(&flat, 2.0f, 3.0f, 1.0f, 2.0f, 4.0f);
  EXPECT_FLOAT_EQ(flat.invMass, 0.5f);
  // The third argument scales the inertia but not the mass: 2 * 3 = 6 here, while invMass stays
  // 1/2. Each axis uses the squares of the other two sides, so x takes 2*2 + 4*4 = 20.
  EXPECT_FLOAT_EQ(flat.invInertia.x, 12.0f / (6.0f * 20.0f));
  EXPECT_FLOAT_EQ(flat.invInertia.y, 12.0f / (6.0f * 17.0f));
  EXPECT_FLOAT_EQ(flat.invInertia.z, 12.0f / (6.0f * 5.0f));
}

TEST(Body, QuaternionMatricesFollowTheColumnConvention) {
  // A quarter turn about z: M·(1, 0, 0) = (0, 1, 0).
  float h = std::sqrt(0.5f);
  Quat q = {0.0f, 0.0f, h, h};
  Matrix33 m;
  quaternionToMatrixT(&m, &q);
  EXPECT_NEAR(m.m[0][0], 0.0f, 1e-6f);
  EXPECT_NEAR(m.m[1][0], 1.0f, 1e-6f);
  EXPECT_NEAR(m.m[0][1], -1.0f, 1e-6f);
  float m44[16];
  // Twice unit length, yet the 4x4 result must equal the 3x3 one from the unit quaternion.
  Quat unnormalised = {0.0f, 0.0f, 2.0f * h, 2.0f * h};
  quaternionToMatrix(m44, &unnormalised);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m44[i * 4 + j], m.m[i][j], 1e-6f) << i << j;
  EXPECT_EQ(m44[3], 0.0f);
  EXPECT_EQ(m44[12], 0.0f);
  EXPECT_EQ(m44[14], 0.0f);
  EXPECT_EQ(m44[15], 1.0f);
}

TEST(Body, ForcesAtAPointAddTorqueAboutTheCentre) {
  _body b = cube();
  // Away from the origin, a lever arm wrongly measured from the world origin would show up as a
  // torque of y = -30 at the centre.
  b.position = {10, 0, 0};
  Point3 F = {0, 0, 0}, T = {0, 0, 0};
  Point3 force = {0, 0, 3};
  Point3 centre = {10, 0, 0};
  bodyAddForce(&b, &centre, &force, &F, &T);
  EXPECT_EQ(F.z, 3.0f);
  EXPECT_EQ(T.x, 0.0f);
  EXPECT_EQ(T.y, 0.0f);
  EXPECT_EQ(T.z, 0.0f);
  Point3 edge = {11, 0, 0};
  // F and T are running sums, so the second force brings F.z from 3 to 6.
  bodyAddForce(&b, &edge, &force, &F, &T);
  EXPECT_EQ(F.z, 6.0f);
  EXPECT_FLOAT_EQ(T.y, -3.0f);  // (1, 0, 0) × (0, 0, 3)
}

TEST(Body, ApplyForceIntegratesMomentaAndTurnsButLeavesThePosition) {
  _body b = cube();
  b.position = {1, 2, 3};
  b.orientation = {0, 0, 0, 1};
  b.angularMomentum = {0, 0, 0.1f};
  bodyUpdateMatrix(&b);
  EXPECT_FLOAT_EQ(b.angularVelocity.z, 0.15f);
  // Over dt = 2 the angular momentum becomes 0.1 + 0.2 * 2 = 0.5, giving a velocity of 0.75. The
  // turn still uses the 0.15 from before the step.
  bodyApplyForce(&b, {0, 0, -0.5f}, {0, 0, 0.2f}, 2.0f);
  EXPECT_FLOAT_EQ(b.momentum.z, -1.0f);
  EXPECT_FLOAT_EQ(b.angularMomentum.z, 0.5f);
  EXPECT_FLOAT_EQ(b.angularVelocity.z, 0.75f);
  EXPECT_EQ(b.position.x, 1.0f);
  EXPECT_EQ(b.position.z, 3.0f);
  // q += dt/2 (ω, 0) ⊗ q: from the identity, z grows by 0.15 before normalising.
  float len = std::sqrt(1.0f + 0.15f * 0.15f);
  EXPECT_NEAR(b.orientation.z, 0.15f / len, 1e-6f);
  EXPECT_NEAR(b.orientation.w, 1.0f / len, 1e-6f);
  EXPECT_NEAR(b.rotation.m[1][0], 2.0f * b.orientation.z * b.orientation.w, 1e-6f);
}

TEST(Body, ImpulsesScaleTheApproachingNormalVelocity) {
  struct Case {
    const char* what;
    Point3 velocity;
    Point3 spin;   // angular momentum
    Point3 point;  // offset from the centre
    float factor;
    float expectedVn;  // normal velocity at the point afterwards
  };
  const std::vector<Case> cases = {
      {"separating point, factor 0: nothing", {0, 0, 2}, {0, 0, 0}, {0, 0, -1}, 0.0f, 2.0f},
      {"approaching, factor 0 stops it", {0, 0, -2}, {0, 0, 0}, {0, 0, -1}, 0.0f, 0.0f},
      {"approaching, factor -1 reflects it", {0, 0, -2}, {0, 0, 0}, {0, 0, -1}, -1.0f, 2.0f},
      {"off-centre corner, factor -0.4", {0.3f, 0, -1}, {0.2f, -0.1f, 0.05f}, {1, 1, -1}, -0.4f, 0.0f},
  };
  for (const Case& c : cases) {
    _body b = cube();
    b.orientation = {0, 0, 0, 1};
    // With an inverse mass of 1, momentum and velocity are the same numbers.
    b.momentum = c.velocity;
    b.angularMomentum = c.spin;
    bodyUpdateMatrix(&b);
    Point3 p = c.point;
    Point3 before;
    bodyGetVelocity(&b, &p, &before);
    bodyApplyImpulse(&b, p, {0, 0, 1}, c.factor);
    Point3 after;
    bodyGetVelocity(&b, &p, &after);
    // In the corner case the spin adds 0.3 + 0.15 = 0.45 to -1, so the point approaches at -0.55
    // and must leave at 0.22.
    float expected = c.factor == -0.4f ? -0.4f * before.z : c.expectedVn;
    EXPECT_NEAR(after.z, expected, 1e-5f) << c.what;
    if (before.z > 0) {
      EXPECT_EQ(b.momentum.z, c.velocity.z) << c.what;
    }
  }
}

TEST(Body, EffectiveMassAndAccelerationOfAPoint) {
  _body b = cube();
  b.orientation = {0, 0, 0, 1};
  bodyUpdateMatrix(&b);
  Point3 centre = {0, 0, 0};
  EXPECT_FLOAT_EQ(computeDelAccel(&b, &centre, {0, 0, 1}), 1.0f);
  // At (1, 0, 0) along z: 1 / (1 + 1.5) from the turn about y.
  Point3 side = {1, 0, 0};
  EXPECT_FLOAT_EQ(computeDelAccel(&b, &side, {0, 0, 1}), 1.0f / 2.5f);
  // Force and torque are passed separately, so the linear 2 and the turning 1.5 add up to 3.5.
  Point3 force = {0, 0, 2}, torque = {0, -1, 0}, acc;
  bodyGetAcceleration(&b, &side, &force, &torque, &acc);
  // α = (0, -1.5, 0); α × (1, 0, 0) = (0, 0, 1.5).
  EXPECT_FLOAT_EQ(acc.z, 3.5f);
}

TEST(Body, ContactForcesAreNonNegativeAndComplementary) {
  {
    // The 9 in f is a marker that the solver must overwrite. a goes in as the acceleration without
    // contact forces and comes out with them included: f = 4 / 2 = 2.
    float A[1] = {2.0f}, a[1] = {-4.0f}, f[1] = {9.0f};
    findContactForces(1, a, A, f);
    EXPECT_FLOAT_EQ(f[0], 2.0f);
    EXPECT_FLOAT_EQ(a[0], 0.0f);
  }
  {
    float A[1] = {2.0f}, a[1] = {3.0f}, f[1] = {9.0f};
    findContactForces(1, a, A, f);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(a[0], 3.0f);
  }
  // Three coupled contacts: two pressed, one that the others' forces lift
  // off, and one already separating that the forces must leave at >= 0.
  const int n = 3;
  // Holding the first two contacts at zero acceleration would need f[1] = -1/3, a pull. So f[1] is
  // 0, f[0] is 3 / 2 = 1.5, and a ends as (0, 0.5, 1.25).
  float A[9] = {2.0f, 1.0f, 0.5f, 1.0f, 2.0f, 1.5f, 0.5f, 1.5f, 2.0f};
  float a0[3] = {-3.0f, -1.0f, 0.5f};
  float a[3], f[3];
  for (int i = 0; i < n; ++i) a[i] = a0[i];
  findContactForces(n, a, A, f);
  for (int i = 0; i < n; ++i) {
    float expected = a0[i];
    // Rebuilt from the saved a0, because the solver overwrites a.
    for (int k = 0; k < n; ++k) expected += A[i * n + k] * f[k];
    EXPECT_NEAR(a[i], expected, 1e-5f) << i;
    EXPECT_GE(f[i], -1e-6f) << i;
    EXPECT_GE(a[i], -1e-5f) << i;
    EXPECT_NEAR(f[i] * a[i], 0.0f, 1e-5f) << i;
  }
  EXPECT_GT(f[0], 0.0f);
}

}  // namespace
