// The bosses' attack choice: a table of zones around the creature, tried in
// order, the first one that holds naming the attack. A zone may be barred
// from choosing the attack that was chosen last ("not twice"), so that the
// same sweep or charge does not come twice in a row. The tables are data:
// each boss keeps its own beside its class.
#pragma once

#include <cstdint>

class Creature;
class GameObject;

// Who a zone looks for.
enum class ZoneWho : uint8_t {
  Enemy,      // the enemy, led by its last step (enemyInZone2)
  EnemyNear,  // the enemy by its near edge, no lead (enemyInZone)
  Other,      // any other target (alternateEnemyInZone)
};

// Distances measured from the creature's radius: the table's number is
// added to it.
enum : uint8_t {
  kZoneMinFromRadius = 1,
  kZoneMaxFromRadius = 2,
};

struct ZoneRule {
  ZoneWho who;
  bool notTwice;        // skipped while `attack` was the last attack
  uint8_t fromRadius;   // kZoneMinFromRadius | kZoneMaxFromRadius
  float minDist, maxDist;
  int16_t yawOffset;    // the zone's centre, from the facing
  int16_t halfAngle;
  int16_t attack;       // the state the zone chooses
  // Below 100: the zone chooses `attack` when a draw of 0-99 falls below
  // `chance`, else `otherAttack`.
  int16_t chance = 100;
  int16_t otherAttack = 0;
};

// The first rule of the table that holds, or null. `lead` is the enemy's
// lead of the Enemy zones; `found` (when given) receives the target an Other
// zone found, or the enemy.
const ZoneRule* zoneFirstMatch(Creature* c, const ZoneRule* rules, int count, int lastAttack, float lead,
                               GameObject** found = nullptr);

// The attack of the first rule that holds (its chance drawn from the
// creature's own random state), or -1 when none holds.
int zoneChooseAttack(Creature* c, const ZoneRule* rules, int count, int lastAttack, float lead,
                     GameObject** found = nullptr);

template <int N>
int zoneChooseAttack(Creature* c, const ZoneRule (&rules)[N], int lastAttack, float lead,
                     GameObject** found = nullptr) {
  return zoneChooseAttack(c, rules, N, lastAttack, lead, found);
}
