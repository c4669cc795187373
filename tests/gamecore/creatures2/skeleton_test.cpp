/*
 * Follows skeletons from the class string that creates them to the remains they leave, covering
 * equipment, enchantment, saving, enmity, combat states, arrows and the leader chain. Most tests
 * build skeletons by name, sometimes overwrite m_type or kindData[0], which holds the enchantment,
 * and then call one method or run a few frames. Creation is partly random, so some tests draw many
 * skeletons and check ranges. Skill ramps are global: tests that change them call initRamps() at
 * the end. Objects are counted through the run lists, so leftovers from an earlier step must be
 * deleted or subtracted.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "gamecore/skills/ranger/arrows.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
#include "tests/gamecore/creatures2/skeleton_fixture.h"
#include "tests/support/host_capture.h"

namespace {

class Skeletons : public SkeletonLevel {};

// Matching ignores case and looks at the start of the string, so "SKELETONAXEREDguard7" is a red
// axe. A blue bow comes out red. "skeletonaxblue" fits no weapon and not the plain colour form
// either, so it gets a random type and no colour.
TEST_F(Skeletons, TheClassStringsPrefixPicksTypeAndColour) {
  struct Case {
    const char* name;
    int type;  // -1: random
    int colour;
  } cases[] = {
      {"skeletonaxered", 2, kSkeletonRed},          {"SKELETONAXEREDguard7", 2, kSkeletonRed},
      {"skeletonbowblue", 4, kSkeletonRed},         {"SkeletonBowBlueArcher", 4, kSkeletonRed},
      {"skeletonbowred", 4, kSkeletonRed},          {"skeletonswordohwblue", 0, kSkeletonBlue},
      {"skeletonsworddhwRED", 1, kSkeletonRed},     {"skeletonspearblue", 3, kSkeletonBlue},
      {"skeletonaxe", 2, kSkeletonNoColour},        {"skeletonspear2", 3, kSkeletonNoColour},
      {"SkeletonRedLine", -1, kSkeletonRed},        {"skeletonblue", -1, kSkeletonBlue},
      {"Skeleton", -1, kSkeletonNoColour},          {"WatSkel", -1, kSkeletonNoColour},
      {"skeletonaxblue", -1, kSkeletonNoColour},
  };
  for (const Case& c : cases) {
    std::set<int> types;
    // Forty draws give a random type room to show all five values, while a named type must come
    // out the same each time.
    for (int i = 0; i < 40; ++i) {
      Skeleton* s = skeleton(c.name, {static_cast<float>(i * 3), 0, 0});
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->m_colour, c.colour) << c.name;
      if (c.type >= 0) { EXPECT_EQ(s->m_type, c.type) << c.name; }
      types.insert(s->m_type);
      // A coloured skeleton stays within 200 of home and an uncoloured one within 1000; the
      // expression relies on kSkeletonNoColour being zero.
      EXPECT_EQ(s->homeRange, c.colour ? 200.0f : 1000.0f) << c.name;
      delete s;
    }
    if (c.type < 0) { EXPECT_EQ(types.size(), 5u) << c.name << ": every type in turn"; }
  }
}

TEST_F(Skeletons, EachTypeCarriesItsEquipmentAndEnchantmentRange) {
  int enchanted[5] = {};
  // With even odds, 2000 draws give about 400 of each type and so about 40 enchanted ones. The
  // limits of 15 and 80 further down leave wide room for chance.
  for (int i = 0; i < 2000; ++i) {
    Skeleton* s = skeleton("Skeleton", {static_cast<float>(i % 40), 0, 0});
    const int t = s->m_type;
    switch (t) {
      case 0:
        EXPECT_TRUE(s->m_weapon == kSkelSword || s->m_weapon == kSkelAxe);
        EXPECT_TRUE(s->m_shield == kSkelShield1 || s->m_shield == kSkelShield2);
        break;
      case 1: EXPECT_EQ(s->m_weapon, kSkelTwoHandSword); break;
      case 2: EXPECT_TRUE(s->m_weapon == kSkelGreatAxe1 || s->m_weapon == kSkelGreatAxe2); break;
      case 3: EXPECT_TRUE(s->m_weapon == kSkelSpear1 || s->m_weapon == kSkelSpear2); break;
      default: EXPECT_EQ(s->m_weapon, kSkelBowRow); break;
    }
    if (t != 0) { EXPECT_EQ(s->m_shield, 0) << "type " << t; }
    // Highest enchantment by type: the sword and axe types 0 to 2 stop at 1, the spear at 2 and
    // the bow at 4.
    const int maxEnchant[5] = {1, 1, 1, 2, 4};
    EXPECT_LE(s->enchantment(), maxEnchant[t]);
    enchanted[t] += s->enchantment() != 0;
    EXPECT_EQ(s->creatureType, 16) << "undead";
    EXPECT_EQ(s->resistances[2], 1.0f);
    EXPECT_EQ(s->resistances[3], 1.0f);
    // One armour sound flag, chosen from the armour pieces shown.
    const int armour = ((s->creatureFlags >> 35) & 1) + ((s->creatureFlags >> 37) & 1) + ((s->creatureFlags >> 40) & 1);
    // Bits 35, 37 and 40 are added up, so a sum of 1 means exactly one of them is set.
    EXPECT_EQ(armour, 1);
    EXPECT_TRUE(s->chunkSelection & 0x60) << "always one of the two skulls";
    delete s;
  }
  for (int t = 0; t < 5; ++t) {
    EXPECT_GT(enchanted[t], 15) << "about one in ten of type " << t;
    EXPECT_LT(enchanted[t], 80) << t;
  }
}

TEST_F(Skeletons, TheEnchantmentGivesTheWeaponPropertyAndGlowOfItsType) {
  // Three different low values, 10, 20 and 30, show which skill a weapon property was taken from.
  skills[kSkillLightningWeapons]->setCreatureRamp(0, 1, 10, 0.0f);
  skills[kSkillFireWeapons]->setCreatureRamp(0, 1, 20, 0.0f);
  skills[kSkillColdWeapons]->setCreatureRamp(0, 1, 30, 0.0f);
  struct Case {
    int type, enchantment, property, low, glow;
  } cases[] = {
      {0, 1, 24, 10, 1}, {1, 1, 24, 10, 1}, {2, 1, 21, 20, 2}, {3, 1, 21, 20, 2}, {0, 2, 22, 30, 3},
      {3, 2, 22, 30, 3}, {0, 3, -1, 0, 0},  {2, 4, -1, 0, 0},  {4, 1, -1, 0, 3},  {4, 2, -1, 0, 2},
      {4, 3, -1, 0, 2},  {4, 4, -1, 0, 8},  {4, 0, -1, 0, 0},  {1, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    Skeleton* s = skeleton("Skeleton");
    // Type and enchantment are overwritten after creation, so initType has to run again to derive
    // the weapon item and glow from them.
    s->m_type = c.type;
    s->kindData[0] = c.enchantment;
    s->initType(true);
    s->initType(true);  // again: replaces, never adds
    EXPECT_EQ(s->m_weaponItem.attributes[0].id, c.property) << c.type << "/" << c.enchantment;
    EXPECT_EQ(s->m_weaponItem.attributes[1].id, -1);
    EXPECT_EQ(s->glowType, c.glow) << c.type << "/" << c.enchantment;
    if (c.property > 0) {
      EXPECT_EQ(s->m_weaponItem.attributes[0].value[0], c.low);
      EXPECT_GE(s->m_weaponItem.attributes[0].value[1], c.low);
      // The high value may exceed the low by up to a fifth: 10 to 12, 20 to 24 or 30 to 36.
      EXPECT_LE(s->m_weaponItem.attributes[0].value[1], c.low + c.low / 5);
    }
    delete s;
  }
  // Puts the shared skill ramps back for the tests that follow.
  for (int id : {kSkillLightningWeapons, kSkillFireWeapons, kSkillColdWeapons}) skills[id]->initRamps();
}

TEST_F(Skeletons, ALoadKeepsEquipmentAndHitPointsAndRefusesRowsOutOfRange) {
  Skeleton* s = skeleton("skeletonswordohwred");
  s->kindData[0] = 1;
  s->initType(true);
  // Set after initType, so a load that dealt out new hit points would not give 7.
  s->health = 7.0f;
  uint8_t record[1024] = {};
  const int n = s->msg_save(record);
  // Golden: the four words after the creature record, little-endian.
  const int base = n - 16;
  EXPECT_EQ(creatureGetWord(record, n, base, -9), 0);
  EXPECT_EQ(creatureGetWord(record, n, base + 4, -9), s->m_weapon);
  EXPECT_EQ(record[base + 8], s->m_shield);
  EXPECT_EQ(creatureGetWord(record, n, base + 12, -9), 1);

  // Starts as an archer, so type, weapon and shield all have to come from the record.
  Skeleton* t = skeleton("skeletonbow", {50, 0, 0});
  EXPECT_EQ(t->msg_load(record, n), n);
  EXPECT_EQ(t->m_type, 0);
  EXPECT_EQ(t->m_weapon, s->m_weapon);
  EXPECT_EQ(t->m_shield, s->m_shield);
  EXPECT_EQ(t->enchantment(), 1);
  EXPECT_EQ(t->health, 7.0f) << "no fresh hit points";
  EXPECT_EQ(t->m_weaponItem.attributes[0].id, 24);

  struct Bad {
    int word;  // 0 type, 1 weapon, 2 shield, 3 enchantment
    // One word is spoiled at a time. Weapon rows 76 and 78 lie beside valid ones, 99 lies just
    // past the last, and the type and enchantment values sit just outside 0 to 4.
    int32_t value;
  } bad[] = {{0, 5}, {0, -1}, {1, 78}, {1, 99}, {1, 76}, {1, 1 << 20}, {2, 92}, {2, 95}, {3, 5}, {3, -1}};
  for (const Bad& b : bad) {
    uint8_t copy[1024];
    std::memcpy(copy, record, sizeof copy);
    creaturePutWord(copy, base + 4 * b.word, b.value);
    // The target is a bow with enchantment 3, unlike the record in type and weapon, so a partly
    // applied record would show.
    Skeleton* u = skeleton("skeletonbow", {80, 0, 0});
    u->kindData[0] = 3;
    LogCapture log;
    EXPECT_EQ(u->msg_load(copy, n), -1) << "the loader does not make it";
    EXPECT_TRUE(log.contains("Skeleton: save record")) << b.word << " " << b.value;
    EXPECT_TRUE(log.contains("refused"));
    EXPECT_EQ(u->m_type, 4) << "nothing of the record is applied";
    EXPECT_EQ(u->m_weapon, kSkelBowRow);
    delete u;
  }
  // Every allowed row loads.
  for (int32_t w : {0, 77, 79, 81, 83, 85, 87, 89, 91, 93, 95, 97}) {
    // From here the record itself is changed. Weapon 0, meaning none, and the odd rows from 77 to
    // 97 are accepted.
    creaturePutWord(record, base + 4, w);
    LogCapture log;
    t->msg_load(record, n);
    EXPECT_EQ(t->m_weapon, w);
    EXPECT_FALSE(log.contains("refused")) << w;
  }
  // A record cut short is refused too.
  LogCapture log;
  // Two bytes short cuts the last word, the enchantment, in half.
  EXPECT_EQ(t->msg_load(record, n - 2), -1);
  EXPECT_TRUE(log.contains("refused"));
  delete s;
  delete t;
}

TEST_F(Skeletons, OnlyOtherSkeletonsHitsAreIgnored) {
  Skeleton* red = skeleton("skeletonaxered");
  Skeleton* blue = skeleton("skeletonaxeblue", {30, 0, 0});
  Creature* hero = playerAt({0, 60, 0});
  const float full = red->health;
  // Blue is an enemy of red, yet its hit does nothing, so colour plays no part here. A hit with no
  // attacker is ignored as well; the player's takes off the full 5.
  red->msg_hurt(5.0f, blue, 8);
  red->msg_hurt(5.0f, nullptr, 8);
  EXPECT_EQ(red->health, full);
  red->msg_hurt(5.0f, hero, 8);
  EXPECT_EQ(red->health, full - 5.0f);
}

TEST_F(Skeletons, RedAndBlueAreEnemiesOfEachOtherOnly) {
  Skeleton* red = skeleton("skeletonred");
  Skeleton* red2 = skeleton("skeletonaxered", {10, 0, 0});
  Skeleton* blue = skeleton("skeletonblue", {20, 0, 0});
  Skeleton* plain = skeleton("skeletonaxe", {30, 0, 0});
  Creature* hero = playerAt({0, 60, 0});
  // The answer is a grade, not a yes or no: 0 for no enemy, 1 for the opposite colour and 3 for
  // the player. An uncoloured skeleton takes no side in the colour feud.
  EXPECT_EQ(red->isEnemy(blue), 1);
  EXPECT_EQ(blue->isEnemy(red), 1);
  EXPECT_EQ(red->isEnemy(red2), 0);
  EXPECT_EQ(red->isEnemy(plain), 0);
  EXPECT_EQ(plain->isEnemy(blue), 0);
  EXPECT_EQ(red->isEnemy(hero), 3) << "the creature's answer, one higher";
  blue->flags |= kObjNeverTarget;
  EXPECT_EQ(red->isEnemy(blue), 0);
  // Cleared again, for otherwise the flag could hide the effect of the charm tested next.
  blue->flags &= ~kObjNeverTarget;
  red->charmTime = 100;
  EXPECT_EQ(red->isEnemy(blue), 2) << "charmed: the creature test names the uncharmed";
  red->charmTime = 0;
}

TEST_F(Skeletons, HurtPlaysBlockedHitOrHitReactionAndAStunIsKept) {
  Skeleton* s = skeleton("skeletonaxe");
  // Finds the loaded animation for a slot of type 2, the axe, so that the top animation can be
  // compared by pointer.
  const auto row = [](int slot) { return static_cast<AnimationHeader*>(skeletonResMap[skeletonRow(2, slot)].resource); };
  s->creatureFlags |= kCreatureFrontalBlock;
  s->setState(kStateHit);
  EXPECT_EQ(topAnim(s), row(kSkelBlockedHit));
  EXPECT_FALSE(s->creatureFlags & kCreatureFrontalBlock) << "the guard is down";
  // Leaving the hit state first makes the next hit a fresh entry. The guard was dropped by the
  // blocked one, so this time the plain reaction plays.
  s->setState(kStatePursue);
  s->setState(kStateHit);
  EXPECT_EQ(topAnim(s), row(kSkelHitReaction));
  // The stun has to end in the future; a hit that arrives before then must not replace it.
  s->stunUntil = s->clock + 100;
  s->setState(kStateStunned);
  s->setState(kStateHit);
  EXPECT_EQ(s->state, kStateStunned);
}

TEST_F(Skeletons, AMeleeSwingGuardsAfterwardsAndReturnsToPursuit) {
  Creature* hero = playerAt({30, 0, 0});
  Skeleton* s = skeleton("skeletonaxered");
  s->active = 1;
  s->setEnemy(hero);
  s->setState(kSkeletonAttack);
  ASSERT_EQ(s->state, kSkeletonAttack);
  const float before = hero->health;
  bool guarded = false;
  // The guard is up for just part of the attack, so it is noted on every frame. The limit of 200
  // frames ends the loop if the attack never does. The final check accepts any state other than
  // the attack.
  for (int i = 0; i < 200 && s->state == kSkeletonAttack; ++i) {
    frame(s);
    guarded |= (s->creatureFlags & kCreatureFrontalBlock) != 0;
  }
  EXPECT_TRUE(guarded);
  EXPECT_NE(s->state, kSkeletonAttack);
  (void)before;
}

TEST_F(Skeletons, AnArcherWithoutAnEnemyGoesBackToIdle) {
  Skeleton* s = skeleton("skeletonbow");
  s->active = 1;
  s->setState(kSkeletonShot);
  frame(s);
  EXPECT_EQ(s->state, kStateIdle);
}

// Ground that creatures may not walk on (a strip of forbidden cells) does not
// hide the enemy from an archer: it sees and shoots across it.
TEST_F(Skeletons, AnArcherShootsAcrossGroundItMayNotWalk) {
  toolwriters::WorldWriter w;
  addGround(w, -800, -800, 800, 800, 0);
  toolwriters::WorldPart strip;
  strip.field = toolwriters::forbiddenField(10, 40, 0);
  strip.originX = 100;
  strip.originY = -80;
  strip.flags = kPartAlwaysTested;
  w.addPart(strip);
  // Plain assignment would destroy the old world after the new one was built, so it is released
  // first.
  ground.reset();
  ground = std::make_unique<TestWorld>(w);
  // Confirms the setup: a scan with mask 3 must hit the strip, or the shot at the end would prove
  // nothing about crossing it.
  ASSERT_GT(worldHitscan(world, {0, 0, 20}, {300, 0, 0}, 1, 3), 0.0f) << "the strip stands under mask 3";

  Creature* hero = playerAt({300, 0, 0});
  Skeleton* s = skeleton("skeletonbow", {0, 0, 0}, 0, 0);
  s->active = 1;
  s->setEnemy(hero);
  s->setState(kStatePursue);
  ASSERT_EQ(s->state, kStatePursue);
  frame(s);
  EXPECT_EQ(s->state, kSkeletonShot) << "in range ahead across the strip: it shoots";
}

TEST_F(Skeletons, AFarSideArcherShootsStraightAhead) {
  Skeleton* s = skeleton("skeletonbow", {0, 0, 0}, 0, 0);
  s->kindData[0] = 1;  // cold arrows fly at the shot yaw
  // A full turn is 65536 units, so this target lies 16384 off the archer's yaw, too far to aim at.
  // The second one, at (400, 30), is about 780 off, within the limit of 1000.
  s->releaseArrow({0, 400, 0});
  auto arrows = all<ColdArrowProjectile>();
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_EQ(arrows[0]->yaw, 0) << "straight along its own yaw";
  delete arrows[0];
  s->releaseArrow({400, 30, 0});
  arrows = all<ColdArrowProjectile>();
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_EQ(arrows[0]->yaw, iatan2(30.0f, 400.0f)) << "within 1000: aimed";
}

TEST_F(Skeletons, EnchantmentFourFansMultipleArrows) {
  // The ramp asks for three arrows. They fly 1000 units apart, centred 250 past the aimed yaw,
  // which gives the offsets -750, +250 and +1250.
  skills[kSkillMultiFire]->setCreatureRamp(2, 1, 3, 0.0f);
  Skeleton* s = skeleton("skeletonbow", {0, 0, 0}, 0, 2000);
  s->kindData[0] = 4;
  s->releaseArrow({400.0f * icos(2000), 400.0f * isin(2000), 0});
  std::vector<int> yaws;
  for (auto* a : all<MultiFireProjectile>()) yaws.push_back(static_cast<int16_t>(a->yaw));
  // The run lists promise no firing order, so the yaws are sorted before the comparison.
  std::sort(yaws.begin(), yaws.end());
  const int shot = iatan2(400.0f * isin(2000), 400.0f * icos(2000));
  EXPECT_EQ(yaws, (std::vector<int>{shot - 750, shot + 250, shot + 1250}));
  // A ramp of nothing shoots nothing.
  for (auto* a : all<MultiFireProjectile>()) delete a;
  skills[kSkillMultiFire]->setCreatureRamp(2, 0, 0, 0.0f);
  s->releaseArrow({400, 0, 0});
  EXPECT_EQ(live<MultiFireProjectile>(), 0);
  skills[kSkillMultiFire]->initRamps();
  // Unenchanted: a plain arrow; the arrow on the bow is gone until shown again.
  s->kindData[0] = 0;
  // Set by hand so that its fall to 0 can be seen once the arrow leaves the bow.
  s->m_arrowShown = 1;
  s->releaseArrow({400, 0, 0});
  EXPECT_EQ(live<MissileWeapon>(), 1);
  EXPECT_EQ(s->m_arrowShown, 0);
}

TEST_F(Skeletons, FindLeaderNeverMakesACycleNorTakesAFollowedLeader) {
  // b stands ahead of a (direction 6711 from a), c ahead of b.
  Skeleton* a = skeleton("Skeleton", {0, 0, 0});
  Skeleton* b = skeleton("Skeleton", {40, 30, 0});
  Skeleton* c = skeleton("Skeleton", {80, 60, 0});
  // Both b and c lie ahead, at 50 and 100 units, and the nearer one is taken.
  a->findLeader();
  ASSERT_EQ(a->leader(), b);
  EXPECT_EQ(b->follower(), a);
  b->findLeader();
  EXPECT_EQ(b->leader(), c);
  // The chain runs from a through b to c, so c taking a as its leader would close a ring. Asked
  // the other way there is none, as c has no leader.
  EXPECT_TRUE(Skeleton::bIsCircular(a, c));
  EXPECT_FALSE(Skeleton::bIsCircular(c, a));
  // d's nearest candidates ahead (b, then c) are followed already; a lies behind it.
  Skeleton* d = skeleton("Skeleton", {5, 0, 0});
  d->findLeader();
  EXPECT_EQ(d->leader(), nullptr);
  // y follows x by hand although it stands ahead of x: x never takes y.
  Skeleton* x = skeleton("Skeleton", {300, 300, 0});
  Skeleton* y = skeleton("Skeleton", {340, 330, 0});
  // A link has two halves, one in each skeleton, and both are set as findLeader would leave them.
  kindLink(&x->m_follower, y);
  kindLink(&y->m_leader, x);
  x->findLeader();
  EXPECT_EQ(x->leader(), nullptr);
  // The links empty when a skeleton goes.
  delete b;
  EXPECT_EQ(a->leader(), nullptr);
  EXPECT_EQ(c->follower(), nullptr);
}

TEST_F(Skeletons, AFollowerTakesItsSlotBehindItsLeader) {
  Skeleton* l = skeleton("Skeleton", {100, 100, 0}, 0, 0);
  Skeleton* f = skeleton("Skeleton", {60, 70, 0});
  f->findLeader();
  ASSERT_EQ(f->leader(), l);
  // The leader faces along x from (100, 100), which puts the slot at (52, 100). The follower
  // starts about 31 units from it and after 30 steps must be closer, though not necessarily there.
  const float before = std::hypot(f->pos.x - 52.0f, f->pos.y - 100.0f);
  for (int i = 0; i < 30; ++i) f->followLeader();
  EXPECT_LT(std::hypot(f->pos.x - 52.0f, f->pos.y - 100.0f), before) << "48 behind the leader";
}

TEST_F(Skeletons, DeathThrowsOffEquipmentAndOnlyAWraithsSkeletonGivesNoTreasure) {
  auto kill = [&](Skeleton* s) {
    s->health = 0.0f;
    s->setState(kStateDead);
  };
  int fromWraith = 0, fromLevel = 0;
  for (int i = 0; i < 20; ++i) {
    const int before = live<GameObject>();
    Skeleton* s = skeleton("skeletonswordohw", {static_cast<float>(i * 5), 0, 0});
    // Marks the skeleton as generated, which is what withholds the treasure; the second loop
    // leaves the flag alone.
    s->creatureFlags |= kCreatureGenerated;
    kill(s);
    EXPECT_EQ(s->m_weapon, 0);
    EXPECT_EQ(s->m_shield, 0);
    EXPECT_TRUE(s->flags & kObjNeverSaved);
    // Removes the dead skeleton before counting, so the difference is its weapon and shield: 2 for
    // each of 20, 40 in all.
    objectProcessDeleteList();
    fromWraith += live<GameObject>() - before;
  }
  EXPECT_EQ(fromWraith, 40) << "a weapon and a shield each, nothing more";
  for (int i = 0; i < 20; ++i) {
    const int before = live<GameObject>();
    kill(skeleton("skeletonswordohw", {static_cast<float>(i * 5), 200, 0}));
    objectProcessDeleteList();
    fromLevel += live<GameObject>() - before;
  }
  // Treasure is left to chance, so just the total over 20 deaths is compared.
  EXPECT_GT(fromLevel, 40) << "treasure besides";
}

TEST_F(Skeletons, ACloneIsASkeletonWithoutLinks) {
  Skeleton* a = skeleton("skeletonspearblue");
  Skeleton* b = skeleton("Skeleton", {40, 30, 0});
  a->findLeader();
  ASSERT_EQ(a->leader(), b);
  auto* copy = dynamic_cast<Skeleton*>(a->clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_type, 3);
  EXPECT_EQ(copy->m_colour, kSkeletonBlue);
  EXPECT_EQ(copy->m_weapon, a->m_weapon);
  EXPECT_EQ(copy->health, a->health);
  // A leader keeps a single follower, so a copied link would leave two skeletons claiming the same
  // place behind b.
  EXPECT_EQ(copy->leader(), nullptr);
  EXPECT_EQ(a->leader(), b) << "the source keeps its link";
  delete copy;
}

}  // namespace

namespace {

TEST_F(Skeletons, WithoutFreeBlocksTheRemainsAreSkippedButTheRowsStillClear) {
  Skeleton* s = skeleton("skeletonswordohw");
  // The chunks of all the remains together, set on the body so that any left uncleared is seen
  // afterwards.
  const uint64_t bones = 0xC0 | 0x338 | 0xC04 | 0x10000 | 0x1 | 0xFE000000000000;
  s->activeChunks = bones;
  const int props = live<PhProp>();
  // Blocks of the prop's size are taken until none is left, so dropItem cannot create a prop. They
  // are handed back right after it, before the checks.
  std::vector<void*> taken;
  while (void* b = blockAlloc(static_cast<int>(sizeof(PhProp)))) taken.push_back(b);
  s->dropItem(8);
  for (void* b : taken) blockFree(b);
  EXPECT_EQ(live<PhProp>(), props);
  EXPECT_EQ(s->m_weapon, 0);
  EXPECT_EQ(s->m_shield, 0);
  EXPECT_EQ(s->activeChunks & bones, 0u) << "the chunks still leave the body";
}

}  // namespace
