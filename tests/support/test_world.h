// Small worlds for tests, made by the world writer and loaded as the lump
// layer loads one: copied into the game's heap (main memory, where the
// resource is read in place) and initialised, the current world while the
// object lives.
#pragma once

#include <array>

#include "gamecore/world/world.h"
#include "tools/writers/level/world_writer.h"

class TestWorld {
 public:
  // Loads the resource; the test fails when the world is refused.
  explicit TestWorld(const toolwriters::Bytes& resource, bool makeCurrent = true);
  explicit TestWorld(const toolwriters::WorldWriter& writer, bool makeCurrent = true)
      : TestWorld(writer.build(), makeCurrent) {}
  ~TestWorld();
  TestWorld(const TestWorld&) = delete;
  TestWorld& operator=(const TestWorld&) = delete;
  _worldHeader* header() const { return header_; }
  uint8_t* bytes() const { return reinterpret_cast<uint8_t*>(header_); }

 private:
  _worldHeader* header_ = nullptr;
};

// Collision over [x0, x1] x [y0, y1] (world units, multiples of 4) at a
// height, in parts of at most 160 units; samples carry the flags given.
void addGround(toolwriters::WorldWriter& w, int x0, int y0, int x1, int y1, int height, int flags = 0);
// Blocking wall samples over the rectangle.
void addWallPart(toolwriters::WorldWriter& w, int x0, int y0, int x1, int y1);
// A water surface over the box (min x, y, z, max x, y, z) with its neighbours;
// its translation is the box's centre.
int addWaterObject(toolwriters::WorldWriter& w, const std::array<float, 6>& box,
                   const std::array<int16_t, 4>& neighbours = {-1, -1, -1, -1}, uint32_t extraFlags = 0);
