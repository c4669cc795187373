// Stand-in for creatures I: a creature is a game object with the creature
// flag and its hit points; it regards nothing as an enemy.
#include "standins/creatures1.h"

Creature::Creature(Point3 position, short y, GameObject::resourceMap* map, float hitPoints, char** tagList)
    : GameObject(position, map, tagList) {
  flags |= kObjCreature;
  yaw = y;
  health = hitPoints;
}

int Creature::isEnemy(GameObject*) { return 0; }
