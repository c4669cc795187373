// Draw lists and the interrupt-driven transfer engine.
#include "gamecore/graphics/draw.h"

#include <cstring>

#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/engine.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/mainmem.h"

namespace {

constexpr int kTagsPerHalf = 128;
constexpr int kDrawBatch = 6;            // packets per VIF1 transfer
constexpr int kTextureBatchBlocks = 1000;  // blocks per GIF transfer while drawSizeOverEnable

// Tag lists of the engine, two halves each, in main memory where the DMA reads them.
uint64_t* texDmaList = nullptr;
uint64_t* vifDmaList = nullptr;
int texDmaListFlip = 0;
int vifDmaListFlip = 0;

int initialized = 0;
int sentDone = 0;
int preTex = 0;
int preVif = 0;
int texTypes = 0;
// The records of the running texture batch's tags, by tag index.
_drawRecord* texBatchRecord[kTagsPerHalf];
int texBatchTags = 0;
uint32_t texListStart = 0;  // main-memory address of the running texture list
uint32_t vifListStart = 0;

int dmaHandlerIds[3] = {-1, -1, -1};
int gsHandlerId = -1;

enum : int { kBusyVif1 = 0x2, kBusyGif = 0x4 };

_drawRecord* firstOf(int buffer, int list) { return drawRecordAt(drawHead[buffer][list]->next); }
_drawRecord* nextOf(const _drawRecord* r) { return drawRecordAt(r->next); }
_texture* textureOf(const _drawRecord* r) {
  return r->texture ? static_cast<_texture*>(hostMainMemPointer(r->texture)) : nullptr;
}

void clearBuffer(int buffer) {
  for (int i = 0; i < kDrawLists; ++i) {
    _drawRecord* head = &drawRecords[buffer * kDrawRecordsPerBuffer + i];
    *head = _drawRecord{};
    drawHead[buffer][i] = head;
  }
}

// Quadwords of a tag list half as 64-bit words.
uint64_t* half(uint64_t* list, int flip) { return list + flip * kTagsPerHalf * 2; }

void putTag(uint64_t* at, uint64_t tag) {
  at[0] = tag;
  at[1] = 0;
}

// The TEX0 value the engine writes into a textured packet (and the extra words).
void writeTex0(const _drawRecord* r) {
  _texture* t = textureOf(r);
  uint8_t* packet = static_cast<uint8_t*>(hostMainMemPointer(r->packetAddress));
  uint64_t block = t->gsBlock;
  uint64_t word = static_cast<uint64_t>(t->tex0Word) << 14;
  uint64_t tex0;
  if (r->flags & DRAW_FLAG_NO_PALETTE) {
    tex0 = block | word;
    uint32_t fifth;
    std::memcpy(&fifth, packet + 68, 4);
    fifth |= static_cast<uint32_t>(block);
    std::memcpy(packet + 68, &fifth, 4);
  } else if (r->flags & DRAW_FLAG_PAGE_TARGET) {
    uint64_t page = (block + 31) / 32;
    tex0 = page * 32 | word;
    uint16_t page16 = static_cast<uint16_t>(page);
    std::memcpy(packet + 64, &page16, 2);
  } else if (!(t->flags & (TEX_FLAG_PAL256 | TEX_FLAG_PAL16 | TEX_FLAG_VQ | TEX_FLAG_HUFFMAN))) {
    // A texture without a palette went to its block itself, with no palette
    // ahead of it: sampled four blocks on, it would show whatever lies there.
    tex0 = block | word;
  } else {
    tex0 = ((block + 4) | word) & ~(0x3FFFull << 37);
    tex0 |= block << 37 | 2ull << 61;
  }
  std::memcpy(packet + 48, &tex0, 8);
}

void put16(uint32_t address, uint32_t offset, uint32_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  std::memcpy(static_cast<uint8_t*>(hostMainMemPointer(address, offset + 2)) + offset, &v, 2);
}

// Points the texture's upload at its place in video memory.
void writeDestinations(const _texture* t) {
  uint32_t block = t->gsBlock;
  if (t->uploadChain) {
    put16(t->uploadChain, 0x24, block);
    put16(t->uploadChain, 0x484, block + 4);
    return;
  }
  put16(t->pixelData, 0x14, block);
  if (t->flags & TEX_FLAG_PAL256) put16(t->pixelData, 0x474, block + 4);
  else if (t->flags & TEX_FLAG_PAL16) put16(t->pixelData, 0xB4, block + 4);
}

void startList() {
  drTexLoad = drTexLoaded = drDraw = drDone = firstOf(readBuffer, bucket);
  donesNeeded = donesGot = 0;
  channelDone = drDraw ? 0 : 2;
  // Records drawable at once lead the list.
  while (drTexLoad) {
    _texture* t = textureOf(drTexLoad);
    if (t && t->gsBlock == 0) break;
    if (t) textureLock(t);
    drTexLoad = nextOf(drTexLoad);
  }
  drTexLoaded = drTexLoad;
}

// Starts a channel in chain mode on the tags at address.
void startChain(HostDmaChannel ch, uint32_t address, uint32_t chcr) {
  channelBusy |= ch == HostDmaChannel::Gif ? kBusyGif : kBusyVif1;
  hostDmaWrite(ch, HostDmaReg::Qwc, 0);
  hostDmaWrite(ch, HostDmaReg::Tadr, address);
  hostDmaWrite(ch, HostDmaReg::Chcr, chcr);
}

// Ends a half of a tag list after `tags` tags and starts the channel on it;
// returns the list's address.
uint32_t startTagList(HostDmaChannel ch, uint64_t* list, int tags, uint32_t chcr) {
  putTag(list + 2 * tags, 0x70000000ull);
  uint32_t address = hostMainMemAddress(list);
  startChain(ch, address, chcr);
  return address;
}

void sendEndPacket() { startChain(HostDmaChannel::Vif1, hostMainMemAddress(endTagVU1), 0x145); }

void advanceDone(int count) {
  while (count-- > 0 && drDone && drDone != drDraw) {
    if (_texture* t = textureOf(drDone)) textureUnlock(t);
    drDone = nextOf(drDone);
  }
}

// Step 10: uploads for the records from drTexLoad on.
void buildTextureList() {
  uint64_t* list = half(texDmaList, texDmaListFlip);
  int tags = 0;
  int total = 0;
  int ordinal = 0;
  bool first = true;
  while (drTexLoad && tags < kTagsPerHalf - 1) {
    _drawRecord* r = drTexLoad;
    _texture* t = textureOf(r);
    if (!t || t->gsBlock) {
      if (t) textureLock(t);
      if (tags == 0) drTexLoaded = nextOf(r);
      drTexLoad = nextOf(r);
      first = false;
      ++ordinal;
      continue;
    }
    textureCacheIn(t);
    if (t->gsBlock == 0) {
      if (!first) break;
      if ((channelBusy & kBusyVif1) || drDraw != drTexLoaded) break;
      // Everything drawable has gone out: let the GS finish so that the
      // textures it used can be evicted, then try again.
      flushing = 1;
      sendEndPacket();
      break;
    }
    textureLock(t);
    writeDestinations(t);
    uint64_t tag;
    if (t->uploadChain) {
      tag = hostDmaTag(DMA_TAG_CALL, 0, t->uploadChain);
      texTypes |= 1;
    } else {
      tag = hostDmaTag(DMA_TAG_REF, t->uploadQwords, t->pixelData);
      texTypes |= 2;
    }
    // Bits 16-25, which the hardware does not use, carry the record's place in the walk.
    tag |= static_cast<uint64_t>(ordinal & 0x3FF) << 16;
    putTag(list + 2 * tags, tag);
    texBatchRecord[tags++] = r;
    total += t->blockCount ? t->blockCount : 1;
    drTexLoad = nextOf(r);
    first = false;
    ++ordinal;
    if (drawSizeOverEnable && total > kTextureBatchBlocks) break;
  }
  if (tags == 0) return;
  texBatchTags = tags;
  preTex = 0;
  texDmaListFlip ^= 1;
  texListStart = startTagList(HostDmaChannel::Gif, list, tags, 0x105);
}

// Step 11: the next packets, or the list's end packet.
void buildDrawList() {
  if (!drDone) {
    ++donesNeeded;
    channelDone = 2;
    sendEndPacket();
    return;
  }
  uint64_t* list = half(vifDmaList, vifDmaListFlip);
  int n = 0;
  while (drDraw && drDraw != drTexLoaded && n < kDrawBatch) {
    if (textureOf(drDraw)) writeTex0(drDraw);
    putTag(list + 2 * n, hostDmaTag(DMA_TAG_CALL, 0, drDraw->packetAddress));
    ++n;
    drDraw = nextOf(drDraw);
  }
  if (n == 0) return;
  preVif = 0;
  vifDmaListFlip ^= 1;
  vifListStart = startTagList(HostDmaChannel::Vif1, list, n, 0x145);
}

void installInterrupts() {
  hostDmaWrite(HostDmaChannel::Vif0, HostDmaReg::Chcr, DMA_CHCR_TTE);
  hostDmaWrite(HostDmaChannel::Vif1, HostDmaReg::Chcr, DMA_CHCR_TTE);
  hostDmaWrite(HostDmaChannel::Gif, HostDmaReg::Chcr, 0);
  const HostInterrupt sources[3] = {HostInterrupt::DmaVif0, HostInterrupt::DmaVif1, HostInterrupt::DmaGif};
  for (int i = 0; i < 3; ++i) {
    dmaHandlerIds[i] = hostHandlerAdd(sources[i], reloadDMA);
    hostInterruptEnable(sources[i], true);
  }
  gsHandlerId = hostHandlerAdd(HostInterrupt::Gs, gsIntHandler);
  hostInterruptEnable(HostInterrupt::Gs, true);
  hostGsImrWrite(0x7D00);
  hostGsWriteGifMode(4);
}

}  // namespace

_drawRecord* drawRecords = nullptr;
_drawRecord* drawHead[2][kDrawLists];
int nmDrawUsed = 8;
int writeBuffer = 1;
int readBuffer = 0;
int drawSizeOverEnable = 1;
int endDrawSemaphore = -1;
int bucket = 8;
_drawRecord *drTexLoad = nullptr, *drTexLoaded = nullptr, *drDraw = nullptr, *drDone = nullptr;
int channelBusy = 0, channelDone = 0, donesNeeded = 0, donesGot = 0;
int flushing = 0;
uint64_t* endTagVU1 = nullptr;

_drawRecord* drawRecordAt(uint32_t address) {
  return address ? static_cast<_drawRecord*>(hostMainMemPointer(address)) : nullptr;
}
uint32_t drawRecordAddress(const _drawRecord* record) { return hostMainMemAddress(record); }

void drawInit() {
  if (!drawRecords) {
    drawRecords = static_cast<_drawRecord*>(hostMainMemStatic(2 * kDrawRecordsPerBuffer * sizeof(_drawRecord), 16));
    texDmaList = static_cast<uint64_t*>(hostMainMemStatic(2 * kTagsPerHalf * 16, 16));
    vifDmaList = static_cast<uint64_t*>(hostMainMemStatic(2 * kTagsPerHalf * 16, 16));
    endTagVU1 = static_cast<uint64_t*>(hostMainMemStatic(4 * 16, 16));
  }
  // cnt of 2 quadwords with FLUSH and DIRECT 2: a GIF tag and FINISH; then the
  // zero quadword that ends the chain as a refe of length 0.
  endTagVU1[0] = hostDmaTag(DMA_TAG_CNT, 2, 0);
  endTagVU1[1] = 0x11000000ull | 0x50000002ull << 32;
  endTagVU1[2] = gsGifTag(1, true, false, 0, GS_GIF_PACKED, 1);
  endTagVU1[3] = kGsGifRegsAD;
  endTagVU1[4] = 0;
  endTagVU1[5] = GS_FINISH;
  endTagVU1[6] = 0;
  endTagVU1[7] = 0;
  writeBuffer = 1;
  readBuffer = 0;
  clearBuffer(0);
  clearBuffer(1);
  nmDrawUsed = 8;
  initialized = 0;
  bucket = 8;
  channelBusy = 0;
  flushing = 0;
  endDrawSemaphore = hostSemaCreate(0, 100000);
  installInterrupts();
}

void drawStart() {
  writeBuffer ^= 1;
  clearBuffer(writeBuffer);
  nmDrawUsed = 8;
  bool was = hostInterruptsOff();
  reloadDMA(-1);
  if (was) hostInterruptsOn();
}

void drawListClear() {
  clearBuffer(writeBuffer);
  nmDrawUsed = 8;
}

_drawRecord* drawAddToList(void* packet, int list, _texture* texture, _drawRecord* after, int flags) {
  if (nmDrawUsed >= kDrawRecordsPerBuffer) return nullptr;
  if (list < 0 || list >= kDrawLists) hostFatal("drawAddToList: list %d\n", list);
  if (texture) {
    // A header off its quadword was refused unread: nothing of it is read here.
    if (reinterpret_cast<uintptr_t>(texture) % 16) return nullptr;
    int blocks = texture->blockCount ? texture->blockCount : 1;
    // A texture that can never be placed would leave the packet sampling
    // whatever its builder put in TEX0 (the frame buffer): the packet is not drawn.
    if (blocks >= textureMaxBlockSize) return nullptr;
    // Nor is one that has nothing to upload: refused at initialisation or
    // decoding, or compressed and not decoded yet.
    if (texture->initMark != TEX_INIT_MARK) return nullptr;
    if ((texture->flags & (TEX_FLAG_VQ | TEX_FLAG_HUFFMAN)) && !texture->uploadChain) return nullptr;
  }
  _drawRecord* r = &drawRecords[writeBuffer * kDrawRecordsPerBuffer + nmDrawUsed++];
  r->packetAddress = hostMainMemAddress(packet);
  r->flags = static_cast<uint32_t>(flags);
  r->texture = texture ? hostMainMemAddress(texture) : 0;
  r->next = 0;
  uint32_t self = drawRecordAddress(r);
  _drawRecord* earlier = nullptr;
  if (texture) {
    if (texture->drawFrame != drawFrameNm) {
      for (uint32_t& slot : texture->lastRecord) slot = 0;
      texture->drawFrame = drawFrameNm;
    } else {
      earlier = drawRecordAt(texture->lastRecord[list]);
    }
    texture->lastRecord[list] = self;
  }
  _drawRecord* prev;
  if (after) {
    if (after->flags & DRAW_FLAG_CHAINED) {
      r->flags |= DRAW_FLAG_CHAINED;
    } else {
      after->flags |= DRAW_FLAG_CHAINED;
    }
    prev = after;
  } else if (earlier && !(flags & DRAW_FLAG_HEAD)) {
    prev = earlier;
    while ((prev->flags & DRAW_FLAG_CHAINED) && prev->next) prev = nextOf(prev);
  } else {
    prev = drawHead[writeBuffer][list];
  }
  r->next = prev->next;
  prev->next = self;
  return r;
}

void drawWaitFinished() {
  // Transfers held for the frame's end run now.
  hostGsWaitIdle();
  hostSemaWait(endDrawSemaphore);
}

void drawRemoveInterrupts() {
  const HostInterrupt sources[3] = {HostInterrupt::DmaVif0, HostInterrupt::DmaVif1, HostInterrupt::DmaGif};
  for (int i = 0; i < 3; ++i) {
    hostInterruptEnable(sources[i], false);
    if (dmaHandlerIds[i] >= 0) hostHandlerRemove(dmaHandlerIds[i]);
    dmaHandlerIds[i] = -1;
  }
  hostInterruptEnable(HostInterrupt::Gs, false);
  if (gsHandlerId >= 0) hostHandlerRemove(gsHandlerId);
  gsHandlerId = -1;
}

void drawRestoreInterrupts() { installInterrupts(); }

void drawDumpLog() {}

void gsIntHandler(int) { reloadDMA(-2); }

void reloadDMA(int event) {
  if (!initialized && event != -1) return;
  if (event == -2) {
    if (channelDone == 2) {
      ++donesGot;
    } else {
      flushing = 0;
    }
    hostGsCsrWrite(GS_CSR_FINISH);
  }
  if (event == -1) {
    initialized = 1;
    readBuffer ^= 1;
    bucket = 0;
    drTexLoad = drTexLoaded = drDraw = drDone = firstOf(readBuffer, 0);
    donesNeeded = donesGot = sentDone = channelBusy = 0;
    flushing = 0;
    texTypes = 0;
    channelDone = drDraw ? 0 : 2;
  }
  while (channelDone == 2 && donesGot == donesNeeded) {
    if (++bucket >= kDrawLists) {
      bucket = kDrawLists;
      break;
    }
    startList();
  }
  if (event >= 0 && event <= 2) channelBusy &= ~(1 << event);

  if (channelBusy & kBusyGif) {
    uint32_t at = 0;
    if (texTypes == 1) at = hostDmaRead(HostDmaChannel::Gif, HostDmaReg::Asr0);
    else if (texTypes == 2) at = hostDmaRead(HostDmaChannel::Gif, HostDmaReg::Tadr);
    if (at) {
      int completed = static_cast<int>((at - texListStart) / 16) - 1;
      if (completed >= 1 && completed <= 15 && completed > preTex && completed < texBatchTags) {
        // Everything up to the record of the first unfinished upload is in place.
        drTexLoaded = texBatchRecord[completed];
        preTex = completed;
      }
    }
  }
  if (channelBusy & kBusyVif1) {
    uint32_t at = hostDmaRead(HostDmaChannel::Vif1, HostDmaReg::Asr0);
    int completed = static_cast<int>((at - vifListStart) / 16) - 1;
    if (completed >= 1 && completed <= 15 && completed > preVif) {
      advanceDone(completed - preVif);
      preVif = completed;
    }
  }
  if (event == 1) {
    while (drDone && drDone != drDraw) advanceDone(1);
  } else if (event == 2) {
    drTexLoaded = drTexLoad;
    texTypes = 0;
  }
  if (flushing) return;
  if (bucket < kDrawLists) {
    if (!(channelBusy & kBusyGif)) buildTextureList();
    if (!flushing && !(channelBusy & kBusyVif1) && channelDone != 2) buildDrawList();
  }
  if (bucket >= kDrawLists && channelBusy == 0 && !sentDone) {
    sentDone = 1;
    initialized = 0;
    if (event == -1) {
      // From drawStart, in the main thread: a normal signal with interrupts on.
      bool was = hostInterruptsOff();
      hostInterruptsOn();
      hostSemaSignal(endDrawSemaphore);
      if (!was) hostInterruptsOff();
    } else {
      hostSemaSignal(endDrawSemaphore);
    }
  }
}
