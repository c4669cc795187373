/*
 * Runs the mummy king as a boss: a trigger makes it hostile and starts the fight, and a state
 * machine then mixes blows, snakes, summoned mummies and teleports. msg_run reads the animation's
 * events and hands over to the present state; choose picks the next move, and setState starts its
 * animation, timers and frontal block. The slot lists remember which helpers are still linked,
 * which limits the king to one snake and one soldier per player and a single shaman. stateTimer is
 * a deadline in some states and a starting time in others, so check setState before using it.
 */
#include "gamecore/creatures2/mummyking.h"

#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/creatures2/whirlwind.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/player.h"
#include "gamecore/skills/registry.h"
#include "gamecore/skills/wizard/enchant.h"
#include "gamecore/sound/sound.h"

// Rows are found by position, so an entry added in the middle shifts the kKing constants after it;
// the staff's texture must stay right behind its model.
GameObject::resourceMap mummykingResourceMap[] = {
    {"mumyking.lmp"},        {"quoren.vif"},        {"quoren.tex"},    {"attack1.anm"},
    {"attack2.anm"},         {"death.anm"},         {"giveheart.anm"}, {"hitreact.anm"},
    {"idle1.anm"},           {"idle2.anm"},         {"sh_launch.anm"}, {"shield.anm"},
    {"spinsaw.anm"},         {"walk.anm"},          {"staff.vif"},     {"staff.tex"},
    {"spel_mumyking_snake.anm"}, {"spel_mumyking_snake_hit.anm"}, {"spel_mumyking_summon.anm"},
    {"spel_mumyking_teleport.anm"}, {nullptr}};

static CreatureClassRegistration mummyKingRole(typeid(MummyKing), kRoleBoss | kRoleBossDrops | kRoleNoTalkWhenDead);

namespace {
constexpr const char* kMeterKey = "MummyKing";
constexpr const char* kMusic = "mx_boss_act3_mumking_l.vag";
// While set, the combat resolver treats attacks from in front as blocked.

// The mummies a summoning raises, by the third of its hit points the king
// still has (above two thirds, above one third, below).
const char* const kSoldierNames[3] = {"mummydesertsoldier", "mummytemplesoldier", "mummyelitesoldier"};
// Indexed by the same tier as the soldiers.
const char* const kShamanNames[3] = {"mummydesertshaman", "mummytempleshaman", "mummyeliteshaman"};

// Four numbers are enough here because runStaffBlow copies just four into haloColor; the snake
// halo goes through kindSetHalo and has eight.
const int16_t kPoisonHalo[4] = {0, 255, 0, 50};
const int16_t kDiseaseHalo[4] = {255, 255, 0, 50};
const int16_t kSnakeHalo[8] = {0, 255, 0, 50, 0, 255, 0, 100};

// Held between 0 and 4, since the result bounds the loops over the player and helper slots: -1
// gives 0 and 6 gives 4.
int playerCount() { return nmPlayers < 0 ? 0 : (nmPlayers > 4 ? 4 : nmPlayers); }
}  // namespace

MummyKing::MummyKing(Point3 position, short y, char** tagList)
    : Creature(position, y, mummykingResourceMap, 10.0f, tagList) {
  cullRadius = 50;
  cullHeight = 50;
  turnSpeed = 1.2f;
  radius = 25.0f;
  scale = 1.0f;
  resistances[0] = -0.2f;
  resistances[2] = 0.6f;
  resistances[3] = 0.7f;
  resistances[4] = 0.3f;
  staff = kKingStaff;
  creatureFlags |= kCreatureDustHits | kCreatureNoBodyEffects | kCreatureSoundLeather;
  speed = 0.0f;
  active = 0;
  state = 0;
  stateTimer = 0;
  setParameters(34.0f, 1.4f, 2.5f, 4.2f, 10.5f, 1);
  // Bit 1 comes twice, at 0.3 and 0.9, so one swing of this attack deals damage two times.
  setAnimEventFlags(kKingAttack1, 1, 0.3f, 1, 0.9f, 0, 0, 0, 0);
  setAnimEventFlags(kKingAttack2, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kKingLaunch, 1, 0.8f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kKingDeath, 1, 0.1f, 0, 0, 0, 0, 0, 0);
  animInitState(&anim);
  if (AnimationHeader* idle = animationRow(kKingIdle1)) animAdd(&anim, idle, kAnimLoop);
  objectAddToSlowRunList(this);
  // The king does not finish a creature's construction: its height stays the
  // plain object's and level tags such as starting dead do not apply.
}

MummyKing::~MummyKing() {
  for (ListHead& l : mummySlot) listDestroy(&l);
  for (ListHead& l : snakeSlot) listDestroy(&l);
  listDestroy(&shamanSlot);
}

// A null result is read as a free slot by bSpawnMummy; the snake and shaman slots work the same
// way.
GameObject* MummyKing::mummySlotObject(int i) const { return kindLinked(mummySlot[i]); }
GameObject* MummyKing::shamanSlotObject() const { return kindLinked(shamanSlot); }
GameObject* MummyKing::snakeSlotObject(int i) const { return kindLinked(snakeSlot[i]); }

// ---- messages ------------------------------------------------------------------------

void MummyKing::msg_trigger(int on) {
  if (on == 1) {
    // Both friendly marks have to go: the creature's own flag makes msg_hurt ignore damage, and
    // the object has a separate one.
    creatureFlags &= ~kCreatureFriendly;
    flags &= ~kObjFriendly;
    kindStartBossFight(this, kMeterKey, kMusic);
  } else if (on == 0) {
    // Fetched by the fixed row rather than through staff, which is 0 while the hand is empty. A
    // trigger of 0 therefore works as a switch: the staff turns to dust, and the next one brings
    // it back in sparkles.
    auto* held = static_cast<_modelHeader*>(resource(kKingStaff));
    if (staff) {
      fxWeaponToDust(getModel(), held, &anim, pos, yaw, scale, 0, 0);
      staff = 0;
    } else {
      staff = kKingStaff;
      fxWeaponToSparkles(getModel(), held, &anim, pos, yaw, scale, 0, 0);
    }
  }
}

void MummyKing::msg_hurt(float damage, GameObject* attacker, int kinds) {
  // Until the fight has been triggered the king takes no damage and the meter is not touched.
  if (creatureFlags & kCreatureFriendly) return;
  Creature::msg_hurt(damage, attacker, kinds);
  // After the base class has applied the damage, so the meter can show what is left.
  soldierBossMeter(this, kMeterKey);
}

void MummyKing::msg_draw() {
  _modelHeader* body = getModel();
  _drawRecord* record = draw(body, static_cast<_texture*>(resource(kKingTexture)), nullptr);
  auto* held = staff ? static_cast<_modelHeader*>(resource(kKingStaff)) : nullptr;
  if (held && body && record)
    modelDrawAttachment(held, static_cast<_texture*>(resource(kKingStaff + 1)), 0, body, record,
                        static_cast<unsigned long>(-1), -1, 0);
}

bool MummyKing::bSpawnSnake() {
  // Needs both the delay to be over and a player without a snake; with no players the loop finds
  // nothing and the answer is false.
  if (clock <= nextSnake) return false;
  for (int i = 0; i < playerCount(); ++i)
    if (!snakeSlotObject(i)) return true;
  return false;
}

bool MummyKing::bSpawnMummy() {
  // With two players there is room for two soldiers and one shaman, and a single gap among the
  // three is enough.
  for (int i = 0; i < playerCount(); ++i)
    if (!mummySlotObject(i)) return true;
  return !shamanSlotObject();
}

// ---- behaviour -----------------------------------------------------------------------

void MummyKing::msg_run() {
  // The name is hidden while the king is friendly and looked up again from its tag once it is not.
  if (creatureFlags & kCreatureFriendly) showName = nullptr;
  else if (!showName) showName = findTagString("ShowName", 0);
  _modelHeader* body = getModel();
  if (staff) {
    const bool attacking = state == kKingAttack || state == kKingStaffAttack || state == kKingSnakes ||
                           state == kKingSummon;
    fxRunWeapon(&staffItem, static_cast<_modelHeader*>(resource(staff)), &staffFx, pos, yaw, body, &anim, 0.5f,
                attacking ? 1 : 0, 0, 1.0f, nullptr);
  }
  newDamageHandler(body);
  if (everyFrame(body)) return;
  // The result is not used, so the king goes on running even when the check fails.
  objectActivationCheck(600);
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.2f);
  updateEnemy();
  GameObject* e = enemyObject();
  switch (state) {
    case kStateIdle:
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      break;
    case kStateWander:
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue:
      if (!e) setState(kStateIdle);
      else choose(true);
      break;
    case kStatePursueIdle:
      if (e) choose(false);
      // choose may just have started an attack; without the test on state, this line would replace
      // it with pursuit.
      if (state == kStatePursueIdle && bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kKingAttack:
      move2({0, 0, 0});
      if (e) {
        // One blow in four carries a different kind value from the rest.
        if (events & 1)
          produceGeneralDamage(0.0f, radius + 50.0f, yaw, 6000, minDamage, maxDamage, attackRating,
                               (eRand() & 3) == 0 ? 0x80001 : 0x40001, nullptr);
        turnToFaceEnemy();
      }
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kStateHit:
      // 0x10 is the flag setState gave the hit reaction, so the king stays in this state until
      // that animation is done.
      if (!(anim.flags & 0x10)) setState(kStateIdle);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStatePursue);
      break;
    case kStateDead:
      if (anim.flags & kAnimHeldEnd) {
        // The boss music fades only when the death animation has reached its held end, just before
        // the king stops running.
        soundFadeStream(0);
        objectRemoveFromRunList(this);
      }
      break;
    case kKingStaffAttack:
      runStaffBlow(e, events);
      break;
    case kKingShield:
      if (clock > stateTimer) setState(kStatePursue);
      break;
    case kKingSnakes:
      launchSnakes(events);
      break;
    case kKingSummon:
      runSummoning();
      break;
    case kKingTeleport:
      runTeleport();
      break;
    default:
      break;
  }
}

void MummyKing::choose(bool mayTeleport) {
  // With the radius of 25 the reach is 75.
  const float reach = radius + 50.0f;
  // Once nextSummon has passed, filling an empty slot goes before everything else. Before that,
  // the later bSpawnMummy test still allows it, but only with the enemy out of reach and no snake
  // to send.
  if (clock > nextSummon && bSpawnMummy()) {
    setState(kKingSummon);
  } else if (enemyInZone(reach, 4000) || alternateEnemyInZone(0.0f, reach, yaw, 6000)) {
    // An enemy this close makes the king teleport when that is due; otherwise a coin decides
    // between the two blows. From kStatePursueIdle, mayTeleport is false and the king neither
    // teleports nor walks.
    if (mayTeleport && clock > nextTeleport) setState(kKingTeleport);
    else setState((eRand() & 1) ? kKingAttack : kKingStaffAttack);
  } else if (bSpawnSnake()) {
    setState(kKingSnakes);
  } else if (bSpawnMummy()) {
    setState(kKingSummon);
  } else if (mayTeleport) {
    steerAndRouteToEnemy();
  }
}

void MummyKing::runStaffBlow(GameObject* e, int events) {
  move2({0, 0, 0});
  if (e) {
    const int16_t* halo = poisonStaff ? kPoisonHalo : kDiseaseHalo;
    for (int i = 0; i < 4; ++i) staffItem.haloColor[i] = halo[i];
    if (events & 1) {
      // A throwaway item that carries the enchantment for this one blow. poisonStaff was drawn in
      // setState, so the staff's glow and the effect agree for the whole swing.
      item::description touch;
      const int rank = static_cast<int>(worldDifficulty);
      if (poisonStaff) applyCreatureEnchant(&touch, 23, skills[kSkillPoisonWeapons], rank, eRand());
      else applyCreatureEnchant(&touch, 38, skills[kSkillDiseaseWeapons], rank, eRand());
      produceGeneralDamage(0.0f, radius + 50.0f, yaw, 6000, minDamage, maxDamage, attackRating, 1, &touch);
    }
    turnToFaceEnemy();
  }
  if (!(anim.flags & 8)) setState(kStatePursue);
}

void MummyKing::launchSnakes(int events) {
  kindSetHalo(&staffItem, kSnakeHalo);
  if (events & 1) {
    const Point3 from = {pos.x + 24.0f * icos(-2000), pos.y + 24.0f * isin(-2000), pos.z + 48.0f};
    for (int i = 0; i < playerCount(); ++i) {
      Creature* p = creaturePlayer[i];
      // Passes over a player who still has a snake, is absent or cannot be targeted, so one launch
      // may send fewer snakes than there are players.
      if (snakeSlotObject(i) || !p || (p->flags & kObjNeverTarget)) continue;
      if (MummySnake* snake =
              creatureNew<MummySnake>(from, yaw, this, p, animationRow(kKingSnakeHitSound))) {
        // The link fills the slot, which stops a second snake for this player while it lasts.
        kindLink(&snakeSlot[i], snake);
      }
      if (AnimationHeader* hiss = animationRow(kKingSnakeSound)) soundPlaySequence(hiss, this, 1.0f);
    }
  }
  if (!(anim.flags & 8)) setState(kStatePursue);
}

void MummyKing::summonInto(ListHead* slot, const char* const names[3]) {
  // An occupied slot is left alone; runSummoning still counts the step.
  if (kindLinked(*slot)) return;
  const float third = health * 3.0f;
  // Compares three times the health with the maximum, to avoid a division. With a maximum of 300,
  // health 250 gives 750 > 600 and tier 0, 150 gives 450 > 300 and tier 1, and 100 gives exactly
  // 300 and tier 2.
  const int tier = third > 2.0f * maxHealth ? 0 : (third > maxHealth ? 1 : 2);
  char found = 0;
  Point3 at = objectFindEmptySpot(pos, 200, 15, &found);
  // With no empty spot found, the mummy comes up 50 in front of the king.
  if (!found) at = {pos.x + 50.0f * icos(yaw), pos.y + 50.0f * isin(yaw), pos.z};
  if (SpawnMummy* w = creatureNew<SpawnMummy>(at, names[tier], this)) kindLink(slot, w);
  if (AnimationHeader* call = animationRow(kKingSummonSound)) soundPlaySequence(call, this, 1.0f);
}

void MummyKing::runSummoning() {
  const int players = playerCount();
  const int t = clock - stateTimer;
  // Steps are 50 ticks apart. With two players the soldiers come just after 0 and 50, the shaman
  // after 100, and the king returns to pursuit after 150.
  if (summonStep < players && t > 50 * summonStep) {
    summonInto(&mummySlot[summonStep], kSoldierNames);
    ++summonStep;
  } else if (summonStep == players && t > 50 * summonStep) {
    summonInto(&shamanSlot, kShamanNames);
    ++summonStep;
  } else if (summonStep > players && t > 50 * summonStep) {
    setState(kStatePursue);
  }
}

void MummyKing::runTeleport() {
  const int t = clock - stateTimer;
  // Two phases share stateTimer: the king vanishes 40 ticks after the start, the timer begins
  // anew, he is shown from 40 ticks on and pursues again after 100.
  if (!teleported) {
    if (t >= 40) {
      dustTeleportVanish(this, animationRow(kKingTeleportSound));
      teleported = 1;
      stateTimer = clock;
    }
    return;
  }
  if (t >= 40) dustTeleportShow(this);
  if (t > 100) setState(kStatePursue);
}

void MummyKing::setState(int s) {
  if (setStateProcessing(&s)) return;
  // Dropped on every change; the shield, summoning and teleport cases below put it back for
  // themselves.
  creatureFlags &= ~kCreatureFrontalBlock;
  const int previous = state;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + eRand() % 100;
      creatureBlendRow(this, kKingIdle1, 0.1f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      stateTimer = clock + 250 + eRand() % 100;
      creatureBlendRow(this, kKingWalk, 0.1f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      // After these states the present animation goes on, without a fresh blend into the walk.
      if (previous == kStatePursue || previous == kKingAttack || previous == kKingStaffAttack ||
          previous == kKingSnakes || previous == kStateHit)
        break;
      creatureBlendRow(this, kKingWalk, 0.1f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
      creatureBlendRow(this, kKingIdle1, 0.1f, 3);
      break;
    case kKingAttack:
      creatureOneShotRow(this, kKingAttack1, 0.1f, 0.1f, 0x808);
      break;
    case kStateHit:
      // A hit does not break into a running swing, a stun or a teleport; the return keeps the old
      // state.
      if ((previous == kKingAttack && (anim.flags & 8)) || previous == kStateStunned || previous == kKingTeleport) return;
      creatureOneShotRow(this, kKingHitReact, 0.1f, 0.1f, 0x10);
      break;
    case kStateStunned:
      if (previous == kKingTeleport) return;
      creatureBlendRow(this, kKingIdle1, 0.1f, 3);
      break;
    case kStateDead:
      dropTreasure(pos, yaw, 36, 2, 1.6f, 0.6f, 1.4f, 0.25f, "mummytongue");
      creatureBlendRow(this, kKingDeath, 0.1f, 6);
      // Stored before death, so that it already finds the king dead, and because the return skips
      // the store below.
      state = static_cast<int16_t>(s);
      death();
      return;
    case kKingStaffAttack:
      poisonStaff = static_cast<int8_t>(eRand() & 1);
      creatureOneShotRow(this, kKingAttack2, 0.1f, 0.1f, 0x808);
      break;
    case kKingShield:
      creatureBlendRow(this, kKingShieldAnim, 0.1f, 3);
      stateTimer = clock + 100;
      creatureFlags |= kCreatureFrontalBlock;
      break;
    case kKingSnakes:
      nextSnake = clock + 250;
      creatureOneShotRow(this, kKingLaunch, 0.1f, 0.1f, 0x808);
      break;
    case kKingSummon:
      // A starting time here, not a deadline: runSummoning measures its steps from it.
      stateTimer = clock;
      nextSummon = clock + 500;
      creatureFlags |= kCreatureFrontalBlock;
      summonStep = 0;
      creatureBlendRow(this, kKingSpinSaw, 0.1f, 3);
      break;
    case kKingTeleport:
      nextTeleport = clock + 500;
      creatureBlendRow(this, kKingShieldAnim, 0.1f, 3);
      dustDevilAt(pos);
      creatureFlags |= kCreatureFrontalBlock;
      // Must be cleared for each teleport, or runTeleport would skip the vanishing.
      teleported = 0;
      stateTimer = clock;
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

GameObject* makeMummyKing(Point3 pos, short yaw, char** tags) { return soldierMake<MummyKing>(pos, yaw, tags); }
