// Charge.
#include "gamecore/skills/warrior/charge.h"

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/fxkit.h"

namespace charge {
// Runs a timed rush that ends on its first collision or when its frames run out. cast puts a
// player into state 9, and each run extends the trails, sprays particles and moves the light.
// hitSomething deals direct and splash damage and sets hitDone, which is how run learns to stop.
// The next run then applies the recoil to a player and deletes the spell, and the destructor
// releases light and trails.
ParticleDef chargeParticle(112, 133, 134, 127, 59, 32, 207, 116, 22.0f, 0.19999999f, 0.5f, 2, 1, 8, nullptr);
ParticleDef chargeHeat(35, 17, 114, 124, 55, 58, 99, 166, 92.0f, 0.9f, 0.14999999f, 2, 3, 8, nullptr);
ParticleDef chargeHit(112, 133, 207, 127, 207, 32, 32, 116, 22.0f, 0.0f, -0.5f, 2, 1, 8, nullptr);
}  // namespace charge

namespace {
using namespace charge;

constexpr uint32_t kChargeFlags = 0x8C040;
constexpr int kSlotHitReaction = 7;


// Ten units ahead along the yaw, stacked upward: index 0 sits 12 above the caster's position,
// index 9 at 66.
Point3 trailPoint(Creature* c, int i) {
  return {c->pos.x + 10.0f * icos(c->yaw), c->pos.y + 10.0f * isin(c->yaw), c->pos.z + 12.0f + 6.0f * static_cast<float>(i)};
}
}  // namespace

SkillCharge::SkillCharge() : Skill("charge", 0, kSkillKindCast) {}

// Ramp 0 is the direct damage, 1 the splash damage, 2 the splash reach in steps of 12 units, 3 the
// value behind getYawScale.
void SkillCharge::initRamps() {
  setRamp(0, 1, 120, 9.999759f);
  setRamp(1, 10, 55, 2.99998f);
  setRamp(2, 10, 3, 1.3309809f);
  setRamp(3, 8, 1, 0.332995f);
  setRamp(4, 1, 35, 2.99995f);
}

Spell* SkillCharge::cast(int rank, Creature* caster, Point3, short) {
  auto* spell = new SpellCharge(rank, caster, this);
  // run later replaces 9 with 3 after a hit or 2 after none.
  if (spell && caster && (caster->flags & kObjPlayer)) caster->state = 9;
  return spell;
}

void SkillCharge::getRankDescription(unsigned short* buf, int rank) {
  const int p0 = evaluateRampAtRank(0, rank), p1 = evaluateRampAtRank(1, rank);
  const int p2 = evaluateRampAtRank(2, rank), p3 = evaluateRampAtRank(3, rank);
  const float a = static_cast<float>(p0), m0 = static_cast<float>(upperBound(p0));
  const float b = static_cast<float>(p1), m1 = static_cast<float>(upperBound(p1));
  // Splash is described only when both its damage and its reach are non-zero, and ramp 3 only on
  // top of that.
  if (p3 && p2 && p1)
    describe(buf, "charge_rankdesc3", a, m0, b, m1, static_cast<float>(p2), static_cast<float>(p3));
  else if (p2 && p1)
    describe(buf, "charge_rankdesc2", a, m0, b, m1, static_cast<float>(p2));
  else
    describe(buf, "charge_rankdesc1", a, m0);
}

float SkillCharge::getEnergyCost(int rank) { return energyCostRamp4(rank, 20); }
_texture* SkillCharge::getIcon() { return icon("iccharge.tex"); }

SpellCharge::SpellCharge(int r, Creature* c, Skill* s) : Spell(r, c, s) {
  const int colour[4] = {108, 102, 208, 0};
  skillLightStart(light, colour, 103.0f, 9.4259587e-05f, 0.0f, c ? c->pos : Point3{0, 0, 0});
  skillPlayFx("spel_bw_bull.anm", c);
  startFrame = frameNm;
  hitDone = 0;
  for (int i = 0; i < 10; ++i) {
    trails[i] = P_StartTrail(1, 800, 0.8f, 4, 64, 64, 128, 32);
    if (c) P_ExtendTrail(trails[i], trailPoint(c, i));
  }
}

// The constructor starts the light and all ten trails even without a caster, so both are released
// here without a check.
SpellCharge::~SpellCharge() {
  lightDeactivate(&light);
  for (int32_t t : trails) P_DeleteTrail(t);
}

float SpellCharge::getYawScale() {
  return skill ? static_cast<float>(skill->evaluateRampAtRank(3, rank)) * 0.015999999f : 0.0f;
}

void SpellCharge::run(Point3, short) {
  if (!caster) {
    delete this;
    return;
  }
  // Frame differences are whole numbers, so 37 still passes and 38 ends the charge.
  if (!hitDone && static_cast<float>(frameNm - startFrame) <= 37.5f) {
    for (int i = 0; i < 10; ++i) P_ExtendTrail(trails[i], trailPoint(caster, i));
    _modelHeader* m = caster->getModel();
    int k = 0;
    sprayShadowPoints(
        m, 15, [this] { return eRand(); }, [&](int i) { return skillShadowPoint(caster, m, i); },
        [&](Point3 at) {
          // The first four points of each run spray heat at speed 13, the rest the other particle
          // at 10.
          const bool heat = k++ < 4;
          const Point3 d = eRandSphere();
          const float speed = heat ? 13.0f : 10.0f;
          Point3 v = {d.x * speed, d.y * speed, d.z * speed};
          P_AddParticle(heat ? &chargeHeat : &chargeParticle, &at, &v, 0.0f);
        });
    light.position = {caster->pos.x, caster->pos.y, caster->pos.z + 60.0f};
    lightUpdatePosition(&light);
    return;
  }
  if (Player* p = skillPlayerOf(caster)) {
    // hitDone is also set by a collision with no object, so the recoil and the msg_hurt of 2 on
    // the player itself follow either kind.
    if (hitDone) {
      p->state = 3;
      p->moveAmount = -0.07f;
      playerPlaySound(p->playerNumber & 3, 12);
      if (AnimationHeader* a = p->wieldAnimation(kSlotHitReaction)) animAddOneShot(&p->anim, a, 0.1f, 0.1f, 10);
      p->msg_hurt(2.0f, p, 0);
    } else {
      p->state = 2;
    }
  }
  delete this;
}

void SpellCharge::hitSomething(GameObject* obj) {
  if (hitDone || !caster) return;
  skillPlayFx("spel_bw_bull_hit.anm", caster);
  gameSetCameraShake(false, 10.0f);
  // A null obj gets effects only: no damage, no splash.
  if (!obj) {
    for (int i = 0; i < 8; ++i) {
      const float a = static_cast<float>(eRand() % 12), b = static_cast<float>(eRand() % 12);
      const float c = static_cast<float>(eRand() % 72);
      addEffect(2, {caster->pos.x - 6.0f + a, caster->pos.y - 6.0f + b, caster->pos.z + c});
    }
    hitDone = 1;
    return;
  }
  const float damage = static_cast<float>(skill->evaluateRampAtRank(0, rank, caster));
  // A ramp value of 3 reaches 36 units each way, a box 72 across; 0 means no splash.
  const float box = static_cast<float>(skill->evaluateRampAtRank(2, rank, caster) * 12);
  // Players are sent 0 damage with a knockback flag. Others get a range: d of 120 and r of 0.5
  // give 120 to 132.
  auto blow = [&](GameObject* o, float d) {
    if (o->flags & kObjPlayer) {
      o->msg_hurt(0.0f, caster, static_cast<int>(kHurtKnockBack1));
      return;
    }
    const float r = eRandf();
    gameAttackResolver(o, caster, d, d + d * r * 0.19999999f, 100000, 0, 0, kChargeFlags, nullptr, false);
  };
  blow(obj, damage);
  if (box == 0.0f) {
    hitDone = 1;
    return;
  }
  const float splash = static_cast<float>(skill->evaluateRampAtRank(1, rank, caster));
  const Point3 at = caster->pos;
  GameObject* found[128];
  objectFindInBox({at.x - box, at.y - box, at.z - box}, {at.x + box, at.y + box, at.z + box}, found, 128);
  // Relies on a null after the last entry when fewer than 128 are found. obj is skipped because it
  // has already taken the direct blow.
  for (int i = 0; i < 128 && found[i]; ++i) {
    GameObject* o = found[i];
    if (o == caster || o == obj || (o->flags & kObjNeverTarget)) continue;
    blow(o, splash);
  }
  // 132 steps of two particles each: an outer ring at the splash reach and an inner one at half of
  // it.
  for (int a = 0; a <= 65535; a += 500) {
    const Point3 d = eRandSphere();
    const float r = eRandf();
    Point3 v = {10.0f * d.x, 10.0f * d.y, 10.0f + 5.0f * r};
    Point3 outer = {at.x + box * icos(a), at.y + box * isin(a), at.z + 5.0f};
    Point3 inner = {at.x + 0.5f * box * icos(a), at.y + 0.5f * box * isin(a), at.z + 5.0f};
    P_AddParticle(&chargeHit, &outer, &v, 0.0f);
    P_AddParticle(&chargeHit, &inner, &v, 0.0f);
  }
  hitDone = 1;
}
