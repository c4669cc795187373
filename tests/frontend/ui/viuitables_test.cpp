// The built-in UI piece and sound tables: rows the toolkit draws with, the
// make-up of the sheets, and ids outside the tables.
#include "frontend/ui/viuitables.h"

#include <gtest/gtest.h>

namespace {

TEST(VIUITablesTest, RowsTheToolkitDrawsWith) {
  struct Case {
    VIUITexId id;
    int sheet, x, y, w, h;
    uint32_t flags;
  } cases[] = {
      {4, 1, 100, 354, 22, 22, 0},    // scrollwork
      {26, 20, 0, 0, 32, 25, 0},      // a repeating tile on its own sheet
      {31, 1, 0, 290, 44, 9, 2},      // mirrored vertically
      {62, 1, 282, 206, 37, 34, 1},   // mirrored horizontally
      {68, 1, 84, 397, 17, 16, 0},    // last of an icon range
      {104, 3, 29, 0, 2, 64, 0},      // field frame side edge
      {168, 1, 327, 353, 185, 26, 1},
      {190, 1, 266, 459, 26, 13, 0},  // second of a pair with its own values
      {194, 1, 97, 458, 31, 17, 0},
      {250, 36, 0, 34, 256, 14, 0},
  };
  for (const Case& c : cases) {
    const VIUITextureRow* r = GetUITexture(c.id);
    EXPECT_EQ(r->id, c.id);
    EXPECT_EQ(r->sheet, c.sheet) << c.id;
    EXPECT_EQ(r->x, c.x) << c.id;
    EXPECT_EQ(r->y, c.y) << c.id;
    EXPECT_EQ(r->w, c.w) << c.id;
    EXPECT_EQ(r->h, c.h) << c.id;
    EXPECT_EQ(r->flags, c.flags) << c.id;
    EXPECT_EQ(r->mode, VIAlphaBlendOpaque) << c.id;
    EXPECT_EQ(r->alpha, 1.0f) << c.id;
  }
}

TEST(VIUITablesTest, PageNamesLeadToTheirRows) {
  EXPECT_EQ(GetUITexture(BluePointerU)->y, 429);
  EXPECT_EQ(GetUITexture(MetalTopTile)->sheet, 2);
  EXPECT_EQ(GetUITexture(ButtonTile)->sheet, 34);
  EXPECT_EQ(GetUITexture(CBoxCheck)->x, 126);
  EXPECT_EQ(GetUITexture(TopBlueGem)->w, 50);
}

TEST(VIUITablesTest, EveryRowIsInPlaceAndTheSheetsHoldTheirCounts) {
  int perSheet[37] = {};
  int mirrored = 0;
  for (int i = 0; i < kVIUITextureCount; ++i) {
    EXPECT_EQ(UITextures[i].id, i);
    ASSERT_GE(UITextures[i].sheet, 0);
    ASSERT_LE(UITextures[i].sheet, 36);
    ++perSheet[UITextures[i].sheet];
    if (UITextures[i].flags) ++mirrored;
  }
  EXPECT_EQ(perSheet[0], 1);  // row 0 alone
  EXPECT_EQ(perSheet[1], 199);
  EXPECT_EQ(perSheet[2], 4);
  EXPECT_EQ(perSheet[3], 2);
  EXPECT_EQ(perSheet[32], 10);
  EXPECT_EQ(perSheet[36], 4);
  EXPECT_EQ(mirrored, 3);
}

TEST(VIUITablesTest, IdsOutsideTheTablesGiveRowZero) {
  for (VIUITexId id : {251, 1000, -1}) {
    const VIUITextureRow* r = GetUITexture(id);
    EXPECT_EQ(r, &UITextures[0]) << id;
    EXPECT_EQ(r->w, 0);
    EXPECT_EQ(r->h, 0);
  }
  EXPECT_EQ(GetUISound(17)->volume, 0.0f);
  EXPECT_EQ(GetUISound(-3), &UISounds[0]);
  EXPECT_EQ(GetUISound(11)->volume, 1.0f);
  EXPECT_EQ(GetUISound(9)->volume, 0.35f);
  EXPECT_EQ(GetUISound(16)->id, 16);
}

}  // namespace
