// Textures: initialisation in place, the video-memory ring, the main-memory
// cache of decoded textures and its lending to other users.
#include "gamecore/graphics/texture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/texture_internal.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/mainmem.h"

// Turns texture headers, in place, from file offsets into checked main-memory addresses, and
// manages the two places their pixels go: a ring of video-memory blocks and a main-memory buffer
// of decoded slots. The extents map ties it together: it records which textures are initialised
// and where their data may lie, and the relocation checks, repeat initialisation and freeing all
// consult it. textureInit comes first, and textureAllocateCacheBuffer before decoded slots are
// used. The decoded buffer can also be lent out, after a countdown driven by texturePackDown or at
// once.
TextureCacheEntry cache[kTextureCacheEntries];
// Index of the oldest entry; cacheHead is where the next one goes. Equal indices mean an empty
// ring.
int cacheTail = 0;
int cacheHead = 0;
// Owner of vacant ring entries, so that an entry's owner is not null.
_texture dummyTex{};
int textureBufferStartBlock = 0;
int textureBufferSize = 0;
int textureMaxBlockSize = 0;

UncompMapEntry uncompMap[kUncompSlots];
uint8_t* uncompCacheBuffer = nullptr;
uint8_t* uncompCache = nullptr;
int uncompSpin = 0;
DecodeRequest decodeQ[kDecodeQueueEntries];
int decodeQHead = 0;
int decodeQTail = 0;
// 0 when the buffer is not lent. A request sets 1, texturePackDown counts it up as far as 10, and
// textureLockCacheBuffer hands the buffer over from 3. The immediate lock uses 100.
uint8_t textureUncompBufferLocked = 0;
// Set when a borrower returns the buffer, so the next taker gets it zeroed.
uint8_t needToClearCacheBuffer = 1;
int decompressThreadid = -1;
_texture* texDecodeStarted = nullptr;
int texturesAreDecompressing = 0;
int texturesAreLoading = 0;
uint32_t texLastDecompressionTime = 0;
uint8_t unscrambleTable[256];

// The page held by each slot, -1 for none; texturePageTable is the reverse, from page to slot,
// with 255 for none.
int32_t texturePageBlock[kTexturePageSlots];
uint8_t* texturePageLoc[kTexturePageSlots];
// Entry n is the segment holding the page's piece n; 0xFF ends the list.
uint8_t texturePageSegLoc[kTexturePageSlots][128];
uint8_t* texturePageSegBase[kTexturePageSlots];
uint32_t texturePageSize[kTexturePageSlots];
uint8_t texturePageTable[40000];

namespace {

uint8_t* cacheBufferBlock = nullptr;  // the heap block
// Keyed by header address, so an entry must go before its memory is reused. Otherwise a new
// texture at the same address would pass for initialised and its offsets would not be relocated.
std::unordered_map<const _texture*, TextureExtent> extents;

uint32_t addressOf(const void* p) { return hostMainMemAddress(p); }

uint32_t read32(uint32_t address) {
  uint32_t v;
  std::memcpy(&v, hostMainMemPointer(address, 4), 4);
  return v;
}
void write32(uint32_t address, uint32_t v) { std::memcpy(hostMainMemPointer(address, 4), &v, 4); }

// Returns false so that callers can log and fail in one statement. The address is printed only for
// headers inside main memory.
bool refuse(const _texture* t, const char* why) {
  if (hostInMainMemory(t, sizeof(_texture))) {
    hostPrintf("texture at %x refused: %s\n", addressOf(t), why);
  } else {
    hostPrintf("texture refused: %s\n", why);
  }
  return false;
}

// Rows of blocks must fit the scratchpad beside a waiting piece.
constexpr int kMaxRowBlocks = 40;

// Headers are read in place as words, and an upload's data is sent by the DMA
// in quadwords from an offset that is a multiple of 16 within the resource.
constexpr uintptr_t kHeaderAlign = 16;

// Whether this texture was initialised here before (and not freed since).
// Only our own record says so: what the bytes of a resource from the disc
// claim about themselves (a draw frame, the mark) is never trusted.
bool initialisedBefore(const _texture* t) { return extents.count(t) != 0; }

// Turns an offset of the texture's container (its resource, or its page by
// segment address) into a main-memory address; 0 when it lies outside.
using Resolver = uint32_t (*)(const void* context, uint32_t offset);

// Lets initBody handle resources and pages alike: the resolver knows the container's layout and
// the context carries its bounds.
struct Where {
  Resolver resolve;
  const void* context;
  // Offsets below this name the headers in front of the data (the resource's
  // own, or every header of its page): initialisation writes through the data
  // offset, so data may not start there.
  uint32_t dataStart;
  uint32_t at(uint32_t offset) const { return resolve(context, offset); }
};

uint32_t resolveInResource(const void* context, uint32_t offset) {
  const TextureExtent* e = static_cast<const TextureExtent*>(context);
  // Comparing with the length before adding keeps a large offset from wrapping past the end.
  return offset < e->hi - e->lo ? e->lo + offset : 0;
}

struct PageWhere {
  uint32_t base;
  const uint8_t* segments;
  uint32_t size;
};

// The top bits of the offset choose the 128 KB piece and the low 17 bits the place in it. In a
// page of 300000 bytes, offset 290000 is piece 2 at 27856; if that piece sits in segment 7, the
// result is base + 945360. Offset 300000 falls outside the 37856 bytes the last piece holds and
// gives 0.
uint32_t resolveInPage(const void* context, uint32_t offset) {
  const PageWhere* w = static_cast<const PageWhere*>(context);
  uint32_t piece = offset >> 17;
  if (piece >= 128 || w->segments[piece] == 0xFF) return 0;
  // The last piece holds only what is left of the page.
  uint32_t pieceBytes = w->size - std::min(w->size, piece * 131072u);
  if ((offset & 0x1FFFF) >= std::min(pieceBytes, 131072u)) return 0;
  return w->base + w->segments[piece] * 131072u + (offset & 0x1FFFF);
}

// The Huffman texture's rectangles and code header, checked and relocated.
bool initHuffman(_texture* t, const Where& where) {
  // Works in two passes: the first checks the code header, rectangles and block offsets without
  // writing, the second stores addresses. A refusal midway thus leaves the offsets as they were.
  // An unresolved offset arrives here as 0 and fails the test.
  auto holds = [&](uint32_t a, uint32_t n) { return a && textureDataHolds(t, a, n); };
  uint32_t data = t->pixelData;
  if (!holds(data, 4)) return refuse(t, "Huffman data outside its container");
  uint32_t header = where.at(read32(data));
  // The symbol count sits at byte 3072, so the header is checked up to the count first, then again
  // with the tables whose length depends on it.
  if (!holds(header, 3076)) return refuse(t, "Huffman code header outside its container");
  int32_t n = static_cast<int32_t>(read32(header + 3072));
  if (n <= 0 || n > 4096 || (n & 1)) return refuse(t, "Huffman symbol count");
  if (!holds(header, 3076 + 2 * static_cast<uint32_t>(n) + 144)) return refuse(t, "Huffman tables outside their container");
  int blocksX = (t->width + 15) / 16, blocksY = (t->height + 15) / 16;
  uint32_t at = data + 4;
  uint32_t qwords = 72;
  std::vector<uint32_t> blocks;
  for (int rect = 0;; ++rect) {
    // A list without its -1 end mark is refused when it runs out of the container or past the
    // rectangle limit.
    if (!holds(at, 4) || rect > 4096) return refuse(t, "Huffman rectangle list");
    const int8_t* c = static_cast<const int8_t*>(hostMainMemPointer(at));
    if (c[0] == -1) break;
    // Corners are signed bytes counted in 16-pixel blocks, both ends included. Corners 0,0 and 3,1
    // give 4 * 2 = 8 blocks, add 8 * 16 + 6 = 134 quadwords and move the list on by 36 bytes.
    int x0 = c[0], y0 = c[1], x1 = c[2], y1 = c[3];
    if (x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0 || x1 >= blocksX || y1 >= blocksY || x1 - x0 + 1 > kMaxRowBlocks) {
      return refuse(t, "Huffman rectangle outside the texture");
    }
    uint32_t count = static_cast<uint32_t>((x1 - x0 + 1) * (y1 - y0 + 1));
    if (!holds(at + 4, 4 * count)) return refuse(t, "Huffman block offsets outside their container");
    for (uint32_t b = 0; b < count; ++b) {
      uint32_t stream = where.at(read32(at + 4 + 4 * b));
      if (!holds(stream, 2)) return refuse(t, "Huffman block outside its container");
      blocks.push_back(stream);
    }
    qwords += count * 16 + 6;
    // The total is stored in the 16-bit uploadQwords.
    if (qwords > 0xFFFF) return refuse(t, "Huffman texture too large");
    at += 4 + 4 * count;
  }
  // Checked whole: now relocate.
  write32(data, header);
  size_t next = 0;
  for (at = data + 4;;) {
    const int8_t* c = static_cast<const int8_t*>(hostMainMemPointer(at));
    if (c[0] == -1) break;
    uint32_t count = static_cast<uint32_t>((c[2] - c[0] + 1) * (c[3] - c[1] + 1));
    // Takes the addresses in the order the first pass pushed them, so both loops must walk the
    // list alike.
    for (uint32_t b = 0; b < count; ++b) write32(at + 4 + 4 * b, blocks[next++]);
    at += 4 + 4 * count;
  }
  t->uploadQwords = static_cast<uint16_t>(qwords);
  return true;
}

// An uncompressed texture's upload: GIF packets whose destination fields the
// draw-list engine fills in.
bool initUpload(_texture* t) {
  uint32_t bytes = static_cast<uint32_t>(t->uploadQwords) * 16;
  if (t->pixelData & 15) return refuse(t, "upload data not on a quadword boundary");
  if (!textureDataHolds(t, t->pixelData, bytes)) return refuse(t, "upload data outside its container");
  // The least size depends on the palette flag. As uploads are whole quadwords, 0x18 bytes means
  // at least 2 of them, 0xB8 at least 12 and 0x478 at least 72.
  uint32_t need = 0x18;
  if (t->flags & TEX_FLAG_PAL256) need = 0x478;
  else if (t->flags & TEX_FLAG_PAL16) need = 0xB8;
  if (bytes < need) return refuse(t, "upload data too short");
  return true;
}

// Both forms: the data's offsets become addresses, checked first.
bool initBody(_texture* t, const TextureExtent& ext, const Where& where) {
  uint32_t offset = t->pixelData;
  // Recorded before any check because textureDataHolds looks the extent up; a refusal below
  // removes it again.
  textureRecordExtent(t, ext);
  bool ok = true;
  uint32_t data = where.at(offset);
  if (offset < where.dataStart) {
    ok = refuse(t, "data offset inside the headers");
  } else if (!data) {
    ok = refuse(t, "data offset outside its container");
  } else {
    t->pixelData = data;
    if (t->flags & TEX_FLAG_VQ) {
      // The codebook's offset is the data's first word.
      uint32_t c = textureDataHolds(t, data, 4) ? where.at(read32(data)) : 0;
      if (!c || !textureDataHolds(t, c, 4)) {
        ok = refuse(t, "codebook outside its container");
      } else {
        write32(data, c);
      }
    } else if (t->flags & TEX_FLAG_HUFFMAN) {
      ok = initHuffman(t, where);
    } else {
      ok = initUpload(t);
    }
  }
  if (!ok) {
    // Putting the offset back lets a later attempt start from the file's own value.
    t->pixelData = offset;
    // Whatever the file said, a refused texture is never taken for a usable one.
    t->initMark = 0;
    textureForgetExtent(t);
    return false;
  }
  t->uploadChain = 0;
  // Zero means not in video memory; textureLock and textureUnlock ignore such a texture.
  t->gsBlock = 0;
  t->initMark = TEX_INIT_MARK;
  t->drawFrame = -1;
  return true;
}

}  // namespace

// ---- extents --------------------------------------------------------------------------

void textureRecordExtent(const _texture* t, const TextureExtent& e) { extents[t] = e; }
void textureForgetExtent(const _texture* t) { extents.erase(t); }

// Finds the slot's textures through the extents, not the page's header count. The page's memory
// must still be there, since uncompFreeChain writes to each header.
void textureForgetPage(int slot) {
  for (auto it = extents.begin(); it != extents.end();) {
    if (it->second.pageSlot == slot) {
      _texture* t = const_cast<_texture*>(it->first);
      if (t == texDecodeStarted) texStopDecoding();
      uncompFreeChain(t);
      it = extents.erase(it);
    } else {
      ++it;
    }
  }
}

// Gives the end of the unbroken run of data containing the address, or 0 when the texture has no
// extent or the address is outside it. In a page that run stops at the end of the piece, even if
// the next piece happens to follow in memory.
uint32_t textureDataEnd(const _texture* t, uint32_t address) {
  auto it = extents.find(t);
  if (it == extents.end()) return 0;
  const TextureExtent& e = it->second;
  if (e.pageSlot < 0) return address >= e.lo && address < e.hi ? e.hi : 0;
  int slot = e.pageSlot;
  uint32_t base = addressOf(texturePageSegBase[slot]);
  uint32_t left = texturePageSize[slot];
  for (int piece = 0; piece < 128 && texturePageSegLoc[slot][piece] != 0xFF; ++piece) {
    uint32_t lo = base + texturePageSegLoc[slot][piece] * static_cast<uint32_t>(kPageSegmentBytes);
    uint32_t len = left < static_cast<uint32_t>(kPageSegmentBytes) ? left : kPageSegmentBytes;
    if (address >= lo && address < lo + len) return lo + len;
    if (left <= static_cast<uint32_t>(kPageSegmentBytes)) break;
    left -= kPageSegmentBytes;
  }
  return 0;
}

bool textureDataHolds(const _texture* t, uint32_t address, uint32_t bytes) {
  uint32_t end = textureDataEnd(t, address);
  // Subtracting from the end avoids the overflow that address + bytes could suffer.
  return end != 0 && bytes <= end - address;
}

// ---- set-up ---------------------------------------------------------------------------

void makeUnscrambleTable() {
  for (int j = 0; j < 256; ++j) {
    // Splits the index into 3, 3 and 2 bits, which the next lines shuffle into a new position. For
    // j = 1, s is 1, u is 2 and low is 4, so the entry is 4 + 16 * 2 = 36; j = 4 gives 1.
    int a = j >> 5, b = (j >> 2) & 7, c = j & 3;
    int s = 32 * (a & 6) + 4 * ((b & 1) | (2 * (a & 1)) | (2 * (b & 6))) + c;
    int q = s >> 2;
    int u = ((q & 2) >> 1) | ((s & 1) << 1);
    int low = ((q & 1) | ((q & 12) >> 1) | (4 * (s & 2))) ^ (4 * (((s >> 6) & 1) ^ (u >> 1)));
    unscrambleTable[j] = static_cast<uint8_t>(low + 16 * (4 * ((s >> 6) & 3) + u));
  }
}

void textureInit(int start, int size) {
  // Rounded up to a whole block of 256 units: a start of 300 gives block 2.
  textureBufferStartBlock = (start + 255) / 256;
  textureBufferSize = (size - start % 256) / 256;
  textureInternalInit();
  textureMaxBlockSize = textureBufferSize - 1;
}

void textureInternalInit() {
  for (TextureCacheEntry& e : cache) e = TextureCacheEntry{&dummyTex, 0, 0, 0};
  cacheTail = cacheHead = 0;
  for (UncompMapEntry& m : uncompMap) m = UncompMapEntry{nullptr, nullptr};
  std::memset(texturePageTable, 255, sizeof texturePageTable);
  for (int s = 0; s < kTexturePageSlots; ++s) {
    texturePageBlock[s] = -1;
    texturePageLoc[s] = nullptr;
    texturePageSegBase[s] = nullptr;
    texturePageSize[s] = 0;
    std::memset(texturePageSegLoc[s], 0xFF, sizeof texturePageSegLoc[s]);
  }
  std::memset(segmentUsed, 0, sizeof segmentUsed);
  // Drops the records without touching headers, so textures from before this call count as
  // uninitialised.
  extents.clear();
  makeUnscrambleTable();
  // A thread that still exists is kept, so calling this again does not create a second one.
  if (decompressThreadid < 0 || hostThreadStatus(decompressThreadid) == HostThreadStatus::None) {
    decompressThreadid = hostThreadCreate(texDecompressThread, 6, 16 * 1024, "texture decompression");
    if (decompressThreadid >= 0) hostThreadStart(decompressThreadid, nullptr);
  }
}

// ---- initialising textures -----------------------------------------------------------

bool textureInitTexture(_texture* t, uint32_t resourceBytes) {
  if (!hostInMainMemory(t, resourceBytes)) return refuse(t, "resource outside main memory");
  if (reinterpret_cast<uintptr_t>(t) % kHeaderAlign) return refuse(t, "header not on a quadword boundary");
  if (resourceBytes < sizeof(_texture)) {
    // The mark, when the resource reaches it, no longer says usable.
    if (resourceBytes >= offsetof(_texture, initMark) + sizeof t->initMark) t->initMark = 0;
    return refuse(t, "resource smaller than its header");
  }
  // A second pass would take the stored addresses for offsets, so a known texture only reports its
  // earlier state.
  if (initialisedBefore(t)) return t->initMark == TEX_INIT_MARK;
  TextureExtent ext;
  ext.lo = addressOf(t);
  ext.hi = ext.lo + resourceBytes;
  return initBody(t, ext, Where{resolveInResource, &ext, sizeof(_texture)});
}

bool textureInitTexture(_worldHeader*, _texture* t, unsigned char* segmentList, char* segmentBase) {
  if (reinterpret_cast<uintptr_t>(t) % kHeaderAlign) return refuse(t, "header not on a quadword boundary");
  if (initialisedBefore(t)) return t->initMark == TEX_INIT_MARK;
  // The slot is found by comparing pointers: the caller must pass the slot's own list, not a copy.
  int slot = -1;
  for (int s = 0; s < kTexturePageSlots; ++s)
    if (segmentList == texturePageSegLoc[s]) slot = s;
  if (slot < 0) {
    t->initMark = 0;
    return refuse(t, "page not in a slot");
  }
  TextureExtent ext;
  ext.pageSlot = slot;
  PageWhere where{addressOf(segmentBase), segmentList, texturePageSize[slot]};
  // The page's first piece starts with the count and holds every header.
  uint32_t count = 0;
  if (segmentList[0] != 0xFF) std::memcpy(&count, segmentBase + segmentList[0] * static_cast<size_t>(kPageSegmentBytes), 4);
  // Worked out in 64 bits so that a huge count cannot wrap to a small limit. With 3 textures, data
  // may start at offset 256 at the earliest.
  const uint64_t headersEnd = 64 + 64 * uint64_t{count};
  return initBody(t, ext, Where{resolveInPage, &where, static_cast<uint32_t>(std::min<uint64_t>(headersEnd, UINT32_MAX))});
}

bool textureInitTexture(_texture* t) {
  // Without the resource's size the texture may reach to the end of main memory.
  if (!hostInMainMemory(t, sizeof(_texture))) return refuse(t, "resource outside main memory");
  return textureInitTexture(t, kMainMemorySize - addressOf(t));
}

// ---- the video-memory ring ----------------------------------------------------------

namespace {

bool ringEmpty() { return cacheHead == cacheTail; }
// Meaningful only while the ring is not empty.
int ringNewest() { return (cacheHead + kTextureCacheEntries - 1) % kTextureCacheEntries; }

// Evicts the oldest entry; false (nothing changes) when it is locked.
bool evictOldest() {
  TextureCacheEntry& e = cache[cacheTail];
  if (e.lock != 0) return false;
  // Tells the owner that its pixels are no longer in video memory.
  e.owner->gsBlock = 0;
  e.owner = &dummyTex;
  cacheTail = (cacheTail + 1) % kTextureCacheEntries;
  return true;
}

}  // namespace

// Places the texture after the newest entry, or at 0 when the rest of the buffer is too short, and
// evicts the oldest entries in the way. With 100 blocks holding A at 0-40 and B at 40-80, a
// texture of 30 goes to 0-30 and evicts only A. The texture must not be in the ring already, as
// that is not checked. On false, entries evicted so far stay evicted.
bool textureCacheIn(_texture* t) {
  int size = t->blockCount ? t->blockCount : 1;
  if (size > textureBufferSize) return false;
  int start;
  if (!ringEmpty() && textureBufferSize - cache[ringNewest()].end >= size) {
    start = cache[ringNewest()].end;
  } else {
    start = 0;
    // A newest entry lying below the oldest means the ring has already wrapped. The old entries at
    // the top must go before wrapping again, or ring order would no longer follow address order.
    while (!ringEmpty() && cache[ringNewest()].start < cache[cacheTail].start) {
      if (!evictOldest()) return false;
    }
  }
  while (!ringEmpty()) {
    const TextureCacheEntry& oldest = cache[cacheTail];
    // An oldest entry starting below the new range, or at or past its end, is not in the way, and
    // neither are those after it.
    if (oldest.start >= start + size || oldest.start < start) break;
    if (!evictOldest()) return false;
  }
  // One index stays vacant, since a full ring would otherwise look empty.
  if ((cacheHead + 1) % kTextureCacheEntries == cacheTail) {
    if (!evictOldest()) return false;
  }
  int index = cacheHead;
  cache[index] = TextureCacheEntry{t, static_cast<int16_t>(start), static_cast<int16_t>(start + size), 0};
  cacheHead = (cacheHead + 1) % kTextureCacheEntries;
  t->gsBlock = static_cast<uint16_t>(textureBufferStartBlock + start);
  t->cacheIndex = static_cast<uint16_t>(index);
  return true;
}

// Locks are counted. As eviction goes strictly from the oldest, one locked entry at the tail also
// holds back those behind it.
void textureLock(_texture* t) {
  if (t->gsBlock) ++cache[t->cacheIndex].lock;
}

void textureUnlock(_texture* t) {
  if (t->gsBlock && cache[t->cacheIndex].lock > 0) --cache[t->cacheIndex].lock;
}

// Empties the ring whatever the locks say.
void cacheClear() {
  for (int i = cacheTail; i != cacheHead; i = (i + 1) % kTextureCacheEntries) {
    cache[i].owner->gsBlock = 0;
    cache[i] = TextureCacheEntry{&dummyTex, 0, 0, 0};
  }
  cacheTail = cacheHead = 0;
}

void texturePackDown() {
  if (textureUncompBufferLocked >= 1 && textureUncompBufferLocked <= 9) ++textureUncompBufferLocked;
  cacheClear();
}

int texNormalizedWidth(_texture* t) { return t->width * 640 / 512; }
int texNormalizedHeight(_texture* t) { return t->height * 224 / 256; }

// ---- the main-memory cache --------------------------------------------------------------

void textureAllocateCacheBuffer() {
  if (cacheBufferBlock) return;
  cacheBufferBlock = static_cast<uint8_t*>(memAlloc(static_cast<int>(kTextureCacheBufferBytes), "textureCacheBuffer"));
  uintptr_t p = reinterpret_cast<uintptr_t>(cacheBufferBlock);
  // Rounded up to a multiple of 128, so the usable start can lie past the block's own;
  // cacheBufferBlock keeps the pointer that memFree needs.
  uncompCacheBuffer = reinterpret_cast<uint8_t*>((p + 127) & ~uintptr_t{127});
  uncompCache = uncompCacheBuffer + 112;
  for (UncompMapEntry& m : uncompMap) m = UncompMapEntry{nullptr, nullptr};
  uncompSpin = 0;
}

void textureFreeCacheBuffer() {
  if (!cacheBufferBlock) return;
  uncompDropAll();
  memFree(cacheBufferBlock);
  cacheBufferBlock = nullptr;
  uncompCacheBuffer = uncompCache = nullptr;
}

int textureGetCacheBufferSize() { return cacheBufferBlock ? static_cast<int>(kTextureCacheBufferBytes) : 0; }

uint8_t* uncompSlot(int k) { return uncompCache + static_cast<size_t>(k) * kUncompSlotBytes; }

bool uncompSlotTakeable(int k) {
  const _texture* owner = uncompMap[k].owner;
  // A slot is spared while its owner was drawn recently: at frame 100, an owner last drawn in
  // frame 97 gives way, one drawn in 98 does not. An owner still at -1 gives way from frame 2 on.
  return !owner || owner->drawFrame <= drawFrameNm - 3;
}

void uncompFreeChain(_texture* owner) {
  if (!owner) return;
  // Searches by owner instead of following the next links, so the slots are found even if the
  // chain is incomplete.
  for (UncompMapEntry& m : uncompMap) {
    if (m.owner == owner) m = UncompMapEntry{nullptr, nullptr};
  }
  owner->uploadChain = 0;
}

void texStopDecoding() {
  if (!texDecodeStarted && !decodeOut.owner) return;
  // The thread may be in the middle of a texture: drop the work and start it afresh.
  huffmanDecodeReset();
  vqDecodeReset();
  texRestartThread();
}

void uncompDropAll() {
  // Decoding stops first, so that no work in progress goes on using slots about to be released.
  texStopDecoding();
  for (int k = 0; k < kUncompSlots; ++k) {
    if (uncompMap[k].owner) uncompFreeChain(uncompMap[k].owner);
  }
}

// Looks from uncompSpin onward for slots that can be taken, which need not be adjacent. Freeing
// one drops its owner's whole chain, so later slots may already be empty when reached. A false
// result does not bring back what was freed.
bool uncompMakeRoom(int count) {
  int found = 0;
  for (int examined = 0; examined < kUncompSlots - 1 && found < count; ++examined) {
    int k = (uncompSpin + examined) % kUncompSlots;
    if (!uncompSlotTakeable(k)) continue;
    if (uncompMap[k].owner && uncompMap[k].owner != decodeOut.owner) uncompFreeChain(uncompMap[k].owner);
    ++found;
  }
  return found >= count;
}

void textureFreeTexture(_texture* t) {
  // A resource that was refused (or never seen) holds nothing of the cache's;
  // it may be smaller than a header, so nothing of it is written.
  if (!initialisedBefore(t)) return;
  // The decoder must let go before the texture's slots and extent disappear.
  if (t == texDecodeStarted) texStopDecoding();
  uncompFreeChain(t);
  textureForgetExtent(t);
}

void checkDecompCache() {
  if (texDecodeStarted) return;
  for (int k = 0; k < kUncompSlots; ++k) {
    const UncompMapEntry* e = &uncompMap[k];
    for (int steps = 0; e && steps < kUncompSlots; ++steps) e = e->next;
  }
}

// ---- lending the buffer -------------------------------------------------------------------

namespace {

void takeBuffer() {
  uncompDropAll();
  uncompSpin = 0;
  texDecodeStarted = nullptr;
  // Cleared once after each release, so taking the buffer again while it is held keeps its
  // contents.
  if (needToClearCacheBuffer && uncompCacheBuffer) {
    std::memset(uncompCacheBuffer, 0, kUncompBufferBytes);
    needToClearCacheBuffer = 0;
  }
}

}  // namespace

void texturePrepareToLockCacheBuffer() { textureUncompBufferLocked = 1; }

// Meant to be called repeatedly: the first call starts the countdown and returns null, and after
// two texturePackDown calls the count is 3 and the buffer is handed over. The pointer is also null
// when no buffer is allocated.
void* textureLockCacheBuffer() {
  if (textureUncompBufferLocked == 0) textureUncompBufferLocked = 1;
  if (textureUncompBufferLocked < 3) return nullptr;
  takeBuffer();
  return uncompCacheBuffer;
}

void* textureLockCacheBufferImmediate() {
  // Any value above 9 is left alone by texturePackDown, and 100 also satisfies
  // textureLockCacheBuffer.
  textureUncompBufferLocked = 100;
  takeBuffer();
  return uncompCacheBuffer;
}

void textureReleaseCacheBuffer() {
  textureUncompBufferLocked = 0;
  needToClearCacheBuffer = 1;
}

// ---- "tex" resources -------------------------------------------------------------------

namespace {

int texResourceInit(char*, void* data, int size) {
  // The verdict is dropped and 0 returned either way; a refused texture has no extent, so its
  // release does nothing.
  textureInitTexture(static_cast<_texture*>(data), static_cast<uint32_t>(size));
  return 0;
}

void texResourceRelease(char*, void* data) { textureFreeTexture(static_cast<_texture*>(data)); }

LumpTypeRegistration texType("tex", texResourceInit, texResourceRelease);

}  // namespace
