// The cut-scene camera: keyed channels (position, yaw, pitch, roll, field of
// view) on Hermite curves whose tangents come from the neighbouring keys,
// corrected for uneven spacing; ease markers flatten a key, cut markers hold
// the channel still and jump at the key. A look-at key turns the view toward
// an actor, fade and blur keys darken and soften the picture near them, and
// the world around the next shot is precached before a cut.
#include <algorithm>
#include <cmath>

#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/ui/cutscene_internal.h"
#include "gamecore/world/world.h"

using namespace cutscene;

namespace {

CutCamera camera;

enum { kPos = 0, kYaw = 1, kPitch = 2, kLookAt = 3, kEase = 4, kCut = 5, kFade = 7, kRoll = 8, kFov = 9, kBlur = 10 };

// The last key of the kind at or before x, and the first at or after x: -1
// when there is none.
int keyAtOrBefore(int kind, float x) {
  int found = -1;
  for (int i = 0; i < view.nmActions; ++i) {
    const CutAction a = action(i);
    if (a.time > x) break;
    if (a.actor == kCutCameraActor && a.kind == kind) found = i;
  }
  return found;
}
int keyAtOrAfter(int kind, float x) {
  for (int i = 0; i < view.nmActions; ++i) {
    const CutAction a = action(i);
    if (a.time >= x && a.actor == kCutCameraActor && a.kind == kind) return i;
  }
  return -1;
}
bool markerAt(int kind, int key) {
  if (key < 0) return false;
  const float t = action(key).time;
  const int m = keyAtOrAfter(kind, t);
  return m >= 0 && action(m).time == t;
}

float wrapNear(float v, float to) {
  while (v - to > 32768.0f) v -= 65536.0f;
  while (v - to < -32768.0f) v += 65536.0f;
  return v;
}

struct Channel {
  bool has = false;
  float value[3] = {0, 0, 0};
  bool cutAhead = false;
  float next[3] = {0, 0, 0};
};

// One channel at t: `components` of p, angles wrapped as the kind needs.
Channel evaluate(int kind, float t, int components) {
  Channel out;
  const int cur = keyAtOrBefore(kind, t);
  if (cur < 0) return out;
  out.has = true;
  const CutAction c = action(cur);
  const int prev = keyAtOrBefore(kind, c.time - 0.01f);
  const int next = keyAtOrAfter(kind, c.time + 0.01f);
  if (next < 0) {
    for (int k = 0; k < components; ++k) out.value[k] = static_cast<float>(c.p[k]);
    return out;
  }
  const CutAction n = action(next);
  const int next2 = keyAtOrAfter(kind, n.time + 0.01f);
  const float dt = n.time - c.time;
  const bool angle = kind == kYaw || kind == kPitch || kind == kRoll;
  const bool cutAtNext = markerAt(kCut, next);
  const bool flatCur = prev < 0 || markerAt(kEase, cur) || markerAt(kCut, cur) || cutAtNext;
  const bool flatNext = next2 < 0 || markerAt(kEase, next) || cutAtNext || markerAt(kCut, next2);
  for (int k = 0; k < components; ++k) {
    const float v1 = static_cast<float>(c.p[k]);
    float v0 = prev >= 0 ? static_cast<float>(action(prev).p[k]) : v1;
    float v2 = static_cast<float>(n.p[k]);
    float v3 = next2 >= 0 ? static_cast<float>(action(next2).p[k]) : v2;
    if (angle) v2 = wrapNear(v2, v1);
    if (kind == kYaw) {
      v0 = wrapNear(v0, v1);
      v3 = wrapNear(v3, v2);
    }
    float m1 = 0.0f, m2 = 0.0f;
    if (!flatCur) {
      const float span = c.time - action(prev).time;
      m1 = 0.5f * ((v2 - v1) + (span > 0.0f ? (v1 - v0) * dt / span : 0.0f));
    }
    if (!flatNext) {
      const float span = action(next2).time - n.time;
      m2 = 0.5f * ((v2 - v1) + (span > 0.0f ? (v3 - v2) * dt / span : 0.0f));
    }
    if (cutAtNext) {
      out.cutAhead = true;
      out.next[k] = v2;
      v2 = v1;
    }
    const float u = dt > 0.0f ? (t - c.time) / dt : 0.0f;
    out.value[k] = evalHermite(u, v1, v2, m1, m2);
  }
  return out;
}

// Whether a cut marker stands at the channel's current key, just passed.
bool cutJustPassed(int kind, float t, float* at) {
  const int cur = keyAtOrBefore(kind, t);
  if (cur < 0 || !markerAt(kCut, cur)) return false;
  *at = action(cur).time;
  return t - *at < 0.04f;
}

// The nearest distance in time of a marker kind's keys around t.
float markerDistance(int kind, float t) {
  float d = 100000.0f;
  if (const int a = keyAtOrBefore(kind, t); a >= 0) d = std::min(d, std::fabs(t - action(a).time));
  if (const int b = keyAtOrAfter(kind, t); b >= 0) d = std::min(d, std::fabs(t - action(b).time));
  return d;
}

void lookAtDirection(int key, short* yaw, short* pitch) {
  if (key < 0) return;
  const int target = action(key).p[0];
  GameObject* o = target >= 0 && target < static_cast<int>(actors.size()) ? actors[static_cast<size_t>(target)].object : nullptr;
  if (!o) return;  // a look-at outside the list, or at an actor without object, keeps the view
  const float dx = o->pos.x - camera.cutCameraPos.x, dy = o->pos.y - camera.cutCameraPos.y;
  const float dz = o->pos.z + 0.5f * o->height - camera.cutCameraPos.z;
  *yaw = static_cast<short>(16384 - iatan2(dy, dx));
  *pitch = static_cast<short>(-iatan2(dz, std::sqrt(dx * dx + dy * dy)));
}

}  // namespace

CutCamera& cutCamera() { return camera; }

void setCamera(float t) {
  bool precache = false;
  Point3 cachePos = worldCameraPos;
  short cacheYaw = camera.myYaw, cachePitch = camera.myPitch;
  bool switchScene = false;

  const Channel pos = evaluate(kPos, t, 3);
  if (pos.has) camera.cutCameraPos = {pos.value[0], pos.value[1], pos.value[2]};
  if (pos.cutAhead) {
    precache = true;
    cachePos = {pos.next[0], pos.next[1], pos.next[2]};
  }
  const Channel yaw = evaluate(kYaw, t, 1);
  camera.myYaw = yaw.has ? static_cast<short>(static_cast<int32_t>(yaw.value[0])) : static_cast<short>(-8192);
  if (yaw.cutAhead) precache = true, cacheYaw = static_cast<short>(static_cast<int32_t>(yaw.next[0]));
  const Channel pitch = evaluate(kPitch, t, 1);
  camera.myPitch = pitch.has ? static_cast<short>(static_cast<int32_t>(pitch.value[0])) : static_cast<short>(10000);
  if (pitch.cutAhead) precache = true, cachePitch = static_cast<short>(static_cast<int32_t>(pitch.next[0]));
  const Channel roll = evaluate(kRoll, t, 1);
  camera.myRoll = roll.has ? static_cast<short>(static_cast<int32_t>(roll.value[0] * 182.0f)) : static_cast<short>(0);
  if (roll.cutAhead) precache = true;
  const Channel fov = evaluate(kFov, t, 1);
  camera.myFOV = fov.has ? fov.value[0] : 50.0f;

  for (int kind : {kPos, kYaw}) {
    float at = 0.0f;
    if (cutJustPassed(kind, t, &at) && camera.displayCutPos < at) {
      camera.displayCutPos = at;
      switchScene = true;
    }
  }

  // Look-at: between key A and the next key B the view eases from A's
  // direction to B's.
  const int a = keyAtOrBefore(kLookAt, t);
  const int b = keyAtOrAfter(kLookAt, a >= 0 ? action(a).time + 0.01f : t);
  if (a >= 0 || b >= 0) {
    const float tA = a >= 0 ? action(a).time : 0.0f, tB = b >= 0 ? action(b).time : 1000000.0f;
    short yawA = camera.myYaw, pitchA = camera.myPitch, yawB = camera.myYaw, pitchB = camera.myPitch;
    if (a >= 0 && action(a).p[0] != -1) lookAtDirection(a, &yawA, &pitchA);
    if (b >= 0 && action(b).p[0] != -1) lookAtDirection(b, &yawB, &pitchB);
    // A key B at the time of a missing A would divide by nothing: B holds.
    const float w = tB - tA > 0.0f ? evalHermite((t - tA) / (tB - tA), 0.0f, 1.0f, 0.0f, 0.0f) : 1.0f;
    const float yb = wrapNear(static_cast<float>(yawB), static_cast<float>(yawA));
    camera.myYaw = static_cast<short>(static_cast<int32_t>(yawA + (yb - yawA) * w));
    camera.myPitch = static_cast<short>(static_cast<int32_t>(pitchA + (pitchB - pitchA) * w));
  }

  const int fadeV = std::min(128, static_cast<int>(markerDistance(kFade, t) * 200.0f));
  camera.screenColor = fadeV - 128;
  engineSetScreenColor(camera.screenColor, camera.screenColor, camera.screenColor, 0);
  camera.blur = std::clamp(150 - static_cast<int>(markerDistance(kBlur, t) * 100.0f), 0, 110);
  engineSetBlur(camera.blur);

  if (precache && world) {
    Matrix34 m;
    matIdent(&m);
    matRot(&m, 0, static_cast<short>(cachePitch + 16339));
    matRot(&m, 2, cacheYaw);
    matTrans(&m, -cachePos.x, -cachePos.y, -cachePos.z);
    worldPrecacheWorld(world, &m);
  }
  if (switchScene) {
    ++view.switchScenes;
    coreStartSwitchScene(4);
  }
}
