// The console layer: stick scaling and the pad's button map, the pad's
// motors and connection states, the DMA helpers on channel 1, the free
// memory figure and the network interface check.
#include "frontend/ee_support_dll/viglobalee.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gamecore/kernel/mem.h"
#include "platform/dma.h"
#include "platform/input/pad.h"
#include "platform/iop/iop_modules.h"
#include "platform/mainmem.h"
#include "platform/net/netif.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"

namespace {

// Copies the bits instead of converting the number, so the test has the exact float and not a
// rounded decimal.
float bitsToFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

TEST(VIPadScaleTest, ScaleStickHasADeadZoneAndFullRange) {
  // Steps of the float nearest 1/88; the ends land within one unit of 1.
  const float step = bitsToFloat(0x3C3A2E8B);
  // Inputs 88 to 167 give 0. Below them the result is (in - 88) steps, above them (in - 167): 87
  // gives -1 step, 168 gives 1, and 0 and 255 both lie 88 steps out.
  struct Case {
    unsigned char in;
    float out;
  } cases[] = {{0, -88.0f * step}, {87, -step}, {88, 0.0f},        {128, 0.0f},
               {167, 0.0f},        {168, step}, {255, 88.0f * step}};
  // Exact comparison, so scaling by another route, such as dividing by 88, may fail here through
  // rounding alone.
  for (const Case& c : cases) EXPECT_EQ(VIPad::ScaleStick(c.in), c.out) << int(c.in);
  EXPECT_FLOAT_EQ(VIPad::ScaleStick(0), -1.0f);
  EXPECT_FLOAT_EQ(VIPad::ScaleStick(255), 1.0f);
}

class VIPadTest : public testing::Test {
 protected:
  // The pad library is started here because these tests use VIPad directly, without a console
  // object to do it. The controller is plugged in last, after the reset.
  void SetUp() override {
    hostPadResetDevices();
    hostPadLibInit();
    hostPadPlug(0, 0, HostPadKind::Analog);
  }
  void TearDown() override {
    // Closes the pad while the simulated devices still exist in their state; the reset comes
    // after.
    pad_.Close();
    hostPadResetDevices();
  }
  // Reads until the pad gives a record (at most a few reads).
  int readUntilFilled(VIConsolePad& record) {
    // The first reads may give nothing while the pad is found, switched or busy with a request.
    // The result counts reads from 1, and 0 means that six were not enough.
    for (int i = 0; i < 6; ++i) {
      if (pad_.Read(record) == 1) return i + 1;
    }
    return 0;
  }
  VIPad pad_;
};

TEST_F(VIPadTest, ButtonsAndSticksLandInTheirPlaces) {
  ASSERT_EQ(pad_.Init(0, 0), 0);
  VIConsolePad record{};
  {
    LogCapture log;
    ASSERT_GT(readUntilFilled(record), 0);
    // Just one line: the read that finds the pad reports it, and the later reads before the first
    // record stay silent.
    EXPECT_EQ(log.text(), "pad not ready (FINDPAD)\n");
  }
  struct Case {
    uint16_t button;
    int index;
  } cases[] = {
      {kHostPadTriangle, VIPadTriangle}, {kHostPadSquare, VIPadSquare}, {kHostPadCross, VIPadCross},
      {kHostPadCircle, VIPadCircle},     {kHostPadLeft, VIPadLeft},     {kHostPadRight, VIPadRight},
      {kHostPadUp, VIPadUp},             {kHostPadDown, VIPadDown},     {kHostPadL1, VIPadL1},
      {kHostPadL2, VIPadL2},             {kHostPadR1, VIPadR1},         {kHostPadR2, VIPadR2},
      {kHostPadStart, VIPadStart},       {kHostPadSelect, VIPadSelect}, {kHostPadL3, VIPadL3},
      {kHostPadR3, VIPadR3},
  };
  for (const Case& c : cases) {
    // A fresh input each time, so one button is down at once and the previous one is released.
    HostPadInput in;
    in.buttons = c.button;
    hostPadSetInput(0, 0, in);
    record.kind = 77;
    ASSERT_EQ(pad_.Read(record), 1);
    EXPECT_EQ(record.kind, 77);  // the leading word is the caller's
    // Looks at all the button places, so a button that lands in two of them is caught as well as
    // one in the wrong place. The button indices are taken as one unbroken run.
    for (int i = VIPadTriangle; i <= VIPadR3; ++i) {
      EXPECT_EQ(record.value[i], i == c.index ? 1.0f : 0.0f) << c.index << " " << i;
    }
  }
  HostPadInput in;
  // Each axis gets a different value, so two swapped axes would show: 0 and 255 are the ends, 128
  // lies in the dead zone and 87 one step outside it.
  in.rx = 0;
  in.ry = 255;
  in.lx = 128;
  in.ly = 87;
  hostPadSetInput(0, 0, in);
  ASSERT_EQ(pad_.Read(record), 1);
  EXPECT_EQ(record.value[VIPadRightX], VIPad::ScaleStick(0));
  EXPECT_EQ(record.value[VIPadRightY], VIPad::ScaleStick(255));
  EXPECT_EQ(record.value[VIPadLeftX], 0.0f);
  EXPECT_EQ(record.value[VIPadLeftY], VIPad::ScaleStick(87));
}

TEST_F(VIPadTest, ADigitalControllerIsAskedForAnalogueMode) {
  ASSERT_EQ(pad_.Init(0, 0), 0);
  // Init leaves the mode alone; the second Read makes the change.
  EXPECT_EQ(hostPadModeByte(0, 0), 0x41);
  VIConsolePad record{};
  LogCapture log;
  EXPECT_EQ(pad_.Read(record), 0);  // finding it
  EXPECT_EQ(pad_.Read(record), 0);  // digital: asks for analogue
  EXPECT_EQ(hostPadModeByte(0, 0), 0x73);
  EXPECT_EQ(pad_.Read(record), 1);
  EXPECT_EQ(pad_.Init(5, 0), -1);
}

TEST_F(VIPadTest, MotorsWaitForTheAlignmentAndStopOnTime) {
  // The alignment request stays busy for one read and then succeeds, which gives the test a moment
  // in between to try the motors.
  hostPadSetRequestOutcome(1, false);
  ASSERT_EQ(pad_.Init(0, 0), 0);
  hostPadSetMainMode(0, 0, 1, 3);  // left analogue by whoever ran before
  VIConsolePad record{};
  LogCapture log;
  EXPECT_EQ(pad_.Read(record), 0);  // finding: the actuators are to be asked
  // The count is -1 until the controller has been asked for its actuators.
  EXPECT_EQ(pad_.ActuatorCount(), -1);
  EXPECT_EQ(pad_.Read(record), 1);  // asked; the alignment is requested
  EXPECT_TRUE(pad_.RequestPending());
  EXPECT_EQ(hostPadActuatorAlign(0, 0), (std::vector<uint8_t>{0, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
  pad_.VibrateLf(200, 50);  // still aligning: nothing
  pad_.Process(10);
  // A vibration called for during the alignment is dropped, not kept for later: the first record
  // further down comes from the calls after it.
  EXPECT_TRUE(hostPadMotorRecord().empty());
  EXPECT_EQ(pad_.Read(record), 0);  // the request is still busy
  EXPECT_EQ(pad_.Read(record), 1);
  ASSERT_TRUE(pad_.MotorsUsable());

  // Strength 200 for 50 time units on the big motor, and 20 units on the small one. Counted from
  // Process(10) they end at 60 and 30, so 40 stops just the small motor and 61 the big one.
  pad_.VibrateLf(200, 50);
  pad_.VibrateHf(20);
  pad_.Process(10);
  pad_.Process(40);  // the small motor's time is up
  pad_.Process(61);  // and the big one's
  auto motors = hostPadMotorRecord();
  // One record per change: both on, small off, big off.
  ASSERT_EQ(motors.size(), 3u);
  EXPECT_EQ(motors[0].big, 200);
  EXPECT_EQ(motors[0].small, 1);
  EXPECT_EQ(motors[1].small, 0);
  EXPECT_EQ(motors[1].big, 200);
  EXPECT_EQ(motors[2].big, 0);
  pad_.Process(100);
  EXPECT_EQ(hostPadMotorRecord().size(), 3u);  // nothing changed, nothing sent
}

TEST_F(VIPadTest, ADisconnectedPadIsReportedAndAskedAgainWhenBack) {
  ASSERT_EQ(pad_.Init(0, 0), 0);
  hostPadSetMainMode(0, 0, 1, 3);
  VIConsolePad record{};
  LogCapture quiet;
  // The first filled read sends the alignment request and the second comes after it is done, so
  // two rounds are needed before the motors can be used.
  ASSERT_GT(readUntilFilled(record), 0);
  ASSERT_GT(readUntilFilled(record), 0);
  ASSERT_TRUE(pad_.MotorsUsable());
  pad_.VibrateLf(100, 1000);
  pad_.Process(1);
  // Pulled out while the big motor is still running.
  hostPadPlug(0, 0, HostPadKind::None);
  {
    LogCapture log;
    EXPECT_EQ(pad_.Read(record), 0);
    EXPECT_EQ(pad_.Read(record), 0);
    EXPECT_EQ(log.text(), "pad not ready (DISCONNECT)\npad not ready (DISCONNECT)\n");
  }
  // Back to the state of a pad not yet asked, so a controller that returns goes through the whole
  // start again.
  EXPECT_EQ(pad_.ActuatorCount(), -1);
  hostPadPlug(0, 0, HostPadKind::Analog);
  // A newly plugged controller starts in digital mode, so analogue has to be set again.
  hostPadSetMainMode(0, 0, 1, 3);
  LogCapture log;
  ASSERT_GT(readUntilFilled(record), 0);
  EXPECT_TRUE(pad_.RequestPending());  // the actuators were asked again
  // A refused alignment leaves the motors unusable.
  hostPadSetRequestOutcome(0, true);
  hostPadPlug(0, 0, HostPadKind::Analog);
  hostPadSetMainMode(0, 0, 1, 3);
  pad_.Read(record);
  readUntilFilled(record);
  pad_.Read(record);
  // 0 here differs from -1: the controller was asked and its motors can't be used, while -1 means
  // not asked yet.
  EXPECT_EQ(pad_.ActuatorCount(), 0);
  EXPECT_FALSE(pad_.MotorsUsable());
}

// ---- DMA ------------------------------------------------------------------------------

uint32_t gVif1Qwords = 0;
// Adds up, so a test has to clear the total or remember it before a transfer. Other channels are
// ignored.
void countVif1(HostDmaChannel ch, const uint8_t*, uint32_t qwords, int) {
  if (ch == HostDmaChannel::Vif1) gVif1Qwords += qwords;
}

TEST(VIEEDMATest, ChannelOneSendsChainsAndReportsCompletion) {
  // cnt tag with one quadword of VIF no-ops, then end.
  uint64_t* chain = static_cast<uint64_t*>(hostMainMemStatic(48, 16));
  // Three quadwords in 48 bytes: a tag in words 0 and 1, its data in 2 and 3, the end tag in 4 and
  // 5. A cnt tag has the next tag directly behind its data, so a count other than 1 would miss the
  // end tag.
  chain[0] = hostDmaTag(DMA_TAG_CNT, 1, 0);
  chain[1] = 0;
  chain[2] = chain[3] = 0;
  chain[4] = hostDmaTag(DMA_TAG_END, 0, 0);
  chain[5] = 0;
  hostDmaSetTap(countVif1);
  // With AtStart a transfer is finished when the send returns; with AtFrameEnd it stays pending
  // until the wait. The helpers must cope with both.
  for (HostDmaTiming timing : {HostDmaTiming::AtStart, HostDmaTiming::AtFrameEnd}) {
    VIEEDMAReset();
    hostDmaSetTiming(timing);
    EXPECT_EQ(hostDmaReadPriority() & 2u, 2u);
    gVif1Qwords = 0;
    VIEEDMASync(1);  // the first wait returns at once
    // Busy although nothing was sent: after a reset the state clears only when a transfer has
    // completed.
    EXPECT_EQ(VIEEDMAIsBusy(), 1);
    VIEEDMASend(1, chain);
    EXPECT_EQ(VIEEDMAIsBusy(), timing == HostDmaTiming::AtStart ? 0 : 1);
    VIEEDMASync(1);
    EXPECT_EQ(VIEEDMAIsBusy(), 0);
    // A lower bound, as the chain's one data quadword is certain while tags may be counted too.
    EXPECT_GE(gVif1Qwords, 1u);
    // Sending clears the completion until the new transfer is done.
    uint32_t before = gVif1Qwords;
    // chain counts in 8-byte words, so + 2 is the data quadword. This send has no tags, which
    // makes the count exactly 1.
    VIEEDMASendN(1, chain + 2, 1);
    VIEEDMASync(1);
    EXPECT_EQ(gVif1Qwords, before + 1);
  }
  // The tap and the timing are global, so they are put back for the tests that follow.
  hostDmaSetTap(nullptr);
  hostDmaSetTiming(HostDmaTiming::AtStart);
  hostDmaReset();
}

TEST(VIEEModulesTest, ModulesLoadFromTheirDiscFoldersWithTheirArguments) {
  toolwriters::DiscFolderWriter writer;
  writer.addFile("MODULES/PADMAN.IRX", toolwriters::Bytes(64, 1));
  writer.addFile("MODULES2/LGKBM.IRX", toolwriters::Bytes(64, 2));
  MountedDisc disc(writer);
  hostIopReset();
  LogCapture log;
  hostIopRefuseLoads(3);  // a busy processor is asked again
  int pad = VIEELoadIrx("PADMAN.IRX", 0, nullptr);
  ASSERT_GE(pad, 0);
  static const char kKeyboard[] = "hub=1\0dev=11\0ed=32\0gtd=64\0itd=64\0ioreq=128";
  // The arguments are strings separated by null characters, so the length has to come from sizeof;
  // strlen would stop after "hub=1". An argument beginning with an octal digit would be swallowed
  // by the \0 in front of it.
  int keyboard = VIEELoadIrx2("LGKBM.IRX", sizeof kKeyboard, kKeyboard);
  ASSERT_GE(keyboard, 0);
  // One line per module, although the first load was refused three times before it went through.
  EXPECT_EQ(log.text(), "Loading module PADMAN.IRX\nLoading module LGKBM.IRX\n");
  std::vector<HostIopModule> loaded = hostIopModules();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].path, "cdrom0:\\MODULES\\PADMAN.IRX;1");
  EXPECT_EQ(loaded[1].path, "cdrom0:\\MODULES2\\LGKBM.IRX;1");
  EXPECT_EQ(loaded[1].args,
            (std::vector<std::string>{"hub=1", "dev=11", "ed=32", "gtd=64", "itd=64", "ioreq=128"}));
  // A module that is not on the disc fails instead of being asked for again
  // and again; so does a name too long for the path.
  EXPECT_EQ(VIEELoadIrx("MISSING.IRX", 0, nullptr), kHostIopModuleNotFound);
  EXPECT_LT(VIEELoadIrx(std::string(250, 'A').c_str(), 0, nullptr), 0);
  EXPECT_EQ(VIEEUnloadIrx(pad), 0);
  EXPECT_EQ(hostIopModules().size(), 1u);
  // The same number a second time fails, as that module has gone.
  EXPECT_LT(VIEEUnloadIrx(pad), 0);
  hostIopReset();
}

TEST(VIEEMemoryTest, FreeSpaceComesFromTheAllocatorInUse) {
  EXPECT_GE(VIEEKBFree(), 0);
  // Both globals steer the real allocator, so they are saved here and restored below. The check
  // between is an EXPECT, which doesn't leave the test early.
  uint8_t saved = enableMallocWrapper;
  int savedFree = MEM_FreeHeap;
  enableMallocWrapper = 1;
  // 6120 bytes are 5.97 KB; the result is rounded down to 5.
  MEM_FreeHeap = 5 * 1024 + 1000;
  EXPECT_EQ(VIEEKBFree(), 5);
  enableMallocWrapper = saved;
  MEM_FreeHeap = savedFree;
}

// CheckNetwork gives 0 with an interface up, 1 with none up, and 2 as long as Initialize has not
// succeeded.
TEST(VINetworkStatusTest, InterfacesUpDownOrMissing) {
  hostNetIfReset();
  {
    VINetworkStatus status;
    EXPECT_EQ(status.CheckNetwork(), 2);
    LogCapture log;
    ASSERT_EQ(status.Initialize(), 0);
    EXPECT_EQ(log.text(), "aa\nbb\ncc\ndd\n");
    log.clear();
    EXPECT_EQ(status.CheckNetwork(), 0);
    EXPECT_EQ(log.text(), "whob?\n");
  }
  // The numbers are neither consecutive nor zero-based, so code that took an index for an
  // interface number would ask for the wrong one.
  const int ids[2] = {4, 9};
  const int down[2] = {1, 2};
  const int secondUp[2] = {1, kHostNetIfUp};
  struct Case {
    const int* states;
    int count;
    int result;
  } cases[] = {{down, 2, 1}, {secondUp, 2, 0}, {down, 0, 1}};
  // One interface up is enough, even if it is the second; an empty list counts as down and is not
  // an error.
  for (const Case& c : cases) {
    hostNetIfSetInterfaces(ids, c.states, c.count);
    VINetworkStatus status;
    LogCapture log;
    ASSERT_EQ(status.Initialize(), 0);
    EXPECT_EQ(status.CheckNetwork(), c.result);
  }
  {
    LogCapture log;
    VINetworkStatus status;
    ASSERT_EQ(status.Initialize(), 0);
    log.clear();
  }
  hostNetIfFailClientStart(true);
  VINetworkStatus failing;
  LogCapture log;
  EXPECT_EQ(failing.Initialize(), -1);
  // After a failed start the object answers like one that was never initialised.
  EXPECT_EQ(failing.CheckNetwork(), 2);
  hostNetIfReset();
}

}  // namespace
