// Stand-in for the vehicles, the last of the level props not built: their
// kicks, riders and makers are recorded.
#include "standins/props.h"

#include <cstdio>
#include <string>

#include "standins/calls.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/object.h"


Vehicle::Vehicle(Point3 pos) : GameObject(pos, nullptr, nullptr) {}
void Vehicle::Kick() { standinRecord("Vehicle::Kick"); }
void Vehicle::GetNPCPosition(Point3* position, short* y) {
  *position = pos;
  *y = yaw;
}
void Vehicle::GetPlayerPosition(int player, Point3* position, short* y) {
  standinRecord("Vehicle::GetPlayerPosition " + std::to_string(player));
  *position = pos;
  *y = yaw;
}

// ---- the entity factory's makers of props, effects and vehicles -----------------
GameObject* makeLavaTractor(Point3, short yaw, char**) {
  standinRecord(std::string("make LavaTractor") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeBoat(Point3, short yaw, char**) {
  standinRecord(std::string("make Boat") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeSkulBoat(Point3, short yaw, char**) {
  standinRecord(std::string("make SkulBoat") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
