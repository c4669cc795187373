// Animation sound events played through animation states and sound sequences.
#include <cmath>
#include <map>
#include <vector>

#include "tests/gamecore/sound/sound_fixture.h"

using toolwriters::AnimSoundEvent;
using toolwriters::AnimWriter;
using toolwriters::Bytes;
using toolwriters::LumpWriter;

namespace {

Bytes anm(int length, int group, int version, const std::vector<std::string>& names,
          const std::vector<AnimSoundEvent>& events) {
  AnimWriter w(1, length);
  w.setSoundGroup(static_cast<uint8_t>(group));
  w.setVersion(static_cast<uint8_t>(version));
  for (const std::string& n : names) w.addSoundName(n);
  for (const AnimSoundEvent& e : events) w.addSoundEvent(e);
  return w.build();
}

AnimSoundEvent ev(int frame, int sound, int randomGroup = 0) {
  AnimSoundEvent e;
  e.frame = frame;
  e.sound = static_cast<int16_t>(sound);
  e.randomGroup = static_cast<int8_t>(randomGroup);
  return e;
}

// Which samples the playing channels hold, by name.
std::map<std::string, int> playingByName() {
  std::map<std::string, int> out;
  for (const channelInfoEntry& c : channelInfo) {
    if (!(c.flags & kChannelPlaying)) continue;
    for (int i = 0; i < nmSounds; ++i)
      if (soundList[i].sample == c.sample) ++out[soundList[i].name];
  }
  return out;
}

std::vector<std::pair<int, Point3>> specials;
void noteSpecial(int code, Point3 at) { specials.push_back({code, at}); }

class AnimSounds : public SoundRun {
 protected:
  void SetUp() override {
    SoundRun::SetUp();
    specials.clear();
    LumpWriter w;
    for (const char* n : {"a.vag", "b.vag", "c.vag"})
      w.add(n, toolwriters::vagFile(toolwriters::sineTone(500, 24000, 2400, 8000), 24000, n));
    w.add("long.vag", toolwriters::vagFile(toolwriters::sineTone(500, 48000, 48000, 8000), 48000, "long"));
    // Three events at one frame, all of random group 2.
    w.add("pick.anm", anm(120, 0, 2, {"a.vag", "b.vag", "c.vag"}, {ev(6, 0, 2), ev(6, 1, 2), ev(6, 2, 2)}));
    // One event at frame 0 of a looping animation; another later.
    w.add("cycle.anm", anm(11, 0, 2, {"a.vag", "b.vag"}, {ev(0, 0), ev(6, 1)}));
    // Specials and names to resolve.
    w.add("names.anm", anm(60, 0, 2, {"a.vag", "*bodyfall*", "*blank*", "missing.vag"},
                             {ev(1, 0), ev(2, 1), ev(3, 2), ev(4, -2), ev(5, 3), ev(6, 9)}));
    w.add("old.anm", anm(60, 0, 1, {"a.vag", "*bodyfall*"}, {ev(1, 1), ev(2, -7), ev(3, 5)}));
    w.add("none.anm", anm(60, 0, 0, {}, {ev(1, 4)}));
    w.add("long.anm", anm(60, 0, 2, {"long.vag"}, {ev(30, 0)}));
    // A group whose limit the test sets.
    w.add("crowd.anm", anm(120, 77, 2, {"a.vag"}, {ev(1, 0)}));
    AnimSoundEvent shaped = ev(1, 0);
    shaped.pitch = 12;    // an octave up
    shaped.volume = -3;   // six semitone steps down
    w.add("shaped.anm", anm(60, 5, 2, {"a.vag"}, {shaped}));
    AnimSoundEvent varied = shaped;
    varied.pitchVariation = 2;
    varied.volumeVariation = 1;
    varied.delayVariation = 30;
    AnimSoundEvent noDelay = ev(2, 0);
    noDelay.delayVariation = -1;
    w.add("varied.anm", anm(60, 0, 2, {"a.vag"}, {varied, noDelay}));
    addLump("anims.lmp", w);
  }
  AnimationHeader* get(const char* name) { return static_cast<AnimationHeader*>(lumpFindResource("anims.lmp", name)); }
  // A state playing the animation at `flags`, advanced by `steps` ticks at a point.
  void advance(AnimationState* s, int steps) {
    Point3 at{0, 0, 0};
    for (int i = 0; i < steps; ++i) animAdvanceAnimation(s, &at, nullptr, nullptr);
  }
};

TEST_F(AnimSounds, ExactlyOneMemberOfARandomGroupPlaysEachWithEqualChance) {
  run([&] {
    lumpLoad("anims.lmp");
    std::map<std::string, int> chosen;
    for (int trial = 0; trial < 300; ++trial) {
      for (int c = 0; c < kSoundChannels; ++c) soundStopChannel(c);
      AnimationState s;
      animAdd(&s, get("pick.anm"), 0);
      advance(&s, 6);  // past frame 6
      std::map<std::string, int> now = playingByName();
      int total = 0;
      for (auto& [name, n] : now) total += n;
      ASSERT_EQ(total, 1) << "trial " << trial;
      chosen[now.begin()->first]++;
    }
    for (const char* n : {"a.vag", "b.vag", "c.vag"}) {
      EXPECT_GT(chosen[n], 70) << n;
      EXPECT_LT(chosen[n], 130) << n;
    }
  });
}

TEST_F(AnimSounds, LoopsPlayTheirFirstEventEveryCycleAndSkippedEventsStaySilent) {
  run([&] {
    lumpLoad("anims.lmp");
    AnimationState s;
    animAdd(&s, get("cycle.anm"), kAnimLoop);
    // 50 ticks of 1.2 frames over an 11-frame loop: cycles start at frames 0,
    // 11, 22, 33, 44 and 55, each inside an advance that jumps over the end.
    std::vector<int> aPlays;
    for (int t = 0; t < 50; ++t) {
      nmBatchCommands = 0;
      advance(&s, 1);
      int keyed = 0;
      for (int c = 0; c < nmBatchCommands; ++c)
        if (batchBuffer[c].kind == kSoundBatchAddress && batchBuffer[c].value == static_cast<uint32_t>(soundMapSound("a.vag", 0)->address))
          ++keyed;
      aPlays.push_back(keyed);
      for (int c = 0; c < kSoundChannels; ++c) soundStopChannel(c);
      kons[0] = kons[1] = koffs[0] = koffs[1] = 0;
    }
    int total = 0;
    for (int n : aPlays) total += n;
    EXPECT_EQ(total, 6);  // frame 0 plays once in each of the six cycles
    // Started past its events, a state plays none of them.
    nmBatchCommands = 0;
    AnimationState late;
    animAdd(&late, get("names.anm"), 0);
    late.slots[0].time = 10;
    advance(&late, 2);
    EXPECT_EQ(nmBatchCommands, 0);
  });
}

TEST_F(AnimSounds, LoadingResolvesNamesSpecialsAndOldFormats) {
  run([&] {
    lumpLoad("anims.lmp");
    AnimationHeader* names = get("names.anm");
    animSound* e = animSoundEventList(names);
    EXPECT_EQ(e[0].sound, 0);
    EXPECT_EQ(e[1].sound, -3);  // *bodyfall*
    EXPECT_EQ(e[2].sound, -4);  // *blank*
    EXPECT_EQ(e[3].sound, -2);
    EXPECT_EQ(e[5].sound, 9);   // out of range stays in version 2: plays nothing
    EXPECT_NE(animSoundNameEntry(names, 0)->sample, 0u);
    EXPECT_EQ(animSoundNameEntry(names, 3)->sample, 0u);  // no such sample
    // Versions 0 and 1: codes below -2 and sounds beyond the names become 0
    // (or -1 without names), after the special names were turned into codes.
    animSound* o = animSoundEventList(get("old.anm"));
    EXPECT_EQ(o[0].sound, 0);
    EXPECT_EQ(o[1].sound, 0);
    EXPECT_EQ(o[2].sound, 0);
    // Without a name table nothing is touched.
    EXPECT_EQ(animSoundEventList(get("none.anm"))[0].sound, 4);
    // The sequence length: the event at half a second plus the sample's second.
    EXPECT_EQ(get("long.anm")->sequenceLength, 90);
    // The special handler hears its codes with the position.
    animSetSpecialSoundHandler(noteSpecial);
    AnimationState s;
    animAdd(&s, names, 0);
    Point3 at{7, 8, 9};
    for (int i = 0; i < 6; ++i) animAdvanceAnimation(&s, &at, nullptr, nullptr);
    ASSERT_EQ(specials.size(), 3u);
    EXPECT_EQ(specials[0].first, -3);
    EXPECT_EQ(specials[1].first, -4);
    EXPECT_EQ(specials[2].first, -2);
    EXPECT_EQ(specials[2].second.z, 9);
    animSetSpecialSoundHandler(nullptr);
  });
}

TEST_F(AnimSounds, AGroupPlaysEventsForAtMostItsLimitLessOneAnimationsADrawnFrame) {
  struct Case {
    int limit;
    int playing;  // of five animations
  } cases[] = {{4, 3}, {2, 1}, {1, 1}};
  run([&] {
    lumpLoad("anims.lmp");
    for (const Case& c : cases) {
      soundGroupLimit[77] = static_cast<int8_t>(c.limit);
      ++drawFrameNm;
      for (int ch = 0; ch < kSoundChannels; ++ch) soundStopChannel(ch);
      std::vector<AnimationState> states(5);
      for (AnimationState& s : states) {
        animAdd(&s, get("crowd.anm"), 0);
        advance(&s, 1);
      }
      EXPECT_EQ(playingByName()["a.vag"], c.playing) << c.limit;
    }
    soundGroupLimit[77] = 2;
  });
}

TEST_F(AnimSounds, PitchVolumeAndDelayComeFromTheEventAndItsVariations) {
  run([&] {
    lumpLoad("anims.lmp");
    _vagHeader* a = soundMapSound("a.vag", 0);
    AnimationState s;
    animAdd(&s, get("shaped.anm"), 0);
    const uint32_t randBefore = eRandState;
    advance(&s, 1);
    EXPECT_EQ(eRandState, randBefore);  // no variation: no random draws
    int ch = 1;
    EXPECT_EQ(channelInfo[ch].sample, a);
    EXPECT_EQ(channelInfo[ch].pitch, static_cast<uint32_t>(a->pitch * 2));
    EXPECT_FLOAT_EQ(channelInfo[ch].volume, std::exp2(-6.0f / 12.0f) * groupVolumeScale[5]);
    EXPECT_FLOAT_EQ(groupVolumeScale[5], 0.85f);
    // With variations: volume, pitch and delay draw in that order; the delay
    // puts the sound into the delay list.
    AnimationState v;
    animAdd(&v, get("varied.anm"), 0);
    eRandState = 99;
    advance(&v, 1);
    uint32_t expectState = 99;
    const int volumeDraw = randNext(&expectState), pitchDraw = randNext(&expectState);
    const int delayFrames = randNext(&expectState) % 31;
    (void)volumeDraw;
    (void)pitchDraw;
    EXPECT_EQ(eRandState, expectState);
    ASSERT_GT(delayFrames, 0);  // this seed delays it
    EXPECT_EQ(delaySoundList[0].dueFrame, soundFrameNm + static_cast<int>(delayFrames / 60.0f * 50.0f));
    EXPECT_EQ(delaySoundList[0].sample, a);
    // A negative delay variation plays at once and draws nothing.
    auto playingA = [&] { return playingByName()["a.vag"]; };
    const int before = playingA();
    advance(&v, 1);
    EXPECT_EQ(eRandState, expectState);
    EXPECT_EQ(playingA(), before + 1);
    // The ambient volume of a group: its factor lowered by up to twice the
    // variation in steps.
    eRandState = 5;
    float scale = animGetVolumeScale(10, 3);
    uint32_t st = 5;
    int step = randNext(&st) % 7 - 6;
    EXPECT_FLOAT_EQ(scale, pitchTab[64 + step] * 0.9f);
    EXPECT_FLOAT_EQ(animGetVolumeScale(1000, 0), groupVolumeScale[0]);  // beyond the table: group 0
  });
}

TEST_F(AnimSounds, SequencesPlayTheirEventsAtTheirPlace) {
  run([&] {
    lumpLoad("anims.lmp");
    worldCameraPos = {0, 0, 0};
    int id = soundPlaySequence(get("cycle.anm"), Point3{300, 0, 0}, 0.5f);
    ASSERT_NE(id, -1);
    const int f = soundFrameNm;
    frame();
    // The event at frame 0 played in the sequence's slot, panned to the right
    // at half volume.
    int ch = 1;
    EXPECT_EQ(channelInfo[ch].sequenceSlot, id & 0xFF);
    EXPECT_EQ(channelInfo[ch].sequenceCounter, (id >> 8) & 0x7F);
    const uint32_t left = static_cast<uint32_t>((1.0f - 300.0f / 840.0f) * 0.5f * 16383.0f);
    EXPECT_EQ(sent(f, kSoundBatchParam, entryOf(0x0000, ch)), std::vector<uint32_t>{left});
    // It ends once its events are spent (it does not loop).
    frames(12);
    EXPECT_EQ(sequence[id & 0xFF].state.count, 0);
  });
}

}  // namespace
