/*
 * Runs an ambient cat as a timed state machine on top of a blended animation. Each frame msg_run
 * advances the animation, then chooses between standing, sitting, walking and galloping by
 * comparing clock with the end time setState drew on entry. Setting off takes two calls in order:
 * switchTo builds a blend of idle, straight, left and right in slots 0 to 3, then setState fades
 * slot 1 in. While the cat moves, addTurnAnimation weights slots 2 and 3 by its turning; at rest
 * subTurnAnimation fades them out.
 */
#include "gamecore/creatures1/beasts/cat.h"

#include <algorithm>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"

GameObject::resourceMap catResourceMap[] = {
    {"cat.lmp"},          {"cata.vif"},            {"cata.tex"},           {"catb.tex"},          {"catc.tex"},
    {"catd.tex"},         {"cate.tex"},            {"catf.tex"},           {"catg.tex"},          {"cath.tex"},
    {"cati.tex"},         {"cat_gallop.anm"},      {"cat_gallopleft.anm"}, {"cat_gallopright.anm"},
    {"cat_idlea.anm"},    {"cat_idleb.anm"},       {"cat_sitidlea.anm"},   {"cat_sitidleb.anm"},
    {"cat_sitidlec.anm"}, {"cat_walk.anm"},        {"cat_walkleft.anm"},   {"cat_walkright.anm"},
    {nullptr}};

Cat::Cat(Point3 position, short y, char** tagList) : Creature(position, y, catResourceMap, 1000.0f, tagList) {
  speed = 20.0f;
  radius = 10.0f;
  bornFrame = frameNm;
  turnSpeed = 0.5f;
  damageTaken = 0.0f;
  active = 0;
  setParameters(5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 1);
  // Rows 2 to 10 hold the nine textures, so 0 to 8 added to kCatTexture stays within them.
  textureIndex = static_cast<int32_t>(eRand() % 9);
  stateEndTime = 0;
  fidgetTime = 0;
  scale = 1.5f + 0.5f * static_cast<float>(eRand()) / 65536.0f;
  catType = findTagInt("type", 0);
  // The state is stored without setState, so both timers stay 0 and are due once clock passes 0: a
  // cat of type 0 can set off as soon as a single animation component is left.
  state = catType == 0 ? static_cast<int>(kStateIdle) : static_cast<int>(kCatSeated);
  startBeast(catType == 0 ? kCatIdleA : kCatSitIdleA);
}

void Cat::msg_draw() {
  // The lean turns the body for this draw only; restoring yaw keeps it out of the steering.
  const int16_t y = yaw;
  yaw = static_cast<int16_t>(yaw - static_cast<int16_t>(leanYaw));
  draw(getModel(), static_cast<_texture*>(resource(kCatTexture + textureIndex)), nullptr);
  yaw = y;
}

void Cat::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  objectActivationCheck(600);
  creatureAdvanceAnimation(1.0f);
  slideBack(1.0f);
  if (state == kCatWalking || state == kCatGalloping || state == 7) addTurnAnimation();
  else subTurnAnimation();
  // The blend must come before setState, which raises slot 1 only if it finds more than one
  // component.
  auto moveOn = [this] {
    if ((eRand() & 1) == 0) {
      switchToWalk();
      setState(kCatWalking);
    } else {
      switchToRun();
      setState(kCatGalloping);
    }
  };
  switch (state) {
    case kStateIdle:
      if (clock > stateEndTime && readyToSwitch()) {
        moveOn();
      } else if (clock > fidgetTime && !(anim.flags & 0x20)) {
        fidgetTime = clock + 100 + static_cast<int>(eRand() % 250);
        oneShotRow(kCatIdleB, 0.01f, 0.01f, 0x20);
      }
      break;
    case kCatWalking:
    case kCatGalloping:
      if (clock > stateEndTime) setState((eRand() & 1) == 0 ? static_cast<int>(kCatSeated) : static_cast<int>(kStateIdle));
      else smartWander();
      break;
    case kCatSeated:
      if (clock > stateEndTime && catType == 0 && readyToSwitch() && !(anim.flags & 8)) {
        moveOn();
      } else if (clock > fidgetTime && !(anim.flags & 0x20)) {
        fidgetTime = clock + 200 + static_cast<int>(eRand() % 400);
        oneShotRow((eRand() & 1) == 0 ? kCatSitIdleB : kCatSitIdleC, 0.2f, 0.3f, 0x20);
      }
      break;
    default:
      break;
  }
}

// The new blend starts on the idle pose while the old pose, kept in the top
// slot, fades out over 25 steps.
void Cat::switchTo(int firstRow) {
  animResetFramestates(&anim);
  // Copied out because the slots are refilled below. Walking, for example, loads rows 14, 19, 20
  // and 21, and the copy then goes into slot 4.
  const animComponent kept = anim.count > 0 ? anim.slots[0] : animComponent{};
  const bool hadPose = anim.count > 0 && kept.anim;
  animInitState(&anim);
  const int rows[4] = {kCatIdleA, firstRow, firstRow + 1, firstRow + 2};
  for (int i = 0; i < 4; ++i) {
    AnimationHeader* a = animationRow(rows[i]);
    if (!a) return;  // the lump lacks the blend: keep the idle pose alone
    animAddHairy(&anim, a, 0.0f, i == 0 ? 1.0f : 0.0f, 0.0f, 1.0f, 0.0f, 0x201);
  }
  if (!hadPose || anim.capacity < 5) return;
  anim.slots[4] = kept;
  anim.slots[4].inWeight = 1.0f;
  anim.slots[4].inRate = -0.04f;
  anim.slots[4].outWeight = 1.0f;
  anim.count = 5;
}

void Cat::addTurnAnimation() {
  // lean follows the turn through a damped velocity. From rest at full turn the first step gives
  // lean 0.09, f 0.0818 and leanYaw 178; held there, lean nears 1 and leanYaw 1979.
  const float t = std::clamp(static_cast<float>(turnVelocity) / 512.0f, -1.0f, 1.0f);
  leanVelocity += (t - lean) * 0.09f;
  lean += leanVelocity;
  leanVelocity *= 0.4f;
  const float f = lean * 0.909091f;
  leanYaw = static_cast<int32_t>(f * 2177.0f);
  if (anim.count < 4) return;
  anim.slots[2].inWeight = f > 0.0f ? f : 0.0f;
  anim.slots[3].inWeight = f > 0.0f ? 0.0f : -f;
}

void Cat::subTurnAnimation() {
  if (anim.count < 4) return;
  anim.slots[2].inRate = -0.04f;
  anim.slots[3].inRate = -0.04f;
}

void Cat::msg_collision(GameObject*) {
  // A bump counts only when a single component is left. A startled cat of type 2, say, may end its
  // gallop standing, and from there it roams like type 0.
  if (catType != 1 && (state == kStateIdle || state == kCatSeated) && readyToSwitch()) {
    switchToRun();
    setState(kCatGalloping);
  }
}

void Cat::setState(int s) {
  switch (s) {
    case kStateIdle:
      stateEndTime = clock + 50 + static_cast<int>(eRand() % 100);
      fidgetTime = clock + 100 + static_cast<int>(eRand() % 50);
      blendToRow(kCatIdleA, 0.5f, 3);
      break;
    case kCatWalking:
    case kCatGalloping:
      resetRouting();
      destination = getSmartRandomDestination(300);
      stateEndTime = clock + 150 + static_cast<int>(eRand() % 250);
      speed = s == kCatWalking ? 20.0f : 40.0f;
      if (anim.count > 1) {
        anim.slots[1].inWeight = std::max(anim.slots[1].inWeight, 0.0f);
        anim.slots[1].inRate = 0.4f;
      }
      break;
    case 6:
      s = kCatGalloping;  // an attack request only stores the gallop
      break;
    // A hit changes neither the state nor the timers.
    case kStateHit:
      return;
    case kCatSeated:
      stateEndTime = clock + 1000 + static_cast<int>(eRand() % 1500);
      fidgetTime = clock + 200 + static_cast<int>(eRand() % 400);
      blendToRow(kCatSitIdleA, 0.3f, 3);
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

GameObject* makeCat(Point3 pos, short yaw, char** tags) { return creatureMake<Cat>(pos, yaw, tags); }

GameObject* Cat::clone() { return objectCopyOf(*this); }
