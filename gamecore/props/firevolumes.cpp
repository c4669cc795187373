/*
 * Makes and runs short-lived fire and cold. The two cone functions spray particles and, on frames
 * divisible by 8, launch a DummyDamager along the path of the last particle sprayed. The damager
 * flies, passes its contacts to gameAttackResolver and can leave fire or snow where it meets the
 * ground. LooseFire burns what touches it until its expiry frame, while FireEffect only draws.
 * These objects join the run list in their constructors and delete themselves in msg_run, so a
 * pointer to one must not be kept across a run.
 */
#include "gamecore/props/firevolumes.h"

#include <algorithm>
#include <cstdio>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/staticfire.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/hazardkit.h"
#include "gamecore/ui/frontend.h"

namespace {
// Takes copies, since P_AddParticle wants addresses, and hands the velocity back so that the cones
// can aim a damager with it.
Point3 spray(ParticleDef* def, Point3 at, Point3 v) {
  P_AddParticle(def, &at, &v, 0.0f);
  return v;
}
}  // namespace

// ---- the damager ------------------------------------------------------------------------------
DummyDamager::DummyDamager(Point3 p, Point3 v, int frames, int r, int m, float d, int k, Creature* o, int16_t t)
    : Projectile(p, o, nullptr) {
  velocity = v;
  life = static_cast<int16_t>(frames);
  radius = static_cast<float>(r);
  mode = m;
  damage = d;
  kind = k;
  tag = t;
  flags |= kObjNeverSaved | kObjNeverTarget;
  objectAddToRunList(this);
}

GameObject* DummyDamager::clone() { return objectCopyOf(*this); }

void DummyDamager::msg_run() {
  // Counts down before moving: a life of 25 gives 24 moves, and the 25th run deletes. The return
  // is needed because no member may be touched afterwards.
  if (--life <= 0) {
    delete this;
    return;
  }
  const int r = move(velocity);
  if (r == kFlightGround) {
    if (mode & kFire) {
      const float s = (6.0f * eRandf() + 2.0f) * 50.0f;
      // The memory is tested before the object is built in it, so when none is given the fire is
      // left out.
      if (void* block = GameObject::operator new(sizeof(StaticFire))) new (block) StaticFire(pos, s, fxTrunc(s), 0.5f);
    }
    if (mode & kCold) {
      FxRand rr = fxRand(this);
      for (int i = 0; i < 128; ++i) {
        const Point3 at = pointAdd(pos, pointScale(fxBall(rr), 10.0f));
        const Point3 b = fxBall(rr);
        // The flakes take 5 percent of the flight velocity in reverse and 10 upwards, so they
        // splash back from the ground along the path of arrival.
        spray(&snowParticle2, at,
              {12.129f * b.x - 0.05f * velocity.x, 12.129f * b.y - 0.05f * velocity.y,
               12.129f * b.z + 10.0f - 0.05f * velocity.z});
      }
    }
    // Ground removes the damager with either bit set, a touch only with kGoOnContact. The cones
    // set kGoOnGround alone of the two, so their damagers fly on through what they touch. The
    // deletion stands last because the code above still reads pos and velocity.
    if (mode & (kGoOnGround | kGoOnContact)) delete this;
  } else if (r & kFlightTouched) {
    if (mode & kGoOnContact) delete this;
  }
}

void DummyDamager::msg_collision(GameObject* o) {
  // Players are passed over whoever the owner is. Creatures are hit only if the owner is a
  // creature that counts them as enemies; other objects need no owner at all.
  if (!o || (o->flags & kObjPlayer)) return;
  GameObject* from = owner();
  if (o->flags & kObjCreature) {
    // Without its owner the damager cannot tell friend from foe: creatures
    // are spared.
    Creature* c = gameAsCreature(from);
    if (!c || !c->isEnemy(o)) return;
  }
  item::description weapon = hazardEmptyItem();
  if (mode & (kCold | kFire)) {
    // The harm goes into an item attribute, 22 for cold and 21 for fire; cold wins if both bits
    // are set.
    weapon = fxItemWithAttribute((mode & kCold) ? 22 : 21, fxTrunc(damage), fxTrunc(damage), 0);
    damage = 0.0f;
  }
  gameAttackResolver(o, from, damage, damage, 1000000, 0, 0, static_cast<uint32_t>(kind), &weapon, false);
}

// ---- the cones --------------------------------------------------------------------------------
void burningHands(Point3 at, int yaw, Creature* caster) {
  FxRand r = fxRand(eRandState);
  for (int i = 0; i < 3; ++i) {
    // Three jets: one along the yaw and one 1890 angle units to each side.
    const int a = yaw + (i - 1) * 1890;
    // Each jet has its own phase, moved on by 2048 a frame, so at 65536 units to a turn the sway
    // repeats every 32 frames.
    const int w = i * 20244 + frameNm * 2048;
    const Point3 d = {icos(a + fxTrunc(isin(w) * 678.0f)) * 61.32f, isin(a + fxTrunc(icos(w) * 678.0f)) * 61.32f, 0};
    for (int k = 0; k < 5; ++k) {
      const Point3 p = pointAdd(at, pointScale(fxBall(r), 1.12f));
      spray(&BurningHandsParticle1, p, pointAdd(pointScale(fxBall(r), 2.655f), d));
    }
  }
  const Point3 d = {icos(yaw) * 61.32f, isin(yaw) * 61.32f, 0};
  // The last line particle's place and velocity are kept for the damager, which therefore follows
  // something the player can see.
  Point3 lastAt = at, lastV = {0, 0, 0};
  for (int k = 0; k < 5; ++k) {
    lastAt = pointAdd(at, pointScale(fxBall(r), 1.12f));
    lastV = spray(&LineParticle1, lastAt, pointAdd(pointScale(fxBall(r), 20.689f), d));
  }
  // The damager flies at four times the particle's velocity. Its mode 10 is kFire + kGoOnGround (8
  // + 2).
  if (frameNm % 8 == 0)
    if (void* block = GameObject::operator new(sizeof(DummyDamager)))
      new (block) DummyDamager(lastAt, pointScale(lastV, 4.0f), 25, 4, 10, 1.067f, 0x80C040, caster, 1);
}

void coneOfCold(Point3 at, int yaw, Creature* caster) {
  FxRand r = fxRand(eRandState);
  const Point3 d = {icos(yaw) * 61.32f, isin(yaw) * 61.32f, 0};
  for (int k = 0; k < 16; ++k) {
    const Point3 p = pointAdd(at, pointScale(fxBall(r), 1.12f));
    spray(&coneOfColdParticle1, p, pointAdd(pointScale(fxBall(r), 12.129f), d));
  }
  Point3 lastAt = at, lastV = {0, 0, 0};
  // The snow gets half the forward speed of the cold particles above, and its last flake sets the
  // damager's path.
  for (int k = 0; k < 32; ++k) {
    lastAt = pointAdd(at, pointScale(fxBall(r), 10.0f));
    lastV = spray(&snowParticle1, lastAt, pointAdd(pointScale(fxBall(r), 12.129f), pointScale(d, 0.5f)));
  }
  // Mode 18 is kCold + kGoOnGround (16 + 2).
  if (frameNm % 8 == 0)
    if (void* block = GameObject::operator new(sizeof(DummyDamager)))
      new (block) DummyDamager(lastAt, pointScale(lastV, 4.0f), 25, 4, 18, 5.0f, 0x80C040, caster, 1);
}

// ---- the loose fire ---------------------------------------------------------------------------
LooseFire::LooseFire(Point3 p, GameObject* o) : GameObject(p, nullptr, nullptr) {
  // The owner is held through a list link, not a plain pointer; owner() gives null while the list
  // is empty.
  if (o) listOnewayLink(&ownerLink, &o->listReference, o);
  expireFrame = frameNm + kFrames;
  addEffect(5, pos);
  objectAddToRunList(this);
  radius = 10.0f;
  flags |= 0x420C;
}

// The copy ties its own link to the owner and keeps the source's expiry frame, so both burn out
// together.
LooseFire::LooseFire(const LooseFire& s) : GameObject(s), expireFrame(s.expireFrame) {
  if (GameObject* o = s.owner()) listOnewayLink(&ownerLink, &o->listReference, o);
}

LooseFire::~LooseFire() { listDestroy(&ownerLink); }

GameObject* LooseFire::clone() { return objectCopyOf(*this); }

GameObject* LooseFire::owner() const { return ownerLink.first ? static_cast<GameObject*>(ownerLink.first->object) : nullptr; }

void LooseFire::msg_run() {
  // The comparison is strict: a fire lit on frame 1000 expires at 1100 and is deleted by a run on
  // frame 1101 or later.
  if (expireFrame < frameNm) delete this;
}

int LooseFire::burnFor(GameObject* o) {
  if (o->flags & kObjPlayer) return gameDifficulty == 2 ? 2 : gameDifficulty == 3 ? 3 : 1;
  if (o->flags & kObjCreature) return 8;
  return 0;
}

void LooseFire::msg_collision(GameObject* o) {
  // Contacts count only on frames divisible by 16, so steady contact burns in pulses, six or seven
  // at most in the fire's life.
  if (!o || frameNm % 16 != 0) return;
  GameObject* from = owner();
  // A player's fire spares all players, its owner included.
  if (from && (from->flags & kObjPlayer) && (o->flags & kObjPlayer)) return;
  const int v = burnFor(o);
  item::description weapon = v ? fxItemWithAttribute(21, v, v, 0) : hazardEmptyItem();
  gameAttackResolver(o, nullptr, 0, 0, 10000000, 0, 0, 0x100C040, &weapon, false);
}

// ---- the standing fire ------------------------------------------------------------------------
FireEffect::FireEffect(Point3 p, float seconds) : GameObject(p, nullptr, nullptr) {
  flags |= 0x420C;
  // Turns seconds into frames at 50 a second: 2.0 gives 100. Zero or less gives 0, which msg_run
  // takes as a fire without end.
  life = seconds > 0.0f ? fxTrunc(seconds * 50.0f) : 0;
  // A random first frame and size keep neighbouring fires from flickering in step.
  frame = static_cast<int8_t>(eRand() % 60);
  size = static_cast<int16_t>(eRand() % 6000 + 8000);
  objectAddToRunList(this);
}

GameObject* FireEffect::clone() { return objectCopyOf(*this); }

void FireEffect::msg_run() {
  // Must stay within 0 to 59, as msg_draw builds the texture name from it.
  frame = static_cast<int8_t>(frame + 1 >= 60 ? 0 : frame + 1);
  if (life != 0 && --life == 0) delete this;
}

void FireEffect::msg_draw() {
  const int a = alpha();
  // Swells both sprites by up to 250. It depends on frameNm alone, so all fires pulse together.
  const float w = isin(frameNm * 1024) * 250.0f;
  const Point3 at = {pos.x, pos.y, pos.z + 8.0f};
  char name[16];
  std::snprintf(name, sizeof name, "fire%d.tex", frame);
  auto* flame = static_cast<_texture*>(lumpFindResource("fx.lmp", name));
  P_FaceSprite(at, 5.0f, static_cast<float>(size) + w, 139, 100, 106, a, flame, 8192, 3);
  // The halo is 5000 larger than the flame, and its alpha is held to 48. It starts to fade only
  // when the flame's own alpha drops below that, with life under 12.
  P_FaceSprite(at, 10.0f, static_cast<float>(size) + 5000.0f + w, 255, 150, 0, std::min(a, 48), haloTexture2, 0, 2);
}
