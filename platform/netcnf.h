// The network configurations the console's network set-up keeps on a memory
// card, as the network configuration library hands them over: a name, which
// one is the default, whether it is complete, the connection type and the
// network device's vendor. Applying one configures the network interface.
//
// The host keeps the stored configurations per device ("mc0:") as tests or
// set-up code give them; nothing is read from the card's files.
#pragma once

#include <string>
#include <vector>

enum : int { kHostNetModem = 1, kHostNetPppoe = 2, kHostNetEthernet = 3 };

struct HostNetConfig {
  std::string name;
  bool isDefault = false;
  bool valid = true;
  int connectionType = kHostNetEthernet;
  std::string vendor;
};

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
