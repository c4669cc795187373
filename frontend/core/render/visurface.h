// A surface: a texture in main memory, one block holding its palette and its
// mip levels, each behind the 64-byte header that turns it into an image
// upload for the graphics synthesiser, so that the texture cache sends the
// regions by DMA reference. The headers are hardware packets, written byte by
// byte in little-endian order.
#pragma once

#include <cstdint>

#include "frontend/core/files/viresource.h"

class VIRaster;

// The depth of the source data a surface is made for.
enum VIBitDepth : int32_t {
  VIBitDepth4 = 0,   // 4-bit indices
  VIBitDepth8 = 1,   // 8-bit indices
  VIBitDepth16 = 2,  // 16-bit colour
  VIBitDepth24 = 3,  // 24-bit colour
  VIBitDepth32 = 4,  // 32-bit colour
};

// How a surface stores its pixels (the code a lock reports).
enum VIPixelStore : int32_t {
  VIPixelStoreIndex4 = 0,
  VIPixelStoreIndex8 = 1,
  VIPixelStoreRGBA32 = 2,
  VIPixelStoreRGB32 = 3,
  VIPixelStoreRGB24 = 4,
  VIPixelStoreRGBA16 = 5,
  VIPixelStoreBGRA32 = 6,  // bytes blue, green, red, alpha
};

class VISurface {
 public:
  static constexpr int kMaxLevels = 10;
  static constexpr int kHeaderBytes = 64;

  struct Level {
    int32_t width = 0;
    int32_t height = 0;
    int32_t offset = 0;  // pixels, in the block
    int32_t stride = 0;
    int32_t headerOffset = 0;
    unsigned char *header = nullptr;
    int32_t quadwords = 0;  // region, header included
  };

  VISurface();
  ~VISurface();
  VISurface(const VISurface &) = delete;
  VISurface &operator=(const VISurface &) = delete;

  int Init(VIRaster &, int width, int height, VIBitDepth depth, int mipLevels);
  int CalcSurfaceOffsets();
  int CalcMipLevelStride(int width);
  int SetDMAHeaders();
  int Allocate();
  int Deallocate();
  int LockMipLevel(int level, int &stride, VIPixelStore &store, unsigned char **pixels);
  int UnlockMipLevel(int level);
  int LockPalette(int &count, VIPixelStore &store, unsigned char **entries);
  int UnlockPalette();
  int ReorderPalette();

  VIResource resource;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pixelStore = VIPixelStoreRGBA32;
  int32_t handle = -1;
  int32_t cacheEntry = -1;
  int32_t lockedItem = -1;
  int32_t dirty = 1;
  int32_t releaseFrame = 0;
  int32_t paletteCount = 0;
  int32_t paletteOffset = 0;
  int32_t paletteSize = 0;
  int32_t paletteStore = VIPixelStoreRGBA32;
  int32_t paletteHeaderOffset = 0;
  unsigned char *paletteHeader = nullptr;
  int32_t paletteQuadwords = 0;
  int32_t levelCount = 0;
  Level levels[kMaxLevels];
  int32_t dataSize = 0;
  unsigned char *data = nullptr;
};
