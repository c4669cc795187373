#include "tools/writers/lobby/netcnf_writer.h"

namespace toolwriters {

std::string netcnfSettingsText(const std::vector<HostNetConfig>& configs) {
  std::string out = "# network configurations of the card in slot 1\n";
  for (const HostNetConfig& c : configs) {
    if (c.empty) {
      out += "empty\n";
      continue;
    }
    out += "combination\t" + c.name + "\t" + std::to_string(c.connectionType) + "\t" + c.interfaceName + "\t" +
           c.deviceName;
    if (c.isDefault) out += "\tdefault";
    if (!c.valid) out += "\tinvalid";
    out += "\n";
    if (!c.provider[0].empty() || !c.provider[1].empty() || !c.provider[2].empty())
      out += "provider\t" + c.provider[0] + "\t" + c.provider[1] + "\t" + c.provider[2] + "\n";
  }
  return out;
}

}  // namespace toolwriters
