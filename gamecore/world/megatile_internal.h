// The checked root as the generator's parts share it: the root, the resource
// it lies in, and the banks and placements resolved by megatileInit.
#pragma once

#include "gamecore/world/megatile.h"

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
