#include "tests/support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/kernel/core.h"
#include "gamecore/kernel/mem.h"

TestWorld::TestWorld(const toolwriters::Bytes& resource, bool makeCurrent) {
  void* block = memAlloc(static_cast<int>(resource.size()), "test world");
  std::memcpy(block, resource.data(), resource.size());
  header_ = static_cast<_worldHeader*>(block);
  // A test world has no texture file on a disc: no level is named while it
  // loads (a disc an earlier test booted may still be mounted).
  char level[sizeof engineCurrentLevelName];
  std::memcpy(level, engineCurrentLevelName, sizeof level);
  engineCurrentLevelName[0] = 0;
  worldInitWorld(header_, static_cast<int>(resource.size()));
  std::memcpy(engineCurrentLevelName, level, sizeof level);
  EXPECT_EQ(worldOfResource(block), header_) << "the test world was refused";
  if (makeCurrent) world = header_;
}

TestWorld::~TestWorld() {
  if (world == header_) world = nullptr;
  worldFreeWorld(header_);
  memFree(header_);
}

void addGround(toolwriters::WorldWriter& w, int x0, int y0, int x1, int y1, int height, int flags) {
  for (int x = x0; x < x1; x += 160) {
    for (int y = y0; y < y1; y += 160) {
      toolwriters::WorldPart p;
      p.field = toolwriters::flatField((std::min(x + 160, x1) - x) / 4, (std::min(y + 160, y1) - y) / 4, 0, flags);
      p.originX = x;
      p.originY = y;
      p.baseHeight = height;
      w.addPart(p);
    }
  }
}

void addWallPart(toolwriters::WorldWriter& w, int x0, int y0, int x1, int y1) {
  toolwriters::WorldPart p;
  p.field = toolwriters::wallField((x1 - x0) / 4, (y1 - y0) / 4);
  p.originX = x0;
  p.originY = y0;
  w.addPart(p);
}

int addWaterObject(toolwriters::WorldWriter& w, const std::array<float, 6>& box,
                   const std::array<int16_t, 4>& neighbours, uint32_t extraFlags) {
  toolwriters::WorldObject o;
  o.flags = 0x80 | extraFlags;
  o.box = box;
  o.translation = {static_cast<int32_t>(2 * (box[0] + box[3])), static_cast<int32_t>(2 * (box[1] + box[4])),
                   static_cast<int32_t>(4 * box[2])};
  o.data = toolwriters::waterData(neighbours);
  return w.addObject(o);
}
