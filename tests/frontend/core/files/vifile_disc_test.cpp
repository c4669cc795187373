// The disc back end of VIFile: names, the sector buffer and its read-ahead,
// end of file, asynchronous whole-sector reads, and disc errors recovered,
// through the platform's calls and through the streaming client.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/core/files/vifile.h"
#include "platform/storage/disc.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"

namespace {

using toolwriters::Bytes;

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13 + i / 2048);
  return b;
}

struct Req {
  uint32_t sector, count;
  bool operator==(const Req& o) const { return sector == o.sector && count == o.count; }
};

void PrintTo(const Req& r, std::ostream* os) { *os << "{" << r.sector << "," << r.count << "}"; }

class VIFileDiscTest : public testing::TestWithParam<bool> {
 protected:
  VIFileDiscTest() {
    writer_.addFile("DATA/UI/A.XML", pattern(100000, 1));
    writer_.addFile("DATA/SMALL.BIN", pattern(5000, 2));
    writer_.addFile("DATA/EMPTY.BIN", Bytes());
    disc_ = std::make_unique<MountedDisc>(writer_);
    HostDiscFile f;
    EXPECT_TRUE(hostDiscSearch("\\DATA\\UI\\A.XML;1", 0, &f));
    first_ = f.sector;
    VIFile::EnableIopStreaming(GetParam() ? 1 : 0);
  }
  ~VIFileDiscTest() override { VIFile::EnableIopStreaming(0); }

  // The reads issued since the last call, in sectors of the big file.
  std::vector<Req> requests() {
    std::vector<Req> out;
    for (const HostDiscRequest& r : hostDiscStats().requests) out.push_back(Req{r.sector - first_, r.count});
    hostDiscResetStats();
    return out;
  }

  toolwriters::DiscFolderWriter writer_;
  std::unique_ptr<MountedDisc> disc_;
  uint32_t first_ = 0;
  Bytes big_ = pattern(100000, 1);
};

INSTANTIATE_TEST_SUITE_P(ThroughDriveAndStream, VIFileDiscTest, testing::Bool());

TEST_P(VIFileDiscTest, NamesBecomeIsoNamesAndMustStayOnTheDisc) {
  VIFile f;
  {
    LogCapture log;
    ASSERT_EQ(f.Open("data/ui/a.xml", VIFile::ModeRead), 0);
    EXPECT_EQ(log.text(), "VIEEFile: \\DATA\\UI\\A.XML;1 opened\n");
    EXPECT_TRUE(f.IsDisc());
    EXPECT_EQ(f.Size(), 100000);
    log.clear();
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(log.text(), "VIEEFile: Close\n");
  }
  LogCapture log;
  EXPECT_EQ(f.Open("data/ui/missing.xml", VIFile::ModeRead), -1);
  EXPECT_EQ(log.text(), "VIEEFile: Unable to locate \\DATA\\UI\\MISSING.XML;1\n");
  for (int mode : {0, 8, 16, 32, 64}) EXPECT_EQ(f.Open("data/ui/a.xml", mode), -1) << mode;
  for (const char* climbing : {"data/../data/small.bin", "data/./small.bin", "../data/small.bin"}) {
    EXPECT_EQ(f.Open(climbing, VIFile::ModeRead), -1) << climbing;
  }
  // A name that does not fit the name buffer must not be cut down to
  // another one (here, the folder DATA itself).
  std::string longName = "data" + std::string(260, '/') + "small.bin";
  EXPECT_EQ(f.Open(longName.c_str(), VIFile::ModeRead), -1);
  EXPECT_FALSE(f.IsOpen());
  // The disc is read-only.
  ASSERT_EQ(f.Open("data/small.bin", VIFile::ModeReadWrite), 0);
  EXPECT_EQ(f.Write("x", 1), -1);
}

TEST_P(VIFileDiscTest, ReadsGoThroughTheSectorBufferWithReadAhead) {
  VIFile f;
  LogCapture log;
  ASSERT_EQ(f.Open("DATA/UI/A.XML", VIFile::ModeRead), 0);
  requests();
  struct Case {
    long at;
    int n;
    std::vector<Req> issued;
  } cases[] = {
      // Inside a sector: that sector alone, then 16 sectors read ahead.
      {2047, 10, {{0, 1}, {1, 16}}},
      // Within what was read ahead: nothing new.
      {2057, 3000, {}},
      // Two whole sectors in one run, then read-ahead for the last 904 bytes.
      {0, 5000, {{0, 2}, {2, 16}}},
      // Runs of at most 16 sectors.
      {0, 50000, {{0, 16}, {16, 8}, {24, 16}}},
      // Near the end fewer sectors are left to read ahead.
      {40 * 2048, 100, {{40, 8}}},
      {48 * 2048 + 10, 1000, {{48, 1}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(f.Seek(c.at, VIFile::SeekBegin), 0);
    std::vector<uint8_t> out(c.n);
    ASSERT_EQ(f.Read(out.data(), c.n), 0) << c.at;
    EXPECT_EQ(f.Tell(), c.at + c.n);
    EXPECT_EQ(out, Bytes(big_.begin() + c.at, big_.begin() + c.at + c.n)) << c.at;
    EXPECT_EQ(requests(), c.issued) << c.at << " " << c.n;
  }
  EXPECT_TRUE(log.contains("VIEEFile"));
}

TEST_P(VIFileDiscTest, EndOfFileDeliversWhatThereIs) {
  VIFile f;
  LogCapture log;
  ASSERT_EQ(f.Open("data/small.bin", VIFile::ModeRead), 0);
  std::vector<uint8_t> out(6000, 0);
  EXPECT_EQ(f.Read(out.data(), 6000), -1);
  EXPECT_EQ(f.Eof(), 1);
  EXPECT_EQ(f.Tell(), 5000);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5000), pattern(5000, 2));
  EXPECT_EQ(f.Read(out.data(), 1), -1);
  EXPECT_EQ(f.Seek(-1, VIFile::SeekEnd), 0);
  EXPECT_EQ(f.Eof(), 0);
  EXPECT_EQ(f.Read(out.data(), 1), 0);
  EXPECT_EQ(out[0], pattern(5000, 2)[4999]);
  // At or past the end nothing is read from the disc.
  hostDiscResetStats();
  ASSERT_EQ(f.Seek(9000, VIFile::SeekBegin), 0);
  EXPECT_EQ(f.Read(out.data(), 1), -1);
  EXPECT_EQ(f.Eof(), 1);
  EXPECT_TRUE(hostDiscStats().requests.empty());
  EXPECT_EQ(f.Seek(-1, VIFile::SeekBegin), -1);
  ASSERT_EQ(f.Open("data/empty.bin", VIFile::ModeRead), 0);
  EXPECT_EQ(f.Read(out.data(), 1), -1);
  EXPECT_EQ(f.Eof(), 1);
}

TEST_P(VIFileDiscTest, AsynchronousReadsTakeWholeAlignedSectors) {
  VIFile f;
  LogCapture log;
  ASSERT_EQ(f.Open("data/ui/a.xml", VIFile::ModeRead | VIFile::ModeObject | VIFile::ModeAsynch), 0);
  alignas(16) static unsigned char buffer[3 * 2048 + 16];
  EXPECT_EQ(f.ReadAsynch(100, buffer, 2048), -1);
  EXPECT_EQ(f.ReadAsynch(0, buffer, 100), -1);
  EXPECT_EQ(f.ReadAsynch(0, buffer + 4, 2048), -1);
  EXPECT_EQ(f.ReadAsynch(48 * 2048, buffer, 2 * 2048), -1);  // past the file's last sector
  EXPECT_EQ(f.Read(buffer, 4), -1);                          // no buffer for plain reads
  requests();
  hostDiscSetLatency(2);
  ASSERT_EQ(f.ReadAsynch(2 * 2048, buffer, 3 * 2048), 0);
  EXPECT_EQ(f.IsAsynchComplete(), 0);
  EXPECT_EQ(f.IsAsynchComplete(), 0);
  EXPECT_EQ(f.IsAsynchComplete(), 1);
  EXPECT_EQ(f.Tell(), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 3 * 2048), Bytes(big_.begin() + 4096, big_.begin() + 4096 + 3 * 2048));
  EXPECT_EQ(requests(), (std::vector<Req>{{2, 3}}));
  // The file's last sector is the end of what can be asked for.
  ASSERT_EQ(f.ReadAsynch(47 * 2048, buffer, 2048), 0);
  EXPECT_EQ(f.Close(), 0);  // waits for the transfer
  hostDiscSetLatency(0);
}

TEST_P(VIFileDiscTest, DiscErrorsAreRetriedUntilTheReadSucceeds) {
  VIFile f;
  LogCapture log;
  ASSERT_EQ(f.Open("data/ui/a.xml", VIFile::ModeRead), 0);
  log.clear();
  hostDiscFailReads(2);
  std::vector<uint8_t> out(3000);
  ASSERT_EQ(f.Read(out.data(), 3000), 0);
  EXPECT_EQ(out, Bytes(big_.begin(), big_.begin() + 3000));
  EXPECT_EQ(hostDiscStats().readsFailed, 2);
  const std::string restart = GetParam() ? "CDSync: Error 1, restarting previous read\n"
                                         : "CDSync: Error 48, restarting previous read\n";
  EXPECT_EQ(log.text(), restart + restart);
  // Refused commands are issued again.
  log.clear();
  hostDiscRefuseCommands(2);
  ASSERT_EQ(f.Seek(60000, VIFile::SeekBegin), 0);
  ASSERT_EQ(f.Read(out.data(), 100), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 100), Bytes(big_.begin() + 60000, big_.begin() + 60100));
  if (!GetParam()) {
    EXPECT_EQ(log.text(), "CDRead: Error 0\nCDRead: Error 0\n");
  }
}

}  // namespace
