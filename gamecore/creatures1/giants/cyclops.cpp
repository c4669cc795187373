/*
 * Runs a giant creature as a state machine, from idling and wandering to pursuit, attacks and
 * death. On an update msg_run advances the animation, reads back the event bits registered in the
 * constructor, picks a behaviour by state and calls setState to change it. setState starts the
 * matching animation and writes state at its end, so a case can still compare the old state with
 * the new one. Attacks take effect on event bit 1 of their animation, not on entry, and return to
 * pursuit when the one-shot flag clears.
 */
#include "gamecore/creatures1/giants/cyclops.h"

#include <cstdio>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures1/poisonglob.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/object.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/sound/sound.h"

// Both maps are built from one list, so a row number means the same thing in either: row 3 is
// attack1.anm and row 16 is walk_xy.anm for both looks. The null row ends the list and brings it
// to 27 entries; adding or moving a row means changing the row constants and the array size with
// it.
#define CYCLOPS_ROWS(lump, model, tex)                                                                          \
  {{lump}, {model}, {tex}, {"attack1.anm"}, {"attackfart.anm"}, {"attackleft.anm"}, {"attackright.anm"},        \
   {"attackroar.anm"}, {"attacksand.anm"}, {"attackspit.anm"}, {"block.anm"}, {"hitreaction.anm"},              \
   {"idle1.anm"}, {"idlepassive.anm"}, {"turn_ccw.anm"}, {"turn_cw.anm"}, {"walk_xy.anm"}, {"walkstop.anm"},   \
   {"death.anm"}, {"projectile.vif"}, {"projectile.tex"}, {"projectile.anm"}, {"spel_cyclops_spit.anm"},       \
   {"spel_cyclops_spit_hit.anm"}, {"spel_cyclops_fart.anm"}, {"spel_cyclops_sand.anm"}, {nullptr}}

GameObject::resourceMap cyclopsResourceMap[2][27] = {CYCLOPS_ROWS("cyclops.lmp", "cyclops.vif", "cyclops.tex"),
                                                      CYCLOPS_ROWS("sickcyc.lmp", "sickcyc.vif", "sickcyc.tex")};
#undef CYCLOPS_ROWS

namespace {


Point3 ahead(Point3 p, short yaw, float d, float up) { return {p.x + icos(yaw) * d, p.y + isin(yaw) * d, p.z + up}; }

}  // namespace

Cyclops::Cyclops(Point3 position, short y, char** tagList, int g)
    : Creature(position, y, cyclopsResourceMap[g ? 1 : 0], 4.0f, tagList) {
  grey = g ? 1 : 0;
  health = maxHealth = static_cast<float>(4 + eRand() % 14);  // replaced by the parameters below
  cullRadius = 55;
  turnSpeed = 1.2f;
  radius = 35.0f;
  bornFrame = frameNm;
  creatureFlags |= kCreatureBleeds | kCreatureNoBodyEffects | kCreatureSoundFlesh;
  speed = 0.0f;
  active = 0;
  state = 0;
  gasReadyAt = 0;
  setParameters(7.2f, 1.3f, 5.4f, 1.0f, 1.0f, 1);
  const int r = eRand();
  // Keeps four random low bits and sets exactly one of 0x10 and 0x20: r = 0x13 gives 0x13, r =
  // 0x05 gives 0x25. msg_run later reads 0x10 to find which attachment the blow raises dust from.
  chunkSelection = (r & 0xF) | ((r & 0x10) ? 0x10 : 0x20);
  setActiveChunks();
  animInitState(&anim);
  if (AnimationHeader* a = animationRow(kCyclopsIdlePassive)) animAdd(&anim, a, kAnimLoop);
  objectAddToSlowRunList(this);
  for (int row : {int{kCyclopsAttack1}, int{kCyclopsLeft}, int{kCyclopsRight}})
    setAnimEventFlags(row, 1, 0.6f, 0, 0, 0, 0, 0, 0);
  // These bits are what creatureAdvanceAnimation reports back to msg_run. Bits 4 and 8 raise dust
  // whatever the state, so the third event of this row raises dust during the gas attack too.
  setAnimEventFlags(kCyclopsFart, 1, 0.5f, 2, 1.5f, 4, 2.5f, 0, 0);
  setAnimEventFlags(kCyclopsSandRow, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kCyclopsSpitRow, 1, 0.5f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kCyclopsWalk, 4, 0.2f, 8, 0.8f, 0, 0, 0, 0);
  setAnimEventFlags(kCyclopsDeath, 1, 3.5f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

GameObject* Cyclops::clone() { return objectCopyOf(*this); }

int Cyclops::initMiniboss() {
  minibossIndex = static_cast<int8_t>(eRand() % 9 + 1);
  return 1;
}

const char* Cyclops::getMinibossName() {
  // The buffer is shared by every cyclops, so a name must be used or copied before the next call
  // overwrites it.
  static char name[32];
  std::snprintf(name, sizeof name, "MBCyclops%d", minibossIndex);
  return name;
}

int Cyclops::msg_load(void* record, int size) {
  const int n = Creature::msg_load(record, size);
  // A cyclops loaded dead did not pass through setState, which is where the cull radius grows from
  // 55 to 120, so it is set again here.
  if (state == kStateDead) cullRadius = 120;
  return n;
}

void Cyclops::msg_draw() {
  modelSetShadowScale(3.0f);
  draw(getModel(), static_cast<_texture*>(resource(kCyclopsTexture)), nullptr);
  modelResetOptionalParams();
}

Point3 Cyclops::attachment(int point) {
  Point3 p = pos, d = {0, 0, 0};
  if (_modelHeader* body = getModel()) modelGetCharAttachmentPos(body, pos, yaw, &anim, point, &p, &d, 1.0f);
  return p;
}

void Cyclops::generateDust(Point3 at) {
  for (int i = 0; i < 50; ++i) {
    Point3 v = kindScale(eRandv(), 3.45f);
    const short a = static_cast<short>(eRand());
    const float rx = static_cast<float>(eRand() % 50), ry = static_cast<float>(eRand() % 50);
    Point3 p = {at.x + rx * icos(a), at.y + ry * isin(a), at.z + static_cast<float>(eRand() % 20) - 10.0f};
    P_AddParticle(&hitParticleDust2, &p, &v, 0.0f);
  }
}

int Cyclops::chooseFrontAttack() {
  const int r = static_cast<int>(eRand() % 6);
  return r == 0 ? kCyclopsSand : r == 1 ? kCyclopsSpit : kCyclopsBlow;
}

void Cyclops::spit() {
  GameObject* e = enemyObject();
  const Point3 mouth = ahead(pos, yaw, 10.0f, 120.0f);
  // Adds -1000 to 999 units of scatter, about 5.5 degrees to either side where 65536 units make a
  // turn.
  const short aim = static_cast<short>(kindAimWithin(this, e->pos, 4000) + static_cast<int>(eRand() % 2000) - 1000);
  const Point3 v = {icos(aim) * 260.0f, isin(aim) * 260.0f, static_cast<float>(eRand() % 15) - 150.0f};
  const float size = 0.5f + 0.5f * eRandf();
  creatureNew<PoisonProjectile>(resMap, kCyclopsGlobModel, kCyclopsGlobTexture, kCyclopsGlobAnimation,
                                kCyclopsGlobImpact, mouth, v, yaw - 16384, size, this);
}

void Cyclops::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  if (events & 4) generateDust(attachment(3));
  else if (events & 8) generateDust(attachment(2));
  slideBack(0.2f);
  updateEnemy();
  GameObject* e = enemyObject();
  const bool aware = enemyInZone(400.0f, 32767) || enemyInZone(500.0f, 16000);
  if (kindRunHurtOrStun(this, kStateIdle)) return;
  switch (state) {
    case kStateIdle:
      if (aware) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      // Passes through idle first; if the enemy is still noticed, the next update moves on to
      // pursuit.
      if (aware) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue:
      // The order matters: the arcs widen from 1000 to 3000 to 32767 at the same reach of 100, so
      // testing a wider one earlier would keep the narrower cases from being reached. Gas comes
      // first as it concerns something behind, and beyond 100 the cyclops walks closer.
      if (!e) setState(kStateIdle);
      else if (gasReadyAt < clock && alternateEnemyInZone(0.0f, 100.0f, static_cast<short>(yaw - 32767), 5000))
        setState(kCyclopsGas);
      else if (enemyInZone(100.0f, 1000)) setState(chooseFrontAttack());
      else if (enemyInZone(100.0f, 3000)) setState(kCyclopsSwing);
      else if (enemyInZone(100.0f, 32767)) turnToFaceEnemy();
      else steerAndRouteToEnemy();
      break;
    case kStatePursueIdle:
      if (enemyInZone(100.0f, 1000)) setState(chooseFrontAttack());
      if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kCyclopsBlow:
    case kCyclopsSwing:
    case kCyclopsSand:
    case kCyclopsSpit:
    case kCyclopsGas:
      if (e && (events & 1)) {
        if (state == kCyclopsBlow || state == kCyclopsSwing) {
          generateDust(attachment((chunkSelection & 0x10) ? 4 : 5));
          produceMeleeDamage(60.0f, minDamage, maxDamage, attackRating, 0x100001, nullptr);
        } else if (state == kCyclopsSand) {
          creatureNew<dustCloud>(ahead(pos, yaw, 80.0f, 36.0f), 250, 40, 0, 1);
          if (AnimationHeader* s = animationRow(kCyclopsSandSound)) soundPlaySequence(s, this, 1.0f);
        } else if (state == kCyclopsSpit) {
          spit();
          if (AnimationHeader* s = animationRow(kCyclopsSpitSound)) soundPlaySequence(s, this, 1.0f);
        } else {
          creatureNew<poisonGasSpell>(ahead(pos, yaw, -80.0f, 36.0f), 250, 40, 1, static_cast<GameObject*>(this), 5);
          if (AnimationHeader* s = animationRow(kCyclopsFartSound)) soundPlaySequence(s, this, 1.0f);
        }
      }
      // oneShotRow was given flag 8 for the attacks; once it is gone the animation is over and
      // pursuit resumes.
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kStateDead:
      if (anim.flags & kAnimHeldEnd) objectRemoveFromRunList(this);
      if ((events & 1) && !(flags & 0x2)) {
        const short turn = static_cast<short>(eRand());
        const int size = 40 + static_cast<int>(eRand() % 10);
        if (g_BloodLevel > 0) floorAdd(ahead(pos, yaw, 100.0f, 0.0f), turn, static_cast<float>(size), 0, 1);
      }
      if ((events & 2) && !(flags & 0x2)) flags |= kObjPassable;
      break;
    default:
      break;
  }
}

void Cyclops::setState(int s) {
  if (setStateProcessing(&s)) return;
  const int previous = state;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + 100 + static_cast<int>(eRand() % 50);
      blendToRow(kCyclopsIdlePassive, 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(300);
      speed = 0.0f;
      blendToRow(kCyclopsWalk, 0.3f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      // Coming from pursuit or an attack, the loop already under the one-shot is kept and no new
      // walk is blended in.
      if (previous != kStatePursue && previous != kCyclopsBlow && previous != kCyclopsSwing &&
          previous != kCyclopsSand && previous != kCyclopsSpit && previous != kCyclopsGas) {
        blendToRow(kCyclopsWalk, 0.3f, 0x803);
        animGlobalSync(&anim);
      }
      break;
    case kStatePursueIdle:
      blendToRow(kCyclopsIdle1, 0.1f, 3);
      break;
    case kCyclopsBlow:
      oneShotRow(kCyclopsAttack1, 0.1f, 0.1f, 8);
      break;
    case kStateHit:
      // A hit does not break a stun or a blow still playing: s goes back to the old state and no
      // reaction starts. A swing or a spit is interrupted.
      if (previous == kStateStunned || (previous == kCyclopsBlow && (anim.flags & 8))) s = previous;
      else oneShotRow(kCyclopsHit, 0.1f, 0.1f, 16);
      break;
    case kStateStunned:
      blendToRow(kCyclopsIdlePassive, 0.3f, 3);
      break;
    case kStateDead:
      cullRadius = 120;
      blendToRow(kCyclopsDeath, 0.3f, 6);
      dropTreasure(pos, yaw, 36, 2, 1.6f, 0.6f, 1.6f, 0.25f, nullptr);
      // Set before death() so that whatever it calls already finds the cyclops dead.
      state = static_cast<int16_t>(s);
      death();
      break;
    case kCyclopsSwing:
      if (GameObject* e = enemyObject()) {
        // The cast wraps the difference to the shorter way round: bearing -30000 less yaw 30000 is
        // -60000, which becomes 5536 and picks the left swing.
        const int16_t d = static_cast<int16_t>(iatan2(e->pos.y - pos.y, e->pos.x - pos.x) - yaw);
        oneShotRow(d > 0 ? kCyclopsLeft : kCyclopsRight, 0.1f, 0.1f, 8);
      }
      break;
    case kCyclopsSand:
      oneShotRow(kCyclopsSandRow, 0.1f, 0.1f, 8);
      break;
    case kCyclopsSpit:
      oneShotRow(kCyclopsSpitRow, 0.1f, 0.1f, 8);
      break;
    case kCyclopsGas:
      oneShotRow(kCyclopsFart, 0.1f, 0.1f, 8);
      // Entering at clock 1000 stores 1500, and the strict test in msg_run allows the next gas
      // from 1501.
      gasReadyAt = clock + 500;
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

GameObject* makeCyclops(Point3 pos, short yaw, char** tags, int grey) {
  return creatureMake<Cyclops>(pos, yaw, tags, grey);
}
