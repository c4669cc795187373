// Bitmap fonts: ".fnt" resources (a glyph table over one embedded texture, a
// map from 8-bit characters to glyphs, a code search for 16-bit characters and
// kerning pairs), read in place through checked accessors, and text drawn in
// batches: fontStart opens one packet for a font, colour and draw list; prints,
// colour and scissor changes append to it; fontEnd closes it and queues it.
// Each glyph is one GS sprite of two UV and XYZ2 pairs in a register-list run.
// Coordinates are interface units unless the name begins with an underscore.
#pragma once

#include <cstdint>

struct _texture;

// The resource's header as the file holds it (little-endian).
struct Font {
  int16_t glyphCount;
  uint8_t unused[6];
  uint32_t glyphOffset;
  uint32_t kernOffset;
  uint32_t textureOffset;
  int16_t charMap[256];
};
static_assert(sizeof(Font) == 532, "the font header is 532 bytes");

struct FontGlyph {
  uint16_t code;
  int16_t left, right, top, bottom;
  int16_t voffset;
  int16_t advance;
  int16_t kern;
};
static_assert(sizeof(FontGlyph) == 16, "a glyph is 16 bytes");

struct FontKern {
  uint16_t previous;
  uint16_t glyph;
  int16_t adjust;  // half pixels
};
static_assert(sizeof(FontKern) == 6, "a kerning entry is 6 bytes");

constexpr int kFontNoRestriction = 100000;
constexpr int kFontMinimumRoom = 6000;
constexpr int kFontPrintBuffer = 1024;  // 16-bit characters of the 8-bit forms' buffers
constexpr int kFontFirstIcon = 91, kFontLastIcon = 104;
constexpr int kFontMaxAdvance = 1024;  // texels either way; a font with a larger one is refused

extern int fontLastPrintedPosition;
// Batch state, exposed for tests.
extern Font* curFont;
extern int drawBucket;
extern unsigned int lastFontColor;
extern int fontCharAlpha, lastFontCharAlpha;
extern int restrictChars;
extern int nmChars;
extern int scissored;
extern int scanMask;

// Checks a font resource of size bytes in place and makes it usable: the
// glyph and kerning tables must lie between the header and the texture (which
// takes the rest of the resource), advances within kFontMaxAdvance, and the
// texture must initialise; advances of 2 or more lose 1. False (with a printed line) when the font is refused; a
// refused font draws nothing.
bool fontInitFont(Font* font, int size);
bool fontInitFont(Font* font);  // a font whose size is already known (initialised before)
void fontReleaseFont(Font* font);
// The font's texture, its glyph count; null / 0 for a font not initialised.
_texture* fontTexture(const Font* font);
int fontGlyphCount(const Font* font);
// The glyph a character resolves to (-1 for a newline, 0 for the space).
int fontResolve(const Font* font, unsigned short c);
// The glyph record (copy); a zero record for an index out of range.
FontGlyph fontGlyph(const Font* font, int glyph);

void fontStart(Font* font, int list, unsigned int colour, int charAlpha);
void fontColor(unsigned int colour, int charAlpha, int temporary);
void fontScissor(int x0, int y0, int x1, int y1);
void fontEnd();
void fontRestrict(int n);

void fontPrintu(int x, int y, unsigned short* text, int count);
void _fontPrintu(int x, int y, unsigned short* text, int count);
void fontPrint(int x, int y, char* text, int count);
void _fontPrint(int x, int y, char* text, int count);
void fontPrintf(int x, int y, const char* format, ...) __attribute__((format(printf, 3, 4)));
void fontPrintCentered(int x, int y, char* text, int count);
void fontPrintCenteredu(int x, int y, unsigned short* text, int count);
void _fontPrintCentered(int x, int y, char* text, int count);
void _fontPrintCenteredu(int x, int y, unsigned short* text, int count);

int fontStringSize(Font* font, char* text, int count);
int fontStringSizeu(Font* font, unsigned short* text, int count);
int _fontStringSize(Font* font, char* text, int count);
int _fontStringSizeu(Font* font, unsigned short* text, int count);

int fontPrintWrapu(int x, int y, unsigned short* text, int width, int clipTop, int clipBottom, int lineHeight);
int fontPrintWrapCenteredu(int x, int y, unsigned short* text, int width, int clipTop, int clipBottom,
                           int lineHeight);
int fontPrintWrapCentered(int x, int y, char* text, int width, int clipTop, int clipBottom, int lineHeight);

struct Packet;
// The full-frame glyph emitter: one sprite from (x0, y0) to (x1, y1) in GS
// units, its texels taken from the field picture the current pass (scanMask)
// and the glyph's line parity call for; returns the new write position.
uint8_t* drawTexture(Packet& p, int glyphTextureHeight, int x0, int y0, int x1, int y1, int left, int top,
                     int right, int bottom);
