// The sample disc's big fights, booted headless: in the boss yard the
// trigger in front of the start starts the final boss's fight, the test
// deals it a killing hurt, the camera circles the dying boss and, 4,500
// updates after its death, the closing level is asked for and loaded; at the
// lakeside the cloud giant's quake hurts the player standing in its cube.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "gamecore/creatures1/giants/cloudgiant.h"
#include "gamecore/creatures1/giants/hate.h"
#include "gamecore/creatures1/giants/vorthane.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/world/camera.h"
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
  runLevel("bossyard", 700, nullptr, watchYard);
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

namespace {

// What the boss yard's beam run saw.
struct BeamWatch {
  bool castIt = true;  // whether the test makes the boss cast
  bool cast = false;
  int beamAt = -1;
};
BeamWatch& beamWatch() {
  static BeamWatch w;
  return w;
}

void watchBeam(int field) {
  BeamWatch& w = beamWatch();
  Vorthane* boss = dynamic_cast<Vorthane*>(objectFindObject("VorthaneB"));
  if (!boss) return;
  // Disarmed, the boss casts its beam at the player at the start.
  if (field == 20 && w.castIt && !w.cast) {
    w.cast = true;
    boss->hasHammer = 0;
    boss->setState(kVorthaneBeam);
  }
  if (w.beamAt < 0 && firstOf<HateBeam>()) w.beamAt = field;
}

// The same, with the level's name that the arrival's checkpoint shows kept
// off the picture: its yellow letters are no bolt.
void watchBeamNoName(int field) {
  watchBeam(field);
  hudClearInfoMessage();
}

// Pixels of the bolts' glowing orange ribbons: strong red, some green, little
// blue, which neither the grass, the boss's own red nor the health bar's
// pale red shows.
bool boltGlow(uint32_t px) {
  return (px & 0xFF) >= 0xC0 && ((px >> 8) & 0xFF) >= 0x50 && ((px >> 16) & 0xFF) <= 0x50;
}

TEST_F(SampleBosses, APictureDuringTheBeamShowsItsBolts) {
  beamWatch() = BeamWatch{};
  const std::vector<uint32_t> picture = runLevel("bossyard", 120, "bossyard_beam.png", watchBeamNoName);
  const BeamWatch& w = beamWatch();
  ASSERT_GE(w.beamAt, 0) << "the beam was cast";
  EXPECT_LT(w.beamAt, 120);
  std::set<std::pair<int, int>> near;  // within 16 pixels of a bolt's line
  int bolts = 0;
  for (const Bolt& b : bolt) {
    if (!b.live) continue;
    ++bolts;
    for (int k = 0; k <= 20; ++k) {
      const float f = k / 20.0f;
      const auto [x, y] = pictureOf({b.start.x + (b.end.x - b.start.x) * f, b.start.y + (b.end.y - b.start.y) * f,
                                     b.start.z + (b.end.z - b.start.z) * f});
      for (int dy = -16; dy <= 16; ++dy)
        for (int dx = -16; dx <= 16; ++dx) near.insert({x + dx, y + dy});
    }
  }
  EXPECT_EQ(bolts, 6) << "six bolts to the ground: no enemy within 200 ahead";
  int lit = 0, litNear = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x)
      if (boltGlow(picture[y * 512 + x])) {
        ++lit;
        litNear += near.count({x, y}) != 0;
      }
  EXPECT_GT(lit, 1000) << "the bolts show";
  EXPECT_GT(litNear, lit / 3) << "along their lines";
}

// The same moment without the beam: the grass is nowhere lit so.
TEST_F(SampleBosses, APictureWithoutTheBeamShowsPlainGrass) {
  beamWatch() = BeamWatch{};
  beamWatch().castIt = false;
  const std::vector<uint32_t> plain = runLevel("bossyard", 120, "bossyard_nobeam.png", watchBeamNoName);
  int plainLit = 0;
  for (uint32_t px : plain) plainLit += boltGlow(px);
  EXPECT_LT(plainLit, 50);
}

}  // namespace

namespace {

// What the lakeside's run saw of its cloud giant.
struct ShoreWatch {
  bool seen = false;
  int quakeAt = -1;     // the field the test set the giant stomping
  bool shaken = false;  // the player's body took the quake's blow
  bool inCube = false;  // the player stood within the quake's cube then
};
ShoreWatch& shore() {
  static ShoreWatch w;
  return w;
}

void watchShore(int field) {
  ShoreWatch& w = shore();
  CloudGiant* g = firstOf<CloudGiant>();
  Creature* body = creaturePlayer[0];
  if (!g || !body) return;
  w.seen = true;
  if (field == 30) {
    w.quakeAt = field;
    body->hurtKinds = 0;
    g->setState(kGiantQuake);
    w.inCube = std::fabs(body->pos.x - g->pos.x) < 256.0f && std::fabs(body->pos.y - g->pos.y) < 256.0f;
  }
  // The quake's blow always makes the player flinch (state 3).
  if (w.quakeAt >= 0 && body->state == 3) w.shaken = true;
}

TEST_F(SampleBosses, AtTheLakesideTheCloudGiantsQuakeHurtsThePlayerInItsCube) {
  shore() = ShoreWatch{};
  entrance = "shore";  // on the shore, among the creatures round the pond
  runLevel("lakeside", 150, nullptr, watchShore);
  const ShoreWatch& w = shore();
  ASSERT_TRUE(w.seen);
  ASSERT_TRUE(w.inCube);
  EXPECT_TRUE(w.shaken) << "the quake's blow reached the player";
}

}  // namespace
