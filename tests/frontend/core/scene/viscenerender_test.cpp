// Drawing the scene: which actors reach their sprites' Raster in a frame,
// with which model view and lighting, the deferred pass, the shadow queue and
// the frame's order of steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/fx/vitrailfx.h"
#include "tests/support/call_record.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/math/viquerytrilist.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"
#include "tests/frontend/core/fixtures/world_fixture.h"

namespace {

// One call of a drawing sprite's Raster: what the renderer held then.
struct Drawn {
  int sprite;
  unsigned pass;
  VIMatrix44 modelView;
  VIColor32F lighting;
  std::vector<int> colorBuffers;
  VIVect3 preTranslation;  // the renderer's first anchor
};

const VIVect3 kScribbled(-7, -7, -7);

class DrawSprite : public VISprite {
 public:
  DrawSprite(std::vector<Drawn> &l, int h, int result, VISpriteType t = VISpriteSimple)
      : log(l), handle(h), rasterResult(result) {
    type = t;
    box = VIBBox(VIVect3(-1, -1, -1), VIVect3(1, 1, 1));
    sphere = VISphere(VIVect3(0, 0, 0), std::sqrt(3.0f));
  }
  int Raster(VICamera &, VIScene &scene, VIRaster &raster, unsigned pass) override {
    Drawn d{handle, pass, raster.GetModelView(), raster.GetStaticLighting(), {}, raster.PreTranslation(0)};
    for (int i = 0; i < 3; ++i) d.colorBuffers.push_back(scene.GetNextColorBuffer());
    log.push_back(d);
    if (!record.empty())
      recordCall(record + " pass " + std::to_string(pass) +
                    (scene.Flora().DrawCount() > 0 ? " after the flora" : ""));
    // Overwrites the anchors, so that only a fresh hand-over shows.
    if (scribble) {
      VIVect3 mark = kScribbled;
      raster.SetPreTranslations(1, &mark, VIVect3());
    }
    return rasterResult;
  }
  // A sprite that stands for ground: one upward triangle under the eye.
  int QueryIntersection(const VIBBox &, VIQueryTriList &list, const VIMatrix44 &, VIScene &) override {
    if (!record.empty()) recordCall(record + " triangles");
    list.Intersect(0, VIVect3(-60, -2, -60), VIVect3(120, -2, -60), VIVect3(-60, -2, 120));
    return 0;
  }
  int Release(VIScene &, VIDictionary &, VIRaster *, VISoundDevice *, VICollide &) override { return 0; }

  std::vector<Drawn> &log;
  int handle;
  int rasterResult;
  std::string record;  // noted in the calls record when set
  bool scribble = false;
};

class SceneRenderTest : public RasterSceneTest {
 protected:
  void SetUp() override {
    RasterSceneTest::SetUp();
    // Looking down +z from the origin.
    ASSERT_EQ(camera.Init(*raster, VIVect3(0, 0, 0), VIVect3(0, 0, 1), 55.0f, 1.25f, 0.099999994f, 1000.0f), 0);
    clearRecordedCalls();
  }

  int sprite(int result, VISpriteType t = VISpriteSimple, float range = 500.0f) {
    DrawSprite *s = new DrawSprite(drawn, 0, result, t);
    s->range = range;
    int h = scene.AddSprite(s, 1);
    s->handle = h;
    return h;
  }
  int actorAt(int s, float x, float y, float z) { return scene.CreateActor(VIVect3(x, y, z), VIVect3(), 1.0f, s); }
  int countPass(unsigned pass) {
    return static_cast<int>(std::count_if(drawn.begin(), drawn.end(), [&](const Drawn &d) { return d.pass == pass; }));
  }

  VICamera camera;
  std::vector<Drawn> drawn;
};

}  // namespace

TEST_F(SceneRenderTest, FrameStepsRunInOrder) {
  // An outdoor room whose ground grows flora around the camera, and a
  // deferring actor: the room's sprite, the flora and the actor note when
  // they are reached.
  int ground = sprite(1);
  static_cast<DrawSprite *>(scene.Sprite(ground))->record = "room";
  int flora = scene.CreateSprite(VISpriteFlora, 1);
  toolwriters::WorldPlan plan = oneZoneOf({boxOf(-1000, -300, -1000, 1000, 300, 1000)});
  plan.zones[0].rooms[0].sprite = ground;
  plan.zones[0].floraModels = {flora};
  plan.zones[0].floraSets = {toolwriters::FloraSetPlan{{toolwriters::FloraEntryPlan{}}}};
  ASSERT_EQ(loadPlan(scene, plan), 0);
  int actor = sprite(1);
  static_cast<DrawSprite *>(scene.Sprite(actor))->record = "actor";
  actorAt(actor, 0, 0, 10);

  VITrailFx *trail = VITrailFxBegin(0, 4, 0.5f);
  ASSERT_NE(trail, nullptr);
  trail->AddSegment(VIVect3(0, 0, 5), VIVect3(0, 1, 5), VIColor32F(1, 1, 1, 1));
  scene.SetTime(40);
  ASSERT_EQ(scene.Render(camera), 0);
  std::vector<std::string> want;
  // The flora fills its nine swatches from the ground before the lights.
  for (int i = 0; i < 9; ++i) want.push_back("room triangles");
  for (const char *step : {"room pass 1", "actor pass 1", "room pass 2", "actor pass 2 after the flora"})
    want.push_back(step);
  EXPECT_EQ(recordedCalls(), want);
  // The particles and the trails ran at the scene's time.
  EXPECT_EQ(scene.GetParticleSystem().Time(), 40);
  EXPECT_FLOAT_EQ(static_cast<const VITrailFx::SEGMENT *>(trail->Segments().First())->age, 0.04f);
  VITrailFxEnd(trail);

  // No flora while its mode is off: the window stays where it was.
  scene.SetRadialFloraMode(VIRadialFloraOff);
  const VIRadialFloraLoc before = scene.Flora().CurrentLoc();
  ASSERT_EQ(camera.Init(*raster, VIVect3(300, 0, 0), VIVect3(0, 0, 1), 55.0f, 1.25f, 0.099999994f, 1000.0f), 0);
  clearRecordedCalls();
  ASSERT_EQ(scene.Render(camera), 0);
  EXPECT_EQ(recordedCount("room triangles"), 0);
  EXPECT_TRUE(scene.Flora().CurrentLoc() == before);

  VIScene bare;
  ASSERT_EQ(bare.Init(0, dictionary, nullptr, nullptr, collide), 0);
  EXPECT_EQ(bare.Render(camera), -1);
}

TEST_F(SceneRenderTest, PortalsOffDrawsEveryRoomByTheFrustum) {
  // Two indoor rooms with no portal between them, the camera in the first:
  // through portals the second room's actor is never seen, by the frustum
  // it is.
  ASSERT_EQ(loadPlan(scene, oneZoneOf({boxOf(-100, -50, -100, 100, 50, 20), boxOf(-100, -50, 20, 100, 50, 200)},
                                      false)),
            0);
  int a = actorAt(sprite(0), 0, 0, 50);
  ASSERT_EQ(scene.Render(camera), 0);
  EXPECT_TRUE(drawn.empty());
  scene.SetPortals(0);
  ASSERT_EQ(scene.Render(camera), 0);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].sprite, scene.GetActorSprite(a));
}

TEST_F(SceneRenderTest, AFailedStepEndsTheFrame) {
  // A full deferred list that cannot grow: the world walk fails.
  int deferring = sprite(1);
  actorAt(deferring, 0, 0, 20);
  ASSERT_EQ(scene.Render(camera), 0);  // the list's 1000 entries and the flora window are made
  for (int i = 0; i < 1000; ++i) actorAt(deferring, 0, 0, 20);
  drawn.clear();
  scene.SetTime(40);
  VIMemFailAfter(1);
  EXPECT_EQ(scene.Render(camera), -1);
  VIMemFailAfter(0);
  EXPECT_EQ(scene.GetParticleSystem().Time(), 0);

  // The flora cannot make the swatches of a new place: the frame ends before
  // the world is drawn.
  ASSERT_EQ(camera.Init(*raster, VIVect3(500, 0, 0), VIVect3(0, 0, 1), 55.0f, 1.25f, 0.099999994f, 1000.0f), 0);
  drawn.clear();
  VIMemFailAfter(1);
  EXPECT_EQ(scene.Render(camera), -1);
  VIMemFailAfter(0);
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(scene.GetParticleSystem().Time(), 0);
}

TEST_F(SceneRenderTest, ActorsDrawOnlyInsideRangeAndView) {
  int s = sprite(0, VISpriteSimple, 100.0f);
  struct Case {
    VIVect3 at;
    uint32_t flags;
    bool drawn;
  };
  const Case cases[] = {
      {VIVect3(0, 0, 50), 0, true},
      {VIVect3(0, 0, 99.9f), 0, true},
      {VIVect3(0, 0, 100), 0, false},  // exactly at the range: strict test
      {VIVect3(0, 0, -50), 0, false},  // behind the camera
      {VIVect3(0, 0, 50), VIActorHidden, false},
      {VIVect3(0, 0, 50), VIActorNotCollideable | VIActorNotAudible, true},
  };
  for (const Case &c : cases) {
    int a = actorAt(s, c.at.x, c.at.y, c.at.z);
    scene.Actor(a).flags |= c.flags;
    drawn.clear();
    ASSERT_EQ(scene.Render(camera), 0);
    EXPECT_EQ(drawn.size(), c.drawn ? 1u : 0u) << c.at.z << " " << c.flags;
    scene.ReleaseActor(a);
  }
}

TEST_F(SceneRenderTest, AnActorInTwoRoomsDrawsOncePerFrame) {
  ASSERT_EQ(loadPlan(scene, roomsAlongX({-1000, 0, 1000})), 0);
  int a = actorAt(sprite(0), 0, 0, 20);
  ASSERT_EQ(scene.Actor(a).firstOccup != scene.Actor(a).lastOccup, true);
  ASSERT_EQ(scene.Render(camera), 0);
  EXPECT_EQ(drawn.size(), 1u);
  ASSERT_EQ(scene.Render(camera), 0);
  EXPECT_EQ(drawn.size(), 2u);
}

TEST_F(SceneRenderTest, ModelViewAndLightingReachTheRenderer) {
  int s = sprite(1);
  int a = scene.CreateActor(VIVect3(3, 4, 30), VIVect3(0.5f, 0, 0), 2.0f, s);
  scene.Actor(a).colour = VIColor32F(0.25f, 0.5f, 0.75f, 1.0f);
  int cb0 = raster->CreateColorBuffer(1), cb1 = raster->CreateColorBuffer(1);
  int l = scene.CreateStaticLighting(1);
  ASSERT_EQ(scene.StaticLighting(l)->Init(2), 0);
  scene.StaticLighting(l)->colorBuffers[0] = cb0;
  scene.StaticLighting(l)->colorBuffers[1] = cb1;
  scene.SetActorLighting(a, l);

  ASSERT_EQ(scene.Render(camera), 0);
  ASSERT_EQ(drawn.size(), 2u);  // the first pass, then the deferred pass
  VIMatrix44 want;
  want.Mul(scene.Actor(a).objectToWorld, camera.view);
  for (unsigned pass : {1u, 2u}) {
    const Drawn &d = drawn[pass - 1];
    EXPECT_EQ(d.pass, pass);
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(d.modelView[r][k], want[r][k]);
    EXPECT_EQ(d.lighting, VIColor32F(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(d.colorBuffers, (std::vector<int>{cb0, cb1, -1}));
  }
  // Outside a drawn actor there is no lighting to hand out.
  EXPECT_EQ(scene.GetNextColorBuffer(), -1);
  EXPECT_EQ(raster->GetStaticLighting(), VIColor32F(0, 0, 0, 1));
}

TEST_F(SceneRenderTest, OnlyBlendedSpritesReachTheDeferredPass) {
  actorAt(sprite(0), 0, 0, 10);
  actorAt(sprite(1), 0, 0, 20);
  actorAt(sprite(0), 0, 0, 30);
  ASSERT_EQ(scene.Render(camera), 0);
  EXPECT_EQ(countPass(1), 3);
  EXPECT_EQ(countPass(2), 1);
  ASSERT_EQ(scene.DisplayList().Size(), 1);
  EXPECT_EQ(scene.DisplayList()[0].zone, -1);
}

TEST_F(SceneRenderTest, ShadowQueueHoldsNearCharactersUpTo128) {
  int ch = sprite(0, VISpriteCharacter);
  int plain = sprite(0);
  std::vector<int> near;
  for (int i = 0; i < 129; ++i) near.push_back(actorAt(ch, 0, 0, 10 + i * 0.2f));  // all within 50
  int far = actorAt(ch, 0, 0, 60);  // beyond the shadow distance
  actorAt(plain, 0, 0, 12);         // not a character
  ASSERT_EQ(scene.Render(camera), 0);
  EXPECT_EQ(countPass(1), 131);
  ASSERT_EQ(scene.ShadowCount(), 128);
  // In drawing order; the 129th near character and the far one get none.
  for (int i = 0; i < 128; ++i) EXPECT_EQ(scene.ShadowActor(i), near[i]);
  for (int i = 0; i < 128; ++i) EXPECT_NE(scene.ShadowActor(i), far);
  // Without the shadow's material no blob can be drawn.
  EXPECT_EQ(scene.RenderShadow(near[0]), -1);
}

TEST_F(SceneRenderTest, DeferredRoomEntriesSetPretranslationsOncePerZoneRun) {
  // Four zones along x, each with its own anchor.
  toolwriters::WorldPlan plan;
  for (int z = 0; z < 4; ++z) {
    plan.zones.emplace_back();
    plan.zones.back().rooms.push_back(roomOf(boxOf(z * 100.0f, -300, -1000, z * 100.0f + 100, 300, 1000)));
    plan.zones.back().anchors = {VIVect3(1000.0f * z, 0, 0)};
  }
  ASSERT_EQ(loadPlan(scene, plan), 0);
  int s = sprite(0);
  static_cast<DrawSprite *>(scene.Sprite(s))->scribble = true;
  int a = actorAt(s, 0, 0, 10);
  ASSERT_EQ(scene.AddDisplayElem(2, -1, s), 0);
  ASSERT_EQ(scene.AddDisplayElem(2, -1, s), 0);
  ASSERT_EQ(scene.AddDisplayElem(-1, a, s), 0);
  ASSERT_EQ(scene.AddDisplayElem(2, -1, s), 0);
  ASSERT_EQ(scene.AddDisplayElem(3, -1, s), 0);
  ASSERT_EQ(scene.RenderDeferredList(camera, 0, 1), 0);
  ASSERT_EQ(countPass(2), 4);  // the room entries only
  // Zone 2's anchors come once for its first run, again after the actor's
  // entry, then zone 3's: relative to the eye at the origin.
  const VIVect3 seen[4] = {VIVect3(2000, 0, 0), kScribbled, VIVect3(2000, 0, 0), VIVect3(3000, 0, 0)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(drawn[i].preTranslation, seen[i]) << i;
  // A room's sprite is drawn with the view's rotation alone.
  EXPECT_EQ(drawn[0].modelView[3].x, 0.0f);
  EXPECT_EQ(drawn[0].modelView[3].w, 1.0f);
  drawn.clear();
  ASSERT_EQ(scene.RenderDeferredList(camera, 1, 0), 0);
  EXPECT_EQ(countPass(2), 1);
}

TEST_F(SceneRenderTest, UISpriteLeavesTheCurrentLightingAlone) {
  int l = scene.CreateStaticLighting(1);
  ASSERT_EQ(scene.StaticLighting(l)->Init(1), 0);
  scene.StaticLighting(l)->colorBuffers[0] = 9;
  for (int result : {0, -1}) {
    int marker = sprite(result);
    scene.SetCurrentStaticLighting(l);
    drawn.clear();
    EXPECT_EQ(scene.RasterUISprite(camera, marker, 1), result < 0 ? -1 : 0);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].colorBuffers, (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(scene.GetCurrentStaticLighting(), l);
    EXPECT_EQ(scene.GetNextColorBuffer(), 9);
  }
  scene.SetCurrentStaticLighting(-1);
}

TEST(SceneDisplayElem, CompareOrdersRoomsThenZoneThenSprite) {
  std::vector<VISceneDisplayElem> v = {{-1, 5, 1}, {2, -1, 7}, {1, -1, 9}, {1, -1, 3}, {-1, 4, 0}};
  std::qsort(v.data(), v.size(), sizeof(VISceneDisplayElem), VISceneDisplayElem::Compare);
  const int wantZone[] = {1, 1, 2, -1, -1}, wantSprite[] = {3, 9, 7, 0, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(v[i].zone, wantZone[i]);
    EXPECT_EQ(v[i].sprite, wantSprite[i]);
  }
  VISceneDisplayElem a{1, -1, 2}, b{1, -1, 2};
  EXPECT_EQ(VISceneDisplayElem::Compare(&a, &b), 0);
}

// An actor whose per-actor copy failed keeps no sprite; drawing and sweeping
// the scene pass it by.
TEST_F(SceneRenderTest, AnActorWithoutItsCopyIsPassedBy) {
  struct NoCopy : VISprite {
    NoCopy() { sphere = VISphere(VIVect3(), 1.0f); }
    int GetInstType(const VIScene &) const override { return 1; }
  };
  int s = scene.AddSprite(new NoCopy, 1);
  EXPECT_EQ(scene.CreateActor(VIVect3(0, 0, 10), VIVect3(), 1.0f, s), -1);
  int a = scene.GetFirstActor();
  ASSERT_NE(a, -1);
  EXPECT_EQ(scene.GetActorSprite(a), -1);
  EXPECT_EQ(scene.Render(camera), 0);
  VICollSphere sweep;
  sweep.Init(VIVect3(0, 0, 0), VIVect3(0, 0, 20), 1.0f);
  VISceneFilter f;
  EXPECT_EQ(scene.Collide(sweep, f), 0);
  EXPECT_EQ(scene.ReleaseActor(a), 0);
}
