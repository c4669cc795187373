// The sample disc booted headless with a memory card in the first port and
// a controller driven by a pad script: the player walks (the town's creatures
// and its web trap taken away, so that nothing holds it off the path) to the town's save
// spot, whose script opens the card's screens over the level; the controller
// has the card check create the game's folder (copying the disc's icon
// model), chooses a new slot in the browser and saves. A second boot with the
// same card loads the slot through the load mode back into the saved level.
// (A binary of its own: the boots leave the game's globals as a played game
// leaves them, which the image tests beside the card modes must not see.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "gamecore/creatures1/insects/web.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/save/mcbrowser.h"
#include "gamecore/save/mcconfigure.h"
#include "gamecore/save/mcmodes.h"
#include "gamecore/save/save.h"
#include "platform/storage/memcard.h"
#include "tests/gamecore/creatures1/level_boot.h"
#include "tools/writers/items/save_writer.h"

namespace {

using namespace creaturetests;
namespace fs = std::filesystem;

struct CardRun {
  int savedAt = -1;       // the field the save mode started (from the script)
  int finishedAt = -1;    // the field it ended
  int busyFields = 0;
  bool sawBrowser = false;
  HostImage before, browser;
  Point3 at{};            // the player where the save started
};
CardRun& cardRun() {
  static CardRun r;
  return r;
}

void watchCard(int field) {
  CardRun& r = cardRun();
  const bool busy = MC_GetAsyncMode() != kMcIdle;
  if (busy) ++r.busyFields;
  if (busy && r.savedAt < 0) {
    r.savedAt = field;
    if (GameObject* p = playerGetObject(0)) r.at = p->pos;
  }
  if (!busy && r.savedAt >= 0 && r.finishedAt < 0) r.finishedAt = field;
  if (!busy && r.savedAt < 0 && field % 8 == 0) r.before = hostGsReadDisplay();
  if (busy && !r.sawBrowser && browserState == 4 && flareAlpha >= 120) {
    r.sawBrowser = true;
    r.browser = hostGsReadDisplay();
  }
}

std::string savePadScript(const char* name) {
  const toolwriters::Bytes b =
      toolwriters::readHostFile((fs::path(__FILE__).parent_path() / name).string());
  return std::string(b.begin(), b.end());
}

class SampleSave : public LevelBoot {
 protected:
  void SetUp() override {
    LevelBoot::SetUp();
    hostMcResetDevices();
    card_ = fs::temp_directory_path() / ("save_boot_" + std::to_string(::getpid()));
  }
  void TearDown() override {
    hostMcResetDevices();
    LevelBoot::TearDown();
  }
  fs::path card_;
};

TEST_F(SampleSave, TheTownsSaveSpotSavesOnTheCardAndASecondBootLoadsTheSlot) {
  fs::remove_all(card_);
  ASSERT_TRUE(hostMcInsert(0, 0, card_.string()));
  cardRun() = CardRun{};
  padsAfterArrival = savePadScript("varnholt_save.pads");
  runLevel("varnholt", 620, "varnholt_save.png", [](int field) {
    // The walk is the controller's alone (see removeAllCreatures); the way
    // south-west also crosses the town's web trap, which would hold it.
    if (field == 0) {
      removeAllCreatures();
      for (WebTrap* w : levelObjectsOf<WebTrap>()) objectAddToDeleteList(w);
    }
    if (field == 5) scriptSetGameState("savedMark", 7);
    watchCard(field);
  });
  const CardRun r = cardRun();
  ASSERT_GE(r.savedAt, 0) << "the save spot's script opened the save mode";
  EXPECT_LT(std::abs(r.at.x - -300.0f) + std::abs(r.at.y - -340.0f), 80.0f) << "at the save spot";
  EXPECT_GE(r.finishedAt, 0) << "the save ended within the run (" << r.busyFields << " fields busy)";
  EXPECT_TRUE(MC_LastModeSuccessful());
  const fs::path folder = card_ / "DIVERU-74018";
  const fs::path slot = folder / "DIVERU-74018_slot0";
  ASSERT_TRUE(fs::exists(slot));
  const toolwriters::Bytes image = toolwriters::readHostFile(slot.string());
  ASSERT_EQ(image.size(), static_cast<size_t>(kMcRamSlotBytes));
  EXPECT_EQ(MC_CheckImage(image.data(), image.size()), ImageFault::None);
  EXPECT_EQ(static_cast<uint16_t>(image[110] | image[111] << 8), static_cast<uint16_t>(packChecksumOf(image.data())));
  EXPECT_STREQ(reinterpret_cast<const char*>(image.data()), "varnholt") << "the level saved in";
  // The folder the check made: the disc's icon model copied whole.
  EXPECT_EQ(toolwriters::readHostFile((folder / "icon.ico").string()), toolwriters::iconModelBytes());
  EXPECT_EQ(fs::file_size(folder / "icon.sys"), 964u);
  EXPECT_EQ(fs::file_size(folder / "DIVERU-74018_config"), 252u);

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
  TearDown();
  SetUp();
  ASSERT_TRUE(hostMcInsert(0, 0, card_.string()));
  cardRun() = CardRun{};
  padsAfterArrival = savePadScript("varnholt_load.pads");
  runLevel("varnholt", 320, "varnholt_load.png", [](int field) {
    if (field == 5) {
      EXPECT_EQ(scriptGetGameState("savedMark"), 0) << "a fresh game";
      MC_LoadGameBrowser(0, 1);  // as the title's load entry asks
    }
    if (field > 5) watchCard(field);
  });
  const CardRun l = cardRun();
  EXPECT_GE(l.finishedAt, 0) << l.busyFields << " fields busy";
  EXPECT_TRUE(MC_LastModeSuccessful());
  EXPECT_STREQ(levelName.current, "varnholt");
  EXPECT_EQ(scriptGetGameState("savedMark"), 7) << "the saved game's variables are back";
  EXPECT_EQ(0, std::memcmp(MC_GetRamSlot(nullptr), image.data(), image.size())) << "the image is the slot";
  fs::remove_all(card_);
}

}  // namespace
