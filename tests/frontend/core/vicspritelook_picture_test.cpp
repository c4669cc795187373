// The looks on screen: a character's torso, a square drawn with the
// character's own palette on its chest, takes armour set 1 tinted red
// (tint 8), and the robe over it hides the armour.
#include <gtest/gtest.h>

#include <functional>

#include "frontend/core/vicspritecust.h"
#include "frontend/core/vimaterial.h"
#include "platform/display.h"
#include "platform/gs.h"
#include "platform/kernel.h"
#include "tests/frontend/core/hsprite_fixture.h"
#include "tools/writers/fe_looks.h"

namespace {

using C = VICSpriteCust;

class LooksPictureTest : public HSpriteTest {
 protected:
  // The host kernel and display come up before the base fixture, and TearDown stops the kernel
  // only after the base fixture is gone.
  void SetUp() override {
    hostKernelInit();
    hostDisplayReset();
    HSpriteTest::SetUp();
  }
  void TearDown() override {
    HSpriteTest::TearDown();
    hostKernelShutdown();
  }
  static void run(const std::function<void()> &body) { hostKernelRunMain(body); }
  void setUpRenderer() {
    // The scene is emptied before the renderer is set up again, and is then initialised with that
    // renderer.
    ASSERT_EQ(scene.Clear(), 0);
    ASSERT_EQ(raster->Init(nullptr, 640, 512, 0), 0);
    ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
    // With ambient and sun off and the ambient colour black, the sampled pixel shows the palette's
    // colours, not the scene's light. The black clear colour is far from each expected value, so a
    // square that was not drawn fails.
    raster->EnableAmbient(0);
    raster->EnableSunLight(0);
    raster->SetAmbient(VIColor32F(0, 0, 0, 0));
    raster->SetClearColor(VIColor32F(0, 0, 0, 1));
  }
  HostImage frameAt(long t, const char *file) {
    run([&] {
      scene.SetTime(t);
      // Draws the same moment twice; the display is read once the second frame has ended.
      for (int f = 0; f < 2; ++f) {
        raster->BeginScene();
        EXPECT_EQ(scene.Render(camera), 0);
        raster->EndScene();
      }
    });
    HostImage image = hostGsReadDisplay();
    // The PNG is for looking at; the checks use the returned image.
    hostWritePng(::testing::TempDir() + file, image);
    return image;
  }
  // Divides by w, then maps -1..1 onto 640 x 512 with y flipped, as rows count downwards: (0, 0)
  // lands on (320, 256). The point must lie in front of the camera.
  VIVect2I screenOf(const VIVect3 &p) const {
    VIVect4 q = p * camera.viewProjection;
    return VIVect2I(static_cast<int>(q.x / q.w * 320.0f + 320.0f), static_cast<int>(-q.y / q.w * 256.0f + 256.0f));
  }
  // The shift binds tighter than the mask, so channel 0 is the lowest byte.
  static int channel(uint32_t c, int k) { return static_cast<int>(c >> (8 * k) & 0xFF); }
};

}  // namespace

TEST_F(LooksPictureTest, ArmourTintsTheTorsoAndTheRobeHidesIt) {
  run([&] { setUpRenderer(); });
  // The looks have to be written before SetResources, which is given the same renderer and
  // dictionary.
  ASSERT_EQ(toolwriters::writeFrontEndLooks(*raster, dictionary, scene), 0);
  ASSERT_EQ(C::SetResources(*raster, dictionary), 0);
  const toolwriters::FeSkeleton body = toolwriters::frontEndHumanoid();
  int idle = anim(toolwriters::frontEndSwing(body, body.Names(), 8, VIVect3(0, 1, 0), 0.0f));
  int h = character(body, {{0, idle}});
  VICSprite &c = cs(h);
  // The character's palette: texture slot 0 (the torso) is material 0's
  // layer, showing a plain grey of its own at first.
  int pal = raster->CreateMaterialPal(1, 1);
  VIMaterial &torso = *raster->Material(raster->GetMaterialPalEntry(pal, 0));
  ASSERT_EQ(torso.Init(1), 0);
  torso.SetEmissiveColor(VIColor32(255, 255, 255, 255));
  c.SetMaterialPal(pal);
  ASSERT_EQ(c.SetTextSlot(0, 0, 0), 0);
  ASSERT_EQ(c.InitTextSlots(*raster), 0);
  // The character and the square on its chest both hold this palette, hence a second reference.
  // Sharing it is what makes a change of the character's looks visible on the square.
  raster->ShareMaterialPal(pal);
  ASSERT_GE(c.Attach(simpleSprite(square(0.4f, VIColor32(255, 255, 255, 255)), pal), body.Find("chest"), scene), 0);
  c.box = VIBBox(VIVect3(-1, 0, -1), VIVect3(1, 2.5f, 1));
  c.sphere = VISphere(VIVect3(0, 1.2f, 0), 1.6f);
  const VIVect3 feet(0, -1.4f, 6);
  scene.CreateActor(feet, VIVect3(), 1.0f, h);
  // 1.4 above the feet gives (0, 0, 6), the point whose pixel is sampled in all four frames.
  const VIVect3 chest = feet + VIVect3(0, 1.4f, 0);
  const VIVect2I at = screenOf(chest);

  const uint32_t plain = frameAt(100, "looks_plain.png").at(at.x, at.y);
  // The tint multiplies each channel over 255: 206 * 240 / 255 gives 193 and 200 * 60 / 255 gives
  // 47.
  ASSERT_EQ(c.SetArmorSet(1, 8, scene), 0);
  const uint32_t armoured = frameAt(200, "looks_armour_tint8.png").at(at.x, at.y);
  ASSERT_EQ(c.SetRobe(1, 1, 0, scene), 0);
  const uint32_t robed = frameAt(300, "looks_robe.png").at(at.x, at.y);
  // The armour is not set again here, so the last frame shows that it was kept under the robe.
  ASSERT_EQ(c.SetRobe(0, 1, 0, scene), 0);
  const uint32_t unrobed = frameAt(400, "looks_robe_off.png").at(at.x, at.y);
  struct Shown {
    const char *what;
    uint32_t pixel;
    int r, g, b;  // expected within a few steps of the renderer's rounding
  };
  // Armour set 1's torso (206, 200, 200) under tint 8 (240, 60, 60); robe 1
  // (40, 40, 160) under tint 0 (white).
  const Shown shown[] = {
      {"own grey", plain, 248, 248, 248},
      {"armour set 1, tint 8", armoured, 193, 47, 47},
      {"robe 1", robed, 40, 40, 160},
      {"robe off: the armour again", unrobed, 193, 47, 47},
  };
  for (const Shown &s : shown) {
    EXPECT_NEAR(channel(s.pixel, 0), s.r, 10) << s.what << " " << std::hex << s.pixel;
    EXPECT_NEAR(channel(s.pixel, 1), s.g, 10) << s.what << " " << std::hex << s.pixel;
    EXPECT_NEAR(channel(s.pixel, 2), s.b, 10) << s.what << " " << std::hex << s.pixel;
  }
}
