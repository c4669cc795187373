// The sound manager, as far as the rest of the core calls it.
#pragma once

// Forgets the samples of the lumps a lump clear at this level removes.
void soundClear(int level);
// Raises the lock of every registered sample to this level.
void soundLock(int level);
// Free bytes of sound memory.
int soundGetFreeRam();
