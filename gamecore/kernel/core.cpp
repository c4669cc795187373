#include "gamecore/kernel/core.h"

int8_t language = 0;
