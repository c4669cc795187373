#include <map>
#include <string>
#include <vector>

#include "tests/gamecore/sound/sound_fixture.h"
#include "tools/writers/sound/sound_writer.h"

using toolwriters::LumpWriter;
using toolwriters::StreamLine;

namespace {

struct Group {
  int minSeconds, maxSeconds, volumeGroup, volumeVariation;
  std::vector<std::string> members;
};

std::vector<Group> groupsRead() {
  std::vector<Group> out;
  for (int i = 0; i < nmAmbientGroups; ++i) {
    const ambientGroupRecord& g = ambientGroup[i];
    Group r{g.minSeconds, g.maxSeconds, g.volumeGroup, g.volumeVariation, {}};
    for (int m = 0; m < g.count; ++m) r.members.push_back(g.members[m].name);
    out.push_back(r);
  }
  return out;
}

bool operator==(const Group& a, const Group& b) {
  return a.minSeconds == b.minSeconds && a.maxSeconds == b.maxSeconds && a.volumeGroup == b.volumeGroup &&
         a.volumeVariation == b.volumeVariation && a.members == b.members;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(AmbientText, GroupsHeadersVolumesAndMembersAreRead) {
  std::string seventeenGroups;
  for (int i = 0; i < 17; ++i) seventeenGroups += std::to_string(i + 1) + "\nm" + std::to_string(i) + ".vag\n";
  std::string seventeenMembers = "5\n";
  for (int i = 0; i < 17; ++i) seventeenMembers += "m" + std::to_string(i) + ".vag\n";
  const std::string name39 = repeat("n", 35) + ".vag", name40 = repeat("n", 36) + ".vag";
  struct Case {
    std::string text;
    std::vector<Group> groups;
  } cases[] = {
      {"10-20\n5\n2\nbirds1.vag\nbirds2.vag\n", {{10, 20, 5, 2, {"birds1.vag", "birds2.vag"}}}},
      {"30\r\nWIND.VAG\r\n", {{30, 30, 0, 0, {"wind.vag"}}}},
      // A comment between members keeps the group; a number after a member
      // starts the next one.
      {"10\nb1.vag\n; the gulls\nb2.vag   loud\n7\nx.vag\n", {{10, 10, 0, 0, {"b1.vag", "b2.vag"}}, {7, 7, 0, 0, {"x.vag"}}}},
      // Lines that are no header are skipped; a group may end without members.
      {"oops\n5-\n\n12\n3\n4\n9\n", {{12, 12, 3, 9, {}}}},
      // Bounds: 16 groups, 16 members, names under 40 characters, lines of 159.
      {seventeenGroups, {}},
      {seventeenMembers, {}},
      {"8\n" + name40 + "\n" + name39 + "\n", {{8, 8, 0, 0, {name39}}}},
      // Past 159 characters a line is cut: the member beyond them is not seen,
      // and what is left of the line ends the group.
      {"15\n" + repeat(" ", 160) + "late.vag\nw.vag\n", {{15, 15, 0, 0, {}}}},
      // Numbers beyond what the game can count are refused with their line:
      // a header (its members then belong to no group), a volume.
      {"99999999\nx.vag\n", {}},
      {"-2147483648-2147483647\nx.vag\n", {}},
      {"0-3600\n4\n-3\na.vag\n", {{0, 3600, 4, -3, {"a.vag"}}}},
      {"5\n99999999999\n7\nc.vag\n", {{5, 5, 7, 0, {"c.vag"}}}},
  };
  for (Case& c : cases) {
    std::vector<char> text(c.text.begin(), c.text.end());
    text.push_back(0);
    soundSetAmbientData(text.data());
    std::vector<Group> got = groupsRead();
    if (&c == &cases[4]) {
      ASSERT_EQ(got.size(), 16u);
      EXPECT_EQ(got[15].minSeconds, 16);
      continue;
    }
    if (&c == &cases[5]) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].members.size(), 16u);
      EXPECT_EQ(got[0].members[15], "m15.vag");
      continue;
    }
    EXPECT_TRUE(got == c.groups) << c.text;
  }
  soundSetAmbientData(nullptr);
  EXPECT_EQ(nmAmbientGroups, 0);
}

TEST(AmbientText, TheFirstPauseIsDrawnFromTheRange) {
  char fixed[] = "30\nwind.vag\n";
  soundSetAmbientData(fixed);
  EXPECT_EQ(ambientGroup[0].countdown, 1500);
  eRandState = 0;
  char ranged[] = "10-20\nb.vag\n";
  soundSetAmbientData(ranged);
  // The state after one step is 1013904223: r = 15470 / 65536.
  EXPECT_EQ(ambientGroup[0].countdown, static_cast<int>((10 + 15470 / 65536.0f * 10) * 50));
}

class SoundAmbience : public SoundRun {
 protected:
  void SetUp() override {
    SoundRun::SetUp();
    std::vector<StreamLine> lines;
    for (const char* n : {"birds1.vag", "birds2.vag", "birds3.vag", "mx_song.vag"}) {
      StreamLine l;
      l.name = n;
      l.left = toolwriters::sineTone(600, 24000, 2400, 8000);
      lines.push_back(l);
    }
    lines.back().left = toolwriters::sineTone(300, 24000, 24000, 8000);
    file = toolwriters::streamFile(lines);
    LumpWriter w;
    w.add("dialog.bin", file.table);
    addLump("lev1.lmp", w);
    addFile("lev1.vat", file.audio);
    mount();
  }
  void enterLevel(const char* ambient) {
    lumpLoad("lev1.lmp");
    std::strcpy(levelName.current, "lev1");
    std::vector<char> text(ambient, ambient + std::strlen(ambient) + 1);
    soundSetAmbientData(text.data());
  }
  std::string nameAt(int start) {
    for (const auto& e : file.entries)
      if (e.start == start) return e.name;
    return "?";
  }

  toolwriters::StreamFile file;
};

TEST_F(SoundAmbience, EveryMemberPlaysOncePerCycleAndNoneOpensTheNextCycleTwice) {
  std::vector<std::string> played;
  run([&] {
    toolwriters::AmbientGroupText birds;
    birds.minSeconds = birds.maxSeconds = 1;
    birds.members = {"birds1.vag", "birds2.vag", "birds3.vag"};
    enterLevel(toolwriters::ambientText({birds}).c_str());
    for (int i = 0; i < 1500; ++i) {
      frame();
      if (stream[2].queued) {
        std::string n = nameAt(stream[2].queue[0].start);
        EXPECT_EQ(stream[2].queue[0].flags, kStreamAmbience);
        played.push_back(n);
        // Wait until it has left the queue.
        while (stream[2].queued) frame();
      }
    }
  });
  // The first three plays are the three members; the member that closes a
  // cycle is counted as played in the next one, so from then on every three
  // plays from a closing member on are the three members again, and no
  // member ever follows itself.
  ASSERT_GE(played.size(), 12u);
  const std::vector<std::string> all = {"birds1.vag", "birds2.vag", "birds3.vag"};
  for (size_t c = 0; c + 3 <= played.size(); c = c == 0 ? 2 : c + 2) {
    std::vector<std::string> cycle(played.begin() + c, played.begin() + c + 3);
    std::sort(cycle.begin(), cycle.end());
    EXPECT_EQ(cycle, all) << "plays from " << c;
  }
  for (size_t i = 1; i < played.size(); ++i) EXPECT_NE(played[i], played[i - 1]) << i;
}

TEST_F(SoundAmbience, SpeechAndMusicHoldTheGroupsBack) {
  int ambientWhileMusic = 0;
  int firstAfter = -1;
  run([&] {
    enterLevel("2\nbirds1.vag\n");
    soundStartMusic("mx_song.vag", kStreamLoop);
    for (int i = 0; i < 300; ++i) {
      frame();
      ambientWhileMusic += stream[2].queued;
    }
    const int held = ambientGroup[0].countdown;
    soundResetStream(0);
    for (int i = 0; i < 200 && firstAfter < 0; ++i) {
      frame();
      if (stream[2].queued) firstAfter = i;
    }
    // The countdown stood still while the music played and runs on after it.
    EXPECT_EQ(firstAfter, held);
  });
  EXPECT_EQ(ambientWhileMusic, 0);
  EXPECT_GE(firstAfter, 0);
}

TEST_F(SoundAmbience, TheReverbAreaSilencesTheSamplesItOverlaps) {
  LumpWriter w;
  w.add("a.vag", toolwriters::vagFile(toolwriters::sineTone(500, 24000, 2800, 8000), 24000, "a"));
  w.add("b.vag", toolwriters::vagFile(std::vector<int16_t>(28 * 127000), 24000, "b"));
  addLump("sfx.lmp", w);
  mount();
  run([&] {
    lumpLoad("sfx.lmp");
    _vagHeader* a = soundMapSound("a.vag", 0);
    _vagHeader* b = soundMapSound("b.vag", 0);
    ASSERT_EQ(soundList[1].end, b->address + 28 * 127000 / 28 * 16);
    ASSERT_GE(soundList[1].end, 2097151 - 44512);
    const int aAt = a->address;
    soundSetAudioEffect(4, 0x1000, 0x1000, 200, -5);  // studio C: 28,640 bytes
    EXPECT_NE(b->address, 0x5000);
    EXPECT_EQ(effectsBufferSize, 28640);
    soundSetAudioEffect(5, 40000, -40000, 200, -5);  // hall, with its values clamped
    EXPECT_EQ(effectsBufferSize, 44512);
    EXPECT_EQ(b->address, 0x5000);
    EXPECT_EQ(a->address, aAt);
    EXPECT_EQ(hostSpuEffectMode(1), 5);
    EXPECT_EQ(static_cast<int16_t>(hostSpuCoreParam(1, HostSpuCoreParam::EffectReturnLeft)), 32767);
    EXPECT_EQ(static_cast<int16_t>(hostSpuCoreParam(1, HostSpuCoreParam::EffectReturnRight)), -32768);
    int delay, feedback;
    hostSpuEffectDelayFeedback(1, &delay, &feedback);
    EXPECT_EQ(delay, 127);
    EXPECT_EQ(feedback, 0);
    EXPECT_EQ(hostSpuEffectEnd(1), 2097151u);
    EXPECT_EQ(hostSpuCoreParam(1, HostSpuCoreParam::Mix), 0x0F0F);
    soundSetAudioEffect(12, 0, 0, 0, 0);  // beyond the modes: the last one
    EXPECT_EQ(effectsBufferSize, 15360);
    EXPECT_EQ(b->address, 0x5000);
    clearEffectMemory(a->address, a->address + 16);
    EXPECT_EQ(a->address, 0x5000);
  });
}

}  // namespace
