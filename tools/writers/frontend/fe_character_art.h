// Art of the front end's characters for tests and the sample disc, written
// through the renderer's own builders:
// - a skinned band: a strip along +x in the plane z = 0, facing -z, whose
//   cross-sections at the given x each follow one bone wholly;
// - "shadow.tga": the blob a character's shadow is drawn with, black with
//   an alpha that falls from full at the centre to none at the edge;
// - flat ground for the shadow to fall on: a square at height 0 in a
//   collision buffer, facing +y.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "frontend/core/base/vibytes.h"
#include "frontend/core/math/vicollbuffer.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/render/visurface.h"

namespace toolwriters {

// Cross-section i lies at xs[i] and follows bone bones[i]; positions are kept
// in sixteenths of a unit. The buffer's handle (the caller holds its one
// reference), or -1.
inline int writeFrontEndSkinBand(VIRaster &raster, const std::vector<float> &xs, float halfWidth,
                                 const std::vector<int> &bones, VIColor32 colour) {
  const int n = static_cast<int>(xs.size());
  int h = raster.CreatePrimBuffer(1);
  if (h < 0) return -1;
  VIPrimBuffer &pb = *raster.PrimBuffer(h);
  if (pb.Init(raster, PackVUNBW, 1, 1, 2 * n) < 0) return -1;
  pb.Lock();
  pb.SetPacking(4, 12, 7);
  VIVect3S8 normal(0, 0, -127);
  pb.Normal(normal);
  pb.Color(colour);
  VIVect4S8 weights(127, 0, 0, 0);
  pb.Weights(weights);
  pb.BeginMaterial(0);
  pb.Begin(0);
  const int16_t w = static_cast<int16_t>(halfWidth * 16.0f);
  for (int i = 0; i < n; ++i) {
    VIVect4U8 b(static_cast<unsigned char>(bones[static_cast<size_t>(i)]), 255, 255, 255);
    pb.Bones(b);
    const int16_t x = static_cast<int16_t>(xs[static_cast<size_t>(i)] * 16.0f);
    for (int16_t y : {w, static_cast<int16_t>(-w)}) {
      VIVect3S16 v(x, y, 0);
      pb.Vertex(v);
    }
  }
  pb.End();
  pb.EndMaterial();
  pb.CalcBVolumes(0, nullptr);
  return pb.Unlock() < 0 ? -1 : h;
}

// A size x size 32-bit surface registered as "shadow.tga"; its handle (the
// caller holds its one reference), or -1.
inline int writeFrontEndShadowBlob(VIRaster &raster, VIDictionary &dictionary, int size = 32) {
  int s = raster.CreateSurface(1);
  if (s < 0) return -1;
  VISurface &surface = *raster.Surface(s);
  if (surface.Init(raster, size, size, VIBitDepth32, 1) < 0) return -1;
  int stride;
  VIPixelStore store;
  unsigned char *p;
  if (surface.LockMipLevel(0, stride, store, &p) < 0) return -1;
  const float c = (static_cast<float>(size) - 1.0f) * 0.5f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float d = std::hypot(static_cast<float>(x) - c, static_cast<float>(y) - c) / c;
      uint32_t alpha = static_cast<uint32_t>(255.0f * std::clamp(1.0f - d, 0.0f, 1.0f));
      VIStoreLE<uint32_t>(p + y * stride + 4 * x, alpha << 24);
    }
  if (surface.UnlockMipLevel(0) < 0) return -1;
  if (dictionary.Add(surface.resource, VIHashResourceID("shadow.tga"), VIResourceSurface, s) < 0) return -1;
  return s;
}

// The square from (-half, 0, -half) to (half, 0, half) as one strip of two
// triangles with material 0. 0, or -1 when the buffer refuses a step.
inline int writeFrontEndFlatGround(VICollBuffer &buf, float half) {
  int ok = 0;
  if (buf.Init(VICOLLBUFFER_V, 1, 1, 4) < 0 || buf.Lock() < 0) return -1;
  ok |= buf.BeginPrimGroup();
  ok |= buf.Begin(0);
  for (float x : {-half, half})
    for (float z : {half, -half}) {
      VIVect3 v(x, 0.0f, z);
      ok |= buf.Vertex(v);
    }
  ok |= buf.End();
  ok |= buf.EndPrimGroup();
  ok |= buf.CalcBVolumes(0, nullptr);
  ok |= buf.Unlock();
  return ok < 0 ? -1 : 0;
}

}  // namespace toolwriters
