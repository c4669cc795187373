// A spell effect on screen, played by the scene's own frames: a charging
// emitter on the caster's hand, a projectile and its particle trail on the
// way to the target, and the flash of the impact.
#include <gtest/gtest.h>

#include <functional>

#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "frontend/core/render/visurface.h"
#include "platform/crand.h"
#include "platform/display.h"
#include "platform/gs.h"
#include "platform/kernel.h"
#include "tests/frontend/core/fixtures/fx_fixture.h"
#include "tests/frontend/core/fx/spell_fixture.h"

namespace {

using K = VISpellEvent;

VISpellEvent waitFor(int mode, int a = 0) { return spellRecord(K::Wait, {mode, a}); }

class SpellPictureTest : public SpellTest {
 protected:
  void SetUp() override {
    hostKernelInit();
    hostDisplayReset();
    SpellTest::SetUp();
  }
  void TearDown() override {
    SpellTest::TearDown();
    hostKernelShutdown();
  }
  static void run(const std::function<void()> &body) { hostKernelRunMain(body); }
  void setUpRenderer() {
    ASSERT_EQ(scene.Clear(), 0);
    ASSERT_EQ(raster->Init(nullptr, 640, 512, 0), 0);
    ASSERT_EQ(scene.Init(now, dictionary, raster, nullptr, collide), 0);
    raster->EnableAmbient(0);
    raster->EnableSunLight(0);
    raster->SetAmbient(VIColor32F(0, 0, 0, 0));
    raster->SetClearColor(VIColor32F(0, 0, 0, 1));
    fx().SetVibrateCallback(&VibrationRecorder::Callback, &vibration);
  }
  // The scene's frames every 20 ms up to t; the last one is drawn twice so
  // that both buffers hold it, and the display is read.
  HostImage renderUntil(long t, const char *file) {
    run([&] {
      while (now < t) {
        now += kFrameMs;
        scene.SetTime(now);
        raster->BeginScene();
        EXPECT_EQ(scene.Render(camera), 0);
        raster->EndScene();
      }
      raster->BeginScene();
      EXPECT_EQ(scene.Render(camera), 0);
      raster->EndScene();
    });
    HostImage image = hostGsReadDisplay();
    hostWritePng(::testing::TempDir() + file, image);
    return image;
  }
  VIVect2I screenOf(const VIVect3 &p) const {
    VIVect4 q = p * camera.viewProjection;
    return VIVect2I(static_cast<int>(q.x / q.w * 320.0f + 320.0f), static_cast<int>(-q.y / q.w * 256.0f + 256.0f));
  }
  static int channel(uint32_t c, int k) { return static_cast<int>(c >> (8 * k) & 0xFF); }
  uint32_t pixel(const HostImage &image, const VIVect3 &p) const {
    VIVect2I s = screenOf(p);
    return image.at(s.x, s.y) & 0xFFFFFF;
  }
  // A definition of still dots of one colour on a white texture.
  int glow(const VIColor32F &colour, float size, float lifespan) {
    int white = paintSurface(*raster, dictionary, 16, 16, [](int, int) { return 0xFFFFFFFFu; }, nullptr);
    int h = particles(60.0f, lifespan);
    VIParticleDefinition &d = *scene.GetParticleSystem().ParticleDefinition(h);
    EXPECT_EQ(d.SetTexture(white, *raster, dictionary), 0);
    d.SetVelocity(0);
    d.SetStartSize(size);
    d.SetEndSize(size);
    for (int i = 0; i < 32; ++i) d.SetGradientColor(i, colour);
    return h;
  }
};

}  // namespace

TEST_F(SpellPictureTest, ChargeFlightAndFlash) {
  int charge = -1, trail = -1, flash = -1;
  run([&] {
    setUpRenderer();
    charge = glow(VIColor32F(1.0f, 0.5f, 0.0f, 1.0f), 0.5f, 0.3f);
    trail = glow(VIColor32F(0.0f, 0.4f, 1.0f, 1.0f), 0.4f, 0.25f);
    flash = simpleSprite(square(0.8f, VIColor32(255, 255, 0, 255)), palette());
  });
  hostSrand(11);
  int caster = characterActor(VIVect3(-3.0f, -1.0f, 10.0f));
  int target = actor(VIVect3(3.0f, -0.5f, 10.0f));
  const int hand = 4;
  int h = effect({spellRecord(K::CreateEmitter, {1, charge, hand, 0}), waitFor(1, 400), spellRecord(K::DestroyEmitter, {1}),
                  spellRecord(K::PlayTargetProjectile, {1, trail, 0}, {10.0f})},
                 {spellRecord(K::CreateSprite, {1, flash, 0xFFFF, 300}), waitFor(1, 200)});
  const long start = now;
  int p = fx().Play(h, 0, caster, target, nullptr);
  ASSERT_GT(p, 0);
  VIMatrix44 m;
  cs(scene.GetActorSprite(caster)).CalcSlotWorldTransform(hand, caster, scene, m);
  const VIVect3 handAt(m[3].x, m[3].y, m[3].z);

  // Charging: orange on the hand, nothing yet at the target.
  HostImage charging = renderUntil(start + 300, "spell_charging.png");
  uint32_t c = pixel(charging, handAt);
  EXPECT_GE(channel(c, 0), 200);
  EXPECT_NEAR(channel(c, 1), 128, 40);
  EXPECT_LE(channel(c, 2), 30);
  EXPECT_EQ(pixel(charging, scene.GetActorLocation(target)), 0u);

  // In flight: blue at the projectile and along the trail behind it; the
  // charge has died out on the hand.
  HostImage flying = renderUntil(start + 900, "spell_flying.png");
  VISpellEventDriver *d = driverOn(p, target);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->projectileEvent, nullptr);
  const VIVect3 head = d->projectileEvent->position;
  const VIVect3 origin = d->projectileEvent->origin;
  EXPECT_GT(head.x, origin.x + 1.5f);
  const VIVect3 back = (origin - head) * (1.0f / (origin - head).Magnitude());
  // (The display holds the frame before the last pass moved the head on.)
  for (const VIVect3 &probe : {head + back * 0.8f, head + back * 1.5f}) {
    uint32_t b = pixel(flying, probe);
    EXPECT_GE(channel(b, 2), 150);
    EXPECT_LE(channel(b, 0), 40);
  }
  EXPECT_EQ(pixel(flying, handAt), 0u);

  // The impact: the flash shows at the target once the projectile is in.
  long arrived = now;
  while (driverOn(p, target) != nullptr && driverOn(p, target)->projectileEvent != nullptr &&
         arrived < start + 3000)
    renderUntil(arrived += kFrameMs, "spell_arriving.png");
  HostImage impact = renderUntil(now + 2 * kFrameMs, "spell_impact.png");
  // Off the trail's line, where its last dots cannot cover the flash.
  const VIVect3 onFlash = scene.GetActorLocation(target) + VIVect3(0.4f, 0.5f, 0.0f);
  uint32_t f = pixel(impact, onFlash);
  EXPECT_GE(channel(f, 0), 200);
  EXPECT_GE(channel(f, 1), 200);
  EXPECT_LE(channel(f, 2), 120);
  // And it goes with its lifetime; the playback ends.
  HostImage after = renderUntil(now + 600, "spell_after.png");
  EXPECT_EQ(channel(pixel(after, onFlash), 1), 0);
  EXPECT_FALSE(fx().IsPlaying(p));
}
