/*
 * Builds texture resources and pages with the writers, takes them through initialisation, decoding
 * and the draw lists, and compares the resulting frame pixels with the texels they were built
 * from. A resource is copied into the arena and initialised in place; a compressed one must then
 * be queued and given wake-ups of the decompression code until its upload chain exists, and only
 * then can it be drawn. The tests share global state with the code they drive: the ring of
 * textures in video memory, the decode queue, the decompression buffer's slot map and the frame
 * counter. That is why the fixture resets part of it before each test and allocates and frees the
 * buffer around each body. Other tests damage the data, run the timer past its limits or lend the
 * buffer out, and check what is refused, postponed or dropped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamecore/graphics/texture_internal.h"
#include "tests/gamecore/graphics/draw_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/graphics/texture_writer.h"

namespace {

using toolwriters::Bytes;
using toolwriters::PageTexture;
using toolwriters::TexturePixels;

// The multiplier is odd, so modulo 2^24 no two of the 256 indices share a colour, and a wrongly
// decoded index shows up as a wrong pixel. Index 1 gives 0x8013253B; the top byte is 0x80 for
// every index.
uint32_t paletteColour(int i) { return 0x80000000u | ((static_cast<uint32_t>(i) * 0x03050Bu + 0x102030u) & 0xFFFFFFu); }

// Calls index(x, y) row by row and keeps the low byte of each result. The parameter is a plain
// function pointer, so a lambda passed here cannot capture anything.
TexturePixels indexed8(int w, int h, int (*index)(int, int)) {
  TexturePixels p;
  p.kind = TexturePixels::Indexed8;
  p.width = w;
  p.height = h;
  p.function = 1;
  for (int i = 0; i < 256; ++i) p.colours.push_back(paletteColour(i));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.indices.push_back(static_cast<uint8_t>(index(x, y)));
  return p;
}

// Blocks 0 and 1 of a row are the same; block 2 differs, and with a width of
// 40 lies partly outside the texture.
int pattern(int x, int y) { return ((x & 15) * 3 + (y & 15) * 5 + ((x >> 4) == 2 ? 1 : 0)) & 63; }

// Each row starts two indices further on than the one above, so row 1 begins 2, 3, 4 and a shifted
// or swapped row does not match. The palette takes every seventh colour of paletteColour(), up to
// index 105.
TexturePixels indexed4(int w, int h) {
  TexturePixels p;
  p.kind = TexturePixels::Indexed4;
  p.width = w;
  p.height = h;
  p.function = 1;
  for (int i = 0; i < 16; ++i) p.colours.push_back(paletteColour(i * 7));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.indices.push_back(static_cast<uint8_t>((x + 2 * y) & 15));
  return p;
}

// Here colours holds one entry per texel instead of a palette, and indices stays empty. The column
// goes into the low byte and the row into the bits above it: texel (11, 9) is 0x8005ABBB.
TexturePixels rgba32(int w, int h) {
  TexturePixels p;
  p.width = w;
  p.height = h;
  p.function = 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.colours.push_back(0x80000000u | static_cast<uint32_t>(x * 0x11 + y * 0x1300 + 0x50000));
  return p;
}

// Texels are stored row by row without padding, so the same position finds the colour itself in a
// 32-bit texture and the palette index in the others.
uint32_t expected(const TexturePixels& p, int x, int y) {
  size_t i = static_cast<size_t>(y * p.width + x);
  return p.kind == TexturePixels::Rgba32 ? p.colours[i] : p.colours[p.indices[i]];
}

// Gives each test a frame, a decompression buffer and an arena for resources. Work on textures
// belongs inside go(), because the buffer exists only while its body runs.
class Textures : public GraphicsRun {
 protected:
  // The queue indices and buffer flags are globals that outlive a fixture object, so they are put
  // back here. Equal head and tail make the decode queue empty.
  void SetUp() override {
    GraphicsRun::SetUp();
    memInit(hostMainMemBase() + 0x400000, 0x1000000);
    textureUncompBufferLocked = 0;
    needToClearCacheBuffer = 1;
    decodeQHead = decodeQTail = 0;
  }
  // The buffer is allocated before the frame is set up and freed after the body. A failed ASSERT
  // in the body returns only from that lambda, so the buffer is still freed.
  void go(const std::function<void()>& body) {
    run([&] {
      textureAllocateCacheBuffer();
      setUpFrame(arena);
      body();
      textureFreeCacheBuffer();
    });
  }
  // For resources that must be accepted. A refusal is recorded as a failure but the pointer is
  // still returned, so tests of refused data copy and initialise the bytes themselves.
  _texture* resource(const Bytes& b) {
    _texture* t = arena.copy<_texture>(b);
    EXPECT_TRUE(textureInitTexture(t, static_cast<uint32_t>(b.size())));
    return t;
  }
  // A page placed in always-loaded slot 9 + n, as the world loader leaves it.
  _texture* page(const Bytes& b, int n, int index, int pageNumber) {
    uint8_t* block = static_cast<uint8_t*>(arena.take(static_cast<uint32_t>(b.size()), 256));
    std::memcpy(block, b.data(), b.size());
    int slot = 9 + n;
    // One entry for each 128 KB segment the page touches, rounded up, with 0xFF ending the list. A
    // page of 131073 bytes takes two segments, so the entries are 0, 1, 0xFF and so on.
    for (int k = 0; k < 128; ++k) texturePageSegLoc[slot][k] = k < static_cast<int>((b.size() + 131071) / 131072) ? static_cast<uint8_t>(k) : 0xFF;
    EXPECT_TRUE(texturePageInstall(slot, pageNumber, block, static_cast<uint32_t>(b.size())));
    return texturePageTexture(slot, index);
  }
  // Wakes the decompression thread at the start of a frame until the texture has its chain.
  static void decode(_texture* t, int pageNumber = -1, int frames = 8) {
    // Queues the texture once, then gives the decoder up to the given number of wake-ups. Setting
    // the timer to 0 gives each one a whole frame's time, and advancing drawFrameNm makes each
    // count as a new frame. The loop also ends quietly when no chain appears, as with corrupt
    // data, so callers that need one must check uploadChain.
    texCacheData(t, pageNumber);
    for (int i = 0; i < frames && !t->uploadChain; ++i) {
      hostTimer0Write(0);
      texProcessDecompress();
      ++drawFrameNm;
    }
  }
  // Draws the texture at (0, 0), one texel a pixel, through the draw lists.
  void draw(_texture* t) {
    // Clears the area first, so pixels left by an earlier draw cannot pass for this texture's.
    // Only these 64 x 64 pixels are cleared, which limits how much of a larger texture can be
    // compared.
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) hostGsWritePixel(GS_PSMCT32, 0, 1, x, y, 0);
    // A texture with neither palette flag, such as the 32-bit one, has to be added with the flag
    // that says there is no palette.
    int flags = (t->flags & (TEX_FLAG_PAL256 | TEX_FLAG_PAL16)) ? 0 : static_cast<int>(DRAW_FLAG_NO_PALETTE);
    ASSERT_NE(drawAddToList(spritePacket(arena, 0, 0, t->width, t->height, 0x80808080, true), 0, t, nullptr, flags), nullptr);
    drawStart();
    drawWaitFinished();
    ++drawFrameNm;
    // Ending the frame also empties the ring in video memory, so the next draw has to upload its
    // texture again instead of finding an old copy.
    texturePackDown();
  }
  // Every texel of the texture as the frame shows it.
  static int mismatches(const TexturePixels& p) {
    // Counts the differing pixels instead of stopping at the first, so a failure shows whether one
    // texel or the whole texture is wrong. Pixels outside the texture are not looked at.
    int bad = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) bad += framePixel(x, y) != expected(p, x, y);
    return bad;
  }
  TestArena arena{0x1800000, 0x600000};
};

TEST_F(Textures, UnscrambleTableAgreesWithTheGsLayout) {
  makeUnscrambleTable();
  // The first entries, written out by hand, pin the table itself; the loop below then checks all
  // 256 against the address functions.
  EXPECT_EQ((std::vector<int>(unscrambleTable, unscrambleTable + 8)), (std::vector<int>{0, 36, 8, 44, 1, 37, 9, 45}));
  // Position j of a 16 x 16 block written as 8 x 8 pixels of 32 bits is where
  // the GS keeps the 8-bit texel that the table names.
  for (int j = 0; j < 256; ++j) {
    // Position 1 names texel 36, which is x 4, y 2 of the 8-bit block, and must have the address
    // of byte 1 of 32-bit pixel (0, 0). Position 4 names texel 1, and must be byte 0 of pixel (1,
    // 0).
    int raster = unscrambleTable[j];
    uint32_t as8 = hostGsPixelByteAddress(GS_PSMT8, 0, 2, raster & 15, raster >> 4);
    uint32_t as32 = hostGsPixelByteAddress(GS_PSMCT32, 0, 1, (j >> 2) & 7, j >> 5) + (j & 3);
    ASSERT_EQ(as8, as32) << "position " << j;
  }
}

TEST_F(Textures, TheRingPlacesEvictsAndEmpties) {
  go([&] {
    std::vector<_texture*> t;
    // The ring is tested on bare 64-byte headers: only blockCount is filled in, and the results
    // are read from gsBlock and cacheIndex. A gsBlock of 0 means the texture is not in video
    // memory.
    for (int i = 0; i < 17; ++i) t.push_back(static_cast<_texture*>(arena.take(64)));
    t[0]->blockCount = 0;
    ASSERT_TRUE(textureCacheIn(t[0]));
    EXPECT_EQ(t[0]->gsBlock, textureBufferStartBlock);
    EXPECT_EQ(cache[t[0]->cacheIndex].end - cache[t[0]->cacheIndex].start, 1) << "0 blocks take one";
    // Fifteen fit; the sixteenth evicts the oldest...
    for (int i = 1; i < 15; ++i) {
      // The sizes are kept small so that the number of entries is the limit, not the space: one
      // block and fourteen times ten make 141 blocks, while the second half of this test places
      // 3700 at once.
      t[i]->blockCount = 10;
      ASSERT_TRUE(textureCacheIn(t[i]));
    }
    t[15]->blockCount = 10;
    ASSERT_TRUE(textureCacheIn(t[15]));
    EXPECT_EQ(t[0]->gsBlock, 0);
    EXPECT_NE(t[1]->gsBlock, 0);
    // ...unless that one is locked.
    textureLock(t[1]);
    // The next entry to give up is t[1]'s. While it is locked the request fails as a whole: t[16]
    // gets no place and t[1] keeps its own. After the unlock the same request succeeds.
    t[16]->blockCount = 10;
    EXPECT_FALSE(textureCacheIn(t[16]));
    EXPECT_EQ(t[16]->gsBlock, 0);
    EXPECT_NE(t[1]->gsBlock, 0);
    textureUnlock(t[1]);
    EXPECT_TRUE(textureCacheIn(t[16]));
    // A texture with no room above the newest wraps to the start, evicting what it covers.
    cacheClear();
    // t[0] covers blocks 0 to 2999 from the start and t[1] 3000 to 3699. The 500 blocks of t[2] do
    // not fit above that, so they go to 0 to 499, which overlaps t[0] but not t[1].
    t[0]->blockCount = 3000;
    t[1]->blockCount = 700;
    t[2]->blockCount = 500;
    ASSERT_TRUE(textureCacheIn(t[0]));
    ASSERT_TRUE(textureCacheIn(t[1]));
    ASSERT_TRUE(textureCacheIn(t[2]));
    EXPECT_EQ(t[2]->gsBlock, textureBufferStartBlock);
    EXPECT_EQ(t[0]->gsBlock, 0);
    EXPECT_NE(t[1]->gsBlock, 0);
    texturePackDown();
    for (_texture* x : t) EXPECT_EQ(x->gsBlock, 0);
  });
}

TEST_F(Textures, InitialisationHappensOnceAndRefusesBadOffsets) {
  go([&] {
    Bytes b = toolwriters::textureResource(rgba32(8, 8));
    _texture* t = resource(b);
    EXPECT_EQ(t->initMark, TEX_INIT_MARK);
    EXPECT_EQ(t->drawFrame, -1);
    // Initialisation has turned the data's offset from the start of the resource into a
    // main-memory address, here just after the 64-byte header.
    EXPECT_EQ(t->pixelData, hostMainMemAddress(t) + 64);
    // A second call must succeed and leave the header unchanged byte for byte. Its offsets are
    // addresses by now, so adding the base to them again would point them elsewhere.
    _texture before = *t;
    EXPECT_TRUE(textureInitTexture(t, static_cast<uint32_t>(b.size())));
    EXPECT_EQ(std::memcmp(&before, t, sizeof before), 0);

    struct Case {
      const char* what;
      Bytes bytes;
    };
    Bytes farData = b;
    toolwriters::setU32(farData, 16, 0x100000);
    Bytes shortUpload = toolwriters::textureResource(indexed8(16, 16, pattern));
    // A 16 x 16 texture needs 256 bytes of texels and 1024 of palette. Keeping 1024 bytes after
    // the header leaves it 256 short, although the header itself is intact.
    shortUpload.resize(64 + 0x400);
    Bytes huff = toolwriters::huffmanTextureResource(indexed8(40, 20, pattern));
    Bytes badRect = huff;
    // The rectangle is counted in blocks of 16 texels: a width of 40 spans columns 0 to 2, so 9
    // lies outside.
    badRect[64 + 4 + 2] = 9;  // x1 beyond the texture
    Bytes oddCount = huff;
    // The word at offset 64 leads to the Huffman tables, and the symbol count stands 3072 bytes
    // into them.
    toolwriters::setU32(oddCount, toolwriters::getU32(huff, 64) + 3072, 7);
    Bytes farBlock = huff;
    toolwriters::setU32(farBlock, 64 + 8, 0x7FFFFFF0);
    // A header whose own fields claim it was initialised (a draw frame, the
    // mark, main-memory addresses of its data) is read like any other.
    Bytes claims = b;
    claims[10] = 0xFB;
    claims[11] = 0xA7;
    toolwriters::setU32(claims, 16, 0);
    toolwriters::setU32(claims, 20, 0x1FFFF80);
    toolwriters::setU32(claims, 28, 0xFFFFFFFF);
    Bytes dataOverHeader = b;
    toolwriters::setU32(dataOverHeader, 16, 16);
    // At 40 bytes this is shorter than the 64-byte header, so it has to be refused on its size,
    // whatever its fields hold.
    Bytes tiny(b.begin(), b.begin() + 40);
    tiny[10] = 0xFB;
    tiny[11] = 0xA7;
    const Case cases[] = {{"claims to be initialised", claims},
                          {"data over its own header", dataOverHeader},
                          {"smaller than a header", tiny},
                          {"data beyond the resource", farData},
                          {"upload cut short", shortUpload},
                          {"rectangle outside the texture", badRect},
                          {"odd symbol count", oddCount},
                          {"block beyond the resource", farBlock}};
    for (const Case& c : cases) {
      LogCapture log;
      _texture* x = arena.copy<_texture>(c.bytes);
      EXPECT_FALSE(textureInitTexture(x, static_cast<uint32_t>(c.bytes.size()))) << c.what;
      EXPECT_TRUE(log.contains("refused")) << c.what << ": " << log.text();
      // Some of the cases arrive with the mark already in their bytes, so a refusal has to leave
      // the header without it. The draw list goes by this too and returns null for the texture.
      EXPECT_NE(x->initMark, TEX_INIT_MARK) << c.what;
      EXPECT_EQ(drawAddToList(spritePacket(arena, 0, 0, 1, 1, 0, true), 0, x, nullptr, 0), nullptr) << c.what;
    }
    drawListClear();
  });
}

TEST_F(Textures, EveryFormReachesVideoMemoryAndIsSampledExactly) {
  go([&] {
    // Neither 40 nor 20 is a multiple of 16, so the right column and the bottom row of blocks are
    // cut off by the texture's edge, and the decoders must still place them correctly.
    const TexturePixels p8 = indexed8(40, 20, pattern);
    const TexturePixels p4 = indexed4(20, 12);
    const TexturePixels p32 = rgba32(12, 10);
    std::vector<PageTexture> pageTextures(4);
    pageTextures[0].pixels = p8;
    pageTextures[0].form = PageTexture::VectorQuantised;
    pageTextures[1].pixels = p8;
    pageTextures[1].form = PageTexture::Huffman;
    pageTextures[2].pixels = p8;
    pageTextures[2].form = PageTexture::VectorQuantised;
    pageTextures[2].emptyRectangleFirst = true;
    pageTextures[3].pixels = p4;
    std::vector<toolwriters::VqReport> reports;
    Bytes pg = toolwriters::texturePage(pageTextures, &reports);
    EXPECT_GT(reports[0].references, 0) << "the repeated blocks are referenced";
    // The order of the entries matters: page() installs the page in slot 9, and the entries after
    // it fetch textures 1 to 3 from that slot. A braced list is evaluated from first to last, so
    // the page is there in time.
    struct Case {
      const char* what;
      _texture* texture;
      const TexturePixels* pixels;
      int page;
    } cases[] = {
        {"32-bit", resource(toolwriters::textureResource(p32)), &p32, -1},
        {"8-bit", resource(toolwriters::textureResource(p8)), &p8, -1},
        {"4-bit", resource(toolwriters::textureResource(p4)), &p4, -1},
        {"Huffman", resource(toolwriters::huffmanTextureResource(p8)), &p8, -1},
        {"vector-quantised in a page", page(pg, 0, 0, 7), &p8, 7},
        {"Huffman in a page", texturePageTexture(9, 1), &p8, 7},
        {"vector-quantised with an empty rectangle", texturePageTexture(9, 2), &p8, 7},
        {"4-bit in a page", texturePageTexture(9, 3), &p4, 7},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_NE(c.texture, nullptr);
      ASSERT_EQ(c.texture->initMark, TEX_INIT_MARK);
      // Only the two compressed forms need the decoder; the others are drawn straight from their
      // resource data.
      if (c.texture->flags & (TEX_FLAG_VQ | TEX_FLAG_HUFFMAN)) {
        decode(c.texture, c.page);
        ASSERT_NE(c.texture->uploadChain, 0u);
      }
      draw(c.texture);
      EXPECT_EQ(mismatches(*c.pixels), 0);
    }
  });
}

// A Huffman texture of one block from symbols chosen by hand.
struct HandBlock {
  std::vector<int> symbols;
  std::vector<uint8_t> texels;
};

TEST_F(Textures, HuffmanSymbolsResolveAsTheFormatSays) {
  go([&] {
    TexturePixels shape = indexed8(16, 16, [](int, int) { return 0; });
    // One row of eight successors for each value the previous texel can have. Symbol 261 picks
    // entry 0 of the row, and the 269 symbols leave room up to 268 for entry 7.
    std::vector<std::vector<uint8_t>> successor(256, std::vector<uint8_t>(8, 0));
    successor[0] = {42, 1, 2, 3, 4, 5, 6, 7};
    successor[42] = {9, 43, 44, 45, 46, 47, 48, 49};
    successor[9] = {50, 51, 52, 53, 54, 55, 56, 57};
    // First: a successor of value 0 (the start of the block), then a copy
    // before the start (reads 0), literals, copies from the left and above,
    // and enough different literals that some codes are longer than 8 bits.
    std::vector<int> syms(256);
    // The value before the first texel counts as 0, so 261 takes entry 0 of row 0, which is 42.
    // The next 261 takes entry 0 of row 42, which is 9.
    syms[0] = 261;
    syms[1] = 261;  // successor 0 of 42 is 9
    syms[2] = 257;  // above: before the block's start, 0
    // Up to position 119 the symbols copy: 256 from the left, 257 from above at the start of each
    // row. From 120 on they are literals, 10 at position 120 up to 145 at 255, again with 257 at
    // each row start.
    for (int i = 3; i < 256; ++i) syms[i] = (i % 16 == 0) ? 257 : (i < 120 ? 256 : 10 + (i - 120));
    std::vector<uint8_t> want(256);
    want[0] = 42;
    want[1] = 9;
    want[2] = 0;
    // Works out the texels separately from the decoder. Positions 3 to 15 repeat the 0 of position
    // 2; position 16 copies 42 from position 0, and the left copies carry it along the row.
    for (int i = 3; i < 256; ++i) {
      if (syms[i] == 257) want[i] = want[i - 16 >= 0 ? i - 16 : 0];
      else if (syms[i] == 256) want[i] = want[i - 1];
      else want[i] = static_cast<uint8_t>(syms[i]);
    }
    // Counts the same symbols the texture is made from, to learn how long their codes get. Without
    // a code of more than 8 bits the decoder's slow path would go untested, hence the check below.
    toolwriters::HuffmanCode code = toolwriters::huffmanCodeFor([&] {
      std::vector<uint32_t> f(269, 0);
      for (int s : syms) ++f[static_cast<size_t>(s)];
      return f;
    }(), 16);
    int longest = 0;
    for (uint8_t l : code.lengths) longest = std::max<int>(longest, l);
    EXPECT_GT(longest, 8) << "the test needs codes of the slow path";
    Bytes b = toolwriters::huffmanTextureFromSymbols(shape, successor, {syms});
    _texture* t = resource(b);
    decode(t);
    ASSERT_NE(t->uploadChain, 0u);
    TexturePixels wantPixels = shape;
    wantPixels.indices = want;
    draw(t);
    EXPECT_EQ(mismatches(wantPixels), 0);
  });
}

TEST_F(Textures, CorruptStreamsStopOnlyThatTexture) {
  go([&] {
    const TexturePixels p8 = indexed8(40, 20, pattern);
    Bytes truncated = toolwriters::huffmanTextureResource(p8);
    // The first block's stream starts two bytes before the resource's end: the decoder runs out.
    toolwriters::setU32(truncated, 64 + 8, static_cast<uint32_t>(truncated.size() - 2));
    Bytes badIndex = toolwriters::huffmanTextureResource(p8);
    uint32_t h = toolwriters::getU32(badIndex, 64);
    uint32_t n = toolwriters::getU32(badIndex, h + 3072);
    // The symbols take two bytes each from h + 3076, and the offsets for each code length follow
    // them, four bytes apiece. With 20 symbols the entry for length 1 would be at h + 3120. An
    // offset of 5000 is beyond any list of at most 269 symbols.
    for (int l = 1; l <= 16; ++l) toolwriters::setU32(badIndex, h + 3076 + 2 * n + 4 * l, 5000);  // offsets past the symbols
    std::vector<PageTexture> pt(1);
    pt[0].pixels = p8;
    pt[0].form = PageTexture::VectorQuantised;
    Bytes vq = toolwriters::texturePage(pt);
    // The codebook's vector count drops to 1: the stream's indices go past it.
    uint32_t c = toolwriters::getU32(vq, toolwriters::getU32(vq, 64 + 16));
    // The count is 16 bits, low byte first, so these two bytes make it 1 and only index 0 stays
    // valid.
    vq[c + 2] = 1;
    vq[c + 3] = 0;
    LogCapture log;
    _texture* a = arena.copy<_texture>(truncated);
    // Initialisation accepts this texture, since its stream does begin inside the resource; the
    // damage shows only when the decoder reads on.
    ASSERT_TRUE(textureInitTexture(a, static_cast<uint32_t>(truncated.size())));
    _texture* b = resource(badIndex);
    _texture* v = page(vq, 0, 0, 3);
    _texture* good = resource(toolwriters::huffmanTextureResource(p8));
    // The three damaged textures are queued ahead of the good one, so it can get its chain only if
    // the decoder gives each of them up and moves on.
    texCacheData(a, -1);
    texCacheData(b, -1);
    texCacheData(v, 3);
    decode(good);
    EXPECT_NE(good->uploadChain, 0u) << "the queue goes on past the corrupt ones";
    // Giving up a texture takes back its mark as well, and that is what keeps it from being queued
    // or drawn later.
    for (_texture* bad : {a, b, v}) {
      EXPECT_EQ(bad->uploadChain, 0u);
      EXPECT_NE(bad->initMark, TEX_INIT_MARK);
    }
    EXPECT_EQ(texDecodeStarted, nullptr);
    EXPECT_TRUE(log.contains("corrupt data")) << log.text();
    // Refused textures are neither asked for again nor drawn.
    int head = decodeQHead;
    // An unchanged decodeQHead shows that the request added nothing to the queue.
    texCacheData(a, -1);
    EXPECT_EQ(decodeQHead, head);
    draw(good);
    EXPECT_EQ(mismatches(p8), 0);
  });
}

TEST_F(Textures, BlockReferencesReachBlocksStoredAtAnyBitOffset) {
  go([&] {
    // Vary the texture until one of its references points at a block stored
    // at bit offset 7.
    for (int seed = 0; seed < 64; ++seed) {
      // The lambda below becomes a plain function pointer and cannot capture the loop variable, so
      // it reads the seed from this static.
      static int s;
      s = seed;
      TexturePixels p = indexed8(48, 48, [](int x, int y) {
        int bx = x >> 4, by = y >> 4;
        // With few distinct blocks among the nine, the writer has repeats to refer back to. Seed 0
        // gives (bx + 3 * by) % 2, just two kinds.
        int block = (bx + by * 3) % (2 + s % 5);  // blocks repeat
        return ((x & 15) + (y & 15) * (1 + block) + s * (block + 1)) % (3 + s % 7);
      });
      std::vector<PageTexture> pt(1);
      pt[0].pixels = p;
      pt[0].form = PageTexture::VectorQuantised;
      std::vector<toolwriters::VqReport> reports;
      Bytes pg = toolwriters::texturePage(pt, &reports);
      bool seven = false;
      for (int o : reports[0].referencedBitOffsets) seven |= o == 7;
      if (!seven) continue;
      _texture* t = page(pg, seed % 8, 0, 100 + seed);
      decode(t, 100 + seed);
      ASSERT_NE(t->uploadChain, 0u);
      draw(t);
      EXPECT_EQ(mismatches(p), 0);
      return;
    }
    // If no seed gives such a reference the test fails, so the case cannot drop out unnoticed when
    // the writer's output changes.
    FAIL() << "no texture with a reference to bit offset 7";
  });
}

TEST_F(Textures, AnEmptyIndexTableFillsEveryBlockWithVectorZero) {
  go([&] {
    // With a single colour all blocks are alike, so one vector is enough and the writer leaves the
    // index table empty, which the report confirms. The decoder then has no indices to read and
    // must still fill all the blocks, including those cut off at 24 x 18.
    TexturePixels p = indexed8(24, 18, [](int, int) { return 77; });
    std::vector<PageTexture> pt(1);
    pt[0].pixels = p;
    pt[0].form = PageTexture::VectorQuantised;
    std::vector<toolwriters::VqReport> reports;
    Bytes pg = toolwriters::texturePage(pt, &reports);
    EXPECT_TRUE(reports[0].emptyIndexTable);
    _texture* t = page(pg, 0, 0, 5);
    decode(t, 5);
    draw(t);
    EXPECT_EQ(mismatches(p), 0);
  });
}

TEST_F(Textures, DecodingStopsAtTheTimerLimitsAndResumesNextFrame) {
  go([&] {
    TexturePixels big = indexed8(256, 256, [](int x, int y) { return (x * 3 + y * 7) & 255; });
    _texture* t = resource(toolwriters::huffmanTextureResource(big));
    texCacheData(t, -1);
    // Past the start limit (60 frames a second): no work is taken up.
    hostTimer0Write(kDecodeStartLimit60 + 1);
    texProcessDecompress();
    EXPECT_EQ(texDecodeStarted, nullptr);
    EXPECT_EQ(texLastDecompressionTime, 0u);
    // Just under it: rows are decoded until the stop limit is passed, then the
    // texture waits, in progress, for the next wake-up.
    hostTimer0Write(kDecodeStartLimit60);
    texProcessDecompress();
    EXPECT_EQ(texDecodeStarted, t);
    EXPECT_EQ(t->uploadChain, 0u);
    EXPECT_GT(hostTimer0Read(), kDecodeStopLimit60);
    // The time counts from the start of this wake-up, not from zero. Work began exactly at the
    // start limit and ran past the stop limit, so it must exceed the distance between the two.
    EXPECT_GT(texLastDecompressionTime, kDecodeStopLimit60 - kDecodeStartLimit60);
    EXPECT_LT(texLastDecompressionTime, 2000u) << "a few rows, not the whole texture";
    EXPECT_EQ(drawAddToList(spritePacket(arena, 0, 0, 1, 1, 0, true), 0, t, nullptr, 0), nullptr)
        << "not drawn before its chain is complete";
    EXPECT_TRUE(texIsDecompressing());
    // The next frame finishes it.
    ++drawFrameNm;
    hostTimer0Write(0);
    texProcessDecompress();
    EXPECT_NE(t->uploadChain, 0u);
    EXPECT_EQ(texDecodeStarted, nullptr);
    // One more wake-up, with nothing left to decode, comes before texIsDecompressing() is expected
    // to be false.
    hostTimer0Write(0);
    texProcessDecompress();
    EXPECT_FALSE(texIsDecompressing());
    draw(t);
    // The frame shows only the top left 64 x 64 texels of the 256 x 256 texture, so the expected
    // pixels are cut from the source, whose rows are 256 texels apart.
    EXPECT_EQ(mismatches(TexturePixels{TexturePixels::Indexed8, 64, 64, big.colours, [&] {
                std::vector<uint8_t> v;
                for (int y = 0; y < 64; ++y)
                  for (int x = 0; x < 64; ++x) v.push_back(big.indices[static_cast<size_t>(y * 256 + x)]);
                return v;
              }()}),
              0);
  });
}

TEST_F(Textures, LendingTheBufferWaitsTwoFrameEndsAndHandsItBackCleared) {
  go([&] {
    const TexturePixels p8 = indexed8(40, 20, pattern);
    _texture* t = resource(toolwriters::huffmanTextureResource(p8));
    decode(t);
    ASSERT_NE(t->uploadChain, 0u);
    // The buffer cannot be had at once after the request: locking returns null until
    // texturePackDown() has run twice, and callers have to ask again each frame.
    texturePrepareToLockCacheBuffer();
    EXPECT_EQ(textureLockCacheBuffer(), nullptr);
    texturePackDown();
    EXPECT_EQ(textureLockCacheBuffer(), nullptr);
    texturePackDown();
    uint8_t* buffer = static_cast<uint8_t*>(textureLockCacheBuffer());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(t->uploadChain, 0u) << "chains are dropped";
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[kUncompBufferBytes - 1], 0);
    // While lent, no decoding is taken up.
    buffer[100] = 0xEE;
    decode(t, -1, 2);
    EXPECT_EQ(t->uploadChain, 0u);
    textureReleaseCacheBuffer();
    // The next borrower, at once, finds it zeroed again.
    uint8_t* again = static_cast<uint8_t*>(textureLockCacheBufferImmediate());
    EXPECT_EQ(again, buffer);
    EXPECT_EQ(again[100], 0);
    textureReleaseCacheBuffer();
    // The request made while the buffer was lent may still be queued, so the queue is emptied and
    // decode() starts from a fresh one.
    decodeQHead = decodeQTail = 0;
    decode(t);
    EXPECT_NE(t->uploadChain, 0u);
  });
}

TEST_F(Textures, RecentlyDrawnChainsKeepTheirSlotsAndTheSearchForRoomIsBounded) {
  go([&] {
    // Every slot belongs to a texture drawn this frame.
    _texture* holder = static_cast<_texture*>(arena.take(64));
    // The holder is a bare header whose chain value only has to be nonzero. It is never drawn, so
    // nothing follows that value as an address.
    holder->drawFrame = drawFrameNm;
    holder->uploadChain = 1;
    // With every slot owned there is no free one, so the decoder can get room only by taking slots
    // from the holder.
    for (UncompMapEntry& m : uncompMap) m.owner = holder;
    const TexturePixels p8 = indexed8(40, 20, pattern);
    _texture* t = resource(toolwriters::huffmanTextureResource(p8));
    texCacheData(t, -1);
    hostTimer0Write(0);
    texProcessDecompress();  // finds no room and sleeps instead of spinning
    EXPECT_EQ(t->uploadChain, 0u);
    EXPECT_EQ(holder->uploadChain, 1u);
    // Three frames later the holder's slots may be taken: it loses its chain.
    drawFrameNm += 3;
    hostTimer0Write(0);
    texProcessDecompress();
    EXPECT_NE(t->uploadChain, 0u);
    EXPECT_EQ(holder->uploadChain, 0u);
    draw(t);
    EXPECT_EQ(mismatches(p8), 0);
  });
}

}  // namespace
