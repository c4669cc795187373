/*
 * Drives a creature that fights either upright or on all fours, at a size drawn when it is made.
 * msg_run chooses the next state from the enemy's distance and angle, meleeStep and spitStep carry
 * an attack through its animation, and setState starts the animations and sets the timers. Attacks
 * lead back to pursuit, and entering pursuit is where the posture changes. The fields postureTime,
 * spitTime and lunged carry over between states and keep the posture, the spit and the lunge from
 * repeating at once.
 */
#include "gamecore/creatures2/cthulu.h"

#include <cmath>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures1/poisonglob.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/item.h"
#include "gamecore/skills/skill.h"

// Rows are looked up by the kCthulu constants, so their order is fixed and the null entry must
// stay last. The spit projectile takes its model, texture and animations from this table too.
GameObject::resourceMap cthuluResourceMap[] = {
    {"cthulu.lmp"},      {"cthulu.vif"},     {"cthulu.tex"},      {"atak_1.anm"},     {"atak_2.anm"},
    {"atak_3.anm"},      {"atak_4.anm"},     {"crawfast.anm"},    {"crawl.anm"},      {"idle.anm"},
    {"run.anm"},         {"spit.anm"},       {"test1.anm"},       {"up.anm"},         {"death.anm"},
    {"hitreact.anm"},    {"idlecalm.anm"},   {"roar.anm"},        {"upatak.anm"},     {"upidle.anm"},
    {"wakeup.anm"},      {"projectile.vif"}, {"projectile.tex"},  {"projectile.anm"}, {"spel_cthulu_spit.anm"},
    {"spel_cthulu_spit_hit.anm"},            {nullptr}};

Cthulu::Cthulu(Point3 position, short y, char** tagList) : Creature(position, y, cthuluResourceMap, 10.0f, tagList) {
  radius = 20.0f;
  turnSpeed = 1.0f;
  bornFrame = frameNm;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  stateTimer = 0;
  const double u = static_cast<double>(eRand()) / 65536.0;
  // A level may set the size (its "Scale" tag, in hundredths); the draw is
  // made all the same so that the random sequence does not depend on it.
  const int fixed = findTagInt("Scale", 0);
  // A tag of 150 gives 1.5, while zero or less counts as no tag. A draw of u = 0.5 gives 0.3 + 0.2
  // = 0.5, and with it a radius of 10.
  scale = fixed > 0 ? static_cast<float>(fixed) * 0.01f : static_cast<float>(0.3 + 0.4 * u);
  radius = 20.0f * scale;
  modelOffset = -15.0f * scale;
  postureTime = frameNm + eRand() % 500;
  spitTime = 0;
  upright = eRand() & 1;
  // Half of them start with the lunge barred and must make some other attack first.
  lunged = eRand() & 1;
  creatureFlags |= kCreatureSlimeGore;
  setParameters(1.4f, 1.2f, 1.0f, 1.0f, 1.0f, 1);
  animInitState(&anim);
  if (AnimationHeader* idle = animationRow(kCthuluIdle)) animAdd(&anim, idle, 1);
  objectAddToSlowRunList(this);
  // Event 1 marks the moment a blow lands or the spit leaves, and event 4 the moment the dying
  // body marks the ground. msg_run receives these bits from the animation and passes them to the
  // step methods.
  setAnimEventFlags(kCthuluAttack1, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kCthuluAttack2, 1, 0.2f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kCthuluAttack3, 1, 0.2f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kCthuluAttack4, 1, 0.9f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kCthuluSpitRow, 1, 1.7f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kCthuluUpAttack, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kCthuluDeath, 4, 1.0f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

void Cthulu::msg_draw() { draw(getModel(), static_cast<_texture*>(resource(kCthuluTexture)), nullptr); }

void Cthulu::msg_moveCollision(GameObject** touched) {
  // Only a lunge by a large enough creature hurts by contact; every other collision gets the
  // common handling.
  if (state != kCthuluLunge || !(scale > kCthuluHurtfulScale)) {
    Creature::msg_moveCollision(touched);
    return;
  }
  for (GameObject** o = touched; o && *o; ++o)
    if ((*o)->flags & kObjPlayer)
      gameAttackResolver(*o, this, minDamage, maxDamage, 100000, 0, 0, 0x40041, nullptr, false);
  // Any contact ends the lunge, whether or not a player was among the objects touched.
  setState(kStatePursue);
}

void Cthulu::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.5f);
  updateEnemy();
  GameObject* e = enemyObject();
  // Grows with the creature: at scale 0.5 the radius is 10 and the reach 50.
  const float reach = radius + 40.0f;
  switch (state) {
    case kStateIdle:
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      else if (frameNm > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      else if (frameNm <= stateTimer) smartWander();
      else setState(kStateIdle);
      break;
    case kStatePursue:
      if (!e) {
        setState(kStateIdle);
      } else if (upright && enemyInZone(reach, 5000)) {
        setState(kCthuluBite);
      } else if (!upright && enemyInZone(reach, 5000)) {
        const int pick = eRand() % 3;
        setState(pick == 0 ? kCthuluBite : pick == 1 ? kCthuluClaw1 : kCthuluClaw2);
      } else if (!upright && lunged == 0 && enemyInZone(radius + 100.0f, 5000)) {
        setState(kCthuluLunge);
      } else if (frameNm > spitTime && enemyInZone(radius + 300.0f, 5000)) {
        setState(kCthuluSpit);
      } else if (enemyInZone(reach, 32767)) {
        turnToFaceEnemy();
      } else {
        steerAndRouteToEnemy();
      }
      break;
    case kStatePursueIdle:
      if (enemyInZone(reach, 5000)) setState(kCthuluBite);
      else if (enemyInZone(radius + 300.0f, 5000)) setState(kCthuluSpit);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kCthuluBite:
    case kCthuluClaw1:
    case kCthuluClaw2:
    case kCthuluLunge:
      meleeStep(events);
      break;
    case kCthuluSpit:
      spitStep(events);
      break;
    case kStateHit:
      if (!(anim.flags & 0x10)) setState(kStateIdle);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStatePursue);
      break;
    case kStateDead:
      if (anim.flags & 0x80) objectRemoveFromRunList(this);
      // The decal waits for the death animation's event, and is left out for a body that is
      // flagged as not drawn.
      if ((events & 4) && !(flags & kObjNoGridDraw))
        creatureGroundDecal(this, pos, 30, 10, 3);
      break;
    default:
      break;
  }
}

void Cthulu::meleeStep(int events) {
  // The bite and the lunge are started with 0x800 in their one-shot flags, as is the spit, which
  // makes the same call in spitStep. The claws are started without it and skip this.
  if (state == kCthuluBite || state == kCthuluLunge) move2({0, 0, 0});
  GameObject* e = enemyObject();
  if (e && (events & 1)) {
    item::description weapon;
    // One blow in ten carries the poison attribute, its strength taken from the skill's creature
    // ramp at the world's difficulty. The other blows pass an empty description.
    if (eRand() % 10 == 0) {
      const int v = skills[kSkillPoisonWeapons]->evaluateCreatureRampAtRank(0, static_cast<int>(worldDifficulty));
      kindAddAttribute(&weapon, 23, v, v);
    }
    produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 0x10008, &weapon);
  }
  // Flag 8 stays up while the one-shot plays; until it clears, the creature goes on turning after
  // its enemy.
  if (anim.flags & 8) {
    if (e) turnToFaceEnemy();
    return;
  }
  // An upright bite ends with a drop to all fours at the next pursuit.
  if (state == kCthuluBite && upright) postureTime = 0;
  // Must follow the reset of postureTime, which setState reads when it enters pursuit.
  setState(kStatePursue);
}

void Cthulu::spitStep(int events) {
  move2({0, 0, 0});
  GameObject* e = enemyObject();
  if (e) {
    // A point 300 units straight ahead, so that aim holds a usable value even if the lead search
    // does not write one. The 400 given to that search is the projectile's horizontal speed, and
    // the two must agree for the lead to be right.
    Point3 aim = {pos.x + icos(yaw) * 300.0f, pos.y + isin(yaw) * 300.0f, pos.z};
    findEnemyLeadPosition(400.0f, &aim);
    if (events & 1) {
      const Point3 mouth = {pos.x + icos(yaw) * 10.0f, pos.y + isin(yaw) * 10.0f, pos.z + 24.0f};
      // Adds a random error of -1000 to 999 angle units to the aim.
      const short spread = static_cast<short>(kindAimWithin(this, aim, 4000) + static_cast<int>(eRand() % 2000) - 1000);
      const float distance = kindLength(kindSub(aim, pos));
      // The horizontal speed is fixed, so a longer throw needs more lift: 0.2 to 0.2725 of the
      // distance. At 200 units that is 40 to 54.5 upward.
      const Point3 v = {icos(spread) * 400.0f, isin(spread) * 400.0f,
                        static_cast<float>(eRand() % 30 + 80) * 0.0025f * distance};
      void* block = GameObject::operator new(sizeof(PoisonProjectile));
      // Without a free block the spit is skipped.
      if (block)
        new (block) PoisonProjectile(cthuluResourceMap, kCthuluProjectile, kCthuluProjectileTexture,
                                     kCthuluProjectileAnim, kCthuluSpitHit, mouth, v, spread - 16384,
                                     0.5f + 0.5f * eRandf(), this);
    }
    if (anim.flags & 8) {
      turnToFaceEnemy();
      return;
    }
  } else if (anim.flags & 8) {
    // With the enemy gone the animation still plays to its end; the pursuit that follows then
    // finds no enemy and falls back to idle.
    return;
  }
  setState(kStatePursue);
}

void Cthulu::setState(int s) {
  if (setStateProcessing(&s)) return;
  // Kept because the pursuit and hit cases depend on the state being left.
  const int previous = state;
  switch (s) {
    case kStateIdle:
      stateTimer = frameNm + eRand() % 100;
      blendToRow(upright ? kCthuluUpIdle : kCthuluIdle, 0.1f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      stateTimer = frameNm + eRand() % 100 + 250;
      blendToRow(upright ? kCthuluRun : kCthuluCrawl, 0.1f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      // The posture is looked at only on entry, so an unbroken chase keeps the one it started
      // with. A change sets the next one 250 to 499 frames ahead.
      if (frameNm > postureTime) {
        if (!upright) {
          blendToRow(kCthuluRun, 0.1f, 0x803);
          // Played over the run blended in just before, so the creature is already running when
          // the rise ends.
          oneShotRow(kCthuluUp, 0.1f, 0.1f, 0x808);
          upright = 1;
        } else {
          blendToRow(kCthuluCrawlFast, 0.1f, 0x803);
          upright = 0;
        }
        postureTime = frameNm + 250 + eRand() % 250;
        animGlobalSync(&anim);
      } else if (!creatureOneOf(previous, kCthuluBite, kCthuluClaw1, kCthuluClaw2, kCthuluLunge, kCthuluSpit)) {
        // Reached when the previous state was not an attack. After an attack with no posture
        // change due, no new loop is blended in.
        blendToRow(upright ? kCthuluRun : kCthuluCrawlFast, 0.1f, 0x803);
        animGlobalSync(&anim);
      }
      break;
    case kStatePursueIdle:
      blendToRow(upright ? kCthuluUpIdle : kCthuluIdle, 0.1f, 3);
      break;
    case kCthuluBite:
      oneShotRow(upright ? kCthuluUpAttack : kCthuluAttack1, 0.1f, 0.1f, 0x808);
      lunged = 0;
      break;
    case kStateHit:
      // Reared up, stunned or in the middle of a bite it takes no reaction.
      if (upright || previous == kStateStunned || (previous == kCthuluBite && (anim.flags & 8))) return;
      oneShotRow(kCthuluHitReact, 0.1f, 0.1f, 0x10);
      break;
    case kStateStunned:
      blendToRow(upright ? kCthuluIdle : kCthuluUpIdle, 0.3f, 3);
      break;
    case kStateDead:
      dropTreasure(pos, yaw, 36.0f, 2.0f, 1.8f, 0.4f, 2.0f, 0.25f, nullptr);
      blendToRow(kCthuluDeath, 0.3f, 6);
      // Set ahead of death(), so that whatever runs from there already finds the creature in its
      // dead state.
      state = static_cast<int16_t>(s);
      death();
      break;
    case kCthuluClaw1:
    case kCthuluClaw2:
      oneShotRow(s == kCthuluClaw1 ? kCthuluAttack2 : kCthuluAttack3, 0.1f, 0.1f, 8);
      lunged = 0;
      break;
    case kCthuluLunge:
      oneShotRow(kCthuluAttack4, 0.1f, 0.1f, 0x808);
      lunged = 1;
      break;
    case kCthuluSpit:
      oneShotRow(kCthuluSpitRow, 0.1f, 0.1f, 0x808);
      lunged = 0;
      // The next spit from pursuit has to wait 100 to 349 frames.
      spitTime = frameNm + 100 + eRand() % 250;
      break;
    default:
      break;
  }
  // Reached only by accepted requests; a refused hit reaction has returned above with state and
  // animation as they were.
  state = static_cast<int16_t>(s);
}

GameObject* makeCthulu(Point3 pos, short yaw, char** tags) { return creatureMake<Cthulu>(pos, yaw, tags); }
