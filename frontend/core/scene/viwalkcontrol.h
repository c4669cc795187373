// Walking a body through a front-end scene: control input (walk, run, turn,
// pitch, swim) becomes forces, integrated with drag and gravity in fixed
// 32 ms steps on the scene clock; a sphere swept through the scene slides the
// body along obstacles, floor probes keep it on the floor (smoothing steps
// with a decaying visual offset), and the liquid volumes of the world set
// what it swims in and where their surfaces are. The locomotion animation of
// a character follows from what the body did.
//
// Scene units, radians, milliseconds of scene time; y is up. Nothing here
// allocates: a body can be stepped every frame.
#pragma once

#include <cstdint>

#include "frontend/core/sprites/visprite.h"
#include "frontend/core/math/vivect.h"

class VIScene;
class VICSprite;

// The state bits of a body.
enum : int32_t {
  VIWalkOnFloor = 0x1,
  VIWalkTouching = 0x2,
  VIWalkInWater = 0x4,
  VIWalkWaterSurface = 0x8,
  VIWalkInLava = 0x10,
  VIWalkLavaSurface = 0x20,
  VIWalkInSlime = 0x40,
  VIWalkSlimeSurface = 0x80,
  VIWalkTurnToTarget = 0x100,
  VIWalkCameraSwinging = 0x200,
  VIWalkOnWorld = 0x400,
  VIWalkInMud = 0x800,
  VIWalkMudSurface = 0x1000,
  VIWalkFeetInMud = 0x2000,
  VIWalkInLiquidMask = 0x18FC,
  VIWalkUnderLiquidMask = 0x854,
  VIWalkAtSurfaceMask = 0x10A8,
  VIWalkSteerableMask = 0x18FF,
};

// One snapshot of a walked body.
struct VIWalkPhysics {
  int64_t time = 0;
  VIVect3 location;     // the feet
  VIVect3 orientation;  // heading, pitch, roll
  VIVect3 velocity;
  VIVect3 angularVelocity;
  VIVect3 force;
  VIVect3 torque;
  int32_t state = 0;
  float floorHeight = 0.0f;
  int32_t locomotion = 0;  // the character animation chosen
  float smoothing = 0.0f;  // visual height offset hiding steps
  float targetHeading = 0.0f;
  VIVect3 floorNormal;

  // Where to show the body.
  VIVect3 GetSmoothLocation() const { return VIVect3(location.x, location.y + smoothing, location.z); }
};

// Characters are never floor.
class VIWalkFloorFilter : public VISceneFilter {
 public:
  int FilterActor(VIScene &scene, int actor) override;
};

class VIWalkControl {
 public:
  static const VIVect3 Gravity;   // out of liquids
  static const VIVect3 WGravity;  // below a liquid's surface

  VIWalkControl();

  // --- set-up ---
  void InitParms();
  int Init(const VIVect3 &location, const VIVect3 &hpr, VIScene &scene);
  int SetLocation(const VIVect3 &location, const VIVect3 &hpr, VIScene &scene);
  // Takes a snapshot as the body's state; a body on the floor is put on the
  // floor under it.
  int SetUpdatePhysics(VIWalkPhysics &p, VIScene &scene);
  void InitIntermediate();
  int SetPitchRange(float minimum, float maximum);
  void ClearForces();

  // --- control; inputs are clamped to -1 ... 1 ---
  void Walk(float forward, float side);
  void Run(float forward, float side);
  void Move(float forward, float side);
  int ViewRelativeMove(const VIVect3 &view, float forward, float side);
  int ViewRelativeWalk(const VIVect3 &view, float forward, float side);
  void SetTargetHeading(float h);
  void TurnLeft(float a);
  void PitchDown(float a);
  void SwimUp(float a);

  // --- update and output ---
  // coarse != 0: the whole elapsed time in one step, cheaper sweeps.
  int Process(int coarse, VIScene &scene);
  int UpdateSprite(VICSprite &sprite, VIScene &scene);
  int CalcPitchRollToLandscape(VIVect3 &hpr) const;

  bool IsUnderWater() const { return (current.state & 0xC) == 0x4; }
  bool IsUnderLiquid() const {
    return (current.state & VIWalkUnderLiquidMask) && !(current.state & VIWalkAtSurfaceMask);
  }
  bool IsAtLiquidSurface() const { return (current.state & VIWalkAtSurfaceMask) != 0; }
  bool IsInLava() const { return (current.state & 0x30) != 0; }
  bool IsInSlime() const { return (current.state & 0xC0) != 0; }
  bool IsInMud() const { return (current.state & 0x1800) != 0; }

  // --- the steps of an update ---
  void UpdatePhysics(float t);
  void AutoPitch(float t);
  int Move(int coarse, VIScene &scene);
  void UpdateDirections();
  void UpdateLocomotion(float t);
  int CalcFit(int coarse, VIScene &scene, VIVect3 &centre, VIVect3 &floor, VIVect3 &ceiling);
  int CalcFloor(VIScene &scene, VIVect3 &centre, VIVect3 &floor);

  // --- state ---
  const VIWalkPhysics &Current() const { return current; }
  const VIWalkPhysics &Previous() const { return previous; }
  VIWalkPhysics &CurrentPhysics() { return current; }
  VIWalkPhysics &PreviousPhysics() { return previous; }
  int GetEvents() const { return events; }
  void SetOwnActor(int actor) { ownActor = actor; }
  int GetOwnActor() const { return ownActor; }
  void SetGravity(int on) { gravityOn = on; }
  const VIVect3 &GetForward() const { return forward; }
  const VIVect3 &GetSide() const { return side; }
  float GetWalkAcceleration() const { return walkAccel; }
  float GetRunAcceleration() const { return runAccel; }
  // How many steps the last Process simulated and how long the last was
  // (milliseconds).
  int GetLastStepCount() const { return lastStepCount; }
  int GetLastStepLength() const { return lastStepLength; }

 protected:
  int32_t step = 32;
  int32_t catchUpLimit = 200;
  float locomotionThreshold = 0.5f;
  float walkSpeed = 3.0f;
  float runSpeed = 8.833329f;
  float turnRate = 1.5707961f;
  float pitchRate = 0.78539807f;
  float swimSpeed = 3.0f;
  float stepThreshold = 0.3f;
  float stepDownLimit = 0.6f;
  float bodyHeight = 1.8f;
  float bodyRadius = 0.6f;
  float centreHeight = 1.2f;
  float probeRadius = 0.001f;
  float groundDrag = 0.02f;
  float airDrag = 0.8f;
  float liquidDrag = 0.02f;
  float turnDrag = 0.01f;
  float pitchDrag = 0.01f;
  float surfaceProbe = 0.1f;
  float deadZone = 0.01f;
  float runInput = 0.7f;
  int32_t gravityOn = 1;
  int32_t ownActor = -1;
  float minPitch = -1.5607961f;
  float maxPitch = 1.5607961f;
  float autoPitchRate = 0.5235987f;
  VIVect3 forward;
  VIVect3 side;
  VIVect3 swimForward;
  VIVect3 swimUp;
  VIWalkPhysics current;
  int32_t events = 0;
  float walkAccel = 0.0f;
  float runAccel = 0.0f;
  float turnAccel = 0.0f;
  float pitchAccel = 0.0f;
  float swimAccel = 0.0f;
  VIWalkPhysics previous;
  int32_t lastStepCount = 0;
  int32_t lastStepLength = 0;

 private:
  bool steerable() const { return (current.state & VIWalkSteerableMask) != 0; }
  void push(float forward, float side, float forwardAccel, float sideAccel);
  int viewRelative(const VIVect3 &view, float forward, float side, bool mayRun);
  int liquidFlags(VIScene &scene, const VIVect3 &p) const;
};
