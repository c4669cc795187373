// The start most game-core benchmarks share: the object heap in main memory
// and four players made from their default records.
#pragma once

#include <cstdint>

#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/player.h"
#include "platform/mainmem.h"

inline void benchFourPlayers(uint32_t heapAt, int heapBytes) {
  memInit(hostMainMemBase() + heapAt, heapBytes);
  listInit();
  blockAllocInit();
  objectInit();
  playerGlobalInit();
  nmPlayers = 4;
  for (int n = 0; n < 4; ++n) {
    char name[32] = "Bench";
    playerInit(n, n * 2, name, 0, 0, 0, 0, nullptr);
  }
}
