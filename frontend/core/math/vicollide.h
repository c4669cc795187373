// The front end's collision system. It owns every collision buffer of the
// loaded scenes (shared by reference count, addressed by pool handle) and
// answers questions about one buffer placed in the world by a matrix: where
// a swept sphere or ray first hits it, and which of its triangles lie in a
// box. Buffers stay in the coordinates they were loaded in; a question is
// carried into the buffer's space through the inverse of the placing matrix
// and the answer carried back.
#pragma once

#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/vicollbuffer.h"
#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/base/vipool.h"

class VIQueryTriList;

class VICollide {
 public:
  VICollide();
  ~VICollide();
  VICollide(const VICollide &) = delete;
  VICollide &operator=(const VICollide &) = delete;

  // World and inverse world = identity; 0.
  int Init();
  int Clear();
  int Close();
  int Reset();

  // --- the buffers ---
  // A cleared buffer in the pool, referenced once when shared != 0 (else
  // not at all); its handle, or -1.
  int CreateCollBuffer(int shared);
  VICollBuffer &CollBuffer(int h);
  // -1 for a handle that names no buffer now.
  int ShareCollBuffer(int h);
  // One reference fewer; at 0 the handle leaves the pool and the buffer is
  // destroyed. Handles come from CreateCollBuffer and are not checked.
  int ReleaseCollBuffer(int h);

  // --- placement ---
  int SetWorld(const VIMatrix44 &m);
  const VIMatrix44 &GetWorld() const { return world_; }
  // Copies n offsets (at most 32) to the start of the pre-translation table.
  int SetPreTranslations(int n, const VIVect3 *t);

  // --- queries in the buffer's own space ---
  // 1 on a recorded hit, 0 without, -1 for a buffer without a valid layout.
  int Collide(VICollSphere &s, VICollBuffer &buf);
  int Collide(VICollRay &r, VICollBuffer &buf);
  // The triangles of groups and primitives meeting `local`, transformed by
  // the world matrix, go to the list. 0, or -1 for an invalid layout.
  int Query(const VIBBox &world, const VIBBox &local, VIQueryTriList &list, VICollBuffer &buf);

  // --- queries in world space against buffer h placed by the world matrix ---
  // On a hit nearer than the record's own, the hit time and material are
  // copied and the hit normal carried back to world space; 1. Else 0 and
  // the record is unchanged.
  int CollideObj(VICollSphere &s, int h);
  int CollideObj(VICollRay &r, int h);
  // The same with a capsule given in the world matrix's local space.
  int CollideObj(VICollSphere &s, const VICapsule &c);
  int QueryObj(const VIBBox &box, VIQueryTriList &list, int h);

  // Prints the buffer count, their primitives and their bytes; returns the
  // bytes.
  int DebugResources();

  // --- primitive tests: no state of the collision system is used ---
  static int Collide(VICollSphere &s, int material, const VIVect3 &a, const VIVect3 &b,
                     const VIVect3 &c);
  // The edge a-b and its corner a.
  static int Collide(VICollSphere &s, const VIVect3 &a, const VIVect3 &b);
  static int Collide(VICollSphere &s, const VIVect3 &p);
  static int Collide(VICollRay &r, int material, const VIVect3 &a, const VIVect3 &b,
                     const VIVect3 &c);
  static int Collide(VICollSphere &s, const VISphere &sphere);
  static int Collide(VICollSphere &s, const VICapsule &cap);
  static int Collide(VICollRay &r, const VISphere &sphere);
  // The side of the cylinder only.
  static int CollideNoCaps(VICollRay &r, const VICylinder &cyl);
  // Inside or on an edge of the triangle (projected along the plane normal).
  static int PointInTriangle(const VIVect3 &p, const VIPlane &plane, const VIVect3 &a,
                             const VIVect3 &b, const VIVect3 &c);
  // 1 when the shape certainly cannot give a nearer hit.
  static int Cull(const VICollSphere &s, const VIBBox &b);
  static int Cull(const VICollRay &r, const VIBBox &b);
  static int Cull(const VICollSphere &s, const VISphere &sphere);
  static int Cull(const VICollRay &r, const VISphere &sphere);

 private:
  template <class Rec>
  int collideBuffer(Rec &rec, VICollBuffer &buf);
  template <class Rec>
  int collideObj(Rec &rec, int h);

  VIMatrix44 world_;
  VIMatrix44 inverseWorld_;
  VIVect3 preTranslations_[kVICollPreTranslations];
  VIPool<VICollBuffer *> buffers_;
};
