// The triangles of a box query: each triangle handed in is kept when its
// normal lies within a cone about a reference direction, clipped to the box
// and fanned into triangles. The scene uses it for shadows, the flora system
// to place plants on the ground.
#pragma once

#include <cstdint>

#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/viclip.h"

struct VIQueryTri {
  int32_t id;  // the flora type of the geometry the triangle came from (-1: none)
  VIVect3 a, b, c;
};
static_assert(sizeof(VIQueryTri) == 40);

class VIQueryTriList {
 public:
  // A clipped triangle keeps at most 3 + 6 vertices.
  static constexpr int kClipVertices = 9;

  VIQueryTriList() = default;
  ~VIQueryTriList();
  VIQueryTriList(const VIQueryTriList &) = delete;
  VIQueryTriList &operator=(const VIQueryTriList &) = delete;

  // Room for `capacity` triangles, the box, the reference direction and the
  // cone's half-angle in degrees; 0, or -1.
  int Init(int capacity, const VIBBox &box, const VIVect3 &direction, float degrees);
  // Empties the list for a new query; the storage is kept.
  int Reset(const VIBBox &box, const VIVect3 &direction, float degrees);
  int Volume(const VIBBox &box);
  // Adds the part of the triangle inside the box, when its normal is within
  // the cone; nothing once the list is full. 0.
  int Intersect(int id, const VIVect3 &a, const VIVect3 &b, const VIVect3 &c);
  int Clear();

  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  const VIQueryTri &Triangle(int i) const { return triangles_[i]; }

 private:
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  VIQueryTri *triangles_ = nullptr;
  VIClipper clipper_;
  VIVect3 direction_;
  float coneCosine_ = 0.0f;
  VIPlane planes_[6];
};
