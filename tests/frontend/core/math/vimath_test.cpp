#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "frontend/core/math/vimatrix33.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/math/vimatrix44d.h"
#include "frontend/core/math/viquat.h"

namespace {

const float kPi = 3.14159265f;

void expectMathNear(const VIVect3 &a, const VIVect3 &b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

void expectMathNear(const VIMatrix44 &a, const VIMatrix44 &b, float eps = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[r][c], b[r][c], eps) << "m" << r << c;
}

VIMatrix44 fromRows(std::initializer_list<float> v) {
  VIMatrix44 m;
  int i = 0;
  for (float f : v) {
    m[i / 4][i % 4] = f;
    ++i;
  }
  return m;
}

// Exactly equal elements (a zero of either sign equals zero).
bool sameElements(const VIMatrix44 &a, const VIMatrix44 &b) {
  for (int r = 0; r < 4; ++r)
    if (!(a[r] == b[r])) return false;
  return true;
}

}  // namespace

TEST(VIVect, NormalizeTreatsOnlyExactZeroAsZeroAndCountsW) {
  VIVect3 zero;
  EXPECT_EQ(zero.Normalize(), 0);
  EXPECT_EQ(zero, VIVect3());
  EXPECT_EQ(zero.NormalizeMagn(), 0.0f);

  VIVect3 tiny(1e-20f, 0, 0);  // squared length 1e-40 is representable
  EXPECT_EQ(tiny.Normalize(), 1);
  EXPECT_NEAR(tiny.x, 1.0f, 1e-5f);

  VIVect3 v(3, 0, 4);
  EXPECT_FLOAT_EQ(v.NormalizeMagn(), 5.0f);
  expectMathNear(v, VIVect3(0.6f, 0, 0.8f), 1e-7f);

  VIVect4 w(0, 0, 0, 2);
  EXPECT_EQ(w.Normalize(), 1);
  EXPECT_EQ(w, VIVect4(0, 0, 0, 1));
  EXPECT_FLOAT_EQ(VIVect4(0, 0, 0, 1).Distance(VIVect4()), 1.0f);
  EXPECT_FLOAT_EQ(VIVect4(1, 2, 3, 4).DistanceSquared(VIVect4(0, 0, 0, 0)), 30.0f);

  VIVect2 p(0, -2);
  EXPECT_EQ(p.Normalize(), 1);
  EXPECT_EQ(p, VIVect2(0, -1));
  VIVect4D d(0, 0, 0, 0);
  EXPECT_EQ(d.Normalize(), 0);
}

TEST(VIVect, HeadingPitchSetAndRead) {
  struct Case {
    float h, p, r;
    VIVect3 dir;
  } cases[] = {
      {0, 0, 0, {0, 0, 1}},        {0, 0, 1.3f, {0, 0, 1}},   // roll never moves it
      {kPi / 2, 0, 0, {1, 0, 0}},  {0, kPi / 2, 0, {0, -1, 0}},
  };
  for (const Case &c : cases) {
    VIVect3 v;
    v.HPR(c.h, c.p, c.r);
    expectMathNear(v, c.dir, 1e-6f);
  }

  struct Read {
    VIVect3 v;
    float h, p;
  } reads[] = {{{1, 0, 0}, kPi / 2, 0}, {{0, -1, 0}, 0, kPi / 2}, {{0, 0, -5}, kPi, 0}};
  for (const Read &r : reads) {
    float h, p, roll = 7;
    r.v.HPR(&h, &p, &roll);
    EXPECT_NEAR(h, r.h, 1e-6f);
    EXPECT_NEAR(p, r.p, 1e-6f);
    EXPECT_EQ(roll, 0.0f);
  }

  // Reading then setting gives the unit direction back.
  VIVect3 v(2, -1, -3), back;
  float h, p, r;
  v.HPR(&h, &p, &r);
  back.HPR(h, p, r);
  v.Normalize();
  expectMathNear(back, v, 1e-6f);

  VIVect3 f;
  f = VIVect3D(0.1, 0.2, 0.3);
  EXPECT_EQ(f, VIVect3(0.1f, 0.2f, 0.3f));
}

TEST(VIMatrix44, RotationBuildersAgreeWithSingleAxisRotations) {
  VIMatrix44 m, axis, id;
  id.Identity();
  m.RotateHPR(VIVect3(0, 0, 0));
  EXPECT_TRUE(sameElements(m, id));

  const float a = 0.7f;
  m.RotateHPR(VIVect3(a, 0, 0));
  axis.RotateY(a);
  EXPECT_TRUE(sameElements(m, axis));
  m.RotateHPR(VIVect3(0, a, 0));
  axis.RotateX(a);
  EXPECT_TRUE(sameElements(m, axis));
  m.RotateHPR(VIVect3(0, 0, a));
  axis.RotateZ(a);
  EXPECT_TRUE(sameElements(m, axis));

  // Right-handed turns: X takes +Y to +Z, Y takes +Z to +X, Z takes +X to +Y.
  VIVect3 out;
  axis.RotateX(kPi / 2);
  axis.Mul(VIVect3(0, 1, 0), out);
  expectMathNear(out, VIVect3(0, 0, 1));
  axis.RotateY(kPi / 2);
  axis.Mul(VIVect3(0, 0, 1), out);
  expectMathNear(out, VIVect3(1, 0, 0));
  axis.RotateZ(kPi / 2);
  axis.Mul(VIVect3(1, 0, 0), out);
  expectMathNear(out, VIVect3(0, 1, 0));

  // The HPR matrix is roll, then pitch, then heading; its row 2 is the HPR
  // direction.
  const VIVect3 hpr(0.4f, -0.9f, 2.1f);
  VIMatrix44 rz, rx, ry, prod;
  rz.RotateZ(hpr.z);
  rx.RotateX(hpr.y);
  ry.RotateY(hpr.x);
  prod.Mul(rz, rx);
  prod.Mul(prod, ry);
  m.RotateHPR(hpr);
  expectMathNear(m, prod);
  VIVect3 dir;
  dir.HPR(hpr.x, hpr.y, hpr.z);
  VIVect4 d4 = VIVect4(0, 0, 1, 0) * m;
  expectMathNear(d4.XYZ(), dir, 1e-6f);

  // The quaternion rotations are those of the same axis rotations.
  VIQuat q;
  q.ConvertFrom(hpr);
  VIMatrix44 fromQ;
  fromQ.Rotate(q);
  expectMathNear(fromQ, m);
  VIQuat q2(q.x * 3, q.y * 3, q.z * 3, q.w * 3);  // any length
  fromQ.Rotate(q2);
  expectMathNear(fromQ, m);
}

TEST(VIMatrix44, EulerRoundTripsIncludingTheDegenerateBranch) {
  const float angles[][3] = {{0, 0, 0},         {0.5f, 0.2f, -0.3f}, {-3.0f, 1.5f, 3.0f},
                             {2.5f, -1.5f, 0.1f}, {-0.1f, 0.0f, -2.9f}, {1.0f, -1.2f, 1.0f}};
  for (const auto &a : angles) {
    VIMatrix44 m;
    VIVect3 hpr(a[0], a[1], a[2]), back;
    m.RotateHPR(hpr);
    m.ConvertToEulerZXY(back);
    expectMathNear(back, hpr, 2e-4f);

    // The quaternion route gives the same angles.
    VIQuat q;
    q.ConvertFrom(hpr);
    q.ConvertTo(back);
    expectMathNear(back, hpr, 2e-4f);

    // ConvertToEulerXYZ reads the X(z) * Y(y) * Z(x) product.
    VIMatrix44 rx, ry, rz, prod;
    rx.RotateX(a[2]);
    ry.RotateY(a[1]);
    rz.RotateZ(a[0]);
    prod.Mul(rx, ry);
    prod.Mul(prod, rz);
    prod.ConvertToEulerXYZ(back);
    expectMathNear(back, VIVect3(a[0], a[1], a[2]), 2e-4f);
  }

  // Pitch exactly +90 degrees: row 2 is (0, -1, 0). Heading and roll are not
  // separable; the result is heading 0 and roll r - h.
  const float h = 0.6f, r = 1.1f;
  const float sh = sinf(h), ch = cosf(h), sr = sinf(r), cr = cosf(r);
  VIMatrix44 m = fromRows({cr * ch + sr * sh, 0, -cr * sh + sr * ch, 0,  //
                           -sr * ch + cr * sh, 0, sr * sh + cr * ch, 0,  //
                           0, -1, 0, 0,                                  //
                           0, 0, 0, 1});
  VIVect3 out;
  m.ConvertToEulerZXY(out);
  EXPECT_EQ(out.x, 0.0f);
  EXPECT_FLOAT_EQ(out.y, kPi / 2);
  EXPECT_NEAR(out.z, r - h, 1e-6f);

  // The XYZ reading has its own degenerate branch (row 0 = (0, 0, -1)).
  VIMatrix44 ry;
  ry = fromRows({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1});
  ry.ConvertToEulerXYZ(out);
  expectMathNear(out, VIVect3(0, kPi / 2, 0), 1e-6f);
}

TEST(VIMatrix44, InvertSingularPermutedAndAliased) {
  VIMatrix44 zero, out;
  EXPECT_EQ(out.Invert(zero), -1);

  // Rank 3: the fourth pivot is exactly zero.
  VIMatrix44 rank3 = fromRows({1, 2, 3, 0, 0, 1, 4, 0, 1, 3, 7, 0, 0, 0, 0, 1});
  EXPECT_EQ(out.Invert(rank3), -1);

  // Zeros on the diagonal need the row swaps; the inverse of a permutation is
  // its transpose, exactly.
  VIMatrix44 perm = fromRows({0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0});
  ASSERT_EQ(out.Invert(perm), 0);
  VIMatrix44 t;
  t.Transpose(perm);
  EXPECT_TRUE(sameElements(out, t));

  // A general matrix into itself gives the same bits as into another matrix.
  VIMatrix44 g = fromRows({2, -1, 0, 3, 1, 4, -2, 0, 0.5f, 0, 3, 1, 7, 2, -1, 5});
  VIMatrix44 other, self = g, id, prod;
  ASSERT_EQ(other.Invert(g), 0);
  ASSERT_EQ(self.Invert(self), 0);
  EXPECT_TRUE(sameElements(self, other));
  prod.Mul(g, other);
  id.Identity();
  expectMathNear(prod, id, 1e-5f);
}

TEST(VIMatrix44, InvertAffine) {
  VIMatrix44 m, inv, expect;
  m.Transform(VIVect3(0, 0, 0), 2.0f, VIVect3(1, 2, 3));
  inv.InvertAffine(m);
  expect = fromRows({0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -0.5f, -1, -1.5f, 1});
  EXPECT_TRUE(sameElements(inv, expect));

  // Non-uniform scale with rotation: the exact inverse, not the transpose;
  // aliasing the argument is allowed.
  m.Transform(VIVect3(0.3f, -0.2f, 1.0f), VIVect3(2, 0.5f, 3), VIVect3(-4, 5, 6));
  VIMatrix44 general, prod, id;
  ASSERT_EQ(general.Invert(m), 0);
  inv = m;
  inv.InvertAffine(inv);
  expectMathNear(inv, general, 1e-5f);
  prod.Mul(m, inv);
  id.Identity();
  expectMathNear(prod, id, 1e-5f);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(inv[c].w, c == 3 ? 1.0f : 0.0f);
}

TEST(VIMatrix44, VectorProductsAndBlends) {
  // A perspective-like matrix with a non-trivial column 3.
  VIMatrix44 m = fromRows({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 1, 4, 5, 6, 0});
  VIVect3 p(1, 1, 2), out3;
  m.Mul(p, out3);
  EXPECT_EQ(out3, VIVect3(5, 7, 12));  // undivided
  VIVect4 out4 = p * m;
  EXPECT_EQ(out4, VIVect4(5, 7, 12, 2));
  VIVect4 v(1, 1, 2, 0);
  m.Mul(v, v);  // in place
  EXPECT_EQ(v, VIVect4(1, 2, 6, 2));
  m.SubMatrixMul(p, out3);
  EXPECT_EQ(out3, VIVect3(1, 2, 6));

  // Blends: two matrices with weights 0.25 and 0.75 sum like the weighted
  // products.
  VIMatrix44 a, b;
  a.Translate(VIVect3(4, 0, 0));
  b.Scale(2.0f);
  VIVect4 acc;
  a.BlendAccum(p, 0.25f, acc);
  b.BlendAccum(p, 0.75f, acc);
  EXPECT_EQ(acc, VIVect4(0.25f * 5 + 0.75f * 2, 0.25f * 1 + 0.75f * 2, 0.25f * 2 + 0.75f * 4, 1));
  VIVect4 acc2;
  a.BlendAccum(VIVect4(p, 1), 0.25f, acc2);
  b.BlendAccum(VIVect4(p, 1), 0.75f, acc2);
  EXPECT_EQ(acc2, acc);
  VIVect3 dacc;
  a.SubMatrixBlendAccum(p, 0.5f, dacc);
  EXPECT_EQ(dacc, VIVect3(0.5f, 0.5f, 1));

  // Product order: A * B applies A first.
  VIMatrix44 ab;
  ab.Mul(a, b);
  ab.Mul(VIVect3(1, 0, 0), out3);
  EXPECT_EQ(out3, VIVect3(10, 0, 0));

  VIMatrix44 add;
  add.Add(a, 1.0f);
  EXPECT_EQ(add[3], VIVect4(5, 1, 1, 2));
  EXPECT_EQ(add[0], VIVect4(2, 1, 1, 1));

  float s[16], st[16];
  m.Store(s);
  m.StoreTranspose(st);
  EXPECT_EQ(s[2 * 4 + 3], 1.0f);
  EXPECT_EQ(st[3 * 4 + 2], 1.0f);
  EXPECT_EQ(st[0 * 4 + 3], 4.0f);
}

TEST(VIMatrix44, QuaternionExtractionBranchesAndDecompositions) {
  VIMatrix44 m;
  VIQuat q;
  m.Identity();
  m.ConvertTo(q);
  EXPECT_EQ(q, VIQuat(0, 0, 0, 1));

  // Trace -1 for each half-turn: the branch picks the largest diagonal.
  struct Case {
    int axis;
    VIQuat expect;
  } cases[] = {{0, {1, 0, 0, 0}}, {1, {0, 1, 0, 0}}, {2, {0, 0, 1, 0}}};
  for (const Case &c : cases) {
    if (c.axis == 0) m.RotateX(kPi);
    if (c.axis == 1) m.RotateY(kPi);
    if (c.axis == 2) m.RotateZ(kPi);
    m.ConvertTo(q);
    EXPECT_NEAR(q.x, c.expect.x, 1e-6f);
    EXPECT_NEAR(q.y, c.expect.y, 1e-6f);
    EXPECT_NEAR(q.z, c.expect.z, 1e-6f);
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);
  }

  // Round trip through Rotate for rotations of both trace signs.
  const VIVect3 hprs[] = {{0.3f, 0.2f, 0.1f}, {2.8f, 0.1f, -2.9f}, {-2.0f, 1.2f, 2.5f}};
  for (const VIVect3 &hpr : hprs) {
    VIQuat q0, q1;
    q0.ConvertFrom(hpr);
    m.Rotate(q0);
    m.ConvertTo(q1);
    float sign = (q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(q1.x * sign, q0.x, 1e-5f);
    EXPECT_NEAR(q1.y * sign, q0.y, 1e-5f);
    EXPECT_NEAR(q1.z * sign, q0.z, 1e-5f);
    EXPECT_NEAR(q1.w * sign, q0.w, 1e-5f);

    // Uniform and per-axis decompositions recover scale and translation.
    float k;
    VIVect3 t, s, hprBack;
    m.Transform(q0, 2.0f, VIVect3(1, -2, 3));
    m.ConvertTo(q1, k, t);
    EXPECT_NEAR(k, 2.0f, 1e-6f);
    EXPECT_EQ(t, VIVect3(1, -2, 3));
    EXPECT_NEAR(std::fabs(q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w), 1.0f, 1e-5f);
    m.ConvertTo(hprBack, k, t);
    expectMathNear(hprBack, hpr, 2e-4f);

    m.Transform(q0, VIVect3(2, 3, 0.5f), VIVect3(4, 5, 6));
    m.ConvertTo(q1, s, t);
    expectMathNear(s, VIVect3(2, 3, 0.5f), 1e-5f);
    EXPECT_NEAR(std::fabs(q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w), 1.0f, 1e-5f);
    m.ConvertTo(hprBack, s, t);
    expectMathNear(hprBack, hpr, 2e-4f);
  }

  // A zero row gives a zero scale and is read unscaled.
  m.Zero();
  VIVect3 s, t;
  m.ConvertTo(q, s, t);
  EXPECT_EQ(s, VIVect3(0, 0, 0));
}

TEST(VIQuat, SlerpBranches) {
  VIQuat a, b, r;
  a.RotateY(0.8f);

  for (float t : {0.0f, 0.3f, 1.0f}) {
    r.Slerp(a, a, t);  // 1 - c = 0: linear
    EXPECT_NEAR(r.y, a.y, 1e-6f);
    EXPECT_NEAR(r.w, a.w, 1e-6f);
    VIQuat na(-a.x, -a.y, -a.z, -a.w);
    r.Slerp(a, na, t);  // 1 + c = 0: linear with the sign flip
    EXPECT_NEAR(r.y, a.y, 1e-6f);
    EXPECT_NEAR(r.w, a.w, 1e-6f);
  }

  VIQuat id(0, 0, 0, 1), quarter, eighth;
  quarter.RotateY(kPi / 2);
  eighth.RotateY(kPi / 4);
  r.Slerp(id, quarter, 0.5f);
  EXPECT_NEAR(r.y, eighth.y, 1e-6f);
  EXPECT_NEAR(r.w, eighth.w, 1e-6f);

  // c exactly 0 takes the far-side branch: the weights are sin((1-t)pi/2) and
  // -sin(t pi/2).
  VIQuat x(1, 0, 0, 0), y(0, 1, 0, 0);
  r.Slerp(x, y, 0.25f);
  EXPECT_NEAR(r.x, sinf(0.75f * kPi / 2), 1e-6f);
  EXPECT_NEAR(r.y, -sinf(0.25f * kPi / 2), 1e-6f);

  // Very close rotations blend linearly and come out slightly short.
  VIQuat c1, c2;
  c1.RotateY(0.0f);
  c2.RotateY(0.02f);  // 1 - cos(0.01) < 0.0001
  r.Slerp(c1, c2, 0.5f);
  float len = sqrtf(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
  EXPECT_LT(len, 1.0f);
  EXPECT_NEAR(len, 1.0f, 1e-4f);

  // t = 2 extrapolates beyond b.
  VIQuat half;
  half.RotateY(kPi);
  r.Slerp(id, quarter, 2.0f);
  EXPECT_NEAR(r.y, half.y, 1e-5f);
  EXPECT_NEAR(r.w, half.w, 1e-5f);
}

TEST(VIQuat, ProductRotationAndInverses) {
  // a * b is rotation a followed by b, matching the matrix order.
  VIQuat a, b;
  a.ConvertFrom(VIVect3(0.3f, 0.5f, -0.2f));
  b.ConvertFrom(VIVect3(-1.0f, 0.1f, 0.7f));
  VIQuat ab = a * b, ab2;
  ab2.Mul(a, b);
  EXPECT_EQ(ab, ab2);
  VIMatrix44 ma, mb, mab, prod;
  ma.Rotate(a);
  mb.Rotate(b);
  mab.Rotate(ab);
  prod.Mul(ma, mb);
  expectMathNear(mab, prod);

  // UnitRotate is the row vector times the Rotate matrix.
  VIVect3 v(1, -2, 0.5f), viaQ, viaM;
  a.UnitRotate(v, viaQ);
  ma.Mul(v, viaM);
  expectMathNear(viaQ, viaM);

  VIQuat id(0, 0, 0, 1), inv;
  VIVect3 zero;
  id.ConvertTo(zero);
  EXPECT_EQ(zero, VIVect3());
  VIQuat fromZero;
  fromZero.ConvertFrom(VIVect3());
  EXPECT_EQ(fromZero, id);

  inv.Invert(VIQuat(0, 0, 0, 2));
  EXPECT_EQ(inv, VIQuat(0, 0, 0, 1));
  inv.InvertUnit(VIQuat(0, 0, 0, 2));
  EXPECT_EQ(inv, VIQuat(0, 0, 0, 2));
  inv.Conjugate(VIQuat(1, 2, 3, 4));
  EXPECT_EQ(inv, VIQuat(-1, -2, -3, 4));
  VIQuat z;
  EXPECT_EQ(z.Normalize(), 0);
  EXPECT_EQ(z, VIQuat());
}

TEST(VIMatrix44D, DoubleFormsAgreeWithFloatForms) {
  const VIVect3 hpr(0.4f, -0.7f, 1.9f), s(2, 0.5f, 3), t(1, -2, 4);
  const VIVect3D hprD(hpr.x, hpr.y, hpr.z), sD(s.x, s.y, s.z), tD(t.x, t.y, t.z);
  VIMatrix44 f, fi, fg;
  VIMatrix44D d, di, dg, back;
  f.Transform(hpr, s, t);
  d.Transform(hprD, sD, tD);
  VIMatrix44 narrowed;
  narrowed = d;
  expectMathNear(narrowed, f, 1e-6f);

  // Widening reproduces the float elements exactly.
  back = f;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(back[r][c], static_cast<double>(f[r][c]));

  fi.InvertAffine(f);
  di.InvertAffine(back);
  narrowed = di;
  expectMathNear(narrowed, fi, 1e-5f);
  ASSERT_EQ(fg.Invert(f), 0);
  ASSERT_EQ(dg.Invert(back), 0);
  narrowed = dg;
  expectMathNear(narrowed, fg, 1e-5f);

  VIVect3D ed;
  VIVect3 ef;
  d.ConvertToEulerZXY(ed);
  VIMatrix44 rf;
  VIMatrix44D rd;
  rf.RotateHPR(hpr);
  rd.RotateHPR(hprD);
  rf.ConvertToEulerZXY(ef);
  rd.ConvertToEulerZXY(ed);
  EXPECT_NEAR(ed.x, ef.x, 1e-5);
  EXPECT_NEAR(ed.y, ef.y, 1e-5);
  EXPECT_NEAR(ed.z, ef.z, 1e-5);

  VIQuat qf, qa, qb;
  VIQuatD qd, qda, qdb;
  qa.ConvertFrom(hpr);
  qda.ConvertFrom(hprD);
  qb.RotateX(0.9f);
  qdb.RotateX(0.9);
  qf.Slerp(qa, qb, 0.3f);
  qd.Slerp(qda, qdb, 0.3);
  EXPECT_NEAR(qd.x, qf.x, 1e-6);
  EXPECT_NEAR(qd.y, qf.y, 1e-6);
  EXPECT_NEAR(qd.z, qf.z, 1e-6);
  EXPECT_NEAR(qd.w, qf.w, 1e-6);
  VIVect3D rotD;
  VIVect3 rotF;
  qda.UnitRotate(VIVect3D(1, 2, 3), rotD);
  qa.UnitRotate(VIVect3(1, 2, 3), rotF);
  EXPECT_NEAR(rotD.x, rotF.x, 1e-5);
  EXPECT_NEAR(rotD.y, rotF.y, 1e-5);
  EXPECT_NEAR(rotD.z, rotF.z, 1e-5);

  VIVect4D pd = VIVect3D(1, 2, 3) * d;
  VIVect4 pf = VIVect3(1, 2, 3) * f;
  EXPECT_NEAR(pd.x, pf.x, 1e-5);
  EXPECT_NEAR(pd.w, pf.w, 1e-6);

  // A singular 3x3 part leaves the double destination as it was.
  VIMatrix44D singular, dest;
  singular.Scale(VIVect3D(1, 0, 1));
  dest.Translate(VIVect3D(7, 8, 9));
  VIMatrix44D before = dest;
  dest.InvertAffine(singular);
  EXPECT_EQ(std::memcmp(&dest, &before, sizeof dest), 0);
}

TEST(VIMatrix33, AffineTransformsAndInverse) {
  VIMatrix33 m;
  m.Rotate(kPi / 2);
  VIVect3 r = VIVect2(1, 0) * m;
  EXPECT_NEAR(r.x, 0, 1e-6f);
  EXPECT_NEAR(r.y, 1, 1e-6f);
  EXPECT_EQ(r.z, 1);

  m.Translate(VIVect2(3, 4));
  EXPECT_EQ(VIVect2(1, 2) * m, VIVect3(4, 6, 1));
  VIMatrix33 inv;
  ASSERT_EQ(inv.Invert(m), 0);
  EXPECT_EQ(inv[2], VIVect3(-3, -4, 1));
  m.Invert(m);  // into itself
  EXPECT_EQ(m[2], VIVect3(-3, -4, 1));

  VIMatrix33 flat;
  flat.Scale(0.0f);
  EXPECT_EQ(inv.Invert(flat), -1);

  // Column 2 is left alone by Transform: zero on a fresh matrix.
  VIMatrix33 fresh;
  fresh.Transform(0.0f, 2.0f, VIVect2(1, 1));
  EXPECT_EQ((VIVect2(1, 1) * fresh).z, 0.0f);
  fresh.Identity();
  fresh.Transform(0.0f, 2.0f, VIVect2(1, 1));
  EXPECT_EQ(VIVect2(1, 1) * fresh, VIVect3(3, 3, 1));

  // The per-axis scale acts after the rotation.
  VIMatrix33 s;
  s.Identity();
  s.Transform(kPi / 2, VIVect2(2, 1), VIVect2(0, 0));
  VIVect3 a = VIVect2(1, 0) * s, b = VIVect2(0, 1) * s;
  EXPECT_NEAR(a.x, 0, 1e-6f);
  EXPECT_NEAR(a.y, 1, 1e-6f);
  EXPECT_NEAR(b.x, -2, 1e-6f);
  EXPECT_NEAR(b.y, 0, 1e-6f);

  // A general inverse multiplies back to the identity.
  VIMatrix33 g, gi, prod;
  g.row[0] = VIVect3(0, 2, 1);
  g.row[1] = VIVect3(3, 0, 0);
  g.row[2] = VIVect3(1, 1, 4);
  ASSERT_EQ(gi.Invert(g), 0);
  prod.Mul(g, gi);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(prod[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
  VIMatrix33 tr;
  tr.Transpose(g);
  g.Transpose();
  EXPECT_EQ(std::memcmp(&tr, &g, sizeof g), 0);
}
