// Level worlds (the "world" entry of a level's lump): the header, the objects
// and their data, the collision parts, heightfields and grid, the doors, the
// page table, the walk grid, the visibility tree and the automap image.
//
// Input: the resource as the lump holds it. It is loaded in place; an accepted
// world then answers the collision, door and water queries over its area,
// is drawn from above through its visibility tree (water patches, lights,
// emitters and placed models included), runs a water step, is reset and is
// freed. A refused world must print its line and leave nothing behind.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/world_view.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
#include "tools/writers/level/world_writer.h"

namespace {

void askEverything(_worldHeader* w) {
  const Box b = worldObjectsBox(w);
  for (int i = 0; i < 5; ++i) {
    const float t = i / 4.0f;
    // Across the objects' area, and round the origin for worlds of parts only.
    Point3 p = b.min.x <= b.max.x ? Point3{b.min.x + t * (b.max.x - b.min.x), b.min.y + t * (b.max.y - b.min.y), 0.0f}
                                  : Point3{-200.0f + 100.0f * i, -200.0f + 100.0f * i, 0.0f};
    worldFindHeight(w, p, 12.0f);
    p.z = worldFindStandHeight(w, p, 12.0f);
    worldFindPointHeight(w, p);
    worldTestForbidden(w, p, 24.0f);
    Point3 normal;
    worldClipMotion(w, p, {60.0f, -35.0f, 4.0f}, 12.0f, 1, &normal);
    worldCanPass(w, p, {p.x + 80.0f, p.y + 40.0f, p.z}, 12.0f, 1);
    worldHitscan(w, {p.x, p.y, p.z + 20.0f}, {300.0f, -140.0f, -10.0f}, 1.0f, 3);
    worldHitscan(w, {p.x, p.y, p.z + 20.0f}, {0.0f, 0.0f, -50.0f}, 1.0f, 0);
    map::revealMap(p);
    worldAddToPaths(w, p, 30.0f);
    worldDrawRouteData(w, p);
    worldRemoveFromPaths(w, p, 30.0f);
    float height;
    worldCheckForWater(w, p, 20.0f, &height);
    worldPerturbWater(w, p, 900.0f, 20.0f);
    const int door = worldFindClosestDoor(w, p);
    worldMoveDoor(w, door, {4.0f, 0.0f, 0.0f}, 8000);
    Point3 lo, hi;
    worldFindDoorBoundingBox(w, door, &lo, &hi);
    worldSetDoorHeight(w, door, -30.0f);
    worldSetDoorFlash(w, door, 1);
    worldSetDoorCollision(w, door, 1);
  }
  worldDeactivateUntakenDoors(w);
}

void drawFromAbove(_worldHeader* w) {
  const Box b = worldObjectsBox(w);
  fuzzDrawWorldFrom(w, b.min.x <= b.max.x ? Point3{(b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2 - 400.0f, 400.0f}
                                         : Point3{0.0f, -400.0f, 400.0f});
}

}  // namespace

FUZZ_TARGET(world) {
  std::vector<uint8_t> bytes(data, data + size);
  fuzzRefusable([&] {
    fuzzGameRun([&] {
      worldInit();
      worldClear();
      auto* block = static_cast<_worldHeader*>(fuzzHeapCopy(bytes, "world"));
      worldInitWorld(block, static_cast<int>(bytes.size()));
      _worldHeader* w = worldOfResource(block);
      if (!w) return;
      world = w;
      worldAllocateWaterPatches(2);
      askEverything(w);
      drawFromAbove(w);
      drawFromAbove(w);
      worldRunWater(w);
      worldReset(w);
      worldAllocateWaterPatches(0);
      world = nullptr;
      worldFreeWorld(w);
      worldClear();
    });
  });
  return 0;
}

FUZZ_SEEDS(world) {
  using namespace toolwriters;
  std::vector<FuzzSeed> seeds;
  {
    // Ground, a wall, a ramp, a door with its slab, water, a light and an
    // emitter: every kind the loader checks.
    WorldWriter w;
    toolwriters::WorldPart ground;
    ground.field = flatField(40, 40, 0);
    ground.originX = ground.originY = -80;
    w.addPart(ground);
    toolwriters::WorldPart wall;
    wall.field = wallField(2, 20);
    wall.originX = 40;
    wall.originY = -40;
    w.addPart(wall);
    toolwriters::WorldPart ramp;
    ramp.field = rampField(10, 10, 0, 40);
    ramp.originX = -80;
    ramp.originY = 10;
    ramp.cosine = 0;
    ramp.sine = 32767;
    w.addPart(ramp);
    toolwriters::WorldPart doorPart;
    doorPart.field = doorField(8, 2);
    doorPart.originX = 0;
    doorPart.originY = 40;
    const int part = w.addPart(doorPart);
    WorldObject slab;
    slab.box = {0, 40, 0, 32, 48, 64};
    slab.translation = {0, 160, 0};
    WorldVertex a{0, 0, 0}, b{32, 0, 0}, c{32, 0, 64};
    slab.data = worldGeometry({{a, b, c}});
    const int first = w.addObject(slab);
    toolwriters::WorldDoor door;
    door.firstObject = first;
    door.objectCount = 1;
    door.part = part;
    w.addDoor(door);
    WorldObject water;
    water.flags = 0x80;
    water.box = {-72, -72, -2, 0, 0, -2};
    water.translation = {-144, -144, -8};
    water.data = waterData({-1, -1, -1, -1});
    w.addObject(water);
    WorldObject light;
    light.flags = 0x8000;
    light.box = {10, 10, 30, 11, 11, 31};
    light.translation = {40, 40, 120};
    WorldLight l;
    l.mode = 2;
    l.minRadius = 40;
    l.maxRadius = 120;
    l.period = 10;
    light.data = lightData(l);
    w.addObject(light);
    WorldObject emitter;
    emitter.flags = 0x4000;
    emitter.box = {-20, 20, 0, -19, 21, 1};
    emitter.translation = {-80, 80, 0};
    emitter.data = emitterData(WorldEmitter{});
    w.addObject(emitter);
    w.setPages(0, 3, false);
    seeds.push_back({"kinds.world", w.build()});
    w.setPaths(true);
    seeds.push_back({"walk-grid.world", w.build()});
    w.setPaths(false);
    w.setTreeOptions(true, false);
    seeds.push_back({"no-marker.world", w.build()});
    AutomapImage m;
    m.width = 6, m.height = 4, m.offsetX = 3, m.offsetY = 2;
    m.cells.assign(24, kMapFloor);
    m.cells[5] = kMapWall;
    m.cells[6] = kMapFloor | 0x28;
    w.setAutomap(automapTexture(), automapImage(m));
    seeds.push_back({"automap.world", w.build()});
  }
  {
    // Four linked water tiles and no collision at all.
    WorldWriter w;
    for (int i = 0; i < 4; ++i) {
      const int col = i % 2, row = i / 2;
      WorldObject o;
      o.flags = 0x80;
      const float x0 = col * 60.0f, y0 = row * 60.0f;
      o.box = {x0, y0, 0, x0 + 60, y0 + 60, 0};
      o.translation = {static_cast<int32_t>(4 * x0 + 120), static_cast<int32_t>(4 * y0 + 120), 0};
      // Neighbours at lower and higher y, then at lower and higher x.
      o.data = waterData({static_cast<int16_t>(row ? i - 2 : -1), static_cast<int16_t>(row ? -1 : i + 2),
                          static_cast<int16_t>(col ? i - 1 : -1), static_cast<int16_t>(col ? -1 : i + 1)});
      w.addObject(o);
    }
    w.setGrid(false);
    seeds.push_back({"pond.world", w.build()});
  }
  return seeds;
}
