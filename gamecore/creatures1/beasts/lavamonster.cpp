/*
 * Runs a creature that lies underground until an enemy comes near, then swipes, slaps or throws
 * molten rocks, along with a block form that stays idle. msg_run advances the animation and hands
 * the events of that step to runFrame, which lands blows, picks up and releases the rock or bursts
 * the body on them, and requests changes through setState. The rock passes from holdingRock, which
 * draws it in the hand, to a LavaBomb aimed with throwAim. The bomb flies under its own gravity,
 * settles its one hit in msg_collision and breaks into pieces in impact.
 */
#include "gamecore/creatures1/beasts/lavamonster.h"

#include <cmath>
#include <typeinfo>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/skills/skill.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"

// Rows are positions in this list, so an entry added in the middle shifts those after it. The
// three swipe animations must stay adjacent, since setState picks one by adding 0 to 2 to
// kLavaSwipeCombo.
GameObject::resourceMap lavaMonsterResourceMap[] = {
    {"lavabst.lmp"},      {"lavabeast.vif"},      {"lavabeast.tex"},      {"lb_block.vif"},        {"lb_block.tex"},
    {"death2.anm"},       {"death1.anm"},         {"hit1.anm"},           {"hit2.anm"},            {"hit3.anm"},
    {"idle1.anm"},        {"lava_launch.anm"},    {"pivot.anm"},          {"rise.anm"},            {"roar.anm"},
    {"run.anm"},          {"slam.anm"},           {"slap_left.anm"},      {"slap_right.anm"},      {"swipe_combo.anm"},
    {"swipe_left.anm"},   {"swipe_right.anm"},    {"taunt.anm"},          {"throw.anm"},           {"throw2.anm"},
    {"underground.anm"},  {"walk.anm"},           {"block.anm"},          {"lavarock.vif"},        {"lavarock.tex"},
    {"spel_lavabst_throw.anm"}, {"spel_lavabst_throw_hit.anm"}, {nullptr}};

ParticleDef lavamonsterParticle1(295, 195, 111, 413, 226, 11, 14, -11, 4.0f, 6.0f, -6.0f, 3, 1, 0, nullptr);
ParticleDef lavamonsterParticle2(255, 0, 0, 255, 255, 0, 0, 255, 80.0f, 80.0f, 0.0f, 1, 3, 6, nullptr);
ParticleDef lavaSparkParticle(302, 195, 291, 385, 206, 58, 27, 0, 2.4f, 28.15f, -14.5f, 1, 2, 0, nullptr);

namespace {

constexpr int kFireDamage = 21;

// Drops about a point: seven glowing drops and one of lava.
void lavaDrops(GameObject* o, Point3 at, float radius) {
  for (int i = 0; i < 8; ++i) {
    const Point3 d = o->eRandv(), e = o->eRandv();
    Point3 p = kindAdd(at, kindScale(d, radius));
    Point3 v = {10.0f * e.x, 10.0f * e.y, 100.0f * e.z};
    P_AddParticle(i < 7 ? &lavamonsterParticle1 : &lavamonsterParticle2, &p, &v, 0.0f);
  }
}

}  // namespace

LavaMonster::LavaMonster(Point3 position, short y, char** tagList, char* className)
    : Creature(position, y, lavaMonsterResourceMap, 10.0f, tagList) {
  cullRadius = 40;
  // While kCreatureNotTarget is set msg_run does not process damage, which covers the time
  // underground.
  creatureFlags |= kCreatureNotTarget | kCreatureSparkHits | kCreatureSoundStone;
  radius = 30.0f;
  resistances[0] = 1.0f;
  resistances[1] = -0.2f;
  bornFrame = frameNm;
  creatureType = 11;
  speed = 0.0f;
  turnSpeed = 1.2f;
  damageTaken = 0.0f;
  active = 0;
  holdingRock = 0;
  state = kLavaUnderground;
  scale = 0.9f + 0.2f * eRandf();
  // "lb_block" has eight characters; the test of className[8] turns away a longer name that begins
  // the same way.
  blockForm = className && strticmp(className, "lb_block") == 0 && className[8] == 0 ? 1 : 0;
  setParameters(3.0f, 1.2f, 1.0f, 1.0f, 1.0f, 1);
  chunkSelection = static_cast<int32_t>(eRand() % 15);
  if (_modelHeader* body = getModel()) activeChunks = modelGetActiveChunks(body, chunkSelection);
  animInitState(&anim);
  if (blockForm) {
    state = kStateIdle;
    if (AnimationHeader* a = animationRow(kLavaBlock)) animAdd(&anim, a, 1);
  } else if (AnimationHeader* a = animationRow(kLavaUndergroundRow)) {
    animAdd(&anim, a, 1);
  }
  giveFireDamage();
  objectAddToSlowRunList(this);
  // Each pair gives an event bit and its time in the animation, and runFrame reads the bits: 1
  // lands a blow or picks up the rock, 2 releases it, 4 bursts the body. The swipe combo therefore
  // strikes twice, at 0.5 and 1.0.
  setAnimEventFlags(kLavaSlapLeft, 1, 0.6f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kLavaSlapRight, 1, 0.6f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kLavaSwipeCombo, 1, 0.5f, 1, 1.0f, 0, 0, 0, 0);
  setAnimEventFlags(kLavaSwipeLeft, 1, 0.5f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kLavaSwipeRight, 1, 0.5f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kLavaThrowRow, 1, 1.0f, 2, 3.0f, 0, 0, 0, 0);
  setAnimEventFlags(kLavaThrow2, 1, 1.0f, 2, 3.1f, 0, 0, 0, 0);
  setAnimEventFlags(kLavaDeathSink, 4, 1.1f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kLavaDeathBurst, 4, 0.5f, 0, 0, 0, 0, 0, 0);
  objectUpdateInGrid(this);
  heat = 1.0f;
  // This is taken after setParameters and in whole numbers: a health of 25 gives 12. Above this
  // mark, and in water, the monster prefers throwing to walking up.
  halfHealth = static_cast<int>(health) / 2;
  finishConstruction();
}

LavaMonster::~LavaMonster() = default;

GameObject* LavaMonster::clone() { return objectCopyOf(*this); }

_modelHeader* LavaMonster::getModel() {
  return static_cast<_modelHeader*>(resource(blockForm ? kLavaBlockModel : kLavaBeastModel));
}

_texture* LavaMonster::getTexture() {
  return static_cast<_texture*>(resource(blockForm ? kLavaBlockTexture : kLavaBeastTexture));
}

void LavaMonster::giveFireDamage() { kindAddRampAttribute(this, &weaponDesc, kSkillFireWeapons, kFireDamage, true); }

// A body without shadow points has no point to pick: the drops and sparks
// that would start at one are left out rather than picking with a modulo of
// zero.
bool LavaMonster::randomShadowPoint(Point3* out) {
  _modelHeader* body = getModel();
  const int n = body ? modelGetNmShadowPoints(body) : 0;
  if (n <= 0) return false;
  float r = 0.0f;
  modelGetShadowPos(body, &anim, pos, yaw, static_cast<int>(eRand() % n), out, &r, nullptr, scale);
  return true;
}

void LavaMonster::drips(float count) {
  // A fraction counts as a whole drop: 1.8 gives two, as i runs through 0 and 1.
  for (int i = 0; i < count; ++i) {
    Point3 p;
    if (!randomShadowPoint(&p)) return;
    Point3 v = kindScale(eRandv(), 10.0f);
    P_AddParticle(&lavamonsterParticle2, &p, &v, 0.0f);
  }
}

Point3 LavaMonster::launchPoint() {
  // This estimate, 25 ahead and 80 up, serves when there is no body model; otherwise attachment 0,
  // where the held rock is drawn, replaces it.
  Point3 h = {pos.x + icos(yaw) * 25.0f, pos.y + isin(yaw) * 25.0f, pos.z + 80.0f};
  Point3 dir;
  if (_modelHeader* body = getModel()) modelGetCharAttachmentPos(body, pos, yaw, &anim, 0, &h, &dir, 1.0f);
  return h;
}

void LavaMonster::msg_run() {
  if (!(creatureFlags & kCreatureNotTarget)) newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  // The events belong to this step alone, so they go straight to runFrame and are not kept.
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.2f);
  updateEnemy();
  move2({0.0f, 0.0f, 0.0f});
  runFrame(events);
  if (state != kStateDead && clock % 4 == 0) drips(6.0f);
  if (holdingRock == 1) lavaDrops(this, launchPoint(), radius);
}

void LavaMonster::runFrame(int events) {
  GameObject* e = enemyObject();
  // With the radius of 30 set at construction this reaches 70. Angles are 16-bit with 16384 to a
  // quarter turn, so 6000 is about 33 degrees.
  const bool melee = enemyInZone(radius + 40.0f, 6000);
  auto faceAtOnce = [&] {
    if (e) yaw = iatan2(e->pos.y - pos.y, e->pos.x - pos.x);
  };
  // When the hurt or stun handling takes the frame, none of the state logic below runs.
  if (kindRunHurtOrStun(this, kStatePursue)) return;
  switch (state) {
    case kLavaUnderground:
      faceAtOnce();
      if (enemyInZone(300.0f, 32767) || enemyInZone(400.0f, 16000)) setState(kStateIdle);
      break;
    case kStateIdle:
      // The protection ends on the first idle frame, so a monster that has just begun to rise can
      // already be hurt.
      creatureFlags &= ~kCreatureNotTarget;
      // The block form stops here: it neither wanders nor pursues.
      if (blockForm) break;
      // While the rise plays, marked by flag 0x20, the monster only keeps facing its enemy and
      // decides nothing.
      if (animFindComponentWithFlags(&anim, 0x20) >= 0 && (anim.flags & 0x20)) faceAtOnce();
      else if (enemyInZone(400.0f, 32767) || enemyInZone(500.0f, 16000)) setState(kStatePursue);
      else if (stateTimer < clock) setState(kStateWander);
      break;
    case kStateWander:
      // Sighting an enemy goes through idle, whose wider zones of 400 and 500 start the pursuit on
      // a following frame.
      if (enemyInZone(300.0f, 32767) || enemyInZone(400.0f, 16000)) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue:
      // The order sets the preference: a swipe within 70, a slap within 150 if the enemy is almost
      // straight ahead, then a throw or the approach.
      if (!e) setState(kStateIdle);
      else if (melee) setState(kLavaSwipe);
      else if (enemyInZone(150.0f, 2000)) setState(kLavaSlap);
      else if (health > static_cast<float>(halfHealth) && inWater) {
        if (enemyInZone(400.0f, 8000)) setState(kLavaThrow);
        else steerAndRouteToEnemy();
      } else if (enemyInZone(radius + 20.0f, 32767)) {
        // An enemy this close that passed the narrower tests above is off to the side or behind,
        // so the monster turns on the spot instead of walking into it.
        turnToFaceEnemy();
      } else {
        steerAndRouteToEnemy();
      }
      break;
    case kStatePursueIdle:
      if (melee) setState(kLavaSwipe);
      else if (enemyInZone(400.0f, 8000)) setState(kLavaThrow);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kLavaSwipe:
    case kLavaSlap:
      if (e) {
        if (events & 1) {
          const int kinds = state == kLavaSwipe ? 1 : (eRand() % 3 == 0 ? 0x80001 : 0x40001);
          produceMeleeDamage(state == kLavaSwipe ? 36.0f : 60.0f, minDamage, maxDamage, attackRating, kinds,
                             &weaponDesc);
        }
        // Flag 8 marks the attack's one-shot as still playing. The monster tracks its enemy until
        // it ends, then returns to pursuit; if the enemy is lost the swing plays out without
        // dealing damage.
        if (anim.flags & 8) turnToFaceEnemy();
      }
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kLavaThrow:
      if (e) {
        // A point 300 ahead is the starting aim for findEnemyLeadPosition. The 400 passed to it
        // matches the horizontal speed in throwVelocity, so the lead fits the rock's flight.
        throwAim = {pos.x + icos(yaw) * 300.0f, pos.y + isin(yaw) * 300.0f, pos.z};
        findEnemyLeadPosition(400.0f, &throwAim);
        if (events & 1) holdingRock = 1;
        else if (events & 2) throwBomb();
        if (anim.flags & 8) turnToFace(0, throwAim);
      }
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kStateDead:
      cullRadius = 80;
      // Death kind 1 waits for its event and bursts. The other kind cools from 1.0 to 0.3 in about
      // 140 frames, dripping less as it goes, and then leaves the run list.
      if (deathKind == 1) {
        if (events & 4) burst();
      } else if (heat > 0.3f) {
        heat -= 0.005f;
        if (clock % 4 == 0) drips(6.0f * heat);
      } else {
        objectRemoveFromRunList(this);
      }
      break;
    default:
      break;
  }
}

short LavaMonster::throwYaw(Point3 launch, Point3 aim) {
  // Swapping the arguments gives the angle from the other axis, and subtracting it from a quarter
  // turn gives the heading: an aim straight along x yields 16384 - 16384 = 0.
  int a = static_cast<short>(16384 - iatan2(aim.x - launch.x, aim.y - launch.y));
  // The 16-bit wrap gives the short way round: -32000 against a yaw of 32000 is 1536, not -64000.
  // The clamp then keeps the throw within 4000 of the body's facing.
  const int16_t d = static_cast<int16_t>(a - yaw);
  if (d > 4000) a = yaw + 4000;
  if (d < -4000) a = yaw - 4000;
  GameObject* e = enemyObject();
  if (e && (e->flags & kObjPlayer) && (e->flags & kObjCreature)) {
    // The faster a player moves, the wider the scatter. A last step of (3, 4) has length 5, so j
    // is 101 and the error runs from -101 to 100; a player standing still gets -1 or 0. Other
    // targets get -1000 to 999.
    const Point2 step = static_cast<Creature*>(e)->lastStep;
    const int j = static_cast<int>(20.0f * std::sqrt(step.x * step.x + step.y * step.y) + 1.0f);
    a += static_cast<int>(eRand() % (2 * j)) - j;
  } else {
    a += static_cast<int>(eRand() % 2000) - 1000;
  }
  return static_cast<short>(a);
}

Point3 LavaMonster::throwVelocity(Point3 launch, Point3 aim) {
  const short a = throwYaw(launch, aim);
  const float d = kindLength(kindSub(aim, pos));
  // The upward speed grows with distance from the monster's body: at 200 it lies between 40 and
  // 59.5, as the random factor runs from 80 to 119.
  return {400.0f * icos(a), 400.0f * isin(a), static_cast<float>(80 + eRand() % 40) * 0.0025f * d};
}

void LavaMonster::throwBomb() {
  // Clearing this stops the rock being drawn in the hand as the bomb sets out from the same point,
  // carrying twice the monster's damage range.
  holdingRock = 0;
  const Point3 launch = launchPoint();
  const Point3 v = throwVelocity(launch, throwAim);
  creatureNew<LavaBomb>(static_cast<_modelHeader*>(resource(kLavaRockModel)),
                        static_cast<_texture*>(resource(kLavaRockTexture)), launch, v, yaw - 16384,
                        static_cast<Creature*>(this), animationRow(kLavaThrowHit), 2 * minDamage, 2 * maxDamage, 0, 0,
                        static_cast<int>(attackRating));
  if (AnimationHeader* s = animationRow(kLavaThrowSound)) soundPlaySequence(s, this, 1.0f);
}

void LavaMonster::burst() {
  if (AnimationHeader* s = animationRow(kLavaThrowHit)) soundPlaySequence(s, this, 1.0f);
  _modelHeader* body = getModel();
  const int n = body ? modelGetNmShadowPoints(body) : 0;
  // As many sparks as the body has shadow points, but each picks its point at random, so some
  // points may get several and others none.
  for (int i = 0; i < n; ++i) {
    Point3 p;
    if (!randomShadowPoint(&p)) break;
    const Point3 d = eRandv();
    Point3 v = {30.36f * d.x, 30.36f * d.y, 30.36f * d.z + 12.65f};
    P_AddParticle(&lavaSparkParticle, &p, &v, 0.0f);
  }
  auto* beast = static_cast<_modelHeader*>(resource(kLavaBeastModel));
  // Each of bits 5 to 19 becomes one loose piece, fifteen in all, made with the body's current
  // animation state.
  for (int c = 5; c <= 19; ++c)
    creatureNew<PhProp>(pos, static_cast<short>(yaw), beast, static_cast<AnimationState*>(&anim), "lavabst.lmp",
                        "lavabeast.vif", "lavabeast.tex", 1L << c, 0x100, static_cast<item::description*>(nullptr),
                        1.0f);
  flags |= 0x4002;
  creatureFlags |= kCreatureGone;
  // Off the run list, runFrame is not reached again, so the body bursts only once.
  objectRemoveFromRunList(this);
}

void LavaMonster::setState(int s) {
  // setStateProcessing may change s or settle the request entirely, so s is not used before it
  // returns.
  if (setStateProcessing(&s)) return;
  const int previous = state;
  switch (s) {
    case kStateIdle:
      if (previous == kLavaUnderground) {
        // The idle goes underneath and the rise plays over it as a one-shot, so the idle is
        // already there when the rise ends.
        blendToRow(kLavaIdle1, 0.5f, 3);
        oneShotRow(kLavaRise, 0.0f, 0.1f, 0x20);
      } else {
        blendToRow(kLavaIdle1, 0.1f, 3);
      }
      stateTimer = clock + static_cast<int>(eRand() % 100);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      blendToRow(kLavaWalk, 0.1f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      // This is the same test that makes runFrame prefer a throw, so the monster keeps the idle
      // pose instead of the walk.
      if (health > static_cast<float>(halfHealth) && inWater) blendToRow(kLavaIdle1, 0.2f, 3);
      else blendToRow(kLavaWalk, 0.2f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
    case kStateStunned:
      blendToRow(kLavaIdle1, 0.1f, 3);
      break;
    case kLavaSwipe:
      oneShotRow(kLavaSwipeCombo + static_cast<int>(eRand() % 3), 0.2f, 0.1f, 8);
      break;
    case kLavaSlap:
      oneShotRow((eRand() & 1) ? kLavaSlapRight : kLavaSlapLeft, 0.2f, 0.1f, 0x808);
      break;
    case kLavaThrow:
      oneShotRow(kLavaThrow2, 0.2f, 0.1f, 0x808);
      break;
    case kStateHit:
      // A swipe in progress, a stun and a throw are not broken off by a hit: the earlier state is
      // kept and no flinch plays.
      if ((previous == kLavaSwipe && (anim.flags & 8)) || previous == kStateStunned || previous == kLavaThrow)
        s = previous;
      else
        oneShotRow(kLavaHit1, 0.1f, 0.1f, 16);
      break;
    case kStateDead:
      dropTreasure(pos, yaw, 36, 2, 2.8f, 0.0f, 3.0f, 0.25f, nullptr);
      deathKind = eRand() & 1;
      blendToRow(deathKind ? kLavaDeathBurst : kLavaDeathSink, 0.1f, 6);
      // Stored before death(), so whatever that call reaches already sees the dead state.
      state = static_cast<int16_t>(s);
      death();
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
  // Idle is left out so that rising keeps the protection until runFrame's first idle frame; a
  // wander, pursuit or attack removes it at once.
  if (state != kLavaUnderground && state != kStateIdle) creatureFlags &= ~kCreatureNotTarget;
}

void LavaMonster::msg_draw() {
  modelSetShadowScale(2.0f);
  // Heat darkens the body as it cools after death. The scales are set before the draw and the
  // reset at the end keeps them from the next model.
  lightSetColorScale(heat, heat, heat);
  _drawRecord* record = draw(getModel(), getTexture(), nullptr);
  auto* rock = static_cast<_modelHeader*>(resource(kLavaRockModel));
  // The rock is attached to the pose just drawn, so without a draw record it is left out.
  if (holdingRock == 1 && rock && record && getModel())
    modelDrawAttachment(rock, static_cast<_texture*>(resource(kLavaRockTexture)), 0, getModel(), record,
                        static_cast<unsigned long>(-1), -1, 0);
  modelResetOptionalParams();
}

int LavaMonster::msg_save(void* record) {
  const int n = Creature::msg_save(record);
  int32_t fire = 0;
  for (const auto& a : weaponDesc.attributes)
    if (a.id == kFireDamage && a.value[0] != 0) fire = 1;
  // One word follows the base record, 1 if the weapon carries fire damage; msg_load must read it
  // at the same offset.
  creaturePutWord(record, n, fire);
  return n + 4;
}

int LavaMonster::msg_load(void* record, int size) {
  const int n = Creature::msg_load(record, size);
  // The constructor has already added fire damage. Clearing first lets a saved 0 end without it
  // and keeps a saved 1 from being added on top.
  for (auto& a : weaponDesc.attributes) a = item::description::Attribute{};
  if (creatureGetWord(record, size, n, 0) != 0) giveFireDamage();
  return n + 4;
}

GameObject* makeLavaMonster(Point3 pos, short yaw, char** tags, char* name) {
  return creatureMake<LavaMonster>(pos, yaw, tags, name);
}

// ---- lava bomb --------------------------------------------------------------------------

LavaBomb::LavaBomb(_modelHeader* m, _texture* t, Point3 position, Point3 v, int angle, Creature* owner,
                   AnimationHeader* sound, int minimumDamage, int maximumDamage, int a, int b, int attack)
    : MissileWeapon(0, m, t, position, v, angle, owner, nullptr, nullptr, minimumDamage, maximumDamage, a, b, attack,
                    1, nullptr),
      hitSound(sound) {}

LavaBomb::~LavaBomb() = default;

GameObject* LavaBomb::clone() { return objectCopyOf(*this); }

void LavaBomb::msg_run() {
  // The angle wraps in 16 bits, one full turn in about 33 frames.
  spinAngle = static_cast<int16_t>(spinAngle - 2000);
  velocity.z -= 10.8f;
  lavaDrops(this, pos, radius);
  const int h = move(velocity);
  if (h) impact(h);
  // impact sets expiry to 0, so a bomb that strikes is deleted in the same run. This has to stay
  // the last statement, since the object is gone after it.
  if (frameNm >= expiry) delete this;
}

void LavaBomb::impact(int h) {
  expiry = 0;
  if (hitSound) soundPlaySequence(hitSound, this, 1.0f);
  for (int i = 0; i < 250; ++i) {
    const Point3 d = eRandv(), e = eRandv();
    Point3 p = kindAdd(pos, kindScale(d, radius));
    Point3 v = kindScale(e, 30.0f);
    P_AddParticle(&lavamonsterParticle1, &p, &v, 0.0f);
  }
  // A low value of 2 puts the effect at the bomb, 1 puts it 5 above the world height there; other
  // values give none.
  if ((h & 3) == 2) addEffect(2, pos);
  else if ((h & 3) == 1) addEffect(2, {pos.x, pos.y, (world ? worldFindPointHeight(world, pos) : pos.z) + 5.0f});
  for (int c = 1; c <= 6; ++c) {
    PhProp* piece = creatureNew<PhProp>(pos, "lavabst.lmp", "lavarock.vif", "lavarock.tex", 1L << c, 0x112,
                                        static_cast<item::description*>(nullptr), 1.0f);
    if (!piece) continue;
    // A piece keeps part of its own scatter and takes on part of the bomb's flight: 100 of its own
    // and 400 from the bomb make 150. initStuff runs again after the change.
    piece->velocityX = 0.3f * piece->velocityX + 0.3f * velocity.x;
    piece->velocityY = 0.3f * piece->velocityY + 0.3f * velocity.y;
    piece->zVel *= 0.6f;
    piece->initStuff(0x112);
  }
}

void LavaBomb::msg_collision(GameObject* other) {
  // The first contact settles hitState, so later ones in the same flight deal no damage.
  if (hitState != kMissileFlying) return;
  GameObject* thrower = owner();
  // A creature of the thrower's exact type takes no damage, yet the contact still counts as a hit
  // on something else.
  if (thrower && other && typeid(*other) == typeid(*thrower)) {
    hitState = kMissileHitOther;
    return;
  }
  // The bomb carries no weapon description, so one with its fire damage range is built just for
  // this attack.
  item::description fire;
  kindAddAttribute(&fire, kFireDamage, minDamage, maxDamage);
  const int r = gameAttackResolver(other, this, 0.0f, 0.0f, attackRating, extraA, extraB, 0x20, &fire, false);
  hitState = r == 1 ? kMissileHitCreature : kMissileHitOther;
}

void LavaBomb::msg_draw() {
  Matrix34 m;
  matMakeTransYaw(&m, pos, yaw);
  // The tumble exists only in the drawing matrix; yaw and the flight are not affected.
  matRot(&m, 0, spinAngle);
  modelDraw(model, texture, 3, pos, &m, nullptr, static_cast<unsigned long>(-1), nullptr, 0);
}
