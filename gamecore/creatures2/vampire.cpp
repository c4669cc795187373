/*
 * Runs a crawling melee creature that strikes, leaps, dodges and burns away when killed. Each
 * frame msg_run advances the animation, looks for the enemy and lets the current state choose the
 * next, while setState starts the animations and timers that state will wait on. A strike leads to
 * a dodge and the dodge back to pursuit, so the creature keeps breaking off between attacks.
 * stateTimer is a clock deadline when idling or holding back, a countdown after a leap and the
 * time of death in a corpse.
 */
#include "gamecore/creatures2/vampire.h"

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"
#include "gamecore/props/fxcreature.h"

// Rows are found by position, and some by counting on from a first one: the two hit reactions and
// the three deaths are picked by adding a random number, so each group must stay together and in
// place.
GameObject::resourceMap vampireResourceMap[] = {
    {"vampire.lmp"},  {"velisko.vif"},  {"velisko.tex"},   {"attak1.anm"},    {"attak2.anm"},
    {"attak3.anm"},   {"crawl.anm"},    {"death1.anm"},    {"death2.anm"},    {"death3.anm"},
    {"evad3l.anm"},   {"evad3r.anm"},   {"evade.anm"},     {"hitreact.anm"},  {"hitreact2.anm"},
    {"idle1.anm"},    {"idle2.anm"},    {"idle3.anm"},     {"idle4.anm"},     {"jump.anm"},
    {"tocrawl.anm"},  {nullptr}};

namespace {
// Frames a dead vampire burns before it is always drawn, and before it
// leaves the run list.
constexpr int kVampireBurnShown = 50;
constexpr float kVampireBurnEnds = 62.5f;
}  // namespace

// Assigns these fields outright, state and active included, so a kind that wants other values must
// set them after this call. The radius also feeds the vampire's strike and crowding distances.
void vampireUndeadNature(Creature* c) {
  c->creatureFlags |= kCreatureSoundCloth;
  c->radius = 18.0f;
  c->resistances[0] = -0.2f;
  c->resistances[4] = 0.3f;
  c->resistances[2] = 1.0f;
  c->resistances[3] = 1.0f;
  c->creatureType = 16;
  c->bornFrame = frameNm;
  c->speed = 0.0f;
  c->active = 0;
  c->state = 0;
}

Vampire::Vampire(Point3 position, short y, char** tagList) : Creature(position, y, vampireResourceMap, 10.0f, tagList) {
  turnSpeed = 0.7f;
  vampireUndeadNature(this);
  setParameters(0.8f, 1.0f, 0.8f, 1.0f, 1.0f, 1);
  kindStartIdle(this, kVampireIdle1);
  objectAddToSlowRunList(this);
  for (int row = kVampireAttack1; row <= kVampireAttack3; ++row) setAnimEventFlags(row, 1, 0.1f, 0, 0, 0, 0, 0, 0);
  // Switches on one of the bits 0 to 7 at random, so a roll of 5 adds 32. The choice has to be
  // made before setActiveChunks is called.
  chunkSelection |= 1 << (eRand() & 7);
  setActiveChunks();
  finishConstruction();
}

GameObject* Vampire::clone() { return objectCopyOf(*this); }

void Vampire::msg_draw() { draw(getModel(), static_cast<_texture*>(resource(kVampireTexture)), nullptr); }

void Vampire::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  // An inactive vampire stops here, so its animation, timers counted by frame and state all stand
  // still.
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.5f);
  updateEnemy();
  move2({0, 0, 0});
  GameObject* e = enemyObject();
  const bool near = enemyInZone(400.0f, 32767) || enemyInZone(500.0f, 18000);
  // Bit 8 comes with the 0x808 one-shots of setState and is read after the animation has advanced,
  // so an attack or dodge that ends this frame is seen at once.
  const bool oneShot = anim.flags & 8;
  switch (state) {
    case kStateIdle:
      if (near) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      if (near) setState(kStatePursue);
      else smartWander();
      break;
    case kStatePursue:
      if (!e) setState(kStateIdle);
      else if (enemyInZone(radius + 20.0f, 5000)) setState(kVampireStrike);
      else if (enemyInZone(90.0f, 3000)) setState((eRand() & 3) == 0 ? kVampireDodge : kVampireLeap);
      else if (objectIsCrowded(e, radius * 6.0f, radius * 3.0f, 0)) setState(kVampireHoldBack);
      else steerAndRouteToEnemy();
      break;
    case kStatePursueIdle:
      if (enemyInZone(radius + 20.0f, 5000)) setState(kVampireStrike);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kVampireStrike:
      if (e) {
        if (events & 1) produceMeleeDamage(kVampireStrikeReach, minDamage, maxDamage, attackRating, 8, nullptr);
        if (oneShot) turnToFaceEnemy();
      }
      if (!oneShot) setState(kVampireDodge);
      break;
    case kStateHit:
      if (!(anim.flags & 0x10)) setState(kStatePursue);
      break;
    case kStateDead:
      fxRunCreatureFire(getModel(), &anim, pos, yaw, &fx, 1.0f, scale, modelOffset, cullRadius);
      if (clock - stateTimer > kVampireBurnShown) {
        flags |= kObjNoGridDraw;
        creatureFlags |= kCreatureGone;
      }
      // stateTimer holds the clock at death. Against whole clock values, 62.5 is first passed at
      // 63.
      if (static_cast<float>(clock - stateTimer) > kVampireBurnEnds) objectRemoveFromRunList(this);
      break;
    case kVampireHoldBack:
      if (!e) {
        setState(kStateIdle);
        break;
      }
      if (clock > stateTimer || !objectIsCrowded(e, radius * 6.0f, radius * 3.0f, 1)) setState(kStatePursue);
      turnToFaceEnemy();
      break;
    case kVampireDodge:
      if (!oneShot) setState(kStatePursue);
      break;
    case kVampireLeap:
      if (e) {
        if (events & 1) produceMeleeDamage(kVampireLeapReach, minDamage, maxDamage, attackRating, 8, nullptr);
        if (oneShot) turnToFaceEnemy();
      }
      // The countdown of 16 starts only when the leap's animation has ended, so the vampire pauses
      // for 16 frames before it pursues again.
      if (!oneShot) --stateTimer;
      if (stateTimer <= 0) setState(kStatePursue);
      break;
    default:
      break;
  }
}

void Vampire::setState(int s) {
  if (setStateProcessing(&s)) return;
  // A stun becomes a plain hit, so the vampire has no stunned state to leave.
  if (s == kStateStunned) s = kStateHit;
  const int previous = state;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + 75 + eRand() % 75;
      blendToRow(kVampireIdle2, 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(300);
      blendToRow(kVampireCrawl, 0.3f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      // A repeated request for pursuit leaves the crawl running instead of blending it in anew.
      if (previous != kStatePursue) {
        blendToRow(kVampireCrawl, 0.1f, 0x803);
        animGlobalSync(&anim);
      }
      break;
    case kStatePursueIdle:
      blendToRow(kVampireIdle2, 0.1f, 3);
      break;
    case kVampireStrike:
      blendToRow(kVampireIdle2, 0.1f, 3);
      oneShotRow(kVampireAttack3, 0.1f, 0.1f, 0x808);
      stateTimer = 16;
      break;
    case kStateHit:
      // A leap carries on through a blow; a strike takes the blow but is
      // not broken off.
      if (previous == kVampireLeap && (anim.flags & 8)) return;
      oneShotRow((eRand() & 1) ? kVampireHitReact + 1 : kVampireHitReact, 0.1f, 0.1f, 0x810);
      if (previous == kVampireStrike && (anim.flags & 8)) s = kVampireStrike;
      break;
    case kStateDead:
      dropTreasure(pos, yaw, 36, 2, 1.6f, 0.6f, 1.4f, 0.25f, "vampirefang");
      blendToRow(kVampireDeath1 + eRand() % 3, 0.3f, 0x806);
      stateTimer = clock;
      flags |= kObjNeverSaved;
      state = static_cast<int16_t>(s);
      death();
      break;
    case kVampireHoldBack:
      blendToRow(kVampireIdle4, 0.1f, 3);
      stateTimer = clock + 200 + eRand() % 200;
      break;
    case kVampireDodge: {
      blendToRow(kVampireIdle2, 0.1f, 3);
      const short clear = findClearPath(pos, yaw, static_cast<char>(eRand() & 1), 3.0f);
      // The cast wraps the difference into the signed 16-bit range, so headings on either side of
      // the wrap compare properly: clear -20000 with yaw 30000 gives -50000, which wraps to 15536
      // and picks the left evade. The side rows cover about 45 to 135 degrees; ahead and behind
      // use the plain one.
      const int d = static_cast<int16_t>(clear - yaw);
      int row = kVampireEvade;
      if (d >= 8192 && d < 24576) row = kVampireEvadeLeft;
      else if (d >= -24575 && d < -8192) row = kVampireEvadeRight;
      oneShotRow(row, 0.01f, 0.1f, 0x808);
      break;
    }
    case kVampireLeap:
      blendToRow(kVampireIdle1, 0.1f, 3);
      // Leaps use attacks 1 and 2 only; attack 3 belongs to the strike.
      oneShotRow((eRand() & 1) ? kVampireAttack2 : kVampireAttack1, 0.1f, 0.1f, 0x808);
      stateTimer = 16;
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

GameObject* makeVampire(Point3 pos, short yaw, char** tags) { return creatureMake<Vampire>(pos, yaw, tags); }
