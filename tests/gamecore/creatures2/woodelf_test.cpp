/*
 * Checks wood elf soldiers of the four types on a world with a ledge 200 high beside a plain.
 * Tests make elves through the fixture's elf(), set states or enemies by hand, and then either
 * step them with frame() or read the result straight after a call. Archers and spearmen pair up
 * through the class-wide commander list, which outlives a single elf, so the fixture resets it
 * before and after each test. Tests that clear all objects between cases may have to reset that
 * list as well, since the next case would otherwise start with old entries.
 */
#include "gamecore/creatures2/woodelf.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/objects/script.h"
#include "gamecore/ui/dialog.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/gamecore/creatures1/victim.h"
#include "tools/writers/level/amx_writer.h"

namespace {

// Thrown gear: physics props that are not items.
int gearProps() {
  // The visitor captures nothing, so the count lives in a static, which has to be cleared on each
  // call or earlier counts would add up.
  static int n;
  n = 0;
  objectIterateRunLists([](GameObject* o) {
    auto* p = dynamic_cast<PhProp*>(o);
    // The cast gives null for other objects, and the && then skips the model name.
    n += p && std::string(p->modelName) == "wes_low.vif";
  });
  return n;
}

class WoodElves : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    // A ledge 200 high west of x = 0, the plain to the east.
    ground.reset();
    // The old world is reset first because the assignment below builds the new one before it would
    // destroy the old.
    toolwriters::WorldWriter w;
    // The two grounds meet at x = 0, so an elf at x = -20 stands 20 from a drop of 200 and one at
    // x = -300 is well back from it.
    addGround(w, -800, -800, 0, 800, 200);
    addGround(w, 0, -800, 800, 800, 0);
    w.setPaths(true);
    ground = std::make_unique<TestWorld>(w);
    WoodElfSoldier::m_commanderList.reset();
    // The shot over the edge runs 4 s and more.
    addKindLump(wesResourceMap, 250);
  }
  void TearDown() override {
    // A test may have set a script from a buffer local to its body, which is gone by now, so the
    // script is dropped before the rest is torn down.
    scriptSetScript(nullptr, 0);
    CreatureKinds::TearDown();
    WoodElfSoldier::m_commanderList.reset();
  }
  // Makes an elf whose type follows from its name. The name is copied into a local string because
  // the maker is handed writable characters.
  WoodElfSoldier* elf(const char* name, Point3 p = {300, 0, 0}, std::vector<std::string> t = {}) {
    std::string n = name;
    auto* e = static_cast<WoodElfSoldier*>(makeWoodElfSoldier(p, 0, tags(std::move(t)).list(), n.data()));
    e->active = 1;
    return e;
  }
};

TEST_F(WoodElves, TheClassNamePicksTheTypeAndARandomOneIsNeverAScout) {
  // The names show that case does not matter and that more characters may follow the type's word,
  // as in "woodelfarcher2" and "WoodElfSpearman". The chunk selection has to match exactly, so a
  // stray extra bit fails too.
  struct Case {
    const char* name;
    int type, chunks;
  } cases[] = {{"WoodElfSoldier", 0, 0x80},  {"woodelfarcher2", 1, 0x100}, {"WOODELFSPEAR", 2, 0x200},
               {"WoodElfScout", 3, 0x4000}, {"WoodElfSpearman", 2, 0x200}};
  for (const Case& c : cases) {
    WoodElfSoldier* e = elf(c.name);
    EXPECT_EQ(e->m_type, c.type) << c.name;
    EXPECT_EQ(e->chunkSelection, c.chunks) << c.name;
  }
  int seen[4] = {};
  // A bare "WoodElf" draws its type at random. The type indexes seen directly, so it has to stay
  // within 0 to 3.
  for (int i = 0; i < 60; ++i) ++seen[elf("WoodElf", {static_cast<float>(i), 0, 0})->m_type];
  EXPECT_EQ(seen[3], 0);
  EXPECT_GT(seen[0], seen[1] + seen[2]) << "a random type is mostly the swordsman";
  EXPECT_GT(seen[1] + seen[2], 0);
}

TEST_F(WoodElves, TheyFightMonstersNeverPlayers) {
  WoodElfSoldier* e = elf("WoodElfSoldier");
  Victim* monster = new Victim({350, 0, 0});
  Victim* hero = new Victim({250, 0, 0}, true, 0);
  EXPECT_NE(e->isEnemy(monster), 0);
  EXPECT_EQ(e->isEnemy(hero), 0);
  EXPECT_EQ(e->charmTime, -1);
  EXPECT_TRUE(e->flags & kObjFriendly);
}

TEST_F(WoodElves, TwoSpearmenNeverGuardTheSameArcher) {
  WoodElfSoldier* archer = elf("WoodElfArcher", {300, 0, 0});
  WoodElfSoldier* first = elf("WoodElfSpear", {350, 0, 0});
  WoodElfSoldier* second = elf("WoodElfSpear", {300, 60, 0});
  // joinCommander returns 1 when it links a pair and 0 when no free archer is found.
  EXPECT_EQ(first->joinCommander(), 1);
  EXPECT_EQ(first->partner(), archer);
  EXPECT_EQ(archer->partner(), first) << "the pair is linked both ways";
  EXPECT_EQ(second->joinCommander(), 0) << "the only archer is taken";
  EXPECT_EQ(second->partner(), nullptr);
  // A second archer farther off, and one out of reach.
  WoodElfSoldier* far = elf("WoodElfArcher", {300 + 500, 60, 0});
  // From the second spearman at (300, 60) this archer is 600 away and the other 500, so the join
  // below has to take the nearer.
  elf("WoodElfArcher", {300, 60 + 600, 0});
  EXPECT_EQ(second->joinCommander(), 1);
  EXPECT_EQ(second->partner(), far);
  // Idle spearmen pair by themselves; a valid pair stays as it is.
  frame(first, second);
  EXPECT_EQ(first->partner(), archer);
  EXPECT_EQ(second->partner(), far);
}

TEST_F(WoodElves, AnArchersDeathFreesItsSpearmanWhoFindsAnother) {
  WoodElfSoldier* archer = elf("WoodElfArcher", {300, 0, 0});
  WoodElfSoldier* spear = elf("WoodElfSpear", {340, 0, 0});
  frame(spear);
  ASSERT_EQ(spear->partner(), archer);
  // Dying as the damage handler kills: no target any more, then dead.
  archer->flags |= kObjNeverTarget | kObjPassable;
  // Entering the dead state undoes the link on both sides at once; no frame runs between this and
  // the two checks.
  archer->setState(kStateDead);
  EXPECT_EQ(spear->partner(), nullptr);
  EXPECT_EQ(archer->partner(), nullptr);
  // The new archer is 160 from the spearman while the dead one lies only 40 away, so choosing by
  // distance alone would pick the wrong one.
  WoodElfSoldier* next = elf("WoodElfArcher", {500, 0, 0});
  spear->setState(kStateIdle);
  frame(spear);
  EXPECT_EQ(spear->partner(), next);
  // A partner that is gone leaves nothing behind.
  delete next;
  // The archer was deleted without dying first, so partner() must not hand out its old address.
  EXPECT_EQ(spear->partner(), nullptr);
  EXPECT_EQ(spear->commanderValid(), 0);
}

TEST_F(WoodElves, AnArcherShootsOverTheEdgeOnlyBesideADrop) {
  struct Case {
    Point3 at;
    bool edge;
  } cases[] = {{{-20, 0, 200}, true}, {{-300, 0, 200}, false}, {{300, 0, 0}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at.x);
    WoodElfSoldier* a = elf("WoodElfArcher", c.at);
    EXPECT_EQ(a->bNextToEdge(), c.edge ? 1 : 0);
    bool shotOver = false;
    // An idle archer need not shoot at once, so it gets up to 600 frames. Where no shot is
    // expected, all 600 have to pass without one.
    for (int f = 0; f < 600 && !shotOver; ++f) {
      frame(a);
      shotOver |= a->state == kWoodElfEdgeShot;
    }
    EXPECT_EQ(shotOver, c.edge);
    objectClear();
    // The archer of this case is gone with objectClear, so its list entry must not reach the next
    // case.
    WoodElfSoldier::m_commanderList.reset();
  }
}

TEST_F(WoodElves, TheArrowShotOverTheEdgeFliesDownAndVanishesBelowZero) {
  WoodElfSoldier* a = elf("WoodElfArcher", {-20, 0, 200});
  a->setState(kWoodElfEdgeShot);
  int frames = 0;
  while (!a->m_arrowFlying && frames < 300) {
    frame(a);
    ++frames;
  }
  ASSERT_EQ(a->m_arrowFlying, 1);
  EXPECT_TRUE(a->chunkSelection & kWoodElfArrowHidden) << "the arrow left the bow";
  // The arrow starts 58 above the archer's feet, about z = 258 on the ledge.
  EXPECT_FLOAT_EQ(a->m_arrowPos.z, a->pos.z + 58.0f);
  const Point3 start = a->m_arrowPos;
  a->moveArrow();
  EXPECT_NEAR(a->m_arrowPos.x - start.x, 8.0f * icos(a->m_arrowYaw), 1e-3f);
  // Each move goes 8 forward and about 5.66 down, so from 258 the arrow needs 46 moves to get
  // below zero, well inside the limit of 100.
  EXPECT_NEAR(start.z - a->m_arrowPos.z, 5.66f, 0.01f);
  // Down past the plain's ground at 0 and out of sight just below it.
  int steps = 1;
  while (a->m_arrowFlying && steps < 100) {
    EXPECT_GE(a->m_arrowPos.z, 0.0f);
    a->moveArrow();
    ++steps;
  }
  EXPECT_EQ(a->m_arrowFlying, 0);
  EXPECT_LT(a->m_arrowPos.z, 0.0f);
  // The last move began at zero or above, so the arrow can end at most one drop of 5.66 below it.
  EXPECT_GT(a->m_arrowPos.z, -5.7f);
  EXPECT_EQ(countOf<MissileWeapon>(), 0) << "that arrow is the archer's own drawing, no missile";
}

TEST_F(WoodElves, ATriggerWithADialogueTalksAndShootsNothing) {
  toolwriters::AmxWriter w;
  // The smallest dialogue script: a public function that returns 1. The loader expects a control
  // block before the program, here all zeros.
  w.publicFunction("chat").op(OP_PROC).op(OP_CONST_PRI, {1}).op(OP_RETN);
  toolwriters::Bytes image(kScriptControlBlockSize, 0);
  const toolwriters::Bytes program = w.build();
  image.insert(image.end(), program.begin(), program.end());
  scriptSetScript(image.data(), static_cast<int>(image.size()));
  DLG_ForceMutexRelease();
  WoodElfSoldier* talker = elf("WoodElfArcher", {300, 0, 0}, {"showname=Elf", "dialogscript=chat"});
  talker->msg_trigger(1);
  EXPECT_EQ(countOf<MissileWeapon>(), 0);
  EXPECT_NE(DLG_CheckMutex(), 0) << "the dialogue took the mutex";
  EXPECT_FALSE(talker->chunkSelection & kWoodElfArrowHidden);
  // The lock is freed again so that the first elf's dialogue cannot affect the second archer's
  // trigger.
  DLG_ForceMutexRelease();
  // Without one it looses an arrow straight ahead.
  WoodElfSoldier* archer = elf("WoodElfArcher", {300, 100, 0});
  archer->msg_trigger(1);
  EXPECT_EQ(countOf<MissileWeapon>(), 1);
  EXPECT_TRUE(archer->chunkSelection & kWoodElfArrowHidden);
}

TEST_F(WoodElves, AnArcherLoosesAtItsEnemyWithinAThousandOfItsFacing) {
  // The enemy straight to its right: the shot turns at most 1,000 from the
  // archer's facing before the spread of up to 900 either way.
  WoodElfSoldier* a = elf("WoodElfArcher", {300, 0, 0});
  // The enemy is a quarter turn to the right, -16,384 in yaw units. Limited to -1,000 and spread
  // by 900 either way, the shot lies between -1,900 and -100, which is why both its size and its
  // sign can be checked.
  Victim* monster = new Victim({300, -300, 0});
  a->setEnemy(monster);
  a->turnSpeed = 0.0f;  // it holds its facing while it draws
  a->setState(kWoodElfShoot);
  // Static so that the visitor without captures can reach it; only the first missile found is
  // kept.
  static MissileWeapon* shot;
  shot = nullptr;
  const short facing = a->yaw;
  for (int f = 0; f < 60 && !shot; ++f) {
    frame(a);
    objectIterateRunLists([](GameObject* o) {
      if (!shot) shot = dynamic_cast<MissileWeapon*>(o);
    });
  }
  ASSERT_NE(shot, nullptr);
  const short flight = iatan2(shot->velocity.y, shot->velocity.x);
  // The cast to short wraps the difference, so headings on either side of the half turn still
  // compare correctly.
  EXPECT_LE(std::abs(static_cast<short>(flight - facing)), 1900);
  EXPECT_LT(static_cast<short>(flight - facing), 0) << "turned toward the enemy";
  EXPECT_EQ(shot->owner(), a);
}

TEST_F(WoodElves, HeldInPursueIdleOnlyTheArcherShootsTheScoutWaitsOutTheHold) {
  struct Case {
    const char* name;
    float enemyAhead;
    int first;  // the state that follows the hold's first frame
  } cases[] = {
      {"WoodElfArcher", 200.0f, kWoodElfShoot},
      {"WoodElfScout", 200.0f, kStatePursueIdle},  // its bow waits for the pursuit
      {"WoodElfScout", 40.0f, kWoodElfMelee},      // its kick does not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WoodElfSoldier* e = elf(c.name, {300, 0, 0});
    e->setEnemy(new Victim({300 + c.enemyAhead, 0, 0}));
    // The hold lasts 20 frames, which keeps the elf from leaving for the pursuit straight away.
    e->root(20);
    e->setState(kStatePursueIdle);
    frame(e);
    EXPECT_EQ(e->state, c.first);
    // Only the scout with its enemy 200 away goes on to the long check; the other two have shown
    // their state after one frame.
    if (c.first != kStatePursueIdle) continue;
    int shotAt = -1, pursuedAt = -1;
    for (int f = 1; f < 60 && shotAt < 0; ++f) {
      frame(e);
      if (pursuedAt < 0 && e->state == kStatePursue) pursuedAt = f;
      if (e->state == kWoodElfShoot) shotAt = f;
    }
    EXPECT_GT(pursuedAt, 0) << "the hold ends first";
    EXPECT_GT(shotAt, pursuedAt) << "then the pursuit shoots";
    objectClear();
  }
}

TEST_F(WoodElves, AMeleeSwingWhoseTimerDrewZeroPlaysOutAndStrikesOnce) {
  WoodElfSoldier* e = elf("WoodElfSoldier", {300, 0, 0});
  Victim* monster = new Victim({340, 0, 0});
  e->setEnemy(monster);
  e->setState(kWoodElfMelee);
  // A zero timer must not be taken for a finished swing, which would end the state on its first
  // frame.
  e->stateTimer = 0;  // random & 7 drew 0
  int frames = 0;
  while (e->state == kWoodElfMelee && frames < 400) {
    frame(e);
    ++frames;
  }
  EXPECT_GT(frames, 200) << "the 250-frame swing plays out";
  EXPECT_EQ(e->state, kStatePursue);
  EXPECT_EQ(monster->hurts.size(), 1u);
}

TEST_F(WoodElves, ABurningSoldierPanicsAndTheDeadThrowOffTheirGear) {
  WoodElfSoldier* e = elf("WoodElfSoldier");
  e->fireLevel = 5.0f;
  frame(e);
  EXPECT_EQ(e->state, kWoodElfPanic);
  struct Case {
    const char* name;
    int bodyGroup;
  } cases[] = {{"WoodElfSoldier", 0x800}, {"WoodElfArcher", 0x1000}, {"WoodElfSpear", 0x2000}, {"WoodElfScout", 0x1000}};
  for (const Case& c : cases) {
    WoodElfSoldier* d = elf(c.name, {100, 100, 0});
    // Gear from earlier bodies stays in the world, so each death is judged by the difference.
    const int before = gearProps();
    d->setState(kStateDead);
    EXPECT_EQ(gearProps() - before, 2) << c.name;
    EXPECT_TRUE(d->chunkSelection & c.bodyGroup) << c.name;
  }
  // A disintegrating body throws nothing.
  WoodElfSoldier* dust = elf("WoodElfSoldier", {-100, 100, 200});
  // The flag has to be set before the death, because the gear is thrown on entering the dead
  // state.
  dust->flags |= kObjNoGridDraw;
  const int before = gearProps();
  dust->setState(kStateDead);
  EXPECT_EQ(gearProps(), before);
}

TEST_F(WoodElves, SaveRecordAndCopyAreTheCreatures) {
  WoodElfSoldier* e = elf("WoodElfSpear", {340, 0, 0});
  WoodElfSoldier* archer = elf("WoodElfArcher", {300, 0, 0});
  ASSERT_EQ(e->joinCommander(), 1);
  e->health = 7.0f;
  uint8_t record[64] = {};
  const int n = e->msg_save(record);
  Creature plain({0, 0, 0}, 0, nullptr, 1.0f, nullptr);
  // With the chunk selection and health made equal, matching bytes show that neither the type nor
  // the pairing adds anything to the record.
  plain.chunkSelection = e->chunkSelection;
  plain.health = 7.0f;
  uint8_t plainRecord[64] = {};
  ASSERT_EQ(plain.msg_save(plainRecord), n) << "nothing after the creature's record";
  EXPECT_EQ(std::vector<uint8_t>(record, record + n), std::vector<uint8_t>(plainRecord, plainRecord + n));
  WoodElfSoldier* back = elf("WoodElfSpear", {0, 300, 0});
  EXPECT_EQ(back->msg_load(record, n), n);
  EXPECT_EQ(back->health, 7.0f);

  GameObject* copy = e->clone();
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(typeid(*copy), typeid(WoodElfSoldier));
  auto* c = static_cast<WoodElfSoldier*>(copy);
  EXPECT_EQ(c->partner(), archer) << "its pairing made again, one way";
  EXPECT_EQ(archer->partner(), e) << "the archer still guards with the original";
  EXPECT_FALSE(onRunList(c));
  // The copy is on no run list, so the test deletes it itself. Its link was one way, and its end
  // must leave the original pair alone.
  delete copy;
  EXPECT_EQ(archer->partner(), e);
  EXPECT_EQ(e->partner(), archer);
}

}  // namespace
