/*
 * Draws and measures UI text by turning it into calls on the renderer, with the UI font looked up
 * by name in the dictionary. The drawing and measuring calls first resolve the font to an index,
 * and a negative index ends them with 0 before the raster is touched. Measure does that lookup
 * once in its constructor, and the 16-bit width calls go through it. The only state kept between
 * calls is the text colour, which applies to later draws until it is changed. Two helpers that
 * need no font convert a character code and compare values for sorting.
 */
#include "frontend/ui/vifont.h"

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/render/viraster.h"

namespace {
constexpr float kByteToUnit = 0.0039215684f;  // 1/255
}  // namespace

void VIFont::SetTextColor(const VIColor32& colour) {
  mColor = VIColor32F(colour.r * kByteToUnit, colour.g * kByteToUnit, colour.b * kByteToUnit,
                      colour.a * kByteToUnit);
}

// The raster is tested although the lookup does not use it, so a caller that gets an index can use
// the raster without a test of its own.
int VIFont::find(const VIRaster* raster, const VIDictionary* dictionary) {
  if (!raster || !dictionary) return -1;
  int index = -1;
  if (!dictionary->FindTyped(VIHashResourceID(kVIUIFontName), VIResourceFont, index)) return -1;
  return index;
}

int VIFont::DrawString(VIRaster* raster, VIDictionary* dictionary, const unsigned short* text, int x, int y) {
  int font = find(raster, dictionary);
  if (font < 0 || !text) return 0;
  raster->DrawString(font, VIVect2I(x, y), mColor, text);
  return 0;
}

int VIFont::DrawString(VIRaster* raster, VIDictionary* dictionary, const char* text, int x, int y) {
  int font = find(raster, dictionary);
  if (font < 0 || !text) return 0;
  raster->DrawString(font, VIVect2I(x, y), mColor, text);
  return 0;
}

int VIFont::DrawCenteredString(VIRaster* raster, VIDictionary* dictionary, const unsigned short* text, int x,
                               int y, unsigned int align) {
  int font = find(raster, dictionary);
  if (font < 0 || !text) return 0;
  raster->DrawCenteredString(font, VIVect2I(x, y), mColor, text, align);
  return 0;
}

int VIFont::DrawCenteredString(VIRaster* raster, VIDictionary* dictionary, const char* text, int x, int y,
                               unsigned int align) {
  int font = find(raster, dictionary);
  if (font < 0 || !text) return 0;
  raster->DrawCenteredString(font, VIVect2I(x, y), mColor, text, align);
  return 0;
}

int VIFont::GetHeight(VIRaster* raster, VIDictionary* dictionary) {
  int font = find(raster, dictionary);
  return font < 0 ? 0 : raster->GetPointSize(font);
}

int VIFont::GetStringWidth(VIRaster* raster, VIDictionary* dictionary, const char* text) {
  int font = find(raster, dictionary);
  return font < 0 || !text ? 0 : raster->GetStringWidth(font, text);
}

int VIFont::GetStringWidth(VIRaster* raster, VIDictionary* dictionary, const unsigned short* text) {
  return Measure(raster, dictionary).StringWidth(text);
}

int VIFont::GetCharacterWidth(VIRaster* raster, VIDictionary* dictionary, unsigned short character) {
  return Measure(raster, dictionary).CharacterWidth(character);
}

int VIFont::Measure::CharacterWidth(unsigned short character) const {
  return mFont < 0 ? 0 : mRaster->GetWidth(mFont, character);
}

int VIFont::Measure::StringWidth(const unsigned short* text) const {
  return mFont < 0 || !text ? 0 : mRaster->GetStringWidth(mFont, text);
}

int VIFont::FontLoaded(VIDictionary* dictionary) {
  if (!dictionary) return 0;
  int index = -1;
  return dictionary->FindTyped(VIHashResourceID(kVIUIFontName), VIResourceFont, index) ? 1 : 0;
}

// A lead byte covers two JIS rows, hence the doubling of r, and the trail byte picks the row and
// the column. For 0x82A0, lead 0x82 gives r = 1, doubled to 2; trail 0xA0 is in the last range, so
// the result is 0x400 + 0x2021 + 1 = 0x2422.
unsigned long VIFont::SjisToJis(unsigned long code) {
  const unsigned long lead = (code >> 8) & 0xFF;
  const unsigned long trail = code & 0xFF;
  unsigned long r = lead;
  if (lead >= 0x81 && lead <= 0x9F)
    r = lead - 0x81;
  else if (lead >= 0xE0 && lead <= 0xEF)
    r = lead - 0xC1;
  r *= 2;
  if (trail >= 0x40 && trail <= 0x7E) return ((r + 1) << 8) + 0x2021 + (trail - 0x40);
  // Shift-JIS skips trail byte 0x7F, so 0x41 is subtracted here to keep the columns contiguous:
  // 0x7E gives offset 0x3E and 0x80 gives 0x3F.
  if (trail >= 0x80 && trail <= 0x9E) return ((r + 1) << 8) + 0x2021 + (trail - 0x41);
  if (trail >= 0x9F && trail <= 0xFC) return ((r + 2) << 8) + 0x2021 + (trail - 0x9F);
  return ((r + 1) << 8) + 0x2021 + trail;
}

// Both values are widened to int first, so the difference stays within -65535 to 65535 and cannot
// wrap.
int uint16_compare(const void* a, const void* b) {
  return static_cast<int>(*static_cast<const unsigned short*>(a)) -
         static_cast<int>(*static_cast<const unsigned short*>(b));
}
