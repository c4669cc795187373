// The HUD over the first game level, booted headless from the sample disc:
// player 1's status panel in its corner with the health bar ending where the
// player's health puts it, and the HUD's tasks running.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gamecore/kernel/task.h"
#include "gamecore/player/player.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using creaturetests::LevelBoot;

class HudBoot : public LevelBoot {};

bool red(uint32_t px) {
  const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
  return r > 150 && g < 110 && b < 110;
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
      if (red(px[y * width + x])) ++reds, last = x;
    if (!red(px[y * width + start + 4]) || reds < 10) continue;
    ++rows;
    EXPECT_NEAR(last, end, 3) << "row " << y << ": the bar ends at half the panel's width";
  }
  EXPECT_GT(rows, 0) << "player 1's health bar is on screen";
}

}  // namespace
