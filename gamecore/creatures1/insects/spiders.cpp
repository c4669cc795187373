/*
 * Runs three kinds of spider as state machines on top of Creature. In a frame, msg_run takes in
 * damage, may stop early, advances the animation, and lets the current state act on the event bits
 * that the advance returns. The constructors of the two kinds that fight tie those bits to times
 * in the clips, so blows, sounds and decals keep step with the picture. setState picks the
 * animation, timers and flags of a new state, and can put the old state back to refuse a change.
 * On death the state is stored before death() is called.
 */
#include "gamecore/creatures1/insects/spiders.h"

#include <cstring>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/game.h"
#include "gamecore/player/item.h"
#include "gamecore/props/gore.h"
#include "gamecore/sound/sound.h"

GameObject::resourceMap blackWidowResourceMap[] = {
    {"blkwidow.lmp"}, {"spider.vif"},  {"spider.tex"},      {"attack1.anm"}, {"attack2.anm"}, {"attack2demo.anm"},
    {"attack3.anm"},  {"capture.anm"}, {"death1.anm"},      {"death2.anm"},  {"death3.anm"},  {"death4.anm"},
    {"eat.anm"},      {"hit.anm"},     {"idle1.anm"},       {"idle2.anm"},   {"webshot.anm"}, {"walk.anm"},
    {"climbup.anm"},  {nullptr}};

GameObject::resourceMap smallSpiderResourceMap[] = {
    {"blkwidow.lmp"}, {"spider.vif"}, {"spider.tex"}, {"death1.anm"}, {"death2.anm"}, {"death3.anm"},
    {"death4.anm"},   {"idle1.anm"},  {"idle2.anm"},  {"walk.anm"},   {nullptr}};

GameObject::resourceMap spiderResourceMap[] = {
    {"spider.lmp"},   {"spider.vif"},  {"spider.tex"},  {"icespider.vif"}, {"icespider.tex"}, {"onyxspider.vif"},
    {"onyxspider.tex"}, {"idle_1.anm"}, {"walk.anm"},   {"attack1.anm"},   {"hit.anm"},       {"death.anm"},
    {"run.anm"},      {"idle_2.anm"},  {"grun1.vag"},   {"sattack1.vag"},  {"sattack2.vag"},  {"sdeath1.vag"},
    {"sdeath2.vag"},  {"shit1.vag"},   {"shit2.vag"},   {"shit3.vag"},     {nullptr}};

ParticleDef ectopileParticle1(50, 50, 20, 150, 40, 40, 10, 0, 32.9284f, 46.3327f, -1.20938f, 2, 0, 4, nullptr);

namespace {

// Rows count from 0 in the two maps above. Clips picked at random must stay together: kSmallDeath1
// plus 0 to 3 covers rows 3 to 6, and kSpiderHurtSound plus 0 to 2 covers 19 to 21.
enum : int {
  kSmallDeath1 = 3,
  kSmallIdle1 = 7,
  kSmallWalk = 9,
  kSpiderIdle1 = 7,
  kSpiderWalk = 8,
  kSpiderAttack = 9,
  kSpiderHit = 10,
  kSpiderDeath = 11,
  kSpiderRun = 12,
  kSpiderIdle2 = 13,
  kSpiderGrunt = 14,
  kSpiderBiteSound = 15,
  kSpiderDeathSound = 17,
  kSpiderHurtSound = 19,
};

constexpr uint32_t kBlownApart = 0x2;

// Sets off to a random spot near home, walking.
void wander(Creature* c, int walkRow) {
  c->resetRouting();
  c->destination = c->getSmartRandomDestination(200);
  c->blendToRow(walkRow, 0.3f, 3);
}

// One of n death animations from random & mask, at its end at once when the
// body was blown apart.
void blendDeath(Creature* c, int firstRow, int mask) {
  // Mask 3 gives firstRow to firstRow + 3; mask 0 gives firstRow itself but still takes a random
  // draw.
  c->blendToRow(firstRow + (c->eRand() & mask), 0.3f, 6);
  if (c->flags & kBlownApart) animSetToEnd(&c->anim);
}

void groundDecal(Creature* c, int baseSize, int kind) {
  const short turn = static_cast<short>(c->eRand());
  floorAdd(c->pos, turn, static_cast<float>(c->eRand() % 10 + baseSize), kind, 1);
}

void playRow(Creature* c, int row) {
  if (auto* s = static_cast<_vagHeader*>(c->resource(row))) soundPlaySound(s, &c->pos, 1.0f, 1.0f, 0.0f);
}

}  // namespace

// ---- black widow ------------------------------------------------------------------------

BlackWidow::BlackWidow(Point3 position, short y, char** tagList, char* name)
    : Creature(position, y, blackWidowResourceMap, 32.0f, tagList) {
  eRand();  // the two draws of the hit points the parameters replace
  eRand();
  creatureFlags |= kCreatureInsectGore | kCreatureSoundExoskeleton;
  creatureType = 18;
  speed = 140.0f;
  turnSpeed = 0.7f;
  radius = 15.0f;
  scale = 0.5f;
  resistances[2] = 0.9f;
  active = 0;
  state = 0;
  sinkDepth = 0.0f;
  webCooldown = 0;
  setParameters(1.0f, 1.2f, 1.0f, 1.0f, 1.0f, 1);
  animInitState(&anim);
  // The name is compared without regard to case and may be null for an ordinary widow. A pit widow
  // starts passable, without a shadow and not a target; runFrame undoes these as she climbs out.
  if (name && strticmp(name, "blackwidowpit") == 0) {
    if (AnimationHeader* a = animationRow(kWidowClimbUp)) animAdd(&anim, a, 4);
    flags |= kObjPassable;
    creatureFlags |= kCreatureGenerated | kCreatureNoShadow | kCreatureNotTarget;
    state = kWidowInPit;
  } else {
    if (AnimationHeader* a = animationRow(kWidowIdle1)) animAdd(&anim, a, kAnimLoop);
    animRandomizeTime(&anim);
    state = kStateIdle;
  }
  setActiveChunks();
  objectAddToSlowRunList(this);
  // Pairs event bits with times in a clip. Bit 1 looses the web in the web shot but brings back
  // the shadow in the climb, which works because the state tells runFrame which clip is playing.
  // Bit 2 lands a blow and bit 4 lays the death decal.
  setAnimEventFlags(kWidowWebShotRow, 1, 0.4f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kWidowAttack2, 2, 0.5f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kWidowAttack3, 2, 0.2f, 0, 0, 0, 0, 0, 0);
  for (int row = kWidowDeath1; row < kWidowDeath1 + 4; ++row) setAnimEventFlags(row, 4, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kWidowClimbUp, 1, 2.3f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

BlackWidow::~BlackWidow() = default;

GameObject* BlackWidow::clone() { return objectCopyOf(*this); }

void BlackWidow::msg_draw() { draw(getModel(), static_cast<_texture*>(resource(kWidowTexture)), nullptr); }

// A creature with a hurtForce is already being pushed or pulled, and Web::run breaks the line on
// such a target, so no shot is wasted on it. The flag test must come before the cast.
bool BlackWidow::webChance() {
  GameObject* e = enemyObject();
  return e && (e->flags & kObjCreature) && static_cast<Creature*>(e)->hurtForce == 0.0f && webCooldown < clock &&
         enemyInZone(500.0f, 3000);
}

void BlackWidow::chooseBite() { setState(eRand() % 6 == 0 ? kWidowLeap : kWidowBite); }

void BlackWidow::msg_run() {
  kindRunUnsunk(this, (creatureFlags & kCreatureGenerated) ? sinkDepth : 0.0f, [this] { runFrame(); });
}

void BlackWidow::runFrame() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.5f);
  updateEnemy();
  // The line is run whatever her state, so a web that outlasts the shooting or holding state still
  // lets go and fades. Running it before drawing shows the head where it stands this frame.
  web.run(anchor(), clock);
  web.draw(anchor());
  GameObject* e = enemyObject();
  const bool near = enemyInZone(300.0f, 32767);
  // Her radius is 15, so reach is 45. The pursuit below repeats this range with 32767 in place of
  // 2000; success there alone means the enemy is close but not ahead, so she turns on the spot.
  const bool inReach = enemyInZone(radius + 30.0f, 2000);
  switch (state) {
    case kStateIdle:
      if (near) setState(kStatePursue);
      else if (stateTimer < clock) setState(kStateWander);
      break;
    case kStateWander:
      if (near) setState(kStatePursue);
      else smartWander();
      break;
    case kStatePursue:
      if (!e) setState(kStateIdle);
      else if (inReach) chooseBite();
      else if (webChance()) setState(kWidowWebShot);
      else if (enemyInZone(radius + 30.0f, 32767)) turnToFaceEnemy();
      else steerAndRouteToEnemy();
      break;
    case kStatePursueIdle:
      if (inReach) chooseBite();
      else if (webChance()) setState(kWidowWebShot);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kWidowBite:
      if (e) {
        if (events & 2) produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 4, nullptr);
        // Flag 8 is the one setState gave the one-shot bite, so she turns while that clip plays
        // and not in the pause after it. Flag 16 marks the flinch in the same way.
        if (anim.flags & 8) turnToFaceEnemy();
      }
      if (creatureBiteOver(this)) setState(kStatePursue);
      break;
    case kStateHit:
      if (!(anim.flags & 16)) setState(kStatePursue);
      break;
    case kStateStunned:
      if (stunUntil < clock) setState(kStateIdle);
      break;
    case kStateDead:
      runDeath(events);
      break;
    case kWidowWebShot:
      webShotFrame(this, web, anchor(), events & 1, kWidowHolding);
      break;
    case kWidowHolding:
      webHoldFrame(this, web, radius + 30.0f, kWidowLeap);
      break;
    case kWidowLeap:
      if (e) {
        // The lunge carries her forward until the strike at event 2, or until leap() stops it
        // early; the strike comes either way.
        if (lunging) leap();
        if (events & 2) {
          lunging = 0;
          poisonedStrike();
        }
        if (anim.flags & 8) turnToFaceEnemy();
      }
      if (creatureBiteOver(this)) setState(kStatePursue);
      break;
    case kWidowInPit:
      if (events & 1) creatureFlags &= ~kCreatureNoShadow;
      if (anim.flags & kAnimHeldEnd) {
        flags &= ~kObjPassable;
        creatureFlags &= ~kCreatureNotTarget;
        setState(kStateIdle);
      }
      break;
    default:
      break;
  }
}

void BlackWidow::leap() {
  float v = speed;
  // A slow of 1 to 50 takes two per cent of the speed per point: 10 leaves 0.8 of 140, which is
  // 112, and 50 leaves nothing.
  if (slowAmount >= 1 && slowAmount <= 50) v *= static_cast<float>(50 - slowAmount) * 0.02f;
  if (move2({icos(yaw) * v, isin(yaw) * v, 0.0f}) & 2) lunging = 0;
}

void BlackWidow::poisonedStrike() {
  item::description poison;
  kindAddAttribute(&poison, 23, minDamage, maxDamage);
  produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 0x10004, &poison);
}

void BlackWidow::runDeath(int events) {
  if ((events & 4) && !(flags & kBlownApart)) groundDecal(this, 50, 6);
  if (!(creatureFlags & kCreatureGenerated)) {
    leaveRunListWhenDeathEnds();
    return;
  }
  // setState clears lunging on death, even in the middle of a leap, so it can serve here as the
  // mark that sinking has begun. That way sinkStart is taken once, when the death clip has ended.
  if (!lunging) {
    if (!(anim.flags & kAnimHeldEnd)) return;
    lunging = 1;
    sinkStart = clock;
  }
  const int t = clock - sinkStart;
  // Parts come off at ten-tick steps while she sinks: t = 10 throws part 0 and t = 80 throws part
  // 7.
  if (t >= 10 && t <= 80 && t % 10 == 0) loseBodyPart(t / 10 - 1);
  kindSinkCorpse(this, t, &sinkDepth);
}

void BlackWidow::loseBodyPart(int part) {
  if (part < 0 || part > 11) return;
  // These parts are hidden without a thrown piece. Their bits follow the eight low ones, so part 8
  // sets 0x100 and part 11 sets 0x800, and activeChunks must be worked out again for the change to
  // show.
  if (part >= 8) {
    chunkSelection |= 0x100 << (part - 8);
    if (_modelHeader* body = getModel()) activeChunks = modelGetActiveChunks(body, chunkSelection);
    return;
  }
  kindThrowBodyPart(this, 1 << part, "blkwidow.lmp", "spider.vif", "spider.tex",
                    (creatureFlags & kCreatureGenerated) ? 270 : 14, 2, scale);
}

void BlackWidow::setState(int s) {
  if (setStateProcessing(&s)) return;
  const int previous = state;
  speed = 140.0f;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + static_cast<int>(eRand() % 50) + 100;
      blendToRow(kWidowIdle1, 0.3f, 3);
      break;
    case kStateWander:
      wander(this, kWidowWalk);
      break;
    case kStatePursue:
      webCooldown = clock + static_cast<int>(eRand() % 150) + 150;
      resetRouting();
      blendToRow(kWidowWalk, 0.3f, 3);
      break;
    case kStatePursueIdle:
      if (previous != kWidowInPit) blendToRow(kWidowIdle2, 0.1f, 3);
      break;
    case kWidowBite:
      // The idle lies underneath as the pose she falls back to when the one-shot attack ends.
      // stateTimer holds a count of 12 to 23 here, not a clock time as in the idle state.
      blendToRow(kWidowIdle2, 0.1f, 3);
      oneShotRow(kWidowAttack3, 0.01f, 0.01f, 8);
      stateTimer = static_cast<int>(eRand() % 12) + 12;
      break;
    case kStateHit:
      // A flinch is refused while she is stunned, in the pit or in the middle of a bite. Putting
      // the old state back leaves its animation running.
      if (previous == kStateStunned || previous == kWidowInPit || (previous == kWidowBite && (anim.flags & 8)))
        s = previous;
      else
        oneShotRow(kWidowHit, 0.1f, 0.1f, 16);
      break;
    case kStateStunned:
      if (previous == kWidowInPit) s = previous;
      else blendToRow(kWidowIdle1, 0.3f, 3);
      break;
    case kStateDead:
      lunging = 0;
      loseBodyPart(eRand() & 7);
      if (eRand() % 3 == 0) loseBodyPart(8);
      dropTreasure(pos, yaw, 36, 2, 1.6f, 0.6f, 1.4f, 0.25f, "venomsac");
      blendDeath(this, kWidowDeath1, 3);
      state = static_cast<int16_t>(s);
      death();
      break;
    case kWidowWebShot:
      // webShotFrame returns to pursuit as soon as the line is inactive, so the reset has to leave
      // it counting as active until event 1 looses it.
      web.reset();
      blendToRow(kWidowIdle2, 0.1f, 3);
      oneShotRow(kWidowWebShotRow, 0.1f, 0.1f, 8);
      stateTimer = 0;
      break;
    case kWidowHolding:
      blendToRow(kWidowCapture, 0.1f, 3);
      webCooldown = clock + 250;
      break;
    case kWidowLeap:
      lunging = 1;
      blendToRow(kWidowIdle2, 0.1f, 3);
      oneShotRow(kWidowAttack2, 0.01f, 0.1f, 8);
      stateTimer = static_cast<int>(eRand() % 12) + 12;
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
  // Tested after the cases above, so a flinch or stun refused in the pit leaves her passable and
  // untargetable.
  if (s != kWidowInPit) creatureFlags &= ~kCreatureNotTarget;
  if (s != kWidowInPit && s != kStateDead) flags &= ~kObjPassable;
}

GameObject* makeBlackWidow(Point3 pos, short yaw, char** tags, char* name) {
  return creatureMake<BlackWidow>(pos, yaw, tags, name);
}

// ---- small spider -----------------------------------------------------------------------

SmallSpider::SmallSpider(Point3 position, short y, char** tagList)
    : Creature(position, y, smallSpiderResourceMap, 1.0f, tagList) {
  creatureFlags |= kCreatureInsectGore | kCreatureFriendly | kCreatureSoundExoskeleton;
  turnSpeed = 0.7f;
  radius = 5.0f;
  scale = 0.2f;
  speed = 50.0f;
  creatureType = 18;
  resistances[2] = 1.0f;
  active = 0;
  state = 0;
  setParameters(0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 1);
  kindStartIdle(this, kSmallIdle1);
  state = kStateIdle;
  setActiveChunks();
  objectAddToSlowRunList(this);
  finishConstruction();
}

GameObject* SmallSpider::clone() { return objectCopyOf(*this); }

void SmallSpider::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  creatureAdvanceAnimation(1.0f);
  slideBack(1.0f);
  if (state == kStateIdle && stateTimer < clock) setState(kStateWander);
  else if (state == kStateWander) smartWander();
  else if (state == kStateDead) leaveRunListWhenDeathEnds();
}

void SmallSpider::setState(int s) {
  if (setStateProcessing(&s)) return;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + static_cast<int>(eRand() % 250) + 100;
      blendToRow(kSmallIdle1, 0.3f, 3);
      break;
    case kStateWander:
      wander(this, kSmallWalk);
      break;
    // These requests are turned down by asking for the present state again, so a hit that doesn't
    // kill leaves its walk or rest unbroken.
    case kStatePursueIdle:
    case kStateHit:
    case kStateStunned:
      s = state;
      break;
    case kStateDead:
      flags |= kObjPassable | kObjNeverTarget;
      groundDecal(this, 10, 6);
      blendDeath(this, kSmallDeath1, 3);
      state = static_cast<int16_t>(s);
      death();
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void SmallSpider::msg_collision(GameObject* other) {
  // The state test keeps a second touch from starting the death again. The base handler gets the
  // collision in either case.
  if (other && state != kStateDead && (other->flags & kObjPlayer)) setState(kStateDead);
  Creature::msg_collision(other);
}

void SmallSpider::msg_draw() {
  modelSetShadowBrightness(0.0f);
  draw(getModel(), static_cast<_texture*>(resource(2)), nullptr);
  modelResetOptionalParams();
}

GameObject* makeSmallSpider(Point3 pos, short yaw, char** tags) { return creatureMake<SmallSpider>(pos, yaw, tags); }

// ---- spider -----------------------------------------------------------------------------

Spider::Spider(Point3 position, short y, char** tagList) : Creature(position, y, spiderResourceMap, 32.0f, tagList) {
  eRand();  // the two draws of the hit points the parameters replace
  eRand();
  speed = 80.0f;
  turnSpeed = 0.7f;
  radius = 48.0f;
  active = 0;
  state = 0;
  setParameters(8.0f, 1.0f, 1.6f, 1.6f, 5.5f, 1);
  kindStartIdle(this, kSpiderIdle1);
  setActiveChunks();
  objectAddToSlowRunList(this);
  // The attack raises two events at 0.3, bit 2 for the blow and bit 1 for its sound. The run
  // raises bit 1 near its start for the grunt.
  setAnimEventFlags(kSpiderAttack, 2, 0.3f, 1, 0.3f, 0, 0, 0, 0);
  setAnimEventFlags(kSpiderRun, 1, 0.01f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kSpiderDeath, 4, 0.4f, 1, 0.4f, 0, 0, 0, 0);
  // Ice is tried first, so a level name holding both words gives an ice spider. With neither word
  // the variant stays plain.
  if (std::strstr(levelName.current, "ice")) {
    variant = kSpiderIce;
    resistances[2] = -1.0f;
    resistances[1] = 1.0f;
  } else if (std::strstr(levelName.current, "tower")) {
    variant = kSpiderOnyx;
  }
}

float Spider::getRunSpeed() { return 160.0f; }
float Spider::getWalkSpeed() { return 80.0f; }

GameObject* Spider::clone() { return objectCopyOf(*this); }

void Spider::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(radius == 48.0f ? 0.5f : 1.0f);
  GameObject* e = enemyObject();
  switch (state) {
    case kStateWander:
      smartWander();
      break;
    case kStatePursue:
      if (events & 1) playRow(this, kSpiderGrunt);
      if (e) persue2(e, 300.0f, e->radius + radius, 0.0f);
      break;
    case kStatePursueIdle:
      if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case 6:
      if (events & 1) playRow(this, kSpiderBiteSound + (eRand() & 1));
      if (e) {
        if (events & 2) {
          produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 0x10004, nullptr);
          // The pause of 12 to 23 is set at the moment of the blow, where the widow sets hers on
          // entering the bite; setState starts it at 0.
          stateTimer = static_cast<int>(eRand() % 12) + 12;
        }
        if (anim.flags & 8) turnToFaceEnemy();
      }
      if (creatureBiteOver(this)) setState(kStatePursue);
      break;
    case kStateHit:
      if (!(anim.flags & 16)) setState(kStatePursue);
      break;
    case kStateDead:
      if ((events & 4) && variant != kSpiderOnyx && !(flags & kBlownApart))
        groundDecal(this, 50, variant == kSpiderIce ? 10 : 6);
      leaveRunListWhenDeathEnds();
      break;
    default:
      break;
  }
}

void Spider::setState(int s) {
  if (setStateProcessing(&s)) return;
  const int previous = state;
  speed = s == kStatePursue ? getRunSpeed() : getWalkSpeed();
  // A stun plays as a hit for this kind, so the case below also decides whether a bite in progress
  // shrugs it off.
  if (s == kStateStunned) s = kStateHit;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + static_cast<int>(eRand() % 250) + 100;
      blendToRow(kSpiderIdle1, 0.3f, 3);
      break;
    case kStateWander:
      wander(this, kSpiderWalk);
      break;
    case kStatePursue:
      resetRouting();
      blendToRow(kSpiderRun, 0.3f, 3);
      break;
    case kStatePursueIdle:
      blendToRow(kSpiderIdle2, 0.1f, 3);
      break;
    case 6:
      blendToRow(kSpiderIdle2, 0.1f, 3);
      oneShotRow(kSpiderAttack, 0.1f, 0.1f, 8);
      stateTimer = 0;
      break;
    case kStateHit:
      if (previous == 6 && (anim.flags & 8)) {
        s = previous;
      } else {
        playRow(this, kSpiderHurtSound + static_cast<int>(eRand() % 3));
        oneShotRow(kSpiderHit, 0.1f, 0.1f, 16);
      }
      break;
    case kStateDead:
      dropTreasure(pos, yaw, 36, 2, 1.4f, 0.6f, 1.4f, 0.25f, "venomsac");
      if (!(flags & kBlownApart)) playRow(this, kSpiderDeathSound);
      blendDeath(this, kSpiderDeath, 0);
      state = static_cast<int16_t>(s);
      death();
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void Spider::msg_draw() {
  modelSetShadowScale(2.0f);
  // A texture follows its model in the map, so row + 1 finds it: ice uses rows 3 and 4, onyx 5 and
  // 6, plain 1 and 2.
  const int row = variant == kSpiderIce ? 3 : variant == kSpiderOnyx ? 5 : 1;
  draw(static_cast<_modelHeader*>(resource(row)), static_cast<_texture*>(resource(row + 1)), nullptr);
  modelResetOptionalParams();
}
