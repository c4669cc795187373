/*
 * Runs a looping arm animation and uses the time of its first slot as the clock for throwing.
 * Early in a swing msg_run creates a bomb and links it, then moves it with the bucket on each pass
 * until the release time, when the link is dropped and the bomb is left to itself. A ring of
 * blockers, owned through a second list, stands in for the frame. A hit marks the catapult broken,
 * which stops running and drawing until the queued deletion takes place.
 */
#include "gamecore/creatures2/catapult.h"
#include "gamecore/props/propkit.h"

#include <cmath>

#include "gamecore/creatures2/firebomb.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/objects/script.h"
#include "gamecore/props/logic.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/world/world.h"

GameObject::resourceMap catapultResourceMap[] = {{"catapult.lmp"}, {"catapult.vif"}, {"catapult.tex"}, {nullptr}};

namespace {
AnimationHeader* armAnimation() { return static_cast<AnimationHeader*>(lumpFindResource("catapult.lmp", "catapult.anm")); }
}  // namespace

Catapult::Catapult(Point3 p, short y, char** tagList) : GameObject(p, catapultResourceMap, tagList) {
  cullRadius = 72;
  yaw = y;
  radius = 0.0f;
  flags = 0;
  // The tag counts in fiftieths: 331 gives 6.62, the same as the default kept when the tag is
  // absent.
  if (findTagString("launchvel", 0)) launchSpeed = static_cast<float>(findTagInt("launchvel", 0)) * 0.02f;
  // A tag of 2 gives 100 passes of msg_run before the first swing; passes spent inactive do not
  // count.
  if (findTagString("stagger", 0)) stagger = findTagInt("stagger", 0) * 50;
  script = findTagString("script", 0);
  if (findTagString("hide", 0)) hide = static_cast<uint8_t>(findTagInt("hide", 0));
  objectAddToRunList(this);
  animInitState(&anim);
  broken = 0;
  // With cutHold set the animation state stays empty, so msg_run reads time 0: it loads a bomb and
  // holds it until a trigger starts the arm.
  if (findTagInt("cutHold", 0) == 0) animAdd(&anim, armAnimation(), 1);
  else stagger = 0;
  if (hide) return;
  const Point3 f = {icos(yaw), isin(yaw), 0.0f}, s = {icos(yaw + 16384), isin(yaw + 16384), 0.0f};
  for (int i = -3; i <= 4; ++i)
    for (int j = -1; j <= 1; ++j) {
      // Skips the six inner places of the 8 by 3 grid, leaving a ring of 24 - 6 = 18 blockers.
      // Along the yaw they reach from -67.5 to 90 units.
      if (j == 0 && i >= -2 && i <= 3) continue;
      Blocker* b = new Blocker(pos, yaw, nullptr);
      if (!b) continue;
      b->flags |= kObjNeverSaved;
      b->pos = pointAdd(pos, pointAdd(pointScale(f, 22.5f * static_cast<float>(i)), pointScale(s, 22.5f * static_cast<float>(j))));
      // The position was changed after construction, so the grid has to be told.
      objectUpdateInGrid(b);
      b->radius = i < 0 ? 38.0f : 30.0f;
      listOnewayLink(&blockers, &b->listReference, b);
    }
}

Catapult::~Catapult() {
  // At a level clear every object goes by itself.
  if (!objectKillingEveryone) {
    while (blockers.first) delete static_cast<Blocker*>(listRemove(blockers.first));
    if (cutMode)
      if (FireBomblet* b = bomb()) delete b;
  }
  listDestroy(&blockers);
  listDestroy(&bombLink);
}

GameObject* Catapult::clone() { return objectCopyOf(*this); }

FireBomblet* Catapult::bomb() const { return bombLink.first ? static_cast<FireBomblet*>(bombLink.first->object) : nullptr; }

int Catapult::blockerCount() const {
  int n = 0;
  for (__listNode* node = blockers.first; node; node = node->next) ++n;
  return n;
}

void Catapult::startArm() {
  animInitState(&anim);
  animAdd(&anim, armAnimation(), 1);
}

void Catapult::msg_trigger(int) { startArm(); }

void Catapult::letGo() {
  if (FireBomblet* b = bomb()) b->setHold(0);
  // Dropping the link stops msg_run from writing the bucket's position over the bomb's flight.
  listDestroy(&bombLink);
  loaded = 0;
}

void Catapult::msg_run() {
  if (broken) return;
  active = static_cast<uint8_t>(objectActiveProcessing(this, active, 1600));
  if (!active) return;
  if (stagger) {
    --stagger;
    return;
  }
  const float t = anim.count ? anim.slots[0].time : 0.0f;
  // armed allows one attempt per swing. It is set even when the script refuses the throw, so the
  // script is asked once and not on every pass below kLoadTime.
  if (!armed && !loaded && t < kLoadTime) {
    armed = 1;
    if (script && scriptStart(script) == 0) {
      showSwing = 0;
    } else {
      // The upward speed is half the forward speed: 6.62 ahead gives 3.31 up. The bomb gets this
      // velocity now but is held until letGo.
      Point3 v = {launchSpeed * icos(yaw), launchSpeed * isin(yaw), 0.5f * launchSpeed};
      if (FireBomblet* b = new FireBomblet(pos, static_cast<short>(yaw - 32768), nullptr, {pos.x, pos.y, pos.z + 100.0f},
                                           &v, 1)) {
        b->setHold(1);
        listOnewayLink(&bombLink, &b->listReference, b);
      }
      loaded = 1;
      showSwing = 1;
    }
  } else if (t > kReleaseTime) {
    // The time stays past the release point for many passes; loaded makes the release happen once.
    if (loaded) letGo();
    armed = 0;
  }
  if (anim.count) {
    Point2 root;
    short rootYaw;
    animAdvanceAnimation(&anim, &pos, &root, &rootYaw);
  }
  // Done after the animation has advanced, so the bomb sits in the bucket of the current pose and
  // not the previous one.
  if (FireBomblet* b = bomb())
    if (auto* model = static_cast<_modelHeader*>(resMap[1].resource)) {
      modelGetCharAttachmentPos(model, pos, yaw, &anim, 0, &b->pos, &attachDir, 1.0f);
      objectUpdateInGrid(b);
    }
}

void Catapult::msg_hurt(float, GameObject* attacker, int) {
  if (broken) return;
  // The object outlives this call until the delete list is worked off, and a second hit in that
  // time must not break it again.
  broken = 1;
  if (!active) objectAddToRunList(this);
  const bool reduce = findTagString("reduceCarnage", 0) && findTagInt("reduceCarnage", 0) != 0;
  spawnDebris(this, "catapult.lmp", "catapult_broken.vif", "catapult_broken.tex", 1, 0x216, 7, reduce);
  // In cut mode the bomb stays linked and the destructor deletes it. Otherwise it is freed here,
  // and unlinked so that it survives the catapult.
  if (!cutMode)
    if (FireBomblet* b = bomb()) {
      b->setHold(0);
      b->detach();
      // Away from the attacker; a hurt that names none (a cloud, a vehicle)
      // flings it out behind the catapult.
      Point3 d = {-icos(yaw), -isin(yaw), 0.0f};
      if (attacker) {
        d = {pos.x - attacker->pos.x, pos.y - attacker->pos.y, pos.z - attacker->pos.z};
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // An attacker at the very same position gives length 0, which would divide by zero, so the
        // backward direction is used. Otherwise an attacker 30 units away on the low x side gives
        // (1, 0, 0), and the bomb leaves at 4 along x.
        d = len > 0.0f ? pointScale(d, 1.0f / len) : Point3{-icos(yaw), -isin(yaw), 0.0f};
      }
      b->velocity = pointScale(d, 4.0f);
      listDestroy(&bombLink);
      loaded = 0;
    }
  if (char* fn = findTagString("deathScript", 0)) scriptStart(fn);
  objectAddToDeleteList(this);
}

void Catapult::msg_draw() {
  if (hide || broken) return;
  auto* model = static_cast<_modelHeader*>(resMap[1].resource);
  if (!model) return;
  modelSetShadowScale(2.917964f);
  Matrix34 m;
  matMakeTransYaw(&m, pos, static_cast<short>(yaw + 16384));
  const Point3 off = {pos.x - worldCameraPos.x, pos.y - worldCameraPos.y, pos.z - worldCameraPos.z};
  Point3 ahead = {worldViewMatrix.m[0][2], worldViewMatrix.m[1][2], worldViewMatrix.m[2][2]};
  const float len = std::sqrt(ahead.x * ahead.x + ahead.y * ahead.y + ahead.z * ahead.z);
  if (len > 0.0f) ahead = pointScale(ahead, 1.0f / len);
  _drawRecord* record = nullptr;
  // The shadow is drawn only when the catapult's offset along this view axis is below -244: -300
  // draws it, -100 does not.
  if (off.x * ahead.x + off.y * ahead.y + off.z * ahead.z < -244.0f)
    record = modelDrawShadow(model, 1, &m, &anim, 0);
  modelDraw(model, static_cast<_texture*>(resMap[2].resource), 0, pos, &m, showSwing ? &anim : nullptr, ~0ul, record,
            0);
  modelResetOptionalParams();
}

int Catapult::msg_save(void* buffer) {
  // Saves only whether the arm is running. A held catapult that was triggered before the save
  // swings again after loading, from the start of the animation.
  static_cast<uint8_t*>(buffer)[0] = anim.count ? 1 : 0;
  return 1;
}

int Catapult::msg_load(void* data, int size) {
  if (size < 1) return -1;
  if (static_cast<const uint8_t*>(data)[0]) startArm();
  return 1;
}

GameObject* makeCatapult(Point3 pos, short yaw, char** tags) { return new Catapult(pos, yaw, tags); }
