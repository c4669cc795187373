// The world and levels are real: this header only passes their headers on
// to older callers (gamecore/world/world.h, route.h, line.h, camera.h,
// automap.h and megatile.h, which holds the monster spawner).
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/line.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
