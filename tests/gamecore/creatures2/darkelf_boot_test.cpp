// The sample disc's dark-elf patrol in the marches, booted headless: the
// patrol standing west of the start notices the player standing there, closes
// in and fights (swords on the player's body, stars and arrows in flight, the
// necromancer's spells), shows in the picture, and two runs end alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "gamecore/creatures2/femaledarkelf.h"
#include "gamecore/creatures2/maledarkelf.h"
#include "gamecore/objects/missile.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/skills/shadowknight/diseasebolt.h"
#include "gamecore/skills/shadowknight/poisonrain.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

struct PatrolWatch {
  int elves = 0;                   // dark elves on the first field
  std::set<GameObject*> noticed;   // elves that took the player as their enemy
  std::set<GameObject*> fought;    // ... and swung, threw, shot or cast at it
  int missilesInFlight = 0;        // most stars and arrows of theirs flying at once
  int spells = 0;                  // most bolts and rains of theirs at once
  float leastDistance = 1e9f;      // the closest any elf came to the player
};
PatrolWatch& patrolWatch() {
  static PatrolWatch w;
  return w;
}

// Takes away every creature but the players and the dark elves, so that the
// patrol is watched alone.
void keepOnlyDarkElves() {
  static std::vector<GameObject*> others;
  others.clear();
  auto collect = [](GameObject* o) {
    if ((o->flags & kObjCreature) && !(o->flags & kObjPlayer) && !dynamic_cast<DarkElfCommon*>(o) &&
        std::find(others.begin(), others.end(), o) == others.end())
      others.push_back(o);
  };
  objectIterateGrid(collect);
  objectIterateRunLists(collect);
  for (GameObject* o : others) objectAddToDeleteList(o);
}

void watchPatrol(int field) {
  PatrolWatch& w = patrolWatch();
  if (field == 0) {
    keepOnlyDarkElves();
    w.elves = static_cast<int>(levelObjectsOf<DarkElfCommon>().size());
  }
  Creature* body = creaturePlayer[0];
  if (!body) return;
  for (DarkElfCommon* e : levelObjectsOf<DarkElfCommon>()) {
    if (e->enemyObject() != body) continue;
    w.noticed.insert(e);
    const int s = e->state;
    if (s == 6 || s == 13 || s == 14 || s == 15) w.fought.insert(e);
    w.leastDistance = std::min(w.leastDistance, std::hypot(e->pos.x - body->pos.x, e->pos.y - body->pos.y));
  }
  int flying = 0;
  for (MissileWeapon* m : levelObjectsOf<MissileWeapon>())
    flying += m->hitState == kMissileFlying && dynamic_cast<MaleDarkElf*>(m->owner()) != nullptr;
  w.missilesInFlight = std::max(w.missilesInFlight, flying);
  const int spells = static_cast<int>(levelObjectsOf<DiseaseBolt>().size() + levelObjectsOf<PoisonRain>().size());
  w.spells = std::max(w.spells, spells);
}

// The elves' violet: red and blue well above green.
bool violet(int r, int g, int b) { return r > g + 12 && b > g + 24; }

class MarchesPatrol : public LevelBoot {};

TEST_F(MarchesPatrol, TheDarkElvesNoticeThePlayerAndFight) {
  patrolWatch() = PatrolWatch{};
  keepPlayerAlive = true;
  const std::vector<uint32_t> picture = runLevel("marches", 600, "marches_darkelves.png", watchPatrol);
  const PatrolWatch& w = patrolWatch();
  const uint64_t hash = creatureStateHash();
  EXPECT_EQ(w.elves, 5);
  EXPECT_GE(w.noticed.size(), 4u) << "the patrol noticed the player";
  EXPECT_GE(w.fought.size(), 3u) << "and fought";
  EXPECT_LT(w.leastDistance, 60.0f) << "the sword fighters closed in";
  EXPECT_TRUE(playerGameFlags[0] & 1) << "the player's body took their blows";
  EXPECT_GE(w.missilesInFlight, 1) << "a star or an arrow flew";
  EXPECT_GE(w.spells, 1) << "the necromancer cast";

  // Each living elf in view shows its violet skin where it stands.
  int shown = 0, inView = 0;
  for (DarkElfCommon* e : levelObjectsOf<DarkElfCommon>()) {
    if (e->state == kStateDead) continue;
    const auto [x, y] = pictureOf({e->pos.x, e->pos.y, e->pos.z + 40.0f});
    if (x < 12 || y < 12 || x >= 500 || y >= 499) continue;
    ++inView;
    shown += pixelsNear(picture, {x, y}, 12, violet) > 6;
  }
  EXPECT_GE(inView, 2);
  EXPECT_EQ(shown, inView);
  // Grass far from the patrol is no elf.
  EXPECT_EQ(pixelsNear(picture, {470, 470}, 8, violet), 0);

  // The same run again ends in the same state.
  TearDown();
  SetUp();
  patrolWatch() = PatrolWatch{};
  runLevel("marches", 600, nullptr, watchPatrol);
  EXPECT_EQ(creatureStateHash(), hash) << "two runs of 600 fields differ";
}

}  // namespace
