/*
 * Checks how a mudgrell gets its weapon and elemental variant, and how it fights, swims and
 * survives a save. The tests create one by class name, often overwrite its variant, state or timer
 * by hand, and then step it with frame() until the state changes or a cap on the loop is reached.
 * What it shot is found by walking the run lists, so the shots of one case have to be cleared away
 * before the next case counts its own.
 */
#include "gamecore/creatures1/folk/mudgrell.h"

#include <algorithm>
#include <string>

#include "gamecore/objects/missile.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"

namespace {

class Mudgrells : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    addKindLump(mudgrellResourceMap);
  }
  // The kind is copied into a local string because makeMudgrell takes a writable char pointer. The
  // cast is unchecked, and a null result comes back as null.
  Mudgrell* make(const char* kind, Point3 p = {0, 0, 0}) {
    std::string name = kind;
    return static_cast<Mudgrell*>(makeMudgrell(p, 0, nullptr, name.data()));
  }
  // The live arrows of a kind on the run lists.
  template <class T>
  static int arrows() {
    // The callback captures nothing, so it reaches the count through a static, which has to be
    // zeroed on each call. The dynamic_cast also counts classes derived from T.
    static int n;
    n = 0;
    objectIterateRunLists([](GameObject* o) { n += dynamic_cast<T*>(o) != nullptr; });
    return n;
  }
  // With several darts in flight the last one visited is returned, and with none null. The
  // elemental arrows are not MissileWeapons, which is why the shooting test can expect null here
  // while an arrow is flying.
  static MissileWeapon* dart() {
    static MissileWeapon* found;
    found = nullptr;
    objectIterateRunLists([](GameObject* o) {
      if (auto* m = dynamic_cast<MissileWeapon*>(o)) found = m;
    });
    return found;
  }
};

// The name is matched without regard to case and with trailing text allowed, while the bare name
// gives a trident that is never elemental.
TEST_F(Mudgrells, TheClassNamePicksTheWeaponAndElementalVariants) {
  struct Case {
    const char* name;
    int weapon, maxVariant;
  } cases[] = {{"MudgrellTrident", kMudgrellTrident, 2},
               {"MUDGRELLBLOWGUN", kMudgrellBlowgun, 4},
               {"Mudgrell", kMudgrellTrident, 0},
               {"MudgrellTridentX", kMudgrellTrident, 2}};
  for (const Case& c : cases) {
    int elemental = 0;
    // The variant is drawn at random, so it takes many creatures to judge the odds. One in ten of
    // 300 is 30, and the limits below accept 11 to 59.
    for (int i = 0; i < 300; ++i) {
      Mudgrell* m = make(c.name, {static_cast<float>(i), 0, 0});
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->weaponIndex, c.weapon) << c.name;
      EXPECT_GE(m->variant(), 0);
      EXPECT_LE(m->variant(), c.maxVariant) << c.name;
      elemental += m->variant() != 0;
      delete m;
    }
    if (c.maxVariant) {
      EXPECT_GT(elemental, 10) << c.name << ": one in ten";
      EXPECT_LT(elemental, 60) << c.name;
    } else {
      EXPECT_EQ(elemental, 0);
    }
  }
}

TEST_F(Mudgrells, TheVariantSetsTheGlowAndTheWeaponsElement) {
  // Fixed ramps make the expected damage known: the low value is 10 or 20, and the high value may
  // lie up to a fifth above it, so 10 to 12 or 20 to 24.
  skills[kSkillPoisonWeapons]->setCreatureRamp(0, 1, 10, 0.0f);
  skills[kSkillColdWeapons]->setCreatureRamp(0, 1, 20, 0.0f);
  struct Case {
    const char* name;
    int variant, glow, attribute, low;
  } cases[] = {
      {"MudgrellTrident", 0, 0, -1, 0},  {"MudgrellTrident", 1, 4, 23, 10}, {"MudgrellTrident", 2, 3, 22, 20},
      {"MudgrellBlowgun", 0, 0, -1, 0},  {"MudgrellBlowgun", 1, 4, -1, 0},  {"MudgrellBlowgun", 2, 3, -1, 0},
      {"MudgrellBlowgun", 3, 2, -1, 0},  {"MudgrellBlowgun", 4, 2, -1, 0},
  };
  for (const Case& c : cases) {
    Mudgrell* m = make(c.name);
    // The variant is kept in kindData[0], and initAttackVariant has to run after it is written for
    // the glow and the weapon to follow. An attribute id of -1 marks an empty slot, so a blowgun's
    // variant changes the glow but adds no attribute to the weapon.
    m->kindData[0] = c.variant;
    m->initAttackVariant();
    m->initAttackVariant();  // a second call replaces, never adds
    EXPECT_EQ(m->glowType, c.glow) << c.name << " " << c.variant;
    EXPECT_EQ(m->weaponDesc.attributes[0].id, c.attribute) << c.name << " " << c.variant;
    EXPECT_EQ(m->weaponDesc.attributes[1].id, -1);
    if (c.attribute > 0) {
      EXPECT_EQ(m->weaponDesc.attributes[0].value[0], c.low);
      EXPECT_GE(m->weaponDesc.attributes[0].value[1], c.low);
      EXPECT_LE(m->weaponDesc.attributes[0].value[1], c.low + c.low / 5);
    }
    delete m;
  }
  // The skills table outlives this test, so the ramps changed at the top are initialised again for
  // whatever runs next.
  skills[kSkillPoisonWeapons]->initRamps();
  skills[kSkillColdWeapons]->initRamps();
}

TEST_F(Mudgrells, ABlowgunBacksOffFromACloseEnemyThenPursues) {
  Creature* body = playerAt({50, 0, 0});
  Mudgrell* m = make("MudgrellBlowgun");
  m->setEnemy(body);
  m->setState(kStatePursue);
  frame(m);
  ASSERT_EQ(m->state, kMudgrellBackOff);
  int frames = 0;
  // The cap of 400 frames ends the loop even if the state never changes; the limit expected of the
  // creature is the tighter one below.
  while (m->state == kMudgrellBackOff && frames < 400) {
    frame(m);
    ++frames;
  }
  EXPECT_LE(frames, 151);
  EXPECT_NE(m->state, kMudgrellBackOff);
}

TEST_F(Mudgrells, ShootingFiresTheVariantsShotUnlessItsTimerIsZero) {
  struct Case {
    int variant;
    int (*arrow)();  // null: the plain dart
  } cases[] = {{0, nullptr},
               {1, arrows<PoisonArrowProjectile>},
               {2, arrows<ColdArrowProjectile>},
               {3, arrows<ExplodeArrowProjectile>},
               {4, arrows<FireArrowProjectile>}};
  // Each round needs its own player and shooter, and objectClear at its end removes them with the
  // shot, so that a count of 1 means this round's arrow.
  for (const Case& c : cases) {
    Creature* body = playerAt({250, 0, 0});
    Mudgrell* m = make("MudgrellBlowgun");
    m->kindData[0] = c.variant;
    m->minDamage = 4;
    m->maxDamage = 10;
    m->setEnemy(body);
    m->setState(kMudgrellShoot);
    // Written after setState, so that this value stands whatever entering the state put there.
    m->stateTimer = 20;
    for (int i = 0; i < 40 && m->state == kMudgrellShoot; ++i) frame(m);
    if (c.arrow) {
      EXPECT_EQ(c.arrow(), 1) << c.variant;
      EXPECT_EQ(dart(), nullptr);
    } else {
      MissileWeapon* d = dart();
      ASSERT_NE(d, nullptr);
      // The creature's range of 4 to 10 reaches the dart as 4 to 5: the minimum is carried over
      // and the maximum is lowered.
      EXPECT_EQ(d->minDamage, 4);
      EXPECT_EQ(d->maxDamage, 5);
      EXPECT_EQ(d->damageTypes, 4);
    }
    objectClear();
  }
  // A timer drawn as 0 ends the state on its first frame, before the dart.
  Creature* body = playerAt({250, 0, 0});
  Mudgrell* m = make("MudgrellBlowgun");
  m->kindData[0] = 1;
  m->setEnemy(body);
  m->setState(kMudgrellShoot);
  m->stateTimer = 0;
  frame(m);
  EXPECT_EQ(m->state, kStatePursue);
  EXPECT_EQ(arrows<PoisonArrowProjectile>(), 0);
}

TEST_F(Mudgrells, ALongFightsDartsAllEndTheirFlightAndGiveTheirLinksBack) {
  // Five blowguns shooting at a standing player for two minutes, the level
  // run as a frame runs it: every dart flies out its life and is gone, so
  // the link pool is as full at the end as a minute in.
  cheatInvulnerability = 1;
  Creature* body = playerAt({0, 0, 0});
  playerSetObject(0, static_cast<Player*>(body));
  for (int i = 0; i < 5; ++i) {
    // The five stand in a row at x -400, -200, 0, 200 and 400, all 250 to one side of the player.
    Mudgrell* m = make("MudgrellBlowgun", {static_cast<float>(200 * i - 400), 250, 0});
    m->homeRange = 3000.0f;
    m->setEnemy(body);
  }
  int shotsSeen = 0, atAMinute = 0, mostDarts = 0;
  for (int f = 1; f <= 6000; ++f) {
    ++frameNm;
    runObjectsTask();
    const int darts = arrows<MissileWeapon>();
    // Counts frames with a plain dart in the air, not darts fired; elemental arrows are not
    // included.
    shotsSeen += darts > 0;
    mostDarts = std::max(mostDarts, darts);
    // The baseline is taken at half time, when shooting is well under way, so a steady loss of
    // links shows up as a lower count at the end.
    if (f == 3000) atAMinute = listNmFree();
  }
  // Objects still waiting on the delete list are removed first, so their links are not counted as
  // missing.
  objectProcessDeleteList();
  EXPECT_GT(shotsSeen, 100) << "the blowguns shot";
  EXPECT_LT(mostDarts, 40) << "darts end their flight";
  EXPECT_GE(listNmFree(), atAMinute - 16) << "the links come back";
  cheatInvulnerability = 0;
}

// A change counts here only while the creature is in the water: stepping out of it, or water
// coming up ahead of a walker on land, gives false.
TEST_F(Mudgrells, CrossingWaterRestartsTheWalkOrSwim) {
  struct Case {
    int wasIn, in, wasAhead, ahead;
    bool crossing;
  } cases[] = {
      {0, 1, 0, 0, true},  // waded in
      {1, 1, 1, 0, true},  // land ahead
      {1, 1, 1, 1, false}, {0, 0, 0, 1, false}, {1, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    Mudgrell* m = make("MudgrellTrident");
    m->wasInWater = static_cast<int8_t>(c.wasIn);
    m->inWater = static_cast<int8_t>(c.in);
    m->wasWaterAhead = static_cast<int8_t>(c.wasAhead);
    m->waterAhead = static_cast<int8_t>(c.ahead);
    EXPECT_EQ(m->bCrossingWater(), c.crossing) << c.wasIn << c.in << c.wasAhead << c.ahead;
    delete m;
  }
}

TEST_F(Mudgrells, ATridentLeapDealsNoDamage) {
  Creature* body = playerAt({350, 0, 0});
  body->health = body->maxHealth = 100.0f;
  Mudgrell* m = make("MudgrellTrident");
  // A very high rating, so that unharmed health is not put down to a missed blow.
  m->attackRating = 10000;
  m->setEnemy(body);
  m->setState(kStatePursue);
  frame(m);
  ASSERT_EQ(m->state, kMudgrellLeap);
  for (int i = 0; i < 70 && m->state == kMudgrellLeap; ++i) frame(m);
  EXPECT_EQ(body->health, 100.0f);
  EXPECT_NE(m->state, kMudgrellLeap);
}

// Weapon and variant are corrected separately: weapon 18 becomes 0 but keeps its variant 1, while
// a blowgun with variant -3 stays a blowgun with variant 0. A creature saved with no health comes
// back with weapon 0.
TEST_F(Mudgrells, SavedWeaponAndVariantAreCheckedOnLoad) {
  struct Case {
    int32_t weapon, variant;
    bool dead;
    int32_t weaponAfter, variantAfter;
  } cases[] = {
      {kMudgrellTrident, 2, false, kMudgrellTrident, 2}, {kMudgrellBlowgun, 4, false, kMudgrellBlowgun, 4},
      {0, 0, false, 0, 0},   {18, 1, false, 0, 1},  {-1, 5, false, 0, 0},
      {kMudgrellBlowgun, -3, false, kMudgrellBlowgun, 0}, {kMudgrellTrident, 1, true, 0, 1},
  };
  for (const Case& c : cases) {
    Mudgrell* m = make("MudgrellTrident");
    m->health = c.dead ? 0.0f : 20.0f;
    m->weaponIndex = c.weapon;
    m->kindData[0] = c.variant;
    uint8_t record[64] = {};
    const int n = m->msg_save(record);
    Mudgrell* loaded = make("MudgrellTrident", {0, 200, 0});
    // The load has to consume exactly as many bytes as the save wrote, or whatever follows in a
    // saved stream would be read from the wrong place.
    EXPECT_EQ(loaded->msg_load(record, n), n);
    EXPECT_EQ(loaded->weaponIndex, c.weaponAfter) << c.weapon;
    EXPECT_EQ(loaded->variant(), c.variantAfter) << c.variant;
    objectClear();
  }
}

}  // namespace
