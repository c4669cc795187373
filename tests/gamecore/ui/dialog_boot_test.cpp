// The sample town booted headless with the miller's controller script
// (data/pads/miller.pads): the player walks to the miller, they talk through
// his three nodes and take his errand, and his scene plays with its lines and
// letterbox. The dialogue box (its name, text and cursor) and a subtitle frame
// are checked in pictures taken while they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gamecore/creatures2/npc.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/dialog.h"
#include "platform/sound/spu.h"
#include "tests/gamecore/creatures1/level_boot.h"
#include "tests/support/pcm_measure.h"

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
  // The sound output from field 0: where each field begins in it, and the
  // fields the greeting's typewriter runs (after the swoop to the miller).
  std::string wav;
  uint64_t wavStart = 0;
  std::vector<long> fieldAt;
  int typingFrom = -1, typingTo = -1;
  std::vector<int> helloPlays;  // per field: the greeting's voice is stream 2's entry
};
Watch& watch() {
  static Watch w;
  return w;
}

class DialogBoot : public LevelBoot {};

TEST_F(DialogBoot, ThePlayerTalksToTheMillerAndHisScenePlays) {
  watch() = Watch{};
  watch().wav = ::testing::TempDir() + "varnholt_conversation.wav";
  padScript = padFile("miller.pads");
  runLevel("varnholt", 1500, "varnholt_after_scene.png", [](int field) {
    Watch& w = watch();
    if (field == 0) {
      w.goldBefore = player[0].gold;
      w.wavStart = hostClockNanos();
      EXPECT_TRUE(hostSpuStartWav(w.wav.c_str()));
    }
    w.fieldAt.push_back(static_cast<long>((hostClockNanos() - w.wavStart) / kHostFieldNanos * kHostSpuFieldFrames));
    if (DLG_Active()) {
      if (w.dialogFrom < 0) w.dialogFrom = field;
      w.dialogTo = field;
      const DialogView& v = dialogView();
      if (v.dlgPos != w.lastNode) ++w.nodesSeen, w.lastNode = v.dlgPos;
      if (v.dlgPos == 1 && v.textBodyChars > 0 && v.letterAtATime && !v.textPageDone) {
        if (w.typingFrom < 0) w.typingFrom = field;
        w.typingTo = field;
      }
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
    const dialogEntry* hello = soundFindDialog("mil_hello.vag");
    w.helloPlays.push_back(hello && std::strcmp(stream[2].name, "varnholt.vat") == 0 && stream[2].start == hello->start);
    w.errand = scriptGetGameState("millerErrand");
    w.goldAfter = player[0].gold;
  });
  hostSpuStopWav();
  const Watch& w = watch();
  ASSERT_GE(w.dialogFrom, 0) << "the walk reached the miller and the talk began";
  EXPECT_EQ(w.nodesSeen, 2) << "his greeting, then his thanks";
  EXPECT_EQ(w.errand, 1) << "the first answer's action ran";
  EXPECT_EQ(w.goldAfter, w.goldBefore + 50);
  ASSERT_GE(w.sceneFrom, w.dialogTo) << "his scene follows the talk";
  EXPECT_GT(w.sceneTo, w.sceneFrom + 100) << "and plays its time line";
  EXPECT_EQ(w.linesStarted, 2);
  EXPECT_EQ(cutMode, 0) << "and ends";

  // The conversation's sound: the miller's voice starts with the greeting's
  // typewriter and is heard while it types, well over the town's music heard
  // during the swoop to him (the music ducks under speech).
  const std::vector<int16_t> heard = pcm::readWav(w.wav);
  ASSERT_GE(w.typingFrom, std::max(w.dialogFrom, 25));
  ASSERT_LT(static_cast<size_t>(w.typingTo), w.fieldAt.size());
  ASSERT_GE(heard.size() / 2, static_cast<size_t>(w.fieldAt[w.typingTo]));
  const auto helloFrom = std::find(w.helloPlays.begin(), w.helloPlays.end(), 1) - w.helloPlays.begin();
  EXPECT_LE(std::abs(w.typingFrom - static_cast<int>(helloFrom)), 4) << "the voice starts with the typewriter";
  // The loudness of each tenth of a second of the fields [from, to), middle value.
  const auto median = [&](int from, int to) {
    std::vector<double> v;
    for (long at = w.fieldAt[from]; at + 4800 <= w.fieldAt[to]; at += 4800) v.push_back(pcm::rms(heard, 0, at, 4800));
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  ASSERT_GE(w.typingTo - w.typingFrom, 25) << "the greeting types for more than half a second";
  const double typing = median(w.typingFrom, w.typingTo), before = median(w.typingFrom - 25, w.typingFrom);
  EXPECT_GT(typing, 2000.0) << "the voice is heard";
  EXPECT_GT(typing, 1.8 * before) << "over the music of the swoop before it (" << before << ")";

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
