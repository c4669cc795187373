// Stand-in for the level props, effects and vehicles: effects, explosions,
// light flashes, knocks on containers and the ball lightning are recorded,
// nothing is shown.
#include "standins/props.h"

#include <cstdio>
#include <string>

#include "standins/calls.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/object.h"



StandinEffectObject::StandinEffectObject(Point3 p) : GameObject(p, nullptr, nullptr) {
  flags |= kObjNeverSaved | kObjPassable;
  objectAddToRunList(this);
}
void StandinEffectObject::msg_run() {
  if (--life <= 0) objectAddToDeleteList(this);
}
Root::Root(Point3 at, short y, GameObject* owner, float size, void*) : StandinEffectObject(at) {
  maker = owner;
  yaw = y;
  char line[64];
  std::snprintf(line, sizeof line, "Root %d %g", y, size);
  standinRecord(line);
}
UnholyAura::UnholyAura(Point3 at, GameObject* creature, float size, void*) : StandinEffectObject(at) {
  maker = creature;
  char line[64];
  std::snprintf(line, sizeof line, "UnholyAura %g", size);
  standinRecord(line);
}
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

Sparks::Sparks(Point3 p, Point3 v, GameObject*, void*, void*, int low, int high, float, float)
    : GameObject(p, nullptr, nullptr), velocity(v) {
  flags |= kObjNeverSaved | kObjPassable;
  standinRecord("Sparks " + std::to_string(low) + " " + std::to_string(high));
  objectAddToRunList(this);
}
void Sparks::msg_run() {
  if (--life <= 0) objectAddToDeleteList(this);
}
OniBall::OniBall(Point3 p, short, GameObject*, void*) : GameObject(p, nullptr, nullptr) {
  flags |= kObjNeverSaved | kObjPassable;
  standinRecord("OniBall");
  objectAddToRunList(this);
}
void OniBall::msg_run() { objectAddToDeleteList(this); }
