/*
 * Carries out the steps that breakable, movable and lootable props share. The functions work on
 * the object passed in: they draw from its random state, read its tags and place effects at its
 * position. For loot, propSpawnContents turns tags into items and passes each to propItemDrop,
 * which throws it as a physics prop. For movement, propPush adds speed and puts the object on the
 * run list, and propSlideStep then moves and slows it. A door index from propBindDoor goes back
 * through propReleaseDoor.
 */
#include "gamecore/props/propkit.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/world/world.h"

ParticleDef propFuseParticle(255, 255, 255, 255, 0, 0, 0, 0, 8.0f, 3.0f, -5.0f, 2, 1, 0, nullptr);
ParticleDef propSmokeParticle(100, 44, 0, 23, -77, -54, 0, 0, 26.0f, 21.0f, -3.88f, 2, 0, 5, nullptr);

namespace {
// A random direction inside the unit sphere leaning up.
Point3 upwardDirection(GameObject* o) {
  Point3 d;
  // Points in the cube are redrawn until one lies within the sphere, which about 52 percent do, so
  // the number of draws varies in steps of three. The result is not normalised, so its length
  // varies too.
  do {
    d.x = 2.0f * static_cast<float>(o->eRand()) / 65536.0f - 1.0f;
    d.y = 2.0f * static_cast<float>(o->eRand()) / 65536.0f - 1.0f;
    d.z = 2.0f * static_cast<float>(o->eRand()) / 65536.0f - 1.0f;
  } while (d.x * d.x + d.y * d.y + d.z * d.z > 1.0f);
  if (d.z < 0.0f) d.z = -d.z;
  return d;
}
}  // namespace

void propFuseEffects(GameObject* o, _modelHeader* model, short yaw) {
  Point3 at = o->pos;
  if (model) {
    Point3 dir;
    modelGetCharAttachmentPos(model, o->pos, yaw, nullptr, 0, &at, &dir, 1.0f);
  }
  Point3 d = upwardDirection(o);
  // The larger z factor turns the random direction into a narrow upward jet: at most 5 sideways
  // against 25 up.
  Point3 v = {5.0f * d.x, 5.0f * d.y, 25.0f * d.z};
  P_AddParticle(&propFuseParticle, &at, &v, 0.0f);
  d = upwardDirection(o);
  v = {1.28f * d.x, 1.28f * d.y, 1.28f * 24.72f * d.z};
  P_AddParticle(&propSmokeParticle, &at, &v, 0.0f);
}

void propBlast(GameObject* o, const PropBlast& b) {
  makeExplosion({o->pos.x, o->pos.y, o->pos.z + 14.7f}, b.fxSize);
  objectRadialDamage(o, o->pos, b.damage, 40.0f, b.reach, 0x40800, 0, 0);
  floorAdd({o->pos.x, o->pos.y, o->pos.z + 1.0f}, static_cast<short>(o->eRand()), b.decalSize, 9, 0);
  new LightEffect(o->pos, 128, 100, 78, -32, 0, 0, 0, 0, b.lightRadius, b.lightFinal, 1.0f, 0.35f, nullptr, 0);
}

// The difficulty multiplies whatever the flags chose: difficulty 2 without flags gives 45, and
// 0x8000 at difficulty 3 gives 220 * 6 = 1320.
int propLevelBlastDamage() {
  int damage = 15;
  if (levelFlags & 0x8000)
    damage = 220;
  else if (levelFlags & 0x10000)
    damage = 60;
  if (gameDifficulty == 2) damage *= 3;
  if (gameDifficulty == 3) damage *= 6;
  return damage;
}

void propItemDrop(GameObject* o, item::description* it) {
  const int mesh = item::getProxyMeshId(it);
  // A mesh id below 0 or above kProxyRows takes the model of row 0.
  const item::proxyMesh& row = item::globalItem[mesh >= 0 && mesh <= item::kProxyRows ? mesh : 0];
  PhProp* p = new PhProp({o->pos.x, o->pos.y, o->pos.z + 12.0f}, "equipmnt.lmp", row.model, row.texture, 1, 0x441, it,
                         1.0f);
  if (!p) return;
  // The masked draw is 0 to 16383, so the throw angle lies from 8192 below the yaw to 8191 above
  // it.
  const int a = o->yaw + (o->eRand() & 0x3fff) - 8192;
  p->velocityX = 24.0f * icos(a);
  p->velocityY = 24.0f * isin(a);
  p->initStuff(0x441);
}

int spawnDebris(GameObject* o, const char* lump, const char* model, const char* texture, int step, int flags,
                int burnMask, bool reduceCarnage) {
  auto* m = static_cast<_modelHeader*>(lump && model ? lumpFindResource(lump, model) : nullptr);
  // A missing lump, model or resource gives no chunks and a result of 0. The cap of 63 keeps the
  // highest bit shifted below at 62.
  const int chunks = m && m->chunkCount > 0 ? (m->chunkCount < 63 ? m->chunkCount : 63) : 0;
  int made = 0;
  // The step must be positive or the loop never ends. Seven chunks with step 2 try chunks 0, 2, 4
  // and 6.
  for (int i = 0; i < chunks; i += step) {
    if (reduceCarnage && (o->eRand() & 1) == 0) continue;
    PhProp* piece = new PhProp(o->pos, lump, model, texture, 1L << i, flags, nullptr, 1.0f);
    if (!piece) continue;
    ++made;
    // A burnMask of 3 lights about one piece in four, and 0 lights every piece. The draw is
    // skipped when burning is off.
    if (burnMask >= 0 && (o->eRand() & burnMask) == 0) piece->setOnFire(1);
  }
  return made;
}

bool propPush(GameObject* o, PropSlide* s, GameObject* other, bool immovable) {
  if (netNetworkMode || !other || !(other->flags & kObjPlayer) || other->zVel != 0.0f || immovable) return false;
  const Point2 v = playerMoveDelta(other);
  const float len = std::sqrt(v.x * v.x + v.y * v.y);
  // A player standing still has no direction to push along.
  if (len > 0.0f) {
    // This is the prop's speed along the player's direction, tested before the push is added, so
    // one push may pass the limit: 51 plus 0.52 * 10 gives 56.2.
    const float along = (s->vx * v.x + s->vy * v.y) / len;
    if (along < 52.0f) {
      s->vx += 0.52f * v.x;
      s->vy += 0.52f * v.y;
    }
  }
  // Reached by a standing player too: the contact still counts and wakes the prop.
  objectAddToRunList(o);
  return true;
}

bool propInWater(Point3 p) {
  float h = 0.0f;
  return world && worldCheckForWater(world, p, 12.0f, &h) != 0;
}

// Moves with the old velocity first, then handles water, then applies friction. With move false
// the prop stays put but still slows down.
float propSlideStep(GameObject* o, PropSlide* s, bool move) {
  if (move) o->genericMove({s->vx, s->vy, 0.0f}, nullptr);
  const float speed2 = s->vx * s->vx + s->vy * s->vy;
  if (s->inWater) {
    // Here still means out of the water. A moving prop finds out from the ripple call, which
    // answers 0 where there is no water; a nearly resting one uses the plain test and makes no
    // ripples.
    bool still = true;
    if (speed2 > 0.001f)
      still = !world || worldPerturbWater(world, o->pos, 300.0f, 12.0f) == 0;
    else
      still = !propInWater(o->pos);
    if (still) s->inWater = 0;
  } else if ((frameNm & 7) == 0 && propInWater(o->pos)) {
    s->inWater = 1;
    // The value is not used, but the draw advances the object's random state, so dropping it would
    // shift later draws.
    o->eRand();
    char name[40];
    std::snprintf(name, sizeof name, "foly_wtrsplash_sml%d.anm", 1);
    propSound(o, name, 0.3f);
    if (world) worldPerturbWater(world, o->pos, 1000.0f, 24.0f);
  }
  s->vx *= 0.86f;
  s->vy *= 0.86f;
  return s->vx * s->vx + s->vy * s->vy;
}

bool propLevelIs(const char* name) { return std::strcmp(levelName.current, name) == 0; }
bool propLevelContains(const char* word) { return std::strstr(levelName.current, word) != nullptr; }

bool propSpawnContents(GameObject* o, float factor, int* potionsMade) {
  for (int i = 0;; ++i) {
    char* spec = o->findTagString("item", i);
    if (!spec) break;
    item::description it{};
    item::create(spec, &it, -1, 0);
    propItemDrop(o, &it);
  }
  const int potions = o->findTagInt("potions", 0);
  for (int i = 0; i < potions; ++i) {
    item::description it{};
    item::makeRandomPotion(&it);
    propItemDrop(o, &it);
  }
  // Counts the potions asked for, even if a drop was skipped; a negative tag reports 0.
  if (potionsMade) *potionsMade = potions > 0 ? potions : 0;
  bool anyRandom = false;
  for (int i = 0; o->findTagString("random", i); ++i) {
    anyRandom = true;
    // The random factor runs from 0.95 to just under 1.05. A tag of 2 with factor 300 and a ramp
    // of 1 gives about 570 to 630, and both flags together make that four times as much.
    float level = o->findTagFloat("random", i) * gameItemTreasureRamp() *
                  (0.95f + 0.1f * static_cast<float>(o->eRand()) / 65536.0f) * factor;
    if (levelFlags & 0x10000) level *= 2.0f;
    if (levelFlags & 0x8000) level *= 2.0f;
    const int category = o->eRand() % 3;
    item::description it{};
    if (item::createRandom(&it, static_cast<int>(level), category, -1, 1)) propItemDrop(o, &it);
  }
  return anyRandom;
}

// The base is 12 to 23. With a draw giving 17, a tag of 2, flag 0x8000 and a ramp of 1, the chest
// holds 17 * 2 * 3 = 102.
int propChestGold(GameObject* o) {
  float g = o->findTagString("gold", 0) ? o->findTagFloat("gold", 0) : 1.0f;
  if (levelFlags & 0x10000) g *= 2.0f;
  if (levelFlags & 0x8000) g *= 3.0f;
  return static_cast<int>(static_cast<float>(o->eRand() % 12 + 12) * g * gameTreasureRamp());
}

// An object without "key" tags is open. The first script that answers 0 ends the loop, so later
// keys do not run.
bool checkKeyTags(GameObject* o) {
  for (int i = 0;; ++i) {
    char* fn = o->findTagString("key", i);
    if (!fn) return true;
    if (scriptStart(fn) == 0) return false;
  }
}

int propSound(GameObject* o, const char* name, float volume) {
  AnimationHeader* s = fxSequence(name);
  return s ? soundPlaySequence(s, o, volume) : -1;
}

// On failure *height is left untouched, and the -1 can be passed to propReleaseDoor, which ignores
// it.
int propBindDoor(Point3 p, float* height) {
  if (!world) return -1;
  const int door = worldFindClosestDoor(world, p);
  if (door < 0) return -1;
  worldSetDoorCollision(world, door, 1);
  if (height) *height = static_cast<float>(worldGetDoorHeight(world, door));
  return door;
}

void propReleaseDoor(int door, float height) {
  if (!world || door < 0) return;
  worldSetDoorHeight(world, door, height);
  worldReleaseDoor(world, door);
}
