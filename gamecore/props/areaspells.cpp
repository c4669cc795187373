/*
 * Runs damaging areas in the world: frost and fire storms that can drift, and poison or dust
 * clouds that stay put. Each object puts itself on the run list when constructed; from then on its
 * own run moves or grows it, spawns its particles, strikes on frames divisible by its strike
 * period, and finally deletes it. A strike gathers the objects in a box about the centre and hands
 * those it may hurt to the attack resolver. The maker is held by a one-way link and may be null by
 * then, which storms and clouds treat differently. Frost storms also drop ice shards, which fall
 * and burst in their own run.
 */
#include "gamecore/props/areaspells.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/props/hazardkit.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"

namespace {
// The most objects one strike can reach; the arrays hold one more entry for the closing null.
constexpr int kStrikeObjects = 63;

// A count n runs its loop while the counter is below n.
template <class F>
void times(float n, F&& body) {
  // A fraction rounds up: 5.1 runs the body six times and 0.03 once, while zero or less runs it
  // not at all.
  for (int i = 0; static_cast<float>(i) < n; ++i) body();
}

void spawn(ParticleDef* def, Point3 at, Point3 v) { P_AddParticle(def, &at, &v, 0.0f); }

// The objects in the cube about a centre, null-terminated.
void objectsAround(Point3 c, float half, GameObject** out) {
  // The cube reaches past half towards its corners, so an object there can be struck from farther
  // off. The limit passed counts the null, so out needs room for kStrikeObjects + 1 pointers.
  objectFindInBox({c.x - half, c.y - half, c.z - half}, {c.x + half, c.y + half, c.z + half}, out, kStrikeObjects + 1);
}

// Whether the owner of a storm or cloud regards the object as its enemy; an
// owner that is no creature has no friends.
bool ownerIsEnemy(GameObject* owner, GameObject* o) {
  Creature* c = gameAsCreature(owner);
  return !c || c->isEnemy(o) != 0;
}
}  // namespace

// ---- storms ----------------------------------------------------------------------------------
StormSpell::StormSpell(StormKind k, Point3 centre, int duration, float r, int dmg, GameObject* caster, Point3 velocity,
                       AnimationHeader* sound)
    : GameObject(centre, nullptr, nullptr) {
  kind = k;
  areaRadius = r;
  const bool frost = kind == StormKind::Frost;
  hazardLightColour(&light, frost ? 0 : -96, frost ? 128 : -96, frost ? 255 : -96, frost ? 150 : 0);
  // The light is about 1.7 times as wide as the storm, held between 79 and 300: a radius of 100
  // gives 171.6, while 40 gives 79 and 200 gives 300.
  hazardLightRadius(&light, std::min(std::max(1.71596f * r, 79.0f), 300.0f));
  light.worldKind = frost ? 0.7f : 0.0f;
  light.position = centre;
  lightAdd(&light);
  // A monster's storm gives warning; a player's, or one without a creature
  // behind it (no caster at all included), acts at once.
  const bool monster = caster && (caster->flags & kObjCreature) && !(caster->flags & kObjPlayer);
  if (monster) {
    startFrame = static_cast<int32_t>(static_cast<float>(frameNm) + kMonsterDelay);
    // Counted from the delayed start, so the warning takes nothing from the storm's duration.
    endFrame = startFrame + duration;
    const float g = 128.0f, red = frost ? 0.0f : 255.0f, blue = frost ? 255.0f : 0.0f;
    // If no block is to be had the warning is left out and the storm still comes.
    if (void* block = GameObject::operator new(sizeof(LightEffect)))
      new (block) LightEffect({centre.x, centre.y, centre.z + 12.0f}, red, g, blue, 100, red, g, blue, 100, 2.0f * r,
                              0.0f, 0.65f, kWarningSeconds, nullptr, 1);
  } else {
    // Lets any positive frame number past the start test in msg_run.
    startFrame = 0;
    endFrame = frameNm + duration;
  }
  // The storm's reach is kept in areaRadius; the object's own radius stays 0.
  radius = 0.0f;
  flags |= frost ? kObjPassable : kObjPassable | kObjNoGridDraw;
  shrink = 1.0f;
  damage = dmg;
  // The step for one frame: a velocity of 100 moves the storm 2 units each run.
  drift = {velocity.x * 0.02f, velocity.y * 0.02f, velocity.z * 0.02f};
  if (caster) listOnewayLink(&ownerLink, &caster->listReference, caster);
  // Only a fire storm sounds. A handle of -1 means there is nothing to stop.
  soundHandle = !frost && sound ? soundPlaySequence(sound, this, 1.0f) : -1;
  objectAddToRunList(this);
}

// The copy makes its own link to the owner and takes no sound handle, since otherwise either
// storm's end would stop the sound of the other.
StormSpell::StormSpell(const StormSpell& s)
    : GameObject(s),
      endFrame(s.endFrame),
      startFrame(s.startFrame),
      areaRadius(s.areaRadius),
      shrink(s.shrink),
      damage(s.damage),
      drift(s.drift),
      light(s.light),
      soundHandle(-1),
      kind(s.kind) {
  if (GameObject* o = s.owner()) listOnewayLink(&ownerLink, &o->listReference, o);
}

StormSpell::~StormSpell() {
  // A storm cut short must not leave its looping sound behind.
  if (soundHandle >= 0) soundStopSound(soundHandle);
  listDestroy(&ownerLink);
  lightDeactivate(&light);
}

GameObject* StormSpell::owner() const { return ownerLink.first ? static_cast<GameObject*>(ownerLink.first->object) : nullptr; }

GameObject* FrostStormSpell::clone() { return objectCopyOf(*this); }

// Nothing happens until the start frame has passed. After that the storm runs at full size until
// its end frame, then shrinks away; shrink is exactly 1 in the first phase, which is what the
// particle test relies on.
void StormSpell::msg_run() {
  if (frameNm <= startFrame) return;
  pos = {pos.x + drift.x, pos.y + drift.y, pos.z + drift.z};
  areaRadius *= shrink;
  light.position = pos;
  lightUpdatePosition(&light);
  hazardLightRadius(&light, light.radius * shrink);
  if (shrink == 1.0f) {
    if (kind == StormKind::Frost) spawnFrost();
    else spawnFire();
  }
  // Tied to the global frame count, not to the storm's start, so the first strike may come
  // anywhere within the first period. Strikes go on while the storm shrinks, over the smaller
  // area.
  if (frameNm % strikePeriod() == 0) strike();
  if (endFrame < frameNm) {
    if (soundHandle >= 0) soundStopSound(soundHandle);
    soundHandle = -1;
    // Takes effect from the next run, and the area then loses a twentieth each frame: a radius of
    // 120 falls below 12 after 45 more runs.
    shrink = 0.95f;
    if (areaRadius < 12.0f) {
      delete this;
      return;
    }
  }
}

// The counts grow with the square of the radius: at 60 the first loop's n is just under 6, giving
// 6 particles a frame. Each random draw is a statement of its own because C++ leaves the order of
// argument evaluation open, and another order would change the results.
void StormSpell::spawnFrost() {
  FxRand r = fxRand(this);
  const float rad = areaRadius;
  const Point3 c = pos;
  const float n = (rad * 0.0083333f) * (rad * 0.2f);
  times(n, [&] {
    const Point3 p = fxBall(r);
    const float z = c.z + 120.0f + 12.0f * fxU(r);
    const Point3 v = fxBall(r);
    spawn(&froststormParticle1, {c.x + p.x * 1.000006f * rad, c.y + p.y * 1.000006f * rad, z},
          {7.0f * v.x, 7.0f * v.y, -std::fabs(77.2586f * v.z)});
  });
  times(n, [&] {
    const Point3 p = fxBall(r);
    const float z = c.z + 120.0f + 12.0f * fxU(r);
    const Point3 v = fxBall(r);
    spawn(&froststormParticle2, {c.x + p.x * 0.999999f * rad, c.y + p.y * 0.999999f * rad, z},
          {6.8f * v.x, 6.8f * v.y, -std::fabs(14.1032f * v.z)});
  });
  // Shards are full objects, so they come only every tenth frame; a radius of 120 gives n of about
  // 5.1, hence 6 shards.
  if (frameNm % 10 == 0)
    times(rad * 0.051f * 0.0069444f * rad, [&] {
      const Point3 p = fxBall(r);
      const float z = c.z + 120.0f + 12.0f * fxU(r);
      const Point3 v = fxBall(r);
      if (void* block = GameObject::operator new(sizeof(FrostStormIceShard)))
        new (block) FrostStormIceShard({c.x + p.x * 1.000001f * rad, c.y + p.y * 1.000001f * rad, z},
                                       {0.205004f * v.x, 0.205004f * v.y, -std::fabs(3.99999f * v.z)}, 1.0f);
    });
  times((rad * 0.0083333f) * (rad * 0.399999f), [&] {
    const int a = fxAngle(r);
    const float d = fxU(r) * rad;
    Point3 spot = {c.x + icos(a) * d, c.y + isin(a) * d, 0.0f};
    const float ground = worldFindPointHeight(world, spot);
    // Not on ground far below the storm.
    if (ground >= c.z - 148.0f) spawn(&froststormParticle4, {spot.x, spot.y, ground + 5.0f}, {0, 0, 0});
  });
}

void StormSpell::spawnFire() {
  FxRand r = fxRand(this);
  const Point3 c = pos;
  for (int i = 0; i < 5; ++i) {
    const int a = fxAngle(r);
    // The cap makes the cloud layer stop widening at a storm radius of about 55, while the drops
    // below use the whole radius.
    const float d = fxU(r) * std::min(1.17998f * areaRadius, 65.0f);
    const Point3 v = fxBall(r);
    spawn(&rainoffireCloud, {c.x + icos(a) * d, c.y + isin(a) * d, c.z + 113.0f}, pointScale(v, 10.0f));
  }
  for (int i = 0; i < 5; ++i) {
    const int a = fxAngle(r);
    const float d = fxU(r) * areaRadius;
    const float z = c.z + 89.0f - 20.0f * fxU(r);
    spawn(&rainoffireDrops, {c.x + icos(a) * d, c.y + isin(a) * d, z}, {0, 0, 0});
  }
}

void StormSpell::strike() {
  GameObject* found[kStrikeObjects + 1];
  objectsAround(pos, areaRadius, found);
  GameObject* caster = owner();
  const float d = strikeDamage();
  // The frost item carries the strike damage cut to a whole number; the fire item carries the
  // damage field itself, whatever strikeDamage returns.
  item::description weapon = kind == StormKind::Frost ? fxItemWithAttribute(22, fxTrunc(d), fxTrunc(d), 0)
                                                      : fxItemWithAttribute(21, damage, damage, 0);
  const uint32_t kindWord = kind == StormKind::Frost ? 0u : 0xC000u;
  for (int i = 0; found[i]; ++i) {
    GameObject* o = found[i];
    // Friends are spared only while the caster lives to have them.
    if (caster && !ownerIsEnemy(caster, o)) continue;
    gameAttackResolver(o, caster, d, d, 100000, 0, 0, kindWord, &weapon, false);
  }
}

// ---- ice shards ------------------------------------------------------------------------------
FrostStormIceShard::FrostStormIceShard(Point3 p, Point3 v, float s) : GameObject(p, nullptr, nullptr) {
  scale = s;
  velocity = v;
  radius = 12.0f * s;
  flags |= 0x421D;
  expireFrame = frameNm + 100;
  objectAddToRunList(this);
}

// Falls until it lands or its 100 frames run out. Landing only sets the flag, so the burst and the
// deletion come on the next run, and msg_draw hides the shard in between.
void FrostStormIceShard::msg_run() {
  FxRand r = fxRand(this);
  if (!landed && frameNm < expireFrame) {
    // The speed grows before the move, so from rest a shard drops 0.404, then 0.808 and so on:
    // about 22 units in ten frames.
    velocity.z -= 0.404f;
    pos = {pos.x + velocity.x, pos.y + velocity.y, pos.z + velocity.z};
    times(scale * scale * 4.0727f * 0.0083333f, [&] {
      const Point3 at = pointScale(fxBall(r), 0.854005f);
      spawn(&froststormParticle3, {pos.x + at.x, pos.y + at.y, pos.z + at.z}, pointScale(fxBall(r), 1.078f));
    });
    if (pos.z - worldFindHeight(world, pos, radius) < 16.0f) landed = 1;
    return;
  }
  // At scale 1 this gives five particles at ten times the speed of the single one shed on each
  // falling frame.
  times(scale * scale * 4.0727f, [&] {
    const Point3 at = pointScale(fxBall(r), 0.854005f);
    spawn(&froststormParticle3, {pos.x + at.x, pos.y + at.y, pos.z + at.z}, pointScale(fxBall(r), 10.78f));
  });
  delete this;
}

void FrostStormIceShard::msg_draw() {
  if (landed) return;
  auto* model = static_cast<_modelHeader*>(lumpFindResource("fx.lmp", "iceshard.vif"));
  if (!model) return;
  int16_t offset[4] = {7, 7, 43, 128};
  // Set only once the model is known to exist, so the early return above leaves no offset behind;
  // the reset after drawing keeps it from later models.
  lightSetAmbientOffset(offset);
  Matrix34 m;
  matMakeTrans(&m, pos);
  matRot(reinterpret_cast<Matrix33*>(&m), 1, -16383);
  for (int col = 0; col < 3; ++col) {
    m.m[0][col] *= scale;
    m.m[1][col] *= scale * 0.5f;
    m.m[2][col] *= scale * 0.5f;
  }
  modelDraw(model, static_cast<_texture*>(lumpFindResource("fx.lmp", "iceshard.tex")), 3, pos, &m, nullptr, ~0ul,
            nullptr, 0);
  lightResetOptionalParams();
}

// ---- clouds ----------------------------------------------------------------------------------
CloudSpell::CloudSpell(CloudKind k, Point3 centre, int duration, int r, GameObject* o, int poison, int all, int dmg)
    : GameObject(centre, nullptr, nullptr) {
  kind = k;
  if (o) listOnewayLink(&ownerLink, &o->listReference, o);
  expireFrame = frameNm + duration;
  // Never below the starting radius of 10, which also guarantees at least one particle a frame in
  // msg_run.
  maxRadius = std::max(r, 10);
  areaRadius = 10.0f;
  poisonDamage = poison;
  hitAll = all;
  damage = dmg;
  flags |= kObjPassable | kObjNoGridDraw;
  objectAddToRunList(this);
}

CloudSpell::CloudSpell(const CloudSpell& s)
    : GameObject(s),
      expireFrame(s.expireFrame),
      maxRadius(s.maxRadius),
      areaRadius(s.areaRadius),
      poisonDamage(s.poisonDamage),
      hitAll(s.hitAll),
      damage(s.damage),
      kind(s.kind) {
  if (GameObject* o = s.owner()) listOnewayLink(&ownerLink, &o->listReference, o);
}

CloudSpell::~CloudSpell() { listDestroy(&ownerLink); }

GameObject* CloudSpell::clone() { return objectCopyOf(*this); }

GameObject* CloudSpell::owner() const { return ownerLink.first ? static_cast<GameObject*>(ownerLink.first->object) : nullptr; }

// Grows by half a unit a frame, so a maximum of 60 is reached from 10 after 100 runs. Unlike a
// storm, it vanishes at once when it expires.
void CloudSpell::msg_run() {
  if (frameNm >= expireFrame) {
    delete this;
    return;
  }
  if (areaRadius < static_cast<float>(maxRadius)) areaRadius += 0.5f;
  FxRand r = fxRand(this);
  ParticleDef* def = kind == CloudKind::Poison ? &gasParticle : &hitParticleDust2;
  // The count follows the final size, not the present one, so a young cloud is denser.
  for (int i = 0; i < maxRadius / 10; ++i) {
    const Point3 at = pointScale(fxBall(r), areaRadius);
    spawn(def, {pos.x + at.x, pos.y + at.y, pos.z + at.z}, pointScale(fxBall(r), 5.0f));
  }
  if (frameNm % strikePeriod() == 0) strike();
}

void CloudSpell::strike() {
  GameObject* maker = owner();
  // Poison needs its maker to tell enemies from friends; once the maker is gone the cloud still
  // shows but hurts nobody.
  if (kind == CloudKind::Poison && !maker) return;
  GameObject* found[kStrikeObjects + 1];
  objectsAround(pos, static_cast<float>(fxTrunc(areaRadius)), found);
  item::description poison = fxItemWithAttribute(23, poisonDamage, poisonDamage, 0);
  for (int i = 0; found[i]; ++i) {
    GameObject* o = found[i];
    if (kind == CloudKind::Poison) {
      // The direct damage is 0: the harm is carried by the poison item. The resolver gets no
      // attacker, though the maker chose the targets.
      if (ownerIsEnemy(maker, o)) gameAttackResolver(o, nullptr, 0, 0, 100000, 0, 0, 0x1000040, &poison, false);
    } else {
      // A dust cloud ignores who made it; without hitAll it spares only objects whose class name
      // is exactly this.
      if (!hitAll && std::strcmp(objectClassName(o), "Cyclops") == 0) continue;
      gameAttackResolver(o, nullptr, static_cast<float>(damage), static_cast<float>(damage), 100000, 0, 0, 0x5000040,
                         nullptr, false);
    }
  }
}
