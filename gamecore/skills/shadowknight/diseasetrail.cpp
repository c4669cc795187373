// The disease trail.
#include "gamecore/skills/shadowknight/diseasetrail.h"

#include <cmath>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/skills/shadowknight/disease.h"

// The spell lays disease along its caster's path. It remembers where the last segment ended and,
// once the caster has gone far enough, creates another from there to the present point. Segments
// are objects of their own on the run list: they smoke, look for victims on a 12-frame beat, and
// go when they strike or run out of time. The spell links just to the newest one and on its end
// drops only that link, so segments can outlast it.
ParticleDef diseaseTrailParticle1(110, 100, 23, 100, 78, 66, 30, 5, 35.0f, 45.0f, 0.0f, 2, 0, 2, nullptr);
ParticleDef diseaseTrailParticle2(12, 12, 0, 78, 8, 40, 16, 5, 20.0f, 15.0f, 0.0f, 3, 0, 8, nullptr);
ParticleDef diseaseTrailParticle3(0, 0, 0, 254, 25, 25, 25, 0, 5.0f, 5.0f, 0.0f, 2, 0, 9, nullptr);

namespace {
constexpr int kSpellFrames = 150;
constexpr uint32_t kSegmentFlags = 0x4421F;
constexpr float kSegmentRadius = 33.0f;
constexpr float kSegmentHeight = 36.0f;
constexpr float kDropDistance = 36.0f;
// This is a squared ground distance, about 32 units, so it is compared with dx * dx + dy * dy
// without a root.
constexpr float kDropGroundSquared = 1024.189f;
constexpr int kStrikeBeat = 12;
constexpr float kStrikeBox = 19.0f;
constexpr uint32_t kNotACreatureTarget = 0x8;

static_assert(sizeof(DiseaseTrail) <= static_cast<size_t>(kBlockSize0), "a trail segment fits the small pool");
static_assert(sizeof(SpellDiseaseTrail) <= static_cast<size_t>(kBlockSize0), "a disease trail fits the small pool");

// Smoke along the line from a to b: two puffs and two specks, each at its
// own point of the line.
template <class Draw>
void smokeAlong(Draw&& draw, Point3 a, Point3 b) {
  auto at = [&]() {
    // u picks the spot on the line: near 1 it lies by a, at 0 on b. The sphere point then shifts
    // it by up to 10 units.
    const float u = static_cast<float>(draw()) / 65536.0f;
    const Point3 s = unitSpherePoint(draw);
    return Point3{a.x * u + b.x * (1.0f - u) + s.x * 10.0f, a.y * u + b.y * (1.0f - u) + s.y * 10.0f,
                  a.z * u + b.z * (1.0f - u) + s.z * 10.0f};
  };
  // The drawing function is handed in, so the spell and the segments can share this code while
  // using their own random numbers.
  auto emit = [&](ParticleDef* def, float speed) {
    Point3 p = at();
    const Point3 s = unitSpherePoint(draw);
    Point3 v = {s.x * speed, s.y * speed, s.z * speed};
    P_AddParticle(def, &p, &v, 0.0f);
  };
  emit(&diseaseTrailParticle1, 6.0f);
  emit(&diseaseTrailParticle2, 6.0f);
  emit(&diseaseTrailParticle3, 12.0f);
  emit(&diseaseTrailParticle3, 12.0f);
}
}  // namespace

// ---- the skill ----------------------------------------------------------------------------
SkillDiseaseTrail::SkillDiseaseTrail() : Skill("diseasetrail", 0, kSkillKindCast) {}
void SkillDiseaseTrail::initRamps() {
  // Ramp 0 is the damage and ramp 1 the life of a segment in units of 50 frames; the time during
  // which the spell lays segments is fixed at 150 frames whatever the rank.
  setRamp(0, 1, 10, 2.0f);
  setRamp(1, 1, 3, 0.33299997f);
}
int SkillDiseaseTrail::canCast(Creature* caster) {
  return caster && caster->checkIfSpellIsRunning(typeid(SpellDiseaseTrail)) ? 0 : 1;
}
Spell* SkillDiseaseTrail::cast(int rank, Creature* caster, Point3 castPoint, short) {
  setAmbientOffset(caster, -100, -100, -100, 0);
  return new SpellDiseaseTrail(castPoint, rank, caster, this);
}
void SkillDiseaseTrail::getRankDescription(unsigned short* buf, int rank) {
  const int d = evaluateRampAtRank(0, rank), t = evaluateRampAtRank(1, rank);
  describe(buf, t == 1 ? "diseasetrail_rankdesc1" : "diseasetrail_rankdesc2", static_cast<float>(d),
           static_cast<float>(upperBound(d)), static_cast<float>(t));
}
int SkillDiseaseTrail::getSkillPointCost(int) { return 1; }
int SkillDiseaseTrail::getLevelRequirement(int) { return 8; }
// The cost is 28 at rank 1 and grows by about 3 a rank, to about 55 at rank 10.
float SkillDiseaseTrail::getEnergyCost(int rank) { return 28.0f + 2.9999969f * static_cast<float>(rank - 1); }
_texture* SkillDiseaseTrail::getIcon() { return icon("icdiseasetrail.tex"); }

// ---- the spell ----------------------------------------------------------------------------
SpellDiseaseTrail::SpellDiseaseTrail(Point3 p, int r, Creature* c, Skill* s) : Spell(r, c, s), lastDrop(p) {
  endFrame = static_cast<float>(frameAfter(kSpellFrames));
  // The first segment starts and ends at the cast point, so a caster who stands still leaves a
  // patch of disease as well. If none could be created, there is no link and no sound.
  if (DiseaseTrail* first = creatureNew<DiseaseTrail>(r, p, p, c, s)) {
    listOnewayLink(&segmentLink, &first->listReference, first);
    if (c) skillPlayFxAt("spel_de_distrail.anm", c->pos);
  }
}

SpellDiseaseTrail::~SpellDiseaseTrail() { listDestroy(&segmentLink); }

void SpellDiseaseTrail::drop(Point3 from, Point3 to) {
  // The link is emptied first so that it holds the newest segment alone; the older one is not
  // deleted and lives out its own time.
  listDestroy(&segmentLink);
  if (DiseaseTrail* t = creatureNew<DiseaseTrail>(static_cast<int>(rank), from, to, caster, skill))
    listOnewayLink(&segmentLink, &t->listReference, t);
}

void SpellDiseaseTrail::run(Point3 p, short) {
  if (!(static_cast<float>(frameNm) < endFrame)) {
    delete this;
    return;
  }
  // This smoke covers the stretch walked since the last drop, which has no segment yet.
  smokeAlong([this] { return eRand(); }, p, lastDrop);
  const float dx = p.x - lastDrop.x, dy = p.y - lastDrop.y, dz = p.z - lastDrop.z;
  // Both distances must be exceeded. Going 33 along the ground and 20 up is about 38.6 in all and
  // drops a segment; falling 40 while moving 20 along the ground does not, so a steep drop leaves
  // no pile of segments.
  if (std::sqrt(dx * dx + dy * dy + dz * dz) > kDropDistance && dx * dx + dy * dy > kDropGroundSquared) {
    drop(lastDrop, p);
    // The next segment starts where this one ended, which keeps the trail unbroken.
    lastDrop = p;
  }
}

// ---- a segment ----------------------------------------------------------------------------
DiseaseTrail::DiseaseTrail(int r, Point3 start, Point3 end, GameObject* c, Skill* s)
    : GameObject(start, nullptr, nullptr), endPoint(end), rank(r), skill(s) {
  flags |= kSegmentFlags;
  if (c) listOnewayLink(&casterLink, &c->listReference, c);
  radius = kSegmentRadius;
  height = kSegmentHeight;
  // This follows the radius and height, so the grid is updated with the segment's final size.
  objectUpdateInGrid(this);
  // A ramp value of 2 gives 100 frames, counted from the segment's own creation and not from the
  // cast.
  endFrame = frameAfter(50 * (s ? s->evaluateRampAtRank(1, r) : 0));
  objectAddToRunList(this);
}

DiseaseTrail::~DiseaseTrail() { listDestroy(&casterLink); }

void DiseaseTrail::msg_run() {
  if (frameReached(endFrame)) {
    delete this;
    return;
  }
  smokeAlong([this] { return eRand(); }, pos, endPoint);
  if (frameNm % kStrikeBeat != 0) return;
  GameObject* c = casterObject();
  // The box reaches 19 units each way from the start of the segment, while the smoke runs on to
  // its end point; the stretch beyond falls to the segment that starts there.
  const int struck = skillStrikeBox(
      pos, kStrikeBox,
      [c](GameObject* o) {
        // A segment whose caster has gone strikes every creature.
        return (o->flags & kObjCreature) && !(o->flags & kNotACreatureTarget) && (!c || skillCasterIsEnemy(c, o));
      },
      [this, c](GameObject* o) {
        const int d = skill ? skill->evaluateRampAtRank(0, rank) : 0;
        const float lo = static_cast<float>(d), u = static_cast<float>(eRand()) / 65536.0f;
        // The caster may be null here, in which case the blow is dealt without an attacker.
        diseaseStrike(o, c, d, lo + lo * u * 0.19999999f, kAttackUnblockable);
      });
  // One successful pass uses the segment up, after the enemies found in the box have been struck.
  // The sound is tied to the segment, so it must be started before the delete.
  if (struck) {
    skillPlayFx("spel_de_distrail_hit.anm", this);
    delete this;
  }
}
