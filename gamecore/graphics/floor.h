// Ground decals: flat textured quads on the ground (blood, scorch marks) kept
// in a 30 x 30 grid of 256-unit cells over the level. Each cell's decals live
// in a block laid out as a ready vector-unit upload ending in the call of the
// decal program, so a visible cell costs one DMA tag. Decals can grow to their
// size, blood decals follow the blood setting and fade when too many are in
// view, and a level's decals are saved and restored with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/lump.h"

constexpr int kFloorGrid = 30;
constexpr int kFloorBlocks = 128;
constexpr int kFloorEntries = 31;
constexpr int kFloorGrowSlots = 16;
constexpr int kFloorAtlas = 979;  // vector-unit address of the atlas table

struct FloorEntry {
  int16_t colour[3];
  int16_t alpha;
  int16_t x, y, z;  // position * 4, the quad 3 units above the given height
  int16_t blood;
  int16_t c, s;     // cos and sin of the yaw times size * 4
  int16_t atlas;    // 979 + 2 * kind
  int16_t unused;
};
static_assert(sizeof(FloorEntry) == 24);

struct FloorBlock {
  FloorEntry entries[kFloorEntries];
  uint32_t mscal;     // VIF MSCAL of the decal program
  uint32_t nop;
  uint32_t nextFree;  // main-memory address of the next free block
  int16_t minZ, maxZ;
  int32_t used;
  int32_t bloodCount;
};
static_assert(sizeof(FloorBlock) == 768 && offsetof(FloorBlock, mscal) == 744 &&
              offsetof(FloorBlock, minZ) == 756 && offsetof(FloorBlock, used) == 760);

struct FloorGrowSlot {
  uint8_t kind;
  uint16_t yaw;
  int16_t* size;  // the entry's size vector; null while the slot is free
  float current;
  float final;
};

extern FloorBlock* sprGrid[kFloorGrid * kFloorGrid];
extern FloorBlock* floorPool;  // 128 blocks in main memory
extern FloorBlock* floorFreeList;
extern FloorGrowSlot floorGrow[kFloorGrowSlots];
extern int spriteCount;
extern FloorBlock* fadePacket;
extern int floorDrawEnable;
extern ResourceMap floorTexture;
// The decal microprogram's image in main memory, one word per instruction.
extern uint64_t* vu1floorstart;  // "floorsprite.tex" of "engine.lmp"

void floorInit();
void floorClear();
void floorAdd(Point3 position, short yaw, float size, int kind, int grow);
void floorDraw();
int floorGetSaveInfo(char* buffer, int size);
// Reads a block written by floorGetSaveInfo; size is the bytes available.
int floorPutSaveInfo(char* buffer, int size);
// The grid cell of a point, or -1 outside the grid.
int floorCellOf(float x, float y);
// Binds the decal program (loaded at 1,946, entered at 1,948) on vector unit 1.
void floorInstallMicroprogram();
