// What the game's sound calls sound like: renders to a WAV file and measures it.
#include <cmath>
#include <string>
#include <vector>

#include "tests/gamecore/sound/sound_fixture.h"
#include "tests/support/pcm_measure.h"

using toolwriters::LumpWriter;

namespace {

constexpr long kField = kHostSpuFieldFrames;

std::vector<int16_t> tone(size_t samples) { return toolwriters::sineTone(500, 24000, samples, 12000); }

class SoundRender : public SoundRun {
 protected:
  void SetUp() override {
    SoundRun::SetUp();
    LumpWriter w;
    w.add("tone.vag", toolwriters::vagFile(tone(24000), 24000, "tone"));
    w.add("short.vag", toolwriters::vagFile(tone(2400), 24000, "short"));
    // 500 Hz at 24 kHz is 48 samples a period: 12 blocks hold exactly 7.
    w.add("loop.vag", toolwriters::vagFile(tone(28 * 24), 24000, "loop", true, 28 * 12));
    w.add("hum.anm", sequenceAnm(100000, 0, {}, {{90000, -1}}));  // runs until stopped
    addLump("sfx.lmp", w);
    mount();
    path = ::testing::TempDir() + "sound_render.wav";
  }

  // Runs body with the output going to the WAV file, one quiet field first;
  // returns the file's frames.
  std::vector<int16_t> render(const std::function<void()>& body) {
    run([&] {
      lumpLoad("sfx.lmp");
      frames(2);
      start = nowFrame();
      EXPECT_TRUE(hostSpuStartWav(path.c_str()));
      frame();
      body();
      hostSpuStopWav();
    });
    return pcm::readWav(path);
  }
  long at() const { return nowFrame() - start; }  // the present, in frames of the file

  std::string path;
  long start = 0;
};

TEST_F(SoundRender, AOneShotPlaysAtItsPitchAndPanAndIsSilentAfterKeyOff) {
  long asked = 0, stopped = 0;
  std::vector<int16_t> w = render([&] {
    Point3 right = {300, 0, 0};  // inside the near distance, to the right
    asked = at();
    int ch = soundPlaySound(soundMapSound("tone.vag", 0), &right, 1.0f, 1.0f, 0.0f);
    ASSERT_GE(ch, 0);
    frames(25);
    stopped = at();
    soundStopSound(ch);
    frames(10);
  });
  ASSERT_EQ(static_cast<long>(w.size() / 2), stopped + 10 * kField);
  const long onset = pcm::onsetFrame(w, 200);
  EXPECT_GE(onset, asked);
  EXPECT_LE(onset, asked + 6);  // the key-on goes with the frame's batch
  EXPECT_EQ(pcm::energy(w, 0, 0, asked), 0);
  EXPECT_NEAR(pcm::zeroCrossingHz(w, 1, onset + 480, 19200), 500, 1);
  // Gains 1 - 300/840 on the left and 1 + 300/840 on the right, which the
  // register's full scale caps at 1.
  const double right = pcm::energy(w, 1, onset + 480, 19200), left = pcm::energy(w, 0, onset + 480, 19200);
  EXPECT_NEAR(right / left, std::pow(16383.0 / 10531.0, 2), 0.05);
  EXPECT_NEAR(pcm::rms(w, 1, onset + 480, 19200), 12000 / std::sqrt(2.0), 150);
  // Key-off: silent a few frames later, although the sample runs a second.
  EXPECT_GT(pcm::rms(w, 1, stopped - 960, 900), 8000);
  EXPECT_EQ(pcm::energy(w, 0, stopped + 8, 9 * kField), 0);
  EXPECT_EQ(pcm::energy(w, 1, stopped + 8, 9 * kField), 0);
}

TEST_F(SoundRender, ALoopInASequencePlaysWithoutASeamUntilTheSequenceStops) {
  long stopped = 0;
  int channel = -1;
  std::vector<int16_t> w = render([&] {
    auto* hum = static_cast<AnimationHeader*>(lumpFindResource("sfx.lmp", "hum.anm"));
    int id = soundPlaySequence(hum, Point3{0, 0, 0}, 1.0f);
    ASSERT_NE(id, -1);
    sequenceInProgress = id & 0xFF;  // as the sequence's event would
    channel = soundPlaySound(soundMapSound("loop.vag", 0), nullptr, 1.0f, 1.0f, 0.0f);
    sequenceInProgress = -1;
    ASSERT_GE(channel, 0);
    frames(100);
    EXPECT_NE(channelInfo[channel].flags & kChannelPlaying, 0);  // loops keep their channel
    stopped = at();
    soundStopSound(id);
    EXPECT_EQ(channelInfo[channel].flags, 0);
    frames(5);
  });
  const long onset = pcm::onsetFrame(w, 200);
  ASSERT_GE(onset, 0);
  // Two seconds hold some 140 passes of the 672-sample loop: the same level
  // at the start and the end, the same pitch, and no step steeper than the
  // tone's own.
  EXPECT_NEAR(pcm::rms(w, 0, onset + 480, 24000), pcm::rms(w, 0, stopped - 24000, 24000), 50);
  EXPECT_NEAR(pcm::zeroCrossingHz(w, 0, onset + 480, stopped - onset - 960), 500, 0.5);
  EXPECT_LT(pcm::largestStep(w, 0, onset + 100, stopped - onset - 200), 12000 * 2 * M_PI * 500 / 48000 * 1.15);
  EXPECT_EQ(pcm::energy(w, 0, stopped + 8, 4 * kField), 0);
}

TEST_F(SoundRender, TheLevelReverbLeavesATailOnlyWhereItIsRouted) {
  long endDry = 0, startWet = 0, endWet = 0;
  std::vector<int16_t> w = render([&] {
    _vagHeader* s = soundMapSound("short.vag", 0);  // a tenth of a second
    soundPlaySound(s, nullptr, 1.0f, 1.0f, 0.0f);
    frames(30);
    endDry = at();
    soundSetAudioEffect(5, 0x3FFF, 0x3FFF, 0, 0);  // hall
    EXPECT_EQ(hostSpuSwitch(1, HostSpuSwitch::EffectLeft), 0x7FFFFu);  // voices 0-18 of core 1
    EXPECT_EQ(hostSpuSwitch(0, HostSpuSwitch::EffectLeft), 0u);
    EXPECT_TRUE(hostSpuEffectEnabled(1));
    startWet = at();
    soundPlaySound(s, nullptr, 1.0f, 1.0f, 0.0f);
    frames(30);
    endWet = at();
  });
  // Without the effect the tone stops dead; with it, it rings on.
  EXPECT_GT(pcm::rms(w, 0, 960, 4000), 5000);
  EXPECT_EQ(pcm::energy(w, 0, 960 + 4900, endDry - 960 - 4900), 0);
  EXPECT_GT(pcm::rms(w, 0, startWet + 6000, 9600), 100);
  EXPECT_GT(pcm::rms(w, 1, startWet + 6000, 9600), 100);
  (void)endWet;
}

}  // namespace
