/*
 * Runs an amphibious fighter as a state machine. msg_run takes damage, advances the animation and
 * then picks the next action from the current state, the enemy's distance and angle, and the water
 * flags. setState starts a state's animation and timer; msg_run later reads the animation's events
 * and flags to time hits, shots and the return to pursuit. The weapon row and the variant steer
 * both, so they must be set before initAttackVariant runs, in the constructor and on a load alike.
 */
#include "gamecore/creatures1/folk/mudgrell.h"

#include <cmath>
#include <cstdio>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/object.h"
#include "gamecore/world/world.h"
#include "gamecore/skills/registry.h"

// The kMudgrell row numbers index this table, so its order is fixed: idle1.anm is row 7. Each
// weapon's texture sits two rows after its model, 16 with 18 and 17 with 19, which msg_draw relies
// on.
GameObject::resourceMap mudgrellResourceMap[] = {
    {"mudgrell.lmp"}, {"mudgrell.vif"}, {"mudgrell.tex"}, {"blowatak.anm"}, {"death1.anm"},  {"death2.anm"},
    {"hitreact.anm"}, {"idle1.anm"},    {"idle2.anm"},    {"idle3.anm"},    {"idle4.anm"},   {"jump.anm"},
    {"pokeatak.anm"}, {"sniper.anm"},   {"swim.anm"},     {"walk1.anm"},    {"blowgun.vif"}, {"trident.vif"},
    {"blowgun.tex"},  {"trident.tex"},  {nullptr}};

namespace {
int roundedRank() { return static_cast<int>(worldDifficulty + 0.5f); }
}  // namespace

Mudgrell::Mudgrell(Point3 position, short y, char** tagList, char* name)
    : Creature(position, y, mudgrellResourceMap, 10.0f, tagList) {
  cullRadius = 35;
  turnSpeed = 1.2f;
  radius = 18.0f;
  bornFrame = frameNm;
  creatureFlags |= kCreatureSoundFlesh;
  resistances[3] = 0.15f;
  creatureType = 9;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  weaponIndex = kMudgrellTrident;
  if (name && strticmp(name, "mudgrelltrident") == 0) {
    if (eRand() / 65536.0f < 0.1f) kindData[0] = 1 + (eRand() & 1);
  } else if (name && strticmp(name, "mudgrellblowgun") == 0) {
    weaponIndex = kMudgrellBlowgun;
    if (eRand() / 65536.0f < 0.1f) kindData[0] = 1 + (eRand() & 3);
  }
  initAttackVariant();
  setParameters(1.1f, 1.0f, 1.0f, 1.0f, 1.0f, 1);
  chunkSelection = 0;
  setActiveChunks();
  animInitState(&anim);
  if (AnimationHeader* idle = animationRow(kMudgrellIdle1)) animAdd(&anim, idle, kAnimLoop);
  objectAddToSlowRunList(this);
  // Event bit 1 comes at the 0.3 mark of each attack row; msg_run lands the poke or looses the
  // shot on that bit, not when the state begins.
  for (int row : {kMudgrellPokeAttack, kMudgrellBlowAttack, kMudgrellSniper}) setAnimEventFlags(row, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kMudgrellDeath1, 16, 1.0f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kMudgrellDeath1 + 1, 16, 1.0f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

GameObject* Mudgrell::clone() { return objectCopyOf(*this); }

// Derives the glow and the weapon's attributes from the weapon and the variant. Both are cleared
// first, so that a second call, as on a load, leaves nothing of the earlier setup.
void Mudgrell::initAttackVariant() {
  for (auto& a : weaponDesc.attributes) a.id = -1;
  glowType = 0;
  const int v = variant();
  if (!blowgun()) {
    if (v != 1 && v != 2) return;
    const int skill = v == 1 ? kSkillPoisonWeapons : kSkillColdWeapons;
    const int16_t attribute = v == 1 ? 23 : 22;
    const float value = skills[skill]->evaluateCreatureRampAtRank(0, roundedRank());
    // The high end is up to a fifth above the skill's value: a value of 20 with a half roll gives
    // 20 + 2, so 20 to 22.
    const float high = std::round(value + value * 0.2f * (eRand() / 65536.0f));
    kindAddAttribute(&weaponDesc, attribute, static_cast<int16_t>(value), static_cast<int16_t>(high));
    glowType = v == 1 ? 4 : 3;
  } else if (v == 1) {
    // A blowgun gets only a glow here; its variant takes effect in shoot, which picks the
    // projectile by it.
    glowType = 4;
  } else if (v == 2) {
    glowType = 3;
  } else if (v == 3 || v == 4) {
    glowType = 2;
  }
}

// True when the body has just entered water or the probe ahead has just lost it, measured against
// the values msg_run stored at its end. Wander and pursuit answer by entering themselves again, so
// that setState chooses between walking and swimming anew.
bool Mudgrell::bCrossingWater() const { return (!wasInWater && inWater) || (wasWaterAhead && !waterAhead); }

// Swimming needs water both here and ahead, so near a shore it changes to walking while still in
// the water.
void Mudgrell::walkOrSwim() { creatureBlendRow(this, inWater && waterAhead ? kMudgrellSwim : kMudgrellWalk, 0.1f, 0x803); }

void Mudgrell::shoot(Point3 aim) {
  const Point3 mouth = {pos.x, pos.y, pos.z + 48.0f};
  // The cast wraps the difference into 16 bits, so headings on either side of the wrap come out
  // close: from 32000 to -32000 is 1536, not -64000.
  int off = static_cast<int16_t>(iatan2(aim.y - mouth.y, aim.x - mouth.x) - yaw);
  off = off < -1000 ? -1000 : off > 1000 ? 1000 : off;
  // The aim bends at most 1000 from the yaw, then scatters by -900 to 899. A target 3000 to the
  // side is cut to 1000, so the shot leaves 100 to 1899 off the yaw.
  const short shot = static_cast<short>(yaw + off + eRand() % 1800 - 900);
  const Point3 velocity = {icos(shot) * 400.0f, isin(shot) * 400.0f, static_cast<float>(eRand() % 60 - 30)};
  char sound[24];
  std::snprintf(sound, sizeof sound, "swsh_arrow%d.anm", 1 + (eRand() & 3));
  creaturePlayFx(this, sound, 1.0f);
  const Point3 from = {pos.x, pos.y, pos.z + height * 0.5f + 12.0f};
  const int rank = roundedRank();
  switch (variant()) {
    case 1:
      creatureNew<PoisonArrowProjectile>(from, shot, this, rank, skills[kSkillPoisonArrow]);
      break;
    case 2:
      creatureNew<ColdArrowProjectile>(from, shot, this, rank, skills[kSkillColdArrow]);
      break;
    case 3:
      creatureNew<ExplodeArrowProjectile>(from, shot, this, rank, skills[kSkillExplodeArrow]);
      break;
    case 4:
      creatureNew<FireArrowProjectile>(from, shot, this, rank, skills[kSkillFireArrow]);
      break;
    default:
      creatureNew<MissileWeapon>(0, item::globalItem[0].resolvedModel, item::globalItem[0].resolvedTexture, mouth,
                                 velocity, static_cast<short>(shot - 16384), this, nullptr, nullptr, minDamage,
                                 maxDamage / 2, 0, 0, attackRating, 4, nullptr);
      break;
  }
}

void Mudgrell::msg_run() {
  _modelHeader* body = getModel();
  newDamageHandler(body);
  if (everyFrame(body)) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.5f);
  updateEnemy();
  move2({0.0f, 0.0f, 0.0f});
  // Probes for water only when the low three bits of the frame match those of thinkSlot: slot 5
  // probes on frames 5, 13 and 21. In between, waterAhead keeps its last value.
  if (((frameNm ^ thinkSlot) & 7) == 0) {
    const Point3 ahead = {pos.x + icos(yaw) * 130.0f, pos.y + isin(yaw) * 130.0f, pos.z};
    waterAhead = world && worldCheckForWater(world, ahead, 12.0f, nullptr) ? 1 : 0;
  }
  GameObject* e = enemyObject();
  const bool aware = enemyInZone(400.0f, 32767) || enemyInZone(500.0f, 16000);
  switch (state) {
    case kStateIdle:
      if (aware) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      if (aware) {
        setState(kStateIdle);
      } else {
        smartWander();
        if (bCrossingWater()) setState(kStateWander);
      }
      break;
    case kStatePursue:
      if (!e) {
        setState(kStateIdle);
      } else if (blowgun()) {
        // The nearest range is tested first, since an enemy within 100 may also pass the 400 test
        // and would be shot at instead of fled from. With neither true, the comma operator steers
        // first and then checks for a water crossing.
        if (enemyInZone(100.0f, 32767)) setState(kMudgrellBackOff);
        else if (enemyInZone(400.0f, 6000)) setState(inWater ? kMudgrellShootInWater : kMudgrellShoot);
        else if (steerAndRouteToEnemy(), bCrossingWater()) setState(kStatePursue);
      } else if (enemyInZone(radius + 40.0f, 6000)) {
        // Reach is 18 + 40 = 58. An enemy in reach but outside the angle is only turned to,
        // further down; the leap needs one almost straight ahead, between 300 and 450 away.
        setState(kMudgrellPoke);
      } else if (!enemyInZone(300.0f, 32767) && enemyInZone(450.0f, 1000)) {
        setState(kMudgrellLeap);
      } else if (enemyInZone(radius + 40.0f, 32767)) {
        turnToFace(0, e->pos);
      } else if (steerAndRouteToEnemy(), bCrossingWater()) {
        setState(kStatePursue);
      }
      break;
    case kStatePursueIdle:
      if (blowgun() ? enemyInZone(400.0f, 6000) : enemyInZone(radius + 20.0f, 6000))
        setState(blowgun() ? kMudgrellShoot : kMudgrellPoke);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kMudgrellPoke:
      // Flag 8 marks the poke's one-shot as still playing: the body tracks the enemy while it is
      // set, and the state ends once it clears. Without an enemy the thrust plays out and hits
      // nothing.
      if (e) {
        if (events & 1) produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 8, &weaponDesc);
        if (anim.flags & 8) turnToFace(0, e->pos);
      }
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kMudgrellBackOff:
      if (bCrossingWater()) setState(kStatePursue);
      else if (clock < stateTimer && e) flee2(e);
      else setState(kStatePursue);
      break;
    case kStateHit:
      if (!(anim.flags & 0x10)) setState(kStatePursue);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStateIdle);
      break;
    case kStateDead:
      if ((events & 16) && !(flags & kObjNoGridDraw)) creatureBloodDecal(this, pos);
      if (anim.flags & kAnimHeldEnd) objectRemoveFromRunList(this);
      break;
    case kMudgrellShoot:
    case kMudgrellShootInWater: {
      if (!e) {
        setState(kStateIdle);
      } else {
        Point3 aim = {pos.x + icos(yaw) * 300.0f, pos.y + isin(yaw) * 300.0f, pos.z};
        findEnemyLeadPosition(400.0f, &aim);
        if (events & 1) shoot(aim);
        if (anim.flags & 8) turnToFace(0, aim);
      }
      // Losing the enemy has just changed the state; stopping here keeps the countdown below from
      // replacing that change with pursuit.
      if (state != kMudgrellShoot && state != kMudgrellShootInWater) break;
      if (!(anim.flags & 8)) {
        if (e && blowgun() && enemyInZone(100.0f, 32767)) {
          setState(kMudgrellBackOff);
          break;
        }
        // In the shooting states stateTimer counts passes, not clock time, and only after the
        // one-shot has ended: a roll of 5 holds the pose until the fifth such pass.
        --stateTimer;
      }
      if (stateTimer <= 0) setState(kStatePursue);
      break;
    }
    case kMudgrellLeap:
      if (!(anim.flags & 0x10)) setState(kStatePursue);
      break;
    default:
      break;
  }
  // Stored last, so that the switch above still compares against the previous pass.
  wasInWater = inWater;
  wasWaterAhead = waterAhead;
}

// setStateProcessing gets the address of s, so it can change the request as well as end it. The
// new state is stored at the bottom, which lets the cases read the old one; a case that returns
// early has either refused the change or stored it itself.
void Mudgrell::setState(int s) {
  if (setStateProcessing(&s)) return;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + eRand() % 100;
      creatureBlendRow(this, inWater ? kMudgrellIdle4 : kMudgrellIdle1, 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      walkOrSwim();
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      if (!blowgun()) {
        walkOrSwim();
      } else {
        const bool inRange = enemyInZone(400.0f, 6000);
        const bool swimming = inWater && waterAhead;
        creatureBlendRow(this,
                         swimming ? (inRange ? kMudgrellIdle4 : kMudgrellSwim)
                                  : (inRange ? kMudgrellIdle3 : kMudgrellWalk),
                         0.1f, 0x803);
      }
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
      creatureBlendRow(this, blowgun() ? kMudgrellIdle2 : kMudgrellIdle3, 0.1f, 3);
      break;
    case kMudgrellPoke:
      creatureOneShotRow(this, kMudgrellPokeAttack, 0.1f, 0.1f, 8);
      break;
    case kMudgrellBackOff:
      walkOrSwim();
      animGlobalSync(&anim);
      stateTimer = clock + 150;
      break;
    case kStateHit:
      // A stun, a leap or a poke still playing is not interrupted; returning here keeps the old
      // state and its animation.
      if (state == kStateStunned || state == kMudgrellLeap || (state == kMudgrellPoke && (anim.flags & 8))) return;
      creatureOneShotRow(this, kMudgrellHitReact, 0.1f, 0.1f, 16);
      break;
    case kStateStunned:
      creatureBlendRow(this, inWater ? kMudgrellIdle4 : kMudgrellIdle1, 0.3f, 3);
      break;
    case kStateDead:
      creatureBlendRow(this, kMudgrellDeath1 + (eRand() & 1), 0.3f, 6);
      dropTreasure(pos, yaw, 36, 2, 1.8f, 0.6f, 2.0f, 0.25f, nullptr);
      if (!(flags & kObjNoGridDraw) && weaponIndex) {
        creatureDropHeldWeapon(this, weaponIndex, 2, 0x4001);
        weaponIndex = 0;
      }
      // Stored before death() so that the call already finds the dead state, and the return skips
      // the store at the bottom.
      state = static_cast<int16_t>(s);
      death();
      return;
    case kMudgrellShoot:
      // The looping pose goes in before the one-shot and is what remains during the countdown
      // after the attack.
      creatureBlendRow(this, kMudgrellIdle3, 0.1f, 3);
      creatureOneShotRow(this, kMudgrellBlowAttack, 0.1f, 0.1f, 8);
      stateTimer = eRand() % 12;
      break;
    case kMudgrellShootInWater:
      creatureBlendRow(this, kMudgrellIdle4, 0.1f, 3);
      creatureOneShotRow(this, kMudgrellSniper, 0.1f, 0.1f, 8);
      stateTimer = eRand() % 12;
      break;
    case kMudgrellLeap:
      walkOrSwim();
      creatureOneShotRow(this, kMudgrellJump, 0.1f, 0.1f, 0x810);
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void Mudgrell::msg_draw() {
  _modelHeader* body = getModel();
  auto* weapon = weaponIndex ? static_cast<_modelHeader*>(resource(weaponIndex)) : nullptr;
  if (weapon)
    fxRunWeapon(&weaponDesc, weapon, &weaponFx, pos, yaw, body, &anim, 0.5f, state == kMudgrellPoke, 0, 1.0f, nullptr);
  _drawRecord* record = draw(body, static_cast<_texture*>(resource(kMudgrellTexture)), nullptr);
  if (weapon && body && record)
    modelDrawAttachment(weapon, static_cast<_texture*>(resource(weaponIndex + 2)), 0, body, record,
                        static_cast<unsigned long>(-1), -1, 0);
}

// Two 4-byte words follow the base class's data; msg_load has to read them in the same order and
// return the same length.
int Mudgrell::msg_save(void* record) {
  const int n = Creature::msg_save(record);
  creaturePutWord(record, n, weaponIndex);
  creaturePutWord(record, n + 4, kindData[0]);
  return n + 8;
}

// The weapon row and the variant select resource rows and skills: anything
// but a mudgrell's own loads as no weapon and the plain variant.
int Mudgrell::msg_load(void* record, int size) {
  const int n = Creature::msg_load(record, size);
  const int32_t w = creatureGetWord(record, size, n, 0);
  const int32_t v = creatureGetWord(record, size, n + 4, 0);
  weaponIndex = creatureOneOf(w, 0, kMudgrellBlowgun, kMudgrellTrident) ? w : 0;
  kindData[0] = v >= 0 && v <= 4 ? v : 0;
  // Reads the weapon and variant restored just above, so it can't run earlier. A trident's high
  // damage end is rolled afresh.
  initAttackVariant();
  if (state == kStateDead) weaponIndex = 0;
  return n + 8;
}

GameObject* makeMudgrell(Point3 pos, short yaw, char** tags, char* name) {
  return creatureNew<Mudgrell>(pos, yaw, tags, name);
}
