// The item pictures of the inventory and shop screens, streamed from the
// picture archive ("piccache.hdr" indexes "piccache.dat") into 64 picture
// slots over a pool of 256 blocks of 1,280 bytes, least recently used first
// out; and the index form that archive shares with the equipment archives.
//
// An archive index is a group count, then per group {entries offset, name
// offset, entry count} (offsets from the file's start), the entries and the
// NUL-ended names. A picture entry is 10 bytes {i16 number, u16 first sector,
// u16 sector count, i16 width, i16 height}; an equipment entry 8 bytes {i16
// number, i16 sector count, u32 first sector}.
//
// The slots, the blocks and the load buffer live in main memory: a loaded
// picture's header is a texture whose upload is the chain of its blocks,
// each a DMA tag (unit count, id 2 "next" with the next block's address, or
// id 6 "return" in the last) followed by at most 79 units of 16 bytes.
#pragma once

#include <cstdint>

#include "gamecore/graphics/texture.h"
#include "gamecore/player/item.h"

// ---- archive indexes ------------------------------------------------------------------------
struct CacheGroup {
  const char* name;
  const uint8_t* entries;
  int32_t count;
};

// A header file read whole into the heap, with its groups resolved beside it
// (one block: the image rounded up to whole sectors, then the group table).
struct CacheIndex {
  void* block = nullptr;
  const CacheGroup* groups = nullptr;
  int32_t groupCount = 0;
  int32_t entryBytes = 0;
};

// Checks a header image: false (with a line naming file) when the group
// count, an entries array or a name leaves the image. On success groups[i]
// are filled for i < the count (groups must hold image size / 12 of them).
bool cacheIndexParse(const uint8_t* image, uint32_t size, int entryBytes, const char* file, CacheGroup* groups,
                     int32_t* count);
// Reads "file" whole from the disc into the heap under tag and checks it. A
// file missing or refused leaves the index empty (everything in it missing).
void cacheIndexLoad(CacheIndex* index, const char* file, int entryBytes, const char* tag);
void cacheIndexFree(CacheIndex* index);
// The entry of a file name in an index: the extension dropped, trailing
// digits the number (-1 without), the rest the group's name; null when none.
const uint8_t* cacheIndexFind(const CacheIndex& index, const char* name);
// The entry after e in its group, or null at the group's end.
const uint8_t* cacheIndexNext(const CacheIndex& index, const uint8_t* e);

namespace item {

// ---- the picture cache -------------------------------------------------------------------------
constexpr int kPicSlots = 64;
constexpr int kPicBlocks = 256;
constexpr int kPicBlockBytes = 1280;
constexpr int kPicBlockUnits = 79;
constexpr int kPicMaxBlocks = 29;
constexpr int kPicLoadBytes = 32768;
constexpr int kPicEntryBytes = 10;
constexpr int kPicNameChars = 64;
constexpr int32_t kPicNoneInProgress = -1000000;

struct picSlot {
  _texture header;             // usable once loaded (first in the slot: 16-byte aligned)
  char name[kPicNameChars];    // empty: a free slot
  int16_t blocks[30];          // block numbers ended by -1; [0] -1 not loaded, -2 missing
  int32_t lastUse;             // draw frame of the last use
};

extern picSlot* picList;    // kPicSlots slots in main memory
extern uint8_t* picBuffer;  // kPicBlocks blocks
extern uint8_t* picLoadBuffer;
extern int32_t picsToLoad;
extern int32_t picInProgress;
extern uint8_t picLoadFinished;
extern CacheIndex picHeader;

// The prefix of a look (race x 2 + sex) in picture and equipment names.
extern const char* const raceArmorPrefix[10];

void picInit();
void picProcess();
// Writes the picture file name of d as a wearer of look sees it (out holds
// kPicNameChars); an empty name when the kind has neither model nor proxy.
void getPicName(char* out, int look, description* d);
_texture* getPic(int look, description* d);
void getPicSize(int look, description* d, int* w, int* h);
const uint8_t* picFind(const char* name);
void picAdd(const char* name);
int picKickOneOut();
// Empties every slot and frees every block (start-up, and tests).
void picReset();

}  // namespace item
