// The holy shield and the undead shield.
#include "gamecore/skills/cleric/shields.h"

#include <limits>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/sound/sound.h"

namespace {
// The sparks of a hit on the holy shield; manaAbsorbOnHit throws 241 of them.
ParticleDef hshit(102, 121, 303, 200, 20, 20, 126, 46, 12.0f, 0.0f, -0.3f, 0, 2, 4, nullptr);
ParticleDef undeadshieldParticle1(86, 126, 250, 255, 4, 63, 105, 255, 20.0f, 0.0f, 1.0f, 0, 2, 15, nullptr);

// The reflected blow of both undead shields.
void reflect(Spell* s, Player* player, Creature* attacker, int damage, int percent) {
  // Without an attacker there is neither glow nor blow. Only null is turned away here; the
  // attacker's kind is not looked at.
  if (!attacker) return;
  setGlow(player, 200, 160, 80, 40);
  // The percentage is cut to a whole number before the blow is built: damage 50 at 5 percent is
  // 2.5 and counts as 2.
  const float d = static_cast<float>(static_cast<int>(static_cast<float>(damage) * static_cast<float>(percent) * 0.01f));
  const float r = s->eRandf();
  // The attacker comes first because it now takes the blow, with the shield's holder as the one
  // who deals it. The second amount is d plus a fifth of d scaled by r, so with d = 10 and r = 0.5
  // the pair is 10 and 11.
  gameAttackResolver(attacker, player, d, d + d * r * 0.2f, 100000, 0, 0, kAttackUnblockable, nullptr, false);
}

// The shimmer of both undead shields: the glow and 15 particles at the
// holder's shadow points, in the holder's own frame.
void shimmer(Spell* s, Creature* c, int particleSystem) {
  // One wave drives all four glow values, so they rise and fall together: the first between 150
  // and 250, the last between 20 and 60.
  const float w = isin(frameAngle(3000));
  setGlow(c, static_cast<int>(200.0f + 50.0f * w), static_cast<int>(160.0f + 50.0f * w),
          static_cast<int>(80.0f + 50.0f * w), static_cast<int>(40.0f + 20.0f * w));
  Matrix34 m;
  matMakeTransYaw(&m, c->pos, c->yaw);
  P_SetParticleSystemMatrix(particleSystem, &m);
  _modelHeader* model = c->getModel();
  const int n = model ? modelGetNmShadowPoints(model) : 0;
  // Leaving before the system is opened keeps open and close paired, and the modulo below needs n
  // above 0.
  if (n <= 0) return;
  P_OpenParticleSystem(particleSystem);
  for (int i = 0; i < 15; ++i) {
    Point3 p;
    float radius = 0.0f;
    // Origin and yaw 0 are passed because the system's matrix already carries the holder's place
    // and turn; giving them here too would apply them twice.
    modelGetShadowPos(model, &c->anim, {0, 0, 0}, 0, s->eRand() % n, &p, &radius, nullptr, 1.0f);
    const Point3 a = s->eRandSphere();
    p = {p.x + a.x, p.y + a.y, p.z + a.z};
    const Point3 b = s->eRandSphere();
    Point3 v = {b.x * 25.000359f, b.y * 25.000359f, b.z * 25.000359f};
    P_AddParticle(&undeadshieldParticle1, &p, &v, 0.0f);
  }
  P_CloseParticleSystem(particleSystem);
}
}  // namespace

// ---- holy shield ----------------------------------------------------------------------
SkillHolyShield::SkillHolyShield() : Skill("holyshield", 0, kSkillKindCast) {}
void SkillHolyShield::initRamps() {
  // Ramp 0 is the percent of a hit that moves to energy, ramp 1 the shield's life in seconds.
  setRamp(0, 1, 5, 2.9999788f);
  setRamp(1, 1, 10, 0.250002f);
  setRamp(4, 1, 24, 2.99999f);
}
Spell* SkillHolyShield::cast(int rank, Creature* caster, Point3, short) {
  // The rank goes through tweekRank here, once; the spell reads its ramps with the result.
  return new SpellHolyShield(tweekRank(rank, 20), caster, this);
}
void SkillHolyShield::getRankDescription(unsigned short* buf, int rank) {
  const int p0 = evaluateRampAtRank(0, rank), p1 = evaluateRampAtRank(1, rank);
  // A duration below 2 has a text of its own: 1 takes the first key, 2 and more take the second.
  describe(buf, p1 < 2 ? "holyshield_rankdesc" : "holyshield_rankdesc2", static_cast<float>(p0),
           static_cast<float>(p1));
}
float SkillHolyShield::getEnergyCost(int rank) { return energyCostRamp4(rank, 20); }
_texture* SkillHolyShield::getIcon() { return icon("icholyshield.tex"); }

SpellHolyShield::SpellHolyShield(int r, Creature* c, Skill* s) : Spell(r, c, s) {
  skillPlayFx("spel_he_hshield.anm", c);
  creatureNew<GlowingShaft>(c->pos, 75, 86, 126, 250);
  // The ramp's value is in seconds, since run counts 0.02 for each call: a value of 10 lasts about
  // 500 calls.
  duration = static_cast<float>(s->evaluateRampAtRank(1, r));
  particleSystem = P_CreateParticleSystem();
}

void SpellHolyShield::run(Point3, short) {
  elapsed += 0.02f;
  flashTimer -= 0.02f;
  // The object is gone after delete this, so the return must follow before any member is touched.
  if (elapsed > duration) {
    delete this;
    return;
  }
  Matrix34 m;
  matMakeTransYaw(&m, caster->pos, caster->yaw);
  // Renewed on each run so that the sparks manaAbsorbOnHit puts into the system move and turn with
  // the caster.
  P_SetParticleSystemMatrix(particleSystem, &m);
  setGlow(caster, 21, 28, 115, 55);
}

// Called once per hit, as each call throws sparks. The share is answered even when the model has
// no shadow points to throw them from.
float SpellHolyShield::manaAbsorbOnHit() {
  _modelHeader* model = caster->getModel();
  const int n = model ? modelGetNmShadowPoints(model) : 0;
  if (n > 0) {
    // The system's matrix carries the caster's place; the hit shows on the
    // body, so the points are taken in the caster's own frame.
    P_OpenParticleSystem(particleSystem);
    for (int i = 0; i < 241; ++i) {
      Point3 p;
      float radius = 0.0f;
      modelGetShadowPos(model, &caster->anim, {0, 0, 0}, 0, eRand() % n, &p, &radius, nullptr, 1.0f);
      const Point3 b = eRandSphere();
      Point3 v = {b.x * 37.0f, b.y * 37.0f, b.z * 37.0f};
      P_AddParticle(&hshit, &p, &v, 0.0f);
    }
    P_CloseParticleSystem(particleSystem);
  }
  // Holds the light to one flash per 0.263002 seconds. run takes 0.02 off the timer each time, so
  // 14 runs must pass before the next flash; hits in between show sparks only.
  if (flashTimer <= 0.0f) {
    creatureNew<LightEffect>(Point3{caster->pos.x, caster->pos.y, caster->pos.z + 60.0f}, 64.0f, 64.0f, 125.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, 0.0f, 120.0f, 60.0f, 0.5f, 0.263002f, nullptr, 0);
    flashTimer = 0.263002f;
  }
  // From percent to fraction: a ramp value of 15 answers 0.15.
  return static_cast<float>(skill->evaluateRampAtRank(0, rank)) * 0.01f;
}

void holyShieldAbsorb(SpellHolyShield* shield, float* damage, float* energy) {
  // The energy is tested before manaAbsorbOnHit is called, so a hit with no energy left shows no
  // sparks either.
  if (!shield || *energy <= 0.0f) return;
  // The share is fixed before either value changes, as both lose the same amount. Damage 40, share
  // 0.25 and energy 6 give a = 10, leaving damage 30 and energy 0.
  const float a = *damage * shield->manaAbsorbOnHit();
  *damage = *damage - a > 0.0f ? *damage - a : 0.0f;
  *energy = *energy - a > 0.0f ? *energy - a : 0.0f;
}

// ---- undead shield --------------------------------------------------------------------
SkillUndeadShield::SkillUndeadShield() : Skill("undeadshield", 0, kSkillKindCast) {}
void SkillUndeadShield::initRamps() {
  // Ramp 0 is the percent struck back, ramp 1 the life in seconds, ramp 2 the percent given to the
  // players close by.
  setRamp(0, 1, 5, 5.0f);
  setRamp(1, 1, 10, 1.249995f);
  setRamp(2, 1, 3, 3.0f);
}
int SkillUndeadShield::canCast(Creature* caster) {
  // Only the caster's own full shield blocks a new cast; a shared one does not. A null caster gets
  // 1.
  return caster && caster->checkIfSpellIsRunning(typeid(SpellUndeadShield)) ? 0 : 1;
}
Spell* SkillUndeadShield::cast(int rank, Creature* caster, Point3, short) {
  return new SpellUndeadShield(rank, caster, this);
}
void SkillUndeadShield::getRankDescription(unsigned short* buf, int rank) {
  describe(buf, "undeadshield_rankdesc", static_cast<float>(evaluateRampAtRank(0, rank)),
           static_cast<float>(evaluateRampAtRank(1, rank)), static_cast<float>(evaluateRampAtRank(2, rank)));
}
int SkillUndeadShield::getSkillPointCost(int) { return 1; }
int SkillUndeadShield::getLevelRequirement(int) { return 10; }
// Linear in the rank: 41 at rank 1, about 45 at rank 2 and about 77 at rank 10.
float SkillUndeadShield::getEnergyCost(int rank) { return static_cast<float>(rank - 1) * 4.0000248f + 41.0f; }
_texture* SkillUndeadShield::getIcon() { return icon("icundeadshield.tex"); }

SpellUndeadShield::SpellUndeadShield(int r, Creature* c, Skill* s) : Spell(r, c, s) {
  const float inf = std::numeric_limits<float>::infinity();
  const int colour[4] = {250, 200, 100, 150};
  for (int i = 0; i < 4; ++i) {
    light.colour[i] = static_cast<int16_t>(colour[i]);
    light.worldColour[i] = static_cast<uint16_t>(colour[i]);
  }
  light.radius = light.worldRadius = 0.0f;
  // Infinity is what run's 1 / (reach * reach) comes to at reach 0, so the light starts with no
  // extent until the first run sets both values.
  light.falloff = light.worldFalloff = inf;
  light.worldKind = 0.400001f;
  light.position = c->pos;
  // The light is a member and its address is handed over, so the destructor has to deactivate it
  // before the spell's memory goes.
  lightAdd(&light);
  // 50 frames make a second: a ramp value of 10 ends the shield after 500 frames.
  endFrame = frameAfter(50 * s->evaluateRampAtRank(1, r));
  particleSystem = P_CreateParticleSystem();
  sound = skillPlayFxAt("spel_he_unshield.anm", c->pos);
  if (sound >= 0) soundMakePersistant(sound);
}

SpellUndeadShield::~SpellUndeadShield() {
  // A negative handle means no sound was started, so there is nothing to stop.
  if (sound >= 0) soundStopSound(sound);
  sound = -1;
  P_DeleteParticleSystem(particleSystem);
  lightDeactivate(&light);
}

void SpellUndeadShield::run(Point3 castPoint, short) {
  if (frameReached(endFrame)) {
    delete this;
    return;
  }
  const float s = isin(frameAngle(3000));
  light.position = caster->pos;
  lightUpdatePosition(&light);
  // The reach swings between about 108 and 132, and the falloff is recomputed from it so that the
  // two always agree.
  const float reach = 120.00024f + 12.0f * s;
  light.radius = light.worldRadius = reach;
  light.falloff = light.worldFalloff = 1.0f / (reach * reach);
  shimmer(this, caster, particleSystem);

  // Sharing is tried every 12th frame, while a shared shield lasts 25. One given at frame 0 is
  // still found running at 12 and 24, and a new one follows at 36.
  if (frameNm % 12 != 0) return;
  const float h = static_cast<float>(shareRadius);
  GameObject* found[64];
  objectFindInBox({castPoint.x - h, castPoint.y - h, castPoint.z - h}, {castPoint.x + h, castPoint.y + h, castPoint.z + h},
                  found, 64);
  const int share = skill->evaluateRampAtRank(2, rank);
  // The list ends at the first null entry, or at 64 when the array is full.
  for (int i = 0; i < 64 && found[i]; ++i) {
    GameObject* o = found[i];
    // The player flag must be tested before the cast to Creature below, as the box can hold other
    // objects.
    if (!(o->flags & kObjPlayer) || o == caster) continue;
    auto* p = static_cast<Creature*>(o);
    // A player with a full shield is not given the weaker one, and shared shields do not stack.
    if (p->checkIfSpellIsRunning(typeid(SpellUndeadShield)) ||
        p->checkIfSpellIsRunning(typeid(SpellSecondaryUndeadShield)))
      continue;
    // The percent is worked out from this spell's rank and handed over, because the shared shield
    // has rank 0 and no skill to evaluate ramps with.
    p->addSpell(new SpellSecondaryUndeadShield(share, 0.5f, p));
  }
}

void SpellUndeadShield::handleShieldHit(Player* player, Creature* attacker, int damage) {
  if (rank == 0) return;
  reflect(this, player, attacker, damage, skill->evaluateRampAtRank(0, rank));
}

SpellSecondaryUndeadShield::SpellSecondaryUndeadShield(int p, float seconds, Creature* player)
    : Spell(0, player, nullptr), percent(p) {
  // Seconds to frames: 0.5 becomes 25.
  endFrame = frameAfter(static_cast<int>(seconds * 50.0f));
  particleSystem = P_CreateParticleSystem();
}

SpellSecondaryUndeadShield::~SpellSecondaryUndeadShield() { P_DeleteParticleSystem(particleSystem); }

void SpellSecondaryUndeadShield::run(Point3, short) {
  if (frameReached(endFrame)) {
    delete this;
    return;
  }
  shimmer(this, caster, particleSystem);
}

void SpellSecondaryUndeadShield::handleShieldHit(Player* player, Creature* attacker, int damage) {
  // Rank is 0 here by construction, so the rank test of the full shield must not be copied; it
  // would stop every blow.
  reflect(this, player, attacker, damage, percent);
}
