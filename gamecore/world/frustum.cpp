// The camera state every 3D draw uses: the camera and projection matrices,
// the view frustum and the wider clip frustum in camera and world space, and
// the box tests against them.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "gamecore/world/world.h"

// In all four arrays planes 0 and 1 are the sides, 2 and 3 the vertical limits, 4 the far and 5
// the near plane. Normals point inward, so a point is inside where n·p + d is not negative.
FrustumPlane viewFrustum[6], clipViewFrustum[6];
FrustumPlane worldFrustum[6], worldClipFrustum[6];
// 1 where a world normal's component is positive; clipBox uses it to pick box corners without
// comparing again.
uint8_t frustumNormalSign[6][3], clipFrustumNormalSign[6][3];
Matrix34 worldCameraMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
Matrix44 worldViewMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
Matrix44 worldCharViewMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
Matrix44 worldWorldViewMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
Point3 worldCameraPos = {0, 0, 0};
Point3 worldViewCenter = {0, 0, 0};
float worldScrz = 1024.0f;
float farClip = 1800.0f;
uint8_t halfFrustumMode = 0;

namespace {

constexpr float kViewCentreDistance = 600.0f;
constexpr float kNear = 18.0f;
constexpr float kFarClipLimit = 1800.0f;

// Takes the full opening angle: 90 degrees gives 1.
float halfAngleTangent(float degrees) { return std::tan(degrees * std::numbers::pi_v<float> / 180.0f / 2.0f); }

FrustumPlane unitPlane(float x, float y, float z) {
  const float l = std::sqrt(x * x + y * y + z * z);
  return FrustumPlane{{x / l, y / l, z / l}, 0.0f};
}

// The two values are the half extents of the view at depth 1. With horizontal 1, plane 0 is (1, 0,
// 1) normalised and the point (-1, 0, 1) lies on it. The near and far distances are left at 0 here
// and filled in by toWorld.
void setPlanes(FrustumPlane* planes, float horizontal, float vertical) {
  planes[0] = unitPlane(1, 0, horizontal);
  planes[1] = unitPlane(-1, 0, horizontal);
  planes[2] = unitPlane(0, 1, vertical);
  planes[3] = unitPlane(0, -1, vertical);
  planes[4] = unitPlane(0, 0, -1);
  planes[5] = unitPlane(0, 0, 1);
}

void toWorld(const FrustumPlane* camera, FrustumPlane* out, uint8_t (*signs)[3], const Matrix34& m, Point3 eye) {
  for (int i = 0; i < 6; ++i) {
    const float* n = camera[i].n;
    FrustumPlane& w = out[i];
    // Turns the normal back by the transposed rotation, which is its inverse only while the matrix
    // carries no scale.
    for (int r = 0; r < 3; ++r) w.n[r] = n[0] * m.m[r][0] + n[1] * m.m[r][1] + n[2] * m.m[r][2];
    // Puts the plane through the eye; the far and near planes are then pushed along the view. A
    // depth of 100 is thus 82 inside the near plane.
    w.d = -(w.n[0] * eye.x + w.n[1] * eye.y + w.n[2] * eye.z);
    if (i == 4) w.d += farClip;
    if (i == 5) w.d -= kNear;
    for (int a = 0; a < 3; ++a) signs[i][a] = w.n[a] > 0.0f ? 1 : 0;
  }
}

// The planes the box is wholly inside of added to flags; 0 when reject is
// set and the box lies wholly outside a plane not yet marked.
int clipBox(const float* box, int flags, const FrustumPlane* planes, const uint8_t (*signs)[3], bool reject) {
  for (int i = 0; i < 6; ++i) {
    // A marked plane is known to hold the whole box, so its test is skipped. Flags from an
    // enclosing box can be passed on to the boxes within it.
    if (flags & (1 << i)) continue;
    const FrustumPlane& p = planes[i];
    float far = p.d, near = p.d;
    for (int a = 0; a < 3; ++a) {
      // The box is ordered min x, max x, min y, max y, min z, max z. far belongs to the corner
      // deepest inside the plane and near to the one least inside. For normal (1, 0, 0), d = -10
      // and x from 4 to 12, far is 2 and near -6, so the box straddles the plane and is neither
      // rejected nor marked.
      const float lo = box[2 * a], hi = box[2 * a + 1];
      far += p.n[a] * (signs[i][a] ? hi : lo);
      near += p.n[a] * (signs[i][a] ? lo : hi);
    }
    if (reject && far < 0.0f) return 0;
    if (near >= 0.0f) flags |= 1 << i;
  }
  return flags;
}

}  // namespace

// Sets only the camera-space planes and worldScrz. The world-space planes follow at the next
// worldTransformFrustum, so call this before worldSetViewMatricies, which also builds its
// projections from worldScrz.
void worldSetFrustum(float fovDegrees, float aspect, float clipFovDegrees, float vertical) {
  worldScrz = 477.5f / halfAngleTangent(fovDegrees);
  // One degree wider than the picture, so boxes right at its edge are not dropped.
  const float k = halfAngleTangent(fovDegrees + 1.0f);
  setPlanes(viewFrustum, k * aspect, k * vertical);
  const float kc = halfAngleTangent(clipFovDegrees);
  setPlanes(clipViewFrustum, kc * aspect, kc);
}

void worldTransformFrustum(Matrix34* m) {
  const float* t = m->m[3];
  Point3 eye;
  float* e = &eye.x;
  // The matrix's translation is the negated eye turned into camera space, so turning it back and
  // negating gives the eye: with no rotation, a translation of (-5, 0, 0) gives (5, 0, 0).
  for (int r = 0; r < 3; ++r) e[r] = -(t[0] * m->m[r][0] + t[1] * m->m[r][1] + t[2] * m->m[r][2]);
  // The half-screen modes take a side plane to the screen's middle for this transform only.
  const FrustumPlane left = viewFrustum[0], right = viewFrustum[1];
  if (halfFrustumMode == 1 || halfFrustumMode == 3) viewFrustum[0] = FrustumPlane{{1, 0, 0}, 0};
  if (halfFrustumMode == 2 || halfFrustumMode == 3) viewFrustum[1] = FrustumPlane{{-1, 0, 0}, 0};
  toWorld(viewFrustum, worldFrustum, frustumNormalSign, *m, eye);
  viewFrustum[0] = left;
  viewFrustum[1] = right;
  toWorld(clipViewFrustum, worldClipFrustum, clipFrustumNormalSign, *m, eye);
}

int worldClipCubeToFrustum(float box[6], int flags) {
  return clipBox(box, flags, worldFrustum, frustumNormalSign, true);
}

int worldClipCubeToClipFrustum(float box[6], int flags) {
  // Without reject a box outside is never turned away; the result only says which planes hold it
  // wholly.
  return clipBox(box, flags, worldClipFrustum, clipFrustumNormalSign, false);
}

int worldClipCubeToFrustumOnce(float box[6]) {
  // 0x8000 lies above the six plane bits. Without it, a visible box that is wholly inside no plane
  // would return 0, just like a rejected one.
  return clipBox(box, 0x8000, worldFrustum, frustumNormalSign, true) ? 1 : 0;
}

void worldSetViewMatricies(Point3* position, Matrix34* rotation) {
  worldCameraPos = *position;
  Matrix34 camera = *rotation;
  matTrans(&camera, -position->x, -position->y, -position->z);
  worldCameraMatrix = camera;
  Matrix44 projection;
  matMakeViewMatrix(&projection, 0.8f, 0.5333f, worldScrz, 1.0f, 4095.9375f, kNear, kFarClipLimit);
  matMul(&worldViewMatrix, &camera, &projection);
  matMakeCharViewMatrix(&projection, 0.8f, 0.5333f, worldScrz, 1.0f, 4095.9375f, kNear, kFarClipLimit);
  matMul(&worldCharViewMatrix, &camera, &projection);
  matMakeWorldViewMatrix(&projection, 0.8f, 0.5333f, worldScrz, 1.0f, 4095.9375f, kNear, kFarClipLimit);
  // The scale goes on a copy because worldTransformFrustum below needs worldCameraMatrix unscaled.
  Matrix34 quarter = camera;
  matScale(&quarter, 4.0f);
  matMul(&worldWorldViewMatrix, &quarter, &projection);
  worldTransformFrustum(&worldCameraMatrix);
}

void worldSetViewCenter() {
  const Matrix34& m = worldCameraMatrix;
  // The third column of the camera matrix is the view direction in world space. Both it and the
  // position come from worldSetViewMatricies, which has to run first.
  worldViewCenter = Point3{worldCameraPos.x + kViewCentreDistance * m.m[0][2],
                           worldCameraPos.y + kViewCentreDistance * m.m[1][2],
                           worldCameraPos.z + kViewCentreDistance * m.m[2][2]};
}

void worldWorldToScreen(Point3* out, Point3* in) {
  Point3 p;
  matTransform(&p, &worldCameraMatrix, in);
  // Maps onto a 640 by 480 screen with its middle at (320, 240), and leaves the camera depth in z.
  // A camera-space y of 10 at depth 100 lands at 288. The divide needs a point with non-zero
  // depth.
  p.x = p.x * 1.82095f / p.z * 320.0f + 320.0f;
  p.y = 2.0f * p.y / p.z * 240.0f + 240.0f;
  *out = p;
}

// Larger distances are held at 1800. The world-space far planes take the new value only at the
// next worldTransformFrustum.
void worldSetFarClip(float distance) { farClip = std::min(distance, kFarClipLimit); }

void worldSetHalfFrustumMode(int mode) { halfFrustumMode = static_cast<uint8_t>(mode); }
