// The pick-up prompt: the usable object nearest a player (an item lying in
// the world, a door, a chest, someone to talk to) offers itself with a line
// of text that fades in while it stays in reach, and the action button uses
// it. Player::playerItemScan runs the logic step and draws the prompt.
#pragma once

#include <cstdint>

#include "gamecore/objects/gameobj.h"

// Per player: the prompt's opacity (0-128), its item colour (0 plain, 1 an
// item with a suffix word, 2 a named item) and its text.
extern int32_t pokeMessageAlpha[4];
extern int32_t pokeItemMagic[4];
extern uint16_t pokeMessage[4][kPokeNameChars];

// The widest prompt in the medium font; longer ones end in "...".
constexpr int kPokePromptWidth = 550;
