/*
 * Raises a skelight for a player and ties a spell to its life. canCast turns away casters without
 * a valid player number and players whose named skelight can still be found. cast then sprays
 * particles, picks the ground ahead, rolls for an enchanted skelight and creates it under the
 * player's tag, and the spell it returns holds a link to the creature and ends once that link is
 * empty. The tag lists and the name table must agree, because the name given at creation is the
 * one canCast searches for.
 */
#include "gamecore/skills/shadowknight/summonskeleton.h"

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures2/skeleton.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/world/world.h"

ParticleDef summonskeletonParticle1(22, 21, 6, 200, 20, 19, 6, 0, 100.0f, -3.0f, 0.0f, 1, 0, 4, nullptr);
ParticleDef summonskeletonParticle2(50, 50, 60, 255, 0, 0, 0, 255, 50.0f, 50.0f, 0.0f, 1, 2, 6, nullptr);

namespace {
char tagP1[] = "name=skelightp1";
char tagP2[] = "name=skelightp2";
char tagP3[] = "name=skelightp3";
char tagP4[] = "name=skelightp4";
}  // namespace
// The row is the player number, so player 0 owns "skelightp1". A null ends each list, and the
// order must match skelightName.
char* skelightParams[4][2] = {{tagP1, nullptr}, {tagP2, nullptr}, {tagP3, nullptr}, {tagP4, nullptr}};
const char* const skelightName[4] = {"skelightp1", "skelightp2", "skelightp3", "skelightp4"};

namespace {
// The player number of a player caster, or -1.
int casterPlayer(Creature* c) {
  // The upper bound of 4 is the size of both tables, so any result other than -1 is a valid index
  // into them.
  return c && (c->flags & kObjPlayer) && c->playerNumber >= 0 && c->playerNumber < 4 ? c->playerNumber : -1;
}
// Particles draw from eRandState, so the number of motes, which drops to none for a model without
// shadow points, does not shift the syncRandState roll made in cast.
int cosmeticRand() { return randNext(&eRandState); }
}  // namespace

SkillSummonSkeleton::SkillSummonSkeleton() : Skill("summonskeleton", 0, kSkillKindCast) {}

void SkillSummonSkeleton::initRamps() {
  // Ramp 0 is the strength, 13 at rank 1 and 15 at rank 3. Ramp 1 is the percent chance of an
  // enchanted skelight, 5 at rank 1 and 15 at rank 3.
  setRamp(0, 1, 13, 1.0f);
  setRamp(1, 1, 5, 5.0f);
}

int SkillSummonSkeleton::canCast(Creature* caster) {
  const int n = casterPlayer(caster);
  return n >= 0 && !objectFindObject(skelightName[n]) ? 1 : 0;
}

Spell* SkillSummonSkeleton::cast(int rank, Creature* caster, Point3 castPoint, short yaw) {
  if (caster) setAmbientOffset(caster, -128, -110, -128, 30);
  if (_modelHeader* m = caster ? caster->getModel() : nullptr) {
    auto at = [&](int i) { return skillShadowPoint(caster, m, i); };
    sprayShadowPoints(m, 32, cosmeticRand, at, [](Point3 p) {
      // Two separate sphere points are drawn, one to shift the mote slightly off the shadow point
      // and one for its slow drift.
      const Point3 o = unitSpherePoint(cosmeticRand);
      Point3 where = {p.x + o.x * 0.23699799f, p.y + o.y * 0.23699799f, p.z + o.z * 0.23699799f};
      const Point3 w = unitSpherePoint(cosmeticRand);
      Point3 v = {w.x * 0.068004996f, w.y * 0.068004996f, w.z * 0.068004996f};
      P_AddParticle(&summonskeletonParticle1, &where, &v, 0.0f);
    });
    sprayShadowPoints(m, 200, cosmeticRand, at, [&](Point3 p) {
      // The negative factor points the velocity away from castPoint, and it grows with distance: a
      // point 10 units off gets a speed of about 20.
      Point3 v = {(castPoint.x - p.x) * -2.000438f, (castPoint.y - p.y) * -2.000438f,
                  (castPoint.z - p.z) * -2.000438f};
      P_AddParticle(&summonskeletonParticle2, &p, &v, 0.0f);
    });
  }

  Point3 spawn = {castPoint.x + icos(yaw) * 36.0f, castPoint.y + isin(yaw) * 36.0f, castPoint.z};
  // The height at castPoint may not suit a spot 36 units further on, so it is replaced by the
  // ground's height there whenever a world exists.
  if (world) spawn.z = worldFindHeight(world, spawn, 12.0f);
  // This draw happens on every cast, even if no skelight comes of it, so the shared state advances
  // the same way in both cases.
  const float u = static_cast<float>(randNext(&syncRandState)) / 65536.0f;
  const int strength = evaluateRampAtRank(0, rank);
  const int n = casterPlayer(caster);
  // A caster that is no player passes no tags, so its skelight gets none of the four names.
  char** tags = n >= 0 ? skelightParams[n] : nullptr;
  // At rank 2 the ramp gives 10, so u must be below 0.10.
  const char enchanted = u < static_cast<float>(evaluateRampAtRank(1, rank)) * 0.01f ? 1 : 0;
  auto* made = static_cast<Skelight*>(makeSkelight(spawn, yaw, tags, enchanted, strength));
  if (made && rank > 0) {
    made->creatureFlags |= kCreatureFollowAhead;
    made->charmTime = -1;
    if (n >= 0) made->followPlayer = static_cast<int8_t>(n);
  }
  skillPlayFxAt("spel_de_sumskel.anm", castPoint, 1.0f);
  // The sound has already played by now; a failed creation only means there is nothing to attach.
  if (!made) return nullptr;
  // When the pools have no free block this yields null, and the skelight stays without a spell.
  return new SpellSummonSkeleton(rank, caster, this, made);
}

void SkillSummonSkeleton::getRankDescription(unsigned short* buf, int rank) {
  describe(buf, "summonskeleton_rankdesc", static_cast<float>(evaluateRampAtRank(0, rank)),
           static_cast<float>(evaluateRampAtRank(1, rank)));
}
int SkillSummonSkeleton::getSkillPointCost(int) { return 1; }
int SkillSummonSkeleton::getLevelRequirement(int) { return 15; }
float SkillSummonSkeleton::getEnergyCost(int rank) { return 81.0f + 5.0f * static_cast<float>(rank - 1); }
_texture* SkillSummonSkeleton::getIcon() { return icon("icraiseskeleton.tex"); }

SpellSummonSkeleton::SpellSummonSkeleton(int r, Creature* c, Skill* s, Creature* summoned) : Spell(r, c, s) {
  if (summoned) kindLink(&skeleton, summoned);
}

SpellSummonSkeleton::~SpellSummonSkeleton() { listDestroy(&skeleton); }

void SpellSummonSkeleton::run(Point3, short) {
  // The link is also empty when the constructor was given no creature, so such a spell ends on its
  // first run.
  if (!skeleton.first) delete this;
}
