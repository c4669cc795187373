// Stand-in for the world and levels: no world is loaded, the camera sits at
// the origin looking along its identity matrix with identity projections,
// no ground is found, and the light map is even.
#include "standins/world.h"

_worldHeader* world = nullptr;
Matrix34 worldCameraMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
Point3 worldCameraPos = {0, 0, 0};
Matrix44 worldCharViewMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
Matrix44 worldViewMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
float worldScrz = 600.0f;

float worldFindHeight(_worldHeader*, Point3, float) { return -1000000.0f; }

float worldQueryLightMap(_worldHeader*, Point3) { return 1.0f; }

Matrix44 worldWorldViewMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Every box lies wholly inside the frustum.
int worldClipCubeToFrustum(Point3*, Point3*, int) { return 0x803F; }
