// A body walked by a scripted stick across a floor with a 0.5 step down,
// seen from its walk camera: at chosen frames the marker on its chest is on
// screen where the physics put it, and the frames' transforms hash to the
// recorded value (the walk is the same on every run).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "frontend/core/render/vimaterial.h"
#include "frontend/core/scene/viwalkcamera.h"
#include "tests/frontend/core/fixtures/picture_fixture.h"
#include "tools/writers/frontend/fe_collboxes.h"
#include "tools/writers/frontend/world_builder.h"

namespace {

class WalkPictureTest : public ScenePictureBase {
 protected:
  void setUpRenderer() {
    ASSERT_EQ(scene.Clear(), 0);
    ASSERT_EQ(raster->Init(nullptr, 640, 512, 0), 0);
    ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
    raster->EnableAmbient(0);
    raster->EnableSunLight(0);
    raster->SetAmbient(VIColor32F(0, 0, 0, 0));
    raster->SetClearColor(VIColor32F(0, 0, 0, 1));
  }
  HostImage render(const char *file) {
    run([&] {
      for (int f = 0; f < 2; ++f) {
        raster->BeginScene();
        EXPECT_EQ(scene.Render(camera), 0);
        raster->EndScene();
      }
    });
    HostImage image = hostGsReadDisplay();
    hostWritePng(::testing::TempDir() + file, image);
    return image;
  }
  // Where a point lands, to the fraction of a pixel.
  VIVect2 screenAt(const VIVect3 &p) const {
    VIVect4 q = p * camera.viewProjection;
    return VIVect2(q.x / q.w * 320.0f + 320.0f, -q.y / q.w * 256.0f + 256.0f);
  }
  // The centre of the white pixels within r of a point, and how many there
  // are.
  static int whiteCentre(const HostImage &image, const VIVect2 &near, int r, VIVect2 &centre) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = static_cast<int>(near.y) - r; y <= static_cast<int>(near.y) + r; ++y)
      for (int x = static_cast<int>(near.x) - r; x <= static_cast<int>(near.x) + r; ++x) {
        if (x < 0 || y < 0 || x >= 640 || y >= 512) continue;
        uint32_t c = image.at(x, y);
        if ((c & 0xFF) > 0xE0 && (c >> 8 & 0xFF) > 0xE0 && (c >> 16 & 0xFF) > 0xE0) {
          sx += x;
          sy += y;
          ++n;
        }
      }
    if (n) centre = VIVect2(static_cast<float>(sx / n), static_cast<float>(sy / n));
    return n;
  }
  static void hashIn(uint64_t &h, const VIVect3 &v) {
    for (float f : {v.x, v.y, v.z}) {
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      for (int i = 0; i < 4; ++i) {
        h ^= (bits >> (8 * i)) & 0xFF;
        h *= 1099511628211ull;
      }
    }
  }
};

}  // namespace

TEST_F(WalkPictureTest, AScriptedWalkIsSeenWhereThePhysicsPutsIt) {
  run([&] { setUpRenderer(); });
  toolwriters::WorldPlan plan;
  plan.zones.emplace_back();
  toolwriters::WorldRoomPlan room;
  room.boxes = {VIBBox(VIVect3(-1000, -300, -1000), VIVect3(1000, 300, 1000))};
  plan.zones[0].rooms.push_back(room);
  ASSERT_EQ(toolwriters::loadWorld(scene, toolwriters::buildWorld(plan)), 0);
  // The floor: 0 up to z = 4, then 0.5 lower.
  ASSERT_GE(toolwriters::placeFrontEndCollBoxes(
                scene, collide, {VIBBox(VIVect3(-10, -5, -10), VIVect3(10, 0, 4)), VIBBox(VIVect3(-10, -5, 4), VIVect3(10, -0.5f, 40))}),
            0);
  // The body's marker, a white square at chest height facing -z, and posts
  // like it standing about the floor (squares do not need lighting to show,
  // and the floor itself is not drawn so that nothing else is white).
  int marker = scene.CreateActor(VIVect3(), VIVect3(), 1.0f, simpleSprite(square(0.3f), palette()));
  const VIVect3 posts[] = {VIVect3(-2.5f, 1.0f, 6), VIVect3(2.5f, 0.5f, 9), VIVect3(-1.0f, 0.7f, 13),
                           VIVect3(3.0f, 1.5f, 16)};
  for (const VIVect3 &p : posts) scene.CreateActor(p, VIVect3(), 1.0f, simpleSprite(square(0.2f), palette()));
  VIWalkCamera walker;
  scene.SetTime(0);
  ASSERT_EQ(walker.Init(VIVect3(0, 0, 0), VIVect3(), camera, scene), 0);
  ASSERT_EQ(walker.SetCameraMode(VIWalkCameraAutoOrbit), 0);
  ASSERT_EQ(walker.SetOrbitDistance(6.0f), 0);
  ASSERT_EQ(walker.SetOrbitAngleBehind(), 0);
  // The stick script: (frames, forward, right).
  struct Stick {
    int frames;
    float forward, right;
  };
  const Stick script[] = {{15, 0.5f, 0.0f}, {25, 1.0f, 0.0f}, {20, 0.6f, -0.5f}, {30, 0.0f, 0.0f}};
  const int shots[] = {10, 40, 60, 90};
  uint64_t hash = 14695981039346656037ull;
  long now = 0;
  int frame = 0;
  size_t shot = 0;
  float lowest = 0.0f;
  for (const Stick &s : script)
    for (int i = 0; i < s.frames; ++i) {
      walker.ViewRelativeMove(camera.forward, s.forward, -s.right);
      now += 20;
      scene.SetTime(now);
      ASSERT_EQ(walker.Process(camera, scene, 1), 0);
      const VIVect3 chest = walker.Current().GetSmoothLocation() + VIVect3(0, 1.2f, 0);
      scene.SetActorLocation(marker, chest);
      lowest = std::min(lowest, walker.Current().floorHeight);
      ++frame;
      hashIn(hash, walker.Current().location);
      hashIn(hash, walker.Current().orientation);
      hashIn(hash, camera.eye);
      if (shot < 4 && frame == shots[shot]) {
        char name[32];
        std::snprintf(name, sizeof name, "walk_%03d.png", frame);
        const HostImage image = render(name);
        // Every marker on screen is where the body's and the camera's
        // physics put it.
        std::vector<VIVect3> points(std::begin(posts), std::end(posts));
        points.push_back(chest);
        int seenMarkers = 0;
        for (size_t k = 0; k < points.size(); ++k) {
          VIVect4 q = points[k] * camera.viewProjection;
          if (q.w <= 0.0f) continue;
          const VIVect2 expected = screenAt(points[k]);
          if (expected.x < 30 || expected.x > 610 || expected.y < 30 || expected.y > 482) continue;
          VIVect2 seen;
          ASSERT_GT(whiteCentre(image, expected, 24, seen), 20) << frame << " marker " << k;
          EXPECT_NEAR(seen.x, expected.x, 1.5f) << frame << " marker " << k;
          EXPECT_NEAR(seen.y, expected.y, 1.5f) << frame << " marker " << k;
          ++seenMarkers;
        }
        EXPECT_GE(seenMarkers, 2) << frame;
        ++shot;
      }
    }
  EXPECT_EQ(shot, 4u);
  EXPECT_NEAR(lowest, -0.5f, 2e-3);  // the walk went down the step
  EXPECT_EQ(hash, 17428832142332805861ull) << hash;
}
