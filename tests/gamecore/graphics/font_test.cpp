#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamecore/graphics/font.h"
#include "gamecore/graphics/packet.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/corethreads.h"
#include "tests/gamecore/graphics/draw2d_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/graphics/font_writer.h"
#include "tools/writers/lump_writer.h"

namespace {

using toolwriters::Bytes;
using toolwriters::FontDescription;

constexpr uint32_t kGlyphRed = 0x800000FF;

// A small font: glyph 0 the space (advance 5 in the file), glyph 1 'A', 2 'V'
// (advance 1 in the file), 3 '-', 4 a 16-bit character 0x3042; 'V' after 'A'
// is 6 half pixels closer. Every glyph is a solid 4 x 4 block.
FontDescription smallFont() {
  FontDescription f;
  f.charMap.fill(-1);
  f.charMap[' '] = 0;
  f.charMap['A'] = 1;
  f.charMap['V'] = 2;
  f.charMap['-'] = 3;
  auto glyph = [](uint16_t code, int left, int advance) {
    toolwriters::FontGlyph g;
    g.code = code;
    g.left = static_cast<int16_t>(left);
    g.right = static_cast<int16_t>(left + 4);
    g.top = 0;
    g.bottom = 4;
    g.advance = static_cast<int16_t>(advance);
    return g;
  };
  f.glyphs = {glyph(' ', 0, 5), glyph('A', 0, 9), glyph('V', 4, 1), glyph('-', 8, 7), glyph(0x3042, 12, 11)};
  f.glyphs[2].kern = 0;
  f.kerning = {{1, 2, -6}};
  toolwriters::TexturePixels t;
  t.width = 16;
  t.height = 4;
  t.colours.assign(64, 0x80FFFFFF);
  f.texture = toolwriters::palettise(t);
  return f;
}

// The sprites of a finished batch: each glyph's first corner (GS units).
struct Sprite {
  int x, y;
  int v;  // the first corner's V (1/16 texel)
};
std::vector<Sprite> spritesOf(const uint8_t* packet) {
  std::vector<Sprite> out;
  uint64_t tag;
  std::memcpy(&tag, packet, 8);
  const uint8_t* q = packet + 16;
  const uint8_t* end = q + 16 * (tag & 0xFFFF);
  while (q < end) {
    uint64_t gif, regs;
    std::memcpy(&gif, q, 8);
    std::memcpy(&regs, q + 8, 8);
    const int nloop = static_cast<int>(gif & 0x7FFF);
    q += 16;
    if (((gif >> 58) & 3) == 1) {  // register list: UV, XYZ2 per quadword
      for (int i = 0; i < nloop; i += 2) {
        uint64_t uv, xyz;
        std::memcpy(&uv, q + 16 * i, 8);
        std::memcpy(&xyz, q + 16 * i + 8, 8);
        out.push_back({static_cast<int>(xyz & 0xFFFF), static_cast<int>((xyz >> 16) & 0xFFFF),
                       static_cast<int>((uv >> 16) & 0x3FFF)});
      }
    }
    q += 16 * nloop;
  }
  return out;
}

class Fonts : public Frame2D {
 protected:
  void TearDown() override {
    language = 0;
    coreLoadingScreenRunning = 0;
    Frame2D::TearDown();
  }
  // The font loaded through its lump's initialiser.
  static Font* load(const Bytes& resource, const char* lump = "pfont.lmp") {
    toolwriters::LumpWriter w;
    w.add("gamefonta.fnt", resource);
    addLump(lump, w.build());
    return static_cast<Font*>(lumpFindResource(lump, "gamefonta.fnt"));
  }
  static std::vector<unsigned short> u(const std::string& s) {
    std::vector<unsigned short> v(s.begin(), s.end());
    v.push_back(0);
    return v;
  }
};

TEST_F(Fonts, WriterLayoutGolden) {
  const Bytes b = toolwriters::fontResource(smallFont());
  // Count 5; glyphs at 532, kerning at 612, texture at 640.
  EXPECT_EQ(toolwriters::toHex(b, 0, 20), "0500000000000000140200006402000080020000");
  EXPECT_EQ(toolwriters::toHex(b, 20 + 2 * 'A', 4), "0100ffff");  // 'A' -> 1, 'B' -> none
  EXPECT_EQ(toolwriters::toHex(b, 20 + 2 * 'B', 2), "ffff");
  // Glyph 2: code 'V', left 4, right 8, top 0, bottom 4, voffset 0, advance 1, kern 0.
  EXPECT_EQ(toolwriters::toHex(b, 532 + 32, 16), "56000400080000000400000001000000");
  EXPECT_EQ(toolwriters::toHex(b, 612, 6), "01000200faff");
  FontDescription bad = smallFont();
  bad.charMap['Z'] = 5;
  EXPECT_THROW(toolwriters::fontResource(bad), toolwriters::WriterError);
  bad = smallFont();
  bad.glyphs[1].kern = 1;
  EXPECT_THROW(toolwriters::fontResource(bad), toolwriters::WriterError);
}

TEST_F(Fonts, TheProjectTypeface) {
  const FontDescription f = toolwriters::bitmapFont(2, 4);
  ASSERT_EQ(f.glyphs.size(), 118u);
  EXPECT_EQ(f.glyphs[0].code, ' ');
  EXPECT_EQ(f.glyphs[1].code, '!');
  EXPECT_EQ(f.glyphs[90].code, 'z');
  EXPECT_EQ(f.glyphs[91].code, 0x100);  // the icons
  EXPECT_EQ(f.glyphs[104].code, 0x10D);
  EXPECT_EQ(f.charMap['A'], 'A' - 32);
  EXPECT_EQ(f.charMap[0xE9], 'e' - 32);  // e acute draws as e
  // The button pictures the texts name by code: circle first, R2 last.
  EXPECT_EQ(f.charMap[123], 105);
  EXPECT_EQ(f.glyphs[105].code, 123);
  EXPECT_EQ(f.glyphs[116].code, 134);
  // The memory-card symbol.
  EXPECT_EQ(f.charMap[137], 117);
  EXPECT_EQ(f.glyphs[117].code, 137);
  EXPECT_EQ(f.charMap[200 - 190], -1);
  EXPECT_EQ(f.texture.kind, toolwriters::TexturePixels::Indexed4);
  // 'I' is three design pixels wide: 6 texels, advance 8 + 1 as stored.
  const auto& i = f.glyphs['I' - 32];
  EXPECT_EQ(i.right - i.left, 6);
  EXPECT_EQ(i.advance, 9);
  EXPECT_EQ(i.bottom - i.top, 36);
  EXPECT_EQ(toolwriters::bitmapTextWidth("II", 2), 16);
  EXPECT_EQ(f.kerning.size(), 5u);
}

TEST_F(Fonts, InitialisationChecksEveryTableAndTrimsAdvances) {
  frame([&] {
    Font* f = load(toolwriters::fontResource(smallFont()));
    ASSERT_NE(fontTexture(f), nullptr);
    EXPECT_EQ(fontGlyph(f, 2).advance, 1);  // 1 stays 1
    EXPECT_EQ(fontGlyph(f, 0).advance, 4);  // 5 becomes 4
    EXPECT_EQ(fontGlyph(f, 1).advance, 8);

    struct Case {
      const char* why;
      int at;         // byte to patch (u32)
      uint32_t value;
      bool u16;
    } cases[] = {
        {"glyph table outside the resource", 8, 0x10000, false},
        {"glyph table outside the resource", 0, 0x7FFF, true},
        {"kerning table outside the resource", 12, 0x10000, false},
        {"texture outside the resource", 16, 0xFFFFFFF0u, false},
        {"no glyphs", 0, 0, true},
        // The tables lie between the header and the texture, whose
        // initialisation writes its own header's fields.
        {"texture over the header", 16, 0, false},
        {"texture over the header", 16, 528, false},
        {"glyph table over the header", 8, 500, false},
        {"glyph table over the texture", 8, 600, false},
        {"kerning table over the texture", 12, 700, false},
        {"glyph advance out of range", 532 + 16 + 12, 1025, true},
        {"glyph advance out of range", 532 + 12, 0xFBFF, true},
    };
    for (const Case& c : cases) {
      Bytes b = toolwriters::fontResource(smallFont());
      if (c.u16) {
        b[c.at] = static_cast<uint8_t>(c.value);
        b[c.at + 1] = static_cast<uint8_t>(c.value >> 8);
      } else {
        toolwriters::setU32(b, c.at, c.value);
      }
      LogCapture log;
      void* at = memAlloc(static_cast<int>(b.size()), "font");
      std::memcpy(at, b.data(), b.size());
      EXPECT_FALSE(fontInitFont(static_cast<Font*>(at), static_cast<int>(b.size()))) << c.why;
      EXPECT_TRUE(log.contains(c.why)) << log.text();
      EXPECT_EQ(fontTexture(static_cast<Font*>(at)), nullptr);
    }
  });
}

TEST_F(Fonts, ResolutionKerningAndSizes) {
  frame([&] {
    // A map entry beyond the glyph table, and a kerning index beyond the kerning table.
    Bytes b = toolwriters::fontResource(smallFont());
    b[20 + 2 * 'Q'] = 9;
    b[20 + 2 * 'Q' + 1] = 0;
    b[532 + 16 * 4 + 14] = 40;  // glyph 4's first kerning entry: 40 of 1
    Font* f = load(b);
    struct Case {
      unsigned short c;
      int glyph;
    } cases[] = {{'A', 1}, {'\n', -1}, {'B', 3}, {'Q', 3}, {0x3042, 4}, {0x3043, 0}, {' ', 0}};
    for (const Case& c : cases) EXPECT_EQ(fontResolve(f, c.c), c.glyph) << c.c;
    struct Size {
      std::string text;
      int count, width;
    } sizes[] = {
        {"AV", -1, 8 + 1 - 3},  // the pair is listed: 6 half pixels closer
        {"VA", -1, 9},
        {"A A", -1, 20},
        {"A\nA", -1, 16},
        {"AVAV", 2, 6},
        {"", -1, 0},
        {"AV", 0, 0},
    };
    for (const Size& s : sizes) {
      auto t = u(s.text);
      EXPECT_EQ(_fontStringSizeu(f, t.data(), s.count), s.width) << s.text;
    }
    auto wide = u("AAAAAAAAAAAAAAAA");
    EXPECT_EQ(fontStringSizeu(f, wide.data(), -1), 128 * 640 / 512);
    unsigned short glyph4[] = {0x3042, 'A', 0};
    EXPECT_EQ(_fontStringSizeu(f, glyph4, -1), 10 + 8);

    // The widest advance a font may have, over a long text: the width in
    // interface units is still exact (past 2^31 / 640 buffer pixels an int
    // product would have wrapped).
    Bytes wideGlyphs = toolwriters::fontResource(smallFont());
    wideGlyphs[532 + 16 + 12] = static_cast<uint8_t>(kFontMaxAdvance);
    wideGlyphs[532 + 16 + 13] = static_cast<uint8_t>(kFontMaxAdvance >> 8);
    Font* g = load(wideGlyphs, "wide.lmp");
    std::vector<unsigned short> many(5000, 'A');
    many.push_back(0);
    EXPECT_EQ(fontStringSizeu(g, many.data(), -1), static_cast<int>(5000LL * (kFontMaxAdvance - 1) * 640 / 512));
  });
}

TEST_F(Fonts, BatchPacketAndKerningOnThePen) {
  frame([&] {
    Font* f = load(toolwriters::fontResource(smallFont()));
    uint8_t* start = glistp;
    const int records = nmDrawUsed;
    fontStart(f, 6, kGlyphRed, -1);
    auto av = u("AV");
    fontPrintu(100, 56, av.data(), -1);
    fontColor(0x80FF0000, -1, 0);
    fontScissor(0, 0, 320, 112);
    unsigned short missing[] = {0x3043, 'A', 0};
    _fontPrintu(10, 10, missing, -1);
    fontEnd();
    EXPECT_EQ(nmDrawUsed, records + 1);
    uint64_t q[8];
    std::memcpy(q, start, sizeof q);
    const uint32_t qwc = static_cast<uint32_t>((glistp - start) / 16) - 2;  // without the tag and the ret tag
    EXPECT_EQ(q[0], dmaTag(DMA_TAG_CNT, qwc));
    EXPECT_EQ(q[1], uint64_t{kVifFlush} | uint64_t{vifDirect(qwc)} << 32);
    EXPECT_EQ(q[2], gsGifTagLow(7, false, 1));
    EXPECT_EQ(q[7], static_cast<uint64_t>(GS_TEX0_1));  // the fourth quadword
    uint64_t last[2];
    std::memcpy(last, glistp - 16, 16);
    EXPECT_EQ(last[0], dmaTag(DMA_TAG_RET, 0));
    const auto sprites = spritesOf(start);
    ASSERT_EQ(sprites.size(), 3u);
    // "AV" at buffer (80, 64): A at 80 x 32 + 0x6000; V after A's 8 pixels, 6 half pixels back.
    EXPECT_EQ(sprites[0].x, 80 * 32 + 0x6000);
    EXPECT_EQ(sprites[0].y, 64 * 16 + 0x7000);
    EXPECT_EQ(sprites[1].x, 80 * 32 + 0x6000 + 8 * 32 - 6 * 16);
    // A missing 16-bit character moves the pen like a space.
    EXPECT_EQ(sprites[2].x, 10 * 32 + 0x6000 + 4 * 32);
    // The colour change and scissor came between runs; the default scissor closes the batch.
    uint64_t gif, regs;
    std::memcpy(&gif, glistp - 48, 8);
    std::memcpy(&regs, glistp - 40, 8);
    EXPECT_EQ(gif, gsGifTagLow(1, true, 1));
    uint64_t scissor, reg;
    std::memcpy(&scissor, glistp - 32, 8);
    std::memcpy(&reg, glistp - 24, 8);
    EXPECT_EQ(reg, static_cast<uint64_t>(GS_SCISSOR_1));
    EXPECT_EQ(scissor, defaultScissor());

    // While the loading screen runs the batch is built but not queued.
    coreLoadingScreenRunning = 1;
    uint8_t* before = glistp;
    fontStart(f, 6, kGlyphRed, -1);
    fontPrintu(0, 0, av.data(), -1);
    fontEnd();
    EXPECT_EQ(glistp, before);
    EXPECT_EQ(nmDrawUsed, records + 1);
    coreLoadingScreenRunning = 0;
    // A nearly full packet buffer refuses the batch.
    glistp = gstart + 8 * (GLISTSIZE - 5999);
    before = glistp;
    fontStart(f, 6, kGlyphRed, -1);
    fontPrintu(0, 0, av.data(), -1);
    fontEnd();
    EXPECT_EQ(glistp, before);
    glistp = start;
  });
}

TEST_F(Fonts, FormattedPrintsAreBounded) {
  frame([&] {
    Font* f = load(toolwriters::fontResource(smallFont()));
    fontStart(f, 6, kGlyphRed, -1);
    uint8_t* start = glistp;
    const std::string longText(5000, 'A');
    fontPrintf(0, 0, "%s", longText.c_str());
    fontEnd();
    EXPECT_EQ(spritesOf(start).size(), static_cast<size_t>(kFontPrintBuffer - 1));
  });
}

struct WrapCase {
  const char* name;
  std::string text;
  int width;       // interface units (glyphs are 8 buffer pixels = 10 units)
  int restrict;    // -1 none
  int clipTop;
  int lang;
  int lines;       // lines whose glyphs were drawn
  int glyphs;
  int height;      // returned, interface units
  int lastPrinted;
};

class Wrapping : public Fonts, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(Wrapping, Cases) {
  const WrapCase& c = GetParam();
  frame([&] {
    Font* f = load(toolwriters::fontResource(smallFont()));
    language = static_cast<int8_t>(c.lang);
    fontStart(f, 6, kGlyphRed, -1);
    uint8_t* start = glistp;
    fontRestrict(c.restrict);
    auto t = u(c.text);
    // Lines of 28 units (32 buffer rows) from y 28.
    const int h = fontPrintWrapu(20, 28, t.data(), c.width, c.clipTop, 400, 28);
    fontEnd();
    const auto sprites = spritesOf(start);
    std::vector<int> rows;
    for (const Sprite& s : sprites)
      if (std::find(rows.begin(), rows.end(), s.y) == rows.end()) rows.push_back(s.y);
    EXPECT_EQ(static_cast<int>(rows.size()), c.lines);
    EXPECT_EQ(static_cast<int>(sprites.size()), c.glyphs);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(fontLastPrintedPosition, c.lastPrinted);
  });
}

// "AA " is 20 buffer pixels; a width of 35 units is 28 pixels.
INSTANTIATE_TEST_SUITE_P(
    Fonts, Wrapping,
    ::testing::Values(WrapCase{"fits", "AA AA", 100, -1, 0, 0, 1, 4, 28, 5},
                      WrapCase{"wraps at the space", "AA AA AA", 35, -1, 0, 0, 3, 6, 84, 8},
                      WrapCase{"newline", "A\nAA", 400, -1, 0, 0, 2, 3, 56, 4},
                      WrapCase{"trailing newline adds no line", "AA\n", 400, -1, 0, 0, 1, 2, 28, 3},
                      WrapCase{"blank line", "A\n\nA", 400, -1, 0, 0, 2, 2, 84, 4},
                      WrapCase{"empty", "", 400, -1, 0, 0, 0, 0, 0, 0},
                      WrapCase{"long word is cut", "AAAAAA", 35, -1, 0, 0, 2, 6, 56, 6},
                      WrapCase{"narrower than a character", "AAA", 5, -1, 0, 0, 3, 3, 84, 3},
                      WrapCase{"restricted to three", "AA AA AA", 35, 3, 0, 0, 1, 2, 84, 3},
                      WrapCase{"clipped first line still counts", "AA AA AA", 35, 5, 30, 0, 1, 2, 84, 5},
                      WrapCase{"language 5 wraps anywhere", "AAAAA", 35, -1, 0, 5, 2, 5, 56, 5}),
    [](const ::testing::TestParamInfo<WrapCase>& i) {
      std::string n = i.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(Fonts, CentredWrapNeitherCutsNorRestricts) {
  frame([&] {
    Font* f = load(toolwriters::fontResource(smallFont()));
    fontStart(f, 6, kGlyphRed, -1);
    uint8_t* start = glistp;
    fontRestrict(1);
    fontLastPrintedPosition = 77;
    auto t = u("AAAAAA AA");
    const int h = fontPrintWrapCenteredu(320, 28, t.data(), 35, 0, 400, 28);
    char eight[] = "AA AA";
    const int h8 = fontPrintWrapCentered(320, 100, eight, 20, 0, 400, 28);
    fontEnd();
    EXPECT_EQ(h, 56);
    EXPECT_EQ(h8, 56);
    EXPECT_EQ(fontLastPrintedPosition, 77);
    const auto s = spritesOf(start);
    ASSERT_EQ(s.size(), 12u);
    // The six-glyph word stays whole, centred on buffer x 256 with its
    // space: 52 pixels wide.
    EXPECT_EQ(s[0].x, (256 - 26) * 32 + 0x6000);
    EXPECT_EQ(s[6].x, (256 - 8) * 32 + 0x6000);
  });
}

TEST_F(Fonts, IconsSwitchToTheirColourAndBack) {
  frame([&] {
    Font* f = load(toolwriters::fontResource(toolwriters::bitmapFont(1, 2)));
    fontStart(f, 6, 0x40FFFFFF, 0x22);
    uint8_t* start = glistp;
    unsigned short text[] = {'A', 0x100, 0x101, 'B', 0};
    fontPrintu(0, 0, text, -1);
    fontEnd();
    // Runs: A | RGBAQ icon colour | two icons | RGBAQ batch colour | B.
    std::vector<uint64_t> colours;
    const uint8_t* q = start + 16;
    uint64_t tag;
    std::memcpy(&tag, start, 8);
    const uint8_t* end = start + 16 + 16 * (tag & 0xFFFF);
    while (q < end) {
      uint64_t gif, regs;
      std::memcpy(&gif, q, 8);
      std::memcpy(&regs, q + 8, 8);
      const int n = static_cast<int>(gif & 0x7FFF);
      q += 16;
      if (((gif >> 58) & 3) == 0)
        for (int i = 0; i < n; ++i) {
          uint64_t v, r;
          std::memcpy(&v, q + 16 * i, 8);
          std::memcpy(&r, q + 16 * i + 8, 8);
          if (r == GS_RGBAQ) colours.push_back(v & 0xFFFFFFFF);
        }
      q += 16 * n;
    }
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(colours[0], 0x40FFFFFFu);
    EXPECT_EQ(colours[1], 0x22606060u);
    EXPECT_EQ(colours[2], 0x40FFFFFFu);
  });
}

TEST_F(Fonts, TextAppearsAtItsCoordinates) {
  frame([&] {
    Font* f = load(toolwriters::fontResource(toolwriters::bitmapFont(2, 4)));
    fontStart(f, 6, kGlyphRed, -1);
    char text[] = "HI";
    fontPrint(100, 56, text, -1);  // buffer (80, 64): draw-buffer column 160, row 64
    fontEnd();
  });
  // 'H': stems in design columns 0 and 4 (4 draw columns each), the bar in row 3 (rows 76-79).
  EXPECT_EQ(pixel(161, 66), c16(kGlyphRed));
  EXPECT_EQ(pixel(177, 88), c16(kGlyphRed));
  EXPECT_NE(pixel(166, 70), c16(kGlyphRed));
  EXPECT_EQ(pixel(166, 77), c16(kGlyphRed));
  EXPECT_NE(pixel(159, 70), c16(kGlyphRed));
  EXPECT_NE(pixel(161, 63), c16(kGlyphRed));
  EXPECT_NE(pixel(161, 92), c16(kGlyphRed));
  // 'I' (design columns 1-3) starts after H's advance of 6 design pixels (24
  // draw columns): its stem is its middle column.
  EXPECT_EQ(pixel(160 + 24 + 5, 80), c16(kGlyphRed));
  EXPECT_NE(pixel(160 + 24 + 1, 80), c16(kGlyphRed));
  EXPECT_EQ(pixel(160 + 24 + 1, 65), c16(kGlyphRed));
}

}  // namespace

namespace {

// The register writes of the A+D tags of a batch, in order, as (register, value).
std::vector<std::pair<int, uint64_t>> adWrites(const uint8_t* packet) {
  std::vector<std::pair<int, uint64_t>> out;
  uint64_t tag;
  std::memcpy(&tag, packet, 8);
  const uint8_t* q = packet + 16;
  const uint8_t* end = q + 16 * (tag & 0xFFFF);
  while (q < end) {
    uint64_t gif;
    std::memcpy(&gif, q, 8);
    const int n = static_cast<int>(gif & 0x7FFF);
    q += 16;
    if (((gif >> 58) & 3) == 0)
      for (int i = 0; i < n; ++i) {
        uint64_t v, r;
        std::memcpy(&v, q + 16 * i, 8);
        std::memcpy(&r, q + 16 * i + 8, 8);
        out.emplace_back(static_cast<int>(r), v);
      }
    q += 16 * n;
  }
  return out;
}

TEST_F(Fonts, FullFrameTextIsEmittedOncePerFieldThroughTheScanMask) {
  frame([&] {
    Font* f = load(toolwriters::fontResource(smallFont()));
    engineFullFrameMode = 1;
    fontStart(f, 6, kGlyphRed, -1);
    uint8_t* start = glistp;
    auto av = u("AV");
    _fontPrintu(0, 65, av.data(), -1);  // an odd line
    fontEnd();
    engineFullFrameMode = 0;
    std::vector<int> masks;
    for (const auto& [reg, value] : adWrites(start))
      if (reg == GS_SCANMSK) masks.push_back(static_cast<int>(value));
    EXPECT_EQ(masks, (std::vector<int>{2, 3, 0}));
    // Each pass draws both glyphs; on an odd line the mask-2 pass takes the
    // glyph's own rows, the mask-3 pass those of the other field's picture
    // (half the font texture's 4 rows further).
    const auto s = spritesOf(start);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].x, s[2].x);
    EXPECT_EQ(s[0].y, 65 * 16 + 0x7000);
    EXPECT_EQ(s[0].v, 4);
    EXPECT_EQ(s[2].v, 2 * 16);
  });
}

TEST_F(Fonts, FullFrameSpritesDrawTwiceThroughTheScanMask) {
  frame([&] {
    _texture* t = solidTexture(8, 8, 0x80FFFFFF);
    engineFullFrameMode = 1;
    uint8_t* packet = glistp;
    _textureDrawColor(t, 10, 10, 5, 0x80808080);  // placed at row 11: an odd line
    engineFullFrameMode = 0;
    std::vector<std::pair<int, uint64_t>> w;
    uint64_t gif;
    std::memcpy(&gif, packet + 16, 8);
    for (int i = 0; i < static_cast<int>(gif & 0x7FFF); ++i) {
      uint64_t v, r;
      std::memcpy(&v, packet + 32 + 16 * i, 8);
      std::memcpy(&r, packet + 40 + 16 * i, 8);
      if (r == GS_SCANMSK || r == GS_UV) w.emplace_back(static_cast<int>(r), v);
    }
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(w[0], std::make_pair(static_cast<int>(GS_SCANMSK), uint64_t{2}));
    EXPECT_EQ(w[1].second >> 16, 4u);                  // first field: V from 0 x 8 + 4
    EXPECT_EQ(w[3], std::make_pair(static_cast<int>(GS_SCANMSK), uint64_t{3}));
    EXPECT_EQ(w[4].second >> 16, 4u * 16);             // second field: V from (8 >> 1) x 16
    EXPECT_EQ(w[6], std::make_pair(static_cast<int>(GS_SCANMSK), uint64_t{0}));
  });
}

}  // namespace
