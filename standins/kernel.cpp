// Stand-in for the game loop's level-change record (no level is loaded) and
// frame counter (no step has run), and the start-up's language (English, as
// start-up sets it).
#include "standins/kernel.h"

LevelNameRecord levelName;
int frameNm;
int8_t language = 0;
