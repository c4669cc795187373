// Fire storm and frost storm.
#include "gamecore/skills/wizard/storms.h"

#include <cmath>
#include <cstdlib>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/player.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/skills/wizard/firekit.h"
#include "gamecore/skills/wizard/firerows.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"

// The boulders' sparks, flames and smoke: rows of the shared fire table.
namespace stormfx {
// These are references, so each name stands for the shared table's own row: a change made through
// one reaches whatever else draws from that row.
ParticleDef& firestormParticle1 = fireRow(kFireSpark);
ParticleDef& firestormParticle2 = fireRow(kFireFlame);
ParticleDef& firestormParticle3 = fireRow(kFireSmoke);
}  // namespace stormfx

namespace {
// Passable, off the grid's draw, never targeted, not saved: the storm is
// only a place where things happen.
constexpr uint32_t kStormFlags = 0x421b;
// The boulders stand in the grid (they are drawn from it) but block nothing.
constexpr uint32_t kBoulderFlags = 0x421d;
// Added to the frame number as a float and then truncated, so a creature's storm raised at frame
// 1000 stores 1033 as its start and first acts at 1034.
constexpr float kMonsterDelay = 33.749996f;
constexpr float kBoulderHeight = 240.02234f;
constexpr float kBoulderSpeed = 15.000689f;
constexpr int kBoulderLife = 100;
constexpr int kScorchDecal = 9;

static_assert(sizeof(FireStorm) <= static_cast<size_t>(kBlockSize0) &&
                  sizeof(FireStormFlare) <= static_cast<size_t>(kBlockSize0),
              "the storm's pieces fit the small pool");

// The ground about a point. The storm's reach is a few units, narrower than
// the world's height cells: where no cell lies within it, the ground is the
// height at the point itself rather than no ground at all (which would put
// the storm a million units down and refuse every cast).
float groundUnder(Point3 p, float radius) {
  // With no world loaded the ground counts as height 0, so callers need no test of their own.
  if (!world) return 0.0f;
  const float h = worldFindHeight(world, p, radius);
  return h > kNoGround ? h : worldFindPointHeight(world, p);
}
}  // namespace

// ---- the fire storm skill -----------------------------------------------------------------

SkillFireStorm::SkillFireStorm() : Skill("firestorm", 0, kSkillKindCast) {}
void SkillFireStorm::initRamps() {
  // Ramp 0 is the damage, halved for each beat in strike(); ramp 1 is the radius in units of 12,
  // and also sets how far ahead the storm lands; ramp 2 is the duration in units of 50 frames.
  setRamp(0, 1, 78, 5.0f);
  setRamp(1, 1, 2, 0.33299997f);
  setRamp(2, 1, 2, 0.33299997f);
  setCreatureRamp(0, 1, 2, 2.0f);
  setCreatureRamp(1, 1, 2, 0.099999994f);
  setCreatureRamp(2, 1, 2, 0.099999994f);
}

// Only players are tested. The spot is worked out as in cast(), 12 units ahead per point of ramp
// 1, but from the caster's own position, so a change to the reach must be made in both.
int SkillFireStorm::canCast(Creature* c) {
  if (!c || !(c->flags & kObjPlayer)) return 1;
  const int k = evaluateRampAtRank(1, playerGetSkillRank(c->playerNumber & 3, kSkillFireStormSpell));
  const float reach = 12.0f * static_cast<float>(k);
  const float h = groundUnder({c->pos.x + reach * icos(c->yaw), c->pos.y + reach * isin(c->yaw), 0.0f},
                              static_cast<float>(k));
  // The difference is truncated before the test: ground 72.9 units above or below the player
  // passes, 73 is refused.
  return std::abs(static_cast<int>(h - c->pos.z)) < 73 ? 1 : 0;
}

// The storm is a world object that runs and deletes itself, so there is no Spell to hand back.
// Without a caster nothing is raised, since the storm would end on its first active frame.
Spell* SkillFireStorm::cast(int rank, Creature* caster, Point3 castPoint, short yaw) {
  const int k = evaluateRampAtRank(1, rank);
  const float reach = 12.0f * static_cast<float>(k);
  Point3 at = {castPoint.x + reach * icos(yaw), castPoint.y + reach * isin(yaw), 0.0f};
  at.z = groundUnder(at, static_cast<float>(k)) + 6.0f;
  if (caster) creatureNew<FireStorm>(rank, static_cast<GameObject*>(caster), at, static_cast<Skill*>(this));
  return nullptr;
}

void SkillFireStorm::getRankDescription(unsigned short* buf, int rank) {
  // The text shows the whole of ramp 0, while strike() deals half of it every 25 frames, so the
  // figure corresponds to two beats.
  const int d = evaluateRampAtRank(0, rank), k = evaluateRampAtRank(1, rank), s = evaluateRampAtRank(2, rank);
  describe(buf, s == 1 ? "firestorm_rankdesc1" : "firestorm_rankdesc2", static_cast<float>(d),
           static_cast<float>(upperBound(d)), static_cast<float>(k), static_cast<float>(s));
}
int SkillFireStorm::getSkillPointCost(int) { return 1; }
int SkillFireStorm::getLevelRequirement(int) { return 20; }
float SkillFireStorm::getEnergyCost(int rank) { return 120.0f + 6.000005f * static_cast<float>(rank - 1); }
_texture* SkillFireStorm::getIcon() { return icon("icfirestorm.tex"); }

// ---- the fire storm -----------------------------------------------------------------------

FireStorm::FireStorm(int r, GameObject* caster, Point3 position, Skill* s) : GameObject(position, nullptr, nullptr) {
  const int colour[4] = {255, 128, 0, -16};
  skillLightStart(light, colour, 0.0f, 0.0f, 0.50099695f, position);
  flags |= kStormFlags;
  // The caster is kept as a link, not a bare pointer: casterObject() gives null once the link is
  // empty, and msg_run() ends the storm on that.
  if (caster) listOnewayLink(&casterLink, &caster->listReference, caster);
  rank = r;
  skill = s;
  // ramp() reads the link, the rank and the skill, so all three must be set before this line. A
  // ramp value of 2 gives a radius of 24.
  R = 12 * ramp(1);
  // True for creatures that are not players. Their storm waits out the delay while a light effect
  // marks the place; any other storm starts at once. The end is counted from the delayed start, so
  // the wait costs no burning time.
  if (caster && (caster->flags & (kObjCreature | kObjPlayer)) == kObjCreature) {
    startFrame = static_cast<int32_t>(static_cast<float>(frameNm) + kMonsterDelay);
    const float radius = static_cast<float>(R);
    creatureNew<LightEffect>(Point3{pos.x, pos.y, pos.z + 12.0f}, 255.0f, 128.0f, 0.0f, 100.0f, 255.0f, 128.0f, 0.0f,
                             100.0f, radius, 2.0f * radius, 0.65f, 2.0249999f, nullptr, 1);
    endFrame = startFrame + 50 * ramp(2);
  } else {
    startFrame = 0;
    endFrame = frameAfter(50 * ramp(2));
  }
  growth = 0.0f;
  lightUpdatePosition(&light);
  objectAddToRunList(this);
  sound = skillPlayFx("spel_ew_firestorm.anm", this);
  soundMakePersistant(sound);
}

// The looping sound, the light and the caster link all outlive the object unless released here,
// whichever way the storm ends.
FireStorm::~FireStorm() {
  soundStopSound(sound);
  sound = -1;
  lightDeactivate(&light);
  listDestroy(&casterLink);
}

GameObject* FireStorm::casterObject() const {
  return casterLink.first ? static_cast<GameObject*>(casterLink.first->object) : nullptr;
}

// Without a skill each ramp is 0, which gives a radius and a duration of 0; msg_run() therefore
// guards its division by R.
int FireStorm::ramp(int i) { return skill ? skill->evaluateRampAtRank(i, rank, &casterLink) : 0; }

void FireStorm::msg_run() {
  if (startFrame >= frameNm) return;
  if (frameReached(endFrame) || !casterObject()) {
    // The object is gone after this, so the return must follow before any member is read.
    delete this;
    return;
  }
  const int duration = 50 * ramp(2);
  // endFrame less the duration gives back the start frame. Growth holds at 0 for the first 26
  // frames, then gains 1 a frame: with R at 24 it is full 49 frames after the start. It shapes the
  // light alone; boulders and strikes use the full R from the beginning.
  if (growth < static_cast<float>(R) && frameNm - (endFrame - duration) >= 26) growth += 1.0f;
  const int remaining = endFrame - frameNm;
  float radius;
  if (remaining > 60) {
    const float swell = R > 0 ? growth / static_cast<float>(R) : 0.0f;
    // Two sine waves of different speed make the light flicker by up to 24 units either way,
    // scaled by the growth so that a young storm barely wavers.
    radius = 2.0f * growth +
             static_cast<float>(static_cast<int>((isin(frameAngle(3000)) + isin(frameAngle(1500))) * swell * 12.0f));
  } else {
    // Over the last 60 frames the light shrinks evenly to nothing: with growth at 24 the radius is
    // 48 at 60 frames left and 24 at 30.
    radius = 2.0f * growth * static_cast<float>(remaining) * 0.016666666f;
  }
  skillLightRadius(light, radius);
  // Both beats follow the global frame number, not the storm's age, so storms alive together drop
  // and strike on the same frames.
  if (frameNm % 15 == 0) dropFlare();
  if (frameNm % 25 == 0) strike();
}

// Picks one random point overhead and another on the ground, and throws a boulder from the first
// towards the second. The boulder is for show: the damage comes from strike().
void FireStorm::dropFlare() {
  const float r = static_cast<float>(R);
  const Point3 p = eRandv();
  const Point3 a = {pos.x + p.x * r, pos.y + p.y * r, pos.z + kBoulderHeight};
  const Point3 q = eRandv();
  Point3 b = {pos.x + r * q.x, pos.y + r * q.y, pos.z + r * q.z};
  b.z = groundUnder(b, 12.0f);
  Point3 d = {b.x - a.x, b.y - a.y, b.z - a.z};
  const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
  // Scales the direction to the fixed boulder speed; the test avoids dividing by zero when the two
  // points coincide.
  const float k = len2 > 0.0f ? kBoulderSpeed / std::sqrt(len2) : 0.0f;
  d = {d.x * k, d.y * k, d.z * k};
  const GameObject* c = casterObject();
  const float step = c && (c->flags & kObjPlayer) ? 0.049999997f : 0.02f;
  // A player's boulders grow by 0.025 a rank and others' by 0.01, so rank 1 gives 0.325 against
  // 0.31.
  const float scale = 0.29999998f + static_cast<float>(rank) * step * 0.5f;
  creatureNew<FireStormFlare>(a, d, rank, skill, scale);
}

void FireStorm::strike() {
  auto* c = static_cast<Creature*>(casterObject());
  // The flag must be tested before isEnemy() is called, because the cast above is valid only for a
  // creature.
  if (!c || !(c->flags & kObjCreature)) return;
  const float r = static_cast<float>(R);
  GameObject* found[64];
  // The search is a box, so its corners lie outside the disc: with R at 24 a corner is almost 34
  // units from the centre on the flat.
  objectFindInBox({pos.x - r, pos.y - r, pos.z - r}, {pos.x + r, pos.y + r, pos.z + r}, found, 64);
  int struck = 0;
  // The array is not cleared, so the scan relies on a null entry closing the list; it stops there
  // or after 63 entries.
  for (int i = 0; i < 63 && found[i]; ++i) {
    if (!c->isEnemy(found[i])) continue;
    // The halving is done on integers: a ramp value of 79 gives 39.
    fireStrike(found[i], c, ramp(0) / 2, eRandf());
    ++struck;
  }
  // Played once a beat however many enemies were struck.
  if (struck) skillPlayFx("spel_ew_firestorm_hit.anm", this);
}

// ---- the falling boulders -----------------------------------------------------------------

FireStormFlare::FireStormFlare(Point3 position, Point3 v, int r, Skill* s, float k)
    : GameObject(position, nullptr, nullptr) {
  flags |= kBoulderFlags;
  rank = r;
  skill = s;
  scale = k;
  radius = 12.0f * k;
  landed = 0;
  ringRadius = 0;
  endFrame = frameAfter(kBoulderLife);
  velocity = v;
  objectUpdateInGrid(this);
  objectAddToRunList(this);
}

// Runs in three stages: flight until landing or the end of its life, then a widening ring of
// sparks, then perhaps a scorch mark and deletion. A boulder whose time runs out in the air bursts
// where it is.
void FireStormFlare::msg_run() {
  auto sphere = [this] { return eRandv(); };
  if (!landed && !frameReached(endFrame)) {
    // Gravity is added before the move, so the boulder speeds up and comes down short of the point
    // it was aimed at on level ground.
    velocity.z += -0.39999998f;
    pos = {pos.x + velocity.x, pos.y + velocity.y, pos.z + velocity.z};
    objectUpdateInGrid(this);
    const float spread = 8.7999935f * scale;
    // The counts are compared as floats: a scale of 0.325 gives 10, 6 and 2.
    auto count = [this](float per) {
      int n = 0;
      while (static_cast<float>(n) < per * scale) ++n;
      return n;
    };
    fireSpray(stormfx::firestormParticle1, count(30.0f), pos, spread,
              {10.419806f, 10.419806f, 10.419806f * 10.261909f}, sphere);
    fireSpray(stormfx::firestormParticle2, count(18.0f), pos, spread, {5.0619698f, 5.0619698f, 5.0619698f * 7.171931f},
              sphere);
    fireSpray(stormfx::firestormParticle3, count(4.0f), pos, spread, {1.0f, 1.0f, 1.0f}, sphere);
    // The test is one-sided, so a boulder that drops past the ground within a single step still
    // counts as landed.
    if (pos.z - groundUnder(pos, radius) < 16.0f) {
      landed = 1;
      skillPlayFx("spel_ew_flares_hit.anm", this);
    }
    return;
  }
  // The limit is 36 times the scale squared. At a scale of 0.325 it is 3.8, so one ring of 7 units
  // is thrown; at 0.55 it is 10.9, so a second follows at 14.
  if (static_cast<float>(ringRadius) < radius * 3.0f * scale) {
    ringRadius = static_cast<int16_t>(ringRadius + 7);
    const float ring = static_cast<float>(ringRadius);
    for (int i = 0; i < 85; ++i) {
      const short a = static_cast<short>(eRand());
      const Point3 p = eRandv();
      Point3 at = {pos.x + icos(a) * ring + 6.7599998f * p.x, pos.y + isin(a) * ring + 6.7599998f * p.y,
                   pos.z + 6.7599998f * p.z};
      Point3 v = eRandv();
      P_AddParticle(&stormfx::firestormParticle1, &at, &v, 0.0f);
      P_AddParticle(&stormfx::firestormParticle2, &at, &v, 0.0f);
    }
    return;
  }
  // About one boulder in three leaves a scorch mark. Moving pos is harmless here, as the object is
  // deleted next.
  if (eRand() % 100 < 33) {
    pos.z -= 6.0f;
    floorAdd(pos, static_cast<short>(eRand()), scale, kScorchDecal, 0);
  }
  delete this;
}

void FireStormFlare::msg_draw() {
  if (!landed) drawFireBoulder(pos, scale * 0.84999996f);
}

// ---- the frost storm ----------------------------------------------------------------------

SkillFrostStorm::SkillFrostStorm() : Skill("froststorm", 0, kSkillKindCast) {}
void SkillFrostStorm::initRamps() {
  setRamp(0, 1, 20, 3.9999828f);
  setRamp(1, 1, 2, 0.336983f);
  setRamp(2, 1, 2, 0.333001f);
  setRamp(3, 1, 31, 2.0469859f);
  setRamp(4, 1, 40, 4.999758f);
  setCreatureRamp(0, 1, 2, 2.0f);
  setCreatureRamp(1, 1, 2, 0.099999994f);
  setCreatureRamp(2, 1, 3, 0.049999997f);
  setCreatureRamp(3, 1, 31, 1.0f);
}

// The centre lies a fixed 36 units ahead at the cast point's own height, with no ground lookup,
// unlike the fire storm. Ramp 3 sets the length of the drift vector along the yaw.
Spell* SkillFrostStorm::cast(int rank, Creature* caster, Point3 castPoint, short yaw) {
  const int r = tweekRank(rank, 20);
  const Point3 centre = {castPoint.x + 36.0f * icos(yaw), castPoint.y + 36.0f * isin(yaw), castPoint.z};
  const int d = evaluateRampAtRank(0, r), k = evaluateRampAtRank(1, r), s = evaluateRampAtRank(2, r);
  const float v = static_cast<float>(evaluateRampAtRank(3, r));
  creatureNew<FrostStormSpell>(centre, 50 * s, 12.0f * static_cast<float>(k), d, static_cast<GameObject*>(caster),
                               Point3{icos(yaw) * v, isin(yaw) * v, 0.0f});
  skillPlayFx("spel_ew_froststorm.anm", caster);
  return nullptr;
}

void SkillFrostStorm::getRankDescription(unsigned short* buf, int rank) {
  int lo = 0, hi = 0;
  getRampDamage(0, rank, 0.19999999f, 0, &lo, &hi);
  describe(buf, "froststorm_rankdesc", static_cast<float>(lo), static_cast<float>(hi),
           static_cast<float>(evaluateRampAtRank(1, rank)), static_cast<float>(evaluateRampAtRank(2, rank)));
}
float SkillFrostStorm::getEnergyCost(int rank) { return energyCostRamp4(rank, 20); }
_texture* SkillFrostStorm::getIcon() { return icon("icfroststorm.tex"); }
