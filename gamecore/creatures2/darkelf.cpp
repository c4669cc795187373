/*
 * Runs the frame, the state changes, the held gear and the save tail for dark elves whose
 * differences come from a constant table, cls, and a set of virtual hooks. In a frame msg_run
 * takes damage, advances the animation and lets the current state choose the next; setState then
 * starts that state's animation and timer and records its number. The variant number in type
 * selects animation rows and equipment, so it must be set before gear is drawn or a state is
 * entered. Drawing, dropping and saving work from the same held row numbers.
 */
#include "gamecore/creatures2/darkelf.h"


#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "platform/log.h"

DarkElfCommon::DarkElfCommon(Point3 position, short y, const DarkElfClass& kind, char** tagList)
    : Creature(position, y, kind.map, 10.0f, tagList), cls(&kind) {
  // initType is pure virtual and cannot be reached from here, so the derived constructor has to
  // pick the variant, draw the equipment and then call it, in that order.
  emptyWeaponItem();
  radius = 15.0f;
  turnSpeed = 1.2f;
  creatureType = 9;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  bornFrame = frameNm;
}

void DarkElfCommon::emptyWeaponItem() {
  soldierPrepareWeaponItem(&weaponItem);
}

// Searches by the type field rather than by index, so the rows may stand in any order; callers
// must handle null when no row matches.
const DarkElfVariant* DarkElfCommon::variantRow() const {
  for (int i = 0; i < cls->variantCount; ++i)
    if (cls->variants[i].type == type) return &cls->variants[i];
  return nullptr;
}

void DarkElfCommon::pickVariant(const char* className, int randomType) {
  type = static_cast<int8_t>(soldierVariantOf(className, cls->names, cls->variantCount, randomType));
}

void DarkElfCommon::drawEquipment() {
  chunkSelection = 0;
  weapon1 = weapon2 = shield = 0;
  specialKind = 0;
  const DarkElfVariant* v = variantRow();
  if (!v) return;
  chunkSelection = 1 << (v->chunkBase + eRand() % v->chunkSpan);
  if (v->extraChunk >= 0) chunkSelection |= 1 << v->extraChunk;
  drawHeld();
  // A span of 0 stops the test before the roll, which also keeps the modulo from dividing by zero.
  // A span of 3 gives kinds 1 to 3, and 0 means no special kind.
  if (v->specialSpan && eRand() / 65536.0f < 0.1f) specialKind = eRand() % v->specialSpan + 1;
}

void DarkElfCommon::drawHeld() {
  const DarkElfVariant* v = variantRow();
  weapon1 = weapon2 = shield = 0;
  if (!v) return;
  weapon1 = v->held1;
  if (v->held1B && (eRand() & 2)) weapon1 = v->held1B;
  weapon2 = v->held2;
  // Models lie two rows apart because each is followed by its texture: a first row of 33 gives 33,
  // 35 or 37.
  if (v->shieldFirst) shield = v->shieldFirst + 2 * (eRand() % 3);
}

void DarkElfCommon::dropHeld() {
  if (flags & kObjNoGridDraw) return;  // a disintegrating body keeps nothing to drop
  int32_t* slots[3] = {&weapon1, &weapon2, &shield};
  for (int i = 0; i < 3; ++i) {
    const int row = *slots[i];
    if (row <= 0) continue;
    *slots[i] = 0;
    soldierDropGear(this, resMap, row, 1, cls->slotPoint[i], dropFlags(i, row), scale);
  }
}

// ---- the frame ----------------------------------------------------------------------------

void DarkElfCommon::msg_run() {
  _modelHeader* body = getModel();
  newDamageHandler(body);
  if (everyFrame(body)) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(slideFactor());
  updateEnemy();
  GameObject* e = enemyObject();
  if (state == cls->guardState) {
    if (clock > stateTimer) setState(kStatePursue);
    return;
  }
  switch (state) {
    case kStateIdle:
      if (cls->homeRange1000) homeRange = 1000.0f;
      if (enemyAlert()) setState(kStatePursue);
      else if (cls->homeRange1000 && bFarFromHome()) setState(kStateWander);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      if (cls->homeRange1000) homeRange = 1000.0f;
      if (enemyAlert()) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue:
      if (!e) setState(kStateIdle);
      else runPursue(e);
      break;
    case kStatePursueIdle:
      // A swing is preferred to a shot, and both to resuming pursuit. A crowd around the enemy
      // holds the elf here until the timer runs out, provided bExitStatePersueIdle allows leaving.
      if (swingsFromPursueIdle() && enemyInZone(reach(), 6000)) {
        setState(6);
      } else if (rangedState() && enemyInShotRange()) {
        setState(rangedState());
      } else if (bExitStatePersueIdle()) {
        if (clock > stateTimer) setState(kStatePursue);
        else if (e && !objectIsCrowded(e, 400.0f, 3.0f * radius, 1)) setState(kStatePursue);
      }
      break;
    case 6: {
      move2({0.0f, 0.0f, 0.0f});
      if (e) {
        if (events & 1) {
          int low = minDamage, high = maxDamage;
          if (e->flags & kObjCreature) strikeRange(static_cast<Creature*>(e), &low, &high);
          produceMeleeDamage(36.0f, low, high, attackRating, 8, &weaponItem);
        }
        // Flag 8 is given to the swing row in setState, so the elf tracks its enemy only during
        // the swing and may raise its guard once that row is done.
        if (anim.flags & 8) turnToFace(0, e->pos);
      }
      if (!(anim.flags & 8) && guardsAfterSwing()) creatureFlags |= kCreatureFrontalBlock;
      if (creatureSwingOver(this)) setState(kStatePursue);
      break;
    }
    case 7:
      if (clock < stateTimer) {
        if (e) flee2(e);
        else setState(kStateIdle);
      } else {
        setState(kStateIdle);
      }
      break;
    case kStateHit:
      if (hitOver()) setState(kStatePursue);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStatePursue);
      break;
    case kStateDead:
      if (anim.flags & kAnimHeldEnd) objectRemoveFromRunList(this);
      // Leaving the run list does not end this call, so an event on the animation's last step
      // still lays the decal.
      if (events & 16) soldierDeathDecal(this, 0.0f, 20, 10);
      break;
    default:
      runOwnState(events, e);
      break;
  }
}

void DarkElfCommon::setState(int s) {
  if (setStateProcessing(&s)) return;
  // Read before the flag is cleared below, since enterHit needs to know whether the blow met a
  // raised guard.
  const bool wasGuarded = guardRaised();
  creatureFlags &= ~kCreatureFrontalBlock;
  const DarkElfAnims& a = anims();
  if (s == cls->guardState) {
    creatureBlendRow(this, a.guard, 0.1f, 3);
    creatureFlags |= kCreatureFrontalBlock;
    stateTimer = clock + 100;
    state = static_cast<int16_t>(s);
    return;
  }
  switch (s) {
    case kStateIdle:
      creatureBlendRow(this, a.idle, 0.1f, 3);
      stateTimer = clock + idleDelay();
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      creatureBlendRow(this, a.wander, 0.1f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      if (cls->homeRange1000) {
        creatureFlags &= ~kCreaturePath;
        homeRange = 1000.0f;
      }
      resetRouting();
      creatureBlendRow(this, a.pursue, 0.1f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
      creatureBlendRow(this, a.guard, 0.1f, 3);
      break;
    case 6:
      creatureBlendRow(this, a.guard, 0.1f, 3);
      // The guard row goes in first, with the one-shot swing over it. With first row 18 and four
      // swings this plays row 18 to 21; the count test avoids a modulo by zero.
      if (a.attacks > 0) creatureOneShotRow(this, a.attack + eRand() % a.attacks, 0.1f, 0.1f, 0x808);
      // A bare count, 0 to 49 for a span of 50, not a clock time as in idle, guard and retreat.
      stateTimer = eRand() % cls->attackTimerSpan;
      break;
    case 7:
      resetRouting();
      creatureBlendRow(this, cls->retreatRow, 0.1f, 0x803);
      if (cls->retreatSync) animGlobalSync(&anim);
      stateTimer = clock + 100;
      break;
    case kStateHit:
      if (!enterHit(wasGuarded)) return;
      break;
    case kStateStunned:
      creatureBlendRow(this, a.idle, 0.1f, 3);
      break;
    case kStateDead:
      // Steps of two skip the get-up rows between the falls: from first row 4 the choice is 4, 6,
      // 8 or 10.
      creatureBlendRow(this, cls->deathFirst + 2 * (eRand() & 3), 0.1f, 6);
      dropTreasure(pos, yaw, 36.0f, 2.0f, 1.8f, 0.6f, 2.0f, 0.25f, nullptr);
      dropHeld();
      // Set before death() so that code there sees a dead creature; the early return keeps the
      // assignment at the end from overwriting a state changed inside it.
      state = static_cast<int16_t>(s);
      death();
      return;
    case 2:
    case 4:
    case 11:
    case 12:
      break;
    default:
      if (!enterOwnState(s)) return;
      break;
  }
  state = static_cast<int16_t>(s);
}

// ---- the guard reaction, drawing and the save tail ----------------------------------------

void DarkElfCommon::msg_alert(int kind, float, Point3, GameObject* source) {
  if (kind != 2 || !source || !shield) return;
  if (state != kStatePursue && state != kStatePursueIdle) return;
  // The cast wraps the difference into a signed half circle: 30000 minus -30000 is 60000, which
  // becomes -5536 and counts as in front. The limit of 9999 is about 55 degrees either side.
  const int off = static_cast<int16_t>(iatan2(source->pos.y - pos.y, source->pos.x - pos.x) - yaw);
  if (off >= -9999 && off <= 9999) setState(cls->guardState);
}

void DarkElfCommon::msg_draw() {
  _modelHeader* body = getModel();
  auto model = [&](int row) { return row > 0 ? static_cast<_modelHeader*>(resource(row)) : nullptr; };
  if (_modelHeader* w = model(weapon1))
    fxRunWeapon(&weaponItem, w, &weaponFx, pos, yaw, body, &anim, 0.5f, swinging() ? 1 : 0, 0, 1.0f, nullptr);
  _drawRecord* record = draw(body, static_cast<_texture*>(resource(2)), nullptr);
  if (!body || !record) return;
  for (int row : {weapon1, weapon2, shield})
    if (_modelHeader* m = model(row))
      modelDrawAttachment(m, static_cast<_texture*>(resource(row + 1)), 0, body, record, static_cast<unsigned long>(-1),
                          -1, 0);
}

int DarkElfCommon::msg_save(void* record) {
  int32_t words[5] = {type};
  const int slots = savedSlots();
  for (int i = 0; i < slots; ++i) words[1 + i] = *savedSlot(i);
  words[1 + slots] = specialKind;
  return soldierSaveWords(record, Creature::msg_save(record), words, slots + 2);
}

// The tail's words pick resource rows, skills and table rows: a record that
// is short or holds a value its class's tables do not is refused whole.
int DarkElfCommon::msg_load(void* record, int size) {
  const int n = Creature::msg_load(record, size);
  const int slots = savedSlots();
  int32_t words[5] = {};
  const int end = soldierLoadWords(record, size, n, cls->saveRules, slots + 2, words, objectClassName(this));
  if (end < 0) return -1;
  int32_t held[3] = {0, 0, 0};
  for (int i = 0; i < slots; ++i) held[i] = words[1 + i];
  if (!tailFits(words[0], held, words[1 + slots])) {
    hostPrintf("%s: save record holds rows %d %d %d and special kind %d, not those of variant %d: refused\n",
               objectClassName(this), static_cast<int>(held[0]), static_cast<int>(held[1]), static_cast<int>(held[2]),
               static_cast<int>(words[1 + slots]), static_cast<int>(words[0]));
    return -1;
  }
  // Members of this class are written only after both checks have passed. initType comes last
  // because it reads type and specialKind, and true keeps it from re-rolling the hit points just
  // loaded.
  type = static_cast<int8_t>(words[0]);
  for (int i = 0; i < slots; ++i) *savedSlot(i) = held[i];
  specialKind = words[1 + slots];
  initType(true);
  return end;
}
