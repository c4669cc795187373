// Skeletons on screen, drawn through the renderer into the host GS and read
// back from the display: a skinned arm swinging with a rigid part on its
// last node, a character's name label above its head, the blob shadow
// under a character's feet, the trail of a swung weapon, and a torso that
// takes tinted armour and hides it under the robe.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/sprites/vicspritecust.h"
#include "frontend/core/sprites/vigroupsprite.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/sprites/vipointlight.h"
#include "frontend/core/fx/vitrailfx.h"
#include "platform/display.h"
#include "platform/gs.h"
#include "platform/kernel.h"
#include "tests/frontend/core/fixtures/hsprite_fixture.h"
#include "tools/writers/frontend/fe_character_art.h"
#include "tools/writers/frontend/fe_looks.h"

namespace {

using toolwriters::FeAnimation;
using toolwriters::FeSkeleton;

class SkeletonPictureTest : public HSpriteTest {
 protected:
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
  // The renderer starts afresh, so the scene lets go of what it made in the
  // old one first and makes it again in the new one.
  void setUpRenderer() {
    ASSERT_EQ(scene.Clear(), 0);
    ASSERT_EQ(raster->Init(nullptr, 640, 512, 0), 0);
    ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
    raster->EnableAmbient(0);
    raster->EnableSunLight(0);
    raster->SetAmbient(VIColor32F(0, 0, 0, 0));
    raster->SetClearColor(VIColor32F(0, 0, 0, 1));
  }
  // Two frames at scene time t, then the display.
  HostImage frameAt(long t, const char *file) {
    HostImage image;
    run([&] {
      scene.SetTime(t);
      for (int f = 0; f < 2; ++f) {
        raster->BeginScene();
        EXPECT_EQ(scene.Render(camera), 0);
        raster->EndScene();
      }
    });
    image = hostGsReadDisplay();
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
  int mesh(float half, VIColor32 colour) { return simpleSprite(square(half, colour), palette()); }
};

}  // namespace

TEST_F(SkeletonPictureTest, ASkinnedArmSwingsAndItsRigidPartFollows) {
  // Three bones along x; the band's sections follow bones 0, 1 and 2; a
  // green square hangs on bone 2 beyond the band's end.
  const VIVect3 at(-1.5f, -0.5f, 8.0f);
  FeSkeleton chain = toolwriters::frontEndChain(3);
  chain.nodes[1].translation = VIVect3(1.5f, 0, 0);
  chain.nodes[2].translation = VIVect3(3.0f, 0, 0);
  run([&] { setUpRenderer(); });
  int arm = hsprite(chain);
  int band = scene.CreateSprite(VISpriteSkin, 1);
  auto &skin = *static_cast<VISkinSprite *>(scene.Sprite(band));
  skin.mPrimBuffer = toolwriters::writeFrontEndSkinBand(*raster, {0.0f, 1.2f, 2.4f}, 0.25f, {0, 1, 2},
                                                       VIColor32(255, 0, 0, 255));
  // A skinned vertex has no colour of its own: the material's emissive
  // colour shows.
  skin.mMaterialPal = palette();
  raster->Material(raster->GetMaterialPalEntry(skin.mMaterialPal, 0))->SetEmissiveColor(VIColor32(255, 0, 0, 255));
  ASSERT_GE(hs(arm).AttachSkin(band, scene), 0);
  ASSERT_GE(hs(arm).Attach(mesh(0.3f, VIColor32(0, 255, 0, 255)), 2, scene), 0);
  hs(arm).box = VIBBox(VIVect3(-3.5f, -3.5f, -1), VIVect3(3.5f, 3.5f, 1));
  hs(arm).sphere = VISphere(VIVect3(), 3.5f);
  // The shoulder swings up to 0.6 radians and back; the rest of the arm
  // holds its pose.
  FeAnimation swing = toolwriters::frontEndSwing(chain, {"bone0"}, 4, VIVect3(0, 0, 1), 0.6f);
  FeAnimation hold = toolwriters::frontEndSwing(chain, {"bone1", "bone2"}, 4, VIVect3(0, 0, 1), 0.0f);
  swing.nodes.insert(swing.nodes.end(), hold.nodes.begin(), hold.nodes.end());
  scene.SetTime(0);
  ASSERT_GE(hs(arm).AddPlay(anim(swing), scene), 0);
  scene.CreateActor(at, VIVect3(), 1.0f, arm);

  // At 0 ms the arm lies straight; at 150 ms half-way from frame 1 (0.6)
  // to frame 2 (0): turned up by 0.3 radians.
  const HostImage straight = frameAt(0, "arm_straight.png");
  const HostImage turned = frameAt(150, "arm_turned.png");
  auto along = [&](float length, float angle) {
    return VIVect3(at.x + length * std::cos(angle), at.y + length * std::sin(angle), at.z);
  };
  struct Probe {
    const char *what;
    VIVect3 where;
    int colour;  // 0 red, 1 green
    bool inStraight, inTurned;
  };
  const Probe probes[] = {
      {"tip straight", along(2.2f, 0.0f), 0, true, false},
      {"tip turned", along(2.2f, 0.3f), 0, false, true},
      {"rigid part straight", along(3.0f, 0.0f), 1, true, false},
      {"rigid part turned", along(3.0f, 0.3f), 1, false, true},
      {"the shoulder", along(0.3f, 0.0f), 0, true, true},
  };
  for (const Probe &p : probes) {
    SCOPED_TRACE(p.what);
    for (int which = 0; which < 2; ++which) {
      uint32_t c = pixel(which ? turned : straight, p.where);
      // The scene's ambient light of the hour greys every lit part a little.
      bool shows = channel(c, p.colour) > 0xC0 && channel(c, 1 - p.colour) < channel(c, p.colour) - 0x80;
      EXPECT_EQ(shows, which ? p.inTurned : p.inStraight) << which << " " << std::hex << c;
    }
  }
}

TEST_F(SkeletonPictureTest, ACharacterWearsItsNameAboveItsHead) {
  run([&] { setUpRenderer(); });
  int typeface = font(8, 16);
  ASSERT_EQ(dictionary.Add(raster->Font(typeface)->resource, VICSprite::FontResourceID, VIResourceFont, typeface), 0);
  const FeSkeleton body = toolwriters::frontEndHumanoid();
  int idle = anim(toolwriters::frontEndSwing(body, body.Names(), 8, VIVect3(0, 1, 0), 0.0f));
  int h = character(body, {{0, idle}});
  ASSERT_GE(cs(h).Attach(mesh(0.3f, VIColor32(255, 255, 255, 255)), body.Find("chest"), scene), 0);
  ASSERT_EQ(cs(h).SetName("TOM", 1, scene), 0);
  cs(h).box = VIBBox(VIVect3(-1, 0, -1), VIVect3(1, 2.5f, 1));
  cs(h).sphere = VISphere(VIVect3(0, 1.2f, 0), 1.6f);
  const VIVect3 feet(0, -1.5f, 8);
  scene.CreateActor(feet, VIVect3(), 1.0f, h);
  const HostImage image = frameAt(100, "character_name.png");

  // The white chest square, and the label's colour above the crown.
  uint32_t chest = pixel(image, feet + VIVect3(0, 1.4f, 0));
  EXPECT_GT(channel(chest, 0), 0xC0);
  EXPECT_GT(channel(chest, 2), 0xC0);
  const VIVect2I crown = screenOf(feet + VIVect3(0, 1.95f, 0));
  const VIVect2I label = screenOf(feet + VIVect3(0, 1.95f + 0.6f, 0));
  int above = 0, below = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = label.x - 40; x <= label.x + 40; ++x) {
      uint32_t c = image.at(x, y);
      // Name colour 1, (100, 175, 220), blended over the black: blue over
      // green over red.
      bool named = channel(c, 0) > 0x18 && channel(c, 1) > channel(c, 0) + 0x10 && channel(c, 2) > channel(c, 1) + 0x08;
      (y < crown.y ? above : below) += named;
    }
  EXPECT_GT(above, 3 * 8 * 8);  // most of three glyphs of 8 x 16
  EXPECT_EQ(below, 0);
}

TEST_F(SkeletonPictureTest, ACharacterCastsADarkerBlobUnderItsFeet) {
  run([&] { setUpRenderer(); });
  // Looking down at the ground from above and behind.
  ASSERT_EQ(camera.Init(*raster, VIVect3(0, 4, 0), VIVect3(0, -0.45f, 0.9f), 55.0f, 1.25f, 0.099999994f, 1000.0f), 0);
  const VIVect3 feet(0, 0, 8);
  // Pale ground, laid flat; its triangles come from a flat collision
  // buffer on an actor of its own that is not drawn.
  scene.CreateActor(feet, VIVect3(0, 1.5707964f, 0), 1.0f, mesh(4.0f, VIColor32(200, 200, 200, 255)));
  int ground = collide.CreateCollBuffer(1);
  ASSERT_EQ(toolwriters::writeFrontEndFlatGround(collide.CollBuffer(ground), 4.0f), 0);
  int floor = simpleSprite(square(4.0f), palette(), ground);
  scene.Sprite(floor)->box = VIBBox(VIVect3(-4, -0.1f, -4), VIVect3(4, 0.1f, 4));
  scene.Sprite(floor)->sphere = VISphere(VIVect3(), 5.7f);
  int under = scene.CreateActor(feet, VIVect3(), 1.0f, floor);
  scene.SetActorVisibility(under, 0);

  const FeSkeleton body = toolwriters::frontEndHumanoid();
  int idle = anim(toolwriters::frontEndSwing(body, body.Names(), 8, VIVect3(0, 1, 0), 0.0f));
  int h = character(body, {{0, idle}});
  cs(h).box = VIBBox(VIVect3(-1, 0, -1), VIVect3(1, 2, 1));
  cs(h).sphere = VISphere(VIVect3(0, 1, 0), 1.5f);
  scene.CreateActor(feet, VIVect3(), 1.0f, h);

  const VIVect3 beside = feet + VIVect3(2.5f, 0, 0);
  const HostImage plain = frameAt(100, "shadow_off.png");
  ASSERT_GE(toolwriters::writeFrontEndShadowBlob(*raster, dictionary), 0);
  ASSERT_EQ(scene.SetShadowResources(), 0);
  ASSERT_GE(scene.GetShadowMaterial(), 0);
  const HostImage shaded = frameAt(200, "shadow_on.png");
  struct Probe {
    const char *what;
    const HostImage &image;
    VIVect3 where;
    bool dark;
  };
  const Probe probes[] = {
      {"no shadow pass: ground under the feet", plain, feet, false},
      {"shadow pass: under the feet", shaded, feet, true},
      {"shadow pass: beside the character", shaded, beside, false},
  };
  const int groundGrey = channel(pixel(plain, beside), 0);
  ASSERT_GT(groundGrey, 0x80);
  for (const Probe &p : probes) {
    uint32_t c = pixel(p.image, p.where);
    EXPECT_EQ(channel(c, 0) < groundGrey * 3 / 4, p.dark) << p.what << " " << std::hex << c;
  }
}

// A character swings its right arm about the line of sight with a weapon of
// two marker points in its hand: the ribbon behind the blade shows in the
// trail's colour seen from in front and from behind, nothing beside it.
TEST_F(SkeletonPictureTest, ASwingingWeaponLeavesATrailSeenFromBothSides) {
  run([&] { setUpRenderer(); });
  const FeSkeleton body = toolwriters::frontEndHumanoid();
  std::vector<std::string> rest;
  for (const std::string &n : body.Names())
    if (n != "r_arm") rest.push_back(n);
  FeAnimation swing = toolwriters::frontEndSwing(body, {"r_arm"}, 8, VIVect3(0, 0, 1), 1.2f);
  FeAnimation hold = toolwriters::frontEndSwing(body, rest, 8, VIVect3(0, 0, 1), 0.0f);
  swing.nodes.insert(swing.nodes.end(), hold.nodes.begin(), hold.nodes.end());
  swing.type = VIPlaybackOnce;
  const int idle = anim(toolwriters::frontEndSwing(body, body.Names(), 8, VIVect3(0, 1, 0), 0.0f));
  scene.SetTime(0);
  int h = character(body, {{0, idle}, {23, anim(swing), -1, VIPlaybackOnce}});
  cs(h).box = VIBBox(VIVect3(-3, -1, -3), VIVect3(3, 4, 3));
  cs(h).sphere = VISphere(VIVect3(0, 1, 0), 4.0f);
  // The weapon: its grip on the hand, its tip 1.2 units along the arm.
  int g = scene.CreateSprite(VISpriteGroup, 1);
  auto &weapon = *static_cast<VIGroupSprite *>(scene.Sprite(g));
  ASSERT_EQ(weapon.SetNumMembers(2), 0);
  for (int i = 0; i < 2; ++i) {
    int p = scene.CreateSprite(VISpritePoint, 1);
    static_cast<VIPointSprite *>(scene.Sprite(p))->Init(static_cast<VIPointType>(i));
    ASSERT_EQ(weapon.SetMember(i, p, VIVect3(), 1.0f, VIVect3(-1.2f * static_cast<float>(i), 0, 0), scene), 0);
    scene.ReleaseSprite(p);
  }
  ASSERT_EQ(cs(h).AttachItem(g, 0, 1, -1, scene), 0);
  VIColor32F orange(1.0f, 0.5f, 0.0f, 1.0f);
  ASSERT_EQ(cs(h).SetWeaponTrail(1, orange), 0);
  const VIVect3 feet(0, -1.0f, 7);
  int actor = scene.CreateActor(feet, VIVect3(), 1.0f, h);
  auto &placed = *static_cast<VICSprite *>(scene.GetActorSpritePtr(actor));

  run([&] {
    scene.SetTime(20);
    ASSERT_GE(placed.SetAction(23, scene), 0);
    for (long t = 40; t <= 360; t += 20) {
      scene.SetTime(t);
      raster->BeginScene();
      EXPECT_EQ(scene.Render(camera), 0);
      raster->EndScene();
    }
  });
  const VITrailFx *trail = placed.GetWeaponTrail();
  ASSERT_NE(trail, nullptr);
  ASSERT_GE(trail->SegmentCount(), 8);
  // Inside the ribbon: between the newest segment and the fourth, a fifth
  // of the way from the grips to the tips, where the colour is strongest.
  auto segment = [&](int i) {
    const VILNode *n = trail->Segments().First();
    while (i-- > 0) n = n->Next();
    return static_cast<const VITrailFx::SEGMENT *>(n);
  };
  const VITrailFx::SEGMENT *s0 = segment(0), *s3 = segment(3);
  auto along = [](const VIVect3 &a, const VIVect3 &b, float k) {
    return VIVect3(a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z + (b.z - a.z) * k);
  };
  const VIVect3 inside = along(along(s0->a, s3->a, 0.5f), along(s0->b, s3->b, 0.5f), 0.2f);
  const VIVect3 aside = feet + VIVect3(2.5f, 3.0f, 0);
  EXPECT_NEAR(inside.z, feet.z, 1e-3f);  // the swing keeps to the character's plane

  const VIVect3 eyes[] = {VIVect3(0, 0, 0), VIVect3(0, 0, 14)};
  const char *files[] = {"trail_front.png", "trail_back.png"};
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(files[side]);
    const VIVect3 forward = VIVect3(0, 0, feet.z - eyes[side].z);
    ASSERT_EQ(camera.Init(*raster, eyes[side], forward, 55.0f, 1.25f, 0.099999994f, 1000.0f), 0);
    const HostImage image = frameAt(360, files[side]);
    const uint32_t c = pixel(image, inside);
    // Orange added over black: red well above green, no blue.
    EXPECT_GT(channel(c, 0), 0x60) << std::hex << c;
    EXPECT_GT(channel(c, 0), channel(c, 1) + 0x20) << std::hex << c;
    EXPECT_LT(channel(c, 2), 0x10) << std::hex << c;
    EXPECT_EQ(pixel(image, aside), 0u);
  }
}

TEST_F(SkeletonPictureTest, ArmourTintsTheTorsoAndTheRobeHidesIt) {
  run([&] { setUpRenderer(); });
  ASSERT_EQ(toolwriters::writeFrontEndLooks(*raster, dictionary, scene), 0);
  ASSERT_EQ(VICSpriteCust::SetResources(*raster, dictionary), 0);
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
  raster->ShareMaterialPal(pal);
  ASSERT_GE(c.Attach(simpleSprite(square(0.4f, VIColor32(255, 255, 255, 255)), pal), body.Find("chest"), scene), 0);
  c.box = VIBBox(VIVect3(-1, 0, -1), VIVect3(1, 2.5f, 1));
  c.sphere = VISphere(VIVect3(0, 1.2f, 0), 1.6f);
  const VIVect3 feet(0, -1.4f, 6);
  scene.CreateActor(feet, VIVect3(), 1.0f, h);
  const VIVect3 chest = feet + VIVect3(0, 1.4f, 0);
  const VIVect2I at = screenOf(chest);

  const uint32_t plain = frameAt(100, "looks_plain.png").at(at.x, at.y);
  ASSERT_EQ(c.SetArmorSet(1, 8, scene), 0);
  const uint32_t armoured = frameAt(200, "looks_armour_tint8.png").at(at.x, at.y);
  ASSERT_EQ(c.SetRobe(1, 1, 0, scene), 0);
  const uint32_t robed = frameAt(300, "looks_robe.png").at(at.x, at.y);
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
