#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <initializer_list>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/light.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/world/world.h"
#include "gamecore/world/world_internal.h"
#include "tests/gamecore/world/world_fixture.h"

namespace {

using toolwriters::WorldWriter;

// World-space planes as the frustum transform leaves them: the ones given
// first, every other plane holding everything.
void setPlanes(FrustumPlane* planes, uint8_t (*signs)[3], std::initializer_list<FrustumPlane> given) {
  for (int i = 0; i < 6; ++i) planes[i] = FrustumPlane{{0, 0, 0}, 1.0f};
  int i = 0;
  for (const FrustumPlane& p : given) planes[i++] = p;
  for (int k = 0; k < 6; ++k)
    for (int a = 0; a < 3; ++a) signs[k][a] = planes[k].n[a] > 0.0f ? 1 : 0;
}

// The camera at the origin looking along +z, its axes the world's.
Matrix34 identityCamera() { return Matrix34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}}; }

class WorldView_ : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    static uint8_t buffer[GLISTSIZE * 8];
    savedStart = gstart;
    savedWrite = glistp;
    gstart = glistp = buffer;
    setPlanes(worldFrustum, frustumNormalSign, {});
    setPlanes(worldClipFrustum, clipFrustumNormalSign, {});
    worldDrawEnable = 1;
    frameNm = drawFrameNm = 100;
  }
  void TearDown() override {
    gstart = savedStart;
    glistp = savedWrite;
    worldSetHalfFrustumMode(0);
    worldSetFarClip(1800.0f);
    worldDrawEnable = 1;
    WorldTest::TearDown();
  }
  uint8_t* savedStart = nullptr;
  uint8_t* savedWrite = nullptr;
};

TEST_F(WorldView_, BoxesAgainstThePlanes) {
  // One plane: x >= 0.
  setPlanes(worldFrustum, frustumNormalSign, {{{1, 0, 0}, 0.0f}});
  struct Case {
    const char* what;
    float box[6];
    int flags, result;
  } cases[] = {
      {"wholly inside", {5, 10, 0, 1, 0, 1}, 0x8000, 0x803F},
      {"near corner on the plane: inside", {0, 10, 0, 1, 0, 1}, 0x8000, 0x803F},
      {"far corner on the plane: still seen", {-10, 0, 0, 1, 0, 1}, 0x8000, 0x803E},
      {"across the plane", {-10, 5, 0, 1, 0, 1}, 0x8000, 0x803E},
      {"wholly outside", {-10, -1, 0, 1, 0, 1}, 0x8000, 0},
      {"marked inside already: not tested", {-10, -1, 0, 1, 0, 1}, 0x803F, 0x803F},
  };
  for (Case& c : cases) {
    EXPECT_EQ(worldClipCubeToFrustum(c.box, c.flags), c.result) << c.what;
    EXPECT_EQ(worldClipCubeToFrustumOnce(c.box), c.flags == 0x803F ? 0 : c.result != 0) << c.what;
  }
  // The clip planes only mark, never reject.
  setPlanes(worldClipFrustum, clipFrustumNormalSign, {{{1, 0, 0}, 0.0f}});
  float outside[6] = {-10, -1, 0, 1, 0, 1};
  EXPECT_EQ(worldClipCubeToClipFrustum(outside, 0x8000), 0x803E);
}

TEST_F(WorldView_, FarClipHalfScreensAndTheScreenMapping) {
  worldSetFarClip(5000.0f);
  EXPECT_EQ(farClip, 1800.0f);
  worldSetFarClip(900.0f);
  EXPECT_EQ(farClip, 900.0f);
  worldSetFarClip(1800.0f);

  Point3 eye = {0, 0, 0};
  Matrix34 turn = identityCamera();
  worldSetViewMatricies(&eye, &turn);
  float left[6] = {-60, -40, -5, 5, 200, 210}, right[6] = {40, 60, -5, 5, 200, 210};
  struct Case {
    int mode;
    bool left, right;
  } cases[] = {{0, true, true}, {1, false, true}, {2, true, false}, {3, false, false}};
  const FrustumPlane stored = viewFrustum[0];
  for (const Case& c : cases) {
    worldSetHalfFrustumMode(c.mode);
    worldTransformFrustum(&worldCameraMatrix);
    EXPECT_EQ(worldClipCubeToFrustumOnce(left), c.left ? 1 : 0) << c.mode;
    EXPECT_EQ(worldClipCubeToFrustumOnce(right), c.right ? 1 : 0) << c.mode;
    EXPECT_EQ(std::memcmp(&viewFrustum[0], &stored, sizeof stored), 0) << "the camera's planes are put back";
  }
  worldSetHalfFrustumMode(0);
  // Beyond the far clip, and nearer than 18: out of view.
  float far[6] = {-5, 5, -5, 5, 1810, 1820}, near[6] = {-5, 5, -5, 5, 10, 17};
  worldTransformFrustum(&worldCameraMatrix);
  EXPECT_EQ(worldClipCubeToFrustumOnce(far), 0);
  EXPECT_EQ(worldClipCubeToFrustumOnce(near), 0);

  Point3 in = {0, 0, 100}, out;
  worldWorldToScreen(&out, &in);
  EXPECT_FLOAT_EQ(out.x, 320.0f);
  EXPECT_FLOAT_EQ(out.y, 240.0f);
  in = {100, 50, 200};
  worldWorldToScreen(&out, &in);
  EXPECT_NEAR(out.x, 100 * 1.82095f / 200 * 320 + 320, 1e-3f);
  EXPECT_NEAR(out.y, 360.0f, 1e-3f);
  EXPECT_FLOAT_EQ(out.z, 200.0f);

  // A precache for another camera leaves this camera's planes.
  FrustumPlane before[6];
  std::memcpy(before, worldFrustum, sizeof before);
  load(WorldWriter{});
  Matrix34 other = {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {500, 20, 30}}};
  worldPrecacheWorld(world, &other);
  EXPECT_EQ(std::memcmp(before, worldFrustum, sizeof before), 0);
}

// Two water tiles in the two halves of a split: the patches they take show
// the order they were drawn in.
WorldWriter splitWater() {
  WorldWriter w;
  addWaterObject(w, {0, 0, 0, 60, 60, 0});
  addWaterObject(w, {100, 0, 0, 160, 60, 0});
  toolwriters::WorldTreeNode root;
  root.leaf = false;
  root.axis = 0;
  root.firstUpper = 20;   // x up to 80
  root.secondLower = 20;  // x from 80
  root.zLow = -15;
  root.zHigh = 195;
  root.water = true;
  toolwriters::WorldTreeNode a, b;
  a.objects = {0};
  b.objects = {1};
  root.children = {a, b};
  w.setTree(root);
  return w;
}

TEST_F(WorldView_, TheWalkVisitsTheSecondChildFirstAndStopsWhenTheListRunsShort) {
  load(splitWater());
  worldAllocateWaterPatches(2);
  worldDrawWorld(world);
  // The first child's object was drawn last: it is the most recent.
  ASSERT_NE(waterList, nullptr);
  EXPECT_EQ(waterList->owner, object(0));
  EXPECT_EQ(waterListBack->owner, object(1));
  EXPECT_EQ(worldLastDrawSucceded, 1);

  // Fewer than 3,000 entries left: nothing more is drawn, and the draw
  // returns as usual.
  worldAllocateWaterPatches(2);
  glistp = gstart + (GLISTSIZE - 2999) * 8;
  worldDrawWorld(world);
  EXPECT_EQ(waterList->owner, nullptr);
  glistp = gstart;

  // Culled halves draw nothing: only x >= 90 is in view.
  worldAllocateWaterPatches(2);
  setPlanes(worldFrustum, frustumNormalSign, {{{1, 0, 0}, -90.0f}});
  worldDrawWorld(world);
  EXPECT_EQ(waterList->owner, object(1));
  EXPECT_EQ(waterListBack->owner, nullptr);
}

TEST_F(WorldView_, TheRequestPassAsksForPagesNotResident) {
  struct Case {
    const char* what;
    int16_t page;
    uint32_t flags;
    int succeeded;
  } cases[] = {
      {"no page", 0, 0, 1},
      {"a page not resident", 1234, 0, 0},
      {"water is never asked for", 1234, 0x80, 1},
  };
  for (const Case& c : cases) {
    WorldWriter w;
    toolwriters::WorldObject o = boxObject({0, 0, 0, 10, 10, 10}, c.flags);
    if (c.flags & 0x80) o.data = toolwriters::waterData({-1, -1, -1, -1});
    o.page = c.page;
    o.textureOffset = 64;
    w.addObject(o);
    load(w);
    for (uint8_t enable : {0, 1}) {
      worldDrawEnable = enable;
      worldDrawWorld(world);
      EXPECT_EQ(worldLastDrawSucceded, c.succeeded) << c.what << " enable " << int{enable};
    }
  }
}

TEST_F(WorldView_, DynamicLightsShareSixteenSlots) {
  WorldWriter w;
  for (int i = 0; i < 17; ++i) {
    toolwriters::WorldObject o;
    o.flags = 0x8000;
    o.box = {0, 0, 0, 1, 1, 1};
    o.translation = {4 * 10 * i, 0, 0};
    toolwriters::WorldLight l;
    l.minRadius = l.maxRadius = 50;
    o.data = toolwriters::lightData(l);
    w.addObject(o);
  }
  load(w);
  for (int i = 0; i < 16; ++i) {
    drawFrameNm = 100 + i;  // light i drawn at frame 100 + i
    EXPECT_EQ(getDynamicLightNumber(object(i)), i);
  }
  drawFrameNm = 200;
  EXPECT_EQ(getDynamicLightNumber(object(16)), 0) << "the slot drawn longest ago";
  EXPECT_EQ(object(0)->runtime & 0x7FFFFFFF, 0u) << "its old owner lets it go";
  EXPECT_EQ(getDynamicLightNumber(object(16)), 0) << "kept while held";
  drawFrameNm = 201;
  EXPECT_EQ(getDynamicLightNumber(object(0)), 1) << "the loser takes the next oldest";
}

TEST_F(WorldView_, LightModes) {
  struct Case {
    const char* what;
    uint16_t mode, lo, hi, period;
    std::vector<float> radii;  // frame by frame
    bool on;
  } cases[] = {
      {"steady", kLightSteady, 40, 90, 0, {40, 40, 40}, true},
      // Period 0: the ends, switching every frame, no ramp.
      {"pulse with period 0", kLightPulse, 40, 90, 0, {90, 40, 90, 40}, true},
      {"pulse ramping", kLightPulse, 40, 90, 5, {80, 70, 60}, true},
      {"blink", kLightBlink, 40, 90, 0, {40, 90, 40}, true},
      {"a radius of 0 is off", kLightSteady, 0, 0, 0, {0, 0}, false},
  };
  for (const Case& c : cases) {
    WorldWriter w;
    toolwriters::WorldObject o;
    o.flags = 0x8000;
    o.box = {0, 0, 0, 1, 1, 1};
    toolwriters::WorldLight l;
    l.mode = c.mode;
    l.minRadius = c.lo;
    l.maxRadius = c.hi;
    l.period = c.period;
    o.data = toolwriters::lightData(l);
    w.addObject(o);
    load(w);
    worldClear();
    for (size_t f = 0; f < c.radii.size(); ++f) {
      frameNm = drawFrameNm = 100 + static_cast<int>(f);
      drawWorldDynamicLight(object(0));
      const Light& light = DynamicLightArray[0].light;
      EXPECT_FLOAT_EQ(light.radius, std::min(c.radii[f], 299.0f)) << c.what << " frame " << f;
      EXPECT_EQ(light.link != nullptr, c.on) << c.what << " frame " << f;
      if (c.on) EXPECT_FLOAT_EQ(light.falloff, 1.0f / (light.radius * light.radius)) << c.what;
    }
    worldClear();
  }
}

TEST_F(WorldView_, EmitterTypesAreSharedAndTheSeventeenthKeepsZero) {
  WorldWriter w;
  for (int i = 0; i < 18; ++i) {
    toolwriters::WorldObject o;
    o.flags = 0x4000;
    o.box = {0, 0, 0, 1, 1, 1};
    toolwriters::WorldEmitter e;
    // Objects 0-15 distinct, 16 new again, 17 the same as 3.
    e.startSize = static_cast<uint16_t>(10 + (i == 17 ? 3 : i));
    o.data = toolwriters::emitterData(e);
    w.addObject(o);
  }
  load(w);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(object(i)->runtime, static_cast<uint32_t>(i)) << i;
  EXPECT_EQ(object(16)->runtime, 0u);
  EXPECT_EQ(object(17)->runtime, 0u) << "once full, even a match is not registered";
}

}  // namespace
