#include <vector>

#include "tests/gamecore/sound/sound_fixture.h"

using toolwriters::Bytes;
using toolwriters::LumpWriter;

namespace {

class SoundSequences : public SoundRun {
 protected:
  void SetUp() override {
    SoundRun::SetUp();
    LumpWriter w;
    w.add("loop.vag", toolwriters::vagFile(toolwriters::sineTone(500, 24000, 28 * 24, 9000), 24000, "loop", true, 28 * 12));
    w.add("blip.vag", toolwriters::vagFile(toolwriters::sineTone(500, 24000, 24000, 9000), 24000, "blip"));
    w.add("step.anm", sequenceAnm(600, 5, {"blip.vag"}, {{60, 0}, {550, 0}}));
    w.add("crowd.anm", sequenceAnm(600, 14, {}, {{550, -1}}));
    w.add("plain.anm", sequenceAnm(600, 0, {}, {{550, -1}}));
    w.add("short.anm", sequenceAnm(12, 0, {}, {{550, -1}}));
    w.add("both.anm", sequenceAnm(120, 0, {"blip.vag", "nothing.vag"}, {{30, 1}, {60, 0}, {90, -1}}));
    addLump("seq.lmp", w);
    mount();
  }
  AnimationHeader* anm(const char* name) { return static_cast<AnimationHeader*>(lumpFindResource("seq.lmp", name)); }
  _vagHeader* vag(const char* name) { return soundMapSound(name, 0); }
  // What a sound event of the sequence would do.
  int playIn(int id, _vagHeader* sample) {
    sequenceInProgress = id & 0xFF;
    int ch = soundPlaySound(sample, nullptr, 1.0f, 1.0f, 0.0f);
    sequenceInProgress = -1;
    return ch;
  }
};

TEST_F(SoundSequences, IdsCarrySlotAndCounterAndTheCounterWrapsAfter128) {
  run([&] {
    lumpLoad("seq.lmp");
    int first = soundPlaySequence(anm("plain.anm"), Point3{0, 0, 0}, 1.0f);
    EXPECT_EQ(first, 31 | 0 << 8 | 0x8000);  // the last free slot found
    soundStopSound(first);
    std::vector<int> ids;
    for (int i = 0; i < 129; ++i) {
      int id = soundPlaySequence(anm("plain.anm"), Point3{0, 0, 0}, 1.0f);
      ids.push_back(id);
      soundStopSound(id);
    }
    for (int i = 0; i < 129; ++i) EXPECT_EQ(ids[i], 31 | ((i + 1) & 127) << 8 | 0x8000) << i;
    EXPECT_EQ(ids[127], ids[0] & ~0x7F00);  // counter 0 again
    EXPECT_EQ(soundPlaySequence(nullptr, Point3{0, 0, 0}, 1.0f), -1);
  });
}

TEST_F(SoundSequences, GroupLimitsRefuseStartsAndGroupZeroIsOnlyBoundByTheSlots) {
  struct Case {
    const char* anm;
    int started;  // of 40 tries
  } cases[] = {{"step.anm", 2}, {"crowd.anm", 9}, {"plain.anm", 32}};
  run([&] {
    lumpLoad("seq.lmp");
    for (const Case& c : cases) {
      std::vector<int> ids;
      for (int i = 0; i < 40; ++i) {
        int id = soundPlaySequence(anm(c.anm), Point3{0, 0, 0}, 1.0f);
        if (id != -1) ids.push_back(id);
      }
      EXPECT_EQ(static_cast<int>(ids.size()), c.started) << c.anm;
      // One ends: one more may start.
      soundStopSound(ids.back());
      EXPECT_NE(soundPlaySequence(anm(c.anm), Point3{0, 0, 0}, 1.0f), -1) << c.anm;
      soundStopAllSounds();
    }
    // Another group is not counted against group 5.
    soundPlaySequence(anm("step.anm"), Point3{0, 0, 0}, 1.0f);
    soundPlaySequence(anm("step.anm"), Point3{0, 0, 0}, 1.0f);
    EXPECT_NE(soundPlaySequence(anm("crowd.anm"), Point3{0, 0, 0}, 1.0f), -1);
  });
}

TEST_F(SoundSequences, StoppingEndsTheLoopsAtOnceAndLetsOneShotsFinish) {
  run([&] {
    lumpLoad("seq.lmp");
    int id = soundPlaySequence(anm("plain.anm"), Point3{0, 0, 0}, 1.0f);
    int loop = playIn(id, vag("loop.vag"));
    EXPECT_EQ(playIn(id, vag("loop.vag")), -1);  // a loop is not started twice in a slot
    frame();
    // A sequence that ends by itself stops its loop and keeps its one-shot.
    int shortId = soundPlaySequence(anm("short.anm"), Point3{0, 0, 0}, 1.0f);
    int shortLoop = playIn(shortId, vag("loop.vag"));
    int shortBlip = playIn(shortId, vag("blip.vag"));
    frames(12);
    EXPECT_EQ(sequence[shortId & 0xFF].state.count, 0);
    EXPECT_EQ(channelInfo[shortLoop].flags, 0);
    EXPECT_EQ(channelInfo[shortBlip].flags, kChannelPlaying);
    // Stopping by id.
    int blip = playIn(id, vag("blip.vag"));
    soundStopSound(id);
    EXPECT_EQ(sequence[id & 0xFF].state.count, 0);
    EXPECT_EQ(channelInfo[loop].flags, 0);
    EXPECT_EQ(channelInfo[blip].flags, 0);
    // An old id does not touch the slot's next sequence.
    int again = soundPlaySequence(anm("plain.anm"), Point3{0, 0, 0}, 1.0f);
    ASSERT_EQ(again & 0xFF, id & 0xFF);
    // The stopped loop's channel still records its sample in this slot, which
    // keeps the loop from starting again here until the channel is reused.
    EXPECT_EQ(playIn(again, vag("loop.vag")), -1);
    int againBlip = playIn(again, vag("blip.vag"));
    ASSERT_GE(againBlip, 0);
    soundStopSound(id);
    EXPECT_NE(sequence[again & 0xFF].state.count, 0);
    EXPECT_EQ(channelInfo[againBlip].flags, kChannelPlaying);
  });
}

TEST_F(SoundSequences, PositionsFollowAnObjectThePointOrTheListener) {
  run([&] {
    lumpLoad("seq.lmp");
    GameObject mover(Point3{10, 20, 0}, nullptr, nullptr);
    int onObject = soundPlaySequence(anm("plain.anm"), &mover, 1.0f);
    int onListener = soundPlaySequence(anm("plain.anm"), static_cast<GameObject*>(nullptr), 1.0f);
    int atPoint = soundPlaySequence(anm("plain.anm"), Point3{5, 5, 5}, 1.0f);
    mover.pos = {30, 40, 0};
    worldCameraPos = {100, 0, 50};
    frame();
    auto pos = [](int id) { return sequence[id & 0xFF].position; };
    EXPECT_EQ(pos(onObject).x, 30);
    EXPECT_EQ(pos(onListener).x, 100);
    EXPECT_EQ(pos(atPoint).z, 5);
    // A sound of the listener's sequence is at full strength on both sides.
    float l, r;
    pan(pos(onListener), 360, 840, &l, &r);
    EXPECT_EQ(l, 1.0f);
    EXPECT_EQ(r, 1.0f);
    // The object goes: its link vanishes and the sequence stays where it was.
    listDestroy(&mover.listReference);
    mover.pos = {0, 0, 0};
    frame();
    EXPECT_EQ(pos(onObject).x, 30);
    EXPECT_EQ(sequence[onObject & 0xFF].link.first, nullptr);
  });
}

TEST_F(SoundSequences, PausingFreezesSequencesStartedBeforeItOnly) {
  run([&] {
    lumpLoad("seq.lmp");
    int before = soundPlaySequence(anm("plain.anm"), Point3{0, 0, 0}, 1.0f);
    frames(2);
    gamePause = 1;
    int during = soundPlaySequence(anm("plain.anm"), Point3{0, 0, 0}, 1.0f);
    const float tBefore = sequence[before & 0xFF].state.slots[0].time;
    frames(5);
    EXPECT_EQ(sequence[before & 0xFF].state.slots[0].time, tBefore);
    EXPECT_NEAR(sequence[during & 0xFF].state.slots[0].time, 6.0f, 1e-4);
    gamePause = 0;
    frame();
    EXPECT_NEAR(sequence[before & 0xFF].state.slots[0].time, tBefore + 1.2f, 1e-4);
    // Made unpausable later, it runs through the next pause.
    soundMakeSequenceUnpausable(before);
    gamePause = 1;
    frame();
    EXPECT_NEAR(sequence[before & 0xFF].state.slots[0].time, tBefore + 2.4f, 1e-4);
  });
}

TEST_F(SoundSequences, APersistentSequenceStartsAgainPastItsLength) {
  run([&] {
    lumpLoad("seq.lmp");
    AnimationHeader* a = anm("short.anm");
    a->sequenceLength = 10;
    int id = soundPlaySequence(a, Point3{0, 0, 0}, 1.0f);
    soundMakePersistant(id);
    const animComponent& c = sequence[id & 0xFF].state.slots[0];
    EXPECT_EQ(c.flags & 0x0005, 0x0001);  // loops, no longer holds
    std::vector<float> times;
    for (int i = 0; i < 28; ++i) {
      frame();
      times.push_back(c.time);
    }
    EXPECT_NE(sequence[id & 0xFF].state.count, 0);  // still running
    int restarts = 0;
    for (size_t i = 1; i < times.size(); ++i) restarts += times[i] < times[i - 1];
    EXPECT_GE(restarts, 2);
    for (float t : times) EXPECT_LE(t, 12.0f + 1.2f);
  });
}

TEST_F(SoundSequences, SequenceCallsTakeOnlySequenceIds) {
  run([&] {
    lumpLoad("seq.lmp");
    int id = soundPlaySequence(anm("plain.anm"), Point3{0, 0, 0}, 1.0f);
    const int slot = id & 0xFF;
    // A channel index, -1 and an id whose slot lies beyond the 32 change nothing.
    for (int bad : {-1, 5, 0x8000 | 40, 0x80FF}) {
      soundSetSequenceAttenuation(bad, 1, 2);
      soundChangeSequenceVolume(bad, 0.25f);
      soundMakeSequenceUnpausable(bad);
    }
    for (const sequenceRecord& s : sequence) {
      EXPECT_EQ(s.nearDist == 1 || s.farDist == 2 || s.volume == 0.25f, false);
    }
    // The slot is taken whatever sequence it now holds.
    soundSetSequenceAttenuation(slot | 0x7F00 | 0x8000, 100, 200);
    EXPECT_EQ(sequence[slot].nearDist, 100);
    EXPECT_EQ(sequence[slot].farDist, 200);
    // A new volume reaches the sequence's playing channels at once.
    int ch = playIn(id, vag("blip.vag"));
    frame();
    const int f = soundFrameNm;
    soundChangeSequenceVolume(id, 0.5f);
    frame();
    EXPECT_EQ(sent(f, kSoundBatchParam, entryOf(0x0000, ch)), std::vector<uint32_t>{8191});
    EXPECT_EQ(sent(f, kSoundBatchParam, entryOf(0x0100, ch)), std::vector<uint32_t>{8191});
  });
}

TEST_F(SoundSequences, LengthIsTheLastEventPlusItsSample) {
  run([&] {
    lumpLoad("seq.lmp");
    // Events at 0.5 s (a missing sample), 1 s (blip: one second) and 1.5 s (no sound).
    EXPECT_NEAR(soundComputeSequenceLength(anm("both.anm")), 1.0f + 24000 / 28 * 28 / 24000.0f + 28 / 24000.0f, 1e-3);
    EXPECT_NEAR(soundComputeSequenceLength(anm("plain.anm")), 550 / 60.0f, 1e-4);
    Bytes none(80, 0);
    EXPECT_EQ(soundComputeSequenceLength(reinterpret_cast<AnimationHeader*>(none.data())), 0.0f);
  });
}

}  // namespace
