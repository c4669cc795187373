/*
 * Drives a heavy melee creature as a state machine on top of its animation clips. msg_run advances
 * the current clip, moves the body by its root motion, refreshes the enemy and then runs the case
 * for the state; setState starts the clip of a new state. Event bits placed on the clips in the
 * constructor decide when a blow lands, and swingHits or runRush turns them into damage. The rush
 * is the exception: runRush advances its own clip, because it may skip ahead to the slam.
 */
#include "gamecore/creatures2/superorc.h"

#include <cmath>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures2/soldierkit.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/sound/sound.h"

GameObject::resourceMap superorcResourceMap[] = {
    {"superorc.lmp"}, {"superorc.vif"}, {"superorc.tex"}, {"atak1.anm"},    {"atak2.anm"},    {"atakrush.anm"},
    {"atakwlk.anm"},  {"idle1.anm"},    {"idle2.anm"},    {"talk.anm"},     {"taunt.anm"},    {"walk.anm"},
    {"playdead.anm"}, {"wakeup.anm"},   {"dead.anm"},     {"cleever.vif"},  {"cleever.tex"},  {nullptr}};

ParticleDef SuperOrc::slamParticle(0, 15, 225, 255, 0, 5, 150, 0, -8.0f, 15.0f, 0.0f, 2, 2, 6, nullptr);

// It drops the bosses' treasure list, but is no boss to the slowing and
// exact-class tests.
static CreatureClassRegistration superOrcRole(typeid(SuperOrc), kRoleBossDrops);

namespace {
// The cleaver's flash and the slam's light: a pale blue.
constexpr int16_t kSlamBlue[4] = {110, 183, 255, 100};
constexpr char kMeterKey[] = "SuperOrc";

// Height is left out: an enemy straight overhead counts as 0 away.
float groundDistance(const GameObject* a, const GameObject* b) {
  return std::hypot(b->pos.x - a->pos.x, b->pos.y - a->pos.y);
}
}  // namespace

SuperOrc::SuperOrc(Point3 position, short y, char** tagList)
    : Creature(position, y, superorcResourceMap, 10.0f, tagList) {
  soldierPrepareWeaponItem(&m_weaponItem);
  cullRadius = 80;
  radius = 20.0f;
  creatureType = 9;
  turnSpeed = 1.2f;
  scale = 1.3f;
  creatureFlags |= kCreatureNoBodyEffects | kCreatureSoundPlate;
  // Root motion alone carries it.
  speed = 0.0f;
  state = 0;
  m_rushFromFar = 0;
  m_nextRush = 0;
  m_rushTime = 0.0f;
  setParameters(24.0f, 1.4f, 1.95f, 4.2f, 10.5f, 1);
  chunkSelection = 0;
  setActiveChunks();
  animInitState(&anim);
  if (AnimationHeader* idle = animationRow(kSuperOrcIdle2)) animAdd(&anim, idle, kAnimLoop);
  objectAddToSlowRunList(this);
  // Each pair is an event bit and its time in the clip. The bits must agree with the masks msg_run
  // gives swingHits: kSuperOrcAttack2 raises 1, 2 and 4, hence mask 7, and a bit outside the mask
  // strikes no blow.
  setAnimEventFlags(kSuperOrcAttack1, 1, 0.1f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kSuperOrcAttack2, 1, 0.3f, 2, 0.8f, 4, 1.3f, 0, 0);
  setAnimEventFlags(kSuperOrcRushAnim, 1, 1.05f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kSuperOrcWalkAttack, 1, 0.3f, 2, 0.7f, 0, 0, 0, 0);
  for (float& r : resistances) r = 0.5f;
  finishConstruction();
}

GameObject* SuperOrc::clone() { return soldierCopy(*this); }

void SuperOrc::msg_trigger(int) { soldierBossMusic(this, kMeterKey, "mx_boss_generic%d_l.vag"); }

void SuperOrc::msg_hurt(float damage, GameObject* attacker, int kinds) {
  Creature::msg_hurt(damage, attacker, kinds);
  // That level keeps its meter for a fight of its own.
  soldierBossMeter(this, kMeterKey, "gothic1");
}

void SuperOrc::glowCleaver() {
  for (int i = 0; i < 4; ++i) m_weaponItem.haloColor[i] = m_weaponItem.haloColor2[i] = kSlamBlue[i];
}

void SuperOrc::superorcSlamEffect(Creature* victim, int row) {
  if (!victim) return;
  auto* own = static_cast<_modelHeader*>(resource(row));
  _modelHeader* theirs = victim->getModel();
  // A model without shadow points gives no point to stream from or to: no
  // dust at all.
  for (int i = 0; i < 100; ++i) {
    Point3 from, to;
    if (!soldierShadowPoint(this, own, &anim, pos, yaw, scale, &from)) break;
    if (!soldierShadowPoint(this, theirs, &victim->anim, victim->pos, victim->yaw, victim->scale, &to)) break;
    // Each particle starts on the victim and flies on along the line from the orc's body, so the
    // dust streams away from the orc.
    Point3 v = kindScale(kindNormalise(kindSub(to, from)), 30.0f);
    P_AddParticle(&slamParticle, &to, &v, 0.0f);
  }
  for (int i = 0; i < 4; ++i) glowColour[i] = flashColour[i] = kSlamBlue[i];
  // The light repeats kSlamBlue's four numbers as floats, so a change of colour has to be made in
  // both places.
  creatureNew<LightEffect>(Point3{pos.x, pos.y, pos.z + 44.0f}, 110.0f, 183.0f, 255.0f, 100.0f, 0.0f, 0.0f, 0.0f,
                           0.0f, 120.0f, 60.0f, 0.5f, 1.2f, nullptr, 0);
}

void SuperOrc::swingHits(int reach, int events, int eventMask) {
  if (!(events & eventMask)) return;
  // Each event of the swing is a blow of its own.
  for (int bit = 1; bit <= 4; bit <<= 1) {
    if (!(events & eventMask & bit)) continue;
    glowCleaver();
    // With events 3 and mask 3 the loop strikes twice in one frame, each blow rolling anew for the
    // extra 0x40000 bit: 50 in 100 for kSuperOrcSwing, 40 for the other swings.
    const int percent = state == kSuperOrcSwing ? 50 : 40;
    const int kinds = static_cast<int>(eRand() % 100) < percent ? 0x40008 : 8;
    produceMeleeDamage(static_cast<float>(reach), minDamage, maxDamage, attackRating, kinds, nullptr);
  }
}

void SuperOrc::runRush(GameObject* e) {
  // Renewed on each frame of the rush that has an enemy, so the pause counts from the rush's end
  // and not from its start.
  if (e) m_nextRush = frameNm + kSuperOrcRushPause;
  int events;
  if (e && groundDistance(this, e) < 36.0f && m_rushTime < kSuperOrcSlamTime) {
    // Already beside the enemy: straight to the slam, without the run-up's
    // ground.
    Point2 dropped{0, 0};
    short droppedYaw = 0;
    // Plays the rest of the way to the slam in one step; storing the slam time in m_rushTime below
    // keeps this branch to once per rush.
    events = active ? animAdvanceAnimationTime(&anim, kSuperOrcSlamTime - m_rushTime, &pos, &dropped, &droppedYaw) : 0;
    // move2 below runs on this path as well; zeroed root motion keeps the skipped stretch from
    // carrying the orc past the enemy.
    rootMotion = {0, 0};
    rootYaw = 0;
    m_rushTime = kSuperOrcSlamTime;
  } else {
    const bool slowed = slowAmount >= 1 && slowAmount <= 50;
    events = creatureAdvanceAnimation(1.0f);
    // Keeps the clock that the shortcut above measures from: a slowAmount of 25 adds 25 * 0.02 =
    // 0.5 a frame, and 50 adds nothing.
    m_rushTime += slowed ? static_cast<float>(50 - slowAmount) * 0.02f : 1.0f;
  }
  slideBack(0.4f);
  move2({0, 0, 0});
  // Distance is tested at the moment of the event, so an enemy who is 50 or more away by then
  // escapes the slam and its effects.
  if (e && (events & 1) && groundDistance(this, e) < 50.0f) {
    superorcSlamEffect(dynamic_cast<Creature*>(e), kSuperOrcModel);
    glowCleaver();
    produceMeleeDamage(50.0f, 2 * minDamage, 2 * maxDamage, attackRating, m_rushFromFar ? 0x100048 : 0x80008,
                       nullptr);
  }
  // A clear bit 8 in anim.flags is taken as the end of the clip, here and in msg_run.
  if (anim.flags & 8) {
    if (e) turnToFaceEnemy();
  } else {
    // Only a rush from afar earns a taunt.
    setState(m_rushFromFar && eRand() % 100 < 30 ? int{kSuperOrcTaunt} : int{kStatePursue});
  }
}

void SuperOrc::msg_run() {
  _modelHeader* body = getModel();
  newDamageHandler(body);
  if (everyFrame(body)) return;
  objectActivationCheck(600);
  int events = 0;
  // runRush advances and moves for itself; doing it here too would step the rush twice a frame and
  // keep this step's events from reaching it.
  if (state != kSuperOrcRush) {
    events = creatureAdvanceAnimation(1.0f);
    slideBack(0.4f);
    move2({0, 0, 0});
  }
  updateEnemy();
  GameObject* e = enemyObject();
  const float r = radius;
  auto chance65 = [&] { return eRand() % 100 < 65; };
  auto swingUntilDone = [&](int reach, int mask) {
    swingHits(reach, events, mask);
    if (anim.flags & 8) {
      if (e) turnToFaceEnemy();
    } else {
      setState(kStatePursue);
    }
  };
  if (kindRunHurtOrStun(this, kStateIdle)) return;
  switch (state) {
    case kStateIdle:
      if (enemySighted(16000)) setState(kStatePursue);
      break;
    case kStateWander:
      if (enemySighted(16000)) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue:
      // The first test that passes decides, so their order matters. With the radius of 20 the
      // reaches are 70, 110, 90 and 240. The first swing named on a line is taken in 65 of 100
      // cases, and the rush, tried last, also waits for m_nextRush.
      if (!e) setState(kStateIdle);
      else if (enemyInZone(r + 50.0f, 11000)) setState(chance65() ? kSuperOrcSwing : kSuperOrcHeavySwing);
      else if (enemyInZone(r + 90.0f, 5500)) setState(chance65() ? kSuperOrcWalkingSwing : kSuperOrcSwing);
      else if (enemyInZone(r + 70.0f, 22000)) setState(chance65() ? kSuperOrcHeavySwing : kSuperOrcSwing);
      else if (enemyInZone(r + 220.0f, 3000) && frameNm >= m_nextRush) setState(kSuperOrcRush);
      else steerAndRouteToEnemy();
      break;
    case kStatePursueIdle:
      if (e && enemyInZone(r + 50.0f, 11000)) setState(kSuperOrcSwing);
      else if (e && enemyInZone(r + 70.0f, 22000)) setState(kSuperOrcHeavySwing);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kSuperOrcSwing:
      swingUntilDone(50, 1);
      break;
    case kSuperOrcHeavySwing:
      swingUntilDone(70, 7);
      break;
    case kSuperOrcWalkingSwing:
      swingUntilDone(90, 3);
      break;
    case kSuperOrcRush:
      runRush(e);
      break;
    case kSuperOrcTaunt:
      if (anim.flags & 8) {
        if (e) turnToFaceEnemy();
      } else {
        setState(kStatePursue);
      }
      break;
    case kStateDead:
      leaveRunListWhenDeathEnds();
      break;
    default:
      break;
  }
}

void SuperOrc::setState(int s) {
  if (setStateProcessing(&s)) return;
  auto standThenPlay = [&](int row) {
    creatureBlendRow(this, kSuperOrcIdle1, 0.1f, 3);
    creatureOneShotRow(this, row, 0.1f, 0.1f, 0x808);
  };
  switch (s) {
    case kStateIdle:
    case kStateStunned:
      creatureBlendRow(this, kSuperOrcIdle2, 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      creatureBlendRow(this, kSuperOrcWalk, 0.3f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      creatureBlendRow(this, kSuperOrcWalk, 0.3f, 0x803);
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
      creatureBlendRow(this, kSuperOrcIdle1, 0.1f, 3);
      break;
    case kSuperOrcSwing:
      standThenPlay(kSuperOrcAttack1);
      break;
    case kStateHit:
      // Blows never stop it, but one that lands during the taunt is answered
      // with the walking swing.
      if (state != kSuperOrcTaunt) return;
      // Rewriting s makes the assignment at the end store the walking swing, so msg_run plays out
      // its blows; a hit in any other state has already returned and leaves state alone.
      s = kSuperOrcWalkingSwing;
      standThenPlay(kSuperOrcWalkAttack);
      break;
    case kStateDead:
      creatureBlendRow(this, kSuperOrcPlayDead, 0.1f, 0xC);
      dropTreasure(pos, yaw, 36, 2, 3.0f, 1.0f, 3.0f, 1.0f, nullptr);
      // This case returns early, so it has to store the state itself, and does so before death()
      // runs.
      state = static_cast<int16_t>(s);
      death();
      soundFadeStream(0);
      return;
    case kSuperOrcRush:
      // Judged once, at the start, since the run closes the gap: from 150 away it is 1, from 100
      // it is 0. runRush reads it for the slam's kinds and the taunt.
      if (GameObject* e = enemyObject()) m_rushFromFar = groundDistance(this, e) > 120.0f ? 1 : 0;
      m_rushTime = 0.0f;
      standThenPlay(kSuperOrcRushAnim);
      break;
    case kSuperOrcHeavySwing:
      standThenPlay(kSuperOrcAttack2);
      break;
    case kSuperOrcTaunt:
      standThenPlay(kSuperOrcTauntAnim);
      break;
    case kSuperOrcWalkingSwing:
      standThenPlay(kSuperOrcWalkAttack);
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void SuperOrc::msg_draw() {
  _modelHeader* body = getModel();
  auto* cleaver = static_cast<_modelHeader*>(resource(kSuperOrcCleaver));
  if (cleaver)
    fxRunWeapon(&m_weaponItem, cleaver, &m_weaponFx, pos, yaw, body, &anim, 0.5f, state == kSuperOrcSwing, 0, scale,
                nullptr);
  // The body goes first because the held weapon is drawn with the record this returns.
  _drawRecord* record = draw(body, static_cast<_texture*>(resource(kSuperOrcTexture)), nullptr);
  soldierDrawHeldWeapon(this, cleaver, static_cast<_texture*>(resource(kSuperOrcCleaverTexture)), body, record,
                        &m_weaponItem);
}

GameObject* makeSuperOrc(Point3 pos, short yaw, char** tags) { return soldierMake<SuperOrc>(pos, yaw, tags); }
