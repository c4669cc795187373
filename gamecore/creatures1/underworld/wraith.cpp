/*
 * Runs a ghost whose fade value, wraithFade, decides whether weapons hurt it, whether it blocks
 * others, whether it is drawn and how long it takes to vanish in death. Each full msg_run pass
 * handles damage, advances the animation, refreshes the enemy and sets flags from the fade, then
 * acts by state. setState starts the matching animation, whose events then set off the blow, the
 * drain or the summoning. Wraiths also share a static list, which isEnemy reads so that they
 * spread out over different targets.
 */
#include "gamecore/creatures1/underworld/wraith.h"

#include <cmath>
#include <cstdio>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/item.h"
#include "gamecore/world/world.h"
#include "gamecore/creatures2/skeleton.h"
#include "gamecore/skills/registry.h"

// The kWraith row constants index this table, so its order must hold: attack1.anm is entry 3,
// kWraithAttack. The null name ends it.
GameObject::resourceMap wraithResourceMap[] = {
    {"wraith.lmp"}, {"wraith.vif"},      {"wraith.tex"},  {"attack1.anm"}, {"death.anm"},  {"deathtouch.anm"},
    {"fly.anm"},    {"forward.anm"},     {"hitreaction.anm"}, {"idle1.anm"}, {"idle2.anm"}, {nullptr}};

ListHead Wraith::s_rWraithList[Wraith::kListSize];
// A high-water mark: it rises when a later slot is used and does not fall when a wraith goes, so
// loops up to it must skip empty entries.
int Wraith::s_wraithCount = 0;

namespace {
constexpr uint64_t kFadeImmunities = kCreatureImmunePierce | kCreatureImmuneSlash | kCreatureImmuneBlow;
ParticleDef wraithParticle;
bool wraithParticleBuilt = false;
}  // namespace

Wraith::Wraith(Point3 position, short y, char** tagList)
    : Creature(position, y, wraithResourceMap, 0.0f, tagList) {
  // The remainder runs from 0 to 13, which gives 4 to 17 health.
  health = maxHealth = static_cast<float>(4 + eRand() % 14);
  cullRadius = 20;
  speed = 140.0f;
  turnSpeed = 1.2f;
  radius = 18.0f;
  // Starts unseen, since msg_draw skips the model from 98 up.
  wraithFade = 100;
  bornFrame = frameNm;
  damageTaken = 0.0f;
  resistances[2] = 1.0f;
  resistances[3] = 1.0f;
  resistances[4] = 0.3f;
  active = 0;
  state = 0;
  setParameters(1.4f, 1.4f, 1.3f, 1.0f, 1.0f, 1);
  homeRange = 600.0f;
  creatureType = 16;
  creatureFlags |= kCreatureNoShadow | kCreatureSoundCloth;
  animInitState(&anim);
  if (AnimationHeader* idle = animationRow(kWraithIdle1)) animAdd(&anim, idle, kAnimLoop);
  objectAddToSlowRunList(this);
  setAnimEventFlags(kWraithAttack, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  // The drain and the summoning both play this row, so moving its event shifts the moment of both.
  setAnimEventFlags(kWraithDeathTouch, 1, 0.4f, 0, 0, 0, 0, 0, 0);
  // The first entry whose wraith is gone; with all 60 taken the wraith
  // hunts without sharing rather than write past the list.
  for (int i = 0; i < kListSize; ++i)
    if (s_rWraithList[i].empty()) {
      listOnewayLink(&s_rWraithList[i], &listReference, this);
      if (i >= s_wraithCount) s_wraithCount = i + 1;
      break;
    }
  finishConstruction();
}

// The minion link stays empty in the copy, so a clone does not count the original's skeleton as
// its own and may raise one.
Wraith::Wraith(const Wraith& o) : Creature(o), wraithFade(o.wraithFade), drainReadyAt(o.drainReadyAt) {}

// The raised skeleton may outlive the wraith (a level clear goes in grid
// order).
Wraith::~Wraith() { listDestroy(&minion); }

GameObject* Wraith::clone() { return objectCopyOf(*this); }

int Wraith::initMiniboss() {
  minibossIndex = static_cast<int8_t>(eRand() % 20 + 1);
  return 1;
}

const char* Wraith::getMinibossName() {
  // One buffer serves every wraith, so the next call overwrites the name. The longest, MBWraith20,
  // needs 11 bytes with its terminator.
  static char name[16];
  std::snprintf(name, sizeof name, "MBWraith%d", minibossIndex);
  return name;
}

// Not a pure query: it can take a target away from another wraith. With d this wraith's distance
// to the target and e the rival's, it wins if e is over three times d, or if it is merely nearer
// and its list entry comes before the rival's. At d 100 and e 150 the earlier entry wins and the
// later one is refused; at e 350 either wins. The list order keeps two wraiths at like distances
// from stealing the target back and forth.
int Wraith::isEnemy(GameObject* other) {
  if (other) {
    bool seen = false;
    for (int i = 0; i < s_wraithCount; ++i) {
      if (s_rWraithList[i].empty()) continue;
      auto* w = static_cast<Wraith*>(s_rWraithList[i].first->object);
      if (w == this) {
        seen = true;
        continue;
      }
      if (w->enemyObject() != other) continue;
      const float d = std::hypot(other->pos.x - pos.x, other->pos.y - pos.y);
      const float e = std::hypot(other->pos.x - w->pos.x, other->pos.y - w->pos.y);
      if (!(e > 3.0f * d || (d < e && seen))) return 0;
      w->setEnemy(nullptr);
    }
  }
  return Creature::isEnemy(other);
}

void Wraith::flyTowardEnemyHeight(GameObject* e) {
  // Climbs or sinks at most 0.2 a call, and the clamp stops it exactly at the enemy's height. The
  // enemy must not be null.
  if (e->pos.z > pos.z) pos.z = std::fmin(pos.z + 0.2f, e->pos.z);
  else if (e->pos.z < pos.z) pos.z = std::fmax(pos.z - 0.2f, e->pos.z);
  // Pursuit writes pos.x and pos.y directly before calling here, so this update covers that move
  // as well.
  objectUpdateInGrid(this);
}

void Wraith::drain() {
  // Adding a half before the cut rounds to the nearest rank: 1.4 gives 1 and 1.5 gives 2.
  const int rank = static_cast<int>(worldDifficulty + 0.5f);
  const int v = static_cast<int>(skills[kSkillColdWeapons]->evaluateCreatureRampAtRank(0, rank));
  item::description touch = fxItemWithAttribute(22, v, v, 0);
  if (produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 0x404, &touch)) {
    // A touch that lands restores a fifteenth of full health, so 1 point for a maximum of 15, and
    // never beyond the maximum.
    health += maxHealth * 0.0666667f;
    if (health > maxHealth) health = maxHealth;
  }
}

void Wraith::summon() {
  Point3 at = {pos.x + icos(yaw) * 30.0f, pos.y + isin(yaw) * 30.0f, pos.z};
  at.z = (world ? worldFindHeight(world, at, 15.0f) : pos.z) + 1.0f;
  char name[] = "Skeleton";
  Skeleton* s = creatureNew<Skeleton>(at, yaw, nullptr, name, 0);
  // On failure the minion link stays empty, so pursue may try again later.
  if (!s) return;
  s->glowColour[0] = 0, s->glowColour[1] = 128, s->glowColour[2] = 255, s->glowColour[3] = 50;
  s->flashColour[0] = 0, s->flashColour[1] = 128, s->flashColour[2] = 255, s->flashColour[3] = 150;
  s->creatureFlags |= kCreatureGenerated;
  listOnewayLink(&minion, &s->listReference, s);
  creaturePlayFx(s, "spel_he_heal.anm", 1.0f);
}

// Called on each running pass while dead. A wraith killed at fade 40 sheds sparks for 60 calls,
// and the next one queues it for deletion. The fade rises before the model is checked, so one
// without shadow points still goes away.
void Wraith::dissolve() {
  if (!wraithParticleBuilt) {
    wraithParticle = ParticleDef(10, 10, 30, 10, 10, 10, 30, 0, 10.62f, 50.75f, -10.0f, 2, 0, 2, nullptr);
    wraithParticleBuilt = true;
  }
  if (wraithFade > 99) {
    objectAddToDeleteList(this);
    return;
  }
  ++wraithFade;
  _modelHeader* m = getModel();
  const int n = m ? modelGetNmShadowPoints(m) : 0;
  if (n <= 0) return;
  // Particles are paid for by volume, one for each 80.9 billion of size cubed, rounded up over the
  // three points because the overdraft carries on. Three points of size 5000 add 125 billion each,
  // 375 in all, and give 5 particles.
  double budget = 0.0;
  for (int k = 0; k < 3; ++k) {
    Point3 point = pos;
    float size = 0.0f;
    Matrix33 turn;
    modelGetShadowPos(m, &anim, pos, yaw, eRand() % n, &point, &size, &turn, 1.0f);
    budget += static_cast<double>(size) * size * size;
    while (budget > 0.0) {
      budget -= 80900000000.0;
      const float spread = size * 0.00001f * 35.35f;
      Point3 at = {point.x + (eRand() / 65536.0f - 0.5f) * spread, point.y + (eRand() / 65536.0f - 0.5f) * spread,
                   point.z + (eRand() / 65536.0f - 0.5f) * spread};
      Point3 v;
      // Redraws until the vector lies inside the unit ball; taking the whole cube would favour its
      // corners. The speed is then at most 5.
      do {
        v = {2.0f * eRand() / 65536.0f - 1.0f, 2.0f * eRand() / 65536.0f - 1.0f, 2.0f * eRand() / 65536.0f - 1.0f};
      } while (v.x * v.x + v.y * v.y + v.z * v.z > 1.0f);
      v = {v.x * 5.0f, v.y * 5.0f, v.z * 5.0f};
      P_AddParticle(&wraithParticle, &at, &v, 0.0f);
    }
  }
}

void Wraith::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  if (state != kStateDead) updateEnemy();
  slideBack(0.0f);
  GameObject* e = enemyObject();
  // From 21 up, pierce, slash and blow do nothing. The wraith hunts at about 60, so such weapons
  // reach it mainly while it turns solid to strike or summon.
  if (wraithFade >= 21) creatureFlags |= kFadeImmunities;
  else creatureFlags &= ~kFadeImmunities;
  if (wraithFade >= 99) {
    flags |= kObjPassable;
    if (e) yaw = static_cast<int16_t>(iatan2(e->pos.y - pos.y, e->pos.x - pos.x));
  } else if (state != kStateDead) {
    // A dead wraith is left out so that its corpse does not become an obstacle again while it
    // dissolves.
    flags &= ~kObjPassable;
  }
  const bool aware = enemyInZone(400.0f, 32767) || enemyInZone(500.0f, 16000);
  const bool melee = enemyInZone(radius + 20.0f, 6000);
  auto fadeToward = [&](int n, int k) {
    if (wraithFade > n) wraithFade = static_cast<int8_t>(wraithFade - k);
    else if (wraithFade < n) wraithFade = static_cast<int8_t>(wraithFade + k);
  };
  // Two steps a call: from 60 it is down to 20, and so open to weapons, after 20 calls.
  auto solidify = [&]() {
    if (wraithFade > 0) wraithFade = static_cast<int8_t>(wraithFade - 2);
  };
  switch (state) {
    case kStateIdle:
    case kStateWander:
      if (wraithFade < 100) ++wraithFade;
      // A wandering wraith goes through idle first, which drops its enemy, and starts the pursuit
      // from there on a later pass.
      if (aware) setState(state == kStateIdle ? kStatePursue : kStateIdle);
      else if (state == kStateIdle && clock > stateTimer) setState(kStateWander);
      else if (state == kStateWander) smartWander();
      break;
    case kStatePursue: {
      fadeToward(60, 1);
      if (!e) {
        setState(kStateIdle);
        break;
      }
      if (melee) {
        // The drain is preferred whenever its wait is over; the plain strike fills the time
        // between.
        setState(drainReadyAt < clock ? kWraithDrain : kWraithStrike);
        break;
      }
      if (enemyInZone(radius + 20.0f, 32767)) {
        turnToFace(0, e->pos);
        break;
      }
      const Point3 ahead = {pos.x + icos(yaw) * 30.0f, pos.y + isin(yaw) * 30.0f, pos.z};
      const float floor = world ? worldFindHeight(world, ahead, 15.0f) : pos.z;
      // The test point is the spot where summon places the skeleton. A floor 6 or more above or
      // below means the wraith is flying over a drop or through a wall, so it waits.
      if (minion.empty() && std::fabs(floor - pos.z) < 6.0f) {
        setState(kWraithSummon);
        break;
      }
      turnToFaceEnemy();
      // Writes the position directly instead of asking for a collision-checked move, which is how
      // it passes through walls. At speed 140 this is 2.8 units a pass.
      pos.x += icos(yaw) * speed * 0.02f;
      pos.y += isin(yaw) * speed * 0.02f;
      flyTowardEnemyHeight(e);
      break;
    }
    case kStatePursueIdle:
      if (melee) setState(drainReadyAt < clock ? kWraithDrain : kWraithStrike);
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kWraithStrike:
    case kWraithDrain:
      if (e) {
        if (events & 1) {
          if (state == kWraithDrain) drain();
          else produceMeleeDamage(36.0f, minDamage, maxDamage, attackRating, 8, nullptr);
        }
        turnToFace(0, e->pos);
        flyTowardEnemyHeight(e);
      }
      solidify();
      // Flag 8 is the one setState gave to this one-shot, so its clearing means the blow is over.
      // Hit reactions use 16 instead.
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kWraithSummon:
      if (events & 1) summon();
      solidify();
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kStateHit:
      if (!(anim.flags & 0x10)) setState(kStatePursue);
      break;
    case kStateStunned:
      if (clock > stunUntil) setState(kStateIdle);
      break;
    case kStateDead:
      dissolve();
      break;
    default:
      break;
  }
}

void Wraith::setState(int s) {
  if (setStateProcessing(&s)) return;
  switch (s) {
    case kStateIdle:
      // This also frees the target for other wraiths, as isEnemy compares their current enemies.
      setEnemy(nullptr);
      stateTimer = clock + eRand() % 100;
      creatureBlendRow(this, kWraithIdle1, 0.3f, 3);
      break;
    case kStateWander:
      resetRouting();
      destination = getSmartRandomDestination(300);
      speed = 140.0f;
      creatureBlendRow(this, kWraithForward, 0.3f, 3);
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      resetRouting();
      speed = 140.0f;
      if (state != kStatePursue && state != kWraithStrike && state != kWraithDrain) {
        creatureBlendRow(this, kWraithForward, 0.3f, 3);
        animGlobalSync(&anim);
      }
      break;
    case kStatePursueIdle:
      creatureBlendRow(this, kWraithIdle2, 0.1f, 3);
      break;
    case kWraithStrike:
      creatureOneShotRow(this, kWraithAttack, 0.1f, 0.1f, 8);
      break;
    case kStateHit:
      // Returning before the assignment at the end keeps the old state, so a hit neither breaks a
      // blow in progress nor cuts a stun short.
      if (state == kStateStunned || ((state == kWraithStrike || state == kWraithDrain) && (anim.flags & 8))) return;
      creatureOneShotRow(this, kWraithHitReaction, 0.1f, 0.1f, 16);
      break;
    case kStateStunned:
      creatureBlendRow(this, kWraithIdle1, 0.3f, 3);
      break;
    case kStateDead:
      item::dropTreasure(pos, yaw, 36, 2, 2.8f, 0.0f, 3.0f, 0.25f, nullptr, 0);
      setEnemy(nullptr);
      creatureBlendRow(this, kWraithDeath, 0.3f, 6);
      flags |= kObjNeverSaved;
      // Set here because this case returns early, and it must be in place before death() runs.
      state = static_cast<int16_t>(s);
      death();
      return;
    case kWraithDrain:
      creatureOneShotRow(this, kWraithDeathTouch, 0.1f, 0.1f, 8);
      // Counted from the start of the touch, hit or miss. Started at clock 1000, the next drain
      // waits until the clock has passed a value from 1250 to 1349.
      drainReadyAt = clock + 250 + eRand() % 100;
      break;
    case kWraithSummon:
      creatureOneShotRow(this, kWraithDeathTouch, 0.1f, 0.1f, 8);
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void Wraith::msg_draw() {
  // The fade is a drawing setting outside this object, so the reset must run even when the model
  // is skipped, or the next model would inherit it.
  modelSetFade(static_cast<char>(wraithFade));
  if (wraithFade < 98)
    draw(getModel(), static_cast<_texture*>(resource(kWraithTexture)), nullptr);
  modelResetOptionalParams();
}

GameObject* makeWraith(Point3 pos, short yaw, char** tags) { return creatureNew<Wraith>(pos, yaw, tags); }
