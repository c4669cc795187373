#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/gs.h"
#include "platform/gs/gs_internal.h"
#include "platform/gs/pipe.h"
#include "tests/platform/gs/gif_packet.h"
#include "tests/support/host_capture.h"

namespace {

uint64_t rgbaq(uint32_t r, uint32_t g, uint32_t b, uint32_t a, float q = 1.0f) {
  return gsRgbaq((r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24, q);
}

class Gs : public ::testing::Test {
 protected:
  void SetUp() override { hostGsReset(); }
  void TearDown() override { hostGsSetPicture(true); }
};

// ---- layouts ------------------------------------------------------------------

struct LayoutCase {
  int psm;
  uint32_t bp, bw;
  int x, y;
  uint32_t element;
};

TEST_F(Gs, PixelsLieInTheHardwaresBlocksPagesAndColumns) {
  const LayoutCase cases[] = {
      // 32-bit: 8 x 2 columns, blocks of 8 x 8 numbered 0 1 4 5 / 2 3 6 7 ...
      {GS_PSMCT32, 0, 1, 0, 0, 0},
      {GS_PSMCT32, 0, 1, 1, 0, 1},
      {GS_PSMCT32, 0, 1, 2, 0, 4},
      {GS_PSMCT32, 0, 1, 0, 1, 2},
      {GS_PSMCT32, 0, 1, 0, 2, 16},
      {GS_PSMCT32, 0, 1, 8, 0, 64},
      {GS_PSMCT32, 0, 1, 0, 8, 128},
      {GS_PSMCT32, 0, 1, 16, 0, 256},
      {GS_PSMCT32, 0, 2, 64, 0, 2048},  // the second page of a 128-wide buffer
      {GS_PSMCT32, 0, 1, 0, 32, 2048},  // the page below in a 64-wide one
      {GS_PSMCT32, 1, 1, 0, 0, 64},     // a base that is not page-aligned adds blocks
      {GS_PSMCT32, 1, 1, 8, 0, 128},
      // 16-bit: a word holds pixels x and x + 8; blocks 0 2 8 10 / 1 3 9 11 ...
      {GS_PSMCT16, 0, 1, 8, 0, 1},
      {GS_PSMCT16, 0, 1, 1, 0, 2},
      {GS_PSMCT16, 0, 1, 0, 1, 4},
      {GS_PSMCT16, 0, 1, 16, 0, 256},
      {GS_PSMCT16, 0, 1, 0, 8, 128},
      // 16-bit "S": the same columns, blocks 0 2 16 18 / 1 3 17 19 / 8 10 24 26 ...
      {GS_PSMCT16S, 0, 1, 8, 0, 1},
      {GS_PSMCT16S, 0, 1, 16, 0, 256},
      {GS_PSMCT16S, 0, 1, 32, 0, 16 * 128},
      {GS_PSMCT16S, 0, 1, 0, 16, 8 * 128},
      {GS_PSMCT16S, 0, 1, 0, 32, 4 * 128},
      {GS_PSMCT16S, 0, 1, 48, 56, 31 * 128},
      // Z formats take the colour blocks with the block number's top bits flipped.
      {GS_PSMZ32, 0, 1, 0, 0, 24 * 64},
      {GS_PSMZ16, 0, 1, 0, 0, 24 * 128},
      {GS_PSMZ16, 0, 1, 16, 0, 26 * 128},
      // 8-bit: 16 x 4 columns whose lower rows are shifted and interleaved.
      {GS_PSMT8, 0, 2, 4, 2, 1},
      {GS_PSMT8, 0, 2, 8, 0, 2},
      {GS_PSMT8, 0, 2, 12, 2, 3},
      {GS_PSMT8, 0, 2, 1, 0, 4},
      {GS_PSMT8, 0, 2, 2, 0, 16},       // the third word of a column is its 32-bit column's
      {GS_PSMT8, 0, 2, 0, 4, 64 + 32},  // an odd column is shifted by four pixels
      {GS_PSMT8, 0, 2, 16, 0, 256},
      {GS_PSMT8, 0, 2, 0, 16, 512},
      // 4-bit: 32 x 4 columns, blocks of 32 x 16 in the 16-bit arrangement.
      {GS_PSMT4, 0, 2, 1, 0, 8},
      {GS_PSMT4, 0, 2, 8, 0, 2},
      {GS_PSMT4, 0, 2, 4, 2, 1},
      {GS_PSMT4, 0, 2, 32, 0, 1024},
      {GS_PSMT4, 0, 2, 0, 16, 512},
  };
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(hostGsPixelElement(c.psm, c.bp, c.bw, c.x, c.y), c.element)
        << "psm " << c.psm << " at (" << c.x << ", " << c.y << ") bp " << c.bp;
  }
}

TEST_F(Gs, EveryPageIsAPermutationOfItsEightKilobytes) {
  struct Shape {
    int psm, w, h, bw;
  } shapes[] = {{GS_PSMCT32, 64, 32, 1}, {GS_PSMCT16, 64, 64, 1}, {GS_PSMCT16S, 64, 64, 1}, {GS_PSMT8, 128, 64, 2},
                {GS_PSMT4, 128, 128, 2}, {GS_PSMZ16, 64, 64, 1}};
  for (const Shape& s : shapes) {
    std::set<uint32_t> seen;
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) seen.insert(hostGsPixelElement(s.psm, 0, s.bw, x, y));
    EXPECT_EQ(seen.size(), static_cast<size_t>(s.w * s.h)) << s.psm;
    EXPECT_EQ(*seen.rbegin(), static_cast<uint32_t>(s.w * s.h - 1)) << s.psm;
  }
}

// Each 64-byte column of local memory lies on one cache line: the rasteriser
// reads and writes whole columns, and a column split over two lines costs
// two of everything.
TEST_F(Gs, LocalMemoryColumnsLieOnCacheLines) {
  EXPECT_EQ(reinterpret_cast<uintptr_t>(hostGsMemory()) % 64, 0u);
}

// ---- transfers ------------------------------------------------------------------

TEST_F(Gs, ImageTransfersPackEachFormatInRasterOrder) {
  struct Case {
    int psm;
    int bytesPerPixelX2;  // 2 x bytes per pixel
    uint32_t mask;
  } cases[] = {{GS_PSMCT32, 8, 0xFFFFFFFF}, {GS_PSMCT24, 6, 0xFFFFFF}, {GS_PSMCT16, 4, 0xFFFF},
               {GS_PSMT8, 2, 0xFF},         {GS_PSMT4, 1, 0xF},         {GS_PSMZ16, 4, 0xFFFF}};
  // A small odd rectangle, and one of whole columns and column rows with a
  // row to spare, which take the copies by columns.
  struct Rectangle {
    int w, h, x0, y0;
  } rectangles[] = {{5, 3, 7, 2}, {64, 9, 32, 4}};
  for (const Case& c : cases) {
    for (const Rectangle& rc : rectangles) {
      hostGsReset();
      const int w = rc.w, h = rc.h, x0 = rc.x0, y0 = rc.y0;
      std::vector<uint32_t> values;
      // The product's high bits folded in: its low four alone repeat every
      // sixteen pixels, so that every 4-bit row would be the same.
      for (int i = 0; i < w * h; ++i) {
        const uint32_t v = 0x9E3779B1u * static_cast<uint32_t>(i + 1);
        values.push_back((v ^ v >> 16) & c.mask);
      }
      std::vector<uint8_t> data;
      if (c.psm == GS_PSMT4) {
        for (int i = 0; i < w * h; i += 2) {
          uint32_t hi = i + 1 < w * h ? values[i + 1] : 0;
          data.push_back(static_cast<uint8_t>(values[i] | hi << 4));
        }
      } else {
        for (uint32_t v : values)
          for (int b = 0; b < c.bytesPerPixelX2 / 2; ++b) data.push_back(static_cast<uint8_t>(v >> (8 * b)));
      }
      GifPacket p;
      p.image(64, 2, c.psm, x0, y0, w, h, data);
      p.send();
      EXPECT_TRUE(hostGsPathIdle(HostGifPath::Path3));
      for (int i = 0; i < w * h; ++i) {
        EXPECT_EQ(hostGsReadPixel(c.psm, 64, 2, x0 + i % w, y0 + i / w), values[i]) << c.psm << " pixel " << i;
      }
      // Nothing beside the rectangle changed.
      EXPECT_EQ(hostGsReadPixel(c.psm, 64, 2, x0 - 1, y0), 0u);
      EXPECT_EQ(hostGsReadPixel(c.psm, 64, 2, x0 + w, y0 + h - 1), 0u);
    }
  }
}

TEST_F(Gs, TwentyFourBitWritesKeepTheTopByte) {
  hostGsWritePixel(GS_PSMCT32, 0, 1, 3, 3, 0xAB000000u);
  hostGsWritePixel(GS_PSMCT24, 0, 1, 3, 3, 0x123456);
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, 3, 3), 0xAB123456u);
}

TEST_F(Gs, LocalCopyMovesARectangleBetweenBuffers) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) hostGsWritePixel(GS_PSMCT32, 0, 1, 2 + x, 1 + y, 0x100u * y + x);
  GifPacket p;
  p.ads({{GS_BITBLTBUF, gsBitbltbuf(0, 1, GS_PSMCT32, 512, 2, GS_PSMCT32)},
         {GS_TRXPOS, gsTrxpos(2, 1, 70, 9)},
         {GS_TRXREG, gsTrxreg(6, 4)},
         {GS_TRXDIR, 2}});
  p.send();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 512, 2, 70 + x, 9 + y), 0x100u * y + x);
}

// The GS counts its drawing time only while timing is on, on a clock whose
// ticks become nanoseconds by its rate against the system clock.
TEST_F(Gs, DrawingIsTimedOnlyWhileTimingIsOnAndInNanoseconds) {
  auto copy = [] {
    GifPacket p;
    p.ads({{GS_BITBLTBUF, gsBitbltbuf(0, 1, GS_PSMCT32, 512, 2, GS_PSMCT32)},
           {GS_TRXPOS, gsTrxpos(0, 0, 0, 0)},
           {GS_TRXREG, gsTrxreg(64, 64)},
           {GS_TRXDIR, 2}});
    p.send();
  };
  hostGsTakeRasterNanoseconds();
  copy();
  EXPECT_EQ(hostGsTakeRasterNanoseconds(), 0u);
  hostGsSetRasterTiming(true);
  copy();
  EXPECT_GT(hostGsTakeRasterNanoseconds(), 0u);
  EXPECT_EQ(hostGsTakeRasterNanoseconds(), 0u) << "taking the time starts it again";
  hostGsSetRasterTiming(false);
  copy();
  EXPECT_EQ(hostGsTakeRasterNanoseconds(), 0u);

  struct Case {
    uint64_t ticks, spanTicks, spanNs, ns;
  } const cases[] = {
      {3000, 3'000'000'000, 1'000'000'000, 1000},
      {0, 3'000'000'000, 1'000'000'000, 0},
      {500, 0, 1'000'000'000, 0},  // the clock has not moved
      // An hour's ticks of a 4 GHz clock, without overflowing on the way.
      {14'400'000'000'000, 40'000'000'000, 10'000'000'000, 3'600'000'000'000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gs::rasterTicksToNs(c.ticks, c.spanTicks, c.spanNs), c.ns) << c.ticks << " ticks";
}

// Triangles of vertices far beyond what the registers' 16-bit coordinates
// reach, put in the queue directly, up to 2^25 pixels out (their
// differences still 32-bit values), each edge crossing the window: the
// edges' dividends run from well within 2^51 to far beyond it, where a
// double no longer holds them whole. Drawn by the reference and by every
// kernel.
TEST_F(Gs, TrianglesOfVerticesFarOffTheWindowDrawAsTheReference) {
  GifPacket p;
  p.ads({{GS_FRAME_1, gsFrame(0, 128, GS_PSMCT32)},
         {GS_ZBUF_1, gsZbuf(32 * 8192, GS_ZBUF_Z32, true)},
         {GS_TEST_1, gsTest(false, 0, 0, 0, false, false, true, 1)},
         {GS_SCISSOR_1, gsScissor(0, 127, 0, 127)},
         {GS_XYOFFSET_1, gsXyoffset(0, 0)},
         {GS_PRIM, gsPrim(GS_PRIM_TRIANGLE, true, false, false, false, false, 0)}});
  p.send();
  constexpr size_t kBytes = 128 * 128 * 4;
  const std::vector<uint8_t> blank(kBytes, 0);
  // Two vertices far left and right a little apart in height, one far
  // below: each edge crosses the window.
  auto draw = [&](int32_t scale, std::vector<uint8_t>& out) {
    hostGsWriteMemory(0, blank.data(), kBytes);
    const int32_t far = scale * 16;
    gs::Vertex* q = gs::state().queue;
    q[0] = gs::Vertex{};
    q[0].x = -far;
    q[0].y = 20 * 16;
    q[0].rgba = 0x80402010;
    q[1] = gs::Vertex{};
    q[1].x = far + 3;
    q[1].y = 40 * 16 + 5;
    q[1].rgba = 0x80104020;
    q[2] = gs::Vertex{};
    q[2].x = 64 * 16 + 7;
    q[2].y = far;
    q[2].rgba = 0x80201040;
    gs::drawQueued(gs::currentAttr(), 3);
    hostGsWaitIdle();
    std::memcpy(out.data(), hostGsMemory(), kBytes);
  };
  static const struct {
    HostGsRasterKernel kernel;
    const char* name;
  } kKernels[] = {{HostGsRasterKernel::Widest, "widest"},
                  {HostGsRasterKernel::Avx2, "AVX2"},
                  {HostGsRasterKernel::Portable, "portable"}};
  std::vector<uint8_t> want(kBytes), got(kBytes);
  for (const int32_t scale : {1 << 20, 1 << 21, 2'900'000, 3'000'000, 1 << 22, 1 << 24, 1 << 25}) {
    hostGsSetRaster(HostGsRaster::Reference);
    draw(scale, want);
    hostGsSetRaster(HostGsRaster::Spans);
    ASSERT_NE(want, blank) << "scale " << scale;
    for (const auto& k : kKernels) {
      if (!hostGsSetRasterKernel(k.kernel)) continue;
      draw(scale, got);
      EXPECT_EQ(got, want) << "scale " << scale << ", " << k.name << " kernel";
    }
  }
  hostGsSetRasterKernel(HostGsRasterKernel::Widest);
}

// ---- GIF modes -----------------------------------------------------------------

TEST_F(Gs, PackedReglistAndImageTagsSplitAcrossFeeds) {
  hostGsWriteRegister(GS_FRAME_1, gsFrame(0, 64, GS_PSMCT32));
  hostGsWriteRegister(GS_SCISSOR_1, gsScissor(0, 63, 0, 31));
  hostGsWriteRegister(GS_TEST_1, gsTest(false, 0, 0, 0, false, false, true, 1));
  hostGsWriteRegister(GS_ZBUF_1, gsZbuf(20 * 8192, GS_ZBUF_Z32, true));
  GifPacket p;
  // PACKED with PRE: a sprite from packed RGBAQ and XYZ2.
  p.qword(gsGifTag(1, false, true, GS_PRIM_SPRITE, 0, 3), 0x551);
  p.words(10, 20, 30, 40);          // RGBAQ
  p.words(1 * 16, 1 * 16, 0, 0);    // XYZ2
  p.words(3 * 16, 2 * 16, 0, 0);    // XYZ2
  // An empty tag carries no data.
  p.qword(gsGifTag(0, false, false, 0, 0, 1), kGsGifRegsAD);
  // REGLIST: three registers in two quadwords, the last half padding.
  p.qword(gsGifTag(1, false, false, 0, 1, 3), 0x510);
  p.qword(gsPrim(GS_PRIM_SPRITE, false, false, false, false, false, 0), rgbaq(1, 2, 3, 4));
  p.qword(gsXyz2(5 * 16, 1 * 16, 0), 0xDEADBEEF);
  p.qword(gsGifTag(1, true, false, 0, 1, 1), 0x5);
  p.qword(gsXyz2(6 * 16, 2 * 16, 0), 0);
  // Feed it in uneven pieces.
  hostGsFeed(HostGifPath::Path2, p.bytes.data(), 2);
  EXPECT_FALSE(hostGsPathIdle(HostGifPath::Path2));
  hostGsFeed(HostGifPath::Path2, p.bytes.data() + 32, 3);
  hostGsFeed(HostGifPath::Path2, p.bytes.data() + 80, p.qwords() - 5);
  EXPECT_TRUE(hostGsPathIdle(HostGifPath::Path2));
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, 1, 1), 0x281E140Au);
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, 2, 1), 0x281E140Au);
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, 5, 1), 0x04030201u);
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, 6, 1), 0u);
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, 5, 2), 0u);
}

TEST_F(Gs, ThePathResetDropsHalfReadPacketsAndKeepsTheRegisters) {
  hostGsWriteRegister(GS_FRAME_1, gsFrame(0, 64, GS_PSMCT32));
  // Two of a tag's four register writes arrived on each of the three paths.
  GifPacket p;
  p.qword(gsGifTagLow(4, true, 1), kGsGifRegsAD);
  p.qword(gsFrame(0, 64, GS_PSMCT32), GS_FRAME_1);
  for (HostGifPath path : {HostGifPath::Path1, HostGifPath::Path2, HostGifPath::Path3}) {
    hostGsFeed(path, p.bytes.data(), 2);
    EXPECT_FALSE(hostGsPathIdle(path));
  }
  hostGsResetPaths();
  for (HostGifPath path : {HostGifPath::Path1, HostGifPath::Path2, HostGifPath::Path3})
    EXPECT_TRUE(hostGsPathIdle(path));
  EXPECT_EQ(hostGsRegister(GS_FRAME_1), gsFrame(0, 64, GS_PSMCT32));
  // The next quadword is a tag again: an empty one with EOP leaves the path idle.
  GifPacket next;
  next.qword(gsGifTag(0, true, false, 0, 0, 1), kGsGifRegsAD);
  hostGsFeed(HostGifPath::Path3, next.bytes.data(), 1);
  EXPECT_TRUE(hostGsPathIdle(HostGifPath::Path3));
}

TEST_F(Gs, FinishAndSignalSetTheirEventsUntilCleared) {
  hostGsImrWrite(0xFF00);
  hostGsWriteRegister(GS_SIGNAL, 0x0000FFFF00001234ull);
  hostGsWriteRegister(GS_FINISH, 0);
  hostGsWriteRegister(GS_LABEL, 0xFFFFFFFF00000042ull);
  EXPECT_EQ(hostGsCsrRead() & 3, GS_CSR_SIGNAL | GS_CSR_FINISH);
  EXPECT_EQ(hostGsSiglblid(), 0x0000004200001234ull);
  hostGsCsrWrite(GS_CSR_FINISH);
  EXPECT_EQ(hostGsCsrRead() & 3, GS_CSR_SIGNAL);
  hostGsCsrWrite(GS_CSR_SIGNAL);
  EXPECT_EQ(hostGsCsrRead() & 3, 0u);
}

// ---- primitives -------------------------------------------------------------------

struct Probe {
  int x, y;
  uint32_t value;
};

struct PrimCase {
  const char* name;
  std::vector<std::pair<int, uint64_t>> writes;
  std::vector<Probe> probes;
};

uint64_t V(double x, double y, uint32_t z = 0) {
  return gsXyz2(static_cast<uint32_t>(x * 16), static_cast<uint32_t>(y * 16), z);
}
uint64_t prim(int type, bool iip = false, bool tme = false, bool fge = false, bool abe = false, bool fst = true) {
  return gsPrim(type, iip, tme, fge, abe, fst, 0);
}
constexpr uint64_t kZAlways = gsTest(false, 0, 0, 0, false, false, true, 1);
constexpr uint32_t kTex = 256;  // texture base block

// Texels of the 4 x 4 test texture at kTex: 0xFF000000 | (y << 8) | x, with x, y as 0x10 steps.
uint32_t texel(int x, int y) { return 0xFF000000u | (0x10u * y) << 8 | (0x10u * x + 1); }

void uploadTexture() {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) hostGsWritePixel(GS_PSMCT32, kTex, 1, x, y, texel(x, y));
}

TEST_F(Gs, PrimitivesDrawTheExpectedPixels) {
  const uint64_t tex0 = gsTex0(kTex, 1, GS_PSMCT32, 2, 2, true, 1, 0);
  const PrimCase cases[] = {
      {"sprite covers its top-left edges, not its bottom-right ones",
       {{GS_RGBAQ, rgbaq(9, 8, 7, 6)}, {GS_PRIM, prim(GS_PRIM_SPRITE)}, {GS_XYZ2, V(2, 3)}, {GS_XYZ2, V(5, 7)}},
       {{2, 3, 0x06070809}, {4, 6, 0x06070809}, {5, 3, 0}, {4, 7, 0}, {1, 3, 0}}},
      {"sprite edges between pixel centres round up",
       {{GS_RGBAQ, rgbaq(1, 1, 1, 1)}, {GS_PRIM, prim(GS_PRIM_SPRITE)}, {GS_XYZ2, V(2.5, 3)}, {GS_XYZ2, V(5.5, 4)}},
       {{2, 3, 0}, {3, 3, 0x01010101}, {5, 3, 0x01010101}, {6, 3, 0}}},
      {"triangle keeps its top and left edges and drops the sloped right one",
       {{GS_RGBAQ, rgbaq(5, 5, 5, 5)}, {GS_PRIM, prim(GS_PRIM_TRIANGLE)}, {GS_XYZ2, V(0, 0)}, {GS_XYZ2, V(8, 0)},
        {GS_XYZ2, V(0, 8)}},
       {{0, 0, 0x05050505}, {7, 0, 0x05050505}, {0, 7, 0x05050505}, {3, 4, 0x05050505}, {4, 4, 0}, {8, 0, 0}}},
      {"flat triangles take the last vertex's colour",
       {{GS_PRIM, prim(GS_PRIM_TRIANGLE)}, {GS_RGBAQ, rgbaq(1, 0, 0, 0)}, {GS_XYZ2, V(0, 0)},
        {GS_RGBAQ, rgbaq(2, 0, 0, 0)}, {GS_XYZ2, V(8, 0)}, {GS_RGBAQ, rgbaq(3, 0, 0, 0)},
        {GS_XYZ2, V(0, 8)}},
       {{1, 1, 3}}},
      {"gouraud strip interpolates across both triangles",
       {{GS_PRIM, prim(GS_PRIM_TRISTRIP, true)}, {GS_RGBAQ, rgbaq(0, 0, 0, 0x80)}, {GS_XYZ2, V(0, 0)},
        {GS_RGBAQ, rgbaq(128, 0, 0, 0x80)}, {GS_XYZ2, V(16, 0)}, {GS_RGBAQ, rgbaq(0, 0, 0, 0x80)},
        {GS_XYZ2, V(0, 16)}, {GS_RGBAQ, rgbaq(128, 0, 0, 0x80)}, {GS_XYZ2, V(16, 16)}},
       {{8, 2, 0x80000040}, {8, 14, 0x80000040}, {0, 5, 0x80000000}, {12, 9, 0x80000060}}},
      {"fan shares its first vertex",
       {{GS_RGBAQ, rgbaq(7, 0, 0, 0)}, {GS_PRIM, prim(GS_PRIM_TRIFAN)}, {GS_XYZ2, V(10, 10)}, {GS_XYZ2, V(20, 10)},
        {GS_XYZ2, V(20, 20)}, {GS_XYZ2, V(10, 20)}},
       {{18, 12, 7}, {12, 18, 7}, {9, 12, 0}}},
      {"vertices through XYZ3 queue without drawing",
       {{GS_RGBAQ, rgbaq(7, 0, 0, 0)}, {GS_PRIM, prim(GS_PRIM_SPRITE)}, {GS_XYZ3, V(0, 0)}, {GS_XYZ3, V(4, 4)}},
       {{1, 1, 0}}},
      {"points and lines",
       {{GS_RGBAQ, rgbaq(3, 0, 0, 0)}, {GS_PRIM, prim(GS_PRIM_POINT)}, {GS_XYZ2, V(9, 9)}, {GS_PRIM, prim(GS_PRIM_LINE)},
        {GS_XYZ2, V(0, 20)}, {GS_XYZ2, V(8, 20)}, {GS_PRIM, prim(GS_PRIM_LINESTRIP)}, {GS_XYZ2, V(30, 0)},
        {GS_XYZ2, V(30, 4)}, {GS_XYZ2, V(34, 4)}},
       {{9, 9, 3}, {10, 9, 0}, {0, 20, 3}, {7, 20, 3}, {8, 20, 0}, {30, 2, 3}, {32, 4, 3}, {31, 2, 0}}},
      {"offset and scissor",
       {{GS_XYOFFSET_1, gsXyoffset(100 * 16, 200 * 16)}, {GS_SCISSOR_1, gsScissor(3, 4, 0, 31)},
        {GS_RGBAQ, rgbaq(4, 0, 0, 0)}, {GS_PRIM, prim(GS_PRIM_SPRITE)}, {GS_XYZ2, V(100, 200)},
        {GS_XYZ2, V(110, 210)}},
       {{2, 2, 0}, {3, 2, 4}, {4, 9, 4}, {5, 2, 0}}},
      {"decal texture, nearest, one texel per pixel",
       {{GS_TEX0_1, tex0}, {GS_PRIM, prim(GS_PRIM_SPRITE, false, true)}, {GS_UV, gsUv(0, 0)}, {GS_XYZ2, V(10, 10)},
        {GS_UV, gsUv(64, 64)}, {GS_XYZ2, V(14, 14)}},
       {{10, 10, texel(0, 0)}, {11, 12, texel(1, 2)}, {13, 13, texel(3, 3)}}},
      {"texture coordinates from S, T and Q",
       {{GS_TEX0_1, tex0}, {GS_PRIM, prim(GS_PRIM_SPRITE, false, true, false, false, false)},
        {GS_ST, 0x3F0000003E800000ull},  // S 0.25, T 0.5
        {GS_RGBAQ, rgbaq(0x80, 0x80, 0x80, 0x80, 2.0f)},  // Q 2
        {GS_XYZ2, V(0, 0)}, {GS_XYZ2, V(1, 1)}},
       {{0, 0, texel(0, 1)}}},
      {"repeat wraps and clamp holds the last texel",
       {{GS_TEX0_1, tex0}, {GS_PRIM, prim(GS_PRIM_SPRITE, false, true)}, {GS_UV, gsUv(4 * 16, 0)},
        {GS_XYZ2, V(0, 0)}, {GS_UV, gsUv(8 * 16, 16)}, {GS_XYZ2, V(4, 1)}, {GS_CLAMP_1, gsClamp(1, 1)},
        {GS_UV, gsUv(4 * 16, 0)}, {GS_XYZ2, V(0, 1)}, {GS_UV, gsUv(8 * 16, 16)}, {GS_XYZ2, V(4, 2)},
        {GS_CLAMP_1, gsClamp(2, 2, 1, 2, 0, 3)}, {GS_UV, gsUv(0, 0)}, {GS_XYZ2, V(0, 2)},
        {GS_UV, gsUv(64, 16)}, {GS_XYZ2, V(4, 3)}, {GS_CLAMP_1, gsClamp(3, 0, 1, 2)},
        {GS_UV, gsUv(0, 0)}, {GS_XYZ2, V(0, 3)}, {GS_UV, gsUv(64, 16)}, {GS_XYZ2, V(4, 4)}},
       {{1, 0, texel(1, 0)},
        {1, 1, texel(3, 0)},
        {0, 2, texel(1, 0)},
        {3, 2, texel(2, 0)},
        {0, 3, texel(2, 0)},
        {1, 3, texel(3, 0)}}},
      {"bilinear magnification averages neighbours",
       {{GS_TEX0_1, tex0}, {GS_TEX1_1, gsTex1(true, true, 1)}, {GS_CLAMP_1, gsClamp(1, 1)},
        {GS_PRIM, prim(GS_PRIM_SPRITE, false, true)}, {GS_UV, gsUv(0, 8)}, {GS_XYZ2, V(0, 0)},
        {GS_UV, gsUv(32, 24)}, {GS_XYZ2, V(8, 1)}},
       // pixel 4 samples at u = 1.0: half of texel 0 and half of texel 1
       {{4, 0, 0xFF000009}, {0, 0, texel(0, 0)}}},
      {"modulate and highlight",
       {{GS_TEX0_1, gsTex0(kTex, 1, GS_PSMCT32, 2, 2, true, 0, 0)}, {GS_RGBAQ, rgbaq(0x80, 0x40, 0x20, 0x40)},
        {GS_PRIM, prim(GS_PRIM_SPRITE, false, true)}, {GS_UV, gsUv(16 * 3, 16 * 3)}, {GS_XYZ2, V(0, 0)},
        {GS_UV, gsUv(16 * 4, 16 * 4)}, {GS_XYZ2, V(1, 1)}, {GS_TEX0_1, gsTex0(kTex, 1, GS_PSMCT32, 2, 2, true, 2, 0)},
        {GS_UV, gsUv(16 * 3, 16 * 3)}, {GS_XYZ2, V(1, 0)}, {GS_UV, gsUv(16 * 4, 16 * 4)}, {GS_XYZ2, V(2, 1)}},
       // texel (3,3) = ff 00 30 31: modulate r 0x31, g 0x18, b 0, a 0x7f; highlight adds a (0x40), a = 0xff + 0x40
       {{0, 0, 0x7F001831}, {1, 0, 0xFF405871}}},
      {"fog blends towards the fog colour",
       {{GS_FOGCOL, 0x0000FF}, {GS_RGBAQ, rgbaq(0, 200, 0, 0)}, {GS_PRIM, prim(GS_PRIM_SPRITE, false, false, true)},
        {GS_XYZF2, gsXyzf2(0, 0, 0, 0)}, {GS_XYZF2, gsXyzf2(16, 16, 0, 0)}, {GS_XYZF2, gsXyzf2(16, 0, 0, 255)},
        {GS_XYZF2, gsXyzf2(32, 16, 0, 255)}},
       {{0, 0, 0x000000FE}, {1, 0, 0x0000C700}}},
      {"alpha test keeps nothing, or the frame only, on failure",
       {{GS_RGBAQ, rgbaq(9, 0, 0, 0x30)}, {GS_PRIM, prim(GS_PRIM_SPRITE)},
        {GS_TEST_1, gsTest(true, 6, 0x40, 0, false, false, true, 1)}, {GS_XYZ2, V(0, 0)}, {GS_XYZ2, V(1, 1)},
        {GS_TEST_1, gsTest(true, 6, 0x40, 1, false, false, true, 1)}, {GS_XYZ2, V(1, 0)}, {GS_XYZ2, V(2, 1)},
        {GS_TEST_1, gsTest(true, 6, 0x20, 0, false, false, true, 1)}, {GS_XYZ2, V(2, 0)}, {GS_XYZ2, V(3, 1)}},
       {{0, 0, 0}, {1, 0, 0x30000009}, {2, 0, 0x30000009}}},
      {"Z test greater-or-equal against the buffer, and Z writes",
       {{GS_ZBUF_1, gsZbuf(20 * 8192, GS_ZBUF_Z32, false)}, {GS_RGBAQ, rgbaq(1, 0, 0, 0)}, {GS_PRIM, prim(GS_PRIM_SPRITE)},
        {GS_XYZ2, V(0, 0, 100)}, {GS_XYZ2, V(4, 1, 100)},
        {GS_TEST_1, gsTest(false, 0, 0, 0, false, false, true, 2)}, {GS_RGBAQ, rgbaq(2, 0, 0, 0)},
        {GS_XYZ2, V(0, 0, 50)}, {GS_XYZ2, V(2, 1, 50)}, {GS_RGBAQ, rgbaq(3, 0, 0, 0)}, {GS_XYZ2, V(2, 0, 100)},
        {GS_XYZ2, V(3, 1, 100)}, {GS_TEST_1, gsTest(false, 0, 0, 0, false, false, true, 3)},
        {GS_RGBAQ, rgbaq(4, 0, 0, 0)}, {GS_XYZ2, V(3, 0, 100)}, {GS_XYZ2, V(4, 1, 100)}},
       {{0, 0, 1}, {2, 0, 3}, {3, 0, 1}}},
      {"blending with a fixed alpha, clamped and wrapped",
       {{GS_RGBAQ, rgbaq(200, 200, 0, 0)}, {GS_PRIM, prim(GS_PRIM_SPRITE)}, {GS_XYZ2, V(0, 0)}, {GS_XYZ2, V(3, 1)},
        {GS_PRIM, prim(GS_PRIM_SPRITE, false, false, false, true)}, {GS_ALPHA_1, gsAlpha(0, 1, 2, 1, 0x40)},
        {GS_RGBAQ, rgbaq(0, 100, 0, 0x11)}, {GS_XYZ2, V(0, 0)}, {GS_XYZ2, V(1, 1)},
        {GS_ALPHA_1, gsAlpha(0, 2, 2, 1, 0x80)}, {GS_XYZ2, V(1, 0)}, {GS_XYZ2, V(2, 1)}, {GS_COLCLAMP, 0},
        {GS_XYZ2, V(2, 0)}, {GS_XYZ2, V(3, 1)}},
       {{0, 0, 0x11009664}, {1, 0, 0x1100FFC8}, {2, 0, 0x11002CC8}}},
      {"alpha-dependent blending only above half alpha",
       {{GS_PABE, 1}, {GS_ALPHA_1, gsAlpha(2, 2, 2, 1, 0)}, {GS_RGBAQ, rgbaq(50, 0, 0, 0x7F)},
        {GS_PRIM, prim(GS_PRIM_SPRITE, false, false, false, true)}, {GS_XYZ2, V(0, 0)}, {GS_XYZ2, V(1, 1)},
        {GS_RGBAQ, rgbaq(50, 0, 0, 0x80)}, {GS_XYZ2, V(1, 0)}, {GS_XYZ2, V(2, 1)}},
       {{0, 0, 0x7F000032}, {1, 0, 0x80000000}}},
      {"frame mask keeps the masked bits and FBA sets alpha's top bit",
       {{GS_RGBAQ, rgbaq(0x11, 0x22, 0x33, 0x44)}, {GS_PRIM, prim(GS_PRIM_SPRITE)}, {GS_XYZ2, V(0, 0)},
        {GS_XYZ2, V(1, 1)}, {GS_FRAME_1, gsFrame(0, 64, GS_PSMCT32, 0x0000FF00)}, {GS_FBA_1, 1},
        {GS_RGBAQ, rgbaq(0x55, 0x66, 0x77, 0x08)}, {GS_XYZ2, V(0, 0)}, {GS_XYZ2, V(1, 1)}},
       {{0, 0, 0x88772255}}},
      {"scan mask leaves even rows alone",
       {{GS_SCANMSK, 2}, {GS_RGBAQ, rgbaq(6, 0, 0, 0)}, {GS_PRIM, prim(GS_PRIM_SPRITE)}, {GS_XYZ2, V(0, 0)},
        {GS_XYZ2, V(1, 4)}},
       {{0, 0, 0}, {0, 1, 6}, {0, 2, 0}, {0, 3, 6}}},
  };
  for (const PrimCase& c : cases) {
    SCOPED_TRACE(c.name);
    hostGsReset();
    uploadTexture();
    hostGsWriteRegister(GS_FRAME_1, gsFrame(0, 64, GS_PSMCT32));
    hostGsWriteRegister(GS_ZBUF_1, gsZbuf(20 * 8192, GS_ZBUF_Z32, true));
    hostGsWriteRegister(GS_SCISSOR_1, gsScissor(0, 63, 0, 31));
    hostGsWriteRegister(GS_TEST_1, kZAlways);
    hostGsWriteRegister(GS_TEX1_1, gsTex1(true, false, 0));
    for (const auto& w : c.writes) hostGsWriteRegister(w.first, w.second);
    for (const Probe& p : c.probes) {
      EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, p.x, p.y), p.value) << "at (" << p.x << ", " << p.y << ")";
    }
  }
}

// A frame draws with more textures than the decoded texels kept for the last
// ones, and redraws them the next frame: each sprite shows its texture's bytes
// of the moment, whether they were uploaded again the same, changed, left as
// they were, or changed right after the texture was last drawn.
TEST_F(Gs, EverySpriteShowsItsTexturesBytesOfTheMoment) {
  constexpr int kTextures = 48;
  auto texBlock = [](int k) { return static_cast<uint32_t>(64 + 32 * k); };  // a page each
  auto colour = [](int k, int gen) { return 0xFF000000u | static_cast<uint32_t>(k) << 8 | static_cast<uint32_t>(gen); };
  auto upload = [&](int k, int gen) {
    std::vector<uint8_t> bytes(8 * 8 * 4);
    const uint32_t c = colour(k, gen);
    for (size_t i = 0; i < bytes.size(); i += 4) std::memcpy(bytes.data() + i, &c, 4);
    GifPacket p;
    p.image(texBlock(k), 1, GS_PSMCT32, 0, 0, 8, 8, bytes);
    p.send();
  };
  auto draw = [&](int k, int spot) {
    const double x = (spot % 16) * 4, y = (spot / 16) * 4;
    GifPacket p;
    p.ads({{GS_TEX0_1, gsTex0(texBlock(k), 1, GS_PSMCT32, 3, 3, true, 1, 0)},
           {GS_PRIM, prim(GS_PRIM_SPRITE, false, true)},
           {GS_UV, gsUv(0, 0)},
           {GS_XYZ2, V(x, y)},
           {GS_UV, gsUv(8 * 16, 8 * 16)},
           {GS_XYZ2, V(x + 2, y + 2)}});
    p.send();
  };
  hostGsWriteRegister(GS_FRAME_1, gsFrame(0, 64, GS_PSMCT32));
  hostGsWriteRegister(GS_ZBUF_1, gsZbuf(60 * 8192, GS_ZBUF_Z32, true));
  hostGsWriteRegister(GS_SCISSOR_1, gsScissor(0, 63, 0, 31));
  hostGsWriteRegister(GS_TEST_1, kZAlways);
  hostGsWriteRegister(GS_TEX1_1, gsTex1(true, false, 0));
  int gen[kTextures];
  for (int k = 0; k < kTextures; ++k) upload(k, gen[k] = 1);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    for (int k = 0; k < kTextures; ++k) {
      if (frame > 0 && k % 3 == 0) upload(k, gen[k]);      // the same bytes again
      if (frame > 0 && k % 3 == 1) upload(k, ++gen[k]);    // new bytes
      draw(k, k);
      if (k % 8 == 5) {
        // Changed after drawing, drawn again at once.
        upload(k, ++gen[k]);
        draw(k, k);
      }
    }
    for (int k = 0; k < kTextures; ++k) {
      EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, (k % 16) * 4 + 1, (k / 16) * 4 + 1), colour(k, gen[k]))
          << "texture " << k;
    }
  }
}

// A texture's memory drawn into as a frame, in the same place of its pages as
// the triangle before it took of its own frame: a triangle sampling the
// texture next shows what was drawn there, not the texels decoded before.
TEST_F(Gs, ATextureDrawnIntoAsAnotherFrameShowsWhatWasDrawn) {
  constexpr uint32_t kBlock = 256;  // page 8
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) hostGsWritePixel(GS_PSMCT32, kBlock, 1, x, y, 0xFF0000AAu);
  hostGsWriteRegister(GS_ZBUF_1, gsZbuf(60 * 8192, GS_ZBUF_Z32, true));
  hostGsWriteRegister(GS_SCISSOR_1, gsScissor(0, 63, 0, 31));
  hostGsWriteRegister(GS_TEST_1, kZAlways);
  hostGsWriteRegister(GS_TEX1_1, gsTex1(true, false, 0));
  auto triangle = [](uint32_t frameBlock, bool textured) {
    GifPacket p;
    p.ads({{GS_FRAME_1, gsFrame(frameBlock * 256, 64, GS_PSMCT32)},
           {GS_TEX0_1, gsTex0(kBlock, 1, GS_PSMCT32, 3, 3, true, 1, 0)},
           {GS_RGBAQ, rgbaq(0x55, 0, 0, 0x80)},
           {GS_PRIM, prim(GS_PRIM_TRIANGLE, false, textured)},
           {GS_UV, gsUv(0, 0)},
           {GS_XYZ2, V(0, 0)},
           {GS_UV, gsUv(8 * 16, 0)},
           {GS_XYZ2, V(8, 0)},
           {GS_UV, gsUv(0, 8 * 16)},
           {GS_XYZ2, V(0, 8)}});
    p.send();
  };
  triangle(0, true);
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, 1, 1), 0xFF0000AAu);
  triangle(kBlock, false);
  triangle(0, true);
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, 1, 1), 0x80000055u);
}

// Two triangles in a row drawn into the second page of a two-page texture,
// the second sampling the texture's first page: a triangle sampling the
// second page afterwards shows what the first drew there, not the texels
// decoded before either.
TEST_F(Gs, TexelsDrawnOverByTwoTrianglesInARowAreDecodedAgain) {
  constexpr uint32_t kBlock = 256;  // pages 8 and 9: 64 x 64 texels of 32 bits
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) hostGsWritePixel(GS_PSMCT32, kBlock, 1, x, y, 0xFF0000AAu);
  hostGsWriteRegister(GS_ZBUF_1, gsZbuf(60 * 8192, GS_ZBUF_Z32, true));
  hostGsWriteRegister(GS_SCISSOR_1, gsScissor(0, 63, 0, 31));
  hostGsWriteRegister(GS_TEST_1, kZAlways);
  hostGsWriteRegister(GS_TEX1_1, gsTex1(true, false, 0));
  hostGsWriteRegister(GS_CLAMP_1, gsClamp(1, 1));  // a triangle reaches only the texels around its own
  // A triangle 8 pixels on a side at column x of the frame at `page`,
  // sampling texels from row v (or flat).
  auto triangle = [](uint32_t page, int x, bool textured, int v) {
    GifPacket p;
    p.ads({{GS_FRAME_1, gsFrame(page * 8192, 64, GS_PSMCT32)},
           {GS_TEX0_1, gsTex0(kBlock, 1, GS_PSMCT32, 6, 6, true, 1, 0)},
           {GS_RGBAQ, rgbaq(0x55, 0, 0, 0x80)},
           {GS_PRIM, prim(GS_PRIM_TRIANGLE, false, textured)},
           {GS_UV, gsUv(0, v * 16)},
           {GS_XYZ2, V(x, 0)},
           {GS_UV, gsUv(8 * 16, v * 16)},
           {GS_XYZ2, V(x + 8, 0)},
           {GS_UV, gsUv(0, (v + 8) * 16)},
           {GS_XYZ2, V(x, 8)}});
    p.send();
  };
  triangle(0, 0, true, 0);  // the whole texture decoded
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, 1, 1), 0xFF0000AAu);
  triangle(9, 0, false, 0);  // texels (0-7, 32-39) drawn over
  triangle(9, 16, true, 0);  // into the same page, sampling the first
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 9 * 32, 1, 17, 1), 0xFF0000AAu);
  triangle(0, 0, true, 32);
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, 1, 1), 0x80000055u);
}

// A texture cleared and drawn into again the same between the sprites that
// sample it, as a render target (the game's shadows), until its texels are
// found the same as before more than once: each sample still shows the
// bytes of the moment, whichever way they changed next, in whichever part
// of the texture's two pages.
TEST_F(Gs, ATextureDrawnAgainTheSameShowsEveryChangeOfItsBytes) {
  constexpr uint32_t kBlock = 256;  // pages 8 and 9: 64 x 64 texels of 32 bits
  constexpr uint32_t kA = 0x802040C0u, kB = 0x80112233u;
  auto paint = [](uint32_t colour, int x0, int y0, int x1, int y1) {
    GifPacket p;
    p.ads({{GS_FRAME_1, gsFrame(kBlock * 256, 64, GS_PSMCT32)},
           {GS_SCISSOR_1, gsScissor(0, 63, 0, 127)},
           {GS_RGBAQ, rgbaq(colour, colour >> 8, colour >> 16, colour >> 24)},
           {GS_PRIM, prim(GS_PRIM_SPRITE)},
           {GS_XYZ2, V(x0, y0)},
           {GS_XYZ2, V(x1, y1)}});
    p.send();
  };
  auto sample = [] {
    GifPacket p;
    p.ads({{GS_FRAME_1, gsFrame(0, 64, GS_PSMCT32)},
           {GS_SCISSOR_1, gsScissor(0, 63, 0, 63)},
           {GS_TEX0_1, gsTex0(kBlock, 1, GS_PSMCT32, 6, 6, true, 1, 0)},
           {GS_PRIM, prim(GS_PRIM_SPRITE, false, true)},
           {GS_UV, gsUv(0, 0)},
           {GS_XYZ2, V(0, 0)},
           {GS_UV, gsUv(64 * 16, 64 * 16)},
           {GS_XYZ2, V(64, 64)}});
    p.send();
  };
  struct Case {
    const char* change;
    std::function<void()> make;
    std::vector<std::pair<int, int>> newTexels, oldTexels;
  };
  const Case cases[] = {
      {"drawn again the same", [&] { paint(kA, 0, 0, 64, 64); }, {}, {{0, 0}, {63, 63}}},
      {"a texel of the second page drawn over", [&] { paint(kB, 5, 40, 6, 41); }, {{5, 40}}, {{5, 39}, {6, 40}}},
      {"a texel of the first page uploaded",
       [] {
         GifPacket p;
         p.image(kBlock, 1, GS_PSMCT32, 7, 3, 1, 1, {0x33, 0x22, 0x11, 0x80});
         p.send();
       },
       {{7, 3}},
       {{6, 3}, {7, 4}}},
      {"a sprite over the last rows and the page below them",
       [&] { paint(kB, 0, 60, 64, 72); },
       {{0, 60}, {63, 63}},
       {{0, 59}}},
      {"a pixel written the same, another not", [] {
         hostGsWritePixel(GS_PSMCT32, kBlock, 1, 0, 0, kA);
         hostGsWritePixel(GS_PSMCT32, kBlock, 1, 63, 63, kB);
       },
       {{63, 63}},
       {{0, 0}, {62, 63}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    hostGsReset();
    hostGsWriteRegister(GS_ZBUF_1, gsZbuf(60 * 8192, GS_ZBUF_Z32, true));
    hostGsWriteRegister(GS_TEST_1, kZAlways);
    hostGsWriteRegister(GS_TEX1_1, gsTex1(true, false, 0));
    for (int round = 0; round < 4; ++round) {
      paint(kA, 0, 0, 64, 64);
      sample();
      ASSERT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, 40, 40), kA) << "round " << round;
    }
    c.make();
    sample();
    for (auto [x, y] : c.newTexels) EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, x, y), kB) << x << ", " << y;
    for (auto [x, y] : c.oldTexels) EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, x, y), kA) << x << ", " << y;
  }
}

// An indexed texture uploaded again as it was between its samples, with a
// palette that changes after its texels were found the same as before: the
// sample shows the new palette's colour.
TEST_F(Gs, AnIndexedTextureUploadedAgainTheSameShowsANewPalette) {
  constexpr uint32_t kBlock = 512, kPalette = 300;
  auto upload = [](uint8_t index) {
    GifPacket p;
    p.image(kBlock, 2, GS_PSMT8, 0, 0, 64, 64, std::vector<uint8_t>(64 * 64, index));
    p.send();
  };
  auto sample = [] {
    GifPacket p;
    p.ads({{GS_TEX0_1, gsTex0(kBlock, 2, GS_PSMT8, 6, 6, true, 1, 0) | gsTex0Clut(kPalette, 0, 0, 0, 1)},
           {GS_PRIM, prim(GS_PRIM_SPRITE, false, true)},
           {GS_UV, gsUv(0, 0)},
           {GS_XYZ2, V(0, 0)},
           {GS_UV, gsUv(64 * 16, 64 * 16)},
           {GS_XYZ2, V(64, 64)}});
    p.send();
    return hostGsReadPixel(GS_PSMCT32, 0, 1, 20, 50);
  };
  hostGsWriteRegister(GS_FRAME_1, gsFrame(0, 64, GS_PSMCT32));
  hostGsWriteRegister(GS_SCISSOR_1, gsScissor(0, 63, 0, 63));
  hostGsWriteRegister(GS_ZBUF_1, gsZbuf(60 * 8192, GS_ZBUF_Z32, true));
  hostGsWriteRegister(GS_TEST_1, kZAlways);
  hostGsWriteRegister(GS_TEX1_1, gsTex1(true, false, 0));
  // Entries 1 and 2 of a 256-colour palette (in the hardware's arrangement, the first eight lie in row 0).
  hostGsWritePixel(GS_PSMCT32, kPalette, 1, 1, 0, 0x80000011u);
  hostGsWritePixel(GS_PSMCT32, kPalette, 1, 2, 0, 0x80000022u);
  for (int round = 0; round < 4; ++round) {
    upload(2);
    upload(1);
    ASSERT_EQ(sample(), 0x80000011u) << "round " << round;
  }
  hostGsWritePixel(GS_PSMCT32, kPalette, 1, 1, 0, 0x80000033u);
  upload(2);
  upload(1);
  EXPECT_EQ(sample(), 0x80000033u);
}

// Transfers of bytes sent to the same rectangle before: each leaves its own
// bytes there, whatever was written over them, sent between or drawn while
// they came.
TEST_F(Gs, ATransferOfBytesSentBeforeLeavesThemWhateverHappenedBetween) {
  std::vector<uint32_t> a(64), b(64);
  for (uint32_t i = 0; i < 64; ++i) {
    a[i] = 0x9E3779B1u * (i + 1);
    b[i] = ~a[i];
  }
  auto bytesOf = [](const std::vector<uint32_t>& v) {
    std::vector<uint8_t> out(v.size() * 4);
    std::memcpy(out.data(), v.data(), out.size());
    return out;
  };
  auto send = [&](const std::vector<uint32_t>& v, int x) {
    GifPacket p;
    p.image(64, 1, GS_PSMCT32, x, 0, 8, 8, bytesOf(v));
    p.send();
  };
  auto shows = [](const std::vector<uint32_t>& v, int x) {
    for (int i = 0; i < 64; ++i)
      if (hostGsReadPixel(GS_PSMCT32, 64, 1, x + i % 8, i / 8) != v[i]) return false;
    return true;
  };
  send(a, 0);
  EXPECT_TRUE(shows(a, 0));
  hostGsWritePixel(GS_PSMCT32, 64, 1, 3, 3, 0x12345678u);
  send(a, 0);
  EXPECT_TRUE(shows(a, 0)) << "after a pixel written over them";
  send(b, 0);
  EXPECT_TRUE(shows(b, 0));
  send(a, 0);
  EXPECT_TRUE(shows(a, 0)) << "after other bytes sent there";
  send(a, 8);
  EXPECT_TRUE(shows(a, 8)) << "beside them";
  send(a, 0);
  // A sprite drawn over the last four rows after the first four came.
  GifPacket p;
  p.ads({{GS_BITBLTBUF, gsBitbltbuf(0, 0, 0, 64, 1, GS_PSMCT32)},
         {GS_TRXPOS, gsTrxpos(0, 0, 0, 0)},
         {GS_TRXREG, gsTrxreg(8, 8)},
         {GS_TRXDIR, 0}},
        false);
  const std::vector<uint8_t> bytes = bytesOf(a);
  for (int half = 0; half < 2; ++half) {
    p.qword(gsGifTag(8, false, false, 0, 2, 0), 0);
    for (int q = 0; q < 8; ++q) {
      uint64_t lo, hi;
      std::memcpy(&lo, bytes.data() + 128 * half + 16 * q, 8);
      std::memcpy(&hi, bytes.data() + 128 * half + 16 * q + 8, 8);
      p.qword(lo, hi);
    }
    if (half == 0)
      p.ads({{GS_FRAME_1, gsFrame(64 * 256, 64, GS_PSMCT32)},
             {GS_ZBUF_1, gsZbuf(60 * 8192, GS_ZBUF_Z32, true)},
             {GS_SCISSOR_1, gsScissor(0, 63, 0, 31)},
             {GS_TEST_1, kZAlways},
             {GS_RGBAQ, rgbaq(1, 2, 3, 4)},
             {GS_PRIM, prim(GS_PRIM_SPRITE)},
             {GS_XYZ2, V(0, 4)},
             {GS_XYZ2, V(8, 8)}},
            false);
  }
  p.send();
  EXPECT_TRUE(shows(a, 0)) << "after a sprite drawn while they came";
  // Sent on to another buffer halfway: its last four rows take the bytes.
  send(a, 0);
  GifPacket q;
  q.image(64, 1, GS_PSMCT32, 0, 0, 8, 8, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 128));
  q.ads({{GS_BITBLTBUF, gsBitbltbuf(0, 0, 0, 128, 1, GS_PSMCT32)}}, false);
  q.qword(gsGifTag(8, true, false, 0, 2, 0), 0);
  for (int i = 128; i < 256; i += 16) {
    uint64_t lo, hi;
    std::memcpy(&lo, bytes.data() + i, 8);
    std::memcpy(&hi, bytes.data() + i + 8, 8);
    q.qword(lo, hi);
  }
  q.send();
  for (int i = 32; i < 64; ++i) EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 128, 1, i % 8, i / 8), a[i]) << i;
}

TEST_F(Gs, SixteenBitFramesDitherAndClampTheirZ) {
  hostGsWriteRegister(GS_FRAME_1, gsFrame(0, 64, GS_PSMCT16));
  hostGsWriteRegister(GS_ZBUF_1, gsZbuf(20 * 8192, GS_ZBUF_Z16, false));
  hostGsWriteRegister(GS_SCISSOR_1, gsScissor(0, 63, 0, 63));
  hostGsWriteRegister(GS_TEST_1, kZAlways);
  // DIMX row 0: +3, -4, 0, 1
  hostGsWriteRegister(GS_DIMX, 0x1043);
  hostGsWriteRegister(GS_DTHE, 1);
  hostGsWriteRegister(GS_RGBAQ, rgbaq(0x40, 0x40, 0x40, 0x80));
  hostGsWriteRegister(GS_PRIM, prim(GS_PRIM_SPRITE));
  hostGsWriteRegister(GS_XYZ2, V(0, 0, 0x12345));
  hostGsWriteRegister(GS_XYZ2, V(4, 1, 0x12345));
  // 0x40 + 3 = 0x43 -> 8; 0x40 - 4 = 0x3C -> 7; 0x40 -> 8; 0x41 -> 8; alpha bit from 0x80.
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT16, 0, 1, 0, 0), 0x8000u | 8 | 8 << 5 | 8 << 10);
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT16, 0, 1, 1, 0), 0x8000u | 7 | 7 << 5 | 7 << 10);
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT16, 0, 1, 2, 0), 0x8000u | 8 | 8 << 5 | 8 << 10);
  EXPECT_EQ(hostGsReadPixel(GS_PSMZ16, 640, 1, 0, 0), 0xFFFFu);
}

TEST_F(Gs, PalettesLoadOnTex0AsTheLoadControlSays) {
  // A 256-colour palette in the hardware's arrangement at block 300, a 16-colour one at 310.
  for (int i = 0; i < 256; ++i) {
    int x = (i & 7) | ((i & 0x10) >> 1), y = ((i & 8) >> 3) | ((i >> 5) << 1);
    hostGsWritePixel(GS_PSMCT32, 300, 1, x, y, 0xFF000000u | static_cast<uint32_t>(i) * 0x010101u);
  }
  for (int i = 0; i < 16; ++i) hostGsWritePixel(GS_PSMCT32, 310, 1, i & 7, i >> 3, 0x80000000u | (0x10u * i));
  hostGsWritePixel(GS_PSMT8, 400, 2, 0, 0, 0x37);
  hostGsWritePixel(GS_PSMT4, 500, 2, 0, 0, 0x5);
  hostGsWriteRegister(GS_FRAME_1, gsFrame(0, 64, GS_PSMCT32));
  hostGsWriteRegister(GS_SCISSOR_1, gsScissor(0, 63, 0, 31));
  hostGsWriteRegister(GS_TEST_1, kZAlways);
  hostGsWriteRegister(GS_ZBUF_1, gsZbuf(20 * 8192, GS_ZBUF_Z32, true));
  auto texelAt = [](int x, uint64_t tex0) {
    hostGsWriteRegister(GS_TEX0_1, tex0);
    hostGsWriteRegister(GS_PRIM, prim(GS_PRIM_SPRITE, false, true));
    hostGsWriteRegister(GS_UV, gsUv(0, 0));
    hostGsWriteRegister(GS_XYZ2, V(x, 0));
    hostGsWriteRegister(GS_UV, gsUv(16, 16));
    hostGsWriteRegister(GS_XYZ2, V(x + 1, 1));
    return hostGsReadPixel(GS_PSMCT32, 0, 1, x, 0);
  };
  EXPECT_EQ(texelAt(0, (gsTex0(400, 2, GS_PSMT8, 4, 4, true, 1, 0) | gsTex0Clut(300, 0, 0, 0, 1))), 0xFF373737u);
  // CSA picks the sixteen entries for 4-bit texels.
  EXPECT_EQ(texelAt(1, (gsTex0(500, 2, GS_PSMT4, 4, 4, true, 1, 0) | gsTex0Clut(310, 0, 0, 0, 2))), 0x80000050u);
  EXPECT_EQ(texelAt(2, (gsTex0(500, 2, GS_PSMT4, 4, 4, true, 1, 0) | gsTex0Clut(300, 0, 0, 1, 1))), 0xFF050505u);
  // Load control 4 reloads only for a new base: the buffer keeps the palette at 310.
  hostGsWritePixel(GS_PSMCT32, 310, 1, 5, 0, 0x12345678u);
  EXPECT_EQ(texelAt(3, (gsTex0(500, 2, GS_PSMT4, 4, 4, true, 1, 0) | gsTex0Clut(310, 0, 0, 0, 4))), 0x80000050u);
  EXPECT_EQ(texelAt(4, (gsTex0(500, 2, GS_PSMT4, 4, 4, true, 1, 0) | gsTex0Clut(310, 0, 0, 0, 1))), 0x12345678u);
}

// ---- without a picture ------------------------------------------------------------

TEST_F(Gs, WithoutAPictureTheGsKeepsItsStateAndRefusesEveryReadBack) {
  hostGsSetPicture(false);
  hostGsImrWrite(0xFF00 & ~uint64_t{GS_IMR_FINISH});
  GifPacket p;
  p.image(64, 2, GS_PSMCT32, 0, 0, 4, 4, std::vector<uint8_t>(64, 0x5A));
  p.ads({{GS_FRAME_1, gsFrame(0, 64, GS_PSMCT32)},
         {GS_SCISSOR_1, gsScissor(0, 63, 0, 31)},
         {GS_TEST_1, kZAlways},
         {GS_ZBUF_1, gsZbuf(20 * 8192, GS_ZBUF_Z32, true)},
         {GS_RGBAQ, rgbaq(1, 2, 3, 4)},
         {GS_PRIM, prim(GS_PRIM_SPRITE)},
         {GS_XYZ2, V(0, 0)},
         {GS_XYZ2, V(8, 8)},
         {GS_SIGNAL, 0x0000FFFF00000042ull},
         {GS_FINISH, 0}});
  p.send();
  EXPECT_TRUE(hostGsPathIdle(HostGifPath::Path3));
  EXPECT_EQ(hostGsRegister(GS_XYZ2), V(8, 8));
  EXPECT_EQ(hostGsCsrRead() & 3, GS_CSR_SIGNAL | GS_CSR_FINISH);
  EXPECT_EQ(hostGsSiglblid() & 0xFFFF, 0x42u);
  struct ReadBack {
    const char* what;
    void (*read)();
  } const reads[] = {
      {"a pixel", [] { hostGsReadPixel(GS_PSMCT32, 0, 1, 0, 0); }},
      {"a frame", [] { hostGsReadFrame(GS_PSMCT32, 0, 1, 0, 0, 8, 8); }},
      {"the display", [] { hostGsReadDisplay(); }},
      {"local memory", [] { hostGsMemory(); }},
      {"a local-to-host transfer", [] { hostGsWriteRegister(GS_TRXDIR, 1); }},
      {"the window", [] { hostDisplayOpenWindow("test", 1); }},
  };
  for (const ReadBack& r : reads) EXPECT_NE(CAPTURE_FATAL(r.read()).find("the picture is off"), std::string::npos) << r.what;
  // The pixels skipped are missing: with the picture back they are still not read.
  hostGsSetPicture(true);
  for (const ReadBack& r : reads) {
    EXPECT_NE(CAPTURE_FATAL(r.read()).find("skipped while the picture was off"), std::string::npos) << r.what;
  }
  // A cleared local memory is a picture again.
  hostGsReset();
  EXPECT_EQ(hostGsReadPixel(GS_PSMCT32, 0, 1, 1, 1), 0u);
}

// Without the picture a long list (of triangles, sprites or lines) takes
// only its last loops whole: the registers, the vertex queue and its count,
// and the path are as the picture leaves them. Lists of every length around
// that threshold, of the usual triangles' ST, RGBAQ and XYZ2 and of other
// descriptors (registers written after the loop's vertex, the fog forms,
// XYZ3 alone, a NOP), after vertices already queued, some vertices with ADC
// (the last of XYZ3 far before the end, the last of XYZ2 before three of
// ADC, and primitives ended by one), fed whole and in pieces that split
// vertices and tags; strips alongside go the usual way.
TEST_F(Gs, WithoutAPictureAListLeavesTheStateThePictureLeaves) {
  struct Snapshot {
    uint64_t reg[sizeof gs::State::reg / sizeof(uint64_t)];
    gs::Vertex queue[3];
    int queued;
    uint32_t rgba;
    float q;
    uint32_t loopsLeft;
    int regIndex;
    bool inPacket;
  };
  auto snapshot = [] {
    const gs::State& s = gs::state();
    Snapshot out{};
    std::memcpy(out.reg, s.reg, sizeof out.reg);
    std::memcpy(out.queue, s.queue, sizeof out.queue);
    out.queued = s.queued;
    out.rgba = s.rgba;
    out.q = s.q;
    const gs::Path& p = s.path[static_cast<int>(HostGifPath::Path2)];
    out.loopsLeft = p.loopsLeft;
    out.regIndex = p.regIndex;
    out.inPacket = p.inPacket;
    return out;
  };
  struct Case {
    int type;
    uint64_t regs;
    int nreg, before, loops;
    std::vector<int> adc;  // loops (of the list) whose vertices have ADC
    size_t piece;          // quadwords a feed, 0 for all at once
  } const cases[] = {
      {GS_PRIM_TRIANGLE, 0x512, 3, 0, 3, {}, 0},       {GS_PRIM_TRIANGLE, 0x512, 3, 0, 6, {}, 0},
      {GS_PRIM_TRIANGLE, 0x512, 3, 0, 7, {0}, 0},      {GS_PRIM_TRIANGLE, 0x512, 3, 1, 8, {}, 0},
      {GS_PRIM_TRIANGLE, 0x512, 3, 2, 30, {1, 5}, 0},  {GS_PRIM_TRIANGLE, 0x512, 3, 0, 61, {2, 3, 4, 60}, 0},
      {GS_PRIM_TRIANGLE, 0x512, 3, 1, 40, {38}, 7},    {GS_PRIM_TRIANGLE, 0x512, 3, 2, 50, {0, 49}, 10},
      {GS_PRIM_TRIANGLE, 0x512, 3, 0, 21, {20}, 1},    {GS_PRIM_TRIANGLE, 0x512, 3, 0, 33, {}, 31},
      {GS_PRIM_TRIANGLE, 0x512, 3, 1, 20, {17, 18, 19}, 0},
      {GS_PRIM_SPRITE, 0x53531, 5, 0, 30, {}, 0},      {GS_PRIM_SPRITE, 0x53531, 5, 2, 30, {3, 29}, 7},
      {GS_PRIM_SPRITE, 0x531, 3, 1, 21, {2}, 0},       {GS_PRIM_SPRITE, 0x531, 3, 1, 4, {}, 0},
      {GS_PRIM_LINE, 0x5151, 4, 0, 30, {28}, 0},       {GS_PRIM_LINE, 0x5151, 4, 1, 9, {0}, 5},
      {GS_PRIM_TRIANGLE, 0x3A41, 4, 2, 25, {1}, 0},    {GS_PRIM_TRIANGLE, 0xC3, 2, 1, 26, {24}, 0},
      {GS_PRIM_TRIANGLE, 0xC3, 2, 0, 26, {}, 11},
      {GS_PRIM_TRIANGLE, 0xD12, 3, 0, 12, {}, 0},      {GS_PRIM_TRIANGLE, 0xF512, 4, 1, 19, {}, 6},
      {GS_PRIM_TRISTRIP, 0x512, 3, 1, 30, {4}, 0},     {GS_PRIM_TRISTRIP, 0x512, 3, 0, 20, {}, 8},
      {GS_PRIM_LINESTRIP, 0x51, 2, 0, 20, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", registers " << std::hex << c.regs << std::dec << ", "
                                    << c.before << " queued, " << c.loops << " loops, pieces of " << c.piece);
    GifPacket p;
    p.ads({{GS_FRAME_1, gsFrame(0, 64, GS_PSMCT32)},
           {GS_SCISSOR_1, gsScissor(0, 63, 0, 63)},
           {GS_TEST_1, kZAlways},
           {GS_ZBUF_1, gsZbuf(20 * 8192, GS_ZBUF_Z32, true)},
           {GS_XYOFFSET_1, gsXyoffset(16, 32)},
           {GS_UV, gsUv(5, 6)},
           {GS_FOG, uint64_t{0x77} << 56}});
    uint32_t seed = 99u + static_cast<uint32_t>(c.loops) + static_cast<uint32_t>(c.regs);
    auto next = [&seed](uint32_t range) { return ((seed = seed * 1103515245u + 12345u) >> 8) % range; };
    auto loop = [&](bool adc) {
      for (int r = 0; r < c.nreg; ++r) {
        switch ((c.regs >> (4 * r)) & 0xF) {
          case 0x2: {
            const float st[3] = {static_cast<float>(next(1000)) / 7.0f, static_cast<float>(next(1000)) / 9.0f,
                                 1.0f + static_cast<float>(next(100)) / 50.0f};
            uint32_t w[3];
            std::memcpy(w, st, sizeof w);
            p.words(w[0], w[1], w[2], next(0x10000));
            break;
          }
          case 0x4: case 0x5: case 0xC: case 0xD:
            p.words(16 + next(64 * 16), 32 + next(64 * 16), next(1u << 28), (adc ? 1u << 15 : 0) | next(0x8000));
            break;
          default: p.words(next(256), next(0x10000), next(256), next(0x10000)); break;
        }
      }
    };
    // Vertices already queued come in a tag of their own.
    p.qword(gsGifTag(static_cast<uint32_t>(c.before), false, true, gsPrim(c.type, true, false, false, false, false, 0),
                     GS_GIF_PACKED, static_cast<uint32_t>(c.nreg)),
            c.regs);
    for (int v = 0; v < c.before; ++v) loop(false);
    p.qword(gsGifTag(static_cast<uint32_t>(c.loops), true, false, 0, GS_GIF_PACKED, static_cast<uint32_t>(c.nreg)),
            c.regs);
    for (int v = 0; v < c.loops; ++v) loop(std::find(c.adc.begin(), c.adc.end(), v) != c.adc.end());
    auto run = [&](bool picture) {
      hostGsReset();
      hostGsSetPicture(picture);
      const size_t piece = c.piece ? c.piece : p.qwords();
      for (size_t at = 0; at < p.qwords(); at += piece)
        hostGsFeed(HostGifPath::Path2, p.bytes.data() + 16 * at, std::min(piece, p.qwords() - at));
      hostGsWaitIdle();
      return snapshot();
    };
    const Snapshot want = run(true), got = run(false);
    hostGsSetPicture(true);
    EXPECT_EQ(std::memcmp(want.reg, got.reg, sizeof want.reg), 0);
    EXPECT_EQ(std::memcmp(want.queue, got.queue, sizeof want.queue), 0);
    EXPECT_EQ(want.queued, got.queued);
    EXPECT_EQ(want.rgba, got.rgba);
    EXPECT_EQ(want.q, got.q);
    EXPECT_EQ(want.loopsLeft, got.loopsLeft);
    EXPECT_EQ(want.regIndex, got.regIndex);
    EXPECT_EQ(want.inPacket, got.inPacket);
  }
}

// ---- display --------------------------------------------------------------------

TEST_F(Gs, DisplayReadsTheCircuitsFrameBufferInFieldAndFrameModes) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) hostGsWritePixel(GS_PSMCT32, 64, 1, x, y, 0x80000000u | y << 8 | x);
  hostDisplayWrite(HostDisplayReg::Pmode, 2);
  hostDisplayWrite(HostDisplayReg::Dispfb2, gsDispfb(2 * 8192, 64, GS_PSMCT32, 0, 1));
  hostDisplayWrite(HostDisplayReg::Display2, gsDisplay(600, 40, 3, 0, 16 * 4 - 1, 5));
  hostDisplayWrite(HostDisplayReg::Smode2, 1);  // frame mode: one row per line
  HostImage frame = hostGsReadDisplay();
  ASSERT_EQ(frame.width, 16);
  ASSERT_EQ(frame.height, 6);
  EXPECT_EQ(frame.at(5, 0), 0xFF000105u);
  EXPECT_EQ(frame.at(15, 5), 0xFF00060Fu);
  hostDisplayWrite(HostDisplayReg::Smode2, 3);  // field mode: each row serves two lines
  HostImage field = hostGsReadDisplay();
  EXPECT_EQ(field.at(3, 4), 0xFF000303u);
  EXPECT_EQ(field.at(3, 5), 0xFF000303u);
  hostDisplayWrite(HostDisplayReg::Pmode, 0);
  EXPECT_EQ(hostGsReadDisplay().at(3, 3), 0xFF000000u);
}

// The display read a row at a time is the display read a pixel at a time:
// frames of every colour format over memory of random bytes, circuits offset
// so that each shows part of the picture, one line per row or two, merged
// with their own alpha or over the background.
TEST_F(Gs, DisplayRowsAreThePixelsOfTheCircuits) {
  std::vector<uint8_t> noise(kGsMemoryBytes);
  uint32_t seed = 12345;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
  hostGsWriteMemory(0, noise.data(), noise.size());
  struct Circuit {
    bool on;
    uint32_t page, width;
    int psm, dbx, dby, dx, dy, magh, magv, dw, dh;
  };
  const struct {
    Circuit c1, c2;
    uint64_t pmode, smode2;
  } cases[] = {
      {{}, {true, 20, 640, GS_PSMCT16, 0, 0, 636, 50, 3, 0, 640 * 4 - 1, 223}, 2, 3},
      {{true, 0, 640, GS_PSMCT32, 3, 5, 600, 40, 3, 0, 300 * 4 - 1, 99},
       {true, 100, 512, GS_PSMCT16S, 7, 1, 640, 44, 3, 0, 280 * 4 - 1, 120}, 3, 1},
      {{true, 40, 640, GS_PSMCT24, 0, 2, 652, 40, 3, 1, 200 * 4 - 1, 159},
       {true, 200, 1024, GS_PSMCT32, 1000, 0, 600, 30, 1, 0, 500 * 2 - 1, 100}, 3 | 1 << 5 | 0x60 << 8, 3},
      {{true, 0, 640, GS_PSMCT16, 0, 0, 600, 40, 3, 0, 100 * 4 - 1, 50},
       {true, 60, 640, GS_PSMCT32, 0, 0, 600, 40, 3, 0, 100 * 4 - 1, 50}, 3 | 1 << 7, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.pmode);
    auto set = [](HostDisplayReg fb, HostDisplayReg area, const Circuit& c) {
      hostDisplayWrite(fb, gsDispfb(c.page * 8192, c.width, static_cast<uint64_t>(c.psm), c.dbx, c.dby));
      hostDisplayWrite(area, gsDisplay(c.dx, c.dy, c.magh, c.magv, c.dw, c.dh));
    };
    set(HostDisplayReg::Dispfb1, HostDisplayReg::Display1, k.c1);
    set(HostDisplayReg::Dispfb2, HostDisplayReg::Display2, k.c2);
    hostDisplayWrite(HostDisplayReg::Pmode, k.pmode);
    hostDisplayWrite(HostDisplayReg::Smode2, k.smode2);
    hostDisplayWrite(HostDisplayReg::Bgcolor, 0x203040);
    const HostImage image = hostGsReadDisplay();
    const Circuit& geom = k.c2;
    ASSERT_EQ(image.width, (geom.dw + 1) / (geom.magh + 1));
    ASSERT_EQ(image.height, geom.dh + 1);
    // One pixel of a circuit, read alone, or false where it shows nothing.
    auto pixel = [&](const Circuit& c, int x, int y, uint32_t& out) {
      if (!c.on) return false;
      const int cx = x + (geom.dx - c.dx) / (c.magh + 1), cy = y + (geom.dy - c.dy) / (c.magv + 1);
      if (cx < 0 || cy < 0 || cx >= (c.dw + 1) / (c.magh + 1) || cy >= (c.dh + 1) / (c.magv + 1)) return false;
      const int row = c.dby + (k.smode2 == 3 ? cy / 2 : cy);
      const uint32_t v = hostGsReadPixel(c.psm, c.page * 32, c.width / 64, c.dbx + cx, row);
      if (c.psm == GS_PSMCT16 || c.psm == GS_PSMCT16S) {
        out = (v & 0x1F) << 3 | ((v >> 5) & 0x1F) << 11 | ((v >> 10) & 0x1F) << 19 | ((v & 0x8000) ? 0x80000000u : 0);
      } else {
        out = c.psm == GS_PSMCT24 ? (v | 0x80000000u) : v;
      }
      return true;
    };
    int differ = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        uint32_t p1 = 0, p2 = 0;
        const bool has1 = pixel(k.c1, x, y, p1), has2 = pixel(k.c2, x, y, p2);
        uint32_t want = has2 && !(k.pmode & 0x80) ? (p2 | 0xFF000000u) : 0xFF203040u;
        if (has1) {
          const int a = (k.pmode & 0x20) ? static_cast<int>((k.pmode >> 8) & 0xFF)
                                         : std::min(255, static_cast<int>(p1 >> 24) * 2);
          uint32_t mixed = 0xFF000000u;
          for (int i = 0; i < 3; ++i) {
            const int t = (p1 >> (8 * i)) & 0xFF, b = (want >> (8 * i)) & 0xFF;
            mixed |= static_cast<uint32_t>((t * a + b * (255 - a)) / 255) << (8 * i);
          }
          want = mixed;
        }
        if (image.at(x, y) != want && differ++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
    EXPECT_EQ(differ, 0);
  }
}

// A snapshot of the display shows the picture of the moment it was taken,
// whatever is drawn after it: frames whose pages run past the end of local
// memory or whose rows wrap at column 2048, one or two circuits, one line per
// row or two, and both circuits off. One snapshot is taken again and again,
// as the window's are.
TEST_F(Gs, ADisplaySnapshotShowsThePictureOfItsMoment) {
  auto noise = [](uint32_t seed) {
    std::vector<uint8_t> bytes(kGsMemoryBytes);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
    return bytes;
  };
  const std::vector<uint8_t> before = noise(777), after = noise(4242);
  struct Frame {
    bool on;
    uint32_t page, width;
    int psm, dbx, dby, dw, dh;
  };
  const Frame kOff = {false, 0, 64, GS_PSMCT32, 0, 0, 0, 0};
  const struct {
    const char* what;
    Frame c1, c2;
    uint64_t pmode, smode2;
  } cases[] = {
      {"one 16-bit circuit, two lines a row", kOff, {true, 20, 640, GS_PSMCT16, 0, 0, 640 * 4 - 1, 223}, 2, 3},
      {"two circuits blended",
       {true, 0, 640, GS_PSMCT32, 3, 5, 300 * 4 - 1, 99},
       {true, 100, 512, GS_PSMCT16S, 7, 1, 280 * 4 - 1, 120}, 3, 1},
      {"pages past the end of memory", kOff, {true, 500, 640, GS_PSMCT32, 0, 30, 640 * 4 - 1, 199}, 2, 1},
      {"rows wrapping at column 2048", {true, 0, 2048, GS_PSMCT32, 1900, 0, 400 * 4 - 1, 29},
       {true, 300, 2048, GS_PSMCT16, 1800, 2, 400 * 4 - 1, 29}, 3 | 1 << 5 | 0x60 << 8, 1},
      {"both circuits off", kOff, {false, 0, 640, GS_PSMCT32, 0, 0, 640 * 4 - 1, 99}, 0, 1},
  };
  HostDisplaySnapshot snapshot;
  HostImage shown;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto set = [](HostDisplayReg fb, HostDisplayReg area, const Frame& c) {
      hostDisplayWrite(fb, gsDispfb(c.page * 8192, c.width, static_cast<uint64_t>(c.psm), c.dbx, c.dby));
      hostDisplayWrite(area, gsDisplay(600, 40, 3, 0, c.dw, c.dh));
    };
    set(HostDisplayReg::Dispfb1, HostDisplayReg::Display1, k.c1);
    set(HostDisplayReg::Dispfb2, HostDisplayReg::Display2, k.c2);
    hostDisplayWrite(HostDisplayReg::Pmode, k.pmode);
    hostDisplayWrite(HostDisplayReg::Smode2, k.smode2);
    hostDisplayWrite(HostDisplayReg::Bgcolor, 0x203040);
    hostGsWriteMemory(0, before.data(), before.size());
    const HostImage then = hostGsReadDisplay();
    hostGsSnapshotDisplay(snapshot);
    hostGsWriteMemory(0, after.data(), after.size());
    hostDisplayWrite(HostDisplayReg::Pmode, 0);
    hostGsSnapshotPicture(snapshot, shown);
    ASSERT_EQ(shown.width, then.width);
    ASSERT_EQ(shown.height, then.height);
    EXPECT_TRUE(shown.pixels == then.pixels);
    if (k.pmode != 0) {
      hostDisplayWrite(HostDisplayReg::Pmode, k.pmode);
      EXPECT_FALSE(hostGsReadDisplay().pixels == then.pixels) << "the memory drawn after is another picture";
    }
  }
}

// The record of display writes keeps the last 65,536, oldest first, however
// often it has gone round, and a reset empties it.
TEST_F(Gs, TheDisplayRecordKeepsTheLastWritesOldestFirst) {
  constexpr uint64_t kKept = 65536;
  for (uint64_t extra : {uint64_t{0}, uint64_t{3}, kKept + 7}) {
    SCOPED_TRACE(extra);
    hostDisplayReset();
    for (uint64_t i = 0; i < kKept + extra; ++i) hostDisplayWrite(HostDisplayReg::Bgcolor, i);
    const std::vector<HostDisplayWriteRecord> rec = hostDisplayRecord();
    ASSERT_EQ(rec.size(), kKept);
    EXPECT_EQ(rec.front().value, extra);
    EXPECT_EQ(rec.back().value, kKept + extra - 1);
    for (size_t i = 1; i < rec.size(); ++i) ASSERT_EQ(rec[i].value, rec[i - 1].value + 1) << i;
  }
  hostDisplayReset();
  hostDisplayWrite(HostDisplayReg::Pmode, 5);
  ASSERT_EQ(hostDisplayRecord().size(), 1u);
  EXPECT_EQ(hostDisplayRecord()[0].reg, HostDisplayReg::Pmode);
}

TEST_F(Gs, DisplayMergesCircuitOneOverTwoWithTheFixedAlpha) {
  hostGsWritePixel(GS_PSMCT32, 0, 1, 0, 0, 0x800000C8u);
  hostGsWritePixel(GS_PSMCT32, 0, 1, 1, 0, 0x200000C8u);
  hostGsWritePixel(GS_PSMCT32, 64, 1, 0, 0, 0x80006400u);
  hostGsWritePixel(GS_PSMCT32, 64, 1, 1, 0, 0x80006400u);
  hostDisplayWrite(HostDisplayReg::Dispfb1, gsDispfb(0 * 8192, 64, GS_PSMCT32, 0, 0));
  hostDisplayWrite(HostDisplayReg::Dispfb2, gsDispfb(2 * 8192, 64, GS_PSMCT32, 0, 0));
  uint64_t area = gsDisplay(600, 40, 3, 0, 7, 0);
  hostDisplayWrite(HostDisplayReg::Display1, area);
  hostDisplayWrite(HostDisplayReg::Display2, area);
  // Red 200 of circuit 1 over green 100 of circuit 2, at pixel 0 (alpha 0x80)
  // and pixel 1 (alpha 0x20) when the pixels' own alpha counts.
  const struct {
    uint64_t pmode;
    uint32_t red0, green0, red1, green1;
  } cases[] = {
      {3 | 1 << 5 | 0x80 << 8, 200 * 128 / 255, 100 * 127 / 255, 200 * 128 / 255, 100 * 127 / 255},
      {3 | 1 << 5 | 0xFF << 8, 200, 0, 200, 0},
      {3 | 1 << 5, 0, 100, 0, 100},
      {3, 200, 0, 200 * 64 / 255, 100 * 191 / 255},
  };
  // Read into a picture last used for another size.
  HostImage picture;
  picture.width = 700;
  picture.height = 3;
  picture.pixels.assign(700 * 3, 0x12345678u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pmode);
    hostDisplayWrite(HostDisplayReg::Pmode, c.pmode);
    hostGsReadDisplayInto(picture);
    const HostImage fresh = hostGsReadDisplay();
    ASSERT_EQ(picture.width, fresh.width);
    ASSERT_EQ(picture.height, fresh.height);
    EXPECT_EQ(picture.pixels, fresh.pixels);
    EXPECT_EQ(picture.at(0, 0), 0xFF000000u | c.green0 << 8 | c.red0);
    EXPECT_EQ(picture.at(1, 0), 0xFF000000u | c.green1 << 8 | c.red1);
  }
}

}  // namespace

namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(Png, WritesAnRgbImageThatInflatesBackToItsPixels) {
  HostImage img;
  img.width = 3;
  img.height = 2;
  img.pixels = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF102030, 0xFF405060, 0xFF708090};
  std::string path = ::testing::TempDir() + "gs_png_test.png";
  ASSERT_TRUE(hostWritePng(path, img));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> b;
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  ASSERT_GT(b.size(), 33u);
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 4), "PNG");
  EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "IHDR");
  EXPECT_EQ(be32(b, 16), 3u);
  EXPECT_EQ(be32(b, 20), 2u);
  EXPECT_EQ(b[24], 8);  // bit depth
  EXPECT_EQ(b[25], 2);  // RGB
  size_t at = 33;
  ASSERT_EQ(std::string(b.begin() + at + 4, b.begin() + at + 8), "IDAT");
  uint32_t len = be32(b, at);
  std::vector<uint8_t> raw(2 * (1 + 9));
  uLongf rawLen = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &rawLen, b.data() + at + 8, len), Z_OK);
  EXPECT_EQ(raw, (std::vector<uint8_t>{0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF,  //
                                       0, 0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x90, 0x80, 0x70}));
  std::remove(path.c_str());
}

}  // namespace
