// The arena of the sample disc, booted headless: the trigger at the start
// opens the undead knight's fight (its meter shows and a boss track plays),
// the knight conjures its double at the player who stands off and then
// attacks by its table; a second run ends in the same state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "gamecore/creatures2/undeadknight.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

struct ArenaWatch {
  bool meterNamed = false;
  int conjuredAt = -1;
  bool doubleSeen = false;
  std::set<int> attacks;  // the knight's attack states seen
};
ArenaWatch& watch() {
  static ArenaWatch w;
  return w;
}

void watchArena(int field) {
  ArenaWatch& w = watch();
  auto* k = dynamic_cast<UndeadKnight*>(objectFindObject("ArenaKnight"));
  if (!k) return;
  w.meterNamed |= std::strcmp(bossMeterName, "UndeadKnight") == 0;
  if (k->state == kKnightConjure && w.conjuredAt < 0) w.conjuredAt = field;
  w.doubleSeen |= k->double_() != nullptr;
  if (k->state >= kKnightAttack1 && k->state <= kKnightAttack4) w.attacks.insert(k->state);
}

// The knight walks the 450 units to the player slowly, and its double's blows
// push the player back by an amount that follows the level's random sequence
// (every object placed takes a step of it): the watch leaves room for the
// longest walk, not just the one today's list gives.
constexpr int kWatched = 600;

class SampleArena : public LevelBoot {};

TEST_F(SampleArena, TheKnightsFightStartsItConjuresItsDoubleAndAttacks) {
  watch() = ArenaWatch{};
  const std::vector<uint32_t> picture = runLevel("arena", kWatched, "arena_knight.png", watchArena);
  const ArenaWatch& w = watch();
  EXPECT_TRUE(w.meterNamed) << "the trigger at the start named the meter";
  EXPECT_GE(w.conjuredAt, 0) << "the knight conjured its double at the player standing off";
  EXPECT_TRUE(w.doubleSeen);
  EXPECT_FALSE(w.attacks.empty()) << "the knight attacked";
  // One of the four boss tracks plays on the music stream.
  int playing = 0;
  for (const char* track : {"mx_boss_generic1_l.vag", "mx_boss_generic2_l.vag", "mx_boss_generic3_l.vag",
                            "mx_boss_generic4_l.vag"}) {
    dialogEntry* e = soundFindDialog(track);
    ASSERT_NE(e, nullptr) << track;
    playing += stream[0].start == e->start;
  }
  EXPECT_EQ(playing, 1);
  // The meter's bar: its dull red fill across the bottom of the picture,
  // where the grey floor shows no red.
  int bar = 0;
  for (int x = 180; x < 330; x += 16)
    bar += pixelsNear(picture, {x, 480}, 6, [](int r, int g, int b) { return r > g + 15 && r > b + 12; });
  EXPECT_GT(bar, 700) << "the boss meter shows";

  // The same boot again ends in the same state.
  const uint64_t hash = creatureStateHash();
  TearDown();
  SetUp();
  watch() = ArenaWatch{};
  runLevel("arena", kWatched, nullptr, watchArena);
  EXPECT_EQ(creatureStateHash(), hash) << "two runs of the arena differ";
}

}  // namespace
