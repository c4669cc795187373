#include "platform/storage/disc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/iop/iop_memory.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"

using toolwriters::Bytes;
using toolwriters::DiscFolderWriter;

namespace {

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + i / 2048);
  return b;
}

struct Record {
  std::string id;
  uint32_t sector;
  uint32_t size;
  bool directory;
};

// Parses ISO 9660 directory records independently of the volume's code.
std::vector<Record> parseRecords(const uint8_t* extent, uint32_t bytes) {
  std::vector<Record> out;
  for (uint32_t s = 0; s < bytes; s += 2048) {
    uint32_t pos = 0;
    while (pos < 2048 && extent[s + pos] != 0) {
      const uint8_t* r = extent + s + pos;
      Record rec;
      rec.id.assign(reinterpret_cast<const char*>(r + 33), r[32]);
      rec.sector = r[2] | r[3] << 8 | r[4] << 16 | uint32_t{r[5]} << 24;
      rec.size = r[10] | r[11] << 8 | r[12] << 16 | uint32_t{r[13]} << 24;
      // Both-endian fields agree.
      EXPECT_EQ(rec.sector, uint32_t{r[9]} | r[8] << 8 | r[7] << 16 | uint32_t{r[6]} << 24);
      EXPECT_EQ(rec.size, uint32_t{r[17]} | r[16] << 8 | r[15] << 16 | uint32_t{r[14]} << 24);
      rec.directory = (r[25] & 2) != 0;
      out.push_back(rec);
      pos += r[0];
    }
  }
  return out;
}

class DiscTest : public ::testing::Test {
 protected:
  DiscTest() {
    disc.addFile("QV/DATA/engine.lmp", pattern(5000, 1));
    disc.addFile("QV/DATA/A.BIN", pattern(2048, 2));
    disc.addFile("QV/0MOD/SIO2MAN.IRX", pattern(100, 3));
    disc.addFile("MODULES/INET.IRX", pattern(10, 4));
  }
  DiscFolderWriter disc;
  HostDiscReadMode mode;
};

TEST_F(DiscTest, SearchFindsIsoNamesAndTheDirectoryRecordsDescribeTheFiles) {
  MountedDisc mounted(disc);
  HostDiscFile engine, folder;
  ASSERT_TRUE(hostDiscSearch("\\QV\\DATA\\ENGINE.LMP;1", 0, &engine));
  EXPECT_EQ(engine.size, 5000u);
  EXPECT_TRUE(hostDiscSearch("/MODULES/INET.IRX;1", 0, nullptr));
  // Names match exactly as recorded: upper case with the version.
  EXPECT_FALSE(hostDiscSearch("\\QV\\DATA\\engine.lmp;1", 0, nullptr));
  EXPECT_FALSE(hostDiscSearch("\\QV\\DATA\\ENGINE.LMP", 0, nullptr));
  EXPECT_FALSE(hostDiscSearch("\\QV\\DATA\\..\\..\\etc", 0, nullptr));
  EXPECT_FALSE(hostDiscSearch("\\QV\\DATA\\ENGINE.LMP;1", 1, nullptr));  // single layer

  ASSERT_TRUE(hostDiscSearch("\\QV\\DATA", 0, &folder));
  ASSERT_EQ(folder.size % 2048, 0u);
  std::vector<uint8_t> extent(folder.size);
  ASSERT_TRUE(hostDiscRead(folder.sector, folder.size / 2048, extent.data(), mode));
  EXPECT_EQ(hostDiscSync(0), 0);
  EXPECT_EQ(hostDiscError(), 0);
  std::vector<Record> records = parseRecords(extent.data(), folder.size);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].id, std::string(1, '\0'));
  EXPECT_EQ(records[0].sector, folder.sector);
  EXPECT_EQ(records[1].id, std::string(1, '\1'));
  EXPECT_TRUE(records[1].directory);
  EXPECT_EQ(records[2].id, "A.BIN;1");
  EXPECT_EQ(records[2].size, 2048u);
  EXPECT_EQ(records[3].id, "ENGINE.LMP;1");
  EXPECT_EQ(records[3].sector, engine.sector);
  EXPECT_FALSE(records[3].directory);
}

TEST_F(DiscTest, ListsAFoldersNamesAndReadsTheStartOfAFile) {
  MountedDisc mounted(disc);
  EXPECT_EQ(hostDiscListFolder("\\QV\\DATA", 0), (std::vector<std::string>{"A.BIN;1", "ENGINE.LMP;1"}));
  EXPECT_EQ(hostDiscListFolder("/QV", 0), (std::vector<std::string>{"0MOD", "DATA"}));
  EXPECT_TRUE(hostDiscListFolder("\\QV\\NONE", 0).empty());
  EXPECT_TRUE(hostDiscListFolder("\\QV\\DATA\\A.BIN;1", 0).empty());  // a file lists nothing
  EXPECT_TRUE(hostDiscListFolder("\\QV\\DATA", 1).empty());             // single layer

  const Bytes engine = pattern(5000, 1);
  std::vector<uint8_t> head;
  ASSERT_TRUE(hostDiscReadFileHead("\\QV\\DATA\\ENGINE.LMP;1", &head, 3000));
  EXPECT_EQ(head, std::vector<uint8_t>(engine.begin(), engine.begin() + 3000));
  ASSERT_TRUE(hostDiscReadFileHead("\\QV\\DATA\\ENGINE.LMP;1", &head, 65536));
  EXPECT_EQ(head, std::vector<uint8_t>(engine.begin(), engine.end()));
  EXPECT_FALSE(hostDiscReadFileHead("\\QV\\DATA\\NONE.BIN;1", &head, 10));
  EXPECT_TRUE(head.empty());
}

TEST_F(DiscTest, ReadsWholeSectorsIntoMainAndIopMemory) {
  MountedDisc mounted(disc);
  HostDiscFile engine;
  ASSERT_TRUE(hostDiscSearch("\\QV\\DATA\\ENGINE.LMP;1", 0, &engine));
  Bytes expected = pattern(5000, 1);

  // The second and third sectors: the file ends inside the third, the rest is 0.
  std::vector<uint8_t> buf(2 * 2048, 0xEE);
  ASSERT_TRUE(hostDiscRead(engine.sector + 1, 2, buf.data(), mode));
  EXPECT_EQ(hostDiscSync(1), 0);
  EXPECT_EQ(hostDiscError(), 0);
  EXPECT_EQ(0, std::memcmp(buf.data(), expected.data() + 2048, 5000 - 2048));
  for (size_t i = 5000 - 2048; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0) << i;

  hostIopMemoryReset();
  uint32_t iop = hostIopAlloc(3 * 2048);
  ASSERT_NE(iop, 0u);
  ASSERT_TRUE(hostDiscReadIop(engine.sector, 3, iop, mode));
  EXPECT_EQ(hostDiscSync(0), 0);
  EXPECT_EQ(0, std::memcmp(hostIopPointer(iop, 5000), expected.data(), 5000));
  hostIopMemoryReset();

  // Past the end of the disc: the read completes with an error.
  ASSERT_TRUE(hostDiscRead(hostDiscSectorCount() - 1, 2, buf.data(), mode));
  hostDiscSync(0);
  EXPECT_EQ(hostDiscError(), kHostDiscErrorRange);
}

TEST_F(DiscTest, InjectedLatencyRefusalsAndErrors) {
  MountedDisc mounted(disc);
  HostDiscFile a;
  ASSERT_TRUE(hostDiscSearch("\\QV\\DATA\\A.BIN;1", 0, &a));
  std::vector<uint8_t> buf(2048, 0xEE);

  hostDiscSetLatency(3);
  ASSERT_TRUE(hostDiscRead(a.sector, 1, buf.data(), mode));
  EXPECT_FALSE(hostDiscRead(a.sector, 1, buf.data(), mode)) << "one read at a time";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(hostDiscSync(1), 1);
    EXPECT_EQ(buf[0], 0xEE) << "nothing arrives before completion";
  }
  EXPECT_EQ(hostDiscSync(1), 0);
  EXPECT_EQ(buf[0], pattern(1, 2)[0]);
  EXPECT_EQ(hostDiscSync(1), 0) << "idle";
  hostDiscSetLatency(0);

  hostDiscRefuseCommands(2);
  EXPECT_FALSE(hostDiscRead(a.sector, 1, buf.data(), mode));
  EXPECT_FALSE(hostDiscRead(a.sector, 1, buf.data(), mode));
  EXPECT_TRUE(hostDiscRead(a.sector, 1, buf.data(), mode));
  hostDiscSync(0);

  std::fill(buf.begin(), buf.end(), 0xEE);
  hostDiscFailReads(1);
  ASSERT_TRUE(hostDiscRead(a.sector, 1, buf.data(), mode));
  hostDiscSync(0);
  EXPECT_EQ(hostDiscError(), kHostDiscErrorRead);
  EXPECT_EQ(buf[0], 0xEE);
  ASSERT_TRUE(hostDiscRead(a.sector, 1, buf.data(), mode));
  hostDiscSync(0);
  EXPECT_EQ(hostDiscError(), 0);
  EXPECT_EQ(buf[0], pattern(1, 2)[0]);

  const HostDiscStats& stats = hostDiscStats();
  EXPECT_EQ(stats.commandsRefused, 3);
  EXPECT_EQ(stats.readsFailed, 1);
  EXPECT_EQ(stats.requests.size(), 4u);
}

TEST_F(DiscTest, SectorStreamDeliversConsecutiveSectorsAndBlocksCommandReads) {
  disc.addFile("QV/DATA/PAGES.BIN", pattern(100 * 2048, 9));
  MountedDisc mounted(disc);
  HostDiscFile pages;
  ASSERT_TRUE(hostDiscSearch("\\QV\\DATA\\PAGES.BIN;1", 0, &pages));
  Bytes expected = pattern(100 * 2048, 9);
  hostIopMemoryReset();
  uint32_t ring = hostIopAlloc(40 * 2048);
  ASSERT_TRUE(hostDiscStreamInit(40, 3, ring));

  std::vector<uint8_t> buf(100 * 2048);
  int error = -1;
  EXPECT_EQ(hostDiscStreamRead(4, buf.data(), &error), 0) << "not started";
  hostDiscSetLatency(2);
  ASSERT_TRUE(hostDiscStreamStart(pages.sector + 10, mode));
  EXPECT_EQ(hostDiscStreamRead(4, buf.data(), &error), 0);
  EXPECT_EQ(hostDiscStreamRead(4, buf.data(), &error), 0);
  EXPECT_EQ(hostDiscStreamRead(60, buf.data(), &error), 40) << "at most the ring";
  EXPECT_EQ(error, 0);
  EXPECT_EQ(0, std::memcmp(buf.data(), expected.data() + 10 * 2048, 40 * 2048));

  EXPECT_FALSE(hostDiscRead(pages.sector, 1, buf.data(), mode)) << "the stream holds the drive";
  ASSERT_TRUE(hostDiscStreamPause());
  EXPECT_EQ(hostDiscStreamRead(4, buf.data(), &error), 0);
  ASSERT_TRUE(hostDiscRead(pages.sector, 1, buf.data(), mode));
  hostDiscSync(0);
  ASSERT_TRUE(hostDiscStreamResume());
  hostDiscSetLatency(0);
  EXPECT_EQ(hostDiscStreamRead(0, buf.data(), &error), 0);
  // Resumed after latency: still two empty reads, then the sectors after 50.
  EXPECT_EQ(hostDiscStreamRead(4, buf.data(), &error), 0);
  EXPECT_EQ(hostDiscStreamRead(4, buf.data(), &error), 0);
  EXPECT_EQ(hostDiscStreamRead(4, buf.data(), &error), 4);
  EXPECT_EQ(0, std::memcmp(buf.data(), expected.data() + 50 * 2048, 4 * 2048));
  EXPECT_TRUE(hostDiscStreamStop());
  EXPECT_FALSE(hostDiscStreaming());
  hostIopMemoryReset();
}

TEST(DiscDualLayer, LayerOneCountsItsOwnSectorsAndSearchesReportAbsoluteOnes) {
  DiscFolderWriter layer0, layer1;
  layer0.addFile("QV/DATA/ENGINE.LMP", pattern(3000, 1));
  layer1.addFile("QV/DATA/LEVEL.LMP", pattern(4000, 5));
  MountedDisc mounted(layer0, layer1);
  int dual = 0;
  uint32_t start = 0;
  hostDiscLayerInfo(&dual, &start);
  EXPECT_EQ(dual, 1);
  EXPECT_GT(start, 0u);
  EXPECT_EQ(start % 16, 0u);

  HostDiscFile folder, level;
  EXPECT_FALSE(hostDiscSearch("\\QV\\DATA\\LEVEL.LMP;1", 0, nullptr));
  ASSERT_TRUE(hostDiscSearch("\\QV\\DATA\\LEVEL.LMP;1", 1, &level));
  ASSERT_TRUE(hostDiscSearch("\\QV\\DATA", 1, &folder));
  EXPECT_GE(folder.sector, start);
  std::vector<uint8_t> extent(folder.size);
  HostDiscReadMode mode;
  ASSERT_TRUE(hostDiscRead(folder.sector, folder.size / 2048, extent.data(), mode));
  hostDiscSync(0);
  std::vector<Record> records = parseRecords(extent.data(), folder.size);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].id, "LEVEL.LMP;1");
  EXPECT_EQ(records[2].sector + start, level.sector);

  std::vector<uint8_t> buf(2048 * 2);
  ASSERT_TRUE(hostDiscRead(level.sector, 2, buf.data(), mode));
  hostDiscSync(0);
  EXPECT_EQ(0, std::memcmp(buf.data(), pattern(4000, 5).data(), 4000));
}

TEST(DiscMount, SkipsNonIsoNamesAndRefusesCollisions) {
  TempFolder folder;
  std::filesystem::create_directories(folder.sub("d/QV/DATA"));
  std::ofstream(folder.sub("d/QV/DATA/ok.bin")) << "x";
  std::ofstream(folder.sub("d/QV/DATA/bad name.bin")) << "x";
  std::ofstream(folder.sub("d/QV/DATA/.hidden")) << "x";
  {
    LogCapture log;
    ASSERT_TRUE(hostDiscMount(folder.sub("d")));
    EXPECT_TRUE(log.contains("bad name.bin"));
    EXPECT_TRUE(log.contains(".hidden"));
  }
  EXPECT_TRUE(hostDiscSearch("\\QV\\DATA\\OK.BIN;1", 0, nullptr));
  std::ofstream(folder.sub("d/QV/DATA/OK.BIN")) << "y";
  {
    LogCapture log;
    EXPECT_FALSE(hostDiscMount(folder.sub("d")));
    EXPECT_TRUE(log.contains("OK.BIN;1"));
  }
  EXPECT_FALSE(hostDiscMounted());
  LogCapture log;
  EXPECT_FALSE(hostDiscMount(folder.sub("missing")));
  EXPECT_TRUE(log.contains("cannot read folder"));
}

}  // namespace
