/*
 * Exercises the floor decals through their free functions and the globals behind them: placement
 * in a grid of cells, growth, fading, saving and drawing. The fixture resets the settings and
 * calls floorInit before each test. The tests then add decals with floorAdd and read the stored
 * entries straight out of sprGrid, or step floorDraw a frame at a time to watch entries change.
 * Positions and sizes are kept as integers in quarter units, so most expected values are the input
 * times 4.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/light.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/world.h"
#include "tests/gamecore/graphics/draw_fixture.h"
#include "tests/support/host_capture.h"

namespace {

class Decals : public GraphicsRun {
 protected:
  void SetUp() override {
    GraphicsRun::SetUp();
    g_BloodLevel = 1;
    gamePause = 0;
    frameNm = 1000;  // a level well under way: the pause flag alone pauses it
    coreLoading = 0;
    floorDrawEnable = 1;
    std::memset(scene.baseAmbientColour, 0, 4);
    floorInit();
    // Allocated once and shared by the tests of this fixture. It is only a header with dimensions
    // and no pixels, so a test that looks at drawn texels must supply its own texture.
    static _texture* atlas = [] {
      auto* t = static_cast<_texture*>(hostMainMemStatic(sizeof(_texture), 16));
      std::memset(t, 0, sizeof *t);
      t->width = 256;
      t->height = 128;
      t->blockCount = 1;
      t->initMark = TEX_INIT_MARK;
      return t;
    }();
    // The atlas outlives a single test, so its per-frame state and the resource generation are set
    // again each time.
    atlas->drawFrame = -1;
    floorTexture.resource = atlas;
    floorTexture.generation = resourceFrame;
  }
  static int cellUsed(int cell) { return sprGrid[cell] ? sprGrid[cell]->used : 0; }
  // Rewinds the packet buffer and empties the draw list before drawing, so a test can step many
  // frames without filling either, and the packet of the latest frame is the one left to inspect.
  static void frame() {
    gstart = glistp = packetBuffer[0];
    ++drawFrameNm;
    drawListClear();
    floorDraw();
  }
};

TEST_F(Decals, GridCellsBlocksAndTheBloodSetting) {
  struct Case {
    float x, y;
    // A cell is row * 30 + column, with 256-unit cells starting at -3840. For (255.9, 256) the
    // column is 4095.9 / 256 = 15 and the row 4096 / 256 = 16. The lower edge belongs to the grid,
    // the upper edge 3840 does not.
    int cell;
  } cases[] = {{3839.9f, 0, 15 * 30 + 29}, {3840, 0, -1}, {-3840, 0, 15 * 30 + 0},
               {0, -3840, 15}, {0, 3840, -1}, {-3841, 0, -1}, {255.9f, 256, 16 * 30 + 15}};
  for (const Case& c : cases) {
    EXPECT_EQ(floorCellOf(c.x, c.y), c.cell) << c.x << "," << c.y;
    floorAdd(Point3{c.x, c.y, 0}, 0, 10, 3, 0);
    if (c.cell >= 0) {
      EXPECT_GE(cellUsed(c.cell), 1);
    }
  }
  // Four of the seven points lie inside the grid; the others are dropped without being counted.
  EXPECT_EQ(spriteCount, 4);

  // One cell takes 31 decals, heights 0 to 30. The nine refused ones must not widen the block's
  // height range either.
  for (int i = 0; i < 40; ++i) floorAdd(Point3{100, 100, static_cast<float>(i)}, 0, 10, 4, 0);
  int cell = floorCellOf(100, 100);
  EXPECT_EQ(cellUsed(cell), 31);
  EXPECT_EQ(sprGrid[cell]->minZ, 0);
  EXPECT_EQ(sprGrid[cell]->maxZ, 30);
  const FloorEntry& e = sprGrid[cell]->entries[0];
  EXPECT_EQ(e.x, 400);
  // The decal was added at height 0 and is stored 3 units higher: 3 * 4 = 12.
  EXPECT_EQ(e.z, 12);
  EXPECT_EQ(e.c, 40);
  EXPECT_EQ(e.s, 0);
  EXPECT_EQ(e.atlas, 979 + 8);
  EXPECT_EQ(e.alpha, 128);
  EXPECT_EQ(sprGrid[cell]->mscal, 0x1400079Cu);

  // 128 blocks: the 129th cell gets nothing.
  floorClear();
  for (int i = 0; i < 130; ++i) floorAdd(Point3{-3840.0f + 256 * (i % 30), -3840.0f + 256 * (i / 30), 0}, 0, 5, 3, 0);
  int cells = 0;
  for (FloorBlock* b : sprGrid) cells += b != nullptr;
  EXPECT_EQ(cells, 128);

  floorClear();
  g_BloodLevel = 0;
  for (int kind = 0; kind < 11; ++kind) floorAdd(Point3{0, 0, 0}, 0, 5, kind, 0);
  // With blood off, three of the eleven kinds are refused.
  EXPECT_EQ(cellUsed(floorCellOf(0, 0)), 8);
  EXPECT_EQ(sprGrid[floorCellOf(0, 0)]->bloodCount, 0);
}

TEST_F(Decals, GrowingDecalsGrowOnUnpausedFrames) {
  run([&] {
    floorAdd(Point3{0, 0, 0}, 0, 0.5f, 3, 2);   // growth kind 2: 0.05 a frame
    floorAdd(Point3{0, 0, 0}, 16384, 1.0f, 3, 1);  // others: 0.2 a frame, turned a quarter
    FloorEntry* e = sprGrid[floorCellOf(0, 0)]->entries;
    float slow = 0, fast = 0;
    bool slowDone = false, fastDone = false;
    for (int f = 0; f < 30; ++f) {
      // Frames 3 and 4 are paused, so both decals must keep their size there.
      gamePause = f >= 3 && f < 5;
      frame();
      if (!gamePause) {
        // Mirrors the growth with the same float additions. The slow decal needs ten unpaused
        // frames and ends at f = 11; the fast one needs five and ends at f = 6.
        if (!slowDone) slow += 0.05f, slowDone = slow >= 0.5f;
        if (!fastDone) fast += 0.2f, fastDone = fast >= 1.0f;
      }
      SCOPED_TRACE(f);
      // An entry holds no size or angle, only cosine and sine times size times 4, truncated
      // towards zero. Growth therefore shows up in c for the unturned decal and in s for the
      // quarter turn.
      EXPECT_EQ(e[0].c, static_cast<int16_t>(static_cast<int>(icos(0) * slow * 4)));
      EXPECT_EQ(e[1].s, static_cast<int16_t>(static_cast<int>(isin(16384) * fast * 4)));
      // A growth slot is freed, its pointer nulled, on the frame its decal reaches full size.
      EXPECT_EQ(floorGrow[0].size == nullptr, slowDone);
      EXPECT_EQ(floorGrow[1].size == nullptr, fastDone);
    }
    EXPECT_TRUE(slowDone);
    EXPECT_NEAR(slow, 0.5f, 0.01f);
    EXPECT_NEAR(fast, 1.0f, 0.01f);
  });
}

TEST_F(Decals, SaveKeepsEntryOrderAndRestoresThroughTheBloodRule) {
  Point3 a{0, 0, 10}, b{600, 300, 20};
  floorAdd(a, 0, 8, 0, 0);
  floorAdd(b, 200, 12, 5, 0);
  floorAdd(Point3{a.x + 1, a.y, a.z}, 8192, 16, 3, 0);
  floorAdd(Point3{a.x + 2, a.y, a.z}, -8192, 20, 10, 0);
  std::vector<char> buf(4096);
  int written = floorGetSaveInfo(buf.data(), static_cast<int>(buf.size()));
  ASSERT_EQ(written, 8 + 4 * 12);
  // Reads a little-endian value. The low byte goes through uint8_t because a negative char would
  // sign-extend over the high byte.
  auto s16 = [&](int off) { return static_cast<int16_t>(static_cast<uint8_t>(buf[off]) | buf[off + 1] << 8); };
  EXPECT_EQ(buf[0], 4);
  // Cell A entry 0, cell B entry 0, cell A entry 1, cell A entry 2.
  EXPECT_EQ(s16(8 + 0), 0);
  EXPECT_EQ(s16(8 + 12), 2400);
  EXPECT_EQ(s16(8 + 24), 4);
  EXPECT_EQ(s16(8 + 36), 8);
  // Within a 12-byte record, x is at offset 0, the size at 6, the angle at 8 and the kind at 10.
  EXPECT_EQ(buf[8 + 10], 0);
  EXPECT_EQ(buf[8 + 12 + 10], 5);
  EXPECT_EQ(s16(8 + 6), 32);     // size * 4
  EXPECT_EQ(s16(8 + 24 + 8), 8192);

  // The entries are copied by value, since restoring replaces the contents of the grid.
  std::vector<FloorEntry> before;
  for (int cell : {floorCellOf(0, 0), floorCellOf(600, 300)})
    for (int i = 0; i < sprGrid[cell]->used; ++i) before.push_back(sprGrid[cell]->entries[i]);
  EXPECT_EQ(floorPutSaveInfo(buf.data(), written), written);
  std::vector<FloorEntry> after;
  for (int cell : {floorCellOf(0, 0), floorCellOf(600, 300)})
    for (int i = 0; i < sprGrid[cell]->used; ++i) after.push_back(sprGrid[cell]->entries[i]);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].x, before[i].x);
    EXPECT_EQ(after[i].z, before[i].z);
    // Cosine and sine are worked out again from the saved size and angle, so truncation may differ
    // by one.
    EXPECT_NEAR(after[i].c, before[i].c, 1);
    EXPECT_NEAR(after[i].s, before[i].s, 1);
    EXPECT_EQ(after[i].atlas, before[i].atlas);
  }

  g_BloodLevel = 0;
  floorPutSaveInfo(buf.data(), written);
  EXPECT_EQ(sprGrid[floorCellOf(0, 0)]->used, 2);
  EXPECT_EQ(sprGrid[floorCellOf(0, 0)]->bloodCount, 0);

  // A count the block cannot hold is refused whole; a tiny buffer holds none.
  LogCapture log;
  buf[0] = 100;
  // 100 records would need 1208 bytes and only 56 are given. Just the header is consumed, and the
  // decals present before the call are gone.
  EXPECT_EQ(floorPutSaveInfo(buf.data(), written), 8);
  EXPECT_EQ(spriteCount, 0);
  EXPECT_NE(log.text().find("do not fit"), std::string::npos);
  g_BloodLevel = 1;
  floorAdd(a, 0, 8, 0, 0);
  EXPECT_EQ(floorGetSaveInfo(buf.data(), 20), 8);
  EXPECT_EQ(buf[0], 0);
  // With a margin of 256 bytes, a 300-byte buffer keeps 3 records of many.
  for (int i = 0; i < 20; ++i) floorAdd(Point3{static_cast<float>(i), 0, 0}, 0, 8, 3, 0);
  EXPECT_EQ(floorGetSaveInfo(buf.data(), 300), 8 + 12 * 4);
}

TEST_F(Decals, BloodFadesOneDecalAtATimeWhileTooMuchIsInView) {
  run([&] {
    for (int i = 0; i < 30; ++i) floorAdd(Point3{static_cast<float>(i), 0, 0}, 0, 8, 1, i == 0 ? 1 : 0);
    floorAdd(Point3{40, 0, 0}, 0, 40, 3, 1);  // a growing non-blood decal behind the blood
    for (int i = 0; i < 17; ++i) floorAdd(Point3{600, static_cast<float>(i), 0}, 0, 8, 2, 0);
    FloorBlock* a = sprGrid[floorCellOf(0, 0)];
    EXPECT_EQ(a->bloodCount, 30);
    EXPECT_EQ(a->used, 31);
    // Switched off only after the decals are placed, because floorAdd would have refused the blood
    // ones.
    g_BloodLevel = 0;
    std::vector<int> removedAt;
    int before = a->used;
    for (int f = 1; f <= 120; ++f) {
      frame();
      if (a->used < before) removedAt.push_back(f);
      before = a->used;
    }
    // 47 in view: 33 frames for the first; 46: a second; 45: no more.
    EXPECT_EQ(removedAt, (std::vector<int>{33, 66}));
    EXPECT_EQ(a->bloodCount, 28);
    EXPECT_EQ(fadePacket, nullptr);
    // The first decal's growth slot went with it; the later one followed its entry down.
    EXPECT_EQ(floorGrow[0].size, nullptr);
    // Two removals ahead of it move the non-blood decal from index 30 to 28; its x is 40 * 4.
    EXPECT_EQ(a->entries[28].x, 160);
    // The slot points directly into the entry array, so it has to be moved whenever entries shift
    // down, or growth would write into another decal.
    EXPECT_EQ(floorGrow[1].size, &a->entries[28].c);
    // After 120 frames the size is 24, still short of its target of 40, so the slot remains in
    // use.
    EXPECT_NEAR(a->entries[28].c, 120 * 0.2f * 4, 1);
  });
}

TEST_F(Decals, DrawnDecalCoversItsQuadInTheLightColour) {
  run([&] {
    scene.baseAmbientColour[0] = 40;
    scene.baseAmbientColour[1] = 200;
    scene.baseAmbientColour[2] = 90;
    // Camera looking down from 100 above the origin: x right, y up the screen.
    worldWorldViewMatrix = Matrix44{{{409.6f, 0, 0, 0}, {0, -273.0f, 0, 0}, {0, 0, -1, -1}, {0, 0, 100, 100}}};
    // The height of -3 cancels the 3 units floorAdd adds.
    floorAdd(Point3{0, 0, -3}, 0, 2, 3, 0);  // a 4 x 4 square standing on z = 0
    frame();
    hostGsWriteRegister(GS_FRAME_1, gsFrame(0, 128, GS_PSMCT32));
    hostGsWriteRegister(GS_ZBUF_1, gsZbuf(0x80000, GS_ZBUF_Z32, true));
    hostGsWriteRegister(GS_SCISSOR_1, gsScissor(0, 127, 0, 127));
    // Puts GS coordinate 2048, in sixteenths of a pixel, at pixel 64, the middle of the 128 x 128
    // area read below.
    hostGsWriteRegister(GS_XYOFFSET_1, gsXyoffset((2048 - 64) * 16, (2048 - 64) * 16));
    hostGsWriteRegister(GS_PRMODECONT, 1);
    // 0x80 is 1.0 when the GS modulates, so this texture leaves the light colour unchanged in the
    // pixels.
    for (int v = 0; v < 128; ++v)
      for (int u = 0; u < 256; ++u) hostGsWritePixel(GS_PSMCT32, 0x1000, 4, u, v, 0x80808080u);
    uint8_t* packet = hostMainMemAt<uint8_t>(drawRecordAt(drawHead[writeBuffer][0]->next)->packetAddress);
    uint64_t tex0 = gsTex0(0x1000, 4, GS_PSMCT32, 8, 7, 1, 0, 0);
    // Points the packet's TEX0 at the texture just written, as the atlas has no pixels.
    std::memcpy(packet + 48, &tex0, 8);
    hostDmaWrite(HostDmaChannel::Vif1, HostDmaReg::Qwc, 0);
    hostDmaWrite(HostDmaChannel::Vif1, HostDmaReg::Tadr, hostMainMemAddress(packet));
    // Writing CHCR starts the transfer, so it comes last. With QWC at 0, the chain begins with the
    // tag at TADR.
    hostDmaWrite(HostDmaChannel::Vif1, HostDmaReg::Chcr, 0x145);
    // Half-diagonal 2 along x: corners at (+-2, 0) and (0, +-2) -> a diamond 8 pixels wide.
    auto px = [](int x, int y) { return hostGsReadPixel(GS_PSMCT32, 0, 2, x, y) & 0xFFFFFF; };
    EXPECT_EQ(px(64, 64), 40u | 200u << 8 | 90u << 16);
    EXPECT_EQ(px(64 + 6, 64), 40u | 200u << 8 | 90u << 16);
    EXPECT_EQ(px(64 + 10, 64), 0u);
    // At distance 100 the corners lie 409.6 * 2 / 100 = 8.2 pixels across and 273 * 2 / 100 = 5.5
    // down. For (6, 4), 6 / 8.2 + 4 / 5.5 is about 1.5, above 1 and so outside, though an upright
    // rectangle of that extent would cover it.
    EXPECT_EQ(px(64 + 6, 64 + 4), 0u);  // outside the diamond's edge
  });
}

}  // namespace
