#include <cmath>
#include <vector>

#include "tests/gamecore/sound/sound_fixture.h"
#include "tests/support/host_capture.h"
#include "tests/support/pcm_measure.h"

using toolwriters::LumpWriter;

namespace {

constexpr uint16_t kKeyOn = 0x1500, kKeyOff = 0x1600;

std::vector<int16_t> tone(double hz, size_t samples) { return toolwriters::sineTone(hz, 24000, samples, 12000); }

class SoundManager : public SoundRun {
 protected:
  // One lump of samples: a quarter-second one-shot, a looping one and one
  // whose only loop start is on its last block.
  void oneLump() {
    LumpWriter w;
    w.add("tone.vag", toolwriters::vagFile(tone(500, 6000), 24000, "tone"));
    w.add("loop.vag", toolwriters::vagFile(tone(500, 2800), 24000, "loop", true, 28 * 10));
    w.add("tail.vag", toolwriters::vagFile(tone(500, 280), 24000, "tail", true, 28 * 9));
    addLump("sfx.lmp", w);
  }
  _vagHeader* sample(const char* name) { return soundMapSound(name, 0); }
};

TEST_F(SoundManager, SamplesGoToSoundMemoryInLoadOrderAndOneNameIsCopiedOnce) {
  oneLump();
  LumpWriter later;
  later.add("tone.vag", toolwriters::vagFile(tone(700, 6000), 24000, "tone"));
  later.add("more.vag", toolwriters::vagFile(tone(700, 560), 24000, "more"));
  addLump("later.lmp", later);
  mount();
  run([&] {
    lumpLoad("sfx.lmp");
    ASSERT_EQ(nmSounds, 3);
    _vagHeader* t = sample("Tone.vag");
    ASSERT_NE(t, nullptr);
    // In the lump's (sorted) order: loop, tail, tone; the first at 0x8010
    // rounded up to 64, each next one at the previous end rounded up.
    EXPECT_EQ(sample("loop.vag")->address, 0x8040);
    EXPECT_EQ(sample("tail.vag")->address, (0x8040 + 1600 + 63) & ~63);
    EXPECT_EQ(t->address, (sample("tail.vag")->address + 160 + 63) & ~63);
    EXPECT_EQ(t->size, 6000 / 28 * 16 + 16);
    EXPECT_EQ(t->pitch, 2048);
    EXPECT_EQ(t->loop, 0);
    EXPECT_EQ(sample("loop.vag")->loop, 1);
    EXPECT_EQ(sample("tail.vag")->loop, 0);  // a loop start on the last block only
    // The data went to sound memory as it is in the file.
    std::vector<uint8_t> expect = toolwriters::adpcmEncode(tone(500, 6000));
    std::vector<uint8_t> got(expect.size());
    hostSpuRead(static_cast<uint32_t>(t->address), got.data(), got.size());
    EXPECT_EQ(got, expect);
    const int freeAfterFirst = soundGetFreeRam();
    EXPECT_EQ(freeAfterFirst, 2097152 - soundList[2].end);

    lumpLock(1);
    void* image = lumpLoad("later.lmp");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(nmSounds, 4);  // the second "tone" took the first one's copy
    auto* second = static_cast<_vagHeader*>(lumpFind(image, "tone.vag").data);
    EXPECT_EQ(second->address, t->address);
    lumpClear(0);
    EXPECT_EQ(nmSounds, 3);
    EXPECT_EQ(sample("tone.vag"), t);
    // The clear also set the reverb off, whose mode keeps 128 bytes at the top.
    EXPECT_EQ(soundGetFreeRam(), freeAfterFirst - 128);
  });
}

TEST_F(SoundManager, SoundMemoryRunsOutQuietly) {
  LumpWriter w;
  w.add("big.vag", toolwriters::vagFile(std::vector<int16_t>(28 * 128000), 24000, "big"));
  w.add("late.vag", toolwriters::vagFile(tone(500, 28000), 24000, "late"));
  addLump("big.lmp", w);
  mount();
  run([&] {
    lumpLoad("big.lmp");
    EXPECT_EQ(sample("big.vag")->address, 0x8040);
    EXPECT_EQ(sample("late.vag")->address, 0x5000);  // no room: the silent block
    EXPECT_EQ(nmSounds, 2);
    EXPECT_EQ(soundList[1].end, 0x8040 + 2048000 + 16000);  // the end still grows
    EXPECT_EQ(soundGetFreeRam(), 2097152 - soundList[1].end);
  });
}

TEST_F(SoundManager, TheListHolds768SamplesAndAHeaderClaimingTooMuchIsRefused) {
  LumpWriter w;
  std::vector<uint8_t> blip = toolwriters::vagFile(tone(500, 28), 24000, "s");
  char name[16];
  for (int i = 0; i < 770; ++i) {
    std::snprintf(name, sizeof name, "s%03d.vag", i);
    w.add(name, blip);
  }
  std::vector<uint8_t> liar = toolwriters::vagFile(tone(500, 280), 24000, "liar");
  liar[14] = 0x10;  // claims 4 KB more than the resource holds
  w.add("liar.vag", liar);
  // A sample off its quadword (the lump's data may start anywhere) is refused unread.
  w.add("zpad.bin", std::vector<uint8_t>(5, 0), 4);
  w.add("zz.vag", blip, 4);
  addLump("many.lmp", w);
  mount();
  LogCapture log;
  run([&] {
    lumpLoad("many.lmp");
    EXPECT_EQ(nmSounds, kSoundMaxSounds);
    EXPECT_NE(sample("s767.vag"), nullptr);
    EXPECT_EQ(sample("s768.vag"), nullptr);
    EXPECT_EQ(sample("liar.vag"), nullptr);
    EXPECT_EQ(sample("zz.vag"), nullptr);
    auto* refused = static_cast<_vagHeader*>(lumpFindResource("many.lmp", "liar.vag"));
    EXPECT_EQ(refused->address, 0x5000);
    EXPECT_EQ(refused->size, 0);
    // A refused sample asked for directly plays the silent block.
    int ch = soundPlaySound(refused, nullptr, 1.0f, 1.0f, 0.0f);
    const int f = soundFrameNm;
    frame();
    EXPECT_EQ(sent(f, kSoundBatchAddress, entryOf(0x2040, ch)), std::vector<uint32_t>{0x5000});
  });
  EXPECT_TRUE(log.contains("vag 'liar.vag' refused"));
  EXPECT_TRUE(log.contains("vag 'zz.vag' refused: not on a quadword boundary"));
  EXPECT_TRUE(log.contains("sound list full: 's768.vag'"));
}

TEST_F(SoundManager, DelayedOneShotPlaysLaterAtTheVolumeItsSequenceGaveIt) {
  oneLump();
  mount();
  run([&] {
    lumpLoad("sfx.lmp");
    frames(3);
    // As a sequence's event would ask: slot 3 at half volume.
    sequence[3].nearDist = 360;
    sequence[3].farDist = 840;
    sequenceInProgress = 3;
    sequenceVolume = 0.5f;
    const int asked = soundFrameNm;
    EXPECT_EQ(soundPlaySound(sample("tone.vag"), nullptr, 1.0f, 0.8f, 0.5f), -1);
    sequenceInProgress = -1;
    sequenceVolume = 1.0f;
    frames(30);
    for (int f = asked; f < asked + 30; ++f) {
      bool keyed = !sent(f, kSoundBatchSwitch, kKeyOn).empty();
      EXPECT_EQ(keyed, f == asked + 25) << "frame " << f;
    }
    int ch = 1;  // the first channel handed out
    EXPECT_EQ(sent(asked + 25, kSoundBatchParam, entryOf(0x0000, ch)), std::vector<uint32_t>{6553});
    EXPECT_EQ(channelInfo[ch].sequenceSlot, 3);
  });
}

TEST_F(SoundManager, KeyOnAndOffInOneFrameEndsTheFrameOff) {
  oneLump();
  mount();
  run([&] {
    lumpLoad("sfx.lmp");
    int ch = soundPlaySound(sample("tone.vag"), nullptr, 1.0f, 1.0f, 0.0f);
    ASSERT_GE(ch, 0);
    soundStopSound(ch);
    const int f = soundFrameNm;
    frame();
    const uint32_t bit = 1u << channelVoiceInfo[ch].voice;
    for (uint32_t mask : sent(f, kSoundBatchSwitch, kKeyOn + channelVoiceInfo[ch].core)) EXPECT_EQ(mask & bit, 0u);
    EXPECT_EQ(sent(f, kSoundBatchSwitch, kKeyOff + channelVoiceInfo[ch].core), std::vector<uint32_t>{bit});
    EXPECT_EQ(channelInfo[ch].flags, 0);
  });
}

TEST_F(SoundManager, ChannelsRunOutKeptOnesStayAndEndedOnesComeBack) {
  oneLump();
  mount();
  run([&] {
    lumpLoad("sfx.lmp");
    _vagHeader* t = sample("tone.vag");
    std::vector<int> got;
    for (int i = 0; i < kSoundChannels; ++i) got.push_back(soundPlaySound(t, nullptr, 1.0f, 1.0f, 0.0f));
    EXPECT_EQ(got.front(), 1);
    EXPECT_EQ(got.back(), 0);
    EXPECT_EQ(soundPlaySound(t, nullptr, 1.0f, 1.0f, 0.0f), -1);  // the 44th
    // Keep channel 5; free the others by stopping them.
    soundMakePersistant(5);
    for (int c = 0; c < kSoundChannels; ++c)
      if (c != 5) soundStopSound(c);
    for (int i = 0; i < 3 * kSoundChannels; ++i) {
      int c = soundPlaySound(t, nullptr, 1.0f, 1.0f, 0.0f);
      ASSERT_NE(c, 5);
      soundStopSound(c);
    }
    frame();
    // Voices that end free their channels at the end-flag check.
    soundStopSound(5);
    for (int i = 0; i < kSoundChannels; ++i) soundPlaySound(t, nullptr, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(soundPlaySound(t, nullptr, 1.0f, 1.0f, 0.0f), -1);
    frames(24);  // half a second: the quarter-second tone has ended
    EXPECT_EQ(channelInfo[0].flags & kChannelPlaying, 0);
    EXPECT_GE(soundPlaySound(t, nullptr, 1.0f, 1.0f, 0.0f), 0);
  });
}

TEST_F(SoundManager, TheBatchHoldsFiveHundredTwelveRecordsAndTheKeyMasksStillClear) {
  oneLump();
  mount();
  run([&] {
    lumpLoad("sfx.lmp");
    for (int i = 0; i < kSoundBatchRecords; ++i) soundQueueCommand(kSoundBatchParam, 0x0200, static_cast<uint32_t>(i));
    int ch = soundPlaySound(sample("tone.vag"), nullptr, 1.0f, 1.0f, 0.0f);
    ASSERT_GE(ch, 0);
    const int f = soundFrameNm;
    frame();
    ASSERT_EQ(batches.size(), static_cast<size_t>(f + 1));
    EXPECT_EQ(batches[f].size(), 512u);
    EXPECT_TRUE(sent(f, kSoundBatchSwitch, kKeyOn).empty());
    EXPECT_EQ(kons[0] | kons[1] | koffs[0] | koffs[1], 0u);
    frame();
    EXPECT_TRUE(sent(f + 1, kSoundBatchSwitch, kKeyOn).empty());
  });
}

TEST_F(SoundManager, PanningFollowsTheCameraAndStereoOffCentres) {
  struct Case {
    int stereo;
    Point3 at;
    float nearDist, farDist;
    uint32_t left, right;
  } cases[] = {
      {1, {0, 360, 0}, 360, 840, 16383, 16383},     // straight ahead, full
      {1, {360, 0, 0}, 360, 840, 9361, 16383},      // to the right: 1 - 360/840 on the left
      {0, {360, 0, 0}, 360, 840, 16383, 16383},     // stereo off: (L + R) / 2 on both
      {1, {0, 600, 0}, 360, 840, 8191, 8191},       // half way out: half strength
      {1, {0, 1000, 0}, 360, 840, 0, 0},            // beyond far
      {1, {0, 200, 0}, 300, 300, 16383, 16383},     // equal distances: inside the edge
      {1, {200, 301, 0}, 300, 300, 0, 0},           // and outside it
      {1, {-5, 0, 0}, 0, 0, 0, 0},                  // both 0: no division
  };
  oneLump();
  mount();
  run([&] {
    lumpLoad("sfx.lmp");
    for (const Case& c : cases) {
      soundStereoEnable = c.stereo;
      float l, r;
      pan(c.at, c.nearDist, c.farDist, &l, &r);
      EXPECT_FALSE(std::isnan(l) || std::isnan(r));
      const int ch = 7;
      soundChangeVolume(ch, l, r);
      const int f = soundFrameNm;
      frame();
      EXPECT_EQ(sent(f, kSoundBatchParam, entryOf(0x0000, ch)), std::vector<uint32_t>{c.left}) << c.at.x << "," << c.at.y;
      EXPECT_EQ(sent(f, kSoundBatchParam, entryOf(0x0100, ch)), std::vector<uint32_t>{c.right}) << c.at.x << "," << c.at.y;
    }
  });
}

TEST_F(SoundManager, PauseStopsAllButTheSoundsOfSequencesStartedDuringIt) {
  oneLump();
  LumpWriter w;
  w.add("menu.anm", sequenceAnm(200, 0, {}, {}));
  addLump("seq.lmp", w);
  mount();
  run([&] {
    lumpLoad("sfx.lmp");
    auto* menu = static_cast<AnimationHeader*>(lumpFindResource("seq.lmp", "menu.anm"));
    ASSERT_NE(menu, nullptr);
    int before = soundPlaySound(sample("loop.vag"), nullptr, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(before, -1);  // a loop outside a sequence does not start
    before = soundPlaySound(sample("tone.vag"), nullptr, 1.0f, 1.0f, 0.0f);
    frame();
    gamePause = 1;
    const int pausedAt = soundFrameNm;
    frame();
    EXPECT_EQ(sent(pausedAt, kSoundBatchParam, entryOf(0x0200, before)), std::vector<uint32_t>{0});
    EXPECT_TRUE(channelInfo[before].flags & kChannelPaused);
    // A menu sound during the pause.
    int id = soundPlaySequence(menu, Point3{0, 0, 0}, 1.0f);
    ASSERT_NE(id, -1);
    EXPECT_EQ(sequence[id & 0xFF].notPausedWithGame, 1);
    sequenceInProgress = id & 0xFF;
    int during = soundPlaySound(sample("tone.vag"), nullptr, 1.0f, 1.0f, 0.0f);
    sequenceInProgress = -1;
    EXPECT_TRUE(channelInfo[during].flags & kChannelNotPausedWithGame);
    frames(2);
    gamePause = 0;
    const int resumedAt = soundFrameNm;
    frame();
    EXPECT_EQ(sent(resumedAt, kSoundBatchParam, entryOf(0x0200, before)), std::vector<uint32_t>{2048});
    EXPECT_FALSE(channelInfo[before].flags & kChannelPaused);
    for (int f = pausedAt; f <= resumedAt; ++f)
      EXPECT_TRUE(sent(f, kSoundBatchParam, entryOf(0x0200, during)).size() == (f == resumedAt - 2 ? 1u : 0u)) << f;
  });
}

TEST_F(SoundManager, StartUpSetsTheHardwareAndPrintsItsProgress) {
  mount();
  LogCapture log;
  run([&] {
    EXPECT_EQ(hostSpuCoreParam(0, HostSpuCoreParam::MasterLeft), 0x3FFF);
    EXPECT_EQ(hostSpuCoreParam(1, HostSpuCoreParam::MasterLeft), static_cast<uint16_t>(0.5f * 16383));
    EXPECT_EQ(hostSpuCoreParam(1, HostSpuCoreParam::ExternalInLeft), 0x7FFF);
    EXPECT_EQ(hostSpuCoreParam(0, HostSpuCoreParam::Mix), 0x0C00);
    EXPECT_EQ(hostSpuCoreParam(1, HostSpuCoreParam::Mix), 0x0C0C);
    EXPECT_NE(batchIopBuffer, 0u);
    EXPECT_NE(IOPbuffer, 0u);
    // The three rings, with 2 KB of margin around each in one block.
    EXPECT_EQ(stream[0].ringSize, 307200);
    EXPECT_EQ(stream[1].ringSize, 4096);
    EXPECT_EQ(stream[2].ringSize, 122880);
    EXPECT_EQ(stream[1].ringAddress, stream[0].ringAddress + 307200 + 4096);
    EXPECT_EQ(nmAllocations, 1);
    // A second start-up without a sleep is an error of the caller.
    EXPECT_EQ(CAPTURE_FATAL(soundInit(1.0f)).find("Assertion \"!batchIopBuffer\""), 0u);
  }, 0.5f);
  EXPECT_TRUE(log.contains("a\nb\nc\nd\ne\n"));
  EXPECT_TRUE(log.contains("made 1 allocations\n"));
}

TEST_F(SoundManager, RestoreWithLittleMemoryGivesTheMusicRingWhatThereIs) {
  mount();
  LogCapture log;
  run([&] {
    soundSleep();
    // Leave a largest block of 200 KB.
    uint32_t hold = hostIopAlloc(hostIopMaxFreeBlock() - 200 * 1024);
    ASSERT_NE(hold, 0u);
    log.clear();
    soundRestore(false);
    EXPECT_EQ(stream[0].ringSize, 200 * 1024 - 4096);
    EXPECT_EQ(stream[1].ringSize, 0);
    EXPECT_TRUE(log.contains("maxSize=200k\ntot=311296 maxSize=204800\n"));
    EXPECT_TRUE(log.contains("maxSize=0k\n"));
    EXPECT_TRUE(log.contains("2: 0 0\n"));
    soundSleep();
    hostIopFree(hold);
    soundRestore(true);  // after a reboot the music ring is smaller
    EXPECT_EQ(stream[0].ringSize, 204800);
    EXPECT_EQ(nmAllocations, 1);
  });
}

}  // namespace
