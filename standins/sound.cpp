// Stand-in for the sound manager until it is built: no samples are in sound
// memory, so all of it is free and there is nothing to forget or lock.
#include "gamecore/sound/sound.h"

int soundGetFreeRam() { return 2 * 1024 * 1024; }
void soundClear(int) {}
void soundLock(int) {}
