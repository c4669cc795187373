// Fire beetles, their burning missiles and fireflies.
#include <vector>

#include "gamecore/creatures1/insects/beetles.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/props/firevolumes.h"
#include "tests/gamecore/creatures1/insects_fixture.h"

namespace {

// Supplies the base fixture with the three entries of fireBeetleResourceMap. The makers downcast
// without a check, so a name passed to beetle() must be one that yields a FireBeetle.
class Beetles : public InsectLevel {
 protected:
  static bool byTimeOnly(const char* w) { return std::string(w) == "time"; }
  std::vector<GameObject::resourceMap*> maps() override {
    return {fireBeetleResourceMap[0], fireBeetleResourceMap[1], fireBeetleResourceMap[2]};
  }
  FireBeetle* beetle(Point3 at = {0, 0, 0}, const char* name = "FireBeetle") {
    return static_cast<FireBeetle*>(make(name, at));
  }
  FireFly* firefly(Point3 at = {0, 0, 0}) { return static_cast<FireFly*>(make("FireFly", at)); }
  beetleProjectile* missile(Point3 at, Point3 v, Creature* owner) {
    return creatureNew<beetleProjectile>(at, v, 0, owner, 2, 4, 0, 0, 10, static_cast<AnimationHeader*>(nullptr));
  }
};

TEST_F(Beetles, TheClassNameChoosesTheLump) {
  struct Case {
    const char* name;
    const char* lump;
  } cases[] = {{"FireBeetle", "beetle.lmp"}, {"firebeetle2", "beetle.lmp"}, {"LBeetle", "lbeetle.lmp"},
               {"BBeetle", "bbeetle.lmp"},   {"FireFly", "beetle.lmp"}};
  for (const Case& c : cases) {
    auto* b = static_cast<Creature*>(make(c.name));
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_STREQ(b->resMap[0].name, c.lump);
    EXPECT_FLOAT_EQ(b->resistances[0], 1.0f) << "fire-proof";
    objectClear();
  }
}

TEST_F(Beetles, DeadBeetlesDropNoGold) {
  worldDifficulty = 3.0f;
  // The beetles stand 40 apart in rows of ten: number 37 goes to x = 7 * 40 = 280 and y = 3 * 40 =
  // 120. Sixty deaths leave a chance drop little room to go unseen.
  for (int i = 0; i < 60; ++i) beetle({static_cast<float>(i % 10) * 40.0f, static_cast<float>(i / 10) * 40.0f, 0})
                                   ->setState(kStateDead);
  // Static because the callback is a lambda without captures, and therefore reset by hand on the
  // next line.
  static int gold;
  gold = 0;
  objectIterateRunLists([](GameObject* o) { gold += dynamic_cast<Gold*>(o) != nullptr; });
  EXPECT_EQ(gold, 0);
}

TEST_F(Beetles, ABeetleBitesWhatIsInReachAndSpitsOnlyFromBeyond100) {
  struct Case {
    float distance;
    int state;
  } cases[] = {{20.0f, kBeetleBite}, {90.0f, kStatePursue}, {150.0f, kBeetleSpit}, {390.0f, kBeetleSpit}};
  for (const Case& c : cases) {
    FireBeetle* b = beetle();
    Creature* p = playerAt({c.distance, 0, 0});
    b->setEnemy(p);
    b->setState(kStatePursue);
    // Written after setState so that nothing done on entering pursuit can put it back, and below
    // zero so that distance alone decides between bite, pursuit and spit.
    b->spitReadyTime = -1;
    frame(b);
    EXPECT_EQ(b->state, c.state) << c.distance;
    objectClear();
  }
}

TEST_F(Beetles, AChargeEndsAfter100TicksOnABystanderOrOnAHurt) {
  struct Case {
    const char* what;
    int after;
  } cases[] = {{"time", kStatePursue}, {"bystander", kStatePursue}, {"untraceable", kBeetleCharge},
               {"hurt", kStateIdle}};
  for (const Case& c : cases) {
    FireBeetle* b = beetle();
    // Out of the charge's reach, so that only the clock ends it.
    Creature* p = playerAt({byTimeOnly(c.what) ? 2000.0f : 350.0f, 0, 0});
    b->setEnemy(p);
    b->setState(kBeetleCharge);
    EXPECT_EQ(b->chargeEndTime, b->clock + 100);
    EXPECT_TRUE(b->creatureFlags & kCreatureNoWater);
    const std::string what = c.what;
    if (what == "time") {
      int ticks = 0;
      // The cap of 200 makes a charge that never ends fail the bounds below instead of hanging the
      // test.
      while (b->state == kBeetleCharge && ticks < 200) {
        frame(b);
        ++ticks;
      }
      EXPECT_GE(ticks, 100);
      EXPECT_LE(ticks, 102);
    } else if (what == "hurt") {
      // The hit state is asked for but must not stay: the table expects the beetle to come out
      // idle.
      b->setState(kStateHit);
    } else {
      // The victim stands far from the beetle, as the collision is delivered by hand with a
      // null-terminated list. With or without kObjUntraceable it must be hurt once; the flag only
      // decides whether the charge goes on.
      Victim* v = new Victim({500, 500, 0});
      if (what == "untraceable") v->flags |= kObjUntraceable;
      GameObject* list[] = {v, nullptr};
      b->msg_moveCollision(list);
      ASSERT_EQ(v->hurts.size(), 1u);
      EXPECT_GE(v->hurts[0].damage, 4.0f);
      EXPECT_LE(v->hurts[0].damage, 11.0f);
      EXPECT_EQ(v->hurts[0].kinds, 0x40001);
    }
    EXPECT_EQ(b->state, c.after) << c.what;
    // Whichever way the charge ends, the flag seen at its start has to go with it.
    if (c.after != kBeetleCharge) { EXPECT_FALSE(b->creatureFlags & kCreatureNoWater) << c.what; }
    objectClear();
  }
}

TEST_F(Beetles, SpitMissilesPassBeetlesButHitFireflies) {
  // Thrown by no one, so that only the missile's own test of the class
  // decides (a beetle would not take a firefly for an enemy).
  Creature* owner = nullptr;
  struct Case {
    bool firefly;
    bool hits;
  } cases[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    beetleProjectile* m = missile({0, 0, 30}, {0, 0, 0}, owner);
    Creature* target = c.firefly ? static_cast<Creature*>(firefly({0, 0, 0})) : beetle({0, 0, 0});
    // The collision is called directly, so the zero velocity does not matter, and leaving
    // kMissileFlying counts as a hit.
    m->msg_collision(target);
    EXPECT_EQ(m->hitState != kMissileFlying, c.hits) << c.firefly;
  }
}

TEST_F(Beetles, AMissileBurnsDecalsWhereItLandsButLightsFiresOnlyForALivingOwner) {
  for (bool owned : {true, false}) {
    floorClear();
    FireBeetle* owner = beetle({-300, 0, 0});
    beetleProjectile* m = missile({0, 0, 20}, {0, 0, -200}, owner);
    // Deleted while the missile is in the air, so the landing runs with an owner that no longer
    // exists.
    if (!owned) delete owner;
    int frames = 0;
    while (onRunList(m) && frames < 300) {
      ++frameNm;
      ++frames;
      m->msg_run();
    }
    // The loop gives up at 300, so a missile that never lands fails here.
    EXPECT_LT(frames, 250) << "it lands";
    EXPECT_EQ(decals(), 5) << owned;
    EXPECT_EQ(countOf<LooseFire>(), owned ? 5 : 0) << owned;
    objectClear();
  }
}

TEST_F(Beetles, AFireflyHurtsNothingIgnoresStatesAndNeverDies) {
  FireFly* f = firefly();
  Victim* v = new Victim({0, 0, 0});
  GameObject* list[] = {v, nullptr};
  f->msg_moveCollision(list);
  EXPECT_TRUE(v->hurts.empty());
  // The int{} conversions give the list one element type. Even kStateDead has to leave the firefly
  // wandering.
  for (int s : {int{kStateIdle}, int{kStatePursue}, int{kBeetleCharge}, int{kStateDead}}) {
    f->setState(s);
    EXPECT_EQ(f->state, kStateWander) << s;
  }
  f->msg_hurt(100000.0f, v, 1);
  for (int i = 0; i < 20; ++i) frame(f);
  EXPECT_EQ(f->state, kStateWander);
  EXPECT_TRUE(onRunList(f));
  EXPECT_NE(f->light.link, nullptr) << "its light shines";
  const Point3 was = f->pos;
  for (int i = 0; i < 200; ++i) frame(f);
  EXPECT_NE(kindLength(kindSub(f->pos, was)), 0.0f) << "it drifts";
  EXPECT_FLOAT_EQ(f->light.position.x, f->pos.x);
}

}  // namespace
