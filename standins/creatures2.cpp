// Stand-in for creatures II: a skeleton is a plain creature.
#include "standins/creatures2.h"

#include <string>

#include "standins/calls.h"

// ---- the entity factory's makers of creatures II ---------------------------------
GameObject* makeSuperOrc(Point3, short yaw, char**) {
  standinRecord(std::string("make SuperOrc") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeWoodElfSoldier(Point3, short yaw, char**, char* name) {
  standinRecord(std::string("make WoodElfSoldier") + " " + std::to_string(static_cast<int>(yaw)) + " " + std::string(name ? name : "(null)"));
  return nullptr;
}
