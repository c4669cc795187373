// Stand-ins for the engine kernel's frame timing, power-off and game loop
// (built by their own issues); see standins/README.md.
#pragma once

#include <cstdint>

// Waits one field. Stand-in: returns at once (the disc's completions count
// polls, so nothing here needs a clock).
int engineSyncVBlank();
// Set when the console's power-off has begun.
extern uint8_t powerOffMode;

// The level-change record of the game loop, as far as the lump layer reads it.
struct LevelNameRecord {
  char request[80];
  int8_t entry;
  char current[80];
  char sub[80];
  int8_t prevEntry;
  char previous[80];
};
extern LevelNameRecord levelName;
