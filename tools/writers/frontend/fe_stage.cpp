/*
 * Drives the front end's engine one field at a time on the host platform layer and notes the UI
 * sounds each frame queues. start() resets the host, mounts the disc and builds the engine in
 * order of dependency; stop() takes it all down, even after a start that failed halfway. Input
 * methods change mInput or push keyboard events, which the next oneFrame() picks up through the
 * window manager. Engine work goes through run(), onto the kernel's main thread. runScript() turns
 * text into calls of these same methods.
 */
#include "tools/writers/frontend/fe_stage.h"

#include <cctype>
#include <cstring>
#include <sstream>

#include "frontend/core/math/vicollide.h"
#include "frontend/core/files/vicsffile.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/files/vifile.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/base/vilanguage.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/files/visceneparse.h"
#include "frontend/core/sound/visound.h"
#include "frontend/core/sound/visounddevice.h"
#include "frontend/core/sound/visoundserver.h"
#include "frontend/core/base/vistring.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/ee_support_dll/viglobalee.h"
#include "frontend/game/vigameoptions.h"
#include "frontend/game/vistringtable.h"
#include "frontend/ui/viui.h"
#include "frontend/ui/viwindowmanager.h"
#include "frontend/ui/viguiobject.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/net/vikeyboard.h"
#include "platform/storage/disc.h"
#include "platform/display.h"
#include "platform/dma.h"
#include "platform/feclock.h"
#include "platform/iop/iop_memory.h"
#include "platform/iop/iop_modules.h"
#include "platform/iop/iop_rpc.h"
#include "platform/kernel.h"
#include "platform/input/keyboard.h"
#include "platform/mainmem.h"
#include "platform/iop/sifdma.h"
#include "platform/sound/spu.h"
#include "platform/vif.h"
#include "tools/writers/bytes.h"

namespace toolwriters {

namespace {

bool sHeapReady = false;

// The host's sound side as a fresh I/O processor holds it.
void resetSoundSide() {
  // Used by both start() and stop(): the batch buffers, function index and RPC client are not
  // members of the stage, so their state would otherwise carry over into the next one.
  hostIopReset();
  hostRpcRemoveAllServers();
  hostSifDmaReset();
  hostSpuReset();
  std::memset(sSend, 0, sizeof sSend);
  std::memset(sRecv, 0, sizeof sRecv);
  sFunctionIndex = 0;
  sSifClient = HostRpcClient();
}

bool discHas(const char* name) {
  VIFile f;
  if (f.Open(name, VIFile::ModeRead) != 0) return false;
  f.Close();
  return true;
}

struct ButtonName {
  const char* name;
  uint16_t bit;
};
constexpr ButtonName kButtons[] = {
    {"cross", kHostPadCross}, {"circle", kHostPadCircle}, {"square", kHostPadSquare}, {"triangle", kHostPadTriangle},
    {"up", kHostPadUp},       {"down", kHostPadDown},     {"left", kHostPadLeft},     {"right", kHostPadRight},
    {"start", kHostPadStart}, {"select", kHostPadSelect}, {"l1", kHostPadL1},         {"r1", kHostPadR1},
    {"l2", kHostPadL2},       {"r2", kHostPadR2},         {"l3", kHostPadL3},         {"r3", kHostPadR3},
};

// USB usage ids of the keyboard page.
constexpr uint8_t kUsageA = 0x04, kUsage1 = 0x1E, kUsage0 = 0x27, kUsageEnter = 0x28, kUsageEscape = 0x29,
                  kUsageBackspace = 0x2A, kUsageSpace = 0x2C, kUsageRight = 0x4F, kUsageLeft = 0x50, kUsageDown = 0x51, kUsageUp = 0x52;

}  // namespace

// Later calls return at once whatever they pass, so a second stage with other heap options still
// gets the first one's heap.
void frontEndHeapOnce(uint32_t address, int bytes) {
  if (sHeapReady) return;
  memInit(hostMainMemPointer(address), bytes);
  sHeapReady = true;
}

FrontEndStage::FrontEndStage() = default;

FrontEndStage::~FrontEndStage() { stop(); }

void FrontEndStage::run(const std::function<void()>& fn) { hostKernelRunMain(fn); }

// A running stage is stopped first, which also puts enableMallocWrapper back before its value is
// saved again below.
bool FrontEndStage::start(const StageOptions& options, std::string* error) {
  stop();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  hostKernelInit();
  hostDisplayReset();
  hostGsReset();
  hostDmaReset();
  hostVifReset(HostVif::Vif1);
  hostFeTimerReset();
  hostIopMemoryReset();
  // stop() would return at once here, as mRunning is still false, so the kernel is shut down
  // directly.
  if (!hostDiscMount(options.discFolder)) {
    hostKernelShutdown();
    return fail("cannot mount " + options.discFolder);
  }
  frontEndHeapOnce(options.heapAddress, options.heapBytes);
  mSavedWrapper = enableMallocWrapper;
  enableMallocWrapper = 1;
  // Set before the engine is built, because the stop() that follows a failed start acts only on a
  // running stage.
  mRunning = true;
  mFrames = 0;
  mSounds.clear();
  mInput = HostPadInput();
  hostPadResetDevices();
  hostPadLibInit();
  hostPadPlug(0, 0, HostPadKind::Analog);
  hostKbdReset();
  hostKbdStart();
  hostKbdPlug(true);
  resetSoundSide();
  // Must come before startEngine(), which builds the word list's file name from the default
  // language.
  VILanguage::SetDefault(options.language);
  VIGetGameOptions()->SetDefaults();
  bool ok = false;
  // Without the engine only the sound server module is loaded; mRaster, mWindows and the rest stay
  // null, so frames() and the engine accessors are not for such a stage.
  if (!options.engine) {
    std::string module = std::string("cdrom0:\\MODULES\\") + kVISoundServerModule + ";1";
    run([&] { ok = hostIopLoadModule(module.c_str(), 0, nullptr) >= 0; });
    if (!ok && error) *error = "the disc's sound server does not load";
  } else {
    run([&] { ok = startEngine(options, error); });
  }
  if (!ok) stop();
  return ok;
}

// Runs on the main thread. An early return leaves the parts built so far in their members for
// start() to clear through stop(). The order follows use: the scene is given the dictionary,
// renderer, sound device and mCollide.
bool FrontEndStage::startEngine(const StageOptions& options, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  char words[64];
  std::snprintf(words, sizeof words, "data\\WORDS_%s.TXT", VILanguage::GetName(VILanguage::GetDefault()));
  for (const char* table : {static_cast<const char*>(words), "data\\textures.txt", "data\\UISound.txt"})
    if (!discHas(table)) return fail(std::string("the disc has no ") + table);
  VITimer::Init();
  mPad = std::make_unique<VIPad>();
  if (mPad->Init(0, 0) != 0) return fail("the controller cannot be opened");
  mRaster = std::make_unique<VIRaster>();
  if (mRaster->Init(nullptr) != 0) return fail("the renderer does not start");
  mCollide = std::make_unique<VICollide>();
  mDictionary = std::make_unique<VIDictionary>();
  if (mCollide->Init() != 0 || mDictionary->Init(0) != 0) return fail("the dictionary does not start");
  mSound = std::make_unique<VISoundDevice>();
  mSound->Init();
  std::string module = std::string("cdrom0:\\MODULES\\") + kVISoundServerModule + ";1";
  if (hostIopLoadModule(module.c_str(), 0, nullptr) < 0 || mSound->Connect() != 0)
    return fail("the disc's sound server does not answer");
  mScene = std::make_unique<VIScene>();
  if (mScene->Init(static_cast<long>(VITimer::GetTime()), *mDictionary, mRaster.get(), mSound.get(), *mCollide) != 0)
    return fail("the scene does not start");
  VIESFParseInstall();
  // Scene files are optional, but one that is present and does not parse ends the start.
  for (const std::string& file : options.sceneFiles) {
    if (!discHas(file.c_str())) continue;
    VIESFParse parser;
    VICSFFile container;
    if (container.Parse(file.c_str(), parser, *mScene) != 0) return fail("cannot read " + file);
  }
  mSound->Flush();
  mUI = std::make_unique<VIUI>();
  if (mUI->Init(mRaster.get(), mSound.get(), mDictionary.get()) != 0) return fail("the UI does not start");
  VISetWindowUI(mUI.get());
  // Where each UI sound's wave lies in sound memory, to tell the frame's
  // play commands apart.
  mSoundAddresses.clear();
  VIStringTable names;
  if (names.Load("data\\UISound.txt") == 0) {
    // Row 0 is passed over. A name the dictionary lacks, or whose sound is no wave, gets no entry,
    // so collectSounds() cannot report it.
    for (int id = 1; id < kVIUISoundCount; ++id) {
      char name[65];
      VIString::str16to8(name, sizeof name, names.GetString(id, 0));
      VIResourceType type;
      int slot = -1;
      if (!mDictionary->Find(VIHashResourceID(name), type, slot)) continue;
      VISound* s = mSound->Sound(slot);
      if (s && s->AsWave()) mSoundAddresses.emplace_back(s->AsWave()->SoundAddress(), id);
    }
  }
  mKeyboard = std::make_unique<VIKeyboard>();
  mKeyboard->Init();
  // The reader opens the keyboard at its first read; made here (no key is
  // waiting yet), the first key of a step arrives in the step's frame.
  VIConsoleKey none{};
  mKeyboard->Read(none);
  mWindows = std::make_unique<VIWindowManager>();
  mWindows->Init(mPad.get(), mKeyboard.get());
  primePad();
  return true;
}

// Does nothing on a stage that is not running. Users go before what they use: windows, UI and
// scene first, then the renderer, sound device, dictionary and mCollide. The null checks serve a
// start that failed partway or left the engine out. mSounds is not cleared, so takeSounds() still
// works afterwards.
void FrontEndStage::stop() {
  if (!mRunning) return;
  run([&] {
    if (mWindows) mWindows->Free();
    VISetWindowUI(nullptr);
    VIWnd::mFocus = nullptr;
    if (mUI) mUI->Close();
    if (mScene) mScene->Clear();
    mWindows.reset();
    mUI.reset();
    mScene.reset();
    // The widgets' fill material belonged to this renderer.
    VIGUIObject::CleanUp();
    mRaster.reset();
    mSound.reset();
    mDictionary.reset();
    mCollide.reset();
    if (mKeyboard) mKeyboard->Free();
    mKeyboard.reset();
    mPad.reset();
    VITimer::Close();
  });
  VISetSceneFileHooks(nullptr);
  hostDiscUnmount();
  hostKernelShutdown();
  resetSoundSide();
  hostPadResetDevices();
  hostKbdReset();
  enableMallocWrapper = mSavedWrapper;
  mRunning = false;
}

// The console layer's pad needs a few reads after a controller comes before
// it reports (finding it, switching it to analogue): they are made here, so
// that the next frame's buttons arrive.
void FrontEndStage::primePad() {
  // Stops at the first read that returns 1, or after eight without telling the caller.
  VIConsolePad record{};
  for (int i = 0; i < 8 && mPad->Read(record) != 1; ++i) {
  }
}

// The order matters: collectSounds() has to read the batch before Process() sends it. The count
// goes up last, so sounds of the first frame after start() carry frame 0.
void FrontEndStage::oneFrame() {
  mRaster->BeginScene();
  mWindows->Update();
  if (onDrawn) onDrawn();
  mRaster->EndScene();
  collectSounds();
  mSound->Process();
  ++mFrames;
}

void FrontEndStage::frames(int n) {
  if (!mRunning || n <= 0) return;
  run([&] {
    for (int i = 0; i < n; ++i) oneFrame();
  });
}

// Walks the command batch in sSend. Word 0 is the command count; each command is a code, an
// argument count and the arguments, with at one word before the code. From at = 0 with six
// arguments, the code is word 1, the count word 2 and the arguments words 3 to 8; at then moves by
// 6 + 2, so the next code is word 9.
void FrontEndStage::collectSounds() {
  const uint32_t count = VISoundBatchWord(sSend, 0);
  int at = 0;
  // Play commands name a wave by its sound memory address and its first
  // voice; the volume command that follows for that voice gives the volume.
  struct Played {
    uint32_t voice;
    int id;
    float volume;
  };
  std::vector<Played> played;
  for (uint32_t c = 0; c < count && at + 2 < kVISoundBatchWords; ++c) {
    const uint32_t code = VISoundBatchWord(sSend, at + 1);
    const int args = static_cast<int>(VISoundBatchWord(sSend, at + 2));
    auto arg = [&](int i) { return at + 3 + i < kVISoundBatchWords ? VISoundBatchWord(sSend, at + 3 + i) : 0u; };
    if (code == kVISndPlayWave) {
      // There is no break at a match: when two ids share a wave, one play is recorded under both.
      // A volume of 16383 gives 1.0, 8191 about 0.5.
      for (const auto& [address, id] : mSoundAddresses)
        if (address == arg(1)) played.push_back(Played{arg(0), id, static_cast<float>(arg(5)) / 16383.0f});
    } else if (code == kVISndWaveVolume) {
      // Replaces the volume of plays already met in this batch; a volume command ahead of its play
      // has no effect here.
      for (Played& p : played)
        if (p.voice == arg(0)) p.volume = static_cast<float>(arg(2)) / 16383.0f;
    }
    at += args + 2;
  }
  for (const Played& p : played) mSounds.push_back(StageSound{mFrames, p.id, p.volume});
}

std::vector<StageSound> FrontEndStage::takeSounds() {
  std::vector<StageSound> out;
  out.swap(mSounds);
  return out;
}

HostImage FrontEndStage::picture() const { return hostGsReadDisplay(); }

// Adds to the buttons already down, and sends the stick positions along with them.
void FrontEndStage::press(uint16_t buttons) {
  mInput.buttons = static_cast<uint16_t>(mInput.buttons | buttons);
  hostPadSetInput(0, 0, mInput);
}

void FrontEndStage::release(uint16_t buttons) {
  mInput.buttons = static_cast<uint16_t>(mInput.buttons & ~buttons);
  hostPadSetInput(0, 0, mInput);
}

// Each round is two frames, so three taps run six; the frame with the button up separates one
// press from the next.
void FrontEndStage::tap(uint16_t button, int times) {
  for (int i = 0; i < times; ++i) {
    press(button);
    frame();
    release(button);
    frame();
  }
}

// Runs n + 1 frames. With n = 0 no frame sees the button down.
void FrontEndStage::hold(uint16_t button, int n) {
  press(button);
  frames(n);
  release(button);
  frame();
}

void FrontEndStage::stick(bool left, uint8_t x, uint8_t y) {
  (left ? mInput.lx : mInput.rx) = x;
  (left ? mInput.ly : mInput.ry) = y;
  hostPadSetInput(0, 0, mInput);
}

// mInput is kept while the controller is out, so buttons held before are given again on its
// return, ahead of the priming reads.
void FrontEndStage::notReady(int n) {
  hostPadPlug(0, 0, HostPadKind::None);
  frames(n);
  hostPadPlug(0, 0, HostPadKind::Analog);
  hostPadSetInput(0, 0, mInput);
  run([&] { primePad(); });
}

void FrontEndStage::key(uint8_t usage, uint8_t modifiers, uint8_t leds) {
  HostKbdEvent e;
  e.usage = usage;
  e.modifiers = modifiers;
  e.leds = leds;
  e.pressed = 1;
  hostKbdPush(e);
  frame();
  e.pressed = 0;
  hostKbdPush(e);
  frame();
}

uint16_t FrontEndStage::buttonNamed(const std::string& name) {
  for (const ButtonName& b : kButtons)
    if (name == b.name) return b.bit;
  return 0;
}

// Whole names must match exactly; a single letter may be of either case. Letters and 1 to 9 count
// up from their first id, so c is 0x04 + 2 = 0x06 and 9 is 0x1E + 8 = 0x26; 0 comes after 9.
uint8_t FrontEndStage::keyNamed(const std::string& name) {
  static const std::pair<const char*, uint8_t> kKeys[] = {
      {"enter", kUsageEnter}, {"left", kUsageLeft},     {"right", kUsageRight}, {"up", kUsageUp},
      {"down", kUsageDown},   {"escape", kUsageEscape}, {"space", kUsageSpace}, {"backspace", kUsageBackspace}};
  for (const auto& [n, usage] : kKeys)
    if (name == n) return usage;
  if (name.size() != 1) return 0;
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(kUsageA + (c - 'a'));
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(kUsage1 + (c - '1'));
  if (c == '0') return kUsage0;
  return 0;
}

bool FrontEndStage::runScript(const std::string& script, const std::function<void(const std::string&)>& onPng,
                              std::string* error) {
  std::istringstream in(script);
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "script line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    // Counted before lines without words are skipped, so the number in an error matches the text.
    ++lineNo;
    const std::vector<std::string> w = sourceWords(line);
    if (w.empty()) continue;
    // Takes word i only if all of it is a number in range: for 12x, stoi uses two of three
    // characters, so it is refused. Both exceptions stoi throws, for non-numbers and for overflow,
    // are logic_errors.
    auto number = [&](size_t i, int low, int high, int& out) {
      if (i >= w.size()) return false;
      size_t used = 0;
      try {
        out = std::stoi(w[i], &used);
      } catch (const std::logic_error&) {
        return false;
      }
      return used == w[i].size() && out >= low && out <= high;
    };
    // One unknown name, or no name at all, fails the step before any button changes.
    auto buttons = [&](size_t from, uint16_t& out) {
      out = 0;
      for (size_t i = from; i < w.size(); ++i) {
        const uint16_t b = buttonNamed(w[i]);
        if (!b) return false;
        out = static_cast<uint16_t>(out | b);
      }
      return from < w.size();
    };
    const std::string& op = w[0];
    int n = 0, x = 0, y = 0;
    uint16_t b = 0;
    if (op == "frames") {
      if (w.size() != 2 || !number(1, 0, 1000000, n)) return fail("'frames' takes a count");
      frames(n);
    } else if (op == "press" || op == "release") {
      if (!buttons(1, b)) return fail("'" + op + "' takes button names");
      if (op == "press")
        press(b);
      else
        release(b);
    } else if (op == "tap") {
      n = 1;
      if (w.size() < 2 || w.size() > 3 || !(b = buttonNamed(w[1])) || (w.size() == 3 && !number(2, 1, 100000, n)))
        return fail("'tap' takes a button and an optional count");
      tap(b, n);
    } else if (op == "hold") {
      if (w.size() != 3 || !(b = buttonNamed(w[1])) || !number(2, 1, 1000000, n))
        return fail("'hold' takes a button and a frame count");
      hold(b, n);
    } else if (op == "stick") {
      if (w.size() != 4 || (w[1] != "left" && w[1] != "right") || !number(2, 0, 255, x) || !number(3, 0, 255, y))
        return fail("'stick' takes left or right and two values 0-255");
      stick(w[1] == "left", static_cast<uint8_t>(x), static_cast<uint8_t>(y));
    } else if (op == "notready") {
      if (w.size() != 2 || !number(1, 1, 1000000, n)) return fail("'notready' takes a frame count");
      notReady(n);
    } else if (op == "key") {
      uint8_t modifiers = 0, leds = 0;
      size_t at = 1;
      // Stops one word short, as the last word has to be the key. For "key shift a" at ends on a;
      // "key a b" breaks at a with a word left over, so usage is 0 and the step fails.
      for (; at + 1 < w.size(); ++at) {
        if (w[at] == "shift")
          modifiers |= kHostKbdLeftShift;
        else if (w[at] == "caps")
          leds |= kHostKbdCapsLock;
        else
          break;
      }
      const uint8_t usage = at + 1 == w.size() ? keyNamed(w[at]) : 0;
      if (!usage) return fail("'key' takes shift or caps and a key name");
      key(usage, modifiers, leds);
    } else if (op == "png") {
      if (w.size() != 2) return fail("'png' takes a name");
      if (onPng) onPng(w[1]);
    } else {
      return fail("unknown step '" + op + "'");
    }
  }
  return true;
}

}  // namespace toolwriters
