// Stand-in declarations of creatures II that the object system uses before
// that subsystem is built (see README.md). The real subsystem replaces this
// header and creatures2.cpp.
#pragma once

#include "standins/creatures1.h"

// The talking NPC: here only its own lump name, which the animation lookup
// reads instead of the resource map's lump.
class NPC : public Creature {
 public:
  NPC(Point3 position, short yaw, char** tags);

  char lumpName[32] = {};  // the lump of the NPC's model, texture and animations
};

// The skeleton: a creature into which plain player arrows never stick.
class Skeleton : public Creature {
 public:
  Skeleton(Point3 position, short yaw, char** tags, char* name, int look);
};
