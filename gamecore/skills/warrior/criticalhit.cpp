// The critical-hit stances.
#include "gamecore/skills/warrior/criticalhit.h"

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/player.h"

namespace {
// Serves both stances with the same code, whose numbers come from a row. A cast makes a spell that
// counts down its own time and, on each run, lights and tints the holder, throws particles over a
// dome as wide as the aura and tints the other players inside it. The bonus itself is not stored:
// getCriticalChance works it out when asked, by looking for a running spell of the stance's type
// on the player and then on the others.
const StanceRow kWarrior = {kSkillCriticalHit, 2.999985f, 1, 6, 1.0009929f, 20, 0.999986f, 3.9999938f, 8,
                            "criticalhit_rankdesc", nullptr, {255, 0, 0}, 120.0f, 6.944443885e-05f,
                            {68, 14, 24, 64}, 58, 41.0f, 118};
const StanceRow kRanger = {kSkillRangerCriticalHit, 2.999991f, 5, 2, 0.5f, 15, 1.0f, 0.0f, 10,
                           "rangercriticalhit_rankdesc", "rangercriticalhit_rankdesc2", {69, 0, 32},
                           70.0f, 0.0002040816325461492f, {0, 0, 23, 64}, 54, 55.0f, 0};
// Each stance builds its own description of the same look.
ParticleDef warriorAura(107, 210, 209, 140, 198, 199, 244, 147, 2.0f, 1.0f, -2.0f, 2, 1, 5, nullptr);
ParticleDef rangerAura(107, 210, 209, 140, 198, 199, 244, 147, 2.0f, 1.0f, -2.0f, 2, 1, 5, nullptr);

float squaredDistance(Point3 a, Point3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}
}  // namespace

SkillStance::SkillStance(const char* n, const StanceRow& r, const std::type_info& t)
    : Skill(n, 0, kSkillKindCast), row(r), spellType(t) {}

// The other methods read these slots by number: 0 is the chance in percent, 1 the aura radius in
// steps of 12 units, 2 the duration. A slot that changes its meaning has to change in all of them.
void SkillStance::initRamps() {
  setRamp(0, 1, 10, row.chanceStep);
  setRamp(1, row.auraStart, row.auraBase, row.auraStep);
  setRamp(2, 1, row.durationBase, row.durationStep);
  setRamp(4, 1, 36, row.energyStep);
}

// Refuses a second cast while a spell of this type still runs on the caster, so a stance cannot
// stack with itself.
int SkillStance::canCast(Creature* caster) { return caster && caster->checkIfSpellIsRunning(spellType) ? 0 : 1; }

Spell* SkillStance::cast(int rank, Creature* caster, Point3, short) { return makeSpell(rank, caster); }

// The texts take chance, duration and then radius, not the order of the ramps. With an aura of 0
// the shorter text is used, if the row has one, and gets no radius.
void SkillStance::getRankDescription(unsigned short* buf, int rank) {
  const float p0 = static_cast<float>(evaluateRampAtRank(0, rank));
  const float p1 = static_cast<float>(evaluateRampAtRank(1, rank));
  const float p2 = static_cast<float>(evaluateRampAtRank(2, rank));
  if (row.descriptionWithoutAura && p1 == 0.0f)
    describe(buf, row.descriptionWithoutAura, p0, p2);
  else
    describe(buf, row.description, p0, p2, p1);
}

float SkillStance::getEnergyCost(int rank) { return energyCostRamp4(rank, 20); }
int SkillStance::getLevelRequirement(int) { return row.levelRequirement; }
_texture* SkillStance::getIcon() { return icon("iccriticalhit.tex"); }

// The player's own running stance wins outright, even if a neighbour's rank is higher. Otherwise
// the players are tried in the order of playersAlive and the first match ends the search, so auras
// neither add up nor compete.
float SkillStance::getCriticalChance(Creature* player, int rank) {
  Creature* self = player;
  int r = 0;
  if (rank != 0 && self && self->checkIfSpellIsRunning(spellType)) {
    r = rank;
  } else if (self) {
    for (int i = 0; i < nmPlayersAlive && i < 4; ++i) {
      const int n = playersAlive[i];
      if (n < 0 || n > 3) continue;
      Creature* p = creaturePlayer[n];
      if (!p || p == player) continue;
      const float d2 = squaredDistance(p->pos, self->pos);
      if (d2 >= 1000000.0f) continue;
      const int q = playerGetSkillRank(n, row.skillId);
      if (q == 0 || !p->checkIfSpellIsRunning(spellType)) continue;
      // An aura value of 6 reaches 72 units. A value of 0 gives a reach of 0, which no squared
      // distance can be below, so such a rank helps nobody else.
      const float reach = static_cast<float>(12 * evaluateRampAtRank(1, q));
      if (d2 < reach * reach) {
        r = q;
        break;
      }
    }
  }
  const int rr = tweekRank(r, 20);
  // The ramp holds percent: a value of 13 is returned as 0.13.
  return rr == 0 ? 0.0f : static_cast<float>(evaluateRampAtRank(0, rr)) * 0.01f;
}

SpellStance::SpellStance(int r, Creature* c, SkillStance* s) : Spell(r, c, s) {
  const StanceRow& row = s->row;
  light.mode = 0;
  for (int i = 0; i < 3; ++i) {
    light.colour[i] = static_cast<int16_t>(row.light[i]);
    light.worldColour[i] = static_cast<uint16_t>(row.light[i]);
  }
  // The row's falloff is 1 / radius squared, for example 1 / (120 * 120) = 0.0000694, so the two
  // should be changed together.
  light.radius = light.worldRadius = row.lightRadius;
  light.falloff = light.worldFalloff = row.lightFalloff;
  light.worldKind = 0.0f;
  if (c) light.position = c->pos;
  lightAdd(&light);
  timeLeft = static_cast<float>(s->evaluateRampAtRank(2, r));
  particleSystem = P_CreateParticleSystem();
}

SpellStance::~SpellStance() { lightDeactivate(&light); }

void SpellStance::runEffect(Creature* c) {
  const int* t = static_cast<SkillStance*>(skill)->row.tint;
  setGlow(c, t[0], t[1], t[2], t[3]);
}

// Each run takes 0.02 off the time, so a duration of 6 lasts about 300 runs. After the delete no
// member may be touched, hence the immediate return.
void SpellStance::run(Point3, short) {
  timeLeft -= 0.02f;
  if (timeLeft < 0.0f || !caster) {
    delete this;
    return;
  }
  auto* s = static_cast<SkillStance*>(skill);
  const StanceRow& row = s->row;
  runEffect(caster);
  light.position = {caster->pos.x, caster->pos.y, caster->pos.z + 60.0f};
  lightUpdatePosition(&light);
  const float radius = static_cast<float>(12 * s->evaluateRampAtRank(1, rank));
  const int count = rank + row.extraParticles;

  P_OpenParticleSystem(particleSystem);
  Creature* drawn = netGetLocalObject(caster);
  const Point3 at = drawn ? drawn->pos : caster->pos;
  Matrix34 m;
  matMakeTransYaw(&m, {at.x, at.y, at.z + row.height}, row.yawRate ? frameAngle(row.yawRate) : 0);
  P_SetParticleSystemMatrix(particleSystem, &m);
  auto draw = [this] { return eRand(); };
  for (int i = 0; i < count; ++i) {
    // Scaling the hemisphere point by the radius puts the particle on the edge of the aura, so the
    // dome shows its true reach.
    const Point3 v = upperHemispherePoint(draw);
    Point3 p = {v.x * radius, v.y * radius, v.z * radius};
    Point3 w = unitSpherePoint(draw);
    P_AddParticle(row.skillId == kSkillCriticalHit ? &warriorAura : &rangerAura, &p, &w, 0.0f);
  }
  P_CloseParticleSystem(particleSystem);

  for (int i = 0; i < nmPlayersAlive && i < 4; ++i) {
    const int n = playersAlive[i];
    Creature* p = n >= 0 && n < 4 ? creaturePlayer[n] : nullptr;
    if (!p || p == caster) continue;
    // Uses the same 12-unit steps as getCriticalChance, so the tint marks who stands within reach
    // of the bonus.
    if (squaredDistance(p->pos, caster->pos) < radius * radius) runEffect(p);
  }
}

// The typeid given here must name the class that makeSpell creates; otherwise canCast and
// getCriticalChance would never find the running spell.
SkillCriticalHit::SkillCriticalHit() : SkillStance("criticalhit", kWarrior, typeid(SpellCriticalHit)) {}
SpellStance* SkillCriticalHit::makeSpell(int rank, Creature* caster) { return new SpellCriticalHit(rank, caster, this); }

SkillRangerCriticalHit::SkillRangerCriticalHit()
    : SkillStance("rangercriticalhit", kRanger, typeid(SpellRangerCriticalHit)) {}
SpellStance* SkillRangerCriticalHit::makeSpell(int rank, Creature* caster) {
  return new SpellRangerCriticalHit(rank, caster, this);
}
