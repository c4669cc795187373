// A scene for walking: a world of outdoor rooms (optionally a liquid below
// a height) and solid boxes as one collidable actor, with frames of scene
// time that feed a control and step it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "frontend/core/scene/viwalkcontrol.h"
#include "tests/frontend/core/fixtures/world_fixture.h"
#include "tools/writers/frontend/fe_collboxes.h"

class WalkSceneTest : public RasterSceneTest {
 protected:
  // One room, or two split at `surface` with the lower one of the liquid
  // flags (1 water, 2 slime, 4 lava, 8 mud).
  void world(uint32_t liquid = 0, float surface = 0.0f) {
    toolwriters::WorldPlan plan;
    plan.zones.emplace_back();
    if (liquid == 0) {
      plan.zones[0].rooms.push_back(roomOf(boxOf(-1000, -300, -1000, 1000, 300, 1000)));
    } else {
      plan.zones[0].rooms.push_back(roomOf(boxOf(-1000, -300, -1000, 1000, surface, 1000), true, liquid));
      plan.zones[0].rooms.push_back(roomOf(boxOf(-1000, surface, -1000, 1000, 300, 1000)));
    }
    ASSERT_EQ(loadPlan(scene, plan), 0);
  }
  void boxes(const std::vector<VIBBox> &b) { ASSERT_GE(toolwriters::placeFrontEndCollBoxes(scene, collide, b), 0); }
  // A floor whose top is at y = top over the whole test area.
  void floorAt(float top) { boxes({boxOf(-500, top - 1, -500, 500, top, 500)}); }

  // n frames of ms each: the input, the time moved on, the update.
  void frames(VIWalkControl &w, int n, int ms, const std::function<void()> &input = nullptr) {
    for (int i = 0; i < n; ++i) {
      if (input) input();
      now += ms;
      scene.SetTime(now);
      ASSERT_EQ(w.Process(0, scene), 0);
    }
  }
  long now = 0;
};
