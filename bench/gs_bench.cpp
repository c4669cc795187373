// The host GS's fill rate: a full 1024 x 512 16-bit frame with a Z buffer,
// cleared and then covered by layers of textured, blended sprites, the way a
// game frame fills the draw buffer.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/gs.h"
#include "platform/gsregs.h"

namespace {

void ad(std::vector<uint64_t>& q, int reg, uint64_t value) {
  q.push_back(value);
  q.push_back(static_cast<uint64_t>(reg));
}

std::vector<uint64_t> framePacket(int layers) {
  std::vector<uint64_t> q;
  q.push_back(0);
  q.push_back(kGsGifRegsAD);
  ad(q, GS_FRAME_1, gsFrame(0, 1024, GS_PSMCT16));
  ad(q, GS_ZBUF_1, gsZbuf(0x100000, GS_ZBUF_Z16, false));
  ad(q, GS_SCISSOR_1, gsScissor(0, 1023, 0, 511));
  ad(q, GS_XYOFFSET_1, gsXyoffset(0, 0));
  ad(q, GS_DTHE, 1);
  ad(q, GS_DIMX, 0x1212303012123030ull);
  // Clear colour and Z.
  ad(q, GS_TEST_1, gsTest(false, 0, 0, 0, false, false, true, 1));
  ad(q, GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, false, false, false, false, 0));
  ad(q, GS_RGBAQ, gsRgbaq(0x80402010));
  ad(q, GS_XYZ2, gsXyz2(0, 0, 0));
  ad(q, GS_XYZ2, gsXyz2(1024 * 16, 512 * 16, 0));
  // Textured, blended layers with a Z test, each covering the frame in 64 x 64 sprites.
  ad(q, GS_TEX0_1, gsTex0(0x311000 / 256, 1, GS_PSMCT32, 6, 6, true, 0, 0));
  ad(q, GS_TEX1_1, gsTex1(true, true, 1));
  ad(q, GS_ALPHA_1, gsAlpha(0, 1, 0, 1, 0));
  ad(q, GS_TEST_1, gsTest(true, 6, 0, 1, false, false, true, 2));
  ad(q, GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, true, false, true, true, 0));
  for (int layer = 0; layer < layers; ++layer) {
    for (int y = 0; y < 512; y += 64) {
      for (int x = 0; x < 1024; x += 64) {
        ad(q, GS_RGBAQ, gsRgbaq(0x80808080u - static_cast<uint32_t>(layer) * 0x10));
        ad(q, GS_UV, gsUv(8, 8));
        ad(q, GS_XYZ2, gsXyz2(static_cast<uint32_t>(x) * 16, static_cast<uint32_t>(y) * 16, 100 + layer));
        ad(q, GS_UV, gsUv(64 * 16 + 8, 64 * 16 + 8));
        ad(q, GS_XYZ2, gsXyz2(static_cast<uint32_t>(x + 64) * 16, static_cast<uint32_t>(y + 64) * 16, 100 + layer));
      }
    }
  }
  q[0] = gsGifTagLow(static_cast<uint32_t>(q.size() / 2 - 1), true, 1);
  return q;
}

void BM_gsFillFrame16(benchmark::State& state) {
  hostGsReset();
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      hostGsWritePixel(GS_PSMCT32, 0x311000 / 256, 1, x, y, 0x80000000u | (x * 4) | (y * 4) << 8);
  const int layers = static_cast<int>(state.range(0));
  std::vector<uint64_t> packet = framePacket(layers);
  for (auto _ : state) hostGsFeed(HostGifPath::Path3, packet.data(), packet.size() / 2);
  state.SetItemsProcessed(state.iterations() * int64_t{1024} * 512 * (1 + layers));
  state.SetLabel("pixels");
}
BENCHMARK(BM_gsFillFrame16)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
