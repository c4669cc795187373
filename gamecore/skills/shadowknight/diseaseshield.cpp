// The disease shield.
#include "gamecore/skills/shadowknight/diseaseshield.h"

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/skills/shadowknight/disease.h"

// A shield spell keeps a cloud on its caster until its time is up. Each run widens the cloud,
// emits smoke in proportion to its area, moves the motes and then calls strike, which acts on a
// 25-frame beat. One radius drives both the smoke and the reach, so the cloud gets more dangerous
// as it visibly grows. Duration and full size are fixed when the spell is built, while damage is
// read from the ramp for each enemy struck.
ParticleDef diseaseshieldParticle1(110, 100, 23, 100, 78, 66, 30, 5, 50.0f, 60.0f, 0.0f, 2, 0, 2, nullptr);
ParticleDef diseaseshieldParticle2(12, 12, 0, 78, 8, 40, 16, 5, 25.0f, 20.0f, 0.0f, 3, 0, 8, nullptr);

namespace {
constexpr float kGrowth = 0.5f;
constexpr int kStrikeBeat = 25;
static_assert(sizeof(SpellDiseaseShield) <= static_cast<size_t>(kBlockSize1), "a disease shield fits the middle pool");
}  // namespace

// ---- the skill ----------------------------------------------------------------------------
SkillDiseaseShield::SkillDiseaseShield() : Skill("diseaseshield", 0, kSkillKindCast) {}
void SkillDiseaseShield::initRamps() {
  // Ramp 0 is the damage, ramp 1 the full radius in steps of 12 units and ramp 2 the duration in
  // units of 50 frames.
  setRamp(0, 1, 20, 2.0f);
  setRamp(1, 1, 2, 0.250008f);
  setRamp(2, 1, 5, 0.24999899f);
  setCreatureRamp(0, 1, 1, 2.0f);
  setCreatureRamp(1, 1, 5, 0.049999997f);
  setCreatureRamp(2, 1, 1, 0.099999994f);
}
int SkillDiseaseShield::canCast(Creature* caster) {
  // A running shield refuses another cast, so two clouds from this skill cannot stack on one
  // caster.
  return caster && caster->checkIfSpellIsRunning(typeid(SpellDiseaseShield)) ? 0 : 1;
}
Spell* SkillDiseaseShield::cast(int rank, Creature* caster, Point3, short) {
  setAmbientOffset(caster, -100, -100, -100, 0);
  return new SpellDiseaseShield(rank, caster, this);
}
void SkillDiseaseShield::getRankDescription(unsigned short* buf, int rank) {
  const int d = evaluateRampAtRank(0, rank), r = evaluateRampAtRank(1, rank), t = evaluateRampAtRank(2, rank);
  describe(buf, t == 1 ? "diseaseshield_rankdesc1" : "diseaseshield_rankdesc2", static_cast<float>(d),
           static_cast<float>(upperBound(d)), static_cast<float>(r), static_cast<float>(t));
}
int SkillDiseaseShield::getSkillPointCost(int) { return 1; }
int SkillDiseaseShield::getLevelRequirement(int) { return 10; }
float SkillDiseaseShield::getEnergyCost(int rank) { return 43.0f + 4.0000167f * static_cast<float>(rank - 1); }
_texture* SkillDiseaseShield::getIcon() { return icon("icdiseaseshield.tex"); }

// ---- the spell ----------------------------------------------------------------------------
SpellDiseaseShield::SpellDiseaseShield(int r, Creature* c, Skill* s) : Spell(r, c, s) {
  endFrame = frameAfter(50 * (s ? s->evaluateRampAtRank(2, r, c) : 0));
  // A ramp value of 4 gives a radius of 48, which the cloud reaches after 96 runs at half a unit
  // each.
  fullRadius = 12 * (s ? s->evaluateRampAtRank(1, r, c) : 0);
  motes.scatter([this] { return eRand(); }, c ? c->radius : 0.0f);
  if (c) {
    // Without this the first run would measure the caster's movement from the world's origin and
    // fling the smoke away.
    lastPosition = c->pos;
    skillPlayFxAt("spel_de_dishield.anm", c->pos);
  }
}

void SpellDiseaseShield::run(Point3 pos, short) {
  if (frameReached(endFrame) || !caster) {
    delete this;
    return;
  }
  Creature* c = caster;
  // The caster's ground movement since the last run, times 6, is added to the smoke so that it
  // keeps up: 4 units of movement add 24. Height changes are left out.
  const Point3 drift = {(c->pos.x - lastPosition.x) * 6.0f, (c->pos.y - lastPosition.y) * 6.0f, 0.0f};
  if (radius < static_cast<float>(fullRadius)) radius += kGrowth;
  const float R = radius;

  // The count follows the area of the cloud: a radius of 48 gives 6 puffs and 24 gives 1, while
  // below about 19.5 it is cut to none.
  const int outer = static_cast<int>(R * 0.00083333f * R * 3.14159f);
  for (int i = 0; i < outer; ++i) {
    Point3 s = eRandSphere();
    // Flattening the sphere makes the cloud wider than it is tall.
    s.z *= 0.4f;
    s = {s.x * 0.75f * R, s.y * 0.75f * R, s.z * 0.75f * R};
    Point3 p = {pos.x + s.x, pos.y + s.y, pos.z + s.z - 0.25f * c->height};
    // The vertical part is made positive, so puffs from the lower half rise too instead of sinking
    // into the ground.
    Point3 v = {s.x * 0.4f + drift.x, s.y * 0.4f + drift.y, (s.z < 0.0f ? -s.z : s.z) * 0.4f + drift.z};
    P_AddParticle(&diseaseshieldParticle1, &p, &v, 0.0f);
  }
  // Half the density of the outer smoke, 3 puffs at a radius of 48, kept within the inner third of
  // the cloud.
  const int inner = static_cast<int>(R * 0.00041667f * R * 3.14159f);
  for (int i = 0; i < inner; ++i) {
    const Point3 a = eRandSphere();
    Point3 p = {pos.x + a.x * 0.33f * R, pos.y + a.y * 0.33f * R, pos.z + a.z * 0.33f * R};
    Point3 b = eRandSphere();
    b.z *= 0.3f;
    if (b.z < 0.0f) b.z = -b.z;
    Point3 v = {b.x * 14.0f + drift.x, b.y * 14.0f + drift.y, b.z * 14.0f + drift.z};
    P_AddParticle(&diseaseshieldParticle2, &p, &v, 0.0f);
  }
  const Point3 raised = {pos.x, pos.y, pos.z + 0.75f * c->height};
  motes.step([this] { return eRand(); }, raised, 1.5f, R * R * 0.83333f, [](Point3 at) {
    P_FaceSprite(at, 30.0f, 400.0f, 0, 0, 0, 200, haloTexture5, 0, 0);
  });
  // Stored after the drift has been worked out, ready for the next run.
  lastPosition = c->pos;
  // The count is 0 off the beat, so the sound plays at most once a beat however many enemies were
  // struck.
  if (strike(pos) > 0) skillPlayFxAt("spel_de_dishield_hit.anm", c->pos);
}

int SpellDiseaseShield::strike(Point3 pos) {
  if (frameNm % kStrikeBeat != 0) return 0;
  // The reach is cut to whole units, so a radius of 47.5 searches 47 each way, in a box and not a
  // sphere.
  const float h = static_cast<float>(static_cast<int>(radius));
  return skillStrikeBox(
      pos, h, [this](GameObject* o) { return caster->isEnemy(o) != 0; },
      [this](GameObject* o) {
        // With a damage of 20 the top passed below lies between 10 and 12, under the minimum of
        // 20.
        const int d = skill ? skill->evaluateRampAtRank(0, rank, caster) : 0;
        const float lo = static_cast<float>(d), u = eRandf();
        // Half the top of the range is below d, so the resolver's roll always
        // takes the minimum: kept, the shield's strikes are even.
        diseaseStrike(o, caster, d, (lo + lo * u * 0.19999999f) * 0.5f, kAttackUnblockable);
      });
}
