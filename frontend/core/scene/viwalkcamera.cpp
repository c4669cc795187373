/*
 * Steers a view that follows a walking body, either from its eyes, behind it or on an orbit around
 * it. Process first moves the body, then advances the camera in slices of at most step
 * milliseconds, each of which integrates angle and distance and then places the camera against the
 * scene, and finally hands the view to the VICamera. The state is held twice, as currentCamera and
 * previousCamera, and setters write both so that a change is not undone by the next slice. Orbit
 * and zoom input adds up between calls and is cleared at the end of Process. Init has to come
 * first, since the input forces are derived there.
 */
#include "frontend/core/scene/viwalkcamera.h"

#include <algorithm>
#include <cmath>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/scene/viscene.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;

VIVect3 dir(float a, float p) {
  VIVect3 d;
  d.HPR(a, p, 0.0f);
  return d;
}

float clampUnit(float a) { return std::max(-1.0f, std::min(1.0f, a)); }

bool finite(const VIVect3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

int VIWalkCamera::Init(const VIVect3 &location, const VIVect3 &hpr, VICamera &camera, VIScene &scene) {
  InitParms();
  collide = 1;
  eyeHeight = 1.68f;
  orbitSpeed = 1.5707961f;
  zoomSpeed = 11.75f;
  // The share of speed left after one second without input; a slice of t seconds keeps 0.01 to the
  // power t.
  orbitDrag = 0.01f;
  zoomDrag = 0.01f;
  minDistance = 1.5f;
  maxDistance = 25.0f;
  defaultPitch = 0.5235987f;
  raisedPitch = 1.0471973f;
  cameraRadius = 0.5f;
  orbitCentreHeight = 1.1f;
  lookHeight = 1.68f;
  mode = VIWalkCameraFirstPerson;
  seekSpeed = 3.1415923f;
  zoomInSpeed = 23.5f;
  closeDistance = 3.0f;
  // Set before SetLocation, which carries the distance over from previousCamera. The mode, speeds
  // and drags above must also be in place, as it derives the forces and places the camera.
  previousCamera.distance = 1.5f;
  SetLocation(location, hpr, camera, scene);
  effect.Reset();
  return 0;
}

int VIWalkCamera::Init(VICamera &camera, VIScene &scene) {
  float h = 0.0f, p = 0.0f, r = 0.0f;
  camera.forward.HPR(&h, &p, &r);
  return Init(camera.eye, VIVect3(h, p, 0.0f), camera, scene);
}

// Starts a new camera state: only the distance and orbit.z survive, the heading returns to 0 and
// the pitch to defaultPitch.
int VIWalkCamera::SetLocation(const VIVect3 &location, const VIVect3 &hpr, VICamera &camera, VIScene &scene) {
  VIWalkControl::SetLocation(location, hpr, scene);
  VIWalkCameraPhysics c;
  c.time = scene.GetTime();
  c.orbit = VIVect3(0.0f, defaultPitch, previousCamera.orbit.z);
  c.distance = previousCamera.distance;
  c.position = location;
  previousCamera = c;
  currentCamera = c;
  InitCameraIntermediate(scene);
  SetCamera(camera, scene, 0);
  return 0;
}

int VIWalkCamera::InitCameraIntermediate(VIScene &scene) {
  const float t = static_cast<float>(step) / 1000.0f;
  const float od = std::pow(orbitDrag, t), zd = std::pow(zoomDrag, t);
  // Solves v = (v + a * t) * d for a, so that full input levels off at exactly orbitSpeed in spite
  // of the drag. With a step of 10 ms, d is about 0.955 and the acceleration about 7.4. The step
  // must not be 0, and a change of step, speed or drag calls for a new run.
  orbitAccel = orbitSpeed * (1.0f - od) / (od * t);
  zoomAccel = zoomSpeed * (1.0f - zd) / (zd * t);
  MoveCamera(scene);
  previousCamera = currentCamera;
  return 0;
}

int VIWalkCamera::SetCameraMode(VIWalkCameraMode m) {
  mode = m;
  for (VIWalkPhysics *p : {&current, &previous}) {
    if (m == VIWalkCameraAutoOrbit) {
      p->state |= VIWalkTurnToTarget;
      // The target starts at the present heading, so entering auto orbit does not turn the body.
      p->targetHeading = p->orientation.x;
    } else {
      p->state &= ~VIWalkTurnToTarget;
    }
  }
  return 0;
}

VIVect3 VIWalkCamera::OrbitCentre(bool previousState) const {
  const VIWalkPhysics &p = previousState ? previous : current;
  return p.location + VIVect3(0.0f, orbitCentreHeight + p.smoothing, 0.0f);
}

// In auto orbit the position has to move along with the angle, because Process works the angle out
// again from the position and would otherwise undo the change.
int VIWalkCamera::SetOrbitAngle(float a) {
  a = std::fmod(a, kTwoPi);
  for (VIWalkCameraPhysics *c : {&currentCamera, &previousCamera}) {
    c->orbit.x = a;
    if (mode == VIWalkCameraAutoOrbit) c->position = OrbitCentre() + dir(a, -c->orbit.y) * c->distance;
  }
  return 0;
}

// Half a turn from the body's heading puts the camera at its back.
int VIWalkCamera::SetOrbitAngleBehind() { return SetOrbitAngle(previous.orientation.x + kPi); }

int VIWalkCamera::ChooseOrbitAngle(float a, VIScene &scene) {
  float out = currentCamera.orbit.x;
  if (FindBestOrbitAngle(std::fmod(a, kTwoPi), scene, out) < 0) return -1;
  return SetOrbitAngle(out);
}

// In auto orbit MoveCamera steers the pitch back to defaultPitch once the view there is clear;
// SetDefOrbitPitchAngle makes a change last.
int VIWalkCamera::SetOrbitPitchAngle(float p) {
  currentCamera.orbit.y = previousCamera.orbit.y = p;
  return 0;
}

int VIWalkCamera::SetDefOrbitPitchAngle(float p) {
  defaultPitch = p;
  return SetOrbitPitchAngle(p);
}

// Clearing the velocity and the force keeps an earlier zoom from carrying the distance on.
int VIWalkCamera::SetOrbitDistance(float d) {
  d = std::max(minDistance, std::min(maxDistance, d));
  for (VIWalkCameraPhysics *c : {&currentCamera, &previousCamera}) {
    c->distance = d;
    c->distanceVelocity = 0.0f;
    c->distanceForce = 0.0f;
  }
  return 0;
}

// Each call is limited to full input, but several calls before one Process add up.
int VIWalkCamera::OrbitRight(float a) {
  if (mode == VIWalkCameraOrbit || mode == VIWalkCameraAutoOrbit) currentCamera.orbitTorque.x += orbitAccel * clampUnit(a);
  return 0;
}

int VIWalkCamera::OrbitIn(float a) {
  // Subtracted, since a positive input brings the camera closer.
  if (mode == VIWalkCameraOrbit || mode == VIWalkCameraAutoOrbit) currentCamera.distanceForce -= zoomAccel * clampUnit(a);
  return 0;
}

int VIWalkCamera::ClearCameraForces() {
  currentCamera.orbitTorque = VIVect3();
  currentCamera.distanceForce = 0.0f;
  return 0;
}

// Stops body and camera where they are, but leaves the seek and zoom flags set, so a swing under
// way goes on.
int VIWalkCamera::Halt() {
  for (VIWalkPhysics *p : {&current, &previous}) {
    p->velocity = p->angularVelocity = p->force = p->torque = VIVect3();
  }
  for (VIWalkCameraPhysics *c : {&currentCamera, &previousCamera}) {
    c->orbitVelocity = c->orbitTorque = VIVect3();
    c->distanceVelocity = c->distanceForce = 0.0f;
  }
  return 0;
}

int VIWalkCamera::Process(VICamera &camera, VIScene &scene, int toRenderer) {
  VIWalkControl::Process(0, scene);
  if (mode == VIWalkCameraAutoOrbit) {
    // The camera stays where it is in the world; its angle follows the body.
    const VIVect3 d = currentCamera.position - current.location;
    // Straight above or below the body there is no heading to read, so the old angle stays.
    if (d.x != 0.0f || d.z != 0.0f) currentCamera.orbit.x = std::atan2(d.x, d.z);
  }
  int64_t elapsed = scene.GetTime() - previousCamera.time;
  effect.Update(static_cast<float>(elapsed) * 0.001f);
  // No time has passed, but the body or a setter may have moved, so the camera is still placed
  // anew.
  if (elapsed == 0) {
    MoveCamera(scene);
    previousCamera = currentCamera;
  }
  while (elapsed > 0) {
    // Time beyond catchUpLimit is skipped without motion: with a limit of 200, a gap of 450 ms
    // jumps 250 and simulates the rest. This bounds the sweeps after a long pause.
    if (elapsed > catchUpLimit) {
      currentCamera.time = previousCamera.time + (elapsed - catchUpLimit);
      elapsed = catchUpLimit;
    } else {
      // The last slice may be shorter: 25 ms at a step of 10 run as 10, 10 and 5.
      const int64_t h = std::min<int64_t>(step, elapsed);
      currentCamera.time = previousCamera.time + h;
      UpdateCameraPhysics(static_cast<float>(h) * 0.001f);
      MoveCamera(scene);
      elapsed -= h;
    }
    // Needed in each pass, since the next slice counts its time from previousCamera.
    previousCamera = currentCamera;
  }
  ClearCameraForces();
  previousCamera.orbitTorque = currentCamera.orbitTorque;
  previousCamera.distanceForce = currentCamera.distanceForce;
  return SetCamera(camera, scene, toRenderer);
}

void VIWalkCamera::UpdateCameraPhysics(float t) {
  VIWalkCameraPhysics &c = currentCamera;
  // 1.
  const float d = std::pow(orbitDrag, t);
  // The angle moves by the old velocity, so it must be updated before the velocity is.
  c.orbit.x += (c.orbitTorque.x * (t * t) + c.orbitVelocity.x * t) * d;
  c.orbitVelocity.x = (c.orbitVelocity.x + c.orbitTorque.x * t) * d;
  c.orbitVelocity.y = c.orbitVelocity.z = 0.0f;
  // 2. The swing to a free angle.
  if (c.flags & VIWalkCameraAngleSeek) {
    // Shifts the target by whole turns to swing the short way: from 3.0 to -3.0 the target becomes
    // about 3.283, a move of 0.283 instead of 6.
    float target = c.angleTarget;
    while (target - c.orbit.x > kPi) target -= kTwoPi;
    while (c.orbit.x - target > kPi) target += kTwoPi;
    const float move = seekSpeed * t;
    if (std::fabs(target - c.orbit.x) <= move) {
      c.orbit.x = target;
      c.flags &= ~VIWalkCameraAngleSeek;
      // Cleared in both body states, or the flag would linger in one of them.
      current.state &= ~VIWalkCameraSwinging;
      previous.state &= ~VIWalkCameraSwinging;
    } else {
      c.orbit.x += target > c.orbit.x ? move : -move;
    }
  }
  // 3.
  c.orbit.x = std::fmod(c.orbit.x, kTwoPi);
  // 4.
  if (c.flags & VIWalkCameraPitchSeek) {
    const float move = seekSpeed * t;
    if (std::fabs(c.pitchTarget - c.orbit.y) <= move) {
      c.orbit.y = c.pitchTarget;
      c.flags &= ~VIWalkCameraPitchSeek;
    } else {
      c.orbit.y += c.pitchTarget > c.orbit.y ? move : -move;
    }
  }
  // 5.
  const float zd = std::pow(zoomDrag, t);
  c.distance += (c.distanceForce * (t * t) + c.distanceVelocity * t) * zd;
  c.distanceVelocity = (c.distanceVelocity + c.distanceForce * t) * zd;
  // 6.
  if (c.flags & VIWalkCameraZoomToMinimum) {
    // May overshoot; the clamp at the end brings the distance back to minDistance. The close zoom
    // needs its own stop, as closeDistance lies above that minimum. From 10 down to 3 takes about
    // 0.3 seconds.
    c.distance -= zoomInSpeed * t;
    if (c.distance <= minDistance) c.flags &= ~VIWalkCameraZoomToMinimum;
  } else if (c.flags & VIWalkCameraZoomToClose) {
    c.distance -= zoomInSpeed * t;
    if (c.distance <= closeDistance) {
      c.distance = closeDistance;
      c.flags &= ~VIWalkCameraZoomToClose;
    }
  }
  // 7.
  c.distance = std::max(minDistance, std::min(maxDistance, c.distance));
}

// Returns 1 for a hit, 0 for a clear path and -1 on failure, in which case travelled and stop are
// left unwritten. Either pointer may be null.
int VIWalkCamera::sweep(const VIVect3 &from, const VIVect3 &to, VIScene &scene, float *travelled, VIVect3 *stop) {
  if (!finite(from) || !finite(to)) return -1;
  VICollSphere sphere;
  if (sphere.Init(from, to, cameraRadius) < 0) return -1;
  VIWalkCameraFilter filter;
  filter.Init(ownActor);
  const int hit = scene.Collide(sphere, filter) ? 1 : 0;
  if (travelled) *travelled = sphere.GetHitDistance();
  if (stop) *stop = sphere.GetHitPoint();
  return hit;
}

// In auto orbit a blocked view is answered in stages over successive slices: zoom in to
// closeDistance, raise the pitch on a slope, swing to a free angle, and at last zoom to the
// minimum. The flags set here are carried out by UpdateCameraPhysics. The other modes simply stop
// the camera at the obstacle.
int VIWalkCamera::MoveCamera(VIScene &scene) {
  VIWalkCameraPhysics &c = currentCamera;
  const VIVect3 C = OrbitCentre();
  if (mode == VIWalkCameraAutoOrbit) {
    // No new decision while one of these moves is running, so that it can finish first.
    if (!(c.flags & (VIWalkCameraAngleSeek | VIWalkCameraZoomToClose | VIWalkCameraPitchSeek))) {
      // Tests defaultPitch and not the present pitch, so a raised camera comes down as soon as the
      // lower view is clear. The pitch is negated because a positive orbit pitch lifts the camera
      // above the centre.
      const int blocked = sweep(C, C + dir(c.orbit.x, -defaultPitch) * c.distance, scene, nullptr, nullptr);
      if (blocked < 0) return -1;
      if (!blocked) {
        if (c.orbit.y != defaultPitch) {
          c.pitchTarget = defaultPitch;
          c.flags |= VIWalkCameraPitchSeek;
        }
      } else if (c.distance > closeDistance) {
        c.flags |= VIWalkCameraZoomToClose;
      } else {
        const int high = sweep(C, C + dir(c.orbit.x, -raisedPitch) * c.distance, scene, nullptr, nullptr);
        if (high < 0) return -1;
        // With a unit normal, below 0.9 means a floor steeper than about 26 degrees.
        if (!high && current.floorNormal.y < 0.9f) {
          // On a slope a higher view clears what stands behind.
          if (c.orbit.y != raisedPitch) {
            c.pitchTarget = raisedPitch;
            c.flags |= VIWalkCameraPitchSeek;
          }
        } else {
          float free = c.orbit.x;
          const int found = FindOrbitAngle(c.orbit.x, scene, free);
          if (found < 0) return -1;
          // The search uses the previous pitch, so it can find the present angle free although the
          // test at defaultPitch was blocked; then nothing changes.
          if (found == 1 && free != c.orbit.x) {
            c.angleTarget = free;
            c.flags |= VIWalkCameraAngleSeek;
            // While the camera swings, view-relative input walks straight on.
            current.state |= VIWalkCameraSwinging;
          } else if (found == 0) {
            c.flags |= VIWalkCameraZoomToMinimum;
          }
        }
      }
    }
    c.position = C + dir(c.orbit.x, -c.orbit.y) * c.distance;
    return 0;
  }
  VIVect3 E;
  if (mode == VIWalkCameraChase)
    E = C - dir(current.orientation.x, current.orientation.y) * c.distance;
  else
    E = C + dir(c.orbit.x, -c.orbit.y) * c.distance;
  if (!collide) {
    c.position = E;
    return 0;
  }
  VIVect3 stop;
  if (sweep(C, E, scene, nullptr, &stop) < 0) return -1;
  // Only the position is shortened. The distance stays, so the camera moves back out once the way
  // is clear.
  c.position = stop;
  return 0;
}

float VIWalkCamera::candidate(float a, int i) const {
  static const float kOffsets[8] = {0.0f, kPi / 4, -kPi / 4, kPi / 2, -kPi / 2, 3 * kPi / 4, -3 * kPi / 4, kPi};
  // Tries the wanted angle, then 45, 90 and 135 degrees to either side, and the opposite last. The
  // first is returned untouched, which lets MoveCamera compare it exactly with the present angle.
  return i == 0 ? a : std::fmod(a + kOffsets[i], kTwoPi);
}

int VIWalkCamera::FindOrbitAngle(float a, VIScene &scene, float &out) {
  const VIVect3 C = OrbitCentre(true);
  for (int i = 0; i < 8; ++i) {
    const float x = candidate(a, i);
    const int hit = sweep(C, C + dir(x, -previousCamera.orbit.y) * previousCamera.distance, scene, nullptr, nullptr);
    if (hit < 0) return -1;
    if (!hit) {
      out = x;
      return 1;
    }
  }
  out = a;
  return 0;
}

// Takes the first clear angle, else the one where the sweep got farthest. Both return 0, unlike
// FindOrbitAngle, which reports 0 when nothing is free.
int VIWalkCamera::FindBestOrbitAngle(float a, VIScene &scene, float &out) {
  const VIVect3 C = OrbitCentre(true);
  // Starting below 0 lets a sweep that is blocked at once still count.
  float best = a, farthest = -1.0f;
  for (int i = 0; i < 8; ++i) {
    const float x = candidate(a, i);
    float travelled = 0.0f;
    const int hit = sweep(C, C + dir(x, -previousCamera.orbit.y) * previousCamera.distance, scene, &travelled, nullptr);
    if (hit < 0) return -1;
    if (!hit) {
      out = x;
      return 0;
    }
    if (travelled > farthest) {
      farthest = travelled;
      best = x;
    }
  }
  out = best;
  return 0;
}

int VIWalkCamera::SetCamera(VICamera &camera, VIScene &scene, int toRenderer) {
  VIVect3 eye, direction;
  switch (mode) {
    case VIWalkCameraFirstPerson:
      eye = current.location + VIVect3(0.0f, eyeHeight, 0.0f);
      direction = dir(current.orientation.x, current.orientation.y);
      break;
    case VIWalkCameraChase:
      eye = currentCamera.position;
      direction = dir(current.orientation.x, current.orientation.y);
      break;
    default:
      eye = currentCamera.position;
      // Looks from the camera to a point lookHeight above the body, smoothing included, so the
      // vector is not of unit length.
      direction = current.location + VIVect3(0.0f, current.smoothing + lookHeight, 0.0f) - eye;
      break;
  }
  effect.Apply(eye, direction);
  // The far plane is taken at the eye after the effect has moved it, which is where the scene is
  // drawn from.
  if (toRenderer && scene.GetRaster()) return camera(*scene.GetRaster(), eye, direction, scene.CalcFarPlane(eye));
  return camera(eye, direction);
}
