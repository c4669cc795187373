// The memory and segment back ends of VIFile, and the file delay.
#include "frontend/core/files/vifile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "frontend/core/base/vimem.h"
#include "platform/kernel.h"

namespace {

// Each byte equals its own offset plus `from`, so a test can tell from a value where it was read:
// counting(5, 95) is 95 to 99. Values wrap at 256.
std::vector<unsigned char> counting(int n, int from = 0) {
  std::vector<unsigned char> v(n);
  std::iota(v.begin(), v.end(), static_cast<unsigned char>(from));
  return v;
}

TEST(VIFileTest, OpenNeedsAReadOrWriteModeBit) {
  unsigned char block[16] = {};
  VIFile f;
  // None of these modes contains bit 1, 2 or 4, not even the last one, which joins the other four
  // bits. Extra bits alone never make a file openable.
  for (int mode : {0, 8, 16, 32, 64, 8 | 16 | 32 | 64}) {
    EXPECT_EQ(f.Open(block, 16, mode, 16), -1) << mode;
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Mode(), mode);  // stored even when refused
  }
  // Each access bit is enough by itself. The same object is opened again without a Close, so an
  // Open has to work on a file that is already open.
  for (int mode : {1, 2, 4}) {
    EXPECT_EQ(f.Open(block, 16, mode, 16), 0) << mode;
    EXPECT_TRUE(f.IsMemory());
  }
  VIFile::MemSegm seg{16, block};
  EXPECT_EQ(f.Open(1, &seg, 32, 16), -1);
  EXPECT_EQ(f.Open(1, &seg, VIFile::ModeRead, 16), 0);
  EXPECT_TRUE(f.IsSegments());
}

TEST(VIFileTest, OpenRefusesBlocksThatDoNotHoldTheirLength) {
  unsigned char block[16] = {};
  VIFile f;
  // The second argument is the capacity and the last the length of the file, so 17 bytes cannot
  // lie in a block of 16.
  EXPECT_EQ(f.Open(block, 16, VIFile::ModeRead, 17), -1);
  EXPECT_EQ(f.Open(block, 16, VIFile::ModeRead, -1), -1);
  EXPECT_EQ(f.Open(nullptr, 16, VIFile::ModeRead, 16), -1);
  VIFile::MemSegm segs[2] = {{8, block}, {8, block + 8}};
  EXPECT_EQ(f.Open(2, segs, VIFile::ModeRead, 17), -1);
  VIFile::MemSegm bad[2] = {{8, block}, {-8, block + 8}};
  // The sizes 8 and -8 add up to 0, which would match the stated length of 0. The negative size
  // must therefore be refused for itself and not through the sum.
  EXPECT_EQ(f.Open(2, bad, VIFile::ModeRead, 0), -1);
  VIFile::MemSegm missing[1] = {{8, nullptr}};
  // A null address is refused for a segment that has a size, even when the stated length is 0.
  // With size 0 a null address is accepted, as the piecewise test below shows.
  EXPECT_EQ(f.Open(1, missing, VIFile::ModeRead, 0), -1);
  EXPECT_FALSE(f.IsOpen());
}

TEST(VIFileTest, ModesPlaceTheStartAndTheLength) {
  unsigned char block[100] = {};
  VIFile f;
  ASSERT_EQ(f.Open(block, 100, VIFile::ModeRead, 60), 0);
  EXPECT_EQ(f.Tell(), 0);
  EXPECT_EQ(f.Size(), 60);
  // Appending starts at the stated length, 60, and not at the capacity of 100.
  ASSERT_EQ(f.Open(block, 100, VIFile::ModeWrite | VIFile::ModeAppend, 60), 0);
  EXPECT_EQ(f.Tell(), 60);
  // Append without a write bit reads from the start.
  ASSERT_EQ(f.Open(block, 100, VIFile::ModeRead | VIFile::ModeAppend, 60), 0);
  EXPECT_EQ(f.Tell(), 0);
  // Truncation with a write bit discards the stated length of 60; the capacity still limits what
  // can be written.
  ASSERT_EQ(f.Open(block, 100, VIFile::ModeWrite | VIFile::ModeTruncate, 60), 0);
  EXPECT_EQ(f.Tell(), 0);
  EXPECT_EQ(f.Size(), 0);
}

// Seeks on both memory back ends: the end itself is a valid place (it is how
// a reader learns the size); anything else outside fails and keeps the
// position.
TEST(VIFileTest, SeekStaysInsideTheFileAndAFailureKeepsThePosition) {
  std::vector<unsigned char> data = counting(100);
  // The same 100 bytes cut at 40, with an empty segment on the cut, so both back ends must give
  // identical results for the one table below.
  VIFile::MemSegm segs[3] = {{40, data.data()}, {0, data.data() + 40}, {60, data.data() + 40}};
  for (int backEnd = 0; backEnd < 2; ++backEnd) {
    VIFile f;
    if (backEnd == 0) {
      ASSERT_EQ(f.Open(data.data(), 100, VIFile::ModeRead, 100), 0);
    } else {
      ASSERT_EQ(f.Open(3, segs, VIFile::ModeRead, 100), 0);
    }
    struct Case {
      long offset;
      VIFile::SeekOrigin origin;
      int result;
      long position;
    } cases[] = {
        {99, VIFile::SeekBegin, 0, 99},   {100, VIFile::SeekBegin, 0, 100},
        {101, VIFile::SeekBegin, -1, 100}, {-1, VIFile::SeekBegin, -1, 100},
        {-30, VIFile::SeekCurrent, 0, 70}, {-71, VIFile::SeekCurrent, -1, 70},
        {-10, VIFile::SeekEnd, 0, 90},     {1, VIFile::SeekEnd, -1, 90},
        {0, static_cast<VIFile::SeekOrigin>(3), -1, 90},
        {0x7FFFFFFFFFFFFFFFL, VIFile::SeekCurrent, -1, 90},
    };
    // The cases run in order on one file, and each starts from the position the last one left.
    // From 100, -30 leads to 70; from there -71 would be -1, so it is refused and 70 stays. The
    // largest long added to 90 would overflow, and must be refused without wrapping to a small
    // position.
    for (const Case& c : cases) {
      EXPECT_EQ(f.Seek(c.offset, c.origin), c.result) << backEnd << " " << c.offset;
      EXPECT_EQ(f.Tell(), c.position) << backEnd << " " << c.offset;
    }
    // The position after a refused seek is still where reads come from.
    unsigned char b = 0;
    ASSERT_EQ(f.Read(&b, 1), 0);
    EXPECT_EQ(b, 90);
  }
}

TEST(VIFileTest, ShortReadDeliversWhatThereIsAndSetsEndOfFileUntilASeek) {
  std::vector<unsigned char> data = counting(100);
  VIFile f;
  ASSERT_EQ(f.Open(data.data(), 100, VIFile::ModeRead, 100), 0);
  ASSERT_EQ(f.Seek(95, VIFile::SeekBegin), 0);
  unsigned char out[10] = {};
  // Only 5 bytes remain after 95. They are delivered although the result is -1, so a caller must
  // use Tell to learn how much arrived; out[5] shows that nothing is written beyond them.
  EXPECT_EQ(f.Read(out, 10), -1);
  EXPECT_EQ(f.Eof(), 1);
  EXPECT_EQ(f.Tell(), 100);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 5), counting(5, 95));
  EXPECT_EQ(out[5], 0);
  EXPECT_EQ(f.Seek(0, VIFile::SeekBegin), 0);
  EXPECT_EQ(f.Eof(), 0);
  EXPECT_EQ(f.Read(out, 10), 0);
  EXPECT_EQ(f.Read(out, -1), -1);
}

TEST(VIFileTest, WritesStopAtTheCapacityAndRaiseTheLength) {
  unsigned char block[100] = {};
  VIFile f;
  ASSERT_EQ(f.Open(block, 100, VIFile::ModeReadWrite, 95), 0);
  ASSERT_EQ(f.Seek(95, VIFile::SeekBegin), 0);
  std::vector<unsigned char> src = counting(10, 1);
  // Five of the ten bytes fit between 95 and the capacity of 100. They are kept, the length grows
  // from 95 to 100, and -1 reports the rest as not written.
  EXPECT_EQ(f.Write(src.data(), 10), -1);
  EXPECT_EQ(f.Size(), 100);
  EXPECT_EQ(f.Tell(), 100);
  EXPECT_EQ(std::vector<unsigned char>(block + 95, block + 100), counting(5, 1));

  // A file opened only for reading takes no writes.
  unsigned char readOnly[4] = {7, 7, 7, 7};
  ASSERT_EQ(f.Open(readOnly, 4, VIFile::ModeRead, 4), 0);
  EXPECT_EQ(f.Write(src.data(), 2), -1);
  EXPECT_EQ(readOnly[0], 7);
}

TEST(VIFileTest, SegmentsReadAndWritePiecewiseAcrossEmptySegments) {
  std::vector<unsigned char> a = counting(10, 0), b, c = counting(20, 10);
  VIFile::MemSegm segs[3] = {{10, a.data()}, {0, nullptr}, {20, c.data()}};
  VIFile f;
  ASSERT_EQ(f.Open(3, segs, VIFile::ModeRead, 30), 0);
  ASSERT_EQ(f.Seek(5, VIFile::SeekBegin), 0);
  unsigned char out[20];
  // The read takes 5 bytes from the first segment, none from the empty one and 15 from the third,
  // which gives the values 5 to 24 without a gap.
  ASSERT_EQ(f.Read(out, 20), 0);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 20), counting(20, 5));
  // Seeks land in the right segment, including the first byte after the
  // empty one.
  for (long at : {0L, 9L, 10L, 29L}) {
    // Offset 9 is the last byte of the first segment and 10 the first of the third. A search that
    // stopped at the empty segment would have no address to read from.
    ASSERT_EQ(f.Seek(at, VIFile::SeekBegin), 0);
    unsigned char one;
    ASSERT_EQ(f.Read(&one, 1), 0);
    EXPECT_EQ(one, at);
  }
  EXPECT_EQ(f.Read(out, 1), -1);
  EXPECT_EQ(f.Eof(), 1);

  // A shorter stated length hides the rest of the segments.
  ASSERT_EQ(f.Open(3, segs, VIFile::ModeRead, 12), 0);
  // The length of 12 covers the first segment and two bytes of the third, so the 13th byte is
  // refused although the memory behind it exists.
  EXPECT_EQ(f.Read(out, 13), -1);
  EXPECT_EQ(f.Tell(), 12);

  // Writes cross segments too.
  ASSERT_EQ(f.Open(3, segs, VIFile::ModeWrite | VIFile::ModeTruncate, 30), 0);
  std::vector<unsigned char> src(30, 0xEE);
  // The segments hold 10 + 0 + 20 = 30 bytes and so does the source. The write has to stop at the
  // capacity, before it would need a 31st source byte.
  EXPECT_EQ(f.Write(src.data(), 31), -1);
  EXPECT_EQ(f.Size(), 30);
  EXPECT_EQ(a[9], 0xEE);
  EXPECT_EQ(c[19], 0xEE);

  // No segments at all: an empty file.
  ASSERT_EQ(f.Open(0, nullptr, VIFile::ModeRead, 0), 0);
  EXPECT_TRUE(f.IsSegments());
  EXPECT_EQ(f.Read(out, 1), -1);
}

TEST(VIFileTest, AsynchronousCallsOnTheMemoryBackEnds) {
  std::vector<unsigned char> data = counting(64);
  VIFile f;
  unsigned char out[8];
  EXPECT_EQ(f.ReadAsynch(0, out, 8), -1);  // nothing open
  EXPECT_EQ(f.IsAsynchComplete(), -1);
  ASSERT_EQ(f.Open(data.data(), 64, VIFile::ModeReadWrite, 64), 0);
  // The bytes are in place as soon as the call returns. Neither the size of 8 nor the plain buffer
  // has to meet the 2048-byte alignment, which matters to the disc back end.
  EXPECT_EQ(f.ReadAsynch(16, out, 8), 0);
  EXPECT_EQ(out[0], 16);
  EXPECT_EQ(f.ReadAsynch(65, out, 8), -1);
  unsigned char in[2] = {0xAA, 0xBB};
  EXPECT_EQ(f.WriteAsynch(62, in, 2), 0);
  EXPECT_EQ(data[63], 0xBB);
  EXPECT_EQ(f.IsAsynchComplete(), 1);
  EXPECT_EQ(VIFile::AsynchAlignment(), 2048);

  VIFile::MemSegm seg{64, data.data()};
  // Segments have no asynchronous transfers: both calls fail, and asking for completion gives -1,
  // the same answer as for a file that is not open.
  ASSERT_EQ(f.Open(1, &seg, VIFile::ModeReadWrite, 64), 0);
  EXPECT_EQ(f.ReadAsynch(0, out, 8), -1);
  EXPECT_EQ(f.WriteAsynch(0, in, 2), -1);
  EXPECT_EQ(f.IsAsynchComplete(), -1);
}

// On a file that was never opened, Close and Flush succeed because there is nothing to do, while
// calls that need data or a position return -1.
TEST(VIFileTest, ClosedFilesAnswerWithoutTouchingAnything) {
  VIFile f;
  unsigned char b;
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(f.Read(&b, 1), -1);
  EXPECT_EQ(f.Write(&b, 1), -1);
  EXPECT_EQ(f.Seek(0, VIFile::SeekBegin), -1);
  EXPECT_EQ(f.Eof(), -1);
  EXPECT_EQ(f.Flush(), 0);
  // The segment table is the one allocation of an Open.
  VIFile::MemSegm seg{1, &b};
  VIMemFailAfter(1);
  // Other tests open a single segment successfully in this way, so the -1 here comes from the
  // failed allocation.
  EXPECT_EQ(f.Open(1, &seg, VIFile::ModeRead, 1), -1);
  VIMemFailAfter(0);
}

TEST(VIFileTest, DelayWaitsForTheAlarmOnTheVirtualClock) {
  hostKernelInit();
  uint64_t before = 0, after = 0;
  // The delay waits on the virtual kernel, so it has to run inside the kernel's main function,
  // between init and shutdown. The counts are captured by reference and compared afterwards.
  hostKernelRunMain([&] {
    before = hostHsyncCount();
    VIEEFileDelay(VIFile::kRetryDelayTicks);
    after = hostHsyncCount();
  });
  hostKernelShutdown();
  // The lower bound catches a delay that returns early; the upper one leaves fewer than 20 further
  // ticks for waking up.
  EXPECT_GE(after - before, 480u);
  EXPECT_LT(after - before, 500u);
}

}  // namespace
