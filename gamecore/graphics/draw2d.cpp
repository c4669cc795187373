// 2D drawing and the core's assertion handler.
#include "gamecore/graphics/draw2d.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/packet.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "platform/gsregs.h"
#include "platform/log.h"

const char* context = "none";

namespace {

constexpr uint64_t kTex1Nearest = 1, kTex1Bilinear = 0x61;
constexpr uint64_t kAlphaBlend = 0x44, kAlphaOpaque = 0x2A, kAlphaSubtract = 0x80000000A1ull, kAlphaAdd = 0x48;
constexpr uint64_t kPrimSprite = 0x156, kPrimSpriteFog = 0x176, kPrimRectangle = 0x46;
constexpr uint64_t kTestAlpha = 0x3001D, kTestNone = 0x3001C, kTestRectangle = 0x31001, kTestHalo = 0x3000D;
constexpr uint64_t kDimxBefore = 0x1212303012123030ull, kDimxAfter = 0x3131757531317575ull;
constexpr uint32_t kZ = 10;

uint64_t xyz(int x, int y) { return gsXyz2(static_cast<uint32_t>(x) & 0xFFFF, static_cast<uint32_t>(y) & 0xFFFF, kZ); }
uint64_t uv(int u, int v) { return gsUv(static_cast<uint32_t>(u) & 0x3FFF, static_cast<uint32_t>(v) & 0x3FFF); }

void ad(Packet& p, int reg, uint64_t value) { packetQword(&p, value, static_cast<uint64_t>(reg)); }

// One standard 2D packet: a tag, the GIF tag and the common register writes;
// close() completes the counts and queues it.
class Packet2D {
 public:
  // False (nothing to write) when the packet buffer is nearly full.
  bool open(unsigned int colour, uint64_t tex1, uint64_t alpha, uint64_t prim, uint64_t test) {
    if (glistRoom() < kDraw2DMinimumRoom) return false;
    p_ = Packet{glistp, nullptr, nullptr};
    start_ = glistp;
    packetTag(&p_, 0);
    p_.gifTag = reinterpret_cast<uint64_t*>(p_.write);
    packetQword(&p_, 0, kGsGifRegsAD);
    ad(p_, GS_TEXFLUSH, 0);
    ad(p_, GS_TEX0_1, 0);  // the draw lists write the texture's TEX0 here
    ad(p_, GS_TEX1_1, tex1);
    ad(p_, GS_RGBAQ, gsRgbaq(colour));
    ad(p_, GS_ALPHA_1, alpha);
    ad(p_, GS_PRIM, prim);
    ad(p_, GS_TEST_1, test);
    return true;
  }
  Packet& p() { return p_; }
  void close(int list, _texture* texture) {
    const uint32_t qwc = packetQwordsSince(&p_, start_) - 1;
    const uint32_t writes = packetQwordsSince(&p_, p_.gifTag) - 1;
    *p_.lastTag = dmaTag(DMA_TAG_RET, qwc);
    p_.lastTag[1] = uint64_t{kVifFlush} | uint64_t{vifDirect(qwc)} << 32;
    p_.gifTag[0] = gsGifTagLow(writes, true, 1);
    glistp = p_.write;
    drawAddToList(start_, list, texture, nullptr, DRAW_FLAG_HEAD);
  }

 private:
  Packet p_{};
  uint8_t* start_ = nullptr;
};

// The scissor of the super calls, in buffer pixels.
uint64_t superScissor(int sx0, int sy0, int sx1, int sy1) {
  const int slide = interfaceToBufferY(engineScreenSlide);
  sy0 -= slide;
  sy1 -= slide;
  sx0 = std::clamp(sx0, 0, 512);
  sx1 = std::clamp(sx1, 0, 512);
  sy0 = std::clamp(sy0, 0, 511);
  sy1 = std::clamp(sy1, 0, 511);
  if (supersampleMode) {
    const int field = engineGetField();
    const int y1 = 2 * ((sy1 >> 1) + field * (sy1 & 1)) - 1;
    return gsScissor(static_cast<uint32_t>(2 * sx0), static_cast<uint32_t>(std::max(2 * sx1 - 1, 0)),
                     static_cast<uint32_t>(sy0), static_cast<uint32_t>(std::max(y1, 0)));
  }
  return gsScissor(static_cast<uint32_t>(sx0), static_cast<uint32_t>(sx1), static_cast<uint32_t>(sy0),
                   static_cast<uint32_t>(sy1));
}

int gsX(int bx) { return supersampleMode ? bx * 32 + 0x6000 : bx * 16 + 0x7000; }
int gsY(int by) { return by * 16 + 0x7000; }

// The texture at its own size, one line lower than asked.
void drawAt(_texture* t, int x, int y, int list, unsigned int colour, uint64_t alpha) {
  if (!t) return;
  if (x >= 513 || y >= 513 || x + t->width < 0 || y + t->height < 0) return;
  Packet2D k;
  if (!k.open(colour, kTex1Nearest, alpha, kPrimSprite, kTestAlpha)) return;
  k.p().write = drawTexture(k.p(), t, x, y + 1, 0, 0, t->width, t->height);
  k.close(list, t);
}

}  // namespace

int glistRoom() { return GLISTSIZE - static_cast<int>((glistp - gstart) / 8); }

uint64_t defaultScissor() {
  return gsScissor(0, 1023, static_cast<uint32_t>(interfaceToBufferY(engineScissory1)),
                   static_cast<uint32_t>(interfaceToBufferY(engineScissory2)));
}

uint8_t* drawTexture(Packet& p, _texture* t, int x, int y, int texLeft, int texTop, int texRight, int texBottom) {
  const int w = t->width, h = t->height;
  const int X = x * 32 + 0x6000, Y = y * 16 + 0x7000;
  const bool oddLine = (Y & 16) != 0;
  if (engineFullFrameMode) {
    // Both fields in one buffer: the texture holds the two fields' images one
    // above the other, each drawn on its own lines.
    const int first = oddLine ? 2 : 3;
    ad(p, GS_SCANMSK, static_cast<uint64_t>(first));
    ad(p, GS_UV, uv(texLeft * 16 + 4, texTop * 8 + 4));
    ad(p, GS_XYZ2, xyz(X, Y));
    ad(p, GS_UV, uv(texRight * 16 + 4, texBottom * 8 + 4));
    ad(p, GS_XYZ2, xyz(X + w * 32, Y + h * 16));
    ad(p, GS_SCANMSK, static_cast<uint64_t>(first == 2 ? 3 : 2));
    ad(p, GS_UV, uv(texLeft * 16 + 4, texTop * 8 + (h >> 1) * 16));
    ad(p, GS_XYZ2, xyz(X, Y));
    ad(p, GS_UV, uv(texRight * 16 + 4, texBottom * 8 + (h >> 1) * 16));
    ad(p, GS_XYZ2, xyz(X + w * 32, Y + h * 16));
    ad(p, GS_SCANMSK, 0);
  } else if (supersampleMode) {
    const bool oddField = engineGetField() != 0;
    int y2, d;
    if (oddLine) {
      y2 = oddField ? Y + 16 : Y - 16;
      d = oddField ? (h >> 1) * 16 : -4;
    } else {
      y2 = Y;
      d = oddField ? 0 : (h >> 1) * 16 - 4;
    }
    ad(p, GS_UV, uv(texLeft * 16 + 4, texTop * 8 + d + 4));
    ad(p, GS_XYZ2, xyz(X, y2));
    ad(p, GS_UV, uv(texRight * 16 + 4, texBottom * 8 + d + 4));
    ad(p, GS_XYZ2, xyz(X + w * 32, y2 + h * 16));
  } else {
    ad(p, GS_UV, uv(texLeft * 16 + 8, texTop * 16 + 8));
    ad(p, GS_XYZ2, xyz(x * 16 + 0x7000, Y));
    ad(p, GS_UV, uv(texRight * 16 + 8, texBottom * 16 + 8));
    ad(p, GS_XYZ2, xyz((x + w) * 16 + 0x7000, Y + h * 16));
  }
  return p.write;
}

void textureDrawColor(_texture* t, int x, int y, int list, unsigned int colour) {
  _textureDrawColor(t, interfaceToBufferX(x), interfaceToBufferY(y), list, colour);
}

void _textureDrawColor(_texture* t, int x, int y, int list, unsigned int colour) {
  drawAt(t, x, y, list, colour, kAlphaBlend);
}

void textureDrawColorSubtractive(_texture* t, int x, int y, int list, unsigned int colour) {
  drawAt(t, x, y, list, colour, kAlphaSubtract);
}

void textureDrawFloat(_texture* t, float x, float y, int list, unsigned int colour, float scaleX, float scaleY) {
  _textureDrawFloat(t, x * (512.0f / 640.0f), y * (256.0f / 224.0f), list, colour, scaleX, scaleY);
}

void _textureDrawFloat(_texture* t, float x, float y, int list, unsigned int colour, float scaleX, float scaleY) {
  if (!t) return;
  Packet2D k;
  if (!k.open(colour, kTex1Bilinear, kAlphaBlend, kPrimSprite, kTestAlpha)) return;
  const float X = x * 32 + 0x6000, Y = y * 16 + 0x7000;
  ad(k.p(), GS_UV, uv(8, 8));
  ad(k.p(), GS_XYZ2, xyz(static_cast<int>(X), static_cast<int>(Y)));
  ad(k.p(), GS_UV, uv(t->width * 16, t->height * 16));
  ad(k.p(), GS_XYZ2, xyz(static_cast<int>(X + t->width * 32 * scaleX), static_cast<int>(Y + t->height * 16 * scaleY)));
  k.close(list, t);
}

void textureDrawColorND(_texture* t, int x, int y, int list, unsigned int colour) {
  if (!t) return;
  Packet2D k;
  if (!k.open(colour, kTex1Bilinear, kAlphaOpaque, kPrimSprite, kTestNone)) return;
  const int X = x * 32 + 0x6000, Y = y * 16 + 0x7000;
  ad(k.p(), GS_UV, uv(4, 4));
  ad(k.p(), GS_XYZ2, xyz(X, Y));
  ad(k.p(), GS_UV, uv(t->width * 16 + 4, t->height * 16 + 4));
  ad(k.p(), GS_XYZ2, xyz(X + t->width * 32, Y + t->height * 16));
  k.close(list, t);
}

void textureDrawSuperColor(_texture* t, int x, int y, int list, unsigned int colour, int sx0, int sy0, int sx1,
                           int sy1, char flipU, char flipV) {
  _textureDrawSuperColor(t, interfaceToBufferX(x), interfaceToBufferY(y), list, colour, interfaceToBufferX(sx0),
                         interfaceToBufferY(sy0), interfaceToBufferX(sx1), interfaceToBufferY(sy1), flipU, flipV);
}

void _textureDrawSuperColor(_texture* t, int x, int y, int list, unsigned int colour, int sx0, int sy0, int sx1,
                            int sy1, char flipU, char flipV) {
  if (!t) return;
  Packet2D k;
  if (!k.open(colour, kTex1Nearest, kAlphaBlend, kPrimSprite, kTestAlpha)) return;
  ad(k.p(), GS_SCISSOR_1, superScissor(sx0, sy0, sx1, sy1));
  const int l = flipU ? t->width : 0, r = flipU ? 0 : t->width;
  const int top = flipV ? t->height : 0, bottom = flipV ? 0 : t->height;
  k.p().write = drawTexture(k.p(), t, x, y, l, top, r, bottom);
  ad(k.p(), GS_SCISSOR_1, defaultScissor());
  k.close(list, t);
}

void textureDrawColorSpecialHalo(_texture* t, int x, int y, int list, unsigned int colour, int alphaRef, int sx0,
                                 int sy0, int sx1, int sy1) {
  if (!t) return;
  Packet2D k;
  const uint64_t test = kTestHalo | (static_cast<uint64_t>(alphaRef) & 0xFF) << 4;
  if (!k.open(0x80808080u, kTex1Nearest, kAlphaAdd, kPrimSpriteFog, test)) return;
  ad(k.p(), GS_FOGCOL, colour & 0xFFFFFFu);
  ad(k.p(), GS_FOG, 0);
  ad(k.p(), GS_DIMX, kDimxBefore);
  ad(k.p(), GS_SCISSOR_1,
     superScissor(interfaceToBufferX(sx0), interfaceToBufferY(sy0), interfaceToBufferX(sx1), interfaceToBufferY(sy1)));
  k.p().write = drawTexture(k.p(), t, interfaceToBufferX(x), interfaceToBufferY(y), 0, 0, t->width, t->height);
  ad(k.p(), GS_DIMX, kDimxAfter);
  ad(k.p(), GS_SCISSOR_1, defaultScissor());
  k.close(list, t);
}

void rectangleDraw(int x0, int y0, int x1, int y1, int list, unsigned int colour) {
  Packet2D k;
  if (!k.open(colour, kTex1Nearest, kAlphaBlend, kPrimRectangle, kTestRectangle)) return;
  ad(k.p(), GS_XYZ2, xyz(gsX(interfaceToBufferX(x0)), gsY(interfaceToBufferY(y0))));
  ad(k.p(), GS_XYZ2, xyz(gsX(interfaceToBufferX(x1)), gsY(interfaceToBufferY(y1))));
  k.close(list, nullptr);
}

void resetScissor(int list) {
  Packet2D k;
  if (!k.open(0, kTex1Nearest, kAlphaBlend, kPrimRectangle, kTestRectangle)) return;
  ad(k.p(), GS_SCISSOR_1, gsScissor(0, 1023, 0, 511));
  ad(k.p(), GS_SCISSOR_2, gsScissor(0, 1023, 0, 511));
  k.close(list, nullptr);
}

void boxDraw(int x0, int y0, int x1, int y1, int list, unsigned int colour, int noCorners) {
  const int in = noCorners ? 1 : 0;
  rectangleDraw(x0 + in, y0, x1 - in, y0 + 1, list, colour);
  rectangleDraw(x0 + in, y1 - 1, x1 - in, y1, list, colour);
  rectangleDraw(x0, y0 + in, x0 + 1, y1 - in, list, colour);
  rectangleDraw(x1 - 1, y0 + in, x1, y1 - in, list, colour);
}

namespace {

// The nine-piece frame with its pieces from a lump (loaded when it is not).
void borderFrom(const char* lumpName, int x, int y, int width, int height, int list, unsigned int colour, int style,
                int noCentre, int centreOnly) {
  if (glistRoom() < kDraw2DMinimumRoom) return;
  x = interfaceToBufferX(x);
  width = interfaceToBufferX(width);
  y = interfaceToBufferY(y);
  height = interfaceToBufferY(height);
  const int w = width, h = height;
  void* lump = lumpLoad(lumpName);
  const char* prefix = style == 2 ? "tile" : (style == 1 ? "btile" : "ctile");
  const char* const pieceNames[9] = {"topleft", "topright", "botleft", "botright", "left",
                                     "right",   "bot",      "top",     "center"};
  _texture* piece[9];
  for (int i = 0; i < 9; ++i) {
    // A frame is drawn every frame: its piece names are built without the heap.
    char name[32];
    std::snprintf(name, sizeof name, "%s%s.tex", prefix, pieceNames[i]);
    lumpEntry e = lump ? lumpFind(lump, name) : lumpEntry{};
    piece[i] = static_cast<_texture*>(e.data);
    // A missing or empty piece would leave the tiling loops without a step.
    if (!piece[i] || piece[i]->width <= 0 || piece[i]->height <= 0) {
      hostPrintf("textureSmoothBorder: no usable '%s'\n", name);
      return;
    }
  }
  _texture *topLeft = piece[0], *topRight = piece[1], *botLeft = piece[2], *botRight = piece[3];
  _texture *left = piece[4], *right = piece[5], *bot = piece[6], *top = piece[7], *centre = piece[8];
  const int c = topLeft->width;
  if (!centreOnly) {
    _textureDrawColor(botLeft, x, y + h - c - 1, list, colour);
    _textureDrawColor(botRight, x + w - c, y + h - c - 1, list, colour);
    _textureDrawColor(topLeft, x, y - 1, list, colour);
    _textureDrawColor(topRight, x + w - c, y - 1, list, colour);
    const int edge = style == 2 ? 4 : 0;
    for (int i = 0; i < w - 2 * c; i += c) {
      _textureDrawSuperColor(top, x + c + i, y, list, colour, x, y, x + w - c + edge, y + h - c, 0, 0);
      _textureDrawSuperColor(bot, x + c + i, y + h - c, list, colour, x, y, x + w - c + edge, y + h, 0, 0);
    }
    for (int j = 0; j < h - 2 * c; j += c) {
      _textureDrawSuperColor(left, x, y + c + j, list, colour, x, y, x + w, y + h - c, 0, 0);
      _textureDrawSuperColor(right, x + w - c, y + c + j, list, colour, x, y, x + w, y + h - c, 0, 0);
    }
  }
  if (!noCentre) {
    const int cw = centre->width, ch = centre->height;
    if (style == 2) {
      for (int r = 0; r <= h - 2 * c + 50; r += ch)
        for (int k = 0; k < w - 2 * c + 52; k += cw)
          _textureDrawSuperColor(centre, x + c - 25 + k, y + c - 26 + r, list, colour, x, y, x + w - c + 26,
                                 y + h - c + 26, 0, 0);
    } else {
      for (int r = 0; r < h - 2 * c; r += ch)
        for (int k = 0; k < w - 2 * c; k += cw)
          _textureDrawSuperColor(centre, x + c + k, y + c + r, list, colour, x, y, x + w - c, y + h - c, 0, 0);
    }
  }
}

}  // namespace

void textureSmoothBorder(int x, int y, int width, int height, int list, unsigned int colour, int style, int noCentre,
                         int centreOnly) {
  borderFrom("interfac.lmp", x, y, width, height, list, colour, style, noCentre, centreOnly);
}

void textureDrawBorder(int x, int y, int width, int height, int list, unsigned int colour, char* lump, int noCentre,
                       int centreOnly) {
  // A named lump lends its own pieces while it is loaded; otherwise the
  // standard frame's.
  const char* from = lump && lumpQuery(lump) ? lump : "interfac.lmp";
  borderFrom(from, x - 1, y - 4, width + 2, height + 8, list, colour, 2, noCentre, centreOnly);
}

void __assert(const char* file, unsigned int line, const char* expression, int value) {
  hostAssertFailed(expression, file, line, context, value);
}
