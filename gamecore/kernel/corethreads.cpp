#include "gamecore/kernel/corethreads.h"

#include "gamecore/kernel/engine.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/power.h"
#include "standins/net.h"

int32_t loadThreadID = -1;
uint8_t coreLoadingScreenRunning = 0;
uint8_t loadingScreenRequestExit = 0;
uint8_t powerOffMode = 0;
int32_t powerOffSemaphore = -1;
int32_t powerOffThreadID = -1;

// ---- power-off --------------------------------------------------------------------------

void PreparePowerOff() {
  // The semaphore and the thread are made once and reused.
  if (powerOffSemaphore < 0) powerOffSemaphore = hostSemaCreate(0, 1000);
  if (powerOffThreadID < 0)
    powerOffThreadID = hostThreadCreate(PowerOffThread, kPowerOffThreadPriority, kCoreThreadStack, "power off");
  hostThreadStart(powerOffThreadID, nullptr);
  hostSetPowerOffCallback(PowerOffHandler, nullptr);
}

void UnpreparePowerOff() {
  if (powerOffThreadID >= 0) hostThreadTerminate(powerOffThreadID);
  hostSetPowerOffCallback(nullptr, nullptr);
}

// Interrupt level: only arm the alarm and set the flag.
void PowerOffHandler(void*) {
  hostAlarmSet(1000, Bounce, nullptr);
  powerOffMode = 1;
}

void Bounce(int, unsigned short, void*) { hostSemaSignal(powerOffSemaphore); }

void PowerOffThread(void*) {
  hostSemaWait(powerOffSemaphore);
  powerOffMode = 1;
  hostPrint("power off request has come.\n");
  netFree(true);
  hostPrint("dev9 go down!\n");
  while (hostDevControl("dev9x:", 0x4402) != 0) {
  }
  hostPrint("dev9 down\n");
  int status = -1;
  while (!hostPowerOffRequest(&status) || status != 0) {
  }
  hostPrint("power off\n");
  // The console switches itself off now.
  for (;;) hostThreadSleep();
}
