// A new game on the sample disc, headless, from the title through character
// creation into the town, driven by the disc's pads script: the choice
// panel, a skin slider changing the character's body on screen, the name
// pad's highlight, and the typed name on the town's HUD; the records made
// into the first player.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gamecore/creatures2/npc.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/ui/playersel.h"
#include "platform/gs.h"
#include "platform/input/pad.h"
#include "tests/gamecore/kernel/boot_fixture.h"
#include "tests/support/png_read.h"
#include "tools/writers/manifest.h"

namespace {

using toolwriters::Bytes;
namespace ps = playersel;

struct Shot {
  std::vector<uint32_t> px;
  int hairOrSkin = -1;
  int gridX = 0, gridY = 0;
};

// Pictures taken on the way, by what the screen shows.
Shot choice, beforeSkin, afterSkin, namePad;
int skinChangedAt = 0;
// The rows' dress as the ring shows it: per row, outfit pieces, weapon and
// body found in the set; the fields the finish waited for the last move.
int dressed[kSelectRows] = {};
int finishFields = 0;

std::vector<uint32_t> grab(const char* name) {
  const HostImage display = hostGsReadDisplay();
  const std::string path = ::testing::TempDir() + name;
  if (!hostWritePng(path, display)) return {};
  int w = 0, h = 0;
  return readPng(path, w, h);
}

int r(uint32_t p) { return static_cast<int>(p & 0xFF); }
int g(uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
int b(uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
uint32_t at(const std::vector<uint32_t>& px, int x, int y) { return px[static_cast<size_t>(y * 512 + x)]; }

// Pixels of a box (in picture units) whose colour passes the test.
template <class F>
int countPixels(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1, F test) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (test(at(px, x, y))) ++n;
  return n;
}

class CreationBoot : public BootRun {};

TEST_F(CreationBoot, ANewGameMakesACharacterAndPlaysOnIntoTheTownWithItsName) {
  const std::filesystem::path folder = std::filesystem::path(__FILE__).parent_path() / "../../../data";
  mount(sampleDiscFolderPath());
  const Bytes script = toolwriters::readHostFile((folder / "pads/newgame.pads").string());
  std::string error;
  ASSERT_TRUE(hostPadLoadScript(std::string(script.begin(), script.end()), &error)) << error;
  choice = beforeSkin = afterSkin = namePad = Shot{};
  skinChangedAt = 0;
  finishFields = 0;
  for (int& d : dressed) d = 0;

  hostHandlerAdd(HostInterrupt::VBlankStart, [](int) {
    if (!ps::playerSelRunning || std::strcmp(levelName.current, "varsel2") != 0) return;
    const bool rests = ps::hermiteTime == 0.0f && ps::delta == 0.0f;
    if (ps::selectMode == 1 && rests && ps::bodyAlpha >= 1.0f && playerSelectInfo[0].type == 1 && choice.px.empty()) {
      choice.px = grab("creation_choice.png");
      for (int row = 0; row < kSelectRows; ++row) {
        const SelectTarget& t = targets[row];
        dressed[row] = (t.bodyModel && t.bodyTexture) + (t.leggingsModel && t.leggingsTexture) +
                       (t.bootsModel && t.bootsTexture) + (t.weaponModel && t.weaponTexture) +
                       (ps::targetObjs[row] && ps::targetObjs[row]->anim.count > 0);
      }
    }
    if (ps::selectMode == 5) ++finishFields;
    if (ps::selectMode == 2 && ps::flareAlpha >= 1.0f && beforeSkin.px.empty()) {
      beforeSkin.px = grab("creation_look.png");
      beforeSkin.hairOrSkin = ps::skinSetting[1];
    }
    // The picture on screen is the one drawn a field before: the new body a
    // few fields after the change.
    if (ps::selectMode == 2 && ps::skinSetting[1] == 1 && !skinChangedAt) skinChangedAt = drawFrameNm;
    if (skinChangedAt && drawFrameNm >= skinChangedAt + 4 && afterSkin.px.empty()) {
      afterSkin.px = grab("creation_skin.png");
      afterSkin.hairOrSkin = ps::skinSetting[1];
    }
    if (ps::selectMode == 4 && ps::flareAlpha >= 1.0f && ps::otherHermiteTime >= 1.0f && ps::nameGridPos == 1 &&
        namePad.px.empty()) {
      namePad.px = grab("creation_name.png");
      namePad.gridX = ps::nameGridDstX;
      namePad.gridY = ps::nameGridDstY;
    }
  });
  hostSessionSetFrameLimit(2400);
  char arg0[] = "fourfold";
  char* argv[] = {arg0, nullptr};
  run([&] {
    coreStartUp(1, argv);
    for (;;) coreOuterLoopPass(1, argv);
  });
  EXPECT_EQ(hostSessionEnd().kind, HostSessionEndKind::FrameLimit);

  // The records: the second character, its skin, every point in strength,
  // the typed name; made into player 1 at the next level.
  EXPECT_STREQ(levelName.current, "varnholt");
  EXPECT_EQ(playerSelectSuccessful, 1);
  EXPECT_EQ(playerSelectInfo[0].type, 1);
  EXPECT_EQ(playerSelectInfo[0].skin, 1);
  EXPECT_EQ(playerSelectInfo[0].abilities[0], abilityTable[0][0] + 20);
  EXPECT_STREQ(playerSelectInfo[0].name, "Ada");
  EXPECT_EQ(player[0].characterType, 1);
  EXPECT_STREQ(player[0].name, "Ada");
  EXPECT_EQ(playerLooks(player[0])[kLookBodyVariant], 1);
  EXPECT_EQ(player[0].baseAbility[0], abilityTable[0][0] + 20);

  // Every row wears its outfit (three pieces), holds its weapon and moves.
  for (int row = 0; row < kSelectRows; ++row) EXPECT_EQ(dressed[row], 5) << targets[row].npcName;
  // The finish waits for the named character's flourish (40 frames of its
  // clock, 1.2 a step) to end once: it neither loops nor is skipped.
  EXPECT_GE(finishFields, 30);
  EXPECT_LT(finishFields, 120);

  // The choice panel: its headings in their green-gold over the left side.
  ASSERT_FALSE(choice.px.empty()) << "the choice panel was never seen at rest";
  const auto heading = [](uint32_t p) { return r(p) > 70 && g(p) > 70 && b(p) < 60; };
  EXPECT_GT(countPixels(choice.px, 20, 35, 200, 60, heading), 30) << "\"Race and class\"";
  EXPECT_GT(countPixels(choice.px, 20, 95, 200, 140, heading), 30) << "\"Description\"";

  // The skin slider: the character's body takes another texture.
  ASSERT_FALSE(beforeSkin.px.empty());
  ASSERT_FALSE(afterSkin.px.empty()) << "the skin never changed";
  EXPECT_EQ(beforeSkin.hairOrSkin, 0);
  int changed = 0;
  for (int y = 100; y < 330; y += 2)
    for (int x = 260; x < 480; x += 2) {
      const uint32_t a = at(beforeSkin.px, x, y), c = at(afterSkin.px, x, y);
      if (std::abs(r(a) - r(c)) + std::abs(g(a) - g(c)) + std::abs(b(a) - b(c)) > 60) ++changed;
    }
  EXPECT_GT(changed, 200) << "the body's colours on screen";

  // The name pad: the highlight behind "b" (the second character), a warm
  // dark box, and none behind "j" at the row's end.
  ASSERT_FALSE(namePad.px.empty()) << "the name pad's highlight never rested on b";
  // Across the picture is 512 for the screen's 640; down it is the screen's
  // rows, the box reaching from 9 above the place to 11 below.
  const int hx = namePad.gridX * 512 / 640, hy = namePad.gridY + 8;
  const auto highlight = [](uint32_t p) { return r(p) > b(p) + 15 && r(p) > 25; };
  EXPECT_GT(countPixels(namePad.px, hx - 6, hy - 6, hx + 6, hy + 6, highlight), 20);
  const int jx = (20 * 9 + 61) * 512 / 640;
  EXPECT_LT(countPixels(namePad.px, jx - 6, hy - 6, jx + 6, hy + 6, highlight), 10);

  // The town's HUD: the name in light letters on player 1's panel.
  const std::vector<uint32_t> town = grab("creation_town.png");
  ASSERT_FALSE(town.empty());
  const auto light = [](uint32_t p) { return r(p) + g(p) + b(p) > 300; };
  EXPECT_GT(countPixels(town, 40, 5, 100, 28, light), 10) << "\"Ada\" on the panel";
}

}  // namespace
