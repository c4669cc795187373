// The network set-up program the front end runs when no network interface
// is up: it loads the network adapter's driver, loads the options record
// from the memory card, shows the legal notice and then the online title
// menu, whose window brings the network up. Its result tells the entry
// whether to go on to the lobby, to start the console's network
// configuration program, or to go back to the game.
#pragma once

#include <cstdint>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/render/vifader.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sound/visounddevice.h"
#include "frontend/ee_support_dll/viglobalee.h"
#include "frontend/ui/vifont.h"
#include "frontend/ui/viui.h"
#include "frontend/ui/viwindowmanager.h"
#include "frontend/ui/viwndeula.h"
#include "frontend/ui/viwndlanguage.h"
#include "frontend/ui/viwndlegal.h"
#include "frontend/ui/viwndsplash.h"

// Outcomes of one frame of the program (0 while it goes on).
enum VISetupOutcome {
  kVISetupGoesOn = 0,
  kVISetupNetworkConfiguration = 2,
  kVISetupConnected = 3,
  kVISetupLeave = 4,
};

class VISetup : public VISetupPadSource {
 public:
  static constexpr int kSceneFileCount = 5;
  static const char* const kSceneFiles[kSceneFileCount];
  // The least time from one frame's end to the next, in front-end clock units.
  static constexpr uint64_t kFrameMs = 18;

  VISetup() = default;
  ~VISetup() override = default;
  VISetup(const VISetup&) = delete;
  VISetup& operator=(const VISetup&) = delete;

  // 0, or -1 on any failure (what was started stays for Free).
  int Init(int loadOptions);
  // One frame: 0 while the program goes on, else 2 (network configuration
  // chosen), 3 (connected) or 4 (leave).
  int Process();
  void Free();
  void StartAmbientSoundtrack() {}
  void StopAmbientSoundtrack() {}
  // One frame in two halves, for waits that must keep frames running.
  int MainLoopBegin();
  int MainLoopEnd();
  int MainLoop();
  // The memory-card prompt run to its answer: -1 when it answered 3, else 0.
  int HandleMemCardAbnormal();

  int PadState() const override { return pad.LastState(); }

  int Stage() const { return stage; }
  int FadePending() const { return fadePending; }
  VIWndSplash& Title() { return title; }
  VIWndLegal& Legal() { return legal; }
  VIWindowManager& Windows() { return windowManager; }
  VIFader& Fader() { return fader; }
  VIRaster& Raster() { return raster; }

 private:
  // The first half of a frame: camera, scene time, pad, sound, scene.
  void beginFrame();
  // The second half: fader, the renderer's frame end and the pacing wait.
  void endFrame();

  VIRaster raster;
  VICollide collide;
  VICamera camera;
  VIDictionary dictionary;
  VISoundDevice soundDevice;
  VIScene scene;
  VIFont font;
  VIUI ui;
  VIFader fader;
  VIPad pad;
  VIConsolePad padRecord{};
  VIConsolePad previousPadRecord{};
  VIWindowManager windowManager;
  VIWndSplash title;
  VIWndPresents presents;
  VIWndLanguage language;
  VIWndEula terms;
  VIWndLegal legal;
  int32_t fadePending = 0;
  int32_t stage = 0;
  uint64_t frameEnd = 0;
  // What Init started, for Free after a failure part-way.
  bool rasterStarted = false, collideStarted = false, dictionaryStarted = false, soundStarted = false,
       sceneStarted = false, uiStarted = false, splashStarted = false, windowsStarted = false, faderStarted = false;
};

// The program from creation to destruction: 2, 4, 0, or -1 when Init failed.
int setup_main();
// The pad of the running set-up program, for its modal helpers (null
// outside the program).
VIPad* VISetupPad();
