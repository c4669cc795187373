// Stand-in for the game loop's level-change record: no level is loaded.
#include "standins/kernel.h"

LevelNameRecord levelName;
