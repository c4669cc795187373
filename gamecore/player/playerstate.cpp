// What the player is doing is its state number; these are the small steps
// every state uses to drive the player's animation: the scripted state
// change, one animation step with its root motion turned into the world, the
// idle fidgets and the test whether an animation plays.
#include <cmath>

#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/objects/game.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"

namespace {

const char* randomIdleName(int wieldMode) {
  switch (wieldMode) {
    case 1: return "dhs_idled.anm";
    case 2: return "dha_idled.anm";
    case 3: return "l_idled.anm";
    case 4: return "b_idled.anm";
    case 5: return "nw_idled.anm";
    case 7: return "dw_idled.anm";
    default: return "ohw_idled.anm";
  }
}

}  // namespace

int playerWieldBlock(int wieldMode) { return wieldMode >= 0 && wieldMode < 8 ? wieldMode : 5; }

AnimationHeader* Player::wieldAnimation(int slot) const {
  return animationRow(8 + 13 * playerWieldBlock(player[playerNumber & 3].wieldMode) + slot);
}

AnimationHeader* Player::ownAnimation(const char* name) const {
  const char* lump = resMap ? resMap[0].name : nullptr;
  if (!lump || !name || !lumpQuery(lump)) return nullptr;
  return static_cast<AnimationHeader*>(lumpFindResource(lump, name));
}

void Player::setState(int s) {
  if (s == 0) {
    AnimationHeader* a = (levelFlags & kLevelNoFight) ? animationRow(4) : wieldAnimation(0);
    if (a) animAddTransitionTo(&anim, a, 0.3f, 3);
    state = 0;
  } else if (s == 1) {
    speed = 80.0f;
    resetRouting();
    if (state != 1)
      if (AnimationHeader* a = wieldAnimation(1)) animAddTransitionTo(&anim, a, 0.1f, 3);
    animGlobalSync(&anim);
    state = 1;
  }
}

int Player::playerAdvanceAnimation(float step) {
  const int slow = static_cast<uint8_t>(slowAmount);
  if (slow >= 1 && slow <= 50) step *= static_cast<float>(50 - slow) * 0.02f;
  Point3* moved = (flags & kObjPredicted) ? nullptr : &pos;
  const int events = animAdvanceAnimationTime(&anim, step, moved, &rootMotion, nullptr);
  // The step comes in the model's frame, whose forward is a quarter turn off.
  const float c = icos(yaw - 16384), s = isin(yaw - 16384);
  const float x = rootMotion.x, y = rootMotion.y;
  rootMotion = {-x * c + y * s, -x * s - y * c};
  return events;
}

void Player::playerPlayRandomIdle() {
  const pad& own = pads[playerNumber & 3];
  const float stick = std::sqrt(own.leftX * own.leftX + own.leftY * own.leftY);
  if (stick > 0.01f && idleOneShot) {
    idleOneShot = 0;
    for (int i = 4; i < anim.count; ++i) {
      anim.slots[i].outWeight = 1.0f;
      anim.slots[i].outRate = -0.1f;
    }
    return;
  }
  if (anim.count != 4) return;
  // Drawn whatever the stick, so that every networked console draws alike.
  const int r = randNext(&syncRandState);
  if (r < 226 && !idleOneShot) {
    if (AnimationHeader* a = ownAnimation(randomIdleName(player[playerNumber & 3].wieldMode))) {
      animAddTransitionTo(&anim, a, 0.5f, 1);
      idleOneShot = 1;
    }
  }
}

int Player::playerIsAnimPlaying(const char* name) {
  AnimationHeader* h = ownAnimation(name);
  if (!h) return 0;
  for (int i = 0; i < anim.count; ++i)
    if (anim.slots[i].anim == h) return 1;
  return 0;
}
