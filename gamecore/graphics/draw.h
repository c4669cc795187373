// Draw lists and DMA: every packet of a frame is queued, with the texture it
// samples, into one of eight ordered lists; the lists filled in one frame are
// transferred during the next by an interrupt-driven engine that uploads each
// list's textures over the GIF channel, draws its packets over VIF1 as soon as
// their textures are in place, and ends each list with a FINISH packet.
#pragma once

#include <cstdint>

#include "gamecore/graphics/packet.h"

struct _texture;

// One queued packet. References are main-memory addresses (0 for none).
struct _drawRecord {
  uint32_t packetAddress;  // the packet's physical address
  uint32_t flags;          // DRAW_FLAG_*
  uint32_t texture;        // the _texture the packet samples
  uint32_t next;           // the next record of the same list
};
static_assert(sizeof(_drawRecord) == 16, "a draw record is four words");

enum : uint32_t {
  DRAW_FLAG_HEAD = 0x1,        // at the list's head even when the texture has a record (2D, text)
  DRAW_FLAG_CHAINED = 0x2,     // stays directly followed by its current successor
  DRAW_FLAG_NO_PALETTE = 0x4,  // TEX0 takes the block itself; block also into the fifth quadword
  DRAW_FLAG_PAGE_TARGET = 0x10,  // base rounded up to a page; page number at byte 64
};

constexpr int kDrawLists = 8;
constexpr int kDrawRecordsPerBuffer = 2048;

extern _drawRecord* drawRecords;                // 2 buffers x 2,048, in main memory
extern _drawRecord* drawHead[2][kDrawLists];    // records 0-7 of each buffer
extern int nmDrawUsed;
extern int writeBuffer;
extern int readBuffer;
extern int drawSizeOverEnable;
extern int endDrawSemaphore;

// Engine state, exposed for tests.
extern int bucket;
extern _drawRecord *drTexLoad, *drTexLoaded, *drDraw, *drDone;
extern int channelBusy, channelDone, donesNeeded, donesGot;
extern int flushing;

// The fixed end-of-list packet and the all-zero quadword after it.
extern uint64_t* endTagVU1;

void drawInit();
void drawStart();
_drawRecord* drawAddToList(void* packet, int list, _texture* texture, _drawRecord* after, int flags);
void drawListClear();
void drawWaitFinished();
void drawRemoveInterrupts();
void drawRestoreInterrupts();
void drawDumpLog();
void reloadDMA(int event);
void gsIntHandler(int);

// A record of the given main-memory address, and back.
_drawRecord* drawRecordAt(uint32_t address);
uint32_t drawRecordAddress(const _drawRecord* record);
