#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gamecore/kernel/core.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/texture.h"
#include "tests/gamecore/kernel/disc_run.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/lump_writer.h"

using toolwriters::Bytes;
using toolwriters::DiscFolderWriter;
using toolwriters::LumpWriter;

namespace {

// A texture resource as far as the loading screen reads it: the header's size.
Bytes texture(int width, int height) {
  Bytes b(64 + 64, 0);
  b[0] = static_cast<uint8_t>(width);
  b[1] = static_cast<uint8_t>(width >> 8);
  b[2] = static_cast<uint8_t>(height);
  b[3] = static_cast<uint8_t>(height >> 8);
  return b;
}

const char* const kTitles[] = {"titleload.tex", "titleloadsp.tex", "titleloadit.tex", "titleloadfr.tex",
                               "titleloadgr.tex"};

// The title's width names its lump and its language: 100 + 10 x language + lump.
int titleWidth(int lump, int lang) { return 100 + 10 * lang + lump; }

class LoadingScreen : public DiscRun {
 protected:
  void SetUp() override {
    DiscRun::SetUp();
    language = 0;
    for (int n = 0; n < 5; ++n) {
      LumpWriter w;
      for (int lang = 0; lang < 5; ++lang) w.add(kTitles[lang], texture(titleWidth(n, lang), 64));
      w.add("scrollmap.tex", texture(256, 128));
      w.add("scrollmapb.tex", texture(256, 128));
      w.add("blackout.tex", texture(256, 256));
      w.add("foregrnd.tex", texture(400, 100));
      w.add("foregrndb.tex", texture(400, 100));
      disc.addFile("QV/DATA/load" + std::to_string(n) + ".lmp", w.build());
    }
    LumpWriter level;
    level.add("world.bin", Bytes(50000, 7));
    disc.addFile("QV/DATA/level.lmp", level.build());
    mounted = std::make_unique<MountedDisc>(disc);
  }
  void TearDown() override {
    language = 0;
    DiscRun::TearDown();
  }

  static int liveThreads() {
    int n = 0;
    for (int id = 0; id < 64; ++id)
      if (hostThreadStatus(id) != HostThreadStatus::None) ++n;
    return n;
  }

  DiscFolderWriter disc;
  std::unique_ptr<MountedDisc> mounted;
};

TEST_F(LoadingScreen, OneThreadDrawsWhileTheMainThreadWaitsOnALoadAndEndsDormant) {
  run([] {
    cdInit();
    coreStartLoadingScreen();
    const int id = loadThreadID;
    ASSERT_GE(id, 0);
    EXPECT_EQ(coreLoadingScreenRunning, 1);
    EXPECT_EQ(hostThreadPriority(id), 5);
    EXPECT_EQ(lumpQuery("load0.lmp"), nullptr) << "its lump is gone once the pictures are copied";
    coreStartLoadingScreen();  // already running: nothing happens
    EXPECT_EQ(loadThreadID, id);
    EXPECT_EQ(liveThreads(), 3);  // main, texture decompression and the loading screen

    // The main thread waits for a slow disc; the screen draws a frame every field.
    hostDiscSetLatency(20);
    const uint64_t fields = hostFieldCount();
    const int frames = drawFrameNm;
    ASSERT_NE(lumpLoad("level.lmp"), nullptr);
    const int waited = static_cast<int>(hostFieldCount() - fields);
    EXPECT_GE(waited, 20);
    EXPECT_GE(drawFrameNm - frames, waited - 1);
    // Those frames were shown: the display switched buffers during the load.
    std::vector<uint64_t> shown = hostDisplayDispfb2ByField(fields + 2, hostFieldCount());
    int changes = 0;
    for (size_t i = 1; i < shown.size(); ++i) changes += shown[i] != shown[i - 1];
    EXPECT_GE(changes, waited - 3);

    coreEndLoadingScreen();
    EXPECT_EQ(hostThreadStatus(id), HostThreadStatus::Dormant);
    EXPECT_EQ(coreLoadingScreenRunning, 0);
    EXPECT_EQ(engineDisplayDisable, 1) << "the screen lets the output on again as it leaves";

    // The next level change starts the same thread again.
    coreStartLoadingScreen();
    EXPECT_EQ(loadThreadID, id);
    EXPECT_EQ(hostThreadStatus(id), HostThreadStatus::Waiting) << "drawing, between fields";
    coreEndLoadingScreen();
    EXPECT_EQ(liveThreads(), 3);
  });
}

TEST_F(LoadingScreen, ExitRequestedBeforeTheThreadFirstRunsReturnsAtOnce) {
  run([] {
    cdInit();
    hostThreadSetPriority(hostThreadSelf(), 3);  // the screen cannot run before we wait
    coreStartLoadingScreen();
    EXPECT_EQ(hostThreadStatus(loadThreadID), HostThreadStatus::Ready);
    const int frames = drawFrameNm;
    engineDisplayDisable = 7;
    coreEndLoadingScreen();
    EXPECT_EQ(drawFrameNm, frames) << "no frame drawn";
    EXPECT_EQ(engineDisplayDisable, 1);
    EXPECT_EQ(hostThreadStatus(loadThreadID), HostThreadStatus::Dormant);
  });
}

// A thread number the kernel does not know (one kept from an earlier
// kernel): the screen that would never draw stops the program with a line,
// rather than leave the level change waiting for its frames for ever.
TEST_F(LoadingScreen, AThreadThatDoesNotStartStopsWithALine) {
  run([] {
    cdInit();
    loadThreadID = 40;
    EXPECT_EQ(CAPTURE_FATAL(coreStartLoadingScreen()), "loading screen: thread 40 does not start\n");
  });
  loadThreadID = -1;
  coreLoadingScreenRunning = 0;
}

TEST_F(LoadingScreen, LumpComesFromTheCosmeticRandomStateAndTitleFromTheLanguage) {
  run([] {
    cdInit();
    struct Case {
      int lang;
      int titleLang;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {7, 0}, {-1, 0}};
    uint32_t seed = 12345;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.lang);
      language = static_cast<int8_t>(c.lang);
      eRandState = seed;
      const int lump = static_cast<int>(((seed * 1664525u + 1013904223u) >> 16) % 5);
      coreStartLoadingScreen();
      EXPECT_EQ(loadScreenPictures()[LOAD_TITLE].width, titleWidth(lump, c.titleLang));
      EXPECT_EQ(loadScreenPictures()[LOAD_FOREGROUND].width, 400);
      coreEndLoadingScreen();
      seed = seed * 7 + 3;
    }
  });
}

TEST_F(LoadingScreen, FramePlanScrollsTheStripsAndCentresTheTitle) {
  _texture pics[LOAD_PICTURES] = {};
  auto size = [&](LoadScreenPicture p, int w, int h) {
    pics[p].width = static_cast<int16_t>(w);
    pics[p].height = static_cast<int16_t>(h);
  };
  size(LOAD_TITLE, 256, 64);
  size(LOAD_BLACKOUT, 256, 256);
  size(LOAD_FOREGROUND, 400, 100);
  size(LOAD_FOREGROUNDB, 400, 80);
  size(LOAD_SCROLLMAP, 256, 128);
  size(LOAD_SCROLLMAPB, 256, 96);
  auto plan = [&](int frame) {
    LoadScreenSprite s[8];
    int n = loadScreenPlan(frame, pics, s, 8);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
      out.push_back(std::to_string(s[i].kind) + ":" + std::to_string(s[i].picture) + "@" +
                    std::to_string(static_cast<int>(s[i].x)) + "," + std::to_string(static_cast<int>(s[i].y)));
    return out;
  };
  // Title 320 x 56 interface units centred on (320, 194); blackout 224 high
  // centred on row 224, then mirrored from x 320.
  const std::vector<std::string> fixed = {"0:0@160,166", "0:3@0,112", "1:3@320,112"};
  std::vector<std::string> at0 = fixed;
  at0.insert(at0.end(), {"2:4@640,206", "2:1@0,192"});
  EXPECT_EQ(plan(0), at0);
  // Frame 1000: the foreground pair at 640 - 1000 and 640 + 640 - 1000; the
  // background scrolled 714: tile 1 (the second map) at -202, tile 2 at 310.
  std::vector<std::string> at1000 = fixed;
  at1000.insert(at1000.end(), {"2:4@-360,206", "2:5@280,216", "2:2@-202,208", "2:1@310,192"});
  EXPECT_EQ(plan(1000), at1000);
  // The foreground comes round every 1,520 frames.
  EXPECT_EQ(plan(1520)[3], "2:4@640,206");
}

}  // namespace
