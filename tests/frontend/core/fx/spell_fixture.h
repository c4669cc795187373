// Spell effects in a scene over a set-up renderer: event lists built in
// memory record by record (taking the references a scene-file reader takes),
// actors with characters whose actions end after known frames and whose
// "Spell FX" triggers sit on cue in tool-written animations, a vibration
// callback recorder, a camera-effect recorder, and frames of the virtual
// clock that run the characters, the particles and the spell effects in the
// scene's order.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <tuple>
#include <vector>

#include "frontend/core/scene/vicameraeffect.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/fx/vispellfx.h"
#include "platform/dma.h"
#include "tests/frontend/core/fixtures/hsprite_fixture.h"

// One record: the kind, then param1 to param4, then value1 to value6.
inline VISpellEvent spellRecord(uint32_t kind, std::initializer_list<int32_t> words = {},
                                std::initializer_list<float> values = {}) {
  VISpellEvent e;
  e.kind = kind;
  int32_t *w[4] = {&e.param1, &e.param2, &e.param3, &e.param4};
  float *v[6] = {&e.value1, &e.value2, &e.value3, &e.value4, &e.value5, &e.value6};
  int i = 0;
  for (int32_t x : words) *w[i++] = x;
  i = 0;
  for (float x : values) *v[i++] = x;
  return e;
}

// Fills a list with the records and takes one reference on every particle
// definition (kinds 3 and 8) and sprite (kinds 9 and 11) they name, as the
// scene-file reader does when it resolves the handles.
inline void fillSpellList(VISpellEventList &list, VIScene &scene, const std::vector<VISpellEvent> &records) {
  ASSERT_EQ(list.Create(static_cast<int>(records.size()), &scene), 0);
  for (size_t i = 0; i < records.size(); ++i) {
    list.events[i] = records[i];
    const VISpellEvent &e = records[i];
    if (e.param2 == -1) continue;
    if (e.kind == VISpellEvent::CreateEmitter || e.kind == VISpellEvent::PlayTargetProjectile)
      scene.GetParticleSystem().ShareParticleDefinition(e.param2);
    if (e.kind == VISpellEvent::CreateSprite || e.kind == VISpellEvent::CreateSound) scene.ShareSprite(e.param2);
  }
}

// The vibration callback's calls.
struct VibrationRecorder {
  std::vector<std::tuple<int, int, int>> calls;
  static void Callback(unsigned char a, unsigned char b, int c, void *user) {
    static_cast<VibrationRecorder *>(user)->calls.emplace_back(a, b, c);
  }
};

// The camera effect the spells shake, with each change of its shake noted
// when the test looks.
struct CameraEffectRecorder {
  struct State {
    VICameraEffect::SPEED speed;
    float amount, target, rate;
    bool operator==(const State &o) const {
      return speed == o.speed && amount == o.amount && target == o.target && rate == o.rate;
    }
  };
  VICameraEffect effect;
  std::vector<State> changes;
  State Now() const { return {effect.GetSpeed(), effect.GetAmount(), effect.GetTarget(), effect.GetAmountRate()}; }
  void Capture() {
    State s = Now();
    if (changes.empty() || !(changes.back() == s)) changes.push_back(s);
  }
};

class SpellTest : public HSpriteTest {
 protected:
  static constexpr int kFrameMs = 20;

  void SetUp() override {
    HSpriteTest::SetUp();
    if (HasFatalFailure()) return;
    fx().SetVibrateCallback(&VibrationRecorder::Callback, &vibration);
    fx().SetCameraEffect(&shake.effect);
    now = 1000;
    at(now);
    scene.GetParticleSystem().Render(now, *raster);
  }

  VISpellEffectSystem &fx() { return scene.SpellEffects(); }

  // A definition with the three lists; its handle.
  int effect(const std::vector<VISpellEvent> &caster, const std::vector<VISpellEvent> &target = {},
             const std::vector<VISpellEvent> &secondary = {}) {
    int h = fx().CreateSpellEffect(1);
    EXPECT_GE(h, 0);
    VISpellEffect &e = *fx().SpellEffect(h);
    fillSpellList(e.casterEvents, scene, caster);
    fillSpellList(e.targetEvents, scene, target);
    fillSpellList(e.secondaryEvents, scene, secondary);
    return h;
  }

  // An actor at the place, with the sprite (the null sprite by default).
  int actor(const VIVect3 &at, int sprite = -1, const VIVect3 &hpr = VIVect3()) {
    int a = scene.CreateActor(at, hpr, 1.0f, sprite == -1 ? scene.GetNullSprite() : sprite);
    EXPECT_GE(a, 0);
    return a;
  }

  // A particle definition that keeps emitting at a steady rate; its handle
  // (the creator's reference is the test's).
  int particles(float birthrate = 100.0f, float lifespan = 0.5f) {
    int h = scene.GetParticleSystem().CreateParticleDefinition(1);
    EXPECT_GE(h, 0);
    VIParticleDefinition *d = scene.GetParticleSystem().ParticleDefinition(h);
    d->SetBirthrate(birthrate);
    d->SetLifespan(lifespan);
    d->SetNozzleHprVar(VIVect3(0, 0, 0));
    return h;
  }

  // The particle system's smoothed step settles at the frame length.
  void settle() {
    for (int i = 0; i < VIParticleSystem::kRecentSteps; ++i) {
      now += kFrameMs;
      at(now);
      scene.GetParticleSystem().Render(now, *raster);
    }
    flush();
  }

  // One frame of the scene: the characters' animations, the particles, then
  // the spell effects, as the scene's rendering runs them.
  void frame(int ms = kFrameMs) {
    now += ms;
    at(now);
    for (int c : characters) cs(scene.GetActorSprite(c)).Process(-1, scene);
    scene.GetParticleSystem().Render(now, *raster);
    fx().Process();
    shake.Capture();
    flush();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Frames until the playback ends (at most limit); the frames run.
  int framesUntilStopped(int handle, int limit) {
    int n = 0;
    while (fx().IsPlaying(handle) && n < limit) {
      frame();
      ++n;
    }
    return n;
  }
  void flush() {
    raster->Flush();
    VIEEDMASync(1);
  }

  // The event driver that runs list number i of a playback (in the order
  // they were started), or null.
  VISpellEventDriver *eventDriver(int handle, int i = 0) {
    VISpellEffectDriver *d = fx().SpellEffectDriver(handle);
    if (d == nullptr) return nullptr;
    VILNode *n = d->eventDrivers.First();
    for (; n != nullptr && i > 0; --i) n = n->Next();
    return static_cast<VISpellEventDriver *>(n);
  }
  // The first event driver of a playback that runs on the actor, or null.
  VISpellEventDriver *driverOn(int handle, int actor) {
    VISpellEffectDriver *d = fx().SpellEffectDriver(handle);
    if (d == nullptr) return nullptr;
    for (VILNode *n = d->eventDrivers.First(); n != nullptr; n = n->Next())
      if (static_cast<VISpellEventDriver *>(n)->actor == actor) return static_cast<VISpellEventDriver *>(n);
    return nullptr;
  }
  static int countKind(const VILList &events, uint32_t kind) {
    int n = 0;
    for (VILNode *x = events.First(); x != nullptr; x = x->Next())
      if (static_cast<VISpellActiveEvent *>(x)->event->kind == kind) ++n;
    return n;
  }

  // A character actor of the humanoid whose action 56 plays `actionFrames`
  // frames once at 10 a second, with "Spell FX 1" tripped at frame
  // `cueFrame` of it (none when negative); it is run each frame.
  int characterActor(const VIVect3 &at, int actionFrames = 5, int cueFrame = -1) {
    toolwriters::FeSkeleton s = toolwriters::frontEndHumanoid();
    for (const char *t : {"Spell FX 1", "Spell FX 2", "Spell FX 3", "Spell FX 4"}) s.triggers.push_back(t);
    toolwriters::FeAnimation idle =
        toolwriters::frontEndSwing(s, {"chest"}, 8, VIVect3(1, 0, 0), 0.0f);
    toolwriters::FeAnimation act = toolwriters::frontEndSwing(s, {"r_arm"}, actionFrames, VIVect3(1, 0, 0), 0.5f);
    act.type = VIPlaybackOnce;
    if (cueFrame >= 0) act.AddKeyframe("Spell FX 1", static_cast<float>(cueFrame));
    int h = character(s, {{0, anim(idle)}, {56, anim(act), -1, VIPlaybackOnce}});
    int a = actor(at, h);
    characters.push_back(a);
    return a;
  }

  VibrationRecorder vibration;
  CameraEffectRecorder shake;
  std::vector<int> characters;
  long now = 0;
};
