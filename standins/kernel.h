// Stand-in for the game loop's level-change record until the game loop is
// built; see standins/README.md.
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
