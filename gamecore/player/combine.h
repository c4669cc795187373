// Gem combining: a gem's kind name selects a row of the combine table, whose
// specification for weapons or armour is merged into free attribute slots of
// the target item; the gem is used up.
#pragma once

#include "gamecore/player/item.h"

struct screenStruct;

struct combineRow {
  const char* name;  // gem kind name; null ends the table
  const char* weapon;
  const char* armor;  // null: the gem does not go into armour
};
constexpr int kCombineRows = 84;
extern const combineRow combineTable[kCombineRows + 1];

// A specification as the attribute message carries it: row x 2 + (0 weapon,
// 1 armour); null for a number outside the table or a missing one.
const char* combineSpecification(int number);
// The number of a row's specification for an item kind (0, 1), or -1.
int combineSpecificationNumber(const char* gem, int kind);

// The attribute id of a specification token ("firedamage25-35"), with its
// values; -1 for a token that matches no keyword.
int combineTokenId(const char* token, int16_t values[3]);

// Merges a specification into target, whose checks read the player's list
// entry that target stands for (entry listIndex of list). Every token is
// checked before anything is written: a refusal (shown to the player) leaves
// target untouched and answers 0; 1 when done.
int shopItemSetAttributes(int player, int list, const char* specification, item::description* target);
// The same for a specification number (the attribute message's form).
int shopItemSetAttributes(int player, int list, int specification, item::description* target);

// The grid run's press with a gem on the pointer over a target cell.
void combineOnGrid(int player, int slot, screenStruct* screen, item::description* cell, item::description* entry);
