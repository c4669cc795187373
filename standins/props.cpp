// Stand-in for the level props, effects and vehicles: effects, explosions,
// light flashes, knocks on containers and the ball lightning are recorded,
// nothing is shown.
#include "standins/props.h"

#include <cstdio>
#include <string>

#include "standins/calls.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/objects/object.h"

AutoContainer::AutoContainer(char*, Point3 pos, short y, char** tagList) : GameObject(pos, nullptr, tagList) {
  yaw = y;
}
void AutoContainer::msg_hurt(float damage, GameObject* attacker, int kinds) {
  char line[96];
  std::snprintf(line, sizeof line, "AutoContainer::msg_hurt %g %s %d", damage, attacker ? "attacker" : "null", kinds);
  standinRecord(line);
}


StandinEffectObject::StandinEffectObject(Point3 p) : GameObject(p, nullptr, nullptr) {
  flags |= kObjNeverSaved | kObjPassable;
  objectAddToRunList(this);
}
void StandinEffectObject::msg_run() {
  if (--life <= 0) objectAddToDeleteList(this);
}
GroundPoundEffect::GroundPoundEffect(Point3 at, short y, Skill*, int rank, GameObject* caster)
    : StandinEffectObject(at) {
  maker = caster;
  yaw = y;
  standinRecord("GroundPoundEffect " + std::to_string(y) + " " + std::to_string(rank));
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
GameObject* makeRollDoor(Point3, short yaw, char**) {
  standinRecord(std::string("make RollDoor") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeSavepoint(Point3, short yaw, char**) {
  standinRecord(std::string("make Savepoint") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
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
GameObject* makeContainer(Point3, short yaw, char**) {
  standinRecord(std::string("make Container") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeAntTrap(char* name, Point3, short yaw, char**) {
  standinRecord(std::string("make AntTrap") + " " + std::string(name ? name : "(null)") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeAutoPropLP(char* name, Point3, short yaw, char**) {
  standinRecord(std::string("make AutoPropLP") + " " + std::string(name ? name : "(null)") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeEggSack(char* name, Point3, short yaw, char**) {
  standinRecord(std::string("make EggSack") + " " + std::string(name ? name : "(null)") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeGothTrap(char* name, Point3, short yaw, char**) {
  standinRecord(std::string("make GothTrap") + " " + std::string(name ? name : "(null)") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeHateHole(char* name, Point3, short yaw, char**) {
  standinRecord(std::string("make HateHole") + " " + std::string(name ? name : "(null)") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeHateGate(char* name, Point3, short yaw, char**) {
  standinRecord(std::string("make HateGate") + " " + std::string(name ? name : "(null)") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeHateInto(char* name, Point3, short yaw, char**) {
  standinRecord(std::string("make HateInto") + " " + std::string(name ? name : "(null)") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeHateBridge(char* name, Point3, short yaw, char**) {
  standinRecord(std::string("make HateBridge") + " " + std::string(name ? name : "(null)") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeHackDoor(char* name, Point3, short yaw, char**) {
  standinRecord(std::string("make HackDoor") + " " + std::string(name ? name : "(null)") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeAutoContainerLP(char* name, Point3, short yaw, char**) {
  standinRecord(std::string("make AutoContainerLP") + " " + std::string(name ? name : "(null)") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeAutoChestLP(char* name, Point3, short yaw, char**) {
  standinRecord(std::string("make AutoChestLP") + " " + std::string(name ? name : "(null)") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeAutoChest(char* name, Point3, short yaw, char**) {
  standinRecord(std::string("make AutoChest") + " " + std::string(name ? name : "(null)") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeAutoProp(char* name, Point3, short yaw, char**) {
  standinRecord(std::string("make AutoProp") + " " + std::string(name ? name : "(null)") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeChest(Point3, short yaw, char**, int kind) {
  standinRecord(std::string("make Chest") + " " + std::to_string(static_cast<int>(yaw)) + " " + std::to_string(static_cast<int>(kind)));
  return nullptr;
}
GameObject* makeDoorSwing(Point3, char**) {
  standinRecord(std::string("make DoorSwing"));
  return nullptr;
}
GameObject* makeDoorSecret(Point3, char**) {
  standinRecord(std::string("make DoorSecret"));
  return nullptr;
}
GameObject* makeSwitch(Point3, char**) {
  standinRecord(std::string("make Switch"));
  return nullptr;
}
GameObject* makeFloorSwitch(Point3, char**) {
  standinRecord(std::string("make FloorSwitch"));
  return nullptr;
}
GameObject* makeWeaponRack(Point3, int yaw, char**) {
  standinRecord(std::string("make WeaponRack") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeContainer(Point3, short yaw, char* lump, char* model, char* texture, char* brokenModel, char* brokenTexture, int radius, int height, int flags, char**) {
  standinRecord(std::string("make Container") + " " + std::to_string(static_cast<int>(yaw)) + " " + std::string(lump ? lump : "(null)") + " " + std::string(model ? model : "(null)") + " " + std::string(texture ? texture : "(null)") + " " + std::string(brokenModel ? brokenModel : "(null)") + " " + std::string(brokenTexture ? brokenTexture : "(null)") + " " + std::to_string(static_cast<int>(radius)) + " " + std::to_string(static_cast<int>(height)) + " " + std::to_string(static_cast<int>(flags)));
  return nullptr;
}
bool hasLightOrParticle(char** tags) {
  return objectFindTagInt(tags, "ParticleEmitter", 0) != 0 || objectFindTagInt(tags, "DynamicLight", 0) != 0 ||
         objectFindTagInt(tags, "Halo", 0) != 0;
}
