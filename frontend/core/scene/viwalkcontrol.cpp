/*
 * Turns steering input into the motion of a body. Control calls add to the force and torque of
 * current, and Process then takes one or more steps, each running UpdatePhysics, AutoPitch, Move,
 * UpdateDirections and UpdateLocomotion in that order. A step reads the last finished state from
 * previous, writes its result to current, and ends by copying current over previous. The
 * accelerations behind the controls are derived in InitIntermediate, which has to run again after
 * a change of step length, speed or drag.
 */
#include "frontend/core/scene/viwalkcontrol.h"

#include <algorithm>
#include <cmath>

#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/scene/viscene.h"

const VIVect3 VIWalkControl::Gravity(0.0f, -19.599998f, 0.0f);
const VIVect3 VIWalkControl::WGravity(0.0f, -1.0f, 0.0f);

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;
// A hundredth of a radian short of a quarter turn, so a pitched direction always keeps some
// horizontal part.
constexpr float kPitchLimit = 1.5607961f;
constexpr float kSurfacePitch = -0.08726645f;  // five degrees nose down
constexpr float kStuckTime = 0.001f;
constexpr int kLanded = 16;

float clampUnit(float a) { return std::max(-1.0f, std::min(1.0f, a)); }

// The pair's length; the pair is scaled to length 1 when it was longer.
float limitPair(float &a, float &b) {
  // Without the scaling a diagonal would be faster than straight ahead: (1, 1) has length 1.414
  // and becomes (0.707, 0.707). Shorter pairs keep their size, and the length returned is the one
  // before scaling.
  float m = std::sqrt(a * a + b * b);
  if (m > 1.0f) {
    a /= m;
    b /= m;
  }
  return m;
}

// h moved by whole turns to within half a turn of reference.
float nearHeading(float h, float reference) {
  while (h - reference > kPi) h -= kTwoPi;
  while (reference - h > kPi) h += kTwoPi;
  return h;
}

// Solves v = (v + a * t) * d, the velocity update in UpdatePhysics, for the a that holds v at
// speed. Walking at 3 with drag 0.02 and t = 0.032 gives d = 0.882 and a = 12.5; check: (3 + 0.4)
// * 0.882 = 3. t must not be zero.
float settlingAcceleration(float speed, float drag, float t) {
  float d = std::pow(drag, t);
  return speed * (1.0f - d) / (d * t);
}

}  // namespace

// Returning 1 leaves an actor out of the sweep. An actor without a sprite (-1) stays in, and is
// tested for first so that GetSpriteType is not asked about -1.
int VIWalkFloorFilter::FilterActor(VIScene &scene, int actor) {
  if (actor == excludedActor) return 1;
  int sprite = scene.GetActorSprite(actor);
  return sprite != -1 && scene.GetSpriteType(sprite) == VISpriteCharacter ? 1 : 0;
}

VIWalkControl::VIWalkControl() { InitParms(); }

// Init runs this again, so SetOwnActor, SetGravity and SetPitchRange have to come after Init or
// their values are lost.
void VIWalkControl::InitParms() {
  step = 32;
  catchUpLimit = 200;
  locomotionThreshold = 0.5f;
  walkSpeed = 3.0f;
  runSpeed = 8.833329f;
  turnRate = 1.5707961f;
  pitchRate = 0.78539807f;
  swimSpeed = 3.0f;
  stepThreshold = 0.3f;
  stepDownLimit = 0.6f;
  bodyHeight = 1.8f;
  bodyRadius = 0.6f;
  centreHeight = 1.2f;
  probeRadius = 0.001f;
  groundDrag = 0.02f;
  airDrag = 0.8f;
  liquidDrag = 0.02f;
  turnDrag = 0.01f;
  pitchDrag = 0.01f;
  surfaceProbe = 0.1f;
  deadZone = 0.01f;
  runInput = 0.7f;
  gravityOn = 1;
  ownActor = -1;
  minPitch = -kPitchLimit;
  maxPitch = kPitchLimit;
  autoPitchRate = 0.5235987f;
}

int VIWalkControl::Init(const VIVect3 &location, const VIVect3 &hpr, VIScene &scene) {
  InitParms();
  // SetLocation carries VIWalkTurnToTarget over from previous; setting the state to VIWalkOnFloor
  // alone makes a fresh body start without it.
  current.state = previous.state = 1;
  return SetLocation(location, hpr, scene);
}

// Puts the body at rest, using only the heading of hpr. The floor is assumed at location.y without
// a probe, and the next Move measures its step up or down from that height. Both snapshots get the
// scene's present time, so the next Process has no old time to catch up.
int VIWalkControl::SetLocation(const VIVect3 &location, const VIVect3 &hpr, VIScene &scene) {
  VIWalkPhysics p;
  p.time = scene.GetTime();
  p.location = location;
  p.orientation = VIVect3(hpr.x, 0.0f, 0.0f);
  p.state = (previous.state & VIWalkTurnToTarget) | VIWalkOnFloor;
  p.floorHeight = location.y;
  p.targetHeading = hpr.x;
  p.floorNormal = VIVect3(0.0f, 1.0f, 0.0f);
  previous = p;
  current = p;
  InitIntermediate();
  return 0;
}

int VIWalkControl::SetUpdatePhysics(VIWalkPhysics &p, VIScene &scene) {
  previous = p;
  // The snapshot's own time is replaced, otherwise Process would simulate everything since it was
  // taken.
  previous.time = scene.GetTime();
  current = previous;
  InitIntermediate();
  if (p.state & VIWalkOnFloor) {
    VIVect3 centre = current.location + VIVect3(0.0f, centreHeight, 0.0f);
    VIVect3 floor;
    if (CalcFloor(scene, centre, floor) < 0) return -1;
    current.location = previous.location = floor;
    // CalcFloor writes the normal and the VIWalkOnWorld bit to current only, so they are copied to
    // keep both snapshots equal.
    previous.floorNormal = current.floorNormal;
    previous.state = current.state;
  }
  return 0;
}

void VIWalkControl::InitIntermediate() {
  float t = static_cast<float>(step) / 1000.0f;
  walkAccel = settlingAcceleration(walkSpeed, groundDrag, t);
  runAccel = settlingAcceleration(runSpeed, groundDrag, t);
  turnAccel = settlingAcceleration(turnRate, turnDrag, t);
  pitchAccel = settlingAcceleration(pitchRate, pitchDrag, t);
  swimAccel = settlingAcceleration(swimSpeed, liquidDrag, t);
  UpdateDirections();
  events = 0;
}

int VIWalkControl::SetPitchRange(float minimum, float maximum) {
  // The minimum must not exceed the maximum. Both snapshots are clamped because UpdatePhysics and
  // AutoPitch fall back on the previous pitch.
  minPitch = std::max(-kPitchLimit, std::min(kPitchLimit, minimum));
  maxPitch = std::max(-kPitchLimit, std::min(kPitchLimit, maximum));
  for (VIWalkPhysics *p : {&current, &previous}) p->orientation.y = std::max(minPitch, std::min(maxPitch, p->orientation.y));
  return 0;
}

void VIWalkControl::ClearForces() {
  current.force = VIVect3();
  current.torque = VIVect3();
}

// --- control ---

void VIWalkControl::push(float f, float s, float forwardAccel, float sideAccel) {
  // In a liquid the thrust follows the pitch, so looking down swims down; on land it stays level.
  // The side vector is level in both cases.
  const VIVect3 &direction = (current.state & VIWalkInLiquidMask) ? swimForward : forward;
  current.force += direction * (forwardAccel * f) + side * (sideAccel * s);
}

// Input is dropped unless the body is on the floor, touching something or in or at a liquid, so
// there is no steering in free fall.
void VIWalkControl::Walk(float f, float s) {
  if (!steerable()) return;
  f = clampUnit(f);
  s = clampUnit(s);
  limitPair(f, s);
  push(f, s, walkAccel, walkAccel);
}

// Only forward input above runInput runs; backward or mostly sideways input walks. The test
// follows the scaling: (1, 1) leaves f = 0.707, just over 0.7, and runs, while (0.8, 1) leaves
// 0.62 and walks.
void VIWalkControl::Run(float f, float s) {
  if (!steerable()) return;
  f = clampUnit(f);
  s = clampUnit(s);
  limitPair(f, s);
  if (f <= runInput) {
    push(f, s, walkAccel, walkAccel);
    return;
  }
  const int32_t st = current.state;
  // Mud holds a runner back to a walk: wading through it, or with the feet
  // in it on land.
  bool held = (st & VIWalkInLiquidMask) ? (st & 0x1800) != 0 : (st & VIWalkFeetInMud) != 0;
  push(f, s, held ? walkAccel : runAccel, runAccel);
}

// The input's length only picks the gait, since the direction is scaled to length 1 first: (0.3,
// 0.4) has length 0.5 and walks at full walking force as (0.6, 0.8). Run may still choose a walk
// by its own forward test.
void VIWalkControl::Move(float f, float s) {
  f = clampUnit(f);
  s = clampUnit(s);
  float m = std::sqrt(f * f + s * s);
  if (m <= deadZone) return;
  f /= m;
  s /= m;
  if (m > runInput)
    Run(f, s);
  else
    Walk(f, s);
}

int VIWalkControl::viewRelative(const VIVect3 &view, float f, float s, bool mayRun) {
  // While the camera swings its view is no steady reference, so the input drives along the body's
  // own heading and the sideways part is dropped.
  if (current.state & VIWalkCameraSwinging) {
    if (mayRun)
      Move(f, 0.0f);
    else
      Walk(f, 0.0f);
    return 0;
  }
  if (!steerable()) return 0;
  f = clampUnit(f);
  s = clampUnit(s);
  float m = std::sqrt(f * f + s * s);
  float target = current.targetHeading;
  if (m > deadZone) {
    f /= m;
    s /= m;
    VIVect3 fv(view.x, 0.0f, view.z);
    fv.Normalize();
    VIVect3 sv(-fv.z, 0.0f, fv.x);
    sv.Normalize();
    VIVect3 d = fv * f + sv * s;
    // 0x3800 joins the three mud bits, which hold the body to a walk. The force acts along the
    // view-relative direction at once, while the body is still turning towards it.
    bool run = mayRun && m > runInput && !(current.state & 0x3800);
    current.force += d * (run ? runAccel : walkAccel);
    target = std::atan2(d.x, d.z);
  }
  // Inside the dead zone this passes the old target again, so a turn already begun goes on after
  // the input is let go.
  SetTargetHeading(target);
  return 0;
}

int VIWalkControl::ViewRelativeMove(const VIVect3 &view, float f, float s) { return viewRelative(view, f, s, true); }

int VIWalkControl::ViewRelativeWalk(const VIVect3 &view, float f, float s) { return viewRelative(view, f, s, false); }

// Turns the shorter way round. From heading 3.0 to target -3.0, nearHeading moves the target to
// 3.28, so the body turns left by 0.28 and not right by 6. UpdatePhysics stops the turn on the
// target when VIWalkTurnToTarget is set.
void VIWalkControl::SetTargetHeading(float h) {
  current.targetHeading = h;
  float heading = current.orientation.x;
  h = nearHeading(h, heading);
  if (heading < h)
    TurnLeft(1.0f);
  else if (heading > h)
    TurnLeft(-1.0f);
}

void VIWalkControl::TurnLeft(float a) { current.torque.x += turnAccel * clampUnit(a); }

// At a surface UpdatePhysics holds the pitch, so the input becomes a downward push that starts a
// dive, and pitching up does nothing there.
void VIWalkControl::PitchDown(float a) {
  a = clampUnit(a);
  if (previous.state & VIWalkAtSurfaceMask)
    current.force.y -= swimAccel * std::max(0.0f, a);
  else
    current.torque.y += pitchAccel * a;
}

void VIWalkControl::SwimUp(float a) {
  if (current.state & VIWalkInLiquidMask) current.force.y += swimAccel * clampUnit(a);
}

// --- update ---

int VIWalkControl::Process(int coarse, VIScene &scene) {
  const int32_t entry = current.state;
  int64_t elapsed = scene.GetTime() - previous.time;
  // A normal update cuts the time into steps with a shorter last one, 80 ms into 32, 32 and 16; a
  // coarse one takes it whole. After 500 ms the first pass only moves the clock on by 300, leaving
  // 200 to simulate.
  const int64_t hmax = coarse ? catchUpLimit : step;
  lastStepCount = 0;
  lastStepLength = 0;
  while (elapsed > 0) {
    if (elapsed > catchUpLimit) {
      // Too long without an update: the excess is dropped, not simulated.
      current.time = previous.time + (elapsed - catchUpLimit);
      elapsed = catchUpLimit;
    } else {
      int64_t h = std::min(hmax, elapsed);
      current.time = previous.time + h;
      float t = static_cast<float>(h) * 0.001f;
      UpdatePhysics(t);
      AutoPitch(t);
      Move(coarse, scene);
      UpdateDirections();
      UpdateLocomotion(t);
      elapsed -= h;
      ++lastStepCount;
      lastStepLength = static_cast<int>(h);
    }
    previous = current;
  }
  // The same forces act in all steps of one call and are cleared here, so input must be given anew
  // for the next. A coarse update keeps them for the following call.
  if (!coarse) {
    ClearForces();
    previous.force = current.force;
    previous.torque = current.torque;
  }
  const int32_t now = current.state;
  // Compares the state before the first step with that after the last. A body that was under a
  // liquid at either end does not count as landing, and the next Process overwrites the event.
  events = !(entry & VIWalkOnFloor) && (now & VIWalkOnFloor) && !(entry & VIWalkUnderLiquidMask) &&
                   !(now & VIWalkUnderLiquidMask)
               ? kLanded
               : 0;
  return 0;
}

// The drag constants are the share of speed left after one second: pow(0.02, t) on the floor
// leaves 2%, pow(0.8, t) in the air 80%. This keeps the loss independent of how the time is cut
// into steps.
void VIWalkControl::UpdatePhysics(float t) {
  // 1. The visual offset hiding a step decays.
  float s = previous.smoothing;
  // An offset of 0.4 shrinks by 0.192 in each 32 ms step and is gone after three.
  float decay = 6.0f * t;
  s = s > 0.0f ? std::max(0.0f, s - decay) : std::min(0.0f, s + decay);
  current.smoothing = std::max(-stepDownLimit, std::min(stepDownLimit, s));

  const int32_t st = current.state;
  const bool inLiquid = (st & VIWalkInLiquidMask) != 0;
  const bool atSurface = (st & VIWalkAtSurfaceMask) != 0;
  // 2, 3.
  float d = std::pow(inLiquid ? liquidDrag : ((st & VIWalkOnFloor) ? groundDrag : airDrag), t);
  VIVect3 a = current.force;
  // A body at a surface gets no downward pull at all and so floats; below it the much weaker
  // WGravity lets it sink slowly.
  if (gravityOn) {
    if (!inLiquid)
      a += Gravity;
    else if (!atSurface)
      a += WGravity;
  }
  // 4, 5.
  current.location += (current.velocity * t + a * (t * t)) * d;
  current.velocity = (current.velocity + a * t) * d;
  float dt = std::pow(turnDrag, t);
  current.orientation += (current.angularVelocity * t + current.torque * (t * t)) * dt;
  current.angularVelocity = (current.angularVelocity + current.torque * t) * dt;
  // 6. Turning to a target stops on it instead of overshooting.
  if (st & VIWalkTurnToTarget) {
    float target = nearHeading(current.targetHeading, current.orientation.x);
    float torque = current.torque.x;
    // The sign of the torque tells which side the turn came from, so being beyond the target on
    // the other side means it was crossed. Clearing the torque keeps later steps of the same
    // Process from turning on.
    if ((torque > 0.0f && current.orientation.x > target) || (torque < 0.0f && current.orientation.x < target)) {
      current.orientation.x = target;
      current.torque.x = 0.0f;
      current.angularVelocity.x = 0.0f;
    }
  }
  // 7.
  current.orientation.x = std::fmod(current.orientation.x, kTwoPi);
  // 8.
  const int32_t ps = previous.state;
  const float before = previous.orientation.y;
  float &pitch = current.orientation.y;
  if (ps & VIWalkAtSurfaceMask) {
    pitch = before;
  } else if (ps & VIWalkUnderLiquidMask) {
    // Under a liquid the pitch is free up to kPitchLimit. On land a pitch outside the range may
    // move back towards it but not farther out, so a body leaving the water is eased back by
    // AutoPitch and does not snap.
    pitch = std::max(-kPitchLimit, std::min(kPitchLimit, pitch));
  } else if ((pitch < minPitch && pitch < before) || (pitch > maxPitch && pitch > before)) {
    pitch = before;
  }
  // 9.
  current.orientation.z = 0.0f;
}

void VIWalkControl::AutoPitch(float t) {
  const int32_t st = current.state;
  float &pitch = current.orientation.y;
  float target;
  if (st & VIWalkAtSurfaceMask)
    target = kSurfacePitch;
  else if (st & VIWalkUnderLiquidMask)
    target = pitch;
  else
    target = std::max(minPitch, std::min(maxPitch, pitch));
  float reach = autoPitchRate * t;
  if (std::fabs(target - pitch) <= reach)
    pitch = target;
  else
    pitch = previous.orientation.y + (target > pitch ? reach : -reach);
}

// Has to follow each change of orientation, since push and UpdateLocomotion work with these
// vectors. With forward along +z, side is -x.
void VIWalkControl::UpdateDirections() {
  const float h = current.orientation.x;
  forward.HPR(h, 0.0f, 0.0f);
  swimForward.HPR(h, current.orientation.y, 0.0f);
  side = VIVect3(-forward.z, 0.0f, forward.x);
  side.Normalize();
  swimUp = Cross(swimForward, side);
}

int VIWalkControl::liquidFlags(VIScene &scene, const VIVect3 &p) const {
  int f = scene.GetEnvFlags(p);
  // A failed query counts as no liquid; a negative value used as flags would have many liquid bits
  // set.
  return f < 0 ? 0 : f;
}

int VIWalkControl::Move(int coarse, VIScene &scene) {
  const VIVect3 up(0.0f, centreHeight, 0.0f);
  const VIVect3 A = previous.location + up;
  VIVect3 B = current.location + up;
  int32_t &st = current.state;
  int result = 0;

  // 1. In a liquid the body floats at its surface instead of rising out.
  if (st & VIWalkInLiquidMask) {
    VITransEnvRay ray;
    const VIVect3 probe(0.0f, surfaceProbe, 0.0f);
    if (ray.Init(B + probe, B - probe, 15) < 0) {
      result = -1;
    } else if (scene.Collide(ray)) {
      // The ray runs from 0.1 above the centre to 0.1 below, so a time above 0.5 means the surface
      // lies below the centre, which is then lowered onto it. Upward speed and force go as well,
      // or the next step would lift the body out again.
      if (ray.GetHitTime() > 0.5f) B = ray.GetHitPoint();
      current.velocity.y = std::min(0.0f, current.velocity.y);
      current.force.y = std::min(0.0f, current.force.y);
    }
  }

  // 2. The sweep, sliding along what it meets.
  const float dx = B.x - A.x, dz = B.z - A.z;
  // A coarse update skips the sweep for a body that moved less than 0.01 sideways; VIWalkTouching
  // then keeps its old value.
  if (!(coarse && dx * dx + dz * dz < 0.01f * 0.01f)) {
    VICollSphere sphere;
    VISceneFilter filter;
    if (sphere.Init(A, B, bodyRadius) < 0) return -1;
    filter.Init(ownActor);
    if (!scene.Collide(sphere, filter)) {
      st &= ~VIWalkTouching;
    } else {
      st |= VIWalkTouching;
      const VIVect3 axis = (st & VIWalkOnFloor) ? VIVect3(0.0f, 1.0f, 0.0f) : VIVect3();
      const int attempts = coarse ? 1 : 2;
      bool stuck = true;
      VIVect3 normals;
      // Each pass redirects the remaining move along what was hit and sweeps again. The body stays
      // stuck only if no pass gets beyond kStuckTime, and the normals of those blocked passes add
      // up to the way out.
      for (int i = 0; i < attempts; ++i) {
        if (!sphere.Skitter(axis)) break;
        filter.Init(ownActor);
        if (!scene.Collide(sphere, filter)) {
          stuck = false;
          break;
        }
        if (sphere.GetHitTime() > kStuckTime)
          stuck = false;
        else
          normals += sphere.GetHitNormal();
      }
      // 0x855 is VIWalkOnFloor with VIWalkUnderLiquidMask, so this is only for bodies in the air.
      // The push of one body radius is swept too, so that it cannot end inside something else.
      if (stuck && !(st & 0x855) && normals.Normalize()) {
        // Wedged in the air: pushed back out the way it came in.
        current.velocity.x = current.velocity.z = 0.0f;
        current.force.x = current.force.z = 0.0f;
        VIVect3 from = sphere.GetHitPoint();
        if (sphere.Init(from, from + normals * bodyRadius, bodyRadius) < 0) return -1;
        filter.Init(ownActor);
        scene.Collide(sphere, filter);
      }
    }
    B = sphere.GetHitPoint();
  }

  // 3. The body must fit between floor and ceiling.
  VIVect3 F, C;
  if (CalcFit(coarse, scene, B, F, C) < 0) return -1;
  // Too low a gap cancels the whole move. CalcFit gives a coarse update a ceiling two body heights
  // above the floor, so there the test does not refuse.
  if (C.y - F.y < bodyHeight) {
    B = A;
  } else {
    // 4. Floor following.
    const float prevFloor = current.floorHeight;
    const bool wasOnFloor = (previous.state & VIWalkOnFloor) != 0;
    bool stand = false, smooth = false;
    if (st & VIWalkInLiquidMask) {
      stand = B.y - F.y < centreHeight;
    } else if (B.y - F.y < centreHeight) {
      stand = true;
      smooth = F.y - prevFloor > stepThreshold;
    } else if (prevFloor - F.y < stepDownLimit) {
      // A floor slightly lower than the last one is followed down instead of fallen to. Where the
      // probe finds nothing, CalcFloor reports a floor 0.6 below the feet, so walking off a ledge
      // passes stepDownLimit as soon as the body drops.
      stand = true;
      smooth = prevFloor - F.y > stepThreshold;
    }
    if (stand) {
      // For a step up of 0.4 the location jumps at once and smoothing takes -0.4, so the shown
      // height starts at the old floor. Steps up to stepThreshold and floors that are not nearly
      // level are left alone.
      if (smooth && wasOnFloor && current.floorNormal.y > 0.9f) current.smoothing += prevFloor - F.y;
      current.floorHeight = F.y;
      st |= VIWalkOnFloor;
      current.velocity.y = 0.0f;
      B.y = F.y + centreHeight;
    } else {
      st &= ~VIWalkOnFloor;
    }
  }

  // 5. What the centre is in, and which surfaces are just below it.
  current.location = B;
  const int here = liquidFlags(scene, B);
  const int above = liquidFlags(scene, B + VIVect3(0.0f, surfaceProbe, 0.0f));
  const int below = liquidFlags(scene, B - VIVect3(0.0f, surfaceProbe, 0.0f));
  struct Liquid {
    int flag;
    int32_t in, surface;
  };
  static const Liquid kLiquids[] = {{1, VIWalkInWater, VIWalkWaterSurface},
                                    {2, VIWalkInSlime, VIWalkSlimeSurface},
                                    {4, VIWalkInLava, VIWalkLavaSurface},
                                    {8, VIWalkInMud, VIWalkMudSurface}};
  for (const Liquid &l : kLiquids) {
    st = (here & l.flag) ? (st | l.in) : (st & ~l.in);
    // A surface lies within surfaceProbe of the centre when the liquid is found below it but not
    // above.
    st = ((below & l.flag) && !(above & l.flag)) ? (st | l.surface) : (st & ~l.surface);
  }
  // 6. Back to the feet.
  current.location.y -= centreHeight;
  st = (liquidFlags(scene, current.location) & 8) ? (st | VIWalkFeetInMud) : (st & ~VIWalkFeetInMud);
  return result;
}

// Probes from the centre down by bodyHeight, 0.6 past the feet. Besides F it sets the floor normal
// and VIWalkOnWorld, the latter only when the hit is no actor. A miss still gives a floor, the
// probe's end, with a zero normal.
int VIWalkControl::CalcFloor(VIScene &scene, VIVect3 &P, VIVect3 &F) {
  current.state &= ~VIWalkOnWorld;
  VICollSphere probe;
  if (probe.Init(P, P - VIVect3(0.0f, bodyHeight, 0.0f), probeRadius) < 0) return -1;
  VIWalkFloorFilter filter;
  filter.Init(ownActor);
  if (scene.Collide(probe, filter)) {
    F = probe.GetHitPoint();
    current.floorNormal = probe.GetHitNormal();
    if (filter.hitActor == -1) current.state |= VIWalkOnWorld;
  } else {
    F = probe.end;
    current.floorNormal = VIVect3();
  }
  return 0;
}

int VIWalkControl::CalcFit(int coarse, VIScene &scene, VIVect3 &P, VIVect3 &F, VIVect3 &C) {
  if (CalcFloor(scene, P, F) < 0) return -1;
  const VIVect3 top(P.x, F.y + 2.0f * bodyHeight, P.z);
  if (coarse) {
    C = top;
    return 0;
  }
  VICollSphere probe;
  if (probe.Init(P, top, probeRadius) < 0) return -1;
  VIWalkFloorFilter filter;
  filter.Init(ownActor);
  scene.Collide(probe, filter);
  C = probe.GetHitPoint();
  return 0;
}

// Speeds come from the distance really covered, so a body pushing against a wall does not walk on
// the spot.
void VIWalkControl::UpdateLocomotion(float t) {
  const VIVect3 delta = current.location - previous.location;
  const float vf = Dot(delta, forward) / t;
  const float vs = Dot(delta, side) / t;
  const VIVect3 &w = current.angularVelocity;
  const int32_t L = previous.locomotion;
  const int32_t st = current.state;
  int32_t m;
  if (st & VIWalkInLiquidMask) {
    m = (std::fabs(w.y) > turnRate / 4.0f || std::fabs(w.x) > turnRate / 4.0f || vf > locomotionThreshold ||
         std::fabs(vs) > locomotionThreshold)
            ? 12
            : 13;
  } else if (st & VIWalkOnFloor) {
    // Once walking forward or back (1 or 2), sideways speed must exceed 1.5 times the forward
    // speed to take over, which stops flicker on diagonals. With vf = 1 and vs = 1.2 a standing
    // body side-steps, a walking one keeps walking.
    const bool sideStep = (std::fabs(vf) < std::fabs(vs) && L != 1 && L != 2) || std::fabs(vf) * 1.5f < std::fabs(vs);
    if (vf > walkSpeed + (runSpeed - walkSpeed) * 0.1f)
      m = 3;
    else if (sideStep && vs > locomotionThreshold)
      m = 11;
    else if (sideStep && vs < -locomotionThreshold)
      m = 10;
    else if (vf > locomotionThreshold)
      m = 1;
    else if (vf < -locomotionThreshold)
      m = 2;
    else if (w.x > turnRate / 2.0f)
      m = 4;
    else if (w.x < -turnRate / 2.0f)
      m = 5;
    else
      m = 0;
  } else {
    m = 6;
  }
  current.locomotion = m;
}

int VIWalkControl::UpdateSprite(VICSprite &sprite, VIScene &scene) {
  sprite.SetLocomotion((events & kLanded) ? 7 : previous.locomotion, scene);
  const float base = sprite.GetBaseScale();
  VIVect3 centre(0.0f, centreHeight * base, 0.0f);
  VIVect3 angles, translation;
  const int32_t st = previous.state;
  // At a surface the scaled sprite is lifted so its centre meets the body's: at scale 0.5 it lies
  // at 0.6 and is raised by another 0.6 to 1.2.
  if (st & VIWalkAtSurfaceMask)
    translation = VIVect3(0.0f, centreHeight - centreHeight * base, 0.0f);
  else if (st & VIWalkUnderLiquidMask)
    angles = VIVect3(0.0f, previous.orientation.y, 0.0f);
  sprite.BlendToCenterTransform(centre, angles, 1.0f, translation, 400, scene);
  return 0;
}

// Takes the heading from hpr and fills in pitch and roll; on an actor or in the air both are zero.
// s and g are the sideways and forward directions within the slope. Ground rising 30 degrees ahead
// gives g.y = 0.5 and a pitch of -0.52, nose up. The max guards the root against rounding below
// zero.
int VIWalkControl::CalcPitchRollToLandscape(VIVect3 &hpr) const {
  if (!(previous.state & VIWalkOnWorld)) {
    hpr.y = hpr.z = 0.0f;
    return 0;
  }
  const VIVect3 &n = previous.floorNormal;
  VIVect3 f;
  f.HPR(hpr.x, 0.0f, 0.0f);
  VIVect3 s = Cross(n, f);
  s.Normalize();
  VIVect3 g = Cross(s, n);
  hpr.y = -std::atan2(g.y, std::sqrt(std::max(0.0f, 1.0f - g.y * g.y)));
  hpr.z = std::atan2(s.y, std::sqrt(std::max(0.0f, 1.0f - s.y * s.y)));
  return 0;
}
