// Healing, minor healing and blessing.
#include "gamecore/skills/cleric/healing.h"

#include <cmath>
#include <limits>
#include <typeinfo>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/fxobjects.h"

namespace {
ParticleDef aura(83, 82, 6, 57, 18, 31, 8, 40, 6.0f, 1.0f, -1.0f, 2, 1, 8, nullptr);
ParticleDef blessedParticle1(150, 150, 150, 150, 105, 105, 253, 0, 7.0f, 0.0f, 0.0f, 3, 0, 8, nullptr);
ParticleDef blessedParticle2(0, 0, 255, 190, 150, 150, 255, 0, 30.0f, 0.0f, -4.5f, 2, 2, 8, nullptr);

// The player record of a creature, or null for a creature that is no player.
playerStruct* recordOf(Creature* c) {
  return c && c->playerNumber >= 0 && c->playerNumber < 4 ? &player[c->playerNumber] : nullptr;
}

void healSound(Creature* c) {
  skillPlayFx("spel_he_heal.anm", c);
  creatureNew<GlowingShaft>(c->pos, 75, 250, 200, 100);
}

Point3 scaled(Point3 p, float k) { return {p.x * k, p.y * k, p.z * k}; }
Point3 plus(Point3 a, Point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
}  // namespace

// ---- healing --------------------------------------------------------------------------
SkillHealing::SkillHealing() : Skill("healing", 0, kSkillKindCast) {}
// Ramp 0 is the percentage healed on the caster, ramp 1 the reach in steps of 12 units, and ramp 2
// the percentage for the other players.
void SkillHealing::initRamps() {
  setRamp(0, 1, 15, 5.0000567f);
  setRamp(1, 5, 5, 0.499957f);
  setRamp(2, 5, 15, 4.9999766f);
  setRamp(4, 1, 88, 9.999557f);
}
Spell* SkillHealing::cast(int rank, Creature* caster, Point3, short) {
  return new SpellHealing(tweekRank(rank, 14), caster, this);
}
void SkillHealing::getRankDescription(unsigned short* buf, int rank) {
  const float p0 = static_cast<float>(evaluateRampAtRank(0, rank));
  // From rank 5 the text also names the reach and the share of the other players.
  if (rank >= 5)
    describe(buf, "healing_rankdesc2", p0, static_cast<float>(evaluateRampAtRank(1, rank)),
             static_cast<float>(evaluateRampAtRank(2, rank)));
  else
    describe(buf, "healing_rankdesc1", p0);
}
int SkillHealing::getLevelRequirement(int) { return 8; }
float SkillHealing::getEnergyCost(int rank) { return energyCostRamp4(rank, 14); }
_texture* SkillHealing::getIcon() { return icon("ichealing.tex"); }

// The caster's heal is worked out once, as an amount per run. With a maximum of 200 and a ramp
// value of 15 it is about 0.6, which adds up to roughly 30 over the 51 runs of the spell. A caster
// without a player record gets no amount here, and run skips it too.
SpellHealing::SpellHealing(int r, Creature* c, Skill* s) : Spell(r, c, s), target(c) {
  healSound(c);
  particleSystem = P_CreateParticleSystem();
  if (playerStruct* rec = recordOf(c))
    casterHeal = rec->maxHealth * 0.019980241f * static_cast<float>(s->evaluateRampAtRank(0, r)) * 0.01f;
}

// Each run heals the caster and the players in reach, redraws the aura and advances the clock. The
// clock moves last because the first-run test at the top depends on its old value, and because the
// spell may delete itself there.
void SpellHealing::run(Point3, short) {
  const int radius = 12 * skill->evaluateRampAtRank(1, rank);
  const float otherShare = static_cast<float>(skill->evaluateRampAtRank(2, rank)) * 0.01f;
  // One step of 0.02 takes elapsed past this bound, so the glow is set off on the first run and
  // not renewed.
  const bool firstFrame = elapsed < 0.00098896f;
  // The caster uses the amount fixed at the cast, while others get a share of their own maximum,
  // computed anew each run. Healing pauses for anyone less than one point below the maximum.
  auto heal = [&](Creature* who) {
    playerStruct* rec = recordOf(who);
    if (!rec) return;
    // Heals are not clamped: a last step above 1.0 may end a little over
    // the maximum.
    if (rec->health + 1.0f <= rec->maxHealth)
      rec->health += who == target ? casterHeal : rec->maxHealth * 0.019980241f * otherShare;
    if (firstFrame) setGlow(who, 53, 20, 13, 50);
  };
  // The caster is healed without a distance test and then left out of the loop, so nobody is
  // healed twice in a run.
  heal(target);
  for (int i = 0; i < nmPlayersAlive && i < 4; ++i) {
    // The player number is checked before it is used as an index, and an empty slot is passed
    // over.
    const int n = playersAlive[i];
    Creature* p = n >= 0 && n < 4 ? creaturePlayer[n] : nullptr;
    if (!p || p == target) continue;
    const float dx = p->pos.x - target->pos.x, dy = p->pos.y - target->pos.y, dz = p->pos.z - target->pos.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) <= static_cast<float>(radius)) heal(p);
  }

  P_OpenParticleSystem(particleSystem);
  // The aura follows the local object that the network layer gives for the target, and falls back
  // on the target itself when there is none. The healing distances above still use the target's
  // own position.
  Creature* drawn = netGetLocalObject(target);
  const Point3 at = drawn ? drawn->pos : target->pos;
  Matrix34 m;
  // The aura's points are made around the origin; this matrix moves them to 19 units above the
  // creature's position and turns the whole dome slowly with the frame count.
  matMakeTransYaw(&m, {at.x, at.y, at.z + 19.0f}, frameAngle(95));
  P_SetParticleSystemMatrix(particleSystem, &m);
  // Rank 1 adds 70 particles a run and rank 10 adds 295, all on a dome as wide as the healing
  // reach.
  const int count = 25 * rank + 45;
  Point3 still = {0, 0, 0};
  auto draw = [this] { return eRand(); };
  for (int i = 0; i < count; ++i) {
    Point3 p = scaled(upperHemispherePoint(draw), static_cast<float>(radius));
    P_AddParticle(&aura, &p, &still, 0.0f);
  }
  P_CloseParticleSystem(particleSystem);

  elapsed += 0.02f;
  // After 50 steps elapsed is about 1.0, still under the bound, so the spell ends on the 51st run.
  if (elapsed > 1.000989f) delete this;
}

// ---- minor healing --------------------------------------------------------------------
SkillMinorHealing::SkillMinorHealing() : Skill("minorhealing", 0, kSkillKindCast) {}
void SkillMinorHealing::initRamps() {
  setRamp(0, 1, 15, 2.999935f);
  setRamp(4, 1, 173, 7.999808f);
}
Spell* SkillMinorHealing::cast(int rank, Creature* caster, Point3, short) {
  return new SpellMinorHealing(tweekRank(rank, 20), caster, this);
}
void SkillMinorHealing::getRankDescription(unsigned short* buf, int rank) {
  describe(buf, "minorhealing_rankdesc", static_cast<float>(evaluateRampAtRank(0, rank)));
}
int SkillMinorHealing::getLevelRequirement(int) { return 20; }
float SkillMinorHealing::getEnergyCost(int rank) { return energyCostRamp4(rank, 20); }
_texture* SkillMinorHealing::getIcon() { return icon("icminorhealing.tex"); }

// The amount per run is a fiftieth of the ramp's percentage of maximum health: a maximum of 200 at
// 3 percent gives 0.12. The spell lasts about 75 runs, so an uninterrupted heal comes to about 9
// points.
SpellMinorHealing::SpellMinorHealing(int r, Creature* c, Skill* s) : Spell(r, c, s), target(c) {
  healSound(c);
  if (playerStruct* rec = recordOf(c))
    heal = rec->maxHealth * 0.02f * static_cast<float>(s->evaluateRampAtRank(0, r)) * 0.01f;
}

// The clock advances first here, so the glow covers roughly the first third of the spell while the
// healing goes on to the end. Only the caster is healed.
void SpellMinorHealing::run(Point3, short) {
  elapsed += 0.02f;
  if (playerStruct* rec = recordOf(target); rec && rec->health + 1.0f <= rec->maxHealth) rec->health += heal;
  if (elapsed < 0.4999959f) {
    const int16_t glow[4] = {104, 107, 64, 63};
    for (int i = 0; i < 4; ++i) target->glowColour[i] = glow[i];
    for (int i = 0; i < 3; ++i) target->flashColour[i] = glow[i];
  }
  if (elapsed > 1.4999959f) delete this;
}

// ---- blessing -------------------------------------------------------------------------
SkillBlessed::SkillBlessed() : Skill("blessed", 0, kSkillKindCast) {}
// Ramp 0 is the regeneration amount, ramp 1 the duration in units of 50 frames, and ramp 2 the
// number of sparks drawn.
void SkillBlessed::initRamps() {
  setRamp(0, 1, 90, 10.0f);
  setRamp(1, 1, 30, 0.0f);
  setRamp(2, 1, 1, 0.33339998f);
  setRamp(4, 1, 1, 1.0f);
}
int SkillBlessed::canCast(Creature* caster) {
  return caster && caster->checkIfSpellIsRunning(typeid(SpellBlessed)) ? 0 : 1;
}
Spell* SkillBlessed::cast(int rank, Creature* caster, Point3, short) {
  // Testing again before the glow means that a refused cast leaves no trace on the caster.
  if (!canCast(caster)) return nullptr;
  setGlow(caster, 75, 75, 200, 15);
  return new SpellBlessed(rank, caster, this);
}
void SkillBlessed::getRankDescription(unsigned short* buf, int rank) {
  describe(buf, "blessed_rankdesc", static_cast<float>(evaluateRampAtRank(0, rank)));
}
int SkillBlessed::getSkillPointCost(int) { return 1; }
int SkillBlessed::getLevelRequirement(int) { return 8; }
float SkillBlessed::getEnergyCost(int rank) { return energyCostRamp4(rank, 1); }
_texture* SkillBlessed::getIcon() { return icon("icblessed.tex"); }

SpellBlessed::SpellBlessed(int r, Creature* c, Skill* s) : Spell(r, c, s) {
  const float inf = std::numeric_limits<float>::infinity();
  for (int i = 0; i < 3; ++i) light.colour[i] = light.worldColour[i] = static_cast<int16_t>(i == 2 ? 200 : 75);
  light.colour[3] = 255;
  light.worldColour[3] = 255;
  light.radius = light.worldRadius = 0.0f;
  // A radius of 0 goes with an infinite falloff, the limit of the one over radius squared that run
  // uses. The light therefore starts without reach until the first run sizes it.
  light.falloff = light.worldFalloff = inf;
  light.worldKind = 0.65f;
  light.position = c->pos;
  lightAdd(&light);
  // A ramp value of 30 gives 1500 frames.
  endFrame = frameAfter(50 * s->evaluateRampAtRank(1, r));
  // All six sparks are prepared, a sixth of a turn apart, even when the rank draws fewer. They
  // start in the upper half of the body, and even and odd ones get opposite pushes so that they
  // circle in opposite directions.
  for (int i = 0; i < 6; ++i) {
    sparks[i].angle = static_cast<float>(i * 10922);
    sparks[i].radial = 2.0f * eRandf() * c->radius;
    sparks[i].height = c->height * 0.5f + eRandf() * c->height * 0.5f;
    sparkVelocity[i] = eRandSphere();
    sparkVelocity[i].x += i % 2 == 0 ? -160.0f : 160.0f;
  }
}

// The light is a member that was registered by address, so it has to be deactivated before the
// spell's memory goes.
SpellBlessed::~SpellBlessed() { lightDeactivate(&light); }

int SpellBlessed::getRegenAmount() { return skill->evaluateRampAtRank(0, rank); }

// A null player or one without a blessing yields 0, so the caller needs no test of its own.
float blessingRegenShare(Player* who) {
  auto* b = who ? static_cast<SpellBlessed*>(who->checkIfSpellIsRunning(typeid(SpellBlessed))) : nullptr;
  return b ? static_cast<float>(b->getRegenAmount()) : 0.0f;
}

void SpellBlessed::run(Point3, short) {
  // The end is tested before anything else, and the return keeps the deleted spell's members from
  // being touched.
  if (frameReached(endFrame)) {
    delete this;
    return;
  }
  // One sine wave drives the light, the glow and the spark colours, so they pulse together. At
  // rank 1 the light's radius swings between 57 and 77 units.
  const float s = isin(frameAngle(1000));
  light.position = caster->pos;
  lightUpdatePosition(&light);
  const float reach = static_cast<float>(rank + 66) + 10.0f * s;
  light.radius = light.worldRadius = reach;
  light.falloff = light.worldFalloff = 1.0f / (reach * reach);
  setGlow(caster, static_cast<int>(75.0f + 49.0f * s), static_cast<int>(75.0f + 49.0f * s),
          static_cast<int>(200.0f + 49.0f * s), static_cast<int>(15.0f + 5.0f * s));

  int n = skill->evaluateRampAtRank(2, rank);
  // The constructor sets up only six sparks, so a larger ramp value must not raise the loop count
  // beyond that.
  if (n > 6) n = 6;
  const float cr = caster->radius, ch = caster->height;
  const int lo = static_cast<int>(50.0f + 40.0f * s), hi = static_cast<int>(100.0f + 40.0f * s);
  for (int i = 0; i < n; ++i) {
    // The velocity's x turns the spark, y moves it in or out and z up or down. A push of 160
    // against a loss of 15 percent settles near 1067 angle units a run, about 61 runs for a lap,
    // and the random nudges only roughen the path.
    Point3& v = sparkVelocity[i];
    v = plus(v, scaled(eRandSphere(), 0.119992f));
    v = scaled(v, 0.850002f);
    v.x += i % 2 == 0 ? -160.0f : 160.0f;
    Spark& k = sparks[i];
    k.angle += v.x;
    k.radial += v.y;
    k.height += v.z;
    // The clamps hold the random drift in bounds: with the caster's own radius added below, a
    // spark stays between about one and three radii out, and in the upper half of the body.
    k.radial = std::fmin(std::fmax(k.radial, 0.0f), 2.0f * cr);
    k.height = std::fmin(std::fmax(k.height, ch * 0.5f), ch);
    const int a = static_cast<int>(k.angle);
    const float out = (k.radial + cr) * 0.999753f;
    const Point3 at = {caster->pos.x + icos(a) * out, caster->pos.y + isin(a) * out, caster->pos.z + k.height};
    P_FaceSprite(at, 0.0f, 4000.0f, lo, lo, hi, lo, haloTexture5, 0, 2);
    for (int j = 0; j < 6; ++j) {
      Point3 p = plus(at, scaled(eRandSphere(), 2.000033f));
      Point3 w = scaled(eRandSphere(), 0.4f);
      P_AddParticle(&blessedParticle1, &p, &w, 0.0f);
    }
    for (int j = 0; j < 4; ++j) {
      Point3 p = plus(at, scaled(eRandSphere(), 1.999971f));
      Point3 w = scaled(eRandSphere(), 6.05795f);
      P_AddParticle(&blessedParticle2, &p, &w, 0.0f);
    }
  }
}
