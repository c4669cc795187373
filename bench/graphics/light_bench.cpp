// Light set-up per model: the character block (grid search, selection of the
// two most relevant lights) and the world block, with lights strewn over the
// level at a density where each search meets a dozen or so.
#include <benchmark/benchmark.h>

#include <vector>

#include "gamecore/graphics/light.h"
#include "gamecore/graphics/packet.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/world.h"

namespace {

struct Strewn {
  explicit Strewn(int count) : lights(static_cast<size_t>(count)) {
    lightInit();
    uint32_t seed = 1;
    for (Light& l : lights) {
      l.position = {static_cast<float>(randNext(&seed) % 4000) - 2000.0f,
                    static_cast<float>(randNext(&seed) % 4000) - 2000.0f, static_cast<float>(randNext(&seed) % 200)};
      l.radius = 300;
      l.falloff = 1.0f / (300.0f * 300.0f);
      l.worldRadius = 400;
      l.worldKind = (randNext(&seed) & 1) ? 0.5f : 1.5f;
      for (int c = 0; c < 3; ++c) l.colour[c] = 200;
      lightAdd(&l);
    }
  }
  ~Strewn() {
    for (Light& l : lights) lightDeactivate(&l);
  }
  std::vector<Light> lights;
};

void BM_characterLights(benchmark::State& state) {
  Strewn s(static_cast<int>(state.range(0)));
  alignas(16) static uint8_t buffer[256];
  float x = -1800;
  for (auto _ : state) {
    Packet p{buffer, nullptr, nullptr};
    lightSetupForCharacter(&p, Point3{x, 100, 50});
    benchmark::DoNotOptimize(buffer);
    x = x > 1800 ? -1800 : x + 37;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_characterLights)->Arg(200)->Arg(2000);

void BM_worldLights(benchmark::State& state) {
  Strewn s(static_cast<int>(state.range(0)));
  alignas(16) static uint8_t buffer[256];
  PolysetHeader ps{};
  ps.yawCos = 32767;
  float x = -1800;
  for (auto _ : state) {
    ps.box = {{x, 0, 0}, {x + 256, 256, 100}};
    Packet p{buffer, nullptr, nullptr};
    benchmark::DoNotOptimize(lightSetupForWorld(&p, &ps));
    x = x > 1800 ? -1800 : x + 37;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_worldLights)->Arg(200)->Arg(2000);

}  // namespace
