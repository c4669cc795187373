// The sample disc's big fights, booted headless: in the boss yard the
// trigger in front of the start starts the final boss's fight, the test
// deals it a killing hurt, the camera circles the dying boss and, 4,500
// updates after its death, the closing level is asked for and loaded; at the
// lakeside the cloud giant's quake hurts the player standing in its cube.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "gamecore/creatures1/cloudgiant.h"
#include "gamecore/creatures1/vorthane.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/world/camera.h"
#include "standins/ui.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

template <class T>
T* firstOf() {
  static T* found;
  found = nullptr;
  objectIterateRunLists([](GameObject* o) {
    if (!found) found = dynamic_cast<T*>(o);
  });
  if (!found)
    objectIterateGrid([](GameObject* o) {
      if (!found) found = dynamic_cast<T*>(o);
    });
  return found;
}

class SampleBosses : public LevelBoot {};

// What the boss yard's run saw.
struct YardWatch {
  bool fightStarted = false;   // the trigger named the boss meter
  bool kingThere = false;
  int killedAt = -1;           // the field the killing hurt was dealt
  int deadAt = -1;             // the field the boss was first seen dead
  bool circled = true;         // the camera in its final-boss mode while it should be
  int poppedAt = -1;           // the death's update at which the camera came back
  int requestAt = -1;          // the death's update at which "actintro" was asked for
  int requests = 0;
  bool changed = false;        // the closing level was loaded
  int lastT = -1;
};
YardWatch& yard() {
  static YardWatch w;
  return w;
}

void watchYard(int field) {
  YardWatch& w = yard();
  if (std::strcmp(levelName.current, "actintro") == 0) {
    w.changed = true;
    return;
  }
  w.kingThere |= firstOf<CloudGiant>() != nullptr && firstOf<CloudGiant>()->isKing;
  Vorthane* boss = dynamic_cast<Vorthane*>(objectFindObject("VorthaneB"));
  if (!boss) return;
  w.fightStarted |= std::strcmp(bossMeterName, "Vorthane") == 0;
  if (field == 60 && w.killedAt < 0) {
    w.killedAt = field;
    boss->msg_hurt(boss->health + 1000.0f, nullptr, 0);
  }
  if (boss->state != kStateDead) return;
  if (w.deadAt < 0) w.deadAt = field;
  const int t = boss->clock - boss->deathClock;
  // The sequence runs on the boss's clock; the test steps it over the long
  // stretches the unit tests follow update by update.
  if (t == 200) boss->deathClock -= 2800;
  if (t == 3100) boss->deathClock -= 1350;
  const int now = boss->clock - boss->deathClock;
  if (now < 3062 && gameCam && gameCam->GetMode() != 2) w.circled = false;
  if (now >= 3062 && w.poppedAt < 0 && gameCam && gameCam->GetMode() != 2) w.poppedAt = now;
  if (std::strcmp(levelName.request, "actintro") == 0 && w.requestAt < 0) {
    w.requestAt = now;
    ++w.requests;
  }
  w.lastT = now;
}

TEST_F(SampleBosses, TheFinalBossDiesTheCameraCirclesAndTheClosingLevelLoads) {
  yard() = YardWatch{};
  runLevel("bossyard", 700, "bossyard_death.png", watchYard);
  const YardWatch& w = yard();
  EXPECT_TRUE(w.kingThere) << "the giant king waits on his dais";
  EXPECT_TRUE(w.fightStarted) << "the trigger started the fight";
  ASSERT_GE(w.deadAt, w.killedAt);
  EXPECT_LE(w.deadAt, w.killedAt + 2);
  EXPECT_TRUE(w.circled) << "the camera circled the dying boss";
  EXPECT_EQ(w.poppedAt, 3062);
  EXPECT_EQ(w.requestAt, kVorthaneDeathEnd);
  EXPECT_EQ(w.requests, 1);
  EXPECT_TRUE(w.changed) << "the closing level was loaded, reached at update " << w.lastT;
}

}  // namespace
