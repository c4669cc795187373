// Stand-in for the world and levels: no world is loaded, the camera sits at
// the origin looking along its identity matrix, and the light map is even.
#include "standins/world.h"

_worldHeader* world = nullptr;
Matrix34 worldCameraMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
Point3 worldCameraPos = {0, 0, 0};

float worldQueryLightMap(_worldHeader*, Point3) { return 1.0f; }
