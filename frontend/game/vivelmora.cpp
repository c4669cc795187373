/*
 * Runs the online lobby from start to finish. velmora_main creates the object, Init opens the
 * devices, loads the scene files and prepares the windows, and Process then runs one frame per
 * call until it returns the lobby window's code. Ending is gradual: End clears the running flag
 * and starts a fade, and Process goes on until the fade is complete or a frame limit is reached.
 * The terms window is put up as a child of the lobby window and taken down again, and focusWindow
 * records which of the two is in front.
 */
#include "frontend/game/vivelmora.h"

#include "frontend/game/vilauncher.h"

#include <cstring>

#include "frontend/core/files/vicsffile.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/base/viimage.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/sound/visound.h"
#include "frontend/core/base/vistring.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/game/vilobbytext.h"
#include "frontend/ui/viguiobject.h"
#include "frontend/ee_support_dll/vinetctl.h"
#include "platform/log.h"
#include "platform/session.h"

namespace {

// Two vertical blanks, as the start-up waits between its steps so that
// what it printed reaches the screen's log before the next step.
void twoBlanks() {
  VIEEWaitVBlanks(2);
}

// Only the length of a secret reaches the log.
void maskSecret(char* out, int size, const char* secret) {
  int n = 0;
  // Stops after size - 1 stars to leave room for the terminator; a null secret gives an empty
  // text.
  for (; secret && secret[n] && n < size - 1; ++n) out[n] = '*';
  out[n] = 0;
}

}  // namespace

const char* const VIVelmora::kSceneFiles[kSceneFileCount] = {
    "data2\\ArialUI.csf", "data2\\ui.csf", "data2\\statui.csf", "data2\\pregame.csf", "data2\\conuipal.csf"};

int VIVelmora::Init(int modeIn, const char* descriptionIn, char* userIn, char* passwordIn,
                    const char* playerNameIn, const char* classNameIn, int levelIn) {
  mode = modeIn;
  stopEulaRequest = 0;
  VIString::strcpy8(description, sizeof description, descriptionIn ? descriptionIn : "");
  focusWindow = nullptr;
  hostPrintf("velmora::init()\n");
  twoBlanks();
  VIString::strcpy8(user, sizeof user, userIn ? userIn : "");
  VIString::strcpy8(password, sizeof password, passwordIn ? passwordIn : "");
  {
    char masked[kAccountBytes];
    maskSecret(masked, sizeof masked, password);
    hostPrintf("%s, %s\n", user, masked);
  }
  twoBlanks();
  std::memset(playerName, 0, sizeof playerName);
  std::memset(className, 0, sizeof className);
  if (playerNameIn) VIString::strcpy8(playerName, sizeof playerName, playerNameIn);
  if (classNameIn) VIString::strcpy8(className, sizeof className, classNameIn);
  level = levelIn;

  pad.Init(0, 0);
  keyboard.Init();
  running = 1;
  hostPrintf("Pad/Kb init\n");
  twoBlanks();

  // Raised before the raster starts, so that Free does its work after any failure below; without
  // the flag Free returns at once.
  started = true;
  if (raster.Init(nullptr, 640, 512, 0) != 0) {
    hostPrintf("raster init failed\n");
    return -1;
  }
  hostPrintf("Raster Init\n");
  twoBlanks();
  // A picture chosen at random stays on the display while the files load.
  VIDisplayLoadingScreen(false);
  hostPrintf("Loading Screen\n");
  twoBlanks();

  if (collide.Init() != 0 || dictionary.Init(0) != 0) return -1;
  if (soundDevice.Init() != 0 || soundDevice.Connect() != 0) return -1;
  if (scene.Init(static_cast<long>(VITimer::GetTime()), dictionary, &raster, &soundDevice, collide) != 0) return -1;
  if (ui.Init(&raster, &soundDevice, &dictionary) != 0) return -1;
  VISetWindowUI(&ui);
  hostPrintf("Here, ui = %i\n", 1);

  VIESFParseInstall();
  // Each file gets a fresh parser and container, but all of them go into the one scene.
  for (const char* file : kSceneFiles) {
    VIESFParse parser;
    VICSFFile container;
    if (container.Parse(file, parser, scene) != 0) {
      hostPrintf("cannot read %s\n", file);
      return -1;
    }
  }
  soundDevice.Flush();

  scene.SetTimeOfDay(12.0f);
  raster.SetWireframe(0);
  raster.SetClearColor(VIColor32F(0.0f, 0.0f, 0.0f, 1.0f));
  spare = 0;

  windowManager.Init(&pad, &keyboard);
  lobbyWindow.SetAppPtr(static_cast<VILobbyApp*>(this));
  // The account is given to the window before its Init, and Process reads it back from there when
  // the lobby ends.
  lobbyWindow.SetVelmoraName(user);
  lobbyWindow.SetPassword(password);
  lobbyWindow.Init();

  unsigned short connecting[kConnectingChars];
  VIString::snprintf16(connecting, kConnectingChars, "Connecting to the lobby service at %s ...", "lobby.fourfold.test");
  termsWindow.SetAppPtr(static_cast<VILobbyApp*>(this));
  if (termsWindow.Init() != 0) return -1;
  // Counted in 16-bit units without the terminator, the same measure ReceiveEula uses for the text
  // that comes later.
  int length = 0;
  while (connecting[length]) ++length;
  termsWindow.SetText(connecting, length);

  // Only the lobby window is put up here; the terms window has no parent until DoEula adds it.
  windowManager.SetRoot(&lobbyWindow);
  lobbyWindow.SetFocus(&lobbyWindow, true);

  if (fader.Init(&raster, &dictionary, 1.0f) != 0) return -1;
  fader.Begin(0.0f, 0.5f);
  return 0;
}

void VIVelmora::giveLobbyTheFocus() {
  // The two records of the focus change together: StopEula tests focusWindow, while SetFocus acts
  // on the windows themselves.
  focusWindow = &lobbyWindow;
  lobbyWindow.SetFocus(&lobbyWindow, true);
}

int VIVelmora::Process() {
  // StopEula only leaves a request, which is carried out here before this frame's window update.
  // The focus moves to the lobby first, so it does not stay on a window that is being removed.
  if (stopEulaRequest && termsWindow.shown) {
    termsWindow.shown = 0;
    giveLobbyTheFocus();
    lobbyWindow.RemoveChild(&termsWindow);
  }
  // Cleared even when the terms were not shown, so an old request cannot close terms put up later.
  stopEulaRequest = 0;
  soundDevice.Process();
  const VIVect3 origin(0.0f, 0.0f, 0.0f);
  camera.Init(raster, origin, origin, 55.0f, 1.25f, 0.1f, 1000.0f);
  raster.BeginScene();
  scene.SetTime(static_cast<long>(VITimer::GetTime()));
  VIVect3 eye(0.0f, 0.0f, 1.0f), target(0.0f, 0.0f, -1.0f);
  camera(eye, target);
  previousPadRecord = padRecord;
  pad.Read(padRecord);
  scene.Render(camera);
  windowManager.Update();
  fader.Update();
  raster.EndScene();

  bool finished = false;
  if (!running) {
    // Frames are counted only after End has cleared the running flag. The limit finishes the lobby
    // even if the fade has not reached level 1, so leaving does not depend on the fader alone.
    ++endFrames;
    if (fader.Level() >= 1.0f || endFrames >= kEndFrames) {
      finished = true;
      focusWindow = nullptr;
      lobbyWindow.SetFocus(nullptr, true);
    }
  }
  if (!finished) return 0;
  // Fetched while the window still exists; these texts replace the ones Init was given.
  VIString::strcpy8(user, sizeof user, lobbyWindow.GetVelmoraName());
  VIString::strcpy8(password, sizeof password, lobbyWindow.GetPassword());
  // velmora_main keeps calling Process for as long as it gets 0, so the lobby window must hold a
  // non-zero code by now.
  return lobbyWindow.GetReturnCode();
}

void VIVelmora::Free() {
  if (!started) return;
  started = false;
  // The run can end with the terms still up, so that window leaves its parent before it is freed.
  // The root and the focus are cleared next, ahead of the devices the windows work with.
  if (termsWindow.GetParent()) termsWindow.GetParent()->RemoveChild(&termsWindow);
  termsWindow.Free();
  windowManager.SetRoot(nullptr);
  VIWnd::mFocus = nullptr;
  ui.Close();
  VISetWindowUI(nullptr);
  scene.Clear();
  soundDevice.Close();
  dictionary.Clear();
  collide.Close();
  fader.Free();
  raster.Close();
  VIGUIObject::CleanUp();
  windowManager.Free();
  keyboard.Free();
}

void VIVelmora::DoEula() {
  // The three records are set together: the parent link makes the window part of the lobby's tree,
  // focusWindow lets StopEula act, and shown lets Process carry the request out.
  lobbyWindow.AddChild(&termsWindow);
  focusWindow = &termsWindow;
  termsWindow.shown = 1;
  termsWindow.SetFocus(&termsWindow, true);
}

void VIVelmora::StopEula() {
  // Does nothing unless the terms are in front. After EulaComplete focusWindow is the lobby or
  // null, so a late call has no effect.
  if (focusWindow == &termsWindow) stopEulaRequest = 1;
}

void VIVelmora::ReceiveEula(int result, const unsigned short* text, int length) {
  // A failed result, a negative length or a failed allocation leaves the window with the text it
  // has.
  if (result != 0 || length < 0) return;
  auto* copy = static_cast<unsigned short*>(VIMemAlloc((static_cast<size_t>(length) + 1) * sizeof(unsigned short)));
  if (!copy) return;
  // Tabs, 9, become spaces, 32: the units 65, 9, 66 come out as 65, 32, 66 and a closing 0. A null
  // text gives zeros for the whole length.
  for (int i = 0; i < length; ++i) copy[i] = text && text[i] == 9 ? 32 : (text ? text[i] : 0);
  copy[length] = 0;
  // The copy is handed over and not freed here; newText is raised only once the text is in place.
  termsWindow.SetPendingText(copy, length);
  termsWindow.newText = 1;
}

void VIVelmora::EulaComplete(unsigned char accepted) {
  // Only the value 1 accepts. Any other starts the end of the lobby with code 2, and Process still
  // runs frames until the fade is over.
  if (accepted == 1) {
    termsWindow.shown = 0;
    giveLobbyTheFocus();
  } else {
    End();
    focusWindow = nullptr;
    lobbyWindow.SetFocus(nullptr, true);
    lobbyWindow.SetReturnCode(2);
  }
  // Either way the focus has already left the terms window, so it can be removed.
  lobbyWindow.RemoveChild(&termsWindow);
}

void VIVelmora::End() {
  // Process sees the cleared flag and starts counting. A second call begins the fade again but
  // does not reset endFrames, so the frame limit still holds.
  running = 0;
  fader.Begin(1.0f, 0.5f);
}

int VIVelmora::RepeatSound(const char* name, float volume) {
  int slot = -1;
  // The sound is looked up by the hash of its name; a null or unknown name gives 0 and nothing
  // plays.
  if (!name || !dictionary.FindTyped(VIHashResourceID(name), VIResourceSound, slot)) return 0;
  VISound* sound = soundDevice.Sound(slot);
  if (!sound) return 0;
  // Repeating is set before Play, and only on a sound that AsXm gives as music; others play as
  // they are.
  if (VIXm* music = sound->AsXm()) music->SetRepeat(1);
  const int handle = soundDevice.Play(slot, 127, VISOUNDCLASS_EFFECT);
  // A negative handle from Play is returned as it is, with no volume set.
  if (handle >= 0) soundDevice.SetVolume(handle, volume);
  return handle;
}

bool VIVelmora::CheckSound(int voice) { return soundDevice.IsPlaying(voice); }

void VIVelmora::ConsolePrint(const char* text) {
  VIGUIDialog* dialog = lobbyWindow.Dialog();
  if (!dialog) return;
  // Show is given no text, and SetText fills it in afterwards. Without a dialog the message is
  // dropped.
  dialog->Show("Message", nullptr);
  dialog->SetText(text, false);
}

void VIVelmora::ConsolePrint(const unsigned short* text) {
  VIGUIDialog* dialog = lobbyWindow.Dialog();
  if (!dialog) return;
  dialog->Show("Message", nullptr);
  dialog->SetText(text, false);
}

namespace {

// Set once Init has succeeded and cleared before Free, so VIRunningVelmora does not hand out an
// object that is half started or half taken down.
VIVelmora* gRunningVelmora = nullptr;
void resetRunningVelmora() { gRunningVelmora = nullptr; }
VIConstructorEntry runningVelmoraAtEntry(&resetRunningVelmora);

}  // namespace

VIVelmora* VIRunningVelmora() { return gRunningVelmora; }

int velmora_main(int mode, const char* description, char* user, char* password, const char* playerName,
                 const char* className, int level) {
  hostPrintf("creating VIVelmora...\n");
  auto* velmora = new VIVelmora();
  hostPrintf("created VIVelmora\n");
  twoBlanks();
  if (velmora->Init(mode, description, user, password, playerName, className, level) < 0) {
    velmora->Free();
    delete velmora;
    return -1;
  }
  gRunningVelmora = velmora;
  int code = 0;
  // Each frame of the lobby is one of the run's frames (the host may end
  // the run after a number of them).
  while ((code = velmora->Process()) == 0) hostSessionFrameDone();
  gRunningVelmora = nullptr;
  velmora->Free();
  delete velmora;
  // Code 2, which refused terms set, becomes 1 and any other code 0; -1 is kept for a failed
  // start.
  return code == 2 ? 1 : 0;
}
