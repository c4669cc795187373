// The effect kit's costs: hit effects, an explosion, the heaviest weapon frame,
// creature fire on a hundred creatures (particles per second and heap
// allocations per frame), and two hundred light props nobody sees. The
// baseline is the particle system's own emission of 300 particles, so the
// kit's costs read as multiples of it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/alloc_count.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/object.h"
#include "gamecore/props/fxcreature.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/fxweapon.h"
#include "gamecore/props/lightprops.h"
#include "gamecore/world/world.h"
#include "platform/mainmem.h"
#include "tools/writers/graphics/model_writer.h"

namespace {

struct Scene {
  Scene() {
    memInit(hostMainMemBase() + 0x400000, 0x800000);
    listInit();
    blockAllocInit();
    objectInit();
    P_Init();
    initTrails();
    frameNm = 1;
    worldViewCenter = {0, 0, 0};
    g_BloodLevel = 1;
    toolwriters::ModelWriter w(1);
    w.setChunk(0, 0, {});
    std::vector<toolwriters::ModelShadowPoint> points;
    for (int i = 0; i < 12; ++i) points.push_back({{0, 0, static_cast<float>(6 * i)}, 0x0A00, 0});
    w.setShadowPoints(points);
    toolwriters::Bytes b = w.build();
    void* p = memAlloc(static_cast<int>(b.size()), "bench model");
    std::memcpy(p, b.data(), b.size());
    modelInitModel(p, static_cast<int>(b.size()), "bench.vif");
    model = static_cast<_modelHeader*>(p);
  }
  ~Scene() {
    objectClear();
    g_BloodLevel = 0;
  }
  // The particle system keeps what it is given; emptying it keeps every
  // iteration's emission at the same cost.
  static void drain(benchmark::State& state, int every) {
    if (++frameNm % every == 0) {
      state.PauseTiming();
      P_Init();
      initTrails();
      state.ResumeTiming();
    }
  }
  _modelHeader* model = nullptr;
};

void BM_particleBaseline300(benchmark::State& state) {
  Scene s;
  ParticleDef def(48, 6, 9, 204, 30, 6, 6, 0, 4.5f, 1.2f, -2.65f, 1, 0, 6, nullptr);
  for (auto _ : state) {
    for (int i = 0; i < 300; ++i) {
      Point3 at = {static_cast<float>(i & 7), 0, 0}, v = {0, 0, 1};
      P_AddParticle(&def, &at, &v, 0.0f);
    }
    Scene::drain(state, 8);
  }
}
BENCHMARK(BM_particleBaseline300);

void BM_addEffect(benchmark::State& state) {
  Scene s;
  const int id = static_cast<int>(state.range(0));
  for (auto _ : state) {
    addEffect(id, {0, 0, 0});
    Scene::drain(state, 8);
  }
}
BENCHMARK(BM_addEffect)->Arg(0)->Arg(2)->Arg(8)->Arg(10);

void BM_makeExplosion2(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    makeExplosion({0, 0, 0}, 2.0f);
    Scene::drain(state, 2);
  }
}
BENCHMARK(BM_makeExplosion2);

// Every element on a swinging sword that moves 30 units a frame.
void BM_fxRunWeaponWorst(benchmark::State& state) {
  Scene s;
  item::description it = fxItemWithAttribute(24, 5, 5, 0);
  it.attributes[1] = {22, {5, 5, 0}};
  it.attributes[2] = {21, {5, 5, 0}};
  it.haloColor[0] = 200;
  fxWeaponState st;
  float x = 0.0f;
  for (auto _ : state) {
    it.haloColor[3] = 100;
    x = x > 3000.0f ? 0.0f : x + 30.0f;
    st.bloodDrips = 5;
    st.bloodKind = 1;
    fxRunWeapon(&it, s.model, &st, {x, 0, 0}, 0, nullptr, nullptr, 1.0f, 1, 0, 1.0f, nullptr);
    worldViewCenter = {x, 0, 0};
    Scene::drain(state, 4);
  }
}
BENCHMARK(BM_fxRunWeaponWorst);

// A hundred burning creatures near the camera: one frame of their flames.
void BM_creatureFire100(benchmark::State& state) {
  Scene s;
  FxCreatureState fx[100];
  const int before = cFireParticle.live + cSmokeParticle.live;
  long long emitted = 0;
  const std::uint64_t allocs = benchAllocationCount();
  for (auto _ : state) {
    const int start = cFireParticle.live + cSmokeParticle.live;
    for (int i = 0; i < 100; ++i)
      fxRunCreatureFire(s.model, nullptr, {static_cast<float>(i * 4 - 200), 0, 0}, 0, &fx[i], 1.0f, 1.0f, 0.0f, 0);
    emitted += cFireParticle.live + cSmokeParticle.live - start;
    Scene::drain(state, 2);
  }
  (void)before;
  state.counters["particles/s"] = benchmark::Counter(static_cast<double>(emitted), benchmark::Counter::kIsRate);
  state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(benchAllocationCount() - allocs) /
                                                      static_cast<double>(state.iterations()));
}
BENCHMARK(BM_creatureFire100);

// Two hundred torches, lanterns and lamps out of view: their logic frame.
void BM_unseenLightProps200(benchmark::State& state) {
  Scene s;
  for (int i = 0; i < 200; ++i) {
    const Point3 p = {static_cast<float>(i * 20), 5000.0f, 0.0f};
    GameObject* o = i % 3 == 0 ? static_cast<GameObject*>(new Torch(p, nullptr, i % 6))
                    : i % 3 == 1 ? static_cast<GameObject*>(new Lantern(p))
                                 : static_cast<GameObject*>(new Lamp(p));
    o->msg_draw();
  }
  // Past the 31 runs after their one draw they have left the run list.
  for (int f = 0; f < 40; ++f, ++frameNm) runObjectsTask();
  P_Init();
  for (auto _ : state) {
    runObjectsTask();
    ++frameNm;
  }
}
BENCHMARK(BM_unseenLightProps200);

}  // namespace
