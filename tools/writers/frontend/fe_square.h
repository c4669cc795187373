// Front-end meshes for tests and benchmarks, written into new packed prim
// buffers of a renderer through the renderer's own builder: a square in the
// plane z = 0, centred on the origin and facing -z, one strip per section
// (section s takes material index s); and a flora model, two upright
// squares crossing on the y axis, of positions and texture coordinates only.
// Positions are kept in sixteenths of a unit.
#pragma once

#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/viraster.h"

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

// Two squares of side 2 x half standing on y = 0, one across x and one
// across z, each wound both ways, so that the model shows whatever its
// heading; the caller holds the buffer's one reference, or -1.
inline int writeFrontEndFloraCross(VIRaster &raster, float half) {
  int h = raster.CreatePrimBuffer(1);
  if (h < 0) return -1;
  VIPrimBuffer &pb = *raster.PrimBuffer(h);
  if (pb.Init(raster, PackVU, 1, 4, 16) < 0) return -1;
  pb.Lock();
  pb.SetPacking(4, 12, 7);
  const int16_t k = static_cast<int16_t>(half * 16.0f), up = static_cast<int16_t>(2 * k);
  const int16_t m = static_cast<int16_t>(-k);
  const int16_t corners[4][4][3] = {{{m, 0, 0}, {k, 0, 0}, {m, up, 0}, {k, up, 0}},
                                    {{k, 0, 0}, {m, 0, 0}, {k, up, 0}, {m, up, 0}},
                                    {{0, 0, m}, {0, 0, k}, {0, up, m}, {0, up, k}},
                                    {{0, 0, k}, {0, 0, m}, {0, up, k}, {0, up, m}}};
  pb.BeginMaterial(0);
  for (const auto &square : corners) {
    pb.Begin(0);
    for (const auto &c : square) {
      VIVect2S16 uv(0, 0);
      pb.UV0(uv);
      VIVect3S16 v(c[0], c[1], c[2]);
      pb.Vertex(v);
    }
    pb.End();
  }
  pb.EndMaterial();
  pb.CalcBVolumes(0, nullptr);
  return pb.Unlock() < 0 ? -1 : h;
}

}  // namespace toolwriters
