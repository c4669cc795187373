// Fonts (".fnt" resources).
//
// Input: the whole resource as a lump holds it (532-byte header, glyph table,
// kerning pairs, the embedded texture). It is initialised in the heap; a font
// that is taken is measured and printed (every 8-bit character, the icons and
// the file's own 16-bit codes, plain, wrapped and centred) in one frame whose
// draw lists go out to the GS, then released.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/graphics/font.h"
#include "tools/writers/graphics/font_writer.h"

namespace {

void printAll(Font* font) {
  std::vector<unsigned short> text;
  for (int c = 1; c < 256; ++c) text.push_back(static_cast<unsigned short>(c));
  for (int c = 0x100; c <= 0x10D; ++c) text.push_back(static_cast<unsigned short>(c));
  const int glyphs = fontGlyphCount(font);
  for (int g = 0; g < glyphs && g < 64; ++g) text.push_back(fontGlyph(font, g).code ? fontGlyph(font, g).code : 1);
  text.push_back(0);
  char narrow[256];
  for (int c = 1; c < 256; ++c) narrow[c - 1] = static_cast<char>(c);
  narrow[255] = 0;

  fontStringSizeu(font, text.data(), -1);
  fontStringSize(font, narrow, -1);
  _fontStringSize(font, narrow, 17);
  fontStart(font, 6, 0x80FFFFFF, -1);
  fontPrintu(10, 20, text.data(), -1);
  fontPrintCentered(256, 60, narrow, -1);
  fontPrintWrapu(10, 100, text.data(), 200, 0, 448, 16);
  fontPrintWrapCenteredu(256, 200, text.data(), 120, 0, 448, 12);
  fontEnd();
}

}  // namespace

FUZZ_TARGET(font) {
  std::vector<uint8_t> bytes(data, data + size);
  fuzzRefusable([&] {
    fuzzGameRun([&] {
      auto* font = static_cast<Font*>(fuzzHeapCopy(bytes, "font"));
      fuzzDrawFrame([&] {
        if (fontInitFont(font, static_cast<int>(bytes.size()))) printAll(font);
      });
      fontReleaseFont(font);
    });
  });
  return 0;
}

FUZZ_SEEDS(font) {
  toolwriters::FontDescription small;
  small.charMap.fill(-1);
  small.charMap[' '] = 0;
  small.charMap['A'] = 1;
  small.charMap['V'] = 2;
  auto glyph = [](uint16_t code, int left, int advance, int kern) {
    toolwriters::FontGlyph g;
    g.code = code;
    g.left = static_cast<int16_t>(left);
    g.right = static_cast<int16_t>(left + 4);
    g.bottom = 4;
    g.advance = static_cast<int16_t>(advance);
    g.kern = static_cast<int16_t>(kern);
    return g;
  };
  small.glyphs = {glyph(' ', 0, 5, -1), glyph('A', 0, 9, -1), glyph('V', 4, 1, 0), glyph(0x3042, 8, 11, -1)};
  small.kerning = {{1, 2, -6}};
  toolwriters::TexturePixels t;
  t.width = 16;
  t.height = 4;
  t.colours.assign(64, 0x80FFFFFF);
  small.texture = toolwriters::palettise(t);
  return {{"small-kerned.fnt", toolwriters::fontResource(small)},
          {"typeface.fnt", toolwriters::fontResource(toolwriters::bitmapFont(1, 1))}};
}
