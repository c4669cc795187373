#include "frontend/ee_support_dll/vinetctl.h"

#include <cstring>

#include "frontend/core/files/vifile.h"
#include "frontend/core/base/viimage.h"
#include "platform/kernel.h"

void VINetCombination::text(int at, char* out, int size) const {
  if (!out || size <= 0) return;
  int n = 0;
  while (n < size - 1 && n < kHostNetCombinationNameBytes && raw[at + n] != 0) {
    out[n] = static_cast<char>(raw[at + n]);
    ++n;
  }
  out[n] = 0;
}

int ezNetCnfGetCombinationList(const char* device, VINetCombinationList* list) {
  return hostNetCnfList(device, list);
}

const VINetCombination* ezNetCnfGetDefault(const VINetCombinationList* list) {
  if (!list || list->defaultSlot < 0 || list->defaultSlot >= list->count) return nullptr;
  return reinterpret_cast<const VINetCombination*>(list->records[list->defaultSlot]);
}

const VINetCombination* ezNetCnfGetCombination(const VINetCombinationList* list, int number) {
  if (!list || number < 1 || number > list->count || number > kHostNetCombinationSlots) return nullptr;
  return reinterpret_cast<const VINetCombination*>(list->records[number - 1]);
}

int ezNetCnfGetProperties(const char* device, const char* combination, uint8_t* buffer) {
  if (!buffer) return -1;
  return hostNetCnfProperties(device, combination, *reinterpret_cast<uint8_t(*)[kHostNetPropertiesBytes]>(buffer));
}

int ezNetCtlSetCombination(const char* device, const char* combination) {
  return hostNetCtlSelect(device, combination);
}

int ezNetCtlDownInterface(int) { return hostNetCtlDown(); }
int ezNetCtlUpInterface(int) { return hostNetCtlUp(); }

int ezNetCtlGetStatus(uint8_t* buffer) {
  if (!buffer) return -1;
  return hostNetCtlStatus(*reinterpret_cast<uint8_t(*)[kHostNetStatusBytes]>(buffer));
}

namespace {

int gNetCnfRunning = 0;
int gNetCtlRunning = 0;

void resetNetServices() { gNetCnfRunning = gNetCtlRunning = 0; }
VIConstructorEntry netServicesAtEntry(&resetNetServices);

}  // namespace

int initEzNetCnf() {
  gNetCnfRunning = 1;
  return 0;
}

void exitEzNetCnf() { gNetCnfRunning = 0; }

int initEzNetCtl() {
  gNetCtlRunning = 1;
  return 0;
}

void exitEzNetCtl() { gNetCtlRunning = 0; }

bool ezNetCnfRunning() { return gNetCnfRunning != 0; }

bool ezNetCtlRunning() { return gNetCtlRunning != 0; }

void VIEEWaitVBlanks(int count) {
  if (count <= 0 || hostThreadSelf() < 0) return;
  const uint64_t target = hostFieldCount() + static_cast<uint64_t>(count);
  // 312.5 horizontal syncs a field; each delay ends at or past a field edge.
  while (hostFieldCount() < target) VIEEFileDelay(static_cast<int>((target - hostFieldCount()) * 313));
}
