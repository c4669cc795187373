// Stand-in declarations of the game objects, rules and level scripting that
// are not built yet (see README.md): the class the entity factory names for
// authored wave makers. The rest is real: gamecore/objects/, whose session,
// tasks, factory and script host this header passes on to older callers.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/objects/factory.h"   // the entity factory is real
#include "gamecore/objects/game.h"      // the game session is real
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"  // the game tasks are real
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"  // the level-script host is real
#include "standins/player.h"
#include "standins/ui.h"

// ---- the entity factory's maker of this subsystem's class not built yet ------------
// The wave maker of a "Line" entity. It stands for building its class in place (recorded as
// "make <Class>" with its yaw); the stand-in builds no object and answers null.
GameObject* makeWaveMaker(Point3 pos, short yaw, char** tags);
