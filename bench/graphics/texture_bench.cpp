// Decoding throughput of the two compressed texture forms: a 256 x 256 8-bit
// texture decoded whole into the main-memory cache, as the decompression
// thread does it with no time limit.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gamecore/graphics/texture.h"
#include "gamecore/graphics/texture_internal.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/mem.h"
#include "platform/dma.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "tools/writers/graphics/texture_writer.h"

namespace {

using toolwriters::PageTexture;
using toolwriters::TexturePixels;

TexturePixels picture() {
  TexturePixels p;
  p.kind = TexturePixels::Indexed8;
  p.width = p.height = 256;
  for (int i = 0; i < 256; ++i) p.colours.push_back(0x80000000u | static_cast<uint32_t>(i) * 0x010203u);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Smooth areas, edges and some noise, as a painted texture has.
      int v = ((x / 8) * 3 + (y / 8) * 5 + ((x * 7 + y * 13) % 5 == 0 ? 1 : 0)) & 63;
      p.indices.push_back(static_cast<uint8_t>(v));
    }
  return p;
}

// Runs the decoder on one texture per iteration, on the game's main thread.
void decodeBench(benchmark::State& state, bool vq) {
  hostKernelInit();
  hostDmaReset();
  hostKernelRunMain([&] {
    memInit(hostMainMemBase() + 0x400000, 0x1000000);
    decompressThreadid = -1;
    textureInit(0x311000, 0x400000 - 0x311000);
    textureAllocateCacheBuffer();
    // A lock request lifts the time limit: each texture is decoded whole.
    textureUncompBufferLocked = 1;
    toolwriters::Bytes bytes;
    if (vq) {
      std::vector<PageTexture> t(1);
      t[0].pixels = picture();
      t[0].form = PageTexture::VectorQuantised;
      bytes = toolwriters::texturePage(t);
    } else {
      bytes = toolwriters::huffmanTextureResource(picture());
    }
    uint8_t* block = static_cast<uint8_t*>(memAlloc(static_cast<int>(bytes.size()), "bench texture"));
    std::memcpy(block, bytes.data(), bytes.size());
    _texture* t;
    if (vq) {
      for (int k = 0; k < 128; ++k) texturePageSegLoc[9][k] = k < 2 ? static_cast<uint8_t>(k) : 0xFF;
      texturePageInstall(9, 1, block, static_cast<uint32_t>(bytes.size()));
      t = texturePageTexture(9, 0);
    } else {
      t = reinterpret_cast<_texture*>(block);
      textureInitTexture(t, static_cast<uint32_t>(bytes.size()));
    }
    for (auto _ : state) {
      int done = vq ? vqDecompress(t, 1) : huffmanDecodeStep(t, true);
      if (done != 1) state.SkipWithError("decode failed");
      uncompFreeChain(t);
      drawFrameNm += 3;
    }
    textureFreeCacheBuffer();
  });
  hostKernelShutdown();
  state.SetItemsProcessed(state.iterations() * 256 * 256);
  state.SetLabel("texels");
}

void BM_huffmanDecode(benchmark::State& state) { decodeBench(state, false); }
void BM_vqDecode(benchmark::State& state) { decodeBench(state, true); }
BENCHMARK(BM_huffmanDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_vqDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
