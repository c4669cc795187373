// A scene drawn through the renderer into the host GS on the kernel's main
// thread and read back from the display, with where a world point lands on
// the 640 x 512 screen and the colour found there.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/display.h"
#include "platform/gs.h"
#include "platform/kernel.h"
#include "tests/frontend/core/scene_fixture.h"

class ScenePictureBase : public SceneSpriteTest {
 protected:
  void SetUp() override {
    hostKernelInit();
    hostDisplayReset();
    SceneSpriteTest::SetUp();
  }
  void TearDown() override {
    SceneSpriteTest::TearDown();
    hostKernelShutdown();
  }
  static void run(const std::function<void()> &body) { hostKernelRunMain(body); }

  VIVect2I screenOf(const VIVect3 &p) const {
    VIVect4 q = p * camera.viewProjection;
    return VIVect2I(static_cast<int>(q.x / q.w * 320.0f + 320.0f), static_cast<int>(-q.y / q.w * 256.0f + 256.0f));
  }
  uint32_t pixel(const HostImage &image, const VIVect3 &p) const {
    VIVect2I s = screenOf(p);
    return image.at(s.x, s.y) & 0xFFFFFF;
  }
};
