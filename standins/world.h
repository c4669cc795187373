// Stand-in declarations of the parts of the world and levels not built yet:
// the game camera, the automap, the layout generator and the entity
// factory's calls into them (see README.md). The world resource, collision,
// doors, water, the view frustum, world drawing, traces, route requests and
// planning and authored lines are real (gamecore/world/world.h, route.h and
// line.h, included here for older callers).
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/world/line.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"

// ---- what the entity factory hands to the world -------------------------------------
// The monster spawner takes an "MSpawn" entity (recorded with its place).
void monsterSpawn(char** tags, Point3 pos, short yaw, bool);
// Applies the level-wide settings of a "customVars" entity (recorded).
void cvProcess(char** tags);

// The game camera. The stand-in's Update places the view 420 units behind
// the first player's start, looking down on it at pitch 10,000.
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
constexpr float kStandinCameraDistance = 420.0f;
constexpr int kStandinCameraPitch = 10000;

// The random level layout's seed and start rotation in use, and the
// generator's entry points (recorded) and work buffers (never set here).
extern uint32_t megatileSeed;
extern int32_t megatileRot;
void megatileInit(uint32_t root, _worldHeader* world);
void megatileGenerate(_worldHeader* world);
extern void* mt_dyndat;
extern void* mt_throwaway;

// The automap's icons: an icon of a name at a point (recorded).
namespace map {
void addIcon(Point3 position, int notLadder, char* icon, short yaw, char* offset, char* halfSize, char* value,
             char* script);
// The level's automap and its placement (recorded with its argument).
void init(int);
// The automap's look at a world just loaded (recorded).
void earlyInit(_worldHeader* world);
}  // namespace map
extern int32_t automapMode;  // 2 for a new game
// Draws the automap over the level (counted in worldStandinFrames).
void drawAutoMap();

struct WorldStandinFrames {
  int drawAutoMap;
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
