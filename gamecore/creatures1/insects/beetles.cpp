/*
 * Runs a beetle that bites, charges on the wing and spits fire, a small glowing flier derived from
 * it, and the missile it spits. Each beetle frame steps a zigzag timer and then a state machine,
 * whose setState picks rows, speeds and timers. A spit launches a beetleProjectile, which arcs
 * down and bursts into fires that are given the thrower. FireFly reuses the zigzag and the drawing
 * but has a frame of its own that only drifts, with state changes and move collisions switched
 * off. Drawing shifts the position for a wobble and must put it back, because movement works on
 * the same fields.
 */
#include "gamecore/creatures1/insects/beetles.h"

#include <typeinfo>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/props/firevolumes.h"
#include "gamecore/props/fxcreature.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/props/gore.h"
#include "gamecore/skills/skill.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"

// The three lumps share one layout, so a kBeetle row number works for whichever variant was
// chosen.
#define BEETLE_ROWS(lump)                                                                                       \
  {{lump}, {"beetle.vif"}, {"beetle.tex"}, {"attack1.anm"}, {"death1.anm"}, {"death2.anm"}, {"death3.anm"},     \
   {"death4.anm"}, {"fly.anm"}, {"hitreact.anm"}, {"idle1a.anm"}, {"idle1b.anm"}, {"idle2.anm"}, {"landing.anm"}, \
   {"takeoff.anm"}, {"walk.anm"}, {"spel_beetle_spit.anm"}, {"spel_beetle_spit_hit.anm"}, {nullptr}}

GameObject::resourceMap fireBeetleResourceMap[3][19] = {BEETLE_ROWS("beetle.lmp"), BEETLE_ROWS("lbeetle.lmp"),
                                                         BEETLE_ROWS("bbeetle.lmp")};
#undef BEETLE_ROWS

// The missile's own fuse sparks and smoke (the player's and the effects'
// particles of those names are others).
namespace beetle {
ParticleDef fuseParticle(255, 255, 255, 255, 0, 0, 0, 0, 8.0f, 3.0f, -5.0f, 1, 1, 0, nullptr);
ParticleDef smokeParticle(100, 44, 0, 23, -77, -54, 0, 0, 26.0f, 21.0f, -3.88f, 2, 0, 5, nullptr);
}  // namespace beetle

namespace {

constexpr uint32_t kBlownApart = 0x2;

}  // namespace

// ---- fire beetle ------------------------------------------------------------------------

FireBeetle::FireBeetle(Point3 position, short y, char** tagList, int v)
    : Creature(position, y, fireBeetleResourceMap[v >= 0 && v <= 2 ? v : 0], 8.0f, tagList) {
  // Must fall back exactly as the map choice above does: a variant of 5 becomes 0 in both.
  variant = v >= 0 && v <= 2 ? v : 0;
  eRand();  // the draw of the hit points the parameters replace
  setParameters(1.0f, 1.2f, 1.2f, 1.0f, 1.2f, 1);
  speed = 180.0f;
  turnSpeed = 20.0f;
  radius = 12.0f;
  creatureType = 18;
  creatureFlags |= kCreatureInsectGore | kCreatureSoundExoskeleton;
  resistances[1] = -0.25f;
  resistances[0] = 1.0f;
  active = 0;
  state = 0;
  spitReadyTime = 0;
  // Scales run from 0.80 to 1.05, which makes the radius 9.6 to 12.6.
  scale = 0.8f + 0.05f * static_cast<float>(eRand() % 6);
  radius *= scale;
  kindStartIdle(this, kBeetleIdle1a);
  // About one beetle in ten gets a fire attribute in biteDesc, which is handed over with every
  // bite.
  if (eRandf() < 0.1f) kindAddRampAttribute(this, &biteDesc, kSkillFireWeapons, 21, true);
  objectAddToSlowRunList(this);
  setAnimEventFlags(kBeetleAttack1, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  for (int row = kBeetleDeath1; row < kBeetleDeath1 + 3; ++row) setAnimEventFlags(row, 2, 0.5f, 0, 0, 0, 0, 0, 0);
  // Bit 0 is set on each beetle, while loseBodyPart later adds bits 1 to 6. The selection has to
  // be made before setActiveChunks is called.
  chunkSelection |= 1;
  setActiveChunks();
  finishConstruction();
}

FireBeetle::~FireBeetle() = default;

GameObject* FireBeetle::clone() { return objectCopyOf(*this); }

// Flips between two phases when the switch time has passed. Leaving phase 0 picks a point 100
// away, 45 degrees to a random side, and holds it for pointTicks; leaving phase 1 gives the main
// target otherTicks. With 8 and 12, a flip out of phase 0 at clock 100 lasts until 109, and the
// next until 122.
void FireBeetle::runZigzag(int pointTicks, int otherTicks) {
  if (zigzagSwitchTime >= clock) return;
  if (zigzagPhase == 0) {
    const short a = static_cast<short>((eRand() & 1) ? yaw - 8192 : yaw + 8192);
    zigzagPoint = {pos.x + icos(a) * 100.0f, pos.y + isin(a) * 100.0f, pos.z};
    zigzagSwitchTime = clock + pointTicks;
  } else {
    zigzagSwitchTime = clock + otherTicks;
  }
  zigzagPhase ^= 1;
}

void FireBeetle::zigzagSteer() {
  // Phase 1 is the sidestep set up by runZigzag; in phase 0 the beetle heads straight for its
  // enemy.
  if (zigzagPhase == 1) steerAndRouteToPosition(zigzagPoint);
  else steerAndRouteToEnemy();
}

void FireBeetle::faceOrZigzag() {
  // Once the enemy is within touching range the beetle only turns, since zigzagging on would carry
  // it past.
  if (enemyInZone(radius + 20.0f, 32767)) turnToFaceEnemy();
  else zigzagSteer();
}

bool FireBeetle::spitChance() {
  // The enemy must be more than 100 but no more than 400 away and within about 16 degrees of
  // straight ahead, and the reload must be over.
  return spitReadyTime < clock && !enemyInZone(100.0f, 32767) && enemyInZone(400.0f, 3000);
}

void FireBeetle::glowUp() {
  setState(kBeetleSpit);
  // drawBeetle counts frames from here to choose the stage of the glow, so this has to be set
  // afresh for each spit.
  bornFrame = frameNm;
  creatureNew<LightEffect>(Point3{pos.x, pos.y, pos.z + 36.0f}, 255.0f, 155.0f, 0.0f, -96.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                           180.0f, 144.0f, 0.0f, 1.5f, static_cast<GameObject*>(this), 0);
}

void FireBeetle::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  if (!objectActivationCheck(600)) return;
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.4f);
  updateEnemy();
  // The zigzag timer runs in every active frame whatever the state, so a pursuit may begin in
  // either phase.
  runZigzag(8, 12);
  runFrame(events);
}

void FireBeetle::runFrame(int events) {
  GameObject* e = enemyObject();
  const bool inReach = enemyInZone(radius + 20.0f, 4000);
  switch (state) {
    case kStateIdle:
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      else if (stateTimer < clock) setState(kStateWander);
      break;
    case kStateWander:
      if (enemyInZone(400.0f, 32767)) setState(kStatePursue);
      else smartWander();
      break;
    case kStatePursue:
      // The order is the priority. An enemy 300 away and straight ahead is spat at if the reload
      // is over and charged otherwise; one at 150 is spat at or approached in a zigzag, as charges
      // begin only beyond 200.
      if (!e) setState(kStateIdle);
      else if (inReach) setState(kBeetleBite);
      else if (spitChance()) glowUp();
      else if (enemyInZone(200.0f, 32767)) faceOrZigzag();
      else if (enemyInZone(400.0f, 8000)) setState(kBeetleCharge);
      else faceOrZigzag();
      break;
    case kStatePursueIdle:
      if (inReach) setState(kBeetleBite);
      else if (spitChance()) glowUp();
      else if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kBeetleBite:
    case kBeetleSpit:
      if (e) {
        if (events & 1) {
          // Bite and spit share the attack row and its event bit 1, so the state alone tells which
          // of them is due.
          if (state == kBeetleBite)
            produceMeleeDamage(50.0f, minDamage, maxDamage, attackRating, 8, &biteDesc);
          else
            spit();
        }
        // Bit 8 marks the one-shot attack row as still playing; after that the beetle stops
        // tracking its enemy.
        if (anim.flags & 8) turnToFaceEnemy();
      }
      if (creatureBiteOver(this)) setState(kStatePursue);
      break;
    case kStateHit:
      if (!(anim.flags & 8)) setState(kStatePursue);
      break;
    case kStateStunned:
      if (stunUntil < clock) setState(kStateIdle);
      break;
    case kStateDead:
      // The beetle stays on the run list until its death row holds the end, because the floor mark
      // below depends on an event from that row.
      if (anim.flags & kAnimHeldEnd) {
        flags |= kObjPassable;
        objectRemoveFromRunList(this);
      }
      if ((events & 2) && !(flags & kBlownApart)) {
        const short turn = static_cast<short>(eRand());
        floorAdd(pos, turn, static_cast<float>(eRand() % 20 + 35), 6, 1);
      }
      break;
    case kBeetleCharge:
      if (!e) setState(kStateWander);
      else if (clock < chargeEndTime) steerAndRouteToEnemy();
      else setState(kStatePursue);
      break;
    default:
      break;
  }
}

void FireBeetle::spit() {
  // Starts as a point 300 straight ahead, so there is something to aim at even if
  // findEnemyLeadPosition leaves it untouched.
  Point3 lead = {pos.x + icos(yaw) * 300.0f, pos.y + isin(yaw) * 300.0f, pos.z};
  findEnemyLeadPosition(300.0f, &lead);
  const Point3 start = {pos.x + icos(yaw) * 10.0f, pos.y + isin(yaw) * 10.0f, pos.z + 5.0f};
  // The limited aim is shifted by -500 to 499, a little under 3 degrees either way.
  const short aim = static_cast<short>(kindAimWithin(this, lead, 4000) + static_cast<int>(eRand() % 1000) - 500);
  const float d = kindLength(kindSub(lead, pos));
  // Ground speed is fixed at 300, so flight time grows with distance and the upward speed is
  // scaled to match: 200 to 249 at a distance of 300, and half that at 150.
  const Point3 v = {icos(aim) * 300.0f, isin(aim) * 300.0f, static_cast<float>(eRand() % 50 + 200) * d / 300.0f};
  creatureNew<beetleProjectile>(start, v, yaw - 16384, this, minDamage, maxDamage, 0, 0, attackRating,
                                animationRow(kBeetleSpitHit));
  if (AnimationHeader* s = animationRow(kBeetleSpitSound)) soundPlaySequence(s, this, 1.0f);
}

void FireBeetle::msg_moveCollision(GameObject** objects) {
  // Outside a charge, contact is handled by the base class and does no special harm.
  if (state != kBeetleCharge) {
    Creature::msg_moveCollision(objects);
    return;
  }
  bool bystander = false;
  for (GameObject** o = objects; o && *o; ++o) {
    // The test is for the exact class, so other fire beetles are spared but a class derived from
    // FireBeetle is not.
    if (typeid(**o) == typeid(FireBeetle)) continue;
    (*o)->msg_hurt(static_cast<float>((eRand() & 7) + 4), this, 0x40001);
    // Untraceable objects are hurt for 4 to 11 like the rest but do not end the charge.
    bystander |= !((*o)->flags & kObjUntraceable);
  }
  // The state changes only after the loop, so everything touched in this move is hurt before the
  // charge stops.
  if (bystander && enemyObject()) setState(kStatePursue);
}

void FireBeetle::loseBodyPart(int part) {
  static const long kSets[6] = {4, 6, 0x40, 0xC00, 0x80, 0x300};
  long set = 0;
  // Parts 2 to 7 hide a chunk and choose the matching piece to throw: part 4 sets bit 3 of
  // chunkSelection and takes 0x40. Other numbers hide nothing and throw with a set of 0.
  if (part >= 2 && part <= 7) {
    chunkSelection |= 1 << (part - 1);
    set = kSets[part - 2];
  }
  _modelHeader* body = getModel();
  // If the allocation fails, only the flying piece is lost; the chunk selection is still applied
  // below.
  if (void* block = GameObject::operator new(sizeof(GutChunk)))
    kindRaiseChunk(new (block) GutChunk(pos, yaw, body, &anim, resMap[0].name, resMap[kBeetleModel].name,
                                        resMap[kBeetleTexture].name, set, 7, 2, 1.0f),
                   2.0f);
  setActiveChunks();
}

void FireBeetle::setState(int s) {
  if (setStateProcessing(&s)) return;
  const int previous = state;
  switch (s) {
    case kStateIdle:
      // The beetle idles for 100 to 149 ticks before it wanders.
      stateTimer = clock + static_cast<int>(eRand() % 50) + 100;
      blendToRow(kBeetleIdle1a, 0.5f, 3);
      break;
    case kStateWander:
    case kStatePursue:
      if (s == kStateWander) {
        resetRouting();
        destination = getSmartRandomDestination(300);
      }
      speed = 160.0f;
      // Coming out of a charge, the beetle must give up the no-water flag it gained for flying,
      // and the landing row plays once over the walk.
      if (previous == kBeetleCharge) {
        creatureFlags &= ~kCreatureNoWater;
        blendToRow(kBeetleWalk, 1.0f, 3);
        oneShotRow(kBeetleLanding, 0.01f, 0.1f, 8);
      } else if (!(s == kStatePursue && previous == kStatePursue)) {
        // A repeated request to pursue skips this, so the walk row is not blended in again.
        blendToRow(kBeetleWalk, 0.1f, 3);
      }
      break;
    case kStatePursueIdle:
      blendToRow(kBeetleIdle2, 0.1f, 3);
      break;
    case kBeetleBite:
    case kBeetleSpit:
      blendToRow(kBeetleIdle2, 0.1f, 3);
      oneShotRow(kBeetleAttack1, 0.1f, 0.1f, 8);
      stateTimer = static_cast<int>(eRand() & 15) + 16;
      // The reload of 250 ticks starts with the state, so a spit that is cut short still uses it
      // up.
      if (s == kBeetleSpit) spitReadyTime = clock + 250;
      break;
    case kStateHit:
      // A blow during a stun, an earlier hurt or a bite still playing leaves that state and its
      // rows as they are. A spit is not on the list, so a blow does interrupt it.
      if (previous == kStateStunned || previous == kStateHit || (previous == kBeetleBite && (anim.flags & 8))) {
        s = previous;
      } else if (previous == kBeetleCharge) {
        // A blow in mid-charge brings the beetle down: it lands and idles for 100 to 149 ticks
        // unless its enemy is near enough to pursue.
        stateTimer = clock + static_cast<int>(eRand() % 50) + 100;
        creatureFlags &= ~kCreatureNoWater;
        blendToRow(kBeetleIdle1a, 2.0f, 3);
        oneShotRow(kBeetleLanding, 0.01f, 0.1f, 8);
        s = kStateIdle;
      } else {
        oneShotRow(kBeetleHit, 0.1f, 0.1f, 16);
      }
      break;
    case kStateStunned:
      blendToRow(kBeetleIdle1a, 0.5f, 3);
      break;
    case kStateDead:
      if (eRand() % 3 == 0) {
        // Draws 2 to 7, then folds 5 into 4 and 7 into 0. Part 4 is therefore twice as likely as
        // 2, 3 or 6, and 0 throws a piece without hiding anything.
        int part = static_cast<int>(eRand() % 6) + 2;
        if (part == 5) part = 4;
        if (part == 7) part = 0;
        loseBodyPart(part);
      }
      dropTreasure(pos, yaw, 36, 2, 2.8f, 0.0f, 1.0f, 0.25f, "fire_beetle_eye");
      blendToRow(kBeetleDeath1 + static_cast<int>(eRand() % 4), 0.1f, 6);
      // A beetle blown apart skips to the end of its death row instead of acting it out.
      if (flags & kBlownApart) animSetToEnd(&anim);
      // Set before death(), so that death() already finds the beetle in its dead state.
      state = static_cast<int16_t>(s);
      death();
      break;
    case kBeetleCharge:
      creatureFlags |= kCreatureNoWater;
      speed = 180.0f;
      // The charge lasts 100 ticks at a speed of 180, against 160 when walking.
      chargeEndTime = clock + 100;
      blendToRow(kBeetleFly, 2.0f, 3);
      oneShotRow(kBeetleTakeoff, 0.01f, 0.1f, 8);
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void FireBeetle::drawBeetle() {
  const Point3 truePos = pos;
  const float trueZ = smoothZ;
  if (state == kBeetleCharge) {
    // The cast wraps the angle, so the wobble circles once in about 44 ticks. It exists only for
    // drawing and is undone at the end.
    const short a = static_cast<short>(1500 * clock);
    pos.x += icos(a) * 3.0f;
    pos.y += isin(a) * 3.0f;
    smoothZ += icos(a) * 5.0f;
  }
  if (state == kBeetleSpit) {
    static const int16_t kTint[4] = {250, 221, 61, 96};
    static const int16_t kHalo[4] = {150, 132, 37, 23};
    const int e = frameNm - bornFrame;
    // The glow has three stages: frames 0 to 12 use mode 0, 13 to 33 mode 2, and later ones mode
    // 1. Frame 20, for example, gives mode 2 at 0.25.
    const int mode = e < 13 ? 0 : e < 34 ? 2 : 1;
    fxRunCreatureGlow(this, getModel(), &anim, pos, yaw, &fx, 0.0f, 1.0f, 0.0f, kTint, kHalo, mode,
                      e < 34 ? 0.25f : 1.0f, -2000);
    short offset[4];
    for (int i = 0; i < 4; ++i) offset[i] = static_cast<short>(glowTint[i]);
    lightSetAmbientOffset(offset);
  }
  draw(getModel(), static_cast<_texture*>(resource(kBeetleTexture)), nullptr);
  // Clears the ambient offset set for the glow, which would otherwise carry over into whatever is
  // drawn next.
  lightResetOptionalParams();
  pos = truePos;
  smoothZ = trueZ;
}

void FireBeetle::msg_draw() { drawBeetle(); }

GameObject* makeFireBeetle(Point3 pos, short yaw, char** tags, int variant) {
  return creatureMake<FireBeetle>(pos, yaw, tags, variant);
}

// ---- firefly ----------------------------------------------------------------------------

FireFly::FireFly(Point3 position, short y, char** tagList) : FireBeetle(position, y, tagList, 0) {
  kindLightSetUp(&light, 200, 150, 50, 0, 120.0f, 1.0f, pos);
  lightAdd(&light);
  const uint16_t dim[4] = {51, 39, 18, 0};
  for (int i = 0; i < 4; ++i) light.worldColour[i] = dim[i];
  // The base constructor has already run as a variant 0 beetle, so these values replace its
  // parameters, speed, radius and scale.
  setParameters(2.3f, 1.0f, 2.0f, 1.0f, 1.0f, 1);
  speed = 160.0f;
  turnSpeed = 20.0f;
  radius = 12.0f;
  scale = 0.5f;
  creatureFlags |= kCreatureInsectGore | kCreatureNoWater;
  // Assigned directly because setState does nothing in this class.
  state = kStateWander;
  creatureType = 18;
  stateTimer = 300;
  active = 0;
  kindStartIdle(this, kBeetleFly);
  objectAddToSlowRunList(this);
  finishConstruction();
}

FireFly::~FireFly() = default;

GameObject* FireFly::clone() { return objectCopyOf(*this); }

// Requests for a new state are ignored, so the fly stays in the wander state its constructor gave
// it.
void FireFly::setState(int) {}

// Being empty, this also drops the contact damage and the base handling that a beetle would have.
void FireFly::msg_moveCollision(GameObject**) {}

void FireFly::msg_run() {
  newDamageHandler(getModel());
  if (everyFrame(getModel())) return;
  objectActivationCheck(600);  // drifts on whether or not anyone is near
  creatureAdvanceAnimation(1.0f);
  slideBack(1.0f);
  runZigzag(16, 25);
  // The fly spends 16 ticks on a sidestep and 25 on its destination in turn, with the destination
  // taking the place of the beetle's enemy.
  const int arrived = zigzagPhase == 1 ? steerAndRouteToPosition(zigzagPoint) : steerAndRouteToPosition(destination);
  // Reaching either point, or running out of time, picks a new destination with 250 to 252 ticks
  // to get there.
  if (arrived || stateTimer < clock) {
    resetRouting();
    destination = getSmartRandomDestination(300);
    stateTimer = clock + static_cast<int>(eRand() % 3) + 250;
  }
  // The light has its own position, so it must be moved after the steering or it would trail
  // behind.
  light.position = pos;
  lightUpdatePosition(&light);
}

void FireFly::msg_draw() {
  const Point3 truePos = pos;
  const float trueZ = smoothZ;
  // One circle of the drawn drift takes about 65 ticks. As in drawBeetle, the shift is for drawing
  // only, and the true position is restored below.
  const short a = static_cast<short>(1000 * clock);
  pos.x += icos(a) * 10.0f;
  pos.y += isin(a) * 10.0f;
  smoothZ += icos(a) * 10.0f + 20.0f;
  const Point3 halo = {pos.x + icos(yaw) * -5.0f, pos.y + isin(yaw) * -5.0f, smoothZ + 30.0f};
  // The angle advances a quarter turn per frame, so the halo size cycles through 16067, 17067,
  // 16067 and 15067.
  const float size = 16067.0f + 1000.0f * isin(static_cast<short>(frameNm * 16384));
  P_FaceSprite(halo, 5.0f, size, 250, 150, 0, 40, haloTexture4, 0, 2);
  drawBeetle();
  pos = truePos;
  smoothZ = trueZ;
}

GameObject* makeFireFly(Point3 pos, short yaw, char** tags) { return creatureMake<FireFly>(pos, yaw, tags); }

// ---- the beetle's missile ----------------------------------------------------------------

beetleProjectile::beetleProjectile(Point3 start, Point3 v, int y, Creature* owner, int minimumDamage,
                                   int maximumDamage, int a, int b, int attack, AnimationHeader* sound)
    : MissileWeapon(0, nullptr, nullptr, start, v, y, owner, nullptr, nullptr, minimumDamage, maximumDamage, a, b,
                    attack, 4, nullptr),
      hitSound(sound) {}

beetleProjectile::~beetleProjectile() = default;

GameObject* beetleProjectile::clone() { return objectCopyOf(*this); }

// The missile has no model of its own and shows only through the particles that msg_run adds.
void beetleProjectile::msg_draw() {}

void beetleProjectile::msg_run() {
  for (int i = 0; i < 2; ++i) {
    const Point3 u = eRandv();
    // The vertical part is made positive so that sparks always rise.
    Point3 at = pos, vel = {5.0f * u.x, 5.0f * u.y, 25.0f * (u.z < 0 ? -u.z : u.z)};
    P_AddParticle(&beetle::fuseParticle, &at, &vel, 0.0f);
  }
  {
    const Point3 u = eRandv();
    Point3 at = pos, vel = {1.28f * u.x, 1.28f * u.y, 31.6416f * (u.z < 0 ? -u.z : u.z)};
    P_AddParticle(&beetle::smokeParticle, &at, &vel, 0.0f);
  }
  velocity.z -= 10.8f;
  // A blocked move sets the expiry to 0, which makes the test below succeed in the same tick.
  if (move(velocity)) expiry = 0;
  // Has to stay the last step, because burst deletes this object.
  if (frameNm >= expiry) burst();
}

void beetleProjectile::burst() {
  if (hitSound) soundPlaySequence(hitSound, this, 1.0f);
  GameObject* thrower = owner();
  for (int i = 0; i < 5; ++i) {
    Point3 p = kindAdd(pos, kindScale(eRandv(), 20.0f));
    // Each fire is set 1 above the floor under its own scattered point; without a world the
    // missile's height stands in.
    p.z = (world ? worldFindHeight(world, p, 6.0f) : pos.z) + 1.0f;
    // Fires need a thrower to be given, so if the owner is gone only the floor marks are left.
    if (thrower) creatureNew<LooseFire>(p, thrower);
    const short turn = static_cast<short>(eRand());
    floorAdd({p.x, p.y, p.z + 1.0f}, turn, 24.0f, 9, 0);
  }
  delete this;
}

void beetleProjectile::msg_collision(GameObject* other) {
  // The missile ignores fire beetles, its thrower included, so it does not go off as it leaves.
  // The exact class test does not cover FireFly.
  if (other && typeid(*other) == typeid(FireBeetle)) return;
  MissileWeapon::msg_collision(other);
}
