// Stand-ins for the engine kernel's frame timing, power-off and game loop.
#include "standins/kernel.h"

uint8_t powerOffMode;
LevelNameRecord levelName;

namespace {
int fieldsWaited;
}

int engineSyncVBlank() { return ++fieldsWaited & 1; }
