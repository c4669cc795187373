// Worlds for the scene's tests, made by the project's world builder and put
// into a scene through the world's own operations: zones of axis-box rooms,
// outdoor unless a test says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "frontend/core/viscene.h"
#include "tests/frontend/core/raster_scene_fixture.h"
#include "tools/writers/world_builder.h"

inline VIBBox boxOf(float x0, float y0, float z0, float x1, float y1, float z1) {
  return VIBBox(VIVect3(x0, y0, z0), VIVect3(x1, y1, z1));
}

inline toolwriters::WorldRoomPlan roomOf(const VIBBox &box, bool outdoor = true, uint32_t envFlags = 0) {
  toolwriters::WorldRoomPlan r;
  r.boxes = {box};
  r.outdoor = outdoor;
  r.envFlags = envFlags;
  return r;
}

// One zone whose rooms are the boxes, in order.
inline toolwriters::WorldPlan oneZoneOf(std::initializer_list<VIBBox> rooms, bool outdoor = true) {
  toolwriters::WorldPlan plan;
  plan.zones.emplace_back();
  for (const VIBBox &b : rooms) plan.zones[0].rooms.push_back(roomOf(b, outdoor));
  return plan;
}

inline int loadPlan(VIScene &scene, const toolwriters::WorldPlan &plan) {
  return toolwriters::loadWorld(scene, toolwriters::buildWorld(plan));
}

// Rooms side by side along x between the cuts, y -300 to 300 and z -1000
// to 1000: {-1000, 0, 1000} makes two rooms split at x = 0.
inline toolwriters::WorldPlan roomsAlongX(std::initializer_list<float> cuts, bool outdoor = true) {
  toolwriters::WorldPlan plan;
  plan.zones.emplace_back();
  std::vector<float> c(cuts);
  for (size_t i = 0; i + 1 < c.size(); ++i)
    plan.zones[0].rooms.push_back(roomOf(boxOf(c[i], -300, -1000, c[i + 1], 300, 1000), outdoor));
  return plan;
}
