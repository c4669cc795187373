/*
 * Runs a heavy melee fighter as a state machine, with one variant in three a staff bearer that
 * also casts. msg_run handles damage, advances the animation and chooses the next state by the
 * enemy's distance and angle; setState starts the matching animation and timer. Animation events
 * then trigger strike or cast. A cast can call setState on a fallen tuskmar, which puts that one
 * back on the run list with a new weapon. The variant decides weapon, skin, glow and chunks, so it
 * is settled before them.
 */
#include "gamecore/creatures1/folk/tuskmar.h"

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/skills/registry.h"

// Attack, hit, death and body texture rows are picked by adding an offset to the first of their
// kind, and a weapon's texture is the row after its model, so these groups must stay together and
// in order.
GameObject::resourceMap tuskmarResourceMap[] = {
    {"tuskmar.lmp"},  {"tuskmar.vif"},  {"tuskmar.tex"},   {"tuskmarb.tex"}, {"tuskmarc.tex"}, {"attack1.anm"},
    {"attack2.anm"},  {"attack3.anm"},  {"death1.anm"},    {"death2.anm"},   {"hit1.anm"},     {"hit2.anm"},
    {"hit3.anm"},     {"hit4.anm"},     {"idle1.anm"},     {"idle2.anm"},    {"run.anm"},      {"walk.anm"},
    {"cast.anm"},     {"boneaxe.vif"},  {"boneaxe.tex"},   {"boneclub.vif"}, {"boneclub.tex"}, {"bonestaff.vif"},
    {"bonestaff.tex"}, {nullptr}};

Tuskmar::Tuskmar(Point3 position, short y, char** tagList)
    : Creature(position, y, tuskmarResourceMap, 10.0f, tagList) {
  radius = 35.0f;
  cullRadius = 90;
  creatureFlags |= kCreatureBleeds | kCreatureSoundFlesh;
  turnSpeed = 1.2f;
  resistances[0] = -0.3f;
  resistances[1] = 1.0f;
  bornFrame = frameNm;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  stateTimer = 0;
  // Sizes run from 0.8 to just under 1.1; a half roll gives 0.95.
  scale = 0.8f + 0.3f * (static_cast<float>(eRand()) / 65536.0f);
  variant = static_cast<int8_t>(eRand() % 3);
  glowType = variant == 2 ? 6 : glowType;
  chunkSelection = variant == 2 ? 1 : 0;
  // Reads variant, so it has to follow the roll above.
  takeWeapon();
  setParameters(8.0f, 1.2f, 2.0f, 1.0f, 1.0f, 1);
  setActiveChunks();
  animInitState(&anim);
  if (AnimationHeader* idle = animationRow(kTuskmarIdle1)) animAdd(&anim, idle, kAnimLoop);
  objectAddToSlowRunList(this);
  // Bit 1 at the 0.2 mark lands the blow; bit 2 at 0.4 is the point where msg_run may break off
  // the swing.
  for (int row = kTuskmarAttack1; row < kTuskmarAttack1 + 3; ++row) setAnimEventFlags(row, 1, 0.2f, 2, 0.4f, 0, 0, 0, 0);
  setAnimEventFlags(kTuskmarCastAnim, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

void Tuskmar::takeWeapon() {
  if (variant == 2) weaponIndex = kTuskmarStaff;
  else weaponIndex = (eRand() & 1) ? kTuskmarClub : kTuskmarAxe;
}

// One blow in eight carries the 0x80000 bit. Of the rest a quarter carry 0x40000, which is 7 in 32
// overall, and the other 21 in 32 are plain.
void Tuskmar::strike() {
  int kinds = 8;
  if ((eRand() & 7) == 0) kinds = 0x80008;
  else if ((eRand() & 3) == 0) kinds = 0x40008;
  produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, kinds, nullptr);
}

void Tuskmar::cast(Point3 aim) {
  int choice = eRand() & 1;
  GameObject* fallen = ISeeDeadPeople(300.0f);
  // A body found within 300 overrides the random choice, so raising goes before both frost spells.
  if (fallen) choice = 2;
  static const int16_t kFrostGlow[8] = {0, 128, 255, 50, 0, 128, 255, 150};
  kindSetHalo(&weaponDesc, kFrostGlow);
  const int rank = static_cast<int>(worldDifficulty + 0.5f);
  if (choice == 0) {
    kindCastFrostShock(this, enemyObject(), rank);
  } else if (choice == 1) {
    kindCastFrostStorm(this, aim, rank);
  } else {
    static_cast<Tuskmar*>(fallen)->setState(kTuskmarRaise);
    creaturePlayFx(fallen, "spel_he_heal.anm", 1.0f);
  }
}

void Tuskmar::msg_run() {
  _modelHeader* body = getModel();
  newDamageHandler(body);
  if (everyFrame(body)) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.3f);
  updateEnemy();
  GameObject* e = enemyObject();
  const float reach = radius + 20.0f;
  switch (state) {
    case kStateIdle:
    case kStateWander:
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      else if (clock > stateTimer) setState(state == kStateIdle ? kStateWander : kStateIdle);
      else if (state == kStateWander) smartWander();
      break;
    case kStatePursue:
      // The order matters: striking distance, 35 + 20 = 55, is tested before the cast range of
      // 400, so a staff bearer fights hand to hand when it can. An enemy close by but outside the
      // angle is turned to first.
      if (!e) setState(kStateIdle);
      else if (enemyInZone(reach, 5000)) setState(kTuskmarMelee);
      else if (enemyInZone(reach, 32767)) turnToFace(0, e->pos);
      else if (variant == 2 && enemyInZone2(0.0f, 400.0f, yaw, 5000, 0.0f, 1)) setState(kTuskmarCast);
      else steerAndRouteToEnemy();
      break;
    case kStatePursueIdle:
      if (enemyInZone(reach, 5000)) setState(kTuskmarMelee);
      else if (variant == 2 && enemyInZone(400.0f, 5000)) setState(kTuskmarCast);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kTuskmarMelee:
      if (e) {
        if (events & 1) strike();
        // One swing in five is cut short here, after the blow. The break skips the tests below,
        // and the next pass may start a new swing at once.
        if ((events & 2) && eRand() % 5 == 0) {
          setState(kStatePursue);
          break;
        }
        if (anim.flags & 8) turnToFace(0, e->pos);
      }
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kStateHit:
      if (!(anim.flags & 0x10)) setState(kStateIdle);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStatePursue);
      break;
    case kStateDead:
      if (anim.flags & kAnimHeldEnd) objectRemoveFromRunList(this);
      break;
    case kTuskmarCast:
      if (e) {
        Point3 aim = {pos.x + icos(yaw) * 300.0f, pos.y + isin(yaw) * 300.0f, pos.z};
        findEnemyLeadPosition(400.0f, &aim);
        if (events & 1) cast(aim);
        turnToFace(0, e->pos);
      }
      // The state outlasts the casting animation and so spaces the spells out, but an enemy
      // stepping into reach ends the wait with a melee attack.
      if (clock > stateTimer) setState(kStatePursue);
      else if (enemyInZone(reach, 5000)) setState(kTuskmarMelee);
      break;
    default:
      break;
  }
}

void Tuskmar::setState(int s) {
  if (setStateProcessing(&s)) return;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + eRand() % 100;
      creatureBlendRow(this, kTuskmarIdle1, 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      stateTimer = clock + eRand() % 100 + 250;
      creatureBlendRow(this, kTuskmarWalk, 0.3f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      // Coming from pursuit or melee, the loop already playing is kept, so repeated swings don't
      // restart the run.
      if (state != kStatePursue && state != kTuskmarMelee) {
        creatureBlendRow(this, kTuskmarRun, 0.1f, 0x803);
        animGlobalSync(&anim);
      }
      break;
    case kStatePursueIdle:
      creatureBlendRow(this, kTuskmarIdle2, 0.1f, 3);
      break;
    case kTuskmarMelee:
      creatureOneShotRow(this, kTuskmarAttack1 + eRand() % 3, 0.1f, 0.1f, 8);
      break;
    case kStateHit:
      if ((state == kTuskmarMelee && (anim.flags & 8)) || state == kStateStunned) return;
      creatureOneShotRow(this, kTuskmarHit1 + (eRand() & 3), 0.1f, 0.1f, 16);
      break;
    case kStateStunned:
      creatureBlendRow(this, kTuskmarIdle1, 0.3f, 3);
      break;
    case kStateDead:
      // A raised tuskmar carries this flag, so its second death drops no treasure. Its new weapon
      // can still drop.
      if (!(creatureFlags & kCreatureSpawnedDead)) dropTreasure(pos, yaw, 36, 2, 1.8f, 0.6f, 2.0f, 0.25f, nullptr);
      creatureBlendRow(this, kTuskmarDeath1 + (eRand() & 1), 0.3f, 6);
      if (!(flags & kObjNoGridDraw) && weaponIndex) {
        creatureDropHeldWeapon(this, weaponIndex, 1, 0x4101);
        weaponIndex = 0;
      }
      state = static_cast<int16_t>(s);
      death();
      return;
    case kTuskmarCast:
      creatureBlendRow(this, kTuskmarIdle2, 0.1f, 3);
      creatureOneShotRow(this, kTuskmarCastAnim, 0.1f, 0.1f, 8);
      // Lasts 150 to 299 clock units; a half roll gives 225.
      stateTimer = clock + static_cast<int>(150.0f + 150.0f * (static_cast<float>(eRand()) / 65536.0f));
      break;
    case kTuskmarRaise:
      // Undoes the death of a body raised by cast. The dead state had taken its weapon and, once
      // its animation was held at the end, its place on the run list, so both are given back here.
      // The return keeps kTuskmarRaise itself from being stored as a state.
      flags &= ~(kObjPassable | kObjNeverTarget);
      creatureFlags |= kCreatureSpawnedDead;
      setParameters(1.4f, 1.2f, 1.0f, 1.0f, 1.0f, 1);
      takeWeapon();
      objectAddToRunList(this);
      glowColour[0] = 0, glowColour[1] = 128, glowColour[2] = 255, glowColour[3] = 50;
      flashColour[0] = 0, flashColour[1] = 128, flashColour[2] = 255, flashColour[3] = 150;
      // Set by hand first, so that the nested call starts from idle and not from the dead state.
      state = kStateIdle;
      setState(kStateIdle);
      return;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void Tuskmar::msg_draw() {
  _modelHeader* body = getModel();
  auto* weapon = weaponIndex ? static_cast<_modelHeader*>(resource(weaponIndex)) : nullptr;
  if (weapon)
    fxRunWeapon(&weaponDesc, weapon, &weaponFx, pos, yaw, body, &anim, 0.5f, state == kTuskmarMelee, 0, 1.0f, nullptr);
  modelSetShadowScale(2.0f);
  _drawRecord* record = draw(body, static_cast<_texture*>(resource(kTuskmarTexture + variant)), nullptr);
  // Clears the shadow scale set for the body, so that it doesn't carry over to the weapon or later
  // models.
  modelResetOptionalParams();
  if (weapon && body && record)
    modelDrawAttachment(weapon, static_cast<_texture*>(resource(weaponIndex + 1)), 0, body, record,
                        static_cast<unsigned long>(-1), -1, 0);
}

int Tuskmar::msg_save(void* record) {
  const int n = Creature::msg_save(record);
  creaturePutWord(record, n, weaponIndex);
  creaturePutWord(record, n + 4, variant);
  return n + 8;
}

// The weapon row and the variant select resource rows: anything but a
// tuskmar's own rows and variants loads as no weapon and variant 0.
int Tuskmar::msg_load(void* record, int size) {
  const int n = Creature::msg_load(record, size);
  const int32_t w = creatureGetWord(record, size, n, 0);
  // Only the low byte counts, read as signed: 0x102 gives 2, while 0xFF gives -1 and falls back to
  // variant 0.
  const int32_t v = static_cast<int8_t>(creatureGetWord(record, size, n + 4, 0) & 0xFF);
  weaponIndex = creatureOneOf(w, 0, kTuskmarAxe, kTuskmarClub, kTuskmarStaff) ? w : 0;
  variant = static_cast<int8_t>(v >= 0 && v <= 2 ? v : 0);
  // Glow and chunks aren't among the two words saved above, so they are worked out again from the
  // variant, replacing what the constructor's own roll had set.
  glowType = variant == 2 ? 6 : 0;
  chunkSelection = variant == 2 ? 1 : 0;
  setActiveChunks();
  if (state == kStateDead) weaponIndex = 0;
  return n + 8;
}

GameObject* makeTuskmar(Point3 pos, short yaw, char** tags) { return creatureNew<Tuskmar>(pos, yaw, tags); }
