// The heap the world tests load their worlds into, and small worlds made by
// the world writer.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "gamecore/kernel/mem.h"
#include "gamecore/world/world.h"
#include "platform/mainmem.h"
#include "tests/support/test_world.h"
#include "tools/writers/level/world_writer.h"

class WorldTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kHeapAt = 0x400000;
  static constexpr int kHeapBytes = 0x800000;
  void SetUp() override {
    memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
    // The fresh heap holds no water pool.
    waterPatch = nullptr;
    nmWaterPatches = 0;
    waterList = waterListBack = nullptr;
    world = nullptr;
    worldClear();
    worldInit();
  }
  void TearDown() override {
    loaded.reset();
    worldAllocateWaterPatches(0);
    world = nullptr;
  }
  // Loads the writer's world as the current one.
  TestWorld& load(const toolwriters::WorldWriter& w) {
    loaded.reset();
    loaded = std::make_unique<TestWorld>(w);
    return *loaded;
  }
  PolysetHeader* object(int i) const { return &worldObjects(world)[i]; }
  std::unique_ptr<TestWorld> loaded;
};

// A part of the given field at an origin and base height.
inline toolwriters::WorldPart part(const toolwriters::Heightfield& f, int x, int y, int base = 0, uint16_t flags = 0) {
  toolwriters::WorldPart p;
  p.field = f;
  p.originX = x;
  p.originY = y;
  p.baseHeight = base;
  p.flags = flags;
  return p;
}

// A plain object (one triangle) over a box.
inline toolwriters::WorldObject boxObject(const std::array<float, 6>& box, uint32_t flags = 0) {
  toolwriters::WorldObject o;
  o.flags = flags;
  o.box = box;
  toolwriters::WorldVertex a{box[0], box[1], box[2]}, b{box[3], box[1], box[2]}, c{box[3], box[4], box[5]};
  o.data = toolwriters::worldGeometry({{a, b, c}});
  return o;
}
