// Cyclone.
#include "gamecore/skills/warrior/cyclone.h"

#include <cmath>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/ui/hudmsg.h"

namespace cyclone {
// Runs a spin whose length is measured by the animation itself: an event in the looping clip
// fires, is moved ahead and takes its step off the remaining time. The constructor starts the clip
// and collects the targets once. Each run then advances the animation, moves the player by the
// stick, draws the spiral and, on strike frames, tests the collected targets against a point on
// the blade. When time is nearly out a closing clip takes over; its event stops the effects, and
// the spell deletes itself once the animation flags have cleared.
ParticleDef swirlParticle(35, 37, 20, 52, 129, 83, 55, 9, 47.0f, 30.0f, -3.3999999f, 0, 1, 6, nullptr);
ParticleDef spark(306, 317, 75, 111, 99, 168, 82, 91, 62.0f, 1.0f, -6.5999999f, 2, 1, 8, nullptr);
}  // namespace cyclone

namespace {
using cyclone::spark;
using cyclone::swirlParticle;

constexpr int kWeaponTypeBow = 4;
constexpr float kEventStep = 0.049999997f;
constexpr float kSecondsPerFrame = 0.016666666f;
constexpr float kBladeReach = 23.0f;


}  // namespace

SkillCyclone::SkillCyclone() : Skill("cyclone", kSkillRunsOnPrediction, kSkillKindCast) {}

void SkillCyclone::initRamps() {
  setRamp(0, 1, 30, 2.9999928f);
  setRamp(1, 1, 1, 0.19999999f);
  setRamp(2, 1, 40, 1.999967f);
  setRamp(4, 1, 24, 2.9999008f);
}

// Only a player holding a bow is refused, with a message; a null caster or a creature that is no
// player passes.
int SkillCyclone::canCast(Creature* caster) {
  if (!caster || !(caster->flags & kObjPlayer)) return 1;
  const int n = caster->playerNumber & 3;
  if (player[n].wieldMode != kWeaponTypeBow) return 1;
  hudSetInfoMessage(textGetString("cyclone_warn"), 150, n, 0);
  return 0;
}

Spell* SkillCyclone::cast(int rank, Creature* caster, Point3, short) { return new SpellCyclone(rank, caster, this); }

void SkillCyclone::getRankDescription(unsigned short* buf, int rank) {
  describe(buf, "cyclone_rankdesc", static_cast<float>(evaluateRampAtRank(0, rank)),
           static_cast<float>(evaluateRampAtRank(1, rank)), static_cast<float>(evaluateRampAtRank(2, rank)));
}

int SkillCyclone::getLevelRequirement(int) { return 18; }
float SkillCyclone::getEnergyCost(int rank) { return energyCostRamp4(rank, 20); }
_texture* SkillCyclone::getIcon() { return icon("iccycloneattack.tex"); }

// The cast drops the fraction, so the values act as 5 and 4.
int SpellCyclone::strikePeriod() { return static_cast<int>((levelFlags & 0x100) ? 5.3709049f : 4.4757547f); }

// Without a caster it stops after the light, leaving no targets and no time; run then deletes the
// spell at once.
SpellCyclone::SpellCyclone(int r, Creature* c, Skill* s) : Spell(r, c, s) {
  const int colour[4] = {158, 111, 67, 0};
  skillLightStart(light, colour, 36.0f, 0.00077160489f, 0.0f, c ? c->pos : Point3{0, 0, 0});
  if (!c) return;
  c->state = 6;
  const AnimEventSlot tick = {0, kEventStep, 1};
  anim = animWriteEventSlots(c, "cyclone1.anm", &tick, 1);
  const float turns = s ? static_cast<float>(s->evaluateRampAtRank(1, r)) : 0.0f;
  // Frames at 60 per second times the number of turns: a clip of 60 frames and 2 turns give about
  // 2 seconds.
  timeLeft = static_cast<float>(animHeaderFrames(anim)) * kSecondsPerFrame * turns;
  if (anim) animAdd(&c->anim, anim, 35);
  swirlAngle = static_cast<uint16_t>(eRand());
  spinAngle = static_cast<uint16_t>(eRand());
  centre = c->pos;
  // A prediction copy leaves here, without sound or targets. Its list stays empty, so strike finds
  // nothing to hit and the copy only shows the spin.
  if (c->flags & kObjPredictionCopy) return;
  if (c->flags & kObjPlayer) playerPlaySound(c->playerNumber & 3, 10);
  skillPlayFx("spel_bw_cyclone.anm", c);
  ListHead near;
  objectGetListInRadius(c->pos, c->yaw, 480.0f, &near);
  // The links move to the spell's own list because the search result is destroyed right after; the
  // destructor frees them.
  for (__listNode* node = near.first; node; node = node->next)
    if (auto* o = static_cast<GameObject*>(node->object)) listOnewayLink(&targets, &o->listReference, o);
  listDestroy(&near);
}

SpellCyclone::~SpellCyclone() {
  lightDeactivate(&light);
  listDestroy(&targets);
}

void SpellCyclone::run(Point3 castPoint, short yaw) {
  if (!caster) {
    delete this;
    return;
  }
  Player* p = skillPlayerOf(caster);
  Creature* copy = netNetworkMode ? netGetLocalObject(caster) : nullptr;
  // Cleared when it is the caster itself, so that the closing clip is not added twice to one
  // creature.
  if (copy == caster) copy = nullptr;
  const int events = p ? p->playerAdvanceAnimation(1.0f) : 0;
  if (events & 1) {
    timeLeft -= kEventStep;
    const float length = static_cast<float>(animHeaderFrames(anim)) * kSecondsPerFrame;
    // Sets the event one step ahead so that it fires again, wrapping at the end of the clip: in a
    // clip of 1.0 second, 0.98 becomes 1.03 and then 0.03.
    float t = animSlotTime(anim, 0) + kEventStep;
    if (t > length) t -= length;
    animSetSlotTime(anim, 0, t);
  }
  if (events & 4) finished = 1;
  const bool strikeFrame = frameNm % strikePeriod() == 0;
  // The normal end of the spell. It comes after the animation has been advanced, and puts the
  // caster's state back from 6 to 2 before the delete.
  if (!(caster->anim.flags & 0x30)) {
    caster->state = 2;
    delete this;
    return;
  }
  if (!ending) {
    if (timeLeft <= 0.071991995f) {
      // Fades out the topmost clip before the closing one is added; the count is checked because
      // an empty set has no last slot.
      if (caster->anim.count > 0) {
        animComponent& top = caster->anim.slots[caster->anim.count - 1];
        top.outWeight = 1.0f;
        top.outRate = -0.99999994f;
      }
      const AnimEventSlot close = {2, 0.16699499f, 4};
      anim = animWriteEventSlots(caster, "cyclone2.anm", &close, 1);
      if (anim) {
        animAddOneShot(&caster->anim, anim, 0.0f, 0.225999f, 50);
        if (copy) animAddOneShot(&copy->anim, anim, 0.0f, 0.225999f, 50);
      }
      ending = 1;
    }
    if (p) {
      // The ramp is a percentage of 143.12: a value of 40 gives a speed of about 57.
      const float speed = static_cast<float>(skill->evaluateRampAtRank(2, rank)) * 143.12282f * 0.0099999998f;
      const short c = netGetCameraYaw(p->playerNumber & 3);
      // Angles have 65536 units to a turn, so these are the camera's axes a quarter turn apart. At
      // camera yaw 0, F is (1, 0) and R is (0, 1): leftX of 1 moves along +x, leftY of 1 along -y.
      const Point3 R = {-icos(-c - 16384), -isin(-c - 16384), 0.0f};
      const Point3 F = {-icos(-c - 32768), -isin(-c - 32768), 0.0f};
      pad* stick = &pads[p->playerNumber & 3];
      const float a = stick->leftX, b = stick->leftY;
      Point3 movement = {R.x * (-speed * b) + F.x * (speed * a), R.y * (-speed * b) + F.y * (speed * a), 0.0f};
      const Point3 before = p->pos;
      p->playerMove(5, stick, &movement);
      // Follows the distance really covered, not the one asked for, and slightly less of it: 10
      // units of movement shift the spiral by 9.63, so it trails behind the player.
      centre.x += (p->pos.x - before.x) * 0.962995f;
      centre.y += (p->pos.y - before.y) * 0.962995f;
      centre.z += (p->pos.z - before.z) * 0.962995f;
    }
  } else {
    skillLightRadius(light, light.radius * 0.91599995f);
  }
  if (!(ending && finished)) {
    runEffect(castPoint);
    Point3 hand = castPoint, dir;
    if (_modelHeader* m = caster->getModel())
      modelGetCharAttachmentPos(m, castPoint, yaw, &caster->anim, 0, &hand, &dir, 1.0f);
    float dx = hand.x - castPoint.x, dy = hand.y - castPoint.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Without a model the hand stays at the cast point and the length is 0; the test avoids the
    // division and leaves the blade at the centre.
    if (len > 0.0f) dx /= len, dy /= len;
    const Point3 blade = {castPoint.x + dx * 28.584467f, castPoint.y + dy * 28.584467f, castPoint.z};
    if (strikeFrame) strike(blade);
  }
  if (p && netPlayerIsLocal(p->playerNumber & 3)) netForceLocalUpdate = 120;
}

// Damage is a percentage of a normal attack, 30 becoming 0.3. Height is ignored: a target of
// radius 10 is hit when its centre lies within 33 units of the blade on the ground plane.
void SpellCyclone::strike(Point3 blade) {
  Player* p = skillPlayerOf(caster);
  const float scale = static_cast<float>(skill->evaluateRampAtRank(0, rank)) * 0.0099999998f;
  for (__listNode* node = targets.first; node; node = node->next) {
    auto* o = static_cast<GameObject*>(node->object);
    if (!o || (o->flags & (kObjNeverTarget | kObjFriendly)) || o == caster) continue;
    const float dx = o->pos.x - blade.x, dy = o->pos.y - blade.y;
    if (!(std::sqrt(dx * dx + dy * dy) < o->radius + kBladeReach)) continue;
    if (p) p->playerAttackEnemy(o, 0, scale, 0x40000000);
  }
}

void SpellCyclone::runEffect(Point3 castPoint) {
  light.position = {castPoint.x, castPoint.y, castPoint.z + 17.0f};
  lightUpdatePosition(&light);
  skillLightRadius(light, 36.0f + 90.0f * icos(frameAngle(1)));
  // The 16-bit angles overflow exactly at a full turn, so the wrap causes no jump.
  swirlAngle = static_cast<uint16_t>(swirlAngle + 2137);
  spinAngle = static_cast<uint16_t>(spinAngle + 892);
  Point3 q0 = {centre.x + 3.0f * icos(swirlAngle), centre.y + 3.0f * isin(swirlAngle), centre.z};
  Point3 m0 = {0.0f, 0.0f, 168.0f};
  Point3 q1 = {centre.x + 31.0f * icos(spinAngle), centre.y + 31.0f * isin(spinAngle), centre.z + 90.0f};
  Point3 m1 = {168.0f * icos(spinAngle), 168.0f * isin(spinAngle), 0.0f};
  Point3 prev = q0;
  // Places 72 particles from bottom to top. One step adds about 208222 units of twist, three full
  // turns and some 64 degrees, so neighbours on the curve sit well apart around the axis while r
  // widens from 3 to 31.
  for (float t = 0.0f; t <= 1.0f; t += 0.0139999995f) {
    const int twist = roundHalfAway(t * 14873.0f * 1000.0f);
    const float r = 3.0f + 28.0f * t;
    Point3 h;
    evalHermite3D(t, &q0, &q1, &m0, &m1, &h);
    Point3 at = {h.x + r * icos(swirlAngle + twist), h.y + r * isin(swirlAngle + twist), h.z};
    Point3 v = {(at.x - prev.x) * 0.52487797f, (at.y - prev.y) * 0.52487797f, (at.z - prev.z) * 0.52487797f};
    P_AddParticle(&swirlParticle, &at, &v, 0.0f);
    prev = at;
  }
  if (rank >= 9 && frameNm % 3 == 0) {
    const float e1 = eRandf(), e2 = eRandf(), e3 = eRandf();
    Point3 at = {centre.x, centre.y, centre.z + 66.0f};
    Point3 v = {(e1 - 0.5f) * 30.0f, (e2 - 0.5f) * 30.0f, e3 * 39.0f};
    P_AddParticle(&spark, &at, &v, 0.0f);
  }
}
