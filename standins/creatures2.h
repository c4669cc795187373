// Stand-in declarations of creatures II that the object system uses before
// that subsystem is built (see README.md). The real subsystem replaces this
// header and creatures2.cpp. The talking NPC and the jump gates are real;
// this header passes theirs on to older callers.
#pragma once

#include "gamecore/creatures2/jumpgate.h"
#include "gamecore/creatures2/catapult.h"
#include "gamecore/creatures2/firebomb.h"
#include "gamecore/creatures2/staticfire.h"
#include "gamecore/creatures2/npc.h"
#include "gamecore/creatures2/superorc.h"
#include "gamecore/creatures2/woodelf.h"
#include "gamecore/creatures1/creature.h"

// The skeleton: a creature into which plain player arrows never stick.
class Skeleton : public Creature {
 public:
  Skeleton(Point3 position, short yaw, char** tags, char* name, int look);

  int look = 0;  // 0 plain, 1 the water skeleton, 2 red, 3 blue
};

// The soul carrier, as a double: a creature whose soul attachment is placed
// at its position and yaw raised by soulHeight.
class Minion : public Creature {
 public:
  Minion(Point3 position, short yaw, char** tags);
  void getSoulAttachMatrix(Matrix34* out);
  float soulHeight = 40.0f;
};

// ---- the entity factory's makers of creatures II ---------------------------------
// Each stands for building its class in place (recorded as "make <Class>" with its
// whole-number and name arguments); the stand-in builds no object and answers null.
GameObject* makeArenabeast(Point3 pos, short yaw, char** tags);
GameObject* makeCthulu(Point3 pos, short yaw, char** tags);
GameObject* makeMinion(Point3 pos, short yaw, char** tags);
GameObject* makeMummyKing(Point3 pos, short yaw, char** tags);
GameObject* makeUndeadKnight(Point3 pos, short yaw, char** tags);
GameObject* makeVampire(Point3 pos, short yaw, char** tags);
GameObject* makeVampireLord(Point3 pos, short yaw, char** tags);
GameObject* makeUndeadKnightClone(Point3 pos, short yaw, char** tags);
GameObject* makeFemaleDarkElf(Point3 pos, short yaw, char** tags, char* name);
GameObject* makeGoblin(Point3 pos, short yaw, char** tags, char* name);
GameObject* makeMaleDarkElf(Point3 pos, short yaw, char** tags, char* name);
GameObject* makeMummy(Point3 pos, short yaw, char** tags, char* name);
GameObject* makeOrc(Point3 pos, short yaw, char** tags, char* name, char variant);
GameObject* makeSkelight(Point3 pos, short yaw, char** tags, char a, int b);
