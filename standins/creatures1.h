// Stand-in declarations of the creature kinds not built yet (see README.md):
// the real `Creature` and its toolkit are in gamecore/creatures1/.
#pragma once

#include <cstdint>

#include "gamecore/creatures1/creature.h"

// ---- the entity factory's makers of creatures I ----------------------------------
// Each stands for building its class in place (recorded as "make <Class>" with its
// whole-number and name arguments); the stand-in builds no object and answers null.
class Minion;
