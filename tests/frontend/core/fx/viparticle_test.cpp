// Particle attributes, motifs and their blending, definitions, emitters, the
// particle system and the particle sprite.
#include "frontend/core/fx/viparticle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/scene/viscene.h"
#include "tests/frontend/core/fixtures/fx_fixture.h"

namespace {

using Attrs = VIParticleAttributes;

// Every value of a set, in one row: the floats, vectors, ramp and colour
// spreads, then the presence flags and the pattern's size.
std::vector<float> valuesOf(const Attrs &a) {
  std::vector<float> v = {a.Friction(),     a.Birthrate(),       a.BirthrateVar(), a.Lifespan(),
                          a.LifespanVar(),  a.Velocity(),        a.VelocityVar(),  a.StartSize(),
                          a.StartSizeVar(), a.EndSize(),         a.EndSizeVar(),   a.InheritVelocity(),
                          a.DeltaSpawn(),   a.GradientRepeat(),  a.Gravity()};
  for (const VIVect3 *w : {&a.InnerOffset(), &a.InnerHprVar(), &a.OuterOffset(), &a.OuterHprVar(),
                           &a.NozzleAxis(), &a.NozzleHprVar()})
    v.insert(v.end(), {w->x, w->y, w->z});
  for (int i = 0; i < Attrs::kGradientSize; ++i) {
    const VIColor32F &c = a.GradientColor(i);
    v.insert(v.end(), {c.r, c.g, c.b, c.a});
  }
  for (const VIColor32F *c : {&a.StartColorVar(), &a.EndColorVar()}) v.insert(v.end(), {c->r, c->g, c->b, c->a});
  for (int f : {a.InnerOffsetSet(), a.InnerHprSet(), a.OuterOffsetSet(), a.OuterHprSet(), a.NozzleHprSet(),
                a.PatternSize()})
    v.push_back(static_cast<float>(f));
  return v;
}

// exact: bit for bit; otherwise within a few units in the last place.
void expectSameValues(const Attrs &a, const Attrs &b, bool exact = true) {
  std::vector<float> x = valuesOf(a), y = valuesOf(b);
  ASSERT_EQ(x.size(), y.size());
  for (size_t i = 0; i < x.size(); ++i) {
    if (exact) {
      EXPECT_EQ(x[i], y[i]) << "value " << i;
    } else {
      EXPECT_FLOAT_EQ(x[i], y[i]) << "value " << i;
    }
  }
}

// Sets every blended value of a motif to small whole numbers, so that a
// blend at factor 1 lands on them exactly.
void setAll(Attrs &m, float k) {
  m.SetFriction(k);
  m.SetBirthrate(10 * k);
  m.SetBirthrateVar(k);
  m.SetLifespan(2 * k);
  m.SetLifespanVar(k);
  m.SetVelocity(3 * k);
  m.SetVelocityVar(k);
  m.SetStartSize(k);
  m.SetStartSizeVar(k);
  m.SetEndSize(4 * k);
  m.SetEndSizeVar(k);
  m.SetInheritVelocity(k);
  m.SetDeltaSpawn(k);
  m.SetStartColorVar(VIColor32F(k, k, k, k));
  m.SetEndColorVar(VIColor32F(k, 0, k, 0));
  for (int i = 0; i < Attrs::kGradientSize; ++i) m.SetGradientColor(i, VIColor32F(k, 0.5f, 0.25f, 1));
  m.SetGradientRepeat(2 * k);
  m.SetInnerOffset(VIVect3(k, 0, 0));
  m.SetInnerHprVar(VIVect3(0, k, 0));
  m.SetOuterOffset(VIVect3(0, 0, k));
  m.SetOuterHprVar(VIVect3(k, k, 0));
  m.SetNozzleAxis(VIVect3(1, 0, 0));
  m.SetNozzleHprVar(VIVect3(0, 0, k));
  m.SetGravityOn(1);
}

}  // namespace

// ---- attributes ----------------------------------------------------------------------

TEST(ParticleAttributes, FreshDefaults) {
  Attrs a;
  EXPECT_EQ(a.Friction(), 0.0f);
  EXPECT_EQ(a.Birthrate(), 100.0f);
  EXPECT_EQ(a.Lifespan(), 0.5f);
  EXPECT_EQ(a.Velocity(), 2.0f);
  EXPECT_EQ(a.StartSize(), 0.2f);
  EXPECT_EQ(a.EndSize(), 0.2f);
  EXPECT_EQ(a.GradientRepeat(), 1.0f);
  EXPECT_EQ(a.NozzleAxis(), VIVect3(0, 1, 0));
  EXPECT_EQ(a.NozzleHprVar(), VIVect3(1, 1, 1));
  EXPECT_EQ(a.GravityOn(), 0);
  EXPECT_EQ(a.GradientColor(0), VIColor32F(1, 1, 0, 1));
  EXPECT_EQ(a.GradientColor(31), VIColor32F(1, 0, 0, 0));
  // The ramp's step is 1/31 in single precision.
  const float step = 1.0f / 31.0f;
  EXPECT_EQ(a.GradientColor(10).g, 1.0f - 10.0f * step);
  EXPECT_EQ(a.NozzleHprSet(), 1);
  EXPECT_EQ(a.InnerOffsetSet() + a.InnerHprSet() + a.OuterOffsetSet() + a.OuterHprSet(), 0);
  EXPECT_EQ(a.IsPatternSet(), 0);
  // One change per setter the constructor went through: 13 numbers, 2 colour
  // spreads, 32 ramp entries, the ramp's repeat, 6 vectors and the gravity.
  EXPECT_EQ(a.ChangeCount(), 13u + 2u + 32u + 1u + 6u + 1u);
}

TEST(ParticleAttributes, NozzleAxisIsNormalisedAndFlagsFollowTheVectors) {
  struct Case {
    VIVect3 in, stored;
  } axes[] = {{VIVect3(0, 0, 5), VIVect3(0, 0, 1)}, {VIVect3(0, 0, 0), VIVect3(0, 0, 0)},
              {VIVect3(3, 4, 0), VIVect3(0.6f, 0.8f, 0)}};
  Attrs a;
  for (const Case &c : axes) {
    a.SetNozzleAxis(c.in);
    EXPECT_FLOAT_EQ(a.NozzleAxis().x, c.stored.x);
    EXPECT_FLOAT_EQ(a.NozzleAxis().y, c.stored.y);
    EXPECT_FLOAT_EQ(a.NozzleAxis().z, c.stored.z);
  }
  struct Flag {
    void (Attrs::*set)(const VIVect3 &);
    int (Attrs::*flag)() const;
  } flags[] = {{&Attrs::SetInnerOffset, &Attrs::InnerOffsetSet}, {&Attrs::SetInnerHprVar, &Attrs::InnerHprSet},
               {&Attrs::SetOuterOffset, &Attrs::OuterOffsetSet}, {&Attrs::SetOuterHprVar, &Attrs::OuterHprSet},
               {&Attrs::SetNozzleHprVar, &Attrs::NozzleHprSet}};
  for (const Flag &f : flags) {
    (a.*f.set)(VIVect3(0, 0.1f, 0));
    EXPECT_EQ((a.*f.flag)(), 1);
    (a.*f.set)(VIVect3(0, 0, 0));
    EXPECT_EQ((a.*f.flag)(), 0);
  }
  a.SetGravityOn(7);
  EXPECT_EQ(a.Gravity(), -5.0f);
  EXPECT_EQ(a.GravityOn(), 1);
}

TEST(ParticleAttributes, EverySetterCallCountsAChange) {
  Attrs a;
  const VIVect3 points[2] = {VIVect3(1, 0, 0), VIVect3(0, 1, 0)};
  const std::vector<std::function<void()>> calls = {
      [&] { a.SetFriction(0); },          [&] { a.SetBirthrate(100); },   [&] { a.SetBirthrateVar(0); },
      [&] { a.SetLifespan(0.5f); },        [&] { a.SetLifespanVar(0); },   [&] { a.SetVelocity(2); },
      [&] { a.SetVelocityVar(0); },        [&] { a.SetStartSize(0.2f); },  [&] { a.SetStartSizeVar(0); },
      [&] { a.SetEndSize(0.2f); },         [&] { a.SetEndSizeVar(0); },    [&] { a.SetInheritVelocity(0); },
      [&] { a.SetDeltaSpawn(0); },         [&] { a.SetStartColorVar(VIColor32F()); },
      [&] { a.SetEndColorVar(VIColor32F()); }, [&] { a.SetGradientColor(3, a.GradientColor(3)); },
      [&] { a.SetGradientRepeat(1); },     [&] { a.SetInnerOffset(VIVect3()); },
      [&] { a.SetInnerHprVar(VIVect3()); }, [&] { a.SetOuterOffset(VIVect3()); },
      [&] { a.SetOuterHprVar(VIVect3()); }, [&] { a.SetNozzleAxis(VIVect3(0, 1, 0)); },
      [&] { a.SetNozzleHprVar(VIVect3(1, 1, 1)); }, [&] { a.SetGravityOn(0); },
      [&] { EXPECT_EQ(a.SetPattern(points, 2), 0); }, [&] { a.ClearPattern(); }};
  for (size_t i = 0; i < calls.size(); ++i) {
    uint32_t before = a.ChangeCount();
    calls[i]();
    EXPECT_EQ(a.ChangeCount(), before + 1) << "call " << i;
  }
}

TEST(ParticleAttributes, PatternsAreCopiedAndAFailedSetLeavesNone) {
  Attrs a;
  VIVect3 points[3] = {VIVect3(1, 0, 0), VIVect3(0, 2, 0), VIVect3(0, 0, 3)};
  ASSERT_EQ(a.SetPattern(points, 3), 0);
  points[1] = VIVect3(9, 9, 9);
  EXPECT_EQ(a.IsPatternSet(), 1);
  EXPECT_EQ(a.PatternSize(), 3);
  EXPECT_EQ(a.Pattern(1), VIVect3(0, 2, 0));
  // Refused arguments change nothing.
  uint32_t count = a.ChangeCount();
  EXPECT_EQ(a.SetPattern(nullptr, 3), -1);
  EXPECT_EQ(a.SetPattern(points, 0), -1);
  EXPECT_EQ(a.SetPattern(points, -2), -1);
  EXPECT_EQ(a.PatternSize(), 3);
  EXPECT_EQ(a.ChangeCount(), count);
  // No storage for the new array: the old one is gone and none is held.
  VIMemFailAfter(1);
  EXPECT_EQ(a.SetPattern(points, 2), -1);
  VIMemFailAfter(0);
  EXPECT_EQ(a.IsPatternSet(), 0);
  EXPECT_EQ(a.PatternSize(), 0);
  EXPECT_EQ(a.ChangeCount(), count + 1);
}

// ---- motifs and blending ------------------------------------------------------------------

TEST(ParticleMotifs, CreateFindWalkAndDestroy) {
  VIParticleDefinitionEx d;
  VIParticleMotif *unnamed = d.CreateMotif();
  VIParticleMotif *fire = d.CreateMotif();
  VIParticleMotif *second = d.CreateMotif();
  fire->SetName("fire");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(d.MotifCount(), 3);
  // The empty name hashes to the id of a motif never named: the first one.
  EXPECT_EQ(d.FindMotif(""), unnamed);
  EXPECT_EQ(d.FindMotif("fire"), fire);
  EXPECT_EQ(d.FindMotif(VIHashResourceID("fire")), fire);
  EXPECT_EQ(d.FindMotif("smoke"), nullptr);
  EXPECT_EQ(d.FirstMotif(), unnamed);
  EXPECT_EQ(d.NextMotif(unnamed), fire);
  EXPECT_EQ(d.NextMotif(second), nullptr);
  // Names keep at most 31 characters; the id is that of the whole name.
  const char *longName = "a-name-of-forty-characters-for-the-motif";
  second->SetName(longName);
  EXPECT_EQ(std::string(second->Name()), std::string(longName, 31));
  EXPECT_EQ(second->NameHash(), VIHashResourceID(longName));
  VIParticleMotif stranger;
  d.DestroyMotif(&stranger);
  EXPECT_EQ(d.NextMotif(&stranger), nullptr);
  EXPECT_EQ(d.MotifCount(), 3);
  d.DestroyMotif(fire);
  EXPECT_EQ(d.MotifCount(), 2);
  EXPECT_EQ(d.NextMotif(unnamed), second);
}

TEST(ParticleMotifs, BlendsAddWeightedDifferences) {
  struct Case {
    std::vector<float> weights;  // one motif of birth rate 300 each
    float birthrate;
  } cases[] = {{{}, 100}, {{0}, 100}, {{0.5f}, 200}, {{0.5f, 0.5f}, 300}, {{2}, 500}, {{0, 1}, 300}};
  for (const Case &c : cases) {
    VIParticleDefinitionEx d;
    for (float w : c.weights) {
      VIParticleMotif *m = d.CreateMotif();
      m->SetBirthrate(300);
      m->SetBlendWeight(w);
    }
    Attrs out;
    EXPECT_EQ(d.BlendMotifs(&out), 1);
    EXPECT_EQ(out.Birthrate(), c.birthrate);
  }
  // No weight: an exact copy of the base values.
  VIParticleDefinitionEx d;
  setAll(d, 3);
  VIParticleMotif *m = d.CreateMotif();
  m->SetInnerOffset(VIVect3(0, 0.5f, 0));
  m->SetGravityOn(0);
  Attrs out;
  d.BlendMotifs(&out);
  expectSameValues(out, d);
  EXPECT_EQ(out.ChangeCount(), d.ChangeCount());
  // A weighted motif with an inner offset over a base without one sets the
  // blended flag; half a motif without gravity over a base with it gives -2.5.
  VIParticleDefinitionEx plain;
  VIParticleMotif *lifted = plain.CreateMotif();
  lifted->SetInnerOffset(VIVect3(0, 0.5f, 0));
  lifted->SetGravityOn(1);
  lifted->SetBlendWeight(0.5f);
  plain.BlendMotifs(&out);
  EXPECT_EQ(out.InnerOffset(), VIVect3(0, 0.25f, 0));
  EXPECT_EQ(out.InnerOffsetSet(), 1);
  EXPECT_EQ(out.Gravity(), -2.5f);
  EXPECT_EQ(out.GravityOn(), 1);
}

TEST(ParticleMotifs, BlendedCopiesShareTheDefinitionsPattern) {
  // Only definitions and motifs own a pattern: destroying a blended copy and
  // then its definition frees the array once.
  auto *d = new VIParticleDefinitionEx;
  const VIVect3 points[2] = {VIVect3(1, 2, 3), VIVect3(4, 5, 6)};
  ASSERT_EQ(d->SetPattern(points, 2), 0);
  auto *copy = new Attrs;
  d->BlendMotifs(copy);
  EXPECT_EQ(&copy->Pattern(0), &d->Pattern(0));
  delete copy;
  EXPECT_EQ(d->Pattern(1), VIVect3(4, 5, 6));
  // A duplicate owns an array of its own.
  VIParticleDefinitionEx target;
  target.CreateMotif()->SetName("old");
  d->CreateMotif()->SetName("new");
  d->SetBlendModeEx(VIParticleDefinitionEx::BLEND_ADDITIVE);
  d->SetTextureConfigurationEx(4);
  uint32_t before = target.ChangeCount();
  ASSERT_EQ(d->DuplicateEx(&target), 0);
  EXPECT_NE(&target.Pattern(0), &d->Pattern(0));
  EXPECT_EQ(target.Pattern(0), VIVect3(1, 2, 3));
  EXPECT_EQ(target.ChangeCount(), before + 1);
  EXPECT_EQ(target.BlendMode(), VIParticleDefinitionEx::BLEND_ADDITIVE);
  EXPECT_EQ(target.TextureConfiguration(), 4);
  EXPECT_EQ(target.MotifCount(), 1);
  EXPECT_EQ(target.FindMotif("old"), nullptr);
  ASSERT_NE(target.FindMotif("new"), nullptr);
  delete d;
  EXPECT_EQ(target.Pattern(1), VIVect3(4, 5, 6));
}

TEST(ParticleMotifs, BlenderFactorsMarkChangesOnlyWhenNew) {
  VIMotifBlender b;
  EXPECT_EQ(b.Factor(), 0.0f);
  EXPECT_EQ(b.changed, 1);
  EXPECT_EQ(b.Motif(), nullptr);
  b.changed = 0;
  EXPECT_EQ(b.SetFactor(0.0f), 1);
  EXPECT_EQ(b.changed, 0);
  EXPECT_EQ(b.SetFactor(0.25f), 1);
  EXPECT_EQ(b.changed, 1);
  EXPECT_EQ(b.Factor(), 0.25f);
}

// ---- definitions, emitters and the system ---------------------------------------------------------

namespace {

class ParticleTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(system.Init(0, raster, 2000), 0);
    handle = system.CreateParticleDefinition(1);
    ASSERT_GE(handle, 0);
    def = system.ParticleDefinition(handle);
  }
  void TearDown() override {
    system.Clear(dictionary);
    EffectsTest::TearDown();
  }

  // Still air: no spreads, so births are placed and aimed exactly.
  void still(Attrs &a) {
    a.SetNozzleHprVar(VIVect3(0, 0, 0));
    a.SetLifespan(10);
  }
  // One frame of the system: time moves on by ms, then births.
  void frame(VIParticleEmitter &e, int ms) {
    now += ms;
    system.Render(now, *raster);
    e.Update();
  }

  VIParticleSystem system;
  VIParticleDefinition *def = nullptr;
  int handle = -1;
  long now = 0;
};

}  // namespace

TEST_F(ParticleTest, DefinitionDefaultsAndBlendModes) {
  EXPECT_EQ(def->BlendMode(), VIParticleDefinitionEx::BLEND_OPAQUE);
  EXPECT_EQ(def->ZWrite(), 0);
  EXPECT_EQ(def->ZTest(), 1);
  EXPECT_EQ(def->TextureConfiguration(), 1);
  EXPECT_EQ(def->Texture(), -1);
  VIMaterial &m = *raster->Material(def->Material());
  EXPECT_EQ(m.GetNumLayers(), 1);
  EXPECT_EQ(m.GetLayerBlendMode(0), VIAlphaBlendOpaque);
  EXPECT_EQ(m.flags & (VIMaterial::kZTest | VIMaterial::kZWrite | VIMaterial::kDither), VIMaterial::kZTest);
  def->SetZWrite(true);
  def->SetZTest(false);
  EXPECT_EQ(m.flags & (VIMaterial::kZTest | VIMaterial::kZWrite), VIMaterial::kZWrite);
  EXPECT_EQ(def->resource.refCount, 1);
  for (int mode = 0; mode <= 4; ++mode) {
    def->SetBlendMode(static_cast<VIParticleDefinitionEx::BLENDMODE>(mode));
    EXPECT_EQ(m.GetLayerBlendMode(0), mode);
  }
  def->SetBlendMode(VIParticleDefinitionEx::BLEND_ALPHA);
  def->SetBlendMode(static_cast<VIParticleDefinitionEx::BLENDMODE>(7));
  EXPECT_EQ(def->BlendMode(), 7);
  EXPECT_EQ(m.GetLayerBlendMode(0), VIAlphaBlendAlpha);
  // The texture is shared by the material and let go with it.
  int t = paintedSurface(16, 16, [](int, int) { return 0xFFFFFFFFu; });
  ASSERT_EQ(def->SetTexture(t, *raster, dictionary), 0);
  EXPECT_EQ(def->Texture(), t);
  EXPECT_EQ(raster->Surface(t)->resource.refCount, 2);
  EXPECT_EQ(system.ReleaseParticleDefinition(handle, dictionary), 0);
  EXPECT_EQ(raster->Surface(t)->resource.refCount, 1);
  handle = system.CreateParticleDefinition(0);
  EXPECT_EQ(system.ParticleDefinition(handle)->resource.refCount, 0);
}

TEST_F(ParticleTest, TextureConfigurationsGiveTheirCells) {
  struct Case {
    int configuration;
    std::set<int> cells;
  } cases[] = {{1, {0}}, {2, {5, 6}}, {3, {1, 2, 3}}, {4, {1, 2, 3, 4}}, {0, {0}}, {5, {0}}, {-1, {0}}};
  still(*def);
  def->SetBirthrate(0);
  def->SetDeltaSpawn(1);
  for (const Case &c : cases) {
    VIParticleEmitter e;
    e.Create(&system, def);
    def->SetTextureConfiguration(c.configuration);
    hostSrand(7);
    e.SetLocation(VIVect3(0, 0, 0));
    e.SetLocation(VIVect3(200, 0, 0));
    ASSERT_EQ(e.Update(), 0);
    ASSERT_EQ(e.ParticleCount(), 200);
    std::set<int> seen;
    for (const VILNode *n = e.Particles().First(); n; n = n->Next()) seen.insert(static_cast<const VIParticle *>(n)->cell);
    EXPECT_EQ(seen, c.cells) << c.configuration;
    // Births draw in a fixed order: the rate's two, then per particle the
    // life's two, the cell's one (configurations 2 to 4), the sizes' four and
    // the speed's two. Replaying them lands on the same next number.
    hostSrand(7);
    hostRand(), hostRand();
    bool drawsCell = c.configuration >= 2 && c.configuration <= 4;
    for (int i = 0; i < 200 * (8 + (drawsCell ? 1 : 0)); ++i) hostRand();
    int expected = hostRand();
    hostSrand(7);
    e.Purge();
    e.SetLocation(VIVect3(0, 0, 0));
    e.SetLocation(VIVect3(200, 0, 0));
    e.Update();
    EXPECT_EQ(hostRand(), expected) << c.configuration;
  }
  // Particles keep their cells when the configuration changes.
  VIParticleEmitter e;
  e.Create(&system, def);
  def->SetTextureConfiguration(2);
  e.SetLocation(VIVect3(0, 0, 0));
  e.SetLocation(VIVect3(5, 0, 0));
  e.Update();
  def->SetTextureConfiguration(4);
  e.SetLocation(VIVect3(10, 0, 0));
  e.Update();
  int i = 0;
  for (const VILNode *n = e.Particles().First(); n; n = n->Next(), ++i) {
    int cell = static_cast<const VIParticle *>(n)->cell;
    if (i < 5) {
      EXPECT_TRUE(cell == 5 || cell == 6) << i;
    } else {
      EXPECT_TRUE(cell >= 1 && cell <= 4) << i;
    }
  }
  EXPECT_EQ(i, 10);
}

TEST_F(ParticleTest, BirthsFollowTheRateAndCarryTheFraction) {
  still(*def);
  VIParticleEmitter e;
  e.Create(&system, def);
  e.SetLocation(VIVect3(0, 0, 0));
  // Frames of 33, 33 and 34 ms: a smoothed step of a thirtieth of a second.
  const int ms[3] = {33, 33, 34};
  int total = 0;
  for (int step = 0; step < 30; ++step) {
    int before = e.ParticleCount();
    frame(e, ms[step % 3]);
    int born = e.ParticleCount() - before;
    EXPECT_TRUE(born == 3 || born == 4) << step << ": " << born;
    total += born;
  }
  EXPECT_TRUE(total == 99 || total == 100) << total;
  EXPECT_EQ(system.FreeCount(), 2000 - total);
}

TEST_F(ParticleTest, DeltaSpawnPlacesBirthsAlongThePath) {
  still(*def);
  def->SetBirthrate(0);
  def->SetDeltaSpawn(2);
  VIParticleEmitter e;
  e.Create(&system, def);
  // The first place far from the origin draws nothing from the origin.
  e.SetLocation(VIVect3(50, 0, 0));
  ASSERT_EQ(e.Update(), 0);
  EXPECT_EQ(e.ParticleCount(), 0);
  e.SetLocation(VIVect3(51.5f, 0, 0));
  ASSERT_EQ(e.Update(), 0);
  ASSERT_EQ(e.ParticleCount(), 3);
  std::vector<float> xs;
  for (const VILNode *n = e.Particles().First(); n; n = n->Next())
    xs.push_back(static_cast<const VIParticle *>(n)->position.x);
  EXPECT_EQ(xs, (std::vector<float>{50.0f, 50.5f, 51.0f}));
  EXPECT_EQ(e.LastLocation(), VIVect3(50, 0, 0));
}

TEST_F(ParticleTest, StillAirAimsAlongTheNozzleAtTheExactSpeed) {
  still(*def);
  def->SetNozzleAxis(VIVect3(0, 0, 1));
  def->SetVelocity(2.5f);
  def->SetBirthrate(0);
  def->SetDeltaSpawn(1);
  struct Case {
    VIVect3 direction;
    VIVect3 velocity;
  } cases[] = {{VIVect3(0, 0, 1), VIVect3(0, 0, 2.5f)}, {VIVect3(1, 0, 0), VIVect3(2.5f, 0, 0)},
               {VIVect3(0, 3, 0), VIVect3(0, 2.5f, 0)}};
  for (const Case &c : cases) {
    VIParticleEmitter e;
    e.Create(&system, def);
    e.SetDirection(c.direction);
    e.SetLocation(VIVect3(0, 0, 0));
    e.SetLocation(VIVect3(0, 0, 2));
    e.Update();
    ASSERT_EQ(e.ParticleCount(), 2);
    for (const VILNode *n = e.Particles().First(); n; n = n->Next()) {
      const VIParticle &p = *static_cast<const VIParticle *>(n);
      EXPECT_EQ(p.velocity, c.velocity);
      EXPECT_EQ(p.halfSize, 0.1f);
      EXPECT_EQ(p.inverseLife, 0.1f);
    }
  }
}

TEST_F(ParticleTest, MotifsTakeEffectThroughTheirBlenders) {
  still(*def);
  VIParticleMotif *m = def->CreateMotif();
  m->SetName("storm");
  setAll(*m, 3);
  VIParticleEmitter e, other;
  e.Create(&system, def);
  other.Create(&system, def);
  VIMotifBlender b, stray;
  EXPECT_EQ(e.LinkMotifBlender("calm", stray), -1);
  EXPECT_EQ(stray.Motif(), nullptr);
  ASSERT_EQ(e.LinkMotifBlender("storm", b), 0);
  EXPECT_EQ(b.Motif(), m);
  // Linked at factor 0: the emitter keeps the base values.
  e.Update();
  expectSameValues(e.Attributes(), *def);
  b.SetFactor(1);
  e.Update();
  expectSameValues(e.Attributes(), *m, false);
  EXPECT_EQ(e.Attributes().GravityOn(), 1);
  // The motif's own changes reach the emitter at its next update.
  m->SetBirthrate(70);
  e.Update();
  EXPECT_EQ(e.Attributes().Birthrate(), 70.0f);
  // Linking it to another emitter moves it there.
  ASSERT_EQ(other.LinkMotifBlender(VIHashResourceID("storm"), b), 0);
  EXPECT_EQ(b.Factor(), 0.0f);
  b.SetFactor(1);
  e.Update();
  other.Update();
  EXPECT_EQ(e.Attributes().Birthrate(), def->Birthrate());
  EXPECT_EQ(other.Attributes().Birthrate(), 70.0f);
  other.Destroy();
  EXPECT_EQ(b.Motif(), nullptr);
  EXPECT_EQ(other.Update(), -1);
}

TEST_F(ParticleTest, TheStaticBoxReachesWhereParticlesCanGo) {
  def->SetNozzleAxis(VIVect3(0, 0, 1));
  def->SetNozzleHprVar(VIVect3(0, 0, 0));
  def->SetLifespan(2);
  def->SetVelocity(3);
  def->SetStartSize(1);
  def->SetEndSize(0.5f);
  VIParticleEmitter e;
  e.Create(&system, def);
  // Straight along z for life x speed, grown by half the larger size.
  EXPECT_EQ(e.StaticBox().min, VIVect3(-0.5f, -0.5f, -0.5f));
  EXPECT_EQ(e.StaticBox().max, VIVect3(0.5f, 0.5f, 6.5f));
  // In the world: turned by the direction and moved to the location.
  e.SetDirection(VIVect3(1, 0, 0));
  e.SetLocation(VIVect3(10, 0, 0));
  VIBBox w = e.StaticBounds();
  EXPECT_FLOAT_EQ(w.min.x, 9.5f);
  EXPECT_FLOAT_EQ(w.max.x, 16.5f);
  // A nozzle spread of a quarter turn about the heading reaches sideways.
  def->SetNozzleHprVar(VIVect3(1.5707963f, 0, 0));
  e.Update();
  EXPECT_NEAR(std::fabs(e.StaticBox().min.x) + e.StaticBox().max.x, 6.0f + 1.0f + 6.0f, 0.01f);
}

TEST_F(ParticleTest, OutOfRangeFileValuesStayDefined) {
  struct Case {
    float birthrate;
    int births;
  } cases[] = {{std::numeric_limits<float>::infinity(), 2000},
               {1e30f, 2000},
               {std::numeric_limits<float>::quiet_NaN(), 0},
               {-std::numeric_limits<float>::infinity(), 0}};
  still(*def);
  for (const Case &c : cases) {
    def->SetBirthrate(c.birthrate);
    VIParticleEmitter e;
    e.Create(&system, def);
    e.SetLocation(VIVect3());
    frame(e, 33);
    EXPECT_EQ(e.ParticleCount(), c.births) << c.birthrate;
    // The next step finds no free record and carries nothing unbounded.
    frame(e, 33);
    EXPECT_EQ(e.ParticleCount(), c.births) << c.birthrate;
    e.Destroy();
    EXPECT_EQ(system.FreeCount(), 2000);
  }
  // Ramp positions out of the integer range, and NaN, still pick an entry.
  const float repeats[] = {1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  def->SetBirthrate(0);
  def->SetDeltaSpawn(1);
  for (int i = 0; i < Attrs::kGradientSize; ++i) def->SetGradientColor(i, VIColor32F(0.5f, 0.5f, 0.5f, 1));
  for (float repeat : repeats) {
    def->SetGradientRepeat(repeat);
    VIParticleEmitter e;
    e.Create(&system, def);
    e.SetLocation(VIVect3(0, 0, 5));
    e.SetLocation(VIVect3(0, 0, 6));
    e.Update();
    markNow();
    now += 33;
    system.Render(now, *raster);  // drawn at age 0
    now += 33;
    system.Render(now, *raster);  // drawn with age x repeat out of range
    std::vector<VIBillboard> drawn = billboards();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].r, 0.5f) << repeat;
  }
}

TEST_F(ParticleTest, ParticlesOfNoLifeAreDrawnOnce) {
  still(*def);
  def->SetLifespan(0);
  def->SetBirthrate(0);
  def->SetDeltaSpawn(1);
  VIParticleEmitter e;
  e.Create(&system, def);
  e.SetLocation(VIVect3(0, 0, 5));
  e.SetLocation(VIVect3(3, 0, 5));
  e.Update();
  ASSERT_EQ(e.ParticleCount(), 3);
  markNow();
  system.Render(33, *raster);
  EXPECT_EQ(billboards().size(), 3u);
  EXPECT_EQ(e.ParticleCount(), 0);
  EXPECT_EQ(system.FreeCount(), 2000);
  markNow();
  system.Render(66, *raster);
  EXPECT_EQ(billboards().size(), 0u);
  // Even a step of 0 ends them (their age is NaN then).
  for (int i = 0; i < 8; ++i) system.Render(66, *raster);
  ASSERT_EQ(system.DeltaTime(), 0.0f);
  e.SetLocation(VIVect3(6, 0, 5));
  e.Update();
  ASSERT_EQ(e.ParticleCount(), 3);
  system.Render(66, *raster);
  EXPECT_EQ(e.ParticleCount(), 0);
}

TEST_F(ParticleTest, RenderMovesAgesAndBatchesTheParticles) {
  still(*def);
  def->SetNozzleAxis(VIVect3(1, 0, 0));
  def->SetVelocity(3);
  def->SetLifespan(1);
  def->SetEndSize(0.6f);
  def->SetBirthrate(0);
  def->SetDeltaSpawn(1);
  def->SetGradientColor(0, VIColor32F(0.25f, 0.5f, 0.75f, 1));
  VIParticleEmitter e;
  e.Create(&system, def);
  e.SetLocation(VIVect3(0, 0, 0));
  e.SetLocation(VIVect3(0, 200, 0));
  e.Update();
  ASSERT_EQ(e.ParticleCount(), 200);
  VIMatrix44 space;
  space.Identity();
  space[3] = VIVect4(0, 0, 10, 1);
  e.SetSpace(space);
  markNow();
  system.Render(33, *raster);
  // Two full batches of 80 and one of 40, each particle drawn where it was
  // before the step, through the emitter's space.
  EXPECT_EQ(billboardBatches(mark, raster->dmaWrite), 3);
  std::vector<VIBillboard> drawn = billboards();
  ASSERT_EQ(drawn.size(), 200u);
  EXPECT_EQ(drawn[0].x, 0.0f);
  EXPECT_EQ(drawn[0].z, 10.0f);
  EXPECT_EQ(drawn[199].y, 199.0f);
  EXPECT_EQ(drawn[7].halfWidth, 0.1f);
  EXPECT_EQ(drawn[7].control, 0u);
  EXPECT_EQ(drawn[7].b, 0.75f);
  // Then it moved by the smoothed step.
  float dt = system.DeltaTime();
  const VIParticle &first = *static_cast<const VIParticle *>(e.Particles().First());
  EXPECT_FLOAT_EQ(first.position.x, 3.0f * dt);
  EXPECT_FLOAT_EQ(first.age, dt);
  EXPECT_FLOAT_EQ(first.halfSize, 0.1f + 0.2f * dt);
  EXPECT_FLOAT_EQ(e.DynamicBounds().max.y, 199.0f);
  EXPECT_FLOAT_EQ(e.DynamicBounds().min.x, 3.0f * dt);
  // Gravity and friction are copied at birth and act in the step.
  def->SetGravityOn(1);
  def->SetFriction(1);
  e.SetLocation(VIVect3(0, 300, 0));
  e.Purge();
  e.Update();
  ASSERT_EQ(e.ParticleCount(), 100);
  system.Render(66, *raster);
  dt = system.DeltaTime();
  const VIParticle &p = *static_cast<const VIParticle *>(e.Particles().First());
  EXPECT_FLOAT_EQ(p.velocity.x, 3.0f * (1.0f - dt));
  EXPECT_FLOAT_EQ(p.velocity.y, -5.0f * dt);
  EXPECT_EQ(p.velocity.z, 0.0f);
  // The attractor pulls towards its point at its strength.
  e.SetAttractor(VIVect3(p.position.x, p.position.y, -10000), 2);
  system.Render(99, *raster);
  EXPECT_FLOAT_EQ(p.velocity.z, -2.0f * system.DeltaTime());
  e.ClearAttractor();
  float vz = p.velocity.z;
  system.Render(132, *raster);
  EXPECT_FLOAT_EQ(p.velocity.z, vz * (1.0f - system.DeltaTime()));
}

TEST_F(ParticleTest, StepsAreClampedAndSmoothed) {
  const float init = 1.0f / 30.0f;
  EXPECT_EQ(system.DeltaTime(), 0.0f);
  system.Render(33, *raster);
  EXPECT_FLOAT_EQ(system.DeltaTime(), (7 * init + 0.033f) / 8);
  float previous = system.DeltaTime();
  system.Render(33 + 5000, *raster);
  EXPECT_LE(system.DeltaTime(), (7 * previous + 0.1f) / 8 + 1e-7f);
  EXPECT_EQ(system.Time(), 5033);
  // Time that runs backwards is a negative step, averaged like any other.
  VIParticleSystem fresh;
  fresh.Init(1000, raster, 1);
  fresh.Render(960, *raster);
  EXPECT_FLOAT_EQ(fresh.DeltaTime(), (7 * init - 0.04f) / 8);
  for (int i = 1; i <= 8; ++i) fresh.Render(960 + 20 * i, *raster);
  EXPECT_FLOAT_EQ(fresh.DeltaTime(), 0.02f);
}

TEST_F(ParticleTest, DefinitionReferencesAndClear) {
  VIDictionary &d = dictionary;
  ASSERT_EQ(d.Add(def->resource, VIHashResourceID("sparks"), VIResourceParticleDefinition, handle), 0);
  system.ShareParticleDefinition(handle);
  int materials = raster->materialSlots.Size();
  EXPECT_EQ(system.ReleaseParticleDefinition(handle, d), 0);
  EXPECT_EQ(system.NumParticleDefinitions(), 1);
  EXPECT_EQ(d.Size(), 1);
  EXPECT_EQ(system.ReleaseParticleDefinition(handle, d), 0);
  EXPECT_EQ(system.NumParticleDefinitions(), 0);
  EXPECT_EQ(d.Size(), 0);
  EXPECT_EQ(raster->materialSlots.Size(), materials - 1);
  EXPECT_EQ(system.ReleaseParticleDefinition(-1, d), -1);

  // Clear: no particles, no definitions, and the emitters are detached.
  handle = system.CreateParticleDefinition(1);
  def = system.ParticleDefinition(handle);
  still(*def);
  def->CreateMotif()->SetName("wind");
  VIParticleEmitter e;
  VIMotifBlender b;
  e.Create(&system, def);
  ASSERT_EQ(e.LinkMotifBlender("wind", b), 0);
  e.SetLocation(VIVect3());
  frame(e, 33);
  ASSERT_GT(e.ParticleCount(), 0);
  system.CreateParticleDefinition(0);
  EXPECT_EQ(system.Clear(d), 0);
  EXPECT_EQ(system.NumParticleDefinitions(), 0);
  EXPECT_EQ(system.Capacity(), 0);
  EXPECT_TRUE(system.Emitters().IsEmpty());
  EXPECT_EQ(e.ParticleCount(), 0);
  EXPECT_EQ(e.System(), nullptr);
  EXPECT_EQ(e.Definition(), nullptr);
  EXPECT_EQ(e.Update(), -1);
  // The emitter can still be destroyed, and links no more.
  e.Destroy();
  EXPECT_EQ(b.Motif(), nullptr);
  VIMotifBlender late;
  EXPECT_EQ(e.LinkMotifBlender("wind", late), -1);
}

TEST_F(ParticleTest, AMaterialTheRendererLetGoOfIsNotLetGoOfAgain) {
  const int surface = raster->CreateSurface(1);
  ASSERT_EQ(def->SetTexture(surface, *raster, dictionary), 0);
  ASSERT_EQ(raster->Surface(surface)->resource.refCount, 2);
  ASSERT_EQ(raster->ReleaseMaterial(def->Material(), dictionary), 0);
  ASSERT_EQ(raster->Surface(surface)->resource.refCount, 1);
  // The material's texture went with it; the definition's handle names
  // nothing now and takes nothing more from the texture.
  EXPECT_EQ(def->Destroy(*raster, dictionary), 0);
  EXPECT_EQ(def->Material(), -1);
  EXPECT_EQ(raster->Surface(surface)->resource.refCount, 1);
}

TEST_F(ParticleTest, RecordsRunOutSilently) {
  VIParticleSystem small;
  small.Init(0, raster, 5);
  int h = small.CreateParticleDefinition(1);
  VIParticleDefinition &d = *small.ParticleDefinition(h);
  still(d);
  d.SetBirthrate(0);
  d.SetDeltaSpawn(1);
  VIParticleEmitter e;
  e.Create(&small, &d);
  e.SetLocation(VIVect3());
  e.SetLocation(VIVect3(8.5f, 0, 0));
  EXPECT_EQ(e.Update(), 0);
  EXPECT_EQ(e.ParticleCount(), 5);
  EXPECT_EQ(small.FreeCount(), 0);
  e.Destroy();
  EXPECT_EQ(small.FreeCount(), 5);
  small.Clear(dictionary);
}

// ---- the particle sprite in a scene -------------------------------------------------------------

namespace {

class ParticleSpriteTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(collide.Init(), 0);
    ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
    scene.SetPortals(0);
    ASSERT_EQ(camera.Init(*raster, VIVect3(0, 0, 0), VIVect3(0, 0, 1), 55.0f, 1.25f, 0.1f, 1000.0f), 0);
    VIParticleSystem &ps = scene.GetParticleSystem();
    handle = ps.CreateParticleDefinition(1);
    ASSERT_GE(handle, 0);
    VIParticleDefinition &d = *ps.ParticleDefinition(handle);
    d.SetNozzleHprVar(VIVect3(0, 0, 0));
    d.SetVelocity(0);
    d.SetLifespan(10);
  }
  void TearDown() override {
    scene.Clear();
    EffectsTest::TearDown();
  }
  // A particle sprite of the definition on an actor at p.
  int placed(const VIVect3 &p, int localSpace, int &sprite) {
    sprite = scene.CreateSprite(VISpriteParticle, 0);
    EXPECT_GE(sprite, 0);
    auto *s = static_cast<VIParticleSprite *>(scene.Sprite(sprite));
    EXPECT_EQ(s->Create(handle, scene), 0);
    s->SetLocalSpace(localSpace);
    return scene.CreateActor(p, VIVect3(), 1.0f, sprite);
  }
  VIParticleSprite &spriteOf(int actor) { return *static_cast<VIParticleSprite *>(scene.GetActorSpritePtr(actor)); }
  void render(int ms) {
    scene.SetTime(scene.GetTime() + ms);
    ASSERT_EQ(scene.Render(camera), 0);
  }

  VICollide collide;
  VIScene scene;
  VICamera camera;
  int handle = -1;
};

}  // namespace

TEST_F(ParticleSpriteTest, EmitsWithinReachOfTheEyeOnly) {
  int near, far;
  int a = placed(VIVect3(0, 0, 99.5f), 0, near);
  int b = placed(VIVect3(0, 0, 100.5f), 0, far);
  VIParticleSprite &s = *static_cast<VIParticleSprite *>(scene.Sprite(near));
  EXPECT_EQ(s.GetInstType(scene), 1);
  EXPECT_EQ(s.type, VISpriteParticle);
  EXPECT_EQ(scene.GetParticleSystem().ParticleDefinition(handle)->resource.refCount, 1 + 2 * 2);
  for (int i = 0; i < 3; ++i) render(33);
  EXPECT_GT(spriteOf(a).ParticleEmitter().ParticleCount(), 0);
  EXPECT_EQ(spriteOf(b).ParticleEmitter().ParticleCount(), 0);
  // The emitter stands where the actor does.
  EXPECT_FLOAT_EQ(spriteOf(a).ParticleEmitter().Location().z, 99.5f);
  // Moved out of reach, its particles vanish.
  scene.SetActorLocation(a, VIVect3(0, 0, 100.5f));
  render(33);
  EXPECT_EQ(spriteOf(a).ParticleEmitter().ParticleCount(), 0);
}

TEST_F(ParticleSpriteTest, LocalSpaceCarriesLivingParticlesAlong) {
  for (int local : {1, 0}) {
    int sprite;
    int a = placed(VIVect3(0, 0, 20), local, sprite);
    render(33);
    render(33);
    VIParticleEmitter &e = spriteOf(a).ParticleEmitter();
    ASSERT_GT(e.ParticleCount(), 0);
    render(33);
    scene.SetActorLocation(a, VIVect3(2, 0, 20));
    markNow();
    render(33);
    std::vector<VIBillboard> drawn = billboards();
    ASSERT_FALSE(drawn.empty());
    // The oldest particle is drawn first: where the sprite now stands, or
    // where it was born.
    EXPECT_FLOAT_EQ(drawn[0].x, local ? 2.0f : 0.0f) << local;
    EXPECT_FLOAT_EQ(drawn[0].z, 20.0f) << local;
    scene.ReleaseActor(a);
    render(33);
  }
}

namespace {

// A marker that notes the model view it is drawn and picked with.
class MarkerSprite : public VISprite {
 public:
  int Raster(VICamera &, VIScene &, VIRaster &raster, unsigned int) override {
    drawnWith.push_back(raster.GetModelView());
    return 0;
  }
  int Pick(VIPickSegment &, VISceneFilter &, VIScene &, VIRaster &raster) override {
    drawnWith.push_back(raster.GetModelView());
    return 1;
  }
  int Release(VIScene &, VIDictionary &, VIRaster *, VISoundDevice *, VICollide &) override { return 0; }
  std::vector<VIMatrix44> drawnWith;
};

}  // namespace

TEST_F(ParticleSpriteTest, AMarkerIsDrawnAndPickedWithAxesNoLongerThanFour) {
  int sprite;
  int a = placed(VIVect3(0, 0, 20), 0, sprite);
  VIPickSegment segment;
  VISceneFilter filter;
  EXPECT_EQ(spriteOf(a).Pick(segment, filter, scene, *raster), 0);
  auto *marker = new MarkerSprite;
  int m = scene.AddSprite(marker, 1);
  scene.SetParticleUISprite(m);
  scene.SetActorScale(a, 10.0f);
  render(33);
  ASSERT_EQ(marker->drawnWith.size(), 1u);
  for (int r = 0; r < 3; ++r) {
    const VIVect4 &row = marker->drawnWith[0][r];
    EXPECT_FLOAT_EQ(VIVect3(row.x, row.y, row.z).Magnitude(), 4.0f) << r;
  }
  EXPECT_FLOAT_EQ(marker->drawnWith[0][3].z, 20.0f);
  // Picking goes to the marker the same way.
  VIMatrix44 mv;
  scene.GetActorTransform(a, mv);
  raster->SetModelView(mv);
  EXPECT_EQ(spriteOf(a).Pick(segment, filter, scene, *raster), 1);
  EXPECT_EQ(filter.hitSprite, m);
  ASSERT_EQ(marker->drawnWith.size(), 2u);
  EXPECT_FLOAT_EQ(marker->drawnWith[1][0].x, 4.0f);
}

TEST_F(ParticleSpriteTest, CopiesShareTheDefinitionAndReleaseGivesItBack) {
  int sprite;
  int a = placed(VIVect3(0, 0, 20), 1, sprite);
  render(33);
  VIParticleSprite &s = spriteOf(a);
  VIParticleDefinition *d = scene.GetParticleSystem().ParticleDefinition(handle);
  int before = d->resource.refCount;
  int copy = s.Copy(scene, raster, nullptr, collide, 1);
  ASSERT_GE(copy, 0);
  auto &c = *static_cast<VIParticleSprite *>(scene.Sprite(copy));
  EXPECT_EQ(d->resource.refCount, before + 1);
  EXPECT_EQ(c.ParticleDefinition(), d);
  EXPECT_EQ(c.LocalSpace(), 1);
  EXPECT_EQ(c.box.max, s.box.max);
  EXPECT_EQ(c.ParticleEmitter().LastLocation(), c.ParticleEmitter().Location());
  EXPECT_EQ(c.ParticleEmitter().LocationSet(), 1);
  VICollSphere sphere;
  VISceneFilter filter;
  EXPECT_EQ(c.Collide(sphere, filter, scene, collide), 0);
  // Releasing the copy returns its particles and its reference.
  c.ParticleEmitter().Update();
  int free = scene.GetParticleSystem().FreeCount();
  int held = c.ParticleEmitter().ParticleCount();
  EXPECT_GT(held, 0);
  EXPECT_EQ(c.Release(scene, dictionary, raster, nullptr, collide), 0);
  EXPECT_EQ(scene.GetParticleSystem().FreeCount(), free + held);
  EXPECT_EQ(d->resource.refCount, before);
  // A copy of a sprite never placed waits for its first place.
  int fresh = scene.Sprite(sprite)->Copy(scene, raster, nullptr, collide, 1);
  ASSERT_GE(fresh, 0);
  EXPECT_EQ(static_cast<VIParticleSprite *>(scene.Sprite(fresh))->ParticleEmitter().LocationSet(), 0);
}
