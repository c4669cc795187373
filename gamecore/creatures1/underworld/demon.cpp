/*
 * Runs a melee monster as a state machine. Each frame msg_run measures the enemy's range, reads
 * the animation's event bits, acts for the current state and asks setState for the next one, which
 * picks the animation and starts the timers. The variant in kindData[0] must be set before
 * initAttackVariant, which derives the weapon's enchantment and glow from it. blow() deals the
 * weapon hits and cast() throws the spells. Death is spread over frames: setState starts it, then
 * msg_run drops the weapon and deletes the body.
 */
#include "gamecore/creatures1/underworld/demon.h"

#include <typeinfo>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures1/underworld/soul.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/props/props.h"
#include "gamecore/skills/registry.h"

// Rows are found by position, so the order must match the row constants: attack1.anm is entry 3,
// kDemonAttack1, and mgrabber.vif is entry 17, kDemonWeapon, with its texture right after it. A
// row put in the middle shifts all that follow.
GameObject::resourceMap demonResourceMap[] = {
    {"ldemon.lmp"},   {"ldemon.vif"},   {"ldemon.tex"},   {"attack1.anm"},  {"attack2.anm"},   {"attack3.anm"},
    {"block.anm"},    {"blockhit.anm"}, {"guard.anm"},    {"hit.anm"},      {"idle1.anm"},     {"idle2.anm"},
    {"run.anm"},      {"walk.anm"},     {"torturea.anm"}, {"tortureb.anm"}, {"torturec.anm"},  {"mgrabber.vif"},
    {"mgrabber.tex"}, {nullptr}};

Demon::Demon(Point3 position, short y, char** tagList) : Creature(position, y, demonResourceMap, 10.0f, tagList) {
  radius = 20.0f;
  resistances[0] = 1.0f;
  resistances[1] = -0.25f;
  turnSpeed = 0.8f;
  bornFrame = frameNm;
  creatureFlags |= kCreatureBleeds | kCreatureSoundFlesh;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  stateTimer = 0;
  harmTouchFrame = 0;
  if (eRand() / 65536.0f < 0.5f) kindData[0] = (eRand() & 3) + 1;
  initAttackVariant();
  scale = 1.0f;
  weaponIndex = kDemonWeapon;
  setParameters(1.4f, 1.2f, 1.0f, 1.0f, 1.0f, 1);
  animInitState(&anim);
  if (AnimationHeader* guard = animationRow(kDemonGuard)) animAdd(&anim, guard, kAnimLoop);
  objectAddToSlowRunList(this);
  // Sets the event bits that msg_run tests: bit 1 lands the blow, bit 2 offers the next swing of
  // the combo. The third attack has no bit 2 because the chain ends with it.
  setAnimEventFlags(kDemonAttack1, 1, 0.3f, 2, 0.5f, 0, 0, 0, 0);
  setAnimEventFlags(kDemonAttack1 + 1, 1, 0.3f, 2, 0.5f, 0, 0, 0, 0);
  setAnimEventFlags(kDemonAttack1 + 2, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kDemonTortureA, 1, 1.0f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kDemonTortureB, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

// Runs in the constructor and again after a load, when the variant may differ from the one rolled
// at birth. The attribute ids are therefore cleared to -1 first, so that an earlier enchantment
// does not linger.
void Demon::initAttackVariant() {
  for (auto& a : weaponDesc.attributes) a.id = -1;
  glowType = 0;
  switch (variant()) {
    case 1: {
      applyCreatureEnchant(&weaponDesc, 21, skills[kSkillFireWeapons], static_cast<int>(worldDifficulty), eRand());
      glowType = 2;
      break;
    }
    case 2:
    case 3:
      glowType = 8;
      break;
    case 4:
      glowType = 6;
      break;
    default:
      break;
  }
}

void Demon::dropWeapon() {
  if (!weaponIndex) return;
  Point3 hand = pos, dir{};
  if (_modelHeader* body = getModel())
    modelGetCharAttachmentPos(body, pos, static_cast<short>(yaw - 16385), &anim, 0, &hand, &dir, 1.0f);
  creatureNew<PhProp>(hand, "ldemon.lmp", "mgrabber.vif", "mgrabber.tex", 1L, 0x4001, nullptr, 1.0f);
  weaponIndex = 0;
}

int Demon::isEnemy(GameObject* other) {
  if (int r = Creature::isEnemy(other)) return r;
  return other && typeid(*other) == typeid(Soul) && !(other->flags & kObjNeverTarget) ? 3 : 0;
}

bool Demon::enemyIsSoul(GameObject* e) const { return e && typeid(*e) == typeid(Soul); }

void Demon::blow(GameObject* enemy) {
  int low = minDamage, high = maxDamage, kinds = 8;
  const int r = static_cast<int>(worldDifficulty);
  // Harm touch has a cooldown: a ramp value of 6 sets harmTouchFrame 300 frames ahead, and the
  // next one must come later than that. The allocation may fail, so the running spell is looked up
  // before it adjusts low and high.
  if (variant() == 2 && harmTouchFrame < frameNm) {
    Skill* skill = skills[kSkillHarmTouch];
    harmTouchFrame = frameNm + static_cast<int>(50.0f * skill->evaluateCreatureRampAtRank(1, r));
    if (auto* spell = new SpellHarmTouch(r, this, skill)) addSpell(spell);
    if (auto* running = static_cast<SpellHarmTouch*>(checkIfSpellIsRunning(typeid(SpellHarmTouch)))) {
      kinds |= 0x40000;
      running->attack(enemy, &low, &high);
    }
  }
  // Half of this variant's blows slam and double both ends of the damage range, so 10 to 20
  // becomes 20 to 40. Only the local copies change, not minDamage and maxDamage.
  if (variant() == 3 && eRand() / 65536.0f < 0.5f) {
    creatureSlamEffect(dynamic_cast<Creature*>(enemy), 1);
    low *= 2;
    high *= 2;
  }
  if (state == kDemonCombo3) kinds |= 0x80000;
  produceMeleeDamage(36.0f, low, high, attackRating, kinds, &weaponDesc);
}

void Demon::cast(GameObject* enemy, Point3 aim) {
  const int choice = eRand() & 1;
  const int r = static_cast<int>(worldDifficulty);
  static const int16_t kFireGlow[8] = {255, 128, 0, 50, 255, 128, 0, 100};
  kindSetHalo(&weaponDesc, kFireGlow);
  if (choice == 0) kindCastFireBolt(this, enemy, r);
  else kindCastFireStorm(this, aim, r);
}

void Demon::msg_run() {
  _modelHeader* body = getModel();
  auto* weapon = weaponIndex ? static_cast<_modelHeader*>(resource(weaponIndex)) : nullptr;
  // The weapon's effects run before the early returns below, so they go on while the demon is
  // inactive or everyFrame has taken over the frame.
  if (weapon)
    fxRunWeapon(&weaponDesc, weapon, &weaponFx, pos, yaw, body, &anim, 0.5f, state == kDemonCombo1, 0, 1.0f, nullptr);
  newDamageHandler(body);
  if (everyFrame(body)) return;
  objectActivationCheck(600);
  if (!active) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.2f);
  updateEnemy();
  GameObject* e = enemyObject();
  // With the radius of 20 both zones reach 60 units, but melee takes a narrow angle and near the
  // widest. An enemy that is near but not in melee is off to the side or behind, so the demon
  // turns on the spot instead of walking.
  const bool melee = enemyInZone(radius + 40.0f, 5000);
  const bool near = enemyInZone(radius + 40.0f, 32767);
  auto castsAtRange = [&] { return variant() == 4 && enemyInZone2(0.0f, 400.0f, yaw, 5000, 0.0f, 1); };
  auto strikeOrBlock = [&] { setState(eRand() % 5 == 0 ? kDemonBlock : kDemonCombo1); };
  const Point3 still = {0, 0, 0};
  switch (state) {
    case kStateIdle:
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      else if (stateTimer < clock) setState(kStateWander);
      break;
    case kStateWander:
      move2(still);
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      else if (stateTimer < clock) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue:
      if (!e) {
        setState(kStateIdle);
      } else if (enemyIsSoul(e)) {
        if (melee) setState(kDemonTorment);
        else if (near) turnToFaceEnemy();
        else steerAndRouteToEnemy();
      } else if (melee) {
        strikeOrBlock();
      } else if (near) {
        turnToFaceEnemy();
      } else if (castsAtRange()) {
        setState(kDemonCast);
      } else if (objectIsCrowded(e, 400.0f, 3.0f * radius, 0)) {
        // The wait of 200 to 399 ticks is set here because setState leaves stateTimer alone for
        // kStatePursueIdle. It ends early if the crowd around the enemy thins out.
        stateTimer = clock + 200 + eRand() % 200;
        setState(kStatePursueIdle);
      } else {
        steerAndRouteToEnemy();
      }
      break;
    case kStatePursueIdle:
      if (castsAtRange()) setState(kDemonCast);
      else if (enemyInZone(radius + 50.0f, 5000)) strikeOrBlock();
      else if (bExitStatePersueIdle()) {
        if (stateTimer < clock) setState(kStatePursue);
        else if (e && !objectIsCrowded(e, 400.0f, 3.0f * radius, 1)) setState(kStatePursue);
      }
      break;
    case kDemonCombo1:
    case kDemonCombo2:
    case kDemonCombo3:
      move2(still);
      if (e && (events & 1)) {
        blow(e);
        turnToFaceEnemy();
      }
      // Flag 8 means the one-shot swing is still playing. Until it ends, event bit 2 gives an even
      // chance of the next swing if the enemy is in melee; otherwise the chase resumes when the
      // swing is over.
      if (anim.flags & 8) {
        if ((events & 2) && !(eRand() & 1) && melee && state != kDemonCombo3)
          setState(state == kDemonCombo1 ? kDemonCombo2 : kDemonCombo3);
      } else {
        setState(kStatePursue);
      }
      break;
    case kStateHit:
      move2(still);
      if (!(anim.flags & 0x10)) setState(kStateIdle);
      break;
    case kStateStunned:
      if (stunUntil < clock) setState(kStatePursue);
      break;
    case kStateDead:
      move2(still);
      fxRunCreatureFire(body, &anim, pos, yaw, &fx, 1.0f, scale, modelOffset, cullRadius);
      // More than 50 ticks after death the weapon drops and the body stops being drawn. dropWeapon
      // clears weaponIndex, so this happens once. Deletion waits until more than 62.5 ticks have
      // passed.
      if (weaponIndex && clock > stateTimer + 50) {
        dropWeapon();
        flags |= kObjNoGridDraw;
        creatureFlags |= kCreatureGone;
      }
      if (static_cast<float>(clock) > static_cast<float>(stateTimer) + 62.5f) objectAddToDeleteList(this);
      break;
    case kDemonTorment:
      move2(still);
      if (enemyIsSoul(e) && melee) {
        // Bit 1 of the torture animations hurts the soul by the full maxDamage, without a melee
        // roll here. The cast to Creature below relies on enemyIsSoul having compared the exact
        // type.
        if (events & 1) e->msg_hurt(static_cast<float>(maxDamage), this, 0);
        turnToFaceEnemy();
        if (static_cast<Creature*>(e)->health <= 0.0f) setState(kStatePursue);
      } else {
        setState(kStatePursue);
        creatureOneShotRow(this, kDemonTortureC, 0.1f, 0.1f, 0x20);
      }
      break;
    case kDemonBlock:
      if (stateTimer < clock) setState(kStatePursue);
      break;
    case kDemonCast:
      if (e) {
        Point3 aim = {pos.x + 300.0f * icos(yaw), pos.y + 300.0f * isin(yaw), pos.z};
        findEnemyLeadPosition(400.0f, &aim);
        if (events & 1) cast(e, aim);
        turnToFace(0, aim);
      }
      if (stateTimer < clock) setState(kStatePursue);
      else if (melee) setState(kDemonCombo1);
      break;
    default:
      break;
  }
}

// Demons take every request as it comes: no shared state processing.
void Demon::setState(int s) {
  // Every request drops the guard, even a hit that is then refused below; kDemonBlock is the one
  // case that raises it again.
  creatureFlags &= ~kCreatureFrontalBlock;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + eRand() % 100;
      creatureBlendRow(this, kDemonGuard, 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      stateTimer = clock + eRand() % 100 + 250;
      creatureBlendRow(this, kDemonWalk, 0.3f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      if (state != kDemonCombo1 && state != kStateHit) {
        creatureBlendRow(this, kDemonRun, 0.1f, 0x803);
        animGlobalSync(&anim);
      }
      break;
    case kStatePursueIdle:
      creatureBlendRow(this, kDemonBlockAnim, 0.1f, 3);
      break;
    case kDemonCombo1:
    case kDemonCombo2:
    case kDemonCombo3:
      creatureOneShotRow(this, kDemonAttack1 + (s == kDemonCombo1 ? 0 : s == kDemonCombo2 ? 1 : 2), 0.1f, 0.1f, 8);
      break;
    case kStateHit:
      // A hit interrupts neither a stun nor the first swing while its one-shot plays: the return
      // leaves state and animation as they were. The second and third swings can be interrupted.
      if ((state == kDemonCombo1 && (anim.flags & 8)) || state == kStateStunned) return;
      creatureOneShotRow(this, kDemonBlockHit, 0.1f, 0.1f, 16);
      break;
    case kStateStunned:
      creatureBlendRow(this, kDemonIdle2, 0.1f, 3);
      break;
    case kStateDead:
      flags |= kObjNeverSaved;
      stateTimer = clock;
      dropTreasure(pos, yaw, 36, 2, 1.8f, 0.6f, 2.0f, 0.25f, nullptr);
      creatureBlendRow(this, kDemonIdle2, 0.3f, 6);
      // The state is stored before death() so that code called from there already finds the demon
      // dead. The return then skips the common store at the end.
      state = static_cast<int16_t>(s);
      death();
      return;
    case kDemonTorment:
      creatureBlendRow(this, kDemonTortureB, 0.1f, 3);
      creatureOneShotRow(this, kDemonTortureA, 0.1f, 0.1f, 8);
      break;
    case kDemonBlock:
      creatureBlendRow(this, kDemonBlockAnim, 0.1f, 3);
      stateTimer = clock + 50 + eRand() % 50;
      creatureFlags |= kCreatureFrontalBlock;
      break;
    case kDemonCast:
      creatureBlendRow(this, kDemonIdle1, 0.1f, 3);
      creatureOneShotRow(this, kDemonAttack1, 0.1f, 0.1f, 8);
      stateTimer = clock + 200 + static_cast<int>(150.0f * (eRand() / 65536.0f));
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void Demon::msg_draw() { creatureDrawHolding(this, kDemonTexture, weaponIndex); }

int Demon::msg_save(void* record) {
  const int n = Creature::msg_save(record);
  // The variant takes four bytes right after the base record. msg_load reads it at the same offset
  // and returns the same n + 4; the two must change together.
  creaturePutWord(record, n, kindData[0]);
  return n + 4;
}

// The variant selects the weapon's properties and glow: anything but 0 to 4
// loads as the plain demon.
int Demon::msg_load(void* record, int size) {
  const int n = Creature::msg_load(record, size);
  const int32_t v = creatureGetWord(record, size, n, 0);
  kindData[0] = v >= 0 && v <= 4 ? v : 0;
  initAttackVariant();
  return n + 4;
}

GameObject* makeDemon(Point3 pos, short yaw, char** tags) { return creatureNew<Demon>(pos, yaw, tags); }
