/*
 * Runs a boss that fights with its claws, a breath attack and a soul it carries in its hand. Each
 * run advances the animation, moves the carried soul to the hand, then handles the current state.
 * While it pursues, chooseAttack picks the next attack, and whether a soul is linked splits that
 * choice in two. setState starts the animation, and the event flags from it time the blow, the
 * catch, the throw or the rain. The field struck is cleared when an attack starts and set when it
 * lands, which mostly decides how long the boss goes on turning to its target.
 */
#include "gamecore/creatures2/minion.h"

#include <typeinfo>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures1/underworld/soul.h"
#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/creatures2/zoneattack.h"
#include "gamecore/graphics/model.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/props/areaspells.h"
#include "gamecore/skills/skill.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/cutscene.h"

GameObject::resourceMap minionResourceMap[] = {
    {"minion.lmp"},     {"beezabub.vif"},  {"beezabub.tex"},   {"atak_bk.anm"},   {"atak_f1.anm"},
    {"atak_f2.anm"},    {"atak_lf.anm"},   {"atak_rt.anm"},    {"dethbreth.anm"}, {"hitl_adpt.anm"},
    {"hitleft.anm"},    {"hitr.anm"},      {"hitr_adpt.anm"},  {"idle1.anm"},     {"roar.anm"},
    {"so_catch.anm"},   {"so_club.anm"},   {"so_shoot.anm"},   {"death.anm"},     {"torment.anm"},
    {"walk.anm"},       {"bow.vif"},       {"bow.tex"},        {"spel_minion_rain.anm"},
    {nullptr}};

// Registers the roles by type while the program's static objects are set up, not when a Minion is
// made.
static CreatureClassRegistration minionRole(typeid(Minion), kRoleBoss | kRoleBossDrops);

namespace {

constexpr char kMeterKey[] = "GreaterMinion";
constexpr char kMusic[] = "mx_boss_act4_grdemon_1.vag";
constexpr float kLead = 0.3f;

// The sweeps at a target within claw's reach; the side and back sweeps never
// come twice in a row.
constexpr ZoneRule kClawZones[] = {
    {ZoneWho::Enemy, false, 0, 0, 120, 0, 4000, kMinionFront},
    {ZoneWho::Enemy, true, 0, 0, 120, 11000, 7000, kMinionLeft},
    {ZoneWho::Enemy, true, 0, 0, 120, -11000, 7000, kMinionRight},
    {ZoneWho::Enemy, true, 0, 0, 120, -24000, 6000, kMinionBack},
};

// Ties a sweep state to its animation row and the area it damages. The offset is added to yaw in
// 16-bit angles, so 11000 is about 60 degrees to one side.
struct Sweep {
  int state, row;
  int16_t offset, arc;
  int flags;
};
// The offsets and arcs repeat those in kClawZones. Change both together, or a sweep will be chosen
// for a target in one area and do its damage in another.
constexpr Sweep kSweeps[] = {
    {kMinionFront, kMinionAttackFront1, 0, 4000, 1},
    {kMinionLeft, kMinionAttackLeft, 11000, 7000, 0x80001},
    {kMinionRight, kMinionAttackRight, -11000, 7000, 0x80001},
    {kMinionBack, kMinionAttackBack, -24000, 6000, 0x80001},
};
// Gives null for a state that is not a sweep. Both callers use the result untested, which holds
// because they call it only from the cases of the four sweep states.
const Sweep* sweepOf(int s) {
  for (const Sweep& w : kSweeps)
    if (w.state == s) return &w;
  return nullptr;
}

}  // namespace

Minion::Minion(Point3 position, short y, char** tagList) : Creature(position, y, minionResourceMap, 10.0f, tagList) {
  cullRadius = 100;
  cullHeight = 50;
  turnSpeed = 1.2f;
  radius = 45.0f;
  scale = 1.3f;
  bow = 1;
  creatureFlags |= kCreatureBleeds | kCreatureNoBodyEffects | kCreatureSoundFlesh;
  for (float& r : resistances) r = 0.5f;
  speed = 0.0f;
  active = 0;
  state = 0;
  stateTimer = 0;
  // Zero lets the first breath come as soon as the clock has moved on.
  nextBreath = 0;
  setParameters(34.0f, 1.4f, 2.0f, 4.2f, 10.5f, 1);
  animInitState(&anim);
  if (AnimationHeader* a = animationRow(kMinionIdle)) animAdd(&anim, a, kAnimLoop);
  objectAddToSlowRunList(this);
  for (int row : {int{kMinionAttackFront1}, int{kMinionAttackFront2}, int{kMinionAttackLeft}, int{kMinionAttackRight},
                  int{kMinionAttackBack}})
    setAnimEventFlags(row, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  // Flag 1 at 2.0 starts the rain and flag 2 at 2.5 ends the turning, so the boss follows its
  // target for a while after the rain begins.
  setAnimEventFlags(kMinionBreathRow, 1, 2.0f, 2, 2.5f, 0, 0, 0, 0);
  setAnimEventFlags(kMinionClubRow, 1, 0.7f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kMinionCatchRow, 1, 0.5f, 0, 0, 0, 0, 0, 0);
  // Flag 1 is the throw made in a fight; 0x40 and 0x80 are read only in cutscene mode. The flags
  // at 1.65 arrive together, and msg_run handles the cutscene ones first.
  setAnimEventFlags(kMinionShootRow, 1, 1.65f, 0x40, 0.01f, 0x80, 1.65f, 0, 0);
  setAnimEventFlags(kMinionTorment, 0x10, 0.01f, 0x20, 4.0f, 0, 0, 0, 0);
  finishConstruction();
}

// The soul and the target may outlive the carrier (a level clear goes in
// grid order).
Minion::~Minion() {
  listDestroy(&soul);
  listDestroy(&target);
}

Soul* Minion::carriedSoul() const { return static_cast<Soul*>(kindLinked(soul)); }
GameObject* Minion::attackTarget() const { return kindLinked(target); }

// Fills the matrix in either case: from attachment point 0 of the scaled body, or from the plain
// position and yaw when there is no model.
void Minion::getSoulAttachMatrix(Matrix34* out) {
  if (_modelHeader* body = getModel())
    modelGetCharAttachmentMatrix(body, pos, static_cast<short>(yaw), &anim, 0, out, scale);
  else
    matMakeTransYaw(out, pos, static_cast<short>(yaw));
}

void Minion::msg_trigger(int) { kindStartBossFight(this, kMeterKey, kMusic); }

void Minion::msg_hurt(float damage, GameObject* attacker, int kinds) {
  // The base class takes the damage first, so the meter is brought up to date after the blow.
  Creature::msg_hurt(damage, attacker, kinds);
  soldierBossMeter(this, kMeterKey);
}

void Minion::msg_draw() {
  _modelHeader* body = getModel();
  _drawRecord* record = draw(body, static_cast<_texture*>(resource(kMinionTexture)), nullptr);
  auto* bowModel = static_cast<_modelHeader*>(resource(kMinionBow));
  // The bow hangs on the draw record of the body, so the body has to be drawn first and the bow is
  // left out if that gave no record.
  if (bow && bowModel && body && record)
    modelDrawAttachment(bowModel, static_cast<_texture*>(resource(kMinionBowTexture)), 0, body, record,
                        static_cast<unsigned long>(-1), 0, 0);
}

void Minion::soulState(int s) {
  if (Soul* c = carriedSoul()) c->setState(s);
}

// The soul's own waiting mode would refuse some requests; these calls are
// made with it cleared.
void Minion::soulStateAwake(int s) {
  Soul* c = carriedSoul();
  if (!c) return;
  const int8_t was = c->mode;
  c->mode = 0;
  c->setState(s);
  // Puts the old mode back even if the state change set another.
  c->mode = was;
}

// Makes a soul at the hand and links it as the carried one. The last row of the matrix holds the
// hand's position. When no soul could be made the link is left alone and null is returned, which
// the callers test for.
Soul* Minion::newSoul() {
  Matrix34 at;
  getSoulAttachMatrix(&at);
  const Point3 hand = {at.m[3][0], at.m[3][1], at.m[3][2]};
  auto* made = static_cast<Soul*>(makeSoul(hand, static_cast<short>(yaw), nullptr, this));
  if (made) kindLink(&soul, made);
  return made;
}

// Plays the soul's part of a cutscene: 0x10 makes it undrawn, 0x20 lets it be drawn, 0x40 readies
// the shot and 0x80 throws it and lets go.
void Minion::cutSceneEvents(int events) {
  if (events & 0x10) {
    if (Soul* s = newSoul()) {
      soulStateAwake(kSoulCreated);
      s->flags |= kObjNoGridDraw;
    }
  }
  // Looked up after the 0x10 step, so a soul made in this same call is already seen by the steps
  // below.
  Soul* s = carriedSoul();
  if ((events & 0x20) && s) {
    s->flags &= ~static_cast<uint32_t>(kObjNoGridDraw);
    objectAlwaysDraw(s);
  }
  if ((events & 0x40) && s) soulStateAwake(kSoulShot);
  if ((events & 0x80) && carriedSoul()) {
    soulStateAwake(kSoulThrown);
    listDestroy(&soul);
  }
}

void Minion::turnToTarget() {
  if (GameObject* t = attackTarget()) turnToFace(0, t->pos);
}

// Picks the next attack and returns true when it has started one or is turning towards a target;
// false tells the caller to keep walking. The current enemy is preferred, with an alternate one
// used only if that enemy is outside the zone. Both callers make sure there is an enemy first.
bool Minion::chooseAttack() {
  listDestroy(&target);
  GameObject* e = enemyObject();
  if (!carriedSoul()) {
    GameObject* t = enemyInZone2(0, 120, static_cast<short>(yaw), 32767, kLead, 0)
                        ? e
                        : alternateEnemyInZone(0, 120, static_cast<short>(yaw), 32767);
    if (t) {
      kindLink(&target, t);
      const int chosen = zoneChooseAttack(this, kClawZones, lastAttack, kLead);
      // A negative choice means that no sweep was picked for the target nearby, so the boss only
      // turns this time.
      if (chosen >= 0) setState(chosen);
      else turnToFaceEnemy();
      return true;
    }
    // With empty hands and nobody within 120, it breathes if the wait is over and a target stands
    // ahead between 120 and 350. Failing that it catches a soul, so the empty-handed half always
    // returns true.
    GameObject* breathAt =
        nextBreath < clock ? alternateEnemyInZone(120, 350, static_cast<short>(yaw), 3000) : nullptr;
    if (breathAt) {
      kindLink(&target, breathAt);
      setState(kMinionBreath);
    } else {
      setState(kMinionCatch);
    }
    return true;
  }
  // With a soul in hand it clubs within 170 and throws between 275 and 500. An enemy at 200 fits
  // neither, so the result is false and the boss walks on.
  GameObject* t = enemyInZone2(0, 170, static_cast<short>(yaw), 18000, kLead, 0)
                      ? e
                      : alternateEnemyInZone(0, 170, static_cast<short>(yaw), 18000);
  if (t) {
    kindLink(&target, t);
    setState(kMinionClub);
    return true;
  }
  t = enemyInZone2(275, 500, static_cast<short>(yaw), 2000, kLead, 0)
          ? e
          : alternateEnemyInZone(275, 500, static_cast<short>(yaw), 2000);
  if (t) {
    kindLink(&target, t);
    setState(kMinionThrow);
    return true;
  }
  return false;
}

void Minion::club() {
  move2({0, 0, 0});
  if (!struck) turnToTarget();
}

void Minion::catchSoul(int events) {
  move2({0, 0, 0});
  if (events & 1)
    if (newSoul()) soulState(kSoulCatch);
  if (!(anim.flags & 0x10)) setState(kStatePursue);
}

void Minion::throwSoul(int events) {
  move2({0, 0, 0});
  if (events & 1) {
    struck = 1;
    if (Soul* s = carriedSoul()) {
      // The soul's target is looked for at the moment of release and may differ from the one
      // chosen when the throw began. With nobody in the zone the link is not touched.
      if (GameObject* t = alternateEnemyInZone(275, 500, static_cast<short>(yaw), 2000)) kindLink(&s->targetLink, t);
      s->setState(kSoulThrown);
      // Dropping the link ends only the carrying: msg_run stops pulling the soul to the hand, and
      // chooseAttack finds the hands empty.
      listDestroy(&soul);
    }
  }
  if (!struck) turnToTarget();
}

void Minion::breathe(int events) {
  if (events & 1) {
    const int rank = static_cast<int>(worldDifficulty);
    Skill* frost = skills[kSkillFrostStorm];
    // The values stay zero when the skill is missing, and the spell is still made with them.
    int r[4] = {0, 0, 0, 0};
    if (frost)
      for (int i = 0; i < 4; ++i) r[i] = frost->evaluateRampAtRank(i, rank, this);
    const Point3 at = {pos.x + 100.0f * icos(yaw), pos.y + 100.0f * isin(yaw), pos.z};
    const Point3 drift = {2.0f * r[3] * icos(yaw), 2.0f * r[3] * isin(yaw), 0.0f};
    // Comes to 18 times r[1]: a value of 3 gives 36, then 54. As 12 * r[1] is even, the cast to
    // int has no fraction to drop.
    const float rainRadius = static_cast<float>(static_cast<int>(static_cast<float>(12 * r[1]) * 1.5f));
    creatureNew<RainOfFireSpell>(at, 50 * r[2], rainRadius, r[0], static_cast<GameObject*>(this), drift,
                                 animationRow(kMinionRain));
  }
  if (events & 2) struck = 1;
  if (!struck) turnToTarget();
}

void Minion::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  objectActivationCheck(600);
  const int events = creatureAdvanceAnimation(1.0f);
  // Comes before the state is handled, so a soul let go by a cutscene event is no longer carried
  // in the steps below.
  if (cutMode) cutSceneEvents(events);
  slideBack(0.2f);
  updateEnemy();
  // The soul follows the hand after the animation has advanced, so it matches the new pose. Its
  // place in the grid is updated once the position has changed.
  if (Soul* s = carriedSoul()) {
    Matrix34 at;
    getSoulAttachMatrix(&at);
    s->pos = {at.m[3][0], at.m[3][1], at.m[3][2]};
    s->yaw = yaw;
    objectUpdateInGrid(s);
  }
  switch (state) {
    case kStateIdle:
      if (enemyObject()) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      if (enemyObject()) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue:
      // chooseAttack changes the state itself, so steering is left for when there is no enemy or
      // nothing was chosen.
      if (!enemyObject() || !chooseAttack()) steerAndRouteToEnemy();
      break;
    case kStatePursueIdle:
      if ((!enemyObject() || !chooseAttack()) && bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kMinionFront:
    case kMinionLeft:
    case kMinionRight:
    case kMinionBack:
      move2({0, 0, 0});
      if (state == kMinionFront) {
        // Before the blow lands the front sweep follows the target it was chosen for; afterwards
        // it turns only to an enemy still within 120 and in front.
        if (!struck && attackTarget()) turnToTarget();
        else if (enemyInZone(120, 4000)) turnToFaceEnemy();
      }
      if (events & 1) {
        const Sweep* w = sweepOf(state);
        produceGeneralDamage(0, 120, static_cast<short>(yaw + w->offset), w->arc, minDamage, maxDamage, attackRating,
                             w->flags, nullptr);
        struck = 1;
      }
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kMinionClub:
      club();
      if (events & 1) {
        produceGeneralDamage(0, 170, static_cast<short>(yaw), 18000, minDamage, maxDamage, attackRating, 1, nullptr);
        struck = 1;
        // The club uses up the soul's link, so the next choice is made with empty hands.
        listDestroy(&soul);
      }
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kMinionCatch:
      catchSoul(events);
      break;
    case kMinionThrow:
      throwSoul(events);
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kMinionBreath:
      breathe(events);
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kStateHit:
      if (!(anim.flags & 0x10)) setState(kStateIdle);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStatePursue);
      break;
    case kStateDead:
      // Waits until the death animation is held at its end, then fades the music and leaves the
      // run list, so this happens once.
      if (anim.flags & kAnimHeldEnd) {
        soundFadeStream(0);
        objectRemoveFromRunList(this);
      }
      break;
    default:
      break;
  }
}

void Minion::setState(int s) {
  // Takes the address of s, so the shared processing can change the requested state as well as
  // stop it.
  if (setStateProcessing(&s)) return;
  const int previous = state;
  switch (s) {
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      stateTimer = clock + 250 + static_cast<int>(eRand() % 100);
      blendToRow(kMinionWalk, 0.3f, 0x803);
      animGlobalSync(&anim);
      soulState(kSoulCarriedWalk);
      break;
    case kStatePursue:
      // The walk is not started again when coming from pursuit or a sweep. After a catch, club,
      // throw or breath it is, and that also returns a soul still in hand to its carried walk.
      if (previous != kStatePursue && previous != kMinionFront && previous != kMinionLeft &&
          previous != kMinionRight && previous != kMinionBack) {
        blendToRow(kMinionWalk, 0.3f, 0x803);
        animGlobalSync(&anim);
        soulState(kSoulCarriedWalk);
      }
      break;
    case kStatePursueIdle:
      blendToRow(kMinionIdle, 0.1f, 3);
      soulState(kSoulCarriedIdle);
      break;
    case kMinionFront:
      oneShotRow((eRand() & 1) ? kMinionAttackFront2 : kMinionAttackFront1, 0.1f, 0.1f, 0x808);
      struck = 0;
      lastAttack = s;
      break;
    case kStateHit:
      return;  // the demon never staggers
    case kStateStunned:
      blendToRow(kMinionIdle, 0.1f, 3);
      break;
    case kStateDead:
      blendToRow(kMinionDeath, 0.3f, 6);
      soulState(kSoulCarrierDied);
      // The state is stored before death() runs, and the early return skips the assignment at the
      // end of the method.
      state = static_cast<int16_t>(s);
      death();
      return;
    case kMinionClub:
      oneShotRow(kMinionClubRow, 0.1f, 0.1f, 0x808);
      soulState(kSoulClub);
      struck = 0;
      lastAttack = s;
      break;
    case kMinionCatch:
      // The bit 0x10 in 0x810 is the one catchSoul waits on; the other attacks use 0x808 and are
      // watched through bit 8. A catch also leaves lastAttack as it was.
      oneShotRow(kMinionCatchRow, 0.1f, 0.1f, 0x810);
      break;
    case kMinionThrow:
      oneShotRow(kMinionShootRow, 0.1f, 0.1f, 0x808);
      soulState(kSoulShot);
      struck = 0;
      lastAttack = s;
      break;
    case kMinionBreath:
      oneShotRow(kMinionBreathRow, 0.1f, 0.1f, 0x808);
      struck = 0;
      lastAttack = s;
      // Counted from the start of the breath, so the next one is held back for 500 to 749 ticks.
      nextBreath = clock + 500 + static_cast<int>(eRand() % 250);
      break;
    case kMinionLeft:
    case kMinionRight:
    case kMinionBack:
      oneShotRow(sweepOf(s)->row, 0.1f, 0.1f, 0x808);
      struck = 0;
      lastAttack = s;
      break;
    default:  // idle, and every state the demon has no use for
      // Rewrites the request, so the state stored below is idle and not the number that was asked
      // for.
      s = kStateIdle;
      stateTimer = clock + static_cast<int>(eRand() % 100);
      blendToRow(kMinionIdle, 0.3f, 3);
      soulState(kSoulCarriedIdle);
      break;
  }
  state = static_cast<int16_t>(s);
}

GameObject* makeMinion(Point3 pos, short yaw, char** tags) { return creatureMake<Minion>(pos, yaw, tags); }
