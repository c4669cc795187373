// Stand-in declarations of the part of the world and levels not built yet:
// the monster spawner (see README.md). The world resource, collision, doors,
// water, the view frustum, world drawing, traces, route requests and
// planning, authored lines, the game camera, the level custom variables, the
// automap and the generated levels with their seed table are real
// (gamecore/world/world.h, route.h, line.h, camera.h, automap.h and
// megatile.h, included here for older callers).
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/line.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"

// ---- what the entity factory hands to the world -------------------------------------
// The monster spawner takes an "MSpawn" entity (recorded with its place).
void monsterSpawn(char** tags, Point3 pos, short yaw, bool);

// The entities of a generated level's layout (recorded with the filter).
void megatileEntitize(int filtered);
