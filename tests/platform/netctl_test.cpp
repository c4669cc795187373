// The network configuration and control service: the combination records
// and their list, the properties record, the settings text, selection and
// the interface's phases on the virtual clock, its driver modules, events,
// and interface 1 shared with the interface list.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/iop/iop_modules.h"
#include "platform/kernel.h"
#include "platform/net/netcnf.h"
#include "platform/net/netif.h"
#include "tests/support/disc_fixture.h"
#include "tools/writers/disc_writer.h"
#include "tools/writers/iop_module_writer.h"

namespace {

// The stored configurations, the interface and the loaded modules outlive a test, so they are
// reset on both sides of it. The kernel is started before those resets and shut down after them.
class NetCtlTest : public testing::Test {
 protected:
  void SetUp() override {
    hostKernelInit();
    hostNetCnfReset();
    hostNetIfReset();
    hostIopReset();
  }
  void TearDown() override {
    hostNetCnfReset();
    hostNetIfReset();
    hostIopReset();
    hostKernelShutdown();
  }
  static HostNetConfig config(const std::string& name, int type, const std::string& device) {
    HostNetConfig c;
    c.name = name;
    c.connectionType = type;
    c.interfaceName = "Provider";
    c.deviceName = device;
    return c;
  }
  // The text is read up to its terminator, so the record must hold one. Taking the array by
  // reference makes the compiler refuse an array of another size.
  static std::string statusText(const uint8_t (&r)[kHostNetStatusBytes]) {
    return std::string(reinterpret_cast<const char*>(r + kHostNetStatusText));
  }
};

TEST_F(NetCtlTest, TheListHoldsEachSlotAsItsRecord) {
  HostNetConfig home = config("Combination2", kHostNetPppoe, "SCE/Ethernet (Network Adaptor)");
  home.isDefault = true;
  HostNetConfig empty;
  empty.empty = true;
  hostNetCnfSetStored("mc0:", {empty, home});
  HostNetCombinationList list;
  // The empty slot counts towards the result and keeps its place: its record is zeros, and home
  // stays at index 1, which is the default slot reported.
  ASSERT_EQ(hostNetCnfList("mc0:", &list), 2);
  EXPECT_EQ(list.defaultSlot, 1);
  EXPECT_EQ(std::vector<uint8_t>(list.records[0], list.records[0] + kHostNetCombinationBytes),
            std::vector<uint8_t>(kHostNetCombinationBytes, 0));
  // status 1, type 2, then three 32-byte names, each terminated.
  std::vector<uint8_t> golden = {1, 0, 0, 0, 2, 0, 0, 0};
  // 8 bytes of numbers and 3 * 32 of names make 104 bytes. The longest name here has 30
  // characters, so its terminator still fits. "Provider" comes from config().
  for (const char* name : {"Combination2", "Provider", "SCE/Ethernet (Network Adaptor)"}) {
    std::vector<uint8_t> field(32, 0);
    std::memcpy(field.data(), name, std::strlen(name));
    golden.insert(golden.end(), field.begin(), field.end());
  }
  EXPECT_EQ(std::vector<uint8_t>(list.records[1], list.records[1] + kHostNetCombinationBytes), golden);

  // A name longer than its field is cut and still terminated.
  hostNetCnfSetStored("mc0:", {config(std::string(40, 'n'), 3, "x")});
  // Storing replaced the two earlier slots. Of the 40 characters 31 are kept, at offsets 0 to 30,
  // and offset 31 holds the terminator.
  ASSERT_EQ(hostNetCnfList("mc0:", &list), 1);
  EXPECT_EQ(list.records[0][kHostNetCombinationName + 30], 'n');
  EXPECT_EQ(list.records[0][kHostNetCombinationName + 31], 0);
  EXPECT_EQ(list.defaultSlot, -1);

  // A device with nothing stored gives an empty list rather than an error.
  EXPECT_EQ(hostNetCnfList("mc1:", &list), 0);
  // A result set by hostNetCnfSetListResult() is returned in place of the count, even though mc0:
  // still holds a configuration.
  for (int result : {kHostNetCnfUnreadable, -3}) {
    hostNetCnfSetListResult(result);
    EXPECT_EQ(hostNetCnfList("mc0:", &list), result);
  }
}

TEST_F(NetCtlTest, PropertiesCarryTheProviderTextsAtTheirOffsets) {
  HostNetConfig c = config("Combination1", kHostNetPppoe, "SCE/Ethernet (Network Adaptor)");
  c.provider[0] = "user";
  c.provider[2] = std::string(300, 'p');
  hostNetCnfSetStored("mc0:", {c});
  static uint8_t props[kHostNetPropertiesBytes];
  ASSERT_EQ(hostNetCnfProperties("mc0:", "Combination1", props), 0);
  // The provider texts lie 256 bytes apart from offset 2048: index 0 at 2048, 1 at 2304 and 2 at
  // 2560. The text of 300 characters is cut to 255 so that its terminator fits.
  EXPECT_STREQ(reinterpret_cast<const char*>(props + 2048), "user");
  EXPECT_EQ(props[2304], 0);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(props + 2560)), 255u);
  EXPECT_EQ(hostNetCnfProperties("mc0:", "Combination9", props), -1);
  // The failed lookup also cleared the record: "user" stood here after the first call.
  EXPECT_EQ(props[2048], 0);
}

// Fields are parted by tabs, and a provider line belongs to the combination above it. The good
// text also covers a comment line, a line ended by CR LF and a provider field left empty.
TEST_F(NetCtlTest, TheSettingsTextGivesTheStoredConfigurations) {
  const std::string good =
      "# the card\n"
      "combination\tCombination1\t3\tHome\tSCE/Ethernet (Network Adaptor)\tdefault\n"
      "empty\r\n"
      "combination\tCombination3\t2\tProvider\tSCE/Ethernet (Network Adaptor)\n"
      "provider\tuser\tsecret\t\n";
  std::vector<HostNetConfig> out;
  std::string error;
  ASSERT_TRUE(hostNetCnfParse(good.data(), good.size(), &out, &error)) << error;
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[0].isDefault);
  // The vendor is not a field of its own in the text; it is the part of the device name before the
  // slash.
  EXPECT_EQ(out[0].vendor, "SCE");
  EXPECT_TRUE(out[1].empty);
  EXPECT_EQ(out[2].connectionType, kHostNetPppoe);
  EXPECT_EQ(out[2].provider[1], "secret");

  struct Case {
    const char* text;
    const char* reason;
  } bad[] = {
      {"combination\tA\t4\tI\tD\n", "a type other than 1 to 3"},
      {"combination\t\t3\tI\tD\n", "empty or longer"},
      {"combination\tA\t3\tI\tD\tsometimes\n", "an unknown flag"},
      {"provider\ta\tb\tc\n", "without a combination"},
      {"hello\n", "not a combination"},
      {"combination\tA\t3\tI\n", "not a combination"},
  };
  for (const Case& c : bad) {
    // One entry is put in first, so that an empty list afterwards shows that a failed parse clears
    // it.
    out.assign(1, HostNetConfig());
    EXPECT_FALSE(hostNetCnfParse(c.text, std::strlen(c.text), &out, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(out.empty());
  }
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "empty\n";
  EXPECT_FALSE(hostNetCnfParse(eleven.data(), eleven.size(), &out, &error));
  // The length is passed on its own because strlen would stop at the embedded zero. sizeof is 8
  // here, and taking off the literal's own terminator leaves 7 bytes.
  const char nul[] = "empty\0\n";
  EXPECT_FALSE(hostNetCnfParse(nul, sizeof nul - 1, &out, &error));
}

TEST_F(NetCtlTest, TheInterfaceMovesThroughItsPhasesOnTheClock) {
  hostNetCnfSetStored("mc0:", {config("Combination1", kHostNetEthernet, "Other/Card")});
  hostKernelRunMain([] {
    EXPECT_EQ(hostNetCtlUp(), -1);  // nothing selected
    EXPECT_EQ(hostNetCtlSelect("mc0:", "Combination9"), kHostNetNoSuchCombination);
    ASSERT_EQ(hostNetCtlSelect("mc0:", "Combination1"), 0);
    // The first number of a phase counts fields from the phase before it, so these begin at fields
    // 0, 5 and 10.
    hostNetCtlSetPhases({{0, kHostNetStateStarting, "PHASE Starting"},
                         {5, kHostNetStateRetrying, "Retrying"},
                         {5, kHostNetStateUp, "Connected"}});
    ASSERT_EQ(hostNetCtlUp(), 0);
    uint8_t record[kHostNetStatusBytes];
    struct Step {
      int fields, state;
      const char* text;
      int netifState;
    } steps[] = {{0, 1, "PHASE Starting", 1}, {4, 1, "PHASE Starting", 1}, {1, 2, "Retrying", 1},
                 {5, 3, "Connected", kHostNetIfUp}};
    // The advances add up to fields 0, 4, 5 and 10: field 4 is the last before the retry, and 5
    // and 10 are the exact starts of the next two phases.
    for (const Step& s : steps) {
      hostClockAdvance(s.fields * kHostFieldNanos);
      ASSERT_EQ(hostNetCtlStatus(record), 0);
      EXPECT_EQ(record[kHostNetStatusState], s.state) << s.text;
      EXPECT_EQ(statusText(record), s.text);
      int state = 0;
      hostNetIfState(1, &state);  // the core sees the same interface
      EXPECT_EQ(state, s.netifState);
    }
    hostNetCtlDown();
    EXPECT_EQ(hostNetCtlState(), kHostNetStateDown);
    // The hostNetCtlUp() refused before a selection was not counted.
    EXPECT_EQ(hostNetCtlUpCount(), 1);
    EXPECT_EQ(hostNetCtlDownCount(), 1);
    hostNetCtlFailSelect(kHostNetCardNotReady);
    EXPECT_EQ(hostNetCtlSelect("mc0:", "Combination1"), kHostNetCardNotReady);
  });
}

TEST_F(NetCtlTest, AConfigurationComesUpOnlyWithItsDrivers) {
  toolwriters::DiscFolderWriter disc;
  for (const char* m : {"SMAP", "PPP", "PPPOE"}) {
    std::string name = m;
    for (char& ch : name) ch = static_cast<char>(std::tolower(ch));
    disc.addFile(std::string("MODULES/") + m + ".IRX", toolwriters::iopModuleImage(name, 4096));
  }
  MountedDisc mounted(disc);
  struct Case {
    int type;
    const char* device;
    std::vector<const char*> modules;
    int finalState;
  } cases[] = {
      {kHostNetEthernet, "SCE/Ethernet (Network Adaptor)", {}, kHostNetStateFailed},
      {kHostNetEthernet, "SCE/Ethernet (Network Adaptor)", {"SMAP"}, kHostNetStateUp},
      {kHostNetEthernet, "Other/Card", {}, kHostNetStateUp},
      {kHostNetPppoe, "Other/Card", {"PPP"}, kHostNetStateFailed},
      {kHostNetPppoe, "SCE/Ethernet (Network Adaptor)", {"SMAP", "PPP", "PPPOE"}, kHostNetStateUp},
  };
  for (const Case& c : cases) {
    // Modules from the case before must go, or a driver loaded there could stand in for one that
    // this case lacks.
    hostIopReset();
    for (const char* m : c.modules)
      ASSERT_GE(hostIopLoadModule(("cdrom0:\\MODULES\\" + std::string(m) + ".IRX;1").c_str(), 0, nullptr), 0);
    const std::vector<HostNetPhase> phases = hostNetCtlPhasesFor(c.type, c.device);
    ASSERT_FALSE(phases.empty());
    // The last phase tells where the interface ends up. On Ethernet the SCE device needs SMAP and
    // the other card does not, while PPPoE fails with PPP alone.
    EXPECT_EQ(phases.back().state, c.finalState) << c.device << " " << c.modules.size();
  }
}

TEST_F(NetCtlTest, EventsFailTheInterfaceAndTellTheHandler) {
  hostNetCnfSetStored("mc0:", {config("Combination1", kHostNetEthernet, "Other/Card")});
  // Static storage lets the handler reach the vector without a capture; clear() matters when the
  // test is repeated in one process.
  static std::vector<HostNetEvent> told;
  told.clear();
  hostNetCtlSetEventHandler([](HostNetEvent e, void*) { told.push_back(e); }, nullptr);
  ASSERT_EQ(hostNetCtlSelect("mc0:", "Combination1"), 0);
  hostNetCtlUp();
  hostNetCtlRaise(HostNetEvent::ProviderLost);
  uint8_t record[kHostNetStatusBytes];
  hostNetCtlStatus(record);
  EXPECT_EQ(record[kHostNetStatusState], kHostNetStateFailed);
  EXPECT_EQ(statusText(record), "PHASE Failed");
  EXPECT_EQ(told, std::vector<HostNetEvent>{HostNetEvent::ProviderLost});
  hostNetCtlSetEventHandler(nullptr, nullptr);
}

TEST_F(NetCtlTest, AnInteractiveStartHasOneEthernetConfigurationAndTheInterfaceDown) {
  hostNetCtlInteractiveDefaults();
  HostNetCombinationList list;
  ASSERT_EQ(hostNetCnfList("mc0:", &list), 1);
  EXPECT_EQ(list.defaultSlot, 0);
  EXPECT_EQ(list.records[0][kHostNetCombinationType], kHostNetEthernet);
  int state = 0;
  hostNetIfState(1, &state);
  EXPECT_NE(state, kHostNetIfUp);
  const std::vector<HostNetPhase> phases = hostNetCtlPhasesFor(kHostNetEthernet, "Other/Card");
  int fields = 0;
  // afterFields is a wait counted from the phase before, so the sum is the time from start to up.
  for (const HostNetPhase& p : phases) fields += p.afterFields;
  EXPECT_EQ(phases.back().state, kHostNetStateUp);
  EXPECT_EQ(fields, 50);  // about a second
}

}  // namespace
