// The player's locomotion for one logic step: the stick turns the player
// relative to the camera and blends idle, walk, jog and run by how far it is
// pushed; the body walks along its new facing, wades into water (burning on
// some levels), stays on the shared screen of a single console and reports
// its footsteps.
#include <cmath>
#include <cstdio>

#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/world/world.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"
#include "gamecore/props/props.h"
#include "gamecore/skills/registry.h"
#include "gamecore/ui/dialog.h"

// Moves the player by one logic step of 0.02 seconds. playerMove turns the body towards the stick,
// derives a velocity from the move mode and then narrows it in a fixed order: the stroke's stop
// window, the slowdown, and the edges of a shared screen. Only then does moveStep move the body,
// and its contact bits update landing, groundGrace and lastContacts for later frames. The return
// value carries footstep events for the caller. Velocities are in units per second.
uint8_t playersOnShip = 0;

namespace {

constexpr float kStickScale = 0.814f;

// Frames since the attack began during which a stroke (or a slam) stands still.
struct StopWindow {
  // Both ends are in frames and inclusive. In mode 0 a stroke holds the player from frame 8 to 18
  // and a slam from 8 to 28.
  float from, to, slamFrom, slamTo;
};
StopWindow stopWindow(int wieldMode) {
  switch (wieldMode) {
    case 0: return {7.5f, 18.75f, 7.5f, 28.05f};
    case 1: return {33.35f, 75.0f, 33.35f, 75.0f};
    case 2: return {7.5f, 18.75f, 5.0f, 18.75f};
    case 3: return {21.65f, 81.65f, 5.0f, 81.65f};
    default: return {5.15f, 19.55f, 9.2f, 31.85f};
  }
}

float turnRate(int mode, float stick, bool ship) {
  switch (mode) {
    // On a ship the rate follows the stick, at most about 0.028 against 0.4 on foot. Modes 3 and 5
    // never ask for a rate, because playerMove does not turn in them.
    case 0: return ship ? 0.035f * stick : 0.4f;
    case 1: return 0.2f;
    case 2: return 0.4f;
    case 4: return 0.0513677f;
    case 6: return 0.08f * stick;
    default: return 0.0f;
  }
}

// Values from 1 to 50 slow the player, a larger one more: 25 halves the speed and 50 stops it.
// Zero and anything above 50 mean full speed.
float slowScale(int slow) { return slow >= 1 && slow <= 50 ? static_cast<float>(50 - slow) * 0.02f : 1.0f; }

bool sharedScreen() { return nmPlayersAlive >= 2 && !netNetworkMode; }

}  // namespace

// Three straight pieces that meet at 0.43 (result 1.0) and 0.7 (1.35). A stick speed of 0.5 gives
// about 1.09 and a full stick of 0.814 about 1.41. playerMove uses the result as the animation's
// speed too.
float playerBlendTarget(float s) {
  if (s < 0.43f) return s * 2.32558f;
  if (s < 0.7f) return 1.0f + (s - 0.43f) * 3.7037f * 0.35f;
  return 1.35f + (s - 0.7f) * 3.33333f * 0.15f;
}

void Player::burnInWater() {
  // The damage is cut to a whole number: a difficulty scale of 1.25 gives 12, not 12.5.
  const float d = static_cast<float>(static_cast<int>(gameDifficultyScale() * 10.0f));
  // A transient item that carries only the fire damage.
  item::description fire;
  fire.attributes[0].id = 21;
  fire.attributes[0].value[0] = fire.attributes[0].value[1] = static_cast<int16_t>(d);
  fire.prefix = fire.suffix = 255;
  gameAttackResolver(this, nullptr, d, d, 100000000, 0, 0, 0x30, &fire, false);
}

int Player::playerMove(int moveMode, pad* stickPad, Point3* given) {
  const Point3 start = pos;
  Point3 velocity = {0, 0, 0};
  int planes = 0;
  float sx = stickPad ? stickPad->leftX : 0.0f, sy = stickPad ? stickPad->leftY : 0.0f;
  if (stickLock) {
    --stickLock;
    sx = sy = 0.0f;
    // The pad is cleared as well as the local values, so code that reads the same pad later in the
    // frame sees no stick either.
    if (stickPad) stickPad->leftX = stickPad->leftY = 0.0f;
  }
  if (DLG_Active()) {
    sx = sy = 0.0f;
    if (stickPad) stickPad->leftX = stickPad->leftY = 0.0f;
  }
  float s = kStickScale * std::sqrt(sx * sx + sy * sy);
  // The length is capped so that a diagonal push is no faster than a straight one: a stick at (1,
  // 1) would give 1.15 but is held to 0.814.
  if (s > kStickScale) s = kStickScale;
  const short camera = netGetCameraYaw(playerNumber);
  // Makes the stick's direction relative to the camera. A full turn is 65536, so 16384 is a
  // quarter, and the cast to short wraps the result into range.
  const short stickYaw = static_cast<short>(iatan2(sx, sy) - camera - 16384);
  // Below 0.01 the direction of the stick means nothing, so the player keeps its facing.
  if (moveMode != 5 && moveMode != 3 && s > 0.01f) {
    float rate = turnRate(moveMode, s, playersOnShip != 0);
    if (moveMode == 2)
      if (auto* charge = static_cast<SpellCharge*>(checkIfSpellIsRunning(typeid(SpellCharge))))
        rate = charge->getYawScale();
    yaw = lerpShortRot(yaw, stickYaw, rate, -1.0f, -1.0f);
    if (moveMode == 1 && state == 8 && anim.count > 5) {
      const int turn = std::abs(static_cast<int>(static_cast<int16_t>(stickYaw - yaw)));
      // Turning behind a block speeds up the clip in slot 5 by the turn still left: 2750 units add
      // 0.6, and from 5500 (about 30 degrees) on it is the full 1.2.
      anim.slots[5].time += 1.2f * std::fmin(static_cast<float>(turn) / 5500.0f, 1.0f);
    }
  }
  // Keeps the true stick value for the walking velocity, since s is forced to 1 on the next line
  // for strokes and charges.
  const float stickSpeed = s;
  if (moveMode == 2 || state == 1) s = 1.0f;

  // Wading.
  if (!inWater) {
    float surface = 0.0f;
    if ((frameNm & 3) == 0 && world && worldCheckForWater(world, pos, 12.0f, &surface)) {
      inWater = 1;
      // The result is not used, but the draw advances syncRandState; without it the later draws
      // would come out differently.
      randNext(&syncRandState);
      char name[40];
      std::snprintf(name, sizeof name, "foly_wtrsplash_sml%d.anm", 1);
      AnimationHeader* splash =
          lumpQuery("fx.lmp") ? static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", name)) : nullptr;
      const Point3 below = {pos.x, pos.y, pos.z - 12.0f};
      if (leapFlag) {
        if (splash) soundPlaySequence(splash, this, 1.0f);
        worldPerturbWater(world, below, 3000.0f, 24.0f);
        fxWaterSplash({pos.x, pos.y, surface}, 1.0f);
      } else {
        if (splash) soundPlaySequence(splash, this, 0.4f);
        worldPerturbWater(world, below, 1000.0f, 24.0f);
      }
    }
  } else {
    if ((levelFlags & kLevelBurningWater) && (frameNm & 15) == 0) burnInWater();
    // A stroke or a charge counts as full speed here: it stirs the water
    // on every frame, whatever the stick does.
    if (s >= 0.01f || (frameNm & 15) == 0)
      if (!world || !worldPerturbWater(world, {pos.x, pos.y, pos.z - 12.0f}, 300.0f, 12.0f)) inWater = 0;
  }

  int events = 0;
  switch (moveMode) {
    case 0: {
      const float t = playerBlendTarget(s);
      if (t > 0.01f) {
        locomotionWeight += 0.1f;
        // The weight needs ten steps to rise from 0 to 1. At full weight the base clip is held at
        // its start, so idling begins afresh when the player stops.
        if (locomotionWeight >= 1.0f) {
          locomotionWeight = 1.0f;
          if (anim.count > 0) anim.slots[0].time = 0.0f;
        }
      } else {
        locomotionWeight -= 0.1f;
        if (locomotionWeight < 0.0f) locomotionWeight = 0.0f;
      }
      const float w = locomotionWeight;
      if (t < 0.01f && w < 0.05f) {
        playerAdvanceAnimation(1.0f);
      } else {
        const int e = playerAdvanceAnimation(t);
        // Only the events of the gait in use are passed on, bit 2 from 0.6 up and bit 0 below, so
        // blended clips don't sound two footfalls.
        events = e & (s >= 0.6f ? 4 : 1);
      }
      float eased = s;
      // Speeding up is limited to 0.05 per step in the animation, while slowing down is immediate.
      // The velocity does not wait for this.
      if (moveAmount < eased - 0.05f) eased = moveAmount + 0.05f;
      moveAmount = eased;
      // Each further layer starts at its own speed: at full weight and an eased speed of 0.8 they
      // get 1, 1.05 and 0.3.
      const double layers[3] = {w, w * (static_cast<double>(eased) - 0.45) * 3.0,
                                w * (static_cast<double>(eased) - 0.7) * 3.0};
      for (int k = 0; k < 3; ++k)
        if (anim.count > k + 1) anim.slots[k + 1].inWeight = anim.slots[k + 1].outWeight = static_cast<float>(layers[k]);
      velocity = {180.0f * stickSpeed * icos(yaw), 180.0f * stickSpeed * isin(yaw), 0.0f};
      if (jumpLaunched && leapFlag) velocity = {velocity.x * 1.25f, velocity.y * 1.25f, 0.0f};
      moveDelta = {velocity.x, velocity.y};
      break;
    }
    case 1:
    case 4:
    case 6:
      locomotionWeight = moveAmount = 0.0f;
      for (int k = 1; k <= 3 && k < anim.count; ++k) anim.slots[k].inWeight = anim.slots[k].outWeight = 0.0f;
      break;
    case 2:
      velocity = {300.0f * icos(yaw), 300.0f * isin(yaw), 0.0f};
      break;
    case 5:
      if (given) velocity = *given;
      break;
    default:
      break;
  }
  if (attackRequest != 2) lastContacts = 0;
  if (state == 1) {
    const StopWindow win = stopWindow(player[playerNumber & 3].wieldMode);
    const float since = static_cast<float>(frameNm - stateFrame);
    const bool slam = attackRequest == 2;
    const float from = slam ? win.slamFrom : win.from, to = slam ? win.slamTo : win.to;
    // Within the window only the player's own velocity is stopped; root motion from the clip still
    // moves the body. A slam that has touched something also stays stopped, because lastContacts
    // is not cleared during a slam.
    if ((since >= from && since <= to) || (slam && (lastContacts & 3))) velocity.x = velocity.y = 0.0f;
  }
  const float slow = slowScale(static_cast<uint8_t>(slowAmount));
  velocity = {velocity.x * slow, velocity.y * slow, velocity.z * slow};
  if (sharedScreen()) clipVelocityToFrustum(&velocity, &planes);

  // Root motion is a distance per step, so it is multiplied by 50 to match the velocity. It is
  // cleared afterwards so that it isn't applied twice.
  const int result = moveStep({velocity.x + 50.0f * rootMotion.x, velocity.y + 50.0f * rootMotion.y, velocity.z});
  rootMotion = {0, 0};
  if (result & 3) {
    lastContacts = static_cast<uint8_t>(result);
    lastStep = {0, 0};
  } else {
    lastStep = {moveDelta.x * slow, moveDelta.y * slow};
  }
  if (result & 4) {
    groundGrace = 15;
    // Landing ends a jump: the state becomes free again, the newest clip fades out and the leap
    // flags are cleared.
    if (jumpActive) {
      footFallSound();
      state = 2;
      if (anim.count > 0) anim.slots[anim.count - 1].outRate = -0.07f;
      leapFlag = jumpActive = 0;
    }
  } else if (groundGrace > 0) {
    --groundGrace;
  }
  if (sharedScreen() && !netGetCameraCustomControl(playerNumber)) {
    const float ex = start.x + velocity.x * 0.02f, ey = start.y + velocity.y * 0.02f;
    // A position other than the planned one means the body was deflected. If that pushed it
    // further out through a screen edge it was already beyond, x and y go back to the start. The
    // grid must be told, since pos is written directly.
    if (std::fabs(pos.x - ex) > 0.001f || std::fabs(pos.y - ey) > 0.001f) {
      const Point3 moved = {pos.x - start.x, pos.y - start.y, pos.z - start.z};
      for (int k = 0; k < 4; ++k) {
        if (!(planes & (1 << k))) continue;
        const Point3& n = gameFlatCollideNormals[k];
        if (moved.x * n.x + moved.y * n.y + moved.z * n.z < 0.0f) {
          pos.x = start.x;
          pos.y = start.y;
          objectUpdateInGrid(this);
          break;
        }
      }
    }
  }
  return events;
}

int Player::clipVelocityToFrustum(Point3* velocity, int* planes) {
  *planes = 0;
  Point3 d = {velocity->x * 0.02f, velocity->y * 0.02f, velocity->z * 0.02f};
  // The planes stand at the height the player steps to.
  Point3 reference = {pos.x + d.x, pos.y + d.y, pos.z + d.z};
  gameBuildCollisionPlanes(&reference);
  bool inside = true;
  // The normals point into the screen, so a negative distance means outside. A player inside all
  // four planes keeps its velocity untouched.
  for (int k = 0; k < 4; ++k)
    if (distanceToPlane(&gameFlatCollidePoints[k], &gameFlatCollideNormals[k], &pos) < 0.0f) inside = false;
  if (inside) return 0;
  int corrections = 0;
  for (int k = 0; k < 4; ++k) {
    if (distanceToPlane(&gameFlatCollidePoints[k], &gameFlatCollideNormals[k], &pos) >= 0.0f) continue;
    *planes |= 1 << k;
    const Point3& n = gameFlatCollideNormals[k];
    const float out = d.x * n.x + d.y * n.y + d.z * n.z;
    if (out < 0.0f) {
      // One edge removes the outward part and lets the player slide: a step of (-2, 1) against the
      // normal (1, 0) becomes (0, 1). A second correction means a corner, where sliding could lead
      // out through the other edge, so the step is dropped.
      if (++corrections >= 2) {
        d = {0, 0, 0};
        break;
      }
      d = {d.x - n.x * out, d.y - n.y * out, d.z - n.z * out};
    }
  }
  if (!corrections) return 0;
  *velocity = {d.x * 50.0f, d.y * 50.0f, d.z * 50.0f};
  return 1;
}

uint32_t playerFootstepMaterial(int n) {
  const playerStruct& rec = player[n & 3];
  if (const item::description* body = rec.equipped(4)) return static_cast<uint32_t>(body->bits);
  if (const item::description* legs = rec.equipped(10)) return static_cast<uint32_t>(legs->bits);
  return 0x80000;
}

void Player::footFallSound() { gameFootstepSound(pos, inWater, 0, playerFootstepMaterial(playerNumber)); }
