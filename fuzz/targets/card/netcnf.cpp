// The settings text of the card's network configurations, and what the
// online title menu makes of the combinations it gives: the list, each
// slot's record and names, the scan into the configuration table and the
// properties of each combination.
//
// Input: the settings text.
#include <string>
#include <vector>

#include "frontend/ui/viwndsplash.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "platform/net/netcnf.h"
#include "tools/writers/bytes.h"
#include "tools/writers/lobby/netcnf_writer.h"

FUZZ_TARGET(netcnf) {
  fuzzMustNotStop([&] {
    std::vector<HostNetConfig> configs;
    std::string error;
    if (!hostNetCnfParse(reinterpret_cast<const char*>(data), size, &configs, &error)) return;
    hostNetCnfSetStored("mc0:", configs);
    VINetCombinationList list;
    const int count = ezNetCnfGetCombinationList("mc0:", &list);
    static uint8_t properties[kVINetPropertiesBytes];
    for (int n = 0; n <= count + 1; ++n) {
      const VINetCombination* c = ezNetCnfGetCombination(&list, n);
      if (!c) continue;
      char name[32];
      c->Name(name, sizeof name);
      ezNetCnfGetProperties("mc0:", name, properties);
    }
    static VIWndSplash menu;
    menu.ScanNetworkConfigurations();
    unsigned sum = 0;
    for (int i = 0; i < menu.ConfigCount(); ++i) sum += static_cast<unsigned>(menu.Config(i).number);
    (void)sum;
    hostNetCnfReset();
  });
  return 0;
}

FUZZ_SEEDS(netcnf) {
  HostNetConfig home, empty, provider;
  home.name = "Combination1";
  home.isDefault = true;
  home.interfaceName = "Home";
  home.deviceName = "SCE/Ethernet (Network Adaptor)";
  empty.empty = true;
  provider.name = "Combination3";
  provider.connectionType = kHostNetPppoe;
  provider.interfaceName = "Provider";
  provider.deviceName = "SCE/Ethernet (Network Adaptor)";
  provider.provider[0] = "name";
  provider.provider[1] = "word";
  std::vector<HostNetConfig> many;
  for (int i = 1; i <= 10; ++i) {
    HostNetConfig c = home;
    c.name = "Combination" + std::to_string(i % 10);
    c.isDefault = i == 7;
    many.push_back(c);
  }
  auto bytes = [](const std::string& s) { return toolwriters::Bytes(s.begin(), s.end()); };
  return {{"home.txt", bytes(toolwriters::netcnfSettingsText({home}))},
          {"slots.txt", bytes(toolwriters::netcnfSettingsText({empty, provider, home}))},
          {"ten.txt", bytes(toolwriters::netcnfSettingsText(many))}};
}
