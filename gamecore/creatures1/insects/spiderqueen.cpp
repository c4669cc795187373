/*
 * Runs a boss creature that picks its attacks by distance, angle and the attack before. While
 * pursuing, msg_run calls chooseAttack, setState starts the animation, and event bits set in the
 * constructor then time the bites, globs, pulls and camera shakes. Web, grab and slashes drag the
 * enemy in; grab and slashes do it through the enemy's own hurtForce, which must be cleared again
 * when the hold ends. Damage opens wounds at health thresholds, and these go on bleeding frame by
 * frame.
 */
#include "gamecore/creatures1/insects/spiderqueen.h"

#include <cmath>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures1/poisonglob.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/item.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/skills/registry.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"

GameObject::resourceMap spiderQueenResourceMap[] = {
    {"spidboss.lmp"},   {"spiderboss.vif"},  {"spiderboss.tex"},    {"aggression.anm"},  {"bite.anm"},
    {"death.anm"},      {"grabnbite.anm"},   {"hit_back.anm"},      {"hit_front.anm"},   {"hit_left.anm"},
    {"hit_right.anm"},  {"idle.anm"},        {"jump.anm"},          {"slashcenter.anm"}, {"slashleft.anm"},
    {"slashright.anm"}, {"spit.anm"},        {"tantrum.anm"},       {"walk.anm"},        {"webprep.anm"},
    {"webpull.anm"},    {"webshot.anm"},     {"projectile.vif"},    {"projectile.tex"},  {"projectile.anm"},
    {"spel_spidboss_spit.anm"}, {"spel_spidboss_spit_hit.anm"}, {nullptr}};

// Indexed by the model's attachment point. Wounds use points 2 to 7, so the first two entries are
// unused zeros that keep the index equal to the point number.
const uint32_t queenWoundChunks[8] = {0, 0, 0x8021041, 0x42082, 0x184104, 0x10208208, 0x3810410, 0x1400820};

// The falling drops of her wounds.
ParticleDef BloodDropParticle(39, 108, 40, 53, 40, 87, 19, 0, 10.5f, 1.2f, -4.65f, 3, 0, 6, nullptr);

static CreatureClassRegistration spiderQueenRole(typeid(SpiderQueen), kRoleBoss | kRoleBossDrops);

namespace {

constexpr const char* kMeterKey = "Skarreth";
constexpr int kFreshWound = 20;  // clock ticks a wound spurts hard

Point3 ahead(Point3 p, short yaw, float d) { return {p.x + icos(yaw) * d, p.y + isin(yaw) * d, p.z}; }

}  // namespace

SpiderQueen::SpiderQueen(Point3 position, short y, char** tagList)
    : Creature(position, y, spiderQueenResourceMap, 32.0f, tagList) {
  eRand();  // the two draws of the hit points the parameters replace
  eRand();
  yaw = y;
  cullRadius = 100;
  bornFrame = frameNm;
  creatureType = 19;
  speed = 120.0f;
  turnSpeed = 0.7f;
  radius = 70.0f;
  homeRange = 2000.0f;
  modelOffset = -50.0f;
  creatureFlags |= kCreatureSlimeGore | kCreatureNoBodyEffects | kCreatureSoundExoskeleton;
  resistances[2] = 1.0f;
  active = 0;
  state = 0;
  scale = 1.0f;  // her size is her own: the level's "Scale" does not change it
  lastAttack = 0;
  setParameters(68.0f, 1.4f, 4.0f, 4.2f, 10.5f, 1);
  kindStartIdle(this, kQueenIdle);
  setActiveChunks();
  objectAddToSlowRunList(this);
  // Each pair is an event bit and its mark in the animation. Spit raises bit 1 three times, and
  // spit() throws two globs a call, so one full attack throws six.
  setAnimEventFlags(kQueenSpitRow, 1, 0.3f, 1, 0.5f, 1, 0.7f, 0, 0);
  setAnimEventFlags(kQueenTantrumRow, 1, 1.3f, 1, 2.5f, 1, 2.6f, 0, 0);
  // Bit 1 comes twice because msg_run toggles holdFlag on it: the first turns tracking of the
  // enemy on, the second turns it off. Bit 2 between them is the camera shake.
  setAnimEventFlags(kQueenJumpRow, 1, 0.2f, 2, 0.9f, 1, 1.1f, 0, 0);
  setAnimEventFlags(kQueenWebShotRow, 1, 0.4f, 0, 0, 0, 0, 0, 0);
  for (int row = kQueenSlashCentreRow; row <= kQueenSlashRight; ++row)
    setAnimEventFlags(row, 1, 0.5f, 2, 1.5f, 0, 0, 0, 0);
  setAnimEventFlags(kQueenBiteRow, 1, 0.2f, 0, 0, 0, 0, 0, 0);
  // Bit 1 starts the hold, bit 2 delivers the poisoned bite and bit 4 lets go, so the bite falls
  // while the enemy is still being pulled.
  setAnimEventFlags(kQueenGrabRow, 1, 0.3f, 2, 1.3f, 4, 2.0f, 0, 0);
  setAnimEventFlags(kQueenDeath, 8, 6.0f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

SpiderQueen::~SpiderQueen() = default;

GameObject* SpiderQueen::clone() { return objectCopyOf(*this); }

// Without a model the result falls back to her own position and a zero direction, so callers need
// no check of their own. The direction pointer may be null.
Point3 SpiderQueen::attachment(int point, float size, Point3* direction) {
  Point3 p = pos, d = {0, 0, 0};
  if (_modelHeader* body = getModel()) modelGetCharAttachmentPos(body, pos, yaw, &anim, point, &p, &d, size);
  if (direction) *direction = d;
  return p;
}

// After either slash this stays false until another attack has replaced lastAttack, which keeps
// her from chaining pulls. A hurtForce other than zero means the enemy is already being pushed or
// pulled.
int SpiderQueen::canGrab() {
  GameObject* e = enemyObject();
  return lastAttack != kQueenSlashCentre && lastAttack != kQueenSideSlash && e && (e->flags & kObjCreature) &&
         static_cast<Creature*>(e)->hurtForce == 0.0f;
}

void SpiderQueen::msg_trigger(int) { kindStartBossFight(this, kMeterKey, "mx_boss_act1_spidboss_l.vag"); }

// The base class goes first so that the thresholds see the reduced health. One heavy blow can open
// several wounds at once, but each opens only once, since a woundTimes entry that is set is
// skipped from then on.
void SpiderQueen::msg_hurt(float damage, GameObject* attacker, int kinds) {
  if (mode != 0) return;
  Creature::msg_hurt(damage, attacker, kinds);
  for (int i = 2; i <= 7; ++i) {
    if (health > static_cast<float>(queenWoundThreshold(i)) || woundTimes[i] != 0) continue;
    woundTimes[i] = clock + kFreshWound;
    addEffect(3, attachment(i, scale));
    chunkSelection |= static_cast<int32_t>(queenWoundChunks[i]);
  }
  if (_modelHeader* body = getModel()) activeChunks = modelGetActiveChunks(body, chunkSelection);
  kindShowBossHealth(this, kMeterKey);
}

void SpiderQueen::msg_draw() {
  modelSetShadowScale(4.0f);
  draw(getModel(), static_cast<_texture*>(resource(kQueenTexture)), nullptr);
  modelResetOptionalParams();
}

// The poison range starts at the ramp value and is widened by up to a fifth of it: with v = 50 and
// a draw of 0.5 the spread is 5, giving 50 to 55. The direct damage uses her own stored range.
void SpiderQueen::poisonedHit(int attackFlags) {
  item::description poison;
  const int v = skills[kSkillPoisonWeapons]->evaluateCreatureRampAtRank(0, static_cast<int>(worldDifficulty));
  const int spread = static_cast<int>(static_cast<float>(v) * 0.2f * eRandf());
  kindAddAttribute(&poison, 23, v, v + spread);
  produceMeleeDamage(radius + 24.0f, minDamage, maxDamage, attackRating, attackFlags, &poison);
}

void SpiderQueen::pullEnemy(float k) {
  GameObject* e = enemyObject();
  if (!e) return;
  // This point in front of her serves only when there is no model; otherwise the attachment
  // position replaces it.
  Point3 jaws = ahead(pos, yaw, radius + e->radius + 30.0f);
  if (_modelHeader* body = getModel()) {
    Point3 d;
    modelGetCharAttachmentPos(body, pos, yaw, &anim, 0, &jaws, &d, 1.0f);
  }
  if (!(e->flags & kObjCreature)) return;
  auto* c = static_cast<Creature*>(e);
  const float dx = jaws.x - e->pos.x, dy = jaws.y - e->pos.y;
  // The pull grows with the flat distance to the jaws and fades as the enemy arrives. With offsets
  // of 30 and 40 the distance is 50, so k = 6 gives a force of 300. It is set afresh on each frame
  // of the hold.
  c->hurtForce = k * std::sqrt(dx * dx + dy * dy);
  c->hurtYaw = iatan2(dy, dx);
}

void SpiderQueen::releaseEnemy() {
  GameObject* e = enemyObject();
  if (e && (e->flags & kObjCreature)) static_cast<Creature*>(e)->hurtForce = 0.0f;
}

void SpiderQueen::spit() {
  Point3 aim = ahead(pos, yaw, 300.0f);
  if (enemyObject()) findEnemyLeadPosition(300.0f, &aim);
  Point3 mouth = ahead(pos, yaw, 85.0f);
  mouth.z += 36.0f;
  if (_modelHeader* body = getModel()) {
    Point3 d;
    modelGetCharAttachmentPos(body, pos, yaw, &anim, 0, &mouth, &d, 1.0f);
  }
  // The cast to short wraps the difference to the shorter way round: bearing -32000 less yaw 32000
  // is -64000, which becomes 1536. The clamp then keeps the shot within about 22 degrees of her
  // facing, whatever the enemy's bearing.
  short offAim = static_cast<short>(iatan2(aim.y - pos.y, aim.x - pos.x) - yaw);
  if (offAim > 4000) offAim = 4000;
  if (offAim < -4000) offAim = -4000;
  const int aimYaw = yaw + offAim;
  const float d = kindLength(kindSub(aim, pos));
  for (int i = 0; i < 2; ++i) {
    const short a = static_cast<short>(aimYaw + static_cast<int>(eRand() % 2000) - 1000);
    // Lift is proportional to distance because the flight lasts about d / 300 at the fixed forward
    // speed of 300. At d = 150 a draw of 100 gives a lift of 50.
    const float lift = static_cast<float>(75 + eRand() % 50) * d / 300.0f;
    const Point3 v = {300.0f * icos(a), 300.0f * isin(a), lift};
    const float size = 0.5f + 0.5f * eRandf();
    creatureNew<PoisonProjectile>(resMap, kQueenGlobModel, kQueenGlobTexture, kQueenGlobAnimation, kQueenGlobImpact,
                                  mouth, v, yaw - 16384, size, this);
  }
}

// The order of the tests is the priority. An enemy within 600 but outside the front half circle
// brings the jump, ahead of everything else. An enemy 200 away and dead ahead gets the web shot,
// at 4000 off her facing the grab, and at 240 away and 5500 off the side slash. Spit is what
// remains at web range when canGrab() says no, and walking comes last.
void SpiderQueen::chooseAttack() {
  if (state == kStatePursue && !enemyObject()) setState(kStateIdle);
  else if (enemyInZone(600.0f, 32767) && !enemyInZone(600.0f, 16384)) setState(kQueenJump);
  else if (enemyInZone(radius + 30.0f, 2000)) setState(kQueenBite);
  else if (canGrab() && enemyInZone(450.0f, 3000)) setState(kQueenWebShot);
  else if (canGrab() && enemyInZone(225.0f, 5000)) setState(kQueenGrab);
  else if (canGrab() && enemyInZone(250.0f, 5000)) setState(kQueenSlashCentre);
  else if (canGrab() && enemyInZone(250.0f, 6000)) setState(kQueenSideSlash);
  else if (enemyInZone(450.0f, 3000)) setState(kQueenSpit);
  else if (state == kStatePursue) steerAndRouteToEnemy();
  else if (bExitStatePersueIdle()) setState(kStatePursue);
}

// The hold starts only if nothing is moving the enemy yet, and that is tested on the event alone,
// since pullEnemy itself then makes hurtForce nonzero. When the swing ends the force is cleared,
// or the enemy would go on being dragged during pursuit.
void SpiderQueen::runSlash(int events) {
  GameObject* e = enemyObject();
  if ((events & 1) && e && (e->flags & kObjCreature) && static_cast<Creature*>(e)->hurtForce == 0.0f) holdFlag = 1;
  if (holdFlag && enemyInZone(250.0f, 5000)) pullEnemy(6.0f);
  if ((events & 2) && enemyInZone(radius + 30.0f, 2000)) poisonedHit(0x10004);
  if (!(anim.flags & 8)) {
    setState(kStatePursue);
    releaseEnemy();
  }
}

void SpiderQueen::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  // She acts every frame; her animation advances only while she is active.
  objectActivationCheck(1200);
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.0f);
  updateEnemy();
  web.run(anchor(), clock);
  web.draw(anchor());
  GameObject* e = enemyObject();
  switch (state) {
    case kStateIdle:
      if (enemyInZone(600.0f, 32767)) setState(kStatePursue);
      else if (stateTimer < clock) setState(kStateWander);
      break;
    case kStateWander:
      if (enemyInZone(600.0f, 32767)) setState(kStatePursue);
      else smartWander();
      break;
    case kStatePursue:
    case kStatePursueIdle:
      chooseAttack();
      break;
    case kQueenBite:
      if (e && (events & 1)) poisonedHit(0x90004);
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kStateHit:
      if (!(anim.flags & 16)) setState(kStatePursue);
      break;
    case kStateStunned:
      if (stunUntil < clock) setState(kStateIdle);
      break;
    case kStateDead:
      // Flag bit 2 marks the case where setState puts the death animation straight at its end, so
      // the shake, the floor mark and the fading of the stream are left out there.
      if ((events & 8) && !(flags & 2)) {
        gameSetCameraShake(false, 8.0f);
        floorAdd(pos, static_cast<short>(eRand()), 100.0f, 6, 1);
        soundFadeStream(0);
      }
      leaveRunListWhenDeathEnds();
      break;
    case kQueenWebShot:
      webShotFrame(this, web, anchor(), events & 1, kQueenWebPull);
      if (state == kQueenWebShot && !(anim.flags & 8) && web.endTime == 1) {
        // The shot is over and no line flew (no creature to shoot at): the
        // armed line would keep her here for ever.
        web.breakWeb();
        setState(kStatePursue);
      }
      break;
    case kQueenWebPull:
      webHoldFrame(this, web, radius + 50.0f, kQueenGrab);
      break;
    case kQueenGrab:
      if (e) {
        if (events & 1) holdFlag = 1;
        // Letting go is checked before the pull, so the frame that carries bit 4 does not set the
        // force again after clearing it.
        if (events & 4) {
          holdFlag = 0;
          releaseEnemy();
        }
        if (holdFlag) pullEnemy(15.0f);
        if (events & 2) poisonedHit(0x10004);
      }
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kQueenSlashCentre:
    case kQueenSideSlash:
      runSlash(events);
      break;
    case kQueenSpit:
      if (events & 1) spit();
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kQueenTantrum:
      if (events & 1) gameSetCameraShake(false, 4.0f);
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kQueenJump:
      if (events & 1) holdFlag = !holdFlag;
      if (events & 2) gameSetCameraShake(false, 5.0f);
      if (holdFlag && e) turnToFaceEnemy();
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    default:
      break;
  }
  runWounds();
}

// A wound bleeds every frame while fresh and then in about one frame in ten. The fresh spurt
// shrinks from 36 towards 0: opened at clock 500 it lasts until 520, and at 510 its strength is
// 18. Older wounds use a steady 16. Stains on the floor come only from fresh wounds.
void SpiderQueen::runWounds() {
  for (int i = 2; i <= 7; ++i) {
    const int t = woundTimes[i];
    if (t == 0) continue;
    const bool fresh = clock < t;
    if (!fresh && eRand() % 10 != 0) continue;
    Point3 d;
    Point3 p = attachment(i, scale, &d);
    d.z = 0.0f;
    const float spurt = fresh ? 36.0f * static_cast<float>(t - clock) / static_cast<float>(kFreshWound) : 16.0f;
    Point3 v = kindAdd(kindScale(d, spurt), kindScale(eRandv(), 2.0f));
    P_AddParticle(&BloodDropParticle, &p, &v, 0.0f);
    if (fresh && eRand() % 20 == 0) {
      const short turn = static_cast<short>(eRand());
      const float size = static_cast<float>(16 + (eRand() & 7));
      floorAdd({p.x, p.y, worldFindPointHeight(world, p) + 2.0f}, turn, size, 4 + (eRand() & 1), 0);
    }
  }
}

void SpiderQueen::setState(int s) {
  if (setStateProcessing(&s)) return;
  // Every accepted change of state puts the speed back to its base value.
  speed = 120.0f;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + 100 + static_cast<int>(eRand() % 250);
      blendToRow(kQueenIdle, 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      blendToRow(kQueenWalk, 0.3f, 3);
      break;
    case kStatePursue:
      resetRouting();
      blendToRow(kQueenWalk, 0.3f, 3);
      break;
    case kStatePursueIdle:
      blendToRow(kQueenIdle, 0.1f, 3);
      break;
    case kQueenBite:
      oneShotRow(kQueenBiteRow, 0.1f, 0.1f, 8);
      lastAttack = kQueenBite;
      break;
    case kStateHit: {
      // A jump, a stun, or a bite or spit under way is not interrupted.
      if (state == kStateStunned || state == kQueenJump ||
          ((state == kQueenBite || state == kQueenSpit) && (anim.flags & 8))) {
        // Writing the current state back into s leaves it unchanged by the store at the end, and
        // the animation under way plays on.
        s = state;
        break;
      }
      // A hit can cut off a grab or slash before its own release comes, so the enemy has to be let
      // go here.
      releaseEnemy();
      // The circle is split into four quarters by hurtYaw: 0 plays the back row, 16384 the right,
      // -16384 the left, and values near 32767 or -32768 keep the front row set as default.
      const int h = static_cast<short>(hurtYaw);
      int row = kQueenHitFront;
      if (h >= -8191 && h <= 8191) row = kQueenHitBack;
      else if (h >= 8193 && h <= 24575) row = kQueenHitRight;
      else if (h >= -24575 && h <= -8193) row = kQueenHitLeft;
      oneShotRow(row, 0.1f, 0.1f, 16);
      break;
    }
    case kStateStunned:
      blendToRow(kQueenIdle, 0.3f, 3);
      break;
    case kStateDead:
      radius = 65.0f;
      dropTreasure(ahead(pos, yaw, 60.0f), yaw, 36, 1, 6, 1, 6, 1, "venomsac");
      flags &= ~kObjPassable;
      blendToRow(kQueenDeath, 0.3f, 6);
      if (flags & 2) animSetToEnd(&anim);
      // Stored ahead of the common store below so that death() already finds her in the dead
      // state.
      state = static_cast<int16_t>(s);
      death();
      break;
    case kQueenWebShot:
      web.reset();
      // The pull row is laid under the one-shot, so it is what shows once the shot has finished.
      blendToRow(kQueenWebPullRow, 0.1f, 3);
      oneShotRow(kQueenWebShotRow, 0.1f, 0.1f, 8);
      stateTimer = 0;
      lastAttack = kQueenWebShot;
      break;
    case kQueenWebPull:
      blendToRow(kQueenWebPullRow, 0.1f, 3);
      break;
    case kQueenGrab:
      oneShotRow(kQueenGrabRow, 0.01f, 0.1f, 8);
      holdFlag = 0;
      lastAttack = kQueenGrab;
      break;
    case kQueenSlashCentre:
      oneShotRow(kQueenSlashCentreRow, 0.1f, 0.1f, 8);
      lastAttack = kQueenSlashCentre;
      holdFlag = 0;
      break;
    case kQueenSideSlash:
      if (GameObject* e = enemyObject()) {
        // A positive wrapped difference picks the left slash, zero or less the right. With no
        // enemy no swing is started, yet the state still changes and lastAttack is still set.
        const short off = static_cast<short>(iatan2(e->pos.y - pos.y, e->pos.x - pos.x) - yaw);
        oneShotRow(off > 0 ? kQueenSlashLeft : kQueenSlashRight, 0.1f, 0.1f, 8);
      }
      holdFlag = 0;
      lastAttack = kQueenSideSlash;
      break;
    case kQueenSpit:
      oneShotRow(kQueenSpitRow, 0.01f, 0.1f, 8);
      lastAttack = kQueenSpit;
      break;
    case kQueenTantrum:
      blendToRow(kQueenIdle, 0.1f, 3);
      oneShotRow(kQueenTantrumRow, 0.1f, 0.1f, 8);
      break;
    // The jump leaves lastAttack alone, so jumping after a slash does not make canGrab() true
    // again; a bite or spit does.
    case kQueenJump:
      oneShotRow(kQueenJumpRow, 0.1f, 0.1f, 8);
      holdFlag = 0;
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

GameObject* makeSpiderQueen(Point3 pos, short yaw, char** tags) { return creatureMake<SpiderQueen>(pos, yaw, tags); }
