/*
 * Settles what an attack does to its target and picks the sounds for blows and footsteps.
 * gameAttackResolver takes an attack from the early refusals through the damage roll, frontal
 * block, armour, critical hit and item extras to a last hit roll, then reports to the target
 * through msg_hurt. It can re-enter itself with the roles swapped, for reflected damage and for
 * the unholy aura. Rolls that decide the fight draw from syncRandState, while sparks and footstep
 * variants draw from eRandState. Adding, dropping or reordering a synchronised roll therefore
 * changes the outcome of those after it.
 */
#include "gamecore/objects/attack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "gamecore/creatures1/giants/vorthane.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/projectile.h"
#include "gamecore/sound/sound.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/props/props.h"
#include "gamecore/skills/registry.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/world/world.h"

ParticleDef blockSparkParticle(200, 200, 150, 300, 200, 175, 100, 0, 2.0f, 5.0f, -20.0f, 1, 2, 2, nullptr);

namespace {

// Measured on each axis from the view centre, so the area that counts is a square 680 units wide,
// not a circle.
constexpr float kMusicActivityReach = 340.0f;
constexpr int kBlockSparks = 50;
// Just under 1 in 100. It is the same for every item, since the cast property has no chance value
// of its own.
constexpr int kCastSkillChance = 655;  // of 65,536
constexpr int kAccumulatePeriod = 32;  // frames between deliveries of collected damage
constexpr float kChillCap = 50.0f;

// Indexes into a creature's resistances, where 0 lets an extra through in full and 1 cancels it.
// Lightning and shock extras are reduced by kMagic.
enum Resistance { kFire = 0, kCold = 1, kPoison = 2, kDisease = 3, kMagic = 4 };

// One roll of the synchronised state: r, 0 to 65,535.
int roll() { return randNext(&syncRandState); }
// A roll with chance p.
bool rollChance(double p) { return static_cast<double>(roll()) < p * 65536.0; }
// lo + (r mod (hi - lo + 1)) of one roll. A range that is empty or turned
// round (item data from outside) gives lo instead of dividing by nothing.
int rollRange(int lo, int hi) {
  // Drawn before the range is checked, so a bad range uses up one number just as a good one does.
  // With lo 5 and hi 8 the span is 4, and r = 10 gives 5 + 2 = 7.
  int r = roll();
  int span = hi - lo + 1;
  return span > 0 ? lo + r % span : lo;
}
// minDamage + (r mod (maxDamage - minDamage + 1)) in double precision.
float rollDamage(float minDamage, float maxDamage) {
  // With whole bounds the result is a whole number from minDamage to maxDamage: 10 and 20 give a
  // span of 11, and r = 25 leaves 3, so 13.
  double r = roll();
  double span = static_cast<double>(maxDamage) - minDamage + 1.0;
  return static_cast<float>(minDamage + (span > 0.0 ? std::fmod(r, span) : 0.0));
}

// The first slot of a property kind, or null (its values then read as 0).
const int16_t* property(const item::description* d, int16_t kind) {
  for (const auto& a : d->attributes)
    if (a.id == kind) return a.value;
  return nullptr;
}
// A missing property and one whose first value is 0 read alike, so callers need no null check.
int p1(const int16_t* p) { return p ? p[0] : 0; }

// What an elemental extra x adds once the resistance has taken its share.
float afterResistance(float x, float resistance) { return x - x * resistance; }

AnimationHeader* fxAnim(const char* name) { return static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", name)); }

// Sets a burning timer and plays the fire hit when the target starts to burn.
void setBurning(Creature* c, float level) {
  // The old level is read before it is overwritten, because the sound belongs only to the change
  // from not burning to burning. The new level replaces the old one even when it is lower, and
  // full resistance sets it to 0.
  float before = c->fireLevel;
  c->fireLevel = level;
  if (before <= 0.0f && level > 0.0f) gamePlayFx("spel_fire_hit.anm", c);
}

void addChill(Creature* c, float amount) {
  // The chill grows with the damage's share of current health: 20 against 100 health adds 10. At
  // zero health the division is avoided by adding the full cap.
  c->coldLevel += c->health != 0.0f ? amount * 50.0f / c->health : 50.0f;
  if (c->coldLevel > kChillCap) c->coldLevel = kChillCap;
}

// A random point inside the unit sphere from the cosmetic state.
Point3 cosmeticPointInSphere() {
  // Draws points in a cube and throws away those outside the sphere, which spreads the rest
  // evenly. The number of draws varies from call to call, so this must stay off the synchronised
  // state.
  Point3 p;
  do {
    p.x = 2.0f * static_cast<float>(randNext(&eRandState)) / 65536.0f - 1.0f;
    p.y = 2.0f * static_cast<float>(randNext(&eRandState)) / 65536.0f - 1.0f;
    p.z = 2.0f * static_cast<float>(randNext(&eRandState)) / 65536.0f - 1.0f;
  } while (p.x * p.x + p.y * p.y + p.z * p.z > 1.0f);
  return p;
}

void throwBlockSparks(Creature* target) {
  Point3 from = target->pos;
  from.z += target->height * 0.5f;
  // The sparks start out along the target's facing and upwards at equal speed.
  Point3 v = {10.0f * icos(target->yaw), 10.0f * isin(target->yaw), 10.0f};
  for (int i = 0; i < kBlockSparks; ++i) {
    Point3 d = cosmeticPointInSphere();
    // The scatter adds up from spark to spark, so the stream wanders away from its first direction
    // instead of spreading around it.
    v = Point3{v.x + 5.0f * d.x, v.y + 5.0f * d.y, v.z + 5.0f * d.z};
    // P_AddParticle gets pointers to fresh copies, so from and v carry on unchanged whatever it
    // does with them.
    Point3 at = from, vel = v;
    P_AddParticle(&blockSparkParticle, &at, &vel, 0.0f);
  }
}

// Compares exact types, so a spell of a class derived from S does not count. List nodes without an
// object are skipped, and the first match wins.
template <class S>
S* runningSpell(Creature* c) {
  for (__listNode* n = c->spells.first; n; n = n->next)
    if (auto* s = static_cast<Spell*>(n->object); s && typeid(*s) == typeid(S)) return static_cast<S*>(s);
  return nullptr;
}

Player* playerObjectOf(const Creature* c) {
  int n = c->playerNumber;
  return n >= 0 && n < 4 ? playerGetObject(n) : nullptr;
}

// 2 immune, 1 resisted, 0 neither.
int numberStyle(const Creature* t, uint32_t flags) {
  // Immunity outranks resistance. The physical bits count only when the attack has the matching
  // flag, but the elemental resistances are looked at for every attack. The result only styles the
  // flying number and does not change the damage.
  bool immune = false, resisted = false;
  auto byResistance = [&](float r) {
    immune = immune || r >= 1.0f;
    resisted = resisted || r > 0.0f;
  };
  auto byBits = [&](uint64_t immuneBit, uint64_t resistBit) {
    immune = immune || (t->creatureFlags & immuneBit);
    resisted = resisted || (t->creatureFlags & resistBit);
  };
  if (flags & kAttackLightning) byResistance(t->resistances[kMagic]);
  if (flags & kAttackPierce) byBits(kCreatureImmunePierce, kCreatureResistsPierce);
  if (flags & kAttackSlash) byBits(kCreatureImmuneSlash, kCreatureResistsSlash);
  if (flags & kAttackBlow) byBits(kCreatureImmuneBlow, kCreatureResistsBlow);
  byResistance(t->resistances[kCold]);
  byResistance(t->resistances[kFire]);
  byResistance(t->resistances[kMagic]);
  byBits(0x100, 0x80);
  byResistance(t->resistances[kPoison]);
  byResistance(t->resistances[kDisease]);
  return immune ? 2 : resisted ? 1 : 0;
}

// The extras that only a solid hit earns, each rolled in turn.
void burstExtras(Creature* t, GameObject* attacker, const item::description* item, float* damage) {
  // p[0] names the skill and p[2] goes to its cast; p[1] only switches the property on. The number
  // is drawn only when the attacker is a creature.
  if (const int16_t* p = property(item, kPropCastSkill); p && p[1] != 0) {
    if (Creature* caster = gameAsCreature(attacker)) {
      if (roll() < kCastSkillChance)
        if (Skill* skill = skillFromOutside(p[0], "an item's cast property"))
          caster->addSpell(skill->cast(p[2], caster, caster->pos, caster->yaw));
    }
  }
  // In the bursts p[0] is a percentage: 5 gives a limit of about 3276.8, so rolls 0 to 3276
  // succeed. The chance is rolled only if the item has the property, and the damage range only if
  // the chance succeeds.
  if (const int16_t* p = property(item, kPropFireBurst); p && rollChance(p[0] * 0.01f)) {
    setBurning(t, 1.0f - t->resistances[kFire]);
    *damage += afterResistance(static_cast<float>(rollRange(p[1], p[2])), t->resistances[kFire]);
  }
  if (const int16_t* p = property(item, kPropFrostBurst); p && rollChance(p[0] * 0.01f)) {
    gamePlayFx("spel_we_coldarrow_hit.anm", t);
    *damage += afterResistance(static_cast<float>(rollRange(p[1], p[2])), t->resistances[kCold]);
    addChill(t, *damage);
  }
  if (const int16_t* p = property(item, kPropPoisonBurst); p && rollChance(p[0] * 0.01f)) {
    gamePlayFx("spel_we_poisarrow_hit.anm", t);
    // Both figures grow with p[1], and the added 1 keeps them above zero at p[1] = 0: p[1] = 3
    // gives 120 and 100.
    new poisonGasSpell(t->pos, 250, 30 * (p[1] + 1), 0, attacker, 25 * (p[1] + 1));
  }
  if (const int16_t* p = property(item, kPropLightningBurst); p && rollChance(p[0] * 0.01f)) {
    t->shockLevel = 2.0f;
    gamePlayFx("spel_ew_lightwpn_hit.anm", t);
    *damage += afterResistance(static_cast<float>(rollRange(p[1], p[2])), t->resistances[kMagic]);
  }
}

// The extras the item always carries, for properties with p1 non-zero.
void flatExtras(Creature* t, GameObject* attacker, const item::description* item, uint32_t* flags, float* damage) {
  // The first value doubles as the on switch, so a damage range starting at 0 leaves the extra
  // off.
  auto present = [&](int16_t kind) -> const int16_t* {
    const int16_t* p = property(item, kind);
    return p1(p) != 0 ? p : nullptr;
  };
  bool undead = t->creatureType == kCreatureUndead, insect = t->creatureType == kCreatureInsect;
  // A percentage of the damage gathered so far, bursts included. It comes before the elemental
  // extras below, which it therefore does not raise: 20 damage with p[0] = 50 becomes 30.
  if (const int16_t* p = present(kPropUndeadBonus); p && undead) *damage += p[0] * 0.01f * *damage;
  if (const int16_t* p = present(kPropFireDamage)) {
    *damage += afterResistance(static_cast<float>(rollRange(p[0], p[1])), t->resistances[kFire]);
    if (!(*flags & kAttackNoBurning)) setBurning(t, 2.0f - 2.0f * t->resistances[kFire]);
  }
  if (const int16_t* p = present(kPropColdDamage)) {
    float y = afterResistance(static_cast<float>(rollRange(p[0], p[1])), t->resistances[kCold]);
    *damage += y;
    soundPlaySequence(fxAnim("spel_ew_coldwpn_hit.anm"), t->pos, 1.0f);
    addChill(t, y);
  }
  if (const int16_t* p = present(kPropPoisonDamage)) {
    gamePlayFx("spel_we_poisarrow_hit.anm", t);
    // Nothing is added to this blow's damage. The level is set rather than summed, so repeated
    // hits renew the poison instead of stacking it, and resistance shortens only the level: 0.4
    // gives 3. The damage range is stored unreduced.
    t->poisonLevel = 5.0f - 5.0f * t->resistances[kPoison];
    t->poisonDamage[0] = p[0];
    t->poisonDamage[1] = p[1];
  }
  if (present(kPropDiseaseDamage)) {
    gamePlayFx("spel_de_disbolt_hit.anm", t);
    // One disease effect runs at a time, so a further hit neither renews nor strengthens it. The
    // strength is cut to a whole number: resistance 0.5 gives 2.5, then 2.
    if (!runningSpell<SpellDiseaseEffect>(t)) {
      int strength = static_cast<int>(5.0f - 5.0f * t->resistances[kDisease]);
      if (auto* s = new SpellDiseaseEffect(strength, 0, t, attacker, skills[kSkillDiseaseEffect])) t->addSpell(s);
    }
  }
  if (const int16_t* p = present(kPropShockDamage)) {
    *damage += afterResistance(static_cast<float>(rollRange(p[0], p[1])), t->resistances[kMagic]);
    gamePlayFx("spel_ew_lightwpn_hit.anm", t);
    t->shockLevel = 2.0f - 2.0f * t->resistances[kMagic];
  }
  if (const int16_t* p = present(kPropBugZapper); p && insect) {
    // Insects get the full shock level whatever their resistance, which here reduces only the
    // damage.
    t->shockLevel = 2.0f;
    gamePlayFx("spel_ew_lightwpn_hit.anm", t);
    *damage += afterResistance(static_cast<float>(rollRange(p[0], p[1])), t->resistances[kMagic]);
  }
  // Adding the target's current health makes the blow cover all it has left. The flag travels back
  // through the caller's flags to msg_hurt, but both come to nothing if the caller's final hit
  // roll fails.
  if (const int16_t* p = present(kPropBugExploder); p && insect) {
    if (roll() % 100 <= p[0]) {
      gamePlayFx("spel_ew_lightwpn_hit.anm", t);
      *flags |= kAttackInsectSlain;
      *damage += t->health;
    }
  }
  if (const int16_t* p = present(kPropUndeadDestroy); p && undead) {
    if (roll() % 100 <= p[0]) {
      *flags |= kAttackUndeadSlain;
      gamePlayFx("spel_he_hstrike_hit..anm", t);
      *damage += t->health;
    }
  }
}

// Runs once a hit is certain but before its damage is delivered. Only attacks flagged
// kAttackReactive by a creature are answered. A player's riposte works at the skill's rank, a
// monster's at the world difficulty, and the secondary undead shield answers only when the first
// is not running.
void reactions(Creature* t, GameObject* attacker, uint32_t flags, float damage) {
  Creature* a = gameAsCreature(attacker);
  if (!a || !(flags & kAttackReactive)) return;
  auto* riposte = static_cast<SkillRiposte*>(skills[kSkillRiposte]);
  bool targetIsPlayer = t->flags & kObjPlayer;
  if (targetIsPlayer) {
    if (int rank = playerGetSkillRank(t->playerNumber, kSkillRiposte); rank > 0) riposte->handleCounter(t, a, rank);
  } else if (t->riposte) {
    riposte->handleCounter(t, a, static_cast<int>(worldDifficulty));
  }
  if (targetIsPlayer && a->creatureType == kCreatureUndead) {
    if (auto* s = runningSpell<SpellUndeadShield>(t))
      s->handleShieldHit(playerObjectOf(t), a, static_cast<int>(damage));
    else if (auto* s2 = runningSpell<SpellSecondaryUndeadShield>(t))
      s2->handleShieldHit(playerObjectOf(t), a, static_cast<int>(damage));
  }
}

// The creature that answers for an attacker: the attacker itself, or the
// owner of the missile it is.
Creature* answeringCreature(GameObject* attacker) {
  if (Creature* a = gameAsCreature(attacker)) return a;
  // The flag is tested first so that the cast is tried only on projectiles. A missile whose owner
  // is not a creature leaves nobody to answer.
  auto* missile = attacker && (attacker->flags & kObjProjectile) ? dynamic_cast<Projectile*>(attacker) : nullptr;
  return missile ? gameAsCreature(missile->owner()) : nullptr;
}

// A creature under an unholy aura strikes back at whoever hurt it, with the
// damage it took, past any shield. Two auras would answer each other for
// ever, so an answer is never itself answered.
bool answeringAura = false;
void auraCounter(Creature* t, GameObject* attacker, float damage) {
  if (answeringAura || t->unholyAura <= 0.0f || damage <= 0.0f) return;
  Creature* a = answeringCreature(attacker);
  if (!a || a == t || (a->flags & kObjNeverTarget)) return;
  answeringAura = true;
  // Equal bounds return exactly the damage taken. The huge accuracy puts the hit chance at 1 or
  // more for any armour up to 100,000,000, so the hit rolls cannot fail. The nested call comes
  // back to auraCounter, where the flag set above stops it.
  gameAttackResolver(a, t, damage, damage, 100000000, 0, 0, kAttackUnblockable | kAttackNoCriticalSkills, nullptr,
                     true);
  answeringAura = false;
  a->effectStartFrame = frameNm;
  a->effectMarks[11] = 14;
}

// The target is still told who attacked, with no damage and a miss code in place of the attack's
// flags. Returning 0 lets the resolver hand the result straight on.
int missed(Creature* t, GameObject* attacker, uint32_t flags, float damage) {
  bool isPlayer = t->flags & kObjPlayer;
  if (!(flags & kAttackNoMissSound)) playHitSound(isPlayer, t, t->playerNumber, flags, damage, 0);
  t->msg_hurt(0.0f, attacker, static_cast<int>(isPlayer ? kAttackMissed : kAttackMissedMonster));
  return 0;
}

}  // namespace

void gamePlayFx(const char* name, GameObject* on) { soundPlaySequence(fxAnim(name), on, 1.0f); }

// The target must not be null; the attacker and the item may be. Returns 0 when the attack is
// refused, fully blocked or missed, and 1 otherwise, which includes a missile that meets its
// owner's own kind and does nothing. The two unnamed numbers are ignored.
int gameAttackResolver(GameObject* target, GameObject* attacker, float minDamage, float maxDamage, int accuracy, int,
                       int, uint32_t flags, item::description* itemIn, bool noCritical) {
  static const item::description blank{};
  const item::description* item = itemIn ? itemIn : &blank;

  // Counts attacks near the view before any refusal, so even those that do nothing raise the
  // activity. The slot is checked because currScorePos indexes the array directly.
  if (!cutMode && std::fabs(target->pos.x - worldViewCenter.x) < kMusicActivityReach &&
      std::fabs(target->pos.y - worldViewCenter.y) < kMusicActivityReach &&
      currScorePos >= 0 && currScorePos < kActivitySlots)
    ++worldActivityLevel[currScorePos];

  if (typeid(*target) == typeid(Vorthane) && static_cast<Vorthane*>(target)->invulnerable) return 0;

  Creature* t = gameAsCreature(target);
  if (!t) {
    // Anything that is not a creature has no armour here: it is hit without a roll, and item
    // extras do not apply.
    target->msg_hurt(rollDamage(minDamage, maxDamage), attacker, static_cast<int>(flags));
    return 1;
  }
  if (t->creatureFlags & kCreatureNotTarget) return 0;
  if ((flags & kAttackUndeadOnly) && t->creatureType != kCreatureUndead) return 0;

  bool targetIsPlayer = t->flags & kObjPlayer;
  // A missile does no harm to monsters of exactly its owner's type, so a group can shoot past its
  // own members. Players are exempt from this rule.
  if (attacker && (attacker->flags & kObjProjectile) && !targetIsPlayer) {
    auto* missile = dynamic_cast<Projectile*>(attacker);
    GameObject* owner = missile ? missile->owner() : nullptr;
    if (owner && typeid(*owner) == typeid(*target)) return 1;
  }
  if (attacker && !targetIsPlayer && !(attacker->flags & kObjPlayer)) flags |= kAttackNoNumber;

  // An equal or reversed range gives minDamage without drawing a number, unlike rollDamage, which
  // draws one in any case.
  float damage = maxDamage <= minDamage ? minDamage : rollDamage(minDamage, maxDamage);

  if ((t->creatureFlags & kCreatureFrontalBlock) && !(flags & kAttackUnblockable) && attacker) {
    float dx = attacker->pos.x - t->pos.x, dy = attacker->pos.y - t->pos.y;
    // The dot product of the facing and the direction to the attacker is positive when the
    // attacker stands in the front half. Facing along +x, an attacker at dx = 3 is blocked and one
    // at dx = -3 is not.
    if (icos(t->yaw) * dx + isin(t->yaw) * dy > 0.0f) {
      gamePlayFx("hit_mtlplate_bludg_med.anm", t);
      throwBlockSparks(t);
      if (!(flags & kAttackBlockHalves)) return 0;
      damage *= 0.5f;
    }
  }

  float defence = t->armour;
  // Accuracy 50 against armour 200 gives sqrt(0.25) = 0.5. From accuracy equal to armour upwards
  // the chance is at least 1 and the roll cannot fail; no armour gives the same result without
  // dividing by zero.
  float c = defence > 0.0f ? std::sqrt(static_cast<float>(accuracy) / defence) : 1.0f;
  float k = p1(property(item, kPropCritical)) * 0.01f;
  // The first of two separate rolls with chance c. This one opens the way to reflection, criticals
  // and burst extras; the second, further down, decides whether the blow lands at all.
  bool solid = rollChance(c);

  Creature* a = gameAsCreature(attacker);
  // Only undead attackers are reflected, and with the damage as it stands before armour and
  // criticals. The original blow then carries on against t.
  if (t->reflectCount > 0 && solid && a && a != t && a->creatureType == kCreatureUndead && damage > 0.0f) {
    gameAttackResolver(a, t, damage, damage, 100000000, 0, 0, kAttackLightning, itemIn, false);
    a->effectStartFrame = frameNm;
    a->effectMarks[11] = 14;
  }

  // Accuracy of at least half the armour keeps the full damage; below that it falls in proportion,
  // so accuracy 25 against armour 100 leaves half. Criticals and item extras come later and are
  // not reduced by it.
  if (defence > 0.0f) damage *= std::min(static_cast<float>(accuracy) / (0.5f * defence), 1.0f);

  bool attackerIsPlayer = a && (a->flags & kObjPlayer);
  if (!(flags & kAttackNoCriticalSkills) && attackerIsPlayer && !noCritical) {
    float ranger = skillRangerCriticalHit.getCriticalChance(a, playerGetSkillRank(a->playerNumber, kSkillRangerCriticalHit));
    float plain = skillCriticalHit.getCriticalChance(a, playerGetSkillRank(a->playerNumber, kSkillCriticalHit));
    // The better of the two skills counts, not their sum, and it is added to the item's own
    // critical chance.
    k += std::max(ranger, plain);
  }
  bool critical = false;
  // The roll stands last so that no number is drawn when a critical is impossible. Tripling before
  // the extras keeps them out of it: 10 damage with 5 of fire makes 35, not 45.
  if (k > 0.0f && solid && !noCritical && rollChance(k)) {
    critical = true;
    if (attackerIsPlayer) playerPlaySound(a->playerNumber, 10);
    damage *= 3.0f;
  }

  if (solid) burstExtras(t, attacker, item, &damage);
  flatExtras(t, attacker, item, &flags, &damage);

  // A critical lands without this roll. Otherwise, with c = 0.5, half of the attacks land and a
  // quarter are both solid and landed.
  if (!critical && !rollChance(c)) return missed(t, attacker, flags, damage);

  int style = numberStyle(t, flags);
  if (attacker) reactions(t, attacker, flags, damage);

  char text[32];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(damage + 0.5f));

  // Small repeated damage is gathered on the target and delivered by an attack that falls on a
  // frame divisible by 32: 0.25 a frame over 32 frames arrives as 8, and less than 1 is raised to
  // 1. Damage is zeroed meanwhile, so the msg_hurt and auraCounter calls at the end add nothing
  // for it.
  bool accumulate = flags & kAttackAccumulate, delivery = false;
  if (accumulate) {
    t->dotDamage += damage;
    damage = 0.0f;
    if (frameNm % kAccumulatePeriod == 0) {
      delivery = true;
      float total = std::max(t->dotDamage, 1.0f);
      t->msg_hurt(static_cast<float>(static_cast<int>(total)), attacker, static_cast<int>(flags));
      std::snprintf(text, sizeof text, "%d", static_cast<int>(total + 0.5f));
      t->dotDamage = 0.0f;
    }
  }

  bool shy = (flags & kAttackNoNumberOnShy) && (t->creatureFlags & kCreatureShy);
  // Accumulating attacks show a number only on delivery, and then even if kAttackNoNumber is set.
  bool numberDue = accumulate ? delivery : !(flags & kAttackNoNumber);
  if (!targetIsPlayer && (damageDisplayOn || netNetworkMode) && !(t->flags & kObjNeverTarget) && !shy && !cutMode &&
      numberDue)
    new FlyingText(t->pos, text, critical ? 1 : 0, 0, style, 0, nullptr);

  if (!(flags & kAttackNoHitSound)) playHitSound(targetIsPlayer, t, t->playerNumber, flags, damage, 1);
  t->msg_hurt(damage, attacker, static_cast<int>(flags));
  auraCounter(t, attacker, damage);
  return 1;
}

namespace {
// Also true for objects that are not creatures. The resolver's own kAttackUndeadOnly test does not
// cover those, as it comes after the branch that hurts them.
bool notUndead(GameObject* o) {
  Creature* c = gameAsCreature(o);
  return !(c && c->creatureType == kCreatureUndead);
}
}  // namespace

void gameRadialDamage(GameObject* source, Point3 centre, int maxDamage, float innerRadius, float radius,
                      uint32_t flags, int minDamage, uint32_t excludeFlags) {
  objectRadialDamageFiltered(source, centre, maxDamage, innerRadius, radius, static_cast<int>(flags), minDamage,
                             static_cast<int>(excludeFlags), flags & kAttackUndeadOnly ? notUndead : nullptr);
}

// Builds a name from material, kind of blow and weight, such as hit_chnmail_slash_med.anm. Either
// of the two silencing flags gives 0 and leaves out unwritten. A player number outside 0 to 3
// falls back to the creature's own flags and health.
int gameHitSoundName(char* out, int size, int targetIsPlayer, Creature* target, int playerNumber, uint32_t flags,
                     float damage, int hit) {
  if (flags & (kAttackNoHitSound | kAttackNoMissSound)) return 0;
  const char* material = "hit_flesh";
  float maxHealth = target->maxHealth;
  bool playerTarget = targetIsPlayer && playerNumber >= 0 && playerNumber < 4;
  if (playerTarget) {
    maxHealth = player[playerNumber].maxHealth;
    // With nothing equipped here the bits are 0 and the sound stays flesh. The first bit found
    // decides, so cloth wins over plate if both are set.
    const item::description* body = player[playerNumber].equipped(4);
    uint32_t bits = body ? static_cast<uint32_t>(body->bits) : 0;
    if (bits & 0x80000)
      material = "hit_cloth";
    else if (bits & 0x100000)
      material = "hit_lthr";
    else if (bits & 0x200000)
      material = "hit_chnmail";
    else if (bits & 0x400000)
      material = "hit_mtlplate";
  } else {
    // The order is a priority: a creature with several material bits takes the earliest entry.
    static const struct {
      uint64_t bit;
      const char* name;
    } kMaterials[] = {{kCreatureSoundLeather, "hit_lthr"},      {kCreatureSoundChain, "hit_chnmail"},
                      {kCreatureSoundPlate, "hit_mtlplate"},    {kCreatureSoundBone, "hit_bone"},
                      {kCreatureSoundExoskeleton, "hit_exo"},   {kCreatureSoundStone, "hit_stone"},
                      {kCreatureSoundCloth, "hit_cloth"}};
    for (const auto& m : kMaterials) {
      if (target->creatureFlags & m.bit) {
        material = m.name;
        break;
      }
    }
  }
  // The slash sounds of these two materials are spelt _slsh rather than _slash.
  bool hard = std::strcmp(material, "hit_exo") == 0 || std::strcmp(material, "hit_stone") == 0;
  const char* blow = (flags & kAttackSlash)    ? (hard ? "_slsh" : "_slash")
                     : (flags & kAttackPierce) ? "_pierce"
                                               : "_bludg";
  const char* weight = "_miss.anm";
  if (hit) {
    // The weight follows the share of full health: 30 of 100 is medium. The limits belong to the
    // heavier class, so exactly 0.25 is medium and exactly 0.6 heavy.
    float share = damage / maxHealth;
    weight = share < 0.25f ? "_lt.anm" : share < 0.6f ? "_med.anm" : "_hvy.anm";
  }
  std::snprintf(out, static_cast<size_t>(size), "%s%s%s", material, blow, weight);
  return 1;
}

void playHitSound(int targetIsPlayer, Creature* target, int playerNumber, uint32_t flags, float damage, int hit) {
  char name[64];
  if (gameHitSoundName(name, sizeof name, targetIsPlayer, target, playerNumber, flags, damage, hit))
    gamePlayFx(name, target);
}

int gameFootstepSoundName(char* out, int size, int inWater, uint32_t armourFlags) {
  size_t n = static_cast<size_t>(size);
  if (inWater) {
    randNext(&eRandState);
    // The variant comes from bit 16 of the state just advanced, giving 1 or 2.
    std::snprintf(out, n, "fs_water%d.anm", 1 + static_cast<int>((eRandState >> 16) & 1));
    return 1;
  }
  // The mask joins the four armour bits tested below, so on dry ground a step without any of them
  // is silent. Unlike the hit sounds, the heaviest material is tested first, and cloth is what
  // remains.
  if (!(armourFlags & 0x780000)) return 0;
  int r = randNext(&eRandState);
  if (armourFlags & 0x400000)
    std::snprintf(out, n, "foly_plate%d.anm", 1 + r % 5);
  else if (armourFlags & 0x200000)
    std::snprintf(out, n, "foly_chainmail%d.anm", 1 + r % 5);
  else if (armourFlags & 0x100000)
    std::snprintf(out, n, "foly_leather%d.anm", 1 + r % 5);
  else
    std::snprintf(out, n, "foly_cloth%d.anm", 1 + r % 4);
  return 1;
}

void gameFootstepSound(Point3 position, int inWater, int, uint32_t armourFlags) {
  char name[32];
  if (gameFootstepSoundName(name, sizeof name, inWater, armourFlags))
    soundPlaySequence(fxAnim(name), position, 1.0f);
}

void specialSoundHandler(int event, Point3 position) {
  if (event == -2) gameFootstepSound(position, 0, 0, 0);
}
