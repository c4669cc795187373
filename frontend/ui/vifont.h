// The UI's text style: a colour, and the one UI font resource found by name
// in the dictionary on every call (or once for the characters of a text, by
// a Measure). Glyphs, metrics and drawing belong to the renderer; this
// forwards to it.
#pragma once

#include "frontend/core/math/vicolor.h"

class VIRaster;
class VIDictionary;

// The UI font's resource name.
constexpr const char* kVIUIFontName = "ArialUI";

class VIFont {
 public:
  VIFont() = default;

  void SetTextColor(const VIColor32F& colour) { mColor = colour; }
  void SetTextColor(const VIColor32& colour);
  const VIColor32F& GetTextColor() const { return mColor; }

  // Top-left at (x, y). Each returns 0; nothing is drawn without the font.
  int DrawString(VIRaster* raster, VIDictionary* dictionary, const unsigned short* text, int x, int y);
  int DrawString(VIRaster* raster, VIDictionary* dictionary, const char* text, int x, int y);
  // Aligned about (x, y) by the renderer's rule for align.
  int DrawCenteredString(VIRaster* raster, VIDictionary* dictionary, const unsigned short* text, int x, int y,
                         unsigned int align);
  int DrawCenteredString(VIRaster* raster, VIDictionary* dictionary, const char* text, int x, int y,
                         unsigned int align);

  // Metrics in pixels, 0 without the font.
  int GetHeight(VIRaster* raster, VIDictionary* dictionary);
  int GetStringWidth(VIRaster* raster, VIDictionary* dictionary, const char* text);
  int GetStringWidth(VIRaster* raster, VIDictionary* dictionary, const unsigned short* text);
  int GetCharacterWidth(VIRaster* raster, VIDictionary* dictionary, unsigned short character);

  int FontLoaded(VIDictionary* dictionary);

  // The font found once for measuring the characters of one text one by one
  // (the dictionary does not change while a text is laid out; finding the
  // font for each character was most of the cost). Each width is the one
  // GetCharacterWidth and GetStringWidth give.
  class Measure {
   public:
    Measure(VIRaster* raster, const VIDictionary* dictionary) : mRaster(raster), mFont(find(raster, dictionary)) {}
    int CharacterWidth(unsigned short character) const;
    int StringWidth(const unsigned short* text) const;

   private:
    VIRaster* mRaster;
    int mFont;
  };

  // Two-byte Shift-JIS (lead byte in bits 8-15) to JIS X 0208.
  static unsigned long SjisToJis(unsigned long code);

 private:
  // The font's renderer index, or -1 when the dictionary lacks it.
  static int find(const VIRaster* raster, const VIDictionary* dictionary);

  VIColor32F mColor{1.0f, 1.0f, 1.0f, 1.0f};
};

// For sorting 16-bit values: *a - *b.
int uint16_compare(const void* a, const void* b);
