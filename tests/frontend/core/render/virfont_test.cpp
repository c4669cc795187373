/*
 * Exercises a font's glyph cache. Glyph pixels are written between Lock and Unlock, and Cache then
 * copies the glyphs a string needs into square cells of a 256 x 256 surface. The fixture gives
 * each glyph its own pixel byte, so a test can tell which glyph a cell holds. Slots form a list
 * from head to tail with the most recently used at the tail, and the tests follow that list, the
 * slot numbers and the surface's dirty flag from one Cache call to the next. The last test covers
 * the reference counts of the raster's font table.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/core/render/virfont.h"
#include "frontend/core/scene/vidictionary.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"

namespace {

class FontTest : public RasterTest {
 protected:
  // A font of the given codes and widths whose glyph g has every pixel byte
  // equal to g + 1; written and unlocked.
  VIRFont &make(const std::vector<unsigned short> &codes, std::vector<unsigned char> widths, int height,
                VIBitDepth depth = VIBitDepth8) {
    int h = raster->CreateFont(1);
    VIRFont &f = *raster->Font(h);
    // EXPECT and not ASSERT in this helper: a failed ASSERT returns no value, which a function
    // returning a reference cannot do.
    EXPECT_EQ(f.Init(*raster, dictionary, static_cast<int>(codes.size()), widths.data(), height, depth, 0), 0);
    EXPECT_EQ(f.Lock(*raster), 0);
    for (size_t g = 0; g < codes.size(); ++g) {
      int rowBytes;
      unsigned char *pixels;
      EXPECT_EQ(f.BeginChar(codes[g], rowBytes, &pixels), 0);
      std::memset(pixels, static_cast<int>(g + 1), static_cast<size_t>(rowBytes * height));
      f.EndChar();
    }
    EXPECT_EQ(f.Unlock(*raster), 0);
    return f;
  }
  VISurface &surfaceOf(VIRFont &f) { return *raster->Surface(f.surface); }
  VIDictionary dictionary;
};

}  // namespace

TEST_F(FontTest, CellsAndSlots) {
  struct Case {
    int height;
    unsigned char widest;
    VIBitDepth depth;
    int capacity, slots, cell;
  };
  // A cell's side is the larger of height and widest glyph. For 16 and 20 that is 20, so there are
  // 12 * 12 = 144 slots, while the capacity agrees with (256 / 16) * (256 / 20) = 16 * 12 = 192.
  // In the third row the capacity goes by the unrounded side, 17 * 17 = 289, and the slots by the
  // rounded one, 16 * 16 = 256.
  const Case cases[] = {
      {16, 20, VIBitDepth8, 192, 144, 20},
      {30, 12, VIBitDepth8, 64, 64, 30},
      {15, 15, VIBitDepth4, 289, 256, 16},  // 4-bit cells are an even number of pixels wide
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.height);
    VIRFont &f = make({'a', 'b'}, {c.widest, 3}, c.height, c.depth);
    EXPECT_EQ(f.widest, c.widest);
    EXPECT_EQ(f.slotCapacity, c.capacity);
    EXPECT_EQ(f.slotCount, c.slots);
    VIRFont::Slot last = f.SlotAt(c.slots - 1);
    EXPECT_EQ(last.x, (256 / c.cell - 1) * c.cell);
    EXPECT_EQ(last.y, (256 / c.cell - 1) * c.cell);
    EXPECT_EQ(last.next, -1);
    // A fresh list runs in slot order, so the first glyph cached goes to slot 0.
    EXPECT_EQ(f.SlotAt(1).prev, 0);
    EXPECT_EQ(f.head, 0);
    EXPECT_EQ(f.tail, c.slots - 1);
  }
  VIRFont &f = make({'a'}, {8}, 10);
  EXPECT_EQ(f.IsPalettized(), 1);
  EXPECT_EQ(f.paletteCount, 256);
  VIMaterial &m = *raster->Material(f.material);
  EXPECT_EQ(m.passes[0].texture, f.surface);
  EXPECT_EQ(m.GetLayerWrapMode(0), VIMaterialWrapClampUV);
  EXPECT_EQ(m.passes[0].blendMode, VIAlphaBlendAlpha);
  EXPECT_EQ(m.flags & VIMaterial::kDither, 0);
  // A height of 0 is refused.
  VIRFont bad;
  unsigned char none[1] = {4};
  EXPECT_EQ(bad.Init(*raster, dictionary, 1, none, 0, VIBitDepth8, 1), -1);
}

TEST_F(FontTest, GlyphsAreCopiedOnceUntilTheCacheIsReset) {
  VIRFont &f = make({'A', 'B', 'C'}, {5, 6, 7}, 12);
  VISurface &s = surfaceOf(f);
  int glyphs[4];
  EXPECT_EQ(f.Cache(*raster, "AC", 8, glyphs), 2);
  EXPECT_EQ(glyphs[0], 0);
  EXPECT_EQ(glyphs[1], 2);
  VIRFont::Slot slot = f.SlotAt(f.GlyphAt(2).slot);
  EXPECT_EQ(slot.glyph, 2);
  // The texture coordinates end at the glyph's own size, 7 by 12, and not at the edge of the cell.
  EXPECT_FLOAT_EQ(slot.uv[2], static_cast<float>(slot.x + 7) / 256.0f);
  EXPECT_FLOAT_EQ(slot.uv[5], static_cast<float>(slot.y + 12) / 256.0f);
  // The glyph's rows are in its cell.
  const unsigned char *level = s.data + s.levels[0].offset;
  // First and last row, first and last column of the 7 x 12 glyph; glyph 2 was filled with 3.
  for (int row : {0, 11}) {
    EXPECT_EQ(level[slot.offset + row * s.levels[0].stride], 3);
    EXPECT_EQ(level[slot.offset + row * s.levels[0].stride + 6], 3);
  }
  EXPECT_EQ(f.tail, f.GlyphAt(2).slot);  // the most recent
  s.dirty = 0;
  EXPECT_EQ(f.Cache(*raster, "CA", 8, glyphs), 2);
  EXPECT_EQ(s.dirty, 0);  // nothing copied: the surface was not locked
  EXPECT_EQ(f.tail, f.GlyphAt(0).slot);
  // Locking and unlocking empties every slot even when no glyph is rewritten, so the next Cache
  // has to copy again.
  ASSERT_EQ(f.Lock(*raster), 0);
  ASSERT_EQ(f.Unlock(*raster), 0);
  EXPECT_EQ(f.GlyphAt(0).slot, VIRFont::kNone);
  s.dirty = 0;
  EXPECT_EQ(f.Cache(*raster, "A", 8, glyphs), 1);
  EXPECT_EQ(s.dirty, 1);
  EXPECT_EQ(f.GlyphAt(0).slot, 0);
}

TEST_F(FontTest, StringsLongerThanTheSlotsFail) {
  // Cells of 128: four slots.
  VIRFont &f = make({'a', 'b', 'c', 'd', 'e'}, {100, 100, 100, 100, 128}, 128);
  ASSERT_EQ(f.slotCount, 4);
  int glyphs[8];
  EXPECT_EQ(f.Cache(*raster, "abcd", 8, glyphs), 4);
  // Five different glyphs cannot share four slots. The failed call is not undone: 'e' stays cached
  // in the place of 'a'.
  EXPECT_EQ(f.Cache(*raster, "abcde", 8, glyphs), -1);
  // The least recently used slot went to 'e': 'a' lost it.
  EXPECT_EQ(f.GlyphAt(0).slot, VIRFont::kNone);
  EXPECT_NE(f.GlyphAt(4).slot, VIRFont::kNone);
  EXPECT_EQ(f.Cache(*raster, "abcde", 3, glyphs), 3);  // max stops it
  EXPECT_EQ(f.Cache(*raster, "", 8, glyphs), 0);
}

TEST_F(FontTest, MissingCharactersTakeTheQuestionMark) {
  VIRFont &f = make({'?', 'a', 'b', 0xFFFF}, {4, 7, 9, 11}, 8);
  int glyphs[2];
  EXPECT_EQ(f.Cache(*raster, "z", 2, glyphs), 1);
  EXPECT_EQ(glyphs[0], 0);
  // The second argument is added after each character, the last included: (7 + 1) + (9 + 1) = 18.
  EXPECT_EQ(f.GetStringWidth("ab", 1), 18);
  EXPECT_EQ(f.GetStringWidth("", 1), 0);
  EXPECT_EQ(f.GetWidth('z'), 4);
  EXPECT_EQ(f.GetWidth(static_cast<char>(0xFF)), 11);  // widened as a signed byte to 0xFFFF
  const unsigned short wide[] = {'b', 0xFFFF, 0};
  EXPECT_EQ(f.GetStringWidth(wide, 0), 20);
  // With no question mark to fall back on, one missing character fails the whole string.
  VIRFont &g = make({'a', 'b'}, {7, 9}, 8);
  EXPECT_EQ(g.Cache(*raster, "az", 2, glyphs), -1);
  EXPECT_EQ(g.GetStringWidth("az", 1), -1);
  EXPECT_EQ(g.GetWidth('z'), -1);
  EXPECT_EQ(g.FindChar('b'), 1);
}

TEST_F(FontTest, TheFontTableCountsReferences) {
  // The font starts with no references, so the two shares make two and the second release removes
  // both the font and its dictionary entry.
  int h = raster->CreateFont(0);
  ASSERT_EQ(dictionary.Add(raster->Font(h)->resource, 77, VIResourceFont, h), 0);
  raster->ShareFont(h);
  raster->ShareFont(h);
  EXPECT_EQ(raster->ReleaseFont(h, dictionary), 0);
  EXPECT_EQ(raster->fonts.Size(), 1);
  EXPECT_EQ(dictionary.Size(), 1);
  EXPECT_EQ(raster->ReleaseFont(h, dictionary), 0);
  EXPECT_EQ(raster->fonts.Size(), 0);
  EXPECT_EQ(dictionary.Size(), 0);
}
