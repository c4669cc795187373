/*
 * Runs a melee pursuer whose msg_run works through damage, animation and enemy tracking before a
 * switch on the state. Idle and wander turn to pursuit when an enemy enters the 400 zone, pursuit
 * picks a blow by distance, and a blow falls back to pursuit when its countdown is spent. setState
 * starts the matching animation and sets stateTimer, which is a clock deadline for idle and wander
 * but a per-run countdown for the two blows. A miniboss also gets its size, name and music here.
 */
#include "gamecore/creatures1/beasts/seamonster.h"

#include <cstdio>
#include <typeinfo>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"
#include "gamecore/sound/sound.h"

GameObject::resourceMap seamonsterResourceMap[] = {
    {"crusher.lmp"},   {"crusher.vif"},   {"crusher.tex"}, {"block.anm"},    {"crush.anm"},
    {"csh_atak1.anm"}, {"csh_atak2.anm"}, {"csh_idle1.anm"}, {"csh_idle2.anm"}, {"death.anm"},
    {"hitreact.anm"},  {"run.anm"},       {"spawn.anm"},   {"stepleft.anm"}, {"stepright.anm"},
    {"walk.anm"},      {nullptr}};

// A sea monster that is a miniboss drops the boss list.
static CreatureClassRegistration seaMonsterRole(typeid(SeaMonster), kRoleBossDrops, [](const GameObject* o, int) {
  // The registry matches the exact class before it calls this, so the cast to SeaMonster holds.
  return (static_cast<const SeaMonster*>(o)->creatureFlags & kCreatureMiniboss) ? 1 : 0;
});

SeaMonster::SeaMonster(Point3 position, short y, char** tagList)
    : Creature(position, y, seamonsterResourceMap, 10.0f, tagList) {
  cullRadius = 65;
  cullHeight = 50;
  turnSpeed = 1.2f;
  radius = 35.0f;
  scale = 1.0f;
  bornFrame = frameNm;
  creatureFlags |= kCreatureBleeds | kCreatureSoundExoskeleton;
  modelOffset = 10.0f;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  stateTimer = 0;
  musicStarted = 0;
  setParameters(9.0f, 1.2f, 2.0f, 1.0f, 1.0f, 1);
  startBeast(kSeaMonsterIdle1);
  // Gives the crush and both strike rows, 4 to 6, their event 1, the bit that msg_run waits for
  // before it deals damage.
  for (int row = kSeaMonsterCrushRow; row <= kSeaMonsterAtak2; ++row) setAnimEventFlags(row, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
  // The miniboss flag comes from a tag read in the base constructor. The radius goes from 35 to 40
  // here, and since the attack zones add to radius, a miniboss also starts its blows from farther
  // away.
  if (creatureFlags & kCreatureMiniboss) {
    creatureFlags |= kCreatureNoBodyEffects;
    scale = 1.15f;
    radius += 5.0f;
  }
}

int SeaMonster::initMiniboss() {
  minibossIndex = static_cast<int8_t>(eRand() % 18 + 1);
  return 1;
}

const char* SeaMonster::getMinibossName() {
  // The buffer is static so the returned pointer outlives the call, but all sea monsters share it:
  // the next call overwrites the name.
  static char name[32];
  std::snprintf(name, sizeof name, "MBSeaMonster%d", minibossIndex);
  return name;
}

void SeaMonster::msg_draw() { draw(getModel(), static_cast<_texture*>(resource(2)), nullptr); }

void SeaMonster::msg_run() {
  // musicStarted keeps the stream from being reset on each run. The low two random bits plus 1
  // choose track 1 to 4.
  if (active && !musicStarted && (creatureFlags & kCreatureMiniboss)) {
    char track[32];
    std::snprintf(track, sizeof track, "mx_boss_generic%d_l.vag", 1 + static_cast<int>(eRand() & 3));
    soundResetStream(0);
    soundStartMusic(track, 0x103);
    musicStarted = 1;
  }
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.2f);
  updateEnemy();
  GameObject* e = enemyObject();
  // Distances are measured beyond the body's own radius: with radius 35, zone(20, ...) reaches 55.
  auto zone = [this](float d, short a) { return enemyInZone(radius + d, a); };
  switch (state) {
    case kStateIdle:
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      move2({0.0f, 0.0f, 0.0f});
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      else if (clock <= stateTimer) smartWander();
      else setState(kStateIdle);
      break;
    case kStatePursue:
      if (!e) setState(kStateIdle);
      else if (zone(20.0f, 5000)) setState(kSeaMonsterStrike);
      else if (zone(60.0f, 5000)) setState(kSeaMonsterCrush);
      else if (zone(60.0f, 32767)) turnToFaceEnemy();
      else steerAndRouteToEnemy();
      break;
    case kStatePursueIdle:
      if (zone(20.0f, 5000)) setState(kSeaMonsterStrike);
      else if (zone(60.0f, 5000)) setState(kSeaMonsterCrush);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kSeaMonsterStrike:
    case kSeaMonsterCrush:
      move2({0.0f, 0.0f, 0.0f});
      // The blow lands on the run that reports event bit 1, and only if there is still an enemy;
      // the crush uses 60 where the strike uses 36.
      if (e && (events & 1))
        produceMeleeDamage(state == kSeaMonsterCrush ? 60.0f : 36.0f, minDamage, maxDamage, attackRating, 8, nullptr);
      // Counts down only after the one-shot's flag 8 has cleared, so the random value set in
      // setState adds a pause after the blow.
      if (!(anim.flags & 8)) --stateTimer;
      if (stateTimer <= 0) setState(kStatePursue);
      break;
    case kStateHit:
      if (!(anim.flags & 0x10)) setState(kStateIdle);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStatePursue);
      break;
    case kStateDead:
      move2({0.0f, 0.0f, 0.0f});
      leaveRunListWhenDeathEnds();
      break;
    default:
      break;
  }
}

void SeaMonster::setState(int s) {
  // Must come before the switch, since the filter may rewrite s: a pursuit can become
  // kStatePursueIdle. A nonzero result leaves the present state and animation as they are.
  if (setStateProcessing(&s)) return;
  const int previous = state;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + static_cast<int>(eRand() % 100);
      blendToRow(kSeaMonsterIdle1, 0.3f, 3);
      break;
    case kStateWander:
      startWander(200, kSeaMonsterWalk, 0.3f);
      stateTimer = clock + static_cast<int>(eRand() % 100) + 250;
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      blendToRow(kSeaMonsterRun, 0.1f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
      blendToRow(kSeaMonsterIdle2, 0.1f, 3);
      break;
    case kSeaMonsterStrike:
      blendToRow(kSeaMonsterIdle2, 0.1f, 3);
      oneShotRow((eRand() & 1) ? kSeaMonsterAtak2 : kSeaMonsterAtak1, 0.5f, 0.5f, 8);
      stateTimer = static_cast<int32_t>(eRand() % 10);
      break;
    case kStateHit:
      // Only the close strike, once begun, is finished.
      if (previous == kStateStunned || (previous == kSeaMonsterStrike && (anim.flags & 8))) return;
      oneShotRow(kSeaMonsterHit, 0.1f, 0.1f, 16);
      break;
    case kStateStunned:
      blendToRow(kSeaMonsterIdle1, 0.3f, 3);
      break;
    case kStateDead:
      dropTreasure(pos, yaw, 36, 2, 1.8f, 0.6f, 2.0f, 0.25f, nullptr);
      blendToRow(kSeaMonsterDeath, 0.3f, 6);
      // This case returns early, so it stores the state itself, and does so before death() runs.
      state = static_cast<int16_t>(s);
      death();
      return;
    case kSeaMonsterCrush:
      blendToRow(kSeaMonsterIdle2, 0.1f, 3);
      oneShotRow(kSeaMonsterCrushRow, 0.5f, 0.5f, 8);
      stateTimer = static_cast<int32_t>(eRand() & 15);
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

GameObject* makeSeaMonster(Point3 pos, short yaw, char** tags) { return creatureMake<SeaMonster>(pos, yaw, tags); }
