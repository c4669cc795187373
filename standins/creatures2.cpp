// Stand-in for creatures II: an NPC is a creature with a lump name of its own
// (empty until its real class fills it in); a skeleton is a creature.
#include "standins/creatures2.h"

Skeleton::Skeleton(Point3 position, short yaw, char** tagList, char*, int)
    : Creature(position, yaw, nullptr, 1.0f, tagList) {}

NPC::NPC(Point3 position, short yaw, char** tagList) : Creature(position, yaw, nullptr, 1.0f, tagList) {}
