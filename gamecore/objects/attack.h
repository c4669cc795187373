// Attack resolution: every blow, missile, spell and area effect that hurts an
// object goes through gameAttackResolver. It rolls the damage and the hit,
// applies frontal blocks, reflection, level scaling and critical hits, adds
// the elemental and slaying extras of the attacking item, lets the skills of
// both sides react, delivers the hurt to the target's msg_hurt and makes the
// hit sound and the floating damage number.
//
// Every roll draws from syncRandState in a fixed order, so all consoles of a
// network game resolve the same hits; only the block sparks and the footstep
// choice draw from the cosmetic eRandState. No roll may be skipped or added
// on one console alone.
#pragma once

#include <cstdint>

#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/creatures1/creature.h"

namespace item {
struct description;
}

// Attack flags: the flags argument, passed on to msg_hurt.
enum : uint32_t {
  kAttackBlow = 0x1,              // riposte and shield reactions
  kAttackPierce = 0x4,
  kAttackSlash = 0x8,
  kAttackReactive = kAttackBlow | kAttackPierce | kAttackSlash,
  kAttackUnblockable = 0x40,      // not stopped by a frontal block
  kAttackLightning = 0x100,
  kAttackNoNumberOnShy = 0x200,   // no number on targets with property 0x100
  kAttackInsectSlain = 0x800,
  kAttackMissed = 0x2000,         // what a miss hands a player's msg_hurt
  kAttackNoHitSound = 0x4000,
  kAttackNoMissSound = 0x8000,
  kAttackMissedMonster = 0x42000, // what a miss hands any other msg_hurt
  kAttackBlockHalves = 0x20000,
  kAttackAccumulate = 0x800000,
  kAttackNoNumber = 0x1000000,
  kAttackUndeadSlain = 0x2000000,
  kAttackUndeadOnly = 0x8000000,
  kAttackNoBurning = 0x10000000,
  kAttackNoCriticalSkills = 0x40000000,
};

// Creature kinds (Creature::creatureType) the resolver tells apart; the
// creature flag bits are the creature header's.
constexpr int8_t kCreatureUndead = 16;
constexpr int8_t kCreatureInsect = 18;

// Item property kinds of an item::description's four slots.
enum : int16_t {
  kPropFireDamage = 21,
  kPropColdDamage = 22,
  kPropPoisonDamage = 23,
  kPropShockDamage = 24,
  kPropBugZapper = 25,
  kPropBugExploder = 26,
  kPropUndeadBonus = 27,
  kPropUndeadDestroy = 28,
  kPropCritical = 29,
  kPropFireBurst = 31,
  kPropFrostBurst = 32,
  kPropPoisonBurst = 33,
  kPropLightningBurst = 34,
  kPropDiseaseDamage = 38,
  kPropCastSkill = 41,
};

// The block sparks.
extern ParticleDef blockSparkParticle;

// Resolves one attack on the target (see above). attacker and item may be
// null; the two unnamed integers are not read. 1 when the hurt was delivered
// (also when a projectile spares a monster of its owner's own class), 0 when
// the target was invulnerable, the attack was blocked or it missed. Accuracy
// 100000 lands against any defence up to 1000.
int gameAttackResolver(GameObject* target, GameObject* attacker, float minDamage, float maxDamage, int accuracy, int,
                       int, uint32_t flags, item::description* item, bool noCritical);
// Area damage falling off from the inner to the outer radius, delivered to
// msg_hurt directly. With kAttackUndeadOnly only undead creatures are hurt;
// objects sharing a bit with excludeFlags are left out, and so is the source.
void gameRadialDamage(GameObject* source, Point3 centre, int maxDamage, float innerRadius, float radius,
                      uint32_t flags, int minDamage, uint32_t excludeFlags);
// The hit (or miss) sound of a material, a blow and a weight, from "fx.lmp".
void playHitSound(int targetIsPlayer, Creature* target, int playerNumber, uint32_t flags, float damage, int hit);
// The name playHitSound plays (at most size bytes with the NUL); 0 when it
// plays none.
int gameHitSoundName(char* out, int size, int targetIsPlayer, Creature* target, int playerNumber, uint32_t flags,
                     float damage, int hit);
// The name gameFootstepSound plays, after one eRandState step; 0 (and no
// step) when it plays none.
int gameFootstepSoundName(char* out, int size, int inWater, uint32_t armourFlags);
// A footstep in water, or the rustle of the worn armour's material.
void gameFootstepSound(Point3 position, int inWater, int, uint32_t armourFlags);
// The special animation sound events: -2 is a footstep.
void specialSoundHandler(int event, Point3 position);

// Plays a sequence of "fx.lmp" on an object at full volume (nothing when the
// lump lacks it).
void gamePlayFx(const char* name, GameObject* on);
// The object as a creature, or null when it is none.
inline Creature* gameAsCreature(GameObject* o) {
  return o && (o->flags & kObjCreature) ? static_cast<Creature*>(o) : nullptr;
}
