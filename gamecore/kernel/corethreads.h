// The game core's own threads besides the main one: the loading screen, which
// draws while the main thread loads a level, and the power-off thread, which
// shuts the network adapter and the drive down when the power button is pressed.
#pragma once

#include <cstdint>

extern int32_t loadThreadID;               // -1 before the thread was first created
extern uint8_t coreLoadingScreenRunning;   // the loading screen owns the display
extern uint8_t loadingScreenRequestExit;   // set by the main thread to end it
extern uint8_t powerOffMode;               // a power-off has been requested
extern int32_t powerOffSemaphore;          // -1 before PreparePowerOff made it
extern int32_t powerOffThreadID;           // -1 before PreparePowerOff made it

constexpr int kLoadThreadPriority = 5;
constexpr int kPowerOffThreadPriority = 1;
constexpr int kCoreThreadStack = 8 * 1024;

void PreparePowerOff();
void UnpreparePowerOff();
void PowerOffHandler(void*);
void Bounce(int, unsigned short, void*);
void PowerOffThread(void*);
