/*
 * Drives the creature base class and the ghoul through small staged scenes, checking state,
 * health, position and drops after single calls or short loops. Most scenes build plain Dummy
 * creatures from tag lists, set a few fields by hand and then call one step such as move2,
 * updateEnemy or everyFrame. Damage takes two calls: msg_hurt takes the blow and newDamageHandler
 * then acts on it. Much of the outcome hangs on shared globals such as frameNm, nmPlayers,
 * worldDifficulty and the player tables, so a test sets those it depends on before the call. Loops
 * over cases delete or clear their objects, or compare with an earlier count, where leftovers
 * would disturb the next round.
 */
#include "gamecore/props/fxkit.h"
#include "gamecore/props/gore.h"
#include "gamecore/creatures1/creature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamecore/creatures1/underworld/ghoul.h"
#include "gamecore/objects/game.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/player/item.h"
#include "gamecore/world/line.h"
#include "gamecore/world/route.h"
#include "gamecore/player/player.h"
#include "gamecore/skills/registry.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/creatures1/creatures_fixture.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tools/writers/graphics/anim_writer.h"

namespace {

using namespace creaturetests;

// A class the drop tests register as a boss kind.
class BossDummy : public Dummy {
 public:
  using Dummy::Dummy;
};
// A file-scope object, so the role is registered during static initialisation, before any test
// runs. It is keyed by the exact type: BossDummy gets the boss roles while plain Dummy stays
// without them.
CreatureClassRegistration bossDummyRole(typeid(BossDummy), kRoleBoss | kRoleBossDrops);

// ---- the creature itself ------------------------------------------------------------------

TEST_F(Creatures, TagsSetUpTheCreature) {
  // Scale is given in percent, so 150 becomes 1.5. A value of 0 means the default and not zero:
  // scale 1.0, home range 1000. Both wait and hide end up in the mode field, hide as mode 3.
  struct Case {
    std::vector<std::string> tags;
    float scale, homeRange;
    int mode;
    bool dead;
  } cases[] = {
      {{"scale=0", "homerange=0", "wait=0"}, 1.0f, 1000.0f, 0, false},
      {{"scale=150", "homerange=300", "wait=2"}, 1.5f, 300.0f, 2, false},
      {{"hide=1"}, 1.0f, 1000.0f, 3, false},
      {{"dead=1"}, 1.0f, 1000.0f, 0, true},
  };
  for (Case& c : cases) {
    Tags& t = tags(c.tags);
    Dummy* d = new Dummy({0, 0, 0}, t.list());
    d->setParameters(1, 1, 1, 1, 1, 1);
    d->finishConstruction();
    // Names the row by its first tag in any failure message until the end of this loop round.
    SCOPED_TRACE(c.tags[0]);
    EXPECT_FLOAT_EQ(d->scale, c.scale);
    EXPECT_FLOAT_EQ(d->homeRange, c.homeRange);
    EXPECT_EQ(d->mode, c.mode);
    // A creature placed dead has its health already at 0 and 1000 damage on its account, besides
    // the dead state. The flag keeps it apart from one killed in play.
    if (c.dead) {
      EXPECT_FLOAT_EQ(d->damageTaken, 1000.0f);
      EXPECT_FLOAT_EQ(d->health, 0.0f);
      EXPECT_EQ(d->state, kStateDead);
      EXPECT_TRUE(d->creatureFlags & kCreatureSpawnedDead);
    }
  }
}

// World difficulty multiplies armour and attack rating: 12 at 1.0 becomes 24 at 2.0. Damage of 1
// to 2 at level 1 likewise becomes 2 to 4. The third row changes both the player count and the
// miniboss tag, so its rating of 36 (three times 12) does not tell which of the two raised it.
TEST_F(Creatures, SetParametersFollowsDifficultyPlayersAndMiniboss) {
  struct Case {
    int players, difficulty;
    float world;
    bool miniboss;
    float damageLevel;
    int minD, maxD, armour, rating;
  } cases[] = {
      {1, 1, 1.0f, false, 0.0f, 0, 1, 12, 12},
      {1, 1, 2.0f, false, 1.0f, 2, 4, 24, 24},
      {2, 1, 1.0f, true, 1.0f, 1, 2, 12, 36},
  };
  for (const Case& c : cases) {
    nmPlayers = c.players;
    gameDifficulty = c.difficulty;
    worldDifficulty = c.world;
    // The x=0 tag is filler for the rows without a miniboss.
    Tags& t = tags({c.miniboss ? "miniboss=1" : "x=0"});
    Dummy* d = new Dummy({0, 0, 0}, t.list());
    d->setParameters(1.0f, 1.0f, c.damageLevel, 1.0f, 1.0f, 1);
    EXPECT_EQ(d->minDamage, c.minD);
    EXPECT_EQ(d->maxDamage, c.maxD);
    EXPECT_EQ(d->armour, c.armour);
    EXPECT_EQ(d->attackRating, c.rating);
    // A creature starts with full health. The amount itself is not pinned down here, just that it
    // is above 0.
    EXPECT_FLOAT_EQ(d->health, d->maxHealth);
    EXPECT_GT(d->health, 0.0f);
  }
}

TEST_F(Creatures, BossHitPointScaleByDifficultyAndPlayers) {
  // Indexed by difficulty 0 to 4. The scale does not keep rising: after 5.0 at difficulty 3 it is
  // back to 1.0 at 4.
  const float base[] = {0.7f, 1.0f, 1.3f, 5.0f, 1.0f};
  for (int players = 1; players <= 4; ++players)
    for (int d = 0; d <= 4; ++d) {
      nmPlayers = players;
      gameDifficulty = d;
      // The factor 1.7 belongs to exactly two players; three or four get the same scale as one.
      // Two players at difficulty 3 give 5.0 x 1.7 = 8.5.
      EXPECT_FLOAT_EQ(creatureBossHPScale(), base[d] * (players == 2 ? 1.7f : 1.0f)) << players << " " << d;
    }
}

TEST_F(Creatures, TheThinkSlotWrapsAfter256) {
  std::vector<Creature*> made;
  for (int i = 0; i < 257; ++i) {
    made.push_back(new Dummy({0, 0, 0}));
    if (i % 64 == 63) {
      // Keep the pools from running dry: the slot is taken at construction.
      for (Creature* c : made)
        if (c != made.front()) delete c;
      // Drops the pointers just deleted and keeps the first creature, whose slot is read at the
      // end.
      made.resize(1);
    }
  }
  Creature* last = new Dummy({0, 0, 0});
  // Needs the slot count to start at 0 for this test, since the first creature made here must have
  // slot 0.
  EXPECT_EQ(made.front()->thinkSlot, 0);
  EXPECT_EQ(last->thinkSlot, 1);  // the 258th; the 257th took slot 0 again
}

// The lengths add up from parts: 16 bytes for any creature, 4 more for a dead one and 8 more for a
// miniboss, so a dead miniboss takes 16 + 4 + 8 = 28. A change to the record's layout has to
// change this table too.
TEST_F(Creatures, SaveRecordsRoundTripAtTheirLengths) {
  struct Case {
    bool dead, miniboss;
    int length;
  } cases[] = {{false, false, 16}, {true, false, 20}, {false, true, 24}, {true, true, 28}};
  for (const Case& c : cases) {
    Tags& t = tags({c.miniboss ? "miniboss=1" : "x=0"});
    Dummy* a = new Dummy({0, 0, 0}, t.list());
    // Just the health is set to 0, not the state, so the saver has to tell a dead creature by its
    // hit points.
    a->health = c.dead ? 0.0f : 42.0f;
    a->maxHealth = 80.0f;
    a->chunkSelection = 3;
    a->creatureFlags |= kCreatureGenerated;
    a->minibossIndex = 2;
    uint8_t record[64] = {};
    ASSERT_EQ(a->msg_save(record), c.length);
    // The receiver is built with the same miniboss tag as the sender, so both sides agree on
    // whether the record has the miniboss part.
    Tags& t2 = tags({c.miniboss ? "miniboss=1" : "x=0"});
    Dummy* b = new Dummy({0, 0, 0}, t2.list());
    EXPECT_EQ(b->msg_load(record, c.length), c.length);
    EXPECT_EQ(b->chunkSelection, 3);
    EXPECT_FLOAT_EQ(b->health, c.dead ? 0.0f : 42.0f);
    EXPECT_EQ(b->showName, nullptr);  // saved without a name
    EXPECT_TRUE(b->creatureFlags & kCreatureGenerated);
    if (c.miniboss) {
      EXPECT_FLOAT_EQ(b->maxHealth, 80.0f);
      EXPECT_EQ(b->minibossIndex, 2);
    }
    if (c.dead) {
      EXPECT_EQ(b->state, kStateDead);
      EXPECT_EQ(b->deaths, 0);  // its animation was not in its map
    }
  }
}

TEST_F(Creatures, AShortRecordReadsNothingPastItsEnd) {
  // The hit points' word stops after two bytes: the rest reads as zeros and
  // the name as none.
  const uint8_t record[6] = {1, 0, 0, 0, 9, 0};
  Dummy* d = new Dummy({0, 0, 0});
  // The array really ends after 6 bytes, so the loader must go by the length it is given; reading
  // on would leave the array. The cast just removes const for the parameter's type and the record
  // is not meant to be written.
  d->msg_load(const_cast<uint8_t*>(record), 6);
  EXPECT_EQ(d->chunkSelection, 1);
  EXPECT_EQ(d->showName, nullptr);
  EXPECT_EQ(d->state, kStateDead);  // no whole hit-point word: 0
}

TEST_F(Creatures, TalkingNeedsAFriendlyNeighbourhoodAndTheFront) {
  Tags& t = tags({"showname=Smith"});
  Dummy* smith = new Dummy({0, 0, 0}, t.list());
  makePlayer(0, {100, 0, 0});
  uint16_t text[128];
  // The creature counts itself: not friendly, not charmed.
  EXPECT_EQ(smith->msg_getPokeName(text, 0), 0);
  smith->creatureFlags |= kCreatureFriendly;
  EXPECT_EQ(smith->msg_getPokeName(text, 0), 1);
  // A full turn is 65536 yaw steps, so 32767 is half a turn. The player at x = 100 was straight
  // ahead at yaw 0.
  smith->yaw = 32767;  // the player behind
  EXPECT_EQ(smith->msg_getPokeName(text, 0), 0);
  // A refusal also empties the text, so the name written by the successful call before does not
  // linger in the buffer.
  EXPECT_EQ(text[0], 0);
}

// Sleep is mode 16. An awake creature also falls back to idle, while a dead one gets the mode but
// keeps its dead state, so it does not rise when woken. Waking turns 16 back to 0 and leaves other
// modes, such as the waiter's 2, as they were.
TEST_F(Creatures, SleepSparesWaitingHiddenDeadAndPlayers) {
  Dummy* awake = new Dummy({0, 0, 0});
  Tags& w = tags({"wait=2"});
  Dummy* waiting = new Dummy({0, 0, 0}, w.list());
  Dummy* dead = new Dummy({0, 0, 0});
  dead->state = kStateDead;
  Dummy* hero = makePlayer(0, {0, 0, 0});
  for (Creature* c : {static_cast<Creature*>(awake), static_cast<Creature*>(waiting), static_cast<Creature*>(dead),
                      static_cast<Creature*>(hero)})
    objectAddToRunList(c);
  awake->state = 3;
  creature::sleepMonsters();
  EXPECT_EQ(awake->mode, 16);
  EXPECT_EQ(awake->state, kStateIdle);
  EXPECT_EQ(waiting->mode, 2);
  EXPECT_EQ(dead->mode, 16);
  EXPECT_EQ(dead->state, kStateDead);
  EXPECT_EQ(hero->mode, 0);
  creature::wakeMonsters();
  EXPECT_EQ(awake->mode, 0);
  EXPECT_EQ(waiting->mode, 2);
}

// ---- moving and routing --------------------------------------------------------------------

TEST_F(Creatures, MoveHoldsWaitersAndRootedCreaturesOnlyTurn) {
  // The three creatures stand 200 units apart so that none of them touches another and gets
  // pushed, which would spoil the exact positions.
  Dummy* held = new Dummy({0, 0, 50});
  held->mode = 8;
  EXPECT_EQ(held->move2({100, 0, 0}), 0);
  EXPECT_FLOAT_EQ(held->pos.z, 50.0f);  // not even gravity
  Dummy* rooted = new Dummy({200, 0, 0});
  rooted->root(10);
  // The yaw from the animation still applies to a rooted creature: 0 + 500 = 500, while the
  // requested movement is dropped.
  rooted->rootYaw = 500;
  rooted->move2({100, 0, 0});
  EXPECT_FLOAT_EQ(rooted->pos.x, 200.0f);
  EXPECT_EQ(rooted->yaw, 500);
  Dummy* walker = new Dummy({-200, 0, 0});
  // A request of 100 along x carries the creature 2 units in one call, from -200 to -198.
  walker->move2({100, 0, 0});
  EXPECT_NEAR(walker->pos.x, -198.0f, 1e-3);
}

TEST_F(Creatures, ACreatureRestsOnAStandableTop) {
  Dummy* crate = new Dummy({0, 0, 0});
  crate->flags |= kObjStandableTop;
  crate->height = 40.0f;
  // The rider starts 2 units below the crate's top (0 + 40) and overlaps it almost centrally.
  // Without the standable flag this would be an ordinary contact that pushes the two apart
  // sideways.
  Dummy* rider = new Dummy({5, 0, 38});
  rider->move2({0, 0, 0});
  EXPECT_FLOAT_EQ(rider->pos.z, 40.0f);
  EXPECT_FLOAT_EQ(rider->pos.x, 5.0f);  // not pushed away
}

// What the local player's prediction copy runs into must not feel it: a
// crate it wakes or shoves would move on this console alone.
class Touched : public Dummy {
 public:
  using Dummy::Dummy;
  // Counts contacts and does nothing else, so the base class's reaction cannot move the crate
  // during the test.
  void msg_collision(GameObject*) override { ++touches; }
  int touches = 0;
};

TEST_F(Creatures, APredictionCopyFeelsAContactThatTheOtherDoesNot) {
  for (const bool copy : {false, true}) {
    Touched* crate = new Touched({30, 0, 0});
    Dummy* mover = new Dummy({0, 0, 0});
    if (copy) mover->flags |= kObjPredictionCopy;
    // A step of zero length still resolves an overlap and reports it in bit 2 of the result. The
    // mover ends at -10, 40 units from the crate at 30, having taken the whole push itself.
    EXPECT_EQ(mover->moveStep({0, 0, 0}) & 2, 2) << copy;
    EXPECT_NEAR(mover->pos.x, -10.0f, 1e-3) << "pushed apart either way";
    EXPECT_EQ(crate->touches, copy ? 0 : 1) << copy;
    // Both go before the next round, or its new pair would start inside this one.
    delete mover;
    delete crate;
  }
}

TEST_F(Creatures, TurningIsClampedAndNeedsATurnSpeed) {
  Dummy* d = new Dummy({0, 0, 0});
  d->turnSpeed = 0.5f;
  // Turn speed 0.5 gives 0.5 x 1310.72 = 655 yaw steps after truncation, far less than the near
  // half turn (32768) asked for below.
  const int clamp = static_cast<int>(0.5f * 1310.72f);
  // The y of 1 puts the target just to one side of straight behind, so the shorter way round is
  // settled and the velocity's sign is certain.
  d->turnToFace(0, {-100, 1, 0});  // behind
  EXPECT_EQ(d->turnVelocity, clamp);
  d->turnSpeed = 0.0f;
  // Clears the 655 left from the first turn, so the second call starts with nothing to turn by.
  d->turnVelocity = 0;
  const short before = d->yaw;
  d->turnToFace(0, {-100, 1, 0});
  EXPECT_EQ(d->yaw, before);
}

TEST_F(Creatures, SteeringStopsInsideTheRadiusAndOpenFieldsAreClear) {
  Dummy* d = new Dummy({0, 0, 0});
  // A goal 10 units away already counts as reached: the answer is 1 and the creature does not take
  // a step.
  EXPECT_EQ(d->steerToPosition({10, 0, 0}), 1);
  EXPECT_FLOAT_EQ(d->pos.x, 0.0f);
  EXPECT_EQ(d->steerAndRouteToPosition({10, 0, 0}), 1);
  d->yaw = 1234;
  // With nothing in the way the heading asked for comes back unchanged.
  EXPECT_EQ(d->findClearPath(d->pos, 1234, 1, 3.0f), 1234);
}

TEST_F(Creatures, CrowdingIsReconsideredOnlyOnTheThinkTurn) {
  Dummy* d = new Dummy({0, 0, 0});
  Dummy* target = new Dummy({100, 0, 0});
  int held = 0;
  // Any eight frames in a row hold exactly one think turn, whatever slot the creature got. On the
  // other seven the answer is 1 without a fresh look, hence 7 held frames.
  for (frameNm = 1; frameNm < 9; ++frameNm) held += d->objectIsCrowded(target, 200.0f, 60.0f, 1) == 1;
  EXPECT_EQ(held, 7);
}

TEST_F(Creatures, FailedRoutesMakeTheWandererChooseAnewAfterFour) {
  // A wall across the way and no route points: every route request fails.
  loadGround([](toolwriters::WorldWriter& w) { addWallPart(w, 140, -800, 180, 800); });
  Dummy* d = new Dummy({0, 0, 0});
  d->destination = {300, 0, 0};
  Point3 none{0, 0, 0};
  // A null route with no points is answered with 0 and not read.
  EXPECT_EQ(d->getNextRoutePoint(nullptr, none, 0, 0, 0), 0);
  for (int round = 0; round < 4; ++round) {
    frameNm = 1;  // off the think turn: no avoidance probes
    d->smartWander();
    EXPECT_EQ(d->routeIndex, 16);  // pending: it walks straight meanwhile
    frameNm = 2;                   // requests are served on even frames
    worldPlotRouteProcess(0);
    worldPlotRouteProcess(0);
    // The failed request is counted once a round. An x of -1 in the first route point marks that
    // there is no route.
    EXPECT_EQ(d->routeFailures, round + 1);
    EXPECT_EQ(d->route[0].x, -1);
  }
  frameNm = 1;
  const Point3 before = d->destination;
  // With four failures on record this call gives up on the old destination, picks another and
  // starts counting from 0 again.
  EXPECT_EQ(d->smartWander(), 0);
  EXPECT_EQ(d->routeFailures, 0);
  EXPECT_TRUE(d->destination.x != before.x || d->destination.y != before.y);
  // It has gained ground although no route ever came, because it walks straight ahead while a
  // request is pending.
  EXPECT_GT(d->pos.x, 0.0f);
}

TEST_F(Creatures, WanderersFollowAPlannedRouteAroundAWall) {
  // A wall (x 140-180) from y -800 up to 160; route points lead over its end.
  loadGround([](toolwriters::WorldWriter& w) { addWallPart(w, 140, -800, 180, 160); });
  // The first point is the start and the last the goal. The three between rise to y = 300, clear
  // of the wall's end at 160, before coming down on the far side.
  for (Point3 p : {Point3{0, 0, 0}, Point3{40, 260, 0}, Point3{160, 300, 0}, Point3{300, 260, 0}, Point3{330, 0, 0}})
    routeAddNode(p);
  // Has to follow the last routeAddNode, as the lattice is built from the points added so far.
  routeMakeLattice();
  Dummy* d = new Dummy({0, 0, 0});
  d->destination = {330, 0, 0};
  // The first frame on which a route was present, or -1 while there has been none.
  int answered = -1, frames = 0;
  float highest = 0.0f;
  for (frameNm = 1; frameNm < 2000; ++frameNm, ++frames) {
    // everyFrame is not called here, so the creature's own clock is moved on by hand; the steering
    // measures lack of progress by it.
    ++d->clock;
    if (d->steerAndRouteToPosition(d->destination) == 1) break;
    if (d->routeFailures) break;
    worldPlotRouteProcess(0);
    // A pending request shows as index 16 and a failed one as x = -1, so index 0 with another x
    // means a planned route has arrived.
    if (answered < 0 && d->routeIndex == 0 && d->route[0].x != -1) answered = frameNm;
    // The largest y reached. It has to pass 160, since a smaller value would mean the goal was
    // reached without rounding the wall.
    highest = std::fmax(highest, d->pos.y);
    // Never through the wall.
    EXPECT_FALSE(d->pos.x > 140 - d->radius && d->pos.x < 180 + d->radius && d->pos.y < 160.0f)
        << d->pos.x << " " << d->pos.y << " at frame " << frameNm;
    // Stops at the first bad frame, which would otherwise be followed by a failure for each
    // remaining one.
    if (HasFailure()) break;
  }
  EXPECT_EQ(d->routeFailures, 0);
  EXPECT_GT(answered, 0) << "a route was delivered";
  EXPECT_GT(highest, 160.0f) << "it went round the wall's end";
  EXPECT_LT(std::hypot(d->pos.x - 330.0f, d->pos.y), d->radius + 1.0f) << "it arrived, in " << frames << " frames";
}

TEST_F(Creatures, PursuitWithinReachOnlyTurnsAndFlightHeadsHome) {
  Dummy* d = new Dummy({0, 0, 0});
  Dummy* prey = new Dummy({30, 30, 0});
  // The prey's centre is about 42.4 units off (30 along each axis), yet with 40 as the third
  // argument the creature stays where it is and just turns.
  d->persue2(prey, 0, 40.0f, 0);
  EXPECT_FLOAT_EQ(d->pos.x, 0.0f);
  EXPECT_NE(d->yaw, 0);
  Dummy* runner = new Dummy({0, 0, 0});
  // The runner stands 500 units from home and its old goal is 700 away, both beyond the range of
  // 100. Flight therefore goes to the home position, whichever way the prey stands.
  runner->homeRange = 100.0f;
  runner->homePos = {-500, 0, 0};
  runner->routeGoal = {200, 0, 0};
  runner->flee2(prey);
  EXPECT_FLOAT_EQ(runner->routeGoal.x, -500.0f);
}

TEST_F(Creatures, TeleportStaysWhenEveryWayIsBlocked) {
  // Walls close around on every side.
  loadGround([](toolwriters::WorldWriter& w) {
    // The four parts leave a closed square of 40 by 40 units around the origin.
    addWallPart(w, -60, -60, -20, 60);
    addWallPart(w, 20, -60, 60, 60);
    addWallPart(w, -20, -60, 20, -20);
    addWallPart(w, -20, 20, 20, 60);
  });
  Dummy* d = new Dummy({0, 0, 0});
  RandomTeleportSpell(d, nullptr, 200.0f);
  EXPECT_FLOAT_EQ(d->pos.x, 0.0f);
  EXPECT_FLOAT_EQ(d->pos.y, 0.0f);
  // Clears the objects before the ground is replaced; d is not used after this.
  objectClear();
  loadGround([](toolwriters::WorldWriter&) {});
  Dummy* e = new Dummy({0, 0, 0});
  RandomTeleportSpell(e, nullptr, 200.0f);
  // On open ground it goes the full 200 units along x, straight ahead at yaw 0.
  EXPECT_NEAR(e->pos.x, 200.0f, 1e-3);
}

TEST_F(Creatures, StuckCreaturesSwitchWaysThenTakeAFreeSpot) {
  Dummy* d = new Dummy({0, 0, 0});
  d->speed = 0.0f;  // no progress at all
  // Past step 251, where it counts as stuck, but well short of step 451, where the switched way
  // would run out, so the checks below see it in between.
  for (int i = 0; i < 260; ++i) {
    ++d->clock;
    d->steerAndRouteToPosition({300, 0, 0});
  }
  EXPECT_EQ(d->stuckUntil, 251 + 200);  // stuck once more than 250 steps passed without progress
  EXPECT_GT(d->stuckUntil, d->clock);
  EXPECT_EQ(d->stuckMode, 1);  // it was walking straight: now it follows the route
}

// ---- senses -------------------------------------------------------------------------------

TEST_F(Creatures, WhoIsAnEnemy) {
  // An answer of 2 marks a player, 1 a monster and 0 no enemy. Two monsters are enemies when one
  // of them is charmed and the other is not; a charmed creature also leaves the player alone. The
  // friendly and not-target flags override the charm, and a target with kObjNeverTarget is no
  // enemy at all.
  Dummy* me = new Dummy({0, 0, 0});
  Dummy* monster = new Dummy({50, 0, 0});
  Dummy* hero = makePlayer(0, {80, 0, 0});
  Dummy* corpse = new Dummy({60, 0, 0});
  corpse->flags |= kObjNeverTarget;
  struct Case {
    int myCharm, otherCharm;
    Dummy* other;
    uint64_t otherFlags;
    int expected;
  } cases[] = {
      {0, 0, me, 0, 0},           {0, 0, corpse, 0, 0},     {0, 0, hero, 0, 2},
      {0, 0, monster, 0, 0},      {0, 5, monster, 0, 1},    {5, 0, hero, 0, 0},
      {5, 0, monster, 0, 1},      {5, 5, monster, 0, 0},    {0, 5, monster, kCreatureFriendly, 0},
      {0, 5, monster, kCreatureNotTarget, 0},
  };
  for (const Case& c : cases) {
    // Charm and flags are written afresh for each row, so no row inherits them. The player's flags
    // are overwritten with 0 as well and it still counts as a player.
    me->charmTime = static_cast<int16_t>(c.myCharm);
    c.other->charmTime = static_cast<int16_t>(c.otherCharm);
    c.other->creatureFlags = c.otherFlags;
    EXPECT_EQ(me->isEnemy(c.other), c.expected);
  }
}

TEST_F(Creatures, APlayerBeatsACloserMonsterAndChasesEnd) {
  // The player is found first: 2 + 1 for being closer than the home range;
  // the closer monster's 1 + 1 does not beat it.
  Dummy* hero = makePlayer(0, {-300, 0, 0});
  Dummy* me = new Dummy({0, 0, 0});
  Dummy* monster = new Dummy({40, 0, 0});
  // Being charmed is what makes this monster an enemy; uncharmed, it would not compete with the
  // player at all.
  monster->charmTime = 100;
  me->updateEnemy();
  EXPECT_EQ(me->enemyObject(), hero);
  // Far from home, not hurt lately, farther than the creature: lost.
  me->homeRange = 100.0f;
  // Sent far off so that it cannot be picked as the next enemy when the player is dropped.
  monster->pos = {5000, 0, 0};
  hero->pos = {-400, 0, 0};
  frameNm = 1000;
  // 1000 frames since the last hurt is well over the 400 that keep a chase going; the value of 900
  // further down makes it 100.
  me->lastHurtFrame = 0;
  me->updateEnemy();
  EXPECT_EQ(me->enemyObject(), nullptr);
  // Hurt within the last 400 frames it keeps chasing.
  me->setEnemy(hero);
  me->lastHurtFrame = 900;
  me->updateEnemy();
  EXPECT_EQ(me->enemyObject(), hero);
}

TEST_F(Creatures, ZoneEdges) {
  Dummy* me = new Dummy({0, 0, 0});
  // The outer distance is outside the zone and the inner one inside: 100 fails for 0 to 100, while
  // 50 passes for 50 to 100.
  EXPECT_EQ(me->pointInZone({100, 0, 0}, 0, 100, 0, 1000), 0);
  EXPECT_EQ(me->pointInZone({50, 0, 0}, 50, 100, 0, 1000), 1);
  // No player within range gives -1, which must not be used as an index, because a found player's
  // number starts at 0.
  EXPECT_EQ(getClosestLivingPlayer({0, 0, 0}, 100), -1);
  Dummy* hero = makePlayer(0, {90, 0, 0});
  me->setEnemy(hero);
  // The player is 90 units away and still counts for an outer distance of 75.
  EXPECT_EQ(me->enemyInZone2(0, 75, 0, 1000, 0, 0), 1);  // widened by the radius
  EXPECT_EQ(getClosestLivingPlayer({0, 0, 0}, 100), 0);
}

// ---- damage ---------------------------------------------------------------------------------

TEST_F(Creatures, HurtsWhileInAModeAreDropped) {
  Dummy* d = new Dummy({0, 0, 0});
  d->mode = 16;
  d->msg_hurt(10.0f, nullptr, 1);
  EXPECT_FLOAT_EQ(d->health, 100.0f);
  // No kinds are noted either, so a later newDamageHandler finds nothing of this hurt to react to.
  EXPECT_EQ(d->hurtKinds, 0u);
}

TEST_F(Creatures, TheBareStaggerHurtReactsOneTimeInThree) {
  int reactions = 0;
  const int n = 300;
  for (int i = 0; i < n; ++i) {
    Dummy* d = new Dummy({0, 0, 0});
    // Each creature gets its own fixed random seed, so the rolls vary over the 300 rounds but the
    // total is the same on each run.
    d->randState = static_cast<uint32_t>(i * 7919);
    d->msg_hurt(0.0f, nullptr, 0x2000);
    d->newDamageHandler(nullptr);
    reactions += !d->states.empty() && d->states.back() == kStateHit;
    delete d;
  }
  // Around the expected 100 reactions, anything from 61 to 139 passes.
  EXPECT_GT(reactions, n / 3 - 40);
  EXPECT_LT(reactions, n / 3 + 40);
}

// The damage column matters as much as the kind: 200 exceeds the health of 100 and kills, while 0
// and 5 do not. So 0x300000, which has the bits of both rows before it, gives 225 at 5 damage and
// not a sum of their forces.
TEST_F(Creatures, ForceClassesByColumn) {
  struct Case {
    int kinds;
    float damage, health;
    float force;
  } cases[] = {
      {0x40000, 0, 100, 50},      {0x80000, 5, 100, 150},      {0x100000, 200, 100, 200},
      {0x200000, 200, 100, 312.5f}, {0x300000, 5, 100, 225},  {0x400000 | 0x200000, 5, 100, 375},
  };
  for (const Case& c : cases) {
    Dummy* d = new Dummy({0, 0, 0});
    d->health = c.health;
    d->msg_hurt(c.damage, nullptr, c.kinds);
    d->newDamageHandler(nullptr);
    EXPECT_FLOAT_EQ(d->hurtForce, c.force) << std::hex << c.kinds;
  }
}

// The first row has both the spark and the ice flag, and being cold makes it show ice. The second
// has sparks without cold and no particle definition to watch, so it just checks that no chunks
// fly. Insect gore is the one row that throws chunks.
TEST_F(Creatures, MaterialsChooseTheHitEffect) {
  struct Case {
    uint64_t material;
    float cold;
    ParticleDef* effect;  // the hit effect's particles
    int chunks;
  } cases[] = {{kCreatureSparkHits | kCreatureIceHits, 0.5f, &fxHitParticles().hitParticleIceHit, 0},
               {kCreatureSparkHits, 0.0f, nullptr, 0},
               {kCreatureDustHits, 0.0f, &fxDust, 0},
               {kCreatureInsectGore, 0.0f, &fxHitParticles().hitParticleEcto, 1}};
  auto chunks = [] {
    // Static because the lambda handed to the iterator captures nothing and could not reach a
    // local variable. It is set back to 0 on each call.
    static int n;
    n = 0;
    objectIterateRunLists([](GameObject* o) { n += dynamic_cast<GutChunk*>(o) != nullptr; });
    return n;
  };
  for (const Case& c : cases) {
    // Resets the particles before the live count is read, so that effects from the previous row do
    // not die off during the comparison.
    P_Init();
    const int before = c.effect ? c.effect->live : 0;
    // Chunks thrown by earlier rows are still in the level, so the checks compare with this count.
    const int chunksBefore = chunks();
    Dummy* d = new Dummy({0, 0, 0});
    d->creatureFlags = c.material;
    d->coldLevel = c.cold;
    d->msg_hurt(5.0f, nullptr, 1);
    d->newDamageHandler(nullptr);
    if (c.effect) {
      EXPECT_GT(c.effect->live, before);
    }
    if (c.chunks) {
      EXPECT_GE(chunks() - chunksBefore, c.chunks);
    } else {
      EXPECT_EQ(chunks() - chunksBefore, 0);
    }
  }
}

TEST_F(Creatures, ExperienceSharesAndNoneForThePlacedDead) {
  nmPlayers = 2;
  Dummy* a = makePlayer(0, {0, 0, 0});
  makePlayer(1, {0, 0, 0});
  Dummy* victim = new Dummy({10, 0, 0});
  victim->experience = 100.0f;  // (100 / 2)^1.4 = 239, x 0.75 = 179
  player[0].experience = player[1].experience = 0;
  // 500 damage against 100 health, so one blow kills and the experience is paid out.
  victim->msg_hurt(500.0f, a, 1);
  victim->newDamageHandler(nullptr);
  // The 179 is split about 60 to 40, with the larger part to player 0, who also struck the blow:
  // 107.6 and 71.7, each cut down to whole points.
  EXPECT_EQ(player[0].experience, 107);
  EXPECT_EQ(player[1].experience, 71);
  Tags& t = tags({"dead=1"});
  Dummy* body = new Dummy({0, 0, 0}, t.list());
  body->experience = 100.0f;
  // Hurting a body that was placed dead must not pay out, so both totals below stay at 107 and 71.
  body->msg_hurt(500.0f, a, 1);
  body->newDamageHandler(nullptr);
  EXPECT_EQ(player[0].experience, 107);
  EXPECT_EQ(player[1].experience, 71);
  // A level sum of 0 gives nothing rather than dividing by it.
  player[0].level = player[1].level = 0;
  Dummy* third = new Dummy({10, 0, 0});
  third->experience = 100.0f;
  third->msg_hurt(500.0f, a, 1);
  third->newDamageHandler(nullptr);
  EXPECT_EQ(player[0].experience, 107);
}

TEST_F(Creatures, AlertsOnlyInSinglePlay) {
  for (int players : {1, 2}) {
    nmPlayers = players;
    Ghoul* listener = new Ghoul({100, 0, 0}, 0, 0, nullptr);
    // Both ghouls stand 100 units apart and the listener is idle, so nothing but the other's hurt
    // can alert it. With two players the state has to remain the idle 0.
    listener->state = kStateIdle;
    Ghoul* hurt = new Ghoul({0, 0, 0}, 0, 0, nullptr);
    hurt->msg_hurt(1.0f, nullptr, 0);
    hurt->newDamageHandler(nullptr);
    EXPECT_EQ(static_cast<int>(listener->state), players == 1 ? static_cast<int>(kGhoulAlerted) : 0);
    // Otherwise the alerted listener of the first round would still be near in the second.
    delete listener;
    delete hurt;
  }
}

// What lies in the level after drops: the gold piles' amounts, the
// equipment items and everything else thrown (potions, arrows, gems).
struct Loot {
  // Gold is kept pile by pile since the tests check each amount; the rest is just counted.
  std::vector<int> gold;
  int equipment = 0, other = 0;
};
Loot lootInLevel() {
  // Static for the same reason as any counter filled by a lambda without captures. The result is
  // returned by value, so a later call does not change a Loot already taken.
  static Loot found;
  found = Loot{};
  objectIterateRunLists([](GameObject* o) {
    // Gold is tried before PhProp so that a pile is not counted again as an item.
    if (Gold* g = dynamic_cast<Gold*>(o)) {
      found.gold.push_back(g->amount);
    } else if (PhProp* p = dynamic_cast<PhProp*>(o)) {
      const item::itemTableEntry* r = p->item.entry();
      // Equipment is whatever has a table entry, is no potion or arrows and cannot be combined. An
      // item without an entry counts as other.
      const bool equipment = r && !std::strstr(r->name, "potion") && std::strcmp(r->name, "arrows") != 0 &&
                             !(r->bits & item::kBitCombinable);
      // The conditional yields the chosen counter itself, so the increment lands on one of the two
      // fields.
      ++(equipment ? found.equipment : found.other);
    }
  });
  return found;
}

TEST_F(Creatures, TreasureBonusesAndBossLists) {
  // Gold 10 a pile at ramp 0.4: (40 to 79) x 10 x k x 0.4 x 0.035 coins for
  // the bonus k of a miniboss (5), a glowing creature (3) or both (15).
  worldDifficulty = 1.0f;
  struct Case {
    bool miniboss;
    int glow, k;
  } cases[] = {{false, 0, 1}, {true, 0, 5}, {false, 2, 3}, {true, 2, 15}};
  // For k = 3 the bounds are 40 x 10 x 3 x 0.4 x 0.035 = 16.8, cut to 16, and 79 x 10 x 3 x 0.4 x
  // 0.035 = 33.18, cut to 33 plus 1 for rounding. The two bonuses multiply, 5 x 3 = 15, and do not
  // add.
  for (const Case& c : cases) {
    Tags& t = tags({c.miniboss ? "miniboss=1" : "miniboss=0"});
    Dummy* d = new Dummy({0, 0, 0}, t.list());
    d->glowType = static_cast<uint8_t>(c.glow);
    for (int i = 0; i < 8; ++i) d->dropTreasure(d->pos, 0, 36, 2, 10.0f, 1.0f, 1.0f, 0.0f, nullptr);
    const Loot l = lootInLevel();
    ASSERT_GE(l.gold.size(), 8u) << c.k;
    for (int amount : l.gold) {
      EXPECT_GE(amount, static_cast<int>(40 * 10 * c.k * 0.4f * 0.035f)) << c.k;
      EXPECT_LE(amount, static_cast<int>(79 * 10 * c.k * 0.4f * 0.035f) + 1) << c.k;
    }
    EXPECT_EQ(l.equipment, 0) << "no item chance";
    // The next row counts whatever lies in the level, so this row's piles have to go first.
    objectClear();
  }
  EXPECT_EQ(isBoss(new Dummy({0, 0, 0}, tags({"miniboss=1"}).list())), 1);
  EXPECT_EQ(isBoss(new Dummy({0, 0, 0})), 0);
  objectClear();

  // A boss's list: its own drop (no item chance here), two sure items and a
  // named item for each player (deep enough in the game that every roll
  // finds an item within its value).
  worldDifficulty = 6.0f;
  for (int players : {1, 4}) {
    nmPlayers = players;
    // Fixes the shared random state, so the drops are the same whichever tests ran before.
    syncRandState = 1234567u * static_cast<uint32_t>(players);
    // Has no miniboss tag: isBoss answers 1 because of the role registered for the class.
    BossDummy* boss = new BossDummy({0, 0, 0});
    EXPECT_EQ(isBoss(boss), 1);
    boss->dropTreasure(boss->pos, 0, 36, 2, 0.0f, 0.0f, 1.0f, 0.0f, nullptr);
    const Loot l = lootInLevel();
    EXPECT_EQ(l.equipment, 2 + players) << players << " players, " << l.other << " other, " << l.gold.size() << " gold";
    objectClear();
  }
}

TEST_F(Creatures, ARestoredBodyRunsItsScriptButDropsNoItemAgain) {
  Tags& t = tags({"dropitem=longsword"});
  Dummy* d = new Dummy({0, 0, 0}, t.list());
  d->death();
  EXPECT_EQ(lootInLevel().equipment, 1);
  // Marks the body as one being restored from a save. A second sword would make the count 2.
  d->loadingDead = true;
  d->death();
  EXPECT_EQ(lootInLevel().equipment, 1);
}

// ---- drawing and upkeep ----------------------------------------------------------------------

TEST_F(Creatures, PathCreaturesAreSetOntoTheirNextPointWhenHeldOff) {
  // An open line of three points; the creature stands on the first.
  Tags& line = tags({"name=patrol", "continous=0", "pcount=3", "p=0,0,0", "p=300,0,0", "p=300,300,0"});
  gameLineAdd({0, 0, 0}, 0, line.list());
  // The first line added gets index 0, and it is found by its name tag, the same name the creature
  // gives as pathname.
  ASSERT_EQ(gameLineGet("patrol"), 0);
  Tags& t = tags({"pathname=patrol"});
  Dummy* d = new Dummy({0, 0, 0}, t.list());
  d->creatureFlags |= kCreaturePath;
  // It never moves by itself here: blocked, it is held off its next point.
  d->everyFrame(nullptr);
  EXPECT_FLOAT_EQ(d->homeRange, 50.0f);
  EXPECT_FLOAT_EQ(d->destination.x, 300.0f);
  EXPECT_FLOAT_EQ(d->destination.y, 0.0f);
  EXPECT_EQ(d->pathPointIndex, 1);
  int frames = 1;
  // The call above is the first frame, so frame n runs at a clock of n - 1. The time limit set at
  // clock 0 is 500, and clock 501, in frame 502, is the first one past it. The cap of 600 ends the
  // loop if the creature is not moved at all.
  while (d->pos.x == 0.0f && frames < 600) {
    d->everyFrame(nullptr);
    ++frames;
  }
  EXPECT_EQ(frames, 502) << "500 frames of its own clock, then it is put there";
  EXPECT_FLOAT_EQ(d->pos.x, 300.0f);
  EXPECT_FLOAT_EQ(d->pos.y, 0.0f);
  // From the second point it heads for the third, with a fresh 500 frames.
  d->everyFrame(nullptr);
  EXPECT_FLOAT_EQ(d->destination.y, 300.0f);
  EXPECT_EQ(d->pathPointIndex, 2);
  // The limit was set before the frame advanced the clock, hence the 1 taken off.
  EXPECT_EQ(d->pathTimer, d->clock - 1 + 500);

  // Within 50 units of the next point (in x and in y) it looks one further.
  gameLineClear();
  Tags& close = tags({"name=patrol", "continous=0", "pcount=3", "p=0,0,0", "p=40,0,0", "p=300,300,0"});
  gameLineAdd({0, 0, 0}, 0, close.list());
  // Nearest to the first point (15 units), it would head for the second, but that is just 25 away,
  // within 50, so the third becomes the goal.
  Dummy* e = new Dummy({15, 0, 0}, t.list());  // nearest the first point; the second 25 away
  e->creatureFlags |= kCreaturePath;
  e->everyFrame(nullptr);
  EXPECT_FLOAT_EQ(e->destination.x, 300.0f);
  EXPECT_FLOAT_EQ(e->destination.y, 300.0f);
  EXPECT_EQ(e->pathPointIndex, 2);
  // A name no line has leaves the creature alone.
  Tags& none = tags({"pathname=nowhere"});
  Dummy* f = new Dummy({5, 5, 0}, none.list());
  f->creatureFlags |= kCreaturePath;
  // More frames than the 500 after which a path follower is moved, so standing still shows that no
  // path was taken up.
  for (int i = 0; i < 600; ++i) f->everyFrame(nullptr);
  EXPECT_FLOAT_EQ(f->pos.x, 5.0f);
}

// A creature notices water within 12 units of where it stands, on its
// eight-frame turn.
TEST_F(Creatures, WaterIsFoundWithinTwelveUnits) {
  loadGround([](toolwriters::WorldWriter& w) { addWaterObject(w, {-100, -100, 0, 100, 100, 0}, {-1, -1, -1, -1}, 0); });
  // The water ends at x = 100. At 110 the creature is 10 units from it and gets wet; at 113.5 it
  // is 13.5 away and stays dry.
  struct Case {
    float x;
    bool wet;
  } cases[] = {{50, true}, {110, true}, {113.5f, false}, {130, false}};
  for (const Case& c : cases) {
    Dummy* d = new Dummy({c.x, 0, 0});
    // Puts the frame on this creature's own turn; on another frame the move would skip the search
    // and leave inWater as it was.
    frameNm = d->thinkSlot;
    d->move2({0, 0, 0});
    EXPECT_EQ(d->inWater, c.wet ? 1 : 0) << c.x;
    delete d;
  }
}

TEST_F(Creatures, FollowersOutOfSightComeBackExceptInTheTown) {
  // A wall 470 units beyond the leader's side of the follower gives the
  // trace from home somewhere to stop, out of view.
  loadGround([](toolwriters::WorldWriter& w) { addWallPart(w, 500, -800, 540, 800); });
  makePlayer(0, {0, 0, 0});
  worldViewCenter = {0, 0, 0};
  // The town's name is compared without regard to case, so both spellings must leave the follower
  // in place. Its home still moves ahead of the leader in all three levels.
  for (const char* level : {"varnholt", "VARNHOLT", "lakeside"}) {
    std::snprintf(levelName.current, sizeof levelName.current, "%s", level);
    Dummy* d = new Dummy({100, 100, 0});
    d->creatureFlags |= kCreatureFollowAhead;
    d->charmTime = -1;
    d->followPlayer = 0;
    d->active = 0;
    d->everyFrame(nullptr);
    EXPECT_FLOAT_EQ(d->homePos.x, 30.0f) << "30 units ahead of its leader";
    EXPECT_FLOAT_EQ(d->homeRange, 500.0f);
    if (std::strcmp(level, "lakeside") == 0) {
      EXPECT_NEAR(d->pos.x, 500.0f, 4.0f) << "by the wall, where no one looks";
      EXPECT_GE(std::hypot(d->pos.x, d->pos.y), 400.0f);
      // The destination moves along with it, or it would set off for the old one at once.
      EXPECT_FLOAT_EQ(d->destination.x, d->pos.x);
    } else {
      EXPECT_FLOAT_EQ(d->pos.x, 100.0f) << level;
      EXPECT_FLOAT_EQ(d->pos.y, 100.0f) << level;
    }
    delete d;
  }
  // The level name is a global, so it is emptied for the tests that follow.
  levelName.current[0] = 0;
}

TEST_F(Creatures, UpkeepClocksSlowingAndColdCaps) {
  Dummy* d = new Dummy({0, 0, 0});
  // At 50 a creature is fully slowed and its clock stands still; at 10 the clock still advances in
  // this frame.
  d->slowAmount = 50;
  d->everyFrame(nullptr);
  EXPECT_EQ(d->clock, 0);
  d->slowAmount = 10;
  d->everyFrame(nullptr);
  EXPECT_EQ(d->clock, 1);
  d->coldLevel = 40.0f;
  d->everyFrame(nullptr);
  EXPECT_EQ(d->slowAmount, 25);
  BossDummy* boss = new BossDummy({0, 0, 0});
  boss->coldLevel = 40.0f;
  boss->everyFrame(nullptr);
  // The same cold slows a boss by half as much as a plain creature: 25 / 2 in whole numbers is 12.
  EXPECT_EQ(boss->slowAmount, 12);
  // A tick range of no values rolls 0 rather than dividing by zero: the
  // tick strikes with its lowest damage alone.
  d->poisonLevel = 1.0f;
  d->poisonDamage[0] = 5;
  d->poisonDamage[1] = 2;
  Dummy* single = new Dummy({0, 0, 0});
  single->poisonLevel = 1.0f;
  // The comparison creature has the ordinary range of 5 to 5. Both have the same health before the
  // tick, so equal health afterwards means equal damage.
  single->poisonDamage[0] = single->poisonDamage[1] = 5;
  // Poison strikes on certain frames, and 32 is one of them.
  frameNm = 32;
  const float before = d->health;
  d->everyFrame(nullptr);
  single->everyFrame(nullptr);
  EXPECT_GT(before - d->health, 0.0f) << "the tick struck";
  EXPECT_FLOAT_EQ(d->health, single->health) << "as a tick of 5 to 5";
  EXPECT_FLOAT_EQ(d->poisonLevel, 0.98f);
}

TEST_F(Creatures, ShockThatRunsOutClearsItsBolts) {
  Dummy* d = new Dummy({0, 0, 0});
  d->shockLevel = 0.5f;
  d->fx.bolt[1] = {3, 4, 7};
  d->everyFrame(nullptr);
  EXPECT_EQ(d->fx.bolt[1].lightning, 7u) << "kept while the shock lasts";
  // Small enough to run out within one frame, unlike the 0.5 above. Every bolt is then emptied,
  // its two points along with the lightning number.
  d->shockLevel = 0.01f;
  d->everyFrame(nullptr);
  for (const FxCreatureState::Bolt& b : d->fx.bolt) {
    EXPECT_EQ(b.lightning, 0u);
    EXPECT_EQ(b.pointA, 0);
    EXPECT_EQ(b.pointB, 0);
  }
}

// Miniboss a stands by the player and puts up the meter; b is 5000 units away. Being out of range
// is b's reason to clear a meter, but since b did not set it, it has to leave a's alone. It goes
// when a itself is moved out of range.
TEST_F(Creatures, TheBossMeterIsClearedOnlyByItsSetter) {
  Tags& t = tags({"miniboss=1"});
  Dummy* a = new Dummy({0, 0, 0}, t.list());
  Dummy* b = new Dummy({5000, 0, 0}, t.list());
  makePlayer(0, {100, 0, 0});
  // The console's living players are listed by number: here player 0 alone.
  localNmPlayersAlive = 1;
  localPlayersAlive[0] = 0;
  a->active = b->active = 1;
  a->everyFrame(nullptr);
  EXPECT_EQ(bossMeterMax, 100);
  b->everyFrame(nullptr);
  EXPECT_EQ(bossMeterMax, 100);
  a->pos = {9000, 0, 0};
  a->everyFrame(nullptr);
  EXPECT_EQ(bossMeterMax, 0);
  localNmPlayersAlive = 0;
}

// Nearness counts just for the players listed as alive on this console. In the row with player 2
// near, that player is 50 units away but not listed, and the one who is listed is 3000 away.
TEST_F(Creatures, TheBossMeterCountsEveryLivingPlayerOfThisConsole) {
  nmPlayers = 3;
  makePlayer(0, {100, 0, 0});
  makePlayer(1, {3000, 0, 0});
  makePlayer(2, {3000, 100, 0});
  struct Case {
    const char* what;
    int count;
    int32_t listed[3];
    Point3 near;  // where the miniboss stands
    bool shown;
  } cases[] = {
      {"player 0 alone, near", 1, {0}, {0, 0, 0}, true},
      {"players 0 and 1, the first near", 2, {0, 1}, {0, 0, 0}, true},
      {"players 0 and 1, the second near", 2, {0, 1}, {3000, 50, 0}, true},
      {"player 1 alone, player 0 near but not listed", 1, {1}, {0, 0, 0}, false},
      {"player 2 of another console near", 1, {0}, {3000, 150, 0}, false},
      {"nobody alive here", 0, {}, {0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    localNmPlayersAlive = c.count;
    // Entries beyond the row's count are 0, which is also player 0's number. In the row with
    // player 1 alone, reading past the count would find player 0 nearby and wrongly show the
    // meter.
    for (int k = 0; k < 3; ++k) localPlayersAlive[k] = c.listed[k];
    Dummy* m = new Dummy(c.near, tags({"miniboss=1"}).list());
    m->active = 1;
    // Cleared by hand, so a meter left by the row before cannot pass for this one's.
    bossMeterMax = 0;
    m->everyFrame(nullptr);
    EXPECT_EQ(bossMeterMax != 0, c.shown) << c.what;
    EXPECT_EQ((m->creatureFlags & kCreatureOnBossMeter) != 0, c.shown) << c.what;
    if (c.shown) { EXPECT_STREQ(bossMeterName, m->getMinibossName()) << c.what; }
    delete m;
  }
  localNmPlayersAlive = 0;
  for (int32_t& n : localPlayersAlive) n = 0;
}

TEST_F(Creatures, EffectMarksCountDownOneAtATimeUnlessPaused) {
  Dummy* d = new Dummy({0, 0, 0});
  d->effectMarks[13] = 5;
  d->effectMarks[7] = 5;
  // Two marks are set but one draw lowers just one of them, the one at the lower index.
  d->draw(nullptr, nullptr, nullptr);
  EXPECT_EQ(d->effectMarks[7], 4);
  EXPECT_EQ(d->effectMarks[13], 5);
  // The pause is not honoured in the first frames of a game, so the frame number is raised before
  // gamePause is set.
  frameNm = 1000;
  gamePause = 1;
  d->draw(nullptr, nullptr, nullptr);
  EXPECT_EQ(d->effectMarks[7], 4);
  gamePause = 0;
  // A flash lasts one drawn frame.
  d->flags |= kObjHitFlash;
  d->draw(nullptr, nullptr, nullptr);
  EXPECT_FALSE(d->flags & kObjHitFlash);
}

// At full strength red adds 100 to its own channel, takes 50 from green and blue and adds 50 to
// the fourth. At timer 10 the strength is 10 / 25 = 0.4, which gives 140, 80, 80 and 120. With
// both timers running green loses 50 twice and reaches 0.
TEST_F(Creatures, OrbTintsFollowTheirTimersAndFade) {
  // On a grey base of 100: red raises red and dims the rest, blue the
  // reverse; both add up; full strength until the last 25 frames.
  const LightScene saved = scene;
  for (int i = 0; i < 4; ++i) scene.baseAmbientColour[i] = 100;
  struct Case {
    const char* what;
    int16_t red, blue;
    int16_t ambient[4];
  } cases[] = {
      {"red, fresh", 25, 0, {200, 50, 50, 150}},
      {"red, long", 300, 0, {200, 50, 50, 150}},
      {"red, half faded", 10, 0, {140, 80, 80, 120}},
      {"blue, fresh", 0, 25, {50, 50, 200, 150}},
      {"both", 25, 25, {150, 0, 150, 200}},
      {"none", 0, 0, {100, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    Dummy* d = new Dummy({0, 0, 0});
    d->glowTimer[0] = c.red;
    d->glowTimer[1] = c.blue;
    // The tints are applied in place, so the ambient colour is set back before each row.
    for (int i = 0; i < 4; ++i) charAmbient[i] = 100;
    d->applyOrbTints();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(charAmbient[i], c.ambient[i]) << c.what << " channel " << i;
  }
  // The scene's lighting is global and has to be put back before the drawing part and later tests.
  scene = saved;

  // Drawing counts the timers down (not while paused): the red fades to
  // nothing over 25 drawn frames, then the creature is lit as before.
  Dummy* d = new Dummy({0, 0, 0});
  d->glowTimer[0] = 25;
  frameNm = 1000;  // past the frames in which nothing pauses
  gamePause = 1;
  d->draw(nullptr, nullptr, nullptr);
  EXPECT_EQ(d->glowTimer[0], 25);
  gamePause = 0;
  int last = creatureOrbTintLevel(d->glowTimer[0]);
  for (int frame = 0; frame < 25; ++frame) {
    d->draw(nullptr, nullptr, nullptr);
    const int now = creatureOrbTintLevel(d->glowTimer[0]);
    // Each draw has to lower the level, as 25 is exactly where fading begins; a timer that skipped
    // a frame would show here.
    EXPECT_LT(now, last) << "frame " << frame;
    last = now;
  }
  EXPECT_EQ(d->glowTimer[0], 0);
  EXPECT_EQ(last, 0);
  d->draw(nullptr, nullptr, nullptr);
  EXPECT_EQ(d->glowTimer[0], 0) << "a spent timer stays at 0";
}

TEST_F(Creatures, AnInactiveCreatureStillTurnsItsRootMotion) {
  // Not advanced, the last root motion is scaled and turned again: at yaw
  // 32768, (x, y) becomes (y, -x); half slowed, it is halved with its yaw.
  Dummy* d = new Dummy({0, 0, 0});
  d->active = 0;
  // Wraps to -32768 in 16 bits, which is the same half turn.
  d->yaw = static_cast<int16_t>(32768);
  d->scale = 1.5f;
  d->rootMotion = {2.0f, 1.0f};
  d->rootYaw = 100;
  EXPECT_EQ(d->creatureAdvanceAnimation(1.0f), 0);
  // At scale 1.5 the motion (2, 1) turns into (1, -2) and grows to (1.5, -3).
  EXPECT_NEAR(d->rootMotion.x, 1.5f, 1e-4f);
  EXPECT_NEAR(d->rootMotion.y, -3.0f, 1e-4f);
  EXPECT_EQ(d->rootYaw, 100);
  d->slowAmount = 25;
  // The call above overwrote the motion with its scaled and turned result, so it is set again;
  // otherwise it would be scaled twice. A slowing of 25 is half of the 50 that stops a creature,
  // which is why the yaw of 100 becomes 50.
  d->rootMotion = {2.0f, 1.0f};
  d->creatureAdvanceAnimation(1.0f);
  EXPECT_NEAR(d->rootMotion.x, 0.75f, 1e-4f);
  EXPECT_NEAR(d->rootMotion.y, -1.5f, 1e-4f);
  EXPECT_EQ(d->rootYaw, 50);
  d->slowAmount = 0;
  // The missing resource row: nothing is written, nothing fails.
  d->setAnimEventFlags(3, 1, 0.1f, 0, 0, 0, 0, 0, 0);
  d->radius = 0.5f;
  d->hurtForce = 50.0f;
  d->slideBack(1.0f);  // a footprint below 1 takes 1
  EXPECT_FLOAT_EQ(d->hurtForce, 48.0f);
}

// ---- the ghoul -------------------------------------------------------------------------------

TEST_F(Creatures, GhoulAlertsComeOnlyFromGhoulsOfKindZero) {
  // Three alerts differ from each other in one thing at a time: a sender that is no ghoul, a ghoul
  // with kind 1, and a ghoul with kind 0. The last one alone changes the state and gives the place
  // to go to.
  Ghoul* g = new Ghoul({0, 0, 0}, 0, 1, nullptr);
  Dummy* other = new Dummy({0, 0, 0});
  g->state = kStateIdle;
  g->msg_alert(0, 600, {50, 0, 0}, other);
  EXPECT_EQ(g->state, kStateIdle);
  Ghoul* friendGhoul = new Ghoul({10, 0, 0}, 0, 0, nullptr);
  g->msg_alert(1, 600, {50, 0, 0}, friendGhoul);
  EXPECT_EQ(g->state, kStateIdle);
  g->msg_alert(0, 600, {50, 0, 0}, friendGhoul);
  EXPECT_EQ(g->state, kGhoulAlerted);
  EXPECT_FLOAT_EQ(g->destination.x, 50.0f);
  // A ghoul already in pursuit is not pulled back to the alerted state by a fresh call.
  g->state = kStatePursue;
  g->msg_alert(0, 600, {90, 0, 0}, friendGhoul);
  EXPECT_EQ(g->state, kStatePursue);
}

TEST_F(Creatures, GhoulHopsChooseByTheClearDirection) {
  // Walls all round the ghoul but along the three probes of one direction
  // (from its middle and from either side, 18 units apart, 54 long).
  auto corridor = [this](int open) {
    loadGround([open](toolwriters::WorldWriter& w) {
      toolwriters::WorldPart p;
      // 50 by 50 samples of 4 units each cover -100 to 100 on both axes, so the origin lies in the
      // middle.
      p.field = toolwriters::flatField(50, 50, 0);
      p.originX = p.originY = -100;
      const float c = icos(static_cast<short>(open)), s = isin(static_cast<short>(open));
      for (int row = 0; row < 50; ++row)
        for (int col = 0; col < 50; ++col) {
          // The middle of the sample, in world units.
          const float x = -100.0f + 4.0f * col + 2.0f, y = -100.0f + 4.0f * row + 2.0f;
          // The same point in the corridor's own axes: distance along the open direction, and
          // distance to its side.
          const float along = x * c + y * s, side = -x * s + y * c;
          // Three lanes 10 units wide, at the side distances -18, 0 and 18, each a little longer
          // than the 54 a probe covers. Whatever lies outside them and more than 6 units from the
          // ghoul becomes wall.
          const bool probe = along > -8.0f && along < 64.0f &&
                             (std::fabs(side) < 5.0f || std::fabs(side - 18.0f) < 5.0f || std::fabs(side + 18.0f) < 5.0f);
          if (!probe && x * x + y * y > 36.0f) p.field.at(col, row) = toolwriters::kWallSample;
        }
      w.addPart(p);
    });
  };
  // Angles against the ghoul's heading, with 8192 as an eighth of a turn. The ghoul faces yaw 0,
  // so the hop's yaw equals the relative angle. The one to 24576, three eighths round and so
  // mostly backwards, is faster than the others.
  struct Case {
    int relative;
    float speed;
  } cases[] = {{8192, 200}, {-8192, 200}, {24576, 250}, {0, 200}};
  for (const Case& c : cases) {
    corridor(c.relative);
    Ghoul* g = new Ghoul({0, 0, 0}, 0, 0, nullptr);
    g->setState(kGhoulHop);
    EXPECT_EQ(g->hopYaw, static_cast<int16_t>(c.relative));
    EXPECT_FLOAT_EQ(g->speed, c.speed) << c.relative;
    delete g;
  }
}

TEST_F(Creatures, PlayingDeadIsNotInterrupted) {
  int played = 0;
  // Playing dead is a matter of chance, so up to 30 fixed seeds are tried and the loop ends with
  // the first that brings it about.
  for (int i = 0; i < 30 && !played; ++i) {
    Ghoul* g = new Ghoul({0, 0, 0}, 0, 0, nullptr);
    g->randState = static_cast<uint32_t>(i * 104729);
    g->state = kStatePursue;
    g->setState(kStateHit);
    if (g->state == kGhoulPlayingDead) {
      played = 1;
      EXPECT_GE(g->ghoulTimer, 100);
      EXPECT_LT(g->ghoulTimer, 250);
      EXPECT_TRUE(g->flags & kObjPassable);
      // A second hit must not make it get up or start over.
      g->setState(kStateHit);
      EXPECT_EQ(g->state, kGhoulPlayingDead);
    }
    delete g;
  }
  EXPECT_EQ(played, 1);
}

// The hash must repeat exactly while nothing changes, and a shift of one unit in a single position
// has to show in it.
TEST_F(Creatures, TheStateHashFollowsTheObjects) {
  Ghoul* g = new Ghoul({0, 0, 0}, 0, 0, nullptr);
  const uint64_t a = creatureStateHash();
  EXPECT_EQ(a, creatureStateHash());
  g->pos.x += 1.0f;
  EXPECT_NE(a, creatureStateHash());
}

}  // namespace
