// Fire flares.
#include "gamecore/skills/wizard/flares.h"

#include <algorithm>
#include <typeinfo>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/skills/wizard/firekit.h"
#include "gamecore/skills/wizard/firerows.h"
#include "gamecore/sound/sound.h"

// A flare's sparks, flames and smoke: rows of the shared fire table.
namespace flarefx {
// These three are references bound through fireRow, not copies, so a flare emits from the same row
// objects as the other fire abilities. Changing a row through one of these names would change it
// for every user of that row.
ParticleDef& fireflaresParticle1 = fireRow(kFireSpark);
ParticleDef& fireflaresParticle2 = fireRow(kFireFlame);
ParticleDef& fireflaresParticle3 = fireRow(kFireSmoke);
}  // namespace flarefx

namespace {
// Passable, traced by nothing, never targeted, not saved: a flare only
// looks for enemies itself.
constexpr uint32_t kFlareFlags = 0x421d;
// Serves twice: as the object's own radius and as half the side of the box in which seek looks for
// a victim.
constexpr float kFlareRadius = 24.0f;
constexpr float kSplashReach = 48.0f;
constexpr int kRingEnd = 72;  // three flare radii

static_assert(sizeof(SpellFireFlares) <= static_cast<size_t>(kBlockSize0) &&
                  sizeof(FireFlare) <= static_cast<size_t>(kBlockSize0),
              "the flares fit the small pool");
}  // namespace

// ---- the skill ----------------------------------------------------------------------------

SkillFireFlares::SkillFireFlares() : Skill("fireflares", 0, kSkillKindCast) {}
// The indices are fixed by how the code below reads them: 0 is the direct blow, 1 the splash, 2
// the duration in units of 50 frames and 3 the number of flares. A splash of 0 also turns off the
// second search and the ring of flame.
void SkillFireFlares::initRamps() {
  setRamp(0, 1, 86, 3.99999f);
  setRamp(1, 7, 32, 0.999999f);
  setRamp(2, 1, 8, 0.999994f);
  setRamp(3, 1, 1, 0.33299997f);
}
// One ring at a time for each caster: the cast is refused while a spell of this type still runs on
// the creature. A null caster is not refused.
int SkillFireFlares::canCast(Creature* c) {
  return c && c->checkIfSpellIsRunning(typeid(SpellFireFlares)) ? 0 : 1;
}
Spell* SkillFireFlares::cast(int rank, Creature* caster, Point3 castPoint, short) {
  return new SpellFireFlares(rank, caster, castPoint, this);
}
// A non-zero splash picks the longest text. Otherwise the flare count chooses between the text for
// exactly one flare and the one for any other number. The argument order must match the
// placeholders of each text.
void SkillFireFlares::getRankDescription(unsigned short* buf, int rank) {
  const int p0 = evaluateRampAtRank(0, rank), p1 = evaluateRampAtRank(1, rank);
  const int p2 = evaluateRampAtRank(2, rank), p3 = evaluateRampAtRank(3, rank);
  const float d = static_cast<float>(p0), dMax = static_cast<float>(upperBound(p0));
  if (p1 != 0)
    describe(buf, "fireflares_rankdesc3", d, dMax, static_cast<float>(p1), static_cast<float>(upperBound(p1)),
             static_cast<float>(p3), static_cast<float>(p2));
  else
    describe(buf, p3 != 1 ? "fireflares_rankdesc2" : "fireflares_rankdesc1", d, dMax, static_cast<float>(p3),
             static_cast<float>(p2));
}
int SkillFireFlares::getSkillPointCost(int) { return 1; }
int SkillFireFlares::getLevelRequirement(int) { return 20; }
// Rank 1 costs 122 and each further rank 6 more, so rank 5 costs 146.
float SkillFireFlares::getEnergyCost(int rank) { return static_cast<float>(rank - 1) * 6.0f + 122.0f; }
_texture* SkillFireFlares::getIcon() { return icon("icfireflares.tex"); }

// ---- the spell ----------------------------------------------------------------------------

SpellFireFlares::SpellFireFlares(int r, Creature* c, Point3 at, Skill* s) : Spell(r, c, s) {
  casterCreature = c;
  flareRank = r;
  flareSkill = s;
  const int colour[4] = {255, 128, 0, -16};
  skillLightStart(light, colour, 0.0f, 0.0f, 0.53899896f, {at.x, at.y, at.z + 0.000022f});
  maxOrbit = 2 * r + 65;
  // A wider orbit gets a smaller step, which keeps the speed along the circle roughly even. At
  // rank 1 maxOrbit is 67, 67 / 12 is 5 and the step 900, about 73 runs for a turn of 65536. The
  // max keeps the divisor from reaching 0.
  angularStep = 4500 / std::max(maxOrbit / 12, 1);
  orbit = 0;
  endFrame = frameAfter((s ? s->evaluateRampAtRank(2, r) : 0) * 50);
  lightUpdatePosition(&light);
  // No flare at all (a count of 0) makes an empty ring rather than a
  // division by nothing: the spell then ends on its first run.
  const int n = std::min(s ? s->evaluateRampAtRank(3, r) : 0, kMaxFireFlares);
  if (n > 0) {
    // Spreads the flares evenly over a full turn. With n = 3 the step is 21844 and the angles are
    // 0, 21844 and 43688; the last wraps to a negative short, which is the same direction.
    const short step = static_cast<short>(65534 / n);
    for (int k = 0; k < n; ++k) {
      const short angle = static_cast<short>(k * step);
      if (FireFlare* f = creatureNew<FireFlare>(at, r, c, s, angle)) listOnewayLink(&flares, &f->listReference, f);
    }
  }
  soundId = skillPlayFxAt("spel_ew_flares.anm", c ? c->pos : at);
  soundMakePersistant(soundId);
}

SpellFireFlares::~SpellFireFlares() {
  // The loop ends only because deleting a flare also takes its node out of the list. A node that
  // no longer has an object is removed by hand, or the loop would never get past it.
  while (flares.first) {
    auto* f = static_cast<FireFlare*>(flares.first->object);
    if (!f) {
      listRemove(flares.first);
      continue;
    }
    delete f;
  }
  soundStopSound(soundId);
  soundId = -1;
  lightDeactivate(&light);
  listDestroy(&flares);
}

int SpellFireFlares::flareCount() const {
  int n = 0;
  for (const __listNode* node = flares.first; node; node = node->next) ++n;
  return n;
}

void SpellFireFlares::run(Point3 at, short) {
  // Once the spell has deleted itself no member may be touched, hence the immediate return.
  if (frameReached(endFrame)) {
    delete this;
    return;
  }
  // The orbit grows from 0 by 2 a run, which makes the flares spiral outwards. As maxOrbit is odd,
  // the orbit stops one past it: at rank 1 it reaches 68 after 34 runs.
  if (orbit < maxOrbit) orbit += 2;
  // Two waves of different rates add up to between -2 and 2, so the light's radius wavers by at
  // most 24 either way.
  const int flicker = static_cast<int>((isin(frameAngle(3000)) + isin(frameAngle(1500))) * 12.0f);
  skillLightRadius(light, static_cast<float>(maxOrbit + orbit + flicker));
  light.position = at;
  lightUpdatePosition(&light);
  const float r = static_cast<float>(orbit);
  for (__listNode* node = flares.first; node; node = node->next) {
    auto* f = static_cast<FireFlare*>(node->object);
    if (!f) continue;
    // The angle wraps at 16 bits, exactly one full turn, so it can grow without a jump in
    // position.
    f->angle = static_cast<int16_t>(f->angle + angularStep);
    // The place is worked out anew from the cast point passed in, so the ring follows it. Flares
    // that are burning out are moved as well, which is why a burst is drawn about hitPoint and not
    // pos.
    f->pos = {at.x + icos(f->angle) * r, at.y + isin(f->angle) * r, at.z};
    objectUpdateInGrid(f);
  }
  // Must stay last, since it may delete the spell. It ends the spell early once no flare is left.
  if (!flares.first) delete this;
}

// ---- a flare ------------------------------------------------------------------------------

FireFlare::FireFlare(Point3 position, int r, Creature* c, Skill* s, short a) : GameObject(position, nullptr, nullptr) {
  caster = c;
  rank = r;
  skill = s;
  angle = a;
  radius = kFlareRadius;
  flags |= kFlareFlags;
  objectUpdateInGrid(this);
  objectAddToRunList(this);
}

// A flare has two phases, told apart by hit: it burns and searches until seek finds a victim, then
// it plays out its ring and deletes itself.
void FireFlare::msg_run() {
  auto sphere = [this] { return eRandv(); };
  if (!hit) {
    const Point3 at = {pos.x, pos.y, pos.z + 0.000022f};
    fireSpray(flarefx::fireflaresParticle1, 6, at, 8.8358955f, {7.0899539f, 7.0899539f, 7.0899539f}, sphere);
    fireSpray(flarefx::fireflaresParticle2, 7, at, 8.8358955f, {6.8529468f, 6.8529468f, 6.8529468f * 1.0989799f}, sphere);
    fireSpray(flarefx::fireflaresParticle3, 4, at, 8.8358955f, {7.0559688f, 7.0559688f, 7.0559688f}, sphere);
    if (frameNm % 8 == 0) seek();
    return;
  }
  // The ring widens by 7 a run, from 7 up to 77, because 70 is still below the limit of 72. That
  // makes eleven rings, and the next run deletes the flare. Without a splash it is deleted on the
  // first run after the hit.
  if (burstRadius < kRingEnd && ramp(1) != 0) {
    burstRadius = static_cast<int16_t>(burstRadius + 7);
    const float ring = static_cast<float>(burstRadius);
    for (int i = 0; i < 110; ++i) {
      const short a = static_cast<short>(eRand());
      const Point3 p = eRandv();
      Point3 at = {hitPoint.x + icos(a) * ring + p.x * 6.7799997f, hitPoint.y + isin(a) * ring + p.y * 6.7799997f,
                   hitPoint.z + p.z * 6.7799997f};
      Point3 v = eRandv();
      P_AddParticle(&flarefx::fireflaresParticle1, &at, &v, 0.0f);
      P_AddParticle(&flarefx::fireflaresParticle2, &at, &v, 0.0f);
    }
    return;
  }
  delete this;
}

// Takes the first enemy in the order the search returns them, not the nearest. Without a caster
// nobody can be told to be an enemy, so the flare strikes nothing.
void FireFlare::seek() {
  if (!caster) return;
  const float r = kFlareRadius;
  GameObject* found[64];
  objectFindInBox({pos.x - r, pos.y - r, pos.z - r}, {pos.x + r, pos.y + r, pos.z + r}, found, 64);
  GameObject* victim = nullptr;
  for (int i = 0; i < 63 && found[i] && !victim; ++i)
    if (caster->isEnemy(found[i])) victim = found[i];
  if (!victim) return;
  hitPoint = victim->pos;
  fireStrike(victim, caster, ramp(0), eRandf());
  // From here on msg_run no longer calls seek, so a flare strikes only once.
  hit = 1;
  skillPlayFx("spel_ew_flares_hit.anm", this);
  const int splash = ramp(1);
  if (splash == 0) return;
  const float s = kSplashReach;
  // The buffer is reused, so the first results are gone. The box is centred on the flare, and the
  // victim is not left out, so it can take the splash on top of the direct blow.
  objectFindInBox({pos.x - s, pos.y - s, pos.z - s}, {pos.x + s, pos.y + s, pos.z + s}, found, 64);
  for (int i = 0; i < 63 && found[i]; ++i)
    if (caster->isEnemy(found[i])) fireStrike(found[i], caster, splash, eRandf());
}

void FireFlare::msg_draw() {
  if (!hit) drawFireBoulder(pos, 0.85000098f);
}
