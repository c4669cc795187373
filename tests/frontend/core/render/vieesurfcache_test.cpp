/*
 * Checks the cache that places surfaces in GS memory: how it splits the range into buckets, which
 * surface it evicts, how it fills the texture registers of a pass, and whether uploaded texels can
 * be read back. The fixture's cache() runs a surface through the cache with a shared material, and
 * the upload packets are appended to a DMA chain that one test sends. A surface points at its
 * entry through cacheEntry, which is -1 while it is not resident. Init has to come before anything
 * is cached, and the tests give it small ranges where they want memory to run out.
 */
#include <gtest/gtest.h>

#include "frontend/core/render/vieesurfcache.h"
#include "frontend/core/render/visurface.h"
#include "frontend/ee_support_dll/viglobalee.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/gsregs.h"
#include "platform/vif.h"
#include "frontend/core/scene/vidictionary.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"

namespace {

// A byte address. GS registers count in blocks of 256 bytes, so it appears in them as 0x2800.
constexpr int kStart = 0x280000;
// One GS page, 32 blocks of 256 bytes.
constexpr int kPage = 8192;

class SurfCacheTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    // Holds the upload packets of a whole test. The write pointer is set to its start only here,
    // so what one test appends has to fit in these 64 KB.
    chain = static_cast<VIDmaTag *>(VIMemAlloc(16 * 4096));
    write = chain;
  }
  void TearDown() override {
    // Freed before the base class deletes the renderer and restores the malloc wrapper setting
    // under which the block was taken.
    VIMemFree(chain);
    RasterTest::TearDown();
  }

  int make(int w, int h, VIBitDepth depth, int levels) {
    int handle = raster->CreateSurface(1);
    EXPECT_EQ(raster->Surface(handle)->Init(*raster, w, h, depth, levels), 0);
    return handle;
  }
  VISurface &surface(int h) { return *raster->Surface(h); }
  // Returns what Cache returns: 1 when the surface was placed and uploaded, 0 when it was already
  // resident, -1 when it does not fit. The pass must name the surface's handle before the call.
  int cache(int h, int keepOut = 0) {
    material.passes[0].texture = h;
    return cache_.Cache(surface(h), material, material.passes[0], *raster, &write, keepOut);
  }
  // Valid only while the surface is resident, since cacheEntry is the index used here and turns to
  // -1 on eviction.
  const VIEESurfCacheInfo &info(int h) { return cache_.entries.Value(surface(h).cacheEntry); }

  // The buckets in address order as {address, size, kind, free}.
  std::vector<std::array<int, 4>> buckets() {
    std::vector<std::array<int, 4>> out;
    for (int b = cache_.buckets.Begin(); b != cache_.buckets.End(); b = cache_.buckets.Next(b)) {
      const VIEEBucket &k = cache_.buckets[b];
      // A bucket counts as free when it has a node in a free list.
      out.push_back({k.address, k.size, k.kind, k.freeNode != -1 ? 1 : 0});
    }
    return out;
  }

  VIEESurfCache cache_;
  VIMaterial material;
  VIDmaTag *chain = nullptr;
  VIDmaTag *write = nullptr;
};

using Buckets = std::vector<std::array<int, 4>>;

}  // namespace

TEST_F(SurfCacheTest, RangeStartsAsOneFreeRunOfWholePages) {
  ASSERT_EQ(cache_.Init(kStart, 0x400000), 0);
  // 0x400000 - 0x280000 = 1,572,864 bytes, or 192 pages. Kind 255 marks whole pages that have no
  // format yet.
  EXPECT_EQ(buckets(), (Buckets{{kStart, 1572864, 255, 1}}));
  EXPECT_EQ(cache_.capacity, 1572864);
  // A start inside a page is rounded up; a range without a whole page fails.
  EXPECT_EQ(cache_.Init(kStart + 0x100, kStart + 0x5000), 0);
  // The end is rounded down as the start is rounded up: 0x100 becomes 0x2000 and 0x5000 becomes
  // 0x4000, which leaves one page.
  EXPECT_EQ(buckets(), (Buckets{{kStart + kPage, kPage, 255, 1}}));
  EXPECT_EQ(cache_.Init(kStart + 0x100, kStart + 0x1000), -1);
}

TEST_F(SurfCacheTest, LevelSizesFollowTheGsBlockLayout) {
  struct Case {
    int w, h;
    VIBitDepth depth;
    int levels;
    int format;
    int levelCount;
    int bytes;
  };
  const Case cases[] = {
      {256, 256, VIBitDepth8, 8, GS_PSMT8, 5, 98304},   // 65,536 + 16,384 + 8,192 + 4,096 + 2,048
      {32, 32, VIBitDepth32, 2, GS_PSMCT32, 2, 16384},  // 64 x 32 x 4 + 64 x 16 x 4
      {128, 128, VIBitDepth16, 1, GS_PSMCT16, 1, 32768},
      {16, 16, VIBitDepth4, 1, GS_PSMT4, 1, 8192},       // 128 x 16 / 2 = 1,024 bytes, one page
      {256, 16, VIBitDepth32, 3, GS_PSMCT32, 1, 32768},  // 256 x 32 x 4; the next level is 8 high
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.w * 1000 + c.depth);
    int h = make(c.w, c.h, c.depth, c.levels);
    VIEESurfCacheInfo info;
    ASSERT_EQ(cache_.CalcCacheInfo(surface(h), info), 0);
    EXPECT_EQ(info.texture.kind, c.format);
    EXPECT_EQ(info.levelCount, c.levelCount);
    // The size is the sum of the levels rounded up to whole pages. The first case adds up to
    // 96,256 bytes, 11.75 pages, and so takes 12 pages or 98,304 bytes; the second adds up to
    // 12,288 and takes two pages.
    EXPECT_EQ(info.texture.size, c.bytes);
  }
  int h = make(32, 32, VIBitDepth32, 1);
  VIEESurfCacheInfo info;
  // Two layouts the cache refuses: 24-bit pixels, and an indexed surface whose palette is itself
  // stored as indices.
  surface(h).pixelStore = VIPixelStoreRGB24;
  EXPECT_EQ(cache_.CalcCacheInfo(surface(h), info), -1);
  surface(h).pixelStore = VIPixelStoreIndex8;
  surface(h).paletteCount = 256;
  surface(h).paletteStore = VIPixelStoreIndex8;
  EXPECT_EQ(cache_.CalcCacheInfo(surface(h), info), -1);
  // Counts the bits a value occupies rather than giving its exponent: 256 needs nine, 100 needs
  // seven and 0 none. The exponent of 256 in TEX0 is 8, one less.
  EXPECT_EQ(VIEESurfCache::Log2(256), 9);
  EXPECT_EQ(VIEESurfCache::Log2(100), 7);
  EXPECT_EQ(VIEESurfCache::Log2(0), 0);
}

TEST_F(SurfCacheTest, PaletteTakesAPartPageAndTheLevelsWholePages) {
  ASSERT_EQ(cache_.Init(kStart, 0x400000), 0);
  int a = make(256, 256, VIBitDepth8, 8);
  EXPECT_EQ(cache(a), 1);
  // The palette is placed before the levels: 256 entries of 4 bytes take 1,024 bytes of the first
  // page, and the other 7,168 stay free for data of the same format. The levels start on the next
  // page.
  EXPECT_EQ(info(a).paletteAddress, kStart);
  EXPECT_EQ(info(a).levelAddress[0], kStart + kPage);
  EXPECT_EQ(info(a).levelAddress[4], kStart + kPage + 65536 + 16384 + 8192 + 4096);
  EXPECT_EQ(buckets(), (Buckets{{kStart, 1024, GS_PSMCT32, 0},
                                {kStart + 1024, 7168, GS_PSMCT32, 1},
                                {kStart + kPage, 98304, GS_PSMT8, 0},
                                {kStart + kPage + 98304, 1572864 - kPage - 98304, 255, 1}}));
  EXPECT_EQ(cache_.bytesInUse, 1024 + 98304);
  // A second palette of the same format reuses the part page.
  int b = make(16, 16, VIBitDepth8, 1);
  EXPECT_EQ(cache(b), 1);
  EXPECT_EQ(info(b).paletteAddress, kStart + 1024);
  // The layer's registers.
  VIMaterialPass pass;
  pass.flags = VIMaterialPass::kModulate;
  // info() gives a const reference while Set takes a mutable one, hence the cast.
  cache_.Set(surface(a), const_cast<VIEESurfCacheInfo &>(info(a)), pass);
  // Level 0 lies at 0x282000, which is block 0x2820. The buffer width is 256 / 64 = 4, both size
  // exponents are 8, and the palette is at block 0x2800.
  EXPECT_EQ(pass.regs[0][0], gsTex0(0x2820, 4, GS_PSMT8, 8, 8, 1, 0, 0) | gsTex0Clut(0x2800, GS_PSMCT32, 0, 0, 1));
  EXPECT_EQ(pass.regs[0][1], uint64_t{GS_TEX0_1});
  // MXL 4, linear magnification, MMIN 5, K from 0.8 x -127 = -101.
  EXPECT_EQ(pass.regs[1][0], 0xFFFFFF9B00000000ull | 4 << 2 | 1 << 5 | 5 << 6);
  // Each base is the one before plus that level's size in blocks: 0x2820 + 0x100 = 0x2920, + 0x40
  // = 0x2960, + 0x20 = 0x2980. The fourth, + 0x10 = 0x2990, goes to the next register. The widths
  // stay at 2 because an 8-bit level is laid out at least 128 pixels wide.
  uint64_t mip1 = 0x2920ull | 2ull << 14 | 0x2960ull << 20 | 2ull << 34 | 0x2980ull << 40 | 2ull << 54;
  EXPECT_EQ(pass.regs[2][0], mip1);
  EXPECT_EQ(pass.regs[2][1], uint64_t{GS_MIPTBP1_1});
  EXPECT_EQ(pass.regs[3][0] & 0x3FFF, 0x2990ull);
  pass.flags = VIMaterialPass::kNearest;  // decal, nearest magnification
  cache_.Set(surface(a), const_cast<VIEESurfCacheInfo &>(info(a)), pass);
  // Bits 35-36 of TEX0 are the texture function, where 1 is decal; bit 5 of TEX1 is the
  // magnification filter, where 0 is nearest.
  EXPECT_EQ((pass.regs[0][0] >> 35) & 3, 1u);
  EXPECT_EQ((pass.regs[1][0] >> 5) & 1, 0u);
}

TEST_F(SurfCacheTest, FullMemoryEvictsTheLeastRecentlyUsed) {
  // Four pages hold two of the three surfaces, so each further one has to push another out.
  ASSERT_EQ(cache_.Init(kStart, kStart + 4 * kPage), 0);
  int a = make(32, 32, VIBitDepth32, 2);  // two pages each
  int b = make(32, 32, VIBitDepth32, 2);
  int c = make(32, 32, VIBitDepth32, 2);
  EXPECT_EQ(cache(a), 1);
  EXPECT_EQ(cache(b), 1);
  EXPECT_EQ(cache(a), 0);  // a is now the most recent
  EXPECT_EQ(cache(c), 1);  // evicts b only
  EXPECT_EQ(surface(b).cacheEntry, -1);
  EXPECT_NE(surface(a).cacheEntry, -1);
  // The new surface takes over the two pages of b, directly behind those of a.
  EXPECT_EQ(info(c).levelAddress[0], info(a).levelAddress[0] + 2 * kPage);
  EXPECT_EQ(cache(b), 1);  // back again, in place of a
  EXPECT_EQ(surface(a).cacheEntry, -1);
  // Uploads of a, b, c and b again; the hit on a does not count.
  EXPECT_EQ(cache_.uploadCount, 4);
  // An entry kept out of the list is never evicted.
  EXPECT_EQ(cache(c, 1), 0);
  // With c out of the list, b is the one left to evict.
  EXPECT_EQ(cache(a), 1);
  EXPECT_NE(surface(c).cacheEntry, -1);
  EXPECT_EQ(surface(b).cacheEntry, -1);
}

TEST_F(SurfCacheTest, TooLargeFailsAndGivesItsPaletteBack) {
  ASSERT_EQ(cache_.Init(kStart, kStart + 4 * kPage), 0);
  int big = make(256, 256, VIBitDepth8, 1);  // a palette, then 64 KB of level
  // The level needs eight pages and the range has four, so the call fails after the palette was
  // already placed. The placement has to be undone completely, or the page would stay split and
  // bytesInUse above 0.
  EXPECT_EQ(cache(big), -1);
  EXPECT_EQ(cache_.bytesInUse, 0);
  EXPECT_EQ(buckets(), (Buckets{{kStart, 4 * kPage, 255, 1}}));
  EXPECT_EQ(surface(big).cacheEntry, -1);
}

TEST_F(SurfCacheTest, FreedNeighboursCoalesce) {
  ASSERT_EQ(cache_.Init(kStart, 0x400000), 0);
  int a = make(32, 32, VIBitDepth32, 2);
  int b = make(32, 32, VIBitDepth32, 2);
  int p = make(16, 16, VIBitDepth8, 1);
  EXPECT_EQ(cache(a), 1);
  EXPECT_EQ(cache(b), 1);
  EXPECT_EQ(cache(p), 1);
  EXPECT_EQ(cache_.Decache(surface(a)), 0);
  EXPECT_EQ(cache_.Decache(surface(b)), 0);
  // The two surfaces join into four free pages and stop there, because the pages behind them still
  // belong to p.
  EXPECT_EQ(buckets()[0], (std::array<int, 4>{kStart, 4 * kPage, 255, 1}));
  // The palette's part page turns back into a whole free page and joins.
  EXPECT_EQ(cache_.Decache(surface(p)), 0);
  EXPECT_EQ(buckets(), (Buckets{{kStart, 1572864, 255, 1}}));
  EXPECT_EQ(cache_.bytesInUse, 0);
  EXPECT_EQ(cache_.Decache(surface(p)), 0);  // not resident: nothing happens
}

TEST_F(SurfCacheTest, RegistersAreRecomputedOnlyWhenNeeded) {
  ASSERT_EQ(cache_.Init(kStart, 0x400000), 0);
  int a = make(32, 32, VIBitDepth32, 1);
  EXPECT_EQ(cache(a), 1);
  // Cache leaves the rebuild flag set; the test has to clear it to reach the case where nothing is
  // recomputed.
  EXPECT_EQ(material.rebuild, 1);
  EXPECT_EQ(material.passes[0].uploadKey, info(a).key);
  material.rebuild = 0;
  // Zero serves as a marker: it survives as long as the registers are not written again.
  material.passes[0].regs[0][0] = 0;
  EXPECT_EQ(cache(a), 0);
  EXPECT_EQ(material.passes[0].regs[0][0], 0u);  // same key, no rebuild: untouched
  material.rebuild = 1;
  EXPECT_EQ(cache(a), 0);
  EXPECT_NE(material.passes[0].regs[0][0], 0u);
  // A lock makes the surface dirty: it is placed and uploaded again.
  int stride;
  VIPixelStore store;
  unsigned char *pixels;
  ASSERT_EQ(surface(a).LockMipLevel(0, stride, store, &pixels), 0);
  ASSERT_EQ(surface(a).UnlockMipLevel(0), 0);
  int before = cache_.uploadCount;
  EXPECT_EQ(cache(a), 1);
  EXPECT_EQ(cache_.uploadCount, before + 1);
  // Still one page, 64 x 32 x 4 bytes: the old place was given back when the surface was placed
  // anew.
  EXPECT_EQ(cache_.bytesInUse, 8192);
}

TEST_F(SurfCacheTest, UploadLandsInGsMemory) {
  hostGsReset();
  hostDmaReset();
  hostVifReset(HostVif::Vif1);
  ASSERT_EQ(cache_.Init(kStart, 0x400000), 0);
  int a = make(64, 64, VIBitDepth8, 2);
  VISurface &s = surface(a);
  int count, stride;
  VIPixelStore store;
  unsigned char *p;
  ASSERT_EQ(s.LockPalette(count, store, &p), 0);
  // Every entry has a value of its own, so a misplaced one is noticed.
  for (int i = 0; i < 256; ++i) VIStoreLE<uint32_t>(p + 4 * i, 0x80000000u | static_cast<uint32_t>(i * 0x010203));
  ASSERT_EQ(s.UnlockPalette(), 0);
  for (int level = 0; level < 2; ++level) {
    ASSERT_EQ(s.LockMipLevel(level, stride, store, &p), 0);
    int w = 64 >> level;
    for (int y = 0; y < w; ++y)
      for (int x = 0; x < w; ++x) p[y * stride + x] = static_cast<unsigned char>((x + 3 * y + level) & 0xFF);
    ASSERT_EQ(s.UnlockMipLevel(level), 0);
  }
  ASSERT_EQ(cache(a), 1);
  // Cache has moved the write pointer past its packets but adds no end to the chain; the END tag
  // must be there before the chain is sent.
  write->tag = hostDmaTag(DMA_TAG_END, 0, 0);
  write->upper = 0;
  VIEEDMASend(1, chain);
  VIEEDMASync(1);
  const VIEESurfCacheInfo &i = info(a);
  for (int level = 0; level < 2; ++level) {
    // Read back with a buffer width of 2, or 128 pixels, for both levels, though they are only 64
    // and 32 wide. The samples take in the corners and a point inside.
    uint32_t bp = static_cast<uint32_t>(i.levelAddress[level] / 256);
    for (int y : {0, 5, (64 >> level) - 1}) {
      for (int x : {0, 7, (64 >> level) - 1}) {
        EXPECT_EQ(hostGsReadPixel(GS_PSMT8, bp, 2, x, y), static_cast<uint32_t>((x + 3 * y + level) & 0xFF));
      }
    }
  }
  // The palette went to its block in the GS's palette order (entries 8-15
  // and 16-23 of each 32 swap places).
  uint32_t cbp = static_cast<uint32_t>(i.paletteAddress / 256);
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, cbp, 1, 3, 0), 0x80000000u | 3 * 0x010203u);
  // Position 8 of the first row holds entry 16 because of that swap, while position 3 keeps entry
  // 3.
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, cbp, 1, 8, 0), 0x80000000u | 16 * 0x010203u);
  // The chain also has to write TEXFLUSH, or the GS could go on drawing from texels it had
  // buffered before the upload.
  EXPECT_EQ(hostGsRegister(GS_TEXFLUSH), 1u);
}
