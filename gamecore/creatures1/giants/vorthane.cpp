/*
 * Drives the final boss: a state machine with two repertoires, one while hasHammer is set and one
 * without it, and a clocked death scene that ends by requesting another level. msg_run fades the
 * hammer light, advances the animation and passes the event bits to the handler for the current
 * state; attackChoice picks the next attack during pursuit, and setState starts its animation.
 * Attack handlers act on event bit 1 and go back to pursuit when the one-shot flag clears. A
 * hammer knocked loose is a separate object, remembered through droppedHammer until summon deletes
 * it.
 */
#include "gamecore/creatures1/giants/vorthane.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "gamecore/creatures1/giants/hate.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/objects/script.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/camera.h"
#include "gamecore/props/props.h"
#include "gamecore/save/save.h"
#include "gamecore/skills/registry.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/hud.h"

// Rows are picked by number through the kVorthane constants, so their order must not change. The
// three evil eye rows must also stay side by side: setState adds 0 to 2 to the first of them.
GameObject::resourceMap vorthaneResourceMap[] = {
    {"vorthane.lmp"},  {"vorthane.vif"}, {"vorthane.tex"},  {"cast1.anm"},     {"death.anm"},
    {"drophamr.anm"},  {"evileye1.anm"}, {"evileye2.anm"},  {"evileye3.anm"},  {"ham180.anm"},
    {"hamtak1.anm"},   {"hamtak2.anm"},  {"hateaura.anm"},  {"hitreact1.anm"}, {"idle2.anm"},
    {"idle1.anm"},     {"lightning.anm"}, {"stomp.anm"},    {"talk.anm"},      {"walk1.anm"},
    {"walk2.anm"},     {"hammer.vif"},   {"hammer.tex"},    {"spel_vorthane_lightning.anm"},
    {"spel_vorthane_shock.anm"},         {"spel_vorthane_shock_hit.anm"},     {"spel_vorthane_stomp.anm"},
    {"spel_vorthane_summon.anm"},        {nullptr}};

ParticleDef vorthaneParticle1(0, 255, 0, 255, 0, 255, 0, 255, 80.0f, 30.0f, 0.0f, 2, 3, 0, nullptr);
ParticleDef vorthaneParticle2(255, 0, 0, 255, 255, 0, 0, 255, 80.0f, 30.0f, 0.0f, 2, 3, 6, nullptr);
ParticleDef vorthaneParticle3(255, 0, 0, 255, 255, 0, 0, 255, 80.0f, 30.0f, 0.0f, 1, 3, 6, nullptr);
ParticleDef summonhammerParticle(220, 15, 0, 90, 33, 30, 28, 0, 10.0f, 20.0f, 0.0f, 1, 1, 4, nullptr);
ParticleDef shockwaveVorthaneParticle(142, 108, 51, 110, 108, 5, 0, 0, 20.0f, 8.0f, 0.0f, 1, 1, 2, nullptr);
ParticleDef shockwaveVorthaneParticle2(255, 255, 255, 255, 255, 255, 255, 0, 5.0f, 5.0f, 0.0f, 1, 1, 2, nullptr);
ParticleDef disintoVorthaneParticle(261, 290, 64, 257, 267, 20, 25, 0, 9.6f, 8.6f, 0.0f, 3, 1, 8, nullptr);

static CreatureClassRegistration vorthaneRole(typeid(Vorthane), kRoleBoss | kRoleVorthaneDrops);

namespace {
constexpr unsigned kHateColour = 0xFF000FDCu;
// Two colours in one table: entries 0 to 3 for the glow or first halo colour, 4 to 7 for the flash
// or second one. The negative values darken when msg_draw adds them to the ambient colour.
const int16_t kGlow[8] = {115, 40, 0, 100, 64, -64, -64, -64};

void playFrom(const char* lump, const char* name, GameObject* on) {
  if (!lumpQuery(lump)) return;
  if (auto* s = static_cast<AnimationHeader*>(lumpFindResource(lump, name))) soundPlaySequence(s, on, 1.0f);
}
}  // namespace

Vorthane::Vorthane(Point3 position, short y, char** tagList)
    : Creature(position, y, vorthaneResourceMap, 10.0f, tagList) {
  kindLightSetUp(&hammerLight, 115, 15, 0, -32, 0.0f, 0.7f, position);
  cullRadius = 50;
  cullHeight = 50;
  turnSpeed = 1.2f;
  radius = 30.0f;
  bornFrame = frameNm;
  beamSound = -1;
  creatureFlags |= kCreatureStaggers | kCreatureBleeds | kCreatureWideActivation | kCreatureNoBodyEffects | kCreatureSoundChain;
  const float resist[5] = {0.4f, 0.35f, 0.4f, 0.4f, 0.35f};
  for (int i = 0; i < 5; ++i) resistances[i] = resist[i];
  scale = 2.0f;
  speed = 0.0f;
  damageTaken = 0.0f;
  active = 0;
  state = 0;
  stateTimer = 0;
  hasHammer = 1;
  if (findTagInt("invulnerable", 0)) {
    setParameters(100.0f, 100.0f, 4.0f, 4.2f, 3.0f, 1);
    invulnerable = 1;
  } else {
    setParameters(60.0f, 2.4f, 4.0f, 4.2f, 10.5f, 1);
    invulnerable = 0;
  }
  // On this one level the boss starts bare-handed, so attackChoice sends it to the summon and beam
  // choices from the start.
  if (strcasecmp(levelName.sub, "hatecut") == 0) hasHammer = 0;
  animInitState(&anim);
  if (AnimationHeader* idle = animationRow(kVorthaneIdle)) animAdd(&anim, idle, kAnimLoop);
  // Bit 1 is registered twice, so one swing can hurt at 0.3 and again at 0.7.
  setAnimEventFlags(kVorthaneHamtak1, 1, 0.3f, 1, 0.7f, 0, 0, 0, 0);
  // Bit 2 comes before bit 1 here and in the next row: the glow is held from 0.8 and this blow
  // falls at 1.05.
  setAnimEventFlags(kVorthaneHamtak2, 1, 1.05f, 2, 0.8f, 0, 0, 0, 0);
  setAnimEventFlags(kVorthaneHam180, 1, 0.95f, 2, 0.8f, 0, 0, 0, 0);
  setAnimEventFlags(kVorthaneCast, 1, 0.5f, 0, 0, 0, 0, 0, 0);
  for (int row = kVorthaneEvilEye1; row < kVorthaneEvilEye1 + 3; ++row) setAnimEventFlags(row, 1, 0.1f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kVorthaneLightning, 1, 1.0f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kVorthaneDropHammer, 1, 0.2f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kVorthaneStompAnim, 1, 0.4f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kVorthaneHateAura, 1, 0.7f, 0, 0, 0, 0, 0, 0);
  setAnimEventFlags(kVorthaneDeath, 1, 0.3f, 0, 0, 0, 0, 0, 0);
  objectAddToSlowRunList(this);
  finishConstruction();
}

// Copies the plain values by hand after the base copy. droppedHammer is left empty, so a copy
// holds no link to a hammer lying on the ground and its summon will not delete one that belongs to
// the original.
Vorthane::Vorthane(const Vorthane& other) : Creature(other) {
  hasHammer = other.hasHammer;
  droppingHammer = other.droppingHammer;
  stompShock = other.stompShock;
  hammerGlowHold = other.hammerGlowHold;
  invulnerable = other.invulnerable;
  nextCastClock = other.nextCastClock;
  hammerReturnClock = other.hammerReturnClock;
  deathClock = other.deathClock;
  ringRadius = other.ringRadius;
  deathTrail = other.deathTrail;
  hammerLight.mode = other.hammerLight.mode;
  hammerLight.floor = other.hammerLight.floor;
  for (int i = 0; i < 4; ++i) {
    hammerLight.colour[i] = other.hammerLight.colour[i];
    hammerLight.worldColour[i] = other.hammerLight.worldColour[i];
  }
  hammerLight.worldKind = other.hammerLight.worldKind;
  hammerLight.position = other.hammerLight.position;
  lightRadius = other.lightRadius;
  hammerFx = other.hammerFx;
  hammerDesc = other.hammerDesc;
  beamSound = other.beamSound;
}

Vorthane::~Vorthane() {
  lightDeactivate(&hammerLight);
  listDestroy(&droppedHammer);
}

GameObject* Vorthane::clone() { return objectCopyOf(*this); }

GameObject* Vorthane::lyingHammer() const { return kindLinked(droppedHammer); }

void Vorthane::playRow(int row) {
  if (auto* s = static_cast<AnimationHeader*>(resource(row))) soundPlaySequence(s, this, 1.0f);
}

Point3 Vorthane::handPos(int attachment) {
  Point3 p = pos, dir{};
  if (_modelHeader* body = getModel()) modelGetCharAttachmentPos(body, pos, yaw, &anim, attachment, &p, &dir, scale);
  return p;
}

// Sets the light to full; msg_run takes 1.8 off on each update, so 180 lasts 100 updates after the
// last call. Handlers that want a steady glow call this again each time they run.
void Vorthane::hammerGlow() {
  for (int i = 0; i < 4; ++i) hammerDesc.haloColor[i] = kGlow[i], hammerDesc.haloColor2[i] = kGlow[4 + i];
  lightRadius = 180.0f;
}

void Vorthane::bodyTint() {
  for (int i = 0; i < 4; ++i) {
    glowColour[i] = kGlow[i];
    flashColour[i] = kGlow[4 + i];
  }
}

// Widens the outer limit by the boss's own radius of 30, so a maxD of 75 is passed on as 105; minD
// is passed unchanged.
int Vorthane::zone2(float minD, float maxD, short y, short arc) {
  return enemyInZone2(minD, radius + maxD, y, arc, 0.4f, 0);
}
int Vorthane::alternate(float minD, float maxD, short y, short arc) {
  return alternateEnemyInZone(minD, radius + maxD, y, arc) != nullptr;
}

void Vorthane::msg_run() {
  _modelHeader* body = getModel();
  auto* hammer = static_cast<_modelHeader*>(resource(kVorthaneHammer));
  // The glow and light follow the hand whether or not it holds the hammer:
  // a summon shows the hammer glowing into the empty hand, and the glow of
  // a hammer just knocked away dies out there.
  if (hammer) {
    fxRunWeapon(&hammerDesc, hammer, &hammerFx, pos, yaw, body, &anim, 0.5f, state == kVorthaneSwing, 0, scale,
                nullptr);
    if (body) {
      Matrix34 m;
      modelGetCharAttachmentMatrix(body, pos, yaw, &anim, 0, &m, scale);
      float r;
      modelGetShadowPos(hammer, &m, 40, &hammerLight.position, &r);
    }
  } else {
    hammerLight.position = pos;
  }
  lightRadius -= 1.8f;
  if (lightRadius < 0.0f) lightRadius = 0.0f;
  lightSetRadius(&hammerLight, lightRadius);
  newDamageHandler(body);
  if (everyFrame(body)) return;
  // The result is not used: the boss goes on acting whatever the activation check reports.
  objectActivationCheck(600);
  const int events = creatureAdvanceAnimation(1.0f);
  slideBack(0.2f);
  updateEnemy();
  const bool oneShot = anim.flags & 8;
  switch (state) {
    case kStateIdle:
      if (enemyInZone(600.0f, 32767)) setState(kStatePursue);
      else if (clock > stateTimer) setState(kStateWander);
      break;
    case kStateWander:
      if (enemyInZone(600.0f, 32767)) setState(kStatePursue);
      if (clock < stateTimer) smartWander();
      else setState(kStateIdle);
      break;
    case kStatePursue:
      attackChoice();
      break;
    case kStatePursueIdle:
      if (bExitStatePersueIdle()) setState(kStatePursue);
      break;
    case kVorthaneSwing:
      swing(events);
      break;
    case kStateHit:
      // droppingHammer was set by setState when the knock-away animation began; the hammer leaves
      // the hand here, at that animation's event. The prop takes the matrix of the hand so that it
      // starts where the drawn hammer was, and the link lets summon find it again.
      if ((events & 1) && droppingHammer) {
        droppingHammer = 0;
        hasHammer = 0;
        PhProp* prop = nullptr;
        if (body) {
          Matrix34 m;
          modelGetCharAttachmentMatrix(body, pos, yaw, &anim, 0, &m, scale);
          prop = creatureNew<PhProp>(Point3{0, 0, 0}, &m, "vorthane.lmp", "hammer.vif", "hammer.tex", 1L, 0xC001,
                                     nullptr, scale);
        } else {
          prop = creatureNew<PhProp>(pos, "vorthane.lmp", "hammer.vif", "hammer.tex", 1L, 0xC001, nullptr, scale);
        }
        kindLink(&droppedHammer, prop);
      }
      if (!(anim.flags & 16)) setState(kStateIdle);
      break;
    case kStateDead:
      runDeath(events);
      break;
    case kVorthaneEvilEye:
      if (clock > stateTimer) setState(kStatePursue);
      break;
    case kVorthaneBeam:
      hateBeam(events);
      break;
    case kVorthaneFan:
      projectileFan(events);
      break;
    case kVorthaneSpin:
    case kVorthaneSecondSwing:
      swingWithRing(events);
      break;
    case kVorthaneStomp:
      stomp(events);
      break;
    case kVorthaneAura:
      if (!oneShot) setState(kStatePursue);
      break;
    case kVorthaneSummon:
      summon(events);
      break;
    default:
      break;
  }
}

void Vorthane::attackChoice() {
  GameObject* e = enemyObject();
  // Bare-handed, it calls the hammer back at once if there is no enemy or hammerReturnClock has
  // passed. With someone close it splits 40 to 60 between summon and beam, and otherwise it walks
  // nearer.
  if (!hasHammer) {
    if (!e || clock > hammerReturnClock) setState(kVorthaneSummon);
    else if (zone2(0, 100, yaw, 20000) || alternate(0, 100, yaw, 20000))
      setState(eRand() % 100 < 40 ? kVorthaneSummon : kVorthaneBeam);
    else steerAndRouteToEnemy();
    return;
  }
  if (!e) {
    setState(kStateIdle);
    return;
  }
  const short behind = static_cast<short>(yaw - 32767);
  // The first pass tests the current enemy, the second runs the same bands for an alternate one,
  // so another enemy in reach is attacked when the main target is not. A match returns, as one
  // decision belongs to one update.
  for (int pass = 0; pass < 2; ++pass) {
    auto test = [&](float minD, float maxD, short y, short arc) {
      return pass == 0 ? zone2(minD, maxD, y, arc) : alternate(minD, maxD, y, arc);
    };
    // The bands overlap and the first match wins, so their order sets the priority: the close and
    // narrow bands have to come ahead of the 100 reach with its arc of 20000, which would
    // otherwise take cases meant for them.
    if (test(0, 75, yaw, 12000)) {
      setState(eRand() % 100 < 50 ? kVorthaneStomp : kVorthaneSwing);
      return;
    }
    if (test(75, 125, yaw, 2000)) {
      setState(eRand() % 100 < 70 ? kVorthaneSecondSwing : kVorthaneSwing);
      return;
    }
    if (test(0, 100, yaw, 20000)) {
      setState(kVorthaneSwing);
      return;
    }
    if (test(0, 135, yaw, 7000)) {
      if (clock > nextCastClock) setState(kVorthaneFan);
      else steerAndRouteToEnemy();
      return;
    }
    if (test(0, 100, behind, 4000)) {
      setState(kVorthaneSpin);
      return;
    }
  }
  steerAndRouteToEnemy();
}

void Vorthane::swing(int events) {
  move2({0, 0, 0});
  GameObject* e = enemyObject();
  const bool oneShot = anim.flags & 8;
  if (e) {
    if (events & 1) {
      hammerGlow();
      produceGeneralDamage(0.0f, e->radius + radius + 100.0f, yaw, 20000, minDamage, maxDamage, attackRating,
                           eRand() % 100 < 70 ? 1 : 0x40001, nullptr);
    }
    if (oneShot) turnToFace(0, e->pos);
  }
  // Stands outside the enemy test, or the boss would stay in this state once its target vanished
  // in mid-swing.
  if (!oneShot) setState(kStatePursue);
}

void Vorthane::ringBurst(Point3 at, ParticleDef* def) {
  creatureNew<LightEffect>(at, 200.0f, 30.0f, 0.0f, -32.0f, 200.0f, 30.0f, 0.0f, -32.0f, 72.0f, 0.0f, 0.8f, 0.3f,
                           nullptr, 0);
  for (int i = 0; i < 60; ++i) {
    // 60 steps of 1092 make 65520, just short of the full turn of 65536. The cast wraps the later
    // angles to negative: step 31 is 33852 and becomes -31684.
    const short a = static_cast<short>(i * 1092);
    Point3 v = {100.0f * icos(a), 100.0f * isin(a), 20.0f * (eRand() / 65536.0f)};
    P_AddParticle(def, &at, &v, 0.0f);
  }
}

void Vorthane::swingWithRing(int events) {
  move2({0, 0, 0});
  GameObject* e = enemyObject();
  if (e && (events & 1)) {
    gameSetCameraShake(false, 22.0f);
    ringBurst({pos.x + 100.0f * icos(yaw), pos.y + 100.0f * isin(yaw), pos.z}, &vorthaneParticle2);
    if (state == kVorthaneSecondSwing)
      produceGeneralDamage(0.0f, e->radius + radius + 125.0f, yaw, 3000, minDamage, maxDamage, attackRating, 0x80001,
                           nullptr);
    else
      produceGeneralDamage(0.0f, e->radius + radius + 100.0f, yaw, 5000, minDamage, maxDamage, attackRating, 0x80001,
                           nullptr);
  }
  if (events & 2) hammerGlowHold = 1;
  if (anim.flags & 8) {
    // Until bit 2 arrives the second swing follows the enemy; after it the hold flag renews the
    // glow on each update instead, so the aim is fixed before the blow falls.
    if (hammerGlowHold) hammerGlow();
    else if (state == kVorthaneSecondSwing) turnToFaceEnemy();
  } else {
    hammerGlow();
    hammerGlowHold = 0;
    setState(kStatePursue);
  }
}

void Vorthane::stomp(int events) {
  move2({0, 0, 0});
  GameObject* e = enemyObject();
  if (events & 1) {
    playRow(kVorthaneSoundStomp);
    // Keeps the shock running over the body from this event until the animation ends. setState
    // also clears it on a hit or on death.
    stompShock = 1;
    const short a = static_cast<short>(yaw - 5000);
    ringBurst({pos.x + 50.0f * icos(a), pos.y + 50.0f * isin(a), pos.z}, &vorthaneParticle3);
    // One draw decides both the shake and the kind of damage, so the weaker shake goes with
    // 0x40001 and the stronger with 0x80001.
    const bool light = eRand() % 100 < 50;
    gameSetCameraShake(false, light ? 14.0f : 22.0f);
    if (e)
      produceGeneralDamage(0.0f, e->radius + radius + 75.0f, yaw, 12000, minDamage, maxDamage, attackRating,
                           light ? 0x40001 : 0x80001, nullptr);
  }
  if (stompShock) fxRunCreatureShock(getModel(), &anim, pos, yaw, &fx, 4.0f, scale, 0.0f, kHateColour);
  if (anim.flags & 8) return;
  stompShock = 0;
  // A target left in the narrow band beyond 75 is followed up with the second swing in 80 of 100
  // cases. Unlike zone2, this limit also counts the enemy's radius.
  if (e && (enemyInZone2(75.0f, radius + e->radius + 125.0f, yaw, 2000, 0.4f, 0) || alternate(75, 125, yaw, 2000)))
    setState(eRand() % 100 < 80 ? static_cast<int>(kVorthaneSecondSwing) : static_cast<int>(kStatePursue));
  else
    setState(kStatePursue);
}

void Vorthane::hateBeam(int events) {
  GameObject* e = enemyObject();
  const bool oneShot = anim.flags & 8;
  if (e) {
    const Point3 hands[2] = {handPos(0), handPos(1)};
    for (const Point3& h : hands) P_FaceSprite(h, 0.0f, 11000.0f, 220, 45, 0, 150, haloTexture1, 0, 0);
    if (events & 1) {
      creatureNew<HateBeam>(static_cast<int>(worldDifficulty), hands[0], hands[1], this, &skillHateBeam);
      if (auto* s = static_cast<AnimationHeader*>(resource(kVorthaneSoundBeam))) beamSound = soundPlaySequence(s, this, 1.0f);
    }
    if (oneShot) turnToFaceEnemy();
  }
  if (!oneShot) {
    soundStopSound(beamSound);
    beamSound = -1;
    setState(kStatePursue);
  }
}

void Vorthane::projectileFan(int events) {
  GameObject* e = enemyObject();
  const bool oneShot = anim.flags & 8;
  if (e) {
    Point3 q = {pos.x + 300.0f * icos(yaw), pos.y + 300.0f * isin(yaw), pos.z};
    findEnemyLeadPosition(350.0f, &q);
    if (events & 1) {
      const Point3 h = handPos(1);
      const Point3 standing = pos;
      // The lead is worked out from pos, so the boss is moved to its hand for the one call and put
      // back; the shots start at the hand. The 350 has to match the speed HateProjectile sets for
      // itself, or the lead would be off.
      pos = h;
      const short lead = creatureFindLeadYaw(e, 350.0f);
      pos = standing;
      bodyTint();
      nextCastClock = clock + 100;
      playRow(kVorthaneSoundShock);
      // i * 0.5 * 11000 gives 0, 5500 and 11000, so the three shots leave at lead - 5500, lead and
      // lead + 5500, about 30 degrees apart.
      for (int i = 0; i < 3; ++i)
        creatureNew<HateProjectile>(h, static_cast<short>(static_cast<int>(lead - 5500) + static_cast<int>(i * 0.5f * 11000.0f)),
                                    this, &skillBallOfHate, static_cast<int>(worldDifficulty),
                                    static_cast<AnimationHeader*>(resource(kVorthaneSoundShockHit)));
    }
    if (oneShot) turnToFaceEnemy();
  }
  if (!oneShot) setState(kStatePursue);
}

void Vorthane::summon(int events) {
  for (int handIndex = 0; handIndex < 2; ++handIndex) {
    const Point3 h = handPos(handIndex);
    for (int i = 0; i < 40; ++i) {
      const short a = static_cast<short>(eRand()), b = static_cast<short>(eRand() / 2);
      const short c = static_cast<short>(eRand()), d = static_cast<short>(eRand() / 2);
      const short f = static_cast<short>(eRand() / 2);
      const Point3 v = {36.0f * icos(a) * isin(b), 36.0f * isin(c) * isin(d), 36.0f * icos(f)};
      Point3 at = kindAdd(h, v), back = kindScale(v, -1.0f);
      P_AddParticle(&summonhammerParticle, &at, &back, 0.0f);
    }
  }
  hammerGlow();
  // While the hammer lies on the ground its shadow points are lit with pulsing sprites, of size
  // 17987 give or take 250. The cast and the model test skip this when no hammer lies there.
  if (auto* lying = dynamic_cast<Prop*>(lyingHammer()); lying && lying->model) {
    const int n = modelGetNmShadowPoints(lying->model);
    for (int i = 0; i < n; ++i) {
      Point3 p;
      float r;
      modelGetShadowPos(lying->model, &lying->matrix, i, &p, &r);
      P_FaceSprite(p, -12.856f, 250.0f * isin(static_cast<short>(clock * 1024)) + 17987.0f, 115, 40, 0, 100,
                   haloTexture2, static_cast<short>(clock * 64), 3);
    }
  }
  // The hammer on the ground is deleted and the one in hand switched on in the same update, so
  // there are not two. With none lying, as after a bare-handed start, the boss still gets its
  // hammer.
  if (events & 1) {
    if (GameObject* lying = lyingHammer()) delete lying;
    listDestroy(&droppedHammer);
    hasHammer = 1;
  }
  if (!(anim.flags & 8)) setState(kStatePursue);
}

void Vorthane::updateEnemy() {
  if (mode != 0) return;
  GameObject* candidate = nullptr;
  GameObject* current = enemyObject();
  GameObject* attacker = lastAttackerObject();
  const float box = 0.707f * homeRange;
  // Keeps the current enemy while it still counts as one. Else an attacker is taken here if it is
  // further from home than about 0.84 of homeRange, the root of 0.707, where the box search below
  // may not find it.
  if (current && isEnemy(current)) {
    candidate = current;
  } else if (attacker && isEnemy(attacker)) {
    const float dx = attacker->pos.x - homePos.x, dy = attacker->pos.y - homePos.y, dz = attacker->pos.z - homePos.z;
    if (dx * dx + dy * dy + dz * dz > 0.707f * homeRange * homeRange) candidate = attacker;
  }
  // The search also runs once in 32 clocks with a candidate in hand; thinkSlot shifts that moment,
  // so creatures with different slots can search at different times.
  if (!candidate || ((clock ^ thinkSlot) % 32) == 0) {
    GameObject* found[128];
    objectFindInBox({homePos.x - box, homePos.y - box, homePos.z - box}, {homePos.x + box, homePos.y + box, homePos.z + box},
                    found, 128);
    float bestDistance = homeRange * homeRange;
    int bestScore = 0;
    for (int i = 0; found[i]; ++i) {
      GameObject* o = found[i];
      // Scores add one point each for being nearer than the best so far, for being the last
      // attacker and for being the current enemy. With isEnemy giving 1, a current enemy met first
      // and within range scores 3, and a nearer newcomer with 2 does not replace it; if the
      // newcomer was also the attacker it ties at 3 and wins by distance.
      int score = isEnemy(o);
      if (!score) continue;
      const float dx = o->pos.x - pos.x, dy = o->pos.y - pos.y, dz = o->pos.z - pos.z;
      const float d = dx * dx + dy * dy + dz * dz;
      if (d < bestDistance) ++score;
      if (o == attacker) ++score;
      if (o == current) ++score;
      if (score > bestScore || (score == bestScore && d < bestDistance)) {
        candidate = o;
        bestScore = score;
        bestDistance = d;
      }
    }
  }
  if (!candidate || current != candidate) setEnemy(nullptr);
  if (candidate) setEnemy(candidate);
}

void Vorthane::setState(int s) {
  // Leaving the beam by another road, such as a hit, stops its sound here; when the beam ends
  // normally hateBeam has already set the handle to -1.
  if (state == kVorthaneBeam && s != kVorthaneBeam) {
    soundStopSound(beamSound);
    beamSound = -1;
  }
  // Death skips setStateProcessing, so it cannot be turned down or replaced by another state.
  if (s != kStateDead && setStateProcessing(&s)) return;
  const int idleRow = hasHammer ? kVorthaneIdleArmed : kVorthaneIdle;
  const int walkRow = hasHammer ? kVorthaneWalkArmed : kVorthaneWalk;
  switch (s) {
    case kStateIdle:
      stateTimer = clock + eRand() % 100;
      blendToRow(idleRow, 0.1f, 3);
      break;
    case kStateWander:
      startWander(200, walkRow, 0.3f);
      stateTimer = clock + eRand() % 100 + 250;
      animGlobalSync(&anim);
      break;
    case kStatePursue:
      blendToRow(walkRow, 0.1f, 0x803);
      break;
    case kStatePursueIdle:
      blendToRow(idleRow, 0.1f, 3);
      break;
    case kVorthaneSwing:
      // Puts the armed idle loop underneath first, so there is a loop to return to when the
      // one-shot swing ends. The other attacks do the same.
      blendToRow(kVorthaneIdleArmed, 0.1f, 3);
      oneShotRow(kVorthaneHamtak1, 0.1f, 0.1f, 0x808);
      break;
    case kStateHit:
      stompShock = 0;
      hammerGlowHold = 0;
      // 31 hits in 100 get past this line, and none without the hammer; a return leaves state and
      // the running attack as they were.
      if (eRand() % 100 >= 31 || !hasHammer) return;
      if (state == kVorthaneAura && eRand() % 100 < 50) {
        oneShotRow(kVorthaneDropHammer, 0.1f, 0.1f, 16);
        droppingHammer = 1;
      } else if (state == kVorthaneSummon) {
        return;
      } else if (eRand() % 100 < 20) {
        // Outside the aura this is a fifth of the hits let through, about 6 in 100. The hammer
        // leaves the hand later, on the animation's event.
        oneShotRow(kVorthaneDropHammer, 0.1f, 0.1f, 16);
        droppingHammer = 1;
        hammerReturnClock = clock + 3000;
      } else {
        oneShotRow(kVorthaneHitReact, 0.1f, 0.1f, 16);
      }
      break;
    case kStateDead:
      playFrom("vorthane.lmp", "hitreact1.anm", this);
      coreStartSwitchScene(10);
      if (gameCam) {
        // Paired with the Pop in runDeath, which restores the camera at clock 3062 of the death.
        gameCam->Push();
        gameCam->SetMode(2);
      }
      creatureFlags |= kCreatureWideActivation;
      deathClock = clock;
      stompShock = hammerGlowHold = 0;
      dropTreasure(pos, yaw, 36, 1, 10.0f, 1.0f, 6.0f, 1.0f, nullptr);
      blendToRow(kVorthaneDeath, 0.3f, 7);
      // Set ahead of death() and followed by a return, so what death() starts finds the boss dead
      // and nothing below writes state again.
      state = static_cast<int16_t>(s);
      death();
      return;
    case kVorthaneEvilEye:
      blendToRow(kVorthaneEvilEye1 + eRand() % 3, 0.1f, 3);
      stateTimer = clock + 250;
      break;
    case kVorthaneBeam:
      blendToRow(kVorthaneIdle, 0.1f, 3);
      oneShotRow(kVorthaneLightning, 0.1f, 0.1f, 8);
      break;
    case kVorthaneFan:
      blendToRow(kVorthaneIdleArmed, 0.1f, 3);
      oneShotRow(kVorthaneCast, 0.1f, 0.1f, 8);
      break;
    case kVorthaneSpin:
      blendToRow(kVorthaneIdleArmed, 0.1f, 3);
      oneShotRow(kVorthaneHam180, 0.1f, 0.1f, 0x4008);
      break;
    case kVorthaneStomp:
      blendToRow(kVorthaneIdleArmed, 0.1f, 3);
      oneShotRow(kVorthaneStompAnim, 0.1f, 0.1f, 0x808);
      break;
    case kVorthaneAura:
      blendToRow(kVorthaneIdleArmed, 0.1f, 3);
      oneShotRow(kVorthaneHateAura, 0.1f, 0.1f, 8);
      break;
    case kVorthaneSummon:
      playRow(kVorthaneSoundSummon);
      blendToRow(kVorthaneIdle, 0.1f, 3);
      oneShotRow(kVorthaneHateAura, 0.1f, 0.1f, 8);
      break;
    case kVorthaneSecondSwing:
      blendToRow(kVorthaneIdleArmed, 0.1f, 3);
      oneShotRow(kVorthaneHamtak2, 0.1f, 0.1f, 0x808);
      break;
    default:
      break;
  }
  state = static_cast<int16_t>(s);
}

void Vorthane::msg_hurt(float damage, GameObject* attacker, int kinds) {
  if (invulnerable) return;
  Creature::msg_hurt(damage, attacker, kinds);
  // Read after the base class has handled the damage, so that the meter shows the new health, cut
  // to a whole number.
  bossMeterCurrent = static_cast<int32_t>(health);
}

void Vorthane::msg_trigger(int) { kindStartBossFight(this, "Vorthane", "mx_boss_act5_vorthane_l.vag"); }

void Vorthane::msg_draw() {
  _modelHeader* body = getModel();
  _drawRecord* record = draw(body, static_cast<_texture*>(resource(kVorthaneTexture)), nullptr);
  auto* hammer = static_cast<_modelHeader*>(resource(kVorthaneHammer));
  if (!hasHammer || !hammer || !body || !record) return;
  modelSetRelightAttachment(pos);
  for (int i = 0; i < 4; ++i) charAmbient[i] = static_cast<int16_t>(charAmbient[i] + hammerDesc.haloColor2[i]);
  modelDrawAttachment(hammer, static_cast<_texture*>(resource(kVorthaneHammerTex)), 0, body, record,
                      static_cast<unsigned long>(-1), -1, 0);
  lightResetOptionalParams();
}

// ---- the death sequence ----------------------------------------------------------------------

void Vorthane::makeSoul() {
  const short a = static_cast<short>(yaw + eRand() % 600 - 300);
  creatureNew<HateSoul>(Point3{pos.x, pos.y, pos.z + 160.0f}, Point3{540.0f * icos(a), 540.0f * isin(a), 50.0f},
                        static_cast<int>(a), 0, 1);
  creaturePlayFx(this, "spel_he_dismiss_bnce.anm", 1.0f);
}

void Vorthane::runDeath(int events) {
  // The steps below are keyed to this count. Those tested with == happen on a single clock value,
  // so this has to run on that very clock for them to fire.
  const int t = clock - deathClock;
  creatureFlags |= kCreatureWideActivation;
  auto redFlash = [] { engineSetScreenColor(220, 15, 0, 255); };
  // Clearing hasHammer makes this happen once. The prop is not linked to droppedHammer, as a dead
  // boss does not call it back.
  if ((events & 1) && hasHammer) {
    hasHammer = 0;
    _modelHeader* body = getModel();
    if (body) {
      Matrix34 m;
      modelGetCharAttachmentMatrix(body, pos, yaw, &anim, 0, &m, scale);
      creatureNew<PhProp>(Point3{0, 0, 0}, &m, "vorthane.lmp", "hammer.vif", "hammer.tex", 1L, 0x4001, nullptr, scale);
    } else {
      creatureNew<PhProp>(pos, "vorthane.lmp", "hammer.vif", "hammer.tex", 1L, 0x4001, nullptr, scale);
    }
  }
  if (hasHammer) hammerGlow();
  if (t < 3060) gameSetCameraShake(t < 2700, static_cast<float>(t) / 3060.0f * 5.0f);
  if (t < 2880 && frameNm % 45 == 0) {
    if (eRand() % 6 == 0) {
      static const char* const kRows[3] = {"drophamr.anm", "cast1.anm", "lightning.anm"};
      playFrom("vorthane.lmp", kRows[eRand() % 3], this);
    } else {
      creaturePlayFx(this, (eRand() & 1) ? "spel_ew_lightwpn_hit.anm" : "spel_ew_heatwpn_hit.anm", 1.0f);
    }
  }
  _modelHeader* body = getModel();
  if (t >= 361 && t <= 2339) fxRunCreatureShock(body, &anim, pos, yaw, &fx, 8.0f, scale, 0.0f, kHateColour);
  if (t >= 901 && t <= 1439) {
    const float f = static_cast<float>(t - 900) / 540.0f;
    for (int i = 0; i < 4; ++i) {
      glowColour[i] = static_cast<int16_t>(kGlow[i] * f);
      flashColour[i] = static_cast<int16_t>(kGlow[4 + i] * f);
    }
  }
  if (t >= 1441 && t <= 2699) {
    bodyTint();
    if (t < 1980) {
      if (clock % 60 == 0) redFlash();
      if (clock % 77 == 0) redFlash();
    }
  }
  if (t >= 1981 && t <= 2339) {
    if (clock % 47 == 0) makeSoul();
    if (clock % 37 == 0) makeSoul();
  }
  if (t >= 2341 && t <= 2699) {
    if (clock % 17 == 0) makeSoul();
    if (clock % 37 == 0) makeSoul();
  }
  if (t >= 2701 && t <= 2879) {
    if (clock % 47 == 0) redFlash();
    if (clock % 37 == 0) redFlash();
    // x runs from 1 to 179, so the division is never by zero, and the largest product, 115 * 180 =
    // 20700, still fits 16 bits. At t = 2790 the glow is twice kGlow, and flashColour reads 191 in
    // the first entry and 63 in the others.
    const float x = static_cast<float>(t - 2700), g = x / 180.0f * 255.0f, s = 180.0f / x;
    for (int i = 0; i < 4; ++i) glowColour[i] = static_cast<int16_t>(kGlow[i] * s);
    flashColour[0] = static_cast<int16_t>(g + 64.0f);
    for (int i = 1; i < 4; ++i) flashColour[i] = static_cast<int16_t>(g - 64.0f);
  }
  if (t >= 2881 && t <= 3059) {
    for (int16_t& c : flashColour) c = 255;
    for (int i = 0; i < 10; ++i) {
      Point3 at = {pos.x, pos.y, pos.z + height * 0.5f};
      Point3 v = kindScale(eRandv(), 40.0f);
      P_AddParticle(&shockwaveVorthaneParticle2, &at, &v, 0.0f);
    }
    if (clock % 17 == 0) redFlash();
    if (clock % 37 == 0) redFlash();
    if (frameNm % 120 == 0 && (eRand() & 1)) creaturePlayFx(this, "spel_ew_heatwpn_hit.anm", 1.0f);
  }
  if (t == 3061) {
    deathEffect(this, body, &anim, pos, yaw, scale, modelOffset);
    flags |= kObjPassable | kObjNoGridDraw;
    creatureFlags |= kCreatureGone;
    redFlash();
    gameSetCameraShake(false, 20.0f);
    deathTrail = P_StartTrail(7, 300, 0.3f, 7, 225, 20, 0, 64);
  }
  if (t == 3062) {
    redFlash();
    gameSetCameraShake(false, 20.0f);
    creaturePlayFx(this, "spel_fire_hit.anm", 1.0f);
    playFrom("vorthane.lmp", "hateaura.anm", this);
    if (gameCam) gameCam->Pop();
  }
  if (t >= 3061 && t <= 3124) {
    // The ring widens by 5 on each update from 3061 to 3124, 320 over 64 updates. The trail it
    // turns was made at 3061, earlier in the same call, and is deleted at 3125, after its last
    // use.
    ringRadius += 5;
    const Point3 c = {pos.x, pos.y, pos.z + height * 0.5f};
    const float outer = static_cast<float>(ringRadius + 48);
    P_RevolveTrail(deathTrail, c, {0, 0, 1}, {static_cast<float>(ringRadius), 0, 0}, {outer, 0, 0}, 60);
    // About one particle for ten units of circumference: an outer radius of 100 gives 62.8, so 63
    // particles.
    for (int i = 0; static_cast<float>(i) < outer * 6.28f * 0.100003f; ++i) {
      const short b = static_cast<short>(eRand());
      Point3 at = kindAdd(kindAdd(c, {icos(b) * outer, isin(b) * outer, 0.0f}), kindScale(eRandv(), 12.0f));
      Point3 v = eRandv();
      P_AddParticle(&shockwaveVorthaneParticle, &at, &v, 0.0f);
    }
  }
  if (t == 3125) P_DeleteTrail(deathTrail);
  if (t == kVorthaneDeathEnd) {
    // The checkpoint is saved before the game state and level request are changed, a network game
    // is closed in between, and leaving the run list keeps the block from running again.
    MC_SaveCheckPoint(0, 0, 1);
    if (netNetworkMode) {
      gameNetKick(0);
      netDisconnect();
    }
    objectRemoveFromRunList(this);
    scriptSetGameState("whichAct", -2);
    std::snprintf(levelName.request, sizeof levelName.request, "%s", "actintro");
    levelName.entry = static_cast<int8_t>(255);
    soundFadeStream(0);
  }
}

void Vorthane::deathEffect(GameObject* object, _modelHeader* model, AnimationState* anim, Point3 position, short y,
                           float s, float offset) {
  if (!model) return;
  object->flags |= kObjNoGridDraw;
  double budget = 0.0;
  const int n = modelGetNmShadowPoints(model) / 2;
  for (int i = 0; i < n; ++i) {
    Point3 p;
    float q;
    modelGetShadowPos(model, anim, position, y, i, &p, &q, nullptr, s);
    // Particles are shared out by volume: a point adds q cubed and a particle costs 7.5e12. For q
    // = 30000 that is 2.7e13, which pays for 4 particles and leaves -3e12, and the debt carries
    // over to the next point, so small points do not each get one.
    budget += static_cast<double>(q) * q * q;
    while (budget > 0.0) {
      budget -= 7.5e12;
      Point3 at = {p.x + (object->eRandf() - 0.5f) * q * 0.0001535f, p.y + (object->eRandf() - 0.5f) * q * 0.0001535f,
                   p.z + (object->eRandf() - 0.5f) * q * 0.0001535f};
      if (offset != 0.0f) {
        at.x += offset * icos(y);
        at.y += offset * isin(y);
      }
      Point3 v = {4.14f * object->eRandf(), 4.14f * object->eRandf(), 4.14f * object->eRandf()};
      P_AddParticle(&disintoVorthaneParticle, &at, &v, 0.4f * object->eRandf());
    }
  }
}

GameObject* makeVorthane(Point3 pos, short yaw, char** tags) { return creatureNew<Vorthane>(pos, yaw, tags); }
