// Ground pound.
#include "gamecore/skills/warrior/groundpound.h"

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/player.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/world/world.h"

// The effect kit has descriptions of these names too.
namespace pound {
// Splits the skill in two: cast only starts the player's animation and returns no spell, while the
// impact is a game object of its own that joins the run list. Its constructor decides whether the
// blow landed on ground, in water or in the air, and everything later depends on that. The first
// run does nearly all the work, with ring, flash, fan, debris, shake and damage; the following
// runs fade the light and add smoke or ripples until the object queues its own deletion.
ParticleDef dustParticle(74, 80, 141, 119, 44, 55, 297, 0, 21.0f, 0.19999999f, -6.0f, 3, 1, 9, nullptr);
ParticleDef sparkParticle(283, 164, 79, 127, 148, 100, 52, 0, 22.0f, 1.3f, -6.0f, 3, 1, 8, nullptr);
ParticleDef smokeParticle(87, 58, 31, 191, 9, 9, 9, 0, 26.0f, 55.0f, 1.5f, 3, 0, 6, nullptr);
ParticleDef splashParticle(138, 163, 141, 93, 111, 161, 150, 0, 17.0f, 0.099999994f, -6.8999996f, 3, 0, 6, nullptr);
ParticleDef groundpoundParticle0(255, 0, 0, 255, 255, 0, 0, 255, 80.0f, 30.0f, 0.0f, 0, 3, 6, nullptr);
ParticleDef groundpoundParticle1(255, 0, 0, 255, 255, 0, 0, 255, 80.0f, 30.0f, 0.0f, 1, 3, 6, nullptr);
ParticleDef groundpoundParticle2(255, 0, 0, 255, 255, 0, 0, 255, 80.0f, 30.0f, 0.0f, 2, 3, 6, nullptr);
}  // namespace pound

namespace {
using namespace pound;

constexpr int kWeaponTypeAxe = 2;
constexpr uint32_t kDamageBlunt = 1;
constexpr int kLifeFrames = 25;
constexpr float kLightStart = 108.0f;

// A new field in the effect can break this limit and stop the build.
static_assert(sizeof(GroundPoundEffect) <= static_cast<size_t>(kBlockSize0), "a ground pound fits the small pool");

// The cosmetic state's next value, >> 16.
int cosmetic() { return randNext(&eRandState); }
// Dividing the 16-bit value by 65536 gives a fraction from 0 up to, but not including, 1.
float cosmeticf() { return static_cast<float>(cosmetic()) / 65536.0f; }

}  // namespace

SkillGroundPound::SkillGroundPound() : Skill("groundpound", 0, kSkillKindCast) {}

// Slot 0 is damage, 1 the radius in steps of 12 units, 2 the stun chance in percent and 3 the
// stun's length; strike and the description both read them by these numbers.
void SkillGroundPound::initRamps() {
  setRamp(0, 1, 70, 9.999862f);
  setRamp(1, 1, 6, 0.999981f);
  setRamp(2, 10, 10, 2.9999819f);
  setRamp(3, 10, 2, 0.25f);
  setRamp(4, 1, 28, 2.999965f);
}

// Requires the axe mode and then a blunt weapon in the active set. If no item or entry is found,
// the mode alone decides; casters that are not players pass.
int SkillGroundPound::canCast(Creature* caster) {
  if (!caster || !(caster->flags & kObjPlayer)) return 1;
  const int n = caster->playerNumber & 3;
  playerStruct& rec = player[n];
  bool ok = rec.wieldMode == kWeaponTypeAxe;
  if (ok) {
    const item::description* held = rec.itemAt(rec.weaponSet[rec.activeWeaponSet & 1]);
    if (held && held->entry()) ok = held->entry()->damageType == kDamageBlunt;
  }
  if (ok) return 1;
  hudSetInfoMessage(textGetString("groundpound_warn"), 150, n, 0);
  return 0;
}

Spell* SkillGroundPound::cast(int, Creature* caster, Point3, short) {
  if (!caster || !(caster->flags & kObjPlayer)) return nullptr;
  caster->state = 10;
  // Each row is a slot, a time in the clip and the bit raised there; the bits 1, 2, 4 and 8 are
  // distinct so that events can be told apart when combined.
  const AnimEventSlot events[4] = {{0, 0.25f, 1}, {1, 0.5f, 2}, {2, 0.75f, 4}, {3, 1.4779719f, 8}};
  if (AnimationHeader* a = animWriteEventSlots(caster, "dha_quake.anm", events, 4))
    animAddOneShot(&caster->anim, a, 0.1f, 0.1f, 10);
  skillPlayFx("spel_bw_pound.anm", caster);
  return nullptr;
}

void SkillGroundPound::getRankDescription(unsigned short* buf, int rank) {
  int lo = 0, hi = 0;
  getRampDamage(0, rank, 0.19999999f, 0, &lo, &hi);
  const float p1 = static_cast<float>(evaluateRampAtRank(1, rank));
  const float p2 = static_cast<float>(evaluateRampAtRank(2, rank));
  const float p3 = static_cast<float>(evaluateRampAtRank(3, rank));
  // The longer text, with chance and length of the stun, appears only once the stun chance is
  // above zero.
  if (p2 != 0.0f)
    describe(buf, "groundpound_rankdesc2", static_cast<float>(lo), static_cast<float>(hi), p1, p2, p3);
  else
    describe(buf, "groundpound_rankdesc1", static_cast<float>(lo), static_cast<float>(hi), p1);
}

float SkillGroundPound::getEnergyCost(int rank) { return energyCostRamp4(rank, 4); }
_texture* SkillGroundPound::getIcon() { return icon("icgroundpound.tex"); }

// The caster is kept as a one-way link rather than a bare pointer, and strike checks it before
// use. The rank is narrowed to 8 bits, so it must stay below 128.
GroundPoundEffect::GroundPoundEffect(Point3 position, short y, Skill* s, int r, GameObject* caster)
    : GameObject(position, nullptr, nullptr) {
  const int colour[4] = {193, 117, 57, -32};
  skillLightStart(light, colour, kLightStart, 1.0f / (kLightStart * kLightStart), 0.0f, position);
  yaw = y;
  skill = s;
  rank = static_cast<int8_t>(r);
  skillPlayFx("hit_chnmail_bludg_hvy.anm", caster);
  if (caster) listOnewayLink(&owner, &caster->listReference, caster);
  lightRadius = kLightStart;
  age = 0;
  objectAddToRunList(this);
  // The impact lies 30 units ahead of the given position. This has to come before the height and
  // water tests, which probe the new spot.
  pos.x += 30.0f * icos(y);
  pos.y += 30.0f * isin(y);
  if (world) {
    const float h = worldFindHeight(world, pos, 6.0f);
    // Compares with the old height before pos.z is overwritten: a floor 15 units away still counts
    // as ground, one 20 units away does not.
    offGround = std::fabs(h - pos.z) >= 18.0f ? 1 : 0;
    pos.z = h;
    float surface = 0.0f;
    inWater = worldCheckForWater(world, pos, 8.0f, &surface) ? 1 : 0;
  } else {
    offGround = 1;
  }
  // Water overrides the air case, so a blow over deep water keeps its full reach and its splash.
  if (inWater) offGround = 0;
  if (inWater || offGround) lightDeactivate(&light);
  light.position = {pos.x, pos.y, pos.z + 36.0f};
  lightUpdatePosition(&light);
}

GroundPoundEffect::~GroundPoundEffect() { listDestroy(&owner); }

GameObject* GroundPoundEffect::clone() { return objectCopyOf(*this); }

// In the air the reach is a fixed 24 units whatever the rank; otherwise a ramp value of 6 gives
// 72.
float GroundPoundEffect::reach() const {
  if (offGround) return 24.0f;
  return skill ? static_cast<float>(12 * skill->evaluateRampAtRank(1, rank)) : 0.0f;
}

// The three descriptions differ in a single argument. A reach of 72 takes the first, 156 the
// second and 240 the third.
ParticleDef* GroundPoundEffect::fanParticle(float R) {
  return R < 152.0f ? &groundpoundParticle0 : R < 232.0f ? &groundpoundParticle1 : &groundpoundParticle2;
}

void GroundPoundEffect::msg_run() {
  if (age != 0) {
    // Tested for equality, so the object is queued once. The rest of this run still executes,
    // since there is no return.
    if (age == kLifeFrames) objectAddToDeleteList(this);
  } else {
    const float R = reach();
    // Puts 164 particles on the edge of the reach, 400 units of angle apart, where 65536 make a
    // full turn.
    for (int a = 0; a <= 65200; a += 400) {
      Point3 at = {pos.x + R * icos(a), pos.y + R * isin(a), pos.z + 12.0f};
      const float e1 = static_cast<float>(eRand()), e2 = static_cast<float>(eRand()), e3 = static_cast<float>(eRand());
      Point3 v = {(e1 * (1.0f / 65536.0f) - 0.5f) * 12.0f * 0.2589353f,
                  (e2 * (1.0f / 65536.0f) - 0.5f) * 12.0f * 0.2589353f, e3 * (1.0f / 65536.0f) * 12.0f * 2.9929326f};
      P_AddParticle(&pound::dustParticle, &at, &v, 0.0f);
    }
    Point3 flash = {pos.x + 24.0f * icos(yaw), pos.y + 24.0f * isin(yaw), pos.z};
    // Uses the game object's own allocator and skips the flash if that returns null; the rest of
    // the impact goes on.
    if (void* block = GameObject::operator new(sizeof(LightEffect)))
      new (block) LightEffect(flash, 193.0f, 117.0f, 57.0f, -32.0f, 193.0f, 117.0f, 57.0f, -32.0f, 9.0f, 0.0f, 0.8f,
                              0.3f, nullptr, 0);
    ParticleDef* fan = fanParticle(R);
    short b = 0;
    // 60 steps of 1092 come to 65520, almost a full turn. The short overflows halfway, which is
    // harmless because the negative value is the same angle.
    for (int i = 0; i < 60; ++i, b = static_cast<short>(b + 1092)) {
      Point3 v = {100.0f * icos(b), 100.0f * isin(b), cosmeticf() * 20.0f};
      P_AddParticle(fan, &flash, &v, 0.1f);
    }
    if (!offGround) {
      const int n = inWater ? 46 : 23;
      for (int i = 0; i < n; ++i) {
        const float s1 = cosmeticf(), s2 = cosmeticf(), s3 = cosmeticf();
        Point3 v = {(s1 - 0.5f) * 12.0f * 1.4799999f, (s2 - 0.5f) * 12.0f * 1.4799999f, s3 * 12.0f * 4.5599995f};
        Point3 at = pos;
        P_AddParticle(inWater ? &pound::splashParticle : &pound::sparkParticle, &at, &v, 0.0f);
      }
    }
    if (inWater) {
      if (world) worldPerturbWater(world, pos, 3573.0f, 36.0f);
    } else if (!offGround) {
      floorAdd(pos, static_cast<short>(cosmetic()), 12.0f, 9, 0);
    }
    // The shake grows with rank: at rank 10 it is 5 + 7.15 = 12.15.
    if (!offGround) gameSetCameraShake(false, 5.0f + static_cast<float>(rank) * 0.71499294f);
    // Called from the first run alone, so a target is struck at most once per pound; a blow in the
    // air strikes too, with the short reach.
    strike(R);
  }
  if (!inWater && !offGround && age < 4) {
    const Point3 d = unitSpherePoint([] { return cosmetic(); });
    Point3 v = {3.0f * d.x, 3.0f * d.y, 3.0f * d.z};
    Point3 at = pos;
    P_AddParticle(&pound::smokeParticle, &at, &v, 0.0f);
  }
  if (inWater && world) {
    const float s1 = cosmeticf(), s2 = cosmeticf();
    worldPerturbWater(world, {pos.x + (s1 - 0.5f) * 50.0f, pos.y + (s2 - 0.5f) * 50.0f, pos.z - 36.0f}, 3516.0f,
                      5.0f);
  }
  skillLightRadius(light, lightRadius);
  // From 108 the light needs 24 runs to reach zero, just inside the object's life; the clamp keeps
  // the radius from going negative.
  lightRadius -= 4.674922f;
  if (lightRadius < 0.0f) lightRadius = 0.0f;
  ++age;
}

// The box is a coarse first pick and the flat distance decides: with R at 72, a target of radius
// 10 must be closer than 82.
void GroundPoundEffect::strike(float R) {
  GameObject* found[512];
  objectFindInBox({pos.x - R, pos.y - R, pos.z - R}, {pos.x + R, pos.y + R, pos.z + R}, found, 512);
  for (int i = 0; i < 512 && found[i]; ++i) {
    GameObject* o = found[i];
    auto* c = owner.first ? static_cast<GameObject*>(owner.first->object) : nullptr;
    // Read again for each target, so the loop stops as soon as the link to the caster is empty.
    // Without an attacker there is neither an enemy test nor damage.
    if (!c || !(c->flags & kObjCreature)) return;
    if (!static_cast<Creature*>(c)->isEnemy(o)) continue;
    const float dx = o->pos.x - pos.x, dy = o->pos.y - pos.y;
    if (!(std::sqrt(dx * dx + dy * dy) < R + o->radius)) continue;
    int lo = 0, hi = 0;
    // The same ramp and spread as in getRankDescription, so the text and the blow agree.
    if (skill) skill->getRampDamage(0, rank, 0.19999999f, 0, &lo, &hi);
    gameAttackResolver(o, c, static_cast<float>(lo), static_cast<float>(hi), 100000, 0, 0, 0x80100, nullptr, false);
    if (!(o->flags & kObjCreature)) continue;
    auto* victim = static_cast<Creature*>(o);
    // Damage comes first, so a creature it brought below zero health is not stunned as well.
    if (victim->health < 0.0f) continue;
    const int chance = skill ? skill->evaluateRampAtRank(2, rank) : 0;
    // The roll is 1 to 100. A chance of 10 needs more than 90, which ten values satisfy; a chance
    // of 0 needs more than 100 and never succeeds. The unsigned cast keeps the remainder from
    // being negative.
    if (static_cast<int>(static_cast<unsigned>(eRand()) % 100 + 1) > 100 - chance) {
      victim->stun((skill ? skill->evaluateRampAtRank(3, rank) : 0) * 50);
      setGlow(victim, 90, 150, 150, 100);
    }
  }
}
