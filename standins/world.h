// Stand-in declarations of the world and levels that the graphics code, the
// start-up and the game loop use before that subsystem is built (see
// README.md). The real subsystem replaces this header and world.cpp.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

// The first 132 bytes of a "world" resource: 33 little-endian words. Offsets
// become main-memory addresses when the world loads.
struct _worldHeader {
  int32_t objectCount;     // 0
  uint32_t visibility;     // 1
  int32_t collision[5];    // 2-6
  int32_t partCount;       // 7
  uint32_t parts;          // 8
  uint32_t objects;        // 9
  int32_t paths[5];        // 10-14
  uint32_t unread[4];      // 15-18
  uint32_t relocated;      // 19
  int32_t doorCount;       // 20
  uint32_t doors;          // 21
  int32_t firstPage;       // 22: the level's first texture page
  int32_t lastPage;        // 23: and its last
  int32_t segmentCount;    // 24: 128 KB segments reserved for streamed pages
  uint32_t pageDirectory;  // 25: {u32 file position, u32 size} per page from the first
  float segmentSize;       // 26: the texture-page map's cell size in world units
  uint32_t automap;        // 27
  uint32_t layoutRoot;     // 28
  uint32_t flags;          // 29
  uint32_t cellList;       // 30
  uint32_t segmentMemory;  // 31: the reserved segments, segment k at + k x 131,072
  uint32_t automapImage;   // 32
};
static_assert(sizeof(_worldHeader) == 132, "the world header is 33 words");

// ---- what the entity factory hands to the world -------------------------------------
// The monster spawner takes an "MSpawn" entity (recorded with its place).
void monsterSpawn(char** tags, Point3 pos, short yaw, bool);
// Applies the level-wide settings of a "customVars" entity (recorded).
void cvProcess(char** tags);
// Adds a node of the route lattice (recorded with its place).
void routeAddNode(Point3 pos);
// Adds an authored line (recorded with its place and yaw).
void gameLineAdd(Point3 pos, short yaw, char** tags);

extern _worldHeader* world;          // the level's world; null between levels
extern int16_t texmap[3200];         // page per map cell, from cell texmapstart on
extern int texmapstart;
extern int texmapend;
extern Point3 worldViewCenter;       // the point the camera looks at
extern Matrix34 worldCameraMatrix;   // the game camera's matrix
extern Point3 worldCameraPos;        // the game camera's position
extern Matrix44 worldCharViewMatrix; // view-projection for characters (depth for vector unit 1)
extern Matrix44 worldViewMatrix;     // the camera's view-projection
extern float worldScrz;              // the projection-plane distance

// The highest ground within radius of the point's x and y; -1,000,000 where
// no collision part lies.
float worldFindHeight(_worldHeader* world, Point3 pos, float radius);
extern uint8_t worldDrawEnable;
// Sets the far clip distance (recorded with the whole distance).
void worldSetFarClip(float distance);      // world drawing on or off

// The world's light-map factor at a position.
float worldQueryLightMap(_worldHeader* world, Point3 position);

// The fields of a polygon set that the world light set-up reads.
struct PolysetHeader {
  Box box;         // bounds in world space
  uint32_t flags;  // bit 0: turned by the orientation bits, else by the yaw
  union {
    uint32_t orientation;  // bit 16 negates x, bit 17 negates y, bit 18 swaps x and y
    struct {
      int16_t yawCos;  // cosine and sine of the yaw, scaled by 32,767
      int16_t yawSin;
    };
  };
};

// The world camera's world-to-screen matrix for world-space drawing (ground decals).
extern Matrix44 worldWorldViewMatrix;

// Tests the box {min x, max x, min y, max y, min z, max z} against the view
// frustum. Bit p (0-5) of flags marks a plane the box is already known to lie
// inside; callers pass 0x8000 for a first test. Returns 0 when the box lies
// outside, else flags with the planes it lies wholly inside added (0x803F:
// wholly inside).
int worldClipCubeToFrustum(float box[6], int flags);
// The same against the clipping guard band: 0x803F means a model in the box
// needs no clipping.
int worldClipCubeToClipFrustum(float box[6], int code);
// 1.0 when a heightfield sample flagged forbidden lies within radius of p,
// else 0.0.
float worldTestForbidden(_worldHeader* w, Point3 p, float radius);

// The fraction (0 to 1) of the step that a body of the radius at from can
// make before the world's collision stops it; below 1 it writes the blocking
// surface's normal (when normal is not null). mask: 1, plus 2 for creatures,
// plus 4 for players.
float worldClipMotion(_worldHeader* world, Point3 from, Point3 step, float radius, int mask, Point3* normal);
// The height a body of the radius stands at over the point.
float worldFindStandHeight(_worldHeader* world, Point3 pos, float radius);
// Not 0 when water lies under the point within the radius; writes the
// surface's height when height is not null.
int worldCheckForWater(_worldHeader* world, Point3 pos, float radius, float* height);
// Starts ripples on the water around the point.
void worldPerturbWater(_worldHeader* world, Point3 pos, float strength, float radius);

// Tests that need a world of their own steer the stand-in through these: a
// function set here answers in place of the stand-in's own answer (null: the
// stand-in's answer).
struct WorldStandinSteering {
  float (*findHeight)(Point3 pos, float radius);
  float (*testForbidden)(Point3 pos, float radius);
  int (*clipCubeToFrustum)(const float box[6], int flags);
  int (*clipCubeToClipFrustum)(const float box[6], int code);
  float (*clipMotion)(Point3 from, Point3 step, float radius, int mask, Point3* normal);
  float (*findStandHeight)(Point3 pos, float radius);
  int (*checkForWater)(Point3 pos, float radius, float* height);
};
extern WorldStandinSteering worldStandinSteering;

class Camera {
 public:
  void Reset(int, int);
  void Update();
  // The camera's yaw (a 16-bit angle) and mode (1 normal; others follow a
  // scripted or custom control). The stand-in keeps what a test sets.
  short GetYaw();
  int GetMode();
  short yaw = 0;
  int mode = 1;
};
extern Camera* gameCam;  // the game camera, once the game has booted
// The random level layout's seed and start rotation in use.
extern uint32_t megatileSeed;
extern int32_t megatileRot;

void worldInit();
void worldPlotRouteProcess(int);
// Switches the per-frame route planning task on or off.
void worldPlotRouteSetEnable(int on);
extern int worldPlotRouteEnabled;  // the stand-in's record of the switch
void worldRunWaterTask();

// The automap's icons: an icon of a name at a point (recorded).
namespace map {
void addIcon(Point3 position, int notLadder, char* icon, short yaw, char* offset, char* halfSize, char* value,
             char* script);
// The level's automap and its placement (recorded with its argument).
void init(int);
}  // namespace map
extern int32_t automapMode;  // 2 for a new game
// Draws the automap over the level (counted in worldStandinFrames).
void drawAutoMap();

// ---- what a level's load and clear ask of the world ------------------------------------------
// Each is recorded with its argument ("worldAllocateWaterPatches 40",
// "worldReset", "worldSetWaterProperties set" or "... none").
struct _texture;
void worldAllocateWaterPatches(int count);
void worldSetWaterProperties(_texture* water);
void worldAllocateSegments(_worldHeader* world);
void worldReset(_worldHeader* world);
void worldClear();
void worldDeactivateUntakenDoors(_worldHeader* world);
void worldSetLightHaloTexture();
void routeClear();
void routeMakeLattice();
void gameLineFuse();
void gameLineClear();
// Draws the world and sets the view centre: called every frame, so counted
// rather than recorded.
void worldDrawWorld();
void worldSetViewCenter();
struct WorldStandinFrames {
  int drawWorld;
  int drawAutoMap;
  int setViewCenter;
};
extern WorldStandinFrames worldStandinFrames;

// The level seed table: one 32-byte record per generated level entered, the
// level and sub-level names (not necessarily ended inside their fields), the
// start rotation and the seed of its layout.
struct levelSeedRecord {
  char level[16];
  char sub[8];
  int8_t rotation;
  uint8_t unused[3];
  int32_t seed;
};
static_assert(sizeof(levelSeedRecord) == 32, "a seed record is 32 bytes");
constexpr int kLevelSeedRecords = 128;
extern levelSeedRecord levelSeeds[kLevelSeedRecords];
