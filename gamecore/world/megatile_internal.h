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

// The source world's objects and parts the templates are copied from.
struct MgSourceLists {
  const WorldView* view;
  const PolysetHeader* objects;
  const collisionPart* parts;
};

// ---- edging (steps after the pieces are copied) -----------------------------------------------------------
// The edging, filler rings and big units of the root's edging kind, and the
// outline; kMgReseed when a buffer limit is reached.
MegatileStatus megatileEdgeLevel(MgWork& w, const MgSourceLists& s, const _worldHeader* h);
