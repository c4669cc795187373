// Generated levels: transforms, the visibility tree, the weights, the search
// and whole generations of the sample cavern.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/game.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/megatile_internal.h"
#include "gamecore/world/world_internal.h"
#include "tests/gamecore/world/world_fixture.h"
#include "tools/writers/level/megatile_sample.h"
#include "tools/writers/level/objrecord_writer.h"
#include "gamecore/objects/objrecord.h"
#include <filesystem>
#include <fstream>
#include <sstream>
#include "platform/kernel.h"
#include "tests/support/host_capture.h"

namespace {

class MegatileTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    std::memset(levelSeeds, 0, sizeof levelSeeds);
    setLevel("cavern", "1");
    syncRandState = 12345;
    megatile_ramkmax = 15360;
  }
  void TearDown() override {
    loaded.reset();
    textureFreeCacheBuffer();
    WorldTest::TearDown();
  }
  static void setLevel(const char* level, const char* sub, int8_t rotation = -1) {
    std::snprintf(levelName.current, sizeof levelName.current, "%s", level);
    std::snprintf(levelName.sub, sizeof levelName.sub, "%s", sub);
    levelName.prevEntry = rotation;
  }
  static const toolwriters::CavernBuild& cavern() {
    static const toolwriters::CavernBuild c = toolwriters::buildCavern(false);
    return c;
  }
  // The generator checks the game's stack: it loads on the main thread.
  static void onMain(const std::function<void()>& body) {
    hostKernelInit();
    hostKernelRunMain([&] {
      hostMainStackFill(0xA5);
      body();
    });
    hostKernelShutdown();
  }
  void generate(const toolwriters::Bytes& resource) {
    loaded.reset();
    onMain([&] { loaded = std::make_unique<TestWorld>(resource); });
  }
  void generate() { generate(cavern().world); }
  static WorldView& view() { return *worldViewOf(world); }
};

// An FNV-1a hash of what a generation built.
uint64_t fnv(uint64_t h, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}
uint64_t worldHash(const WorldView& v) {
  uint64_t h = 1469598103934665603ull;
  h = fnv(h, v.objects, sizeof(PolysetHeader) * size_t(v.objectCount));
  h = fnv(h, v.parts, sizeof(collisionPart) * size_t(v.partCount));
  if (v.grid) h = fnv(h, v.grid, 4 * size_t(v.gridWidth) * size_t(v.gridHeight));
  if (v.tree) h = fnv(h, v.tree, 2 * 64);
  h = fnv(h, mt_tiledata, sizeof mt_tiledata);
  h = fnv(h, map::maptiles, sizeof map::maptiles);
  h = fnv(h, texmap, sizeof texmap);
  for (int i = 0; i < v.objectCount; ++i)
    if (v.objects[i].flags & kPolysetWater) h = fnv(h, waterDataOf(v, &v.objects[i]), 8);
  return h;
}
int placedPieces() {
  int n = 0;
  while (n < 32 && mt_tiledata[n][2] != -1) ++n;
  return n;
}

TEST_F(MegatileTest, SeedsDecideTheLayoutAndReentryRebuildsIt) {
  // seed record -> placed pieces, and the world built from it.
  struct Case {
    uint32_t seed;
    int8_t rotation;
  } cases[] = {{0x1234u, -1}, {0xCAFEF00Du, 2}, {7u, 0}};
  for (const Case& c : cases) {
    std::memset(levelSeeds, 0, sizeof levelSeeds);
    levelSeeds[0] = levelSeedRecord{"cavern", "1", c.rotation, {}, static_cast<int32_t>(c.seed)};
    generate();
    const uint64_t first = worldHash(view());
    int8_t tiles[32][10];
    std::memcpy(tiles, mt_tiledata, sizeof tiles);
    // A stored seed that fails gives way to fresh ones; its record keeps it.
    if (megatileAttempts == 1) { EXPECT_EQ(megatileSeed, c.seed); }
    EXPECT_EQ(static_cast<uint32_t>(levelSeeds[0].seed), c.seed);
    EXPECT_EQ(megatileRot, c.rotation);
    if (megatileAttempts == 1 && c.rotation != -1) {
      EXPECT_EQ(mt_tiledata[0][2], c.rotation) << "the start piece's turn";
    }
    syncRandState ^= 0x55555555u;  // another moment: the stored seed still decides
    generate();
    EXPECT_EQ(worldHash(view()), first) << std::hex << c.seed;
    EXPECT_EQ(std::memcmp(tiles, mt_tiledata, sizeof tiles), 0);
  }
}

TEST_F(MegatileTest, NewLevelsAreRecordedExceptHate2AndAFullTable) {
  generate();
  EXPECT_STREQ(levelSeeds[0].level, "cavern");
  EXPECT_STREQ(levelSeeds[0].sub, "1");
  EXPECT_EQ(static_cast<uint32_t>(levelSeeds[0].seed), megatileSeed);
  const uint64_t first = worldHash(view());
  generate();  // re-entered: the recorded seed
  EXPECT_EQ(worldHash(view()), first);
  EXPECT_EQ(levelSeeds[1].level[0], 0);

  std::memset(levelSeeds, 0, sizeof levelSeeds);
  setLevel("hate2", "");
  generate();
  EXPECT_EQ(levelSeeds[0].level[0], 0) << "hate2 is never recorded";
  EXPECT_EQ(megatileRot, -1);

  // A full table: the level goes unrecorded; names longer than the fields
  // are compared within them.
  for (levelSeedRecord& r : levelSeeds) std::memcpy(r.level, "someotherlevel12", 16);
  setLevel("cavern", "3");
  generate();
  for (const levelSeedRecord& r : levelSeeds) EXPECT_EQ(std::memcmp(r.level, "someotherlevel12", 16), 0);
  EXPECT_GT(placedPieces(), 0);
}

TEST_F(MegatileTest, BudgetOverrunReseedsANewSeedButKeepsAStoredOne) {
  // Measure one layout, then give a budget below it.
  levelSeeds[0] = levelSeedRecord{"cavern", "1", -1, {}, 0x77};
  generate();
  const int attempts = megatileAttempts;
  size_t total = 0;
  const WorldView& v = view();
  total = ((v.objectCount * 60 + 15) & ~15) + ((v.partCount * 36 + 15) & ~15);
  megatile_ramkmax = static_cast<int32_t>(total / 1024);  // below this layout's own size
  generate();
  EXPECT_EQ(megatileAttempts, attempts);
  EXPECT_EQ(megatile_ramkmax, 32768) << "a stored seed keeps its layout and raises the budget";

  std::memset(levelSeeds, 0, sizeof levelSeeds);
  megatile_ramkmax = static_cast<int32_t>(total / 1024);
  generate();
  const WorldView& w = view();
  const size_t built = ((w.objectCount * 60 + 15) & ~15) + ((w.partCount * 36 + 15) & ~15);
  EXPECT_LT(built, static_cast<size_t>(megatile_ramkmax) * 1024 + 1);
  EXPECT_EQ(static_cast<uint32_t>(levelSeeds[0].seed), megatileSeed) << "the record holds the seed that fitted";
}

// No attempt ever fits (a budget nothing meets): the stop names the level
// and seed, and nothing of the generation stays behind: no world over the
// resource, the work area unlocked.
TEST_F(MegatileTest, AGenerationThatNeverFitsStopsAndLeavesNoWorld) {
  megatile_ramkmax = 0;
  const toolwriters::Bytes& bytes = cavern().world;
  loaded.reset();
  auto* h = static_cast<_worldHeader*>(memAlloc(static_cast<int>(bytes.size()), "test world"));
  std::memcpy(h, bytes.data(), bytes.size());
  engineCurrentLevelName[0] = 0;
  LogCapture log;
  const std::string line = CAPTURE_FATAL(onMain([&] { worldInitWorld(h, static_cast<int>(bytes.size())); }));
  EXPECT_NE(line.find("cavern_1 found no layout in 10000 attempts"), std::string::npos) << line;
  EXPECT_EQ(worldViewOf(h), nullptr);
  EXPECT_EQ(textureUncompBufferLocked, 0);
  EXPECT_EQ(mt_dyndat, nullptr);
  memFree(h);
}

// The cavern's resource with its root replaced by plan.
toolwriters::Bytes withRoot(const toolwriters::Bytes& world, const toolwriters::MegatileRootPlan& plan) {
  toolwriters::Bytes bytes = world;
  uint32_t at;
  std::memcpy(&at, bytes.data() + 4 * 28, 4);
  const toolwriters::Bytes block = toolwriters::megatileRootBlock(plan, at);
  bytes.resize(at);
  bytes.insert(bytes.end(), block.begin(), block.end());
  const uint32_t keep = static_cast<uint32_t>(bytes.size());
  std::memcpy(bytes.data() + 4 * 30, &keep, 4);
  return bytes;
}

// Edging from templates of the source (here the start room's middle tile for
// every variant): each kind adds objects around the layout, the small
// edging's outline comes out as closed loops, and a stored seed rebuilds the
// same border (the big units draw from a generator of their own).
TEST_F(MegatileTest, EdgingClosesTheBorderAndTracesItsOutline) {
  levelSeeds[0] = levelSeedRecord{"cavern", "1", -1, {}, 0x2468};
  toolwriters::MegatileRootPlan bare = cavern().root;
  bare.edgingKind = 0;
  bare.outline = 0;
  bare.hasEdging = false;
  generate(withRoot(cavern().world, bare));
  const int plain = view().objectCount;
  struct Case {
    int kind;
    bool outline;
  } cases[] = {{1, true}, {2, true}, {3, true}};
  for (const Case& c : cases) {
    toolwriters::MegatileRootPlan plan = cavern().root;
    plan.edgingKind = c.kind;
    plan.outline = c.outline ? 1 : 0;
    plan.hasEdging = true;
    plan.edging.page = 20200;
    plan.edging.glyphPiece = 0;
    for (auto& list : plan.edging.objects) list = {plan.pieces[0].objects[4]};
    const toolwriters::Bytes bytes = withRoot(cavern().world, plan);
    generate(bytes);
    const int objects = view().objectCount;
    EXPECT_GT(objects, plain) << "kind " << c.kind;
    int loops = 0;
    for (int i = 0; i < mt_ebcount; ++i) loops += mt_ebx[i] == -1.0f;
    if (c.kind == 3) {
      EXPECT_EQ(loops, 0) << "big units leave no outline";
    } else {
      EXPECT_GE(loops, 1) << "kind " << c.kind;
      EXPECT_EQ(mt_ebx[mt_ebcount - 1], -2.0f);
    }
    const uint64_t first = worldHash(view());
    generate(bytes);
    EXPECT_EQ(worldHash(view()), first) << "kind " << c.kind;
  }
}

// Edging objects turn their pages by their placement (page x 4 + turn), so
// both of the set's pages are kept loaded in all four turns.
TEST_F(MegatileTest, BothEdgingPagesStayLoadedInEveryTurn) {
  levelSeeds[0] = levelSeedRecord{"cavern", "1", -1, {}, 0x2468};
  toolwriters::MegatileRootPlan plan = cavern().root;
  plan.edgingKind = 1;
  plan.hasEdging = true;
  plan.edging.page = 20200;
  plan.edging.page2 = 20400;
  plan.edging.glyphPiece = 0;
  for (auto& list : plan.edging.objects) list = {plan.pieces[0].objects[4]};
  generate(withRoot(cavern().world, plan));
  std::set<int> kept;
  for (int i = 0; i < nmAlwaysPages; ++i) kept.insert(alwaysLoadedPage[i].page);
  EXPECT_EQ(kept, (std::set<int>{20200, 20201, 20202, 20203, 20400, 20401, 20402, 20403}));
}

TEST_F(MegatileTest, AssembledWorldHoldsTogether) {
  generate();
  WorldView& v = view();
  // Every placed piece's cells carry its pages: page x 4 + rotation.
  const MGWorldmap& map = megatileSearchState()->map;
  for (int n = 0; n < placedPieces(); ++n) {
    const int8_t* t = mt_tiledata[n];
    const int seg = (t[8] - map.minY) * 100 + t[7] + 50;
    const int sourceSegment = t[0] + 100 * t[1];
    if (t[3] == 1 && t[4] == 1) { EXPECT_EQ(texmap[seg], 20200 + 4 * sourceSegment + t[2]) << n; }
  }
  std::set<int> pages;
  for (int i = 0; i < v.objectCount; ++i) {
    const PolysetHeader& o = v.objects[i];
    if (o.page > 0) {
      EXPECT_GE(o.page, 20200);
      EXPECT_LE(o.page, 20200 + 4 * 400 + 3);  // the edging's block lies in row 4
    }
    EXPECT_LE(o.box.min.x, o.box.max.x);
  }
  // Empty cells of the window show the empty automap block.
  int empty = 0;
  for (int y = 0; y < instmap_bounds[5]; ++y)
    for (int x = 0; x < instmap_bounds[4]; ++x) empty += instmap[y][x].block == zeroTile;
  int solid = 0;
  for (int n = 0; n < placedPieces(); ++n) solid += mt_tiledata[n][3] * mt_tiledata[n][4];
  EXPECT_EQ(empty, instmap_bounds[4] * instmap_bounds[5] - solid);
  EXPECT_EQ(map::mapwidth, 6 * instmap_bounds[4] + 24);
  // The tree reaches every object inside its leaf's region.
  EXPECT_EQ(checkKDTree(v.tree - 1, v.objects, v.objectCount), 0);
  // Collision answers on the start piece's floor (its centre tile).
  const Point2 c = getMegatileCenter(Point2{360.0f, 360.0f});
  EXPECT_FLOAT_EQ(c.x, (2 * mt_tiledata[0][7] + mt_tiledata[0][4]) * 360.0f);
  EXPECT_NEAR(worldFindPointHeight(world, Point3{c.x, c.y, 100.0f}), 0.0f, 0.5f);
}

TEST_F(MegatileTest, WaterTilesLinkAndTheTreeFindsThemAll) {
  // Seeds until the pool (two water tiles) is placed.
  bool found = false;
  for (uint32_t seed = 1; seed < 200 && !found; ++seed) {
    std::memset(levelSeeds, 0, sizeof levelSeeds);
    levelSeeds[0] = levelSeedRecord{"cavern", "1", -1, {}, static_cast<int32_t>(seed)};
    generate();
    WorldView& v = view();
    std::vector<int> water;
    for (int i = 0; i < v.objectCount; ++i)
      if (v.objects[i].flags & kPolysetWater) water.push_back(i);
    if (water.empty()) continue;
    found = true;
    // Each pool's two tiles see each other along x, and -1 elsewhere.
    for (int i : water) {
      const WaterPolysetData* d = waterDataOf(v, &v.objects[i]);
      int linked = 0;
      for (int16_t n : d->neighbour) {
        EXPECT_GE(n, -1);
        if (n >= 0) {
          ++linked;
          EXPECT_TRUE(v.objects[n].flags & kPolysetWater);
        }
      }
      EXPECT_EQ(linked, 1) << i;
    }
    // Brute force: the walk finds exactly the water objects meeting a box.
    for (int q = 0; q < 40; ++q) {
      const float x = -3000.0f + 160.0f * q, y = -3000.0f + 150.0f * q;
      const Point3 lo{x, y, -50.0f}, hi{x + 2500.0f, y + 2500.0f, 50.0f};
      PolysetHeader* out[64];
      worldFindWaterPatches(world, lo, hi, out, 64);
      std::set<int> got, want;
      for (int k = 0; out[k]; ++k) got.insert(static_cast<int>(out[k] - v.objects));
      for (int i : water) {
        const Box& b = v.objects[i].box;
        if (b.min.x <= hi.x && b.max.x >= lo.x && b.min.y <= hi.y && b.max.y >= lo.y && b.min.z <= hi.z &&
            b.max.z >= lo.z)
          want.insert(i);
      }
      EXPECT_EQ(got, want) << q;
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(MegatileTest, MalformedRootsAreRefusedAtInit) {
  struct Case {
    const char* what;
    void (*bend)(toolwriters::MegatileRootPlan&);
    const char* level = "cavern";
  } cases[] = {
      {"weighting mode 3", [](toolwriters::MegatileRootPlan& r) { r.weightingMode = 3; }},
      {"a piece 5 cells wide", [](toolwriters::MegatileRootPlan& r) { r.pieces[2].width = 5; }},
      {"a piece 0 cells high", [](toolwriters::MegatileRootPlan& r) { r.pieces[2].height = 0; }},
      {"an object that does not exist", [](toolwriters::MegatileRootPlan& r) { r.pieces[1].objects.push_back(60000); }},
      {"a door naming another piece's objects",
       [](toolwriters::MegatileRootPlan& r) { r.pieces[1].doors.push_back({5, 20, {0, 0, 0}, 32767, 0, 0}); }},
      {"no special bank", [](toolwriters::MegatileRootPlan& r) { r.banks[6].name = "shrines"; }},
      {"no start bank", [](toolwriters::MegatileRootPlan& r) { r.rules = {{2, "", 0, 0, "nowhere", "exit"}}; }},
      // No attempt could begin, or finish its special replacement.
      {"a start bank with no placement",
       [](toolwriters::MegatileRootPlan& r) {
         for (toolwriters::MegatileBankPlan& b : r.banks)
           if (b.name == "start_a") b.placements.clear();
       }},
      {"a bank \"special\" with no placement",
       [](toolwriters::MegatileRootPlan& r) {
         for (toolwriters::MegatileBankPlan& b : r.banks)
           if (b.name == "special") b.placements.clear();
       }},
      {"a modulus of 0 matches nothing",
       [](toolwriters::MegatileRootPlan& r) { r.rules = {{3, "", 0, 0, "start_a", "exit"}}; }},
      {"a source row past the 16-bit pages", [](toolwriters::MegatileRootPlan& r) { r.pieces[3].sourceY = 40; }},
      {"an automap block outside", [](toolwriters::MegatileRootPlan& r) { r.pieces[3].automap[0] = 900; }},
      // A lava level lays two filler rings from the edging set whatever the
      // edging kind, so the set's lists and glyphs are read there at kind 0.
      {"no edging, a lava level's filler naming an object that does not exist",
       [](toolwriters::MegatileRootPlan& r) {
         r.edgingKind = 0;
         r.edging.objects[0].push_back(60000);
       },
       "lava1"},
      {"no edging, a lava level's filler naming a collision part that does not exist",
       [](toolwriters::MegatileRootPlan& r) {
         r.edgingKind = 0;
         r.edging.parts[16].push_back(60000);
       },
       "lava2"},
      {"no edging, a lava level's filler glyphs outside",
       [](toolwriters::MegatileRootPlan& r) {
         r.edgingKind = 0;
         toolwriters::MegatilePiecePlan& glyphs = r.pieces[static_cast<size_t>(r.edging.glyphPiece)];
         glyphs.solidity[0] = 0;  // no cell of its own to check the block by
         glyphs.automap[0] = 900;
       },
       "lava1"},
  };
  for (const Case& c : cases) {
    setLevel(c.level, "1");
    toolwriters::MegatileRootPlan plan = cavern().root;
    c.bend(plan);
    const toolwriters::Bytes bytes = withRoot(cavern().world, plan);
    LogCapture log;
    loaded.reset();
    auto* h = static_cast<_worldHeader*>(memAlloc(static_cast<int>(bytes.size()), "test world"));
    std::memcpy(h, bytes.data(), bytes.size());
    int kept = -1;
    engineCurrentLevelName[0] = 0;  // no texture file to read from a disc an earlier test mounted
    onMain([&] { kept = worldInitWorld(h, static_cast<int>(bytes.size())); });
    EXPECT_EQ(kept, 0) << c.what;
    EXPECT_EQ(worldViewOf(h), nullptr) << c.what << ": the level has no world";
    EXPECT_TRUE(log.contains("megatile root refused")) << c.what << "\n" << log.text();
    memFree(h);
  }
}

// Without edging and off the lava levels nothing reads the edging set's
// lists, so what they hold does not refuse the root.
TEST_F(MegatileTest, AnEdgingSetNothingReadsIsNotChecked) {
  toolwriters::MegatileRootPlan plan = cavern().root;
  plan.edgingKind = 0;
  plan.edging.objects[0].push_back(60000);
  plan.edging.parts[16].push_back(60000);
  generate(withRoot(cavern().world, plan));
  ASSERT_NE(worldViewOf(world), nullptr);
  EXPECT_GT(placedPieces(), 0);
}

// ---- the search ------------------------------------------------------------------------------------------
TEST(MegatileSearch, MapRefusesOverlapsMismatchedEdgesAndCellsOutOfReach) {
  Megatile a{};
  a.width = a.height = 1;
  a.solidity[0] = 1;
  a.edges[0][1][0] = 2;  // a wall on its high-x side
  Megatile b = a;
  b.edges[0][0][0] = 1;  // an opening on its low-x side
  MegatileInst pa{"a", 0, &a, 0}, pb{"b", 0, &b, 0}, pb2{"b", 0, &b, 2};
  MGWorldmap map;
  map.init();
  map.place(&pa, 0, 0, 2);
  EXPECT_EQ(map.test(0, 0, &pb), 0) << "overlap";
  EXPECT_EQ(map.test(1, 0, &pb), 0) << "opening against a wall";
  EXPECT_EQ(map.test(1, 0, &pb2), 1) << "turned: its wall meets the wall";
  EXPECT_EQ(map.test(0, 1, &pb), 1);
  // The window reaches 32 cells: beyond, cells read occupied.
  EXPECT_EQ(map.test(30, 0, &pb2), 1);
  EXPECT_EQ(map.test(31, 0, &pb2), 0) << "its edge code would meet the edge beyond reach";
  EXPECT_EQ(map.test(-1, 0, &pb2), 0);
  EXPECT_EQ(*map.get(-5, 0), 1);
  map.remove(&pa, 0, 0);
  EXPECT_EQ(map.test(0, 0, &pb), 1);
  EXPECT_EQ(map.getEdgeSafe(0, 1, 0), 0) << "the removed piece's edge goes with it";
}

TEST(MegatileSearch, RotatedViewAndDistances) {
  Megatile m{};
  m.width = 2;
  m.height = 1;
  m.solidity[0] = m.solidity[4] = 1;
  m.exitCount = 2;
  m.exits[0] = MegatileExit{-1, 0, 0, 0, 0};  // leaves towards -x
  m.exits[1] = MegatileExit{1, 1, 0, 3, 0};   // leaves towards +y from cell (1, 0)
  struct Case {
    int r, w, h, x0, y0, x1, y1, d0, d1;
  } cases[] = {
      {0, 2, 1, -1, 0, 1, 1, 0, 3},
      {1, 1, 2, 0, -1, -1, 1, 1, 0},
      {2, 2, 1, 2, 0, 0, -1, 2, 1},
      {3, 1, 2, 0, 2, 1, 0, 3, 2},
  };
  for (const Case& c : cases) {
    MegatileInst p{"m", 0, &m, c.r};
    EXPECT_EQ(p.getWidth(), c.w) << c.r;
    EXPECT_EQ(p.getHeight(), c.h) << c.r;
    EXPECT_EQ(p.getExitXpos(0), c.x0) << c.r;
    EXPECT_EQ(p.getExitYpos(0), c.y0) << c.r;
    EXPECT_EQ(p.getExitXpos(1), c.x1) << c.r;
    EXPECT_EQ(p.getExitYpos(1), c.y1) << c.r;
    EXPECT_EQ(p.getExitDir(0), c.d0);
    EXPECT_EQ(p.getExitDir(1), c.d1);
    // Entered at exit 0, leaving by exit 1 turns; the distance does not depend on the turn.
    EXPECT_NEAR(p.calcCurvi(0, 1), 1.0f - 2.0f * (1.0f / std::sqrt(2.0f)), 1e-5f) << c.r;
    EXPECT_NEAR(p.dist(0, 1), std::sqrt(2.0f), 1e-5f) << c.r;
    EXPECT_EQ(p.calcCurvi(0, -1), 0.0f);
  }
  // A shifted exit sits half a cell along its edge.
  m.exits[1].shifted = 1;
  MegatileInst p{"m", 0, &m, 0};
  EXPECT_NEAR(p.dist(0, 1), std::sqrt(1.5f * 1.5f + 1.0f), 1e-5f);
}

TEST(MegatileSearch, ReservoirKeeps128WithEqualChances) {
  Megatile m{};
  MegatileInst p{"m", 0, &m, 0};
  std::vector<int> kept(512, 0);
  eRandState = 99;
  static MGInst::Exits list;
  for (int round = 0; round < 400; ++round) {
    list.count = list.stored = 0;
    list.total = 0.0f;
    for (int i = 0; i < 512; ++i) list.addPossible(&p, i, 0, 0, 0, -1, 1.0f);
    EXPECT_EQ(list.count, 512);
    EXPECT_EQ(list.stored, 128);
    EXPECT_FLOAT_EQ(list.total, 128.0f) << "only stored weights count";
    for (int k = 0; k < 128; ++k) ++kept[list.entries[k].x];
  }
  // Every candidate is kept with probability 128 / 512 = 1/4: 100 of 400 rounds.
  int low = 1 << 30, high = 0;
  for (int i = 0; i < 512; ++i) {
    low = std::min(low, kept[i]);
    high = std::max(high, kept[i]);
  }
  EXPECT_GT(low, 55);
  EXPECT_LT(high, 150);
  // Picking empties the list, each entry once; weights of 0 or less count as 1.
  list.count = list.stored = 0;
  list.total = 0.0f;
  for (int i = 0; i < 5; ++i) list.addPossible(&p, i, 0, 0, 0, -1, i == 0 ? -3.0f : 2.0f);
  EXPECT_FLOAT_EQ(list.total, 9.0f);
  std::set<int> picked;
  while (list.count) picked.insert(list.pickRandom());
  EXPECT_EQ(picked.size(), 5u);
}

// ---- weights -----------------------------------------------------------------------------------------------
TEST_F(MegatileTest, WeightsFollowTheModesAndTheCrossFade) {
  generate();  // a root to weigh with: mode 1, target 4, fade 2, depth power 1, maximum depth 2
  MegatileRoot root = *mgrg;
  const MegatileRoot* saved = mgrg;
  mgrg = &root;
  struct Case {
    int depth;
    float length;
    const char* bank;
    float weight;
  } mode1[] = {
      {0, 1.0f, "main", 1.0f}, {0, 1.0f, "exit", 0.0f}, {0, 5.0f, "exit", 1.0f}, {0, 5.0f, "main", 0.0f},
      {0, 1.0f, "norm", 0.0f}, {2, 0.0f, "norm", 0.0f}, {3, 0.0f, "terminator", 0.0f},
      // Branches: v = length x 2 - 4, f = v / 2.
      {1, 0.5f, "norm", 1.0f}, {1, 0.5f, "terminator", 0.0f},   // f = -1.5
      {1, 1.5f, "norm", 1.0f}, {1, 1.5f, "terminator", 0.5f},   // f = -0.5
      {1, 2.5f, "norm", 0.5f}, {1, 2.5f, "terminator", 1.0f},   // f = 0.5
      {1, 4.0f, "norm", 0.0f}, {1, 4.0f, "terminator", 1.0f},   // f = 2
      {1, 2.5f, "main", 0.0f},
  };
  for (const Case& c : mode1)
    EXPECT_FLOAT_EQ(mtcGetweight(c.depth, c.length, "straight", c.bank), c.weight)
        << c.depth << " " << c.length << " " << c.bank;
  // No target: the exit bank and the main bank both weigh on the main path.
  root.targetLength = -1.0f;
  EXPECT_FLOAT_EQ(mtcGetweight(0, 1.0f, "straight", "exit"), 1.0f);
  EXPECT_FLOAT_EQ(mtcGetweight(0, 1.0f, "straight", "main"), 1.0f);
  // A hard switch at v = 0.
  root.targetLength = 4.0f;
  root.fadeWidth = 0.0f;
  EXPECT_FLOAT_EQ(mtcGetweight(1, 1.99f, "x", "norm"), 1.0f);
  EXPECT_FLOAT_EQ(mtcGetweight(1, 1.99f, "x", "terminator"), 0.0f);
  EXPECT_FLOAT_EQ(mtcGetweight(1, 2.01f, "x", "norm"), 0.0f);
  EXPECT_FLOAT_EQ(mtcGetweight(1, 2.01f, "x", "terminator"), 1.0f);
  mgrg = saved;
}

// Mode 2 weighs by the table of which bank may follow which piece name;
// the names are the root's own (the cavern's banks "main" and "exit").
TEST_F(MegatileTest, ModeTwoWeighsByTheTableOnTheMainPath) {
  generate();  // target 4, maximum depth 2; the exit bank is "exit"
  MegatileRoot root = *mgrg;
  const MegatileRoot* saved = mgrg;
  mgrg = &root;
  uint32_t mainName = 0, exitName = 0;
  for (int k = 0; k < mgBankCount; ++k) {
    if (std::strcmp(mgBanks[k].name, "main") == 0) mainName = mgBanks[k].nameOffset;
    if (std::strcmp(mgBanks[k].name, "exit") == 0) exitName = mgBanks[k].nameOffset;
  }
  ASSERT_NE(mainName, 0u);
  ASSERT_NE(exitName, 0u);
  root.weightingMode = 2;
  root.mainBankOrCount = 2;
  root.tableNames[0] = mainName;
  root.tableNames[1] = exitName;
  std::memset(root.table, 0, sizeof root.table);
  root.table[0][0] = 1;  // "main" may follow "main"
  root.table[0][1] = 1;  // "exit" may follow "main"
  struct Case {
    float target;
    uint8_t mainToExit;
    const char* piece;
    float length;
    const char* bank;
    float weight;
  } cases[] = {
      {4, 1, "main", 1, "main", 1},      // allowed, before the target
      {4, 1, "main", 1, "exit", 0},      // the exit waits for the target
      {4, 1, "main", 5, "exit", 1},      // past the target: only the exit
      {4, 1, "main", 5, "main", 0},
      {4, 0, "main", 5, "exit", 0},      // past the target, but not allowed
      {4, 1, "exit", 1, "main", 0},      // the table forbids it
      {4, 1, "straight", 1, "main", 0},  // a piece name not in the table
      {4, 1, "main", 1, "norm", 0},      // a bank name not in the table
      {-1, 1, "main", 1, "exit", 1},     // no target: the exit whenever allowed
      {-1, 1, "main", 1, "main", 1},
  };
  for (const Case& c : cases) {
    root.targetLength = c.target;
    root.table[0][1] = c.mainToExit;
    EXPECT_FLOAT_EQ(mtcGetweight(0, c.length, c.piece, c.bank), c.weight)
        << c.target << " " << c.piece << " " << c.length << " " << c.bank;
  }
  // Branches weigh as in mode 1, whatever the table.
  root.targetLength = 4.0f;
  EXPECT_FLOAT_EQ(mtcGetweight(1, 1.5f, "main", "terminator"), 0.5f);
  mgrg = saved;
}

// A candidate's weight factor: 2 to the power of the curviness times the
// turn (-1 straight on, +1 a right angle, none for a dead end) plus the
// branching times 1 - 2 / 2^(n - 2) for n exits (a dead end counts as 2).
TEST(MegatileSearch, CandidatesAreWeighedByTurnAndBranching) {
  Megatile m{};
  m.width = m.height = 1;
  m.solidity[0] = 1;
  const MegatileExit west{-1, 0, 0, 0, 0}, east{1, 0, 0, 2, 0}, south{0, 1, 0, 3, 0}, north{0, -1, 0, 1, 0};
  struct Case {
    const char* what;
    std::vector<MegatileExit> exits;
    int other;
    float quality;
  } cases[] = {
      {"dead end", {west}, -1, 0.5f},                             // 2^(0 - 1)
      {"straight passage", {west, east}, 1, 0.35355339f},         // 2^(-0.5 - 1)
      {"bend", {west, south}, 1, 0.70710678f},                    // 2^(0.5 - 1)
      {"fork, turning", {west, east, south}, 2, 1.41421356f},     // 2^(0.5 + 0)
      {"crossing, straight on", {west, east, south, north}, 1, 1.0f},  // 2^(-0.5 + 0.5)
  };
  for (const Case& c : cases) {
    m.exitCount = static_cast<uint8_t>(c.exits.size());
    for (size_t i = 0; i < c.exits.size(); ++i) m.exits[i] = c.exits[i];
    MegatileInst p{"m", 0, &m, 0};
    EXPECT_NEAR(getQuality(&p, 0, c.other, 0.5, 1.0), c.quality, 1e-5f) << c.what;
  }
}

TEST_F(MegatileTest, RulesChooseTheStartBankBySubLevel) {
  generate();
  MegatileRoot root = *mgrg;
  const MegatileRoot* saved = mgrg;
  mgrg = &root;
  root.rules[0].modulus = 5;
  root.rules[0].remainder = 2;
  struct Case {
    const char* sub;
    const char* start;
  } cases[] = {{"12", "start_a"}, {"7", "start_a"}, {"4", "start_b"}, {"b", "start_a"}, {"13", "start_a"}};
  // Rule 1: n % 5 == 2 -> start_a; rule 2: n % 2 == 0 -> start_b; rule 3: always start_a.
  for (const Case& c : cases) {
    setLevel("cavern", c.sub);
    mtcInitialize();
    char name[16];
    mtcChoosestart(name, sizeof name);
    EXPECT_STREQ(name, c.start) << c.sub;
  }
  root.rules[2].kind = 0;
  setLevel("cavern", "b");
  mtcInitialize();
  EXPECT_EQ(mtcStart, 0u) << "\"b\" matches no numeric rule";
  mgrg = saved;
}

// ---- transforms ------------------------------------------------------------------------------------------
PolysetHeader sampleObject(uint32_t flags, int16_t c, int16_t s) {
  PolysetHeader o{};
  o.flags = flags;
  o.box = Box{{100, 200, 0}, {340, 260, 50}};
  o.translation[0] = 880;
  o.translation[1] = 920;
  o.translation[2] = 12;
  o.yawCos = c;
  o.yawSin = s;
  return o;
}

// The floor a copied object marks, in a window whose lowest cell is (0, 0):
// world x 0 is fine column 12. Its box less 40 at each edge is measured
// first: over 25 cells is too large to be floor; a box narrower than that
// marks the one cell under its middle in that axis.
TEST(MegatileAssembly, ObjectsMarkTheFloorTheyCover) {
  struct Case {
    const char* what;
    Box box;
    float midX, midY;
    uint32_t flags;
    int c0, c1, r0, r1;  // the cells marked; none when c0 == c1
    uint8_t mark;
    bool large;
  } cases[] = {
      {"long and thin", {{100, 0, 0}, {140, 4000, 0}}, 120, 2000, 0, 13, 14, 12, 46, 0x04, false},
      {"five by five", {{0, 0, 0}, {560, 560, 0}}, 280, 280, 0, 12, 17, 12, 17, 0x04, false},
      {"five by five, not to be bordered", {{0, 0, 0}, {560, 560, 0}}, 280, 280, 0x04, 12, 17, 12, 17, 0x06, false},
      {"small", {{100, 100, 0}, {140, 140, 0}}, 120, 120, 0, 13, 14, 13, 14, 0x04, false},
      {"nine by nine", {{0, 0, 0}, {1000, 1000, 0}}, 500, 500, 0, 0, 0, 0, 0, 0, true},
      {"no floor of its own", {{0, 0, 0}, {560, 560, 0}}, 280, 280, 0x4000, 0, 0, 0, 0, 0, false},
  };
  static uint8_t flags[kFineGrid][kFineGrid];
  for (const Case& c : cases) {
    std::memset(flags, 0, sizeof flags);
    PolysetHeader o{};
    o.box = c.box;
    o.flags = c.flags;
    o.translation[0] = static_cast<int32_t>(4 * c.midX);
    o.translation[1] = static_cast<int32_t>(4 * c.midY);
    mgMarkFloor(flags, o, 0, 0);
    EXPECT_EQ((o.flags & 0x20000) != 0, c.large) << c.what;
    int marked = 0, inside = 0;
    for (int i = 0; i < kFineGrid; ++i)
      for (int j = 0; j < kFineGrid; ++j) {
        if (!flags[i][j]) continue;
        ++marked;
        inside += i >= c.c0 && i < c.c1 && j >= c.r0 && j < c.r1 && flags[i][j] == c.mark;
      }
    EXPECT_EQ(marked, (c.c1 - c.c0) * (c.r1 - c.r0)) << c.what;
    EXPECT_EQ(inside, marked) << c.what;
  }
}

TEST(MegatileTransform, QuarterTurnsMoveBoxTranslationAndRotation) {
  PolysetHeader o = sampleObject(0, 23170, 23170), same = o;
  rotate(&o, 0, 6, 6);
  EXPECT_EQ(std::memcmp(&o, &same, sizeof o), 0);
  for (int i = 0; i < 4; ++i) {
    rotate(&o, 1, 6, 6);
    fixboundbox(&o);
  }
  EXPECT_EQ(std::memcmp(&o, &same, sizeof o), 0) << "four quarter turns";
  // One turn: (x, y) -> (720 - y, x) within a 6 x 6 box.
  rotate(&o, 1, 6, 6);
  fixboundbox(&o);
  EXPECT_EQ(o.translation[0], 480 * 6 - 920);
  EXPECT_EQ(o.translation[1], 880);
  EXPECT_FLOAT_EQ(o.box.min.x, 720 - 260);
  EXPECT_FLOAT_EQ(o.box.max.y, 340);
  EXPECT_EQ(o.yawCos, -23170);
  EXPECT_EQ(o.yawSin, 23170);
  // Flip states of own-transform objects: {start bits, r, result bits}.
  struct Flip {
    int bits, r, want;
  } flips[] = {{0, 1, 4 | 2}, {0, 2, 3}, {0, 3, 4 | 1}, {1, 1, 7}, {1, 2, 2}, {4, 1, 1}, {7, 3, 1}, {3, 1, 4 | 1}};
  for (const Flip& f : flips) {
    PolysetHeader p = sampleObject(1, static_cast<int16_t>(0x100 | f.bits), 0);
    rotate(&p, f.r, 6, 6);
    EXPECT_EQ(p.yawCos & 7, f.want) << f.bits << " r" << f.r;
    EXPECT_EQ(p.yawCos & ~7, 0x100);
  }
}

TEST(MegatileTransform, PrerotateRoundTripsAndFixedObjectsStay) {
  const int16_t angles[][2] = {{32767, 0}, {23170, 23170}, {0, -32767}, {-30000, 13179}};
  for (const auto& a : angles) {
    PolysetHeader o = sampleObject(0, a[0], a[1]);
    prerotate(&o);
    deprerotate(&o);
    EXPECT_NEAR(o.translation[0], 880, 1);
    EXPECT_NEAR(o.translation[1], 920, 1);
  }
  for (int bits = 0; bits < 8; ++bits) {
    PolysetHeader o = sampleObject(1, static_cast<int16_t>(bits), 0);
    prerotate(&o);
    deprerotate(&o);
    EXPECT_EQ(o.translation[0], 880) << bits;
    EXPECT_EQ(o.translation[1], 920) << bits;
  }
  PolysetHeader fixed = sampleObject(2, 0, 32767);
  prerotate(&fixed);
  EXPECT_EQ(fixed.translation[0], 880);
  deprerotate(&fixed);
  EXPECT_EQ(fixed.translation[1], 920);
}

TEST(MegatileTransform, WaterMasksTurn) {
  // One active cell at row 3, column 5; where it lands for r = 0 to 3.
  WaterPolysetData in{}, out{};
  in.mask[5] = static_cast<uint16_t>(1u << (15 - 3));
  in.patch = 77;
  const int want[4][2] = {{3, 5}, {31 - 5, 3}, {31 - 3, 31 - 5}, {5, 31 - 3}};  // {row, column}
  for (int r = 0; r < 4; ++r) {
    out.patch = 9;
    doWatertile(&in, &out, r);
    int found = 0;
    for (int col = 0; col < 32; ++col)
      for (int row = 0; row < 32; ++row) {
        const uint16_t wv = out.mask[(row < 16 ? 0 : 32) + col];
        if ((wv >> (15 - (row & 15))) & 1) {
          ++found;
          EXPECT_EQ(row, want[r][0]) << r;
          EXPECT_EQ(col, want[r][1]) << r;
        }
      }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(out.patch, 0u);
  }
}

// ---- the tree --------------------------------------------------------------------------------------------
TEST(MegatileTree, SmallSetsStraddlersAndLimits) {
  static PolysetHeader objects[32770];
  static uint16_t tree[kKdTreeWords];
  static int16_t list[32770];
  static mgkdbbox boxes[32770];
  static uint8_t water[32770];
  int words = 0;
  for (int i = 0; i < 8; ++i) objects[i] = sampleObject(0, 32767, 0), objects[i].box.min.x = 1000.0f * i,
                              objects[i].box.max.x = 1000.0f * i + 10;
  ASSERT_EQ(megatileKDTreeGenerate(objects, 8, tree, &words, list, 32768, boxes, water), 0);
  ASSERT_EQ(words, 10);
  EXPECT_EQ(tree[0], 0x4567);
  EXPECT_EQ(tree[1], 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(tree[2 + i], i);
  // Twenty boxes all straddling the middle: one leaf.
  for (int i = 0; i < 20; ++i) {
    objects[i] = sampleObject(0, 32767, 0);
    objects[i].box = Box{{-1000.0f - i, 0, 0}, {1000.0f + i, 10, 10}};
  }
  ASSERT_EQ(megatileKDTreeGenerate(objects, 20, tree, &words, list, 32768, boxes, water), 0);
  EXPECT_EQ(tree[1], 20);
  EXPECT_EQ(words, 22);
  // Out of range boxes and too many objects fail.
  objects[3].box.max.x = 9e9f;  // beyond 8e9 world units
  EXPECT_EQ(megatileKDTreeGenerate(objects, 20, tree, &words, list, 32768, boxes, water), 1);
  objects[3].box.max.x = 1000.0f;
  objects[4].box.min.y = -9e9f;
  EXPECT_EQ(megatileKDTreeGenerate(objects, 20, tree, &words, list, 32768, boxes, water), 1);
  EXPECT_EQ(megatileKDTreeGenerate(objects, 32769, tree, &words, list, 32768, boxes, water), 1);
}

TEST(MegatileTree, SpreadObjectsSplitIntoAConsistentTree) {
  static PolysetHeader objects[20480];
  static uint16_t tree[kKdTreeWords];
  static int16_t list[20480];
  static mgkdbbox boxes[20480];
  static uint8_t water[20480];
  uint32_t r = 5;
  auto next = [&] { return (r = r * 1664525u + 1013904223u) >> 8; };
  for (int i = 0; i < 20480; ++i) {
    const float x = static_cast<float>(next() % 20000), y = static_cast<float>(next() % 20000);
    const float s = static_cast<float>(next() % 300 + 1);
    objects[i] = sampleObject(0, 32767, 0);
    objects[i].box = Box{{x, y, 0}, {x + s, y + s, static_cast<float>(next() % 200)}};
  }
  int words = 0;
  ASSERT_EQ(megatileKDTreeGenerate(objects, 20480, tree, &words, list, 32768, boxes, water), 0);
  EXPECT_EQ(checkKDTree(tree, objects, 20480), 0);
  // Every object lands in exactly one leaf.
  std::vector<int> seen(20480, 0);
  std::vector<int> stack{1};
  while (!stack.empty()) {
    const int at = stack.back();
    stack.pop_back();
    if (tree[at] & 0x8000) {
      stack.push_back(at + 10);
      stack.push_back(at + 9 + static_cast<int16_t>(tree[at + 9]));
      continue;
    }
    for (int k = 0; k < tree[at]; ++k) ++seen[tree[at + 1 + k]];
  }
  for (int i = 0; i < 20480; ++i) ASSERT_EQ(seen[i], 1) << i;
}

// The sample cavern's entities for one stored seed: every made entity's
// class, position, yaw and tags, against the list kept beside this test
// (golden/cavern_1_2468.entities). A change to the layout search, the
// edging's outline, the copies' turning or the derived tags shows here.
std::string madeEntities;
GameObject* listEntity(char* name, Point3 pos, short yaw, char** tags) {
  char line[160];
  std::snprintf(line, sizeof line, "%s %.2f %.2f %.2f %d", name ? name : "", pos.x, pos.y, pos.z, yaw);
  madeEntities += line;
  for (char** t = tags; t && *t; ++t) madeEntities += std::string(" ") + *t;
  madeEntities += "\n";
  return nullptr;
}

TEST_F(MegatileTest, AStoredSeedGivesTheSameEntities) {
  namespace fs = std::filesystem;
  levelSeeds[0] = levelSeedRecord{"cavern", "1", -1, {}, 0x2468};
  generate();
  const fs::path here = fs::path(__FILE__).parent_path();
  std::ifstream source(here / "../../../data/levels/cavern/cavern.ent");
  std::stringstream text;
  text << source.rdbuf();
  const toolwriters::Bytes b = toolwriters::buildObjectBlock(toolwriters::parseEntitySource(text.str()));
  std::vector<uint64_t> block((b.size() + 7) / 8 + 1);
  std::memcpy(block.data(), b.data(), b.size());
  madeEntities.clear();
  objectSetCreateByNameFunction(listEntity);
  const int end = megatileEntitize(reinterpret_cast<char*>(block.data()), 0, static_cast<int>(b.size()));
  objectSetCreateByNameFunction(nullptr);
  ASSERT_GE(end, 0);
  std::ifstream golden(here / "golden/cavern_1_2468.entities");
  std::stringstream want;
  want << golden.rdbuf();
  if (want.str() != madeEntities) {
    std::ofstream(::testing::TempDir() + "cavern_1_2468.entities") << madeEntities;
    ADD_FAILURE() << "the entities differ from the kept list (written to " << ::testing::TempDir()
                  << "cavern_1_2468.entities)";
  }
}

}  // namespace
