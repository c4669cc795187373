// Stand-in declarations of the object system's names used before it is built
// (see README.md). The real subsystem replaces this header and objects.cpp.
#pragma once

#include <cstdint>

extern int gamePause;  // non-zero while play is paused
// Stand-in: the pause flag.
int gameIsPaused();

// The object draw pass switch: while 0 nothing of the objects or effects draws.
extern int objectDrawEnable;
// The game's blood setting: 0 hides blood decals.
extern int g_BloodLevel;
