// The sample disc's marches, booted headless: the orc squad notices the
// player standing at the start, closes in and strikes, its archer shoots and
// its shaman raises an orc that falls; the goblin band fights beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gamecore/creatures2/goblin.h"
#include "gamecore/creatures2/orc.h"
#include "gamecore/objects/missile.h"
#include "gamecore/player/player.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

struct MarchWatch {
  int orcs = 0, goblins = 0, leaders = 0, archers = 0, shamans = 0;
  float lowestHealth = 1e9f;
  int blows = 0;           // fields on which the player's health fell
  int reachedFields = 0;   // fields a melee orc stood within its reach of the player, attacking
  int arrowsInFlight = 0;  // most bow missiles flying at once
  Orc* felled = nullptr;   // the orc the test cuts down
  bool raised = false;     // ... and a shaman brought it back
  int fellAt = -1;
};
MarchWatch& marchWatch() {
  static MarchWatch w;
  return w;
}

class SampleMarches : public LevelBoot {
 protected:
  std::vector<uint32_t> runMarches(const char* picture) {
    keepPlayerAlive = false;
    marchWatch() = MarchWatch{};
    return runLevel("marches", 900, picture, [](int field) {
      MarchWatch& w = marchWatch();
      Creature* me = creaturePlayer[0];
      if (!me) return;
      if (field == 0) {
        for (Orc* o : levelObjectsOf<Orc>()) {
          ++w.orcs;
          w.leaders += o->leader();
          w.archers += o->m_type == FootSoldier::kArcher;
          w.shamans += o->m_type == FootSoldier::kShaman;
        }
        w.goblins = static_cast<int>(levelObjectsOf<Goblin>().size());
      }
      // The player takes the blows but is healed before they kill it.
      if (player[0].health < w.lowestHealth) {
        if (field > 0) ++w.blows;
        w.lowestHealth = player[0].health;
      }
      if (player[0].health < 20.0f) {
        player[0].health = player[0].maxHealth;
        w.lowestHealth = player[0].health;
      }
      int flying = 0;
      for (MissileWeapon* m : levelObjectsOf<MissileWeapon>()) flying += m->hitState == kMissileFlying;
      w.arrowsInFlight = std::max(w.arrowsInFlight, flying);
      Orc* shaman = nullptr;
      for (Orc* o : levelObjectsOf<Orc>()) {
        if (o->m_type == FootSoldier::kShaman && o->state != kStateDead) shaman = o;
        if (!o->ranged() && o->state == kOrcAttack && std::hypot(o->pos.x - me->pos.x, o->pos.y - me->pos.y) < o->radius + me->radius + 40.0f)
          ++w.reachedFields;
      }
      // Once the squad is in the fight, the foot orc nearest the shaman falls.
      if (!w.felled && field >= 200 && shaman) {
        float best = 1e9f;
        for (Orc* o : levelObjectsOf<Orc>()) {
          if (o == shaman || o->ranged() || o->state == kStateDead) continue;
          const float d = std::hypot(o->pos.x - shaman->pos.x, o->pos.y - shaman->pos.y);
          if (d < best) best = d, w.felled = o;
        }
        if (w.felled) {
          w.felled->msg_hurt(w.felled->health + 1000.0f, me, 0);
          w.fellAt = field;
        }
      }
      if (w.felled && w.fellAt >= 0 && field > w.fellAt + 2 && w.felled->state != kStateDead &&
          (w.felled->creatureFlags & kCreatureSpawnedDead))
        w.raised = true;
    });
  }
};

// The soldiers' hides and leathers as the marches' light shows them: dark
// olives and browns with next to no blue, unlike the grass (bright green with
// blue in it), the bricks (bright red) and the black beyond the walls.
bool orcPixel(int r, int g, int b) {
  const int sum = r + g + b;
  return sum > 15 && sum < 110 && b < 20 && 10 * g >= 6 * r;
}

TEST_F(SampleMarches, TheSquadClosesInStrikesShootsAndRaisesItsFallen) {
  const std::vector<uint32_t> picture = runMarches("marches_soldiers.png");
  ASSERT_EQ(picture.size(), static_cast<size_t>(512 * 511));
  const uint64_t hash = creatureStateHash();
  const MarchWatch w = marchWatch();
  EXPECT_EQ(w.orcs, 6);
  EXPECT_EQ(w.leaders, 1);
  EXPECT_EQ(w.archers, 1);
  EXPECT_EQ(w.shamans, 1);
  EXPECT_EQ(w.goblins, 4);
  EXPECT_GT(w.reachedFields, 0) << "a foot orc swung at the player from within its reach";
  EXPECT_GT(w.blows, 0) << "the blows are in the player's health";
  EXPECT_GT(w.arrowsInFlight, 0) << "the archer's arrows fly";
  ASSERT_NE(w.felled, nullptr);
  EXPECT_TRUE(w.raised) << "the shaman raised the felled orc";

  // The creatures show where they stand: the orcs' and goblins' hides.
  Creature* me = creaturePlayer[0];
  ASSERT_NE(me, nullptr);
  int shown = 0, near = 0;
  for (Creature* c : levelObjectsOf<Creature>()) {
    if (!dynamic_cast<FootSoldier*>(c) || c->state == kStateDead) continue;
    const auto at = pictureOf({c->pos.x, c->pos.y, c->pos.z + 40.0f});
    if (at.first < 8 || at.second < 8 || at.first >= 504 || at.second >= 503) continue;
    ++near;
    shown += pixelsNear(picture, at, 6, orcPixel) > 4;
  }
  EXPECT_GT(near, 0);
  EXPECT_GT(shown, 0);
  // Open grass in the corner of the picture shows none.
  EXPECT_EQ(pixelsNear(picture, {100, 400}, 6, orcPixel), 0);

  TearDown();
  SetUp();
  runMarches(nullptr);
  EXPECT_EQ(creatureStateHash(), hash) << "two runs differ";
}

}  // namespace
