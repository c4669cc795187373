// The sample disc's race track, booted headless with a scripted pad: the
// player boards the tractor beside the start and drives it round the ring
// for ten seconds, the script's driver laps the rival tractor along the
// "path" line, the picture shows the tractor, and two runs end alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gamecore/objects/objfind.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/vehicle.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using creaturetests::pictureOf;

// What a run on the track saw.
struct TrackWatch {
  int boardedAt = -1;        // the field the player took the driver's seat
  bool stayedDriver = true;  // in the driver's seat every field after
  float cartProgressAtBoarding = 0, cartProgress = 0;
  float minRadius = 1e9f, maxRadius = 0;  // of the cart while driven
  float rivalFirst = -1, rivalLast = 0;
  bool rivalDriven = false;
  std::pair<int, int> cartOnScreen = {-1, -1};
  uint64_t hash = 0;
};
TrackWatch& track() {
  static TrackWatch w;
  return w;
}

uint64_t mix(uint64_t h, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  for (int i = 0; i < 4; ++i) h = (h ^ ((bits >> (8 * i)) & 0xFF)) * 1099511628211ull;
  return h;
}

constexpr int kDriveFrom = 30, kDriveFields = 500;

void watchTrack(int field) {
  TrackWatch& w = track();
  auto* cart = dynamic_cast<Vehicle*>(objectFindObject("cart"));
  auto* rival = dynamic_cast<Vehicle*>(objectFindObject("rival"));
  Player* p = playerGetObject(0);
  if (!cart || !rival || !p) return;
  if (w.boardedAt < 0 && cart->seatPlayer[0] == 0) {
    w.boardedAt = field;
    w.cartProgressAtBoarding = cart->path.progress;
  }
  if (w.boardedAt >= 0 && field <= kDriveFrom + kDriveFields) {
    w.stayedDriver &= cart->driver == 0 && cart->seatPlayer[0] == 0 && p->vehicle == cart;
    const float r = std::hypot(cart->pos.x, cart->pos.y);
    w.minRadius = std::fmin(w.minRadius, r);
    w.maxRadius = std::fmax(w.maxRadius, r);
    w.cartProgress = cart->path.progress;
  }
  w.rivalDriven |= rival->npcDriver != 0;
  if (w.rivalFirst < 0) w.rivalFirst = rival->path.progress;
  w.rivalLast = rival->path.progress;
  w.cartOnScreen = pictureOf(cart->pos);
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < vehicleCount; ++i) {
    const Vehicle* v = vehicleList[i];
    for (float f : {v->pos.x, v->pos.y, v->pos.z, v->vel.x, v->vel.y, v->vel.z, v->quat.x, v->quat.y, v->quat.z,
                    v->quat.w, v->rpm, v->steerAngle, v->path.progress})
      h = mix(h, f);
  }
  w.hash = mix(mix(h, p->pos.x), p->pos.y);
}

class SampleVehicles : public creaturetests::LevelBoot {
 protected:
  // Beside the tractor the player presses triangle to board, then holds the
  // gas with the stick a little to the left for ten seconds, round the ring.
  std::vector<uint32_t> drive(const char* picture) {
    track() = TrackWatch{};
    padsAfterArrival = "20 0 0 triangle\n24 0 0 -\n" + std::to_string(kDriveFrom) + " 0 0 cross 80 128\n" +
                       std::to_string(kDriveFrom + kDriveFields) + " 0 0 -\n";
    return runLevel("racetrack", 1600, picture, watchTrack);
  }
};

TEST_F(SampleVehicles, APlayerDrivesTheTractorRoundTheTrackAndTheDriverLapsTheRival) {
  const std::vector<uint32_t> picture = drive("racetrack.png");
  const TrackWatch& w = track();
  ASSERT_GE(w.boardedAt, 20) << "the player boarded with triangle";
  EXPECT_LE(w.boardedAt, 22);
  EXPECT_TRUE(w.stayedDriver) << "in the driver's seat the whole drive";
  EXPECT_GT(w.cartProgress - w.cartProgressAtBoarding, 0.08f) << "along the track";
  EXPECT_GT(w.minRadius, 360.0f) << "outside the inner wall";
  EXPECT_LT(w.maxRadius, 760.0f) << "inside the outer wall";
  EXPECT_TRUE(w.rivalDriven) << "the script seated the driver";
  EXPECT_GE((w.rivalLast - w.rivalFirst) * 128.0f, 128.0f) << "a lap of the path";
  // The tractor shows where it stands: greys, not the grass's green.
  const auto [cx, cy] = w.cartOnScreen;
  ASSERT_GE(cx, 40);
  ASSERT_LT(cx, 472);
  ASSERT_GE(cy, 40);
  ASSERT_LT(cy, 472);
  int metal = 0;
  for (int y = cy - 20; y <= cy + 20; ++y)
    for (int x = cx - 20; x <= cx + 20; ++x) {
      const uint32_t px = picture[y * 512 + x];
      const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
      if (std::abs(r - g) < 24 && std::abs(g - b) < 24) ++metal;
    }
  EXPECT_GT(metal, 200) << "the tractor at " << cx << "," << cy;
  const uint64_t first = w.hash;
  TearDown();
  SetUp();
  drive(nullptr);
  EXPECT_EQ(track().hash, first) << "two runs end in the same state";
}

}  // namespace
