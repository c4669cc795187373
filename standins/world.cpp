// Stand-in for the parts of the world and levels not built yet: the layout
// generator generates nothing and the monster spawner records its calls.
#include "standins/world.h"

#include <cstdio>
#include <string>

#include "standins/calls.h"

uint32_t megatileSeed = 0;
int32_t megatileRot = 0;
void* mt_dyndat = nullptr;
void* mt_throwaway = nullptr;
void megatileInit(uint32_t, _worldHeader*) { standinRecord("megatileInit"); }
void megatileGenerate(_worldHeader*) { standinRecord("megatileGenerate"); }


levelSeedRecord levelSeeds[kLevelSeedRecords];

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
