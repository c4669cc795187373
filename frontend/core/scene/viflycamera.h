// A free-flying camera controller: thrust and torque from the player's input
// drive damped linear and angular motion in fixed 32 ms steps on the scene
// clock, so a frame that arrives late simulates the same path as many short
// ones (up to a catch-up limit). It owns a camera effect like the walk camera.
#pragma once

#include <cstdint>

#include "frontend/core/scene/vicameraeffect.h"
#include "frontend/core/math/vivect.h"

class VICamera;
class VIScene;

class VIFlyCamera {
 public:
  struct State {
    VIVect3 position;
    VIVect3 orientation;  // heading, pitch, roll
    VIVect3 velocity;
    VIVect3 angularVelocity;
    VIVect3 force;
    VIVect3 torque;
  };

  int Init(VICamera &camera, VIScene &scene);
  int Init(const VIVect3 &position, const VIVect3 &orientation, VICamera &camera, VIScene &scene);

  // Input for the next step; each argument is clamped to -1 ... 1.
  void TurnLeft(float a);
  void PitchDown(float a);
  void Forward(float forward, float strafe);
  void Hover(float forward, float strafe, float up);
  void FreeLook(float heading, float pitch);
  void ClearCameraForces();

  int Process(VICamera &camera, VIScene &scene);
  void UpdateCameraPhysics(float seconds);
  int SetCamera(VICamera &camera, VIScene &scene);
  void InitCameraIntermediate();
  int MoveCamera(VIScene &scene);

  const State &GetState() const { return current; }
  const State &GetPreviousState() const { return previous; }
  int64_t GetStateTime() const { return stateTime; }
  int64_t GetLastTime() const { return lastTime; }
  float GetThrust() const { return thrust; }
  float GetTurnRate() const { return turnRate; }
  float GetPitchRate() const { return pitchRate; }
  VICameraEffect &Effect() { return effect; }
  // How many physics steps the last Process ran and how long the last was
  // (milliseconds); the catch-up rule is observable through them.
  int GetLastStepCount() const { return lastStepCount; }
  int GetLastStepLength() const { return lastStepLength; }

 private:
  void calcAxes();

  VIVect3 forward;
  VIVect3 levelForward;
  VIVect3 side;
  int64_t stateTime = 0;
  State current;
  float thrust = 0.0f;
  float turnRate = 0.0f;
  float pitchRate = 0.0f;
  int64_t lastTime = 0;
  State previous;
  int step = 32;
  int catchUpLimit = 200;
  float maxSpeed = 45.0f;
  float maxTurnSpeed = 1.5707963f;
  float maxPitchSpeed = 1.5707963f;
  float linearDamping = 0.01f;
  float turnDamping = 0.01f;
  float pitchDamping = 0.01f;
  int unused = -1;
  VICameraEffect effect;
  int lastStepCount = 0;
  int lastStepLength = 0;
};
