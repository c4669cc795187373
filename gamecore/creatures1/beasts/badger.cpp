/*
 * Runs a biting beast in two variants, plain and snow, as a state machine. The constructor picks
 * the variant's resource rows and statistics and ties event bits to moments of the bite and death
 * animations. Each step, msg_run advances the animation, collects those bits and, by the current
 * state, turns, bites or deals damage. State changes go through setState, which starts the
 * matching animation; msg_run then reads the animation's flags to learn when a bite or hit is over
 * and pursuit resumes.
 */
#include "gamecore/creatures1/beasts/badger.h"

#include <cstring>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"

// The order matters: animations are started by row number, so a file moved here plays under
// another row's name. The null entry ends each map and counts towards its 22.
#define BADGER_ROWS(lump)                                                                                      \
  {lump}, {"gobdog.vif"}, {"gobdog.tex"}, {"gobdog_b.tex"}, {"atak_front.anm"}, {"atak_left.anm"},              \
      {"atak_mid.anm"}, {"atak_right.anm"}, {"backup.anm"}, {"charge.anm"}, {"chargetak.anm"}, {"death1.anm"}, \
      {"death2.anm"}, {"hit2front.anm"}, {"hit2left.anm"}, {"hit2right.anm"}, {"idle1.anm"}, {"roar.anm"},     \
      {"walk.anm"}, {"walk_trn_lft.anm"}, {"walk_trn_ryt.anm"}, {nullptr}
GameObject::resourceMap badgerResourceMap[] = {BADGER_ROWS("badger.lmp"), BADGER_ROWS("snobadge.lmp")};
#undef BADGER_ROWS
static_assert(sizeof(badgerResourceMap) / sizeof(badgerResourceMap[0]) == 44, "two maps of 22 entries");

// A nonzero v starts 22 entries in, at the snow map; variant stores it as 0 or 1.
Badger::Badger(Point3 position, short y, char** tagList, int v)
    : Creature(position, y, badgerResourceMap + (v ? 22 : 0), 10.0f, tagList) {
  cullRadius = 40;
  radius = 35.0f;
  bornFrame = frameNm;
  creatureType = 3;
  creatureFlags |= kCreatureSoundFlesh;
  speed = 0.0f;
  turnSpeed = 1.0f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  variant = static_cast<int8_t>(v ? 1 : 0);
  if (variant) {
    resistances[0] = -0.3f;
    resistances[1] = 1.0f;
    scale = 0.8f;
    modelOffset = -10.0f;
    radius = 25.0f;
    setParameters(6.0f, 3.2f, 3.0f, 1.8f, 2.0f, 1);
  } else {
    cullRadius = 45;
    modelOffset = -15.0f;
    // The forest of the second act breeds the stronger badgers.
    if (std::strcmp(levelName.current, "mossvale1") == 0) setParameters(20.0f, 4.6f, 3.0f, 3.0f, 4.5f, 1);
    else setParameters(10.0f, 4.2f, 2.5f, 1.8f, 2.0f, 1);
  }
  chunkSelection = 0;
  startBeast(kBadgerIdle);
  // Bites raise bit 1 at 0.3, when msg_run deals the damage, and bit 2 at 0.8, when a follow-up
  // bite may start. The deaths' 5 is bits 1 and 4 together: ground decal and passable body.
  for (int row = kBadgerAtakFront; row <= kBadgerAtakRight; ++row) setAnimEventFlags(row, 1, 0.3f, 2, 0.8f, 0, 0, 0, 0);
  setAnimEventFlags(kBadgerChargeTak, 1, 0.5f, 2, 0.9f, 0, 0, 0, 0);
  setAnimEventFlags(kBadgerDeath1, 5, 1.0f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kBadgerDeath2, 5, 1.0f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

void Badger::msg_draw() {
  draw(getModel(), static_cast<_texture*>(resource(textureRow())), nullptr);
}

// A new attack state must be listed here, or msg_run neither deals its damage nor returns it to
// pursuit.
static bool isBite(int s) {
  return s == kBadgerBiteFront || s == kBadgerCharge || s == kBadgerBiteLeft || s == kBadgerBiteRight ||
         s == kBadgerLunge;
}

void Badger::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.2f);
  updateEnemy();
  GameObject* e = enemyObject();
  // 60 for the plain badger (35 + 25), 50 for the snow one (25 + 25).
  const float reach = radius + 25.0f;
  // The casts wrap the angle into a short: a yaw of 30000 plus 8000 becomes -27536.
  const short left = static_cast<short>(yaw + 8000), right = static_cast<short>(yaw - 8000);
  auto frontChoice = [this] {
    // Of the five remainders 0 bites left, 1 right, and 2 to 4 to the front.
    const int r = static_cast<int>(eRand() % 5);
    setState(r == 0 ? kBadgerBiteLeft : r == 1 ? kBadgerBiteRight : kBadgerBiteFront);
  };
  if (runIdleOrWander(16000)) return;
  switch (state) {
    case kStatePursue:
      // The first match wins, so bites at the enemy come before those at an alternate one, and
      // turning or routing is left for when nothing can be bitten.
      if (!e) setState(kStateIdle);
      else if (enemyInZone2(0.0f, 60.0f, yaw, 3000, 0.0f, 0)) frontChoice();
      else if (enemyInZone2(reach, 100.0f, yaw, 3000, 0.0f, 0)) setState(kBadgerLunge);
      else if (enemyInZone2(0.0f, 60.0f, left, 3000, 0.0f, 0)) setState(kBadgerBiteLeft);
      else if (enemyInZone2(0.0f, 60.0f, right, 3000, 0.0f, 0)) setState(kBadgerBiteRight);
      else if (alternateEnemyInZone(0.0f, reach, yaw, 3000)) frontChoice();
      else if (alternateEnemyInZone(0.0f, reach, left, 3000)) setState(kBadgerBiteLeft);
      else if (alternateEnemyInZone(0.0f, reach, right, 3000)) setState(kBadgerBiteRight);
      else if (enemyInZone(radius + 20.0f, 32767)) turnToFaceEnemy();
      else steerAndRouteToEnemy();
      break;
    case kStatePursueIdle:
      if ((e && enemyInZone2(0.0f, reach, yaw, 3000, 0.0f, 0)) || alternateEnemyInZone(0.0f, reach, yaw, 3000))
        setState(kBadgerBiteFront);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kStateHit:
      // Bit 0x10 is the 16 setState starts the hit animation with; once it clears, the hit is
      // over.
      if (!(anim.flags & 0x10)) setState(kStatePursue);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStatePursue);
      break;
    case kStateDead:
      if (events & 4) flags |= kObjPassable;
      if (events & 1) creatureGroundDecal(this, pos, 35, 10, 0);
      leaveRunListWhenDeathEnds();
      break;
    default:
      if (!isBite(state)) break;
      move2({0.0f, 0.0f, 0.0f});
      if (events & 1) {
        int kinds = 8;
        // Side bites and the snow badger keep plain 8; the plain badger's other bites add 0x80000
        // one time in three, else 0x40000.
        if (!variant && (state == kBadgerBiteFront || state == kBadgerCharge || state == kBadgerLunge))
          kinds = eRand() % 3 == 0 ? 0x80008 : 0x40008;
        produceGeneralDamage(0.0f, reach, yaw, 3000, minDamage, maxDamage, attackRating, kinds, nullptr);
        // Set once the strike moment has passed, whether or not anything was struck.
        attackHit = 1;
      }
      // The side bites snap where they were aimed; the others follow the
      // enemy, the first bite only until it has struck.
      if (e && (anim.flags & 8) && state != kBadgerBiteLeft && state != kBadgerBiteRight &&
          (state != kBadgerBiteFront || !attackHit) && enemyInZone(radius + 10.0f, 3000))
        turnToFaceEnemy();
      // The front bite is left out so that it doesn't chain into itself; it ends through pursuit,
      // where the next bite is chosen afresh.
      if ((events & 2) && state != kBadgerBiteFront && enemyInZone2(0.0f, 60.0f, yaw, 3000, 0.0f, 0)) {
        setState(kBadgerBiteFront);
        break;
      }
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
  }
}

void Badger::setState(int s) {
  // Takes the address of s, so the switch below acts on whatever value is left there.
  if (setStateProcessing(&s)) return;
  const int previous = state;
  switch (s) {
    case kStateIdle:
      blendToRow(kBadgerIdle, 0.1f, 3);
      stateTimer = clock + 150;
      break;
    case kStateWander:
      startWander(200, kBadgerWalk, 0.1f);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      if (previous != kStatePursue && !isBite(previous)) blendToRow(kBadgerChargeRun, 0.2f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
    case kStateStunned:
      blendToRow(kBadgerIdle, 0.1f, 3);
      break;
    case kBadgerBiteFront:
      oneShotRow(kBadgerAtakFront, 0.1f, 0.1f, 0x808);
      // Cleared for each new bite; a value left from the last one would stop the front bite from
      // turning after the enemy.
      attackHit = 0;
      break;
    case kBadgerBackUp:
      resetRouting();
      blendToRow(kBadgerBackup, 0.1f, 0x803);
      stateTimer = clock + 50;
      animGlobalSync(&anim);
      break;
    // Returning early skips the assignment at the end, so the old state goes on.
    case kStateHit:
      // The first bite, once begun, is finished; a stunned badger stays stunned.
      if ((previous == kBadgerBiteFront && (anim.flags & 8)) || previous == kStateStunned) return;
      oneShotRow(kBadgerHit, 0.1f, 0.1f, 16);
      break;
    case kStateDead:
      // The body blocks the way while it falls, unless kObjNoGridDraw is set; the death
      // animation's bit 4 makes it passable.
      if (!(flags & kObjNoGridDraw)) flags &= ~kObjPassable;
      dropTreasure(pos, yaw, 36, 2, 2.8f, 0.0f, 3.0f, 0.25f, nullptr);
      blendToRow((eRand() & 1) ? kBadgerDeath2 : kBadgerDeath1, 0.1f, 6);
      // Stored before death() runs, since this case returns without reaching the common
      // assignment.
      state = static_cast<int16_t>(s);
      death();
      return;
    case kBadgerCharge:
      oneShotRow(kBadgerChargeTak, 0.1f, 0.1f, 0x808);
      attackHit = 0;
      break;
    case kBadgerBiteLeft:
      oneShotRow(kBadgerAtakLeft, 0.1f, 0.1f, 0x4808);
      attackHit = 0;
      break;
    case kBadgerBiteRight:
      oneShotRow(kBadgerAtakRight, 0.1f, 0.1f, 0x4808);
      attackHit = 0;
      break;
    case kBadgerLunge:
      oneShotRow(kBadgerAtakMid, 0.1f, 0.1f, 0x808);
      attackHit = 0;
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

GameObject* makeBadger(Point3 pos, short yaw, char** tags, int snow) { return creatureMake<Badger>(pos, yaw, tags, snow); }

GameObject* Badger::clone() { return objectCopyOf(*this); }
