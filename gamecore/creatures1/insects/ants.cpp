/*
 * Runs the ants as a state machine that hunts, bites, spits and dies. Each active frame advances
 * the animation, refreshes the enemy, and then lets the current state act or ask setState for
 * another. setState picks the animation rows and sets the timers, and event bits on those rows
 * tell the frame when a bite or a glob is due. Colour, type and special kind are fixed at
 * construction and steer the later choices of texture, movement and attack. A dead ant leaves the
 * run list or, if it was generated, sinks.
 */
#include "gamecore/creatures1/insects/ants.h"

#include "gamecore/creatures1/insects/spiders.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures1/poisonglob.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/item.h"
#include "gamecore/skills/skill.h"
#include "gamecore/sound/sound.h"

#define ANT_ROWS(lump, model, tex, black)                                                                   \
  {lump}, {model}, {tex}, {black}, {"attack1.anm"}, {"attack2.anm"}, {"death1.anm"}, {"death2.anm"},       \
      {"death3.anm"}, {"hit_reaction.anm"}, {"idle_a.anm"}, {"idle_b.anm"}, {"idle_c.anm"}, {"walk.anm"},  \
      {"spit.anm"}, {"projectile.vif"}, {"projectile.tex"}, {"projectile.anm"}, {"spel_ant_spit.anm"},     \
      {"spel_ant_spit_hit.anm"}, {nullptr}

GameObject::resourceMap antResourceMap[] = {ANT_ROWS("ant.lmp", "ant.vif", "ant.tex", "ant_black.tex")};
// Both texture rows name sant.tex, so a tough ant resolves to a texture whichever colour is asked
// for.
GameObject::resourceMap santResourceMap[] = {ANT_ROWS("sant.lmp", "sant.vif", "sant.tex", "sant.tex")};
#undef ANT_ROWS

namespace {

constexpr uint32_t kBlownApart = 0x2;

}  // namespace

int antGlowOf(int specialKind) { return specialKind == kAntFireBite ? 2 : specialKind == kAntPoisonBite ? 4 : 0; }

Ant::Ant(Point3 position, short y, char** tagList, char* className, char toughAnt)
    : Creature(position, y, toughAnt ? santResourceMap : antResourceMap, 4.0f, tagList) {
  health = maxHealth = static_cast<float>(eRand() % 14 + 4);  // replaced by the parameters below
  tough = toughAnt ? 1 : 0;
  cullRadius = 20;
  radius = 18.0f;
  speed = 140.0f;
  turnSpeed = 1.2f;
  creatureType = 18;
  creatureFlags |= kCreatureInsectGore | kCreatureSoundExoskeleton;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  // The tags are read first so that a class name can override them; the tough branch further down
  // has the last word on colour.
  colour = static_cast<int8_t>(findTagInt("Color", 0));
  type = static_cast<int8_t>(findTagInt("Type", 0));
  if (className) {
    if (strticmp(className, "antblack") == 0) {
      colour = kAntBlack;
    } else if (strticmp(className, "antdroneblack") == 0) {
      type = kAntDrone;
      colour = kAntBlack;
    } else if (strticmp(className, "antdrone") == 0) {
      type = kAntDrone;
      colour = kAntRed;
    } else if (strticmp(className, "antblocker") == 0) {
      type = kAntBlocker;
      colour = kAntRed;
    }
  }
  chunkSelection = 0;
  if (tough) {
    scale = 1.47f;
    radius = 20.0f;
    colour = kAntRed;  // no black tough ant
    if (eRand() & 1) chunkSelection |= 1;
    setParameters(3.0f, 1.5f, 1.5f, 1.0f, 1.0f, 1);
    if (type == kAntBlocker) {
      radius = 25.0f;
      scale = 1.6f;
    }
  } else {
    if (type == kAntDrone) {
      chunkSelection = 1;
      scale = 1.1f;
      setParameters(1.5f, 1.4f, 0.7f, 1.0f, 1.0f, 1);
    } else {
      // Gives scales from 0.75 to 1.00 in steps of 0.05.
      scale = 0.75f + 0.05f * static_cast<float>(eRand() % 6);
      setParameters(colour == kAntRed ? 1.3f : 1.4f, 1.2f, 0.5f, 1.0f, 1.0f, 1);
    }
    resistances[0] = colour == kAntRed ? 0.2f : 0.3f;
  }
  specialKind = kAntOrdinary;
  glowType = 0;
  // Only plain ants roll, and 1 plus a random bit gives kAntFireBite or kAntPoisonBite with even
  // odds.
  if (type == kAntPlain && eRandf() < 0.15f) specialKind = 1 + (eRand() & 1);
  glowType = static_cast<int8_t>(antGlowOf(specialKind));
  // Scaling waits until the branches have settled both values: a tough blocker ends at 25 times
  // 1.6, which is 40. The reach tests in runFrame add 20 to the scaled radius.
  radius *= scale;
  setActiveChunks();
  animInitState(&anim);
  if (AnimationHeader* a = animationRow(kAntIdleA)) animAdd(&anim, a, kAnimLoop);
  objectAddToSlowRunList(this);
  // runFrame delivers the bite or glob only when event bit 1 comes up, so an attack row without
  // this mark would play and do nothing. On the death rows the same bit times the floor mark.
  setAnimEventFlags(kAntAttack1, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kAntAttack2, 1, 0.7f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kAntSpitRow, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  for (int row = kAntDeath1; row < kAntDeath1 + 3; ++row) setAnimEventFlags(row, 1, 0.5f, 0, 0, 0, 0, 0, 0);
  finishConstruction();
}

Ant::~Ant() = default;

GameObject* Ant::clone() { return objectCopyOf(*this); }

void Ant::msg_draw() {
  draw(getModel(), static_cast<_texture*>(resource(colour == kAntBlack ? kAntBlackTexture : kAntRedTexture)), nullptr);
}

void Ant::msg_run() {
  // Only generated ants reach the sinking step of runDeath, so the others pass a depth of 0.
  kindRunUnsunk(this, (creatureFlags & kCreatureGenerated) ? sinkDepth : 0.0f, [this] { runFrame(); });
}

void Ant::runFrame() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(type == kAntBlocker ? 0.0f : 0.5f);
  updateEnemy();
  GameObject* e = enemyObject();
  // Angles run 65536 to the full turn: 32767 accepts every direction, 16000 is about 88 degrees to
  // either side, and the 6000 used for inReach is about 33.
  const bool near = enemyInZone(400.0f, 32767) || enemyInZone(500.0f, 16000);
  const bool inReach = enemyInZone(radius + 20.0f, 6000);
  // A true result ends the frame here, and the switch below has no case for the hurt or stunned
  // state.
  if (kindRunHurtOrStun(this, kStateIdle)) return;
  switch (state) {
    case kStateIdle:
      if (near) setState(kStatePursue);
      else if (stateTimer < clock) setState(kStateWander);
      break;
    case kStateWander:
      // Pursuit is reached by way of idle, which tests near again on a later frame.
      if (near) setState(kStateIdle);
      else smartWander();
      break;
    case kStatePursue:
      // The order sets the priority: bite, then a drone's spit, then turning on the spot when the
      // enemy is close but off to one side, and routing last.
      if (!e) setState(kStateIdle);
      else if (inReach) setState(kAntBite);
      else if (type == kAntDrone && nextSpitTime < clock && enemyInZone(270.0f, 6000)) setState(kAntSpit);
      else if (enemyInZone(radius + 20.0f, 32767)) turnToFaceEnemy();
      else steerAndRouteToEnemy();
      break;
    case kStatePursueIdle:
      // A blocker waits here until its enemy comes within reach, since the exit to pursuit is
      // closed to it.
      if (inReach) setState(kAntBite);
      else if (type != kAntBlocker && bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kAntBite:
      if (e) {
        if (events & 1) {
          bite();
          hitDelivered = 1;
        }
        // The ant follows its enemy round only until the blow falls; a blocker does not turn
        // during its bite at all.
        if (!hitDelivered && type != kAntBlocker) turnToFaceEnemy();
      }
      if (creatureBiteOver(this)) setState(kStatePursue);
      break;
    case kStateDead:
      runDeath(events);
      break;
    case kAntSpit:
      move2({0.0f, 0.0f, 0.0f});
      if (e && (events & 1)) spit();
      // Bit 8 is the flag setState gave the one-shot spit row, so the drone keeps facing its enemy
      // while that row plays and goes back to pursuit once it is over.
      if (anim.flags & 8) turnToFaceEnemy();
      else setState(kStatePursue);
      break;
    default:
      break;
  }
}

// Every kind rolls the same damage range. The special kinds differ only in handing over a
// description, built afresh for each bite, that carries a fire or poison attribute.
void Ant::bite() {
  if (specialKind == kAntOrdinary) {
    produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 8, nullptr);
    return;
  }
  item::description weapon;
  kindAddRampAttribute(this, &weapon, specialKind == kAntFireBite ? kSkillFireWeapons : kSkillPoisonWeapons,
                       specialKind == kAntFireBite ? 21 : 23, true);
  produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 8, &weapon);
}

// Needs an enemy, which runFrame checks before calling. The limited aim is shifted by -1000 to
// 999, about 5.5 degrees either way, so globs scatter. They leave at 300 along the ground and 80
// to 94 upward.
void Ant::spit() {
  const Point3 start = {pos.x + icos(yaw) * 10.0f, pos.y + isin(yaw) * 10.0f, pos.z + 12.0f};
  GameObject* e = enemyObject();
  const short aim = static_cast<short>(kindAimWithin(this, e->pos, 4000) + static_cast<int>(eRand() % 2000) - 1000);
  const Point3 v = {icos(aim) * 300.0f, isin(aim) * 300.0f, static_cast<float>(eRand() % 15 + 80)};
  if (lumpQuery("ant.lmp"))
    if (auto* s = static_cast<AnimationHeader*>(lumpFindResource("ant.lmp", "spel_ant_spit.anm")))
      soundPlaySequence(s, this, 1.0f);
  const float size = 0.5f + 0.5f * eRandf();
  creatureNew<PoisonProjectile>(resMap, kAntGlobModel, kAntGlobTexture, kAntGlobAnimation, kAntGlobImpact, start, v,
                                yaw - 16384, size, this);
}

void Ant::runDeath(int events) {
  if ((events & 1) && !(flags & kBlownApart)) {
    const Point3 at = {pos.x + icos(yaw), pos.y + isin(yaw), pos.z};
    const short turn = static_cast<short>(eRand());
    floorAdd(at, turn, static_cast<float>((eRand() & 3) + 15), 6, 1);
  }
  if (!(creatureFlags & kCreatureGenerated)) {
    leaveRunListWhenDeathEnds();
    return;
  }
  // The flag lets stateTimer be stamped just once, when the death row holds its end. If that
  // happens at clock 500, the frame at clock 510 passes 10 to kindSinkCorpse.
  if (!sinking) {
    if (!(anim.flags & kAnimHeldEnd)) return;
    sinking = 1;
    stateTimer = clock;
  }
  const int t = clock - stateTimer;
  kindSinkCorpse(this, t, &sinkDepth);
}

// Parts map to bits 1 to 8: part 0 is 0x2 and part 7 is 0x100. Bit 0 is left to the constructor's
// choice, and numbers outside 0 to 7 are ignored.
void Ant::loseBodyPart(int part) {
  if (part < 0 || part > 7) return;
  kindRaiseChunk(kindThrowBodyPart(this, 2 << part, resMap[0].name, resMap[kAntModel].name,
                                   resMap[colour == kAntBlack ? kAntBlackTexture : kAntRedTexture].name, 14, 2, 1.0f),
                 2.0f);
}

void Ant::setState(int s) {
  if (setStateProcessing(&s)) return;
  // Requests to wander, pursue, spit or be stunned become waiting in place, so callers need no
  // special case: the end of a bite asks for pursuit and a blocker simply resumes its wait.
  if (type == kAntBlocker && s != kStateIdle && s != kStatePursueIdle && s != kAntBite && s != kStateHit &&
      s != kStateDead)
    s = kStatePursueIdle;
  const int previous = state;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + static_cast<int>(eRand() % 100);
      blendToRow(kAntIdleA, 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(200);
      speed = 140.0f;
      blendToRow(kAntWalk, 0.3f, 3);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      speed = 140.0f;
      blendToRow(kAntWalk, 0.3f, 3);
      animGlobalSync(&anim);
      break;
    case kStatePursueIdle:
      blendToRow(kAntIdleC, 0.1f, 3);
      break;
    case kAntBite:
      blendToRow(kAntIdleC, 0.1f, 3);
      oneShotRow(type == kAntDrone && (eRand() & 1) ? kAntAttack2 : kAntAttack1, 0.1f, 0.1f, 8);
      hitDelivered = 0;
      // Here the timer holds a bare 0 to 11, not a clock time as it does in idle.
      stateTimer = static_cast<int>(eRand() % 12);
      break;
    case kStateHit:
      // A blow does not break off a bite still playing, nor a stun. The old state is kept and no
      // row is started, so the bite's event can still arrive.
      if ((previous == kAntBite && (anim.flags & 8)) || previous == kStateStunned) s = previous;
      else oneShotRow(kAntHit, 0.1f, 0.1f, 16);
      break;
    case kStateStunned:
      blendToRow(kAntIdleA, 0.3f, 3);
      break;
    case kStateDead:
      if (type == kAntBlocker) flags &= ~kObjPassable;
      sinking = 0;
      if (eRand() % 3 == 0) loseBodyPart(eRand() & 7);
      dropTreasure(pos, yaw, 36, 2, 1.0f, 0.1f, 1.2f, 0.25f, nullptr);
      blendToRow(kAntDeath1 + static_cast<int>(eRand() % 3), 0.3f, 6);
      // Written ahead of death(), and not just at the end, so that death() already finds the ant
      // in its dead state.
      state = static_cast<int16_t>(s);
      death();
      break;
    case kAntSpit:
      oneShotRow(kAntSpitRow, 0.1f, 0.1f, 8);
      // The wait of 150 to 199 ticks counts from the start of the spit, not from the release of
      // the glob.
      nextSpitTime = clock + static_cast<int>(eRand() % 50) + 150;
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

int Ant::msg_save(void* record) {
  const int n = Creature::msg_save(record);
  // The kind sits straight after the base record, where msg_load reads it back. The returned
  // length must include its 4 bytes.
  creaturePutWord(record, n, specialKind);
  return n + 4;
}

// The saved special kind chooses the bite; a value no ant has loads as an
// ordinary ant rather than glowing with a bite it cannot make.
int Ant::msg_load(void* record, int size) {
  const int n = Creature::msg_load(record, size);
  const int32_t k = creatureGetWord(record, size, n, 0);
  specialKind = creatureOneOf(k, kAntOrdinary, kAntFireBite, kAntPoisonBite) ? k : kAntOrdinary;
  // The glow is worked out again from the accepted kind, so it cannot disagree with the bite.
  glowType = static_cast<int8_t>(antGlowOf(specialKind));
  return n + 4;
}

GameObject* makeAnt(Point3 pos, short yaw, char** tags, char* name, char tough) {
  return creatureMake<Ant>(pos, yaw, tags, name, tough);
}
