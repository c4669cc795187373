// Orcs and goblins: variants and looks from the class name, squads, the save
// tail and its refusals, and the behaviours that differ from the base's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gamecore/creatures2/goblin.h"
#include "gamecore/creatures2/orc.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/missile.h"
#include "gamecore/props/containers.h"
#include "gamecore/props/gore.h"
#include "gamecore/skills/shadowknight/poisonrain.h"
#include "gamecore/skills/wizard/frostshock.h"
#include "gamecore/skills/wizard/shock.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/gamecore/creatures1/victim.h"
#include "tests/support/host_capture.h"

namespace {

// Fixture for the orc and goblin tests. Creatures are made by class name, since the name picks the
// variant, and frames are stepped by hand, so a test decides exactly when a state changes.
class Soldiers : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    // The commander list is a static of Orc and outlives a test. Leaders left in its slots by one
    // test would be found by the soldiers of the next.
    Orc::m_commanderList.reset();
    // A global that the variants test leaves at 0x30000. It takes part in choosing an orc's look,
    // so each test starts again from zero.
    levelFlags = 0;
    for (GameObject::resourceMap* m : {orc1ResourceMap, orc2ResourceMap, goblinResourceMap}) addKindLump(m, 160);
    // The weapon lumps hold no models here: gear is drawn and dropped by row.
    for (const char* lump : {"orc_weap.lmp", "orc_wep2.lmp", "goblin_z.lmp"}) {
      toolwriters::LumpWriter w;
      w.add("empty.txt", toolwriters::Bytes{0});
      addLump(lump, w);
    }
  }
  void TearDown() override {
    Orc::m_commanderList.reset();
    CreatureKinds::TearDown();
  }
  // The makers take a plain char pointer. The cast is sound only as long as they don't write
  // through it, since the tests pass string literals.
  static char* name(const char* n) { return const_cast<char*>(n); }
  Orc* orc(const char* n, Point3 p = {0, 0, 0}, short y = 0) {
    return static_cast<Orc*>(makeOrc(p, y, nullptr, name(n), 0));
  }
  Goblin* goblin(const char* n, Point3 p = {0, 0, 0}, short y = 0) {
    return static_cast<Goblin*>(makeGoblin(p, y, nullptr, name(n)));
  }
  // Player 0 as a creature that keeps the blows it takes.
  Victim* hero(Point3 p) { return new Victim(p, true, 0); }
  // A body on the floor whose death animation has ended.
  template <class T>
  void kill(T* c) {
    // No blow is dealt here, so the flags that mark a body are set by hand before the dead state
    // is entered.
    c->flags |= kObjNeverTarget | kObjPassable;
    c->setState(kStateDead);
    // Gives up after 400 frames without a word. A test that depends on the animation having ended
    // must check kAnimHeldEnd itself.
    for (int i = 0; i < 400 && !(c->anim.flags & kAnimHeldEnd); ++i) frame(c);
  }
};

// ---- variants, looks and squads ------------------------------------------------------------------

TEST_F(Soldiers, OrcVariantsAndLooksFollowTheClassNameAndTheLevel) {
  // Upper and lower case don't matter, and trailing letters as in OrcSoldierB are ignored. Without
  // level flags the look is 1. Under 0x10000 the archer gets look 0 while a name beginning with
  // orc2 keeps look 1, and 0x20000 gives the leader look 0.
  struct Case {
    const char* name;
    uint32_t levelFlags;
    int type;  // -1: random
    int look;
  } cases[] = {{"orcleader1", 0, 3, 1},       {"orcleader", 0, 2, 1},     {"ORC2Leader", 0, 2, 1},
               {"ORC2Leader", 0x10000, 2, 1}, {"orcleader", 0x20000, 2, 0}, {"OrcSoldierB", 0, 1, 1},
               {"orcarcher", 0x10000, 4, 0},  {"orcshaman", 0, 5, 1},     {"orc2recruit", 0, 0, 1},
               {"Orc", 0x30000, -1, 0}};
  for (const Case& c : cases) {
    // Must be set before the orc is created, because the look and its resource map are chosen
    // while it is being built.
    levelFlags = c.levelFlags;
    auto* o = dynamic_cast<Orc*>(createByName(name(c.name), {0, 0, 0}, 0, nullptr));
    ASSERT_NE(o, nullptr) << c.name;
    // The bare name Orc draws its variant at random, so only its look can be checked.
    if (c.type >= 0) {
      EXPECT_EQ(o->m_type, c.type) << c.name;
    }
    EXPECT_EQ(o->m_look, c.look) << c.name;
    EXPECT_EQ(o->resMap, c.look ? orc2ResourceMap : orc1ResourceMap) << c.name;
    delete o;
  }
}

TEST_F(Soldiers, ARandomOrcIsNeverABigLeaderAndEachVariantIsEquipped) {
  // Indexed by m_type, which has to stay within 0 to 5.
  int seen[6] = {};
  for (int i = 0; i < 300; ++i) {
    Orc* o = orc("Orc", {static_cast<float>(i), 0, 0});
    ASSERT_NE(o, nullptr);
    ++seen[o->m_type];
    switch (o->m_type) {
      case FootSoldier::kArcher:
        EXPECT_EQ(o->m_weapon, kOrcBow);
        EXPECT_EQ(o->m_arrowShown, 1);
        break;
      case FootSoldier::kShaman:
        EXPECT_EQ(o->m_weapon, 0);
        EXPECT_EQ(o->glowType, 6);
        EXPECT_EQ(o->chunkSelection, 0x20000000);
        break;
      case FootSoldier::kLeader:
        EXPECT_GE(o->m_weapon, kOrcSword1);
        EXPECT_TRUE(o->m_shield == 11 || o->m_shield == 12);
        break;
      case FootSoldier::kSoldier:
        EXPECT_TRUE(o->m_weapon == kOrcMace || o->m_weapon == kOrcScimitar || o->m_weapon == kOrcSword1);
        EXPECT_TRUE(o->chunkSelection & 0x402000);
        break;
      default:
        // Meant for recruits, type 0. A big leader, type 3, would land here as well, which is why
        // the count of type 3 is checked separately after the loop.
        EXPECT_TRUE(o->m_weapon == kOrcAxe || o->m_weapon == kOrcHook || o->m_weapon == kOrcCleaver);
    }
    EXPECT_GE(o->m_enchant, 0);
    EXPECT_LE(o->m_enchant, 4);
    delete o;
  }
  EXPECT_EQ(seen[3], 0);
  // If the six numbers are equally likely, 300 orcs give about 50 of each variant and about 100
  // recruits, because a 3 is turned into a 0. The bound of 10 is far below that, so bad luck
  // hardly ever fails the test.
  for (int t : {0, 1, 2, 4, 5}) EXPECT_GT(seen[t], 10) << t;
  EXPECT_GT(seen[0], seen[1]) << "a drawn 3 is read as a recruit";
}

TEST_F(Soldiers, LeadersRegisterAndAFullListLeavesTheLastUnregistered) {
  Orc* leaders[21];
  // Both kinds of leader take turns, so each is shown to register. They stand 10 apart, which puts
  // the last one at x = 200.
  for (int i = 0; i < 21; ++i) leaders[i] = orc(i % 2 ? "orcleader1" : "orcleader", {10.0f * i, 0, 0});
  // Slots are filled in order of creation, so slot i holds leader i until the twenty slots are
  // used up.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(kindLinked(Orc::m_commanderList.slots[i]), leaders[i]);
  // The twenty-first is in no slot: soldiers cannot find it.
  for (Orc* o : leaders) o->flags |= kObjNeverTarget;
  // Only the last leader stays a possible target. The soldier is made on the very spot where that
  // leader stands, so distance can't explain the null result.
  leaders[20]->flags &= ~kObjNeverTarget;
  Orc* s = orc("orcsoldier", {200, 0, 0});
  EXPECT_EQ(s->findCommander(), nullptr);
  // A dead leader leaves the list.
  kill(leaders[3]);
  // The slot is emptied by the death itself: the leader object still exists at this point.
  EXPECT_TRUE(Orc::m_commanderList.slots[3].empty());
}

TEST_F(Soldiers, ALeaderWithFollowersHoldsBackAndReturnsWhenAlone) {
  Victim* v = hero({300, 0, 0});
  Orc* leader = orc("orcleader", {0, 0, 0});
  Orc* follower = orc("orcsoldier", {0, 40, 0});
  follower->homeRange = 10.0f;  // it looks for no enemy of its own
  frame(follower);              // idle: joins the nearest commander
  ASSERT_EQ(follower->commanderValid(), 1);
  EXPECT_EQ(leader->m_followers, 1);
  // The leader needs an enemy before it is put into pursuit, since an orc that pursues without one
  // drops to idle in its next frame.
  leader->setEnemy(v);
  leader->setState(kStatePursue);
  // One follower is enough: the pursuing leader changes to holding back within a single frame.
  frame(leader);
  EXPECT_EQ(leader->state, kOrcHoldBack);
  // Leaving takes the follower off the leader's count. The leader notices in its own next frame
  // and takes up the pursuit again.
  follower->leaveCommander();
  EXPECT_EQ(leader->m_followers, 0);
  frame(leader);
  EXPECT_EQ(leader->state, kStatePursue);
}

// ---- the save tail -------------------------------------------------------------------------------

TEST_F(Soldiers, AnOrcsRecordHasItsGoldenBytesAndReloadsWithoutNewHitPoints) {
  // The fields are overwritten with fixed values because the constructor draws some of them at
  // random, and golden bytes need a known orc.
  Orc* o = orc("orcsoldier");
  o->chunkSelection = 0x402004;
  o->health = 37.0f;
  o->m_type = 1;
  o->m_weapon = 5;
  o->m_shield = 9;
  o->m_enchant = 2;
  uint8_t record[64] = {};
  ASSERT_EQ(o->msg_save(record), 32);
  // Words are stored low byte first, so 0x402004 becomes 04 20 40 00, and the health of 37.0 is
  // stored as the whole number 0x25. The tail begins at byte 16 with four words: type 1, weapon 5,
  // shield 9 and enchantment 2.
  const uint8_t golden[32] = {0x04, 0x20, 0x40, 0x00, 0x25, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                              0x01, 0,    0,    0,    0x05, 0, 0, 0, 0x09, 0,    0,    0,    2, 0, 0, 0};
  EXPECT_EQ(std::memcmp(record, golden, 32), 0);

  // Made as a recruit on purpose: a soldier's type after loading can then have come only from the
  // record.
  Orc* back = orc("orcrecruit", {50, 0, 0});
  ASSERT_EQ(back->msg_load(record, 32), 32);
  EXPECT_EQ(back->health, 37.0f);
  EXPECT_EQ(back->m_type, 1);
  EXPECT_EQ(back->m_weapon, 5);
  EXPECT_EQ(back->m_shield, 9);
  EXPECT_EQ(back->m_enchant, 2);
  EXPECT_EQ(back->glowType, 3) << "the cold enchantment's glow";
  // Neither the glow nor the item's attribute is among the four saved words. Loading has to derive
  // both from enchantment 2, giving glow 3 and attribute 22.
  EXPECT_EQ(back->m_weaponItem.attributes[0].id, 22);
  EXPECT_EQ(back->chunkSelection, 0x402004);
}

TEST_F(Soldiers, MalformedSaveTailsAreRefusedWithALoggedLine) {
  // Each row spoils one word of a record that is otherwise good. For the type, 6 is one past the
  // last variant and -1 one before the first, so the check has to work at both ends.
  struct Case {
    const char* kind;
    int word;  // 0 type, 1 weapon, 2 shield, 3 enchantment; -1: record cut short
    int32_t value;
    const char* line;
  } cases[] = {{"Orc", 0, 6, "Orc: save record holds type 6"},
               {"Orc", 1, 18, "Orc: save record holds weapon 18"},
               {"Orc", 2, 7, "Orc: save record holds shield 7"},
               {"Orc", 2, 13, "Orc: save record holds shield 13"},
               {"Orc", 3, 5, "Orc: save record holds enchantment 5"},
               {"Orc", 0, -1, "Orc: save record holds type -1"},
               {"Orc", -1, 0, "Orc: save record of 28 bytes ends before"},
               {"Goblin", 1, 1, "Goblin: save record holds weapon 1"},
               {"Goblin", 1, 4, "Goblin: save record holds weapon 4"},
               {"Goblin", 2, 8, "Goblin: save record holds shield 8"},
               {"Goblin", 3, 9, "Goblin: save record holds enchantment 9"},
               {"Goblin", -1, 0, "Goblin: save record of 28 bytes ends before"}};
  for (const Case& c : cases) {
    const bool isOrc = std::string(c.kind) == "Orc";
    FootSoldier* writer = isOrc ? static_cast<FootSoldier*>(orc("orcsoldier")) : goblin("goblinsoldier");
    uint8_t record[64] = {};
    const int n = writer->msg_save(record);
    ASSERT_EQ(n, 32);
    int size = n;
    // Word n of the tail is at byte 16 + 4n, so the shield is at 24 and the enchantment at 28. A
    // size of 28 therefore cuts off exactly the enchantment.
    if (c.word >= 0) creaturePutWord(record, 16 + 4 * c.word, c.value);
    else size = 28;
    FootSoldier* reader = isOrc ? static_cast<FootSoldier*>(orc("orcsoldier")) : goblin("goblinsoldier");
    // Remembered before loading, to show that a refused record leaves the reader's type and weapon
    // as they were.
    const int type = reader->m_type, weapon = reader->m_weapon;
    // Has to exist before msg_load runs in order to catch its line. A new one for each case keeps
    // an earlier message from satisfying a later check.
    LogCapture log;
    EXPECT_EQ(reader->msg_load(record, size), -1) << c.line;
    EXPECT_TRUE(log.contains(c.line)) << log.text();
    EXPECT_EQ(reader->m_type, type);
    EXPECT_EQ(reader->m_weapon, weapon);
    delete writer;
    delete reader;
  }
}

// ---- behaviour ------------------------------------------------------------------------------------

TEST_F(Soldiers, AnOrcThatLosesItsEnemyGoesIdleTheSameFrame) {
  hero({500, 0, 0});  // keeps the orcs awake, out of their home range
  for (int s : {int{kStatePursue}, int{kOrcRush}, int{kOrcHoldBack}}) {
    Orc* o = orc("orcsoldier");
    o->homeRange = 10.0f;
    // Written directly instead of through setState, so that the orc is in the state without an
    // enemy and without the work done on entering it.
    o->state = static_cast<int16_t>(s);
    frame(o);
    EXPECT_EQ(o->state, kStateIdle) << s;
    delete o;
  }
}

TEST_F(Soldiers, AHurtDuringTheAttackIsIgnoredAndAStunIsKept) {
  Victim* v = hero({30, 0, 0});
  Orc* o = orc("orcsoldier");
  o->setEnemy(v);
  o->setState(kOrcAttack);
  ASSERT_TRUE(o->anim.flags & 8);
  // A hit asked for in the middle of the attack is dropped, and the attack goes on.
  o->setState(kStateHit);
  EXPECT_EQ(o->state, kOrcAttack);
  // A stun, unlike a hit, does break into the attack. Once stunned, the orc ignores hits too, so
  // the stun isn't cut short.
  o->setState(kStateStunned);
  o->setState(kStateHit);
  EXPECT_EQ(o->state, kStateStunned);
  o->setState(kStateIdle);
  // From idle the same call succeeds, which shows that the two refusals above depend on the state
  // the orc was in.
  o->setState(kStateHit);
  EXPECT_EQ(o->state, kStateHit);
  EXPECT_TRUE(o->anim.flags & 0x10);
}

TEST_F(Soldiers, AnArcherTurnsAtMost1000TowardAnEnemyBehindIt) {
  // The archer looks along +x with yaw 0, so this enemy is half a turn away, 32768 in yaw units.
  Victim* v = hero({-200, 0, 0});
  Orc* archer = orc("orcarcher");
  archer->setEnemy(v);
  archer->setState(kOrcAttack);
  MissileWeapon* shot = nullptr;
  short yawAtShot = 0;
  for (int i = 0; i < 300 && !shot; ++i) {
    // Taken before the frame, because the frame that releases the arrow may also turn the archer.
    yawAtShot = archer->yaw;
    frame(archer);
    // Static, so that the lambda can reach it without a capture. It is cleared in each round,
    // otherwise a missile seen earlier would be reported again.
    static MissileWeapon* found;
    found = nullptr;
    objectIterateRunLists([](GameObject* o) {
      if (auto* m = dynamic_cast<MissileWeapon*>(o)) found = m;
    });
    shot = found;
  }
  ASSERT_NE(shot, nullptr) << "the bow's release";
  EXPECT_EQ(archer->m_arrowShown, 0);
  // The missile's yaw is a quarter turn, 16384, behind its heading, so that is added back. The
  // cast to short wraps the difference into the range of a signed half turn. For example, a shot
  // yaw of -15384 from an archer at yaw 0 gives 1000.
  const int turned = static_cast<short>(shot->yaw + 16384 - yawAtShot);
  // The margin of 900 allows a turn from 100 to 1900, far short of the 32768 it would take to face
  // the enemy.
  EXPECT_LE(std::abs(turned), 1000 + 900);
  EXPECT_GE(std::abs(turned), 1000 - 900);
}

TEST_F(Soldiers, AShamanRaisesAFallenOrcWithin300ElseCastsRain) {
  // The shaman stands at the origin, so the bodies lie 200 and 350 away, one on each side of the
  // limit of 300.
  struct Case {
    Point3 body;
    bool raises;
  } cases[] = {{{0, 200, 0}, true}, {{0, 350, 0}, false}};
  for (const Case& c : cases) {
    Victim* v = hero({250, 0, 0});
    Orc* fallen = orc("orcsoldier", c.body);
    kill(fallen);
    // A body whose death animation is still running would make the result doubtful, and kill
    // doesn't report that it gave up.
    ASSERT_TRUE(fallen->anim.flags & kAnimHeldEnd);
    Orc* shaman = orc("orcshaman");
    shaman->setEnemy(v);
    shaman->setState(kOrcAttack);
    for (int i = 0; i < 200 && shaman->state == kOrcAttack; ++i) frame(shaman);
    EXPECT_EQ(fallen->state == kStateIdle, c.raises);
    // The two outcomes exclude each other: a shaman that raises a body casts no rain in the same
    // attack.
    EXPECT_EQ(countOf<PoisonRain>() > 0, !c.raises);
    if (c.raises) {
      EXPECT_TRUE(fallen->creatureFlags & kCreatureSpawnedDead) << "a raised orc drops no treasure again";
      EXPECT_EQ(fallen->flags & (kObjNeverTarget | kObjPassable), 0u);
      EXPECT_EQ(fallen->glowColour[2], 255);
      EXPECT_GT(fallen->health, 0.0f);
    }
    // Removes the body, the enemy and any rain, so the second case can't find what the first one
    // left.
    objectClear();
    Orc::m_commanderList.reset();
  }
}

TEST_F(Soldiers, ARaisedOrcDropsNothingWhenItDiesAgain) {
  Orc* o = orc("orcarcher");
  kill(o);
  // Being revived isn't a state the orc stays in: entering it leads on to idle within the same
  // call.
  o->setState(kOrcRevived);
  ASSERT_EQ(o->state, kStateIdle);
  for (int i = 0; i < 20; ++i) {
    // Puts the orc back on its feet without reviving it again, so the mark left by the one revival
    // has to last through all twenty deaths.
    o->state = kStateIdle;
    kill(o);
    o->flags &= ~(kObjNeverTarget | kObjPassable);
  }
  EXPECT_EQ(countOf<ItemProp>() + countOf<Gold>(), 0);
}

TEST_F(Soldiers, ACloneKeepsItsCommanderAndEnemyAsLinksOfItsOwn) {
  Victim* v = hero({300, 0, 0});
  Orc* leader = orc("orcleader");
  Orc* s = orc("orcsoldier", {30, 0, 0});
  ASSERT_EQ(s->joinCommander(), 1);
  s->setEnemy(v);
  auto* copy = static_cast<Orc*>(s->clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Orc::m_commanderList.commanderOf(copy), leader);
  EXPECT_EQ(copy->enemyObject(), v);
  EXPECT_EQ(leader->m_followers, 1) << "a prediction copy is no new follower";
  EXPECT_FALSE(onRunList(copy));
  // The copy is on no run list, so the test deletes it directly. If it shared links with the
  // original, deleting it would break the original's commander and enemy, which are checked next.
  delete copy;
  EXPECT_EQ(Orc::m_commanderList.commanderOf(s), leader) << "the original keeps its link";
  EXPECT_EQ(s->enemyObject(), v);
}

TEST_F(Soldiers, SeveredPartsTakeTheirChunksAndAMissingWeaponDropsNothing) {
  // Static so that the lambda without captures can write it. lastChunk clears it first and
  // therefore returns null when no chunk is on the run lists.
  static GutChunk* found;
  auto lastChunk = [] {
    found = nullptr;
    objectIterateRunLists([](GameObject* o) {
      if (auto* g = dynamic_cast<GutChunk*>(o)) found = g;
    });
    return found;
  };
  // Only part 1 is tried with different bits already set, and its mask changes with them. The
  // third mask is 0x40C020400, which doesn't fit into 32 bits, hence the 64-bit field. The body
  // bit for part n is bit 29 - n: part 1 sets 0x10000000 and part 5 sets 0x1000000.
  struct Case {
    int part;
    int bits;
    int64_t mask;
    int bodyBit;
  } cases[] = {{1, 0x1 | 0x4 | 0x100, 0x80360400LL, 0x10000000},
               {1, 0x2, 0x20404LL + 0x80000, 0x10000000},
               {1, 0x800 | 0x20, 0x400000000LL + 0xC020400LL, 0x10000000},
               {2, 0, 0x800, 0x8000000},
               {3, 0, 0x10, 0x4000000},
               {4, 0, 0x1000, 0x2000000},
               {5, 0, 0x200, 0x1000000}};
  for (const Case& c : cases) {
    Orc* o = orc("orcrecruit");
    o->chunkSelection = c.bits;
    o->dropItem(c.part);
    // The bits held before are kept and the body bit is added, so 0x105 becomes 0x10000105 when
    // part 1 goes.
    EXPECT_EQ(o->chunkSelection, c.bits | c.bodyBit) << c.part;
    GutChunk* g = lastChunk();
    ASSERT_NE(g, nullptr) << c.part;
    EXPECT_EQ(g->chunkMask, c.mask) << c.part << " " << std::hex << c.bits;
    // Without this the next round could find the old chunk and pass although nothing new was made.
    delete g;
    delete o;
  }
  Orc* shaman = orc("orcshaman");
  ASSERT_EQ(shaman->m_weapon, 0);
  shaman->activeChunks = 0;
  shaman->dropItem(6);
  EXPECT_EQ(lastChunk(), nullptr);
  EXPECT_EQ(shaman->m_weapon, 0);
}

TEST_F(Soldiers, OnlyAnOrcsAlertCallsAnIdleOrWanderingOrc) {
  Orc* caller = orc("orcsoldier", {100, 0, 0});
  Goblin* stranger = goblin("goblinsoldier", {100, 0, 0});
  // The orc and the goblin call from the same spot, so only the caller's kind differs. An orc
  // already in pursuit isn't called away, and an alert of kind 1 is ignored even from an orc.
  struct Case {
    int state;
    bool fromOrc;
    int kind;
    int after;
  } cases[] = {{kStateIdle, true, 0, kOrcAnswerAlert},  {kStateWander, true, 0, kOrcAnswerAlert},
               {kStatePursue, true, 0, kStatePursue},   {kStateIdle, false, 0, kStateIdle},
               {kStateIdle, true, 1, kStateIdle}};
  for (const Case& c : cases) {
    Orc* o = orc("orcrecruit");
    o->state = static_cast<int16_t>(c.state);
    o->msg_alert(c.kind, 600.0f, {250, 40, 0}, c.fromOrc ? static_cast<GameObject*>(caller) : stranger);
    EXPECT_EQ(o->state, c.after) << c.state << " " << c.fromOrc << " " << c.kind;
    if (c.after == kOrcAnswerAlert) {
      // The orc that answers walks to the place named in the alert, not to the caller, who stands
      // at x = 100.
      EXPECT_EQ(o->destination.x, 250.0f);
    }
    delete o;
  }
}

TEST_F(Soldiers, AWanderingFighterStopsFirstWhileAnArcherGivesChaseAtOnce) {
  hero({200, 0, 0});
  Orc* fighter = orc("orcsoldier");
  Orc* archer = orc("orcarcher", {0, 20, 0});
  for (Orc* o : {fighter, archer}) {
    o->setState(kStateWander);
    // One frame is enough for the archer to go from wandering to pursuit. The fighter only reaches
    // idle in it and needs a second frame to give chase.
    frame(o);
  }
  EXPECT_EQ(fighter->state, kStateIdle);
  EXPECT_EQ(archer->state, kStatePursue);
  frame(fighter);
  EXPECT_EQ(fighter->state, kStatePursue);
}

TEST_F(Soldiers, MinibossesAreNumberedWithinTheirKindsRange) {
  // If all numbers are equally likely, a range one number too wide would show itself in sixty
  // draws about 96 times out of 100.
  for (int i = 0; i < 60; ++i) {
    Orc* o = orc("orcsoldier");
    Goblin* g = goblin("goblinsoldier");
    o->initMiniboss();
    g->initMiniboss();
    EXPECT_GE(o->minibossIndex, 1);
    EXPECT_LE(o->minibossIndex, 18);
    EXPECT_GE(g->minibossIndex, 1);
    EXPECT_LE(g->minibossIndex, 15);
    EXPECT_EQ(std::string(o->getMinibossName()), "MBOrc" + std::to_string(o->minibossIndex));
    EXPECT_EQ(std::string(g->getMinibossName()), "MBGoblin" + std::to_string(g->minibossIndex));
    delete o;
    delete g;
  }
}

// ---- goblins --------------------------------------------------------------------------------------

TEST_F(Soldiers, GoblinVariantsFollowTheirPrefixes) {
  // The name goblinleader1 also begins with goblinleader, so the longer prefix has to be tried
  // first or type 3 could never come up. Letters after the prefix are ignored, as in
  // goblinarcherX.
  const std::pair<const char*, int> cases[] = {{"goblinleader1", 3}, {"GoblinLeader", 2}, {"goblinarcherX", 4},
                                               {"goblinshaman", 5},  {"goblinsoldier", 1}, {"goblinrecruit", 0}};
  for (auto [n, type] : cases) {
    auto* g = dynamic_cast<Goblin*>(createByName(name(n), {0, 0, 0}, 0, nullptr));
    ASSERT_NE(g, nullptr) << n;
    EXPECT_EQ(g->m_type, type) << n;
    delete g;
  }
}

TEST_F(Soldiers, AKnockDownFromBehindPlaysNoAnimation) {
  // Kinds 0x40000 and 0x100000 knock the goblin down. The animation plays only if the hit
  // direction is within 6000 of the opposite of its yaw, about 33 degrees: 32768 - 6000 = 26768,
  // so 26767 is still without it. Kind 0x1 is an ordinary hit and takes no account of the
  // direction.
  struct Case {
    uint32_t kinds;
    short hitFrom;  // hit direction relative to the goblin's yaw
    int flagsAfter;
  } cases[] = {{0x40000, 0, 0},       {0x40000, 26767, 0},      {0x40000, -26767, 0},
               {0x40000, 26768, 0x810}, {0x100000, -32768, 0x810}, {0x1, 0, 0x10}};
  for (const Case& c : cases) {
    // A yaw other than zero shows that the difference is what counts. Compared without the yaw,
    // 1000 + 26767 = 27767 would already be past the limit.
    Goblin* g = goblin("goblinsoldier", {0, 0, 0}, 1000);
    g->hurtKinds = c.kinds;
    g->hurtYaw = static_cast<int16_t>(1000 + c.hitFrom);
    g->setState(kStateHit);
    EXPECT_EQ(g->state, kStateHit);
    EXPECT_EQ(g->anim.flags & 0x810, c.flagsAfter) << c.kinds << " " << c.hitFrom;
    delete g;
  }
}

// A barrel of the tests that keeps the blows it takes.
class Keg : public Container {
 public:
  Keg() : Container({40, 0, 0}, 0, nullptr) {}
  // Doesn't pass the blow on to Container, so a keg takes no damage however often it is struck.
  void msg_hurt(float, GameObject*, int kinds) override { hurts.push_back(kinds); }
  std::vector<int> hurts;
};

TEST_F(Soldiers, AKnockedGoblinStrikesEachContainerOnce) {
  Goblin* g = goblin("goblinsoldier");
  auto* a = new Keg;
  auto* b = new Keg;
  Victim* bystander = new Victim({0, 40, 0});
  g->state = kStateHit;
  // The list ends with a null pointer. The bystander stands between the kegs to show that a
  // creature is passed over and doesn't end the walk.
  GameObject* touched[] = {a, bystander, b, nullptr};
  g->msg_moveCollision(touched);
  g->msg_moveCollision(touched);  // still tumbling: no second blow
  g->msg_collisionWorld({1, 0, 0});
  EXPECT_EQ(a->hurts, std::vector<int>{1});
  EXPECT_EQ(b->hurts, std::vector<int>{1});
  EXPECT_TRUE(bystander->hurts.empty());
  EXPECT_TRUE(g->anim.flags & 0x20);
}

TEST_F(Soldiers, TheThirdBodySinksAndGoes) {
  Goblin* first = goblin("goblinsoldier", {0, 0, 0});
  Goblin* second = goblin("goblinsoldier", {20, 0, 0});
  Goblin* third = goblin("goblinsoldier", {40, 0, 0});
  kill(first);
  kill(second);
  kill(third);
  EXPECT_EQ(first->m_sinkAway, 0);
  EXPECT_EQ(second->m_sinkAway, 0);
  EXPECT_EQ(third->m_sinkAway, 1);
  EXPECT_TRUE(onRunList(third)) << "a sinking body keeps running";
  int frames = 0;
  // Sinking 24 deep at 0.35 a frame takes 24 / 0.35 = 68.6, so 69 steps. The lower bound of 68
  // leaves room for a step already made inside kill.
  for (; frames < 200 && onRunList(third); ++frames) frame(third);
  EXPECT_FALSE(onRunList(third)) << "sunk 24 deep and deleted";
  EXPECT_GE(frames, 68);  // 0.35 a frame
  // A dead creature of another kind counts as a body too.
  auto* other = new Victim({60, 0, 0});
  other->flags |= kObjCreature | kObjNeverTarget;
  Goblin* fourth = goblin("goblinsoldier", {50, 0, 0});
  kill(fourth);
  EXPECT_EQ(fourth->m_sinkAway, 1);
}

TEST_F(Soldiers, AGoblinShamanAlternatesFrostAndLightningAndRaisesHalfTheTime) {
  Victim* v = hero({200, 0, 0});
  Goblin* shaman = goblin("goblinshaman");
  shaman->setEnemy(v);
  int frost = 0, lightning = 0;
  for (int i = 0; i < 40; ++i) {
    // Counted before the cast, so that the difference afterwards shows which of the two spells
    // this one cast made.
    const int f = countOf<ShockOfFrost>(), l = countOf<ShockProjectile>();
    shaman->cast();
    frost += countOf<ShockOfFrost>() - f;
    lightning += countOf<ShockProjectile>() - l;
    // The projectiles are only queued during the walk and deleted after it, so the run lists don't
    // change while they are being iterated.
    objectIterateRunLists([](GameObject* o) {
      if (dynamic_cast<ShockOfFrost*>(o) || dynamic_cast<ShockProjectile*>(o)) objectAddToDeleteList(o);
    });
    objectProcessDeleteList();
  }
  // Every cast yields exactly one projectile, of one kind or the other.
  EXPECT_EQ(frost + lightning, 40);
  // With even odds 20 of 40 are expected, give or take about 3, so falling to 8 by chance is very
  // unlikely.
  EXPECT_GT(frost, 8);
  EXPECT_GT(lightning, 8);

  Goblin* body = goblin("goblinsoldier", {0, 100, 0});
  kill(body);
  int raised = 0;
  for (int i = 0; i < 40; ++i) {
    shaman->cast();
    if (body->state == kStateIdle) {
      ++raised;
      EXPECT_TRUE(body->creatureFlags & kCreatureSpawnedDead);
      // Killed again so that the next cast finds a body. After a cast that didn't raise it, it is
      // still lying there.
      kill(body);
    }
  }
  EXPECT_GT(raised, 8);
  EXPECT_LT(raised, 32);
}

}  // namespace
