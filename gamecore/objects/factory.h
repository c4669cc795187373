// The entity factory: the one place where a level entity's class name becomes
// a live object. The object manager reaches it through its create-by-name hook
// (gameobjInit installs it), for level records, saved objects and spawners.
#pragma once

#include "gamecore/kernel/emath.h"

class GameObject;

// Builds the object a level entity names, at pos with the yaw (65,536 units a
// turn) and the null-terminated tag list. Null when the name is a level setting
// or marker handed elsewhere, matches nothing, or no pool block is free.
GameObject* createByName(char* name, Point3 pos, short yaw, char** tags);

// The skeleton look a name of the skeleton row asks for: 2 for a name holding
// "red", 3 for one holding "blue" (either case), 0 otherwise.
int factorySkeletonLook(const char* name);
