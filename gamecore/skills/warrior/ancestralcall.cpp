// Ancestral call.
#include "gamecore/skills/warrior/ancestralcall.h"

#include <cmath>
#include <typeinfo>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/fxcreature.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/sound/sound.h"

namespace ancestral {
// Runs a timed aura around a caster. The skill refuses a second cast while one runs; the spell's
// constructor starts the war cry and reads the duration. Each run then adds to elapsed, drives the
// bolts until the war cry ends, and redraws glow, shock and dome. Radius, damage and speed are
// read from the skill's ramps whenever they are asked for, so posInAura and the dome work from the
// same radius. The spell deletes itself when its time is up.
ParticleDef callParticle(74, 72, 166, 72, 48, 9, 299, 64, 6.5f, 0.0f, 0.0f, 2, 1, 7, nullptr);
}  // namespace ancestral

namespace {
using ancestral::callParticle;

constexpr uint32_t kBoltColour = 0x5E808080;
constexpr int kBoltStart[3] = {19, 39, 39};

// Types 4 to 6 and unlisted values share the nw_ animation, so the result is never null.
const char* warCry(int weaponType) {
  switch (weaponType) {
    case 0: return "ohw_warcry.anm";
    case 1: return "dhs_warcry.anm";
    case 2: return "dha_warcry.anm";
    case 3: return "l_warcry.anm";
    case 7: return "dw_warcry.anm";
    default: return "nw_warcry.anm";
  }
}


float distance(Point3 a, Point3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
}  // namespace

SkillAncestralCall::SkillAncestralCall() : Skill("ancestralcall", kSkillRunsOnPrediction, kSkillKindCast) {}

// Ramps 0 and 1 are damage and attack speed in percent, ramp 2 the duration in seconds, ramp 3 the
// aura radius in steps of 12 units.
void SkillAncestralCall::initRamps() {
  setRamp(0, 1, 125, 4.999983f);
  setRamp(1, 1, 110, 2.0019639f);
  setRamp(2, 1, 20, 1.0019939f);
  setRamp(3, 1, 4, 0.507001f);
  setRamp(4, 1, 85, 4.0009336f);
}

// A null caster yields 1; only a copy of this spell already running on the caster yields 0.
int SkillAncestralCall::canCast(Creature* caster) {
  return caster && caster->checkIfSpellIsRunning(typeid(SpellAncestralCall)) ? 0 : 1;
}

Spell* SkillAncestralCall::cast(int rank, Creature* caster, Point3, short) {
  return new SpellAncestralCall(tweekRank(rank, 20), caster, this);
}

void SkillAncestralCall::getRankDescription(unsigned short* buf, int rank) {
  const float p0 = static_cast<float>(evaluateRampAtRank(0, rank)), p1 = static_cast<float>(evaluateRampAtRank(1, rank));
  const float p2 = static_cast<float>(evaluateRampAtRank(2, rank)), p3 = static_cast<float>(evaluateRampAtRank(3, rank));
  if (p3 == 0.0f)
    describe(buf, "ancestralcall_rankdesc1", p0, p1, p2);
  else
    describe(buf, "ancestralcall_rankdesc2", p0, p1, p2, p3);
}

float SkillAncestralCall::getEnergyCost(int rank) { return energyCostRamp4(rank, 20); }
_texture* SkillAncestralCall::getIcon() { return icon("icancestralcall.tex"); }

SpellAncestralCall::SpellAncestralCall(int r, Creature* c, Skill* s) : Spell(r, c, s), player(c) {
  if (!c) return;
  skillPlayFx("spel_bw_ancestral.anm", c);
  // The leading :: reaches the global player array, which the member of the same name hides.
  if (Player* p = skillPlayerOf(c))
    if (AnimationHeader* a = p->ownAnimation(warCry(::player[p->playerNumber & 3].wieldMode)))
      animAddOneShot(&c->anim, a, 0.1f, 0.1f, 34);
  // A prediction copy gets only the sound and the animation. Its duration stays 0, so its first
  // run would delete it.
  if (c->flags & kObjPredictionCopy) return;
  if (void* block = GameObject::operator new(sizeof(LightEffect)))
    new (block) LightEffect({c->pos.x, c->pos.y, c->pos.z + 36.0f}, 0.0f, 155.0f, 255.0f, -96.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, 180.0f, 144.0f, 0.0f, 5.0f, c, 0);
  c->state = 6;
  warcryOver = 0;
  startFrame = frameNm;
  duration = s ? static_cast<float>(s->evaluateRampAtRank(2, r)) : 0.0f;
  particleSystem = P_CreateParticleSystem();
}

float SpellAncestralCall::auraRadius() { return skill ? static_cast<float>(skill->evaluateRampAtRank(3, rank) * 12) : 0.0f; }
// Percent to factor: 125 becomes 1.25.
float SpellAncestralCall::getDamageScale() {
  return skill ? static_cast<float>(skill->evaluateRampAtRank(0, rank)) * 0.0099999998f : 0.0f;
}
float SpellAncestralCall::getAttackSpeedScale() {
  return skill ? static_cast<float>(skill->evaluateRampAtRank(1, rank)) * 0.0099999998f : 0.0f;
}

// On a 0 result the outputs are left unwritten, so a caller must test it before using them.
int SpellAncestralCall::posInAura(Point3* point, float* damageScale, float* speedScale) {
  if (!player || !point || distance(*point, player->pos) > auraRadius()) return 0;
  if (damageScale) *damageScale = getDamageScale();
  if (speedScale) *speedScale = getAttackSpeedScale();
  return 1;
}

void SpellAncestralCall::runEffect(Creature* p) {
  if (!p) return;
  setGlow(p, 44, 48, 190, 41);
  fxRunCreatureShock(p->getModel(), &p->anim, p->pos, p->yaw, &p->fx, 1.0f, 1.0f, 0.0f, kBoltColour);
}

void SpellAncestralCall::run(Point3 castPoint, short) {
  if (!player) {
    delete this;
    return;
  }
  // Each run counts as a fiftieth of a second, war cry included, so a duration of 20 lasts about
  // 1000 runs.
  elapsed += 0.0199999996f;
  Player* p = skillPlayerOf(player);
  if (!warcryOver) {
    if (p) p->playerAdvanceAnimation(1.0f);
    // A clear bit 0x20 is taken as the end of the war cry. This branch runs once and moves the
    // caster from state 6 to 2.
    if (!(player->anim.flags & 0x20)) {
      bolts[0] = bolts[1] = bolts[2] = 0;
      if (p && p->castSound != -1) {
        soundStopSound(p->castSound);
        p->castSound = -1;
      }
      player->state = 2;
      warcryOver = 1;
    } else {
      Point3 source[3] = {castPoint, player->pos, player->pos};
      if (p) source[1] = playerAttachmentPoint(p, 0), source[2] = playerAttachmentPoint(p, 1);
      const Point3 top = {castPoint.x, castPoint.y, castPoint.z + 360.0f};
      for (int i = 0; i < 3; ++i) {
        // Equality, not a threshold: a bolt starts only if run is called on that very frame. Bolts
        // 1 and 2 share frame 39, with one sound between them.
        if (frameNm - startFrame == kBoltStart[i]) {
          if (i == 0 && p && p->castSound == -1) {
            skillPlayFx("spel_cas_lightstart.anm", p);
            p->castSound = skillPlayFx("spel_cas_lightloop.anm", p);
            // The persistent loop's handle stays in castSound so the end of the war cry can stop
            // it; -1 means none is held.
            if (p->castSound != -1) soundMakePersistant(p->castSound);
          } else if (i == 1) {
            skillPlayFx("spel_cas_lightstart.anm", player);
          }
          if (bolts[i] == 0) bolts[i] = P_StartLightning(top, source[i], 360, 5, 15.9f, 8.5f, kBoltColour);
        }
        if (bolts[i] != 0) P_MoveLightning(bolts[i], top, source[i], 128, 360);
      }
    }
  }
  runEffect(player);

  P_OpenParticleSystem(particleSystem);
  Creature* drawn = netGetLocalObject(player);
  if (!drawn) drawn = player;
  Matrix34 m;
  matMakeTransYaw(&m, {drawn->pos.x, drawn->pos.y, drawn->pos.z + 24.0f}, frameAngle(61));
  P_SetParticleSystemMatrix(particleSystem, &m);
  const float radius = auraRadius();
  // The count grows with rank, not radius: rank 5 adds 81 particles each run.
  const int count = rank * 9 + 36;
  for (int i = 0; i < count; ++i) {
    const Point3 d = upperHemispherePoint([this] { return eRand(); });
    Point3 at = {d.x * radius, d.y * radius, d.z * radius};
    Point3 still = {0, 0, 0};
    P_AddParticle(&callParticle, &at, &still, 0.0f);
  }
  for (int i = 0; i < nmPlayersAlive && i < 4; ++i) {
    const int n = playersAlive[i];
    Creature* other = n >= 0 && n < 4 ? creaturePlayer[n] : nullptr;
    // The caster is left out because runEffect has already been applied to it above.
    if (other && other != player && distance(player->pos, other->pos) < radius) runEffect(other);
  }
  P_CloseParticleSystem(particleSystem);
  if (duration < elapsed) delete this;
}
