/*
 * Flies arrows and similar missiles from launch to impact, including those that stay stuck in a
 * creature. Each msg_run moves the missile; a contact reaches msg_collision, which records its
 * verdict in hitState, and msg_run then turns that verdict into impactEffects and a new expiry.
 * While hitState is kMissileFlying the missile is still free to hit something. A filled stuckLink
 * overrides all this: the missile no longer moves, and msg_draw places it on the creature's body
 * by the shadowBall and stuckOrient saved at the hit.
 */
#include "gamecore/objects/missile.h"

#include <cstdio>
#include <new>
#include <typeinfo>

#include "gamecore/graphics/model.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/attack.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/objects/prop.h"
#include "gamecore/sound/sound.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/skeleton.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/props/fxweapon.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/skills/registry.h"

ParticleDef trailParticleFire(238, 210, 100, 180, 105, 63, 4, -100, 15.0f, -2.5f, 0.95f, 1, 1, 0, nullptr);
ParticleDef trailParticleSmoke(100, 44, 0, 23, -77, -54, 0, 0, 26.0f, 30.0f, 0.0f, 2, 0, 5, nullptr);
// The missiles' own sparks and snow (the effect kit's same-named ones differ).
namespace own {
ParticleDef ballSparkParticle(100, 111, 358, 128, 122, 106, 349, 0, 5.94f, 8.57f, -9.32f, 1, 2, 0, nullptr);
ParticleDef snowParticle1(100, 210, 238, 90, 4, 63, 105, 0, 2.81f, 2.875f, -2.0f, 3, 1, 4, nullptr);
}  // namespace own

namespace {

constexpr uint32_t kLevelUnderwater = 0x100;
constexpr uint32_t kLevelIcy = 0x40000;
constexpr int kItemNoTrailAttributes[] = {21, 22, 24};
constexpr float kLightRange = 168.0f;
constexpr float kLightFalloff = 0.0000354f;

// These kinds carry a moving light in flight and leave a LightEffect at the impact.
bool hotKind(int kind) {
  return kind == kMissileFire || kind == kMissileExplosive || kind == kMissileIce || kind == kMissileShock;
}
bool plainKind(int kind) { return kind == kMissilePlain || kind == kMissilePlainNoTrail || kind == kMissileKind4; }
bool coldKind(int kind) { return kind == kMissileIce || kind == kMissileShock; }

// A description of kind 0 counts as no item at all, just like null.
bool realItem(const item::description* d) { return d && d->kind != 0; }

}  // namespace

MissileWeapon::MissileWeapon(int k, _modelHeader* m, _texture* t, Point3 p, Point3 v, int y, Creature* launcher,
                             _vagHeader* flight, _vagHeader* impact, int minD, int maxD, int a, int b, int rating,
                             int types, item::description* launchItem)
    : Projectile(p, launcher, nullptr) {
  // Light: orange, or blue for the cold kinds.
  int16_t r = coldKind(k) ? 0 : 255, g = 155, bl = coldKind(k) ? 255 : 0;
  light.position = pos;
  int16_t colour[4] = {r, g, bl, -32};
  for (int i = 0; i < 4; ++i) {
    light.colour[i] = colour[i];
    // The same four numbers are stored twice, here through an unsigned cast that turns -32 into
    // 65504.
    light.worldColour[i] = static_cast<uint16_t>(colour[i]);
  }
  light.radius = light.worldRadius = kLightRange;
  light.falloff = light.worldFalloff = kLightFalloff;
  lightAdd(&light);

  cullRadius = kMissileCullRadius;
  spinSpeed = spinAngle = 0;
  spinAxis = 0;
  kind = k;
  switch (kind) {
    case kMissileExplosive: gamePlayFx("spel_cas_explarrow.anm", this); break;
    case kMissileFire: gamePlayFx("spel_cas_firearrow.anm", this); break;
    case kMissileIce: gamePlayFx("spel_cas_icearrow.anm", this); break;
    case kMissileShock: gamePlayFx("spel_cas_shkarrow.anm", this); break;
    default: break;
  }
  // Kind 4 has no behaviour of its own: it flies as a plain arrow without trail.
  if (plainKind(kind)) lightDeactivate(&light);

  bool itemHasOwnTrail = false;
  if (realItem(launchItem))
    for (const item::description::Attribute& at : launchItem->attributes)
      for (int id : kItemNoTrailAttributes)
        if (at.id == id && at.value[0] != 0) itemHasOwnTrail = true;
  trail = 0;
  // Trail 0 means none, which is what the destructor and flightEffects test before touching it.
  if (!itemHasOwnTrail && kind == kMissilePlain && !(levelFlags & kLevelUnderwater)) {
    trail = P_StartTrail(1, 122, 0.151f, 0, 128, 128, 128, 32);
    P_ExtendTrail(trail, pos);
  }

  minDamage = minD;
  maxDamage = maxD;
  extraA = a;
  extraB = b;
  attackRating = rating;
  damageTypes = types;
  velocity = v;
  hitState = kMissileFlying;
  firstDraw = 1;
  flags |= kObjNeverSaved | kObjPassable;
  yaw = static_cast<int16_t>(y);
  model = m;
  texture = t;
  item = launchItem;
  // A missile that hits nothing is removed by msg_run once this frame is reached; impactEffects
  // moves the limit forward.
  expiry = frameNm + kMissileLife;
  shadowBall = 0;
  objectAddToRunList(this);
  active = 1;
  // -1 records that no flight sound was started.
  flightSound = flight ? soundPlaySound(flight, &pos, 1.0f, 1.0f, 0.0f) : -1;
  impactSound = impact;
}

MissileWeapon::~MissileWeapon() {
  if (trail) P_DeleteTrail(trail);
  listDestroy(&stuckLink);
  for (int i = 4; i >= 0; --i) listDestroy(&lightningFx[i].link);
}

GameObject* MissileWeapon::clone() { return objectCopyOf(*this); }

// The cast to Creature made by callers holds because msg_collision links the missile only after it
// has checked kObjCreature.
GameObject* MissileWeapon::stuckIn() const {
  return stuckLink.first ? static_cast<GameObject*>(stuckLink.first->object) : nullptr;
}

// ---- contacts ---------------------------------------------------------------------------------

int MissileWeapon::findClosestShadowBall(GameObject* target) {
  // Returns the index of the large shadow ball nearest to the missile. A result of 0 can mean ball
  // 0 or no usable model, and msg_collision treats both as nowhere to stick.
  _modelHeader* m = target->getModel();
  int n = m ? modelGetNmShadowPoints(m) : 0;
  if (n <= 0) return 0;
  // For anything but a creature the balls are taken without animation and at scale 1.
  Creature* c = gameAsCreature(target);
  AnimationState* anim = c ? &c->anim : nullptr;
  float s = c ? c->scale : 1.0f;
  // The largest radius must be known before any ball can be judged, hence two passes over the same
  // positions.
  float largest = 0.0f;
  for (int i = 0; i < n; ++i) {
    Point3 p;
    float r;
    Matrix33 o;
    modelGetShadowPos(m, anim, target->pos, target->yaw, i, &p, &r, &o, s);
    if (r > largest) largest = r;
  }
  int best = 0;
  float bestDistance = 100000000.0f;
  for (int i = 0; i < n; ++i) {
    Point3 p;
    float r;
    Matrix33 o;
    modelGetShadowPos(m, anim, target->pos, target->yaw, i, &p, &r, &o, s);
    // Small balls are passed over: with a largest radius of 20, those below 15 are not considered.
    // The largest itself always remains a candidate.
    if (r < 0.75f * largest) continue;
    float dx = p.x - pos.x, dy = p.y - pos.y, dz = p.z - pos.z;
    float d = dx * dx + dy * dy + dz * dz;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

void MissileWeapon::deflect(GameObject* target) {
  if (target->flags & kObjPlayer) {
    int n = static_cast<Creature*>(target)->playerNumber;
    // The number is checked against 0 to 3 before it is used to look up a player.
    if (n >= 0 && n < 4 && playerGetObject(n)) playerGetObject(n)->playerBlockSparks(0);
  }
  // The missile is replaced by a loose physical prop with the same model and item, provided there
  // is something to draw.
  if (model && texture) new PhProp(pos, model, texture, -1, 0, item, 1.0f);
  // Deletion is deferred because msg_run still reads members after move returns. hitState stays at
  // flying, so no impact effects follow a deflection.
  objectAddToDeleteList(this);
}

void MissileWeapon::msg_collision(GameObject* o) {
  // The first accepted contact decides; later ones in the same move are ignored.
  if (hitState != kMissileFlying) return;
  if (!(o->flags & kObjCreature)) {
    if (typeid(*o) == typeid(AutoContainer)) o->msg_hurt(0.0f, nullptr, 0);
    hitState = kMissileHitOther;
    return;
  }
  Creature* target = static_cast<Creature*>(o);
  GameObject* launcher = owner();
  // Returning with hitState untouched lets the missile fly on through creatures its launcher does
  // not fight.
  if (Creature* c = gameAsCreature(launcher); c && !c->isEnemy(o)) return;

  if (launcher && (launcher->flags & kObjPlayer)) {
    if (o->flags & (kObjPlayer | kObjFriendly)) return;
    if (kind == kMissilePlain) {
      // The link is made first and taken back below if the missile cannot stay. While it exists,
      // msg_run follows the stuck path and the missile does not fly.
      listOnewayLink(&stuckLink, &o->listReference, o);
      shadowBall = findClosestShadowBall(o);
      // Skeletons never keep an arrow, whichever ball was nearest.
      if (shadowBall == 0 || typeid(*o) == typeid(Skeleton)) {
        listDestroy(&stuckLink);
      } else {
        Point3 p;
        float r;
        Matrix33 orient, turned, spin;
        modelGetShadowPos(o->getModel(), &target->anim, o->pos, o->yaw, shadowBall, &p, &r, &orient,
                          target->scale);
        // The transpose of a rotation is its inverse, so stuckOrient holds the missile's yaw with
        // the ball's orientation at the moment of the hit taken out.
        matTranspose(&turned, &orient);
        matIdent(&spin);
        matRot(&spin, 2, yaw);
        matMul(&stuckOrient, &spin, &turned);
      }
      flags |= kObjPassable;
    }
    if (kind == kMissileFire) {
      // For these three kinds launched by a player, the damage types and rating given to the
      // constructor are replaced, not added to.
      damageTypes = 0x20;
      attackRating = 10000;
    } else if (kind == kMissileIce) {
      damageTypes = 0x400;
      attackRating = 10000;
    } else if (kind == kMissileShock) {
      damageTypes = 0x80;
      attackRating = 10000;
    }
  }

  int chance = 0;
  if (o->flags & kObjPlayer) {
    int rank = playerGetSkillRank(target->playerNumber, kSkillDodge);
    // The skill gives a fraction, so 0.25 becomes 25 out of 100. Creatures with deflectMissiles
    // use the skill's creature ramp for the world difficulty instead.
    chance = static_cast<int>(100.0f * static_cast<SkillDodge*>(skills[kSkillDodge])->getDeflectionChance(rank));
  } else if (target->deflectMissiles) {
    chance = static_cast<int>(
        skills[kSkillDodge]->evaluateCreatureRampAtRank(0, static_cast<int>(worldDifficulty)));
  }
  // Drawn from the synchronised state even when the chance is 0, so the number of draws does not
  // depend on the target's skill.
  int roll = randNext(&syncRandState) % 100 + 1;
  if (roll < chance) {
    deflect(o);
    return;
  }

  // Without a launcher the missile itself is named as the attacker.
  int landed = gameAttackResolver(o, launcher ? launcher : this, static_cast<float>(minDamage),
                                  static_cast<float>(maxDamage), attackRating, extraA, extraB, damageTypes, item,
                                  false);
  if (landed == 1)
    hitState = (o->flags & kObjPlayer) ? kMissileHitPlayer : kMissileHitCreature;
  else
    hitState = kMissileHitOther;
}

// ---- flight -------------------------------------------------------------------------------------

void MissileWeapon::impactEffects(int s) {
  switch (kind) {
    case kMissileFire: gamePlayFx("spel_hit_explarrow.anm", this); break;
    case kMissileExplosive: gamePlayFx("spel_hit_explarrow.anm", this); break;
    case kMissileIce: gamePlayFx("spel_cold_afteraffct.anm", this); break;
    case kMissileShock: gamePlayFx("spel_elctric_afteraffct.anm", this); break;
    default: break;
  }
  // An expiry of 0 makes msg_run delete the missile at the end of this same run, unless a branch
  // below sets a later frame.
  expiry = 0;
  int effect = levelFlags & kLevelUnderwater ? 17 : 2;

  // The exact comparison leaves out a move that met the ground as well as an object; such a
  // missile keeps the expiry of 0.
  if (s == kFlightTouched && plainKind(kind)) {
    if (hitState == kMissileHitOther)
      addEffect(effect, pos);
    else if (hitState == kMissileHitPlayer)
      expiry = frameNm;
    else if (hitState == kMissileHitCreature)
      expiry = frameNm + 1;  // one more run, so that a stuck missile stays by the stuck path
  }
  if (s == kFlightGround) {
    if (kind == kMissileFire) {
      addEffect(5, pos);
    } else if (plainKind(kind)) {
      char name[48];
      bool icy = levelFlags & kLevelIcy;
      // Picks one of four sounds, numbered 1 to 4.
      std::snprintf(name, sizeof name, icy ? "impct_mtl_ice%d.anm" : "impct_mtl_stone%d.anm", (eRand() & 3) + 1);
      gamePlayFx(name, this);
      addEffect(icy ? 8 : effect, pos);
    }
    if (impactSound) soundPlaySound(impactSound, &pos, 1.0f, 1.0f, 0.0f);
  }

  switch (kind) {
    case kMissileFire:
      // Throws 3 to 6 burning particles.
      for (int n = (eRand() & 3) + 3; n > 0; --n) new ParticleProp(pos, 8);
      break;
    case kMissileIce: addEffect(10, pos); break;
    case kMissileShock:
      for (int n = 0; n < 100; ++n) {
        Point3 v = pointScale(eRandv(), 21.6f);
        v.z += 1.633f;
        Point3 at = pos;
        P_AddParticle(&own::ballSparkParticle, &at, &v, 0.0f);
      }
      break;
    case kMissileExplosive:
      makeExplosion(pos, 2.0f);
      objectRadialDamage(this, pos, maxDamage, 24.0f, 72.0f, 0, 0, 0);
      break;
    default: break;
  }
  if (hotKind(kind)) {
    float r = coldKind(kind) ? 0.0f : 255.0f, b = coldKind(kind) ? 255.0f : 0.0f;
    new LightEffect(pos, r, 155.0f, b, -32.0f, 0, 0, 0, 0, 216.0f, 120.0f, 1.0f, 1.0f, nullptr, 0);
  }
}

void MissileWeapon::flightEffects() {
  switch (kind) {
    case kMissileFire: {
      // The flames start slightly ahead of the missile, and the smoke is set back by the same 0.06
      // of the velocity, so it trails behind them.
      Point3 base = pointAdd(pos, pointScale(velocity, 0.06f));
      for (int n = 0; n < 24; ++n) {
        Point3 jitter;
        jitter.x = static_cast<float>(eRand() % 40 - 20) * 0.1f;
        jitter.y = static_cast<float>(eRand() % 40 - 20) * 0.1f;
        jitter.z = static_cast<float>(eRand() % 40 - 20) * 0.1f;
        Point3 u = eRandv();
        Point3 v = pointScale(eRandv(), 4.0f);
        Point3 fire = pointAdd(pointAdd(base, jitter),
                          Point3{velocity.x * 0.01f * u.x, velocity.y * 0.01f * u.y, velocity.z * 0.01f * u.z});
        Point3 smoke = pointAdd(fire, pointScale(velocity, -0.06f));
        Point3 v2 = v;
        P_AddParticle(&trailParticleFire, &fire, &v, 0.0f);
        P_AddParticle(&trailParticleSmoke, &smoke, &v2, 0.0f);
      }
      break;
    }
    case kMissileIce:
      for (int n = 0; n < 32; ++n) {
        Point3 at = pointAdd(pointAdd(pos, pointScale(velocity, 0.08f)), pointScale(eRandv(), 10.0f));
        Point3 v = pointScale(eRandv(), 12.129f);
        P_AddParticle(&own::snowParticle1, &at, &v, 0.0f);
      }
      break;
    case kMissileShock: {
      GameObject* launcher = owner();
      // The lightning is reserved for a player with at least rank 2 in the feat. Its links in
      // lightningFx are the ones the destructor clears.
      if (launcher && (launcher->flags & kObjPlayer) &&
          playerGetFeatRank(static_cast<Creature*>(launcher)->playerNumber, 0x1000) >= 2)
        fxRunBallLightning(lightningFx, this, launcher, pointAdd(pos, pointScale(velocity, 0.08f)), 1.0f, 0, 3);
      break;
    }
    default: break;
  }
  if (hotKind(kind)) {
    light.position = pos;
    lightUpdatePosition(&light);
    // The lit kinds stop here; the trail and the underwater effect belong to the others.
    return;
  }
  if (trail) P_ExtendTrail(trail, pos);
  if (kind == kMissilePlain && (levelFlags & kLevelUnderwater) && eRand() % 3 == 0) {
    Point3 puff = pos;
    puff.z += eRandf() * 18.0f;
    addEffect(17, puff);
  }
}

void MissileWeapon::msg_run() {
  // Must come before the hitState test, since a stuck missile has already hit and would otherwise
  // be deleted. If the link is empty again, the missile falls through to that test and goes.
  if (GameObject* creature = stuckIn()) {
    active = static_cast<uint8_t>(objectActiveProcessing(this, active, kMissileStuckActivity));
    if (static_cast<Creature*>(creature)->creatureFlags & kCreatureGone) objectAddToDeleteList(this);
    return;
  }
  if (hitState != kMissileFlying) {
    delete this;
    return;
  }
  spinAngle = static_cast<int16_t>(spinAngle + spinSpeed);
  int r = move(velocity);
  // A touched object that only let the missile by does not count.
  int s = (r & ~kFlightTouched) | (hitState != kMissileFlying ? kFlightTouched : 0);
  if (s) impactEffects(s);
  flightEffects();
  // Also covers the impact just handled, because frameNm is past an expiry of 0. Nothing may use
  // the object after this.
  if (frameNm >= expiry) delete this;
}

// ---- drawing ------------------------------------------------------------------------------------

void MissileWeapon::msg_draw() {
  Matrix34 m;
  matMakeTransYawScale(&m, pos, yaw, 1.0f);
  modelClippingOn = 1;
  if (spinSpeed) matRot(&m, spinAxis, spinAngle);
  modelSetHalo(nullptr, 0);
  short ambient[4] = {32, 32, 32, 32};
  short underwater[4] = {40, 40, 40, 60};
  lightSetAmbientOffset(levelFlags & kLevelUnderwater ? underwater : ambient);

  GameObject* stuck = stuckIn();
  if (stuck) {
    Creature* c = static_cast<Creature*>(stuck);
    if (_modelHeader* body = stuck->getModel()) {
      Point3 p;
      float r;
      Matrix33 point, oriented;
      // Asked for again on each draw, so the missile follows the ball as the creature moves and
      // animates. If the creature has no model, the matrix from the missile's own position is
      // kept.
      modelGetShadowPos(body, &c->anim, stuck->pos, stuck->yaw, shadowBall, &p, &r, &point, c->scale);
      matMul(&oriented, &point, &stuckOrient);
      Matrix34 at, turned;
      matMakeTransYaw(&at, p, 0);
      matMul(&turned, &oriented, &at);
      m = turned;
      matTrans(&m, 0.0f, -24.0f, 0.0f);
      matScale(&m, 3.0f, 1.0f, 3.0f);
    }
  } else if (realItem(item)) {
    // The first call passes 0 where later ones pass 1, so the effect has one starting call before
    // it runs on.
    if (firstDraw) {
      fxRunWeapon(item, model, &weaponFx, pos, yaw, nullptr, nullptr, 0.0f, 0, 0, 1.0f, &m);
      firstDraw = 0;
    } else {
      fxRunWeapon(item, model, &weaponFx, pos, yaw, nullptr, nullptr, 1.0f, 1, 0, 1.0f, &m);
    }
  }
  if (model) modelDraw(model, texture, 1, pos, &m, nullptr, ~0UL, nullptr, 0);
  lightResetOptionalParams();
  modelResetOptionalParams();

  if (!stuck && (kind == kMissileExplosive || coldKind(kind))) {
    int r = kind == kMissileExplosive ? 255 : 50, b = kind == kMissileExplosive ? 50 : 255;
    for (int i = 0; i < 10; ++i) {
      // Ten sprites reach from 0.08 of the velocity ahead of the missile to 0.01 behind it, while
      // their base radius shrinks from 5000 to 3200.
      Point3 at = pointAdd(pos, pointScale(velocity, 0.08f - 0.01f * static_cast<float>(i)));
      float radius = 5000.0f - 200.0f * static_cast<float>(i) + 250.0f * isin(frameAngle(1024));
      P_FaceSprite(at, 5.0f, radius, r, 100, b, 128, haloTexture1, frameAngle(512), 3);
    }
  }
}
