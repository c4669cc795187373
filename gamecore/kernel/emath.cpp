/*
 * Supplies the game core's maths: sines and cosines of 16-bit angles (65,536 units to a turn),
 * Hermite curves, table noise, colour, matrices, quaternions, and plane, sphere and box tests.
 * Points are row vectors, p·M, so in matMul(out, a, b) the matrix a acts first, and row 3 holds
 * the translation. The matrix rotations go through cosOfAngle, and quatRows turns in the same
 * sense as matRot. Matrix products and inverses are built in a local and copied out last, so the
 * output may be one of the inputs. The noise functions read noiseTable, so emathInit has to run
 * before them.
 */
#include "gamecore/kernel/emath.h"

#include <cmath>
#include <cstring>

uint32_t syncRandState = 0;
// initNoiseTable starts from this state and writes the advanced state back, so what was drawn from
// it earlier decides the noise.
uint32_t eRandState = 0;
uint32_t asyncRandState = 0;
// All zero until initNoiseTable fills it. The 256 entries match the & 255 masks in ef1Noise;
// another size needs other masks.
short noiseTable[256];

// ---- angles -------------------------------------------------------------------

namespace {

// cos of a 16-bit angle. Angles from a quarter turn up to three quarters are
// brought to the other half and the result negated, so that the polynomial
// only ever sees half-angles within ±π/4; cos a = 1 - 2·sin²(a/2).
inline float cosOfAngle(int a) {
  unsigned u = static_cast<uint16_t>(a);
  int v = static_cast<int16_t>(u);
  bool negate = false;
  // Bits 15 and 14 differ exactly for 0x4000 to 0xBFFF, the half where the cosine is negative or
  // zero.
  if (((u >> 15) ^ (u >> 14)) & 1) {
    // Takes away half a turn, then brings the rest into -16384 to 16383. For 0x6000 (135°) v
    // becomes -0x2000 (-45°), whose cosine 0.707 is negated to -0.707.
    v = static_cast<int>(u & 0x7FFF);
    if (v & 0x4000) v -= 0x8000;
    negate = true;
  }
  float x = static_cast<float>(v) * 4.7936897e-05f;  // π/65,536: half the angle in radians
  float x2 = x * x;
  float s = x * (1.0f + x2 * (-0.16666542f + x2 * (0.0083263256f + x2 * -0.00018835101f)));
  float c = 1.0f - 2.0f * s * s;
  return negate ? -c : c;
}

// sin a = cos(a - quarter turn); the cast wraps the difference back into 16 bits.
inline float sinOfAngle(int a) { return cosOfAngle(static_cast<int16_t>(a - 16384)); }

}  // namespace

float icos(int a) { return cosOfAngle(a); }

float isin(int a) { return sinOfAngle(a); }

// 10430.378 is 32,768/π, so the result is in the same units that isin and icos take.
short iatan2(float y, float x) {
  // Single precision throughout: a quarter turn comes out as exactly 16384.
  float units = std::atan2(y, x) * 10430.378f;
  // The step through int lets a half turn, 32768, wrap to -32768, which is the same angle; a
  // direct conversion from float to short would be out of range.
  return static_cast<short>(static_cast<int>(units));
}

// Returns the sign of the step that takes from towards to by the shorter way, and the size of the
// gap if magnitude is not null. Equal angles give 1 with a magnitude of 0.
int fastestRotDirection(short from, short to, int* magnitude) {
  // The 16-bit wrap picks the shorter way: from 30000 to -30000 differs by 60000, which wraps to
  // -5536, so the turn is +5536 across the half-turn mark. Exactly half a turn gives -32768, whose
  // magnitude still fits the int.
  int d = static_cast<int16_t>(from - to);
  if (magnitude) *magnitude = d < 0 ? -d : d;
  return d <= 0 ? 1 : -1;
}

// Moves from towards to by a fraction of the shorter gap. From 0 to 1000 with fraction 0.25 the
// step is 250, or 100 if maxStep is 100.
short lerpShortRot(short from, short to, float fraction, float minStep, float maxStep) {
  int magnitude;
  int dir = fastestRotDirection(from, to, &magnitude);
  float step = static_cast<float>(magnitude) * fraction;
  // A limit of -1 means no limit. The maximum is applied last, so it wins where the two conflict.
  if (minStep != -1.0f && step < minStep) step = minStep;
  if (maxStep != -1.0f && step > maxStep) step = maxStep;
  return static_cast<short>(from + dir * static_cast<int>(step));
}

// Rounds down: 1000 gives 9. Both 0 and 1 give 0.
int ilog2(unsigned int n) {
  int r = 0;
  while (n >= 2) {
    n >>= 1;
    r++;
  }
  return r;
}

// As ilog2 for a signed long; a negative number fails the loop test at once and gives 0.
int lilog2(long n) {
  int r = 0;
  while (n >= 2) {
    n >>= 1;
    r++;
  }
  return r;
}

// ---- Hermite curves -------------------------------------------------------------

float evalHermite(float t, float p0, float p1, float m0, float m1) {
  // p0 and p1 are the values at t = 0 and t = 1, m0 and m1 the slopes there. At t = 0.5 the
  // weights are 0.5, 0.5, 0.125 and -0.125.
  float t2 = t * t;
  float t3 = t2 * t;
  return p0 * (2.0f * t3 - 3.0f * t2 + 1.0f) + p1 * (-2.0f * t3 + 3.0f * t2) +
         m0 * (t3 - 2.0f * t2 + t) + m1 * (t3 - t2);
}

void evalHermite3D(float t, Point3* p0, Point3* p1, Point3* m0, Point3* m1, Point3* out) {
  Point3 r{evalHermite(t, p0->x, p1->x, m0->x, m1->x), evalHermite(t, p0->y, p1->y, m0->y, m1->y),
           evalHermite(t, p0->z, p1->z, m0->z, m1->z)};
  *out = r;
}

void evalHermite3DDYDX(float t, Point3* p0, Point3* p1, Point3* m0, Point3* m1, Point3* out) {
  // The weights are the derivatives by t of those in evalHermite, so the result is the curve's
  // tangent: m0 at t = 0 and m1 at t = 1.
  float t2 = t * t;
  float h0 = 6.0f * t2 - 6.0f * t;
  float h1 = -6.0f * t2 + 6.0f * t;
  float h2 = 3.0f * t2 - 4.0f * t + 1.0f;
  float h3 = 3.0f * t2 - 2.0f * t;
  Point3 r{p0->x * h0 + p1->x * h1 + m0->x * h2 + m1->x * h3,
           p0->y * h0 + p1->y * h1 + m0->y * h2 + m1->y * h3,
           p0->z * h0 + p1->z * h1 + m0->z * h2 + m1->z * h3};
  *out = r;
}

// ---- value noise ------------------------------------------------------------------

void initNoiseTable() {
  // Four octaves of period 1, 2, 4 and 8 entries, weights 1/8 to 1; each glides
  // linearly to a new random target once per period. The last 15 entries glide
  // toward 0 so that the table wraps smoothly.
  static const float weight[4] = {0.125f, 0.25f, 0.5f, 1.0f};
  float current[4] = {0, 0, 0, 0};
  float step[4] = {0, 0, 0, 0};
  // Works on a copy of the shared state, stored back after the last draw.
  uint32_t state = eRandState;
  for (int i = 0; i < 256; i++) {
    float sum = 0.0f;
    for (int k = 0; k < 4; k++) {
      int period = 1 << k;
      if (i % period == 0) {
        // Drawn even where the target is 0, so the number of draws stays 480 whatever the cut-off
        // is.
        int value = randNext(&state);
        float target = i >= 241 ? 0.0f : static_cast<float>(value) / 65536.0f - 0.5f;
        // The step is added from this entry on, so the target is reached on the period's last
        // entry: the octave of period 8 that starts at entry 0 lands on entry 7.
        step[k] = (target - current[k]) / static_cast<float>(period);
      }
      current[k] += step[k];
    }
    for (int k = 0; k < 4; k++) sum += current[k] * weight[k];
    noiseTable[i] = static_cast<short>(static_cast<int>(sum * 40000.0f));
  }
  eRandState = state;
}

void emathInit() { initNoiseTable(); }

float ef1Noise(int x) {
  // x has four fractional bits: 24 means entry 1.5, the mean of entries 1 and 2. The masks make
  // the noise repeat every 4096 units of x.
  int i = x >> 4;
  float f = static_cast<float>(x & 15) / 16.0f;
  return (static_cast<float>(noiseTable[i & 255]) * (1.0f - f) +
          static_cast<float>(noiseTable[(i + 1) & 255]) * f) /
         32768.0f;
}

// Three samples of the same curve, dx apart, stand in for three separate noises; a dx of 0 makes
// the components equal.
Point3 ef1Noisev(int x, int dx) { return Point3{ef1Noise(x), ef1Noise(x + dx), ef1Noise(x + 2 * dx)}; }

// ---- colour ---------------------------------------------------------------------------

namespace {
inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
// Truncates, so only 1.0 reaches 255. The input has to be within 0 to 1, or the value spills into
// the neighbouring bytes.
inline unsigned channel(float v) { return static_cast<unsigned>(static_cast<int>(v * 255.0f)); }
}  // namespace

unsigned int hsv(float h, float s, float v) {
  h = clamp01(h);
  s = clamp01(s);
  v = clamp01(v);
  float r = v, g = v, b = v;
  // Without saturation the colour is a grey of brightness v and the hue plays no part.
  if (s != 0.0f) {
    float h6 = h * 6.0f;
    int sector = static_cast<int>(h6);
    // f is the position inside the sixth of the colour circle; q falls and t rises with it, while
    // p is the floor. Hue 0.5 at full s and v gives sector 3 with f = 0, so r = 0, g = b = 1:
    // cyan.
    float f = h6 - static_cast<float>(sector);
    float p = v * (1.0f - s);
    float q = v * (1.0f - s * f);
    float t = v * (1.0f - s * (1.0f - f));
    switch (sector) {
      case 0: r = v, g = t, b = p; break;
      case 1: r = q, g = v, b = p; break;
      case 2: r = p, g = v, b = t; break;
      case 3: r = p, g = q, b = v; break;
      case 4: r = t, g = p, b = v; break;
      case 5: r = v, g = p, b = q; break;
      default: r = g = b = 0.0f; break;  // h = 1 exactly
    }
  }
  // Red is the lowest byte and alpha, fixed at 255, the highest; the cyan above packs to
  // 0xFFFFFF00.
  return channel(r) | channel(g) << 8 | channel(b) << 16 | 0xFFu << 24;
}

// ---- matrices --------------------------------------------------------------------------

namespace {

// The two rows (or columns) a rotation about an axis mixes, and the sign of its
// sine term: R has c at (i, i) and (j, j), sign·s at (i, j), -sign·s at (j, i).
bool axisPair(int axis, int* i, int* j, float* sign) {
  switch (axis) {
    case 0: *i = 1, *j = 2, *sign = 1.0f; return true;
    case 1: *i = 0, *j = 2, *sign = -1.0f; return true;
    case 2: *i = 0, *j = 1, *sign = 1.0f; return true;
    // The callers leave the matrix unchanged for an axis outside 0 to 2.
    default: return false;
  }
}

// rows <- R(axis, a)·rows, for row arrays of N columns.
template <int N>
void rotRows(float (*rows)[N], int axis, short a) {
  int i, j;
  float sign;
  if (!axisPair(axis, &i, &j, &sign)) return;
  float c = cosOfAngle(a);
  float s = sign * sinOfAngle(a);
  for (int k = 0; k < N; k++) {
    // Both old values are needed for both new ones, so they are read before either is written.
    // Rows 0 to 2 alone are mixed: a translation in row 3 stays, and the turn happens before the
    // matrix's own transform.
    float ri = rows[i][k], rj = rows[j][k];
    rows[i][k] = c * ri + s * rj;
    rows[j][k] = -s * ri + c * rj;
  }
}

// every row r <- r·R(axis, a), for `count` rows of at least three columns.
template <int N>
void postRotRows(float (*rows)[N], int count, int axis, short a) {
  int i, j;
  float sign;
  if (!axisPair(axis, &i, &j, &sign)) return;
  float c = cosOfAngle(a);
  float s = sign * sinOfAngle(a);
  // The turn happens after the matrix's own transform. With count 4 the translation row turns too,
  // which swings the object about the origin.
  for (int r = 0; r < count; r++) {
    float vi = rows[r][i], vj = rows[r][j];
    rows[r][i] = vi * c - vj * s;
    rows[r][j] = vi * s + vj * c;
  }
}

void to44(Matrix44* out, const Matrix34* in) {
  for (int i = 0; i < 4; i++) {
    for (int k = 0; k < 3; k++) out->m[i][k] = in->m[i][k];
    // The last column 0, 0, 0, 1 is what a Matrix34 leaves implied.
    out->m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
}

}  // namespace

void matIdent(Matrix33* m) {
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) m->m[i][k] = i == k ? 1.0f : 0.0f;
}

void matIdent(Matrix34* m) {
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 3; k++) m->m[i][k] = i == k ? 1.0f : 0.0f;
}

void matIdent(Matrix44* m) {
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 4; k++) m->m[i][k] = i == k ? 1.0f : 0.0f;
}

void matMakeTrans(Matrix34* m, Point3 p) {
  matIdent(m);
  m->m[3][0] = p.x;
  m->m[3][1] = p.y;
  m->m[3][2] = p.z;
}

void matMakeTransYaw(Matrix34* m, Point3 p, short yaw) {
  // Object matrices are built every frame: the sine and cosine are inlined.
  float c = cosOfAngle(yaw);
  float s = sinOfAngle(yaw);
  *m = Matrix34{{{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}, {p.x, p.y, p.z}}};
}

void matMakeTransYawScale(Matrix34* m, Point3 p, short yaw, float scale) {
  // Scaling the sine and cosine scales the rotation rows but not the position, so the object grows
  // about its own origin.
  float c = cosOfAngle(yaw) * scale;
  float s = sinOfAngle(yaw) * scale;
  *m = Matrix34{{{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, scale}, {p.x, p.y, p.z}}};
}

void matMakeYPRScale34_ReallySlow(Matrix34* m, Point3 p, short yaw, short pitch, short roll,
                                  float s) {
  matMakeTrans(m, p);
  // matRot and matScale put their step in front of what is there, so a point is scaled first, then
  // rolled, pitched, yawed and moved: the reverse of the call order. The yaw has a quarter turn
  // added, which matMakeTransYaw does not do, so the two differ for the same yaw.
  matRot(m, 2, static_cast<short>(yaw + 16384));
  matRot(m, 1, pitch);
  matRot(m, 0, roll);
  matScale(m, s);
}

void matRot(Matrix33* m, int axis, short a) { rotRows<3>(m->m, axis, a); }
void matRot(Matrix34* m, int axis, short a) { rotRows<3>(m->m, axis, a); }
void matRot(Matrix44* m, int axis, short a) { rotRows<4>(m->m, axis, a); }
// The Matrix33 form has three rows to turn; the Matrix34 form passes 4 to include the translation.
void matPostRot(Matrix33* m, int axis, short a) { postRotRows<3>(m->m, 3, axis, a); }
void matPostRot(Matrix34* m, int axis, short a) { postRotRows<3>(m->m, 4, axis, a); }

void matMul(Matrix33* out, Matrix33* a, Matrix33* b) {
  Matrix33 r;
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++)
      r.m[i][k] = a->m[i][0] * b->m[0][k] + a->m[i][1] * b->m[1][k] + a->m[i][2] * b->m[2][k];
  *out = r;
}

void matMul(Matrix34* out, Matrix34* a, Matrix34* b) {
  Matrix34 r;
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 3; k++)
      r.m[i][k] = a->m[i][0] * b->m[0][k] + a->m[i][1] * b->m[1][k] + a->m[i][2] * b->m[2][k];
  // The implied last column is 1 in row 3 alone, so b's translation is added to that row and no
  // other.
  for (int k = 0; k < 3; k++) r.m[3][k] += b->m[3][k];
  *out = r;
}

void matMul(Matrix34* out, Matrix33* a, Matrix34* b) {
  Matrix34 r;
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++)
      r.m[i][k] = a->m[i][0] * b->m[0][k] + a->m[i][1] * b->m[1][k] + a->m[i][2] * b->m[2][k];
  // A Matrix33 carries no translation, so b's passes through unchanged.
  for (int k = 0; k < 3; k++) r.m[3][k] = b->m[3][k];
  *out = r;
}

void matMul(Matrix44* out, Matrix44* a, Matrix44* b) {
  Matrix44 r;
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 4; k++)
      r.m[i][k] = a->m[i][0] * b->m[0][k] + a->m[i][1] * b->m[1][k] + a->m[i][2] * b->m[2][k] +
                  a->m[i][3] * b->m[3][k];
  *out = r;
}

void matMul(Matrix44* out, Matrix34* a, Matrix44* b) {
  Matrix44 a4;
  to44(&a4, a);
  matMul(out, &a4, b);
}

void matTrans(Matrix34* m, float x, float y, float z) {
  // Moves along the matrix's own axes: if its rows are scaled by 2, an x of 3 shifts the origin by
  // 6.
  for (int k = 0; k < 3; k++) m->m[3][k] += x * m->m[0][k] + y * m->m[1][k] + z * m->m[2][k];
}

void matTrans(Matrix44* m, float x, float y, float z) {
  // The fourth column is included because it can hold a projection's w terms.
  for (int k = 0; k < 4; k++) m->m[3][k] += x * m->m[0][k] + y * m->m[1][k] + z * m->m[2][k];
}

void matScale(Matrix34* m, float s) {
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) m->m[i][k] *= s;
}

void matScale(Matrix44* m, float s) {
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) m->m[i][k] *= s;
}

// One factor per row, so the scaling follows the local axes and comes before the matrix's
// rotation; the translation is kept.
void matScale(Matrix34* m, float x, float y, float z) {
  const float f[3] = {x, y, z};
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) m->m[i][k] *= f[i];
}

void matTranspose(Matrix33* out, Matrix33* in) {
  Matrix33 r;
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) r.m[i][k] = in->m[k][i];
  *out = r;
}

void matInvert(Matrix44* out, Matrix44* in) {
  // Gauss-Jordan elimination by column operations: the working copy is
  // reduced to the identity, and the same operations turn the identity into
  // the inverse.
  Matrix44 w = *in;
  Matrix44 r;
  matIdent(&r);
  for (int j = 0; j < 4; j++) {
    // Takes the largest entry left in row j as the pivot, which limits rounding error and copes
    // with a zero on the diagonal. The column swap is done in both matrices to keep them in step.
    int p = j;
    float best = std::fabs(w.m[j][j]);
    for (int k = j + 1; k < 4; k++) {
      if (std::fabs(w.m[j][k]) > best) {
        best = std::fabs(w.m[j][k]);
        p = k;
      }
    }
    if (p != j) {
      for (int i = 0; i < 4; i++) {
        float t = w.m[i][j];
        w.m[i][j] = w.m[i][p];
        w.m[i][p] = t;
        t = r.m[i][j];
        r.m[i][j] = r.m[i][p];
        r.m[i][p] = t;
      }
    }
    // A matrix that is singular, or nearly so, yields the identity, and the caller gets no other
    // sign of it. Written as a negation so that a NaN pivot ends here too.
    if (!(best > 0.0001f)) {
      matIdent(out);
      return;
    }
    // Kept aside because the loop overwrites w.m[j][j] when i reaches j; f below is saved for the
    // same reason.
    float pivot = w.m[j][j];
    for (int i = 0; i < 4; i++) {
      w.m[i][j] /= pivot;
      r.m[i][j] /= pivot;
    }
    for (int k = 0; k < 4; k++) {
      if (k == j) continue;
      float f = w.m[j][k];
      for (int i = 0; i < 4; i++) {
        w.m[i][k] -= w.m[i][j] * f;
        r.m[i][k] -= r.m[i][j] * f;
      }
    }
  }
  *out = r;
}

// A full inverse, so scale is undone as well, unlike in matUntransform34Vec. The identity comes
// back when the 4x4 inverse finds no usable pivot, as with a scale of 0.0001 or less.
void matInvert(Matrix34* out, Matrix34* in) {
  Matrix44 m4;
  to44(&m4, in);
  matInvert(&m4, &m4);
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 3; k++) out->m[i][k] = m4.m[i][k];
}

namespace {
// p·R for the three rotation rows.
Point3 timesRows(const Point3& p, const float (*r)[3]) {
  return Point3{p.x * r[0][0] + p.y * r[1][0] + p.z * r[2][0],
                p.x * r[0][1] + p.y * r[1][1] + p.z * r[2][1],
                p.x * r[0][2] + p.y * r[1][2] + p.z * r[2][2]};
}
// R·p: the inverse rotation when the rows are orthonormal.
Point3 rowsTimes(const float (*r)[3], const Point3& p) {
  return Point3{r[0][0] * p.x + r[0][1] * p.y + r[0][2] * p.z,
                r[1][0] * p.x + r[1][1] * p.y + r[1][2] * p.z,
                r[2][0] * p.x + r[2][1] * p.y + r[2][2] * p.z};
}
}  // namespace

void matTransform(Point3* out, Matrix33* m, Point3* p) { *out = timesRows(*p, m->m); }

void matUntransform(Point3* out, Matrix33* m, Point3* p) { *out = rowsTimes(m->m, *p); }

// For directions: the translation is left out.
void matTransform34Vec(Point3* out, Matrix34* m, Point3* p) { *out = timesRows(*p, m->m); }

void matTransform(Point3* out, Matrix34* m, Point3* p) {
  Point3 r;
  matTransform34Vec(&r, m, p);
  r.x += m->m[3][0];
  r.y += m->m[3][1];
  r.z += m->m[3][2];
  *out = r;
}

// Leaves the translation out and multiplies by the transposed rows, which undoes the rotation only
// while they are orthonormal. With a scale of 2, a vector sent there and back comes out four times
// as long.
void matUntransform34Vec(Point3* out, Matrix34* m, Point3* p) { *out = rowsTimes(m->m, *p); }

// Returns w and leaves out undivided; a perspective result needs x, y and z divided by that w.
float matTransform(Point3* out, Matrix44* m, Point3* p) {
  float v[4];
  for (int k = 0; k < 4; k++)
    v[k] = p->x * m->m[0][k] + p->y * m->m[1][k] + p->z * m->m[2][k] + m->m[3][k];
  *out = Point3{v[0], v[1], v[2]};
  return v[3];
}

void matUntransform(Point3* out, Matrix44* m, Point3* p) {
  float v[3];
  for (int i = 0; i < 3; i++)
    v[i] = m->m[i][0] * p->x + m->m[i][1] * p->y + m->m[i][2] * p->z + m->m[i][3];
  *out = Point3{v[0], v[1], v[2]};
}

void matConvertToGL(float* out16, Matrix33* r, Point3* p) {
  // Fills a column-major array with the translation in elements 12 to 14. Read with column vectors
  // it gives r·v + p, which turns v as matUntransform does, not as matTransform does.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) out16[j * 4 + i] = r->m[i][j];
  out16[3] = out16[7] = out16[11] = 0.0f;
  out16[12] = p->x;
  out16[13] = p->y;
  out16[14] = p->z;
  out16[15] = 1.0f;
}

void matMakeViewMatrix(Matrix44* m, float sx, float sy, float scale, float farDepth,
                       float nearDepth, float nearZ, float farZ) {
  std::memset(m, 0, sizeof *m);
  float range = nearDepth - farDepth;
  m->m[0][0] = scale * sx;
  m->m[1][1] = scale * sy;
  // Makes w equal to the view-space z, so the division by w gives the perspective.
  m->m[2][3] = 1.0f;
  // After the division depth is m[2][2] + m[3][2]/z, which is nearDepth at nearZ and farDepth at
  // farZ. With nearZ 1, farZ 101, nearDepth 100 and farDepth 0 the terms are -1 and 101, giving
  // 100 at z = 1 and 0 at z = 101. The two distances must differ.
  m->m[2][2] = nearDepth - range * farZ / (farZ - nearZ);
  m->m[3][2] = range * farZ * nearZ / (farZ - nearZ);
}

void matMakeCharViewMatrix(Matrix44* m, float sx, float sy, float scale, float farDepth,
                           float nearDepth, float nearZ, float farZ) {
  matMakeViewMatrix(m, sx, sy, scale, farDepth, nearDepth, nearZ, farZ);
  // The vector-unit programs take depth in this fixed-point scale.
  const float depthScale = 70368744177664.0f;  // 2^46
  // Both depth terms take the same factor, so the depth after the division is scaled evenly.
  m->m[2][2] = m->m[2][2] * 16.0f * depthScale;
  m->m[3][2] = m->m[3][2] * 16.0f * depthScale;
}

void matMakeWorldViewMatrix(Matrix44* m, float sx, float sy, float scale, float farDepth,
                            float nearDepth, float nearZ, float farZ) {
  matMakeCharViewMatrix(m, sx, sy, scale, farDepth, nearDepth, nearZ, farZ);
}

// ---- quaternions --------------------------------------------------------------------------

void makeQuaternion(Quat* q, short angle, float x, float y, float z) {
  // A quaternion holds the half angle. The axis may have any length but zero, since len divides it
  // out.
  int h = angle / 2;
  float len = std::sqrt(x * x + y * y + z * z);
  float s = sinOfAngle(h);
  *q = Quat{s * x / len, s * y / len, s * z / len, cosOfAngle(h)};
}

// The product turns by b first, then by a. The local result lets quatTransform pass the same
// quaternion as input and output.
void quatMul(Quat* out, Quat* a, Quat* b) {
  Quat r{a->w * b->x + b->w * a->x + (a->y * b->z - a->z * b->y),
         a->w * b->y + b->w * a->y + (a->z * b->x - a->x * b->z),
         a->w * b->z + b->w * a->z + (a->x * b->y - a->y * b->x),
         a->w * b->w - (a->x * b->x + a->y * b->y + a->z * b->z)};
  *out = r;
}

void quatNormalize(Quat* q) {
  float len = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
  q->x /= len;
  q->y /= len;
  q->z /= len;
  q->w /= len;
}

// Computes q·v·conj(q), which is a pure rotation for a unit q; otherwise the point is also scaled
// by q's squared length.
void quatTransform(Point3* out, Quat* q, Point3* p) {
  Quat v{p->x, p->y, p->z, 0.0f};
  Quat conj{-q->x, -q->y, -q->z, q->w};
  Quat t;
  quatMul(&t, q, &v);
  quatMul(&t, &t, &conj);
  *out = Point3{t.x, t.y, t.z};
}

namespace {
void quatRows(float (*rows)[3], const Quat* q) {
  float x = q->x, y = q->y, z = q->z, w = q->w;
  // Dividing by the squared length makes a q that is not normalised give a true rotation; a zero q
  // would divide by zero.
  float k = 2.0f / (x * x + y * y + z * z + w * w);
  rows[0][0] = 1.0f - k * (y * y + z * z);
  rows[0][1] = k * (x * y + w * z);
  rows[0][2] = k * (x * z - w * y);
  rows[1][0] = k * (x * y - w * z);
  rows[1][1] = 1.0f - k * (x * x + z * z);
  rows[1][2] = k * (y * z + w * x);
  rows[2][0] = k * (x * z + w * y);
  rows[2][1] = k * (y * z - w * x);
  rows[2][2] = 1.0f - k * (x * x + y * y);
}
}  // namespace

void quatToMat(Matrix33* m, Quat* q) { quatRows(m->m, q); }

void quatToMat(Matrix34* m, Quat* q) {
  quatRows(m->m, q);
  // The position is cleared, so a caller that wants one sets it afterwards.
  m->m[3][0] = m->m[3][1] = m->m[3][2] = 0.0f;
}

void quatToVUMat(VUMatrix34* m, Quat* q) {
  float rows[3][3];
  quatRows(rows, q);
  for (int i = 0; i < 3; i++) {
    for (int k = 0; k < 3; k++) m->m[i][k] = rows[i][k];
    // The fourth float of the row is padding for the rotation and is cleared.
    m->m[i][3] = 0.0f;
  }
}

void matToQuaternion(Quat* q, Matrix34* mat) {
  float (*m)[3] = mat->m;
  float trace = m[0][0] + m[1][1] + m[2][2];
  // For a pure rotation trace + 1 is 4w², so r is 2w and f is 1/(4w); the differences of opposite
  // entries are 4wx, 4wy and 4wz. The matrix must carry no scale.
  if (trace > 0.0f) {
    float r = std::sqrt(trace + 1.0f);
    float f = 0.5f / r;
    *q = Quat{(m[1][2] - m[2][1]) * f, (m[2][0] - m[0][2]) * f, (m[0][1] - m[1][0]) * f, r / 2.0f};
    return;
  }
  // Here w may be near zero, so the largest diagonal entry picks the component to divide by. A
  // half turn about z has the diagonal -1, -1, 1: i = 2, r = 2, z = 1 and the rest 0.
  int i = 0;
  if (m[1][1] > m[0][0]) i = 1;
  if (m[2][2] > m[i][i]) i = 2;
  static const int next[3] = {1, 2, 0};
  // j and k follow i in cyclic order, which keeps the sign of w right for each choice of i.
  int j = next[i];
  int k = next[j];
  float r = std::sqrt(m[i][i] - (m[j][j] + m[k][k]) + 1.0f);
  float v[3];
  v[i] = r / 2.0f;
  float f = r == 0.0f ? 0.0f : 0.5f / r;
  v[j] = (m[i][j] + m[j][i]) * f;
  v[k] = (m[i][k] + m[k][i]) * f;
  *q = Quat{v[0], v[1], v[2], (m[j][k] - m[k][j]) * f};
}

// ---- geometry ---------------------------------------------------------------------------

namespace {
inline float dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Point3 sub(const Point3& a, const Point3& b) { return Point3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float& axisOf(Point3& p, int k) { return k == 0 ? p.x : (k == 1 ? p.y : p.z); }
inline float axisOf(const Point3& p, int k) { return k == 0 ? p.x : (k == 1 ? p.y : p.z); }
}  // namespace

// Signed distance of b from the plane through a, positive on the side n points to; it is in plain
// units only if n has length 1.
float distanceToPlane(Point3* a, Point3* n, Point3* b) { return dot(*n, sub(*b, *a)); }

// The normal has no z part, so the plane is upright and heights are ignored.
float distanceToPlane2(Point3* a, Point2* n, Point3* b) {
  return n->x * (b->x - a->x) + n->y * (b->y - a->y);
}

// Returns t such that origin + t·dir lies on the plane, or -1 when the ray starts behind the plane
// or does not run against the normal. From 10 above, falling 2 per unit of t: dist = 10, nd = -2,
// den = 20, t = 100/20 = 5.
float rayHit(Point3* origin, Point3* dir, Point3* planePoint, Point3* normal) {
  float dist = dot(*normal, sub(*origin, *planePoint));
  float nd = dot(*normal, *dir);
  if (nd >= 0.0f || dist < 0.0f) return -1.0f;
  float den = -dist * nd;
  // A grazing ray gets a large but finite parameter.
  if (std::fabs(den) > 0.001f) return dist * dist / den;
  return dist * dist * 1000.00006f;
}

int segmentLineHit(Point3* p, Point3* c, Point3* n, Point3* b, Point3* a, Point3* hit) {
  Point3 d = sub(*b, *a);
  float den = dot(d, *n);
  // The segment runs from a to b and counts only if it crosses the plane against the normal.
  if (den >= 0.0f) return 0;
  if (std::fabs(den) < 0.01f) den = den < 0.0f ? -0.01f : 0.01f;
  float t = dot(sub(*p, *a), *n) / den;
  if (t < 0.0f || t > 1.0f) return 0;
  *hit = Point3{a->x + t * d.x, a->y + t * d.y, a->z + t * d.z};
  // The hit must also fall between c and p, measured along the line joining them, with 0.25 of
  // slack at each end. By then hit has been written, so it may change even when the result is 0.
  Point3 span = sub(*p, *c);
  float len = std::sqrt(dot(span, span));
  Point3 u{span.x / len, span.y / len, span.z / len};
  float proj = dot(sub(*hit, *c), u);
  return proj >= -0.25f && proj <= len + 0.25f ? 1 : 0;
}

void getBoundingSphere(Point3* points, int count, Point3* centre, float* radius) {
  // No points: an empty sphere at the origin, without reading the array.
  if (count < 1) {
    *centre = Point3{0.0f, 0.0f, 0.0f};
    *radius = 0.0f;
    return;
  }
  // First pass: the extreme points on each axis.
  int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  // Indices of the extreme points are kept, not values, because the whole points are needed to
  // measure their separation.
  for (int n = 1; n < count; n++) {
    for (int k = 0; k < 3; k++) {
      float v = axisOf(points[n], k);
      if (v < axisOf(points[lo[k]], k)) lo[k] = n;
      if (v > axisOf(points[hi[k]], k)) hi[k] = n;
    }
  }
  // The pair farthest apart in space spans the starting sphere, which keeps later growth small.
  // The final sphere holds the points but need not be the smallest one.
  int axis = 0;
  float best = -1.0f;
  for (int k = 0; k < 3; k++) {
    Point3 d = sub(points[hi[k]], points[lo[k]]);
    float d2 = dot(d, d);
    if (d2 > best) {
      best = d2;
      axis = k;
    }
  }
  const Point3& a = points[lo[axis]];
  const Point3& b = points[hi[axis]];
  Point3 c{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
  Point3 toA = sub(a, c);
  float r = std::sqrt(dot(toA, toA));
  // Second pass: grow the sphere over every point outside it.
  for (int n = 0; n < count; n++) {
    Point3 d = sub(points[n], c);
    float d2 = dot(d, d);
    if (d2 > r * r) {
      float dist = std::sqrt(d2);
      // The new sphere touches the point and the old sphere's far side. With r = 2 and dist = 4,
      // nr is 3 and the centre moves back = 1 towards the point, reaching from -2 to 4 along that
      // line. dist exceeds r here, so it is not zero.
      float nr = (r + dist) * 0.5f;
      float back = dist - nr;
      c = Point3{(nr * c.x + back * points[n].x) / dist, (nr * c.y + back * points[n].y) / dist,
                 (nr * c.z + back * points[n].z) / dist};
      r = nr;
    }
  }
  *centre = c;
  *radius = r;
}

void boxSetEmpty(Box* b) {
  // Inside-out bounds, so the first point added sets both ends. This holds for coordinates within
  // ±1e7.
  b->min = Point3{1e7f, 1e7f, 1e7f};
  b->max = Point3{-1e7f, -1e7f, -1e7f};
}

void boxAdd(Box* b, Point3* p) {
  // Separate tests, not else branches: the first point put in an empty box has to set both min and
  // max.
  if (p->x < b->min.x) b->min.x = p->x;
  if (p->y < b->min.y) b->min.y = p->y;
  if (p->z < b->min.z) b->min.z = p->z;
  if (p->x > b->max.x) b->max.x = p->x;
  if (p->y > b->max.y) b->max.y = p->y;
  if (p->z > b->max.z) b->max.z = p->z;
}

void boxAdd(Box* b, Box* other) {
  // Per axis, so that adding an empty box changes nothing.
  for (int k = 0; k < 3; k++) {
    if (axisOf(other->min, k) < axisOf(b->min, k)) axisOf(b->min, k) = axisOf(other->min, k);
    if (axisOf(other->max, k) > axisOf(b->max, k)) axisOf(b->max, k) = axisOf(other->max, k);
  }
}

// Points on a face count as inside; likewise, boxes that just touch intersect in the form below.
bool boxIntersects(Box* b, Point3* p) {
  return b->min.x <= p->x && p->x <= b->max.x && b->min.y <= p->y && p->y <= b->max.y &&
         b->min.z <= p->z && p->z <= b->max.z;
}

bool boxIntersects(Box* a, Box* b) {
  if (a->max.x < b->min.x || b->max.x < a->min.x) return false;
  if (a->max.y < b->min.y || b->max.y < a->min.y) return false;
  if (a->max.z < b->min.z || b->max.z < a->min.z) return false;
  return true;
}

void boxTransform(Box* b, Matrix34* m) {
  Point3 lo, hi;
  // Two opposite corners stand for the whole box, so the bounds are exact where the matrix maps
  // axes onto axes: moves, scales and quarter turns.
  matTransform(&lo, m, &b->min);
  matTransform(&hi, m, &b->max);
  for (int k = 0; k < 3; k++) {
    // A quarter turn or a negative scale can swap the ends, so they are sorted again per axis. The
    // box must not be empty: sorting would turn its inside-out bounds into a huge real box.
    if (axisOf(lo, k) > axisOf(hi, k)) {
      float t = axisOf(lo, k);
      axisOf(lo, k) = axisOf(hi, k);
      axisOf(hi, k) = t;
    }
  }
  b->min = lo;
  b->max = hi;
}
