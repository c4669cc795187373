// Stand-in for the game loop's level-change record and frame counter and the
// start-up's language until start-up and the game loop are built; see
// standins/README.md.
#pragma once

#include <cstdint>

// The level-change record, as far as the lump layer reads it.
struct LevelNameRecord {
  char request[80];
  int8_t entry;
  char current[80];
  char sub[80];
  int8_t prevEntry;
  char previous[80];
};
extern LevelNameRecord levelName;

// The game language: 0 English, 1 Spanish, 2 Italian, 3 French, 4 German.
extern int8_t language;

// The game's frame counter: logic steps since the level started.
extern int frameNm;
