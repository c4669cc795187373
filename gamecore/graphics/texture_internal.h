// What the texture cache's parts share: where each texture's data may be
// read, the main-memory cache slots and the decoders.
#pragma once

#include <cstdint>

#include "gamecore/graphics/texture.h"

// Where a texture's data lies: a resource's bytes, or a loaded page's pieces.
struct TextureExtent {
  uint32_t lo = 0, hi = 0;  // resource: [lo, hi) in main memory
  int pageSlot = -1;        // page textures: the slot holding the page
};

void textureRecordExtent(const _texture* texture, const TextureExtent& extent);
void textureForgetExtent(const _texture* texture);
// Forgets every texture of a page slot (the slot's memory is about to hold
// something else).
void textureForgetPage(int slot);
// True when [address, address + bytes) lies wholly in the texture's data
// (for a page texture, inside one of its page's pieces).
bool textureDataHolds(const _texture* texture, uint32_t address, uint32_t bytes);
// The end of the run of the texture's data that holds address (0 when none).
uint32_t textureDataEnd(const _texture* texture, uint32_t address);

// The main-memory cache's slots.
uint8_t* uncompSlot(int k);
bool uncompSlotTakeable(int k);
void uncompFreeChain(_texture* owner);
// Drops the texture in hand, if any, and restarts the thread.
void texStopDecoding();
// Forgets the decoders' textures and queue without touching them.
void texDecodingForget();
// Stops any decoding and frees every chain.
void uncompDropAll();
// Frees the owners of `count` takeable slots from uncompSpin on, looking at no
// more than 1,279 slots; false when that many were not enough.
bool uncompMakeRoom(int count);

// Output of the decoders, gathered in the scratchpad and passed on in pieces.
struct DecodeOutput {
  _texture* owner = nullptr;
  int firstSlot = -1;
  int lastSlot = -1;
  uint32_t pending = 0;  // bytes waiting at the scratchpad's start
};
extern DecodeOutput decodeOut;
void decodeBegin(_texture* owner);
uint8_t* decodeAppend(uint32_t bytes);
// Hands whole 4,080-byte pieces to the cache while more than 4,096 bytes
// wait; false when no slot could be had (the rest waits for the next try).
bool decodeFlush();
// Hands on the rest as the last piece and completes the chain.
bool decodeFinish();
// One piece to the next free slot (fatal when none is free); the decoders use
// putBlockTo, which reports instead.
void putBlock(bool last);
bool putBlockTo(bool last);

// The decoders. Huffman: resumable row by row; returns 1 finished, 0 stopped
// for now (time or room), -1 refused (corrupt data, message printed).
int huffmanDecodeStep(_texture* texture, bool unlimited);
void huffmanDecodeReset();
// Vector quantisation: 1 finished, 0 no room yet, -1 refused.
int vqDecompress(_texture* texture, int page);
// Prepares a table of the vector-quantised format at a main-memory address
// for decoding; skipHuffman gives the address after it. The tables follow the
// codebook's offset, which need not be a multiple of 4: their words are read
// a byte at a time.
void processHuffman(uint32_t table);
uint32_t skipHuffman(uint32_t table);
void vqDecodeReset();

// The decoders' modelled cost of one 16 x 16 block on the virtual clock.
constexpr int64_t kDecodeBlockNanos = 30000;
void decodeSpend(int blocks);
// True once timer 0 has passed the frame's budget for decoding.
bool decodeOverBudget();
// Sleeps until woken while the frame's budget is used up (not while the
// buffer lock is requested).
void decodeWaitForBudget();

// Restarts the decompression thread (terminate and start).
void texRestartThread();

// Loaded texture pages (slots 0-8 stream, 9-16 always loaded).
constexpr int kTexturePageSlots = 17;
constexpr int kPageSegmentBytes = 131072;
extern int32_t texturePageBlock[kTexturePageSlots];
extern uint8_t* texturePageLoc[kTexturePageSlots];
extern uint8_t texturePageSegLoc[kTexturePageSlots][128];
extern uint8_t* texturePageSegBase[kTexturePageSlots];
extern uint32_t texturePageSize[kTexturePageSlots];
extern uint8_t texturePageTable[40000];
// Makes the slot hold the page: its pieces are in texturePageSegLoc[slot],
// segment k at segmentBase + k x 131,072; initialises its headers. False when
// the page's texture count does not fit (the page then holds no textures).
bool texturePageInstall(int slot, int page, uint8_t* segmentBase, uint32_t size);
int texturePageCount(int slot);
_texture* texturePageTexture(int slot, int index);
