// The sample disc booted headless with a memory card in the first slot: the
// town's save spot opens the card's screens over the level, the controller
// (scripted) creates the game's folder, chooses a new slot in the browser and
// saves; a second boot with the same card loads the slot through the load
// mode back into the saved level.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "gamecore/objects/script.h"
#include "gamecore/save/mcbrowser.h"
#include "gamecore/save/mcmodes.h"
#include "platform/memcard.h"
#include "platform/pad.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

namespace fs = std::filesystem;

struct CardRun {
  bool started = false;
  int busyFields = 0;
  bool sawBrowser = false;
  bool finished = false;
  HostImage before, browser;
};
CardRun& cardRun() {
  static CardRun r;
  return r;
}

// The controller presses cross every eighth field while a card mode runs.
void pressWhileBusy(int field) {
  CardRun& r = cardRun();
  const bool busy = MC_GetAsyncMode() != kMcIdle;
  if (busy) ++r.busyFields;
  if (r.started && !busy) r.finished = true;
  hostPadSetInput(0, 0, HostPadInput{static_cast<uint16_t>(busy && field % 8 < 2 ? kHostPadCross : 0)});
  if (busy && !r.sawBrowser && browserState == 4 && flareAlpha >= 120) {
    r.sawBrowser = true;
    r.browser = hostGsReadDisplay();
  }
}

void saveAtField(int field) {
  CardRun& r = cardRun();
  if (field == 5) scriptSetGameState("savedMark", 7);
  if (field == 9) r.before = hostGsReadDisplay();
  if (field == 10) {
    scriptStart("saveSpot");
    r.started = MC_GetAsyncMode() == kMcSaveGame;
  }
  if (field > 10) pressWhileBusy(field);
}

void loadAtField(int field) {
  CardRun& r = cardRun();
  if (field == 5) scriptSetGameState("savedMark", 0);
  if (field == 10) {
    MC_LoadGameBrowser(0, 1);
    r.started = MC_GetAsyncMode() == kMcLoadGame;
  }
  if (field > 10) pressWhileBusy(field);
}

class SampleSave : public LevelBoot {
 protected:
  void SetUp() override {
    LevelBoot::SetUp();
    hostMcResetDevices();
    card_ = fs::temp_directory_path() / ("save_boot_" + std::to_string(::getpid()));
    fs::remove_all(card_);
    fs::create_directories(card_);
  }
  void TearDown() override {
    hostMcResetDevices();
    fs::remove_all(card_);
    LevelBoot::TearDown();
  }
  fs::path card_;
};

TEST_F(SampleSave, TheTownsSaveSpotSavesAndTheSlotLoadsBack) {
  ASSERT_TRUE(hostMcInsert(0, 0, card_.string()));
  cardRun() = CardRun{};
  runLevel("varnholt", 2400, "varnholt_save.png", saveAtField);
  CardRun& r = cardRun();
  ASSERT_TRUE(r.started) << "the save spot's script opened the save mode";
  EXPECT_TRUE(r.finished) << "the save ended within the run (" << r.busyFields << " fields busy)";
  EXPECT_TRUE(MC_LastModeSuccessful());
  const fs::path slot = card_ / "DIVERU-74018" / "DIVERU-74018_slot0";
  ASSERT_TRUE(fs::exists(slot));
  EXPECT_EQ(fs::file_size(slot), static_cast<uintmax_t>(731592));
  EXPECT_EQ(fs::file_size(card_ / "DIVERU-74018" / "icon.ico"), static_cast<uintmax_t>(128736));
  // The browser's list box over the level: its frame and highlight bar
  // change the picture inside the box (interface 61,126 to 580,223).
  ASSERT_TRUE(r.sawBrowser);
  ASSERT_EQ(r.browser.width, r.before.width);
  ASSERT_EQ(r.browser.height, r.before.height);
  const int yScale = r.browser.height >= 400 ? 2 : 1;
  int changed = 0, total = 0;
  for (int y = 126 * 256 / 224 * yScale / 2; y < 223 * 256 / 224 * yScale / 2 && y < r.browser.height; ++y)
    for (int x = 61 * 512 / 640; x < 580 * 512 / 640 && x < r.browser.width; ++x) {
      ++total;
      changed += r.browser.at(x, y) != r.before.at(x, y);
    }
  EXPECT_GT(changed, total / 3) << "the list box is on screen";

  // The same card in a second boot: the load mode restores the saved game.
  cardRun() = CardRun{};
  hostMcInsert(0, 0, card_.string());
  runLevel("varnholt", 2400, "varnholt_load.png", loadAtField);
  CardRun& l = cardRun();
  ASSERT_TRUE(l.started);
  EXPECT_TRUE(l.finished) << l.busyFields << " fields busy";
  EXPECT_TRUE(MC_LastModeSuccessful());
  EXPECT_STREQ(levelName.current, "varnholt");
  EXPECT_EQ(scriptGetGameState("savedMark"), 7) << "the saved game's variables are back";
}

}  // namespace
