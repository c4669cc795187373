// The cyclops: which attack an enemy's place brings, the gas for what stands
// behind, the blow no hit interrupts, the clouds its attacks leave and its
// miniboss key.
#include <set>
#include <string>
#include <vector>

#include "gamecore/creatures1/giants/cyclops.h"
#include "gamecore/creatures1/poisonglob.h"
#include "gamecore/props/areaspells.h"
#include "tests/gamecore/creatures1/insects_fixture.h"

namespace {

class Cyclopes : public InsectLevel {
 protected:
  // Both maps are listed because the tests make cyclopes of either look, chosen by class name.
  std::vector<GameObject::resourceMap*> maps() override { return {cyclopsResourceMap[0], cyclopsResourceMap[1]}; }
  Cyclops* cyclops(const char* name = "Cyclops") { return static_cast<Cyclops*>(make(name)); }
  // Gives the animation in the highest slot in use, or null when nothing plays. The swing test
  // compares it with the row for the expected side.
  AnimationHeader* topAnim(Creature* c) { return c->anim.count ? c->anim.slots[c->anim.count - 1].anim : nullptr; }
};

TEST_F(Cyclopes, TheClassNameChoosesTheLook) {
  EXPECT_STREQ(cyclops("Cyclops")->resMap[0].name, "cyclops.lmp");
  EXPECT_STREQ(cyclops("cyclopsgrey")->resMap[0].name, "sickcyc.lmp");
}

// Two parts: the first calls chooseFrontAttack directly to measure its odds, the second lets a
// pursuing cyclops choose by itself during one frame, so that only the enemy's place decides.
TEST_F(Cyclopes, AnEnemyAheadDrawsSandSpitOrTheBlowAndOneToTheSideASwingToItsSide) {
  int counts[3] = {0, 0, 0};
  for (int seed = 0; seed < 600; ++seed) {
    Cyclops* c = cyclops();
    // The product is unsigned and wraps, which spreads neighbouring seeds far apart: seed 0 gives
    // 1, seed 1 gives 2654435762. Each run draws the same numbers, so the counts below do not vary
    // between runs.
    c->randState = static_cast<uint32_t>(seed * 2654435761u + 1);
    const int s = c->chooseFrontAttack();
    ++counts[s == kCyclopsSand ? 0 : s == kCyclopsSpit ? 1 : 2];
    EXPECT_TRUE(s == kCyclopsSand || s == kCyclopsSpit || s == kCyclopsBlow);
    delete c;
  }
  // Sand and spit are expected one time in six each and the blow four times in six: of 600 draws,
  // about 100, 100 and 400.
  EXPECT_NEAR(counts[0], 100, 35);
  EXPECT_NEAR(counts[1], 100, 35);
  EXPECT_NEAR(counts[2], 400, 50);

  struct Case {
    Point3 enemy;
    std::set<int> states;
    int row;  // the swing's row, or 0
  } cases[] = {{{80, 0, 0}, {kCyclopsSand, kCyclopsSpit, kCyclopsBlow}, 0},
               {{85, 15, 0}, {kCyclopsSwing}, kCyclopsLeft},
               {{85, -15, 0}, {kCyclopsSwing}, kCyclopsRight},
               {{0, 90, 0}, {kStatePursue}, 0}};
  for (const Case& k : cases) {
    Cyclops* c = cyclops();
    c->setEnemy(playerAt(k.enemy));
    c->setState(kStatePursue);
    // Puts the gas far out of reach of the clock, so it can't be chosen in place of the attack
    // under test.
    c->gasReadyAt = 1 << 30;
    frame(c);
    EXPECT_TRUE(k.states.count(c->state)) << k.enemy.x << "," << k.enemy.y << " state " << c->state;
    // Both side cases end in the same state, so the row played is what tells a left swing from a
    // right one. Seen from the origin, y 15 at x 85 is about 10 degrees off the x axis.
    if (k.row) { EXPECT_EQ(topAnim(c), c->animationRow(k.row)); }
    objectClear();
  }
}

TEST_F(Cyclopes, AnEnemyCloseBehindGetsTheGasFirstWhenItIsReady) {
  struct Case {
    int readyIn;
    int state;
  } cases[] = {{-1, kCyclopsGas}, {10, kStatePursue}};
  for (const Case& k : cases) {
    Cyclops* c = cyclops();
    c->setEnemy(playerAt({-60, 0, 0}));
    c->setState(kStatePursue);
    // With -1 the ready time has already passed and the gas comes in the next frame; with 10 it is
    // still ahead after one frame, so the cyclops goes on pursuing.
    c->gasReadyAt = c->clock + k.readyIn;
    frame(c);
    EXPECT_EQ(c->state, k.state) << k.readyIn;
    // Using the gas moves its ready time to 500 past the current clock, which keeps it from being
    // used again at once.
    if (k.state == kCyclopsGas) { EXPECT_EQ(c->gasReadyAt, c->clock + 500); }
    objectClear();
  }
}

TEST_F(Cyclopes, AHitDuringTheOverheadBlowIsIgnoredButInterruptsOtherAttacks) {
  struct Case {
    int attack;
    int after;
  } cases[] = {{kCyclopsBlow, kCyclopsBlow}, {kCyclopsSand, kStateHit},  {kCyclopsSpit, kStateHit},
               {kCyclopsGas, kStateHit},     {kCyclopsSwing, kStateHit}, {kStateStunned, kStateStunned}};
  for (const Case& k : cases) {
    Cyclops* c = cyclops();
    c->setEnemy(playerAt({80, 30, 0}));
    c->setState(k.attack);
    // The hit is asked for through setState without any damage, so what is tested is the cyclops's
    // own refusal or acceptance of the request. A stunned cyclops refuses it as well as one in its
    // blow.
    c->setState(kStateHit);
    EXPECT_EQ(c->state, k.after) << k.attack;
    objectClear();
  }
}

TEST_F(Cyclopes, SandLeavesADustCloudAheadAndGasAPoisonCloudBehind) {
  struct Case {
    int attack;
    bool dust;
  } cases[] = {{kCyclopsSand, true}, {kCyclopsGas, false}};
  for (const Case& k : cases) {
    Cyclops* c = cyclops();
    c->setEnemy(playerAt({60, 0, 0}));
    c->setState(k.attack);
    // Runs until the attack gives way to another state, at most 200 frames, so the clouds are
    // counted just as it ends.
    for (int i = 0; i < 200 && c->state == k.attack; ++i) frame(c);
    EXPECT_EQ(countOf<dustCloud>(), k.dust ? 1 : 0) << k.attack;
    EXPECT_EQ(countOf<poisonGasSpell>(), k.dust ? 0 : 1) << k.attack;
    objectClear();
  }
}

TEST_F(Cyclopes, AMinibossCyclopsIsNamedMBCyclops1To9) {
  const std::set<std::string> names = minibossNames(200, 9, [this](uint32_t seed) {
    Cyclops* c = cyclops();
    // The seed has to be set before initMiniboss, because the name is drawn there.
    c->randState = seed;
    c->initMiniboss();
    return c;
  });
  EXPECT_EQ(names.size(), 9u);
  EXPECT_TRUE(names.count("MBCyclops1"));
  EXPECT_TRUE(names.count("MBCyclops9"));
}

TEST_F(Cyclopes, ADeadCyclopsLoadsWithItsWideCull) {
  Cyclops* c = cyclops();
  c->health = 0.0f;
  c->setState(kStateDead);
  EXPECT_EQ(c->cullRadius, 120);
  uint8_t record[512] = {};
  const int n = c->msg_save(record);
  Cyclops* d = cyclops();
  // A new cyclops starts at 55, so the 120 found after msg_load can only come from the loaded
  // state.
  EXPECT_EQ(d->cullRadius, 55);
  d->msg_load(record, n);
  EXPECT_EQ(d->cullRadius, 120);
}

// Within 100 in any direction is the zone test: beyond a wall the cyclops
// walks round by its route rather than turning where it stands.
TEST_F(Cyclopes, AnEnemyBeyondAWallIsNotFacedButSoughtRound) {
  for (bool walled : {false, true}) {
    ground.reset();
    toolwriters::WorldWriter w;
    addGround(w, -800, -800, 800, 800, 0);
    // The wall fills y 50 to 58 and reaches 200 to each side, so it cuts the straight line from
    // the origin to the player at y 80.
    if (walled) addWallPart(w, -200, 50, 200, 58);
    w.setPaths(true);
    ground = std::make_unique<TestWorld>(w);
    Creature* p = playerAt({0, 80, 0});
    Cyclops* c = cyclops();
    frame(c);  // becomes active
    c->setEnemy(p);
    c->setState(kStatePursue);
    // Drops any route left from the first frame, so that routeIndex afterwards shows only what the
    // next frame did.
    c->resetRouting();
    frame(c);
    EXPECT_EQ(c->state, kStatePursue) << walled;
    // The state is pursuit with or without the wall, so routeIndex alone tells the two apart: 16
    // with the wall, something else without it.
    EXPECT_EQ(c->routeIndex == 16, walled) << walled << ": a route is asked for";
    objectClear();
  }
}

}  // namespace
