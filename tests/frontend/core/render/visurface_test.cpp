/*
 * Checks how a surface lays out its memory, how its locks behave and what Deallocate resets. One
 * data block holds the palette and then the mip levels, each behind a 64-byte header. Palette and
 * levels share a single lock, so one has to be unlocked before another is handed out. Locking and
 * unlocking the palette also converts it between linear order and the order it is stored in.
 */
#include <gtest/gtest.h>

#include "frontend/core/render/visurface.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"

namespace {

class SurfaceTest : public RasterTest {
 protected:
  VISurface &make(int w, int h, VIBitDepth depth, int levels) {
    int handle = raster->CreateSurface(1);
    VISurface &s = *raster->Surface(handle);
    EXPECT_EQ(s.handle, handle);
    EXPECT_EQ(s.Init(*raster, w, h, depth, levels), 0);
    return s;
  }
};

// Checks the header of a block of q quadwords, where q includes the header's own four. For the
// 256-entry palette q is (64 + 1024) / 16 = 68, so word 3 ends in 67 and the last field in 64.
void expectHeader(const unsigned char *p, int q) {
  EXPECT_EQ(word(p, 0), 0u);
  EXPECT_EQ(word(p, 3), 0x50000000u + static_cast<uint32_t>(q - 1));
  EXPECT_EQ(VILoadLE<uint64_t>(p + 16), 0x1000000000000001ull);
  EXPECT_EQ(VILoadLE<uint64_t>(p + 24), 0x0Eull);
  EXPECT_EQ(VILoadLE<uint64_t>(p + 32), 0ull);
  EXPECT_EQ(VILoadLE<uint64_t>(p + 40), 0x53ull);
  EXPECT_EQ(VILoadLE<uint64_t>(p + 48), 0x0800000000008000ull + static_cast<uint64_t>(q - 4));
}

}  // namespace

TEST_F(SurfaceTest, PalettedLayoutAndHeaders) {
  VISurface &s = make(256, 256, VIBitDepth8, 8);
  // Eight levels were asked for, but halving stops at 16: 256, 128, 64, 32, 16.
  EXPECT_EQ(s.levelCount, 5);
  EXPECT_EQ(s.pixelStore, VIPixelStoreIndex8);
  EXPECT_EQ(s.paletteCount, 256);
  EXPECT_EQ(s.paletteSize, 64 + 1024);
  // The offset of a level points at its pixels, 64 bytes past its header.
  EXPECT_EQ(s.levels[0].offset, 1088 + 64);
  const int sizes[5] = {256, 128, 64, 32, 16};
  int offset = 1088;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.levels[i].width, sizes[i]);
    EXPECT_EQ(s.levels[i].headerOffset, offset);
    EXPECT_EQ(s.levels[i].quadwords, (64 + sizes[i] * sizes[i]) / 16);
    expectHeader(s.levels[i].header, s.levels[i].quadwords);
    offset += 64 + sizes[i] * sizes[i];
  }
  EXPECT_EQ(s.dataSize, offset);
  expectHeader(s.paletteHeader, 68);
  EXPECT_EQ(s.dirty, 1);
}

TEST_F(SurfaceTest, StoresAndStrides) {
  struct Case {
    VIBitDepth depth;
    int width;
    int store;
    int stride;
    int palette;
  };
  const Case cases[] = {
      {VIBitDepth4, 17, 0, 9, 16},     // two pixels a byte, rounded up
      {VIBitDepth8, 20, 1, 20, 256},
      {VIBitDepth16, 20, 5, 40, 0},
      {VIBitDepth24, 20, 2, 80, 0},    // 24-bit sources are kept as 32-bit pixels
      {VIBitDepth32, 20, 2, 80, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.depth);
    VISurface &s = make(c.width, 16, c.depth, 1);
    EXPECT_EQ(s.pixelStore, c.store);
    EXPECT_EQ(s.levels[0].stride, c.stride);
    EXPECT_EQ(s.paletteCount, c.palette);
    EXPECT_EQ(s.levelCount, 1);
  }
  VISurface bad;
  EXPECT_EQ(bad.Init(*raster, 16, 16, static_cast<VIBitDepth>(5), 1), -1);
  // Too small for a level: no pixel storage, only the bare palette header.
  VISurface &tiny = make(8, 64, VIBitDepth32, 4);
  EXPECT_EQ(tiny.levelCount, 0);
  EXPECT_EQ(tiny.dataSize, 64);
  // A wide, short surface stops when the height would fall below 16.
  VISurface &wide = make(128, 32, VIBitDepth32, 10);
  EXPECT_EQ(wide.levelCount, 2);
}

TEST_F(SurfaceTest, LocksExcludeEachOther) {
  VISurface &s = make(32, 32, VIBitDepth8, 2);
  int stride = 0, count = 0;
  VIPixelStore store;
  unsigned char *p = nullptr;
  // Init leaves the surface dirty; clearing the flag shows that the lock sets it.
  s.dirty = 0;
  ASSERT_EQ(s.LockPalette(count, store, &p), 0);
  EXPECT_EQ(s.dirty, 1);
  EXPECT_EQ(count, 256);
  EXPECT_EQ(store, VIPixelStoreRGBA32);
  EXPECT_EQ(s.LockMipLevel(0, stride, store, &p), -1);
  // A level index past the end is refused, and the palette lock survives it: the next call still
  // succeeds.
  EXPECT_EQ(s.UnlockMipLevel(s.levelCount), -1);
  EXPECT_EQ(s.UnlockPalette(), 0);
  ASSERT_EQ(s.LockMipLevel(0, stride, store, &p), 0);
  EXPECT_EQ(stride, 32);
  EXPECT_EQ(p, s.data + s.levels[0].offset);
  // Only the level that was locked can be unlocked. Neither wrong call drops the lock, as the last
  // one shows.
  EXPECT_EQ(s.UnlockMipLevel(1), -1);
  EXPECT_EQ(s.UnlockPalette(), -1);
  EXPECT_EQ(s.UnlockMipLevel(0), 0);

  VISurface &rgb = make(16, 16, VIBitDepth32, 1);
  // Without a palette the lock still succeeds, with a count of 0 and a null pointer, so a caller
  // must check these before writing entries.
  ASSERT_EQ(rgb.LockPalette(count, store, &p), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(store, VIPixelStoreRGBA32);
  EXPECT_EQ(rgb.LockMipLevel(0, stride, store, &p), -1);  // the palette stays locked
  EXPECT_EQ(rgb.UnlockPalette(), 0);
}

TEST_F(SurfaceTest, PaletteIsLinearWhileLockedAndGsOrderedOtherwise) {
  VISurface &s = make(16, 16, VIBitDepth8, 1);
  int count = 0;
  VIPixelStore store;
  unsigned char *entries = nullptr;
  ASSERT_EQ(s.LockPalette(count, store, &entries), 0);
  // Each entry holds its own index, so a stored value tells which entry it came from.
  for (int i = 0; i < 256; ++i) VIStoreLE<uint32_t>(entries + 4 * i, static_cast<uint32_t>(i));
  ASSERT_EQ(s.UnlockPalette(), 0);
  const unsigned char *stored = s.data + s.paletteOffset;
  // In every run of 32, entries 8-15 and 16-23 have changed places.
  EXPECT_EQ(word(stored, 7), 7u);
  EXPECT_EQ(word(stored, 8), 16u);
  EXPECT_EQ(word(stored, 23), 15u);
  EXPECT_EQ(word(stored, 24), 24u);
  EXPECT_EQ(word(stored, 32 + 8), 48u);
  // Swapping the same runs again restores linear order, so entries read back as they were written.
  ASSERT_EQ(s.LockPalette(count, store, &entries), 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(word(entries, i), static_cast<uint32_t>(i));
  // Releases the lock first; otherwise the failure below could come from the lock and not from the
  // store.
  s.UnlockPalette();
  // A palette store the layout does not know cannot be reordered.
  s.paletteStore = VIPixelStoreRGB32;
  EXPECT_EQ(s.LockPalette(count, store, &entries), -1);
}

TEST_F(SurfaceTest, DeallocateReturnsToConstructedState) {
  VISurface &s = make(64, 64, VIBitDepth4, 3);
  EXPECT_EQ(s.levelCount, 3);
  // Cleared so that the flag seen below must come from Deallocate.
  s.dirty = 0;
  EXPECT_EQ(s.Deallocate(), 0);
  EXPECT_EQ(s.data, nullptr);
  EXPECT_EQ(s.handle, -1);
  EXPECT_EQ(s.cacheEntry, -1);
  EXPECT_EQ(s.pixelStore, VIPixelStoreRGBA32);
  EXPECT_EQ(s.dirty, 1);
  EXPECT_EQ(s.width, 0);
  EXPECT_EQ(s.levelCount, 0);
  // Deallocating a surface that is already empty succeeds.
  EXPECT_EQ(s.Deallocate(), 0);
}
