// Cones of frost and fire.
#include "gamecore/skills/wizard/cones.h"

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/props/firevolumes.h"
#include "gamecore/sound/sound.h"
#include "gamecore/skills/wizard/firekit.h"
#include "gamecore/skills/wizard/firerows.h"

namespace conefx {
// Implements two held cone skills. A skill sets its ramps and builds a spell whose constructor
// starts a light and a sound; run then sprays particles about the given yaw and, on set frames of
// the global counter, deals damage. Frost sends out flying damagers that do the hitting later,
// while fire searches a wedge and strikes at once. Both read their strength from the skill's ramps
// as they run, and the destructors stop the sounds.
ParticleDef primary(36, 30, 150, 51, 103, 123, 143, 0, 33.0f, 25.0f, -1.03f, 1, 1, 5, nullptr);
ParticleDef puff(110, 108, 105, 123, 63, 56, 141, 0, 54.0f, 70.0f, 0.06999999f, 1, 0, 6, nullptr);
ParticleDef ice(100, 154, 238, 103, 120, 117, 114, 4, 8.0f, 8.0f, -6.0299997f, 2, 0, 8, nullptr);
// The fire cone's sparks, flame and smoke: rows of the shared fire table.
ParticleDef& coneoffireParticle1 = fireRow(kFireSpark);
ParticleDef& coneoffireParticle2 = fireRow(kFireConeFlame);
ParticleDef& coneoffireParticle3 = fireRow(kFireConeSmoke);
}  // namespace conefx

namespace {
// A full turn is 65,536 units, so angles fit a short: 20 degrees come to 3,640 after truncation.
constexpr float kDegrees = 182.04443f;  // angle units per degree
// The frost damagers: cold, gone on the ground, carrying these combat flags.
constexpr int kFrostDamagerLife = 37;
constexpr int kFrostDamagerRadius = 10;
constexpr int kFrostDamagerMode = DummyDamager::kGoOnGround | DummyDamager::kCold;
constexpr int kFrostDamagerKinds = 8437824;
constexpr float kFireReach = 96.0f;

// Growing a spell past the small pool's block stops the build here.
static_assert(sizeof(SpellConeOfFrost) <= static_cast<size_t>(kBlockSize0) &&
                  sizeof(SpellConeOfFire) <= static_cast<size_t>(kBlockSize0),
              "a cone fits the small pool");

// Without a caster, lights and sounds fall back to the world origin.
Point3 casterAt(Creature* c, float up) { return c ? Point3{c->pos.x, c->pos.y, c->pos.z + up} : Point3{0, 0, 0}; }
// The sum is narrowed to a short, so it wraps past the half turn: 32000 + 1000 gives -32536.
short turned(short yaw, float by) { return static_cast<short>(yaw + static_cast<int>(by)); }
}  // namespace

// ---- the frost cone -----------------------------------------------------------------------

SkillConeOfFrost::SkillConeOfFrost() : Skill("coneoffrost", 0, kSkillKindHeld) {}
void SkillConeOfFrost::initRamps() {
  // Ramp 0 feeds the damage, ramp 1 the speed bonus in per cent and ramp 2 the spread in degrees.
  setRamp(0, 1, 225, 5.0009446f);
  setRamp(1, 1, 1, 3.999971f);
  setRamp(2, 1, 20, 1.0009539f);
  setRamp(4, 1, 36, 3.0009768f);
}
Spell* SkillConeOfFrost::cast(int rank, Creature* caster, Point3, short) {
  // The spell evaluates its ramps at the rank tweekRank returns; the description uses the rank as
  // given.
  return new SpellConeOfFrost(tweekRank(rank, 1), caster, this);
}
void SkillConeOfFrost::getRankDescription(unsigned short* buf, int rank) {
  int lo = 0, hi = 0;
  getRampDamage(0, rank, 0.19999999f, 0, &lo, &hi);
  describe(buf, "coneoffrost_rankdesc", static_cast<float>(lo), static_cast<float>(hi),
           static_cast<float>(evaluateRampAtRank(2, rank)), static_cast<float>(evaluateRampAtRank(1, rank)));
}
float SkillConeOfFrost::getEnergyCost(int rank) { return energyCostRamp4(rank, 1); }
_texture* SkillConeOfFrost::getIcon() { return icon("icconeoffrost.tex"); }

SpellConeOfFrost::SpellConeOfFrost(int r, Creature* c, Skill* s) : Spell(r, c, s) {
  const int colour[4] = {77, 76, 187, 0};
  skillLightStart(light, colour, 156.0f, 4.1091385e-05f, 0.0f, casterAt(c, 60.0f));
  sound = skillPlayFxAt("spel_ew_cfrost.anm", casterAt(c, 0.0f));
}

SpellConeOfFrost::~SpellConeOfFrost() { soundStopSound(sound); }

void SpellConeOfFrost::run(Point3 at, short yaw) {
  using namespace conefx;
  // Without a skill both are 0, so the cone shrinks to a line at base speed.
  const int p1 = skill ? skill->evaluateRampAtRank(1, rank) : 0;
  const int p2 = skill ? skill->evaluateRampAtRank(2, rank) : 0;
  const int spread = static_cast<int>(static_cast<float>(p2) * kDegrees);
  const float k = 1.0f + static_cast<float>(p1) * 0.01f;
  for (int i = 0; i < 15; ++i) {
    // The spread is the full fan, so a particle strays at most half of it to either side.
    const short a = turned(yaw, (eRandf() - 0.5f) * static_cast<float>(spread));
    const float s = eRandf() * 74.0f * k;
    Point3 v = {icos(a) * s, isin(a) * s, (eRandf() - 0.5f) * 6.0f * k};
    P_AddParticle(&primary, &at, &v, 0.0f);
  }
  const int puffSpread = static_cast<int>(static_cast<float>(spread) * 0.999977f);
  for (int i = 0; i < 6; ++i) {
    const short a = turned(yaw, (eRandf() - 0.5f) * static_cast<float>(puffSpread));
    // Puffs leave at 54 to 66 times k, a narrow band, whereas the mist starts anywhere from 0 to
    // 74 times k.
    const float s = (eRandf() * 0.19999999f + 0.9f) * 60.0f * k;
    Point3 v = {icos(a) * s, isin(a) * s, (eRandf() - 0.5f) * 4.0f * k};
    P_AddParticle(&puff, &at, &v, 0.0f);
  }
  // Ice comes at random, in about one call of five, with a fan 1.75 times as wide; its forward
  // speed ignores k.
  if (eRand() % 5 == 0) {
    const int iceSpread = static_cast<int>(static_cast<float>(spread) * 1.7489879f);
    for (int i = 0; i < 24; ++i) {
      const short a = turned(yaw, (eRandf() - 0.5f) * static_cast<float>(iceSpread));
      Point3 v = {icos(a) * 42.0f, isin(a) * 42.0f, (eRandf() - 0.5f) * 17.0f * k};
      P_AddParticle(&ice, &at, &v, 0.0f);
    }
  }
  // The global frame counter sets the beat, so the first damager may come up to 7 frames after the
  // cast.
  if (frameNm % 8 == 0) {
    const short a = turned(yaw, (eRandf() - 0.5f) * static_cast<float>(spread));
    const float s = 148.0f * k;
    // One damager carries 2/15 of ramp 0: a value of 225 gives about 30.
    const float damage = static_cast<float>(skill ? skill->evaluateRampAtRank(0, rank) : 0) * 0.13333333f;
    creatureNew<DummyDamager>(at, Point3{icos(a) * s, isin(a) * s, 0.0f}, kFrostDamagerLife, kFrostDamagerRadius,
                              static_cast<int>(kFrostDamagerMode), damage, kFrostDamagerKinds, caster, int16_t{1});
  }
  // The radius swings between 102 and 114.
  skillLightRadius(light, static_cast<float>(static_cast<int>(6.0f * isin(frameAngle(1000))) + 108));
  lightUpdatePosition(&light);
}

// ---- the fire cone ------------------------------------------------------------------------

SkillConeOfFire::SkillConeOfFire() : Skill("coneoffire", 0, kSkillKindHeld) {}
void SkillConeOfFire::initRamps() {
  setRamp(0, 1, 275, 5.0f);
  setRamp(1, 1, 30, 0.19999999f);
  // Creature ramps share the indexes of the player ramps. run passes the caster when it evaluates
  // them; the description does not.
  setCreatureRamp(0, 1, 2, 2.0f);
  setCreatureRamp(1, 1, 30, 0.049999997f);
}
Spell* SkillConeOfFire::cast(int rank, Creature* caster, Point3, short) {
  return new SpellConeOfFire(rank, caster, this);
}
void SkillConeOfFire::getRankDescription(unsigned short* buf, int rank) {
  const int d = evaluateRampAtRank(0, rank);
  describe(buf, "coneoffire_rankdesc", static_cast<float>(d), static_cast<float>(upperBound(d)),
           static_cast<float>(evaluateRampAtRank(1, rank)));
}
int SkillConeOfFire::getSkillPointCost(int) { return 1; }
int SkillConeOfFire::getLevelRequirement(int) { return 28; }
// Rank 1 costs 42 and rank 5 about 50.
float SkillConeOfFire::getEnergyCost(int rank) { return 42.0f + 2.000002f * static_cast<float>(rank - 1); }
_texture* SkillConeOfFire::getIcon() { return icon("icconeoffire.tex"); }

SpellConeOfFire::SpellConeOfFire(int r, Creature* c, Skill* s) : Spell(r, c, s) {
  const int colour[4] = {255, 125, 0, 66};
  skillLightStart(light, colour, 0.0f, 0.0f, 0.60099995f, casterAt(c, 0.0f));
  sound = skillPlayFxAt("spel_ew_cfire.anm", casterAt(c, 0.0f));
  soundMakePersistant(sound);
}

SpellConeOfFire::~SpellConeOfFire() {
  // The running sound ends before the closing one starts, and the handle returns to its unused
  // value of -1.
  soundStopSound(sound);
  sound = -1;
  lightDeactivate(&light);
  skillPlayFxAt("spel_ew_cfire_end.anm", casterAt(caster, 0.0f));
}

void SpellConeOfFire::run(Point3 at, short yaw) {
  // Two waves, one given half the other's period, add up to an uneven flicker between 60 and 100.
  skillLightRadius(light, static_cast<float>(static_cast<int>(10.0f * (isin(frameAngle(3500)) + isin(frameAngle(1750)))) + 80));
  const int w = skill ? skill->evaluateRampAtRank(1, rank, caster) : 0;
  // Whole-number degrees: w = 30 starts 2,730 units to one side of yaw and spans 5,460.
  const int left = yaw - 91 * w, width = 182 * w;
  auto sphere = [this] { return eRandSphere(); };
  auto angle = [&] { return static_cast<short>(static_cast<int>(static_cast<float>(left) + eRandf() * static_cast<float>(width))); };
  auto spray = [&](ParticleDef& def, int n, float spread, float speed) {
    for (int i = 0; i < n; ++i) {
      // Separate declarations fix the order of the random draws.
      const Point3 p = sphere(), u = sphere();
      const short a1 = angle(), a2 = angle();
      Point3 q = {at.x + p.x * spread, at.y + p.y * spread, at.z + p.z * spread};
      Point3 v = {u.x + icos(a1) * speed, u.y + isin(a2) * speed, u.z};
      P_AddParticle(&def, &q, &v, 0.0f);
    }
  };
  spray(conefx::coneoffireParticle1, 20, 4.999817f, 59.999844f);
  spray(conefx::coneoffireParticle2, 5, 5.0f, 60.00005f);
  spray(conefx::coneoffireParticle3, 3, 5.0000067f, 40.00033f);
  // Flames appear on each call, but damage waits for every twelfth frame and needs a caster to
  // credit. Leaving here is before the list exists, so nothing has to be freed.
  if (frameNm % 12 != 0 || !caster) return;
  // The wedge starts 12 units behind the cast point, so enemies right at the hands are still
  // inside it.
  const Point3 o = {at.x - 12.0f * icos(yaw), at.y - 12.0f * isin(yaw), at.z};
  ListHead list;
  // The search is 10 degrees wider than the flames: w = 30 searches 40.
  objectGetSortedCreatureList(o, yaw, kFireReach, static_cast<float>(w + 10), &list, nullptr);
  int struck = 0;
  for (ListSafeIterator it(&list, 0); it.current(); it.next()) {
    auto* victim = static_cast<GameObject*>(it.current()->object);
    if (!victim || !caster->isEnemy(victim)) continue;
    // A pulse deals a quarter of ramp 0: 275 gives 68, which fireStrike raises to at most 81. The
    // fraction is drawn anew for each victim.
    const int q = static_cast<int>(static_cast<float>(skill ? skill->evaluateRampAtRank(0, rank, caster) : 0) * 0.25f);
    fireStrike(victim, caster, q, eRandf());
    ++struck;
  }
  // One hit sound per pulse, however many were struck.
  if (struck) skillPlayFxAt("spel_ew_cfire_hit.anm", casterAt(caster, 0.0f));
  listDestroy(&list);
}
