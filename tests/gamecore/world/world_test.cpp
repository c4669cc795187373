#include "gamecore/world/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/gamecore/world/world_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/bytes.h"

namespace {

using toolwriters::Bytes;
using toolwriters::WorldWriter;

_worldHeader headerOf(const Bytes& b) {
  _worldHeader h;
  std::memcpy(&h, b.data(), sizeof h);
  return h;
}

class WorldResource : public WorldTest {
 protected:
  // Loads bytes that may be refused: the line printed ("" when accepted).
  std::string refusal(const Bytes& b) {
    LogCapture log;
    void* block = memAlloc(static_cast<int>(b.size()), "world");
    std::memcpy(block, b.data(), b.size());
    worldInitWorld(static_cast<_worldHeader*>(block), static_cast<int>(b.size()));
    const bool accepted = worldOfResource(block) != nullptr;
    if (accepted) worldFreeWorld(static_cast<_worldHeader*>(block));
    memFree(block);
    if (accepted) return "";
    const std::string& t = log.text();
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 1) << t;
    return t;
  }
};

// A door part's blocking samples stand as 2000-high walls once loaded, their
// flag bits kept; its other samples and other parts stay as written.
TEST_F(WorldResource, DoorBlockingSamplesRead2000WithTheirFlags) {
  WorldWriter w;
  toolwriters::Heightfield f = toolwriters::flatField(3, 1, 0);
  f.at(0, 0) = toolwriters::heightSample(0, 1);
  f.at(1, 0) = toolwriters::heightSample(-3, 1 | 2 | 8);
  f.at(2, 0) = toolwriters::heightSample(5, 4);
  toolwriters::WorldDoor d;
  d.part = w.addPart(part(f, 0, 0));
  d.firstObject = w.addObject(boxObject({0, 0, 0, 12, 4, 40}));
  d.objectCount = 1;
  w.addDoor(d);
  w.addPart(part(toolwriters::flatField(1, 1, 0, 1), 40, 0));
  TestWorld& t = load(w);
  const _worldHeader* h = t.header();
  auto fieldOf = [&](int i) {
    collisionPart p;
    std::memcpy(&p, t.bytes() + h->parts + 36 * i, sizeof p);
    return reinterpret_cast<WorldHeightfield*>(t.bytes() + p.heightfield);
  };
  WorldHeightfield* door = fieldOf(0);
  const uint16_t* s = reinterpret_cast<uint16_t*>(door + 1);
  EXPECT_EQ(s[0], kSampleWall + 1);
  EXPECT_EQ(s[1], kSampleWall + 11);
  EXPECT_EQ(sampleHeight(s[1]), 2000);
  EXPECT_EQ(s[2], toolwriters::heightSample(5, 4));
  EXPECT_EQ(door->highest, 2000);
  const uint16_t* other = reinterpret_cast<uint16_t*>(fieldOf(1) + 1);
  EXPECT_EQ(other[0], toolwriters::heightSample(0, 1)) << "only door parts are prepared";
}

TEST_F(WorldResource, WhatAWorldMayLackOrLeaveAtZero) {
  struct Case {
    const char* what;
    std::function<void(WorldWriter&)> shape;
    float segment;
    bool ground;  // the ground at the origin is found
    bool water;   // the tree finds the water object
  } cases[] = {
      {"everything", [](WorldWriter&) {}, 960.0f, true, true},
      {"a tree without its marker", [](WorldWriter& w) { w.setTreeOptions(true, false); }, 960.0f, true, true},
      {"no tree", [](WorldWriter& w) { w.setTreeOptions(false, true); }, 960.0f, true, false},
      {"segment size 480", [](WorldWriter& w) { w.setSegmentSize(480.0f); }, 480.0f, true, true},
      {"no grid", [](WorldWriter& w) { w.setGrid(false); }, 960.0f, false, true},
  };
  for (const Case& c : cases) {
    WorldWriter w;
    w.addPart(part(toolwriters::flatField(10, 10, 7), -20, -20));
    addWaterObject(w, {-40, -40, 0, 40, 40, 0});
    c.shape(w);
    load(w);
    EXPECT_EQ(worldSegmentSize(world), c.segment) << c.what;
    EXPECT_EQ(worldFindHeight(world, {0, 0, 0}, 6.0f), c.ground ? 7.0f : kNoGround) << c.what;
    PolysetHeader* found[4] = {};
    worldFindWaterPatches(world, {-1, -1, -1}, {1, 1, 1}, found, 4);
    EXPECT_EQ(found[0] != nullptr, c.water) << c.what;
  }
  // No parts, no doors, no objects at all: every query finds nothing.
  load(WorldWriter{});
  EXPECT_EQ(worldFindHeight(world, {0, 0, 0}, 50.0f), kNoGround);
  EXPECT_EQ(worldFindPointHeight(world, {0, 0, 0}), 0.0f);
  EXPECT_EQ(worldClipMotion(world, {0, 0, 0}, {100, 0, 0}, 10.0f, 1, nullptr), 1.0f);
  EXPECT_EQ(worldFindClosestDoor(world, {0, 0, 0}), -1);
  EXPECT_EQ(worldCheckForWater(world, {0, 0, 0}, 10.0f, nullptr), 0);
}

// The cache holds the largest sum of blocks over any 3 x 3 segments; it is
// made once, and not at all for a level whose pages are not streamed.
TEST_F(WorldResource, TheSegmentCacheFollowsTheThreeByThreeRule) {
  auto pages = [](bool streamed) {
    WorldWriter w;
    std::vector<std::array<uint32_t, 2>> table(5350 - 5050 + 1, {0, 0});
    auto put = [&](int page, uint32_t size) { table[static_cast<size_t>(page - 5050)] = {0, size}; };
    put(5050, 131072);      // 1 block
    put(5051, 131073);      // 2
    put(5052, 1);           // 1
    put(5150, 3 * 131072);  // 3: with the three above, 7 in one window
    put(5350, 4 * 131072);  // 4, alone in its windows
    w.setPages(5050, 5350, streamed, table);
    return w;
  };
  load(pages(true));
  EXPECT_EQ(getSegmentBlocks(world, 51, 50), 2);
  EXPECT_EQ(getSegmentBlocks(world, 50, 53), 4);
  EXPECT_EQ(getSegmentBlocks(world, 10, 10), 0);
  const int freeBefore = MEM_FreeHeap;
  worldAllocateSegments(world);
  EXPECT_EQ(worldSegmentBlocks(world), 7);
  uint8_t* cache = worldSegmentMemory(world);
  ASSERT_NE(cache, nullptr);
  const int taken = freeBefore - MEM_FreeHeap;
  EXPECT_GE(taken, 7 * kSegmentBlockBytes);
  EXPECT_LT(taken, 7 * kSegmentBlockBytes + 4096);
  worldAllocateSegments(world);
  EXPECT_EQ(worldSegmentMemory(world), cache) << "allocated once";
  EXPECT_EQ(MEM_FreeHeap, freeBefore - taken);
  load(pages(false));
  worldAllocateSegments(world);
  EXPECT_EQ(worldSegmentBlocks(world), 0);
  EXPECT_EQ(worldSegmentMemory(world), nullptr);

  // Pages too big for main memory stop as the allocator stops, with no
  // overflowing size.
  WorldWriter huge;
  huge.setPages(5050, 5050, true, {{0, 0xFFFFFFFFu}});
  load(huge);
  EXPECT_EQ(CAPTURE_FATAL(worldAllocateSegments(world)),
            "world: a segment cache of 32768 blocks of 128 KB does not fit in memory\n");
}

TEST_F(WorldResource, AResetPutsDoorsBackAndReleasesWater) {
  WorldWriter w;
  toolwriters::WorldDoor d;
  d.part = w.addPart(part(toolwriters::doorField(4, 1), 0, 0));
  d.firstObject = w.addObject(boxObject({0, 0, 0, 16, 4, 40}));
  d.objectCount = 1;
  d.pivot = {40, 80, 0};
  d.restCosine = 0;
  d.restSine = 32767;
  w.addDoor(d);
  const int pond = addWaterObject(w, {100, 100, 0, 160, 160, 0});
  load(w);
  worldAllocateWaterPatches(2);
  drawWaterPatch(world, object(pond), 0);
  ASSERT_NE(worldWaterPatchOf(reinterpret_cast<WaterPolysetData*>(loaded->bytes() + object(pond)->data)), nullptr);
  const int door = worldFindClosestDoor(world, {0, 10, 0});
  ASSERT_EQ(door, 0);
  worldMoveDoor(world, door, {5, 5, 5}, 9000);
  worldSetDoorCollision(world, door, 0);
  worldSetDoorHeight(world, door, -30.0f);
  worldWaterAlpha = 3;
  worldReset(world);
  const PolysetHeader* o = object(0);
  EXPECT_EQ(o->translation[0], 40);
  EXPECT_EQ(o->translation[1], 80);
  EXPECT_EQ(o->translation[2], 0);
  EXPECT_EQ(o->yawCos, 0);
  EXPECT_EQ(o->yawSin, 32767);
  EXPECT_EQ(worldGetDoorHeight(world, door), -30) << "the height is the door object's";
  EXPECT_EQ(worldFindClosestDoor(world, {0, 10, 0}), 0) << "no longer taken";
  // Its collision is on again: with the height back at 0 its cells block.
  worldSetDoorHeight(world, door, 0.0f);
  EXPECT_EQ(worldFindHeight(world, {2, 2, 0}, 4.0f), 2000.0f);
  EXPECT_EQ(worldWaterPatchOf(reinterpret_cast<WaterPolysetData*>(loaded->bytes() + object(pond)->data)), nullptr);
  EXPECT_EQ(worldWaterAlpha, 98);
  EXPECT_FLOAT_EQ(worldWaterBumpRadius, 4.0f);
}

// Corrupt resources: each refused with the one line that names its fault.
TEST_F(WorldResource, CorruptResourcesAreRefusedWithTheirLine) {
  // Ground, a door with its slab, a water object, a placed model and a tree.
  WorldWriter w;
  w.addPart(part(toolwriters::flatField(4, 4, 0), 0, 0));
  toolwriters::WorldDoor d;
  d.part = w.addPart(part(toolwriters::doorField(4, 1), 20, 0));
  d.firstObject = w.addObject(boxObject({20, 0, 0, 36, 4, 40}));
  d.objectCount = 1;
  w.addDoor(d);
  const int pond = addWaterObject(w, {100, 100, 0, 160, 160, 0});
  toolwriters::WorldObject model;
  model.flags = 0x800;
  model.box = {0, 0, 0, 10, 10, 10};
  model.data = toolwriters::placedModelData("statue", "statue");
  const int placed = w.addObject(model);
  const Bytes good = w.build();
  const _worldHeader h = headerOf(good);
  ASSERT_EQ(refusal(good), "");
  WorldWriter most;
  most.setPages(0, 3199, false);
  EXPECT_EQ(refusal(most.build()), "") << "3,200 pages fit";
  auto u32At = [](Bytes& b, size_t at, uint32_t v) { toolwriters::setU32(b, at, v); };
  auto u16At = [](Bytes& b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
  };
  auto objectData = [&](int i) { return toolwriters::getU32(good, h.objects + 60 * i); };
  auto partField = [&](int i) { return toolwriters::getU32(good, h.parts + 36 * i + 12); };
  struct Case {
    const char* line;
    std::function<void(Bytes&)> spoil;
  } cases[] = {
      {"its objects lie outside it", [&](Bytes& b) { u32At(b, 0, 100000); }},
      {"its collision parts lie outside it", [&](Bytes& b) { u32At(b, 28, 70000); }},
      {"a heightfield has a negative or huge size", [&](Bytes& b) { u32At(b, partField(0) + 8, 0xFFFFFFFF); }},
      {"a heightfield's samples run past the end", [&](Bytes& b) { u32At(b, partField(0) + 8, 60000); }},
      {"a grid cell lists a part that does not exist", [&](Bytes& b) { u32At(b, 28, 0); }},
      {"a door's part does not exist", [&](Bytes& b) { u16At(b, h.doors + 24, 7); }},
      {"a door's objects do not exist", [&](Bytes& b) { u16At(b, h.doors + 4, 9); }},
      {"an object's data lies outside it",
       [&](Bytes& b) { u32At(b, h.objects + 60 * pond, static_cast<uint32_t>(b.size() - 16)); }},
      {"a placed model's name is not ended within 80 bytes",
       [&](Bytes& b) { std::memset(&b[objectData(placed)], 'a', 80); }},
      {"a water object's neighbour is no water object",
       [&](Bytes& b) { u16At(b, objectData(pond), static_cast<uint16_t>(placed)); }},
      {"a tree leaf names an object that does not exist",
       [&](Bytes& b) {
         // The tree's one leaf (after its marker): n, then the indices.
         u16At(b, h.visibility + 4, 40);
       }},
      {"its page range does not fit the page map's 3,200 entries",
       [&](Bytes& b) {
         WorldWriter p;
         p.setPages(0, 3200, false);
         b = p.build();
       }},
      {"a block the game writes lies over another block",
       [&](Bytes& b) { u32At(b, h.parts + 36 + 12, partField(0)); }},  // the door's field on the ground's
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.spoil(b);
    EXPECT_EQ(refusal(b), std::string("world refused: ") + c.line + "\n") << c.line;
  }
}

// A tree needing more than the walk's 16 pending entries is refused; one
// that just fits loads.
TEST_F(WorldResource, ATreeDeeperThanTheWalkIsRefused) {
  auto withChain = [](int inner) {
    WorldWriter w;
    w.addObject(boxObject({0, 0, 0, 1, 1, 1}));
    w.setTreeOptions(false, true);
    Bytes b = w.build();
    while (b.size() % 16) b.push_back(0);
    const size_t at = b.size();
    // inner nodes, each with an empty leaf as its first child and the next
    // node as its second (visited first, so every first child waits on the
    // walk's stack); the last second child an empty leaf.
    std::vector<uint16_t> v;
    for (int i = 0; i < inner; ++i) {
      const uint16_t node[11] = {0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};
      v.insert(v.end(), node, node + 11);
    }
    v.push_back(0);
    for (uint16_t x : v) toolwriters::putU16(b, x);
    while (b.size() % 16) b.push_back(0);
    toolwriters::setU32(b, 4, static_cast<uint32_t>(at));
    return b;
  };
  EXPECT_EQ(refusal(withChain(15)), "");
  EXPECT_EQ(refusal(withChain(16)), "world refused: the visibility tree is deeper than 16 pending entries\n");
}

}  // namespace
