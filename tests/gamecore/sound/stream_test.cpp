#include <cmath>
#include <cstdint>
#include <vector>

#include "gamecore/sound/streamserver.h"
#include "tests/gamecore/sound/sound_fixture.h"
#include "tests/support/host_capture.h"
#include "tests/support/pcm_measure.h"
#include "tools/writers/sound/sound_writer.h"

using toolwriters::Bytes;
using toolwriters::DialogTableEntry;
using toolwriters::LumpWriter;
using toolwriters::StreamLine;

namespace {

std::vector<int16_t> tone(double hz, double seconds, int amplitude = 10000) {
  return toolwriters::sineTone(hz, 24000, static_cast<size_t>(seconds * 24000), amplitude);
}

StreamLine line(const char* name, std::vector<int16_t> pcm, int language = 0) {
  StreamLine l;
  l.name = name;
  l.left = std::move(pcm);
  l.language = language;
  return l;
}

class SoundStreams : public SoundRun {
 protected:
  // Level "lev1": its table in "lev1.lmp", its audio in "lev1.vat".
  void levelDisc(const std::vector<StreamLine>& lines) {
    file = toolwriters::streamFile(lines);
    LumpWriter w;
    w.add("dialog.bin", file.table);
    addLump("lev1.lmp", w);
    addFile("lev1.vat", file.audio);
  }
  void levelTable(Bytes table, size_t audioBytes) {
    LumpWriter w;
    w.add("dialog.bin", std::move(table));
    addLump("lev1.lmp", w);
    addFile("lev1.vat", Bytes(audioBytes, 0));
  }
  void enterLevel() {
    lumpLoad("lev1.lmp");
    std::strcpy(levelName.current, "lev1");
  }
  int sizeOf(const char* name) {
    for (size_t i = 0; i < file.entries.size(); ++i)
      if (file.entries[i].name == name)
        return (i + 1 < file.entries.size() ? file.entries[i + 1].start : static_cast<int>(file.audio.size())) -
               file.entries[i].start;
    return -1;
  }
  // Frames until the stream is idle (at most limit); returns how many.
  int untilIdle(int s, int limit) {
    for (int n = 0; n < limit; ++n) {
      if (soundGetStreamPlayStatus(s) == 0) return n;
      frame();
    }
    return limit;
  }

  toolwriters::StreamFile file;
};

TEST_F(SoundStreams, AnEntryFlowsThroughItsRingAndItsAmountPlayedMatchesTheData) {
  levelDisc({line("hello", tone(1000, 1.0)), line("other", tone(300, 0.5))});
  mount();
  long startedAt = 0;
  std::vector<int> amounts;
  run([&] {
    enterLevel();
    soundSetAudioEffect(5, 0x3FFF, 0x3FFF, 0, 0);  // the stream's voices stay dry
    frames(2);
    ASSERT_EQ(soundGetDialogSize("hello"), 14336);
    startedAt = nowFrame();
    soundStartDialogStream(2, "hello", kStreamSpeech);
    EXPECT_EQ(soundGetNmQueued(2), 1);
    EXPECT_EQ(soundGetStreamPlayStatus(2), kStreamSpeech | 1);
    for (int i = 0; i < 100; ++i) {
      frame();
      amounts.push_back(soundGetStreamAmountPlayed(2));
    }
    EXPECT_EQ(soundGetStreamPlayStatus(2), 0);
    // What went through the ring is the file's audio.
    const uint8_t* ring = hostIopPointer(static_cast<uint32_t>(stream[2].ringAddress), 14336);
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(std::equal(file.audio.begin(), file.audio.begin() + 14336, ring));
    EXPECT_EQ(stream[2].left, 0);
    EXPECT_EQ(stream[2].pos, 14336);
  });
  // The amount played grows with time at 13,714 bytes a second, to the whole entry.
  EXPECT_EQ(amounts.back(), 14336);
  for (size_t i = 1; i < amounts.size(); ++i) EXPECT_GE(amounts[i], amounts[i - 1]);
  const long onset = pcm::onsetFrame(pcm, 300, static_cast<size_t>(startedAt));
  ASSERT_GT(onset, startedAt);
  // The starter takes it at one feeder pass, the read goes out at the next
  // and is announced at the one after: some ten frames.
  EXPECT_LT(onset, startedAt + 14 * kHostSpuFieldFrames);
  const int frameOfOnset = static_cast<int>((onset - startedAt) / kHostSpuFieldFrames);
  const int later = frameOfOnset + 25;  // half a second of sound later
  EXPECT_NEAR(amounts[later - 1], 6857, 400);
  EXPECT_NEAR(pcm::zeroCrossingHz(pcm, 0, static_cast<size_t>(onset + 480), 40000), 1000, 2);
  EXPECT_NEAR(pcm::rms(pcm, 0, static_cast<size_t>(onset + 480), 40000), 10000 / std::sqrt(2.0), 300);
  // A second of sound, then silence: no reverb tail on the stream's voices.
  EXPECT_EQ(pcm::energy(pcm, 0, static_cast<size_t>(onset + 48000 + 2400), 48000), 0);
}

TEST_F(SoundStreams, MusicDucksWhileSpeechPlaysAndComesBackAfter) {
  StreamLine music = line("mx_theme.vag", tone(300, 4.0, 8000));
  music.right = music.left;
  music.loopSample = 0;
  levelDisc({music, line("talk", tone(700, 2.5))});
  mount();
  std::vector<float> duck;
  std::vector<float> musicVolume;
  std::vector<uint16_t> voiceVolume;
  run([&] {
    enterLevel();
    soundMusicVolume = 0.04f;
    soundStartMusic("mx_theme.vag", kStreamLoop);
    EXPECT_EQ(soundGetNmQueued(0), 0);  // too quiet to start
    soundMusicVolume = 1.0f;
    soundStartMusic("mx_theme.vag", kStreamLoop);
    EXPECT_EQ(stream[0].queue[0].flags, kStreamLoop | kStreamSpeech | kStreamInterrupt);
    // The target starts at 0 and climbs by 0.02 a frame; the music follows.
    frames(120);
    EXPECT_FLOAT_EQ(musicDuckAmount, 1.0f);
    EXPECT_FLOAT_EQ(streamVolume[0], 0.46875f);
    const uint16_t full = hostSpuVoiceParam(kStreamServerCore, 19, HostSpuVoiceParam::VolumeLeft);
    EXPECT_GT(full, 7000);
    soundStartDialogStream(2, "talk", kStreamSpeech | kStreamChain);
    for (int i = 0; i < 260; ++i) {
      frame();
      duck.push_back(musicDuckAmount);
      musicVolume.push_back(streamVolume[0]);
      voiceVolume.push_back(hostSpuVoiceParam(kStreamServerCore, 19, HostSpuVoiceParam::VolumeLeft));
    }
    EXPECT_NEAR(voiceVolume[100] / static_cast<double>(full), 0.22, 0.02);
  });
  // Down by 0.01 a frame to 0.22 while the speech plays, then up again by 0.01
  // a frame to 1.
  int lowest = 0;
  for (size_t i = 1; i < duck.size(); ++i) {
    EXPECT_LE(std::fabs(duck[i] - duck[i - 1]), 0.0100001f) << i;
    EXPECT_NEAR(musicVolume[i], duck[i] * 0.46875f, 1e-6) << i;
    if (duck[i] < duck[lowest]) lowest = static_cast<int>(i);
  }
  EXPECT_NEAR(duck[lowest], 0.22f, 1e-5);
  EXPECT_NEAR(duck.back(), 1.0f, 1e-5);
  EXPECT_GE(lowest, 76);  // 0.99 after the first frame, 77 more steps of 0.01
  EXPECT_LE(lowest, 78);
}

TEST_F(SoundStreams, EntriesAreFoundByNameForTheLanguageAndChosenAtRandomByPrefix) {
  levelDisc({line("greet", tone(400, 0.1)),
             line("greet", tone(500, 0.1), 3),
             line("bark1", tone(600, 0.1), 3),
             line("bark2", tone(600, 0.1), 3),
             line("bark3", tone(600, 0.1))});
  mount();
  run([&] {
    enterLevel();
    const dialogEntry* table = soundGetDialogDir();
    ASSERT_NE(table, nullptr);
    struct {
      int language;
      int entry;
    } cases[] = {{0, 0}, {3, 1}, {1, 0}};
    for (auto c : cases) {
      language = static_cast<int8_t>(c.language);
      EXPECT_EQ(soundFindDialog("greet"), &table[c.entry]) << c.language;
    }
    EXPECT_EQ(soundFindDialog("nobody"), nullptr);
    EXPECT_EQ(soundFindDialog(4), &table[4]);
    EXPECT_EQ(soundFindDialog(5), nullptr);
    EXPECT_EQ(soundGetDialogSize("nobody"), 0);
    // By prefix: only entries of exactly the language; every one comes up.
    language = 3;
    std::vector<int> seen(5, 0);
    for (int i = 0; i < 60; ++i) {
      soundStartDialogStreamRandom(1, "bark", 0);
      for (int e = 0; e < 5; ++e) seen[e] += stream[1].queue[0].start == table[e].start;
      soundClearStreamQue(1);
    }
    EXPECT_EQ(seen[4], 0);
    EXPECT_GT(seen[2], 10);
    EXPECT_GT(seen[3], 10);
    EXPECT_EQ(seen[2] + seen[3], 60);
    language = 1;
    soundStartDialogStreamRandom(1, "bark", 0);
    EXPECT_EQ(soundGetNmQueued(1), 0);
  });
}

TEST_F(SoundStreams, QueueRulesChainHoldFadeAndTheNinthEntry) {
  levelDisc({line("long", tone(300, 12.0)), line("talk", tone(700, 0.5)), line("next", tone(900, 0.5))});
  mount();
  run([&] {
    enterLevel();
    // Nine entries: the ninth is not queued.
    for (int i = 0; i < 9; ++i) soundStartDialogStream(1, "talk", 0);
    EXPECT_EQ(soundGetNmQueued(1), 8);
    soundResetStream(1);
    EXPECT_EQ(soundGetNmQueued(1), 0);

    // A chained entry waits for the current one to be read to its end.
    soundStartDialogStream(2, "long", 0);
    soundStartDialogStream(2, "talk", kStreamSpeech | kStreamChain);
    int lastWithLeft = -1, talkFrame = -1;
    for (int i = 0; i < 800 && talkFrame < 0; ++i) {
      frame();
      if (stream[2].size == soundGetDialogSize("talk"))
        talkFrame = i;
      else if (stream[2].left > 0)
        lastWithLeft = i;
    }
    // It started only once "long" was read whole, which takes some 4.5 s of
    // playing before the ring has room for the rest.
    ASSERT_GE(talkFrame, 0);
    EXPECT_GT(talkFrame, lastWithLeft);
    EXPECT_GT(lastWithLeft, 200);

    // A held entry preloads behind the current one and waits for its continue.
    soundResetStream(0);
    soundStartDialogStream(0, "long", 0);
    soundStartDialogStream(0, "next", kStreamHold);
    EXPECT_FALSE(soundGetStreamPreloadDone(0));
    for (int i = 0; i < 100; ++i) frame();
    EXPECT_EQ(soundGetNmQueued(0), 1);
    EXPECT_TRUE(soundGetStreamPreloadDone(0));  // all of it (under 51,200 bytes) is in
    EXPECT_EQ(stream[0].queue[0].left, 0);
    EXPECT_GT(stream[0].preloaded, 0);
    EXPECT_EQ(soundGetStreamPlayStatus(0) & 1, 1);

    // A fade ends the playing entry: the server's level falls to 0, the stream
    // is reset and the next entry starts from its own first byte.
    soundResetStream(0);
    soundStartDialogStream(0, "long", 0);
    frames(40);
    ASSERT_GT(soundGetStreamAmountPlayed(0), 0);
    soundFadeStream(0);
    soundStartDialogStream(0, "next", 0);
    int frameOfNext = -1;
    for (int i = 0; i < 120 && frameOfNext < 0; ++i) {
      frame();
      if (stream[0].size == soundGetDialogSize("next")) frameOfNext = i;
    }
    ASSERT_GE(frameOfNext, 8);  // 200 ms of fade at least
    frames(20);
    EXPECT_GT(soundGetStreamAmountPlayed(0), 0);
    EXPECT_LE(soundGetStreamAmountPlayed(0), soundGetDialogSize("next"));
    EXPECT_EQ(untilIdle(0, 200) < 200, true);
  });
}

// Every clear of the lumps (a level change clears several levels of them)
// fades every stream: fades stacked one behind another are one fade, and a
// fade leaves the level down, so the entry queued behind them (a level's
// music, a dialogue's voice) starts after one fade, not one per clear.
TEST_F(SoundStreams, StackedFadesAreOneFade) {
  levelDisc({line("long", tone(300, 12.0)), line("next", tone(900, 0.5))});
  mount();
  run([&] {
    enterLevel();
    soundStartDialogStream(0, "long", 0);
    frames(40);
    ASSERT_GT(soundGetStreamAmountPlayed(0), 0);
    for (int i = 0; i < 4; ++i) soundFadeStream(0);
    EXPECT_EQ(soundGetNmQueued(0), 1);
    soundStartDialogStream(0, "next", kStreamInterrupt);
    soundFadeStream(0);
    EXPECT_EQ(soundGetNmQueued(0), 3) << "a fade behind an entry is kept";
    int frameOfNext = -1;
    for (int i = 0; i < 120 && frameOfNext < 0; ++i) {
      frame();
      if (stream[0].size == soundGetDialogSize("next")) frameOfNext = i;
    }
    EXPECT_GE(frameOfNext, 8);   // the one fade's 200 ms
    EXPECT_LE(frameOfNext, 20);  // and no second one for the entry's interrupt
  });
}

TEST_F(SoundStreams, ALoopingEntryReadsOnFromItsLoopStartRoundedToASector) {
  levelTable(toolwriters::dialogTable({{"loopy", 0, 24000, 0, 0, 22050}}, 65536), 65536);
  mount();
  run([&] {
    enterLevel();
    soundStartDialogStream(0, "loopy", kStreamLoop);
    std::vector<int> positions;
    for (int i = 0; i < 40; ++i) {
      frame();
      positions.push_back(stream[0].pos);
    }
    // Read whole, then on from start + 43,008 (44,100 rounded down to 2,048).
    EXPECT_NE(std::find(positions.begin(), positions.end(), 43008), positions.end());
    EXPECT_EQ(std::find(positions.begin(), positions.end(), 65536), positions.end());
    EXPECT_TRUE(stream[0].left <= 65536 - 43008);
  });
}

TEST_F(SoundStreams, BadTablesAndStretchesAreRefused) {
  struct Case {
    const char* what;
    Bytes table;
    size_t audio;
    bool tableKept;
    int sizeOfB;   // soundGetDialogSize("b")
    bool queuesB;  // soundStartDialogStream(0, "b") queues it
  };
  Bytes noEnd = toolwriters::dialogTable({{"a", 0}, {"b", 2048}}, 4096);
  noEnd.resize(noEnd.size() - 80);  // drop the terminator
  std::vector<Case> cases;
  cases.push_back({"descending start", toolwriters::dialogTable({{"a", 4096}, {"b", 8192}, {"c", 2048}}, 10240), 10240, true, 0, false});
  cases.push_back({"past the file", toolwriters::dialogTable({{"a", 0}, {"b", 2048}}, 65536), 8192, true, 63488, false});
  cases.push_back({"no end entry", noEnd, 8192, false, 0, false});
  // Starts at the ends of the range: the size is taken without overflow (and
  // lies outside the file).
  cases.push_back({"starts far apart", toolwriters::dialogTable({{"a", 0}, {"b", INT32_MIN}}, INT32_MAX), 8192, true,
                   INT32_MAX, false});
  cases.push_back({"a good one", toolwriters::dialogTable({{"a", 0}, {"b", 2048}}, 4096), 8192, true, 2048, true});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetDisc();
    levelTable(c.table, c.audio);
    mount();
    run([&] {
      enterLevel();
      EXPECT_EQ(soundGetDialogDir() != nullptr, c.tableKept);
      EXPECT_EQ(soundGetDialogSize("b"), c.sizeOfB);
      soundStartDialogStream(0, "b", 0);
      EXPECT_EQ(soundGetNmQueued(0), c.queuesB ? 1 : 0);
    });
    mounted.reset();
    resetSoundState();
  }
}

}  // namespace
