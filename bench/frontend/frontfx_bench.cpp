// The front end's effects per frame against the 20 ms of a field:
// - 2,000 living particles over 20 emitters (births and the system's Render,
//   which moves, ages and batches them), to stay within a tenth of a field;
// - an emitter's Update with four motifs whose factors change every frame
//   against four that stay (the blend is skipped while no change count
//   moved);
// - 16 full trail ribbons and a strike of two bolts with their branches, to
//   stay within a twentieth of a field.
// "field_share" is the frame's time over 20 ms; "allocs/frame" counts the
// front end's storage and operator new together, and must be 0. Only packet
// building is measured: the chain is discarded, never sent.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/alloc_count.h"
#include "frontend/core/scene/vicamera.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/fx/vilightningfx.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/fx/vitrailfx.h"
#include "gamecore/kernel/mem.h"
#include "platform/crand.h"
#include "platform/mainmem.h"

namespace {

constexpr uint32_t kHeapAt = 0x800000;
constexpr int kHeapSize = 0x800000;

// The core's heap serving the front end, as during a visit, so that the
// renderer's blocks have main-memory addresses; and a set-up renderer.
struct Stage {
  Stage() {
    // Laid out once: the renderer's texture cache is static and keeps its
    // blocks from one run to the next.
    static bool heapReady = false;
    if (!heapReady) {
      memInit(hostMainMemPointer(kHeapAt), kHeapSize);
      heapReady = true;
    }
    saved = enableMallocWrapper;
    enableMallocWrapper = 1;
    raster = std::make_unique<VIRaster>();
    raster->Init(nullptr, 640, 512, 1);
    dictionary.Init(0);
  }
  ~Stage() {
    raster.reset();
    enableMallocWrapper = saved;
  }
  // The frame's chain goes unsent.
  void discard() { raster->dmaWrite = raster->dmaStart; }
  std::uint64_t allocations() const { return VIMemAllocCount() + benchAllocationCount(); }

  uint8_t saved = 0;
  std::unique_ptr<VIRaster> raster;
  VIDictionary dictionary;
};

// Runs frame once per iteration (the chain discarded outside the timing) and
// reports the mean frame over the 20 ms of a field, and the allocations.
template <typename Frame>
void measureFrames(benchmark::State &state, Stage &stage, Frame frame) {
  std::uint64_t before = stage.allocations();
  std::chrono::steady_clock::duration spent{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    frame();
    spent += std::chrono::steady_clock::now() - start;
    state.PauseTiming();
    stage.discard();
    state.ResumeTiming();
  }
  double n = static_cast<double>(state.iterations());
  state.counters["allocs/frame"] = static_cast<double>(stage.allocations() - before) / n;
  state.counters["field_share"] = std::chrono::duration<double>(spent).count() / n / 0.020;
}

void BM_particles2000Over20Emitters(benchmark::State &state) {
  Stage stage;
  VIParticleSystem system;
  system.Init(0, stage.raster.get(), 2000);
  int h = system.CreateParticleDefinition(1);
  VIParticleDefinition &d = *system.ParticleDefinition(h);
  d.SetBlendMode(VIParticleDefinitionEx::BLEND_ADDITIVE);
  d.SetTextureConfiguration(4);
  d.SetLifespan(1.0f);
  d.SetLifespanVar(0.1f);
  d.SetBirthrate(100.0f);
  d.SetVelocityVar(0.5f);
  d.SetGravityOn(1);
  d.SetOuterOffset(VIVect3(0.2f, 0, 0));
  d.SetOuterHprVar(VIVect3(0.5f, 0.5f, 0));
  std::vector<std::unique_ptr<VIParticleEmitter>> emitters;
  for (int i = 0; i < 20; ++i) {
    emitters.push_back(std::make_unique<VIParticleEmitter>());
    emitters.back()->Create(&system, &d);
    emitters.back()->SetLocation(VIVect3(static_cast<float>(i), 0, 10));
  }
  VICamera camera;
  camera.Init(*stage.raster, VIVect3(0, 0, 0), VIVect3(0, 0, 1), 55.0f, 1.25f, 0.1f, 1000.0f);
  stage.raster->SetModelView(camera.view);
  hostSrand(1);
  long now = 0;
  auto frame = [&] {
    now += 20;
    for (auto &e : emitters) e->Update();
    system.Render(now, *stage.raster);
  };
  for (int i = 0; i < 100; ++i) {
    frame();
    stage.discard();
  }
  state.counters["live"] = 2000 - system.FreeCount();
  measureFrames(state, stage, frame);
  system.Clear(stage.dictionary);
}
BENCHMARK(BM_particles2000Over20Emitters);

// Arg 1: the four blenders' factors change every frame; 0: they stay.
void BM_emitterUpdateFourMotifs(benchmark::State &state) {
  Stage stage;
  VIParticleSystem system;
  system.Init(0, stage.raster.get(), 16);
  int h = system.CreateParticleDefinition(1);
  VIParticleDefinition &d = *system.ParticleDefinition(h);
  d.SetBirthrate(0);
  const char *names[4] = {"calm", "wind", "storm", "ash"};
  VIMotifBlender blenders[4];
  VIParticleEmitter e;
  e.Create(&system, &d);
  for (int i = 0; i < 4; ++i) {
    VIParticleMotif *m = d.CreateMotif();
    m->SetName(names[i]);
    m->SetBirthrate(10.0f * static_cast<float>(i));
    m->SetNozzleHprVar(VIVect3(0.1f, 0.2f, 0.3f));
    e.LinkMotifBlender(names[i], blenders[i]);
    blenders[i].SetFactor(0.25f);
  }
  bool changing = state.range(0) != 0;
  float f = 0.0f;
  std::uint64_t before = stage.allocations();
  for (auto _ : state) {
    if (changing) {
      f = f > 0.5f ? 0.0f : f + 0.01f;
      for (VIMotifBlender &b : blenders) b.SetFactor(f);
    }
    e.Update();
    benchmark::DoNotOptimize(e.Attributes().Birthrate());
  }
  state.counters["allocs/frame"] =
      static_cast<double>(stage.allocations() - before) / static_cast<double>(state.iterations());
  e.Destroy();
  system.Clear(stage.dictionary);
}
BENCHMARK(BM_emitterUpdateFourMotifs)->Arg(1)->Arg(0);

void BM_sixteenRibbonsAndTwoBolts(benchmark::State &state) {
  Stage stage;
  VITrailFxInit(*stage.raster, stage.dictionary);
  VICamera camera;
  camera.Init(*stage.raster, VIVect3(0, 0, -20), VIVect3(0, 0, 1), 55.0f, 1.25f, 0.1f, 1000.0f);
  std::vector<VITrailFx *> ribbons;
  long now = 0;
  for (int r = 0; r < kVITrailFxCount; ++r) {
    VITrailFx *t = VITrailFxBegin(now, 25, 0.4f);
    for (int s = 0; s < 25; ++s)
      t->AddSegment(VIVect3(static_cast<float>(s), static_cast<float>(r), 0),
                    VIVect3(static_cast<float>(s), static_cast<float>(r) + 0.5f, 0), VIColor32F(1, 0.5f, 0.2f, 1));
    ribbons.push_back(t);
  }
  hostSrand(2);
  VILightning bolts[2];
  for (int b = 0; b < 2; ++b) {
    bolts[b].SetLocation(VIVect3(-5, static_cast<float>(b), 0), VIVect3(5, static_cast<float>(b), 0));
    bolts[b].SetMaxBranchCount(3);
    bolts[b].SetColor(VIColor32F(0.6f, 0.8f, 1, 1));
  }
  int s = 0;
  auto frame = [&] {
    now += 20;
    for (VITrailFx *t : ribbons)
      t->AddSegment(VIVect3(static_cast<float>(s), 0, 0), VIVect3(static_cast<float>(s), 1, 0),
                    VIColor32F(1, 0.5f, 0.2f, 1));
    ++s;
    VITrailFxRender(now, *stage.raster, camera);
    for (VILightning &b : bolts) {
      b.SetCharge(1);
      b.Update(20);
      b.Render(*stage.raster);
    }
  };
  for (int i = 0; i < 10; ++i) {
    frame();
    stage.discard();
  }
  measureFrames(state, stage, frame);
  for (VITrailFx *t : ribbons) VITrailFxEnd(t);
  VITrailFxClear(*stage.raster, stage.dictionary);
}
BENCHMARK(BM_sixteenRibbonsAndTwoBolts);

}  // namespace
