// The front end's view: an eye, an orthonormal basis built from a viewing
// direction (y up), the renderer's perspective projection, the matrices
// derived from them and the view frustum in world space. Every placement
// rebuilds all of them at once. Row vectors: points transform as p x M.
#pragma once

#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/math/vivect.h"

class VIRaster;

class VICamera {
 public:
  int Init(VIRaster &raster, const VIVect3 &eye, const VIVect3 &direction, float fieldOfView, float aspect,
           float nearDist, float farDist);
  // Placement with the stored projection.
  int operator()(VIVect3 &eye, VIVect3 &direction);
  int operator()(VIVect3 &eye, VIVect3 &x, VIVect3 &y, VIVect3 &z);
  // A new far plane, or a new placement, with the stored field of view,
  // aspect and near plane.
  int operator()(VIRaster &raster, float farDist);
  int operator()(VIRaster &raster, VIVect3 &eye, VIVect3 &direction, float farDist);
  int CalcAxes(const VIVect3 &direction, VIVect3 &x, VIVect3 &y, VIVect3 &z);
  int Update(const VIVect3 &eye, VIVect3 &x, VIVect3 &y, VIVect3 &z, VIMatrix44 &projection);
  int CalcFrustum(const VIMatrix44 &inverseProjection, const VIMatrix44 &cameraToWorld);
  // The segment of the given length under a viewport pixel, from the near
  // plane; -1 with the outputs untouched when it cannot be had.
  int CalcPick(const VIRaster &raster, const VIVect2I &point, float length, VIVect3 &start, VIVect3 &end) const;
  // The frustum under a viewport rectangle, from the near plane to the depth
  // of the point length ahead of the eye.
  int CalcPickFrustum(const VIRaster &raster, const VIRect &rect, float length, VIFrustum &frustum) const;

  float nearPlane = 0.0f;
  float farPlane = 0.0f;
  VIVect3 forward;  // unit viewing direction, the camera's z axis
  float fieldOfView = 0.0f;  // vertical, degrees
  float aspect = 0.0f;       // width / height
  VIVect3 eye;
  VIMatrix44 view;  // world to camera
  VIMatrix44 projection;
  VIMatrix44 cameraToWorld;
  VIMatrix44 viewProjection;
  VIFrustum frustum;  // corners 0 to 3 at the near end, 4 to 7 at the far end

 private:
  int pickSetUp(const VIRaster &raster, VIMatrix44 &inverse, float &hw, float &hh) const;
};
