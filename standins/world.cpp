// Stand-in for the parts of the world and levels not built yet: the camera
// gives the fixed view of the first player's start, the automap records its
// calls, the layout generator generates nothing.
#include "standins/world.h"

#include <cstdio>
#include <string>

#include "gamecore/kernel/gameloop.h"
#include "standins/calls.h"

Camera* gameCam = nullptr;

void Camera::Reset(int, int) { standinRecord("Camera::Reset"); }

void Camera::Update() {
  const Point3 start = playerStartPos[0];
  const int yawAngle = playerStartYaw[0];
  const float cp = icos(kStandinCameraPitch), sp = isin(kStandinCameraPitch);
  const float cy = icos(yawAngle), sy = isin(yawAngle);
  // The camera's axes in world space: right, down, forward (its x, y and z).
  const Point3 forward = {cp * cy, cp * sy, -sp};
  const Point3 right = {sy, -cy, 0.0f};
  const Point3 down = {forward.y * right.z - forward.z * right.y, forward.z * right.x - forward.x * right.z,
                       forward.x * right.y - forward.y * right.x};
  Matrix34 rotation = {{{right.x, down.x, forward.x}, {right.y, down.y, forward.y}, {right.z, down.z, forward.z},
                        {0, 0, 0}}};
  Point3 position = {start.x - kStandinCameraDistance * forward.x, start.y - kStandinCameraDistance * forward.y,
                     start.z - kStandinCameraDistance * forward.z};
  worldSetViewMatricies(&position, &rotation);
}

short Camera::GetYaw() { return yaw; }
int Camera::GetMode() { return mode; }

uint32_t megatileSeed = 0;
int32_t megatileRot = 0;
void* mt_dyndat = nullptr;
void* mt_throwaway = nullptr;
void megatileInit(uint32_t, _worldHeader*) { standinRecord("megatileInit"); }
void megatileGenerate(_worldHeader*) { standinRecord("megatileGenerate"); }


int32_t automapMode = 2;
WorldStandinFrames worldStandinFrames = {};
levelSeedRecord levelSeeds[kLevelSeedRecords];

void drawAutoMap() { ++worldStandinFrames.drawAutoMap; }

namespace map {
void init(int n) { standinRecord("map::init " + std::to_string(n)); }
void earlyInit(_worldHeader*) { standinRecord("map::earlyInit"); }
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
