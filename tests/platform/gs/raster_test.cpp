// The span rasteriser against the reference: seeded random primitives under
// random drawing state, drawn from the same local memory by the reference
// alone, by the span rasteriser and by the span rasteriser on band workers,
// and every byte of colour, Z and texture memory compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/gsregs.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "tests/platform/gs/gif_packet.h"

namespace {

// Every buffer of a case lies in the first 64 pages; the rest of local memory
// must stay as it was.
constexpr uint32_t kUsedBytes = 64 * 8192;
constexpr uint32_t kPacketAt = 0x1E00000;  // main-memory address of the case's packet
constexpr uint32_t kPacketBytes = 0x20000;

struct Rng {
  std::mt19937 g;
  explicit Rng(uint32_t seed) : g(seed) {}
  uint32_t bits() { return static_cast<uint32_t>(g()); }
  int below(int n) { return static_cast<int>(bits() % static_cast<uint32_t>(n)); }
  int range(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T, size_t N>
  T pick(const T (&from)[N]) {
    return from[below(static_cast<int>(N))];
  }
};

float floatOf(Rng& r) {
  switch (r.below(10)) {
    case 0: return 0.0f;
    case 1: return -static_cast<float>(r.range(1, 1000)) / 256.0f;
    case 2: return static_cast<float>(r.range(1, 1 << 20)) * 1024.0f;  // far off the texture
    case 3: {
      uint32_t b = r.bits();  // anything, infinities and NaNs included
      float f;
      std::memcpy(&f, &b, 4);
      return f;
    }
    default: return static_cast<float>(r.range(0, 4096)) / 1024.0f;
  }
}

float qOf(Rng& r, bool odd) {
  if (!odd) return static_cast<float>(r.range(256, 4096)) / 1024.0f;
  switch (r.below(5)) {
    case 0: return 0.0f;
    case 1: return -static_cast<float>(r.range(64, 4096)) / 1024.0f;
    case 2: return static_cast<float>(r.range(1, 16)) / 65536.0f;
    default: return static_cast<float>(r.range(256, 4096)) / 1024.0f;
  }
}

// A drawing state the span rasteriser has a function of its own for, as a
// case can force it: 16-bit frame and Z, dithered and clamped, textured by S,
// T and Q through the bilinear filter, repeating, modulated, blended (or, for
// a region state, undithered, by UV clamped to a region); the rest as given.
struct Forced {
  uint64_t test, alpha;
  bool zwrite, tcc, iip;
  bool region = false;
};
const Forced kForced[] = {
    {gsTest(false, 0, 0, 0, false, false, true, 2), gsAlpha(2, 0, 0, 0, 0), true, true, true},
    {gsTest(true, 2, 127, 0, false, false, true, 2), gsAlpha(0, 1, 0, 1, 0), true, true, true},
    {gsTest(false, 0, 0, 0, false, false, true, 2), gsAlpha(1, 0, 2, 2, 0), false, true, false},
    {gsTest(true, 2, 127, 0, false, false, true, 2), gsAlpha(0, 1, 0, 1, 0), true, false, true},
    {gsTest(false, 0, 0, 0, false, false, true, 2), gsAlpha(0, 1, 0, 1, 0), true, true, true},
    {gsTest(true, 2, 127, 0, false, false, true, 2), gsAlpha(0, 1, 0, 1, 0), false, true, true},
    {gsTest(false, 0, 0, 0, false, false, true, 3), gsAlpha(0, 1, 0, 1, 0), false, false, true, true},
    {gsTest(false, 0, 0, 0, false, false, true, 3), gsAlpha(0, 2, 0, 1, 0), false, false, false, true},
};

// One case: register writes and vertices as A+D writes, drawn in a 128 x 128
// corner of the buffers, under random state or a forced one; lines only, if asked.
std::vector<std::pair<int, uint64_t>> makeCase(Rng& r, std::string& about, const Forced* force = nullptr,
                                               bool lines = false) {
  std::vector<std::pair<int, uint64_t>> w;
  std::ostringstream info;
  const uint64_t framePsms[] = {GS_PSMCT32, GS_PSMCT24, GS_PSMCT16, GS_PSMCT16S, GS_PSMCT32,
                                GS_PSMCT16, GS_PSMCT16, GS_PSMZ32};
  const uint64_t zPsms[] = {GS_ZBUF_Z32, GS_ZBUF_Z24, GS_ZBUF_Z16};
  const uint64_t texPsms[] = {GS_PSMCT32, GS_PSMCT24, GS_PSMCT16, GS_PSMCT16S, GS_PSMT8,  GS_PSMT4,
                              GS_PSMT8H,  GS_PSMT4HL, GS_PSMT4HH, GS_PSMZ32,   GS_PSMZ16, GS_PSMCT32};
  const int ctx = r.chance(20) ? 1 : 0;
  // A third of the cases draw plainly (no tests, blending or masks), as most
  // of a game's primitives do.
  const bool plain = r.chance(35);
  const uint64_t fpsm = force ? (r.chance(50) ? GS_PSMCT16 : GS_PSMCT16S) : r.pick(framePsms);
  const uint32_t fbw = static_cast<uint32_t>(r.range(1, 2));
  // Frame and Z on separate pages mostly, sometimes sharing them.
  const uint32_t fpage = static_cast<uint32_t>(r.range(0, 40));
  const uint32_t zpage = r.chance(8) ? fpage : static_cast<uint32_t>(r.range(0, 40));
  w.push_back(
      {GS_FRAME_1 + ctx, gsFrame(fpage * 8192, fbw * 64, fpsm, !force && !plain && r.chance(15) ? r.bits() : 0)});
  const uint64_t zpsm = force ? GS_ZBUF_Z16 : r.pick(zPsms);
  w.push_back({GS_ZBUF_1 + ctx, gsZbuf(zpage * 8192, zpsm, force ? !force->zwrite : r.chance(20))});
  const uint32_t sx0 = static_cast<uint32_t>(r.range(0, 40)), sy0 = static_cast<uint32_t>(r.range(0, 40));
  const uint32_t sx1 = std::min(127u, sx0 + static_cast<uint32_t>(r.range(0, 90)));
  const uint32_t sy1 = std::min(127u, sy0 + static_cast<uint32_t>(r.range(0, 90)));
  w.push_back({GS_SCISSOR_1 + ctx, gsScissor(sx0, sx1, sy0, sy1)});
  const uint32_t ox = static_cast<uint32_t>(r.range(80, 150)), oy = static_cast<uint32_t>(r.range(80, 150));
  w.push_back({GS_XYOFFSET_1 + ctx, gsXyoffset(ox * 16 + static_cast<uint32_t>(r.below(16)), oy * 16)});
  w.push_back({GS_TEST_1 + ctx, gsTest(!plain && r.chance(40), static_cast<uint32_t>(r.below(8)), r.bits() & 0xFF,
                                       static_cast<uint32_t>(r.below(4)), !plain && r.chance(15), r.chance(50),
                                       r.chance(80), static_cast<uint32_t>(r.chance(5) ? 0 : r.range(1, 3)))});
  w.push_back({GS_ALPHA_1 + ctx, gsAlpha(static_cast<uint32_t>(r.below(4)), static_cast<uint32_t>(r.below(4)),
                                         static_cast<uint32_t>(r.below(4)), static_cast<uint32_t>(r.below(4)),
                                         r.bits() & 0xFF)});
  w.push_back({GS_PABE, static_cast<uint64_t>(r.chance(20))});
  w.push_back({GS_FBA_1 + ctx, static_cast<uint64_t>(r.chance(20))});
  w.push_back({GS_DTHE, static_cast<uint64_t>(r.chance(40))});
  w.push_back({GS_DIMX, (uint64_t{r.bits()} << 32 | r.bits()) & 0x7777777777777777ull});
  w.push_back({GS_COLCLAMP, static_cast<uint64_t>(!r.chance(20))});
  if (force) {
    // The forced state over the random one, with a random alpha reference
    // and fixed blend value.
    const uint64_t aref = force->test & 1 ? uint64_t{r.bits() & 0xFF} << 4 : 0;
    w.push_back({GS_TEST_1 + ctx, (force->test & ~(uint64_t{0xFF} << 4)) | aref});
    w.push_back({GS_ALPHA_1 + ctx, force->alpha | uint64_t{r.bits() & 0xFF} << 32});
    w.push_back({GS_PABE, 0});
    w.push_back({GS_FBA_1 + ctx, 0});
    w.push_back({GS_DTHE, force->region ? 0 : 1});
    w.push_back({GS_COLCLAMP, 1});
  }
  w.push_back({GS_SCANMSK, static_cast<uint64_t>(r.chance(80) ? 0 : r.below(4))});
  w.push_back({GS_FOGCOL, r.bits() & 0xFFFFFF});
  w.push_back({GS_TEXA, (r.bits() & 0xFF) | uint64_t{r.chance(30)} << 15 | uint64_t{r.bits() & 0xFF} << 32});
  // Texture and palette.
  const uint64_t tpsm = r.pick(texPsms);
  const uint32_t tbp = static_cast<uint32_t>(r.range(0, 48 * 32));
  const uint32_t tw = static_cast<uint32_t>(r.range(0, 7)), th = static_cast<uint32_t>(r.range(0, 7));
  const uint64_t cpsm = r.chance(50) ? GS_PSMCT32 : GS_PSMCT16;
  const uint32_t cbp = static_cast<uint32_t>(r.range(0, 48 * 32));
  const uint64_t tex0 = gsTex0(tbp, static_cast<uint32_t>(r.range(0, 2)), tpsm, tw, th,
                               force ? force->tcc : r.chance(60) ? 1 : 0,
                               force ? 0 : static_cast<uint32_t>(r.below(4)), 0) |
                        gsTex0Clut(cbp, cpsm, 0, static_cast<uint32_t>(r.below(32)), 1);
  w.push_back({GS_TEX0_1 + ctx, tex0});
  w.push_back({GS_TEX1_1 + ctx, force ? gsTex1(true, true, 1, r.range(-64, 64))
                                     : gsTex1(r.chance(60), r.chance(50), static_cast<uint32_t>(r.below(6)),
                                              r.range(-64, 64)) |
                                           uint64_t{static_cast<uint32_t>(r.below(4))} << 19});
  // A forced state repeats the texture both ways.
  w.push_back({GS_CLAMP_1 + ctx, gsClamp(force ? (force->region ? 2 : 0) : static_cast<uint32_t>(r.below(4)),
                                         force ? (force->region ? 2 : 0) : static_cast<uint32_t>(r.below(4)),
                                         static_cast<uint32_t>(r.below(64)), static_cast<uint32_t>(r.below(64)),
                                         static_cast<uint32_t>(r.below(64)), static_cast<uint32_t>(r.below(64)))});
  // The primitive.
  int type = r.chance(10) ? r.range(0, 2) : r.pick({3, 4, 5, 6, 6, 6});
  bool iip = r.chance(50), tme = r.chance(55), fge = r.chance(25), abe = !plain && r.chance(40);
  bool fst = r.chance(50);
  if (lines) type = r.pick({1, 2});
  if (force) {
    type = r.pick({3, 4, 5});
    iip = force->iip, tme = true, fge = false, abe = true, fst = force->region;
  }
  w.push_back({GS_PRIM, gsPrim(static_cast<uint64_t>(type), iip, tme, fge, abe, fst, ctx)});
  info << "type " << type << " iip " << iip << " tme " << tme << " fge " << fge << " abe " << abe << " fst " << fst
       << " ctx " << ctx << " frame psm " << fpsm << " page " << fpage << " z psm " << zpsm << " page " << zpage
       << " tex psm " << tpsm << " tw " << tw << " th " << th;
  about = info.str();
  const int vertices = type == GS_PRIM_SPRITE ? 2 * r.range(1, 3) : (type >= 3 ? r.range(3, 6) : r.range(1, 4));
  const bool tiny = r.chance(30);  // small primitives, the game's usual
  const int uvSpread = r.chance(30) ? 2048 : 256;
  const bool oddQ = r.chance(30);  // Q of zero, negative or vanishing
  const int u0 = r.range(0, 2048), v0 = r.range(0, 2048);
  const uint32_t cx = (ox + (sx0 + sx1) / 2) * 16, cy = (oy + (sy0 + sy1) / 2) * 16;
  // Between the first primitive and the rest, sometimes new texels or a new
  // palette: what the span rasteriser kept of the texture must not be used.
  const int changeAfter = r.chance(30) ? (type == GS_PRIM_SPRITE ? 2 : 3) : -1;
  std::vector<std::pair<int, uint64_t>> first;  // the first primitive's writes, drawn again after a change
  for (int i = 0; i < vertices; ++i) {
    if (i == changeAfter && r.chance(30)) {
      // A sprite drawn over the texture's memory.
      w.push_back({GS_FRAME_1 + ctx, gsFrame(tbp / 32 * 8192, 128, GS_PSMCT32)});
      w.push_back({GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, false, false, false, false, ctx)});
      w.push_back({GS_RGBAQ, gsRgbaq(r.bits())});
      w.push_back({GS_XYZ2, gsXyz2(ox * 16, oy * 16, 0)});
      w.push_back({GS_XYZ2, gsXyz2((ox + 128) * 16, (oy + 128) * 16, 0)});
      w.push_back({GS_FRAME_1 + ctx, gsFrame(fpage * 8192, fbw * 64, fpsm, 0)});
      w.push_back({GS_PRIM, gsPrim(static_cast<uint64_t>(type), iip, tme, fge, abe, fst, ctx)});
      w.insert(w.end(), first.begin(), first.end());
    } else if (i == changeAfter) {
      // New texels, or new palette entries.
      const bool palette = r.chance(40);
      const uint64_t psm = palette ? cpsm : tpsm;
      const int bits = hostGsBitsPerPixel(static_cast<int>(psm));
      const int tw2 = r.range(1, 16), th2 = r.range(1, 16);
      std::vector<std::pair<int, uint64_t>> upload;
      upload.push_back({GS_BITBLTBUF, gsBitbltbuf(0, 0, 0, palette ? cbp : tbp,
                                                  palette ? 1u : static_cast<uint32_t>(r.range(1, 2)), psm)});
      upload.push_back({GS_TRXPOS, gsTrxpos(0, 0, static_cast<uint32_t>(r.below(8)), static_cast<uint32_t>(r.below(8)))});
      upload.push_back({GS_TRXREG, gsTrxreg(static_cast<uint32_t>(tw2), static_cast<uint32_t>(th2))});
      upload.push_back({GS_TRXDIR, 0});
      // Now and then the transfer stops short of its rectangle.
      const int words = (tw2 * th2 * (bits == 24 ? 32 : bits) + 63) / 64 - (r.chance(20) ? 1 : 0);
      for (int k = 0; k < words; ++k) upload.push_back({GS_HWREG, uint64_t{r.bits()} << 32 | r.bits()});
      w.insert(w.end(), upload.begin(), upload.end());
      if (r.chance(40)) {
        // The same bytes again after a draw: what was kept of them still holds.
        w.insert(w.end(), first.begin(), first.end());
        w.insert(w.end(), upload.begin(), upload.end());
      }
      if (r.chance(30)) {
        // A draw through another palette between two loads of this one.
        const uint64_t otherCbp = static_cast<uint64_t>(r.range(0, 48 * 32));
        w.push_back({GS_TEX0_1 + ctx, (tex0 & ~(uint64_t{0x3FFF} << 37)) | otherCbp << 37});
        w.insert(w.end(), first.begin(), first.end());
        w.push_back({GS_TEX0_1 + ctx, tex0});
      }
      if (r.chance(50)) w.push_back({GS_TEX0_1 + ctx, tex0});  // the palette loads again
      w.insert(w.end(), first.begin(), first.end());
    }
    const size_t vertexStart = w.size();
    w.push_back({GS_RGBAQ, gsRgbaq(r.bits(), qOf(r, oddQ))});
    float s = floatOf(r), t = floatOf(r);
    uint32_t sb, tb;
    std::memcpy(&sb, &s, 4);
    std::memcpy(&tb, &t, 4);
    w.push_back({GS_ST, uint64_t{sb} | uint64_t{tb} << 32});
    w.push_back({GS_UV, gsUv(static_cast<uint32_t>(std::clamp(u0 + r.range(-uvSpread, uvSpread), 0, 0x3FFF)),
                             static_cast<uint32_t>(std::clamp(v0 + r.range(-uvSpread, uvSpread), 0, 0x3FFF)))});
    const int spread = tiny ? 12 : 64;
    const uint32_t x = cx + static_cast<uint32_t>(r.range(-spread * 16, spread * 16));
    const uint32_t y = cy + static_cast<uint32_t>(r.range(-spread * 16, spread * 16));
    const uint32_t z = r.chance(50) ? r.bits() : r.bits() & 0xFFFF;
    if (r.chance(30)) w.push_back({GS_XYZF2, gsXyzf2(x, y, z, r.bits() & 0xFF)});
    else w.push_back({GS_XYZ2, gsXyz2(x, y, z)});
    if (changeAfter > i) first.insert(first.end(), w.begin() + static_cast<std::ptrdiff_t>(vertexStart), w.end());
  }
  return w;
}

std::string firstDifference(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got) {
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] != got[i]) {
      std::ostringstream s;
      s << "byte " << i << " (page " << i / 8192 << "): reference " << int{want[i]} << ", spans " << int{got[i]};
      return s.str();
    }
  }
  return "";
}

class SpanRaster : public ::testing::Test {
 protected:
  void SetUp() override {
    hostKernelInit();
    hostDmaReset();
    packet = static_cast<uint8_t*>(hostMainMemTake(kPacketAt, kPacketBytes));
  }
  void TearDown() override {
    hostDmaSetTiming(HostDmaTiming::AtStart);
    hostGsSetRaster(HostGsRaster::Spans);
    hostGsSetRasterThreads(1);
    hostGsSetRasterKernel(HostGsRasterKernel::Widest);
    hostMainMemRelease(packet);
    hostKernelShutdown();
  }

  // Draws the case from the seeded memory into out (the first 64 pages).
  void draw(const std::vector<uint8_t>& memory, const GifPacket& p, HostDmaTiming timing, std::vector<uint8_t>& out) {
    hostGsResetGraph(false, false);
    hostGsWriteMemory(0, memory.data(), kUsedBytes);
    std::memcpy(packet, p.bytes.data(), p.bytes.size());
    hostDmaSetTiming(timing);
    hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Madr, kPacketAt);
    hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Qwc, static_cast<uint32_t>(p.qwords()));
    hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Chcr, DMA_CHCR_FROM_MEMORY | DMA_CHCR_STR);
    hostGsWaitIdle();
    std::memcpy(out.data(), hostGsMemory(), kUsedBytes);
  }

  // The packet of the register writes, and the reference's picture of it on
  // one thread into want; the span rasteriser is chosen again after.
  GifPacket drawByReference(const std::vector<uint8_t>& memory, const std::vector<std::pair<int, uint64_t>>& writes,
                            std::vector<uint8_t>& want) {
    GifPacket p;
    p.ads(writes);
    hostGsSetRasterThreads(1);
    hostGsSetRaster(HostGsRaster::Reference);
    draw(memory, p, HostDmaTiming::AtStart, want);
    hostGsSetRaster(HostGsRaster::Spans);
    return p;
  }

  // Runs the cases through the reference and the span rasteriser with the
  // given band workers; stops after the first few differences.
  void compare(int cases, int threads, const char* kernel = "widest", const Forced* force = nullptr,
               bool lines = false) {
    std::vector<uint8_t> memory(kUsedBytes), want(kUsedBytes), got(kUsedBytes);
    int failures = 0;
    hostGsSetRasterThreads(threads);
    for (int c = 0; c < cases && failures < 5; ++c) {
      Rng r(0x5EED0000u + static_cast<uint32_t>(c));
      uint64_t seed = r.bits();
      auto next = [&seed] {
        // splitmix64: random bytes fast
        uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
      };
      // One case in three has sparse memory (a bit in sixteen set): black
      // colours, zero alphas and the like, which TEXA and the tests treat apart.
      const bool sparse = c % 3 == 2;
      for (size_t i = 0; i < memory.size(); i += 8) {
        const uint64_t z = sparse ? next() & next() & next() & next() : next();
        std::memcpy(memory.data() + i, &z, 8);
      }
      std::string about;
      GifPacket p;
      p.ads(makeCase(r, about, force, lines));
      const HostDmaTiming timing = c % 2 ? HostDmaTiming::AtFrameEnd : HostDmaTiming::AtStart;
      hostGsSetRaster(HostGsRaster::Reference);
      draw(memory, p, timing, want);
      hostGsSetRaster(HostGsRaster::Spans);
      draw(memory, p, timing, got);
      if (std::memcmp(want.data(), got.data(), kUsedBytes) != 0) {
        ADD_FAILURE() << "case " << c << " with " << threads << " thread(s), " << kernel << " kernel: " << about << ": "
                      << firstDifference(want, got);
        ++failures;
      }
    }
  }

  // Draws the writes from the seeded memory with the reference and with each
  // kernel a specialised state is drawn with, on one thread and on band
  // workers: the state's own function draws them, and every byte is the
  // reference's.
  void expectEveryKernelDrawsAsTheReference(int state, const std::vector<std::pair<int, uint64_t>>& w,
                                            const std::vector<uint8_t>& memory);

  // Local memory of random bytes, and the state the band tests start from:
  // Z masked and never tested, no offset, the texture the 64 x 64 32-bit
  // image at block 40 * 32, sampled plainly and repeated.
  static std::vector<uint8_t> randomMemory(uint32_t seed) {
    std::vector<uint8_t> memory(kUsedBytes);
    Rng r(seed);
    for (uint8_t& b : memory) b = static_cast<uint8_t>(r.bits());
    return memory;
  }
  static std::vector<std::pair<int, uint64_t>> bandState() {
    return {{GS_ZBUF_1, gsZbuf(16 * 8192, GS_ZBUF_Z32, true)},
            {GS_TEST_1, gsTest(false, 0, 0, 0, false, false, false, 1)},
            {GS_XYOFFSET_1, gsXyoffset(0, 0)},
            {GS_TEX1_1, gsTex1(false, false, 0)},
            {GS_CLAMP_1, gsClamp(0, 0)},
            {GS_TEX0_1, gsTex0(40 * 32, 1, GS_PSMCT32, 6, 6, 1, 1, 0)}};
  }
  // Draws the writes from the memory with the reference, then with the band
  // workers on each number of threads: every byte is the reference's. A
  // failure names the case (`what`) and the threads.
  void expectBandsDrawAsTheReference(const std::vector<uint8_t>& memory,
                                     const std::vector<std::pair<int, uint64_t>>& w, const std::string& what = "",
                                     std::initializer_list<int> threadCounts = {2, 4, 8}) {
    std::vector<uint8_t> want(kUsedBytes), got(kUsedBytes);
    const GifPacket p = drawByReference(memory, w, want);
    for (int threads : threadCounts) {
      hostGsSetRasterThreads(threads);
      draw(memory, p, HostDmaTiming::AtStart, got);
      EXPECT_EQ(firstDifference(want, got), "") << what << (what.empty() ? "" : ", ") << threads << " threads";
    }
  }

  // 400 sprites blended over rows y0 to y1 of the 64-wide buffer at page 36
  // (whose rows 128 to 191 are the band tests' texture, pages 40 and 41),
  // each a colour of its own.
  static void blendOverTextureBuffer(std::vector<std::pair<int, uint64_t>>& w, uint32_t y0, uint32_t y1,
                                     uint32_t colourStep) {
    w.push_back({GS_FRAME_1, gsFrame(36 * 8192, 64, GS_PSMCT32)});
    w.push_back({GS_SCISSOR_1, gsScissor(0, 63, 0, 255)});
    w.push_back({GS_ALPHA_1, gsAlpha(0, 1, 2, 1, 0x40)});
    w.push_back({GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, false, false, true, false, 0)});
    for (uint32_t k = 0; k < 400; ++k) {
      w.push_back({GS_RGBAQ, gsRgbaq(0x80000000u | (k * colourStep & 0xFFFFFF))});
      w.push_back({GS_XYZ2, gsXyz2(0, y0 * 16, 0)});
      w.push_back({GS_XYZ2, gsXyz2(64 * 16, (y1 + 1) * 16, 0)});
    }
  }
  // A triangle over the first 64 rows of the 128-wide frame at page 0 (the
  // first band's) that reads the texture, vScale texel rows a pixel row.
  static void readTextureInFirstBand(std::vector<std::pair<int, uint64_t>>& w, uint32_t vScale) {
    w.push_back({GS_FRAME_1, gsFrame(0, 128, GS_PSMCT32)});
    w.push_back({GS_SCISSOR_1, gsScissor(0, 127, 0, 63)});
    w.push_back({GS_PRIM, gsPrim(GS_PRIM_TRIANGLE, false, true, false, false, true, 0)});
    for (uint32_t v : {0u, 1u, 2u}) {
      const uint32_t x = v == 1 ? 128 : 0, y = v == 2 ? 64 : 0;
      w.push_back({GS_UV, gsUv(x / 2 * 16, y * vScale * 16)});
      w.push_back({GS_XYZ2, gsXyz2(x * 16, y * 16, 0)});
    }
  }

  uint8_t* packet = nullptr;
};

TEST_F(SpanRaster, DrawsTheReferencesPixelsUnderRandomState) {
  hostGsReset();
  compare(3000, 1);
  // Nothing drew outside the pages the cases use.
  const std::vector<uint8_t> untouched(kGsMemoryBytes - kUsedBytes, 0);
  EXPECT_EQ(std::memcmp(hostGsMemory() + kUsedBytes, untouched.data(), untouched.size()), 0);
}

TEST_F(SpanRaster, BandWorkersDrawTheSamePixels) {
  hostGsReset();
  compare(1500, 3);
}

// Band workers decode a queued triangle's texels later than it was queued:
// through the palette it was queued with, though another is loaded before
// the next triangle, and from the texels it was queued with, though an upload
// or a sprite drawn there replaces them before the next, which sees them;
// also where the sprite's rows lie in a band the first triangle has none in
// (drawn first when the game thread takes the bands in turn).
TEST_F(SpanRaster, BandWorkersDecodeTexelsAsTheyWereWhenQueued) {
  hostGsReset();
  const std::vector<uint8_t> memory = randomMemory(0xDEC0DE);
  Rng r(0xDEC0DF);
  const uint32_t tbp = 40 * 32;
  const uint64_t tex0 = gsTex0(tbp, 2, GS_PSMT8, 6, 6, 1, 1, 0);
  struct Change {
    const char* what;
    std::vector<std::pair<int, uint64_t>> writes;
    uint32_t firstTop = 0;  // the first triangle's top row
  };
  std::vector<Change> changes(4);
  changes[0].what = "a palette load";
  changes[0].writes.push_back({GS_TEX0_1, tex0 | gsTex0Clut(50 * 32, GS_PSMCT32, 0, 0, 1)});
  changes[1].what = "an upload";
  changes[1].writes = {{GS_BITBLTBUF, gsBitbltbuf(0, 0, 0, tbp, 2, GS_PSMT8)},
                       {GS_TRXPOS, gsTrxpos(0, 0, 0, 0)},
                       {GS_TRXREG, gsTrxreg(64, 64)},
                       {GS_TRXDIR, 0}};
  for (int k = 0; k < 64 * 64 / 8; ++k) changes[1].writes.push_back({GS_HWREG, uint64_t{r.bits()} << 32 | r.bits()});
  changes[2].what = "a sprite drawn over the texels";
  changes[2].writes = {{GS_FRAME_1, gsFrame(40 * 8192, 64, GS_PSMCT32)},
                       {GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, false, false, false, false, 0)},
                       {GS_RGBAQ, gsRgbaq(0x80402010)},
                       {GS_XYZ2, gsXyz2(0, 0, 0)},
                       {GS_XYZ2, gsXyz2(64 * 16, 32 * 16, 0)},
                       {GS_FRAME_1, gsFrame(0, 128, GS_PSMCT32)}};
  changes[3] = changes[2];
  changes[3].what = "a sprite drawn over the texels, in a band before the first triangle's";
  changes[3].firstTop = 64;
  for (const Change& change : changes) {
    std::vector<std::pair<int, uint64_t>> w = bandState();
    w.push_back({GS_FRAME_1, gsFrame(0, 128, GS_PSMCT32)});
    w.push_back({GS_SCISSOR_1, gsScissor(0, 127, 0, 127)});
    w.push_back({GS_TEX0_1, tex0 | gsTex0Clut(48 * 32, GS_PSMCT32, 0, 0, 1)});
    w.push_back({GS_PRIM, gsPrim(GS_PRIM_TRIANGLE, false, true, false, false, true, 0)});
    auto vertex = [&w](uint32_t x, uint32_t y) {
      w.push_back({GS_UV, gsUv(x * 8, y * 8)});
      w.push_back({GS_XYZ2, gsXyz2(x * 16, y * 16, 0)});
    };
    vertex(0, change.firstTop), vertex(128, change.firstTop), vertex(0, 128);
    w.insert(w.end(), change.writes.begin(), change.writes.end());
    w.push_back({GS_PRIM, gsPrim(GS_PRIM_TRIANGLE, false, true, false, false, true, 0)});
    vertex(128, 0), vertex(128, 128), vertex(0, 128);
    expectBandsDrawAsTheReference(memory, w, change.what);
  }
}

// A texture drawn by queued primitives is read only once the bands that hold
// their rows have drawn them, however far ahead of those the reading band is:
// the texture's rows (128 to 191 of its buffer) lie in a later band than the
// reading triangle's (0 to 63 of the frame), and the game thread takes the
// bands in turn. The texture is drawn twice, read after each time.
TEST_F(SpanRaster, BandWorkersReadADrawnTextureAfterTheBandsThatDrawIt) {
  hostGsReset();
  const std::vector<uint8_t> memory = randomMemory(0x7E47D0);
  const uint64_t frame = gsFrame(0, 128, GS_PSMCT32);
  const uint64_t texture = gsFrame(36 * 8192, 64, GS_PSMCT32);  // its rows 128 to 191 are pages 40 and 41
  std::vector<std::pair<int, uint64_t>> w = bandState();
  for (uint32_t colour : {0x80402010u, 0x10204080u}) {
    // The texture: a gradient of sprites, each row of them a colour of its own.
    w.push_back({GS_FRAME_1, texture});
    w.push_back({GS_SCISSOR_1, gsScissor(0, 63, 0, 191)});
    w.push_back({GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, false, false, false, false, 0)});
    for (uint32_t y = 128; y < 192; y += 8) {
      w.push_back({GS_RGBAQ, gsRgbaq(colour + (y << 8))});
      w.push_back({GS_XYZ2, gsXyz2(0, y * 16, 0)});
      w.push_back({GS_XYZ2, gsXyz2(64 * 16, (y + 8) * 16, 0)});
    }
    // A triangle in the frame's first band that reads it.
    w.push_back({GS_FRAME_1, frame});
    w.push_back({GS_SCISSOR_1, gsScissor(0, 127, 0, 127)});
    w.push_back({GS_PRIM, gsPrim(GS_PRIM_TRIANGLE, false, true, false, false, true, 0)});
    for (uint32_t v : {0u, 1u, 2u}) {
      const uint32_t x = v == 1 ? 128 : 0, y = v == 2 ? 64 : 0;
      w.push_back({GS_UV, gsUv(x * 8, y * 16)});
      w.push_back({GS_XYZ2, gsXyz2(x * 16, y * 16, 0)});
    }
  }
  expectBandsDrawAsTheReference(memory, w);
}

// A texture drawn in two bands, much of it early in one and a little late in
// the other, then read by a triangle in a third: the triangle waits for both,
// each as far as its own drawing of the texture.
TEST_F(SpanRaster, BandWorkersReadATextureDrawnInTwoBandsAfterBoth) {
  hostGsReset();
  const std::vector<uint8_t> memory = randomMemory(0x2BA4D5);
  std::vector<std::pair<int, uint64_t>> w = bandState();
  // The texture's rows 128 to 191 of its buffer (pages 40 and 41), blended
  // over many times, then rows 192 to 255 (pages 42 and 43) once.
  blendOverTextureBuffer(w, 128, 191, 0x010307);
  w.push_back({GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, false, false, false, false, 0)});
  w.push_back({GS_RGBAQ, gsRgbaq(0x80306090)});
  w.push_back({GS_XYZ2, gsXyz2(0, 192 * 16, 0)});
  w.push_back({GS_XYZ2, gsXyz2(64 * 16, 256 * 16, 0)});
  // A triangle in the frame's first band that reads all of it.
  w.push_back({GS_TEX0_1, gsTex0(40 * 32, 1, GS_PSMCT32, 6, 7, 1, 1, 0)});
  readTextureInFirstBand(w, 2);
  expectBandsDrawAsTheReference(memory, w);
}

// A texture drawn by primitives taller than a band, read by a triangle in
// another band: the triangle waits for the band whose rows wrote the
// texture's pages, here the one with most of the drawing, and not only for
// the band of the primitives' first rows (which has little to draw).
TEST_F(SpanRaster, BandWorkersReadATextureDrawnByTallPrimitivesAfterTheBandOfItsRows) {
  hostGsReset();
  const std::vector<uint8_t> memory = randomMemory(0x7A11B4);
  std::vector<std::pair<int, uint64_t>> w = bandState();
  // Rows 120 to 191 of the texture's buffer, blended over many times: eight
  // rows in the band of rows 64 to 127, the rest (pages 40 and 41, which the
  // triangle reads) in the band of rows 128 to 191.
  blendOverTextureBuffer(w, 120, 191, 0x030507);
  // A triangle in the frame's first band, which has nothing else to draw.
  readTextureInFirstBand(w, 1);
  expectBandsDrawAsTheReference(memory, w);
}

// A texture large enough to be decoded in several stripes of rows (256 x 128
// palette texels), queued for the bands, read by triangles over every band of
// a 512-row frame, then replaced (by an upload, or by a sprite drawn over it)
// and read again: the bands share its stripes, each decoded from the texels
// as they were when queued.
TEST_F(SpanRaster, BandWorkersShareATexturesDecodeInStripes) {
  hostGsReset();
  const std::vector<uint8_t> memory = randomMemory(0x57121E);
  Rng r(0x57121E);
  const uint32_t tbp = 40 * 32;  // pages 40 to 43
  std::vector<std::pair<int, uint64_t>> upload = {{GS_BITBLTBUF, gsBitbltbuf(0, 0, 0, tbp, 4, GS_PSMT8)},
                                                  {GS_TRXPOS, gsTrxpos(0, 0, 0, 0)},
                                                  {GS_TRXREG, gsTrxreg(256, 128)},
                                                  {GS_TRXDIR, 0}};
  for (int k = 0; k < 256 * 128 / 8; ++k) upload.push_back({GS_HWREG, uint64_t{r.bits()} << 32 | r.bits()});
  const std::vector<std::pair<int, uint64_t>> sprite = {
      {GS_FRAME_1, gsFrame(40 * 8192, 256, GS_PSMCT32)},
      {GS_SCISSOR_1, gsScissor(0, 255, 0, 127)},
      {GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, false, false, false, false, 0)},
      {GS_RGBAQ, gsRgbaq(0x80402010)},
      {GS_XYZ2, gsXyz2(16 * 16, 8 * 16, 0)},
      {GS_XYZ2, gsXyz2(48 * 16, 24 * 16, 0)}};
  // First the same memory as a texture declared too large to be decoded
  // whole (1024 x 512), of which 100 rows are read: repeated, the texel left
  // of the first column wraps round and the whole texture is reached; clamped,
  // only the rows read, which are not a whole number of stripes. What is kept
  // of it is decoded again once the texels change, and does not stand for
  // the smaller texture after.
  const struct {
    const char* what;
    const std::vector<std::pair<int, uint64_t>>& change;
    uint32_t tw, th, rowsRead, wrap;
  } kVariants[] = {{"upload, 100 rows of a larger texture, repeated", upload, 10, 9, 100, 0},
                   {"upload, 100 rows of a larger texture, clamped", upload, 10, 9, 100, 1},
                   {"upload", upload, 8, 7, 128, 0},
                   {"sprite", sprite, 8, 7, 128, 0}};
  for (const auto& variant : kVariants) {
    std::vector<std::pair<int, uint64_t>> w = bandState();
    w.push_back({GS_CLAMP_1, gsClamp(variant.wrap, variant.wrap)});
    w.push_back({GS_TEX0_1, gsTex0(tbp, 4, GS_PSMT8, variant.tw, variant.th, 1, 1, 0) |
                                gsTex0Clut(48 * 32, GS_PSMCT32, 0, 0, 1)});
    auto quad = [&w, &variant] {
      w.push_back({GS_FRAME_1, gsFrame(0, 1, GS_PSMCT32)});
      w.push_back({GS_SCISSOR_1, gsScissor(0, 63, 0, 511)});
      w.push_back({GS_PRIM, gsPrim(GS_PRIM_TRISTRIP, false, true, false, false, true, 0)});
      for (uint32_t v = 0; v < 4; ++v) {
        const uint32_t x = v & 1 ? 64 : 0, y = v & 2 ? 512 : 0;
        w.push_back({GS_UV, gsUv(x * 4 * 16, y * variant.rowsRead / 512 * 16)});
        w.push_back({GS_XYZ2, gsXyz2(x * 16, y * 16, 0)});
      }
    };
    quad();
    w.insert(w.end(), variant.change.begin(), variant.change.end());
    quad();
    expectBandsDrawAsTheReference(memory, w, variant.what, {1, 2, 4, 8});
  }
}

// A texture queued for the bands to decode (its texels are drawn by queued
// sprites first), drawn over by a queued sprite, which decodes it before it
// draws, then read again once the first reader is drawn but while that sprite
// still waits behind others in its band: the second read's texels, decoded
// after the sprite, go elsewhere than the entry the sprite decodes.
TEST_F(SpanRaster, BandWorkersReadATextureAgainBeforeTheSpriteOverItIsDrawn) {
  hostGsReset();
  const std::vector<uint8_t> memory = randomMemory(0xA6A1B);
  const uint64_t frame = gsFrame(0, 128, GS_PSMCT32);
  const uint64_t buffer = gsFrame(36 * 8192, 64, GS_PSMCT32);  // its rows 128 to 191 are the texture
  std::vector<std::pair<int, uint64_t>> w = bandState();
  w.push_back({GS_ALPHA_1, gsAlpha(0, 1, 2, 1, 0x40)});
  // Blended sprites over rows 128 to 191 of a buffer (the bands' third).
  auto sprites = [&w](uint64_t into, uint32_t width, int count) {
    w.push_back({GS_FRAME_1, into});
    w.push_back({GS_SCISSOR_1, gsScissor(0, 127, 0, 191)});
    w.push_back({GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, false, false, true, false, 0)});
    for (int k = 0; k < count; ++k) {
      w.push_back({GS_RGBAQ, gsRgbaq(0x80000000u | (static_cast<uint32_t>(k) * 0x010307u & 0xFFFFFF))});
      w.push_back({GS_XYZ2, gsXyz2(0, 128 * 16, 0)});
      w.push_back({GS_XYZ2, gsXyz2(width * 16, 192 * 16, 0)});
    }
  };
  // The whole texture drawn into the frame's rows y0 to y0 + 63.
  auto reader = [&w, frame](uint32_t y0) {
    w.push_back({GS_FRAME_1, frame});
    w.push_back({GS_SCISSOR_1, gsScissor(0, 127, 0, 127)});
    w.push_back({GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, true, false, false, true, 0)});
    w.push_back({GS_UV, gsUv(0, 0)});
    w.push_back({GS_XYZ2, gsXyz2(0, y0 * 16, 0)});
    w.push_back({GS_UV, gsUv(64 * 16, 64 * 16)});
    w.push_back({GS_XYZ2, gsXyz2(64 * 16, (y0 + 64) * 16, 0)});
  };
  sprites(buffer, 64, 300);  // the texels, still being drawn when...
  reader(64);                // ...the first reader is queued
  sprites(frame, 128, 300);  // what keeps the sprite over the texture waiting
  w.push_back({GS_FRAME_1, buffer});
  w.push_back({GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, false, false, false, false, 0)});
  w.push_back({GS_RGBAQ, gsRgbaq(0x80336699)});
  w.push_back({GS_XYZ2, gsXyz2(8 * 16, 136 * 16, 0)});
  w.push_back({GS_XYZ2, gsXyz2(40 * 16, 184 * 16, 0)});
  // An upload where the first reader drew waits until it is drawn.
  w.push_back({GS_BITBLTBUF, gsBitbltbuf(0, 0, 0, 0, 2, GS_PSMCT32)});
  w.push_back({GS_TRXPOS, gsTrxpos(0, 0, 0, 64)});
  w.push_back({GS_TRXREG, gsTrxreg(8, 8)});
  w.push_back({GS_TRXDIR, 0});
  for (int k = 0; k < 8 * 8 / 2; ++k) w.push_back({GS_HWREG, 0x8040201080402010ull + static_cast<uint64_t>(k)});
  reader(0);
  expectBandsDrawAsTheReference(memory, w);
}

// Queued primitives each drawn with a drawing state of its own (a blend
// factor), far more of them than the bands draw before the next ones come
// (large blended sprites keep them busy first): each is drawn with its own
// state, however many states are made after it while it waits.
TEST_F(SpanRaster, BandWorkersDrawEachQueuedPrimitiveWithItsOwnState) {
  hostGsReset();
  const std::vector<uint8_t> memory = randomMemory(0x57A7E5);
  std::vector<std::pair<int, uint64_t>> w = bandState();
  w.push_back({GS_FRAME_1, gsFrame(0, 128, GS_PSMCT32)});
  w.push_back({GS_SCISSOR_1, gsScissor(0, 127, 0, 127)});
  w.push_back({GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, false, false, true, false, 0)});
  w.push_back({GS_ALPHA_1, gsAlpha(0, 1, 2, 1, 0x40)});
  for (uint32_t i = 0; i < 150; ++i) {
    w.push_back({GS_RGBAQ, gsRgbaq(0x80000000u | i * 0x030507u)});
    w.push_back({GS_XYZ2, gsXyz2(0, 0, 0)});
    w.push_back({GS_XYZ2, gsXyz2(128 * 16, 128 * 16, 0)});
  }
  for (uint32_t i = 0; i < 1100; ++i) {
    // (Cs - Cd) * FIX / 128 + Cd, a factor of its own for each.
    w.push_back({GS_ALPHA_1, gsAlpha(0, 1, 2, 1, (i * 37) & 0xFF)});
    w.push_back({GS_RGBAQ, gsRgbaq(0x80000000u | i * 0x010305u)});
    const uint32_t x = (i * 8) % 128, y = (i / 16 * 8) % 128;
    w.push_back({GS_XYZ2, gsXyz2(x * 16, y * 16, 0)});
    w.push_back({GS_XYZ2, gsXyz2((x + 8) * 16, (y + 8) * 16, 0)});
  }
  expectBandsDrawAsTheReference(memory, w);
}

// A local-to-local copy, or a line (the reference rasteriser draws it, or
// the bands), waits for the queued primitives it depends on, and only those:
// the ones that draw what it reads (the copy's source, the line's texture),
// the ones that draw where it writes (in the same arrangement of memory or
// another) or read texels there when drawn, and texels queued for the bands
// to decode from where it writes, which are decoded as they were. Each case
// queues enough blended sprites that the bands are still drawing when the
// copy or line comes.
TEST_F(SpanRaster, BandWorkersCopyAndDrawLinesAfterWhatIsQueuedThere) {
  hostGsReset();
  const std::vector<uint8_t> memory = randomMemory(0xC0B1E5);
  Rng r(0xC0B1E5);
  const uint64_t frame = gsFrame(0, 128, GS_PSMCT32);
  const uint64_t buffer = gsFrame(36 * 8192, 64, GS_PSMCT32);  // its rows 128 to 191 are pages 40 and 41
  // Blended sprites over a rectangle of the buffer drawn into; more of them
  // where their band must still be drawing them when the threads of other
  // bands have drawn their share of the next job.
  auto sprites = [&r](std::vector<std::pair<int, uint64_t>>& w, uint64_t into, uint32_t y0, uint32_t y1,
                      int count = 48) {
    w.push_back({GS_FRAME_1, into});
    w.push_back({GS_SCISSOR_1, gsScissor(0, 127, 0, 191)});
    w.push_back({GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, false, false, true, false, 0)});
    for (int k = 0; k < count; ++k) {
      w.push_back({GS_RGBAQ, gsRgbaq(r.bits())});
      w.push_back({GS_XYZ2, gsXyz2(0, y0 * 16, 0)});
      w.push_back({GS_XYZ2, gsXyz2(64 * 16, (y1 + 1) * 16, 0)});
    }
  };
  // A copy of 64 x h pixels between the frame (block 0, 128 wide) and the buffer.
  auto copy = [](std::vector<std::pair<int, uint64_t>>& w, bool fromBuffer, uint32_t sx, uint32_t sy, uint32_t dy,
                 uint32_t h) {
    w.push_back({GS_BITBLTBUF, fromBuffer ? gsBitbltbuf(36 * 32, 1, GS_PSMCT32, 0, 2, GS_PSMCT32)
                                          : gsBitbltbuf(0, 2, GS_PSMCT32, 36 * 32, 1, GS_PSMCT32)});
    w.push_back({GS_TRXPOS, gsTrxpos(sx, sy, 0, dy)});
    w.push_back({GS_TRXREG, gsTrxreg(64, h)});
    w.push_back({GS_TRXDIR, 2});
  };
  // A line across a rectangle of the buffer drawn into, flat or textured,
  // blended or not.
  auto line = [](std::vector<std::pair<int, uint64_t>>& w, uint64_t into, uint32_t y0, uint32_t y1, bool textured,
                 bool blended = false) {
    w.push_back({GS_FRAME_1, into});
    w.push_back({GS_SCISSOR_1, gsScissor(0, 127, 0, 191)});
    w.push_back({GS_PRIM, gsPrim(GS_PRIM_LINE, false, textured, false, blended, true, 0)});
    w.push_back({GS_RGBAQ, gsRgbaq(blended ? 0x30C0E0F0 : 0x80C0E0F0)});
    w.push_back({GS_UV, gsUv(0, 0)});
    w.push_back({GS_XYZ2, gsXyz2(2 * 16, (y0 + 2) * 16, 0)});
    w.push_back({GS_UV, gsUv(63 * 16, 63 * 16)});
    w.push_back({GS_XYZ2, gsXyz2(60 * 16, (y1 - 2) * 16, 0)});
  };
  std::vector<std::pair<int, uint64_t>> setup = bandState();
  setup.push_back({GS_ALPHA_1, gsAlpha(0, 1, 0, 1, 0)});
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint64_t>> writes;
  };
  std::vector<Case> cases(14);
  cases[0].what = "its source drawn by queued sprites";
  sprites(cases[0].writes, buffer, 128, 191);
  copy(cases[0].writes, true, 0, 128, 0, 64);
  cases[1].what = "where it writes drawn by queued sprites";
  sprites(cases[1].writes, frame, 0, 63);
  copy(cases[1].writes, true, 0, 0, 0, 64);
  // The triangle's texture (block 40 * 32, 64 x 64) is the buffer's rows 128
  // to 191: the sprites draw its first half, the copy writes its second.
  cases[2].what = "where it writes read by a queued triangle, whose texels the bands decode";
  sprites(cases[2].writes, buffer, 128, 159);
  auto triangle = [&frame](std::vector<std::pair<int, uint64_t>>& w) {
    w.push_back({GS_FRAME_1, frame});
    w.push_back({GS_SCISSOR_1, gsScissor(0, 127, 0, 127)});
    w.push_back({GS_PRIM, gsPrim(GS_PRIM_TRIANGLE, false, true, false, false, true, 0)});
    for (uint32_t v : {0u, 1u, 2u}) {
      const uint32_t x = v == 1 ? 64 : 0, y = v == 2 ? 64 : 0;
      w.push_back({GS_UV, gsUv(x * 16, y * 16)});
      w.push_back({GS_XYZ2, gsXyz2(x * 16, y * 16, 0)});
    }
  };
  triangle(cases[2].writes);
  copy(cases[2].writes, false, 64, 96, 160, 32);  // from pages the triangle does not draw
  // A 16-bit texture the copy pass's sprite reads where it lies (block 41 *
  // 32, the buffer's rows 160 to 191), behind sprites in the same rows.
  cases[3].what = "where it writes read when drawn by a queued copy of texels";
  auto copyOfTexels = [&sprites, &frame](std::vector<std::pair<int, uint64_t>>& w) {
    sprites(w, frame, 0, 63);
    w.push_back({GS_TEX0_1, gsTex0(41 * 32, 1, GS_PSMCT16, 6, 6, 0, 1, 0)});
    w.push_back({GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, true, false, false, true, 0)});
    w.push_back({GS_RGBAQ, gsRgbaq(0x00808080)});
    w.push_back({GS_UV, gsUv(0, 0)});
    w.push_back({GS_XYZ2, gsXyz2(0, 0, 0)});
    w.push_back({GS_UV, gsUv(64 * 16, 64 * 16)});
    w.push_back({GS_XYZ2, gsXyz2(64 * 16, 64 * 16, 0)});
    w.push_back({GS_TEX0_1, gsTex0(40 * 32, 1, GS_PSMCT32, 6, 6, 1, 1, 0)});
  };
  copyOfTexels(cases[3].writes);
  copy(cases[3].writes, false, 64, 64, 160, 32);
  // The same with a line in place of the copy.
  cases[4].what = "a line where queued sprites draw";
  sprites(cases[4].writes, frame, 0, 63);
  line(cases[4].writes, frame, 0, 63, false);
  cases[5].what = "a line textured from where queued sprites draw";
  sprites(cases[5].writes, buffer, 128, 191);
  line(cases[5].writes, frame, 64, 127, true);
  cases[6].what = "a line where a queued triangle's texels are still to be decoded";
  sprites(cases[6].writes, buffer, 128, 159);
  triangle(cases[6].writes);
  line(cases[6].writes, buffer, 160, 191, false);
  cases[7].what = "a line where a queued copy of texels reads when drawn";
  copyOfTexels(cases[7].writes);
  line(cases[7].writes, buffer, 160, 191, false);
  // The buffer twice as wide: its rows 64 to 95 are the same pages 40 and 41.
  cases[8].what = "a line where queued sprites draw the same memory arranged otherwise";
  sprites(cases[8].writes, buffer, 128, 191);
  line(cases[8].writes, gsFrame(36 * 8192, 128, GS_PSMCT32), 64, 95, false);
  // A flat line from (x0, y0) to (x1, y1) at depth z, Z written and tested as
  // given, anywhere on the screen.
  auto lineAt = [](std::vector<std::pair<int, uint64_t>>& w, uint64_t into, uint64_t zbuf, uint32_t ztst, uint32_t x0,
                   uint32_t y0, uint32_t x1, uint32_t y1, uint32_t z) {
    w.push_back({GS_FRAME_1, into});
    w.push_back({GS_ZBUF_1, zbuf});
    w.push_back({GS_TEST_1, gsTest(false, 0, 0, 0, false, false, true, ztst)});
    w.push_back({GS_SCISSOR_1, gsScissor(0, 2047, 0, 2047)});
    w.push_back({GS_PRIM, gsPrim(GS_PRIM_LINE, false, false, false, false, false, 0)});
    w.push_back({GS_RGBAQ, gsRgbaq(0x80C0E0F0)});
    w.push_back({GS_XYZ2, gsXyz2(x0 * 16, y0 * 16, z)});
    w.push_back({GS_XYZ2, gsXyz2(x1 * 16, y1 * 16, z)});
  };
  // Where a line's pixels share memory with another band's rows, that band
  // may draw there before or after them: the reference's order holds only
  // when the line waits for every queued job and is drawn whole.
  const uint64_t narrow = gsFrame(0, 64, GS_PSMCT32);
  // Its Z on pages 2 and 3 of its own frame: Z row y (0 to 15) lies where the
  // frame's pixel 32 to the right in row y + 80 does, which the line draws
  // too; the band with its first rows is kept busy.
  cases[9].what = "a line whose Z lies on its own frame's pages, in another band's rows";
  sprites(cases[9].writes, narrow, 0, 63, 1000);
  lineAt(cases[9].writes, narrow, gsZbuf(2 * 8192, GS_ZBUF_Z32, false), 1, 0, 0, 40, 100, 0x12345678);
  // Past the frame's width a row's pixels lie in the frame's rows 32 further
  // down: those of a band still drawing sprites.
  cases[10].what = "a line past the frame's width, into another band's rows";
  sprites(cases[10].writes, narrow, 64, 127);
  lineAt(cases[10].writes, narrow, gsZbuf(16 * 8192, GS_ZBUF_Z32, true), 1, 66, 34, 126, 60, 0);
  // A 768-wide 32-bit Z buffer at page 0 runs past the end of memory in its
  // row 1344 (the frame, 16-bit, does not): its rows 1472 to 1503, 512 to
  // the right, are its rows 128 to 159, where queued sprites write Z in
  // another band.
  cases[11].what = "a line whose Z runs past the end of memory, into another band's rows";
  const uint64_t wideFrame = gsFrame(32 * 8192, 768, GS_PSMCT16), wideZ = gsZbuf(0, GS_ZBUF_Z32, false);
  cases[11].writes.push_back({GS_ZBUF_1, wideZ});
  cases[11].writes.push_back({GS_TEST_1, gsTest(false, 0, 0, 0, false, false, true, 1)});
  sprites(cases[11].writes, wideFrame, 128, 191, 1000);
  lineAt(cases[11].writes, wideFrame, wideZ, 1, 514, 1474, 570, 1500, 0x89ABCDEF);
  // Nothing is drawn, whatever the Z buffer holds.
  cases[12].what = "a line whose Z test never passes";
  lineAt(cases[12].writes, frame, gsZbuf(16 * 8192, GS_ZBUF_Z32, true), 0, 2, 2, 120, 125, 0xFFFFFFFF);
  // Each band draws the line's pixels in its rows and no others: the rows
  // next to the edges of the second band are the first's and the third's,
  // which draw them long before the second has drawn its sprites; and a
  // blended pixel drawn twice is not the pixel drawn once.
  cases[13].what = "a blended line across the edges of a band drawing sprites";
  sprites(cases[13].writes, frame, 64, 127, 1000);
  line(cases[13].writes, frame, 0, 191, false, true);
  for (const Case& c : cases) {
    std::vector<std::pair<int, uint64_t>> w = setup;
    w.insert(w.end(), c.writes.begin(), c.writes.end());
    expectBandsDrawAsTheReference(memory, w, c.what);
  }
}

// The narrower kernels (for processors without the widest) draw the same
// pixels: each one this processor runs.
TEST_F(SpanRaster, EveryKernelDrawsTheReferencesPixels) {
  static const struct {
    HostGsRasterKernel kernel;
    const char* name;
  } kKernels[] = {{HostGsRasterKernel::Avx512, "AVX-512"},
                  {HostGsRasterKernel::Avx2, "AVX2"},
                  {HostGsRasterKernel::Portable, "portable"}};
  hostGsReset();
  for (const auto& k : kKernels) {
    if (!hostGsSetRasterKernel(k.kernel)) continue;
    compare(1000, 1, k.name);
  }
  // The portable kernel runs everywhere.
  EXPECT_TRUE(hostGsSetRasterKernel(HostGsRasterKernel::Portable));
}

// Each drawing state with a span function of its own draws the reference's
// pixels through it, with every kernel this processor runs, and on band workers.
// The kernels a specialised state is drawn with, and how many random cases each.
const struct {
  HostGsRasterKernel kernel;
  const char* name;
  int cases;
} kStateKernels[] = {{HostGsRasterKernel::Widest, "widest", 800},
                     {HostGsRasterKernel::Avx2, "AVX2", 200},
                     {HostGsRasterKernel::Portable, "portable", 200}};

void SpanRaster::expectEveryKernelDrawsAsTheReference(int state, const std::vector<std::pair<int, uint64_t>>& w,
                                                      const std::vector<uint8_t>& memory) {
  std::vector<uint8_t> want(kUsedBytes), got(kUsedBytes);
  const GifPacket p = drawByReference(memory, w, want);
  for (const auto& k : kStateKernels) {
    if (!hostGsSetRasterKernel(k.kernel)) continue;
    // Two and three threads: four and six bands, so that the band of a
    // triangle's first rows draws again further down one that reaches that far.
    for (int threads : {1, 2, 3}) {
      hostGsSetRasterThreads(threads);
      const uint64_t before = hostGsRasterSpecialisedDrawn(state);
      draw(memory, p, HostDmaTiming::AtStart, got);
      EXPECT_GT(hostGsRasterSpecialisedDrawn(state), before)
          << "state " << state << ", " << k.name << " kernel, " << threads << " threads";
      EXPECT_EQ(firstDifference(want, got), "") << "state " << state << ", " << k.name << " kernel, " << threads
                                                << " threads";
    }
  }
}

// Lines, drawn pixel by pixel as the reference steps them, under random
// drawing states (those with a texture or a 24-bit buffer go to the
// reference), with every kernel this processor runs.
TEST_F(SpanRaster, LinesDrawTheReferencesPixels) {
  hostGsReset();
  for (const auto& k : kStateKernels) {
    if (!hostGsSetRasterKernel(k.kernel)) continue;
    compare(600, 1, k.name, nullptr, true);
  }
}

// Lines that reach past the window's top and left edges (where rounding
// the minor coordinate down differs from rounding it towards zero), each
// drawn twice over the depth it left: ties pass greater-or-equal and fail
// greater. Fogged, shaded and blended, into 16- and 32-bit buffers; some
// with the frame and Z buffer on the same pages (Z of the frame's size or
// not), where one pixel's depth may land on a later pixel's colour.
TEST_F(SpanRaster, LinesPastTheWindowsEdgeAndOnDepthTiesDrawTheReferencesPixels) {
  static const struct {
    uint64_t fpsm, zpsm;
    uint32_t ztst, zpage;
  } kBuffers[] = {{GS_PSMCT16, GS_ZBUF_Z16, 2, 20}, {GS_PSMCT16, GS_ZBUF_Z16, 3, 20}, {GS_PSMCT32, GS_ZBUF_Z32, 2, 20},
                  {GS_PSMCT32, GS_ZBUF_Z32, 3, 20}, {GS_PSMCT16S, GS_ZBUF_Z16, 3, 20}, {GS_PSMCT16, GS_ZBUF_Z16, 2, 0},
                  {GS_PSMCT32, GS_ZBUF_Z32, 2, 0},  {GS_PSMCT16S, GS_ZBUF_Z16, 3, 0}, {GS_PSMCT32, GS_ZBUF_Z16, 2, 0},
                  {GS_PSMCT32, GS_ZBUF_Z16, 3, 2}};
  std::vector<uint8_t> memory(kUsedBytes), want(kUsedBytes);
  std::mt19937 g(0x11E5u);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  hostGsReset();
  for (const auto& buf : kBuffers) {
    std::vector<std::pair<int, uint64_t>> w = {
        {GS_FRAME_1, gsFrame(0, 128, buf.fpsm)},
        {GS_ZBUF_1, gsZbuf(buf.zpage * 8192, buf.zpsm, false)},
        {GS_SCISSOR_1, gsScissor(0, 127, 0, 127)},
        // The window starts 48 pixels right of and below the primitives' origin.
        {GS_XYOFFSET_1, gsXyoffset(48 * 16, 48 * 16)},
        {GS_TEST_1, gsTest(true, 6, 0x20, 0, false, false, true, buf.ztst)},
        {GS_ALPHA_1, gsAlpha(0, 2, 0, 1, 0)},
        {GS_DTHE, 1},
        {GS_DIMX, 0x7316'5402'6135'2074ull},
        {GS_FOGCOL, 0x405060},
        {GS_PRIM, gsPrim(GS_PRIM_LINE, true, false, true, true, false, 0)},
    };
    for (int pass = 0; pass < 2; ++pass) {
      std::mt19937 lines(0x7E5u);  // the same lines both times
      for (int i = 0; i < 300; ++i) {
        for (int k = 0; k < 2; ++k) {
          // From 48 pixels before the window's corner to 88 past it.
          const uint32_t x = static_cast<uint32_t>(lines() % (136 * 16));
          const uint32_t y = static_cast<uint32_t>(lines() % (136 * 16));
          const uint32_t z = 0x2000u + static_cast<uint32_t>(lines() % 0x4000u);
          w.push_back({GS_RGBAQ, gsRgbaq(static_cast<uint32_t>(lines()))});
          w.push_back({GS_XYZF2, gsXyzf2(x, y, z, static_cast<uint32_t>(lines() & 0xFF))});
        }
      }
    }
    const GifPacket p = drawByReference(memory, w, want);
    for (const auto& k : kStateKernels) {
      if (!hostGsSetRasterKernel(k.kernel)) continue;
      std::vector<uint8_t> got(kUsedBytes);
      draw(memory, p, HostDmaTiming::AtStart, got);
      EXPECT_EQ(firstDifference(want, got), "")
          << k.name << " kernel, frame " << buf.fpsm << ", Z test " << buf.ztst << ", Z page " << buf.zpage;
    }
  }
}

// Sprites into a 16-bit frame and Z buffer, flat or with a texture's
// nearest or filtered texels (32-bit, or 8-bit through a palette), under the blends,
// alpha and Z tests the HUD and effects draw with: at odd places and sizes,
// past the scissor, magnified and shrunk, some with Z above the buffer's
// ceiling and each drawn twice over the same Z; with every kernel.
TEST_F(SpanRaster, SpritesInto16BitBuffersDrawTheReferencesPixels) {
  static const struct {
    uint64_t alpha, test;
    bool zwrite, dither;
    uint64_t tpsm;  // 0 for a flat sprite
    uint32_t tcc;
    bool filtered = false;
  } kStates[] = {
      {gsAlpha(0, 2, 2, 1, 0x50), gsTest(false, 0, 0, 0, false, false, false, 1), false, true, GS_PSMCT32, 0},
      {gsAlpha(0, 1, 0, 1, 0), gsTest(true, 6, 0x20, 0, false, false, true, 2), true, true, GS_PSMT8, 1},
      {gsAlpha(0, 1, 0, 1, 0), gsTest(true, 2, 0x60, 0, false, false, true, 3), true, true, GS_PSMT8, 1},
      {gsAlpha(0, 1, 0, 1, 0), gsTest(false, 0, 0, 0, false, false, true, 1), true, false, GS_PSMCT32, 0},
      {gsAlpha(0, 1, 2, 1, 0x30), gsTest(true, 7, 0x80, 0, false, false, true, 2), true, true, GS_PSMCT32, 1},
      {gsAlpha(0, 1, 0, 1, 0), gsTest(false, 0, 0, 0, false, false, false, 1), false, true, 0, 0},
      {gsAlpha(0, 2, 0, 1, 0), gsTest(false, 0, 0, 0, false, false, true, 2), false, true, GS_PSMT8, 1},
      {gsAlpha(0, 1, 0, 1, 0), gsTest(true, 6, 0x20, 0, false, false, true, 2), false, true, GS_PSMCT32, 1, true},
      {gsAlpha(0, 2, 2, 1, 0x50), gsTest(false, 0, 0, 0, false, false, false, 1), false, false, GS_PSMT8, 0, true},
      {gsAlpha(0, 1, 2, 1, 0x30), gsTest(true, 7, 0x80, 0, false, false, true, 2), true, true, GS_PSMCT32, 1, true},
  };
  std::vector<uint8_t> memory(kUsedBytes), want(kUsedBytes), got(kUsedBytes);
  std::mt19937 g(0x5B21u);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  hostGsReset();
  for (const auto& st : kStates) {
    std::vector<std::pair<int, uint64_t>> w = {
        {GS_FRAME_1, gsFrame(0, 128, GS_PSMCT16)},
        {GS_ZBUF_1, gsZbuf(20 * 8192, GS_ZBUF_Z16, !st.zwrite)},
        {GS_SCISSOR_1, gsScissor(3, 121, 2, 125)},
        {GS_XYOFFSET_1, gsXyoffset(0, 0)},
        {GS_TEST_1, st.test},
        {GS_ALPHA_1, st.alpha},
        {GS_PABE, 0},
        {GS_FBA_1, 0},
        {GS_DTHE, st.dither},
        {GS_DIMX, 0x7316'5402'6135'2074ull},
        {GS_COLCLAMP, 1},
        {GS_TEX1_1, st.filtered ? gsTex1(true, true, 1) : gsTex1(false, false, 0)},
        {GS_CLAMP_1, gsClamp(0, 0)},
    };
    if (st.tpsm) w.push_back({GS_TEX0_1, gsTex0(40 * 32, 1, st.tpsm, 6, 6, st.tcc, 0, 0) | gsTex0Clut(48 * 32, GS_PSMCT32, 0, 0, 1)});
    w.push_back({GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, st.tpsm != 0, false, true, true, 0)});
    for (int pass = 0; pass < 2; ++pass) {
      std::mt19937 sprites(0x5B22u);  // the same sprites both times
      for (int i = 0; i < 40; ++i) {
        const uint32_t x = sprites() % (120 * 16), y = sprites() % (120 * 16);
        const uint32_t width = 16 + sprites() % (70 * 16), height = 16 + sprites() % (50 * 16);
        // Texels across: the same as the pixels, or scaled by 3/2 or 2/3.
        const uint32_t scale = sprites() % 3;
        const uint32_t u = sprites() % (64 * 16), v = sprites() % (64 * 16);
        const uint32_t du = scale == 0 ? width : scale == 1 ? width * 3 / 2 : width * 2 / 3;
        const uint32_t dv = scale == 0 ? height : scale == 1 ? height * 3 / 2 : height * 2 / 3;
        const uint32_t z = sprites() % 3 == 0 ? 0x1F000u : 0x1000u + sprites() % 0xE000u;
        w.push_back({GS_RGBAQ, gsRgbaq(static_cast<uint32_t>(sprites()))});
        w.push_back({GS_UV, gsUv(u, v)});
        w.push_back({GS_XYZ2, gsXyz2(x, y, z)});
        w.push_back({GS_UV, gsUv(u + du, v + dv)});
        w.push_back({GS_XYZ2, gsXyz2(x + width, y + height, z)});
      }
    }
    const GifPacket p = drawByReference(memory, w, want);
    for (const auto& k : kStateKernels) {
      if (!hostGsSetRasterKernel(k.kernel)) continue;
      draw(memory, p, HostDmaTiming::AtStart, got);
      EXPECT_EQ(firstDifference(want, got), "") << k.name << " kernel, state " << (&st - kStates);
    }
  }
}

// Sprites wider than the kernels take at a time, as the title screen and the
// HUD draw them, their texels doubled across and down: nearest and filtered,
// from pixels on either side of a group of sixteen, in a 1024-pixel-wide
// 16-bit frame; with every kernel. Others step across by rates either side of
// where a group's sixteen columns span 8, 16 and 32 texels, the windows the
// kernels pick texels from (and past the widest).
TEST_F(SpanRaster, WideSpritesDrawTheReferencesPixels) {
  std::vector<uint8_t> memory(kUsedBytes), want(kUsedBytes), got(kUsedBytes);
  std::mt19937 g(0x71DEu);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  hostGsReset();
  for (const bool filtered : {false, true}) {
    std::vector<std::pair<int, uint64_t>> w = {
        {GS_FRAME_1, gsFrame(0, 1024, GS_PSMCT16)},
        {GS_ZBUF_1, gsZbuf(32 * 8192, GS_ZBUF_Z16, false)},
        {GS_SCISSOR_1, gsScissor(0, 1023, 0, 63)},
        {GS_XYOFFSET_1, gsXyoffset(0, 0)},
        {GS_TEST_1, gsTest(true, 6, 0x20, 0, false, false, true, 1)},
        {GS_ALPHA_1, gsAlpha(0, 1, 0, 1, 0)},
        {GS_PABE, 0},
        {GS_FBA_1, 0},
        {GS_DTHE, 1},
        {GS_DIMX, 0x7316'5402'6135'2074ull},
        {GS_COLCLAMP, 1},
        {GS_TEX1_1, filtered ? gsTex1(true, true, 1) : gsTex1(false, false, 0)},
        {GS_CLAMP_1, gsClamp(0, 0)},
        {GS_TEX0_1, gsTex0(48 * 32, 8, GS_PSMCT32, 9, 6, 1, 0, 0)},
        {GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, true, false, true, true, 0)},
    };
    // The first texel column (sixteenths) and the columns' step a pixel (sixteenths).
    static const struct {
      uint32_t x0, x1, u16, rate;
    } kSprites[] = {{0, 1024, 0, 8},           {7, 1019, 40 * 16, 8},       {300, 901, 3 * 16, 8},
                    {17, 290, 500 * 16, 8},    {9, 330, 2 * 16 + 5, 9},     {40, 300, 7 * 16 + 11, 16},
                    {3, 250, 11 * 16 + 2, 17}, {100, 300, 20 * 16 + 9, 33}, {500, 700, 5 * 16 + 3, 34},
                    {721, 920, 16 + 14, 35},   {610, 690, 9 * 16, 40}};
    for (const auto& sp : kSprites) {
      w.push_back({GS_RGBAQ, gsRgbaq(0x80808080u)});
      w.push_back({GS_UV, gsUv(sp.u16, 8)});
      w.push_back({GS_XYZ2, gsXyz2(sp.x0 * 16, 5 * 16, 0x100)});
      w.push_back({GS_UV, gsUv(sp.u16 + (sp.x1 - sp.x0) * sp.rate, 8 + 29 * 16)});
      w.push_back({GS_XYZ2, gsXyz2(sp.x1 * 16, 63 * 16, 0x100)});
    }
    const GifPacket p = drawByReference(memory, w, want);
    for (const auto& k : kStateKernels) {
      if (!hostGsSetRasterKernel(k.kernel)) continue;
      draw(memory, p, HostDmaTiming::AtStart, got);
      EXPECT_EQ(firstDifference(want, got), "") << k.name << " kernel, " << (filtered ? "filtered" : "nearest");
    }
  }
}

// A 64 x 64 32-bit texture at block 40 * 32, where the specialised states
// sample theirs, uploaded two texels a write.
template <class Texel>
std::vector<std::pair<int, uint64_t>> textureUpload64(Texel texel) {
  std::vector<std::pair<int, uint64_t>> w = {{GS_BITBLTBUF, gsBitbltbuf(0, 0, 0, 40 * 32, 1, GS_PSMCT32)},
                                             {GS_TRXPOS, gsTrxpos(0, 0, 0, 0)},
                                             {GS_TRXREG, gsTrxreg(64, 64)},
                                             {GS_TRXDIR, 0}};
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; x += 2) w.push_back({GS_HWREG, uint64_t{texel(x + 1, y)} << 32 | texel(x, y)});
  return w;
}

// Sprites blended by their source's alpha over a 16-bit frame from a texture
// whose texels are mostly opaque (alpha 128), as the levels draw their
// pictures: the kernels take a group of such texels as the source itself,
// leaving the destination unread. Columns and rows of the texture are clear
// (0), nearly opaque (127, 129) or full (255), so that groups are opaque, mixed
// or not at all; the colour leaves the texels unmodulated or modulates them
// with or without their alpha; the alpha test passes opaque texels, fails
// them or is off; sprites start and end inside groups and past the scissor,
// read their texels doubled, one to one, scaled or past the texture's edge
// (repeating or clamped), with Z tested or not; drawn twice, with every kernel.
TEST_F(SpanRaster, OpaqueTexelsBlendedDrawTheReferencesPixels) {
  static const struct {
    uint32_t rgba;
    uint64_t test;
    bool dither, zwrite;
    uint32_t tcc = 1, wrap = 0;
  } kStates[] = {
      {0x80808080u, gsTest(true, 5, 2, 0, false, false, true, 1), true, true},     // the levels' pictures
      {0x80808080u, gsTest(false, 0, 0, 0, false, false, true, 1), false, true},   // no test, undithered
      {0x80808080u, gsTest(true, 2, 0x60, 0, false, false, true, 1), true, true},  // 128 fails (less)
      {0x80808080u, gsTest(true, 7, 0x80, 0, false, false, true, 1), true, false}, // 128 fails (not equal)
      {0x80808080u, gsTest(true, 4, 0x80, 0, false, false, true, 2), true, true},  // 128 passes, Z tested
      {0x80409060u, gsTest(true, 5, 2, 0, false, false, true, 1), true, true},     // modulated, alpha kept
      {0x40808080u, gsTest(true, 6, 0x10, 0, false, false, true, 1), true, true},  // alpha modulated down
      {0xFF808080u, gsTest(true, 6, 0xC0, 0, false, false, true, 3), true, true},  // and up, held to 255
      {0x80808080u, gsTest(true, 5, 2, 0, false, false, true, 1), true, true, 0},  // the colour's alpha
      {0x80808080u, gsTest(true, 5, 2, 0, false, false, true, 1), true, true, 1, 1},  // clamped
  };
  std::vector<uint8_t> memory(kUsedBytes), want(kUsedBytes), got(kUsedBytes);
  std::mt19937 g(0x0FA9u);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  // The 64 x 64 texture.
  auto texel = [&](uint32_t x, uint32_t y) {
    uint32_t a = 0x80;
    if (x >= 20 && x < 24) a = 0;
    if (x == 41) a = 0x7F;
    if (y == 50) a = 0x81;
    if (y == 30 || (x == y && x % 3 == 0)) a = 0xFF;
    return a << 24 | (static_cast<uint32_t>(g()) & 0xFFFFFF);
  };
  const std::vector<std::pair<int, uint64_t>> upload = textureUpload64(texel);
  hostGsReset();
  // The first texel column (sixteenths), the columns' step a pixel (sixteenths)
  // and the sprite's pixels across and down.
  static const struct {
    uint32_t x0, x1, y0, y1, u16, rate;
  } kSprites[] = {{0, 512, 0, 64, 0, 8},           {7, 301, 5, 40, 40 * 16, 8},    {300, 509, 1, 63, 3 * 16, 8},
                  {17, 290, 9, 30, 50 * 16, 16},   {9, 330, 20, 61, 2 * 16 + 5, 9}, {40, 300, 30, 50, 7 * 16 + 11, 16},
                  {3, 250, 2, 12, 11 * 16 + 2, 24}, {100, 300, 40, 62, 20 * 16 + 9, 11}, {200, 300, 3, 60, 5 * 16 + 3, 40},
                  {410, 440, 10, 20, 60 * 16, 8},  {1, 2, 0, 60, 0, 8},             {480, 497, 33, 34, 21 * 16, 8}};
  for (const auto& st : kStates) {
    std::vector<std::pair<int, uint64_t>> w = upload;
    const std::vector<std::pair<int, uint64_t>> state = {
        {GS_FRAME_1, gsFrame(0, 512, GS_PSMCT16)},
        {GS_ZBUF_1, gsZbuf(20 * 8192, GS_ZBUF_Z16, !st.zwrite)},
        {GS_SCISSOR_1, gsScissor(3, 500, 2, 60)},
        {GS_XYOFFSET_1, gsXyoffset(0, 0)},
        {GS_TEST_1, st.test},
        {GS_ALPHA_1, gsAlpha(0, 1, 0, 1, 0)},
        {GS_PABE, 0},
        {GS_FBA_1, 0},
        {GS_DTHE, st.dither},
        {GS_DIMX, 0x7316'5402'6135'2074ull},
        {GS_COLCLAMP, 1},
        {GS_TEX1_1, gsTex1(false, false, 0)},
        {GS_CLAMP_1, gsClamp(st.wrap, st.wrap)},
        {GS_TEX0_1, gsTex0(40 * 32, 1, GS_PSMCT32, 6, 6, st.tcc, 0, 0)},
        {GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, true, false, true, true, 0)},
    };
    w.insert(w.end(), state.begin(), state.end());
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& sp : kSprites) {
        const uint32_t z = 0x1000u + 0x900u * static_cast<uint32_t>(&sp - kSprites);
        w.push_back({GS_RGBAQ, gsRgbaq(st.rgba)});
        w.push_back({GS_UV, gsUv(sp.u16, 8 + sp.y0 * 3)});
        w.push_back({GS_XYZ2, gsXyz2(sp.x0 * 16, sp.y0 * 16, z)});
        w.push_back({GS_UV, gsUv(sp.u16 + (sp.x1 - sp.x0) * sp.rate, 8 + sp.y0 * 3 + (sp.y1 - sp.y0) * 8)});
        w.push_back({GS_XYZ2, gsXyz2(sp.x1 * 16, sp.y1 * 16, z)});
      }
    }
    const GifPacket p = drawByReference(memory, w, want);
    for (const auto& k : kStateKernels) {
      if (!hostGsSetRasterKernel(k.kernel)) continue;
      draw(memory, p, HostDmaTiming::AtStart, got);
      EXPECT_EQ(firstDifference(want, got), "") << k.name << " kernel, state " << (&st - kStates);
    }
  }
}

// The register writes that put a specialised state in place, over a 128 x 128
// 16-bit frame and Z buffer, with a 64 x 64 texture; triangles follow.
std::vector<std::pair<int, uint64_t>> stateWrites(const Forced& f) {
  return {
      {GS_FRAME_1, gsFrame(0, 128, GS_PSMCT16)},
      {GS_ZBUF_1, gsZbuf(20 * 8192, GS_ZBUF_Z16, !f.zwrite)},
      {GS_SCISSOR_1, gsScissor(0, 127, 0, 127)},
      {GS_XYOFFSET_1, gsXyoffset(0, 0)},
      {GS_TEST_1, f.test},
      {GS_ALPHA_1, f.alpha | uint64_t{0x50} << 32},
      {GS_PABE, 0},
      {GS_FBA_1, 0},
      {GS_DTHE, f.region ? 0u : 1u},
      {GS_COLCLAMP, 1},
      {GS_TEX0_1, gsTex0(40 * 32, 1, GS_PSMCT32, 6, 6, f.tcc, 0, 0)},
      {GS_TEX1_1, gsTex1(true, true, 1)},
      {GS_CLAMP_1, f.region ? gsClamp(2, 2, 5, 50, 3, 40) : gsClamp(0, 0)},
      {GS_PRIM, gsPrim(GS_PRIM_TRIANGLE, f.iip, true, false, true, f.region, 0)},
  };
}

TEST_F(SpanRaster, EachSpecialisedStateDrawsTheReferencesPixels) {
  ASSERT_EQ(hostGsRasterSpecialisedStates(), static_cast<int>(std::size(kForced)));
  hostGsReset();
  for (int s = 0; s < hostGsRasterSpecialisedStates(); ++s) {
    for (const auto& k : kStateKernels) {
      if (!hostGsSetRasterKernel(k.kernel)) continue;
      const uint64_t before = hostGsRasterSpecialisedDrawn(s);
      compare(k.cases, 1, k.name, &kForced[s]);
      EXPECT_GT(hostGsRasterSpecialisedDrawn(s), before) << "state " << s << ", " << k.name << " kernel";
    }
    ASSERT_TRUE(hostGsSetRasterKernel(HostGsRasterKernel::Widest));
    compare(300, 3, "widest", &kForced[s]);
  }
}

// Perspective texture coordinates that fall on whole sixteenths of a texel
// (S / Q exactly n / 1024 on a 64-texel texture) with Q whose reciprocal is
// inexact: a product with the reciprocal may fall just short of n, where the
// quotient does not. Each specialised state, with every kernel.
TEST_F(SpanRaster, TextureCoordinatesOnWholeSixteenthsDrawTheReferencesPixels) {
  std::vector<uint8_t> memory(kUsedBytes);
  std::mt19937 g(0x51C7EE7u);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  hostGsReset();
  for (int s = 0; s < static_cast<int>(std::size(kForced)); ++s) {
    const Forced& f = kForced[s];
    std::vector<std::pair<int, uint64_t>> w = stateWrites(f);
    for (int c = 0; c < 21 * 21; ++c) {
      // Q an odd whole number, S and T exact multiples of Q / 1024.
      const float q = static_cast<float>(3 + 2 * (c % 61));
      const float sv = q * static_cast<float>(8 + c * 37 % 1000) / 1024.0f;
      const float tv = q * static_cast<float>(8 + c * 53 % 1000) / 1024.0f;
      const uint32_t x = static_cast<uint32_t>(c % 21) * 6, y = static_cast<uint32_t>(c / 21) * 6;
      const uint32_t corners[3][2] = {{x, y}, {x + 6, y}, {x, y + 6}};
      for (const auto& k : corners) {
        w.push_back({GS_RGBAQ, gsRgbaq(0x80604020u + static_cast<uint32_t>(c), q)});
        w.push_back({GS_ST, uint64_t{std::bit_cast<uint32_t>(sv)} | uint64_t{std::bit_cast<uint32_t>(tv)} << 32});
        w.push_back({GS_XYZ2, gsXyz2(k[0] * 16, k[1] * 16, 0xFFFF)});
      }
    }
    expectEveryKernelDrawsAsTheReference(s, w, memory);
  }
}


// A triangle by S, T and Q takes the span functions only where its texels
// are bounded by its vertices': every S, T and Q finite, the Qs of one sign
// and within 10^4 of each other; else the reference draws it. Either way the
// pixels are the reference's. Each kernel decides alike, at the edges too:
// among them a reach of texels (the least and most of the vertices' S / Q
// and T / Q, floored to sixteenths) just within the spans' 8191 texels and
// one just past it, by a floor below 0 that truncation would put a texel
// higher, or by a most's fraction that rounding would take up.
TEST_F(SpanRaster, PerspectiveTrianglesTakeTheSpansOnlyWhereTheirVerticesBoundTheirTexels) {
  constexpr float kInf = std::numeric_limits<float>::infinity(), kNaN = std::numeric_limits<float>::quiet_NaN();
  // S / Q, in sixteenths of the 64-texel texture: -24.5, whose texels reach
  // down to -4 (truncated or rounded, -3), -24 (to -3) and -25 (to -4);
  // 130990, which reaches up to 8188, and 130983.5, to 8187 (rounded, 8188).
  constexpr float kLow = -24.5f / 1024.0f, kLow24 = -24.0f / 1024.0f, kLow25 = -25.0f / 1024.0f;
  constexpr float kHigh = 130990.0f / 1024.0f, kHighFraction = 130983.5f / 1024.0f;
  static const struct {
    float q[3], s2, t2;  // vertex 2's S and T
    bool spans;
    const char* what;
    float sq = 0.25f, tq = 0.125f;  // vertices 0 and 1's S / Q and T / Q
  } kCases[] = {
      {{1.0f, 1.5f, 2.0f}, 0.5f, 0.5f, true, "plain"},
      {{-1.0f, -1.5f, -2.0f}, 0.5f, 0.5f, true, "every Q negative"},
      {{1.0f, 1e4f, 2.0f}, 0.5f, 0.5f, true, "Qs exactly 10^4 apart"},
      {{1.0f, 1.0001e4f, 2.0f}, 0.5f, 0.5f, false, "Qs just over 10^4 apart"},
      {{-1.0f, -2.0f, -1.0001e4f}, 0.5f, 0.5f, false, "negative Qs just over 10^4 apart"},
      {{1.0f, 0.0f, 2.0f}, 0.5f, 0.5f, false, "a Q of 0"},
      {{1.0f, -1.0f, 2.0f}, 0.5f, 0.5f, false, "Qs of both signs"},
      {{1.0f, 1.0f, kInf}, 0.5f, 0.5f, false, "an infinite Q"},
      {{1.0f, 1.0f, 1.0f}, kInf, 0.5f, false, "an infinite S"},
      {{1.0f, 1.0f, 1.0f}, 0.5f, kNaN, false, "a NaN T"},
      {{kNaN, 1.0f, 2.0f}, 0.5f, 0.5f, false, "a NaN Q at the first vertex"},
      {{1.0f, -0.0f, 2.0f}, 0.5f, 0.5f, false, "a Q of -0"},
      {{1.0f, 1.0f, 1.0f}, -kInf, 0.5f, false, "an infinite negative S"},
      {{1.0f, 1.0f, 1.0f}, 0.5f, 0.5f, false, "infinite Ts at the first two vertices", 0.25f, kInf},
      {{-1.0f, -1e4f, -2.0f}, 0.5f, 0.5f, true, "negative Qs exactly 10^4 apart"},
      {{1.0f, 2.0f, 4.0f}, 4.0f * kLow24, 0.5f, true, "U's reach 8191 texels, its least a whole -24", kHigh},
      {{1.0f, 2.0f, 4.0f}, 4.0f * kLow, 0.5f, false, "U's reach 8192 texels by its least's floor", kHigh},
      {{1.0f, 2.0f, 4.0f}, 4.0f * kLow25, 0.5f, true, "U's reach 8191 texels, its most's fraction floored",
       kHighFraction},
      {{-1.0f, -2.0f, -4.0f}, -4.0f * kLow, 0.5f, false, "U's reach 8192 texels by negative Qs", kHigh},
      {{1.0f, 2.0f, 4.0f}, 0.5f, 4.0f * kLow24, true, "V's reach 8191 texels, its least a whole -24", 0.25f, kHigh},
      {{1.0f, 2.0f, 4.0f}, 0.5f, 4.0f * kLow, false, "V's reach 8192 texels by its least's floor", 0.25f, kHigh},
      {{1.0f, 2.0f, 4.0f}, 0.5f, 4.0f * kLow25, true, "V's reach 8191 texels, its most's fraction floored", 0.25f,
       kHighFraction},
  };
  std::vector<uint8_t> memory(kUsedBytes), want(kUsedBytes), got(kUsedBytes);
  std::mt19937 g(0x9E75u);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  hostGsReset();
  constexpr int kState = 4;
  for (const auto& c : kCases) {
    std::vector<std::pair<int, uint64_t>> w = stateWrites(kForced[kState]);
    const uint32_t corners[3][2] = {{8, 8}, {40, 10}, {12, 36}};
    for (int i = 0; i < 3; ++i) {
      const float sv = i == 2 ? c.s2 : c.sq * c.q[i], tv = i == 2 ? c.t2 : c.tq * c.q[i];
      w.push_back({GS_RGBAQ, gsRgbaq(0x80604020u, c.q[i])});
      w.push_back({GS_ST, uint64_t{std::bit_cast<uint32_t>(sv)} | uint64_t{std::bit_cast<uint32_t>(tv)} << 32});
      w.push_back({GS_XYZ2, gsXyz2(corners[i][0] * 16, corners[i][1] * 16, 0x8000)});
    }
    const GifPacket p = drawByReference(memory, w, want);
    for (const auto& k : kStateKernels) {
      if (!hostGsSetRasterKernel(k.kernel)) continue;
      const uint64_t before = hostGsRasterSpecialisedDrawn(kState);
      draw(memory, p, HostDmaTiming::AtStart, got);
      EXPECT_EQ(hostGsRasterSpecialisedDrawn(kState) > before, c.spans) << c.what << ", " << k.name << " kernel";
      EXPECT_EQ(firstDifference(want, got), "") << c.what << ", " << k.name << " kernel";
    }
  }
}

// Triangles whose attributes run past their holds part of the way across:
// depth past the Z buffer's ceiling, Q through zero, S / Q past the texture
// coordinates' limit, and colours past 255 at the corners of the triangle's
// rectangle (a long thin triangle steep in colour), large and of a few
// groups; each beside one that stays inside every hold. Each specialised
// state, with every kernel.
TEST_F(SpanRaster, LevelStatesDrawAttributesPastTheirHoldsAsTheReference) {
  std::vector<uint8_t> memory(kUsedBytes);
  std::mt19937 g(0x401D5u);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  hostGsReset();
  struct Corner {
    uint32_t x, y, z, rgba;
    float s, t, q;
  };
  const std::vector<std::array<Corner, 3>> kTriangles = {
      // Depth from 0xF000 to 0x1F000: held at the ceiling on the right.
      {{{2, 2, 0xF000, 0x60404040, 0.2f, 0.2f, 1.0f},
        {60, 2, 0x1F000, 0x60808080, 0.8f, 0.2f, 1.0f},
        {2, 60, 0xF000, 0x60C0C0C0, 0.2f, 0.8f, 1.0f}}},
      // Q from 1 to -1: zero on a line through the triangle.
      {{{66, 2, 0x8000, 0x60404040, 0.3f, 0.3f, 1.0f},
        {124, 2, 0x8000, 0x60808080, 0.6f, 0.3f, -1.0f},
        {66, 60, 0x8000, 0x60C0C0C0, 0.3f, 0.6f, 1.0f}}},
      // S / Q past 2^24 sixteenths of a texel at one corner, Q vanishing there.
      {{{2, 66, 0x8000, 0x60404040, 0.5f, 0.5f, 1.0f},
        {60, 66, 0x8000, 0x60808080, 3.0e5f, 0.5f, 1.0f / 65536.0f},
        {2, 124, 0x8000, 0x60C0C0C0, 0.5f, -2.0e5f, 1.0f}}},
      // A sliver from 0 to 255 in red over two pixels down: its rectangle's
      // corners reach far past both ends of the byte.
      {{{66, 66, 0x8000, 0x60404000, 0.2f, 0.2f, 1.0f},
        {124, 68, 0x8000, 0x604040FF, 0.8f, 0.3f, 1.0f},
        {66, 70, 0x8000, 0x604040FF, 0.2f, 0.4f, 1.0f}}},
      // Triangles of a few groups, which take every hold without looking at
      // their corners: depth past the ceiling over four rows of one group;
      // Q through zero with S / Q past the limit; red past both ends.
      {{{48, 44, 0xFFF0, 0x60404040, 0.2f, 0.2f, 1.0f},
        {54, 44, 0x3FFFF, 0x60808080, 0.3f, 0.2f, 1.0f},
        {48, 47, 0xFFF0, 0x60C0C0C0, 0.2f, 0.3f, 1.0f}}},
      {{{112, 44, 0x8000, 0x60404040, 0.3f, 0.3f, 1.0f},
        {118, 44, 0x8000, 0x60808080, 3.0e5f, 0.3f, -1.0f / 65536.0f},
        {112, 48, 0x8000, 0x60C0C0C0, 0.3f, 0.6f, 1.0f}}},
      {{{112, 52, 0x8000, 0x60404000, 0.2f, 0.2f, 1.0f},
        {118, 53, 0x8000, 0x604040FF, 0.8f, 0.3f, 1.0f},
        {112, 54, 0x8000, 0x604040FF, 0.2f, 0.4f, 1.0f}}},
      // The same three across a boundary of eight pixels inside their group:
      // with AVX2 those within eight take eight pixels at a time instead.
      {{{4, 61, 0xFFF0, 0x60404040, 0.2f, 0.2f, 1.0f},
        {10, 61, 0x3FFFF, 0x60808080, 0.3f, 0.2f, 1.0f},
        {4, 64, 0xFFF0, 0x60C0C0C0, 0.2f, 0.3f, 1.0f}}},
      {{{20, 61, 0x8000, 0x60404040, 0.3f, 0.3f, 1.0f},
        {26, 61, 0x8000, 0x60808080, 3.0e5f, 0.3f, -1.0f / 65536.0f},
        {20, 65, 0x8000, 0x60C0C0C0, 0.3f, 0.6f, 1.0f}}},
      {{{36, 61, 0x8000, 0x60404000, 0.2f, 0.2f, 1.0f},
        {42, 62, 0x8000, 0x604040FF, 0.8f, 0.3f, 1.0f},
        {36, 63, 0x8000, 0x604040FF, 0.2f, 0.4f, 1.0f}}},
      // Inside every hold.
      {{{70, 80, 0x4000, 0x50406080, 0.25f, 0.25f, 1.0f},
        {120, 84, 0x6000, 0x70605040, 0.75f, 0.3f, 1.5f},
        {74, 124, 0x5000, 0x60505050, 0.3f, 0.75f, 1.25f}}},
  };
  for (int s = 0; s < static_cast<int>(std::size(kForced)); ++s) {
    std::vector<std::pair<int, uint64_t>> w = stateWrites(kForced[s]);
    for (const auto& tri : kTriangles) {
      for (const Corner& c : tri) {
        w.push_back({GS_RGBAQ, gsRgbaq(c.rgba, c.q)});
        w.push_back({GS_ST, uint64_t{std::bit_cast<uint32_t>(c.s * c.q)} |
                                uint64_t{std::bit_cast<uint32_t>(c.t * c.q)} << 32});
        // By UV (the region states), texel 0 to 63 across the texture.
        w.push_back({GS_UV, gsUv(static_cast<uint32_t>(std::clamp(c.s, 0.0f, 1.0f) * 1023.0f),
                                 static_cast<uint32_t>(std::clamp(c.t, 0.0f, 1.0f) * 1023.0f))});
        w.push_back({GS_XYZ2, gsXyz2(c.x * 16, c.y * 16, c.z)});
      }
    }
    expectEveryKernelDrawsAsTheReference(s, w, memory);
  }
}

// Triangles whose edges run through pixel centres, so that an edge's bound
// at a row is a whole division (no remainder) and the row ends on the
// edge's own column: at 45 degrees and at slopes of 2 and 1/2, either
// winding, small (drawn eight pixels at a time) and large (by groups), with
// vertices left of and above the window (negative dividends, as are the
// steps of edges leaning left). Each specialised state, with every kernel.
TEST_F(SpanRaster, TrianglesWithEdgesThroughPixelCentresDrawAsTheReference) {
  std::vector<uint8_t> memory(kUsedBytes);
  std::mt19937 g(0xED6E5u);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  hostGsReset();
  // Window pixels; the offset puts the window's corner at 100, 100.
  static const int kTriangles[][3][2] = {
      {{3, 3}, {7, 3}, {3, 7}},          {{13, 3}, {13, 7}, {17, 3}},    {{24, 2}, {28, 10}, {20, 10}},
      {{34, 2}, {30, 4}, {38, 4}},      {{-5, 14}, {6, 14}, {-5, 25}},  {{20, -6}, {30, 4}, {10, 4}},
      {{-20, 30}, {60, 30}, {-20, 110}}, {{70, -20}, {126, 36}, {70, 36}}, {{100, 40}, {60, 120}, {124, 104}},
      {{-30, 120}, {50, 40}, {40, 126}},
  };
  for (int s = 0; s < static_cast<int>(std::size(kForced)); ++s) {
    std::vector<std::pair<int, uint64_t>> w = stateWrites(kForced[s]);
    w.push_back({GS_XYOFFSET_1, gsXyoffset(100 * 16, 100 * 16)});
    uint32_t n = 0;
    for (const auto& tri : kTriangles) {
      for (const auto& c : tri) {
        ++n;
        const float q = 1.0f + 0.25f * static_cast<float>(n % 3);
        const float u = static_cast<float>(c[0] + 40) / 200.0f, v = static_cast<float>(c[1] + 40) / 200.0f;
        w.push_back({GS_RGBAQ, gsRgbaq(0x50000000u + (n * 0x2F1B37u & 0x3FFFFFu) + 0x202020u, q)});
        w.push_back({GS_ST, uint64_t{std::bit_cast<uint32_t>(u * q)} | uint64_t{std::bit_cast<uint32_t>(v * q)} << 32});
        w.push_back({GS_UV, gsUv(static_cast<uint32_t>(u * 1023.0f), static_cast<uint32_t>(v * 1023.0f))});
        w.push_back({GS_XYZ2, gsXyz2(static_cast<uint32_t>(c[0] + 100) * 16, static_cast<uint32_t>(c[1] + 100) * 16,
                                     0x9000 + 0x40 * (n % 97))});
      }
    }
    expectEveryKernelDrawsAsTheReference(s, w, memory);
  }
}

// Narrow triangles, whose rows seldom fill a group of sixteen: rows of one
// pixel up to seventeen, starting at several places in their sixteen (either
// side of its middle and of its end, so that rows cross into the next group
// and line), from even and odd first rows, at fractions of a pixel; each as a
// triangle narrowing downward and as a leaning sliver. Each specialised state,
// with every kernel.
TEST_F(SpanRaster, LevelStatesDrawNarrowTrianglesAsTheReference) {
  std::vector<uint8_t> memory(kUsedBytes);
  std::mt19937 g(0x5117E2u);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  hostGsReset();
  constexpr int kStarts[] = {0, 3, 7, 8, 13, 15};
  constexpr int kWidths[] = {1, 2, 5, 8, 9, 16, 17};
  struct Corner {
    uint32_t x, y;  // in sixteenths of a pixel
    float s, t, q;
  };
  std::vector<std::array<Corner, 3>> triangles;
  int i = 0;
  for (int start : kStarts) {
    for (int width : kWidths) {
      const uint32_t x = static_cast<uint32_t>(32 * (i % 4) + start) * 16 + static_cast<uint32_t>(i * 5 % 16);
      const uint32_t y = static_cast<uint32_t>(11 * (i / 4) + i % 2) * 16 + static_cast<uint32_t>(i * 3 % 16);
      const uint32_t w = static_cast<uint32_t>(width) * 16, h = 9 * 16;
      const float s = static_cast<float>(i % 4) * 0.25f, t = static_cast<float>(i / 4) / 11.0f;
      triangles.push_back({{{x, y, s, t, 1.0f}, {x + w, y, s + 0.2f, t, 1.25f}, {x, y + h, s, t + 0.1f, 1.5f}}});
      triangles.push_back({{{x, y, s, t, 1.0f}, {x + w, y + h, s + 0.2f, t + 0.1f, 1.5f}, {x + 24, y + h, s, t + 0.1f, 1.25f}}});
      ++i;
    }
  }
  for (int st = 0; st < static_cast<int>(std::size(kForced)); ++st) {
    std::vector<std::pair<int, uint64_t>> w = stateWrites(kForced[st]);
    // A dither matrix whose four rows differ.
    w.push_back({GS_DIMX, 0x7316'5402'6135'2074ull});
    uint32_t n = 0;
    for (const auto& tri : triangles) {
      for (const Corner& c : tri) {
        ++n;
        w.push_back({GS_RGBAQ, gsRgbaq(0x50000000u + (n * 0x2F1B37u & 0x3FFFFFu) + 0x202020u, c.q)});
        w.push_back({GS_ST, uint64_t{std::bit_cast<uint32_t>(c.s * c.q)} |
                                uint64_t{std::bit_cast<uint32_t>(c.t * c.q)} << 32});
        // By UV (the region states), texel 0 to 63 across the texture.
        w.push_back({GS_UV, gsUv(static_cast<uint32_t>(std::clamp(c.s, 0.0f, 1.0f) * 1023.0f),
                                 static_cast<uint32_t>(std::clamp(c.t, 0.0f, 1.0f) * 1023.0f))});
        w.push_back({GS_XYZ2, gsXyz2(c.x, c.y, 0x9000 + 0x40 * (n % 97))});
      }
    }
    expectEveryKernelDrawsAsTheReference(st, w, memory);
  }
}

// Depth on ties and at the Z buffer's ceiling (each triangle drawn twice, the
// second time over its own depth), and colours stepping by half a unit a
// pixel, so that their planes land on whole values and a group's ends often
// differ by one: each specialised state, with every kernel.
TEST_F(SpanRaster, LevelStatesDrawDepthTiesAndWholeColourStepsAsTheReference) {
  std::vector<uint8_t> memory(kUsedBytes);
  std::mt19937 g(0x7135u);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  hostGsReset();
  for (int s = 0; s < static_cast<int>(std::size(kForced)); ++s) {
    const Forced& f = kForced[s];
    std::vector<std::pair<int, uint64_t>> w = stateWrites(f);
    for (int pass = 0; pass < 2; ++pass) {
      for (int c = 0; c < 16; ++c) {
        const uint32_t x = static_cast<uint32_t>(c % 4) * 32, y = static_cast<uint32_t>(c / 4) * 32;
        // Above the ceiling (held to it) or a depth of its own, the same both times.
        const uint32_t z = c % 2 ? 0x1FFFFu : 0x4000u + static_cast<uint32_t>(c) * 0x0800u;
        const uint32_t corners[3][2] = {{x, y}, {x + 32, y}, {x, y + 32}};
        for (int k = 0; k < 3; ++k) {
          // 16 units across the 32 pixels each way: half a unit a pixel.
          const uint32_t base = 0x40u + static_cast<uint32_t>(c) * 4u;
          const uint32_t r = base + (k == 1 ? 16u : 0u), gr = base + (k == 2 ? 16u : 0u);
          const uint32_t rgba = r | gr << 8 | (base + 8u) << 16 | (0x60u + (k == 1 ? 16u : 0u)) << 24;
          const float q = 1.0f + static_cast<float>(k) / 8.0f;
          const float sv = q * static_cast<float>(corners[k][0] + 3) / 96.0f;
          const float tv = q * static_cast<float>(corners[k][1] + 5) / 96.0f;
          w.push_back({GS_RGBAQ, gsRgbaq(rgba, q)});
          w.push_back({GS_ST, uint64_t{std::bit_cast<uint32_t>(sv)} | uint64_t{std::bit_cast<uint32_t>(tv)} << 32});
          w.push_back({GS_XYZ2, gsXyz2(corners[k][0] * 16, corners[k][1] * 16, z)});
        }
      }
    }
    expectEveryKernelDrawsAsTheReference(s, w, memory);
  }
}

// Vertex colours that keep their value along each row: a mesh lit flat (one
// colour at every corner), a shade down the screen (the corners of a level
// edge alike), and channels of each kind in one triangle (red and alpha across,
// green and blue down), on triangles from a few pixels to more than a group
// wide, upright and leaning. Each specialised state, with every kernel.
TEST_F(SpanRaster, LevelStatesDrawColoursLevelAlongRowsAsTheReference) {
  std::vector<uint8_t> memory(kUsedBytes);
  std::mt19937 g(0x1E7E1u);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  hostGsReset();
  // Corner k's colour in each kind (k 1 is the level edge's right end).
  auto colour = [](int kind, int k, uint32_t c) {
    const uint32_t base = 0x20u + 9u * c, down = k == 2 ? 0x5Bu : 0u, across = k == 1 ? 0x37u : 0u;
    switch (kind) {
      case 0: return 0x60000000u | base << 16 | (base + 5u) << 8 | (base + 11u);
      case 1: return (0x50u + down) << 24 | (base + down) << 16 | (base + 3u) << 8 | (base + 2u * down / 3u);
      default: return (0x40u + across) << 24 | (base + down) << 16 | (base + down / 2u) << 8 | (base + across);
    }
  };
  constexpr uint32_t kSizes[] = {3, 7, 16, 23, 37};
  for (int s = 0; s < static_cast<int>(std::size(kForced)); ++s) {
    std::vector<std::pair<int, uint64_t>> w = stateWrites(kForced[s]);
    uint32_t c = 0;
    for (int kind = 0; kind < 3; ++kind) {
      for (uint32_t size : kSizes) {
        for (uint32_t lean = 0; lean < 2; ++lean, ++c) {
          const uint32_t x = (c % 3) * 42 + c % 5, y = (c / 3) * 12 + c % 2;
          const uint32_t corners[3][2] = {{x, y}, {x + size, y}, {x + lean * size / 2, y + std::min(size, 11u)}};
          for (int k = 0; k < 3; ++k) {
            const float q = 1.0f + static_cast<float>(k) / 8.0f;
            const float sv = q * static_cast<float>(corners[k][0] + 3) / 128.0f;
            const float tv = q * static_cast<float>(corners[k][1] + 5) / 128.0f;
            w.push_back({GS_RGBAQ, gsRgbaq(colour(kind, k, c), q)});
            w.push_back({GS_ST, uint64_t{std::bit_cast<uint32_t>(sv)} | uint64_t{std::bit_cast<uint32_t>(tv)} << 32});
            w.push_back({GS_UV, gsUv(corners[k][0] * 8, corners[k][1] * 8)});
            w.push_back({GS_XYZ2, gsXyz2(corners[k][0] * 16 + 5, corners[k][1] * 16 + 3, 0x8000 + 0x100 * c)});
          }
        }
      }
    }
    expectEveryKernelDrawsAsTheReference(s, w, memory);
  }
}

// Texels across a repeating texture's right edge and its left (where a lane's
// second column wraps to the row's first) and a clamped region's (where it is
// the first again), in groups whose other lanes' columns follow each other;
// and so steep that a group's columns wrap several times and the lanes past a
// row's ends lie far outside the texture. Z from the random memory leaves lanes
// of most groups out. The wide rows read a group's two texels across as one
// word only where every live lane's second column follows its first. Each
// specialised state, with every kernel.
TEST_F(SpanRaster, LevelStatesDrawTexelsAcrossTheTexturesEdgesAsTheReference) {
  std::vector<uint8_t> memory(kUsedBytes);
  std::mt19937 g(0xED6E5u);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  hostGsReset();
  struct Corner {
    uint32_t x, y;  // in pixels
    float u, v;     // in texels of the 64 x 64 texture; the region is 5 .. 50 by 3 .. 40
  };
  static const std::array<Corner, 3> kTriangles[] = {
      // Across the repeating texture's right and bottom edges, and the region's.
      {{{0, 0, 56.0f, 56.0f}, {60, 4, 72.0f, 60.0f}, {4, 40, 58.0f, 76.0f}}},
      // Across the region's right edge, inside the repeating texture.
      {{{64, 0, 44.0f, 10.0f}, {127, 2, 56.0f, 12.0f}, {66, 40, 45.0f, 30.0f}}},
      // From the left edge: the repeating texture's first column wraps to its
      // last, and across the region's left edge.
      {{{0, 44, 0.0f, 20.0f}, {60, 46, 10.0f, 22.0f}, {2, 84, 1.0f, 36.0f}}},
      // Five texels a pixel across: several wraps in a group.
      {{{64, 44, 0.0f, 0.0f}, {124, 46, 300.0f, 30.0f}, {66, 84, 10.0f, 200.0f}}},
      // A sliver a few pixels wide, 200 texels a pixel across and down.
      {{{10, 90, 0.0f, 0.0f}, {14, 91, 800.0f, 5.0f}, {11, 126, 5.0f, 900.0f}}},
  };
  for (int s = 0; s < static_cast<int>(std::size(kForced)); ++s) {
    std::vector<std::pair<int, uint64_t>> w = stateWrites(kForced[s]);
    uint32_t n = 0;
    for (const auto& tri : kTriangles) {
      for (const Corner& c : tri) {
        const float q = 1.0f + static_cast<float>(n % 3) / 4.0f;
        ++n;
        w.push_back({GS_RGBAQ, gsRgbaq(0x60000000u + n * 0x0B0D0Fu, q)});
        w.push_back({GS_ST, uint64_t{std::bit_cast<uint32_t>(c.u / 64.0f * q)} |
                                uint64_t{std::bit_cast<uint32_t>(c.v / 64.0f * q)} << 32});
        w.push_back({GS_UV, gsUv(static_cast<uint32_t>(c.u * 16.0f), static_cast<uint32_t>(c.v * 16.0f))});
        w.push_back({GS_XYZ2, gsXyz2(c.x * 16, c.y * 16, 0x8000 + 0x100 * n)});
      }
    }
    expectEveryKernelDrawsAsTheReference(s, w, memory);
  }
}

// Alphas on the alpha test's reference and either side of it, under every
// comparison that tests: the texture's alpha in bands of eight texels (so the
// filter leaves each band's inside as it is) of the reference, one below and
// one above it, and vertex alphas that keep it (128) or move it by one or
// to an end; references at both ends of the range and in its middle. Each
// alpha-tested specialised state, with every kernel.
TEST_F(SpanRaster, LevelStatesTestAlphasOnTheirReferenceAsTheReference) {
  std::vector<uint8_t> memory(kUsedBytes);
  std::mt19937 g(0xA12EFu);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  hostGsReset();
  constexpr uint32_t kRefs[] = {0x00, 0x7F, 0x80, 0xFF};
  constexpr uint32_t kMethods[] = {2, 3, 4, 5, 6, 7};  // less, lequal, equal, gequal, greater, notequal
  constexpr uint32_t kVertexAlphas[] = {0x80, 0x7F, 0x81, 0x00, 0xFF};
  for (int s = 0; s < static_cast<int>(std::size(kForced)); ++s) {
    const Forced& f = kForced[s];
    if (!(f.test & 1)) continue;
    for (uint32_t ref : kRefs) {
      // The bands' alphas across the 64 texels: the reference, one below, one
      // above, and again; held to 0 .. 255.
      std::vector<std::pair<int, uint64_t>> w = textureUpload64([&](uint32_t x, uint32_t) {
        const int step[] = {0, -1, 1, 0, 1, -1, 0, 0};
        const uint32_t a = static_cast<uint32_t>(std::clamp(static_cast<int>(ref) + step[x / 8], 0, 255));
        return a << 24 | (static_cast<uint32_t>(g()) & 0xFFFFFF);
      });
      const std::vector<std::pair<int, uint64_t>> state = stateWrites(f);
      w.insert(w.end(), state.begin(), state.end());
      uint32_t n = 0;
      for (uint32_t method : kMethods) {
        w.push_back({GS_TEST_1, gsTest(true, method, ref, 0, false, false, true, 2)});
        for (uint32_t alpha : kVertexAlphas) {
          // A rectangle of two triangles, 24 x 12 pixels, the texture once across it.
          const uint32_t x = (n % 4) * 32, y = (n / 4) * 13;
          ++n;
          const uint32_t corners[6][2] = {{x, y}, {x + 24, y}, {x, y + 12}, {x + 24, y}, {x + 24, y + 12}, {x, y + 12}};
          for (const auto& c : corners) {
            const float sv = static_cast<float>(c[0] - x) / 24.0f, tv = static_cast<float>(c[1] - y) / 12.0f;
            w.push_back({GS_RGBAQ, gsRgbaq(alpha << 24 | 0x708090u, 1.0f)});
            w.push_back({GS_ST, uint64_t{std::bit_cast<uint32_t>(sv)} | uint64_t{std::bit_cast<uint32_t>(tv)} << 32});
            w.push_back({GS_XYZ2, gsXyz2(c[0] * 16, c[1] * 16, 0xFFC0 + n)});
          }
        }
      }
      expectEveryKernelDrawsAsTheReference(s, w, memory);
    }
  }
}

// Triangles taller than the bands (of 64 rows) down a 512-row frame, so that
// a band draws several strips of one triangle, each strip starting its rows
// part of the way down; drawn again over themselves on even rows only, then
// on odd rows only. Each specialised state, with every kernel.
TEST_F(SpanRaster, LevelStatesDrawTrianglesTallerThanTheBandsAsTheReference) {
  std::vector<uint8_t> memory(kUsedBytes);
  std::mt19937 g(0x7A11u);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  hostGsReset();
  // Two down nearly the whole frame, one starting and ending mid-band, and a
  // sliver a few pixels wide down five bands.
  constexpr uint32_t kTriangles[][3][2] = {{{0, 0}, {127, 5}, {20, 511}},
                                           {{100, 2}, {127, 509}, {0, 300}},
                                           {{5, 60}, {120, 70}, {64, 450}},
                                           {{3, 130}, {9, 131}, {5, 400}}};
  for (int s = 0; s < static_cast<int>(std::size(kForced)); ++s) {
    std::vector<std::pair<int, uint64_t>> w = stateWrites(kForced[s]);
    w.push_back({GS_SCISSOR_1, gsScissor(0, 127, 0, 511)});
    uint32_t c = 0;
    for (uint64_t scanmsk : {0u, 2u, 3u}) {
      w.push_back({GS_SCANMSK, scanmsk});
      for (const auto& tri : kTriangles) {
        for (int k = 0; k < 3; ++k, ++c) {
          const uint32_t x = tri[k][0], y = tri[k][1];
          const float q = 1.0f + static_cast<float>(k) / 4.0f;
          const float sv = q * static_cast<float>(x) / 64.0f, tv = q * static_cast<float>(y) / 64.0f;
          w.push_back({GS_RGBAQ, gsRgbaq(0x40302010u + c * 0x0B0D0F11u, q)});
          w.push_back({GS_ST, uint64_t{std::bit_cast<uint32_t>(sv)} | uint64_t{std::bit_cast<uint32_t>(tv)} << 32});
          w.push_back({GS_UV, gsUv(x * 8, y * 2)});
          w.push_back({GS_XYZ2, gsXyz2(x * 16 + 3, y * 16 + 7, 0x4000 + 0x400 * c)});
        }
      }
    }
    expectEveryKernelDrawsAsTheReference(s, w, memory);
  }
}

// Sprites that copy a 16-bit texture's colours into a 32-bit frame (the
// game's way from its draw buffer to the display's) at several scales,
// offsets, filters and clips, under drawing states that leave the colours as
// they are and a few that do not; on one thread and on band workers.
TEST_F(SpanRaster, CopiesOfA16BitTextureDrawTheReferencesPixels) {
  std::vector<uint8_t> memory(kUsedBytes), want(kUsedBytes), got(kUsedBytes);
  std::mt19937 g(0xC0FFEEu);
  for (uint8_t& b : memory) b = static_cast<uint8_t>(g());
  // Texel rectangle (sixteenths) onto pixel rectangle (sixteenths).
  static const struct {
    const char* what;
    uint32_t u0, v0, u1, v1, x0, y0, x1, y1;
  } kShapes[] = {
      {"halved", 16, 16, 1040, 1040, 0, 0, 512, 512},
      {"halved from an odd pixel", 16, 16, 1040, 528, 5 * 16, 3 * 16, 37 * 16, 19 * 16},
      // Columns three quarters of the way, rows five eighths from an odd texel row.
      {"halved between texels", 20, 34, 1044, 1058, 0, 0, 512, 512},
      {"halved, ending inside a group of eight", 16, 16, 16 + 32 * 43, 16 + 32 * 43, 16 * 16, 16 * 16, 59 * 16,
       59 * 16},
      {"halved from a pixel inside a group of eight", 16, 16, 16 + 32 * 24, 16 + 32 * 24, 20 * 16, 16 * 16, 44 * 16,
       40 * 16},
      // Groups of eight across a page of the frame each way, and of the texture.
      {"halved across pages", 16, 16, 16 + 32 * 40, 16 + 32 * 40, 40 * 16, 24 * 16, 80 * 16, 64 * 16},
      // Rows from an odd one, so that a frame column's first row is drawn alone.
      {"halved from an odd row", 16, 16, 16 + 32 * 24, 16 + 32 * 24, 8 * 16, 17 * 16, 32 * 16, 41 * 16},
      // Each pixel row from an odd texel row and the next, which lie in two columns.
      {"halved from an odd texel row", 16, 32, 16 + 32 * 24, 32 + 32 * 24, 8 * 16, 16 * 16, 32 * 16, 40 * 16},
      // Texels 2i and 2i + 1 still, at fractions from 15 down to 8.
      {"nearly halved", 23, 16, 527, 528, 16 * 16, 16 * 16, 32 * 16, 32 * 16},
      {"same size", 0, 0, 1024, 1024, 3 * 16, 5 * 16, 67 * 16, 69 * 16},
      {"magnified", 160, 160, 672, 672, 0, 0, 1024, 1024},
      {"two thirds", 0, 0, 1536, 1536, 8, 8, 1032, 1032},
      {"flipped", 1024, 0, 0, 1024, 0, 0, 1024, 1024},
      {"off the texture's edge", 1024, 1024, 2048, 2048, 0, 0, 512, 512},
      {"clipped by the scissor", 16, 16, 2064, 2064, 16 * 16 + 7, 16 * 16, 80 * 16 + 7, 80 * 16},
  };
  static const struct {
    const char* what;
    uint32_t rgba, tfx, filter;
    uint64_t test, alpha;
    bool abe, zmask, fba;
    uint32_t scanmsk;
  } kStates[] = {
      {"the game's copy", 0x00808080, 2, 1, gsTest(true, 0, 0, 1, false, false, true, 1), gsAlpha(0, 1, 2, 1, 128),
       true, false, false, 0},
      {"the game's copy on even rows", 0x00808080, 2, 1, gsTest(true, 0, 0, 1, false, false, true, 1),
       gsAlpha(0, 1, 2, 1, 128), true, false, false, 3},
      {"decal, nearest, FBA", 0x40808080, 1, 0, gsTest(false, 0, 0, 0, false, false, false, 1), 0, false, true, true,
       0},
      {"modulate, blend A = B", 0x90808080, 0, 1, gsTest(true, 6, 0x80, 0, false, false, true, 1),
       gsAlpha(1, 1, 1, 0, 0), true, true, false, 2},
      {"modulate by less than one", 0x807F8080, 0, 1, gsTest(false, 0, 0, 0, false, false, false, 1), 0, false,
       true, false, 0},
      {"a real blend", 0x00808080, 2, 1, gsTest(true, 0, 0, 1, false, false, true, 1), gsAlpha(0, 1, 2, 1, 100),
       true, false, false, 0},
      {"Z written", 0x00808080, 1, 1, gsTest(false, 0, 0, 0, false, false, true, 1), 0, false, false, false, 0},
  };
  hostGsReset();
  for (int threads : {1, 3}) {
    hostGsSetRasterThreads(threads);
    for (const auto& st : kStates) {
      std::vector<std::pair<int, uint64_t>> w = {
          {GS_FRAME_1, gsFrame(0, 128, GS_PSMCT32)},
          {GS_ZBUF_1, gsZbuf(16 * 8192, GS_ZBUF_Z32, st.zmask)},
          {GS_SCISSOR_1, gsScissor(16, 111, 16, 100)},
          {GS_XYOFFSET_1, gsXyoffset(0, 0)},
          {GS_TEST_1, st.test},
          {GS_ALPHA_1, st.alpha},
          {GS_PABE, 0},
          {GS_FBA_1, st.fba},
          {GS_DTHE, 1},
          {GS_COLCLAMP, 1},
          {GS_SCANMSK, st.scanmsk},
          {GS_TEX0_1, gsTex0(40 * 32, 2, GS_PSMCT16, 7, 7, 0, st.tfx, 0)},
          {GS_TEX1_1, gsTex1(true, st.filter != 0, st.filter)},
          {GS_CLAMP_1, gsClamp(1, 0)},
          {GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, true, false, st.abe, true, 0)},
      };
      for (const auto& sh : kShapes) {
        std::vector<std::pair<int, uint64_t>> one = w;
        one.push_back({GS_RGBAQ, gsRgbaq(st.rgba)});
        one.push_back({GS_UV, gsUv(sh.u0, sh.v0)});
        one.push_back({GS_XYZ2, gsXyz2(sh.x0, sh.y0, 5)});
        one.push_back({GS_UV, gsUv(sh.u1, sh.v1)});
        one.push_back({GS_XYZ2, gsXyz2(sh.x1, sh.y1, 5)});
        GifPacket p;
        p.ads(one);
        hostGsSetRaster(HostGsRaster::Reference);
        draw(memory, p, HostDmaTiming::AtStart, want);
        hostGsSetRaster(HostGsRaster::Spans);
        draw(memory, p, HostDmaTiming::AtStart, got);
        EXPECT_EQ(firstDifference(want, got), "") << st.what << ", " << sh.what << ", " << threads << " thread(s)";
      }
    }
  }
}

}  // namespace
