// The vehicle's rigid body: mass properties, the step's order, integration
// with the tilt limits and the one-step prediction, suspension, engine,
// driveline and tyres, the other forces, ground contact and the wheels.
#include "gamecore/props/vehicle.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "gamecore/props/vehiclekit.h"
#include "gamecore/world/world.h"
#include "platform/log.h"

using namespace vehiclekit;

// Drives a wheeled body from per-wheel contact data that one step leaves for the next: msg_run
// turns it into forces, integrates them, then corrects for walls and ground. Reset must run first,
// since it points spec at a row here and sets the starting pose. The code below reads entry 0 as
// the base gear ratio, 1 as the rpm ceiling, 2 to 11 as torque per thousand rpm, 12 for engine
// inertia and 14 for grip. The table has one row, so 0 is the one valid kind.
float allVehicleSpecs[1][16] = {{53.0f, 6000.0f, 110.0f, 110.0f, 110.0f, 110.0f, 110.0f, 55.0f, 2.2f, 0.0f, 0.0f,
                                 0.0f, 20.454546f, 0.4615384f, 0.335f, 0.03f}};
Vehicle* vehicleList[kMaxVehicles] = {};
int vehicleCount = 0;

void vehicleForgetAll() {
  for (Vehicle*& v : vehicleList) v = nullptr;
  vehicleCount = 0;
}

ParticleDef slideDustParticle(80, 80, 60, 60, 80, 80, 60, 0, 30.0f, 120.0f, 0.1f, 2, 0, 4, nullptr);
ParticleDef slideDustParticleDark(70, 70, 50, 60, 70, 70, 50, 0, 40.0f, 100.0f, 0.1f, 2, 0, 4, nullptr);
ParticleDef slideDustParticleBig(80, 80, 60, 60, 80, 80, 60, 0, 80.68f, 300.55f, 0.1f, 2, 0, 4, nullptr);
ParticleDef slideDustParticleBigDark(70, 70, 50, 60, 70, 70, 50, 0, 60.68f, 350.55f, 0.1f, 2, 0, 4, nullptr);
ParticleDef lavaGoopParticle(234, 61, 4, 128, 92, 88, 64, 22, 25.0f, 50.0f, -4.1f, 2, 1, 8, nullptr);
ParticleDef lavaSteamParticle(79, 65, 63, 81, 50, 40, 9, 12, 50.0f, 150.0f, -1.8f, 2, 0, 6, nullptr);

namespace {
// Used as a point of application, this is the body origin: zero lever arm, so a force there adds
// no torque.
const Point3 nullp = {0, 0, 0};
// Sentinel returned by rayHit and compared exactly. It is negative, as is the result for a mount
// below ground, so it has to be tested before the t < 0 case.
constexpr float kVehicleNoGround = -9999.0f;

// The torque table: spec[2 + i] is the torque at i thousand rpm.
float torqueAt(const float* spec, int i) { return spec[2 + i]; }

// q + q ⊗ (w/2, 0), normalised.
void turnQuat(Quat* q, Point3 w) {
  const Point3 h = mul(w, 0.5f);
  const Point3 v = {q->x, q->y, q->z};
  const Point3 c = cross(v, h);
  Quat d;
  d.x = q->w * h.x + c.x;
  d.y = q->w * h.y + c.y;
  d.z = q->w * h.z + c.z;
  d.w = -dot(v, h);
  q->x += d.x;
  q->y += d.y;
  q->z += d.z;
  q->w += d.w;
  quatNormalize(q);
}
}  // namespace

void* vehicleResource(const char* lump, const char* name) {
  if (!lumpQuery(lump) && !cdCheckForFileInCurrentLayer(lump)) return nullptr;
  return lumpFindResource(lump, name);
}

float vehicleAcos(float x) { return std::acos(clampf(x, -1.0f, 1.0f)); }

// Engine turns per wheel turn. A zero gearDivisor means no division, leaving spec[0] itself.
float Vehicle::gearRatio() const { return gearDivisor != 0.0f ? spec[0] / gearDivisor : spec[0]; }

// ---- mass and settings ---------------------------------------------------------------------------

void Vehicle::setMassAndIBody() {
  // A missing or negative massParam becomes 1, so invMass stays finite.
  mass = massParam > 0.0f ? massParam : 1.0f;
  invMass = 1.0f / mass;
  const float w = sizeX / kVehicleUnits, l = sizeY / kVehicleUnits, h = sizeZ / kVehicleUnits;
  // Solid-box inertia about the body axes, in metres: the x axis sees height and length, y sees
  // width and height, z sees width and length.
  inertia[0] = mass * (h * h + l * l) / 12.0f;
  inertia[1] = mass * (w * w + h * h) / 12.0f;
  inertia[2] = mass * (w * w + l * l) / 12.0f;
  // A zero inertia gets a zero inverse, so torque about that axis has no effect instead of
  // dividing by zero.
  for (int i = 0; i < 3; ++i) invInertia[i] = inertia[i] > 0.0f ? 1.0f / inertia[i] : 0.0f;
}

// Mass and inertia are computed from massParam and the sizes as they stand here, so later edits to
// those fields do nothing until this runs again. set is pure virtual, so neither this nor Reset
// may be called from Vehicle's own constructor.
void Vehicle::refreshSettings() {
  set();
  setMassAndIBody();
  buildCollisionInfo();
}

void Vehicle::useUnits(const int (&unitOfWheel)[kVehicleWheels]) {
  // Wheels share the two units by pointer: changing one unit retunes every wheel mapped to it, and
  // the indices must be 0 or 1. The pointers lead into this very object, so a bytewise copy would
  // still use the original's units.
  for (int i = 0; i < kVehicleWheels; ++i) suspension[i] = &units[unitOfWheel[i]];
}

void Vehicle::addWheel(const char* modelName, int driven, float steerFactor, float x, float y, float z) {
  if (wheelCount >= kVehicleWheels) return;
  // A slot at wheelCount can still hold a wheel if the count was lowered to rebuild the set; it is
  // freed before being replaced.
  if (wheels[wheelCount]) {
    delete wheels[wheelCount];
    wheels[wheelCount] = nullptr;
  }
  mount[wheelCount] = {x, y, z};
  Wheel* w = new Wheel(modelName, driven, steerFactor, this, wheelCount);
  // A wheel the lump lacks, or one of no height, cannot roll: the vehicle
  // goes without it rather than dividing by its size.
  if (w && (!w->model || w->radius <= 0.0f)) {
    hostPrintf("Vehicle: wheel \"%s\" of %s %s; left out\n", modelName, lumpName,
               w->model ? "has no height" : "is missing");
    delete w;
    w = nullptr;
  }
  if (!w) return;
  // The count grows only for a wheel that was kept. After a rejected wheel the next one takes its
  // index, and with it that index's mount and suspension unit.
  wheels[wheelCount++] = w;
  drivenCount = 0;
  for (int i = 0; i < wheelCount; ++i)
    if (wheels[i]->driven) drivenCount += 1.0f;
}

void Vehicle::Reset(int kind) {
  refreshSettings();
  spec = allVehicleSpecs[kind];
  pos = startPos;
  vel = angVel = Point3{0, 0, 0};
  lastRunFrame = frameNm;
  reverse = 0;
  desiredSpeed = scriptSteer = 0.0f;
  scriptGas = 0;
  Matrix34 m;
  matMakeTransYaw(&m, Point3{0, 0, 0}, static_cast<short>(startYaw + 16384));
  // quat is the orientation that gets integrated and rot is derived from it, so the starting
  // matrix is converted to a quaternion and back to make the two agree.
  matToQuaternion(&quat, &m);
  quatToMat(&rot, &quat);
  for (int i = 0; i < kVehicleWheels; ++i) compression[i] = prevCompression[i] = 0.0f;
  rpm = throttle = brake = steerAngle = prevSteerInput = reentryDelay = 0.0f;
  waiting = showHelp = 0;
  steerSoundDelay = gasSoundDelay = wallSoundDelay = 0;
  // Zero without driven wheels, so the engine's torque share becomes zero rather than a division
  // by zero.
  invDrivenCount = drivenCount > 0.0f ? 1.0f / drivenCount : 0.0f;
  engineInertia = 0.08f * spec[12];
  for (int i = 0; i < wheelCount; ++i) wheels[i]->Reset();
  for (int i = 0; i < wheelCount; ++i) {
    if (!wheels[i]->driven) continue;
    // Rpm ceiling through the gearing to wheel turns per second, times circumference, gives metres
    // per second. At 6000 rpm, ratio 53 and a 3 m circumference that is about 5.7. The first
    // driven wheel decides.
    topSpeed = spec[1] / gearRatio() / 60.0f * wheels[i]->circumference;
    break;
  }
  buildCollisionBox();
  objectUpdateInGrid(this);
}

// ---- forces and integration --------------------------------------------------------------------

void Vehicle::startForces() { force = torque = Point3{0, 0, 0}; }

// Takes mixed frames: at is a body-frame offset in world units, f a world-frame force in newtons.
// Force is summed in the world frame and torque in the body frame, matching how getNewRotAndPos
// consumes them. A nonzero guess sends both to the trial sums, leaving the real ones untouched.
void Vehicle::accumForceAndTorque(const Point3* at, const Point3* f, int guess) {
  const Point3 r = mul(*at, 1.0f / kVehicleUnits);
  const Point3 t = cross(r, toBody(rot, *f));
  Point3& T = guess ? guessTorque : torque;
  Point3& F = guess ? guessForce : force;
  T = add(T, t);
  F = add(F, *f);
}

// L is world up with its part along the forward axis removed, so the right axis is at 90 degrees
// to it when level and the result is 0. With the nose level and the right side raised 30 degrees
// the dot product is 0.5, acos gives 60 and the roll is -30.
float Vehicle::currentRoll() {
  const Point3 F = mul(row(rot, 1), -1.0f);
  const Point3 L = cross(cross(F, Point3{0, 0, 1}), F);
  return vehicleAcos(dot(L, row(rot, 0))) * kDegrees - 90.0f;
}

float Vehicle::currentPitch() {
  const Point3 F = mul(row(rot, 1), -1.0f);
  const Point3 U = {rot.m[0][2], rot.m[1][2], rot.m[2][2]};
  return vehicleAcos(dot(F, U)) * kDegrees - 90.0f;
}

// Updates velocities first and then moves with the new ones. f is in the world frame, t and angVel
// are in the body frame, and the fourth argument is ignored.
void Vehicle::getNewRotAndPos(Point3* f, Point3* t, float dt, int, int predicting) {
  vel = add(vel, mul(*f, invMass * dt));
  angVel.x += t->x * invInertia[0] * dt;
  angVel.y += t->y * invInertia[1] * dt;
  angVel.z += t->z * invInertia[2] * dt;
  const float roll = currentRoll();
  // Beyond a tilt limit just the rate that would tip the vehicle further is dropped; a rate
  // bringing it back is kept, so it can recover.
  if ((roll <= -rollLimit && angVel.y < 0.0f) || (roll >= rollLimit && angVel.y > 0.0f)) angVel.y = 0.0f;
  const float pitch = currentPitch();
  if ((pitch <= -pitchLimit && angVel.x < 0.0f) || (pitch >= pitchLimit && angVel.x > 0.0f)) angVel.x = 0.0f;
  // vel is in metres per second and pos in world units: 1 m/s moves 39 * 0.02 = 0.78 units per
  // step.
  pos = add(pos, mul(vel, kVehicleUnits * dt));
  changeOrientation(mul(angVel, dt));
  // A trial move must not disturb the collision box or the object grid. It also clears backedUp,
  // which lets backupJustForces work once more.
  if (predicting) {
    backedUp = 0;
    return;
  }
  buildCollisionBox();
  objectUpdateInGrid(this);
}

void Vehicle::changeOrientation(Point3 w) {
  turnQuat(&quat, w);
  quatToMat(&rot, &quat);
}

// World velocity, in metres per second, of a point fixed to the body: linear velocity plus spin
// times lever arm. p is a world position, not a body offset.
void Vehicle::getParticleVelocity(Point3* out, const Point3* p) {
  const Point3 w = toWorld(rot, angVel);
  *out = add(vel, cross(w, mul(sub(*p, pos), 1.0f / kVehicleUnits)));
}

// Opens a trial step that stopGuessForce must close. There is one set of saved values, so trials
// cannot nest. rot is not saved because it can be rebuilt from quat.
void Vehicle::startGuessForce() {
  savedVel = vel;
  savedAngVel = angVel;
  savedPos = pos;
  savedQuat = quat;
  guessForce = guessTorque = Point3{0, 0, 0};
}

// Moves the body one step under the trial forces alone, records where it ends up, then restores
// the real state. Gravity and tyre forces are not part of this prediction.
void Vehicle::stopGuessForce() {
  getNewRotAndPos(&guessForce, &guessTorque, kVehicleStep, 0, 1);
  predictedPos = pos;
  predictedRot = rot;
  vel = savedVel;
  angVel = savedAngVel;
  pos = savedPos;
  quat = savedQuat;
  quatToMat(&rot, &quat);
}

void Vehicle::queryGuessPosition(Point3* out, Point3* local) { *out = add(toWorld(predictedRot, *local), predictedPos); }

// Takes this step's forces back out of the velocities and empties the sums, so integrating again
// moves the body without adding them a second time. backedUp guards against subtracting twice.
void Vehicle::backupJustForces() {
  if (backedUp) return;
  vel = sub(vel, mul(force, invMass * kVehicleStep));
  angVel.x -= torque.x * invInertia[0] * kVehicleStep;
  angVel.y -= torque.y * invInertia[1] * kVehicleStep;
  angVel.z -= torque.z * invInertia[2] * kVehicleStep;
  force = torque = Point3{0, 0, 0};
  backedUp = 1;
}

// Steps position and orientation back by one step, using the velocities left after the forces are
// removed. The move is reversed even if the forces had already been taken out.
void Vehicle::backup() {
  backupJustForces();
  pos = sub(pos, mul(vel, kVehicleUnits * kVehicleStep));
  changeOrientation(mul(angVel, -kVehicleStep));
}

// ---- suspension ----------------------------------------------------------------------------------

void Vehicle::doSuspension() {
  float f0[kVehicleWheels] = {};
  startGuessForce();
  for (int i = 0; i < wheelCount; ++i) {
    const VehicleSuspension* s = suspension[i];
    const float c = compression[i];
    if (!s || c == 0.0f) continue;
    float F = -s->spring * c;
    // msg_run clears impulseThisStep after the forces are computed, so a value seen here was set
    // later in the previous step. Damping is left out then.
    if (!impulseThisStep) {
      const float d = c < prevCompression[i] ? s->damping * s->reboundFactor : s->damping;
      // The factor 50 is 1 / 0.02 s, turning a per-step change into a rate. With spring 10000,
      // damping 500 and compression going from 0.28 to 0.30, F is -3000 - 500 = -3500, which along
      // down is a 3500 N push upward.
      F -= d * (c - prevCompression[i]) * 50.0f;
    }
    f0[i] = F;
    const Point3 f = mul(down, F);
    accumForceAndTorque(&contactLocal[i], &f, 1);
  }
  stopGuessForce();
  const Point3 D = mul(row(predictedRot, 2), -1.0f);
  for (int i = 0; i < wheelCount; ++i) {
    const VehicleSuspension* s = suspension[i];
    if (!s) continue;
    float P = 0.0f;
    if (f0[i] != 0.0f && s->restLength > 0.0f) {
      Point3 p;
      queryGuessPosition(&p, &contactLocal[i]);
      // Travel of the contact point along the predicted down axis, as a fraction of the rest
      // length, is added to the compression. With a 0.5 m rest length (19.5 units), sinking 3.9
      // units adds 0.2.
      P = compression[i] + dot(D, sub(p, contact[i])) / (s->restLength * kVehicleUnits);
    }
    // An airborne wheel has no first force, so P stays 0 and it is skipped here.
    if (compression[i] == 0.0f && P == 0.0f) continue;
    float F1 = -s->spring * P;
    if (!impulseThisStep) {
      const float d = P < prevCompression[i] ? s->damping * s->reboundFactor : s->damping;
      F1 -= d * (P - prevCompression[i]) * 50.0f;
    }
    const Point3 f = mul(down, (f0[i] + F1) * 0.5f);
    accumForceAndTorque(&contactLocal[i], &f, 0);
  }
}

// ---- engine, driveline and tyres ---------------------------------------------------------------

float Vehicle::getEngineTorque() {
  if (hold) return 0.0f;
  const int i = static_cast<int>(rpm * 0.001f);
  const int i0 = i < 10 ? i : 9;
  const int i1 = i + 1 < 10 ? i + 1 : 9;
  const float T = torqueAt(spec, i0) + (torqueAt(spec, i1) - torqueAt(spec, i0)) * (rpm - 1000.0f * i0) * 0.001f;
  if (throttle == 0.0f) return -rpm * engineBrake;
  return T * throttle;
}

// Share of the grip limit available in the force's direction: 1 along the rolling direction,
// sideGrip straight across it. With sideGrip 0.6 and a force 60 degrees off forward it is 0.6 +
// 0.4 * 0.5 = 0.8.
float Vehicle::scalePatchLimit(int i, const Point3* f) {
  const Point3 u = unit(*f);
  return sideGrip + (1.0f - sideGrip) * std::fabs(dot(u, wheelForward[i]));
}

// Every wheel first takes the speed the ground gives it, then driven wheels are overridden with
// the engine's. At 5300 rpm, ratio 53 and brake 0.25 a driven wheel turns at 75 rpm; full brake
// locks it.
void Vehicle::doDifferential() {
  const float ratio = gearRatio();
  for (int i = 0; i < wheelCount; ++i) wheels[i]->SetNaturalRPM();
  for (int i = 0; i < wheelCount; ++i) {
    if (!wheels[i]->driven) continue;
    float r = ratio != 0.0f ? rpm / ratio * (1.0f - brake) : 0.0f;
    if (reverse) r = -r;
    wheels[i]->ModifyRPM(r);
  }
}

// Works in four stages: grip and rolling direction per wheel, engine speed from the driven wheels,
// tyre forces, then the engine's reaction. It reads contact points, velocities, normals and wheel
// rotations left by the last finalizePosition.
void Vehicle::doDriveline() {
  const float grip = spec[14] * 0.115385f * gripScale;
  const float s = 0.4f / spec[14];
  for (int i = 0; i < wheelCount; ++i) {
    const VehicleSuspension* unitOf = suspension[i];
    if (compression[i] == 0.0f || !unitOf) {
      patchLimit[i] = 0.0f;
      wheelForward[i] = Point3{0, 0, 0};
      continue;
    }
    // Spring load times grip. The tyre loop uses the value twice: as force per metre per second of
    // skid and as the basis of the maximum force.
    patchLimit[i] = compression[i] * unitOf->spring * grip;
    const Point3 axis = row(wheels[i]->rot, 0);
    // Angle in degrees between the axle and the ground plane, 0 when the wheel stands upright on
    // it.
    float a = 90.0f - vehicleAcos(std::fabs(dot(groundNormal[i], axis))) * kDegrees;
    const float limit = camberLimit * s;
    if (a < camberDeadZone * s) a = 0.0f;
    if (a > limit) a = limit;
    // Grip falls with the square root of the lean: a quarter of the limit already halves it, and
    // the full limit leaves none.
    if (limit > 0.0f) patchLimit[i] *= std::fmin(1.0f, 1.0f - std::sqrt(a / limit));
    const Point3 n = groundNormal[i];
    const Point3 u = mul(row(wheels[i]->rot, 1), -1.0f);
    // The wheel's forward axis projected onto the ground plane, so drive and skid forces act along
    // the surface.
    wheelForward[i] = unit(cross(unit(cross(n, u)), n));
  }
  // The engine follows what the driven wheels' rolling implies.
  const float ratio = gearRatio();
  float sum = 0.0f;
  int touching = 0;
  for (int i = 0; i < wheelCount; ++i) {
    if (!wheels[i]->driven || compression[i] == 0.0f) continue;
    // naturalRpm still holds the previous step's value here; doDifferential refreshes it further
    // down.
    sum += wheels[i]->naturalRpm * ratio;
    ++touching;
  }
  float w = touching ? sum / touching : wheelRpm;
  if (touching && reverse) w = -w;
  w = clampf(w, 0.0f, spec[1]);
  // Engine speed shifts by the change in wheel-implied speed instead of being set to it, which
  // preserves any slip between them. With wheelRpm 2000, w 2100 and rpm 2300 the engine goes to
  // 2400. With no driven wheel touching, w equals wheelRpm and rpm stays put.
  rpm = clampf(rpm + w - wheelRpm, 0.0f, spec[1]);
  wheelRpm = w;
  // Has to follow both the new rpm and the wheelForward loop, since the wheel speeds are computed
  // from them.
  doDifferential();
  const float T = getEngineTorque() * driveScale;
  float drive = 0.0f, road = 0.0f;
  for (int i = 0; i < wheelCount; ++i) {
    if (compression[i] == 0.0f) continue;
    Wheel* W = wheels[i];
    const Point3 n = groundNormal[i];
    const Point3 v = contactVel[i];
    const Point3 vt = sub(v, mul(n, dot(n, v)));
    const float surface = W->rpm * W->circumference / 60.0f;
    // Ground velocity minus tread speed. A freely rolling wheel has no skid, so it feels no tyre
    // force; a locked one skids at the full ground speed.
    const Point3 skid = sub(vt, mul(wheelForward[i], surface));
    Point3 F = mul(skid, -patchLimit[i]);
    if (W->driven) {
      float t = T * invDrivenCount;
      if (reverse) t = -t;
      drive += t;
      // Torque at the engine becomes a push at the tread: 55 per wheel at ratio 53 and radius 0.5
      // m gives 5830 N.
      F = add(F, mul(wheelForward[i], t * ratio / W->radius));
    }
    // The limit depends on the direction of the combined skid and drive force, so it can be
    // computed only once both are in F.
    float limit = patchLimit[i] * scalePatchLimit(i, &F);
    if (W->inWater) limit *= waterGrip;
    patchLimit[i] = limit;
    const float magnitude = length(F);
    if (magnitude > limit) {
      // The dust drifts against the unclamped force, faster the further it
      // overloads the tyre.
      const Point3 dustVel = limit > 0.0f ? mul(F, -0.25f / limit) : Point3{0, 0, 0};
      F = limit > 0.0f ? mul(F, limit / magnitude) : Point3{0, 0, 0};
      if (!W->inWater) {
        Point3 at = contact[i];
        at.x += static_cast<float>(eRand() % 12 - 6);
        at.y += static_cast<float>(eRand() % 12 - 6);
        at.z += static_cast<float>(eRand() % 12 - 6);
        Point3 v = dustVel;
        const bool dark = eRand() & 1;
        // More than eight times over the limit selects the larger dust; a random bit picks the
        // shade.
        ParticleDef* def = magnitude > 8.0f * limit ? (dark ? &slideDustParticleBigDark : &slideDustParticleBig)
                                                    : (dark ? &slideDustParticleDark : &slideDustParticle);
        P_AddParticle(def, &at, &v, 0.0f);
      }
    }
    // Spray is tied to wheel indices 1 and 2, so the order of a kind's addWheel calls decides
    // which wheels throw it.
    if (W->inWater && throttle > 0.25f && (i == 1 || i == 2)) {
      for (int k = 0; k < 3; ++k) {
        const float r1 = eRandf() * 2.0f - 1.0f, r2 = eRandf() * 2.0f - 1.0f, r3 = eRandf();
        const float r4 = eRandf(), r5 = eRandf();
        Point3 gv = mul(row(W->rot, 1), reverse ? -rpm * 0.005f : rpm * 0.005f);
        gv.x += r1 * 10.0f;
        gv.y += r2 * 10.0f;
        gv.z = 10.0f + 20.0f * r3;
        Point3 at = add(add(contact[i], mul(row(rot, 1), 24.0f * (r4 - 0.5f))), mul(row(rot, 2), 12.0f * r5));
        P_AddParticle(&lavaGoopParticle, &at, &gv, 0.0f);
      }
    }
    // Uses the clamped force: what the road returns to the engine as torque. When a tyre breaks
    // loose this falls short of drive, and the difference speeds the engine up.
    if (W->driven && ratio != 0.0f) road += dot(F, wheelForward[i]) * W->radius / ratio;
    accumForceAndTorque(&contactLocal[i], &F, 0);
  }
  if (drivenCount > 0.0f && engineInertia > 0.0f) {
    // With inertia 0.08 * 20.45 = 1.636 and two driven wheels, a surplus of 11 changes rpm by 11 /
    // 3.27 * 150 * 0.02, about 10 per step. In reverse the torques are negative, hence the flipped
    // sign below.
    const float d = (drive - road) / (engineInertia * drivenCount) * 150.0f * kVehicleStep;
    const float old = rpm;
    rpm = reverse ? rpm - d : rpm + d;
    // Keeps the engine from overshooting the road speed w in a single step. Going forward, a rise
    // that crosses w stops there, and a drop of more than 1 that ends below w is lifted back to
    // it. Without road force the engine revs freely.
    if (road != 0.0f) {
      if (d > 1.0f && old < w && w < rpm) rpm = w;
      else if (d < -1.0f && rpm < w) rpm = w;
    }
  }
  rpm = clampf(rpm, 0.0f, spec[1]);
}

// ---- other forces --------------------------------------------------------------------------------

void Vehicle::doMisc() {
  if (!(noGravity & 1)) {
    const Point3 g = {0, 0, -10.0f * mass};
    accumForceAndTorque(&nullp, &g, 0);
  }
  if (!impulseThisStep) {
    for (int i = 0; i < wheelCount; ++i) {
      // The force lies along the contact velocity, so the coefficient's sign matters: a negative
      // one slows the vehicle. Compression is not checked, so wheels off the ground count too.
      const float coef = wheels[i]->inWater ? rollDragWater : rollDragGround;
      const Point3 f = mul(contactVel[i], coef / kVehicleUnits * mass);
      accumForceAndTorque(&contactLocal[i], &f, 0);
    }
  }
  for (int seat = 0; seat < kVehicleSeats; ++seat) {
    if (!seatChanged[seat]) continue;
    Point3 at;
    getSeatPosition(seat, &at);
    const Point3 local = toBody(rot, sub(at, pos));
    // A one-step jolt at the seat, downward for a positive change and upward for a negative one.
    // Clearing the entry afterwards keeps it from repeating.
    const Point3 f = {0, 0, -static_cast<float>(seatChanged[seat]) * 1590.909f};
    accumForceAndTorque(&local, &f, 0);
    seatChanged[seat] = 0;
  }
  if (stackCount > 0 && (driver != -1 || npcDriver)) {
    // A negative speed means no puff. Full throttle puffs every step, zero throttle every seventh
    // frame, and anything between gives none.
    float puffSpeed = -1.0f;
    if (throttle == 1.0f) puffSpeed = 10.0f + 50.0f * eRandf();
    else if (throttle == 0.0f && frameNm % 7 == 0) puffSpeed = 5.0f + 25.0f * eRandf();
    if (puffSpeed >= 0.0f) {
      const float* st = stacks[frameNm % stackCount];
      Point3 at = add(pos, toWorld(rot, Point3{st[0], st[1], st[2]}));
      Point3 b;
      // Redraws until the point lies inside the unit sphere, so the scatter favours no direction,
      // as the corners of a cube would.
      do {
        b = {eRandf() * 2.0f - 1.0f, eRandf() * 2.0f - 1.0f, eRandf() * 2.0f - 1.0f};
      } while (dot(b, b) > 1.0f);
      Point3 pv;
      getParticleVelocity(&pv, &at);
      Point3 v = add(add(mul(toWorld(rot, Point3{st[3], st[4], st[5]}), puffSpeed), mul(b, 4.0f)), pv);
      P_AddParticle(&lavaSteamParticle, &at, &v, 0.0f);
    }
  }
}

// ---- ground contact ------------------------------------------------------------------------------

float Vehicle::rayHit(Point3* from, Point3*, float len, Point3* normal) {
  if (!world || worldTestForbidden(world, *from, 16.0f) == 1.0f) return kVehicleNoGround;
  const float h = worldFindHeight(world, *from, 16.0f);
  *normal = Point3{0, 0, 1};
  return len > 0.0f ? (from->z - h) / len : kVehicleNoGround;
}

// Rebuilds the wheel contact data the next step's forces depend on. Returns 1 as soon as a mount
// below ground gets an impulse, leaving the remaining wheels and contact points unrefreshed; the
// caller is expected to integrate and call again.
int Vehicle::finalizePosition() {
  down = mul(row(rot, 2), -1.0f);
  for (int i = 0; i < wheelCount; ++i) mountWorld[i] = add(pos, toWorld(rot, mount[i]));
  objectUpdateInGrid(this);
  for (int i = 0; i < wheelCount; ++i) {
    const float rest = suspension[i] ? suspension[i]->restLength * kVehicleUnits : 0.0f;
    Point3 normal = {0, 0, 1};
    const float t = rayHit(&mountWorld[i], &down, rest, &normal);
    prevCompression[i] = compression[i];
    compression[i] = 0.0f;
    if (t == kVehicleNoGround || t >= 1.0f) continue;
    if (t < 0.0f) {
      Point3 v;
      getParticleVelocity(&v, &mountWorld[i]);
      if (impulse(&mountWorld[i], &normal, &v, 0.5f, 0, 0)) return 1;
    }
    // A mount 11.7 units up on a 19.5-unit rest length has t = 0.6 and compression 0.4. The value
    // passes 1 if the mount is underground and no impulse was applied.
    compression[i] = 1.0f - t;
    groundNormal[i] = normal;
  }
  for (int i = 0; i < wheelCount; ++i) {
    const float rest = suspension[i] ? suspension[i]->restLength * kVehicleUnits : 0.0f;
    // An uncompressed wheel hangs at its full rest length, so the point is defined even in the
    // air.
    contact[i] = add(mountWorld[i], mul(down, rest * (1.0f - compression[i])));
    contactLocal[i] = toBody(rot, sub(contact[i], pos));
    getParticleVelocity(&contactVel[i], &contact[i]);
    wheels[i]->FinalizePosition();
  }
  resolveCreatureCollisions();
  speed = length(vel);
  lastRunFrame = frameNm;
  return 0;
}

// ---- the step ------------------------------------------------------------------------------------

void Vehicle::msg_run() {
  if (objectIsOffGrid(this)) return;
  if (reentryDelay != 0.0f) reentryDelay = std::fmax(0.0f, reentryDelay - 1.2f);
  if (gameLineUpdatePosition(&path)) pathPoint = add(pos, toWorld(rot, Point3{0, -sizeY / 2.0f, 0}));
  drivingMessages();
  startForces();
  if (npcDriver) doAI();
  doSteering();
  doBrakes();
  doThrottle();
  // A kind that returns nonzero supplies its own forces and skips suspension, driveline and the
  // rest, gravity included.
  if (!doMyUniqueForces()) {
    doSuspension();
    doDriveline();
    doMisc();
  }
  eventCurRPM();
  // Held or nearly still without throttle, the vehicle is not integrated at all, so leftover
  // spring and tyre forces cannot make it creep. A recent impulse lifts the standstill rule, but
  // not the hold.
  if (hold || (!impulseThisStep && throttle == 0.0f && speed < 0.25f)) {
    vel = Point3{0, 0, 0};
  } else {
    getNewRotAndPos(&force, &torque, kVehicleStep, 0, 0);
  }
  // Cleared after the forces and the standstill test have read it, and before the collision work,
  // so anything set below lasts into the next step.
  impulseThisStep = 0;
  int n = 0, k = 0;
  for (;;) {
    for (int check = 0; check < 5; ++check) {
      if (!checkWallCollision()) break;
      ++n;
      getNewRotAndPos(&force, &torque, kVehicleStep, 0, 0);
    }
    // Four or more wall hits in a pass mean that pushing out is not settling, so the move is taken
    // back instead.
    if (n >= 4) backup();
    if (wallSoundDelay) --wallSoundDelay;
    // Up to three ground impulses are each followed by a new integration and fresh wall checks.
    // The cap guarantees the loop ends even if a mount stays below ground.
    if (finalizePosition() == 1 && k < 3) {
      ++k;
      getNewRotAndPos(&force, &torque, kVehicleStep, 0, 0);
      n = 0;
      continue;
    }
    break;
  }
  checkVehicleCollision();
  seatPass();
}

// ---- wheels --------------------------------------------------------------------------------------

Wheel::Wheel(const char* modelName, int isDriven, float steer, Vehicle* v, int i)
    : GameObject(v->pos, nullptr, nullptr) {
  flags |= 0x4001;
  vehicle = v;
  index = i;
  driven = isDriven;
  steerFactor = steer;
  model = static_cast<_modelHeader*>(vehicleResource(v->lumpName, modelName));
  char textureName[64];
  std::snprintf(textureName, sizeof textureName, "%s", modelName);
  // Both suffixes are four characters, so the swap in place keeps the terminator and anything
  // after the suffix intact.
  if (char* dot = std::strstr(textureName, ".vif")) std::memcpy(dot, ".tex", 4);
  texture = static_cast<_texture*>(vehicleResource(v->lumpName, textureName));
  animInitState(&anim);
  objectAddToRunList(this);
  cullRadius = 24;
  if (model) {
    chunks = modelGetActiveChunks(model, 0);
    int x0, y0, z0, x1, y1, z1;
    modelGetBoundingBox(model, static_cast<long>(chunks), &x0, &y0, &z0, &x1, &y1, &z1);
    // Half the model's height in metres, halved in whole units first: 39 units gives 19, or about
    // 0.487 m. This member hides GameObject::radius, a separate field in world units, so the two
    // must be kept apart.
    this->radius = static_cast<float>((z1 - z0) / 2) / kVehicleUnits;
  } else {
    this->radius = 0.0f;
  }
  circumference = 2.0f * 3.14159265f * this->radius;
  // The object's own collision cylinder stays 24 units wide.
  GameObject::radius = 24.0f;
}

void Wheel::Reset() {
  inWater = 0;
  spin = naturalRpm = rpm = 0.0f;
}

// Ground speed along the rolling direction as wheel rpm: 5 m/s on a 2.5 m circumference is 120. An
// airborne wheel keeps its last values.
void Wheel::SetNaturalRPM() {
  if (vehicle->compression[index] == 0.0f || circumference <= 0.0f) return;
  naturalRpm = rpm = dot(vehicle->wheelForward[index], vehicle->contactVel[index]) / circumference * 60.0f;
}

void Wheel::FinalizePosition() {
  rot = vehicle->rot;
  const VehicleSuspension* s = vehicle->suspension[index];
  const float rest = s ? s->restLength * kVehicleUnits : 0.0f;
  // Puts the hub one wheel radius above the contact point along the body's up axis, so the tread
  // meets the ground at any compression.
  pos = add(vehicle->mountWorld[index],
            mul(row(rot, 2), radius * kVehicleUnits - rest * (1.0f - vehicle->compression[index])));
  objectUpdateInGrid(this);
  if (steerFactor != 0.0f) matRot(&rot, 2, degreesToAngle(vehicle->steerAngle * steerFactor));
  // Degrees per step: rpm / 60 * 360 * 0.02. At 100 rpm the wheel turns 12 degrees.
  spin += rpm * 0.12f;
  if (spin >= 360.0f) spin -= 360.0f;
}

void Wheel::msg_run() {
  if (!vehicle) return;
  anim.flags = vehicle->anim.flags;
  if (!world) return;
  const Point3 probe = {pos.x, pos.y, pos.z - radius * kVehicleUnits};
  // The vehicle reads this flag in its tyre and drag code, where water changes the grip and the
  // drag coefficient.
  inWater = worldCheckForWater(world, probe, 24.0f, nullptr);
  if (!inWater) return;
  const int v = static_cast<int>(length(vehicle->contactVel[index]));
  // Speed is cut to whole metres per second, and handling 0 apart avoids a modulo by zero. While
  // moving, the chance of a ripple is half of (v - 1) / v: none at 1, three in eight at 4.
  if (v <= 0) {
    if (eRand() % 20 == 0) worldPerturbWater(world, probe, 400.0f, 24.0f);
  } else if ((eRand() & 1) && eRand() % v != 0) {
    worldPerturbWater(world, probe, 100.0f * v, 24.0f);
  }
}

void Wheel::msg_draw() {
  if (!model || !vehicle) return;
  Matrix34 m;
  const float side = vehicle->mount[index].x > 0.0f ? 1.0f : -1.0f;
  for (int k = 0; k < 3; ++k) {
    // Negating the x row mirrors the wheel, so one model serves both sides of the vehicle.
    m.m[0][k] = rot.m[0][k] * side;
    m.m[1][k] = rot.m[1][k];
    m.m[2][k] = rot.m[2][k];
  }
  m.m[3][0] = pos.x;
  m.m[3][1] = pos.y;
  m.m[3][2] = pos.z;
  // Spin is applied to the drawing matrix alone. rot must stay unspun because doDriveline takes
  // the wheel's forward direction from its second row.
  matRot(&m, 0, degreesToAngle(spin));
  modelDraw(model, texture, 1, pos, &m, nullptr, static_cast<unsigned long>(chunks), nullptr, 0);
  modelResetOptionalParams();
}
