/*
 * Flies projectiles through small worlds and checks where a step ends, who is told of a contact
 * and how a flight finishes. Bolt is moved by direct calls to move, whose result bits are checked,
 * while the Spit missiles go on the run list and advance through runObjectsTask. Targets and bolts
 * append to the shared touches list, so it shows both who was told and in which order. Tests that
 * need ground build a TestWorld, which the fixture keeps until TearDown.
 */
#include "gamecore/graphics/particle.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/objects/projectile.h"

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <typeinfo>
#include <vector>

#include "gamecore/graphics/anim.h"
#include "gamecore/sound/sound.h"
#include "gamecore/creatures1/creature.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tools/writers/graphics/anim_writer.h"

namespace {

std::vector<std::string> touches;  // "id<-projectile" and "projectile<-id"

// A target that records who touched it and what hurt it.
class Target : public Creature {
 public:
  // The extra flags are added to those the Creature constructor has set, so a case can make a
  // target passable without losing the rest.
  Target(int id, Point3 p, uint32_t extraFlags = 0) : Creature(p, 0, nullptr, 100.0f, nullptr), id(id) {
    flags |= extraFlags;
  }
  void msg_collision(GameObject*) override { touches.push_back(std::to_string(id) + "<-p"); }
  void msg_hurt(float damage, GameObject* attacker, int kinds) override {
    hurts.push_back(damage);
    hurtBy = attacker;
    hurtKinds = kinds;
  }
  int id;
  std::vector<float> hurts;
  GameObject* hurtBy = nullptr;
  int hurtKinds = -1;
};
// Another kind of creature.
class OtherKind : public Target {
 public:
  using Target::Target;
};

// Keeps the behaviour of Projectile and only logs its contacts, so that move can be tested without
// the run list.
class Bolt : public Projectile {
 public:
  Bolt(Point3 p, GameObject* owner) : Projectile(p, owner, nullptr) {}
  // The cast is unchecked: a Bolt may only meet Targets in these tests.
  void msg_collision(GameObject* o) override { touches.push_back("p<-" + std::to_string(static_cast<Target*>(o)->id)); }
};

class Spit : public AnimatedMissile {
 public:
  using AnimatedMissile::AnimatedMissile;
  int getCollisionEffect() override { return 7; }
};

// Ground at 0 around the origin and around (500, 500), with what a test adds.
toolwriters::WorldWriter flatGround() {
  toolwriters::WorldWriter w;
  addGround(w, -160, -160, 160, 160, 0);
  // The second patch lies far from the origin, for an impact on ground that is out of view.
  addGround(w, 420, 420, 580, 580, 0);
  return w;
}

class Projectiles : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    touches.clear();
    animInit();
    toolwriters::AnimWriter splash(1, 30);
    toolwriters::LumpWriter fx;
    fx.add("foly_wtrsplash_sml1.anm", splash.build());
    addLump("fx.lmp", fx);
    // splashesPlaying compares against this pointer, so it counts only sequences that play this
    // very resource.
    splashAnim = static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", "foly_wtrsplash_sml1.anm"));
  }
  void TearDown() override {
    ground.reset();
    worldAllocateWaterPatches(0);
    // Each sequence is unlinked and then emptied, so no splash goes on playing once the test's
    // world is gone.
    for (int s = 0; s < kSoundSequences; ++s) listDestroy(&sequence[s].link);
    for (int s = 0; s < kSoundSequences; ++s) sequence[s].state.count = 0;
    ObjectsTest::TearDown();
  }
  // The count is tested before the slot, so the slot of an idle sequence, which may still name an
  // old animation, is not taken for a playing splash.
  int splashesPlaying() const {
    int n = 0;
    for (int s = 0; s < kSoundSequences; ++s)
      if (sequence[s].state.count > 0 && sequence[s].state.slots[0].anim == splashAnim) ++n;
    return n;
  }
  AnimationHeader* splashAnim = nullptr;
  std::unique_ptr<TestWorld> ground;
};

TEST_F(Projectiles, AProjectileIsPassableNeverSavedAndForgetsItsOwner) {
  Target* owner = new Target(1, {0, 0, 0});
  Bolt* b = new Bolt({5, 0, 0}, owner);
  // Comparing with the whole mask demands all three bits; a plain test of the masked value would
  // pass with one.
  EXPECT_EQ(b->flags & 0x4081u, 0x4081u);
  EXPECT_EQ(b->radius, 12.0f);
  EXPECT_EQ(b->owner(), owner);
  delete owner;
  // The link to the owner empties itself when the owner is deleted. A plain pointer would still be
  // non-null here and would dangle.
  EXPECT_EQ(b->owner(), nullptr);
  GameObject* copy = b->clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(dynamic_cast<Projectile*>(copy), nullptr);
  EXPECT_EQ(copy->pos.x, 5.0f);
  // A clone keeps its class and position but is not yet linked into the grid.
  EXPECT_TRUE(copy->gridReference.empty());
  delete copy;
}

TEST_F(Projectiles, AStepIntoTheGroundIsTakenBackInTenths) {
  struct Case {
    const char* what;
    int riseX;        // ground 50 high from here on (the radius reaches 12 before it)
    bool walls;       // blocking walls all around
    Point3 start, velocity;
    // A run moves a fiftieth of the velocity, so 500 gives a step of 10 and a tenth of it is 1.
    // Five tenths back end at 5. With walls all round no place is free, and the bolt gives up
    // after 19 tenths, at 10 - 19 = -9, which is behind its start.
    float endX;
    int result;
  } cases[] = {
      {"in the air", 17, false, {0, 0, 50}, {500, 0, 0}, 10, 0},
      // After the step (10, 0, 5) the rise lies 11 ahead, within the radius:
      // half a step back it lies 12 ahead.
      {"into a rise", 17, false, {0, 0, 5}, {500, 0, 0}, 5, kFlightGround},
      {"never out", 17, true, {0, 0, 5}, {500, 0, 0}, 10 - 19, kFlightGround},
  };
  for (const Case& c : cases) {
    toolwriters::WorldWriter w;
    addGround(w, c.riseX, -40, c.riseX + 40, 40, 50);
    if (c.walls) addWallPart(w, -40, -40, 40, 40);
    ground = std::make_unique<TestWorld>(w);
    Bolt* b = new Bolt(c.start, nullptr);
    EXPECT_EQ(b->move(c.velocity), c.result) << c.what;
    EXPECT_NEAR(b->pos.x, c.endX, 1e-4) << c.what;
    // The velocities are level, so being taken back must not change the height either.
    EXPECT_EQ(b->pos.z, c.start.z) << c.what;
    delete b;
  }
}

TEST_F(Projectiles, OnlyTheFirstGroundStepInWaterSplashes) {
  toolwriters::WorldWriter w = flatGround();
  const int pond = addWaterObject(w, {-96, -96, -4, 96, 96, 4});
  ground = std::make_unique<TestWorld>(w);
  worldAllocateWaterPatches(1);
  PolysetHeader* surface = &worldObjects(world)[pond];
  // The surface is drawn once before the lookup, so that it has a patch whose ripples can be read.
  drawWaterPatch(world, surface, 0);
  WaterPatch* patch = worldWaterPatchOf(reinterpret_cast<WaterPolysetData*>(ground->bytes() + surface->data));
  ASSERT_NE(patch, nullptr);
  Bolt* b = new Bolt({0, 0, 1}, nullptr);
  uint32_t rand = b->randState;
  // A fiftieth of -100 is a step of 2 down, from 1 to -1, which is below the ground at 0.
  EXPECT_EQ(b->move({0, 0, -100}), kFlightGround);
  EXPECT_EQ(b->splashed, 1);
  // A changed state shows that the splash drew from the bolt's own random numbers.
  EXPECT_NE(b->randState, rand);
  EXPECT_EQ(splashesPlaying(), 1);
  // Ripples of 700 at the point hit (the surface's middle), 24 units round.
  EXPECT_EQ(patch->velocities[17][16], 700);
  // The numbers fit a fall with the square of the distance: 700 * (1 - 9/16) is 306.25, cut to
  // 306, and at 4 cells 1 - 16/16 leaves nothing.
  EXPECT_EQ(patch->velocities[17][19], 306);  // 3 of the radius's 4 cells out
  EXPECT_EQ(patch->velocities[17][20], 0);
  // With splashed already 1, a second step down starts no animation and leaves the ripples as they
  // are.
  b->move({0, 0, -100});
  EXPECT_EQ(splashesPlaying(), 1);
  EXPECT_EQ(patch->velocities[17][16], 700);
}

TEST_F(Projectiles, ContactsSpareTheOwnerAndWhatCannotBeTouched) {
  // The bolt steps from -10 to 0, so the positions below are also distances from where it ends.
  // Planar reach excludes its limit, as 36 is not touched, while the vertical overlap includes it:
  // 72 below touches and 73 below does not.
  struct Case {
    const char* what;
    Point3 at;
    uint32_t flags;
    bool touched;
  } cases[] = {
      {"in reach", {20, 0, 0}, 0, true},
      {"planar distance at the reach", {36, 0, 0}, 0, false},
      {"passable", {20, 0, 0}, kObjPassable, false},
      {"not blocking", {20, 0, 0}, kObjNoBlock, false},
      {"below, overlapping", {20, 0, -72}, 0, true},
      {"below, not overlapping", {20, 0, -73}, 0, false},
      {"12 above", {20, 0, 12}, 0, true},
      // Within the projectile's height but beyond the search box.
      {"13 above", {20, 0, 13}, 0, false},
  };
  for (const Case& c : cases) {
    touches.clear();
    Target* t = new Target(2, c.at, c.flags);
    Bolt* b = new Bolt({-10, 0, 0}, nullptr);
    EXPECT_EQ(b->move({500, 0, 0}) & kFlightTouched, c.touched ? kFlightTouched : 0) << c.what;
    std::vector<std::string> expected;
    // Both sides are told, the target before the projectile.
    if (c.touched) expected = {"2<-p", "p<-2"};
    EXPECT_EQ(touches, expected) << c.what;
    delete b;
    delete t;
  }
  Target* owner = new Target(1, {0, 0, 0});
  Bolt* b = new Bolt({0, 0, 0}, owner);
  touches.clear();
  // With no velocity the bolt stays on top of its owner, which would be a contact for anyone else.
  EXPECT_EQ(b->move({0, 0, 0}), 0);
  delete owner;
  EXPECT_EQ(b->move({0, 0, 0}), 0) << "the owner is gone";
  // A new target at the owner's old place is not the owner, so the emptied link must not spare it.
  Target* standIn = new Target(3, {0, 0, 0});
  EXPECT_EQ(b->move({0, 0, 0}), kFlightTouched) << "its place is free to hit";
  (void)standIn;
}

TEST_F(Projectiles, AnAnimatedMissileFallsAndSparesItsOwnersKind) {
  ground = std::make_unique<TestWorld>(flatGround());
  Target* owner = new Target(1, {0, 0, 0});
  Target* kin = new Target(2, {30, 0, 100});
  Spit* s = new Spit(nullptr, {0, 0, 100}, {300, 0, 0}, 0x1000, owner, nullptr, nullptr);
  EXPECT_EQ(s->expiry, frameNm + 250);
  EXPECT_EQ(s->yaw, 0x1000);
  objectAddToRunList(s);
  runObjectsTask();
  // Gravity takes 10 from the vertical velocity in each run, here from 0 to -10 and then to -20.
  EXPECT_EQ(s->velocity.z, -10.0f);
  EXPECT_EQ(s->pos.x, 6.0f);
  // The missile ends its step 24 from its kin, well within reach. The kin gets the collision
  // message but is not hurt, since it has the owner's class. Spit does not log, so there is one
  // entry and not two.
  EXPECT_EQ(touches, std::vector<std::string>{"2<-p"});
  EXPECT_TRUE(kin->hurts.empty());
  EXPECT_EQ(s->hit, 0);
  runObjectsTask();
  EXPECT_EQ(s->velocity.z, -20.0f);
  EXPECT_NE(s->expiry, 0) << "no impact";
}

TEST_F(Projectiles, AnAnimatedMissileHitsOtherKindsAndTheGround) {
  P_Init();
  ground = std::make_unique<TestWorld>(flatGround());
  Target* owner = new Target(1, {0, 0, 0});
  // OtherKind adds nothing to Target, so the differing class alone decides that this one is hurt.
  OtherKind* foe = new OtherKind(2, {20, 0, 100});
  Spit* s = new Spit(nullptr, {0, 0, 100}, {300, 0, 0}, 0, owner, nullptr, nullptr);
  objectAddToRunList(s);
  // Live particles are counted before and after, and only the difference is checked, so dirt from
  // elsewhere does not matter.
  int dirt = P_LiveParticles(&fxHitParticles().dirtParticle1);
  runObjectsTask();
  ASSERT_EQ(foe->hurts.size(), 1u);
  EXPECT_GE(foe->hurts[0], 1.0f);
  EXPECT_LE(foe->hurts[0], 6.0f);
  // The cast to int and back leaves only whole numbers unchanged, so the damage is a whole number
  // from 1 to 6.
  EXPECT_EQ(foe->hurts[0], static_cast<float>(static_cast<int>(foe->hurts[0])));
  EXPECT_EQ(foe->hurtKinds, 0);
  EXPECT_EQ(P_LiveParticles(&fxHitParticles().dirtParticle1) - dirt, 3);
  EXPECT_TRUE(ids(runList).empty()) << "the missile is gone at the end of its run";

  // Into the ground: taken back above it and gone, the effect where it
  // stopped (the stand height of a zero radius is no ground, so nothing
  // lifts it further).
  Spit* low = new Spit(nullptr, {500, 500, 0.5f}, {0, 0, -40}, 0, owner, nullptr, nullptr);
  objectAddToRunList(low);
  // The baseline is taken again because the dirt of the first impact may still be live.
  dirt = P_LiveParticles(&fxHitParticles().dirtParticle1);
  runObjectsTask();
  EXPECT_EQ(P_LiveParticles(&fxHitParticles().dirtParticle1) - dirt, 0) << "more than 480 units from the view: no dirt shown";
  EXPECT_TRUE(ids(runList).empty());
}

// A run that both meets the ground and touches something ends the flight at
// the ground.
TEST_F(Projectiles, GroundAndTouchInOneRunIsAnImpact) {
  P_Init();
  ground = std::make_unique<TestWorld>(flatGround());
  // The owner is far out of reach but gives the missile its kind. The other target shares that
  // kind, so touching it alone would not end the flight and the dirt must come from the ground.
  Target* owner = new Target(1, {-500, 0, 0});
  new Target(2, {6, 0, 0});
  Spit* s = new Spit(nullptr, {0, 0, 0.5f}, {300, 0, -40}, 0, owner, nullptr, nullptr);
  objectAddToRunList(s);
  const int dirt = P_LiveParticles(&fxHitParticles().dirtParticle1);
  runObjectsTask();
  EXPECT_EQ(touches, std::vector<std::string>{"2<-p"});
  // Taken back out of the ground half way, onto the ground.
  EXPECT_EQ(P_LiveParticles(&fxHitParticles().dirtParticle1) - dirt, 3);
  EXPECT_TRUE(runList.empty());
}

TEST_F(Projectiles, AnAnimatedMissileEndsAfter250Frames) {
  P_Init();
  ground = std::make_unique<TestWorld>(flatGround());
  Spit* s = new Spit(nullptr, {0, 0, 1.0e5f}, {0, 0, 0}, 0, nullptr, nullptr, nullptr);
  s->velocity = {0, 0, 0};
  objectAddToRunList(s);
  const int launch = frameNm;
  // Above the view's middle: an impact's dirt would show.
  const int dirt = P_LiveParticles(&fxHitParticles().dirtParticle1);
  int goneAt = 0;
  // The frame number is advanced by hand, after the check, so goneAt is the frame of the run that
  // removed the missile. The loop stops at once then, because s no longer exists. The limit of 300
  // ends the test if the missile never goes.
  for (int runs = 0; runs < 300 && !goneAt; ++runs, ++frameNm) {
    // Otherwise gravity would add up from run to run and the missile would sink faster and faster.
    s->velocity.z = 0;  // hover
    runObjectsTask();
    if (runList.empty()) goneAt = frameNm;
  }
  EXPECT_EQ(goneAt, launch + 250);
  EXPECT_EQ(P_LiveParticles(&fxHitParticles().dirtParticle1), dirt) << "no impact at the end of its life";
}

TEST_F(Projectiles, ACopyOfAnAnimatedMissileFliesOnItsOwn) {
  Target* owner = new Target(1, {0, 0, 0});
  auto* s = new AnimatedMissile(nullptr, {0, 0, 100}, {300, 0, 50}, 0x2000, owner, nullptr, nullptr);
  GameObject* copy = s->clone();
  ASSERT_NE(copy, nullptr);
  // Comparing typeid asks for exactly this class, where a dynamic_cast would also accept a derived
  // one.
  EXPECT_TRUE(typeid(*copy) == typeid(AnimatedMissile)) << "the copy keeps its class";
  auto* c = static_cast<AnimatedMissile*>(copy);
  EXPECT_EQ(c->velocity.z, 50.0f);
  EXPECT_EQ(c->expiry, s->expiry);
  EXPECT_EQ(c->owner(), nullptr) << "a copy has none of the source's links";
  EXPECT_EQ(s->owner(), owner);
  delete copy;
}

}  // namespace
