// Stand-in declarations of the object system's names used before it is built
// (see README.md). The real subsystem replaces this header and objects.cpp.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"

// The base of every object in a level: its leading fields in order (the
// sound sequences link to listReference and follow pos).
class GameObject {
 public:
  virtual ~GameObject() = default;
  ListHead listReference;
  ListHead runReference;
  ListHead gridReference;
  uint32_t flags = 0;
  Point3 pos = {0, 0, 0};
};

extern int gamePause;  // non-zero while play is paused
// Stand-in: the pause flag.
int gameIsPaused();

// The object draw pass switch: while 0 nothing of the objects or effects draws.
extern int objectDrawEnable;
// The game's blood setting: 0 hides blood decals.
extern int g_BloodLevel;
