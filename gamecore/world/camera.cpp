// The game camera's modes other than the normal one, its placement, save
// record, push and pop, dialogue swoop and network spectating. The normal
// mode (framing the players) is in cameranormal.cpp.
#include "gamecore/world/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/world.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"

// Steers the view by mode: each Update works out whether the players may control the camera, then
// runs the step of the current mode. Modes and swoops set yaw, pitch and a position, and
// BuildMatrix turns those into the world's view matrices, so angles must be set before it is
// called. Later steps read worldCameraPos and worldCameraMatrix back as their starting point. The
// zoom state is a pair of levels with a blend between them, and updateDerived must follow a change
// to distance, level or blend. Angles are 16-bit, 65536 to the full turn, and wrap through the
// casts to int16_t.
Camera* gameCam = nullptr;

namespace {

// The x-axis turn that makes pitch 0 look level; a little short of a quarter
// turn, as the view has always been built.
constexpr int kPitchToView = 16339;
constexpr int16_t kProbePitches[kCameraProbes] = {100, 4000, 6000, 8000, 9000, 10000};
// Defaults per zoom level, from nearest (0, distance 170) to farthest (2, distance 500). Reset
// copies them into the camera's own tables, which the setters may then change.
constexpr int16_t kPitchAtLevel[kCameraZoomLevels] = {8000, 10000, 13000};
constexpr float kDistanceAtLevel[kCameraZoomLevels] = {170, 420, 500};
constexpr float kHeightAtLevel[kCameraZoomLevels] = {90, 60, 60};
constexpr float kPitchSpeedMax[kCameraZoomLevels] = {150, 40, 20};
constexpr float kPitchSpeedMin[kCameraZoomLevels] = {-20, -25, -25};
constexpr float kSwoopFarApart = 354.0f;
constexpr float kSpeakerNear = 80.0f;

Point3 add(Point3 a, Point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3 sub(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 scale(Point3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Point3 column(const Matrix34& m, int c) { return {m.m[0][c], m.m[1][c], m.m[2][c]}; }
// A zero vector comes back unchanged instead of dividing by zero; StartDialogSwoop relies on this
// for a player standing exactly at the speaker's x and y.
Point3 normalised(Point3 a) {
  const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return l > 0.0f ? scale(a, 1.0f / l) : a;
}
Point3 cross(Point3 a, Point3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
int roundToInt(float v) { return static_cast<int>(std::lround(v)); }

// Writes the float's bit pattern lowest byte first, whatever the machine's own byte order, and
// moves the caller's pointer on by four. getF32 is the exact reverse.
void putF32(char*& p, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  for (int i = 0; i < 4; ++i) *p++ = static_cast<char>((u >> (8 * i)) & 0xFF);
}
void putI32(char*& p, int32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}
void putI16(char*& p, int16_t v) {
  *p++ = static_cast<char>(v & 0xFF);
  *p++ = static_cast<char>((static_cast<uint16_t>(v) >> 8) & 0xFF);
}
uint32_t getU32(const char* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
  return u;
}
float getF32(const char* p) {
  const uint32_t u = getU32(p);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}
// Both bytes go through uint8_t first, since a negative low char would sign-extend and overwrite
// the high byte.
int16_t getI16(const char* p) {
  return static_cast<int16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}

}  // namespace

Camera::Camera() {
  for (int i = 0; i < kCameraProbes; ++i) probePitch[i] = kProbePitches[i];
  SetMode(1);
  Reset(1, 1);
}

// Recomputes the values that follow from the zoom state. zoomFraction is 1 at the near distance
// and 0 at the far one: with the default 170 and 500, a distance of 420 gives 1 - 250/330, about
// 0.24.
void Camera::updateDerived() {
  const float span = distanceAtLevel[2] - distanceAtLevel[0];
  // Equal near and far distances leave nothing to interpolate: the camera
  // counts as fully zoomed in.
  zoomFraction = span != 0.0f ? 1.0f - (zoomDistance - distanceAtLevel[0]) / span : 1.0f;
  // Slides from the previous level's height to the current one's: from level 0 (90) to level 1
  // (60) at blend 0.5 gives 75. The cap holds the height at the current level if the blend runs
  // past 1.
  targetHeight = heightAtLevel[prevZoomLevel] +
                 (heightAtLevel[zoomLevel] - heightAtLevel[prevZoomLevel]) * std::min(1.0f, zoomBlend);
}

// Returns the camera to its starting state. resetLevels also restores the per-level tables and
// allows zooming again; resetTarget also drops the followed player and goes to level 1. Both
// blocks come first because pitch and distance below are read from the tables at the resulting
// zoomLevel. With both flags 0, as in ChangeNetCam, the target, level and tables survive.
void Camera::Reset(int resetLevels, int resetTarget) {
  if (resetLevels) {
    for (int i = 0; i < kCameraZoomLevels; ++i) {
      pitchAtLevel[i] = kPitchAtLevel[i];
      distanceAtLevel[i] = kDistanceAtLevel[i];
      heightAtLevel[i] = kHeightAtLevel[i];
      pitchSpeedMax[i] = kPitchSpeedMax[i];
      pitchSpeedMin[i] = kPitchSpeedMin[i];
    }
    maxHeight = -1.0f;
    zoomDisabled = 0;
  }
  if (resetTarget) {
    prevZoomLevel = 0;
    zoomLevel = 1;
    targetNum = -1;
  }
  yawResetTarget = -8192;
  zoomParam = 0.0f;
  zoomStickReleased = 1;
  pitchBase = pitchAtLevel[zoomLevel];
  noTargetUpdates = cutWasActive = 0;
  prevController = -1;
  zoomBlend = 1.0f;
  yawResetDir = 0;
  probeCounter = 0;
  pitchSpeed = zoomStep = countBlend = spreadX = spreadY = spread = 0.0f;
  knownPlayerCount = static_cast<int8_t>(nmPlayersAlive > 0 ? nmPlayersAlive : nmPlayers);
  std::memset(probeBlocked, 0, sizeof probeBlocked);
  yaw = -8192;
  pitch = pitchAtLevel[zoomLevel];
  SetZoomDistance(distanceAtLevel[zoomLevel]);
  BuildMatrix(0, 0, 0, nullptr);
  // Makes the next Update run the normal step even if another mode is set.
  settle = 1;
}

void Camera::SetZoomDistance(float d) {
  zoomDistance = d;
  updateDerived();
}

// Levels out of range are ignored. Only the current level's pitch takes effect at once, and no
// derived value depends on pitch, so updateDerived isn't needed.
void Camera::SetPitchAtLevel(int level, int p) {
  if (level < 0 || level >= kCameraZoomLevels) return;
  pitchAtLevel[level] = static_cast<int16_t>(p);
  if (level == zoomLevel) pitch = static_cast<int16_t>(p);
}

void Camera::SetDistanceAtLevel(int level, float d) {
  if (level < 0 || level >= kCameraZoomLevels) return;
  distanceAtLevel[level] = d;
  if (level == zoomLevel) zoomDistance = d;
  // Needed even for a level that isn't current, because zoomFraction is measured between the
  // distances of levels 0 and 2.
  updateDerived();
}

// Fixes the zoom at level 1 with the blend already finished, so distance and height jump there at
// once. Only Reset with resetLevels clears zoomDisabled here.
void Camera::DisableZooming() {
  zoomBlend = 1.0f;
  zoomParam = 1.0f;
  prevZoomLevel = zoomLevel;
  zoomLevel = 1;
  zoomDisabled = 1;
  zoomDistance = distanceAtLevel[1];
  updateDerived();
}

// Mode 1 starts without leftover turning speed. Modes 3 to 5 are the debug cameras; the map and
// enemies they reveal stay revealed on leaving. Mode 0 has no step in Update, so the camera holds
// still once settle is clear.
void Camera::SetMode(int m) {
  if (m == 1) {
    yawResetDir = 0;
    yawSpeed = 0;
    pitchSpeed = 0.0f;
  }
  if (m >= 3 && m <= 5) {
    map::revealEntireMap();
    gameShowEnemiesInMap = 1;
  }
  mode = m;
}

// Answers 1 only when the blend had overshot and was pulled back; a blend of exactly 0 or 1
// answers 0.
int Camera::clampZoomMag() {
  if (zoomBlend < 0.0f) {
    zoomBlend = 0.0f;
    return 1;
  }
  if (zoomBlend > 1.0f) {
    zoomBlend = 1.0f;
    return 1;
  }
  return 0;
}

// Limits each axis on its own, so a diagonal move can still cover about 4.24 units across the
// ground.
void Camera::enforceMaxSpeed(Point3* move) {
  move->x = std::clamp(move->x, -3.0f, 3.0f);
  move->y = std::clamp(move->y, -3.0f, 3.0f);
  move->z = std::clamp(move->z, -1.0f, 1.0f);
}

// Takes the orientation from lookDirection if given, otherwise from pitch and yaw. lookDirection
// must have unit length, since it becomes the third column as it is, and must not be vertical,
// since the sideways axis is built from its x and y.
void Camera::BuildMatrix(float x, float y, float z, Point3* lookDirection) {
  Matrix34 m;
  matIdent(&m);
  if (lookDirection) {
    const Point3 d = *lookDirection;
    const Point3 right = normalised(Point3{d.y, -d.x, 0.0f});
    // For d = (0, 1, 0), right is (1, 0, 0) and this gives (0, 0, -1): the second column points
    // down the world's z axis.
    const Point3 up = normalised(cross(d, right));
    const Point3 cols[3] = {right, up, d};
    for (int c = 0; c < 3; ++c) {
      m.m[0][c] = cols[c].x;
      m.m[1][c] = cols[c].y;
      m.m[2][c] = cols[c].z;
    }
  } else {
    matRot(&m, 0, static_cast<short>(pitch + kPitchToView));
    matRot(&m, 2, yaw);
  }
  Point3 position{x, y, z};
  // A paused game holds its shake, except under a dialogue.
  if (gameCameraShake > 0.0f && (!gameIsPaused() || DLG_Active())) {
    const float s = gameCameraShake;
    // The shake fades per call, not per frame, so a step that builds the matrix twice uses it up
    // twice as fast.
    gameCameraShake -= 0.5f;
    const float r1 = static_cast<float>(randNext(&eRandState)) / 65536.0f;
    const float r2 = static_cast<float>(randNext(&eRandState)) / 65536.0f;
    const float r3 = static_cast<float>(randNext(&eRandState)) / 65536.0f;
    position.x += (2.0f * r1 - 1.0f) * s;
    position.y += (2.0f * r2 - 1.0f) * s;
    position.z += (2.0f * r3 - 1.0f) * s;
  }
  worldSetViewMatricies(&position, &m);
}

// ---- the save record ---------------------------------------------------------------------------

int Camera::Save(char* buffer) {
  char* p = buffer;
  putF32(p, worldCameraPos.x);
  putF32(p, worldCameraPos.y);
  putF32(p, worldCameraPos.z);
  // Each row's three floats, then the first float of the next row (the view
  // matrix's first float after the last row).
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) putF32(p, worldCameraMatrix.m[r][c]);
    // Load skips this fourth float; it keeps the rows 16 bytes apart.
    putF32(p, r < 3 ? worldCameraMatrix.m[r + 1][0] : worldViewMatrix.m[0][0]);
  }
  putI16(p, yaw);
  putI16(p, pitch);
  putI32(p, zoomLevel);
  putI32(p, prevZoomLevel);
  putF32(p, zoomBlend);
  putF32(p, spread);
  putF32(p, zoomDistance);
  std::memcpy(p, probeBlocked, sizeof probeBlocked);
  p += sizeof probeBlocked;
  return static_cast<int>(p - buffer);
}

// Reads the layout Save writes: position at 0, rows at 12, yaw at 76, pitch at 78, levels at 80
// and 84, three floats from 88, probe flags at 100. Reset runs first because it would overwrite
// the loaded values. The record's size is returned even for a refused record, so a caller can step
// over it.
int Camera::Load(char* buffer) {
  Reset(1, 0);
  const int32_t level = static_cast<int32_t>(getU32(buffer + 80));
  const int32_t prevLevel = static_cast<int32_t>(getU32(buffer + 84));
  // The levels index the per-level tables in updateDerived, so they must be in range before they
  // are stored.
  bool sound = level >= 0 && level < kCameraZoomLevels && prevLevel >= 0 && prevLevel < kCameraZoomLevels;
  for (int off : {0, 4, 8, 88, 92, 96}) sound = sound && std::isfinite(getF32(buffer + off));
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) sound = sound && std::isfinite(getF32(buffer + 12 + 16 * r + 4 * c));
  if (!sound) return kCameraSaveBytes;  // a damaged record leaves the camera as reset
  Point3 position{getF32(buffer), getF32(buffer + 4), getF32(buffer + 8)};
  Matrix34 loaded;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) loaded.m[r][c] = getF32(buffer + 12 + 16 * r + 4 * c);
  Matrix34 rotation = loaded;
  // Position is passed separately, so the fourth row is cleared for this call; the full loaded
  // matrix, fourth row included, is put into worldCameraMatrix after it.
  rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
  worldSetViewMatricies(&position, &rotation);
  worldCameraMatrix = loaded;
  yaw = getI16(buffer + 76);
  pitch = getI16(buffer + 78);
  zoomLevel = level;
  prevZoomLevel = prevLevel;
  zoomBlend = getF32(buffer + 88);
  spread = getF32(buffer + 92);
  zoomDistance = getF32(buffer + 96);
  updateDerived();
  std::memcpy(probeBlocked, buffer + 100, sizeof probeBlocked);
  return kCameraSaveBytes;
}

// Measures the record by really writing one, so the answer follows any change to Save. The scratch
// buffer must stay at least as large as the record.
int Camera::GetSaveFootPrint() {
  char scratch[kCameraSaveBytes + 16];
  return Save(scratch);
}

// ---- push and pop ------------------------------------------------------------------------------

void Camera::Push() {
  // There is one slot, not a stack: a second Push before Pop overwrites the first.
  pushedYaw = yaw;
  pushedPitch = pitch;
  pushedPosition = worldCameraPos;
  pushedZoom = zoomDistance;
  SetMode(0);
}

// Ends in mode 1 whatever mode was active at Push. The angles are restored before BuildMatrix,
// which reads them.
void Camera::Pop() {
  SetMode(1);
  yaw = pushedYaw;
  pitch = pushedPitch;
  BuildMatrix(pushedPosition, nullptr);
  SetZoomDistance(pushedZoom);
}

// ---- network spectating ------------------------------------------------------------------------

void Camera::ChangeNetCam(int step) {
  // With nobody alive there is nobody to follow.
  if (nmPlayersAlive <= 0) return;
  const int n = std::min<int>(nmPlayersAlive, 4);
  // A target no longer among the living counts as place 0. Stepping past either end wraps: with
  // three alive, place 2 plus 1 goes to 0, and place 0 minus 1 goes to 2.
  int i = 0;
  for (int k = 0; k < n; ++k)
    if (playersAlive[k] == targetNum) i = k;
  i += step;
  if (i >= n) i = 0;
  if (i < 0) i = n - 1;
  const int chosen = playersAlive[i];
  if (chosen == targetNum) return;
  targetNum = static_cast<int8_t>(chosen);
  Reset(0, 0);
  coreStartSwitchScene(10);
}

// ---- the dialogue swoop ------------------------------------------------------------------------

void Camera::StartDialogSwoop(GameObject* speaker, int chooseSide) {
  // The tag's four numbers shift the view: a outward from the speaker, b up, c sideways, d in
  // pitch. Unless all four parse, none is used.
  int a = 0, b = 0, c = 0, d = 0;
  if (char* offset = speaker->findTagString("dialogOffset", 0)) {
    if (std::sscanf(offset, "%d,%d,%d,%d", &a, &b, &c, &d) != 4) a = b = c = d = 0;
  }
  const int y = speaker->yaw;
  int o = 0;
  if (chooseSide) {
    // A quarter turn from the speaker's yaw, so "front" and "behind" below mean the two sides of
    // the line from the speaker to the unshifted camera spot.
    const Point3 f{icos(y + 16384), isin(y + 16384), 0.0f};
    bool front = false, behind = false, beside = false;
    for (int k = 0; k < nmPlayersAlive && k < 4; ++k) {
      const int n = playersAlive[k];
      if (n < 0 || n >= 4 || !playerGetObject(n)) continue;
      const Point3 to = sub(playerGetObject(n)->pos, speaker->pos);
      if (std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z) > kSpeakerNear) continue;
      const Point3 u = normalised(Point3{to.x, to.y, 0.0f});
      const float along = u.x * f.x + u.y * f.y;
      if (along < -0.2f)
        behind = true;
      else if (along > 0.2f)
        front = true;
      else
        beside = true;
    }
    int side = 1;
    if (front && behind)
      side = 1;
    else if (front)
      side = 2;
    else if (behind)
      side = 0;
    else if (beside) {
      Point3 at = speaker->pos, normal = f, cam = worldCameraPos;
      side = distanceToPlane(&at, &normal, &cam) < 0.0f ? 2 : 0;
    }
    // Side 0, 1 or 2 turns the spot by 6000, 0 or -6000, about 33 degrees either way. Players on
    // one side only send the camera to the other; players on both sides, or none near, leave it in
    // the middle.
    o = 6000 * (1 - side);
  }
  const Point3 v = normalised(Point3{icos(y + o), isin(y + o), 0.0f});
  const Point3 r{-v.y, v.x, 0.0f};
  swoopTo = add(add(add(speaker->pos, scale(v, static_cast<float>(a + 80))), scale(r, static_cast<float>(c))),
                Point3{0.0f, 0.0f, static_cast<float>(b + 70)});
  swoopToYaw = static_cast<int16_t>(-(y + o + 16384));
  swoopToPitch = static_cast<int16_t>(d + 4000);
  swoopFrom = worldCameraPos;
  swoopFromYaw = yaw;
  swoopFromPitch = pitch;
  const float dot = icos(swoopFromYaw) * icos(swoopToYaw) + isin(swoopFromYaw) * isin(swoopToYaw);
  // 0 for no change of yaw, 0.5 for a quarter turn, 1 for a half turn. AdvanceDialogSwoop slows
  // down as this grows.
  swoopTurn = (1.0f - dot) / 2.0f;
  const Point3 apart = sub(swoopTo, swoopFrom);
  if (std::sqrt(apart.x * apart.x + apart.y * apart.y + apart.z * apart.z) > kSwoopFarApart) swoopTurn = 0.85f;
  swoopProgress = 0.0f;
}

// Moves the swoop one step, forward for positive frames and back for negative. With frames 30 the
// step is 1/25, so about 25 calls without a turn and about 69 at swoopTurn 0.85. The call that
// reaches the end still answers 0; the next answers 1 and leaves progressOut untouched. The exact
// comparisons work because the clamp yields exactly 0 or 1.
int Camera::AdvanceDialogSwoop(int frames, float* progressOut) {
  if ((frames >= 1 && swoopProgress == 1.0f) || (frames < 0 && swoopProgress == 0.0f)) return 1;
  if (frames == 0) return 1;  // no direction to go
  const float step = 1.0f / (static_cast<float>(frames) * 0.8333334f);
  swoopProgress = std::clamp(swoopProgress + step * (1.0f - 0.75f * swoopTurn), 0.0f, 1.0f);
  const float s = evalHermite(swoopProgress, 0.0f, 1.0f, 0.0f, 0.0f);
  // Cubing makes pitch lag behind yaw and position: at s = 0.5 it has covered only an eighth of
  // its way.
  pitch = lerpShortRot(swoopFromPitch, swoopToPitch, s * s * s, -1.0f, -1.0f);
  yaw = lerpShortRot(swoopFromYaw, swoopToYaw, s, -1.0f, -1.0f);
  BuildMatrix(add(swoopFrom, scale(sub(swoopTo, swoopFrom), s)), nullptr);
  if (progressOut) *progressOut = s;
  return 0;
}

// ---- the final boss and the debug modes ------------------------------------------------------

void Camera::doVorthaneCam() {
  GameObject* boss = objectFindObject("VorthaneB");
  if (!boss) return;
  yaw = static_cast<int16_t>(yaw + 39);
  // Swings between 7278 and 10172, while the distance below swings between 185 and 373.
  pitch = static_cast<int16_t>(static_cast<int>(1447.0f * icos(frameTimes(80) & 0xFFFF) + 8725.0f));
  const Point3 p = add(boss->pos, Point3{0.0f, 0.0f, 131.0f});
  // This first build is for the orientation: the next one backs away from the boss along the third
  // column of worldCameraMatrix, which must already reflect the new yaw and pitch.
  BuildMatrix(p, nullptr);
  const float d = 94.0f * isin(frameTimes(81) & 0xFFFF) + 279.0f;
  BuildMatrix(sub(p, scale(column(worldCameraMatrix, 2), d)), nullptr);
}

void Camera::doDebugCam() {
  const pad& pd = pads[0];
  if ((pd.pressed & PAD_L3) && (pd.held & PAD_R3)) {
    yawResetDir = 0;
    mode = 1;
    yawSpeed = 0;
    pitchSpeed = 0.0f;
    return;
  }
  Point3 move{0, 0, 0};
  const Point3 first = column(worldCameraMatrix, 0), third = column(worldCameraMatrix, 2);
  // Mode 3 moves level with the ground however steep the view, or straight up and down while R3 is
  // held. The other modes fly along the view's own axes, and mode 4 turns pitch the opposite way.
  if (mode == 3) {
    yaw = static_cast<int16_t>(yaw + roundToInt(pd.rightX * 400.0f));
    pitch = static_cast<int16_t>(pitch + roundToInt(pd.rightY * 400.0f));
    if (pd.held & PAD_R3) {
      move = Point3{0.0f, 0.0f, -10.0f * pd.leftY};
    } else {
      const Point3 side = normalised(Point3{first.x, first.y, 0.0f});
      const Point3 ahead = normalised(Point3{third.x, third.y, 0.0f});
      move = add(scale(side, 10.0f * pd.leftX), scale(ahead, -10.0f * pd.leftY));
    }
  } else {
    if (mode == 4) {
      pitch = static_cast<int16_t>(pitch + roundToInt(-pd.rightY * 135.0f));
      yaw = static_cast<int16_t>(yaw + roundToInt(pd.rightX * 180.0f));
    } else {
      pitch = static_cast<int16_t>(pitch + roundToInt(pd.rightY * 180.0f));
      yaw = static_cast<int16_t>(yaw + roundToInt(pd.rightX * 225.0f));
    }
    move = add(scale(third, -pd.leftY * 12.0f), scale(first, pd.leftX * 6.0f));
  }
  BuildMatrix(add(worldCameraPos, move), nullptr);
}

// ---- the step ----------------------------------------------------------------------------------

void Camera::Update() {
  hudDisplayNetCamToggle = 0;
  mayControl = !(gameIsPaused() || !world || gameNoDraw || coreLoading || hudNetWaiting || DLG_Active() ||
                 gameControlPaused || playerLocalPlayerBusy());
  // settle lets the normal step run once after a Reset even when another mode is set.
  if (mode == 1 || settle) {
    doNormalCam();
  } else if (mode >= 3 && mode <= 5) {
    doDebugCam();
  } else if (mode == 2) {
    doVorthaneCam();
  }
}
