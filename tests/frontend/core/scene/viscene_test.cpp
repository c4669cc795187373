// The scene core: its stores and their reference counting, actors and their
// room occupancies, per-actor sprite copies, share and release by name id,
// and the sprite interface's base behaviour.
#include "frontend/core/scene/viscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frontend/core/render/vicolorbuffer.h"
#include "frontend/core/math/vicollbuffer.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/fx/vilightningfx.h"
#include "frontend/core/render/virfont.h"
#include "frontend/core/sound/visounddevice.h"
#include "frontend/core/render/visurface.h"
#include "frontend/core/fx/vitrailfx.h"
#include "frontend/core/base/vimem.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"
#include "tests/frontend/core/fixtures/world_fixture.h"
#include "tests/support/host_capture.h"

namespace {

// A sprite of the tests' own: it counts its releases and copies, can refuse
// its release, and can ask for a copy per actor.
class TestSprite : public VISprite {
 public:
  // The counts live outside the sprite, so a test can still read them after the sprite is deleted.
  // A sprite and its copies all write to one Log.
  struct Log {
    int releases = 0;
    int copies = 0;
    int destroyed = 0;
  };

  // The box's corners lie at distance sqrt(3) from the origin, so the sphere just encloses it. No
  // reference count is set here; AddSprite's permanent argument decides the starting count.
  TestSprite(Log &l, int inst = 0, int refuse = 0) : log(l), instType(inst), refuseRelease(refuse) {
    type = VISpriteSimple;
    box = VIBBox(VIVect3(-1, -1, -1), VIVect3(1, 1, 1));
    sphere = VISphere(VIVect3(0, 0, 0), std::sqrt(3.0f));
  }
  // Counted apart from releases, because Clear destroys sprites without calling Release, while a
  // refused release leaves the sprite alive.
  ~TestSprite() override { ++log.destroyed; }

  // A non-zero answer makes the scene give each actor its own copy through Copy; zero lets actors
  // share the sprite itself.
  int GetInstType(const VIScene &) const override { return instType; }
  // Returns the new sprite's handle as AddSprite gives it, not a status. The copy gets the same
  // log, so its own release and destruction add to the source's counts.
  int Copy(VIScene &scene, VIRaster *, VISoundDevice *, VICollide &, int permanent) override {
    ++log.copies;
    TestSprite *c = new TestSprite(log, instType, refuseRelease);
    c->CopyBase(*this);
    return scene.AddSprite(c, permanent);
  }
  // The call is counted before it can be refused, so releases tells how often the scene asked, not
  // how often it succeeded. A sprite with id 0 has no dictionary entry to remove; a named one
  // whose removal fails refuses its release with -1.
  int Release(VIScene &, VIDictionary &dictionary, VIRaster *, VISoundDevice *, VICollide &) override {
    ++log.releases;
    if (refuseRelease) return -1;
    if (id != 0 && dictionary.Remove(*this) < 0) return -1;
    return 0;
  }

  // Held by reference, so the Log must outlive every sprite bound to it, the destructor's
  // increment included.
  Log &log;
  int instType;
  int refuseRelease;
};

// A class that keeps the base's Copy and Release.
class BareSprite : public VISprite {};

// Each test gets a running scene at time 100 with a raster but no sound device. Sprites added
// through addTest belong to the scene, which deletes them on their last release or in Clear.
class SceneTest : public RasterTest {
 protected:
  // The scene is handed the dictionary, raster and collider, so those are made ready first. The
  // base SetUp comes before them all.
  void SetUp() override {
    RasterTest::SetUp();
    ASSERT_EQ(dictionary.Init(0), 0);
    ASSERT_EQ(collide.Init(), 0);
    ASSERT_EQ(scene.Init(100, dictionary, raster, nullptr, collide), 0);
  }
  // The scene is cleared while the raster it was given is still there. Clearing here also destroys
  // the test sprites while log is alive: log is declared after scene, so as a member it is
  // destroyed first.
  void TearDown() override {
    scene.Clear();
    RasterTest::TearDown();
  }

  // permanent becomes the sprite's first reference: 1 starts the count at 1, which no actor's
  // release takes away, and 0 leaves the sprite living on its actors alone.
  int addTest(int inst = 0, int permanent = 0, int refuse = 0) {
    return scene.AddSprite(new TestSprite(log, inst, refuse), permanent);
  }
  // The actors occupying a room, in chain order (checking the back links).
  std::vector<int> occupants(int zone, int room) {
    std::vector<int> out;
    VIZoneRoom &r = scene.World().Room(zone, room);
    // Starting at -1 makes the first occupancy prove that it has no predecessor. For an empty room
    // the loop is skipped and lastOccup must be -1 as well.
    int prev = -1;
    for (int o = r.firstOccup; o != -1; o = scene.Occup(o).nextInRoom) {
      EXPECT_EQ(scene.Occup(o).prevInRoom, prev);
      out.push_back(scene.Occup(o).actor);
      prev = o;
    }
    EXPECT_EQ(r.lastOccup, prev);
    return out;
  }
  // The rooms an actor occupies, from its own chain, as zone * 100 + room,
  // in ascending order.
  std::vector<int> roomsOf(int actor) {
    // Each occupancy is linked into two chains at once, its room's and its actor's. This walks the
    // second and checks its back links as occupants does for the first.
    std::vector<int> out;
    int prev = -1;
    for (int o = scene.Actor(actor).firstOccup; o != -1; o = scene.Occup(o).nextOfActor) {
      EXPECT_EQ(scene.Occup(o).prevOfActor, prev);
      EXPECT_EQ(scene.Occup(o).actor, actor);
      // Zone 0, room 1 gives 1, and zone 2, room 3 would give 203; the numbers stay distinct as
      // long as room indices are below 100.
      out.push_back(scene.Occup(o).zone * 100 + scene.Occup(o).room);
      prev = o;
    }
    EXPECT_EQ(scene.Actor(actor).lastOccup, prev);
    // Sorting lets tests name the expected rooms without relying on the order in which the scene's
    // walk reached them.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Two rooms side by side at x = 0.
  void splitWorld() { ASSERT_EQ(loadPlan(scene, roomsAlongX({-1000, 0, 1000})), 0); }

  // The dictionary and collider are declared before the scene that uses them, so they are
  // destroyed after it.
  VIDictionary dictionary;
  VICollide collide;
  VIScene scene;
  TestSprite::Log log;
};

const VIVect3 kOrigin(0, 0, 0);

}  // namespace

TEST_F(SceneTest, InitSetsUpTheStoresAndEffectSystemsInOrder) {
  int null = scene.GetNullSprite();
  ASSERT_GE(null, 0);
  EXPECT_EQ(scene.GetSpriteType(null), VISpritePoint);
  // The scene's own reference, which keeps the null sprite alive when no actor uses it.
  EXPECT_EQ(scene.Sprite(null)->refCount, 1);
  EXPECT_EQ(scene.GetRadialFloraMode(), VIRadialFloraOn);
  EXPECT_EQ(scene.GetTime(), 100);
  EXPECT_EQ(scene.GetSoundUISprite(), -1);
  EXPECT_EQ(scene.SpellEffects().IsInitialised(), 1);
  // The atmosphere has its five materials, the day its keys (10 o'clock),
  // the effect volumes their scene.
  for (int m = 0; m < VIAtmosphere::kMaterials; ++m) EXPECT_GE(scene.Atmosphere().Material(m), 0);
  EXPECT_FLOAT_EQ(scene.GetTimeOfDay(), 10.0f);
  EXPECT_EQ(scene.GetPersonalLightMode(), VIPersonalLightAuto);
  EXPECT_EQ(VIEffectVolume::mScene, &scene);
  // The flora works for the scene (a system no scene took refuses to).
  EXPECT_EQ(scene.Flora().Update(VIVect3()), 0);
  // A flora system that was never part of a scene's Init, as the contrast to the scene's own just
  // above.
  VIRadialFloraSystem alone;
  EXPECT_EQ(alone.Update(VIVect3()), -1);
  // The sound track starts forced, with its table of pieces.
  EXPECT_EQ(scene.SoundTrack().force, 1);
  EXPECT_EQ(scene.SoundTrack().Track(1, false), 0x9a5dbaccu);
  EXPECT_EQ(scene.GetParticleSystem().Capacity(), 2000);
  EXPECT_EQ(scene.GetParticleSystem().FreeCount(), 2000);
  // The trail and lightning materials are reached through free functions, not through a scene, so
  // several scenes in one program see the same ones. The checks on bare and lit below rest on
  // this.
  int trails = VITrailFxMaterial();
  ASSERT_NE(trails, -1);
  EXPECT_EQ(raster->Material(trails)->GetLayerBlendMode(0), VIAlphaBlendAdditive);
  // No "lightning.tga" in the dictionary: the bolts have no material.
  EXPECT_EQ(VILightningFxMaterial(), -1);

  // Without a renderer the atmosphere and trails are left out.
  VIScene bare;
  ASSERT_EQ(bare.Init(0, dictionary, nullptr, nullptr, collide), 0);
  EXPECT_EQ(bare.Atmosphere().Material(0), -1);
  // Initialising a scene without a renderer leaves the material made by the fixture's scene in
  // place.
  EXPECT_EQ(VITrailFxMaterial(), trails);
  EXPECT_EQ(bare.GetParticleSystem().Capacity(), 2000);

  // With the bolt texture registered, the scene makes the lightning material
  // beside the trails' and its clearing releases both.
  VIScene lit;
  // The surface starts with one reference of its own. The lightning material takes a second, and
  // lit's Clear gives it back, so the count goes 1, 2, 1 and the surface outlives the scene.
  int texture = raster->CreateSurface(1);
  ASSERT_EQ(raster->Surface(texture)->Init(*raster, 16, 16, VIBitDepth32, 1), 0);
  ASSERT_EQ(dictionary.Add(raster->Surface(texture)->resource, VIHashResourceID("lightning.tga"), VIResourceSurface,
                           texture),
            0);
  ASSERT_EQ(lit.Init(0, dictionary, raster, nullptr, collide), 0);
  int bolts = VILightningFxMaterial();
  ASSERT_NE(bolts, -1);
  EXPECT_EQ(raster->Material(bolts)->GetLayerTexture(0), texture);
  EXPECT_EQ(raster->Surface(texture)->resource.refCount, 2);
  ASSERT_EQ(lit.Clear(), 0);
  EXPECT_EQ(VILightningFxMaterial(), -1);
  // The trail material goes with lit's Clear too, though the fixture's scene is still running,
  // because the material is shared between them.
  EXPECT_EQ(VITrailFxMaterial(), -1);
  EXPECT_EQ(raster->Surface(texture)->resource.refCount, 1);
}

TEST_F(SceneTest, InitAndClearStopAtTheirFailingSteps) {
  VIScene other;
  // The world cannot be had: Init stops there, before the flora is ready.
  VIMemFailAfter(1);
  EXPECT_EQ(other.Init(0, dictionary, raster, nullptr, collide), -1);
  // The argument counts allocations up to the one that fails: 1 fails the next, 2 the one after
  // it. Zero ends the forced failure, and without it the later Init could not be relied on.
  VIMemFailAfter(0);
  EXPECT_EQ(other.GetRadialFloraMode(), VIRadialFloraOff);

  // The same object is initialised again, so a failed Init must leave the scene in a state from
  // which Init can succeed.
  ASSERT_EQ(other.Init(0, dictionary, raster, nullptr, collide), 0);
  other.SetPortals(0);
  int s = other.CreateSprite(VISpriteSimple, 1);
  other.CreateActor(kOrigin, kOrigin, 1.0f, s);
  EXPECT_EQ(other.GetNumActors(), 1);
  EXPECT_EQ(other.Clear(), 0);
  EXPECT_EQ(other.GetFlags(), 0u);
  EXPECT_EQ(other.GetNumActors(), 0);
  // Zero includes the null sprite, which a running scene holds even when it has no other.
  EXPECT_EQ(other.NumSprites(), 0);
}

// The sprite still has two references, its permanent one and the actor's, and Clear destroys it
// all the same. TearDown then clears the scene a second time, so Clear must also work on an
// emptied scene.
TEST_F(SceneTest, ClearDestroysSpritesWithoutReleasingThem) {
  int s = addTest(0, 1);
  scene.CreateActor(kOrigin, kOrigin, 1.0f, s);
  ASSERT_EQ(scene.Clear(), 0);
  EXPECT_EQ(log.destroyed, 1);
  EXPECT_EQ(log.releases, 0);
}

TEST_F(SceneTest, CreateSpriteTakesOnlyTheFourteenKinds) {
  EXPECT_EQ(scene.CreateSprite(VISpriteNone, 0), -1);
  EXPECT_EQ(scene.CreateSprite(static_cast<VISpriteType>(15), 0), -1);
  // t & 1 makes the odd kinds permanent and the even ones not, so both starting counts are
  // covered: kind 3 starts at 1, kind 4 at 0.
  for (int t = 1; t <= 14; ++t) {
    int h = scene.CreateSprite(static_cast<VISpriteType>(t), t & 1);
    ASSERT_GE(h, 0) << t;
    EXPECT_EQ(scene.GetSpriteType(h), t);
    EXPECT_EQ(scene.Sprite(h)->refCount, t & 1);
    // A name label shows only near the camera.
    EXPECT_EQ(scene.Sprite(h)->range, t == VISpriteName ? 22.0f : 500.0f);
    EXPECT_EQ(scene.Sprite(h)->sourceSprite, -1);
  }
}

// A sprite is freed when its count reaches zero. Two actors on a non-permanent sprite take it from
// 2 to 1 to 0, and the second release frees it; three actors on a permanent one take it from 4 to
// 1, and it stays.
TEST_F(SceneTest, ActorReleaseFreesANonPermanentSpriteOnly) {
  struct Case {
    int permanent;
    int actors;
    bool freed;
  };
  for (Case c : {Case{0, 1, true}, Case{1, 1, false}, Case{0, 2, true}, Case{1, 3, false}}) {
    // Assigning resets the counts in place. Permanent sprites left by earlier cases are still
    // bound to this same object, but nothing destroys them before TearDown.
    log = {};
    int s = addTest(0, c.permanent);
    std::vector<int> actors;
    for (int i = 0; i < c.actors; ++i) actors.push_back(scene.CreateActor(kOrigin, kOrigin, 1.0f, s));
    EXPECT_EQ(scene.Sprite(s)->refCount, c.permanent + c.actors);
    for (int a : actors) {
      // Checked before each release, so a sprite freed while another actor still holds it fails
      // here and not only in the final count.
      EXPECT_EQ(log.destroyed, 0);
      EXPECT_EQ(scene.ReleaseActor(a), 0);
    }
    EXPECT_EQ(log.destroyed, c.freed ? 1 : 0) << c.permanent << " " << c.actors;
    EXPECT_EQ(log.releases, c.freed ? 1 : 0);
    if (!c.freed) {
      EXPECT_EQ(scene.Sprite(s)->refCount, 1);
    }
  }
}

// Actors hold their copies, and each copy holds the source through sourceSprite. The source starts
// at 0 and reaches 2 from its two copies, without any direct reference from an actor.
TEST_F(SceneTest, PerActorCopiesHoldTheirSource) {
  int s = addTest(1, 0);
  int a = scene.CreateActor(kOrigin, kOrigin, 1.0f, s);
  int b = scene.CreateActor(kOrigin, kOrigin, 1.0f, s);
  int ca = scene.GetActorSprite(a), cb = scene.GetActorSprite(b);
  EXPECT_EQ(log.copies, 2);
  EXPECT_NE(ca, s);
  EXPECT_NE(ca, cb);
  EXPECT_EQ(scene.Sprite(ca)->sourceSprite, s);
  EXPECT_EQ(scene.Sprite(ca)->refCount, 1);
  // The copy carries no name id, so releasing it does not touch the dictionary.
  EXPECT_EQ(scene.Sprite(ca)->id, 0u);
  EXPECT_EQ(scene.Sprite(s)->refCount, 2);

  ASSERT_EQ(scene.ReleaseActor(a), 0);
  EXPECT_EQ(log.destroyed, 1);  // a's copy
  EXPECT_EQ(scene.Sprite(s)->refCount, 1);
  // A chain of releases: b's copy drops to 0 and is destroyed, which takes the source from 1 to 0
  // and destroys that too. With a's copy from before that makes three.
  ASSERT_EQ(scene.ReleaseActor(b), 0);
  EXPECT_EQ(log.destroyed, 3);  // b's copy and the source
  EXPECT_EQ(scene.NumSprites(), 1);  // the null sprite
}

// s1 lives on the actor's reference alone, so the swap takes it from 1 to 0 and frees it. s2 goes
// from its permanent 1 to 2.
TEST_F(SceneTest, SetActorSpriteSwapsReferences) {
  int s1 = addTest(0, 0), s2 = addTest(0, 1);
  int a = scene.CreateActor(kOrigin, kOrigin, 1.0f, s1);
  ASSERT_EQ(scene.SetActorSprite(a, s2), 0);
  EXPECT_EQ(log.destroyed, 1);
  EXPECT_EQ(scene.GetActorSprite(a), s2);
  EXPECT_EQ(scene.Sprite(s2)->refCount, 2);
}

// The reference is given up before the sprite is asked to release itself, so a refusal leaves a
// count of 0 with the sprite still in its store. The refusal also becomes ReleaseActor's result.
TEST_F(SceneTest, ARefusedReleaseKeepsTheSprite) {
  int s = addTest(0, 0, 1);
  int a = scene.CreateActor(kOrigin, kOrigin, 1.0f, s);
  EXPECT_EQ(scene.ReleaseActor(a), -1);
  EXPECT_EQ(scene.Sprite(s)->refCount, 0);
  EXPECT_EQ(log.destroyed, 0);
  EXPECT_EQ(scene.GetSpriteType(s), VISpriteSimple);
}

TEST_F(SceneTest, BaseSpriteCannotBeCopiedOrFreed) {
  int s = scene.AddSprite(new BareSprite, 0);
  EXPECT_EQ(scene.CopySprite(s, 0), -1);
  // Raises the count from 0 to 1 so that the release below reaches zero and asks the base's
  // Release, which refuses. The count is not raised again afterwards.
  scene.ShareSprite(s);
  EXPECT_EQ(scene.ReleaseSprite(s), -1);
  EXPECT_EQ(scene.Sprite(s)->refCount, 0);
}

TEST_F(SceneTest, FailedCopyFailsTheActor) {
  int s = scene.AddSprite(new BareSprite, 1);
  // Asks for a copy per actor but inherits the base's Copy, which fails, so any actor given this
  // sprite runs into the failing path.
  struct Inst : BareSprite {
    int GetInstType(const VIScene &) const override { return 1; }
  };
  int inst = scene.AddSprite(new Inst, 1);
  int a = scene.CreateActor(kOrigin, kOrigin, 1.0f, s);
  ASSERT_GE(a, 0);
  EXPECT_EQ(scene.SetActorSprite(a, inst), -1);
  // The old sprite is let go before the new one is copied, so after a failure the actor has none
  // rather than its former one. The source's count stays at 1, since no copy exists to hold it.
  EXPECT_EQ(scene.GetActorSprite(a), -1);
  EXPECT_EQ(scene.Sprite(inst)->refCount, 1);
}

TEST_F(SceneTest, ActorsOccupyExactlyTheRoomsTheirBoxesTouch) {
  splitWorld();
  int s = addTest(0, 1);  // box of half-size 1
  int a = scene.CreateActor(VIVect3(-10, 0, 0), kOrigin, 1.0f, s);
  int b = scene.CreateActor(VIVect3(-20, 0, 0), kOrigin, 1.0f, s);
  EXPECT_EQ(roomsOf(a), (std::vector<int>{0}));
  EXPECT_EQ(occupants(0, 0), (std::vector<int>{a, b}));

  // The box reaches scale * 1 either side of x. At 0.5 it spans -0.5 to 1.5 and touches both
  // rooms; at 10 with scale 1 it spans 9 to 11, room 1 only; with scale 20 it spans -10 to 30,
  // both again; at -5 with scale 2 it spans -7 to -3, room 0 only.
  struct Case {
    float x;
    float scale;
    std::vector<int> rooms;
  };
  for (const Case &c : {Case{0.5f, 1.0f, {0, 1}}, Case{10.0f, 1.0f, {1}}, Case{10.0f, 20.0f, {0, 1}},
                        Case{-5.0f, 2.0f, {0}}}) {
    ASSERT_EQ(scene.SetActorTransform(a, kOrigin, c.scale, VIVect3(c.x, 0, 0)), 0);
    EXPECT_EQ(roomsOf(a), c.rooms) << c.x;
  }
  // a left room 0 and came back: it now follows b in the chain.
  EXPECT_EQ(occupants(0, 0), (std::vector<int>{b, a}));
  EXPECT_TRUE(occupants(0, 1).empty());
  // One each for a and b: the occupancies of rooms that a left were given back, not kept empty.
  EXPECT_EQ(scene.NumOccups(), 2);

  // Removing the middle of a chain keeps both ends linked.
  int c = scene.CreateActor(VIVect3(-30, 0, 0), kOrigin, 1.0f, s);
  ASSERT_EQ(scene.ReleaseActor(a), 0);
  EXPECT_EQ(occupants(0, 0), (std::vector<int>{b, c}));

  // A proxy occupies the one room of its location, however large.
  VIColor32 grey(10, 10, 10, 255);
  // At scale 50 a box of half-size 1 around x = 0.5 would reach far into room 0, so being found in
  // room 1 alone shows that the scale plays no part.
  int p = scene.CreateStaticProxyActor(VIVect3(0.5f, 0, 0), kOrigin, 50.0f, 77, grey);
  EXPECT_EQ(roomsOf(p), (std::vector<int>{1}));
  ASSERT_EQ(scene.SetActorLocation(p, VIVect3(-900, 0, 0)), 0);
  EXPECT_EQ(roomsOf(p), (std::vector<int>{0}));
  // Beyond the world's box the rooms' half-spaces go on.
  ASSERT_EQ(scene.SetActorLocation(p, VIVect3(5000, 0, 0)), 0);
  EXPECT_EQ(roomsOf(p), (std::vector<int>{1}));

  // This takes the actors out of the rooms but does not release them: the same handles are back in
  // their chains after UpdateAllActors.
  ASSERT_EQ(scene.RemoveAllActors(), 0);
  EXPECT_EQ(scene.NumOccups(), 0);
  EXPECT_TRUE(occupants(0, 0).empty());
  ASSERT_EQ(scene.UpdateAllActors(), 0);
  EXPECT_EQ(occupants(0, 0), (std::vector<int>{b, c}));

  // In a world without zones a proxy occupies no room.
  ASSERT_EQ(scene.RemoveAllActors(), 0);
  // The occupancies are linked into the world's rooms, so they are removed before the rooms go.
  scene.World().Clear();
  ASSERT_EQ(scene.UpdateProxyActor(p), 0);
  EXPECT_TRUE(roomsOf(p).empty());
}

// An update can fail halfway when memory runs out. The actor, its new placement and its chains
// must stay usable, so that a later update can complete the work.
TEST_F(SceneTest, AFailedUpdateKeepsTheActor) {
  splitWorld();
  int s = addTest(0, 1);
  // The actor's record is the first block taken, its occupancy the second.
  VIMemFailAfter(2);
  EXPECT_EQ(scene.CreateActor(VIVect3(-10, 0, 0), kOrigin, 1.0f, s), -1);
  VIMemFailAfter(0);
  EXPECT_EQ(scene.GetNumActors(), 1);
  // CreateActor answered -1, yet the actor was kept; since no handle was returned, it has to be
  // found by iteration.
  int a = scene.GetFirstActor();
  ASSERT_EQ(scene.SetActorLocation(a, VIVect3(-10, 0, 0)), 0);
  // Grown to reach across x = 0 it needs a second occupancy, which cannot be
  // had.
  VIMemFailAfter(1);
  // Centred on -10 with half-size 20, the box spans -30 to 10 and so needs room 1 as well as room
  // 0.
  EXPECT_EQ(scene.SetActorScale(a, 20.0f), -1);
  VIMemFailAfter(0);
  // The scale is stored before the rooms are worked out, so it keeps its new value even though the
  // call failed.
  EXPECT_EQ(scene.GetActorScale(a), 20.0f);
  // The failed walk's rooms are reached again by the next one.
  ASSERT_EQ(scene.UpdateActor(a), 0);
  EXPECT_EQ(roomsOf(a), (std::vector<int>{0, 1}));
}

TEST_F(SceneTest, ActorPlacementAndBounds) {
  int s = addTest(0, 1);
  // An off-centre sphere shows that the centre is turned and scaled with the actor: (1, 0, 0)
  // scaled by 3 is (3, 0, 0), the quarter turn makes it (0, 0, -3), and adding the location gives
  // (10, 20, 27). The radius grows from 2 to 6.
  scene.Sprite(s)->sphere = VISphere(VIVect3(1, 0, 0), 2.0f);
  const float halfPi = 1.5707964f;
  int a = scene.CreateActor(VIVect3(10, 20, 30), VIVect3(halfPi, 0, 0), 3.0f, s);
  const VIActor &actor = scene.Actor(a);
  VIMatrix44 m;
  scene.GetActorTransform(a, m);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r][c], actor.objectToWorld[r][c]);
  // A quarter turn of heading takes x to -z.
  EXPECT_NEAR(actor.worldSphere.centre.x, 10.0f, 1e-5);
  EXPECT_NEAR(actor.worldSphere.centre.z, 27.0f, 1e-5);
  EXPECT_EQ(actor.worldSphere.radius, 6.0f);
  // Starts far larger than the answer, so a CalcActorBBox that merged into the box instead of
  // overwriting it would fail. The expected box is half-size 1 times 3 around (10, 20, 30); a
  // quarter turn maps the cube onto itself.
  VIBBox box(VIVect3(-999, -999, -999), VIVect3(999, 999, 999));
  scene.CalcActorBBox(a, box);
  EXPECT_NEAR(box.min.x, 7.0f, 1e-5);
  EXPECT_NEAR(box.max.x, 13.0f, 1e-5);
  EXPECT_NEAR(box.min.y, 17.0f, 1e-5);
  EXPECT_NEAR(box.max.z, 33.0f, 1e-5);

  VIColor32 c(255, 128, 0, 255);
  int p = scene.CreateStaticProxyActor(VIVect3(1, 2, 3), kOrigin, 1.0f, 99, c);
  // A channel of 255 comes out one float step below 1, so the expected values are spelled out and
  // not written as 1.0f.
  EXPECT_EQ(scene.Actor(p).colour, VIColor32F(0.99999994f, 0.50196075f, 0.0f, 0.99999994f));
  EXPECT_EQ(scene.IsActorProxy(p), 1);
  EXPECT_EQ(scene.IsActorStatic(p), 1);
  EXPECT_EQ(scene.GetActorSprite(p), -1);
  EXPECT_EQ(scene.Actor(p).proxyResourceId, 99u);
  scene.CalcActorBBox(p, box);
  // With no sprite to give it an extent, a proxy's box shrinks to the point of its location.
  EXPECT_EQ(box.min, VIVect3(1, 2, 3));
  EXPECT_EQ(box.max, VIVect3(1, 2, 3));
}

TEST_F(SceneTest, ActorIterationAndFlags) {
  EXPECT_EQ(scene.GetFirstActor(), -1);
  int s = addTest(0, 1);
  int a = scene.CreateActor(kOrigin, kOrigin, 1.0f, s);
  int b = scene.CreateActor(kOrigin, kOrigin, 1.0f, s);
  EXPECT_EQ(scene.GetFirstActor(), a);
  EXPECT_EQ(scene.GetNextActor(a), b);
  EXPECT_EQ(scene.GetNextActor(b), -1);
  EXPECT_EQ(scene.Actor(a).colour, VIColor32F(0, 0, 0, 1));

  // bitMeansOn tells which way a flag's bit reads. Hidden, not collideable and not audible are
  // stored as negatives, so a new actor with flags 0 is visible, collideable and audible, while
  // its box is not drawn.
  struct Flag {
    int (VIScene::*set)(int, int);
    int (VIScene::*is)(int) const;
    uint32_t bit;
    bool bitMeansOn;
  };
  for (Flag f : {Flag{&VIScene::SetActorVisibility, &VIScene::IsActorVisible, VIActorHidden, false},
                 Flag{&VIScene::SetActorBBoxVisibility, &VIScene::IsActorBBoxVisible, VIActorDrawBBox, true},
                 Flag{&VIScene::SetActorCollideable, &VIScene::IsActorCollideable, VIActorNotCollideable, false},
                 Flag{&VIScene::SetActorAudible, &VIScene::IsActorAudible, VIActorNotAudible, false}}) {
    EXPECT_EQ((scene.*f.is)(a), f.bitMeansOn ? 0 : 1);
    (scene.*f.set)(a, 0);
    EXPECT_EQ((scene.*f.is)(a), 0);
    EXPECT_EQ(scene.Actor(a).flags, f.bitMeansOn ? 0u : f.bit);
    (scene.*f.set)(a, 1);
    EXPECT_EQ((scene.*f.is)(a), 1);
    EXPECT_EQ(scene.Actor(a).flags, f.bitMeansOn ? f.bit : 0u);
    // Each pass compares the whole flags word, so the bit set by the previous one must not remain.
    scene.Actor(a).flags = 0;
  }
  scene.SetActorID(b, 42);
  EXPECT_EQ(scene.GetActorID(b), 42);
}

TEST_F(SceneTest, StaticLightingIsSharedWithTheActor) {
  int cb1 = raster->CreateColorBuffer(0), cb2 = raster->CreateColorBuffer(0);
  ASSERT_GE(cb2, 0);
  int l1 = scene.CreateStaticLighting(0);
  ASSERT_EQ(scene.StaticLighting(l1)->Init(2), 0);
  scene.StaticLighting(l1)->colorBuffers[0] = cb1;
  scene.StaticLighting(l1)->colorBuffers[1] = cb2;
  // The buffers were created with no reference, so these are their only ones; when the lighting is
  // freed they drop to 0 and leave the raster.
  scene.StaticLighting(l1)->ShareResources(*raster);
  int l2 = scene.CreateStaticLighting(1);
  ASSERT_EQ(scene.StaticLighting(l2)->Init(0), 0);

  int a = scene.CreateActor(kOrigin, kOrigin, 1.0f, addTest(0, 1));
  scene.SetActorLighting(a, l1);
  EXPECT_EQ(scene.StaticLighting(l1)->refCount, 1);
  // l1 falls from 1 to 0 and is freed, while l2 goes from its permanent 1 to 2.
  scene.SetActorLighting(a, l2);  // l1 goes, with its colour buffers
  EXPECT_EQ(scene.NumStaticLightings(), 1);
  EXPECT_EQ(raster->colorBuffers.Size(), 0);
  EXPECT_EQ(scene.StaticLighting(l2)->refCount, 2);
  ASSERT_EQ(scene.ReleaseActor(a), 0);
  EXPECT_EQ(scene.StaticLighting(l2)->refCount, 1);
}

TEST_F(SceneTest, NamedStoreEntriesLeaveTheDictionaryWithTheLastReference) {
  using Create = int (VIScene::*)(int);
  using Release = int (VIScene::*)(int);
  using Count = int (VIScene::*)() const;
  // The three stores share one set of checks through member pointers. The lambdas capture nothing,
  // so they convert to plain function pointers, and each returns its object as the common
  // VIResource base.
  struct Store {
    Create create;
    Release release;
    Count count;
    VIResource *(*object)(VIScene &, int);
  };
  const Store stores[] = {
      {&VIScene::CreateAnimation, &VIScene::ReleaseAnimation, &VIScene::NumAnimations,
       [](VIScene &s, int h) -> VIResource * { return s.Animation(h); }},
      {&VIScene::CreateRefMap, &VIScene::ReleaseRefMap, &VIScene::NumRefMaps,
       [](VIScene &s, int h) -> VIResource * { return s.RefMap(h); }},
      {&VIScene::CreateStaticLighting, &VIScene::ReleaseStaticLighting, &VIScene::NumStaticLightings,
       [](VIScene &s, int h) -> VIResource * { return s.StaticLighting(h); }},
  };
  for (const Store &st : stores) {
    int named = (scene.*st.create)(1), lost = (scene.*st.create)(0);
    ASSERT_GE(lost, 0);
    ASSERT_EQ(dictionary.Add(*st.object(scene, named), 500, VIResourceRefMap, named), 0);
    // A non-zero id makes the release look for a dictionary entry, and finding none makes it
    // refuse.
    st.object(scene, lost)->id = 501;  // named, but never registered
    st.object(scene, lost)->refCount = 1;
    EXPECT_EQ((scene.*st.release)(named), 0);
    EXPECT_EQ(dictionary.Size(), 0);
    EXPECT_EQ((scene.*st.release)(lost), -1);
    EXPECT_EQ((scene.*st.count)(), 1);  // the refused one stays
    // The refused release had already used up the reference, so it is set again; with id 0 the
    // dictionary is left out and the release succeeds.
    st.object(scene, lost)->id = 0;
    st.object(scene, lost)->refCount = 1;
    EXPECT_EQ((scene.*st.release)(lost), 0);
    EXPECT_EQ((scene.*st.count)(), 0);
  }
}

TEST_F(SceneTest, ShareAndReleaseByIdDispatchOnTheRegisteredType) {
  // Sprites, animations and reference maps count in the scene.
  int s = addTest(0, 1);
  ASSERT_EQ(dictionary.Add(*scene.Sprite(s), 1, VIResourceCharacterSprite, s), 0);
  int anim = scene.CreateAnimation(1);
  ASSERT_EQ(dictionary.Add(*scene.Animation(anim), 2, VIResourceHierAnimation, anim), 0);
  int font = raster->CreateFont(1);
  ASSERT_EQ(dictionary.Add(raster->Font(font)->resource, 3, VIResourceFont, font), 0);
  int coll = collide.CreateCollBuffer(1);
  // The buffer's count is kept in the collider, so a separate header is enough here: the entry
  // only supplies the type and the handle by which the scene finds the owner.
  VIResource collHeader;
  ASSERT_EQ(dictionary.Add(collHeader, 4, VIResourceCollBuffer, coll), 0);

  for (unsigned id : {1u, 2u, 3u, 4u}) EXPECT_EQ(scene.ShareResource(id), 0) << id;
  EXPECT_EQ(scene.Sprite(s)->refCount, 2);
  EXPECT_EQ(scene.Animation(anim)->refCount, 2);
  EXPECT_EQ(raster->Font(font)->resource.refCount, 2);
  EXPECT_EQ(collide.CollBuffer(coll).refCount, 2);

  for (unsigned id : {1u, 2u, 3u, 4u}) EXPECT_EQ(scene.ReleaseResource(id), 0) << id;
  EXPECT_EQ(scene.Sprite(s)->refCount, 1);
  EXPECT_EQ(scene.Animation(anim)->refCount, 1);
  EXPECT_EQ(raster->Font(font)->resource.refCount, 1);
  EXPECT_EQ(collide.CollBuffer(coll).refCount, 1);

  // The last release by id frees the animation and its entry.
  EXPECT_EQ(scene.ReleaseResource(2), 0);
  EXPECT_EQ(scene.NumAnimations(), 0);
  // The name went with the animation, so the id no longer leads to anything.
  EXPECT_EQ(scene.ShareResource(2), -1);
}

TEST_F(SceneTest, ShareAndReleaseByIdRefuseWhatTheyCannotReach) {
  VIResource header;
  ASSERT_EQ(dictionary.Add(header, 10, VIResourceParticleDefinition, 0), 0);
  ASSERT_EQ(dictionary.Add(header, 11, VIResourceSpellEffect, 0), 0);
  ASSERT_EQ(dictionary.Add(header, 12, VIResourceNone, 0), 0);
  ASSERT_EQ(dictionary.Add(header, 13, static_cast<VIResourceType>(27), 0), 0);
  ASSERT_EQ(dictionary.Add(header, 14, VIResourceSound, 5), 0);  // no sound device
  // Id 9 was never registered; the others are, but with types that cannot be shared by id, one
  // number cast to the type, and a sound whose device this scene lacks.
  for (unsigned id : {9u, 10u, 11u, 12u, 13u, 14u}) {
    EXPECT_EQ(scene.ShareResource(id), -1) << id;
    EXPECT_EQ(scene.ReleaseResource(id), -1) << id;
  }
  // Refusing leaves the entries alone, and 14 is used again below with a device.
  EXPECT_EQ(dictionary.Size(), 5);

  // The owner's failure is not the caller's: a font whose entry is missing
  // refuses its release, and the release by id still reports 0.
  int font = raster->CreateFont(0);
  VIResource other;
  ASSERT_EQ(dictionary.Add(other, 20, VIResourceFont, font), 0);
  // The font is registered under 20 but now carries 21, so its release looks for an entry that
  // does not exist.
  raster->Font(font)->resource.id = 21;
  raster->Font(font)->resource.refCount = 1;
  EXPECT_EQ(scene.ReleaseResource(20), 0);
  EXPECT_EQ(raster->fonts.Size(), 1);

  // With a sound device the sound's slot takes the reference; the device's
  // own answer is ignored.
  VIScene withSound;
  VISoundDevice device;
  ASSERT_EQ(device.Init(), 0);
  // Handles are given out from 0 in order, so six sounds are needed before handle 5, the one
  // registered under id 14, exists.
  for (int i = 0; i <= 5; ++i) ASSERT_EQ(device.CreateSound(VISound::WAVE, 1), i);
  ASSERT_EQ(withSound.Init(0, dictionary, raster, &device, collide), 0);
  EXPECT_EQ(withSound.ShareResource(14), 0);
  EXPECT_EQ(device.Sound(5)->refCount, 2);
  EXPECT_EQ(withSound.ReleaseResource(14), 0);
  EXPECT_EQ(withSound.ReleaseResource(14), 0);
  EXPECT_EQ(device.Sound(5), nullptr);  // the last reference went
  // The slot is already empty, yet the answer is still 0: the result tells that the id led to an
  // owner, not that a reference was dropped.
  EXPECT_EQ(withSound.ReleaseResource(14), 0);
}

// The key is radius times scale over distance. With radius 1 the four asks give 0.1, 0.2, 0.2 and
// 0.05; the query holds two entries, so 0.1 is pushed out and 0.05 never stays.
TEST_F(SceneTest, EmitterQueryKeepsTheLargestApparentSizes) {
  VIEmitterQuery q;
  ASSERT_EQ(q.Init(2, VISpriteSound), 0);
  TestSprite::Log l;
  // Lives on the stack and is never added to the scene, which would otherwise delete it. Its log
  // is declared first, so it is still there for the destructor.
  TestSprite sprite(l);
  sprite.type = VISpriteSound;
  sprite.sphere.radius = 1.0f;
  // Distance 10 at scale 2 weighs as much as distance 5 at scale 1.
  struct Ask {
    float distance, scale;
    int actor;
  };
  for (Ask a : {Ask{10, 1, 1}, Ask{5, 1, 2}, Ask{10, 2, 3}, Ask{20, 1, 4}}) {
    VIMatrix44 m;
    m.Identity();
    // Only the first row is scaled, which is enough for the query to see scale 2; the distance
    // comes from the translation in the last row.
    m[0] = VIVect4(a.scale, 0, 0, 0);
    m[3] = VIVect4(0, 0, a.distance, 1);
    q.actor = a.actor;
    q.sprite = 7;
    ASSERT_EQ(sprite.QueryEmitters(scene, m, q), 0);
  }
  ASSERT_EQ(q.entries.Size(), 2);
  int first = q.entries.Begin();
  // Equal keys: the later (3) sits after the earlier (2).
  EXPECT_EQ(q.entries.Value(first).actor, 2);
  EXPECT_EQ(q.entries.Value(q.entries.Next(first)).actor, 3);
  EXPECT_FLOAT_EQ(q.entries.Key(first), 0.2f);
  EXPECT_EQ(q.entries.Value(first).sprite, 7);
  EXPECT_EQ(q.entries.Value(first).objectToCamera[3].z, 5.0f);

  // A third equal key pushes out the earliest of them.
  VIMatrix44 m;
  m.Identity();
  m[3] = VIVect4(0, 0, 5, 1);
  q.actor = 9;
  sprite.QueryEmitters(scene, m, q);
  first = q.entries.Begin();
  EXPECT_EQ(q.entries.Value(first).actor, 3);
  EXPECT_EQ(q.entries.Value(q.entries.Next(first)).actor, 9);

  // Another type adds nothing.
  sprite.type = VISpriteSimple;
  sprite.QueryEmitters(scene, m, q);
  EXPECT_EQ(q.entries.Size(), 2);
}

// FilterActor answers 1 for an actor to skip. Init also clears the results of an earlier use, so
// one filter can serve several queries.
TEST_F(SceneTest, FiltersSkipTheExcludedActor) {
  VISceneFilter f;
  EXPECT_EQ(f.excludedActor, -1);
  EXPECT_EQ(f.hitActor, -1);
  f.Init(5);
  f.hitSprite = 3;
  EXPECT_EQ(f.FilterActor(scene, 5), 1);
  EXPECT_EQ(f.FilterActor(scene, 4), 0);
  f.Init(6);
  EXPECT_EQ(f.hitSprite, -1);
  VIActorFilter af;
  // A new filter excludes -1, which is no actor's handle, so it skips no real actor until Init
  // names one.
  EXPECT_EQ(af.FilterActor(scene, -1), 1);
  af.Init(2);
  EXPECT_EQ(af.FilterActor(scene, 2), 1);
  EXPECT_EQ(af.FilterActor(scene, -1), 0);
}

TEST_F(SceneTest, DebugResourcesCountsTheStores) {
  scene.CreateSprite(VISpriteSimple, 1);
  scene.CreateSprite(VISpriteSimple, 1);
  scene.CreateSprite(VISpriteGroup, 1);
  scene.CreateActor(kOrigin, kOrigin, 1.0f, addTest(0, 1));
  int l = scene.CreateStaticLighting(1);
  scene.StaticLighting(l)->Init(3);
  LogCapture cap;
  // The capture is set up before this call, as the report goes to the log and only the total is
  // returned.
  int total = scene.DebugResources();
  const std::string &t = cap.text();
  // Five sprites: the two simple ones, the group, the scene's null sprite, and the test sprite,
  // which counts as simple because its constructor sets that type.
  EXPECT_NE(t.find("Sprites: 5\n Simple: 3\n Skin: 0\n"), std::string::npos) << t;
  EXPECT_NE(t.find(" Group: 1\n"), std::string::npos);
  EXPECT_NE(t.find("Actors: 1\n"), std::string::npos);
  EXPECT_NE(t.find("Actor Occups: 1\n"), std::string::npos);
  EXPECT_NE(t.find("Rooms: 1\n"), std::string::npos);
  // One leaf of the world's tree and one of its zone's.
  EXPECT_NE(t.find("Scene Tree Nodes: 2\n"), std::string::npos);
  EXPECT_NE(t.find("Static Lighting Objects: 1\n"), std::string::npos);
  EXPECT_NE(t.find("Total Scene Allocations: " + std::to_string(total) + "\n"), std::string::npos);
  EXPECT_GT(total, 0);
}
