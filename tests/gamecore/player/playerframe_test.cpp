// The player's step: who gets the pad, the timers and glows, the walk with
// its blend and acceleration, the states and animation steps, the shared
// screen and the footsteps.
#include "tests/support/dialog_active.h"
#include "gamecore/player/playerframe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/ui/hud.h"
#include "gamecore/world/world.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"


#include "tests/gamecore/player/player_fixture.h"
#include "tests/support/call_record.h"

namespace {

TEST_F(PlayerStep, ThePadIsTakenAwayWhileControlIs) {
  struct Case {
    const char* what;
    std::function<void(Player*)> take;
    bool walks;
  } cases[] = {
      {"free", [](Player*) {}, true},
      {"control paused", [](Player*) { gameControlPaused = 1; }, false},
      {"a dialogue", [](Player*) { setDialogueActive(1); }, false},
      {"no-control countdown", [](Player* p) { p->noControlCountdown = 30; }, false},
      {"a recall", [](Player*) { recallOn = 5; }, false},
      {"busy flag", [](Player* p) { p->flags |= kPlayerBusy; }, false},
      {"the HUD waits for the network", [](Player*) { hudNetWaiting = 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player* p = hero();
    pads[0].leftY = -1.0f;
    c.take(p);
    const Point3 start = p->pos;
    step(p);
    const float moved = std::hypot(p->pos.x - start.x, p->pos.y - start.y);
    if (c.walks)
      EXPECT_NEAR(moved, 146.5f * 0.02f, 0.05f);
    else
      EXPECT_LT(moved, 0.01f);
    delete p;
    gameControlPaused = 0;
    setDialogueActive(0);
    recallOn = 0;
    hudNetWaiting = 0;
  }
}

TEST_F(PlayerStep, FullStickWalksAtFullSpeedAtOnceWhileTheBlendEasesIn) {
  EXPECT_NEAR(playerBlendTarget(0.814f), 1.407f, 0.001f);
  EXPECT_NEAR(playerBlendTarget(0.4f * 0.814f), 0.757f, 0.001f);
  Player* p = hero();
  pads[0].leftX = 1.0f;  // full stick, any direction
  int reached = 0;
  for (int i = 1; i <= 20 && !reached; ++i) {
    const Point3 before = p->pos;
    step(p);
    EXPECT_NEAR(std::hypot(p->moveDelta.x, p->moveDelta.y), 146.52f, 0.05f) << i;
    EXPECT_NEAR(std::hypot(p->pos.x - before.x, p->pos.y - before.y), 2.93f, 0.01f) << i;
    if (p->moveAmount >= 0.814f - 1e-5f) reached = i;
  }
  EXPECT_EQ(reached, 17);
  // The walk layer is at full weight, jog and run by the speed.
  EXPECT_NEAR(p->locomotionWeight, 1.0f, 1e-5f);
  ASSERT_GE(p->anim.count, 4);
  EXPECT_NEAR(p->anim.slots[1].inWeight, 1.0f, 1e-5f);
  EXPECT_NEAR(p->anim.slots[2].inWeight, (0.814 - 0.45) * 3, 1e-4);
  EXPECT_NEAR(p->anim.slots[3].inWeight, (0.814 - 0.7) * 3, 1e-4);
  // Letting go stops the body at once and the walk fades.
  pads[0].leftX = 0.0f;
  const Point3 before = p->pos;
  step(p);
  EXPECT_LT(std::hypot(p->pos.x - before.x, p->pos.y - before.y), 0.01f);
  EXPECT_NEAR(p->locomotionWeight, 0.9f, 1e-5f);
}

TEST_F(PlayerStep, TimersGlowsAndTheBlockMeter) {
  Player* p = hero();
  // The block meter: 0.02 a free frame up to 0.24, then 0.5.
  player[0].blockMeter = 0.0f;
  step(p, 12);
  EXPECT_NEAR(player[0].blockMeter, 0.24f, 1e-4f);
  step(p);
  EXPECT_EQ(player[0].blockMeter, 0.5f);
  // Glows keep their ranges whatever the increments.
  struct Glow {
    float inc;
    int alphaInc;
    float light;
    int alpha;
  } glows[] = {{1.2f, 30, 1.0f, 80}, {-2.0f, -50, 0.0f, 0}, {0.25f, 5, 0.25f, 15}};
  for (const Glow& g : glows) {
    lightIntensity[0] = 0.0f;
    spellAlpha[0] = 0;
    lightInc[0] = g.inc;
    spellAlphaInc[0] = g.alphaInc;
    step(p);
    EXPECT_FLOAT_EQ(lightIntensity[0], g.light);
    EXPECT_EQ(spellAlpha[0], g.alpha);
  }
  lightInc[0] = 0.0f;
  spellAlphaInc[0] = 0;
  // The heartbeat: at 39 % health the pad rumbles on frames 0 and 20 of 64; at 40 % not.
  for (float share : {0.39f, 0.40f}) {
    player[0].health = player[0].maxHealth * share;
    padVibrations[0] = padVibration{};
    frameNm = 63;
    step(p);
    EXPECT_EQ(padVibrations[0].bigFrames, share < 0.4f ? 6 : 0) << share;
  }
  player[0].health = player[0].maxHealth;
}

TEST_F(PlayerStep, IdleVoiceOfPlayerTwoAfter7500QuietFrames) {
  hero(0);
  Player* p = hero(2, {100, 0, 0});
  clearRecordedCalls();
  step(p, 7500);
  EXPECT_EQ(recordedCount("playerPlaySound 2 1"), 0);
  step(p);
  EXPECT_EQ(recordedCount("playerPlaySound 2 1"), 1);
  // A held button starts the wait again.
  pads[2].held = 0x40;
  step(p);
  EXPECT_EQ(p->idleVoiceCounter, 0);
}

TEST_F(PlayerStep, WarCryDrainAndTheDeathHeight) {
  struct Case {
    int playerClass;
    float energyAfter;
    int warCryAfter;
  } cases[] = {{0, 0.0f, 0}, {4, -1.0f, 650}};
  for (const Case& c : cases) {
    Player* p = hero(0, {0, 0, 0}, c.playerClass);
    player[0].maxEnergy = 100.0f;
    player[0].energy = 1.0f;
    p->warCryTime = 650;
    step(p);
    if (c.energyAfter >= 0.0f) {
      EXPECT_NEAR(player[0].energy, 0.8f, 1e-4f);
      step(p, 5);
      EXPECT_EQ(player[0].energy, c.energyAfter);
    } else {
      // Not drained: a wizard's energy only regenerates.
      EXPECT_GE(player[0].energy, 1.0f);
      EXPECT_LT(player[0].energy, 1.1f);
    }
    EXPECT_EQ(p->warCryTime, c.warCryAfter) << c.playerClass;
    delete p;
  }
  // Below the death height the fall kills, even when the debug flag spares the flag.
  for (int cheat : {0, 1}) {
    Player* p = hero();
    cheatInvulnerability = static_cast<uint8_t>(cheat);
    gameDeathHeight = 50.0f;
    step(p);
    // The fall's damage is handled at once: the player dies, unless the
    // debug switch makes it invulnerable.
    EXPECT_EQ(p->state, cheat ? 2 : 4) << cheat;
    EXPECT_EQ(player[0].health == 0.0f, cheat == 0) << cheat;
    EXPECT_EQ((p->flags & kPlayerBelowDeathHeight) != 0, cheat == 0);
    gameDeathHeight = -100000.0f;
    delete p;
  }
  cheatInvulnerability = 0;
}

TEST_F(PlayerStep, NoFightLevelsRefuseStrokesAndBlocksButTheWalkGoesOn) {
  levelFlags = kLevelNoFight;
  Player* p = hero();
  pads[0].leftY = 1.0f;
  struct Case {
    uint32_t held, pressed;
  } presses[] = {{0x40, 0x40}, {0x8, 0x8}};
  for (const Case& c : presses) {
    pads[0].held = c.held;
    pads[0].pressed = c.pressed;
    clearRecordedCalls();
    const Point3 before = p->pos;
    step(p);
    EXPECT_EQ(recordedCount("playerPlaySound 0 6"), 1) << c.held;
    EXPECT_EQ(p->state, 2);
    EXPECT_GT(std::hypot(p->pos.x - before.x, p->pos.y - before.y), 2.0f);
  }
  // Where fighting is allowed the press starts a stroke instead.
  levelFlags = 0;
  pads[0].held = pads[0].pressed = 0x40;
  p->stateFrame = frameNm - 100;
  step(p);
  EXPECT_EQ(p->state, 1);
  step(p);
  EXPECT_EQ(p->state, 1);
  EXPECT_EQ(frameNm - p->stateFrame, 1);  // the stroke's first frame ran
}

TEST_F(PlayerStep, AHeldSpellUnderItsRecastDelayEndsTheFrameThenCasts) {
  Player* p = hero();
  step(p);  // on the ground
  ASSERT_GT(p->groundGrace, 0);
  spellStruct& slot = player[0].spellBook[0];
  std::snprintf(slot.name, sizeof slot.name, "%s", "heal");
  slot.type = 3;  // a feat that is cast
  slot.byte0 = 1;
  slot.byte1 = 1;
  slot.value = 10.0f;
  slot.value2 = 40;
  player[0].quickSpell[0] = 0;
  player[0].energy = 50.0f;
  pads[0].held = 0x20;
  pads[0].leftX = 1.0f;
  player[0].spellButtonHeld = 0x20;
  player[0].activeSpellButton = 0;
  p->recastDelay = 3;
  for (int i = 0; i < 2; ++i) {
    const Point3 before = p->pos;
    const float meter = player[0].blockMeter;
    step(p);
    EXPECT_LT(std::hypot(p->pos.x - before.x, p->pos.y - before.y), 0.01f) << i;
    EXPECT_EQ(player[0].blockMeter, meter) << i;
    EXPECT_EQ(p->state, 2);
  }
  clearRecordedCalls();
  step(p);
  EXPECT_EQ(p->state, 5);
  EXPECT_EQ(p->recastDelay, 40);
  EXPECT_EQ(recordedCount("playerPlaySound 0 11"), 1);
}

TEST_F(PlayerStep, WadingInOnceAndBurningWaterHurtsEverySixteenFrames) {
  toolwriters::WorldWriter w;
  addGround(w, -800, -800, 800, 800, 0);
  const int pond = addWaterObject(w, {-96, -96, -4, 96, 96, 4});
  ground = std::make_unique<TestWorld>(w);
  worldAllocateWaterPatches(1);
  drawWaterPatch(world, &worldObjects(world)[pond], 0);
  levelFlags = kLevelBurningWater;
  // A player that counts the burns (flags 0x30) reaching it.
  struct Counting : Player {
    using Player::Player;
    void msg_hurt(float d, GameObject* a, int kinds) override {
      burns += kinds == 0x30;
      Player::msg_hurt(d, a, kinds);
    }
    int burns = 0;
  };
  char name[] = "Hero";
  playerInit(0, 0, name, 0, 1, -1, 0, nullptr);
  player[0].playerClass = 0;
  Counting* p = new Counting(Point3{0, 0, 0}, 0, 0, 0);
  // Enough health to wade on, and no flinch to stop the wading.
  player[0].health = player[0].maxHealth = 10000.0f;
  player[0].stunResistance = 1.0f;
  frameNm = 0;
  const uint32_t before = syncRandState;
  step(p, 4);  // the water is looked for every fourth frame
  EXPECT_EQ(p->inWater, 1);
  EXPECT_NE(syncRandState, before);
  p->burns = 0;
  step(p, 64);
  // The burn every sixteenth frame; its fire adds its own hurts.
  EXPECT_EQ(p->burns, 4);
  EXPECT_EQ(p->inWater, 1);
  // A stroke stirs the water on every frame, stick or no stick: stepping out
  // of the pond in the middle of one ends the wading on that frame.
  p->state = 1;
  p->stateFrame = frameNm;
  p->attackDuration = 1.6f;
  pads[0] = pad{};
  if (((frameNm + 1) & 15) == 0) ++frameNm;
  p->pos = {500.0f, 0.0f, 0.0f};
  objectUpdateInGrid(p);
  step(p);
  EXPECT_EQ(p->inWater, 0);
}

TEST_F(PlayerStep, StatesAndAnimationSteps) {
  Player* p = hero();
  // setState: 0 stands, 1 walks (once), others are ignored.
  struct Case {
    int set, before, after;
  } cases[] = {{0, 2, 0}, {1, 2, 1}, {3, 2, 2}, {7, 0, 0}, {16, 1, 1}};
  for (const Case& c : cases) {
    p->state = static_cast<int16_t>(c.before);
    p->setState(c.set);
    EXPECT_EQ(p->state, c.after) << c.set;
  }
  const int components = p->anim.count;
  p->state = 1;
  p->setState(1);
  EXPECT_EQ(p->anim.count, components);  // walking already: only re-synchronised

  // Slow amounts: 50 stops the animation, 51 and 0 run it.
  for (int slow : {50, 51, 0}) {
    p->slowAmount = static_cast<int8_t>(slow);
    const float before = p->anim.slots[0].time;
    p->playerAdvanceAnimation(1.0f);
    if (slow == 50)
      EXPECT_EQ(p->anim.slots[0].time, before);
    else
      EXPECT_GT(p->anim.slots[0].time, before);
  }
  p->slowAmount = 0;
}

TEST_F(PlayerStep, IdleFidgetsDrawOnlyOverTheFourLayersAndFadeWhenTheStickMoves) {
  Player* p = hero();
  ASSERT_EQ(p->anim.count, 4);
  // Four components: one draw a frame; a low draw starts the fidget.
  syncRandState = 0;
  int frames = 0;
  while (!p->idleOneShot && frames < 5000) {
    const uint32_t before = syncRandState;
    p->playerPlayRandomIdle();
    if (p->anim.count == 4) { EXPECT_NE(syncRandState, before); }
    ++frames;
  }
  ASSERT_EQ(p->idleOneShot, 1);
  ASSERT_EQ(p->anim.count, 5);
  // Five components: no draw.
  const uint32_t held = syncRandState;
  p->playerPlayRandomIdle();
  EXPECT_EQ(syncRandState, held);
  // A pushed stick fades the fidget over ten frames and clears the flag at once.
  pads[0].leftX = 0.5f;
  p->playerPlayRandomIdle();
  EXPECT_EQ(p->idleOneShot, 0);
  EXPECT_EQ(p->anim.slots[4].outWeight, 1.0f);
  EXPECT_FLOAT_EQ(p->anim.slots[4].outRate, -0.1f);
  EXPECT_EQ(p->playerIsAnimPlaying("ohw_idled.anm"), 1);
  EXPECT_EQ(p->playerIsAnimPlaying("no_such.anm"), 0);
}

TEST_F(PlayerStep, TheSharedScreenClipsAStepOutward) {
  Player* p = hero();
  // One side plane of the view: the player stands 10 units outside it (x < 0 is out).
  for (FrustumPlane& f : worldFrustum) f = FrustumPlane{{0, 0, 0}, 0};
  worldCameraPos = {-50, 0, 0};
  worldFrustum[0] = FrustumPlane{{1, 0, 0}, 0};
  p->pos = {-120, 0, 0};
  struct Case {
    Point3 velocity, expected;
    int planes, result;
  } cases[] = {
      {{-100, 50, 0}, {0, 50, 0}, 1, 1},  // the outward part goes
      {{100, 0, 0}, {100, 0, 0}, 1, 0},   // heading back in is left alone
  };
  for (const Case& c : cases) {
    Point3 v = c.velocity;
    int planes = -1;
    EXPECT_EQ(p->clipVelocityToFrustum(&v, &planes), c.result);
    EXPECT_EQ(planes, c.planes);
    EXPECT_NEAR(v.x, c.expected.x, 1e-3f);
    EXPECT_NEAR(v.y, c.expected.y, 1e-3f);
  }
  // Inside every plane nothing changes.
  p->pos = {100, 0, 0};
  Point3 v = {-100, 0, 0};
  int planes = -1;
  EXPECT_EQ(p->clipVelocityToFrustum(&v, &planes), 0);
  EXPECT_EQ(planes, 0);
  for (FrustumPlane& f : worldFrustum) f = FrustumPlane{{0, 0, 0}, 0};
  worldCameraPos = {0, 0, 0};
}

TEST_F(PlayerStep, FootstepsSoundOfTheArmourOrOfCloth) {
  hero();
  player[0].equipment[4] = player[0].equipment[10] = 0;
  EXPECT_EQ(playerFootstepMaterial(0), 0x80000u);
  // The warrior's starting outfit wears leather body armour.
  char name[] = "Hero";
  playerInit(0, 0, name, 0, 1, -1, 0, nullptr);
  const item::description* body = player[0].equipped(4);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(playerFootstepMaterial(0), static_cast<uint32_t>(body->bits));
  // Without body armour the leggings sound.
  player[0].equipment[10] = player[0].equipment[4];
  player[0].equipment[4] = 0;
  EXPECT_EQ(playerFootstepMaterial(0), static_cast<uint32_t>(body->bits));
}

}  // namespace
