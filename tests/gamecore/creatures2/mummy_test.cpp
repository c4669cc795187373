/*
 * Checks the mummies one rule at a time, without booting a level: how a class name sets up the
 * variant, how the save record is checked on load, and how soldiers and shamans behave in a fight.
 * The fixture builds a mummy by name, the test forces a state, an enchantment or an enemy on it,
 * then steps it with frame() and reads its fields or counts the live objects it made. Choices left
 * to chance are sampled over many mummies or casts. objectClear() between cases keeps one case's
 * objects out of the next one's counts, and it takes the player's body too, which must then be
 * made again.
 */
#include "gamecore/creatures2/mummy.h"

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/creatures2/whirlwind.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/abilityfx.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/skills/wizard/cones.h"
#include "gamecore/skills/shadowknight/diseasebolt.h"
#include "gamecore/skills/shadowknight/diseaseshield.h"
#include "gamecore/skills/wizard/frostshock.h"
#include "gamecore/skills/shadowknight/poisonrain.h"
#include "gamecore/skills/wizard/storms.h"
#include "platform/log.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"

namespace {

// Counts the live objects that are a T or derive from it. The counter is static so that the lambda
// can reach it without a capture, hence the reset to zero on each call.
template <class T>
int liveCount() {
  static int n;
  n = 0;
  objectIterateRunLists([](GameObject* o) { n += dynamic_cast<T*>(o) != nullptr; });
  return n;
}

class Mummies : public CreatureKinds {
 protected:
  // The base fixture goes first, since the mummies' resource map is added to what it has set up.
  void SetUp() override {
    CreatureKinds::SetUp();
    P_Init();
    addKindLump(mummyResourceMap);
    objectResolveResourceMap(Gold::resources);
  }
  // makeMummy takes a writable name, so the literal is copied into a string that lives only until
  // make returns. The downcast is unchecked, but a null result stays null.
  Mummy* make(const char* name, Point3 p = {0, 0, 0}) {
    std::string copy = name;
    return static_cast<Mummy*>(makeMummy(p, 0, nullptr, copy.data()));
  }
  // Kills m and runs it until its death pose holds.
  void kill(Mummy* m) {
    // Death is set by hand instead of through msg_hurt, so no attacker is needed. The loop gives
    // up silently after 200 frames if the pose never holds.
    m->health = 0.0f;
    m->flags |= kObjNeverTarget | kObjPassable;
    m->setState(kStateDead);
    for (int i = 0; i < 200 && !(m->anim.flags & kAnimHeldEnd); ++i) frame(m);
  }
};

// Names match whatever their case, a longer name such as "mummyeshSecond" still finds its variant,
// and an unknown ending falls back to type 0, the desert soldier.
TEST_F(Mummies, TheClassNamePicksTheVariant) {
  struct Case {
    const char* name;
    int type;
    int weapon;
    int8_t glow;
  } cases[] = {
      {"mummyESH", 5, kMummyStaff2, 6},        {"MummyEsh", 5, kMummyStaff2, 6},
      {"mummyeshSecond", 5, kMummyStaff2, 6},  {"MUMMYELITESHAMAN", 5, kMummyStaff2, 6},
      {"mummydesertsoldier", 0, kMummyFalchion, 0}, {"Mummy", 0, kMummyFalchion, 0},
      {"mummywhatever", 0, kMummyFalchion, 0}, {"mummydsh", 1, kMummyStaff1, 6},
      {"mummyDesertShaman", 1, kMummyStaff1, 6}, {"mummytso", 2, kMummyFalchion, 0},
      {"mummytemplesoldier", 2, kMummyFalchion, 0}, {"mummyTSH", 3, kMummyStaff1, 6},
      {"mummyeso", 4, kMummyScimitar, 0},      {"mummyelitesoldier", 4, kMummyScimitar, 0},
  };
  for (const Case& c : cases) {
    Mummy* m = make(c.name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, c.type) << c.name;
    EXPECT_EQ(m->weapon, c.weapon) << c.name;
    // Soldiers are enchanted at random and an enchantment changes the glow, so the plain glow is
    // compared only on a mummy that has none.
    if (m->enchantment == 0) { EXPECT_EQ(m->glowType, c.glow) << c.name; }
    // Every mummy takes a fifth more from fire.
    EXPECT_FLOAT_EQ(m->resistances[0], -0.2f) << c.name;
    EXPECT_FLOAT_EQ(m->resistances[2], 0.3f);
    EXPECT_FLOAT_EQ(m->resistances[3], 0.5f);
    EXPECT_FLOAT_EQ(m->resistances[4], m->isShaman() ? 0.2f : 0.0f) << c.name;
    EXPECT_EQ(m->creatureType, 16);
    EXPECT_EQ(m->radius, 15.0f);
    EXPECT_EQ(m->state, kStateIdle);
    objectClear();
  }
  // The chunk bits of each look.
  std::set<int> desert, temple, elite;
  // Each look is one bit drawn at random. If the four temple looks are equally likely, the chance
  // that 60 draws miss one is about 4 x 0.75^60, roughly one in ten million.
  for (int i = 0; i < 60; ++i) {
    desert.insert(make("mummydso")->chunkSelection);
    temple.insert(make("mummytso")->chunkSelection);
    elite.insert(make("mummyeso")->chunkSelection);
    objectClear();
  }
  EXPECT_EQ(desert, (std::set<int>{1, 2, 4}));
  EXPECT_EQ(temple, (std::set<int>{0x10, 0x20, 0x40, 0x80}));
  EXPECT_EQ(elite, (std::set<int>{0x200, 0x400}));
  // A shaman has one fixed look. Its bit lies just above those of the soldiers of its kind, so no
  // two variants share a bit.
  EXPECT_EQ(make("mummydsh")->chunkSelection, 8);
  EXPECT_EQ(make("mummytsh")->chunkSelection, 0x100);
  EXPECT_EQ(make("mummyesh")->chunkSelection, 0x800);
  // The same variant made through the factory by name, which also wants a writable buffer; the
  // cast shows that a real Mummy came back.
  char name[] = "mummyeso";
  EXPECT_NE(dynamic_cast<Mummy*>(createByName(name, {0, 0, 0}, 0, nullptr)), nullptr);
}

TEST_F(Mummies, OnlySoldiersAreEnchantedAboutOneInTen) {
  struct Case {
    const char* name;
    int most;
  } cases[] = {{"mummydso", 2}, {"mummytso", 2}, {"mummyeso", 4}, {"mummydsh", 0}, {"mummytsh", 0}, {"mummyesh", 0}};
  for (const Case& c : cases) {
    int enchanted = 0;
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
      // Twenty mummies stand in a row 30 apart, twice their radius of 15, so they do not overlap;
      // the row is cleared before the next twenty take the same places.
      Mummy* m = make(c.name, {static_cast<float>(i % 20) * 30.0f, 0, 0});
      if (m->enchantment) {
        ++enchanted;
        seen.insert(m->enchantment);
      }
      if (i % 20 == 19) objectClear();
    }
    objectClear();
    if (c.most == 0) {
      EXPECT_EQ(enchanted, 0) << c.name;
      continue;
    }
    // One in ten of 400 is 40, with a standard deviation of 6, so both limits lie more than four
    // deviations away and chance alone should hardly ever cross them.
    EXPECT_GT(enchanted, 15) << c.name;
    EXPECT_LT(enchanted, 70) << c.name;
    // The set is sorted, so its first entry is the lowest enchantment seen and its last the
    // highest. The highest is only bounded, as a rare one may not turn up.
    EXPECT_EQ(*seen.begin(), 1) << c.name;
    EXPECT_LE(*seen.rbegin(), c.most) << c.name;
  }
}

// Variant and enchantment together pick the property: enchantment 2 gives a temple soldier
// attribute 22 but a desert or elite soldier 21. Enchantments 3 and 4 add no attribute, only the
// glow, and 4 also turns on the riposte.
TEST_F(Mummies, TheEnchantmentGivesTheWeaponItsElement) {
  struct Case {
    const char* name;
    int enchantment;
    int16_t attribute;  // -1: none
    int8_t glow;
    int riposte;
  } cases[] = {
      {"mummytso", 2, 22, 3, 0}, {"mummydso", 2, 21, 2, 0}, {"mummyeso", 2, 21, 2, 0}, {"mummytso", 1, 38, 7, 0},
      {"mummyeso", 3, -1, 8, 0}, {"mummyeso", 4, -1, 8, 1}, {"mummydso", 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    Mummy* m = make(c.name);
    // make() may already have rolled an enchantment that set the riposte, so it is cleared before
    // the wanted one is applied.
    m->riposte = 0;
    m->enchantment = c.enchantment;
    m->initType(false);
    EXPECT_EQ(m->weaponItem.attributes[0].id, c.attribute) << c.name << " " << c.enchantment;
    if (c.attribute >= 0) {
      const int low = m->weaponItem.attributes[0].value[0];
      EXPECT_GT(low, 0);
      EXPECT_GE(m->weaponItem.attributes[0].value[1], low);
      // The upper value may exceed the lower by a fifth, rounded down, plus one: a low of 10
      // allows at most 13.
      EXPECT_LE(m->weaponItem.attributes[0].value[1], low + low / 5 + 1);
    }
    EXPECT_EQ(m->weaponItem.attributes[1].id, -1);
    EXPECT_EQ(m->glowType, c.glow) << c.name << " " << c.enchantment;
    EXPECT_EQ(m->riposte, c.riposte);
    // A second pass replaces the property rather than adding one.
    m->initType(true);
    EXPECT_EQ(m->weaponItem.attributes[1].id, -1);
  }
}

TEST_F(Mummies, TheSaveRecordRoundTripsAndIsCheckedOnLoad) {
  std::vector<std::string> log;
  // The sink writes into the local log by reference, so the old sink must be put back before the
  // test returns. A fatal ASSERT in between would skip that; the checks here are all EXPECT.
  HostLogSink old = hostSetLogSink([&](std::string_view s) { log.emplace_back(s); });
  Mummy* source = make("mummyeso");
  source->enchantment = 3;
  source->health = 7.0f;
  uint8_t record[128] = {};
  const int n = source->msg_save(record);
  // The tail: type, weapon row, enchantment, little-endian.
  const uint8_t tail[12] = {4, 0, 0, 0, kMummyScimitar, 0, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(std::memcmp(record + n - 12, tail, 12), 0);

  // The copy starts as a desert soldier, so the type, weapon and glow found after loading can only
  // have come from the record.
  Mummy* copy = make("mummydso");
  EXPECT_EQ(copy->msg_load(record, n), n);
  EXPECT_EQ(copy->type, 4);
  EXPECT_EQ(copy->weapon, kMummyScimitar);
  EXPECT_EQ(copy->enchantment, 3);
  EXPECT_EQ(copy->health, 7.0f) << "hit points are kept";
  EXPECT_EQ(copy->glowType, 8);
  EXPECT_TRUE(log.empty());

  struct Case {
    int word;  // 0 type, 1 weapon, 2 enchantment
    int32_t value;
    bool loads;
  } cases[] = {
      {0, 5, true},  {0, 6, false},  {0, -1, false}, {1, 0, true},   {1, kMummyStaff1, true},
      {1, 45, false}, {1, 52, false}, {1, 1 << 20, false}, {2, 4, true}, {2, 5, false},
  };
  // Spoils one word of a good record at a time. Types 0 to 5 and enchantments 0 to 4 bound what
  // loads; weapon 0, an empty hand, is accepted. A refused record must also leave a line in the
  // log.
  for (const Case& c : cases) {
    uint8_t bad[128];
    std::memcpy(bad, record, sizeof bad);
    const uint32_t v = static_cast<uint32_t>(c.value);
    // Writes the value low byte first at n - 12 + 4 * word: for the weapon, 1 << 20 becomes 00 00
    // 10 00 at n - 8. The unsigned copy keeps the shifts well defined for -1.
    for (int b = 0; b < 4; ++b) bad[n - 12 + 4 * c.word + b] = static_cast<uint8_t>(v >> (8 * b));
    log.clear();
    Mummy* m = make("mummydso");
    EXPECT_EQ(m->msg_load(bad, n) == n, c.loads) << c.word << " " << c.value;
    EXPECT_EQ(log.empty(), c.loads) << c.word << " " << c.value;
  }
  // A record cut short is refused too.
  log.clear();
  EXPECT_EQ(make("mummydso")->msg_load(record, n - 4), -1);
  EXPECT_FALSE(log.empty());
  hostSetLogSink(old);
}

TEST_F(Mummies, ALoadedDeadMummyHasNoWeaponAndDropsNone) {
  Mummy* source = make("mummydso");
  kill(source);
  EXPECT_EQ(liveCount<PhProp>(), 1) << "the falchion fell at death";
  EXPECT_EQ(source->weapon, 0);
  uint8_t record[128] = {};
  source->weapon = kMummyFalchion;  // a record that still names the falchion
  const int n = source->msg_save(record);
  // Clears away the falchion dropped by the first mummy, so the count at the end starts from none.
  objectClear();

  Mummy* loaded = make("mummydso");
  ASSERT_EQ(loaded->msg_load(record, n), n);
  EXPECT_EQ(loaded->state, kStateDead);
  EXPECT_EQ(loaded->weapon, 0);
  loaded->dropWeapon();
  EXPECT_EQ(liveCount<PhProp>(), 0);
}

TEST_F(Mummies, AnInactiveMummyStillTakesDamage) {
  Creature* body = playerAt({5000, 0, 0});
  // Activity is judged from one point, the player's place 5000 away, which leaves the mummy at the
  // origin inactive.
  objectVisUseCamCenter = 0;
  objectVisCount = 1;
  objectVisPoints[0] = body->pos;
  Mummy* m = make("mummydso");
  const float before = m->health;
  const float time = m->anim.eight[0].time;
  m->msg_hurt(1.0f, body, 1);
  frame(m);
  EXPECT_LT(m->health, before);
  EXPECT_EQ(m->active, 0);
  EXPECT_EQ(m->anim.eight[0].time, time) << "it neither animates nor thinks";
}

TEST_F(Mummies, HurtIsRefusedDuringABlowOrAStun) {
  struct Case {
    const char* name;
    int state;
    bool swinging;
    int after;
  } cases[] = {
      {"mummydso", kMummyAttack, true, kMummyAttack},   {"mummyeso", kMummyAttack2, true, kMummyAttack2},
      {"mummydso", kStateStunned, false, kStateStunned}, {"mummydso", kStatePursue, false, kStateHit},
      {"mummydsh", kMummyCast, false, kStateHit},
  };
  for (const Case& c : cases) {
    Mummy* m = make(c.name);
    m->setState(c.state);
    // Entering a state can start a swing, marked by bit 8 of the animation flags. Resetting the
    // animation clears it, so these cases show what the state itself allows: a stun still refuses
    // the hit, while pursuit and a cast give way.
    if (!c.swinging) animInitState(&m->anim);
    ASSERT_EQ(static_cast<bool>(m->anim.flags & 8), c.swinging) << c.state;
    m->setState(kStateHit);
    EXPECT_EQ(m->state, c.after) << c.name << " " << c.state;
  }
}

TEST_F(Mummies, AConeOfFireIsHeldAHundredFrames) {
  // The enemy between 48 and 144 away: the desert shaman may breathe fire.
  Creature* body = playerAt({100, 0, 0});
  Mummy* m = make("mummydsh");
  m->setEnemy(body);
  // Puts the next teleport far beyond any clock value reached here; otherwise the shaman could
  // jump instead of casting.
  m->nextTeleport = 1 << 30;
  bool held = false;
  // The spell is picked at random, so the cast is repeated until a cone appears, 40 times at most.
  for (int tries = 0; tries < 40 && !held; ++tries) {
    m->setState(kMummyCast);
    for (int i = 0; i < 120 && !held; ++i) {
      frame(m);
      held = m->checkIfSpellIsRunning(typeid(SpellConeOfFire)) != nullptr;
    }
  }
  ASSERT_TRUE(held);
  EXPECT_EQ(m->frozen, 1);
  EXPECT_EQ(m->frozenUntil, m->clock + 100);
  EXPECT_EQ(m->weaponItem.haloColor[3], 100);
  const float pose = m->anim.eight[0].time;
  int frames = 0;
  // The pose is compared before each step, so the frame that releases the hold is not itself
  // checked. The count may be one off from 100 either way.
  while (m->frozen && frames < 200) {
    EXPECT_EQ(m->anim.eight[0].time, pose);
    frame(m);
    ++frames;
  }
  EXPECT_GE(frames, 99);
  EXPECT_LE(frames, 101);
  EXPECT_EQ(m->checkIfSpellIsRunning(typeid(SpellConeOfFire)), nullptr) << "the cone ends with the hold";
}

TEST_F(Mummies, EachShamanCastsItsOwnSpells) {
  struct Case {
    const char* name;
    float away;
    std::set<std::string> spells;
  } cases[] = {
      // Within 144 but not 48: the desert shaman may breathe its cone.
      {"mummydsh", 100, {"bolt of fire", "fire storm", "cone of fire"}},
      // Within 12 x the shield's creature ramp 1 (1 at rank 1): it may shield.
      {"mummytsh", 10, {"disease bolt", "poison rain", "disease shield"}},
      {"mummytsh", 100, {"disease bolt", "poison rain"}},
      {"mummyesh", 100, {"frost shock", "frost storm", "bolt of fire", "fire storm"}},
  };
  for (const Case& c : cases) {
    Creature* body = playerAt({c.away, 0, 0});
    Mummy* m = make(c.name);
    m->setEnemy(body);
    m->nextTeleport = 1 << 30;
    std::set<std::string> seen;
    // Stops early once as many different spells were seen as expected. A spell the shaman should
    // not have still fails the case, because the whole sets are compared.
    for (int tries = 0; tries < 40 && seen.size() < c.spells.size(); ++tries) {
      m->setState(kMummyCast);
      for (int i = 0; i < 80 && (m->anim.flags & 8); ++i) {
        frame(m);
        // The cone and the shield run on the caster and may end before the cast does, so they are
        // looked for every frame; the others leave live objects that are counted afterwards.
        if (m->checkIfSpellIsRunning(typeid(SpellConeOfFire))) seen.insert("cone of fire");
        if (m->checkIfSpellIsRunning(typeid(SpellDiseaseShield))) seen.insert("disease shield");
      }
      if (liveCount<Sparks>()) seen.insert("bolt of fire");
      if (liveCount<FireStorm>()) seen.insert("fire storm");
      if (liveCount<DiseaseBolt>()) seen.insert("disease bolt");
      if (liveCount<PoisonRain>()) seen.insert("poison rain");
      if (liveCount<ShockOfFrost>()) seen.insert("frost shock");
      if (liveCount<FrostStormSpell>()) seen.insert("frost storm");
    }
    EXPECT_EQ(seen, c.spells) << c.name << " " << c.away;
    objectClear();
  }
}

TEST_F(Mummies, AShamanTeleportsHomeBeforeARandomJump) {
  struct Case {
    Point3 home;
    bool goesHome;
  } cases[] = {{{400, 0, 0}, true}, {{20, 0, 0}, false}};
  // The shaman stands at the origin with a home range of 100. A home 400 away is out of range, so
  // it goes there exactly; one 20 away is in range, so it jumps at random, no farther than 401.
  for (const Case& c : cases) {
    Creature* body = playerAt({50, 0, 0});
    Mummy* m = make("mummytsh");
    m->homePos = c.home;
    m->homeRange = 100.0f;
    m->setEnemy(body);
    m->setState(kStatePursue);
    frame(m);
    ASSERT_EQ(m->state, kMummyTeleport);
    EXPECT_EQ(m->nextTeleport, m->clock + 500);
    bool hidden = false;
    for (int i = 0; i < 200 && m->state == kMummyTeleport; ++i) {
      frame(m);
      // Both flags must be set in the same frame, and one such frame during the teleport is
      // enough.
      hidden |= (m->flags & (kObjPassable | kObjNoGridDraw)) == (kObjPassable | kObjNoGridDraw);
    }
    EXPECT_TRUE(hidden);
    EXPECT_EQ(m->state, kStatePursue);
    EXPECT_FALSE(m->flags & kObjNoGridDraw) << "it shows again";
    EXPECT_FALSE(m->creatureFlags & kCreatureNotTarget);
    EXPECT_EQ(liveCount<DustDevil>(), 2) << "dust where it leaves and where it lands";
    if (c.goesHome) {
      EXPECT_EQ(m->pos.x, 400.0f);
    } else {
      EXPECT_NE(m->pos.x, 0.0f);
      EXPECT_LE(std::hypot(m->pos.x, m->pos.y), 401.0f);
    }
    objectClear();
  }
}

TEST_F(Mummies, AShamanRaisesAtMostOneFallenPerCastAtOneHalf) {
  Creature* body = playerAt({250, 0, 0});
  int raises = 0, casts = 0;
  for (int trial = 0; trial < 40; ++trial) {
    Mummy* a = make("mummydso", {0, 80, 0});
    Mummy* b = make("mummydso", {0, -80, 0});
    kill(a);
    kill(b);
    Mummy* shaman = make("mummydsh");
    shaman->setEnemy(body);
    shaman->nextTeleport = 1 << 30;
    shaman->setState(kMummyCast);
    // Both bodies lie 80 away, well within the 300 searched, so a cast that raises nobody was down
    // to chance and not to a lack of bodies.
    ASSERT_NE(shaman->ISeeDeadPeople(300.0f), nullptr);
    for (int i = 0; i < 60 && (shaman->anim.flags & 8); ++i) frame(shaman);
    const int risen = (a->state != kStateDead) + (b->state != kStateDead);
    EXPECT_LE(risen, 1);
    raises += risen;
    ++casts;
    if (risen) {
      Mummy* up = a->state != kStateDead ? a : b;
      EXPECT_EQ(up->health, up->maxHealth);
      // The falchion was dropped at death, so the risen soldier must have been given a new one.
      EXPECT_EQ(up->weapon, kMummyFalchion);
      EXPECT_TRUE(up->creatureFlags & kCreatureSpawnedDead) << "no treasure at its next death";
      EXPECT_EQ(up->flashColour[3], 150) << "the risen glow blue";
    }
    objectClear();
    body = playerAt({250, 0, 0});
  }
  // At one half, about 20 of the 40 casts should raise someone; anything from 9 to 31 passes.
  EXPECT_GT(raises, casts / 5);
  EXPECT_LT(raises, casts * 4 / 5);
}

TEST_F(Mummies, CopiesArePlainCreaturesAndObjects) {
  Mummy* m = make("mummyesh");
  GameObject* copy = m->clone();
  ASSERT_NE(copy, nullptr);
  // typeid compares the exact class, where a dynamic_cast would also accept a full Mummy. The
  // clone belongs to the caller, who deletes it.
  EXPECT_EQ(typeid(*copy), typeid(Creature));
  delete copy;
  GameObject* sources[] = {dustDevilAt({0, 0, 0}), soldierMake<SpawnMummy>(Point3{0, 0, 0}, "mummydso", m),
                           soldierMake<MummySnake>(Point3{0, 0, 0}, short{0}, m, nullptr, nullptr)};
  for (GameObject* s : sources) {
    GameObject* c = s->clone();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(typeid(*c), typeid(GameObject));
    delete c;
  }
}

}  // namespace
