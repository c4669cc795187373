// The sample list, the reader alone: the input of "samples" (options, then a
// lump image) is added in a fresh heap as "sounds.lmp" and, with bit 0, again
// as a boss's lump (bit 1 sets the boss's level), with no kernel and no sound
// system: every sample is checked and named but none goes to sound memory.
// Each is then found by type and asked of the sound list by name.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/sound/sound.h"

FUZZ_TARGET(samples_lean) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> image = in.rest();
  fuzzLumpsAlone([&] {
    std::strcpy(levelName.current, (options & 2) ? "gothic2" : "fuzz");
    void* lump = fuzzAddLump("sounds.lmp", image);
    void* boss = (options & 1) ? fuzzAddLump("vamplord.lmp", image) : nullptr;
    for (int i = 0; i < 64; ++i) {
      lumpEntry e = lumpFindByType(lump, "vag", i);
      if (!e) break;
      soundMapSound(e.name, 0);
    }
    if (boss) lumpUnload(boss);
    lumpUnload(lump);
  });
  return 0;
}

FUZZ_SEEDS(samples_lean) { return {}; }
