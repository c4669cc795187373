// The warrior's close-combat abilities on a real player: bash and shield
// bash, the charge, the ground pound, the ancestral call, and the shadow
// knight's harm touch; with the ".anm" event-slot writer they share.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/item.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/skills/registry.h"
#include "gamecore/world/world.h"
#include "gamecore/props/props.h"
#include "tests/gamecore/objects/objects_state.h"
#include "tests/gamecore/objects/script_call.h"
#include "tests/gamecore/player/player_fixture.h"
#include "tests/support/test_world.h"
#include "tools/writers/bytes.h"
#include "tools/writers/level/uni_writer.h"

namespace {

// A creature that records its hurts; with isPlayer it carries the player
// flag as a player's body would.
class WarriorTarget : public Creature {
 public:
  // The default health of 1000 outlasts the blows measured in these tests, so a target dies only
  // where a test asks for low health. The radius of 10 is part of the distance cases: the cyclone
  // reaches such a body out to 10 + 23 = 33 units.
  explicit WarriorTarget(Point3 p, float health = 1000.0f, bool isPlayer = false) : Creature(p, 0, nullptr, health, nullptr) {
    radius = 10.0f;
    if (isPlayer) flags |= kObjPlayer;
  }
  // The blow is noted before the base class deals with it, so a killing blow is counted like any
  // other, and the real health and death handling still runs.
  void msg_hurt(float damage, GameObject* attacker, int kinds) override {
    hurts.push_back(damage);
    kindsSeen.push_back(kinds);
    Creature::msg_hurt(damage, attacker, kinds);
  }
  // Replaces the base class's stun instead of adding to it: the creature's state stays as it was
  // and the test reads the bare number of frames asked for. A value of 0 means that no stun came.
  void stun(int frames) override { stunned = frames; }
  std::vector<float> hurts;
  std::vector<int> kindsSeen;
  int stunned = 0;
};

class CountingProp : public AutoProp {
 public:
  using AutoProp::AutoProp;
  // The damage goes no further than the counter, so the prop cannot be broken by a blow and the
  // same one can be struck again after its count is reset.
  void msg_hurt(float, GameObject*, int) override { ++hits; }
  int hits = 0;
};

// The callback that walks the run lists captures nothing, so it needs a place outside itself to
// put the hammers it meets. The caller swaps the list out afterwards, which leaves it empty for
// the next search.
std::vector<HammerOfWrath*>& found() {
  static std::vector<HammerOfWrath*> v;
  return v;
}

class Warrior : public PlayerStep {
 protected:
  void SetUp() override {
    // The player slots are emptied before the base fixture builds its state, so that no pointer to
    // a player of an earlier test is found there.
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    PlayerStep::SetUp();
    // The items' proxy models resolve against this test's equipment lump,
    // not against one an earlier test loaded and let go of.
    item::init();
    // Lights, trails, particles, floor marks and the camera shake are all global. They start
    // afresh here, and the tests still compare counts before and after an action instead of
    // relying on absolute numbers.
    lightInit();
    initTrails();
    P_Init();
    floorInit();
    gameCameraShake = 0.0f;
    // The warrior's lump again, now with the abilities' animations.
    const char* lump = typeToResource[0][0].name;
    // The old lump has to go before the new one is added under the same name, since lookups go by
    // that name and must find the animations written here.
    lumpUnload(lumpQuery(lump));
    GameObject::resourceMap* map = typeToResource[0];
    // A set, because the player's map may name an animation more than once or name one already
    // listed here, while the lump should hold each name once.
    std::set<std::string> names = {"ohw_idled.anm", "nw_idled.anm", "bash.anm", "dha_quake.anm", "cyclone1.anm",
                                     "cyclone2.anm"};
    // Row 0 is passed over: its name is that of the lump itself, not of an animation in it. Rows
    // without a name are skipped before the string is built, which could not be made from null.
    for (int row = 1; row < kPlayerMapRows; ++row)
      if (map[row].name && std::string(map[row].name).ends_with(".anm")) names.insert(map[row].name);
    toolwriters::LumpWriter w;
    // Every animation gets 60 frames. The cyclone test depends on that length: one turn of the
    // loop has to last 60 x 1/60 = 1 second.
    for (const std::string& name : names) w.add(name, toolwriters::AnimWriter(1, 60).build());
    const toolwriters::Bytes image = w.build();
    // The lump gets a block of its own because the image is a local that is gone when SetUp
    // returns, while the resources are read throughout the test.
    void* block = memAlloc(static_cast<int>(image.size()), "player lump");
    ASSERT_NE(block, nullptr);
    std::memcpy(block, image.data(), image.size());
    lumpAdd(block, lump, static_cast<int>(image.size()));
    nmPlayersAlive = 0;
  }
  void TearDown() override {
    nmPlayersAlive = 0;
    // Several tests overwrite ramps of the global skill objects, for example to make a stun
    // certain. Building the ramps again here keeps such a change from reaching the next test.
    gameInitSkillRamps();
    PlayerStep::TearDown();
  }
  AnimationHeader* warriorAnim(const char* name) {
    return static_cast<AnimationHeader*>(lumpFindResource(typeToResource[0][0].name, name));
  }
};

// ---- the event-slot writer ------------------------------------------------------------

TEST_F(Warrior, EventSlotsAreWrittenOnlyIntoAResourceLongEnough) {
  Player* p = hero();
  // A slot is given as index, time and value. In the resource, slot k has its time at byte 20 + 8k
  // and its value at 24 + 8k, so slot 1 is read back at 28 and 32.
  const AnimEventSlot slot = {1, 0.5920009613037109f, 2};
  AnimationHeader* a = animWriteEventSlots(p, "bash.anm", &slot, 1);
  ASSERT_EQ(a, warriorAnim("bash.anm"));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(a);
  float t;
  std::memcpy(&t, bytes + 28, 4);
  EXPECT_EQ(t, 0.5920009613037109f);
  EXPECT_EQ(bytes[32], 2);
  // The frame count is checked after the write to show that the slots do not run over the rest of
  // the header.
  EXPECT_EQ(animHeaderFrames(a), 60);
  EXPECT_EQ(animWriteEventSlots(p, "nothere.anm", &slot, 1), nullptr);
  // A resource of 51 bytes is left as it was; 52 take the four slots.
  uint8_t shortOne[56] = {};
  // Slot 1 alone would end long before byte 51, yet the write is refused: the length must have
  // room for all four slots, however many are passed. Slot 3 starts at 20 + 24 = 44 and takes 8
  // bytes, which gives 52.
  EXPECT_EQ(animWriteEventSlots(shortOne, 51, "short.anm", &slot, 1), nullptr);
  EXPECT_EQ(shortOne[32], 0);
  const AnimEventSlot four[4] = {{0, 0.25f, 1}, {1, 0.5f, 2}, {2, 0.75f, 4}, {3, 1.4779719f, 8}};
  ASSERT_NE(animWriteEventSlots(shortOne, 52, "short.anm", four, 4), nullptr);
  EXPECT_EQ(shortOne[48], 8);
  delete p;
}

// ---- bash -------------------------------------------------------------------------------

TEST(BashRamps, TargetsDamageStunAndFlagsByRank) {
  gameInitSkillRamps();
  struct Case {
    SkillBashing* skill;
    int rank, targets, lo, hi, stunFrames;
  } cases[] = {
      {&skillBash, 1, 1, 40, 60, 200},       {&skillBash, 5, 2, 72, 108, 300},
      {&skillBash, 3, 2, 56, 84, 250},       {&skillBash, 2, 1, 48, 72, 250},
      {&skillShieldBash, 2, 1, 28, 42, 200}, {&skillShieldBash, 1, 1, 24, 36, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.skill->name) + " " + std::to_string(c.rank));
    EXPECT_EQ(c.skill->evaluateRampAtRank(3, c.rank), c.targets);
    int lo = 0, hi = 0;
    // The damage ramp gives the middle of the range and the spread takes a fifth off and adds a
    // fifth. Bash at rank 1 has 50, hence 40 to 60; at rank 5 it has 90, hence 72 to 108.
    c.skill->getRampDamage(0, c.rank, 0.19999999f, 0, &lo, &hi);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
    // The stun ramp counts seconds and the game runs 50 frames to the second, so 4 seconds make
    // 200 frames.
    EXPECT_EQ(c.skill->evaluateRampAtRank(2, c.rank) * 50, c.stunFrames);
  }
  // Ramp 1 is the chance of a stun in percent. The tests below set it to 100 when they need the
  // stun to be certain.
  EXPECT_EQ(skillBash.evaluateRampAtRank(1, 1), 20);
  for (auto [rank, flags] : {std::pair{5, 0x40000u}, {6, 0x80000u}, {15, 0x80000u}, {16, 0x200000u}})
    EXPECT_EQ(SkillBashing::strikeFlags(rank), flags) << rank;
}

TEST_F(Warrior, BashStrikesAtItsEventAndStunsOrMarksTheDead) {
  Player* p = hero();
  // A sure stun roll for the living.
  skillShieldBash.setRamp(1, 1, 100, 0.0f);
  WarriorTarget* near = new WarriorTarget({10, 0, 0});
  // With 1 point of health this one dies from the blow. It still uses up one of the two targets,
  // so the third creature is not struck in its place.
  WarriorTarget* dying = new WarriorTarget({20, 0, 0}, 1.0f);
  WarriorTarget* far = new WarriorTarget({30, 0, 0});
  Spell* s = skillShieldBash.cast(5, p, p->pos, 0);  // two targets
  ASSERT_NE(s, nullptr);
  p->addSpell(s);
  EXPECT_EQ(p->state, 6);
  auto* bash = static_cast<SpellBashing*>(s);
  // The blow is called for directly, so the test does not have to run the animation up to its
  // event.
  bash->strike();
  EXPECT_EQ(near->hurts.size(), 1u);
  EXPECT_EQ(dying->hurts.size(), 1u);
  EXPECT_TRUE(far->hurts.empty()) << "rank 5 hits two";
  EXPECT_EQ(near->stunned, 300) << "6 seconds at rank 5";
  // The glow tells the two outcomes apart: 58 in the first channel for the stunned creature, 100
  // for the killed one, which also gets a flash.
  EXPECT_EQ(near->glowColour[0], 58);
  EXPECT_EQ(dying->stunned, 0) << "a killed creature is never stunned";
  EXPECT_EQ(dying->glowColour[0], 100);
  EXPECT_EQ(dying->flashColour[2], 64);
  delete near;
  delete dying;
  delete far;
  delete p;
}

TEST_F(Warrior, WithoutACreatureTheBashFallsBackOnAProp) {
  Player* p = hero();
  auto* prop = new CountingProp({20, 0, 0});
  objectUpdateInGrid(prop);
  // At 60 units this creature is out of the bash's reach. It shows that the fallback on a prop
  // depends on there being no creature within reach, not on there being none at all.
  WarriorTarget* beyond = new WarriorTarget({60, 0, 0});
  auto* bash = static_cast<SpellBashing*>(skillBash.cast(1, p, p->pos, 0));
  ASSERT_NE(bash, nullptr);
  p->addSpell(bash);
  bash->strike();
  EXPECT_EQ(prop->hits, 1);
  EXPECT_TRUE(beyond->hurts.empty());
  // A player beside the shield hand is neither a creature target nor the prop.
  prop->hits = 0;
  // The body stands at 15, nearer than the prop at 20. If it counted as a target it would take the
  // blow and the prop's count would stay at 0.
  WarriorTarget* friendBody = new WarriorTarget({15, 0, 0}, 100.0f, true);
  friendBody->flags |= kObjFriendly;
  bash->strike();
  EXPECT_TRUE(friendBody->hurts.empty());
  EXPECT_EQ(prop->hits, 1);
  delete friendBody;
  delete beyond;
  delete prop;
  delete p;
}

TEST_F(Warrior, AQueuedBashEndsTheSpellTheNextFrameAndTheShieldIsAsked) {
  Player* p = hero();
  EXPECT_EQ(skillBash.canCast(p), 0) << "no shield";
  Creature monster({0, 0, 0}, 0, nullptr, 10, nullptr);
  // The shield is asked of a player only; a plain creature may bash without one.
  EXPECT_EQ(skillBash.canCast(&monster), 1);
  // The cast still makes a spell although canCast() has just refused. The shield check lives in
  // canCast() alone, so whoever casts has to ask it first.
  Spell* s = skillBash.cast(1, p, p->pos, 0);
  p->addSpell(s);
  EXPECT_EQ(s->canQueue(), 0);
  // Set by hand in place of a landed blow. Until the blow has landed the spell refuses to be cut
  // short by a queued one, so a repeat cannot cancel the hit.
  static_cast<SpellBashing*>(s)->hitDone = 1;
  EXPECT_EQ(s->canQueue(), 1);
  // This is the waiting repeat. With the blow done, the next runSpells() ends the running bash and
  // puts the player back in state 2.
  p->spellRepeat = 1;
  p->runSpells(p->pos);
  EXPECT_EQ(p->checkIfSpellIsRunning(typeid(SpellBash)), nullptr);
  EXPECT_EQ(p->state, 2);
  delete p;
}

// ---- charge -----------------------------------------------------------------------------

TEST(ChargeRamps, DamageSplashAndSteeringByRank) {
  gameInitSkillRamps();
  struct Case {
    int rank, damage, splash, box;
    float yawScale;
  } cases[] = {
      {1, 120, 0, 0, 0.0f},           {7, 180, 0, 0, 0.0f},           {8, 190, 0, 0, 0.015999999f},
      {9, 200, 0, 0, 0.015999999f},   {10, 210, 55, 36, 2 * 0.015999999f}, {12, 230, 61, 72, 2 * 0.015999999f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    EXPECT_EQ(skillCharge.evaluateRampAtRank(0, c.rank), c.damage);
    EXPECT_EQ(skillCharge.evaluateRampAtRank(1, c.rank), c.splash);
    // The splash box ramp counts in steps of 12 units: 3 steps at rank 10 give 36, and 6 steps at
    // rank 12 give 72. Below rank 10 the tested ranks have neither box nor splash damage.
    EXPECT_EQ(skillCharge.evaluateRampAtRank(2, c.rank) * 12, c.box);
    // No caster is needed here, because the steering is worked out from the rank: none at rank 7,
    // one step at ranks 8 and 9, two steps from rank 10.
    SpellCharge s(c.rank, nullptr, &skillCharge);
    EXPECT_FLOAT_EQ(s.getYawScale(), c.yawScale);
  }
}

TEST_F(Warrior, TheChargeEndsAtFrame38OrRecoilsAfterAHit) {
  Player* p = hero();
  player[0].health = player[0].maxHealth = 500.0f;
  Spell* s = skillCharge.cast(1, p, p->pos, 0);
  p->addSpell(s);
  EXPECT_EQ(p->state, 9);
  const int start = frameNm;
  while (p->checkIfSpellIsRunning(typeid(SpellCharge)) && frameNm - start < 100) {
    p->runSpells(p->pos);
    // The frame number moves on only while the charge is still running, so the difference measured
    // below is the very frame on which runSpells() ended it. The limit of 100 in the loop keeps a
    // charge that never ends from hanging the test.
    if (p->checkIfSpellIsRunning(typeid(SpellCharge))) ++frameNm;
  }
  EXPECT_EQ(frameNm - start, 38);
  EXPECT_EQ(p->state, 2);

  // A hit: the next frame the player recoils and hurts itself for 2.0.
  auto* charge = static_cast<SpellCharge*>(skillCharge.cast(1, p, p->pos, 0));
  p->addSpell(charge);
  // The collision only notes the hit. The spell's end, the recoil into state 3 and the player's
  // own hurt follow in the next runSpells(), so the state must not be checked before it.
  charge->hitSomething(nullptr);
  EXPECT_EQ(charge->hitDone, 1);
  // The damage taken adds up over the player's life, so the test compares it before and after the
  // recoil.
  const float taken = p->damageTaken;
  p->runSpells(p->pos);
  EXPECT_EQ(p->checkIfSpellIsRunning(typeid(SpellCharge)), nullptr);
  EXPECT_EQ(p->state, 3);
  EXPECT_FLOAT_EQ(p->damageTaken - taken, 2.0f);
  delete p;
}

TEST_F(Warrior, TheChargesSplashSparesTheDyingAndOnlyShakesPlayers) {
  Player* p = hero();
  // Rank 10 has a splash of 55 in a box of 36 units. The three bodies 30 units away are therefore
  // inside it, and the one at (60, 60) is outside.
  auto* charge = new SpellCharge(10, p, &skillCharge);
  p->addSpell(charge);
  WarriorTarget* victim = new WarriorTarget({20, 0, 0});
  WarriorTarget* inBox = new WarriorTarget({-30, 0, 0});
  WarriorTarget* dying = new WarriorTarget({0, 30, 0});
  dying->flags |= kObjNeverTarget;
  WarriorTarget* ally = new WarriorTarget({0, -30, 0}, 100.0f, true);
  WarriorTarget* outside = new WarriorTarget({60, 60, 0});
  const int ring = P_LiveParticles(&charge::chargeHit);
  charge->hitSomething(victim);
  // One hurt exactly: the creature run into takes the charge's own damage and is left out of the
  // splash, although it stands inside the box.
  ASSERT_EQ(victim->hurts.size(), 1u);
  EXPECT_GE(victim->hurts[0], 210.0f);
  ASSERT_EQ(inBox->hurts.size(), 1u);
  EXPECT_GE(inBox->hurts[0], 55.0f);
  // The splash rolls up to a fifth above its base, 55 x 1.2 = 66, with one point allowed for
  // rounding.
  EXPECT_LT(inBox->hurts[0], 55.0f * 1.2f + 1.0f);
  EXPECT_TRUE(dying->hurts.empty());
  ASSERT_EQ(ally->hurts.size(), 1u);
  // A player's body does get the hurt message, but with no damage. The kind 0x40000 carries the
  // effect on its own, so an ally is shaken without losing health.
  EXPECT_EQ(ally->hurts[0], 0.0f);
  EXPECT_EQ(ally->kindsSeen[0], 0x40000);
  EXPECT_TRUE(outside->hurts.empty());
  EXPECT_EQ(P_LiveParticles(&charge::chargeHit) - ring, 2 * 132);
  // A second collision changes nothing.
  charge->hitSomething(victim);
  EXPECT_EQ(victim->hurts.size(), 1u);
  delete victim;
  delete inBox;
  delete dying;
  delete ally;
  delete outside;
  delete p;
}

// ---- ground pound -----------------------------------------------------------------------

TEST(GroundPoundRamps, ReachDamageAndStunByRank) {
  gameInitSkillRamps();
  struct Case {
    int rank, lo, hi, reach, chance, seconds;
    const ParticleDef* fan;
  } cases[] = {
      {1, 56, 84, 72, 0, 0, &pound::groundpoundParticle0},      {8, 112, 168, 156, 0, 0, &pound::groundpoundParticle1},
      {10, 128, 192, 180, 10, 2, &pound::groundpoundParticle1}, {12, 144, 216, 204, 16, 3, &pound::groundpoundParticle1},
      {20, 208, 312, 300, 40, 5, &pound::groundpoundParticle2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    int lo = 0, hi = 0;
    // The middle of the range grows by 10 a rank from 70 at rank 1. Rank 20 has 70 + 19 x 10 =
    // 260, and a fifth either way gives 208 to 312.
    skillGroundPound.getRampDamage(0, c.rank, 0.19999999f, 0, &lo, &hi);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
    // The reach ramp counts in steps of 12 units, 6 at rank 1 and one more for each rank: 25 steps
    // at rank 20 make 300.
    EXPECT_EQ(12 * skillGroundPound.evaluateRampAtRank(1, c.rank), c.reach);
    EXPECT_EQ(skillGroundPound.evaluateRampAtRank(2, c.rank), c.chance);
    EXPECT_EQ(skillGroundPound.evaluateRampAtRank(3, c.rank), c.seconds);
    // The particle is chosen by the reach and not by the rank, so a reach that is cut down also
    // gets the smaller fan.
    EXPECT_EQ(GroundPoundEffect::fanParticle(static_cast<float>(c.reach)), c.fan);
  }
}

TEST_F(Warrior, TheCastWritesFourEventsAndAMonsterGetsNothing) {
  Player* p = hero();
  // Null is the normal result here and no sign of failure: the pound is not a running Spell. The
  // cast puts the player in state 10 and writes the events into the animation, and the blow comes
  // later from a GroundPoundEffect.
  EXPECT_EQ(skillGroundPound.cast(1, p, p->pos, 0), nullptr);
  EXPECT_EQ(p->state, 10);
  AnimationHeader* a = warriorAnim("dha_quake.anm");
  const float times[4] = {0.25f, 0.5f, 0.75f, 1.4779719f};
  const uint8_t values[4] = {1, 2, 4, 8};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(animSlotTime(a, k), times[k]) << k;
    EXPECT_EQ(animSlotValue(a, k), values[k]) << k;
  }
  Creature monster({0, 0, 0}, 0, nullptr, 10, nullptr);
  EXPECT_EQ(skillGroundPound.canCast(&monster), 1);
  // A monster passes canCast(), but its cast leaves it in the state it was in. Only a player is
  // sent into the pound.
  EXPECT_EQ(skillGroundPound.cast(1, &monster, monster.pos, 0), nullptr);
  EXPECT_EQ(monster.state, 0);
  player[0].wieldMode = 0;
  EXPECT_EQ(skillGroundPound.canCast(p), 0) << "not the two-handed blunt weapons";
  delete p;
}

TEST_F(Warrior, ThePoundStrikesEnemiesInItsBoxAndMarksTheFloor) {
  Player* p = hero();
  // Rank 20: reach 300; a sure stun roll.
  skillGroundPound.setRamp(2, 1, 100, 0.0f);
  const int marks = spriteCount;
  auto* e = new GroundPoundEffect(p->pos, 0, &skillGroundPound, 20, p);
  // The effect lies 30 units ahead of the player, so the targets below are placed from its
  // position and not from the player's.
  const Point3 c = e->pos;
  EXPECT_EQ(c.x, 30.0f) << "30 units ahead";
  EXPECT_EQ(e->offGround, 0);
  // The box is bounded in height too. With a reach of 300, a body 299 above the effect is struck
  // and one 301 above is not, though the latter is nearer on the ground.
  WarriorTarget* inside = new WarriorTarget({c.x + 100, c.y, c.z + 299});
  WarriorTarget* above = new WarriorTarget({c.x + 10, c.y, c.z + 301});
  WarriorTarget* killed = new WarriorTarget({c.x - 50, c.y, c.z}, 1.0f);
  WarriorTarget* ally = new WarriorTarget({c.x, c.y + 50, c.z}, 100.0f, true);
  const int fan = P_LiveParticles(&pound::groundpoundParticle2);
  // The first run deals the blow, shakes the camera, leaves the mark and throws the fan. Counts to
  // compare with must be taken before it.
  e->msg_run();
  EXPECT_EQ(inside->hurts.size(), 1u);
  EXPECT_EQ(inside->stunned, 5 * 50);
  EXPECT_EQ(inside->glowColour[0], 90);
  EXPECT_TRUE(above->hurts.empty()) << "beyond R above the effect";
  EXPECT_EQ(killed->hurts.size(), 1u);
  EXPECT_EQ(killed->stunned, 0) << "a creature killed by the blow is not stunned";
  EXPECT_TRUE(ally->hurts.empty());
  EXPECT_EQ(spriteCount, marks + 1);
  // The shake grows with the rank: 5 + 20 x 0.71499294 is about 19.3 at rank 20, against about 5.7
  // at rank 1.
  EXPECT_FLOAT_EQ(gameCameraShake, 5.0f + 20 * 0.71499294f);
  EXPECT_EQ(P_LiveParticles(&pound::groundpoundParticle2) - fan, 60);
  // The light shrinks to nothing and lights nothing there; the effect goes at age 25.
  for (int i = 0; i < 30 && e->age < 25; ++i) e->msg_run();
  EXPECT_EQ(e->light.radius, 0.0f);
  EXPECT_EQ(e->light.falloff, 0.0f);
  delete inside;
  delete above;
  delete killed;
  delete ally;
  delete p;
}

TEST_F(Warrior, APoundOffTheGroundReachesOnly24AndLeavesNoMark) {
  Player* p = hero();
  // The test ground lies at height 0, so 100 units up the effect finds no floor under it and takes
  // its off-ground form.
  p->pos.z = 100.0f;
  const int marks = spriteCount;
  auto* e = new GroundPoundEffect(p->pos, 0, &skillGroundPound, 20, p);
  EXPECT_EQ(e->offGround, 1);
  EXPECT_EQ(e->light.link, nullptr) << "the light is never lit";
  // The rank plays no part here: the same rank 20 that reaches 300 on the ground is cut to 24.
  EXPECT_EQ(e->reach(), 24.0f);
  const int sparks = P_LiveParticles(&pound::sparkParticle);
  // The fan follows the shortened reach, so the smallest particle is counted, where rank 20 on the
  // ground uses the largest. The number thrown, 60, is the same.
  const int fan = P_LiveParticles(&pound::groundpoundParticle0);
  e->msg_run();
  EXPECT_EQ(spriteCount, marks);
  EXPECT_EQ(gameCameraShake, 0.0f);
  EXPECT_EQ(P_LiveParticles(&pound::sparkParticle), sparks);
  EXPECT_EQ(P_LiveParticles(&pound::groundpoundParticle0) - fan, 60);
  // A copy re-adds no light that is out of the grid, and owns no caster link.
  GameObject* copy = e->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<GroundPoundEffect*>(copy)->owner.first, nullptr);
  delete copy;
  delete p;
}

// The cells of a water patch set moving (how widely the surface was
// stirred) and the sum of their speeds (how hard).
std::pair<int, long> waterStirred(const WaterPatch* patch) {
  int n = 0;
  long sum = 0;
  for (const auto& row : patch->velocities)
    for (int16_t v : row) {
      n += v != 0;
      // Speeds are summed without their sign, or cells moving up would cancel those moving down.
      // The 16-bit value is widened to int before it is negated, so even the lowest one does not
      // overflow.
      sum += v < 0 ? -v : v;
    }
  return {n, sum};
}

TEST_F(Warrior, APoundInWaterSplashesAndStirsTheSurfaceButMarksNoFloor) {
  // The test ground with a pond over the spot 30 units ahead of the warrior.
  toolwriters::WorldWriter w;
  addGround(w, -800, -800, 800, 800, 0);
  const int pond = addWaterObject(w, {-96, -96, -4, 96, 96, 4});
  ground = std::make_unique<TestWorld>(w);
  // Order matters: room for the patches is made first, then the surface is drawn once, and only
  // then is its patch looked up.
  worldAllocateWaterPatches(1);
  PolysetHeader* surface = &worldObjects(world)[pond];
  drawWaterPatch(world, surface, 0);
  const WaterPatch* patch = worldWaterPatchOf(reinterpret_cast<WaterPolysetData*>(ground->bytes() + surface->data));
  ASSERT_NE(patch, nullptr);

  // The player is made after the ground has been replaced, so that it and its effect belong to the
  // world with the pond.
  Player* p = hero();
  skillGroundPound.setRamp(2, 1, 100, 0.0f);
  const int marks = spriteCount;
  auto* e = new GroundPoundEffect(p->pos, 0, &skillGroundPound, 20, p);
  EXPECT_EQ(e->inWater, 1);
  EXPECT_EQ(e->offGround, 0) << "water counts as ground";
  EXPECT_EQ(e->light.link, nullptr) << "the light is never lit";
  EXPECT_EQ(e->reach(), 300.0f);
  WarriorTarget* inside = new WarriorTarget({e->pos.x + 100, e->pos.y, e->pos.z});
  const int sparks = P_LiveParticles(&pound::sparkParticle), splashes = P_LiveParticles(&pound::splashParticle);
  const int smoke = P_LiveParticles(&pound::smokeParticle);
  // The surface is still before the first run, so all the motion counted afterwards comes from the
  // pound.
  EXPECT_EQ(waterStirred(patch).first, 0);
  e->msg_run();
  EXPECT_EQ(P_LiveParticles(&pound::splashParticle) - splashes, 46);
  EXPECT_EQ(P_LiveParticles(&pound::sparkParticle), sparks);
  EXPECT_EQ(spriteCount, marks) << "no mark on the floor under water";
  EXPECT_FLOAT_EQ(gameCameraShake, 5.0f + 20 * 0.71499294f);
  EXPECT_EQ(inside->hurts.size(), 1u) << "the blow lands in water too";
  // The large disturbance, 36 units round (six-unit cells), and a small one.
  const auto [cells, speed] = waterStirred(patch);
  // A radius of 36 units is 6 cells, and a full disc of that size has about 3.14 x 6 x 6 = 113
  // cells. The limit of 80 leaves room for the rim while ruling out a small disturbance alone.
  EXPECT_GT(cells, 80);
  // Later frames stir it a little more, and raise no smoke.
  e->msg_run();
  EXPECT_GT(waterStirred(patch).second, speed);
  EXPECT_LE(waterStirred(patch).second, speed + 3516 * 4);
  EXPECT_EQ(P_LiveParticles(&pound::smokeParticle), smoke);
  delete inside;
  delete p;
}

// ---- cyclone ----------------------------------------------------------------------------

TEST(CycloneRamps, TurnsByRankAndTheStrikePeriod) {
  gameInitSkillRamps();
  for (auto [rank, turns] : {std::pair{1, 1}, {3, 1}, {4, 2}, {8, 2}, {9, 3}}) EXPECT_EQ(skillCyclone.evaluateRampAtRank(1, rank), turns) << rank;
  EXPECT_EQ(skillCyclone.flags & kSkillRunsOnPrediction, 1u);
  // The strike period depends on a global level flag: 5 with 0x100 set, 4 without. The flag is
  // cleared again below, which also leaves it clean for later tests.
  levelFlags = 0x100;
  EXPECT_EQ(SpellCyclone::strikePeriod(), 5);
  levelFlags = 0;
  EXPECT_EQ(SpellCyclone::strikePeriod(), 4);
}

TEST_F(Warrior, TheCycloneStrikesOnlyWhatStoodNearAtTheCast) {
  Player* p = hero();
  player[0].health = player[0].maxHealth = 500.0f;
  // The distance test is strict: 32.9 is under 10 + 23 = 33 and is struck, while the next creature
  // at exactly 33.0 is not.
  WarriorTarget* touching = new WarriorTarget({32.9f, 0, 0});  // radius 10 + 23, just inside
  WarriorTarget* atEdge = new WarriorTarget({0, 33.0f, 0});    // exactly radius + 23
  WarriorTarget* dying = new WarriorTarget({-10, 0, 0});
  dying->flags |= kObjNeverTarget;
  WarriorTarget* ally = new WarriorTarget({0, -10, 0}, 100.0f, true);
  ally->flags |= kObjFriendly;
  // The cast itself gathers the targets, so everything that is to be considered must stand in
  // place before this line.
  auto* spin = static_cast<SpellCyclone*>(skillCyclone.cast(1, p, p->pos, 0));
  ASSERT_NE(spin, nullptr);
  p->addSpell(spin);
  EXPECT_EQ(p->state, 6);
  EXPECT_NEAR(spin->timeLeft, 60 * 0.016666666f, 1e-5f) << "one turn of the 60-frame loop";
  // At 20 units this creature is well within range when the blade strikes. It is passed over only
  // because the list was made at the cast and is not renewed.
  WarriorTarget* late = new WarriorTarget({0, 20, 0});
  spin->strike(p->pos);
  EXPECT_EQ(touching->hurts.size(), 1u);
  EXPECT_TRUE(atEdge->hurts.empty());
  EXPECT_TRUE(dying->hurts.empty());
  EXPECT_TRUE(ally->hurts.empty());
  EXPECT_TRUE(late->hurts.empty()) << "not linked at the cast";
  for (WarriorTarget* t : {touching, atEdge, dying, ally, late}) delete t;
  delete p;
}

TEST_F(Warrior, TheCycloneSparksFromRankNineAndStartsOnTheCopy) {
  Player* p = hero();
  for (auto [rank, sparks] : {std::pair{8, 0}, {9, 1}}) {
    auto* spin = new SpellCyclone(rank, p, &skillCyclone);
    // The same frame number for both ranks, so that the rank is the only difference between the
    // two runs.
    frameNm = 3;
    const int before = P_LiveParticles(&cyclone::spark);
    spin->runEffect(p->pos);
    EXPECT_EQ(P_LiveParticles(&cyclone::spark) - before, sparks) << rank;
    // The spell was never handed to the player with addSpell(), so the test deletes it itself.
    // Added spells are left to the player.
    delete spin;
  }
  // The copy spins too but links nobody and plays nothing of its own.
  WarriorTarget* near = new WarriorTarget({20, 0, 0});
  p->flags |= kObjPredictionCopy;
  auto* spin = new SpellCyclone(1, p, &skillCyclone);
  // The creature at 20 units would be linked by a real cast, so the empty list shows that the copy
  // gathers no targets.
  EXPECT_EQ(spin->targets.first, nullptr);
  EXPECT_NE(spin->anim, nullptr);
  delete spin;
  delete near;
  delete p;
}

// ---- ancestral call ---------------------------------------------------------------------

TEST_F(Warrior, TheAuraHoldsItsEdgeButTintsOnlyWithin) {
  Player* p = hero();
  WarriorTarget* edge = new WarriorTarget({48, 0, 0}, 100.0f, true);
  // The target takes the place of the second player's body and both players are listed as alive,
  // which gives the aura someone to tint besides its caster.
  creaturePlayer[1] = edge;
  nmPlayersAlive = 2;
  playersAlive[0] = 0;
  playersAlive[1] = 1;
  EXPECT_EQ(skillAncestralCall.canCast(p), 1);
  Spell* s = skillAncestralCall.cast(1, p, p->pos, 0);
  p->addSpell(s);
  EXPECT_EQ(skillAncestralCall.canCast(p), 0) << "a second cast is refused";
  auto* call = static_cast<SpellAncestralCall*>(s);
  float damage = 0.0f, speed = 0.0f;
  Point3 at = edge->pos;
  // The aura's edge is inclusive: at exactly 48 the bonuses hold, at 48.01 they do not. The tint
  // below is stricter and leaves out a body at 48 itself.
  EXPECT_EQ(call->posInAura(&at, &damage, &speed), 1);
  EXPECT_FLOAT_EQ(damage, 1.25f);
  EXPECT_FLOAT_EQ(speed, 1.1f);
  at.x = 48.01f;
  EXPECT_EQ(call->posInAura(&at, nullptr, nullptr), 0);
  const int dome = P_LiveParticles(&ancestral::callParticle);
  p->runSpells(p->pos);
  EXPECT_EQ(P_LiveParticles(&ancestral::callParticle) - dome, 45) << "45 at rank 1";
  EXPECT_EQ(p->glowColour[2], 190);
  EXPECT_EQ(edge->glowColour[2], 0) << "the edge has no tint";
  edge->pos.x = 47.0f;
  p->runSpells(p->pos);
  EXPECT_EQ(edge->glowColour[2], 190);
  // 20 seconds at rank 1, counted from the cast.
  int frames = 2;
  // The count starts at 2 for the two runs made above. At 50 frames to the second, 20 seconds make
  // 1000; the limit of 2000 only stops an endless loop.
  while (p->checkIfSpellIsRunning(typeid(SpellAncestralCall)) && frames < 2000) {
    p->runSpells(p->pos);
    ++frameNm;
    ++frames;
  }
  EXPECT_NEAR(frames, 1000, 1);
  // The slot is cleared before the body is deleted, so the global table does not keep a pointer to
  // freed memory.
  creaturePlayer[1] = nullptr;
  delete edge;
  delete p;
}

TEST_F(Warrior, OnThePredictionCopyTheCallOnlyPlaysTheWarCry) {
  Player* p = hero();
  p->flags |= kObjPredictionCopy;
  p->state = 2;
  Spell* s = skillAncestralCall.cast(1, p, p->pos, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(p->state, 2) << "the copy's state is its own";
  EXPECT_EQ(static_cast<SpellAncestralCall*>(s)->particleSystem, 0);
  // The spell was cast but not added to the player, so it is still the test's to delete.
  delete s;
  delete p;
}

// ---- harm touch -------------------------------------------------------------------------

TEST_F(Warrior, AHarmTouchReplacesTheBlowOnACreatureOnly) {
  gameInitSkillRamps();
  Player* p = hero();
  WarriorTarget* victim = new WarriorTarget({20, 0, 0});
  struct Case {
    Creature* caster;
    int rank, lo, hiMax;
  } cases[] = {{p, 1, 420, 503}, {p, 2, 432, 518}, {victim, 1, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rank);
    auto* s = new SpellHarmTouch(c.rank, c.caster, &skillHarmTouch);
    c.caster->addSpell(s);
    // A barrel keeps the charge and the weapon's range.
    CountingProp barrel({10, 0, 0});
    // 7 and 9 stand for the weapon's own range. They must come back unchanged from the barrel, and
    // be overwritten by the blow on a creature.
    int lo = 7, hi = 9;
    s->attack(&barrel, &lo, &hi);
    EXPECT_EQ(lo, 7);
    EXPECT_EQ(hi, 9);
    ASSERT_NE(c.caster->checkIfSpellIsRunning(typeid(SpellHarmTouch)), nullptr);
    // The target must be someone other than the caster: the player strikes the creature, and in
    // the last case the creature strikes the player.
    s->attack(c.caster == p ? static_cast<GameObject*>(victim) : p, &lo, &hi);
    EXPECT_EQ(lo, c.lo);
    EXPECT_GE(hi, c.lo);
    // The top of the roll is at most a fifth above the base: 432 x 1.2 = 518.4 at rank 2, so 518.
    // A creature as caster gets a flat 5.
    EXPECT_LE(hi, c.hiMax);
    // Using the charge takes the spell off its caster, so the pointer s must not be used after
    // this point.
    EXPECT_EQ(c.caster->checkIfSpellIsRunning(typeid(SpellHarmTouch)), nullptr) << "the charge is used up";
  }
  // The charge lasts 34 frames.
  auto* s = new SpellHarmTouch(1, p, &skillHarmTouch);
  p->addSpell(s);
  int frames = 0;
  while (p->checkIfSpellIsRunning(typeid(SpellHarmTouch)) && frames < 100) {
    // The frame number is not moved on in this loop, so the 34 frames are counted by the spell's
    // own runs and not by the game clock.
    p->runSpells(p->pos);
    ++frames;
  }
  EXPECT_EQ(frames, 34);
  delete victim;
  delete p;
}

TEST(HarmTouchText, RankOneShowsItsRangeWithoutChance) {
  gameInitSkillRamps();
  const toolwriters::Bytes table = toolwriters::buildTextTable({{"harmtouch_rankdesc", u"%d-%d %d"}});
  textAddText(const_cast<uint8_t*>(table.data()));
  unsigned short buf[kRankTextUnits];
  skillHarmTouch.getRankDescription(buf, 1);
  // The text shows the base of 420 less a fifth and plus a fifth, 336 and 504.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf)), u"336-504 5");
  // The table was added by pointer, so it is taken out before the local bytes are destroyed.
  textRemoveText(const_cast<uint8_t*>(table.data()));
}

// ---- hammer of wrath --------------------------------------------------------------------

TEST(HammerRamps, TheRankOneHammer) {
  gameInitSkillRamps();
  EXPECT_STREQ(SkillHammerOfWrath::weaponSpec(1), "warhammer+frostburst12,12-24");
  EXPECT_STREQ(SkillHammerOfWrath::weaponSpec(7), "warhammer+frostburst18,18-30");
  // The ramp gives 17 seconds, and 17 x 50 makes 850 frames, the same life the rank 1 hammer in
  // the next test starts with.
  EXPECT_EQ(50 * skillHammerOfWrath.evaluateRampAtRank(1, 2), 850);
  EXPECT_EQ(skillHammerOfWrath.evaluateRampAtRank(0, 2), 42);
  EXPECT_EQ(skillHammerOfWrath.getEnergyCost(3), 56.0f);
}

TEST_F(Warrior, FourEnemiesCloseSpinTheHammerAroundTheCaster) {
  Player* p = hero();
  std::vector<WarriorTarget*> crowd;
  for (int i = 0; i < 4; ++i) {
    // A full turn is 65536, so steps of 16384 put the four enemies at right angles around the
    // caster, each 40 units away.
    crowd.push_back(new WarriorTarget({40.0f * icos(16384 * i), 40.0f * isin(16384 * i), 0.0f}));
    crowd.back()->radius = 30.0f;
  }
  Spell* s = skillHammerOfWrath.cast(1, p, {p->pos.x, p->pos.y, p->pos.z + 30.0f}, 0);
  ASSERT_NE(s, nullptr);
  p->addSpell(s);
  EXPECT_EQ(skillHammerOfWrath.canCast(p), 0) << "a second cast is refused";
  const std::vector<HammerOfWrath*> hammers = [] {
    std::vector<HammerOfWrath*> out;
    objectIterateRunLists([](GameObject* o) {
      if (auto* h = dynamic_cast<HammerOfWrath*>(o)) found().push_back(h);
    });
    out.swap(found());
    return out;
  }();
  ASSERT_EQ(hammers.size(), 1u);
  HammerOfWrath* h = hammers[0];
  EXPECT_EQ(h->life, 850);
  h->msg_run();
  // With four enemies this close, the first run goes straight to the spin. It strikes around the
  // caster and so holds no single target.
  EXPECT_EQ(h->state, HammerOfWrath::kSpin);
  EXPECT_EQ(h->target(), nullptr);
  std::vector<int> slams;
  size_t blows = 0;
  for (int i = 0; i < 128; ++i) {
    ++frameNm;
    h->msg_run();
    size_t now = 0;
    for (WarriorTarget* t : crowd) now += t->hurts.size();
    // The hurts of the whole crowd are added up, so a slam is noted once for its tick, however
    // many enemies it strikes.
    if (now > blows) slams.push_back(h->tick);
    blows = now;
    if (h->tick == 100) {
      const float dx = h->anchor.x - p->pos.x, dy = h->anchor.y - p->pos.y;
      EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 36.0f, 0.01f) << "it circles the caster at 36";
    }
  }
  // The slams begin at tick 64 and come every 16 ticks up to 128, which makes five.
  EXPECT_EQ(slams, (std::vector<int>{64, 80, 96, 112, 128}));
  ++frameNm;
  h->msg_run();
  EXPECT_EQ(h->state, HammerOfWrath::kHover);
  for (WarriorTarget* t : crowd) delete t;
  delete h;
  // The hammer is deleted first and the spell run afterwards: the spell ends on its own once its
  // hammer is gone.
  p->runSpells(p->pos);
  EXPECT_EQ(p->checkIfSpellIsRunning(typeid(SpellHammerOfWrath)), nullptr) << "the spell follows its hammer";
  delete p;
}

TEST_F(Warrior, TheHammerLeashesAtSixHundredAndDissolvesWithoutShadowPoints) {
  Player* p = hero();
  WarriorTarget* foe = new WarriorTarget({100, 0, 0});
  auto* h = new HammerOfWrath({0, 0, 60}, 0, p, 1, &skillHammerOfWrath);
  skillHammerOfWrath.setRamp(2, 1, 0, 0.0f);  // no spin by chance
  h->msg_run();
  ASSERT_EQ(h->state, HammerOfWrath::kStrike);
  EXPECT_EQ(h->target(), foe);
  // Just over the leash of 600. The hammer is put back at its starting place next, since the run
  // above may have moved it towards its target.
  p->pos = {601.0f, 0, 0};
  h->pos = {0, 0, 60};
  h->msg_run();
  EXPECT_EQ(h->state, HammerOfWrath::kHover) << "more than 600 from the caster's head";
  Matrix34 m = {};
  const int before = P_LiveParticles(&hammerfx::hammerofwrathParticle1);
  h->life = 1;
  // With no shadow points there is nothing to dissolve from: the call returns 0, and drawing a
  // hammer on its last frame of life adds no particles.
  EXPECT_EQ(h->dissolve(nullptr, &m), 0);
  h->msg_draw();
  EXPECT_EQ(P_LiveParticles(&hammerfx::hammerofwrathParticle1), before);
  delete h;
  delete foe;
  delete p;
}

TEST_F(Warrior, ABlockingCasterHoldsTheHammerBackWithoutASearch) {
  Player* p = hero();
  WarriorTarget* foe = new WarriorTarget({100, 0, 0});
  skillHammerOfWrath.setRamp(2, 1, 0, 0.0f);  // no spin by chance
  // One hammer goes through both cases in turn, so their order counts: the blocking caster comes
  // first, while the hammer still has no target, and the second case leaves it on its way to the
  // foe for the check after the loop.
  auto* h = new HammerOfWrath({0, 0, 60}, 0, p, 1, &skillHammerOfWrath);
  struct Case {
    int casterState;
    int after;
    bool linked;
  } cases[] = {{8, HammerOfWrath::kHover, false}, {2, HammerOfWrath::kStrike, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.casterState);
    p->state = c.casterState;
    h->msg_run();
    EXPECT_EQ(h->state, c.after);
    EXPECT_EQ(h->target() == foe, c.linked);
  }
  // A hammer on its way to a target comes back when the caster blocks.
  p->state = 8;
  h->msg_run();
  EXPECT_EQ(h->state, HammerOfWrath::kHover);
  delete h;
  delete foe;
  delete p;
}

// ---- scripted item effects --------------------------------------------------------------

TEST_F(Warrior, TheScriptsNativesHealTheLivingAndShowTheEffectsOnEveryPlayer) {
  resetScriptHost();
  Player* living = hero(0);
  Player* dead = hero(1, {100, 0, 0});
  nmPlayers = 2;
  playerSetObject(0, living);
  playerSetObject(1, dead);
  player[0].maxHealth = 300.0f;
  player[0].health = 10.0f;
  player[1].maxHealth = 300.0f;
  player[1].health = 0.0f;
  toolwriters::Bytes image;
  EXPECT_EQ(scripttests::callNative(image, "planarSteel"), 0);
  EXPECT_EQ(player[0].health, 300.0f);
  EXPECT_EQ(player[1].health, 0.0f) << "planar steel never heals the dead";
  for (Player* p : {living, dead}) {
    auto* fx = static_cast<SpellPlanarSteelEffect*>(p->checkIfSpellIsRunning(typeid(SpellPlanarSteelEffect)));
    ASSERT_NE(fx, nullptr) << "the effect runs on the dead player's object too";
    // The effect has no skill entry of its own and runs under that of the disease effect.
    EXPECT_EQ(fx->skill, skills[kSkillDiseaseEffect]);
  }
  // The ground ring once the sparks have sunk: trunc(3 x height) + 1 frames.
  const int frames = static_cast<int>(3.0f * living->height) + 1;
  // The count is taken before the first frame, because the ring is thrown once, after the sparks
  // have sunk the height of the body at a third of a unit per frame.
  const int ring = P_LiveParticles(&itemfx::planarsteeleffectParticle3);
  for (int i = 0; i < frames; ++i) {
    living->runSpells(living->pos);
    ++frameNm;
  }
  EXPECT_EQ(P_LiveParticles(&itemfx::planarsteeleffectParticle3) - ring, 60);
  // 240 frames in all; its light leaves the grid.
  for (int i = frames; i < 241; ++i) {
    living->runSpells(living->pos);
    ++frameNm;
  }
  EXPECT_EQ(living->checkIfSpellIsRunning(typeid(SpellPlanarSteelEffect)), nullptr);

  EXPECT_EQ(scripttests::callNative(image, "hornOmen"), 0);
  auto* omen = static_cast<SpellHornOmenEffect*>(living->checkIfSpellIsRunning(typeid(SpellHornOmenEffect)));
  ASSERT_NE(omen, nullptr);
  ASSERT_NE(dead->checkIfSpellIsRunning(typeid(SpellHornOmenEffect)), nullptr);
  // Without shadow points only the glow: at e = 70 it is half faded in.
  const int particles = P_LiveParticles(&itemfx::hornomenParticle1);
  // The effect lasts 600 frames, so its end less 600 is its start. Setting the clock 70 frames
  // past that reaches the middle of the fade without running the frames between.
  frameNm = omen->endFrame - 600 + 70;
  living->runSpells(living->pos);
  EXPECT_EQ(living->glowColour[0], 112);
  EXPECT_EQ(living->glowColour[1], 10);
  EXPECT_EQ(living->glowColour[2], 0);
  EXPECT_EQ(living->glowColour[3], 50);
  EXPECT_EQ(P_LiveParticles(&itemfx::hornomenParticle1), particles);
  EXPECT_FLOAT_EQ(SpellHornOmenEffect::fade(70), 0.5f);
  // The particle count follows the fade: half of 150 at frame 70, and the full 150 at frame 200.
  EXPECT_EQ(SpellHornOmenEffect::particlesAt(70), 75);
  EXPECT_EQ(SpellHornOmenEffect::particlesAt(200), 150);
  // The script is taken away while the image it was called from is still alive.
  scriptSetScript(nullptr, 0);
  // Both slots are emptied before the players are deleted, so no global slot is left pointing at a
  // freed object.
  playerSetObject(0, nullptr);
  playerSetObject(1, nullptr);
  delete dead;
  delete living;
}

}  // namespace
