#include "platform/power.h"

#include <cstring>
#include <mutex>

#include "platform/hostmem.h"
#include "platform/kernel.h"

namespace {

struct Power {
  std::mutex m;
  HostPowerOffCallback callback = nullptr;
  void* arg = nullptr;
  bool adapterOn = true;
  int devControlFailures = 0;
  int powerOffRefusals = 0;
};

Power& W() {
  static Power* p = new Power;
  return *p;
}

}  // namespace

void hostSetPowerOffCallback(HostPowerOffCallback callback, void* arg) {
  HostAllocScope hostAllocScope;
  Power& p = W();
  std::lock_guard<std::mutex> lock(p.m);
  p.callback = callback;
  p.arg = arg;
}

void hostPressPowerButton() {
  HostAllocScope hostAllocScope;
  hostRunAtInterruptLevel([] {
    Power& p = W();
    HostPowerOffCallback callback;
    void* arg;
    {
      std::lock_guard<std::mutex> lock(p.m);
      callback = p.callback;
      arg = p.arg;
    }
    if (callback) callback(arg);
  });
}

bool hostPowerOffRequest(int* status) {
  HostAllocScope hostAllocScope;
  Power& p = W();
  {
    std::lock_guard<std::mutex> lock(p.m);
    if (p.powerOffRefusals > 0) {
      --p.powerOffRefusals;
      return false;
    }
  }
  if (status) *status = 0;
  hostKernelPowerOff();
  return true;
}

int hostDevControl(const char* device, int code) {
  HostAllocScope hostAllocScope;
  Power& p = W();
  std::lock_guard<std::mutex> lock(p.m);
  if (!device || std::strcmp(device, "dev9x:") != 0 || code != 0x4402) return -1;
  if (p.devControlFailures > 0) {
    --p.devControlFailures;
    return -1;
  }
  p.adapterOn = false;
  return 0;
}

bool hostNetworkAdapterPowered() {
  HostAllocScope hostAllocScope;
  Power& p = W();
  std::lock_guard<std::mutex> lock(p.m);
  return p.adapterOn;
}

void hostPowerInjectFailures(int devControlFailures, int powerOffRefusals) {
  HostAllocScope hostAllocScope;
  Power& p = W();
  std::lock_guard<std::mutex> lock(p.m);
  p.devControlFailures = devControlFailures;
  p.powerOffRefusals = powerOffRefusals;
}

void hostPowerReset() {
  HostAllocScope hostAllocScope;
  Power& p = W();
  std::lock_guard<std::mutex> lock(p.m);
  p.callback = nullptr;
  p.arg = nullptr;
  p.adapterOn = true;
  p.devControlFailures = 0;
  p.powerOffRefusals = 0;
}
