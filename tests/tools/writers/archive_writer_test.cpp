// Golden bytes of the bundle and WAD writers.
#include "tools/writers/archive_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using toolwriters::Bytes;

std::string hex(const Bytes& b, size_t from = 0, size_t to = std::string::npos) {
  return toolwriters::toHex(b, from, to == std::string::npos ? to : to - from);
}

TEST(ArchiveWriterTest, BundleGolden) {
  Bytes b = toolwriters::flatBundle({{"a/b", {'x', 'y'}}, {"C", {}}});
  EXPECT_EQ(hex(b), "00000003" "612f62" "00000002" "7879" "00000001" "43" "00000000");
}

TEST(ArchiveWriterTest, WadGolden) {
  Bytes w = toolwriters::wadArchive({{"A", {'h', 'i'}}, {"ab", {'!'}}});
  ASSERT_EQ(w.size(), 259u);
  // "ab": 97 * 131 + 98 = 12805 = 0x3205.
  EXPECT_EQ(hex(w, 0, 44),
            "57414446" "01000000" "02000000"
            "61000000" "00000000" "02000000" "00000000"
            "05320000" "02000000" "01000000" "00000000");
  EXPECT_EQ(hex(w, 44, 256), std::string(2 * (256 - 44), '0'));
  EXPECT_EQ(hex(w, 256), "686921");
}

}  // namespace
