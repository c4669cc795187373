// The surf of a "wave" line: the shore table each wavelet gets at
// construction, the run's wavelets, froth, the push on creatures standing
// deep in the water, the restart of a wave, and the lines that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gamecore/graphics/particle.h"
#include "gamecore/objects/wavemaker.h"
#include "gamecore/world/line.h"
#include "tests/gamecore/creatures1/creatures_fixture.h"
#include "tests/support/host_capture.h"

namespace {

using creaturetests::Dummy;

bool splash(int n) { return (splashInfoBits[n >> 5] >> (n & 31)) & 1u; }

class WaveMakers : public creaturetests::Creatures {
 protected:
  void SetUp() override {
    Creatures::SetUp();
    // Counts left by earlier tests' particle stores would pass for live ones.
    for (ParticleDef* d : {&waveMainParticle, &waveMainAlternate, &waveRandomFoam, &waveTrail, &waveSplashBig,
                           &waveSplashSmall, &waveFroth})
      d->live = 0;
    P_Init();
    ground.reset();  // the void: no ground, no water, unless a test loads the shore
    waveFirstTime = 1;
  }
  void TearDown() override {
    P_Clear();
    Creatures::TearDown();
  }
  // The shore: a wave line from (-360, 100) to (440, 100) running its surf
  // toward -y over a bed 24 below the water. Its first wavelets start on
  // dry land; from x -320 the surf meets a rock rising 20 above the water at
  // y -140, from x 40 a flat beach level with the water; beyond x 400 there
  // is no ground at all.
  void loadShore() {
    toolwriters::WorldWriter w;
    addGround(w, -400, 60, -320, 140, 0);
    addGround(w, -320, -140, 400, 140, -24);
    addGround(w, -320, -300, 40, -140, 20);
    addGround(w, 40, -300, 400, -140, 0);
    addWaterObject(w, {-400, -300, 0, 480, 140, 8});
    ground = std::make_unique<TestWorld>(w);
    addLine({"p=-360,100,0", "p=440,100,0"});
  }
  // A line named "wave" through the points given ("p=x,y,z"), open unless closed.
  void addLine(std::vector<std::string> points, bool closed = false, const char* name = "wave") {
    std::vector<std::string> t = {std::string("name=") + name};
    if (!closed) t.push_back("continous=0");
    t.push_back("pcount=" + std::to_string(points.size()));
    for (std::string& p : points) t.push_back(p);
    Tags& list = tags(t);
    gameLineAdd({0, 0, 0}, 0, list.list());
  }
  WaveMaker* make() { return static_cast<WaveMaker*>(waveMakerCreate({0, 0, 0}, 0, tags({"name=wave"}).list())); }
  // One frame: a fresh particle store, the run, the frame counter on.
  void frame(WaveMaker* w) {
    P_Clear();
    w->msg_run();
    ++frameNm;
  }
};

// ---- construction ----------------------------------------------------------------------------

TEST_F(WaveMakers, EachWaveletKnowsHowFarItsShoreIsAndHowSteep) {
  loadShore();
  WaveMaker* w = make();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->waterHeight, 0.0f);
  EXPECT_EQ(waveCountWavelets(w->line), 48);
  EXPECT_EQ(w->restartCount, 5) << "4.8 rounded";
  EXPECT_EQ(w->curlSpeed, 1430);
  EXPECT_TRUE(w->flags & kObjPassable);
  struct Case {
    int n;
    int range;
    bool steep;
    const char* what;
  } cases[] = {
      {0, 0, false, "starts on the shore"},
      {10, 10, true, "the rock rises 20 above the water"},
      {30, 10, false, "the beach lies level with the water"},
      {47, 0, false, "no shore within 254 steps"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(waveRange[c.n], c.range) << c.what;
    EXPECT_EQ(splash(c.n), c.steep) << c.what;
  }
  delete w;
}

TEST_F(WaveMakers, WaveletsAreCounted17ApartAndTheRestartCountRounds) {
  struct Case {
    std::vector<std::string> points;
    int wavelets;  // at construction
    int restart;
    int walked;    // spray particles of the first run: every wavelet the run walks
  } cases[] = {
      {{"p=0,0,0", "p=34,0,0"}, 3, 0, 2},          // an exact multiple of 17 walks one fewer
      {{"p=0,0,0", "p=0,0,0", "p=34,0,0"}, 3, 0, 2},  // a segment of no length carries none
      {{"p=0,0,0", "p=68,0,0"}, 5, 1, 4},           // 0.5 rounds away from zero
      {{"p=0,0,0", "p=221,0,0"}, 14, 1, 13},
      {{"p=0,0,0", "p=238,0,0"}, 15, 2, 14},        // 1.5
      {{"p=0,0,0", "p=240,0,0"}, 15, 2, 15},
  };
  for (Case& c : cases) {
    gameLineClear();
    addLine(c.points);
    WaveMaker* w = make();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(waveCountWavelets(w->line), c.wavelets) << c.points.back();
    EXPECT_EQ(w->restartCount, c.restart) << c.points.back();
    for (int n = 0; n < c.wavelets; ++n) EXPECT_EQ(waveRange[n], 0) << "no shore anywhere";
    frame(w);
    // Without a shore every wavelet comes back as spray from the first frame.
    EXPECT_EQ(waveTrail.live, c.walked) << c.points.back();
    EXPECT_EQ(waveMainParticle.live + waveMainAlternate.live, 0) << "no crest";
    delete w;
  }
}

// A closed square of side 170 (10 wavelets walked a side): listed one way its
// corners move out and the sides grow, the other way in and they shrink.
TEST_F(WaveMakers, GrownSegmentsSpaceTheirWaveletsWiderShrunkOnesShowOnlyEvenOnes) {
  struct Case {
    std::vector<std::string> points;
    int frames;
    int shown;
  } cases[] = {
      {{"p=0,0,0", "p=170,0,0", "p=170,170,0", "p=0,170,0"}, 1, 40},
      {{"p=0,0,0", "p=170,0,0", "p=170,170,0", "p=0,170,0"}, 60, 40},  // longer sides, no more wavelets
      {{"p=0,0,0", "p=0,170,0", "p=170,170,0", "p=170,0,0"}, 14, 40},  // ratio still above 0.75
      {{"p=0,0,0", "p=0,170,0", "p=170,170,0", "p=170,0,0"}, 16, 20},  // below: the odd ones are skipped
  };
  for (Case& c : cases) {
    gameLineClear();
    addLine(c.points, true);
    WaveMaker* w = make();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(waveCountWavelets(w->line), 44);
    for (int f = 0; f < c.frames; ++f) frame(w);
    EXPECT_EQ(waveTrail.live, c.shown) << c.points[1] << " after " << c.frames;
    delete w;
  }
}

// ---- the wave's life -------------------------------------------------------------------------

TEST_F(WaveMakers, AWaveRestartsOnlyWhenNothingIsShownAndFewWaveletsStillRun) {
  addLine({"p=0,0,0", "p=170,0,0"});
  struct Case {
    Point3 viewCentre;
    int frames;
    int waveTime;
    const char* what;
  } cases[] = {
      {{0, 0, 0}, 136, 136, "spray still comes back"},
      {{0, 0, 0}, 137, 0, "every wavelet has run out: the next wave starts"},
      {{5000, 0, 0}, 100, 100, "out of view, but enough wavelets still run"},
      {{5000, 0, 0}, 137, 0, "out of view and run out"},
  };
  for (const Case& c : cases) {
    worldViewCenter = c.viewCentre;
    WaveMaker* w = make();
    for (int f = 0; f < c.frames; ++f) frame(w);
    EXPECT_EQ(w->waveTime, c.waveTime) << c.what;
    EXPECT_EQ(w->curlAngle, static_cast<int16_t>(1430 * c.frames)) << "the curl turns every frame";
    delete w;
  }
  worldViewCenter = {0, 0, 0};
}

TEST_F(WaveMakers, FrothGathersOneInFourOnSteepShoresAndOneInNineElsewhere) {
  loadShore();
  WaveMaker* w = make();
  int steep = 0;
  for (int n = 0; n < 48; ++n) steep += splash(n);
  ASSERT_GT(steep, 10);
  long froth = 0;
  const int frames = 400;  // through run-out and restarts
  for (int f = 0; f < frames; ++f) {
    frame(w);
    froth += waveFroth.live;
  }
  const double expected = frames * (steep / 4.0 + (48 - steep) / 9.0);
  EXPECT_NEAR(froth, expected, expected * 0.08);
  delete w;
}

// Flat froth chance on a shrinking square: thinned wavelets froth as well.
TEST_F(WaveMakers, ThinnedWaveletsFrothToo) {
  addLine({"p=0,0,0", "p=0,170,0", "p=170,170,0", "p=170,0,0"}, true);
  WaveMaker* w = make();
  for (int f = 0; f < 16; ++f) frame(w);
  long froth = 0;
  for (int f = 0; f < 300; ++f) {
    w->waveTime = 16;  // held thinned
    frame(w);
    froth += waveFroth.live;
  }
  EXPECT_NEAR(froth, 300 * 40 / 9.0, 300 * 40 / 9.0 * 0.12);
  delete w;
}

TEST_F(WaveMakers, CrestsPushCreaturesStandingDeepEvery16FramesStaggered) {
  loadShore();
  struct Case {
    int wavelet;
    float z;
    uint32_t flags;
    int pushedAt;  // frameNm of the push; -1 never
  } cases[] = {
      {10, -20.0f, 0, 6},   // (frameNm + 10) mod 16
      {11, -20.0f, 0, 5},   // the next wavelet checks a frame earlier
      {10, -10.0f, 0, -1},  // based only 10 below the crest
      {10, -20.0f, kObjPassable, -1},
  };
  for (const Case& c : cases) {
    frameNm = 0;
    WaveMaker* w = make();
    Dummy* d = new Dummy({-360.0f + 17.0f * c.wavelet, 86.0f, c.z});
    d->radius = 2.0f;
    d->pos.z = c.z;
    d->flags |= c.flags;
    objectUpdateInGrid(d);
    int pushedAt = -1;
    for (int f = 0; f < 40; ++f) {
      d->hurtForce = 0.0f;
      const int at = frameNm;
      frame(w);
      if (d->hurtForce != 0.0f && pushedAt < 0) {
        pushedAt = at;
        EXPECT_EQ(d->hurtForce, 82.0f);
        EXPECT_NEAR(d->hurtYaw, iatan2(-1.0f, 0.0f), 1500) << "along the surf";
      }
    }
    EXPECT_EQ(pushedAt, c.pushedAt) << c.wavelet << " " << c.z;
    delete d;
    delete w;
  }
}

TEST_F(WaveMakers, TheCrestCurlsSpraysSplashesOnceAndComesBack) {
  loadShore();
  WaveMaker* w = make();
  // Wavelet 10 meets the rock 240 ahead: it splashes in the frame its travel
  // passes 225, big (56 particles a steep wavelet), and shows spray after 240.
  int bigSplashFrames = 0, crestFrames = 0;
  for (int f = 1; f <= 130; ++f) {
    frame(w);
    if (waveSplashBig.live > 0) {
      ++bigSplashFrames;
      EXPECT_EQ(waveSplashBig.live % 56, 0);
    }
    crestFrames += waveMainParticle.live + waveMainAlternate.live > 0;
  }
  EXPECT_EQ(bigSplashFrames, 1) << "every steep wavelet starts 240 from its rock";
  EXPECT_GT(crestFrames, 100);
  delete w;
}

TEST_F(WaveMakers, TheDescriptionsAreAppliedAgainOnTheFirstRunOnly) {
  addLine({"p=0,0,0", "p=34,0,0"});
  WaveMaker* w = make();
  const ParticleDef kept = waveFroth;
  waveFroth.gravity = 99.0f;
  frame(w);
  EXPECT_EQ(waveFroth.gravity, kept.gravity);
  EXPECT_EQ(waveFirstTime, 0);
  waveFroth.gravity = 99.0f;
  frame(w);
  EXPECT_EQ(waveFroth.gravity, 99.0f);
  waveFroth.gravity = kept.gravity;
  delete w;
}

// ---- lines ------------------------------------------------------------------------------------

TEST_F(WaveMakers, TwoWaveLinesBothMakersUseTheFirst) {
  addLine({"p=0,0,0", "p=34,0,0"});
  addLine({"p=2000,0,0", "p=2100,0,0"});
  WaveMaker* a = make();
  WaveMaker* b = make();
  EXPECT_EQ(a->line, gameLineGetPtr(0));
  EXPECT_EQ(b->line, gameLineGetPtr(0));
  delete a;
  delete b;
}

TEST_F(WaveMakers, LinesTheTablesCannotHoldMakeNoWaveMaker) {
  std::vector<std::string> many;
  for (int i = 0; i < 51; ++i) many.push_back("p=" + std::to_string(i * 20) + ",0,0");
  struct Case {
    std::vector<std::string> points;
    const char* logged;  // null: made
  } cases[] = {
      {{}, "no line named \"wave\""},
      {many, "wave line of 51 points refused"},
      {{"p=0,0,0", "p=68000,0,0"}, "wave line of 4001 wavelets refused"},
      {{"p=0,0,0", "p=67983,0,0"}, nullptr},
  };
  for (Case& c : cases) {
    gameLineClear();
    if (!c.points.empty()) addLine(c.points);
    LogCapture log;
    const int before = blockGetNmFree();
    GameObject* w = make();
    if (c.logged) {
      EXPECT_EQ(w, nullptr) << c.logged;
      EXPECT_TRUE(log.contains(c.logged)) << log.text();
      EXPECT_EQ(blockGetNmFree(), before);
    } else {
      EXPECT_NE(w, nullptr);
      delete w;
    }
  }
}

// The factory builds the surf right after a "wave" line, and only then.
TEST_F(WaveMakers, TheFactoryMakesOneForAWaveLine) {
  GameObject* made = createByName(const_cast<char*>("Line"), {0, 0, 0}, 0,
                                  tags({"name=wave", "continous=0", "pcount=2", "p=0,0,0", "p=34,0,0"}).list());
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<WaveMaker*>(made), nullptr);
  EXPECT_EQ(createByName(const_cast<char*>("Line"), {0, 0, 0}, 0,
                         tags({"name=path", "pcount=2", "p=0,0,0", "p=34,0,0"}).list()),
            nullptr);
  delete made;
}

}  // namespace
