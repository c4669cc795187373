// The sample disc's great orc and wood elves, booted headless: in its own
// arena the trigger at the start puts the great orc on the boss meter and
// starts a boss track, and it rushes the player and slams; in the marches
// the wood-elf pair turns on a monster beside the player and fights it,
// never the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/superorc.h"
#include "gamecore/creatures2/woodelf.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

// The boss meter's fill: the HUD draws it across the picture's foot in a
// dull red that the arena's blue-grey stone never shows.
bool meterPixel(int r, int g, int b) { return r > g + 15 && r > b + 15; }

struct ElvesArenaWatch {
  bool meter = false, music = false;
  int rushes = 0;
  int slamHits = 0;          // fields of a rush in which the player lost health
  float lastHealth = -1.0f;
  int lastState = -1;
  Point3 orcAt{};
};
ElvesArenaWatch& arena() {
  static ElvesArenaWatch w;
  return w;
}

void watchElvesArena(int) {
  ElvesArenaWatch& w = arena();
  SuperOrc* orc = nullptr;
  for (SuperOrc* o : levelObjectsOf<SuperOrc>()) orc = o;
  auto* hero = dynamic_cast<Creature*>(playerGetObject(0));
  if (!orc || !hero) return;
  w.meter |= std::strcmp(bossMeterName, "SuperOrc") == 0 && bossMeterCurrent == static_cast<int>(orc->health);
  for (int i = 1; i <= 4; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "mx_boss_generic%d_l.vag", i);
    if (const dialogEntry* e = soundFindDialog(name)) {
      w.music |= stream[0].start == e->start;
      for (const streamQueueEntry& q : stream[0].queue) w.music |= q.start == e->start;
    }
  }
  if (orc->state == kSuperOrcRush && w.lastState != kSuperOrcRush) ++w.rushes;
  if (orc->state == kSuperOrcRush && w.lastHealth > 0.0f && hero->health < w.lastHealth) ++w.slamHits;
  w.lastState = orc->state;
  // Kept standing through the fight: its health drops with each blow but
  // is topped up before it runs out.
  if (hero->health < 30.0f) hero->health = 50.0f;
  w.lastHealth = hero->health;
  w.orcAt = orc->pos;
}

// The sample disc's soldiers (the boot's set-up and end forget the commanders
// an earlier boot registered, the wood elves' among them).
class SampleSoldiers : public LevelBoot {};

TEST_F(SampleSoldiers, InItsArenaTheGreatOrcTakesTheMeterRushesAndSlams) {
  arena() = ElvesArenaWatch{};
  // The player must be hurt for the slam to show in its health.
  keepPlayerAlive = false;
  const std::vector<uint32_t> px = runLevel("orcarena", 400, "orcarena.png", watchElvesArena);
  const ElvesArenaWatch& w = arena();
  EXPECT_TRUE(w.meter) << "the trigger put it on the meter with its hit points";
  EXPECT_TRUE(w.music) << "a boss track of the arena's stream file";
  EXPECT_GE(w.rushes, 1);
  EXPECT_GE(w.slamHits, 1) << "a rush's slam hurt the player";
  // The meter's bar in the picture, and the great orc in view.
  const int meter = pixelsNear(px, {256, 482}, 8, meterPixel) + pixelsNear(px, {216, 482}, 8, meterPixel);
  EXPECT_GT(meter, 200);
  const int green = pixelsNear(px, pictureOf({w.orcAt.x, w.orcAt.y, w.orcAt.z + 40.0f}), 30,
                               [](int r, int g, int b) { return g > r + 5 && g > b + 5; });
  EXPECT_GT(green, 40) << "the great orc's green hide";

  // The same fight again ends in the same state.
  const uint64_t hash = creatureStateHash();
  TearDown();
  SetUp();
  arena() = ElvesArenaWatch{};
  runLevel("orcarena", 400, nullptr, watchElvesArena);
  EXPECT_EQ(creatureStateHash(), hash) << "two runs of the fight differ";
}

// A monster of the test that only stands and takes its blows.
class Quarry : public Creature {
 public:
  explicit Quarry(Point3 p) : Creature(p, 0, nullptr, 1000.0f, nullptr) {
    radius = 20.0f;
    health = maxHealth = 100000.0f;
    armour = 0;
    objectAddToRunList(this);
  }
  void msg_run() override { newDamageHandler(nullptr); }
};

struct MarchesWatch {
  Quarry* quarry = nullptr;
  bool archerOnIt = false, spearOnIt = false, paired = false;
  bool targetedPlayer = false;
  int arrowsInFlight = 0;
  float quarryStart = 0.0f, quarryEnd = 0.0f;
  Point3 elfAt{};
};
MarchesWatch& marches() {
  static MarchesWatch w;
  return w;
}

TEST_F(SampleSoldiers, InTheMarchesTheWoodElfPairFightsAMonsterBesideThePlayer) {
  marches() = MarchesWatch{};
  runLevel("marches", 500, nullptr, [](int f) {
    MarchesWatch& w = marches();
    GameObject* hero = playerGetObject(0);
    std::vector<WoodElfSoldier*> elves = levelObjectsOf<WoodElfSoldier>();
    if (!hero || elves.size() != 2) return;
    if (f == 0) {
      // The marches' other soldiers would draw the pair's fire: this run
      // watches the pair and its one monster alone.
      for (GameObject* o : levelObjects())
        if ((o->flags & kObjCreature) && !(o->flags & kObjPlayer) && !dynamic_cast<WoodElfSoldier*>(o))
          objectAddToDeleteList(o);
      // The player goes over to the pair's corner.
      hero->pos = {-640.0f, 420.0f, 0.0f};
      objectUpdateInGrid(hero);
    }
    if (f == 10 && !w.quarry) {
      // The monster comes up between the player and the pair.
      w.quarry = new Quarry({-560.0f, 500.0f, 0.0f});
      w.quarryStart = w.quarry->health;
    }
    for (WoodElfSoldier* e : elves) {
      w.targetedPlayer |= e->enemyObject() == hero;
      const bool onIt = w.quarry && e->enemyObject() == w.quarry;
      if (e->m_type == kWoodElfArcher) w.archerOnIt |= onIt;
      if (e->m_type == kWoodElfSpearman) {
        w.spearOnIt |= onIt;
        w.paired |= e->commanderValid() != 0;
        w.elfAt = e->pos;
      }
    }
    static int arrows;
    arrows = 0;
    objectIterateRunLists([](GameObject* o) {
      auto* m = dynamic_cast<MissileWeapon*>(o);
      arrows += m && dynamic_cast<WoodElfSoldier*>(m->owner()) != nullptr;
    });
    w.arrowsInFlight = std::max(w.arrowsInFlight, arrows);
    if (w.quarry) w.quarryEnd = w.quarry->health;
  });
  const MarchesWatch& w = marches();
  ASSERT_NE(w.quarry, nullptr) << "the pair was in the level";
  EXPECT_TRUE(w.paired) << "the spearman paired with the archer";
  EXPECT_TRUE(w.archerOnIt);
  EXPECT_TRUE(w.spearOnIt);
  EXPECT_GT(w.arrowsInFlight, 0) << "the archer's arrows in flight";
  EXPECT_LT(w.quarryEnd, w.quarryStart) << "their blows and arrows told";
  EXPECT_FALSE(w.targetedPlayer) << "never the player";
}

}  // namespace
