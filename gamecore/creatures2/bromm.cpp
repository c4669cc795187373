/*
 * Drives a friendly creature as a state machine. On each pass msg_run advances the animation, lets
 * the current state look for an enemy, a timeout or the end of its one-shot, and asks setState for
 * the next state. setState picks the animation and the timer, and may refuse the request, so
 * callers cannot count on the change having happened. The animation flag given to a one-shot there
 * is the one msg_run waits on here.
 */
#include "gamecore/creatures2/bromm.h"

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/object.h"

static_assert(creatureFitsPool<Bromm>(), "the companion fits the large object block");

// The kBromm row constants index this table, so bromm.vif is 1 and walk.anm is 13. Inserting a row
// shifts the later ones, and the null entry must stay last.
GameObject::resourceMap brommResourceMap[] = {
    {"bromm.lmp"},     {"bromm.vif"}, {"bromm.tex"}, {"attack.anm"}, {"hitreaction.anm"},
    {"idle1.anm"},     {"idle2.anm"}, {"idle3.anm"}, {"idle4.anm"},  {"run.anm"},
    {"talk1.anm"},     {"talk2.anm"}, {"talk3.anm"}, {"walk.anm"},   {nullptr}};

Bromm::Bromm(Point3 position, short y, char** tagList) : Creature(position, y, brommResourceMap, 10.0f, tagList) {
  setParameters(1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1);
  turnSpeed = 1.2f;
  radius = 20.0f;
  flags |= kObjFriendly;
  creatureFlags |= kCreatureBleeds | kCreatureSoundCloth;
  // On the players' side for good: a charm that never runs out.
  charmTime = -1;
  speed = 0.0f;
  active = 1;
  state = kStateIdle;
  // Zero has passed as soon as the clock moves, so the first idle soon turns to wandering unless
  // an enemy is within reach.
  stateTimer = 0;
  chunkSelection = 1;
  setActiveChunks();
  animInitState(&anim);
  if (AnimationHeader* idle = animationRow(kBrommIdle1)) animAdd(&anim, idle, kAnimLoop);
  // Marks event 1 in the attack animation. msg_run deals the blow on the pass that reports it, so
  // without this mark the swing would do no damage.
  setAnimEventFlags(kBrommAttack, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  objectAddToRunList(this);
  finishConstruction();
}

Bromm::~Bromm() { listDestroy(&fleeFrom); }

GameObject* Bromm::fleeing() const { return kindLinked(fleeFrom); }

void Bromm::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  // The companion keeps thinking with no player near.
  objectActivationCheck(600);
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.3f);
  updateEnemy();
  switch (state) {
    case kStateIdle:
      // Distance from home is tested first, so a companion that has strayed sets off again before
      // it considers a fight.
      if (bFarFromHome()) setState(kStateWander);
      else if (alternateEnemyInZone(0.0f, 20.0f, yaw, 32767)) setState(kBrommAttackState);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      if (alternateEnemyInZone(0.0f, 20.0f, yaw, 32767)) setState(kBrommAttackState);
      else if (steerAndRouteToPosition(destination)) setState(kStateIdle);
      else if (clock > stateTimer) setState(kStateIdle);
      break;
    case 2:
    case 3:
    case 4:
      setState(kStateIdle);
      break;
    case kStatePursueIdle:
      if (bExitStatePersueIdle()) setState(kStateIdle);
      break;
    case kBrommAttackState:
      // If the enemy goes in mid-swing, the animation still plays out and the state ends when flag
      // 8 clears.
      if (enemyObject()) {
        if (events & 1) produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 1, nullptr);
        turnToFaceEnemy();
      }
      if (!(anim.flags & 8)) setState(kStateIdle);
      break;
    case kBrommFlee:
      // The link empties when the threat is destroyed, so fleeing() is asked afresh on each pass
      // and null ends the flight early.
      if (clock > stateTimer) setState(kStateIdle);
      else if (GameObject* from = fleeing()) flee2(from);
      else setState(kStateIdle);
      break;
    case kStateHit:
      if (!(anim.flags & 0x10)) setState(kStateIdle);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStateIdle);
      break;
    case kStateDead:
      if (anim.flags & 0x80) objectRemoveFromRunList(this);
      break;
    default:
      setState(kStateIdle);
      break;
  }
}

void Bromm::setState(int s) {
  // The state goes by pointer, so this call can replace the request as well as end it.
  if (setStateProcessing(&s)) return;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + 100 + eRand() % 100;
      blendToRow(holding ? kBrommIdle2 : kBrommIdle1, 0.1f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      stateTimer = clock + 250 + eRand() % 100;
      blendToRow(creatureFlags & (kCreatureFollowAhead | kCreatureFollowBehind) ? kBrommRun : kBrommWalk, 0.1f,
                 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
    case kStateStunned:
      blendToRow(kBrommIdle2, 0.1f, 3);
      break;
    case kBrommAttackState:
      oneShotRow(kBrommAttack, 0.1f, 0.1f, 8);
      break;
    case kBrommFlee: {
      GameObject* threat = alternateEnemyInZone(0.0f, 100.0f, yaw, 32767);
      if (!threat) return;  // nothing to flee from: the request is dropped
      // The old link goes before the new one is made, so that fleeFrom holds one threat. The
      // search above comes first, which leaves a flight in progress untouched when it finds
      // nobody.
      listDestroy(&fleeFrom);
      kindLink(&fleeFrom, threat);
      blendToRow(kBrommRun, 0.1f, 0x803);
      stateTimer = clock + 100;
      break;
    }
    case kStateHit:
      if (state == kStateStunned) return;  // a stun outlasts a blow
      oneShotRow(kBrommHitReaction, 0.1f, 0.1f, 0x10);
      break;
    case kStateDead:
      death();
      blendToRow(kBrommIdle1, 0.1f, 6);
      break;
    default:
      break;
  }
  // Written last: the cases above can still read the old state, and an early return keeps it.
  state = static_cast<int16_t>(s);
}

void Bromm::msg_trigger(int n) {
  if (n != 0) return;
  chunkSelection = 2;
  setActiveChunks();
  // Read at the next entry into idle, where it selects the second idle row; the animation now
  // playing is not changed.
  holding = 1;
}

void Bromm::msg_draw() {
  draw(getModel(), static_cast<_texture*>(resource(kBrommTexture)), nullptr);
  creatureDrawExclamation(this, 198);
}

GameObject* makeBromm(Point3 pos, short yaw, char** tags) { return creatureMake<Bromm>(pos, yaw, tags); }
