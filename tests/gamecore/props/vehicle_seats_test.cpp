// Boarding, seats, turrets, the kinds' events and the driving controls.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <utility>
#include <vector>

#include "gamecore/creatures2/npc.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/text.h"
#include "gamecore/ui/cutscene.h"
#include "platform/log.h"
#include "tests/gamecore/props/vehicle_fixture.h"

namespace vehicletests {
namespace {

using Seats = VehicleTest;

// Turns a vehicle's prompt for player p into one comparable string, the kind and the text with a
// colon between, such as 2:NF:VehicleDrive. The buffer starts as zeros, so a vehicle that writes
// nothing yields an empty text, and 0: stands for no prompt. Characters are 16 bits wide and only
// the low byte is kept.
std::string prompt(Vehicle* v, int p) {
  uint16_t text[kPokeNameChars] = {};
  const int kind = v->msg_getPokeName(text, p);
  std::string s;
  for (int i = 0; text[i]; ++i) s += static_cast<char>(text[i] & 0xFF);
  return std::to_string(kind) + ":" + s;
}

TEST_F(Seats, TheFirstToBoardDrivesOthersTakeTheNearestFreeSeat) {
  LavaTractor* t = tractor({0, 0, 0}, 0,
                           {"seatoffset0=0,0,30", "seatoffset1=40,40,30", "seatoffset2=-40,40,30",
                            "seatoffset3=0,100,30"});
  Player* a = hero(0, {0, 0, 0});
  Player* b = hero(1, {-60, 0, 0});  // the seats' world x: body x is +y here
  EXPECT_EQ(prompt(t, 0), "2:NF:VehicleDrive");
  t->msg_poke(0);
  EXPECT_EQ(t->driver, 0);
  EXPECT_EQ(t->seatPlayer[0], 0);
  EXPECT_EQ(t->showHelp, 1);
  EXPECT_GE(t->idleSound, 0) << "the engine loops start";
  EXPECT_GE(t->moveSound, 0);
  EXPECT_EQ(a->vehicle, t);
  EXPECT_EQ(a->state, 16);
  EXPECT_EQ(prompt(t, 0), "0:") << "no prompt for a rider";
  EXPECT_EQ(prompt(t, 1), "2:NF:VehicleRide");
  Point3 s1, s2;
  t->getSeatPosition(1, &s1);
  t->getSeatPosition(2, &s2);
  // The seat's place is asked from the vehicle and the player put 5 units beside it, which makes
  // seat 2 the nearest although seat 1 is free and has a lower number.
  b->pos = {s2.x + 5, s2.y, 0};
  t->msg_poke(1);
  EXPECT_EQ(t->seatPlayer[2], 1) << "the nearest free seat";
  EXPECT_EQ(t->passengerCount, 2);
  EXPECT_EQ(t->driver, 0);
  Point3 at;
  short facing;
  // The rider's place must come from the seat taken, not from where the player stood when
  // boarding.
  t->GetPlayerPosition(1, &at, &facing);
  EXPECT_NEAR(at.x, s2.x, 1e-3f);
  EXPECT_NEAR(at.y, s2.y, 1e-3f);
  EXPECT_EQ(facing, 0);
}

TEST_F(Seats, BoardingAFullVehicleOrTwiceChangesNothing) {
  LavaTractor* t = tractor();
  for (int p = 0; p < 4; ++p) {
    hero(p, {0, 0, 0});
    t->addPassenger(p);
  }
  EXPECT_EQ(t->passengerCount, 4);
  EXPECT_FALSE(t->haveRoom());
  // The seating is remembered to show that leaving and coming back gives player 3 the same seat,
  // the only one free.
  const int before[4] = {t->seatPlayer[0], t->seatPlayer[1], t->seatPlayer[2], t->seatPlayer[3]};
  t->removePassenger(3);
  // Without clearing the delay the calls below would be turned away for that reason, and the
  // checks for a double boarding would prove nothing.
  t->reentryDelay = 0;
  t->addPassenger(0);  // already aboard
  EXPECT_EQ(t->passengerCount, 3);
  t->addPassenger(3);
  t->addPassenger(3);
  EXPECT_EQ(t->passengerCount, 4);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(t->seatPlayer[s], before[s]) << s;
  // A fifth rider has no seat: nothing is written outside the seats.
  t->addPassenger(2);
  // The seats and the count are made to disagree on purpose: a seat reads as free while the count
  // is still 4, and the count has to win.
  t->seatPlayer[3] = -1;  // pretend a seat looked free but the count is full
  t->addPassenger(3);
  EXPECT_EQ(t->passengerCount, 4);
  EXPECT_EQ(t->seatPlayer[3], -1);
}

TEST_F(Seats, ALeaverBlocksBoardingForTwentyFiveSteps) {
  LavaTractor* t = tractor();
  Player* a = hero(0, {0, 0, 0});
  t->addPassenger(0);
  t->removePassenger(0);
  EXPECT_EQ(a->vehicle, nullptr);
  EXPECT_EQ(t->driver, -1);
  EXPECT_EQ(t->reentryDelay, 30.0f);
  int steps = 0;
  // The limit of 100 keeps a delay that never runs out from hanging the test.
  while (!t->haveRoom() && steps < 100) {
    frames(1);
    ++steps;
  }
  // A delay of 30 gone in 25 steps means 1.2 is taken off each step, so it does not count frames
  // one for one.
  EXPECT_EQ(steps, 25);
  // The player has already left. A second removal must not start the delay afresh, or it would
  // shut the others out again.
  t->removePassenger(0);
  EXPECT_EQ(t->reentryDelay, 0.0f) << "a player without a seat changes nothing";
}

TEST_F(Seats, TheExitButtonOnTheBoardingFrameDoesNothing) {
  LavaTractor* t = tractor();
  Player* a = hero(0, {0, 0, 0});
  t->msg_poke(0);
  pads[0].pressed = 0x10;
  // Boarding and leaving must not both come from the input of one frame, so the exit is refused
  // while the frame number is still that of the boarding.
  t->seatPass();
  EXPECT_EQ(t->driver, 0) << "same frame";
  // Only the frame number moves on; the button stays pressed, and now it counts.
  ++frameNm;
  t->seatPass();
  EXPECT_EQ(t->driver, -1);
  EXPECT_EQ(player[0].vehicleCooldown, 20);
  EXPECT_EQ(a->vehicle, nullptr);
  EXPECT_EQ(t->idleSound, -1) << "the engine loops stop";
}

TEST_F(Seats, AHeldVehicleRefusesBoardingAndKeepsItsRiders) {
  LavaTractor* t = tractor({0, 0, 0}, 0, {"disable"});
  hero(0, {0, 0, 0});
  EXPECT_EQ(t->hold, 1);
  EXPECT_EQ(prompt(t, 0), "0:");
  t->hold = 0;
  t->msg_poke(0);
  t->SetHold(1);
  // Past the boarding frame, the hold is the only thing left that can refuse the exit.
  ++frameNm;
  pads[0].pressed = 0x10;
  t->seatPass();
  EXPECT_EQ(t->driver, 0);
}

TEST_F(Seats, KickEmptiesTheVehicleOnlyInLava2) {
  LavaTractor* t = tractor();
  hero(0, {0, 0, 0});
  hero(1, {0, 0, 0});
  t->addPassenger(0);
  t->addPassenger(1);
  // The fixture's level is another one, so this first call must leave both riders in place.
  t->Kick();
  EXPECT_EQ(t->passengerCount, 2);
  std::strcpy(levelName.current, "lava2");
  t->Kick();
  EXPECT_EQ(t->passengerCount, 0);
}

TEST_F(Seats, APlayerWithoutASeatIsGivenTheVehiclesPlace) {
  LavaTractor* t = tractor({100, 50, 0});
  Point3 at = {0, 0, 0};
  // The odd starting value shows that the facing is really written for a player who has no seat.
  short facing = 99;
  t->GetPlayerPosition(2, &at, &facing);
  EXPECT_EQ(at.x, t->pos.x);
  EXPECT_EQ(at.y, t->pos.y);
  EXPECT_EQ(facing, 0);
}

TEST_F(Seats, TurretsAimWithinTheirPitchAndSinkWhenEmpty) {
  LavaTractor* t = tractor({0, 0, 0}, 0, {"turret1=\"turret.vif\",0,-10,20", "seatoffset1=0,40,40"});
  ASSERT_NE(t->turrets[1], nullptr);
  EXPECT_NE(t->turrets[1]->model, nullptr);
  hero(0, {0, 0, 0});
  Point3 seat1;
  t->getSeatPosition(1, &seat1);
  // Standing at seat 1 makes the second player take it, and with it the turret of the same number.
  hero(1, seat1);
  t->addPassenger(0);
  t->addPassenger(1);
  ASSERT_EQ(t->seatPlayer[1], 1);
  for (int f = 0; f < 40; ++f) {
    pads[1].leftX = 1.0f;
    // Pitch moves by 1 a step: twenty steps up stop at 15, twenty down end at 15 - 20 = -5. Yaw
    // moves by 3 a step with no stop, so forty steps give -120.
    pads[1].leftY = f < 20 ? -1.0f : 1.0f;
    t->seatPass();
    ASSERT_LE(std::fabs(t->turrets[1]->pitch), 15.0f);
    if (f == 19) { EXPECT_EQ(t->turrets[1]->pitch, 15.0f) << "held at the top"; }
  }
  EXPECT_EQ(t->turrets[1]->pitch, -5.0f);
  EXPECT_EQ(t->turrets[1]->yaw, -120.0f) << "unbounded";
  t->removePassenger(1);
  // With nobody in the seat, the same seatPass brings the pitch back to level; the bound of 200
  // only keeps the loop from running on.
  for (int f = 0; f < 200 && t->turrets[1]->pitch != 0.0f; ++f) t->seatPass();
  EXPECT_EQ(t->turrets[1]->pitch, 0.0f);
}

TEST_F(Seats, BadTagsAreIgnoredWithALogLine) {
  struct Case {
    const char* tag;
    const char* logged;
  } cases[] = {
      {"seatoffset4=1,2,3", "seats are 0 to 3"},
      {"seatoffset-1=1,2,3", "seats are 0 to 3"},
      {"turret7=\"turret.vif\",0,0,0", "turrets are 0 to 3"},
      {"turret1=\"turret.tex\",0,0,0", "must name a .vif"},
      {"turret1=\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.vif\",0,0,0",
       "turrets are 0 to 3"},
  };
  // A bad tag costs only its own seat or turret and never the vehicle. An overlong file name is
  // reported with the same words as a turret number out of range.
  for (const Case& c : cases) {
    log.clear();
    LavaTractor* t = tractor({0, 0, 0}, 0, {c.tag});
    ASSERT_NE(t, nullptr) << c.tag;
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.tag << " " << log;
    for (int s = 0; s < 4; ++s) EXPECT_EQ(t->turrets[s], nullptr);
    delete t;
  }
  log.clear();
  LavaTractor* t = tractor({0, 0, 0}, 0,
                           {"stack1=1,2,3,0,0,1", "stack2=1,2,3,0,0,1", "stack3=1,2,3,0,0,1", "stack4=1,2,3,0,0,1",
                            "stack5=9,9,9,0,0,1"});
  // The fifth stack is dropped and the first four are kept.
  EXPECT_EQ(t->stackCount, 4);
  EXPECT_NE(log.find("at most four stacks"), std::string::npos) << log;
}

TEST_F(Seats, ABoatKeepsItsSpeedWithTheThrottleClosed) {
  Boat* b = boat({0, 0, 0});
  EXPECT_EQ(b->flags & kObjPokeable, 0u) << "no prompt on a boat";
  EXPECT_EQ(b->wheelCount, 0);
  b->vel = {2.0f, 0, 0};
  b->speed = 2.0f;
  b->angVel = {0, 0, 0.1f};
  for (int f = 0; f < 100; ++f) frames(1);
  // The boat is turning, so its velocity may change direction; the squared speed, 2 * 2 = 4, is
  // what must stay.
  EXPECT_FLOAT_EQ(b->vel.x * b->vel.x + b->vel.y * b->vel.y, 4.0f);
  EXPECT_FLOAT_EQ(b->angVel.z, 0.1f);
  b->vel = {0.2f, 0, 0};
  b->speed = 0.2f;
  frames(1);
  EXPECT_EQ(b->vel.x, 0.0f) << "parked under 0.25 m/s";
}

TEST_F(Seats, TheBoatsDifferInTheirThrustAndRudder) {
  Boat* plain = boat({0, 0, 0});
  // The second boat stands 600 away so that the two cannot touch.
  Boat* skull = boat({600, 0, 0}, 0, true);
  EXPECT_NE(dynamic_cast<SkulBoat*>(skull), nullptr);
  for (Boat* b : {plain, skull}) {
    b->throttle = 1.0f;
    b->steerAngle = 10.0f;
    b->startForces();
    b->doMyUniqueForces();
  }
  // The force is read before anything integrates it, so it is the bare thrust at full throttle.
  // Its length is compared, whichever way the boat points.
  EXPECT_NEAR(std::hypot(plain->force.x, plain->force.y), 1216.0f, 0.5f);
  EXPECT_NEAR(std::hypot(skull->force.x, skull->force.y), 2671.0f, 0.5f);
  EXPECT_LT(plain->torque.z * skull->torque.z, 0.0f) << "the rudders turn opposite ways";
}

TEST_F(Seats, CopiesOfVehiclesArePlainObjectsAndOfSpheresSpheres) {
  LavaTractor* t = tractor({100, 0, 0});
  Boat* b = boat({300, 0, 0});
  for (GameObject* source : {static_cast<GameObject*>(t), static_cast<GameObject*>(b),
                             static_cast<GameObject*>(t->wheels[0])}) {
    GameObject* copy = source->clone();
    ASSERT_NE(copy, nullptr);
    // The exact type matters: a copy that was still a vehicle would take itself out of the vehicle
    // list when deleted, though it never joined it.
    EXPECT_EQ(typeid(*copy), typeid(GameObject));
    EXPECT_EQ(copy->pos.x, source->pos.x);
    delete copy;
  }
  EXPECT_EQ(vehicleCount, 2) << "a copy joins no list";
  GameObject* sphere = t->spheres[0]->clone();
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(typeid(*sphere), typeid(VehicleBodySphere));
  // The copied sphere points at the original vehicle, so it is deleted while that vehicle still
  // exists.
  EXPECT_EQ(static_cast<VehicleBodySphere*>(sphere)->vehicle, t);
  delete sphere;
}

// At a level clear every object goes by itself, in the order the object
// lists give. Whichever of a vehicle and its parts goes first, the other's
// destruction must leave its block alone: here the block is taken again at
// once (the pools hand back the last block freed) and filled, and must keep
// its fill. Left free instead, the blocks are ones the address sanitizer
// build reports any touch of.
TEST_F(Seats, ALevelClearInEitherOrderTouchesNoVehicleOrPartAlreadyGone) {
  const int freeBefore = blockGetNmFree();
  for (bool boatKind : {false, true})
    for (int order = 0; order < 3; ++order) {
      // Order 0 deletes the parts first and order 1 the vehicle first, both with the blocks taken
      // again. Order 2 repeats parts first but leaves the blocks free.
      const bool partsFirst = order != 1, takenAgain = order != 2;
      SCOPED_TRACE(std::string(boatKind ? "boat" : "tractor") + (partsFirst ? ", parts first" : ", vehicle first") +
                   (takenAgain ? "" : ", left free"));
      Vehicle* v = boatKind ? static_cast<Vehicle*>(boat()) : tractor();
      // Sizes and addresses are noted while the objects live, since nothing may be read from them
      // once they are gone.
      std::vector<std::pair<GameObject*, size_t>> parts;
      for (int i = 0; i < v->wheelCount; ++i) parts.emplace_back(v->wheels[i], sizeof(Wheel));
      for (int i = 0; i < v->sphereCount; ++i) parts.emplace_back(v->spheres[i], sizeof(VehicleBodySphere));
      ASSERT_FALSE(parts.empty());
      const size_t vehicleBytes = boatKind ? sizeof(Boat) : sizeof(LavaTractor);
      std::vector<std::pair<void*, size_t>> gone;  // first gone, first
      std::vector<std::pair<void*, size_t>> later;
      for (auto [o, bytes] : parts) (partsFirst ? gone : later).emplace_back(o, bytes);
      (partsFirst ? later : gone).emplace_back(v, vehicleBytes);
      // The flag tells the destructors that a level clear is running, in which a vehicle and its
      // parts are each deleted on their own. It must be down again before the next round builds a
      // vehicle.
      objectKillingEveryone = 1;
      for (auto [p, bytes] : gone) delete static_cast<GameObject*>(p);
      if (takenAgain)
        for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
          ASSERT_EQ(blockAlloc(static_cast<int>(it->second)), it->first);
          std::memset(it->first, 0x5A, it->second);
        }
      // These destructors run while the other side's blocks hold the fill, so a write through an
      // old pointer shows up as a changed byte.
      for (auto [p, bytes] : later) delete static_cast<GameObject*>(p);
      objectKillingEveryone = 0;
      if (takenAgain)
        for (auto [p, bytes] : gone) {
          const auto* b = static_cast<const uint8_t*>(p);
          EXPECT_TRUE(std::all_of(b, b + bytes, [](uint8_t x) { return x == 0x5A; }));
          // Only the raw block is given back, as the object in it was destroyed before.
          blockFree(p);
        }
      EXPECT_EQ(vehicleCount, 0);
      // The count of free blocks must return to its start, which also shows that no part was
      // leaked.
      EXPECT_EQ(blockGetNmFree(), freeBefore);
    }
}

// ---- driving ------------------------------------------------------------------------------------

using Driving = VehicleTest;

TEST_F(Driving, BrakingAtAStandstillSwitchesToReverse) {
  LavaTractor* t = tractor();
  hero(0, {0, 0, 0});
  t->addPassenger(0);
  pads[0].held = 0x80;
  frames(1);
  EXPECT_EQ(t->reverse, 1);
  EXPECT_EQ(t->brake, 0.0f);
  for (int f = 0; f < 120; ++f) frames(1);
  EXPECT_LT(t->pos.x, -30.0f) << "the brake drives it backwards";
  // The speed is taken before the frame that answers the gas, because that frame changes it and
  // the choice below depends on the earlier value.
  const float speed = t->speed;
  ASSERT_GT(speed, 1.0f);
  pads[0].held = 0x40;
  frames(1);
  // Rolling backwards slower than 4, the gas changes straight to forward; at 4 or more it acts as
  // the brake first.
  if (speed < 4.0f) EXPECT_EQ(t->reverse, 0);
  else EXPECT_EQ(t->brake, 1.0f);
}

TEST_F(Driving, TheDriverWaitsForTheOtherLocalPlayers) {
  LavaTractor* t = tractor();
  hero(0, {0, 0, 0});
  hero(1, {300, 300, 0});
  localNmPlayersAlive = 2;
  t->addPassenger(0);
  // The count starts at 2497, so the 500 frames pass 2500 and 2750 but stop short of 3000: two
  // messages.
  frameNm = 250 * 10 - 3;
  int shown = 0;
  for (int f = 0; f < 500; ++f) {
    pads[0].held = 0x40;
    hudClearInfoMessage();
    // The text is wiped before every frame, so a message counts only in the frame that posts it
    // and not while it stays on screen.
    infoMessage[0] = 0;
    frames(1);
    if (info() == "NF:vehicleWait") ++shown;
    ASSERT_EQ(t->throttle, 0.0f);
    ASSERT_EQ(t->waiting, 1);
  }
  EXPECT_EQ(shown, 2) << "every 250 frames";
  EXPECT_LT(std::fabs(t->pos.x), 1.0f) << "the gas does nothing";
  t->addPassenger(1);
  // The first frame only ends the waiting; the throttle opens in the one after.
  frames(1);
  EXPECT_EQ(t->waiting, 0);
  frames(1);
  EXPECT_EQ(t->throttle, 1.0f);
}

TEST_F(Driving, TheHelpFollowsBoardingOnce) {
  LavaTractor* t = tractor();
  hero(0, {0, 0, 0});
  t->addPassenger(0);
  frames(1);
  // Only the start of the text is compared, since more may follow it.
  EXPECT_EQ(info().rfind("NF:vehicleHelpDrive", 0), 0u) << info();
  EXPECT_EQ(infoMessageTimer, 300);
  // Boarding raises this flag and showing the help lowers it, so the message is not posted again
  // each frame.
  EXPECT_EQ(t->showHelp, 0);
}

class SteerCounter : public LavaTractor {
 public:
  using LavaTractor::LavaTractor;
  void eventSteeringChange() override { ++changes; }
  int changes = 0;
};

TEST_F(Driving, TheSteeringEventFiresOnceThenAtMostEveryTenFrames) {
  // Built directly, not through the level's maker, so that the overridden event is the one called.
  auto* t = new SteerCounter({0, 0, 0}, 0, tags({"lump=tractor"}).list());
  hero(0, {0, 0, 0});
  t->addPassenger(0);
  for (int f = 0; f < 30; ++f) {
    pads[0].leftX = 0.8f;
    // The frame number stands still here, so the wait between events runs in calls of doSteering.
    t->doSteering();
  }
  EXPECT_EQ(t->changes, 1) << "held steady";
  for (int f = 0; f < 30; ++f) {
    pads[0].leftX = f % 2 ? 0.8f : -0.8f;  // wagging every frame
    t->doSteering();
  }
  // One event from the steady half and three from thirty calls of wagging, one for each ten.
  EXPECT_EQ(t->changes, 4) << "once per ten frames";
  EXPECT_LT(std::fabs(t->steerAngle), 40.0f + 1e-3f);
}

TEST_F(Driving, ACutSceneDrivesWithTheScriptsValues) {
  LavaTractor* t = tractor();
  hero(0, {0, 0, 0});
  t->addPassenger(0);
  cutMode = 1;
  t->scriptGas = 1;
  t->scriptSteer = -1.0f;
  // The pad asks for the opposite on both controls, so the wrong source would show at once in
  // reverse and in the angle's sign.
  pads[0].held = 0x80;  // ignored
  pads[0].leftX = 1.0f;
  for (int f = 0; f < 20; ++f) {
    t->doSteering();
    t->doThrottle();
  }
  EXPECT_EQ(t->throttle, 1.0f);
  EXPECT_GT(t->steerAngle, 0.0f) << "a negative stick steers to positive angles";
  EXPECT_EQ(t->reverse, 0);
}

TEST_F(Driving, TheNpcDriverNarrowsItsLaneAndSlowsForABend) {
  pathSquare(600);
  // The corners of the square turn a right angle: bend 1 each.
  LavaTractor* t = tractor({-600, -600, 0}, 0);
  NPC* driver = miller();
  ASSERT_NE(driver, nullptr);
  t->AddNPCDriver(driver);
  EXPECT_EQ(driver->vehicle, t);
  EXPECT_EQ(driver->flags & kObjPokeable, 0u);
  // One frame is needed before the path state has its current and next points, which the cases
  // below read and change.
  frames(1);
  ASSERT_NE(t->path.currentPoint, nullptr);
  struct Case {
    float sharpness;
    float before;  // how far the front is from the next vertex
    float lane, speed;
  } cases[] = {
      {1.0f, 700.0f, 240.0f, -1.0f},  // far: the full lane and speed
      {0.5f, 0.0f, 0.0f, 2.0f},       // at a bend of 0.5: no lane, the floor speed
      {0.25f, 0.0f, 120.0f, -1.0f},
  };
  // At the vertex the lane shrinks in a straight line with the bend: 240 at none, 120 at 0.25,
  // nothing at 0.5. The first case has the sharpest bend but is 700 away, so it does not count
  // yet.
  for (const Case& c : cases) {
    LinePoint* next = t->path.nextPoint;
    const float saved = next->sharpness;
    next->sharpness = c.sharpness;
    // Put the front exactly on the current lane, c.before short of the next vertex.
    const LinePoint* cur = t->path.currentPoint;
    // On the side that ends at (600, -600) with direction (1, 0), 700 short puts the front at x =
    // -100.
    t->pathPoint = {next->pos.x - cur->dir.x * c.before, next->pos.y - cur->dir.y * c.before, 0};
    t->doAI();
    EXPECT_NEAR(t->laneWidth, c.lane, 1e-3f) << c.sharpness;
    // A negative speed in the table means that no exact value is expected, only one above the
    // floor of 2.
    if (c.speed >= 0.0f) EXPECT_NEAR(t->desiredSpeed, c.speed, 1e-3f) << c.sharpness;
    else EXPECT_GT(t->desiredSpeed, 2.0f) << c.sharpness;
    next->sharpness = saved;
  }
}

TEST_F(Driving, AnNpcDrivenBoatStaysFinite) {
  pathSquare(500);
  Boat* b = boat({-500, -500, 0});
  b->AddNPCDriver(miller());
  // Top speed is worked out from the wheels, so a boat's is 0 and the AI's arithmetic has to stay
  // finite with it.
  EXPECT_EQ(b->topSpeed, 0.0f) << "no wheels";
  for (int f = 0; f < 2000; ++f) {
    frames(1);
    ASSERT_TRUE(finite(b)) << f;
  }
  EXPECT_GT(b->speed, 0.5f) << "it moves";
  EXPECT_GT(b->pos.x, -400.0f);
}

TEST_F(Driving, AnNpcDrivesTheTractorRoundThePath) {
  pathRing(600, 12);
  LavaTractor* t = tractor({600, 0, 0}, 16384);
  NPC* driver = miller();
  t->AddNPCDriver(driver);
  for (int f = 0; f < 50 * 120 && t->path.progress < 1.0f; ++f) {
    // This allows 300 units outside the ring and stops the test early if the tractor leaves it.
    ASSERT_LT(std::hypot(t->pos.x, t->pos.y), 900.0f) << f;
    frames(1);
    ASSERT_TRUE(finite(t)) << f;
  }
  EXPECT_GE(t->path.progress, 1.0f) << "a lap within two minutes";
  EXPECT_LT(frameNm, 50 * 100);
  EXPECT_NEAR(driver->pos.x, t->pos.x, 5.0f) << "the driver sits at the wheel";
}

// The distance from p to the closed line through the points.
float distanceToLoop(const std::vector<Point3>& loop, Point3 p) {
  float best = 1e9f;
  for (size_t i = 0; i < loop.size(); ++i) {
    // The remainder joins the last point to the first, so the closing side is measured too.
    const Point3 a = loop[i], b = loop[(i + 1) % loop.size()];
    const float dx = b.x - a.x, dy = b.y - a.y;
    // This is the nearest point's share of the way from a to b, held to the segment: for a side
    // from 0 to 10 and a point at 15 it is 1.5, cut to 1, which gives a distance of 5. Two equal
    // neighbouring points would divide by zero.
    const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
  }
  return best;
}

TEST_F(Driving, AnNpcTakesSharpCornersEitherWayRoundThePath) {
  // A square with a square notch in one side: right-angle corners turning
  // one way and, in the notch, right-angle corners turning the other;
  // driven anticlockwise, then the mirror image clockwise (each corner's
  // turn the other way).
  const std::vector<Point3> notched = {{-700, -700, 0}, {700, -700, 0}, {700, 700, 0},  {200, 700, 0},
                                       {200, 200, 0},   {-200, 200, 0}, {-200, 700, 0}, {-700, 700, 0}};
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "clockwise" : "anticlockwise");
    // The level is taken down and built again by hand so that the second round starts without the
    // first one's path and tractor. The last SetUp is matched by gtest's own TearDown.
    TearDown();
    SetUp();
    std::vector<Point3> loop = notched;
    if (mirrored)
      for (Point3& p : loop) p.y = -p.y;
    pathThrough(loop);
    // The start lies on the first side, which runs toward +x in both rounds, so yaw 0 fits both
    // and only y changes sign.
    LavaTractor* t = tractor({-600, mirrored ? 700.0f : -700.0f, 0}, 0);
    t->AddNPCDriver(miller());
    float farthest = 0.0f;
    for (int f = 0; f < 50 * 240 && t->path.progress < 1.0f; ++f) {
      frames(1);
      ASSERT_TRUE(finite(t)) << f;
      farthest = std::max(farthest, distanceToLoop(loop, t->pos));
    }
    EXPECT_GE(t->path.progress, 1.0f) << "a lap within four minutes";
    EXPECT_LT(farthest, 300.0f) << "it keeps to the path at every corner";
  }
}

TEST_F(Driving, TheVehicleInTheWayIsFoundAhead) {
  LavaTractor* a = tractor({0, 0, 0}, 0);
  LavaTractor* b = tractor({300, 20, 0}, 0);
  float side = 0;
  EXPECT_EQ(a->getBlockingVehicle(&side), b);
  EXPECT_NEAR(side, 20.0f, 1e-3f) << "body x is +y at yaw 0";
  EXPECT_EQ(b->getBlockingVehicle(nullptr), nullptr) << "nothing ahead of the leader";
  // Speed counts as well as place: the other tractor is still just as close ahead, but it draws
  // away and so no longer blocks.
  b->vel = {10, 0, 0};  // pulling away
  EXPECT_EQ(a->getBlockingVehicle(nullptr), nullptr);
}

}  // namespace
}  // namespace vehicletests
