// Golden bytes of the bundle and WAD writers.
#include "tools/writers/frontend/archive_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/disc_fixture.h"
#include "tools/writers/manifest.h"

namespace {

using toolwriters::Bytes;

void writeText(const std::string& path, const std::string& text) {
  toolwriters::writeHostFile(path, Bytes(text.begin(), text.end()));
}

std::string hex(const Bytes& b, size_t from = 0, size_t to = std::string::npos) {
  return toolwriters::toHex(b, from, to == std::string::npos ? to : to - from);
}

TEST(ArchiveWriterTest, BundleGolden) {
  Bytes b = toolwriters::flatBundle({{"a/b", {'x', 'y'}}, {"C", {}}});
  EXPECT_EQ(hex(b), "00000003" "612f62" "00000002" "7879" "00000001" "43" "00000000");
}

TEST(ArchiveWriterTest, TheManifestsBundleStatementWritesItsMembersInOrder) {
  TempFolder folder;
  writeText(folder.sub("h.txt"), "q:1\n");
  writeText(folder.sub("c.txt"), "");
  toolwriters::discFromManifest("bundle VELMORA.PAK cfg/hosts.txt h.txt c c.txt\n", folder.path())
      .write(folder.sub("disc"));
  EXPECT_EQ(hex(toolwriters::readHostFile(folder.sub("disc/VELMORA.PAK"))),
            "0000000d" "6366672f686f7374732e747874" "00000004" "713a310a" "00000001" "63" "00000000");
  for (const char* bad : {"bundle X.PAK\n", "bundle X.PAK a\n", "bundle X.PAK a missing.txt\n"}) {
    EXPECT_THROW(toolwriters::discFromManifest(bad, folder.path()), toolwriters::WriterError) << bad;
  }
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
