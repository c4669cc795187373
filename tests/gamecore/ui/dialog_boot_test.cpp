// The sample town booted headless with the miller's controller script
// (data/pads/miller.pads): the player walks to the miller, they talk through
// his three nodes and take his errand, and his scene plays with its lines and
// letterbox. The dialogue box (its name, text and cursor) and a subtitle frame
// are checked in pictures taken while they show.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gamecore/creatures2/npc.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/dialog.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

std::string padFile(const char* name) {
  const std::filesystem::path p = std::filesystem::path(__FILE__).parent_path() / "../../../data/pads" / name;
  const toolwriters::Bytes b = toolwriters::readHostFile(p.string());
  return std::string(b.begin(), b.end());
}

std::vector<uint32_t> pictureNow(const char* name) {
  const std::string path = ::testing::TempDir() + name;
  EXPECT_TRUE(hostWritePng(path, hostGsReadDisplay()));
  int w = 0, h = 0;
  return readPng(path, w, h);
}

// Pixels in the box x0..x1, y0..y1 of the 512-wide picture that pass a test.
template <class F>
int count(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1, F test) {
  int n = 0;
  for (int y = y0; y <= y1 && y < 511; ++y)
    for (int x = x0; x <= x1 && x < 512; ++x) n += test(px[static_cast<size_t>(y * 512 + x)]);
  return n;
}
int red(uint32_t p) { return p & 0xFF; }
int green(uint32_t p) { return (p >> 8) & 0xFF; }
int blue(uint32_t p) { return (p >> 16) & 0xFF; }

struct Watch {
  int dialogFrom = -1, dialogTo = -1, sceneFrom = -1, sceneTo = -1;
  int nodesSeen = 0, lastNode = -1, answersShown = 0;
  int goldBefore = -1, goldAfter = -1, errand = 0, linesStarted = 0;
  bool letterbox = false;
  std::vector<uint32_t> box, subtitle;
};
Watch& watch() {
  static Watch w;
  return w;
}

class DialogBoot : public LevelBoot {};

TEST_F(DialogBoot, ThePlayerTalksToTheMillerAndHisScenePlays) {
  watch() = Watch{};
  padScript = padFile("miller.pads");
  runLevel("varnholt", 1500, "varnholt_after_scene.png", [](int field) {
    Watch& w = watch();
    if (field == 0) w.goldBefore = player[0].gold;
    if (DLG_Active()) {
      if (w.dialogFrom < 0) w.dialogFrom = field;
      w.dialogTo = field;
      const DialogView& v = dialogView();
      if (v.dlgPos != w.lastNode) ++w.nodesSeen, w.lastNode = v.dlgPos;
      // The greeting's answers on screen: the picture of the box.
      // (the picture on screen is the one drawn a field before)
      if (v.optionsShowing && v.dlgPos == 1 && w.box.empty() && ++w.answersShown == 20)
        w.box = pictureNow("varnholt_dialog_box.png");
    }
    if (cutMode) {
      if (w.sceneFrom < 0) w.sceneFrom = field;
      w.sceneTo = field;
      w.linesStarted = cutView().displayDialogPos;
      if (cutView().subtitleY == 388 && w.subtitle.empty() && cutView().displayFrame > 60)
        w.subtitle = pictureNow("varnholt_subtitle.png");
    }
    w.errand = scriptGetGameState("millerErrand");
    w.goldAfter = player[0].gold;
  });
  const Watch& w = watch();
  ASSERT_GE(w.dialogFrom, 0) << "the walk reached the miller and the talk began";
  EXPECT_EQ(w.nodesSeen, 2) << "his greeting, then his thanks";
  EXPECT_EQ(w.errand, 1) << "the first answer's action ran";
  EXPECT_EQ(w.goldAfter, w.goldBefore + 50);
  ASSERT_GE(w.sceneFrom, w.dialogTo) << "his scene follows the talk";
  EXPECT_GT(w.sceneTo, w.sceneFrom + 100) << "and plays its time line";
  EXPECT_EQ(w.linesStarted, 2);
  EXPECT_EQ(cutMode, 0) << "and ends";

  // The box: the name plate's light text at the top left, the line's text
  // in the box, the highlighted answer in green and the cursor beside it.
  ASSERT_EQ(w.box.size(), static_cast<size_t>(512 * 511));
  const auto nameText = [](uint32_t p) { return blue(p) > 0x90 && red(p) > 0x90 && green(p) > 0x90; };
  const auto boxText = [](uint32_t p) { return red(p) > 0x90 && green(p) > 0x70 && blue(p) < 0x90 && red(p) > blue(p) + 30; };
  const auto highlight = [](uint32_t p) { return green(p) > 0xB0 && red(p) < green(p) - 20 && blue(p) < 0x90; };
  EXPECT_GT(count(w.box, 60, 322, 220, 350, nameText), 100) << "the name";
  EXPECT_GT(count(w.box, 40, 355, 470, 430, boxText), 300) << "the line's text";
  EXPECT_GT(count(w.box, 60, 430, 300, 460, highlight), 50) << "the highlighted answer";
  EXPECT_GT(count(w.box, 36, 430, 56, 460, [](uint32_t p) { return blue(p) > 0x90 && red(p) < 0x80; }), 5)
      << "the cursor";

  // The subtitle frame: the picture slid up for the subtitles, so the lower
  // letterbox bar is deep and black, the subtitle's grey text on it.
  ASSERT_EQ(w.subtitle.size(), static_cast<size_t>(512 * 511));
  const auto black = [](uint32_t p) { return red(p) < 8 && green(p) < 8 && blue(p) < 8; };
  EXPECT_GT(count(w.subtitle, 0, 440, 511, 510, black), 512 * 70) << "the lower bar";
  EXPECT_LT(count(w.subtitle, 0, 100, 511, 400, black), 512 * 30) << "the scene between the bars";
  EXPECT_GT(count(w.subtitle, 20, 412, 490, 436, [](uint32_t p) { return red(p) > 0x40 && red(p) == green(p); }), 100)
      << "the subtitle on the bar";
}

}  // namespace
