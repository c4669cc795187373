/*
 * Tests the disc layer: name lookup in cached directories, whole-sector reads, retries, streaming
 * and the second layer. Each test body runs inside run(), where it mounts a disc written for the
 * test and calls cdInit before anything else. Asynchronous reads move forward when cdProcess is
 * called and report through a done byte, 0 while pending and 1 on success. The host disc's
 * settings for latency, failures and refusals steer the timing, and its recorded requests show
 * which sectors were really asked for.
 */
#include "gamecore/kernel/cd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/iop/iop_memory.h"
#include "tests/gamecore/kernel/disc_run.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"

using toolwriters::Bytes;
using toolwriters::DiscFolderWriter;

namespace {

// Makes file contents that differ by seed and by sector. The i * 13 part repeats every 256 bytes,
// so without i / 2048 all sectors would be alike and a read from the wrong one would pass. With
// seed 1, byte 0 is 31 and byte 2048 is 32.
Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed * 31 + i * 13 + i / 2048);
  return b;
}

class CdTest : public DiscRun {
 protected:
  CdTest() {
    layer0.addFile("QV/DATA/ENGINE.LMP", pattern(5000, 1));
    layer0.addFile("QV/DATA/BIG.BIN", pattern(40 * 2048 + 100, 2));
    layer0.addFile("QV/DATA/PAGES.BIN", pattern(64 * 2048, 3));
  }
  // The disc has to be mounted before cdInit, which reads the directory from it.
  void mount() {
    disc = std::make_unique<MountedDisc>(layer0);
    cdInit();
  }
  int sectorOf(const char* name) {
    int sector = -1;
    EXPECT_EQ(cdDirectoryLookup(name, &sector, nullptr, 0), 1) << name;
    return sector;
  }
  DiscFolderWriter layer0;
  std::unique_ptr<MountedDisc> disc;
};

TEST_F(CdTest, LooksNamesUpAsIsoIdentifiers) {
  run([&] {
    mount();
    int sector = 0, size = 0;
    // The lookup ignores case and matches the identifier with its ;1 version suffix, so the name
    // given here finds the same file as the full path below.
    ASSERT_EQ(cdDirectoryLookup("engine.lmp", &sector, &size, 0), 1);
    HostDiscFile file;
    ASSERT_TRUE(hostDiscSearch("\\QV\\DATA\\ENGINE.LMP;1", 0, &file));
    EXPECT_EQ(sector, static_cast<int>(file.sector));
    EXPECT_EQ(size, 5000);
    EXPECT_EQ(cdDirectoryLookup("ENGINE.LMP", nullptr, nullptr, 0), 1);
    EXPECT_EQ(cdDirectoryLookup("nothere.lmp", &sector, &size, 0), 0);
    // This name is longer than the 15 characters a cached identifier may have; it must simply not
    // be found.
    EXPECT_EQ(cdDirectoryLookup("averyveryverylongname.lmp", nullptr, nullptr, 0), 0);
    EXPECT_TRUE(cdCheckForFileInCurrentLayer("Pages.bin"));
    EXPECT_FALSE(cdCheckForFileInCurrentLayer("pages"));
    // The directory holds "." and ".." besides the three files.
    EXPECT_EQ(layer0Dir.count, 5);

    EXPECT_EQ(CAPTURE_FATAL(cdLoad("nothere.bin", nullptr, 0, 0)), "'nothere.bin' not found\n");
  });
}

TEST_F(CdTest, ReadsWholeSectorsFromTheSectorHoldingTheOffset) {
  run([&] {
    mount();
    int big = sectorOf("big.bin");
    Bytes expected = pattern(40 * 2048 + 100, 2);
    // The last two columns are the expected start, relative to the file, and the sector count.
    // Offset and size are rounded separately: offset 2047 gives sector 0 and size 100 gives one
    // sector, while 2049 bytes at 4096 give two sectors from sector 2. Size 0 stands for the whole
    // file, 40 full sectors and 100 bytes, so 41.
    struct Case {
      int size, offset;
      int sector, count;
    } cases[] = {
        {0, 0, 0, 41},         // whole file, rounded up
        {32768, 32768, 16, 16},
        {100, 2047, 0, 1},     // offsets round down
        {2049, 4096, 2, 2},    // sizes round up
    };
    for (const Case& c : cases) {
      hostDiscResetStats();
      std::vector<uint8_t> buf(static_cast<size_t>(c.count) * 2048 + 16, 0xEE);
      cdLoad("big.bin", buf.data(), c.size, c.offset);
      const HostDiscStats& stats = hostDiscStats();
      ASSERT_EQ(stats.requests.size(), 1u) << c.size << "@" << c.offset;
      EXPECT_EQ(stats.requests[0].sector, static_cast<uint32_t>(big + c.sector));
      EXPECT_EQ(stats.requests[0].count, static_cast<uint32_t>(c.count));
      size_t from = static_cast<size_t>(c.sector) * 2048;
      // The file ends partway through its last sector, so the comparison stops at the file's end.
      size_t n = std::min(static_cast<size_t>(c.count) * 2048, expected.size() - from);
      EXPECT_EQ(0, std::memcmp(buf.data(), expected.data() + from, n));
      EXPECT_EQ(buf[static_cast<size_t>(c.count) * 2048], 0xEE) << "nothing past the sectors";
      EXPECT_FALSE(cdIsBusy());
    }
  });
}

TEST_F(CdTest, FailedAndRefusedReadsAreIssuedAgainAndCompleteOnlyOnSuccess) {
  run([&] {
    mount();
    int engine = sectorOf("engine.lmp");
    std::vector<uint8_t> buf(3 * 2048, 0xEE);
    // Starts at neither 0 nor 1, so the check after the call proves that issuing the read clears
    // it.
    uint8_t done = 0xFF;
    hostDiscResetStats();
    hostDiscSetLatency(2);
    hostDiscFailReads(2);
    hostDiscRefuseCommands(1);
    cdLoadAsync("engine.lmp", buf.data(), &done, 0, 0);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(cdIsBusy());
    int polls = 0;
    // The limit keeps a read that never completes from hanging the test. Two failed reads and a
    // good one at three polls each make 9; the refused command adds none.
    while (!done && polls < 100) {
      cdProcess();
      ++polls;
      if (!done) {
        EXPECT_EQ(buf[0], 0xEE) << "no data before the successful read";
      }
    }
    ASSERT_EQ(done, 1);
    // Each of the three reads takes two busy polls and one completing poll.
    EXPECT_EQ(polls, 9);
    EXPECT_FALSE(cdIsBusy());
    EXPECT_EQ(0, std::memcmp(buf.data(), pattern(5000, 1).data(), 5000));
    const HostDiscStats& stats = hostDiscStats();
    EXPECT_EQ(stats.commandsRefused, 1);
    EXPECT_EQ(stats.readsFailed, 2);
    ASSERT_EQ(stats.requests.size(), 3u);
    for (const HostDiscRequest& r : stats.requests) {
      EXPECT_EQ(r.sector, static_cast<uint32_t>(engine));
      EXPECT_EQ(r.count, 3u);
    }

    // The blocking form waits through the same retries.
    hostDiscFailReads(3);
    // Wiped so that data left by the first read cannot pass for the second.
    std::fill(buf.begin(), buf.end(), 0);
    cdLoad("engine.lmp", buf.data(), 2048, 2048);
    EXPECT_EQ(0, std::memcmp(buf.data(), pattern(5000, 1).data() + 2048, 2048));
  });
}

TEST_F(CdTest, ReadsIntoIopMemory) {
  run([&] {
    mount();
    uint32_t iop = hostIopAlloc(3 * 2048);
    cdLoadIOP("engine.lmp", iop, 0, 0);
    EXPECT_EQ(0, std::memcmp(hostIopPointer(iop, 5000), pattern(5000, 1).data(), 5000));
    uint8_t done = 0;
    // With a latency of 1 the first cdProcess finds the drive busy and the second one completes
    // the read.
    hostDiscSetLatency(1);
    cdLoadAsyncIOP("big.bin", iop, &done, 4096, 8192);
    EXPECT_TRUE(cdIsBusyStreamingNonwithstanding());
    cdProcess();
    EXPECT_EQ(done, 0);
    cdProcess();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(0, std::memcmp(hostIopPointer(iop, 4096), pattern(40 * 2048 + 100, 2).data() + 8192, 4096));
  });
}

TEST_F(CdTest, StreamPausesForCommandReadsAndResumesWhereItStood) {
  run([&] {
    mount();
    Bytes pages = pattern(64 * 2048, 3);
    std::vector<char> buf(8 * 2048);
    hostDiscSetLatency(1);
    // The start is rounded down to a sector, so the extra 100 bytes are dropped and the data
    // begins at sector 2.
    cdStartStream("pages.bin", 2 * 2048 + 100);
    EXPECT_TRUE(cdIsBusy()) << "a running stream counts as busy";
    EXPECT_FALSE(cdIsBusyStreamingNonwithstanding());

    uint8_t done = 0xFF;
    ASSERT_TRUE(cdStreamLoadAsync(buf.data(), &done, 4 * 2048));
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(cdIsBusyStreamingNonwithstanding());
    cdProcess();
    EXPECT_EQ(done, 0);
    cdProcess();
    ASSERT_EQ(done, 1);
    EXPECT_EQ(0, std::memcmp(buf.data(), pages.data() + 2 * 2048, 4 * 2048));
    hostDiscSetLatency(0);

    // A command-slot read pauses the stream.
    std::vector<uint8_t> other(3 * 2048);
    // While the stream is paused cdIsBusy is false, although the drive still has it open. The next
    // stream load continues at sector 6, after the four sectors taken from sector 2, so the pause
    // loses and repeats nothing.
    cdLoad("engine.lmp", other.data(), 0, 0);
    EXPECT_EQ(0, std::memcmp(other.data(), pattern(5000, 1).data(), 5000));
    EXPECT_FALSE(cdIsBusy());
    EXPECT_TRUE(hostDiscStreaming());

    ASSERT_TRUE(cdStreamLoad(buf.data(), 8 * 2048));
    EXPECT_EQ(0, std::memcmp(buf.data(), pages.data() + 6 * 2048, 8 * 2048));
    cdEndStream();
    EXPECT_FALSE(cdIsBusy());
    EXPECT_FALSE(hostDiscStreaming());
  });
}

TEST_F(CdTest, StreamRequestsThatCouldNeverCompleteAreRefused) {
  run([&] {
    mount();
    std::vector<char> buf(4 * 2048);
    uint8_t done = 0xFF;
    {
      LogCapture log;
      cdStartStream("missing.bin", 0);
      EXPECT_TRUE(log.contains("'missing.bin' not found\n"));
    }
    LogCapture log;
    EXPECT_FALSE(cdStreamLoadAsync(buf.data(), &done, 2048)) << "no stream started";
    // A refusal also clears the done byte, so a caller must look at the return value to tell it
    // from a pending read.
    EXPECT_EQ(done, 0);
    cdProcess();
    EXPECT_EQ(done, 0);

    hostDiscSetLatency(5);
    cdStartStream("pages.bin", 0);
    // Stream requests must be a positive multiple of 2048 bytes; zero, negative and partial sizes
    // are refused.
    for (int size : {0, -2048, 1000, 2048 + 1}) {
      done = 0xFF;
      EXPECT_FALSE(cdStreamLoadAsync(buf.data(), &done, size)) << size;
      cdProcess();
      EXPECT_EQ(done, 0) << size;
    }
    // A request cut short by the end of the stream is not reported done.
    ASSERT_TRUE(cdStreamLoadAsync(buf.data(), &done, 2048));
    // One poll against a latency of 5 leaves the request pending when the stream ends, and the
    // later poll must not complete it.
    cdProcess();
    cdEndStream();
    cdProcess();
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(cdIsBusy());
  });
}

TEST_F(CdTest, SecondLayerDirectoryIsReadOnceAndTheCurrentLayerFollowsTheFiles) {
  run([&] {
    DiscFolderWriter layer1;
    layer1.addFile("QV/DATA/LEVEL.LMP", pattern(3000, 7));
    layer1.addFile("QV/DATA/LEVEL2.LMP", pattern(10, 8));
    disc = std::make_unique<MountedDisc>(layer0, layer1);
    cdInit();
    ASSERT_EQ(isDual, 1);
    EXPECT_EQ(currentLayerDir, &layer0Dir);
    // Layer 1's directory stays unread until a name is missing from layer 0.
    EXPECT_EQ(layer1Dir.count, 0);
    HostDiscFile level;
    ASSERT_TRUE(hostDiscSearch("\\QV\\DATA\\LEVEL.LMP;1", 1, &level));

    hostDiscResetStats();
    int sector = 0;
    ASSERT_EQ(cdDirectoryLookup("level.lmp", &sector, nullptr, 0), 1);
    EXPECT_EQ(sector, static_cast<int>(level.sector));
    // Entries 0 and 1 are "." and "..", so the first file is entry 2. Cached sectors count from
    // the start of their layer; a lookup adds the layer's start to give the disc sector.
    EXPECT_EQ(sector, layer1Dir.entries[2].sector + static_cast<int>(dualLayer2Start));
    EXPECT_EQ(currentLayerDir, &layer1Dir);
    EXPECT_EQ(hostDiscStats().requests.size(), 1u) << "layer 1's directory, one sector";

    EXPECT_EQ(cdDirectoryLookup("level2.lmp", nullptr, nullptr, 0), 1);
    EXPECT_EQ(cdDirectoryLookup("engine.lmp", &sector, nullptr, 0), 1);
    EXPECT_EQ(currentLayerDir, &layer0Dir);
    EXPECT_EQ(cdDirectoryLookup("level.lmp", nullptr, nullptr, 0), 1);
    EXPECT_EQ(cdDirectoryLookup("nowhere.lmp", nullptr, nullptr, 0), 0);
    EXPECT_EQ(hostDiscStats().requests.size(), 1u) << "no directory read again";

    std::vector<uint8_t> buf(2 * 2048);
    cdLoad("level.lmp", buf.data(), 0, 0);
    EXPECT_EQ(0, std::memcmp(buf.data(), pattern(3000, 7).data(), 3000));
  });
}

// Uses DiscRun directly because it mounts hand-made folders. The first identifier has 22
// characters with its suffix, over the limit of 15.
TEST_F(DiscRun, RecordsBeyondTheCacheStopWithALine) {
  run([&] {
    TempFolder folder;
    std::filesystem::create_directories(folder.sub("d/QV/DATA"));
    std::ofstream(folder.sub("d/QV/DATA/ABCDEFGHIJKLMNOP.BIN")) << "x";
    ASSERT_TRUE(hostDiscMount(folder.sub("d")));
    hostIopMemoryReset();
    HostDiscFile data;
    ASSERT_TRUE(hostDiscSearch("\\QV\\DATA", 0, &data));
    EXPECT_EQ(CAPTURE_FATAL(cdInit()),
              "disc directory at sector " + std::to_string(data.sector) +
                  ": identifier 'ABCDEFGHIJKLMNOP.BIN;1' is longer than 15 characters\n");

    // With "." and ".." the 767 files make 769 records, one more than fit. The long name is
    // removed before mounting again, since it would stop cdInit with the other message.
    for (int i = 0; i < 767; ++i) std::ofstream(folder.sub("d/QV/DATA/F" + std::to_string(i))) << "x";
    std::filesystem::remove(folder.sub("d/QV/DATA/ABCDEFGHIJKLMNOP.BIN"));
    ASSERT_TRUE(hostDiscMount(folder.sub("d")));
    std::string line = CAPTURE_FATAL(cdInit());
    EXPECT_NE(line.find("more than 768 records"), std::string::npos) << line;
    // No MountedDisc owns this mount, so the test has to undo it itself.
    hostDiscUnmount();
    hostIopMemoryReset();
  });
}

}  // namespace
