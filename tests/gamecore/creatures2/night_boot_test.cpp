// The sample disc's crypt, booted headless: the player steps into the
// corridor east of the hall, where two vampires and two crawling spitters
// wait; the vampires come on, strike and leap, a spitter spits, the picture
// shows them about the player, and two runs of the same length end in the
// same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "gamecore/creatures1/poisonglob.h"
#include "gamecore/creatures2/cthulu.h"
#include "gamecore/creatures2/vampire.h"
#include "gamecore/player/playerobj.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

struct CorridorWatch {
  std::set<int> vampireStates;
  std::set<int> spitterStates;
  int spits = 0;
  float smallest = 1.0f, largest = 0.0f;
  int vampires = 0, spitters = 0;
};
CorridorWatch& corridorWatch() {
  static CorridorWatch w;
  return w;
}

void watchCorridor(int field) {
  Player* p = playerGetObject(0);
  if (!p) return;
  CorridorWatch& w = corridorWatch();
  if (field == 0) {
    // Only the corridor's creatures: whatever else the crypt holds stays out
    // of this watch.
    for (GameObject* o : levelObjects())
      if ((o->flags & kObjCreature) && !(o->flags & kObjPlayer) && !dynamic_cast<Vampire*>(o) &&
          !dynamic_cast<Cthulu*>(o))
        objectAddToDeleteList(o);
    p->pos = {398.0f, -100.0f, 0.0f};
    p->yaw = 16384;
    objectUpdateInGrid(p);
  }
  const std::vector<Vampire*> vampires = levelObjectsOf<Vampire>();
  const std::vector<Cthulu*> spitters = levelObjectsOf<Cthulu>();
  w.vampires = static_cast<int>(vampires.size());
  w.spitters = static_cast<int>(spitters.size());
  for (Vampire* v : vampires) w.vampireStates.insert(v->state);
  for (Cthulu* c : spitters) {
    w.spitterStates.insert(c->state);
    w.smallest = std::min(w.smallest, c->scale);
    w.largest = std::max(w.largest, c->scale);
  }
  w.spits = std::max(w.spits, static_cast<int>(levelObjectsOf<PoisonProjectile>().size()));
}

// A vampire's wine-red shroud and a spitter's green hide, under the crypt's
// dim light: colours its grey stone and its orange brick (more green than
// blue) never show.
bool shroudPixel(int r, int g, int b) { return r > g + 0x18 && b > g + 0x04; }
bool hidePixel(int r, int g, int b) { return g > r + 0x18 && g > b + 0x20 && 2 * g > 3 * r; }

class CryptCorridor : public LevelBoot {};

TEST_F(CryptCorridor, VampiresStrikeAndLeapAndASpitterSpits) {
  corridorWatch() = CorridorWatch{};
  const std::vector<uint32_t> picture = runLevel("crypt", 500, "crypt_corridor.png", watchCorridor);
  const uint64_t hash = creatureStateHash();
  const CorridorWatch seen = corridorWatch();
  EXPECT_EQ(seen.vampires, 2);
  EXPECT_EQ(seen.spitters, 2);
  EXPECT_FLOAT_EQ(seen.smallest, 0.4f);
  EXPECT_FLOAT_EQ(seen.largest, 0.7f);
  EXPECT_TRUE(seen.vampireStates.count(kVampireStrike)) << "a vampire strikes";
  EXPECT_TRUE(seen.vampireStates.count(kVampireLeap)) << "a vampire leaps";
  EXPECT_TRUE(seen.spitterStates.count(kCthuluSpit)) << "a spitter spits";
  EXPECT_GT(seen.spits, 0) << "its spit flies";

  // The creatures that came for the player show where they stand.
  Player* p = playerGetObject(0);
  ASSERT_NE(p, nullptr);
  int shrouds = 0, hides = 0;
  for (Vampire* v : levelObjectsOf<Vampire>())
    if (std::hypot(v->pos.x - p->pos.x, v->pos.y - p->pos.y) < 150.0f)
      shrouds += pixelsNear(picture, pictureOf({v->pos.x, v->pos.y, v->pos.z + 18.0f}), 10, shroudPixel);
  for (Cthulu* c : levelObjectsOf<Cthulu>())
    if (std::hypot(c->pos.x - p->pos.x, c->pos.y - p->pos.y) < 150.0f)
      hides += pixelsNear(picture, pictureOf({c->pos.x, c->pos.y, c->pos.z + 6.0f}), 8, hidePixel);
  EXPECT_GT(shrouds, 10) << "no vampire shows beside the player";
  EXPECT_GT(hides, 4) << "no spitter shows beside the player";
  // The hall's far corner is stone, neither shroud nor hide.
  EXPECT_EQ(pixelsNear(picture, {20, 20}, 8, shroudPixel) + pixelsNear(picture, {20, 20}, 8, hidePixel), 0);

  TearDown();
  SetUp();
  corridorWatch() = CorridorWatch{};
  runLevel("crypt", 500, nullptr, watchCorridor);
  EXPECT_EQ(creatureStateHash(), hash) << "two runs of 500 fields differ";
}

}  // namespace
