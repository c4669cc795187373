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
#include "gamecore/creatures2/skeleton.h"
#include "gamecore/creatures2/orc.h"
#include "gamecore/creatures2/goblin.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/arenabeast.h"
#include "gamecore/creatures2/minion.h"
#include "gamecore/creatures2/undeadknight.h"

// ---- the entity factory's makers of creatures II ---------------------------------
// Each stands for building its class in place (recorded as "make <Class>" with its
// whole-number and name arguments); the stand-in builds no object and answers null.
GameObject* makeSuperOrc(Point3 pos, short yaw, char** tags);
GameObject* makeWoodElfSoldier(Point3 pos, short yaw, char** tags, char* name);
