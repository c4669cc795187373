// The title background's overlay: the glow, the flocks and their wing beat,
// as the blits they make.
#include "frontend/core/fx/visplashfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frontend/core/base/vitimer.h"
#include "tests/frontend/core/fixtures/fx_fixture.h"

namespace {

// Side of the square sheet in texels; it turns the 0 to 1 texture coordinates of a blit back into
// texels.
constexpr int kSheet = 128;

// One blit as its fan shows it: screen pixel and sheet texel of the upper
// left corner, size in texels, alpha.
struct Blit {
  int x, y, sx, sy, w, h;
  float alpha;
};

// Runs the overlay against a painted sheet and turns the packets of each call back into blits, so
// tests compare pixels and texels with the module's own tables.
class SplashTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    if (HasFatalFailure()) return;
    // Must come before the init, which looks the sheet up in the dictionary by this name. Plain
    // white is enough because the tests read vertices and not texels.
    sheet = paintedSurface(kSheet, kSheet, [](int, int) { return 0xFFFFFFFFu; }, "Bird_Animation.tga");
    ASSERT_EQ(VISplashFxInit(raster, &dictionary), 0);
  }
  void TearDown() override {
    // This also runs after a test that has already freed the module, so a second call must be
    // harmless.
    VISplashFxFree();
    EffectsTest::TearDown();
  }

  // Runs one call of the effect and returns its blits in drawing order, the glow first and then
  // the birds. With draw 0 the state advances and the list is empty.
  std::vector<Blit> process(int draw) {
    markNow();
    raster->Begin2D();
    EXPECT_EQ(VISplashFxProcess(draw), 0);
    raster->End2D();
    std::vector<Blit> out;
    for (const ImmPacket &p : packets()) {
      EXPECT_EQ(p.v.size(), 4u);
      Blit b;
      // Undoes the mapping of a 640 by 512 screen to -1 to 1, including the half-pixel offset. A
      // coordinate of 0.1546875 gives 49.5 + 320 - 0.5 = 369. The y axis is flipped, hence the
      // subtraction on the next line.
      b.x = static_cast<int>(std::lround(p.v[0].p[0] * 320.0f + 320.0f - 0.5f));
      b.y = static_cast<int>(std::lround(256.0f - p.v[0].p[1] * 256.0f - 0.5f));
      b.sx = static_cast<int>(std::lround(p.v[0].uv[0] * kSheet));
      b.sy = static_cast<int>(std::lround(p.v[0].uv[1] * kSheet));
      // Vertex 2 of the fan is the corner opposite vertex 0, so the difference of their texture
      // coordinates is the size.
      b.w = static_cast<int>(std::lround(p.v[2].uv[0] * kSheet)) - b.sx;
      b.h = static_cast<int>(std::lround(p.v[2].uv[1] * kSheet)) - b.sy;
      b.alpha = p.v[0].c[3];
      out.push_back(b);
    }
    return out;
  }
  // A flock in flight, placed by hand.
  static void flying(int size, int path, float terp, int anim) {
    VISplashFxState &s = VISplashFxGetState();
    // A delay of -1 means that a flock is in the air; zero or more would be a pause.
    s.sNextFlockDelay = -1;
    s.sFlockSize = size;
    s.sFlockPath = path;
    s.sFlockTerp = terp;
    s.sFlockTrans = 0.0f;
    s.anim_frame = anim;
    for (int i = 0; i < 4; ++i) {
      s.sFlockOffset[i][0] = s.sFlockOffset[i][1] = 0.0f;
      // Birds 1 and 3 are the big ones, which use the second set of seven rows in the frame table.
      s.sBirdSize[i] = i & 1;
    }
    // No time has passed at the next call, so the wings are drawn at exactly the given counter.
    s.sLastAnimTime = VITimer::GetTime();
  }
  static void expectRow(const Blit &b, int row) {
    const VISplashRect &r = sBirdFrame[row];
    EXPECT_EQ(b.sx, r.x) << row;
    EXPECT_EQ(b.sy, r.y) << row;
    EXPECT_EQ(b.w, r.w) << row;
    EXPECT_EQ(b.h, r.h) << row;
  }

  int sheet = -1;
};

}  // namespace

TEST_F(SplashTest, AFlockStartsUnseenAndFliesFromTheNextCall) {
  VISplashFxState &s = VISplashFxGetState();
  hostSrand(99);
  VISplashFxReset();
  // Read before the call, because the replay below needs the counter from which the glow started.
  int glowBefore = s.glow_frame;
  std::vector<Blit> first = process(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].x, kVISplashGlowX);
  EXPECT_EQ(first[0].y, kVISplashGlowY);
  EXPECT_EQ(first[0].w, 27);
  EXPECT_EQ(first[0].h, 25);
  EXPECT_EQ(first[0].alpha, 1.0f);
  EXPECT_EQ(s.sNextFlockDelay, -1);
  // The flock as the replayed generator makes it (after the glow's draw when
  // its counter passed a step).
  hostSrand(99);
  // The glow counter moves by 66 a call and costs one random draw when it passes 256: from 190 it
  // reaches 256 and draws nothing, from 191 it does. Missing that draw would shift every number
  // after it.
  if (glowBefore + 66 > 256) hostRand();
  int size = (hostRand() & 3) + 1;
  int path = hostRand() % 3;
  struct Bird {
    int big;
    float ox, oy;
  } birds[4];
  // The order of the draws must match the module's: size of the bird, x, then y. The raw offsets
  // run from -31 to 32, which gives -37.2 to 38.4 across and -15.5 to 16 down.
  for (int i = 0; i < size; ++i) {
    birds[i].big = hostRand() & 1;
    birds[i].ox = static_cast<float>((hostRand() & 63) - 31) * 1.2f;
    birds[i].oy = static_cast<float>((hostRand() & 63) - 31) * 0.5f;
  }
  // These stop the test on a mismatch, before size and path are used to check the birds one by
  // one.
  ASSERT_EQ(s.sFlockSize, size);
  ASSERT_EQ(s.sFlockPath, path);
  std::vector<Blit> second = process(1);
  ASSERT_EQ(second.size(), 1u + static_cast<size_t>(size));
  const float *p = sFlockPathInfo[path];
  for (int i = 0; i < size; ++i) {
    const Blit &b = second[1 + static_cast<size_t>(i)];
    EXPECT_EQ(b.x, static_cast<int>(p[0] + birds[i].ox)) << i;
    EXPECT_EQ(b.y, static_cast<int>(p[1] + birds[i].oy + 16.0f)) << i;
    EXPECT_FLOAT_EQ(b.alpha, 0.04f);
    // The beat has 12 steps of 256 counts, but the table has 7 rows for each size, so steps 7 to
    // 11 run back through rows 5 to 1. A big bird at step 9 uses row 7 + 3 = 10.
    int f = (s.anim_frame / 256 + 5 * i) % 12;
    expectRow(b, birds[i].big * 7 + (f >= 7 ? 12 - f : f));
  }
}

TEST_F(SplashTest, WingFramesFoldBackAndBirdsAreFiveFramesApart) {
  // 1792 / 256 = 7, the first step that folds back.
  flying(2, 0, 0.0f, 1792);
  std::vector<Blit> b = process(1);
  ASSERT_EQ(b.size(), 3u);
  expectRow(b[1], 0 * 7 + 5);  // frame 7 folds back to 5
  expectRow(b[2], 1 * 7 + 0);  // 7 + 5 = 12, frame 0
  // Birds drift within the flock.
  EXPECT_FLOAT_EQ(VISplashFxGetState().sFlockOffset[1][0], 0.11f);
  // The first bird stays put in the flock while the second has already moved.
  EXPECT_EQ(VISplashFxGetState().sFlockOffset[0][0], 0.0f);
}

TEST_F(SplashTest, PathTwoRunsFromTheRightToBeyondTheLeftEdge) {
  flying(1, 2, 0.0f, 0);
  std::vector<Blit> b = process(1);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1].x, 369);
  EXPECT_EQ(b[1].y, 183);
  flying(1, 2, 0.999f, 0);
  b = process(1);
  EXPECT_LE(b[1].x, -199);
  // A flight that reaches its end pauses for 100 to 227 calls.
  flying(1, 2, 1.0f, 0);
  process(0);
  VISplashFxState &s = VISplashFxGetState();
  // The generator is not seeded in this test, so the pause is checked by its range.
  EXPECT_GE(s.sNextFlockDelay, 100);
  EXPECT_LE(s.sNextFlockDelay, 227);
  int delay = s.sNextFlockDelay;
  process(0);
  EXPECT_EQ(s.sNextFlockDelay, delay - 1);
}

TEST_F(SplashTest, NotDrawingAdvancesTheSameAndTheGlowStaysInItsImages) {
  VISplashFxState &s = VISplashFxGetState();
  VISplashFxReset();
  // A copy, since s refers to the module's live state; both runs are started from it.
  const VISplashFxState start = s;
  std::vector<VISplashFxState> ends;
  std::vector<int> next;
  for (int draw : {1, 0}) {
    s = start;
    hostSrand(4242);
    // Low and high start at the opposite ends, so they finish at 0 and 2 only if the glow really
    // visits both images.
    int low = 2, high = 0, previous = s.sGlowStep, drawn = 0;
    for (int call = 0; call < 700; ++call) {
      // 40 ms between calls: a crossing takes about 340 of them.
      s.sLastAnimTime = VITimer::GetTime() - 40;
      drawn += static_cast<int>(process(draw).size());
      EXPECT_LE(std::abs(s.sGlowStep - previous), 1);
      previous = s.sGlowStep;
      low = std::min(low, s.sGlowStep);
      high = std::max(high, s.sGlowStep);
      ASSERT_GE(s.anim_frame, 0);
      ASSERT_LT(s.anim_frame, 3072);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 2);
    // The glow alone makes 700 blits in 700 calls, so a larger count shows that birds were drawn
    // too.
    EXPECT_EQ(drawn > 700, draw == 1);
    ends.push_back(s);
    // The next number of the generator is equal in both runs only if they used it equally often.
    next.push_back(hostRand());
  }
  const VISplashFxState &a = ends[0], &b = ends[1];
  EXPECT_EQ(a.glow_frame, b.glow_frame);
  EXPECT_EQ(a.sGlowStep, b.sGlowStep);
  EXPECT_EQ(a.sGlowDir, b.sGlowDir);
  EXPECT_EQ(a.anim_frame, b.anim_frame);
  EXPECT_EQ(a.sNextFlockDelay, b.sNextFlockDelay);
  EXPECT_EQ(a.sFlockSize, b.sFlockSize);
  EXPECT_EQ(a.sFlockPath, b.sFlockPath);
  EXPECT_EQ(a.sFlockTerp, b.sFlockTerp);
  EXPECT_EQ(a.sFlockTrans, b.sFlockTrans);
  EXPECT_EQ(a.sFlockOffset[1][0], b.sFlockOffset[1][0]);
  EXPECT_EQ(next[0], next[1]);
}

TEST_F(SplashTest, AClockThatRunsBackKeepsTheWingsInTheTable) {
  flying(4, 1, 0.5f, 100);
  // The last time lies 1000 ms ahead, so the elapsed time is negative and the counter drops by
  // 4000.
  VISplashFxGetState().sLastAnimTime = VITimer::GetTime() + 1000;
  std::vector<Blit> b = process(1);
  ASSERT_EQ(b.size(), 5u);
  // 100 - 4000 = -3900; one turn of 3072 would still leave it negative, two give 2244, which is
  // step 8.
  EXPECT_EQ(VISplashFxGetState().anim_frame, (100 - 4000 + 2 * 3072) % 3072);
}

TEST_F(SplashTest, TheSheetIsFoundByNameAndLetGo) {
  VISplashFxState &s = VISplashFxGetState();
  EXPECT_EQ(s.sBirdTex, sheet);
  EXPECT_EQ(raster->Surface(sheet)->resource.refCount, 1);
  // A second reference keeps the surface alive through the free, so its count can still be read
  // and seen to fall from 2 to 1.
  raster->ShareSurface(sheet);
  VISplashFxFree();
  EXPECT_EQ(s.sBirdTex, -1);
  EXPECT_EQ(raster->Surface(sheet)->resource.refCount, 1);
  // Nothing to draw with: the state still advances.
  EXPECT_TRUE(process(1).empty());
  VIDictionary empty;
  s.sNextFlockDelay = 5;
  // The empty dictionary has no sheet, so the init fails and leaves the marker value 5 in place.
  EXPECT_EQ(VISplashFxInit(raster, &empty), -1);
  EXPECT_EQ(s.sBirdTex, -1);
  EXPECT_EQ(s.sNextFlockDelay, 5);  // not reset
}
