#include "platform/iop/iop_modules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/iop/iop_memory.h"
#include "tests/support/disc_fixture.h"
#include "tools/writers/iop_module_writer.h"

using toolwriters::Bytes;
using toolwriters::DiscFolderWriter;
using toolwriters::iopModuleImage;

namespace {

class Iop : public ::testing::Test {
 protected:
  void SetUp() override { hostIopReset(); }
  void TearDown() override { hostIopReset(); }

  void mount(DiscFolderWriter& disc) {
    disc.addFile("QV/0MOD/PADMAN.IRX", iopModuleImage("padman", 20000));
    disc.addFile("QV/0MOD/VISND.IRX", iopModuleImage("visounddriver", 65536));
    disc.addFile("QV/0MOD/MYSTERY.IRX", iopModuleImage("mystery", 300));
    disc.addFile("QV/0MOD/USBD.IRX", Bytes(3000, 7));
    mounted = std::make_unique<MountedDisc>(disc);
  }
  std::unique_ptr<MountedDisc> mounted;
};

TEST_F(Iop, LoadTakesMemoryAndMakesTheServiceAvailableUntilStoppedAndUnloaded) {
  DiscFolderWriter disc;
  mount(disc);
  const uint32_t freeBefore = hostIopTotalFree();
  static const char kArgs[] = "hub=1\0dev=11";
  int id = hostIopLoadModule("cdrom0:\\QV\\0MOD\\PADMAN.IRX;1", sizeof kArgs, kArgs);
  ASSERT_GE(id, 0);
  EXPECT_TRUE(hostIopServiceAvailable(HostIopService::Pad));
  EXPECT_EQ(hostIopTotalFree(), freeBefore - 20224);  // 20,000 bytes in 256-byte units
  EXPECT_EQ(hostIopFindModule("padman"), id);
  std::vector<HostIopModule> mods = hostIopModules();
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(mods[0].path, "cdrom0:\\QV\\0MOD\\PADMAN.IRX;1");
  EXPECT_EQ(mods[0].args, (std::vector<std::string>{"hub=1", "dev=11"}));
  EXPECT_EQ(mods[0].name, "padman");

  // A name the host does not know loads and stands for nothing.
  int other = hostIopLoadModule("cdrom0:\\QV\\0MOD\\MYSTERY.IRX;1", 0, nullptr);
  ASSERT_GE(other, 0);
  EXPECT_EQ(hostIopModules()[1].service, HostIopService::None);
  // A file that is no module image is named after itself and takes its size.
  int plain = hostIopLoadModule("cdrom0:\\QV\\0MOD\\USBD.IRX;1", 0, nullptr);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(hostIopModules()[2].name, "usbd");
  EXPECT_TRUE(hostIopServiceAvailable(HostIopService::Usb));

  EXPECT_EQ(hostIopUnloadModule(id), kHostIopModuleBusy);
  EXPECT_EQ(hostIopStopModule(id), 0);
  EXPECT_FALSE(hostIopServiceAvailable(HostIopService::Pad));
  EXPECT_EQ(hostIopStopModule(id), kHostIopModuleStopped);
  EXPECT_EQ(hostIopUnloadModule(id), 0);
  EXPECT_EQ(hostIopFindModule("padman"), kHostIopModuleNoSuchId);
  EXPECT_EQ(hostIopUnloadModule(id), kHostIopModuleNoSuchId);
  EXPECT_EQ(hostIopTotalFree(), freeBefore - 512 - 3072);  // the other two stay loaded
}

TEST_F(Iop, RefusesWhatItCannotLoad) {
  DiscFolderWriter disc;
  Bytes noResident = iopModuleImage("good", 64);
  noResident[4] = 0;  // 0 bytes resident
  Bytes badName = iopModuleImage("good", 64);
  badName[9] = 'G';
  Bytes truncated = iopModuleImage("longername", 64);
  truncated.resize(12);
  Bytes noMemory = iopModuleImage("huge", 0x200000);
  disc.addFile("QV/0MOD/MAGIC.IRX", noResident);
  disc.addFile("QV/0MOD/NAME.IRX", badName);
  disc.addFile("QV/0MOD/SHORT.IRX", truncated);
  disc.addFile("QV/0MOD/HUGE.IRX", noMemory);
  mount(disc);
  hostIopFailLoad("PADMAN.IRX");
  hostIopRefuseLoads(1);
  static const char kLong[300] = {};
  struct Case {
    const char* path;
    const char* args;
    int length;
    int error;
  } cases[] = {
      {"cdrom0:\\QV\\0MOD\\PADMAN.IRX;1", nullptr, 0, kHostIopModuleBusy},  // asked again, it loads
      {"cdrom0:\\QV\\0MOD\\ABSENT.IRX;1", nullptr, 0, kHostIopModuleNotFound},
      {"host:\\QV\\0MOD\\MYSTERY.IRX;1", nullptr, 0, kHostIopModuleNotFound},
      {"cdrom0:\\QV\\0MOD", nullptr, 0, kHostIopModuleNotFound},
      {"cdrom0:\\QV\\0MOD\\MAGIC.IRX;1", nullptr, 0, kHostIopModuleBadImage},
      {"cdrom0:\\QV\\0MOD\\NAME.IRX;1", nullptr, 0, kHostIopModuleBadImage},
      {"cdrom0:\\QV\\0MOD\\SHORT.IRX;1", nullptr, 0, kHostIopModuleBadImage},
      {"cdrom0:\\QV\\0MOD\\HUGE.IRX;1", nullptr, 0, kHostIopModuleNoMemory},
      {"cdrom0:\\QV\\0MOD\\PADMAN.IRX;1", kLong, 257, kHostIopModuleBadArgs},
      {"cdrom0:\\QV\\0MOD\\PADMAN.IRX;1", kLong, -1, kHostIopModuleBadArgs},
      {"cdrom0:\\QV\\0MOD\\PADMAN.IRX;1", nullptr, 0, kHostIopModuleFailed},
  };
  for (const Case& c : cases) EXPECT_EQ(hostIopLoadModule(c.path, c.length, c.args), c.error) << c.path;
  EXPECT_TRUE(hostIopModules().empty());
  // Every attempt is in the log, with its result; the injected failure was used once.
  EXPECT_EQ(hostIopLoadLog().size(), std::size(cases));
  EXPECT_GE(hostIopLoadModule("cdrom0:\\QV\\0MOD\\PADMAN.IRX;1", 0, nullptr), 0);
}

TEST_F(Iop, RebootEmptiesTheProcessorAndItAnswersAgainAfterItsLatency) {
  DiscFolderWriter disc;
  mount(disc);
  ASSERT_GE(hostIopLoadModule("cdrom0:\\QV\\0MOD\\VISND.IRX;1", 0, nullptr), 0);
  EXPECT_TRUE(hostIopServiceAvailable(HostIopService::FrontEndSound));
  hostIopRefuseReboots(2);
  hostIopSetSyncLatency(3);
  EXPECT_FALSE(hostIopReboot("cdrom0:\\QV\\0MOD\\IOPIMAGE.IMG;1"));
  EXPECT_FALSE(hostIopReboot("cdrom0:\\QV\\0MOD\\IOPIMAGE.IMG;1"));
  EXPECT_EQ(hostIopModules().size(), 1u);
  EXPECT_TRUE(hostIopReboot("cdrom0:\\QV\\0MOD\\IOPIMAGE.IMG;1"));
  EXPECT_EQ(hostIopRebootCount(), 1);
  EXPECT_EQ(hostIopRebootImage(), "cdrom0:\\QV\\0MOD\\IOPIMAGE.IMG;1");
  EXPECT_TRUE(hostIopModules().empty());
  EXPECT_EQ(hostIopTotalFree(), kIopMemorySize - kIopUserStart);
  EXPECT_EQ(hostIopLoadModule("cdrom0:\\QV\\0MOD\\PADMAN.IRX;1", 0, nullptr), kHostIopModuleBusy);
  EXPECT_FALSE(hostIopSync());
  EXPECT_FALSE(hostIopSync());
  EXPECT_FALSE(hostIopSync());
  EXPECT_TRUE(hostIopSync());
  EXPECT_GE(hostIopLoadModule("cdrom0:\\QV\\0MOD\\PADMAN.IRX;1", 0, nullptr), 0);
}

}  // namespace
