/*
 * Tests trails, which are rings of points that age by ticks, and the lightning bolts drawn with a
 * pair of trails. The fixture first puts the clocks, the random state and the trail pool at known
 * values, since handles, lifetimes and jitter depend on them. Tests then feed a trail points or a
 * whole shape, step it with updateTrails or processLightning, and look straight into the structure
 * behind the handle, which is null once the trail has ended.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/kernel/emath.h"

namespace {

class Trails : public ::testing::Test {
 protected:
  void SetUp() override {
    gamePause = 0;
    frameNm = 100;
    drawFrameNm = 7;
    eRandState = 99;
    initTrails();
  }
  // Copies the live points from tail up to, but not including, head. The mask wraps index 127 back
  // to 0. Coordinates are stored doubled, so they are halved here to match what the callers
  // passed.
  static std::vector<Point3> points(int handle) {
    std::vector<Point3> out;
    Trail* t = trailOf(handle);
    if (!t) return out;
    for (int i = t->tail; i != t->head; i = (i + 1) & 127)
      out.push_back(Point3{t->points[i].x / 2.0f, t->points[i].y / 2.0f, t->points[i].z / 2.0f});
    return out;
  }
};

TEST_F(Trails, PointsAgeOutAndEmptyTrailsEnd) {
  // The width is kept as a quarter, 40 / 4 = 10, and the lifetime in ticks of a fiftieth of a
  // second, 0.2 * 50 = 10.
  int h = P_StartTrail(1, 40, 0.2f, 0, 255, 255, 255, 255);  // 10 ticks
  ASSERT_NE(h, 0);
  EXPECT_EQ(trailOf(h)->lifetime, 10);
  EXPECT_EQ(trailOf(h)->width, 10);
  std::vector<int> counts;
  for (int i = 0; i < 30; ++i) {
    P_ExtendTrail(h, Point3{static_cast<float>(i), 0, 0});
    counts.push_back(trailPointCount(trailOf(h)));
    updateTrails();
  }
  for (int i = 12; i < 30; ++i) EXPECT_TRUE(counts[i] == 10 || counts[i] == 11) << i << " " << counts[i];
  // A point outlives as many updates as the lifetime has ticks and goes on the next one. With 10
  // ticks the last point, and the trail with it, ends on update 11.
  int updates = 1;  // the loop's last update came after the last point
  while (trailOf(h)) {
    updateTrails();
    ++updates;
  }
  EXPECT_EQ(updates, 11);

  // Started and not extended before the next update: gone.
  int g = P_StartTrail(0, 4, 1, 0, 0, 0, 0, 0);
  updateTrails();
  EXPECT_EQ(trailOf(g), nullptr);

  // Frozen and clock-stopped trails keep their points.
  int f = P_StartTrail(0, 4, 0.02f, TRAIL_FROZEN, 0, 0, 0, 0);
  int s = P_StartTrail(0, 4, 0.02f, TRAIL_CLOCK_STOPPED, 0, 0, 0, 0);
  P_ExtendTrail(f, Point3{1, 1, 1});
  P_ExtendTrail(s, Point3{1, 1, 1});
  for (int i = 0; i < 50; ++i) updateTrails();
  EXPECT_EQ(trailPointCount(trailOf(f)), 1);
  EXPECT_EQ(trailPointCount(trailOf(s)), 1);

  // The ring keeps two entries free; swoosh pairs age out together.
  int r = P_StartTrail(0, 4, 10, TRAIL_SWOOSH, 0, 0, 0, 0);
  for (int i = 0; i < 200; ++i) P_ExtendTrail(r, Point3{0, 0, 0});
  EXPECT_EQ(trailPointCount(trailOf(r)), 126);
  P_HideTrail(r);
  P_ExtendSwoosh(r, Point3{0, 0, 0}, Point3{0, 0, 10}, 0.5f);
  EXPECT_EQ(trailOf(r)->points[1].stamp, 127);
  // 0.04 s is two ticks. The first pair survives two updates, which leaves 4 points with the
  // second pair; the third update takes both its points at once.
  P_SetTrailLifetime(r, 0.04f);
  updateTrails();
  P_ExtendSwoosh(r, Point3{0, 0, 0}, Point3{0, 0, 10}, 1.0f);
  updateTrails();
  EXPECT_EQ(trailPointCount(trailOf(r)), 4);
  updateTrails();
  EXPECT_EQ(trailPointCount(trailOf(r)), 2);
}

TEST_F(Trails, HandlesRunOutAndGoStale) {
  std::vector<int> handles;
  for (int i = 0; i < kTrails; ++i) handles.push_back(P_StartTrail(0, 4, 1, 0, 0, 0, 0, 0));
  // The low byte of a handle is the slot and the bits above it a sequence number, so slot 0 with
  // sequence 1 gives 256.
  EXPECT_EQ(handles[0], 1 << 8);
  EXPECT_EQ(P_StartTrail(0, 4, 1, 0, 0, 0, 0, 0), 0);
  // The next start reuses slot 3 under a new sequence number. The old handle no longer matches it,
  // so calls through that handle must leave the new trail alone.
  P_DeleteTrail(handles[3]);
  int again = P_StartTrail(0, 4, 1, 0, 0, 0, 0, 0);
  EXPECT_EQ(again & 0xFF, 3);
  P_ExtendTrail(handles[3], Point3{1, 2, 3});  // stale
  EXPECT_EQ(trailPointCount(trailOf(again)), 0);
  P_SetTrailColor(handles[3], 1, 2, 3, 4);
  EXPECT_EQ(trailOf(again)->colour[0], 0);

  // Only the sequence modulo 256 is kept: trail 0 at a sequence of 512 reads as failure.
  initTrails();
  trailSequenceNm = 512;
  EXPECT_EQ(P_StartTrail(0, 4, 1, 0, 0, 0, 0, 0), 0);
}

TEST_F(Trails, ShapesAndTheirDegenerateCases) {
  int h = P_StartTrail(0, 4, 1, TRAIL_FROZEN, 255, 255, 255, 255);
  // The 200 points asked for are cut to 120, which stays below the ring's 126, and the clock moves
  // on one tick per point.
  P_CircleTrail(h, Point3{100, 100, 0}, Point3{0, 0, 1}, 50, 200);
  std::vector<Point3> ring = points(h);
  ASSERT_EQ(ring.size(), 120u);
  for (const Point3& p : ring) EXPECT_NEAR(std::hypot(p.x - 100, p.y - 100), 50, 1.0f);
  EXPECT_EQ(trailOf(h)->clock, 120);

  int s = P_StartTrail(0, 4, 1, TRAIL_FROZEN | TRAIL_SWOOSH, 255, 255, 255, 255);
  // Six steps store six pairs, so band[2] is the inner point of the second pair. At a quarter turn
  // a step, the fifth pair falls on the first again.
  P_RevolveTrail(s, Point3{0, 0, 0}, Point3{0, 0, 1}, Point3{10, 0, 0}, Point3{20, 0, 0}, 6);
  std::vector<Point3> band = points(s);
  ASSERT_EQ(band.size(), 12u);
  EXPECT_NEAR(band[2].y, 10 * std::sin(2 * M_PI / 4), 0.6f);  // a quarter turn per step for n = 6
  EXPECT_EQ(trailOf(s)->lifetime, 6);

  Point3 path[3] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}};
  // The 20 points replace the circle's 120. Two segments share the 20 steps, ten each, so
  // curve[10] sits on the middle control point.
  P_SplineTrail(h, path, 3, 0, 1, 20);
  std::vector<Point3> curve = points(h);
  EXPECT_EQ(curve.size(), 20u);
  EXPECT_EQ(trailOf(h)->lifetime, 20);
  EXPECT_NEAR(curve[0].x, 0, 0.5f);
  EXPECT_NEAR(curve[10].x, 100, 0.5f);
  Point3 pos, dir;
  P_GetSplineTrailPos(path, 3, 0.5f, &pos, &dir);
  EXPECT_NEAR(pos.x, 100, 1e-3);
  EXPECT_NEAR(pos.y, 0, 1e-3);
  EXPECT_GT(dir.x, 0);
  EXPECT_GT(dir.y, 0);

  // Too few points or too short a life leave an empty or finite trail, never a division by zero.
  for (int n : {0, 1, 2}) {
    // The trail still holds 12 points at the first pass, so a count of 0 shows that a refused
    // shape also clears it.
    P_RevolveTrail(s, Point3{0, 0, 0}, Point3{0, 0, 1}, Point3{10, 0, 0}, Point3{20, 0, 0}, n);
    EXPECT_EQ(trailPointCount(trailOf(s)), 0) << n;
    EXPECT_GE(trailOf(s)->lifetime, 1);
  }
  P_CircleTrail(h, Point3{0, 0, 0}, Point3{0, 0, 1}, 5, 0);
  EXPECT_EQ(trailPointCount(trailOf(h)), 0);
  P_SplineTrail(h, path, 1, 0, 1, 20);
  EXPECT_EQ(trailPointCount(trailOf(h)), 0);
  P_SplineTrail(h, path, 3, 0, 1, 1);  // fewer steps than segments
  EXPECT_EQ(trailPointCount(trailOf(h)), 0);
  EXPECT_GE(trailOf(h)->lifetime, 1);
  // 0.01 s is half a tick; lifetimes are raised to at least 1, also when set later.
  int quick = P_StartTrail(0, 4, 0.01f, 0, 0, 0, 0, 0);
  EXPECT_EQ(trailOf(quick)->lifetime, 1);
  P_SetTrailLifetime(quick, 0);
  EXPECT_EQ(trailOf(quick)->lifetime, 1);
}

// ---- lightning --------------------------------------------------------------------------
TEST_F(Trails, BoltsLiveWhileMovedAndEndAfterwards) {
  int b = P_StartLightning(Point3{0, 0, 0}, Point3{100, 0, 0}, 8, 9, 10, 2, 0x80FF8040u);
  ASSERT_NE(b, 0);
  EXPECT_EQ(bolt[0].depth, 5);
  Trail* a = trailOf(bolt[0].trailA);
  ASSERT_NE(a, nullptr);
  // The colour word is unpacked from its low byte up: 0x40, 0x80, 0xFF, then 0x80 in colour[3].
  EXPECT_EQ(a->colour[0], 0x40);
  EXPECT_EQ(a->colour[2], 0xFF);
  EXPECT_EQ(a->colour[3], 0x80);
  EXPECT_EQ(a->flags, TRAIL_FROZEN | TRAIL_ADDITIVE);

  std::vector<bool> live;
  for (int f = 1; f <= 14; ++f) {
    frameNm = 100 + f;
    ++drawFrameNm;
    processLightning();
    live.push_back(P_LightningIsLive(b));
  }
  // Started at 100: drawn through frame 110, ended at 111.
  for (int f = 1; f <= 14; ++f) EXPECT_EQ(live[f - 1], f <= 10) << f;
  EXPECT_EQ(trailOf(bolt[0].trailA), nullptr);

  b = P_StartLightning(Point3{0, 0, 0}, Point3{100, 0, 0}, 8, 3, 10, 2, 0xFFFFFFFFu);
  frameNm = 200;
  // Moving the bolt starts its life afresh from frame 200: it lives through 202 and is ended at
  // 203.
  P_MoveLightning(b, Point3{0, 0, 0}, Point3{50, 0, 0}, 64, 40);
  EXPECT_EQ(trailOf(bolt[0].trailB)->colour[3], 64);
  EXPECT_EQ(trailOf(bolt[0].trailB)->width, 10);
  for (int f = 201; f <= 203; ++f) {
    frameNm = f;
    processLightning();
    EXPECT_EQ(P_LightningIsLive(b), f <= 202 ? 1 : 0) << f;
  }
  P_MoveLightning(b, Point3{0, 0, 0}, Point3{50, 0, 0}, 64, 40);  // stale: nothing
}

TEST_F(Trails, BoltJitterComesFromTheFrameAndTheBolt) {
  int b0 = P_StartLightning(Point3{0, 0, 0}, Point3{320, 0, 0}, 8, 5, 20, 4, 0xFFFFFFFFu);
  int b1 = P_StartLightning(Point3{0, 0, 0}, Point3{320, 0, 0}, 8, 5, 20, 4, 0xFFFFFFFFu);
  ASSERT_NE(b1, 0);
  gamePause = 1;  // the kinks hold still, so only the jitter changes
  // Drawing must not consume the shared random state, or the game's random sequence would depend
  // on how often bolts are drawn.
  uint32_t before = eRandState;
  frameNm = 101;
  drawFrameNm = 9;  // odd: trail A
  processLightning();
  EXPECT_EQ(eRandState, before);
  std::vector<Point3> first = points(bolt[0].trailA), other = points(bolt[1].trailA);
  // Halving the line six times makes 64 pieces with 63 points between them; the ends are not
  // stored. The first point is thus near 320 / 64 = 5.
  ASSERT_EQ(first.size(), 63u);
  EXPECT_EQ(trailPointCount(trailOf(bolt[0].trailB)), 0);
  EXPECT_NEAR(first.front().x, 320.0 / 64, 20);
  EXPECT_NEAR(first.back().x, 320 - 320.0 / 64, 20);
  for (size_t i = 1; i < first.size(); ++i) EXPECT_LT(first[i - 1].x, first[i].x + 40);
  bool differs = false;
  for (size_t i = 0; i < first.size(); ++i) differs = differs || first[i].y != other[i].y;
  EXPECT_TRUE(differs);
  processLightning();  // the same frame again: the same jitter
  std::vector<Point3> again = points(bolt[0].trailA);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].y, again[i].y);
  frameNm = 102;
  drawFrameNm = 10;
  processLightning();
  std::vector<Point3> next = points(bolt[0].trailB);
  differs = false;
  for (size_t i = 0; i < first.size(); ++i) differs = differs || first[i].y != next[i].y;
  EXPECT_TRUE(differs);
  (void)b0;
}

TEST_F(Trails, TwentyBoltsAtMostAndNeverHalfStarted) {
  int started = 0;
  for (int i = 0; i < 21; ++i) started += P_StartLightning(Point3{0, 0, 0}, Point3{1, 0, 0}, 4, 1, 1, 1, 0) != 0;
  EXPECT_EQ(started, 20);
  initTrails();
  // One slot is left free while a bolt needs two trails, so its second trail fails after the first
  // has been taken.
  for (int i = 0; i < kTrails - 1; ++i) P_StartTrail(0, 4, 1, TRAIL_FROZEN, 0, 0, 0, 0);
  EXPECT_EQ(P_StartLightning(Point3{0, 0, 0}, Point3{1, 0, 0}, 4, 1, 1, 1, 0), 0);
  EXPECT_NE(P_StartTrail(0, 4, 1, 0, 0, 0, 0, 0), 0);  // the trail it took was given back
}

}  // namespace
