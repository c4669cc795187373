/*
 * Keeps a camera's matrices and world-space frustum in step with its eye, axes and projection.
 * Each placement, by direction, by three axes or with a new far plane, ends in Update, which
 * rebuilds everything derived. The pick methods go the other way, taking viewport pixels back to
 * world space through the inverse of viewProjection.
 */
#include "frontend/core/scene/vicamera.h"

#include <cmath>

#include "frontend/core/render/viraster.h"

namespace {

constexpr float kDegrees = 0.01745329f;

VIVect4 row(const VIVect3 &v, float w) { return VIVect4(v.x, v.y, v.z, w); }

// (x, y, z, 1) x m, divided by its w.
VIVect3 unproject(float x, float y, float z, const VIMatrix44 &m) {
  VIVect4 p = VIVect4(x, y, z, 1.0f) * m;
  return VIVect3(p.x / p.w, p.y / p.w, p.z / p.w);
}

}  // namespace

int VICamera::Init(VIRaster &raster, const VIVect3 &e, const VIVect3 &direction, float fov, float asp,
                   float nearDist, float farDist) {
  // t is the half height of the view at distance 1, so the angle is the vertical one and aspect
  // widens x. At 90 degrees, near 1 and aspect 1.5, y spans -1 to 1 and x -1.5 to 1.5.
  float t = std::tan(fov * kDegrees * 0.5f);
  VIMatrix44 p;
  raster.Frustum(p, -t * nearDist * asp, t * nearDist * asp, t * nearDist, -t * nearDist, nearDist, farDist);
  nearPlane = nearDist;
  farPlane = farDist;
  fieldOfView = fov;
  aspect = asp;
  VIVect3 x, y, z;
  CalcAxes(direction, x, y, z);
  return Update(e, x, y, z, p);
}

int VICamera::operator()(VIVect3 &e, VIVect3 &direction) {
  VIVect3 x, y, z;
  CalcAxes(direction, x, y, z);
  VIMatrix44 p = projection;
  return Update(e, x, y, z, p);
}

// Normalizes the caller's vectors in place. They have to be at right angles already, because
// Update inverts the rotation by transposing it.
int VICamera::operator()(VIVect3 &e, VIVect3 &x, VIVect3 &y, VIVect3 &z) {
  x.Normalize();
  y.Normalize();
  z.Normalize();
  forward = z;
  VIMatrix44 p = projection;
  return Update(e, x, y, z, p);
}

int VICamera::operator()(VIRaster &raster, float farDist) {
  // Copies, because Init takes references and overwrites eye and forward on the way. The axes are
  // rebuilt from forward, so a roll given through three axes is not kept.
  VIVect3 e = eye, d = forward;
  return Init(raster, e, d, fieldOfView, aspect, nearPlane, farDist);
}

int VICamera::operator()(VIRaster &raster, VIVect3 &e, VIVect3 &direction, float farDist) {
  return Init(raster, e, direction, fieldOfView, aspect, nearPlane, farDist);
}

// Direction (0, 0, 1) gives x (-1, 0, 0) and y (0, 1, 0). y is x cross z, already of unit length
// as both are unit and perpendicular.
int VICamera::CalcAxes(const VIVect3 &direction, VIVect3 &x, VIVect3 &y, VIVect3 &z) {
  z = direction;
  z.Normalize();
  forward = z;
  // z x up; looking straight up or down, z x (1, 0, 0) instead.
  x = VIVect3(-z.z, 0.0f, z.x);
  if (x.Magnitude() == 0.0f) x = VIVect3(0.0f, z.z, -z.y);
  x.Normalize();
  y = VIVect3(x.y * z.z - x.z * z.y, x.z * z.x - x.x * z.z, x.x * z.y - x.y * z.x);
  return 0;
}

int VICamera::Update(const VIVect3 &e, VIVect3 &x, VIVect3 &y, VIVect3 &z, VIMatrix44 &p) {
  frustum.Init();
  eye = e;
  // The axes stand in the columns and the last row moves the eye to the origin. With eye (0, 0, 5)
  // and z (0, 0, 1), a point at (0, 0, 7) gets depth 7 - 5 = 2.
  view[0] = VIVect4(x.x, y.x, z.x, 0.0f);
  view[1] = VIVect4(x.y, y.y, z.y, 0.0f);
  view[2] = VIVect4(x.z, y.z, z.z, 0.0f);
  view[3] = VIVect4(-Dot(e, x), -Dot(e, y), -Dot(e, z), 1.0f);
  cameraToWorld[0] = row(x, 0.0f);
  cameraToWorld[1] = row(y, 0.0f);
  cameraToWorld[2] = row(z, 0.0f);
  cameraToWorld[3] = row(e, 1.0f);
  projection = p;
  viewProjection.Mul(view, projection);
  VIMatrix44 inverse;
  inverse.Invert(projection);
  CalcFrustum(inverse, cameraToWorld);
  return 0;
}

// Takes the corners of the clip cube, depth -1 near and 1 far, to camera space and then to the
// world. CalcPickFrustum sets its vertices in the same order, which CalcPlanes is given in both
// cases.
int VICamera::CalcFrustum(const VIMatrix44 &inverseProjection, const VIMatrix44 &toWorld) {
  static constexpr float kCorners[8][3] = {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1},
                                           {-1, 1, 1},  {1, 1, 1},  {1, -1, 1},  {-1, -1, 1}};
  for (int i = 0; i < 8; ++i) {
    VIVect3 c = unproject(kCorners[i][0], kCorners[i][1], kCorners[i][2], inverseProjection);
    VIVect3 w;
    toWorld.Mul(c, w);
    frustum.SetVertex(i, w);
  }
  frustum.CalcPlanes();
  return 0;
}

// Shared start of both picks: the inverse leads from clip space straight to the world, and hw and
// hh are half the viewport's size in pixels.
int VICamera::pickSetUp(const VIRaster &raster, VIMatrix44 &inverse, float &hw, float &hh) const {
  if (inverse.Invert(viewProjection) < 0) return -1;
  int left, top, right, bottom;
  if (raster.GetViewport(left, top, right, bottom) < 0) return -1;
  hw = static_cast<float>(right - left) / 2.0f;
  hh = static_cast<float>(bottom - top) / 2.0f;
  return 0;
}

int VICamera::CalcPick(const VIRaster &raster, const VIVect2I &point, float length, VIVect3 &start,
                       VIVect3 &end) const {
  VIMatrix44 m;
  float hw = 0.0f, hh = 0.0f;
  if (pickSetUp(raster, m, hw, hh) < 0) return -1;
  // Maps pixels, counted from the viewport's corner, to -1 to 1; dividing by -hh turns y upwards.
  // In a 640 x 480 viewport, pixel (480, 120) becomes (0.5, 0.5).
  float nx = (static_cast<float>(point.x) - hw) / hw;
  float ny = (static_cast<float>(point.y) - hh) / -hh;
  VIVect3 a = unproject(nx, ny, -1.0f, m);
  VIVect3 b = unproject(nx, ny, 1.0f, m);
  VIVect3 d = b - a;
  d.Normalize();
  start = a;
  // The length runs along the ray from the near plane, not from the eye.
  end = a + d * length;
  return 0;
}

int VICamera::CalcPickFrustum(const VIRaster &raster, const VIRect &rect, float length, VIFrustum &out) const {
  VIMatrix44 m;
  float hw = 0.0f, hh = 0.0f;
  if (pickSetUp(raster, m, hw, hh) < 0) return -1;
  // Projects the point length ahead of the eye to find its clip depth. Using that depth for all
  // four far corners makes the far face parallel to the near one.
  VIVect4 q = (eye + forward * length) * viewProjection;
  float zf = q.z / q.w;
  const int corners[4][2] = {{rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom},
                             {rect.left, rect.bottom}};
  for (int i = 0; i < 4; ++i) {
    float nx = (static_cast<float>(corners[i][0]) - hw) / hw;
    float ny = (static_cast<float>(corners[i][1]) - hh) / -hh;
    out.SetVertex(i, unproject(nx, ny, -1.0f, m));
    out.SetVertex(i + 4, unproject(nx, ny, zf, m));
  }
  out.CalcPlanes();
  return 0;
}
