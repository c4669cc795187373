#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamecore/graphics/texture_internal.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/world/world.h"
#include "platform/storage/disc.h"
#include "tests/gamecore/graphics/draw_fixture.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"
#include "tests/support/test_world.h"
#include "tools/writers/graphics/texture_writer.h"

namespace {

using toolwriters::Bytes;
using toolwriters::PageTexture;
using toolwriters::TexturePixels;

constexpr int kFirstPage = 10;
constexpr int kPages = 7;  // 10 to 16
constexpr float kCell = 1000.0f;

TexturePixels solid8(int w, int h, int index) {
  TexturePixels p;
  p.kind = TexturePixels::Indexed8;
  p.width = w;
  p.height = h;
  p.function = 1;
  for (int i = 0; i < 256; ++i) p.colours.push_back(0x80000000u | static_cast<uint32_t>(i) * 0x010101u);
  p.indices.assign(static_cast<size_t>(w) * h, static_cast<uint8_t>(index));
  return p;
}

// Page n holds one small texture whose texels are n; pages 13 and 16 are
// large enough to take two pieces (a big plain texture first); page 15 is not
// on the disc.
Bytes pageBytes(int page) {
  std::vector<PageTexture> t;
  if (page == 13 || page == 16) {
    PageTexture big;
    big.pixels = solid8(256, 256, page);  // 64 KB of texels
    t.push_back(big);
    t.push_back(big);
  }
  PageTexture small;
  small.pixels = solid8(16, 16, page);
  small.form = page % 2 ? PageTexture::VectorQuantised : PageTexture::Huffman;
  t.push_back(small);
  return toolwriters::texturePage(t);
}

class TexturePages : public GraphicsRun {
 protected:
  void SetUp() override {
    GraphicsRun::SetUp();
    memInit(hostMainMemBase() + 0x400000, 0x1000000);
    // The level's texture file: a directory area, then pages on sector boundaries.
    Bytes file(20480, 0);
    for (int n = 0; n < kPages; ++n) {
      int page = kFirstPage + n;
      if (page == 15) {
        directory.push_back({0, 4096});
        continue;
      }
      Bytes b = pageBytes(page);
      directory.push_back({static_cast<uint32_t>(file.size()), static_cast<uint32_t>(b.size())});
      file.insert(file.end(), b.begin(), b.end());
      toolwriters::padTo(file, 2048);
    }
    toolwriters::DiscFolderWriter w;
    w.addFile("QV/DATA/TESTLVL.TEX", file);
    mounted = std::make_unique<MountedDisc>(w);
    std::strcpy(levelName.current, "testlvl");
  }
  void TearDown() override {
    texmapstart = 0;
    texmapend = -1;
    GraphicsRun::TearDown();
  }
  void go(const std::function<void()>& body) {
    run([&] {
      vblankSemaphore = vblankSemaphore2 = vblankHID = -1;
      engineInstallVBlank();  // the disc's waits are for fields
      cdInit();
      textureAllocateCacheBuffer();
      setUpWorld();
      body();
      textureClear();
      loaded.reset();
      cdClear();
      textureFreeCacheBuffer();
    });
  }
  // A world of pages 10 to 16 streamed through its segment cache, whose map
  // puts page 10 + n on cell (49 + n % 3, 49 + n / 3) for n 0 to 5, the cells
  // of rows 49 and 50 around the centre, and page 16 on cell (52, 52): the
  // cache takes the seven blocks of pages 10 to 15 around cell (50, 50).
  void setUpWorld() {
    toolwriters::WorldWriter w;
    std::vector<std::array<uint32_t, 2>> table;
    for (const auto& [position, size] : directory) table.push_back({position, size});
    w.setPages(kFirstPage, kFirstPage + kPages - 1, true, table);
    w.setSegmentSize(kCell);
    std::strcpy(engineCurrentLevelName, "testlvl");
    loaded = std::make_unique<TestWorld>(w);
    texmapstart = 100 * 48;
    texmapend = 100 * 53;
    for (int i = 0; i < 3200; ++i) texmap[i] = -1;
    for (int n = 0; n < 6; ++n) texmap[100 * (49 + n / 3) + 49 + n % 3 - texmapstart] = static_cast<int16_t>(kFirstPage + n);
    texmap[100 * 52 + 52 - texmapstart] = 16;
    worldAllocateSegments(world);
    ASSERT_EQ(worldSegmentBlocks(world), 7);
    worldViewCenter = Point3{100.0f, 100.0f, 0.0f};  // cell (50, 50): page 14's
  }
  // Frames of the game loop as far as streaming goes; returns the frames taken
  // until streaming went quiet.
  static int stream(int limit) {
    for (int f = 1; f <= limit; ++f) {
      texProcessLoad(-1);
      cdProcess();
      hostClockAdvance(kHostFieldNanos);
      if (!texIsLoading() && texturePageLoadState() == 0) return f;
    }
    return limit;
  }
  static int slotOf(int page) { return texturePageTable[page] == 255 ? -1 : texturePageTable[page]; }

  std::vector<std::pair<uint32_t, uint32_t>> directory;
  std::unique_ptr<MountedDisc> mounted;
  std::unique_ptr<TestWorld> loaded;
  TestArena arena{0x1800000, 0x600000};
};

TEST_F(TexturePages, PagesStreamAroundTheViewerNearestFirst) {
  go([&] {
    // The first choice is the cell the viewer stands in.
    texProcessLoad(-1);
    EXPECT_EQ(texturePageLoadState(), 3);
    EXPECT_TRUE(texIsLoading());
    int frames = stream(200);
    EXPECT_LT(frames, 200);
    for (int page : {10, 11, 12, 13, 14}) EXPECT_GE(slotOf(page), 0) << page;
    EXPECT_GE(slotOf(15), 0) << "a page not on the disc is held with no textures";
    EXPECT_EQ(texturePageCount(slotOf(15)), 0);
    // Page 13 took two pieces; every page's textures were initialised in place.
    int s13 = slotOf(13);
    EXPECT_NE(texturePageSegLoc[s13][1], 0xFF);
    EXPECT_EQ(texturePageSegLoc[s13][2], 0xFF);
    for (int page : {10, 11, 12, 13, 14}) {
      int s = slotOf(page);
      _texture* t = texturePageTexture(s, texturePageCount(s) - 1);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->initMark, TEX_INIT_MARK) << page;
    }
    // A streamed texture decodes and draws.
    _texture* t = texturePageTexture(slotOf(11), 0);
    setUpFrame(arena);
    texCacheData(t, 11);
    for (int i = 0; i < 4 && !t->uploadChain; ++i) {
      hostTimer0Write(0);
      texProcessDecompress();
    }
    ASSERT_NE(t->uploadChain, 0u);
    ASSERT_NE(drawAddToList(spritePacket(arena, 0, 0, 16, 16, 0x80808080, true), 0, t, nullptr, 0), nullptr);
    drawStart();
    drawWaitFinished();
    EXPECT_EQ(framePixel(5, 5), 0x800B0B0Bu);
  });
}

TEST_F(TexturePages, MovingAwayKillsFarPagesTwoFramesAfterTheChoice) {
  go([&] {
    stream(200);
    for (int page = 10; page <= 15; ++page) ASSERT_GE(slotOf(page), 0) << page;
    EXPECT_EQ(slotOf(16), -1);
    // At cell (51, 51) pages 14, 15 and 16 are wanted; 16 needs two segments
    // and one of the seven is free, so pages that are no longer wanted make room.
    worldViewCenter = Point3{1100.0f, 1100.0f, 0.0f};
    int slots[17];
    for (int page = 10; page <= 15; ++page) slots[page] = slotOf(page);
    texProcessLoad(-1);
    ASSERT_EQ(texturePageLoadState(), 3);
    int killed = -1;
    for (int page : {10, 11, 12, 13})
      if (slotOf(page) == -1) killed = page;
    ASSERT_NE(killed, -1) << "a page no longer wanted was taken";
    EXPECT_GE(slotOf(14), 0);
    EXPECT_GE(slotOf(15), 0);
    EXPECT_EQ(texturePageBlock[slots[killed]], killed) << "its slot is freed only two frames later";
    texProcessLoad(-1);
    texProcessLoad(-1);
    EXPECT_NE(texturePageBlock[slots[killed]], killed);
    stream(200);
    EXPECT_GE(slotOf(16), 0);
    EXPECT_EQ(texturePageTexture(slotOf(16), 0)->initMark, TEX_INIT_MARK);
    // Segments in use match the slots that hold pages.
    int used = 0, held = 0;
    for (int k = 0; k < worldSegmentBlocks(world); ++k) used += segmentUsed[k];
    for (int slot = 0; slot < 9; ++slot)
      for (int k = 0; k < 128 && texturePageSegLoc[slot][k] != 0xFF; ++k) ++held;
    EXPECT_EQ(used, held);
  });
}

TEST_F(TexturePages, AlwaysLoadedPagesLoadWholeIntoTheHeap) {
  go([&] {
    texClearAlwaysLoadedPages();
    texAddAlwaysLoadedPage(13);
    texAddAlwaysLoadedPage(12);
    texLoadAlwaysLoadedPages();
    EXPECT_EQ(slotOf(13), 9);
    EXPECT_EQ(slotOf(12), 10);
    EXPECT_EQ(texturePageCount(9), 3);
    EXPECT_EQ(texturePageTexture(9, 2)->initMark, TEX_INIT_MARK);
    EXPECT_STREQ(memBlockTag(memBlockOf(alwaysLoadedPage[0].block)), "always loaded page");
    textureClear();
    EXPECT_EQ(slotOf(13), -1);
    EXPECT_EQ(nmAlwaysPages, 0);
  });
}

TEST_F(TexturePages, APageWhoseTexturesDoNotFitIsRefused) {
  go([&] {
    Bytes bad = pageBytes(12);
    toolwriters::setU32(bad, 0, 5000);  // more headers than its first piece holds
    uint8_t* block = static_cast<uint8_t*>(arena.take(static_cast<uint32_t>(bad.size()), 256));
    std::memcpy(block, bad.data(), bad.size());
    for (int k = 0; k < 128; ++k) texturePageSegLoc[12][k] = k == 0 ? 0 : 0xFF;
    LogCapture log;
    EXPECT_FALSE(texturePageInstall(12, 30, block, static_cast<uint32_t>(bad.size())));
    EXPECT_TRUE(log.contains("do not fit")) << log.text();
    EXPECT_EQ(texturePageCount(12), 0);
  });
}

}  // namespace
