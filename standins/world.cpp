// Stand-in for the world and levels: no world is loaded, so no ground or
// water lies anywhere and nothing blocks a motion; ripples are recorded; the camera sits at the origin looking along its identity matrix
// with identity projections, and the light map is even. Start-up calls are
// recorded.
#include "standins/world.h"

#include <cstdio>
#include <string>

#include "standins/calls.h"

_worldHeader* world = nullptr;
int16_t texmap[3200];
int texmapstart = 0;
int texmapend = -1;
Point3 worldViewCenter = {0, 0, 0};
Matrix34 worldCameraMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
Point3 worldCameraPos = {0, 0, 0};
Matrix44 worldCharViewMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
Matrix44 worldViewMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
float worldScrz = 600.0f;
uint8_t worldDrawEnable = 0;
Camera* gameCam = nullptr;

float worldQueryLightMap(_worldHeader*, Point3) { return 1.0f; }

Matrix44 worldWorldViewMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

WorldStandinSteering worldStandinSteering = {};

// Every box lies wholly inside the frustum and the guard band; no ground is
// forbidden.
int worldClipCubeToFrustum(float box[6], int flags) {
  return worldStandinSteering.clipCubeToFrustum ? worldStandinSteering.clipCubeToFrustum(box, flags) : 0x803F;
}
int worldClipCubeToClipFrustum(float box[6], int code) {
  return worldStandinSteering.clipCubeToClipFrustum ? worldStandinSteering.clipCubeToClipFrustum(box, code) : 0x803F;
}
float worldTestForbidden(_worldHeader*, Point3 p, float radius) {
  return worldStandinSteering.testForbidden ? worldStandinSteering.testForbidden(p, radius) : 0.0f;
}

void Camera::Reset(int, int) { standinRecord("Camera::Reset"); }
void Camera::Update() {}
short Camera::GetYaw() { return yaw; }
int Camera::GetMode() { return mode; }

void worldInit() { standinRecord("worldInit"); }
float worldFindHeight(_worldHeader*, Point3 pos, float radius) {
  return worldStandinSteering.findHeight ? worldStandinSteering.findHeight(pos, radius) : -1000000.0f;
}
float worldClipMotion(_worldHeader*, Point3 from, Point3 step, float radius, int mask, Point3* normal) {
  return worldStandinSteering.clipMotion ? worldStandinSteering.clipMotion(from, step, radius, mask, normal) : 1.0f;
}
float worldFindStandHeight(_worldHeader*, Point3 pos, float radius) {
  return worldStandinSteering.findStandHeight ? worldStandinSteering.findStandHeight(pos, radius) : -1000000.0f;
}
int worldCheckForWater(_worldHeader*, Point3 pos, float radius, float* height) {
  return worldStandinSteering.checkForWater ? worldStandinSteering.checkForWater(pos, radius, height) : 0;
}
void worldPerturbWater(_worldHeader*, Point3 pos, float strength, float radius) {
  char line[96];
  std::snprintf(line, sizeof line, "worldPerturbWater %g %g %g %g %g", pos.x, pos.y, pos.z, strength, radius);
  standinRecord(line);
}
void worldPlotRouteProcess(int) {}
int worldPlotRouteEnabled = 1;
void worldPlotRouteSetEnable(int on) { worldPlotRouteEnabled = on; }
void worldRunWaterTask() {}

uint32_t megatileSeed = 0;
int32_t megatileRot = 0;

void worldSetFarClip(float distance) {
  standinRecord("worldSetFarClip " + std::to_string(static_cast<int>(distance)));
}
int32_t automapMode = 2;
WorldStandinFrames worldStandinFrames = {};
levelSeedRecord levelSeeds[kLevelSeedRecords];

void drawAutoMap() { ++worldStandinFrames.drawAutoMap; }
void worldDrawWorld() { ++worldStandinFrames.drawWorld; }
void worldSetViewCenter() { ++worldStandinFrames.setViewCenter; }
void worldAllocateWaterPatches(int count) { standinRecord("worldAllocateWaterPatches " + std::to_string(count)); }
void worldSetWaterProperties(_texture* water) {
  standinRecord(std::string("worldSetWaterProperties ") + (water ? "set" : "none"));
}
void worldAllocateSegments(_worldHeader*) { standinRecord("worldAllocateSegments"); }
void worldReset(_worldHeader*) { standinRecord("worldReset"); }
void worldClear() { standinRecord("worldClear"); }
void worldDeactivateUntakenDoors(_worldHeader*) { standinRecord("worldDeactivateUntakenDoors"); }
void worldSetLightHaloTexture() { standinRecord("worldSetLightHaloTexture"); }
void routeClear() { standinRecord("routeClear"); }
void routeMakeLattice() { standinRecord("routeMakeLattice"); }
void gameLineFuse() { standinRecord("gameLineFuse"); }
void gameLineClear() { standinRecord("gameLineClear"); }

namespace map {
void init(int n) { standinRecord("map::init " + std::to_string(n)); }
void addIcon(Point3 position, int notLadder, char* icon, short yaw, char*, char*, char*, char* script) {
  char line[160];
  std::snprintf(line, sizeof line, "map::addIcon %g %g %d %s %d %s", position.x, position.y, notLadder, icon, yaw,
                script ? script : "-");
  standinRecord(line);
}
}  // namespace map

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
void cvProcess(char**) { standinRecord("cvProcess"); }
void routeAddNode(Point3 pos) { standinRecord("routeAddNode" + placeText(pos)); }
void gameLineAdd(Point3 pos, short yaw, char**) { standinRecord("gameLineAdd" + placeText(pos) + " " + std::to_string(yaw)); }
