/*
 * Drives a large boss that picks its blows by where targets stand around it. Each msg_run handles
 * damage, advances the animation, refreshes the enemy and moves, then acts by state. pursue and
 * pursueIdle seek an attack in the zone tables, setState plays its row from kAttacks, and event 1
 * of that row makes strike deal the damage from the same entry. Charges also hurt what they touch
 * through msg_moveCollision, guarded by two flags that setState clears as a charge begins.
 */
#include "gamecore/creatures2/arenabeast.h"

#include <typeinfo>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/creatures2/zoneattack.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/object.h"
#include "gamecore/sound/sound.h"

// The row constants used below are positions in this table, so a new animation must not shift the
// others. The null name ends it.
GameObject::resourceMap arenabeastResourceMap[] = {
    {"a_beast.lmp"},    {"arenabeast.vif"}, {"arenabeast.tex"}, {"atak_left.anm"}, {"atak_ryt.anm"},
    {"atakclo1.anm"},   {"atakclo2.anm"},   {"atakclo22.anm"},  {"atakclo3.anm"},  {"atakkill.anm"},
    {"ataklng1.anm"},   {"ataklng2.anm"},   {"ataklng3.anm"},   {"death.anm"},     {"hitreact1.anm"},
    {"hitreact2.anm"},  {"hitreact3.anm"},  {"idle1.anm"},      {"roar.anm"},      {"taunt.anm"},
    {"walk.anm"},       {nullptr}};

// A static object, so the class has its boss roles registered before the game starts making
// creatures.
static CreatureClassRegistration arenabeastRole(typeid(Arenabeast), kRoleBoss | kRoleBossDrops);

namespace {

// Starting the fight and updating the meter after a hit must both use this key, or they would
// speak of different meters.
constexpr char kMeterKey[] = "ArenaBeast";
constexpr char kMusic[] = "mx_boss_act4_arenabeast_l.vag";
constexpr float kLead = 0.6f;
constexpr uint8_t kR = kZoneMaxFromRadius;

// What each attack plays and how it strikes on its event: a melee blow of
// `reach`, or (reach 0) a sweep of the ring min..max about yaw + offset.
struct BeastAttack {
  // state is the lookup key and must be unique, as attackOf returns the first match; row is the
  // animation setState plays.
  int state, row;
  float reach;
  // Read only when reach is 0.
  float minDist, maxDist;
  // The offset is added to the yaw, where 65536 is a full turn: 8192 is an eighth of a turn to one
  // side, and 24767 points about 136 degrees round, behind the shoulder.
  int16_t offset, arc;
};
constexpr BeastAttack kAttacks[] = {
    {kBeastBite, kBeastClose22, 36, 0, 0, 0, 0},
    {kBeastLunge, kBeastLong2, 200, 0, 0, 0, 0},
    {kBeastRearLeft, kBeastClose3, 0, 0, 150, 24767, 4000},
    {kBeastRearRight, kBeastClose1, 0, 0, 150, -24769, 4000},
    {kBeastSweepLeft, kBeastLong3, 0, 150, 200, 8192, 4000},
    {kBeastSweepRight, kBeastLong1, 0, 150, 200, -8192, 4000},
    {kBeastClaw, kBeastClose2, 150, 0, 0, 0, 0},
    {kBeastCharge, kBeastKill, 150, 0, 0, 0, 0},
    {kBeastChargeLeft, kBeastAttackLeft, 150, 0, 0, 0, 0},
    {kBeastChargeRight, kBeastAttackRight, 150, 0, 0, 0, 0},
};
// Null means the state is no attack. setState relies on that to let other unknown states through
// without playing anything.
const BeastAttack* attackOf(int state) {
  for (const BeastAttack& a : kAttacks)
    if (a.state == state) return &a;
  return nullptr;
}

// Pursuing: the enemy's zones first, then any other target's.
constexpr ZoneRule kPursueZones[] = {
    {ZoneWho::Enemy, true, kR, 0, 20, 0, 4000, kBeastCharge},
    {ZoneWho::Enemy, true, kR, 0, 20, 16384, 8192, kBeastChargeLeft},
    {ZoneWho::Enemy, true, kR, 0, 20, -16384, 8192, kBeastChargeRight},
    {ZoneWho::Enemy, false, kR, 0, 50, 0, 4000, kBeastBite},
    {ZoneWho::Enemy, false, 0, 0, 150, 0, 2000, kBeastClaw},
    {ZoneWho::Enemy, false, 0, 0, 200, 0, 1000, kBeastLunge},
    {ZoneWho::Enemy, true, 0, 150, 200, 8192, 2000, kBeastSweepLeft},
    {ZoneWho::Enemy, true, 0, 150, 200, -8192, 2000, kBeastSweepRight},
    {ZoneWho::Other, true, kR, 0, 20, 0, 4000, kBeastCharge},
    {ZoneWho::Other, true, kR, 0, 20, 16384, 8192, kBeastChargeLeft},
    {ZoneWho::Other, true, kR, 0, 20, -16384, 8192, kBeastChargeRight},
    {ZoneWho::Other, false, kZoneMinFromRadius, 50, 150, 0, 2000, kBeastClaw},
    {ZoneWho::Other, false, 0, 150, 200, 0, 1000, kBeastLunge},
    {ZoneWho::Other, true, 0, 0, 150, 24767, 2000, kBeastRearLeft},
    {ZoneWho::Other, true, 0, 0, 150, -24769, 2000, kBeastRearRight},
    {ZoneWho::Other, true, 0, 150, 200, 8192, 4000, kBeastSweepLeft},
    {ZoneWho::Other, true, 0, 150, 200, -8192, 4000, kBeastSweepRight},
};

// Pursuing while held idle: no charges.
constexpr ZoneRule kPursueIdleZones[] = {
    {ZoneWho::Enemy, false, kR, 0, 50, 0, 4000, kBeastBite},
    {ZoneWho::Enemy, false, 0, 0, 150, 0, 4000, kBeastClaw},
    {ZoneWho::Enemy, false, 0, 0, 200, 0, 1000, kBeastLunge},
    {ZoneWho::Enemy, false, 0, 150, 200, 8192, 4000, kBeastSweepLeft},
    {ZoneWho::Enemy, false, 0, 150, 200, -8192, 4000, kBeastSweepRight},
    {ZoneWho::Other, false, kZoneMinFromRadius, 50, 150, 0, 4000, kBeastClaw},
    {ZoneWho::Other, false, 0, 150, 200, 0, 1000, kBeastLunge},
    {ZoneWho::Other, true, 0, 0, 150, 24767, 4000, kBeastRearLeft},
    {ZoneWho::Other, true, 0, 0, 150, -24769, 4000, kBeastRearRight},
    {ZoneWho::Other, false, 0, 150, 200, 8192, 4000, kBeastSweepLeft},
    {ZoneWho::Other, false, 0, 150, 200, -8192, 4000, kBeastSweepRight},
};


}  // namespace

Arenabeast::Arenabeast(Point3 position, short y, char** tagList)
    : Creature(position, y, arenabeastResourceMap, 10.0f, tagList) {
  cullRadius = 85;
  cullHeight = 80;
  radius = 50.0f;
  resistances[4] = 0.3f;
  resistances[2] = 0.2f;
  scale = 1.0f;
  turnSpeed = 0.6f;
  creatureFlags |= kCreatureBleeds | kCreatureNoBodyEffects | kCreatureSoundFlesh;
  speed = 0.0f;
  modelOffset = 0.0f;
  state = 0;
  stateTimer = 0;
  setParameters(60.0f, 2.4f, 2.0f, 4.2f, 10.5f, 1);
  animInitState(&anim);
  // Skipped if the row did not load, which leaves the beast without a starting animation.
  if (AnimationHeader* a = animationRow(kBeastIdle)) animAdd(&anim, a, kAnimLoop);
  objectAddToSlowRunList(this);
  // Event 1 is the cue for strike. An attack row without it plays through and deals no blow of its
  // own.
  for (int row : {int{kBeastClose1}, int{kBeastClose2}, int{kBeastClose22}, int{kBeastClose3}})
    setAnimEventFlags(row, 1, 0.6f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kBeastLong1, 1, 0.5f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kBeastLong2, 1, 0.4f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kBeastLong3, 1, 0.5f, 0, 0, 0, 0, 0, 0);
  // 17 is 1 and 16 together: at this moment the kill charge strikes its forward blow and also ends
  // its damage by touch.
  setAnimEventFlags(kBeastKill, 17, 0.6f, 0, 0, 0, 0, 0, 0);
  // The side charges carry 16 without 1, so strike is not called for them and their harm comes
  // from contact.
  setAnimEventFlags(kBeastAttackLeft, 16, 0.6f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kBeastAttackRight, 16, 0.6f, 0, 0, 0, 0, 0, 0);
  // The same event number as in the charges, but read in the dead state, where it lays the ground
  // decal.
  setAnimEventFlags(kBeastDeath, 16, 2.0f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

// The argument is ignored, so switching off starts the fight just as switching on does.
void Arenabeast::msg_trigger(int) { kindStartBossFight(this, kMeterKey, kMusic); }

void Arenabeast::msg_hurt(float damage, GameObject* attacker, int kinds) {
  // The base class goes first, so that the meter is refreshed after the damage has been dealt
  // with.
  Creature::msg_hurt(damage, attacker, kinds);
  soldierBossMeter(this, kMeterKey);
}

void Arenabeast::msg_draw() {
  // Drawing settings outlast the call, so the reset below keeps this large shadow from passing to
  // the next model.
  modelSetShadowScale(5.0f);
  draw(getModel(), static_cast<_texture*>(resource(kBeastTexture)), nullptr);
  modelResetOptionalParams();
}

// Depends on state still being the attack that is playing, and does nothing in any other state.
// The cast to short wraps the direction: yaw 20000 with offset 24767 makes 44767, which becomes
// -20769, the same heading.
void Arenabeast::strike() {
  const BeastAttack* a = attackOf(state);
  if (!a) return;
  if (a->reach > 0.0f)
    produceMeleeDamage(a->reach, minDamage, maxDamage, attackRating, 8, nullptr);
  else
    produceGeneralDamage(a->minDist, a->maxDist, static_cast<short>(yaw + a->offset), a->arc, minDamage, maxDamage,
                         attackRating, 8, nullptr);
}

void Arenabeast::chargeInto(GameObject* o) {
  gameAttackResolver(o, this, minDamage, maxDamage, 100000, 0, 0, 0x100041, nullptr, false);
  // Recorded for side charges too, but only the kill charge looks at it.
  m_chargeHit = 1;
}

// The kill charge strikes the creatures of the first list it meets before
// its strike moment and no later one; the side charges strike at every touch.
void Arenabeast::msg_moveCollision(GameObject** objects) {
  if (!objects) return;
  if (state == kBeastCharge) {
    if (m_chargeStruck || m_chargeHit) return;
  } else if (state != kBeastChargeLeft && state != kBeastChargeRight) {
    return;
  }
  // The list ends with a null. The flags were tested before the loop, so with three creatures in
  // the list all three are struck, although the first already sets m_chargeHit; the next call then
  // stops early.
  for (int i = 0; objects[i]; ++i)
    if (objects[i]->flags & kObjCreature) chargeInto(objects[i]);
}

// Both tables get the last attack, which setState records, and the same lead. A negative result
// means no attack was chosen. The idle table leaves out the charges, since they would carry the
// beast away from where it is held.
int Arenabeast::chooseAttack(bool idle) {
  return idle ? zoneChooseAttack(this, kPursueIdleZones, m_lastAttack, kLead)
              : zoneChooseAttack(this, kPursueZones, m_lastAttack, kLead);
}

void Arenabeast::pursue() {
  if (!enemyObject()) {
    setState(kStateIdle);
    return;
  }
  const int chosen = chooseAttack(false);
  // With no attack to hand, it turns on the spot while the enemy is within 300 and walks a route
  // only beyond that, so it does not push on into a target it merely has to face.
  if (chosen >= 0) setState(chosen);
  else if (enemyInZone(300.0f, 32767)) turnToFaceEnemy();
  else steerAndRouteToEnemy();
}

void Arenabeast::pursueIdle() {
  if (enemyObject()) {
    const int chosen = chooseAttack(true);
    if (chosen >= 0) {
      setState(chosen);
      return;
    }
  }
  // Reached only if no attack was chosen, so an attack always takes precedence over leaving the
  // held state.
  if (bExitStatePersueIdle()) setState(kStatePursue);
}

void Arenabeast::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  // The result is not used, so the pass goes on whatever the check reports.
  objectActivationCheck(600);
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.0f);
  updateEnemy();
  move2({0, 0, 0});
  switch (state) {
    case kStateIdle:
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue:
      pursue();
      break;
    case kStatePursueIdle:
      pursueIdle();
      break;
    case kBeastBite:
    case kBeastLunge:
    case kBeastRearLeft:
    case kBeastRearRight:
    case kBeastSweepLeft:
    case kBeastSweepRight:
    case kBeastClaw:
    case kBeastCharge:
    case kBeastChargeLeft:
    case kBeastChargeRight:
      if (events & 1) strike();
      // Marked after the strike of the same pass. From then on, msg_moveCollision ignores contact
      // for the rest of the kill charge. The comparison counts each attack numbered from
      // kBeastCharge up as a charge, so a new plain attack needs a lower number.
      if (state >= kBeastCharge && (events & 16)) m_chargeStruck = 1;
      // Attacks start with flag 8 and the roar and taunt with 0x10; each state has to wait for the
      // flag its own animation was given.
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kStateHit:
      if (!(anim.flags & 0x10)) setState(kStateIdle);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStatePursue);
      break;
    case kStateDead:
      if ((events & 16) && !(flags & kObjNoGridDraw))
        creatureGroundDecal(this, pos, 40, 10, 0);
      // Once the death animation holds its last frame, the music fades and the beast leaves the
      // run list. That keeps the fade from being asked for again on every pass, while the body
      // itself is not deleted here.
      if (anim.flags & kAnimHeldEnd) {
        soundFadeStream(0);
        objectRemoveFromRunList(this);
      }
      break;
    case kBeastRoar:
    case kBeastTaunt:
      if (!(anim.flags & 0x10)) setState(kStatePursue);
      break;
    default:
      break;
  }
}

void Arenabeast::setState(int s) {
  // The call takes the state by address and may change it, so the code below must use s as it
  // stands afterwards.
  if (setStateProcessing(&s)) return;
  const int previous = state;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + static_cast<int>(eRand() % 100);
      blendToRow(kBeastIdle, 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      stateTimer = clock + 250 + static_cast<int>(eRand() % 100);
      blendToRow(kBeastWalk, 0.3f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      // After a bite, claw or rear sweep the walk is not blended in again. Lunges, side sweeps and
      // charges are not in this list, so the walk starts afresh after them.
      if (previous != kStatePursue && previous != kBeastBite && previous != kBeastRearLeft &&
          previous != kBeastRearRight && previous != kBeastClaw) {
        blendToRow(kBeastWalk, 0.5f, 0x803);
        animGlobalSync(&anim);
      }
      break;
    case kStatePursueIdle:
    case kStateStunned:
      blendToRow(kBeastIdle, 0.1f, 3);
      break;
    case kStateHit:
      // Putting the old state back lets the shared assignment at the end run without effect, and
      // the current animation plays on.
      s = previous;  // hits do not interrupt the beast
      break;
    case kStateDead:
      blendToRow(kBeastDeath, 0.3f, 6);
      // Written before death() so that anything it calls already finds the beast dead; the
      // assignment at the end repeats the same value.
      state = static_cast<int16_t>(s);
      death();
      break;
    case kBeastRoar:
      oneShotRow(kBeastRoarRow, 0.1f, 0.1f, 0x10);
      break;
    case kBeastTaunt:
      oneShotRow(kBeastTauntRow, 0.1f, 0.1f, 0x10);
      break;
    default:
      if (const BeastAttack* a = attackOf(s)) {
        const bool charge = s >= kBeastCharge;
        oneShotRow(a->row, 0.5f, 0.5f, charge ? 0x808 : 8);
        // Without this, a flag left by an earlier charge would make the next kill charge pass
        // through creatures without harm.
        if (charge) m_chargeStruck = m_chargeHit = 0;
        stateTimer = eRand() & 15;
        m_lastAttack = s;
      }
      break;
  }
  state = static_cast<int16_t>(s);
}

GameObject* makeArenabeast(Point3 pos, short yaw, char** tags) { return creatureMake<Arenabeast>(pos, yaw, tags); }
