/*
 * Drives gameAttackResolver, gameRadialDamage and the two sound-name functions against dummy
 * targets and checks what reaches them. A dummy stores each msg_hurt it receives, so a test reads
 * the delivered damage, sender and kind bits from its list. Chance is controlled through the
 * global syncRandState: seedFor picks a seed whose coming rolls have the wanted outcome, and
 * stepsSince counts the draws a call made, which pins their number as well as the result. Damage
 * numbers are read back as FlyingText objects on the run lists, which outlive a call and must be
 * cleared between cases that count them.
 */
#include "gamecore/objects/attack.h"

#include "gamecore/props/fxobjects.h"
#include "gamecore/creatures1/giants/vorthane.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/projectile.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/player.h"
#include "gamecore/props/props.h"
#include "gamecore/skills/registry.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/ui/cutscene.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/call_record.h"
#include "tests/support/run_list.h"
#include "tools/writers/graphics/anim_writer.h"

namespace {

// A creature that records every hurt it is sent.
class AttackDummy : public Creature {
 public:
  explicit AttackDummy(Point3 p = {0, 0, 0}, float hp = 100.0f) : Creature(p, 0, nullptr, hp, nullptr) {}
  // Stores the hurt without calling the base handler, so the blow takes nothing from the dummy
  // here and one dummy can be struck many times in a test.
  void msg_hurt(float damage, GameObject* from, int kinds) override {
    hurts.push_back({damage, from, kinds});
  }
  struct Hurt {
    float damage;
    GameObject* from;
    int kinds;
  };
  std::vector<Hurt> hurts;
};

// A target that is a GameObject but not a Creature, for the paths where accuracy, defence and
// creature properties play no part. It keeps only the damage of each hurt.
class Crate : public GameObject {
 public:
  Crate() : GameObject({0, 0, 0}, nullptr, nullptr) {}
  void msg_hurt(float damage, GameObject*, int) override { hurts.push_back(damage); }
  std::vector<float> hurts;
};

class Attacks : public ObjectsTest {
 protected:
  // The base fixture is set up first, then the globals that the resolver's outcome depends on get
  // known values: numbers shown, difficulty 1 and blank player records. Tests change these freely
  // and rely on finding them reset here.
  void SetUp() override {
    ObjectsTest::SetUp();
    animInit();
    P_Init();
    cutMode = 0;
    damageDisplayOn = 1;
    worldDifficulty = 1.0f;
    // Blank records mean no skill ranks and no equipment, so a player attacker brings no bonus
    // unless a test adds one.
    for (playerStruct& p : player) p = playerStruct{};
    // The engine's effects lump is always loaded; the sounds may be missing.
    toolwriters::LumpWriter fx;
    fx.add("spel_fire_hit.anm", toolwriters::AnimWriter(1, 30).build());
    addLump("fx.lmp", fx);
    // The final boss's lump, without its resources.
    addLump("vorthane.lmp", toolwriters::LumpWriter());
  }
  void TearDown() override {
    for (playerStruct& p : player) p = playerStruct{};
    ObjectsTest::TearDown();
  }

  // Seeds syncRandState so that the next rolls (r, 0 to 65,535) satisfy the
  // predicate.
  static void seedFor(int count, const std::function<bool(const std::vector<int>&)>& wanted) {
    for (uint32_t seed = 1;; ++seed) {
      // The rolls are drawn from a copy, so syncRandState is written once, with the seed as it was
      // before its first roll. The code under test then draws r[0], r[1] and so on in that order.
      uint32_t s = seed;
      std::vector<int> r;
      for (int i = 0; i < count; ++i) r.push_back(randNext(&s));
      if (wanted(r)) {
        syncRandState = seed;
        return;
      }
    }
  }
  // The number of syncRandState steps from `from` to the current state.
  static int stepsSince(uint32_t from) {
    for (int n = 0; n < 1000; ++n, randNext(&from))
      if (from == syncRandState) return n;
    return -1;
  }
  // Counts over all streams of the current particle system. Earlier particles are still included,
  // so callers compare the counts before and after a call.
  static int particleCount() {
    int n = 0;
    for (const ParticleStream& s : currentPS->streams) forEachParticle(s, [&](int, int, P_Particle*) { ++n; });
    return n;
  }
  // The damage numbers on the run lists as "FlyingText <text> <critical> <style>".
  static std::vector<std::string> flyingTexts() {
    // The callback captures nothing, so it can reach the list only because it is static. It must
    // be emptied on each call; the caller gets a copy.
    static std::vector<std::string> out;
    out.clear();
    objectIterateRunLists([](GameObject* o) {
      if (auto* t = dynamic_cast<FlyingText*>(o))
        out.push_back("FlyingText " + std::string(t->text) + " " + std::to_string(t->critical) + " " +
                      std::to_string(t->spare));
    });
    return out;
  }
  // Matches the whole line, so text, critical mark and style must all agree.
  static int flyingCount(const std::string& line) {
    int n = 0;
    for (const std::string& t : flyingTexts()) n += t == line;
    return n;
  }
  static void clearCalls() {
    clearRecordedCalls();
    // The numbers are gathered first and deleted afterwards, so that no object leaves the run
    // lists while they are being walked. The list is static for the captureless callback and would
    // otherwise still hold pointers deleted by the previous call.
    static std::vector<GameObject*> gone;
    gone.clear();
    objectIterateRunLists([](GameObject* o) {
      if (dynamic_cast<FlyingText*>(o)) gone.push_back(o);
    });
    for (GameObject* o : gone) delete o;
  }
  // Counts damage numbers whose line starts with the prefix, not the recorded calls; "FlyingText"
  // therefore counts them all.
  static int countCalls(const std::string& prefix) {
    int n = 0;
    for (const std::string& c : flyingTexts()) n += c.rfind(prefix, 0) == 0;
    return n;
  }
  // Builds an item with a single property. The meaning of the three values depends on the kind:
  // for fire damage a and b are the bounds of the roll, while for the lightning burst a is the
  // chance in percent and b and c are the bounds.
  static item::description withProperty(int16_t kind, int16_t a, int16_t b = 0, int16_t c = 0) {
    item::description d;
    d.kind = 1;
    d.attributes[2].id = kind;
    d.attributes[2].value[0] = a;
    d.attributes[2].value[1] = b;
    d.attributes[2].value[2] = c;
    return d;
  }
};

// Accuracy against defence gives the level factor c: the solid-hit and hit
// rolls succeed with chance c, and the damage is scaled by
// min(accuracy / (0.5 defence), 1).
TEST_F(Attacks, AccuracyAgainstDefenceDecidesTheHitAndScalesTheDamage) {
  struct Case {
    const char* what;
    int accuracy;
    int16_t defence;
    bool rollsPass;  // both rolls below c x 65,536 (c below 1 only)
    float damage;    // delivered; 0 for a miss
    int result;
  } cases[] = {
      {"c = 10 always lands, unscaled", 100000, 1000, false, 10.0f, 1},
      {"no defence: c = 1", 5, 0, false, 10.0f, 1},
      {"c = 0.5, both rolls pass: half damage", 500, 2000, true, 5.0f, 1},
      {"c = 0.5, the rolls fail: a miss", 500, 2000, false, 0.0f, 0},
  };
  for (const Case& c : cases) {
    AttackDummy* target = new AttackDummy();
    target->armour = c.defence;
    AttackDummy* attacker = new AttackDummy({-50, 0, 0});
    // A blow by a player on a monster shows a damage number, which the draw count below includes.
    attacker->flags |= kObjPlayer;
    attacker->playerNumber = 0;
    // With accuracy 500 against defence 2000, c is 500 / 1000 = 0.5, so a roll passes below
    // 32,768. Both variants let the solid-hit roll pass and differ only in the second, the hit
    // roll. The rows with c of 1 or more land whatever is rolled.
    seedFor(2, [&](const std::vector<int>& r) {
      return c.rollsPass ? r[0] < 32768 && r[1] < 32768 : r[0] < 32768 && r[1] >= 32768;
    });
    uint32_t before = syncRandState;
    // Both damage bounds are 10, so the draws are the solid-hit roll and the hit roll. A hit adds
    // the number's own step, giving 3; a miss shows no number and stays at 2.
    EXPECT_EQ(gameAttackResolver(target, attacker, 10, 10, c.accuracy, 0, 0, 0, nullptr, false), c.result) << c.what;
    // The damage number, an object, seeds its own state with one more step.
    EXPECT_EQ(stepsSince(before), 2 + c.result) << c.what << ": equal bounds draw nothing for the damage";
    ASSERT_EQ(target->hurts.size(), 1u) << c.what;
    EXPECT_FLOAT_EQ(target->hurts[0].damage, c.damage) << c.what;
    EXPECT_EQ(target->hurts[0].kinds, c.result ? 0 : 0x42000) << c.what << ": a miss is still noticed";
    EXPECT_EQ(target->hurts[0].from, attacker) << c.what;
    delete target;
    delete attacker;
  }
}

TEST_F(Attacks, AMissedPlayerIsToldWith0x2000) {
  AttackDummy* target = new AttackDummy();
  target->flags |= kObjPlayer;
  target->playerNumber = 1;
  target->armour = 2000;
  // The bounds 2 and 8 differ, so the damage itself takes the first roll, which is left free. The
  // second is the solid hit, which passes, and the third the hit roll, which fails at c = 0.5.
  seedFor(3, [](const std::vector<int>& r) { return r[1] < 32768 && r[2] >= 32768; });
  EXPECT_EQ(gameAttackResolver(target, nullptr, 2, 8, 500, 0, 0, 0, nullptr, false), 0);
  ASSERT_EQ(target->hurts.size(), 1u);
  EXPECT_EQ(target->hurts[0].damage, 0.0f);
  EXPECT_EQ(target->hurts[0].kinds, 0x2000);
}

// A critical hit triples the damage and skips the hit roll, so it cannot miss.
TEST_F(Attacks, ACriticalHitTriplesAndCannotMiss) {
  item::description sword = withProperty(kPropCritical, 100);  // k = 1
  AttackDummy* target = new AttackDummy();
  target->armour = 2000;
  AttackDummy* attacker = new AttackDummy({-50, 0, 0});
  attacker->flags |= kObjPlayer;
  attacker->playerNumber = 2;
  // solid, then the critical roll; a third roll would have missed.
  seedFor(3, [](const std::vector<int>& r) { return r[0] < 32768 && r[2] >= 32768; });
  uint32_t before = syncRandState;
  EXPECT_EQ(gameAttackResolver(target, attacker, 10, 10, 500, 0, 0, 0, &sword, false), 1);
  EXPECT_EQ(stepsSince(before), 3) << "solid, critical, and the damage number's own seed";
  ASSERT_EQ(target->hurts.size(), 1u);
  EXPECT_FLOAT_EQ(target->hurts[0].damage, 15.0f) << "10 x 0.5 x 3";
  // The 2 is the attacker's playerNumber: the sound goes to the player who struck.
  EXPECT_EQ(recordedCount("playerPlaySound 2 10"), 1);
  // The fields are the damage 15, the critical mark 1 and the plain style 0.
  EXPECT_EQ(flyingCount("FlyingText 15 1 0"), 1);

  // No-critical turns it off: the hit roll decides again.
  target->hurts.clear();
  // With criticals off, the second draw is the hit roll, so the failing value moves from third to
  // second place.
  seedFor(2, [](const std::vector<int>& r) { return r[0] < 32768 && r[1] >= 32768; });
  EXPECT_EQ(gameAttackResolver(target, attacker, 10, 10, 500, 0, 0, 0, &sword, true), 0);

  // The critical skills add their chance for player attackers.
  uint32_t s = 777;
  syncRandState = s;
  // Without defence c is 1, so both rolls pass with any seed and the state can be set to an
  // arbitrary value.
  target->armour = 0;
  target->hurts.clear();
  // Without a rank in the skill there is no chance and no critical roll.
  EXPECT_EQ(gameAttackResolver(target, attacker, 10, 10, 500, 0, 0, 0, nullptr, false), 1);
  // Solid hit, hit and the number's seed make 3; a critical roll would make it 4.
  EXPECT_EQ(stepsSince(s), 3);
  EXPECT_FLOAT_EQ(target->hurts[0].damage, 10.0f);
}

TEST_F(Attacks, AFrontalBlockStopsOrHalvesTheBlowAndThrowsSparks) {
  struct Case {
    const char* what;
    // The target stands at the origin facing +x, so +50 is in front of it and -50 behind its back.
    float attackerX;
    uint32_t flags;
    int result;
    float damage;  // -1: no hurt
    bool sparks;
  } cases[] = {
      {"in front: stopped", 50, 0, 0, -1, true},
      {"in front, halving flag", 50, kAttackBlockHalves, 1, 5, true},
      {"in front, unblockable", 50, kAttackUnblockable, 1, 10, false},
      {"behind: not blocked", -50, 0, 1, 10, false},
  };
  for (const Case& c : cases) {
    AttackDummy* target = new AttackDummy();
    target->creatureFlags |= kCreatureFrontalBlock;  // facing +x
    AttackDummy* attacker = new AttackDummy({c.attackerX, 0, 0});
    attacker->flags |= kObjPlayer;
    // Sparks from earlier rows may still be alive, so only the difference is compared. A block
    // throws 50 of them whether it stops the blow or halves it.
    int particles = particleCount();
    EXPECT_EQ(gameAttackResolver(target, attacker, 10, 10, 100000, 0, 0, c.flags, nullptr, false), c.result)
        << c.what;
    EXPECT_EQ(particleCount() - particles, c.sparks ? 50 : 0) << c.what;
    if (c.damage < 0) {
      EXPECT_TRUE(target->hurts.empty()) << c.what;
    } else {
      ASSERT_EQ(target->hurts.size(), 1u) << c.what;
      EXPECT_FLOAT_EQ(target->hurts[0].damage, c.damage) << c.what;
    }
    delete target;
    delete attacker;
  }
}

TEST_F(Attacks, TargetsThatCannotBeHurt) {
  AttackDummy* attacker = new AttackDummy({-50, 0, 0});
  AttackDummy* invulnerable = new AttackDummy();
  invulnerable->creatureFlags |= kCreatureNotTarget;
  AttackDummy* living = new AttackDummy();
  // The boss does not record its hurts, so only the returned 0 shows that the blow was refused.
  Vorthane* boss = new Vorthane({0, 0, 0}, 0, tags({"invulnerable=1"}).list());
  EXPECT_EQ(gameAttackResolver(invulnerable, attacker, 5, 5, 100000, 0, 0, 0, nullptr, false), 0);
  EXPECT_EQ(gameAttackResolver(living, attacker, 5, 5, 100000, 0, 0, kAttackUndeadOnly, nullptr, false), 0);
  EXPECT_EQ(gameAttackResolver(boss, attacker, 5, 5, 100000, 0, 0, 0, nullptr, false), 0);
  EXPECT_TRUE(invulnerable->hurts.empty());
  EXPECT_TRUE(living->hurts.empty());

  // A missile spares a monster of its owner's own class, and says it landed.
  AttackDummy* kin = new AttackDummy();
  // The arrow is passed as the attacker, but its owner decides: both the owner and the target are
  // AttackDummy, so the target is spared although the call returns 1.
  Projectile* arrow = new Projectile({-20, 0, 0}, attacker, nullptr);
  EXPECT_EQ(gameAttackResolver(kin, arrow, 5, 5, 100000, 0, 0, 0, nullptr, false), 1);
  EXPECT_TRUE(kin->hurts.empty());
  Crate* other = new Crate();
  EXPECT_EQ(gameAttackResolver(other, arrow, 5, 5, 100000, 0, 0, 0, nullptr, false), 1);
}

// Anything that is not a creature takes a plain roll of the damage range.
TEST_F(Attacks, ObjectsThatAreNoCreaturesTakeTheRolledDamage) {
  Crate* crate = new Crate();
  for (int i = 0; i < 20; ++i) {
    uint32_t before = syncRandState;
    // An accuracy of 1 would do badly against armour, yet each call lands: there is no solid-hit
    // or hit roll for a crate, and the single step counted below is the damage roll.
    EXPECT_EQ(gameAttackResolver(crate, nullptr, 3, 6, 1, 0, 0, 0, nullptr, false), 1);
    EXPECT_EQ(stepsSince(before), 1);
  }
  ASSERT_EQ(crate->hurts.size(), 20u);
  bool low = false, high = false;
  for (float d : crate->hurts) {
    EXPECT_TRUE(d == 3 || d == 4 || d == 5 || d == 6) << d;
    low = low || d == 3;
    high = high || d == 6;
  }
  // Both ends of the range must turn up among the twenty rolls, which shows that the bounds 3 and
  // 6 are inclusive.
  EXPECT_TRUE(low && high);
}

TEST_F(Attacks, AccumulatedDamageArrivesEvery32ndFrame) {
  AttackDummy* target = new AttackDummy();
  AttackDummy* attacker = new AttackDummy({-50, 0, 0});
  attacker->flags |= kObjPlayer;
  // Frames 30 and 31 each send a hurt of 0 while 2.4 is put aside. Frame 32 adds its own share,
  // reaching 7.2, and sends two hurts: the collected 7 and then the usual 0. That makes four hurts
  // from three calls.
  for (frameNm = 30; frameNm <= 32; ++frameNm)
    gameAttackResolver(target, attacker, 2.4f, 2.4f, 100000, 0, 0, kAttackAccumulate, nullptr, false);
  ASSERT_EQ(target->hurts.size(), 4u);
  EXPECT_EQ(target->hurts[0].damage, 0.0f);
  EXPECT_EQ(target->hurts[1].damage, 0.0f);
  EXPECT_EQ(target->hurts[2].damage, 7.0f) << "7.2 collected, delivered whole";
  EXPECT_EQ(target->hurts[3].damage, 0.0f);
  // The fraction of 0.2 is dropped with the delivery and not carried into the next 32 frames.
  EXPECT_EQ(target->dotDamage, 0.0f);
  EXPECT_EQ(countCalls("FlyingText"), 1) << "only the delivery shows a number";
  EXPECT_EQ(flyingCount("FlyingText 7 0 0"), 1);

  // A delivery frame with nothing collected still delivers 1.
  frameNm = 64;
  gameAttackResolver(target, attacker, 0, 0, 100000, 0, 0, kAttackAccumulate, nullptr, false);
  EXPECT_EQ(target->hurts[4].damage, 1.0f);
}

TEST_F(Attacks, DamageNumbersAndTheirStyle) {
  struct Case {
    const char* what;
    bool playerAttacker;
    uint32_t flags;
    float fireResistance;
    uint64_t properties;
    // The last figure of the line is the style: 0 plain, 1 resisted, 2 immune.
    const char* number;  // null: no number
  } cases[] = {
      {"a player hits a monster", true, 0, 0, 0, "FlyingText 10 0 0"},
      {"a monster hits a monster", false, 0, 0, 0, nullptr},
      {"fire resistance shows resisted", true, 0, 0.5f, 0, "FlyingText 5 0 1"},
      {"fire immunity shows immune", true, 0, 1.0f, 0, "FlyingText 0 0 2"},
      {"a pierce on a pierce-resistant body", true, kAttackPierce, 0, 0x2, "FlyingText 10 0 1"},
      {"a blunt blow ignores the pierce bits", true, kAttackBlow, 0, 0x4, "FlyingText 10 0 0"},
      {"a shy target under 0x200", true, kAttackNoNumberOnShy, 0, 0x100, nullptr},
  };
  // Fire damage from 0 to 0 adds nothing, so the rows without fire resistance keep their blow of
  // 10 while still passing an item.
  item::description flame = withProperty(kPropFireDamage, 0, 0);
  for (const Case& c : cases) {
    // Numbers from the previous row are still on the run lists and would be counted again.
    clearCalls();
    AttackDummy* target = new AttackDummy();
    target->resistances[0] = c.fireResistance;
    target->creatureFlags = c.properties;
    AttackDummy* attacker = new AttackDummy({-50, 0, 0});
    if (c.playerAttacker) attacker->flags |= kObjPlayer;
    // The fire rows strike with 0 so that the number shows the fire alone: 10 x (1 - 0.5) = 5 when
    // half resisted, and 0 when immune.
    float base = c.fireResistance > 0 ? 0.0f : 10.0f;
    // Resisted fire: a blow of 0 plus fire damage 10 of which the target keeps its share.
    item::description fire = withProperty(kPropFireDamage, 10, 10);
    gameAttackResolver(target, attacker, base, base, 100000, 0, 0, c.flags, c.fireResistance > 0 ? &fire : &flame,
                       false);
    EXPECT_EQ(countCalls("FlyingText"), c.number ? 1 : 0) << c.what;
    if (c.number) {
      EXPECT_EQ(flyingCount(c.number), 1) << c.what;
    }
    delete target;
    delete attacker;
  }
  // The option hides numbers outside network games.
  clearCalls();
  damageDisplayOn = 0;
  AttackDummy* target = new AttackDummy();
  AttackDummy* attacker = new AttackDummy({-50, 0, 0});
  attacker->flags |= kObjPlayer;
  gameAttackResolver(target, attacker, 3, 3, 100000, 0, 0, 0, nullptr, false);
  EXPECT_EQ(countCalls("FlyingText"), 0);
  // The option is still off here; a network game shows the number regardless. The earlier blow
  // left none, so the count of 1 belongs to this one.
  netNetworkMode = 1;
  gameAttackResolver(target, attacker, 3, 3, 100000, 0, 0, 0, nullptr, false);
  EXPECT_EQ(countCalls("FlyingText"), 1);
}

TEST_F(Attacks, TheItemsFlatExtras) {
  AttackDummy* attacker = new AttackDummy({-50, 0, 0});
  attacker->flags |= kObjPlayer;

  AttackDummy* a = new AttackDummy();
  a->resistances[0] = 0.5f;
  item::description fire = withProperty(kPropFireDamage, 4, 4);
  gameAttackResolver(a, attacker, 10, 10, 100000, 0, 0, 0, &fire, false);
  // Half of the 4 fire damage is resisted, so 10 + 2 = 12.
  EXPECT_FLOAT_EQ(a->hurts[0].damage, 12.0f);
  EXPECT_FLOAT_EQ(a->fireLevel, 1.0f) << "2 - 2 x 0.5";
  // The level stays on the target between blows and has to be cleared by hand before the flag that
  // prevents burning can be checked.
  a->fireLevel = 0;
  gameAttackResolver(a, attacker, 10, 10, 100000, 0, 0, kAttackNoBurning, &fire, false);
  EXPECT_EQ(a->fireLevel, 0.0f);

  // The 20 hit points matter: the chill from the same cold damage is larger on a weaker body, as
  // the divisor in the expected level shows.
  AttackDummy* b = new AttackDummy({0, 0, 0}, 20.0f);
  item::description cold = withProperty(kPropColdDamage, 4, 4);
  gameAttackResolver(b, attacker, 10, 10, 100000, 0, 0, 0, &cold, false);
  EXPECT_FLOAT_EQ(b->hurts[0].damage, 14.0f);
  EXPECT_FLOAT_EQ(b->coldLevel, 10.0f) << "4 x 50 / 20";
  // Each further blow would add another 10, so the eleven together would come to 110 without the
  // limit.
  for (int i = 0; i < 10; ++i) gameAttackResolver(b, attacker, 10, 10, 100000, 0, 0, 0, &cold, false);
  EXPECT_FLOAT_EQ(b->coldLevel, 50.0f) << "capped";

  AttackDummy* c = new AttackDummy();
  c->resistances[2] = 0.2f;
  item::description poison = withProperty(kPropPoisonDamage, 3, 7);
  gameAttackResolver(c, attacker, 10, 10, 100000, 0, 0, 0, &poison, false);
  EXPECT_FLOAT_EQ(c->poisonLevel, 4.0f);
  // The range is stored as the item gives it; the resistance of 0.2 does not shrink it.
  EXPECT_EQ(c->poisonDamage[0], 3);
  EXPECT_EQ(c->poisonDamage[1], 7);
  EXPECT_FLOAT_EQ(c->hurts[0].damage, 10.0f) << "poison adds no damage of its own";

  AttackDummy* d = new AttackDummy();
  d->resistances[3] = 0.4f;
  item::description disease = withProperty(kPropDiseaseDamage, 1);
  gameAttackResolver(d, attacker, 10, 10, 100000, 0, 0, 0, &disease, false);
  // The second infection must neither stack nor add another spell, so the list below holds a
  // single entry.
  gameAttackResolver(d, attacker, 10, 10, 100000, 0, 0, 0, &disease, false);
  auto* sick = static_cast<SpellDiseaseEffect*>(d->checkIfSpellIsRunning(typeid(SpellDiseaseEffect)));
  ASSERT_NE(sick, nullptr);
  EXPECT_EQ(sick->potency, 3) << "5 - 5 x 0.4";
  EXPECT_EQ(d->spells.first->next, nullptr) << "one infection at a time";

  AttackDummy* bug = new AttackDummy({0, 0, 0}, 40.0f);
  bug->creatureType = kCreatureInsect;
  item::description exploder = withProperty(kPropBugExploder, 100);
  gameAttackResolver(bug, attacker, 10, 10, 100000, 0, 0, 0, &exploder, false);
  // The blow of 10 and the bug's 40 hit points add up to the 50 expected. The same item leaves a
  // target of another type at 10.
  EXPECT_FLOAT_EQ(bug->hurts[0].damage, 50.0f);
  EXPECT_EQ(bug->hurts[0].kinds & kAttackInsectSlain, static_cast<int>(kAttackInsectSlain));
  AttackDummy* notBug = new AttackDummy();
  gameAttackResolver(notBug, attacker, 10, 10, 100000, 0, 0, 0, &exploder, false);
  EXPECT_FLOAT_EQ(notBug->hurts[0].damage, 10.0f);

  AttackDummy* undead = new AttackDummy();
  undead->creatureType = kCreatureUndead;
  item::description bonus = withProperty(kPropUndeadBonus, 50);
  gameAttackResolver(undead, attacker, 10, 10, 100000, 0, 0, 0, &bonus, false);
  EXPECT_FLOAT_EQ(undead->hurts[0].damage, 15.0f);
}

TEST_F(Attacks, BurstsNeedASolidHitAndRollTheirChance) {
  AttackDummy* attacker = new AttackDummy({-50, 0, 0});
  attacker->flags |= kObjPlayer;
  // The chance is 100 % and both bounds are 6, so the extra is exactly 6 and 10 becomes 16.
  item::description burst = withProperty(kPropLightningBurst, 100, 6, 6);
  AttackDummy* t = new AttackDummy();
  gameAttackResolver(t, attacker, 10, 10, 100000, 0, 0, 0, &burst, false);
  EXPECT_FLOAT_EQ(t->hurts[0].damage, 16.0f);
  EXPECT_EQ(t->shockLevel, 2.0f);

  // The value is 2, so the cloud should have radius 30 x 3 = 90 and poison 25 x 3 = 75.
  item::description gas = withProperty(kPropPoisonBurst, 100, 2);
  gameAttackResolver(t, attacker, 10, 10, 100000, 0, 0, 0, &gas, false);
  {
    // The cloud: 250 frames, radius 30 x (value + 1), the attacker's, 25 x
    // (value + 1) poison.
    const std::vector<poisonGasSpell*> clouds = runListObjectsOf<poisonGasSpell>();
    ASSERT_EQ(clouds.size(), 1u);
    EXPECT_EQ(clouds[0]->expireFrame - frameNm, 250);
    EXPECT_EQ(clouds[0]->maxRadius, 90);
    EXPECT_EQ(clouds[0]->poisonDamage, 75);
    EXPECT_EQ(clouds[0]->owner(), attacker);
  }

  // A skill cast on one roll in a hundred; its spell joins the attacker.
  item::description caster = withProperty(kPropCastSkill, kSkillBlessed, 1, 3);
  // The first condition holds for any roll, as rolls end at 65,535; only the second restricts the
  // seed. One percent of 65,536 is 655.36, so a value below 655 wins the cast.
  seedFor(2, [](const std::vector<int>& r) { return r[0] < 65536 && r[1] < 655; });
  gameAttackResolver(t, attacker, 10, 10, 100000, 0, 0, 0, &caster, false);
  Spell* blessing = attacker->checkIfSpellIsRunning(typeid(SpellBlessed));
  ASSERT_NE(blessing, nullptr);
  EXPECT_EQ(blessing->rank, 3);
  // An id outside the registry casts nothing.
  item::description stray = withProperty(kPropCastSkill, 62, 1, 3);
  // The previous attack moved the state on, so the winning roll has to be set up again. Without it
  // the missing spell would prove nothing about the id.
  seedFor(2, [](const std::vector<int>& r) { return r[0] < 65536 && r[1] < 655; });
  EXPECT_EQ(gameAttackResolver(t, attacker, 10, 10, 100000, 0, 0, 0, &stray, false), 1);
}

TEST_F(Attacks, ReflectionAndReactions) {
  AttackDummy* ghoul = new AttackDummy({50, 0, 0});
  ghoul->creatureType = kCreatureUndead;
  AttackDummy* knight = new AttackDummy();
  // One reflection is available. The knight still records the blow, and the ghoul gets it back
  // with the extra kind bit 0x100.
  knight->reflectCount = 1;
  frameNm = 77;
  gameAttackResolver(knight, ghoul, 8, 8, 100000, 0, 0, kAttackBlow, nullptr, false);
  ASSERT_EQ(ghoul->hurts.size(), 1u) << "the blow comes back";
  EXPECT_FLOAT_EQ(ghoul->hurts[0].damage, 8.0f);
  EXPECT_EQ(ghoul->hurts[0].kinds & 0x100, 0x100);
  EXPECT_EQ(ghoul->effectMarks[11], 14);
  EXPECT_EQ(ghoul->effectStartFrame, 77);
  EXPECT_EQ(knight->hurts.size(), 1u);

  // A monster with its riposte switch counters a blow at the world
  // difficulty (rank 3: chance 15 %); a won roll lights it up (a body
  // without shadow points then strikes no blow). Spells are not countered.
  AttackDummy* fencer = new AttackDummy();
  fencer->riposte = 1;
  // The rank is the whole part of the difficulty, so 3.7 counts as 3.
  worldDifficulty = 3.7f;
  uint32_t countered = 0;
  // Tries one blow per seed until the fencer glows. The winning seed is kept in countered, which
  // also ends the loop; 0 is never tried and so can stand for no success.
  for (uint32_t seed = 1; seed < 400 && !countered; ++seed) {
    syncRandState = seed;
    gameAttackResolver(fencer, ghoul, 8, 8, 100000, 0, 0, kAttackSlash, nullptr, false);
    if (fencer->glowColour[0] == 130) countered = seed;
  }
  ASSERT_NE(countered, 0u) << "a 15 % counter comes within a few hundred blows";
  for (int16_t& g : fencer->glowColour) g = 0;
  // Replays the seed that won the counter, with the glow cleared first. Only the attack kind
  // differs from the winning blow, so a glow of 0 is due to the kind and not to an unlucky roll.
  syncRandState = countered;
  gameAttackResolver(fencer, ghoul, 8, 8, 100000, 0, 0, kAttackLightning, nullptr, false);
  EXPECT_EQ(fencer->glowColour[0], 0) << "spells are not countered";

  // A player's undead shield answers undead blows: the secondary shield
  // 3 % of 100, the caster's own 5 %, and the own one alone once both run.
  AttackDummy* hero = new AttackDummy();
  hero->flags |= kObjPlayer;
  hero->playerNumber = 0;
  hero->addSpell(new SpellSecondaryUndeadShield(3, 0.5f, hero));
  // The ghoul already carries hurts from the reflection and perhaps from counters, so only the
  // growth is checked: exactly one answer per blow.
  size_t n = ghoul->hurts.size();
  gameAttackResolver(hero, ghoul, 100, 100, 100000, 0, 0, kAttackBlow, nullptr, false);
  ASSERT_EQ(ghoul->hurts.size(), n + 1);
  EXPECT_GE(ghoul->hurts.back().damage, 3.0f);
  EXPECT_LT(ghoul->hurts.back().damage, 4.6f);
  hero->addSpell(new SpellUndeadShield(1, hero, skills[kSkillUndeadShield]));
  n = ghoul->hurts.size();
  gameAttackResolver(hero, ghoul, 100, 100, 100000, 0, 0, kAttackBlow, nullptr, false);
  ASSERT_EQ(ghoul->hurts.size(), n + 1) << "the first shield answers alone";
  EXPECT_GE(ghoul->hurts.back().damage, 5.0f);
  EXPECT_LT(ghoul->hurts.back().damage, 7.0f);
}

// Each row strikes the bearer once and counts what the brute receives in return.
TEST_F(Attacks, AnUnholyAuraAnswersHitsOnItsBearer) {
  // The bearer strikes back with the damage it took, past the attacker's
  // shield, and lights the attacker up; with no aura, on a miss, against
  // itself or a dead attacker nothing comes back.
  struct Case {
    const char* what;
    float aura;
    int accuracy;
    bool selfHit, deadAttacker, attackerShield;
    size_t answers;
  };
  const Case cases[] = {
      {"aura up", 1.0f, 100000, false, false, false, 1},
      {"aura up, shielded attacker", 1.0f, 100000, false, false, true, 1},
      {"no aura", 0.0f, 100000, false, false, false, 0},
      {"a miss", 1.0f, 0, false, false, false, 0},
      {"its own blow", 1.0f, 100000, true, false, false, 0},
      {"a dead attacker", 1.0f, 100000, false, true, false, 0},
  };
  for (const Case& c : cases) {
    AttackDummy* bearer = new AttackDummy();
    bearer->unholyAura = c.aura;
    // Some defence is needed for the miss row: accuracy 0 against 100 gives c = 0, whereas without
    // defence c would be 1 and the blow would land.
    bearer->armour = 100.0f;
    AttackDummy* brute = new AttackDummy({50, 0, 0});
    // The brute stands at +50 and would look away along +x. Turned half round it faces the bearer,
    // so its frontal block would cover the answer if that could be blocked.
    brute->yaw = -32768;  // facing the bearer
    if (c.attackerShield) brute->creatureFlags |= kCreatureFrontalBlock;
    if (c.deadAttacker) brute->flags |= kObjNeverTarget;
    frameNm = 90;
    // In the row of its own blow the brute takes no part; its empty list shows that the answer
    // does not go to a bystander.
    GameObject* from = c.selfHit ? static_cast<GameObject*>(bearer) : brute;
    gameAttackResolver(bearer, from, 12, 12, c.accuracy, 0, 0, kAttackBlow, nullptr, false);
    ASSERT_EQ(brute->hurts.size(), c.answers) << c.what;
    if (c.answers) {
      EXPECT_FLOAT_EQ(brute->hurts[0].damage, 12.0f) << c.what;
      EXPECT_EQ(brute->hurts[0].from, bearer) << c.what;
      EXPECT_EQ(brute->effectMarks[11], 14) << c.what;
      EXPECT_EQ(brute->effectStartFrame, 90) << c.what;
    }
  }

  // Two bearers do not answer each other for ever: one answer only.
  AttackDummy* a = new AttackDummy();
  AttackDummy* b = new AttackDummy({50, 0, 0});
  a->unholyAura = b->unholyAura = 1.0f;
  // The first blow gives a its hurt, and a's aura answers b. That answer must not wake b's own
  // aura, or a would have a second hurt.
  gameAttackResolver(a, b, 5, 5, 100000, 0, 0, kAttackBlow, nullptr, false);
  EXPECT_EQ(a->hurts.size(), 1u);
  EXPECT_EQ(b->hurts.size(), 1u);
}

TEST_F(Attacks, RadialDamageSparesWhatItMustAndFallsOff) {
  AttackDummy* undead = new AttackDummy({30, 0, 0});
  undead->creatureType = kCreatureUndead;
  AttackDummy* living = new AttackDummy({-30, 0, 0});
  Crate* crate = new Crate();
  gameRadialDamage(nullptr, {0, 0, 0}, 60, 10.0f, 200.0f, kAttackUndeadOnly, 0, 0);
  EXPECT_EQ(undead->hurts.size(), 1u);
  EXPECT_TRUE(living->hurts.empty());
  EXPECT_TRUE(crate->hurts.empty()) << "objects that are no creatures are left out too";

  // A ring thinner than a unit falls off by 100 per unit; exclusion flags and
  // the source are left out.
  living->flags |= kObjPlayer;
  // The undead is now the source, so its count stays at the 1 from the first call. The living
  // dummy was just marked as a player and drops out through the exclusion flag, which leaves the
  // crate.
  gameRadialDamage(undead, {0, 0, 0}, 500, 99.5f, 100.0f, 0, 0, kObjPlayer);
  EXPECT_EQ(undead->hurts.size(), 1u);
  EXPECT_TRUE(living->hurts.empty());
  ASSERT_EQ(crate->hurts.size(), 1u);
  EXPECT_EQ(crate->hurts[0], 500.0f) << "(100 - (-24)) x 100, capped at 500";
}

TEST_F(Attacks, HitSoundNames) {
  item::description& plate = player[1].inventory[1].entries[0];
  plate.bits = 0x400000;
  player[1].maxHealth = 200.0f;
  // The reference points at the plate entry filled in above, so the worn item supplies the
  // material in the player row, where the target has no property bits.
  player[1].equipment[4] = playerItemRef(1, 0);
  struct Case {
    bool isPlayer;
    uint64_t properties;
    uint32_t flags;
    // Weight follows the damage relative to full health. On a dummy with 100 points 10 is light,
    // 40 medium and 80 heavy; for the player 100 out of 200 is half and gives medium. A miss has
    // no weight in its name.
    float damage;
    int hit;
    const char* name;  // null: none
  } cases[] = {
      {false, 0, 0, 10, 1, "hit_flesh_bludg_lt.anm"},
      {false, uint64_t{1} << 39, kAttackSlash, 40, 1, "hit_exo_slsh_med.anm"},
      {false, uint64_t{1} << 36, kAttackSlash, 80, 1, "hit_chnmail_slash_hvy.anm"},
      {false, kCreatureSoundCloth | kCreatureSoundStone, kAttackPierce, 10, 0, "hit_stone_pierce_miss.anm"},
      {true, 0, kAttackPierce, 100, 1, "hit_mtlplate_pierce_med.anm"},  // the record's 200 counts
      {false, 0, kAttackNoHitSound, 10, 1, nullptr},
      {false, 0, kAttackNoMissSound, 10, 1, nullptr},
  };
  for (const Case& c : cases) {
    AttackDummy* t = new AttackDummy();
    t->creatureFlags = c.properties;
    char name[64] = "";
    int made = gameHitSoundName(name, sizeof name, c.isPlayer, t, 1, c.flags, c.damage, c.hit);
    EXPECT_EQ(made, c.name ? 1 : 0);
    if (c.name) {
      EXPECT_STREQ(name, c.name);
    }
    delete t;
  }
}

TEST_F(Attacks, FootstepNamesByGround) {
  struct Case {
    int inWater;
    // Several rows set two bits to fix the precedence: 0x480000 contains the cloth bit 0x80000 yet
    // sounds as plate, and 0x300000 contains the leather bit 0x100000 yet sounds as chainmail.
    // Water overrides the armour.
    uint32_t armour;
    const char* prefix;  // null: none, and no random step
    int variants;
  } cases[] = {
      {1, 0x400000, "fs_water", 2},     {0, 0x480000, "foly_plate", 5}, {0, 0x300000, "foly_chainmail", 5},
      {0, 0x100000, "foly_leather", 5}, {0, 0x80000, "foly_cloth", 4},  {0, 0, nullptr, 0},
  };
  for (const Case& c : cases) {
    std::vector<int> seen(8, 0);
    for (int i = 0; i < 200; ++i) {
      // Footsteps draw from eRandState, not from syncRandState, which the attack rolls use.
      // Without a name even this state must stay untouched.
      uint32_t before = eRandState;
      char name[32] = "";
      int made = gameFootstepSoundName(name, sizeof name, c.inWater, c.armour);
      EXPECT_EQ(made, c.prefix ? 1 : 0);
      EXPECT_EQ(eRandState != before, c.prefix != nullptr);
      // Leaves before the null prefix is used as a string below; with 0 variants the final loop
      // does not run for this row either.
      if (!c.prefix) break;
      std::string n = name;
      ASSERT_EQ(n.rfind(c.prefix, 0), 0u) << n;
      // Reads the number right after the prefix; for a name starting "foly_plate3" this is 3. The
      // two range checks also keep the index within the eight counters.
      int v = std::atoi(n.c_str() + std::string(c.prefix).size());
      ASSERT_GE(v, 1);
      ASSERT_LE(v, c.variants) << n;
      ++seen[v];
    }
    // Within 200 draws each variant from 1 up to the row's count must have come up, so the last
    // one can be reached too.
    for (int v = 1; v <= c.variants; ++v) EXPECT_GT(seen[v], 0) << c.prefix << v;
  }
}

}  // namespace
