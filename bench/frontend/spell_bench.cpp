// Spell effects per frame against the 20 ms of a field: 24 playbacks at once
// (the system's whole capacity), each with a charging emitter on its caster
// and a spiralling projectile with its particle trail on the way to its
// target, to stay within a tenth of a field. "field_share" is the frame's
// time (the particles' Render and the spell effects' pass) over 20 ms;
// "allocs/frame" counts the front end's storage and operator new together,
// and must be 0: the events are made when their records start, never while
// they run. The playbacks are started afresh, untimed, before their cap.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "bench/alloc_count.h"
#include "bench/frontend/frontend_host.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/fx/vispellfx.h"
#include "platform/crand.h"

namespace {

using Clock = std::chrono::steady_clock;

void fill(VISpellEventList &list, VIScene &scene, std::initializer_list<VISpellEvent> records) {
  list.Create(static_cast<int>(records.size()), &scene);
  int i = 0;
  for (const VISpellEvent &e : records) {
    list.events[i++] = e;
    if (e.kind == VISpellEvent::CreateEmitter || e.kind == VISpellEvent::PlayTargetProjectile)
      scene.GetParticleSystem().ShareParticleDefinition(e.param2);
  }
}

VISpellEvent record(uint32_t kind, int32_t p1, int32_t p2, int32_t p3, int32_t p4, float v1 = 0, float v2 = 0,
                    float v3 = 0) {
  VISpellEvent e;
  e.kind = kind;
  e.param1 = p1;
  e.param2 = p2;
  e.param3 = p3;
  e.param4 = p4;
  e.value1 = v1;
  e.value2 = v2;
  e.value3 = v3;
  return e;
}

void BM_spellEffects24Playbacks(benchmark::State &state) {
  double spent = 0, allocs = 0;
  int64_t frames = 0;
  int particles = 0;
  benchWithFrontEndScene([&](VIScene &scene, VIRaster &raster, VICollide &) {
    VIParticleSystem &ps = scene.GetParticleSystem();
    int def = ps.CreateParticleDefinition(1);
    VIParticleDefinition &d = *ps.ParticleDefinition(def);
    d.SetBlendMode(VIParticleDefinitionEx::BLEND_ADDITIVE);
    d.SetBirthrate(20.0f);
    d.SetLifespan(1.0f);
    d.SetVelocityVar(0.5f);
    VISpellEffectSystem &fx = scene.SpellEffects();
    int effect = fx.CreateSpellEffect(1);
    VISpellEffect &e = *fx.SpellEffect(effect);
    const int spiral = 1 << 8;
    fill(e.casterEvents, scene,
         {record(VISpellEvent::CreateEmitter, 1, def, 0xFFFF | (2 << 20), 0, 0.5f, 1.0f, 2.0f),
          record(VISpellEvent::PlayTargetProjectile, 1, def, spiral, 0, 1.0f, 0.5f, 2.0f),
          record(VISpellEvent::Wait, 9, 0, 0, 0)});
    fill(e.targetEvents, scene, {record(VISpellEvent::Wait, 9, 0, 0, 0)});
    fill(e.secondaryEvents, scene, {});
    int casters[24], targets[24];
    for (int i = 0; i < 24; ++i) {
      float x = static_cast<float>(i % 6) * 4.0f - 10.0f, y = static_cast<float>(i / 6) * 3.0f - 4.0f;
      casters[i] = scene.CreateActor(VIVect3(x, y, 20.0f), VIVect3(), 1.0f, scene.GetNullSprite());
      targets[i] = scene.CreateActor(VIVect3(x, y, 400.0f), VIVect3(), 1.0f, scene.GetNullSprite());
    }
    hostSrand(3);
    long now = 0;
    auto frame = [&] {
      now += 20;
      scene.SetTime(now);
      ps.Render(now, raster);
      fx.Process();
    };
    auto start = [&] {
      for (int i = 0; i < 24; ++i) fx.Stop(fx.FirstPlayback() ? fx.FirstPlayback()->handle : -1);
      for (int i = 0; i < 24; ++i) fx.Play(effect, 0, casters[i], targets[i], nullptr);
      // The records start and the particles fill up.
      for (int i = 0; i < 60; ++i) frame();
      raster.Flush();
    };
    start();
    int sinceStart = 0;
    for (auto _ : state) {
      if (++sinceStart > 2000) {
        state.PauseTiming();
        start();
        sinceStart = 0;
        state.ResumeTiming();
      }
      const uint64_t before = VIMemAllocCount() + benchAllocationCount();
      const Clock::time_point t0 = Clock::now();
      frame();
      const double t = std::chrono::duration<double>(Clock::now() - t0).count();
      allocs += static_cast<double>(VIMemAllocCount() + benchAllocationCount() - before);
      state.SetIterationTime(t);
      spent += t;
      ++frames;
      raster.dmaWrite = raster.dmaStart;
    }
    particles = 0;
    for (VISpellEffectSystem::VISpellEffectPbi *r = fx.FirstPlayback(); r != nullptr; r = fx.NextPlayback(r))
      particles += r->driver->ParticleCount();
    state.counters["playing"] = fx.NumPlaying();
  });
  const double n = static_cast<double>(frames > 0 ? frames : 1);
  state.counters["field_share"] = spent / n / 0.020;
  state.counters["allocs/frame"] = allocs / n;
  state.counters["particles"] = particles;
}
BENCHMARK(BM_spellEffects24Playbacks)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
