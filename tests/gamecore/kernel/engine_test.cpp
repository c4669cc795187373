#include "gamecore/kernel/engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gsregs.h"
#include "platform/vif.h"
#include "tests/gamecore/kernel/engine_fixture.h"
#include "tests/support/host_capture.h"

namespace {

constexpr int64_t kField = kHostFieldNanos;

using Frames = EngineRun;

TEST_F(Frames, ThirtyTwoFramesWithoutAWaitGoToThirtyAndSavedTicksComeBack) {
  run([] {
    // A frame of one and a half fields never finds its slot on screen after the
    // first: the 32nd frame in a row without a wait switches to 30 a second.
    int switchedAt = 0;
    for (int n = 1; n <= 40 && !switchedAt; ++n) {
      frame(kField * 3 / 2);
      EXPECT_EQ(engineGetAIStepCount(), fullFrameMode ? 2 : 1);
      if (fullFrameMode) switchedAt = n;
    }
    EXPECT_EQ(switchedAt, 33);
    EXPECT_EQ(trippleBufferMode, 0);
    EXPECT_EQ(engineFullFrameMode, 1);

    // In 30-frame mode each frame without work saves one field's ticks; three
    // fields' worth (29,299) switch back on the fourth.
    frame(kField * 3 / 2);  // a slow frame saves nothing
    EXPECT_EQ(switchToHalfCounter, 0);
    int back = 0;
    for (int n = 1; n <= 10 && !back; ++n) {
      frame(0);
      if (!fullFrameMode) back = n;
    }
    EXPECT_EQ(back, 4);
    EXPECT_EQ(switchToHalfCounter, 4 * kEngineTicksPerField) << "the counter is not reset";

    // Each 30-frame-mode frame took two fields.
    EXPECT_EQ(lastFrameVBlankCount, 2);
  });
}

TEST_F(Frames, DisableSwitchBlocksBothDirections) {
  run([] {
    engineDisable30fps = 1;
    for (int n = 0; n < 70; ++n) frame(kField * 3 / 2);
    EXPECT_EQ(fullFrameMode, 0);
    engineDisable30fps = 0;
    for (int n = 0; n < 33; ++n) frame(kField * 3 / 2);
    ASSERT_EQ(fullFrameMode, 1);
    engineDisable30fps = 1;
    for (int n = 0; n < 10; ++n) frame(0);
    EXPECT_EQ(fullFrameMode, 1);
    EXPECT_GE(switchToHalfCounter, kEngineSwitchToFieldTicks);
  });
}

TEST_F(Frames, LogicStepsFollowTheFieldsAFrameTookCappedAtTwo) {
  run([] {
    EXPECT_EQ(engineGetAIStepCount(), 1);
    fullFrameMode = engineFullFrameMode = 1;
    trippleBufferMode = 0;
    frame(0);
    frame(0);
    // The frame's length in timer ticks, rounded by the pacing's tick count per
    // field: two fields give 2; three and four fields give more, and the logic
    // still takes two steps.
    struct Case {
      int64_t work;
      int rounded;
      int steps;
    } cases[] = {{kField / 2, 2, 2}, {kField * 5 / 2, 4, 2}, {kField * 7 / 2, 5, 2}};
    for (const Case& c : cases) {
      engineDisable30fps = 1;  // keep the mode while frames are fast
      frame(c.work);
      EXPECT_EQ(lastFrameVBlankCount, c.rounded) << c.work;
      EXPECT_EQ(engineGetAIStepCount(), c.steps);
    }
    // Field mode always takes one step.
    fullFrameMode = 0;
    EXPECT_EQ(engineGetAIStepCount(), 1);
  });
}

TEST_F(Frames, VBlankShowsTheOldestFinishedFrameNewerThanTheOneOnScreen) {
  run([] {
    const uint64_t buffer1 = gsDispfb(displayBuffer1StartAddress, 512, GS_PSMCT32, 0, 0);
    const uint64_t buffer2 = gsDispfb(displayBuffer2StartAddress, 512, GS_PSMCT32, 0, 0);
    draw.queue[0] = {1, 0, 0, 1030};
    draw.queue[1] = {1, 0, 0, 1029};
    draw.shownNumber = 1028;
    engineDisplayDisable = 1;
    hostDisplayReset();
    vblankHandler(0);
    EXPECT_EQ(draw.shownNumber, 1029);
    EXPECT_EQ(draw.shownIndex, 1);
    engineDisplayDisable = 0;
    vblankHandler(0);
    EXPECT_EQ(draw.shownNumber, 1030);
    vblankHandler(0);  // nothing newer: the picture stays
    std::vector<std::pair<HostDisplayReg, uint64_t>> writes;
    for (const HostDisplayWriteRecord& r : hostDisplayRecord()) writes.push_back({r.reg, r.value});
    EXPECT_EQ(writes, (std::vector<std::pair<HostDisplayReg, uint64_t>>{
                          {HostDisplayReg::Pmode, 0},
                          {HostDisplayReg::Smode2, 3},
                          {HostDisplayReg::Dispfb2, buffer2},
                          {HostDisplayReg::Pmode, 2},
                          {HostDisplayReg::Smode2, 3},
                          {HostDisplayReg::Dispfb2, buffer1},
                          {HostDisplayReg::Pmode, 2}}));
    EXPECT_EQ(vblankCount, 3);

    // A 30-frame entry shows display buffer 1 on both circuits a line apart.
    draw.queue[1] = {1, 1, 0, 1031};
    hostDisplayReset();
    vblankHandler(0);
    std::vector<HostDisplayWriteRecord> rec = hostDisplayRecord();
    ASSERT_EQ(rec.size(), 6u);
    EXPECT_EQ(rec[1].value, 1u);
    EXPECT_EQ(rec[2].reg, HostDisplayReg::Dispfb1);
    EXPECT_EQ(rec[2].value, gsDispfb(displayBuffer1StartAddress, 512, GS_PSMCT32, 0, 1));
    EXPECT_EQ(rec[3].value, buffer1);
    EXPECT_EQ(rec[4].value, gsDisplay(684, 66, 4, 0, 2559, 510));
  });
}

TEST_F(Frames, FramesReachTheScreenInOrderOneFieldAfterTheyAreQueued) {
  run([] {
    engineDisplayDisable = 0;
    hostDisplayReset();
    std::vector<int> queued;
    for (int n = 0; n < 12; ++n) {
      frame(kField * 3 / 2);
      queued.push_back(drawFrameNm);
    }
    // Field by field, which frame was on screen: the record's DISPFB2 writes map
    // back to the slots, and the slots to the frames queued into them.
    std::vector<uint64_t> byField = hostDisplayDispfb2ByField(1, hostFieldCount());
    int changes = 0;
    uint64_t last = 0;
    for (uint64_t v : byField) {
      if (v != last) ++changes;
      last = v;
    }
    // Every frame but the last was shown (the two buffers alternate once per frame).
    EXPECT_EQ(changes, 11);
    EXPECT_EQ(draw.shownNumber, queued[11] - 1) << "the newest waits for the next field";
  });
}

TEST_F(Frames, CorruptedStackGuardStopsWithItsLine) {
  run([] {
    _engineCheckStack("core.cc", 2742);  // intact
    frame(0);
    HostStack s = hostMainStack();
    s.base[5119] = 0;
    EXPECT_EQ(CAPTURE_FATAL(frame(0)), "stack error!  engine.cc:1250\n");
    // While the loading screen owns the frames, the frame end does not look.
    coreLoadingScreenRunning = 1;
    frame(0);
    coreLoadingScreenRunning = 0;
    s.base[5119] = 0xA5;
    s.base[0] = 0x5A;
    EXPECT_EQ(CAPTURE_FATAL(_engineCheckStack("core.cc", 3060)), "stack error!  core.cc:3060\n");
  });
}

uint32_t fixOf(uint64_t alpha) { return static_cast<uint32_t>(alpha >> 32) & 0xFF; }
uint32_t redOf(uint64_t rgbaq) { return static_cast<uint32_t>(rgbaq) & 0xFF; }

TEST_F(Frames, BlurAndTintRecoverAtTheirRates) {
  run([] {
    engineSetBlur(40);
    engineSetScreenColor(-128, -128, -128, 99);
    std::vector<uint32_t> blends, reds;
    for (int n = 0; n < 40; ++n) {
      frame(0);
      SamplePacketView p = engineSamplePacket();
      blends.push_back(fixOf(p.alpha));
      reds.push_back(redOf(p.colour));
      if (n < 13) {  // still below 128 after this frame's step
        engineSetVideoMode(true);
        EXPECT_EQ(fullFrameMode, 0) << "no switch while the screen is blurred";
      }
    }
    for (int n = 0; n < 14; ++n) EXPECT_EQ(blends[n], 88u + 3 * n);
    EXPECT_EQ(blends[14], 128u);
    EXPECT_EQ(compositeAlpha, 128) << "capped where the copy's range ends";
    EXPECT_EQ(engineBlurCopies(), 14) << "each blurred field frame starts from the previous picture";
    // The tint rises by 4 from 0 and settles at 128 once it is within reach.
    for (int n = 0; n <= 31; ++n) EXPECT_EQ(reds[n], 4u * n);
    EXPECT_EQ(reds[32], 128u);
    EXPECT_EQ(compositeG, 128);

    // An untinted frame copies opaque and neutral, scaled by the brightness only,
    // and the blur and tint still take their step.
    engineSetBlur(60);
    engineSetScreenColor(100, 0, 0, 0);
    engineBrightnessCorrection = 0.75f;
    frame(0, true);
    SamplePacketView p = engineSamplePacket();
    EXPECT_EQ(fixOf(p.alpha), 128u);
    EXPECT_EQ(static_cast<uint32_t>(p.colour), 0x00C0C0C0u);
    EXPECT_EQ(compositeAlpha, 71);
    EXPECT_EQ(compositeR, 224);
    engineBrightnessCorrection = 0.1f;  // never below 0.2
    frame(0);
    EXPECT_EQ(static_cast<uint32_t>(engineSamplePacket().colour) >> 8 & 0xFF, 51u);
  });
}

TEST_F(Frames, CopyPacketWritesTheSlotsBufferInTheFramesMode) {
  run([] {
    frame(0);
    SamplePacketView p = engineSamplePacket();
    EXPECT_EQ(p.builtFor, 0);
    EXPECT_EQ(p.frame, gsFrame(displayBuffer1StartAddress, 512, GS_PSMCT32));
    // GIF tag: every quadword after it is one register write, end of packet.
    EXPECT_EQ(p.quadwords[0] & 0x7FFF, static_cast<uint64_t>(p.count - 1));
    EXPECT_EQ(p.quadwords[0] >> 15 & 1, 1u);
    EXPECT_EQ(p.quadwords[1], kGsGifRegsAD);
    // The last sprite ends at the bottom right of the half-height field picture.
    const uint64_t* last = p.quadwords + 2 * (p.count - 1);
    EXPECT_EQ(last[1], GS_XYZ2);
    EXPECT_EQ(last[0], gsXyz2((1792 + 512) * 16, (1920 + 256) * 16, 10));
    frame(kField * 3 / 2);
    EXPECT_EQ(engineSamplePacket().frame, gsFrame(displayBuffer2StartAddress, 512, GS_PSMCT32));

    fullFrameMode = 1;
    frame(0);  // the frame started in 30-frame mode is copied at the next end
    frame(0);
    p = engineSamplePacket();
    EXPECT_EQ(p.builtFor, 1);
    last = p.quadwords + 2 * (p.count - 1);
    EXPECT_EQ(last[0], gsXyz2((1792 + 512) * 16, (1920 + 512) * 16, 10));
  });
}

TEST_F(Frames, FrameStartPlacesTheNextFrameByFieldAndSlide) {
  run([] {
    draw.field = 1;
    engineFrameStart(0x80000000, true);
    EXPECT_EQ(engineYOffset, 28680);
    engineScreenSlide = 28;  // 32 buffer rows
    draw.field = 0;
    frameStartPacket(0, false, 0);
    EXPECT_EQ(engineYOffset, 28672 + 32 * 16);
    frameStartPacket(0, true, 1);
    EXPECT_EQ(engineYOffset, 28680);
    EXPECT_EQ(draw.inProgress, 1);
    EXPECT_EQ(gstart, packetBuffer[drawFrameNm % 2]);
  });
}

TEST_F(Frames, VectorUnitStartLeavesTheRenderersConstantsAfterTwoFields) {
  run([] {
    uint8_t* vu1 = hostVuData(HostVif::Vif1);
    std::memset(vu1 + 0x3F60, 0xEE, 16);
    initVIF();
    auto word = [&](uint32_t at) {
      return uint32_t(vu1[at]) | uint32_t(vu1[at + 1]) << 8 | uint32_t(vu1[at + 2]) << 16 |
             uint32_t(vu1[at + 3]) << 24;
    };
    EXPECT_EQ(word(0x3FB4), 0x30AE4000u);
    EXPECT_EQ(word(0x3FB8), 0x30BE4000u);
    EXPECT_EQ(word(0x3F60), 0x8000u);
    EXPECT_EQ(word(0x3F64) | word(0x3F68) | word(0x3F6C), 0u);
    EXPECT_EQ(hostFieldCount(), 2u);
  });
}

TEST_F(Frames, SyncVBlankWaitsOneFieldAndReportsIt) {
  run([] {
    EXPECT_EQ(engineSyncVBlank(), 1);
    EXPECT_EQ(hostClockNanos(), kField);
    EXPECT_EQ(engineSyncVBlank(), 0);
    hostClockAdvance(kField / 2);
    EXPECT_EQ(engineSyncVBlank(), 1);
    EXPECT_EQ(hostClockNanos(), 3 * kField);
    EXPECT_EQ(vblankCount, 3);
  });
}

// A wait on a semaphore the kernel does not have returns at once: the wait
// for the next field would go round for ever without one, so it stops.
TEST_F(Frames, SyncVBlankWithoutItsSemaphoreStopsInsteadOfSpinning) {
  run([] {
    ASSERT_TRUE(hostSemaDelete(vblankSemaphore2));
    EXPECT_EQ(CAPTURE_FATAL(engineSyncVBlank()), "engineSyncVBlank: no vertical-blank semaphore\n");
  });
  vblankSemaphore2 = -1;
}

}  // namespace
