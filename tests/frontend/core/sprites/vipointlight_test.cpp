// Point lights, points, stream zones and sound emitters: their markers and
// the clamp of the marker's size, the point's tiny bounds, the stream zone's weight and what
// copies keep.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "frontend/core/sprites/vipointlight.h"
#include "tests/frontend/core/fixtures/scene_fixture.h"
#include "tests/frontend/core/fixtures/sprite_doubles.h"

namespace {

// Owns the log that probe markers write into. The tests read it to see which calls a sprite passed
// on to its marker, in which order and under which matrix.
class MarkerTest : public SceneSpriteTest {
 protected:
  // The probe answers a pick with 1, so a Pick of 1 from the sprite under test can only have come
  // through the marker. The returned handle is what the scene's marker setters take.
  int marker() {
    auto *p = new ProbeSprite(calls, "marker");
    p->pickResult = 1;
    return scene.AddSprite(p, 1);
  }
  std::vector<ProbeCall> calls;
};

// Leaves w out, because the clamp test puts 0.25 in the first row's w and expects it to play no
// part in the length.
float rowLength(const VIVect4 &r) { return std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z); }

// The matrix of a zone seen from a listener standing at p in the zone's own
// space: the zone moved so that p is at the origin.
VIMatrix44 listenerAt(const VIVect3 &p) {
  // Only a translation by -p: for p = (50, 0, 0) a zone centred on its own origin ends up at (-50,
  // 0, 0), 50 away from the listener.
  VIMatrix44 m = identityMatrix();
  m[3] = VIVect4(-p.x, -p.y, -p.z, 1);
  return m;
}

}  // namespace

TEST(VIMarkerSprite, ClampScaleShortensOnlyRowsLongerThanFour) {
  struct Case {
    float x, y, z;  // lengths of the three axis rows
    float wantX;
  };
  // One length above the limit, one exactly on it and one below. The 3 and 0.5 rows show that
  // shorter rows are not stretched to four either.
  for (Case c : {Case{10, 1, 1, 4}, Case{4, 1, 1, 4}, Case{2, 3, 0.5f, 2}}) {
    SCOPED_TRACE(c.x);
    VIMatrix44 m;
    // (0.6, 0.8) has length 1, so the row is c.x long. For 10 it is (6, 8, 0), which the clamp
    // turns into (2.4, 3.2, 0): length 4, and x / y still 0.75.
    m[0] = VIVect4(0.6f * c.x, 0.8f * c.x, 0, 0.25f);
    m[1] = VIVect4(0, c.y, 0, 0);
    m[2] = VIVect4(0, 0, c.z, 0);
    m[3] = VIVect4(50, 60, 70, 1);
    VIMarkerSprite::ClampScale(m);
    EXPECT_FLOAT_EQ(rowLength(m[0]), c.wantX);
    EXPECT_FLOAT_EQ(m[0].x / m[0].y, 0.75f);  // the direction kept
    // Only x, y and z are scaled; scaling the whole row by 0.4 would leave 0.1 here.
    EXPECT_EQ(m[0].w, 0.25f);
    // Compared exactly: a row within the limit has to come back unchanged, not normalised and
    // scaled up again.
    EXPECT_EQ(rowLength(m[1]), c.y);
    EXPECT_EQ(rowLength(m[2]), c.z);
    EXPECT_EQ(m[3], VIVect4(50, 60, 70, 1));
  }
}

TEST_F(MarkerTest, MarkersShowOnlyWhereTheSceneHasOne) {
  struct Kind {
    VISpriteType type;
    void (VIScene::*set)(int);
  };
  // Pairs each sprite type with the scene setter for its marker, so one loop body covers all four
  // kinds.
  const Kind kinds[] = {{VISpritePointLight, &VIScene::SetLightUISprite},
                        {VISpritePoint, &VIScene::SetPointUISprite},
                        {VISpriteStreamAudio, &VIScene::SetStreamAudioUISprite},
                        {VISpriteSound, &VIScene::SetSoundUISprite}};
  int m = marker();
  VIMatrix44 scaled = identityMatrix();
  // Longer than four, so the marker must see 4 here in both the draw and the pick, while the
  // translation in row 3 reaches it unchanged.
  scaled[0] = VIVect4(10, 0, 0, 0);
  scaled[3] = VIVect4(1, 2, 30, 1);
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.type);
    int h = scene.CreateSprite(k.type, 1);
    VISprite &s = *scene.Sprite(h);
    VISceneFilter filter;
    VIPickSegment seg;
    seg.Init(VIVect3(0, 0, 0), VIVect3(0, 0, 50));
    // Runs without a marker first: -1 means none, and then Raster and Pick both return 0 and the
    // probe hears nothing.
    for (bool withMarker : {false, true}) {
      (scene.*k.set)(withMarker ? m : -1);
      calls.clear();
      // Set again on each turn, so the draw starts from the unclamped matrix whatever the turn
      // before left in the renderer.
      raster->SetModelView(scaled);
      EXPECT_EQ(s.Raster(camera, scene, *raster, 1), 0);
      EXPECT_EQ(s.Pick(seg, filter, scene, *raster), withMarker ? 1 : 0);
      if (!withMarker) {
        EXPECT_TRUE(calls.empty());
        continue;
      }
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_EQ(calls[0].what, "raster");
      EXPECT_EQ(calls[0].pass, 1u);
      EXPECT_FLOAT_EQ(calls[0].matrix[0].x, 4.0f);
      EXPECT_EQ(calls[0].matrix[3], scaled[3]);
      EXPECT_EQ(calls[1].what, "pick");
      EXPECT_FLOAT_EQ(calls[1].matrix[0].x, 4.0f);
      // The hit names the marker's handle, not that of the light, point or zone that passed the
      // pick on.
      EXPECT_EQ(filter.hitSprite, m);
    }
    (scene.*k.set)(-1);
  }
}

TEST_F(MarkerTest, PointsAndLightsTakeTheirBounds) {
  int p = scene.CreateSprite(VISpritePoint, 1);
  auto &point = *static_cast<VIPointSprite *>(scene.Sprite(p));
  // The type is stored as the number given; the check at the end reads the 3 back.
  EXPECT_EQ(point.Init(static_cast<VIPointType>(3)), 0);
  // Spelled as bits because the radius is one float step below 0.1f, whose bits end in CD. A
  // radius of 0.1f would fail both checks below.
  const float r = std::bit_cast<float>(0x3DCCCCCCu);
  EXPECT_EQ(r, 0.099999994f);
  EXPECT_LT(point.sphere.radius, 0.1f);
  EXPECT_EQ(point.sphere.radius, r);
  EXPECT_EQ(point.box.min, VIVect3(-r, -r, -r));
  EXPECT_EQ(point.box.max, VIVect3(r, r, r));
  EXPECT_EQ(point.pointType, 3);

  int l = scene.CreateSprite(VISpritePointLight, 1);
  auto &light = *static_cast<VIPointLight *>(scene.Sprite(l));
  // The centre has to be in place before Init, which builds the box as centre plus and minus
  // radius: 1 - 5 = -4 and 1 + 5 = 6 in x.
  light.sphere.centre = VIVect3(1, 2, 3);
  EXPECT_EQ(light.Init(5.0f, VIColor32F(1, 0.5f, 0.25f, 1)), 0);
  EXPECT_EQ(light.sphere.radius, 5.0f);
  EXPECT_EQ(light.box.min, VIVect3(-4, -3, -2));
  EXPECT_EQ(light.box.max, VIVect3(6, 7, 8));
  int copy = light.Copy(scene, raster, nullptr, collide, 0);
  ASSERT_GE(copy, 0);
  EXPECT_EQ(static_cast<VIPointLight *>(scene.Sprite(copy))->colour, VIColor32F(1, 0.5f, 0.25f, 1));
  EXPECT_EQ(scene.Sprite(copy)->box.max, VIVect3(6, 7, 8));
  VICollSphere sphere;
  // The sweep runs along z straight through the light's centre at (1, 2, 3), so the 0 below is not
  // a near miss.
  sphere.Init(VIVect3(1, 2, -10), VIVect3(1, 2, 10), 1.0f);
  VISceneFilter filter;
  EXPECT_EQ(light.Collide(sphere, filter, scene, collide), 0);
  EXPECT_EQ(point.Collide(sphere, filter, scene, collide), 0);
}

TEST_F(MarkerTest, StreamZonesWeighByPriorityThenNearness) {
  auto zone = [&](int priority, const VIBBox &box) {
    int h = scene.CreateSprite(VISpriteStreamAudio, 1);
    auto &z = *static_cast<VIStreamAudioSprite *>(scene.Sprite(h));
    z.Init(box);
    z.SetPriority(priority);
    return &z;
  };
  // The listener 50 from the first zone's centre and 1 from the second's.
  VIStreamAudioSprite *high = zone(1, VIBBox(VIVect3(-100, -100, -100), VIVect3(100, 100, 100)));
  VIStreamAudioSprite *low = zone(0, VIBBox(VIVect3(49, -10, -10), VIVect3(51, 10, 10)));
  VIEmitterQuery q;
  ASSERT_EQ(q.Init(2, VISpriteStreamAudio), 0);
  const VIVect3 listener(50, 0, 0);
  // The caller names the sprite before each query, and the entry is stored under that number.
  q.sprite = 1;
  ASSERT_EQ(high->QueryEmitters(scene, listenerAt(listener), q), 0);
  q.sprite = 2;
  ASSERT_EQ(low->QueryEmitters(scene, listenerAt(VIVect3(51, 0, 0)), q), 0);
  ASSERT_EQ(q.entries.Size(), 2);
  int first = q.entries.Begin();
  // Both keys fit priority + 1 - distance / 10000: 0 + 1 - 0.0001 = 0.9999 and 1 + 1 - 0.005 =
  // 1.995. Entries run from the lowest key up, so the weakest comes first.
  EXPECT_FLOAT_EQ(q.entries.Key(first), 0.9999f);
  EXPECT_EQ(q.entries.Value(first).sprite, 2);
  EXPECT_FLOAT_EQ(q.entries.Key(q.entries.Next(first)), 1.995f);

  // With room for one entry the lower key gives way: the nearer zone, asked second, does not
  // displace the one of higher priority.
  VIEmitterQuery one;
  ASSERT_EQ(one.Init(1, VISpriteStreamAudio), 0);
  one.sprite = 1;
  high->QueryEmitters(scene, listenerAt(listener), one);
  one.sprite = 2;
  low->QueryEmitters(scene, listenerAt(VIVect3(51, 0, 0)), one);
  ASSERT_EQ(one.entries.Size(), 1);
  EXPECT_EQ(one.entries.Value(one.entries.Begin()).sprite, 1);

  struct Case {
    VIVect3 at;
    int priority;
    int result;
    int entries;
  };
  // Being outside is no error, just 0 with no entry. Priority 3 is refused with -1 even though the
  // listener stands at the zone's centre.
  const Case cases[] = {
      {VIVect3(51, 10, 0), 0, 0, 1},  // on a face: inside
      {VIVect3(51.5f, 0, 0), 0, 0, 0},
      {VIVect3(50, 0, 0), 3, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.priority);
    low->SetPriority(c.priority);
    // A fresh query for each case, so the entry counts do not add up.
    VIEmitterQuery cq;
    ASSERT_EQ(cq.Init(4, VISpriteStreamAudio), 0);
    EXPECT_EQ(low->QueryEmitters(scene, listenerAt(c.at), cq), c.result);
    EXPECT_EQ(cq.entries.Size(), c.entries);
  }
  // The listener is inside the zone, but the query asks for another sprite type, so nothing is
  // entered and the result is still 0.
  VIEmitterQuery sounds;
  ASSERT_EQ(sounds.Init(4, VISpriteSound), 0);
  EXPECT_EQ(high->QueryEmitters(scene, listenerAt(listener), sounds), 0);
  EXPECT_EQ(sounds.entries.Size(), 0);
}

TEST_F(MarkerTest, StreamZonesAreCopiedPerPlacementWithTheirPath) {
  int h = scene.CreateSprite(VISpriteStreamAudio, 1);
  auto &z = *static_cast<VIStreamAudioSprite *>(scene.Sprite(h));
  EXPECT_EQ(z.IsLooping(), 1);
  EXPECT_EQ(z.GetInstType(scene), 1);
  const std::string longPath(200, 'p');
  z.SetRelativePathname(longPath.c_str());
  EXPECT_EQ(std::strlen(z.GetRelativePathname()), 127u);
  // Looping starts as 1, so a 0 in the copy shows that the setting was carried over and not just
  // defaulted.
  z.SetLooping(0);
  z.SetPriority(2);
  int actor = scene.CreateActor(VIVect3(0, 0, 20), VIVect3(), 1.0f, h);
  int copy = scene.GetActorSprite(actor);
  // The actor got a sprite of its own instead of sharing h.
  ASSERT_NE(copy, h);
  auto &c = *static_cast<VIStreamAudioSprite *>(scene.Sprite(copy));
  EXPECT_EQ(c.IsLooping(), 0);
  EXPECT_EQ(c.GetPriority(), 2);
  EXPECT_EQ(std::string(c.GetRelativePathname()), longPath.substr(0, 127));
}
