/*
 * Exercises demons and souls on flat test ground: a demon's variants, combo, torment of souls and
 * falling weapon, and a soul's freed, carried, thrown and dying states. Creatures are put in a
 * state with setState, then stepped with frame until a condition or a frame limit is met. Chance
 * is handled by seeding randState or by counting over many creatures. The link tests remove
 * creatures in differing orders, since souls, carriers and targets are linked to one another. The
 * level name, the particles and the skills' ramps are global and outlast a creature, so they are
 * set again at the end.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "gamecore/creatures1/underworld/demon.h"
#include "gamecore/creatures1/underworld/soul.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/creatures2/minion.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tools/writers/sample/creature_writer.h"

namespace {

// Adds up the particles in all streams of globalSystem, so the tests compare a count before with a
// count after instead of expecting a fixed total.
int sparksOf(ParticleDef& def) {
  int n = 0;
  for (const ParticleStream& s : globalSystem.streams)
    forEachParticle(s, [&](int, int, P_Particle*) { ++n; });
  (void)def;
  return n;
}

class DemonsAndSouls : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    P_Init();
    addKindLump(demonResourceMap, 60);
    // The two models give souls the shadow points their sparks come from. BareSouls below leaves
    // them out and gets no sparks.
    addKindLump(soulResourceMap, 30, {{"soul1.vif", pointedBody()}, {"soul2.vif", pointedBody()}});
    addKindLump(minionResourceMap, 60);  // the carriers
  }
  void TearDown() override {
    // Done here rather than in the hub test, so that the name is cleared even when a test stops
    // early at a failed ASSERT.
    std::strcpy(levelName.current, "");
    P_Clear();
    CreatureKinds::TearDown();
  }
  // makeDemon draws a variant by chance, so it is overwritten here. initAttackVariant must follow,
  // because it sets up the weapon from the variant.
  Demon* demon(int variant, Point3 p = {0, 0, 0}) {
    Demon* d = static_cast<Demon*>(makeDemon(p, 0, nullptr));
    d->kindData[0] = variant;
    d->initAttackVariant();
    return d;
  }
  Soul* soul(Point3 p, Minion* carrier = nullptr) { return static_cast<Soul*>(makeSoul(p, 0, nullptr, carrier)); }
  static int props() {
    // Static so that the lambda, which captures nothing, can reach it. It outlives the call and so
    // is zeroed each time.
    static int n;
    n = 0;
    objectIterateRunLists([](GameObject* o) { n += dynamic_cast<PhProp*>(o) != nullptr; });
    return n;
  }
};

// ---- demons ---------------------------------------------------------------------------------

TEST_F(DemonsAndSouls, HalfTheDemonsArePlainAndEachVariantAnEighth) {
  int seen[5] = {};
  for (int i = 0; i < 800; ++i) {
    Demon* d = static_cast<Demon*>(makeDemon({static_cast<float>(i % 40), static_cast<float>(i / 40), 0}, 0, nullptr));
    ASSERT_NE(d, nullptr);
    ++seen[d->variant()];
    // Indexed by variant: the plain demon has no glow number but 0, and variants 2 and 3 share 8.
    static const int kGlow[5] = {0, 2, 8, 8, 6};
    EXPECT_EQ(d->glowType, kGlow[d->variant()]);
    delete d;
  }
  // Half of 800 is 400, and an eighth for each of the four others is 100.
  EXPECT_NEAR(seen[0], 400, 60);
  for (int v = 1; v <= 4; ++v) EXPECT_NEAR(seen[v], 100, 40) << v;
}

TEST_F(DemonsAndSouls, TheBurningWeaponIsReplacedNotAdded) {
  skills[kSkillFireWeapons]->setCreatureRamp(0, 1, 20, 0.0f);
  for (int i = 0; i < 20; ++i) {
    Demon* d = demon(1);
    // demon() has already called this once, so this is the second call. Were the attribute
    // appended, slot 1 would be filled and its id would no longer be -1.
    d->initAttackVariant();
    const auto& a = d->weaponDesc.attributes;
    EXPECT_EQ(a[0].id, 21);
    EXPECT_EQ(a[0].value[0], 20);
    EXPECT_GE(a[0].value[1], 20);
    EXPECT_LE(a[0].value[1], 24);
    EXPECT_EQ(a[1].id, -1) << "a second call replaces";
    delete d;
  }
  skills[kSkillFireWeapons]->initRamps();
}

TEST_F(DemonsAndSouls, HarmTouchOnTheFirstBlowThenAfterItsRamp) {
  skills[kSkillHarmTouch]->setCreatureRamp(1, 1, 5, 0.0f);  // 250 frames
  Creature* body = playerAt({40, 0, 0});
  Demon* d = demon(2);
  d->setEnemy(body);
  // Plays one combo from its first blow until the demon returns to pursuit, at most 200 frames,
  // then leaves it idle so the next call starts afresh.
  auto combo = [&] {
    d->setState(kDemonCombo1);
    for (int i = 0; i < 200 && d->state != kStatePursue; ++i) frame(d);
    d->setState(kStateIdle);
  };
  // The touch is made and used up by the blow on the player.
  combo();
  const int first = d->harmTouchFrame;
  EXPECT_EQ(first > frameNm, true);
  // harmTouchFrame shows that a touch was made; the missing spell shows that the blow has already
  // spent it.
  EXPECT_EQ(d->checkIfSpellIsRunning(typeid(SpellHarmTouch)), nullptr);
  combo();  // within the ramp's frames: plain blows, no new touch
  // The comparison holds only while the ramp's frames are still running, hence the condition.
  if (first > frameNm) { EXPECT_EQ(d->harmTouchFrame, first); }
  // Moves the global frame count just past the waiting time instead of stepping through it.
  frameNm = d->harmTouchFrame + 1;
  combo();
  EXPECT_GT(d->harmTouchFrame, first) << "a new touch after the ramp's frames";
  skills[kSkillHarmTouch]->setCreatureRamp(1, 0, 0, 0.0f);
}

TEST_F(DemonsAndSouls, TheComboGoesOnOnlyByTwoChancesInTheZone) {
  Creature* body = playerAt({40, 0, 0});
  int reached[3] = {};
  for (int i = 0; i < 60; ++i) {
    Demon* d = demon(0);
    // A different seed for each of the 60 demons makes the chances fall differently, yet the same
    // in each run.
    d->randState = static_cast<uint32_t>(i * 7919 + 1);
    d->setEnemy(body);
    d->setState(kDemonCombo1);
    int furthest = 0;
    for (int f = 0; f < 200 && d->state != kStatePursue; ++f) {
      frame(d);
      if (d->state == kDemonCombo2) furthest = std::max(furthest, 1);
      // Checked only on first entering the third blow. On later frames furthest is already 2, and
      // the test for 1 would fail.
      if (d->state == kDemonCombo3 && furthest < 2) {
        EXPECT_EQ(furthest, 1) << "attack3 only after attack2";
        furthest = 2;
      }
    }
    ++reached[furthest];
    delete d;
  }
  // Each demon lands in one of the three counts, which add up to 60. The bounds are loose, asking
  // only that each length occurs and that full combos are rarer than single blows.
  EXPECT_GT(reached[0], 10);
  EXPECT_GT(reached[1], 5);
  EXPECT_GT(reached[2], 3);
  EXPECT_LT(reached[2], reached[0]);
  // Out of the zone the combo stops at the first blow.
  body->pos = {400, 0, 0};
  Demon* d = demon(0);
  d->setEnemy(body);
  d->setState(kDemonCombo1);
  for (int f = 0; f < 200 && d->state != kStatePursue; ++f) {
    frame(d);
    EXPECT_NE(d->state, kDemonCombo2);
  }
}

TEST_F(DemonsAndSouls, ADemonTormentsALivingSoulUntilItBursts) {
  playerAt({0, -500, 0});
  Soul* s = soul({35, 0, 0});
  Demon* d = demon(0);
  EXPECT_EQ(d->isEnemy(s), 3);
  d->setEnemy(s);
  d->setState(kStatePursue);
  d->maxDamage = 5;
  bool tormented = false;
  int f = 0;
  for (; f < 2000 && s->health > 0.0f; ++f) {
    frame(d, s);
    // Kept once seen, because the demon may have left the torment by the time the soul dies.
    tormented |= d->state == kDemonTorment;
  }
  EXPECT_TRUE(tormented);
  EXPECT_LE(s->health, 0.0f);
  EXPECT_EQ(s->state, kStateDead);
  // It bursts into sparks and goes.
  const int before = sparksOf(soulParticle);
  // onRunList is asked before each step, so a soul that has been removed is not stepped again.
  for (int k = 0; k < 300 && onRunList(s); ++k) frame(s);
  EXPECT_FALSE(onRunList(s));
  EXPECT_GT(sparksOf(soulParticle), before);

  // A soul taken off the targets is no enemy.
  Soul* hidden = soul({0, 100, 0});
  // The flag alone turns the answer from 3, as for the first soul, into 0.
  hidden->flags |= kObjNeverTarget;
  EXPECT_EQ(d->isEnemy(hidden), 0);
}

TEST_F(DemonsAndSouls, TheWeaponFallsOnceFromADeadDemon) {
  playerAt({0, -500, 0});
  Demon* d = demon(0);
  d->active = 1;
  d->health = 0.0f;
  d->setState(kStateDead);
  // Counted after the death state is set, so the treasure is in the baseline and the weapon shows
  // up as exactly one more.
  const int loot = props();  // what the treasure drop threw
  for (int f = 0; f < 49; ++f) frame(d);
  EXPECT_EQ(props(), loot);
  EXPECT_EQ(d->weaponIndex, kDemonWeapon);
  // The weapon is still held after 49 frames and must fall in one of the next three. Clearing
  // weaponIndex goes with it, and eight more frames bring no second one.
  frame(d), frame(d), frame(d);
  EXPECT_EQ(props(), loot + 1);
  EXPECT_EQ(d->weaponIndex, 0);
  for (int k = 0; k < 8; ++k) frame(d);
  EXPECT_EQ(props(), loot + 1);
  // Saved variants outside 0 to 4 load as the plain demon.
  for (int32_t v : {0, 3, 4, 5, -1, 1 << 20}) {
    Demon* a = demon(0, {0, 100, 0});
    a->kindData[0] = v;
    a->health = 10.0f;
    uint8_t record[64] = {};
    const int n = a->msg_save(record);
    // The loading demon starts as variant 1, so a result of 0 must come from the load: a saved 4
    // stays 4, while 5, -1 and 1 << 20 become 0.
    Demon* b = demon(1, {0, 200, 0});
    EXPECT_EQ(b->msg_load(record, n), n);
    EXPECT_EQ(b->variant(), v >= 0 && v <= 4 ? v : 0) << v;
  }
}

// ---- souls ----------------------------------------------------------------------------------

TEST_F(DemonsAndSouls, OnlyADemonHurtsASoul) {
  playerAt({0, -500, 0});
  Demon* d = demon(0, {0, 200, 0});
  Soul* other = soul({0, 300, 0});
  struct Case {
    GameObject* attacker;
    bool hurts;
  } cases[] = {{nullptr, false}, {creaturePlayer[0], false}, {other, false}, {d, true}};
  for (const Case& c : cases) {
    Soul* s = soul({0, 0, 0});
    const float before = s->health;
    const int sparks = sparksOf(soulParticle);
    s->msg_hurt(1.0f, c.attacker, 1);
    EXPECT_EQ(s->health < before, c.hurts);
    // A hurt that counts throws 6 sparks; a refused one throws none and leaves the health as it
    // was.
    EXPECT_EQ(sparksOf(soulParticle) - sparks, c.hurts ? 6 : 0);
  }
}

TEST_F(DemonsAndSouls, InTheHubOfFreedSoulsEveryRequestFreesAndNothingIsSaved) {
  // The name has to be set before the soul is made, since the soul is expected to be freed from
  // the start.
  std::strcpy(levelName.current, "AirHub");
  Soul* s = soul({0, 0, 0});
  EXPECT_EQ(s->state, kSoulFreed);
  for (int request : {0, 1, 3, 8, 10, 14, 17}) {
    s->setState(request);
    EXPECT_EQ(s->state, kSoulFreed) << request;
  }
  uint8_t record[64];
  // Zero bytes are written, and zero are read even when 64 are offered, so saving and loading stay
  // in step.
  EXPECT_EQ(s->msg_save(record), 0);
  EXPECT_EQ(s->msg_load(record, 64), 0);
}

// A soul that goes before its carrier and the one it is thrown at takes its
// links with it, in either order of the level's clear.
TEST_F(DemonsAndSouls, ASoulGoneFirstLeavesItsCarrierAndTargetNoLink) {
  for (bool soulFirst : {true, false}) {
    SCOPED_TRACE(soulFirst ? "soul first" : "carrier and target first");
    Minion* carrier = new Minion({0, 0, 0}, 0, nullptr);
    Minion* target = new Minion({0, 300, 0}, 0, nullptr);
    Soul* s = soul({0, 0, 40}, carrier);
    listOnewayLink(&s->targetLink, &target->listReference, target);
    // Both links must stand first, or finding none afterwards would prove nothing.
    ASSERT_TRUE(s->carried());
    ASSERT_EQ(s->target(), target);
    if (soulFirst) {
      EXPECT_TRUE(goneFirstLeavesNoLinkBehind(s, sizeof(Soul), {carrier, target}));
    } else {
      delete carrier;
      delete target;
      // With the others deleted first, the soul's own ends of the links must read as empty, or it
      // would go on using freed creatures.
      EXPECT_FALSE(s->carried());
      EXPECT_EQ(s->target(), nullptr);
      delete s;
    }
  }
}

// A carrier that goes before the soul it made and the one it attacks takes
// its links with it.
TEST_F(DemonsAndSouls, ACarrierGoneFirstLeavesItsSoulAndTargetNoLink) {
  Minion* carrier = new Minion({0, 0, 0}, 0, nullptr);
  Minion* target = new Minion({0, 300, 0}, 0, nullptr);
  // This event makes the minion create the soul it carries, so the link tested is the one the
  // carrier makes itself.
  carrier->cutSceneEvents(0x10);
  Soul* s = carrier->carriedSoul();
  ASSERT_NE(s, nullptr);
  kindLink(&carrier->target, target);
  ASSERT_EQ(carrier->attackTarget(), target);
  EXPECT_TRUE(goneFirstLeavesNoLinkBehind(carrier, sizeof(Minion), {s, target}));
}

TEST_F(DemonsAndSouls, CarriedAndThrownSoulsRefuseRequests) {
  Minion* carrier = new Minion({0, 0, 0}, 0, nullptr);
  Soul* s = soul({0, 0, 40}, carrier);
  s->mode = 0;
  s->setState(kSoulCreated);
  for (int request : {0, 1, 8, 10, 14}) {
    s->setState(request);
    EXPECT_EQ(s->state, kSoulCreated) << request;
  }
  // The soul's own carried and thrown states are still accepted, unlike the requests above. Being
  // thrown also ends the link to the carrier.
  s->setState(kSoulCarriedWalk);
  EXPECT_EQ(s->state, kSoulCarriedWalk);
  s->setState(kSoulThrown);
  EXPECT_EQ(s->state, kSoulThrown);
  EXPECT_FALSE(s->carried());
  for (int request : {0, 10, 20, 23}) {
    s->setState(request);
    EXPECT_EQ(s->state, kSoulThrown) << request;
  }
}

TEST_F(DemonsAndSouls, AThrownSoulSinksAndHurtsOncePerSubStep) {
  struct Case {
    bool target;
    float perFrame;
  } cases[] = {{true, -1.2f}, {false, -1.6f}};
  for (const Case& c : cases) {
    Creature* body = playerAt({0, 600, 0});
    body->pos.z = 300.0f;  // above and away (lifted off the ground it was set on): not touched
    Minion* carrier = new Minion({0, 0, 0}, 0, nullptr);
    Soul* s = soul({0, 0, 100}, carrier);
    if (c.target) listOnewayLink(&s->targetLink, &body->listReference, body);
    s->setState(kSoulThrown);
    // Read after the throw begins, so only one frame's sinking is measured: 1.2 down with a
    // target, 1.6 without. The player stands in the same place in both cases, so the link alone
    // makes the difference.
    const float z = s->pos.z;
    frame(s);
    EXPECT_NEAR(s->pos.z - z, c.perFrame, 0.01f) << c.target;
    objectClear();
  }
  // A player 40 ahead is touched in each sub-step; the soul goes at the end.
  Creature* body = playerAt({60, 0, 0});
  body->health = body->maxHealth = 1000.0f;
  // Half the player's height puts the soul level with the middle of the body, so that it meets it.
  Soul* s = soul({0, 0, 0.5f * body->height});
  s->setState(kSoulThrown);
  frame(s);
  EXPECT_GT(body->damageTaken, 0.0f);  // gathered for the player's damage handler
  // Only the pointer is looked up here; the soul itself must not be read after the frame that
  // removes it.
  EXPECT_FALSE(onRunList(s)) << "removed at the end of the frame";
}

// Souls whose lump holds no models.
class BareSouls : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    P_Init();
    // No models are added, so these souls have no shadow points to throw sparks from.
    addKindLump(soulResourceMap, 30);
  }
  void TearDown() override {
    P_Clear();
    CreatureKinds::TearDown();
  }
  Soul* soul(Point3 p) { return static_cast<Soul*>(makeSoul(p, 0, nullptr, nullptr)); }
};

TEST_F(BareSouls, WithoutShadowPointsNoSparksButTheEndStillComes) {
  playerAt({0, -500, 0});
  Soul* s = soul({0, 0, 0});
  // Taken before the death state is set, so sparks from the change itself would count as well as
  // those from later frames.
  const int sparks = sparksOf(soulParticle);
  s->setState(kStateDead);
  bool gone = false;
  for (int f = 0; f < 200 && !gone; ++f) {
    frame(s);
    // Asked after each step, which ends the loop before a removed soul could be stepped. The
    // soul's removal must not depend on its having models.
    gone = !onRunList(s);
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(sparksOf(soulParticle), sparks);
}

}  // namespace
