// Stand-in for the part of the world and levels not built yet: the monster
// spawner records its calls.
#include "standins/world.h"

#include <cstdio>
#include <string>

#include "standins/calls.h"

namespace {
std::string placeText(Point3 p) {
  char text[64];
  std::snprintf(text, sizeof text, " %g %g %g", p.x, p.y, p.z);
  return text;
}
}  // namespace

void monsterSpawn(char**, Point3 pos, short yaw, bool) {
  standinRecord("monsterSpawn" + placeText(pos) + " " + std::to_string(yaw));
}
void megatileEntitize(int filtered) { standinRecord("megatileEntitize " + std::to_string(filtered)); }
