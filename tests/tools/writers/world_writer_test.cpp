// Golden bytes of the world writer and the level texture file, written out by
// hand from the layouts in world_writer.h.
#include <gtest/gtest.h>

#include <string>

#include "tools/writers/level/megatile_writer.h"
#include "tools/writers/level/world_writer.h"

using namespace toolwriters;

namespace {

TEST(WorldWriter, GoldenWorld) {
  // One part of 2 x 1 forbidden cells at height 3 and one still water object.
  WorldWriter w;
  toolwriters::WorldPart p;
  p.field = flatField(2, 1, 3, 1);
  p.originX = 8;
  p.originY = -4;
  p.baseHeight = 5;
  w.addPart(p);
  WorldObject o;
  o.flags = 0x80;
  o.box = {0, 0, 0, 12, 12, 0};
  o.translation = {24, 24, 0};
  o.data = waterData({-1, -1, -1, -1}, false);
  w.addObject(o);
  w.setPages(7, 8, true, {{2048, 100}, {4096, 200}});
  const Bytes b = w.build();
  ASSERT_EQ(b.size(), 480u);
  // The header: 1 object, the tree at 320, the grid from cell (0, -1), 1 x 2
  // cells, its table at 272, 1 part at 208, the objects at 144, no paths or
  // doors, pages 7-8 streamed with their table at 304, segment size 0 (960),
  // the cell lists from 288.
  EXPECT_EQ(toHex(b, 0, 132), "01000000" "40010000" "00000000" "ffffffff" "01000000" "02000000" "10010000"
                              "01000000" "d0000000" "90000000" "00000000" "00000000" "00000000" "00000000"
                              "00000000" "00000000" "00000000" "00000000" "00000000" "00000000" "00000000"
                              "00000000" "07000000" "08000000" "01000000" "30010000" "00000000" "00000000"
                              "00000000" "00000000" "20010000" "00000000" "00000000");
  // The object: data at 336, no run-time word, its box, no texture, flag
  // 0x80, translation (24, 24, 0) quarter units, page 0, rotation (1, 0).
  EXPECT_EQ(toHex(b, 144, 60), "50010000" "00000000" "00000000" "00000000" "00000000" "00004041" "00004041"
                               "00000000" "00000000" "80000000" "18000000" "18000000" "00000000" "0000" "ff7f"
                               "0000" "0000");
  // The part: rectangle (8, -4)-(16, 0), no stamp, heightfield at 244, no
  // flags, origin (8, -4), base 5, rotation (1, 0); its heightfield: from
  // cell (0, 0), 2 x 1, lowest and highest 3, two forbidden samples at 3.
  EXPECT_EQ(toHex(b, 208, 36), "0800" "fcff" "1000" "0000" "00000000" "f4000000" "0000" "0000" "08000000"
                               "fcffffff" "05000000" "ff7f" "0000");
  EXPECT_EQ(toHex(b, 244, 24), "00000000" "00000000" "02000000" "01000000" "0300" "0300" "3100" "3100");
  // The page table: {2048, 100}, {4096, 200}.
  EXPECT_EQ(toHex(b, 304, 16), "00080000" "64000000" "00100000" "c8000000");
  // The water data: no neighbours, no patch, a still mask.
  EXPECT_EQ(toHex(b, 336, 16), "ffffffffffffffff" "00000000" "00000000");
  EXPECT_EQ(toHex(b, 352, 128), std::string(256, '0'));
}

TEST(WorldWriter, GoldenWalkGrid) {
  // Flat ground 48 units square with a ridge 20 high along x 12-16: the
  // cells centred at x 0 and x 24 walk along y but not across the ridge; the
  // cells at x 48 and y 48 lie past the ground's last sample.
  WorldWriter w;
  toolwriters::WorldPart p;
  p.field = flatField(12, 12, 0);
  for (int row = 0; row < 12; ++row) p.field.at(3, row) = heightSample(20);
  w.addPart(p);
  w.setPaths(true);
  const Bytes b = w.build();
  // Words 10-13: the grid from cell (0, 0), 3 x 3 cells.
  EXPECT_EQ(toHex(b, 40, 16), "00000000" "00000000" "03000000" "03000000");
  const uint32_t at = static_cast<uint32_t>(b[56]) | static_cast<uint32_t>(b[57]) << 8 |
                      static_cast<uint32_t>(b[58]) << 16 | static_cast<uint32_t>(b[59]) << 24;
  ASSERT_EQ(at % 16, 0u);
  ASSERT_LE(at + 36, b.size());
  // Row 0: north (bit 2) from both; row 1: south (bit 6) from both; row 2: none.
  EXPECT_EQ(toHex(b, at, 36), "04000000" "04000000" "00000000" "40000000" "40000000" "00000000" "00000000"
                              "00000000" "00000000");
  // Without the walk grid the header's words stay 0.
  w.setPaths(false);
  EXPECT_EQ(toHex(w.build(), 40, 20), std::string(40, '0'));
}

TEST(WorldWriter, GoldenLevelTextureFile) {
  std::vector<std::array<uint32_t, 2>> table;
  const Bytes f = levelTextureFile({{5, Bytes(10, 0xAB)}, {3, Bytes(3000, 0xCD)}}, &table);
  // The directory: an unread word, {5, 20480, 10}, {3, 22528, 3000}, then -1;
  // pages on 2,048-byte boundaries after it.
  EXPECT_EQ(toHex(f, 0, 32), "00000000" "05000000" "00500000" "0a000000"
                             "03000000" "00580000" "b80b0000" "ffffffff");
  ASSERT_EQ(f.size(), 20480u + 2048 + 4096);
  EXPECT_EQ(f[20480], 0xAB);
  EXPECT_EQ(f[22528], 0xCD);
  EXPECT_EQ(table, (std::vector<std::array<uint32_t, 2>>{{20480, 10}, {22528, 3000}}));
}

TEST(WorldWriter, ItRefusesWhatNoWorldCouldHold) {
  WorldWriter w;
  WorldDoor d;
  d.part = 3;
  w.addDoor(d);
  EXPECT_THROW(w.build(), WriterError);
  WorldVertex far;
  far.s = 9.0f;
  EXPECT_THROW(worldGeometry({{far, far, far}}), WriterError);
  EXPECT_THROW(buildLevel("water 0 0 0 13 1 1\n", "."), WriterError) << "a tile not a multiple of 12";
  EXPECT_THROW(buildLevel("light 0 0 0 mode=glow\n", "."), WriterError);
  EXPECT_THROW(buildLevel("floor 0 0 10 10 0 grass\n", "."), WriterError) << "no page holds the texture";
}

TEST(MegatileWriter, GoldenEdgingSet) {
  // One piece, one bank of one placement, and an edging set whose variant 0
  // lists objects 5 and 6 and whose big corner (32) lists part 9, placed at
  // byte 256 of the resource.
  MegatileRootPlan plan;
  plan.pieces.resize(1);
  fillSolidity(plan.pieces[0]);
  plan.banks = {{"b", {{"p", 0, 0}}}};
  plan.mainBank = "b";
  plan.edgingKind = 2;
  plan.outline = 1;
  plan.hasEdging = true;
  MegatileEdgingPlan& e = plan.edging;
  e.x = 1;
  e.y = -2;
  e.page = 21800;
  e.cornerX = 3;
  e.cornerY = 4;
  e.page2 = 7;
  e.objects[0] = {5, 6};
  e.parts[32] = {9};
  e.glyphPiece = 0;
  const Bytes b = megatileRootBlock(plan, 256);
  // The root names edging kind 2, outline 1 and the set at 256 + 1,140: after
  // the root (912), the piece (204), the bank and the placement (12 each).
  EXPECT_EQ(toHex(b, 48, 8), "0200" "0100" "74050000");
  // The set: template block (1, -2), page 21,800, big-corner block (3, 4),
  // second page 7; variant 0's objects at 256 + 1,684 (two), every other
  // object list empty; variant 32's parts at 256 + 1,688 (one); glyph piece 0.
  EXPECT_EQ(toHex(b, 1140, 20), "0100" "feff" "2855" "0300" "0400" "0700" "94070000" "02000000");
  EXPECT_EQ(toHex(b, 1140 + 20, 256), std::string(512, '0'));
  EXPECT_EQ(toHex(b, 1140 + 276, 256), std::string(512, '0'));
  EXPECT_EQ(toHex(b, 1140 + 532, 12), "98070000" "01000000" "00000000");
  // The lists follow the set, the block padded to four bytes.
  EXPECT_EQ(toHex(b, 1684, 8), "0500" "0600" "0900" "0000");
  // Without a set the root's word is 0.
  plan.hasEdging = false;
  plan.edgingKind = 0;
  EXPECT_EQ(toHex(megatileRootBlock(plan, 256), 52, 4), "00000000");
}

}  // namespace
