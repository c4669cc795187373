// The inventory over the town, booted headless from the sample disc and driven
// by its controller script: a ghoul's death brings the warrior a level, the
// screen opens on the abilities, a point is spent, a healing potion is dropped
// from the magic items into the world, and the weapons tab shows the outfit,
// the paper doll, the purse and the scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gamecore/creatures1/underworld/ghoul.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/invscreen.h"
#include "gamecore/player/itemgrid.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/statsview.h"
#include "gamecore/ui/hud.h"
#include "platform/input/pad.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

namespace fs = std::filesystem;

class InventoryBoot : public BootRun {
 protected:
  // Boots the town with the script and runs to field `last`, calling eachField
  // on every field; the picture on screen at the end.
  std::vector<uint32_t> boot(int last, const std::function<void(int)>& eachField) {
    const fs::path folder = fs::path(__FILE__).parent_path() / "../../../data";
    mount(sampleDiscFolderPath());
    // The town's ghoul fights back: the warrior is kept alive.
    cheatInvulnerability = 1;
    const toolwriters::Bytes script = toolwriters::readHostFile((folder / "pads/inventory.pads").string());
    std::string error;
    EXPECT_TRUE(hostPadLoadScript(std::string(script.begin(), script.end()), &error)) << error;
    static std::function<void(int)> perField;
    perField = eachField;
    // Until the town has settled, cross skips the start-up's screens (as
    // the level boots do); from then on the script alone drives the pad.
    static bool settled;
    settled = false;
    // Fields, as the script counts them.
    static int fields;
    fields = 0;
    hostHandlerAdd(HostInterrupt::VBlankStart, [](int) {
      const int f = ++fields;
      if (!settled) {
        settled = std::strcmp(levelName.current, "varnholt") == 0 && playerGetObject(0) && coreLoading == 0 &&
                  !coreLoadingScreenRunning;
        hostPadSetInput(0, 0, HostPadInput{static_cast<uint16_t>(!settled && (f / 4) % 2 ? kHostPadCross : 0)});
      }
      if (perField) perField(f);
    });
    hostSessionSetFrameLimit(last);
    char program[] = "fourfold";
    char option[] = "--level";
    char level[] = "varnholt";
    char* argv[] = {program, option, level, nullptr};
    run([&] {
      coreStartUp(3, argv);
      for (;;) coreOuterLoopPass(3, argv);
    });
    perField = nullptr;
    const HostImage display = hostGsReadDisplay();
    EXPECT_EQ(hostSessionEnd().kind, HostSessionEndKind::FrameLimit);
    const std::string path = ::testing::TempDir() + "inventory_town.png";
    EXPECT_TRUE(hostWritePng(path, display));
    int w = 0, h = 0;
    return readPng(path, w, h);
  }
};

struct InventorySeen {
  int expected = -1, gained = -1, earned = 0, levelAfter = 0, openTab = -1, strength = 0, strengthAfter = 0;
  bool paused = false, dropped = false, statsShown = false;
  int potionsBefore = 0, potionsAfter = 0, propsBefore = 0, propsAfter = 0;
  HostImage quests, sheet;
  int questsTab = -1, sheetTab = -1;
};
InventorySeen inventorySeen;

float dist2(Point3 a, Point3 b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

int potions() {
  const item::list& l = player[0].inventory[2];
  for (int i = 0; i < l.count; ++i)
    if (l.entries[i].entry() && std::string(l.entries[i].entry()->name) == "leshealingpotion") return l.entries[i].quantity;
  return 0;
}

int looseItems() {
  static int n;
  n = 0;
  objectIterateGrid([](GameObject* o) { n += dynamic_cast<ItemProp*>(o) != nullptr; });
  return n;
}

TEST_F(InventoryBoot, AKillsLevelAndTheOpenedInventory) {
  inventorySeen = InventorySeen{};
  const std::vector<uint32_t> px = boot(940, [](int f) {
    Player* body = playerGetObject(0);
    if (!body) return;
    // The town's other beasts and the generator go once it is up: the drop
    // later needs room about the warrior (a crowd of objects refuses it), and
    // the walk must not hang on what the town's beasts happen to do.
    // The town's one ghoul waits far out on the eastern grass: the nearest
    // living ghoul is set down beside the warrior, in time to wake there.
    static Ghoul* victim = nullptr;
    if (f == 600) {
      creaturetests::removeAllButPlacedGhouls();
      victim = nullptr;
      for (Ghoul* g : creaturetests::levelObjectsOf<Ghoul>())
        if (g->health > 0.0f && (!victim || dist2(g->pos, body->pos) < dist2(victim->pos, body->pos))) victim = g;
      if (victim) {
        victim->pos = {body->pos.x + 50.0f, body->pos.y, body->pos.z};
        objectUpdateInGrid(victim);
      }
    }
    if (f == 635) {
      // That ghoul dies by the warrior's hand, one point short of level 2.
      if (!victim) return;
      player[0].experience = experienceFor(1) - 1;
      int levels = 0;
      for (int i = 0; i < nmPlayers; ++i) levels += player[i].level;
      inventorySeen.expected = static_cast<int>(
          static_cast<float>(static_cast<int>(std::pow(victim->experience / static_cast<float>(levels), 1.4f))) * 0.75f);
      victim->msg_hurt(100000.0f, body, 1);
    }
    if (f == 638) {
      inventorySeen.gained = player[0].experience - (experienceFor(1) - 1);
      inventorySeen.earned = player[0].earnedLevel;
      inventorySeen.strength = player[0].baseAbility[0];
    }
    if (f == 770) {
      inventorySeen.paused = gamePause != 0 && interfaceOn;
      inventorySeen.openTab = inventory[0].tab;
      inventorySeen.levelAfter = player[0].level;
    }
    // The quests tab and the character sheet as L1 passes them.
    if (f == 808) inventorySeen.quests = hostGsReadDisplay();
    if (f == 818) inventorySeen.sheet = hostGsReadDisplay();
    if (f == 808 || f == 818) (f == 808 ? inventorySeen.questsTab : inventorySeen.sheetTab) = inventory[0].tab;
    if (f == 795) inventorySeen.strengthAfter = player[0].baseAbility[0];
    if (f == 850) {
      inventorySeen.potionsBefore = potions();
      inventorySeen.propsBefore = looseItems();
    }
    if (f == 875) {
      inventorySeen.potionsAfter = potions();
      inventorySeen.propsAfter = looseItems();
    }
  });
  EXPECT_GT(inventorySeen.expected, 0);
  EXPECT_EQ(inventorySeen.gained, inventorySeen.expected) << "the kill's share";
  EXPECT_EQ(inventorySeen.earned, 2);
  EXPECT_TRUE(inventorySeen.paused);
  EXPECT_EQ(inventorySeen.openTab, 5) << "the level-up opens the abilities";
  EXPECT_EQ(inventorySeen.levelAfter, 2);
  EXPECT_EQ(inventorySeen.strengthAfter, inventorySeen.strength + 1);
  EXPECT_EQ(inventorySeen.potionsAfter, inventorySeen.potionsBefore - 1) << "one potion of the stack";
  EXPECT_EQ(inventorySeen.propsAfter, inventorySeen.propsBefore + 1) << "lies in the world";
  EXPECT_EQ(inventory[0].tab, 0);
  // The town's script gave its errand to the log.
  ASSERT_EQ(player[0].questCount, 1);
  EXPECT_STREQ(player[0].quests[0].key, "questGhouls");
  ASSERT_FALSE(px.empty());
  // The picture (512 across for the screen's 640, 512 down for its 448).
  const int width = 512, height = static_cast<int>(px.size()) / width;
  auto count = [&](int x0, int y0, int x1, int y1, auto test) {
    int n = 0;
    for (int y = y0 * height / 448; y < y1 * height / 448; ++y)
      for (int x = x0 * width / 640; x < x1 * width / 640; ++x) {
        const uint32_t c = px[y * width + x];
        n += test(static_cast<int>(c & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c >> 16 & 0xFF));
      }
    return n;
  };
  // The worn axe on the weapons grid: its cells (the first three columns of
  // the first two rows) in the equipped tint, its grey blade among them.
  const int top = 140 - 34 / 2 - 8;  // the first row, under the tab bar
  EXPECT_GT(count(17, top, 17 + 96, top + 68, [](int r, int g, int b) { return g > r + 20 && g > b + 20; }), 150)
      << "the equipped tint";
  EXPECT_GT(count(17, top, 17 + 96, top + 68, [](int r, int g, int b) {
              return r > 150 && g > 150 && b > 150 && std::abs(r - b) < 30;
            }),
            20)
      << "the axe's blade";
  // The purse: the coin piles' picture left of the slot's right edge.
  EXPECT_GT(count(270, 0, 320, 40, [](int r, int g, int b) { return r > 180 && g > 140 && b < 110; }), 10)
      << "the gold";
  // The paper doll stands in the right half, darker than the stage behind
  // it, on its stand (a plinth below its feet, drawn from "stand.vif").
  auto darker = [](int r, int g, int b) { return r + g + b < 110; };
  EXPECT_GT(count(440, 130, 580, 370, darker), 3000) << "the doll";
  EXPECT_GT(count(420, 384, 580, 425, darker), 1500) << "the stand";
  EXPECT_LT(count(330, 130, 400, 370, darker), 200) << "the stage beside the doll";
  // The quest log's parchment carries the town's errand, and the sheet its
  // figures: dark text on the light pictures.
  auto dark = [](const HostImage& im, int x0, int y0, int x1, int y1) {
    int n = 0;
    if (im.width != 512) return -1;
    for (int y = y0 * im.height / 448; y < y1 * im.height / 448; ++y)
      for (int x = x0 * 512 / 640; x < x1 * 512 / 640; ++x) {
        const uint32_t c = im.at(x, y);
        n += (c & 0xFF) < 140 && (c >> 8 & 0xFF) < 140;  // darker than the light pictures behind
      }
    return n;
  };
  EXPECT_TRUE(hostWritePng(::testing::TempDir() + "inventory_quests.png", inventorySeen.quests));
  EXPECT_TRUE(hostWritePng(::testing::TempDir() + "inventory_sheet.png", inventorySeen.sheet));
  EXPECT_EQ(inventorySeen.questsTab, 4);
  EXPECT_GT(dark(inventorySeen.quests, 24, 115, 300, 175), 40) << "the quest's title and description";
  EXPECT_EQ(inventorySeen.sheetTab, 3);
  EXPECT_GT(dark(inventorySeen.sheet, 20, 150, 230, 400), 150) << "the sheet's labels and figures";
  // The help bar at the bottom names the worn axe's actions.
  EXPECT_GT(count(100, 400, 540, 448, [](int r, int g, int b) { return r > 120 && g > 120 && b > 120; }), 100)
      << "the help bar";
}

}  // namespace
