// The network configurations the console's network set-up keeps on a memory
// card, as the network configuration library hands them over: a name, which
// one is the default, whether it is complete, the connection type and the
// network device's vendor. Applying one configures the network interface.
//
// The host keeps the stored configurations per device ("mc0:") as tests,
// set-up code or a settings text (hostNetCnfParse) give them; nothing is read
// from the card's files.
//
// The network set-up screens see the same configurations as numbered
// combinations: a list of slots (an empty slot has status 0), each slot a
// 104-byte combination record, and for each combination a 4,928-byte
// properties record whose three provider texts may hold the provider's
// credentials. Neither record is ever printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum : int { kHostNetModem = 1, kHostNetPppoe = 2, kHostNetEthernet = 3 };

struct HostNetConfig {
  std::string name;
  bool isDefault = false;
  bool valid = true;
  int connectionType = kHostNetEthernet;
  std::string vendor;
  // What the set-up screens show of it: the provider (interface) and the
  // hardware (device) configuration's names.
  std::string interfaceName;
  std::string deviceName;
  // The provider's login name, password and dial-up or service name; the
  // screens only ask whether they are empty.
  std::string provider[3];
  // An empty slot of the list (status word 0).
  bool empty = false;
};

// ---- combination records -------------------------------------------------------------
constexpr int kHostNetCombinationBytes = 104;
constexpr int kHostNetCombinationNameBytes = 32;
constexpr int kHostNetCombinationSlots = 10;
// Offsets of the record: status u32, type u32, the three names.
constexpr int kHostNetCombinationStatus = 0;
constexpr int kHostNetCombinationType = 4;
constexpr int kHostNetCombinationName = 8;
constexpr int kHostNetCombinationInterface = 40;
constexpr int kHostNetCombinationDevice = 72;
static_assert(kHostNetCombinationDevice + kHostNetCombinationNameBytes == kHostNetCombinationBytes);

constexpr int kHostNetPropertiesBytes = 4928;
constexpr int kHostNetPropertiesTexts[3] = {2048, 2304, 2560};
constexpr int kHostNetPropertiesTextBytes = 256;
static_assert(kHostNetPropertiesTexts[2] + kHostNetPropertiesTextBytes <= kHostNetPropertiesBytes);

// The list result for a device whose configuration file cannot be read.
constexpr int kHostNetCnfUnreadable = -15;

// A device's combinations as the list call hands them over: `count` slots
// in slot order, and which slot is the default (-1 none).
struct HostNetCombinationList {
  int32_t count = 0;
  int32_t defaultSlot = -1;
  uint8_t records[kHostNetCombinationSlots][kHostNetCombinationBytes] = {};
};

// Fills the list; its slot count (0 when the device holds none), or the
// result a test set (kHostNetCnfUnreadable or another negative).
int hostNetCnfList(const char* device, HostNetCombinationList* list);
// The properties record of the named combination; 0, or -1 when the device
// holds no such combination (the record is then zeroed).
int hostNetCnfProperties(const char* device, const char* combination, uint8_t (&out)[kHostNetPropertiesBytes]);
// The stored configuration of that combination name, or null.
const HostNetConfig* hostNetCnfFind(const char* device, const char* combination);
// The next list calls answer `result` instead of the stored list (0 answers
// normally again).
void hostNetCnfSetListResult(int result);
// The next properties reads answer `result` when it is negative (0: answer
// normally again).
void hostNetCnfSetPropertiesResult(int result);

// A settings text of stored configurations, one a line ('#' starts a
// comment), fields split by tabs:
//   combination NAME TYPE INTERFACE DEVICE [default] [invalid]
//   empty                                   (an empty slot)
//   provider TEXT1 TEXT2 TEXT3              (the previous combination's)
// TYPE is 1 to 3; names are 1 to 31 bytes. False with the line's reason on
// any other line; *out is then left empty.
bool hostNetCnfParse(const char* text, size_t length, std::vector<HostNetConfig>* out, std::string* error);

// The configurations stored on the device; their count, or -1 when the
// device holds none that can be read.
int hostNetCnfRead(const char* device, std::vector<HostNetConfig>* out);
// Configures the network interface with the configuration; 0, or -1 for an
// incomplete one.
int hostNetCnfApply(const HostNetConfig& config);
// The configuration last applied, or null.
const HostNetConfig* hostNetCnfApplied();

void hostNetCnfSetStored(const char* device, const std::vector<HostNetConfig>& configs);
void hostNetCnfReset();
