// The network configuration and control calls the set-up screens make: the
// combinations stored on a memory card, a combination's properties, and
// bringing the network interface down and up with one of them while its
// status is watched. A thin layer over the host's service
// (platform/net/netcnf.h, platform/net/netif.h), in the shape the screens use.
//
// The records handed over are outside input to the screens: names are read
// only through copies that are always terminated.
#pragma once

#include <cstdint>

#include "platform/net/netcnf.h"
#include "platform/net/netif.h"

constexpr int kVINetCombinationBytes = kHostNetCombinationBytes;
constexpr int kVINetPropertiesBytes = kHostNetPropertiesBytes;
constexpr int kVINetStatusBytes = kHostNetStatusBytes;
constexpr int kVINetStatusStateOffset = kHostNetStatusState;
constexpr int kVINetStatusTextOffset = kHostNetStatusText;
constexpr int kVINetCardNotReady = kHostNetCardNotReady;

// The 104-byte combination record: status word (0 an empty slot), type
// word, then the combination's, the interface's and the device's names.
struct VINetCombination {
  uint8_t raw[kVINetCombinationBytes] = {};

  uint32_t Status() const { return word(kHostNetCombinationStatus); }
  uint32_t Type() const { return word(kHostNetCombinationType); }
  // Terminated copies of the names into out (at most size - 1 bytes).
  void Name(char* out, int size) const { text(kHostNetCombinationName, out, size); }
  void InterfaceName(char* out, int size) const { text(kHostNetCombinationInterface, out, size); }
  void DeviceName(char* out, int size) const { text(kHostNetCombinationDevice, out, size); }

 private:
  uint32_t word(int at) const {
    return static_cast<uint32_t>(raw[at]) | static_cast<uint32_t>(raw[at + 1]) << 8 |
           static_cast<uint32_t>(raw[at + 2]) << 16 | static_cast<uint32_t>(raw[at + 3]) << 24;
  }
  void text(int at, char* out, int size) const;
};
static_assert(sizeof(VINetCombination) == 104);

using VINetCombinationList = HostNetCombinationList;

// The slot count (0 none), or a failure (-15 the file cannot be read).
int ezNetCnfGetCombinationList(const char* device, VINetCombinationList* list);
// The default slot's record, or null when none is marked.
const VINetCombination* ezNetCnfGetDefault(const VINetCombinationList* list);
// Slot `number` (1 to the count), or null outside.
const VINetCombination* ezNetCnfGetCombination(const VINetCombinationList* list, int number);
// The combination's properties into a 4,928-byte buffer; 0, or negative.
int ezNetCnfGetProperties(const char* device, const char* combination, uint8_t* buffer);
// Selects the combination for the next bring-up; 0 or more, -8 while the
// card cannot be read, other negatives for other failures.
int ezNetCtlSetCombination(const char* device, const char* combination);
int ezNetCtlDownInterface(int interfaceIndex);
int ezNetCtlUpInterface(int interfaceIndex);
// The status record (272 bytes) into buffer; 0.
int ezNetCtlGetStatus(uint8_t* buffer);

// The network configuration and network control services of a visit of
// the front end: started and ended in pairs; ending one that is not running
// does nothing.
int initEzNetCnf();
void exitEzNetCnf();
int initEzNetCtl();
void exitEzNetCtl();
bool ezNetCnfRunning();
bool ezNetCtlRunning();

// Waits for `count` vertical blanks (on a game thread; nothing elsewhere).
void VIEEWaitVBlanks(int count);
