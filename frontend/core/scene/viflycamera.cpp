/*
 * Flies a camera by turning input into force and torque, integrating them with damping and handing
 * the resulting eye and direction to the camera. Init must come first, since it derives the thrust
 * and the axes that the input methods use. Input calls add into the current state; Process spends
 * the sum over the time elapsed on the scene clock, then clears it and recomputes the axes for the
 * next input.
 */
#include "frontend/core/scene/viflycamera.h"

#include <algorithm>
#include <cmath>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/scene/viscene.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
// Just short of straight up or down, where heading would lose its meaning.
constexpr float kPitchLimit = 1.5607961f;

float clampUnit(float a) { return std::max(-1.0f, std::min(1.0f, a)); }

VIVect3 lookDirection(float h, float p) {
  return VIVect3(std::sin(h) * std::cos(p), -std::sin(p), std::cos(h) * std::cos(p));
}

// Normalises (a, b, c) in place; a zero input stays zero.
void normalise3(float &a, float &b, float &c) {
  float m = std::sqrt(a * a + b * b + c * c);
  if (m > 0.0f) {
    a /= m;
    b /= m;
    c /= m;
  }
}

// The thrust that, applied every step against the damping, settles at the
// given top speed.
float settlingThrust(float top, float damping, float t) {
  // Solves v = (v + thrust * t) * d for the thrust at v = top. With top 45, damping 0.01 and t
  // 0.032, d is about 0.863 and the thrust about 223.
  float d = std::pow(damping, t);
  return (top - top * d) / (d * t);
}

}  // namespace

int VIFlyCamera::Init(VICamera &camera, VIScene &scene) {
  float h = 0.0f, p = 0.0f, r = 0.0f;
  camera.forward.HPR(&h, &p, &r);
  return Init(camera.eye, VIVect3(h, p, r), camera, scene);
}

int VIFlyCamera::Init(const VIVect3 &position, const VIVect3 &orientation, VICamera &camera, VIScene &scene) {
  step = 32;
  catchUpLimit = 200;
  maxSpeed = 45.0f;
  maxTurnSpeed = 1.5707963f;
  maxPitchSpeed = 1.5707963f;
  linearDamping = 0.01f;
  turnDamping = 0.01f;
  pitchDamping = 0.01f;
  unused = -1;
  stateTime = lastTime = scene.GetTime();
  previous = State();
  previous.position = position;
  previous.orientation = orientation;
  current = previous;
  lastStepCount = lastStepLength = 0;
  // Must follow the tuning values and the orientation: the thrust comes from the first and the
  // axes from the second.
  InitCameraIntermediate();
  SetCamera(camera, scene);
  effect.Reset();
  return 0;
}

void VIFlyCamera::calcAxes() {
  float h = current.orientation.x, p = current.orientation.y;
  forward = lookDirection(h, p);
  levelForward = VIVect3(std::sin(h), 0.0f, std::cos(h));
  // At heading 0 this is (-1, 0, 0) once normalised, so a positive strafe moves towards negative
  // x.
  side = VIVect3(-forward.z, 0.0f, forward.x);
  side.Normalize();
}

void VIFlyCamera::InitCameraIntermediate() {
  float t = static_cast<float>(step) / 1000.0f;
  thrust = settlingThrust(maxSpeed, linearDamping, t);
  turnRate = settlingThrust(maxTurnSpeed, turnDamping, t);
  pitchRate = settlingThrust(maxPitchSpeed, pitchDamping, t);
  calcAxes();
}

void VIFlyCamera::TurnLeft(float a) { current.torque.x += turnRate * clampUnit(a); }

void VIFlyCamera::PitchDown(float a) { current.torque.y += pitchRate * clampUnit(a); }

void VIFlyCamera::Forward(float f, float s) {
  f = clampUnit(f);
  s = clampUnit(s);
  float u = 0.0f;
  // Only the direction of the input survives: 1 and 1 become about 0.71 each, so a diagonal is no
  // faster than a straight line.
  normalise3(f, s, u);
  current.force.x += thrust * (forward.x * f + side.x * s);
  current.force.y += thrust * (forward.y * f + side.y * s);
  current.force.z += thrust * (forward.z * f + side.z * s);
}

void VIFlyCamera::Hover(float f, float s, float u) {
  f = clampUnit(f);
  s = clampUnit(s);
  u = clampUnit(u);
  normalise3(f, s, u);
  current.force.x += thrust * (levelForward.x * f + side.x * s);
  current.force.y += thrust * (levelForward.y * f + side.y * s + u);
  current.force.z += thrust * (levelForward.z * f + side.z * s);
}

void VIFlyCamera::FreeLook(float heading, float pitch) {
  // Turns the view at once, past the torque and damping; the pitch limit is applied in the next
  // physics step.
  current.orientation.x += clampUnit(heading);
  current.orientation.y += clampUnit(pitch);
}

void VIFlyCamera::ClearCameraForces() {
  current.force = VIVect3();
  current.torque = VIVect3();
}

void VIFlyCamera::UpdateCameraPhysics(float dt) {
  State &c = current;
  float d = std::pow(linearDamping, dt);
  for (int i = 0; i < 3; ++i) {
    // Equals the new velocity times dt, worked out from the old one. The velocity must therefore
    // be updated afterwards, or force and damping would count twice.
    c.position[i] += c.force[i] * dt * dt * d + c.velocity[i] * dt * d;
    c.velocity[i] = (c.velocity[i] + c.force[i] * dt) * d;
  }
  float a = std::pow(turnDamping, dt);
  for (int i = 0; i < 3; ++i) {
    c.orientation[i] += c.torque[i] * dt * dt * a + c.angularVelocity[i] * dt * a;
  }
  c.orientation.x = fmodf(c.orientation.x, kTwoPi);
  c.orientation.y = std::max(-kPitchLimit, std::min(kPitchLimit, c.orientation.y));
  c.orientation.z = 0.0f;
  for (int i = 0; i < 3; ++i) c.angularVelocity[i] = (c.angularVelocity[i] + c.torque[i] * dt) * a;
}

int VIFlyCamera::MoveCamera(VIScene &) { return 0; }

int VIFlyCamera::Process(VICamera &camera, VIScene &scene) {
  int64_t elapsed = static_cast<int64_t>(scene.GetTime()) - lastTime;
  if (elapsed < 0) {
    // The scene clock was set back: start again from it rather than running
    // the physics and the effect backwards.
    elapsed = 0;
    lastTime = stateTime = scene.GetTime();
  }
  // The effect gets the whole elapsed time, including what the catch-up rule below drops.
  effect.Update(static_cast<float>(elapsed) * 0.001f);
  lastStepCount = 0;
  while (elapsed > 0) {
    int64_t handled;
    // With 1000 ms elapsed, the first pass drops 800 and the remaining 200 run as six steps of 32
    // ms and one of 8.
    if (elapsed <= catchUpLimit) {
      handled = std::min<int64_t>(step, elapsed);
      stateTime = lastTime + handled;
      UpdateCameraPhysics(static_cast<float>(handled) * 0.001f);
      MoveCamera(scene);
      ++lastStepCount;
      lastStepLength = static_cast<int>(handled);
    } else {
      // Too late to catch up: the excess is dropped unsimulated.
      handled = elapsed - catchUpLimit;
      stateTime = lastTime + handled;
    }
    elapsed -= handled;
    lastTime = stateTime;
    previous = current;
  }
  // Cleared only after the loop, so the same input acts in every step of a catch-up.
  ClearCameraForces();
  calcAxes();
  return SetCamera(camera, scene);
}

int VIFlyCamera::SetCamera(VICamera &camera, VIScene &) {
  // Works on copies, so shakes and the manual pose never feed back into the physics.
  VIVect3 eye = current.position;
  VIVect3 direction = lookDirection(current.orientation.x, current.orientation.y);
  effect.Apply(eye, direction);
  return camera(eye, direction);
}
