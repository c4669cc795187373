// Stand-in declarations of the level props, effects and vehicles that the
// object system uses before that subsystem is built (see README.md). The
// real subsystem replaces this header and props.cpp.
#pragma once

#include "gamecore/kernel/emath.h"

// Spawns the one-shot hit effect number id (0 to 18) at pos.
void addEffect(int id, Point3 pos);
