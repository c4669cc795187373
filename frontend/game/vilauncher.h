// The front end's start-up object and the services the start-up screens
// share: the power-off thread (which switches the expansion bay and the
// drive off when the power button asks), the full-screen loading pictures
// put straight into graphics memory before any renderer exists, and the
// fill of the whole graphics memory with one colour.
#pragma once

#include <cstdint>

constexpr int kVILauncherModuleSlots = 16;
constexpr int kVILoadingPictures = 4;
// A loading picture: 640 x 448 pixels of 16 bits.
constexpr int kVIScreenWidth = 640;
constexpr int kVIScreenPictureLines = 448;
constexpr int kVIScreenPictureBytes = kVIScreenWidth * kVIScreenPictureLines * 2;
constexpr int kVIScreenBandLines = 32;
constexpr int kVIScreenBandBytes = kVIScreenWidth * kVIScreenBandLines * 2;
static_assert(kVIScreenPictureBytes == 573440 && kVIScreenBandBytes == 40960);

// The display the loading picture sets (both read circuits on, the 16-bit
// frame at base 0, the two circuits a pixel and a line apart).
constexpr uint64_t kVIScreenPmode = 0x7F23;
constexpr uint64_t kVIScreenDispfb = 0x51400;
constexpr uint64_t kVIScreenDisplay1 = 0x1FF9FF0184729Bull;
constexpr uint64_t kVIScreenDisplay2 = 0x1FF9FF0184629Aull;

class VILauncher {
 public:
  static constexpr int kAccountBytes = 256;

  VILauncher() = default;
  ~VILauncher() = default;
  VILauncher(const VILauncher&) = delete;
  VILauncher& operator=(const VILauncher&) = delete;

  // Loads the network control module, starts the card and pad services and
  // shows the loading pictures. The argument is not used; always 0.
  int Init(bool needSetup);
  // Ends the power-off thread and the services Init started, and unloads
  // the modules of the module-id table.
  void Free();
  // The network set-up program's result (setup_main).
  int Setup();
  // The lobby application with the options record's account: -1 when its
  // Init failed, 1 when it ended with code 2 (back), else 0.
  int Velmora(int mode, const char* description, const char* playerName, const char* className, int level);
  void Client() {}
  int UnpackAndVerify(void*, int, void**, int*) { return 1; }
  // A module from "\MODULES" (LoadIrx2: "\MODULES2") with its argument
  // block; its id, or -1 after the reason is printed.
  int LoadIrx(const char* name, int argLength, const char* args);
  int LoadIrx2(const char* name, int argLength, const char* args);
  void PreparePowerOff();
  void UnpreparePowerOff();

  const char* UserName() const { return user; }
  const char* Password() const { return password; }

 private:
  int32_t words[2] = {};
  char user[kAccountBytes] = {};
  char password[kAccountBytes] = {};
};

void client_main(char*, char*);

// The power-off thread and its semaphore (-1 when there is none), and the
// flag that makes a woken thread end instead of switching the console off.
extern int gPowerOffTid;
extern int gPowerOffSid;
extern int gPowerOffTerminate;
extern int gLauncherModules[kVILauncherModuleSlots];

// Starts the power-off thread (once; a second call while it exists does
// nothing). The caller's priority becomes 2, the thread's is 1.
void preparePowerOff();
// Ends the power-off thread without switching anything off, and waits until
// it is dormant before deleting it; nothing without a thread.
void unpreparePowerOff();
// The thread's entry (the game core has one of its own under that name).
namespace VIFrontEnd {
void PowerOffThread(void* semaphore);
}

// Shows a loading picture: advance false picks one at random (rand() & 3)
// and resets the graphics, true shows the next in turn.
void VIDisplayLoadingScreen(bool advance);
// The index of the loading picture shown last.
int VILoadingPictureIndex();
// "\DATA2\<language>\<name><index>.16" straight into graphics memory between
// two black bands and shown. A file that is not a whole picture is refused
// (black is shown); a missing file is a fatal stop.
void VIDisplayScreen16(const char* name, int index, bool resetGraphics);
// Fills all 4 MB of graphics memory with one colour.
void ClearVRAM(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
