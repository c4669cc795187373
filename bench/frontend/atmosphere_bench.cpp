// The scene's sky, weather and effect volumes against the 20 ms of a field:
// the atmosphere steady in heavy rain (its step, sky, stars and 200 drops
// with their splashes), the frame whose camera jumps beyond the weather box
// (every drop scanned anew: 400 rays), each to stay within a tenth of a
// field; and each effect-volume type at its largest fixture (a 20 x 10 x 20
// box at density 1: 80 leaves, 10 shafts, 400 fog or dust puffs), stepped
// and drawn, within a twentieth. "field_share" is a frame's time over 20 ms;
// "allocs/frame" counts the front end's storage and operator new together,
// and must be 0.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "bench/alloc_count.h"
#include "bench/frontend/frontend_host.h"
#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/sprites/vieffectvolume.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/base/vitimer.h"
#include "tools/writers/frontend/fe_sky_art.h"
#include "tools/writers/frontend/world_builder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Flat ground at y = 0 for the weather's rays.
class FlatGround : public VISprite {
 public:
  FlatGround() {
    type = VISpriteSimple;
    box = VIBBox(VIVect3(-1000, -1, -1000), VIVect3(1000, 1, 1000));
    sphere = VISphere(VIVect3(), 1500.0f);
  }
  int Raster(VICamera &, VIScene &, VIRaster &, unsigned) override { return 0; }
  int Collide(VICollRay &ray, VISceneFilter &, VIScene &, VICollide &) override {
    if (!(ray.start.y * ray.end.y <= 0.0f) || ray.start.y == ray.end.y) return 0;
    float t = ray.start.y / (ray.start.y - ray.end.y);
    if (t >= ray.hitTime) return 0;
    ray.hitTime = t;
    return 1;
  }
  int Pick(VIPickSegment &, VISceneFilter &, VIScene &, VIRaster &) override { return 0; }
  int Release(VIScene &, VIDictionary &, VIRaster *, VISoundDevice *, VICollide &) override { return 0; }
};

// An outdoor world with the ground, the sky's art and the weather sounds'
// names; the atmosphere bound to them.
void buildSky(VIScene &scene, VIRaster &raster, VIResource sounds[2]) {
  toolwriters::WorldPlan plan;
  plan.zones.emplace_back();
  toolwriters::WorldRoomPlan room;
  room.boxes = {VIBBox(VIVect3(-1000, -300, -1000), VIVect3(1000, 300, 1000))};
  room.outdoor = true;
  plan.zones[0].rooms.push_back(room);
  toolwriters::loadWorld(scene, toolwriters::buildWorld(plan));
  scene.CreateActor(VIVect3(), VIVect3(), 1.0f, scene.AddSprite(new FlatGround, 1));
  VIDictionary &dictionary = *scene.GetDictionary();
  toolwriters::writeFrontEndSkyArt(scene, raster, dictionary);
  dictionary.Add(sounds[0], VIHashResourceID("rain_lt"), VIResourceSound, 0);
  dictionary.Add(sounds[1], VIHashResourceID("lightning_far02"), VIResourceSound, 1);
  scene.SetSky();
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Thirty frames to settle, then one timed frame an iteration: the time and
// the front end's storage and news it took, summed.
template <class Frame>
void timeFrames(benchmark::State &state, Frame &frame, double &spent, double &allocs, int64_t &frames) {
  for (int i = 0; i < 30; ++i) frame();
  for (auto _ : state) {
    const uint64_t before = VIMemAllocCount() + benchAllocationCount();
    const Clock::time_point start = Clock::now();
    frame();
    const double t = seconds(start, Clock::now());
    allocs += static_cast<double>(VIMemAllocCount() + benchAllocationCount() - before);
    state.SetIterationTime(t);
    spent += t;
    ++frames;
  }
}

// Frames of the atmosphere; jump moves the camera 40 units each frame.
void atmosphereFrames(benchmark::State &state, bool jump) {
  double spent = 0, allocs = 0;
  int64_t frames = 0;
  benchWithFrontEndScene([&](VIScene &scene, VIRaster &raster, VICollide &) {
    VIResource sounds[2];
    buildSky(scene, raster, sounds);
    VIAtmosphere &a = scene.Atmosphere();
    VICamera camera;
    camera.Init(raster, VIVect3(0, 2, 0), VIVect3(0, 0.2f, 1), 55.0f, 1.25f, 0.1f, 1000.0f);
    a.SetWeather(VIAtmosphere::WX_RAIN_HEAVY, true);
    long now = 0;
    float x = 0.0f;
    auto frame = [&] {
      now += 20;
      if (jump) {
        x = x > 0.0f ? -20.0f : 20.0f;
        VIVect3 eye(x, 2, 0), dir(0, 0.2f, 1);
        camera(raster, eye, dir, 1000.0f);
      }
      scene.SetTime(now);
      a.Update(scene, camera, now, 22.0f, 1.0f);
      a.RenderSky(scene, camera);
      a.RenderWeather(scene, camera);
      raster.Flush();
    };
    timeFrames(state, frame, spent, allocs, frames);
    benchmark::DoNotOptimize(a.ActiveSplashes());
  });
  const double n = static_cast<double>(frames > 0 ? frames : 1);
  state.counters["field_share"] = spent / n / 0.020;
  state.counters["allocs/frame"] = allocs / n;
}

void BM_atmosphereSteadyRain(benchmark::State &state) { atmosphereFrames(state, false); }
BENCHMARK(BM_atmosphereSteadyRain)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_atmosphereBoxJump(benchmark::State &state) { atmosphereFrames(state, true); }
BENCHMARK(BM_atmosphereBoxJump)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One effect volume of the type (arg) at its largest fixture, stepped and
// drawn as its sprite's sorted pass does.
void BM_effectVolume(benchmark::State &state) {
  double spent = 0, allocs = 0;
  int64_t frames = 0;
  benchWithFrontEndScene([&](VIScene &scene, VIRaster &raster, VICollide &) {
    VIResource sounds[2];
    buildSky(scene, raster, sounds);
    int h = scene.CreateSprite(VISpriteEffectVolume, 1);
    auto &sprite = *static_cast<VIEffectVolumeSprite *>(scene.Sprite(h));
    sprite.Init(VIBBox(VIVect3(-10, -5, -10), VIVect3(10, 5, 10)));
    VIEffectVolume &v = *sprite.EffectVolume();
    v.SetType(static_cast<VIEffectVolumeType>(state.range(0)), 1.0f);
    v.mFadeRange = 200.0f;
    int surface;
    const char *cards[5] = {"", "leaf.tga", "shaft.tga", "fog.tga", "dust.tga"};
    if (scene.GetDictionary()->FindTyped(VIHashResourceID(cards[state.range(0)]), VIResourceSurface, surface))
      v.AttachSurface(0, surface);
    scene.SetTimeOfDay(12.0f);
    VICamera camera;
    camera.Init(raster, VIVect3(0, 2, -20), VIVect3(0, 0, 1), 55.0f, 1.25f, 0.1f, 1000.0f);
    VIMatrix44 world;
    world.Identity();
    VIMatrix44 mv;
    mv.Mul(world, camera.view);
    uint64_t clock = 1000;
    auto frame = [&] {
      clock += 20;
      VITimer::SystemTime.store(clock);
      raster.SetModelView(mv);
      sprite.Raster(camera, scene, raster, 3);
      raster.Flush();
    };
    timeFrames(state, frame, spent, allocs, frames);
    state.counters["particles"] = v.mNumParticles;
    v.Free();
    VITimer::SystemTime.store(0);
  });
  const double n = static_cast<double>(frames > 0 ? frames : 1);
  // The aim is at most 0.05.
  state.counters["field_share"] = spent / n / 0.020;
  state.counters["allocs/frame"] = allocs / n;
}
BENCHMARK(BM_effectVolume)->DenseRange(1, 4)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
