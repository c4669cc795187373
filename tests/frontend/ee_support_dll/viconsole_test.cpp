// The console start-up object: modules in their order and by connection
// type, the network configuration from the card, the interface brought up,
// and keyboard and pad input in turns.
#include "frontend/ee_support_dll/viconsole.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/core/files/vifile.h"
#include "frontend/core/sound/visounddevice.h"
#include "frontend/ee_support_dll/vimemcard.h"
#include "frontend/game/viklv.h"
#include "platform/input/pad.h"
#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/net/netcnf.h"
#include "platform/net/netif.h"
#include "platform/storage/memcard.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"

namespace {

// Holds the drivers of all connection types, so that a driver missing from the loaded list was not
// chosen, rather than not found.
const char* const kModules[] = {"MEM2MB",  "SIO2MAN", "MCMAN", "MCSERV",   "PADMAN", "USBD",    "LIBSD",
                                "NETCNF",  "INET",    "INETCTL", "EZNETCTL", "EZNETCNF", "PPP",   "PPPOE",
                                "DEV9",    "SMAP",    "AN986", "CXTMDM",   "MSIFRPC", "LIBNET"};

// A stored configuration as the card holds it; the names the set-up screens
// show and the provider's entries stay empty, as start-up reads none of them.
HostNetConfig storedNetConfig(const char* name, bool isDefault, bool valid, int type, const char* vendor) {
  HostNetConfig c;
  c.name = name;
  c.isDefault = isDefault;
  c.valid = valid;
  c.connectionType = type;
  c.vendor = vendor;
  return c;
}

// Builds a disc with the modules and puts the simulated hardware into a known state for each test.
// disc_ is declared after writer_ and therefore destroyed first.
class VIConsoleTest : public testing::Test {
 protected:
  VIConsoleTest() {
    for (const char* m : kModules) writer_.addFile(std::string("MODULES/") + m + ".IRX", toolwriters::Bytes(16, 1));
    writer_.addFile("MODULES2/LGKBM.IRX", toolwriters::Bytes(16, 2));
    writer_.addFile("MODULES2/SPDUART.IRX", toolwriters::Bytes(16, 3));
    // Init switches streaming on in static state that outlives the console object, so it has to be
    // switched off again for later tests.
    disc_ = std::make_unique<MountedDisc>(writer_);
    hostIopReset();
    hostNetCnfReset();
    hostNetIfReset();
    hostPadResetDevices();
    hostMcResetDevices();
    VIMemCardReset();
    // Has to follow the reset of the pad devices, which would take the controller away again.
    hostPadPlug(0, 0, HostPadKind::Analog);
  }
  ~VIConsoleTest() override {
    VIFile::EnableIopStreaming(0);
    hostNetCnfReset();
    hostNetIfReset();
    hostPadResetDevices();
    hostIopReset();
  }

  // Runs Init on the game's main thread of a fresh virtual clock.
  int init(VIConsole& console) {
    // Neither 0 nor -1, so a main function that never ran can't be taken for a success or an
    // expected failure.
    int result = -2;
    hostKernelInit();
    hostKernelRunMain([&] { result = console.Init(); });
    hostKernelShutdown();
    return result;
  }

  // Gives the bare names from index from onwards, so a test can pass over the modules it isn't
  // interested in.
  static std::vector<std::string> loadedNames(size_t from) {
    std::vector<std::string> names;
    std::vector<HostIopModule> loaded = hostIopModules();
    for (size_t i = from; i < loaded.size(); ++i) {
      std::string p = loaded[i].path;
      size_t slash = p.rfind('\\');
      // For "cdrom0:\MODULES\SMAP.IRX;1" the part behind the last backslash has 10 characters;
      // taking off 6 leaves "SMAP".
      names.push_back(p.substr(slash + 1, p.size() - slash - 1 - 6));  // without ".IRX;1"
    }
    return names;
  }

  toolwriters::DiscFolderWriter writer_;
  std::unique_ptr<MountedDisc> disc_;
  LogCapture log_;
};

TEST_F(VIConsoleTest, StartsEverythingInOrderForAnEthernetConfiguration) {
  hostNetCnfSetStored("mc0:", {storedNetConfig("home", true, true, kHostNetEthernet, "SCE")});
  // The interface doesn't come up at once, so finding it up after Init shows that Init waited for
  // it.
  hostNetIfSetUpDelay(5);
  VIConsole console;
  ASSERT_EQ(init(console), 0);
  EXPECT_EQ(loadedNames(0),
            (std::vector<std::string>{"MEM2MB", "SIO2MAN", "MCMAN", "MCSERV", "PADMAN", "USBD", "LGKBM", "LIBSD",
                                      "NETCNF", "INET", "INETCTL", "EZNETCTL", "EZNETCNF", "DEV9", "SMAP",
                                      "MSIFRPC", "LIBNET"}));
  std::vector<HostIopModule> loaded = hostIopModules();
  // The indices follow the list above: 6 is LGKBM, 8 is NETCNF and 10 is INETCTL. A module added
  // earlier in the order shifts them.
  EXPECT_EQ(loaded[6].path, "cdrom0:\\MODULES2\\LGKBM.IRX;1");
  EXPECT_EQ(loaded[6].args.size(), 6u);
  EXPECT_EQ(loaded[8].args, (std::vector<std::string>{"icon=cdrom0:\\MODULES\\SYS_NET.ICO;1",
                                                     "iconsys=cdrom0:\\MODULES\\ICON.SYS;1"}));
  EXPECT_EQ(loaded[10].args, (std::vector<std::string>{"-no_auto"}));
  int state = 0;
  ASSERT_EQ(hostNetIfState(1, &state), 0);
  EXPECT_EQ(state, kHostNetIfUp);
  // Checked with ASSERT because the next line reads through the pointer.
  ASSERT_NE(hostNetCnfApplied(), nullptr);
  EXPECT_EQ(hostNetCnfApplied()->name, "home");
  EXPECT_EQ(VIGetFeatureFlags(), 0x300u);
  EXPECT_EQ(VISoundDevice::BgmVersion(), 1);
  EXPECT_EQ(VIFile::IsIopStreamingEnabled(), 1);
  EXPECT_EQ(console.Close(), 0);
}

TEST_F(VIConsoleTest, ConnectionTypesChooseTheNetworkDrivers) {
  // The type and the vendor together choose the drivers; the vendor counts as "SCE" or anything
  // else.
  struct Case {
    int type;
    const char* vendor;
    std::vector<std::string> drivers;
  } cases[] = {
      {kHostNetEthernet, "SCE", {"DEV9", "SMAP"}},
      {kHostNetEthernet, "Other", {"AN986"}},
      {kHostNetModem, "SCE", {"PPP", "DEV9", "SPDUART"}},
      {kHostNetModem, "Other", {"PPP", "CXTMDM"}},
      {kHostNetPppoe, "SCE", {"PPP", "PPPOE", "DEV9", "SMAP"}},
      {kHostNetPppoe, "Other", {"PPP", "PPPOE", "AN986"}},
  };
  for (const Case& c : cases) {
    hostNetCnfSetStored("mc0:", {storedNetConfig("net", true, true, c.type, c.vendor)});
    VIConsole console;
    ASSERT_EQ(init(console), 0) << c.type << " " << c.vendor;
    // Thirteen modules, MEM2MB to EZNETCNF, come first for every connection type. The list starts
    // anew with each init(), so the index holds for all the cases.
    std::vector<std::string> names = loadedNames(13);
    names.resize(names.size() - 2);  // the network library's two follow
    EXPECT_EQ(names, c.drivers) << c.type << " " << c.vendor;
    if (c.type == kHostNetModem) {
      std::vector<HostIopModule> loaded = hostIopModules();
      std::string dial = std::string("dial=cdrom0:\\CONF\\NET\\") +
                         (std::string(c.vendor) == "SCE" ? "DIAL_SPD.CNF;1" : "DIAL_CXT.CNF;1");
      // The third from the end is the last driver, in front of the network library's two: SPDUART
      // or CXTMDM, which gets the dial script as its argument.
      EXPECT_EQ(loaded[loaded.size() - 3].args, std::vector<std::string>{dial});
    }
    console.Close();
  }
}

TEST_F(VIConsoleTest, TheConfigurationMustExistAndBeUsable) {
  // The same object goes through all the attempts, so a failed Init must not keep a later one from
  // succeeding.
  VIConsole console;
  EXPECT_EQ(init(console), -1);  // none stored
  // The default is marked invalid and is passed over. The two usable ones differ in vendor, which
  // shows that the order decides and not the "SCE" entry.
  hostNetCnfSetStored("mc0:", {storedNetConfig("broken", true, false, kHostNetEthernet, "SCE"),
                               storedNetConfig("second", false, true, kHostNetEthernet, "x"),
                               storedNetConfig("third", false, true, kHostNetEthernet, "SCE")});
  ASSERT_EQ(init(console), 0);
  EXPECT_EQ(hostNetCnfApplied()->name, "second");  // no usable default: the first usable
  // Usable and default, but its type is none of the three known ones.
  hostNetCnfSetStored("mc0:", {storedNetConfig("odd", true, true, 9, "SCE")});
  EXPECT_EQ(init(console), -1);
  // A good configuration is stored again first, so that the missing disc is the only reason left
  // for the failure.
  hostNetCnfSetStored("mc0:", {storedNetConfig("home", true, true, kHostNetEthernet, "SCE")});
  disc_.reset();  // no modules to load
  EXPECT_EQ(init(console), -1);
}

TEST_F(VIConsoleTest, KeyboardAndPadTakeTurns) {
  hostNetCnfSetStored("mc0:", {storedNetConfig("home", true, true, kHostNetEthernet, "SCE")});
  VIConsole console;
  ASSERT_EQ(init(console), 0);
  // Puts the controller into analogue mode beforehand, as a digital one would need a further read
  // to be switched.
  hostPadSetMainMode(0, 0, 1, 3);
  HostPadInput in;
  in.buttons = kHostPadCross;
  hostPadSetInput(0, 0, in);
  VIConsolePad record{};
  int kind = 0;
  int got[6], kinds[6];
  for (int i = 0; i < 6; ++i) {
    // Cleared before each call, so a kind left from the previous turn can't pass for a new one.
    kind = 0;
    got[i] = console.GetInput(&kind, &record, sizeof record);
    kinds[i] = kind;
  }
  // No key comes from the keyboard; the pad answers every other time.
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(kinds[0], VIConsole::KindPad);
  EXPECT_EQ(got[1], 1);
  EXPECT_EQ(got[2], 0);
  EXPECT_EQ(got[3], 1);
  // Written by the fifth call, i = 4, the last of the pad's turns in the loop.
  EXPECT_EQ(record.value[VIPadCross], 1.0f);
  EXPECT_TRUE(console.PadPresent());
  hostPadPlug(0, 0, HostPadKind::None);
  // A value the pad doesn't produce, so the 0 below proves that the record was written again
  // without a controller and not just left alone.
  record.value[VIPadCross] = 5.0f;
  ASSERT_EQ(console.GetInput(&kind, &record, sizeof record), 0);
  EXPECT_EQ(record.value[VIPadCross], 0.0f);
  EXPECT_FALSE(console.PadPresent());
  // The size is not looked at while the pad rests; only the next call, which is the pad's turn,
  // refuses the 4 bytes.
  EXPECT_EQ(console.GetInput(&kind, &record, 4), 1);  // the pad's turn to rest
  EXPECT_EQ(console.GetInput(&kind, &record, 4), -1);  // too small for a pad record
  EXPECT_EQ(console.Process(100), 0);
}

}  // namespace
