// Level texture pages (the pages of a level's "%s.tex" file): the count, the
// 64-byte headers after it and the textures' data in any form, Huffman and
// vector-quantised included, with block references across the page.
//
// Input: one page as the file holds it. It is placed in an always-loaded
// slot as the world loader leaves it (in 128 KB pieces, one after another),
// installed, and every texture of it is decoded by the decompression thread
// and drawn in a frame whose draw list uploads it to the GS; the slot is
// cleared after.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/graphics/texture_internal.h"
#include "gamecore/kernel/mem.h"
#include "tools/writers/graphics/texture_writer.h"

namespace {

constexpr int kSlot = 9;     // the always-loaded slot of the first always-loaded page
constexpr int kPage = 1234;  // the page's number in the level

}  // namespace

FUZZ_TARGET(texpage) {
  std::vector<uint8_t> bytes(data, data + size);
  nmAlwaysPages = 0;
  fuzzRefusable([&] {
    fuzzGameRun(
        [&] {
          textureAllocateCacheBuffer();
          auto* block = static_cast<uint8_t*>(fuzzHeapCopy(bytes, "page"));
          // As the world loader leaves an always-loaded page: textureClear frees it.
          nmAlwaysPages = 1;
          alwaysLoadedPage[0] = AlwaysLoadedPage{kPage, block};
          const int pieces = static_cast<int>((bytes.size() + kPageSegmentBytes - 1) / kPageSegmentBytes);
          for (int k = 0; k < 128; ++k) texturePageSegLoc[kSlot][k] = k < pieces ? static_cast<uint8_t>(k) : 0xFF;
          if (texturePageInstall(kSlot, kPage, block, static_cast<uint32_t>(bytes.size()))) {
            const int count = texturePageCount(kSlot);
            for (int i = 0; i < count && i < 64; ++i) fuzzDrawTexture(texturePageTexture(kSlot, i), kPage);
          }
          textureClear();
          textureFreeCacheBuffer();
        },
        kFuzzHeapWithTextureCache);
  });
  return 0;
}

FUZZ_SEEDS(texpage) {
  using namespace toolwriters;
  TexturePixels many;
  many.width = 32;
  many.height = 32;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      many.colours.push_back(0x80000000u | static_cast<uint32_t>(((x / 2 + y / 2 * 5) % 40) * 0x070503));
  TexturePixels plain;
  plain.width = plain.height = 8;
  plain.colours.assign(64, 0x80336699);
  PageTexture vq{palettise(many), PageTexture::VectorQuantised};
  PageTexture vqEmptyFirst = vq;
  vqEmptyFirst.emptyRectangleFirst = true;
  PageTexture huffman{palettise(many), PageTexture::Huffman};
  PageTexture flat{palettise(plain), PageTexture::Plain};
  return {{"vq.page", texturePage({vq})},
          {"mixed.page", texturePage({flat, huffman, vqEmptyFirst})}};
}
