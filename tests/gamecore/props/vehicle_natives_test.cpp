// The level script's vehicle natives, called from a compiled Small script.
#include <string>
#include <vector>

#include "gamecore/creatures2/npc.h"
#include "gamecore/objects/script.h"
#include "platform/amx.h"
#include "tests/gamecore/objects/compiled_script.h"
#include "tests/gamecore/props/vehicle_fixture.h"
#include "tools/writers/bytes.h"

namespace vehicletests {
namespace {

// Puts a compiled level script on top of the vehicle level and gives it a tractor, an NPC and a
// plain object to act on. Each test calls a script function by name, then reads the C++ objects to
// see what the vehicle native behind it changed.
class Natives : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    testscript::load(image, __FILE__, "vehicles.amx");
    // A fatal assertion inside load only returns from load, so it has to be checked here. The
    // pointers below then stay null, and gtest skips the test body.
    if (HasFatalFailure()) return;
    cart = tractor({0, 0, 0}, 0, {"name=cart", "seatoffset0=0,0,30", "seatoffset1=30,0,30"});
    driver = miller({300, 0, 0});
    crate = new Probe(tags({"name=crate"}).list());
  }
  cell call(const char* name, std::vector<cell> args = {}) {
    // The qualifier is needed: a bare call would find this member again and recurse without end.
    return testscript::call(name, std::move(args));
  }
  class Probe : public GameObject {
   public:
    explicit Probe(char** t) : GameObject({500, 500, 0}, nullptr, t) {}
  };
  toolwriters::Bytes image;
  LavaTractor* cart = nullptr;
  NPC* driver = nullptr;
  Probe* crate = nullptr;
};

TEST_F(Natives, NamesThatAreNoVehicleAreLeftAlone) {
  hero(0, {0, 0, 0});
  activePlayer = 0;
  EXPECT_EQ(call("wrongNames"), 0);
  EXPECT_EQ(driver->vehicle, nullptr);
  EXPECT_EQ(cart->npcDriver, 0) << "a crate is no NPC";
  EXPECT_EQ(cart->hold, 0);
  EXPECT_EQ(cart->passengerCount, 0);
  EXPECT_EQ(crate->pos.x, 500.0f);
}

TEST_F(Natives, AScriptSeatsDriversAndPassengers) {
  call("seatMiller");
  EXPECT_EQ(driver->vehicle, cart);
  EXPECT_EQ(cart->npcDriver, 1);
  nmPlayers = 3;
  Player* a = hero(0, {0, 0, 0});
  hero(1, {0, 0, 0});
  Player* dead = hero(2, {0, 0, 0});
  // The flag alone keeps this player out, as hero has left its health at 100.
  dead->flags |= kObjNeverTarget;
  activePlayer = 1;
  call("boardEveryone");
  EXPECT_EQ(cart->passengerCount, 2);
  EXPECT_TRUE(cart->isPassenger(0));
  EXPECT_TRUE(cart->isPassenger(1));
  EXPECT_FALSE(cart->isPassenger(2)) << "the dead stay behind";
  EXPECT_EQ(cart->driver, -1) << "the NPC drives";
  EXPECT_EQ(a->vehicle, cart);
  // Boarding asks for room each time: a full vehicle takes nobody more.
  cart->removePassenger(0);
  // Player 0's seat is empty again, but its leaving started the re-entry delay and no frame has
  // run since.
  call("boardEveryone");
  EXPECT_EQ(cart->passengerCount, 1) << "the re-entry delay leaves no room";
}

TEST_F(Natives, AScriptMovesAnEntityWithTheVehicleAndSteersAndHoldsIt) {
  call("rideCrate", {100});
  Point3 local = {0, 100, 20}, at;
  short facing;
  cart->GetPositionAndYaw(&local, &at, &facing);
  EXPECT_FLOAT_EQ(crate->pos.x, at.x);
  EXPECT_FLOAT_EQ(crate->pos.y, at.y);
  EXPECT_FLOAT_EQ(crate->pos.z, at.z);
  // The sum is computed as int, so it must be cut back to 16 bits the way a stored yaw wraps:
  // 32767 + 100 becomes -32669.
  EXPECT_EQ(crate->yaw, static_cast<int16_t>(facing + 100));
  call("steer", {1, -1});
  EXPECT_EQ(cart->scriptGas, 1);
  EXPECT_EQ(cart->scriptSteer, -1.0f);
  call("hold", {1});
  EXPECT_EQ(cart->hold, 1);
  cutMode = 1;
  const Point3 start = cart->pos;
  // The script's gas is already 1 here, so only the hold keeps the cart still.
  frames(50);
  EXPECT_EQ(cart->pos.x, start.x) << "held in place";
  call("hold", {0});
  frames(50);
  EXPECT_GT(cart->pos.x, start.x + 20.0f) << "the script's gas drives it";
}

TEST_F(Natives, ProgressAndDirectionAlongThePath) {
  pathRing(600, 12);
  cart->startPos = {600, 0, cart->pos.z};
  cart->startYaw = 16384;  // heading +y, along the ring
  cart->Reset(0);
  gameLineInitPathState(&cart->path, "path", &cart->pos);
  EXPECT_EQ(call("playersProgress"), 0) << "nobody rides";
  EXPECT_EQ(call("playersDirection"), 0);
  hero(0, {600, 0, 0});
  cart->addPassenger(0);
  for (int f = 0; f < 200; ++f) {
    pads[0].held = 0x40;
    frames(1);
  }
  const cell progress = call("cartProgress");
  EXPECT_GT(progress, 0);
  // The script gets laps in 128ths, cut to a whole number: a quarter lap, 0.25, reads as 32.
  EXPECT_EQ(progress, static_cast<cell>(cart->path.progress * 128.0f));
  EXPECT_EQ(call("playersProgress"), progress);
  ASSERT_GT(cart->speed, 2.0f);
  EXPECT_EQ(call("playersDirection"), -1) << "driving along the path: minus the velocity points back";
}

}  // namespace
}  // namespace vehicletests
