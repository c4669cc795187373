// A walked body with a following camera: the walking control moves the
// avatar, and the camera looks from its eyes, orbits it, chases it, or orbits
// it on its own (mode 3), coming in closer, raising its pitch or swinging to
// a free angle when something stands between it and the avatar. The camera
// has its own fixed-step physics (orbit angle and distance with drag) and
// smooth seeks, and hands eye and direction through its camera effect.
#pragma once

#include <cstdint>

#include "frontend/core/scene/vicameraeffect.h"
#include "frontend/core/scene/viwalkcontrol.h"

class VICamera;

// Camera sweeps pass through characters and the walked body.
class VIWalkCameraFilter : public VIWalkFloorFilter {};

enum VIWalkCameraMode : int32_t {
  VIWalkCameraFirstPerson = 0,
  VIWalkCameraOrbit = 1,
  VIWalkCameraChase = 2,
  VIWalkCameraAutoOrbit = 3,
};

// The camera's flags.
enum : int32_t {
  VIWalkCameraAngleSeek = 0x1,
  VIWalkCameraZoomToMinimum = 0x2,
  VIWalkCameraZoomToClose = 0x4,
  VIWalkCameraPitchSeek = 0x8,
};

struct VIWalkCameraPhysics {
  int64_t time = 0;
  int32_t flags = 0;
  VIVect3 orbit;  // angle, pitch, roll
  VIVect3 orbitVelocity;
  VIVect3 orbitTorque;
  float distance = 0.0f;
  float distanceVelocity = 0.0f;
  float distanceForce = 0.0f;
  VIVect3 position;  // the eye
  float angleTarget = 0.0f;
  float pitchTarget = 0.0f;
};

class VIWalkCamera : public VIWalkControl {
 public:
  int Init(const VIVect3 &location, const VIVect3 &hpr, VICamera &camera, VIScene &scene);
  int Init(VICamera &camera, VIScene &scene);
  int SetLocation(const VIVect3 &location, const VIVect3 &hpr, VICamera &camera, VIScene &scene);
  int InitCameraIntermediate(VIScene &scene);

  int SetCameraMode(VIWalkCameraMode mode);
  int SetOrbitAngle(float a);
  int SetOrbitAngleBehind();
  // The best free angle near a; when no sweep can be set up (-1) the camera
  // keeps the angle it has.
  int ChooseOrbitAngle(float a, VIScene &scene);
  int SetOrbitPitchAngle(float p);
  int SetDefOrbitPitchAngle(float p);
  int SetOrbitDistance(float d);
  int OrbitRight(float a);
  int OrbitIn(float a);
  int ClearCameraForces();
  int Halt();

  int Process(VICamera &camera, VIScene &scene, int toRenderer);
  int SetCamera(VICamera &camera, VIScene &scene, int toRenderer);

  void UpdateCameraPhysics(float t);
  int MoveCamera(VIScene &scene);
  // 1 with the first free candidate, 0 (out = a) when all are blocked, -1
  // when a sweep cannot be set up.
  int FindOrbitAngle(float a, VIScene &scene, float &out);
  // The first free candidate, else the one that travelled farthest; 0, or
  // -1 when a sweep cannot be set up (out untouched).
  int FindBestOrbitAngle(float a, VIScene &scene, float &out);

  const VIWalkCameraPhysics &CurrentCamera() const { return currentCamera; }
  const VIWalkCameraPhysics &PreviousCamera() const { return previousCamera; }
  VIWalkCameraMode GetCameraMode() const { return mode; }
  VICameraEffect &Effect() { return effect; }
  void SetCollide(int on) { collide = on; }
  // The orbit centre of the body's current or previous state.
  VIVect3 OrbitCentre(bool previousState = false) const;

 private:
  // -1 when the segment is not finite (nothing to sweep).
  int sweep(const VIVect3 &from, const VIVect3 &to, VIScene &scene, float *travelled, VIVect3 *stop);
  float candidate(float a, int i) const;

  VIWalkCameraPhysics currentCamera;
  float orbitAccel = 0.0f;
  float zoomAccel = 0.0f;
  VIWalkCameraPhysics previousCamera;
  int32_t collide = 1;
  float eyeHeight = 1.68f;
  float orbitSpeed = 1.5707961f;
  float zoomSpeed = 11.75f;
  float orbitDrag = 0.01f;
  float zoomDrag = 0.01f;
  float minDistance = 1.5f;
  float maxDistance = 25.0f;
  float defaultPitch = 0.5235987f;
  float raisedPitch = 1.0471973f;
  float cameraRadius = 0.5f;
  float orbitCentreHeight = 1.1f;
  float lookHeight = 1.68f;
  VIWalkCameraMode mode = VIWalkCameraFirstPerson;
  float seekSpeed = 3.1415923f;
  float zoomInSpeed = 23.5f;
  float closeDistance = 3.0f;
  VICameraEffect effect;
};
