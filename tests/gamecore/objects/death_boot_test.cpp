// The sample disc booted headless into the lakeside, a level outside the acts
// that nothing has saved, with the player left mortal: the creatures round
// the start kill the player, the screen fades, and the game goes back to the
// level's start with the player standing and the level drawn again, rather
// than holding a dark screen for good.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gamecore/kernel/engine.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerframe.h"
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

}  // namespace
