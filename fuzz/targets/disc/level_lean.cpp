// Lean twin of level: the level lump taken as the load takes it (its world
// resource, its ambience text parsed into groups), the level table looked
// up by the level's names and the card's seed records, in a fresh heap with
// no kernel and no sound system: the lump's samples are checked and named
// but none goes to sound memory, the music line is not started and the
// ambience does not run (the `level` and `ambient` targets run them).
//
// Input: level's (the level's base and sub-level names, the seed records,
// then the level lump's image).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/game.h"
#include "gamecore/player/recall.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/world.h"

FUZZ_TARGET(level_lean) {
  FuzzInput in(data, size);
  const std::vector<uint8_t> base = in.piece();
  const std::vector<uint8_t> sub = in.piece();
  const std::vector<uint8_t> seeds = in.piece();
  const std::vector<uint8_t> image = in.rest();
  fuzzLumpsAlone([&] {
    const std::string baseName(base.begin(), base.begin() + static_cast<long>(std::min<size_t>(base.size(), 63)));
    char subName[sizeof levelName.sub] = {};
    if (!sub.empty()) std::memcpy(subName, sub.data(), std::min(sub.size(), sizeof subName - 1));
    gameFindLevelRow(baseName.c_str(), subName);

    std::memset(levelSeeds, 0, sizeof levelSeeds);
    if (!seeds.empty()) std::memcpy(levelSeeds, seeds.data(), std::min(seeds.size(), sizeof levelSeeds));
    std::strcpy(levelName.current, "fuzz");
    std::strcpy(levelName.previous, "fuzz");
    std::memcpy(levelName.sub, subName, sizeof levelName.sub);
    gameLevelLumpsStay("fuzz");

    // A recalled player keeps the music playing: none is started.
    playerRecalled = 1;
    recallEnter = 0;
    void* lump = fuzzAddLump("fuzz.lmp", image);
    gameTakeLevelLump(lump, "fuzz");
    gameMeasureWorld();
  });
  soundSetAmbientData(nullptr);
  world = nullptr;
  playerRecalled = 0;
  return 0;
}

FUZZ_SEEDS(level_lean) { return {}; }
