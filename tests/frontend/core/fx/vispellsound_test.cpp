// A spell's sound heard through the scene's sound update: the play and the
// key-off reach the sound server's command batch.
#include <gtest/gtest.h>

#include <memory>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visoundsprite.h"
#include "frontend/core/fx/vispellfx.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/vif.h"
#include "tests/frontend/core/fixtures/sound_fixture.h"
#include "tests/frontend/core/fx/spell_fixture.h"

namespace {

using K = VISpellEvent;

// Runs a real spell effect and a scene over the base fixture's sound device, so a test can follow
// a sound from the spell's event list to the commands queued for the sound server.
class SpellSoundTest : public SoundDeviceTest {
 protected:
  void SetUp() override {
    SoundDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    toolwriters::frontEndHeapOnce(0x800000, 0x800000);
    // The previous setting is kept and put back in TearDown, so the switch does not leak into
    // other tests.
    savedWrapper = enableMallocWrapper;
    enableMallocWrapper = 1;
    hostGsReset();
    hostDmaReset();
    hostVifReset(HostVif::Vif1);
    hostVuClearMemory();
    raster = std::make_unique<VIRaster>();
    ASSERT_EQ(raster->Init(nullptr, 640, 512, 1), 0);
    ASSERT_EQ(dictionary.Init(0), 0);
    ASSERT_EQ(collide.Init(), 0);
    ASSERT_EQ(scene.Init(1000, dictionary, raster.get(), device.get(), collide), 0);
    ASSERT_EQ(camera.Init(cameraRaster, VIVect3(0, 0, 20), VIVect3(0, 0, 1), 55.0f, 1.25f, 0.1f, 1000.0f), 0);
    FlushIopCommand(false);
  }
  void TearDown() override {
    // The scene was given the raster as a raw pointer, so it is cleared while the raster still
    // exists.
    scene.Clear();
    raster.reset();
    enableMallocWrapper = savedWrapper;
    SoundDeviceTest::TearDown();
  }
  // One frame: the spells, then the scene's sound update.
  void frame() {
    now += 20;
    scene.SetTime(now);
    scene.SpellEffects().Process();
    // A failed assertion here leaves this helper and not the test, so the rest of the test still
    // runs.
    ASSERT_EQ(scene.UpdateSoundEmitters(camera), 0);
    scene.NextSoundFrame();
  }

  uint8_t savedWrapper = 0;
  std::unique_ptr<VIRaster> raster;
  VIDictionary dictionary;
  VICollide collide;
  VIScene scene;
  VIRaster cameraRaster;
  VICamera camera;
  // Starts at the time given to scene.Init; the first frame therefore runs at 1020.
  long now = 1000;
};

}  // namespace

TEST_F(SpellSoundTest, ASpellSoundPlaysAtItsAnchorAndStopsWhenDestroyed) {
  const int slot = makeWave(1, 2800, true);
  int h = scene.CreateSprite(VISpriteSound, 0);
  auto &s = *static_cast<VISoundSprite *>(scene.Sprite(h));
  s.sound = slot;
  s.sphere = VISphere(VIVect3(), 10.0f);
  s.box = VIBBox(VIVect3(-1, -1, -1), VIVect3(1, 1, 1));
  // The camera is at z 20. The caster is 40 units away and the target 2, against a sound sphere of
  // radius 10, so the camera is inside the sphere at the target and outside it at the caster.
  int caster = scene.CreateActor(VIVect3(0, 0, 60), VIVect3(), 1.0f, scene.GetNullSprite());
  int target = scene.CreateActor(VIVect3(0, 0, 22), VIVect3(), 1.0f, scene.GetNullSprite());
  VISpellEffectSystem &fx = scene.SpellEffects();
  int e = fx.CreateSpellEffect(1);
  fillSpellList(fx.SpellEffect(e)->casterEvents, scene,
                {spellRecord(K::CreateSound, {1, h, 0xFFFF | static_cast<int32_t>(kVISpellAnchorTarget), 0}, {1.0f}),
                 spellRecord(K::Wait, {1, 100}), spellRecord(K::DestroySound, {1})});
  int p = fx.Play(e, 0, caster, target, nullptr);
  ASSERT_GT(p, 0);

  // Placed at the target, two units from the camera: heard at once.
  frame();
  std::vector<uint32_t> play = queued(kVISndPlayWave);
  ASSERT_EQ(play.size(), 7u);
  EXPECT_EQ(play[1], device->Sound(slot)->AsWave()->SoundAddress());
  int placed = scene.PlayingEmitter(0);
  ASSERT_NE(placed, -1);
  // The handle is copied now because the emitter is gone by the end of the test, when the device
  // is still asked about this playback.
  const int handle = static_cast<VISoundSprite *>(scene.Sprite(placed))->playback;
  EXPECT_TRUE(device->IsPlaying(handle));
  device->Process();

  // Destroyed after its wait: the next update keys it off.
  int n = 0;
  // At 20 per frame the wait of 100 takes about five frames; the limit of 20 ends the loop if the
  // spell never finishes.
  while (fx.IsPlaying(p) && n < 20) {
    frame();
    // Process is skipped on the frame that ends the spell, so the key-off queued there is still in
    // the batch when it is counted below.
    if (fx.IsPlaying(p)) device->Process();
    ++n;
  }
  EXPECT_EQ(queuedCount(kVISndKeyOff), 1);
  EXPECT_FALSE(device->IsPlaying(handle));
  EXPECT_EQ(scene.PlayingEmitter(0), -1);
}
