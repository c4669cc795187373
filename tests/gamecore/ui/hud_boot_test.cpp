// The HUD over the first game level, booted headless from the sample disc:
// player 1's status panel in its corner with the health bar ending where the
// player's health puts it, and the HUD's tasks running.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gamecore/kernel/task.h"
#include "gamecore/save/mcfiles.h"
#include "gamecore/ui/pausemenu.h"
#include "platform/storage/memcard.h"
#include "platform/input/pad.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using creaturetests::LevelBoot;

class HudBoot : public LevelBoot {};

bool isRed(uint32_t px) {
  const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
  return r > 150 && g < 110 && b < 110;
}

// The last red column of panel p's health bar on each row it shows on (the
// picture is 512 across for the screen's 640); empty when it is not shown.
std::vector<int> healthBarEnds(const std::vector<uint32_t>& px, int p) {
  const int width = 512, height = static_cast<int>(px.size()) / width;
  const int start = (hudPanelX[p] + 15) * width / 640, right = (hudPanelX[p] + 160) * width / 640;
  std::vector<int> ends;
  for (int y = 0; y < std::min(height, 160); ++y) {
    int reds = 0, last = -1;
    for (int x = hudPanelX[p] * width / 640; x < right; ++x)
      if (isRed(px[y * width + x])) ++reds, last = x;
    if (isRed(px[y * width + start + 2]) && reds >= 4) ends.push_back(last);
  }
  return ends;
}

TEST_F(HudBoot, TheTownShowsPlayerOnesPanelWithItsHealthBar) {
  static bool tasks = false;
  tasks = false;
  const std::vector<uint32_t> px = runLevel("varnholt", 40, "hud_town.png", [](int) {
    // Half health, nothing pending: the bar fills 49 of its 99 units.
    player[0].health = 0.5f * player[0].maxHealth;
    player[0].pendingHealth = 0.0f;
    tasks = engineTaskActive("HUD Run") && engineTaskActive("HUD Draw");
  });
  EXPECT_TRUE(tasks);
  ASSERT_FALSE(px.empty());
  const int width = 512, height = static_cast<int>(px.size()) / width;
  // The bar's rows: red from the panel's bar start (x 27 of 640, 21 here).
  const int start = 27 * width / 640, end = (27 + hudBarFill(0.5f, 1.0f)) * width / 640;
  int rows = 0;
  for (int y = 0; y < std::min(height, 160); ++y) {
    int reds = 0, last = -1;
    for (int x = 0; x < 130; ++x)  // the panel: 160 of 640 across
      if (isRed(px[y * width + x])) ++reds, last = x;
    if (!isRed(px[y * width + start + 4]) || reds < 10) continue;
    ++rows;
    EXPECT_NEAR(last, end, 3) << "row " << y << ": the bar ends at half the panel's width";
  }
  EXPECT_GT(rows, 0) << "player 1's health bar is on screen";
}

TEST_F(HudBoot, FourPlayersEachShowTheirPanelAndAFlyingGoldNumber) {
  players = 4;
  static const float kHealth[4] = {0.5f, 0.25f, 0.75f, 1.0f};
  static Point3 goldAt;
  const std::vector<uint32_t> px = runLevel("varnholt", 40, "hud_town4.png", [](int field) {
    for (int p = 0; p < 4; ++p) {
      player[p].health = kHealth[p] * player[p].maxHealth;
      player[p].pendingHealth = 0.0f;
      player[p].energy = player[p].maxEnergy;
      player[p].pendingEnergy = 0.0f;
      if (Player* body = playerGetObject(p)) body->energyLock = p == 2 ? 100 : 0;
    }
    if (field == 30) {
      Player* body = playerGetObject(0);
      hudGivePlayerGold(0, body->pos, 250);
    }
    goldAt = goldNumber[0].position;
  });
  EXPECT_EQ(nmPlayers, 4);
  for (int p = 0; p < 4; ++p) EXPECT_NE(playerGetObject(p), nullptr) << p;
  ASSERT_FALSE(px.empty());
  const int width = 512, height = static_cast<int>(px.size()) / width;
  auto at = [&](int x, int y) { return px[std::clamp(y, 0, height - 1) * width + std::clamp(x, 0, width - 1)]; };
  // Each panel in its place along the top, its health bar ending where the
  // player's own health puts it.
  for (int p = 0; p < 4; ++p) {
    const std::vector<int> ends = healthBarEnds(px, p);
    EXPECT_FALSE(ends.empty()) << "player " << p + 1 << "'s health bar is on screen";
    const int end = (hudPanelX[p] + 15 + hudBarFill(kHealth[p], 1.0f)) * width / 640;
    for (int last : ends) EXPECT_NEAR(last, end, 3) << "player " << p + 1;
  }
  // The energy bars are full; player 3's energy is locked and its bar dimmed.
  const int mid = 15 + 70;
  int energyRows = 0;
  for (int y = 40; y < 110; ++y) {
    const uint32_t bright = at((hudPanelX[3] + mid) * width / 640, y);
    if ((bright >> 16 & 0xFF) < 200 || (bright & 0xFF) > 90) continue;
    ++energyRows;
    const uint32_t dim = at((hudPanelX[2] + mid) * width / 640, y);
    EXPECT_LT((dim >> 16 & 0xFF) + 60, bright >> 16 & 0xFF) << "row " << y;
  }
  EXPECT_GT(energyRows, 0) << "player 4's energy bar is on screen";
  // The 250 flies from the first player towards its purse: a yellow number
  // about its place on the screen.
  const int gx = static_cast<int>(goldAt.x) * width / 640, gy = static_cast<int>(goldAt.y) * height / 480;
  int goldPixels = 0;
  for (int y = gy - 20; y < gy + 80; ++y)
    for (int x = gx - 20; x < gx + 70; ++x) {
      const uint32_t c = at(x, y);
      if ((c & 0xFF) > 190 && (c >> 8 & 0xFF) > 190 && (c >> 16 & 0xFF) < 150) ++goldPixels;
    }
  EXPECT_GT(goldPixels, 40) << "the flying number near (" << gx << ", " << gy << ")";
}

TEST_F(HudBoot, TheCardsDebugMarkerOpensTheDebugPageWithTheCoordinates) {
  namespace fs = std::filesystem;
  // A folder of this process alone: test programs of other checkouts may run at once.
  const fs::path card = fs::path(::testing::TempDir()) / ("hud_debug_card_" + std::to_string(getpid()));
  fs::remove_all(card);
  fs::create_directories(card);
  std::ofstream(card / kMcDebugMarker) << "x";
  hostMcResetDevices();
  ASSERT_TRUE(hostMcInsert(0, 0, card.string()));
  static Menu* shown = nullptr;
  shown = nullptr;
  const std::vector<uint32_t> px = runLevel("varnholt", 30, "hud_debug_page.png", [](int field) {
    // START with L1 and R1 held, once.
    if (field == 5) hostPadSetInput(0, 0, HostPadInput{static_cast<uint16_t>(kDebugMenuButtons)});
    shown = startMenuState ? pausemenu::menu : nullptr;
  });
  EXPECT_EQ(MC_Debug, 1);
  EXPECT_EQ(shown, superMainMenu) << "the debug main page in place of the main page";
  ASSERT_FALSE(px.empty());
  const int width = 512, height = static_cast<int>(px.size()) / width;
  auto channel = [](uint32_t c, int i) { return static_cast<int>(c >> (8 * i) & 0xFF); };
  // The coordinate overlay: grey lines of text right of the screen's middle
  // (x 320 of 640), over the grass.
  int grey = 0;
  for (int y = 4; y < 46; ++y)
    for (int x = 256; x < 400; ++x) {
      const uint32_t c = px[y * width + x];
      const int lo = std::min({channel(c, 0), channel(c, 1), channel(c, 2)});
      const int hi = std::max({channel(c, 0), channel(c, 1), channel(c, 2)});
      if (hi - lo < 10 && lo > 80 && hi < 140) ++grey;
    }
  EXPECT_GT(grey, 200) << "the coordinates and the build are printed";
  // The page's frame in the middle of the screen, its rows of text inside.
  std::vector<int> edges;
  for (int y = 120; y < std::min(height, 420); ++y) {
    int bright = 0;
    for (int x = 100; x < 412; ++x) bright += std::min({channel(px[y * width + x], 0), channel(px[y * width + x], 1),
                                                        channel(px[y * width + x], 2)}) > 100;
    if (bright > 150) edges.push_back(y);
  }
  ASSERT_GE(edges.size(), 2u) << "the page's frame";
  int textRows = 0;
  for (int y = edges.front() + 3; y < edges.back() - 2; ++y) {
    int lit = 0;
    for (int x = 150; x < 360; ++x)
      lit += std::min({channel(px[y * width + x], 0), channel(px[y * width + x], 1), channel(px[y * width + x], 2)}) > 100;
    textRows += lit >= 8;
  }
  EXPECT_GT(textRows, 60) << "four rows of text fill the page";
  MC_Debug = 0;
  hostMcResetDevices();
  fs::remove_all(card);
}

}  // namespace
