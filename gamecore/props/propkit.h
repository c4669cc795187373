// The common steps of the loot furniture (containers, chests, their
// tag-driven forms) and of the world's doors: the burning fuse, the blast
// with its scorch and flash, the flung item drop and the debris of a broken
// model, the player's push with water and friction, the gold and contents
// loops, the lock check of "key" tags and binding a world door.
#pragma once

#include <cstdint>

#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/player/item.h"

struct _modelHeader;

// The fuse's sparks and smoke of this family (its own descriptions: other
// modules keep particles of the same names with other values).
extern ParticleDef propFuseParticle;
extern ParticleDef propSmokeParticle;

// What a blast of a prop does: radial damage full within 40 and none beyond
// reach, a scorch decal of decalSize, a flash of lightRadius falling to
// lightFinal, an explosion effect of fxSize at the position raised by 14.7.
struct PropBlast {
  int damage = 15;
  float reach = 180.0f;
  float decalSize = 48.0f;
  float lightRadius = 168.0f;
  float lightFinal = 60.0f;
  float fxSize = 2.0f;
};

// One frame of the fuse: a spark and a smoke puff at the model's attachment
// point 0 (at the object's position, turned by yaw), or at the position when
// there is no model; upward-leaning random directions from the object's own
// random state.
void propFuseEffects(GameObject* o, _modelHeader* model, short yaw);
// The blast without sounds and debris: explosion effect, radial damage,
// scorch and flash.
void propBlast(GameObject* o, const PropBlast& b);
// The blast damage of the tag-driven family: 15, 60 or 220 by the level's
// treasure flags (0x8000 wins), times 3 or 6 on the hard difficulties.
int propLevelBlastDamage();
// A thrown item: a physics prop of the item's world model from
// "equipmnt.lmp" at the position raised by 12, flung at 24 within an eighth
// of a turn of the object's yaw. A full pool skips it.
void propItemDrop(GameObject* o, item::description* item);
// The broken model's chunks as physics pieces: every step-th chunk (1 or 2)
// from 0; with reduceCarnage a chunk flies only on an odd draw; a made piece
// burns when (draw & burnMask) == 0 (burnMask < 0: never). Answers the
// pieces made.
int spawnDebris(GameObject* o, const char* lump, const char* model, const char* texture, int step, int flags,
                int burnMask, bool reduceCarnage);

// A pushable, floating prop's motion: velocity in units per frame.
struct PropSlide {
  float vx = 0.0f, vy = 0.0f;
  uint8_t inWater = 0;
};
// A grounded player walking into a movable prop, outside network play:
// adds 0.52 of the player's velocity while the prop is slower than 52 along
// it. Answers whether the contact counts (the prop then goes on the run
// list). A player standing still pushes nothing.
bool propPush(GameObject* o, PropSlide* s, GameObject* other, bool immovable);
// One step of sliding, water and friction; answers the squared speed after
// friction.
float propSlideStep(GameObject* o, PropSlide* s, bool move);
// Whether the world has water under the position within 12 units.
bool propInWater(Point3 p);

// The level's name tests of the loot rules.
bool propLevelIs(const char* name);
bool propLevelContains(const char* word);

// A chest's contents loops: each "item" tag, "potions" random potions and
// each "random" tag at factor x treasure ramp (600 for the hand-coded chest,
// 300 for the tag-driven one). Answers whether a "random" tag was present;
// *potionsMade gets the potion count.
bool propSpawnContents(GameObject* o, float factor, int* potionsMade);
// A chest's gold from its "gold" tag and the level's treasure flags.
int propChestGold(GameObject* o);
// The chunk-group selection that shows the gold.
inline int propGoldSelection(int gold) { return gold <= 0 ? 0 : gold < 40 ? 1 : gold < 80 ? 2 : 4; }

// Runs every "key" tag's script function; false (locked) when one answers 0.
bool checkKeyTags(GameObject* o);
// Plays a sound sequence of "fx.lmp" on the object; answers its id or -1.
int propSound(GameObject* o, const char* name, float volume = 1.0f);

// The world door closest to the position within reach, taken; -1 none.
int propBindDoor(Point3 p, float* height);
// Gives a bound door back with its collision height.
void propReleaseDoor(int door, float height);
