#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/gamecore/graphics/draw_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/graphics/texture_writer.h"

namespace {

using toolwriters::TexturePixels;

// 32-bit textures have no palette: their records say so.
constexpr int kNoPalette = DRAW_FLAG_NO_PALETTE;

// What reached the devices: the packets VIF1 entered, in order, and the
// texture uploads GIF carried.
std::vector<uint32_t> drawn;
std::vector<uint32_t> uploads;
int gifTransfers = 0, vifTransfers = 0, finishes = 0, ends = 0;

void tap(HostDmaChannel ch, const uint8_t* data, uint32_t, int firstWord) {
  uint32_t a = hostDmaAddress(data);
  if (ch == HostDmaChannel::Gif) uploads.push_back(a);
  if (ch != HostDmaChannel::Vif1 || firstWord != 2) return;
  // Packets start with a ret tag; the end packet is the fixed one.
  uint64_t tag;
  std::memcpy(&tag, data, 8);
  if (a == hostMainMemAddress(endTagVU1)) ++ends;
  else if (((tag >> 28) & 7) == DMA_TAG_RET) drawn.push_back(a);
}
void countGif(int) { ++gifTransfers; }
void countVif(int) { ++vifTransfers; }
void countGs(int) { ++finishes; }

TexturePixels solid(int w, int h, uint32_t colour) {
  TexturePixels p;
  p.width = w;
  p.height = h;
  p.colours.assign(static_cast<size_t>(w) * h, colour);
  p.function = 1;  // decal
  return p;
}

class DrawLists : public GraphicsRun, public ::testing::WithParamInterface<HostDmaTiming> {
 protected:
  void SetUp() override {
    GraphicsRun::SetUp();
    drawn.clear();
    uploads.clear();
    gifTransfers = vifTransfers = finishes = ends = 0;
    drawSizeOverEnable = 1;
  }
  // Runs the body with the engine set up, the tap on and the timing of the test.
  void go(const std::function<void()>& body) {
    run([&] {
      hostDmaSetTiming(GetParam());
      hostHandlerAdd(HostInterrupt::DmaGif, countGif);
      hostHandlerAdd(HostInterrupt::DmaVif1, countVif);
      hostHandlerAdd(HostInterrupt::Gs, countGs);
      setUpFrame(arena);
      hostInterruptsOff();  // the set-up's channel end reaches its handlers now
      hostInterruptsOn();
      hostDmaSetTap(tap);
      body();
    });
  }
  // Transfers what was queued and waits for it.
  static void transfer() {
    drawStart();
    drawWaitFinished();
  }
  _texture* texture(const TexturePixels& p) {
    _texture* t = arena.copy<_texture>(toolwriters::textureResource(p));
    EXPECT_TRUE(textureInitTexture(t, static_cast<uint32_t>(toolwriters::textureResource(p).size())));
    return t;
  }
  static uint32_t at(const void* p) { return hostMainMemAddress(p); }
  TestArena arena{0x1800000, 0x600000};
};

TEST_P(DrawLists, RecordsGroupByTextureKeepChainsAndPutHeadRecordsNewestFirst) {
  go([&] {
    _texture* t1 = texture(solid(8, 8, 0x80000011));
    _texture* t2 = texture(solid(8, 8, 0x80000022));
    auto pk = [&](int x) { return spritePacket(arena, x, 0, 1, 1, 0x80FFFFFF, true); };
    struct Add {
      int list;
      _texture* tex;
      int after;  // index of an earlier add, or -1
      int flags;
    };
    struct Case {
      const char* what;
      std::vector<Add> adds;
      std::vector<int> order;  // adds in the order they are drawn
    } cases[] = {
        {"one texture's records in queue order, after a later new texture",
         {{1, t1, -1, 0}, {1, t1, -1, 0}, {1, t1, -1, 0}, {1, t2, -1, 0}},
         {3, 0, 1, 2}},
        {"head records newest first", {{1, t1, -1, 1}, {1, t1, -1, 1}, {1, nullptr, -1, 1}}, {2, 1, 0}},
        {"a record after a chained one lands inside the chain; the texture's next goes after it",
         {{2, t1, -1, 0}, {2, t1, 0, 0}, {2, t1, 0, 0}, {2, t1, -1, 0}},
         {0, 2, 1, 3}},
        {"lists go in number order", {{5, nullptr, -1, 0}, {0, t2, -1, 0}, {3, t1, -1, 0}}, {1, 2, 0}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<void*> packets;
      std::vector<_drawRecord*> records;
      for (const Add& a : c.adds) {
        packets.push_back(pk(static_cast<int>(packets.size())));
        _drawRecord* after = a.after >= 0 ? records[static_cast<size_t>(a.after)] : nullptr;
        records.push_back(drawAddToList(packets.back(), a.list, a.tex, after, a.flags));
        ASSERT_NE(records.back(), nullptr);
      }
      if (std::string(c.what).find("chain") != std::string::npos) {
        EXPECT_TRUE(records[0]->flags & DRAW_FLAG_CHAINED);
        EXPECT_TRUE(records[2]->flags & DRAW_FLAG_CHAINED);
        EXPECT_FALSE(records[1]->flags & DRAW_FLAG_CHAINED);
      }
      drawn.clear();
      transfer();
      std::vector<uint32_t> expected;
      for (int i : c.order) expected.push_back(at(packets[static_cast<size_t>(i)]));
      EXPECT_EQ(drawn, expected);
      ++drawFrameNm;
      texturePackDown();
    }
  });
}

TEST_P(DrawLists, TexturesArriveBeforeTheirPacketsAndStayForLaterLists) {
  go([&] {
    _texture* red = texture(solid(8, 8, 0x800000FF));
    _texture* green = texture(solid(16, 8, 0x8000FF00));
    drawAddToList(spritePacket(arena, 0, 0, 4, 4, 0x80808080, true), 1, red, nullptr, kNoPalette);
    drawAddToList(spritePacket(arena, 8, 0, 4, 4, 0x80808080, true), 1, green, nullptr, kNoPalette);
    // The same texture in a later list draws from where the first list put it.
    drawAddToList(spritePacket(arena, 16, 0, 4, 4, 0x80808080, true), 4, red, nullptr, kNoPalette);
    transfer();
    EXPECT_EQ(framePixel(1, 1), 0x800000FFu);
    EXPECT_EQ(framePixel(9, 1), 0x8000FF00u);
    EXPECT_EQ(framePixel(17, 1), 0x800000FFu);
    EXPECT_EQ(framePixel(5, 1), 0u);
    EXPECT_EQ(std::count(uploads.begin(), uploads.end(), red->pixelData), 1);
    EXPECT_EQ(std::count(uploads.begin(), uploads.end(), green->pixelData), 1);
    // Each list ends with FINISH; the ring empties at the frame's end.
    EXPECT_EQ(finishes, 2);
    EXPECT_NE(red->gsBlock, 0);
    texturePackDown();
    EXPECT_EQ(red->gsBlock, 0);
    EXPECT_EQ(green->gsBlock, 0);
  });
}

TEST_P(DrawLists, AnEmptyFrameIsSignalledFromDrawStart) {
  go([&] {
    drawStart();
    EXPECT_EQ(hostSemaCount(endDrawSemaphore), 1);
    drawWaitFinished();
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(finishes, 0);
  });
}

TEST_P(DrawLists, TheBufferHoldsTwoThousandAndFortyRecords) {
  go([&] {
    void* packet = spritePacket(arena, 0, 0, 1, 1, 0x80000001, false);
    int accepted = 0;
    while (drawAddToList(packet, 3, nullptr, nullptr, 0)) ++accepted;
    EXPECT_EQ(accepted, 2040);
    transfer();
    EXPECT_EQ(drawn.size(), 2040u);
    // 2,040 packets go six to a transfer, then the list's end packet.
    EXPECT_EQ(vifTransfers, 340 + 1);
    EXPECT_EQ(ends, 1);
    drawListClear();
    EXPECT_NE(drawAddToList(packet, 3, nullptr, nullptr, 0), nullptr);
  });
}

TEST_P(DrawLists, LargeTextureBatchesSplitUnlessTheBoundIsOff) {
  go([&] {
    std::vector<_texture*> textures;
    for (int i = 0; i < 8; ++i) textures.push_back(texture(solid(128, 128, 0x80000000u | static_cast<uint32_t>(i + 1))));
    EXPECT_EQ(textures[0]->blockCount, 256);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass ? "unbounded" : "bounded");
      drawSizeOverEnable = pass ? 0 : 1;
      for (int i = 0; i < 8; ++i) drawAddToList(spritePacket(arena, 4 * i, 8, 2, 2, 0x80808080, true), 0, textures[i], nullptr, kNoPalette);
      gifTransfers = 0;
      transfer();
      // 256 blocks each: a batch closes once it passes 1,000 blocks.
      EXPECT_EQ(gifTransfers, pass ? 1 : 2);
      for (int i = 0; i < 8; ++i) EXPECT_EQ(framePixel(4 * i, 8), 0x80000000u | static_cast<uint32_t>(i + 1));
      ++drawFrameNm;
      texturePackDown();
    }
  });
}

// Unlocks the texture another user held once the GS has finished a flush.
_texture* heldTexture = nullptr;
void releaseOnFinish(int) {
  if (heldTexture && flushing == 0 && finishes > 0) {
    textureUnlock(heldTexture);
    heldTexture = nullptr;
  }
}

TEST_P(DrawLists, FullVideoMemoryEvictsDrawnTexturesAndFlushesWhenNothingElseCanGo) {
  go([&] {
    // 1,024 blocks each: the region's 3,824 hold three at a time, so the
    // fourth and fifth take the places of drawn ones.
    std::vector<_texture*> textures;
    for (int i = 0; i < 5; ++i) textures.push_back(texture(solid(256, 256, 0x80000000u | static_cast<uint32_t>(0x10 * (i + 1)))));
    for (int i = 0; i < 5; ++i) drawAddToList(spritePacket(arena, 4 * i, 16, 2, 2, 0x80808080, true), 2, textures[i], nullptr, kNoPalette);
    transfer();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(framePixel(4 * i, 16), 0x80000000u | static_cast<uint32_t>(0x10 * (i + 1)));
    EXPECT_EQ(drawn.size(), 5u);
    EXPECT_EQ(ends, 1);
    ++drawFrameNm;
    texturePackDown();

    // Another user holds most of the region: with everything drawable sent the
    // engine flushes, and tries again once the GS has finished.
    _texture* other = texture(solid(256, 256, 0x80777777));
    other->blockCount = 3000;
    ASSERT_TRUE(textureCacheIn(other));
    textureLock(other);
    heldTexture = other;
    hostHandlerAdd(HostInterrupt::Gs, releaseOnFinish);
    ends = finishes = 0;
    drawn.clear();
    drawAddToList(spritePacket(arena, 40, 16, 2, 2, 0x80808080, true), 2, textures[0], nullptr, kNoPalette);
    transfer();
    EXPECT_EQ(framePixel(40, 16), 0x80000010u);
    EXPECT_EQ(drawn.size(), 1u);
    EXPECT_GE(ends, 2);  // at least one flush, then the list's end
    EXPECT_EQ(heldTexture, nullptr);
  });
}

TEST_P(DrawLists, TexturesThatCannotBeUploadedAreNotDrawn) {
  go([&] {
    _texture* big = texture(solid(8, 8, 0x80123456));
    big->blockCount = static_cast<uint16_t>(textureMaxBlockSize);
    _texture* raw = arena.copy<_texture>(toolwriters::textureResource(solid(8, 8, 0x80123456)));  // never initialised
    EXPECT_EQ(drawAddToList(spritePacket(arena, 0, 0, 2, 2, 0x80808080, true), 0, big, nullptr, 0), nullptr);
    EXPECT_EQ(drawAddToList(spritePacket(arena, 0, 0, 2, 2, 0x80808080, true), 0, raw, nullptr, 0), nullptr);
    big->blockCount = static_cast<uint16_t>(textureMaxBlockSize - 1);
    EXPECT_NE(drawAddToList(spritePacket(arena, 0, 0, 2, 2, 0x80808080, true), 0, big, nullptr, 0), nullptr);
    transfer();
    EXPECT_EQ(drawn.size(), 1u);
  });
}

TEST_P(DrawLists, TheEngineFillsTex0AsTheRecordSays) {
  go([&] {
    TexturePixels pal;
    pal.kind = TexturePixels::Indexed8;
    pal.width = pal.height = 16;
    pal.colours.assign(256, 0x80102030);
    pal.indices.assign(256, 7);
    _texture* t = texture(pal);
    void* a = spritePacket(arena, 0, 0, 1, 1, 0x80808080, true);
    void* b = spritePacket(arena, 1, 0, 1, 1, 0x80808080, true);
    void* c = spritePacket(arena, 2, 0, 1, 1, 0x80808080, true);
    // A texture without a palette in a plain record: its texels lie at its block.
    _texture* direct = texture(solid(8, 8, 0x80405060));
    void* d = spritePacket(arena, 3, 0, 1, 1, 0x80808080, true);
    drawAddToList(d, 0, direct, nullptr, 0);
    drawAddToList(a, 0, t, nullptr, 0);
    drawAddToList(b, 0, t, nullptr, DRAW_FLAG_NO_PALETTE);
    drawAddToList(c, 0, t, nullptr, DRAW_FLAG_PAGE_TARGET);
    transfer();
    const uint64_t block = t->gsBlock, word = uint64_t{t->tex0Word} << 14;
    auto tex0 = [](void* p) {
      uint64_t v;
      std::memcpy(&v, static_cast<uint8_t*>(p) + 48, 8);
      return v;
    };
    auto word32 = [](void* p, int at) {
      uint32_t v;
      std::memcpy(&v, static_cast<uint8_t*>(p) + at, 4);
      return v;
    };
    ASSERT_NE(block, 0u);
    EXPECT_EQ(tex0(a), (block + 4) | word | block << 37 | 2ull << 61);
    EXPECT_EQ(tex0(b), block | word);
    EXPECT_EQ(word32(b, 68) & 0x3FFF, block);  // also ORed into the fifth quadword
    EXPECT_EQ(tex0(c), (block + 31) / 32 * 32 | word);
    EXPECT_EQ(word32(c, 64) & 0xFFFF, (block + 31) / 32);
    // The palette record draws through the palette: index 7 is its colour.
    EXPECT_EQ(framePixel(0, 0), 0x80102030u);
    ASSERT_NE(direct->gsBlock, 0u);
    EXPECT_EQ(tex0(d), direct->gsBlock | uint64_t{direct->tex0Word} << 14);
    EXPECT_EQ(framePixel(3, 0), 0x80405060u);
  });
}

INSTANTIATE_TEST_SUITE_P(Timing, DrawLists, ::testing::Values(HostDmaTiming::AtStart, HostDmaTiming::AtFrameEnd),
                         [](const auto& info) { return info.param == HostDmaTiming::AtStart ? "AtStart" : "AtFrameEnd"; });

}  // namespace
