// Turning the driver's wishes into steering, throttle, brake and reverse: a
// player's pad, a level script's values during cut scenes, or an NPC that
// follows the level's "path" line and slows for bends and for vehicles in
// its way; and the two driving messages.
#include <cmath>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/vehicle.h"
#include "gamecore/props/vehiclekit.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/playersel.h"

using namespace vehiclekit;

namespace {
// Drives one vehicle's controls, with state on the Vehicle carrying decisions between the methods.
// For an NPC, doAI reads the path and leaves desiredDir, desiredSpeed, laneWidth and
// blockingVehicle, which doSteering, doBrakes and doThrottle then follow, so it has to run before
// them to be current. For a player those three read the pad, subject to the pause and busy checks,
// and share the reverse flag: doBrakes sets it and doThrottle clears it. drivingMessages sets
// waiting, which brakes the vehicle and shuts off the gas until the local players are aboard.
constexpr uint32_t kPadGas = 0x40;
constexpr uint32_t kPadBrake = 0x80;
}  // namespace

bool Vehicle::driverBusy() const {
  if (driver < 0 || driver >= 4) return false;
  const Player* p = playerGetObject(driver);
  return p && (p->flags & kPlayerBusy);
}

bool Vehicle::inputGate() const { return driver >= 0 && driver < 4 && gameControlPaused == 0 && !driverBusy(); }

void Vehicle::drivingMessages() {
  if (localNmPlayersAlive >= 2 && !npcDriver && driver != -1 && passengerCount != localNmPlayersAlive) {
    waiting = 1;
    // Shown again on every 250th frame for as long as someone is missing.
    if (frameNm % 250 == 0) hudSetInfoMessage(textGetString("vehicleWait"), 150, driver, 0);
  } else if (waiting) {
    waiting = 0;
    hudClearInfoMessage();
  }
  // The help appears once, and only when no other message would be overwritten. Its buffer is
  // static, so the text outlives this call.
  if (!waiting && showHelp && !hold && !hudInfoMessageShowing()) {
    showHelp = 0;
    static unsigned short help[256];
    usprintf(help, 256, textGetString("vehicleHelpDriver"), static_cast<int>(gameButtonToIcon(kPadGas)),
             static_cast<int>(gameButtonToIcon(kPadBrake)));
    hudSetInfoMessage(help, 300, driver, 0);
  }
}

void Vehicle::doSteering() {
  if (hold) return;
  // The lock moves in a straight line from the standing value to the fast one, reached at speed
  // 15. With 30 and 10, speed 7.5 allows 20 degrees.
  const float maxSteer = steerLockStill + (steerLockFast - steerLockStill) * std::fmin(1.0f, speed / 15.0f);
  if (npcDriver) {
    float target = 0.0f;
    if (blockingVehicle) {
      Vehicle* b = blockingVehicle;
      const LinePoint* at = b->path.currentPoint;
      Point3 p = at ? at->pos : b->pos;
      Point3 n = at ? at->side : Point3{0, 0, 0};
      // Full lock by the side of the path the blocker is on, with the same sign that a positive
      // lateral adds below. Without a path point the distance is zero and the lock is negative.
      target = distanceToPlane(&p, &n, &b->pos) > 0.0f ? maxSteer : -maxSteer;
    } else {
      const float a = std::atan2(headingFlat.x, -headingFlat.y) * kDegrees;
      const float b = std::atan2(desiredDir.x, -desiredDir.y) * kDegrees;
      float delta = b - a;
      // Outside the middle half of the lane a correction grows from 0 to 10 degrees at the lane's
      // edge: laneWidth 120 and lateral 90 give 5. doAI can shrink the lane to nothing, hence the
      // test on half.
      const float half = laneWidth / 2.0f;
      if (!offPath && half > 0.0f && std::fabs(lateral) > half)
        delta += std::copysign((std::fabs(lateral) - half) / half * 10.0f, lateral);
      // Takes the short way round: from 170 to -170 the difference of -340 becomes 20.
      if (delta > 180.0f) delta -= 360.0f;
      else if (delta < -180.0f) delta += 360.0f;
      target = clampf(delta, -maxSteer, maxSteer);
    }
    steerAngle += (target - steerAngle) * 0.25f * 1.2f;
    return;
  }
  float input = driver >= 0 && driver < 4 ? pads[driver].leftX : 0.0f;
  bool ready = steerSoundDelay == 0;
  if (!ready) ready = --steerSoundDelay == 0;
  if (ready && ((prevSteerInput * input < 0.0f) || (prevSteerInput == 0.0f && input != 0.0f))) {
    eventSteeringChange();
    steerSoundDelay = 10;
  }
  // Stored before the gate, so the steering sound follows the stick itself.
  prevSteerInput = input;
  input = clampf(input, -1.0f, 1.0f);
  if (!inputGate()) input = 0.0f;
  // Set after the gate, so a script can steer while the pad is shut out.
  if (cutMode) input = scriptSteer;
  float c = 0.0f;
  if (length(vel) > 2.0f) {
    const Point3 v = unit(vel);
    const Point3 h = unit(Point3{rot.m[0][0], rot.m[0][1], 0.0f});
    // The slip angle: 0 when moving straight along the body, 30 when v leans 30 degrees towards
    // the body's x axis. Half of it goes into the target, so the wheels turn with a slide even
    // without input.
    c = 90.0f - vehicleAcos(dot(v, h)) * kDegrees;
  }
  float target = c * 0.5f;
  if (driver != -1 && std::fabs(input) > 0.125f) target += -input * maxSteer;
  const float step = steerRate * kVehicleStep;
  const float change = clampf(target - steerAngle, -step, step);
  steerAngle = clampf(steerAngle + change, -maxSteer, maxSteer);
}

void Vehicle::doBrakes() {
  if (npcDriver) {
    brake = speed > desiredSpeed ? 1.0f : 0.0f;
    return;
  }
  if (reverse) return;
  // The driver test comes first, which keeps -1 from indexing the pads.
  const bool asked = driver == -1 || ((pads[driver].held & kPadBrake) && inputGate()) || waiting;
  if (asked) {
    // Full braking builds up over 25 calls and fades in 7.
    brake += 0.04f;
    if (driver != -1 && speed < 2.0f) {
      brake = 0.0f;
      reverse = 1;
    }
  } else {
    brake -= 0.16f;
  }
  brake = clampf(brake, 0.0f, 1.0f);
}

void Vehicle::doThrottle() {
  if (npcDriver) {
    // A boat has no wheels to give it a top speed.
    const float top = topSpeed > 0.0f ? topSpeed : 1.0f;
    throttle = clampf(throttle + (desiredSpeed - speed) / top * 0.5f * kVehicleStep, 0.0f, 1.0f);
    return;
  }
  const bool held = driver >= 0 && driver < 4 && !waiting && gameControlPaused == 0 && !driverBusy();
  int gas = 0;
  // Scripted gas skips the pause and busy checks. In reverse the brake button serves as the gas.
  if (cutMode) gas = scriptGas != 0;
  else if (held) gas = (pads[driver].held & (reverse ? kPadBrake : kPadGas)) != 0;
  if (gasSoundDelay) --gasSoundDelay;
  if (gas) {
    if (gasSoundDelay == 0 && throttle == 0.0f) {
      eventGasOn();
      gasSoundDelay = 25;
    }
    // The step is far larger than the range, so the clamp makes throttle exactly 0 or 1 in one
    // call; the equality tests for the sounds depend on that.
    throttle += 7.9999995f;
  } else {
    if (gasSoundDelay == 0 && throttle == 1.0f) {
      eventGasOff();
      gasSoundDelay = 25;
    }
    throttle -= 7.9999995f;
  }
  throttle = clampf(throttle, 0.0f, 1.0f);
  if (driver == -1) {
    reverse = 0;
    return;
  }
  if (!gas && speed < 1.0f) reverse = 0;
  // Pressing the forward gas in reverse first brakes fully, and changes direction once the speed
  // is under 4.
  if (reverse && held && (pads[driver].held & kPadGas)) {
    if (speed < 4.0f) reverse = 0;
    else brake = 1.0f;
  }
}

void Vehicle::doAI() {
  offPath = 0;
  const LinePoint* cur = path.currentPoint;
  const LinePoint* next = path.nextPoint;
  headingFlat = unit(Point3{-rot.m[1][0], -rot.m[1][1], 0.0f});
  if (!cur || !next) {
    // Without a path the target is zero, so doBrakes stops the vehicle; the floor of 2 below is
    // not reached.
    desiredSpeed = 0.0f;
    return;
  }
  Point3 curPos = cur->pos, curSide = cur->side, curDir = cur->dir, nextPos = next->pos;
  lateral = distanceToPlane(&curPos, &curSide, &pathPoint);
  // laneWidth is still the one from the previous call; the new width is set further down.
  if (std::fabs(lateral) > laneWidth) {
    desiredDir = lateral > 0.0f ? mul(curSide, -1.0f) : curSide;
    offPath = 1;
  } else {
    desiredDir = curDir;
  }
  blockingVehicle = getBlockingVehicle(&blockSide);
  const float bend = std::fmin(1.0f, 2.0f * next->sharpness);
  const float r = std::fmax(0.0f, -distanceToPlane(&nextPos, &curDir, &pathPoint));
  // Rises from 0 to bend over the last 600 units before the next point. Sharpness 0.5 with 300 to
  // go gives t = 0.5, a lane of 120 and, for a topSpeed of 21, a target of 11.
  const float t = bend * (1.0f - std::fmin(1.0f, r / 600.0f));
  laneWidth = (1.0f - t) * 240.0f;
  desiredSpeed = topSpeed + (1.0f - topSpeed) * t;
  if (!blockingVehicle) {
    const float h = std::fmax(0.0f, dot(headingFlat, curDir));
    // Pointing away from the path costs speed steeply: h = 0.9 leaves 73 percent. It is skipped
    // behind a blocker, where doSteering turns off the path on purpose.
    desiredSpeed *= h * h * h;
  }
  desiredSpeed = std::fmax(2.0f, desiredSpeed);
}

Vehicle* Vehicle::getBlockingVehicle(float* side) {
  Point3 F = mul(row(rot, 1), -1.0f);
  Point3 R = row(rot, 0);
  for (int i = 0; i < vehicleCount; ++i) {
    Vehicle* V = vehicleList[i];
    if (V == this) continue;
    if (dot(V->vel, F) > speed) continue;
    const float ahead = distanceToPlane(&pos, &F, &V->pos);
    const float gap = ahead - V->footRadius;
    // The look-ahead grows from 2.1 foot radii at rest to 4 at speed 10; speed 5 gives 3.05.
    if (!(gap > 0.0f && gap < footRadius * (std::fmin(1.0f, speed * 0.1f) * 1.9f + 2.1f))) continue;
    const float s = distanceToPlane(&pos, &R, &V->pos);
    if (std::fabs(s) >= (footRadius + V->footRadius) * 0.75f) continue;
    if (side) *side = s;
    // The first match in list order wins, not the nearest, and side is left untouched when there
    // is none.
    return V;
  }
  return nullptr;
}
