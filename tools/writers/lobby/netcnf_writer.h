// The settings text of a memory card's network configurations
// (platform/net/netcnf.h, hostNetCnfParse): one line a slot, fields split by
// tabs, provider texts on a line of their own after their combination.
#pragma once

#include <string>
#include <vector>

#include "platform/net/netcnf.h"

namespace toolwriters {

std::string netcnfSettingsText(const std::vector<HostNetConfig>& configs);

}  // namespace toolwriters
