// Steps the armed and thinking kinds share beyond the creature toolkit: made
// in pool blocks, animation rows by number, effect sequences of "fx.lmp",
// a held weapon that falls from the hand, and the extra words a kind appends
// to its save record.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "gamecore/creatures1/creature.h"

class PhProp;
class Sparks;
class FireStorm;
class ShockOfFrost;
class FrostStormSpell;
namespace item {
struct description;
}

// A kind made in a pool block; null when the pools have none free.
template <class T, class... A>
T* creatureNew(A&&... args) {
  void* block = GameObject::operator new(sizeof(T));
  return block ? new (block) T(std::forward<A>(args)...) : nullptr;
}

// Blends to (or plays once) the animation of a resource-map row; a row
// without a resource changes nothing.
void creatureBlendRow(Creature* c, int row, float time, int flags);
void creatureOneShotRow(Creature* c, int row, float blendIn, float blendOut, int flags);

// Plays a sound sequence of "fx.lmp" on an object; nothing when the lump or
// the sequence is missing.
void creaturePlayFx(GameObject* on, const char* name, float volume);

// The weapon of model row `row` (its texture at row + textureOffset) falls
// from hand attachment 0 as a physical prop with the given prop flags; null
// when no block is free.
PhProp* creatureDropHeldWeapon(Creature* c, int row, int textureOffset, int propFlags);

// Extra 32-bit little-endian words after the base record. A word past the
// record's end reads as `absent`.
void creaturePutWord(void* record, int offset, int32_t value);
int32_t creatureGetWord(const void* record, int size, int offset, int32_t absent);

// Whether a value is one of a list (save-data checks of resource rows).
template <class... V>
bool creatureOneOf(int32_t v, V... allowed) {
  return ((v == static_cast<int32_t>(allowed)) || ...);
}

// A blood pool on the floor under a dying creature (size 25 to 34, a random
// turn); none while blood is not shown.
void creatureBloodDecal(Creature* c, Point3 at);
// A growing ground decal of the kind at a point: its turn is the creature's
// next random value, then its size baseSize + (the following value mod
// sizeSpan). Drawn in that order whatever the compiler, so that consoles
// agree on the creature's random state.
void creatureGroundDecal(Creature* c, Point3 at, int baseSize, int sizeSpan, int kind);

// The pulsing exclamation icon above a creature whose "exclamation" tag
// names a level-script function that answers exactly 1, drawn only while the
// game camera is in its normal mode; lifted 48 with "exclamationShort",
// else 72. Returns whether it was drawn.
bool creatureDrawExclamation(GameObject* o, int screenYOffset);

// Small vector steps of the kinds' flight and aiming arithmetic.
inline Point3 kindSub(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Point3 kindAdd(Point3 a, Point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Point3 kindScale(Point3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float kindLength(Point3 a);
// The direction of a, or zero for a zero vector.
Point3 kindNormalise(Point3 a);

// Puts an attribute (id and its two values, a third value 0) into the first
// of an item's four attribute slots that is free or already holds that id;
// nothing when none is.
void kindAddAttribute(item::description* item, int id, int low, int high);

// A point light that shines one colour on characters and world alike,
// registered at `at` with the given reach (see lightSetRadius).
struct Light;
void kindLightSetUp(Light* light, int r, int g, int b, int a, float radius, float worldKind, Point3 at);

// A one-way link to an object (emptied when the object goes), and the
// object it holds, or null.
void kindLink(ListHead* link, GameObject* o);
inline GameObject* kindLinked(const ListHead& link) {
  return link.first ? static_cast<GameObject*>(link.first->object) : nullptr;
}

// A boss fight starts: the meter under the boss's text key shows its hit
// points, and its music starts afresh on stream 0.
void kindStartBossFight(Creature* boss, const char* meterKey, const char* music);
// The meter follows the boss's hit points.
void kindShowBossHealth(Creature* boss, const char* meterKey);

// Hides the chunk groups of `groups` and throws the chunks they took off
// the body as one gore chunk from the current pose (its lump, model and
// texture names given); null when no chunk was thrown (no block free).
class GutChunk;
GutChunk* kindThrowBodyPart(Creature* c, int groups, const char* lump, const char* model, const char* texture,
                            int physicsFlags, int kind, float scale);

// Draws a creature's body with the texture of a row and, when heldRow is not
// 0, the model of heldRow (its texture the next row) in hand attachment 0;
// the body's draw record, or null.
struct _drawRecord;
_drawRecord* creatureDrawHolding(Creature* c, int textureRow, int heldRow);

// A bite's countdown: the state timer drops by one on each frame the bite
// animation (flag 8) is not playing; true once it is 0 or less.
bool creatureBiteOver(Creature* c);
// A swing's countdown: the state timer stands while the swing (flag 8)
// plays, so the swing always finishes; afterwards it drops by one a frame;
// true once it is 0 or less. A timer drawn as 0 ends the state on the first
// frame after the swing.
bool creatureSwingOver(Creature* c);

// Gives an item an attribute (id, third value 0) whose low end is the
// creature ramp 0 of a skill at the world difficulty's rank; with spread the
// high end is low + up to a fifth more, else the same.
void kindAddRampAttribute(Creature* c, item::description* item, int skill, int id, bool spread);

// The yaw from a creature to a target, kept within limit of its facing.
short kindAimWithin(Creature* c, Point3 target, int limit);

// Raises a thrown gore chunk's upward speed (units a second).
void kindRaiseChunk(GutChunk* g, float up);

// A generated corpse's sinking, once `t` clock ticks after its death
// animation ended: past 80 ticks three puffs rise from it each frame and it
// sinks 0.15 deeper (drawn that far down); past 240 it goes on the delete
// list.
void kindSinkCorpse(Creature* c, int t, float* sinkDepth);

// A sunk corpse thinks at its true height and is only drawn `depth` down:
// the frame runs with the body raised back by that much.
template <class Frame>
void kindRunUnsunk(Creature* c, float depth, Frame&& frame) {
  c->pos.z += depth;
  frame();
  c->pos.z -= depth;
}

// A new body's animation: a fresh state looping its idle row (when the lump
// has it), started at a random point so that a crowd does not move in step.
void kindStartIdle(Creature* c, int row);

// The hurt and stunned states most kinds share: the hurt ends in pursuit once
// its animation (flag 16) is over, the stun in afterStun once the clock has
// passed its end. True when the state was one of them.
bool kindRunHurtOrStun(Creature* c, int afterStun);

// The casts the spell-casting kinds share, at a rank; each makes nothing
// when no block is free. The fire bolt flies from half the caster's height
// with the ramps of the shock of fire, led at the enemy; the fire storm
// burns at the aim point raised by 6; the frost shock flies from half
// height led at the enemy; the frost storm drifts along the caster's yaw.
Sparks* kindCastFireBolt(Creature* c, GameObject* enemy, int rank);
FireStorm* kindCastFireStorm(Creature* c, Point3 aim, int rank);
ShockOfFrost* kindCastFrostShock(Creature* c, GameObject* enemy, int rank);
FrostStormSpell* kindCastFrostStorm(Creature* c, Point3 aim, int rank);

// The two halo colours of a held weapon or staff (r, g, b, a twice).
void kindSetHalo(item::description* item, const int16_t (&colours)[8]);
