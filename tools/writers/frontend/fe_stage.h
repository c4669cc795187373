// A stage for the online front end's screens without the game: a disc folder
// mounted, the front end's engine started on the virtual clock as its
// programs start it (renderer, dictionary, sound device connected to the
// sound server of the disc, scene with the disc's UI scene files, UI
// service, window manager over the first controller and the USB keyboard),
// and frames run one field each, with what they show and play recorded.
// For the screen runner (tools/cli/screens.cpp) and the GUI tests
// (tests/frontend/gui_harness.h).
//
// A frame is what the front end's application does once a field: a renderer
// frame around VIWindowManager::Update (keys to the focus window, the window
// tree drawn), then the sound device's step, which sends the commands the
// frame queued; UI sounds among them are recorded with the frame. One field
// is about 19.66 counts of the front end's clock (VITimer).
//
// Input changes between frames: the controller's buttons and sticks are
// set through the host's pad service and read by the window manager through
// the console layer's pad; keyboard events are pushed to the host's keyboard
// and read through the core's keyboard reader, one a frame.
//
// Scripts drive a stage from text, one step a line, '#' starts a comment:
//   frames N               N frames with the input as it stands
//   press BUTTON...        buttons down (no frame runs)
//   release BUTTON...      buttons up (no frame runs)
//   tap BUTTON [N]         N times (1): a frame with it down, a frame with it up
//   hold BUTTON N          down for N frames, then a frame with it up
//   stick left|right X Y   a stick's position, 0-255 each, 128 the centre
//   notready N             the controller pulled out for N frames, then back
//   key [shift] [caps] NAME
//                          a keyboard key down in one frame, up in the next,
//                          with shift held and caps lock on as given: enter,
//                          left, right, up, down, escape, space, backspace or
//                          one letter or digit
//   png NAME               the picture on screen now, handed to the caller
// Buttons are cross, circle, square, triangle, up, down, left, right, start,
// select, l1, r1, l2, r2, l3, r3.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gs.h"
#include "platform/input/pad.h"

class VIRaster;
class VIDictionary;
class VIScene;
class VIUI;
class VISoundDevice;
class VIWindowManager;
class VIPad;
class VIKeyboard;
class VICollide;

namespace toolwriters {

// The main-memory heap the front end's storage comes from in tests and
// tools: laid out at the first call in a process and kept (blocks that a
// test framework takes while it is on must stay valid).
void frontEndHeapOnce(uint32_t address, int bytes);

struct StageOptions {
  std::string discFolder;
  // The front end's scene files, read in this order when the disc has them.
  std::vector<std::string> sceneFiles = {"data2\\ArialUI.csf", "data2\\ui.csf", "data2\\setup.csf"};
  // The default language (VILanguage id) the word list is read in.
  int language = 0;
  // The heap of the front end's storage (see frontEndHeapOnce).
  uint32_t heapAddress = 0x800000;
  int heapBytes = 0x800000;
  // false: only the host (disc, kernel, pad, keyboard, heap), for a front-end
  // program that starts its own engine on the stage's main thread.
  bool engine = true;
};

// A UI sound the frame played: its row of the UI sound table and its
// volume (0 to 1).
struct StageSound {
  uint64_t frame = 0;
  int id = 0;
  float volume = 0.0f;
  bool operator==(const StageSound& o) const { return frame == o.frame && id == o.id; }
};

class FrontEndStage {
 public:
  FrontEndStage();
  ~FrontEndStage();
  FrontEndStage(const FrontEndStage&) = delete;
  FrontEndStage& operator=(const FrontEndStage&) = delete;

  // False with a reason when the disc cannot be mounted, lacks the word
  // list or a name table, or the engine does not start.
  bool start(const StageOptions& options, std::string* error);
  // Ends what start began; the destructor calls it.
  void stop();
  bool running() const { return mRunning; }

  // Runs fn on the front end's main thread (calls that may wait on the
  // clock, such as a window's set-up, belong there).
  void run(const std::function<void()>& fn);

  // ---- frames ----
  void frames(int n);
  void frame() { frames(1); }
  // Frames run since start.
  uint64_t frameCount() const { return mFrames; }

  // ---- input ----
  void press(uint16_t buttons);
  void release(uint16_t buttons);
  void tap(uint16_t button, int times = 1);
  void hold(uint16_t button, int frames);
  void stick(bool left, uint8_t x, uint8_t y);
  void notReady(int frames);
  // A keyboard key by its USB usage id, with the modifier keys held and the
  // lock lights on (platform/input/keyboard.h): down in one frame, up in the next.
  void key(uint8_t usage, uint8_t modifiers = 0, uint8_t leds = 0);

  // Called in each frame after the window tree is drawn, before the frame
  // is sent to the GS (the renderer's packets of the frame are still there,
  // from its buffer's start, unless a full buffer went out early).
  std::function<void()> onDrawn;

  // ---- output ----
  // The UI sounds played since the last call.
  std::vector<StageSound> takeSounds();
  // What the display shows: the frame before the last one run (the
  // renderer sends a frame's drawing after its flip, into the other buffer).
  HostImage picture() const;

  // Runs a script; onPng gets each "png" step's name. False with the line's
  // reason on a bad line (the steps before it have run).
  bool runScript(const std::string& script, const std::function<void(const std::string&)>& onPng,
                 std::string* error);
  // A button's bit by its script name; 0 for none.
  static uint16_t buttonNamed(const std::string& name);
  // A key's USB usage id by its script name; 0 for none.
  static uint8_t keyNamed(const std::string& name);

  // ---- the engine ----
  VIRaster& raster() { return *mRaster; }
  VIDictionary& dictionary() { return *mDictionary; }
  VIScene& scene() { return *mScene; }
  VIUI& ui() { return *mUI; }
  VISoundDevice& sound() { return *mSound; }
  VIWindowManager& windows() { return *mWindows; }

 private:
  void oneFrame();
  void primePad();
  void collectSounds();
  bool startEngine(const StageOptions& options, std::string* error);

  bool mRunning = false;
  uint8_t mSavedWrapper = 0;
  uint64_t mFrames = 0;
  HostPadInput mInput;
  std::unique_ptr<VIRaster> mRaster;
  std::unique_ptr<VIDictionary> mDictionary;
  std::unique_ptr<VICollide> mCollide;
  std::unique_ptr<VISoundDevice> mSound;
  std::unique_ptr<VIScene> mScene;
  std::unique_ptr<VIUI> mUI;
  std::unique_ptr<VIPad> mPad;
  std::unique_ptr<VIKeyboard> mKeyboard;
  std::unique_ptr<VIWindowManager> mWindows;
  // Sound memory address of each UI sound's wave, by UI sound id.
  std::vector<std::pair<uint32_t, int>> mSoundAddresses;
  std::vector<StageSound> mSounds;
};

}  // namespace toolwriters
