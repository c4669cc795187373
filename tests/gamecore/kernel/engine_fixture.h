// A virtual-clock run of the game's main thread with the engine's frame state at
// its start values, for the frame, pacing and thread tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/kernel/engine.h"
#include "platform/display.h"
#include "platform/kernel.h"
#include "platform/session.h"

inline void resetEngineState() {
  fullFrameMode = 0;
  trippleBufferMode = 1;
  engineFullFrameMode = 0;
  engineDisable30fps = 0;
  switchToHalfCounter = 0;
  switchTo30Counter = 0;
  lastFrameVBlankCount = 0;
  vblankCount = 0;
  vblankField = 0;
  drawFrameNm = 1024;
  engineDisplayDisable = 3;
  compositeAlpha = 128;
  compositeR = compositeG = compositeB = 128;
  engineBrightnessCorrection = 0.5f;
  engineYOffset = 0;
  engineScreenSlide = 0;
  engineScissory1 = 0;
  engineScissory2 = 447;
  draw = DrawFrameState{};
  // The kernel's numbers of a kernel since shut down, as the engine itself
  // forgets them after a run.
  engineForgetVBlank();
  coreThreadsForget();
  decompressThreadid = -1;
  // The packet buffer empty, as the engine starts it.
  gstart = glistp = packetBuffer[0];
}

class EngineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    hostKernelInit();
    hostDisplayReset();
    hostSessionReset();
    resetEngineState();
  }
  void TearDown() override { hostKernelShutdown(); }

  // Runs body on the game's main thread, with the stack guard filled and the
  // vertical-blank handler installed as the engine's start-up leaves them.
  static HostRunEnd run(const std::function<void()>& body) {
    return hostKernelRunMain([&] {
      hostMainStackFill(0xA5);
      engineInstallVBlank();
      drawInit();
      textureInit(textureBufferStartAddress, 0x400000 - textureBufferStartAddress);
      body();
    });
  }

  // One frame whose logic and drawing take `work` nanoseconds.
  static void frame(int64_t work, bool unTinted = false) {
    engineFrameStart(0, false);
    hostClockAdvance(work);
    engineFrameEnd(unTinted);
  }
};
