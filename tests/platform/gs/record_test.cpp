// Recordings of the GS's input: what is recorded replays to the same memory
// and registers, a damaged recording is refused with nothing changed, and a
// frame of the sample disc's town (recorded by `fourfold --level varnholt
// --gs-record 1700:town_frame.gsrec`) draws the same colour and Z through
// every span kernel and band workers as through the reference rasteriser.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gs.h"
#include "tests/platform/gs/gif_packet.h"

namespace {

std::vector<uint8_t> memoryNow() { return std::vector<uint8_t>(hostGsMemory(), hostGsMemory() + kGsMemoryBytes); }

std::string recordedBytesDiffer(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got) {
  size_t differ = 0, first = want.size();
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] == got[i]) continue;
    if (first == want.size()) first = i;
    ++differ;
  }
  std::ostringstream s;
  if (differ) s << differ << " bytes differ, the first at 0x" << std::hex << first;
  return s.str();
}

class GsRecording : public ::testing::Test {
 protected:
  void SetUp() override { hostGsReset(); }
  void TearDown() override {
    if (hostGsRecording()) hostGsRecordStop();
    hostGsSetRaster(HostGsRaster::Spans);
    hostGsSetRasterThreads(1);
    hostGsSetRasterKernel(HostGsRasterKernel::Widest);
    hostGsReset();
  }
};

// A little of everything the GS takes: a texture over PATH3, a textured
// sprite kicked from a vector unit's memory (wrapping at its end), register
// and memory writes, a triangle strip left part-way.
void feedSome(int seed) {
  std::vector<uint8_t> texels(32 * 32 * 4);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 7 + seed);
  GifPacket upload;
  upload.image(0x2000, 1, GS_PSMCT32, 0, 0, 32, 32, texels);
  upload.send();
  hostGsWriteRegister(GS_FRAME_1, gsFrame(0, 4, GS_PSMCT32));
  hostGsWriteRegister(GS_SCISSOR_1, gsScissor(0, 255, 0, 255));
  GifPacket sprite;
  sprite.ads({{GS_TEX0_1, gsTex0(0x2000, 1, GS_PSMCT32, 5, 5, true, 0, 0)},
              {GS_PRIM, gsPrim(GS_PRIM_SPRITE, false, true, false, false, false, 0)},
              {GS_RGBAQ, gsRgbaq(0x80808080u)},
              {GS_UV, gsUv(0, 0)},
              {GS_XYZ2, gsXyz2(16 * 8, 16 * 8, 0)},
              {GS_UV, gsUv(32 * 16, 32 * 16)},
              {GS_XYZ2, gsXyz2(16 * (40 + seed), 16 * 40, 0)}});
  // The packet laid in a vector unit's memory so that it wraps round.
  const uint32_t memQwords = static_cast<uint32_t>(sprite.qwords()) + 2;
  std::vector<uint8_t> vu(memQwords * 16);
  const uint32_t start = memQwords - 3;
  for (uint32_t i = 0; i < sprite.qwords(); ++i)
    std::memcpy(vu.data() + 16 * ((start + i) % memQwords), sprite.bytes.data() + 16 * i, 16);
  hostGsKick(vu.data(), memQwords, start);
  const uint8_t marks[5] = {1, 2, 3, 4, static_cast<uint8_t>(seed)};
  hostGsWriteMemory(0x300000, marks, sizeof marks);
  GifPacket strip;
  strip.ads({{GS_PRIM, gsPrim(GS_PRIM_TRISTRIP, true, false, false, false, false, 0)},
             {GS_RGBAQ, gsRgbaq(0xFF00FF00u)},
             {GS_XYZ2, gsXyz2(16 * 100, 16 * 100, 0)},
             {GS_RGBAQ, gsRgbaq(0xFFFF0000u)},
             {GS_XYZ2, gsXyz2(16 * 200, 16 * 110, 0)},
             {GS_XYZ2, gsXyz2(16 * 120, 16 * 190, 0)},
             {GS_XYZ2, gsXyz2(16 * 210, 16 * 200, 0)}});
  strip.send(HostGifPath::Path2);
}

TEST_F(GsRecording, ReplaysToTheSameMemoryAndRegisters) {
  feedSome(1);
  ASSERT_TRUE(hostGsRecordStart());
  feedSome(3);
  const std::vector<uint8_t> recording = hostGsRecordStop();
  ASSERT_FALSE(hostGsRecording());
  const std::vector<uint8_t> want = memoryNow();
  std::vector<uint64_t> registers;
  for (int r = 0; r < 0x100; ++r) registers.push_back(hostGsRegister(r));

  hostGsReset();
  ASSERT_TRUE(hostGsReplay(recording.data(), recording.size()));
  EXPECT_EQ(recordedBytesDiffer(want, memoryNow()), "");
  for (int r = 0; r < 0x100; ++r) EXPECT_EQ(hostGsRegister(r), registers[static_cast<size_t>(r)]) << r;
  // The strip's vertices queued before the recording ended go on after it.
  GifPacket last;
  last.ads({{GS_XYZ2, gsXyz2(16 * 60, 16 * 230, 0)}});
  last.send(HostGifPath::Path2);
  const std::vector<uint8_t> replayed = memoryNow();
  EXPECT_NE(recordedBytesDiffer(replayed, want), "");
  hostGsReset();
  feedSome(1);
  feedSome(3);
  last.send(HostGifPath::Path2);
  EXPECT_EQ(recordedBytesDiffer(memoryNow(), replayed), "");
}

TEST_F(GsRecording, ADamagedRecordingIsRefusedWithNothingChanged) {
  ASSERT_TRUE(hostGsRecordStart());
  feedSome(2);
  const std::vector<uint8_t> good = hostGsRecordStop();
  feedSome(5);
  const std::vector<uint8_t> before = memoryNow();
  std::vector<std::vector<uint8_t>> bad = {
      {},
      std::vector<uint8_t>(good.begin(), good.begin() + 12),
      std::vector<uint8_t>(good.begin(), good.end() - 1),
      good,
      good,
      good,
  };
  bad[3][0] ^= 1;               // the magic
  bad[4][8] ^= 1;               // the stream's size
  bad[5][good.size() / 2] ^= 0x40;  // the compressed stream
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_FALSE(hostGsReplay(bad[i].data(), bad[i].size())) << i;
    EXPECT_EQ(recordedBytesDiffer(before, memoryNow()), "") << i;
  }
  // An image transfer part-way through holds a recording off.
  GifPacket head;
  head.ads({{GS_BITBLTBUF, gsBitbltbuf(0, 0, 0, 0x2000, 1, GS_PSMCT32)},
            {GS_TRXPOS, 0},
            {GS_TRXREG, gsTrxreg(8, 8)},
            {GS_TRXDIR, 0}});
  head.send();
  EXPECT_FALSE(hostGsRecordStart());
  EXPECT_FALSE(hostGsRecording());
}

// Replays over and over reuse what they unpacked, but only while the bytes
// are the same: another recording, or a damaged one, in the same buffer is
// read afresh.
TEST_F(GsRecording, ARecordingChangedInItsBufferIsReadAfresh) {
  std::vector<uint8_t> recordings[2], wants[2];
  for (int i = 0; i < 2; ++i) {
    hostGsReset();
    feedSome(1 + 3 * i);
    ASSERT_TRUE(hostGsRecordStart());
    feedSome(3 + 3 * i);
    recordings[i] = hostGsRecordStop();
    wants[i] = memoryNow();
  }
  hostGsReset();
  std::vector<uint8_t> buffer;
  for (int i : {0, 1, 1, 0}) {
    buffer = recordings[i];
    ASSERT_TRUE(hostGsReplay(buffer.data(), buffer.size())) << i;
    EXPECT_EQ(recordedBytesDiffer(wants[i], memoryNow()), "") << i;
  }
  buffer[buffer.size() / 2] ^= 0x40;
  EXPECT_FALSE(hostGsReplay(buffer.data(), buffer.size()));
  EXPECT_EQ(recordedBytesDiffer(wants[0], memoryNow()), "");
}

TEST_F(GsRecording, ATownFrameDrawsTheReferencesColourAndZ) {
  const std::filesystem::path file = std::filesystem::path(__FILE__).parent_path() / "town_frame.gsrec";
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  const std::vector<uint8_t> recording((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  hostGsSetRaster(HostGsRaster::Reference);
  ASSERT_TRUE(hostGsReplay(recording.data(), recording.size()));
  const std::vector<uint8_t> want = memoryNow();
  hostGsSetRaster(HostGsRaster::Spans);
  const struct {
    HostGsRasterKernel kernel;
    int threads;
    const char* name;
  } kRuns[] = {{HostGsRasterKernel::Widest, 1, "widest"},
               {HostGsRasterKernel::Widest, 3, "widest, 3 threads"},
               {HostGsRasterKernel::Widest, 4, "widest, 4 threads"},
               {HostGsRasterKernel::Avx2, 1, "AVX2"},
               {HostGsRasterKernel::Portable, 1, "portable"}};
  for (const auto& r : kRuns) {
    if (!hostGsSetRasterKernel(r.kernel)) continue;
    hostGsSetRasterThreads(r.threads);
    ASSERT_TRUE(hostGsReplay(recording.data(), recording.size()));
    EXPECT_EQ(recordedBytesDiffer(want, memoryNow()), "") << r.name;
  }
}

}  // namespace
