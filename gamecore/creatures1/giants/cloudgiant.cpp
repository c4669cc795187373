/*
 * Drives the giant by a state machine: msg_run advances the animation, reads the event bits it
 * returns and lets the current state act on them, while setState picks the animation and resets
 * the timers for each new state. A strike, throw or quake therefore lands at a marked moment of
 * its animation, not when the state begins. The king's bolt is shared state: hasBolt means held,
 * boltFlying means thrown, and boltLightning is the handle of the drawn arc, which boltUpkeep
 * moves at the end of a full run. Slamming the bolt hands over to a separate BoltGoRound object
 * that lives and deletes itself on its own.
 */
#include "gamecore/creatures1/giants/cloudgiant.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
#include "gamecore/skills/registry.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/cutscene.h"

// The row order must match the kGiant row constants. Some code also counts on neighbours: a
// texture follows its model, and the second hammer swing, hit and death follow the first, so a
// random 0 or 1 can be added to the row.
GameObject::resourceMap cloudgiantResourceMap[] = {
    {"cloud_g.lmp"},
    {"g1.vif"},
    {"g1.tex"},
    {"180atak.anm"},
    {"atakwind1.anm"},
    {"atakwind2.anm"},
    {"boltconjure.anm"},
    {"bolthrow.anm"},
    {"boltsalm.anm"},
    {"boltwalk.anm"},
    {"death_a.anm"},
    {"death_b.anm"},
    {"hamtak1.anm"},
    {"hamtak2.anm"},
    {"hitleft.anm"},
    {"hitright.anm"},
    {"idle1.anm"},
    {"idle2.anm"},
    {"kick.anm"},
    {"quake.anm"},
    {"throw.anm"},
    {"walk.anm"},
    {"bolt.vif"},
    {"bolt.tex"},
    {"hammer.vif"},
    {"hammer.tex"},
    {"rock.vif"},
    {"rock.tex"},
    {"spel_cloudg_bolt_conjure.anm"},
    {"spel_cloudg_bolt_hit.anm"},
    {"spel_cloudg_bolt_slam.anm"},
    {"spel_cloudg_throw.anm"},
    {"spel_cloudg_wind.anm"},
    {nullptr}};

// Only the king among the giants is a boss.
static CreatureClassRegistration cloudGiantRole(typeid(CloudGiant), kRoleBoss | kRoleBossDrops,
                                                [](const GameObject* o, int) {
                                                  return static_cast<const CloudGiant*>(o)->isKing ? 1 : 0;
                                                });

static ParticleDef breathParticle1(100, 210, 238, 90, 4, 63, 105, 0, 11.0f, 50.0f, 0.0f, 1, 1, 4, nullptr);

namespace {
// These two are attribute kinds for kindAddAttribute, not amounts; the low and high amounts are
// passed after them.
constexpr int kShockDamage = 24;
constexpr int kColdDamage = 22;
constexpr unsigned kBoltColour = 0x5e808080u;

// Value of a skill's creature ramp at rank 0 for the current world difficulty, cut to a whole
// number.
int ramp(int skill) {
  return static_cast<int>(skills[skill]->evaluateCreatureRampAtRank(0, static_cast<int>(worldDifficulty)));
}
}  // namespace

CloudGiant::CloudGiant(Point3 position, short y, char** tagList, const char* name)
    : Creature(position, y, cloudgiantResourceMap, 10.0f, tagList) {
  radius = 35.0f;
  cullRadius = 75;
  cullHeight = 50;
  creatureFlags |= kCreatureBleeds | kCreatureSoundFlesh;
  turnSpeed = 1.2f;
  resistances[4] = 0.3f;
  bornFrame = frameNm;
  windSound = -1;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  stateTimer = 0;
  boltLightning = 0;
  kindData[0] = 0;
  chunkSelection = 0;
  hasHammer = 1;
  // Compares the first 14 letters without regard to case, so a longer name that begins this way
  // also makes a king.
  if (name && strncasecmp(name, "cloudgiantking", 14) == 0) {
    kindData[0] = 1;
    isKing = 1;
    hasBolt = 0;
    kindAddAttribute(&boltDesc, kShockDamage, 10, 10);
    creatureFlags |= kCreatureNoBodyEffects;
    setParameters(60.0f, 2.0f, 4.0f, 4.2f, 10.5f, 1);
    homeRange = 2000.0f;
  } else {
    // Sets one of the bits 1, 2 or 4, and must come before setActiveChunks below. The king keeps
    // 0.
    chunkSelection = 1 << (eRand() % 3);
    setParameters(6.0f, 2.0f, 5.2f, 1.0f, 1.0f, 1);
  }
  setActiveChunks();
  // A draw of 6553 or less out of 65536 charges the hammer, about one giant in ten. The king was
  // charged above, and this draw cannot take that away.
  if (eRand() / 65536.0f < 0.1f) kindData[0] = 1;
  scale = 2.0f;
  animInitState(&anim);
  if (AnimationHeader* idle = animationRow(kGiantIdle1)) animAdd(&anim, idle, kAnimLoop);
  objectAddToSlowRunList(this);
  // The arguments after the row's first number pair an event bit with its time in the animation.
  // msg_run tests these bits to time its blows, so moving a time moves the moment of damage; the
  // death rows carry two events, 1 and 2.
  setAnimEventFlags(kGiantKickAnim, 1, 0.35f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kGiantQuakeAnim, 1, 0.7f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kGiantWind1, 1, 1.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kGiantThrowAnim, 1, 1.2f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kGiantHamtak1, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kGiantHamtak1 + 1, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kGiantBoltThrowAnim, 1, 0.6f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kGiantBoltSlamAnim, 1, 1.0f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kGiantConjureAnim, 1, 0.5f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kGiantDeathA, 1, 2.0f, 2, 2.6f, 0, 0, 0, 0);
  setAnimEventFlags(kGiantDeathA + 1, 1, 2.0f, 2, 2.6f, 0, 0, 0, 0);
  finishConstruction();
}

GameObject* CloudGiant::clone() { return objectCopyOf(*this); }

void CloudGiant::playRow(int row) {
  if (auto* s = static_cast<AnimationHeader*>(resource(row))) soundPlaySequence(s, this, 1.0f);
}

// Finds attachment 0 on the body as posed and scaled now, the same attachment that boltUpkeep uses
// for the held bolt. Without a body model the result is the giant's own position.
Point3 CloudGiant::hand() {
  Point3 h = pos, dir{};
  if (_modelHeader* body = getModel()) modelGetCharAttachmentPos(body, pos, yaw, &anim, 0, &h, &dir, scale);
  return h;
}

void CloudGiant::msg_run() {
  _modelHeader* body = getModel();
  if (cutMode == 0) {
    // The weapon effects run ahead of the everyFrame and activity tests, so the early returns
    // below do not stop them. A cutscene does.
    if (hasHammer)
      if (auto* hammer = static_cast<_modelHeader*>(resource(kGiantHammer)))
        fxRunWeapon(&hammerDesc, hammer, &hammerFx, pos, yaw, body, &anim, 0.5f, state == kGiantSwing, 1, scale,
                    nullptr);
    if (hasBolt)
      if (auto* boltModel = static_cast<_modelHeader*>(resource(kGiantBolt)))
        fxRunWeapon(&boltDesc, boltModel, &boltFx, pos, yaw, body, &anim, 1.0f,
                    state == kGiantBoltSlam || state == kGiantThrow, 0, scale, nullptr);
  }
  newDamageHandler(body);
  if (everyFrame(body)) return;
  if (isKing) {
    objectActivationCheck(1200);
    if (!active) return;
  }
  objectActivationCheck(600);
  if (!active) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.0f);
  updateEnemy();
  GameObject* e = enemyObject();
  const Point3 still = {0, 0, 0};
  // Read once after the animation has advanced. oneShotRow is given bit 8 for the attacks, so a
  // clear bit means the attack has played out and backToPursuit may leave the state.
  const bool oneShot = anim.flags & 8;
  auto backToPursuit = [&] {
    if (!oneShot) setState(kStatePursue);
  };
  switch (state) {
    case kStateIdle:
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      else if (stateTimer < clock) setState(kStateWander);
      break;
    case kStateWander:
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      else if (stateTimer < clock) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue:
      if (!e) setState(kStateIdle);
      else if (isKing && !hasBolt && !boltLightning) setState(kGiantConjure);
      else if (enemyInZone(radius + 30.0f, 3000)) setState((eRand() & 3) == 0 ? kGiantKick : kGiantSwing);
      else if (clock > nextSpecialTime) specialChoice(300);
      else if (enemyInZone(radius + 30.0f, 32767)) turnToFaceEnemy();
      else steerAndRouteToEnemy();
      break;
    case kStatePursueIdle:
      if (enemyInZone(radius + 30.0f, 3000)) setState(eRand() % 5 == 0 ? kGiantKick : kGiantSwing);
      else if (clock > nextSpecialTime) specialChoice(400);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kGiantSwing:
      move2(still);
      if (e) {
        if (events & 1) hammerStrike();
        if (oneShot) turnToFaceEnemy();
      }
      backToPursuit();
      break;
    case kStateHit:
      if (!(anim.flags & 16)) setState(kStateIdle);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStatePursue);
      break;
    case kStateDead:
      if (anim.flags & 128) {
        soundFadeStream(0);
        objectRemoveFromRunList(this);
      }
      // The first death event lays the ground decal 50 ahead, and the second makes the body
      // passable. Until then it blocks the way, because setState cleared kObjPassable.
      if ((events & 1) && !(flags & kObjNoGridDraw))
        creatureGroundDecal(this, {pos.x + 50.0f * icos(yaw), pos.y + 50.0f * isin(yaw), pos.z}, 50, 20, 0);
      if ((events & 2) && !(flags & kObjNoGridDraw)) flags |= kObjPassable;
      break;
    case kGiantBreath:
      move2(still);
      if (events & 1) {
        if (auto* s = static_cast<AnimationHeader*>(resource(kGiantSoundWind))) windSound = soundPlaySequence(s, this, 1.0f);
        breathActive = 1;
      }
      // Must run before the clock test: breathe sets breathEndTime to 0 when it reaches nobody,
      // and the test then ends the breath in the same run.
      if (breathActive) breathe();
      if (clock > breathEndTime) {
        soundStopSound(windSound);
        windSound = -1;
        setState(kStatePursue);
      }
      break;
    case kGiantQuake:
      move2(still);
      if (events & 1) quake();
      backToPursuit();
      break;
    case kGiantThrow:
      move2(still);
      if (e) {
        if (events & 1) {
          // throwBolt clears hasBolt, so the test has to come first. setState chose the matching
          // throw animation from the same flag.
          if (hasBolt) throwBolt();
          else throwRock();
        }
        turnToFaceEnemy();
      }
      backToPursuit();
      break;
    case kGiantKick:
      move2(still);
      if (e) {
        if (events & 1) produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 0x100041, nullptr);
        if (oneShot) turnToFaceEnemy();
      }
      backToPursuit();
      break;
    case kGiantBoltSlam:
      move2(still);
      if (events & 1) slamBolt();
      backToPursuit();
      break;
    case kGiantConjure:
      move2(still);
      if (events & 1) {
        // boltUpkeep at the end of this same run sees the flag and starts the lightning in the
        // hand.
        hasBolt = 1;
        static const int16_t kGlow[4] = {150, 150, 200, 30};
        for (int i = 0; i < 4; ++i) boltDesc.haloColor[i] = kGlow[i];
        playRow(kGiantSoundConjure);
      }
      backToPursuit();
      break;
    default:
      break;
  }
  // Reached in whatever state the giant is in, so a thrown bolt flies on while its thrower walks
  // or fights.
  boltUpkeep();
}

// r = 0 breathes, r = 1 throws and r = 2 quakes or slams the held bolt; a
// breath or throw without its target leaves the clock alone, so the choice
// is drawn again on the next frame.
void CloudGiant::specialChoice(int nextDelay) {
  const int r = eRand() % 3;
  int next = -1;
  if (r == 0) {
    if (enemyInZone(250.0f, 3000)) next = kGiantBreath;
  } else if (r == 1) {
    // A throw needs the enemy beyond 200 but within 500 in the arc: at 300 it goes ahead, at 150
    // nothing is chosen.
    if (!enemyInZone(200.0f, 3000)) {
      const int found = state == kStatePursue ? enemyInZone2(0.0f, 500.0f, yaw, 3000, 0.0f, 1)
                                              : enemyInZone(500.0f, 3000);
      if (found) next = kGiantThrow;
    }
  } else {
    next = hasBolt ? kGiantBoltSlam : kGiantQuake;
  }
  if (next < 0) return;
  // With clock at 1000 and a delay of 300, the next special can be drawn once the clock passes
  // 1300.
  nextSpecialTime = clock + nextDelay;
  setState(next);
}

void CloudGiant::hammerStrike() {
  item::description weapon;
  if (charged()) {
    const int v = ramp(kSkillLightningWeapons);
    // The high amount adds less than a fifth at random: v of 50 and a draw of 32768 give 50 to 55.
    // An uncharged hammer passes an empty description.
    kindAddAttribute(&weapon, kShockDamage, v,
                     v + static_cast<int>(static_cast<float>(v) * 0.2f * static_cast<float>(eRand()) / 65536.0f));
  }
  produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 8, &weapon);
}

void CloudGiant::breathe() {
  Point3 mouth = pos, dir = {icos(yaw), isin(yaw), 0};
  // Attachment 2 supplies both the mouth and the direction of the wind. The fallback is the
  // giant's position and its yaw.
  if (_modelHeader* body = getModel()) modelGetCharAttachmentPos(body, pos, yaw, &anim, 2, &mouth, &dir, scale);
  dir = kindScale(dir, 100.0f);
  for (int i = 0; i < 16; ++i) {
    Point3 at = kindAdd(mouth, kindScale(eRandv(), 4.0f));
    Point3 v = kindAdd(dir, kindScale(eRandv(), 30.0f));
    P_AddParticle(&breathParticle1, &at, &v, 0.0f);
  }
  // Particles come with each call, but damage only when the clock is a multiple of 32.
  if (clock & 31) return;
  GameObject* found[128];
  objectFindInBox({pos.x - 250.0f, pos.y - 250.0f, pos.z - height}, {pos.x + 250.0f, pos.y + 250.0f, pos.z + height},
                  found, 128);
  const int cold = ramp(kSkillColdWeapons) / 5;
  int hits = 0;
  for (int i = 0; found[i]; ++i) {
    GameObject* o = found[i];
    // The box is only a coarse search; this keeps enemies within 250 inside the arc ahead.
    if (!isEnemy(o) || !pointInZone(o->pos, 0.0f, 250.0f, yaw, 3000)) continue;
    item::description frost;
    kindAddAttribute(&frost, kColdDamage, cold, cold);
    gameAttackResolver(o, this, static_cast<float>(minDamage / 10), static_cast<float>(maxDamage / 10), 100000, 0, 0,
                       0x40440, &frost, false);
    ++hits;
  }
  if (!hits) breathEndTime = 0;
}

void CloudGiant::quake() {
  gameSetCameraShake(false, 6.0f);
  GameObject* found[128];
  objectFindInBox({pos.x - 256.0f, pos.y - 256.0f, pos.z - 256.0f}, {pos.x + 256.0f, pos.y + 256.0f, pos.z + 256.0f},
                  found, 128);
  for (int i = 0; found[i]; ++i) {
    GameObject* o = found[i];
    // There is no isEnemy test, so creatures of either side are shaken. Cloud giants are left out,
    // which also spares the one that stomps.
    if (!(o->flags & kObjCreature) || (o->flags & kObjNeverTarget) || typeid(*o) == typeid(CloudGiant)) continue;
    gameAttackResolver(o, this, static_cast<float>(minDamage / 2), static_cast<float>(maxDamage / 2), 100000, 255, 0,
                       0x4000000, nullptr, false);
    static_cast<Creature*>(o)->stun(50);
  }
}

void CloudGiant::throwBolt() {
  // A point 300 straight ahead is the aim unless findEnemyLeadPosition writes a better one.
  Point3 aim = {pos.x + 300.0f * icos(yaw), pos.y + 300.0f * isin(yaw), pos.z};
  findEnemyLeadPosition(300.0f, &aim);
  const Point3 h = hand();
  boltVelocity = kindScale(kindNormalise(kindSub({aim.x, aim.y, aim.z + 36.0f}, h)), 12.0f);
  // Both ends start in the hand. The head moves 12 a step and the tail waits, so the bolt
  // stretches to about 96 in eight steps and then keeps that length.
  boltHead = boltTail = h;
  boltLightning = P_StartLightning(boltHead, boltTail, 200, 10, 8.0f, 16.5f, kBoltColour);
  boltFlying = 1;
  hasBolt = 0;
  playRow(kGiantSoundThrow);
}

void CloudGiant::throwRock() {
  Point3 aim = {pos.x + 300.0f * icos(yaw), pos.y + 300.0f * isin(yaw), pos.z};
  findEnemyLeadPosition(400.0f, &aim);
  const Point3 h = hand();
  int throwYaw = 16384 - iatan2(aim.x - h.x, aim.y - h.y);
  // The cast wraps the difference to the shorter turn: a throwYaw of 32000 and a yaw of -32000
  // differ by 64000, which becomes -1536 and needs no limit. The limit of 4000 affects the yaw
  // given to the missile, while v still points at the aim.
  const int diff = static_cast<short>(throwYaw - yaw);
  if (diff > 4000) throwYaw = yaw + 4000;
  else if (diff < -4000) throwYaw = yaw - 4000;
  const Point3 v = kindScale(kindNormalise(kindSub({aim.x, aim.y, aim.z + 36.0f}, h)), 400.0f);
  creatureNew<MissileWeapon>(0, static_cast<_modelHeader*>(resource(kGiantRock)),
                             static_cast<_texture*>(resource(kGiantRock + 1)), h, v, throwYaw - 16384, this, nullptr,
                             nullptr, static_cast<int>(minDamage), maxDamage / 2, 0, 0, static_cast<int>(attackRating), 4,
                             nullptr);
}

void CloudGiant::slamBolt() {
  const float ground = worldFindHeight(world, pos, 6.0f);
  const short a = static_cast<short>(yaw - 5000);
  creatureNew<BoltGoRound>(Point3{pos.x + 50.0f * icos(a), pos.y + 50.0f * isin(a), ground}, yaw, 200,
                           static_cast<AnimationHeader*>(resource(kGiantSoundSlam)));
  // With both cleared, the king's next pursuit conjures a fresh bolt.
  hasBolt = 0;
  boltLightning = 0;
}

void CloudGiant::boltUpkeep() {
  if (hasBolt) {
    _modelHeader* body = getModel();
    auto* boltModel = static_cast<_modelHeader*>(resource(kGiantBolt));
    if (body && boltModel) {
      // Places two points of the bolt model through the hand's matrix, so the lightning follows
      // the animated weapon. Lacking either model, both ends collapse onto the hand.
      Matrix34 m;
      modelGetCharAttachmentMatrix(body, pos, yaw, &anim, 0, &m, scale);
      float r;
      modelGetShadowPos(boltModel, &m, 0, &boltHead, &r);
      modelGetShadowPos(boltModel, &m, 80, &boltTail, &r);
    } else {
      boltHead = boltTail = hand();
    }
    // Started on the first run that finds the bolt held without a handle; later runs just move it.
    if (!boltLightning) boltLightning = P_StartLightning(boltHead, boltTail, 200, 10, 4.0f, 4.5f, kBoltColour);
    P_MoveLightning(boltLightning, boltHead, boltTail, 0x5e, -1);
    return;
  }
  if (!boltFlying) return;
  GameObject* hit = nullptr;
  worldHitscanWithObjects(world, boltHead, kindSub(boltTail, boltHead), 96.0f, this, &hit, 0, 0);
  if (hit && (hit->flags & kObjPlayer) && !(hit->flags & kObjNeverTarget)) {
    item::description shock;
    // The base damage in the call is 0, so the giant's damage range travels wholly as shock.
    kindAddAttribute(&shock, kShockDamage, minDamage, maxDamage);
    gameAttackResolver(hit, nullptr, 0.0f, 0.0f, attackRating, 0, 0, 0x40, &shock, false);
    playRow(kGiantSoundBoltHit);
  }
  boltHead = kindAdd(boltHead, boltVelocity);
  if (kindLength(kindSub(boltHead, boltTail)) > 96.0f) boltTail = kindAdd(boltTail, boltVelocity);
  P_MoveLightning(boltLightning, boltHead, boltTail, 0x5e, -1);
  // Flight ends more than 1000 from where the giant stands now, or when the tail sinks below the
  // ground. Striking a player does not end it.
  if (kindLength(kindSub(boltHead, pos)) > 1000.0f) {
    boltFlying = 0;
    boltLightning = 0;
  }
  if (boltTail.z < worldFindHeight(world, boltTail, 6.0f)) {
    playRow(kGiantSoundBoltHit);
    boltLightning = 0;
    boltFlying = 0;
  }
}

void CloudGiant::setState(int s) {
  // Comes before setStateProcessing, so even a change that is turned down there silences the wind.
  soundStopSound(windSound);
  windSound = -1;
  if (setStateProcessing(&s)) return;
  const int walkRow = hasBolt ? kGiantBoltWalk : kGiantWalk;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + eRand() % 100;
      blendToRow(kGiantIdle1, 0.3f, 3);
      break;
    case kStateWander:
      startWander(200, walkRow, 0.3f);
      stateTimer = clock + eRand() % 100 + 250;
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      // From these states the walk is not blended in again. Conjure and slam are not among them,
      // so their return picks the walk row anew for the bolt they gave or took away.
      if (state != kStatePursue && state != kGiantSwing && state != kGiantQuake && state != kGiantThrow) {
        blendToRow(walkRow, 0.1f, 0x803);
        animGlobalSync(&anim);
      }
      if (isKing) {
        std::snprintf(bossMeterName, sizeof bossMeterName, "%s", "CloudGiantKing");
        bossMeterMax = static_cast<int32_t>(maxHealth);
        bossMeterCurrent = static_cast<int32_t>(health);
      }
      break;
    case kStatePursueIdle:
      blendToRow(kGiantIdle2, 0.1f, 3);
      break;
    case kGiantSwing:
      oneShotRow(kGiantHamtak1 + (eRand() & 1), 0.1f, 0.1f, 0x808);
      break;
    case kStateHit:
      oneShotRow(kGiantHitLeft + (eRand() & 1), 0.1f, 0.1f, 16);
      break;
    case kStateDead:
      blendToRow(kGiantDeathA + (eRand() & 1), 0.3f, 6);
      dropTreasure(pos, yaw, 36, 2, 2.4f, 0.6f, 4.0f, 0.75f, nullptr);
      hasBolt = 0;
      boltLightning = 0;
      if (!(flags & kObjNoGridDraw)) {
        flags &= ~kObjPassable;
        if (hasHammer) {
          Point3 h = pos, dir{};
          if (_modelHeader* body = getModel())
            modelGetCharAttachmentPos(body, pos, static_cast<short>(yaw - 16384), &anim, 0, &h, &dir, 1.0f);
          // The held hammer becomes a loose prop, and clearing hasHammer stops msg_draw and the
          // weapon effect from showing a second one.
          creatureNew<PhProp>(h, "cloud_g.lmp", "hammer.vif", "hammer.tex", 1L, 0x4001, nullptr, scale);
          hasHammer = 0;
        }
      }
      // The state is set before death() is called, and the return skips the common assignment at
      // the end.
      state = static_cast<int16_t>(s);
      death();
      return;
    case kGiantBreath:
      // Wind2 is blended in for the breath itself, with Wind1 as the one-shot that carries the
      // start event. breathActive stays 0 until that event, and the 200 ticks count from here,
      // wind-up included.
      blendToRow(kGiantWind2, 0.1f, 3);
      oneShotRow(kGiantWind1, 0.1f, 0.1f, 8);
      breathActive = 0;
      breathEndTime = clock + 200;
      break;
    case kGiantQuake:
      oneShotRow(kGiantQuakeAnim, 0.1f, 0.1f, 0x808);
      break;
    case kGiantThrow:
      oneShotRow(hasBolt ? kGiantBoltThrowAnim : kGiantThrowAnim, 0.1f, 0.1f, 0x808);
      break;
    case kGiantKick:
      oneShotRow(kGiantKickAnim, 0.1f, 0.1f, 0x808);
      break;
    case kGiantBoltSlam:
      oneShotRow(kGiantBoltSlamAnim, 0.1f, 0.1f, 0x808);
      break;
    case kGiantConjure:
      oneShotRow(kGiantConjureAnim, 0.1f, 0.1f, 0x808);
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void CloudGiant::msg_draw() {
  creatureDrawHolding(this, kGiantTexture, hasHammer && cutMode == 0 ? kGiantHammer : 0);
}

void CloudGiant::msg_trigger(int on) {
  // The king does not pass the trigger to the base class; it fills the boss meter and starts one
  // of four tracks, numbered 1 to 4.
  if (!isKing) {
    Creature::msg_trigger(on);
    return;
  }
  std::snprintf(bossMeterName, sizeof bossMeterName, "%s", "CloudGiantKing");
  bossMeterCurrent = static_cast<int32_t>(health);
  soundResetStream(0);
  char music[40];
  std::snprintf(music, sizeof music, "mx_boss_generic%d_l.vag", (eRand() & 3) + 1);
  soundStartMusic(music, 0x103);
}

void CloudGiant::msg_hurt(float damage, GameObject* attacker, int kinds) {
  // The base call comes first so that the meter shows the health left after the blow.
  Creature::msg_hurt(damage, attacker, kinds);
  if (isKing) bossMeterCurrent = static_cast<int32_t>(health);
}

int CloudGiant::msg_save(void* record) {
  const int n = Creature::msg_save(record);
  // Written straight after the base record, at offset n. msg_load reads it from the same place, so
  // the two must change together.
  creaturePutWord(record, n, kindData[0]);
  return n + 4;
}

// The charged flag is a switch: anything but 0 loads as charged. A giant
// loaded dead already dropped its hammer.
int CloudGiant::msg_load(void* record, int size) {
  const int n = Creature::msg_load(record, size);
  kindData[0] = creatureGetWord(record, size, n, 0) ? 1 : 0;
  if (state == kStateDead) hasHammer = 0;
  return n + 4;
}

GameObject* makeCloudGiant(Point3 pos, short yaw, char** tags, char* name) {
  return creatureNew<CloudGiant>(pos, yaw, tags, name);
}

// ---- the lightning ring of the bolt slam ----------------------------------------------------

BoltGoRound::BoltGoRound(Point3 position, short, int lifetime, AnimationHeader* sound)
    : GameObject(position, nullptr, nullptr) {
  flags |= kObjPassable | kObjNoGridDraw | kObjNeverTarget;
  // Lifts the centre off the ground before the distances are measured and the arcs begin.
  pos.z += 24.0f;
  endFrame = frameNm + lifetime;
  slamSound = -1;
  arcLength = 0.0f;
  if (sound) slamSound = soundPlaySequence(sound, this, 1.0f);
  objectAddToRunList(this);
  arcCount = 0;
  // The living players in player order: each one's creature while it is a target.
  for (int i = 0; i < nmPlayers && i < 4 && arcCount < 4; ++i) {
    Creature* p = creaturePlayer[i];
    if (!p || (p->flags & kObjNeverTarget)) continue;
    const Point3 d = kindSub(p->pos, pos);
    // 250000 is 500 squared and the limit itself is out: a player 300 and 400 away on two axes
    // gives exactly 250000 and gets no arc.
    if (d.x * d.x + d.y * d.y + d.z * d.z >= 250000.0f) continue;
    // A copy of the position at birth, so the arc keeps its direction when the player moves.
    arcTarget[arcCount] = p->pos;
    arcLightning[arcCount] = P_StartLightning(pos, p->pos, 200, 10, 8.0f, 16.5f, kBoltColour);
    ++arcCount;
  }
}

void BoltGoRound::msg_run() {
  const int now = frameNm;
  if (now < endFrame) {
    // Grows to 510 in 34 steps, since 495 is still below 500; the reach below is capped at 500.
    if (arcLength < 500.0f) arcLength += 15.0f;
  } else {
    arcLength -= 15.0f;
    // Stops at exactly 0, the value the removal test at the end compares with.
    if (arcLength < 0.0f) arcLength = 0.0f;
  }
  // Even arcs are handled on even frames and odd arcs on odd ones, so each is traced and moved
  // every other frame.
  for (int i = now & 1; i < arcCount; i += 2) {
    const Point3 reach = kindScale(kindNormalise(kindSub(arcTarget[i], pos)), arcLength < 500.0f ? arcLength : 500.0f);
    Point3 end = kindAdd(pos, reach);
    if (now < endFrame) {
      GameObject* hit = nullptr;
      const float h = worldHitscanWithObjects(world, pos, reach, 1.1f, this, &hit, 0, 0);
      if (hit && (hit->flags & kObjPlayer) && h < 1.0f) {
        // Cuts the arc short at the player it strikes. Once endFrame is reached the arcs still
        // shrink visibly but no longer trace or hurt.
        end = hit->pos;
        item::description shock;
        const int v = static_cast<int>(gameDifficultyScale() * 0.3f);
        kindAddAttribute(&shock, kShockDamage, v, v);
        gameAttackResolver(hit, nullptr, 0.0f, 0.0f, 100000, 0, 0, 0x40, &shock, false);
      }
    }
    P_MoveLightning(arcLightning[i], pos, end, 0x5e, -1);
  }
  if (endFrame < now && arcLength == 0.0f) {
    soundStopSound(slamSound);
    // Must stay the last step, since no member may be touched after it.
    delete this;
  }
}
