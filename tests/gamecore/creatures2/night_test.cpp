// The creatures of the night on flat ground: the vampire's strike, leap,
// dodge and hit rules; the vampire lord's phases, forms, triggers, grabs,
// guard and combos; the crawling spitter's postures, lunge and spit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "gamecore/creatures1/beasts/critter.h"
#include "gamecore/creatures1/poisonglob.h"
#include "gamecore/creatures2/cthulu.h"
#include "gamecore/creatures2/vampire.h"
#include "gamecore/creatures2/vampirelord.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/objects/factory.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/support/test_world.h"
#include "tools/writers/sample/creature_writer.h"

namespace {

// A player's body that notes every blow it takes and the attack flags it
// came with; blows always land on it.
class Target : public Creature {
 public:
  // Carries the player flag and number, so creatures treat it as player 0 although it is no
  // Player. The radius of 12 enters into the reach sums of the tests.
  explicit Target(Point3 p) : Creature(p, 0, nullptr, 1000.0f, nullptr) {
    flags |= kObjPlayer;
    playerNumber = 0;
    radius = 12.0f;
  }
  // Takes no health away, so a target outlasts any number of blows; lastKinds holds the flags of
  // the latest one only and stays 0 until the first.
  void msg_hurt(float, GameObject*, int kinds) override {
    ++hits;
    lastKinds = kinds;
  }
  // Does nothing in its turn, so it stays where the test puts it unless something else moves it.
  void msg_run() override {}
  int hits = 0;
  int lastKinds = 0;
};

// A body with three shadow points, and one with none.
toolwriters::Bytes bodyWithShadows(int points) {
  // One bone with one box, and a shadow line for each point at heights 4, 10, 16 and so on. With 0
  // points the loop adds none and the model has no shadow points.
  std::string src = "bone root - 0 0 0\nbox 0 root 0 0 10 5 5 5\n";
  for (int i = 0; i < points; ++i) src += "shadow root 0 0 " + std::to_string(4 + 6 * i) + " 6\n";
  return toolwriters::creatureModel(toolwriters::parseCreatureSource(src));
}

// Fixture for the three kinds, with helpers to load or drop the bat's lump, put a target before a
// creature and look into its animation slots.
class Night : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    // No disc: an earlier boot's disc is forgotten, so that "bat.lmp" is
    // on none.
    cdInit();
    P_Init();
    addKindLump(vampireResourceMap, 60);
    // The lord's model is replaced by one with three shadow points.
    addKindLump(vampirelordResourceMap, 150, {{"vamplord.vif", bodyWithShadows(3)}});
    addKindLump(cthuluResourceMap, 120);
    // The boss meter is global and would keep what an earlier test wrote, so it is emptied before
    // each one.
    bossMeterName[0] = 0;
    bossMeterCurrent = bossMeterMax = 0;
  }
  void TearDown() override {
    // Particles go first, while the resources the base class tears down are still there.
    P_Clear();
    CreatureKinds::TearDown();
  }
  // The bat's lump, its model read in place in main memory.
  void addBatLump(int shadowPoints) {
    // The finished image is copied into a block of its own, because the buffer it is built in dies
    // with this function while the model is read in place for as long as the lump is loaded.
    toolwriters::LumpWriter w;
    w.add("bat.vif", bodyWithShadows(shadowPoints));
    w.add("bat_move.anm", toolwriters::AnimWriter(1, 16).build());
    w.add("bat_idle.anm", toolwriters::AnimWriter(1, 40).build());
    const toolwriters::Bytes image = w.build();
    void* block = memAlloc(static_cast<int>(image.size()), "bat lump");
    ASSERT_NE(block, nullptr);
    std::memcpy(block, image.data(), image.size());
    lumpAdd(block, "bat.lmp", static_cast<int>(image.size()));
  }
  void removeBatLump() {
    // The query gives null when the lump is not loaded, so this may be called at any time, also
    // before the first addBatLump.
    if (void* image = lumpQuery("bat.lmp")) lumpUnload(image);
  }
  // Gathers the objects of the run lists and then those found only in the grid; the search before
  // each push keeps an object that is on both from being listed twice. The list is static because
  // the lambdas capture nothing, and the caller gets a copy.
  static std::vector<GameObject*> runningObjects() {
    static std::vector<GameObject*> out;
    out.clear();
    objectIterateRunLists([](GameObject* o) { out.push_back(o); });
    objectIterateGrid([](GameObject* o) {
      if (std::find(out.begin(), out.end(), o) == out.end()) out.push_back(o);
    });
    return out;
  }
  // Counts by dynamic_cast, so objects of classes derived from T count too.
  template <class T>
  static int levelObjectsCount() {
    int n = 0;
    for (GameObject* o : runningObjects()) n += dynamic_cast<T*>(o) != nullptr;
    return n;
  }
  // A target that always takes the blow, `distance` ahead of a creature
  // facing +y at the origin, which has it as its enemy.
  Target* targetAhead(Creature* c, float distance, float side = 0.0f) {
    // The creature faces +y, so distance runs along y and side along x, a positive side being to
    // its right.
    Target* t = new Target({side, distance, 0});
    c->yaw = 16384;
    c->active = 1;
    // A rating this high keeps the hit roll out of the result, so whether a blow lands depends on
    // reach and timing.
    c->attackRating = 30000;
    c->setEnemy(t);
    return t;
  }
  // The condition is a plain function pointer, so it must be a lambda without captures, and
  // callers name C themselves because it cannot be deduced from a lambda. Reaching maxFrames ends
  // the run without a failure.
  template <class C>
  void runWhile(C* c, int maxFrames, bool (*cond)(C*)) {
    for (int i = 0; i < maxFrames && cond(c); ++i) frame(c);
  }
  int topRow(Creature* c) const {
    if (c->anim.count == 0) return -1;
    for (int row = 1; c->resMap[row].name; ++row)
      if (c->anim.slots[c->anim.count - 1].anim == c->resMap[row].resource) return row;
    return -1;
  }
  // Searches every slot and not just the topmost, since a reaction may be laid over another
  // animation. The match is by the resource of that row in the creature's own map.
  bool hasOneShotOf(Creature* c, int row) const {
    for (int i = 0; i < c->anim.count; ++i)
      if (c->anim.slots[i].anim == c->resMap[row].resource) return true;
    return false;
  }
};

// ---- the vampire ---------------------------------------------------------------------

TEST_F(Night, VampireDodgesToTheSideFindClearPathFindsFree) {
  struct Case {
    const char* what;
    int wallX0, wallX1;  // 0, 0: open ground
  } cases[] = {{"open ground", 0, 0}, {"a wall close on the left", -40, -30}, {"a wall close on the right", 30, 40}};
  for (const Case& c : cases) {
    // The objects go before the ground they stand on, and the old world is destroyed before the
    // next one is built.
    objectClear();
    ground.reset();
    toolwriters::WorldWriter w;
    addGround(w, -800, -800, 800, 800, 0);
    // Facing +y the left is -x, so a wall from -40 to -30 closes the left side and one from 30 to
    // 40 the right.
    if (c.wallX0 != c.wallX1) addWallPart(w, c.wallX0, -200, c.wallX1, 200);
    w.setPaths(true);
    ground = std::make_unique<TestWorld>(w);
    auto* v = static_cast<Vampire*>(makeVampire({0, 0, 0}, 16384, nullptr));
    ASSERT_NE(v, nullptr);
    // The same draws on an exact copy give the direction the dodge will take.
    auto* twin = static_cast<Vampire*>(v->clone());
    ASSERT_NE(twin, nullptr);
    // The twin makes the draw for the starting side and then searches, in the order the dodge
    // uses. The draws are the twin's own, so the vampire's sequence is not moved on.
    const short clear = twin->findClearPath(twin->pos, static_cast<short>(twin->yaw), static_cast<char>(twin->eRand() & 1), 3.0f);
    // Removed before the dodge, as it stands in the vampire's own place.
    delete twin;
    // The cast wraps the difference into -32768 to 32767, so that its sign tells left from right.
    const int d = static_cast<int16_t>(clear - v->yaw);
    // A turn within an eighth of a circle around a quarter turn counts as sideways: 16384 is left,
    // -16384 is right. Directions near straight ahead or straight behind take the plain evade.
    const int expected = d >= 8192 && d < 24576 ? kVampireEvadeLeft : d >= -24575 && d < -8192 ? kVampireEvadeRight : kVampireEvade;
    v->setState(kVampireDodge);
    EXPECT_EQ(v->state, kVampireDodge) << c.what;
    EXPECT_TRUE(hasOneShotOf(v, expected)) << c.what << ": d " << d;
    if (c.wallX0 < 0) { EXPECT_FALSE(hasOneShotOf(v, kVampireEvadeLeft)) << "never into the wall on the left"; }
    if (c.wallX0 > 0) { EXPECT_FALSE(hasOneShotOf(v, kVampireEvadeRight)) << "never into the wall on the right"; }
  }
}

TEST_F(Night, VampireAfterEveryStrikeDodgesBeforePursuingAgain) {
  auto* v = static_cast<Vampire*>(makeVampire({0, 0, 0}, 16384, nullptr));
  targetAhead(v, 30.0f);
  v->setState(kVampireStrike);
  // Stops at the first frame in another state, so the check sees the state that directly follows
  // the strike.
  runWhile<Vampire>(v, 200, [](Vampire* x) { return x->state == kVampireStrike; });
  EXPECT_EQ(v->state, kVampireDodge);
}

// State and reaction are checked apart, because a striking vampire shows the hit without leaving
// its strike.
TEST_F(Night, VampireHitReactionsByWhatItIsDoing) {
  struct Case {
    const char* what;
    int before;
    int request;
    int after;
    bool reacts;
  } cases[] = {{"leaping keeps leaping", kVampireLeap, kStateHit, kVampireLeap, false},
               {"striking reacts but keeps striking", kVampireStrike, kStateHit, kVampireStrike, true},
               {"pursuing is hurt", kStatePursue, kStateHit, kStateHit, true},
               {"a stun is a hurt", kStatePursue, kStateStunned, kStateHit, true}};
  for (const Case& c : cases) {
    auto* v = static_cast<Vampire*>(makeVampire({0, 0, 0}, 16384, nullptr));
    targetAhead(v, 300.0f);
    v->setState(c.before);
    // One frame lets the first state get under way before the hit is requested.
    frame(v);
    v->setState(c.request);
    EXPECT_EQ(v->state, c.after) << c.what;
    // The 0x10 bit of the animation flags tells a reaction from none, whatever the state is.
    EXPECT_EQ((v->anim.flags & 0x10) != 0, c.reacts) << c.what;
    objectClear();
  }
}

// Each attack is tried near and far: at 5 the strike lands and the leap does not, at 130 it is the
// other way round.
TEST_F(Night, VampireLeapReachesEightyWhereTheStrikeReachesThirtySix) {
  struct Case {
    int state;
    float distance;
    bool lands;
  } cases[] = {{kVampireStrike, 5.0f, true},
               {kVampireStrike, 130.0f, false},
               {kVampireLeap, 5.0f, false},
               {kVampireLeap, 130.0f, true}};
  for (const Case& c : cases) {
    auto* v = static_cast<Vampire*>(makeVampire({0, 0, 0}, 16384, nullptr));
    Target* t = targetAhead(v, c.distance);
    // Nothing pushes the two apart: the blow's reach alone decides.
    t->flags |= kObjPassable;
    v->setState(c.state);
    for (int i = 0; i < 60 && v->state == c.state; ++i) {
      frame(v);
      // Put back after each frame, because the attack moves him forward and would close the
      // distance under test.
      v->pos = {0, 0, 0};
      v->yaw = 16384;
    }
    EXPECT_EQ(t->hits > 0, c.lands) << "state " << c.state << " at " << c.distance;
    // lastKinds is still 0 on a target that was never hit, so this also catches a blow with no
    // flags.
    EXPECT_EQ(t->lastKinds, c.lands ? 8 : 0);
    objectClear();
  }
}

TEST_F(Night, CopiesKeepTheirClassAndDropTheirLinks) {
  auto* v = static_cast<Vampire*>(makeVampire({5, 6, 0}, 0, nullptr));
  auto* lord = static_cast<VampireLord*>(makeVampireLord({0, 40, 0}, 0, nullptr));
  auto* spitter = static_cast<Cthulu*>(makeCthulu({40, 0, 0}, 0, nullptr));
  Target* t = new Target({0, 100, 0});
  // Gives each source an enemy link, so that a null link in the copy shows it was dropped and not
  // merely never set.
  for (Creature* c : std::vector<Creature*>{v, lord, spitter}) c->setEnemy(t);
  GameObject* copies[] = {v->clone(), lord->clone(), spitter->clone()};
  // typeid on the object compares the exact class, where a dynamic_cast would also accept a
  // derived one.
  EXPECT_EQ(typeid(*copies[0]), typeid(Vampire));
  EXPECT_EQ(typeid(*copies[1]), typeid(VampireLord));
  // The spitter answers with the creature's copy: a plain creature.
  EXPECT_EQ(typeid(*copies[2]), typeid(Creature));
  Creature* sources[] = {v, lord, spitter};
  for (int i = 0; i < 3; ++i) {
    auto* c = static_cast<Creature*>(copies[i]);
    EXPECT_EQ(c->enemyObject(), nullptr);
    EXPECT_EQ(c->health, sources[i]->health);
    EXPECT_EQ(c->pos.x, sources[i]->pos.x);
    EXPECT_EQ(c->state, sources[i]->state);
    // The copies are deleted here by hand; the sources are left to the teardown.
    delete c;
  }
}

TEST_F(Night, TheFactoryBuildsEachKindInItsClass) {
  char vampire[] = "Vampire", lord[] = "VampireLord", spitter[] = "Cthulu";
  // The tags outlive this body, as level data does: the objects go in the
  // teardown's clear, which reads them.
  static char scale[] = "scale=70";
  // The tag list ends with a null pointer.
  static char* tags[] = {scale, nullptr};
  GameObject* v = createByName(vampire, {1, 2, 0}, 5, nullptr);
  GameObject* l = createByName(lord, {1, 2, 0}, 5, nullptr);
  GameObject* c = createByName(spitter, {1, 2, 0}, 5, tags);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(l, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(typeid(*v), typeid(Vampire));
  EXPECT_EQ(typeid(*l), typeid(VampireLord));
  EXPECT_EQ(isBoss(l), 1) << "the lord is a boss";
  EXPECT_NE(creatureClassHasRole(l, kRoleBossDrops), 0) << "and drops the boss list";
  EXPECT_EQ(typeid(*c), typeid(Cthulu));
  // The level's size holds; its radius and draw offset follow it.
  EXPECT_FLOAT_EQ(static_cast<Cthulu*>(c)->scale, 0.7f);
  // The expected values are 20 and -15 times the scale: 20 * 0.7 = 14 and -15 * 0.7 = -10.5.
  EXPECT_FLOAT_EQ(static_cast<Cthulu*>(c)->radius, 14.0f);
  EXPECT_FLOAT_EQ(static_cast<Cthulu*>(c)->modelOffset, -10.5f);
  // Without one the size is drawn: at least 0.3 and below 0.7.
  auto* drawn = static_cast<Cthulu*>(createByName(spitter, {1, 2, 0}, 5, nullptr));
  // The upper bound is open, so a drawn size never equals the 0.7 a level can ask for.
  EXPECT_GE(drawn->scale, 0.3f);
  EXPECT_LT(drawn->scale, 0.7f);
}

// ---- the vampire lord ----------------------------------------------------------------

TEST_F(Night, LordTakesTheSwordExactlyOnceAtHalfHealth) {
  auto* lord = static_cast<VampireLord*>(makeVampireLord({0, 0, 0}, 0, nullptr));
  lord->active = 1;
  // The test sets the health itself and sends blows of 0, so the half is crossed exactly between
  // the two calls: one point above, then one point below.
  lord->health = lord->maxHealth * 0.5f + 1.0f;
  lord->msg_hurt(0.0f, nullptr, 0);
  lord->health = lord->maxHealth * 0.5f - 1.0f;
  lord->msg_hurt(0.0f, nullptr, 0);
  EXPECT_EQ(lord->state, kLordSwordSwitch);
  // This mark, and not the current health, is what keeps the switch from happening again after he
  // is healed.
  EXPECT_EQ(lord->m_halfHealth, 1);
  EXPECT_STREQ(bossMeterName, "VampireLord");
  EXPECT_EQ(bossMeterCurrent, static_cast<int>(lord->health));
  runWhile<VampireLord>(lord, 200, [](VampireLord* l) { return l->state == kLordSwordSwitch; });
  EXPECT_EQ(lord->m_swordShown, 1);
  EXPECT_EQ(lord->chunkSelection, 3);
  // Healed above half and brought low again: nothing more.
  lord->health = lord->maxHealth;
  lord->msg_hurt(0.0f, nullptr, 0);
  // A quarter is well under the half, so the switch would come again if it went by health alone.
  lord->health = lord->maxHealth * 0.25f;
  lord->msg_hurt(0.0f, nullptr, 0);
  EXPECT_NE(lord->state, kLordSwordSwitch);
  EXPECT_EQ(lord->m_swordShown, 1);
}

TEST_F(Night, LordTriggersStartTheFightOrTheEntrance) {
  addBatLump(2);
  auto* lord = static_cast<VampireLord*>(makeVampireLord({0, 0, 0}, 0, nullptr));
  lord->active = 1;
  lord->msg_trigger(1);
  EXPECT_STREQ(bossMeterName, "VampireLord");
  EXPECT_EQ(bossMeterMax, static_cast<int>(lord->maxHealth));
  EXPECT_EQ(bossMeterCurrent, static_cast<int>(lord->health));
  // A delayed entrance: 120 frames later he switches to the sword.
  lord->msg_trigger(0);
  EXPECT_EQ(lord->m_introPending, 1);
  // Read before the frames run, so the clock can be compared with the time that was set when the
  // trigger came.
  const int at = lord->m_introAt;
  // The limit of 200 leaves room for the 120 frames of delay; a switch that never comes fails at
  // the next check.
  for (int i = 0; i < 200 && lord->state != kLordSwordSwitch; ++i) frame(lord);
  EXPECT_EQ(lord->state, kLordSwordSwitch);
  EXPECT_GT(lord->clock, at);
  EXPECT_EQ(lord->m_introPending, 0);
  // Other values do nothing.
  const int state = lord->state;
  lord->msg_trigger(5);
  EXPECT_EQ(lord->state, state);
}

TEST_F(Night, LordBatEntranceGoesStraightToItsStateAndClearsItsBatsEvenWhenSomeAreGone) {
  struct Case {
    bool batLump;
    int removedEarly;
  } cases[] = {{true, 0}, {true, 3}, {false, 0}};
  for (const Case& c : cases) {
    // Each case starts without the lump, so the last one really runs with no bat body to make bats
    // from.
    removeBatLump();
    if (c.batLump) addBatLump(2);
    // The wait tag sets bit 8 of the mode, which selects the bat entrance for trigger 0 in place
    // of the delayed one. The tags are local, so objectClear must take the lord before this scope
    // ends.
    char wait[] = "wait=8";
    char* tags[] = {wait, nullptr};
    auto* lord = static_cast<VampireLord*>(makeVampireLord({0, 0, 0}, 0, tags));
    lord->active = 1;
    ASSERT_EQ(lord->mode & 8, 8);
    lord->setState(kStatePursue);
    // An unchanged timer shows that the trigger wrote the state directly; going through setState
    // would have run the entry actions.
    const int timerBefore = lord->stateTimer;
    lord->msg_trigger(0);
    EXPECT_EQ(lord->state, kLordBatEntrance);
    EXPECT_EQ(lord->stateTimer, timerBefore) << "no entry actions";
    EXPECT_EQ(lord->m_batsStart, lord->clock);
    std::vector<GameObject*> bats;
    // The bats are copied out of the list first, because deleting one takes its node off the list
    // that the loop would be walking.
    for (__listNode* n = lord->m_bats.first; n; n = n->next) bats.push_back(static_cast<GameObject*>(n->object));
    EXPECT_EQ(bats.size(), c.batLump ? 6u : 0u);
    // Bats that die early must leave the lord's list by themselves, or his clean-up in the next
    // frame would reach freed objects.
    for (int i = 0; i < c.removedEarly; ++i) delete bats[i];
    frame(lord);
    EXPECT_EQ(lord->state, kStateIdle);
    EXPECT_EQ(lord->mode & 8, 0);
    EXPECT_TRUE(lord->m_bats.empty());
    EXPECT_EQ(levelObjectsCount<Critter>(), 0) << "every bat that was made is gone";
    objectClear();
  }
}

// Only the escape and death keep the bat form; any other state here turns him back, and the
// passable flag has to go with the form or bodies would walk through him.
TEST_F(Night, LordBatFormRules) {
  addBatLump(2);
  auto* lord = static_cast<VampireLord*>(makeVampireLord({0, 0, 0}, 0, nullptr));
  lord->active = 1;
  struct Case {
    int request;
    bool staysBat;
  } cases[] = {{kLordBatEscape, true}, {kStateDead, true}, {kStatePursue, false}, {kLordGuard, false},
               {kStateHit, false}};
  for (const Case& c : cases) {
    // Converted anew for each request, since the one before may have turned him back. After the
    // death case he is still a bat, so this also covers converting twice.
    lord->convertToBat();
    EXPECT_NE(lord->getModel(), nullptr);
    EXPECT_TRUE(lord->flags & kObjPassable);
    lord->setState(c.request);
    EXPECT_EQ(lord->m_isBat == 1, c.staysBat) << "request " << c.request;
    EXPECT_EQ((lord->flags & kObjPassable) != 0, c.staysBat);
  }
}

TEST_F(Night, LordKilledLeavesAsABatWithSixMoreAndIsGone) {
  addBatLump(2);
  auto* lord = static_cast<VampireLord*>(makeVampireLord({0, 0, 0}, 0, nullptr));
  targetAhead(lord, 300.0f);
  lord->setState(kStateDead);
  EXPECT_EQ(lord->state, kStateDead);
  bool becameBat = false;
  int bats = 0;
  for (int i = 0; i < 400 && onRunList(lord); ++i) {
    frame(lord);
    // Asked again after the frame, because that frame may have been the one that removed him.
    if (onRunList(lord) && lord->m_isBat) {
      becameBat = true;
      // The bats come and go over several frames, so the highest count is kept.
      bats = std::max(bats, levelObjectsCount<Critter>());
      EXPECT_EQ(lord->state, kStateDead) << "the bat form holds in death";
    }
  }
  EXPECT_TRUE(becameBat);
  EXPECT_EQ(bats, kLordBats);
  EXPECT_FALSE(onRunList(lord)) << "his body never stays";
}

TEST_F(Night, LordWithoutBatBodiesStillRunsDrawsAndTakesBlowsInBatForm) {
  // No "bat.lmp" loaded and none on the disc.
  auto* lord = static_cast<VampireLord*>(makeVampireLord({0, 0, 0}, 0, nullptr));
  // Gives him an enemy, so the states below have someone to act on, and later serves as the
  // attacker in the blow.
  Target* t = targetAhead(lord, 30.0f);
  (void)t;
  lord->setState(kLordBatEscape);
  lord->convertToBat();
  EXPECT_EQ(lord->getModel(), nullptr);
  // Smoke is asked for while there is no model to take points from. The frames, the draw and the
  // blow that follow have no checks of their own: they must simply come through with a null model.
  lord->m_smoke = 1;
  for (int i = 0; i < 10; ++i) frame(lord);
  lord->msg_draw();
  lord->msg_hurt(1.0f, t, 0);
  lord->setState(kStateHit);
  lord->setState(kStateDead);
  for (int i = 0; i < 10; ++i) frame(lord);
  EXPECT_EQ(levelObjectsCount<Critter>(), 0) << "no bats without their bodies";
}

TEST_F(Night, LordSmokeComesFromShadowPointsAndNoneWithoutThem) {
  struct Case {
    int points;
    bool smokes;
  } cases[] = {{2, true}, {0, false}};
  for (const Case& c : cases) {
    removeBatLump();
    addBatLump(c.points);
    auto* lord = static_cast<VampireLord*>(makeVampireLord({0, 0, 0}, 0, nullptr));
    lord->active = 1;
    lord->convertToBat();
    lord->m_smoke = 1;
    // Counted just before the frame, so only particles added in that one frame decide the case.
    const int before = P_LiveParticles(&VampireLord::smokeParticle);
    frame(lord);
    EXPECT_EQ(P_LiveParticles(&VampireLord::smokeParticle) > before, c.smokes) << c.points << " points";
    objectClear();
  }
}

// The drain adds 0.08 of the full health: 0.5 becomes 0.58, while 0.99 would become 1.07 and is
// held at 1.
TEST_F(Night, LordRushGrabsPullsAndDrainsEightPerCentCapped) {
  struct Case {
    float healthShare;
    float expected;
  } cases[] = {{0.5f, 0.58f}, {0.99f, 1.0f}};
  for (const Case& c : cases) {
    auto* lord = static_cast<VampireLord*>(makeVampireLord({0, 0, 0}, 0, nullptr));
    // Standing 10 to the side gives the pull an x part as well as a y part, so the yaw check
    // covers a slanted direction.
    Target* t = targetAhead(lord, 40.0f, 10.0f);
    lord->health = lord->maxHealth * c.healthShare;
    const float before = lord->health;
    lord->setState(kLordRush);
    bool pulled = false;
    for (int i = 0; i < 200 && lord->state == kLordRush; ++i) {
      // Force and place are set back before each frame, so what is read afterwards was done by
      // this frame from a known position.
      t->hurtForce = 0.0f;
      t->pos = {10.0f, 40.0f, 0.0f};
      frame(lord);
      // The state is asked again because the frame may have ended the rush, and then no pull is
      // due.
      if (lord->m_grab == 1 && lord->state == kLordRush) {
        // Pulled towards the point in front of him, the faster the farther.
        const float reach = t->radius + lord->radius - 12.0f;
        // The target's radius is 12, so the reach comes out as the lord's own radius, laid off
        // along his yaw.
        const float px = lord->pos.x + icos(lord->yaw) * reach, py = lord->pos.y + isin(lord->yaw) * reach;
        const float dx = px - t->pos.x, dy = py - t->pos.y;
        // The force is 15 for each unit of distance, so a target 20 away from the point would be
        // pulled with 300.
        EXPECT_NEAR(t->hurtForce, 15.0f * std::sqrt(dx * dx + dy * dy), 0.01f);
        EXPECT_EQ(t->hurtYaw, iatan2(dy, dx));
        pulled = true;
      }
    }
    EXPECT_TRUE(pulled);
    EXPECT_GE(t->hits, 2) << "the grab and the draining strike";
    EXPECT_NEAR(lord->health, std::min(lord->maxHealth, before + 0.08f * lord->maxHealth), 0.001f);
    EXPECT_NEAR(lord->health / lord->maxHealth, c.expected, 0.001f);
    objectClear();
  }
}

// All four pairings of sword and guard are tried, and only both together let the hit through.
TEST_F(Night, LordFeelsOnlyBlowsOnHisSwordGuard) {
  struct Case {
    bool sword, guarding, reacts;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    auto* lord = static_cast<VampireLord*>(makeVampireLord({0, 0, 0}, 0, nullptr));
    targetAhead(lord, 30.0f);
    lord->m_swordShown = c.sword ? 1 : 0;
    // The casts bring two enumerators to one type for the conditional.
    lord->setState(c.guarding ? static_cast<int>(kLordGuard) : static_cast<int>(kStatePursue));
    // Read back after the change, so a refused hit is compared with the state he was really in.
    const int before = lord->state;
    lord->setState(kStateHit);
    EXPECT_EQ(lord->state, c.reacts ? kStateHit : before);
    EXPECT_EQ(hasOneShotOf(lord, kLordSwordHit), c.reacts);
    objectClear();
  }
}

TEST_F(Night, LordCombosHaveFourToSevenStrikesBehindFiftyFramesOfGuardEach) {
  std::set<int> seen;
  for (int i = 0; i < 24; ++i) {
    auto* lord = static_cast<VampireLord*>(makeVampireLord({0, 0, 0}, 0, nullptr));
    targetAhead(lord, 30.0f);
    lord->m_swordShown = 1;
    // With this at -1 nothing holds the combo back, and the first pursuing frame must go straight
    // into the guard.
    lord->m_comboReady = -1;
    // Each lord discards one more draw than the last, so the 24 start at different places in the
    // random sequence and the combo lengths vary.
    for (int k = 0; k < i; ++k) lord->eRand();
    lord->setState(kStatePursue);
    frame(lord);
    ASSERT_EQ(lord->state, kLordGuard);
    EXPECT_GE(lord->m_combo, 4);
    EXPECT_LE(lord->m_combo, 7);
    // The guard is longer the longer the combo: 4 strikes end it 200 frames from now, 7 strikes
    // 350.
    EXPECT_EQ(lord->m_guardEnd, lord->clock + lord->m_combo * 50);
    seen.insert(lord->m_combo);
    objectClear();
  }
  // Lengths 4, 5, 6 and 7 must all have come up, so the range checks above are known to be reached
  // at both ends.
  EXPECT_EQ(seen.size(), 4u);
}

// Every blow carries 8; the third strike adds 0x40000 and the rush adds 0x80000.
TEST_F(Night, LordStrikesCarryTheirAttackFlags) {
  struct Case {
    int state;
    int kinds;
    float distance;
  } cases[] = {{kLordSwordStrike1, 8, 30.0f},
               {kLordSwordStrike2, 8, 30.0f},
               {kLordSwordStrike3, 0x40008, 30.0f},
               {kLordSwordRush, 0x80008, 30.0f}};
  for (const Case& c : cases) {
    auto* lord = static_cast<VampireLord*>(makeVampireLord({0, 0, 0}, 0, nullptr));
    Target* t = targetAhead(lord, c.distance);
    lord->m_swordShown = 1;
    lord->setState(c.state);
    // Stops at the first hit, so lastKinds belongs to that blow and not to one that follows it.
    for (int i = 0; i < 200 && t->hits == 0; ++i) {
      frame(lord);
      // Set back to the origin after each frame, so his own advance does not carry him past the
      // target.
      lord->pos = {0, 0, 0};
    }
    EXPECT_GT(t->hits, 0) << c.state;
    EXPECT_EQ(t->lastKinds, c.kinds) << c.state;
    objectClear();
  }
}

// ---- the crawling spitter ------------------------------------------------------------

TEST_F(Night, SpitterLungeHurtsOnlyAboveHalfScaleAndEndsAtTheFirstContact) {
  // 0.5 itself does not hurt and 0.51 does, so the limit is a strict "greater than".
  struct Case {
    float scale;
    bool hurts;
  } cases[] = {{0.4f, false}, {0.5f, false}, {0.51f, true}, {0.7f, true}};
  for (const Case& c : cases) {
    auto* s = static_cast<Cthulu*>(makeCthulu({0, 0, 0}, 0, nullptr));
    Target* t = targetAhead(s, 20.0f);
    // Written over the size drawn when it was made, which would otherwise decide the case by
    // chance.
    s->scale = c.scale;
    s->upright = 0;
    s->setState(kCthuluLunge);
    // The list of touched objects ends with a null. Passing it by hand stands for the contact, so
    // no movement is needed to bring one about.
    GameObject* touched[] = {t, nullptr};
    s->msg_moveCollision(touched);
    EXPECT_EQ(t->hits > 0, c.hurts) << c.scale;
    // A lunge that does not hurt goes on after the contact, while one that hurts returns to
    // pursuit at once.
    EXPECT_EQ(s->state, c.hurts ? static_cast<int>(kStatePursue) : static_cast<int>(kCthuluLunge)) << c.scale;
    objectClear();
  }
}

TEST_F(Night, SpitterLungesOnceUntilItBitesClawsOrSpits) {
  auto* s = static_cast<Cthulu*>(makeCthulu({0, 0, 0}, 0, nullptr));
  // Measured from its edge, since the radius follows a size that is drawn at random.
  targetAhead(s, s->radius + 80.0f);
  s->upright = 0;
  // Both times lie far beyond any frame reached here, so neither a change of posture nor a spit
  // can come in place of the lunge.
  s->postureTime = 1 << 30;
  s->spitTime = 1 << 30;
  s->lunged = 1;
  s->setState(kStatePursue);
  frame(s);
  EXPECT_NE(s->state, kCthuluLunge) << "locked after a lunge";
  for (int attack : {kCthuluBite, kCthuluClaw1, kCthuluClaw2, kCthuluSpit}) {
    s->lunged = 1;
    // Entering the attack is enough to unlock the lunge; the attack does not have to land.
    s->setState(attack);
    EXPECT_EQ(s->lunged, 0) << attack;
  }
  s->setState(kStatePursue);
  // The same place and timers as at the start, but now unlocked, so lunged alone accounts for the
  // different outcome.
  frame(s);
  EXPECT_EQ(s->state, kCthuluLunge);
  EXPECT_EQ(s->lunged, 1);
}

TEST_F(Night, SpitterCrawlsAgainAfterAnUprightBite) {
  auto* s = static_cast<Cthulu*>(makeCthulu({0, 0, 0}, 0, nullptr));
  targetAhead(s, 10.0f);
  s->upright = 1;
  // The next posture change is 10000 frames off and the run lasts 300 at most, so only the end of
  // the bite can bring it down.
  s->postureTime = frameNm + 10000;
  s->setState(kCthuluBite);
  runWhile<Cthulu>(s, 300, [](Cthulu* x) { return x->state == kCthuluBite; });
  EXPECT_EQ(s->postureTime >= frameNm, true) << "a new posture time was drawn";
  EXPECT_EQ(s->upright, 0);
}

TEST_F(Night, SpitterTakesNoHitReactionRearedUp) {
  struct Case {
    int upright;
    int after;
  } cases[] = {{1, kStatePursue}, {0, kStateHit}};
  for (const Case& c : cases) {
    auto* s = static_cast<Cthulu*>(makeCthulu({0, 0, 0}, 0, nullptr));
    s->upright = c.upright;
    // Keeps it from changing posture by itself, so the value set above is the one that decides.
    s->postureTime = 1 << 30;
    s->setState(kStatePursue);
    s->setState(kStateHit);
    EXPECT_EQ(s->state, c.after) << "upright " << c.upright;
    objectClear();
  }
}

TEST_F(Night, SpitArcGrowsWithDistance) {
  std::vector<float> rise;
  for (float distance : {150.0f, 300.0f}) {
    auto* s = static_cast<Cthulu*>(makeCthulu({0, 0, 0}, 0, nullptr));
    targetAhead(s, distance);
    s->setState(kCthuluSpit);
    PoisonProjectile* glob = nullptr;
    // Ends with the first glob seen, so its upward speed is read close to the launch, before the
    // flight has changed it much.
    for (int i = 0; i < 200 && !glob; ++i) {
      frame(s);
      for (GameObject* o : runningObjects())
        if (auto* p = dynamic_cast<PoisonProjectile*>(o)) glob = p;
    }
    ASSERT_NE(glob, nullptr) << distance;
    rise.push_back(glob->velocity.z);
    // Removes the first glob too, or the second case would find it and measure the same throw
    // again.
    objectClear();
  }
  // Twice the distance must raise the throw by more than half, so a fixed arc, or one that hardly
  // grows, fails.
  EXPECT_GT(rise[1], rise[0] * 1.5f);
}

}  // namespace
