/*
 * Exercises the simulated controllers: input is set for a port and slot, directly or by a script,
 * and read back as a report. A read gives data when the slot is open, a controller is plugged in
 * and, for a slot past the first, a multitap is present. The fixture opens the eight slots, so the
 * tests decide the rest. The mapping from keyboard and SDL controller state is checked apart, with
 * nothing plugged in.
 */
#include "platform/input/pad.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel.h"

namespace {

class HostPads : public ::testing::Test {
 protected:
  void SetUp() override {
    hostKernelInit();
    hostPadResetDevices();
    hostPadLibInit();
    for (int port = 0; port < 2; ++port) {
      hostPadOpenMultitap(port);
      for (int slot = 0; slot < 4; ++slot) hostPadOpen(port, slot);
    }
  }
  void TearDown() override {
    hostPadResetDevices();
    hostKernelShutdown();
  }
};

TEST_F(HostPads, ReportCarriesActiveLowButtonsSticksAndPressuresByMode) {
  hostPadPlug(0, 0, HostPadKind::Pressure);
  HostPadInput in;
  in.buttons = kHostPadLeft | kHostPadCross | kHostPadL1;
  in.lx = 10;
  in.ly = 20;
  in.rx = 30;
  in.ry = 40;
  in.pressure[6] = 99;  // cross, given
  hostPadSetInput(0, 0, in);
  uint8_t r[kHostPadReportBytes];
  ASSERT_EQ(hostPadRead(0, 0, r), 4);  // digital: status, mode, two button bytes
  // The low digit of the mode byte counts the pairs of bytes after the first two: 0x41 gives 2 + 2
  // = 4, 0x73 gives 2 + 6 = 8 and 0x79 gives 2 + 18 = 20.
  EXPECT_EQ(r[1], 0x41);
  EXPECT_EQ(r[2], 0x7F);  // left (bit 7 of the first byte) pressed, active low
  EXPECT_EQ(r[3], 0xBB);  // cross and L1
  EXPECT_TRUE(hostPadSetMainMode(0, 0, 1, 3));
  ASSERT_EQ(hostPadRead(0, 0, r), 8);
  EXPECT_EQ(r[1], 0x73);
  EXPECT_EQ((std::vector<int>{r[4], r[5], r[6], r[7]}), (std::vector<int>{30, 40, 10, 20}));
  EXPECT_EQ(r[16], 0) << "no pressure bytes before pressure mode";
  EXPECT_TRUE(hostPadHasPressureMode(0, 0));
  EXPECT_TRUE(hostPadEnterPressureMode(0, 0));
  ASSERT_EQ(hostPadRead(0, 0, r), 20);
  EXPECT_EQ(r[1], 0x79);
  EXPECT_EQ(r[9], 255) << "left pressed: full pressure";
  EXPECT_EQ(r[8], 0) << "right not pressed";
  // Pressures start at byte 8 in the order of the pressure array, so pressure[6] lands in byte 14.
  // A pressed button with no pressure given reads 255.
  EXPECT_EQ(r[14], 99);
  EXPECT_EQ(r[16], 255);  // L1
  EXPECT_EQ(r[17], 0);    // R1

  // Nothing to read from an empty slot, a closed slot, or a slot behind a
  // multitap that is not there.
  EXPECT_EQ(hostPadRead(1, 0, r), 0);
  hostPadPlug(0, 2, HostPadKind::Pressure);
  EXPECT_EQ(hostPadRead(0, 2, r), 0);
  EXPECT_EQ(hostPadSlotCount(0), 1);
  hostPadSetMultitap(0, true);
  EXPECT_EQ(hostPadSlotCount(0), 4);
  // SetUp had already opened this slot, so the multitap alone makes it readable; the controller is
  // still in digital mode, hence 4 bytes.
  EXPECT_EQ(hostPadRead(0, 2, r), 4);
  hostPadLibInit();
  // Starting the library again closes the slot, though the controller is still plugged in.
  EXPECT_EQ(hostPadRead(0, 0, r), 0);
}

TEST_F(HostPads, ScriptChangesInputAtItsFields) {
  std::string error;
  EXPECT_FALSE(hostPadLoadScript("0 0 0 cross\n5 0 0 jump\n", &error));
  EXPECT_EQ(error, "pad script line 2: 5 0 0 jump");
  EXPECT_FALSE(hostPadLoadScript("1 2 0 -\n", &error)) << "ports are 0 and 1";
  // A line gives field, port, slot, buttons and, if wanted, stick values. Lines need not be in
  // field order, and buttons can be names joined by + or a number.
  ASSERT_TRUE(hostPadLoadScript("# demo\n"
                                "3 0 0 cross+up 255 128\n"
                                "1 0 0 0x0800\n"
                                "6 0 0 -   # release\n",
                                &error))
      << error;
  hostPadPlug(0, 0, HostPadKind::Digital);
  static std::vector<uint16_t> seen;
  seen.clear();
  hostKernelRunMain([] {
    for (int field = 0; field <= 7; ++field) {
      uint8_t r[kHostPadReportBytes];
      hostPadRead(0, 0, r);
      // Buttons are active low, so the complement sets a bit for each one pressed; the cast drops
      // the bits above the low 16 that the int-wide complement sets.
      seen.push_back(static_cast<uint16_t>(~(r[2] << 8 | r[3])));
      hostClockAdvance(kHostFieldNanos);
    }
  });
  EXPECT_EQ(seen, (std::vector<uint16_t>{0, kHostPadStart, kHostPadStart, kHostPadCross | kHostPadUp,
                                         kHostPadCross | kHostPadUp, kHostPadCross | kHostPadUp, 0,
                                         0}));
  EXPECT_EQ(hostPadGetInput(0, 0).lx, 128) << "the release line resets the stick";
}

TEST_F(HostPads, MotorsAreRecordedThroughTheAlignmentWithTheirField) {
  hostPadPlug(0, 0, HostPadKind::Pressure);
  const uint8_t on[6] = {1, 200, 0, 0, 0, 0};
  EXPECT_TRUE(hostPadSetActuators(0, 0, on));
  // Entry i says which motor byte i drives, 0 for the small one and 1 for the big one, so 1 and
  // 200 reach small and big.
  const uint8_t align[6] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(hostPadSetActuatorAlign(0, 1, align)) << "no controller there";
  EXPECT_TRUE(hostPadSetActuatorAlign(0, 0, align));
  hostKernelRunMain([&] {
    hostClockAdvance(3 * kHostFieldNanos);
    hostPadSetActuators(0, 0, on);
  });
  std::vector<HostPadMotorRecord> rec = hostPadMotorRecord();
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[0].small, 0) << "motors do nothing before they are aligned";
  EXPECT_EQ(rec[0].big, 0);
  EXPECT_EQ(rec[1].field, 3u);
  EXPECT_EQ(rec[1].small, 1);
  EXPECT_EQ(rec[1].big, 200);
}

TEST_F(HostPads, KeyboardAndGameControllersMapToTheControllerWord) {
  std::vector<uint8_t> keys(SDL_NUM_SCANCODES, 0);
  keys[SDL_SCANCODE_UP] = keys[SDL_SCANCODE_K] = keys[SDL_SCANCODE_RETURN] = 1;
  keys[SDL_SCANCODE_D] = keys[SDL_SCANCODE_W] = 1;
  HostPadInput k = hostPadInputFromKeyboard(keys.data(), static_cast<int>(keys.size()));
  EXPECT_EQ(k.buttons, kHostPadUp | kHostPadCross | kHostPadStart);
  EXPECT_EQ(k.lx, 255);
  EXPECT_EQ(k.ly, 0);
  EXPECT_EQ(k.rx, 128);

  uint8_t buttons[SDL_CONTROLLER_BUTTON_MAX] = {};
  int16_t axes[SDL_CONTROLLER_AXIS_MAX] = {};
  buttons[SDL_CONTROLLER_BUTTON_B] = buttons[SDL_CONTROLLER_BUTTON_LEFTSHOULDER] = 1;
  axes[SDL_CONTROLLER_AXIS_LEFTX] = -32768;
  axes[SDL_CONTROLLER_AXIS_RIGHTY] = 32767;
  // 20,000 is enough to press R2, but 5,000 does not press L2.
  axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] = 20000;
  axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT] = 5000;
  HostPadInput c = hostPadInputFromController(buttons, SDL_CONTROLLER_BUTTON_MAX, axes,
                                              SDL_CONTROLLER_AXIS_MAX);
  EXPECT_EQ(c.buttons, kHostPadCircle | kHostPadL1 | kHostPadR2);
  EXPECT_EQ(c.lx, 0);
  EXPECT_EQ(c.ry, 255);
  EXPECT_EQ(c.ly, 128);
  // 5,100,000 / 32,767 is about 155.6, which integer division cuts to 155.
  EXPECT_EQ(c.pressure[11], 20000 * 255 / 32767);
}

}  // namespace
