#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "gamecore/kernel/emath.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void expectNear(const Point3& got, const Point3& want, float tol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

template <typename M>
void expectMatNear(const M& got, const M& want, float tol) {
  constexpr int rows = sizeof(got.m) / sizeof(got.m[0]);
  constexpr int cols = sizeof(got.m[0]) / sizeof(float);
  for (int i = 0; i < rows; i++)
    for (int k = 0; k < cols; k++) EXPECT_NEAR(got.m[i][k], want.m[i][k], tol) << i << "," << k;
}

Matrix34 sampleMatrix34() {
  Matrix34 m;
  matMakeYPRScale34_ReallySlow(&m, Point3{3.5f, -7.25f, 12.0f}, 5000, -9000, 21000, 1.75f);
  return m;
}

// ---- angles ------------------------------------------------------------------

TEST(Angles, CasesAtTheQuarterTurns) {
  EXPECT_EQ(icos(0), 1.0f);
  EXPECT_NEAR(icos(16384), 0.0f, 2e-7f);
  EXPECT_EQ(icos(32768), -1.0f);
  EXPECT_EQ(icos(-32768), -1.0f);
  EXPECT_NEAR(icos(-16384), 0.0f, 2e-7f);
  EXPECT_EQ(isin(16384), 1.0f);
  EXPECT_EQ(isin(-16384), -1.0f);
  EXPECT_NEAR(isin(0), 0.0f, 2e-7f);

  struct {
    float y, x;
    short want;
  } atan[] = {{1, 0, 16384}, {0, -1, -32768}, {0, 1, 0},      {-1, 0, -16384},
              {1, 1, 8192},  {-1, -1, -24576}, {0.5f, -0.5f, 24576}};
  for (auto& c : atan) EXPECT_EQ(iatan2(c.y, c.x), c.want) << c.y << "," << c.x;
}

// Reference: the same polynomial in double precision with the angle reduced
// by whole turns, written out term by term.
double polynomialCos(int angle) {
  int a = ((angle % 65536) + 65536) % 65536;  // 0 .. 65535
  bool negate = false;
  if (a >= 16384 && a < 49152) {
    a -= 32768;
    negate = true;
  } else if (a >= 49152) {
    a -= 65536;
  }
  double x = static_cast<double>(static_cast<float>(a) * 4.7936897e-05f);
  double s = x - double(0.16666542f) * std::pow(x, 3) + double(0.0083263256f) * std::pow(x, 5) -
             double(0.00018835101f) * std::pow(x, 7);
  double c = 1.0 - 2.0 * s * s;
  return negate ? -c : c;
}

TEST(Angles, SineAndCosineOverEveryAngle) {
  double worstPoly = 0, worstLib = 0;
  for (int a = -32768; a < 32768; a++) {
    float c = icos(a);
    float s = isin(a);
    double polyDiff = std::max(std::fabs(c - polynomialCos(a)), std::fabs(s - polynomialCos(a - 16384)));
    worstPoly = std::max(worstPoly, polyDiff);
    float rad = static_cast<float>(a * (kPi / 32768.0));
    double libDiff = std::max(std::fabs(c - cosf(rad)), std::fabs(s - sinf(rad)));
    worstLib = std::max(worstLib, libDiff);
    // Any int is taken modulo a turn, and the sine is the cosine a quarter turn on.
    if (a % 97 == 0) {
      ASSERT_EQ(icos(a + 65536 * 3), c) << a;
      ASSERT_EQ(icos(a - 65536), c) << a;
      ASSERT_EQ(isin(a), icos(static_cast<short>(a - 16384))) << a;
    }
  }
  EXPECT_LT(worstPoly, 3e-7);
  EXPECT_LT(worstLib, 6e-7);
}

TEST(Angles, RotationDirectionAndStep) {
  struct {
    short from, to;
    int dir, magnitude;
  } dirs[] = {{0, 100, 1, 100},
              {100, 0, -1, 100},
              {0, static_cast<short>(32768), 1, 32768},
              {0, 0, 1, 0},
              {32000, -32000, 1, 1536},  // the short way crosses the half turn
              {-32000, 32000, -1, 1536}};
  for (auto& c : dirs) {
    int m = -1;
    EXPECT_EQ(fastestRotDirection(c.from, c.to, &m), c.dir) << c.from << "->" << c.to;
    EXPECT_EQ(m, c.magnitude) << c.from << "->" << c.to;
    EXPECT_EQ(fastestRotDirection(c.from, c.to, nullptr), c.dir);
  }

  struct {
    short from, to;
    float fraction, minStep, maxStep;
    short want;
  } lerps[] = {{0, 1000, 0.1f, -1, -1, 100},
               {0, 1000, 0.1f, 2000, -1, 2000},  // minStep carries past the target
               {0, 1000, 0.5f, -1, 50, 50},
               {1000, 0, 0.25f, -1, -1, 750},
               {32000, -32000, 0.5f, -1, -1, -32768},  // 32000 + 768 wraps
               {0, 10, 0.05f, -1, -1, 0}};                       // 0.5 truncates to 0
  for (auto& c : lerps) {
    EXPECT_EQ(lerpShortRot(c.from, c.to, c.fraction, c.minStep, c.maxStep), c.want)
        << c.from << "->" << c.to;
  }
}

TEST(Angles, IntegerLogarithms) {
  struct {
    unsigned n;
    int want;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {1023, 9}, {1024, 10}, {0xFFFFFFFFu, 31}};
  for (auto& c : cases) EXPECT_EQ(ilog2(c.n), c.want) << c.n;
  struct {
    long n;
    int want;
  } lcases[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {1023, 9}, {1L << 40, 40}, {0x7FFFFFFFFFFFFFFFL, 62}};
  for (auto& c : lcases) EXPECT_EQ(lilog2(c.n), c.want) << c.n;
}

// ---- curves, noise, colour, random states ----------------------------------------

TEST(Curves, HermiteMeetsItsEndsAndTangents) {
  EXPECT_FLOAT_EQ(evalHermite(0, 2, 5, 7, -3), 2);
  EXPECT_FLOAT_EQ(evalHermite(1, 2, 5, 7, -3), 5);
  EXPECT_FLOAT_EQ(evalHermite(0.5f, 2, 5, 7, -3), 0.5f * 2 + 0.5f * 5 + 0.125f * 7 - 0.125f * -3);

  Point3 p0{1, 2, 3}, p1{4, -5, 6}, m0{0.5f, 1, -2}, m1{3, 0, 1}, out;
  for (float t : {0.0f, 0.3f, 1.0f}) {
    evalHermite3D(t, &p0, &p1, &m0, &m1, &out);
    expectNear(out, Point3{evalHermite(t, 1, 4, 0.5f, 3), evalHermite(t, 2, -5, 1, 0),
                           evalHermite(t, 3, 6, -2, 1)},
               1e-6f);
  }
  // The derivative: the tangents at the ends, and the slope in between.
  evalHermite3DDYDX(0, &p0, &p1, &m0, &m1, &out);
  expectNear(out, m0, 1e-6f);
  evalHermite3DDYDX(1, &p0, &p1, &m0, &m1, &out);
  expectNear(out, m1, 1e-6f);
  Point3 a, b;
  evalHermite3D(0.4f - 1e-3f, &p0, &p1, &m0, &m1, &a);
  evalHermite3D(0.4f + 1e-3f, &p0, &p1, &m0, &m1, &b);
  evalHermite3DDYDX(0.4f, &p0, &p1, &m0, &m1, &out);
  expectNear(out, Point3{(b.x - a.x) / 2e-3f, (b.y - a.y) / 2e-3f, (b.z - a.z) / 2e-3f}, 5e-3f);
}

TEST(RandomStates, OneGeneratorForEveryState) {
  uint32_t s = 0;
  EXPECT_EQ(randNext(&s), 15470);
  EXPECT_EQ(s, 1013904223u);
  EXPECT_EQ(randNext(&s), 18256);
  EXPECT_EQ(randNext(&s), 53708);
  EXPECT_EQ(s, 3519870697u);
}

TEST(Noise, TableFromTheCosmeticStateAndInterpolation) {
  eRandState = 12345;
  emathInit();
  // Four octaves draw 256 + 128 + 64 + 32 values; the state is stored back.
  uint32_t s = 12345;
  for (int i = 0; i < 480; i++) randNext(&s);
  EXPECT_EQ(eRandState, s);
  EXPECT_EQ(eRandState, 1543643417u);
  const std::pair<int, short> golden[] = {{0, -3925},    {1, -1003}, {7, -7072}, {8, -3200},
                                          {100, -23383}, {240, -5555}, {250, 3096}, {255, 0}};
  for (auto& [i, v] : golden) EXPECT_EQ(noiseTable[i], v) << i;

  std::vector<short> first(noiseTable, noiseTable + 256);
  eRandState = 12345;
  initNoiseTable();
  EXPECT_EQ(std::vector<short>(noiseTable, noiseTable + 256), first);

  EXPECT_FLOAT_EQ(ef1Noise(16 * 7), -7072 / 32768.0f);
  EXPECT_FLOAT_EQ(ef1Noise(16 * 7 + 8), (-7072 - 3200) / 2 / 32768.0f);
  EXPECT_FLOAT_EQ(ef1Noise(16 * 7 + 4), (-7072 * 0.75f - 3200 * 0.25f) / 32768.0f);
  EXPECT_FLOAT_EQ(ef1Noise(16 * 256), ef1Noise(0));  // the table wraps
  EXPECT_FLOAT_EQ(ef1Noise(-16), noiseTable[255] / 32768.0f);
  EXPECT_FLOAT_EQ(ef1Noise(-8), (noiseTable[255] + noiseTable[0]) / 2.0f / 32768.0f);
  Point3 v = ef1Noisev(100, 16);
  EXPECT_EQ(v.x, ef1Noise(100));
  EXPECT_EQ(v.y, ef1Noise(116));
  EXPECT_EQ(v.z, ef1Noise(132));
}

TEST(Colour, HsvSectorsAndClamping) {
  auto rgb = [](unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16 | 0xFF000000u; };
  struct {
    float h, s, v;
    unsigned want;
  } cases[] = {
      {0, 1, 1, rgb(255, 0, 0)},       {1, 1, 1, rgb(0, 0, 0)},  // h = 1 is black, not red
      {0.5f, 0, 0.5f, rgb(127, 127, 127)}, {1.0f / 3, 1, 1, rgb(0, 255, 0)},
      {2.0f / 3, 1, 1, rgb(0, 0, 255)}, {0.5f, 1, 1, rgb(0, 255, 255)},
      {0.5f / 6, 1, 1, rgb(255, 127, 0)}, {1.5f / 6, 1, 1, rgb(127, 255, 0)},
      {2.5f / 6, 1, 1, rgb(0, 255, 127)}, {3.5f / 6, 1, 1, rgb(0, 127, 255)},
      {4.5f / 6, 1, 1, rgb(127, 0, 255)}, {5.5f / 6, 1, 1, rgb(255, 0, 127)},
      {-2, 2, 3, rgb(255, 0, 0)},        {0, 0.5f, 1, rgb(255, 127, 127)},
      {0.25f, -1, 0.2f, rgb(51, 51, 51)},
  };
  for (auto& c : cases) EXPECT_EQ(hsv(c.h, c.s, c.v), c.want) << c.h << " " << c.s << " " << c.v;
}

// ---- matrices -------------------------------------------------------------------

TEST(Matrices, RotationRowsAsTabled) {
  const short a = 5000;
  const float c = icos(a), s = isin(a);
  const Matrix33 want[3] = {{{{1, 0, 0}, {0, c, s}, {0, -s, c}}},
                            {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}},
                            {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}}};
  for (int axis = 0; axis < 3; axis++) {
    SCOPED_TRACE(axis);
    Matrix33 m;
    matIdent(&m);
    matRot(&m, axis, a);
    expectMatNear(m, want[axis], 0);
    matIdent(&m);
    matPostRot(&m, axis, a);
    expectMatNear(m, want[axis], 0);
    Matrix44 m4;
    matIdent(&m4);
    matRot(&m4, axis, a);
    for (int i = 0; i < 3; i++)
      for (int k = 0; k < 3; k++) EXPECT_EQ(m4.m[i][k], want[axis].m[i][k]);
  }
  // Any other axis leaves the matrix alone.
  Matrix34 m = sampleMatrix34(), before = m;
  matRot(&m, 3, a);
  matRot(&m, -1, a);
  matPostRot(&m, 7, a);
  expectMatNear(m, before, 0);

  // Yaw builders use the same sine and cosine exactly.
  Matrix34 y, ys;
  matMakeTransYaw(&y, Point3{1, 2, 3}, a);
  matMakeTransYawScale(&ys, Point3{1, 2, 3}, a, 2.5f);
  const Matrix34 wantY{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}, {1, 2, 3}}};
  const Matrix34 wantYS{{{c * 2.5f, s * 2.5f, 0}, {-s * 2.5f, c * 2.5f, 0}, {0, 0, 2.5f}, {1, 2, 3}}};
  expectMatNear(y, wantY, 0);
  expectMatNear(ys, wantYS, 0);

  // A yaw of a quarter turn takes +x to +y: points are row vectors.
  Point3 p{1, 0, 0}, out;
  matMakeTransYaw(&y, Point3{10, 0, 0}, 16384);
  matTransform(&out, &y, &p);
  expectNear(out, Point3{10, 1, 0}, 1e-6f);
}

TEST(Matrices, RotAndPostRotMultiplyOnTheirSides) {
  for (int axis = 0; axis < 3; axis++) {
    SCOPED_TRACE(axis);
    Matrix33 r;
    matIdent(&r);
    matRot(&r, axis, -12345);
    Matrix34 m = sampleMatrix34(), pre, post, want;
    pre = post = m;
    matRot(&pre, axis, -12345);
    matMul(&want, &r, &m);  // R·M, translation kept
    expectMatNear(pre, want, 1e-5f);

    matPostRot(&post, axis, -12345);
    Matrix34 r34{{{r.m[0][0], r.m[0][1], r.m[0][2]},
                  {r.m[1][0], r.m[1][1], r.m[1][2]},
                  {r.m[2][0], r.m[2][1], r.m[2][2]},
                  {0, 0, 0}}};
    matMul(&want, &m, &r34);  // M·R, translation turned too
    expectMatNear(post, want, 1e-5f);
  }
}

TEST(Matrices, ProductsApplyTheLeftFactorFirstAndMayAlias) {
  Matrix34 a = sampleMatrix34(), b, ab;
  matMakeYPRScale34_ReallySlow(&b, Point3{-1, 4, 0.5f}, -3000, 7000, 100, 0.5f);
  matMul(&ab, &a, &b);
  Point3 p{2, -3, 5}, viaA, viaAB, twoSteps;
  matTransform(&viaA, &a, &p);
  matTransform(&twoSteps, &b, &viaA);
  matTransform(&viaAB, &ab, &p);
  expectNear(viaAB, twoSteps, 1e-4f);

  Matrix34 alias = a;
  matMul(&alias, &alias, &b);
  expectMatNear(alias, ab, 0);
  alias = b;
  matMul(&alias, &a, &alias);
  expectMatNear(alias, ab, 0);

  // 3x4 times 4x4 agrees with the 3x4 product on points.
  Matrix44 b4{{{b.m[0][0], b.m[0][1], b.m[0][2], 0},
               {b.m[1][0], b.m[1][1], b.m[1][2], 0},
               {b.m[2][0], b.m[2][1], b.m[2][2], 0},
               {b.m[3][0], b.m[3][1], b.m[3][2], 1}}};
  Matrix44 ab4, sq;
  matMul(&ab4, &a, &b4);
  Point3 via44;
  EXPECT_NEAR(matTransform(&via44, &ab4, &p), 1.0f, 1e-6f);
  expectNear(via44, twoSteps, 1e-4f);
  matMul(&sq, &b4, &b4);
  Matrix44 sqAlias = b4;
  matMul(&sqAlias, &sqAlias, &sqAlias);
  expectMatNear(sqAlias, sq, 0);

  Matrix33 r{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}}}, r2;
  matMul(&r2, &r, &r);
  expectMatNear(r2, Matrix33{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 4}}}, 0);
  Matrix34 rb;
  matMul(&rb, &r, &b);
  Point3 rp, want;
  matTransform(&rp, &r, &p);
  matTransform(&want, &b, &rp);
  matTransform(&rp, &rb, &p);
  expectNear(rp, want, 1e-4f);
}

TEST(Matrices, InverseTimesMatrixIsIdentity) {
  Matrix34 m = sampleMatrix34(), inv, prod, ident;
  matIdent(&ident);
  matInvert(&inv, &m);
  matMul(&prod, &inv, &m);
  expectMatNear(prod, ident, 1e-5f);
  matMul(&prod, &m, &inv);
  expectMatNear(prod, ident, 1e-5f);
  Matrix34 inPlace = m;
  matInvert(&inPlace, &inPlace);
  expectMatNear(inPlace, inv, 0);

  // A general 4x4 whose diagonal starts at 0 needs the column swaps.
  Matrix44 g{{{0, 2, 1, 0}, {3, 0, 0, 1}, {1, 1, 0, 4}, {0, 5, 2, 1}}}, ginv, gp, i4;
  matIdent(&i4);
  matInvert(&ginv, &g);
  matMul(&gp, &ginv, &g);
  expectMatNear(gp, i4, 1e-5f);
  matMul(&gp, &g, &ginv);
  expectMatNear(gp, i4, 1e-5f);

  // Singular, or a pivot of 0.0001 or less: the identity.
  const Matrix44 singular[] = {
      {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {{{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
      {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0.0001f}}},
  };
  for (const Matrix44& s : singular) {
    Matrix44 in = s, out;
    std::fill(&out.m[0][0], &out.m[0][0] + 16, 9.0f);
    matInvert(&out, &in);
    expectMatNear(out, i4, 0);
  }
  Matrix44 small{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0.0002f}}}, smallInv;
  matInvert(&smallInv, &small);
  EXPECT_NEAR(smallInv.m[3][3], 5000.0f, 1e-2f);
}

TEST(Matrices, TransformsMovesScalesAndLayouts) {
  Matrix34 m = sampleMatrix34();
  Point3 p{1.5f, -2, 0.25f}, r, v, back;
  matTransform(&r, &m, &p);
  matTransform34Vec(&v, &m, &p);
  expectNear(r, Point3{v.x + m.m[3][0], v.y + m.m[3][1], v.z + m.m[3][2]}, 1e-5f);
  Point3 alias = p;
  matTransform(&alias, &m, &alias);
  expectNear(alias, r, 0);

  // Untransform by an orthonormal rotation undoes the transform.
  Matrix33 rot;
  matIdent(&rot);
  matRot(&rot, 0, 3000);
  matRot(&rot, 2, -7000);
  matTransform(&v, &rot, &p);
  matUntransform(&back, &rot, &v);
  expectNear(back, p, 1e-5f);
  Matrix34 rot34 = {{{rot.m[0][0], rot.m[0][1], rot.m[0][2]},
                     {rot.m[1][0], rot.m[1][1], rot.m[1][2]},
                     {rot.m[2][0], rot.m[2][1], rot.m[2][2]},
                     {9, 9, 9}}};
  matTransform34Vec(&v, &rot34, &p);
  matUntransform34Vec(&back, &rot34, &v);
  expectNear(back, p, 1e-5f);
  Matrix33 t;
  matTranspose(&t, &rot);
  matTranspose(&t, &t);
  expectMatNear(t, rot, 0);
  matTranspose(&t, &rot);
  EXPECT_EQ(t.m[0][1], rot.m[1][0]);
  EXPECT_EQ(t.m[2][0], rot.m[0][2]);

  // matTrans moves in the matrix's own frame.
  Matrix34 yaw;
  matMakeTransYaw(&yaw, Point3{1, 2, 3}, 16384);
  matTrans(&yaw, 5, 0, 1);
  expectNear(Point3{yaw.m[3][0], yaw.m[3][1], yaw.m[3][2]}, Point3{1, 7, 4}, 1e-5f);
  Matrix44 m4;
  matIdent(&m4);
  m4.m[0][3] = 2;
  matTrans(&m4, 3, 4, 5);
  EXPECT_EQ(m4.m[3][0], 3);
  EXPECT_EQ(m4.m[3][2], 5);
  EXPECT_EQ(m4.m[3][3], 7);  // all four columns: 1 + 3·2

  Matrix34 sc;
  matMakeTrans(&sc, Point3{4, 5, 6});
  matScale(&sc, 2, 3, 4);
  expectMatNear(sc, Matrix34{{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {4, 5, 6}}}, 0);
  matScale(&sc, 0.5f);
  expectMatNear(sc, Matrix34{{{1, 0, 0}, {0, 1.5f, 0}, {0, 0, 2}, {4, 5, 6}}}, 0);
  matScale(&m4, 2);
  EXPECT_EQ(m4.m[0][0], 2);
  EXPECT_EQ(m4.m[0][3], 2);  // only the 3x3 part
  EXPECT_EQ(m4.m[3][3], 7);

  Matrix44 full{{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
  Point3 q{1, -1, 2}, out;
  EXPECT_EQ(matTransform(&out, &full, &q), 4 - 8 + 24 + 16);
  expectNear(out, Point3{1 - 5 + 18 + 13, 2 - 6 + 20 + 14, 3 - 7 + 22 + 15}, 0);
  matUntransform(&out, &full, &q);
  expectNear(out, Point3{1 - 2 + 6 + 4, 5 - 6 + 14 + 8, 9 - 10 + 22 + 12}, 0);

  float gl[16];
  Matrix33 r33{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  Point3 pos{10, 11, 12};
  matConvertToGL(gl, &r33, &pos);
  const float wantGL[16] = {1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0, 10, 11, 12, 1};
  for (int i = 0; i < 16; i++) EXPECT_EQ(gl[i], wantGL[i]) << i;
}

TEST(Matrices, ViewMatricesMapNearAndFarDepths) {
  Matrix44 v, c, w;
  const float nearDepth = 4095.9375f, farDepth = 1.0f, nearZ = 18, farZ = 1800;
  matMakeViewMatrix(&v, 1.0f, 0.5333333f, 512.0f, farDepth, nearDepth, nearZ, farZ);
  EXPECT_EQ(v.m[0][0], 512.0f);
  EXPECT_EQ(v.m[1][1], 512.0f * 0.5333333f);
  EXPECT_EQ(v.m[2][3], 1.0f);
  int nonZero = 0;
  for (auto& row : v.m)
    for (float e : row) nonZero += e != 0;
  EXPECT_EQ(nonZero, 5);
  for (float z : {nearZ, farZ}) {
    Point3 p{0, 0, z}, out;
    float wv = matTransform(&out, &v, &p);
    EXPECT_EQ(wv, z);
    EXPECT_NEAR(out.z / wv, z == nearZ ? nearDepth : farDepth, 1e-3f);
  }
  matMakeCharViewMatrix(&c, 1.0f, 0.5333333f, 512.0f, farDepth, nearDepth, nearZ, farZ);
  matMakeWorldViewMatrix(&w, 1.0f, 0.5333333f, 512.0f, farDepth, nearDepth, nearZ, farZ);
  const float scale = 16.0f * 70368744177664.0f;
  EXPECT_EQ(c.m[2][2], v.m[2][2] * scale);
  EXPECT_EQ(c.m[3][2], v.m[3][2] * scale);
  EXPECT_EQ(c.m[0][0], v.m[0][0]);
  EXPECT_EQ(c.m[2][3], 1.0f);
  expectMatNear(w, c, 0);
}

// ---- quaternions -----------------------------------------------------------------

TEST(Quaternions, AgreeWithMatrices) {
  Quat q;
  makeQuaternion(&q, 16384, 0, 0, 5);  // the axis is normalised
  Point3 x{1, 0, 0}, out;
  quatTransform(&out, &q, &x);
  expectNear(out, Point3{0, 1, 0}, 1e-6f);

  struct {
    short angle;
    float x, y, z;
  } cases[] = {{16384, 0, 0, 1}, {-7000, 1, 0, 0}, {12000, 0, 1, 0}, {23456, 1, -2, 0.5f},
               {-32768, 0, 0, 1}, {32000, 1, 0, 0}, {-31000, 0, 1, 0}, {30000, 0.2f, 0.1f, -1}};
  Point3 p{0.3f, -1.2f, 2.0f};
  for (auto& c : cases) {
    SCOPED_TRACE(c.angle);
    makeQuaternion(&q, c.angle, c.x, c.y, c.z);
    Matrix33 m;
    quatToMat(&m, &q);
    Point3 viaQ, viaM;
    quatTransform(&viaQ, &q, &p);
    matTransform(&viaM, &m, &p);
    expectNear(viaQ, viaM, 1e-5f);

    // Back from the matrix: the same rotation (q and -q are one rotation).
    Matrix34 m34;
    std::fill(&m34.m[0][0], &m34.m[0][0] + 12, 7.0f);
    quatToMat(&m34, &q);
    EXPECT_EQ(m34.m[3][0], 0);
    EXPECT_EQ(m34.m[3][2], 0);
    Quat back;
    matToQuaternion(&back, &m34);
    float sign = back.w * q.w + back.x * q.x + back.y * q.y + back.z * q.z < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(back.x * sign, q.x, 1e-5f);
    EXPECT_NEAR(back.y * sign, q.y, 1e-5f);
    EXPECT_NEAR(back.z * sign, q.z, 1e-5f);
    EXPECT_NEAR(back.w * sign, q.w, 1e-5f);
  }

  // A rotation about one axis is that axis's matrix rotation.
  for (int axis = 0; axis < 3; axis++) {
    makeQuaternion(&q, 9000, axis == 0, axis == 1, axis == 2);
    Matrix33 fromQ, fromRot;
    quatToMat(&fromQ, &q);
    matIdent(&fromRot);
    matRot(&fromRot, axis, 9000);
    expectMatNear(fromQ, fromRot, 2e-5f);
  }

  // a⊗b turns by b first, then a: its matrix is M(b)·M(a).
  Quat a, b, ab;
  makeQuaternion(&a, 7000, 1, 2, 3);
  makeQuaternion(&b, -15000, 0, 1, -1);
  quatMul(&ab, &a, &b);
  Matrix33 ma, mb, mab, want;
  quatToMat(&ma, &a);
  quatToMat(&mb, &b);
  quatToMat(&mab, &ab);
  matMul(&want, &mb, &ma);
  expectMatNear(mab, want, 1e-5f);
  Quat alias = a;
  quatMul(&alias, &alias, &b);
  EXPECT_EQ(alias.w, ab.w);
  EXPECT_EQ(alias.x, ab.x);

  // A non-unit quaternion scales by its squared length; normalising removes it.
  Quat big{a.x * 2, a.y * 2, a.z * 2, a.w * 2};
  Point3 scaled, unit;
  quatTransform(&scaled, &big, &p);
  quatTransform(&unit, &a, &p);
  expectNear(scaled, Point3{unit.x * 4, unit.y * 4, unit.z * 4}, 1e-4f);
  quatNormalize(&big);
  EXPECT_NEAR(big.x, a.x, 1e-6f);
  EXPECT_NEAR(big.w, a.w, 1e-6f);

  VUMatrix34 vu;
  std::fill(&vu.m[0][0], &vu.m[0][0] + 16, 5.0f);
  quatToVUMat(&vu, &a);
  for (int i = 0; i < 3; i++) {
    for (int k = 0; k < 3; k++) EXPECT_EQ(vu.m[i][k], ma.m[i][k]);
    EXPECT_EQ(vu.m[i][3], 0);
  }
  for (int k = 0; k < 4; k++) EXPECT_EQ(vu.m[3][k], 5.0f);  // nothing else written
}

// ---- geometry -------------------------------------------------------------------

TEST(Geometry, PlaneDistancesAndRayHits) {
  Point3 a{1, 1, 1}, n{0, 0, 1}, b{5, -3, 4};
  EXPECT_EQ(distanceToPlane(&a, &n, &b), 3);
  Point2 n2{0.6f, 0.8f};
  EXPECT_FLOAT_EQ(distanceToPlane2(&a, &n2, &b), 0.6f * 4 + 0.8f * -4);

  Point3 c{0, 0, 0}, up{0, 0, 1};
  struct {
    Point3 origin, dir;
    float want;
  } rays[] = {
      {{0, 0, 10}, {0, 0, -2}, 5},            // straight down: 10 / 2
      {{3, 4, 10}, {0.6f, 0, -0.8f}, 12.5f},  // slanted
      {{0, 0, 10}, {0, 0, 1}, -1},            // running with the normal
      {{0, 0, 10}, {1, 0, 0}, -1},            // parallel
      {{0, 0, -1}, {0, 0, -1}, -1},           // origin behind the plane
      {{0, 0, 0.01f}, {1, 0, -0.05f}, 0.01f * 0.01f * 1000.00006f},  // grazing
      {{0, 0, 0}, {0, 0, -1}, 0},
  };
  for (auto& r : rays) {
    EXPECT_NEAR(rayHit(&r.origin, &r.dir, &c, &up), r.want, 1e-5f) << r.origin.z << " " << r.dir.z;
  }
}

TEST(Geometry, SegmentCrossingWithinTheSpan) {
  // A wall through the x axis from c = (0,0,0) to p = (10,0,0), facing +y.
  Point3 p{10, 0, 0}, c{0, 0, 0}, n{0, 1, 0};
  struct {
    Point3 a, b;
    int want;
    float hitX;
  } cases[] = {
      {{5, 2, 0}, {5, -2, 0}, 1, 5},        // crosses in the middle
      {{10.2f, 1, 0}, {10.2f, -1, 0}, 1, 10.2f},  // within the 0.25 margin
      {{10.5f, 1, 0}, {10.5f, -1, 0}, 0, 10.5f},  // past the end: hit still written
      {{-0.3f, 1, 0}, {-0.3f, -1, 0}, 0, -0.3f},
      {{5, -2, 0}, {5, 2, 0}, 0, 99},       // from behind
      {{5, 3, 0}, {5, 1, 0}, 0, 99},        // stops short
      {{5, 2, 0}, {6, 2, 0}, 0, 99},        // parallel
  };
  for (auto& t : cases) {
    Point3 hit{99, 99, 99};
    EXPECT_EQ(segmentLineHit(&p, &c, &n, &t.b, &t.a, &hit), t.want) << t.a.x << "," << t.a.y;
    EXPECT_NEAR(hit.x, t.hitX, 1e-5f);
  }
}

TEST(Geometry, BoundingSphere) {
  Point3 two[] = {{1, 2, 3}, {5, 2, 0}}, centre;
  float r;
  getBoundingSphere(two, 2, &centre, &r);
  expectNear(centre, Point3{3, 2, 1.5f}, 1e-6f);
  EXPECT_NEAR(r, 2.5f, 1e-6f);

  getBoundingSphere(two, 1, &centre, &r);
  expectNear(centre, two[0], 0);
  EXPECT_EQ(r, 0);
  // No points: nothing is read.
  getBoundingSphere(nullptr, 0, &centre, &r);
  expectNear(centre, Point3{0, 0, 0}, 0);
  EXPECT_EQ(r, 0);

  std::vector<Point3> cloud;
  uint32_t s = 99;
  for (int i = 0; i < 200; i++) {
    float x = randNext(&s) / 65536.0f * 20 - 10, y = randNext(&s) / 65536.0f * 6 - 3;
    float z = randNext(&s) / 65536.0f * 40;
    cloud.push_back(Point3{x, y, z});
  }
  getBoundingSphere(cloud.data(), static_cast<int>(cloud.size()), &centre, &r);
  for (const Point3& q : cloud) {
    float d = std::sqrt((q.x - centre.x) * (q.x - centre.x) + (q.y - centre.y) * (q.y - centre.y) +
                        (q.z - centre.z) * (q.z - centre.z));
    EXPECT_LE(d, r * 1.0001f);
  }
  EXPECT_GE(r, 20.0f);  // the z extent alone is 40
  EXPECT_LT(r, 26.0f);  // and not much more than half the diagonal
}

TEST(Geometry, Boxes) {
  Box b;
  boxSetEmpty(&b);
  EXPECT_EQ(b.min.x, 1e7f);
  EXPECT_EQ(b.max.z, -1e7f);
  Point3 p{1, -2, 3};
  boxAdd(&b, &p);
  expectNear(b.min, p, 0);
  expectNear(b.max, p, 0);
  Point3 q{-4, 5, 3};
  boxAdd(&b, &q);
  expectNear(b.min, Point3{-4, -2, 3}, 0);
  expectNear(b.max, Point3{1, 5, 3}, 0);

  Box other{{0, 0, -1}, {2, 1, 0}}, empty;
  boxSetEmpty(&empty);
  boxAdd(&b, &empty);  // adding an empty box changes nothing
  expectNear(b.min, Point3{-4, -2, 3}, 0);
  boxAdd(&b, &other);
  expectNear(b.min, Point3{-4, -2, -1}, 0);
  expectNear(b.max, Point3{2, 5, 3}, 0);

  Box unit{{0, 0, 0}, {1, 1, 1}};
  struct {
    Point3 p;
    bool in;
  } points[] = {{{0, 0, 0}, true}, {{1, 1, 1}, true}, {{0.5f, 0.5f, 0.5f}, true},
                {{1.01f, 0.5f, 0.5f}, false}, {{0.5f, -0.01f, 0.5f}, false}, {{0.5f, 0.5f, 2}, false}};
  for (auto& t : points) EXPECT_EQ(boxIntersects(&unit, &t.p), t.in) << t.p.x << t.p.y << t.p.z;
  struct {
    Box box;
    bool in;
  } boxes[] = {{{{1, 1, 1}, {2, 2, 2}}, true},  // touching counts
               {{{0.2f, 0.2f, 0.2f}, {0.3f, 0.3f, 0.3f}}, true},
               {{{-1, -1, -1}, {3, 3, 3}}, true},
               {{{1.1f, 0, 0}, {2, 1, 1}}, false},
               {{{0, -2, 0}, {1, -0.1f, 1}}, false},
               {{{0, 0, 1.5f}, {1, 1, 2}}, false}};
  for (auto& t : boxes) {
    EXPECT_EQ(boxIntersects(&unit, &t.box), t.in);
    EXPECT_EQ(boxIntersects(&t.box, &unit), t.in);
  }

  // Corners through a half turn, a scale and a move come back ordered.
  Matrix34 m;
  matMakeTransYawScale(&m, Point3{10, 20, 30}, -32768, 2);
  Box t{{1, 2, 3}, {4, 6, 5}};
  boxTransform(&t, &m);
  expectNear(t.min, Point3{2, 8, 36}, 1e-5f);
  expectNear(t.max, Point3{8, 16, 40}, 1e-5f);
}

}  // namespace
