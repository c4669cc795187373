// Writers of the game's bitmap fonts (".fnt"): the header with the 8-bit
// character map, the glyph table, the kerning pairs and the embedded paletted
// texture; and the project's own bitmap typeface, drawn by the tool itself
// (5 x 7 cells with two descender rows), which the sample disc's fonts and
// pictures of text are made from.
//
// Pictures meant for the game's supersampled display hold the two fields'
// images one above the other (even rows first): fieldSplit makes that form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"
#include "tools/writers/graphics/texture_writer.h"

namespace toolwriters {

struct FontGlyph {
  uint16_t code = 0;  // the character it draws (searched for 16-bit characters)
  int16_t left = 0, right = 0, top = 0, bottom = 0;  // texel rectangle, right and bottom excluded
  int16_t voffset = 0;   // top of the glyph below the print position
  int16_t advance = 0;   // as stored: the game takes 1 off advances of 2 or more
  int16_t kern = -1;     // first kerning entry whose glyph is this one
};

struct FontKern {
  uint16_t previous = 0;  // glyph before
  uint16_t glyph = 0;     // this glyph
  int16_t adjust = 0;     // half pixels
};

struct FontDescription {
  std::vector<FontGlyph> glyphs;  // glyph 0 is the space
  std::vector<FontKern> kerning;  // a glyph's entries consecutive
  std::array<int16_t, 256> charMap{};  // glyph of each 8-bit character; -1 none
  TexturePixels texture;               // paletted
};

// The resource: 532-byte header, glyphs at 532, kerning after them, the
// texture on a 128-byte boundary. Throws WriterError for a font the game
// could not use (no glyphs, a map entry or kerning index out of range).
Bytes fontResource(const FontDescription& font);

// The project's typeface at a scale (each design pixel sx x sy texels; the
// texture holds the two fields' images). Glyph 0 is the space; glyphs 1-90
// are '!' to 'z'; 91-104 are icons (codes 0x100 to 0x10D); then '{' to '~',
// the button pictures (123-134) and the memory-card symbol (137).
// Characters 160-255 map to their unaccented letters where there is one.
// Kerning: "AV", "VA", "To", "LT", "Yo" closer by one design pixel.
FontDescription bitmapFont(int sx, int sy);

// Text in the typeface drawn into a 32-bit picture (no field split) with its
// top-left at (x, y); '\n' starts a new line. Returns the width drawn.
int drawBitmapText(TexturePixels& picture, int x, int y, const std::string& text, uint32_t colour, int sx,
                   int sy);
// Width of the text in the typeface at a scale (its longest line).
int bitmapTextWidth(const std::string& text, int sx);

// The typeface's glyphs one by one at a scale, for fonts that keep each
// glyph's cell apart: the space, '!' to '~', the icons (0x100 to 0x10D) and
// the Latin-1 letters drawn as their unaccented ones. A glyph is its advance
// less the one pixel a drawer leaves between glyphs wide (the ink starts at
// its left edge) and 9 x sy rows high; pixels are 0xAABBGGRR with the
// design's alpha (0x80 where there is ink, 0 elsewhere).
struct TypefaceGlyph {
  uint16_t code = 0;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // width x height, row by row
};
std::vector<TypefaceGlyph> typefaceGlyphs(int sx, int sy);

// The picture with its even rows above its odd rows (height must be even).
TexturePixels fieldSplit(const TexturePixels& picture);

}  // namespace toolwriters
