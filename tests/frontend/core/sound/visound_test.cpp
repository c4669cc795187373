/*
 * Checks how sound resources size their data, start out empty and take memory from a device. The
 * first two tests need no device; the others run on the fixture's device and compare its free
 * sound and music memory before and after each Create. That comparison shows that a failed Create
 * keeps nothing, and that a wave gives its memory back when it goes out of scope.
 */
#include "frontend/core/sound/visound.h"

#include <gtest/gtest.h>

#include "tests/frontend/core/fixtures/sound_fixture.h"
#include "tests/support/host_capture.h"

// A channel takes 16 bytes for each started block of 28 frames, one extra block, and one loop
// block if loop is nonzero. For 2 channels, 29 frames and loop 1 that is (2 + 1 + 1) * 16 * 2 =
// 128 bytes.
TEST(VIWave, DataSizeCountsBlocksPerChannel) {
  struct Case {
    int channels, frames, loop, bytes;
  } cases[] = {
      {1, 28, 0, 32},    // one block and the extra one
      {2, 29, 1, 128},   // two blocks, extra, loop block, two channels
      {1, 0, 0, 16},
      {1, 1, 5, 48},
      {2, 280, 0, 352},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VIWave::DataSize(c.channels, c.frames, c.loop), c.bytes) << c.channels << " " << c.frames;
}

TEST(VISound, NewResourcesAreEmpty) {
  VIWave w;
  VIXm x;
  EXPECT_EQ(w.Type(), VISound::WAVE);
  EXPECT_EQ(x.Type(), VISound::XM);
  EXPECT_EQ(w.AsWave(), &w);
  EXPECT_EQ(w.AsXm(), nullptr);
  EXPECT_EQ(x.AsXm(), &x);
  EXPECT_EQ(x.AsWave(), nullptr);
  EXPECT_EQ(w.refCount, 0);
  EXPECT_EQ(x.id, 0u);
  EXPECT_EQ(x.Repeat(), 0);
  EXPECT_EQ(x.ChannelCount(), 0);
  EXPECT_FALSE(w.IsCached());
  uint8_t* p = nullptr;
  EXPECT_EQ(w.LockBuffer(&p), -1);
  EXPECT_EQ(w.UnlockBuffer(), -1);
}

TEST_F(SoundDeviceTest, WaveCreateClampsChannelsAndTakesSoundMemory) {
  const uint32_t full = device->SpuMemFree();
  struct Case {
    int channels, expect;
  } cases[] = {{0, 1}, {-4, 1}, {1, 1}, {2, 2}, {3, 2}, {99, 2}};
  for (const Case& c : cases) {
    VIWave w;
    ASSERT_EQ(w.Create(device.get(), c.channels, 16, 280, 0), 0);
    EXPECT_EQ(w.ChannelCount(), c.expect) << c.channels;
    EXPECT_EQ(w.Format(), 1);
    EXPECT_EQ(w.SampleSize(), 4);
    EXPECT_EQ(w.Volume(), 1.0f);
    EXPECT_EQ(w.Pan(), 0.0f);
    // Memory is taken in units of 64 bytes: 280 mono frames need 176 bytes and take 192, and
    // stereo needs 352 and takes 384.
    EXPECT_EQ(device->SpuMemFree(), full - ((VIWave::DataSize(c.expect, 280, 0) + 63) & ~63));
  }
  EXPECT_EQ(device->SpuMemFree(), full);  // each wave gave its memory back
  // More frames than sound memory holds, and frame counts no sample has.
  LogCapture log;
  VIWave big, negative;
  EXPECT_EQ(big.Create(device.get(), 2, 4, 4000000, 0), -1);
  EXPECT_EQ(negative.Create(device.get(), 1, 4, -5, 0), -1);
  EXPECT_TRUE(log.contains("AllocSpuMem("));
  EXPECT_EQ(device->SpuMemFree(), full);
}

// Create takes over both arrays even when it fails, so the caller must not delete them.
TEST_F(SoundDeviceTest, TrackerMusicCreateFailsWholeWhenMemoryIsShort) {
  const uint32_t spu = device->SpuMemFree();
  const uint32_t xmFree = device->XmMemFree();
  LogCapture log;
  {
    VIXm x;  // music memory short
    EXPECT_EQ(x.Create(device.get(), new uint8_t[xmFree + 64](), static_cast<int32_t>(xmFree + 64),
                       new uint8_t[100](), 100),
              -1);
    EXPECT_EQ(x.ChannelCount(), 0);  // its buffers are gone already
    EXPECT_FALSE(x.IsCached());
  }
  {
    VIXm x;  // sound memory short
    EXPECT_EQ(x.Create(device.get(), new uint8_t[100](), 100, new uint8_t[spu + 64](),
                       static_cast<int32_t>(spu + 64)),
              -1);
    EXPECT_EQ(x.ChannelCount(), 0);
  }
  EXPECT_TRUE(log.contains("AllocXmMem() FAILED\n"));
  EXPECT_TRUE(log.contains("request failed.\n"));
  EXPECT_EQ(device->SpuMemFree(), spu);
  EXPECT_EQ(device->XmMemFree(), xmFree);
  // The channel count is the module's signed 16 bits at byte 8.
  VIXm x;
  // Low byte first, 0xFE and 0xFF make 0xFFFE, which is -2 as a signed 16-bit number.
  auto* module = new uint8_t[16]();
  module[8] = 0xFE;
  module[9] = 0xFF;
  ASSERT_EQ(x.Create(device.get(), module, 16, new uint8_t[64](), 64), 0);
  EXPECT_EQ(x.ChannelCount(), -2);
}
