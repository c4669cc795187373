// A local player's blow: the damage range of the wielded weapon with the
// strength or dexterity, the weapon skills, dual wielding, the slam and the
// war cry; the choice of the creature a stroke aims at; the next swing of a
// combo; and the slam's burst of particles. Every draw here comes from the
// synchronised random state, so every networked console strikes alike.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <typeinfo>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/props/fxweapon.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
#include "gamecore/props/props.h"
#include "gamecore/skills/registry.h"

namespace {

// kFeatDualWield and kFeatSlam are single-bit masks, passed whole to playerGetFeatRank; they are
// not feat indices.
constexpr long long kFeatDualWield = 0x40000;
constexpr long long kFeatSlam = 0x20000;
// These numbers are compared with an item row's weaponClass as well as with the record's
// wieldMode, so the two must keep the same numbering for these values.
constexpr int kWieldTwoHandedSword = 1, kWieldStaff = 3, kWieldBow = 4, kWieldThrown = 6;

// Halves away from zero.
int rounded(float v) { return static_cast<int>(v >= 0.0f ? v + 0.5f : v - 0.5f); }

// Turns an item reference into a usable weapon. An item without a table entry counts as no weapon,
// so callers that get a non-null result may read entry() without another test.
item::description* weaponOf(playerStruct& rec, uint32_t ref) {
  item::description* d = rec.itemAt(ref);
  return d && d->entry() ? d : nullptr;
}

// The world blocks a trace from `from` along `dir` (a result of 0 or more).
bool traceBlocked(Point3 from, Point3 dir) {
  // With no world loaded nothing can block, so the blow or the target search goes on.
  if (!world) return false;
  return worldHitscan(world, from, dir, 1.0f, 0) >= 0.0f;
}

}  // namespace

// Finds the strongest ancestral call covering this player among those run by the living players.
// It takes the maximum, not the sum, so two casters do not stack. The result is 0 when no aura
// reaches the player, and a caller must read that as "leave the value alone" and not multiply by
// it.
float playerAncestralAura(Player* who, int attack) {
  float best = 0.0f;
  for (int i = 0; i < nmPlayersAlive && i < 4; ++i) {
    Player* caster = playerGetObject(playersAlive[i]);
    if (!caster) continue;
    auto* aura = static_cast<SpellAncestralCall*>(caster->checkIfSpellIsRunning(typeid(SpellAncestralCall)));
    if (!aura) continue;
    float damage = 0.0f, speed = 0.0f;
    Point3 at = who->pos;
    // Just one of the two figures is asked for, the other pointer being null: the speed when
    // attack is set, otherwise the damage.
    if (aura->posInAura(&at, attack ? nullptr : &damage, attack ? &speed : nullptr))
      best = std::max(best, attack ? speed : damage);
  }
  return best;
}

// The share a slam adds on top of the normal damage. Rank 1 gives about 1.0, which doubles the
// blow, and each further rank adds about 0.1: rank 3 gives about 1.2.
float playerGetSlamDamageAdd(int rank) {
  return (static_cast<float>(rank - 1) * 9.9999f + 99.9995f) * 0.01f;
}

// Works out the rating and the damage range in a fixed order: base range, ability, archery, melee
// skill with the dual wield penalty, aura, war cry. Each stage goes back to whole numbers before
// the next multiplies it, so changing the order changes the results.
void Player::playerRecomputeDamage(item::description* weapon, int withExtras) {
  playerStruct& rec = player[playerNumber & 3];
  // Whole-number division drops the remainder: an ability of 18 counts as 4.
  const int S = rec.ability[0] / 4, D = rec.ability[2] / 4;
  int rating = rec.level * 20, lo = 1, hi = 2;
  if (!weapon || !weapon->entry()) {
    // Bare hands: at level 5 with S of 4 the range is 5 to 6 and the rating 104. Weapon skills
    // play no part on this path.
    lo = S + 1;
    hi = S + 2;
    rating = rec.level * 20 + S;
  } else {
    item::getDamageRangeAll(weapon, &lo, &hi, withExtras);
    rating += item::getAttackBonus(weapon);
    const item::itemTableEntry* row = weapon->entry();
    // Bows and thrown weapons take the dexterity share, other weapon classes the strength share.
    // It is added before the skill factors, so those factors multiply it too.
    const int add = row->weaponClass == kWieldBow || row->weaponClass == kWieldThrown ? D : S;
    lo += add;
    hi += add;
    rating += add;
    float blunt = 1.0f, slash = 1.0f;
    // Rank 0 leaves the factor at 1. The first rank jumps to 1.2, and each later one adds 0.05.
    if (const int r = playerGetSkillRank(playerNumber, kSkillBlunt)) blunt = 1.15f + 0.05f * static_cast<float>(r);
    if (const int r = playerGetSkillRank(playerNumber, kSkillSlashing))
      slash = 1.15f + 0.05f * static_cast<float>(r);
    if (row->weaponClass == kWieldBow) {
      // The archery scale is a share added to the range, unlike the blunt and slashing factors,
      // which multiply it outright.
      const float f = skillArchery.getDamageScale(playerGetSkillRank(playerNumber, kSkillArchery));
      lo += rounded(static_cast<float>(lo) * f);
      hi += rounded(static_cast<float>(hi) * f);
    }
    if (weaponOf(rec, rec.offHandWeapon)) {
      // A weapon in the off hand cuts the factor to 60 % at feat rank 0, plus 2 % a rank. With
      // slashing rank 3 and feat rank 5 the factor is 1.3 * 0.7 = 0.91.
      const float d = (2.0f * static_cast<float>(playerGetFeatRank(playerNumber, kFeatDualWield)) + 60.0f) * 0.01f;
      if (row->damageType == 1) blunt *= d;
      if (row->damageType == 8) slash *= d;
    }
    if (row->damageType == 1 || row->damageType == 8) {
      const float f = row->damageType == 1 ? blunt : slash;
      lo = static_cast<int>(static_cast<float>(lo) * f + 0.5f);
      hi = static_cast<int>(static_cast<float>(hi) * f + 0.5f);
    }
  }
  // The test against 0 is needed because 0 means no aura; multiplying by it would wipe out the
  // rating and the range.
  if (const float a = playerAncestralAura(this, 0); a != 0.0f) {
    rating = rounded(static_cast<float>(rating) * a);
    lo = rounded(static_cast<float>(lo) * a);
    hi = rounded(static_cast<float>(hi) * a);
  }
  // The war cry truncates where the aura rounds: a minimum of 7 becomes 10, not 11.
  if (warCryTime != 0) {
    rating = static_cast<int>(static_cast<float>(rating) * 1.5f);
    lo = static_cast<int>(static_cast<float>(lo) * 1.5f);
    hi = static_cast<int>(static_cast<float>(hi) * 1.5f);
  }
  // These record fields are working values. playerAttackEnemy has them rebuilt before a blow and
  // then changes the range in place, so they describe the latest computation.
  rec.attackRating = rating;
  rec.minDamage = lo;
  rec.maxDamage = hi;
}

// Delivers one blow. A scale of 0 marks an ordinary stroke, which needs a clear line to the
// target; any other scale skips that test, multiplies the damage and sets the second knock-back
// kind. The prediction copy leaves at once, so it deals no damage of its own.
void Player::playerAttackEnemy(GameObject* target, int, float scale, int extraFlags) {
  if (flags & kObjPredictionCopy) return;
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  if (scale == 0.0f) {
    // The trace starts 36 above the player's position but keeps the slope between the two
    // positions, so it runs parallel to that line. An AutoProp is struck even when the trace is
    // stopped.
    const Point3 from = {pos.x, pos.y, pos.z + 36.0f};
    const Point3 dir = {target->pos.x - pos.x, target->pos.y - pos.y, target->pos.z - pos.z};
    if (traceBlocked(from, dir) && !dynamic_cast<AutoProp*>(target)) return;
  }
  item::description* weapon;
  int hand = 0;
  item::description* main = weaponOf(rec, rec.equipment[item::kSlotWeapon]);
  item::description* second = weaponOf(rec, rec.equipment[item::kSlotSecondWeapon]);
  // Odd combo steps swing the second weapon, provided both hands hold one and the feat has at
  // least rank 1. hand also picks the effect block that gets the blood below.
  if (main && second && playerGetFeatRank(n, kFeatDualWield) >= 1 && (comboStep & 1)) {
    weapon = weaponOf(rec, rec.offHandWeapon);
    hand = 1;
  } else {
    weapon = weaponOf(rec, rec.weaponSet[rec.activeWeaponSet & 1]);
  }
  playerRecomputeDamage(weapon, 0);
  const item::itemTableEntry* row = weapon ? weapon->entry() : nullptr;
  uint32_t kinds = row ? row->damageType : 1;
  const int bonus = weapon ? item::getAttackBonus(weapon) : 0;
  const int lowBits = weapon ? static_cast<int>(static_cast<uint32_t>(weapon->bits)) : 0;
  // Frames since the current state began. A stroke held for 50 or more counts as charged for the
  // two-handed sword and the staff.
  const int since = frameNm - stateFrame;
  if (rec.wieldMode == kWieldTwoHandedSword && since >= 50) kinds |= kHurtChargedStroke;
  if (scale == 0.0f)
    kinds |= rec.wieldMode == kWieldStaff && since >= 50 ? kHurtKnockBack2 : kHurtKnockBack1;
  else
    kinds |= kHurtKnockBack2;
  // A blow struck with a bow or a thrown weapon uses the bare-hand figures: this second call
  // overwrites the range and rating just stored for the weapon.
  if (weapon && (rec.wieldMode == kWieldBow || row->weaponClass == kWieldThrown)) {
    playerRecomputeDamage(nullptr, 0);
    kinds |= kHurtKnockBackHeavy;
  }
  // The slam bonus must follow the recomputation, which would overwrite it. At rank 1 a minimum of
  // 10 becomes 20.
  if (attackRequest == 2) {
    kinds |= kHurtKnockBackHeavy;
    const float a = playerGetSlamDamageAdd(playerGetFeatRank(n, kFeatSlam));
    rec.minDamage += rounded(static_cast<float>(rec.minDamage) * a);
    rec.maxDamage += rounded(static_cast<float>(rec.maxDamage) * a);
    if (target->flags & kObjCreature) doSlamEffect(static_cast<Creature*>(target));
  }
  if (scale != 0.0f) {
    rec.minDamage = rounded(static_cast<float>(rec.minDamage) * scale);
    rec.maxDamage = rounded(static_cast<float>(rec.maxDamage) * scale);
  }
  // Local copies let Harm Touch change this blow without altering the range kept in the record.
  int lo = rec.minDamage, hi = rec.maxDamage;
  if (Spell* s = checkIfSpellIsRunning(typeid(SpellHarmTouch))) {
    static_cast<SpellHarmTouch*>(s)->attack(target, &lo, &hi);
    kinds |= kHurtKnockBackHeavy;
  }
  const int hit = gameAttackResolver(target, this, static_cast<float>(lo), static_cast<float>(hi), rec.attackRating,
                                     bonus, lowBits, kinds | static_cast<uint32_t>(extraFlags), weapon, false);
  if (hit && (target->flags & kObjCreature)) {
    // The first matching flag wins, so a creature with both 0x2000 and 0x1000 gets material 3.
    const uint64_t f = static_cast<Creature*>(target)->creatureFlags;
    uint8_t material = 0;
    if (f & 0x2000)
      material = 3;
    else if (f & 0x1000)
      material = 2;
    else if (f & 0x40000)
      material = 1;
    // weaponEffect is raw storage laid out as an fxWeaponState, hence the offsetof.
    // playerDrawWeaponEffects later hands the same block to fxRunWeapon.
    rec.weaponEffect[hand][offsetof(fxWeaponState, bloodKind)] = material;
    rec.weaponEffect[hand][offsetof(fxWeaponState, bloodDrips)] = 5;
  }
}

// Picks the best creature in front within range and links it as enemy. When none qualifies, the
// old enemy is still unlinked and the result is null.
GameObject* Player::playerFindTarget(float range) {
  const float fx = icos(yaw), fy = isin(yaw);
  GameObject* found[256];
  objectFindInBox({pos.x - range, pos.y - range, pos.z - 72.0f}, {pos.x + range, pos.y + range, pos.z + 72.0f}, found,
                  256);
  listDestroy(&sweepList);
  GameObject* best = nullptr;
  float bestScore = 0.0f;
  for (int i = 0; i < 256 && found[i]; ++i) {
    GameObject* o = found[i];
    // The creature flag must be tested before the cast below, as the box search can return other
    // kinds of object.
    if (o == this || (o->flags & (kObjPassable | kObjNeverTarget | kObjPlayer)) || !(o->flags & kObjCreature)) continue;
    if (static_cast<Creature*>(o)->charmTime != 0) continue;
    const float dx = o->pos.x - pos.x, dy = o->pos.y - pos.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // A creature at the very same spot counts as straight ahead, which also avoids a division by
    // zero.
    const float c = d > 0.0f ? (dx * fx + dy * fy) / d : 1.0f;
    // A cosine of 0.5 admits 60 degrees to either side. Range is measured to the creature's edge:
    // with range 100, a radius of 20 at distance 110 still passes.
    if (c < 0.5f || d - o->radius >= range) continue;
    if (traceBlocked({pos.x, pos.y, pos.z + 36.0f}, {dx, dy, o->pos.z - pos.z})) continue;
    // The lowest score wins, and facing is worth up to 32 units. A gap of 60 dead ahead scores 28
    // and beats a gap of 50 at 60 degrees, which scores 34.
    const float score = d - o->radius - 32.0f * c;
    if (!best || score <= bestScore) {
      best = o;
      bestScore = score;
    }
  }
  listDestroy(&enemy);
  if (best) listOnewayLink(&enemy, &best->listReference, best);
  return best;
}

// Steps attackAnim to the next swing. One draw is made on every call, even for modes that ignore
// it, so the synchronised sequence moves on equally whatever the weapon.
void Player::playerFindRandomAttackAnim(int wieldMode) {
  const int r = randNext(&syncRandState);
  const int n = attackAnim;
  const bool low = r < 32767;
  // The arguments are not in order of the draw: the lowest third gives a, the highest gives b and
  // the middle gives c. A draw of 30000 gives c.
  auto third = [r](int a, int b, int c) { return r < 21845 ? a : r > 43689 ? b : c; };
  int next = n;
  if (player[playerNumber & 3].characterType == 9 && (wieldMode == 0 || wieldMode == 1 || wieldMode == 5)) {
    if (wieldMode == 0) {
      switch (n) {
        case 1: next = third(2, 5, 3); break;
        case 2: next = low ? 1 : 3; break;
        case 3: next = 4; break;
        case 4: next = low ? 2 : 5; break;
        case 5: next = third(4, 1, 3); break;
        default: break;
      }
    } else if (wieldMode == 1) {
      // The tests read n, not next, so a swing set by one line is not moved on again by the
      // following one.
      if (n == 1 || n == 3) next = 2;
      if (n == 2) next = low ? 1 : 3;
    } else {
      if (n == 1) next = 2;
      if (n == 2) next = 3;
      if (n == 3) next = 1;
    }
  } else {
    switch (wieldMode) {
      case 0:
        // Swings 2 and 4 lead to an odd one and the rest lead to 2 or 4, so no swing follows
        // itself.
        next = n == 2 || n == 4 ? third(1, 5, 3) : (low ? 2 : 4);
        break;
      case 2:
      case 3:
        if (n == 1 || n == 3) next = low ? 2 : 4;
        if (n == 2 || n == 4) next = low ? 1 : 3;
        break;
      case 1:
      case 5:
        if (n == 1 || n == 3) next = 2;
        if (n == 2) next = low ? 1 : 3;
        break;
      case 7:
        next = n == 1 ? 2 : 1;
        break;
      default:
        break;
    }
  }
  attackAnim = static_cast<int8_t>(next);
}

void Player::doSlamEffect(Creature* target) {
  _modelHeader* own = getModel();
  _modelHeader* theirs = target->getModel();
  // A missing model counts as zero points, which keeps the modulo below from being reached with a
  // zero divisor.
  const int nP = own ? modelGetNmShadowPoints(own) : 0;
  const int nT = theirs ? modelGetNmShadowPoints(theirs) : 0;
  for (int i = 0; i < 100; ++i) {
    // Both draws are made whatever the counts, so that the consoles keep step.
    const int a = randNext(&syncRandState);
    const int b = randNext(&syncRandState);
    if (nP <= 0 || nT <= 0) continue;
    Point3 from, to;
    float r;
    modelGetShadowPos(own, &anim, pos, yaw, a % nP, &from, &r, nullptr, 1.0f);
    modelGetShadowPos(theirs, &target->anim, target->pos, target->yaw, b % nT, &to, &r, nullptr, 1.0f);
    Point3 v = {to.x - from.x, to.y - from.y, to.z - from.z};
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Each velocity is brought to length 30 along the line from player to target, and the particle
    // starts on the target, so the burst flies onward. Coinciding points give a still particle.
    const float k = len > 0.0f ? 30.0f / len : 0.0f;
    v = {v.x * k, v.y * k, v.z * k};
    P_AddParticle(&slamParticle, &to, &v, 0.0f);
  }
}
