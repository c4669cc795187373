// Streaming the world around the camera through the real loader: the stream
// radii and free memory, zones loading and unloading, rooms' sprites and
// palettes, static actors from proxies to their sprites and lightings, the
// fill pass, replacing proxies, and the world grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/core/math/vicollide.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/files/viloader.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"
#include "tests/frontend/core/fixtures/world_fixture.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/frontend/feobj_writer.h"

namespace {

using toolwriters::Bytes;
using toolwriters::WorldPlan;

int gFreeKB = 8000;
int freeKB() { return gFreeKB; }

// What the file layer hands the parser for a zone: object type 1 holding a
// kind and its values, until the scene file's own world records are read.
enum Kind : uint32_t {
  kZoneBase = 1,    // the zone's contents, from the world being streamed
  kSprite = 2,      // a simple sprite of the name id
  kStatics = 3,     // room, count, then x, y, z and proxy id of each static actor
  kCompletion = 4,  // room: a static lighting for each of its static actors
};

struct Streamed {
  const toolwriters::BuiltWorld *world = nullptr;
  std::map<uint32_t, int> spriteLoads;  // by name id
  int bases = 0;
};
Streamed gStreamed;

int makeSprite(VIScene &scene, uint32_t id) {
  const int h = scene.CreateSprite(VISpriteSimple, 0);
  if (h < 0) return -1;
  scene.Sprite(h)->box = VIBBox(VIVect3(-40, -1, -1), VIVect3(40, 1, 1));
  scene.Sprite(h)->sphere.Init(scene.Sprite(h)->box);
  return scene.GetDictionary()->Add(*scene.Sprite(h), id, VIResourceSimpleSprite, h);
}

int parseZone(VIESFParse *, VIObjFile &file, int zone, VIScene &scene) {
  unsigned short type, version;
  unsigned int kind, arg;
  if (file.ReadBegin(type, version) != 0 || file.Read(kind) != 0 || file.Read(arg) != 0) return -1;
  switch (kind) {
    case kZoneBase:
      ++gStreamed.bases;
      return toolwriters::loadZone(scene, zone, *gStreamed.world);
    case kSprite:
      ++gStreamed.spriteLoads[arg];
      return makeSprite(scene, arg);
    case kStatics: {
      VIZoneRoom &room = scene.World().Room(zone, static_cast<int>(arg));
      unsigned int n;
      if (file.Read(n) != 0 || room.staticActors.Init(static_cast<int>(n)) < 0) return -1;
      for (unsigned int i = 0; i < n; ++i) {
        VIVect3 at;
        unsigned int proxy;
        if (file.Read(at.x) != 0 || file.Read(at.y) != 0 || file.Read(at.z) != 0 || file.Read(proxy) != 0)
          return -1;
        VIColor32 grey(128, 128, 128, 255);
        const int a = scene.CreateStaticProxyActor(at, VIVect3(), 1.0f, proxy, grey);
        if (a < 0) return -1;
        room.staticActors[static_cast<int>(i)] = a;
      }
      return 0;
    }
    case kCompletion: {
      VIZoneRoom &room = scene.World().Room(zone, static_cast<int>(arg));
      if (room.staticLightings.Init(room.staticActors.Size()) < 0) return -1;
      for (int i = 0; i < room.staticActors.Size(); ++i) {
        const int l = scene.CreateStaticLighting(0);
        if (l < 0) return -1;
        scene.SetActorLighting(room.staticActors[i], l);
        room.staticLightings[i] = l;
      }
      return 0;
    }
    default:
      return -1;
  }
}

VISceneFileHooks streamHooks() {
  VISceneFileHooks h;
  h.createParser = [] { return static_cast<VIESFParse *>(nullptr); };
  h.parseZoneResource = parseZone;
  h.shareResource = [](VIScene &s, unsigned int id) { return s.ShareResource(id); };
  h.releaseResource = [](VIScene &s, unsigned int id) { return s.ReleaseResource(id); };
  return h;
}

const uint32_t kGround = VIHashResourceID("ground");
const uint32_t kHall = VIHashResourceID("hall");
const uint32_t kTree = VIHashResourceID("tree");
const uint32_t kFar = VIHashResourceID("far ground");

class StreamTest : public RasterSceneTest {
 protected:
  void SetUp() override {
    RasterSceneTest::SetUp();
    gStreamed = Streamed();
    gFreeKB = 8000;
    VISceneFileHooks hooks = streamHooks();
    VISetSceneFileHooks(&hooks);
    scene.SetFreeMemoryProbe(freeKB);
  }
  void TearDown() override {
    scene.Clear();
    loader.Clear();
    disc.reset();
    VISetSceneFileHooks(nullptr);
    RasterSceneTest::TearDown();
  }

  // The resource file: each object after the one before, and where it lies.
  struct Placed {
    uint64_t offset;
    uint32_t size;
  };
  Placed put(Bytes &file, toolwriters::ObjFileWriter w) {
    const Bytes o = w.end().objects();
    Placed p{file.size(), static_cast<uint32_t>(o.size())};
    file.insert(file.end(), o.begin(), o.end());
    file.resize(file.size() + 37, 0xCC);  // keep objects off sector boundaries
    return p;
  }
  static toolwriters::ObjFileWriter object(uint32_t kind, uint32_t arg) {
    toolwriters::ObjFileWriter w;
    w.begin(1, 0).u32(kind).u32(arg);
    return w;
  }

  // Two proxy zones far apart along x: zone 0 (x 0 to 1000) holds an
  // outdoor room with ground and two static trees, and an indoor hall;
  // zone 1 (x 3000 to 4000) one room of far ground.
  void streamedWorld() {
    Bytes file;
    WorldPlan plan;
    plan.zones.resize(2);
    auto &near = plan.zones[0];
    near.rooms = {roomOf(boxOf(0, -100, -500, 500, 100, 500)), roomOf(boxOf(500, -100, -500, 1000, 100, 500), false)};
    near.rooms[0].spriteId = kGround;
    near.rooms[1].spriteId = kHall;
    near.proxy = true;
    auto &far = plan.zones[1];
    far.rooms = {roomOf(boxOf(3000, -100, -500, 4000, 100, 500))};
    far.rooms[0].spriteId = kFar;
    far.proxy = true;

    for (int z = 0; z < 2; ++z) {
      Placed base = put(file, object(kZoneBase, static_cast<uint32_t>(z)));
      plan.zones[static_cast<size_t>(z)].baseOffset = base.offset;
      plan.zones[static_cast<size_t>(z)].baseSize = base.size;
    }
    for (auto [zone, id] : {std::pair{0, kGround}, std::pair{0, kHall}, std::pair{0, kTree}, std::pair{1, kFar}}) {
      Placed p = put(file, object(kSprite, id));
      plan.zones[static_cast<size_t>(zone)].resources.push_back(VIResourceElem{p.offset, p.size, id});
    }
    toolwriters::ObjFileWriter statics = object(kStatics, 0);
    statics.u32(2);
    for (float x : {100.0f, 300.0f}) statics.f32(x).f32(0).f32(0).u32(kTree);
    Placed s = put(file, statics), c = put(file, object(kCompletion, 0));
    near.rooms[0].statics = VIZoneStaticTableElem{s.offset, s.size, c.offset, c.size};

    built = toolwriters::buildWorld(plan);
    gStreamed.world = &built;
    ASSERT_EQ(toolwriters::loadWorld(scene, built), 0);
    toolwriters::DiscFolderWriter writer;
    writer.addFile("DATA/WORLD.RES", file);
    disc = std::make_unique<MountedDisc>(writer);
    ASSERT_EQ(loader.Init(16384, 1), 0);
    ASSERT_EQ(loader.Open(0, "data/world.res"), 0);
  }
  int spriteOf(uint32_t id) {
    VIResourceType type;
    int index;
    return dictionary.Find(id, type, index) ? index : -1;
  }
  std::vector<int> staticsOf(int zone, int room) {
    std::vector<int> out;
    const VIZoneRoom &r = scene.World().Room(zone, room);
    for (int i = 0; i < r.staticActors.Size(); ++i) out.push_back(r.staticActors[i]);
    return out;
  }
  int roomsHolding(int actor) {
    int n = 0;
    for (int o = scene.Actor(actor).firstOccup; o != -1; o = scene.Occup(o).nextOfActor) ++n;
    return n;
  }

  VILoader loader;
  toolwriters::BuiltWorld built;
  std::unique_ptr<MountedDisc> disc;
};

}  // namespace

TEST_F(StreamTest, TheRadiiFollowFreeMemory) {
  ASSERT_EQ(loadPlan(scene, roomsAlongX({-1000, 0, 1000})), 0);
  ASSERT_EQ(loader.Init(16384, 1), 0);
  LogCapture log;
  // Short of memory the radii come in without limit; the statics' by half
  // the step.
  gFreeKB = 2559;
  for (int step = 0; step < 40; ++step) ASSERT_EQ(scene.Stream(VIVect3(), loader, 0), 0);
  EXPECT_EQ(scene.GetStreamRadius(VIScene::kLoadRadius), -100.0f);
  EXPECT_EQ(scene.GetStreamRadius(VIScene::kUnloadRadius), -50.0f);
  EXPECT_EQ(scene.GetStreamRadius(VIScene::kStaticsLoadRadius), 0.0f);
  EXPECT_EQ(scene.GetStreamRadius(VIScene::kStaticsUnloadRadius), 50.0f);
  const std::string &text = log.text();
  EXPECT_EQ(text.rfind("Automatically bringing in stream dist: 875.000000 925.000000 487.500000 537.500000\n", 0),
            0u)
      << text.substr(0, 200);
  EXPECT_NE(text.find("-100.000000 -50.000000 0.000000 50.000000\n"), std::string::npos);

  // Recovered memory brings them back out by a step at most every 2000
  // time units, up to their maxima; between the two thresholds nothing
  // changes.
  struct Step {
    int kb;
    long time;
    float load;
  };
  const Step steps[] = {
      {4097, 1500, -100}, {4097, 2001, -75}, {4097, 3000, -75}, {4096, 4500, -75},
      {3000, 4500, -75},  {4097, 4002, -50}, {4097, 6003, -25},
  };
  for (const Step &s : steps) {
    gFreeKB = s.kb;
    scene.SetTime(s.time);
    ASSERT_EQ(scene.Stream(VIVect3(), loader, 0), 0);
    EXPECT_EQ(scene.GetStreamRadius(VIScene::kLoadRadius), s.load) << s.kb << " at " << s.time;
  }
  gFreeKB = 8000;
  for (long t = 10000; t < 200000; t += 2001) {
    scene.SetTime(t);
    ASSERT_EQ(scene.Stream(VIVect3(), loader, 0), 0);
  }
  for (int r = 0; r < 4; ++r) EXPECT_EQ(scene.GetStreamRadius(r), scene.GetStreamRadiusMax(r)) << r;
  EXPECT_EQ(scene.GetStreamRadius(VIScene::kLoadRadius), 900.0f);
}

TEST_F(StreamTest, FillingTheCacheLoadsEverythingNearAndNothingFar) {
  streamedWorld();
  ASSERT_TRUE(scene.World().Zone(0).IsProxy());
  ASSERT_EQ(scene.StreamFillCache(VIVect3(250, 0, 0), loader, 0), 0);
  EXPECT_TRUE(loader.AllComplete());
  EXPECT_EQ(loader.NumTransactions(), 0);  // every request released
  EXPECT_EQ(scene.UpdateCount(), 0);

  const VIZone &near = scene.World().Zone(0);
  EXPECT_FALSE(near.IsProxy());
  EXPECT_TRUE(scene.World().Zone(1).IsProxy());
  EXPECT_EQ(gStreamed.bases, 1);
  // Each room has its sprite, shared by the room alone.
  for (auto [room, id] : {std::pair{0, kGround}, std::pair{1, kHall}}) {
    const VIZoneRoom &r = near.rooms[room];
    EXPECT_EQ(r.flags & VIRoomUnresolved, 0u);
    ASSERT_EQ(r.sprite, spriteOf(id));
    EXPECT_EQ(scene.Sprite(r.sprite)->refCount, 1);
  }
  EXPECT_EQ(spriteOf(kFar), -1);
  // The trees came in as proxies, took their sprite (loaded once for both)
  // and their lightings, and stand in the rooms their boxes reach.
  const std::vector<int> trees = staticsOf(0, 0);
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_EQ(near.rooms[0].flags & VIRoomStaticsComplete, VIRoomStaticsComplete);
  EXPECT_EQ(gStreamed.spriteLoads[kTree], 1);
  for (int a : trees) {
    EXPECT_EQ(scene.IsActorProxy(a), 0);
    EXPECT_EQ(scene.GetActorSprite(a), spriteOf(kTree));
    EXPECT_NE(scene.Actor(a).staticLighting, -1);
    EXPECT_EQ(scene.Actor(a).streamRequest, -1);
  }
  EXPECT_EQ(scene.Sprite(spriteOf(kTree))->refCount, 2);
  EXPECT_EQ(roomsHolding(trees[0]), 1);
  EXPECT_EQ(roomsHolding(trees[1]), 1);
  EXPECT_EQ(scene.GetActorLocation(trees[1]), VIVect3(300, 0, 0));
}

TEST_F(StreamTest, ZonesStreamInAndOutAroundTheCamera) {
  streamedWorld();
  const int before = scene.GetNumActors();
  // The camera walks 50 units a frame (a zone is let go while the walk
  // still reaches it, within the walk radius beyond the unload radius),
  // then stays until the world has caught up.
  VIVect3 camera(250, 0, 0);
  auto streamAt = [&](const VIVect3 &to, auto done) {
    while (camera.x != to.x) {
      camera.x = camera.x < to.x ? std::min(to.x, camera.x + 50) : std::max(to.x, camera.x - 50);
      ASSERT_EQ(scene.Stream(camera, loader, 0), 0);
    }
    for (int step = 0; step < 60 && !done(); ++step) ASSERT_EQ(scene.Stream(camera, loader, 0), 0);
    ASSERT_TRUE(done());
  };
  // Near zone 0, a frame at a time.
  streamAt(VIVect3(250, 0, 0), [&] {
    return !scene.World().Zone(0).IsProxy() &&
           (scene.World().Room(0, 0).flags & VIRoomStaticsComplete) == VIRoomStaticsComplete &&
           scene.World().Room(0, 1).sprite != -1;
  });
  EXPECT_EQ(scene.GetNumActors(), before + 2);
  // Across to zone 1: zone 0 goes back to a proxy, its sprites and trees go.
  streamAt(VIVect3(3500, 0, 0), [&] { return scene.World().Room(1, 0).sprite != -1; });
  const VIZone &near = scene.World().Zone(0);
  EXPECT_TRUE(near.IsProxy());
  EXPECT_EQ(near.rooms.Size(), 1);
  EXPECT_EQ(spriteOf(kGround), -1);
  EXPECT_EQ(spriteOf(kHall), -1);
  EXPECT_EQ(spriteOf(kTree), -1);
  EXPECT_EQ(scene.GetNumActors(), before);
  EXPECT_NE(spriteOf(kFar), -1);
  // And back: zone 0 is read again.
  streamAt(VIVect3(250, 0, 0), [&] { return !scene.World().Zone(0).IsProxy(); });
  EXPECT_EQ(gStreamed.bases, 3);
  // Clearing the cache unloads every zone.
  streamAt(VIVect3(250, 0, 0), [&] { return scene.World().Room(0, 0).sprite != -1; });
  ASSERT_EQ(scene.StreamClearCache(loader, 0), 0);
  EXPECT_TRUE(scene.World().Zone(0).IsProxy());
  EXPECT_TRUE(scene.World().Zone(1).IsProxy());
  EXPECT_EQ(spriteOf(kGround), -1);
}

TEST_F(StreamTest, ASpriteAlreadyInTheDictionaryNeedsNoLoad) {
  streamedWorld();
  ASSERT_EQ(makeSprite(scene, kTree), 0);
  const int tree = spriteOf(kTree);
  scene.ShareSprite(tree);  // held by the test
  ASSERT_EQ(scene.StreamFillCache(VIVect3(250, 0, 0), loader, 0), 0);
  EXPECT_EQ(gStreamed.spriteLoads[kTree], 0);
  for (int a : staticsOf(0, 0)) {
    EXPECT_EQ(scene.GetActorSprite(a), tree);
    EXPECT_EQ(scene.IsActorProxy(a), 0);
  }
  EXPECT_EQ(scene.Sprite(tree)->refCount, 3);

  // A static actor's step on its own: the sprite at once, no request.
  VIColor32 grey(1, 1, 1, 255);
  const int a = scene.CreateStaticProxyActor(VIVect3(50, 0, 0), VIVect3(), 1.0f, kTree, grey);
  VISceneStreamVars v;
  v.scene = &scene;
  v.loader = &loader;
  v.zone = 0;
  const int transactions = loader.NumTransactions();
  ASSERT_EQ(scene.StreamInStaticActor(a, scene.World().Zone(0), v), 0);
  EXPECT_EQ(scene.GetActorSprite(a), tree);
  EXPECT_EQ(scene.Actor(a).streamRequest, -1);
  EXPECT_EQ(loader.NumTransactions(), transactions);
  EXPECT_EQ(scene.IsActorProxy(a), 1);  // until its streaming completes
  // An id the zone cannot stream is refused.
  const int lost = scene.CreateStaticProxyActor(VIVect3(50, 0, 0), VIVect3(), 1.0f, 0xBAD, grey);
  EXPECT_EQ(scene.StreamInStaticActor(lost, scene.World().Zone(0), v), -1);
}

TEST_F(StreamTest, ProxiesAreReplacedInPlace) {
  ASSERT_EQ(loadPlan(scene, roomsAlongX({-1000, 0, 1000})), 0);
  VIZoneRoom &left = scene.World().Room(0, 0);
  ASSERT_EQ(makeSprite(scene, kTree), 0);  // 80 wide: reaches across x = 0
  const int tree = spriteOf(kTree);
  VIColor32 grey(1, 1, 1, 255);
  const VIVect3 at(-10, 2, 3), hpr(0.5f, 0, 0);
  const int a = scene.CreateStaticProxyActor(at, hpr, 2.0f, kTree, grey);
  const int b = scene.CreateStaticProxyActor(VIVect3(-500, 0, 0), VIVect3(), 1.0f, kTree, grey);
  EXPECT_EQ(roomsHolding(a), 1);
  ASSERT_EQ(left.staticActors.Init(2), 0);
  left.staticActors[0] = a;
  left.staticActors[1] = b;
  ASSERT_EQ(scene.ReplaceStaticProxyActors(scene.World().Zone(0)), 0);
  for (int x : {a, b}) {
    EXPECT_EQ(scene.IsActorProxy(x), 0);
    EXPECT_EQ(scene.GetActorSprite(x), tree);
  }
  EXPECT_EQ(scene.GetActorLocation(a), at);
  EXPECT_EQ(scene.GetActorHPR(a), hpr);
  EXPECT_EQ(scene.GetActorScale(a), 2.0f);
  EXPECT_EQ(roomsHolding(a), 2);  // now placed by its box
  EXPECT_EQ(scene.Sprite(tree)->refCount, 2);

  // A proxy whose sprite is not there cannot be replaced.
  const int c = scene.CreateStaticProxyActor(at, hpr, 1.0f, 0x5EED, grey);
  left.staticActors[1] = c;
  EXPECT_EQ(scene.ReplaceStaticProxyActors(scene.World().Zone(0)), -1);

  // Rooms take the simple sprite of their id, and only a simple sprite.
  VIZoneRoom &right = scene.World().Room(0, 1);
  right.spriteId = kTree;
  right.flags |= VIRoomUnresolved;
  ASSERT_EQ(scene.ReplaceProxyRooms(scene.World().Zone(0)), 0);
  EXPECT_EQ(right.sprite, tree);
  EXPECT_EQ(right.flags & VIRoomUnresolved, 0u);
  EXPECT_EQ(scene.Sprite(tree)->refCount, 2);
  const int light = scene.CreateSprite(VISpritePointLight, 1);
  ASSERT_EQ(dictionary.Add(*scene.Sprite(light), 0x11, VIResourcePointLight, light), 0);
  right.spriteId = 0x11;
  right.flags |= VIRoomUnresolved;
  EXPECT_EQ(scene.ReplaceProxyRooms(scene.World().Zone(0)), -1);
}

TEST_F(StreamTest, TheWorldGrid) {
  struct Case {
    int rows, columns;
    VIVect3 at;
    int column, row;
    VIVect3 local, centre;
  };
  const VIVect3 origin(1000, 0, 1000);
  const Case cases[] = {
      {3, 3, VIVect3(-10, 0, 4500), 0, 2, VIVect3(-1010, 0, -500), VIVect3(1000, 0, 5000)},
      {3, 3, VIVect3(2500, 7, 100), 1, 0, VIVect3(-500, 7, -900), VIVect3(3000, 0, 1000)},
      {1, 1, VIVect3(-10, 0, 4500), 0, 0, VIVect3(-10, 0, 4500), VIVect3(0, 0, 0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rows);
    WorldPlan plan = roomsAlongX({-1000, 1000});
    plan.rows = c.rows;
    plan.columns = c.columns;
    plan.origin = origin;
    ASSERT_EQ(loadPlan(scene, plan), 0);
    int column, row;
    VIVect3 local;
    ASSERT_EQ(scene.CalcWorldGridOffset(c.at, column, row, local), 0);
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(local, c.local);
    EXPECT_EQ(scene.GetWorldGridCenter(column, row), c.centre);
    EXPECT_EQ(scene.CalcWorldLocation(column, row, local) + (c.rows == 1 ? VIVect3() : origin), c.at);
    EXPECT_EQ(scene.GetWorldGridNumRows(), c.rows);
    EXPECT_EQ(scene.GetTerrainGridNumCols(), 4 * c.columns);
  }
  EXPECT_EQ(scene.GetWorldGridOffset(1, 2), VIVect3(0, 0, 0));  // one cell
  WorldPlan plan = roomsAlongX({-1000, 1000});
  plan.rows = plan.columns = 2;
  ASSERT_EQ(loadPlan(scene, plan), 0);
  EXPECT_EQ(scene.GetWorldGridOffset(1, 2), VIVect3(2000, 0, 4000));
  EXPECT_EQ(scene.GetWorldGridSize(), 2000.0f);
  EXPECT_EQ(scene.GetTerrainGridSize(), 500.0f);
  EXPECT_EQ(scene.GetWorldBBox().min, VIVect3(-1000, -300, -1000));
}

TEST_F(StreamTest, ARoomHoldsItsPaletteUntilItsSpriteArrives) {
  const uint32_t kPal = VIHashResourceID("hall colours");
  WorldPlan plan = roomsAlongX({-1000, 0, 1000});
  plan.zones[0].rooms[0].spriteId = kHall;
  plan.zones[0].rooms[0].paletteId = kPal;
  plan.zones[0].resources = {{100, 50, kHall}, {200, 50, kPal}};
  ASSERT_EQ(loadPlan(scene, plan), 0);
  ASSERT_EQ(loader.Init(16384, 1), 0);
  VISceneStreamVars v;
  v.scene = &scene;
  v.dictionary = &dictionary;
  v.raster = raster;
  v.loader = &loader;
  v.zone = 0;
  VIZone &zone = scene.World().Zone(0);
  VIZoneRoom &room = zone.rooms[0];

  // Neither is there: both are asked for, once.
  ASSERT_EQ(zone.StreamRoomIn(0, v), 0);
  ASSERT_EQ(zone.StreamRoomIn(0, v), 0);
  EXPECT_EQ(loader.NumTransactions(), 2);
  EXPECT_EQ(room.flags & VIRoomPaletteHeld, 0u);
  // Halted, the requests go.
  ASSERT_EQ(zone.StreamRoomHalt(0, v), 0);
  EXPECT_EQ(loader.NumTransactions(), 0);

  // The palette is there, the sprite not yet: the palette is held once.
  const int pal = raster->CreateMaterialPal(1, 1);
  ASSERT_EQ(dictionary.Add(raster->MaterialPal(pal)->resource, kPal, VIResourceMaterialPal, pal), 0);
  for (int frame = 0; frame < 2; ++frame) ASSERT_EQ(zone.StreamRoomIn(0, v), 0);
  EXPECT_EQ(room.flags & VIRoomPaletteHeld, VIRoomPaletteHeld);
  EXPECT_EQ(raster->MaterialPal(pal)->resource.refCount, 2);
  EXPECT_EQ(loader.NumTransactions(), 1);
  ASSERT_EQ(zone.StreamRoomHalt(0, v), 0);
  EXPECT_EQ(room.flags & VIRoomPaletteHeld, 0u);
  EXPECT_EQ(raster->MaterialPal(pal)->resource.refCount, 1);

  // Both there: the room takes its sprite and lets the palette go.
  ASSERT_EQ(zone.StreamRoomIn(0, v), 0);
  ASSERT_EQ(makeSprite(scene, kHall), 0);
  ASSERT_EQ(zone.StreamRoomIn(0, v), 0);
  EXPECT_EQ(room.sprite, spriteOf(kHall));
  EXPECT_EQ(room.flags & (VIRoomUnresolved | VIRoomPaletteHeld), 0u);
  EXPECT_EQ(scene.Sprite(room.sprite)->refCount, 1);
  EXPECT_EQ(raster->MaterialPal(pal)->resource.refCount, 1);
  EXPECT_EQ(loader.NumTransactions(), 0);
  // Streamed out, the room gives its sprite back and must find it again.
  ASSERT_EQ(zone.StreamRoomOut(0, v), 0);
  EXPECT_EQ(room.sprite, -1);
  EXPECT_EQ(room.flags & VIRoomUnresolved, VIRoomUnresolved);
  EXPECT_EQ(spriteOf(kHall), -1);
}

TEST_F(StreamTest, RadiiPressedBelowZeroLoadNothing) {
  streamedWorld();
  gFreeKB = 100;
  // Far from every zone while memory runs short.
  for (int step = 0; step < 60; ++step) ASSERT_EQ(scene.Stream(VIVect3(50000, 0, 0), loader, 0), 0);
  ASSERT_LT(scene.GetStreamRadius(VIScene::kLoadRadius), -500.0f);
  // A radius of -600 is no reach of 600: the zone under the camera waits.
  for (int step = 0; step < 5; ++step) ASSERT_EQ(scene.Stream(VIVect3(250, 0, 0), loader, 0), 0);
  EXPECT_TRUE(scene.World().Zone(0).IsProxy());
  EXPECT_EQ(loader.NumTransactions(), 0);
  EXPECT_EQ(gStreamed.bases, 0);
}
