// The end of a benchmark's run of the engine on a mounted disc: what the
// engine keeps in its heap and the handlers it installed go with the heap, as
// they would if the program ended there.
#pragma once

#include <climits>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "platform/storage/disc.h"
#include "tests/gamecore/sound/sound_state.h"

// On the game's main thread, at the end of the run.
inline void benchEngineLetGo() { coreEngineLetGo(); }

// After the kernel's run.
inline void benchEngineRelease() {
  hostKernelShutdown();
  coreEngineForget();
  hostIopReset();
  // The sound manager's buffers lay in the I/O processor's memory, gone with
  // it: the next benchmark's engine starts the sound system afresh.
  resetSoundState();
  hostDiscUnmount();
}
