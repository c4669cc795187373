// The level's static world: one "world" resource of a level's lump, read in
// place. It holds the drawable world objects and the visibility tree over
// them, the collision heightfields with their grid, the doors, the walk grid,
// the texture-page table and what the automap and the layout generator read.
//
// The resource stays as the lump loaded it. Its 32-bit offsets are never
// turned into pointers: when the lump loads, worldInitWorld checks every
// count, offset and index against the resource's size and builds a view
// beside it (world_internal.h) through which every other part reads. A
// resource that fails a check is refused with one line and never used. What
// the format calls run-time fields (stamps, a world object's run-time word, a
// door's taken flag, a water object's patch word) are written in place.
//
// Conventions: z is up; heightfield cells are 4 units square, collision grid
// cells 160, paths grid cells 24; rotations are (cosine, sine) x 32,767;
// "quarter units" hold four times the world coordinate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gamecore/kernel/emath.h"

struct _texture;
struct Packet;
struct Light;
struct ParticleDef;
struct ParticleEmitterData;

// ---- the resource ------------------------------------------------------------------------
// The first 132 bytes: 33 little-endian words.
struct _worldHeader {
  int32_t objectCount;     // 0
  uint32_t visibility;     // 1: the tree (0: none); a leading 0x4567 is a marker
  int32_t gridColumn;      // 2: the collision grid's first cell, in 160-unit cells
  int32_t gridRow;         // 3
  int32_t gridWidth;       // 4
  int32_t gridHeight;      // 5
  uint32_t grid;           // 6: width x height entries relative to the cell-list area (0: none)
  int32_t partCount;       // 7
  uint32_t parts;          // 8: collision parts, 36 bytes each (0: none)
  uint32_t objects;        // 9: world objects, 60 bytes each
  int32_t pathsColumn;     // 10: the paths grid's first cell, in 24-unit cells
  int32_t pathsRow;        // 11
  int32_t pathsWidth;      // 12
  int32_t pathsHeight;     // 13
  uint32_t paths;          // 14: 32-bit entries, row-major (0: none)
  uint32_t unread[4];      // 15-18
  uint32_t relocated;      // 19: checked, never read otherwise
  int32_t doorCount;       // 20
  uint32_t doors;          // 21: doors, 28 bytes each (0: none)
  int32_t firstPage;       // 22: the level's first texture page
  int32_t lastPage;        // 23: and its last
  int32_t streamed;        // 24: non-zero when the pages stream through a segment cache
  uint32_t pageTable;      // 25: {u32 file position, u32 size} per page from the first
  float segmentSize;       // 26: texture segment size (0: 960)
  uint32_t automap;        // 27: the automap's texture (0: none)
  uint32_t layoutRoot;     // 28: a generated level's layout root (0: authored)
  uint32_t flags;          // 29: bit 0 the segment range is the page range / 4
  uint32_t cellList;       // 30: the cell-list area; a generated level's bytes to keep
  uint32_t segmentMemory;  // 31: run time only (the view keeps the cache); 0
  uint32_t automapImage;   // 32: (0: none)
};
static_assert(sizeof(_worldHeader) == 132, "the world header is 33 words");

// A collision part: a heightfield placed in the world.
struct collisionPart {
  int16_t rect[4];       // world units: min x, min y, max x, max y
  uint32_t stamp;        // run time: equals collisionFrame while listed
  uint32_t heightfield;  // offset of its heightfield
  uint16_t flags;        // kPart*
  uint16_t unread;
  int32_t originX;
  int32_t originY;
  int32_t baseHeight;    // added to every sample; a door's height
  int16_t cosine;        // x 32,767
  int16_t sine;
};
static_assert(sizeof(collisionPart) == 36, "a collision part is 36 bytes");
enum : uint16_t { kPartMirrored = 0x1, kPartDisabled = 0x2, kPartAlwaysTested = 0x4 };

// A heightfield's head; width x height u16 samples follow, row-major. A
// sample's bits 4-15 are a signed height over the part's base, bit 0 marks a
// forbidden cell (a door part's blocking cells).
struct WorldHeightfield {
  int32_t firstColumn;  // local cells
  int32_t firstRow;
  int32_t width;
  int32_t height;
  int16_t lowest;       // relative to the base height
  int16_t highest;      // 2000 for door parts once loaded
};
static_assert(sizeof(WorldHeightfield) == 20, "a heightfield's head is 20 bytes");
constexpr uint16_t kSampleWall = 32000;  // height 2000: a blocking wall
inline int sampleHeight(uint16_t s) { return static_cast<int16_t>(s) >> 4; }

// A world object: one drawable piece of the world.
struct PolysetHeader {
  uint32_t data;           // offset of its data; the kind follows the flags
  uint32_t runtime;        // emitter type slot, animation slot, light slot + 1 (0 in the file)
  Box box;                 // world units
  uint32_t textureOffset;  // its texture inside its page; an emitter's saved state; a light's next change
  uint32_t flags;          // kPolyset*
  int32_t translation[3];  // quarter units; the object is drawn at rotation x (local + translation)
  union {
    uint32_t orientation;  // flag 0x1: bit 16 negates x, bit 17 negates y, bit 18 swaps x and y
    struct {
      int16_t page;        // texture page; 0: none
      int16_t yawCos;      // x 32,767; bits 0-2 switches for 0x1 objects and emitters
    };
  };
  int16_t yawSin;
  int16_t unread;
};
static_assert(sizeof(PolysetHeader) == 60, "a world object is 60 bytes");
static_assert(offsetof(PolysetHeader, box) == 8 && offsetof(PolysetHeader, flags) == 36 &&
              offsetof(PolysetHeader, translation) == 40 && offsetof(PolysetHeader, yawCos) == 54);
enum : uint32_t {
  kPolysetOwnTransform = 0x1,
  kPolysetTransparent = 0x10,
  kPolysetMirrored = 0x40,
  kPolysetWater = 0x80,
  kPolysetFlash = 0x100,
  kPolysetAmbient0 = 0x200,
  kPolysetAlphaTest = 0x400,
  kPolysetPlacedModel = 0x800,
  kPolysetWater2 = 0x1000,
  kPolysetAmbient230 = 0x2000,
  kPolysetEmitter = 0x4000,
  kPolysetLight = 0x8000,
  kPolysetAdditive = 0x10000,
};

// A door: consecutive world objects moved together and one collision part.
struct WorldDoor {
  int32_t firstObject;
  int16_t objectCount;
  uint16_t flags;        // bit 0: taken (run time)
  int32_t pivot[3];      // quarter units
  int16_t restCosine;
  int16_t restSine;
  int16_t part;
  int16_t unread;
};
static_assert(sizeof(WorldDoor) == 28, "a door is 28 bytes");

// A water object's data.
struct WaterPolysetData {
  int16_t neighbour[4];  // beyond column 0, column 31, cell row 0, cell row 31; -1 none
  uint32_t patch;        // run time: the patch's index + 1 (0: none)
  uint32_t unread;
  uint16_t mask[64];     // activity: word c of block b holds rows 16b..16b+15 of column c, bit 15 first
};
static_assert(sizeof(WaterPolysetData) == 144, "water data is 144 bytes");

// A placed model's data: two names, then what drawing resolves (main-memory
// addresses of its model, texture and animation, 0 for none).
struct PlacedModelData {
  char lump[80];   // the lump's base name
  char model[80];  // the model's base name
  uint32_t model3d;
  uint32_t texture;
  uint32_t animation;
  uint32_t flags;  // kPlaced*
};
static_assert(sizeof(PlacedModelData) == 176, "placed-model data is 176 bytes");
enum : uint32_t {
  kPlacedCharacterLight = 0x1,
  kPlacedNonDirectional = 0x2,
  kPlacedNoVolumetric = 0x4,
  kPlacedFixedAmbient = 0x8,
  kPlacedNameCut = 0x10,    // set when the model name held a "_"
  kPlacedResolved = 0x80000000u,  // run time: the names have been looked up
};

// A dynamic light's data.
struct DynamicLightData {
  uint8_t unread[16];
  uint16_t minRadius;
  uint16_t maxRadius;
  uint16_t mode;        // kLightSteady ...
  uint16_t period;      // frames
  int16_t colour[4];
  uint16_t haloSize;    // with the noise shift, the halo's second parameter
  uint8_t noiseShift;
  uint8_t haloColour[3];
  uint8_t haloAlpha;
  uint8_t halo;         // non-zero: a halo is drawn
  uint8_t haloPull;     // the halo's first parameter
  uint8_t unread2[3];
};
static_assert(sizeof(DynamicLightData) == 44, "dynamic-light data is 44 bytes");
static_assert(offsetof(DynamicLightData, haloSize) == 32 && offsetof(DynamicLightData, haloPull) == 40);
enum : uint16_t { kLightSteady = 0, kLightFlicker = 1, kLightPulse = 2, kLightBlink = 3, kLightHaloOnly = 4 };

// The geometry of a plain world object (documented in
// tools/writers/level/world_writer.h): a 16-byte head, then VIF code for the world
// programs of vector unit 1.
struct WorldGeometryHead {
  uint32_t qwords;    // of the code after the head
  uint32_t vertices;
  uint32_t zero[2];
};
static_assert(sizeof(WorldGeometryHead) == 16);

// ---- constants ---------------------------------------------------------------------------
constexpr float kNoGround = -1000000.0f;
constexpr float kStepHeight = 12.0f;
constexpr int kTexmapEntries = 3200;
constexpr int kWorldAnimations = 64;
constexpr int kEmitterTypes = 16;
constexpr int kDynamicLights = 16;
constexpr int kPageDirectoryBytes = 20480;
constexpr float kDefaultSegmentSize = 960.0f;
constexpr int kSegmentBlockBytes = 131072;

// ---- globals --------------------------------------------------------------------------------
extern _worldHeader* world;   // the current world; null between levels
extern uint32_t collisionFrame;
extern int16_t texmap[kTexmapEntries];  // segment number - texmapstart to page number
extern int texmapstart;
extern int texmapend;
extern int32_t worldWaterBumpSpeed;  // a water setting start-up may set to 1

// ---- loading (the resource) -------------------------------------------------------------
// Checks the resource of size bytes, builds its view, prepares the doors, reads
// the level's page directory, registers emitter types and the automap texture;
// a generated level runs the layout generator. Returns 0 for an authored
// level, a generated one's bytes to keep; a refused resource returns 0 and
// gets no view.
int worldInitWorld(_worldHeader* world, int size);
// The world of an accepted resource, null for any other.
_worldHeader* worldOfResource(void* data);
void worldAllocateSegments(_worldHeader* world);
void worldFreeWorld(_worldHeader* world);
void worldClear();
// Forgets every loaded world, its water patches and a generated level's
// output block without visiting them: for a heap about to be emptied, where
// a stop may have left a world half made.
void worldForgetAll();
void worldReset(_worldHeader* world);
void worldInit();
int getSegmentBlocks(_worldHeader* world, int column, int row);

// What the texture streaming reads: a page's place in the level's texture
// file ({0, 0} when the page is outside the range), the segment cache (its
// blocks and memory) and the segment size.
struct WorldPageEntry {
  uint32_t position;
  uint32_t size;
};
WorldPageEntry worldPageEntry(const _worldHeader* world, int page);
int worldSegmentBlocks(const _worldHeader* world);
uint8_t* worldSegmentMemory(const _worldHeader* world);
float worldSegmentSize(const _worldHeader* world);
// The world objects of an accepted world (null and 0 otherwise).
PolysetHeader* worldObjects(const _worldHeader* world);
int worldObjectCount(const _worldHeader* world);
// The layout generator's root of a generated level; 0 for an authored one.
uint32_t worldLayoutRoot(const _worldHeader* world);

// ---- collision -------------------------------------------------------------------------
collisionPart** makeCollisionList(_worldHeader* world, float x0, float y0, float x1, float y1,
                                  collisionPart** list, int capacity);
// The parts listed in a box's grid cells, each with the cells (of at most 64)
// it is listed in, gathered once so that many lists of boxes inside it cost
// no walk of the grid: collisionAreaList gives for such a box exactly what
// makeCollisionList would. `complete` is false when the box spans too many
// cells or parts; such an area answers nothing.
constexpr int kCollisionAreaParts = 96;
struct CollisionArea {
  _worldHeader* world;
  float x0, y0, x1, y1;
  int column0, row0, columns;
  int count;
  bool complete;
  bool byRect;  // each part listed in every cell of its rectangle: lists need no cells
  collisionPart* parts[kCollisionAreaParts];
  uint64_t cells[kCollisionAreaParts];  // bit (row - row0) * columns + column - column0
};
void makeCollisionArea(_worldHeader* world, float x0, float y0, float x1, float y1, CollisionArea& area);
// Whether the box lies inside the area's box.
inline bool collisionAreaHolds(const CollisionArea& a, float x0, float y0, float x1, float y1) {
  return a.complete && x0 >= a.x0 && y0 >= a.y0 && x1 <= a.x1 && y1 <= a.y1;
}
collisionPart** collisionAreaList(const CollisionArea& area, float x0, float y0, float x1, float y1,
                                  collisionPart** list, int capacity);
float worldFindHeight(_worldHeader* world, Point3 p, float radius);
float worldFindStandHeight(_worldHeader* world, Point3 p, float radius);
float worldFindPointHeight(_worldHeader* world, Point3 p);
float worldTestForbidden(_worldHeader* world, Point3 p, float radius);
float worldClipMotion(_worldHeader* world, Point3 start, Point3 motion, float radius, int mask, Point3* normal);
int worldCanPass(_worldHeader* world, Point3 from, Point3 to, float radius, int mask);

// ---- doors ------------------------------------------------------------------------------
int worldFindClosestDoor(_worldHeader* world, Point3 p);
void worldReleaseDoor(_worldHeader* world, int door);
void worldDeactivateUntakenDoors(_worldHeader* world);
void worldSetDoorCollision(_worldHeader* world, int door, int on);
int worldGetDoorHeight(_worldHeader* world, int door);
void worldSetDoorHeight(_worldHeader* world, int door, float height);
void worldMoveDoor(_worldHeader* world, int door, Point3 offset, short yaw);
void worldFindDoorBoundingBox(_worldHeader* world, int door, Point3* min, Point3* max);
void worldSetDoorFlash(_worldHeader* world, int door, int on);
// A door's hinge point in the world, its facing (a, b) as a unit vector and
// whether its first object is mirrored; false for an index the world lacks.
bool worldGetDoorHinge(_worldHeader* world, int door, Point3* hinge, float* a, float* b, bool* mirrored);
// Marks a door taken; false for an index the world lacks.
bool worldTakeDoor(_worldHeader* world, int door);

// ---- water ----------------------------------------------------------------------------------
// One row of heights as the graphics path takes it: 32 heights, then four
// VIF codes (the next row's UNPACK, or the water program's call after the last).
struct WaterHeightRow {
  int16_t h[32];
  uint32_t codes[4];
};
static_assert(sizeof(WaterHeightRow) == 80);
struct alignas(16) WaterPatch {
  WaterHeightRow heights[33];  // rows 1-32 are the surface, 0 a guard
  int16_t velocities[33][32];
  _worldHeader* world;
  int32_t lastDrawn;           // frameNm of the last draw
  WaterPatch* next;            // toward the least recently used
  WaterPatch* previous;
  PolysetHeader* owner;
};
extern WaterPatch* waterPatch;
extern int nmWaterPatches;
extern WaterPatch* waterList;
extern WaterPatch* waterListBack;
extern _texture* waterTexture;
extern float worldWaterWavyness, worldWaterBumpAmount, worldWaterBumpRadius;
extern int32_t worldWaterBumpTimer, worldWaterAlpha, worldWaterRainTimer;
extern uint32_t worldWaterColor;
extern float worldWaterWavyness2;
extern int32_t worldWaterAlpha2;
extern uint32_t worldWaterColor2;

void worldAllocateWaterPatches(int count);
void waterInit();
void worldSetWaterProperties(_texture* texture);
void worldRunWaterTask();
void worldRunWater(_worldHeader* world);
int worldPerturbWater(_worldHeader* world, Point3 p, float amount, float radius);
int worldCheckForWater(_worldHeader* world, Point3 p, float radius, float* height);
void worldFindWaterPatches(_worldHeader* world, Point3 min, Point3 max, PolysetHeader** out, int capacity);
void smoothPatch(_worldHeader* world, WaterPolysetData* data);
// heights and velocities point at height row 1 and velocity row 1 of a patch.
void waterStep(WaterHeightRow* heights, int16_t (*velocities)[32], const uint16_t* mask);
void drawWaterPatch(_worldHeader* world, PolysetHeader* object, int clip);
// The patch a water object holds, null when none.
WaterPatch* worldWaterPatchOf(const WaterPolysetData* data);

// ---- view frustum -------------------------------------------------------------------------
struct FrustumPlane {
  float n[3];
  float d;
};
extern FrustumPlane viewFrustum[6], clipViewFrustum[6];    // camera space
extern FrustumPlane worldFrustum[6], worldClipFrustum[6];  // world space
extern uint8_t frustumNormalSign[6][3], clipFrustumNormalSign[6][3];
extern Matrix34 worldCameraMatrix;
extern Matrix44 worldViewMatrix, worldCharViewMatrix, worldWorldViewMatrix;
extern Point3 worldCameraPos, worldViewCenter;
extern float worldScrz;
extern float farClip;
extern uint8_t halfFrustumMode;

void worldSetFrustum(float fovDegrees, float aspect, float clipFovDegrees, float vertical);
void worldTransformFrustum(Matrix34* camera);
// box: {min x, max x, min y, max y, min z, max z}.
int worldClipCubeToFrustum(float box[6], int flags);
int worldClipCubeToClipFrustum(float box[6], int flags);
int worldClipCubeToFrustumOnce(float box[6]);
void worldSetViewMatricies(Point3* position, Matrix34* rotation);
void worldSetViewCenter();
void worldWorldToScreen(Point3* out, Point3* in);
void worldSetFarClip(float distance);
void worldSetHalfFrustumMode(int mode);

// ---- drawing ------------------------------------------------------------------------------
extern uint8_t worldDrawEnable;
extern uint8_t worldLastDrawSucceded;
extern float worldTileEntityLightScale;
extern _texture* lightHaloTexture;
extern ParticleDef droplet, rainSplashParticle, ParticleEmitterTestParticle;

void worldDrawWorld(_worldHeader* world);
void worldPrecacheWorld(_worldHeader* world, Matrix34* camera);
void drawWorldPolyset(_worldHeader* world, PolysetHeader* object, int needsClipping);
void drawWorldObject(_worldHeader* world, PolysetHeader* object);
void drawWorldParticleEmitter(PolysetHeader* object);
void drawWorldDynamicLight(PolysetHeader* object);
int getDynamicLightNumber(PolysetHeader* object);
float worldQueryLightMap(_worldHeader* world, Point3 position);
void worldSetLightHaloTexture(_texture* texture);
int ReportParticleEmitterTweekValues();
int CopyParticleEmitterValues();
int DynamicLightReportTweekValues();
int CopyDynamicLightValues();
// The bounding box of every world object (empty, min above max, when none).
Box worldObjectsBox(const _worldHeader* world);
