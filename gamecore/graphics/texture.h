// Textures and the texture cache: the 64-byte texture header used in place,
// the ring that places textures in the GS's texture region for the draw lists,
// the main-memory cache of decoded textures with its decode queue and
// decompression thread, level texture pages streamed around the viewer, and
// the lending of the cache's buffer to other users.
#pragma once

#include <cstdint>

struct _worldHeader;

// ---- the texture header -------------------------------------------------------------
// Little-endian, 64 bytes, the start of a "tex" resource and of each record of
// a texture page. References are main-memory addresses (0 for none).
struct _texture {
  int16_t width;
  int16_t height;
  uint16_t blockCount;    // room in video memory in 256-byte blocks (0 taken as 1)
  uint16_t uploadQwords;  // quadwords of the upload data, or of a Huffman texture's decoded chain
  uint16_t flags;
  uint16_t initMark;      // TEX_INIT_MARK once initialised
  uint32_t tex0Word;      // TEX0 bits 14-45
  uint32_t pixelData;     // offset of the data in the file; its address once initialised
  uint32_t uploadChain;   // the decoded chain's first cache slot, or 0
  uint16_t gsBlock;       // block in video memory while resident, else 0
  uint16_t cacheIndex;    // its entry in the video-memory ring
  int32_t drawFrame;      // 0 in the file, -1 once initialised, then the last frame it was queued
  uint32_t lastRecord[8]; // per draw list, the newest record of this frame that uses it
};
static_assert(sizeof(_texture) == 64, "the texture header is 64 bytes");

enum : uint16_t {
  TEX_FLAG_VQ = 0x1,         // vector-quantised page texture
  TEX_FLAG_PAL256 = 0x4,     // 8-bit texels with a 256-colour palette
  TEX_FLAG_HUFFMAN = 0x100,  // Huffman-coded 16 x 16 blocks
  TEX_FLAG_PAL16 = 0x2000,   // 4-bit texels with a 16-colour palette
};
constexpr uint16_t TEX_INIT_MARK = 0xA7FB;

// ---- the video-memory ring ----------------------------------------------------------------
struct TextureCacheEntry {
  _texture* owner;  // dummyTex when empty
  int16_t start;    // blocks, relative to the texture region
  int16_t end;
  uint16_t lock;
};
constexpr int kTextureCacheEntries = 16;
extern TextureCacheEntry cache[kTextureCacheEntries];
extern int cacheTail;  // the oldest entry
extern int cacheHead;  // the next free one
extern _texture dummyTex;
// The texture region in 256-byte blocks.
extern int textureBufferStartBlock;
extern int textureBufferSize;
extern int textureMaxBlockSize;  // a texture needs fewer blocks than this to be placed

// ---- the main-memory cache ------------------------------------------------------------------
constexpr uint32_t kTextureCacheBufferBytes = 5243136;
constexpr uint32_t kUncompBufferBytes = 5242880;
constexpr int kUncompSlots = 1280;
constexpr int kUncompSlotBytes = 4096;
constexpr int kUncompSlotData = 4080;  // after the 16-byte DMA tag

struct UncompMapEntry {
  _texture* owner;
  UncompMapEntry* next;  // the owner's next entry
};
extern UncompMapEntry uncompMap[kUncompSlots];
extern uint8_t* uncompCacheBuffer;  // the part lent to other users
extern uint8_t* uncompCache;        // slot 0
extern int uncompSpin;              // the next slot to fill

struct DecodeRequest {
  _texture* texture;
  int argument;
};
constexpr int kDecodeQueueEntries = 64;
extern DecodeRequest decodeQ[kDecodeQueueEntries];
extern int decodeQHead;  // next to write
extern int decodeQTail;  // next to take

extern uint8_t textureUncompBufferLocked;  // 0 free, 1..9 requested, 100 taken at once
extern uint8_t needToClearCacheBuffer;

extern int decompressThreadid;
extern _texture* texDecodeStarted;
extern int texturesAreDecompressing;
extern int texturesAreLoading;
extern uint32_t texLastDecompressionTime;

// ---- level texture pages ------------------------------------------------------------------
struct AlwaysLoadedPage {
  int page;
  uint8_t* block;  // the heap block holding it once loaded
};
constexpr int kAlwaysLoadedPages = 8;
extern AlwaysLoadedPage alwaysLoadedPage[kAlwaysLoadedPages];
extern int nmAlwaysPages;
extern uint8_t segmentUsed[256];
// The streaming state: 0 idle, 3 and 2 the two frames after a choice, 1 loading pieces.
int texturePageLoadState();

// The byte order of a 16 x 16 block of 8-bit texels written as 8 x 8 pixels of
// 32 bits: entry j names the raster byte that goes to position j.
extern uint8_t unscrambleTable[256];
void makeUnscrambleTable();

// Timer-0 limits of the decompression thread (one field is 9,766 ticks).
constexpr uint32_t kDecodeStartLimit30 = 17654, kDecodeStartLimit60 = 8264;
constexpr uint32_t kDecodeStopLimit30 = 18780, kDecodeStopLimit60 = 9390;

// ---- interfaces ---------------------------------------------------------------------------------
void textureInit(int start, int size);
void textureInternalInit();
void textureAllocateCacheBuffer();
void textureFreeCacheBuffer();
int textureGetCacheBufferSize();

// Initialises a texture resource in place. With the resource's size every
// offset is checked against it; without it, against main memory. A texture
// whose data fails the checks is refused with a message and stays unusable
// (its mark is not set). A header must start on a quadword boundary. Only a
// texture initialised here before (and not freed since) counts as initialised
// already: then nothing is checked again and the answer is whether it is
// usable; what the file's own fields claim is never taken for that. Returns
// true when the texture is usable.
bool textureInitTexture(_texture* texture, uint32_t resourceBytes);
bool textureInitTexture(_texture* texture);
// The page form, for each header of a page held by a slot: offsets are segment
// addresses, resolved through the slot's segment list from segmentBase.
bool textureInitTexture(_worldHeader* world, _texture* texture, unsigned char* segmentList, char* segmentBase);

bool textureCacheIn(_texture* texture);
void textureLock(_texture* texture);
void textureUnlock(_texture* texture);
void cacheClear();
void texturePackDown();
void textureFreeTexture(_texture* texture);
void texCacheData(_texture* texture, int argument);
void texProcessDecompress();
void texProcessLoad(int page);
void texClearAlwaysLoadedPages();
void texAddAlwaysLoadedPage(int page);
void texLoadAlwaysLoadedPages();
void texTerminateThread();
// At the end of a run, on the main thread: the decompression thread goes
// back to the kernel. textureForget, after the run and the heap: the thread's
// number, the decoders' textures and the page streaming in flight are
// forgotten without being touched, so that the next start meets none of them.
void texLetGoThread();
void textureForget();
void textureClear();
bool texIsDecompressing();
bool texIsLoading();
int texNormalizedWidth(_texture* texture);
int texNormalizedHeight(_texture* texture);

void texturePrepareToLockCacheBuffer();
void* textureLockCacheBuffer();
void* textureLockCacheBufferImmediate();
void textureReleaseCacheBuffer();
void checkDecompCache();

// The decompression thread's body; the texture module starts it.
void texDecompressThread(void*);
