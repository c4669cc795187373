// A scene over the test renderer (its chain read back) with the sky's art from the tools, a flat
// ground a sprite double stands for (its rays and picks hit y = 0 and
// count themselves), and a camera at the origin looking along +z.
#pragma once

#include <gtest/gtest.h>

#include "frontend/core/vicamera.h"
#include "frontend/core/vicollrecord.h"
#include "frontend/core/viscene.h"
#include "tests/frontend/core/fx_fixture.h"
#include "tests/frontend/core/scene_fixture.h"
#include "tests/frontend/core/world_fixture.h"
#include "tools/writers/fe_sky_art.h"

// Flat ground at world y = height: rays and picks that cross it hit it, the
// pick with the ground's colour.
class GroundSprite : public VISprite {
 public:
  GroundSprite() {
    type = VISpriteSimple;
    box = VIBBox(VIVect3(-1000, -1, -1000), VIVect3(1000, 1, 1000));
    sphere = VISphere(VIVect3(), 1500.0f);
  }
  static float cross(const VIVect3 &a, const VIVect3 &b, float h) {
    if (!((a.y - h) * (b.y - h) <= 0.0f) || a.y == b.y) return -1.0f;
    return (a.y - h) / (a.y - b.y);
  }
  int Collide(VICollRay &ray, VISceneFilter &, VIScene &, VICollide &) override {
    ++rays;
    float t = cross(ray.start, ray.end, height);
    if (t < 0.0f || t >= ray.hitTime) return 0;
    ray.hitTime = t;
    return 1;
  }
  int Pick(VIPickSegment &segment, VISceneFilter &, VIScene &, VIRaster &) override {
    ++picks;
    float t = cross(segment.start, segment.end, height);
    if (t < 0.0f || t >= segment.hitTime) return 0;
    segment.hitTime = t;
    segment.hitColor = colour;
    return 1;
  }
  float height = 0.0f;
  VIColor32F colour{1, 1, 1, 1};
  int rays = 0;
  int picks = 0;
};

class SkyTest : public SceneSpriteTest {
 protected:
  void SetUp() override {
    SceneSpriteTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(loadPlan(scene, oneZoneOf({boxOf(-1000, -300, -1000, 1000, 300, 1000)})), 0);
    ground = new GroundSprite;
    groundSprite = scene.AddSprite(ground, 1);
    groundActor = scene.CreateActor(VIVect3(), VIVect3(), 1.0f, groundSprite);
    scene.Actor(groundActor).flags |= VIActorStatic;
    ASSERT_EQ(camera.Init(*raster, VIVect3(0, 2, 0), VIVect3(0, 0, 1), 55.0f, 1.25f, 0.1f, 1000.0f), 0);
  }
  // The sky's art and the two weather sounds (names only: no device plays
  // them), then the atmosphere bound to them.
  void setUpSky(bool withDome = true) {
    art = toolwriters::writeFrontEndSkyArt(scene, *raster, dictionary, withDome);
    ASSERT_GE(art.sun, 0);
    registerSounds();
    ASSERT_EQ(atmosphere().SetResources(scene), 0);
  }
  void registerSounds() {
    ASSERT_EQ(dictionary.Add(sounds[0], VIHashResourceID("rain_lt"), VIResourceSound, 0), 0);
    ASSERT_EQ(dictionary.Add(sounds[1], VIHashResourceID("lightning_far02"), VIResourceSound, 1), 0);
  }
  VIAtmosphere &atmosphere() { return scene.Atmosphere(); }
  // One atmosphere step at scene time t (ms).
  void step(long t, float hour = 12.0f, float outdoors = 1.0f) {
    scene.SetTime(t);
    atmosphere().Update(scene, camera, t, hour, outdoors);
  }
  void look(const VIVect3 &eye, const VIVect3 &direction) {
    VIVect3 e = eye, d = direction;
    ASSERT_EQ(camera(*raster, e, d, 1000.0f), 0);
  }
  VIMaterial &firstMaterial(int sprite) {
    auto &s = *static_cast<VISimpleSprite *>(scene.Sprite(sprite));
    return *raster->Material(raster->GetMaterialPalEntry(s.GetMaterialPal(), 0));
  }

  // Sends what is in the chain and reads billboards from here on.
  void markNow() {
    raster->Flush();
    VIEEDMASync(1);
    mark = raster->dmaWrite;
  }
  std::vector<VIBillboard> billboards() const { return billboardRecords(mark, raster->dmaWrite); }

  VIDmaTag *mark = nullptr;
  GroundSprite *ground = nullptr;
  int groundSprite = -1;
  int groundActor = -1;
  toolwriters::FeSkyArt art;
  VIResource sounds[2];
};
