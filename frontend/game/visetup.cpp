/*
 * Runs the network set-up screens from start to finish. setup_main creates the program, starts it
 * with Init, calls Process once a frame until it gives an outcome, then frees it and turns the
 * outcome into its own result. Process does its window work between beginFrame and endFrame, and
 * moves from the legal notice to the title menu when the focus is let go. The MainLoop methods run
 * the same two halves for code that has to wait, and also watch the network state. Init marks each
 * part as started so that Free can undo a start that stopped part-way.
 */
#include "frontend/game/visetup.h"

#include "frontend/core/files/vicsffile.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/base/viimage.h"
#include "frontend/core/fx/visplashfx.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/ee_support_dll/vinetctl.h"
#include "frontend/game/vigameoptions.h"
#include "frontend/game/vilauncher.h"
#include "frontend/ui/viwndconnect.h"
#include "frontend/ui/viwndmcerr.h"
#include "platform/log.h"
#include "platform/session.h"

namespace {

constexpr int kNetStateDetached = 0;
constexpr int kNetStateProviderLost = 5;
constexpr int kDriverAttempts = 25;
constexpr int kPromptGiveUp = 3;

// Set as one of Init's last steps and cleared in Free, so it stays null while Init is at work and
// after it has failed.
VIPad* gSetupPad = nullptr;
void resetSetupStatics() { gSetupPad = nullptr; }
VIConstructorEntry setupStatics(&resetSetupStatics);

}  // namespace

VIPad* VISetupPad() { return gSetupPad; }

const char* const VISetup::kSceneFiles[kSceneFileCount] = {"data2\\ArialUI.csf", "data2\\ui.csf",
                                                           "data2\\conuipal.csf", "data2\\statui.csf",
                                                           "data2\\setup.csf"};

int VISetup::Init(int loadOptions) {
  hostPrintf("INIT\n");
  if (pad.Init(0, 0) != 0) return -1;
  // Each flag is raised before its own start call, not after it, so Free also closes a part whose
  // start failed. The pad has no flag because Free closes it in every case.
  rasterStarted = true;
  if (raster.Init(nullptr, 640, 512, 1) != 0) return -1;
  collideStarted = true;
  if (collide.Init() != 0) return -1;
  dictionaryStarted = true;
  if (dictionary.Init(0) != 0) return -1;
  soundStarted = true;
  if (soundDevice.Init() != 0 || soundDevice.Connect() != 0) return -1;
  sceneStarted = true;
  if (scene.Init(static_cast<long>(VITimer::GetTime()), dictionary, &raster, &soundDevice, collide) != 0) return -1;
  if (loadOptions) VIGetGameOptions()->Load();
  uiStarted = true;
  if (ui.Init(&raster, &soundDevice, &dictionary) != 0) return -1;
  VISetWindowUI(&ui);

  VIESFParseInstall();
  for (int i = 0; i < kSceneFileCount; ++i) {
    if (i == 1) VIDisplayLoadingScreen(true);
    VIESFParse parser;
    VICSFFile container;
    if (container.Parse(kSceneFiles[i], parser, scene) != 0) {
      hostPrintf("cannot read %s\n", kSceneFiles[i]);
      return -1;
    }
  }
  soundDevice.Flush();
  scene.SetTimeOfDay(12.0f);
  raster.SetWireframe(0);
  raster.SetClearColor(VIColor32F(0.0f, 0.0f, 0.0f, 1.0f));
  splashStarted = true;
  if (VISplashFxInit(&raster, &dictionary) != 0) return -1;

  windowsStarted = true;
  windowManager.Init(&pad, nullptr);
  // The title gets this object through its VISetupPadSource base, whose PadState gives the pad's
  // last state.
  title.SetAppPtr(static_cast<VISetupPadSource*>(this));
  if (title.Init(&scene) != 0 || legal.Init() != 0 || language.Init() != 0 || presents.Init() != 0 ||
      terms.Init() != 0)
    return -1;

  // Stage 0 is the legal notice; Process sets 3 when the title menu takes over.
  stage = 0;
  windowManager.SetRoot(&legal);
  legal.SetFocus(&legal, true);
  faderStarted = true;
  if (fader.Init(&raster, &dictionary, 1.0f) != 0) return -1;
  fader.Begin(0.0f, 0.5f);
  fadePending = 1;
  gSetupPad = &pad;
  return 0;
}

void VISetup::beginFrame() {
  const VIVect3 origin(0.0f, 0.0f, 0.0f);
  camera.Init(raster, origin, origin, 55.0f, 1.25f, 0.1f, 1000.0f);
  VIVect3 eye(0.0f, 0.0f, 1.0f), target(0.0f, 0.0f, -1.0f);
  camera(eye, target);
  raster.BeginScene();
  scene.SetTime(static_cast<long>(VITimer::GetTime()));
  previousPadRecord = padRecord;
  pad.Read(padRecord);
  soundDevice.Process();
  scene.Render(camera);
}

void VISetup::endFrame() {
  fader.Update();
  raster.EndScene();
  // At least 18 ms of the front end's clock between frame ends; the wait
  // lets the host's clock move on instead of spinning on it.
  while (VITimer::GetTime() < frameEnd + kFrameMs) VIEEWaitVBlanks(1);
  // Taken after the wait, so the next 18 units count from the actual end: a frame that ends at
  // 1000 keeps the next from ending before 1018.
  frameEnd = VITimer::GetTime();
  hostSessionFrameDone();
}

int VISetup::Process() {
  beginFrame();
  int outcome = kVISetupGoesOn;
  bool focused = true;
  // A title that is done skips the window update, but the frame is still ended below because
  // beginFrame has opened the scene.
  if (title.Done()) {
    VIWnd::mFocus = nullptr;
    outcome = kVISetupLeave;
  } else {
    // The focus counts as lost when the manager's update gives 0 or no window holds it; either one
    // moves the program on below.
    focused = windowManager.Update() != 0 && VIWnd::GetFocus() != nullptr;
  }
  endFrame();
  if (outcome != kVISetupGoesOn || focused) return outcome;
  if (stage == 0) {
    // The legal notice has let go: the title menu comes in from black.
    stage = 3;
    fader.Begin(1.0f, 0.0f);
    windowManager.SetRoot(&title);
    title.SetFocus(&title, true);
    fader.Begin(0.0f, 0.5f);
    StartAmbientSoundtrack();
    return kVISetupGoesOn;
  }
  // Reached once the title has lost the focus. Selection 0 ends the program at once. Any other
  // starts a fade out, once only thanks to fadePending, and later frames come back here until the
  // level reaches 1.
  if (title.Selection() == 0) return kVISetupConnected;
  if (fadePending) {
    fadePending = 0;
    fader.Begin(1.0f, 0.5f);
    return kVISetupGoesOn;
  }
  // The title may have finished during this frame's window update, after the test at the top.
  if (title.Done()) return kVISetupLeave;
  return fader.Level() >= 1.0f ? kVISetupNetworkConfiguration : kVISetupGoesOn;
}

int VISetup::MainLoopBegin() {
  beginFrame();
  return windowManager.Update();
}

int VISetup::MainLoopEnd() {
  endFrame();
  // Zeroed first, so state bytes the call did not fill would read as 0, which is handled as
  // detached.
  uint8_t status[kVINetStatusBytes] = {};
  ezNetCtlGetStatus(status);
  const int state = status[kVINetStatusStateOffset] | status[kVINetStatusStateOffset + 1] << 8 |
                    status[kVINetStatusStateOffset + 2] << 16 | status[kVINetStatusStateOffset + 3] << 24;
  if (state == kNetStateDetached) {
    title.NotifyDetached();
    return -1;
  }
  if (state == kNetStateProviderLost) {
    title.NotifyIspLost();
    return -1;
  }
  return 0;
}

int VISetup::MainLoop() {
  const int first = MainLoopBegin();
  // The second half runs whatever the first one gave, as a frame once begun has to be ended. A
  // lost network overrides the first half's result.
  return MainLoopEnd() < 0 ? -1 : first;
}

int VISetup::HandleMemCardAbnormal() {
  McErrSyncSet(VIVect2I(320, 224), 4);
  int answer = 0;
  // Frames keep running while the answer is 0, so the pad is read and the scene rendered during
  // the prompt.
  do {
    MainLoopBegin();
    answer = McErrSyncIdle(&pad);
    MainLoopEnd();
  } while (answer == 0);
  if (answer == kPromptGiveUp) return -1;
  for (int i = 0; i < 4; ++i) MainLoop();
  return 0;
}

// Takes the parts down in the reverse of Init's order, so each one goes while those it was started
// with are still open. The flags drop at the end, and a second call finds only the pad to close.
void VISetup::Free() {
  StopAmbientSoundtrack();
  if (faderStarted) fader.Free();
  if (windowsStarted) {
    // The manager and the focus pointer let go of the windows before these are freed, so neither
    // is left pointing at one.
    windowManager.SetRoot(nullptr);
    VIWnd::mFocus = nullptr;
    terms.Free();
    presents.Free();
    language.Free();
    legal.Free();
    title.Free();
    windowManager.Free();
  }
  if (splashStarted) VISplashFxFree();
  if (uiStarted) {
    ui.Close();
    VISetWindowUI(nullptr);
  }
  if (sceneStarted) scene.Clear();
  if (soundStarted) soundDevice.Close();
  if (dictionaryStarted) dictionary.Clear();
  if (collideStarted) collide.Close();
  if (rasterStarted) raster.Close();
  pad.Close();
  gSetupPad = nullptr;
  rasterStarted = collideStarted = dictionaryStarted = soundStarted = sceneStarted = uiStarted = splashStarted =
      windowsStarted = faderStarted = false;
}

int setup_main() {
  auto* setup = new VISetup();
  initEzNetCnf();
  LoadIrxRetry("DEV9.IRX", 0, nullptr, kDriverAttempts);
  preparePowerOff();
  const int ret = setup->Init(1);
  hostPrintf("ret = %i\n", ret);
  if (ret < 0) {
    // What Init started is given back before the lobby starts its own.
    setup->Free();
    delete setup;
    return -1;
  }
  int outcome = kVISetupGoesOn;
  while ((outcome = setup->Process()) == kVISetupGoesOn) {
  }
  setup->Free();
  exitEzNetCnf();
  hostPrintf("deleting setup\n");
  delete setup;
  // Outcome 3, connected, has no line of its own and comes out as 0.
  if (outcome == kVISetupNetworkConfiguration) return 2;
  if (outcome == kVISetupLeave) return 4;
  return 0;
}
