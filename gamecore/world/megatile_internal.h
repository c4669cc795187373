// The checked root as the generator's parts share it: the root, the resource
// it lies in, and the banks and placements resolved by megatileInit.
#pragma once

#include "gamecore/world/megatile.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/world/world_internal.h"

constexpr int kMgMaxBanks = 64;
constexpr int kMgMaxPlacements = 1024;

struct MegatileBank {
  const char* name;
  uint32_t nameOffset;
  int first;  // into mgPlacements
  int count;
};

extern const MegatileRoot* mgrg;  // null: no root accepted
extern const uint8_t* mgBase;     // the world resource
extern MegatileBank mgBanks[kMgMaxBanks];
extern int mgBankCount;
extern MegatileInst mgPlacements[kMgMaxPlacements];

// A name of the resource (checked at init); "" for offset 0.
inline const char* mgName(uint32_t offset) {
  return offset ? reinterpret_cast<const char*>(mgBase + offset) : "";
}
// One draw from eRandState, in [0, 1).
float mgRand();
// The upper half of one new eRandState.
uint32_t mgRandHigh();
// The unrotated cell (x0, y0) of a placement's rotated cell (x, y).
void mgUnrotateCell(const MegatileInst& p, int x, int y, int* x0, int* y0);
// A cosine/sine pair turned by r quarter turns anticlockwise.
void mgTurnPair(int16_t* cosine, int16_t* sine, int r);

// ---- limits of the work area -------------------------------------------------------------------------------
constexpr int kMaxObjects = 20480;
constexpr int kMaxParts = 8192;
constexpr int kMaxListWords = 65536;
constexpr int kMaxWater = 8192;
constexpr int kMaxTreeObjects = 32768;
constexpr int kMaxDoors = 256;
constexpr int kFine = kFineGrid;
constexpr int kMaxCycles = 101;
constexpr int kStoredBudgetKB = 32768;

// Everything an attempt builds lives in the locked texture cache buffer.
struct MgWork {
  MGGlobals g;
  alignas(16) PolysetHeader objects[kMaxObjects];
  alignas(16) collisionPart parts[kMaxParts];
  alignas(16) uint16_t lists[kMaxListWords];
  alignas(16) WaterPolysetData water[kMaxWater];
  alignas(16) uint16_t tree[kKdTreeWords];
  alignas(16) int16_t treeList[kMaxTreeObjects];
  alignas(16) WorldDoor doors[kMaxDoors];
  alignas(16) int32_t fineIndex[kFine][kFine];
  uint8_t fineFlags[kFine][kFine];
  mgkdbbox boxes[kMaxObjects];
  uint8_t waterFlags[kMaxObjects];
  int objectCount, partCount, listWords, waterCount, treeWords, doorCount;
  int gridColumn, gridRow, gridWidth, gridHeight;
};
static_assert(sizeof(MGGlobals) < (2u << 20), "the search state leaves room for the buffers");
static_assert(sizeof(MgWork) + 16 <= kUncompBufferBytes, "the search state and buffers fit the texture cache buffer");

// Marks the floor a copied world object covers on the fine flag grid of a
// window whose lowest cell is (minX, minY); a large object gets flag
// 0x20000 and marks none.
void mgMarkFloor(uint8_t flags[][kFineGrid], PolysetHeader& o, int minX, int minY);

// The source world's objects and parts the templates are copied from.
struct MgSourceLists {
  const WorldView* view;
  const PolysetHeader* objects;
  const collisionPart* parts;
};

// The source of the root in use (valid while its world is loaded).
MgSourceLists megatileSourceLists();

// ---- edging (steps after the pieces are copied) -----------------------------------------------------------
// The edging, filler rings and big units of the root's edging kind, and the
// outline; kMgReseed when a buffer limit is reached.
MegatileStatus megatileEdgeLevel(MgWork& w, const MgSourceLists& s, const _worldHeader* h);
// Whether a generation reads the edging set's template blocks, lists and
// glyphs: with an edging kind, and on the lava levels (their two extra filler
// rings come from the set whatever the kind).
bool mgEdgingSetRead(const MegatileRoot& r);

// The border's rules one at a time (the generation runs them in its order).
// The plain-floor mask (flags & 0x06 equal to 0x04) of fine cell (i, j)'s
// eight neighbours: 0x01 (-x, +y), 0x02 (+x, +y), 0x04 (+x, -y), 0x08
// (-x, -y), 0x10 +y, 0x20 +x, 0x40 -y, 0x80 -x.
int mgEdgingMask(const uint8_t flags[][kFineGrid], int i, int j);
// The small edging of a mask: a rotation drawn among those the table allows
// and the variant (of its pair) by one bit of a second draw.
int mgEdgingChoice(int mask, int* rotation);
// Whether a filler ring covers fine cell (i, j): not floor, beside floor not
// placed in the current pass.
bool mgRingBorders(const uint8_t flags[][kFineGrid], int i, int j);
// Whether rotation r of a big unit's pattern fits with its corner at (x, y).
bool mgBigUnitMatches(const uint8_t pattern[4][4][4], int r, const uint8_t flags[][kFineGrid], int x, int y);
enum class MgEdgeStep { SmallEdging, Ring, BigCorner, BigNiche, BigOuterCorner, LongUnit };
// One step over a work area whose fine flags are set, without automap
// glyphs; false when a buffer limit was reached.
bool megatileEdgeStep(MgWork& w, const MgSourceLists& s, const EdgingGeneral& e, int width6, int height6, int kind,
                      MgEdgeStep step);
