// The automap: the picture read from a world, revealing, the saved block,
// the icon list, the button and the placement, the marker colours and the
// room the drawing needs.
#include "gamecore/world/automap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/world.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/player.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/test_world.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/graphics/picture_writer.h"
#include "tools/writers/level/world_writer.h"

namespace {

using toolwriters::AutomapImage;
using toolwriters::Bytes;

// The map state, pads, player counts and camera pointer are globals that outlive a test, so the
// fixture resets them on the way in and undoes what a test hooked up on the way out.
class AutomapTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    waterPatch = nullptr;
    nmWaterPatches = 0;
    waterList = waterListBack = nullptr;
    world = nullptr;
    worldClear();
    worldInit();
    std::memset(map::maptiles, 0, sizeof map::maptiles);
    map::mapwidth = map::mapheight = 0;
    map::init(0);
    std::memset(pads, 0, sizeof pads);
    // Every automapButton entry is bound to R3, so a test can press PAD_R3 on whichever pad it
    // likes.
    for (int32_t& b : automapButton) b = PAD_R3;
    gamePause = 0;
    frameNm = 1000;
    nmPlayers = localNmPlayersAlive = nmPlayersAlive = 0;
    gameShowEnemiesInMap = 0;
  }
  // gameCam may still point at a Camera that was local to the test body and is already destroyed,
  // so it is nulled here. The loaded world goes before the world pointer is cleared and the base
  // class tears down.
  void TearDown() override {
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    nmPlayers = localNmPlayersAlive = nmPlayersAlive = 0;
    gameCam = nullptr;
    loaded.reset();
    worldAllocateWaterPatches(0);
    world = nullptr;
    map::mapwidth = map::mapheight = 0;
    ObjectsTest::TearDown();
  }
  // A world whose automap image has the given size, every cell floor, the
  // world origin at cell (ox, oy).
  void loadMap(int width, int height, int ox = 0, int oy = 0) {
    // The ground is the same 320-unit square for every call, so the image size is independent of
    // the geometry. cells must hold width * height entries.
    toolwriters::WorldWriter w;
    addGround(w, -160, -160, 160, 160, 0);
    AutomapImage m;
    m.width = width, m.height = height;
    m.offsetX = static_cast<int16_t>(ox), m.offsetY = static_cast<int16_t>(oy);
    m.cells.assign(static_cast<size_t>(width * height), toolwriters::kMapFloor);
    w.setAutomap(toolwriters::automapTexture(), toolwriters::automapImage(m));
    // On a second call the new TestWorld is built before the assignment destroys the old one.
    loaded = std::make_unique<TestWorld>(w);
  }
  std::unique_ptr<TestWorld> loaded;
};

TEST_F(AutomapTest, TheImageIsReadFromTheWorldAndTooLargeOnesAreRefused) {
  // Golden bytes of the writer's image: offsets, size, then the cells.
  AutomapImage m;
  m.offsetX = -3, m.offsetY = 5, m.width = 2, m.height = 1;
  m.cells = {0x0021, 0x0004};
  // Each field is 16 bits, low byte first: -3 becomes FD FF, 5 becomes 05 00, and the cell 0x0021
  // becomes 21 00.
  const Bytes golden = {0xFD, 0xFF, 0x05, 0x00, 0x02, 0x00, 0x01, 0x00, 0x21, 0x00, 0x04, 0x00};
  EXPECT_EQ(toolwriters::automapImage(m), golden);

  loadMap(30, 20, 12, 7);
  EXPECT_EQ(map::mapwidth, 30);
  EXPECT_EQ(map::mapheight, 20);
  EXPECT_EQ(map::mapOffset.x, 12.0f);
  // A cell takes two bytes, so the last cell of the 30 by 20 image is at 19 * 432 + 58. The next
  // check looks one row below the image, which must stay zero.
  EXPECT_EQ(map::maptiles[19 * map::kMapStride + 2 * 29], toolwriters::kMapFloor) << "rows at the 432-byte stride";
  EXPECT_EQ(map::maptiles[20 * map::kMapStride], 0);
  // A cell spans 120 world units: 240 / 120 + 12 gives column 14, and -120 / 120 + 7 gives row 6.
  const Point2 c = map::worldToMap(Point3{240, -120, 0});
  EXPECT_EQ(c.x, 14.0f);
  EXPECT_EQ(c.y, 6.0f);

  // 216 two-byte cells fill the 432-byte stride exactly. One column more is refused, which shows
  // as a width of 0.
  for (int size : {216, 217}) {
    loadMap(size, 4);
    EXPECT_EQ(map::mapwidth, size == 216 ? 216 : 0) << size;
  }
  // A world without an image: nothing revealed, nothing drawn.
  toolwriters::WorldWriter plain;
  addGround(plain, -160, -160, 160, 160, 0);
  loaded = std::make_unique<TestWorld>(plain);
  EXPECT_EQ(map::mapwidth, 0);
  map::revealMap(Point3{0, 0, 0});
  map::revealEntireMap();
  // The second byte of a cell carries its reveal level in the high four bits, hence the odd
  // indices. Both reveal calls must leave these at 0 when there is no image.
  for (size_t i = 1; i < sizeof map::maptiles; i += 2) ASSERT_EQ(map::maptiles[i] >> 4, 0);
  EXPECT_FALSE(map::willDraw(world, 320));
}

TEST_F(AutomapTest, StandingStillRevealsADiscThatFadesToTheEdge) {
  // The world origin sits on cell (20, 20), so the offsets in the cases count cells from the
  // centre of the disc.
  loadMap(40, 40, 20, 20);
  map::revealMap(Point3{0, 0, 0});
  map::revealMap(Point3{0, 0, 0});
  struct {
    // The cell at (6, 6) lies about 8.5 cells away and stays dark, although 6 along one axis alone
    // would be within reach; the shape is round, not square.
    int dx, dy, level;
  } cases[] = {{0, 0, 15}, {1, 0, 13}, {4, 0, 7}, {0, -7, 2}, {8, 0, 0}, {6, 6, 0}, {9, 0, 0}};
  for (const auto& k : cases) EXPECT_EQ(map::revealLevel(20 + k.dx, 20 + k.dy), k.level) << k.dx << "," << k.dy;
  // Levels only rise; at the image's edge the disc is cut off, not wrapped.
  map::revealMap(Point3{4 * 120, 0, 0});
  // Seen from four cells away this cell would get level 7, yet it keeps the 15 it already had.
  EXPECT_EQ(map::revealLevel(20, 20), 15);
  // Twenty cells back on both axes puts the centre on cell (0, 0). Wrapping would brighten the
  // opposite corner, (39, 39).
  map::revealMap(Point3{-20 * 120, -20 * 120, 0});
  EXPECT_EQ(map::revealLevel(0, 0), 15);
  EXPECT_EQ(map::revealLevel(39, 39), 0);
  map::revealEntireMap();
  EXPECT_EQ(map::revealLevel(39, 39), 15);
  EXPECT_EQ(map::isRevealed(), 1);
  map::init(0);
  EXPECT_EQ(map::isRevealed(), 0);
}

TEST_F(AutomapTest, TheSavedBlockKeepsEvenCellsAndInterpolatesTheRest) {
  loadMap(216, 216);
  // Each cell gets level (7x + 3y) mod 16 in the high four bits and the picture bits 5 in the low
  // four, so neighbours differ and a misplaced cell shows up.
  for (int y = 0; y < 216; ++y)
    for (int x = 0; x < 216; ++x)
      map::maptiles[y * map::kMapStride + 2 * x + 1] = static_cast<uint8_t>(((x * 7 + y * 3) % 16) << 4 | 0x05);
  uint8_t block[map::autoMapBitsSize];
  map::writeMap(block);
  EXPECT_EQ(block[0], 0x0E) << "cells 0 and 2 of row 0: levels 0 and 14";
  // A saved row is 108 even cells at two per byte, or 54 bytes, so byte 54 starts row 2. Cell (0,
  // 2) has level 6 and goes high; cell (2, 2) has 20 mod 16 = 4 and goes low.
  EXPECT_EQ(block[54], (6 << 4) | 4) << "row 2";
  // readMap overwrites the tiles, so the original levels are copied first for comparison.
  std::vector<uint8_t> before(map::maptiles, map::maptiles + sizeof map::maptiles);
  map::readMap(block);
  auto level = [](int x, int y) { return map::maptiles[y * map::kMapStride + 2 * x + 1] >> 4; };
  auto was = [&](int x, int y) { return before[static_cast<size_t>(y * map::kMapStride + 2 * x + 1)] >> 4; };
  for (int y = 0; y < 216; y += 2)
    for (int x = 0; x < 216; x += 2) ASSERT_EQ(level(x, y), was(x, y)) << x << "," << y;
  // An odd cell is the rounded-up mean of its even neighbours: (0 + 14 + 1) >> 1 = 7.
  EXPECT_EQ(level(1, 0), (was(0, 0) + was(2, 0) + 1) >> 1);
  // Column 215 has no even cell to its right and repeats column 214; row 215 below does the same
  // with row 214.
  EXPECT_EQ(level(215, 4), level(214, 4));
  // Odd rows average rows that are already filled in: (3, 0) is 13 and (3, 2) is 3, so (3, 1)
  // becomes (13 + 3 + 1) >> 1 = 8.
  EXPECT_EQ(level(3, 1), (level(3, 0) + level(3, 2) + 1) >> 1);
  EXPECT_EQ(level(7, 215), level(7, 214));
  EXPECT_EQ(map::maptiles[5 * map::kMapStride + 2 * 9 + 1] & 0x0F, 0x05) << "the picture bits stay";
}

TEST_F(AutomapTest, IconsTurnWithTheirObjectAndTheListHolds48) {
  toolwriters::LumpWriter icons;
  for (const char* name : {"flatup.tex", "flatrght.tex", "flatdown.tex", "flatleft.tex", "door.tex"})
    icons.add(name, toolwriters::pictureResource(toolwriters::pictureFromSource("size 16 16\nfill 0x80FFFFFF\n")));
  addLump("mapicons.lmp", icons);
  auto texture = [](const char* name) { return static_cast<_texture*>(lumpFindResource("mapicons.lmp", name)); };
  // A yaw of 16384 is a quarter turn, and part quarters are dropped: 16383 changes nothing and
  // 32767 counts as one step. Positive yaw steps back through up, right, down, left; -32768 is two
  // steps. A name without a direction, such as door, keeps its picture.
  struct {
    const char* icon;
    short yaw;
    const char* file;
  } cases[] = {{"flatup", 0, "flatup.tex"},      {"flatup", -16384, "flatrght.tex"}, {"flatrght", 16384, "flatup.tex"},
               {"flatleft", 32767, "flatdown.tex"}, {"flatdown", -32768, "flatup.tex"}, {"flatup", 16383, "flatup.tex"},
               {"door", 16384, "door.tex"}};
  for (const auto& k : cases) {
    // Emptying the list on each pass keeps the new icon at index 0.
    map::init(0);
    // The copy gives addIcon a writable name; the buffer limits names in the table to 15
    // characters.
    char name[16];
    std::strcpy(name, k.icon);
    map::addIcon(Point3{10, 20, 0}, 1, name, k.yaw, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(map::iconListCount, 1);
    EXPECT_EQ(map::iconList[0].texture, texture(k.file)) << k.icon << " " << k.yaw;
    EXPECT_NE(map::iconList[0].texture, nullptr);
  }
  map::init(0);
  char door[] = "door", offset[] = "5,-5", half[] = "8";
  map::addIcon(Point3{10, 20, 0}, 0, door, 0, offset, half, nullptr, nullptr);
  // The offset string is added to the position: 10 + 5 and 20 - 5 both give 15.
  EXPECT_EQ(map::iconList[0].x, 15.0f);
  EXPECT_EQ(map::iconList[0].y, 15.0f);
  EXPECT_EQ(map::iconList[0].scale, 0.65f);
  map::addIcon(Point3{}, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(map::iconListCount, 1) << "no name, no icon";
  // One icon is already present, so icon i lands at index i. Entry 47 still having x = 47 shows
  // that a full list drops newcomers rather than overwriting.
  for (int i = 1; i < 60; ++i) map::addIcon(Point3{static_cast<float>(i), 0, 0}, 0, door, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(map::iconListCount, 48);
  EXPECT_EQ(map::iconList[47].x, 47.0f);
  // Entry 4 steps to 5 and entry 7 wraps round to 4.
  EXPECT_EQ(map::flipper[4], 5);
  EXPECT_EQ(map::flipper[7], 4);
  EXPECT_EQ(map::flipper[2], 2) << "no edge, nothing to turn";
}

TEST_F(AutomapTest, MarkersTakeThePlayersColoursAndEnemiesShowOnlyWhenAsked) {
  Probe* foe = make(2);
  Probe* friendly = make(3);
  friendly->flags |= kObjFriendly;
  // Slot 0 is left for the player bodies placed in the loop below.
  mapObjList[1] = foe, mapObjList[2] = friendly, mapObjList[3] = nullptr;
  const int colours[4][3] = {{182, 47, 58}, {0, 191, 0}, {180, 178, 0}, {29, 32, 161}};
  Point3 at;
  short yaw;
  int r, g, b;
  for (int n = 0; n < 4; ++n) {
    // A player's body that is no longer its record's (a cut-scene copy, say)
    // still takes its player's colour.
    mapObjList[0] = playerBody(n, {0, 0, 0});
    playerSetObject(n, nullptr);
    ASSERT_EQ(drawCharacterCallBack(0, &at, &yaw, &r, &g, &b), 1);
    EXPECT_EQ(r, colours[n][0]);
    EXPECT_EQ(g, colours[n][1]);
    EXPECT_EQ(b, colours[n][2]);
  }
  // The callback returns 1 for a marker to draw, 0 for an object to pass over and -1 for an empty
  // slot. SetUp left enemies hidden, so the foe gives 0 here.
  EXPECT_EQ(drawCharacterCallBack(1, &at, &yaw, &r, &g, &b), 0);
  gameShowEnemiesInMap = 1;
  EXPECT_EQ(drawCharacterCallBack(1, &at, &yaw, &r, &g, &b), 1);
  EXPECT_EQ(r, 64);
  EXPECT_EQ(drawCharacterCallBack(2, &at, &yaw, &r, &g, &b), 1);
  EXPECT_EQ(g, 64);
  EXPECT_EQ(drawCharacterCallBack(3, &at, &yaw, &r, &g, &b), -1);
  mapObjList[0] = nullptr;
}

TEST_F(AutomapTest, TheButtonCyclesTheModesAndFourPlayersSkipTheCornerMap) {
  loadMap(40, 40, 20, 20);
  Camera cam;
  gameCam = &cam;
  std::vector<Player*> bodies;
  for (int players : {1, 4}) {
    // The bodies of the previous pass are deleted before new ones are made for the same player
    // numbers.
    for (Player* b : bodies) delete b;
    bodies.clear();
    nmPlayers = localNmPlayersAlive = nmPlayersAlive = players;
    for (int i = 0; i < players; ++i) {
      bodies.push_back(new Player(Point3{0, 0, 0}, 0, i, 0));
      player[i].health = 100;
      localPlayersAlive[i] = playersAlive[i] = i;
    }
    // Starting from mode 2 makes the first press wrap to 0. Four players then alternate between 0
    // and 2, never reaching 1.
    gameAutoMapMode = 2;
    std::vector<int> modes;
    for (int press = 0; press < 3; ++press) {
      // The last player's pad is used, so with four players the button must work from a pad other
      // than the first. A press takes two frames, held and then released, and the mode is read
      // after the release.
      pads[players - 1].pressed = pads[players - 1].held = PAD_R3;
      drawAutoMap();
      pads[players - 1].pressed = pads[players - 1].held = 0;
      drawAutoMap();
      modes.push_back(gameAutoMapMode);
    }
    EXPECT_EQ(modes, players == 4 ? (std::vector<int>{0, 2, 0}) : (std::vector<int>{0, 1, 2})) << players;
  }
  // Held with the stick pushed: the map zooms and the mode stays.
  gameAutoMapMode = 0;
  scaleScale = 1.0f;
  pads[0].pressed = pads[0].held = PAD_R3;
  pads[0].rightY = 1.0f;
  // 200 frames with the stick fully over are enough to bring scaleScale from 1.0 down to 0.5,
  // where it must stop exactly. The release frame that follows must not count as a mode press.
  for (int i = 0; i < 200; ++i) drawAutoMap();
  pads[0].pressed = pads[0].held = 0;
  pads[0].rightY = 0.0f;
  drawAutoMap();
  EXPECT_EQ(scaleScale, 0.5f);
  EXPECT_EQ(gameAutoMapMode, 0);
  // Each frame the placement eases a quarter of the way; the players reveal the map.
  gameAutoMapInit();
  EXPECT_EQ(mapScale, 0.9f);
  gameAutoMapMode = 1;
  drawAutoMap();
  // The expected value moves a quarter of the way from 0.9 towards 0.6, giving 0.825.
  EXPECT_NEAR(mapScale, 0.9f - 0.3f * 0.25f, 1e-5f);
  EXPECT_EQ(map::revealLevel(20, 20), 15);
}

TEST_F(AutomapTest, DrawingNeedsRoomForTwelveThousandEntriesAndAWindow) {
  loadMap(8, 8);
  uint8_t* const saved = glistp;
  // Entries are 8 bytes, so this leaves exactly 12000 free. That still suffices with a window 2.0
  // wide, while 1.9 is too narrow.
  glistp = gstart + static_cast<size_t>(GLISTSIZE - 12000) * 8;
  EXPECT_TRUE(map::willDraw(world, 2.0f));
  EXPECT_FALSE(map::willDraw(world, 1.9f));
  // One entry further leaves 11999, and even a wide window is refused.
  glistp += 8;
  EXPECT_FALSE(map::willDraw(world, 320.0f));
  // glistp is shared with the rest of the program, so the test puts it back.
  glistp = saved;
}

}  // namespace
