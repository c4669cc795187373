// Convert enemy and convert undead.
#include "gamecore/skills/shadowknight/convert.h"

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/ui/hudmsg.h"

// Carries out the two conversions, from the check before the cast to the charm at the end.
// ConvertSkill builds one ConvertSpell for the caster, and its constructor picks the targets and
// keeps a link and a particle system for each. The spell then advances by one step per run: it
// first draws a rising spiral of sparks round each target still linked, then rolls once for each
// and deletes itself. What differs between the two, such as range, pace and the treatment of
// undead, is read from the row that skill and spell both refer to.
ParticleDef SpellConvertEnemy::convertP(280, 186, 56, 125, 15, 19, 211, 63, 70.0f, 2.0f, 0.39999998f, 3, 1, 9,
                                        nullptr);
ParticleDef SpellConvertUndead::convertP(32, 90, 200, 125, 128, 19, 15, 63, 70.0f, 2.0f, 0.39999998f, 3, 1, 9,
                                         nullptr);

namespace {

constexpr float kRitualSeconds = 4.0f;
constexpr float kLargeRadius = 20.0f;
// Equal to the range in convertUndeadRow but written separately, so the two have to be changed
// together.
constexpr float kUndeadSearch = 329.0f;
constexpr int kWarnFrames = 150;

template <class S>
ConvertSpell* makeSpell(int rank, Creature* caster, Skill* skill) {
  return new S(rank, caster, skill);
}

void floatText(Point3 at, const char* key) {
  creatureNew<FlyingText>(at, nullptr, 0, 0, 0, 0, textGetString(key));
}
}  // namespace

// With undeadOnly false and undeadImmune true, an undead creature can be picked and uses up a
// pick, but then only shows "immune".
const ConvertRow convertEnemyRow = {
    "convertenemy", {1, 1, 0.19999999f}, {1, 15, 1.0f}, {1, 40, 1.9999869f}, {1, 97, 6.999815f}, 4,
    "icconvertenemy.tex", "convertenemy_rankdesc", 333.0f, 139.0f, false, true, 0.1462779f, 7119, 8.22f,
    &SpellConvertEnemy::convertP, makeSpell<SpellConvertEnemy>};
const ConvertRow convertUndeadRow = {
    "convertundead", {1, 1, 0.20000099f}, {1, 15, 1.000996f}, {1, 40, 2.0f}, {1, 104, 4.9998407f}, 10,
    "icconvertundead.tex", "convertundead_rankdesc", 329.0f, 120.0f, true, false, 0.155978f, 5139, 23.96f,
    &SpellConvertUndead::convertP, makeSpell<SpellConvertUndead>};

// The undead spell has the same fields, so one check covers both. Raising kConvertMaxPicks
// enlarges two arrays in the spell and can make this fail.
static_assert(sizeof(SpellConvertEnemy) <= static_cast<size_t>(kBlockSize0), "a conversion fits the small pool");

// ---- the skills ---------------------------------------------------------------------------
ConvertSkill::ConvertSkill(const ConvertRow& r) : Skill(r.name, 0, kSkillKindCast, 500), row(r) {}

void ConvertSkill::initRamps() {
  setRamp(0, row.picks.start, row.picks.base, row.picks.step);
  setRamp(1, row.seconds.start, row.seconds.base, row.seconds.step);
  setRamp(2, row.chance.start, row.chance.base, row.chance.step);
  setRamp(4, row.energy.start, row.energy.base, row.energy.step);
}
// One spell serves all the picks and is returned to the caller, unlike the roots, which hang a
// spell on each target.
Spell* ConvertSkill::cast(int rank, Creature* caster, Point3, short) { return row.make(rank, caster, this); }
void ConvertSkill::getRankDescription(unsigned short* buf, int rank) {
  const int n = evaluateRampAtRank(0, rank);
  describeWithText(buf, row.rankKey, static_cast<float>(n), getEnemyWord(n),
                   static_cast<float>(evaluateRampAtRank(1, rank)), static_cast<float>(evaluateRampAtRank(2, rank)));
}
float ConvertSkill::getEnergyCost(int rank) { return energyCostRamp4(rank, row.hint); }
_texture* ConvertSkill::getIcon() { return icon(row.icon); }

SkillConvertEnemy::SkillConvertEnemy() : ConvertSkill(convertEnemyRow) {}
SkillConvertUndead::SkillConvertUndead() : ConvertSkill(convertUndeadRow) {}

// Searches a box on all sides, while the spell picks only within its cone. A cast can thus be
// allowed and still find no target; the spell then ends on its first run.
int SkillConvertUndead::canCast(Creature* caster) {
  if (!caster) return 0;
  const Point3 c = caster->pos;
  GameObject* found[512];
  objectFindInBox({c.x - kUndeadSearch, c.y - kUndeadSearch, c.z - kUndeadSearch},
                  {c.x + kUndeadSearch, c.y + kUndeadSearch, c.z + kUndeadSearch}, found, 512);
  // The array starts uninitialised, so the loop depends on a null after the last object found.
  for (int i = 0; i < 511 && found[i]; ++i) {
    GameObject* o = found[i];
    if ((o->flags & kObjCreature) && static_cast<Creature*>(o)->creatureType == kCreatureUndead &&
        caster->isEnemy(o))
      return 1;
  }
  if (caster->playerNumber >= 0 && caster->playerNumber < 4)
    hudSetInfoMessage(textGetString("convertundead_warn"), kWarnFrames, caster->playerNumber, 0);
  return 0;
}

// ---- the spell ----------------------------------------------------------------------------
ConvertSpell::ConvertSpell(int r, Creature* c, Skill* s, const ConvertRow& rw) : Spell(r, c, s), row(rw) {
  int n = s ? s->evaluateRampAtRank(0, r) : 0;
  // Only so many handles are kept: more picks would run past them.
  if (n > kConvertMaxPicks) n = kConvertMaxPicks;
  // Leaves count at 0, so the first run finds nothing picked and deletes the spell.
  if (!c) return;
  skillPlayFx("spel_he_convert.anm", c);
  ListHead list;
  objectGetSortedCreatureList(c->pos, c->yaw, row.range, row.cone, &list, nullptr);
  for (__listNode* node = list.first; node && count < n; node = node->next) {
    auto* o = static_cast<GameObject*>(node->object);
    if (!o || !(o->flags & kObjCreature) || (o->flags & kObjFriendly) || isBoss(o)) continue;
    auto* t = static_cast<Creature*>(o);
    if (t->convertLevel > 0.0f) continue;
    if (row.undeadOnly && t->creatureType != kCreatureUndead) continue;
    // The link, not a bare pointer, is what lets later runs notice that a target is gone and pass
    // over it. Link and particle system are stored under the same index before count moves on.
    listOnewayLink(&targets[count], &t->listReference, t);
    particleSystems[count] = P_CreateParticleSystem();
    ++count;
  }
  listDestroy(&list);
}

SpellConvertEnemy::SpellConvertEnemy(int r, Creature* c, Skill* s) : ConvertSpell(r, c, s, convertEnemyRow) {}
SpellConvertUndead::SpellConvertUndead(int r, Creature* c, Skill* s) : ConvertSpell(r, c, s, convertUndeadRow) {}

ConvertSpell::~ConvertSpell() {
  // The particle systems are left to the particle update, which reclaims
  // an empty one.
  for (ListHead& t : targets) listDestroy(&t);
}

// Counts the links still in place, which can be fewer than count, the number picked at the start.
int ConvertSpell::picked() const {
  int n = 0;
  for (int i = 0; i < count; ++i)
    if (targets[i].first) ++n;
  return n;
}

void ConvertSpell::run(Point3, short) {
  if (picked() == 0) {
    delete this;
    return;
  }
  // Charm time in frames, 50 to the second: a ramp value of 15 gives 750.
  const int d = skill ? 50 * skill->evaluateRampAtRank(1, rank) : 0;
  // The step is not a frame's length. Steps of 0.1462779 pass 4.0 on the 28th run, and the undead
  // row's 0.155978 on the 26th.
  elapsed += row.elapsedStep;
  // The cast wraps the sum to 16 bits: four steps of 7119 give 28476, and the fifth gives -29941.
  angle = static_cast<int16_t>(angle + row.angleStep);
  const Point3 s = {icos(angle) * 0.5f, isin(angle) * 0.5f, 0.0f};

  if (elapsed <= kRitualSeconds) {
    int k = 0;
    for (int i = 0; i < count; ++i) {
      Creature* t = skillLinkedCreature(targets[i]);
      if (!t) continue;
      // Counts only live targets, so k never gets ahead of i and stays within the systems created.
      const int system = particleSystems[k++];
      Matrix34 m;
      matMakeTransYaw(&m, t->pos, t->yaw);
      P_SetParticleSystemMatrix(system, &m);
      P_OpenParticleSystem(system);
      // Relative to the target, whose matrix was set just above. The height grows with elapsed, so
      // for a radius of 10 the sparks climb from about 1.5 to about 39.5.
      Point3 p = {s.x * t->radius, s.y * t->radius, elapsed * t->radius};
      Point3 v = {s.x * row.sparkSpeed, s.y * row.sparkSpeed, 0.0f};
      P_AddParticle(row.sparks, &p, &v, 0.0f);
      P_CloseParticleSystem(system);
    }
    return;
  }

  const int c = skill ? skill->evaluateRampAtRank(2, rank) : 0;
  for (int i = 0; i < count; ++i) {
    Creature* t = skillLinkedCreature(targets[i]);
    if (!t) continue;
    if (row.undeadImmune && t->creatureType == kCreatureUndead) {
      floatText(t->pos, "immune");
      continue;
    }
    const bool large = t->radius > kLargeRadius;
    // Halves the chance and rounds to nearest: 45 becomes 23 and 40 becomes 20.
    const int chance = large ? static_cast<int>(static_cast<float>(c) * 0.5f + 0.5f) : c;
    // One draw for each target that gets this far. Missing and immune targets take none, and an
    // extra draw would shift the later rolls that use this state.
    randNext(&syncRandState);
    const int r = static_cast<int>(syncRandState >> 16);
    // The comparison is strict, so a chance of 40 succeeds for remainders 0 to 38.
    if (r % 100 + 1 < chance) {
      t->creatureFlags |= kCreatureFollowAhead;
      // Back from frames to seconds, 750 to 15. A value above 0 also keeps the creature from being
      // picked by another conversion.
      t->convertLevel = static_cast<float>(d) * 0.02f;
      t->charm(d);
    } else if (large) {
      floatText(t->pos, "resist");
    }
  }
  delete this;
}
