#include "gamecore/kernel/gameloop.h"

LevelNameRecord levelName;
int32_t frameNm = 0;
