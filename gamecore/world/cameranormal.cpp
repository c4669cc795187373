// The camera's normal mode: frames the local players, eases after them,
// keeps under the level's ceiling, zooms in three steps and turns with one
// pad's right stick, and raises the pitch where walls stand between the
// players and the view.
#include <algorithm>
#include <cmath>

#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/ui/hud.h"

namespace {

// Runs one logic step of the view that follows the players: it picks a target point, moves the
// focus toward it, lets one pad change zoom and yaw, works out the pitch and places the view
// behind the focus. The steps share the camera's fields, so their order matters: the controller is
// chosen before its stick is read, and zoom advances before yaw and pitch, which test zoomStep and
// zoomBlend. While easing, the target and the pitch probes use the view left by the previous step.
// A settling step jumps to its result instead.
constexpr uint32_t kLevelFixedYaw = 0x2000000;
constexpr int kPitchToView = 16339;
constexpr float kProbeLift = 40.0f;

Player* objectOf(int n) { return n >= 0 && n < 4 ? playerGetObject(n) : nullptr; }
// The mask turns any number into a valid index, so -1 reads pad 3 rather than memory outside the
// array.
const pad& padOf(int n) { return pads[n & 3]; }
bool isLocalAlive(int n) {
  for (int k = 0; k < localNmPlayersAlive && k < 4; ++k)
    if (localPlayersAlive[k] == n) return true;
  return false;
}
Point3 column(const Matrix34& m, int c) { return {m.m[0][c], m.m[1][c], m.m[2][c]}; }

}  // namespace

void Camera::showIcon(int p) {
  if (p < 0 || p >= 4) return;
  fadeTimer[p][0] = 100;
  fadeIconY[p][0] = hudGetFadeIconPos(p, 0);
}

void Camera::doNormalCam() {
  multi = localNmPlayersAlive >= 2;
  sharedVehicle = 0;
  if (localNmPlayersAlive > 0 && nmPlayersAlive > 0) {
    Player* first = objectOf(localPlayersAlive[0]);
    Player* lead = objectOf(playersAlive[0]);
    if (first && first->vehicle && lead) {
      // The test runs over playersAlive, not just the local list: one player on foot, in another
      // vehicle or without an object clears the flag.
      sharedVehicle = 1;
      for (int k = 0; k < nmPlayersAlive && k < 4; ++k) {
        Player* o = objectOf(playersAlive[k]);
        if (!o || o->vehicle != lead->vehicle) sharedVehicle = 0;
      }
    }
  }
  if (!gamePlayersPresent) {
    settle = 0;
    return;
  }
  if (noTargetUpdates > 0) {
    // Skipping obtainTarget keeps the old target, so the focus goes on easing toward that point.
    --noTargetUpdates;
  } else if (!obtainTarget(&target)) {
    // With nobody to follow, the view stays as it is and settle stays set, so the first step that
    // finds a target still jumps to it.
    return;
  }
  if (mayControl && localNmPlayersAlive != knownPlayerCount && !netNetworkMode) {
    playerCountChanged();
    knownPlayerCount = static_cast<int8_t>(localNmPlayersAlive);
  }
  if (!settle) {
    // The blend loses 6% a step: from 1 it goes to 0.94, 0.884 and so on, and the cut below 0.02
    // ends it at the 64th step. Without the cut it would linger near zero and fail the tests for
    // exactly 0.
    countBlend -= countBlend * 0.05f * 1.2f;
    if (countBlend < 0.02f) countBlend = 0.0f;
  }
  if (settle || cutWasActive) {
    focus = target;
    doUserZoom();
  } else {
    // Height follows at about 6% of the gap a step, or 30% during a zoom, while x and y close
    // almost the whole gap. This keeps small bumps in the ground out of the picture. A fresh
    // countBlend of 0.94 scales all three down to 6% of that.
    const float kz = zoomStep != 0.0f ? 0.29994f : 0.059988f;
    const float keep = 1.0f - countBlend;
    Point3 m{(target.x - focus.x) * 0.999983f * keep, (target.y - focus.y) * 0.999983f * keep,
             (target.z - focus.z) * kz * keep};
    if (multi && !sharedVehicle && countBlend == 0.0f) {
      // Players near the screen's edges hold the focus still.
      const float f = std::max(0.0f, 0.9f - spreadX) * std::max(0.0f, 0.7f - spreadY);
      // At spreadX 0.5 and spreadY 0.2 the factor is 0.4 * 0.5 = 0.2. With no spread it is 0.63,
      // and it reaches 0 at 0.9 across or 0.7 down.
      m = Point3{m.x * f, m.y * f, m.z * f};
      enforceMaxSpeed(&m);
    }
    focus = Point3{focus.x + m.x, focus.y + m.y, focus.z + m.z};
    prevController = controller;
    controller = determineBestController();
    if (mayControl) {
      checkYawReset();
      doUserZoom();
      doUserYaw();
      doAutoPitch();
    }
  }
  // The first build serves only to get the viewing axis for the new yaw and pitch; the second puts
  // the camera d behind the focus along that axis.
  Point3 here = worldCameraPos;
  BuildMatrix(here, nullptr);
  const Point3 c = column(worldCameraMatrix, 2);
  float d = zoomDistance;
  if (maxHeight != -1.0f) {
    // The ray runs from the focus back toward the camera and meets the ceiling plane. Looking
    // straight down at a focus of height 60 under a ceiling of 400, d drops from 420 to 340.
    Point3 back{-c.x, -c.y, -c.z}, plane{0.0f, 0.0f, maxHeight}, normal{0.0f, 0.0f, -1.0f}, from = focus;
    const float t = rayHit(&from, &back, &plane, &normal);
    // A focus already above the ceiling gives no crossing behind it.
    if (t >= 0.0f) d = std::min(d, t);
  }
  BuildMatrix(focus.x - d * c.x, focus.y - d * c.y, focus.z - d * c.z, nullptr);
  // When settling, the probes wait until the view has been placed, because they fan out around the
  // direction from the player to the camera.
  if (settle) doAutoPitch();
  settle = 0;
  if (cutWasActive > 0) --cutWasActive;
}

int Camera::obtainTarget(Point3* out) {
  int candidate = -1;
  // The candidate only updates targetNum further down; framing goes by the list of local players
  // alive. With no local player alive, targetNum is left alone and names the player to follow.
  for (int i = 0; i < nmPlayers && i < 4; ++i) {
    if (netPlayerIsLocal(i) && player[i].health != 0.0f && playerGetObject(i)) {
      candidate = i;
      break;
    }
  }
  if (localNmPlayersAlive <= 0) {
    if (!netNetworkMode || targetNum < 0 || targetNum >= 4) return 0;
    if (nmPlayersAlive <= 0 && gameDeathTimerSingle[targetNum] == 0) return 0;
    Player* o = objectOf(targetNum);
    if (!o) return 0;
    hudDisplayNetCamToggle = 1;
    *out = Point3{o->pos.x, o->pos.y, o->pos.z + targetHeight};
    return 1;
  }
  targetNum = static_cast<int8_t>(candidate);
  Player* first = objectOf(localPlayersAlive[0]);
  if (sharedVehicle && first && first->vehicle) {
    const Point3 up = column(worldCameraMatrix, 1);
    const Point3 v = first->vehicle->pos;
    // The offset is an eighth of the zoom distance, 52.5 at 420, so it takes up the same share of
    // the picture at each zoom level.
    const float k = zoomDistance / 8.0f;
    *out = Point3{v.x - up.x * k, v.y - up.y * k, v.z - up.z * k};
    return 1;
  }
  Point3 mean{0, 0, 0};
  int counted = 0;
  for (int k = 0; k < localNmPlayersAlive && k < 4; ++k) {
    if (Player* o = objectOf(localPlayersAlive[k])) {
      mean = Point3{mean.x + o->pos.x, mean.y + o->pos.y, mean.z + o->pos.z};
      ++counted;
    }
  }
  if (counted == 0) return 0;
  const float inv = 1.0f / static_cast<float>(counted);
  mean = Point3{mean.x * inv, mean.y * inv, mean.z * inv + targetHeight};
  // A settling step uses the plain mean, since the view matrix may still look somewhere else and
  // projecting through it would mislead. The spread fields keep their earlier values on this path.
  if (nmPlayers == 0 || (settle && !MC_SavingOrLoading)) {
    *out = mean;
    return 1;
  }
  // Framing by projection: the centre of the players' spread on screen, at
  // their middle depth.
  float xl = 0, xr = 0, yl = 0, yh = 0;
  float minX = 100000.0f, maxX = -100000.0f, minY = 100000.0f, maxY = -100000.0f;
  float minZ = 100000.0f, maxZ = -100000.0f;
  int seen = 0;
  for (int k = 0; k < localNmPlayersAlive && k < 4; ++k) {
    Player* o = objectOf(localPlayersAlive[k]);
    if (!o) continue;
    Point3 c, p = o->pos;
    matTransform(&c, &worldCameraMatrix, &p);
    // A player at or behind the camera has no place on screen.
    if (!(c.z > 0.0f)) continue;
    const float x = c.x / c.z, y = c.y / c.z;
    if (x < minX) minX = xl = x;
    if (x > maxX) maxX = xr = x;
    if (y < minY) minY = yl = y;
    if (y > maxY) maxY = yh = y;
    minZ = std::min(minZ, c.z);
    maxZ = std::max(maxZ, c.z);
    ++seen;
  }
  if (seen == 0) {
    *out = mean;
    return 1;
  }
  // For players at x/z -0.2 and 0.4 with depths 300 and 500, zMid is 400 and the centre lies at x
  // = 0.1 * 400 = 40 in camera space. It is then turned back to world axes and moved by the camera
  // position.
  const float zMid = (minZ + maxZ) / 2.0f;
  Point3 centre{(xl + xr) / 2.0f * zMid, (yl + yh) / 2.0f * zMid, zMid}, world;
  matUntransform34Vec(&world, &worldCameraMatrix, &centre);
  *out = Point3{world.x + worldCameraPos.x, world.y + worldCameraPos.y, world.z + worldCameraPos.z + targetHeight};
  spreadX = std::min(1.0f, std::fabs(xr - xl));
  spreadY = std::min(1.0f, std::fabs(yh - yl));
  spread = std::min(1.0f, std::sqrt(spreadX * spreadX + spreadY * spreadY));
  return 1;
}

int Camera::determineBestController() {
  // The pad that had control keeps it while it is clearly in use, so a second player's stick can't
  // take the camera in the middle of a turn.
  if (prevController >= 0 && isLocalAlive(prevController)) {
    const pad& p = padOf(prevController);
    if (std::fabs(p.rightX) >= 0.5f || std::fabs(p.rightY) >= 0.9f || (p.pressed & PAD_R3)) return prevController;
  }
  int best = -1;
  float bestScore = 0.0f;
  for (int k = 0; k < localNmPlayersAlive && k < 4; ++k) {
    const int n = localPlayersAlive[k];
    const pad& p = padOf(n);
    const float score = std::fabs(p.rightX) + std::fabs(p.rightY) + ((p.pressed & PAD_R3) ? 0.5f : 0.0f);
    // The strict comparison gives a tie to the player listed first, and idle pads, which score 0,
    // are not chosen here.
    if (score > bestScore) {
      bestScore = score;
      best = n;
    }
  }
  if (best >= 0) return best;
  return localNmPlayersAlive > 0 ? localPlayersAlive[0] : controller;
}

void Camera::checkYawReset() {
  if ((levelFlags & kLevelFixedYaw) || multi || sharedVehicle || yawResetDir) return;
  const pad& p = padOf(controller);
  // The left stick must be nearly centred, below about 0.18 of its travel (0.18 squared is 0.032),
  // so pressing L3 while running does not reset the view.
  if (!(p.pressed & PAD_L3) || p.leftX * p.leftX + p.leftY * p.leftY >= 0.032f) return;
  if (Player* o = objectOf(controller))
    yawResetTarget = static_cast<int16_t>(16384 - o->yaw);
  else if (Player* t = objectOf(targetNum))
    yawResetTarget = static_cast<int16_t>(16384 - t->yaw);
  else
    yawResetTarget = -8192;
  yawResetDir = fastestRotDirection(yaw, yawResetTarget, nullptr);
}

void Camera::doUserZoom() {
  const int p = controller;
  const float y = padOf(p).rightY;
  const bool pushed = std::fabs(y) > 0.9f;
  auto blendDistance = [&] {
    // Going from level 1 to level 0 with the default distances, a blend of 0.5 gives 420 + (170 -
    // 420) * 0.5 = 295.
    zoomDistance = distanceAtLevel[prevZoomLevel] + (distanceAtLevel[zoomLevel] - distanceAtLevel[prevZoomLevel]) * zoomBlend;
    updateDerived();
  };
  if (zoomDisabled) {
    if (pushed) showIcon(p);
    zoomStickReleased = !pushed;
    return;
  }
  if (multi) {
    if (gameControlPaused && !cutWasActive && !settle) return;
    zoomLevel = 1;
    prevZoomLevel = 2;
    // A spread of 0.1 or less aims at 1, the level 1 distance; 0.35 aims at 0.5, which is 460 with
    // the defaults; 0.6 or more aims at 0, the full level 2 distance.
    const float aim = 1.0f - std::min(1.0f, 2.0f * std::max(0.0f, spread - 0.1f));
    if (settle || cutWasActive)
      zoomBlend = aim;
    else
      zoomBlend += (aim - zoomBlend) * 0.05f;
    // Remembered so that, when one player is left, the countBlend branch below can carry on from
    // this distance without a jump.
    zoomBlendBase = zoomBlend;
    zoomDistance = distanceAtLevel[2] + (distanceAtLevel[1] - distanceAtLevel[2]) * zoomBlend;
    updateDerived();
    if (pushed) showIcon(p);
    zoomStickReleased = !pushed;
    return;
  }
  if (zoomStep != 0.0f) {
    if (zoomBlend == 0.0f) engineSetBlur(100);
    zoomParam += zoomStep;
    zoomBlend = zoomBlendBase = evalHermite(zoomParam, 0.0f, 1.0f, 0.5f, 0.5f);
    if (clampZoomMag()) zoomStep = 0.0f;
    blendDistance();
    zoomStickReleased = !pushed;
    return;
  }
  // While the player holds the automap button the stick does not zoom. The range check on p guards
  // automapButton, which is indexed without a mask.
  if (!mayControl || (p >= 0 && p < 4 && (padOf(p).held & static_cast<uint32_t>(automapButton[p])))) {
    zoomStickReleased = !pushed;
    return;
  }
  if (countBlend != 0.0f) {
    zoomBlend = zoomBlendBase + (1.0f - zoomBlendBase) * (1.0f - countBlend);
    blendDistance();
  }
  // One push gives one level: the stick must come back under 0.9 before it counts again, which is
  // why each path refreshes zoomStickReleased.
  if (pushed && zoomStickReleased) {
    if ((zoomLevel < 2 && y > 0.9f) || (zoomLevel > 0 && y < -0.9f)) {
      prevZoomLevel = zoomLevel;
      zoomLevel += y > 0.9f ? 1 : -1;
      zoomBlend = 0.0f;
      zoomParam = 0.0f;
      // At 0.04 a step, zoomParam needs about 25 steps to run from 0 to 1.
      zoomStep = 0.04f;
    } else {
      showIcon(p);
    }
  }
  zoomStickReleased = !pushed;
}

void Camera::doUserYaw() {
  if ((levelFlags & kLevelFixedYaw) || zoomStep != 0.0f) return;
  const pad& pd = padOf(controller);
  const float s = std::fabs(pd.rightX);
  bool limit = true, decay = false, icon = false;
  if (yawResetDir != 0) {
    int angle = 0;
    fastestRotDirection(yaw, yawResetTarget, &angle);
    if (angle < 1000) {
      yawSpeed = static_cast<int>(std::lround(static_cast<float>(yawSpeed) * 0.85f));
      if (yawSpeed < 50) yawResetDir = 0;
    } else {
      yawSpeed += yawResetDir * 70;
    }
  } else if (sharedVehicle) {
    // The speed follows the angle left to the vehicle heading: 280 from 4,000 units upward, 140 at
    // 2,000. The usual limit of 153 would cut this, so it is switched off.
    limit = false;
    icon = true;
    int angle = 0;
    Player* o = objectOf(netGetLocalPlayerNm(0));
    const int dir = fastestRotDirection(yaw, static_cast<short>(16383 - (o ? o->yaw : 0)), &angle);
    yawSpeed = static_cast<int>(static_cast<float>(dir) * 4.0f * std::min(1.0f, angle * 0.00025f) * 70.0f);
  } else if (s > 0.01f) {
    if (localNmPlayersAlive >= 3) {
      icon = true;
    } else if (multi && spread > 0.7f) {
      yawSpeed = static_cast<int>(static_cast<float>(yawSpeed) * 0.95f);
      icon = true;
    } else {
      float v = std::pow(s, 0.95f) * 70.0f * 8.0f;
      if (pd.rightX < 0.0f) v = -v;
      if (gameReverseCameraYaw) v = -v;
      // Each step closes an eighth of the gap. From rest at full stick the speed goes 70, 131,
      // then 184, which the limit below cuts to 153.
      yawSpeed += static_cast<int>((v - static_cast<float>(yawSpeed)) * 0.125f);
    }
  } else if (gameCombatCamera && !multi && zoomLevel == 0 && zoomBlend == 1.0f && !gameControlPaused &&
             localNmPlayersAlive > 0) {
    limit = false;
    int angle = 0;
    Player* o = objectOf(localPlayersAlive[0]);
    const int dir = fastestRotDirection(yaw, static_cast<short>(16383 - (o ? o->yaw : 0)), &angle);
    // The pull grows with the square of the angle: at 8,000 units it is a quarter, or 31 with the
    // stick fully pushed. It also scales with the left stick, so a player standing still is not
    // turned.
    const float near = std::min(1.0f, angle * 0.0000625f);
    const float stick = std::sqrt(pd.leftX * pd.leftX + pd.leftY * pd.leftY);
    const float v = static_cast<float>(dir) * 124.0f * near * near * stick;
    yawSpeed += static_cast<int>((v - static_cast<float>(yawSpeed)) * 0.1f);
  } else {
    decay = true;
  }
  if (limit) yawSpeed = std::clamp(yawSpeed, -153, 153);
  if (decay) {
    yawSpeed -= yawSpeed / 4;
    // From 153 the speed runs 115, 87, 66, 50, 38, 29, 22 and then 0. Without this cut it would
    // stick at 3, where the integer quarter is 0.
    if (yawSpeed >= -19 && yawSpeed <= 19) yawSpeed = 0;
  }
  if (icon && s > 0.5f) showIcon(controller);
  // The cast wraps past a full turn, as the angle units intend. At the limit of 153 the view turns
  // 183 units a step, about one degree.
  yaw = static_cast<int16_t>(yaw + static_cast<int>(static_cast<float>(yawSpeed) * 1.2f));
}

void Camera::doAutoPitch() {
  int list[4];
  int n = 0;
  if (!netNetworkMode || localNmPlayersAlive > 0) {
    for (int k = 0; k < localNmPlayersAlive && k < 4; ++k) list[n++] = localPlayersAlive[k];
    if (n == 0) return;
  } else {
    if (targetNum < 0 || targetNum >= 4) return;
    list[n++] = targetNum;
  }
  const float w = multi ? 12000.0f : 4000.0f + zoomFraction * 6000.0f;
  const int all = 4 * n;
  do {
    // An eased step probes one of four directions for one player, and probeBlocked keeps the other
    // answers until their turn comes round. The loop covers a whole round in one settling step
    // only if probeCounter starts at 0.
    const int k = probeCounter % all;
    const int pn = list[k / 4];
    const int j = probeCounter % 4;
    Player* o = objectOf(pn);
    if (!o) break;
    const Point3 origin = multi ? o->pos : target;
    // The yaw whose view direction (sin, cos) runs from the origin to the camera.
    const int camYaw = iatan2(worldCameraPos.x - origin.x, worldCameraPos.y - origin.y);
    // The four directions lie at +w/2, +w/4, 0 and -w/4 from the camera: 6,000, 3,000, 0 and
    // -3,000 for several players.
    const int sample = camYaw + static_cast<int>(w * 0.5f) - static_cast<int>(static_cast<float>(j) * w * 0.25f);
    const Point3 from{o->pos.x, o->pos.y, o->pos.z + kProbeLift};
    for (int i = 1; i < kCameraProbes; ++i) {
      Matrix33 r;
      matIdent(&r);
      matRot(&r, 0, static_cast<short>(probePitch[i] + kPitchToView));
      matRot(&r, 2, static_cast<short>(sample));
      Point3 down{0.0f, -1.0f, 0.0f}, dir;
      matUntransform(&dir, &r, &down);
      const float reach = distanceAtLevel[1];
      const float hit = world ? worldHitscan(world, from, Point3{dir.x * reach, dir.y * reach, dir.z * reach}, 1.0f, 0)
                              : -1.0f;
      probeBlocked[pn & 3][j][i] = hit > 0.0f ? 1 : 0;
    }
    ++probeCounter;
  } while ((settle || cutWasActive) && probeCounter < all);

  // The lowest blocked index over all players and directions decides; 6 means that no ray was
  // blocked. Index 0 is never cast and serves as the last resort.
  int b = 6;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < 4; ++j)
      for (int i = 1; i < kCameraProbes; ++i)
        if (probeBlocked[list[k] & 3][j][i] && i < b) b = i;
  if (zoomStep != 0.0f) {
    pitchSpeed = 0.0f;
    // During a zoom the pitch blends from pitchBase, which this path leaves unchanged, in step
    // with the distance. From 10,000 to 13,000, half way gives 11,500.
    const int goal = std::max<int>(pitchAtLevel[zoomLevel], minClearPitch);
    pitch = static_cast<int16_t>(pitchBase + static_cast<int>(static_cast<float>(goal - pitchBase) * zoomBlend));
    return;
  }
  // One player gets the entry just before the first blocked one, several players get one entry
  // further back as a margin. The result is a floor under the level's own pitch.
  minClearPitch = static_cast<int16_t>(16383 - probePitch[std::max(multi ? b - 2 : b - 1, 0)]);
  const int g = std::max<int>(pitchAtLevel[zoomLevel], minClearPitch);
  if (settle) {
    pitchSpeed = 0.0f;
    pitch = static_cast<int16_t>(g);
  } else {
    const int p = pitch;
    if (multi) {
      if (g != p) pitchSpeed += static_cast<float>(g - p) * 0.0012f;
      // The spread term slows the tilt as players move apart and stops it at a spread of 1. The
      // limits let the view rise faster than it sinks.
      pitchSpeed = std::clamp(pitchSpeed * 0.95f * (1.0f - spread * spread * spread), -15.0f, 35.0f);
    } else {
      if (p < g)
        pitchSpeed += static_cast<float>(g - p) * 1.2f * (0.008f * zoomFraction + 0.002f) *
                      std::clamp(static_cast<float>(g) * 0.0000625f, 0.0f, 1.0f);
      else if (g < p)
        pitchSpeed += static_cast<float>(g - p) * 0.0012f;
      pitchSpeed *= 0.92f;
      pitchSpeed = std::clamp(pitchSpeed, pitchSpeedMin[zoomLevel], pitchSpeedMax[zoomLevel]);
    }
    // The climb slows near straight down, so the pitch does not shoot past 16,383: at 16,000 the
    // speed is held to about 19.
    if (pitchSpeed > 0.0f) pitchSpeed = std::min(pitchSpeed, static_cast<float>(16383 - p) * 0.05f);
    pitch = static_cast<int16_t>(p + static_cast<int>(pitchSpeed * 1.2f));
  }
  pitchBase = pitch;
}
