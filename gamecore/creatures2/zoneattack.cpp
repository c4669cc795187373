/*
 * Chooses a creature's attack from a table of zones. zoneFirstMatch takes the table's order as
 * priority, and zoneChooseAttack turns the rule it returns into an attack number.
 */
#include "gamecore/creatures2/zoneattack.h"

#include "gamecore/creatures1/creature.h"

const ZoneRule* zoneFirstMatch(Creature* c, const ZoneRule* rules, int count, int lastAttack, float lead,
                               GameObject** found) {
  for (int i = 0; i < count; ++i) {
    const ZoneRule& z = rules[i];
    if (z.notTwice && z.attack == lastAttack) continue;
    const float lo = z.minDist + ((z.fromRadius & kZoneMinFromRadius) ? c->radius : 0.0f);
    const float hi = z.maxDist + ((z.fromRadius & kZoneMaxFromRadius) ? c->radius : 0.0f);
    const short centre = static_cast<short>(c->yaw + z.yawOffset);
    GameObject* hit = nullptr;
    switch (z.who) {
      case ZoneWho::Enemy:
        if (c->enemyInZone2(lo, hi, centre, z.halfAngle, lead, 0)) hit = c->enemyObject();
        break;
      // Only the far distance and the angle count here; the near distance, yaw offset and lead are
      // ignored.
      case ZoneWho::EnemyNear:
        if (c->objectInZone(c->enemyObject(), hi, z.halfAngle)) hit = c->enemyObject();
        break;
      case ZoneWho::Other:
        hit = c->alternateEnemyInZone(lo, hi, centre, z.halfAngle);
        break;
    }
    if (!hit) continue;
    // Written only on a match, so without one the caller's value stays.
    if (found) *found = hit;
    return &z;
  }
  return nullptr;
}

int zoneChooseAttack(Creature* c, const ZoneRule* rules, int count, int lastAttack, float lead, GameObject** found) {
  const ZoneRule* z = zoneFirstMatch(c, rules, count, lastAttack, lead, found);
  if (!z) return -1;
  if (z->chance >= 100) return z->attack;
  // With a chance of 30, draws 0 to 29 give `attack` and 30 to 99 `otherAttack`. A chance of 100
  // returns earlier and uses up no random number.
  return static_cast<int>(c->eRand() % 100) < z->chance ? z->attack : z->otherAttack;
}
