// The player fights: the stroke's target and blow, the combo and the axe's
// sweep, the damage range of a blow, hurts on the player with blocking,
// knock-backs and death, regeneration, potions and the effect timers, the
// busy states, casting and the quick toggles, and the thrown missiles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/dialog_active.h"
#include "gamecore/creatures2/jumpgate.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/attack.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerprojectile.h"
#include "gamecore/props/fxweapon.h"
#include "gamecore/sound/sound.h"
#include "gamecore/props/props.h"
#include "gamecore/skills/registry.h"
#include "tests/support/run_list.h"
#include "tests/gamecore/player/player_fixture.h"
#include "tests/support/test_world.h"

namespace {

// A creature that counts the blows that reach it (hits and misses alike)
// with the frame each came on, and the blows that land.
class Dummy : public Creature {
 public:
  Dummy(Point3 p, float r) : Creature(p, 0, nullptr, 1000.0f, nullptr) {
    radius = r;
    height = 60.0f;
    objectUpdateInGrid(this);
  }
  void msg_hurt(float damage, GameObject* attacker, int kinds) override {
    blows.push_back(frameNm);
    lastKinds = kinds;
    if (!(kinds & kAttackMissed)) ++landed;
    Creature::msg_hurt(damage, attacker, kinds);
  }
  std::vector<int> blows;
  int lastKinds = 0;
  int landed = 0;  // the blows that were not misses
};

// The synchronised state whose next draw is `value` (the draw is the upper
// half of the next state, whose lower half is left 0 here).
uint32_t stateBeforeDraw(int value) {
  uint32_t inverse = 1664525u;
  for (int i = 0; i < 5; ++i) inverse *= 2u - 1664525u * inverse;
  return ((static_cast<uint32_t>(value) << 16) - 1013904223u) * inverse;
}

class PlayerFight : public PlayerStep {
 protected:
  void SetUp() override {
    PlayerStep::SetUp();
    netNetworkMode = 0;
    jumping = 0;
    for (auto& f : playerGameFlags) f = 0;
  }
  void TearDown() override {
    netNetworkMode = 0;
    PlayerStep::TearDown();
  }
  // A creature at distance d and angle a (radians) off player p's facing.
  Dummy* dummyAt(Player* p, float d, float a, float r = 10.0f) {
    const float y = static_cast<float>(p->yaw) * 6.2831853f / 65536.0f + a;
    return new Dummy({p->pos.x + d * std::cos(y), p->pos.y + d * std::sin(y), p->pos.z}, r);
  }
  // Starts a stroke this frame (frame 0 of it).
  void startStroke(Player* p) {
    p->state = 1;
    p->stateFrame = frameNm;
    p->comboStep = 0;
    p->attackAnim = 1;
    p->attackRequest = 0;
    p->attackDuration = 1.6f;
  }
  GameObject* target(Player* p) { return p->enemy.first ? static_cast<GameObject*>(p->enemy.first->object) : nullptr; }
  // Gives player n an item of a kind into a list (equipped into slot when
  // slot >= 0); answers the entry.
  item::description* give(int n, const char* spec, int slot = -1) {
    item::description d;
    item::create(spec, &d, 0, 0);
    d.quantity = d.quantity ? d.quantity : 1;
    const int list = d.entry() ? d.entry()->kind : 2;
    item::list& l = player[n].inventory[list];
    l.entries[l.count] = d;
    item::description* e = &l.entries[l.count++];
    if (slot >= 0) player[n].equipment[slot] = player[n].refOf(e);
    return e;
  }
};

TEST_F(PlayerFight, TheStrokeChoosesItsTargetInTheArcAndWithinReach) {
  // The side offset that puts a creature 16 ahead exactly at c = 0.5 as the
  // stroke computes it.
  auto cosine = [](float side) {
    return (16.0f * icos(0) + side * isin(0)) / std::sqrt(16.0f * 16.0f + side * side);
  };
  float side = 27.7f;
  for (int i = 0; i < 100000 && cosine(side) != 0.5f; ++i) side = std::nextafter(side, 30.0f);
  ASSERT_EQ(cosine(side), 0.5f);
  {
    Player* p = hero();
    player[0].wieldMode = 0;
    Dummy* d = new Dummy({16.0f, side, 0.0f}, 5.0f);
    startStroke(p);
    step(p);
    EXPECT_EQ(target(p), d) << "c = 0.5";
    delete d;
    delete p;
  }
  struct Case {
    const char* what;
    float d, angle, radius;
    bool chosen;
  } cases[] = {
      {"c = 0.499", 30.0f, std::acos(0.499f), 5.0f, false},
      {"behind", 20.0f, 3.0f, 5.0f, false},
      {"near edge exactly at the reach", 58.0f, 0.0f, 10.0f, false},
      {"near edge just inside", 57.9f, 0.0f, 10.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player* p = hero();
    player[0].wieldMode = 0;
    Dummy* d = dummyAt(p, c.d, c.angle, c.radius);
    startStroke(p);
    step(p);
    EXPECT_EQ(target(p), c.chosen ? d : nullptr);
    delete d;
    delete p;
  }
}

TEST_F(PlayerFight, TheBlowFallsOnTheThirteenthFrameAloneOrTheFirstInNetworkPlay) {
  for (int network : {0, 1}) {
    netNetworkMode = static_cast<uint8_t>(network);
    Player* p = hero();
    Dummy* d = dummyAt(p, 30.0f, 0.0f);
    startStroke(p);
    const int start = frameNm;
    step(p, 40);
    ASSERT_EQ(d->blows.size(), 1u) << network;
    EXPECT_EQ(d->blows[0] - start, network ? 1 : 13);
    EXPECT_EQ(d->lastKinds & kHurtKnockBack1, static_cast<int>(kHurtKnockBack1));
    delete d;
    delete p;
  }
}

TEST_F(PlayerFight, TheComboChainsWithinItsWindowAndStaysBelowItsLength) {
  // Bare hands chain two strokes at most: comboStep never passes 1.
  Player* p = hero();
  player[0].wieldMode = 5;
  player[0].weaponSet[0] = player[0].weaponSet[1] = 0;
  startStroke(p);
  for (int i = 0; i < 60; ++i) {
    pads[0].pressed = (i % 20 == 19) ? 0x40 : 0;
    step(p);
    EXPECT_LE(p->comboStep, 1);
  }
  EXPECT_EQ(p->comboStep, 1);
  // A press inside the window (before 18.35 frames) does not chain.
  startStroke(p);
  pads[0].pressed = 0x40;
  step(p);
  pads[0].pressed = 0;
  EXPECT_EQ(p->comboStep, 0);
  // The stick past 0.8 ends the stroke once 32.75 frames have passed.
  startStroke(p);
  pads[0].leftX = 1.0f;
  step(p, 32);
  EXPECT_EQ(p->state, 1);
  step(p);
  EXPECT_EQ(p->state, 2);
  delete p;
}

TEST_F(PlayerFight, TheAxeSweepsOnlyWhenTheStrokeIsFasterThanItsEnd) {
  // At speed 1 the sweep frame (106) lies after the stroke's end (80); the
  // war cry and an attack speed of 2 make 1.43, and the sweep falls on 74.
  struct Case {
    int warCry, attackSpeed;
    bool sweeps;
  } cases[] = {{0, 0, false}, {650, 2, true}};
  for (const Case& c : cases) {
    Player* p = hero();
    item::description* axe = give(0, "axe", item::kSlotBothHands);
    axe->attributes[0] = {20, {static_cast<int16_t>(c.attackSpeed), 0, 0}};
    player[0].weaponSet[0] = player[0].refOf(axe);
    player[0].activeWeaponSet = 0;
    player[0].wieldMode = 2;
    Dummy* a = dummyAt(p, 30.0f, 1.2f);
    Dummy* b = dummyAt(p, 30.0f, -1.2f);
    startStroke(p);
    p->comboStep = 3;
    p->warCryTime = c.warCry;
    step(p, 100);
    EXPECT_EQ(!a->blows.empty() && !b->blows.empty(), c.sweeps) << c.warCry;
    delete a;
    delete b;
    delete p;
  }
}

TEST_F(PlayerFight, TheDamageRangeOfABlow) {
  Player* p = hero();
  playerStruct& me = player[0];
  // Bare hands at strength 20, level 3: 6-7, rating 65.
  me.ability[0] = 20;
  me.level = 3;
  p->playerRecomputeDamage(nullptr, 0);
  EXPECT_EQ(me.minDamage, 6);
  EXPECT_EQ(me.maxDamage, 7);
  EXPECT_EQ(me.attackRating, 65);
  // The slam's share: rank 1 doubles.
  EXPECT_NEAR(playerGetSlamDamageAdd(1), 0.999995f, 1e-6f);
  EXPECT_NEAR(playerGetSlamDamageAdd(2), 1.099994f, 1e-6f);
  for (auto [lo, hi, lo2, hi2] : {std::tuple{10, 20, 20, 40}, std::tuple{7, 13, 14, 26}}) {
    const float a = playerGetSlamDamageAdd(1);
    EXPECT_EQ(lo + static_cast<int>(lo * a + 0.5f), lo2);
    EXPECT_EQ(hi + static_cast<int>(hi * a + 0.5f), hi2);
  }
  // A blunt weapon at skill rank 0 keeps its range; rank 2 scales it by 1.25.
  item::description* mace = give(0, "mace", item::kSlotWeapon);
  ASSERT_NE(mace->entry(), nullptr);
  ASSERT_EQ(mace->entry()->damageType, 1u);
  me.ability[0] = 0;
  playerSetSkillRank(0, kSkillBlunt, 0);
  int lo, hi;
  item::getDamageRangeAll(mace, &lo, &hi, 0);
  p->playerRecomputeDamage(mace, 0);
  EXPECT_EQ(me.minDamage, lo);
  EXPECT_EQ(me.maxDamage, hi);
  playerSetSkillRank(0, kSkillBlunt, 2);
  p->playerRecomputeDamage(mace, 0);
  EXPECT_EQ(me.maxDamage, static_cast<int>(hi * 1.25f + 0.5f));
  // The war cry: everything times 1.5, truncated.
  playerSetSkillRank(0, kSkillBlunt, 0);
  p->warCryTime = 10;
  p->playerRecomputeDamage(nullptr, 0);
  EXPECT_EQ(me.maxDamage, 3);  // (0 + 2) x 1.5
  delete p;
}

TEST_F(PlayerFight, StrikingWithABowDualWieldingAndTheComboDraw) {
  Player* p = hero();
  playerStruct& me = player[0];
  me.ability[0] = 20;
  Dummy* d = dummyAt(p, 30.0f, 0.0f);
  // A bow used in melee strikes with the bare-hand range and 0x200000.
  item::description* bow = give(0, "shortbow", item::kSlotBothHands);
  ASSERT_NE(bow->entry(), nullptr);
  me.weaponSet[0] = me.refOf(bow);
  me.wieldMode = 4;
  p->playerAttackEnemy(d, 0, 0.0f, 0);
  EXPECT_EQ(me.minDamage, 20 / 4 + 1);
  EXPECT_TRUE(d->lastKinds & kHurtKnockBackHeavy);
  // Dual wielding: a blow that lands marks the hand that dealt it, a miss
  // marks none. At DualWield rank 0 the off hand's turn of the combo still
  // lands with the main hand; from rank 1 it lands with the off hand.
  me.weaponSet[0] = 0;
  me.equipment[item::kSlotBothHands] = 0;
  item::description* a = give(0, "axe", item::kSlotWeapon);
  item::description* b = give(0, "axe", item::kSlotSecondWeapon);
  me.weaponSet[0] = me.refOf(a);
  me.offHandWeapon = me.refOf(b);
  me.wieldMode = 7;
  d->creatureFlags |= kCreatureBleeds;
  playerGlobalInit();  // the class feat tables that hold the DualWield row
  const size_t blood = offsetof(fxWeaponState, bloodKind);
  for (auto [rank, hand] : {std::pair{0, 0}, std::pair{1, 1}}) {
    SCOPED_TRACE(rank);
    playerSetFeatRank(0, 0x40000, rank);
    int landed = 0;
    for (int stroke = 0; stroke < 20; ++stroke) {
      me.weaponEffect[0][blood] = me.weaponEffect[1][blood] = 0;
      const int before = d->landed;
      p->comboStep = 1;
      p->playerAttackEnemy(d, 0, 0.0f, 0);
      const bool hit = d->landed > before;
      landed += hit ? 1 : 0;
      EXPECT_EQ(me.weaponEffect[hand][blood], hit ? 1 : 0);
      EXPECT_EQ(me.weaponEffect[1 - hand][blood], 0);
    }
    EXPECT_GT(landed, 0) << "no blow landed: the marks above prove nothing";
  }
  // A combo step with a bow keeps attackAnim and still draws once.
  p->attackAnim = 2;
  const uint32_t before = syncRandState;
  p->playerFindRandomAttackAnim(4);
  EXPECT_EQ(p->attackAnim, 2);
  uint32_t once = before;
  randNext(&once);
  EXPECT_EQ(syncRandState, once);
  // The slam's burst makes its 200 draws even with no shadow points.
  const uint32_t s0 = syncRandState;
  p->doSlamEffect(d);
  uint32_t s1 = s0;
  for (int i = 0; i < 200; ++i) randNext(&s1);
  EXPECT_EQ(syncRandState, s1);
  delete d;
  delete p;
}

TEST_F(PlayerFight, TheFlagsOfABlowAndTheMarkOfTheHandThatLanded) {
  Player* p = hero();
  playerStruct& me = player[0];
  Dummy* d = dummyAt(p, 30.0f, 0.0f);
  struct Case {
    const char* what;
    const char* weapon;  // null: bare hands
    int wieldMode, since;
    float scale;
    int extra;
    uint32_t present, absent;
  } cases[] = {
      {"bare hands", nullptr, 5, 0, 0.0f, 0, 0x1 | 0x40000, 0x80000 | 0x1000},
      {"a slashing weapon", "longsword", 0, 0, 0.0f, 0, 0x8 | 0x40000, 0x1 | 0x80000},
      {"a blunt weapon", "mace", 0, 0, 0.0f, 0, 0x1 | 0x40000, 0x8},
      {"a charged two-handed sword", "twohandedsword", 1, 50, 0.0f, 0, 0x1000 | 0x40000, 0x80000},
      {"a two-handed sword not yet charged", "twohandedsword", 1, 49, 0.0f, 0, 0x40000, 0x1000},
      {"a polearm held 50 frames", "halberd", 3, 50, 0.0f, 0, 0x80000, 0x40000 | 0x1000},
      {"a polearm held 49 frames", "halberd", 3, 49, 0.0f, 0, 0x40000, 0x80000},
      {"a scaled stroke", "longsword", 0, 0, 1.5f, 0x40000000, 0x80000 | 0x40000000, 0x40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    me.weaponSet[0] = c.weapon ? me.refOf(give(0, c.weapon)) : 0;
    me.activeWeaponSet = 0;
    me.wieldMode = static_cast<int8_t>(c.wieldMode);
    p->stateFrame = frameNm - c.since;
    p->attackRequest = 0;
    const int before = d->landed;
    p->playerAttackEnemy(d, 0, c.scale, c.extra);
    ASSERT_EQ(d->landed, before + 1);
    EXPECT_EQ(static_cast<uint32_t>(d->lastKinds) & c.present, c.present);
    EXPECT_EQ(static_cast<uint32_t>(d->lastKinds) & c.absent, 0u);
  }
  // The hand's mark: slime before ecto before blood, five frames of drips.
  me.weaponSet[0] = 0;
  me.wieldMode = 5;
  const size_t blood = offsetof(fxWeaponState, bloodKind), drips = offsetof(fxWeaponState, bloodDrips);
  struct Mark {
    uint64_t creatureFlags;
    int material;
  } marks[] = {{kCreatureSlimeGore | kCreatureInsectGore | kCreatureBleeds, 3},
               {kCreatureInsectGore | kCreatureBleeds, 2},
               {kCreatureBleeds, 1},
               {0, 0}};
  for (const Mark& m : marks) {
    d->creatureFlags = (d->creatureFlags & ~(kCreatureSlimeGore | kCreatureInsectGore | kCreatureBleeds)) |
                       m.creatureFlags;
    me.weaponEffect[0][blood] = 9;
    me.weaponEffect[0][drips] = 0;
    const int before = d->landed;
    p->playerAttackEnemy(d, 0, 0.0f, 0);
    ASSERT_EQ(d->landed, before + 1);
    EXPECT_EQ(me.weaponEffect[0][blood], m.material) << m.material;
    EXPECT_EQ(me.weaponEffect[0][drips], 5) << m.material;
  }
  delete d;
  delete p;
}

TEST_F(PlayerFight, TheNextSwingOfAComboByWieldModeAndDraw) {
  // character type, wield mode, swing now, and the next swing for the draws
  // 21844, 21845, 32766, 32767, 43689 and 43690 (the thresholds lie between).
  struct Row {
    int type, wieldMode, swing;
    int next[6];
  } rows[] = {
{0, 0, 1, {2, 2, 2, 4, 4, 4}}, {0, 0, 2, {1, 3, 3, 3, 3, 5}}, {0, 0, 3, {2, 2, 2, 4, 4, 4}},
      {0, 0, 4, {1, 3, 3, 3, 3, 5}}, {0, 0, 5, {2, 2, 2, 4, 4, 4}}, {0, 1, 1, {2, 2, 2, 2, 2, 2}},
      {0, 1, 2, {1, 1, 1, 3, 3, 3}}, {0, 1, 3, {2, 2, 2, 2, 2, 2}}, {0, 1, 4, {4, 4, 4, 4, 4, 4}},
      {0, 1, 5, {5, 5, 5, 5, 5, 5}}, {0, 2, 1, {2, 2, 2, 4, 4, 4}}, {0, 2, 2, {1, 1, 1, 3, 3, 3}},
      {0, 2, 3, {2, 2, 2, 4, 4, 4}}, {0, 2, 4, {1, 1, 1, 3, 3, 3}}, {0, 2, 5, {5, 5, 5, 5, 5, 5}},
      {0, 3, 1, {2, 2, 2, 4, 4, 4}}, {0, 3, 2, {1, 1, 1, 3, 3, 3}}, {0, 3, 3, {2, 2, 2, 4, 4, 4}},
      {0, 3, 4, {1, 1, 1, 3, 3, 3}}, {0, 3, 5, {5, 5, 5, 5, 5, 5}}, {0, 4, 1, {1, 1, 1, 1, 1, 1}},
      {0, 4, 2, {2, 2, 2, 2, 2, 2}}, {0, 4, 3, {3, 3, 3, 3, 3, 3}}, {0, 4, 4, {4, 4, 4, 4, 4, 4}},
      {0, 4, 5, {5, 5, 5, 5, 5, 5}}, {0, 5, 1, {2, 2, 2, 2, 2, 2}}, {0, 5, 2, {1, 1, 1, 3, 3, 3}},
      {0, 5, 3, {2, 2, 2, 2, 2, 2}}, {0, 5, 4, {4, 4, 4, 4, 4, 4}}, {0, 5, 5, {5, 5, 5, 5, 5, 5}},
      {0, 6, 1, {1, 1, 1, 1, 1, 1}}, {0, 6, 2, {2, 2, 2, 2, 2, 2}}, {0, 6, 3, {3, 3, 3, 3, 3, 3}},
      {0, 6, 4, {4, 4, 4, 4, 4, 4}}, {0, 6, 5, {5, 5, 5, 5, 5, 5}}, {0, 7, 1, {2, 2, 2, 2, 2, 2}},
      {0, 7, 2, {1, 1, 1, 1, 1, 1}}, {0, 7, 3, {1, 1, 1, 1, 1, 1}}, {0, 7, 4, {1, 1, 1, 1, 1, 1}},
      {0, 7, 5, {1, 1, 1, 1, 1, 1}}, {9, 0, 1, {2, 3, 3, 3, 3, 5}}, {9, 0, 2, {1, 1, 1, 3, 3, 3}},
      {9, 0, 3, {4, 4, 4, 4, 4, 4}}, {9, 0, 4, {2, 2, 2, 5, 5, 5}}, {9, 0, 5, {4, 3, 3, 3, 3, 1}},
      {9, 1, 1, {2, 2, 2, 2, 2, 2}}, {9, 1, 2, {1, 1, 1, 3, 3, 3}}, {9, 1, 3, {2, 2, 2, 2, 2, 2}},
      {9, 1, 4, {4, 4, 4, 4, 4, 4}}, {9, 1, 5, {5, 5, 5, 5, 5, 5}}, {9, 5, 1, {2, 2, 2, 2, 2, 2}},
      {9, 5, 2, {3, 3, 3, 3, 3, 3}}, {9, 5, 3, {1, 1, 1, 1, 1, 1}}, {9, 5, 4, {4, 4, 4, 4, 4, 4}},
      {9, 5, 5, {5, 5, 5, 5, 5, 5}}, {9, 2, 1, {2, 2, 2, 4, 4, 4}}, {9, 2, 2, {1, 1, 1, 3, 3, 3}},
      {9, 7, 1, {2, 2, 2, 2, 2, 2}}, {9, 7, 2, {1, 1, 1, 1, 1, 1}}, {9, 4, 1, {1, 1, 1, 1, 1, 1}},
      {9, 4, 2, {2, 2, 2, 2, 2, 2}},
  };
  const int draws[6] = {21844, 21845, 32766, 32767, 43689, 43690};
  Player* p = hero();
  for (const Row& r : rows)
    for (int i = 0; i < 6; ++i) {
      player[0].characterType = r.type;
      p->attackAnim = static_cast<int8_t>(r.swing);
      syncRandState = stateBeforeDraw(draws[i]);
      uint32_t probe = syncRandState;
      ASSERT_EQ(randNext(&probe), draws[i]);
      p->playerFindRandomAttackAnim(r.wieldMode);
      EXPECT_EQ(p->attackAnim, r.next[i]) << "type " << r.type << " mode " << r.wieldMode << " swing " << r.swing
                                          << " draw " << draws[i];
    }
  delete p;
}

TEST_F(PlayerFight, ABowReleasesOnlyWithArrowsAndAMovingAttackSpeed) {
  struct Case {
    const char* what;
    bool arrows;
    int slow;
    int arrowsLeft;
  } cases[] = {
      {"released on its frame", true, 0, 19},
      {"a slow of 50 stops the release", true, 50, 20},
      {"no arrows, no release", false, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player* p = hero();
    playerStruct& me = player[0];
    item::description* bow = give(0, "shortbow", item::kSlotBothHands);
    me.weaponSet[0] = me.refOf(bow);
    me.activeWeaponSet = 0;
    me.wieldMode = 4;
    item::description* arrows = nullptr;
    me.equipment[item::kSlotAmmunition] = 0;
    if (c.arrows) {
      arrows = give(0, "arrows", item::kSlotAmmunition);
      arrows->quantity = 20;
    }
    p->slowAmount = static_cast<int8_t>(c.slow);
    p->state = 0;
    p->shotKind = 0;
    p->stateFrame = frameNm;
    animAddOneShot(&p->anim, p->wieldAnimation(6), 0.1f, 0.1f, 0x12);
    const uint32_t before = syncRandState;
    for (int i = 0; i < 25; ++i) {
      ++frameNm;
      p->runAttackState(&pads[0], 0);
    }
    if (arrows) { EXPECT_EQ(arrows->quantity, c.arrowsLeft); }
    if (c.arrowsLeft != 19) { EXPECT_EQ(syncRandState, before); }  // nothing drawn: no shot
    delete p;
  }
}

TEST_F(PlayerFight, HurtsOnABlockingPlayer) {
  struct Case {
    const char* what;
    float attackerAngle;  // radians off the facing
    int kinds;
    float lost;
  } cases[] = {
      {"frontal", 0.0f, 0, 0.0f},
      {"frontal, half through", 0.0f, kHurtHalfThroughBlock, 15.0f},
      {"from behind", 3.14159f, 0, 30.0f},
      {"unblockable", 0.0f, kHurtUnblockable, 30.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player* p = hero();
    player[0].health = player[0].maxHealth = 100.0f;
    player[0].stunResistance = 1.0f;
    Dummy* a = dummyAt(p, 40.0f, c.attackerAngle);
    p->state = 8;
    const int count = p->anim.count;
    p->msg_hurt(30.0f, a, c.kinds);
    p->playerDamageHandler();
    EXPECT_FLOAT_EQ(player[0].health, 100.0f - c.lost);
    if (!(c.kinds & kHurtUnblockable)) { EXPECT_EQ(p->anim.count, count + 1); }  // the block reaction
    delete a;
    delete p;
  }
}

TEST_F(PlayerFight, KnockBacksFlinchesAndDeath) {
  struct Case {
    const char* what;
    int state;
    int kinds;
    float stun;
    int stateAfter;
    float force;
  } cases[] = {
      {"level 1 and heavy: the lowest decides", 2, kHurtKnockBack1 | kHurtKnockBackHeavy, 1.0f, 3, 100.0f},
      {"heavy", 2, kHurtKnockBackHeavy, 1.0f, 3, 250.0f},
      {"stun resistance 1: no flinch", 2, 0, 1.0f, 2, 0.0f},
      {"always flinches", 2, kHurtAlwaysFlinch, 1.0f, 3, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player* p = hero();
    player[0].health = player[0].maxHealth = 100.0f;
    player[0].stunResistance = c.stun;
    p->state = static_cast<int16_t>(c.state);
    for (int i = 0; i < 50; ++i) {
      p->msg_hurt(1.0f, nullptr, c.kinds);
      p->playerDamageHandler();
    }
    EXPECT_EQ(p->state, c.stateAfter);
    EXPECT_EQ(p->hurtForce, c.force);
    EXPECT_EQ(p->hurtKinds, 0u);
    delete p;
  }
  // A level-3 blow from the front on a block becomes a level-1 reaction.
  Player* p = hero();
  Dummy* a = dummyAt(p, 40.0f, 0.0f);
  player[0].health = player[0].maxHealth = 100.0f;
  p->state = 8;
  p->msg_hurt(0.0f, a, kHurtKnockBack3);
  p->playerDamageHandler();
  EXPECT_EQ(p->state, 3);
  EXPECT_EQ(p->anim.slots[p->anim.count - 1].anim, p->wieldAnimation(7));
  // A disintegrating blow still kills with the death transition.
  p->state = 2;
  p->msg_hurt(500.0f, a, kHurtDisintegrate);
  p->playerDamageHandler();
  EXPECT_EQ(p->state, 4);
  EXPECT_EQ(player[0].health, 0.0f);
  EXPECT_TRUE(p->flags & kObjPassable);
  EXPECT_TRUE(playerGameFlags[0] & 1);
  // Dead: hurts only clear the flags; the accumulator keeps its value.
  p->msg_hurt(5.0f, a, 0);
  p->playerDamageHandler();
  EXPECT_EQ(p->damageTaken, 5.0f);
  delete a;
  delete p;
}

TEST_F(PlayerFight, HurtsDroppedOrDiscarded) {
  struct Case {
    const char* what;
    std::function<void(Player*)> set;
    std::function<void(Player*)> clear;
    int kinds;
    float lost;
  } cases[] = {
      {"recall", [](Player*) { recallOn = 5; }, [](Player*) { recallOn = 0; }, 0, 0.0f},
      {"raising", [](Player* p) { p->noControlCountdown = 5; }, [](Player* p) { p->noControlCountdown = 0; }, 0, 0.0f},
      {"a gate jump", [](Player*) { jumping = 1; }, [](Player*) { jumping = 0; }, 0, 0.0f},
      {"control pause", [](Player*) { gameControlPaused = 1; }, [](Player*) { gameControlPaused = 0; }, 0, 0.0f},
      {"the intro level", [](Player*) { std::strcpy(levelName.current, "actintro"); },
       [](Player*) { levelName.current[0] = 0; }, 0, 0.0f},
      {"a cut scene", [](Player*) { cutMode = 1; }, [](Player*) { cutMode = 0; }, 0, 0.0f},
      {"a cut scene, forced", [](Player*) { cutMode = 1; }, [](Player*) { cutMode = 0; }, kHurtForced, 10.0f},
      {"a dialogue", [](Player*) { setDialogueActive(1); }, [](Player*) { setDialogueActive(0); }, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player* p = hero();
    player[0].health = player[0].maxHealth = 100.0f;
    player[0].stunResistance = 1.0f;
    c.set(p);
    p->msg_hurt(10.0f, nullptr, c.kinds);
    p->playerDamageHandler();
    c.clear(p);
    EXPECT_EQ(player[0].health, 100.0f - c.lost);
    EXPECT_EQ(p->damageTaken, 0.0f);
    delete p;
  }
}

TEST_F(PlayerFight, Regeneration) {
  Player* p = hero();
  playerStruct& me = player[0];
  // Maximum 53 and stamina 35 (bonus 30): 0.0053 + 0.003 a step.
  me.maxHealth = 53.0f;
  me.health = 20.0f;
  p->abilityBonus[3] = 30;
  p->playerRegenerateHealth();
  EXPECT_NEAR(me.health - 20.0f, 0.0083f, 1e-5f);
  // An overfilling pending pool empties at once.
  me.health = 52.9f;
  me.pendingHealth = 50.0f;
  me.healthPotionRate = 0.6f;
  p->playerRegenerateHealth();
  EXPECT_EQ(me.health, 53.0f);
  EXPECT_EQ(me.pendingHealth, 0.0f);
  // A warrior's energy never regenerates, even with Meditation; the pool fills.
  me.playerClass = 0;
  me.maxEnergy = 100.0f;
  me.energy = 10.0f;
  p->abilityBonus[1] = 20;
  playerSetFeatRank(0, 0x200, 3);
  p->playerRegenerateEnergy();
  EXPECT_EQ(me.energy, 10.0f);
  me.pendingEnergy = 5.0f;
  me.energyPotionRate = 0.5f;
  p->playerRegenerateEnergy();
  EXPECT_FLOAT_EQ(me.energy, 10.5f);
  EXPECT_FLOAT_EQ(me.pendingEnergy, 4.5f);
  // A wizard's does.
  me.playerClass = 4;
  p->playerRegenerateEnergy();
  EXPECT_GT(me.energy, 11.0f);
  delete p;
}

TEST_F(PlayerFight, PotionsChooseTheirSizeAndLeaveTheList) {
  struct Case {
    const char* what;
    float missing;
    std::vector<const char*> held;
    const char* taken;
    float pending;
  } cases[] = {
      {"59 missing: the small one, 59 of its 120", 59.0f, {"smallhealpotion", "healingpotion"}, "smallhealpotion", 59.0f},
      {"600 missing: the largest held", 600.0f, {"minorhealpotion", "leshealingpotion"}, "minorhealpotion", 180.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player* p = hero();
    playerStruct& me = player[0];
    me.inventory[2].count = 0;
    me.maxHealth = 1000.0f;
    me.health = me.maxHealth - c.missing;
    me.pendingHealth = 0.0f;
    for (const char* k : c.held) give(0, k);
    p->drinkPotion(0, 0, 0, -1);
    EXPECT_EQ(me.pendingHealth, c.pending);
    EXPECT_EQ(me.inventory[2].count, static_cast<int>(c.held.size()) - 1);
    for (int i = 0; i < me.inventory[2].count; ++i)
      EXPECT_STRNE(me.inventory[2].entries[i].entry()->name, c.taken);
    EXPECT_NEAR(me.healthPotionRate, 0.6f, 1e-6f);
    delete p;
  }
  // Three left after the drink: the few-left icon for 200 frames; none left:
  // the empty icon on the next try.
  Player* p = hero();
  playerStruct& me = player[0];
  me.inventory[2].count = 0;
  item::description* stack = give(0, "leshealingpotion");
  stack->quantity = 4;
  me.health = 10.0f;
  fadeTimer[0][4] = 0;
  p->drinkPotion(0, 0, 0, -1);
  EXPECT_EQ(fadeTimer[0][4], 200);
  EXPECT_EQ(stack->quantity, 3);
  me.inventory[2].count = 0;
  me.pendingHealth = 0.0f;
  fadeTimer[0][1] = 0;
  p->drinkPotion(0, 0, 0, -1);
  EXPECT_EQ(fadeTimer[0][1], 100);
  // Full: nothing changes.
  me.health = me.maxHealth;
  give(0, "leshealingpotion");
  p->drinkPotion(0, 0, 0, -1);
  EXPECT_EQ(me.inventory[2].count, 1);
  delete p;
}

TEST_F(PlayerFight, TemporaryElementalAttributesRunOut) {
  Player* p = hero();
  item::description* axe = give(0, "axe", item::kSlotWeapon);
  axe->attributes[0] = {21, {5, 9, 1}};  // fire for one more frame
  axe->attributes[1] = {22, {2, 4, 0}};  // permanent cold
  p->playerProcessEffectTimers();
  EXPECT_EQ(item::findAttribute(axe, 21), nullptr);
  ASSERT_NE(item::findAttribute(axe, 22), nullptr);
  EXPECT_EQ(item::findAttribute(axe, 22)->value[1], 4);
  delete p;
}

TEST_F(PlayerFight, BlockingDyingAndTheGroundPound) {
  Player* p = hero();
  give(0, "axe", item::kSlotWeapon);
  // Holding block drains 0.02 a frame; releasing empties the meter.
  player[0].blockMeter = 0.5f;
  p->state = 8;
  pads[0].held = 0x8;
  step(p);
  EXPECT_NEAR(player[0].blockMeter, 0.48f, 1e-5f);
  pads[0].held = 0;
  step(p);
  EXPECT_EQ(player[0].blockMeter, 0.0f);
  EXPECT_EQ(p->state, 2);
  // The death decal: two draws on the 150th frame of the dead state, once.
  floorInit();
  p->state = 4;
  p->stateFrame = frameNm;
  player[0].health = 0.0f;
  std::vector<int> drawFrames;
  for (int i = 1; i <= 300; ++i) {
    const uint32_t before = syncRandState;
    ++frameNm;
    p->runActionState(&pads[0]);
    if (syncRandState != before) drawFrames.push_back(i);
  }
  EXPECT_EQ(drawFrames, std::vector<int>{150});
  delete p;
}

TEST_F(PlayerFight, FeatsAndAbilitiesCast) {
  Player* p = hero();
  playerStruct& me = player[0];
  spellStruct& slot = me.spellBook[0];
  me.quickSpell[0] = 0;
  me.activeSpellButton = 0;
  // The unholy aura cast while it protects switches it off and makes none.
  std::snprintf(slot.name, sizeof slot.name, "%s", "unholyaura");
  slot.type = 26;
  slot.byte1 = 0;
  me.spellButtonHeld = 0x20;
  pads[0].held = 0x20;
  me.energy = 100.0f;
  for (float aura : {1.0f, 0.0f}) {
    p->unholyAura = aura;
    p->state = 5;
    p->castStage = 0;
    for (int i = 0; i < 30 && p->state == 5; ++i) step(p);
    // A new aura raises the flag again.
    EXPECT_EQ(p->unholyAura, aura > 0.0f ? 0.0f : 1.0f);
    EXPECT_EQ(runListObjectsOf<UnholyAura>().size(), aura > 0.0f ? 0u : 1u) << aura;
  }
  // A kind-6 ability casts on the next frame without an animation.
  struct CountingSkill : Skill {
    CountingSkill() : Skill("newstyle", 0, 6) {}
    Spell* cast(int rank, Creature*, Point3, short) override {
      ++casts;
      lastRank = rank;
      return nullptr;
    }
    int casts = 0, lastRank = -1;
  } counting;
  Skill* const realSkill = skills[12];
  skills[12] = &counting;
  std::snprintf(slot.name, sizeof slot.name, "%s", "newstyle");
  slot.type = 12;
  slot.value2 = 0;
  p->state = 5;
  p->castStage = 0;
  p->recastDelay = 0;
  // It waits for the last cast layer to go, then starts no animation.
  for (int i = 0; i < 100 && p->castStage == 0; ++i) step(p);
  const int layers = p->anim.count;
  EXPECT_EQ(p->castStage, 1);
  step(p);
  EXPECT_EQ(p->castStage, 2);
  EXPECT_EQ(p->anim.count, layers) << "the cast starts no animation";
  EXPECT_EQ(counting.casts, 1);
  EXPECT_EQ(counting.lastRank, 0);
  step(p);  // no cast layer: the cast is over
  EXPECT_EQ(p->state, 2);
  skills[12] = realSkill;
  // A held feat ends on the frame its button is released.
  std::snprintf(slot.name, sizeof slot.name, "%s", "heal");
  slot.type = 9;
  slot.byte1 = 1;
  me.spellButtonHeld = 0x20;
  p->state = 5;
  p->castStage = 0;
  pads[0].held = 0x20;
  me.energy = 100.0f;
  step(p, 3);
  EXPECT_EQ(p->state, 5);
  pads[0].held = 0;
  step(p);
  EXPECT_EQ(p->state, 2);
  delete p;
}

// An open quick-spell menu holds back a cast off the console, whether one or
// two players share it.
TEST_F(PlayerFight, AnOpenQuickSpellMenuHoldsBackTheCast) {
  const int players = nmPlayers;
  for (int sharing : {1, 2}) {
    SCOPED_TRACE(sharing);
    nmPlayers = sharing;
    for (int open : {1, 0}) {
      Player* p = hero();
      playerStruct& me = player[0];
      spellStruct& slot = me.spellBook[0];
      std::snprintf(slot.name, sizeof slot.name, "%s", "unholyaura");
      slot.type = 26;
      slot.byte0 = 1;
      slot.byte1 = 0;
      slot.value = 10.0f;
      me.quickSpell[0] = 0;
      me.activeSpellButton = 0;
      me.spellButtonHeld = 0x20;
      me.energy = 100.0f;
      pads[0].held = 0x20;
      p->groundGrace = 15;
      hudQuickSpellOn[0] = open;
      step(p);
      EXPECT_EQ(p->state, open ? 2 : 5) << "menu open: " << open;
      hudQuickSpellOn[0] = 0;
      pads[0].held = 0;
      delete p;
    }
  }
  nmPlayers = players;
}

TEST_F(PlayerFight, TheCastYawFindsTheNearestEnemyAndToggles) {
  Player* p = hero();
  spellStruct slot;
  std::snprintf(slot.name, sizeof slot.name, "%s", "newstyle");
  slot.type = 12;
  slot.value2 = 30;
  // No creature: the player's own yaw; a creature 100 ahead along +y.
  struct YawSkill : Skill {
    YawSkill() : Skill("yaw", 0, kSkillKindCast, 30) {}
    Spell* cast(int, Creature*, Point3, short y) override {
      yaw = y;
      return nullptr;
    }
    int yaw = -1;
  } aim;
  Skill* const real = skills[12];
  skills[12] = &aim;
  p->yaw = 16384;
  p->castNewStyle(&slot);
  EXPECT_EQ(aim.yaw, 16384);
  EXPECT_EQ(p->recastDelay, 30);
  p->recastDelay = 0;
  // An enemy 100 ahead along +y; then a friend nearer, a little aside, is
  // passed over for it.
  Dummy* d = new Dummy({p->pos.x, p->pos.y + 100.0f, p->pos.z}, 10.0f);
  p->castNewStyle(&slot);
  EXPECT_EQ(aim.yaw, static_cast<short>(16384 - iatan2(0.0f, 100.0f)));
  EXPECT_EQ(p->recastDelay, 30);
  d->pos.x += 10.0f;
  objectUpdateInGrid(d);
  Dummy* f = new Dummy({p->pos.x - 5.0f, p->pos.y + 50.0f, p->pos.z}, 10.0f);
  f->flags |= kObjFriendly;
  p->recastDelay = 0;
  p->castNewStyle(&slot);
  EXPECT_EQ(aim.yaw, static_cast<short>(16384 - iatan2(10.0f, 100.0f)));
  skills[12] = real;
  delete f;
  delete d;
  // The weapon toggle: with only set 0 armed the set stays.
  item::description* axe = give(0, "axe", item::kSlotWeapon);
  player[0].weaponSet[0] = player[0].refOf(axe);
  player[0].weaponSet[1] = 0;
  player[0].activeWeaponSet = 0;
  weaponToggleButton[0] = 0x100;
  pads[0].pressed = 0x100;
  p->state = 2;
  p->playerNewQuickToggle(&pads[0]);
  EXPECT_EQ(player[0].activeWeaponSet, 0);
  // During an attack the press waits; in state 3 nothing is remembered.
  for (int s : {1, 3}) {
    player[0].pendingWeaponToggle = 0;
    p->state = static_cast<int16_t>(s);
    p->playerNewQuickToggle(&pads[0]);
    EXPECT_EQ(player[0].pendingWeaponToggle, s == 1 ? 1 : 0) << s;
  }
  // A quick-spell step waits for the HUD to take it.
  spellButtonUp[0] = 0x1000;
  spellButtonDown[0] = 0x4000;
  player[0].quickSpellStep = 0;
  pads[0].pressed = 0x1000;
  p->playerNewQuickSpellToggle(&pads[0]);
  EXPECT_EQ(player[0].quickSpellStep, -1);
  pads[0].pressed = 0x4000;
  p->playerNewQuickSpellToggle(&pads[0]);
  EXPECT_EQ(player[0].quickSpellStep, -1);
  delete p;
}

TEST_F(PlayerFight, TheWeaponToggleStepsAtMostThreeTimesToAnArmedSet) {
  struct Case {
    const char* what;
    bool set0, set1;
    int active;
    bool pending;  // a press remembered from a busy state steps forward
    int after;
  } cases[] = {
      {"both armed, a press", true, true, 0, false, 1},
      {"both armed, pending", true, true, 1, true, 0},
      {"only set 0 armed", true, false, 0, false, 0},
      {"only set 1 armed", false, true, 0, false, 1},
      {"nothing armed: three steps from 0", false, false, 0, false, 1},
      {"nothing armed: three steps from 1", false, false, 1, true, 0},
  };
  weaponToggleButton[0] = 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player* p = hero();
    playerStruct& me = player[0];
    me.weaponSet[0] = c.set0 ? me.refOf(give(0, "axe")) : 0;
    me.weaponSet[1] = c.set1 ? me.refOf(give(0, "shortbow")) : 0;
    me.activeWeaponSet = static_cast<int8_t>(c.active);
    me.pendingWeaponToggle = c.pending ? 1 : 0;
    pads[0].pressed = c.pending ? 0 : 0x100;
    p->state = 2;
    p->playerNewQuickToggle(&pads[0]);
    EXPECT_EQ(me.activeWeaponSet, c.after);
    EXPECT_EQ(me.pendingWeaponToggle, 0);
    pads[0].pressed = 0;
    delete p;
  }
}

TEST_F(PlayerFight, ThrownMissilesTumbleAndBurst) {
  Player* p = hero();
  struct Case {
    char kind;
    int16_t spinAfter;
  } spins[] = {{0, 5000}, {1, -5000}};
  for (const Case& c : spins) {
    playerProjectile* m = playerProjectileMake(nullptr, nullptr, {0, 0, 400}, {0, 0, 4000}, 0, p, 1, 2, 0, c.kind,
                                               nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->spin, c.kind == 0 ? -2000 : 2000);
    m->expiry = frameNm + 100000;
    for (int i = 0; i < 35; ++i) {
      ++frameNm;
      m->msg_run();
    }
    EXPECT_EQ(m->spin, c.spinAfter);
    delete m;
  }
  // A fire potion bursting high up still makes five fires on the ground.
  playerProjectile* fire = playerProjectileMake(nullptr, nullptr, {0, 0, 300}, {0, 0, 0}, 0, p, 1, 2, 0, 1, nullptr);
  fire->expiry = frameNm;
  fire->msg_run();
  int fires = 0;
  for (LooseFire* f : runListObjectsOf<LooseFire>()) {
    ++fires;
    EXPECT_EQ(f->pos.z, 1.0f) << "on the ground";
    EXPECT_EQ(f->owner(), p);
  }
  EXPECT_EQ(fires, 5);
  // An exploding potion high up leaves no decal; a gas potion of a dead
  // thrower clouds without an owner.
  floorInit();
  const int decals = spriteCount;
  playerProjectile* boom = playerProjectileMake(nullptr, nullptr, {0, 0, 300}, {0, 0, 0}, 0, p, 1, 2, 0, 3, nullptr);
  boom->expiry = frameNm;
  boom->msg_run();
  EXPECT_EQ(spriteCount, decals);
  playerProjectile* gas = playerProjectileMake(nullptr, nullptr, {0, 0, 300}, {0, 0, 0}, 0, p, 1, 2, 0, 2, nullptr);
  gas->expiry = frameNm;
  delete p;
  gas->msg_run();
  const std::vector<poisonGasSpell*> clouds = runListObjectsOf<poisonGasSpell>();
  ASSERT_EQ(clouds.size(), 1u);
  EXPECT_EQ(clouds[0]->expireFrame - frameNm, 250);
  EXPECT_EQ(clouds[0]->maxRadius, 20);
  EXPECT_EQ(clouds[0]->poisonDamage, 5);
  EXPECT_EQ(clouds[0]->owner(), nullptr);
}

// A thrown spear that lands on a creature leaves the dust to the creature's
// own hit effect; one stopped by anything else, or refused, raises dust.
TEST_F(PlayerFight, AThrownWeaponRaisesDustOnlyWhereItsHitDidNotLand) {
  Player* p = hero();
  p->pos = {-2000, 0, 0};
  struct Case {
    const char* what;
    bool creature;
    int16_t armour;
    bool dust;
  } cases[] = {
      {"landed on a creature", true, 1, false},
      {"refused by a creature", true, 30000, true},
      {"stopped by an object", false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    P_Init();
    GameObject* struck = nullptr;
    Dummy* d = nullptr;
    if (c.creature) {
      d = new Dummy({0, 0, 0}, 30.0f);
      d->armour = c.armour;
      struck = d;
    } else {
      struck = new GameObject({0, 0, 0}, nullptr, nullptr);
      struck->radius = 30.0f;
      objectUpdateInGrid(struck);
    }
    playerProjectile* m =
        playerProjectileMake(nullptr, nullptr, {-20, 0, 30}, {0, 0, 540}, 0, p, 1, 2, 100, 0, nullptr);
    ASSERT_NE(m, nullptr);
    m->expiry = frameNm + 1000;
    syncRandState = 0x40000000;  // the first rolls lie far above a slim chance
    m->msg_run();
    EXPECT_FALSE(onRunList(m)) << "the first contact ends the flight";
    if (d) {
      ASSERT_EQ(d->blows.size(), 1u);
      EXPECT_EQ(d->landed, c.dust ? 0 : 1);
    }
    EXPECT_EQ(P_LiveParticles(&fxDust) > 0, c.dust);
    delete struck;
  }
  delete p;
}

// A skill of the registry a test steers: whether it may be cast, and a
// running spell that counts itself.
class SteeredSpell : public Spell {
 public:
  SteeredSpell(int rank, Creature* caster, Skill* skill) : Spell(rank, caster, skill) { ++alive; }
  ~SteeredSpell() override { --alive; }
  int canQueue() override { return queues; }
  static inline int alive = 0;
  static inline int queues = 0;
};
class SteeredSkill : public Skill {
 public:
  SteeredSkill(int kind, uint32_t flags) : Skill("steered", flags, kind, 40) {}
  int canCast(Creature*) override { return allowed; }
  Spell* cast(int rank, Creature* caster, Point3, short) override {
    ++casts;
    return new SteeredSpell(rank, caster, this);
  }
  float getEnergyCost(int) override { return 3.0f; }
  int allowed = 1;
  int casts = 0;
};

TEST_F(PlayerFight, ACastAttachesItsSpellAndHeldSpellsAreLinked) {
  Player* p = hero();
  player[0].energy = 50.0f;
  spellStruct slot;
  std::snprintf(slot.name, sizeof slot.name, "%s", "newstyle");
  slot.type = 12;
  slot.value2 = 7;
  struct Case {
    const char* what;
    int kind;
    uint32_t flags;
    bool predicted, allowed;
    int casts, kept;  // casts made, spells kept on the player
    bool linked, costs;
  } cases[] = {
      {"a cast spell", kSkillKindCast, 0, false, true, 1, 1, false, true},
      {"a held beam", kSkillKindHeld, 0, false, true, 1, 1, true, true},
      {"refused", kSkillKindCast, 0, false, false, 0, 0, false, false},
      {"predicted, not run there", kSkillKindCast, 0, true, true, 0, 0, false, false},
      {"predicted, run there", kSkillKindHeld, kSkillRunsOnPrediction, true, true, 1, 0, false, true},
  };
  Skill* const real = skills[12];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SteeredSkill k(c.kind, c.flags);
    k.allowed = c.allowed;
    skills[12] = &k;
    p->recastDelay = 0;
    p->flags = c.predicted ? (p->flags | kObjPredictionCopy) : (p->flags & ~kObjPredictionCopy);
    const float energy = player[0].energy;
    p->castNewStyle(&slot);
    EXPECT_EQ(k.casts, c.casts);
    EXPECT_EQ(SteeredSpell::alive, c.kept);
    Spell* on = p->spells.first ? static_cast<Spell*>(p->spells.first->object) : nullptr;
    EXPECT_EQ(on != nullptr, c.kept == 1);
    EXPECT_EQ(p->spellLink.first != nullptr, c.linked);
    if (c.linked) { EXPECT_EQ(p->spellLink.first->object, on); }
    // The recast is the skill's own, not the slot's; the cost is taken
    // whether or not a spell came back.
    EXPECT_EQ(p->recastDelay, c.costs ? 40 : 0);
    EXPECT_EQ(player[0].energy, c.costs ? energy - 3.0f : energy);
    // A held spell ends with its button: releasing it destroys the spell
    // and empties the link.
    p->state = 5;
    pads[0] = pad{};
    p->runNewStyleSpells(&pads[0]);
    if (c.linked) { EXPECT_EQ(SteeredSpell::alive, 0); }
    EXPECT_EQ(p->spellLink.first, nullptr);
    while (p->spells.first) delete static_cast<Spell*>(p->spells.first->object);
  }
  p->flags &= ~kObjPredictionCopy;
  skills[12] = real;
  // A slot naming no skill of the registry casts nothing and costs nothing.
  slot.type = 62;
  p->recastDelay = 0;
  p->castNewStyle(&slot);
  EXPECT_EQ(p->recastDelay, 0);
  delete p;
}

TEST_F(PlayerFight, TheRegistrysAbilitiesShapeTheBlowAndTheBusyStates) {
  Player* p = hero();
  playerStruct& me = player[0];
  // The archery skill's share grows a bow's range by its rounded product.
  item::description* bow = give(0, "shortbow", item::kSlotBothHands);
  ASSERT_NE(bow->entry(), nullptr);
  me.ability[2] = 0;
  int lo, hi;
  item::getDamageRangeAll(bow, &lo, &hi, 0);
  for (int rank : {0, 3}) {
    playerSetSkillRank(0, kSkillArchery, rank);
    p->playerRecomputeDamage(bow, 0);
    const float f = skillArchery.getDamageScale(rank);
    EXPECT_EQ(me.minDamage, lo + static_cast<int>(std::lround(lo * f))) << rank;
    EXPECT_EQ(me.maxDamage, hi + static_cast<int>(std::lround(hi * f))) << rank;
  }
  playerSetSkillRank(0, kSkillArchery, 0);
  // Two ancestral auras over the player: only the larger damage factor
  // counts; one out of reach counts for nothing. Rank 1 gives 125 % and
  // 110 % within 48 units, rank 10 170 % and 128 % within 108.
  Player* friendly = hero(1, {100.0f, 0.0f, 0.0f});
  nmPlayersAlive = 2;
  playersAlive[0] = 0;
  playersAlive[1] = 1;
  auto* own = new SpellAncestralCall(1, p, &skillAncestralCall);
  auto* other = new SpellAncestralCall(10, friendly, &skillAncestralCall);
  p->addSpell(own);
  friendly->addSpell(other);
  EXPECT_EQ(playerAncestralAura(p, 0), 170 * 0.0099999998f);
  EXPECT_EQ(playerAncestralAura(p, 1), 128 * 0.0099999998f);
  friendly->pos.x = 108.5f;
  EXPECT_EQ(playerAncestralAura(p, 0), 125 * 0.0099999998f);
  me.ability[0] = 20;
  me.level = 3;
  p->playerRecomputeDamage(nullptr, 0);
  EXPECT_EQ(me.attackRating, 81);  // 65 x 1.25
  delete own;
  delete other;
  EXPECT_EQ(playerAncestralAura(p, 0), 0.0f);
  nmPlayersAlive = 0;
  // A running bash that takes a repeat queues one on a new press in the
  // ability's state; one that does not, or another skill's spell, none.
  spellStruct& slot = me.spellBook[0];
  std::snprintf(slot.name, sizeof slot.name, "%s", "newstyle");
  me.activeSpellButton = 0;
  me.quickSpell[0] = 0;
  me.spellButtonHeld = 0x20;
  struct Queue {
    int slotSkill;
    Skill* running;
    int queues;
    bool repeat;
  } queues[] = {{kSkillBash, &skillBash, 1, true},
                {kSkillBash, &skillBash, 0, false},
                {kSkillShieldBash, &skillShieldBash, 1, true},
                {kSkillShieldBash, &skillBash, 1, false}};
  for (const Queue& q : queues) {
    slot.type = static_cast<int16_t>(q.slotSkill);
    SteeredSpell::queues = q.queues;
    auto* running = new SteeredSpell(1, p, q.running);
    p->addSpell(running);
    p->state = 6;
    p->spellRepeat = 0;
    pads[0].pressed = 0x20;
    p->runActionState(&pads[0]);
    EXPECT_EQ(p->spellRepeat != 0, q.repeat) << q.slotSkill << " " << q.queues;
    delete running;
  }
  SteeredSpell::queues = 0;
  pads[0] = pad{};
  delete friendly;
  delete p;
}

TEST_F(PlayerFight, APropOfTheLevelIsStruckThroughWallsAndARiderSitsInItsSeat) {
  // A wall between the player and two targets 30 ahead.
  toolwriters::WorldWriter w;
  addGround(w, -800, -800, 800, 800, 0);
  addWallPart(w, 12, -40, 16, 40);
  ground = std::make_unique<TestWorld>(w);
  class CountingProp : public AutoProp {
   public:
    using AutoProp::AutoProp;
    void msg_hurt(float, GameObject*, int) override { ++hits; }
    int hits = 0;
  };
  Player* p = hero();
  p->pos.z = 0.0f;
  auto* prop = new CountingProp({30.0f, 0.0f, 0.0f});
  Dummy* d = new Dummy({30.0f, 0.0f, 0.0f}, 10.0f);
  p->playerAttackEnemy(prop, 0, 0.0f, 0);
  p->playerAttackEnemy(d, 0, 0.0f, 0);
  EXPECT_EQ(prop->hits, 1);
  EXPECT_TRUE(d->blows.empty()) << "a creature behind the wall is not struck";
  delete d;
  delete prop;
  // Riding: the vehicle puts its rider where the seat is.
  addLump("cart.lmp", toolwriters::LumpWriter());  // loaded: not looked for on the disc
  Tags cartTags({"lump=cart", "seatoffset0=0,-10,30"});
  Vehicle* cart = new Boat({200.0f, 50.0f, 0.0f}, 1234, cartTags.list());
  cart->addPassenger(0);
  ASSERT_EQ(p->vehicle, cart);
  ASSERT_EQ(p->state, 16);
  Point3 seat;
  short facing;
  cart->GetPlayerPosition(0, &seat, &facing);
  step(p);
  EXPECT_NEAR(p->pos.x, seat.x, 1e-3f);
  EXPECT_NEAR(p->pos.y, seat.y, 1e-3f);
  EXPECT_FLOAT_EQ(p->pos.z, 30.0f) << "the seat's height";
  EXPECT_NEAR(p->yaw, 1234, 2);
  cart->removePassenger(0);
  delete cart;  // before its tags go
  delete p;
}

TEST_F(PlayerFight, TheArrivalRemarkFollowsTheLevelsName) {
  struct Case {
    const char* level;
    int first, count;
  } cases[] = {{"varnholt", 45, 3}, {"des1", 85, 3},      {"des2", 85, 3},   {"ocefloor", 97, 3},
               {"desert", 100, 3},  {"mossvale1", 48, 1}, {"hate3", 132, 1}, {"goblinwood", 112, 3},
               {"nowhere", 0, 1},
               // every further row of the remark table, in its order
               {"mossvale2", 49, 2}, {"mossvale3", 51, 3}, {"orccave1", 54, 1}, {"orccave2", 55, 1},
               {"orccave3", 56, 1}, {"ruinint2", 57, 3}, {"gnomehub", 61, 3}, {"anthill1", 64, 3},
               {"lava1", 67, 3}, {"battle1", 70, 3}, {"gothic1", 73, 3}, {"beachhub", 79, 3},
               {"grass1", 88, 3}, {"cloud1", 91, 3}, {"bronzeht", 103, 3}, {"island2b", 106, 3},
               {"hollumn1", 106, 3}, {"islcave1", 106, 3}, {"frozesea", 109, 3}, {"arena1", 118, 3},
               {"garden1", 124, 3}, {"airhub", 127, 3}, {"hate1", 130, 1}, {"hate2", 131, 1},
               {"hate4", 133, 3}, {"orccave4", 0, 1}, {"des3", 0, 1}};
  for (const Case& c : cases)
    for (int i = 0; i < 30; ++i) {
      const int line = playerLevelRemarkLine(c.level);
      EXPECT_GE(line, c.first) << c.level;
      EXPECT_LT(line, c.first + c.count) << c.level;
    }
  // Every line of a range comes up.
  std::set<int> seen;
  for (int i = 0; i < 60; ++i) seen.insert(playerLevelRemarkLine("varnholt"));
  EXPECT_EQ(seen, (std::set<int>{45, 46, 47}));
}

TEST_F(PlayerFight, TheVoiceSpeaksOnlyForALocalLivingSilentPlayer) {
  hero(0);
  hero(1);
  Player* p0 = playerGetObject(0);
  Player* p1 = playerGetObject(1);
  player[1].characterType = 1;
  std::strcpy(levelName.current, "des2");
  char name[32];
  struct Case {
    const char* what;
    int n, event;
    const char* line;  // the line spoken, null: none; '#' any digit
  } cases[] = {
      {"out of energy", 0, 4, "bwm018"},      {"the other voice", 1, 4, "bwf018"},
      {"a fixed line", 0, 0, "bwm001"},       {"the arrival remark", 0, 2, "bwm08#.vag"},
      {"a pained cry", 0, 1, "bwm01#"},       {"an event without a line", 0, 6, nullptr},
      {"a stroke's grunt", 0, 16, nullptr},   {"no such player", 5, 4, nullptr},
  };
  auto matches = [](const char* got, const char* want) {
    if (std::strlen(got) != std::strlen(want)) return false;
    for (size_t i = 0; want[i]; ++i)
      if (want[i] != got[i] && !(want[i] == '#' && got[i] >= '0' && got[i] <= '9')) return false;
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    name[0] = 0;
    const bool spoken = playerVoiceLine(c.n, c.event, name, sizeof name);
    EXPECT_EQ(spoken, c.line != nullptr);
    if (c.line) { EXPECT_TRUE(matches(name, c.line)) << name; }
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(playerVoiceLine(0, 2, name, sizeof name));
    EXPECT_GE(std::atoi(name + 3), 85);
    EXPECT_LE(std::atoi(name + 3), 87);
  }
  // Silent: a remote player, a dead one, while a line plays, in a cut scene.
  netNetworkMode = 1;
  nmPartners = 2;
  partners[0].local = 1;
  partners[1].local = 0;
  EXPECT_TRUE(playerVoiceLine(0, 4, name, sizeof name));
  EXPECT_FALSE(playerVoiceLine(1, 4, name, sizeof name)) << "remote";
  netNetworkMode = 0;
  nmPartners = 0;
  player[0].health = 0.0f;
  EXPECT_FALSE(playerVoiceLine(0, 4, name, sizeof name)) << "dead";
  player[0].health = player[0].maxHealth;
  stream[2].flags = kStreamSpeech;
  EXPECT_FALSE(playerVoiceLine(0, 4, name, sizeof name)) << "a line plays";
  stream[2].flags = 0;
  cutMode = 1;
  EXPECT_FALSE(playerVoiceLine(0, 4, name, sizeof name)) << "a cut scene";
  cutMode = 0;
  EXPECT_TRUE(playerVoiceLine(0, 4, name, sizeof name));
  delete p1;
  delete p0;
}

}  // namespace
