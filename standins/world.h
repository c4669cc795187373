// Stand-in declarations of the parts of the world and levels not built yet:
// the layout generator and the monster spawner (see README.md). The world
// resource, collision, doors, water, the view frustum, world drawing, traces,
// route requests and planning, authored lines, the game camera, the level
// custom variables and the automap are real (gamecore/world/world.h,
// route.h, line.h, camera.h and automap.h, included here for older callers).
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/line.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"

// ---- what the entity factory hands to the world -------------------------------------
// The monster spawner takes an "MSpawn" entity (recorded with its place).
void monsterSpawn(char** tags, Point3 pos, short yaw, bool);
// The random level layout's seed and start rotation in use, and the
// generator's entry points (recorded) and work buffers (never set here).
extern uint32_t megatileSeed;
extern int32_t megatileRot;
void megatileInit(uint32_t root, _worldHeader* world);
void megatileGenerate(_worldHeader* world);
extern void* mt_dyndat;
extern void* mt_throwaway;

// The level seed table: one 32-byte record per generated level entered, the
// level and sub-level names (not necessarily ended inside their fields), the
// start rotation and the seed of its layout.
struct levelSeedRecord {
  char level[16];
  char sub[8];
  int8_t rotation;
  uint8_t unused[3];
  int32_t seed;
};
static_assert(sizeof(levelSeedRecord) == 32, "a seed record is 32 bytes");
constexpr int kLevelSeedRecords = 128;
extern levelSeedRecord levelSeeds[kLevelSeedRecords];
