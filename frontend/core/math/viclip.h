// Convex clipping: the stand-alone polygon clipper, and the clip stack of
// nested convex volumes that the scene's portal walk pushes (the view
// frustum or a box at the bottom, one narrower volume per portal passed).
// A volume is a set of planes - a point is inside when no plane gives it a
// positive distance - and the points that span it.
#pragma once

#include <cstdint>

#include "frontend/core/base/viarray.h"
#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/vivect.h"
#include "frontend/core/scene/vicamera.h"

class VIClipper {
 public:
  // Both vertex buffers sized for n vertices; 0, or -1.
  int Init(int n);
  int Clear();
  // Clips the convex polygon against each plane in turn (the part with no
  // positive distance stays). 1 with the result in one of the buffers; 0
  // with outCount 0 and a null output when nothing remains; with no planes,
  // the input itself and 1. -1 (outCount 0, null output) when the result
  // would not fit the buffers.
  int Clip(int n, VIVect3 *in, int planeCount, const VIPlane *planes, int &outCount,
           VIVect3 **out);

 private:
  VIArray<VIVect3> a_, b_;
};

struct VIClipEntry {
  int32_t planeCount;
  int32_t firstPlane;
  int32_t pointCount;
  int32_t firstPoint;
};

class VIClipStack {
 public:
  static constexpr int kMaxVolumes = 500;
  static constexpr int kMaxPoints = 2000;
  static constexpr int kMaxPlanes = 2000;
  static constexpr int kScratch = 32;

  // Every push returns the new volume's index, or -1 when the stack (or the
  // scratch room for a portal) has no room for it; a refused push changes
  // nothing.
  int Init();
  int Reset();
  int Clear();
  int PushBBox(const VIBBox &b);
  // The camera's view volume from the eye: the far plane and the four
  // sides, the eye and the four far corners.
  int PushFrustum(const VICamera &camera);
  int PushTranslatedFrustum(const VICamera &camera, const VIVect3 &t);
  // From the camera's eye through the portal polygon to its far distance.
  int PushPortal(const VICamera &camera, int n, const VIVect3 *portal);
  // From `eye` (on the positive side of the portal plane) through the
  // portal polygon to `depth` beyond the eye.
  int PushPortal(const VIVect3 &eye, float depth, int n, const VIVect3 *portal,
                 const VIPlane &portalPlane);
  int PushTranslatedVolume(int pointCount, const VIVect3 *points, int planeCount,
                           const VIPlane *planes, const VIVect3 &t);
  // 0, or -1 on an empty stack.
  int Pop();
  // The volume's points and planes in place; 0, or -1 (counts 0, null
  // pointers) when there is no such volume.
  int GetTop(int &pointCount, VIVect3 **points, int &planeCount, VIPlane **planes);
  int GetEntry(int i, int &pointCount, VIVect3 **points, int &planeCount, VIPlane **planes);
  // As VIClipper::Clip against the top volume's planes with the scratch
  // buffers; -1 on an empty stack or when the result would not fit.
  int ClipByTop(int n, VIVect3 *in, int &outCount, VIVect3 **out);
  // 1 when the box or sphere lies wholly outside one plane of the top
  // volume; touching is not outside. 0 on an empty stack.
  int CullByTop(const VIBBox &b) const;
  int CullByTop(const VISphere &s) const;

  int Count() const { return count_; }
  int PointCount() const { return pointCount_; }
  int PlaneCount() const { return planeCount_; }

 private:
  // Room for a volume of the given sizes: the entry, with its first plane
  // and point placed after those below it; -1 when it does not fit.
  int reserve(int planeCount, int pointCount);
  int pushPortalSides(int index, int n, const VIVect3 *portal, const VIVect3 &eye);

  int32_t count_ = 0;
  VIArray<VIClipEntry> entries_;
  int32_t pointCount_ = 0;
  VIArray<VIVect3> points_;
  int32_t planeCount_ = 0;
  VIArray<VIPlane> planes_;
  VIArray<VIVect3> scratchA_, scratchB_;
};
