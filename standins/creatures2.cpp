// Stand-in for creatures II: a skeleton and a soul carrier are plain creatures.
#include "standins/creatures2.h"

#include <string>

#include "standins/calls.h"

Skeleton::Skeleton(Point3 position, short yaw, char** tagList, char*, int kind)
    : Creature(position, yaw, nullptr, 1.0f, tagList), look(kind) {}

Minion::Minion(Point3 position, short yaw, char** tagList) : Creature(position, yaw, nullptr, 1.0f, tagList) {}
void Minion::getSoulAttachMatrix(Matrix34* out) {
  matMakeTransYaw(out, {pos.x, pos.y, pos.z + soulHeight}, static_cast<short>(yaw));
}

// ---- the entity factory's makers of creatures II ---------------------------------
GameObject* makeArenabeast(Point3, short yaw, char**) {
  standinRecord(std::string("make Arenabeast") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeCthulu(Point3, short yaw, char**) {
  standinRecord(std::string("make Cthulu") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeMinion(Point3, short yaw, char**) {
  standinRecord(std::string("make Minion") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeMummyKing(Point3, short yaw, char**) {
  standinRecord(std::string("make MummyKing") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeUndeadKnight(Point3, short yaw, char**) {
  standinRecord(std::string("make UndeadKnight") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeVampire(Point3, short yaw, char**) {
  standinRecord(std::string("make Vampire") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeVampireLord(Point3, short yaw, char**) {
  standinRecord(std::string("make VampireLord") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeUndeadKnightClone(Point3, short yaw, char**) {
  standinRecord(std::string("make UndeadKnightClone") + " " + std::to_string(static_cast<int>(yaw)));
  return nullptr;
}
GameObject* makeFemaleDarkElf(Point3, short yaw, char**, char* name) {
  standinRecord(std::string("make FemaleDarkElf") + " " + std::to_string(static_cast<int>(yaw)) + " " + std::string(name ? name : "(null)"));
  return nullptr;
}
GameObject* makeGoblin(Point3, short yaw, char**, char* name) {
  standinRecord(std::string("make Goblin") + " " + std::to_string(static_cast<int>(yaw)) + " " + std::string(name ? name : "(null)"));
  return nullptr;
}
GameObject* makeMaleDarkElf(Point3, short yaw, char**, char* name) {
  standinRecord(std::string("make MaleDarkElf") + " " + std::to_string(static_cast<int>(yaw)) + " " + std::string(name ? name : "(null)"));
  return nullptr;
}
GameObject* makeMummy(Point3, short yaw, char**, char* name) {
  standinRecord(std::string("make Mummy") + " " + std::to_string(static_cast<int>(yaw)) + " " + std::string(name ? name : "(null)"));
  return nullptr;
}
GameObject* makeOrc(Point3, short yaw, char**, char* name, char variant) {
  standinRecord(std::string("make Orc") + " " + std::to_string(static_cast<int>(yaw)) + " " + std::string(name ? name : "(null)") + " " + std::to_string(static_cast<int>(variant)));
  return nullptr;
}
GameObject* makeSkelight(Point3, short yaw, char**, char a, int b) {
  standinRecord(std::string("make Skelight") + " " + std::to_string(static_cast<int>(yaw)) + " " + std::to_string(static_cast<int>(a)) + " " + std::to_string(static_cast<int>(b)));
  return nullptr;
}

