// A front-end mesh for tests and benchmarks: a square in the plane z = 0,
// centred on the origin and facing -z, written into a new packed prim buffer
// of a renderer through the renderer's own builder, one strip per section
// (section s takes material index s). Positions are kept in sixteenths of a
// unit.
#pragma once

#include "frontend/core/viprimbuffer.h"
#include "frontend/core/viraster.h"

namespace toolwriters {

// The buffer's handle (the caller holds its one reference), or -1.
inline int writeFrontEndSquare(VIRaster &raster, float half, VIColor32 colour, int sections = 1) {
  int h = raster.CreatePrimBuffer(1);
  if (h < 0) return -1;
  VIPrimBuffer &pb = *raster.PrimBuffer(h);
  if (pb.Init(raster, PackVUNC, sections, sections, 4 * sections) < 0) return -1;
  pb.Lock();
  pb.SetPacking(4, 12, 7);
  VIVect3S8 n(0, 0, -127);
  pb.Normal(n);
  pb.Color(colour);
  const int16_t k = static_cast<int16_t>(half * 16.0f);
  const int16_t corners[4][2] = {{static_cast<int16_t>(-k), static_cast<int16_t>(-k)},
                                 {k, static_cast<int16_t>(-k)},
                                 {static_cast<int16_t>(-k), k},
                                 {k, k}};
  for (int s = 0; s < sections; ++s) {
    pb.BeginMaterial(s);
    pb.Begin(0);
    for (const auto &c : corners) {
      VIVect3S16 v(c[0], c[1], 0);
      pb.Vertex(v);
    }
    pb.End();
    pb.EndMaterial();
  }
  pb.CalcBVolumes(0, nullptr);
  return pb.Unlock() < 0 ? -1 : h;
}

}  // namespace toolwriters
