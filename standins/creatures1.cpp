// Stand-ins of the creature kinds not built yet: the entity factory's makers.
#include "standins/creatures1.h"

#include <string>

#include "standins/calls.h"
#include "standins/skills.h"

// ---- the entity factory's makers of creatures I ----------------------------------
GameObject* makeLavaMonster(Point3, short yaw, char**, char* name) {
  standinRecord(std::string("make LavaMonster") + " " + std::to_string(static_cast<int>(yaw)) + " " + std::string(name ? name : "(null)"));
  return nullptr;
}
