/*
 * Builds the objects behind one boss's attacks: a beam of lightning bolts, a timed effect that
 * hurts its bearer, a projectile whose shock jumps between victims, and trailing lights that
 * spiral upward. The beam, projectile and soul put themselves on the run list when constructed and
 * delete themselves from their own update once their time is up, so the creator need not keep a
 * pointer. Time is counted in frameNm, the effect taking 50 frames to a second. Beam and
 * projectile both hand victims to giveHateEffect, which keeps one effect to a creature.
 */
#include "gamecore/creatures1/giants/hate.h"

#include <typeinfo>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/item.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"
#include "gamecore/props/props.h"

ParticleDef hateballParticle(220, 15, 0, 90, 115, 10, 10, 0, 3.0f, 3.0f, 0.0f, 0, 1, 4, nullptr);
ParticleDef hateballSmokeParticle(0, 0, 0, 80, 33, 30, 28, 0, 8.0f, 75.0f, 0.0f, 2, 0, 6, nullptr);

namespace {
constexpr unsigned kHateColour = 0xFF000FDCu;

// Starts a bolt whose handle is 0 (or -1 in the chains), else moves it.
void runBolt(int32_t* handle, int32_t unstarted, Point3 from, Point3 to, int width, int depth, float amplitude,
             float jitter, int alpha) {
  // Width, depth, amplitude, jitter and colour count only when the bolt is started; alpha only
  // when it is moved.
  if (*handle == unstarted) *handle = P_StartLightning(from, to, width, depth, amplitude, jitter, kHateColour);
  else P_MoveLightning(*handle, from, to, alpha, -1);
}

Point3 attachmentOf(Creature* c, int point) {
  Point3 p = c->pos, dir{};
  if (_modelHeader* m = c->getModel()) modelGetCharAttachmentPos(m, c->pos, c->yaw, &c->anim, point, &p, &dir, c->scale);
  return p;
}
}  // namespace

void giveHateEffect(Creature* creature) {
  // The beam calls this on each update it has a creature as target, so without the test the
  // effects would pile up. A running effect is not lengthened; a new one can start after the old
  // has deleted itself.
  if (!creature || creature->checkIfSpellIsRunning(typeid(SpellHateEffect))) return;
  creature->addSpell(new SpellHateEffect(3, static_cast<int>(worldDifficulty), creature, nullptr,
                                         &skillHateEffect));
}

// ---- the beam ----------------------------------------------------------------------------------

HateBeam::HateBeam(int r, Point3 from, Point3, Creature* c, Skill* s) : GameObject(from, nullptr, nullptr) {
  kindLink(&caster, c);
  kindLightSetUp(&beamLight, 115, 10, 0, -32, 156.0f, 0.0f, from);
  skill = s;
  rank = r;
  endFrame = frameNm + 180;
  flags |= 0x421b;
  objectAddToRunList(this);
}

HateBeam::~HateBeam() {
  lightDeactivate(&beamLight);
  listDestroy(&caster);
}

void HateBeam::msg_run() {
  // The caster is held by a link and looked up on each update; when the lookup gives null the beam
  // ends early, before its 180 frames. Nothing may touch a member after delete this, hence the
  // return.
  auto* c = static_cast<Creature*>(kindLinked(caster));
  if (frameNm >= endFrame || !c) {
    delete this;
    return;
  }
  ListHead list;
  objectGetSortedCreatureList(c->pos, c->yaw, 200.0f, 120.0f, &list, nullptr);
  GameObject* target = nullptr;
  for (__listNode* n = list.first; n; n = n->next)
    if (auto* o = static_cast<GameObject*>(n->object); o && c->isEnemy(o)) target = o;
  const Point3 hands[2] = {attachmentOf(c, 0), attachmentOf(c, 1)};
  beamLight.position = kindScale(kindAdd(hands[0], hands[1]), 0.5f);
  lightSetRadius(&beamLight, static_cast<float>(120 + static_cast<int>(6.0f * isin(frameAngle(6000)))));
  for (int h = 0; h < 2; ++h)
    for (int k = 0; k < 3; ++k) {
      Point3 point;
      if (target) {
        point = {target->pos.x, target->pos.y, target->pos.z + target->height * 0.5f};
      } else {
        // Without a target the bolts play over the ground ahead: -11000 to 10998 units off the
        // yaw, about 60 degrees to either side. The x and y offsets use separate angles and
        // lengths, and the height comes from the floor at that spot. Separate statements fix the
        // order of the random draws.
        auto angle = [&] { return static_cast<short>(c->yaw + 2 * (eRand() % 11000) - 11000); };
        const short a1 = angle();
        const float u1 = eRand() / 65536.0f;
        const short a2 = angle();
        const float u2 = eRand() / 65536.0f;
        point = {c->pos.x + icos(a1) * 200.0f * u1, c->pos.y + isin(a2) * 200.0f * u2, 0.0f};
        point.z = worldFindHeight(world, point, 16.0f);
      }
      runBolt(&handBolts[h][k], 0, hands[h], point, 550, 5, 7.9999f, 11.9997f, 94);
    }
  if (target && (target->flags & kObjCreature)) giveHateEffect(static_cast<Creature*>(target));
  listDestroy(&list);
}

// ---- the effect --------------------------------------------------------------------------------

SpellHateEffect::SpellHateEffect(int secs, int r, Creature* t, GameObject*, Skill* s) : Spell(r, t, s) {
  endFrame = frameNm + secs * 50;
  seconds = secs;
  rank = r;
  skill = s;
}

void SpellHateEffect::run(Point3, short) {
  // The target was handed to the base class, so here caster means the creature being hurt.
  Creature* t = caster;
  if (frameNm >= endFrame || !t) {
    delete this;
    return;
  }
  const int16_t flash[4] = {100, 10, 0, 20};
  for (int i = 0; i < 4; ++i) t->flashColour[i] = flash[i];
  fxRunCreatureShock(t->getModel(), &t->anim, t->pos, t->yaw, &t->fx, 4.0f, t->scale, 0.0f, kHateColour);
  // Hurts on frames divisible by 25, so a 150-frame effect hurts at most six times and different
  // bearers are hurt on the same frames. With a ramp value of 40 the minimum is 20 and the maximum
  // between 20 and 24.
  if (frameNm % 25 != 0) return;
  const float base = skill ? skill->evaluateCreatureRampAtRank(0, rank) : 0.0f;
  const float r = eRand() / 65536.0f;
  item::description blank;
  gameAttackResolver(t, nullptr, base * 0.5f, (base + base * r * 0.2f) * 0.5f, 100000, 0, 0, 0x40, &blank, false);
}

// ---- the projectile ----------------------------------------------------------------------------

HateProjectile::HateProjectile(Point3 position, short y, GameObject* o, Skill* s, int r, AnimationHeader* sound)
    : GameObject(position, nullptr, nullptr) {
  kindLightSetUp(&projectileLight, 115, 15, 0, -32, 156.0f, 0.0f, position);
  kindLink(&owner, o);
  hitSound = sound;
  yaw = y;
  bornFrame = frameNm;
  skill = s;
  radius = 24.0f;
  rank = static_cast<int8_t>(r);
  maxLinks = kMaxLinks;
  speed = 350;
  // hitState is 0 in flight, 1 after a strike with its chain, 2 after a burst on the ground or a
  // solid object.
  hitState = 0;
  flags |= kObjPassable;
  objectAddToRunList(this);
  creaturePlayFx(this, "spel_ew_shock.anm", 1.0f);
}

HateProjectile::~HateProjectile() {
  listDestroy(&owner);
  lightDeactivate(&projectileLight);
  listDestroy(&chain);
  listDestroy(&candidates);
}

int HateProjectile::remaining() const { return bornFrame - frameNm + 150; }

bool HateProjectile::enemyOf(GameObject* o) {
  GameObject* thrower = kindLinked(owner);
  if (thrower && (thrower->flags & kObjCreature)) return static_cast<Creature*>(thrower)->isEnemy(o) != 0;
  return !(o->flags & (kObjUntraceable | kObjNeverTarget));
}

void HateProjectile::burst() {
  speed = 0;
  hitState = 2;
  // Back-dates the birth so that remaining() gives 25: at frame 1000 bornFrame becomes 875, and
  // 875 - 1000 + 150 = 25.
  bornFrame = frameNm - 125;
  creaturePlayFx(this, "spel_ew_shock_hit.anm", 1.0f);
}

int HateProjectile::alreadyChained(GameObject* object) {
  for (__listNode* n = chain.first; n; n = n->next)
    if (n->object == object) return 1;
  return 0;
}

void HateProjectile::buildShockChainList(Point3* from) {
  if (maxLinks && linkCount == maxLinks) return;
  GameObject* pick = nullptr;
  float best = 99980000.0f;
  for (__listNode* n = candidates.first; n; n = n->next) {
    auto* o = static_cast<GameObject*>(n->object);
    if (!o || (o->flags & kObjNeverTarget) || alreadyChained(o)) continue;
    // Distance is flat and squared: with linkRange2 at 3600 a victim 50 away gives 2500 and is
    // linked, one at 60 is not.
    const float dx = o->pos.x - from->x, dy = o->pos.y - from->y, d2 = dx * dx + dy * dy;
    if (d2 < linkRange2 && d2 < best) {
      best = d2;
      pick = o;
    }
  }
  if (!pick) return;
  listOnewayLink(&chain, &pick->listReference, pick);
  if (maxLinks) ++linkCount;
  // Goes on from the new victim first, then looks again from the old point for another neighbour,
  // so the chain can branch. It ends because a linked object is passed over from then on and
  // finding no pick returns.
  Point3 next = pick->pos;
  buildShockChainList(&next);
  buildShockChainList(from);
}

void HateProjectile::strike(GameObject* s) {
  GameObject* thrower = kindLinked(owner);
  static GameObject* found[512];
  objectFindInBox({s->pos.x - 600.0f, s->pos.y - 600.0f, s->pos.z - 600.0f},
                  {s->pos.x + 600.0f, s->pos.y + 600.0f, s->pos.z + 600.0f}, found, 512);
  for (int i = 0; found[i]; ++i) {
    GameObject* o = found[i];
    const bool take = thrower ? enemyOf(o)
                              : o != this && o != s && (o->flags & kObjCreature) &&
                                    !(o->flags & (kObjPassable | kObjUntraceable | kObjNeverTarget));
    if (take) listOnewayLink(&candidates, &o->listReference, o);
  }
  // Makes sure the struck object is a candidate even when the filter left it out. At distance 0 it
  // is normally the first link. A duplicate does no harm, as alreadyChained skips it.
  listOnewayLink(&candidates, &s->listReference, s);
  linkCount = 0;
  linkRange2 = 3600.0f;
  Point3 from = s->pos;
  buildShockChainList(&from);
  const uint32_t force = eRand() / 65536.0f < 0.5f ? 0x80040u : 0x40040u;
  const int base = static_cast<int>(skill ? skill->evaluateRampAtRank(0, rank, thrower) : 0.0f);
  // Adds up to a fifth: a base of 50 gives 50 to 59. One draw serves the whole chain.
  const int damage = base + static_cast<int>(static_cast<float>(base) * 0.2f * static_cast<float>(eRand()) / 65536.0f);
  for (ListSafeIterator it(&chain, 0); it.current(); it.next()) {
    auto* o = static_cast<GameObject*>(it.currentObject());
    if (!o) continue;
    if (hitSound) soundPlaySequence(hitSound, this, 1.0f);
    item::description blank;
    gameAttackResolver(o, nullptr, static_cast<float>(base), static_cast<float>(damage), 100000, 0, 0, force, &blank,
                       false);
    if (o->flags & kObjCreature) giveHateEffect(static_cast<Creature*>(o));
  }
  hitState = 1;
  speed = 0;
  bornFrame = frameNm - 125;
  // Handles must read -1 before msg_run draws the chain, as that value makes runBolt start a bolt.
  for (int i = 0; i < linkCount && i < kMaxLinks; ++i) linkBolts[i] = -1;
}

void HateProjectile::msg_run() {
  pos.x += icos(yaw) * static_cast<float>(speed) * 0.02f;
  pos.y += isin(yaw) * static_cast<float>(speed) * 0.02f;
  if (speed) pos.z -= 1.0f;
  objectUpdateInGrid(this);
  if (hitState == 0) {
    if (speed && pos.z < worldFindHeight(world, pos, 12.0f)) {
      burst();
    } else if (frameNm % 8 == 0) {
      static GameObject* found[512];
      objectFindInBox({pos.x - 20.0f, pos.y - 20.0f, pos.z - 20.0f}, {pos.x + 20.0f, pos.y + 20.0f, pos.z + 20.0f},
                      found, 512);
      for (int i = 0; found[i]; ++i) {
        GameObject* o = found[i];
        if (o == this || (o->flags & kObjPassable)) continue;
        if (!(o->flags & kObjCreature)) {
          burst();
          break;
        }
        if (!enemyOf(o)) continue;
        const float dx = o->pos.x - pos.x, dy = o->pos.y - pos.y;
        if (dx * dx + dy * dy < (o->radius + 20.0f) * (o->radius + 20.0f)) {
          strike(o);
          break;
        }
      }
    }
    // The light follows in flight and in the update of the burst only.
    const int left = remaining();
    // In flight the light shrinks over the last 25 updates: 25 left takes nothing off, 15 left
    // takes 60 off the 120.
    const int fade = left <= 25 ? 150 - 6 * left : 0;
    projectileLight.position = pos;
    lightSetRadius(&projectileLight,
                   static_cast<float>(static_cast<int>(6.0f * isin(frameAngle(6000))) + 120 - fade));
  }
  if (hitState == 1) {
    int k = 0;
    for (__listNode* n = chain.first; n && n->next && k < kMaxLinks; n = n->next, ++k) {
      auto* a = static_cast<GameObject*>(n->object);
      auto* b = static_cast<GameObject*>(n->next->object);
      // The continue still advances k, so bolt k stays with pair k when one end is gone. Four
      // victims need three bolts.
      if (!a || !b) continue;
      runBolt(&linkBolts[k], -1, {a->pos.x, a->pos.y, a->pos.z + 36.0f}, {b->pos.x, b->pos.y, b->pos.z + 36.0f}, 260,
              4, 16.0f, 8.5f, 128);
    }
  }
  for (int burstNm = 0; burstNm < 6; ++burstNm) {
    Point3 at = kindAdd(pos, kindScale(kindNormalise(eRandv()), 12.0f));
    for (int i = 0; i < 45; ++i) {
      Point3 v = kindScale(eRandv(), 10.0f);
      P_AddParticle(&hateballParticle, &at, &v, 0.0f);
      if (eRand() % 32 == 0) P_AddParticle(&hateballSmokeParticle, &at, &v, 0.0f);
    }
  }
  if (remaining() <= 0) delete this;
}

void HateProjectile::msg_draw() {
  const int left = remaining();
  // Full size until 25 updates remain, then shrinking to nothing; with 10 left f is 0.4 and the
  // size swings between 3000 and 5000.
  const float f = left * 0.04f < 1.0f ? left * 0.04f : 1.0f;
  // frameNm is reduced first so that the product with 2701 cannot overflow an int.
  const float size = static_cast<float>(static_cast<int>(
      f * 10000.0f + isin(static_cast<short>(2701 * (frameNm % 32768))) * static_cast<float>(static_cast<int>(f * 2500.0f))));
  P_FaceSprite(pos, 0.0f, size, 80, 0, 0, static_cast<int>(f * 128.0f), haloTexture5, frameAngle(1024), 1);
}

// ---- the souls of the dying boss -------------------------------------------------------------

HateSoul::HateSoul(Point3 position, Point3 v, int y, int, int light) : Projectile(position, nullptr, nullptr) {
  // A soul made without its light keeps it dark.
  if (light) kindLightSetUp(&soulLight, 200, 30, 0, -32, 120.0f, 0.0f, position);
  radius = 0.0f;
  yaw = static_cast<int16_t>(y);
  velocity = v;
  lightOn = light;
  turnSign = eRand() & 1;
  flags |= 0x4003;
  bornFrame = frameNm;
  objectAddToRunList(this);
  trail = P_StartTrail(8, 35, 0.322f, 4, 255, 135, 100, 171);
  P_ExtendTrail(trail, position);
}

HateSoul::~HateSoul() { lightDeactivate(&soulLight); }

void HateSoul::msg_run() {
  const int age = frameNm - bornFrame;
  // Flies straight for 15 updates while the trail widens from 35 to 688, then turns by 500 to 999
  // units an update, about 3 to 5.5 degrees, which bends the path into a spiral.
  if (age < 15) {
    P_SetTrailWidth(trail, static_cast<int>(static_cast<float>(age) / 15.0f * 700.0f + 35.0f));
  } else {
    const int turn = eRand() % 500 + 500;
    yaw = static_cast<int16_t>(turnSign ? yaw - turn : yaw + turn);
  }
  // Rebuilt from yaw on each update, so the velocity given to the constructor is replaced at the
  // first one.
  velocity = {540.0f * icos(yaw), 540.0f * isin(yaw), 50.0f};
  move(velocity);
  const Point3 side = kindNormalise({velocity.y, -velocity.x, 0.0f});
  const short a = frameAngle(6880);
  P_ExtendTrail(trail, kindAdd(pos, kindScale(kindAdd(kindScale(side, icos(a)), {0.0f, 0.0f, isin(a)}), 0.754f)));
  if (lightOn) {
    soulLight.position = pos;
    lightUpdatePosition(&soulLight);
  }
  if (age >= 501) delete this;
}
