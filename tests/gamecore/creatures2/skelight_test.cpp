/*
 * Exercises the skelight, a skeleton that fights on the players' side, and the skill that summons
 * it. The first group makes skelights directly or by level-data name and steps them with frame()
 * to check enchantment, rank numbers, rising, death, saving and allegiance. The second group goes
 * through canCast, cast and the returned spell, then finds the creature by its name, which carries
 * the player's number. Skill ramps, worldDifficulty and the player count are shared globals, so a
 * test that alters a ramp has to put it back.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "gamecore/objects/factory.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/skills/shadowknight/summonskeleton.h"
#include "tests/gamecore/creatures2/skeleton_fixture.h"
#include "tests/support/host_capture.h"

namespace {

class Skelights : public SkeletonLevel {
 protected:
  // The defaults give a plain rank 1 skelight at the origin, so a test spells out only what it
  // varies.
  Skelight* skelight(Point3 p = {0, 0, 0}, char enchanted = 0, int rank = 1, char** tags = nullptr) {
    return static_cast<Skelight*>(makeSkelight(p, 0, tags, enchanted, rank));
  }
  // Runs a skelight until its rise is over.
  void rise(Skelight* s) {
    // The cap of 200 frames keeps a skelight that never finishes rising from hanging the run;
    // callers check the state afterwards.
    for (int i = 0; i < 200 && s->state == kSkelightRising; ++i) frame(s);
  }
  Creature* playerNumbered(int n, Point3 p) {
    player[n].health = 100.0f;
    // The count only grows, so players may be made in any order: number 1 gives a count of 2, and
    // adding number 0 later leaves it at 2.
    nmPlayers = n + 1 > nmPlayers ? n + 1 : nmPlayers;
    return new Player(p, 0, n, 0);
  }
};

TEST_F(Skelights, PlacedByLevelDataItIsEnchantedAtRankOne) {
  char name[] = "SKELIGHT";
  int seen[4] = {};
  for (int i = 0; i < 60; ++i) {
    auto* s = dynamic_cast<Skelight*>(createByName(name, {static_cast<float>(i * 20), 0, 0}, 0, nullptr));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_rank, 1);
    ASSERT_GE(s->enchantment(), 1);
    ASSERT_LE(s->enchantment(), 3);
    ++seen[s->enchantment()];
    EXPECT_EQ(s->state, kSkelightRising);
    EXPECT_EQ(s->charmTime, -1) << "on the players' side";
    EXPECT_EQ(s->m_weapon, 4);
    delete s;
  }
  // Sixty draws over three values average twenty each, so more than five apiece shows that each
  // kind turns up without depending on exact luck.
  for (int e = 1; e <= 3; ++e) EXPECT_GT(seen[e], 5) << e;
}

TEST_F(Skelights, ItsPropertyUsesTheWorldDifficultyAndItsStrengthItsRank) {
  skills[kSkillFireWeapons]->setCreatureRamp(0, 1, 10, 10.0f);
  worldDifficulty = 5.0f;
  Skelight* strong = skelight({0, 0, 0}, 0, 5);
  // Two ranks under one world difficulty keep the sources apart: the weapon property must follow
  // the world's 5, the attack rating the creature's own rank.
  Skelight* s = skelight({100, 0, 0}, 0, 1);
  s->kindData[0] = 1;
  // Writing kindData[0] alone changes nothing on the weapon; initWeapon turns it into the item's
  // attribute and the glow.
  s->initWeapon();
  EXPECT_EQ(s->m_weaponItem.attributes[0].id, 21);
  EXPECT_EQ(s->m_weaponItem.attributes[0].value[0], 50) << "ramp at the world's rank 5";
  EXPECT_EQ(s->glowType, 2);
  EXPECT_EQ(worldDifficulty, 5.0f) << "restored";
  EXPECT_EQ(s->attackRating, 12) << "rank 1 numbers under a world of 5";
  // Attack rating is 12 per rank: 12 at rank 1, 5 x 12 = 60 here, and 84 for the rank 7 record
  // further down.
  EXPECT_EQ(strong->attackRating, 60);
  worldDifficulty = 1.0f;
  Skelight* plain = skelight({200, 0, 0}, 0, 1);
  struct Case {
    int enchantment, kind, glow;
  } cases[] = {{0, -1, 0}, {1, 21, 2}, {2, 22, 3}, {3, 24, 1}};
  // One skelight is re-armed for each row, so a property left over from the row before would show
  // up in attribute 0 or 1.
  for (const Case& c : cases) {
    plain->kindData[0] = c.enchantment;
    plain->initWeapon();
    EXPECT_EQ(plain->m_weaponItem.attributes[0].id, c.kind);
    EXPECT_EQ(plain->m_weaponItem.attributes[1].id, -1);
    EXPECT_EQ(plain->glowType, c.glow);
  }
  // The ramp set at the top lives in the global skill table; without this, later tests would read
  // the altered numbers.
  skills[kSkillFireWeapons]->initRamps();
}

TEST_F(Skelights, ItRisesUnhurtThenIdlesAndWandersAtOnceFarFromHome) {
  Skelight* s = skelight();
  Creature* hero = playerAt({0, 300, 0});
  const float full = s->health;
  frame(s);
  // Twice its full health would kill it outright, so any damage let through during the rise would
  // show.
  s->msg_hurt(full * 2.0f, hero, 8);
  frame(s);
  EXPECT_EQ(s->health, full) << "no damage while rising";
  rise(s);
  EXPECT_EQ(s->state, kStateIdle);
  EXPECT_EQ(s->health, full);
  s->pos = {1500, 0, 0};
  frame(s);
  EXPECT_EQ(s->state, kStateWander) << "without waiting for its idle timer";
  // Once risen a killing blow deletes it at once, without remains.
  const int props = live<PhProp>();
  s->msg_hurt(full * 2.0f, hero, 8);
  frame(s);
  EXPECT_FALSE(onRunList(s));
  // The prop count taken before the blow is unchanged, so the death left no bones or gear behind.
  EXPECT_EQ(live<PhProp>(), props);
}

TEST_F(Skelights, ItsSeventeenByteRecordRoundTripsAndRefusesOwnersOutOfRange) {
  Skelight* s = skelight({0, 0, 0}, 1, 7);
  s->followPlayer = 2;
  s->creatureFlags |= kCreatureFollowBehind;
  s->health = 3.0f;
  uint8_t record[1024] = {};
  const int n = s->msg_save(record);
  // The skelight's own bytes close the record, behind those of its base classes: owner at 0, rank
  // at 4, weapon at 8, enchantment at 12 and a single byte at 16.
  const int base = n - kSkelightRecordBytes;
  EXPECT_EQ(creatureGetWord(record, n, base, -9), 2);
  EXPECT_EQ(creatureGetWord(record, n, base + 4, -9), 7);
  EXPECT_EQ(creatureGetWord(record, n, base + 8, -9), 4);
  EXPECT_EQ(creatureGetWord(record, n, base + 12, -9), s->enchantment());
  EXPECT_EQ(record[base + 16], 1);

  // The target starts with another rank and no enchantment, so the values checked below can only
  // have come from the record.
  Skelight* t = skelight({100, 0, 0}, 0, 1);
  EXPECT_EQ(t->msg_load(record, n), n);
  EXPECT_EQ(t->followPlayer, 2);
  EXPECT_EQ(t->m_rank, 7);
  EXPECT_EQ(t->m_weapon, 4);
  EXPECT_EQ(t->enchantment(), s->enchantment());
  EXPECT_TRUE(t->creatureFlags & kCreatureFollowAhead);
  EXPECT_EQ(t->health, 3.0f) << "its saved hit points";
  // Rank 7 gives 7 x 12 = 84. The load has to rebuild these numbers and still keep the 3 saved hit
  // points rather than refill them.
  EXPECT_EQ(t->attackRating, 84) << "numbers of rank 7 again";

  struct Bad {
    int offset;
    int32_t value;
  } bad[] = {{0, 4}, {0, -2}, {0, 255}, {12, 4}, {12, -1}, {4, -1}, {4, kSkelightMaxRank + 1}, {4, INT32_MAX}};
  // Each row spoils one word in a fresh copy, so the refusal is due to that word alone. Owners run
  // from -1 to 3 and enchantments from 0 to 3; ranks below 0 or above the maximum are refused.
  for (const Bad& b : bad) {
    uint8_t copy[1024];
    std::memcpy(copy, record, sizeof copy);
    creaturePutWord(copy, base + b.offset, b.value);
    Skelight* u = skelight({200, 0, 0}, 0, 1);
    LogCapture log;
    EXPECT_EQ(u->msg_load(copy, n), -1) << "the loader does not make it";
    EXPECT_TRUE(log.contains("Skelight: save record")) << b.offset << " " << b.value;
    // A refused load must leave the creature as it was made, with no value taken over from the
    // words before the bad one.
    EXPECT_EQ(u->followPlayer, -1);
    EXPECT_EQ(u->m_rank, 1);
    delete u;
  }
  // The two ends of the accepted owner range, and the first player.
  for (int32_t owner : {-1, 0, 3}) {
    creaturePutWord(record, base, owner);
    t->msg_load(record, n);
    EXPECT_EQ(t->followPlayer, owner);
  }
  LogCapture log;
  EXPECT_EQ(t->msg_load(record, n - 1), -1);
  EXPECT_TRUE(log.contains("refused")) << "cut short";
}

TEST_F(Skelights, ItAttacksTheUncharmedAndNeverThePlayers) {
  Creature* hero = playerAt({0, 40, 0});
  Skeleton* red = skeleton("skeletonaxered", {30, 0, 0});
  Skelight* s = skelight();
  EXPECT_EQ(s->isEnemy(hero), 0);
  EXPECT_NE(s->isEnemy(red), 0);
  EXPECT_NE(red->isEnemy(s), 0) << "a skeleton fights it back";
  // The copy is made while the original is still in its first state, and it must carry over both
  // rank and state.
  auto* copy = dynamic_cast<Skelight*>(s->clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_rank, s->m_rank);
  EXPECT_EQ(copy->state, s->state);
  delete copy;
}

// ---- summon skeleton -------------------------------------------------------------------------
class SummonSkeleton : public Skelights {
 protected:
  // The parent's set-up runs first; the lump with the spell's animation is then added for each
  // test of this fixture.
  void SetUp() override {
    Skelights::SetUp();
    toolwriters::LumpWriter fx;
    fx.add("spel_de_sumskel.anm", toolwriters::AnimWriter(1, 30).build());
    addLump("fx.lmp", fx);
  }
};

TEST_F(SummonSkeleton, RampsGiveStrengthAndEnchantedChanceByRank) {
  struct Case {
    int rank, strength, percent;
  } cases[] = {{1, 13, 5}, {4, 16, 20}, {20, 32, 100}};
  // Strength is 12 + rank, so rank 4 gives 16; the chance is 5 % per rank, so rank 20 reaches 100.
  for (const Case& c : cases) {
    EXPECT_EQ(skillSummonSkeleton.evaluateRampAtRank(0, c.rank), c.strength);
    EXPECT_EQ(skillSummonSkeleton.evaluateRampAtRank(1, c.rank), c.percent);
  }
  EXPECT_EQ(skillSummonSkeleton.getEnergyCost(1), 81.0f);
  EXPECT_EQ(skillSummonSkeleton.getEnergyCost(4), 96.0f);
  EXPECT_EQ(skillSummonSkeleton.getLevelRequirement(3), 15);
  EXPECT_EQ(skillSummonSkeleton.getSkillPointCost(7), 1);
  EXPECT_EQ(skills[kSkillSummonSkeleton], &skillSummonSkeleton);
}

TEST_F(SummonSkeleton, ItRisesAheadAlongTheCastYawAndOnlyOncePerPlayer) {
  Creature* hero = playerAt({0, 0, 0});
  ASSERT_TRUE(skillSummonSkeleton.canCast(hero));
  // A yaw of 16384 is a quarter turn of 65536, which points along +y: the skeleton stands 36 units
  // ahead, at (0, 36).
  Spell* spell = skillSummonSkeleton.cast(20, hero, hero->pos, 16384);
  ASSERT_NE(spell, nullptr);
  auto* s = dynamic_cast<Skelight*>(objectFindObject("skelightp1"));
  ASSERT_NE(s, nullptr);
  EXPECT_NEAR(s->pos.x, 0.0f, 0.01f);
  EXPECT_NEAR(s->pos.y, 36.0f, 0.01f);
  EXPECT_EQ(s->yaw, 16384);
  EXPECT_EQ(s->m_rank, 32);
  EXPECT_NE(s->enchantment(), 0) << "100 % at rank 20";
  EXPECT_TRUE(s->creatureFlags & kCreatureFollowAhead);
  EXPECT_EQ(s->charmTime, -1);
  EXPECT_EQ(s->followPlayer, 0);
  // The spell has not been handed to the hero yet, so it is the living skeleton that blocks the
  // second cast.
  EXPECT_FALSE(skillSummonSkeleton.canCast(hero)) << "while it lives";
  hero->addSpell(spell);
  spell->run(hero->pos, 0);
  EXPECT_TRUE(hero->checkIfSpellIsRunning(typeid(SpellSummonSkeleton)));
  delete s;
  // The spell has not run since the skeleton went, yet casting is open again; the spell itself
  // only ends on its next run below.
  EXPECT_TRUE(skillSummonSkeleton.canCast(hero));
  spell->run(hero->pos, 0);
  EXPECT_FALSE(hero->checkIfSpellIsRunning(typeid(SpellSummonSkeleton))) << "it goes with its skeleton";
  // Not a player: nothing may be cast.
  Skeleton* monster = skeleton("Skeleton", {200, 0, 0});
  EXPECT_FALSE(skillSummonSkeleton.canCast(monster));
}

TEST_F(SummonSkeleton, TwoPlayersEachHaveTheirOwnNamedSkeleton) {
  Creature* one = playerNumbered(0, {0, 0, 0});
  Creature* two = playerNumbered(1, {300, 0, 0});
  Spell* a = skillSummonSkeleton.cast(1, one, one->pos, 0);
  // Player one's skeleton is already standing, and it must not count against player two.
  ASSERT_TRUE(skillSummonSkeleton.canCast(two));
  Spell* b = skillSummonSkeleton.cast(1, two, two->pos, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  auto* s1 = dynamic_cast<Skelight*>(objectFindObject("skelightp1"));
  auto* s2 = dynamic_cast<Skelight*>(objectFindObject("skelightp2"));
  ASSERT_NE(s1, nullptr);
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(s1->followPlayer, 0);
  EXPECT_EQ(s2->followPlayer, 1);
  EXPECT_EQ(s1->m_rank, 13);
  EXPECT_FALSE(skillSummonSkeleton.canCast(one));
  EXPECT_FALSE(skillSummonSkeleton.canCast(two));
  delete a;
  delete b;
  EXPECT_NE(objectFindObject("skelightp1"), nullptr) << "the spell's end leaves the skeleton";
}

TEST_F(SummonSkeleton, WithoutAFreeBlockOnlyTheFlashAndSoundHappen) {
  Creature* hero = playerAt({0, 0, 0});
  // Taking blocks of the skelight's size until none is left makes the creation inside cast fail.
  std::vector<void*> taken;
  while (void* b = blockAlloc(static_cast<int>(sizeof(Skelight)))) taken.push_back(b);
  Spell* spell = skillSummonSkeleton.cast(1, hero, hero->pos, 0);
  // The blocks go back straight after the cast, so the checks and the teardown work with a usable
  // pool.
  for (void* b : taken) blockFree(b);
  EXPECT_EQ(spell, nullptr);
  EXPECT_EQ(objectFindObject("skelightp1"), nullptr);
  EXPECT_TRUE(skillSummonSkeleton.canCast(hero)) << "nothing stands in the way of another cast";
}

TEST_F(SummonSkeleton, TheEnchantedChanceComesFromTheSynchronisedDraw) {
  Creature* hero = playerAt({0, 0, 0});
  int enchanted = 0;
  for (int i = 0; i < 200; ++i) {
    Spell* sp = skillSummonSkeleton.cast(1, hero, hero->pos, 0);
    auto* s = dynamic_cast<Skelight*>(objectFindObject("skelightp1"));
    ASSERT_NE(s, nullptr);
    enchanted += s->enchantment() != 0;
    // Both go before the next round; a skeleton left behind would keep the name skelightp1 and
    // could be found in place of the new one.
    delete sp;
    delete s;
  }
  // At 5 % the 200 casts average 10 enchanted skeletons; the wide limits leave room for chance but
  // catch a draw that is stuck or far too generous.
  EXPECT_GT(enchanted, 1) << "about 5 %";
  EXPECT_LT(enchanted, 30);
}

}  // namespace
