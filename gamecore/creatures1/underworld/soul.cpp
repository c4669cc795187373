/*
 * Runs a creature that walks free and cowers near demons, is held by a carrier, or is thrown as a
 * projectile. msg_run dispatches on the state, and setState refuses requests that do not fit a
 * carried or thrown soul. The carrier link must still be set when carriedMatrix runs; throwing
 * cuts it, and flying() then moves the soul until it hits a player, meets the ground or runs out
 * of time. dying() finishes both a death and a freeing. On one level every state request is turned
 * into kSoulFreed.
 */
#include "gamecore/creatures1/underworld/soul.h"

#include <cmath>
#include <typeinfo>

#include "gamecore/creatures1/underworld/demon.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/player.h"
#include "gamecore/world/world.h"
#include "gamecore/creatures2/minion.h"

GameObject::resourceMap soulResourceMap[] = {
    {"soul.lmp"},     {"soul1.vif"},     {"soul1.tex"},     {"soul2.vif"},     {"soul2.tex"},     {"hitreact.anm"},
    {"idle1.anm"},    {"idle2.anm"},     {"idle3.anm"},     {"run.anm"},       {"catch_so.anm"},  {"club_so.anm"},
    {"flight_so.anm"}, {"idle_so.anm"},  {"shoot_so.anm"},  {"walk_so.anm"},   {"tamul_so.anm"},  {"killed.anm"},
    {"free.anm"},     {nullptr}};

ParticleDef soulParticle(25, 36, 87, 125, 22, 24, 143, 24, 34.17f, 0.714f, 5.0f, 3, 1, 8, nullptr);

// The name has to end right after the six letters of "airhub", hence the test for a terminator at
// index 6.
bool soulLevelFreesSouls() { return strticmp(levelName.current, "airhub") == 0 && levelName.current[6] == 0; }

Soul::Soul(Point3 position, short y, char** tagList, Minion* carrier)
    : Creature(position, y, soulResourceMap, 10.0f, tagList) {
  cullRadius = 30;
  radius = 15.0f;
  charmTime = -1;
  bornFrame = frameNm;
  creatureFlags |= kCreatureSoulMark | kCreatureFollowBehind | kCreatureFriendly | kCreatureSoundFlesh;
  speed = 0.0f;
  turnSpeed = 1.2f;
  damageTaken = 0.0f;
  state = 0;
  stateTimer = 0;
  for (float& r : resistances) r = 1.0f;
  setParameters(3.4f, 1.2f, 1.0f, 1.0f, 1.0f, 1);
  animInitState(&anim);
  // A carrier takes precedence over the level test. A carried soul is passable and never a target,
  // so demons and demonNear's callers leave it alone.
  if (carrier) {
    flags |= kObjPassable | kObjNeverTarget;
    listOnewayLink(&carrierLink, &carrier->listReference, carrier);
    if (AnimationHeader* a = animationRow(kSoulIdleCarried)) animAdd(&anim, a, kAnimLoop);
  } else if (soulLevelFreesSouls()) {
    if (AnimationHeader* a = animationRow(kSoulIdle1)) animAdd(&anim, a, kAnimLoop);
    setState(kSoulFreed);
  } else if (AnimationHeader* a = animationRow(kSoulIdle2)) {
    animAdd(&anim, a, kAnimLoop);
  }
  active = 1;
  objectAddToRunList(this);
  setAnimEventFlags(kSoulClubAnim, 1, 0.7f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

// Copies the base part alone: members that Soul itself adds start from their own defaults, not
// from the source's values.
Soul::Soul(const Soul& o) : Creature(o) {}

// A soul may go before its carrier or its target (a level clear takes them
// in grid order): its links must not outlive its block.
Soul::~Soul() {
  listDestroy(&targetLink);
  listDestroy(&carrierLink);
}

_modelHeader* Soul::getModel() {
  return static_cast<_modelHeader*>(resource(carried() ? kSoulCarriedModel : kSoulFreeModel));
}

int Soul::demonNear() {
  // Holds one entry more than the 128 asked for, to leave room for the null that ends the loop.
  GameObject* found[129];
  objectFindInBox({pos.x - 300, pos.y - 300, pos.z - 300}, {pos.x + 300, pos.y + 300, pos.z + 300}, found, 128);
  for (int i = 0; found[i]; ++i)
    if (typeid(*found[i]) == typeid(Demon) && !(found[i]->flags & kObjNeverTarget)) return 1;
  return 0;
}

// Only for a carried soul, as it reads the carrier through the link unchecked. Undoing the model's
// own attachment point and then applying the carrier's brings the two points together. Without a
// model the inverse stays the identity and the carrier's matrix is used as it is.
void Soul::carriedMatrix(Matrix34* out) {
  auto* carrier = static_cast<Minion*>(carrierLink.first->object);
  Matrix34 attach, inverse;
  carrier->getSoulAttachMatrix(&attach);
  matIdent(&inverse);
  if (_modelHeader* m = static_cast<_modelHeader*>(resource(kSoulCarriedModel))) {
    Matrix34 point;
    modelGetAttachmentMatrix(m, &anim, 0, &point, 1.0f);
    matInvert(&inverse, &point);
  }
  matMul(out, &inverse, &attach);
}

// Shared by msg_draw and flying(), so that the sparks come from the body as it is drawn.
void Soul::thrownMatrix(Matrix34* out) {
  matMakeTransYawScale(out, pos, static_cast<short>(yaw + 24384), scale);
  matRot(out, 0, 20384);
}

// Sparks at the model's shadow points: in the world around the soul at a
// yaw, or in model space carried through a matrix. No points, no sparks.
void Soul::sparks(int count, bool everyPoint, Placement where, short atYaw, Matrix34* through) {
  _modelHeader* m = getModel();
  const int n = m ? modelGetNmShadowPoints(m) : 0;
  if (n <= 0) return;
  auto one = [&](int index) {
    Point3 point{};
    float size = 0.0f;
    Matrix33 turn;
    if (where == kInWorld) {
      modelGetShadowPos(m, &anim, pos, atYaw, index, &point, &size, &turn, scale);
    } else {
      Point3 local{};
      modelGetShadowPos(m, &anim, Point3{0, 0, 0}, -16384, index, &local, &size, &turn, scale);
      if (through) matTransform(&point, through, &local);
      else point = local;
    }
    Point3 v;
    // Draws again until the point lies inside the unit ball: (0.6, 0.6, 0.6) has a squared length
    // of 1.08 and is rejected, (0.5, 0.5, 0.5) has 0.75 and is kept. It then becomes (7.5, 7.5,
    // 0), a drift with no vertical part.
    do {
      v = {2.0f * (eRand() / 65536.0f) - 1.0f, 2.0f * (eRand() / 65536.0f) - 1.0f, 2.0f * (eRand() / 65536.0f) - 1.0f};
    } while (v.x * v.x + v.y * v.y + v.z * v.z > 1.0f);
    v = {v.x * 15.0f, v.y * 15.0f, 0.0f};
    P_AddParticle(&soulParticle, &point, &v, 0.0f);
  };
  // With everyPoint the count is per point, so 2 on a model with 8 points makes 16 sparks.
  // Otherwise it is the total, spread over random points that may repeat.
  if (everyPoint) {
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < count; ++k) one(i);
  } else {
    for (int k = 0; k < count; ++k) one(eRand() % n);
  }
}

void Soul::msg_hurt(float damage, GameObject* attacker, int kinds) {
  // Harm from anything but a demon, or from no attacker at all, is ignored before it reaches the
  // base class.
  if (!attacker || typeid(*attacker) != typeid(Demon)) return;
  Creature::msg_hurt(damage, attacker, kinds);
  sparks(6, false, kInWorld, static_cast<short>(yaw - 16384), nullptr);
}

void Soul::msg_trigger(int on) {
  if (on) return;
  // setState, and the death() it calls, run with mode 0; the old mode is back before dying() reads
  // it in a later frame.
  const int8_t was = mode;
  mode = 0;
  setState(kStateDead);
  mode = was;
}

void Soul::dying() {
  if (flags & kObjNoGridDraw) return;
  if (mode == 0) sparks(3, false, kInWorld, static_cast<short>(yaw), nullptr);
  // Sparks trickle until the timer passes or the animation holds its end. Then a dead soul is
  // deleted, while a freed one stays in being, undrawn and off the run list.
  if (!(clock > stateTimer) && !(anim.flags & kAnimHeldEnd)) return;
  if (mode == 0) sparks(2, true, kInWorld, static_cast<short>(yaw), nullptr);
  flags |= kObjNoGridDraw;
  if (state == kStateDead) {
    objectAddToDeleteList(this);
  } else {
    flags |= kObjPassable | kObjNeverTarget;
    objectRemoveFromRunList(this);
  }
}

void Soul::flying() {
  Matrix34 t;
  thrownMatrix(&t);
  sparks(3, false, kModelSpace, 0, &t);
  Point3 v;
  if (GameObject* aimAt = target()) {
    Point2 step = {0, 0};
    if (aimAt->flags & kObjCreature) step = static_cast<Creature*>(aimAt)->lastStep;
    const Point3 aim = {aimAt->pos.x + 0.2f * step.x, aimAt->pos.y + 0.2f * step.y, aimAt->pos.z};
    turnSpeed = 0.4f;
    turnToFace(0, aim);
    Point3 d = {aimAt->pos.x - pos.x, aimAt->pos.y - pos.y, aimAt->pos.z - pos.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float dz = len > 0.0f ? d.z / len : 0.0f;
    // The soul always sinks by at least 60: a target at the same height gives dz 0 and so -60, one
    // with dz -0.5 gives -200, and one higher up still gives -60.
    v = {400.0f * icos(yaw), 400.0f * isin(yaw), std::fmin(400.0f * dz, -60.0f)};
  } else {
    v = {400.0f * icos(yaw), 400.0f * isin(yaw), -80.0f};
  }
  bool hit = false;
  for (int sub = 0; sub < 4; ++sub) {
    // Four steps of 0.005 cover 0.02 of the velocity in a frame: a speed of 400 moves 8 units,
    // with players tested every 2.
    pos = {pos.x + 0.005f * v.x, pos.y + 0.005f * v.y, pos.z + 0.005f * v.z};
    const Point3 ahead = {pos.x + 36.0f * icos(yaw), pos.y + 36.0f * isin(yaw), pos.z};
    for (int p = 0; p < nmPlayers && p < 4; ++p) {
      Creature* body = creaturePlayer[p];
      if (!body || (body->flags & kObjNeverTarget)) continue;
      const float dx = body->pos.x - ahead.x, dy = body->pos.y - ahead.y;
      const float dz = body->pos.z + 0.5f * body->height - ahead.z;
      const float reach = radius + body->radius;
      if (dx * dx + dy * dy + dz * dz > reach * reach) continue;
      gameAttackResolver(body, this, 10.0f, 50.0f, 100000, 0, 0, 0x4000140u, nullptr, false);
      hit = true;
      break;
    }
  }
  objectUpdateInGrid(this);
  // Without a world the ground is put so far down that in practice a hit or the timer ends the
  // flight.
  const float ground = world ? worldFindHeight(world, pos, 6.0f) : -1000000.0f;
  if (hit || clock > stateTimer || pos.z < ground) {
    objectAddToDeleteList(this);
    // The matrix built at the top is from before the move, so it is made again for the final
    // burst.
    thrownMatrix(&t);
    sparks(2, true, kModelSpace, 0, &t);
  }
}

void Soul::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  updateEnemy();
  if (!carried() && state != kSoulThrown) move2({0, 0, 0});
  // True once in 16 frames, when the low four bits of frameNm equal those of thinkSlot: a slot of
  // 5 gives frames 5, 21 and 37. Souls with different slots thus do their box search in different
  // frames.
  const bool checkTurn = ((frameNm ^ thinkSlot) & 15) == 0;
  switch (state) {
    case kStateIdle:
      if (checkTurn && demonNear()) setState(kSoulCower);
      else if (clock > stateTimer || bFarFromHome()) setState(kStateWander);
      break;
    case kStateWander:
      if (checkTurn && demonNear()) setState(kSoulCower);
      else if (steerAndRouteToPosition(destination) || clock > stateTimer) setState(kStateIdle);
      break;
    case kStatePursue:
      if (!enemyObject()) setState(kStateIdle);
      break;
    case kStatePursueIdle:
      if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kStateHit:
    case kSoulHitReact:
      if (!(anim.flags & 0x10)) setState(kSoulCower);
      break;
    case kStateDead:
    case kSoulFreed:
      dying();
      break;
    case kSoulCalm:
      if (clock > stateTimer) setState(kStateWander);
      break;
    case kSoulCower:
      if (checkTurn && !demonNear()) setState(kStateIdle);
      break;
    case kSoulThrown:
      flying();
      break;
    case kSoulClub:
      if (events & 1) {
        Matrix34 c;
        if (carried()) carriedMatrix(&c);
        sparks(2, true, kModelSpace, 0, carried() ? &c : nullptr);
        flags |= kObjNoGridDraw;
        objectAddToDeleteList(this);
      }
      break;
    default:
      break;
  }
}

void Soul::setState(int s) {
  if (soulLevelFreesSouls()) s = kSoulFreed;
  if (setStateProcessing(&s)) return;
  // Depends on the order of the enum: the states a carried soul may enter must lie between
  // kSoulCatch and kSoulCarrierDied.
  if (carried() && (s < kSoulCatch || s > kSoulCarrierDied)) return;
  // A throw cannot be left for another state; flying() ends it by deleting the soul.
  if (state == kSoulThrown) return;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + 50 + eRand() % 100;
      creatureBlendRow(this, kSoulIdle2, 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      creatureBlendRow(this, kSoulRun, 0.3f, 0x803);
      animGlobalSync(&anim);
      stateTimer = clock + 250 + eRand() % 100;
      break;
    case kStatePursueIdle:
    case kSoulCalm:
      creatureBlendRow(this, kSoulIdle1, 0.3f, 3);
      break;
    case kStateHit:
      // The inner call picks the animation, then the outer one stores kStateHit over the state
      // just set. msg_run treats that like kSoulHitReact and goes back to cowering once flag 0x10
      // is clear.
      setState(state == kSoulCower ? kSoulHitReact : kSoulCower);
      break;
    case kStateStunned:
      return;
    case kStateDead:
      creatureBlendRow(this, kSoulKilled, 0.1f, 6);
      stateTimer = clock + 150;
      flags |= kObjNeverSaved;
      state = static_cast<int16_t>(s);
      death();
      return;
    case kSoulCower:
      creatureBlendRow(this, kSoulIdle3, 0.3f, 3);
      stateTimer = clock + eRand() % 100;
      break;
    case kSoulHitReact:
      if (state != kSoulCower) return;
      creatureOneShotRow(this, kSoulHitReactAnim, 0.1f, 0.1f, 16);
      break;
    case kSoulCatch:
      creatureOneShotRow(this, kSoulCatchAnim, 0.1f, 0.1f, 8);
      break;
    case kSoulThrown: {
      // With the link cut, msg_draw goes by the state to keep using the carried model. The timer
      // below limits the flight to 200 ticks.
      listDestroy(&carrierLink);
      stateTimer = clock + 200;
      break;
    }
    case kSoulShot:
      creatureOneShotRow(this, kSoulShootAnim, 0.1f, 0.1f, 12);
      break;
    case kSoulClub:
      creatureOneShotRow(this, kSoulClubAnim, 0.5f, 0.5f, 8);
      break;
    case kSoulCarriedIdle:
      creatureBlendRow(this, kSoulIdleCarried, 0.1f, 3);
      break;
    case kSoulCarriedWalk:
      creatureBlendRow(this, kSoulWalkCarried, 0.3f, 3);
      break;
    case kSoulCreated:
      creatureOneShotRow(this, kSoulCreatedAnim, 0.1f, 0.1f, 8);
      break;
    case kSoulCarrierDied: {
      // The burst needs the carrier's matrix, so it is made at once, while the link still stands.
      Matrix34 c;
      if (carried()) carriedMatrix(&c);
      sparks(2, true, kModelSpace, 0, carried() ? &c : nullptr);
      flags |= kObjNoGridDraw | kObjNeverSaved;
      objectAddToDeleteList(this);
      break;
    }
    case kSoulFreed:
      creatureBlendRow(this, kSoulFree, 0.1f, 6);
      stateTimer = clock + 250;
      flags |= kObjPassable | kObjNeverTarget;
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s == kStateHit ? kStateHit : s);
}

void Soul::msg_draw() {
  if (carried() || state == kSoulThrown) {
    Matrix34 m;
    if (carried()) carriedMatrix(&m);
    else thrownMatrix(&m);
    auto* model = static_cast<_modelHeader*>(resource(kSoulCarriedModel));
    if (!model) return;
    const Point3 at = {pos.x, pos.y, pos.z + 0.5f * height};
    _drawRecord* shadow = modelDrawShadow(model, 1, &m, &anim, 0);
    modelDraw(model, static_cast<_texture*>(resource(kSoulCarriedTexture)), 1, at, &m, &anim,
              static_cast<unsigned long>(activeChunks), shadow, 0);
    return;
  }
  draw(getModel(), static_cast<_texture*>(resource(kSoulFreeTexture)), nullptr);
}

// In the hub of freed souls nothing of a soul is kept.
int Soul::msg_save(void* record) { return soulLevelFreesSouls() ? 0 : Creature::msg_save(record); }
// Takes nothing from the record there, to match the zero bytes that msg_save wrote.
int Soul::msg_load(void* record, int size) { return soulLevelFreesSouls() ? 0 : Creature::msg_load(record, size); }

GameObject* makeSoul(Point3 pos, short yaw, char** tags, Minion* carrier) {
  return creatureNew<Soul>(pos, yaw, tags, carrier);
}
