// The game core's own threads besides the main one: the loading screen, which
// draws while the main thread loads a level, and the power-off thread, which
// shuts the network adapter and the drive down when the power button is pressed.
#pragma once

#include <cstdint>

struct _texture;

extern int32_t loadThreadID;               // -1 before the thread was first created
extern uint8_t coreLoadingScreenRunning;   // the loading screen owns the display
extern uint8_t loadingScreenRequestExit;   // set by the main thread to end it
extern uint8_t powerOffMode;               // a power-off has been requested
extern int32_t powerOffSemaphore;          // -1 before PreparePowerOff made it
extern int32_t powerOffThreadID;           // -1 before PreparePowerOff made it

constexpr int kLoadThreadPriority = 5;
constexpr int kPowerOffThreadPriority = 1;
constexpr int kCoreThreadStack = 8 * 1024;

void coreStartLoadingScreen();
void coreEndLoadingScreen();
void loadThreadMain(void*);

void PreparePowerOff();
void UnpreparePowerOff();

// At the end of a run, on the main thread: the loading screen's and the
// power-off threads and the power-off semaphore go back to the kernel.
// coreThreadsForget, after the run, forgets their numbers and the screen's
// state without the kernel: a kernel started afresh gives those numbers to
// other threads, or to none.
void coreThreadsLetGo();
void coreThreadsForget();
void PowerOffHandler(void*);
void Bounce(int, unsigned short, void*);
void PowerOffThread(void*);

// The loading screen's pictures: the title, "scrollmap.tex", "scrollmapb.tex",
// "blackout.tex", "foregrnd.tex" and "foregrndb.tex", copied from their lump.
enum LoadScreenPicture {
  LOAD_TITLE,
  LOAD_SCROLLMAP,
  LOAD_SCROLLMAPB,
  LOAD_BLACKOUT,
  LOAD_FOREGROUND,
  LOAD_FOREGROUNDB,
  LOAD_PICTURES
};

// One picture drawn in a loading-screen frame.
struct LoadScreenSprite {
  enum Kind { Plain, Mirrored, Scaled } kind;
  LoadScreenPicture picture;
  float x, y;  // interface units for Plain and Mirrored, buffer pixels for Scaled
};

// The pictures of the frame drawn when drawFrameNm is `frame`, in drawing order;
// returns how many (at most `max`).
int loadScreenPlan(int frame, const _texture* pictures, LoadScreenSprite* out, int max);
// The screen's own copies of the pictures.
const _texture* loadScreenPictures();
