// The lobby program's application object: it owns the front end's engine
// for the visit (renderer, collision, dictionary, sound, scene, user
// interface, fader, pad, keyboard, window manager), reads the lobby's scene
// files, and shows the lobby-page window as the root and the terms window as
// its child while the terms are on screen. Its caller runs Init once,
// Process once per displayed frame until it returns an exit code (1: a
// network game starts, 2: the user went back), then Free.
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
#include "frontend/game/viwndgenericrenderer.h"
#include "frontend/ui/viui.h"
#include "frontend/ui/viwindowmanager.h"
#include "frontend/ui/viwndeula.h"
#include "gamecore/net/vikeyboard.h"

class VIVelmora : public VILobbyApp {
 public:
  static constexpr int kDescriptionBytes = 1024;
  static constexpr int kAccountBytes = 256;
  static constexpr int kNameBytes = 64;
  static constexpr int kConnectingChars = 2048;
  // Frames Process may still run after End before it returns regardless of
  // the fade.
  static constexpr int kEndFrames = 16;
  static constexpr int kSceneFileCount = 5;
  static const char* const kSceneFiles[kSceneFileCount];

  VIVelmora() = default;
  ~VIVelmora() override = default;
  VIVelmora(const VIVelmora&) = delete;
  VIVelmora& operator=(const VIVelmora&) = delete;

  int Init(int mode, const char* description, char* user, char* password, const char* playerName,
           const char* className, int level);
  int Process();
  void Free();

  void DoEula() override;
  void StopEula() override;
  void ReceiveEula(int result, const unsigned short* text, int length) override;
  void EulaComplete(unsigned char accepted) override;
  void End() override;
  int RepeatSound(const char* name, float volume);
  bool CheckSound(int voice);
  void ConsolePrint(const char* text);
  void ConsolePrint(const unsigned short* text);

  int GetMode() const override { return mode; }
  const char* GetDescription() const override { return description; }
  const char* GetPlayerName() const override { return playerName; }
  const char* GetClassName() const override { return className; }
  int GetLevel() const override { return level; }
  int PadState() const override { return pad.LastState(); }
  void SetFocusWindow(VIWnd* window) override { focusWindow = window; }

  const char* GetUserName() const { return user; }
  const char* GetUserPassword() const { return password; }
  int IsRunning() const { return running; }
  VIWnd* FocusWindow() const { return focusWindow; }
  VIWndGenericRenderer& LobbyWindow() { return lobbyWindow; }
  VIWndEula& TermsWindow() { return termsWindow; }
  VIWindowManager& Windows() { return windowManager; }
  VIScene& Scene() { return scene; }
  VIFader& Fader() { return fader; }
  VIRaster& Raster() { return raster; }

 private:
  void giveLobbyTheFocus();

  int mode = 0;
  char description[kDescriptionBytes] = {};
  char user[kAccountBytes] = {};
  char password[kAccountBytes] = {};
  VIRaster raster;
  VICollide collide;
  VICamera camera;
  VIDictionary dictionary;
  VISoundDevice soundDevice;
  VIScene scene;
  VIUI ui;
  VIFader fader;
  int32_t running = 0;
  VIPad pad;
  VIKeyboard keyboard;
  VIConsolePad padRecord{};
  VIConsolePad previousPadRecord{};
  int32_t spare = 0;
  VIWindowManager windowManager;
  VIWnd* focusWindow = nullptr;
  VIWndGenericRenderer lobbyWindow;
  VIWndEula termsWindow;
  int32_t stopEulaRequest = 0;
  char playerName[kNameBytes] = {};
  char className[kNameBytes] = {};
  int32_t level = 0;
  // Frames run since the first one after End; never reset within a visit.
  int32_t endFrames = 0;
  bool started = false;
};

// The lobby application velmora_main is running, or null (for the host's
// pad scripts, pictures and tests).
VIVelmora* VIRunningVelmora();

// Runs the lobby from Init to Free: -1 when Init fails, 1 when the lobby
// ended with code 2 (back), 0 otherwise.
int velmora_main(int mode, const char* description, char* user, char* password, const char* playerName,
                 const char* className, int level);
