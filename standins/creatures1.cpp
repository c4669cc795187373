// Stand-ins of the creature kinds not built yet: the entity factory's makers.
#include "standins/creatures1.h"

#include <string>

#include "standins/calls.h"
#include "standins/skills.h"

// ---- the entity factory's makers of creatures I ----------------------------------
GameObject* makeFireFly(Point3, short yaw, char**) {
  standinRecord(std::string("make FireFly") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeLavaMonster(Point3, short yaw, char**, char* name) {
  standinRecord(std::string("make LavaMonster") + " " + std::to_string(static_cast<int>(yaw)) + " " + std::string(name ? name : "(null)"));
  return nullptr;
}
GameObject* makeCyclops(Point3, short yaw, char**, int grey) {
  standinRecord(std::string("make Cyclops") + " " + std::to_string(static_cast<int>(yaw)) + " " + std::to_string(static_cast<int>(grey)));
  return nullptr;
}
GameObject* makeFireBeetle(Point3, short yaw, char**, int kind) {
  standinRecord(std::string("make FireBeetle") + " " + std::to_string(static_cast<int>(yaw)) + " " + std::to_string(static_cast<int>(kind)));
  return nullptr;
}
