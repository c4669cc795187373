#include "platform/sound/spu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "tests/support/pcm_measure.h"
#include "tools/writers/sound/adpcm.h"

namespace {

constexpr uint32_t kSampleAt = 0x10000;
constexpr uint16_t kFull = 0x3FFF;

class HostSpu : public ::testing::Test {
 protected:
  void SetUp() override {
    hostKernelInit();
    hostSpuReset();
    hostSpuSetOutput([this](const int16_t* f, int n) { out.insert(out.end(), f, f + 2 * n); });
    // What the game's set-up makes of the two cores: core 0's voices dry into
    // core 1's external input, core 1's voices and that input dry out.
    for (int c = 0; c < 2; ++c) {
      hostSpuSetCoreParam(c, HostSpuCoreParam::MasterLeft, kFull);
      hostSpuSetCoreParam(c, HostSpuCoreParam::MasterRight, kFull);
      hostSpuSetSwitch(c, HostSpuSwitch::DryLeft, kHostSpuVoiceMask);
      hostSpuSetSwitch(c, HostSpuSwitch::DryRight, kHostSpuVoiceMask);
    }
    hostSpuSetCoreParam(0, HostSpuCoreParam::Mix, kHostSpuMixVoicesDryL | kHostSpuMixVoicesDryR);
    hostSpuSetCoreParam(1, HostSpuCoreParam::Mix, kHostSpuMixVoicesDryL | kHostSpuMixVoicesDryR |
                                                      kHostSpuMixExtDryL | kHostSpuMixExtDryR);
    hostSpuSetCoreParam(1, HostSpuCoreParam::ExternalInLeft, 0x7FFF);
    hostSpuSetCoreParam(1, HostSpuCoreParam::ExternalInRight, 0x7FFF);
  }
  void TearDown() override {
    hostSpuSetOutput(nullptr);
    hostKernelShutdown();
  }

  static void place(uint32_t at, const std::vector<uint8_t>& blocks) {
    ASSERT_TRUE(hostSpuWrite(at, blocks.data(), blocks.size()));
  }
  static void keyOn(int core, int voice, uint32_t at, uint16_t pitch, uint16_t left = kFull,
                    uint16_t right = kFull, uint16_t env1 = 0x00FF, uint16_t env2 = 0x1FC0) {
    hostSpuSetVoiceParam(core, voice, HostSpuVoiceParam::VolumeLeft, left);
    hostSpuSetVoiceParam(core, voice, HostSpuVoiceParam::VolumeRight, right);
    hostSpuSetVoiceParam(core, voice, HostSpuVoiceParam::Pitch, pitch);
    hostSpuSetVoiceParam(core, voice, HostSpuVoiceParam::Envelope1, env1);
    hostSpuSetVoiceParam(core, voice, HostSpuVoiceParam::Envelope2, env2);
    hostSpuSetVoiceAddress(core, voice, HostSpuVoiceAddress::Start, at);
    hostSpuSetSwitch(core, HostSpuSwitch::KeyOn, 1u << voice);
  }

  std::vector<int16_t> out;
};

TEST(Adpcm, DecodesTheFiltersAndShiftsExactly) {
  // Hand-worked blocks, so that the encoder and the decoder cannot agree on a
  // shared mistake.
  struct Case {
    uint8_t head;
    uint8_t firstBytes[2];
    int32_t h1, h2;
    int16_t expect[4];
  } cases[] = {
      {0x18, {0xF1, 0x00}, 0, 0, {16, -1, -1, -1}},             // filter 1, shift 8
      {0x20, {0x00, 0x00}, 1000, 500, {1391, 1687, 1901, 2045}},  // filter 2 from history
      {0x4C, {0x07, 0x00}, 0, 0, {7, 13, 18, 22}},               // filter 4, shift 12
      {0x0D, {0x01, 0x00}, 0, 0, {8, 0, 0, 0}},                  // shift 13 is taken as 9
  };
  for (const Case& c : cases) {
    uint8_t block[16] = {c.head, 0, c.firstBytes[0], c.firstBytes[1]};
    int16_t outSamples[28];
    int32_t h1 = c.h1, h2 = c.h2;
    hostAdpcmDecodeBlock(block, outSamples, &h1, &h2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(outSamples[i], c.expect[i]) << std::hex << int(c.head) << " sample " << i;
  }
}

TEST(Adpcm, EncoderRoundTripsATone) {
  std::vector<int16_t> tone = toolwriters::sineTone(1000, 48000, 4816, 12000);
  std::vector<uint8_t> blocks = toolwriters::adpcmEncode(tone);
  ASSERT_EQ(blocks.size(), 4816u / 28 * 16);
  EXPECT_EQ(blocks[blocks.size() - 15], kAdpcmFlagEnd);
  int32_t h1 = 0, h2 = 0;
  double sig = 0, noise = 0;
  for (size_t b = 0; b < blocks.size() / 16; ++b) {
    int16_t s[28];
    hostAdpcmDecodeBlock(&blocks[b * 16], s, &h1, &h2);
    for (int i = 0; i < 28; ++i) {
      double ref = tone[b * 28 + i];
      sig += ref * ref;
      noise += (s[i] - ref) * (s[i] - ref);
    }
  }
  EXPECT_GT(10 * std::log10(sig / noise), 30.0);
}

TEST_F(HostSpu, PitchSetsThePlaybackRate) {
  // A 1 kHz tone recorded at 48 kHz; pitch 4,096 plays it at 48 kHz.
  place(kSampleAt, toolwriters::adpcmEncode(toolwriters::sineTone(1000, 48000, 28 * 2000, 10000)));
  struct {
    uint16_t pitch;
    double hz;
  } cases[] = {{4096, 1000}, {2048, 500}, {8192, 2000}, {1024, 250}};
  for (auto c : cases) {
    out.clear();
    keyOn(1, 3, kSampleAt, c.pitch);
    hostSpuRenderFrames(9600);
    EXPECT_NEAR(pcm::zeroCrossingHz(out, 0, 480, 9000), c.hz, c.hz * 0.005) << c.pitch;
    EXPECT_NEAR(pcm::rms(out, 0, 480, 9000), 10000 / std::sqrt(2.0), 200);
  }
}

TEST_F(HostSpu, VolumesPanAndCoreZeroReachesTheOutputThroughCoreOne) {
  place(kSampleAt, toolwriters::adpcmEncode(toolwriters::sineTone(500, 48000, 28 * 1000, 10000)));
  keyOn(0, 5, kSampleAt, 4096, kFull, 0);  // core 0, left only
  hostSpuRenderFrames(4800);
  EXPECT_NEAR(pcm::rms(out, 0, 480, 4000), 7070, 150);
  EXPECT_EQ(pcm::energy(out, 1, 0, 4800), 0);
  // Without core 1's external input core 0 is not heard.
  hostSpuSetCoreParam(1, HostSpuCoreParam::Mix, kHostSpuMixVoicesDryL | kHostSpuMixVoicesDryR);
  out.clear();
  hostSpuRenderFrames(960);
  EXPECT_EQ(pcm::energy(out, 0, 0, 960), 0);
  // Half master volume on core 1 halves a core 1 voice.
  hostSpuSetCoreParam(1, HostSpuCoreParam::MasterLeft, 0x2000);
  keyOn(1, 0, kSampleAt, 4096, kFull, kFull);
  out.clear();
  hostSpuRenderFrames(4800);
  EXPECT_NEAR(pcm::rms(out, 0, 480, 4000), 3535, 100);
  EXPECT_NEAR(pcm::rms(out, 1, 480, 4000), 7070, 150);
}

TEST_F(HostSpu, KeyOffSilencesAndEndFlagsFollowTheVoice) {
  EXPECT_EQ(hostSpuSwitch(1, HostSpuSwitch::EndFlags), kHostSpuVoiceMask);  // set at reset
  // A one-shot of 100 blocks (2,800 samples) and a looping one.
  place(kSampleAt, toolwriters::adpcmEncode(toolwriters::sineTone(1000, 48000, 2800, 10000)));
  place(kSampleAt + 0x4000,
        toolwriters::adpcmEncode(toolwriters::sineTone(1000, 48000, 2800, 10000), true, 0));
  keyOn(1, 1, kSampleAt, 4096);
  keyOn(1, 2, kSampleAt + 0x4000, 4096, kFull, kFull);
  EXPECT_EQ(hostSpuSwitch(1, HostSpuSwitch::EndFlags), kHostSpuVoiceMask & ~0x6u);
  hostSpuRenderFrames(2000);
  EXPECT_EQ(hostSpuSwitch(1, HostSpuSwitch::EndFlags) & 0x6u, 0u);
  hostSpuRenderFrames(1000);  // past the one-shot's end
  EXPECT_EQ(hostSpuSwitch(1, HostSpuSwitch::EndFlags) & 0x6u, 0x6u);  // the loop passed its end too
  EXPECT_EQ(hostSpuVoiceParam(1, 1, HostSpuVoiceParam::EnvelopeLevel), 0);
  EXPECT_GT(hostSpuVoiceParam(1, 2, HostSpuVoiceParam::EnvelopeLevel), 0x7000);
  // Key-off: with release shift 0 the loop is silent within a few frames.
  hostSpuSetSwitch(1, HostSpuSwitch::KeyOff, 1u << 2);
  out.clear();
  hostSpuRenderFrames(960);
  EXPECT_EQ(pcm::energy(out, 0, 8, 952), 0);
  EXPECT_EQ(pcm::energy(out, 1, 8, 952), 0);
}

// Voices rendered in runs of frames give what they give one frame at a time,
// to the sample and the envelope level: every voice of both cores keyed on
// with envelopes, pitches (still, slow, unity, the fastest) and routings of
// chance, sounds that end (some on a frame past a block's end, some by the
// envelope's release) or loop, key-offs and key-ons between renders of
// uneven lengths.
TEST_F(HostSpu, VoicesInRunsSoundAsVoicesOneFrameAtATime) {
  place(kSampleAt, toolwriters::adpcmEncode(toolwriters::sineTone(1000, 48000, 28 * 30, 12000)));
  place(kSampleAt + 0x4000, toolwriters::adpcmEncode(toolwriters::sineTone(330, 48000, 28 * 40, 9000), true, 28 * 7));
  place(kSampleAt + 0x8000, toolwriters::adpcmEncode(toolwriters::sineTone(5000, 48000, 28 * 3, 15000)));
  const uint16_t pitches[] = {0, 1, 700, 4096, 4096, 4096, 5000, 0x3FFF};
  const uint32_t sounds[] = {kSampleAt, kSampleAt + 0x4000, kSampleAt + 0x8000};
  // An even count in all, so that the effect's half rate starts each play alike.
  const int renders[] = {1, 7, 240, 239, 1000, 3, 960, 2, 4000, 58, 8000};
  struct Trace {
    std::vector<int16_t> out;
    std::vector<uint16_t> levels;
    std::vector<uint32_t> ends;
  };
  auto play = [&](bool runs, uint32_t seed) {
    hostSpuReset(false);
    hostSpuSetVoiceRuns(runs);
    out.clear();
    for (int c = 0; c < 2; ++c) {
      hostSpuSetCoreParam(c, HostSpuCoreParam::MasterLeft, kFull);
      hostSpuSetCoreParam(c, HostSpuCoreParam::MasterRight, kFull);
      hostSpuSetCoreParam(c, HostSpuCoreParam::Mix, 0xFFFF);
      hostSpuSetCoreParam(c, HostSpuCoreParam::EffectReturnLeft, 0x5000);
      hostSpuSetCoreParam(c, HostSpuCoreParam::EffectReturnRight, 0x6000);
      hostSpuSetCoreParam(c, HostSpuCoreParam::ExternalInLeft, 0x7FFF);
      hostSpuSetCoreParam(c, HostSpuCoreParam::ExternalInRight, 0x6FFF);
      hostSpuSetSwitch(c, HostSpuSwitch::DryLeft, 0xFFFF0F);
      hostSpuSetSwitch(c, HostSpuSwitch::EffectLeft, 0x00F0F0);
      hostSpuSetSwitch(c, HostSpuSwitch::DryRight, 0xFF0FF0);
      hostSpuSetEffectEnd(c, kHostSpuMemoryBytes - 1 - c * 0x10000);
      hostSpuClearEffectArea(c, 1 + c * 4);
      hostSpuSetEffect(c, 1 + c * 4, 10, 20);
      hostSpuSetEffectEnable(c, true);
    }
    auto next = [&seed](uint32_t range) { return ((seed = seed * 1103515245u + 12345u) >> 8) % range; };
    auto key = [&](int c, int v) {
      keyOn(c, v, sounds[next(3)], pitches[next(8)], static_cast<uint16_t>(next(0x8000)),
            static_cast<uint16_t>(next(0x8000)), static_cast<uint16_t>(next(0x10000)),
            static_cast<uint16_t>(next(0x10000)));
    };
    for (int c = 0; c < 2; ++c)
      for (int v = 0; v < kHostSpuVoices; ++v) key(c, v);
    Trace t;
    for (int n : renders) {
      hostSpuRenderFrames(n);
      for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < kHostSpuVoices; ++v)
          t.levels.push_back(hostSpuVoiceParam(c, v, HostSpuVoiceParam::EnvelopeLevel));
        t.ends.push_back(hostSpuSwitch(c, HostSpuSwitch::EndFlags));
        hostSpuSetSwitch(c, HostSpuSwitch::KeyOff, next(1u << kHostSpuVoices));
        const int again = static_cast<int>(next(kHostSpuVoices));
        if (next(2)) key(c, again);
      }
    }
    t.out = out;
    return t;
  };
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    const Trace want = play(false, seed), got = play(true, seed);
    ASSERT_GT(want.out.size(), 0u);
    EXPECT_TRUE(got.out == want.out) << "seed " << seed;
    EXPECT_TRUE(got.levels == want.levels) << "seed " << seed;
    EXPECT_TRUE(got.ends == want.ends) << "seed " << seed;
  }
  hostSpuSetVoiceRuns(true);
}

TEST_F(HostSpu, LoopsWithoutASeam) {
  // 750 Hz at 48 kHz is 64 samples a period: 16 blocks of 28 hold exactly 7.
  std::vector<int16_t> tone = toolwriters::sineTone(750, 48000, 28 * 16 * 2, 10000);
  place(kSampleAt, toolwriters::adpcmEncode(tone, true, 28 * 16));
  keyOn(1, 7, kSampleAt, 4096);
  hostSpuRenderFrames(48000);
  // Many passes of the loop later the tone is unbroken: the same level, the same
  // pitch, and no step larger than the tone's own steepest slope allows.
  EXPECT_NEAR(pcm::rms(out, 0, 40000, 8000), 7070, 150);
  EXPECT_NEAR(pcm::zeroCrossingHz(out, 0, 1000, 47000), 750, 1);
  double steepest = 10000 * 2 * M_PI * 750 / 48000;  // about 982 per frame
  EXPECT_LT(pcm::largestStep(out, 0, 100, 47900), steepest * 1.1);
}

TEST_F(HostSpu, EnvelopeAttackAndReleaseFollowTheirRates) {
  place(kSampleAt, toolwriters::adpcmEncode(toolwriters::sineTone(1000, 48000, 28 * 2000, 10000), true, 0));
  // Linear attack, shift 12, step 0: +7 every second frame, full after 9,362
  // frames; sustain level 15 holds it; linear release shift 13: -8 every 4th.
  const uint16_t env1 = (12 << 10) | 0x000F, env2 = 0x1FC0 | 13;
  keyOn(1, 4, kSampleAt, 4096, kFull, kFull, env1, env2);
  hostSpuRenderFrames(1000);
  EXPECT_EQ(hostSpuVoiceParam(1, 4, HostSpuVoiceParam::EnvelopeLevel), 3500);
  hostSpuRenderFrames(8400);
  EXPECT_EQ(hostSpuVoiceParam(1, 4, HostSpuVoiceParam::EnvelopeLevel), 0x7FFF);
  hostSpuSetSwitch(1, HostSpuSwitch::KeyOff, 1u << 4);
  hostSpuRenderFrames(4000);
  EXPECT_EQ(hostSpuVoiceParam(1, 4, HostSpuVoiceParam::EnvelopeLevel), 0x7FFF - 8000);
  // The output grows with the envelope: the first tenth of a second is quieter
  // than the level reached later.
  EXPECT_LT(pcm::rms(out, 0, 0, 960), pcm::rms(out, 0, 9400, 960) / 4);
}

TEST_F(HostSpu, OnlyRoutedVoicesCarryTheReverbWhichLivesInItsWorkArea) {
  place(kSampleAt, toolwriters::adpcmEncode(toolwriters::sineTone(1000, 48000, 28 * 40, 12000)));
  std::vector<uint8_t> before(kHostSpuMemoryBytes);
  hostSpuRead(0, before.data(), before.size());
  hostSpuSetEffectEnd(1, kHostSpuMemoryBytes - 1);
  hostSpuClearEffectArea(1, 5);
  hostSpuSetEffect(1, 5, 0, 0);
  hostSpuSetEffectEnable(1, true);
  hostSpuSetCoreParam(1, HostSpuCoreParam::EffectReturnLeft, 0x7FFF);
  hostSpuSetCoreParam(1, HostSpuCoreParam::EffectReturnRight, 0x7FFF);
  hostSpuSetCoreParam(1, HostSpuCoreParam::Mix, 0x0F0F & ~(kHostSpuMixExtEffL | kHostSpuMixExtEffR));
  hostSpuSetSwitch(1, HostSpuSwitch::EffectLeft, 1u << 0);
  hostSpuSetSwitch(1, HostSpuSwitch::EffectRight, 1u << 0);
  // The dry voice first: 1,120 frames of tone and then nothing at all.
  keyOn(1, 20, kSampleAt, 4096);
  hostSpuRenderFrames(9600);
  EXPECT_GT(pcm::rms(out, 0, 100, 1000), 5000);
  EXPECT_EQ(pcm::energy(out, 0, 1200, 8400), 0);
  // The routed voice: the same tone leaves a tail long after it ends.
  out.clear();
  keyOn(1, 0, kSampleAt, 4096);
  hostSpuRenderFrames(9600);
  EXPECT_GT(pcm::rms(out, 0, 2000, 4000), 100);
  // The effect wrote only its own area: the hall's 44,512 bytes at the top.
  std::vector<uint8_t> after(kHostSpuMemoryBytes);
  hostSpuRead(0, after.data(), after.size());
  const uint32_t areaStart = kHostSpuMemoryBytes - kHostSpuEffectAreaBytes[5];
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + areaStart, after.begin()));
  EXPECT_FALSE(std::equal(before.begin() + areaStart, before.end(), after.begin() + areaStart));
  // Clearing the area zeroes it.
  hostSpuClearEffectArea(1, 5);
  EXPECT_TRUE(std::all_of(hostSpuMemory() + areaStart, hostSpuMemory() + kHostSpuMemoryBytes,
                          [](uint8_t b) { return b == 0; }));
}

TEST_F(HostSpu, RendersToTheClockAndWritesAWavFile) {
  place(kSampleAt, toolwriters::adpcmEncode(toolwriters::sineTone(1000, 48000, 28 * 200, 10000)));
  std::string path = ::testing::TempDir() + "spu_test.wav";
  int ticks = 0;
  hostSpuSetServiceHook([&] { ++ticks; });
  hostKernelRunMain([&] {
    ASSERT_TRUE(hostSpuStartWav(path.c_str()));
    hostClockAdvance(kHostFieldNanos);
    keyOn(1, 0, kSampleAt, 4096);  // starts at frame 960
    hostClockAdvance(2 * kHostFieldNanos);
    hostSpuStopWav();
  });
  hostSpuSetServiceHook(nullptr);
  EXPECT_EQ(ticks, 12);  // every 240 frames of the three fields
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> file(44 + 2880 * 4 + 1);
  size_t got = std::fread(file.data(), 1, file.size(), f);
  std::fclose(f);
  ASSERT_EQ(got, 44u + 2880 * 4);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  auto u32 = [&](size_t at) { return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24; };
  EXPECT_EQ(u32(24), 48000u);
  EXPECT_EQ(u32(40), 2880u * 4);
  std::vector<int16_t> frames(2880 * 2);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(file[44 + 2 * i] | file[45 + 2 * i] << 8);
  long onset = pcm::onsetFrame(frames, 100);
  EXPECT_GE(onset, 960);
  EXPECT_LT(onset, 970);
}

}  // namespace
