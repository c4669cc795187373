// The game camera: one object, built once at boot, that places and turns the
// view of the level every logic step. Mode 1 frames the local players and
// lets one pad zoom, turn and reset it; mode 0 holds it (dialogues, shops,
// cut scenes), mode 2 circles the dying final boss, modes 3 to 5 fly free for
// debugging. It also swoops to a dialogue speaker, saves and restores its
// placement, picks the followed player when spectating in network play and
// keeps a 196-byte record in save games.
//
// Angles are 16-bit units, 65,536 a turn; pitch 0 looks level and 16,384
// straight down. The view is written to the world through
// worldSetViewMatricies.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

class GameObject;

constexpr int kCameraSaveBytes = 196;
constexpr int kCameraZoomLevels = 3;
constexpr int kCameraProbes = 6;

class Camera {
 public:
  Camera();
  void Reset(int resetLevels, int resetTarget);
  void Update();
  // Places the view at (x, y, z): turned by lookDirection when given, else by
  // yaw and pitch; the camera shake is added here.
  void BuildMatrix(float x, float y, float z, Point3* lookDirection);
  void BuildMatrix(Point3 p, Point3* lookDirection) { BuildMatrix(p.x, p.y, p.z, lookDirection); }
  int Save(char* buffer);
  // Reads a record from a save game. A record whose zoom levels lie outside
  // 0-2 or whose numbers are not finite resets the camera instead.
  int Load(char* buffer);
  int GetSaveFootPrint();
  void Push();
  void Pop();
  void SetMode(int m);
  int GetMode() { return mode; }
  void StartDialogSwoop(GameObject* speaker, int chooseSide);
  int AdvanceDialogSwoop(int frames, float* progressOut);
  void ChangeNetCam(int step);

  void SetYaw(int y) { yaw = static_cast<int16_t>(y); }
  void SetPitch(int p) { pitch = static_cast<int16_t>(p); }
  void SetZoomDistance(float d);
  void SetMaxHeight(float h) { maxHeight = h; }
  void SetPitchAtLevel(int level, int p);
  void SetDistanceAtLevel(int level, float d);
  void SetNoTargetUpdates(int updates) { noTargetUpdates = static_cast<int8_t>(updates); }
  void SetCutWasActive() { cutWasActive = 5; }
  void DisableZooming();
  short GetYaw() { return yaw; }
  short GetPitch() { return pitch; }
  float GetZoomDistance() { return zoomDistance; }
  int GetToggle() { return zoomLevel; }
  Point3 GetLastTarget() { return target; }
  int GetTargetNum() { return targetNum; }

  // The normal mode's steps, in the order doNormalCam runs them.
  void doNormalCam();
  int obtainTarget(Point3* out);
  int determineBestController();
  void checkYawReset();
  void doUserZoom();
  void doUserYaw();
  void doAutoPitch();
  int clampZoomMag();
  void playerCountChanged() { countBlend = 1.0f; }
  void enforceMaxSpeed(Point3* move);
  void doVorthaneCam();
  void doDebugCam();

  Point3 swoopFrom{}, swoopTo{}, target{}, focus{};
  int32_t mode = 1;
  int32_t yawResetDir = 0;
  int32_t yawSpeed = 0;
  int32_t controller = 0;
  int32_t prevController = -1;
  int32_t settle = 1;
  int32_t probeCounter = 0;
  int32_t zoomDisabled = 0;
  int32_t zoomLevel = 1;
  int32_t prevZoomLevel = 0;
  int32_t zoomStickReleased = 1;
  int32_t mayControl = 0;
  int32_t sharedVehicle = 0;
  int16_t yaw = -8192;
  int16_t pitch = 10000;
  int16_t pitchAtLevel[kCameraZoomLevels] = {8000, 10000, 13000};
  int16_t minClearPitch = 0;
  int16_t pitchBase = 0;
  int16_t swoopFromYaw = 0, swoopToYaw = 0, swoopToPitch = 0, swoopFromPitch = 0;
  int16_t probePitch[kCameraProbes] = {};
  int16_t yawResetTarget = -8192;
  float zoomDistance = 420.0f;
  float zoomBlend = 1.0f;
  float zoomBlendBase = 0.0f;
  float pitchSpeed = 0.0f;
  float zoomStep = 0.0f;
  float zoomParam = 0.0f;
  float maxHeight = -1.0f;
  float swoopProgress = 0.0f;
  float swoopTurn = 0.0f;
  float distanceAtLevel[kCameraZoomLevels] = {170, 420, 500};
  float heightAtLevel[kCameraZoomLevels] = {90, 60, 60};
  float countBlend = 0.0f;
  float spreadX = 0.0f, spreadY = 0.0f, spread = 0.0f;
  float zoomFraction = 0.0f;
  float pitchSpeedMax[kCameraZoomLevels] = {150, 40, 20};
  float pitchSpeedMin[kCameraZoomLevels] = {-20, -25, -25};
  float targetHeight = 60.0f;
  uint8_t probeBlocked[4][4][kCameraProbes] = {};
  int8_t multi = 0;
  int8_t targetNum = -1;
  int16_t pushedYaw = 0, pushedPitch = 0;
  float pushedZoom = 0.0f;
  int8_t noTargetUpdates = 0;
  int8_t cutWasActive = 0;
  int8_t knownPlayerCount = 0;
  Point3 pushedPosition{};

 private:
  void updateDerived();
  void showIcon(int p);
};

extern Camera* gameCam;  // the game camera, once the game has booted

// Applies the level-wide settings of a "customVars" entity: the camera's
// ceiling, pitches, distances and zoom, the level's dim and no-fight flags,
// the dust colours and the water surface. tags is the entity's
// null-terminated list of "key=value" strings.
void cvProcess(char** tags);
