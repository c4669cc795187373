// The disease bolt.
#include "gamecore/skills/shadowknight/diseasebolt.h"

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/skills/shadowknight/disease.h"

// The bolt picks one target when it is built and keeps it for the whole flight. Each run it
// smokes, turns toward that target after a short delay, and moves. msg_collision deals the blow
// and records it in hit; msg_run reads that flag after the move and ends the bolt through the same
// burst that a timeout or the ground brings. Caster and target are held by links, so the code
// copes with either being gone.
ParticleDef diseaseParticle1(110, 100, 23, 241, 8, 40, 16, 5, 35.0f, 16.0f, 0.0f, 0, 0, 6, nullptr);
ParticleDef diseaseParticle2(78, 80, 30, 50, 78, 66, 30, 5, 28.0f, 50.0f, -2.0f, 2, 0, 9, nullptr);
ParticleDef diseaseParticle3(0, 0, 0, 72, 36, 25, 20, 125, 12.0f, 1.0f, 0.0f, 2, 0, 9, nullptr);

namespace {
constexpr float kSpeed = 350.0f;
constexpr int kLife = 250;
constexpr int kSteerDelay = 10;
constexpr float kSearchRange = 279.99988f;
constexpr float kSearchCone = 60.0f;
constexpr int kBurstSteps = 10;

static_assert(sizeof(DiseaseBolt) <= static_cast<size_t>(kBlockSize1), "a disease bolt fits the middle pool");

// One smoke particle at a point of the sphere of `spread` about at, flying
// at `speed` in a random direction.
void smoke(GameObject* o, ParticleDef* def, Point3 at, float spread, float speed) {
  // Place and direction come from separate draws, so a puff may fly across the cloud as well as
  // out of it.
  const Point3 a = o->eRandv(), b = o->eRandv();
  Point3 p = {at.x + a.x * spread, at.y + a.y * spread, at.z + a.z * spread};
  Point3 v = {b.x * speed, b.y * speed, b.z * speed};
  P_AddParticle(def, &p, &v, 0.0f);
}
}  // namespace

// ---- the skill ----------------------------------------------------------------------------
SkillDiseaseBolt::SkillDiseaseBolt() : Skill("diseasebolt", 0, kSkillKindCast) {}
void SkillDiseaseBolt::initRamps() {
  // Ramp 0 is the damage of the blow and ramp 1 the turning rate; a rank whose ramp 1 is 0 gets no
  // steering, and the description then uses its shorter text.
  setRamp(0, 1, 23, 4.0f);
  setRamp(1, 5, 1, 0.33299997f);
  setCreatureRamp(0, 1, 2, 2.0000038f);
  setCreatureRamp(1, 1, 1, 0.099999994f);
}
Spell* SkillDiseaseBolt::cast(int rank, Creature* caster, Point3 castPoint, short yaw) {
  setAmbientOffset(caster, -100, -100, -100, 0);
  // The bolt puts itself on the run list and deletes itself, so there is no spell to hand back.
  creatureNew<DiseaseBolt>(yaw, rank, castPoint, caster, this);
  return nullptr;
}
void SkillDiseaseBolt::getRankDescription(unsigned short* buf, int rank) {
  const int d = evaluateRampAtRank(0, rank), t = evaluateRampAtRank(1, rank);
  const float m = static_cast<float>(upperBound(d));
  if (d != 0 && t != 0)
    describe(buf, "diseasebolt_rankdesc2", static_cast<float>(d), m, static_cast<float>(t));
  else
    describe(buf, "diseasebolt_rankdesc1", static_cast<float>(d), m);
}
int SkillDiseaseBolt::getSkillPointCost(int) { return 1; }
int SkillDiseaseBolt::getLevelRequirement(int) { return 3; }
// The cost is 9 at rank 1 and grows by about 2 a rank, to about 27 at rank 10.
float SkillDiseaseBolt::getEnergyCost(int rank) { return 9.0f + 2.0000129f * static_cast<float>(rank - 1); }
_texture* SkillDiseaseBolt::getIcon() { return icon("icdiseasebolt.tex"); }

// ---- the bolt -----------------------------------------------------------------------------
DiseaseBolt::DiseaseBolt(short y, int r, Point3 p, GameObject* c, Skill* s)
    : Projectile(p, c, nullptr), skill(s), rank(static_cast<int16_t>(r)) {
  yaw = y;
  velocity = {icos(y) * kSpeed, isin(y) * kSpeed, 0.0f};
  if (c) listOnewayLink(&casterLink, &c->listReference, c);
  endFrame = frameAfter(kLife);
  steeringFrame = frameAfter(kSteerDelay);
  // Enemies are judged from the caster's side, so a bolt without a caster gets no target and keeps
  // its first heading.
  if (c) {
    ListHead list;
    objectGetSortedCreatureList(pos, y, kSearchRange, kSearchCone, &list, nullptr);
    // The list comes sorted, so the search can stop at the first enemy in it.
    for (__listNode* n = list.first; n; n = n->next) {
      auto* o = static_cast<GameObject*>(n->object);
      if (o && skillCasterIsEnemy(c, o)) {
        listOnewayLink(&targetLink, &o->listReference, o);
        break;
      }
    }
    // The break above also lands here, so the temporary list is released whether or not a target
    // was found.
    listDestroy(&list);
  }
  objectAddToRunList(this);
  skillPlayFx("spel_de_disbolt.anm", this);
}

DiseaseBolt::~DiseaseBolt() {
  listDestroy(&targetLink);
  listDestroy(&casterLink);
}

int DiseaseBolt::turnRate() const {
  // A short holds 65536 angle values, so 182 is about one degree: a ramp value of 2 allows 364
  // units, some two degrees a frame.
  return skill ? skill->evaluateRampAtRank(1, rank, casterObject()) * 182 : 0;
}

void DiseaseBolt::msg_run() {
  for (int i = 0; i < 5; ++i) smoke(this, &diseaseParticle1, pos, 10.0f, 16.0f);
  for (int i = 0; i < 5; ++i) smoke(this, &diseaseParticle2, pos, 15.0f, 5.0f);
  for (int i = 0; i < 6; ++i) smoke(this, &diseaseParticle3, pos, 15.0f, 5.0f);

  GameObject* target = targetObject();
  // The last test leaves out steeringFrame itself, so the first turn comes on the frame after it.
  if (target && (target->flags & kObjCreature) && frameReached(steeringFrame) && frameNm != steeringFrame) {
    // The plain difference, not wrapped into a half turn: a bearing across
    // the seam is reached the long way round.
    const short bearing = iatan2(target->pos.y - pos.y, target->pos.x - pos.x);
    yaw = homingStep(yaw, bearing, turnRate(), false);
    // Velocity is rebuilt from the yaw, so a turn keeps the speed and the flight stays level even
    // when the target stands higher or lower.
    velocity = {icos(yaw) * kSpeed, isin(yaw) * kSpeed, 0.0f};
  }

  const int r = move(velocity);
  // A touch alone does not end the flight: msg_collision may turn an object down without setting
  // hit, and the bolt then goes on. Zeroing endFrame sends a real hit or the ground into the
  // ending below.
  if (((r & kFlightTouched) && hit) || (r & kFlightGround)) endFrame = 0;
  if (!frameReached(endFrame)) return;

  skillPlayFx("spel_de_disbolt_hit.anm", this);
  addEffect(12, pos);
  for (int i = 0; i < kBurstSteps; ++i) {
    smoke(this, &diseaseParticle1, pos, 10.0f, 96.0f);
    smoke(this, &diseaseParticle2, pos, 15.0f, 30.0f);
    smoke(this, &diseaseParticle3, pos, 15.0f, 30.0f);
  }
  // This must stay last, since the burst above still uses the bolt's position and random numbers.
  delete this;
}

void DiseaseBolt::msg_collision(GameObject* other) {
  // Once hit is set, further contacts are ignored, so one bolt strikes one object even if it
  // touches several in a move.
  if (hit || !other) return;
  GameObject* c = casterObject();
  // Without a caster this test is skipped, and the bolt may strike whatever it touches, subject to
  // the block below.
  if (c && !skillCasterIsEnemy(c, other)) return;
  // A creature with the frontal block lets the bolt pass without using it up; players are exempt
  // from this test.
  if ((other->flags & kObjCreature) && !(other->flags & kObjPlayer) &&
      (static_cast<Creature*>(other)->creatureFlags & kCreatureFrontalBlock))
    return;
  const int d = skill ? skill->evaluateRampAtRank(0, rank, c) : 0;
  const float u = static_cast<float>(eRand()) / 65536.0f;
  const float lo = static_cast<float>(d);
  // The top of the range is up to a fifth above the minimum: a damage of 20 gives a top between 20
  // and 24.
  diseaseStrike(other, c, d, lo + lo * u * 0.19999999f, 0);
  hit = 1;
}

void DiseaseBolt::msg_draw() {
  if (!lumpQuery("fx.lmp")) return;
  auto* model = static_cast<_modelHeader*>(lumpQueryResource("fx.lmp", "skull.vif"));
  if (!model) return;
  auto* texture = static_cast<_texture*>(lumpQueryResource("fx.lmp", "skull.tex"));
  Matrix34 m;
  matMakeTransYawScale(&m, pos, static_cast<short>(yaw + 16612), 1.0f);
  short ambient[4] = {7, 17, 7, 0};
  lightSetAmbientColor(ambient);
  modelDraw(model, texture, 3, pos, &m, nullptr, ~0UL, nullptr, 0);
  // The ambient colour was changed for the skull alone; without the reset, later drawing would
  // take on its tint.
  lightResetOptionalParams();
}
