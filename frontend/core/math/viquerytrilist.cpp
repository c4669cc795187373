/*
 * Collects the clipped triangles of one query at a time. Init sizes the storage and the clipper,
 * Reset sets the six planes and the cone, and each Intersect call tests, clips and appends to
 * triangles_ until count_ reaches capacity_.
 */
#include "frontend/core/math/viquerytrilist.h"

#include <cmath>
#include <new>

#include "frontend/core/base/vimem.h"

VIQueryTriList::~VIQueryTriList() {
  // Clear leaves clipper_ alone, so its storage is released separately.
  Clear();
  clipper_.Clear();
}

int VIQueryTriList::Init(int capacity, const VIBBox &box, const VIVect3 &direction, float degrees) {
  Clear();
  if (capacity < 0) return -1;
  if (capacity > 0) {
    triangles_ = static_cast<VIQueryTri *>(VIMemAlloc(size_t(capacity) * sizeof(VIQueryTri)));
    if (!triangles_) return -1;
    for (int i = 0; i < capacity; ++i) new (&triangles_[i]) VIQueryTri{0, VIVect3(), VIVect3(), VIVect3()};
  }
  capacity_ = capacity;
  if (clipper_.Init(kClipVertices) < 0) {
    Clear();
    return -1;
  }
  return Reset(box, direction, degrees);
}

int VIQueryTriList::Reset(const VIBBox &box, const VIVect3 &direction, float degrees) {
  count_ = 0;
  Volume(box);
  direction_ = direction;
  coneCosine_ = cosf(degrees * 0.01745329f);
  return 0;
}

int VIQueryTriList::Volume(const VIBBox &box) { return box.StoreOutward(planes_); }

int VIQueryTriList::Intersect(int id, const VIVect3 &a, const VIVect3 &b, const VIVect3 &c) {
  if (count_ >= capacity_) return 0;
  VIPlane plane;
  // A triangle without area has no facing and adds nothing.
  if (!plane(a, b, c)) return 0;
  // Compares cosines, so direction_ must be of unit length: a half-angle of 60 degrees keeps dot
  // products from 0.5 up.
  if (Dot(plane.normal, direction_) < coneCosine_) return 0;
  VIVect3 tri[3] = {a, b, c};
  int n = 0;
  VIVect3 *poly = nullptr;
  if (clipper_.Clip(3, tri, 6, planes_, n, &poly) != 1 || n < 3) return 0;
  // A clipped polygon of 5 vertices gives 3 triangles, all sharing poly[0]; a full list cuts the
  // fan short.
  for (int k = 2; k < n && count_ < capacity_; ++k)
    triangles_[count_++] = VIQueryTri{id, poly[0], poly[k - 1], poly[k]};
  return 0;
}

int VIQueryTriList::Clear() {
  VIMemFree(triangles_);
  triangles_ = nullptr;
  count_ = 0;
  capacity_ = 0;
  return 0;
}
