// Textures (".tex" resources): uncompressed uploads, Huffman-coded blocks
// and vector-quantised data.
//
// Input: the whole resource as a lump holds it (the 64-byte header, then its
// data). It is initialised in the heap, initialised again (as a second
// lookup would), and one that is taken is decoded by the decompression
// thread when it is compressed, then drawn in a frame whose draw list
// uploads it to the GS; then it is freed.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/graphics/texture.h"
#include "tools/writers/graphics/texture_writer.h"

FUZZ_TARGET(texture) {
  std::vector<uint8_t> bytes(data, data + size);
  fuzzRefusable([&] {
    fuzzGameRun(
        [&] {
          textureAllocateCacheBuffer();
          auto* t = static_cast<_texture*>(fuzzHeapCopy(bytes, "texture"));
          const auto n = static_cast<uint32_t>(bytes.size());
          if (textureInitTexture(t, n) && textureInitTexture(t, n)) fuzzDrawTexture(t, -1);
          textureFreeTexture(t);
          textureFreeCacheBuffer();
        },
        kFuzzHeapWithTextureCache);
  });
  return 0;
}

FUZZ_SEEDS(texture) {
  using namespace toolwriters;
  TexturePixels rgba;
  rgba.width = 16;
  rgba.height = 8;
  for (int i = 0; i < 16 * 8; ++i) rgba.colours.push_back(0x80000000u | static_cast<uint32_t>(i * 0x010203));
  TexturePixels few;  // 4-bit when paletted
  few.width = few.height = 16;
  for (int i = 0; i < 256; ++i) few.colours.push_back(0x80000000u | static_cast<uint32_t>((i % 5) * 0x303030));
  TexturePixels many;  // 8-bit when paletted
  many.width = 32;
  many.height = 16;
  for (int i = 0; i < 32 * 16; ++i) many.colours.push_back(0x80000000u | static_cast<uint32_t>((i % 40) * 0x050403));
  TexturePixels target;
  target.kind = TexturePixels::Rgba16;
  target.width = target.height = 8;
  target.colours.assign(64, 0x80FF00FF);
  return {{"rgba32.tex", textureResource(rgba)},
          {"indexed4.tex", textureResource(palettise(few))},
          {"indexed8.tex", textureResource(palettise(many))},
          {"rgba16.tex", textureResource(target)},
          {"huffman.tex", huffmanTextureResource(palettise(many))}};
}
