// A run of the game core's own start-up on the virtual clock: a disc made by
// the project's writers, one controller, the core's globals at their start
// values, and the heap block engineInit takes given back afterwards.
#pragma once

#include <bit>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "gamecore/creatures1/underworld/wraith.h"
#include "gamecore/creatures2/orc.h"
#include "gamecore/props/vehicle.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/klv.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/task.h"
#include "gamecore/sound/sound.h"
#include "platform/iop/iop_modules.h"
#include "platform/gs.h"
#include "platform/mainmem.h"
#include "platform/input/pad.h"
#include "frontend/game/viklv.h"
#include "gamecore/net/net.h"
#include "gamecore/net/vikeyboard.h"
#include "gamecore/net/launch.h"
#include "gamecore/net/textchat.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/ctrlconfig.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/netpages.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/armorcache.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"
#include "gamecore/world/camera.h"
#include "tests/gamecore/kernel/engine_fixture.h"
#include "tests/gamecore/sound/sound_fixture.h"
#include "tests/support/boot_disc.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"
#include "tests/support/png_read.h"
#include "tests/support/sample_disc.h"

inline void resetCoreState() {
  resetSoundState();
  playerSelectionReset();
  engineDisable30fps = 0;
  levelName = LevelNameRecord{};
  frameNm = 0;
  language = 0;
  skipIntro = 0;
  coreLaunchKLV = fromKLV = fromKLVButEnteringGame = coreBeenInKLV = 0;
  worldWaterBumpSpeed = 0;
  coreFirstLevel[0] = 0;
  coreFirstEntrance[0] = 0;
  gameBailFromGameLoop = 0;
  coreLoading = 10;
  coreSwitchScene = 0;
  coreLevelCommentTimer = coreHeadsetResetTimer = 0;
  lastMusicState = -1;
  currScorePos = startScorePos = 0;
  std::memset(worldActivityLevel, 0, sizeof worldActivityLevel);
  numEnvironments = 0;
  musicLastEvaluation = -1;
  timeLastTransition = 0;
  for (Point3& p : playerStartPos) p = Point3{0, 0, 0};
  for (int16_t& y : playerStartYaw) y = 0;
  netNetworkMode = netInitState = netInterfaceIsUp = 0;
  netGameLaunchInfo = NetGameLaunchInfo{};
  gameDifficulty = 1;
  gamePlayersPresent = gamePause = gameControlPaused = 0;
  // A run that ended with the inventory or a shop open left them open.
  interfaceOn = 0;
  shopRunning = 0;
  nmPlayers = 1;
  for (playerStruct& p : player) p = playerStruct{};
  // The wraiths' shared list, the commanders and the vehicles of an earlier
  // boot point into its heap, which is gone: a wraith of this boot would walk
  // it. The lists they registered in forget them.
  coreForgetLevelRegistries();
  MC_ProtectRamSlot = 0;
  nmTasks = 0;
  currentTask = 0;
  enableMallocWrapper = 0;
  mark = 0;
  klvEntry = klv_main;
  frontEndRunning = 0;
  frontEndSuspend = frontEndStartInCredits = 0;
  frontendControllerConfigRunning = 0;
  startMenuState = debugPauseMenuOn = 0;
  hudNoDraw = 0;
  helpMessageOn = 0;
}

class BootRun : public EngineRun {
 protected:
  void SetUp() override {
    EngineRun::SetUp();
    hostIopReset();
    hostPadResetDevices();
    hostPadPlug(0, 0, HostPadKind::Pressure);
    resetCoreState();
  }
  void TearDown() override {
    endBoot();
    // A run without the picture leaves the next one a local memory whose
    // pixels were skipped: cleared, so that it can read its picture.
    if (!hostGsPicture()) {
      hostGsSetPicture(true);
      hostGsReset();
    }
    mounted.reset();
    hostIopReset();
    hostPadResetDevices();
    resetCoreState();
    EngineRun::TearDown();
  }

  // What the engine keeps in its heap and the handlers it installed go with
  // the heap, as they would if the program ended here; the next boot starts
  // afresh.
  void endBoot() {
    if (!memAllocPtr) return;
    run([] { coreEngineLetGo(); });
    coreEngineForget();
    resetSoundState();
  }

  void mount(const toolwriters::DiscFolderWriter& disc) { mounted = std::make_unique<MountedDisc>(disc); }
  void mount(const std::string& writtenFolder) { mounted = std::make_unique<MountedDisc>(writtenFolder); }

  // Runs a disc headless to a level (a button pressed now and then skips the
  // logos), then `fieldsAfter` fields once its loading screen has gone; the
  // picture on screen at the end, `width` wide. After the level has settled,
  // script (when given) gives the first controller's input for each field.
  using PadScript = HostPadInput (*)(int fieldsSettled);
  // `entrance` names the level's start the player takes (null: its default).
  // `width` null: the run draws no picture (most of a boot's time goes in
  // drawing) and gives back no pixels.
  std::vector<uint32_t> runToLevel(const toolwriters::DiscFolderWriter& disc, const char* level, int fieldsAfter,
                                   int* width, PadScript script = nullptr, const char* entrance = nullptr) {
    mount(disc);
    return runMountedToLevel(level, fieldsAfter, width, script, entrance);
  }
  // The same from a disc folder already written (sampleDiscFolderPath()).
  std::vector<uint32_t> runToLevel(const std::string& discFolder, const char* level, int fieldsAfter, int* width,
                                   PadScript script = nullptr, const char* entrance = nullptr) {
    mount(discFolder);
    return runMountedToLevel(level, fieldsAfter, width, script, entrance);
  }
  std::vector<uint32_t> runMountedToLevel(const char* level, int fieldsAfter, int* width, PadScript script,
                                          const char* entrance) {
    static PadScript scripted = nullptr;
    scripted = script;
    hostGsSetPicture(width != nullptr);
    static int fields = 0, settledAt = 0;
    static const char* wanted = nullptr;
    static int after = 0;
    fields = settledAt = 0;
    wanted = level;
    after = fieldsAfter;
    hostHandlerAdd(HostInterrupt::VBlankStart, [](int) {
      ++fields;
      const bool settled = std::strcmp(levelName.current, wanted) == 0 && playerGetObject(0) && coreLoading == 0 &&
                           !coreLoadingScreenRunning;
      if (settled && settledAt > 0 && scripted)
        hostPadSetInput(0, 0, scripted(fields - settledAt));
      else
        hostPadSetInput(0, 0, HostPadInput{static_cast<uint16_t>(!settled && (fields / 4) % 2 ? kHostPadCross : 0)});
      if (settled && settledAt == 0) {
        settledAt = fields;
        hostSessionSetFrameLimit(hostSessionFrames() + after);
      }
    });
    hostSessionSetFrameLimit(4000);
    char program[] = "fourfold";
    char option[] = "--level";
    char name[32];
    std::snprintf(name, sizeof name, "%s", level);
    char entranceOption[] = "--entrance";
    char entranceName[32] = {};
    if (entrance) std::snprintf(entranceName, sizeof entranceName, "%s", entrance);
    char* argv[] = {program, option, name, entranceOption, entranceName, nullptr};
    const int argc = entrance ? 5 : 3;
    run([&] {
      coreStartUp(argc, argv);
      for (;;) coreOuterLoopPass(argc, argv);  // until the run ends
    });
    EXPECT_EQ(hostSessionEnd().kind, HostSessionEndKind::FrameLimit);
    EXPECT_GT(settledAt, 0) << level << " was not reached";
    if (!width) {
      // The skipped pixels go with the local memory, so that a later run can
      // read its picture.
      hostGsSetPicture(true);
      hostGsReset();
      return {};
    }
    const HostImage display = hostGsReadDisplay();
    // Named by the test too: test programs run side by side.
    const std::string path = ::testing::TempDir() + level + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
    EXPECT_TRUE(hostWritePng(path, display));
    int w = 0, h = 0;
    std::vector<uint32_t> px = readPng(path, w, h);
    EXPECT_EQ(w, 512);
    *width = w;
    return px;
  }
  // The engine started as main starts it, then body, on the game's main thread.
  HostRunEnd boot(const std::function<void()>& body) {
    return hostKernelRunMain([&] {
      engineInit(std::bit_cast<float>(kCoreMasterVolumeBits));
      body();
    });
  }

  std::unique_ptr<MountedDisc> mounted;
  LogCapture quiet;  // the game's own lines stay out of the test report
};
