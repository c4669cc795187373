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

// The weapon of model row `row` (its texture the next row) falls from hand
// attachment 0 as a physical prop; null when no block is free or the
// creature has no body model.
PhProp* creatureDropHeldWeapon(Creature* c, int row);

// Extra 32-bit little-endian words after the base record. A word past the
// record's end reads as `absent`.
void creaturePutWord(void* record, int offset, int32_t value);
int32_t creatureGetWord(const void* record, int size, int offset, int32_t absent);

// Whether a value is one of a list (save-data checks of resource rows).
template <class... V>
bool creatureOneOf(int32_t v, V... allowed) {
  return ((v == static_cast<int32_t>(allowed)) || ...);
}
