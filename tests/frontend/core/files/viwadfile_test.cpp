// WAD archives: version, the lower-cased name hash, loading, and tables or
// entries that do not fit the file.
#include "frontend/core/files/viwadfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/writers/frontend/archive_writer.h"

namespace {

using toolwriters::Bytes;

int init(VIWadFile& w, Bytes& b) { return w.Init(b.data(), static_cast<int>(b.size())); }

TEST(VIWadFileTest, VersionAndMagicDecideWhetherItOpens) {
  // Every version up to 1 opens, negative ones too, and anything above is refused.
  for (int32_t version : {-1, 0, 1}) {
    Bytes wad = toolwriters::wadArchive({{"a", Bytes(3, 1)}}, version);
    VIWadFile w;
    EXPECT_EQ(init(w, wad), 0) << version;
  }
  for (int32_t version : {2, 3, 0x7FFFFFFF}) {
    Bytes wad = toolwriters::wadArchive({{"a", Bytes(3, 1)}}, version);
    VIWadFile w;
    EXPECT_EQ(init(w, wad), -1) << version;
    EXPECT_FALSE(w.IsOpen());
  }
  Bytes wrong = toolwriters::wadArchive({});
  wrong[0] = 'X';
  VIWadFile w;
  EXPECT_EQ(init(w, wrong), -1);
  Bytes shortFile(8, 0);
  EXPECT_EQ(init(w, shortFile), -1);
}

TEST(VIWadFileTest, EntriesLoadByTheirCaseFreeName) {
  Bytes hundred(100);
  for (int i = 0; i < 100; ++i) hundred[i] = static_cast<uint8_t>(i);
  Bytes wad = toolwriters::wadArchive({{"Data/Level.BIN", hundred}, {"other", Bytes{9}}});
  VIWadFile w;
  ASSERT_EQ(init(w, wad), 0);
  EXPECT_EQ(w.NumEntries(), 2);
  EXPECT_EQ(w.GetSize("data/level.bin"), 100);
  EXPECT_EQ(w.GetSize("DATA/LEVEL.BIN"), 100);
  EXPECT_EQ(w.GetSize("missing"), -1);
  // The filler shows whether Load touched the buffer. One byte too few gives 0 and writes nothing,
  // which differs from the -1 for an unknown name; success returns the entry's size.
  std::vector<uint8_t> buffer(100, 0xEE);
  EXPECT_EQ(w.Load("data/LEVEL.bin", buffer.data(), 99), 0);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(w.Load("data/LEVEL.bin", buffer.data(), 100), 100);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), hundred);
  EXPECT_EQ(w.Load("OTHER", buffer.data(), 100), 1);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(w.Load("missing", buffer.data(), 100), -1);
  // Names differing only in case hash alike; longer names than a name may be
  // have no hash at all.
  uint32_t a, b;
  ASSERT_TRUE(VIWadFile::HashStringLowercase("MiXeD", &a));
  ASSERT_TRUE(VIWadFile::HashStringLowercase("mixed", &b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, toolwriters::wadNameHash("mixed"));
  // A name of 256 characters gets no hash, so GetSize reports it like a missing entry.
  EXPECT_FALSE(VIWadFile::HashStringLowercase(std::string(256, 'x').c_str(), &a));
  EXPECT_EQ(w.GetSize(std::string(256, 'x').c_str()), -1);
}

// An entry takes at least 12 bytes, so 40 of them reach byte 492 or further, beyond byte 256 where
// a one-entry archive keeps its data. Loading the last entry checks the offset furthest from the
// start.
TEST(VIWadFileTest, ManyEntriesPushTheDataPastTheTable) {
  std::vector<toolwriters::NamedFile> files;
  for (int i = 0; i < 40; ++i) files.push_back({"f" + std::to_string(i), Bytes(5, static_cast<uint8_t>(i))});
  Bytes wad = toolwriters::wadArchive(files);
  VIWadFile w;
  ASSERT_EQ(init(w, wad), 0);
  uint8_t out[5];
  EXPECT_EQ(w.Load("F39", out, 5), 5);
  EXPECT_EQ(out[4], 39);
}

TEST(VIWadFileTest, TablesAndEntriesOutsideTheFileAreRefused) {
  Bytes wad = toolwriters::wadArchive({{"a", Bytes(10, 7)}});
  Bytes bigCount = wad;
  // The entry count sits at byte 8, behind the magic and the version. A table this long cannot fit
  // the file, so Init itself fails.
  toolwriters::setU32(bigCount, 8, 0x10000000);
  VIWadFile w;
  EXPECT_EQ(init(w, bigCount), -1);

  Bytes pastEnd = wad;
  toolwriters::setU32(pastEnd, 12 + 4, 1);  // the 10 bytes from 257 run one past the end
  // Init checks the table but not each entry's range, so one bad entry does not stop the archive
  // from opening. GetSize and Load refuse it when it is asked for.
  ASSERT_EQ(init(w, pastEnd), 0);
  uint8_t out[10];
  EXPECT_EQ(w.GetSize("a"), -1);
  EXPECT_EQ(w.Load("a", out, 10), -1);
  Bytes largeSize = wad;
  toolwriters::setU32(largeSize, 12 + 8, 0x7FFFFFF0);  // fits an int; no buffer should be made for it
  ASSERT_EQ(init(w, largeSize), 0);
  EXPECT_EQ(w.GetSize("a"), -1);
  Bytes hugeSize = wad;
  // As a signed int this is -16, and added to an offset in 32 bits it can wrap round to a small
  // number, so a plain end-of-file comparison could be fooled.
  toolwriters::setU32(hugeSize, 12 + 8, 0xFFFFFFF0);
  ASSERT_EQ(init(w, hugeSize), 0);
  EXPECT_EQ(w.GetSize("a"), -1);
  EXPECT_EQ(w.Load("a", out, 10), -1);
  // After Free, lookups must fail like those for an unknown name and not touch the old table.
  w.Free();
  EXPECT_EQ(w.GetSize("a"), -1);
}

}  // namespace
