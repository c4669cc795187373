// World, zone, actor, static-lighting and resource-directory records of
// scene files, and every record the parser refuses before building from it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/sprites/vigroupsprite.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "frontend/core/fx/vispellfx.h"
#include "frontend/core/scene/viworld.h"
#include "tests/frontend/core/files/scene_file_fixture.h"
#include "tests/frontend/core/files/scene_world_records.h"

namespace {

using namespace scenerecords;
using toolwriters::Bytes;

class WorldRecordTest : public SceneFileTest {
 protected:
  // Brings the scene back to its default world between cases. The scene is cleared while the
  // dictionary and the raster still hold what its objects refer to, and only then are those
  // emptied. The argument r counts only when withRenderer is false. A failed ASSERT leaves this
  // helper, not the test that called it.
  void reset(VIRaster *r = nullptr, bool withRenderer = true) {
    scene.Clear();
    dictionary.Clear();
    raster->Clear();
    ASSERT_EQ(scene.Init(0, dictionary, withRenderer ? raster : r, nullptr, collide), 0);
  }
  // Builds a file from the sample world. The change, if there is one, edits world and zone
  // contents before they are written, so a test states only what differs; the versions choose the
  // record layouts.
  static Bytes worldFile(const toolwriters::WorldVersions &v = {},
                         const std::function<void(toolwriters::BuiltWorld &, std::vector<toolwriters::ZoneContents> &)>
                             &change = nullptr) {
    toolwriters::BuiltWorld world = sampleBuiltWorld();
    std::vector<toolwriters::ZoneContents> contents = sampleZoneContents();
    if (change) change(world, contents);
    return fileOf([&](ObjFileWriter &w) { writeWorld(w, world, contents, v); });
  }
  VIZone &zone(int z) { return scene.World().Zone(z); }
};

}  // namespace

TEST_F(WorldRecordTest, WorldsZonesAndTheirVersions) {
  struct Case {
    const char *what;
    toolwriters::WorldVersions versions;
    std::function<void()> check;
  };
  // Each of these lowers one version and leaves the rest at their defaults, so a difference in the
  // result belongs to that record alone.
  toolwriters::WorldVersions v0base, v1proxies, v1room, v0zone;
  v0base.base = 0;
  v1proxies.proxies = 1;
  v1room.room = 1;
  v0zone.zone = 0;
  const Case cases[] = {
      {"the newest versions: every zone loaded with its rooms, actors, lighting, flora and terrain", {},
       [&] {
         VIWorld &w = scene.World();
         ASSERT_EQ(w.NumZones(), 2);
         EXPECT_EQ(w.subdivision, 2);
         // 21 is accepted and kept as it is; the refusal test shows that a terrain byte of 22 is
         // not.
         EXPECT_EQ(w.GetTerrainProfile(1, 1), 21);
         EXPECT_FALSE(zone(0).IsProxy());
         ASSERT_EQ(zone(0).rooms.Size(), 2);
         EXPECT_TRUE(zone(0).rooms[0].IsOutdoor());
         EXPECT_FALSE(zone(0).rooms[1].IsOutdoor());
         EXPECT_EQ(zone(0).rooms[0].portalCount, 1);
         EXPECT_EQ(zone(0).rooms[0].portals[0].destRoom, 1);
         EXPECT_EQ(zone(0).rooms[1].bounds.max.z, 12.0f);
         EXPECT_EQ(zone(0).preTranslations.Size(), 1);
         EXPECT_EQ(zone(0).radialFlora.models.Size(), 1);
         // The file names the model by hash; after loading, the entry holds the handle of the
         // registered sprite.
         EXPECT_EQ(zone(0).radialFlora.models[0].sprite, registered("Grass", VIResourceFloraSprite));
         // The ground's room sprite found by name; the wall's proxy actor
         // took its sprite and its baked lighting.
         EXPECT_EQ(zone(1).rooms[0].sprite, registered("Ground", VIResourceSimpleSprite));
         ASSERT_EQ(zone(0).rooms[1].staticActors.Size(), 1);
         const int wall = zone(0).rooms[1].staticActors[0];
         EXPECT_FALSE(scene.IsActorProxy(wall));
         EXPECT_EQ(scene.GetActorSprite(wall), registered("Wall", VIResourceSimpleSprite));
         EXPECT_EQ(scene.Actor(wall).staticLighting, zone(0).rooms[1].staticLightings[0]);
         // The zone's resource table finds the wall where the file holds it.
         unsigned long offset;
         unsigned int size;
         // Find returns 1 for a hash it knows and fills in offset and size through its reference
         // arguments.
         EXPECT_EQ(zone(0).Find(sceneResourceId("Wall"), offset, size), 1);
         EXPECT_GT(size, 0u);
         EXPECT_EQ(w.Check(), 0);
       }},
      {"a version-0 base keeps the default world", v0base,
       [&] {
         // The file's subdivision of 2 is not taken over: the scene keeps its own 4 and its single
         // zone.
         EXPECT_EQ(scene.World().subdivision, 4);
         EXPECT_EQ(scene.World().NumZones(), 1);
       }},
      {"version-1 proxies carry names", v1proxies, [&] { EXPECT_EQ(zone(1).rooms.Size(), 1); }},
      {"a version-1 room has zero bounds and the extra word", v1room,
       [&] {
         EXPECT_EQ(zone(0).rooms[1].bounds.max.z, 0.0f);
         // The portal still reads correctly, leading back to room 0, which shows that the extra
         // word was consumed and not taken for portal data.
         EXPECT_EQ(zone(0).rooms[1].portalCount, 1);
         EXPECT_EQ(zone(0).rooms[1].portals[0].destRoom, 0);
       }},
      {"a version-0 zone has no flora", v0zone, [&] { EXPECT_EQ(zone(0).radialFlora.models.Size(), 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    Bytes file = c.versions.base == 0 ? worldFile(c.versions, [](toolwriters::BuiltWorld &w, auto &contents) {
      // The default world has one zone: the file gives it one.
      w.plan.zones.resize(1);
      // Zone plans, zone trees and contents are parallel lists, so all three shrink to one entry.
      // The world tree then needs no nodes, just one leaf that names zone 0.
      w.zoneTrees.resize(1);
      w.tree.nodes.clear();
      w.tree.leaves = {0};
      contents.resize(1);
    })
                                      : worldFile(c.versions);
    ASSERT_EQ(parse(file), 0);
    c.check();
  }

  // baseOnly leaves every zone a proxy and reads no zone object.
  reset();
  // The attached file stays open after the base is read; the zone read further down uses the same
  // objects.
  attach(worldFile());
  ASSERT_EQ(parser.ParseWorld(1), 0);
  for (int z = 0; z < 2; ++z) {
    EXPECT_TRUE(zone(z).IsProxy());
    // A proxy has one room here. Zone 0 has two once it is loaded, and that difference is what
    // shows the later streaming worked.
    EXPECT_EQ(zone(z).rooms.Size(), 1);
  }
  EXPECT_EQ(registered("Wall", VIResourceSimpleSprite), -1);
  // A zone base streamed on its own (as the loader brings it) fills it.
  ASSERT_EQ(parser.ParseZoneBase(*objects, 0, scene), 0);
  EXPECT_EQ(zone(0).rooms.Size(), 2);
}

TEST_F(WorldRecordTest, ActorsStaticLightingAndDirectories) {
  auto rock = [](ObjFileWriter &w) { writeSimpleSprite(w, simpleSprite("Rock")); };
  // The actor names its sprite by hash, so the sprite must come earlier in the file. The first
  // parse below has them the wrong way round and fails.
  auto actor = [](ObjFileWriter &w) { writeActor(w, sceneResourceId("Rock"), VIVect3(1, 2, 3), VIVect3(0, 1, 0), 2.0f); };
  reset();
  EXPECT_EQ(parse(fileOf([&](ObjFileWriter &w) {
              actor(w);
              rock(w);
            })),
            -1);
  // The failed parse may have left something behind, so the good order starts from empty stores.
  reset();
  ASSERT_EQ(parse(fileOf([&](ObjFileWriter &w) {
              rock(w);
              actor(w);
              writeActor(w, sceneResourceId("Rock"), VIVect3(5, 0, 0), VIVect3(), 1.0f, 0);
            })),
            0);
  int actors = 0;
  // The walk ends at -1. The actor is picked out by its scale of 2 and not by its position, so the
  // test does not depend on the order of the walk.
  for (int a = scene.GetFirstActor(); a != -1; a = scene.GetNextActor(a)) {
    EXPECT_EQ(scene.GetActorSprite(a), registered("Rock", VIResourceSimpleSprite));
    if (scene.GetActorScale(a) == 2.0f) { EXPECT_EQ(scene.GetActorLocation(a).z, 3.0f); }
    ++actors;
  }
  EXPECT_EQ(actors, 2);

  // Static lighting without a renderer still binds to its actor.
  VIScene bare;
  ASSERT_EQ(bare.Init(0, dictionary, nullptr, nullptr, collide), 0);
  // The bare scene shares the dictionary with the scene above, whose names must be gone before a
  // world is read into it.
  dictionary.Clear();
  ASSERT_EQ(parseInto(bare, worldFile()), 0);
  const int wall = bare.World().Zone(0).rooms[1].staticActors[0];
  EXPECT_GE(bare.Actor(wall).staticLighting, 0);
  // The lighting object exists and is bound to the wall, but without a renderer there is nowhere
  // to put its colours, so it holds no colour buffers.
  EXPECT_EQ(bare.StaticLighting(bare.Actor(wall).staticLighting)->colorBuffers.Size(), 0);
  bare.Clear();

  // A resource directory: its table sorted by hash, its resources read
  // unless skipped.
  for (int skip : {0, 1}) {
    SCOPED_TRACE(skip);
    reset();
    attach(fileOf([](ObjFileWriter &w) {
      toolwriters::writeResourceDir(w, [](ObjFileWriter &d, const auto &named) {
        // The names are in no particular order, and the table is sorted by hash, not by name. The
        // test compares neighbouring ids and so needs no knowledge of the hash values.
        for (const char *n : {"Zed", "Alpha", "Mid"})
          named(sceneResourceId(n), [n](ObjFileWriter &r) { writeSimpleSprite(r, simpleSprite(n)); });
      });
    }));
    VIResourceDir dir;
    ASSERT_EQ(parser.ParseResourceDir(skip, dir), 0);
    // The table has its three entries in both rounds; skipping affects only whether the resources
    // behind them are read.
    ASSERT_EQ(dir.Size(), 3);
    EXPECT_LT(dir[0].id, dir[1].id);
    EXPECT_LT(dir[1].id, dir[2].id);
    EXPECT_EQ(registered("Mid", VIResourceSimpleSprite) >= 0, skip == 0);
  }
}

TEST_F(WorldRecordTest, RefusesBoundsBeforeBuilding) {
  using W = toolwriters::BuiltWorld;
  using C = std::vector<toolwriters::ZoneContents>;
  // Returns a writer that builds its own sample world when called. Everything is captured by
  // value, because the writer runs long after the arguments of this call are gone.
  auto worldWith = [](std::function<void(W &, C &)> change, toolwriters::WorldVersions v = {}) {
    return [=](ObjFileWriter &w) {
      W world = sampleBuiltWorld();
      C contents = sampleZoneContents();
      change(world, contents);
      writeWorld(w, world, contents, v);
    };
  };
  // These versions make the writer spoil what no edit of the world can: the number of terrain
  // cells, the declared total of portal vertices and the version of the header.
  toolwriters::WorldVersions shortTerrain, slack, header0;
  shortTerrain.terrainCells = 3;
  slack.vertexSlack = 1;
  header0.header = 0;
  // Edits a valid hierarchy sprite before it is written. One case makes node 1 its own parent:
  // when it is read only node 0 exists, so the parent index 1 equals the count and the hierarchy
  // stays at one node.
  auto hsprite3 = [](std::function<void(toolwriters::HSpriteRecord &)> change) {
    return [=](ObjFileWriter &w) {
      auto s = hsprite("H");
      change(s);
      writeHSprite(w, s, nullptr);
    };
  };
  // Writes an event list whose declared count is free while one word follows. Both -1 and 1000
  // must be turned down from the count and the record's length, before events are made.
  auto spellList = [](int32_t count) {
    return [=](ObjFileWriter &w) {
      w.begin(0xC200, 2);
      w.begin(0xC201, 0).i32(7).end();
      w.begin(0xC210, 0).i32(count).u32(1).end();
      w.end();
    };
  };
  // The last member may be null, for cases in which the result of -1 is the whole check.
  struct Case {
    const char *what;
    std::function<void(ObjFileWriter &)> file;
    std::function<void()> nothingBuilt;
  };
  // Despite its name, this expects the sprite to be there: its header has been read and registered
  // before the spoilt part is met. What must be missing is that part, so levels or members stay at
  // 0 and the reference map at -1.
  auto noSprite = [&](const char *name, VIResourceType type) {
    return [=, this] {
      const int h = registered(name, type);
      ASSERT_GE(h, 0);
      if (type == VIResourceLODSprite) { EXPECT_EQ(static_cast<VILODSprite *>(scene.Sprite(h))->numLevels, 0); }
      if (type == VIResourceGroupSprite) { EXPECT_EQ(static_cast<VIGroupSprite *>(scene.Sprite(h))->numMembers, 0); }
      if (type == VIResourceHierSprite) { EXPECT_EQ(static_cast<VIHSprite *>(scene.Sprite(h))->GetRefMap(), -1); }
    };
  };
  // Several world cases lie just past the last valid value: zone 2 in a world of two, room 1 in a
  // zone with one room, actor slot 1 in a room with one actor.
  const Case cases[] = {
      {"six levels", [](ObjFileWriter &w) {
         toolwriters::LodSpriteRecord l;
         l.nameHash = sceneResourceId("L");
         l.levels.assign(6, {sceneResourceId("A"), 10.0f});
         writeLODSprite(w, l, [](ObjFileWriter &p) { writeSimpleSprite(p, simpleSprite("A")); });
       },
       noSprite("L", VIResourceLODSprite)},
      {"six members", [](ObjFileWriter &w) {
         toolwriters::GroupSpriteRecord g;
         g.nameHash = sceneResourceId("G");
         g.members.assign(6, {sceneResourceId("A")});
         writeGroupSprite(w, g, [](ObjFileWriter &p) { writeSimpleSprite(p, simpleSprite("A")); });
       },
       noSprite("G", VIResourceGroupSprite)},
      {"four detail distances", hsprite3([](auto &s) { s.skeleton.detailDistances = {1, 2, 3, 4}; }),
       noSprite("H", VIResourceHierSprite)},
      {"prim-buffer sections beyond the palette", [](ObjFileWriter &w) {
         // The sprite outlives the failure, but the refused buffer is not attached to it:
         // mPrimBuffer keeps its -1.
         auto s = simpleSprite("S");
         s.prim = quad("SPrim", 1);
         writeSimpleSprite(w, s);
       },
       [&] { EXPECT_EQ(static_cast<VISimpleSprite *>(scene.Sprite(registered("S", VIResourceSimpleSprite)))->mPrimBuffer, -1); }},
      {"a parent at the node count", hsprite3([](auto &s) { s.skeleton.nodes[1].parent = 1; }),
       [&] { EXPECT_EQ(static_cast<VIHSprite *>(scene.Sprite(registered("H", VIResourceHierSprite)))->Size(), 1); }},
      {"a reference map naming a node beyond the count", [](ObjFileWriter &w) {
         // The sprite is put together record by record so that the reference map can be given its
         // own pairs, the second of which names node 3.
         auto s = hsprite("H");
         w.begin(0x2200, 2);
         w.begin(0x2210, 0).u32(s.nameHash).f32(0).f32(0).f32(0).f32(1).f32(1).f32(1).end();
         writeMaterialPal(w, s.palette);
         w.begin(0x2220, 0).end();
         writeHierarchy(w, s.skeleton);
         writeRefMap(w, s.refMap, {{1, 0}, {2, 3}});
         w.end();
       },
       [&] { EXPECT_EQ(registered("HMap", VIResourceRefMap), -1); }},
      {"an animation of 0 frames a node", [](ObjFileWriter &w) {
         auto s = hsprite("H");
         s.animation.framesPerNode = 0;
         // The frames are removed as well, so the body agrees with the declared 0 and the count
         // itself is what gets refused.
         for (auto &n : s.animation.nodes) n.frames.clear();
         writeAnimation(w, s.animationHash, s.animation);
       },
       [&] { EXPECT_EQ(scene.NumAnimations(), 0); }},
      {"more proxies than zones", worldWith([](W &, C &) {}, header0), [&] { EXPECT_EQ(scene.World().NumZones(), 1); }},
      {"a world-tree reference outside its arrays", worldWith([](W &w, C &) { w.tree.nodes[0].front = 9; }), nullptr},
      {"a world tree that loops", worldWith([](W &w, C &) { w.tree.nodes[0].back = 0; }), nullptr},
      {"a leaf's zone out of range", worldWith([](W &w, C &) { w.tree.leaves[0] = 2; }), nullptr},
      {"a leaf's room out of range", worldWith([](W &w, C &) { w.zoneTrees[1].leaves[0] = 1; }), nullptr},
      {"terrain short of the cell count", worldWith([](W &, C &) {}, shortTerrain), nullptr},
      {"a terrain byte of 22", worldWith([](W &w, C &) { w.plan.terrain[2] = 22; }),
       [&] { EXPECT_EQ(scene.World().GetTerrainProfile(0, 0), 0); }},
      {"portal vertices that differ from the declared total", worldWith([](W &, C &) {}, slack), nullptr},
      {"room actors of a room the zone lacks", worldWith([](W &, C &c) { c[0].roomActors.push_back(c[0].roomActors[1]); }),
       nullptr},
      {"a lighting's actor slot beyond the room's actors",
       worldWith([](W &, C &c) { c[0].roomLightings[1][0].slot = 1; }), nullptr},
      {"a flora entry naming a model beyond the list", worldWith([](W &, C &c) { c[0].floraModelCount = 2; c[0].floraModels = nullptr; }),
       nullptr},
      {"zone objects outside the file", [](ObjFileWriter &w) {
         // Written by hand because the writer would fill in true positions. The value 1 << 30 lies
         // about a gigabyte in, far beyond the end of this small file.
         w.begin(0x8000, 0);
         w.begin(0x8100, 0).end();
         w.begin(0x8200, 0);
         w.begin(0x8210, 0).i32(1).u64(1u << 30).u64(32).u32(12);
         for (int i = 0; i < 9; ++i) w.f32(0);
         w.end();
         w.begin(0x8230, 0).i32(0).i32(1).i32(0).end();
         w.end();
         w.end();
       },
       nullptr},
      {"a resource directory out of hash order", [](ObjFileWriter &w) {
         // Each entry is an offset, a size and a hash. Hash 9 stands before hash 3, and such a
         // table is refused, not sorted.
         w.begin(0xA000, 0);
         w.begin(0xA010, 0).end();
         w.begin(0x9000, 0).i32(2).u64(32).u32(4).u32(9).u64(32).u32(4).u32(3).end();
         w.end();
       },
       nullptr},
      {"a resource directory entry outside the file", [](ObjFileWriter &w) {
         // The offset of 32 is the same as in the case above; it is the size of 1 << 30 that
         // carries the entry past the end.
         w.begin(0xA000, 0);
         w.begin(0xA010, 0).end();
         w.begin(0x9000, 0).i32(1).u64(32).u32(1u << 30).u32(3).end();
         w.end();
       },
       nullptr},
      {"a negative spell-event count", spellList(-1), [&] { EXPECT_EQ(scene.SpellEffects().SpellEffect(0)->casterEvents.count, 0); }},
      {"a spell-event count longer than the record", spellList(1000),
       [&] { EXPECT_EQ(scene.SpellEffects().SpellEffect(0)->casterEvents.count, 0); }},
      {"an event naming a definition that is not there", [](ObjFileWriter &w) {
         toolwriters::SpellEffectRecord e;
         e.nameHash = 7;
         toolwriters::SpellEventRecord ev;
         ev.kind = 3;
         // The hash is well formed, but nothing is registered under it. The lookup fails and
         // param2 becomes -1 in place of the hash.
         ev.resource = static_cast<int32_t>(sceneResourceId("Nowhere"));
         e.lists[0] = {ev};
         writeSpellEffect(w, e);
       },
       // The word holds no hash for Destroy to let go of.
       [&] { EXPECT_EQ(scene.SpellEffects().SpellEffect(0)->casterEvents.events[0].param2, -1); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    EXPECT_EQ(parse(fileOf(c.file)), -1);
    // The check comes after the failed parse and before the next reset, while whatever the parser
    // left in the scene can still be seen.
    if (c.nothingBuilt) c.nothingBuilt();
  }
}
