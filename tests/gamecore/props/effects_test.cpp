// The effect kit, the short-lived effect objects, the creature and weapon
// effects, the light props, gore and ice, and the small decorative objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/core.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/script.h"
#include "gamecore/props/eyeball.h"
#include "gamecore/props/fxcreature.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/props/fxweapon.h"
#include "gamecore/props/gore.h"
#include "gamecore/props/lightprops.h"
#include "gamecore/world/world.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/test_world.h"
#include "tools/writers/bytes.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/sample/fx_pieces.h"

namespace {

// The brightness a bolt's trails were last given, -1 for no live bolt.
int boltAlpha(int handle) {
  // A handle is matched against live bolts only. The brightness is the fourth colour component of
  // the bolt's first trail, and a live bolt whose first trail can no longer be looked up also ends
  // in -1.
  for (const Bolt& b : bolt)
    if (b.live && b.handle == handle)
      if (const Trail* t = trailOf(b.trailA)) return t->colour[3];
  return -1;
}

// Goes by dynamic type, so objects of a class derived from T count too. It sees just the run
// lists: an object that was never put on one, or has left it, counts as 0 even while it exists.
template <class T>
int countOf() {
  // The callback captures nothing, so it reaches the counter through static storage. The reset on
  // the next line is what keeps one call's total out of the next.
  static int n;
  n = 0;
  objectIterateRunLists([](GameObject* o) { n += dynamic_cast<T*>(o) != nullptr; });
  return n;
}

// Gives each test the same starting point: fresh particles and trails, a fixed frame number, blood
// switched on and both random states at known values. Tests build models and lumps through the
// helpers and step time with run(), then measure what changed.
class Effects : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    P_Init();
    initTrails();
    frameNm = 1000;
    levelFlags = 0;
    g_BloodLevel = 1;
    worldViewCenter = {0, 0, 0};
    // The two random states get different fixed seeds. Tests save one or the other and compare it
    // afterwards to show which stream an effect draws from.
    eRandState = 12345;
    syncRandState = 777;
  }
  void TearDown() override {
    // Blood goes back to 0 and the level flags are cleared before the base class tears down, so a
    // test that changed either leaves nothing behind.
    g_BloodLevel = 0;
    levelFlags = 0;
    ObjectsTest::TearDown();
  }
  // A model of n shadow points along z with the given raw radius.
  _modelHeader* model(int n, int radius = 0x0A00) {
    toolwriters::ModelWriter w(1);
    w.setChunk(0, 0, {});
    std::vector<toolwriters::ModelShadowPoint> points;
    // Points lie 10 apart starting at the origin: model(4) has them at z 0, 10, 20 and 30, and
    // model(1) has a single point and so no length at all.
    for (int i = 0; i < n; ++i) points.push_back({{0, 0, static_cast<float>(10 * i)}, radius, 0});
    // With n of 0 the shadow point section is not written at all, which is how a test gets a model
    // without points.
    if (n) w.setShadowPoints(points);
    toolwriters::Bytes b = w.build();
    // The built bytes are a local that ends with this function, so they are copied into allocated
    // memory and initialised in place. The returned header is the start of that same block.
    void* p = memAlloc(static_cast<int>(b.size()), "test model");
    std::memcpy(p, b.data(), b.size());
    modelInitModel(p, static_cast<int>(b.size()), "test.vif");
    return static_cast<_modelHeader*>(p);
  }
  // A lump of models, read where the console would hold them: in main memory.
  static void addModelLump(const char* name, const toolwriters::LumpWriter& w) {
    const toolwriters::Bytes image = w.build();
    // The image is a local as well, so the lump is registered on a copy that outlives the call.
    void* at = memAlloc(static_cast<int>(image.size()), name);
    std::memcpy(at, image.data(), image.size());
    lumpAdd(at, name, static_cast<int>(image.size()));
  }
  static void run(int frames, GameObject* o = nullptr) {
    for (int i = 0; i < frames; ++i) {
      // The frame number rises after the objects have run, so the first pass sees the number the
      // caller left. From 1000, run(3) runs objects at 1000, 1001 and 1002 and returns at 1003.
      runObjectsTask();
      ++frameNm;
    }
  }
};

// ---- hit effects ------------------------------------------------------------------------------

TEST_F(Effects, HitEffectIdsSpawnTheirParticlesOrNothing) {
  HitParticles& hp = fxHitParticles();
  struct Case {
    int id;
    int blood;
    Point3 at;
    ParticleDef* def;
    int count;
  } cases[] = {{0, 0, {0, 0, 0}, &hitParticleBlood, 0},    {1, 0, {0, 0, 0}, &hitParticleBigBlood, 0},
               {0, 1, {0, 0, 0}, &hitParticleBlood, 300},  {9, 0, {0, 0, 0}, &hp.hitParticleEcto, 300},
               {2, 1, {0, 0, 0}, &fxDust, 150},            {2, 1, {481, 0, 0}, &fxDust, 0},
               {8, 1, {0, 0, 0}, &hp.hitParticleSnowHit, 300},        {10, 1, {0, 0, 0}, &hp.hitParticleIce1, 80},
               {11, 1, {0, 0, 0}, &hp.onyxSparkParticle, 5},       {17, 1, {0, 0, 0}, &hp.bubbleParticle, 1}};
  // The table pairs each id with the particle it should raise. Ids 0 and 1 give nothing at blood
  // level 0 while id 9 still gives its 300, and the dust of id 2 appears at the view centre but
  // not 481 units from it.
  for (const Case& c : cases) {
    P_Init();
    g_BloodLevel = c.blood;
    const int before = P_LiveParticles(c.def);
    addEffect(c.id, c.at);
    EXPECT_EQ(P_LiveParticles(c.def) - before, c.count) << "id " << c.id;
  }
  // Ids outside 0 to 18 do nothing at all.
  const uint32_t state = eRandState;
  // 19 and -1 are the nearest ids on either side of the valid range. An unchanged cosmetic state
  // shows that neither call drew a random number from it.
  addEffect(19, {0, 0, 0});
  addEffect(-1, {0, 0, 0});
  EXPECT_EQ(eRandState, state);
}

TEST_F(Effects, FiresOfIdFiveAreTheSameOnTwoConsolesAndComeFarAway) {
  // Seeds the synchronised state, sets off one effect and returns the positions of its fires in
  // run-list order. Calling it twice with one seed stands for two consoles that share that state.
  auto fires = [&](uint32_t seed) {
    syncRandState = seed;
    addEffect(5, {5000, 5000, 0});  // far from the camera: fires all the same
    std::vector<Point3> at;
    // The callback can't capture the local vector, so a static pointer carries it across and is
    // aimed at the new vector on every call.
    static std::vector<Point3>* out;
    out = &at;
    objectIterateRunLists([](GameObject* o) {
      if (auto* f = dynamic_cast<Fire*>(o)) out->push_back(f->pos);
    });
    // Without this the second call would also collect the first call's fires, and the sizes would
    // differ.
    objectClear();
    return at;
  };
  const uint32_t cosmetic = eRandState;
  const auto a = fires(99), b = fires(99);
  ASSERT_GE(a.size(), 3u);
  // The sizes must match before the loop indexes both lists. The positions are then compared
  // exactly, with no tolerance, because equal seeds should give identical results.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].x == b[i].x && a[i].y == b[i].y && a[i].z == b[i].z);
  EXPECT_EQ(eRandState, cosmetic) << "only the synchronised state is stepped";
}

TEST_F(Effects, ExplosionCountsHoldToTheirPoints) {
  struct Case {
    float size;
    // The expected totals are 44 plus 40 for each point. Size 2 gives 32 points, so 44 + 1280 =
    // 1324; size 0.01 gives no points and leaves 44; size 20 is held at kExplosionPoints.
    int particles;
  } cases[] = {{2.0f, 44 + 40 * 32}, {0.01f, 44}, {20.0f, 44 + 40 * kExplosionPoints}};
  for (const Case& c : cases) {
    P_Init();
    const int before = P_LiveParticles(&ballParticle) + P_LiveParticles(&trailParticle);
    makeExplosion({0, 0, 0}, c.size);
    // The particle pool may drop some of a large burst; never more than asked.
    EXPECT_LE(P_LiveParticles(&ballParticle) + P_LiveParticles(&trailParticle) - before, c.particles) << c.size;
    // The exact count is asked only of the two small sizes. The largest burst is checked against
    // its upper bound alone.
    if (c.size < 3.0f) {
      EXPECT_EQ(P_LiveParticles(&ballParticle) + P_LiveParticles(&trailParticle) - before, c.particles) << c.size;
    }
  }
}

TEST_F(Effects, ClearingTheLevelRestoresTheDefaultDust) {
  // The dust is first set to other values. The check that the custom and restored colours differ
  // then proves that the clear changed something, so the comparison below can't pass on dust that
  // was never altered.
  fxUpdateDust(1, 2, 3, 4, 5, 6, 7, 8);
  const ParticleDef custom = fxDust;
  fxClear();
  ParticleDef expected;
  setParticleDef(&expected, 92, 90, 64, 34, 92, 85, 64, 0, 20.6f, 9.5f, -5.0f, 2, 0, 2, nullptr);
  EXPECT_FALSE(custom.colour[0] == fxDust.colour[0] && custom.colour[3] == fxDust.colour[3]);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fxDust.colour[i], expected.colour[i]);
    EXPECT_EQ(fxDust.colourDelta[i], expected.colourDelta[i]);
  }
}

TEST_F(Effects, AFireLivesAHundredFramesWithItsAlphaCurve) {
  struct Case {
    // The argument is the life left, counting down from 100. Alpha rises by 3 a frame to 60,
    // holds, then falls by 3: at 90 left it is (100 - 90) * 3 = 30, at 81 it is 57, and at 19 it
    // is 19 * 3 = 57.
    int life, alpha;
  } cases[] = {{100, 0}, {90, 30}, {81, 57}, {80, 60}, {20, 60}, {19, 57}, {1, 3}};
  for (const Case& c : cases) EXPECT_EQ(Fire::alphaAt(c.life), c.alpha) << c.life;
  new Fire({0, 0, 0});
  // Ninety-nine runs must leave the fire in place and the hundredth must remove it, which pins the
  // lifetime to the exact frame.
  run(99);
  EXPECT_EQ(countOf<Fire>(), 1);
  run(1);
  EXPECT_EQ(countOf<Fire>(), 0);
}

// ---- short-lived objects ----------------------------------------------------------------------

TEST_F(Effects, LightEffectsEndOnTheirFrameAndPassAlphaThroughNegatives) {
  struct Case {
    float seconds;
    // Seconds become frames at 50 a second, rounded down with a least value of 1: 0.35 s is 17.5
    // and gives 17, while 0 s still gives one frame.
    int frames;
  } cases[] = {{0.0f, 1}, {0.35f, 17}};
  for (const Case& c : cases) {
    auto* l = new LightEffect({0, 0, 0}, 128, 100, 78, -32, 0, 0, 0, 0, 168, 60, 1.0f, c.seconds, nullptr, 0);
    EXPECT_EQ(l->endFrame, frameNm + c.frames);
    ++frameNm;  // made during a frame, first run on the next
    // Made at frame F with 17 frames, the light ends at F + 17. Its first run is at F + 1, so 16
    // runs reach F + 16 with the light still there, and the next one removes it.
    run(c.frames - 1);
    EXPECT_EQ(countOf<LightEffect>(), 1);
    // The one-frame light has not run yet at this point, so its colours say nothing about the
    // fade.
    if (c.frames > 1) {
      EXPECT_LT(l->light.colour[3], 0) << "alpha runs through negatives unclamped";
      EXPECT_GE(l->light.colour[0], 0);
    }
    run(1);
    EXPECT_EQ(countOf<LightEffect>(), 0);
  }
  // An owner that dies mid-way leaves the light where it last was.
  auto* owner = make(1, {100, 0, 0});
  auto* l = new LightEffect({0, 0, 0}, 255, 155, 0, -32, 0, 0, 0, 0, 216, 120, 1.0f, 1.0f, owner, 0);
  run(2);
  EXPECT_EQ(l->light.position.x, 100.0f);
  // The owner moves and is deleted with no run in between, so the light can't have seen 150.
  // Staying at 100 shows that it keeps the position taken on its last run with an owner.
  owner->pos.x = 150.0f;
  delete owner;
  run(2);
  EXPECT_EQ(l->owner(), nullptr);
  EXPECT_EQ(l->light.position.x, 100.0f);
  EXPECT_EQ(countOf<LightEffect>(), 1);
}

TEST_F(Effects, FlyingTextFadesForTwentyFiveFramesAndCopiesBounded) {
  char text[] = "1234567890123456789";
  auto* t = new FlyingText({0, 0, 0}, text, 1, 0, 0, 0, nullptr);
  // Nineteen characters go in and nine are kept, followed by the terminator.
  EXPECT_STREQ(t->text, "123456789");
  run(1);
  EXPECT_EQ(t->alpha, 125);
  // With the run above this makes 24, after which the text must still exist. The 25th run removes
  // it.
  run(23);
  EXPECT_EQ(countOf<FlyingText>(), 1);
  run(1);
  EXPECT_EQ(countOf<FlyingText>(), 0);
  // Behind the eye (w <= 0) the text is not placed.
  auto* u = new FlyingText({0, 0, 0}, nullptr, 0, 0, 0, 0, nullptr);
  // A null text pointer is accepted and shows up as useWide being 1.
  EXPECT_EQ(u->useWide, 1);
  // An all-zero view matrix gives w = 0 for every point, which is the exact edge of the w <= 0
  // case.
  std::memset(&worldViewMatrix, 0, sizeof worldViewMatrix);
  int x, y;
  EXPECT_FALSE(u->screenPlace(&x, &y));
}

TEST_F(Effects, GlowingShaftFadeInWinsThenDrops) {
  auto* s = new GlowingShaft({0, 0, 0}, 40, 255, 255, 255);
  EXPECT_FLOAT_EQ(s->fade(), 0.0f);
  // Of 40 frames 29 have passed, so the fade-in still decides and gives 29/30, although the time
  // left alone would give 11/30. One frame later 30 have passed and the value drops to 10/30.
  s->remaining = 11;
  EXPECT_FLOAT_EQ(s->fade(), 29.0f / 30.0f);
  s->remaining = 10;
  EXPECT_FLOAT_EQ(s->fade(), 10.0f / 30.0f);
  // The recall marker makes its cylinder and is never run.
  auto* r = new RecallEffect({0, 0, 0});
  // The cylinder is on a run list and ends by itself within the 80 runs. The marker is on none, so
  // no run can end it and the test deletes it by hand.
  EXPECT_EQ(countOf<GlowingCylinder>(), 1);
  EXPECT_EQ(countOf<RecallEffect>(), 0);
  run(80);
  EXPECT_EQ(countOf<GlowingCylinder>(), 0);
  delete r;
}

TEST_F(Effects, UnseenPropsRunThirtyOneFramesAfterTheirLastDraw) {
  auto* spout = new WaterSpout({0, 0, 0}, 0);
  auto* lamp = new Lamp({0, 0, 0});
  for (GameObject* o : {static_cast<GameObject*>(spout), static_cast<GameObject*>(lamp)}) o->msg_draw();
  // Both were drawn at frame 1000. The runs at 1000 to 1030 keep them awake, and the run at 1031
  // puts them to sleep: the spout clears its active flag, while the lamp leaves the run list.
  run(31);
  EXPECT_EQ(spout->active, 1);
  EXPECT_EQ(lamp->onRunList, 1);
  run(1);
  EXPECT_EQ(spout->active, 0);
  EXPECT_EQ(lamp->onRunList, 0);
  const int water = waterSpoutParticles().waterParticle.live;
  run(5);
  EXPECT_EQ(waterSpoutParticles().waterParticle.live, water) << "dormant while unseen";
  spout->msg_draw();
  EXPECT_EQ(spout->active, 1);
  // A torch is not on the run list until its first draw.
  auto* torch = new Torch({0, 0, 0}, nullptr, 0);
  EXPECT_EQ(torch->onRunList, 0);
  torch->msg_draw();
  EXPECT_EQ(torch->onRunList, 1);
}

// ---- creature effects -------------------------------------------------------------------------

TEST_F(Effects, CreatureEffectsKeepTheSynchronisedStateAndHandDegenerateModels) {
  _modelHeader* m = model(4);
  FxCreatureState fx;
  AnimationState* anim = nullptr;
  const uint32_t sync = syncRandState;
  // Many passes on consecutive frames give the effects' random and timed branches a chance to run.
  // The synchronised state must come out untouched by all of them.
  for (int i = 0; i < 500; ++i) {
    fxRunCreatureFire(m, anim, {0, 0, 0}, 0, &fx, 1.0f, 1.0f, 0.0f, 0);
    fxRunCreatureShock(m, anim, {0, 0, 0}, 0, &fx, 1.0f, 1.0f, 0.0f, 0x5e808080);
    ++frameNm;
  }
  EXPECT_EQ(syncRandState, sync);
  // Scale 0: no fire particles in either pass.
  const int fire = cFireParticle.live + cSmokeParticle.live;
  fxRunCreatureFire(m, anim, {0, 0, 0}, 0, &fx, 1.0f, 0.0f, 0.0f, 0);
  EXPECT_EQ(cFireParticle.live + cSmokeParticle.live, fire);
  // Level 8 draws as 1: brightness 94 on the kept bolts.
  initTrails();
  // Bolts left over from the loop above are marked dead, so the brightness found below can only
  // come from the new state.
  for (Bolt& b : bolt) b.live = 0;
  FxCreatureState strong;
  fxRunCreatureShock(m, anim, {0, 0, 0}, 0, &strong, 8.0f, 1.0f, 0.0f, 0x5e808080);
  // A few frames: bolts that are not moved on stay live here, so the pool
  // must not run dry before one is kept.
  for (int i = 0; i < 4; ++i) fxRunCreatureShock(m, anim, {0, 0, 0}, 0, &strong, 8.0f, 1.0f, 0.0f, 0x5e808080);
  bool bright = false;
  for (const FxCreatureState::Bolt& b : strong.bolt) {
    // One bolt at 94 is enough, whereas every slot must hold a handle other than 0.
    bright = bright || boltAlpha(static_cast<int>(b.lightning)) == 94;
    EXPECT_NE(b.lightning, 0u);
  }
  EXPECT_TRUE(bright);
  // No shadow points: the crust and the glow emit nothing, and nothing divides by zero.
  _modelHeader* bare = model(0);
  fxRunCreatureIce(bare, anim, {0, 0, 0}, 0, &fx, 0, 1.0f, 0.0f);
  EXPECT_EQ(countOf<IceChunk>(), 0);
  // A count larger than the points has step 0: the sound only.
  fxCreatureToIce(m, anim, {0, 0, 0}, 0, &fx, 9.0f, 1.0f, 0.0f);
  EXPECT_EQ(countOf<LooseIceChunk>(), 0);
}

TEST_F(Effects, GlowRampsInAndHoldsWithoutSecondsToDivideBy) {
  auto* c = new Creature({0, 0, 0}, 0, nullptr, 10.0f, nullptr);
  _modelHeader* m = model(1);
  const int16_t tint[4] = {0, 128, 0, 64}, halo[4] = {100, 100, 100, 100};
  fxRunCreatureGlow(c, m, nullptr, {0, 0, 0}, 0, nullptr, 0, 1.0f, 0.0f, tint, halo, 0, 1.0f, 0);
  // The target is 100 and the ramp is one second of 50 frames, so each frame adds 100 / 50 = 2.
  EXPECT_FLOAT_EQ(c->glowColor[0], 2.0f);
  c->glowColor[1] = 150.0f;  // above its target: mode 0 sets the target at once
  fxRunCreatureGlow(c, m, nullptr, {0, 0, 0}, 0, nullptr, 0, 1.0f, 0.0f, tint, halo, 0, 1.0f, 0);
  EXPECT_FLOAT_EQ(c->glowColor[1], 100.0f);
  // Here the ramp time is 0 seconds. The first component went 0, 2, 4 over the two calls before,
  // and it must stay at 4 instead of taking a step divided by zero.
  fxRunCreatureGlow(c, m, nullptr, {0, 0, 0}, 0, nullptr, 0, 1.0f, 0.0f, tint, halo, 0, 0.0f, 0);
  EXPECT_TRUE(std::isfinite(c->glowColor[0]) && std::isfinite(c->glowTint[1]));
  EXPECT_FLOAT_EQ(c->glowColor[0], 4.0f);
  delete c;
}

// ---- weapon effects ---------------------------------------------------------------------------

class WeaponEffects : public Effects {
 protected:
  item::description item(int id, int value) { return fxItemWithAttribute(id, value, value, 0); }
};

TEST_F(WeaponEffects, AStillShockSwordCracklesAtItsLevel) {
  _modelHeader* sword = model(3);
  struct Case {
    float level;
    int brightness;
  } cases[] = {{1.0f, 94}, {0.5f, 47}};
  for (const Case& c : cases) {
    P_Init();
    initTrails();
    item::description it = item(24, 5);
    fxWeaponState st;
    Matrix34 m;
    matMakeTransYaw(&m, {0, 0, 0}, 0);
    // The first call gives the state a previous matrix. The second, with the same place and yaw,
    // sees a weapon that has not moved, and only its particles are counted.
    fxRunWeapon(&it, sword, &st, {0, 0, 0}, 0, nullptr, nullptr, c.level, 0, 0, 1.0f, nullptr);
    const int before = lightningSwordParticle.live;
    fxRunWeapon(&it, sword, &st, {0, 0, 0}, 0, nullptr, nullptr, c.level, 0, 0, 1.0f, nullptr);
    EXPECT_EQ(lightningSwordParticle.live - before, 8) << c.level;
    ASSERT_NE(st.lightning, 0u);
    // Brightness follows the level, 94 * 0.5 = 47, while the eight particles of a still blade do
    // not.
    EXPECT_EQ(boltAlpha(static_cast<int>(st.lightning)), c.brightness) << c.level;
  }
  // A shock slot of value 0 draws nothing and clears the handle.
  item::description dull = item(24, 0);
  fxWeaponState st;
  // A handle from earlier is put in by hand, so that finding 0 afterwards shows it was cleared and
  // not merely never set.
  st.lightning = 5;
  fxRunWeapon(&dull, sword, &st, {0, 0, 0}, 0, nullptr, nullptr, 1.0f, 0, 0, 1.0f, nullptr);
  EXPECT_EQ(st.lightning, 0u);
}

TEST_F(WeaponEffects, SwingsStartTrailsAndSmearBlood) {
  _modelHeader* sword = model(3);
  item::description it = item(1, 1);
  fxWeaponState st;
  // A new swing after a still frame starts a trail without a middle pair.
  fxRunWeapon(&it, sword, &st, {0, 0, 0}, 0, nullptr, nullptr, 1.0f, 0, 0, 1.0f, nullptr);
  ++frameNm;
  fxRunWeapon(&it, sword, &st, {0, 0, 0}, 0, nullptr, nullptr, 1.0f, 1, 0, 1.0f, nullptr);
  EXPECT_NE(st.trail, 0u);
  EXPECT_EQ(st.swingFrames, 1);
  // Blood level 0: five drip frames count down without particles.
  g_BloodLevel = 0;
  st.bloodKind = 1;
  st.bloodDrips = 5;
  const int blood = particleWeaponBlood.live;
  // The weapon moves one unit along x each frame, so this is a real swing. The drips still count
  // from 5 to 0, which shows that the countdown does not depend on blood being drawn.
  for (int i = 0; i < 5; ++i) {
    ++frameNm;
    fxRunWeapon(&it, sword, &st, {static_cast<float>(i), 0, 0}, 0, nullptr, nullptr, 1.0f, 1, 0, 1.0f, nullptr);
  }
  EXPECT_EQ(st.bloodDrips, 0);
  EXPECT_EQ(particleWeaponBlood.live, blood);
  // A thrown weapon's first frame only records its matrix.
  fxWeaponState thrown;
  Matrix34 m;
  matMakeTransYaw(&m, {40, 0, 0}, 0);
  const int trails = thrown.trail;
  fxRunWeapon(&it, sword, &thrown, {0, 0, 0}, 0, nullptr, nullptr, 0.0f, 0, 0, 1.0f, &m);
  // The 40 comes from the matrix passed last, not from the position argument, which is 0. The
  // translation sits in row 3.
  EXPECT_EQ(thrown.lastMatrix.m[3][0], 40.0f);
  EXPECT_EQ(static_cast<int>(thrown.trail), trails);
}

TEST_F(WeaponEffects, ZeroCountsAndZeroLengthBladesEmitOnlyFiniteValues) {
  _modelHeader* sword = model(3);
  // Level 0.5 and a still weapon: the shock count c is 0; a still swing gives
  // no frost mist (k = 0); a blade of no length smears no blood.
  item::description shock = item(24, 5), cold = item(22, 5);
  fxWeaponState st;
  // Both items share one state, so the cold weapon starts from what the shock weapon left there.
  for (item::description* it : {&shock, &cold}) {
    for (int i = 0; i < 3; ++i) {
      // The swing argument is 1 but place and yaw stay the same from call to call: a swing that
      // covers no distance, which is where a division by length or movement would show.
      fxRunWeapon(it, sword, &st, {0, 0, 0}, 0, nullptr, nullptr, 0.5f, 1, 0, 1.0f, nullptr);
      ++frameNm;
    }
  }
  st.bloodKind = 1;
  st.bloodDrips = 5;
  const int shockBefore = lightningSwordParticle.live;
  fxRunWeapon(&shock, sword, &st, {0, 0, 0}, 0, nullptr, nullptr, 0.5f, 1, 0, 1.0f, nullptr);
  EXPECT_EQ(lightningSwordParticle.live - shockBefore, 8) << "c is 0: the eight still particles only";
  // A frame that smears nothing still uses up one drip.
  EXPECT_EQ(st.bloodDrips, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(st.lastMatrix.m[i][j]));
}

// ---- props, gore and ice ----------------------------------------------------------------------

TEST_F(Effects, TorchesBurnPlayersEveryTenthFrameButNotFirepots) {
  struct Case {
    int kind;
    int hurts;
  } cases[] = {{1, 1}, {4, 1}, {5, 1}, {2, 0}, {3, 0}};
  for (const Case& c : cases) {
    auto* torch = new Torch({0, 0, 0}, nullptr, c.kind);
    auto* player = make(7);
    player->flags |= kObjPlayer;
    // The frame number moves on with every contact. Ten frames in a row hold exactly one tenth
    // frame wherever they start, so a burning torch hurts once.
    for (int f = 0; f < 10; ++f, ++frameNm) torch->msg_collision(player);
    EXPECT_EQ(player->hurtCount, c.hurts) << c.kind;
    // A loaded torch regains its kind's flags.
    int32_t saved;
    EXPECT_EQ(torch->msg_save(&saved), 4);
    // The flags are cleared by hand first, so that finding kObjNoBlock set after the load proves
    // the load restored it. Firepots, kinds 2 and 3, carry it too although they do no harm.
    torch->flags &= ~(kObjPassable | kObjNoBlock);
    EXPECT_EQ(torch->msg_load(&saved, 4), 4);
    EXPECT_EQ((torch->flags & kObjNoBlock) != 0, c.kind >= 1 && c.kind <= 5);
    delete player;
    delete torch;
  }
}

TEST_F(Effects, AnIceSheetBurstsIntoEverySecondPartOnceBroken) {
  // The whole sheet is a single part and the broken one has five, so taking every second part
  // gives 0, 2 and 4.
  toolwriters::ModelWriter chunks(5), sheet(1);
  for (int c = 0; c < 5; ++c) chunks.setChunk(0, c, {});
  sheet.setChunk(0, 0, {});
  toolwriters::LumpWriter lump;
  lump.add("icesheet.vif", sheet.build());
  lump.add("icesheetchunks.vif", chunks.build());
  // Models are read where the console would hold them: in main memory.
  const toolwriters::Bytes image = lump.build();
  void* at = memAlloc(static_cast<int>(image.size()), "ice lump");
  std::memcpy(at, image.data(), image.size());
  lumpAdd(at, "icesheet.lmp", static_cast<int>(image.size()));
  char names[5][24] = {"icesheet.lmp", "icesheet.vif", "icesheet.tex", "icesheetchunks.vif", "icesheetchunks.tex"};
  // The state has to be 0 before the sheet is made, since makeIce returns null once it reads as
  // broken.
  scriptSetGameState("iceSheetBroken", 0);
  GameObject* ice = makeIce({0, 0, 0}, 0, names[0], names[1], names[2], names[3], names[4]);
  ASSERT_NE(ice, nullptr);
  run(3);
  EXPECT_EQ(countOf<Ice>(), 1) << "whole while the state is 0";
  const int vapour = vaporParticle.live;
  scriptSetGameState("iceSheetBroken", 1);
  // One run does the whole change: the sheet goes, three loose parts appear and one vapour
  // particle is raised for each.
  run(1);
  EXPECT_EQ(countOf<Ice>(), 0);
  EXPECT_EQ(countOf<PhIce>(), 3) << "parts 0, 2 and 4";
  EXPECT_EQ(vaporParticle.live - vapour, 3);
  // Once broken, a sheet is never made again.
  EXPECT_EQ(makeIce({0, 0, 0}, 0, names[0], names[1], names[2], names[3], names[4]), nullptr);
  // Puts the state back so that a later user of it finds the sheet unbroken.
  scriptSetGameState("iceSheetBroken", 0);
}

TEST_F(Effects, AHiddenBloodEmitterEndsAtItsFirstBounceWithoutAPool) {
  toolwriters::WorldWriter w;
  addGround(w, -400, -400, 400, 400, 0);
  TestWorld ground(w);
  toolwriters::LumpWriter fx;
  fx.add("bf_water.anm", toolwriters::AnimWriter(1, 30).build());
  addLump("fx.lmp", fx);
  auto* g = new GutChunk({0, 0, 60}, 2, kGoreHidden, 1.0f);
  ASSERT_NE(g, nullptr);
  // Momentum is mass times velocity and the body keeps the inverse of its mass, so dividing by it
  // sets an upward speed of 3.
  g->body.momentum.z = 3.0f / g->body.invMass;
  bool bounced = false;
  float lowest = 0.0f;
  // The chunk is read only while it is still counted, because a run may delete it. The limit of
  // 400 frames ends the loop if it never lands.
  for (int f = 0; f < 400 && countOf<GutChunk>() == 1; ++f) {
    lowest = std::min(lowest, g->verticalVelocity());
    run(1);
    bounced = countOf<GutChunk>() == 0;
  }
  // Having fallen faster than 1 shows that the chunk really dropped, and did not vanish when made
  // or at the top of its arc.
  EXPECT_LT(lowest, -1.0f);
  EXPECT_TRUE(bounced) << "gone at its first bounce";
  world = nullptr;
}

TEST_F(Effects, ALanternInTheMinesLightsCharactersOnly) {
  std::strcpy(engineCurrentLevelName, "goldmine_1");
  auto* l = new Lantern({0, 0, 0});
  l->msg_run();
  EXPECT_EQ(l->light.worldRadius, 0.0f);
  EXPECT_GT(l->light.radius, 100.0f);
  std::strcpy(engineCurrentLevelName, "town_1");
  // The same lantern runs again under another level name and its world radius changes, so the
  // choice is made on each run and not when it is built.
  l->msg_run();
  EXPECT_GT(l->light.worldRadius, 100.0f);
  engineCurrentLevelName[0] = 0;
}

TEST_F(Effects, FlickerSeedsComeFromTheObjectsOwnState) {
  // Objects made with equal random states flicker alike wherever they live
  // in memory; objects of different states flicker out of step.
  auto* a = new Torch({0, 0, 0}, nullptr, 0);
  auto* b = new Torch({0, 0, 0}, nullptr, 0);
  // The two torches have the same place and kind, yet their seeds must differ.
  EXPECT_NE(a->seed, b->seed);
  const uint32_t state = a->randState;
  auto* c = new Torch({0, 0, 0}, nullptr, 0);
  // Two separate objects are given the first torch's state. Their next random values must agree,
  // so the address plays no part in them.
  c->randState = state;
  b->randState = state;
  EXPECT_EQ(c->eRand(), b->eRand());
  EXPECT_NE(a, c);
}

// A seed takes any 32-bit value: the greatest flickers, wraps and stays in
// its range like any other (the sanitizer build reports an overflow).
TEST_F(Effects, TheGreatestFlickerSeedsWrap) {
  const int32_t was = frameNm;
  // A large frame number joins the extreme seeds, so that sums of the two pass the 32-bit range.
  // The old number is put back at the end.
  frameNm = 0x7FFFFF;
  auto* torch = new Torch({0, 0, 0}, nullptr, 0);
  auto* lantern = static_cast<Lantern*>(makeLantern({0, 0, 0}));
  for (int32_t seed : {INT32_MAX, INT32_MIN}) {
    torch->seed = lantern->seed = seed;
    torch->msg_run();
    lantern->msg_run();
    EXPECT_GE(torch->noise(), -1.0f);
    EXPECT_LE(torch->noise(), 1.0f);
    EXPECT_LE(std::fabs(torch->light.position.x), 8.0f);
    // The bounds are 22 either side of 160.
    EXPECT_GE(lantern->light.radius, 138.0f);
    EXPECT_LE(lantern->light.radius, 182.0f);
  }
  frameNm = was;
}

TEST_F(Effects, AWatchingEyeStopsAtItsArcAndAPadMovesNoOne) {
  toolwriters::LumpWriter eyes;
  eyes.add("bigeye.anm", toolwriters::AnimWriter(1, 30).build());
  addLump("cdanims.lmp", eyes);
  auto* eye = static_cast<CdEyeball*>(makeCdEyeball({0, 0, 0}, 0, nullptr));
  ASSERT_NE(eye, nullptr);
  // Each start lies outside the arc, and a single run must bring it back to the nearer end. With
  // 16384 to a quarter turn, 6000 is about 33 degrees to each side.
  eye->yaw = 9000;
  eye->msg_run();
  EXPECT_EQ(eye->yaw, 6000);
  eye->yaw = -7000;
  eye->msg_run();
  EXPECT_EQ(eye->yaw, -6000);
  auto* pad = static_cast<Teleporter*>(makeTeleporter({0, 0, 0}, 0, nullptr));
  auto* body = make(3, {0, 0, 0});
  body->flags |= kObjPlayer;
  // Running the pad raises one particle. The contact that follows must neither move the player
  // standing on it nor raise another.
  const int sheet = teleporterParticles().teleportParticle1.live;
  pad->msg_run();
  pad->msg_collision(body);
  EXPECT_EQ(body->pos.x, 0.0f);
  EXPECT_EQ(body->pos.y, 0.0f);
  EXPECT_EQ(teleporterParticles().teleportParticle1.live, sheet + 1);
}

TEST_F(Effects, WeatherOfKindZeroIsNeverMade) {
  EXPECT_EQ(weatherOfLevel(), nullptr);
  // Constructing a weather makes it the level's current one, and deleting it leaves none, so no
  // dangling pointer is handed out afterwards.
  auto* w = new Weather(2);
  EXPECT_EQ(weatherOfLevel(), w);
  EXPECT_TRUE(w->flags & kObjNeverSaved);
  delete w;
  EXPECT_EQ(weatherOfLevel(), nullptr);
}

// ---- splashes, bursts, gore, ice chunks, sound sources and the script's light ---------------

TEST_F(Effects, AWaterSplashThrowsItsDropletsFromTheCosmeticState) {
  const uint32_t sync = syncRandState, cosmetic = eRandState;
  const int before = splashParticle.live;
  fxWaterSplash({0, 0, 0}, 1.0f);
  // The count is exact because the fixture starts with fresh particles. The two checks after it
  // show that the cosmetic state was stepped and the synchronised one was not.
  EXPECT_EQ(splashParticle.live - before, 407);
  EXPECT_EQ(syncRandState, sync);
  EXPECT_NE(eRandState, cosmetic);
}

TEST_F(Effects, ShimmerTakesEverySixthPointAndAFireBurstItsLevel) {
  // Points of raw radius 0x0A00: each burst point holds one particle's volume;
  // a model whose points have no radius still ends its burst.
  struct Case {
    int points, radius;
    bool burst;
    float level;
    int particles;
  } cases[] = {{13, 0x0A00, false, 0, 2}, {14, 0x0A00, false, 0, 3},  {1, 0x0A00, false, 0, 0},
               {4, 0x0A00, true, 0.5f, 56}, {4, 0x0A00, true, 2.0f, 113}, {4, 0x0A00, true, 0.0f, 0},
               {4, 0, true, 1.0f, 113}};
  // Shimmer counts fit points 1, 7 and 13: 13 points reach two of them, 14 reach three and a
  // single point none. A burst gives 113 at full level, 113 * 0.5 = 56.5 cut to 56 at half, and no
  // more than 113 above level 1.
  for (const Case& c : cases) {
    _modelHeader* m = model(c.points, c.radius);
    FxCreatureState fx;
    ParticleDef& def = c.burst ? fireElementalBurstParticle : shimmerElementalParticle;
    P_Init();
    const int before = P_LiveParticles(&def);
    if (c.burst)
      fxRunCreatureFireBurst(m, nullptr, {0, 0, 0}, 0, &fx, c.level, 1.0f, 0.0f);
    else
      fxRunCreatureShimmer(m, nullptr, {0, 0, 0}, 0, &fx, 1.0f, 0.0f);
    EXPECT_EQ(P_LiveParticles(&def) - before, c.particles) << c.points << " points, level " << c.level;
  }
}

// Every decal on the floor, and those of blood.
int floorDecals(bool bloodOnly) {
  int n = 0;
  // Grid slots may be null, and within a block just the first `used` entries hold decals. Without
  // bloodOnly each of those counts, otherwise only the blood ones.
  for (FloorBlock* b : sprGrid)
    if (b)
      for (int i = 0; i < b->used; ++i) n += !bloodOnly || b->entries[i].blood;
  return n;
}

TEST_F(Effects, AVisibleGoreChunkLeavesTwoSplatsAndOnePool) {
  toolwriters::WorldWriter w;
  addGround(w, -400, -400, 400, 400, 0);
  TestWorld ground(w);
  toolwriters::LumpWriter fx;
  fx.add("bf_water.anm", toolwriters::AnimWriter(1, 30).build());
  fx.add("gutchunks.vif", toolwriters::gutChunksModel().build());
  addModelLump("fx.lmp", fx);
  // Thrown towards +x it lays its pool where it comes to rest; towards -x it
  // counts as at rest at once (the test is of signed speeds) and lays its pool
  // on its first frame.
  struct Case {
    float vx;
    bool poolAtOnce;
  } cases[] = {{3.0f, false}, {-3.0f, true}};
  for (const Case& c : cases) {
    // Decals stay on the floor after their chunk is gone, so the second case would otherwise start
    // with the first one's three.
    floorClear();
    auto* g = new GutChunk({0, 0, 60}, 2, 0, 1.0f);
    g->body.momentum.x = c.vx / g->body.invMass;
    g->body.momentum.z = 3.0f / g->body.invMass;
    run(1);
    EXPECT_EQ(floorDecals(true), c.poolAtOnce ? 1 : 0) << c.vx;
    int bounces = 0;
    float prev = g->verticalVelocity();
    for (int f = 0; f < 600 && countOf<GutChunk>() == 1; ++f) {
      run(1);
      // The run may have removed the chunk, so the loop leaves before reading it again.
      if (countOf<GutChunk>() == 0) break;
      // A bounce shows as a downward speed on one frame and an upward speed on the next.
      bounces += prev < 0.0f && g->verticalVelocity() > 0.0f;
      prev = g->verticalVelocity();
    }
    EXPECT_GE(bounces, 3) << c.vx;
    EXPECT_TRUE(g->landed);
    // At least three bounces happen but only the first two leave splats. With the pool that makes
    // three decals, whether the pool came first or last.
    EXPECT_EQ(floorDecals(true), 3) << "two bounce splats and one pool for " << c.vx;
    objectClear();
  }
  world = nullptr;
}

TEST_F(Effects, IceChunksPuffForNinetyFramesAndBurstOnThreeContacts) {
  toolwriters::WorldWriter w;
  addGround(w, -400, -400, 400, 400, 0);
  TestWorld ground(w);
  toolwriters::LumpWriter lump;
  lump.add("icesheetchunks.vif", toolwriters::iceSheetChunksModel().build());
  addModelLump("icesheet.lmp", lump);
  auto* c = new PhIce({0, 0, 40}, "icesheet.lmp", "icesheetchunks.vif", "icesheetchunks.tex", 1, 0x614);
  int contacts = 0;
  const int hits = iceHitParticle.live;
  for (int f = 0; f < 200 && countOf<PhIce>() == 1; ++f) {
    // Contact is read before the run, so it is what the previous run left behind.
    contacts += c->groundContact != 0;
    const int puffs = flyingIcePuffParticle.live;
    run(1);
    if (f >= 90 && countOf<PhIce>() == 1) {
      EXPECT_EQ(flyingIcePuffParticle.live, puffs) << "no puffs after 90 frames";
    }
  }
  EXPECT_EQ(c->puffs, 90);
  EXPECT_GT(flyingIcePuffParticle.live, 0);
  EXPECT_GE(contacts, 1);
  // Each contact raises 30 particles, up to the third: one contact gives 30 and three give 90.
  EXPECT_EQ(iceHitParticle.live - hits, 30 * std::min(contacts, 3));
  world = nullptr;
}

TEST_F(Effects, APointSoundPlaysWhileNearAndForgetsItsStoppedId) {
  toolwriters::LumpWriter fx;
  fx.add("drip.anm", toolwriters::AnimWriter(1, 30).build());
  addLump("fx.lmp", fx);
  auto* drip = static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", "drip.anm"));
  // Starts from no playing sequences, so the counts below belong to this source alone.
  clearSoundSequences();
  objectVisUseCamCenter = 1;
  auto* s = new PointSourceSound({0, 0, 0}, drip, nullptr, 7, 300, 0.5f);
  auto* silent = new PointSourceSound({0, 0, 0}, nullptr, nullptr, 0, 300, 1.0f);
  struct Step {
    Point3 viewCentre;
    bool playing;
  } steps[] = {{{0, 0, 0}, true}, {{5000, 0, 0}, false}, {{100, 0, 0}, true}};
  // One source goes through all the steps: it starts with the view at its place, stops at 5000 and
  // starts again at 100, inside its 300. A handle of -1 means nothing is playing.
  for (const Step& st : steps) {
    worldViewCenter = st.viewCentre;
    s->msg_run();
    silent->msg_run();
    EXPECT_EQ(s->handle != -1, st.playing) << st.viewCentre.x;
    EXPECT_EQ(fxSequencesPlaying("drip.anm"), st.playing ? 1 : 0) << st.viewCentre.x;
    EXPECT_EQ(silent->handle, -1) << "neither a sequence nor a sample plays nothing";
  }
  delete s;
  EXPECT_EQ(fxSequencesPlaying("drip.anm"), 0) << "stopped with its source";
  delete silent;
  objectVisUseCamCenter = 0;
  worldViewCenter = {0, 0, 0};
}

TEST_F(Effects, AScriptMakesATimedLight) {
  // The script is looked up beside this source file, so the test does not depend on the working
  // directory.
  const std::string path =
      std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/scripts/lighteffect.amx";
  const toolwriters::Bytes program = toolwriters::readHostFile(path);
  // The program is loaded behind a control block of zero bytes, so its own bytes begin at
  // kScriptControlBlockSize.
  std::vector<uint8_t> image(kScriptControlBlockSize, 0);
  image.insert(image.end(), program.begin(), program.end());
  scriptSetScript(image.data(), static_cast<int>(image.size()));
  ASSERT_NE(curScriptPtr, nullptr);
  int index = 0;
  ASSERT_EQ(amx_FindPublic(&scriptAmx, "flash", &index), AMX_ERR_NONE);
  // 150 hundredths are 1.5 seconds, which at 50 frames a second makes the 75 frames checked at the
  // end.
  cell result = 0, duration = 150;  // hundredths of a second
  ASSERT_EQ(amx_Execv(&scriptAmx, &result, index, 1, &duration), AMX_ERR_NONE);
  // The script is detached while its image still exists. The light it made stays on the run list
  // and is examined afterwards.
  scriptSetScript(nullptr, 0);
  static LightEffect* made;
  made = nullptr;
  objectIterateRunLists([](GameObject* o) {
    if (auto* l = dynamic_cast<LightEffect*>(o)) made = l;
  });
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->pos.x, 10.0f);
  EXPECT_EQ(made->pos.y, 20.0f);
  EXPECT_EQ(made->pos.z, 30.0f);
  EXPECT_EQ(made->colour[0], 255.0f);
  EXPECT_EQ(made->radius, 300.0f);
  // A second and a half: 75 frames from now, without an owner to follow.
  EXPECT_EQ(made->endFrame, frameNm + 75);
  EXPECT_EQ(made->owner(), nullptr);
}

}  // namespace
