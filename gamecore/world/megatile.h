// Generated levels. A level's world may carry, besides its source geometry, a
// megatile root: a catalogue of pieces (megatiles) grouped into banks, rules
// that choose the start and exit banks, and the weights of the layout search.
// At load the generator grows a tree of placed pieces by a weighted random
// search with backtracking, copies and turns each piece's objects, doors,
// collision and water into one new world with its collision grid, visibility
// tree, page map and automap tiles, and checks the texture budget. Any failed
// attempt returns a status up to the driver, which reseeds and tries again.
//
// The root and every record it reaches stay in the world resource and are
// read in place through offsets, checked once by megatileInit (a malformed
// root is refused there, so no attempt can loop on it). The result lives in
// one heap block ("megatile output") that the world's view points into; the
// world header keeps its source numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gamecore/kernel/emath.h"

struct _worldHeader;
struct PolysetHeader;
struct WaterPolysetData;

// ---- records of the resource ---------------------------------------------------------------
struct MegatileRule {
  uint8_t kind;  // 0 end of list, 1 sub-level name, 2 always, 3 numeric test; others act as 2
  uint8_t unread[3];
  union {
    uint32_t name;  // kind 1
    struct {
      int16_t modulus;  // kind 3
      int16_t remainder;
    };
  };
  uint32_t startBank;  // offsets of names
  uint32_t exitBank;
};
static_assert(sizeof(MegatileRule) == 16);

struct MegatileRoot {
  uint8_t unread[28];
  int32_t bankCount;
  uint32_t banks;
  int32_t pieceCount;
  uint32_t pieces;
  uint32_t unread2;
  int16_t edgingKind;
  int16_t outline;
  uint32_t edging;
  int32_t weightingMode;  // 1 or 2
  float branching;
  float curviness;
  float depthPower;
  float targetLength;  // negative: no target
  float fadeWidth;     // 0: a hard switch
  int32_t maxDepth;
  uint32_t mainBankOrCount;  // mode 1: offset of the main bank's name; mode 2: N
  uint32_t tableNames[24];
  uint8_t table[24][24];  // [name of the piece extended][name of the candidate's bank]
  int32_t special;        // 1: replace one placed piece by one of bank "special"
  int32_t specialCount;
  uint32_t specialNames[4];
  MegatileRule rules[8];
};
static_assert(sizeof(MegatileRoot) == 912);
static_assert(offsetof(MegatileRoot, edgingKind) == 48 && offsetof(MegatileRoot, weightingMode) == 56 &&
              offsetof(MegatileRoot, maxDepth) == 80 && offsetof(MegatileRoot, table) == 184 &&
              offsetof(MegatileRoot, special) == 760 && offsetof(MegatileRoot, rules) == 784);

struct MegatileInstBank {
  uint32_t name;
  uint32_t placements;
  int32_t count;
};
static_assert(sizeof(MegatileInstBank) == 12);

struct MegatileInstRecord {
  uint32_t name;
  uint32_t piece;
  uint8_t rotation;  // quarter turns 0-3
  uint8_t unread[3];
};
static_assert(sizeof(MegatileInstRecord) == 12);

struct MegatileExit {
  int8_t x, y, z;
  uint8_t direction;  // 0 -x, 1 -y, 2 +x, 3 +y
  uint8_t shifted;
};
static_assert(sizeof(MegatileExit) == 5);

struct Megatile {
  uint32_t objects;  // u16 world-object indices
  int16_t objectCount;
  int16_t partCount;
  uint32_t parts;  // u16 collision-part indices
  uint8_t solidity[16];  // [x * 4 + y]
  float x, y;            // origin in the source world, 4-unit steps
  uint8_t edges[2][5][5];
  uint8_t width, height;
  uint8_t exitCount;
  uint8_t unread;
  uint8_t sourceX, unread2, sourceY, unread3;
  MegatileExit exits[8];
  uint8_t automap[4][4][4];  // [y][x]: i16 block index, 2 bytes unread
  int16_t doorCount;
  uint32_t doors;
};
static_assert(sizeof(Megatile) == 204);
static_assert(offsetof(Megatile, x) == 28 && offsetof(Megatile, edges) == 36 && offsetof(Megatile, width) == 86 &&
              offsetof(Megatile, exits) == 94 && offsetof(Megatile, automap) == 134 &&
              offsetof(Megatile, doorCount) == 198 && offsetof(Megatile, doors) == 200);

// The edging set: templates of the source world that close a generated
// level's border. Lists of variant v: world objects and collision parts of
// the fine cell (edgingOffsetX[v], edgingOffsetY[v]) of the template block's
// cell; variant 32 is the big corner (its own block).
struct EdgingList {
  uint32_t offset;  // u16 indices
  int32_t count;
};
static_assert(sizeof(EdgingList) == 8);
struct EdgingGeneral {
  int16_t x, y;  // the template block, in megatile cells of the source
  int16_t page;  // first of the four always-loaded pages
  int16_t cornerX, cornerY;
  int16_t page2;  // 0: none
  EdgingList objects[33];
  EdgingList parts[33];
  int32_t glyphPiece;  // the piece whose automap entry [0][0] holds the glyphs
};
static_assert(sizeof(EdgingGeneral) == 544);
static_assert(offsetof(EdgingGeneral, objects) == 12 && offsetof(EdgingGeneral, parts) == 276 &&
              offsetof(EdgingGeneral, glyphPiece) == 540);
constexpr int kEdgingVariants = 33;

// ---- the checked root, read through a world -----------------------------------------------------
// A placement with its piece and name resolved (pointers into the resource).
struct MegatileInst {
  const char* name = nullptr;
  uint32_t nameOffset = 0;
  const Megatile* piece = nullptr;
  int rotation = 0;

  // The rotated view of the placement.
  int getWidth() const;
  int getHeight() const;
  int getSolidity(int x, int y) const;
  int getExitCount() const { return piece->exitCount; }
  int getExitDir(int i) const { return (piece->exits[i].direction + rotation) & 3; }
  int getExitZpos(int i) const { return piece->exits[i].z; }
  bool getExitShift(int i) const { return piece->exits[i].shifted != 0; }
  int getExitXpos(int i) const;
  int getExitYpos(int i) const;
  int getEdgeflag(int side, int x, int y) const;
  float dist(int j, int k) const;
  float calcCurvi(int j, int k) const;
};

// ---- the search ----------------------------------------------------------------------------------
extern const int mt_dx[4];
extern const int mt_dy[4];
extern const int mt_reverse[4];

struct MGInst;
struct MGGlobals;

// The map of placed cells: a window of at most 32 x 32 cells around the
// start, cells holding 0 (empty), 1 (beyond the window's reach) or 2 + the
// slot of the instance there.
struct MGWorldmap {
  int8_t cells[32][32];
  uint8_t edges[2][32][32];
  int minX, maxX, minY, maxY;  // maxima exclusive
  int8_t outsideCell;
  uint8_t outsideEdge;

  void init();
  int spanTo(int x, int y);
  int8_t* get(int x, int y);
  uint8_t* getEdge(int layer, int x, int y);
  int getEdgeSafe(int layer, int x, int y) const;
  void place(const MegatileInst* p, int x, int y, int owner);
  void remove(const MegatileInst* p, int x, int y);
  int test(int x, int y, const MegatileInst* p);
};

// A generation's outcome: attempts end with a status, never a jump.
enum MegatileStatus : int { kMgOk = 0, kMgReseed = 1 };

struct MGInst {
  struct Candidate {
    int32_t x, y, z;
    int32_t entry;
    int32_t preferred;
    float weight;
    const MegatileInst* placement;
  };
  struct Exits {
    Candidate entries[128];
    int32_t stored;  // entries filled (at most 128)
    int32_t count;   // candidates offered; then left to take
    int32_t depth;
    float length;
    float total;
    void addPossible(const MegatileInst* p, int x, int y, int z, int entry, int preferred, float weight);
    int pickRandom();
  };
  const MegatileInst* placement;
  int32_t x, y, z;
  int32_t depth;
  float pathLength;
  int32_t enteredBy;
  int32_t preferredExit;
  int32_t parent;  // slot, -1 for the root
  int32_t state[8];  // 0 open, 1 faces the parent, 3 closed by the child
  int32_t child[8];  // slot, -1 none
  Exits lists[8];

  int init(MGGlobals* g);  // 0 accepted, 1 rejected
  MegatileStatus cycle(MGGlobals* g);
  // 0 closed, 1 no candidate left; *status kMgReseed when the search must stop.
  int doEntry(int exit, MGGlobals* g, MegatileStatus* status);
  void destroy(MGGlobals* g);
  void childKilled(int childSlot, MGGlobals* g);
};

struct MGGlobals {
  MGWorldmap map;
  MGInst inst[32];
  uint8_t used[32];
  uint8_t active[32];
  int32_t activeCount;

  void init();
  MegatileStatus cycle();
  void activate(int slot);
  void deactivate(int slot);
  // The new instance's slot, or -1 when all 32 are used (the attempt fails).
  int createNewInstance(const MegatileInst* p, int x, int y, int z, int depth, float pathLength, int enteredBy,
                        int preferredExit, int parent);
  void removeInstance(int slot);
  int getid(const MGInst* i) const { return static_cast<int>(i - inst); }
};

float getQuality(const MegatileInst* p, int entry, int other, double curviness, double branching);

// ---- weights -------------------------------------------------------------------------------------
extern uint32_t mtcStart;  // offsets of the chosen names in the resource; 0 none
extern uint32_t mtcExit;
void mtcInitialize();
void mtcChoosestart(char* out, size_t size);
float mtcGetCurvi(int depth, float length, const char* name);
float mtcGetBranchi(int depth, float length, const char* name);
float mtcGetweight(int depth, float length, const char* pieceName, const char* bankName);
float mtcGetweight2(int depth, float length, const char* pieceName, const char* bankName);

// ---- transforms ----------------------------------------------------------------------------------
void translate(PolysetHeader* p, int dx, int dy, int dz);
void rotate(PolysetHeader* p, int r, int w, int h);
void prerotate(PolysetHeader* p);
void deprerotate(PolysetHeader* p);
void fixboundbox(PolysetHeader* p);
void doWatertile(const WaterPolysetData* source, WaterPolysetData* destination, int r);

// ---- the visibility tree -------------------------------------------------------------------------
struct mgkdbbox {
  int32_t v[3][2];  // per axis {maximum, minimum}, 4-unit steps
};
// Builds the tree over n objects into tree (at most 65,536 words, the first
// the marker 0x4567); list receives the object order. 0 success, 1 failure.
int megatileKDTreeGenerate(const PolysetHeader* objects, int n, uint16_t* tree, int* words, int16_t* list,
                           int maxObjects, mgkdbbox* boxes, uint8_t* water);
// The walk's check: 1 when an object's box leaves its leaf's region or an
// index is out of range.
int checkKDTree(const uint16_t* tree, const PolysetHeader* objects, int n);
constexpr int kKdTreeWords = 65536;

// ---- the generator ---------------------------------------------------------------------------------
// The level seed table: one record per generated level entered, the level and
// sub-level names (not necessarily ended inside their fields), the start
// rotation and the seed of its layout.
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

extern uint32_t megatileSeed;  // the seed in use
extern int32_t megatileRot;    // the start rotation in use
extern void* mt_dyndat;        // the output block
extern void* mt_throwaway;
extern int8_t mt_tiledata[32][10];
extern int megatileAttempts;   // attempts of the last generation (1: the first fitted)
constexpr int kMegatileMaxAttempts = 10000;

// Checks the root at rootOffset in the world's resource and chooses the start
// and exit banks. 0 accepted; 1 refused with a line naming what failed.
int megatileInit(uint32_t rootOffset, _worldHeader* world);
// Generates the level into the world's view: 0 with a layout; 1 when no
// attempt within the cap found one (the work area released; the caller frees
// the world and stops with the level and seed).
int megatileGenerate(_worldHeader* world);
// One attempt from the current eRandState; kMgReseed when it failed.
MegatileStatus megatileAttempt(_worldHeader* world);
void dispCache();

Point2 getMegatileCenter(Point2 p);
Point2 getMegatileOriginalCenter(Point2 p);
Point3 getMegatileOriginalPosition(Point3 p);

// ---- edging --------------------------------------------------------------------------------------
// The tables of the small edging: variant cells and, by the mask of floor
// neighbours, the variant pair and the allowed rotations.
extern const int8_t edgingoffsetsx[32];
extern const int8_t edgingoffsetsy[32];
extern const int8_t edgeoffsx[32];
extern const int8_t edgeoffsy[32];
extern const uint8_t edgearray[256];
extern const uint8_t edgebpp[16];
// Big-unit patterns: [rotation][dy][dx], codes 0 any, 1 not plain floor,
// 2 plain floor, 3 no floor (filled).
extern const uint8_t edgeBigCorner[4][4][4];
extern const uint8_t edgeBigNiche[4][4][4];
extern const uint8_t edgeBigOutercorn[4][4][4];
extern const uint8_t edgeLong[4][4][4];
constexpr int kFineGrid = 216;
// Over the used extent, cells placed in this pass (0x10) lose 0x10 and 0x02.
void clearEdgetemp(uint8_t flags[][kFineGrid], int width, int height);
// Clears the outline cell (x, y) and every outline cell connected to it.
void floodclear(uint8_t flags[][kFineGrid], int x, int y);
// The outline of the cells with 0x01 as loops of fine-grid points into
// xs/ys (each loop ended by -1, -1; the whole by -2, -2); the number of
// values, or -1 when they do not fit capacity. The flags lose 0x01.
int megatileTraceOutline(uint8_t flags[][kFineGrid], int width, int height, float* xs, float* ys, int capacity);
extern float mt_ebx[256];
extern float mt_eby[256];
extern int mt_ebcount;  // values of the last generation's outline

// ---- entities of generated levels ----------------------------------------------------------------
// Creates a generated level's entities from the source world's object block
// (size bytes): one copy for each placed copy of its piece. With filtered
// set only classes the object manager's filter accepts. -1 when the block
// fails its checks.
int megatileEntitize(char* block, int filtered, int size);
// Runs a monster spawner's tags at its place.
void monsterSpawn(char** tags, Point3 pos, short yaw, bool filtered);
int getClearradius(const char* name);
int getVariableradius(const char* name);
// A spot near position clear of objects within clearRadius; found 1 or 0.
Point3 objectFindEmptySpotMonsterspawn(Point3 position, int radius, int line, int yaw, int clearRadius, char* found);
// The tag pools of derived tags (emptied at each generated level's entities).
char* addpmlist(const char* text);
void addpmlistptrs(char* tag);
char** addpmlistptrscap();
// The start of the null-ended list whose end is p (lists lie back to back from base).
char** backtrace(char** p, char** base);
void megatileResetTagPools();
struct MegatileDynamicLevel {
  char name[16];
  Point3 position;
};
static_assert(sizeof(MegatileDynamicLevel) == 28);
extern MegatileDynamicLevel dynlevels[16];
extern int dynlevelcount;

// ---- what the tests read of the last generation ---------------------------------------------------
// The generator's state the tests read: the search, and the window.
MGGlobals* megatileSearchState();
// The automap blocks of the window, [y][x], and their rotations.
struct MegatileMapCell {
  const uint8_t* block;
  int rotation;
};
extern MegatileMapCell instmap[32][32];
extern int32_t instmap_bounds[6];
extern uint8_t zeroTile[72];
