// Sprite, skeleton, animation, character, particle-definition and
// spell-effect records of scene files: what the parser builds from each
// version of each record, and the records it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/sprites/vieffectvolume.h"
#include "frontend/core/sprites/vigroupsprite.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/sprites/vihsprite.h"
#include "frontend/core/fx/viparticle.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/sprites/vipointlight.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "frontend/core/sprites/visoundsprite.h"
#include "frontend/core/fx/vispellfx.h"
#include "tests/frontend/core/files/scene_file_fixture.h"
#include "tests/frontend/core/files/scene_records_fixture.h"

namespace {

using namespace scenerecords;
using toolwriters::Bytes;
using toolwriters::RecordWriter;

// One row of a test table. `file` writes the records, `result` is the value the parser must
// return, and `check` looks at what was built. A null `check` means the return value is all the
// row tests.
struct Case {
  const char *what;
  std::function<void(ObjFileWriter &)> file;
  int result;
  std::function<void()> check;
};

// Keeps two scenes on one dictionary and one collision object. `scene` gets the raster and `bare`
// gets null in its place, so the same records can be read with and without a renderer. Tests hand
// tables of cases to `run`, and the checks then find what was built by name through `as`.
class SpriteRecordTest : public SceneFileTest {
 protected:
  // The scene started last is the one effect volumes draw in.
  void SetUp() override {
    SceneFileTest::SetUp();
    // `bare` goes first so that `scene` is the last one started. With the two calls swapped,
    // effect volumes would belong to the scene that has no raster.
    ASSERT_EQ(bare.Init(0, dictionary, nullptr, nullptr, collide), 0);
    ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
  }
  void TearDown() override {
    // `bare` was started with the dictionary and collision object inherited from the base fixture,
    // so it is emptied before the base class tears down.
    bare.Clear();
    SceneFileTest::TearDown();
  }

  // Each case in a fresh scene and dictionary.
  void run(const std::vector<Case> &cases, bool withRenderer = true) {
    for (const Case &c : cases) {
      // Adds the case's description to the failures reported inside this pass of the loop. Without
      // it a failed check in a shared lambda such as `definition` would not show which row it came
      // from.
      SCOPED_TRACE(c.what);
      // Both scenes, the dictionary and the raster are reset together, so the next case can use
      // short names such as "S" or "D" again and reference counts start afresh.
      scene.Clear();
      bare.Clear();
      dictionary.Clear();
      raster->Clear();
      // A failed ASSERT returns from `run` only. The remaining rows are dropped, but the test body
      // that called `run` carries on with its next statement.
      ASSERT_EQ(bare.Init(0, dictionary, nullptr, nullptr, collide), 0);
      ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
      const Bytes file = fileOf(c.file);
      // EXPECT rather than ASSERT, so `check` still runs after a wrong result. It also runs after
      // an expected -1, which lets a row inspect what a refused record left behind.
      EXPECT_EQ(withRenderer ? parse(file) : parseInto(bare, file), c.result);
      if (c.check) c.check();
    }
  }

  VIScene &current(bool withRenderer) { return withRenderer ? scene : bare; }
  int sprite(const char *name, VIResourceType type) const { return registered(name, type); }
  // Finds a sprite by name and type and returns it as its concrete class. The cast is not checked
  // at run time, so T must be the class that belongs to `type`, and `in` must be the scene the
  // case was parsed into.
  template <typename T>
  T &as(const char *name, VIResourceType type, VIScene &in) {
    const int h = sprite(name, type);
    // A handle below 0 means that the name is not registered under this type. ASSERT can't be used
    // here because it needs a function returning void, so the failure is recorded and the function
    // still has to return a reference.
    EXPECT_GE(h, 0);
    return static_cast<T &>(*in.Sprite(h >= 0 ? h : 0));
  }

  // The scene without a raster. `run` parses into it when `withRenderer` is false, and the checks
  // of such a case must then look here and not in `scene`.
  VIScene bare;
};

}  // namespace

// Most cases go through `run`. The sub-sprite case is set up by hand because it needs another
// parser entry point, and the last table repeats a simple sprite without a renderer.
TEST_F(SpriteRecordTest, ModelSprites) {
  run({
      {"a version-0 header gives the off distance 500",
       [](ObjFileWriter &w) { writeSimpleSprite(w, simpleSprite("S"), 2, 0); }, 0,
       [&] { EXPECT_EQ(as<VISimpleSprite>("S", VIResourceSimpleSprite, scene).GetOffDist(), 500.0f); }},
      {"a version-1 header carries its own off distance; version 0 has a surface array",
       [](ObjFileWriter &w) {
         auto s = simpleSprite("S");
         // 80 differs from the 500 that a version-0 header gives, so the check can tell a value
         // read from the file from the default.
         s.offDistance = 80.0f;
         // The pixel vector must hold width times height entries: 16 x 16 = 256.
         s.surfaces = {toolwriters::surfaceRecord(sceneResourceId("Tex"), toolwriters::ScenePicture{16, 16, std::vector<uint32_t>(256, 0xFF00FF00u)}, 4)};
         // The first number is the version of the sprite record and the second that of its header.
         // Here an old record carries a newer header, which shows that the two are read
         // independently.
         writeSimpleSprite(w, s, 0, 1);
       },
       0,
       [&] {
         const auto &s = as<VISimpleSprite>("S", VIResourceSimpleSprite, scene);
         EXPECT_EQ(s.GetOffDist(), 80.0f);
         // A version-0 record brings no collision buffer, so the handle stays at -1. The version-1
         // and version-2 cases expect a real one.
         EXPECT_EQ(s.mCollBuffer, -1);
         EXPECT_GE(registered("Tex", VIResourceSurface), 0);
       }},
      {"a version-2 sprite: palette right after the header, prim and collision buffers shared",
       [](ObjFileWriter &w) { writeSimpleSprite(w, simpleSprite("S"), 2); }, 0,
       [&] {
         const auto &s = as<VISimpleSprite>("S", VIResourceSimpleSprite, scene);
         EXPECT_EQ(s.mMaterialPal, registered("SPal", VIResourceMaterialPal));
         EXPECT_GE(s.mPrimBuffer, 0);
         EXPECT_GE(s.mCollBuffer, 0);
         EXPECT_EQ(s.box.max.x, 1.0f);
         // The square root of 2, about 1.4142, is half the diagonal of a square reaching from -1
         // to 1 on two axes. The tolerance allows for single-precision rounding.
         EXPECT_NEAR(s.sphere.radius, std::sqrt(2.0f), 1e-4f);
       }},
      {"a level named before its record fails",
       [](ObjFileWriter &w) {
         toolwriters::LodSpriteRecord l;
         l.nameHash = sceneResourceId("L");
         l.levels = {{sceneResourceId("Later"), 10.0f}};
         // The callback writes nothing, so "Later" exists only after this record. Levels are
         // looked up while the level-of-detail record is read, and a sprite that follows it comes
         // too late.
         writeLODSprite(w, l, [](ObjFileWriter &) {});
         writeSimpleSprite(w, simpleSprite("Later"));
       },
       -1, nullptr},
      {"levels at 10, 40 and 90 give the off distance 90",
       [](ObjFileWriter &w) {
         toolwriters::LodSpriteRecord l;
         l.nameHash = sceneResourceId("L");
         l.levels = {{sceneResourceId("A"), 10.0f}, {sceneResourceId("B"), 40.0f}, {sceneResourceId("C"), 90.0f}};
         writeLODSprite(w, l, [](ObjFileWriter &p) {
           // These sprites are written inside the record through the callback, so they are
           // registered by the time the levels are looked up.
           for (const char *n : {"A", "B", "C"}) writeSimpleSprite(p, simpleSprite(n));
         });
       },
       0,
       [&] {
         const auto &l = as<VILODSprite>("L", VIResourceLODSprite, scene);
         // 90 is the distance of the last level, which is also the largest. It matches neither the
         // 500 default nor the other two levels.
         EXPECT_EQ(l.GetOffDist(), 90.0f);
         // Stops the check here if the count is wrong, before `levels[1]` is read.
         ASSERT_EQ(l.numLevels, 3);
         EXPECT_EQ(l.levels[1].sprite, registered("B", VIResourceSimpleSprite));
       }},
      {"a version-0 level-of-detail sprite: a palette, then sub-sprites naming it",
       [](ObjFileWriter &w) {
         toolwriters::LodSpriteRecord l;
         l.nameHash = sceneResourceId("L");
         // The palette belongs to the level-of-detail record itself. The sub-sprites below only
         // name it, so it has to be registered before they are read.
         l.palette = palette("LPal", 1);
         l.levels = {{sceneResourceId("Sub"), 30.0f}, {sceneResourceId("Skin"), 60.0f}};
         writeLODSprite(
             w, l,
             [](ObjFileWriter &p) {
               writeSimpleSubSprite(p, subSprite("Sub", "LPal"));
               writeSkinSubSprite(p, subSprite("Skin", "LPal", 5));
             },
             0, 0);
       },
       0,
       [&] {
         EXPECT_EQ(as<VISimpleSprite>("Sub", VIResourceSimpleSprite, scene).mMaterialPal,
                   registered("LPal", VIResourceMaterialPal));
         // The second level is a skin sprite and is registered under its own resource type, so one
         // level-of-detail sprite can mix kinds of levels.
         EXPECT_GE(as<VISkinSprite>("Skin", VIResourceSkinSprite, scene).mPrimBuffer, 0);
       }},
      {"a group naming one sprite twice takes two references",
       [](ObjFileWriter &w) {
         toolwriters::GroupSpriteRecord g;
         g.nameHash = sceneResourceId("G");
         // Both entries name "M" but differ in scale (1 and 2) and in position (x of 0 and 3). The
         // check reads the second entry, so it would notice if the repeated name were folded into
         // the first.
         g.members = {{sceneResourceId("M"), {0, 0, 0}, 1.0f, {0, 0, 0}}, {sceneResourceId("M"), {0, 1, 0}, 2.0f, {3, 0, 0}}};
         writeGroupSprite(w, g, [](ObjFileWriter &p) { writeSimpleSprite(p, simpleSprite("M")); });
       },
       0,
       [&] {
         const auto &g = as<VIGroupSprite>("G", VIResourceGroupSprite, scene);
         ASSERT_EQ(g.numMembers, 2);
         EXPECT_EQ(g.members[1].scale, 2.0f);
         EXPECT_EQ(g.members[1].position.x, 3.0f);
         // Two of the three references come from the group's two entries. The remaining one is the
         // count the sprite has apart from the group.
         EXPECT_EQ(scene.Sprite(registered("M", VIResourceSimpleSprite))->refCount, 3);
       }},
      {"a flora sprite holds its palette and flora prim buffer",
       [](ObjFileWriter &w) {
         toolwriters::FloraSpriteRecord f;
         f.nameHash = sceneResourceId("F");
         f.box = box(-1, 1);
         f.palette = palette("FPal", 1);
         f.prim = quad("FPrim", 0, -1, 1, 8);
         writeFloraSprite(w, f);
       },
       0, [&] { EXPECT_GE(as<VIFloraSprite>("F", VIResourceFloraSprite, scene).mPrimBuffer, 0); }},
  });
  // A sub-sprite with palette hash 0 keeps the palette its class starts
  // with (sub-sprites stand in zone lists, not at the top level).
  scene.Clear();
  // The same reset that `run` does, repeated by hand because this record is not read through
  // `parse`.
  dictionary.Clear();
  raster->Clear();
  ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
  // Calls the zone resource reader directly, as a sub-sprite is accepted there. The outer call
  // returns 0 when the record was read.
  ASSERT_EQ(parser.ParseZoneResource(open(fileOf([](ObjFileWriter &w) {
                                       writeSimpleSubSprite(w, subSprite("Sub", nullptr));
                                     })),
                                     0, scene),
            0);
  EXPECT_EQ(as<VISimpleSprite>("Sub", VIResourceSimpleSprite, scene).mMaterialPal, -1);

  // Without a renderer a version-1 sprite still reads its collision buffer.
  run({{"no renderer",
        [](ObjFileWriter &w) { writeSimpleSprite(w, simpleSprite("S"), 1); }, 0,
        [&] {
          // The sprite must be fetched from `bare`, the scene this table was parsed into.
          const auto &s = as<VISimpleSprite>("S", VIResourceSimpleSprite, bare);
          // The palette and the prim buffer depend on the raster, so both stay at -1. The
          // collision buffer depends on the collision object, which both scenes were given, and is
          // therefore still created.
          EXPECT_EQ(s.mMaterialPal, -1);
          EXPECT_EQ(s.mPrimBuffer, -1);
          EXPECT_GE(s.mCollBuffer, 0);
        }}},
      false);
}

// Covers the sprites that carry no model. Some files are built with the record writers, while the
// malformed ones are put together object by object.
TEST_F(SpriteRecordTest, LightsSoundsParticlesAndEffectVolumes) {
  // The cast keeps the hash's bits. A hash with its top bit set turns negative here but still
  // names the same resource.
  const auto puff = toolwriters::puffDefinition(static_cast<int32_t>(sceneResourceId("Puff")));
  run({
      {"a point light of radius 5 gets its box and sphere",
       [](ObjFileWriter &w) { writePointLight(w, sceneResourceId("P"), 5.0f, {1.0f, 0.5f, 0.25f, 1.0f}); }, 0,
       [&] {
         const auto &p = as<VIPointLight>("P", VIResourcePointLight, scene);
         // The box reaches one radius from the origin along each axis: a radius of 5 gives -5 to
         // 5.
         EXPECT_EQ(p.box.min.x, -5.0f);
         EXPECT_EQ(p.box.max.z, 5.0f);
         EXPECT_EQ(p.sphere.radius, 5.0f);
         EXPECT_EQ(p.sphere.centre.x, 0.0f);
         EXPECT_EQ(p.colour.g, 0.5f);
       }},
      {"a point sprite takes its point type",
       [](ObjFileWriter &w) { writePointSprite(w, sceneResourceId("Pt"), 2); }, 0,
       [&] { EXPECT_EQ(as<VIPointSprite>("Pt", VIResourcePointSprite, scene).pointType, 2); }},
      {"a 200-character stream path keeps 126",
       [](ObjFileWriter &w) { writeStreamAudioSprite(w, sceneResourceId("St"), box(-2, 2), std::string(200, 'x'), 0, 2); },
       0,
       [&] {
         const auto &s = as<VIStreamAudioSprite>("St", VIResourceStreamAudioSprite, scene);
         // A path that is too long is cut and not refused: the case returns 0 and the first 126 of
         // the 200 characters remain.
         EXPECT_EQ(std::string(s.GetRelativePathname()), std::string(126, 'x'));
         EXPECT_EQ(s.IsLooping(), 0);
         EXPECT_EQ(s.GetPriority(), 2);
       }},
      {"no sound device skips the sound; a version-0 header gives radius and volume 1.0",
       [](ObjFileWriter &w) {
         // The final 0 selects the old header version. A radius of 9 and a volume of 0.5 are
         // passed so that the 1.0 expected for both can't be mistaken for a value from the file.
         // The nested sound object is empty because without a device it is skipped.
         writeSoundSprite(w, sceneResourceId("Snd"), 9.0f, 0.5f, [](ObjFileWriter &s) { s.begin(0xB000, 0).end(); }, 0);
       },
       0,
       [&] {
         const auto &s = as<VISoundSprite>("Snd", VIResourceSoundSprite, scene);
         EXPECT_EQ(s.sound, -1);
         EXPECT_EQ(s.sphere.radius, 1.0f);
         EXPECT_EQ(s.Volume(), 1.0f);
       }},
      {"a particle sprite: its definition, emitter and space flag",
       [&](ObjFileWriter &w) { writeParticleSprite(w, static_cast<int32_t>(sceneResourceId("Ps")), 1, puff); }, 0,
       [&] {
         auto &p = as<VIParticleSprite>("Ps", VIResourceParticleSprite, scene);
         EXPECT_EQ(p.LocalSpace(), 1);
         EXPECT_EQ(p.DefinitionHandle(), registered("Puff", VIResourceParticleDefinition));
         EXPECT_NE(p.ParticleDefinition(), nullptr);
       }},
      {"a particle sprite whose second object is not a definition fails",
       [](ObjFileWriter &w) {
         // Written by hand because the record writer always places a definition there. The header
         // object is valid, so the refusal comes from the object after it. Each `begin` needs its
         // own `end`, and the last one closes the outer container.
         w.begin(0xC100, 0);
         w.begin(0xC110, 0).i32(static_cast<int32_t>(sceneResourceId("Ps"))).end();
         w.begin(0x1234, 0).u32(0).end();
         w.end();
       },
       -1, nullptr},
      {"effect volume: p5 = -1 keeps the density, unregistered surfaces load without",
       [](ObjFileWriter &w) {
         toolwriters::EffectVolumeRecord v;
         v.nameHash = sceneResourceId("V");
         v.box = box(-10, 10);
         v.type = 1;
         // The five values are start hour, end hour, fade range, intensity and density, in that
         // order. They all differ, so a swapped pair would show in the checks. The case's name
         // counts them from 1, so p5 is `p[4]`.
         v.p[0] = 6.0f;
         v.p[1] = 18.0f;
         v.p[2] = 30.0f;
         v.p[3] = 0.5f;
         v.p[4] = -1.0f;
         // Nothing registers this name. The slot ends up at -1 and the volume still loads, as a
         // missing surface is no reason to refuse it.
         v.surfaces[0] = sceneResourceId("Nowhere");
         v.flags = 3;
         writeEffectVolumeSprite(w, v);
       },
       0,
       [&] {
         auto &v = as<VIEffectVolumeSprite>("V", VIResourceEffectVolumeSprite, scene).mEffectVolume;
         EXPECT_EQ(v.Type(), 1);
         EXPECT_EQ(v.Density(), 1.0f);
         EXPECT_EQ(v.mIntensity, 0.5f);
         EXPECT_EQ(v.mFadeRange, 30.0f);
         EXPECT_EQ(v.mStartHour, 6.0f);
         EXPECT_EQ(v.mEndHour, 18.0f);
         EXPECT_EQ(v.mSurface[0], -1);
         EXPECT_EQ(v.Flags(), 3u);
       }},
      {"effect volume: its resources are read and its surface attached",
       [](ObjFileWriter &w) {
         toolwriters::EffectVolumeRecord v;
         v.nameHash = sceneResourceId("V");
         v.box = box(-10, 10);
         // Unlike the -1 of the previous case, 0.25 is a real density and replaces the default of
         // 1.
         v.p[4] = 0.25f;
         // Slot 1 is used and slot 0 left alone, so a surface attached to the wrong slot would
         // fail the check.
         v.surfaces[1] = sceneResourceId("Leaf");
         // The surface travels in the volume's own resources. They have to be read before the
         // slots are looked up, or "Leaf" would not be registered yet.
         writeEffectVolumeSprite(w, v, [](ObjFileWriter &r) {
           writeSurface(r, toolwriters::surfaceRecord(sceneResourceId("Leaf"),
                                                      toolwriters::ScenePicture{16, 16, std::vector<uint32_t>(256, 0xFF00FF00u)}, 4));
         }, 1);
       },
       0,
       [&] {
         auto &v = as<VIEffectVolumeSprite>("V", VIResourceEffectVolumeSprite, scene).mEffectVolume;
         EXPECT_EQ(v.Density(), 0.25f);
         EXPECT_EQ(v.mSurface[1], registered("Leaf", VIResourceSurface));
         EXPECT_EQ(v.Flags(), 0u);
       }},
      {"an effect volume of a header alone fails",
       [](ObjFileWriter &w) {
         // The container holds its header and then ends. A second object has to follow, even
         // though its type may be unknown, as the 0x4444 case shows.
         w.begin(0xC300, 0);
         w.begin(0xC310, 0).u32(sceneResourceId("V")).f32(0).f32(0).f32(0).f32(1).f32(1).f32(1).end();
         w.end();
       },
       -1, nullptr},
      {"an effect volume whose resources are its last object fails",
       [](ObjFileWriter &w) {
         w.begin(0xC300, 0);
         w.begin(0xC310, 0).u32(sceneResourceId("V")).f32(0).f32(0).f32(0).f32(1).f32(1).f32(1).end();
         // The resources are optional and may stand before the volume's settings, but they can't
         // take their place. With nothing after them the record is refused.
         w.begin(0xC320, 0).end();
         w.end();
       },
       -1, nullptr},
      {"another second object loads the volume's defaults",
       [](ObjFileWriter &w) {
         w.begin(0xC300, 0);
         w.begin(0xC310, 0).u32(sceneResourceId("V")).f32(0).f32(0).f32(0).f32(1).f32(1).f32(1).end();
         // A particle sprite refuses an unknown second object, but an effect volume accepts one
         // and keeps its starting values: a fade range of 20 and a density of 1.
         w.begin(0x4444, 0).u32(7).end();
         w.end();
       },
       0,
       [&] {
         auto &v = as<VIEffectVolumeSprite>("V", VIResourceEffectVolumeSprite, scene).mEffectVolume;
         EXPECT_EQ(v.mFadeRange, 20.0f);
         EXPECT_EQ(v.Density(), 1.0f);
       }},
  });
}

TEST_F(SpriteRecordTest, HierarchicalSpritesAndAnimations) {
  // Builds one sprite with three separate versions: the sprite record, its hierarchy and its
  // animation. Each case can then age one part without touching the others.
  auto chain = [](ObjFileWriter &w, uint16_t version, uint16_t hierarchyVersion, uint16_t animationVersion) {
    auto s = hsprite("H");
    // Below animation version 3 the record is written without keyframes, and the version-0 case
    // accordingly expects a count of 0.
    if (animationVersion < 3) s.animation.keyframes.clear();
    // The second attachment has hash 0, so the file holds two attachments but the sprite should
    // end up with one.
    s.attachments = {{0, sceneResourceId("Part"), 1}, {0, 0, 2}};
    writeHSprite(
        w, s, [](ObjFileWriter &p) { writeSimpleSubSprite(p, subSprite("Part", "HPal")); }, version, hierarchyVersion,
        animationVersion);
  };
  run({
      {"a version-2 sprite: skeleton, reference map, triggers, attachments and a started animation",
       [&](ObjFileWriter &w) { chain(w, 2, 2, 3); }, 0,
       [&] {
         auto &h = as<VIHSprite>("H", VIResourceHierSprite, scene);
         ASSERT_EQ(h.Size(), 3);
         EXPECT_EQ(h.Parent(2), 1);
         EXPECT_EQ(h.GetDetailCount(), 2);
         EXPECT_EQ(h.NumTriggers(), 2);
         EXPECT_EQ(h.Trigger(1).id, static_cast<int>(VIHashRefID("Swish")));
         // The attachment of hash 0 is read and ignored.
         EXPECT_EQ(h.GetNumAttach(), 1);
         EXPECT_EQ(h.GetRefMap(), registered("HMap", VIResourceRefMap));
         const int anim = registered("HAnim", VIResourceHierAnimation);
         EXPECT_EQ(h.GetSpriteAnimation(), anim);
         EXPECT_EQ(scene.Animation(anim)->GetNumKeyframes(), 1);
         // The reference map has one entry for each of the skeleton's three nodes.
         EXPECT_EQ(scene.RefMap(h.GetRefMap())->map.Size(), 3);
       }},
      {"a version-0 hierarchy has no distances or limits and scales 1; version 1 has no triggers",
       [&](ObjFileWriter &w) { chain(w, 1, 0, 0); }, 0,
       [&] {
         auto &h = as<VIHSprite>("H", VIResourceHierSprite, scene);
         EXPECT_EQ(h.GetDetailCount(), 0);
         EXPECT_EQ(h.NumTriggers(), 0);
         VIVect3 fix;
         // The scale comes back through the second argument, so the check reads `fix` after the
         // call.
         h.GetNodeFixScale(2, fix);
         EXPECT_EQ(fix.x, 1.0f);
         EXPECT_EQ(h.Node(2).detailLimit, 0);
         const VIHSpriteAnim &a = *scene.Animation(registered("HAnim", VIResourceHierAnimation));
         // A version-0 animation carries no format, speed or mode of its own that the checks rely
         // on; they expect float frames, speed 1 and mode 0.
         EXPECT_EQ(a.GetFormat(), VIHSpriteAnimFloat);
         EXPECT_EQ(a.GetPlaySpeed(), 1.0f);
         EXPECT_EQ(a.GetPlayMode(), static_cast<VIPlaybackType>(0));
         EXPECT_EQ(a.GetNumKeyframes(), 0);
       }},
      {"a first node with a parent fails",
       [](ObjFileWriter &w) {
         auto s = hsprite("H");
         // Node 0 must be the root, with parent -1. Naming 0 makes the node its own parent, which
         // the parser refuses.
         s.skeleton.nodes[0].parent = 0;
         writeHSprite(w, s, nullptr);
       },
       -1, nullptr},
      {"a second root fails",
       [](ObjFileWriter &w) {
         auto s = hsprite("H");
         // -1 marks a root, and only the first node may be one. A second root would leave the
         // skeleton with two separate trees.
         s.skeleton.nodes[1].parent = -1;
         writeHSprite(w, s, nullptr);
       },
       -1, nullptr},
      {"a registered animation is not read again: the new sprite starts it",
       [](ObjFileWriter &w) {
         auto a = hsprite("H");
         // Both records use the same animation hash but different speeds, 2.0 here and 0.5 inside
         // the sprite. Finding 2.0 with a single animation in the scene proves that the first one
         // was kept and the sprite's copy passed over.
         a.animation.speed = 2.0f;
         writeAnimation(w, a.animationHash, a.animation);
         auto b = hsprite("H");
         b.animation.speed = 0.5f;
         writeHSprite(w, b, nullptr);
       },
       0,
       [&] {
         const int anim = registered("HAnim", VIResourceHierAnimation);
         EXPECT_EQ(scene.NumAnimations(), 1);
         EXPECT_EQ(scene.Animation(anim)->GetPlaySpeed(), 2.0f);
         EXPECT_EQ(as<VIHSprite>("H", VIResourceHierSprite, scene).GetSpriteAnimation(), anim);
       }},
      {"packed frames read back as the writer packed them",
       [](ObjFileWriter &w) {
         auto s = hsprite("H");
         s.animation = toolwriters::frontEndSwing(s.skeleton, s.skeleton.Names(), 4, VIVect3(0, 0, 1), 0.5f,
                                                  VIHSpriteAnimPacked);
         writeAnimation(w, s.animationHash, s.animation, 2);
       },
       0,
       [&] {
         const VIHSpriteAnim &a = *scene.Animation(registered("HAnim", VIResourceHierAnimation));
         EXPECT_EQ(a.GetFormat(), VIHSpriteAnimPacked);
         VIHSpriteFrame f;
         ASSERT_EQ(a.GetNodeFrame(0, 1, f), 0);
         // A rotation by an angle about z has a quaternion z of sin(angle / 2). For 0.5 radians
         // that is sin(0.25), about 0.2474. The tolerance of 0.001 leaves room for what packing
         // loses.
         EXPECT_NEAR(f.rotation.z, std::sin(0.25f), 1e-3f);
       }},
  });
}

TEST_F(SpriteRecordTest, ParticleDefinitionsAndSpellEffects) {
  auto puff = [](const char *name) { return toolwriters::puffDefinition(static_cast<int32_t>(sceneResourceId(name))); };
  // Makes a Wait event whose third parameter is the only thing that varies, since the record's
  // version decides whether that value or 5000 is used.
  auto wait = [](int32_t p3) {
    toolwriters::SpellEventRecord e;
    e.kind = 1;
    e.param1 = 100;
    e.param3 = p3;
    return e;
  };
  auto event = [](uint32_t kind, int32_t resource) {
    toolwriters::SpellEventRecord e;
    e.kind = kind;
    e.resource = resource;
    return e;
  };
  // Looks in `scene` only, so it can't serve the table that is parsed into `bare`.
  auto definition = [&](const char *name) -> VIParticleDefinition & {
    return *scene.GetParticleSystem().ParticleDefinition(registered(name, VIResourceParticleDefinition));
  };
  run({
      {"motif count 0 reads one block; body version 0 turns gravity off",
       [&](ObjFileWriter &w) {
         auto d = puff("D");
         // The file asks for gravity, yet body version 0 must end with it off. With 0 written here
         // the check would pass even if the version were ignored.
         d.attributes.gravity = 1;
         writeParticleDefinition(w, d, 0);
       },
       0,
       [&] {
         VIParticleDefinition &d = definition("D");
         EXPECT_EQ(d.MotifCount(), 0);
         EXPECT_EQ(d.GravityOn(), 0);
         // A motif count of 0 still comes with one block of attributes. A birthrate of 40 shows
         // that this block was read into the definition itself.
         EXPECT_EQ(d.Birthrate(), 40.0f);
         EXPECT_EQ(d.BlendMode(), VIParticleDefinitionEx::BLEND_ADDITIVE);
         EXPECT_FLOAT_EQ(d.GradientColor(31).a, 0.0f);
         EXPECT_EQ(d.NozzleAxis().y, 1.0f);
       }},
      {"motifs by name, gravity on from version 1, an unregistered texture loads without",
       [&](ObjFileWriter &w) {
         auto d = puff("D");
         d.texture = sceneResourceId("Nowhere");
         d.attributes.gravity = 1;
         toolwriters::ParticleMotifRecord m;
         m.name = "Fierce";
         m.attributes = d.attributes;
         // Entry 1 of the values is the birthrate. 200 sets the motif apart from the definition,
         // which keeps 40.
         m.attributes.values[1] = 200.0f;
         d.motifs = {m};
         writeParticleDefinition(w, d, 1);
       },
       0,
       [&] {
         VIParticleDefinition &d = definition("D");
         EXPECT_EQ(d.GravityOn(), 1);
         EXPECT_EQ(d.Texture(), -1);
         ASSERT_EQ(d.MotifCount(), 1);
         // ASSERT, because the next line dereferences the result and a motif that isn't found
         // gives a null pointer.
         ASSERT_NE(d.FindMotif("Fierce"), nullptr);
         EXPECT_EQ(d.FindMotif("Fierce")->Birthrate(), 200.0f);
       }},
      {"an embedded surface is the definition's texture",
       [&](ObjFileWriter &w) {
         auto d = puff("D");
         d.surface = toolwriters::surfaceRecord(sceneResourceId("Dot"),
                                                toolwriters::ScenePicture{16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu)}, 4);
         // The texture names the surface embedded in the same record, so the surface must be
         // registered before the texture is looked up.
         d.texture = sceneResourceId("Dot");
         writeParticleDefinition(w, d);
       },
       0, [&] { EXPECT_EQ(definition("D").Texture(), registered("Dot", VIResourceSurface)); }},
      {"Wait parameter 3 is 5000 in version 1; resources 0 and -1 take no reference",
       [&](ObjFileWriter &w) {
         writeParticleDefinition(w, puff("D"));
         toolwriters::SpellEffectRecord e;
         e.nameHash = static_cast<int32_t>(sceneResourceId("E"));
         // One event for each way a resource can turn out: not used, 0, -1 and a registered
         // definition. The definition is written ahead of the effect so that the last event finds
         // it.
         e.lists[0] = {wait(7), event(3, 0), event(3, -1), event(3, static_cast<int32_t>(sceneResourceId("D")))};
         writeSpellEffect(w, e, nullptr, 1);
       },
       0,
       [&] {
         VISpellEffect &e = *scene.SpellEffects().SpellEffect(registered("E", VIResourceSpellEffect));
         ASSERT_EQ(e.casterEvents.count, 4);
         EXPECT_EQ(e.casterEvents.events[0].param3, 5000);
         EXPECT_EQ(e.casterEvents.events[1].param2, -1);
         EXPECT_EQ(e.casterEvents.events[2].param2, -1);
         EXPECT_EQ(e.casterEvents.events[3].param2, registered("D", VIResourceParticleDefinition));
         // One reference comes from the single event that names "D" and one is the definition's
         // own. Had the events with 0 or -1 taken a reference too, the count would be higher.
         EXPECT_EQ(definition("D").resource.refCount, 2);
       }},
      {"version 2 keeps the file's Wait; a version-0 effect has no container",
       [&](ObjFileWriter &w) {
         toolwriters::SpellEffectRecord e;
         e.nameHash = static_cast<int32_t>(sceneResourceId("E"));
         // List 0 holds the caster's events, list 1 the target's and list 2 the secondary ones.
         // This case fills the last two, and the file's 7 survives only in version 2, while the 9
         // below becomes 5000.
         e.lists[2] = {wait(7)};
         writeSpellEffect(w, e, nullptr, 2);
         toolwriters::SpellEffectRecord old;
         old.nameHash = static_cast<int32_t>(sceneResourceId("Old"));
         old.lists[1] = {wait(9)};
         writeSpellEffect(w, old, nullptr, 0);
       },
       0,
       [&] {
         EXPECT_EQ(scene.SpellEffects().SpellEffect(registered("E", VIResourceSpellEffect))->secondaryEvents.events[0].param3, 7);
         EXPECT_EQ(scene.SpellEffects().SpellEffect(registered("Old", VIResourceSpellEffect))->targetEvents.events[0].param3, 5000);
       }},
      {"the container's sprite and definition are the events' resources",
       [&](ObjFileWriter &w) {
         toolwriters::SpellEffectRecord e;
         e.nameHash = static_cast<int32_t>(sceneResourceId("E"));
         // The event's kind decides where its resource is looked up: kind 9 finds a sprite here
         // and kind 8 a particle definition. Both exist only in the effect's container, which must
         // therefore be read before the events are resolved.
         e.lists[1] = {event(9, static_cast<int32_t>(sceneResourceId("Flash"))),
                       event(8, static_cast<int32_t>(sceneResourceId("D")))};
         writeSpellEffect(w, e, [&](ObjFileWriter &r) {
           writePointLight(r, sceneResourceId("Flash"), 3.0f, {1, 1, 1, 1});
           writeParticleDefinition(r, puff("D"));
         });
       },
       0,
       [&] {
         VISpellEffect &e = *scene.SpellEffects().SpellEffect(registered("E", VIResourceSpellEffect));
         EXPECT_EQ(e.targetEvents.events[0].param2, registered("Flash", VIResourcePointLight));
         EXPECT_EQ(e.targetEvents.events[1].param2, registered("D", VIResourceParticleDefinition));
       }},
  });
  run({{"without a renderer every event resource is -1",
        [&](ObjFileWriter &w) {
          toolwriters::SpellEffectRecord e;
          e.nameHash = static_cast<int32_t>(sceneResourceId("E"));
          // Neither number may survive as it is. Without a renderer the events hold -1 and not the
          // raw value from the file.
          e.lists[0] = {event(9, 12345), event(3, 777)};
          writeSpellEffect(w, e, [&](ObjFileWriter &r) { writeParticleDefinition(r, puff("D")); });
        },
        0,
        [&] {
          VISpellEffect &e = *bare.SpellEffects().SpellEffect(registered("E", VIResourceSpellEffect));
          EXPECT_EQ(e.casterEvents.events[0].param2, -1);
          EXPECT_EQ(e.casterEvents.events[1].param2, -1);
          // The container is passed over too, so the definition inside it was never registered.
          EXPECT_EQ(registered("D", VIResourceParticleDefinition), -1);
        }}},
      false);
}

TEST_F(SpriteRecordTest, Characters) {
  // Returns a function that writes the character later, when `run` builds the file. It captures by
  // value because the parameters are gone by then. Leaving out the versions writes the newest
  // ones.
  auto write = [](toolwriters::CharacterRecord c, toolwriters::CharacterVersions v = {}) {
    return [=](ObjFileWriter &w) { writeCharacter(w, c, characterParts, nullptr, v); };
  };
  // Sets the four version numbers of a character file. The default arguments let a case age one
  // part, such as the header, while the others stay as they are.
  auto versions = [](uint16_t record, uint16_t header = 4, uint16_t actions = 3, uint16_t nodeIds = 1) {
    toolwriters::CharacterVersions v;
    v.record = record;
    v.header = header;
    v.actions = actions;
    v.nodeIds = nodeIds;
    return v;
  };
  auto cs = [&]() -> VICSprite & { return as<VICSprite>("C", VIResourceCharacterSprite, scene); };
  // Only entries 2 and 5 are set, to 4 and 6. Read as version 0, ids 2 and 5 must stay at -1 and
  // id 3 must end up with 6, the value of the later entry.
  auto withNodeIds = [] {
    auto c = character("C");
    c.skeleton.nodeIds.fill(-1);
    c.skeleton.nodeIds[2] = 4;
    c.skeleton.nodeIds[5] = 6;
    return c;
  };
  run({
      {"the newest version: tables, skin, emitters; no sound device means no sounds",
       write(character("C")), 0,
       [&] {
         VICSprite &c = cs();
         EXPECT_EQ(c.GetRace(), 3);
         EXPECT_EQ(c.GetSex(), 1);
         // Bit 0 of the flags holds the items setting. The newest header leaves it at 0 here,
         // while header version 2 turns it on.
         EXPECT_EQ(c.GetFlags() & 1, 0);
         EXPECT_EQ(c.Size(), 12);
         EXPECT_EQ(c.GetSkin(), registered("Body", VIResourceSkinSprite));
         EXPECT_EQ(c.GetMaterialPal(), registered("CPal", VIResourceMaterialPal));
         EXPECT_EQ(c.GetRefMap(), registered("CSkel", VIResourceRefMap));
         EXPECT_EQ(c.NumTriggers(), 12);
         const VICSpriteAnimEntry &wave = *c.GetAnimEntry(1);
         EXPECT_EQ(wave.animation[0], registered("Wave", VIResourceHierAnimation));
         EXPECT_EQ(wave.sound[0], -1);
         // The sound handle is -1 for want of a device, but the volume and pitch variation stored
         // beside it are still read from the file.
         EXPECT_EQ(wave.volume[0], 0.25f);
         EXPECT_FLOAT_EQ(wave.pitchVariation[0], 0.1f);
         // Node numbers are looked up by name in the same skeleton the character was written from,
         // so the checks don't depend on the order of its nodes.
         const toolwriters::FeSkeleton body = toolwriters::frontEndHumanoid();
         EXPECT_EQ(c.GetNodeID(3), body.Find("crown"));
         EXPECT_EQ(c.GetTextSlot(0)->paletteEntry, 0);
         ASSERT_EQ(c.NumEmitters(), 1);
         EXPECT_EQ(c.GetEmitter(0)->definition, registered("Spark", VIResourceParticleDefinition));
         EXPECT_EQ(c.GetEmitter(0)->flags, 1);
         EXPECT_EQ(c.GetEmitter(0)->node, body.Find("r_hand"));
         EXPECT_EQ(c.GetEmitter(0)->duration, 500);
       }},
      {"header version 2 gives race 9, sex 0 and items 1", write(character("C"), versions(7, 2)), 0,
       [&] {
         EXPECT_EQ(cs().GetRace(), 9);
         EXPECT_EQ(cs().GetSex(), 0);
         EXPECT_EQ(cs().GetFlags() & 1, 1);
       }},
      {"version 3 has no surface array (nor sounds, triggers, texture slots)", write(character("C"), versions(3)), 0,
       [&] {
         EXPECT_EQ(cs().GetMaterialPal(), registered("CPal", VIResourceMaterialPal));
         EXPECT_EQ(cs().NumTriggers(), 0);
       }},
      {"a version-0 node-id list sets node id 3 alone", write(withNodeIds(), versions(7, 4, 3, 0)), 0,
       [&] {
         EXPECT_EQ(cs().GetNodeID(2), -1);
         EXPECT_EQ(cs().GetNodeID(5), -1);
         EXPECT_EQ(cs().GetNodeID(3), 6);
       }},
      {"a version-1 action entry has no sounds", write(character("C"), versions(7, 4, 1)), 0,
       [&] {
         const VICSpriteAnimEntry &wave = *cs().GetAnimEntry(1);
         EXPECT_EQ(wave.sound[0], -1);
         // An entry without sounds gets volume 1 and pitch variation 0, where the newest version
         // has 0.25 and 0.1 from the file.
         EXPECT_EQ(wave.volume[0], 1.0f);
         EXPECT_EQ(wave.pitchVariation[0], 0.0f);
       }},
      {"version 6 has no emitters", write(character("C"), versions(6)), 0,
       [&] { EXPECT_EQ(cs().NumEmitters(), 0); }},
  });

  // Table indices outside the character's tables are refused before the
  // list writes anything.
  struct Bad {
    // A character with one index out of range. `change` spoils a good record and `unchanged`
    // checks that the table concerned was left alone. A null `unchanged` leaves only the return
    // value to test.
    const char *what;
    std::function<void(toolwriters::CharacterRecord &)> change;
    std::function<void(VICSprite &)> unchanged;
  };
  // Several rows put the bad index after a good entry or look at another one. With texture slots 0
  // and 19, slot 0 is valid and comes first, yet it must still be unset. That holds only if the
  // whole list is checked before its first entry is stored. Node 12 is the first one outside a
  // skeleton of 12 nodes, numbered 0 to 11.
  const Bad bad[] = {
      {"animation 66", [](auto &c) { c.actions[1].id = 66; },
       [](VICSprite &c) { EXPECT_EQ(c.GetAnimEntry(0)->animation[0], -1); }},
      {"node id 9", [](auto &c) { c.extraNodeIds = {{9, 1}}; }, [](VICSprite &c) { EXPECT_EQ(c.GetNodeID(0), -1); }},
      {"attach slot 3", [](auto &c) { c.extraAttachSlots = {{3, 1}}; }, nullptr},
      {"texture slot 19", [](auto &c) { c.textureSlots = {{0, 1, 0}, {19, 0, 0}}; },
       [](VICSprite &c) { EXPECT_EQ(c.GetTextSlot(0)->paletteEntry, -1); }},
      {"skin slot 1", [](auto &c) { c.skins[0].second = 1; }, [](VICSprite &c) { EXPECT_EQ(c.GetSkin(), -1); }},
      {"an emitter on a node the skeleton lacks", [](auto &c) { c.emitters[0].node = 12; },
       [](VICSprite &c) { EXPECT_EQ(c.NumEmitters(), 0); }},
  };
  for (const Bad &b : bad) {
    // Every row starts from a fresh good character, so one row's damage can't carry over and the
    // changed index is the only reason for the refusal.
    auto c = character("C");
    b.change(c);
    run({{b.what, write(c), -1, [&] {
            // The character can still be found by name although the parse returned -1, and this is
            // what makes it possible to look at its tables afterwards.
            if (b.unchanged) b.unchanged(cs());
          }}});
  }
}
