// The console graphics library's double-buffered display as the host has it:
// a record of two display environments and, for each of two frame buffers, a
// GIF packet that sets both drawing contexts up on that buffer and clears it;
// the swap that shows one buffer and starts drawing into the other; and the
// waits for a vertical blank and for the graphics paths. The record is this
// host's own layout; its register values are the GS's documented formats.
#pragma once

#include <cstdint>

struct HostGsAdPair {
  uint64_t value;
  uint64_t reg;
};

struct HostGsDisplayEnv {
  uint64_t pmode;
  uint64_t smode2;
  uint64_t dispfb;
  uint64_t display;
  uint64_t bgcolor;
};

// One drawing context: frame, depth, offset, scissor and the state shared by
// both contexts.
struct HostGsDrawEnv {
  HostGsAdPair frame;
  HostGsAdPair zbuf;
  HostGsAdPair xyoffset;
  HostGsAdPair scissor;
  HostGsAdPair prmodecont;
  HostGsAdPair colclamp;
  HostGsAdPair dthe;
  HostGsAdPair test;
};

// A sprite over the whole buffer in the clear colour, drawn with the depth
// test switched to always (which also writes the depth of the far plane).
struct HostGsClearBlock {
  HostGsAdPair testAlways;
  HostGsAdPair prim;
  HostGsAdPair rgbaq;
  HostGsAdPair xyz2Start;
  HostGsAdPair xyz2End;
  HostGsAdPair testRestore;
};

struct alignas(16) HostGsBufferPacket {
  uint64_t giftag[2];
  HostGsDrawEnv env1;
  HostGsDrawEnv env2;
  HostGsClearBlock clear;
};

struct alignas(16) HostGsDoubleBuffer {
  HostGsDisplayEnv display[2];
  HostGsBufferPacket buffer[2];
};
static_assert(sizeof(HostGsDrawEnv) == 8 * 16 && sizeof(HostGsClearBlock) == 6 * 16);
static_assert(sizeof(HostGsBufferPacket) == 23 * 16);

// Depth tests a double buffer can be set up with (TEST's ZTST).
enum : int { HOST_GS_ZNEVER = 0, HOST_GS_ZALWAYS = 1, HOST_GS_ZGEQUAL = 2, HOST_GS_ZGREATER = 3 };

// Fills the record for two buffers of width x height pixels in format psm, one
// after the other from GS page 0, with a depth buffer of format zpsm behind
// them (depth test ztest), drawing offset so that the screen centre is at
// (2048, 2048), and a clear of each buffer to black when clear is set.
// Display environment 0 shows buffer 1 while buffer 0 is drawn, and the other
// way round.
void hostGsSetDefDBuff(HostGsDoubleBuffer* db, uint64_t psm, int width, int height, int ztest, uint64_t zpsm,
                       bool clear);
// Shows display environment `which & 1` and sends that buffer's drawing
// environments (and clear) over the GIF channel; the record must lie in main
// memory.
void hostGsSwapDBuff(HostGsDoubleBuffer* db, int which);
// Waits for the next vertical blank; returns the field now shown (0 or 1).
int hostGsSyncV();
// Waits until every graphics path has finished what it was given.
void hostGsSyncPath();
