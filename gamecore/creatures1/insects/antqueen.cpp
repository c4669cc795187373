/*
 * Runs a boss ant that fights on foot and in the air, and the homing wave it sends out. msg_run
 * advances the animation, refreshes the enemy and hands the animation's event bits to runFrame,
 * which acts for the current state and leaves it through setState. setState starts the animations
 * and timers that runFrame then waits on, so the two switches must change together. flightEndTime
 * drives the cycle of walking, flying, evading and landing. A wave is an object of its own that
 * follows its target until its time runs out or the target is gone.
 */
#include "gamecore/creatures1/insects/antqueen.h"

#include <algorithm>
#include <cstdio>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/item.h"
#include "gamecore/skills/skill.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/world.h"

// The order matters, because rows are picked by index: addLayers takes the left and right variants
// as the two rows after the main one, and the constructor loops from the centre tail row to the
// right one. The null entry ends the table.
GameObject::resourceMap antQueenResourceMap[] = {
    {"antqueen.lmp"},   {"antqueen.vif"},      {"antqueen.tex"},       {"attack1.anm"},  {"attack2_center.anm"},
    {"attack2_left.anm"}, {"attack2_right.anm"}, {"fly.anm"},          {"fly_left.anm"}, {"fly_right.anm"},
    {"hit_back.anm"},   {"hit_front.anm"},     {"hit_left.anm"},       {"hit_right.anm"}, {"hover.anm"},
    {"idle_a.anm"},     {"idle_b.anm"},        {"idle_c.anm"},         {"landing.anm"},  {"sting.anm"},
    {"takeoff.anm"},    {"walk.anm"},          {"walk_left.anm"},      {"walk_right.anm"}, {"death.anm"},
    {nullptr}};

ParticleDef AntWaveParticle1(2, 83, 74, 224, 31, 43, 31, 214, 82.17f, 74.714f, 0.0f, 1, 3, 2, nullptr);

static CreatureClassRegistration antQueenRole(typeid(AntQueen), kRoleBoss | kRoleBossDrops);

namespace {

// Starting the fight and showing the health must use the same key, so that both mean the same
// meter.
constexpr const char* kMeterKey = "AntQueen";
constexpr uint32_t kBlownApart = 0x2;

// The test of a comes first because a row that failed to load is null too, and would otherwise
// match a slot without an animation.
bool isTurnLayer(const AnimationHeader* a, const AnimationHeader* x, const AnimationHeader* y) {
  return a && (a == x || a == y);
}

}  // namespace

AntQueen::AntQueen(Point3 position, short y, char** tagList)
    : Creature(position, y, antQueenResourceMap, 4.0f, tagList) {
  eRand();  // the draw of the hit points the parameters replace
  cullRadius = 55;
  creatureType = 19;
  speed = 140.0f;
  turnSpeed = 1.2f;
  radius = 45.0f;
  resistances[0] = 0.4f;
  creatureFlags |= kCreatureInsectGore | kCreatureNoBodyEffects | kCreatureSoundExoskeleton;
  damageTaken = 0.0f;
  // Has two uses: in the air it is the clock value that ends the flight, on the ground the
  // earliest one for the next takeoff. Setting it to 0 ends a flight at once.
  flightEndTime = 150;
  active = 0;
  state = 0;
  // The first wave is due 150 to 299 updates from now.
  nextWaveTime = clock + static_cast<int>(eRand() % 150) + 150;
  setParameters(48.0f, 1.4f, 4.0f, 4.2f, 10.5f, 1);
  chunkSelection = 0;
  setActiveChunks();
  animInitState(&anim);
  if (AnimationHeader* a = animationRow(kAntQueenIdleA)) animAdd(&anim, a, kAnimLoop);
  objectAddToSlowRunList(this);
  // Event 1 in the bite, tail and sting rows is the moment of the strike: runFrame deals their
  // damage only on an update whose events have bit 1 set.
  setAnimEventFlags(kAntQueenAttack1, 1, 0.2f, 0, 0, 0, 0, 0, 0);
  for (int row = kAntQueenTailCentre; row <= kAntQueenTailRight; ++row)
    setAnimEventFlags(row, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kAntQueenStingRow, 1, 0.2f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

AntQueen::~AntQueen() = default;

GameObject* AntQueen::clone() { return objectCopyOf(*this); }

void AntQueen::msg_trigger(int) {
  char music[32];
  // The two low random bits plus one pick track 1 to 4.
  std::snprintf(music, sizeof music, "mx_boss_generic%d_l.vag", static_cast<int>(eRand() & 3) + 1);
  kindStartBossFight(this, kMeterKey, music);
}

void AntQueen::msg_hurt(float damage, GameObject* attacker, int kinds) {
  // The base class takes the damage first, so the meter shows the health that is left.
  Creature::msg_hurt(damage, attacker, kinds);
  kindShowBossHealth(this, kMeterKey);
}

void AntQueen::msg_draw() {
  modelSetShadowScale(2.0f);
  const int16_t trueYaw = yaw;
  // The twist is for the picture only. The true yaw comes back after the draw, since steering and
  // the attack arcs read it.
  yaw = static_cast<int16_t>(yaw - twist);
  draw(getModel(), static_cast<_texture*>(resource(kAntQueenTexture)), nullptr);
  yaw = trueYaw;
  modelResetOptionalParams();
}

// Adds the straight animation with its left and right variants. The side layers start without the
// 0.4 the main one gets; addTurnAnimation sets their weights from the lean.
void AntQueen::addLayers(int mainRow) {
  const int rows[3] = {mainRow, mainRow + 1, mainRow + 2};
  for (int i = 0; i < 3; ++i)
    if (AnimationHeader* a = animationRow(rows[i]))
      animAddHairy(&anim, a, 0.0f, 0.0f, i == 0 ? 0.4f : 0.0f, 1.0f, 0.0f, i == 0 ? 0x203 : 0x201);
}

void AntQueen::addTurnAnimation() {
  const float t = std::clamp(static_cast<float>(turnVelocity) / 512.0f, -1.0f, 1.0f);
  leanSpeed += (t - lean) * 0.09f;
  lean += leanSpeed;
  leanSpeed -= leanSpeed * 0.96f;
  twist = static_cast<int16_t>(2.0f * lean * 2177.0f);
  const float w = 2.0f * lean;
  AnimationHeader *wl = animationRow(kAntQueenWalkLeft), *fl = animationRow(kAntQueenFlyLeft);
  AnimationHeader *wr = animationRow(kAntQueenWalkRight), *fr = animationRow(kAntQueenFlyRight);
  for (int i = 0; i < anim.count; ++i) {
    animComponent& c = anim.slots[i];
    if (isTurnLayer(c.anim, wl, fl)) c.inWeight = w > 0.0f ? w : 0.0f;
    else if (isTurnLayer(c.anim, wr, fr)) c.inWeight = w > 0.0f ? 0.0f : -w;
  }
}

// Used by states that don't steer by the lean: the side layers get a negative rate instead of
// being cut off. lean and twist keep their last values until addTurnAnimation runs again.
void AntQueen::subTurnAnimation() {
  AnimationHeader *wl = animationRow(kAntQueenWalkLeft), *fl = animationRow(kAntQueenFlyLeft);
  AnimationHeader *wr = animationRow(kAntQueenWalkRight), *fr = animationRow(kAntQueenFlyRight);
  for (int i = 0; i < anim.count; ++i) {
    animComponent& c = anim.slots[i];
    if (isTurnLayer(c.anim, wl, fl) || isTurnLayer(c.anim, wr, fr)) c.inRate = -0.04f;
  }
}

// Tries ten random points 300 to 600 units from the enemy along each axis' scale, and falls back
// to her own position when none fits or there is no enemy.
Point3 AntQueen::findEvadeDestination() {
  GameObject* e = enemyObject();
  if (!e) return pos;
  for (int i = 0; i < 10; ++i) {
    const short a = static_cast<short>(eRand());
    const float rx = 300.0f + 300.0f * eRandf();
    const float ry = 300.0f + 300.0f * eRandf();
    const Point3 c = {e->pos.x + icos(a) * rx, e->pos.y + isin(a) * ry, pos.z};
    const short back = static_cast<short>(yaw - 32767);
    // The ground is tested 150 units behind the candidate, as seen along her present yaw, and must
    // lie within 12 units of her own height, which rules out ledges and pits there.
    Point3 probe = {c.x + icos(back) * 150.0f, c.y + isin(back) * 150.0f, c.z};
    const float h = worldFindHeight(world, probe, radius);
    if (h > pos.z - 12.0f && h < pos.z + 12.0f) return c;
  }
  return pos;
}

// Splits the circle of 65536 into quarters, using unsigned wraparound to test a range with one
// comparison. For example 0 gives back, 16384 right, -16384 left and 32767 front.
int AntQueen::hitRowFor(int16_t h) {
  const uint16_t u = static_cast<uint16_t>(h);
  if (static_cast<uint16_t>(u + 8191) < 16383) return kAntQueenHitBack;
  if (static_cast<uint16_t>(u - 8193) < 16383) return kAntQueenHitRight;
  if (h >= -24575 && h < -8192) return kAntQueenHitLeft;
  return kAntQueenHitFront;
}

// Takes the enemy's angle relative to her rear. Up to 2000 either way, about 11 degrees, counts as
// centre.
int AntQueen::tailRowFor(int16_t d) {
  if (d >= 2001) return kAntQueenTailRight;
  if (d < -2000) return kAntQueenTailLeft;
  return kAntQueenTailCentre;
}

void AntQueen::poisonDescription(item::description* d) {
  kindAddRampAttribute(this, d, kSkillPoisonWeapons, 23, false);
}

void AntQueen::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  objectActivationCheck(600);  // she never pauses
  // The events must come from this update's advance, or a strike would land on the wrong frame.
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.5f);
  updateEnemy();
  runFrame(events);
}

void AntQueen::runFrame(int events) {
  GameObject* e = enemyObject();
  switch (state) {
    case kStateIdle:
      subTurnAnimation();
      // Pursuit adds three walk layers, so it waits until few are left playing.
      if (near() && fewLayers()) setState(kStatePursue);
      else if (stateTimer < clock) setState(kStateWander);
      break;
    case kStateWander:
      addTurnAnimation();
      if (near()) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue: {
      addTurnAnimation();
      if (!e) {
        setState(kStateIdle);
        break;
      }
      if (nextWaveTime < clock && near()) {
        setState(kQueenAntWave);
        break;
      }
      // Rolled anew on each update: three times in four she tries the bite, otherwise the tail. If
      // the chosen attack can't reach, she keeps walking and may take off.
      const bool r = (eRand() & 3) != 0;
      if (r && inReach()) setState(kQueenAntBite);
      else if (!r && behind()) setState(kQueenAntTail);
      else {
        steerAndRouteToEnemy();
        if (flightEndTime < clock && fewLayers()) setState(kQueenAntFly);
      }
      break;
    }
    case kStatePursueIdle: {
      const bool r = (eRand() & 3) != 0;
      if (r && inReach()) setState(kQueenAntBite);
      else if (!r && behind()) setState(kQueenAntTail);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    }
    case kQueenAntBite:
      subTurnAnimation();
      if (e) {
        if (events & 1) {
          produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 0x40008, nullptr);
          hitDelivered = 1;
        }
        // She tracks the enemy only until the strike, so the rest of the bite keeps its direction.
        if (!hitDelivered) turnToFaceEnemy();
      }
      // Bit 8 is what setState passes with the attack's one-shot; once it clears, the animation is
      // over.
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kStateHit:
      subTurnAnimation();
      if (!(anim.flags & 16) && fewLayers()) setState(kStatePursue);
      break;
    case kStateStunned:
      if (stunUntil < clock) setState(kStatePursue);
      break;
    case kStateDead:
      subTurnAnimation();
      if ((events & 1) && !(flags & kBlownApart)) {
        const Point3 at = {pos.x + icos(yaw), pos.y + isin(yaw), pos.z};
        const short turn = static_cast<short>(eRand());
        floorAdd(at, turn, static_cast<float>((eRand() & 3) + 15), 6, 1);
      }
      // She stays on the run list until the death animation holds its last frame, so that the
      // floor mark and the music fade still happen.
      if (anim.flags & kAnimHeldEnd) {
        soundFadeStream(0);
        objectRemoveFromRunList(this);
      }
      break;
    case kQueenAntEvade:
      addTurnAnimation();
      if (!e) {
        setState(kStateIdle);
      } else if (flightEndTime < clock) {
        // With the flight time used up she turns on the spot, and lands only once the enemy is
        // within 500 units and in a narrow arc ahead.
        turnToFaceEnemy();
        if (enemyInZone(500.0f, 3000)) setState(kQueenAntLand);
      } else if (!(anim.flags & 8)) {
        // Arriving, or more than 30 routing failures, ends the flight early, so an unreachable
        // point can't keep her in the air.
        if (steerAndRouteToPosition(destination) || routeFailures >= 31) flightEndTime = 0;
      }
      break;
    case kQueenAntFly:
      addTurnAnimation();
      if (!e) setState(kStateIdle);
      else if (flightEndTime < clock) setState(kQueenAntEvade);
      else if (anim.flags & 8) break;
      else if (inReach()) {
        setState(kQueenAntSting);
        // After one sting in three the flight counts as over, so the return to the fly state leads
        // straight on to evading.
        if (eRand() % 3 == 0) flightEndTime = 0;
      } else if (beside()) turnToFaceEnemy();
      else steerAndRouteToEnemy();
      break;
    case kQueenAntSting:
    case kQueenAntStingEvade:
      subTurnAnimation();
      if (e) {
        if (events & 1) {
          item::description poison;
          poisonDescription(&poison);
          produceMeleeDamage(40.0f, minDamage, maxDamage, attackRating, 0x10004, &poison);
        }
        turnToFaceEnemy();
      }
      if (!(anim.flags & 8)) setState(state == kQueenAntStingEvade ? kQueenAntEvade : kQueenAntFly);
      break;
    case kQueenAntLand:
      subTurnAnimation();
      if (!(anim.flags & 8) && fewLayers()) setState(kStatePursue);
      break;
    case kQueenAntWave:
      subTurnAnimation();
      // The equality sends one wave per visit. With a timer set 130 updates ahead, it leaves after
      // 30 and she waits out the other 100.
      if (e && clock == stateTimer - 100) sendWave();
      if (stateTimer < clock && fewLayers()) setState(kStatePursue);
      break;
    case kQueenAntTail:
      subTurnAnimation();
      if (events & 1) {
        item::description poison;
        poisonDescription(&poison);
        // Strikes behind her: adding 32767 to the yaw is half a turn.
        produceGeneralDamage(0.0f, 40.0f, static_cast<short>(yaw + 32767), 3000, minDamage, maxDamage, attackRating,
                             0x40008, &poison);
      }
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    default:
      break;
  }
}

void AntQueen::sendWave() {
  GameObject* e = enemyObject();
  const Point3 at = {pos.x + icos(yaw) * (radius + 10.0f), pos.y + isin(yaw) * (radius + 10.0f), pos.z};
  creatureNew<AntWave>(e, at, yaw, 500);
}

void AntQueen::setState(int s) {
  // Takes the state by address and may end the call, so s is read only after it.
  if (setStateProcessing(&s)) return;
  const int previous = state;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + static_cast<int>(eRand() % 100);
      blendToRow(kAntQueenIdleA, 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      speed = 140.0f;
      blendToRow(kAntQueenWalk, 0.3f, 3);
      break;
    case kStatePursue:
      // Bite, hit and tail lay a one-shot over the layers already playing, so coming back from
      // them keeps the route and adds no second set of walk layers.
      if (previous != kQueenAntBite && previous != kStateHit && previous != kQueenAntTail) {
        resetRouting();
        speed = 140.0f;
        addLayers(kAntQueenWalk);
      }
      creatureFlags |= kCreatureWideActivation;
      break;
    case kStatePursueIdle:
      blendToRow(kAntQueenIdleB, 0.1f, 3);
      break;
    case kQueenAntBite:
      oneShotRow(kAntQueenAttack1, 0.1f, 0.1f, 8);
      hitDelivered = 0;
      break;
    case kStateHit:
      // In the air, while stunned or in the middle of a bite, a hit changes nothing: the old state
      // stays and no hit animation starts.
      if (previous == kQueenAntEvade || previous == kQueenAntFly || previous == kQueenAntSting ||
          previous == kStateStunned || (previous == kQueenAntBite && (anim.flags & 8)))
        s = previous;
      else
        oneShotRow(hitRowFor(hurtYaw), 0.1f, 0.1f, 16);
      break;
    case kStateStunned:
      blendToRow(kAntQueenIdleA, 0.3f, 3);
      break;
    case kStateDead:
      dropTreasure(pos, yaw, 36, 2, 5.0f, 1.0f, 5.0f, 1.0f, nullptr);
      blendToRow(kAntQueenDeath, 0.4f, 0x16);
      // Without a fly layer she is on the ground, and a takeoff is played over the death
      // animation.
      if (AnimationHeader* fly = animationRow(kAntQueenFly); !fly || !animGetAnimComponent(&anim, fly))
        oneShotRow(kAntQueenTakeoff, 0.1f, 0.1f, 8);
      // Set early so that death() already finds her in the dead state.
      state = static_cast<int16_t>(s);
      death();
      break;
    case kQueenAntEvade:
      speed = 240.0f;
      flightEndTime = clock + static_cast<int>(eRand() % 100) + 150;
      resetRouting();
      destination = findEvadeDestination();
      // Coming from flight or a sting she is airborne already, so the fly layers and the takeoff
      // aren't added twice.
      if (previous != kQueenAntFly && previous != kQueenAntSting) {
        addLayers(kAntQueenFly);
        oneShotRow(kAntQueenTakeoff, 0.1f, 0.1f, 8);
      }
      break;
    case kQueenAntFly:
      speed = 240.0f;
      resetRouting();
      // Coming back from a sting or an evasion keeps the old flightEndTime, so stinging can't
      // prolong the flight.
      if (previous != kQueenAntEvade && previous != kQueenAntSting) {
        flightEndTime = clock + static_cast<int>(eRand() % 150) + 250;
        addLayers(kAntQueenFly);
        oneShotRow(kAntQueenTakeoff, 0.1f, 0.1f, 8);
      }
      break;
    case kQueenAntSting:
    case kQueenAntStingEvade:
      oneShotRow(kAntQueenStingRow, 0.1f, 0.1f, 8);
      hitDelivered = 0;
      break;
    case kQueenAntLand:
      flightEndTime = clock + static_cast<int>(eRand() % 150) + 150;
      blendToRow(kAntQueenIdleB, 0.1f, 3);
      oneShotRow(kAntQueenLanding, 0.1f, 0.1f, 8);
      break;
    case kQueenAntWave:
      nextWaveTime = clock + static_cast<int>(eRand() % 150) + 150;
      blendToRow(kAntQueenIdleB, 0.1f, 3);
      oneShotRow(kAntQueenIdleC, 0.1f, 0.1f, 8);
      stateTimer = clock + static_cast<int>(eRand() % 50) + 100;
      break;
    case kQueenAntTail:
      // Without an enemy no one-shot starts.
      if (GameObject* e = enemyObject()) {
        int row = kAntQueenTailCentre;
        if (behind()) {
          // Half a turn is added to measure from her rear. With yaw 0 and the enemy at -30000 this
          // gives 2767, the right tail row.
          const int16_t d = static_cast<int16_t>(iatan2(e->pos.y - pos.y, e->pos.x - pos.x) - yaw + 32767);
          row = tailRowFor(d);
        }
        oneShotRow(row, 0.1f, 0.1f, 8);
      }
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

GameObject* makeAntQueen(Point3 pos, short yaw, char** tags) { return creatureMake<AntQueen>(pos, yaw, tags); }

// ---- ant wave ---------------------------------------------------------------------------

AntWave::AntWave(GameObject* t, Point3 position, short y, int lifetime)
    : Creature(position, y, nullptr, 10000.0f, nullptr) {
  turnSpeed = 0.6f;
  speed = 100.0f;
  // Distance is measured between centres, so this reaches 10 units past the target's own radius. A
  // null target leaves 10.
  radius = (t ? t->radius : 0.0f) + 10.0f;
  startClock = clock;
  endClock = clock + lifetime;
  flags |= kObjPassable;
  kindLink(&targetLink, t);
  objectAddToRunList(this);
}

AntWave::~AntWave() { listDestroy(&targetLink); }

GameObject* AntWave::clone() { return objectCopyOf(*this); }

GameObject* AntWave::target() const { return kindLinked(targetLink); }

void AntWave::msg_run() {
  if (everyFrame(nullptr)) return;
  GameObject* t = target();
  // The link yields null once there is no target, and the wave then goes at once. Nothing may
  // touch a member after the delete.
  if (!t) {
    delete this;
    return;
  }
  persue2(t, 500.0f, 1.0f, 0.0f);
  // Hurts on every 50th clock value only, so a life of 500 updates allows about ten hits of 1
  // point.
  if (clock % 50 == 0 && kindLength(kindSub(t->pos, pos)) < radius) t->msg_hurt(1.0f, this, 0x100);
  if (endClock < clock) delete this;
}

void AntWave::msg_draw() {
  // One particle on every third clock value, moved off the centre by a random vector scaled by 10,
  // makes up the wave's whole look.
  if (clock % 3 != 0) return;
  const Point3 u = eRandv();
  Point3 at = kindAdd(pos, kindScale(u, 10.0f));
  Point3 v = {0, 0, 0};
  P_AddParticle(&AntWaveParticle1, &at, &v, 0.0f);
}
