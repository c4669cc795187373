/*
 * Cuts convex polygons down to the part inside a set of planes, and keeps a stack of volumes to
 * cut or cull against. Planes and points of all the volumes lie end to end in two shared arrays,
 * and each entry records where its share starts and how long it is. Every push goes through
 * reserve, which claims that share before the push fills it, and Pop gives it back by rewinding
 * the counters. Init has to succeed before volumes are pushed, and clipping and culling use only
 * the top volume, so a push must already include whatever limits should still apply.
 */
#include "frontend/core/math/viclip.h"

namespace {

// Clips the polygon against each plane in turn, the two buffers taking
// turns as output. A vertex on a plane is kept; an edge crossing from one
// side to the other gives its crossing point. Each write is checked against
// the buffer's size: a result that would not fit is refused (-1).
int clipPolygon(int n, VIVect3 *in, int planeCount, const VIPlane *planes, VIArray<VIVect3> &bufA,
                VIArray<VIVect3> &bufB, int &outCount, VIVect3 **out) {
  outCount = 0;
  *out = nullptr;
  if (n <= 0) return 0;
  if (planeCount <= 0) {
    outCount = n;
    *out = in;
    return 1;
  }
  VIVect3 *src = in;
  int srcCount = n;
  for (int i = 0; i < planeCount; ++i) {
    // Even passes write bufA and odd ones bufB, so a pass never overwrites the vertices it is
    // reading. For the same reason in must not lie in bufA, which the first pass fills.
    VIArray<VIVect3> &dst = (i & 1) ? bufB : bufA;
    const int room = dst.Size();
    int k = 0;
    bool overflow = false;
    auto emit = [&](const VIVect3 &v) {
      if (k >= room) {
        overflow = true;
        return;
      }
      dst[k++] = v;
    };
    const VIPlane &plane = planes[i];
    // Starting from the last vertex makes the first step handle the closing edge.
    VIVect3 prev = src[srcCount - 1];
    float dp = plane.Distance(prev);
    for (int j = 0; j < srcCount && !overflow; ++j) {
      const VIVect3 cur = src[j];
      const float dc = plane.Distance(cur);
      if (dc < 0.0f) {
        // An edge from distance 1 to -3 is cut at 1 / (1 + 3), a quarter of the way. The crossing
        // goes out before cur to keep the winding. When dp is 0 no crossing is needed, as prev was
        // itself kept.
        if (dp > 0.0f) emit(prev + (cur - prev) * (dp / (dp - dc)));
        emit(cur);
      } else if (dc == 0.0f) {
        emit(cur);
      } else if (dp < 0.0f) {
        emit(prev + (cur - prev) * (dp / (dp - dc)));
      }
      prev = cur;
      dp = dc;
    }
    if (overflow) return -1;
    // Stops before &dst[0] is taken and before the next pass would read src[-1]. A polygon that
    // only touches a plane from outside is not empty: it can leave one or two vertices with result
    // 1.
    if (k == 0) return 0;
    src = &dst[0];
    srcCount = k;
  }
  outCount = srcCount;
  *out = src;
  return 1;
}

// Moves the plane by t: the new distance of a point q equals the old distance of q - t. The plane
// x = 2, normal (1,0,0) with d = -2, moved by 3 along x gets d = -5.
VIPlane translated(const VIPlane &p, const VIVect3 &t) { return VIPlane(p.normal, p.d - Dot(p.normal, t)); }

}  // namespace

// ---------------------------------------------------------------------------
// VIClipper

int VIClipper::Init(int n) {
  if (a_.Init(n) < 0 || b_.Init(n) < 0) return -1;
  return 0;
}

int VIClipper::Clear() {
  a_.Clear();
  b_.Clear();
  return 0;
}

int VIClipper::Clip(int n, VIVect3 *in, int planeCount, const VIPlane *planes, int &outCount,
                    VIVect3 **out) {
  return clipPolygon(n, in, planeCount, planes, a_, b_, outCount, out);
}

// ---------------------------------------------------------------------------
// VIClipStack

int VIClipStack::Init() {
  if (entries_.Init(kMaxVolumes) < 0 || points_.Init(kMaxPoints) < 0 ||
      planes_.Init(kMaxPlanes) < 0 || scratchA_.Init(kScratch) < 0 ||
      scratchB_.Init(kScratch) < 0) {
    Clear();
    return -1;
  }
  return Reset();
}

// Only the counters go back to zero; the arrays stay allocated and later pushes overwrite their
// contents.
int VIClipStack::Reset() {
  count_ = 0;
  pointCount_ = 0;
  planeCount_ = 0;
  return 0;
}

int VIClipStack::Clear() {
  entries_.Clear();
  points_.Clear();
  planes_.Clear();
  scratchA_.Clear();
  scratchB_.Clear();
  return Reset();
}

int VIClipStack::reserve(int planeCount, int pointCount) {
  if (planeCount < 0 || pointCount < 0) return -1;
  if (count_ >= entries_.Size()) return -1;
  // All checks come before the first change, which is why a refused push leaves the stack as it
  // was. With 1998 of 2000 planes taken there is room for 2, so a box, which needs 6, is refused.
  if (planeCount > planes_.Size() - planeCount_ || pointCount > points_.Size() - pointCount_)
    return -1;
  entries_[count_] = VIClipEntry{planeCount, planeCount_, pointCount, pointCount_};
  planeCount_ += planeCount;
  pointCount_ += pointCount;
  return count_++;
}

int VIClipStack::PushBBox(const VIBBox &b) {
  int index = reserve(6, 8);
  if (index < 0) return -1;
  const VIClipEntry &e = entries_[index];
  VIPlane *pl = &planes_[e.firstPlane];
  pl[0] = VIPlane(VIVect3(1, 0, 0), -b.max.x);
  pl[1] = VIPlane(VIVect3(-1, 0, 0), b.min.x);
  pl[2] = VIPlane(VIVect3(0, 1, 0), -b.max.y);
  pl[3] = VIPlane(VIVect3(0, -1, 0), b.min.y);
  pl[4] = VIPlane(VIVect3(0, 0, 1), -b.max.z);
  pl[5] = VIPlane(VIVect3(0, 0, -1), b.min.z);
  // The bits of i choose max for x, y and z: i = 5 is (max x, min y, max z). This differs from
  // VIBBox::Store, and the planes above put max before min, unlike StoreOutward.
  for (int i = 0; i < 8; ++i)
    points_[e.firstPoint + i] = VIVect3((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y,
                                        (i & 4) ? b.max.z : b.min.z);
  return index;
}

int VIClipStack::PushFrustum(const VICamera &camera) {
  return PushTranslatedFrustum(camera, VIVect3());
}

int VIClipStack::PushTranslatedFrustum(const VICamera &camera, const VIVect3 &t) {
  int index = reserve(5, 5);
  if (index < 0) return -1;
  const VIClipEntry &e = entries_[index];
  // The near plane is left out: the volume starts at the eye.
  for (int i = 0; i < 5; ++i) planes_[e.firstPlane + i] = translated(camera.frustum.Plane(i + 1), t);
  points_[e.firstPoint] = camera.eye + t;
  for (int i = 0; i < 4; ++i) points_[e.firstPoint + 1 + i] = camera.frustum.Vertex(4 + i) + t;
  return index;
}

// The side planes through the eye and each portal edge, after the far plane.
int VIClipStack::pushPortalSides(int index, int n, const VIVect3 *portal, const VIVect3 &eye) {
  const VIClipEntry &e = entries_[index];
  for (int i = 0; i < n; ++i) {
    const VIVect3 &prev = portal[i == 0 ? n - 1 : i - 1];
    planes_[e.firstPlane + 1 + i](prev, portal[i], eye);
  }
  points_[e.firstPoint] = eye;
  return index;
}

int VIClipStack::PushPortal(const VICamera &camera, int n, const VIVect3 *portal) {
  // Without the check for n < 0, an n of -1 would reach reserve as two zero counts and be
  // accepted.
  if (n < 0 || n > scratchA_.Size()) return -1;
  int index = reserve(n + 1, n + 1);
  if (index < 0) return -1;
  const VIClipEntry &e = entries_[index];
  planes_[e.firstPlane] = camera.frustum.Plane(1);
  pushPortalSides(index, n, portal, camera.eye);
  for (int i = 0; i < n; ++i) {
    VIVect3 v = portal[i] - camera.eye;
    // Stretches each eye-to-vertex ray until its depth along forward, a unit vector, is farPlane:
    // at depth 5 with a far distance of 100 the factor is 20. Each vertex needs a depth above 0,
    // as 0 has no finite factor and a negative depth mirrors the vertex through the eye.
    points_[e.firstPoint + 1 + i] = camera.eye + v * (camera.farPlane / Dot(v, camera.forward));
  }
  return index;
}

int VIClipStack::PushPortal(const VIVect3 &eye, float depth, int n, const VIVect3 *portal,
                            const VIPlane &portalPlane) {
  if (n < 0 || n > scratchA_.Size()) return -1;
  int index = reserve(n + 1, n + 1);
  if (index < 0) return -1;
  const VIClipEntry &e = entries_[index];
  const VIVect3 back = -portalPlane.normal;
  // The distance to this plane is the depth from the eye along back, minus depth. With normal
  // (0,0,1), the eye at z = 10 and depth 30, d is -20 and the plane lies at z = -20, with lower z
  // outside.
  planes_[e.firstPlane] = VIPlane(back, Dot(portalPlane.normal, eye) - depth);
  pushPortalSides(index, n, portal, eye);
  for (int i = 0; i < n; ++i) {
    VIVect3 v = portal[i] - eye;
    points_[e.firstPoint + 1 + i] = eye + v * (depth / Dot(back, v));
  }
  return index;
}

int VIClipStack::PushTranslatedVolume(int pointCount, const VIVect3 *points, int planeCount,
                                      const VIPlane *planes, const VIVect3 &t) {
  int index = reserve(planeCount, pointCount);
  if (index < 0) return -1;
  const VIClipEntry &e = entries_[index];
  for (int i = 0; i < pointCount; ++i) points_[e.firstPoint + i] = points[i] + t;
  for (int i = 0; i < planeCount; ++i) planes_[e.firstPlane + i] = translated(planes[i], t);
  return index;
}

int VIClipStack::Pop() {
  if (count_ <= 0) return -1;
  const VIClipEntry &e = entries_[--count_];
  // Volumes are stored in push order, so the popped one's first plane and point are exactly where
  // the next push should begin.
  planeCount_ = e.firstPlane;
  pointCount_ = e.firstPoint;
  return 0;
}

int VIClipStack::GetTop(int &pointCount, VIVect3 **points, int &planeCount, VIPlane **planes) {
  return GetEntry(count_ - 1, pointCount, points, planeCount, planes);
}

int VIClipStack::GetEntry(int i, int &pointCount, VIVect3 **points, int &planeCount,
                          VIPlane **planes) {
  if (i < 0 || i >= count_) {
    pointCount = planeCount = 0;
    *points = nullptr;
    *planes = nullptr;
    return -1;
  }
  const VIClipEntry &e = entries_[i];
  pointCount = e.pointCount;
  *points = e.pointCount ? &points_[e.firstPoint] : nullptr;
  planeCount = e.planeCount;
  *planes = e.planeCount ? &planes_[e.firstPlane] : nullptr;
  return 0;
}

int VIClipStack::ClipByTop(int n, VIVect3 *in, int &outCount, VIVect3 **out) {
  if (count_ <= 0) {
    outCount = 0;
    *out = nullptr;
    return -1;
  }
  const VIClipEntry &e = entries_[count_ - 1];
  const VIPlane *planes = e.planeCount ? &planes_[e.firstPlane] : nullptr;
  // The result lies in scratch, or is the input itself for a volume without planes, and the next
  // ClipByTop may overwrite it. PushPortal does not write to scratch, so the result can be passed
  // to it directly.
  return clipPolygon(n, in, e.planeCount, planes, scratchA_, scratchB_, outCount, out);
}

int VIClipStack::CullByTop(const VIBBox &b) const {
  if (count_ <= 0) return 0;
  const VIClipEntry &e = entries_[count_ - 1];
  for (int i = 0; i < e.planeCount; ++i) {
    const VIPlane &p = planes_[e.firstPlane + i];
    // The corner nearest to the plane's inside.
    VIVect3 c(p.normal.x >= 0.0f ? b.min.x : b.max.x, p.normal.y >= 0.0f ? b.min.y : b.max.y,
              p.normal.z >= 0.0f ? b.min.z : b.max.z);
    // If even the corner with the smallest distance is outside, the whole box is. For the plane x
    // = 2 facing +x, a box from x = 3 to 5 is tested at 3 and culled, while one from 2 to 5 gives
    // 0 and is kept.
    if (p.Distance(c) > 0.0f) return 1;
  }
  return 0;
}

int VIClipStack::CullByTop(const VISphere &s) const {
  if (count_ <= 0) return 0;
  const VIClipEntry &e = entries_[count_ - 1];
  for (int i = 0; i < e.planeCount; ++i)
    if (s.radius < planes_[e.firstPlane + i].Distance(s.centre)) return 1;
  return 0;
}
