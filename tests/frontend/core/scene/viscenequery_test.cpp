// Scene collision, picking and queries: each actor is handled once per
// operation however many rooms hold it, filters and flags skip actors, and
// the nearest-first and emitter queries keep what they should.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/scene/viscene.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"
#include "tests/frontend/core/fixtures/world_fixture.h"

namespace {

// A sprite that counts what it is asked and answers with a hit.
class ProbeSprite : public VISprite {
 public:
  // The sphere radius is the half diagonal of the box: corners at plus or minus 1 lie sqrt(1 + 1 +
  // 1) from the centre, so the sphere just encloses the box. A test that enlarges one of the two
  // leaves the other as set here.
  explicit ProbeSprite(VISpriteType t = VISpriteSimple) {
    type = t;
    box = VIBBox(VIVect3(-1, -1, -1), VIVect3(1, 1, 1));
    sphere = VISphere(VIVect3(0, 0, 0), std::sqrt(3.0f));
  }
  int Collide(VICollSphere &, VISceneFilter &, VIScene &, VICollide &c) override {
    ++sphereCalls;
    // The world matrix belongs to the collision record of the current call, so it is copied here
    // for a test to compare once the sweep is over.
    lastWorld = c.GetWorld();
    return 1;
  }
  int Collide(VICollRay &, VISceneFilter &, VIScene &, VICollide &) override {
    ++rayCalls;
    return 1;
  }
  int Pick(VIPickSegment &, VISceneFilter &, VIScene &, VIRaster &) override {
    ++pickCalls;
    return 1;
  }
  int QueryIntersection(const VIBBox &, VIQueryTriList &, const VIMatrix44 &m, VIScene &) override {
    ++intersectCalls;
    lastWorld = m;
    return 0;
  }
  // The probe holds only counters and a matrix, so there is nothing to give back.
  int Release(VIScene &, VIDictionary &, VIRaster *, VISoundDevice *, VICollide &) override { return 0; }

  int sphereCalls = 0, rayCalls = 0, pickCalls = 0, intersectCalls = 0;
  VIMatrix44 lastWorld;
};

// Counts how often it is asked; rejects one actor.
class CountingFilter : public VISceneFilter {
 public:
  int FilterActor(VIScene &, int actor) override {
    ++asked;
    // A nonzero answer rejects the actor. While rejected stays at -1 it matches no created actor,
    // so the filter passes them and still counts each question.
    return actor == rejected;
  }
  int rejected = -1;
  int asked = 0;
};

// The same counting for the query classes, which also store their results, so Init has to set the
// capacity before the scene is asked.
class CountingQuery : public VISceneQuery {
 public:
  int FilterActor(VIScene &, int actor) override {
    ++asked;
    return actor == rejected;
  }
  int rejected = -1;
  int asked = 0;
};

// The middle room is only one unit wide. A probe at the origin reaches from -1 to 1 in x, past
// both walls at -0.5 and 0.5, and so occupies all three rooms. The tests use this to tell handling
// per actor from handling per room.
class SceneQueryTest : public RasterSceneTest {
 protected:
  void SetUp() override {
    RasterSceneTest::SetUp();
    // Three rooms along x: [-1000, -0.5], [-0.5, 0.5], [0.5, 1000].
    ASSERT_EQ(loadPlan(scene, roomsAlongX({-1000, -0.5f, 0.5f, 1000})), 0);
  }

  // The environment flags of every leaf of a room.
  void envFlags(int room, uint32_t flags) {
    // The leaves are searched to the end because several leaves may belong to one room. Only zone
    // 0 is touched, so the room number is an index within that zone.
    VIZone &z = scene.World().Zone(0);
    for (int l = 0; l < z.tree.leaves.Size(); ++l)
      if (z.tree.leaves[l].room == room) z.tree.leaves[l].envFlags = flags;
  }

  // Gives back the sprite itself for reading its counters, and its scene handle through the
  // parameter for creating actors. The sprite is registered with the scene, and no test deletes
  // the pointer.
  ProbeSprite *probe(int &handle, VISpriteType t = VISpriteSimple) {
    ProbeSprite *p = new ProbeSprite(t);
    handle = scene.AddSprite(p, 1);
    return p;
  }

};

}  // namespace

TEST_F(SceneQueryTest, ASweepHandlesAnActorInThreeRoomsOnce) {
  int s;
  ProbeSprite *p = probe(s);
  int a = scene.CreateActor(VIVect3(0, 0, 0), VIVect3(), 1.0f, s);  // in all three rooms
  ASSERT_EQ(scene.NumOccups(), 3);
  VICollSphere sweep;
  // The sweep runs along x through all three rooms, so an actor handled once per room would raise
  // sphereCalls to 3.
  sweep.Init(VIVect3(-10, 0, 0), VIVect3(10, 0, 0), 0.5f);
  VISceneFilter filter;
  EXPECT_NE(scene.Collide(sweep, filter), 0);
  EXPECT_EQ(p->sphereCalls, 1);
  EXPECT_EQ(filter.hitActor, a);
  EXPECT_EQ(filter.hitSprite, s);
  EXPECT_EQ(filter.hitExtra, -1);
  EXPECT_EQ(p->lastWorld[3].x, scene.Actor(a).objectToWorld[3].x);
  EXPECT_NE(scene.Collide(sweep, filter), 0);  // a new operation visits it again
  EXPECT_EQ(p->sphereCalls, 2);

  VICollRay ray;
  ray.Init(VIVect3(-10, 0, 0), VIVect3(10, 0, 0));
  EXPECT_NE(scene.Collide(ray, filter), 0);
  // The two sphere sweeps just before have visited this actor already. The ray still reaches it,
  // because being handled counts for one operation only.
  EXPECT_EQ(p->rayCalls, 1);
}

TEST_F(SceneQueryTest, SweepsSkipByFlagsFiltersAndDistance) {
  int s;
  ProbeSprite *p = probe(s);
  struct Case {
    VIVect3 at;
    uint32_t flags;
    bool rejected;
    bool hit;
  };
  const Case cases[] = {
      {VIVect3(0, 0, 0), 0, false, true},
      {VIVect3(0, 0, 0), VIActorNotCollideable, false, false},
      {VIVect3(0, 0, 0), VIActorHidden, false, true},  // hidden still collides
      {VIVect3(0, 0, 0), 0, true, false},
      {VIVect3(0, 0, 50), 0, false, false},  // far from the sweep
  };
  for (const Case &c : cases) {
    int a = scene.CreateActor(c.at, VIVect3(), 1.0f, s);
    scene.Actor(a).flags |= c.flags;
    // A new filter for each case, so that a hitActor left by an earlier hit cannot stand where -1
    // is expected.
    CountingFilter f;
    if (c.rejected) f.rejected = a;
    VICollSphere sweep;
    sweep.Init(VIVect3(-10, 0, 0), VIVect3(10, 0, 0), 0.5f);
    // The cases share one sprite and its counter keeps growing, so each case looks at the
    // difference.
    int before = p->sphereCalls;
    EXPECT_EQ(scene.Collide(sweep, f) != 0, c.hit) << c.flags << c.rejected << c.at.z;
    EXPECT_EQ(p->sphereCalls - before, c.hit ? 1 : 0);
    EXPECT_EQ(f.hitActor, c.hit ? a : -1);
    if (c.rejected) {
      EXPECT_EQ(f.asked, 1);  // marked before the filter: asked once
    }
    // Without this release the next sweep would also meet the actor of this case.
    scene.ReleaseActor(a);
  }
}

TEST_F(SceneQueryTest, PickingSkipsHiddenActorsAndAsksTheFilterOnce) {
  int s;
  ProbeSprite *p = probe(s);
  int a = scene.CreateActor(VIVect3(0, 0, 0), VIVect3(), 1.0f, s);
  VIPickSegment seg;
  seg.Init(VIVect3(0, 0, -10), VIVect3(0, 0, 10));
  CountingFilter f;
  f.rejected = a;
  EXPECT_EQ(scene.Pick(seg, f), 0);
  EXPECT_EQ(f.asked, 1);
  f.rejected = -1;
  EXPECT_NE(scene.Pick(seg, f), 0);
  EXPECT_EQ(f.hitActor, a);
  // Three things are settled by this 1: the rejected pick never reached the sprite, the accepted
  // one did so once, and the hidden one below must leave the number unchanged.
  EXPECT_EQ(p->pickCalls, 1);
  scene.SetActorVisibility(a, 0);
  EXPECT_EQ(scene.Pick(seg, f), 0);
  EXPECT_EQ(p->pickCalls, 1);
}

TEST_F(SceneQueryTest, ProximalQueryKeepsTheNearest) {
  int s;
  probe(s);
  std::vector<int> actors;
  for (float x : {50.0f, 10.0f, 40.0f, 20.0f, 30.0f, 200.0f})
    actors.push_back(scene.CreateActor(VIVect3(x, 0, 0), VIVect3(), 1.0f, s));
  VISceneQuery q;
  // Room for three, while five actors lie within the radius of 100 and the one at 200 does not.
  // They are created out of order, at 50, 10, 40, 20 and 30, so the expected result is 10, 20, 30:
  // indices 1, 3 and 4, nearest first.
  ASSERT_EQ(q.Init(3), 0);
  ASSERT_EQ(scene.QueryProximalActors(VISphere(VIVect3(0, 0, 0), 100.0f), q), 0);
  ASSERT_EQ(q.NumObjects(), 3);
  EXPECT_EQ(q.Object(0), actors[1]);
  EXPECT_EQ(q.Object(1), actors[3]);
  EXPECT_EQ(q.Object(2), actors[4]);
}

TEST_F(SceneQueryTest, AProximalFilterRejectionIsAskedInEveryRoom) {
  int s;
  probe(s);
  int a = scene.CreateActor(VIVect3(0, 0, 0), VIVect3(), 1.0f, s);
  CountingQuery q;
  ASSERT_EQ(q.Init(4), 0);
  q.rejected = a;
  ASSERT_EQ(scene.QueryProximalActors(VISphere(VIVect3(0, 0, 0), 10.0f), q), 0);
  // One question for each room the actor occupies, where a sweep asks only once. A filter used
  // with this query must therefore give the same answer when asked again about an actor.
  EXPECT_EQ(q.asked, 3);
  EXPECT_EQ(q.NumObjects(), 0);
  // Accepted, it is counted once.
  CountingQuery q2;
  ASSERT_EQ(q2.Init(4), 0);
  ASSERT_EQ(scene.QueryProximalActors(VISphere(VIVect3(0, 0, 0), 10.0f), q2), 0);
  EXPECT_EQ(q2.asked, 1);
  EXPECT_EQ(q2.NumObjects(), 1);
}

TEST_F(SceneQueryTest, VolumeQueryTakesActorsWhoseLocationIsInside) {
  int s;
  probe(s);
  int in = scene.CreateActor(VIVect3(5, 0, 0), VIVect3(), 1.0f, s);
  scene.CreateActor(VIVect3(0.5f, 0, 0), VIVect3(), 1.0f, s);  // its box meets, its location does not
  VIColor32 c(0, 0, 0, 0);
  // This proxy stands at x = 6, inside the volume from 2 to 10, yet the query is expected to
  // return only the ordinary actor.
  scene.CreateStaticProxyActor(VIVect3(6, 0, 0), VIVect3(), 1.0f, 1, c);
  VISceneQuery q;
  ASSERT_EQ(q.Init(4), 0);
  ASSERT_EQ(scene.QueryActorsInVolume(VIBBox(VIVect3(2, -5, -5), VIVect3(10, 5, 5)), q), 0);
  ASSERT_EQ(q.NumObjects(), 1);
  EXPECT_EQ(q.Object(0), in);
}

TEST_F(SceneQueryTest, IntersectionAsksSpritesThatMeetTheBox) {
  int s;
  ProbeSprite *p = probe(s);
  int a = scene.CreateActor(VIVect3(0, 0, 0), VIVect3(), 1.0f, s);
  scene.CreateActor(VIVect3(0, 0, 100), VIVect3(), 1.0f, s);
  VIBBox box(VIVect3(-2, -2, -2), VIVect3(2, 2, 2));
  VIActorFilter f;
  VIQueryTriList list;
  ASSERT_EQ(list.Init(8, box, VIVect3(0, 1, 0), 80.0f), 0);
  ASSERT_EQ(scene.QueryIntersection(box, f, list), 0);
  EXPECT_EQ(p->intersectCalls, 1);
  // The other actor stands at z = 100, so a translation of 0 shows that the one call came from the
  // actor at the origin.
  EXPECT_EQ(p->lastWorld[3].z, 0.0f);
  // Init names the actor to leave out. The count then stays at 1, since the only actor meeting the
  // box is now skipped.
  f.Init(a);
  ASSERT_EQ(scene.QueryIntersection(box, f, list), 0);
  EXPECT_EQ(p->intersectCalls, 1);
}

TEST_F(SceneQueryTest, EnvironmentFlagsAndEmittersFollowTheCameraRoom) {
  envFlags(2, 4);
  EXPECT_EQ(scene.GetEnvFlags(VIVect3(5, 0, 0)), 4);
  EXPECT_EQ(scene.GetEnvFlags(VIVect3(-5, 0, 0)), 0);
  EXPECT_EQ(scene.GetEnvFlags(VIVect3(5000, 0, 0)), 4);  // the room's half-space goes on

  int s;
  ProbeSprite *p = probe(s, VISpriteSound);
  // The eye will be at (10, 0, 0). The first two actors are about 5 units away, well within 20, so
  // only the audible flag separates them.
  p->sphere.radius = 20.0f;
  int heard = scene.CreateActor(VIVect3(10, 0, 5), VIVect3(), 1.0f, s);
  int deaf = scene.CreateActor(VIVect3(12, 0, 5), VIVect3(), 1.0f, s);
  scene.SetActorAudible(deaf, 0);
  scene.CreateActor(VIVect3(10, 0, 500), VIVect3(), 1.0f, s);  // the eye is outside its sphere
  VICamera camera;
  ASSERT_EQ(camera.Init(*raster, VIVect3(10, 0, 0), VIVect3(0, 0, 1), 55.0f, 1.25f, 0.1f, 1000.0f), 0);
  VIEmitterQuery q;
  ASSERT_EQ(q.Init(4, VISpriteSound), 0);
  ASSERT_EQ(scene.QueryEmittersAtLocation(camera, q), 0);
  ASSERT_EQ(q.entries.Size(), 1);
  EXPECT_EQ(q.entries.Value(q.entries.Begin()).actor, heard);
  EXPECT_EQ(q.entries.Value(q.entries.Begin()).sprite, s);

  // A world without zones: no point is in any zone.
  ASSERT_EQ(scene.RemoveAllActors(), 0);
  // The actors were removed first, while the rooms they occupy still existed.
  scene.World().Clear();
  // Here -1 means that the point is in no zone, which differs from the 0 of a room without flags.
  EXPECT_EQ(scene.GetEnvFlags(VIVect3(5, 0, 0)), -1);
  EXPECT_EQ(scene.QueryEmittersAtLocation(camera, q), -1);
}

TEST_F(SceneQueryTest, EnvironmentRaysStopWhereTheLiquidChanges) {
  envFlags(2, 1);  // x above 0.5 is water
  struct Case {
    bool trans;
    VIVect3 from, to;
    unsigned mask;
    int hit;
    float t;
  };
  // The water begins at x = 0.5. From -10 to 10 the ray enters it after 10.5 of 20 units, which is
  // 0.525; the other way it leaves after 9.5 of 20, which is 0.475. A ray that is not stopped
  // reports time 1, its far end.
  const Case cases[] = {
      {false, VIVect3(-10, 0, 0), VIVect3(10, 0, 0), 15, 1, 0.525f},  // into the water
      {false, VIVect3(-10, 0, 0), VIVect3(10, 0, 0), 2, 0, 1.0f},     // only slime stops it
      {false, VIVect3(10, 0, 0), VIVect3(20, 0, 0), 1, 1, 0.0f},      // starts in water
      {true, VIVect3(10, 0, 0), VIVect3(-10, 0, 0), 15, 1, 0.475f},   // out of the water
      {true, VIVect3(-10, 0, 0), VIVect3(-20, 0, 0), 15, 0, 1.0f},    // never changes
  };
  for (const Case &c : cases) {
    VIEnvRay plain;
    VITransEnvRay trans;
    // Bound by reference, so the same checks run on either kind of ray without slicing the derived
    // one.
    VIEnvRay &ray = c.trans ? static_cast<VIEnvRay &>(trans) : plain;
    ASSERT_EQ(ray.Init(c.from, c.to, c.mask), 0);
    EXPECT_EQ(scene.Collide(ray), c.hit) << c.trans << " " << c.from.x << " " << c.mask;
    EXPECT_NEAR(ray.GetHitTime(), c.t, 1e-6);
    VIVect3 p = ray.GetHitPoint();
    // The hit point must agree with the hit time: time 0 gives the start, and time 1, when nothing
    // stops the ray, gives its end.
    EXPECT_NEAR(p.x, c.from.x + (c.to.x - c.from.x) * c.t, 1e-5);
  }
}
