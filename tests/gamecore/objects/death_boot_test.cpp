// The sample disc booted headless into the lakeside, a level outside the acts
// that nothing has saved, with the player left mortal: the creatures round
// the start kill the player, the screen fades, and the game goes back to the
// level's start with the player standing and the level drawn again, rather
// than holding a dark screen for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gamecore/kernel/engine.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/save/ramslot.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using creaturetests::LevelBoot;

class DeathBoot : public LevelBoot {};

TEST_F(DeathBoot, ALevelNothingSavedStartsAgainAfterThePlayerDies) {
  keepPlayerAlive = false;
  static int diedAt, standingAgainAt;
  static bool darkWhileDead;
  diedAt = standingAgainAt = -1;
  darkWhileDead = false;
  entrance = "shore";  // on the shore, among the creatures round the pond
  const std::vector<uint32_t> px = runLevel("lakeside", 800, "lakeside_death.png", [](int f) {
    if (diedAt < 0 && player[0].health <= 0.0f) diedAt = f;
    if (diedAt >= 0 && standingAgainAt < 0) {
      darkWhileDead = darkWhileDead || engineDisplayDisable != 0;
      if (player[0].health > 0.0f && playerGetObject(0)) {
        standingAgainAt = f;
        // The second life is not what this watches: it is kept.
        cheatInvulnerability = 1;
      }
    }
  });
  ASSERT_GE(diedAt, 0) << "the player lived through the run";
  EXPECT_TRUE(darkWhileDead) << "the death did not fade the screen";
  ASSERT_GT(standingAgainAt, diedAt) << "the level never came back after the death";
  EXPECT_EQ(player[0].health, player[0].maxHealth);
  EXPECT_NE(MC_GetLoadName()[0], 0);
  // The level is drawn again: most of the picture is lit.
  int lit = 0;
  for (uint32_t c : px) lit += (c & 0xFFFFFF) != 0 ? 1 : 0;
  EXPECT_GT(lit, static_cast<int>(px.size()) / 2) << "the picture is dark after the level came back";
  cheatInvulnerability = 0;
}

// The level's default start, with the player left mortal and standing still:
// half a minute on, no creature has come for the player, who stands where the
// level put them at full health in a lit picture.
TEST_F(DeathBoot, TheLakesidesDefaultStartLetsAStandingPlayerLive) {
  keepPlayerAlive = false;
  static float lowest;
  static float nearestCreature;
  lowest = 1e9f;
  nearestCreature = 1e9f;
  const std::vector<uint32_t> px = runLevel("lakeside", 1500, "lakeside_start.png", [](int) {
    lowest = std::min(lowest, player[0].health);
    GameObject* p = playerGetObject(0);
    if (!p) return;
    for (GameObject* o : creaturetests::levelObjects())
      if ((o->flags & kObjCreature) && !(o->flags & kObjPlayer))
        nearestCreature = std::min(nearestCreature, std::hypot(o->pos.x - p->pos.x, o->pos.y - p->pos.y));
  });
  EXPECT_EQ(lowest, player[0].maxHealth) << "the standing player was hurt";
  EXPECT_GT(nearestCreature, 400.0f) << "a creature came for the player";
  GameObject* p = playerGetObject(0);
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(p->pos.x, -820.0f, 40.0f);
  EXPECT_NEAR(p->pos.y, -820.0f, 40.0f);
  EXPECT_EQ(engineDisplayDisable, 0);
  // The shore's sand fills the middle of the picture about the player.
  int sand = 0, lit = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    const uint32_t c = px[i];
    const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    lit += (c & 0xFFFFFF) != 0 ? 1 : 0;
    const int x = static_cast<int>(i % 512), y = static_cast<int>(i / 512);
    if (std::abs(x - 256) < 100 && std::abs(y - 256) < 100) sand += r > g && g > b && r > 0x90 ? 1 : 0;
  }
  EXPECT_GT(lit, static_cast<int>(px.size()) / 2);
  EXPECT_GT(sand, 200 * 200 / 2) << "the sand about the player";
}

}  // namespace
