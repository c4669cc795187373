// The host GS's fill rates. A full 1024 x 512 16-bit frame with a Z buffer,
// cleared and then covered by layers of textured, blended sprites, the way a
// game frame fills the draw buffer (a field's quarter is 5 ms); the frame's
// clear beside a memset of the same bytes; and each kind of drawing through
// the span rasteriser beside the reference rasteriser, in pixels a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/gs.h"
#include "platform/gsregs.h"

namespace {

struct Packet {
  std::vector<uint64_t> q{0, kGsGifRegsAD};
  void ad(int reg, uint64_t value) {
    q.push_back(value);
    q.push_back(static_cast<uint64_t>(reg));
  }
  // Closes the packet: its tag counts the writes.
  const std::vector<uint64_t>& done() {
    q[0] = gsGifTagLow(static_cast<uint32_t>(q.size() / 2 - 1), true, 1);
    return q;
  }
};

void feed(const std::vector<uint64_t>& q) {
  hostGsFeed(HostGifPath::Path3, q.data(), q.size() / 2);
  hostGsWaitIdle();
}

// The game's draw buffer: 1024 x 512, 16-bit colour and Z, dithered.
void drawBuffer16(Packet& p) {
  p.ad(GS_FRAME_1, gsFrame(0, 1024, GS_PSMCT16));
  p.ad(GS_ZBUF_1, gsZbuf(0x100000, GS_ZBUF_Z16, false));
  p.ad(GS_SCISSOR_1, gsScissor(0, 1023, 0, 511));
  p.ad(GS_XYOFFSET_1, gsXyoffset(0, 0));
  p.ad(GS_DTHE, 1);
  p.ad(GS_DIMX, 0x1212303012123030ull);
}

// The frame's clear as the game sends it: 16 sprites of 64 x 512 over colour
// and Z, the Z test passing all.
void clear(Packet& p) {
  p.ad(GS_TEST_1, gsTest(false, 0, 0, 0, false, false, true, 1));
  p.ad(GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, false, false, false, false, 0));
  p.ad(GS_RGBAQ, gsRgbaq(0x80402010));
  for (int x = 0; x < 1024; x += 64) {
    p.ad(GS_XYZ2, gsXyz2(static_cast<uint32_t>(x) * 16, 0, 0));
    p.ad(GS_XYZ2, gsXyz2(static_cast<uint32_t>(x + 64) * 16, 512 * 16, 0));
  }
}

constexpr uint32_t kTexture = 0x311000;  // a 64 x 64 32-bit texture
constexpr uint32_t kDisplay = 0x200000;  // a 512 x 256 32-bit display buffer

void uploadTexture() {
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      hostGsWritePixel(GS_PSMCT32, kTexture / 256, 1, x, y,
                       0x80000000u | static_cast<uint32_t>(x * 4) | static_cast<uint32_t>(y * 4) << 8 |
                           static_cast<uint32_t>((x ^ y) & 0x3F) << 26);
}

// Sprites of the texture, modulated, their texels alpha-tested and blended
// over the frame by their alpha, (Cs - Cd) As + Cd: the game's textured
// layers, text and HUD, each with a filter (TEX1) and tests (TEST) of its own.
void blendedTextureSprites(Packet& p, uint64_t tex1, uint64_t test) {
  p.ad(GS_TEX0_1, gsTex0(kTexture / 256, 1, GS_PSMCT32, 6, 6, true, 0, 0));
  p.ad(GS_TEX1_1, tex1);
  p.ad(GS_ALPHA_1, gsAlpha(0, 1, 0, 1, 0));
  p.ad(GS_TEST_1, test);
  p.ad(GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, true, false, true, true, 0));
}

std::vector<uint64_t> framePacket(int layers) {
  Packet p;
  drawBuffer16(p);
  clear(p);
  // Textured, blended layers with a Z test, each covering the frame in 64 x 64 sprites.
  blendedTextureSprites(p, gsTex1(true, true, 1), gsTest(true, 6, 0, 1, false, false, true, 2));
  for (int layer = 0; layer < layers; ++layer) {
    for (int y = 0; y < 512; y += 64) {
      for (int x = 0; x < 1024; x += 64) {
        p.ad(GS_RGBAQ, gsRgbaq(0x80808080u - static_cast<uint32_t>(layer) * 0x10));
        p.ad(GS_UV, gsUv(8, 8));
        p.ad(GS_XYZ2, gsXyz2(static_cast<uint32_t>(x) * 16, static_cast<uint32_t>(y) * 16, 100 + layer));
        p.ad(GS_UV, gsUv(64 * 16 + 8, 64 * 16 + 8));
        p.ad(GS_XYZ2, gsXyz2(static_cast<uint32_t>(x + 64) * 16, static_cast<uint32_t>(y + 64) * 16, 100 + layer));
      }
    }
  }
  return p.done();
}

void BM_gsFillFrame16(benchmark::State& state) {
  hostGsReset();
  uploadTexture();
  const int layers = static_cast<int>(state.range(0));
  const std::vector<uint64_t> packet = framePacket(layers);
  for (auto _ : state) feed(packet);
  state.SetItemsProcessed(state.iterations() * int64_t{1024} * 512 * (1 + layers));
  state.SetLabel("pixels");
}
BENCHMARK(BM_gsFillFrame16)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

// The same frame through the reference rasteriser alone, as the GS drew it
// before the span rasteriser.
void BM_gsFillFrame16Reference(benchmark::State& state) {
  hostGsSetRaster(HostGsRaster::Reference);
  BM_gsFillFrame16(state);
  hostGsSetRaster(HostGsRaster::Spans);
}
BENCHMARK(BM_gsFillFrame16Reference)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

// The clear alone, and a memset of the same 2 MB of colour and Z.
void BM_gsClearFrame16(benchmark::State& state) {
  hostGsReset();
  Packet p;
  drawBuffer16(p);
  clear(p);
  const std::vector<uint64_t> packet = p.done();
  for (auto _ : state) feed(packet);
  state.SetBytesProcessed(state.iterations() * int64_t{1024} * 512 * 4);
}
BENCHMARK(BM_gsClearFrame16)->Unit(benchmark::kMicrosecond);

void BM_memsetFrame16(benchmark::State& state) {
  std::vector<uint8_t> frame(1024 * 512 * 4);
  for (auto _ : state) {
    std::memset(frame.data(), 0x42, frame.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{1024} * 512 * 4);
}
BENCHMARK(BM_memsetFrame16)->Unit(benchmark::kMicrosecond);

// ---- each kind of drawing, reference (0) and spans (1) ------------------------------------

// Two triangles per cell over a 512 x 256 area (or a smaller one): every
// pixel once. Models' triangles are small (cells of 32); a level's floors are
// large (128).
template <class Vertex>
void grid(Packet& p, int cell, Vertex vertex, int width = 512, int height = 256) {
  for (int cy = 0; cy < height; cy += cell) {
    for (int cx = 0; cx < width; cx += cell) {
      vertex(cx, cy);
      vertex(cx + cell, cy);
      vertex(cx, cy + cell);
      vertex(cx + cell, cy);
      vertex(cx, cy + cell);
      vertex(cx + cell, cy + cell);
    }
  }
}

uint64_t xyz(int x, int y, uint32_t z) {
  return gsXyz2(static_cast<uint32_t>(x) * 16, static_cast<uint32_t>(y) * 16, z);
}

// Sprites of size x size pixels over the 1024 x 512 frame, each showing the
// texture's 64 x 64 texels.
void textureSprites(Packet& p, int size) {
  for (int y = 0; y < 512; y += size) {
    for (int x = 0; x < 1024; x += size) {
      p.ad(GS_UV, gsUv(0, 0));
      p.ad(GS_XYZ2, xyz(x, y, 0));
      p.ad(GS_UV, gsUv(64 * 16, 64 * 16));
      p.ad(GS_XYZ2, xyz(x + size, y + size, 0));
    }
  }
}

enum Kind { kClear, kFlat, kTexturedBilinear, kBlended, kGouraud, kPerspective, kCopyPass, kBlendedFiltered };

std::vector<uint64_t> kindPacket(Kind kind, int64_t& pixels) {
  Packet p;
  switch (kind) {
    case kClear:
      drawBuffer16(p);
      clear(p);
      pixels = 1024 * 512;
      break;
    case kFlat:
      // Flat-shaded triangles with a Z test, on the 16-bit buffer.
      drawBuffer16(p);
      p.ad(GS_TEST_1, gsTest(false, 0, 0, 0, false, false, true, 2));
      p.ad(GS_PRIM, gsPrim(GS_PRIM_TRIANGLE, false, false, false, false, false, 0));
      grid(p, 32, [&](int x, int y) {
        p.ad(GS_RGBAQ, gsRgbaq(0x80000000u | static_cast<uint32_t>(x * 7 + y)));
        p.ad(GS_XYZ2, xyz(x, y, 200));
      });
      pixels = 512 * 256;
      break;
    case kTexturedBilinear:
      // Sprites magnifying the texture twice, filtered, on a 32-bit buffer.
      p.ad(GS_FRAME_1, gsFrame(0, 1024, GS_PSMCT32));
      p.ad(GS_ZBUF_1, gsZbuf(0x200000, GS_ZBUF_Z24, true));
      p.ad(GS_SCISSOR_1, gsScissor(0, 1023, 0, 511));
      p.ad(GS_XYOFFSET_1, gsXyoffset(0, 0));
      p.ad(GS_TEST_1, gsTest(false, 0, 0, 0, false, false, false, 1));
      p.ad(GS_TEX0_1, gsTex0(kTexture / 256, 1, GS_PSMCT32, 6, 6, true, 0, 0));
      p.ad(GS_TEX1_1, gsTex1(true, true, 1));
      p.ad(GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, true, false, false, true, 0));
      p.ad(GS_RGBAQ, gsRgbaq(0x80808080u));
      textureSprites(p, 128);
      pixels = 1024 * 512;
      break;
    case kBlended:
    case kBlendedFiltered:
      // Text-like sprites: texels through an alpha test, blended over the
      // frame; or highlights, their texels filtered and scaled.
      drawBuffer16(p);
      blendedTextureSprites(p, kind == kBlended ? gsTex1(true, false, 0) : gsTex1(true, true, 1),
                            gsTest(true, 6, 0x10, 0, false, false, false, 1));
      p.ad(GS_RGBAQ, gsRgbaq(0x80808080u));
      textureSprites(p, kind == kBlended ? 64 : 96);
      pixels = 1024 * 512;
      break;
    case kGouraud:
      drawBuffer16(p);
      p.ad(GS_TEST_1, gsTest(false, 0, 0, 0, false, false, true, 2));
      p.ad(GS_PRIM, gsPrim(GS_PRIM_TRIANGLE, true, false, false, false, false, 0));
      grid(p, 32, [&](int x, int y) {
        p.ad(GS_RGBAQ, gsRgbaq(0x80000000u | static_cast<uint32_t>(x / 2) | static_cast<uint32_t>(y) << 8 |
                               static_cast<uint32_t>((x + y) & 0xFF) << 16));
        p.ad(GS_XYZ2, xyz(x, y, 200 + static_cast<uint32_t>(x)));
      });
      pixels = 512 * 256;
      break;
    case kPerspective:
      // A floor as the game draws its floors: S, T and Q across a plane
      // leaning away, filtered, lit, alpha-tested and blended over the 16-bit
      // buffer, Z tested but not written.
      drawBuffer16(p);
      p.ad(GS_ZBUF_1, gsZbuf(0x100000, GS_ZBUF_Z16, true));
      p.ad(GS_TEST_1, gsTest(true, 6, 1, 0, false, false, true, 2));
      p.ad(GS_ALPHA_1, gsAlpha(0, 1, 0, 1, 0));
      p.ad(GS_TEX0_1, gsTex0(kTexture / 256, 1, GS_PSMCT32, 6, 6, true, 0, 0));
      p.ad(GS_TEX1_1, gsTex1(true, true, 1));
      p.ad(GS_PRIM, gsPrim(GS_PRIM_TRIANGLE, true, true, false, true, false, 0));
      grid(p, 64, [&](int x, int y) {
        const float q = 1.0f + static_cast<float>(y) / 128.0f;
        const float s = static_cast<float>(x) / 128.0f * q, t = static_cast<float>(y) / 64.0f * q;
        uint32_t sb, tb;
        std::memcpy(&sb, &s, 4);
        std::memcpy(&tb, &t, 4);
        p.ad(GS_RGBAQ, gsRgbaq(0x80808080u, q));
        p.ad(GS_ST, uint64_t{sb} | uint64_t{tb} << 32);
        p.ad(GS_XYZ2, xyz(x, y, 1000 + static_cast<uint32_t>(y)));
      });
      pixels = 512 * 256;
      break;
    case kCopyPass:
      // The frame's way to the display buffer as the game sends it: each
      // half of the 16-bit draw buffer, read as a texture in 64 x 64 pieces,
      // becomes 256 x 256 pixels of a 32-bit buffer by bilinear averaging.
      p.ad(GS_DTHE, 0);
      p.ad(GS_FRAME_1, gsFrame(kDisplay, 512, GS_PSMCT32));
      p.ad(GS_ZBUF_1, gsZbuf(0x100000, GS_ZBUF_Z16, false));
      p.ad(GS_SCISSOR_1, gsScissor(0, 511, 0, 255));
      p.ad(GS_XYOFFSET_1, gsXyoffset(0, 0));
      p.ad(GS_TEX1_1, gsTex1(true, true, 1));
      p.ad(GS_TEST_1, gsTest(true, 0, 0, 1, false, false, true, 1));
      // Grey at alpha 0: the highlight adds nothing to the texels.
      p.ad(GS_RGBAQ, gsRgbaq(0x00808080u));
      p.ad(GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, true, false, true, true, 0));
      p.ad(GS_ALPHA_1, gsAlpha(0, 1, 2, 1, 128));
      for (uint32_t half = 0; half < 2; ++half) {
        p.ad(GS_TEX0_1, gsTex0(half * 256, 16, GS_PSMCT16, 10, 10, false, 2, 1));
        for (uint32_t by = 0; by < 512; by += 64) {
          for (uint32_t bx = 0; bx < 512; bx += 64) {
            const uint32_t x0 = bx / 2 + half * 256, y0 = by / 2;
            p.ad(GS_UV, gsUv((bx + 1) * 16, (by + 1) * 16));
            p.ad(GS_XYZ2, gsXyz2(x0 * 16, y0 * 16, 10));
            p.ad(GS_UV, gsUv((bx + 65) * 16, (by + 65) * 16));
            p.ad(GS_XYZ2, gsXyz2((x0 + 32) * 16, (y0 + 32) * 16, 10));
          }
        }
      }
      pixels = 512 * 256;
      break;
  }
  return p.done();
}

// A draw buffer's worth of 16-bit texels for the copy pass.
void fillDrawBuffer() {
  std::vector<uint8_t> bytes(1024 * 512 * 2);
  uint32_t x = 0x12345678u;
  for (uint8_t& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  hostGsWriteMemory(0, bytes.data(), bytes.size());
}

void BM_gsDraw(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  hostGsSetRaster(state.range(1) ? HostGsRaster::Spans : HostGsRaster::Reference);
  hostGsReset();
  uploadTexture();
  if (kind == kCopyPass) fillDrawBuffer();
  int64_t pixels = 0;
  const std::vector<uint64_t> packet = kindPacket(kind, pixels);
  // Each pass meets the Z the pass before left, and greater-or-equal passes.
  for (auto _ : state) feed(packet);
  hostGsSetRaster(HostGsRaster::Spans);
  state.SetItemsProcessed(state.iterations() * pixels);
  static const char* const names[] = {"clear",   "flat",       "textured bilinear", "blended",
                                      "gouraud", "perspective", "copy pass", "blended, filtered"};
  state.SetLabel(std::string(names[kind]) + (state.range(1) ? ", spans" : ", reference"));
}
BENCHMARK(BM_gsDraw)
    ->ArgNames({"kind", "spans"})
    ->ArgsProduct({{kClear, kFlat, kTexturedBilinear, kBlended, kGouraud, kPerspective, kCopyPass, kBlendedFiltered},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond);

// ---- each specialised drawing state beside the general span function -----------------------

// The drawing states the span rasteriser has functions of its own for, as the
// levels set them: TEST, ALPHA, whether Z is written, TEX0's texture alpha,
// shading, the triangles' size (ground large, models small), and whether
// the texture is read by UV clamped to a region, undithered (else by S, T and
// Q, repeating, dithered).
struct LevelState {
  uint64_t test, alpha;
  bool zwrite, tcc, iip;
  int cell;
  const char* name;
  bool region = false;
};
const LevelState kLevelStates[] = {
    {gsTest(false, 0, 0, 0, false, false, true, 2), gsAlpha(2, 0, 0, 0, 0), true, true, true, 64, "lit ground"},
    {gsTest(true, 2, 127, 0, false, false, true, 2), gsAlpha(0, 1, 0, 1, 0), true, true, true, 32, "models"},
    {gsTest(false, 0, 0, 0, false, false, true, 2), gsAlpha(1, 0, 2, 2, 64), false, true, false, 64, "shadows"},
    {gsTest(true, 2, 127, 0, false, false, true, 2), gsAlpha(0, 1, 0, 1, 0), true, false, true, 32,
     "models, texture alpha left out"},
    {gsTest(false, 0, 0, 0, false, false, true, 2), gsAlpha(0, 1, 0, 1, 0), true, true, true, 16,
     "small scenery, blended, no alpha test"},
    {gsTest(true, 2, 127, 0, false, false, true, 2), gsAlpha(0, 1, 0, 1, 0), false, true, true, 32,
     "models, Z kept"},
    {gsTest(false, 0, 0, 0, false, false, true, 3), gsAlpha(0, 1, 0, 1, 0), false, false, true, 32,
     "glows by UV in a region, blended", true},
    {gsTest(false, 0, 0, 0, false, false, true, 3), gsAlpha(0, 2, 0, 1, 0), false, false, false, 16,
     "flat glows by UV in a region, added", true},
};

std::vector<uint64_t> levelStatePacket(const LevelState& st, int width = 512, int height = 256) {
  Packet p;
  drawBuffer16(p);
  p.ad(GS_ZBUF_1, gsZbuf(0x100000, GS_ZBUF_Z16, !st.zwrite));
  p.ad(GS_TEST_1, st.test);
  p.ad(GS_ALPHA_1, st.alpha);
  p.ad(GS_TEX0_1, gsTex0(kTexture / 256, 1, GS_PSMCT32, 6, 6, st.tcc ? 1 : 0, 0, 0));
  p.ad(GS_TEX1_1, gsTex1(true, true, 1));
  if (st.region) {
    p.ad(GS_DTHE, 0);
    p.ad(GS_CLAMP_1, gsClamp(2, 2, 4, 59, 2, 61));
  }
  p.ad(GS_PRIM, gsPrim(GS_PRIM_TRIANGLE, st.iip, true, false, true, st.region, 0));
  grid(p, st.cell, [&](int x, int y) {
    // S, T and Q across a plane leaning away; colours and Z vary over it.
    const float q = 1.0f + static_cast<float>(y) / 128.0f;
    const float s = static_cast<float>(x) / 128.0f * q, t = static_cast<float>(y) / 64.0f * q;
    uint32_t sb, tb;
    std::memcpy(&sb, &s, 4);
    std::memcpy(&tb, &t, 4);
    p.ad(GS_RGBAQ, gsRgbaq(0x60000000u | static_cast<uint32_t>(x / 2 + 40) | static_cast<uint32_t>(y / 2 + 40) << 8 |
                               0x800000u,
                           q));
    p.ad(GS_ST, uint64_t{sb} | uint64_t{tb} << 32);
    p.ad(GS_UV, gsUv(static_cast<uint32_t>(x) * 8, static_cast<uint32_t>(y) * 8));
    p.ad(GS_XYZ2, xyz(x, y, 1000 + static_cast<uint32_t>(y)));
  }, width, height);
  return p.done();
}

// The span kernel the state and town frame benchmarks draw with:
// GS_BENCH_KERNEL=avx512, avx2 or portable (else the widest the processor
// has), so that a processor without AVX-512 can be timed here. False (and the
// benchmark skipped) where the processor lacks the kernel's instructions.
bool benchKernel(benchmark::State& state) {
  const char* name = std::getenv("GS_BENCH_KERNEL");
  const std::string k = name ? name : "";
  const HostGsRasterKernel kernel = k == "avx512"     ? HostGsRasterKernel::Avx512
                                    : k == "avx2"     ? HostGsRasterKernel::Avx2
                                    : k == "portable" ? HostGsRasterKernel::Portable
                                                      : HostGsRasterKernel::Widest;
  if (hostGsSetRasterKernel(kernel)) return true;
  state.SkipWithError("the processor lacks GS_BENCH_KERNEL's instructions");
  return false;
}

// Arguments: the state, and its own function (1) or the general one (0).
void BM_gsSpanState(benchmark::State& state) {
  const LevelState& st = kLevelStates[state.range(0)];
  const bool own = state.range(1) != 0;
  hostGsReset();
  if (!benchKernel(state)) return;
  hostGsSetRasterSpecialised(own);
  uploadTexture();
  const std::vector<uint64_t> packet = levelStatePacket(st);
  const uint64_t before = hostGsRasterSpecialisedDrawn(static_cast<int>(state.range(0)));
  for (auto _ : state) feed(packet);
  if (own && hostGsRasterSpecialisedDrawn(static_cast<int>(state.range(0))) == before)
    state.SkipWithError("the packet's triangles did not take the state's own function");
  hostGsSetRasterSpecialised(true);
  state.SetItemsProcessed(state.iterations() * 512 * 256);
  state.SetLabel(std::string(st.name) + (own ? ", own function" : ", general function"));
}
BENCHMARK(BM_gsSpanState)
    ->ArgNames({"state", "own"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Three-pixel triangles (2,048 in cells of 2 over 128 x 32, about what the
// racetrack draws a frame) in its trackside state: what a triangle's set-up
// costs, more than its pixels. The argument: its own function (1) or the
// general one (0).
void BM_gsSmallTriangles(benchmark::State& state) {
  LevelState st = kLevelStates[4];
  st.cell = 2;
  const bool own = state.range(0) != 0;
  hostGsReset();
  hostGsSetRasterSpecialised(own);
  uploadTexture();
  const std::vector<uint64_t> packet = levelStatePacket(st, 128, 32);
  const uint64_t before = hostGsRasterSpecialisedDrawn(4);
  for (auto _ : state) feed(packet);
  if (own && hostGsRasterSpecialisedDrawn(4) == before)
    state.SkipWithError("the packet's triangles did not take the state's own function");
  hostGsSetRasterSpecialised(true);
  state.SetItemsProcessed(state.iterations() * (128 / 2) * (32 / 2) * 2);
  state.SetLabel(own ? "own function" : "general function");
}
BENCHMARK(BM_gsSmallTriangles)->ArgName("own")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- texture uploads beside a copy of the same bytes ----------------------------------------

// A 256 x 256 texture's image transfer, two different images in turn so that
// every upload changes its bytes; the copy moves as many bytes with memcpy.
std::vector<uint64_t> uploadPacket(uint32_t psm, int bits, uint32_t seed) {
  Packet p;
  p.ad(GS_BITBLTBUF, gsBitbltbuf(0, 0, 0, kTexture / 256, 4, psm));
  p.ad(GS_TRXPOS, gsTrxpos(0, 0, 0, 0));
  p.ad(GS_TRXREG, gsTrxreg(256, 256));
  p.ad(GS_TRXDIR, 0);
  std::vector<uint64_t> q = p.done();
  const uint32_t qwords = 256u * 256u * static_cast<uint32_t>(bits) / 128u;
  q.push_back(gsGifTag(qwords, true, false, 0, GS_GIF_IMAGE, 0));
  q.push_back(0);
  uint32_t x = seed;
  for (uint32_t i = 0; i < 2 * qwords; ++i) {
    x = x * 1664525u + 1013904223u;
    q.push_back(uint64_t{x} << 32 | (x ^ 0x5A5A5A5Au));
  }
  return q;
}

void BM_gsUpload(benchmark::State& state) {
  static const struct {
    uint32_t psm;
    int bits;
    const char* name;
  } kFormats[] = {{GS_PSMCT32, 32, "32-bit"}, {GS_PSMCT16, 16, "16-bit"}, {GS_PSMT8, 8, "8-bit"}, {GS_PSMT4, 4, "4-bit"}};
  const auto& f = kFormats[state.range(0)];
  hostGsReset();
  const std::vector<uint64_t> a = uploadPacket(f.psm, f.bits, 1), b = uploadPacket(f.psm, f.bits, 2);
  bool odd = false;
  for (auto _ : state) {
    feed(odd ? b : a);
    odd = !odd;
  }
  state.SetBytesProcessed(state.iterations() * int64_t{256} * 256 * f.bits / 8);
  state.SetLabel(f.name);
}
BENCHMARK(BM_gsUpload)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_memcpyUpload(benchmark::State& state) {
  const size_t bytes = size_t{256} * 256 * 4;
  std::vector<uint8_t> from(bytes, 0x42), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_memcpyUpload)->Unit(benchmark::kMicrosecond);

// The display's picture of a 640 x 448 16-bit frame shown a row per line,
// the copy a window makes every field, in pixels a second: read into the
// same storage each field, as the window does, with "fresh_over_reused" the
// time of a read into a new picture each time (as before the window kept its
// storage) over it, both in every iteration.
// The calling thread's processor time in seconds: ratios of two parts of one
// iteration stay fair on a machine shared with other work.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Times two parts of every iteration on the thread's processor clock: the
// first is the benchmark's own time, and the counter `ratio` is the second's
// total over the first's.
template <class First, class Second>
void timeTwoParts(benchmark::State& state, const char* ratio, First&& first, Second&& second) {
  double firstTime = 0, secondTime = 0;
  for (auto _ : state) {
    double start = threadSeconds();
    first();
    const double one = threadSeconds() - start;
    start = threadSeconds();
    second();
    secondTime += threadSeconds() - start;
    firstTime += one;
    state.SetIterationTime(one);
  }
  if (firstTime > 0) state.counters[ratio] = secondTime / firstTime;
}

// A 640 x 448 16-bit frame of noise, shown by circuit 2 one line a row.
void showNoiseFrame() {
  hostGsReset();
  std::vector<uint8_t> frame(size_t{640} * 448 * 2);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  hostGsWriteMemory(0, frame.data(), frame.size());
  hostDisplayWrite(HostDisplayReg::Pmode, 2);
  hostDisplayWrite(HostDisplayReg::Smode2, 1);
  hostDisplayWrite(HostDisplayReg::Dispfb2, gsDispfb(0, 640, GS_PSMCT16, 0, 0));
  hostDisplayWrite(HostDisplayReg::Display2, gsDisplay(636, 50, 3, 0, 640 * 4 - 1, 447));
}

void BM_gsReadDisplay(benchmark::State& state) {
  showNoiseFrame();
  HostImage reused;
  timeTwoParts(
      state, "fresh_over_reused",
      [&] {
        hostGsReadDisplayInto(reused);
        benchmark::DoNotOptimize(reused.pixels.data());
      },
      [] {
        HostImage image = hostGsReadDisplay();
        benchmark::DoNotOptimize(image.pixels.data());
      });
  state.SetItemsProcessed(state.iterations() * 640 * 448);
}
BENCHMARK(BM_gsReadDisplay)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What a window's vertical blank costs the game: a snapshot of the display
// (the frame's pages copied), beside reading the picture there and then.
void BM_gsSnapshotDisplay(benchmark::State& state) {
  showNoiseFrame();
  HostDisplaySnapshot snapshot;
  HostImage picture;
  timeTwoParts(
      state, "read_over_snapshot",
      [&] {
        hostGsSnapshotDisplay(snapshot);
        benchmark::DoNotOptimize(snapshot.memory.data());
      },
      [&] {
        hostGsReadDisplayInto(picture);
        benchmark::DoNotOptimize(picture.pixels.data());
      });
}
BENCHMARK(BM_gsSnapshotDisplay)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A frame drawing with 48 textures, as a level streams them: each 64 x 64
// 8-bit texture with its palette uploaded again and drawn, made smaller, as
// a 16 x 16 sprite into the 16-bit frame. Timed: the frame whose uploads bring the same bytes
// as the frame before (the decoded texels are kept); "changed_over_same" is
// the time of the frame whose uploads bring new bytes (every texture decoded
// again) over it, both in every iteration.
void BM_gsFrameTextures(benchmark::State& state) {
  constexpr int kTextures = 48;
  constexpr uint32_t kClut = 14000;
  hostGsReset();
  // An image of w x h pixels uploaded to block `bp` (one block wide), from its bytes.
  auto upload = [](uint32_t bp, uint32_t psm, uint32_t w, uint32_t h, const std::vector<uint8_t>& bytes) {
    Packet u;
    u.ad(GS_BITBLTBUF, gsBitbltbuf(0, 0, 0, bp, 1, psm));
    u.ad(GS_TRXPOS, gsTrxpos(0, 0, 0, 0));
    u.ad(GS_TRXREG, gsTrxreg(w, h));
    u.ad(GS_TRXDIR, 0);
    std::vector<uint64_t> uq = u.done();
    uq.push_back(gsGifTag(static_cast<uint32_t>(bytes.size() / 16), true, false, 0, GS_GIF_IMAGE, 0));
    uq.push_back(0);
    for (size_t i = 0; i < bytes.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      uq.push_back(word);
    }
    feed(uq);
  };
  auto frame = [&](uint32_t seed) {
    Packet p;
    drawBuffer16(p);
    p.ad(GS_TEX1_1, gsTex1(true, false, 0));
    feed(p.done());
    for (int k = 0; k < kTextures; ++k) {
      const uint32_t tbp = 8192 + 64 * static_cast<uint32_t>(k);  // a page each, after the frame and Z buffers
      std::vector<uint8_t> texels(64 * 64);
      uint32_t x = seed * 977u + static_cast<uint32_t>(k);
      for (uint8_t& t : texels) t = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
      upload(tbp, GS_PSMT8, 64, 64, texels);
      Packet d;
      d.ad(GS_TEX0_1, gsTex0(tbp, 1, GS_PSMT8, 6, 6, 1, 0, 0) | gsTex0Clut(kClut, GS_PSMCT32, 0, 0, 1));
      d.ad(GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, true, false, false, true, 0));
      const uint32_t sx = static_cast<uint32_t>(k % 16) * 64, sy = static_cast<uint32_t>(k / 16) * 64;  // 16 x 16 each
      d.ad(GS_UV, gsUv(0, 0));
      d.ad(GS_XYZ2, gsXyz2(sx * 16, sy * 16, 0));
      d.ad(GS_UV, gsUv(64 * 16, 64 * 16));
      d.ad(GS_XYZ2, gsXyz2((sx + 16) * 16, (sy + 16) * 16, 0));
      feed(d.done());
    }
  };
  // The palette: 256 colours as a 16 x 16 32-bit image.
  std::vector<uint8_t> palette(16 * 16 * 4);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7 + 3);
  upload(kClut, GS_PSMCT32, 16, 16, palette);
  frame(1);
  uint32_t seed = 1;
  timeTwoParts(state, "changed_over_same", [&] { frame(seed); }, [&] { frame(++seed); });
}
BENCHMARK(BM_gsFrameTextures)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The copy pass: the game's 1024 x 512 16-bit draw buffer halved each way
// into the 512 x 256 32-bit display buffer, filtered, in 32 x 32 sprites as
// the game sends them (each reads one page of the draw buffer; the right
// half's through a texture based 512 pixels on, as texture coordinates stop
// short of 1024), in pixels a second; "memcpy_over_copy" is the time of a
// memcpy of the draw buffer's bytes over it, both in every iteration.
void BM_gsCopyPass(benchmark::State& state) {
  hostGsReset();
  std::vector<uint8_t> buffer(size_t{1024} * 512 * 2), other(buffer.size());
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  hostGsWriteMemory(0, buffer.data(), buffer.size());
  Packet p;
  p.ad(GS_FRAME_1, gsFrame(kDisplay, 512, GS_PSMCT32));
  p.ad(GS_ZBUF_1, gsZbuf(0x100000, GS_ZBUF_Z16, true));
  p.ad(GS_SCISSOR_1, gsScissor(0, 511, 0, 255));
  p.ad(GS_XYOFFSET_1, gsXyoffset(0, 0));
  p.ad(GS_DTHE, 0);
  p.ad(GS_TEST_1, gsTest(true, 0, 0, 1, false, false, true, 1));
  p.ad(GS_ALPHA_1, gsAlpha(0, 1, 2, 1, 128));
  p.ad(GS_TEX1_1, gsTex1(true, true, 1));
  p.ad(GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, true, false, true, true, 0));
  p.ad(GS_RGBAQ, gsRgbaq(0x00808080));
  for (uint32_t half = 0; half < 2; ++half) {
    p.ad(GS_TEX0_1, gsTex0(256 * half, 16, GS_PSMCT16, 10, 9, 0, 2, 0));
    for (uint32_t y = 0; y < 256; y += 32) {
      for (uint32_t x = 256 * half; x < 256 * half + 256; x += 32) {
        const uint32_t u = 2 * (x - 256 * half);
        p.ad(GS_UV, gsUv(u * 16 + 16, 2 * y * 16 + 16));
        p.ad(GS_XYZ2, gsXyz2(x * 16, y * 16, 0));
        p.ad(GS_UV, gsUv((u + 64) * 16 + 16, 2 * (y + 32) * 16 + 16));
        p.ad(GS_XYZ2, gsXyz2((x + 32) * 16, (y + 32) * 16, 0));
      }
    }
  }
  const std::vector<uint64_t> q = p.done();
  timeTwoParts(
      state, "memcpy_over_copy", [&] { feed(q); },
      [&] {
        std::memcpy(other.data(), buffer.data(), buffer.size());
        benchmark::DoNotOptimize(other.data());
      });
  state.SetItemsProcessed(state.iterations() * 512 * 256);
}
BENCHMARK(BM_gsCopyPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Sprites whose texels are doubled across and down, nearest, alpha-tested
// and blended over the 16-bit frame with Z written, as the title screen and
// the HUD draw them: the frame covered by 128 x 128 sprites of the 64 x 64
// texture, in pixels a second; "clear_over_sprites" is the time of the
// frame's clear over it, both in every iteration.
void BM_gsDoubledSprites(benchmark::State& state) {
  hostGsReset();
  uploadTexture();
  Packet c;
  drawBuffer16(c);
  clear(c);
  const std::vector<uint64_t> clearing = c.done();
  Packet p;
  drawBuffer16(p);
  blendedTextureSprites(p, gsTex1(false, false, 0), gsTest(true, 6, 0x20, 0, false, false, true, 1));
  p.ad(GS_RGBAQ, gsRgbaq(0x80808080u));
  for (uint32_t y = 0; y < 512; y += 128) {
    for (uint32_t x = 0; x < 1024; x += 128) {
      p.ad(GS_UV, gsUv(0, 0));
      p.ad(GS_XYZ2, gsXyz2(x * 16, y * 16, 100));
      p.ad(GS_UV, gsUv(64 * 16, 64 * 16));
      p.ad(GS_XYZ2, gsXyz2((x + 128) * 16, (y + 128) * 16, 100));
    }
  }
  const std::vector<uint64_t> sprites = p.done();
  feed(clearing);
  timeTwoParts(state, "clear_over_sprites", [&] { feed(sprites); }, [&] { feed(clearing); });
  state.SetItemsProcessed(state.iterations() * int64_t{1024} * 512);
}
BENCHMARK(BM_gsDoubledSprites)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The pictures as the levels draw them behind the scene: a 512 x 256 texture
// doubled across into 1024 x 256 of the 16-bit frame, twice over, nearest,
// its texels opaque (alpha 128) but for a few clear ones (0) the alpha test
// (alpha at least 2) leaves out, blended by their alpha with Z written; in
// pixels a second.
void BM_gsPictureSprites(benchmark::State& state) {
  hostGsReset();
  constexpr uint32_t kPicture = 0x340000;  // past the 64 x 64 texture
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 512; ++x) {
      const uint32_t alpha = (x * 7 + y * 13) % 37 == 0 ? 0 : 0x80;
      hostGsWritePixel(GS_PSMCT32, kPicture / 256, 8, x, y,
                       alpha << 24 | static_cast<uint32_t>(x & 0xFF) | static_cast<uint32_t>(y) << 8 |
                           static_cast<uint32_t>((x + y) & 0xFF) << 16);
    }
  Packet p;
  drawBuffer16(p);
  p.ad(GS_TEX0_1, gsTex0(kPicture / 256, 8, GS_PSMCT32, 9, 8, true, 0, 0));
  p.ad(GS_TEX1_1, gsTex1(false, false, 0));
  p.ad(GS_ALPHA_1, gsAlpha(0, 1, 0, 1, 0));
  p.ad(GS_TEST_1, gsTest(true, 5, 2, 0, false, false, true, 1));
  p.ad(GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, true, false, true, true, 0));
  p.ad(GS_RGBAQ, gsRgbaq(0x80808080u));
  for (uint32_t y = 0; y < 512; y += 256) {
    p.ad(GS_UV, gsUv(0, 0));
    p.ad(GS_XYZ2, gsXyz2(0, y * 16, 100));
    p.ad(GS_UV, gsUv(512 * 16, 256 * 16));
    p.ad(GS_XYZ2, gsXyz2(1024 * 16, (y + 256) * 16, 100));
  }
  const std::vector<uint64_t> sprites = p.done();
  for (auto _ : state) feed(sprites);
  state.SetItemsProcessed(state.iterations() * int64_t{1024} * 512);
}
BENCHMARK(BM_gsPictureSprites)->Unit(benchmark::kMicrosecond);

// ---- a frame of the sample disc's town ------------------------------------------------------

// The recording the GS tests replay (tests/platform/gs/town_frame.gsrec):
// its drawing, timed by the GS itself (primitives, transfers, copies; not the
// recording's own restoring of local memory), through the span rasteriser
// (first argument 0), the reference alone (1) or the span rasteriser's
// general function alone (2), on the given number of raster threads. A field
// is 20 ms; the goal is a quarter of it. With more than one thread every
// iteration draws the frame on one thread as well, so that "speedup"
// compares the two in the same run on the same cores: the median over the
// iterations of the GS's own time on one thread over its time on many
// ("speedup_of_sums" takes the sums' ratio instead), and the whole replay's
// wall time ("wall_speedup", which also counts the replay's decompression and
// restore, the same for both).
void BM_gsTownFrame(benchmark::State& state) {
  static const std::vector<uint8_t> recording = [] {
    const std::string file = GS_TOWN_RECORDING;
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
      for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
    return bytes;
  }();
  const bool reference = state.range(0) == 1, general = state.range(0) == 2;
  const int threads = static_cast<int>(state.range(1));
  hostGsReset();
  if (!benchKernel(state)) return;
  hostGsSetRaster(reference ? HostGsRaster::Reference : HostGsRaster::Spans);
  hostGsSetRasterSpecialised(!general);
  hostGsSetRasterTiming(true);
  hostGsTakeRasterNanoseconds();
  // One replay on `n` threads: the GS's time and the wall time, in seconds.
  // With more than one thread, the thread counts alternate: each timed
  // replay follows one on its own threads, untimed, as a game's frame follows
  // the last (else the one-thread replay would start from caches the band
  // workers left cold, and the workers would be made anew for each).
  auto replay = [&](int n, double& gsTime, double& wallTime) {
    hostGsSetRasterThreads(n);
    if (threads > 1 && !hostGsReplay(recording.data(), recording.size())) return false;
    hostGsTakeRasterNanoseconds();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = hostGsReplay(recording.data(), recording.size());
    wallTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gsTime = static_cast<double>(hostGsTakeRasterNanoseconds()) / 1e9;
    return ok;
  };
  double oneGs = 0, oneWall = 0, manyGs = 0, manyWall = 0;
  // Each iteration's one-thread time over its many-thread time: their median
  // stands when one core's slow spell falls on a few iterations, which the
  // ratio of the sums takes in whole.
  std::vector<double> ratios;
  for (auto _ : state) {
    double gs = 0, wall = 0, one = 0;
    if (threads > 1) {
      if (!replay(1, one, wall)) {
        state.SkipWithError("the town frame's recording is missing or damaged");
        break;
      }
      oneGs += one;
      oneWall += wall;
    }
    if (!replay(threads, gs, wall)) {
      state.SkipWithError("the town frame's recording is missing or damaged");
      break;
    }
    if (threads > 1 && gs > 0) ratios.push_back(one / gs);
    manyGs += gs;
    manyWall += wall;
    state.SetIterationTime(gs);
  }
  if (threads > 1 && manyGs > 0 && manyWall > 0 && !ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["speedup"] = ratios[ratios.size() / 2];
    state.counters["speedup_of_sums"] = oneGs / manyGs;
    state.counters["wall_speedup"] = oneWall / manyWall;
  }
  hostGsSetRasterThreads(1);
  hostGsSetRasterTiming(false);
  hostGsSetRaster(HostGsRaster::Spans);
  hostGsSetRasterSpecialised(true);
  state.SetLabel(reference ? "reference"
                 : general ? "spans, general function only"
                 : threads > 1 ? "spans, threads"
                           : "spans");
}
BENCHMARK(BM_gsTownFrame)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 2})
    ->Args({0, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- lines, a vector of pixels at a time beside one by one ---------------------------------

// 850 lines of about 28 pixels at every angle over the frame, in the state a
// level's lines take: 16-bit frame and Z, Z tested greater and not written,
// the alpha test failing with the frame still written, Gouraud, (Cs - 0)As +
// Cd, dithered and clamped. Each iteration draws them with the kernel's
// vectors, then the general way; the counter is the second's time over the
// first's. The argument: the kernel (0 AVX-512, 1 AVX2, 2 portable).
void BM_gsLines(benchmark::State& state) {
  static const HostGsRasterKernel kKernels[] = {HostGsRasterKernel::Avx512, HostGsRasterKernel::Avx2,
                                                HostGsRasterKernel::Portable};
  static const char* const kNames[] = {"AVX-512", "AVX2", "portable"};
  hostGsReset();
  if (!hostGsSetRasterKernel(kKernels[state.range(0)])) {
    state.SkipWithError("the processor lacks this kernel's instructions");
    return;
  }
  Packet p;
  drawBuffer16(p);
  p.ad(GS_ZBUF_1, gsZbuf(0x100000, GS_ZBUF_Z16, true));
  p.ad(GS_TEST_1, gsTest(true, 0, 0, 1, false, false, true, 3));
  p.ad(GS_ALPHA_1, gsAlpha(0, 2, 0, 1, 0));
  p.ad(GS_COLCLAMP, 1);
  p.ad(GS_PRIM, gsPrim(GS_PRIM_LINE, true, false, false, true, false, 0));
  constexpr int kLines = 850;
  for (int i = 0; i < kLines; ++i) {
    const double angle = i * 2.399963;  // the golden angle: every direction
    const int x = 40 + (i * 97) % 940, y = 40 + (i * 61) % 430;
    const int dx = static_cast<int>(28 * std::cos(angle)), dy = static_cast<int>(28 * std::sin(angle));
    p.ad(GS_RGBAQ, gsRgbaq(0x60000000u | (static_cast<uint32_t>(i * 0x030507) & 0xFFFFFF)));
    p.ad(GS_XYZ2, xyz(x, y, 100 + static_cast<uint32_t>(i)));
    p.ad(GS_RGBAQ, gsRgbaq(0x40000000u | (static_cast<uint32_t>(i * 0x070503) & 0xFFFFFF)));
    p.ad(GS_XYZ2, xyz(x + dx, y + dy, 900 + static_cast<uint32_t>(i)));
  }
  const std::vector<uint64_t> packet = p.done();
  timeTwoParts(
      state, "general_over_lanes",
      [&] {
        hostGsSetRasterSpecialised(true);
        feed(packet);
      },
      [&] {
        hostGsSetRasterSpecialised(false);
        feed(packet);
      });
  hostGsSetRasterSpecialised(true);
  hostGsSetRasterKernel(HostGsRasterKernel::Widest);
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_gsLines)->ArgName("kernel")->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);
