// The vehicle's rigid body, engine, tyres and collisions.
#include <cmath>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/props/vehiclekit.h"
#include "platform/log.h"
#include "tests/gamecore/props/vehicle_fixture.h"

namespace vehicletests {
namespace {

using Physics = VehicleTest;

TEST_F(Physics, ATractorIsBuiltOnTheGroundWithItsWheelsAndSpheres) {
  LavaTractor* t = tractor({100, 200, 500}, 0);
  ASSERT_NE(t, nullptr);
  // The height of 500 passed in is dropped; on ground at height 0 the origin ends up 19.5 above
  // it.
  EXPECT_FLOAT_EQ(t->pos.z, 19.5f) << "set on the ground";
  EXPECT_EQ(t->wheelCount, 4);
  EXPECT_EQ(t->drivenCount, 4.0f);
  EXPECT_EQ(vehicleCount, 1);
  EXPECT_EQ(vehicleList[0], t);
  EXPECT_FLOAT_EQ(t->mass, 2021.0f);
  EXPECT_EQ(t->flags & (kObjPassable | kObjPokeable), kObjPassable | kObjPokeable);
  // A radius of 24 units is stored as 24 / 39 = 0.615. With that, 6000 rpm over the ratio of about
  // 83.74 is 71.6 wheel turns a minute, a top speed of about 4.6.
  EXPECT_NEAR(t->wheels[0]->radius, 24.0f / 39.0f, 1e-5f);
  // Full revs through the overall ratio turn the first driven wheel.
  EXPECT_NEAR(t->topSpeed, 6000.0f / (53.0f / 0.632904f) / 60.0f * 2.0f * 3.14159265f * 24.0f / 39.0f, 1e-3f);
  // Facing along its yaw: forward is the negated second row.
  EXPECT_NEAR(-t->rot.m[1][0], 1.0f, 1e-5f);
  // At yaw 0 the second row is (-1, 0), so body -y is ahead. Seat and sphere offsets with a
  // positive y therefore lie toward the rear.
  EXPECT_NEAR(-t->rot.m[1][1], 0.0f, 1e-5f);
}

TEST_F(Physics, AVehicleAtRestDoesNotCreep) {
  LavaTractor* t = tractor({0, 0, 0});
  const Point3 start = t->pos;
  for (int f = 0; f < 100; ++f) {
    frames(1);
    // The velocity is compared exactly and after every frame, because a tiny remainder between
    // weight and wheel support would add up to a visible drift.
    EXPECT_EQ(t->vel.x, 0.0f);
    EXPECT_EQ(t->vel.y, 0.0f);
    EXPECT_EQ(t->vel.z, 0.0f);
  }
  EXPECT_EQ(t->pos.x, start.x);
  EXPECT_EQ(t->pos.y, start.y);
  EXPECT_EQ(t->pos.z, start.z);
  // Without this the test would also pass for a tractor hanging motionless in the air.
  EXPECT_GT(t->compression[0], 0.0f) << "the wheels stand on the ground";
}

TEST_F(Physics, TheEngineFollowsItsTorqueCurve) {
  LavaTractor* t = tractor();
  struct Case {
    float rpm, throttle, torque;
  } cases[] = {{6000, 1, 2.2f}, {4500, 1, 82.5f}, {5500, 1, 28.6f}, {6000, 0.5f, 1.1f},
               {4500, 0.5f, 41.25f}, {0, 1, 110.0f}, {2500, 0, -2500 * 0.007001f}, {4500, 0, -4500 * 0.007001f}};
  // At open throttle the torque is a share of 110 that falls with the revs (0.75 at 4500, 0.02 at
  // 6000), multiplied by the throttle: 82.5 * 0.5 = 41.25. At closed throttle it turns into a drag
  // that grows with the revs, -17.5 at 2500 rpm.
  for (const Case& c : cases) {
    t->rpm = c.rpm;
    t->throttle = c.throttle;
    EXPECT_NEAR(t->getEngineTorque(), c.torque, 1e-3f) << c.rpm << " rpm, throttle " << c.throttle;
  }
  // The last case left 4500 rpm, which at full throttle would give 82.5 if the hold did not cut
  // it.
  t->hold = 1;
  t->throttle = 1;
  EXPECT_EQ(t->getEngineTorque(), 0.0f) << "a held vehicle has no drive";
}

TEST_F(Physics, RpmStaysWithinItsRange) {
  LavaTractor* t = tractor();
  // One start lies below the range, one above it and one inside, so both ends of the clamp are
  // met.
  for (float start : {-500.0f, 7000.0f, 3000.0f}) {
    t->rpm = start;
    t->throttle = 1;
    t->startForces();
    t->doDriveline();
    EXPECT_GE(t->rpm, 0.0f) << start;
    EXPECT_LE(t->rpm, 6000.0f) << start;
  }
  // Full throttle with the wheels off the ground for a while.
  t->pos.z += 200.0f;
  for (int f = 0; f < 300; ++f) {
    t->throttle = 1;
    t->startForces();
    // The compressions are worked out here from the raised position. Without this call doDriveline
    // would go on seeing the wheels pressed to the ground.
    t->finalizePosition();
    t->doDriveline();
    ASSERT_GE(t->rpm, 0.0f);
    ASSERT_LE(t->rpm, 6000.0f);
  }
}

TEST_F(Physics, AMountBelowTheGroundMovingAwayIsCompressedBeyondOne) {
  LavaTractor* t = tractor();
  t->pos.z -= 20.0f;  // the mounts sink below the ground
  t->vel = {0, 0, 2.0f};  // already moving out
  // The result 0 means that no contact changed the motion. A mount already on its way out gets no
  // push, and its compression is left above 1 instead of being cut to it.
  EXPECT_EQ(t->finalizePosition(), 0);
  for (int i = 0; i < 4; ++i) EXPECT_GT(t->compression[i], 1.0f) << i;
  // Sinking instead: the push-out applies and the contact asks for another integration.
  t->vel = {0, 0, -2.0f};
  EXPECT_EQ(t->finalizePosition(), 1);
  EXPECT_GT(t->vel.z, -2.0f);
}

TEST_F(Physics, TheFrictionLimitIsFullAlongTheWheelAndScaledAcross) {
  LavaTractor* t = tractor();
  t->wheelForward[0] = {1, 0, 0};
  struct Case {
    Point3 f;
    float scale;
  } cases[] = {{{100, 0, 0}, 1.0f}, {{-3, 0, 0}, 1.0f}, {{0, 50, 0}, 2.3899038f}, {{0, 0, 0}, 2.3899038f}};
  // Only the direction of the force matters, not its sign or size: -3 along the wheel scales by 1
  // just as 100 does. A zero force has no part along the wheel and so gets the sideways factor.
  for (const Case& c : cases) EXPECT_NEAR(t->scalePatchLimit(0, &c.f), c.scale, 1e-5f) << c.f.x << "," << c.f.y;
}

// A wheel dragged sideways with the engine idle: the tyre's force is the skid
// times its patch limit, its limit across the wheel the patch limit times the
// side grip, so the dust drifts along the skid at a quarter of skid / side grip.
TEST_F(Physics, SlideDustDriftsAtAQuarterOfTheOverloadAgainstTheForce) {
  LavaTractor* t = tractor();
  // A few frames let the wheels settle, so that each has a compression and with it a patch limit.
  frames(5);
  ParticleDef* dust[] = {&slideDustParticle, &slideDustParticleDark, &slideDustParticleBig,
                         &slideDustParticleBigDark};
  for (ParticleDef* d : dust) ASSERT_EQ(P_LiveParticles(d), 0) << "standing still raises none";
  // With the engine, the wheels and the throttle all at zero, nothing pushes along the wheels and
  // the skid set below is the only slip.
  t->rpm = t->wheelRpm = t->throttle = 0.0f;
  t->brake = 1.0f;
  for (int i = 0; i < t->wheelCount; ++i) {
    ASSERT_GT(t->compression[i], 0.0f) << "wheel " << i << " on the ground";
    t->wheels[i]->naturalRpm = t->wheels[i]->rpm = 0.0f;
  }
  const Point3 across = vehiclekit::row(t->rot, 0);
  struct Case {
    float skid;  // m/s across the wheels
    bool big;    // above eight times the limit
  } cases[] = {{10.0f, false}, {30.0f, true}};
  // The overload is the skid over the side grip: 10 / 2.39 is about 4.2 and gives the small puffs,
  // 30 / 2.39 is about 12.6 and passes eight, so it gives the big ones.
  for (const Case& c : cases) {
    // The contact velocities are written by hand and no whole frame is run, since a frame would
    // replace them with the tractor's real motion.
    for (int i = 0; i < t->wheelCount; ++i) t->contactVel[i] = vehiclekit::mul(across, c.skid);
    // Emptying the particles first makes the count below belong to this case alone.
    P_Init();
    t->startForces();
    t->doDriveline();
    const float drift = 0.25f * c.skid / 2.3899038f;
    int seen = 0;
    for (ParticleDef* d : dust) {
      const bool bigDef = d == &slideDustParticleBig || d == &slideDustParticleBigDark;
      // Either the plain or the dark definition may be the one used, so an empty one is passed
      // over and only the size is checked.
      if (P_LiveParticles(d) == 0) continue;
      EXPECT_EQ(bigDef, c.big) << c.skid;
      forEachParticle(currentPS->streams[d->stream & 15], [&](int, int, P_Particle* p) {
        // Definitions can share a stream, so particles of another kind are filtered out by their
        // descriptor, which the particle holds multiplied by 4.
        if (p->descriptor != d->descriptor * 4) return;
        ++seen;
        // Stored per tick: the velocity times 1.2, in 256ths.
        const float k = 1.0f / (1.2f * 256.0f);
        EXPECT_NEAR(p->vx * k, across.x * drift, 0.01f) << c.skid;
        EXPECT_NEAR(p->vy * k, across.y * drift, 0.01f) << c.skid;
        EXPECT_NEAR(p->vz * k, across.z * drift, 0.01f) << c.skid;
      });
    }
    // The count also guards the checks in the loop, which would all pass if no particle had been
    // raised.
    EXPECT_EQ(seen, t->wheelCount) << "one puff per sliding wheel, skid " << c.skid;
  }
}

TEST_F(Physics, AWheelInTheAirKeepsSpinningButADrivenOneFollowsTheEngine) {
  LavaTractor* t = tractor();
  Wheel* free = t->wheels[1];
  Wheel* driven = t->wheels[0];
  // The tractor drives all four wheels, so one is released by hand to have both kinds side by side
  // in the air.
  free->driven = 0;
  t->compression[0] = t->compression[1] = 0.0f;
  free->rpm = 123.0f;
  driven->rpm = 456.0f;
  t->rpm = 3000.0f;
  t->brake = 0.5f;
  t->doDifferential();
  EXPECT_EQ(free->rpm, 123.0f) << "no contact refreshes it";
  // The engine's 3000 rpm over 83.74 gives 35.8 at the wheel, and half brake leaves half of that,
  // 17.9.
  EXPECT_NEAR(driven->rpm, 3000.0f / (53.0f / 0.632904f) * 0.5f, 1e-3f);
  t->reverse = 1;
  t->doDifferential();
  EXPECT_LT(driven->rpm, 0.0f) << "reverse turns it backwards";
}

TEST_F(Physics, RollIsStoppedOnlyTowardTheLimit) {
  Boat* b = boat({0, 0, 0});
  // Thirty turns of one degree about the body's y axis bring the roll past the limit.
  for (int i = 0; i < 30; ++i) b->changeOrientation({0, 3.14159265f / 180.0f, 0});
  const float roll = b->currentRoll();
  ASSERT_GE(std::fabs(roll), 25.0f);
  // Taking the sign from the roll itself keeps the test free of which side counts as positive.
  const float outward = roll > 0 ? 1.0f : -1.0f;
  Point3 none = {0, 0, 0};
  b->angVel = {0, outward * 0.5f, 0};
  b->getNewRotAndPos(&none, &none, 0.02f, 0, 1);
  EXPECT_EQ(b->angVel.y, 0.0f) << "further out is stopped";
  b->angVel = {0, -outward * 0.5f, 0};
  b->getNewRotAndPos(&none, &none, 0.02f, 0, 1);
  // The equality is exact: the way back must not even be damped, or a boat past the limit would be
  // slow to right itself.
  EXPECT_EQ(b->angVel.y, -outward * 0.5f) << "rolling back is free";
}

TEST_F(Physics, ASpinGoingNegativeIsNotWrapped) {
  LavaTractor* t = tractor();
  Wheel* w = t->wheels[0];
  w->rpm = -1000.0f;
  for (int i = 0; i < 10; ++i) w->FinalizePosition();
  // At 50 steps a second, -1000 rpm is -120 degrees a step, so ten steps give -1200. A turn is
  // taken off only at the upper end: below, 350 + 12 = 362 becomes 2.
  EXPECT_NEAR(w->spin, -1200.0f, 1e-2f);
  w->spin = 350.0f;
  w->rpm = 100.0f;
  w->FinalizePosition();
  EXPECT_NEAR(w->spin, 2.0f, 1e-3f) << "reaching 360 subtracts a turn";
}

TEST_F(Physics, AcosOfADotABitBeyondOneStaysANumber) {
  // This is the next float above 1, which rounding can produce in the dot product of two unit
  // vectors. The argument has to be held to -1..1, or the NaN would spread into everything
  // computed from the angle.
  EXPECT_EQ(vehicleAcos(1.0000001f), 0.0f);
  EXPECT_NEAR(vehicleAcos(-1.0000001f), 3.14159265f, 1e-6f);
  EXPECT_TRUE(std::isnan(std::acos(1.0000001f))) << "the library's own answer";
}

TEST_F(Physics, TheTractorDrivesForwardOnFullThrottle) {
  LavaTractor* t = tractor({0, 0, 0}, 0);
  Player* p = hero(0, {0, 0, 0});
  t->addPassenger(0);
  // The first to board becomes the driver. Were it anyone else, the pad below would move nothing
  // and the later failures would mislead.
  ASSERT_EQ(t->driver, 0);
  for (int f = 0; f < 150; ++f) {
    pads[0].held = 0x40;
    frames(1);
    ASSERT_TRUE(finite(t));
  }
  EXPECT_GT(t->pos.x, 100.0f) << "forward is along its yaw";
  EXPECT_LT(std::fabs(t->pos.y), 30.0f);
  EXPECT_GT(t->speed, 2.0f);
  EXPECT_LE(t->speed, t->topSpeed * 1.2f);
  EXPECT_EQ(p->vehicle, t);
}

// ---- faults -----------------------------------------------------------------------------------

TEST_F(Physics, AThirtyThirdVehicleIsRefused) {
  // The boats overlap at ten units apart, which does no harm because no frame is run.
  for (int i = 0; i < kMaxVehicles; ++i) ASSERT_NE(boat({static_cast<float>(i * 10), 0, 0}), nullptr) << i;
  EXPECT_EQ(vehicleCount, kMaxVehicles);
  log.clear();
  EXPECT_EQ(boat({0, 500, 0}), nullptr);
  EXPECT_EQ(tractor({0, 500, 0}), nullptr);
  EXPECT_EQ(vehicleCount, kMaxVehicles);
  EXPECT_NE(log.find("Boat: the level already holds 32 vehicles; not made"), std::string::npos) << log;
  // One going closes the gap and its place can be taken again.
  delete vehicleList[3];
  EXPECT_EQ(vehicleCount, kMaxVehicles - 1);
  // Whichever vehicles move to close the gap must have their index changed with them, so that
  // index and slot still agree.
  for (int i = 0; i < vehicleCount; ++i) EXPECT_EQ(vehicleList[i]->vehicleIndex, i);
  EXPECT_NE(boat({0, 500, 0}), nullptr);
}

TEST_F(Physics, WheelsTheLumpLacksOrOfNoHeightAreLeftOut) {
  using namespace toolwriters;
  LumpWriter odd;
  odd.add("odd.vif", *vehiclePieceResource("boat"));
  odd.add("wheelfrnt.vif", wheelModel(0.0f).build());  // no height
  addMemoryLump("odd.lmp", odd);                       // and no "wheelbk.vif"
  auto* t = static_cast<LavaTractor*>(makeLavaTractor({0, 0, 0}, 0, tags({"lump=odd"}).list()));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->wheelCount, 0);
  EXPECT_EQ(t->drivenCount, 0.0f);
  // With no driven wheel the inverse is set to 0. Dividing would give infinity, and the frames
  // below would carry it into the motion.
  EXPECT_EQ(t->invDrivenCount, 0.0f);
  EXPECT_NE(log.find("is missing"), std::string::npos) << log;
  EXPECT_NE(log.find("has no height"), std::string::npos) << log;
  t->throttle = 1;
  for (int f = 0; f < 50; ++f) frames(1);
  EXPECT_TRUE(finite(t));
}

TEST_F(Physics, AVehicleWithoutALumpTagIsRefused) {
  EXPECT_EQ(makeLavaTractor({0, 0, 0}, 0, tags({"name=t"}).list()), nullptr);
  // A null tag list is refused in the same way as a list without the tag, and neither leaves an
  // entry in the vehicle list.
  EXPECT_EQ(makeBoat({0, 0, 0}, 0, nullptr), nullptr);
  EXPECT_EQ(vehicleCount, 0);
  EXPECT_NE(log.find("no \"lump\" tag"), std::string::npos) << log;
}

// ---- collisions -------------------------------------------------------------------------------

TEST_F(Physics, TheFootprintGivesTheBodySpheres) {
  struct Case {
    float fw, fl, rw, rl;
    int count;
    float radius, first, last;
  } cases[] = {
      {79, 111, 113, 96, 5, 48, -55.5f, 55.5f},  // the tractor
      {50, 50, 50, 50, 4, 25, -25, 25},          // the boats
      {100, 10, 100, 10, 2, 50, 40, -40},        // too short for two: two anyway
      {8, 400, 8, 400, 8, 4, -396, 396},         // too long for eight: eight
  };
  // The radius is half the mean of the two widths: (79 + 113) / 4 = 48. The end spheres sit one
  // radius inside the ends: half the length of 207 is 103.5, less 48 is 55.5. In the short case 10
  // - 50 is negative, so first and last change sides.
  for (const Case& c : cases) {
    const VehicleSphereLayout l = vehicleSphereLayout(c.fw, c.fl, c.rw, c.rl);
    EXPECT_EQ(l.count, c.count) << c.fw;
    EXPECT_FLOAT_EQ(l.radius, c.radius) << c.fw;
    EXPECT_NEAR(l.offsetY[0], c.first, 1e-3f) << c.fw;
    EXPECT_NEAR(l.offsetY[l.count - 1], c.last, 1e-3f) << c.fw;
    for (int k = 0; k < l.count; ++k) ASSERT_TRUE(std::isfinite(l.offsetY[k]));
  }
  const VehicleSphereLayout boatLayout = vehicleSphereLayout(50, 50, 50, 50);
  EXPECT_NEAR(boatLayout.offsetY[1], -8.3333f, 1e-3f);
  EXPECT_NEAR(boatLayout.offsetY[2], 8.3333f, 1e-3f);
  LavaTractor* t = tractor();
  EXPECT_EQ(t->sphereCount, 5);
  // The spheres are evenly spaced, the span divided by one less than their count: 111 / 4 = 27.75.
  EXPECT_FLOAT_EQ(t->spheres[1]->offsetY - t->spheres[0]->offsetY, 27.75f);
  EXPECT_FLOAT_EQ(t->spheres[0]->radius, 48.0f);
  EXPECT_FLOAT_EQ(t->radius, 60.0f);
}

TEST_F(Physics, ALoneVehicleHasNoPair) {
  Boat* b = boat();
  b->vel = {3, 0, 0};
  b->checkVehicleCollision();
  EXPECT_EQ(b->impulseThisStep, 0);
  EXPECT_EQ(b->vel.x, 3.0f);
}

TEST_F(Physics, OverlappingVehiclesMovingApartGetNoImpulseButClosingOnesDo) {
  Boat* a = boat({0, 0, 0});
  Boat* b = boat({90, 0, 0});  // footprints 100 long: they overlap
  a->vel = {-2, 0, 0};
  b->vel = {2, 0, 0};
  // One call on b settles the pair for both boats, which is why a's velocity is checked too.
  b->checkVehicleCollision();
  EXPECT_EQ(a->impulseThisStep + b->impulseThisStep, 0);
  EXPECT_EQ(a->vel.x, -2.0f);
  a->vel = {2, 0, 0};
  b->vel = {-2, 0, 0};
  b->checkVehicleCollision();
  EXPECT_EQ(a->impulseThisStep, 1);
  EXPECT_LT(a->vel.x, 2.0f);
  EXPECT_GT(b->vel.x, -2.0f);
}

class WallCounter : public Boat {
 public:
  using Boat::Boat;
  // The base event is not called, so a hit is only counted and its velocity kept.
  void eventCollisionWall(Point3* v, Point3* n) override {
    ++events;
    lastVelocity = *v;
  }
  int events = 0;
  Point3 lastVelocity = {0, 0, 0};
};

TEST_F(Physics, AWallHitGivesOneEventPerFiftyStepsAtMost) {
  // A wall across x = 80, its right side facing the boat.
  barrier({{80, 500, 0}, {80, -500, 0}});
  auto* b = new WallCounter({0, 0, 0}, 0, tags({"lump=boat"}).list());
  for (int f = 0; f < 120; ++f) {
    // The wall's impulse takes the speed away. Setting it again each frame keeps the boat pressing
    // on the wall, so that only the wait between events limits their number.
    b->vel.x = b->speed = 3.0f;  // pushed on, never parked
    frames(1);
    ASSERT_TRUE(finite(b));
    ASSERT_LT(b->pos.x, 80.0f + 10.0f) << f;
  }
  EXPECT_GE(b->events, 1);
  // In 120 steps an event can come at the first contact and again 50 and 100 steps later, three in
  // all.
  EXPECT_LE(b->events, 3);
  EXPECT_GT(b->lastVelocity.x, 0.0f) << "the velocity from before the impulse";
}

TEST_F(Physics, TenThousandStepsScrapingAWallStayFinite) {
  barrier({{-1000, 60, 0}, {1000, 60, 0}});  // right side (-y) faces the tractor
  LavaTractor* t = tractor({0, 0, 0}, 0);
  hero(0, {0, 0, 0});
  t->addPassenger(0);
  float nearest = 1e9f;
  for (int f = 0; f < 10000; ++f) {
    pads[0].held = 0x40;
    pads[0].leftX = (f / 200) % 2 ? -1.0f : 1.0f;  // steering into the wall and away
    frames(1);
    // Put back to the middle before it reaches the barrier's ends at 1000, the tractor cannot
    // drive round them.
    if (t->pos.x > 900.0f || t->pos.x < -900.0f) t->pos.x = 0.0f;
    ASSERT_TRUE(finite(t)) << f;
    // The smallest gap between a corner and the wall is kept to prove contact; a tractor that
    // stayed clear would pass all the other checks.
    for (const Point3& c : t->cornerWorld) nearest = std::fmin(nearest, 60.0f - c.y);
    ASSERT_LT(t->pos.y, 60.0f) << "never through the wall";
  }
  EXPECT_LT(nearest, 5.0f) << "it did scrape the wall";
}

TEST_F(Physics, CreaturesHitSlowlyAreUnharmedPlayersAreNeverHurt) {
  struct Dummy : Creature {
    explicit Dummy(Point3 p) : Creature(p, 0, nullptr, 100.0f, nullptr) {}
    void msg_hurt(float damage, GameObject*, int) override { hurts.push_back(damage); }
    std::vector<float> hurts;
  };
  Boat* b = boat({0, 0, 0});
  struct Case {
    float speed;
    bool knocked;
  } cases[] = {{3.0f, false}, {4.0f, false}, {10.0f, true}};
  // The impact must be above 4 to count: at exactly 4 nothing happens yet. The two targets stand
  // along x and y, so a velocity with both parts equal hits each at the case's speed.
  for (const Case& c : cases) {
    auto* d = new Dummy({70, 0, 0});
    d->hurtForce = 0.0f;
    Player* p = hero(0, {0, 70, 0});
    p->hurtForce = 0.0f;
    frameNm = 8;  // a hurting frame
    b->vel = {c.speed, c.speed, 0};
    // The links are made by hand in place of the search for touching creatures, so the resolving
    // is tested alone.
    listOnewayLink(&b->collisionList, &d->listReference, d);
    listOnewayLink(&b->collisionList, &p->listReference, p);
    b->resolveCreatureCollisions();
    EXPECT_EQ(d->hurtForce > 0.0f, c.knocked) << c.speed;
    EXPECT_EQ(!d->hurts.empty(), c.knocked) << c.speed;
    EXPECT_EQ(p->hurtForce > 0.0f, c.knocked) << c.speed;
    if (c.knocked) {
      // Impact 10 along x: (10 - 4) * 1966 / cull radius.
      EXPECT_NEAR(d->hurtForce, 6.0f * 1966.0f / d->cullRadius, 1e-2f);
      EXPECT_EQ(d->hurtYaw, 0);
    }
    // The list must be empty before the two are deleted, or it would keep links to freed objects.
    EXPECT_TRUE(b->collisionList.empty());
    delete d;
    delete p;
  }
}

TEST_F(Physics, AnObjectOfNoSizeIsHurtAsIfOneUnitWide) {
  struct Crate : GameObject {
    // The damage is divided by the cull radius, so a zero has to count as 1.
    Crate() : GameObject({70, 0, 0}, nullptr, nullptr) { cullRadius = 0; }
    void msg_hurt(float damage, GameObject*, int) override { hurt = damage; }
    float hurt = -1;
  };
  Boat* b = boat();
  auto* c = new Crate;
  frameNm = 16;
  b->vel = {6, 0, 0};
  listOnewayLink(&b->collisionList, &c->listReference, c);
  b->resolveCreatureCollisions();
  EXPECT_EQ(c->hurt, 512.0f) << "(6 - 4) * 256 / 1";
}

TEST_F(Physics, TheBodySpheresPushCreaturesAside) {
  struct Dummy : Creature {
    explicit Dummy(Point3 p) : Creature(p, 0, nullptr, 100.0f, nullptr) {}
  };
  LavaTractor* t = tractor({0, 0, 0});
  // This point lies inside several spheres and deepest in the middle one, but the front sphere, at
  // world x 55.5, comes first in order and decides where the creature goes.
  auto* d = new Dummy({10, 30, 0});
  t->resolveCreatureCollisions();
  // The front sphere finds it first and pushes it clear of itself; once
  // collected, no other sphere moves it again.
  EXPECT_NEAR(std::hypot(d->pos.x - t->spheres[0]->pos.x, d->pos.y - t->spheres[0]->pos.y), 48.0f + d->radius, 0.5f);
}

}  // namespace
}  // namespace vehicletests
