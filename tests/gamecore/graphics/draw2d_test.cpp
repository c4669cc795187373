#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamecore/graphics/packet.h"
#include "tests/gamecore/graphics/draw2d_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/lump_writer.h"

namespace {

constexpr uint32_t kRed = 0x800000FF, kGreen = 0x8000FF00, kBlue = 0x80FF0000, kWhite = 0x80FFFFFF,
                   kYellow = 0x8000FFFF;

using Draw2D = Frame2D;

// A register write of a 2D packet: its value, or ~0 when the packet has none.
uint64_t written(const uint8_t* packet, int reg, int nth = 0) {
  uint64_t gif;
  std::memcpy(&gif, packet + 16, 8);
  const int writes = static_cast<int>(gif & 0x7FFF);
  for (int i = 0; i < writes; ++i) {
    uint64_t v, r;
    std::memcpy(&v, packet + 32 + 16 * i, 8);
    std::memcpy(&r, packet + 40 + 16 * i, 8);
    if (static_cast<int>(r) == reg && nth-- == 0) return v;
  }
  return ~0ull;
}

TEST_F(Draw2D, RectanglesLandAtTheirBufferPixelsAndTheNewestOfAListIsDrawnFirst) {
  frame([] {
    // Interface (100, 56)-(200, 112): buffer (80, 64)-(160, 128), doubled in x.
    rectangleDraw(100, 56, 200, 112, 5, kRed);
    rectangleDraw(150, 56, 300, 112, 5, kGreen);  // later on the same list: drawn first, under the red
    rectangleDraw(0, 200, 640, 224, 6, kBlue);    // the bottom edge of the first field's rows
  });
  EXPECT_EQ(pixel(160, 64), c16(kRed));
  EXPECT_EQ(pixel(319, 127), c16(kRed));
  EXPECT_EQ(pixel(300, 100), c16(kRed));
  EXPECT_EQ(pixel(320, 100), c16(kGreen));
  EXPECT_EQ(pixel(479, 127), c16(kGreen));
  EXPECT_NE(pixel(159, 100), c16(kRed));
  EXPECT_NE(pixel(200, 128), c16(kRed));
  EXPECT_NE(pixel(480, 100), c16(kGreen));
  EXPECT_EQ(pixel(0, 228), c16(kBlue));
  EXPECT_EQ(pixel(1023, 255), c16(kBlue));
  EXPECT_NE(pixel(10, 256), c16(kBlue));
}

TEST_F(Draw2D, BoxesWithAndWithoutCorners) {
  for (int noCorners : {0, 1}) {
    frame([&] { boxDraw(104, 7, 205, 63, 5, kYellow, noCorners); });
    // Left column 83, top row 8, right column 163, bottom rows 70-71; x doubled.
    EXPECT_EQ(pixel(200, 8), c16(kYellow)) << noCorners;   // top edge
    EXPECT_EQ(pixel(166, 40), c16(kYellow)) << noCorners;  // left edge
    EXPECT_EQ(pixel(327, 40), c16(kYellow)) << noCorners;  // right edge
    EXPECT_EQ(pixel(200, 71), c16(kYellow)) << noCorners;  // bottom edge
    EXPECT_NE(pixel(200, 40), c16(kYellow)) << noCorners;  // inside
    const bool corner = pixel(166, 8) == c16(kYellow);
    EXPECT_EQ(corner, noCorners == 0);
    EXPECT_EQ(pixel(327, 71) == c16(kYellow), noCorners == 0);
  }
}

TEST_F(Draw2D, SpritesTakeTheFieldImageTheirLineAndFieldName) {
  // The texture holds the two fields' pictures one above the other.
  toolwriters::TexturePixels p;
  p.width = 16;
  p.height = 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) p.colours.push_back(y < 8 ? kRed : kGreen);
  // An odd line moves up a row on the even field and down a row on the odd
  // one; the even field samples the first picture on odd lines and the
  // second on even lines, the odd field the other way round.
  for (int field : {0, 1}) {
    draw.field = field;
    _texture* t = nullptr;
    frame([&] {
      t = texture(p);
      textureDrawColor(t, 100, 56, 5, 0x80808080);   // buffer (80, 64) placed at 65: an odd line
      _textureDrawColor(t, 200, 99, 5, 0x80808080);  // placed at 100: an even line
    });
    const int oddTop = field ? 66 : 64;
    const uint32_t oddColour = field ? c16(kGreen) : c16(kRed);
    EXPECT_EQ(pixel(160, oddTop), oddColour) << field;
    EXPECT_EQ(pixel(191, oddTop + 15), oddColour) << field;
    EXPECT_NE(pixel(160, oddTop - 1), oddColour) << field;
    EXPECT_NE(pixel(192, oddTop + 4), oddColour) << field;
    const uint32_t evenColour = field ? c16(kRed) : c16(kGreen);
    EXPECT_EQ(pixel(400, 100), evenColour) << field;
    EXPECT_EQ(pixel(431, 115), evenColour) << field;
    EXPECT_NE(pixel(400, 116), evenColour) << field;
  }
}

TEST_F(Draw2D, SuperSpritesMirrorAndClampTheirScissor) {
  toolwriters::TexturePixels p;
  p.width = 16;
  p.height = 8;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) p.colours.push_back(x < 8 ? kRed : kBlue);
  for (int flip : {0, 1}) {
    frame([&] {
      _texture* t = texture(p);
      // At buffer (100, 40); the scissor (0, 0)-(600, 600) is clamped to the buffer.
      _textureDrawSuperColor(t, 100, 40, 5, 0x80808080, 0, 0, 600, 600, static_cast<char>(flip), 0);
      // Scissored to buffer x 300-305: only 12 draw-buffer columns remain.
      _textureDrawSuperColor(t, 300, 40, 5, 0x80808080, 300, 0, 306, 100, 0, 0);
    });
    const uint32_t left = flip ? c16(kBlue) : c16(kRed), right = flip ? c16(kRed) : c16(kBlue);
    // Two draw-buffer columns per texel; the mirrored sprite samples from the
    // right edge leftwards.
    EXPECT_EQ(pixel(202, 42), left) << flip;
    EXPECT_EQ(pixel(213, 42), left) << flip;
    EXPECT_EQ(pixel(219, 42), right) << flip;
    EXPECT_EQ(pixel(230, 47), right) << flip;
    EXPECT_EQ(pixel(611, 42), c16(kRed));
    EXPECT_NE(pixel(612, 42), c16(kRed));
  }
}

TEST_F(Draw2D, PacketsCarryTheirCallsRegisterValues) {
  struct Case {
    const char* name;
    void (*call)(_texture*);
    uint64_t tex1, alpha, prim, test;
  } cases[] = {
      {"_textureDrawColor", [](_texture* t) { _textureDrawColor(t, 10, 10, 5, kWhite); }, 1, 0x44, 0x156, 0x3001D},
      {"textureDrawColorND", [](_texture* t) { textureDrawColorND(t, 10, 10, 5, kWhite); }, 0x61, 0x2A, 0x156,
       0x3001C},
      {"_textureDrawFloat", [](_texture* t) { _textureDrawFloat(t, 10, 10, 5, kWhite, 1, 1); }, 0x61, 0x44, 0x156,
       0x3001D},
      {"textureDrawColorSubtractive", [](_texture* t) { textureDrawColorSubtractive(t, 10, 10, 5, kWhite); }, 1,
       0x80000000A1ull, 0x156, 0x3001D},
      {"_textureDrawSuperColor",
       [](_texture* t) { _textureDrawSuperColor(t, 10, 10, 5, kWhite, 0, 0, 100, 100, 0, 0); }, 1, 0x44, 0x156,
       0x3001D},
      {"textureDrawColorSpecialHalo",
       [](_texture* t) { textureDrawColorSpecialHalo(t, 10, 10, 5, 0x80123456, 0x20, 0, 0, 100, 100); }, 1, 0x48,
       0x176, 0x3020D},
      {"rectangleDraw", [](_texture*) { rectangleDraw(10, 10, 20, 20, 5, kWhite); }, 1, 0x44, 0x46, 0x31001},
  };
  frame([&] {
    _texture* t = solidTexture(8, 8, kWhite);
    for (const Case& c : cases) {
      uint8_t* packet = glistp;
      c.call(t);
      ASSERT_GT(glistp, packet) << c.name;
      uint64_t tag, vif;
      std::memcpy(&tag, packet, 8);
      std::memcpy(&vif, packet + 8, 8);
      const uint32_t qwc = static_cast<uint32_t>((glistp - packet) / 16) - 1;
      EXPECT_EQ(tag, dmaTag(DMA_TAG_RET, qwc)) << c.name;
      EXPECT_EQ(vif, uint64_t{kVifFlush} | uint64_t{vifDirect(qwc)} << 32) << c.name;
      uint64_t gif;
      std::memcpy(&gif, packet + 16, 8);
      EXPECT_EQ(gif & 0x7FFF, qwc - 1) << c.name;
      EXPECT_EQ(gif >> 60, 1u) << c.name;  // one register, A+D
      EXPECT_NE(gif & (1ull << 15), 0u) << c.name;
      uint64_t reg;
      std::memcpy(&reg, packet + 56, 8);
      EXPECT_EQ(reg, static_cast<uint64_t>(GS_TEX0_1)) << c.name << ": TEX0 is the fourth quadword";
      EXPECT_EQ(written(packet, GS_TEX1_1), c.tex1) << c.name;
      EXPECT_EQ(written(packet, GS_ALPHA_1), c.alpha) << c.name;
      EXPECT_EQ(written(packet, GS_PRIM), c.prim) << c.name;
      EXPECT_EQ(written(packet, GS_TEST_1), c.test) << c.name;
    }
  });
}

TEST_F(Draw2D, EdgesOfThePlacementAndAFullPacketBuffer) {
  frame([&] {
    _texture* t = solidTexture(8, 8, kWhite);
    // x = 640, y = 224 land at buffer (512, 256), placed a line lower.
    uint8_t* packet = glistp;
    textureDrawColor(t, 640, 224, 5, kWhite);
    const uint64_t xyz = written(packet, GS_XYZ2);
    EXPECT_EQ(xyz & 0xFFFF, 512u * 32 + 0x6000);
    EXPECT_EQ((xyz >> 16) & 0xFFFF, 257u * 16 + 0x7000 - 16);  // an odd line on field 0 moves up one
    // Beyond 512 or wholly left or above: nothing.
    packet = glistp;
    _textureDrawColor(t, 513, 0, 5, kWhite);
    _textureDrawColor(t, 0, 513, 5, kWhite);
    _textureDrawColor(t, -9, 0, 5, kWhite);
    _textureDrawColor(t, 0, -9, 5, kWhite);
    EXPECT_EQ(glistp, packet);
    _textureDrawColor(t, -8, -8, 5, kWhite);
    EXPECT_GT(glistp, packet);
    // Fewer than 3,000 eight-byte units left: every call draws nothing.
    glistp = gstart + 8 * (GLISTSIZE - 2999);
    packet = glistp;
    const int records = nmDrawUsed;
    _textureDrawColor(t, 10, 10, 5, kWhite);
    rectangleDraw(0, 0, 10, 10, 5, kWhite);
    boxDraw(0, 0, 10, 10, 5, kWhite, 0);
    textureSmoothBorder(0, 0, 100, 100, 5, kWhite, 2, 0, 0);
    EXPECT_EQ(glistp, packet);
    EXPECT_EQ(nmDrawUsed, records);
    glistp = gstart;
  });
}

// Nine pieces of a frame style, each a solid colour.
toolwriters::Bytes framePieces(const char* prefix, int corner, const std::vector<uint32_t>& colours) {
  const char* const names[9] = {"topleft", "topright", "botleft", "botright", "left",
                                "right",   "bot",      "top",     "center"};
  toolwriters::LumpWriter w;
  for (int i = 0; i < 9; ++i) {
    toolwriters::TexturePixels p;
    p.width = corner;
    p.height = corner;
    p.colours.assign(static_cast<size_t>(corner) * corner, colours[i]);
    w.add(std::string(prefix) + names[i] + ".tex", toolwriters::textureResource(toolwriters::palettise(p)));
  }
  return w.build();
}

TEST_F(Draw2D, NinePieceFrameCornersEdgesAndCentre) {
  frame([&] {
    addLump("interfac.lmp",
            framePieces("ctile", 8, {kRed, kGreen, kBlue, kWhite, kYellow, kYellow, kGreen, kGreen, kBlue}));
    // Interface (100, 56) size 200 x 112: buffer (80, 64) size 160 x 128, corner 8.
    textureSmoothBorder(100, 56, 200, 112, 5, 0x80808080, 0, 0, 0);
  });
  struct Probe {
    int bx, by;  // buffer pixels
    uint32_t colour;
  } probes[] = {
      {81, 65, kRed},      {235, 65, kGreen},  {81, 190, kBlue},   {235, 190, kWhite},  // corners
      {150, 66, kGreen},   {150, 188, kGreen}, {82, 120, kYellow}, {236, 120, kYellow},  // edges
      {150, 120, kBlue},   {225, 175, kBlue},                                              // centre
  };
  for (const Probe& p : probes) EXPECT_EQ(pixel(2 * p.bx, p.by), c16(p.colour)) << p.bx << "," << p.by;
  // Nothing outside the frame.
  EXPECT_NE(pixel(2 * 79, 100), c16(kYellow));
  EXPECT_NE(pixel(2 * 240, 100), c16(kYellow));
  EXPECT_NE(pixel(2 * 150, 193), c16(kGreen));
}

TEST_F(Draw2D, AZeroWidthPieceIsRefusedInsteadOfLooping) {
  frame([&] {
    toolwriters::LumpWriter w;
    const char* const names[9] = {"topleft", "topright", "botleft", "botright", "left",
                                  "right",   "bot",      "top",     "center"};
    for (int i = 0; i < 9; ++i) {
      toolwriters::TexturePixels p;
      p.width = 8;
      p.height = 8;
      p.colours.assign(64, kRed);
      toolwriters::Bytes b = toolwriters::textureResource(toolwriters::palettise(p));
      if (i == 0) b[0] = b[1] = 0;  // width 0
      w.add(std::string("tile") + names[i] + ".tex", b);
    }
    addLump("interfac.lmp", w.build());
    LogCapture log;
    uint8_t* packet = glistp;
    textureDrawBorder(100, 56, 200, 112, 5, 0x80808080, nullptr, 0, 0);
    EXPECT_EQ(glistp, packet);
    EXPECT_TRUE(log.contains("tiletopleft.tex")) << log.text();
  });
}

TEST_F(Draw2D, AssertionLineNamesTheContext) {
  EXPECT_EQ(CAPTURE_FATAL(__assert("draw.cc", 12, "n < 8", 0x2a)),
            "Assertion \"n < 8\" failed in draw.cc:12  context:none (2a)\n");
  context = "loading";
  EXPECT_EQ(CAPTURE_FATAL(__assert("a.cc", 1, "x", 1)), "Assertion \"x\" failed in a.cc:1  context:loading (1)\n");
  context = "none";
}

}  // namespace
