// A frame of a world built through the API, drawn into the host GS and read
// back from the display: two zones, an indoor room holding the camera that
// looks into a second indoor room through a small window and out to an
// outdoor room by two paths, actors lit by baked colour buffers, and flora
// growing on the second zone's ground.
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/core/math/vicollbuffer.h"
#include "frontend/core/render/vimaterial.h"
#include "tests/frontend/core/fixtures/picture_fixture.h"
#include "tests/frontend/core/fixtures/world_fixture.h"

namespace {

using toolwriters::WorldPlan;

class WorldPictureTest : public ScenePictureBase {
 protected:
  static int channel(uint32_t c, int i) { return static_cast<int>(c >> (8 * i) & 0xFF); }

  // A packed square in world space through four corners in strip order
  // (the first two along the bottom, then the two along the top), one
  // colour, facing -z.
  int quadAt(const VIVect3 (&corners)[4], VIColor32 colour) {
    int h = raster->CreatePrimBuffer(1);
    VIPrimBuffer &pb = *raster->PrimBuffer(h);
    EXPECT_EQ(pb.Init(*raster, PackVUNC, 1, 1, 4), 0);
    pb.Lock();
    pb.SetPacking(4, 12, 7);
    VIVect3S8 n(0, 0, -127);
    pb.Normal(n);
    pb.Color(colour);
    pb.BeginMaterial(0);
    pb.Begin(0);
    for (int i = 0; i < 4; ++i) {
      VIVect3S16 v(static_cast<int16_t>(corners[i].x * 16), static_cast<int16_t>(corners[i].y * 16),
                   static_cast<int16_t>(corners[i].z * 16));
      pb.Vertex(v);
    }
    pb.End();
    pb.EndMaterial();
    pb.CalcBVolumes(0, nullptr);
    EXPECT_EQ(pb.Unlock(), 0);
    return h;
  }
  int blended(VIAlphaBlendMode mode) {
    int pal = palette();
    raster->Material(raster->GetMaterialPalEntry(pal, 0))->SetLayerBlendMode(0, mode);
    return pal;
  }
  // Ground for flora: a small upward triangle of area 1.25 (one plant at
  // density 1) at each corner given, flora type 0.
  int groundAt(std::initializer_list<VIVect3> at) {
    int h = collide.CreateCollBuffer(1);
    VICollBuffer &b = collide.CollBuffer(h);
    const int n = static_cast<int>(at.size());
    EXPECT_EQ(b.Init(VICOLLBUFFER_PACKVGF, 1, n, 3 * n), 0);
    b.Lock();
    b.SetPacking(4);
    b.BeginPrimGroup();
    b.VertexGroup(0);
    for (const VIVect3 &p : at) {
      b.Begin(0);
      b.FloraType(0);
      for (const VIVect3 &v : {p, p + VIVect3(2, 0, 0), p + VIVect3(0, 0, 1.25f)}) {
        VIVect3S16 s(static_cast<int16_t>(v.x * 16), static_cast<int16_t>(v.y * 16), static_cast<int16_t>(v.z * 16));
        b.Vertex(s);
      }
      b.End();
    }
    b.EndPrimGroup();
    b.CalcBVolumes(0, nullptr);
    b.Unlock();
    // No geometry to draw: the ground here only grows flora.
    int s = scene.CreateSprite(VISpriteSimple, 1);
    static_cast<VISimpleSprite *>(scene.Sprite(s))->mCollBuffer = h;
    scene.Sprite(s)->box = VIBBox(VIVect3(-30, -10, -10), VIVect3(30, -2, 100));
    scene.Sprite(s)->sphere.Init(scene.Sprite(s)->box);
    return s;
  }
  // A square actor of half-size `half` at `at`, lit by baked colours.
  int litActor(const VIVect3 &at, float half, VIColor32 colour) {
    int pb = square(half, VIColor32(255, 255, 255, 255));
    int a = scene.CreateActor(at, VIVect3(), 1.0f, simpleSprite(pb, palette()));
    scene.SetActorLighting(a, lighting({colourBuffer(pb, colour)}));
    return a;
  }
};

// Behind the window: one actor inside its view, one outside it.
const VIVect3 kSeen(-4, 0, 10), kHidden(-4, 3.5f, 10);
// Outdoors, outside both windows' view but inside the camera's.
const VIVect3 kOutside(-25, 15, 60);
// Where the flora's three plants grow (the triangles' first corners).
const VIVect3 kNearCorner(-2.5f, -3, 7.5f), kMidCorner(-4.5f, -3, 24.5f), kFarCorner(-6.5f, -3, 43.5f);

}  // namespace

TEST_F(WorldPictureTest, PortalsTheOutdoorsAndFlora) {
  HostImage picture;
  VIVect3 plants[3];
  float distances[3] = {0, 0, 0};
  run([&] {
    raster->SetClearColor(VIColor32F(0, 0, 0, 1));
    raster->EnableSunLight(0);
    raster->SetAmbient(VIColor32F(0.3f, 0.3f, 0.3f, 0));

    // Zone 0 above y = -2: the camera's room A, B behind a window on the
    // left, and the outdoor room O beyond both; zone 1 below: the ground G.
    WorldPlan plan;
    plan.zones.resize(2);
    auto &rooms = plan.zones[0].rooms;
    rooms.push_back(roomOf(boxOf(-30, -2, -10, 30, 20, 2), false));  // A
    rooms.push_back(roomOf(boxOf(-30, -2, 2, 0, 20, 12), false));    // B
    toolwriters::WorldRoomPlan outdoors = roomOf(boxOf(0, -2, 2, 30, 20, 100));
    outdoors.boxes.push_back(boxOf(-30, -2, 12, 0, 20, 100));
    rooms.push_back(outdoors);  // O
    const VIVect3 sky[4] = {VIVect3(5, -15, 60), VIVect3(35, -15, 60), VIVect3(5, 15, 60), VIVect3(35, 15, 60)};
    rooms[2].sprite = simpleSprite(quadAt(sky, VIColor32(64, 64, 64, 255)), blended(VIAlphaBlendAdditive));
    auto window = [](float x0, float x1, float z) {
      return std::vector<VIVect3>{VIVect3(x0, -0.2f, z), VIVect3(x1, -0.2f, z), VIVect3(x1, 0.2f, z),
                                  VIVect3(x0, 0.2f, z)};
    };
    toolwriters::joinRooms(plan.zones[0], 0, 1, window(-1.2f, -0.4f, 2));
    toolwriters::joinRooms(plan.zones[0], 0, 2, window(0.4f, 1.2f, 2));
    toolwriters::joinRooms(plan.zones[0], 1, 2, toolwriters::sharedFace(boxOf(-30, -2, 2, 0, 20, 12),
                                                                        boxOf(-30, -2, 12, 0, 20, 100)));
    plan.zones[1].rooms.push_back(roomOf(boxOf(-30, -10, -10, 30, -2, 100)));  // G
    plan.zones[1].rooms[0].sprite = groundAt({kNearCorner, kMidCorner, kFarCorner});
    // The flora of the grid cell's zone (the one holding its centre).
    const int model = scene.CreateSprite(VISpriteFlora, 1);
    auto &flora = *static_cast<VIFloraSprite *>(scene.Sprite(model));
    flora.mPrimBuffer = toolwriters::writeFrontEndFloraCross(*raster, 0.5f);
    flora.mMaterialPal = blended(VIAlphaBlendAlpha);
    flora.sphere = VISphere(VIVect3(0, 0.5f, 0), 0.8f);
    plan.zones[0].floraModels = {model};
    plan.zones[0].floraSets = {toolwriters::FloraSetPlan{{toolwriters::FloraEntryPlan{0, 0, 1.0f, 1.0f, 0.0f}}}};
    ASSERT_EQ(loadPlan(scene, plan), 0);

    litActor(kSeen, 0.8f, VIColor32(255, 0, 0, 255));
    litActor(kHidden, 0.8f, VIColor32(0, 255, 0, 255));
    litActor(kOutside, 1.5f, VIColor32(0, 0, 255, 255));

    // The display shows the frame before the last; the frame's end turns the
    // lights off, so each frame turns the ambient light on again.
    scene.SetTime(0);
    for (int f = 0; f < 2; ++f) {
      raster->EnableAmbient(1);
      raster->BeginScene();
      ASSERT_EQ(scene.Render(camera), 0);
      raster->EndScene();
    }

    // The three plants, one on each triangle, and how far each stands.
    const VIVect3 corners[3] = {kNearCorner, kMidCorner, kFarCorner};
    for (int slot = 0; slot < 9; ++slot) {
      const VIRadialFloraSwatch *s = scene.Flora().Swatch(slot);
      for (int i = 0; s && i < s->instances.Size(); ++i) {
        const VIVect4 &t = s->instances[i].transform[3];
        for (int k = 0; k < 3; ++k)
          if (std::fabs(t.x - corners[k].x - 0.7f) < 1.5f && std::fabs(t.z - corners[k].z - 0.6f) < 1.0f) {
            plants[k] = VIVect3(t.x, t.y, t.z);
            distances[k] = plants[k].Magnitude();
          }
      }
    }
  });
  picture = hostGsReadDisplay();
  ASSERT_EQ(picture.width, 640);
  hostWritePng(::testing::TempDir() + "world_picture.png", picture);

  // Through the window only what lies within its view: the red actor, not
  // the green one above it.
  const uint32_t seen = pixel(picture, kSeen), hidden = pixel(picture, kHidden);
  EXPECT_GT(channel(seen, 0), 0xC0) << std::hex << seen;
  EXPECT_LT(channel(seen, 1), 0x60) << std::hex << seen;
  EXPECT_EQ(hidden, 0u) << std::hex << hidden;
  // The outdoors drawn once, with the whole frustum: its additive sky
  // quarter-grey plus the ambient once (drawn twice it would be about
  // twice that), and the blue actor seen through neither window.
  const uint32_t sky = pixel(picture, VIVect3(20, 0, 60));
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(channel(sky, c), 0x70) << std::hex << sky;
    EXPECT_LT(channel(sky, c), 0xA0) << std::hex << sky;
  }
  const uint32_t outside = pixel(picture, kOutside);
  EXPECT_GT(channel(outside, 2), 0xC0) << std::hex << outside;
  EXPECT_LT(channel(outside, 0), 0x60) << std::hex << outside;

  // Flora: full at under 10 units, faded at 25, gone at 40 and beyond.
  ASSERT_GT(distances[0], 0.0f);
  ASSERT_GT(distances[1], 0.0f);
  ASSERT_GT(distances[2], 0.0f);
  EXPECT_LT(distances[0], 10.0f);
  EXPECT_NEAR(distances[1], 25.0f, 1.5f);
  EXPECT_GE(distances[2], 40.0f);
  // Where a plant's two crossed squares overlap the blend doubles up, and
  // its edges are partly covered: the commonest lit value near its middle
  // is one square over the black.
  auto plantLevel = [&](const VIVect3 &plant) {
    const VIVect2I c = screenOf(plant + VIVect3(0, 0.5f, 0));
    int counts[256] = {};
    for (int y = c.y - 6; y <= c.y + 6; ++y)
      for (int x = c.x - 6; x <= c.x + 6; ++x) ++counts[channel(picture.at(x, y), 1)];
    int level = 0, most = 0;
    for (int g = 1; g < 256; ++g)
      if (counts[g] > most) {
        most = counts[g];
        level = g;
      }
    return level;
  };
  // The scene lights the plants with the day's ambient and sun (10 o'clock
  // after the scene's start): well lit, and the fades are measured from it.
  const int full = plantLevel(plants[0]);
  EXPECT_GT(full, 0x60) << full;
  const float fade = 1.0f - (distances[1] - 10.0f) * 0.033333331f;
  const int faded = plantLevel(plants[1]);
  EXPECT_NEAR(faded, fade * full, 6) << faded << " for fade " << fade;
  EXPECT_EQ(plantLevel(plants[2]), 0);
}
