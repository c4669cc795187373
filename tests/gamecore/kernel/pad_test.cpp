/*
 * Drives simulated controllers through the pad code and checks the records kept for each player. A
 * test plugs devices and sets their input, then calls padProcess, which turns raw reports into
 * held, pressed and repeat words and rescaled sticks; padRunFrame moves the filter and the rumble
 * on by one frame. After padInit a pressure pad spends three reads on its handshake before input
 * appears, so the number of calls matters. Settings and rumble state are globals, which the
 * fixture resets before each test.
 */
#include "gamecore/kernel/pad.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kernel.h"
#include "platform/input/pad.h"
#include "gamecore/net/net.h"

namespace {

class Pads : public ::testing::Test {
 protected:
  void SetUp() override {
    hostKernelInit();
    hostPadResetDevices();
    padFilter = 0;
    // The pad's own accept and back (a game start sets them by control style).
    padAcceptButton = PAD_CROSS;
    padBackButton = PAD_CIRCLE | PAD_SELECT;
    padVibrationEnable = 1;
    netNetworkMode = 0;
    tapCount[0] = tapCount[1] = 1;
    std::memset(padVibrations, 0, sizeof padVibrations);
  }
  void TearDown() override {
    hostPadResetDevices();
    netNetworkMode = 0;
    hostKernelShutdown();
  }

  // Plugs pressure pads, starts the library and lets the handshake finish.
  void plugAndSettle(std::initializer_list<std::pair<int, int>> slots) {
    // Three calls use up a pressure pad's handshake, so the next padProcess is the fourth since
    // padInit and the first to return data. Tests that count calls rely on this.
    for (auto [port, slot] : slots) hostPadPlug(port, slot, HostPadKind::Pressure);
    padInit();
    for (int i = 0; i < 3; ++i) padProcess();
  }

  static void hold(int port, int slot, uint16_t buttons, uint8_t lx = 128, uint8_t ly = 128) {
    HostPadInput in;
    in.buttons = buttons;
    in.lx = lx;
    in.ly = ly;
    hostPadSetInput(port, slot, in);
  }
};

TEST_F(Pads, HandshakeTakesOneStepPerFrame) {
  struct Case {
    HostPadKind kind;
    int firstGoodFrame;  // 0: never
    uint8_t modeAfter;
    bool aligned;
  } cases[] = {
      {HostPadKind::Pressure, 4, 0x79, true},
      {HostPadKind::Analog, 3, 0x73, true},
      {HostPadKind::Digital, 0, 0x41, false},
      {HostPadKind::None, 0, 0x00, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    hostPadResetDevices();
    hostPadPlug(0, 0, c.kind);
    padInit();
    hold(0, 0, PAD_CROSS);
    int firstGood = 0;
    std::vector<uint8_t> modes;
    for (int frame = 1; frame <= 6; ++frame) {
      padUnprocessedData raw;
      bool ok = padGetUnprocessedData(0, &raw);
      modes.push_back(hostPadModeByte(0, 0));
      if (ok && !firstGood) {
        firstGood = frame;
        EXPECT_EQ(raw.buttons, PAD_CROSS);
      }
      if (!ok) {
        EXPECT_EQ(raw.buttons, 0) << "a refused read gives an empty report";
      }
    }
    // An analogue pad has no pressure step and is ready a frame earlier than a pressure pad. A
    // digital pad stays in mode 0x41 and is refused in all six reads.
    EXPECT_EQ(firstGood, c.firstGoodFrame);
    EXPECT_EQ(modes.back(), c.modeAfter);
    if (c.kind == HostPadKind::Pressure) {
      // Frame 1 asks for analogue, frame 2 aligns the motors, frame 3 asks for pressures.
      EXPECT_EQ(modes, (std::vector<uint8_t>{0x73, 0x73, 0x79, 0x79, 0x79, 0x79}));
    }
    std::vector<uint8_t> align = hostPadActuatorAlign(0, 0);
    EXPECT_EQ(align == (std::vector<uint8_t>{0, 1, 0xFF, 0xFF, 0xFF, 0xFF}), c.aligned);
  }

  // A controller plugged in again starts digital and goes through the steps again,
  // while the record counts the failed reads down.
  plugAndSettle({{0, 0}});
  padProcess();
  EXPECT_EQ(pads[0].connected, 25);
  hostPadPlug(0, 0, HostPadKind::Pressure);
  padProcess();
  padProcess();
  padProcess();
  // The three handshake reads fail and take one each, 25 - 3 = 22. The next good read puts the
  // count back to 25.
  EXPECT_EQ(pads[0].connected, 22);
  padProcess();
  EXPECT_EQ(pads[0].connected, 25);
}

TEST_F(Pads, AutoRepeatFromTheTwentyFifthFrameEveryFourth) {
  plugAndSettle({{0, 0}});
  hold(0, 0, PAD_CROSS);
  std::vector<int> repeatFrames, pressedFrames;
  for (int frame = 1; frame <= 40; ++frame) {
    padProcess();
    EXPECT_EQ(pads[0].held, PAD_CROSS);
    if (pads[0].repeat) repeatFrames.push_back(frame);
    if (pads[0].pressed) pressedFrames.push_back(frame);
  }
  // The press itself counts as a repeat, the next comes 24 frames later and then one every 4
  // frames. Frame 41 would follow, just past the loop.
  EXPECT_EQ(repeatFrames, (std::vector<int>{1, 25, 29, 33, 37}));
  EXPECT_EQ(pressedFrames, (std::vector<int>{1}));
  // A change of the held word starts the count again.
  hold(0, 0, PAD_CROSS | PAD_UP);
  padProcess();
  EXPECT_EQ(pads[0].pressed, PAD_UP);
  EXPECT_EQ(padState[0].count, 0);
  hold(0, 0, 0);
  padProcess();
  EXPECT_EQ(pads[0].held, 0u);
  EXPECT_EQ(padState[0].count, 0);
  EXPECT_EQ(padState[0].previous, 0u);
}

TEST_F(Pads, FilterLetsOnlyAcceptAndBackThroughUntilItRunsOut) {
  plugAndSettle({{0, 0}});
  HostPadInput in;
  in.buttons = PAD_CROSS | PAD_UP | PAD_SQUARE | PAD_SELECT | PAD_L1;
  in.lx = 255;
  in.pressure[8] = 200;  // L1
  hostPadSetInput(0, 0, in);
  padFilter = 2;
  padProcess();
  // Cross is the accept button and select one of the back buttons given in SetUp, so these two
  // pass; sticks and pressures are zeroed as well. Only padRunFrame counts the filter down, not
  // padProcess.
  EXPECT_EQ(pads[0].held, PAD_CROSS | PAD_SELECT);
  EXPECT_EQ(pads[0].pressed, PAD_CROSS | PAD_SELECT);
  EXPECT_EQ(pads[0].leftX, 0.0f);
  EXPECT_EQ(pads[0].l1, 0.0f);
  EXPECT_EQ(pads[0].up, 0.0f);
  padRunFrame();
  padRunFrame();
  EXPECT_EQ(padFilter, 0);
  padRunFrame();
  EXPECT_EQ(padFilter, 0) << "never below 0";
  padProcess();
  // The filtered buttons now count as newly pressed.
  EXPECT_EQ(pads[0].pressed, PAD_UP | PAD_SQUARE | PAD_L1 | PAD_STICK_RIGHT);
  EXPECT_FLOAT_EQ(pads[0].l1, 200 / 255.0f);
  EXPECT_GT(pads[0].leftX, 0.98f);
}

TEST_F(Pads, StickDeadZoneRescalesAndSetsDirectionBits) {
  struct Case {
    uint8_t x, y;
    float fx, fy;
    uint32_t bits;
  } cases[] = {
      {255, 128, (0.9921875f - 0.32f) / 0.68f, 0, PAD_STICK_RIGHT},
      {0, 128, -1.0f, 0, PAD_STICK_LEFT},
      {128, 0, 0, -1.0f, PAD_STICK_UP},
      {128, 255, 0, (0.9921875f - 0.32f) / 0.68f, PAD_STICK_DOWN},
      {128, 128, 0, 0, 0},
      {168, 128, 0, 0, 0},  // 0.3125 of the travel: inside the dead zone
      {170, 128, (0.328125f - 0.32f) / 0.68f, 0, 0},
      // A diagonal keeps its direction; neither axis reaches 0.8.
      {218, 38, 0.70125f, -0.70125f, 0},
  };
  // An axis is (value - 128) / 128, so 255 gives 0.9921875. The dead zone works on the stick's
  // length, not on each axis: 218 and 38 give 0.703125 and -0.703125, a length of 0.99437, which
  // rescales to (0.99437 - 0.32) / 0.68 = 0.99172 and leaves 0.70125 per axis.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.x) << "," << int(c.y));
    pad p{};
    padStateData s{};
    padUnprocessedData raw{0, c.x, c.y, 128, 128, 0, 0};
    padProcessData(&p, &raw, &s);
    EXPECT_NEAR(p.leftX, c.fx, 1e-4);
    EXPECT_NEAR(p.leftY, c.fy, 1e-4);
    EXPECT_EQ(p.held, c.bits);
    float rx, ry;
    processAnalogInput(c.x, c.y, &rx, &ry);
    EXPECT_EQ(rx, p.leftX);
    EXPECT_EQ(ry, p.leftY);
  }
}

TEST_F(Pads, MultitapOnTheFirstPortFeedsFourPlayersAndOnTheSecondIsIgnored) {
  hostPadSetMultitap(0, true);
  plugAndSettle({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}});
  EXPECT_EQ(tapCount[0], 4);
  // Each slot holds a different button bit, so a mixed-up slot shows in the held word.
  for (int s = 0; s < 4; ++s) hold(0, s, static_cast<uint16_t>(PAD_L2 << s));
  padProcess();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pads[i].held, static_cast<uint32_t>(PAD_L2 << i));
    EXPECT_EQ(pads[i].connected, 25);
  }
  EXPECT_STREQ(pads[0].label, "1-A");
  EXPECT_STREQ(pads[3].label, "1-D");
  // Handing controller 2 to player 0 (the menus do this).
  padChangeIndex(0, 2);
  padProcess();
  EXPECT_EQ(pads[0].held, static_cast<uint32_t>(PAD_L2 << 2));
  EXPECT_EQ(pads[2].held, static_cast<uint32_t>(PAD_L2));

  // A multitap on the second port: that port is not read at all.
  hostPadResetDevices();
  hostPadSetMultitap(1, true);
  plugAndSettle({{0, 0}, {1, 0}, {1, 1}});
  hold(1, 0, PAD_START);
  padProcess();
  EXPECT_EQ(tapCount[1], 0);
  EXPECT_EQ(pads[1].connected, 0);
  EXPECT_EQ(pads[1].held, 0u);
  EXPECT_STREQ(pads[1].label, "2");
  EXPECT_EQ(pads[0].connected, 25);

  // Slot counts are read on the first call and then every 150th.
  hostPadSetMultitap(1, false);
  // plugAndSettle made calls 1 to 3 and the padProcess above was call 4. Call 151 reads the slot
  // counts again, and the calls after it give the pad on the second port time for its handshake.
  for (int call = 5; call <= 150; ++call) padProcess();
  EXPECT_EQ(tapCount[1], 0);
  for (int call = 151; call <= 155; ++call) padProcess();
  EXPECT_EQ(tapCount[1], 1);
  EXPECT_EQ(pads[1].held, static_cast<uint32_t>(PAD_START));
}

TEST_F(Pads, MotorsAreSentOnlyWhenTheirValuesChange) {
  plugAndSettle({{0, 0}});
  padBigRumble(0, 0.1f, 0.625f);  // five frames fading by 0.125
  padSmallRumble(0, 0.04f);       // two frames
  padSmallRumble(0, 0.02f);       // never lowers the count
  for (int i = 0; i < 8; ++i) padRunFrame();
  std::vector<std::pair<int, int>> sent;
  for (const HostPadMotorRecord& r : hostPadMotorRecord()) {
    EXPECT_EQ(r.port, 0);
    EXPECT_EQ(r.slot, 0);
    sent.push_back({r.small, r.big});
  }
  // The strength drops before it is sent: 0.625 - 0.125 = 0.5, and 0.5 * 255 cut to an integer is
  // 127, followed by 95, 63, 31 and 0. The last three of the eight frames change nothing and so
  // send nothing.
  EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{1, 127}, {1, 95}, {0, 63}, {0, 31}, {0, 0}}));

  // A shorter big rumble is ignored; a longer one restarts the fade.
  hostPadResetDevices();
  plugAndSettle({{0, 0}});
  padBigRumble(0, 0.1f, 0.625f);
  padRunFrame();  // 4 frames left
  padBigRumble(0, 0.06f, 1.0f);
  // 0.06 makes three frames, fewer than the four left, so the request is dropped although it is
  // stronger.
  EXPECT_EQ(padVibrations[0].bigFrames, 4);
  padBigRumble(0, 0.2f, 2.0f);
  EXPECT_EQ(padVibrations[0].bigFrames, 10);
  EXPECT_EQ(padVibrations[0].bigStrength, 1.0f) << "strength clamped to 1";
  // The fade step comes from the clamped strength, 1 / 10 frames = 0.1, and not from the 2.0 asked
  // for.
  EXPECT_FLOAT_EQ(padVibrations[0].bigDecrease, 0.1f);

  // Vibration switched off by the configuration: nothing starts.
  padClear();
  padVibrationEnable = 0;
  padSmallRumble(0, 1.0f);
  padBigRumble(0, 1.0f, 1.0f);
  EXPECT_EQ(padVibrations[0].smallFrames, 0);
  EXPECT_EQ(padVibrations[0].bigFrames, 0);
  EXPECT_EQ(hostPadMotorRecord().back().big, 0) << "padClear sends all-off";
}

TEST_F(Pads, AnalogButtonReadsTheFirstMatchingField) {
  pad p{};
  p.right = 0.25f;
  p.cross = 1.0f;
  p.l1 = 0.5f;
  p.held = PAD_CROSS;
  // With several buttons in the mask the first field checked wins, not the largest: right's 0.25
  // is returned although cross is at 1.
  EXPECT_EQ(padGetAnalogButton(&p, PAD_RIGHT | PAD_CROSS), 0.25f);
  EXPECT_EQ(padGetAnalogButton(&p, PAD_L1), 0.5f);
  EXPECT_EQ(padGetAnalogButton(&p, PAD_START), 0.0f);
  netNetworkMode = 1;
  // l1 has a pressure of 0.5, but its bit isn't in held, so the answer is 0; a held button reads
  // as a full 1.
  EXPECT_EQ(padGetAnalogButton(&p, PAD_L1), 0.0f) << "network play reads the held bit";
  EXPECT_EQ(padGetAnalogButton(&p, PAD_CROSS), 1.0f);
}

}  // namespace
