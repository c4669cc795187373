// Moving a creature: one physical step with collision, gravity and water,
// spring-damped turning, steering around obstacles, knock-back, clearance
// probes and crowd counts; and, on top of them, route following, pursuit,
// flight, wandering around home and the stuck handling.
#include <cmath>
#include <cstdio>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/sound/sound.h"
#include "gamecore/props/props.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"

namespace {
constexpr float kFrame = 0.02f;  // seconds per frame
inline float len3(Point3 d) { return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z); }
inline float len2(float x, float y) { return std::sqrt(x * x + y * y); }
// Wraps the angle first, so it is measured the short way round: 60000 becomes -5536 and gives
// 5536.
inline int absAngle(int a) {
  const int d = static_cast<int16_t>(a);
  return d < 0 ? -d : d;
}
inline Point3 dirOf(int yaw, float length, float z = 0.0f) {
  return {icos(yaw) * length, isin(yaw) * length, z};
}
inline float slowFactor(int slow) { return slow >= 1 && slow <= 50 ? static_cast<float>(50 - slow) * 0.02f : 1.0f; }
// A probe's fraction: nothing hit (negative) or beyond the end counts as clear.
inline float clearFraction(float t) { return t < 0.0f || t > 1.0f ? 1.0f : t; }
// A probe along dir (already as long as the probe) asked to reach `reach`
// times dir, as the creatures ask: a hit past the probe's end counts as clear,
// so the trace stops there instead of running on for reach times its length.
inline float clearProbe(Creature* c, Point3 start, Point3 dir, float reach) {
  return clearFraction(worldHitscanWithObjects(world, start, dir, std::fmin(reach, 1.0f), c, nullptr, 3, 0));
}
}  // namespace

// Takes a velocity in units per second, adds the animation's root motion and returns moveStep's
// result bits: 1 world hit, 2 object touched, 4 come to ground. The root motion is used up here,
// so a second call in the same frame does not apply it twice. With mode bit 8 set nothing moves
// and the root motion stays.
int Creature::move2(Point3 v) {
  if (mode & 8) return 0;
  // Root motion is per frame and v per second: 0.5 becomes 25 here, and moveStep's kFrame turns it
  // back into 0.5.
  v.x += rootMotion.x * 50.0f;
  v.y += rootMotion.y * 50.0f;
  yaw = static_cast<int16_t>(yaw + rootYaw);
  // Only the velocity is dropped; moveStep still runs, so gravity and contacts go on.
  if (rootTime != 0) v = {0, 0, 0};
  lastStep = {v.x, v.y};
  rootMotion = {0, 0};
  rootYaw = 0;
  if (creatureFlags & kCreatureNoWater) {
    inWater = 0;
  } else if (inWater) {
    // A moving creature stirs the water on each call, a still one on one frame in 16. A zero
    // result ends inWater, and the test below can then find water afresh.
    if (speed >= 0.01f || (frameNm & 15) == 0)
      if (!worldPerturbWater(world, pos, 300.0f, 12.0f)) inWater = 0;
  } else if (thinkTurn8() && world && worldCheckForWater(world, pos, 12.0f, nullptr)) {
    inWater = 1;
    char name[40];
    std::snprintf(name, sizeof name, "foly_wtrsplash_sml%d.anm", 1);
    if (auto* seq = lumpQuery("fx.lmp") ? static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", name)) : nullptr) soundPlaySequence(seq, this, 0.6f);
    worldPerturbWater(world, pos, 1500.0f, 24.0f);
  }
  return moveStep(v);
}

// Works in a fixed order: sideways against the world, out of overlapping objects, then down under
// gravity onto the higher of floor and object top. The messages that use the gathered normal and
// list come last, once the position is settled.
int Creature::moveStep(Point3 v) {
  int result = 0;
  Point3 normal = {0, 0, 0};
  const Point3 step = {v.x * kFrame, v.y * kFrame, v.z * kFrame};
  if (step.x * step.x + step.y * step.y > 0.001f) {
    if (objectMoveWithWorldCollision(&pos, step, radius, 3, &normal)) result |= 1;
    objectUpdateInGrid(this);
  }
  GameObject* found[17];
  objectFindInBox({pos.x - radius, pos.y - radius, pos.z - 1000.0f}, {pos.x + radius, pos.y + radius, pos.z + 1000.0f},
                  found, 16);
  GameObject* touched[17];
  int nTouched = 0;
  const float top = pos.z + height;
  float standTop = -100000.0f;
  for (int i = 0; found[i]; ++i) {
    GameObject* o = found[i];
    if (o == this || (o->flags & kObjPassable)) continue;
    const float dx = pos.x - o->pos.x, dy = pos.y - o->pos.y;
    const float dist = len2(dx, dy);
    const float reach = radius + o->radius;
    if (!(dist + 0.001f < reach)) continue;
    bool pushed = true;
    // Heights matter only when one of the two has kObjStandableTop; otherwise the radii alone
    // decide.
    if ((o->flags | flags) & kObjStandableTop) {
      const float objTop = o->pos.z + o->height;
      if (top < o->pos.z + 3.0f || objTop < pos.z) continue;
      // A top less than 5 above the feet is a step, not a wall: with the feet at 100, an ordinary
      // object's top at 104 becomes ground, with no push and no contact, while one at 106 pushes
      // the creature out.
      if (objTop < pos.z + 5.0f) {
        if (o->flags & kObjNoBlock) {
          pushed = false;
        } else if (!(flags & kObjMovesThrough)) {
          if (objTop > standTop) standTop = objTop;
          continue;
        }
      }
    }
    if (pushed && !(o->flags & kObjNoBlock) && !(flags & (kObjPassable | kObjMovesThrough)) && dist > 0.001f) {
      // Scales the offset to the overlap: with reach 30 and dist 24, k is 0.25 and the push is 6
      // units outward. The test on dist above avoids dividing by zero when both centres coincide.
      const float k = (reach - dist) / dist;
      objectMoveWithWorldCollision(&pos, {dx * k, dy * k, 0.0f}, radius, 3, &normal);
      objectUpdateInGrid(this);
    }
    result |= 2;
    // A prediction copy (the local player run ahead) feels the contact; the
    // object it touches must not, or it wakes or shoves on this console only.
    if (!(flags & kObjPredictionCopy)) o->msg_collision(this);
    touched[nTouched++] = o;
  }
  touched[nTouched] = nullptr;
  float ground = world ? worldFindStandHeight(world, pos, radius) : -1000000.0f;
  if (standTop > ground) ground = standTop;
  // Gravity is added on each call, standing or not, so a creature at rest reaches -10.8, is put
  // back to 0 on the ground and returns bit 4 each time. An upward zVel is kept at the ground.
  zVel -= 10.8f;
  pos.z += zVel * kFrame;
  if (pos.z - 0.01f <= ground) {
    pos.z = ground;
    if (zVel < 0.0f) {
      zVel = 0.0f;
      result |= 4;
    }
  }
  if (result & 1) msg_collisionWorld(normal);
  if (result & 2) msg_moveCollision(touched);
  return result;
}

// Turns like a damped spring: turnVelocity gains 5% of the remaining angle and then loses about
// 45% of itself. From rest with 16384 to go it becomes 819, then 453, before the limit. Returns
// the angle left before this turn, which walkToward uses to judge the pace.
short Creature::turnToFace(int away, Point3 target) {
  // turnSpeed counts full turns per second: 1 gives 1310 units a frame, or about 65536 in 50
  // frames.
  const int greatest = static_cast<int>(turnSpeed * 1310.72f);
  int aim = iatan2(target.y - pos.y, target.x - pos.x);
  if (away == 1) aim += 32768;
  const int16_t diff = static_cast<int16_t>(aim - yaw);
  int tv = turnVelocity;
  tv += static_cast<int>(diff * 0.05f);
  tv -= static_cast<int>(tv * 0.4472136f);
  if (tv > greatest) tv = greatest;
  if (tv < -greatest) tv = -greatest;
  turnVelocity = static_cast<int16_t>(tv);
  if (slowAmount >= 1 && slowAmount <= 50)
    yaw = static_cast<int16_t>(yaw + static_cast<int>(turnVelocity * (50 - slowAmount) * 0.02f));
  else
    yaw = static_cast<int16_t>(yaw + turnVelocity);
  return diff;
}

int Creature::turnToFaceEnemy() {
  if (GameObject* e = enemyObject()) turnToFace(0, e->pos);
  return 0;
}

// The walking step shared by the steering functions: turn toward aim, halve
// the pace while facing well away, apply slowing, step forward.
static void walkToward(Creature* c, Point3 aim, bool halveWhenTurned) {
  const short diff = c->turnToFace(0, aim);
  float v = c->speed;
  if (halveWhenTurned && absAngle(diff) > 16000) {
    v *= 0.5f;
    // move2 adds root motion to the velocity, so it has to be halved as well.
    c->rootMotion = {c->rootMotion.x * 0.5f, c->rootMotion.y * 0.5f};
  }
  v *= slowFactor(c->slowAmount);
  c->move2(dirOf(c->yaw, v));
}

int Creature::steerToPosition(Point3 target) {
  const Point3 d = {target.x - pos.x, target.y - pos.y, target.z - pos.z};
  const float dist = len3(d);
  if (dist < radius) return 1;
  // A target this close but more than a quarter turn off counts as reached, or the creature could
  // circle it without getting nearer.
  if (thinkTurn8() && dist < 2.0f * radius && absAngle(iatan2(d.y, d.x) - yaw) > 16384) return 1;
  if (mode == 0 && thinkTurn32())
    steerOffset = wallAndObjectSteering(this, std::fmin(dist, radius + 10.0f), 2.0f * radius, nullptr);
  // A zero offset means no obstacle. Between think turns the last offset stays in use.
  const Point3 aim = steerOffset.x != 0.0f && steerOffset.y != 0.0f ? pointAdd(pos, steerOffset) : target;
  walkToward(this, aim, true);
  return 0;
}

// Probes ahead from the centre and both edges of the body and returns an offset from the position
// to walk toward, or zero when the way is free. The side chosen is kept in avoidSide until all
// three probes are clear, since choosing afresh each time could make the creature waver.
Point3 wallAndObjectSteering(Creature* c, float lookAhead, float, GameObject* goal) {
  const Point3 base = {c->pos.x, c->pos.y, c->pos.z + 13.0f};
  const Point3 fwd = dirOf(c->yaw, lookAhead, c->radius);
  auto probe = [&](Point3 start, Point3 dir, GameObject** hit) {
    float t = worldHitscanWithObjects(world, start, dir, 1.0f, c, hit, 3, 1);
    return t < 0.0f ? 1.0f : t;
  };
  GameObject* hF = nullptr;
  GameObject* hA = nullptr;
  GameObject* hB = nullptr;
  const float fF = probe(base, fwd, &hF);
  const float fA = probe(pointAdd(base, dirOf(c->yaw + 16384, c->radius)), fwd, &hA);
  const float fB = probe(pointAdd(base, dirOf(c->yaw - 16384, c->radius)), fwd, &hB);
  const float m = std::fmin(fF, std::fmin(fA, fB));
  if (fF == 1.0f && fA == 1.0f && fB == 1.0f) {
    c->avoidSide = 0;
    return {0, 0, 0};
  }
  if (c->avoidSide == 0) {
    GameObject* hSA = nullptr;
    GameObject* hSB = nullptr;
    const float fSA = probe(base, dirOf(c->yaw + 16384, c->radius + 5.0f, c->radius), &hSA);
    const float fSB = probe(base, dirOf(c->yaw - 16384, c->radius + 5.0f, c->radius), &hSB);
    // When the nearest thing ahead is the goal there is no steering, or the creature would walk
    // round what it wants to reach.
    if (goal && ((hF == goal && fF == m) || (hA == goal && fA == m) || (hB == goal && fB == m))) return {0, 0, 0};
    int side;
    if (hSA == goal && fSA < m) side = 2;
    else if (hSB == goal && fSB < m) side = 1;
    else if (fSB < 1.0f) side = 2;
    else if (fSA < 1.0f) side = 1;
    else if (fB < 1.0f) side = 2;
    else side = 1;
    c->avoidSide = side;
  }
  if (c->avoidSide == 1) return dirOf(c->yaw - 12000, 2.0f * c->radius);
  if (c->avoidSide == 2) return dirOf(c->yaw + 12000, 2.0f * c->radius);
  return {0, 0, 0};
}

// Pushes the creature along hurtYaw. move2 would add and use up the root motion, so it is set
// aside and put back for the ordinary step. The force loses 2 a call, so 10 lasts five calls.
void Creature::slideBack(float factor) {
  if (!(factor > 0.0f) || hurtForce == 0.0f || (flags & kObjNoGridDraw)) return;
  const Point2 savedMotion = rootMotion;
  const int16_t savedYaw = rootYaw;
  rootMotion = {0, 0};
  rootYaw = 0;
  const int r = move2(dirOf(hurtYaw, hurtForce * factor));
  rootMotion = savedMotion;
  rootYaw = savedYaw;
  if (hurtForce > 0.0f) hurtForce -= 2.0f;
  if (hurtForce < 0.0f) hurtForce = 0.0f;
  if (inWater || (r & 3)) return;
  // A radius below 1 would make the footprint's modulo divide by zero.
  int footprint = static_cast<int>(radius);
  if (footprint < 1) footprint = 1;
  for (int i = 0; i < 2; ++i) {
    Point3 p = {pos.x - radius * 0.5f + static_cast<float>(eRand() % footprint),
                pos.y - radius * 0.5f + static_cast<float>(eRand() % footprint),
                pos.z + static_cast<float>(eRand() % 10)};
    p.x += static_cast<float>(eRand() % 12 - 6);
    p.y += static_cast<float>(eRand() % 12 - 6);
    p.z += static_cast<float>(eRand() % 12 - 6);
    Point3 vel = pointScale(eRandv(), 10.45f);
    if (levelFlags & 0x100) addEffect(17, p);
    else P_AddParticle(&fxDust, &p, &vel, 0.0f);
  }
}

float Creature::pathIsClear(Point3 from, short y, float length) {
  return clearProbe(this, {from.x, from.y, from.z + 13.0f}, dirOf(y, length), length);
}

// Returns the worst of three parallel probes, so one edge stopped at 0.4 makes the whole corridor
// 0.4; 1 means clear to the end.
float Creature::pathIsClearForRadius(Point3 from, float halfWidth, short y, float length) {
  float best = 1.0f;
  const Point3 starts[3] = {from, pointAdd(from, dirOf(y - 16384, halfWidth)), pointAdd(from, dirOf(y + 16384, halfWidth))};
  for (const Point3& s : starts) {
    const float t = clearProbe(this, {s.x, s.y, s.z + 13.0f}, dirOf(y, length), length);
    if (t < best) best = t;
  }
  return best;
}

// Sweeps a full circle in 32 steps of 2048 and returns the first direction free for the body's
// width, or else the one that got furthest; if none gets anywhere, y comes back unchanged.
// turnPositive picks the way round, and so which free direction is met first.
short Creature::findClearPath(Point3 from, short y, char turnPositive, float lengthFactor) {
  const float length = lengthFactor * radius;
  float best = 0.0f;
  int bestYaw = y;
  int a = y;
  // Past the first direction up to 93 more probes start within a radius of
  // `from`: what they can meet is gathered once.
  TraceArea area;
  bool gathered = false;
  auto probe = [&](Point3 s, int dir) {
    const Point3 start = {s.x, s.y, s.z + 13.0f};
    if (!gathered) return clearProbe(this, start, dirOf(dir, length), length);
    return clearFraction(
        worldHitscanWithObjects(area, start, dirOf(dir, length), std::fmin(length, 1.0f), this, nullptr, 3, 0));
  };
  for (int i = 0; i < 32; ++i) {
    if (i == 1) {
      worldGatherTraceArea(area, world, from, radius * 1.01f + 1.0f, length * 1.01f + 1.0f);
      gathered = true;
    }
    float c = probe(from, a);
    // The result is the least of the three probes, so the edges are tried only while the value so
    // far can still beat best.
    if (c > best) c = std::fmin(c, probe(pointAdd(from, dirOf(a - 16384, radius)), a));
    if (c > best) c = std::fmin(c, probe(pointAdd(from, dirOf(a + 16384, radius)), a));
    if (c > best) {
      best = c;
      bestYaw = a;
    }
    if (c >= 1.0f) return static_cast<short>(a);
    a = static_cast<int16_t>(a + (turnPositive ? 2048 : -2048));
  }
  return static_cast<short>(bestYaw);
}

namespace creature {
// Counts creatures in a box reaching h each way from c, leaving out players and kObjNeverTarget
// objects; at most 128 objects are looked at.
int numInRegion(Point3 c, float h) {
  GameObject* found[129];
  objectFindInBox({c.x - h, c.y - h, c.z - h}, {c.x + h, c.y + h, c.z + h}, found, 128);
  int n = 0;
  for (int i = 0; found[i]; ++i)
    if ((found[i]->flags & (kObjCreature | kObjNeverTarget | kObjPlayer)) == kObjCreature) ++n;
  return n;
}
}  // namespace creature

// Off its think turn it gives back the last answer. It takes 4 creatures near the target to become
// crowded but only 3 to stay so, which keeps the answer from flickering; something other than the
// target must also block the probe.
int Creature::objectIsCrowded(GameObject* target, float zoneDistance, float probeLength, int wasCrowded) {
  if (!target || !thinkTurn8()) return wasCrowded;
  const int n = creature::numInRegion(target->pos, 1.75f * target->radius);
  if (!objectInZone(target, zoneDistance, 16384)) return 0;
  const Point3 d = {target->pos.x - pos.x, target->pos.y - pos.y, 0.0f};
  const float l = len2(d.x, d.y);
  const Point3 dir = l > 0.0f ? Point3{d.x / l * probeLength, d.y / l * probeLength, 0.0f} : Point3{0, 0, 0};
  GameObject* hit = nullptr;
  const float t = worldHitscanWithObjects(world, {pos.x, pos.y, pos.z + 13.0f}, dir, 1.0f, this, &hit, 3, 0);
  return n >= (wasCrowded ? 3 : 4) && t > 0.0f && t < 1.0f && hit != target ? 1 : 0;
}

// ---- routing ---------------------------------------------------------------------------
void Creature::plotRoute(Point3 goal, float range, float shootRange, int kind) {
  if (kind == 1) worldPlotRouteCantShoot(world, pos, goal, this, route, 16, shootRange);
  else if (shootRange != 0.0f) worldPlotRouteCanShoot(world, pos, goal, this, route, 16, shootRange);
  else worldPlotRouteCloseTo(world, pos, goal, this, route, 16, range);
  // An index of 16 marks a route on order: getNextRoutePoint asks for no other until msg_route
  // sets it back to 0. An answer given before this line would be lost.
  routeIndex = 16;
}

Point3 Creature::getCurrentRoutePoint() {
  if (routeIndex >= 16) return {-1.0f, -1.0f, -1.0f};
  return {static_cast<float>(route[routeIndex].x), static_cast<float>(route[routeIndex].y), -1.0f};
}

// Steps to the next point. At the end of the route, or with none, it orders a new one and returns
// 0 with x = -1; callers then head straight for their goal until the answer comes.
int Creature::getNextRoutePoint(Point3* out, Point3 goal, float range, float shootRange, int kind) {
  if (!out) return 0;
  out->x = out->y = -1.0f;
  if (routeIndex >= 16) return 0;
  if (route[routeIndex].x == -1) {
    plotRoute(goal, range, shootRange, kind);
    return 0;
  }
  ++routeIndex;
  if (routeIndex == 16 || route[routeIndex].x == -1) {
    plotRoute(goal, range, shootRange, kind);
    return 0;
  }
  out->x = static_cast<float>(route[routeIndex].x);
  out->y = static_cast<float>(route[routeIndex].y);
  return 1;
}

// Leaves an empty route at index 0 rather than 16, so the next getNextRoutePoint orders a new one
// at once.
void Creature::resetRouting() {
  routeFailures = 0;
  route[0] = {-1, -1};
  routeGoal.x = routeGoal.y = -1.0f;
  routeIndex = 0;
}

void Creature::msg_route(int result) {
  routeIndex = 0;
  if (result == 0) {
    ++routeFailures;
    route[0] = {-1, -1};
  } else {
    routeFailures = 0;
  }
}

// Picks the aim in order: round an obstacle, straight at the target when the world leaves the line
// free, else the next route point. After the step it checks progress. Returns 1 when the target is
// reached, without moving.
int Creature::steerAndRouteToPosition(Point3 target) {
  const Point3 d = {target.x - pos.x, target.y - pos.y, target.z - pos.z};
  const float dist = len3(d);
  if (dist < radius) return 1;
  const bool turn = thinkTurn8();
  if (turn && dist < 2.0f * radius && absAngle(iatan2(d.y, d.x) - yaw) > 16384) return 1;
  const float sight0 = worldHitscan(world, {pos.x, pos.y, pos.z + 13.0f}, d, 1.1f, 3);
  float sight = sight0;
  if (mode == 0 && turn)
    steerOffset = wallAndObjectSteering(this, std::fmin(dist, radius + 10.0f), 2.0f * radius, nullptr);
  Point3 aim;
  if (steerOffset.x != 0.0f && steerOffset.y != 0.0f) {
    aim = pointAdd(pos, steerOffset);
  } else {
    // While stuck, the sight is overridden to try the other method: stuckMode 0, set when the line
    // was blocked, walks straight, and 1 follows a route.
    if (clock < stuckUntil) sight = stuckMode ? 0.5f : 1.5f;
    if (sight >= 0.0f && sight <= 1.0f) {
      Point3 rp = getCurrentRoutePoint();
      // Passes over points within a radius or not reached in 150 frames; the cap of 16 bounds the
      // loop.
      for (int i = 0; i < 16; ++i) {
        if (rp.x != -1.0f && len2(rp.x - pos.x, rp.y - pos.y) >= radius && frameNm <= routePointTimer) break;
        routePointTimer = frameNm + 150;
        getNextRoutePoint(&rp, target, radius, 0.0f, 0);
        if (rp.x == -1.0f) break;
      }
      aim = rp.x == -1.0f ? target : Point3{rp.x, rp.y, pos.z};
    } else {
      aim = target;
    }
  }
  walkToward(this, aim, true);
  if (cutMode) return 0;
  const Point3 e = {pos.x - progressPos.x, pos.y - progressPos.y, pos.z - progressPos.z};
  if (e.x * e.x + e.y * e.y + e.z * e.z > 5.0f) {
    progressPos = pos;
    progressTime = clock;
  } else if (stuckUntil < clock && progressTime < clock - 250) {
    // Without progress for over 250 ticks, the other method gets a window of 200: last progress at
    // 700 and clock 1000 give stuckUntil 1200.
    stuckUntil = clock + 200;
    stuckMode = sight0 >= 0.0f && sight0 <= 1.0f ? 0 : 1;
  } else if (stuckUntil == clock && progressTime < stuckUntil - 250) {
    // Reached on the tick the window closes. In that example 700 is below 950, so the creature is
    // moved to an empty spot; progress at 1100 would have spared it.
    char found = 0;
    const Point3 spot = objectFindEmptySpot(pos, 72, static_cast<int>(radius), &found);
    if (found) {
      pos = spot;
      objectUpdateInGrid(this);
    }
  }
  return 0;
}

int Creature::steerAndRouteToEnemy() {
  GameObject* e = enemyObject();
  if (!e) {
    setState(kStateIdle);
    return 0;
  }
  return steerAndRouteToPosition(e->pos);
}

// Like steerAndRouteToPosition, but it stops stepping within reach + 5 and has no stuck handling.
// The target goes to the steering as goal so that it is not walked round, and route points expire
// after 30 frames instead of 150.
void Creature::persue2(GameObject* target, float, float reach, float shootRange) {
  if (!target) return;
  const Point3 d = {target->pos.x - pos.x, target->pos.y - pos.y, target->pos.z - pos.z};
  const float dist = len3(d);
  if (thinkTurn8())
    steerOffset = wallAndObjectSteering(this, std::fmin(dist, radius + 10.0f), 2.0f * radius, target);
  Point3 aim;
  if (steerOffset.x != 0.0f && steerOffset.y != 0.0f && dist > reach + 5.0f) {
    aim = pointAdd(pos, steerOffset);
  } else {
    const float sight = worldHitscan(world, {pos.x, pos.y, pos.z + 13.0f}, d, 1.1f, 3);
    if (sight < 0.0f || sight > 1.0f) {
      aim = target->pos;
    } else {
      for (int i = 0; i < 16; ++i) {
        if (routeGoal.x != -1.0f && len2(routeGoal.x - pos.x, routeGoal.y - pos.y) >= radius &&
            frameNm <= routePointTimer)
          break;
        routePointTimer = frameNm + 30;
        getNextRoutePoint(&routeGoal, target->pos, reach, shootRange, 0);
        if (routeGoal.x == -1.0f) break;
      }
      aim = routeGoal.x == -1.0f ? target->pos : routeGoal;
    }
  }
  const short diff = turnToFace(0, aim);
  float v = speed;
  if (absAngle(diff) > 16000) {
    v *= 0.5f;
    rootMotion = {rootMotion.x * 0.5f, rootMotion.y * 0.5f};
  }
  v *= slowFactor(slowAmount);
  if (dist > reach + 5.0f) move2(dirOf(yaw, v));
}

// Follows a route plotted with kind 1 against the threat's position. While none is ready it heads
// for routeGoal, a random spot around home, which becomes home itself near the edge of homeRange.
void Creature::flee2(GameObject* from) {
  if (!from) return;
  const Point3 h = {pos.x - homePos.x, pos.y - homePos.y, pos.z - homePos.z};
  if ((routeGoal.x == -1.0f && routeGoal.y == -1.0f) || len2(routeGoal.x - pos.x, routeGoal.y - pos.y) < radius)
    routeGoal = getSmartRandomDestination(300);
  else if (h.x * h.x + h.y * h.y + h.z * h.z > homeRange * homeRange - 400.0f)
    routeGoal = homePos;
  if (thinkTurn8()) steerOffset = wallAndObjectSteering(this, radius + 10.0f, 2.0f * radius, nullptr);
  Point3 aim;
  if (steerOffset.x != 0.0f && steerOffset.y != 0.0f) {
    aim = pointAdd(pos, steerOffset);
  } else {
    Point3 rp = getCurrentRoutePoint();
    for (int i = 0; i < 16; ++i) {
      if (rp.x != -1.0f && len2(rp.x - pos.x, rp.y - pos.y) >= radius) break;
      getNextRoutePoint(&rp, from->pos, 0.0f, homeRange, 1);
      if (rp.x == -1.0f) break;
    }
    aim = rp.x == -1.0f ? routeGoal : Point3{rp.x, rp.y, pos.z};
  }
  walkToward(this, aim, false);
}

Point3 Creature::getSmartRandomDestination(int r) {
  if (homeRange < static_cast<float>(r)) r = static_cast<int>(homeRange);
  // k is half the side of a square whose corners lie about r from home: r = 300 gives 212.
  const int k = static_cast<int>(static_cast<float>(r) * 0.707f);
  const Point3 h = {pos.x - homePos.x, pos.y - homePos.y, pos.z - homePos.z};
  const float d2 = h.x * h.x + h.y * h.y + h.z * h.z;
  if (static_cast<float>(k * k) <= d2) return homePos;
  if ((creatureFlags & kCreatureFollowAhead) && d2 > 10000.0f) return homePos;
  Point3 c = homePos;
  for (int i = 0; i < 10; ++i) {
    c.x = homePos.x + static_cast<float>((eRand() & (2 * k)) - k);
    c.y = homePos.y + static_cast<float>((eRand() & (2 * k)) - k);
    c.z = homePos.z;
    const float ground = world ? worldFindStandHeight(world, c, radius) : pos.z;
    // Only ground within 12 units of the creature's own height will do; after ten misses the last
    // spot is returned all the same.
    if (pos.z - 12.0f < ground && ground < pos.z + 12.0f) return c;
  }
  return c;
}

// Four failed plots in a row count as an unreachable destination: the route is dropped and another
// spot chosen, with 0 returned for that call.
int Creature::smartWander() {
  if (steerAndRouteToPosition(destination) == 1) setState(kStateIdle);
  if (routeFailures < 4) return 1;
  resetRouting();
  destination = getSmartRandomDestination(300);
  return 0;
}

int Creature::bFarFromHome() {
  const Point3 h = {pos.x - homePos.x, pos.y - homePos.y, pos.z - homePos.z};
  return h.x * h.x + h.y * h.y + h.z * h.z > homeRange * homeRange ? 1 : 0;
}

// Looks round a full circle from the facing direction and jumps the furthest clear way that ends
// on ground within 12 units of the present height. The random state advances once a call, whatever
// is found, and picks only the way round. If no direction serves, best stays 0 and the object
// keeps its place, though it may still turn to faceTo.
void RandomTeleportSpell(GameObject* o, Point3* faceTo, float distance) {
  syncRandState = syncRandState * 1664525u + 1013904223u;
  const int step = (syncRandState & 0x10000) ? -2048 : 2048;
  const Point3 p0 = {o->pos.x, o->pos.y, o->pos.z + 12.0f};
  int a = o->yaw;
  float best = 0.0f;
  int bestYaw = o->yaw;
  for (int i = 0; i < 32; ++i) {
    // Past the jump's end counts as clear: the trace stops there.
    const float t = clearFraction(worldHitscan(world, p0, dirOf(a, distance), 1.0f, 0));
    if (t > best) {
      const Point3 c = pointAdd(p0, dirOf(a, distance * t));
      const float h = world ? worldFindHeight(world, c, o->radius) : o->pos.z;
      if (o->pos.z - 12.0f < h && h < o->pos.z + 12.0f) {
        best = t;
        bestYaw = a;
      }
    }
    if (best >= 1.0f) break;
    a = static_cast<int16_t>(a + step);
  }
  o->pos = pointAdd(o->pos, dirOf(bestYaw, distance * best));
  objectUpdateInGrid(o);
  if (faceTo) o->yaw = iatan2(faceTo->y - o->pos.y, faceTo->x - o->pos.x);
}
