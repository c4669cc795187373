// What the atmosphere's sky and weather halves share: the random forms they
// draw with and the writing of billboards in the renderer's batches.
#pragma once

#include <cstdint>

#include "frontend/core/math/vicolor.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/math/vivect.h"
#include "platform/crand.h"

namespace viatmosphere {

constexpr float kPi = 3.14159265f;

// The atmosphere draws from the front end's C library generator, which the
// launcher seeds, so a seed replays the sky and the weather.

// (rand - rand) / 2^31: -1 to 1, most often near 0. The two draws are taken
// in this order.
inline float centred() {
  int a = hostRand();
  int b = hostRand();
  return static_cast<float>(a - b) * (1.0f / 2147483648.0f);
}
// 0 to 1.
inline float unit() { return static_cast<float>(hostRand()) / static_cast<float>(kHostRandMax); }
inline int randomByte() { return hostRand() & 255; }

// One billboard of the given width and height; the control word carries the
// texture region in its low byte.
inline void putBillboard(VIBillboard *b, const VIVect3 &at, float width, float height, const VIColor32F &c,
                         uint32_t control = 0) {
  b->x = at.x;
  b->y = at.y;
  b->z = at.z;
  b->control = control;
  b->halfWidth = width * 0.5f;
  b->halfHeight = height * 0.5f;
  b->unused[0] = b->unused[1] = 0.0f;
  b->r = c.r;
  b->g = c.g;
  b->b = c.b;
  b->a = c.a;
}

// n billboards through the renderer's batches: put(i, record) fills each.
template <class Put>
void drawBillboards(VIRaster &raster, int n, Put put) {
  int i = 0;
  while (i < n) {
    VIBillboard *batch = nullptr;
    int room = raster.BeginBillboards(&batch, n - i);
    if (!batch || room <= 0) return;
    for (int k = 0; k < room; ++k) put(i + k, &batch[k]);
    raster.EndBillboards();
    i += room;
  }
}

}  // namespace viatmosphere
