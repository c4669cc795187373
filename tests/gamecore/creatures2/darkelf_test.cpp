/*
 * These tests drive single dark elves, male and female, frame by frame through a shared fixture
 * and check what the player would notice: equipment, glow, attributes, blows, missiles, drops,
 * raising, save records and copies. An elf is made by class name, often has its random rolls
 * overwritten, is put into a state by hand, and is then run with frame() until something
 * observable happens. Skill ramps and the level name are globals, so a test that changes them puts
 * them back before it ends. Between cases objectClear() or a delete removes the actors, because
 * the counting helpers look at everything on the run lists.
 */
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures2/femaledarkelf.h"
#include "gamecore/creatures2/maledarkelf.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/skills/ranger/arrows.h"
#include "gamecore/skills/registry.h"
#include "gamecore/skills/shadowknight/diseasebolt.h"
#include "gamecore/skills/shadowknight/poisonrain.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/gamecore/creatures1/victim.h"
#include "tests/support/host_capture.h"
#include "tools/writers/sample/creature_writer.h"

namespace {

// Collects the objects on the run lists that are a T or derive from it. The vector is static so
// that the lambda can reach it without capturing; it is emptied on entry and returned by value, so
// a later call does not disturb a caller's copy.
template <class T>
std::vector<T*> live() {
  static std::vector<T*> found;
  found.clear();
  objectIterateRunLists([](GameObject* o) {
    if (T* t = dynamic_cast<T*>(o)) found.push_back(t);
  });
  return found;
}
// Props without an item: dropped weapons and shields, not treasure.
int props() {
  int n = 0;
  for (PhProp* p : live<PhProp>()) n += !p->hasItem;
  return n;
}

// Fixture for both sexes. It builds on the creature fixture's set-up and adds the animation lumps
// of the two dark-elf models, which the elves need before any state can play a row.
class DarkElves : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    // Long enough for the bow's release at 1.1 seconds.
    addKindLump(mDarkElfResourceMap, 90);
    addKindLump(femDarkElfResourceMap, 90);
    // The level's name decides whether a necromancer may raise the dead, so each test starts from
    // a level where she may.
    std::strcpy(levelName.current, "marches");
  }
  // The factory takes a writable char pointer, so the name is copied into a local string that
  // lives just until the return.
  MaleDarkElf* male(const char* name, Point3 p = {0, 0, 0}) {
    std::string n = name;
    return static_cast<MaleDarkElf*>(makeMaleDarkElf(p, 0, nullptr, n.data()));
  }
  FemaleDarkElf* female(const char* name, Point3 p = {0, 0, 0}) {
    std::string n = name;
    return static_cast<FemaleDarkElf*>(makeFemaleDarkElf(p, 0, nullptr, n.data()));
  }
  // True while the given animation row is among the components of the creature's animation. A row
  // that is not loaded counts as not playing, so a missing animation fails an expectation instead
  // of crashing.
  static bool playing(Creature* c, int row) {
    AnimationHeader* a = c->animationRow(row);
    return a && animGetAnimComponent(&c->anim, a) != nullptr;
  }
  // Runs frames until the creature leaves a state (at most n).
  template <class C>
  void runWhile(C* c, int s, int n) {
    // The frame limit can end the loop with the creature still in the state, so callers must check
    // the outcome themselves.
    for (int i = 0; i < n && c->state == s; ++i) frame(c);
  }
};

// ---- variants and equipment ---------------------------------------------------------------

TEST_F(DarkElves, TheClassNamePicksTheMalesVariantAndItsEquipment) {
  // The names mix upper and lower case and one carries a trailing digit, since the variant is
  // found whatever the letter case or suffix. Names with no known variant, such as the priest, use
  // -1 and may become any of the six.
  struct Case {
    const char* name;
    int type;  // -1: any
  } cases[] = {{"MaleDarkElfArcher", 0},  {"maledarkelfSPEAR2", 1},   {"MaleDarkElfSoldier", 2},
               {"MALEDARKELFKNIGHT", 3},  {"MaleDarkElfStarThrower", 4}, {"MaleDarkElfAssassin", 5},
               {"MaleDarkElf", -1},       {"MaleDarkElfPriest", -1}};
  for (const Case& c : cases) {
    std::set<int> types;
    int special = 0;
    // Equipment and special kinds are rolled at random, so one elf proves little; 300 give every
    // variant and a usable rate of special kinds.
    for (int i = 0; i < 300; ++i) {
      MaleDarkElf* e = male(c.name, {static_cast<float>(i), 0, 0});
      ASSERT_NE(e, nullptr);
      if (c.type >= 0) { EXPECT_EQ(e->type, c.type) << c.name; }
      types.insert(e->type);
      special += e->specialKind != 0;
      // The variant's weapons, whichever variant it is.
      static const int kWeapon1[6] = {kMdeBow, kMdeSpear, kMdeSwordRight, kMdeSword2Hand, kMdeStar1, kMdeSwordRight};
      // Both tables are indexed by type. The star thrower and the assassin alone start with
      // something in the second slot; an archer starts with 0 there, though a saved one may hold a
      // nocked arrow.
      static const int kWeapon2[6] = {0, 0, 0, 0, kMdeStar2, kMdeSwordDual};
      EXPECT_EQ(e->weapon1, kWeapon1[e->type]);
      EXPECT_EQ(e->weapon2, kWeapon2[e->type]);
      if (e->type == MaleDarkElf::kSoldier) {
        EXPECT_TRUE(e->shield == kMdeShield1 || e->shield == kMdeShield2 || e->shield == kMdeShield3);
      } else {
        EXPECT_EQ(e->shield, 0);
      }
      if (e->type == MaleDarkElf::kStar) { EXPECT_EQ(e->specialKind, 0) << "star throwers roll no special kind"; }
      // The highest special kind depends on the variant: 5 for archers, 3 for assassins, 0 for
      // star throwers and 4 for the other three. A soldier, type 2, falls through all three tests
      // to 4.
      const int maxSpecial = e->type == 0 ? 5 : e->type == 5 ? 3 : e->type == 4 ? 0 : 4;
      EXPECT_LE(e->specialKind, maxSpecial);
      delete e;
    }
    if (c.type < 0) { EXPECT_EQ(types.size(), 6u) << c.name << " gives every variant at random"; }
    if (c.type != 4) {
      // The bounds are loose because the roll is random: more than 10 and fewer than 60 of 300
      // elves, which is between about 3 and 20 percent.
      EXPECT_GT(special, 10) << c.name;
      EXPECT_LT(special, 60) << c.name;
    } else {
      EXPECT_EQ(special, 0);
    }
  }
}

// The female has two variants, soldier 0 and necromancer 1. A necromancer carries neither sword
// nor shield, rolls no special kind and has a glow of her own; a soldier has both items.
TEST_F(DarkElves, TheClassNamePicksTheFemalesVariant) {
  struct Case {
    const char* name;
    int type;
  } cases[] = {{"FemaleDarkElfSoldier", 0}, {"FEMALEDARKELFNECROMANCER", 1}, {"FemaleDarkElf", -1}};
  for (const Case& c : cases) {
    std::set<int> types;
    for (int i = 0; i < 200; ++i) {
      FemaleDarkElf* e = female(c.name, {static_cast<float>(i), 0, 0});
      if (c.type >= 0) { EXPECT_EQ(e->type, c.type); }
      types.insert(e->type);
      if (e->type == FemaleDarkElf::kNecromancer) {
        EXPECT_EQ(e->sword(), 0);
        EXPECT_EQ(e->shield, 0);
        EXPECT_EQ(e->specialKind, 0);
        EXPECT_EQ(e->glowType, 6);
      } else {
        EXPECT_TRUE(e->sword() == kFdeSword1 || e->sword() == kFdeSword2);
        EXPECT_NE(e->shield, 0);
      }
      EXPECT_TRUE(e->creatureFlags & kCreatureSoundLeather) << "leather hit sounds";
      delete e;
    }
    if (c.type < 0) { EXPECT_EQ(types.size(), 2u); }
  }
}

TEST_F(DarkElves, SpecialKindsSetGlowAttributeAndRiposte) {
  // Each weapon skill gets a different first value, so the low end of an elf's attribute tells
  // which skill it was read from. A spearman of kind 1 must show attribute 23 with low 10, the
  // poison ramp, while a soldier of kind 4 must show 24 with low 30, the lightning ramp.
  skills[kSkillPoisonWeapons]->setCreatureRamp(0, 1, 10, 0.0f);
  skills[kSkillColdWeapons]->setCreatureRamp(0, 1, 20, 0.0f);
  skills[kSkillLightningWeapons]->setCreatureRamp(0, 1, 30, 0.0f);
  skills[kSkillFireWeapons]->setCreatureRamp(0, 1, 40, 0.0f);
  skills[kSkillDiseaseWeapons]->setCreatureRamp(0, 1, 50, 0.0f);
  struct Case {
    const char* name;
    int special, glow, attribute, low, riposte;
  } cases[] = {
      {"MaleDarkElfArcher", 1, 3, -1, 0, 0},   {"MaleDarkElfArcher", 2, 2, -1, 0, 0},
      {"MaleDarkElfArcher", 3, 2, -1, 0, 0},   {"MaleDarkElfArcher", 4, 4, -1, 0, 0},
      {"MaleDarkElfArcher", 5, 8, -1, 0, 0},   {"MaleDarkElfSpear", 1, 4, 23, 10, 0},
      {"MaleDarkElfSpear", 2, 8, -1, 0, 0},    {"MaleDarkElfKnight", 3, 8, -1, 0, 1},
      {"MaleDarkElfSpear", 4, 3, 22, 20, 0},   {"MaleDarkElfSoldier", 4, 1, 24, 30, 0},
      {"MaleDarkElfKnight", 4, 2, 21, 40, 0},  {"MaleDarkElfStar", 4, 0, -1, 0, 0},
      {"MaleDarkElfAssassin", 4, 0, -1, 0, 0}, {"MaleDarkElfAssassin", 5, 0, -1, 0, 0},
      {"FemaleDarkElfSoldier", 1, 4, 23, 10, 0}, {"FemaleDarkElfSoldier", 2, 3, 22, 20, 0},
      {"FemaleDarkElfSoldier", 3, 7, 38, 50, 0}, {"FemaleDarkElfSoldier", 0, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    // The cast gives both branches of the conditional one common pointer type; without it the two
    // classes would not combine.
    DarkElfCommon* e = c.name[0] == 'M' ? static_cast<DarkElfCommon*>(male(c.name)) : female(c.name);
    // Creation has already rolled a kind and set the elf up for it, so the kind is overwritten,
    // the riposte cleared, and the set-up run again for the case's values.
    e->specialKind = c.special;
    e->riposte = 0;
    e->initType(true);
    e->initType(true);  // a second call replaces, never adds
    EXPECT_EQ(e->glowType, c.glow) << c.name << " " << c.special;
    EXPECT_EQ(e->weaponItem.attributes[0].id, c.attribute) << c.name << " " << c.special;
    // An id of -1 marks a free slot. Were the attribute appended on each call, the second call
    // would have filled this one.
    EXPECT_EQ(e->weaponItem.attributes[1].id, -1);
    EXPECT_EQ(e->riposte, c.riposte) << c.name << " " << c.special;
    if (c.attribute > 0) {
      EXPECT_EQ(e->weaponItem.attributes[0].value[0], c.low);
      // The high end is rolled between the low end and a fifth more, in whole numbers: a low of 10
      // allows 10 to 12, and a low of 50 allows 50 to 60.
      EXPECT_GE(e->weaponItem.attributes[0].value[1], c.low);
      EXPECT_LE(e->weaponItem.attributes[0].value[1], c.low + c.low / 5);
    }
    delete e;
  }
  // The skill table outlives this test, so the ramps go back to their own values before other
  // tests read them.
  for (int s : {kSkillPoisonWeapons, kSkillColdWeapons, kSkillLightningWeapons, kSkillFireWeapons, kSkillDiseaseWeapons})
    skills[s]->initRamps();
}

TEST_F(DarkElves, TheBodyChunkPicksTheArmoursHitSounds) {
  struct Case {
    int chunk;
    uint64_t material;
  } cases[] = {{0, kCreatureSoundChain}, {8, kCreatureSoundPlate}, {2, kCreatureSoundCloth}, {4, kCreatureSoundCloth}, {7, kCreatureSoundFlesh}, {27, kCreatureSoundFlesh}, {24, kCreatureSoundCloth}, {15, kCreatureSoundPlate}};
  MaleDarkElf* e = male("MaleDarkElfSpear");
  for (const Case& c : cases) {
    // The selection is a bit mask, one bit per chunk: chunk 8 becomes 256.
    e->chunkSelection = 1 << c.chunk;
    e->initType(true);
    // Comparing all four material bits at once demands that exactly one is set. As the same elf
    // serves every case, it also shows that the previous armour's bit is cleared.
    EXPECT_EQ(e->creatureFlags & (kCreatureSoundFlesh | kCreatureSoundCloth | kCreatureSoundChain | kCreatureSoundPlate), c.material) << c.chunk;
  }
}

TEST_F(DarkElves, TheMinibossNameIsItsKeyWithItsNumber) {
  MaleDarkElf* e = male("MaleDarkElfKnight");
  std::set<int> numbers;
  // The number is drawn from 1 to 16, and the set is ordered, so its first and last elements are
  // the smallest and largest drawn. In 200 draws both ends are all but certain to turn up.
  for (int i = 0; i < 200; ++i) {
    e->initMiniboss();
    numbers.insert(e->minibossIndex);
  }
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 16);
  // Fixed by hand so that the name, built from the current number, is known.
  e->minibossIndex = 7;
  EXPECT_STREQ(e->getMinibossName(), "MBDarkElf7");
}

// ---- fighting -----------------------------------------------------------------------------

TEST_F(DarkElves, SpecialKindTwoDoublesAboutHalfTheStrikes) {
  Creature* body = playerAt({20, 0, 0});
  MaleDarkElf* e = male("MaleDarkElfSpear");
  int doubled = 0;
  // Kind 0 goes first as the control: the counter must still be 0 after its 400 strikes, so
  // whatever it holds later comes from kind 2.
  for (int kind : {0, 2}) {
    e->specialKind = kind;
    for (int i = 0; i < 400; ++i) {
      int low = 5, high = 9;
      // The range is changed in place, so both ends are reset for each strike. They must double
      // together, 5 to 9 becoming 10 to 18; a half-changed range fails.
      e->strikeRange(body, &low, &high);
      ASSERT_TRUE((low == 5 && high == 9) || (kind == 2 && low == 10 && high == 18));
      doubled += low == 10;
    }
    if (kind == 0) { EXPECT_EQ(doubled, 0); }
  }
  // With an even chance, 400 strikes double 200 times on average with a standard deviation of 10,
  // so these limits lie five deviations away and chance alone hardly reaches them.
  EXPECT_GT(doubled, 150);
  EXPECT_LT(doubled, 250);
  // The slam glow shows; with no shadow points on either model no stream is
  // drawn between them (a pick modulo 0 would fault).
  EXPECT_EQ(e->glowColour[0], 142);
}

TEST_F(DarkElves, TheArchersFanSpreadsAroundItsAim) {
  // Shot for real: a ramp of three makes three arrows 1,000 apart.
  skills[kSkillMultiFire]->setCreatureRamp(2, 1, 3, 0.0f);
  Creature* body = playerAt({250, 0, 0});
  MaleDarkElf* e = male("MaleDarkElfArcher");
  e->specialKind = 5;
  e->setEnemy(body);
  e->setState(kMaleDarkElfShoot);
  e->stateTimer = 30;
  // Stops on the first frame that shows an arrow, so the yaws are read as released, before flight
  // or a hit can alter the set.
  for (int i = 0; i < 120 && e->state == kMaleDarkElfShoot && live<MultiFireProjectile>().empty(); ++i) frame(e);
  std::vector<int> yaws;
  // Yaw wraps at 16 bits, so it is read as signed: an arrow slightly to one side of 0 becomes a
  // small negative number and sorts before the others, where 65,036 would sort last instead of as
  // -500.
  for (MultiFireProjectile* p : live<MultiFireProjectile>()) yaws.push_back(static_cast<int16_t>(p->yaw));
  ASSERT_EQ(yaws.size(), 3u);
  std::sort(yaws.begin(), yaws.end());
  EXPECT_EQ(yaws[1] - yaws[0], 1000);
  EXPECT_EQ(yaws[2] - yaws[1], 1000);
  // Three arrows start 750 before the spread aim: the middle one lies 250
  // past it, and the aim itself within 900 of a straight shot at the player
  // ahead (yaw 0).
  EXPECT_LE(std::abs(yaws[1] - 250), 900);
  skills[kSkillMultiFire]->initRamps();
}

// Each row names the missile class that the archer's special kind should produce. The count
// includes derived classes, so the plain MissileWeapon rows check that something was released, not
// its exact class.
TEST_F(DarkElves, ArchersAndStarThrowersReleaseTheirMissiles) {
  struct Case {
    const char* name;
    int special, state;
    int (*count)();
  } cases[] = {
      {"MaleDarkElfArcher", 0, kMaleDarkElfShoot, [] { return static_cast<int>(live<MissileWeapon>().size()); }},
      {"MaleDarkElfArcher", 1, kMaleDarkElfShoot, [] { return static_cast<int>(live<ColdArrowProjectile>().size()); }},
      {"MaleDarkElfArcher", 2, kMaleDarkElfShoot, [] { return static_cast<int>(live<ExplodeArrowProjectile>().size()); }},
      {"MaleDarkElfArcher", 3, kMaleDarkElfShoot, [] { return static_cast<int>(live<FireArrowProjectile>().size()); }},
      {"MaleDarkElfArcher", 4, kMaleDarkElfShoot, [] { return static_cast<int>(live<PoisonArrowProjectile>().size()); }},
      {"MaleDarkElfStar", 0, kMaleDarkElfThrowOne, [] { return static_cast<int>(live<MissileWeapon>().size()); }},
      {"MaleDarkElfStar", 0, kMaleDarkElfThrowTwo, [] { return static_cast<int>(live<MissileWeapon>().size()); }},
  };
  for (const Case& c : cases) {
    Creature* body = playerAt({250, 0, 0});
    MaleDarkElf* e = male(c.name);
    e->specialKind = c.special;
    e->minDamage = 4;
    e->maxDamage = 10;
    e->setEnemy(body);
    e->setState(c.state);
    e->stateTimer = 40;
    int most = 0;
    // The peak is kept rather than the final count, since a missile may strike and vanish before
    // the elf leaves the state.
    for (int i = 0; i < 100 && e->state == c.state; ++i) {
      frame(e);
      most = std::max(most, c.count());
    }
    EXPECT_GE(most, 1) << c.name << " " << c.special << " " << c.state;
    if (c.state == kMaleDarkElfThrowOne) { EXPECT_EQ(most, 2) << "throw one releases on events 2 and 4"; }
    for (MissileWeapon* m : live<MissileWeapon>()) {
      EXPECT_EQ(m->minDamage, 4);
      // The elf's own range is 4 to 10, but its missiles carry 4 to 5: the low end is kept and the
      // high end is cut.
      EXPECT_EQ(m->maxDamage, 5);
      if (e->type == MaleDarkElf::kStar) {
        EXPECT_EQ(m->spinAxis, 2);
        EXPECT_EQ(m->spinSpeed, 3000);
      }
    }
    // Missiles left over from this case would be counted in the next one.
    objectClear();
  }
}

// A swing whose timer drew 0 still plays out and lands its blow; the timer
// counts only after the swing (the rule every melee fighter shares).
TEST_F(DarkElves, ASwingWhoseTimerDrewZeroPlaysOutAndStrikes) {
  for (const char* name : {"MaleDarkElfSoldier", "FemaleDarkElfSoldier"}) {
    SCOPED_TRACE(name);
    DarkElfCommon* e = name[0] == 'M' ? static_cast<DarkElfCommon*>(male(name)) : female(name);
    e->active = 1;
    auto* v = new Victim({e->pos.x + 20.0f, e->pos.y, 0.0f}, true, 0);
    e->setEnemy(v);
    e->setState(6);
    ASSERT_EQ(e->state, 6);
    // This must follow the change of state, which sets the timer itself and would overwrite the 0.
    e->stateTimer = 0;  // the timer's draw was 0
    int frames = 0;
    while (e->state == 6 && frames < 400) {
      frame(e);
      ++frames;
    }
    EXPECT_GT(frames, 30) << "the swing is not cut short";
    // Exactly one hurt: a swing that ran on must not strike twice either.
    EXPECT_EQ(v->hurts.size(), 1u) << "its blow lands";
    // The elf still holds the victim as its enemy, so the elf goes first.
    delete e;
    delete v;
  }
}

// A raised guard matters only for elves with a blocking animation: the soldiers and the knight
// play a block, while a guarded spearman plays the common reaction instead of his spear one.
TEST_F(DarkElves, HitReactionsFollowTheGuardAndAreRefusedMidSwingOrStunned) {
  struct Case {
    const char* name;
    bool guarded;
    int row;
  } cases[] = {{"MaleDarkElfSoldier", true, kMdeOhwBlockHit}, {"MaleDarkElfKnight", true, kMdeDhwBlokHit},
               {"MaleDarkElfSpear", true, kMdeHitReact},      {"MaleDarkElfSoldier", false, kMdeHitReact},
               {"MaleDarkElfKnight", false, kMdeHitReact},    {"MaleDarkElfSpear", false, kMdeSpearHitReact},
               {"MaleDarkElfArcher", false, kMdeBowHitReact}, {"FemaleDarkElfSoldier", true, kFdeSldBlockHit},
               {"FemaleDarkElfSoldier", false, kFdeSldHitReaction},
               {"FemaleDarkElfNecro", false, kFdeNecHitReaction}};
  for (const Case& c : cases) {
    DarkElfCommon* e = c.name[0] == 'M' ? static_cast<DarkElfCommon*>(male(c.name)) : female(c.name);
    e->setState(kStatePursueIdle);
    // The flag is raised after the change to pursuit, because a change of state clears the guard.
    if (c.guarded) e->creatureFlags |= kCreatureFrontalBlock;
    // No kind of blow is recorded, which leaves the plain reaction; a knock-down bit here would
    // select other rows.
    e->hurtKinds = 0;
    e->setState(kStateHit);
    EXPECT_EQ(e->state, kStateHit);
    EXPECT_TRUE(playing(e, c.row)) << c.name << " " << c.guarded;
    EXPECT_FALSE(e->guardRaised()) << "a change clears the guard";
    delete e;
  }
  // A stunned elf keeps its stun; a male mid-swing keeps swinging, a female
  // does not.
  MaleDarkElf* m = male("MaleDarkElfSoldier");
  m->setState(kStateStunned);
  m->setState(kStateHit);
  EXPECT_EQ(m->state, kStateStunned);
  // The stun refuses the hit reaction but not a swing, so the same elf can go on to the next
  // check.
  m->setState(6);
  // Confirms that the swing's animation has this bit up before the hit arrives, so that the
  // refusal below is one made in mid-swing.
  ASSERT_TRUE(m->anim.flags & 8);
  m->setState(kStateHit);
  EXPECT_EQ(m->state, 6);
  FemaleDarkElf* f = female("FemaleDarkElfSoldier");
  f->setState(kStateStunned);
  f->setState(kStateHit);
  EXPECT_EQ(f->state, kStateStunned);
  f->setState(6);
  f->setState(kStateHit);
  EXPECT_EQ(f->state, kStateHit);
}

TEST_F(DarkElves, AKnockDownPlaysBothPartsAndEndsInPursuit) {
  FemaleDarkElf* f = female("FemaleDarkElfSoldier");
  f->setState(kStatePursueIdle);
  // This bit in the recorded blow kinds turns the hit reaction into a knock-down.
  f->hurtKinds = 0x100000;
  f->setState(kStateHit);
  ASSERT_EQ(f->state, kStateHit);
  int part = -1;
  // The knock-down rows lie in four pairs, the fall and then its get-up, and one pair is picked at
  // random. For k = 2 the fall is four rows past the first and the get-up five.
  for (int k = 0; k < 4; ++k)
    if (playing(f, kFdeKnockdown1a + 2 * k)) part = k;
  ASSERT_GE(part, 0);
  EXPECT_TRUE(playing(f, kFdeKnockdown1a + 2 * part + 1)) << "the get-up is queued";
  int frames = 0;
  while (f->state == kStateHit && frames < 400) {
    frame(f);
    ++frames;
  }
  // The get-up is already queued at the start, so the frame count shows that it waited for the
  // fall instead of replacing it.
  EXPECT_GT(frames, 60) << "the knock-down's first part plays out first";
  EXPECT_NE(f->state, kStateHit);
}

TEST_F(DarkElves, AnAlertTurnsAShieldBearerToGuardOnlyFromAhead) {
  Creature* body = playerAt({200, 0, 0});
  Creature* behind = playerAt({-200, 0, 0});
  // The elf stands at the origin facing along +x, so one source is ahead and the other behind.
  // Changing one condition at a time shows that the guard needs a shield bearer, in pursuit,
  // alerted with kind 2, from the front.
  struct Case {
    const char* name;
    int state;
    GameObject* source;
    int kind;
    bool guards;
  } cases[] = {{"MaleDarkElfSoldier", kStatePursueIdle, body, 2, true},
               {"MaleDarkElfSoldier", kStatePursueIdle, behind, 2, false},
               {"MaleDarkElfSoldier", kStatePursueIdle, body, 1, false},
               {"MaleDarkElfSoldier", kStateIdle, body, 2, false},
               {"MaleDarkElfKnight", kStatePursueIdle, body, 2, false},
               {"FemaleDarkElfSoldier", kStatePursueIdle, body, 2, true}};
  for (const Case& c : cases) {
    DarkElfCommon* e = c.name[0] == 'M' ? static_cast<DarkElfCommon*>(male(c.name)) : female(c.name);
    e->setState(c.state);
    // Written directly as well, so that the case starts in the wanted state even if the change was
    // refused or led elsewhere.
    e->state = static_cast<int16_t>(c.state);
    e->msg_alert(c.kind, 100.0f, c.source->pos, c.source);
    // The two sexes number their guard states in separate enums, so both are cast to int for one
    // comparison.
    const int guard = c.name[0] == 'M' ? static_cast<int>(kMaleDarkElfGuard) : static_cast<int>(kFemaleDarkElfGuard);
    EXPECT_EQ(e->state == guard, c.guards) << c.name << " " << c.kind;
    EXPECT_EQ(e->guardRaised(), c.guards);
    delete e;
  }
}

TEST_F(DarkElves, ANecromancerRetreatsFromACloseEnemyElseCasts) {
  struct Case {
    float distance;
    int state;
  } cases[] = {{60, kFemaleDarkElfRetreat}, {300, kFemaleDarkElfCast}};
  // The two distances lie well to either side of the range at which she backs away; the exact
  // limit is not pinned here. A single frame of pursuit must make the choice.
  for (const Case& c : cases) {
    Creature* body = playerAt({c.distance, 0, 0});
    FemaleDarkElf* f = female("FemaleDarkElfNecro");
    f->setEnemy(body);
    f->setState(kStatePursue);
    frame(f);
    EXPECT_EQ(f->state, c.state) << c.distance;
    objectClear();
  }
}

// ---- death, drops and raising -------------------------------------------------------------

TEST_F(DarkElves, DeathDropsTheHeldModelsOnceAndNoneWhenDisintegrating) {
  struct Case {
    const char* name;
    bool disintegrating;
    int drops;
  } cases[] = {{"MaleDarkElfAssassin", false, 2}, {"MaleDarkElfSoldier", false, 2}, {"MaleDarkElfArcher", false, 1},
               {"MaleDarkElfSoldier", true, 0},   {"FemaleDarkElfSoldier", false, 2}, {"FemaleDarkElfNecro", false, 0}};
  for (const Case& c : cases) {
    DarkElfCommon* e = c.name[0] == 'M' ? static_cast<DarkElfCommon*>(male(c.name)) : female(c.name);
    // This flag is what marks an elf as disintegrating for its death, and it must be set before
    // the change to dead, which is when the drops are made.
    if (c.disintegrating) e->flags |= kObjNoGridDraw;
    // Counting the difference keeps props that were there already out of the result.
    const int before = props();
    e->setState(kStateDead);
    EXPECT_EQ(props() - before, c.drops) << c.name;
    if (!c.disintegrating) {
      // Emptying the slots is what stops the second death below from dropping the same models
      // again.
      EXPECT_EQ(e->weapon1, 0);
      EXPECT_EQ(e->weapon2, 0);
      EXPECT_EQ(e->shield, 0);
    }
    e->setState(kStateDead);
    EXPECT_EQ(props() - before, c.drops) << c.name << ": a second death drops nothing more";
    objectClear();
  }
}

TEST_F(DarkElves, ANecromancerRaisesAFallenSisterExceptInTheIslandCaves) {
  struct Case {
    const char* level;
    bool raised;
  } cases[] = {{"marches", true}, {"ISLCAVES2", false}, {"islcaves", false}};
  for (const Case& c : cases) {
    // Both spellings of the caves must forbid raising, so neither letter case nor a trailing
    // number may matter.
    std::strcpy(levelName.current, c.level);
    Creature* body = playerAt({300, 0, 0});
    // The sister lies to the side, while the player stands 300 ahead, far enough for the
    // necromancer to cast instead of retreating.
    FemaleDarkElf* fallen = female("FemaleDarkElfSoldier", {0, 120, 0});
    fallen->health = 0.0f;
    fallen->damageTaken = 5.0f;  // felled the way blows fell her
    frame(fallen);
    ASSERT_EQ(fallen->state, kStateDead);
    // Lets the death animation run to its held last frame before the necromancer appears; the
    // assertion after it catches a fall that never settles.
    for (int i = 0; i < 200 && !(fallen->anim.flags & kAnimHeldEnd); ++i) frame(fallen);
    ASSERT_TRUE(fallen->anim.flags & kAnimHeldEnd);
    // Death took her sword, so a sword in her hand later can only have come from the raising.
    ASSERT_EQ(fallen->sword(), 0);
    FemaleDarkElf* n = female("FemaleDarkElfNecro");
    n->setEnemy(body);
    bool raisedSeen = false;
    // A cast is not certain to be the raising, so up to six are tried, ending at the first that
    // gets her up.
    for (int cast = 0; cast < 6 && !raisedSeen; ++cast) {
      n->setState(kFemaleDarkElfCast);
      runWhile(n, kFemaleDarkElfCast, 60);
      raisedSeen = fallen->state != kStateDead;
    }
    EXPECT_EQ(raisedSeen, c.raised) << c.level;
    if (c.raised) {
      // Fresh weapons and hit points, a blue glow, and no loot next time.
      EXPECT_EQ(fallen->state, kStateIdle);
      EXPECT_GT(fallen->health, 0.0f);
      EXPECT_TRUE(fallen->sword() == kFdeSword1 || fallen->sword() == kFdeSword2);
      EXPECT_NE(fallen->shield, 0);
      EXPECT_EQ(fallen->glowColour[1], 128);
      EXPECT_EQ(fallen->glowColour[2], 255);
      EXPECT_TRUE(fallen->creatureFlags & kCreatureSpawnedDead);
      EXPECT_FALSE(fallen->flags & (kObjPassable | kObjNeverTarget));
      // She must be back on a run list, or she would stand there without being run.
      EXPECT_TRUE(onRunList(fallen));
    } else {
      EXPECT_GE(live<DiseaseBolt>().size() + live<PoisonRain>().size(), 1u) << "she cast instead";
    }
    objectClear();
  }
  // The level name is shared, so it is put back.
  std::strcpy(levelName.current, "marches");
}

// ---- the save tail ------------------------------------------------------------------------

TEST_F(DarkElves, TheSaveTailIsWrittenLittleEndianAndReloadsTheElf) {
  MaleDarkElf* e = male("MaleDarkElfSoldier");
  e->shield = kMdeShield3;
  e->specialKind = 4;
  e->health = 37.0f;
  uint8_t rec[256] = {};
  const int n = e->msg_save(rec);
  // The male's own part is the last 20 bytes of the record: five 32-bit words holding type, first
  // weapon, second weapon, shield and special kind. Counting back from the end keeps the test
  // independent of the length of the common part.
  const int base = n - 20;
  // Spelling out single bytes pins the byte order on any host. Each weapon and shield row must fit
  // in one byte to stand in this list.
  const uint8_t golden[20] = {2, 0, 0, 0, kMdeSwordRight, 0, 0, 0, 0, 0, 0, 0, kMdeShield3, 0, 0, 0, 4, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(rec + base, rec + n), std::vector<uint8_t>(golden, golden + 20));
  // The record is loaded into an archer on purpose, so that a type or weapon left over from
  // creation would show.
  MaleDarkElf* back = male("MaleDarkElfArcher", {5, 5, 0});
  ASSERT_EQ(back->msg_load(rec, n), n);
  EXPECT_EQ(back->type, MaleDarkElf::kSoldier);
  EXPECT_EQ(back->weapon1, kMdeSwordRight);
  EXPECT_EQ(back->shield, kMdeShield3);
  EXPECT_EQ(back->specialKind, 4);
  EXPECT_EQ(back->health, 37.0f) << "a reload keeps the saved hit points";
  // Glow and attribute are not among the five words; loading works them out again from the type
  // and special kind, here a soldier of kind 4.
  EXPECT_EQ(back->glowType, 1);
  EXPECT_EQ(back->weaponItem.attributes[0].id, 24);

  // Every variant's own kit reloads, an archer's nocked arrow too.
  for (const char* name : {"MaleDarkElfArcher", "MaleDarkElfSpear", "MaleDarkElfSoldier", "MaleDarkElfKnight",
                           "MaleDarkElfStar", "MaleDarkElfAssassin"}) {
    MaleDarkElf* v = male(name);
    // A new archer's second slot is empty, so the arrow is put in by hand to cover that saved
    // form.
    if (v->type == MaleDarkElf::kArcher) v->weapon2 = kMdeArrow;
    const int len = v->msg_save(rec);
    MaleDarkElf* r = male("MaleDarkElfSpear");
    ASSERT_EQ(r->msg_load(rec, len), len) << name;
    EXPECT_EQ(r->type, v->type);
    EXPECT_EQ(r->weapon1, v->weapon1) << name;
    EXPECT_EQ(r->weapon2, v->weapon2) << name;
    EXPECT_EQ(r->shield, v->shield) << name;
  }

  FemaleDarkElf* f = female("FemaleDarkElfSoldier");
  f->sword() = kFdeSword2;
  f->shield = kFdeShield1;
  f->specialKind = 3;
  const int m = f->msg_save(rec);
  // The female's part is one word shorter, 16 bytes: type, sword, shield and special kind, as she
  // has no second weapon to save.
  const uint8_t goldenF[16] = {0, 0, 0, 0, kFdeSword2, 0, 0, 0, kFdeShield1, 0, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(rec + m - 16, rec + m), std::vector<uint8_t>(goldenF, goldenF + 16));
  FemaleDarkElf* fb = female("FemaleDarkElfNecro");
  ASSERT_EQ(fb->msg_load(rec, m), m);
  EXPECT_EQ(fb->type, FemaleDarkElf::kSoldier);
  EXPECT_EQ(fb->sword(), kFdeSword2);
  EXPECT_EQ(fb->glowType, 7);
}

// Star throwers never roll a special kind, yet kind 4 is accepted on loading and kept as it is. It
// gives neither glow nor attribute, and is not refused as a malformed record.
TEST_F(DarkElves, AStarThrowerRestoredWithSpecialKindFourGetsNothing) {
  MaleDarkElf* e = male("MaleDarkElfStar");
  e->specialKind = 4;
  uint8_t rec[256] = {};
  const int n = e->msg_save(rec);
  MaleDarkElf* back = male("MaleDarkElfStar");
  ASSERT_EQ(back->msg_load(rec, n), n);
  EXPECT_EQ(back->specialKind, 4);
  EXPECT_EQ(back->glowType, 0);
  EXPECT_EQ(back->weaponItem.attributes[0].id, -1);
}

TEST_F(DarkElves, MalformedSaveTailsAreRefusedWithALoggedLine) {
  // The words replace the elf's own part of a good record, in saved order; a female uses the first
  // four and ignores the fifth. Apart from the shortened record, whose words are valid, each case
  // breaks a rule on the values.
  struct Case {
    bool maleClass;
    int32_t words[5];
    int cut;  // bytes taken off the record's end
  } cases[] = {
      {true, {6, 0, 0, 0, 0}, 0},                       // no seventh variant
      {true, {-1, 0, 0, 0, 0}, 0},
      {true, {2, kMdeBow, 0, 0, 0}, 0},                 // a soldier holding a bow
      {true, {2, kMdeSwordRight, 0, 999, 0}, 0},        // a shield row past the map
      {true, {1, kMdeSpear, 0, kMdeShield1, 0}, 0},     // a spearman with a shield
      {true, {0, kMdeBow, kMdeArrow, 0, 6}, 0},         // special kind 6
      {true, {1, kMdeSpear, 0, 0, 5}, 0},               // only archers shoot a fan
      {true, {2, kMdeSwordRight, 0, kMdeShield1, 1}, 4},  // the record ends early
      {false, {2, 0, 0, 0, 0}, 0},
      {false, {0, kFdeShield1, kFdeShield1, 0, 0}, 0},  // a shield as the sword
      {false, {1, kFdeSword1, 0, 0, 0}, 0},             // a necromancer with a sword
      {false, {0, kFdeSword1, 0, 4, 0}, 0},
  };
  for (const Case& c : cases) {
    DarkElfCommon* e = c.maleClass ? static_cast<DarkElfCommon*>(male("MaleDarkElfSoldier")) : female("FemaleDarkElfSoldier");
    uint8_t rec[256] = {};
    const int n = e->msg_save(rec);
    const int words = c.maleClass ? 5 : 4;
    // Overwrites from the start of that part: for a male, word 3 lands at n - 20 + 12 = n - 8, the
    // shield.
    for (int i = 0; i < words; ++i) creaturePutWord(rec, n - 4 * words + 4 * i, c.words[i]);
    // Made anew for each case and after the save, so that only this load's message can satisfy the
    // check.
    LogCapture log;
    // Loading returns the record's length on success and -1 on refusal. With a cut of 4 the last
    // word, the special kind, is missing.
    EXPECT_EQ(e->msg_load(rec, n - c.cut), -1) << c.words[0] << " " << c.words[1] << " " << c.words[3];
    EXPECT_TRUE(log.contains("DarkElf")) << log.text();
    delete e;
  }
}

TEST_F(DarkElves, ABadRecordInALevelSaveIsNotMadeAndTheRestLoad) {
  gameobjInit();
  // The two knights stand at different places so that the survivor can be told by its position.
  auto* good = static_cast<MaleDarkElf*>(objectCreateByName(const_cast<char*>("MaleDarkElfKnight"), {10, 0, 0}, 0, nullptr));
  auto* bad = static_cast<MaleDarkElf*>(objectCreateByName(const_cast<char*>("MaleDarkElfKnight"), {90, 0, 0}, 0, nullptr));
  ASSERT_NE(good, nullptr);
  ASSERT_NE(bad, nullptr);
  good->health = 21.0f;
  // Saving writes the wrong weapon as it stands; the check comes on loading.
  bad->weapon1 = kMdeBow;  // not a knight's
  // Words of 64 bits give the block 8-byte alignment, and 8,192 of them make the 65,536 bytes
  // passed as its capacity.
  std::vector<uint64_t> block(8192);
  const int size = objectGetSaveData(reinterpret_cast<char*>(block.data()), 8 * 8192);
  ASSERT_GT(size, 0);
  // Both knights are removed first, so whatever is found afterwards was made by the load.
  objectClear();
  LogCapture log;
  // One refused record does not fail the whole load, which still returns a positive result.
  ASSERT_GT(objectPutSaveData(reinterpret_cast<char*>(block.data()), 0, size), 0);
  std::vector<MaleDarkElf*> back = live<MaleDarkElf>();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->pos.x, 10.0f);
  EXPECT_EQ(back[0]->health, 21.0f);
  EXPECT_TRUE(log.contains("not made")) << log.text();
  // The create-by-name function is global, so it is taken out again for the tests that follow.
  objectSetCreateByNameFunction(nullptr);
}

// ---- copies -------------------------------------------------------------------------------

TEST_F(DarkElves, AClonedElfKeepsItsKitButJoinsNoList) {
  Creature* body = playerAt({100, 0, 0});
  MaleDarkElf* e = male("MaleDarkElfAssassin");
  e->setEnemy(body);
  e->specialKind = 1;
  // Applies kind 1, giving attribute 23, so the copy has something beyond its weapons to carry
  // over.
  e->initType(true);
  auto* copy = static_cast<MaleDarkElf*>(e->clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->type, e->type);
  EXPECT_EQ(copy->weapon1, e->weapon1);
  EXPECT_EQ(copy->weapon2, e->weapon2);
  EXPECT_EQ(copy->weaponItem.attributes[0].id, 23);
  EXPECT_EQ(copy->enemyObject(), body) << "the enemy link is made again, one way";
  EXPECT_FALSE(onRunList(copy));
  // The copy is on no run list, so the test frees it itself. Doing so must leave the original's
  // enemy link and its place on the list untouched, as the last two checks show.
  delete copy;
  EXPECT_EQ(e->enemyObject(), body);
  EXPECT_TRUE(onRunList(e));
}

}  // namespace
