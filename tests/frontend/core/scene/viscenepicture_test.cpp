// A whole frame of a scene built through the API, drawn through the renderer
// into the host GS and read back from the display: two rooms of meshes lit
// by their actors' baked colours, a level-of-detail sprite at three
// distances, a group, a point light showing its marker, and two overlapping
// name labels of which only the nearer shows.
#include <gtest/gtest.h>

#include <string>

#include "frontend/core/sprites/vigroupsprite.h"
#include "frontend/core/sprites/vinamesprite.h"
#include "frontend/core/sprites/vipointlight.h"
#include "tests/frontend/core/fixtures/picture_fixture.h"
#include "tests/frontend/core/fixtures/world_fixture.h"

namespace {

class ScenePictureTest : public ScenePictureBase {
 protected:
  int mesh(float half, VIColor32 colour) { return simpleSprite(square(half, colour), palette()); }
  // A channel of a pixel lit (near full) or dark.
  static bool lit(uint32_t c, int shift, int on) {
    uint32_t v = c >> shift & 0xFF;
    // The scene's ambient light of the hour (about 0x64 at 10 o'clock) lifts
    // the channels a sprite's colours leave dark.
    return on ? v > 0xC0 : v < 0x70;
  }
};

const VIVect3 kLodPlaces[3] = {VIVect3(-8, -3, 20), VIVect3(-8, -6, 45), VIVect3(-20, -6, 90)};
const VIVect3 kGroupAt(8, -4, 30);
const VIVect3 kMemberOffsets[2] = {VIVect3(-3, 0, 0), VIVect3(3, 0, 0)};
const VIVect3 kLightAt(0, 8, 30);
const VIVect3 kLabelsAt[2] = {VIVect3(0, -2, 12), VIVect3(0.3f, -2.5f, 16)};
const VIColor32F kLabelColours[2] = {VIColor32F(1, 1, 0, 1), VIColor32F(0, 1, 0, 1)};

}  // namespace

TEST_F(ScenePictureTest, AFrameOfTheEverydaySprites) {
  HostImage picture;
  run([&] {
    raster->EnableAmbient(0);
    raster->EnableSunLight(0);
    raster->SetClearColor(VIColor32F(0, 0, 0, 1));
    ASSERT_EQ(loadPlan(scene, roomsAlongX({-1000, 0, 1000})), 0);

    // One white mesh on two actors, one in each room, each with its own
    // baked colours.
    int shared = mesh(1.5f, VIColor32(255, 255, 255, 255));
    int pb = static_cast<VISimpleSprite *>(scene.Sprite(shared))->GetPrimBuffer();
    int left = scene.CreateActor(VIVect3(-6, 4, 25), VIVect3(), 1.0f, shared);
    int right = scene.CreateActor(VIVect3(6, 4, 25), VIVect3(), 1.0f, shared);
    scene.SetActorLighting(left, lighting({colourBuffer(pb, VIColor32(255, 0, 0, 255))}));
    scene.SetActorLighting(right, lighting({colourBuffer(pb, VIColor32(0, 0, 255, 255))}));

    // Levels of detail at three distances: green near, yellow farther,
    // magenta farthest.
    int lod = scene.CreateSprite(VISpriteLOD, 1);
    auto &levels = *static_cast<VILODSprite *>(scene.Sprite(lod));
    levels.SetNumLevels(3);
    const VIColor32 levelColours[3] = {VIColor32(0, 255, 0, 255), VIColor32(255, 255, 0, 255),
                                       VIColor32(255, 0, 255, 255)};
    const float levelDistances[3] = {30, 60, 120};
    for (int i = 0; i < 3; ++i) {
      levels.SetLevelDistance(i, levelDistances[i]);
      levels.SetLevelSprite(i, mesh(1.0f, levelColours[i]), scene);
    }
    levels.sphere = VISphere(VIVect3(), 1.5f);
    levels.box = VIBBox(VIVect3(-1, -1, 0), VIVect3(1, 1, 0));
    levels.range = 120;
    for (VIVect3 at : kLodPlaces) scene.CreateActor(at, VIVect3(), 1.0f, lod);

    // A group of two cyan members either side of its origin.
    int group = scene.CreateSprite(VISpriteGroup, 1);
    auto &members = *static_cast<VIGroupSprite *>(scene.Sprite(group));
    members.SetNumMembers(2);
    int cyan = mesh(1.0f, VIColor32(0, 255, 255, 255));
    members.SetMember(0, cyan, VIVect3(), 1.0f, kMemberOffsets[0], scene);
    members.SetMember(1, cyan, VIVect3(), 1.0f, kMemberOffsets[1], scene);
    members.sphere = VISphere(VIVect3(), 5.0f);
    members.box = VIBBox(VIVect3(-4, -1, 0), VIVect3(4, 1, 0));
    scene.CreateActor(kGroupAt, VIVect3(), 1.0f, group);

    // A point light shown by the scene's light marker, a white square.
    scene.SetLightUISprite(mesh(0.5f, VIColor32(255, 255, 255, 255)));
    int light = scene.CreateSprite(VISpritePointLight, 1);
    static_cast<VIPointLight *>(scene.Sprite(light))->Init(3.0f, VIColor32F(1, 1, 1, 1));
    scene.CreateActor(kLightAt, VIVect3(), 1.0f, light);

    // Two labels whose rectangles overlap: the nearer one is drawn.
    int typeface = font(8, 16);
    for (int i = 0; i < 2; ++i) {
      int h = scene.CreateSprite(VISpriteName, 1);
      static_cast<VINameSprite *>(scene.Sprite(h))->Init("WWWW", typeface, kLabelColours[i], raster);
      scene.CreateActor(kLabelsAt[i], VIVect3(), 1.0f, h);
    }

    scene.SetTime(0);
    for (int f = 0; f < 2; ++f) {
      raster->BeginScene();
      ASSERT_EQ(scene.Render(camera), 0);
      raster->EndScene();
    }
  });
  picture = hostGsReadDisplay();
  ASSERT_EQ(picture.width, 640);
  hostWritePng(::testing::TempDir() + "scene_picture.png", picture);

  struct Probe {
    const char *what;
    VIVect3 at;
    int r, g, b;  // 1 lit, 0 dark
  };
  const Probe probes[] = {
      {"red baked colours, left room", VIVect3(-6, 4, 25), 1, 0, 0},
      {"blue baked colours, right room", VIVect3(6, 4, 25), 0, 0, 1},
      {"finest level near", kLodPlaces[0], 0, 1, 0},
      {"second level farther", kLodPlaces[1], 1, 1, 0},
      {"coarsest level farthest", kLodPlaces[2], 1, 0, 1},
      {"group member left", kGroupAt + kMemberOffsets[0], 0, 1, 1},
      {"group member right", kGroupAt + kMemberOffsets[1], 0, 1, 1},
      {"nothing at the group's origin", kGroupAt, 0, 0, 0},
      {"the light's marker", kLightAt, 1, 1, 1},
  };
  for (const Probe &p : probes) {
    SCOPED_TRACE(p.what);
    uint32_t c = pixel(picture, p.at);
    EXPECT_TRUE(lit(c, 0, p.r) && lit(c, 8, p.g) && lit(c, 16, p.b)) << std::hex << c;
  }

  // The labels' text: the nearer one's yellow is there, the farther one's
  // green nowhere.
  VIVect2I centre = screenOf(kLabelsAt[0] + VIVect3(0, 0.6f, 0));
  int yellow = 0, green = 0;
  for (int y = centre.y - 30; y <= centre.y + 30; ++y)
    for (int x = centre.x - 60; x <= centre.x + 60; ++x) {
      uint32_t c = picture.at(x, y);
      int r = c & 0xFF, g = c >> 8 & 0xFF, b = c >> 16 & 0xFF;
      yellow += r > 0x20 && g > 0x20 && b == 0;
      green += r == 0 && g > 0x20 && b == 0;
    }
  EXPECT_GT(yellow, 4 * 8 * 8);  // most of four glyphs of 8 x 16
  EXPECT_EQ(green, 0);
}
