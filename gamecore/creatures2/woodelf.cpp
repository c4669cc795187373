/*
 * Runs an allied soldier as a state machine. Once the soldier is active, msg_run advances the
 * animation, refreshes the enemy, moves the drawn arrow and then acts on `state`; its changes of
 * state go through setState, which picks rows, speed and timer by m_type. Event bits raised by the
 * animation time the blows and the loosing of arrows, so the event table in the constructor and
 * the tests in msg_run must agree. Aimed and triggered shots go through looseArrow, while the shot
 * over an edge is one arrow kept in the object's own members, stepped by moveArrow and painted by
 * drawArrow.
 */
#include "gamecore/creatures2/woodelf.h"

#include <cmath>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/model.h"
#include "gamecore/objects/attack.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/player/item.h"
#include "gamecore/world/world.h"

// The position in this table is the row number used everywhere else, so it must stay in step with
// the enum in the header: entry 17, wes7_atak.anm, is kWoodElfSoldierAttack. An entry put in the
// middle shifts every later row. The null entry ends the table.
GameObject::resourceMap wesResourceMap[] = {
    {"we_sldr.lmp"},     {"wes_low.vif"},     {"wes_low.tex"},     {"wes0_idle.anm"},   {"wes0_talk.anm"},
    {"wes1_idle.anm"},   {"wes1_talk.anm"},   {"wes2_idle.anm"},   {"wes2_talk.anm"},   {"wes3_idle.anm"},
    {"wes3_talk.anm"},   {"wes4_idle.anm"},   {"wes4_talk.anm"},   {"wes5_idle.anm"},   {"wes5_talk.anm"},
    {"wes6_idle.anm"},   {"wes6_talk.anm"},   {"wes7_atak.anm"},   {"wes7_idle.anm"},   {"wes7_jog.anm"},
    {"wes7_walk.anm"},   {"wes8_idle1.anm"},  {"wes8_idle2.anm"},  {"wes8_jog.anm"},    {"wes8_shot1.anm"},
    {"wes8_shot2.anm"},  {"wes8_walk.anm"},   {"wes9_atak.anm"},   {"wes9_bhit.anm"},   {"wes9_blok.anm"},
    {"wes9_idle.anm"},   {"wes10_idle.anm"},  {"wes10_idle1.anm"}, {"wes10_jog.anm"},   {"wes10_shot1.anm"},
    {"wes10_kick.anm"},  {"wes10_open.anm"},  {"wes10_walk.anm"},  {"wes_death.anm"},   {"wes_arrow.vif"},
    {"wes_arrow.tex"},   {nullptr}};

CommanderRegistry<10, PairSquads> WoodElfSoldier::m_commanderList;

namespace {
const ClassPrefix kWoodElfTypes[] = {
    {"woodelfsoldier", kWoodElfSwordsman},
    {"woodelfarcher", kWoodElfArcher},
    {"woodelfspear", kWoodElfSpearman},
    {"woodelfscout", kWoodElfScout},
};

// By type: the chunk group that shows its gear; its rows for standing,
// running, walking and its melee blow (0: none).
struct TypeRows {
  // `readyIdle` is the stance held in kStatePursueIdle and laid under a melee blow.
  int chunks, idle, run, walk, readyIdle, blow;
};
// Indexed by WoodElfType, so the order must follow that enum. The archer's blow is 0 because it
// has no close attack.
constexpr TypeRows kRows[4] = {
    {0x80, kWoodElfSoldierIdle, kWoodElfSoldierJog, kWoodElfSoldierWalk, kWoodElfSoldierIdle, kWoodElfSoldierAttack},
    {0x100, kWoodElfArcherIdle, kWoodElfArcherWalk, kWoodElfArcherWalk, kWoodElfArcherIdle, 0},
    {0x200, kWoodElfSpearIdle, kWoodElfSoldierJog, kWoodElfSoldierWalk, kWoodElfSpearIdle, kWoodElfSpearAttack},
    {0x4000, kWoodElfScoutIdle, kWoodElfScoutJog, kWoodElfScoutWalk, kWoodElfScoutIdle1, kWoodElfScoutKick},
};
// The gear thrown off at death: two chunk masks and the body's group that
// hides what was thrown.
struct DeathGear {
  // Each mask becomes one thrown prop in dropItem; bodyGroup is then added to the body's own chunk
  // selection.
  long first, second;
  int bodyGroup;
};
constexpr DeathGear kDeathGear[4] = {
    {0x34000000L, 0x40000000L, 0x800},
    {0x1800000L, 0x2000000L, 0x1000},
    {0x34000000L, 0x180000L, 0x2000},
    {0x1800000L, 0x2000000L, 0x1000},
};
// Where its bow looses from, above its feet.
constexpr float kBowHeight = 58.0f;
// In units per second: moveArrow's step of 0.02 s makes it 8 units a frame.
constexpr float kArrowSpeed = 400.0f;

// A type outside 0 to 3 falls back to the swordsman's row, so the lookup stays inside the table.
const TypeRows& rowsOf(int type) { return kRows[type >= 0 && type < 4 ? type : 0]; }
}  // namespace

WoodElfSoldier::WoodElfSoldier(Point3 position, short y, char** tagList, char* name)
    : Creature(position, y, wesResourceMap, 10.0f, tagList) {
  // Gives 4 to 17 health.
  health = maxHealth = static_cast<float>(4 + eRand() % 14);
  cullRadius = 40;
  speed = 100.0f;
  turnSpeed = 1.2f;
  radius = 20.0f;
  creatureFlags |= kCreatureBleeds | kCreatureSoundLeather;
  flags |= kObjFriendly;
  state = 0;
  m_arrowFlying = 0;
  setParameters(2.0f, 2.0f, 0.3f, 0.3f, 1.0f, 1);
  // On the players' side for good.
  charmTime = -1;
  // The draw favours swordsmen: a third come out as 0 at once, and two thirds of the rest are
  // turned back to 0. That makes 7 in 9 swordsmen and 1 in 9 each of archers and spearmen; the
  // draw by itself never gives a scout.
  int type = static_cast<int>(eRand() % 3);
  if (type != 0 && eRand() % 3 != 0) type = 0;
  m_type = soldierVariantOf(name, kWoodElfTypes, type);
  initType();
  kindStartIdle(this, rowsOf(m_type).idle);
  setState(kStateIdle);
  // Must follow setState, which has just set an idle time. With zero the first idle is over as
  // soon as the clock has moved on.
  stateTimer = 0;
  // A scout is active from the start. The others begin on the slow list, and msg_run goes no
  // further than its activation check until they are active.
  if (m_type == kWoodElfScout) {
    active = 1;
    objectAddToRunList(this);
  } else {
    objectAddToSlowRunList(this);
  }
  // Each bit is followed by its time in the row. msg_run reads bit 1 as the moment a blow lands or
  // an arrow leaves, bit 2 as the moment the next arrow appears on the bow, and bit 16 as the
  // moment for the death decal.
  setAnimEventFlags(kWoodElfSoldierAttack, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kWoodElfArcherShot, 1, 0.48f, 2, 1.1f, 0, 0, 0, 0);
  setAnimEventFlags(kWoodElfArcherEdgeShot, 1, 3.15f, 2, 3.9f, 0, 0, 0, 0);
  setAnimEventFlags(kWoodElfScoutShot, 1, 0.3f, 2, 1.5f, 0, 0, 0, 0);
  setAnimEventFlags(kWoodElfSpearAttack, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kWoodElfScoutKick, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kWoodElfDeath, 16, 0.5f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

WoodElfSoldier::~WoodElfSoldier() { listDestroy(&m_commander); }

// The pairing link is made again one way, like the enemy's: the copy guards
// (or is guarded by) the same partner without the partner knowing it.
GameObject* WoodElfSoldier::clone() {
  WoodElfSoldier* copy = soldierCopy(*this);
  if (copy) kindLink(&copy->m_commander, partner());
  return copy;
}

// Sets the chunk selection outright, so bits added later, such as the hidden arrow or the thrown
// gear, would be lost by calling it again. An archer also enters the registry here, which is what
// lets spearmen find it.
void WoodElfSoldier::initType() {
  chunkSelection = rowsOf(m_type).chunks;
  if (m_type == kWoodElfArcher) addCommander();
  setActiveChunks();
}

// ---- pairing ------------------------------------------------------------------------------

void WoodElfSoldier::addCommander() { m_commanderList.add(this); }
void WoodElfSoldier::deleteCommander() { m_commanderList.remove(this); }
WoodElfSoldier* WoodElfSoldier::findCommander() { return m_commanderList.find(this); }
// Called on each idle frame of a spearman without a valid partner, so pairing is retried until an
// archer is free.
int WoodElfSoldier::joinCommander() { return m_commanderList.join(this) ? 1 : 0; }
void WoodElfSoldier::leaveCommander() { m_commanderList.leave(this); }
int WoodElfSoldier::commanderValid() const { return m_commanderList.valid(this) ? 1 : 0; }
// May only be followed after commanderValid has said yes, as the pursuit state does.
WoodElfSoldier* WoodElfSoldier::partner() const { return static_cast<WoodElfSoldier*>(kindLinked(m_commander)); }

// ---- edges and the arrow shot over them ----------------------------------------------------

namespace {
// Quarter turns, with 65536 units to the circle: +x, +y, -x, -y. The half turn is 32767 because
// 32768 does not fit a short.
constexpr short kEdgeProbes[4] = {0, 16384, 32767, -16384};
constexpr float kEdgeReach = 30.0f;
constexpr float kEdgeDrop = 100.0f;

// Without a world there is no drop.
bool dropAt(const Creature* c, Point3 p) {
  return world && worldFindStandHeight(world, p, 10.0f) < c->pos.z - kEdgeDrop;
}
Point3 probePoint(const Creature* c, short a) {
  return {c->pos.x + kEdgeReach * icos(a), c->pos.y + kEdgeReach * isin(a), c->pos.z};
}
}  // namespace

int WoodElfSoldier::bNextToEdge() {
  if (mode != 0) return 0;
  for (short a : kEdgeProbes)
    if (dropAt(this, probePoint(this, a))) return 1;
  return 0;
}

// Faces the first probe that finds a drop, in the order of kEdgeProbes, and leaves that point in
// `destination`. If none finds one, it turns to whatever `destination` held before. Wandering
// picks a new destination on entry, so overwriting it here does no harm.
void WoodElfSoldier::TurnToFaceEdge() {
  for (short a : kEdgeProbes) {
    const Point3 p = probePoint(this, a);
    if (dropAt(this, p)) {
      destination = p;
      break;
    }
  }
  turnToFace(0, destination);
}

Point3 WoodElfSoldier::FindEdgePos() { return pos; }

// Each frame moves 8 units along the yaw and about 5.7 down (8 times the sine of 45 degrees). The
// test below is against height zero of the world, not the ground: loosed at z 58 it lasts 11
// frames, loosed at z 258 it lasts 46.
void WoodElfSoldier::moveArrow() {
  if (!m_arrowFlying) return;
  const float k = kArrowSpeed * 0.02f;
  m_arrowPos.x += icos(m_arrowYaw) * k;
  m_arrowPos.y += isin(m_arrowYaw) * k;
  m_arrowPos.z += isin(-8192) * k;
  // It falls out of sight wherever the ground is.
  if (m_arrowPos.z < 0.0f) m_arrowFlying = 0;
}

void WoodElfSoldier::drawArrow() {
  if (!m_arrowFlying) return;
  // The picture comes from the shared item table, not from this class's own arrow rows. While that
  // model is unresolved the arrow flies on undrawn.
  const item::proxyMesh& arrow = item::globalItem[0];
  if (!arrow.resolvedModel) return;
  Matrix34 m;
  // The model is turned back a quarter turn from the flight yaw, then tipped by 7192 units, about
  // 39.5 degrees.
  matMakeTransYaw(&m, m_arrowPos, static_cast<short>(m_arrowYaw - 16384));
  matRot(&m, 0, -7192);
  modelDraw(arrow.resolvedModel, arrow.resolvedTexture, 3, m_arrowPos, &m, nullptr, ~0UL, nullptr, 0);
}

// The bit works in reverse: the group hides the arrow, so showing it clears the bit. The selection
// takes effect through setActiveChunks.
void WoodElfSoldier::showArrow(bool shown) {
  if (shown) chunkSelection &= ~kWoodElfArrowHidden;
  else chunkSelection |= kWoodElfArrowHidden;
  setActiveChunks();
}

// ---- drops --------------------------------------------------------------------------------

void WoodElfSoldier::dropItem(int) {
  // Makes two props from the body's own model, each limited to one mask and posed from the current
  // animation. That is why setState calls this before it blends in the death row.
  const DeathGear& g = kDeathGear[m_type >= 0 && m_type < 4 ? m_type : 0];
  auto* body = static_cast<_modelHeader*>(resource(kWoodElfModel));
  for (long mask : {g.first, g.second})
    creatureNew<PhProp>(pos, static_cast<short>(yaw), body, static_cast<AnimationState*>(&anim), wesResourceMap[0].name,
                        wesResourceMap[kWoodElfModel].name, wesResourceMap[kWoodElfTexture].name, mask, 0x4001,
                        static_cast<item::description*>(nullptr), 1.0f);
  chunkSelection |= g.bodyGroup;
  setActiveChunks();
}

// ---- shooting -----------------------------------------------------------------------------

void WoodElfSoldier::looseArrow(Point3 start, short shot, Point3 velocity) {
  soldierSwish(this);
  // An arrow gets the full minimum damage but only half the maximum.
  soldierLooseArrow(this, kArrowPlain, start, start, shot, velocity, minDamage, maxDamage / 2);
}

void WoodElfSoldier::shoot(GameObject* e) {
  const Point3 aim = {e->pos.x, e->pos.y, e->pos.z + 0.5f * e->height};
  const Point3 start = {pos.x, pos.y, pos.z + kBowHeight};
  // The difference is cut to a short so that it takes the short way round: yaw 32000 and lead
  // -32000 differ by -64000, which becomes 1536. The clamp then allows at most 1000 units, about
  // 5.5 degrees, away from where the body faces.
  int turn = static_cast<short>(creatureFindLeadYaw(e, kArrowSpeed) - yaw);
  turn = turn > 1000 ? 1000 : turn < -1000 ? -1000 : turn;
  const short shot = soldierSpreadYaw(this, static_cast<short>(yaw + turn));
  const Point3 dir = kindNormalise(kindSub(aim, start));
  const int r = randNext(&syncRandState);
  // The horizontal speed stays 400 whatever the slope; only the vertical part follows the aim,
  // with -30 to 29 units per second of scatter.
  const Point3 v = {icos(shot) * kArrowSpeed, isin(shot) * kArrowSpeed,
                    kArrowSpeed * dir.z + static_cast<float>(r % 60 - 30)};
  looseArrow(start, shot, v);
}

void WoodElfSoldier::msg_trigger(int on) {
  if (findTagString("dialogScript", 0)) {
    Creature::msg_trigger(on);
    return;
  }
  // With no dialog script any trigger, on or off, looses a flat shot along the facing and leaves
  // the state alone. The arrow shows on the bow again at the next bit 2 event of a shooting state.
  showArrow(false);
  looseArrow({pos.x, pos.y, pos.z + kBowHeight}, static_cast<short>(yaw),
             {icos(yaw) * kArrowSpeed, isin(yaw) * kArrowSpeed, 0.0f});
}

void WoodElfSoldier::msg_hurt(float damage, GameObject* attacker, int kinds) {
  Creature::msg_hurt(damage, attacker, kinds);
}

// ---- behaviour ----------------------------------------------------------------------------

bool WoodElfSoldier::near() { return enemySighted(16000); }

void WoodElfSoldier::msg_run() {
  _modelHeader* body = getModel();
  newDamageHandler(body);
  if (everyFrame(body)) return;
  objectActivationCheck(600);
  if (!active) return;
  // These bits hold for this frame only, so the states below must act on them at once.
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.2f);
  updateEnemy();
  moveArrow();
  GameObject* e = enemyObject();
  const bool burning = fireLevel > 0.0f;
  // standThenPlay adds its row with flag 8, and the state's flags are gathered from its
  // components, so this stays true until the one-shot has gone.
  const bool oneShot = anim.flags & 8;
  // The close blow of each type, and the archer's and scout's shot.
  auto inReach = [&]() -> int {
    // Zero means nothing is in reach. The scout's kick is tested before its bow, so an enemy 50
    // units ahead is kicked rather than shot.
    switch (m_type) {
      case kWoodElfScout:
        if (enemyInZone(60.0f, 3000)) return kWoodElfMelee;
        return enemyInZone(400.0f, 6000) ? kWoodElfShoot : 0;
      case kWoodElfArcher:
        return enemyInZone(400.0f, 6000) ? kWoodElfShoot : 0;
      case kWoodElfSpearman:
        return enemyInZone(70.0f, 2000) ? kWoodElfMelee : 0;
      default:
        return enemyInZone(60.0f, 3000) ? kWoodElfMelee : 0;
    }
  };
  auto countedDown = [&] { return creatureSwingOver(this); };
  if (kindRunHurtOrStun(this, kStateIdle)) return;
  switch (state) {
    case kStateIdle:
      if (m_type == kWoodElfSpearman && !commanderValid()) joinCommander();
      if (burning) setState(kWoodElfPanic);
      else if (near()) setState(kStatePursue);
      else if (bFarFromHome()) setState(kStateWander);
      else if (clock > stateTimer)
        setState(m_type == kWoodElfArcher && bNextToEdge() ? int{kWoodElfEdgeShot} : int{kStateWander});
      break;
    case kStateWander:
      // A sighted enemy leads to idle first; the idle state starts the pursuit on the next frame.
      if (burning) setState(kWoodElfPanic);
      else if (near()) setState(kStateIdle);
      else if (steerToPosition(destination) || clock > stateTimer) setState(kStateIdle);
      break;
    case 2:
      if (near()) setState(kStateIdle);
      else if (!smartWander()) setState(kStateIdle);
      break;
    case kStatePursue: {
      if (!e) {
        setState(kStateIdle);
        break;
      }
      if (burning) {
        setState(kWoodElfPanic);
        break;
      }
      // While paired, the spearman leaves the pursuit here and does not reach the attack test
      // below.
      if (m_type == kWoodElfSpearman && commanderValid()) {
        // Between its archer and the enemy.
        WoodElfSoldier* p = partner();
        // The post is 50 units from the archer towards the enemy: with the archer at the origin
        // and the enemy at (300, 400) it is (30, 40).
        const Point3 guard = kindAdd(p->pos, kindScale(kindNormalise(kindSub(e->pos, p->pos)), 50.0f));
        if (steerToPosition(guard)) setState(kWoodElfGuard);
        break;
      }
      if (const int s = inReach()) {
        setState(s);
      } else if (m_type == kWoodElfArcher || m_type == kWoodElfScout) {
        // Swordsmen and spearmen steer straight at the enemy instead. Once it is within blow
        // distance on any side they only turn, because the blow was refused for the angle and
        // walking on would run into it.
        steerAndRouteToEnemy();
      } else if (enemyInZone(m_type == kWoodElfSpearman ? 70.0f : 60.0f, 32767)) {
        turnToFaceEnemy();
      } else {
        steerToPosition(e->pos);
      }
      break;
    }
    case kStatePursueIdle: {
      // From the hold only a blow: the scout's bow waits for the pursuit.
      const int s = inReach();
      if (s && !(m_type == kWoodElfScout && s == kWoodElfShoot)) setState(s);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    }
    case kWoodElfMelee:
      if (e && (events & 1))
        produceMeleeDamage(60.0f, minDamage, maxDamage, attackRating, 0x40008, nullptr);
      if (oneShot) {
        if (e) turnToFaceEnemy();
      } else if (countedDown()) {
        setState(kStatePursue);
      }
      break;
    case kWoodElfPanic:
      // A soldier still burning when the time is up goes through idle straight back into panic.
      if (clock < stateTimer) flee2(this);
      else setState(kStateIdle);
      break;
    case kStateDead:
      leaveRunListWhenDeathEnds();
      if ((events & 16) && !(flags & kObjNoGridDraw)) soldierDeathDecal(this, 20.0f, 20, 10);
      break;
    case kWoodElfGuard:
      if (!e) {
        setState(kStateIdle);
        break;
      }
      turnToFaceEnemy();
      if (clock > stateTimer) setState(kStatePursue);
      break;
    case kWoodElfEdgeShot:
      if (events & 1) {
        showArrow(false);
        soldierSwish(this);
        // Starts the arrow in the members from bow height; no looseArrow call is made for this
        // shot.
        m_arrowPos = {pos.x, pos.y, pos.z + kBowHeight};
        m_arrowYaw = static_cast<int16_t>(yaw);
        m_arrowFlying = 1;
      }
      if (events & 2) showArrow(true);
      if (oneShot) TurnToFaceEdge();
      else if (countedDown()) setState(kStateIdle);
      break;
    case kWoodElfShoot:
      if (e) {
        if (events & 1) {
          showArrow(false);
          shoot(e);
        }
        if (events & 2) showArrow(true);
        if (oneShot) turnToFace(0, {e->pos.x, e->pos.y, e->pos.z + 0.5f * e->height});
      }
      // Outside the test for an enemy, so that the state still ends when the target vanishes
      // during the shot.
      if (countedDown()) setState(kStatePursue);
      break;
    default:
      break;
  }
}

void WoodElfSoldier::setState(int s) {
  // The shared step gets the address of `s` and may replace the state asked for; true means it has
  // dealt with the request.
  if (setStateProcessing(&s)) return;
  const TypeRows& rows = rowsOf(m_type);
  // The stance goes in first so that the one-shot lies above it and has a pose to blend back into
  // when it ends.
  auto standThenPlay = [&](int stand, int row, int flags) {
    creatureBlendRow(this, stand, 0.1f, 3);
    creatureOneShotRow(this, row, 0.1f, 0.1f, flags);
  };
  auto walkRow = [&]() { return m_type == kWoodElfArcher ? kWoodElfArcherWalk : kWoodElfSoldierWalk; };
  if (s == kStateHit) {
    // A stun or a blow already swinging outlasts the hit; only the spearman
    // shows one, behind its shield.
    if (state == kStateStunned || (state == kWoodElfMelee && (anim.flags & 8))) return;
    // For the other types `state` is left as it was, so a hit does not interrupt what they are
    // doing.
    if (m_type != kWoodElfSpearman) return;
    creatureOneShotRow(this, kWoodElfSpearHit, 0.1f, 0.1f, 0x10);
    creatureFlags &= ~kCreatureFrontalBlock;
    state = static_cast<int16_t>(s);
    return;
  }
  // Cleared on the way into each state handled below; kWoodElfGuard sets it again, so the shield
  // is dropped on leaving the guard.
  creatureFlags &= ~kCreatureFrontalBlock;
  switch (s) {
    case kStateIdle:
      // An archer at a drop waits 0 to 49 ticks before its next shot, the others 100 to 199.
      stateTimer = m_type == kWoodElfArcher && bNextToEdge() ? clock + static_cast<int>(eRand() % 50)
                                                             : clock + 100 + static_cast<int>(eRand() % 100);
      creatureBlendRow(this, rows.idle, 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(300);
      speed = 100.0f;
      if (m_type == kWoodElfScout) {
        speed = 150.0f;
        creatureBlendRow(this, kWoodElfScoutJog, 0.3f, 0x803);
      } else {
        creatureBlendRow(this, walkRow(), 0.3f, 0x803);
      }
      // Puts the walk on the common frame count so that soldiers with the same row step together.
      // It changes the components already present, so it must follow the blend.
      animGlobalSync(&anim);
      stateTimer = clock + 250 + static_cast<int>(eRand() % 100);
      break;
    case 2:
      resetRouting();
      speed = 100.0f;
      creatureBlendRow(this, m_type == kWoodElfScout ? int{kWoodElfScoutWalk} : walkRow(), 0.3f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      if (m_type == kWoodElfArcher) {
        speed = 100.0f;
        creatureBlendRow(this, kWoodElfArcherWalk, 0.3f, 0x803);
      } else {
        speed = 150.0f;
        creatureBlendRow(this, m_type == kWoodElfScout ? int{kWoodElfScoutJog} : int{kWoodElfSoldierJog}, 0.3f, 0x803);
      }
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
      creatureBlendRow(this, rows.readyIdle, 0.1f, 3);
      break;
    case kWoodElfMelee:
      // Row 0 is the lump's own name, not an animation, so a type without a blow must not get as
      // far as playing it.
      if (rows.blow) standThenPlay(rows.readyIdle, rows.blow, 8);
      // Unlike the idle and wander timers this is a small count, not a clock time, and msg_run
      // does not compare it with the clock.
      stateTimer = static_cast<int>(eRand() & 7);
      break;
    case kWoodElfPanic:
      resetRouting();
      speed = 150.0f;
      creatureBlendRow(this,
                       m_type == kWoodElfArcher  ? int{kWoodElfArcherJog}
                       : m_type == kWoodElfScout ? int{kWoodElfScoutJog}
                                                 : int{kWoodElfSoldierJog},
                       0.3f, 0x803);
      stateTimer = clock + 100;
      animGlobalSync(&anim);
      break;
    case kStateStunned:
      creatureBlendRow(this, rows.idle, 0.3f, 3);
      break;
    case kStateDead:
      // The order matters: the pair is broken first, the gear takes its pose from the animation
      // still playing, and only then does the death row replace it.
      if (commanderValid()) leaveCommander();
      if (!(flags & kObjNoGridDraw)) dropItem(1);
      creatureBlendRow(this, kWoodElfDeath, 0.3f, 6);
      dropTreasure(pos, yaw, 36, 2, 1.6f, 0.6f, 1.6f, 0.25f, nullptr);
      // Written before death() so that the call finds the soldier already dead; the return avoids
      // touching `state` afterwards.
      state = static_cast<int16_t>(s);
      death();
      return;
    case kWoodElfGuard:
      creatureBlendRow(this, kWoodElfSpearBlock, 0.3f, 3);
      stateTimer = clock + 50;
      creatureFlags |= kCreatureFrontalBlock;
      break;
    case kWoodElfEdgeShot:
      standThenPlay(kWoodElfArcherIdle, kWoodElfArcherEdgeShot, 8);
      stateTimer = 50 + static_cast<int>(eRand() % 50);
      break;
    case kWoodElfShoot:
      if (m_type == kWoodElfScout) standThenPlay(kWoodElfScoutIdle1, kWoodElfScoutShot, 8);
      else standThenPlay(kWoodElfArcherIdle, kWoodElfArcherShot, 8);
      stateTimer = 8 + static_cast<int>(eRand() & 7);
      break;
    default:
      break;
  }
  // Written last, because the hit test above needs the state being left.
  state = static_cast<int16_t>(s);
}

void WoodElfSoldier::msg_draw() {
  draw(getModel(), static_cast<_texture*>(resource(kWoodElfTexture)), nullptr);
  drawArrow();
}

GameObject* makeWoodElfSoldier(Point3 pos, short yaw, char** tags, char* name) {
  return soldierMake<WoodElfSoldier>(pos, yaw, tags, name);
}
