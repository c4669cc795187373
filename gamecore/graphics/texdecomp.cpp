// Texture page decompression: the thread that decodes requested textures
// into the main-memory cache, the Huffman-block and vector-quantised decoders,
// and the pieces they hand to the cache's slots.
#include <cstring>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/graphics/texture_internal.h"
#include "gamecore/kernel/engine.h"
#include "platform/dma.h"
#include "platform/gsregs.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/mainmem.h"

// Turns compressed textures into DMA chains that upload a palette and then rectangles of texels.
// texCacheData queues a request, texProcessDecompress wakes the thread, and the thread hands the
// request at the tail to one of two decoders. Both write to the scratchpad through decodeAppend;
// putBlockTo moves the bytes into linked cache slots, and decodeFinish publishes the chain in the
// texture. The Huffman decoder keeps its place in huff and returns when time or room runs out,
// while the vector decoder sleeps inside its call. They share decodeOut, so one texture is decoded
// at a time.
DecodeOutput decodeOut;
// The codebook of the vector-quantised texture being decoded: four values per vector.
uint8_t huffmanTemp[65536 * 4];
// The prepared code table: first codes (halved, for the compare) and subtrahends.
uint32_t gbits[32];
// What to subtract from a code to get its value, one entry per code length from gl0 upwards.
int32_t gsubtracts[33];

namespace {

// The scratchpad holds the output up to here and the first-level code table after.
constexpr uint32_t kOutputLimit = 15360;
// The table's 256 entries of 4 bytes run from 15360 to 16383, the end of the 16 KB scratchpad, so
// output must not pass this point.
constexpr uint32_t kTableOffset = 15360;
// A row of 40 blocks takes 10240 bytes. With the 4096 that decodeFlush may leave and an 80-byte
// rectangle header that is 14416, still below kOutputLimit.
constexpr int kMaxRowBlocks = 40;

uint8_t* spr() { return hostScratchpad(); }

bool lockRequested() { return textureUncompBufferLocked != 0; }
uint32_t startLimit() { return engineFullFrameMode ? kDecodeStartLimit30 : kDecodeStartLimit60; }
uint32_t stopLimit() { return engineFullFrameMode ? kDecodeStopLimit30 : kDecodeStopLimit60; }

uint32_t read32(uint32_t address) {
  uint32_t v;
  std::memcpy(&v, hostMainMemPointer(address, 4), 4);
  return v;
}

// Thrown by the readers and table checks below and caught in huffmanDecodeStep and vqDecompress,
// which give the texture up.
struct Corrupt {
  const char* why;
};

[[noreturn]] void corrupt(const char* why) { throw Corrupt{why}; }

void writeQ(uint8_t* at, uint64_t lo, uint64_t hi) {
  std::memcpy(at, &lo, 8);
  std::memcpy(at + 8, &hi, 8);
}

// Palette transfer and the texel destination: 72 quadwords.
void writeChainHeader(const uint8_t* palette, int width) {
  // The layout is 6 quadwords of palette setup, 64 of palette and 2 that set the texel
  // destination.
  uint8_t* q = decodeAppend(72 * 16);
  writeQ(q, gsGifTag(4, false, false, 0, GS_GIF_PACKED, 1), kGsGifRegsAD);
  writeQ(q + 16, gsBitbltbuf(0, 0, GS_PSMCT32, 0, 1, GS_PSMCT32), GS_BITBLTBUF);
  writeQ(q + 32, 0, GS_TRXPOS);
  writeQ(q + 48, gsTrxreg(16, 16), GS_TRXREG);
  writeQ(q + 64, 0, GS_TRXDIR);
  writeQ(q + 80, gsGifTag(64, false, false, 0, GS_GIF_IMAGE, 0), 0);
  std::memcpy(q + 96, palette, 1024);
  writeQ(q + 1120, gsGifTag(1, false, false, 0, GS_GIF_PACKED, 1), kGsGifRegsAD);
  // Texels are 8 bits but are sent as 32-bit pixels, where a buffer unit of 64 pixels covers 128
  // texels across. A width of 200 gives 2.
  uint32_t dbw = static_cast<uint32_t>((width + 127) / 128);
  writeQ(q + 1136, gsBitbltbuf(0, 0, GS_PSMCT32, 0, dbw, GS_PSMCT32), GS_BITBLTBUF);
}

// One rectangle's transfer header.
void writeRectHeader(int x0, int y0, int blocksX, int blocksY) {
  uint8_t* q = decodeAppend(80);
  writeQ(q, gsGifTag(3, false, false, 0, GS_GIF_PACKED, 1), kGsGifRegsAD);
  // A block of 16 x 16 texels is 256 bytes, sent as 8 x 8 pixels of 32 bits. A rectangle of 2 x 3
  // blocks is thus 16 x 24 pixels and 96 quadwords.
  writeQ(q + 16, gsTrxreg(8u * blocksX, 8u * blocksY), GS_TRXREG);
  writeQ(q + 32, gsTrxpos(0, 0, 8u * x0, 8u * y0), GS_TRXPOS);
  writeQ(q + 48, 0, GS_TRXDIR);
  writeQ(q + 64, gsGifTag(static_cast<uint32_t>(16 * blocksX * blocksY), true, false, 0, GS_GIF_IMAGE, 0), 0);
}

// A block's 256 texels into block column c of a row of `across` blocks.
void unscrambleInto(uint8_t* row, int c, int across, const uint8_t* block) {
  // Each block is 8 lines of 32 bytes, and the lines of neighbouring blocks interleave across the
  // row. For c = 1, across = 3 and j = 33 the byte goes to 32 + 96 + 1 = 129.
  for (int j = 0; j < 256; ++j) row[32 * c + (j >> 5) * 32 * across + (j & 31)] = block[unscrambleTable[j]];
}

// Frees what a stopped or refused texture had written.
void abandon(_texture* t) {
  if (t) uncompFreeChain(t);
  decodeOut = DecodeOutput();
  texDecodeStarted = nullptr;
}

// ---- bit readers -----------------------------------------------------------------
// Bits beyond the texture's data read as 0 when only looked at; taking them is
// a corrupt stream.

struct Bits16 {
  const _texture* t;
  uint32_t start = 0, words = 0, pos = 0;
  Bits16(const _texture* tex, uint32_t address) : t(tex), start(address) {
    uint32_t end = textureDataEnd(tex, address);
    if (!end) corrupt("block stream outside the texture's data");
    words = (end - address) / 2;
  }
  uint32_t word(uint32_t k) const {
    if (k >= words) return 0;
    uint16_t v;
    std::memcpy(&v, hostMainMemPointer(start + 2 * k), 2);
    return v;
  }
  uint32_t peek16() const {
    // Two neighbouring words are joined so that 16 bits can start anywhere. At pos 20 this joins
    // words 1 and 2, shifts out 4 bits and keeps the next 16.
    uint32_t k = pos >> 4, shift = pos & 15;
    uint32_t both = word(k) << 16 | word(k + 1);
    return (both << shift) >> 16;
  }
  void take(uint32_t n) {
    pos += n;
    if (pos > words * 16) corrupt("block stream runs past the texture's data");
  }
};

struct Bits8 {
  uint32_t start = 0, bytes = 0, pos = 0;
  Bits8() = default;
  Bits8(const _texture* tex, uint32_t address, uint32_t bitOffset) : start(address), pos(bitOffset) {
    uint32_t end = textureDataEnd(tex, address);
    if (!end) corrupt("bit stream outside the texture's data");
    bytes = end - address;
  }
  uint32_t byte(uint32_t k) const { return k < bytes ? *static_cast<uint8_t*>(hostMainMemPointer(start + k)) : 0; }
  // 32 bits that start inside a byte reach into a fifth one, hence five bytes in a 64-bit value.
  // At bit 3 the shift is 5, and the cast drops the 3 bits already used.
  uint32_t peek32() const {
    uint64_t acc = 0;
    uint32_t k = pos >> 3;
    for (int i = 0; i < 5; ++i) acc = acc << 8 | byte(k + i);
    return static_cast<uint32_t>(acc >> (8 - (pos & 7)));
  }
  uint32_t read(uint32_t n) {
    // Without this, n = 0 would shift a 32-bit value by 32, which is undefined.
    if (n == 0) return 0;
    uint32_t v = peek32() >> (32 - n);
    take(n);
    return v;
  }
  void take(uint32_t n) {
    pos += n;
    if (pos > bytes * 8) corrupt("bit stream runs past the texture's data");
  }
};

// ---- Huffman-block textures ---------------------------------------------------------

struct HuffmanState {
  // Where the decode stands between calls. A non-null tex means a texture is in hand, and a call
  // with another texture starts afresh.
  _texture* tex = nullptr;
  uint32_t header = 0;  // the code header
  uint32_t rect = 0;    // the rectangle being decoded
  // Set once the rectangle's transfer header is written, so a resumed call does not write it
  // twice.
  bool rectStarted = false;
  int y = 0;
  // Set when the rectangles are done; a later call then has the last flush left to do.
  bool finishing = false;
} huff;

// Reads the code header in place: 1024 bytes of palette, 8 successors for each of 256 values, the
// symbol count at 3072, the 16-bit symbols, then 72 bytes of offsets and the limits, both indexed
// by code length.
struct CodeHeader {
  uint32_t at;
  int32_t n;
  const uint8_t* successor() const { return static_cast<const uint8_t*>(hostMainMemPointer(at + 1024)); }
  uint32_t symbol(int32_t i) const {
    if (i < 0 || i >= n) corrupt("code index outside the symbol table");
    uint16_t v;
    std::memcpy(&v, hostMainMemPointer(at + 3076 + 2 * static_cast<uint32_t>(i)), 2);
    return v;
  }
  int32_t offset(int l) const { return static_cast<int32_t>(read32(at + 3076 + 2 * static_cast<uint32_t>(n) + 4 * l)); }
  // The largest code of length l. The compare is signed, so a negative limit matches no code.
  int32_t limit(int l) const { return static_cast<int32_t>(read32(at + 3076 + 2 * static_cast<uint32_t>(n) + 72 + 4 * l)); }
};

CodeHeader codeHeader(uint32_t at) { return CodeHeader{at, static_cast<int32_t>(read32(at + 3072))}; }

uint32_t* firstLevel() { return reinterpret_cast<uint32_t*>(spr() + kTableOffset); }

// For each 8-bit prefix the symbol and length of the code it starts with, if
// that code is 8 bits or shorter (length 0: look further; 31: no such code).
void buildFirstLevel(const CodeHeader& h) {
  uint32_t* table = firstLevel();
  for (uint32_t p = 0; p < 256; ++p) {
    table[p] = 0;
    for (int l = 1; l <= 8; ++l) {
      // The first l bits of the prefix. For p = 10110010 in binary and l = 3 the code is 101, or
      // 5.
      int32_t code = static_cast<int32_t>(p >> (8 - l));
      if (code > h.limit(l)) continue;
      int32_t index = h.offset(l) + code;
      // A bad index is recorded as 31 instead of thrown, because the stream may not contain that
      // prefix. The decoder raises the error when it meets one.
      table[p] = (index >= 0 && index < h.n) ? (h.symbol(index) | static_cast<uint32_t>(l) << 16) : 31u << 16;
      break;
    }
  }
}

void decodeHuffmanBlock(const _texture* t, const CodeHeader& h, uint32_t stream, uint8_t* out) {
  Bits16 bits(t, stream);
  const uint32_t* table = firstLevel();
  const uint8_t* successor = h.successor();
  // Starts at 0 for each block, and copies from before the block read 0, so a block decodes
  // without its neighbours.
  uint32_t prev = 0;
  for (int i = 0; i < 256; ++i) {
    uint32_t w = bits.peek16();
    uint32_t entry = table[w >> 8];
    uint32_t len = entry >> 16, sym = entry & 0xFFFF;
    if (len == 31) corrupt("code index outside the symbol table");
    if (len == 0) {
      // Codes of 9 to 16 bits are not in the table; the lengths are tried in rising order and the
      // first whose limit is not exceeded wins.
      for (int l = 9; l <= 16 && len == 0; ++l) {
        int32_t code = static_cast<int32_t>(w >> (16 - l));
        if (code <= h.limit(l)) {
          sym = h.symbol(h.offset(l) + code);
          len = static_cast<uint32_t>(l);
        }
      }
      if (len == 0) corrupt("no code matches the stream");
    }
    bits.take(len);
    // Symbols below 256 are texel values. 256 to 260 copy an earlier texel: left, above, above
    // left, above right, two to the left. 261 to 268 pick one of the eight successors stored for
    // the previous value. At i = 20, symbol 259 copies texel 5, one row up and one column right.
    uint32_t value;
    auto copy = [&](int back) { return i - back >= 0 ? out[i - back] : 0; };
    if (sym < 256) value = sym;
    else if (sym == 256) value = copy(1);
    else if (sym == 257) value = copy(16);
    else if (sym == 258) value = copy(17);
    else if (sym == 259) value = copy(15);
    else if (sym == 260) value = copy(2);
    else if (sym <= 268) value = successor[prev * 8 + (sym - 261)];
    else corrupt("symbol out of range");
    out[i] = static_cast<uint8_t>(value);
    prev = value;
  }
}

// The rectangle at `at`: x0, y0, x1, y1 (inclusive) and its block addresses.
struct Rect {
  // Block coordinates, stored as signed bytes; an x0 of -1 ends the list.
  int x0, y0, x1, y1;
  uint32_t blocks;  // address of the first block's stream address
  bool end;
};
Rect rectAt(uint32_t at) {
  const int8_t* c = static_cast<const int8_t*>(hostMainMemPointer(at));
  return Rect{c[0], c[1], c[2], c[3], at + 4, c[0] == -1};
}

// Decodes until done (1), or until time or room runs out (0), when the same call is made again to
// go on. It throws Corrupt on bad data.
int huffmanRun(_texture* t, bool unlimited) {
  if (t != huff.tex) {
    // A new texture: room first, then its palette and destination.
    uint32_t need = (static_cast<uint32_t>(t->uploadQwords) * 16 + 4095) / 4096 + 4;
    // Asked before huff changes, so a refusal leaves no trace and the next call starts over. For
    // 1000 quadwords, 16000 bytes, the request is 4 + 4 = 8.
    if (!uncompMakeRoom(static_cast<int>(need))) return 0;
    huff = HuffmanState();
    huff.tex = t;
    // The pixel data starts with the code header's address, followed by the first rectangle.
    huff.header = read32(t->pixelData);
    huff.rect = t->pixelData + 4;
    texDecodeStarted = t;
    decodeBegin(t);
    writeChainHeader(static_cast<const uint8_t*>(hostMainMemPointer(huff.header)), t->width);
  }
  CodeHeader h = codeHeader(huff.header);
  // Built on each call, resumed ones included, so the table need not survive in the scratchpad.
  buildFirstLevel(h);
  // A previous call may have stopped with output it could not place. That has to go out first,
  // since decodeAppend is fatal when the scratchpad overflows.
  if (!decodeFlush()) return 0;
  for (;;) {
    if (huff.finishing) break;
    Rect r = rectAt(huff.rect);
    if (r.end) {
      huff.finishing = true;
      break;
    }
    int across = r.x1 - r.x0 + 1;
    if (!huff.rectStarted) {
      writeRectHeader(r.x0, r.y0, across, r.y1 - r.y0 + 1);
      huff.rectStarted = true;
      huff.y = r.y0;
    }
    while (huff.y <= r.y1) {
      uint8_t* row = decodeAppend(static_cast<uint32_t>(256 * across));
      uint8_t block[256];
      for (int x = 0; x < across; ++x) {
        // Block addresses are listed row by row from the rectangle's own top left corner.
        uint32_t index = static_cast<uint32_t>((huff.y - r.y0) * across + x);
        decodeHuffmanBlock(t, h, read32(r.blocks + 4 * index), block);
        unscrambleInto(row, x, across, block);
      }
      // Counted before the returns below, so a resumed call does not decode this row again.
      ++huff.y;
      decodeSpend(across);
      if (!decodeFlush()) return 0;
      if (!unlimited && !lockRequested() && decodeOverBudget()) return 0;
    }
    // The next rectangle follows this one's address list: 3 x 2 blocks take 4 + 24 = 28 bytes.
    huff.rect = r.blocks + 4 * static_cast<uint32_t>(across * (r.y1 - r.y0 + 1));
    huff.rectStarted = false;
  }
  if (!decodeFinish()) return 0;
  huff = HuffmanState();
  texDecodeStarted = nullptr;
  return 1;
}

// ---- vector-quantised textures -----------------------------------------------------------

// The prepared table: how many code lengths it has and the shortest.
int gcount = 0;
// Length of the shortest code; entry i of the prepared table belongs to length gl0 + i. Zero means
// a table without codes.
int gl0 = 0;

// Checks a table of the vector-quantised format.
uint32_t checkTable(const _texture* t, uint32_t at) {
  // A table is its shortest code length, then pairs of first code and first value, one per length,
  // ended by a pair whose second word is all ones. The result is its size in bytes. skipHuffman
  // and processHuffman do no bounds checks, so this has to run before them.
  if (!textureDataHolds(t, at, 4)) corrupt("code table outside the texture's data");
  uint32_t l0 = read32(at);
  if (l0 == 0) return 4;
  if (l0 > 31) corrupt("code length out of range");
  uint32_t previous = 0;
  for (uint32_t i = 0;; ++i) {
    uint32_t pair = at + 4 + 8 * i;
    if (!textureDataHolds(t, pair, 8)) corrupt("code table outside the texture's data");
    uint32_t first = read32(pair), off = read32(pair + 4);
    if (off == 0xFFFFFFFFu) {
      if (i == 0) corrupt("code table without codes");
      return 4 + 8 * (i + 1);
    }
    if (l0 + i > 31) corrupt("code length out of range");
    // decodeVq takes the last entry that fits, which is right only if the first codes rise.
    if (i > 0 && first < previous) corrupt("code table out of order");
    previous = first;
  }
}

uint32_t decodeVq(Bits8& bits, uint32_t limit) {
  // A table without codes yields 0 and uses no bits.
  if (gcount == 0) return 0;
  uint32_t w = bits.peek32();
  int best = -1;
  for (int i = 0; i < gcount; ++i) {
    // Later matches replace earlier ones, so best ends at the longest code length whose first code
    // is not above the stream.
    if (gbits[i] <= (w >> 1)) best = i;
  }
  if (best < 0) corrupt("no code matches the stream");
  int l = gl0 + best;
  int64_t value = static_cast<int64_t>(w >> (32 - l)) - gsubtracts[best];
  bits.take(static_cast<uint32_t>(l));
  if (value < 0 || value >= limit) corrupt("decoded value out of range");
  return static_cast<uint32_t>(value);
}

// The smallest k for which 2^k exceeds count. Rectangle ends are exclusive and may equal count, so
// 8 blocks need 4 bits where 7 need 3.
int bitsFor(int count) {
  int k = 1;
  while ((1 << k) <= count) ++k;
  return k;
}

// The address a block reference names: inside the texture's page, through the
// page's pieces, or inside the resource.
uint32_t referenceAddress(const _texture* t, int slot, uint32_t offset) {
  if (slot >= 0) {
    // A page is kept in pieces of 128 KB that may lie apart. Offset 0x25000 is 0x5000 into piece
    // 1, and 0xFF marks a piece that is not there.
    uint32_t piece = offset >> 17;
    if (piece >= 128 || texturePageSegLoc[slot][piece] == 0xFF) corrupt("block reference outside the page");
    return hostMainMemAddress(texturePageSegBase[slot]) + texturePageSegLoc[slot][piece] * 131072u +
           (offset & 0x1FFFF);
  }
  (void)t;
  return 0;
}

// A block is 8 x 8 vectors, each covering 2 x 2 texels.
void decodeVqBlock(Bits8& bits, uint32_t vectors, const _texture* t, int bx, int by, uint8_t* out) {
  std::memset(out, 0, 256);
  for (int cy = 0; cy < 8; ++cy) {
    for (int cx = 0; cx < 8; ++cx) {
      // Vectors wholly beyond the texture's edge are not in the stream: no bits are read and the
      // texels stay 0. At width 20, block column 1 has codes for cx 0 and 1.
      if (bx * 16 + cx * 2 >= t->width || by * 16 + cy * 2 >= t->height) continue;
      uint32_t v = decodeVq(bits, vectors);
      const uint8_t* e = huffmanTemp + 4 * v;
      uint8_t* o = out + (cy * 2) * 16 + cx * 2;
      o[0] = e[0];
      o[1] = e[1];
      o[16] = e[2];
      o[17] = e[3];
    }
  }
}

// Sleeps until the next wake-up while no slot can be had.
void flushOrWait(bool last) {
  while (!(last ? decodeFinish() : decodeFlush())) hostThreadSleep();
}

// Returns 0 when there is no room at the start. After that it sleeps inside the call for time or
// slots, so its state stays on the thread's stack.
int vqRun(_texture* t, int page) {
  uint32_t extentEnd = textureDataEnd(t, t->pixelData);
  if (!extentEnd) corrupt("data outside the texture's data");
  int slot = -1;
  // The slot stays -1 if the page is not loaded; block references then count from the texture's
  // own data.
  if (page >= 0 && page < 40000 && texturePageTable[page] != 255) slot = texturePageTable[page];
  texDecodeStarted = t;
  if (!uncompMakeRoom(64)) {
    texDecodeStarted = nullptr;
    return 0;
  }
  decodeBegin(t);
  uint32_t c = read32(t->pixelData);
  if (!textureDataHolds(t, c, 4)) corrupt("codebook outside the texture's data");
  uint16_t counts[2];
  std::memcpy(counts, hostMainMemPointer(c), 4);
  uint32_t paletteCount = counts[0], vectors = counts[1];
  if (!textureDataHolds(t, c + 4, 4 * paletteCount)) corrupt("palette outside the texture's data");
  // The palette in the GS's 256-colour arrangement: bits 3 and 4 of the index exchanged.
  uint8_t palette[1024] = {};
  for (uint32_t i = 0; i < 256 && i < paletteCount; ++i) {
    uint32_t r = i >> 4, u = i & 15;
    // Index 8 goes to position 16 and index 16 to position 8. Colours missing from the data stay
    // 0.
    uint32_t pos = (u & 7) + 32 * (r >> 1) + 8 * (r & 1) + 16 * (u >> 3);
    std::memcpy(palette + 4 * pos, hostMainMemPointer(c + 4 + 4 * i), 4);
  }
  writeChainHeader(palette, t->width);
  decodeWaitForBudget();
  // The tables lie back to back after the palette, so each is checked before the next one's
  // address is worked out from it.
  uint32_t t1At = c + 4 + 4 * paletteCount;
  checkTable(t, t1At);
  uint32_t t2At = skipHuffman(t1At);
  checkTable(t, t2At);
  uint32_t bookAt = skipHuffman(t2At);
  // With no vectors and an index table without codes, each lookup reads vector 0, which must not
  // hold the last texture's data.
  std::memset(huffmanTemp, 0, 4);
  processHuffman(t1At);
  Bits8 book(t, bookAt, 0);
  for (uint32_t v = 0; v < vectors; ++v) {
    // Components are bytes, hence the limit of 256. The vector count is 16 bits, so huffmanTemp
    // has room for the largest.
    for (int k = 0; k < 4; ++k) huffmanTemp[4 * v + k] = static_cast<uint8_t>(decodeVq(book, 256));
    // Every 64 vectors count as one block of work, and the time limit is looked at.
    if ((v & 63) == 63) {
      decodeSpend(1);
      decodeWaitForBudget();
    }
  }
  // Replaces the table prepared for the codebook, so the whole codebook must have been read by
  // now.
  processHuffman(t2At);
  if (gcount && vectors == 0) corrupt("vector indices without vectors");
  const int blocksX = (t->width + 15) / 16, blocksY = (t->height + 15) / 16;
  const int bx = bitsFor(blocksX), by = bitsFor(blocksY);
  // The image's bit stream starts right after the codebook's address.
  Bits8 image(t, t->pixelData + 4, 0);
  uint8_t block[256];
  for (;;) {
    int x0 = static_cast<int>(image.read(static_cast<uint32_t>(bx)));
    int y0 = static_cast<int>(image.read(static_cast<uint32_t>(by)));
    int x1 = static_cast<int>(image.read(static_cast<uint32_t>(bx)));
    int y1 = static_cast<int>(image.read(static_cast<uint32_t>(by)));
    // An end left of the start closes the list; an empty rectangle is skipped.
    if (x1 < x0) break;
    if (x1 == x0 || y1 <= y0) continue;
    if (x1 > blocksX || y1 > blocksY || x1 - x0 > kMaxRowBlocks) corrupt("rectangle outside the texture");
    const int across = x1 - x0;
    writeRectHeader(x0, y0, across, y1 - y0);
    for (int y = y0; y < y1; ++y) {
      decodeWaitForBudget();
      uint8_t* row = decodeAppend(static_cast<uint32_t>(256 * across));
      for (int x = x0; x < x1; ++x) {
        if (image.read(1)) {
          uint32_t r = image.read(24);
          // A reference counts in bits: the upper 21 give the byte and the lower 3 the bit within
          // it.
          uint32_t at = slot >= 0 ? referenceAddress(t, slot, r >> 3) : t->pixelData + (r >> 3);
          Bits8 stored(t, at, r & 7);
          stored.take(1);  // the stored block's own reference bit
          decodeVqBlock(stored, vectors, t, x, y, block);
        } else {
          decodeVqBlock(image, vectors, t, x, y, block);
        }
        unscrambleInto(row, x - x0, across, block);
      }
      decodeSpend(across);
      flushOrWait(false);
    }
  }
  flushOrWait(true);
  texDecodeStarted = nullptr;
  return 1;
}

}  // namespace

// ---- output into the cache -------------------------------------------------------------

void decodeBegin(_texture* owner) {
  decodeOut = DecodeOutput();
  decodeOut.owner = owner;
}

uint8_t* decodeAppend(uint32_t bytes) {
  // Fatal, since going on would overwrite the code table. Callers flush between rows to stay below
  // the limit.
  if (decodeOut.pending + bytes > kOutputLimit) hostFatal("texture decode: output overruns the scratchpad\n");
  // The pointer holds until the next putBlockTo, which moves the pending bytes down.
  uint8_t* at = spr() + decodeOut.pending;
  decodeOut.pending += bytes;
  return at;
}

// Moves one slot's worth of pending output into the cache and links it to the chain. When no slot
// can be taken it returns false with nothing changed, so the call can be repeated.
bool putBlockTo(bool last) {
  int k = -1;
  for (int examined = 0; examined < kUncompSlots; ++examined) {
    int c = (uncompSpin + examined) % kUncompSlots;
    // Slots of the texture being decoded are passed over; taking one would free the chain under
    // construction.
    if (uncompSlotTakeable(c) && uncompMap[c].owner != decodeOut.owner) {
      k = c;
      break;
    }
  }
  if (k < 0) return false;
  // Frees the old owner's whole chain, as a chain with one slot missing could not be uploaded.
  if (uncompMap[k].owner) uncompFreeChain(uncompMap[k].owner);
  uint8_t* slot = uncompSlot(k);
  uint32_t n = decodeOut.pending < static_cast<uint32_t>(kUncompSlotData) ? decodeOut.pending : kUncompSlotData;
  uint32_t q = (n + 15) / 16;
  hostDmaClearStatus(1u << 8);
  hostDmaWrite(HostDmaChannel::FromScratchpad, HostDmaReg::Sadr, 0);
  // The first 16 bytes of a slot are kept for its DMA tag.
  hostDmaWrite(HostDmaChannel::FromScratchpad, HostDmaReg::Madr, hostMainMemAddress(slot + 16));
  hostDmaWrite(HostDmaChannel::FromScratchpad, HostDmaReg::Qwc, q);
  hostDmaWrite(HostDmaChannel::FromScratchpad, HostDmaReg::Chcr, DMA_CHCR_STR);
  uncompMap[k] = UncompMapEntry{decodeOut.owner, nullptr};
  // The copy must finish before the memmove below overwrites its source.
  hostDmaWait(HostDmaChannel::FromScratchpad);
  std::memmove(spr(), spr() + n, decodeOut.pending - n);
  decodeOut.pending -= n;
  if (decodeOut.lastSlot >= 0) {
    uncompMap[decodeOut.lastSlot].next = &uncompMap[k];
    uint32_t address = hostMainMemAddress(slot);
    // Bytes 4 to 7 of a DMA tag hold its address, so this points the previous slot's tag at the
    // new one.
    std::memcpy(uncompSlot(decodeOut.lastSlot) + 4, &address, 4);
  } else {
    decodeOut.firstSlot = k;
  }
  // A NEXT tag starts with address 0, which is filled in when the following slot is taken.
  uint64_t tag = (last && decodeOut.pending == 0) ? hostDmaTag(DMA_TAG_RET, q, 0) : hostDmaTag(DMA_TAG_NEXT, q, 0);
  writeQ(slot, tag, 0);
  decodeOut.lastSlot = k;
  uncompSpin = (k + 1) % kUncompSlots;
  return true;
}

void putBlock(bool last) {
  if (!putBlockTo(last)) hostFatal("texture decode: no cache slot is free\n");
}

// Leaves up to 4096 bytes pending. After a false result the unplaced bytes stay in the scratchpad
// for the next try.
bool decodeFlush() {
  while (decodeOut.pending > 4096) {
    if (!putBlockTo(false)) return false;
  }
  return true;
}

bool decodeFinish() {
  while (decodeOut.pending > static_cast<uint32_t>(kUncompSlotData)) {
    if (!putBlockTo(false)) return false;
  }
  if (decodeOut.pending > 0) {
    if (!putBlockTo(true)) return false;
  } else if (decodeOut.lastSlot >= 0) {
    // The last piece went out whole: its tag becomes the return.
    uint8_t* s = uncompSlot(decodeOut.lastSlot);
    uint64_t tag;
    std::memcpy(&tag, s, 8);
    // Bits 28 to 30 hold the tag's id; the length beside it is kept.
    tag = (tag & ~(7ull << 28)) | static_cast<uint64_t>(DMA_TAG_RET) << 28;
    std::memcpy(s, &tag, 8);
  }
  // Set once the chain is complete, because the thread treats a texture with an uploadChain as
  // done.
  decodeOut.owner->uploadChain = hostMainMemAddress(uncompSlot(decodeOut.firstSlot));
  decodeOut = DecodeOutput();
  return true;
}

// ---- time -----------------------------------------------------------------------------

void decodeSpend(int blocks) {
  // A virtual clock does not move while decoding runs, so the work is charged by hand for the time
  // limits to take effect.
  if (blocks > 0 && hostKernelClockMode() == HostClockMode::Virtual) hostClockAdvance(blocks * kDecodeBlockNanos);
}

bool decodeOverBudget() { return hostTimer0Read() > stopLimit(); }

// A requested lock ends the wait, so the texture in hand is finished regardless of the limit.
void decodeWaitForBudget() {
  while (!lockRequested() && decodeOverBudget()) hostThreadSleep();
}

// ---- the decoders' entries ------------------------------------------------------------

int huffmanDecodeStep(_texture* t, bool unlimited) {
  // Passes on 1 for done and 0 for go on later; corrupt data gives -1.
  try {
    return huffmanRun(t, unlimited);
  } catch (const Corrupt& c) {
    hostPrintf("texture at %x: corrupt data (%s); not drawn\n", hostMainMemAddress(t), c.why);
    abandon(t);
    huff = HuffmanState();
    t->initMark = 0;  // refused for good: not asked for again, not drawn
    return -1;
  }
}

void huffmanDecodeReset() {
  if (huff.tex) abandon(huff.tex);
  huff = HuffmanState();
}

void processHuffman(uint32_t table) {
  auto word = [&](int k) { return read32(table + 4 * static_cast<uint32_t>(k)); };
  gl0 = static_cast<int>(word(0));
  gcount = 0;
  // Counts the lengths up to the closing pair; a shortest length of 0 leaves the count at 0.
  for (int i = 0; gl0 && i < 32 && word(2 + 2 * i) != 0xFFFFFFFFu; ++i) gcount = i + 1;
  // The first codes halved (codes are at most 31 bits, so the low bit is 0
  // and the halves compare as the codes do), padded for the compare.
  for (int i = 0; i < 32; ++i) gbits[i] = i < gcount ? word(1 + 2 * i) >> 1 : 0x7FFFFFFFu;
  for (int i = 0; i < gcount; ++i) {
    int l = gl0 + i;
    // 32-bit arithmetic that wraps, as the console's does.
    gsubtracts[i] = static_cast<int32_t>((word(1 + 2 * i) >> (32 - l)) - word(2 + 2 * i));
  }
  gsubtracts[32] = 33 - gl0;
}

uint32_t skipHuffman(uint32_t table) {
  if (read32(table) == 0) return table + 4;
  uint32_t i = 0;
  while (read32(table + 4 * (2 + 2 * i)) != 0xFFFFFFFFu) ++i;
  // Steps over the length word, i pairs and the closing pair: two lengths give 4 x 7 = 28 bytes.
  return table + 4 * (3 + 2 * i);
}

int vqDecompress(_texture* t, int page) {
  try {
    return vqRun(t, page);
  } catch (const Corrupt& c) {
    hostPrintf("texture at %x: corrupt data (%s); not drawn\n", hostMainMemAddress(t), c.why);
    abandon(t);
    t->initMark = 0;  // refused for good: not asked for again, not drawn
    return -1;
  }
}

void vqDecodeReset() {
  if (decodeOut.owner) abandon(decodeOut.owner);
  texDecodeStarted = nullptr;
}

// ---- the thread ---------------------------------------------------------------------------

void texDecompressThread(void*) {
  // Does no work until the first wake-up.
  hostThreadSleep();
  for (;;) {
    bool lock = lockRequested();
    // With a lock requested, the texture in hand is finished without a time limit.
    if (lock && huff.tex) {
      // The request stays at the tail while its texture is in progress, so it is removed here if
      // it is still there.
      _texture* t = huff.tex;
      int done = huffmanDecodeStep(t, true);
      if (done == 0) {
        hostThreadSleep();  // no room yet
      } else if (decodeQTail != decodeQHead && decodeQ[decodeQTail].texture == t) {
        decodeQTail = (decodeQTail + 1) % kDecodeQueueEntries;
      }
      continue;
    }
    bool empty = decodeQHead == decodeQTail;
    if (empty || lock || hostTimer0Read() > startLimit()) {
      // Running out of time does not clear the flag, because requests are still waiting.
      if (empty || lock) texturesAreDecompressing = 0;
      hostThreadSleep();
      continue;
    }
    DecodeRequest& r = decodeQ[decodeQTail];
    _texture* t = r.texture;
    int done;
    // A request that is void, already decoded or in neither format is simply dropped, which also
    // takes care of duplicates.
    if (!t || t->uploadChain || !(t->flags & (TEX_FLAG_VQ | TEX_FLAG_HUFFMAN))) {
      done = 1;
    } else if (t->flags & TEX_FLAG_VQ) {
      done = vqDecompress(t, r.argument);
    } else {
      done = huffmanDecodeStep(t, false);
    }
    // A refused texture, -1, leaves the queue like a finished one, so it cannot block those behind
    // it.
    if (done != 0) {
      decodeQTail = (decodeQTail + 1) % kDecodeQueueEntries;
    } else {
      // Out of time or of room: go on at the next wake-up.
      hostThreadSleep();
    }
  }
}

// Starts the thread from its entry again but leaves the queue, huff and decodeOut as they are.
// Called on the decoder thread itself it does nothing, since the thread would end before it could
// be restarted.
void texRestartThread() {
  if (decompressThreadid < 0) return;
  if (hostThreadSelf() == decompressThreadid) return;
  hostThreadTerminate(decompressThreadid);
  hostThreadStart(decompressThreadid, nullptr);
}

void texTerminateThread() {
  if (decompressThreadid >= 0 && hostThreadSelf() != decompressThreadid) hostThreadTerminate(decompressThreadid);
}

// The thread is stopped before it is deleted, and the id of -1 makes later calls do nothing.
void texLetGoThread() {
  texTerminateThread();
  if (decompressThreadid >= 0) hostThreadDelete(decompressThreadid);
  decompressThreadid = -1;
}

// Clears the bookkeeping without freeing slots or stopping the thread; its id is simply dropped.
void texDecodingForget() {
  huff = HuffmanState();
  decodeOut = DecodeOutput();
  texDecodeStarted = nullptr;
  decodeQHead = decodeQTail = 0;
  texturesAreDecompressing = 0;
  decompressThreadid = -1;
}

void texCacheData(_texture* t, int argument) {
  if (!t || t->initMark != TEX_INIT_MARK) return;
  // One entry stays free so that equal indices mean an empty queue. When the queue is full the
  // request is dropped without notice.
  if ((decodeQHead + 1) % kDecodeQueueEntries == decodeQTail) return;
  decodeQ[decodeQHead] = DecodeRequest{t, argument};
  decodeQHead = (decodeQHead + 1) % kDecodeQueueEntries;
  texturesAreDecompressing = 1;
}

void texProcessDecompress() {
  if (texDecodeStarted) texDecodeStarted->drawFrame = drawFrameNm;
  uint32_t before = hostTimer0Read();
  if (decompressThreadid >= 0) hostThreadWakeup(decompressThreadid);
  // Covers what passes until the wake-up call returns, including decoding if the thread runs at
  // once.
  texLastDecompressionTime = hostTimer0Read() - before;
}

bool texIsDecompressing() { return texturesAreDecompressing != 0; }
bool texIsLoading() { return texturesAreDecompressing != 0 || texturesAreLoading != 0; }
