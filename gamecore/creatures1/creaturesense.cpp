// A creature's senses: who is an enemy, keeping and choosing the enemy, view
// cones with distance bands and lines of sight, the nearest player, bodies of
// its own kind, aiming ahead, alerts and the activation check.
#include <cmath>

#include "gamecore/creatures1/creature.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"

namespace {
// Narrowing to 16 bits wraps a difference to the short way round a turn of 65536 units: headings
// 32000 and -32000 differ by 64000, which wraps to -1536 and returns 1536.
inline int absAngle(int a) {
  const int d = static_cast<int16_t>(a);
  return d < 0 ? -d : d;
}
inline float dist2(Point3 a, Point3 b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}
// A line of sight is clear when nothing is hit or the hit lies beyond the target.
inline bool visible(float t) { return t < 0.0f || t > 1.0f; }
inline Creature* asCreature(GameObject* o) {
  return o && (o->flags & kObjCreature) ? static_cast<Creature*>(o) : nullptr;
}
}  // namespace

// Returns 0 for no enemy, 1 for a creature and 2 for a player, and the scored searches below start
// from that number. An uncharmed creature fights players and charmed creatures; a charmed one
// fights uncharmed creatures that are not players.
int Creature::isEnemy(GameObject* o) {
  if (!o || o == this || !(o->flags & (kObjCreature | kObjPlayer)) || (o->flags & kObjNeverTarget)) return 0;
  const bool isPlayer = o->flags & kObjPlayer;
  Creature* oc = asCreature(o);
  const bool otherCharmed = oc && !isPlayer && oc->charmTime != 0;
  if (charmTime != 0) {
    if (isPlayer || otherCharmed) return 0;
  } else if (!isPlayer && !otherCharmed) {
    return 0;
  }
  if (oc && (oc->creatureFlags & (kCreatureFriendly | kCreatureNotTarget))) return 0;
  return isPlayer ? 2 : 1;
}

// The loss test: not hurt lately, the enemy out of the home range and
// farther from home than the creature, and not touching it.
static bool enemyLost(Creature* c, GameObject* e) {
  // All four tests must hold before an enemy is dropped. A creature hurt at frame 1000 keeps its
  // enemy until frame 1400 at least, and a gap of 50 or less between the two radii keeps it too.
  const float range2 = c->homeRange * c->homeRange;
  const float eHome = dist2(e->pos, c->homePos);
  return frameNm - 400 >= c->lastHurtFrame && eHome > range2 && dist2(c->pos, c->homePos) < eHome &&
         std::sqrt(dist2(c->pos, e->pos)) > c->radius + e->radius + 50.0f;
}

// Keeps the present enemy while it still counts, falls back on the last attacker, then searches
// around home. The search runs at once when there is no enemy, otherwise only on the frames
// thinkTurn32 picks.
void Creature::updateEnemy() {
  if (mode != 0) return;
  if (confuseTime != 0 || (creatureFlags & kCreatureFriendly)) {
    listDestroy(&enemy);
    return;
  }
  GameObject* cur = nullptr;
  if (GameObject* e = enemyObject(); e && isEnemy(e)) cur = enemyLost(this, e) ? nullptr : e;
  GameObject* attacker = lastAttackerObject();
  if (!cur && attacker && isEnemy(attacker)) {
    if (dist2(attacker->pos, homePos) > 0.707f * homeRange * homeRange) cur = enemyLost(this, attacker) ? nullptr : attacker;
  }
  if (!cur || thinkTurn32()) {
    const float h = 0.707f * homeRange;
    GameObject* found[129];
    objectFindInBox({homePos.x - h, homePos.y - h, homePos.z - h}, {homePos.x + h, homePos.y + h, homePos.z + h}, found,
                    128);
    // An enemy in the box scores at least 1 and so displaces cur, which survives only if the
    // search finds no enemy.
    GameObject* best = cur;
    int bestScore = 0;
    float bestD2 = homeRange * homeRange;
    GameObject* current = enemyObject();
    for (int i = 0; found[i]; ++i) {
      int s = isEnemy(found[i]);
      if (!s) continue;
      const float d2 = dist2(found[i]->pos, pos);
      // One point each goes to being nearer than the best so far, being the last attacker and
      // being the present enemy. A creature with all three reaches 4 and beats a player who is
      // merely nearer, at 3; on equal scores the nearer wins.
      if (d2 < bestD2) ++s;
      if (found[i] == attacker) ++s;
      if (found[i] == current) ++s;
      if (s > bestScore || (s == bestScore && d2 < bestD2)) {
        best = found[i];
        bestScore = s;
        bestD2 = d2;
      }
    }
    cur = best;
  }
  setEnemy(cur);
}

// The distance band is flat, with minDist included and maxDist left out, while the sight ray keeps
// the height difference. y is the heading of the cone's middle and halfAngle the limit to either
// side.
int Creature::pointInZone(Point3 p, float minDist, float maxDist, short y, short halfAngle) {
  const float dx = p.x - pos.x, dy = p.y - pos.y;
  if (absAngle(iatan2(dy, dx) - y) >= halfAngle) return 0;
  const float d = std::sqrt(dx * dx + dy * dy);
  if (d < minDist || d >= maxDist) return 0;
  return visible(worldHitscan(world, {pos.x, pos.y, pos.z + height}, {dx, dy, p.z - pos.z}, 1.1f, 3)) ? 1 : 0;
}

int Creature::objectInZone(GameObject* o, float range, short halfAngle) {
  if (!o) return 0;
  const Point3 d = {o->pos.x - pos.x, o->pos.y - pos.y, (o->pos.z + o->height * 0.5f) - (pos.z + height * 0.5f)};
  if (absAngle(iatan2(d.y, d.x) - yaw) >= halfAngle) return 0;
  if (std::sqrt(d.x * d.x + d.y * d.y) - o->radius >= range) return 0;
  return visible(worldHitscan(world, {pos.x, pos.y, pos.z + height}, d, 1.1f, 3)) ? 1 : 0;
}

// lead multiplies the enemy's last step, so angle, distance and sight are all tested at the point
// it is heading for. The band widens by the enemy's radius at both ends: 50 to 200 with radius 15
// becomes 35 to 215.
int Creature::enemyInZone2(float minDist, float maxDist, short y, short halfAngle, float lead, int ignoreFlagged) {
  GameObject* e = enemyObject();
  if (!e) return 0;
  Point3 p = e->pos;
  if (lead != 0.0f)
    if (Creature* ec = asCreature(e)) {
      p.x += ec->lastStep.x * lead;
      p.y += ec->lastStep.y * lead;
    }
  const Point3 d = {p.x - pos.x, p.y - pos.y, p.z - pos.z};
  if (absAngle(iatan2(d.y, d.x) - y) >= halfAngle) return 0;
  const float dist = std::sqrt(d.x * d.x + d.y * d.y);
  if (dist < minDist - e->radius || dist >= maxDist + e->radius) return 0;
  return visible(worldHitscan(world, {pos.x, pos.y, pos.z + height * 0.5f}, d, 1.1f, ignoreFlagged ? 0 : 3)) ? 1 : 0;
}

// A charmed creature scores the enemies around it, while an uncharmed one considers players alone
// and takes the nearest in sight.
GameObject* Creature::alternateEnemyInZone(float minDist, float maxDist, short y, short halfAngle) {
  auto middleVector = [&](GameObject* o) {
    return Point3{o->pos.x - pos.x, o->pos.y - pos.y, (o->pos.z + o->height * 0.5f) - (pos.z + height * 0.5f)};
  };
  const Point3 eye = {pos.x, pos.y, pos.z + height};
  if (charmTime != 0) {
    const float h = 1.4f * maxDist;
    GameObject* found[129];
    objectFindInBox({pos.x - h, pos.y - h, pos.z - h}, {pos.x + h, pos.y + h, pos.z + h}, found, 128);
    GameObject* best = nullptr;
    int bestScore = 0;
    float bestD2 = maxDist * maxDist;
    for (int i = 0; found[i]; ++i) {
      GameObject* o = found[i];
      int s = isEnemy(o);
      if (!s) continue;
      const float d2 = dist2(o->pos, pos);
      if (d2 < minDist * minDist) continue;
      const Point3 d = middleVector(o);
      if (absAngle(iatan2(d.y, d.x) - y) > halfAngle) continue;
      if (!visible(worldHitscan(world, eye, d, 1.1f, 3))) continue;
      if (d2 < bestD2) ++s;
      if (o == lastAttackerObject()) ++s;
      if (o == enemyObject()) ++s;
      if (s > bestScore || (s == bestScore && d2 < bestD2)) {
        best = o;
        bestScore = s;
        bestD2 = d2;
      }
    }
    return best;
  }
  GameObject* best = nullptr;
  float bestDist = maxDist;
  for (int i = 0; i < nmPlayers && i < 4; ++i) {
    Creature* p = creaturePlayer[i];
    if (!p || (p->flags & kObjNeverTarget)) continue;
    const Point3 d = middleVector(p);
    if (absAngle(iatan2(d.y, d.x) - y) >= halfAngle) continue;
    const float dist = std::sqrt(d.x * d.x + d.y * d.y);
    if (!(dist < bestDist && dist < maxDist + p->radius && minDist - p->radius <= dist)) continue;
    // The ray is cast last, so only a player already nearer than the best so far costs a trace.
    if (!visible(worldHitscan(world, eye, d, 1.1f, 3))) continue;
    best = p;
    bestDist = dist;
  }
  return best;
}

// Returns the first match in the box, not the nearest. typeid compares the exact class, so a kind
// derived from this one does not count as its own.
GameObject* Creature::ISeeDeadPeople(float range) {
  GameObject* found[257];
  objectFindInBox({pos.x - range, pos.y - range, pos.z - range}, {pos.x + range, pos.y + range, pos.z + range}, found,
                  256);
  for (int i = 0; found[i]; ++i) {
    GameObject* o = found[i];
    if ((o->flags & 0x2A) != 0x28) continue;
    if (!(static_cast<Creature*>(o)->anim.flags & kAnimHeldEnd)) continue;
    if (typeid(*o) == typeid(*this)) return o;
  }
  return nullptr;
}

int8_t getClosestLivingPlayer(Point3 p, float range) {
  int8_t best = -1;
  float bestD2 = range * range;
  for (int i = 0; i < nmPlayers && i < 4; ++i) {
    Creature* c = creaturePlayer[i];
    if (!c || (c->flags & kObjNeverTarget)) continue;
    const float d2 = dist2(c->pos, p);
    if (d2 < bestD2) {
      bestD2 = d2;
      best = static_cast<int8_t>(i);
    }
  }
  return best;
}

// Leads players only. Flight time comes from the present distance and is not refined for the moved
// point: 300 away at speed 10 gives 30, so a last step of 2 shifts the aim by 60. A null target
// gives 0, which is also a valid yaw.
short Creature::creatureFindLeadYaw(GameObject* target, float projectileSpeed) {
  if (!target) return 0;
  Point3 p = target->pos;
  if ((target->flags & kObjPlayer) && (target->flags & kObjCreature) && projectileSpeed != 0.0f) {
    const float t = std::sqrt((p.x - pos.x) * (p.x - pos.x) + (p.y - pos.y) * (p.y - pos.y)) / projectileSpeed;
    p.x += static_cast<Creature*>(target)->lastStep.x * t;
    p.y += static_cast<Creature*>(target)->lastStep.y * t;
  }
  return static_cast<short>(iatan2(p.y - pos.y, p.x - pos.x) + (eRand() % 1800) - 900);
}

// Unlike creatureFindLeadYaw, this leads an enemy creature whether or not it is a player, adds no
// scatter and aims at half height. A null out just asks whether there is an enemy.
int Creature::findEnemyLeadPosition(float projectileSpeed, Point3* out) {
  GameObject* e = enemyObject();
  if (!e) return 0;
  Point3 p = e->pos;
  if (Creature* ec = asCreature(e); ec && projectileSpeed != 0.0f) {
    const float t = std::sqrt((p.x - pos.x) * (p.x - pos.x) + (p.y - pos.y) * (p.y - pos.y)) / projectileSpeed;
    p.x += ec->lastStep.x * t;
    p.y += ec->lastStep.y * t;
  }
  p.z += e->height * 0.5f;
  if (out) *out = p;
  return 1;
}

// The area is a box, so objects near its corners get the alert from beyond range. The source is
// not filtered out if it stands inside.
void sendAlertMessage(int kind, float range, Point3 p, GameObject* source) {
  GameObject* found[129];
  objectFindInBox({p.x - range, p.y - range, p.z - range}, {p.x + range, p.y + range, p.z + range}, found, 128);
  for (int i = 0; found[i]; ++i) found[i]->msg_alert(kind, range, p, source);
}

int Creature::objectActivationCheck(int r) {
  // The old value must be saved first: it feeds the check and lets the script step below fire only
  // on a change.
  wasActive = active;
  if (creatureFlags & kCreatureWideActivation) r = 44000;
  active = objectActiveProcessing(this, wasActive, r) ? 1 : 0;
  if ((flags & 0xC00000) && active != wasActive) {
    if (char* s = findTagString(active ? "followFoundScript" : "followLostScript", 0)) scriptStart(s);
  }
  if (!active) animResetFramestates(&anim);
  return active;
}
