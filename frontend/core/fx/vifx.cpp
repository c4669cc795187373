/*
 * Sets up single-layer materials tinted by vertex colour and builds unit axes along a direction,
 * normalising only after both cross products have been taken.
 */
#include "frontend/core/fx/vifx.h"

#include "frontend/core/render/viraster.h"

int VIFxCreateMaterial(VIRaster &raster) {
  int h = raster.CreateMaterial(0);
  if (h < 0) return -1;
  VIMaterial &m = *raster.Material(h);
  m.Init(1);
  m.SetLayerFillType(0, VIMaterialFilled);
  m.SetLayerModulate(0, 1);
  return h;
}

void VIFxAxesAlong(const VIVect3 &d, const VIVect3 &up, VIVect3 &x, VIVect3 &y, VIVect3 &z) {
  x = Cross(up, d);
  y = Cross(d, x);
  z = d;
  x.Normalize();
  y.Normalize();
  z.Normalize();
}
