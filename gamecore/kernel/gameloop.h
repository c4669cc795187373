// The game loop: one game from the game's menus until the players leave it, a
// level change whenever a level is requested, the logic steps with the pads'
// new presses seen by the first step only, and the level's music chosen from a
// short history of combat activity.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

// The level-change record. A non-empty request makes the game loop change level.
struct LevelNameRecord {
  char request[80];   // a level name, optionally "_" and a sub-level name
  int8_t entry;       // entry point of the request (255 from the menus; -2 once consumed)
  char current[80];   // the loaded level, without its sub-level
  char sub[80];       // the loaded sub-level, or empty
  int8_t prevEntry;   // the entry of the request that loaded the current level
  char previous[80];  // full name of the level that was left
};
extern LevelNameRecord levelName;

// The game's frame counter: logic steps of the current level or screen.
extern int32_t frameNm;
