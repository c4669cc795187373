#include "gamecore/kernel/gameloop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/sound/sound.h"
#include "platform/session.h"
#include "gamecore/player/playerobj.h"
#include "tests/gamecore/kernel/boot_fixture.h"
#include "tests/gamecore/kernel/disc_run.h"
#include "tests/support/host_capture.h"
#include "tools/writers/lump_writer.h"

using toolwriters::Bytes;
using toolwriters::LumpWriter;

namespace {

class GameLoop : public BootRun {
 protected:
  // Runs gameLoop after the engine's start until `frames` more frames are done.
  void playFrames(int frames, const std::function<void()>& before = [] {}) {
    boot([&] {
      before();
      hostSessionSetFrameLimit(hostSessionFrames() + frames);
      gameLoop();
    });
  }
};

TEST_F(GameLoop, ALevelRequestLoadsTheLevelAndItsSubLevelAndTheNextRecordsItAsPrevious) {
  mount(bootDisc("mine"));
  boot([] {
    std::strcpy(levelName.request, "mine_deep");
    levelName.entry = 7;
    startNewWorld();
    EXPECT_STREQ(levelName.current, "mine");
    EXPECT_STREQ(levelName.sub, "deep");
    EXPECT_STREQ(levelName.request, "");
    EXPECT_STREQ(levelName.previous, "");
    EXPECT_STREQ(engineCurrentLevelName, "mine");
    EXPECT_EQ(levelName.prevEntry, 7);
    EXPECT_EQ(levelName.entry, -2);
    EXPECT_NE(lumpQuery("mine.lmp"), nullptr);

    std::strcpy(levelName.request, "intro");
    startNewWorld();
    EXPECT_STREQ(levelName.previous, "mine_deep");
    EXPECT_STREQ(levelName.current, "intro");
    EXPECT_STREQ(levelName.sub, "");

    std::strcpy(levelName.request, "varnholt_");
    startNewWorld();
    EXPECT_STREQ(levelName.previous, "intro");
    EXPECT_STREQ(levelName.current, "varnholt");
    EXPECT_STREQ(levelName.sub, "");
  });
  // The levels of no act keep no state; entering the town starts its act.
  EXPECT_EQ(MC_GetRamSlot(nullptr)[kRsLevelTable], 0);
  EXPECT_EQ(MC_GetCurAct(), 0);
}

TEST_F(GameLoop, PlayersPresentAndAliveGetTheirObjectsAtTheNewLevel) {
  mount(bootDisc());
  boot([] {
    gamePlayersPresent = 1;
    nmPlayers = 2;
    player[0].health = 10.0f;
    player[1].health = 0.0f;
    playerStartYaw[0] = 100;
    std::strcpy(levelName.request, "varnholt");
    startNewWorld();
    ASSERT_NE(playerGetObject(0), nullptr);
    EXPECT_EQ(playerGetObject(0)->yaw, 100);
    EXPECT_EQ(playerGetObject(1), nullptr);  // dead: no object
    EXPECT_EQ(playerStartYaw[1], 8000);          // moved aside from the first
    EXPECT_EQ(coreLevelCommentTimer, 250);        // a first visit
  });
}

TEST_F(GameLoop, ARestartedEngineHoldsNoPlayerObjectOfTheLevelItLeft) {
  mount(bootDisc());
  boot([] {
    gamePlayersPresent = 1;
    nmPlayers = 1;
    player[0].health = 10.0f;
    std::strcpy(levelName.request, "varnholt");
    startNewWorld();
    ASSERT_NE(playerGetObject(0), nullptr);
  });
  endBoot();
  // The object lay in the pools the restart made afresh.
  boot([] {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(playerGetObject(i), nullptr) << i;
  });
}

TEST_F(GameLoop, APendingRequestIsDroppedWhenEveryPlayerIsDead) {
  mount(bootDisc());
  for (float health : {0.0f, 25.0f}) {
    LogCapture log;
    playFrames(2, [&] {
      gamePlayersPresent = 1;
      player[0].health = health;
      std::strcpy(levelName.request, "varnholt");
    });
    EXPECT_EQ(log.contains("to level varnholt\n"), health > 0.0f) << health;
    EXPECT_STREQ(levelName.request, "");
    endBoot();
    hostSessionReset();
  }
}

TEST_F(GameLoop, ANewPressReachesTheFirstLogicStepAndTheDrawPassOnly) {
  static std::vector<uint32_t> logic, drawn;
  logic.clear();
  drawn.clear();
  mount(bootDisc());
  boot([] {
    engineAddTask([] { logic.push_back(pads[0].pressed | pads[0].repeat << 16); }, 40, "logic", 0);
    engineAddTask([] { drawn.push_back(pads[0].pressed | pads[0].repeat << 16); }, 40, "draw", TASK_FLAG_DRAW);
    coreLoading = 0;
    frameNm = 0;
    pads[0].pressed = PAD_CROSS;
    pads[0].repeat = PAD_CROSS;
    coreGameStep(2, 0);
    engineRunTasks(0, TASK_FLAG_DRAW);
    EXPECT_EQ(frameNm, 2);
  });
  const uint32_t both = PAD_CROSS | PAD_CROSS << 16;
  EXPECT_EQ(logic, (std::vector<uint32_t>{both, 0}));
  EXPECT_EQ(drawn, (std::vector<uint32_t>{both}));
}

TEST_F(GameLoop, ReportsThatItIsStillRunningEvery600Frames) {
  mount(bootDisc());
  LogCapture log;
  playFrames(4, [] { drawFrameNm = 7198; });
  EXPECT_TRUE(log.contains("still running 2 min\n"));
  EXPECT_EQ(log.text().find("still running"), log.text().rfind("still running"));
}

TEST_F(GameLoop, TheFirstFrameChangesToTheRequestedLevelBehindAFadeAndEndsTheLoadingScreen) {
  mount(bootDisc());
  LogCapture log;
  // The frames: the first, and those the loading screen shows while the
  // level loads.
  playFrames(60, [] {
    std::strcpy(levelName.request, "intro");
    gameBailFromGameLoop = 1;  // cleared by the loop's start
  });
  const size_t change = log.text().find("to level intro\n");
  ASSERT_NE(change, std::string::npos);
  // The level loads between the two lines.
  EXPECT_NE(log.text().find(">>  0 1\npreLevelStart ", change), std::string::npos);
  EXPECT_STREQ(levelName.current, "intro");
  EXPECT_EQ(coreLoading, 0);
  EXPECT_TRUE(engineTaskActive("plotroute") && engineTaskActive("runwater") && engineTaskActive("textMessageDraw"));
}

// ---- music --------------------------------------------------------------------------------

Bytes dialogTable(const std::vector<std::string>& names) {
  Bytes out;
  for (size_t i = 0; i <= names.size(); ++i) {
    Bytes entry(80, 0);
    if (i < names.size()) std::memcpy(entry.data(), names[i].data(), names[i].size());
    const uint32_t start = static_cast<uint32_t>(i * 4096);
    for (int b = 0; b < 4; ++b) entry[64 + b] = static_cast<uint8_t>(start >> (8 * b));
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

class Music : public DiscRun {
 protected:
  void SetUp() override {
    DiscRun::SetUp();
    resetCoreState();
    toolwriters::DiscFolderWriter disc;
    LumpWriter level, mouth;
    // Level table: 0 ambience, 1 theme, 2 and 3 environment tunes.
    level.add("dialog.bin", dialogTable({"amb_wind.vag", "mx_theme_a.vag", "mx_env1.vag", "mx_env2.vag"}));
    mouth.add("dialog.bin", dialogTable({"hello.vag", "mx_boss_g1.vag", "mx_boss_g2.vag", "mx_boss_g3.vag",
                                         "mx_boss_g4.vag"}));
    disc.addFile("QV/DATA/LVL.LMP", level.build());
    disc.addFile("QV/DATA/MOUTH.LMP", mouth.build());
    disc.addFile("QV/DATA/LVL.VAT", Bytes(5 * 4096, 0));
    disc.addFile("QV/DATA/MOUTH.VAT", Bytes(6 * 4096, 0));
    mounted = std::make_unique<MountedDisc>(disc);
    run([] {
      cdInit();
      lumpLoad("lvl.lmp");
      lumpLoad("mouth.lmp");
    });
    std::strcpy(levelName.current, "lvl");
    numEnvironments = 2;
  }
  void TearDown() override {
    resetCoreState();
    DiscRun::TearDown();
  }
  // The ring holding these counts, newest first, as the evaluation finds it.
  static void setRing(const std::vector<int>& counts) {
    const int n = static_cast<int>(counts.size());
    startScorePos = 0;
    currScorePos = static_cast<int16_t>(n);
    for (int j = 0; j < n; ++j) worldActivityLevel[n - j] = static_cast<int8_t>(counts[j]);
  }
  // The entry last queued on the music stream: "<file> <first byte> <flags>",
  // or "" when nothing is queued.
  static std::string lastQueued() {
    const streamRecord& st = stream[0];
    if (st.queued == 0) return "";
    const streamQueueEntry& e = st.queue[st.queued - 1];
    return std::string(e.name) + " " + std::to_string(e.start) + " " + std::to_string(e.flags);
  }
  std::unique_ptr<MountedDisc> mounted;
};

// Music and environment tunes come with the speech flag and the interrupting
// flag added; ambience keeps its own flags.
constexpr int kMusicFlags = 0x202 | 0x20 | 0x2;

TEST_F(Music, FirstEvaluationStartsAnEnvironmentTuneAndFightingBetweenEvaluationsBringsCombatMusic) {
  run([] {
    eRandState = 0;  // the first cosmetic value is 15470: tune 1 + 15470 % 2 = the first
    frameNm = 0;
    runMusic();
    EXPECT_EQ(lastMusicState, 1);
    EXPECT_EQ(lastQueued(), "lvl.vat 8192 " + std::to_string(kMusicFlags));
    // Two hits land before the next evaluation; the ring keeps them.
    worldActivityLevel[currScorePos] += 2;
    runMusic();  // the same step again: nothing new to evaluate
    frameNm = 25;
    runMusic();
    EXPECT_FLOAT_EQ(currActivityScore, 2.0f);
    EXPECT_EQ(lastMusicState, 2);
    EXPECT_EQ(lastQueued().rfind("mouth.vat ", 0), 0u) << lastQueued();
    EXPECT_EQ(stream[0].queued, 2);
    // No more hits: the older slot weighs (31/32)^2, averaged over two.
    frameNm = 50;
    runMusic();
    EXPECT_FLOAT_EQ(currActivityScore, 2.0f * 31 * 31 / 1024 / 2);
    EXPECT_EQ(lastMusicState, 2);
    EXPECT_EQ(stream[0].queued, 2);
  });
}

TEST_F(Music, TransitionsFollowTheScoreTheStateAndWhatPlays) {
  const std::string theme = "lvl.vat 4096 " + std::to_string(kMusicFlags);
  const std::string tune = "lvl.vat 8192 " + std::to_string(kMusicFlags);
  const std::string ambience = "lvl.vat 0 " + std::to_string(0x203);
  struct Case {
    int state;
    std::vector<int> ring;  // newest first
    int playing;            // flags of what stream 0 plays (0: nothing)
    int sinceChange;        // steps since the last change
    std::string start;      // the entry queued, or "" for none
    int newState;
  } cases[] = {
      {-1, {0}, 0, 3600, "", -1},              // ambience holds a while
      {-1, {0}, 0, 3625, theme, 0},            // then the theme
      {-1, {2, 1}, 0, 3625, tune, 1},          // or, livelier, a tune
      {0, {0}, 0, 0, ambience, -1},            // a quiet theme that ended: ambience
      {0, {0}, 0x222, 0, "", 0},               // unless the theme plays on
      {1, {0}, 0, 0, ambience, -1},            // a tune that ended
      {1, {0}, 0x222, 0, "", 1},               // a tune that plays on
      {2, {1}, 0x222, 0, "", 2},               // combat holds above 0.25
      {2, {0}, 0x222, 0, ambience, -1},
      {0, {2}, 0x222, 0, "mouth.vat", 2},      // a fight
      {0, {9}, 0x20, 0, "", 0},                // speech plays: no evaluation
  };
  for (const Case& c : cases) {
    run([&] {
      stream[0] = streamRecord{};
      stream[0].left = c.playing ? 1000 : 0;
      stream[0].flags = c.playing;
      eRandState = 0;
      lastMusicState = c.state;
      musicLastEvaluation = -1;
      setRing(c.ring);
      frameNm = 25 * 200;
      timeLastTransition = frameNm - c.sinceChange;
      runMusic();
      const std::string queued = lastQueued();
      if (c.start.empty()) {
        EXPECT_EQ(queued, "") << c.state;
      } else {
        EXPECT_EQ(queued.rfind(c.start, 0), 0u) << c.state << " expected " << c.start << " got " << queued;
      }
      EXPECT_EQ(lastMusicState, c.newState) << c.start;
    });
  }
  // Speech left the ring's newest slot cleared.
  EXPECT_EQ(worldActivityLevel[currScorePos], 0);
}

}  // namespace
