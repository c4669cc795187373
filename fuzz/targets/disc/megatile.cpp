// Generated levels (a "world" whose header names a megatile root): the root's
// banks, placements, pieces with their lists, exits, edge codes, automap
// blocks and doors, the weighting names and the rules, the edging set and
// its lists.
//
// Input: the resource as the lump holds it. It is loaded in place, which
// checks the root and generates the level; an accepted world then answers
// collision and water queries, is drawn from above and freed. A refused root
// must print its line and leave no world behind; a generation must end.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/world/megatile.h"
#include "fuzz/world_view.h"
#include "gamecore/world/world.h"
#include "tools/writers/level/megatile_writer.h"
#include "tools/writers/level/world_writer.h"

namespace {

constexpr int kHeapBytes = 0x800000;  // the generator borrows the 5 MB texture cache buffer

void walkAndDraw(_worldHeader* w) {
  for (int i = 0; i < 6; ++i) {
    const Point3 p{-720.0f + 480.0f * i, -360.0f + 300.0f * i, 0.0f};
    worldFindHeight(w, p, 12.0f);
    worldCanPass(w, p, {p.x + 200.0f, p.y + 60.0f, p.z}, 12.0f, 1);
    float height;
    worldCheckForWater(w, p, 200.0f, &height);
    getMegatileOriginalPosition(p);
  }
  fuzzDrawWorldFrom(w, {0.0f, -1200.0f, 1200.0f});
}

}  // namespace

FUZZ_TARGET(megatile) {
  std::vector<uint8_t> bytes(data, data + size);
  fuzzRefusable([&] {
    fuzzGameRun(
        [&] {
          worldInit();
          worldClear();
          std::snprintf(levelName.current, sizeof levelName.current, "%s", "cavern");
          std::snprintf(levelName.sub, sizeof levelName.sub, "%s", "2");
          levelName.prevEntry = -1;
          std::memset(levelSeeds, 0, sizeof levelSeeds);
          auto* block = static_cast<_worldHeader*>(fuzzHeapCopy(bytes, "world"));
          worldInitWorld(block, static_cast<int>(bytes.size()));
          _worldHeader* w = worldOfResource(block);
          if (!w) return;
          world = w;
          worldAllocateWaterPatches(2);
          walkAndDraw(w);
          worldAllocateWaterPatches(0);
          world = nullptr;
          worldFreeWorld(w);
          worldClear();
        },
        kHeapBytes);
  });
  return 0;
}

FUZZ_SEEDS(megatile) {
  using namespace toolwriters;
  // Four small pieces side by side in the source: a start room, a corridor,
  // a dead end and an exit, with a door, a pool of two linked tiles and
  // automap blocks; small fields keep the seed short.
  WorldWriter w;
  w.setGrid(false);
  MegatileRootPlan root;
  Bytes blocks;
  const int exits[4] = {0b0100, 0b0101, 0b0001, 0b0001};
  for (int i = 0; i < 4; ++i) {
    MegatilePiecePlan p;
    fillSolidity(p);
    p.sourceX = i;
    p.automap[0] = static_cast<int16_t>(i);
    const int step[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    for (int d = 0; d < 4; ++d) {
      if (exits[i] & (1 << d)) p.exits.push_back({step[d][0], step[d][1], 0, d, false});
      const uint8_t code = (exits[i] & (1 << d)) ? 1 : 2;
      if (d == 0) p.edges[0][0][0] = code;
      if (d == 2) p.edges[0][1][0] = code;
      if (d == 1) p.edges[1][0][0] = code;
      if (d == 3) p.edges[1][0][1] = code;
    }
    const float x0 = 720.0f * i;
    WorldObject floor;
    floor.box = {x0 + 240, 240, 0, x0 + 480, 480, 0};
    floor.translation = {static_cast<int32_t>(4 * x0 + 960), 960, 0};
    floor.page = static_cast<int16_t>(5050 + i);
    floor.data = worldGeometry({{WorldVertex{0, 0, 0}, WorldVertex{240, 0, 0}, WorldVertex{240, 240, 0}}});
    p.objects.push_back(w.addObject(floor));
    WorldPart part;
    part.field = flatField(16, 16, 0);
    part.originX = static_cast<int>(x0) + 328;
    part.originY = 328;
    p.parts.push_back(w.addPart(part));
    if (i == 1) {
      for (int k = 0; k < 2; ++k) {
        WorldObject water;
        water.flags = 0x80;
        water.box = {x0 + 120.0f * k, 0, -4, x0 + 120.0f * k + 120, 120, -4};
        water.translation = {static_cast<int32_t>(4 * x0 + 480 * k + 240), 240, -16};
        water.data = waterData({-1, -1, -1, -1});
        p.objects.push_back(w.addObject(water));
      }
      WorldPart doorPart;
      doorPart.field = doorField(4, 2);
      doorPart.originX = static_cast<int>(x0) + 300;
      doorPart.originY = 300;
      p.parts.push_back(w.addPart(doorPart));
      p.doors.push_back(MegatileDoorPlan{0, 1, {0, 0, 0}, 32767, 0, 1});
    }
    root.pieces.push_back(p);
    Bytes block(72, static_cast<uint8_t>(1 + i % 3));
    blocks.insert(blocks.end(), block.begin(), block.end());
  }
  root.banks = {{"start", {{"start", 0, 0}, {"start", 0, 1}}},
                {"main", {{"corridor", 1, 0}, {"corridor", 1, 1}, {"corridor", 1, 2}, {"corridor", 1, 3}}},
                {"terminator", {{"end", 2, 0}, {"end", 2, 2}}},
                {"exit", {{"exit", 3, 0}, {"exit", 3, 1}, {"exit", 3, 2}, {"exit", 3, 3}}},
                {"special", {{"shrine", 1, 0}, {"shrine", 1, 1}}}};
  root.mainBank = "main";
  root.targetLength = 2.0f;
  root.fadeWidth = 1.0f;
  root.maxDepth = 2;
  root.special = true;
  root.specialNames = {"corridor"};
  root.rules = {{1, "2", 0, 0, "start", "exit"}, {3, "", 2, 1, "start", "exit"}, {2, "", 0, 0, "start", "exit"}};
  w.setAutomap(automapTexture(), blocks);
  w.setPages(20200, 20200 + 4 * 3 + 3, false);
  w.setLayout([root](uint32_t at) { return megatileRootBlock(root, at); });
  std::vector<FuzzSeed> seeds;
  seeds.push_back({"four-pieces.world", w.build()});
  MegatileRootPlan mode2 = root;
  mode2.weightingMode = 2;
  mode2.tableNames = {"start", "corridor", "exit"};
  mode2.table = {{0, 1, 1}, {0, 0, 1}, {0, 0, 0}};
  mode2.special = false;
  w.setLayout([mode2](uint32_t at) { return megatileRootBlock(mode2, at); });
  seeds.push_back({"weight-table.world", w.build()});
  // Edging from the start room's floor for every variant, its part for the
  // filler: kind 2 (big corners, small edging, rings, the outline) and kind 3
  // (big units only).
  for (int kind : {2, 3}) {
    MegatileRootPlan edged = root;
    edged.edgingKind = kind;
    edged.outline = 1;
    edged.hasEdging = true;
    edged.edging.page = 20200;
    edged.edging.y = 1;
    edged.edging.cornerY = 1;
    edged.edging.glyphPiece = 0;
    for (auto& list : edged.edging.objects) list = {root.pieces[0].objects[0]};
    edged.edging.parts[0] = edged.edging.parts[16] = {root.pieces[0].parts[0]};
    w.setLayout([edged](uint32_t at) { return megatileRootBlock(edged, at); });
    seeds.push_back({kind == 2 ? "edging.world" : "big-units.world", w.build()});
  }
  return seeds;
}
