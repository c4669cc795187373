// Stand-in declarations of creatures I that the object system uses before
// that subsystem is built (see README.md). The real subsystem replaces this
// header and creatures1.cpp.
#pragma once

#include <cstdint>

#include "gamecore/graphics/anim.h"
#include "gamecore/objects/gameobj.h"

constexpr uint64_t kCreatureGone = uint64_t{1} << 41;

// The base of every monster, NPC and the player: here only what the object
// queries read of it.
class Creature : public GameObject {
 public:
  // Sets the creature flag (0x20) and the yaw.
  Creature(Point3 position, short yaw, GameObject::resourceMap* map, float hitPoints, char** tags);
  // Non-zero when the creature regards the other object as an enemy.
  virtual int isEnemy(GameObject* other);

  float health = 0.0f;
  // The creature's 64-bit state word; bit 41 (kCreatureGone) is set, with
  // object flags 0x4002, when a dying creature vanishes.
  uint64_t stateFlags = 0;
  // Non-zero: the creature deflects missiles with the dodge skill's creature
  // chance.
  int32_t deflectMissiles = 0;
  // The pose that the shadow points follow: the animation and the scale.
  AnimationState8 animState;
  float scale = 1.0f;
  // A player object's player number (object flag 0x40); the real `Player`
  // keeps it. -1 on every other creature.
  int32_t playerNumber = -1;
};
