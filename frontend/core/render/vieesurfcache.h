// The GS texture cache: where in the graphics synthesiser's local memory each
// surface lives while it is drawn. The range is cut into buckets in address
// order; free buckets sit in a best-fit map keyed by (kind << 24 | size), where
// the kind is the GS storage format whose data a part page holds, or 255 for
// whole free pages tied to no format. Resident surfaces are kept in least-
// recently-used order; a surface that does not fit evicts from the old end.
// Placing a surface appends its upload to the frame's DMA chain and recomputes
// the drawing layer's texture registers.
#pragma once

#include <cstdint>

#include "frontend/core/base/vimap.h"
#include "frontend/core/base/vipool.h"

class VISurface;
class VIRaster;
struct VIMaterial;
struct VIMaterialPass;
struct VIDmaTag;

struct VIEEBucket {
  int32_t address = 0;
  int32_t size = 0;
  int32_t kind = 0;
  int32_t freeNode = -1;  // node in the free map, -1 while allocated
};

struct VIEESurfAlloc {
  int32_t bucket = -1;
  int32_t kind = 0;
  int32_t size = 0;
};

struct VIEESurfCacheInfo {
  static constexpr int kMaxLevels = 10;
  VIEESurfAlloc palette;
  int32_t paletteAddress = 0;
  VIEESurfAlloc texture;
  int32_t levelCount = 0;
  int32_t levelAddress[kMaxLevels] = {};
  int32_t lruNext = -1;
  int32_t lruPrev = -1;
  int32_t key = -1;
};

class VIEESurfCache {
 public:
  static constexpr int kPageBytes = 8192;
  static constexpr int kBlockBytes = 256;
  static constexpr int kWholePages = 255;

  // Class-wide upload counter: each emitted upload takes its value as its key.
  static int32_t Key;

  VIEESurfCache();
  ~VIEESurfCache() = default;
  VIEESurfCache(const VIEESurfCache &) = delete;
  VIEESurfCache &operator=(const VIEESurfCache &) = delete;

  int Init(int start, int end);
  int Clear();
  // Gives every table's storage back, leaving the cache empty until the
  // next Init.
  void Release();
  // 1 when the surface was placed (and its upload emitted), 0 when it was
  // resident, -1 when it cannot be cached or does not fit.
  int Cache(VISurface &surface, VIMaterial &material, VIMaterialPass &pass, VIRaster &raster, VIDmaTag **dma,
            int keepOut);
  int Decache(VISurface &surface);
  int CalcCacheInfo(VISurface &surface, VIEESurfCacheInfo &info);
  int Set(VISurface &surface, VIEESurfCacheInfo &info, VIMaterialPass &pass);
  int FindFree(VIEESurfAlloc &alloc);
  int FindLRU(VIEESurfAlloc &alloc, VIRaster &raster);
  int Allocate(VIEESurfAlloc &alloc);
  int Deallocate(VIEESurfAlloc &alloc);
  int AddToFreeMap(int bucket);
  int RemoveFromFreeMap(int bucket);
  int MoveToLRUEnd(int entry);
  int RemoveFromLRU(int entry);
  int ConstructDMAPacket(VISurface &surface, VIEESurfCacheInfo &info, VIDmaTag **dma);
  int Download(VISurface &surface, VIEESurfCacheInfo &info, VIDmaTag **dma);
  int EnableDownloads(int on);
  static int Log2(int n);
  int DebugVerify() { return 0; }

  static uint32_t FreeKey(int kind, int size) {
    return static_cast<uint32_t>(kind) << 24 | (static_cast<uint32_t>(size) & 0xFFFFFF);
  }

  int32_t rangeStart = 0;
  int32_t rangeEnd = 0;
  int32_t lruHead = -1;
  int32_t lruTail = -1;
  int32_t downloadsOff = 0;
  int32_t bytesInUse = 0;
  int32_t capacity = 0;
  int32_t uploadCount = 0;
  VIPool<VIEEBucket> buckets;
  VIMap<int, VIEESurfCacheInfo> entries;
  VIMultiMap<unsigned int, int> freeMap;

 private:
  int evictHead(VIRaster &raster);
  int placeFreeAfter(int after, int address, int size, int kind);
  int mergeInto(int into, int absorbed);
};
