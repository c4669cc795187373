// What the particles, the trail ribbons and the lightning share: their
// single-layer materials, the axes of an orientation along a direction, and
// the preallocated records that move between a free list and their users.
#pragma once

#include <cstddef>
#include <new>

#include "frontend/core/base/villist.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/math/vivect.h"

class VIRaster;

// A new material of one filled layer whose texture colour is modulated by
// the vertex colour: the handle, or -1 when the renderer has none to give.
int VIFxCreateMaterial(VIRaster &raster);

// Axes of an orientation whose Z axis points along d: X = up x d,
// Y = d x X, Z = d, each normalised (a zero one stays zero).
void VIFxAxesAlong(const VIVect3 &d, const VIVect3 &up, VIVect3 &x, VIVect3 &y, VIVect3 &z);

// count records in one block of the front end's storage, each on the free
// list in array order; null (and nothing listed) when storage fails.
template <typename T>
T *VIFxAllocRecords(int count, VILList &freeList) {
  if (count <= 0) return nullptr;
  auto *records = static_cast<T *>(VIMemAlloc(sizeof(T) * static_cast<std::size_t>(count)));
  if (records == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) freeList.AddTail(new (&records[i]) T());
  return records;
}

// Frees the block; the lists that held its records are the caller's to
// forget.
template <typename T>
void VIFxFreeRecords(T *records, int count) {
  if (records == nullptr) return;
  for (int i = 0; i < count; ++i) records[i].~T();
  VIMemFree(records);
}
