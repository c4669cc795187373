// Stand-in declarations of creatures I that the object system uses before
// that subsystem is built (see README.md). The real subsystem replaces this
// header and creatures1.cpp.
#pragma once

#include "gamecore/objects/gameobj.h"

// The base of every monster, NPC and the player: here only what the object
// queries read of it.
class Creature : public GameObject {
 public:
  // Sets the creature flag (0x20) and the yaw.
  Creature(Point3 position, short yaw, GameObject::resourceMap* map, float hitPoints, char** tags);
  // Non-zero when the creature regards the other object as an enemy.
  virtual int isEnemy(GameObject* other);

  float health = 0.0f;
  // A player object's player number (object flag 0x40); the real `Player`
  // keeps it. -1 on every other creature.
  int32_t playerNumber = -1;
};
