/*
 * Lays out and guards the memory of a texture: a palette region, then one region per mip level,
 * each with its upload header in front. Init turns a bit depth into a pixel store, computes the
 * offsets, allocates the block and writes the headers, in that order, as each step needs the one
 * before. Afterwards pixels and palette are reached through locks, one at a time, and every lock
 * marks the surface dirty. An 8-bit palette rests in the hardware's order and is in plain order
 * only while locked.
 */
#include "frontend/core/render/visurface.h"

#include <algorithm>
#include <cstring>

#include "frontend/core/base/vibytes.h"
#include "frontend/core/base/vimem.h"

namespace {

// A result of 0 means the store cannot hold a palette: CalcSurfaceOffsets then reserves no region
// and ReorderPalette fails.
int paletteEntryBytes(int store) {
  if (store == VIPixelStoreRGBA32) return 4;
  if (store == VIPixelStoreRGBA16) return 2;
  return 0;
}

// The image upload in front of a region of q quadwords: a VIF DIRECT of the
// rest, a GIF A+D tag setting TRXDIR to host-to-local, then an IMAGE tag over
// the data.
void writeUploadHeader(unsigned char *p, int q) {
  // q counts the four header quadwords. A 256 x 256 level of 8-bit pixels has q = 4100: the DIRECT
  // covers the 4099 after its own quadword, the IMAGE tag the 4096 of pixels. q - 4 has to stay
  // below 0x8000, the bit it is added to.
  std::memset(p, 0, VISurface::kHeaderBytes);
  VIStoreLE<uint32_t>(p + 12, 0x50000000u + static_cast<uint32_t>(q - 1));
  VIStoreLE<uint64_t>(p + 16, 0x1000000000000001ull);
  VIStoreLE<uint64_t>(p + 24, 0x0E);
  VIStoreLE<uint64_t>(p + 32, 0);
  VIStoreLE<uint64_t>(p + 40, 0x53);
  VIStoreLE<uint64_t>(p + 48, 0x0800000000008000ull + static_cast<uint64_t>(q - 4));
}

}  // namespace

VISurface::VISurface() = default;

VISurface::~VISurface() { Deallocate(); }

// Can be called again on a surface in use, as the old block is freed first. 24-bit depth is stored
// as 32-bit pixels, so callers have to go by the store a lock reports, not by the depth.
int VISurface::Init(VIRaster &, int w, int h, VIBitDepth depth, int mipLevels) {
  Deallocate();
  width = w;
  height = h;
  levelCount = mipLevels;
  paletteStore = VIPixelStoreRGBA32;
  switch (depth) {
    case VIBitDepth4:
      pixelStore = VIPixelStoreIndex4;
      paletteCount = 16;
      break;
    case VIBitDepth8:
      pixelStore = VIPixelStoreIndex8;
      paletteCount = 256;
      break;
    case VIBitDepth16:
      pixelStore = VIPixelStoreRGBA16;
      paletteCount = 0;
      break;
    case VIBitDepth24:
    case VIBitDepth32:
      pixelStore = VIPixelStoreRGBA32;
      paletteCount = 0;
      break;
    default:
      return -1;
  }
  if (CalcSurfaceOffsets() < 0) return -1;
  if (Allocate() < 0) return -1;
  return SetDMAHeaders();
}

int VISurface::CalcMipLevelStride(int w) {
  switch (pixelStore) {
    case VIPixelStoreIndex4:
      return (w + 1) / 2;
    case VIPixelStoreIndex8:
      return w;
    case VIPixelStoreRGBA32:
    case VIPixelStoreRGB32:
      return 4 * w;
    case VIPixelStoreRGB24:
      return 3 * w;
    case VIPixelStoreRGBA16:
      return 2 * w;
  }
  return -1;
}

// Sets levelCount to the levels actually laid, since none may have a side under 16. A 64 x 32
// surface asked for 3 levels gets 64 x 32 and 32 x 16; 16 x 8 is dropped.
int VISurface::CalcSurfaceOffsets() {
  int entryBytes = paletteEntryBytes(paletteStore);
  if (entryBytes != 0) {
    paletteHeaderOffset = 0;
    paletteOffset = kHeaderBytes;
    // With no palette entries the region is still one header long, so level 0 starts at byte 64.
    // For 256 entries of 4 bytes it is 64 + 1024 = 1088 bytes, or 68 quadwords.
    paletteSize = kHeaderBytes + VIRound16(paletteCount * entryBytes);
  } else {
    paletteHeaderOffset = paletteOffset = paletteSize = 0;
  }
  paletteQuadwords = paletteSize / 16;
  int requested = levelCount;
  int offset = paletteSize;
  int laid = 0;
  int w = width;
  int h = height;
  if (w >= 16 && h >= 16 && requested > 0) {
    for (;;) {
      int stride = CalcMipLevelStride(w);
      if (stride < 0) return -1;
      Level &l = levels[laid];
      l.width = w;
      l.height = h;
      l.stride = stride;
      l.headerOffset = offset;
      l.offset = offset + kHeaderBytes;
      int region = VIRound16(kHeaderBytes + stride * h);
      l.quadwords = region / 16;
      offset += region;
      ++laid;
      w = std::max(w / 2, 1);
      h = std::max(h / 2, 1);
      if (w < 16 || h < 16 || laid == kMaxLevels || laid == requested) break;
    }
  }
  levelCount = laid;
  dataSize = offset;
  return 0;
}

int VISurface::Allocate() { return VIAllocateBlock(dataSize, data); }

int VISurface::SetDMAHeaders() {
  // A surface without a block has no headers to write, and that is not an error.
  if (data == nullptr) return 0;
  if (paletteCount > 0 && paletteSize > 0) {
    paletteHeader = data + paletteHeaderOffset;
    writeUploadHeader(paletteHeader, paletteQuadwords);
  }
  for (int i = 0; i < levelCount; ++i) {
    levels[i].header = data + levels[i].headerOffset;
    writeUploadHeader(levels[i].header, levels[i].quadwords);
  }
  return 0;
}

// Does nothing without a block. The header pointers point into the block and are cleared with it.
int VISurface::Deallocate() {
  if (data == nullptr) return 0;
  VIMemFree(data);
  data = nullptr;
  pixelStore = VIPixelStoreRGBA32;
  lockedItem = -1;
  dirty = 1;
  dataSize = 0;
  width = height = 0;
  handle = -1;
  cacheEntry = -1;
  levelCount = 0;
  paletteHeader = nullptr;
  for (Level &l : levels) l.header = nullptr;
  return 0;
}

// The level has to be below levelCount: it indexes levels directly, and levelCount itself stands
// for the palette's lock.
int VISurface::LockMipLevel(int level, int &stride, VIPixelStore &store, unsigned char **pixels) {
  if (lockedItem != -1) return -1;
  lockedItem = level;
  dirty = 1;
  stride = levels[level].stride;
  store = static_cast<VIPixelStore>(pixelStore);
  *pixels = data + levels[level].offset;
  return 0;
}

int VISurface::UnlockMipLevel(int level) {
  // The palette's lock (the level count) is not a level's.
  if (lockedItem != level || level == levelCount) return -1;
  lockedItem = -1;
  return 0;
}

// Swaps an 8-bit palette back to plain order, so the caller can index entries directly. Even
// without a palette the lock is taken, with a count of 0 and null entries, and needs its
// UnlockPalette.
int VISurface::LockPalette(int &count, VIPixelStore &store, unsigned char **entries) {
  if (lockedItem != -1) return -1;
  if (ReorderPalette() < 0) return -1;
  lockedItem = levelCount;
  dirty = 1;
  if (paletteCount > 0) {
    count = paletteCount;
    store = static_cast<VIPixelStore>(paletteStore);
    *entries = data + paletteOffset;
  } else {
    count = 0;
    store = static_cast<VIPixelStore>(pixelStore);
    *entries = nullptr;
  }
  return 0;
}

int VISurface::UnlockPalette() {
  if (lockedItem != levelCount) return -1;
  // Puts the palette back into hardware order before the lock is let go.
  if (ReorderPalette() < 0) return -1;
  lockedItem = -1;
  return 0;
}

// The exchange is its own inverse, so the same call serves lock and unlock, and the two have to
// stay paired. Entries 8 to 15 trade places with 16 to 23, then 40 to 47 with 48 to 55, and so on.
// 4-bit palettes are left alone.
int VISurface::ReorderPalette() {
  if (pixelStore != VIPixelStoreIndex8) return 0;
  int bytes = paletteEntryBytes(paletteStore);
  if (bytes == 0) return -1;
  unsigned char *p = data + paletteOffset;
  // The GS reads an 8-bit palette in blocks of 32 whose second and third
  // groups of eight are exchanged.
  for (int run = 0; run + 32 <= paletteCount; run += 32) {
    unsigned char *a = p + (run + 8) * bytes;
    unsigned char *b = p + (run + 16) * bytes;
    unsigned char tmp[8 * 4];
    std::memcpy(tmp, a, static_cast<size_t>(8 * bytes));
    std::memcpy(a, b, static_cast<size_t>(8 * bytes));
    std::memcpy(b, tmp, static_cast<size_t>(8 * bytes));
  }
  return 0;
}
