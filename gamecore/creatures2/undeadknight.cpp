/*
 * Runs a boss knight and the spectral double it conjures, two creature kinds sharing one resource
 * map, one zone table and the state helpers of the anonymous namespace. Each frame msg_run
 * advances the animation and hands its events to udkRunShared; a state that helper declines goes
 * to the kind's own code. State changes go through setState, which starts the animations whose
 * flag bits and events msg_run then waits on. The knight reaches its double through the m_clone
 * link: conjure creates it hidden, an animation event reveals it, and the knight's death strikes
 * it down.
 */
#include "gamecore/creatures2/undeadknight.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/creatures2/zoneattack.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/sound/sound.h"

// An entry's position is its row number, which the kUdk constants repeat by hand, so inserting or
// moving an entry means renumbering them: sword.vif is entry 22, the value of kUdkSword. Each held
// model's texture must directly follow it, because the double's drawing takes row + 1.
GameObject::resourceMap udkResourceMap[] = {
    {"udk.lmp"},       {"udk.vif"},       {"udk.tex"},       {"attak1.anm"},    {"attak2.anm"},
    {"attak3.anm"},    {"attak4.anm"},    {"block.anm"},     {"conjure.anm"},   {"hitreaction.anm"},
    {"idlea.anm"},     {"idleb.anm"},     {"taunt.anm"},     {"walk.anm"},      {"walkatak.anm"},
    {"death.anm"},     {"hh_atak1.anm"},  {"hh_atak2.anm"},  {"hh_atak3.anm"},  {"hh_rearup.anm"},
    {"hh_run.anm"},    {"hh_trot.anm"},   {"sword.vif"},     {"sword.tex"},     {"shield.vif"},
    {"shield.tex"},    {nullptr}};

ParticleDef udkParticle2(51, 46, 25, 50, 99, 31, 16, 167, 5.0f, 5.0f, 0.0f, 2, 0, 9, nullptr);
ParticleDef udkParticle3(51, 46, 25, 50, 99, 31, 16, 167, 10.0f, 6.0f, 0.0f, 0, 1, 9, nullptr);
ParticleDef udkParticle4(51, 46, 25, 50, 99, 31, 16, 50, 5.0f, 5.0f, 0.0f, 3, 0, 9, nullptr);

static CreatureClassRegistration undeadKnightRole(typeid(UndeadKnight), kRoleBoss | kRoleBossDrops);

namespace {

constexpr char kMeterKey[] = "UndeadKnight";
constexpr uint64_t kUdkFlags = kCreatureSparkHits | kCreatureNoBodyEffects | kCreatureSoundPlate;

// ---- the attacks the knight and its double share ----------------------------------------
// Close in front: attack 3 or 1; a little further: attack 1 or 2; at a
// lunge's length straight ahead: attack 4, once the state timer allows.
constexpr ZoneRule kUdkZones[] = {
    {ZoneWho::EnemyNear, false, kZoneMaxFromRadius, 0, 60, 0, 23300, kKnightAttack3, 65, kKnightAttack1},
    {ZoneWho::EnemyNear, false, kZoneMaxFromRadius, 0, 80, 0, 11000, kKnightAttack1, 65, kKnightAttack2},
    {ZoneWho::EnemyNear, false, kZoneMaxFromRadius, 0, 120, 0, 3000, kKnightAttack4},
};

// The attack of the zone the enemy stands in; -1 out of every zone, -2
// when the lunge zone holds but its time has not come (the caller closes in).
int udkChooseAttack(Creature* c) {
  // An enemy close and straight ahead fits all three rules, so the table's order settles the
  // choice: the two short zones come first, and the lunge is left for an enemy beyond their 80
  // units.
  const ZoneRule* z = zoneFirstMatch(c, kUdkZones, 3, 0, 0.0f);
  if (!z) return -1;
  if (z->attack == kKnightAttack4 && static_cast<int>(frameNm) < c->stateTimer) return -2;
  return zoneChooseAttack(c, z, 1, 0, 0.0f);
}

void udkEnterAttack(Creature* c, int s) {
  c->blendToRow(kUdkBlock, 0.1f, 3);
  // Attack states and attack rows must run in the same order for this sum to hold: attack 3 is
  // state 16, so 3 + (16 - 14) gives row 5, attak3.anm. The block loop started just before lies
  // under the one-shot swing.
  c->oneShotRow(kUdkAttackRow1 + (s - kKnightAttack1), 0.1f, 0.1f, 0x808);
  // A hold of 0 to 15 that has to run down after the swing, so that attacks don't follow each
  // other at a fixed beat.
  c->stateTimer = c->eRand() & 15;
}

// One frame of an attack: the blows on the events, facing the enemy; true
// once the swing has played out and the timer after it has run down.
bool udkRunAttack(Creature* c, int events) {
  if (c->enemyObject()) {
    // The mask takes in bits 1, 2 and 4, the values udkSetAttackEvents gives out, so every marked
    // moment lands the same blow whatever its bit. Without an enemy the swing still plays to its
    // end, only without blows or turning.
    if (events & 7) c->produceMeleeDamage(36.0f, c->minDamage, c->maxDamage, c->attackRating, 0x40008, nullptr);
    c->turnToFaceEnemy();
  }
  return creatureSwingOver(c);
}

// Marks the moments in each swing at which a blow lands, as pairs of an event bit and an animation
// time; a pair of zeros is an unused slot. Attack 4, for one, strikes at 0.3, 0.8 and 1.6. A new
// bit above 4 would also need a wider mask in udkRunAttack.
void udkSetAttackEvents(Creature* c) {
  c->setAnimEventFlags(kUdkAttackRow1, 1, 0.2f, 1, 0.6f, 0, 0, 0, 0);
  c->setAnimEventFlags(kUdkAttackRow1 + 1, 1, 0.2f, 2, 0.6f, 2, 1.0f, 0, 0);
  c->setAnimEventFlags(kUdkAttackRow1 + 2, 4, 0.3f, 0, 0, 0, 0, 0, 0);
  c->setAnimEventFlags(kUdkAttackRow1 + 3, 1, 0.3f, 1, 0.8f, 4, 1.6f, 0, 0);
  c->setAnimEventFlags(kUdkWalkAttack, 1, 0.5f, 0, 0, 0, 0, 0, 0);
}

// The sword's effect, drawn while it is shown.
void udkRunSword(Creature* c, fxWeaponState* fx, item::description* item) {
  fxRunWeapon(item, static_cast<_modelHeader*>(c->resource(kUdkSword)), fx, c->pos, static_cast<short>(c->yaw),
              c->getModel(), &c->anim, 0.5f, c->state == 6 || c->state == 13, 0, 1.0f, nullptr);
}

// The idle, wander and pursue-idle entries both share.
bool udkEnterCommon(Creature* c, int s) {
  // True means that the entry is done and the caller must skip its own switch. The state field
  // isn't written here; both setState methods do that after this returns.
  switch (s) {
    case kStateIdle:
      // An absolute clock value, 0 to 99 ahead, which udkRunShared compares with the clock to end
      // the idling.
      c->stateTimer = c->clock + static_cast<int>(c->eRand() % 100);
      c->blendToRow(kUdkIdleA, 0.1f, 3);
      return true;
    case kStateWander:
    case kStatePursue:
      c->resetRouting();
      if (s == kStateWander) c->destination = c->getSmartRandomDestination(200);
      c->blendToRow(kUdkWalk, 0.1f, 0x803);
      animGlobalSync(&c->anim);
      return true;
    case kStatePursueIdle:
      c->blendToRow(kUdkBlock, 0.1f, 3);
      return true;
    default:
      return false;
  }
}

// Angles are 16-bit, 65536 to the full turn, so a limit of 32767 accepts every bearing. An enemy
// is noticed at 400 units all round, or at 500 when it is within a limit of 16000, roughly 88
// degrees.
int udkNear(Creature* c) { return c->enemyInZone(400.0f, 32767) || c->enemyInZone(500.0f, 16000); }

// Pursue-idle: back to pursuit with the enemy close in front, or once the hold ends.
void udkPursueIdle(Creature* c) {
  if (c->enemyInZone(c->radius + 40.0f, 6000) || c->bExitStatePersueIdle()) c->setState(kStatePursue);
}

// The states the knight and its double run alike; false for the others.
bool udkRunShared(Creature* c, int events) {
  switch (c->state) {
    case kStateIdle:
      if (udkNear(c)) c->setState(kStatePursue);
      else if (c->clock > c->stateTimer) c->setState(kStateWander);
      return true;
    case kStateWander:
      // A wanderer that notices an enemy passes through idle, where the same udkNear test sends it
      // on to pursuit in a later frame if the enemy is still near.
      if (udkNear(c)) c->setState(kStateIdle);
      else c->smartWander();
      return true;
    case kStatePursueIdle:
      udkPursueIdle(c);
      return true;
    case kKnightAttack1:
    case kKnightAttack2:
    case kKnightAttack3:
    case kKnightAttack4:
      if (udkRunAttack(c, events)) c->setState(kStatePursue);
      return true;
    default:
      return false;
  }
}

Point3 randomUnit(Creature* c) { return unitSpherePoint([c] { return c->eRand(); }); }

}  // namespace

bool udkRandomShadowPoint(Creature* c, _modelHeader* model, Point3* out) {
  return soldierShadowPoint(c, model, &c->anim, c->pos, static_cast<short>(c->yaw), c->scale, out);
}

// The name battle3 has seven characters, so the test of character 7 insists that the level name
// ends there; a longer name such as battle30 is turned down whatever the comparison makes of it.
bool udkDoubleGivesUp() { return strticmp(levelName.current, "battle3") == 0 && levelName.current[7] == 0; }

// ---- the knight -------------------------------------------------------------------------------

UndeadKnight::UndeadKnight(Point3 position, short y, char** tagList)
    : Creature(position, y, udkResourceMap, 10.0f, tagList) {
  m_weaponItem = item::description{};
  cullRadius = 20;
  turnSpeed = 1.2f;
  radius = 20.0f;
  m_shieldShown = 1;
  resistances[0] = -0.2f;
  scale = 1.3f;
  m_swordShown = 1;
  bornFrame = frameNm;
  creatureType = 16;
  creatureFlags |= kUdkFlags;
  resistances[2] = resistances[3] = 1.0f;
  resistances[4] = 0.3f;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  setParameters(24.0f, 1.4f, 1.95f, 4.2f, 10.5f, 1);
  animInitState(&anim);
  if (AnimationHeader* a = animationRow(kUdkIdleA)) animAdd(&anim, a, kAnimLoop);
  objectAddToSlowRunList(this);
  udkSetAttackEvents(this);
  // This event, at time 2.0 of the conjuring animation, is what conjureFrame waits for to reveal
  // the double. The double's constructor has no such line, as it doesn't conjure.
  setAnimEventFlags(kUdkConjureRow, 1, 2.0f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

UndeadKnight::~UndeadKnight() {
  listDestroy(&m_clone);
  listDestroy(&m_horse);
}

GameObject* UndeadKnight::clone() { return objectCopyOf(*this); }

// Null when no double is linked, so callers test the result. The cast holds because conjure, the
// one place that links into m_clone, links nothing but an UndeadKnightClone.
UndeadKnightClone* UndeadKnight::double_() const { return static_cast<UndeadKnightClone*>(kindLinked(m_clone)); }

void UndeadKnight::msg_trigger(int) { soldierBossMusic(this, kMeterKey, "mx_boss_generic%d_l.vag"); }

void UndeadKnight::msg_hurt(float damage, GameObject* attacker, int kinds) {
  // The base class deals with the blow first, so the meter is refreshed from the state the blow
  // leaves behind.
  Creature::msg_hurt(damage, attacker, kinds);
  soldierBossMeter(this, kMeterKey);
}

void UndeadKnight::msg_draw() {
  _modelHeader* body = getModel();
  _drawRecord* record = draw(body, static_cast<_texture*>(resource(kUdkTexture)), nullptr);
  // The sword and shield hang on the record of the body's draw, so without a body or a record
  // there is nothing to attach them to. Point 0 carries the sword and point 1 the shield, as in
  // the double's code.
  if (!body || !record) return;
  if (m_swordShown)
    modelDrawAttachment(static_cast<_modelHeader*>(resource(kUdkSword)),
                        static_cast<_texture*>(resource(kUdkSwordTexture)), 0, body, record,
                        static_cast<unsigned long>(-1), 0, 0);
  if (m_shieldShown)
    modelDrawAttachment(static_cast<_modelHeader*>(resource(kUdkShield)),
                        static_cast<_texture*>(resource(kUdkShieldTexture)), 0, body, record,
                        static_cast<unsigned long>(-1), 1, 0);
}

int UndeadKnight::chooseAttack() { return udkChooseAttack(this); }
int UndeadKnightClone::chooseAttack() { return udkChooseAttack(this); }

// Picks an attack when a zone allows one. Otherwise it closes in if the lunge is merely waiting
// (-2) or a double is already linked, and conjures only when the enemy is out of every zone (-1)
// and no double is linked, which keeps the knight to one double at a time.
void UndeadKnight::pursue() {
  if (!enemyObject()) {
    setState(kStateIdle);
    return;
  }
  const int chosen = chooseAttack();
  if (chosen >= 0) setState(chosen);
  else if (chosen == -2 || double_()) steerAndRouteToEnemy();
  else setState(kKnightConjure);
}

void UndeadKnight::conjure() {
  Point3 at;
  if (GameObject* e = enemyObject()) {
    // Half a turn from the knight's own heading, so the double appears 36 units from the enemy on
    // the side facing the knight. With the knight at yaw 0 and the enemy ahead at x = 300, the
    // double stands at about x = 264. It takes the knight's yaw and so faces the enemy too.
    const int away = yaw - 32767;
    at = {e->pos.x + 36.0f * icos(away), e->pos.y + 36.0f * isin(away), e->pos.z};
  } else {
    at = {pos.x + 120.0f * icos(yaw), pos.y + 120.0f * isin(yaw), pos.z};
  }
  // The double starts hidden and stays so until the reveal event. If none can be made, nothing is
  // linked, the conjuring animation plays without its stream, and a later pursuit may try again.
  if (GameObject* d = makeUndeadKnightClone(at, static_cast<short>(yaw), nullptr)) {
    d->flags |= kObjNoGridDraw;
    kindLink(&m_clone, d);
  }
}

void UndeadKnight::conjureFrame(int events) {
  setAmbientOffset(this, -150, -150, -150, 0);
  if (UndeadKnightClone* d = double_()) {
    _modelHeader* mine = getModel();
    _modelHeader* theirs = d->getModel();
    // Up to 75 particles a frame run from random points of the knight to random points of the
    // double. The loop stops at the first failure, since a model that is missing or has no shadow
    // points would fail every time.
    for (int i = 0; i < 75; ++i) {
      Point3 from, to;
      if (!udkRandomShadowPoint(this, mine, &from) || !udkRandomShadowPoint(d, theirs, &to)) break;
      // The velocity is a fixed share of the gap, so particles with farther to go fly faster and
      // all need the same time to cross: a gap of 100 units gives a speed of about 29.9.
      Point3 v = kindScale(kindSub(to, from), 0.298997f);
      P_AddParticle(&udkParticle2, &from, &v, 0.0f);
    }
    if (events & 1) d->flags &= ~static_cast<uint32_t>(kObjNoGridDraw);
  }
  // Bit 8 comes from the 0x808 that setState passes with the conjuring one-shot; once it clears,
  // the animation is over.
  if (!(anim.flags & 8)) setState(kStatePursue);
}

void UndeadKnight::msg_run() {
  if (m_swordShown == 1) udkRunSword(this, &m_weaponFx, &m_weaponItem);
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  objectActivationCheck(1200);
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.5f);
  updateEnemy();
  move2({0, 0, 0});
  // The events reach the shared states first; true means the frame's state work is done. The
  // switch below therefore handles only pursuit, hit, stun, death and conjuring.
  if (udkRunShared(this, events)) return;
  switch (state) {
    case kStatePursue:
      pursue();
      break;
    case kStateHit:
      // Bit 0x10 is the flag setState gives the hit reaction, so it clears when the reaction has
      // played out.
      if (!(anim.flags & 0x10)) setState(kStatePursue);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStatePursue);
      break;
    case kStateDead:
      // A knight killed while conjuring never gets to the reveal event, because conjureFrame no
      // longer runs. The double is shown here instead, so that its own death can be seen.
      if (UndeadKnightClone* d = double_()) d->flags &= ~static_cast<uint32_t>(kObjNoGridDraw);
      // Leaving the run list at the held last frame of the death animation also makes the music
      // fade a single call.
      if (anim.flags & kAnimHeldEnd) {
        soundFadeStream(0);
        objectRemoveFromRunList(this);
      }
      break;
    case kKnightConjure:
      conjureFrame(events);
      break;
    default:
      break;
  }
}

void UndeadKnight::setState(int s) {
  // setStateProcessing receives the address of s and may change it; a true result ends the request
  // with the state left as it was.
  if (setStateProcessing(&s)) return;
  creatureFlags &= ~kCreatureFrontalBlock;
  // These numbers have no entry of their own here and become pursuit. The replaced state goes
  // through setStateProcessing again, since the first call judged a different one.
  if (s == 2 || s == 4 || s == 6 || s == 7 || s == 11 || s == 12 || s > 20) {
    s = kStatePursue;
    if (setStateProcessing(&s)) return;
  }
  if (!udkEnterCommon(this, s)) switch (s) {
      case kStateHit:
        // A blow during a stun keeps the stun: no reaction plays, stunUntil isn't touched, and the
        // write at the end stores the stunned state again.
        if (state == kStateStunned) s = kStateStunned;
        else oneShotRow(kUdkHitReaction, 0.1f, 0.1f, 0x10);
        break;
      case kStateStunned:
        blendToRow(kUdkIdleA, 0.3f, 3);
        break;
      case kStateDead:
        dropTreasure(pos, yaw, 36, 2, 1.8f, 0.6f, 2.0f, 0.25f, nullptr);
        blendToRow(kUdkDeath, 0.1f, 6);
        // The double is brought down by an ordinary blow of 5000 in the knight's name, so it goes
        // through its own death and dissolves by itself.
        if (GameObject* d = double_())
          gameAttackResolver(d, this, 5000, 5000, 10000, 0, 0, 0x40, nullptr, false);
        // The state is stored before death() so that code run from there already finds the knight
        // dead. The return then skips the common write below.
        state = static_cast<int16_t>(s);
        death();
        return;
      case kKnightAttack1:
      case kKnightAttack2:
      case kKnightAttack3:
      case kKnightAttack4:
        udkEnterAttack(this, s);
        break;
      case kKnightConjure:
        // The double has to be placed before the animation starts, because conjureFrame streams
        // particles toward it from its first frame.
        conjure();
        blendToRow(kUdkIdleA, 0.1f, 3);
        oneShotRow(kUdkConjureRow, 0.1f, 0.1f, 0x808);
        break;
      default:
        break;
    }
  state = static_cast<int16_t>(s);
}

GameObject* makeUndeadKnight(Point3 pos, short yaw, char** tags) { return creatureMake<UndeadKnight>(pos, yaw, tags); }

// ---- the double -------------------------------------------------------------------------------

UndeadKnightClone::UndeadKnightClone(Point3 position, short y, char** tagList)
    : Creature(position, y, udkResourceMap, 10.0f, tagList) {
  for (int i = 0; i < kMotes; ++i) m_flyOffset[i] = m_flyVelocity[i] = {0, 0, 0};
  kindLightSetUp(&m_light, 255, 128, 128, -16, 120.0f, 0.0f, position);
  // Registered once here; msg_run then moves the light along with the double, 84 units above its
  // position.
  lightAdd(&m_light);
  m_weaponItem = item::description{};
  cullRadius = 20;
  radius = 20.0f;
  bornFrame = frameNm;
  creatureType = 16;
  m_shieldShown = 1;
  creatureFlags |= kUdkFlags | kCreatureGone;
  resistances[0] = -0.2f;
  resistances[2] = 0.6f;
  resistances[4] = 0.3f;
  resistances[3] = 1.0f;
  scale = 1.3f;
  speed = 0.0f;
  turnSpeed = 1.2f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  m_swordShown = 1;
  setParameters(1.4f, 1.2f, 1.0f, 1.0f, udkDoubleGivesUp() ? 0.01f : 1.2f, 1);
  animInitState(&anim);
  if (AnimationHeader* a = animationRow(kUdkIdleA)) animAdd(&anim, a, kAnimLoop);
  objectAddToSlowRunList(this);
  udkSetAttackEvents(this);
  finishConstruction();
}

void UndeadKnightClone::pursue() {
  if (!enemyObject()) {
    setState(kStateIdle);
    return;
  }
  const int chosen = chooseAttack();
  // Out of attack range the double gives chase, except on the level udkDoubleGivesUp names: there
  // an enemy beyond 300 units makes it dissolve. A waiting lunge (-2) simply leads to the chase.
  if (chosen >= 0) setState(chosen);
  else if (enemyInZone(300.0f, 32767) || !udkDoubleGivesUp()) steerAndRouteToEnemy();
  else setState(kStateDead);
}

// Particles rising from the body's shadow points: `scattered` at random
// points, then about one per `perParticle` of each point's cubed size.
void UndeadKnightClone::aura(ParticleDef* def, int scattered, float speed, float perParticle) {
  _modelHeader* m = getModel();
  const int n = m ? modelGetNmShadowPoints(m) : 0;
  // A missing model counts as zero points, so this one test covers both cases and the loops below
  // can rely on m.
  if (n <= 0) return;
  for (int i = 0; i < scattered; ++i) {
    Point3 p;
    udkRandomShadowPoint(this, m, &p);
    p = kindAdd(p, kindScale(randomUnit(this), 10.0f));
    Point3 v = kindScale(randomUnit(this), speed);
    P_AddParticle(def, &p, &v, 0.0f);
  }
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    Point3 p;
    float s = 0.0f;
    Matrix33 turn;
    modelGetShadowPos(m, &anim, pos, static_cast<short>(yaw), i, &p, &s, &turn, scale);
    sum += s * s * s;
    // The sum goes below zero after a particle and that debt carries over to the next points, so
    // small points share particles. With perParticle at 8e11 and points of size 10000 (1e12
    // cubed), the first point emits two and leaves -6e11, and the next two emit one each.
    // perParticle must be above zero or the loop would not end.
    while (sum > 0.0f) {
      sum -= perParticle;
      Point3 at = p;
      // Spreads the particle in proportion to the point's size: at size 10000 the offset is at
      // most about 1.77 units either way on each axis.
      at.x += (eRand() / 65536.0f - 0.5f) * s * 1e-05f * 35.35f;
      at.y += (eRand() / 65536.0f - 0.5f) * s * 1e-05f * 35.35f;
      at.z += (eRand() / 65536.0f - 0.5f) * s * 1e-05f * 35.35f;
      if (modelOffset != 0.0f) {
        at.x += modelOffset * icos(yaw);
        at.y += modelOffset * isin(yaw);
      }
      Point3 v = kindScale(randomUnit(this), speed);
      P_AddParticle(def, &at, &v, 0.0f);
    }
  }
}

void UndeadKnightClone::dropEquipment() {
  _modelHeader* body = getModel();
  auto drop = [&](int point, const char* model, const char* texture) {
    Matrix34 at;
    if (body) modelGetCharAttachmentMatrix(body, pos, static_cast<short>(yaw), &anim, point, &at, scale);
    else matMakeTransYaw(&at, pos, static_cast<short>(yaw));
    creatureNew<PhProp>(Point3{0, 0, 0}, &at, "udk.lmp", model, texture, 1L, 0x4101, nullptr, scale);
  };
  // Each flag is cleared as its prop is made, so the held copy stops being drawn. Both at zero
  // also tell msg_run that the drop has happened.
  m_swordShown = 0;
  drop(0, "sword.vif", "sword.tex");
  m_shieldShown = 0;
  drop(1, "shield.vif", "shield.tex");
}

void UndeadKnightClone::msg_run() {
  if (m_swordShown == 1) udkRunSword(this, &m_weaponFx, &m_weaponItem);
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  objectActivationCheck(600);
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.5f);
  updateEnemy();
  move2({0, 0, 0});
  m_light.position = {pos.x, pos.y, pos.z + 84.0f};
  lightUpdatePosition(&m_light);
  const int now = state;
  if (udkRunShared(this, events)) {
    // the states it runs as the knight does
  } else if (now == kStatePursue) {
    pursue();
  } else if (now == kStateDead) {
    aura(&udkParticle4, 500, 24.0f, 8e11f);
    // setState put this three frames after the death. The sum of the two flags lets the block run
    // once, since dropEquipment clears them both.
    if (static_cast<int>(frameNm) >= stateTimer && m_swordShown + m_shieldShown > 0) {
      dropEquipment();
      objectAddToDeleteList(this);
      objectRemoveFromRunList(this);
    }
  }
  // Runs in every state, so a dying double gives off this aura on top of the denser burst above.
  aura(&udkParticle3, 100, 12.0f, 1.6e12f);
}

void UndeadKnightClone::setState(int s) {
  if (setStateProcessing(&s)) return;
  if (s == kStateHit || s == kStateStunned) return;  // a spirit neither staggers nor stuns
  // The limit is 17, the last attack, where the knight's is 20: a request to conjure, 19, turns
  // into pursuit for the double.
  if (s == 2 || s == 4 || s == 6 || s == 7 || s == 11 || s == 12 || s > 17) {
    s = kStatePursue;
    if (setStateProcessing(&s)) return;
  }
  if (!udkEnterCommon(this, s)) switch (s) {
      case kStateDead:
        stateTimer = static_cast<int>(frameNm) + 3;
        flags |= kObjPassable | kObjUntraceable | kObjNeverTarget | kObjNeverSaved;
        blendToRow(kUdkDeath, 0.1f, 6);
        state = static_cast<int16_t>(s);
        death();
        return;
      case kKnightAttack1:
      case kKnightAttack2:
      case kKnightAttack3:
      case kKnightAttack4:
        udkEnterAttack(this, s);
        break;
      default:
        break;
    }
  state = static_cast<int16_t>(s);
}

// The motes move on the unsynchronised random state asyncRandState: consoles
// may show them differently while the double's own state stays the same
// everywhere.
void UndeadKnightClone::msg_draw() {
  // Grows with the square of the radius; at this kind's radius of 20 it comes to about 2083, the
  // square of about 45.6.
  const float leash = radius * 0.833333f * 6.25f * radius;
  const Point3 centre = {pos.x, pos.y, pos.z + 0.75f * height};
  moteSwarmStep(m_flyOffset, m_flyVelocity, kMotes, [] { return randNext(&asyncRandState); }, centre, 1.5f, leash,
                [](Point3 at) {
    P_FaceSprite(at, 500.0f, 30.0f, 0, 0, 0, 200, haloTexture5, 0, 0);
  });
  // The body itself isn't drawn. Its model is needed only for the pose, which tells where the
  // sword and shield float.
  _modelHeader* body = getModel();
  if (!body) return;
  auto drawHeld = [&](int row, int point) {
    auto* m = static_cast<_modelHeader*>(resource(row));
    if (!m) return;
    Point3 at = pos, dir{};
    Matrix34 turn;
    modelGetCharAttachmentPos(body, pos, static_cast<short>(yaw), &anim, point, &at, &dir, scale);
    modelGetCharAttachmentMatrix(body, pos, static_cast<short>(yaw), &anim, point, &turn, scale);
    modelDraw(m, static_cast<_texture*>(resource(row + 1)), 0, at, &turn, &anim, activeChunks, nullptr, 0);
  };
  if (m_swordShown == 1) drawHeld(kUdkSword, 0);
  if (m_shieldShown == 1) drawHeld(kUdkShield, 1);
}

GameObject* makeUndeadKnightClone(Point3 pos, short yaw, char** tags) {
  return creatureMake<UndeadKnightClone>(pos, yaw, tags);
}
