// Bitmap fonts and text batches.
#include "gamecore/graphics/font.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/packet.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "platform/gsregs.h"
#include "platform/log.h"

int fontLastPrintedPosition = 0;
Font* curFont = nullptr;
int drawBucket = 0;
unsigned int lastFontColor = 0;
int fontCharAlpha = -1, lastFontCharAlpha = -1;
int restrictChars = kFontNoRestriction;
int nmChars = 0;
int scissored = 0;
int scanMask = 0;

namespace {

constexpr int kMaxFonts = 32;
constexpr uint64_t kGlyphRegs = GS_UV | uint64_t{GS_XYZ2} << 4;
constexpr unsigned int kIconColour = 0x606060;
constexpr int kNewline = 10, kFallbackChar = 45;
// Units kept free while glyphs are added, so that a long text cannot run
// past the packet buffer.
constexpr int kGlyphReserve = 64;

// What initialisation found out about a font: it is read through these.
struct FontRecord {
  const Font* font = nullptr;
  uint32_t size = 0;
  _texture* texture = nullptr;
  int glyphs = 0;
  int kerns = 0;
};
FontRecord records[kMaxFonts];

FontRecord* recordOf(const Font* font) {
  if (!font) return nullptr;
  for (FontRecord& r : records)
    if (r.font == font) return &r;
  return nullptr;
}

const uint8_t* bytesOf(const Font* f) { return reinterpret_cast<const uint8_t*>(f); }

FontGlyph glyphAt(const FontRecord& r, int i) {
  FontGlyph g{};
  if (i >= 0 && i < r.glyphs) std::memcpy(&g, bytesOf(r.font) + r.font->glyphOffset + 16u * i, sizeof g);
  return g;
}

FontKern kernAt(const FontRecord& r, int i) {
  FontKern k{};
  std::memcpy(&k, bytesOf(r.font) + r.font->kernOffset + 6u * i, sizeof k);
  return k;
}

bool refuse(const char* why) {
  hostPrintf("font refused: %s\n", why);
  return false;
}

int resolve(const FontRecord& r, unsigned short c) {
  if (c == kNewline) return -1;
  if (c >= 256) {
    for (int i = 0; i < r.glyphs; ++i)
      if (glyphAt(r, i).code == c) return i;
    return 0;
  }
  auto valid = [&](int g) { return g >= 0 && g < r.glyphs; };
  int g = r.font->charMap[c];
  if (!valid(g)) g = r.font->charMap[kFallbackChar];
  return valid(g) ? g : 0;
}

// The adjustment (half pixels) of the pair, 0 when it is not listed.
int kerning(const FontRecord& r, int previous, int glyph) {
  if (previous < 0) return 0;
  const int first = glyphAt(r, glyph).kern;
  if (first < 0) return 0;
  for (int i = first; i < r.kerns; ++i) {
    const FontKern k = kernAt(r, i);
    if (k.glyph != glyph) break;
    if (k.previous == previous) return k.adjust;
  }
  return 0;
}

// Width in half pixels of at most n characters (stopping at a NUL). Kerning
// adjustments come from the file unbounded: the sum is kept wide.
template <class T>
int64_t measureHalves(const FontRecord& r, const T* s, int n) {
  int64_t halves = 0;
  int previous = -1;
  const int space = glyphAt(r, 0).advance;
  for (int i = 0; (n < 0 || i < n) && s[i]; ++i) {
    const int g = resolve(r, static_cast<unsigned short>(static_cast<std::make_unsigned_t<T>>(s[i])));
    if (g < 0) continue;
    if (g < 1) {
      halves += 2 * space;
      previous = g;
      continue;
    }
    halves += kerning(r, previous, g) + 2 * glyphAt(r, g).advance;
    previous = g;
  }
  return halves;
}

template <class T>
int64_t measure(const FontRecord& r, const T* s, int n) {
  return measureHalves(r, s, n) / 2;
}

int clampToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// ---- the batch packet ----------------------------------------------------------------

Packet p{};
uint8_t* batchStart = nullptr;
uint64_t* runTag = nullptr;
bool batchOpen = false;
FontRecord* batch = nullptr;

int roomAt(const uint8_t* at) { return GLISTSIZE - static_cast<int>((at - gstart) / 8); }

void ad(int reg, uint64_t value) { packetQword(&p, value, static_cast<uint64_t>(reg)); }

void openRun() {
  runTag = reinterpret_cast<uint64_t*>(p.write);
  packetQword(&p, 0, kGlyphRegs);
  nmChars = 0;
}

void closeRun() {
  runTag[0] = gsGifTag(static_cast<uint32_t>(nmChars * 2), true, false, 0, GS_GIF_REGLIST, 2);
  runTag[1] = kGlyphRegs;
}

// One A+D write between runs.
void adBetweenRuns(int reg, uint64_t value) {
  closeRun();
  packetQword(&p, gsGifTagLow(1, true, 1), kGsGifRegsAD);
  ad(reg, value);
  openRun();
}

uint64_t xyz(int x, int y) { return gsXyz2(static_cast<uint32_t>(x) & 0xFFFF, static_cast<uint32_t>(y) & 0xFFFF, 10); }
uint64_t uv(int u, int v) { return gsUv(static_cast<uint32_t>(u) & 0x3FFF, static_cast<uint32_t>(v) & 0x3FFF); }

void glyphWrite(int u0, int v0, int x0, int y0, int u1, int v1, int x1, int y1) {
  packetQword(&p, uv(u0, v0), xyz(x0, y0));
  packetQword(&p, uv(u1, v1), xyz(x1, y1));
}

void emitGlyph(const FontGlyph& g, int pen, int y, int textureHeight) {
  const int L = g.left, R = g.right, T = g.top, B = g.bottom, V = g.voffset;
  if (scanMask) {
    const int s = supersampleMode ? 16 : 32;
    p.write = drawTexture(p, textureHeight, pen, y + V * s, pen + (R - L) * 32, y + (V + B - T) * s, L, T, R, B);
  } else if (supersampleMode) {
    const bool oddLine = (y & 16) != 0, oddField = engineGetField() != 0;
    const int half = (textureHeight >> 1) * 16;
    int y2 = y, d;
    if (oddLine) {
      y2 = oddField ? y + 16 : y - 16;
      d = oddField ? half : -4;
    } else {
      d = oddField ? 0 : half - 4;
    }
    glyphWrite(L * 16 + 4, T * 8 + d + 4, pen, y2 + V * 16, R * 16 + 4, B * 8 + d + 4, pen + (R - L) * 32,
               y2 + (V + B - T) * 16);
  } else {
    glyphWrite(L * 16 + 8, T * 16 + 8, pen, y + V * 16, R * 16 + 8, B * 16 + 8, pen + (R - L) * 16,
               y + (V + B - T) * 16);
  }
  ++nmChars;
}

// One pass over the text with the pen at buffer (x, y).
void subfontPrintu(int x, int y, const unsigned short* text, int count) {
  if (!batchOpen || !text) return;
  if (y < -100 || y > 800) return;
  if (roomAt(p.write) < kFontMinimumRoom) return;
  const FontRecord& r = *batch;
  const bool wide = supersampleMode || engineFullFrameMode;
  // The pen moves by the file's advances and kerning: kept wide, and only its
  // low 16 bits reach the GS.
  int64_t pen = supersampleMode ? int64_t{x} * 32 + 0x6000 : int64_t{x} * 16 + 0x6C00;
  const int gy = y * 16 + 0x7000;
  const int step = wide ? 32 : 16;
  const int kernStep = supersampleMode ? 16 : 8;
  const int textureHeight = r.texture->height;
  int previous = -1;
  bool inIcons = false;
  for (int i = 0; (count < 0 || i < count) && text[i]; ++i) {
    const int g = resolve(r, text[i]);
    if (g < 0) continue;
    if (g < 1) {
      pen += glyphAt(r, 0).advance * step;
      previous = g;
      continue;
    }
    if (roomAt(p.write) < kGlyphReserve) break;
    pen += kerning(r, previous, g) * kernStep;
    const bool icon = g >= kFontFirstIcon && g <= kFontLastIcon;
    if (icon != inIcons) {
      if (icon) {
        const unsigned int alpha = fontCharAlpha == -1 ? lastFontColor >> 24 : static_cast<unsigned int>(fontCharAlpha) & 0xFF;
        fontColor(kIconColour | alpha << 24, fontCharAlpha, 1);
      } else {
        fontColor(lastFontColor, fontCharAlpha, 1);
      }
      inIcons = icon;
    }
    const FontGlyph glyph = glyphAt(r, g);
    emitGlyph(glyph, static_cast<int>(pen & 0xFFFF), gy, textureHeight);
    pen += glyph.advance * step;
    previous = g;
  }
  if (inIcons) fontColor(lastFontColor, fontCharAlpha, 1);
}

// An 8-bit text of at most count characters as a 16-bit one.
void widen(unsigned short* out, const char* text, int count) {
  int n = 0;
  if (text)
    for (; n < kFontPrintBuffer - 1 && (count < 0 || n < count) && text[n]; ++n)
      out[n] = static_cast<unsigned char>(text[n]);
  out[n] = 0;
}

int lumpFontInit(char*, void* data, int size) {
  fontInitFont(static_cast<Font*>(data), size);
  return 0;
}
void lumpFontRelease(char*, void* data) { fontReleaseFont(static_cast<Font*>(data)); }
LumpTypeRegistration fntType("fnt", lumpFontInit, lumpFontRelease);

}  // namespace

// ---- resources ------------------------------------------------------------------------

bool fontInitFont(Font* font, int size) {
  // Whatever was known of a font at this address goes: a refused font draws nothing.
  if (FontRecord* before = recordOf(font)) *before = FontRecord{};
  if (!font || size < static_cast<int>(sizeof(Font))) return refuse("shorter than its header");
  if (reinterpret_cast<uintptr_t>(font) % alignof(Font)) return refuse("header not on a word boundary");
  const uint32_t bytes = static_cast<uint32_t>(size);
  const int glyphs = font->glyphCount;
  if (glyphs < 1) return refuse("no glyphs");
  // The texture takes the rest of the resource after its offset; the tables
  // lie between the header and it, so that initialising the texture and
  // trimming the advances each write only what is theirs.
  if (font->glyphOffset > bytes || (bytes - font->glyphOffset) / 16 < static_cast<uint32_t>(glyphs))
    return refuse("glyph table outside the resource");
  if (font->kernOffset > bytes) return refuse("kerning table outside the resource");
  const uint32_t textureAt = font->textureOffset;
  if (textureAt > bytes || bytes - textureAt < sizeof(_texture)) return refuse("texture outside the resource");
  if (textureAt < sizeof(Font)) return refuse("texture over the header");
  if (font->glyphOffset < sizeof(Font)) return refuse("glyph table over the header");
  if (font->glyphOffset > textureAt || (textureAt - font->glyphOffset) / 16 < static_cast<uint32_t>(glyphs))
    return refuse("glyph table over the texture");
  if (font->kernOffset > textureAt && font->kernOffset < bytes) return refuse("kerning table over the texture");
  const uint32_t kernEnd = font->kernOffset <= textureAt ? textureAt : bytes;
  for (int i = 0; i < glyphs; ++i) {
    int16_t advance;
    std::memcpy(&advance, reinterpret_cast<uint8_t*>(font) + font->glyphOffset + 16u * i + 12, 2);
    if (advance < -kFontMaxAdvance || advance > kFontMaxAdvance) return refuse("glyph advance out of range");
  }
  auto* texture = reinterpret_cast<_texture*>(reinterpret_cast<uint8_t*>(font) + textureAt);
  if (reinterpret_cast<uintptr_t>(texture) % 16) return refuse("texture not on a quadword");
  if (!textureInitTexture(texture, bytes - textureAt)) return refuse("texture unusable");
  FontRecord* r = recordOf(font);
  for (FontRecord& free : records)
    if (!r && !free.font) r = &free;
  if (!r) r = &records[0];  // the table is full: the first gives way
  *r = FontRecord{font, bytes, texture, glyphs, static_cast<int>((kernEnd - font->kernOffset) / 6)};
  for (int i = 0; i < glyphs; ++i) {
    uint8_t* at = reinterpret_cast<uint8_t*>(font) + font->glyphOffset + 16u * i + 12;
    int16_t advance;
    std::memcpy(&advance, at, 2);
    if (advance >= 2) --advance;
    std::memcpy(at, &advance, 2);
  }
  return true;
}

bool fontInitFont(Font* font) { return recordOf(font) != nullptr; }

void fontReleaseFont(Font* font) {
  FontRecord* r = recordOf(font);
  if (!r) return;
  textureFreeTexture(r->texture);
  if (curFont == font) {
    curFont = nullptr;
    batchOpen = false;
  }
  *r = FontRecord{};
}

_texture* fontTexture(const Font* font) {
  const FontRecord* r = recordOf(font);
  return r ? r->texture : nullptr;
}
int fontGlyphCount(const Font* font) {
  const FontRecord* r = recordOf(font);
  return r ? r->glyphs : 0;
}
int fontResolve(const Font* font, unsigned short c) {
  const FontRecord* r = recordOf(font);
  return r ? resolve(*r, c) : 0;
}
FontGlyph fontGlyph(const Font* font, int glyph) {
  const FontRecord* r = recordOf(font);
  return r ? glyphAt(*r, glyph) : FontGlyph{};
}

// ---- batches -----------------------------------------------------------------------------

void fontStart(Font* font, int list, unsigned int colour, int charAlpha) {
  batchOpen = false;
  curFont = font;
  batch = recordOf(font);
  restrictChars = kFontNoRestriction;
  scissored = 0;
  scanMask = 0;
  drawBucket = list;
  lastFontColor = colour;
  fontCharAlpha = lastFontCharAlpha = charAlpha;
  if (!batch || roomAt(glistp) < kFontMinimumRoom) return;
  p = Packet{glistp, nullptr, nullptr};
  batchStart = glistp;
  packetTag(&p, 0);
  packetQword(&p, gsGifTagLow(7, false, 1), kGsGifRegsAD);
  ad(GS_TEXFLUSH, 0);
  ad(GS_TEX0_1, 0);  // the draw lists write the font texture's TEX0 here
  ad(GS_TEX1_1, 1);
  ad(GS_RGBAQ, gsRgbaq(colour));
  ad(GS_ALPHA_1, 0x44);
  ad(GS_PRIM, 0x156);
  ad(GS_TEST_1, 0x3001D);
  openRun();
  batchOpen = true;
}

void fontColor(unsigned int colour, int charAlpha, int temporary) {
  if (!temporary) {
    lastFontColor = colour;
    fontCharAlpha = lastFontCharAlpha = charAlpha;
  }
  if (batchOpen) adBetweenRuns(GS_RGBAQ, gsRgbaq(colour));
}

void fontScissor(int x0, int y0, int x1, int y1) {
  if (!batchOpen) return;
  x0 = interfaceToBufferX(x0);
  x1 = interfaceToBufferX(x1);
  y0 = interfaceToBufferY(y0);
  y1 = interfaceToBufferY(y1);
  const int sx0 = 2 * std::max(x0, 0), sx1 = 2 * std::min(x1, 512) - 1;
  const int sy0 = std::max(y0, 0), sy1 = std::min(y1, 511);
  adBetweenRuns(GS_SCISSOR_1, gsScissor(static_cast<uint32_t>(std::max(sx0, 0)), static_cast<uint32_t>(std::max(sx1, 0)),
                                        static_cast<uint32_t>(std::max(sy0, 0)), static_cast<uint32_t>(std::max(sy1, 0))));
  scissored = 1;
}

void fontEnd() {
  if (!batchOpen) return;
  batchOpen = false;
  closeRun();
  if (scissored) {
    packetQword(&p, gsGifTagLow(1, true, 1), kGsGifRegsAD);
    ad(GS_SCISSOR_1, defaultScissor());
  }
  const uint32_t qwc = packetQwordsSince(&p, batchStart) - 1;
  auto* tag = reinterpret_cast<uint64_t*>(batchStart);
  tag[0] = dmaTag(DMA_TAG_CNT, qwc);
  tag[1] = uint64_t{kVifFlush} | uint64_t{vifDirect(qwc)} << 32;
  packetTag(&p, dmaTag(DMA_TAG_RET, 0));
  // While the loading screen owns the display the batch is not drawn.
  if (coreLoadingScreenRunning) return;
  glistp = p.write;
  drawAddToList(batchStart, drawBucket, batch->texture, nullptr, DRAW_FLAG_HEAD);
}

void fontRestrict(int n) { restrictChars = n == -1 ? kFontNoRestriction : n; }

uint8_t* drawTexture(Packet& packet, int glyphTextureHeight, int x0, int y0, int x1, int y1, int left, int top,
                     int right, int bottom) {
  const bool oddLine = (y0 & 16) != 0;
  const bool ownField = (scanMask == 3 && !oddLine) || (scanMask == 2 && oddLine);
  const int rowScale = supersampleMode ? 8 : 16;
  const int t = top * rowScale, b = bottom * rowScale;
  const int h = ownField ? 4 : (glyphTextureHeight / 2) * 16;
  packetQword(&packet, uv(left * 16 + 4, t + h), xyz(x0, y0));
  packetQword(&packet, uv(right * 16 + 4, b + h), xyz(x1, y1));
  return packet.write;
}

// ---- printing --------------------------------------------------------------------------------

void _fontPrintu(int x, int y, unsigned short* text, int count) {
  if (!batchOpen) return;
  if (!engineFullFrameMode) {
    subfontPrintu(x, y, text, count);
    return;
  }
  // Both fields in one buffer: the text once for each field's lines.
  for (int mask : {2, 3}) {
    adBetweenRuns(GS_SCANMSK, static_cast<uint64_t>(mask));
    scanMask = mask;
    subfontPrintu(x, y, text, count);
  }
  adBetweenRuns(GS_SCANMSK, 0);
  scanMask = 0;
}

void fontPrintu(int x, int y, unsigned short* text, int count) {
  _fontPrintu(interfaceToBufferX(x), interfaceToBufferY(y), text, count);
}

namespace {

// The 8-bit forms print through the 16-bit ones from a bounded buffer.
void printWidened(void (*print)(int, int, unsigned short*, int), int x, int y, const char* text, int count) {
  unsigned short wide[kFontPrintBuffer];
  widen(wide, text, count);
  print(x, y, wide, -1);
}

template <class T>
int bufferWidth(Font* font, const T* text, int count) {
  const FontRecord* r = recordOf(font);
  if (!r || !text || count == 0) return 0;
  return clampToInt(measure(*r, text, count));
}

}  // namespace

void fontPrint(int x, int y, char* text, int count) { printWidened(fontPrintu, x, y, text, count); }
void _fontPrint(int x, int y, char* text, int count) { printWidened(_fontPrintu, x, y, text, count); }

void fontPrintf(int x, int y, const char* format, ...) {
  char buffer[kFontPrintBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  printWidened(fontPrintu, x, y, buffer, -1);
}

int _fontStringSizeu(Font* font, unsigned short* text, int count) { return bufferWidth(font, text, count); }
int _fontStringSize(Font* font, char* text, int count) { return bufferWidth(font, text, count); }
int fontStringSizeu(Font* font, unsigned short* text, int count) {
  return clampToInt(int64_t{_fontStringSizeu(font, text, count)} * 640 / 512);
}
int fontStringSize(Font* font, char* text, int count) {
  return clampToInt(int64_t{_fontStringSize(font, text, count)} * 640 / 512);
}

void _fontPrintCenteredu(int x, int y, unsigned short* text, int count) {
  _fontPrintu(x - (_fontStringSizeu(curFont, text, count) >> 1), y, text, count);
}
void fontPrintCenteredu(int x, int y, unsigned short* text, int count) {
  _fontPrintCenteredu(interfaceToBufferX(x), interfaceToBufferY(y), text, count);
}
void _fontPrintCentered(int x, int y, char* text, int count) { printWidened(_fontPrintCenteredu, x, y, text, count); }
void fontPrintCentered(int x, int y, char* text, int count) { printWidened(fontPrintCenteredu, x, y, text, count); }

namespace {

// The wrapping walk shared by the three wrapped prints. Widths are buffer
// pixels; y, the clip rows and the line height are in the caller's units.
// print(line, characters, y) draws one line. Returns the final y.
template <class T, class Print>
int wrapText(const FontRecord& r, const T* text, int width, int y, int clipTop, int clipBottom, int lineHeight,
             bool cutLongWords, bool restricted, Print print) {
  const T* line = text;
  const T* s = text;
  long lineWidth = 0;
  int lineChars = 0, consumed = 0;
  auto endLine = [&] {
    int counted = lineChars;
    bool allowed = true;
    if (restricted) {
      const int left = restrictChars - consumed;
      allowed = left > 0;
      counted = std::clamp(left, 0, lineChars);
    }
    consumed += counted;
    if (y > clipTop && y < clipBottom && allowed && counted > 0) {
      print(line, counted, y);
      if (restricted) fontLastPrintedPosition = consumed;
    }
    y += lineHeight;
  };
  auto isBreak = [](T c) { return c == ' ' || c == '\n'; };
  while (*s) {
    int n = 0;
    if (language == 5) {
      n = *s == '\n' ? 0 : 1;
    } else {
      while (s[n] && !isBreak(s[n])) {
        if (cutLongWords && n > 0 && measure(r, s, n) >= width) {
          --n;
          break;
        }
        ++n;
      }
      // However narrow the wrap, a word takes at least one character.
      if (n == 0 && *s && *s != '\n' && *s != ' ') n = 1;
      if (s[n] == ' ') ++n;
    }
    const int64_t wordWidth = measure(r, s, n);
    // A word starting an empty line always joins it (an over-wide word gets a
    // line of its own instead of a blank line before it).
    if (lineChars == 0 || lineWidth + wordWidth < width) {
      lineChars += n;
      lineWidth += wordWidth;
    } else {
      endLine();
      line = s;
      lineChars = n;
      lineWidth = wordWidth;
    }
    s += n;
    if (*s == '\n') {
      ++s;
      ++lineChars;
      lineWidth += 1000000;
    }
  }
  if (lineChars > 0) endLine();
  return y;
}

}  // namespace

int fontPrintWrapu(int x, int y, unsigned short* text, int width, int clipTop, int clipBottom, int lineHeight) {
  fontLastPrintedPosition = 0;
  const FontRecord* r = recordOf(curFont);
  if (!r || !text || !*text) return 0;
  const int bx = interfaceToBufferX(x), by = interfaceToBufferY(y);
  const int end = wrapText(*r, text, interfaceToBufferX(width), by, interfaceToBufferY(clipTop),
                           interfaceToBufferY(clipBottom), interfaceToBufferY(lineHeight), true, true,
                           [&](const unsigned short* line, int n, int ly) {
                             _fontPrintu(bx, ly, const_cast<unsigned short*>(line), n);
                           });
  return (end - by) * 224 / 256;
}

int fontPrintWrapCenteredu(int x, int y, unsigned short* text, int width, int clipTop, int clipBottom,
                           int lineHeight) {
  const FontRecord* r = recordOf(curFont);
  if (!r || !text || !*text) return 0;
  const int bx = interfaceToBufferX(x), by = interfaceToBufferY(y);
  const int end = wrapText(*r, text, interfaceToBufferX(width), by, interfaceToBufferY(clipTop),
                           interfaceToBufferY(clipBottom), interfaceToBufferY(lineHeight), false, false,
                           [&](const unsigned short* line, int n, int ly) {
                             _fontPrintu(clampToInt(bx - (measure(*r, line, n) >> 1)), ly, const_cast<unsigned short*>(line), n);
                           });
  return (end - by) * 224 / 256;
}

int fontPrintWrapCentered(int x, int y, char* text, int width, int clipTop, int clipBottom, int lineHeight) {
  const FontRecord* r = recordOf(curFont);
  if (!r || !text || !*text) return 0;
  const int end = wrapText(*r, text, width, y, clipTop, clipBottom, lineHeight, false, false,
                           [&](const char* line, int n, int ly) { printWidened(fontPrintCenteredu, x, ly, line, n); });
  return end - y;
}
