/*
 * Advances a rigid box by its momenta and answers how its points move and react. Orientation,
 * momentum and angular momentum are the integrated state; rotation, invWorldInertia and
 * angularVelocity are derived from them, so a change of orientation has to be followed by
 * bodyUpdateMatrix. Sums built with bodyAddForce are in the form bodyApplyForce takes, and that
 * step ends in the update itself. findContactForces stands apart: it works on plain arrays and
 * touches no body.
 */
#include "gamecore/objects/body.h"

#include <cmath>

#include "platform/log.h"

namespace {

Point3 sub(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 cross(Point3 a, Point3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point3 apply(const Matrix33& m, Point3 v) {
  return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
          m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}

void normalise(Quat* q) {
  float len = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
  if (len == 0.0f) return;
  float inv = 1.0f / len;
  q->x *= inv;
  q->y *= inv;
  q->z *= inv;
  q->w *= inv;
}

// n · ((I⁻¹ (r × n)) × r): the rotational share of the response at r.
float rotationalTerm(_body* b, Point3 r, Point3 n) {
  return dot(n, cross(apply(b->invWorldInertia, cross(r, n)), r));
}

constexpr int kMaxContacts = 16;

}  // namespace

// The length of q need not be 1, since s divides it out, but q must not be zero. For (0, 0, 2, 0)
// s is 2 / 4 = 0.5 and m[0][0] is 1 - 0.5 * 4 = -1, a half turn about z.
void quaternionToMatrixT(Matrix33* m, Quat* q) {
  float x = q->x, y = q->y, z = q->z, w = q->w;
  float s = 2.0f / (x * x + y * y + z * z + w * w);
  m->m[0][0] = 1.0f - s * (y * y + z * z);
  m->m[0][1] = s * (x * y - w * z);
  m->m[0][2] = s * (x * z + w * y);
  m->m[1][0] = s * (x * y + w * z);
  m->m[1][1] = 1.0f - s * (x * x + z * z);
  m->m[1][2] = s * (y * z - w * x);
  m->m[2][0] = s * (x * z - w * y);
  m->m[2][1] = s * (y * z + w * x);
  m->m[2][2] = 1.0f - s * (x * x + y * y);
}

void quaternionToMatrix(float* m44, Quat* q) {
  Matrix33 r;
  quaternionToMatrixT(&r, q);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m44[i * 4 + j] = (i < 3 && j < 3) ? r.m[i][j] : (i == 3 && j == 3 ? 1.0f : 0.0f);
}

// The order matters: the inertia needs the fresh rotation, and the angular velocity needs the
// fresh inertia. Angular momentum is kept in world axes, so the spin can change with the
// orientation even when no torque acts.
void bodyUpdateMatrix(_body* b) {
  normalise(&b->orientation);
  quaternionToMatrixT(&b->rotation, &b->orientation);
  const Matrix33& r = b->rotation;
  const float d[3] = {b->invInertia.x, b->invInertia.y, b->invInertia.z};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      b->invWorldInertia.m[i][j] = r.m[i][0] * d[0] * r.m[j][0] + r.m[i][1] * d[1] * r.m[j][1] +
                                   r.m[i][2] * d[2] * r.m[j][2];
  b->angularVelocity = apply(b->invWorldInertia, b->angularMomentum);
}

void bodyInit(_body* b, float mass, float inertiaScale, float sizeX, float sizeY, float sizeZ) {
  *b = _body{};
  b->invMass = 1.0f / mass;
  // A solid box has the moment m * (y² + z²) / 12 about x, stored inverted: m = 12, y = 1 and z =
  // 2 give 12 / (12 * 5) = 0.2. The mass, the scale and the sizes must keep these divisors off
  // zero. invWorldInertia stays zero until the first bodyUpdateMatrix.
  float m = mass * inertiaScale;
  b->invInertia = {12.0f / (m * (sizeY * sizeY + sizeZ * sizeZ)), 12.0f / (m * (sizeX * sizeX + sizeZ * sizeZ)),
                   12.0f / (m * (sizeX * sizeX + sizeY * sizeY))};
  // The starting turn is only for looks: it comes from the cosmetic state.
  float w = static_cast<float>(randNext(&eRandState)) / 65536.0f;
  b->orientation = {0.0f, 0.0f, 1.0f, w};
  normalise(&b->orientation);
  quaternionToMatrixT(&b->rotation, &b->orientation);
}

void bodyGetVelocity(_body* b, Point3* point, Point3* out) {
  Point3 r = sub(*point, b->position);
  Point3 w = cross(b->angularVelocity, r);
  *out = {w.x + b->momentum.x * b->invMass, w.y + b->momentum.y * b->invMass, w.z + b->momentum.z * b->invMass};
}

// Adds to both sums and never clears them, so they must start at zero for each step. The torque is
// taken about the centre of mass.
void bodyAddForce(_body* b, Point3* point, Point3* force, Point3* totalForce, Point3* totalTorque) {
  Point3 t = cross(sub(*point, b->position), *force);
  totalForce->x += force->x;
  totalForce->y += force->y;
  totalForce->z += force->z;
  totalTorque->x += t.x;
  totalTorque->y += t.y;
  totalTorque->z += t.z;
}

void bodyApplyForce(_body* b, Point3 force, Point3 torque, float dt) {
  // (ω, 0) ⊗ q
  const Point3 w = b->angularVelocity;
  Quat& q = b->orientation;
  Point3 qv = {q.x, q.y, q.z};
  Point3 c = cross(w, qv);
  // The orientation turns by the angular velocity from before this step's torque, as dq/dt is half
  // of (ω, 0) ⊗ q. The sum drifts off unit length, which bodyUpdateMatrix corrects at the end.
  float h = dt * 0.5f;
  Quat d = {q.w * w.x + c.x, q.w * w.y + c.y, q.w * w.z + c.z, -dot(w, qv)};
  q.x += h * d.x;
  q.y += h * d.y;
  q.z += h * d.z;
  q.w += h * d.w;
  b->momentum.x += force.x * dt;
  b->momentum.y += force.y * dt;
  b->momentum.z += force.z * dt;
  b->angularMomentum.x += torque.x * dt;
  b->angularMomentum.y += torque.y * dt;
  b->angularMomentum.z += torque.z * dt;
  bodyUpdateMatrix(b);
}

void bodyApplyImpulse(_body* b, Point3 point, Point3 normal, float factor) {
  Point3 v;
  bodyGetVelocity(b, &point, &v);
  float vn = dot(v, normal);
  // With factor -0.5 and vn -4 the product is 6, and the impulse turns vn into -4 + 6 = 2. For a
  // factor below 1 a separating point gives a negative product and is left alone.
  if (!((factor - 1.0f) * vn > 0.0f)) return;
  Point3 r = sub(point, b->position);
  float j = (factor - 1.0f) * vn / (b->invMass + rotationalTerm(b, r, normal));
  Point3 impulse = {normal.x * j, normal.y * j, normal.z * j};
  b->momentum.x += impulse.x;
  b->momentum.y += impulse.y;
  b->momentum.z += impulse.z;
  Point3 t = cross(r, impulse);
  b->angularMomentum.x += t.x;
  b->angularMomentum.y += t.y;
  b->angularMomentum.z += t.z;
  b->angularVelocity = apply(b->invWorldInertia, b->angularMomentum);
}

// The result depends on the force and torque alone; the spin the body already has does not enter.
void bodyGetAcceleration(_body* b, Point3* point, Point3* force, Point3* torque, Point3* out) {
  Point3 alpha = apply(b->invWorldInertia, *torque);
  Point3 t = cross(alpha, sub(*point, b->position));
  *out = {force->x * b->invMass + t.x, force->y * b->invMass + t.y, force->z * b->invMass + t.z};
}

float computeDelAccel(_body* b, Point3* point, Point3 normal) {
  return 1.0f / (b->invMass + rotationalTerm(b, sub(*point, b->position), normal));
}

// Takes the contacts in one by one, raising the force on contact d until its acceleration reaches
// 0 while the earlier contacts keep their conditions. Clamped contacts hold acceleration 0 and may
// carry force; the others carry none. With one contact, A = 2 and a = -4, the step is 2, which
// leaves f = 2 and a = 0.
void findContactForces(int32_t n, float* a, float* A, float* f) {
  if (n > kMaxContacts) hostFatal("findContactForces: %d contacts\n", n);
  bool clamped[kMaxContacts] = {};
  for (int i = 0; i < n; ++i) f[i] = 0.0f;
  for (int d = 0; d < n; ++d) {
    if (a[d] > 0.0f) continue;
    for (;;) {
      // Direction: push on d, keep the clamped contacts' accelerations at 0.
      float df[kMaxContacts] = {};
      float da[kMaxContacts] = {};
      df[d] = 1.0f;
      int idx[kMaxContacts];
      int m = 0;
      for (int i = 0; i < n; ++i)
        if (clamped[i]) idx[m++] = i;
      if (m > 0) {
        float M[kMaxContacts][kMaxContacts + 1];
        for (int r = 0; r < m; ++r) {
          for (int c = 0; c < m; ++c) M[r][c] = A[idx[r] * n + idx[c]];
          // This reads row d where the equations call for column d, so A must be symmetric. The
          // elimination below does not swap rows and needs nonzero pivots.
          M[r][m] = -A[d * n + idx[r]];
        }
        for (int p = 0; p < m; ++p)
          for (int r = p + 1; r < m; ++r) {
            float k = M[r][p] / M[p][p];
            for (int c = p; c <= m; ++c) M[r][c] -= k * M[p][c];
          }
        for (int r = m - 1; r >= 0; --r) {
          float s = M[r][m];
          for (int c = r + 1; c < m; ++c) s -= M[r][c] * df[idx[c]];
          df[idx[r]] = s / M[r][r];
        }
      }
      // Every contact's acceleration change, so that a ends as A f + a for
      // all contacts, not only those handled so far.
      for (int i = 0; i < n; ++i) {
        float s = 0.0f;
        for (int k = 0; k < n; ++k) s += A[i * n + k] * df[k];
        da[i] = s;
      }
      // The step that brings contact d to 0, or a very large one when pushing does not raise its
      // acceleration. An earlier contact may shorten it, either where its force would fall below 0
      // or where its acceleration would.
      float step = da[d] > 0.0f ? -a[d] / da[d] : 10000000.0f;
      int j = d;
      for (int i = 0; i < d; ++i) {
        if (clamped[i] && df[i] < 0.0f) {
          float s = -f[i] / df[i];
          if (s < step) step = s, j = i;
        } else if (!clamped[i] && da[i] < 0.0f) {
          float s = -a[i] / da[i];
          if (s < step) step = s, j = i;
        }
      }
      for (int i = 0; i < n; ++i) {
        f[i] += step * df[i];
        a[i] += step * da[i];
      }
      // The contact that limited the step changes sides. If that was d, it is settled; otherwise
      // the direction is solved again for the new set.
      clamped[j] = !clamped[j];
      if (j == d) break;
    }
  }
}
