// Spell effects: the lists and their references, the impact estimate, the
// playback system's handles, slots and cap, the event drivers' passes and
// waits, and every event kind played on real characters, emitters, sprites
// and bolts under the virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/fx/vilightningfx.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "frontend/core/sprites/visoundsprite.h"
#include "frontend/core/fx/vispellfx.h"
#include "tests/frontend/core/fx/spell_fixture.h"

namespace {

using K = VISpellEvent;

// Flags and anchor words.
constexpr int32_t kMain = 1, kSecondaries = 2, kBoth = 3;
// Fills the low sixteen bits of an anchor word. On its own in the caster's list it places things
// at the caster. Tests OR their choices in above it, such as 1 << 18, 2 << 20 or
// kVISpellAnchorTarget, so the low half must stay free of those.
constexpr int32_t kOwn = 0xFFFF;
// Lies outside modes 0 to 4, which the tests expect to end. A list parked on it keeps its playback
// alive until Stop, Clear or the sixty-second cap, so drivers and events can be inspected
// meanwhile.
constexpr int32_t kNever = 9;  // a wait mode that never ends

// Serves as a probe in the timing tests: its call lands in vibration.calls, which shows the frame
// in which a driver reached the record. The call comes when the driver's actor is the player, so
// tests set SetPlayerActor first.
VISpellEvent vibrate(int preset = 1) { return spellRecord(K::VibrateController, {preset}); }
// The meaning of a and b depends on the mode. Mode 1 takes a duration in ms in a; mode 3 takes a
// trigger number in a and a time-out in ms in b. Modes 0, 2 and 4 are used here with neither.
VISpellEvent wait(int mode, int a = 0, int b = 0) { return spellRecord(K::Wait, {mode, a, b}); }

float distance(const VIVect3 &a, const VIVect3 &b) { return (a - b).Magnitude(); }

}  // namespace

// --- lists and definitions ---

TEST_F(SpellTest, TheImpactEstimateFollowsWaitsActionsAndFlights) {
  // The places make flight times easy to check from the caster at the origin: 20 units to the
  // target, 10 to the near secondary and 30 to the far one.
  int caster = actor(VIVect3(0, 0, 0));
  int target = actor(VIVect3(0, 0, 20));
  int near = actor(VIVect3(10, 0, 0)), far = actor(VIVect3(0, 0, 30));
  int secondaries[2] = {near, far};
  // The -1 names no particle definition, so the flights depend on flags and speed alone.
  auto projectile = [](int flags, float speed) { return spellRecord(K::PlayTargetProjectile, {flags, -1}, {speed}); };
  struct Case {
    const char *what;
    std::vector<VISpellEvent> list;
    unsigned int impact;
    int want;
  };
  // A flight adds distance over speed: 100 ms of waiting plus 20 units at 10 a second gives 2100,
  // and the farther secondary gives 30 / 10, or 3000. Speed 0 adds nothing instead of dividing by
  // zero. A wait on the impact raises the sum to the given time but does not lower it: 800 stays
  // 800 against 500 and becomes 1200 against 1200.
  const Case cases[] = {
      {"waits add up", {wait(1, 300), wait(1, 200)}, 0, 500},
      {"one action, two waits", {spellRecord(K::SetAction, {56}), wait(0), wait(0)}, 0, 1000},
      {"an attack before a trigger wait", {spellRecord(K::PlayAttack), wait(3, 0, 9000)}, 0, 500},
      {"the impact below the estimate", {wait(1, 800), wait(2)}, 500, 800},
      {"the impact above it", {wait(1, 800), wait(2)}, 1200, 1200},
      {"a projectile with no flags", {wait(1, 300), projectile(0, 10.0f)}, 0, 300},
      {"a flight to the target", {wait(1, 100), projectile(kMain, 10.0f)}, 0, 2100},
      {"the farthest secondary", {projectile(kSecondaries, 10.0f)}, 0, 3000},
      {"a flight at speed 0", {wait(1, 250), projectile(kMain, 0.0f)}, 0, 250},
      {"the last impact, not the last wait", {wait(1, 400), spellRecord(K::PlayTargetInstant, {kMain}), wait(1, 600)},
       0, 400},
  };
  for (const Case &c : cases) {
    int h = effect(c.list);
    // A value that no case expects, so a call that reports success without writing its result
    // still fails the comparison.
    int result = -7;
    EXPECT_EQ(fx().SpellEffect(h)->GetLastImpactTime(scene, c.impact, caster, target, 2, secondaries, &result), 0);
    EXPECT_EQ(result, c.want) << c.what;
  }
  int result = -7;
  // Without a caster there is nowhere to measure from: the call returns -1 and must leave the
  // caller's result as it was, which the untouched -7 shows.
  EXPECT_EQ(fx().SpellEffect(effect({wait(1, 5)}))->GetLastImpactTime(scene, 0, -1, target, 0, nullptr, &result), -1);
  EXPECT_EQ(result, -7);
}

// Counts references before and after to pin down which record kinds own what they name. A wrong
// count here would mean a resource freed too early or kept for good.
TEST_F(SpellTest, AListHoldsOneReferencePerNamedResourceAndReleasesItOnce) {
  int def = particles();
  int sprite = square(1.0f);
  int pal = palette();
  int simple = scene.CreateSprite(VISpriteSimple, 1);
  static_cast<VISimpleSprite *>(scene.Sprite(simple))->SetMaterialPal(pal, dictionary, *raster);
  int sound = scene.CreateSprite(VISpriteSound, 1);
  (void)sprite;
  VIParticleSystem &ps = scene.GetParticleSystem();
  // The counts are compared with these starting values, since creating the resources may already
  // have left references on them.
  const int defBefore = ps.ParticleDefinition(def)->resource.refCount;
  const int simpleBefore = scene.Sprite(simple)->refCount, soundBefore = scene.Sprite(sound)->refCount;
  VISpellEventList list;
  fillSpellList(list, scene,
                {spellRecord(K::CreateEmitter, {1, def}), spellRecord(K::PlayTargetProjectile, {kMain, def}),
                 spellRecord(K::PlayTargetProjectile, {kMain, -1}), spellRecord(K::CreateSprite, {1, simple}),
                 spellRecord(K::CreateSound, {2, sound}), spellRecord(K::DestroyEmitter, {1, def}),
                 spellRecord(K::FadeSprite, {1, simple})});
  // Three records carry def, but just the emitter's creation and the projectile take a reference.
  // The projectile with -1 takes none, and DestroyEmitter finds its emitter by id.
  EXPECT_EQ(ps.ParticleDefinition(def)->resource.refCount, defBefore + 2);
  // CreateSprite holds the one reference. The second parameter of FadeSprite is a time in ms, so
  // the sprite number standing there must not be counted as a resource.
  EXPECT_EQ(scene.Sprite(simple)->refCount, simpleBefore + 1);
  EXPECT_EQ(scene.Sprite(sound)->refCount, soundBefore + 1);

  // Creating again releases first, and keeps the new scene.
  ASSERT_EQ(list.Create(3, &scene), 0);
  // All counts are back at their start although the list now has three records: the old records
  // were released before the new, blank ones took their place.
  EXPECT_EQ(ps.ParticleDefinition(def)->resource.refCount, defBefore);
  EXPECT_EQ(scene.Sprite(simple)->refCount, simpleBefore);
  EXPECT_EQ(scene.Sprite(sound)->refCount, soundBefore);
  EXPECT_EQ(list.scene, &scene);
  EXPECT_EQ(list.count, 3);
  // Fresh records hold nothing: destroying them releases nothing.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.events[i].kind, 0u);
  list.Destroy();
  EXPECT_EQ(list.scene, nullptr);
  EXPECT_EQ(list.events, nullptr);
  // The count must not sink below its start: the references went in the second Create, and a
  // further release here would take away somebody else's.
  EXPECT_EQ(ps.ParticleDefinition(def)->resource.refCount, defBefore);

  // A negative count is refused and leaves an empty list with no array, not a half-made one.
  EXPECT_EQ(list.Create(-1, &scene), -1);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.events, nullptr);

  // An effect that was never created reports -1 from Destroy, so the call can be told from a real
  // release.
  VISpellEffect never;
  EXPECT_EQ(never.Destroy(), -1);
}

// --- the system ---

TEST_F(SpellTest, HandlesCarryTheSlotAndASerialThatNeverRepeats) {
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  int h = effect({wait(kNever)});
  std::vector<int> handles;
  // Fills every slot. The endless wait keeps each playback in place, as a finished one would free
  // its slot and spoil the count.
  for (int i = 0; i < VISpellEffectSystem::kMaxPlaybacks; ++i) handles.push_back(fx().Play(h, 0, caster, target, nullptr));
  // A handle is serial * 256 + slot. Serials start at 90210 and rise by one with each of these
  // plays, so slot 1 holds 90211 * 256 + 1.
  EXPECT_EQ(handles[0], 90210 * 256);
  EXPECT_EQ(handles[1], 90211 * 256 + 1);
  EXPECT_EQ(handles[23], (90210 + 23) * 256 + 23);
  EXPECT_EQ(fx().Play(h, 0, caster, target, nullptr), -1);  // the 25th
  EXPECT_EQ(fx().NumPlaying(), 24);

  fx().Stop(handles[3]);
  EXPECT_FALSE(fx().IsPlaying(handles[3]));
  int again = fx().Play(h, 0, caster, target, nullptr);
  // The low byte gives the slot, so the new playback took the freed slot 3. Its serial differs,
  // and that alone tells it from the old handle.
  EXPECT_EQ(again & 255, 3);
  EXPECT_NE(again, handles[3]);
  EXPECT_TRUE(fx().IsPlaying(again));
  EXPECT_FALSE(fx().IsPlaying(handles[3]));
  EXPECT_EQ(fx().SpellEffectDriver(handles[3]), nullptr);
  // The slot is in use again, so Stop has to compare the whole handle. Going by the slot number
  // alone would end the new playback.
  fx().Stop(handles[3]);  // stale: nothing
  EXPECT_TRUE(fx().IsPlaying(again));

  // Refusals use no slot.
  fx().Stop(again);
  // The three refusals are a missing caster, a missing target and an effect number that was not
  // handed out. Slot 3 was freed just before, so a full table cannot be the reason for -1.
  EXPECT_EQ(fx().Play(h, 0, -1, target, nullptr), -1);
  EXPECT_EQ(fx().Play(h, 0, caster, -1, nullptr), -1);
  EXPECT_EQ(fx().Play(h + 100, 0, caster, target, nullptr), -1);
  EXPECT_EQ(fx().NumPlaying(), 23);
  // Zero has slot 0 in its low byte, and slot 0 is playing, but the serial does not match. The low
  // byte of -5 is 251, beyond the 24 slots, so it must not be used as an index unchecked.
  EXPECT_FALSE(fx().IsPlaying(0));
  EXPECT_FALSE(fx().IsPlaying(-5));
}

TEST_F(SpellTest, APlaybackEndsWhenItsListsDoOrAtTheSixtySecondCap) {
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  // Nothing to do: stopped in the first pass.
  int quick = fx().Play(effect({}), 0, caster, target, nullptr);
  // An empty list is finished as soon as it is looked at, so one pass is enough to free the slot.
  frame();
  EXPECT_FALSE(fx().IsPlaying(quick));

  // A wait that never ends: still playing at 60 s, stopped at the first
  // pass after.
  int stuck = fx().Play(effect({wait(kNever)}), 0, caster, target, nullptr);
  // One long frame brings the playback to exactly 60000 ms. The cap needs more than that, so the
  // next millisecond ends it.
  frame(60000);
  EXPECT_TRUE(fx().IsPlaying(stuck));
  frame(1);
  EXPECT_FALSE(fx().IsPlaying(stuck));
}

TEST_F(SpellTest, SecondaryTargetsStopAtTheirEndMarkOrAtEight) {
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  std::vector<int> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(actor(VIVect3(static_cast<float>(i), 0, 9)));
  // The caller's list ends at -1. Here the mark comes after nine actors, so the limit of eight has
  // to stop the reading first.
  nine.push_back(-1);
  int h = effect({wait(kNever)});
  struct Case {
    std::vector<int> list;
    int want;
  };
  // The actor after the -1 must not be picked up; the wanted count of 2 would turn to 3 if reading
  // went on past the mark.
  std::vector<int> two = {nine[0], nine[1], -1, nine[2]};
  for (const Case &c : {Case{nine, 8}, Case{two, 2}}) {
    std::vector<int> list = c.list;
    int p = fx().Play(h, 0, caster, target, list.data());
    VISpellEffectDriver *d = fx().SpellEffectDriver(p);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->secondaryCount, c.want);
    for (int i = 0; i < c.want; ++i) EXPECT_EQ(d->secondaryTargets[i], list[i]);
    // A driver with eight secondaries refuses another with -1, while the one with two still has
    // room and returns 0.
    EXPECT_EQ(d->AddSecondaryTarget(caster), c.want == 8 ? -1 : 0);
  }
}

TEST_F(SpellTest, StoppingResetsTheCameraOnlyWhileItsListsRun) {
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  fx().SetPlayerActor(caster);
  // Speed 2 is medium and the strength is 1.5. The camera reacts because the caster was made the
  // player actor above.
  VISpellEvent shakeRecord = spellRecord(K::ShakeCamera, {0x10000, 2}, {1.5f});
  // Finished in its first pass: the shake goes on.
  int done = fx().Play(effect({shakeRecord}), 0, caster, target, nullptr);
  frame();
  EXPECT_FALSE(fx().IsPlaying(done));
  // A playback that runs out by itself leaves the shake going, so an effect may shake the camera
  // for longer than its own list lasts.
  EXPECT_EQ(shake.effect.GetSpeed(), VICameraEffect::SPEED_MEDIUM);
  // Stopped while waiting: the camera calms down.
  int running = fx().Play(effect({shakeRecord, wait(kNever)}), 0, caster, target, nullptr);
  frames(2);
  // The driver remembers that it shook the camera. Stop relies on this mark and on the lists still
  // running before it calms the shake.
  EXPECT_EQ(fx().SpellEffectDriver(running)->cameraShaken, 1);
  fx().Stop(running);
  EXPECT_EQ(shake.effect.GetSpeed(), VICameraEffect::SPEED_NONE);

  // Clear stops everything and releases the definitions; a system never
  // started only forgets its camera effect.
  int left = fx().Play(effect({wait(kNever)}), 0, caster, target, nullptr);
  // Clear has to end the playback before the definition it plays is released, and it drops the
  // camera effect as well. Afterwards old handles and the definitions are gone.
  EXPECT_EQ(fx().Clear(), 0);
  EXPECT_FALSE(fx().IsPlaying(left));
  EXPECT_EQ(fx().NumSpellEffects(), 0);
  EXPECT_EQ(fx().GetCameraEffect(), nullptr);
  // The same system can be started again after Clear, which must have left nothing behind that
  // makes Init refuse.
  ASSERT_EQ(fx().Init(&scene), 0);
  VISpellEffectSystem idle;
  idle.SetCameraEffect(&shake.effect);
  EXPECT_EQ(idle.Clear(), 0);
  EXPECT_EQ(idle.GetCameraEffect(), nullptr);
  EXPECT_EQ(idle.IsInitialised(), 0);
}

TEST_F(SpellTest, StopIfThisWasCasterAndDestroyedActors) {
  int a = actor(VIVect3()), b = actor(VIVect3(0, 0, 5)), c = actor(VIVect3(0, 0, 9));
  int h = effect({wait(kNever)});
  // The casters and targets overlap on purpose: a casts two of the playbacks, b is a target in one
  // and the caster in another, and c is the target of two.
  int byA = fx().Play(h, 0, a, b, nullptr), byB = fx().Play(h, 0, b, c, nullptr), byA2 = fx().Play(h, 0, a, c, nullptr);
  fx().NotifyActorWasDestroyed(c);
  // The playback forgets the destroyed target but goes on. Code that reads target later has to
  // expect -1.
  EXPECT_EQ(fx().SpellEffectDriver(byB)->target, -1);
  EXPECT_EQ(fx().SpellEffectDriver(byA)->target, b);
  // Both playbacks cast by a end. The one cast by b stays, which shows that the caster is matched
  // and that several playbacks can end in one call.
  fx().StopIfThisWasCaster(a);
  EXPECT_FALSE(fx().IsPlaying(byA));
  EXPECT_FALSE(fx().IsPlaying(byA2));
  EXPECT_TRUE(fx().IsPlaying(byB));
}

// --- the event driver ---

TEST_F(SpellTest, OneRecordStartsPerPass) {
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  fx().SetPlayerActor(caster);
  int p = fx().Play(effect({vibrate(), vibrate(), vibrate(), vibrate(), vibrate()}), 0, caster, target, nullptr);
  for (int k = 1; k <= 5; ++k) {
    // After k frames exactly k records have started, even though a vibration takes no time itself.
    // The playback ends in the same pass as its fifth and last record.
    frame();
    EXPECT_EQ(vibration.calls.size(), static_cast<size_t>(k));
    EXPECT_EQ(fx().IsPlaying(p), k < 5) << k;
  }
}

TEST_F(SpellTest, ATimedWaitEndsOnceTimeHasPassedAndTheNextRecordStartsAtOnce) {
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  fx().SetPlayerActor(caster);
  struct Case {
    int duration;
    int framesBefore;  // 20 ms frames in which the vibration has not come
  };
  // A wait ends when more time than its duration has passed. For 100 ms, five frames of 20 ms
  // reach exactly 100 and nothing happens; the sixth makes 120 and the vibration comes. For 0 ms
  // the first frame that moves the clock is enough.
  for (const Case &c : {Case{0, 1}, Case{20, 2}, Case{100, 6}}) {
    vibration.calls.clear();
    int p = fx().Play(effect({wait(1, c.duration), vibrate()}), 0, caster, target, nullptr);
    frame(0);  // the wait starts; no time has passed
    EXPECT_TRUE(vibration.calls.empty());
    // A second pass at the same time must not end even the wait of 0 ms, since no time has passed
    // since it began.
    frame(0);
    EXPECT_TRUE(vibration.calls.empty());
    for (int i = 1; i < c.framesBefore; ++i) frame();
    EXPECT_TRUE(vibration.calls.empty()) << c.duration;
    frame();
    EXPECT_EQ(vibration.calls.size(), 1u) << c.duration;
    EXPECT_FALSE(fx().IsPlaying(p));
  }
}

TEST_F(SpellTest, WaitsOnTheImpactAndTheEndCountFromTheTrigger) {
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  fx().SetPlayerActor(caster);
  struct Case {
    VISpellEvent w;
    unsigned int impact;
    int wantMs;  // the first frame after this many ms vibrates
  };
  // Both waits follow a wait of 100 ms, yet that is not added on top: with an impact at 300 the
  // vibration comes at 320, the first 20 ms frame past 300. Mode 4 ends in the same way past 10000
  // ms, at 10020.
  for (const Case &c : {Case{wait(2), 300, 300}, Case{wait(4), 0, 10000}}) {
    vibration.calls.clear();
    fx().Play(effect({wait(1, 100), c.w, vibrate()}), c.impact, caster, target, nullptr);
    int ms = 0;
    // The limit of 20000 ms keeps a wait that fails to end from hanging the test; the comparison
    // below then reports it.
    while (vibration.calls.empty() && ms < 20000) {
      frame();
      ms += kFrameMs;
    }
    EXPECT_EQ(ms, c.wantMs + kFrameMs) << c.wantMs;
  }
}

TEST_F(SpellTest, ATriggerWaitEndsOnTheCueOrItsTimeOut) {
  struct Case {
    const char *what;
    bool character;
    int cueFrame;  // of the action, -1: no cue
    int trigger;
    int timeout;
    int wantFirst, wantLast;  // the frame range in which it ends
  };
  // The 18 of the time-out cases comes from one record a pass: the action in frame 1, the wait in
  // frame 2, then 16 frames until 320 ms exceed the 300. Without a character the wait starts in
  // frame 2 and ends in frame 3.
  const Case cases[] = {
      // The cue at frame 2 of a 10-frame action at 10 a second: 200 ms.
      {"on the cue", true, 2, 0, 5000, 9, 15},
      {"no cue: the time-out", true, -1, 0, 300, 18, 18},
      {"a trigger number beyond 3 is missing", true, 2, 7, 300, 18, 18},
      {"a missing second trigger", true, 2, 1, 300, 18, 18},
      {"no character: at once", false, -1, 0, 5000, 3, 3},
  };
  for (const Case &c : cases) {
    characters.clear();
    vibration.calls.clear();
    int caster = c.character ? characterActor(VIVect3(), 10, c.cueFrame) : actor(VIVect3());
    int target = actor(VIVect3(0, 0, 5));
    // Each case makes a new caster, so the player actor has to follow it, or the vibration that
    // marks the end of the wait would not be called.
    fx().SetPlayerActor(caster);
    int p = fx().Play(effect({spellRecord(K::SetAction, {56}), wait(3, c.trigger, c.timeout), vibrate()}), 0, caster,
                      target, nullptr);
    int n = 0;
    while (vibration.calls.empty() && n < 100) {
      frame();
      ++n;
    }
    EXPECT_GE(n, c.wantFirst) << c.what;
    EXPECT_LE(n, c.wantLast) << c.what;
    fx().Stop(p);
  }
}

TEST_F(SpellTest, AnActionWaitEndsWithTheActionOrAtOnceWithoutACharacter) {
  struct Case {
    bool character;
    int wantFirst, wantLast;
  };
  // Five frames at 10 a second: half a second.
  for (const Case &c : {Case{true, 18, 30}, Case{false, 3, 3}}) {
    characters.clear();
    vibration.calls.clear();
    int caster = c.character ? characterActor(VIVect3(), 5) : actor(VIVect3());
    fx().SetPlayerActor(caster);
    int p = fx().Play(effect({spellRecord(K::SetAction, {56}), wait(0), vibrate()}), 0, caster,
                      actor(VIVect3(0, 0, 5)), nullptr);
    frame();
    // An action of -1 marks a caster with no character to animate. The action wait reads this as
    // nothing to wait for.
    EXPECT_EQ(eventDriver(p)->action == -1, !c.character);
    // One frame has already run for the check above, so counting starts at 1. Half a second is 25
    // frames of 20 ms, and the range allows for where the animation starts and ends.
    int n = 1;
    while (vibration.calls.empty() && n < 100) {
      frame();
      ++n;
    }
    EXPECT_GE(n, c.wantFirst) << c.character;
    EXPECT_LE(n, c.wantLast) << c.character;
  }
}

TEST_F(SpellTest, InstantTargetsStartTheirListsAndForgottenTargetsStillGetDrivers) {
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  int s1 = actor(VIVect3(1, 0, 5)), s2 = actor(VIVect3(2, 0, 5));
  int secondaries[3] = {s1, s2, -1};
  struct Case {
    int flags;
    std::vector<int> actors;  // of the drivers after the caster's
  };
  for (const Case &c : {Case{kMain, {target}}, Case{kSecondaries, {s1, s2}}, Case{kBoth, {target, s1, s2}}}) {
    // The three lists belong to the caster, the target and the secondaries in that order. The
    // endless waits keep their drivers in the chain while it is read.
    int p = fx().Play(effect({spellRecord(K::PlayTargetInstant, {c.flags}), wait(kNever)}, {wait(kNever)},
                             {wait(kNever)}),
                      0, caster, target, secondaries);
    frame();
    std::vector<int> got;
    // Driver 0 is the caster's, so the walk begins at 1. The order is checked too: the target
    // first, then the secondaries as the caller listed them.
    for (VISpellEventDriver *d = eventDriver(p, 1); d != nullptr; d = static_cast<VISpellEventDriver *>(d->Next()))
      got.push_back(d->actor);
    EXPECT_EQ(got, c.actors) << c.flags;
    fx().Stop(p);
  }
  // A destroyed secondary still gets its driver, with no actor.
  int p = fx().Play(effect({wait(1, 0), spellRecord(K::PlayTargetInstant, {kSecondaries}), wait(kNever)}, {},
                           {wait(kNever)}),
                    0, caster, target, secondaries);
  frame();
  // The wait of 0 ms is still open after the first frame, so the secondary is lost before the
  // record that starts the secondary lists has run.
  fx().NotifyActorWasDestroyed(s1);
  frames(2);
  // The lost secondary keeps its place with actor -1, so s2 is still the second driver. Code that
  // runs a driver must therefore cope with having no actor.
  EXPECT_EQ(eventDriver(p, 1)->actor, -1);
  EXPECT_EQ(eventDriver(p, 2)->actor, s2);
}

// --- emitters ---

TEST_F(SpellTest, AnOrbitingEmitterCirclesItsNodeAtTwiceItsRate) {
  settle();
  int def = particles();
  int caster = actor(VIVect3(5, 0, 0)), target = actor(VIVect3(0, 0, 5));
  const float rate = 1.5f;
  // Sits in the anchor word above the low sixteen bits and picks the axis; the points checked
  // below circle around Y.
  int orbitAxisY = 2 << 20;
  int p = fx().Play(effect({spellRecord(K::CreateEmitter, {1, def, kOwn | orbitAxisY, 0}, {1.0f, 1.0f, 0.0f, rate, 2.0f}),
                            wait(kNever)}),
                    0, caster, target, nullptr);
  frame();  // started
  frame();  // first placed, at phase 0
  VISpellActiveEvent *e = eventDriver(p)->FindCreateEmitter(1);
  ASSERT_NE(e, nullptr);
  // Taking off the caster's place leaves the orbit alone: at phase 0 it is (0, 1, 2), a height of
  // 1 and a radius of 2 along Z.
  VIVect3 first = e->emitters[0]->Location() - VIVect3(5, 0, 0);
  EXPECT_NEAR(first.x, 0.0f, 1e-5f);
  EXPECT_NEAR(first.y, 1.0f, 1e-5f);
  EXPECT_NEAR(first.z, 2.0f, 1e-5f);
  float angle = std::atan2(first.x, first.z);
  for (int k = 0; k < 20; ++k) {
    frame();
    VIVect3 at = e->emitters[0]->Location() - VIVect3(5, 0, 0);
    EXPECT_NEAR(at.y, 1.0f, 1e-4f);
    EXPECT_NEAR(std::hypot(at.x, at.z), 2.0f, 1e-4f);
    float next = std::atan2(at.x, at.z);
    // An angle from atan2 jumps at half a turn, so the difference is brought back into the range
    // of plus or minus pi before it is compared.
    float turned = std::remainder(next - angle, 6.2831853f);
    // At a rate of 1.5 a frame of 20 ms turns the emitter by 2 * 1.5 * 0.02 = 0.06 radians. The
    // size is compared without its sign, so the direction of turning is left open.
    EXPECT_NEAR(std::fabs(turned), 2.0f * rate * 0.02f, 1e-4f) << k;
    angle = next;
  }
  EXPECT_GT(e->emitters[0]->ParticleCount(), 0);
}

TEST_F(SpellTest, EmittersLiveTheirLifetimeThenLetTheirParticlesDie) {
  settle();
  int def = particles(100.0f, 0.5f);
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  struct Case {
    std::vector<VISpellEvent> list;
    int activeFrames;  // frames in which it still emits
  };
  // The first emitter starts in frame 1 and passes its 200 ms in frame 12. In the second case the
  // wait starts in frame 2 and passes 400 ms in frame 23, where the destroying record runs at
  // once. Lifetime 0 sets no end of its own.
  const Case cases[] = {
      {{spellRecord(K::CreateEmitter, {1, def, kOwn, 200})}, 12},
      {{spellRecord(K::CreateEmitter, {1, def, kOwn, 0}), wait(1, 400), spellRecord(K::DestroyEmitter, {1})}, 23},
  };
  for (const Case &c : cases) {
    int p = fx().Play(effect(c.list), 0, caster, target, nullptr);
    frame();
    int n = 1;
    while (fx().IsPlaying(p) && eventDriver(p)->activeEvents.Length() > 0 && n < 200) {
      frame();
      ++n;
    }
    EXPECT_NEAR(n, c.activeFrames, 1);
    ASSERT_TRUE(fx().IsPlaying(p));
    VISpellEventDriver *d = eventDriver(p);
    // An ended emitter moves from the active to the inactive events instead of being deleted. This
    // keeps the driver, and with it the playback, alive until its particles are gone.
    ASSERT_EQ(d->inactiveEvents.Length(), 1);
    EXPECT_GT(d->ParticleCount(), 0);
    // Half a second of life: the driver lives on as long.
    int dying = framesUntilStopped(p, 200);
    EXPECT_GE(dying, 20);
    EXPECT_LE(dying, 30);
  }
}

TEST_F(SpellTest, MotifBlendsRampHoldAndHandOver) {
  settle();
  int def = particles();
  VIParticleMotif *glow = scene.GetParticleSystem().ParticleDefinition(def)->CreateMotif();
  glow->SetName("glow");
  // Record parameters are signed 32-bit words, so the hash travels as one and is cast back when
  // the event is looked up.
  int32_t hash = static_cast<int32_t>(glow->NameHash());
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  int p = fx().Play(effect({spellRecord(K::CreateEmitter, {1, def, kOwn}), spellRecord(K::SetEmitterMotif, {1, hash, 1000}, {1.0f}),
                            wait(1, 480), spellRecord(K::SetEmitterMotif, {1, hash, 1000}, {0.0f}), wait(1, 1100),
                            spellRecord(K::SetEmitterMotif, {1, hash, 0}, {0.75f}), wait(kNever)}),
                    0, caster, target, nullptr);
  frames(3);  // the emitter, the first blend, its first ramp step
  VISpellEventDriver *d = eventDriver(p);
  VIMotifBlender *b = d->FindSetEmitterMotif(1, static_cast<unsigned int>(hash))->motifBlender;
  ASSERT_NE(b, nullptr);
  // The blend began in frame 2, so frame 3 shows one step of 20 ms out of 1000, or 0.02 on the way
  // to 1.
  EXPECT_NEAR(b->Factor(), 0.02f, 1e-4f);
  while (d->nextEvent < 4) frame();  // the second blend takes over about half way
  // The second blend of the same motif replaces the first one's event and takes over its blender.
  // Two active events would write different factors to one motif.
  ASSERT_EQ(countKind(d->activeEvents, K::SetEmitterMotif), 1);
  VISpellActiveEvent *second = d->FindSetEmitterMotif(1, static_cast<unsigned int>(hash));
  EXPECT_EQ(second->motifBlender, b);
  // The phase holds the factor at which the new ramp starts: 26 frames of 20 ms brought the first
  // one to 0.52.
  EXPECT_NEAR(second->phase, 0.52f, 1e-4f);
  EXPECT_EQ(second->event->value1, 0.0f);
  frames(25);
  // The ramp down takes its full 1000 ms from 0.52 to 0, so after 25 frames, or 500 ms, half is
  // left: 0.26.
  EXPECT_NEAR(b->Factor(), 0.26f, 1e-3f);
  frames(27);  // past the ramp: exactly the target, every frame
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(b->Factor(), 0.0f);
    frame();
  }
  while (d->nextEvent < 6) frame();
  frame();  // the ramp of no length takes its target at once
  EXPECT_EQ(b->Factor(), 0.75f);
  // A motif the definition lacks leaves the blend to delete itself.
  int q = fx().Play(effect({spellRecord(K::CreateEmitter, {1, def, kOwn}), spellRecord(K::SetEmitterMotif, {1, 12345, 100}, {1.0f}),
                            wait(kNever)}),
                    0, caster, target, nullptr);
  frames(2);
  // The event is there in the pass that starts it, since the missing motif is noticed in the next
  // one. The playback itself goes on.
  EXPECT_EQ(countKind(eventDriver(q)->activeEvents, K::SetEmitterMotif), 1);
  frame();
  EXPECT_EQ(countKind(eventDriver(q)->activeEvents, K::SetEmitterMotif), 0);
}

TEST_F(SpellTest, AnAttractorFollowsItsAnchor) {
  settle();
  int def = particles();
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  int p = fx().Play(effect({spellRecord(K::CreateEmitter, {1, def, kOwn}),
                            spellRecord(K::SetEmitterAttractor, {1, kOwn | static_cast<int32_t>(kVISpellAnchorTarget)}, {3.0f}),
                            wait(kNever)}),
                    0, caster, target, nullptr);
  frames(3);
  VISpellActiveEvent *e = eventDriver(p)->FindCreateEmitter(1);
  // The record finds the emitter by its id 1 and leaves the anchor word and the strength on the
  // emitter's own event, where they are checked.
  EXPECT_EQ(e->attractor, static_cast<int32_t>(kOwn | kVISpellAnchorTarget));
  EXPECT_EQ(e->attractorStrength, 3.0f);
}

// --- sprites and sounds ---

TEST_F(SpellTest, AHierarchicalSpriteShowsItsOwnAnimationFromACopy) {
  toolwriters::FeSkeleton chain = toolwriters::frontEndChain(2);
  int shared = hsprite(chain);
  int own = anim(toolwriters::frontEndSwing(chain, {"bone1"}, 10, VIVect3(0, 0, 1), 1.0f));
  int other = anim(toolwriters::frontEndSwing(chain, {"bone1"}, 10, VIVect3(1, 0, 0), 1.0f));
  hs(shared).SetSpriteAnimation(own);
  scene.ShareAnimation(own);
  // The shared sprite now plays something other than its own animation, so the test can tell a
  // copy that starts its own from one that carries the current play over.
  hs(shared).AddPlay(other, scene);
  now += 500;
  at(now);
  hs(shared).Process(-1, scene);
  // Noted after half a second of playing, so that a later change made through the copy would show
  // up as a different frame.
  const float sharedFrame = hs(shared).Play(hs(shared).FirstPlay()).frame;
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  int p = fx().Play(effect({spellRecord(K::CreateSprite, {1, shared, kOwn | (1 << 18)}), wait(kNever)}), 0, caster,
                    target, nullptr);
  frame();
  VISpellActiveEvent *e = eventDriver(p)->FindCreateSprite(1);
  ASSERT_NE(e, nullptr);
  int copy = scene.GetActorSprite(e->actors[0]);
  ASSERT_NE(copy, shared);
  // The copy has a single play, its own animation from frame 0, although the shared sprite was in
  // the middle of the other one.
  ASSERT_EQ(hs(copy).NumPlays(), 1);
  const VIHSpritePlay &play = hs(copy).Play(hs(copy).FirstPlay());
  EXPECT_EQ(play.animation, own);
  EXPECT_EQ(play.type, VIPlaybackOnce);
  EXPECT_EQ(play.frame, 0.0f);
  // The actor made for the effect does not take part in collisions, so it cannot block characters.
  EXPECT_EQ(scene.IsActorCollideable(e->actors[0]), 0);
  // The shared sprite plays on, untouched.
  ASSERT_EQ(hs(shared).NumPlays(), 1);
  EXPECT_EQ(hs(shared).Play(hs(shared).FirstPlay()).animation, other);
  EXPECT_EQ(hs(shared).Play(hs(shared).FirstPlay()).frame, sharedFrame);
  // Its actor goes with the event.
  int a = e->actors[0];
  fx().Stop(p);
  EXPECT_FALSE(scene.IsActor(a));
}

TEST_F(SpellTest, ASpriteFollowsItsAnchorUntilItsLifetimeEnds) {
  int simple = scene.CreateSprite(VISpriteSimple, 1);
  int caster = actor(VIVect3(1, 2, 3), -1, VIVect3(0.5f, 0, 0)), target = actor(VIVect3(0, 0, 5));
  int p = fx().Play(effect({spellRecord(K::CreateSprite, {1, simple, kOwn | static_cast<int32_t>(kVISpellAnchorTarget), 100}),
                            wait(kNever)}),
                    0, caster, target, nullptr);
  frame();
  VISpellActiveEvent *e = eventDriver(p)->FindCreateSprite(1);
  ASSERT_NE(e, nullptr);
  int a = e->actors[0];
  // The caster stands at (1, 2, 3), so this place can only come from the target bit in the anchor
  // word.
  EXPECT_EQ(scene.GetActorLocation(a), VIVect3(0, 0, 5));
  // Moving the target after the start shows that the anchor is looked up again in later frames,
  // not stored once.
  scene.SetActorLocation(target, VIVect3(4, 0, 5));
  frame();
  EXPECT_EQ(scene.GetActorLocation(a), VIVect3(4, 0, 5));
  // This is the seventh frame, 120 ms after the sprite was made in the first. The endless wait
  // keeps the driver alive, so the sprite goes by its own lifetime and not with the playback.
  frames(5);  // past 100 ms
  EXPECT_EQ(eventDriver(p)->FindCreateSprite(1), nullptr);
  EXPECT_FALSE(scene.IsActor(a));
}

TEST_F(SpellTest, SoundsTakeTheirPanAndAttenuationFromTheAnchorWord) {
  int caster = actor(VIVect3(0, 0, 0)), target = actor(VIVect3(0, 0, 7));
  struct Case {
    int bits;
    bool pan;
    VISoundSprite::ATTENUATIONMODE mode;
  };
  // Bit 18 turns panning on and is independent of the attenuation. Bit 19 chooses quartic and wins
  // over bit 20, which gives falloff when 19 is clear; with neither set it is linear.
  const Case cases[] = {{0, false, VISoundSprite::ATTENUATION_LINEAR},
                        {1 << 18, true, VISoundSprite::ATTENUATION_LINEAR},
                        {1 << 19, false, VISoundSprite::ATTENUATION_QUARTIC},
                        {(1 << 19) | (1 << 20), false, VISoundSprite::ATTENUATION_QUARTIC},
                        {(1 << 18) | (1 << 20), true, VISoundSprite::ATTENUATION_FALLOFF}};
  for (const Case &c : cases) {
    int sound = scene.CreateSprite(VISpriteSound, 1);
    int p = fx().Play(effect({spellRecord(K::CreateSound, {4, sound, kOwn | static_cast<int32_t>(kVISpellAnchorTarget) | c.bits, 0},
                                          {2.0f}),
                              wait(1, 200), spellRecord(K::DestroySound, {4}), wait(kNever)}),
                      0, caster, target, nullptr);
    frame();
    VISpellActiveEvent *e = eventDriver(p)->FindCreateSound(4);
    ASSERT_NE(e, nullptr);
    int a = e->actors[0];
    auto *s = static_cast<VISoundSprite *>(scene.GetActorSpritePtr(a));
    EXPECT_EQ(s->IsPanEnabled(), c.pan) << c.bits;
    EXPECT_EQ(s->AttenuationMode(), c.mode) << c.bits;
    EXPECT_EQ(scene.GetActorScale(a), 2.0f);
    EXPECT_EQ(scene.GetActorLocation(a), VIVect3(0, 0, 7));
    // The wait starts in frame 2 and passes 200 ms in frame 13, the last of these twelve, in which
    // the destroying record also runs.
    frames(12);  // lifetime 0: only the Destroy ends it
    EXPECT_EQ(eventDriver(p)->FindCreateSound(4), nullptr);
    EXPECT_FALSE(scene.IsActor(a));
    fx().Stop(p);
  }
}

TEST_F(SpellTest, AFadeWorksOnAPrivateMaterialAndEndsAfterItsTime) {
  int pal = raster->CreateMaterialPal(1, 1);
  VIMaterial &shared = *raster->Material(raster->GetMaterialPalEntry(pal, 0));
  shared.InitSolidFill();
  shared.SetLayerColor(0, VIColor32(10, 20, 30, 255));
  int simple = scene.CreateSprite(VISpriteSimple, 1);
  static_cast<VISimpleSprite *>(scene.Sprite(simple))->SetMaterialPal(pal, dictionary, *raster);
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  struct Case {
    const char *what;
    bool destroyed;  // the sprite goes while fading
  };
  for (const Case &c : {Case{"fades", false}, Case{"its sprite destroyed", true}}) {
    std::vector<VISpellEvent> list = {spellRecord(K::CreateSprite, {1, simple, kOwn}),
                                      spellRecord(K::FadeSprite, {1, 1000}, {0.0f})};
    // Takes the sprite away one pass after the fade has begun, so the fade has to carry on without
    // an actor to work on.
    if (c.destroyed) list.push_back(spellRecord(K::DestroySprite, {1}));
    list.push_back(wait(kNever));
    int p = fx().Play(effect(list), 0, caster, target, nullptr);
    frames(2);
    VISpellEventDriver *d = eventDriver(p);
    ASSERT_EQ(countKind(d->activeEvents, K::FadeSprite), 1) << c.what;
    long started = now;
    // Stays null when the sprite is destroyed, which keeps the test from reading a material whose
    // sprite is gone.
    VIMaterial *mine = nullptr;
    if (!c.destroyed) {
      int a = d->FindCreateSprite(1)->actors[0];
      auto *look = static_cast<VISimpleSprite *>(scene.GetActorSpritePtr(a));
      // The sprite has been given a palette of its own. Fading the shared one would fade
      // everything else that is drawn with it.
      ASSERT_NE(look->GetMaterialPal(), pal);
      mine = raster->Material(raster->GetMaterialPalEntry(look->GetMaterialPal(), 0));
    }
    while (now - started < 1000) {
      frame();
      if (mine != nullptr && now - started == 500) {
        // Half way from 255 to 0 is 127.5, so either rounding is accepted.
        EXPECT_NEAR(mine->GetLayerColor(0).a, 127, 1);
      }
      // The event is still there at exactly 1000 ms and, in the second case, for the whole time
      // after its sprite has gone.
      EXPECT_EQ(countKind(d->activeEvents, K::FadeSprite), 1) << now - started;
    }
    frame();  // the first frame after 1000 ms
    EXPECT_EQ(countKind(d->activeEvents, K::FadeSprite), 0) << c.what;
    if (mine != nullptr) {
      EXPECT_EQ(mine->GetLayerColor(0).a, 0);
      EXPECT_EQ(mine->GetLayerColor(0).r, 10);
    }
    // The material the sprite was created with keeps its full alpha in both cases.
    EXPECT_EQ(shared.GetLayerColor(0).a, 255);
    fx().Stop(p);
  }
}

// --- projectiles ---

TEST_F(SpellTest, AProjectileStepsAtItsSpeedAndArrivesOnlyWhenItStopsClosingIn) {
  settle();
  int caster = actor(VIVect3(0, 0, 0)), target = actor(VIVect3(0, 0, 10));
  // The vibration stands in the target's list, so the target has to be the player for the arrival
  // to be seen.
  fx().SetPlayerActor(target);
  struct Case {
    float speed;  // at 20 ms frames
    float step;
    bool arrives;
  };
  // A step is speed times 0.02 s: 0.5, 8 and 0 units over a distance of 10. The last two pin down
  // flights that do not arrive.
  for (const Case &c : {Case{25.0f, 0.5f, true}, Case{400.0f, 8.0f, false}, Case{0.0f, 0.0f, false}}) {
    vibration.calls.clear();
    int p = fx().Play(effect({spellRecord(K::PlayTargetProjectile, {kMain, -1, 0}, {c.speed})}, {vibrate()}), 0,
                      caster, target, nullptr);
    frame();  // launched
    VISpellEventDriver *d = driverOn(p, target);
    ASSERT_NE(d, nullptr);
    // The target's driver exists from the launch on. While projectileEvent is set the projectile
    // is in the air and the target's list is held back.
    ASSERT_NE(d->projectileEvent, nullptr);
    VISpellActiveEvent *e = d->projectileEvent;
    // The launching pass places the projectile at the caster without moving it; the first step
    // comes in the next frame.
    EXPECT_EQ(e->position, VIVect3(0, 0, 0));
    frame();
    EXPECT_NEAR(e->position.z, c.step, 1e-4f) << c.speed;
    if (c.arrives) {
      // 10 units at 0.5: it passes the aim point and arrives within two
      // frames; the target's list starts in the pass of the arrival.
      int n = 1;
      while (vibration.calls.empty() && n < 100) {
        EXPECT_NE(d->projectileEvent, nullptr);
        frame();
        ++n;
      }
      // Ten units at 0.5 a frame take 20 frames, counting the one flown above.
      EXPECT_GE(n, 20);
      EXPECT_LE(n, 22);
      EXPECT_FALSE(fx().IsPlaying(p));
    } else {
      // It never arrives: the target list waits until the cap.
      frame(59000);
      // About 59 s have passed and the list is still held back. The next frame crosses 60 s, and
      // the cap then ends the playback without running that list.
      EXPECT_TRUE(vibration.calls.empty());
      EXPECT_TRUE(fx().IsPlaying(p));
      frame(1100);
      EXPECT_FALSE(fx().IsPlaying(p));
      EXPECT_TRUE(vibration.calls.empty());
    }
  }
}

TEST_F(SpellTest, ATwoPointLaunchThrowsTwoWeaponCopiesThatConverge) {
  settle();
  int sword = scene.CreateSprite(VISpriteSimple, 1);
  int def = particles();
  int caster = characterActor(VIVect3(0, 0, 0));
  VICSprite &c = cs(scene.GetActorSprite(caster));
  // The copies that are thrown are made from the item in the character's hand, so a failed attach
  // would leave nothing to throw.
  ASSERT_EQ(c.AttachItem(sword, 0, 1, -1, scene), 0);
  int target = actor(VIVect3(0, 0, 12));
  int launch = 3 | (1 << 12);  // two points, straight, weapon copies
  int p = fx().Play(effect({spellRecord(K::PlayTargetProjectile, {kMain, def, launch}, {25.0f})}, {wait(kNever)}), 0,
                    caster, target, nullptr);
  frame();
  VISpellEventDriver *d = driverOn(p, target);
  ASSERT_NE(d, nullptr);
  VISpellActiveEvent *e = d->projectileEvent;
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->actors[0], -1);
  ASSERT_NE(e->actors[1], -1);
  ASSERT_NE(e->emitters[0], nullptr);
  ASSERT_NE(e->emitters[1], nullptr);
  EXPECT_EQ(scene.GetActorLocation(e->actors[0]).y, -8000.0f);  // until the first frame of flight
  // Either the sword itself or a copy made from it is accepted as the look of the thrown actor.
  EXPECT_EQ(scene.Sprite(scene.GetActorSprite(e->actors[0]))->sourceSprite == sword ||
                scene.GetActorSprite(e->actors[0]) == sword,
            true);
  frame();
  float apart = distance(scene.GetActorLocation(e->actors[0]), scene.GetActorLocation(e->actors[1]));
  float nodes = distance(e->offsets[0], e->offsets[1]);
  // In the first frame of flight the weapons are as far apart as the two offsets of their launch
  // points, so the closing in has not begun.
  EXPECT_NEAR(apart, nodes, 1e-3f);
  EXPECT_GT(apart, 0.1f);
  float last = apart;
  bool shrank = false;
  for (int n = 0; n < 100 && d->projectileEvent != nullptr; ++n) {
    frame();
    // The arrival clears the event during the frame, so e must not be read again after this point.
    if (d->projectileEvent == nullptr) break;
    float now2 = distance(scene.GetActorLocation(e->actors[0]), scene.GetActorLocation(e->actors[1]));
    if (now2 < last - 1e-4f) shrank = true;
    last = now2;
  }
  EXPECT_TRUE(shrank);
  // A small drift together would satisfy the check above; the gap must have shrunk by more than
  // two fifths before the arrival.
  EXPECT_LT(last, apart * 0.6f);
}

TEST_F(SpellTest, EveryFlaggedTargetGetsItsOwnProjectile) {
  settle();
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 8));
  int s1 = actor(VIVect3(3, 0, 8)), s2 = actor(VIVect3(-3, 0, 8));
  int secondaries[3] = {s1, s2, -1};
  for (int pattern : {0, 1, 2, 3, 9}) {
    // The pattern number goes into the launch word from bit 8 up.
    int launch = pattern << 8;
    int p = fx().Play(effect({spellRecord(K::PlayTargetProjectile, {kBoth, -1, launch}, {25.0f, 0.5f, 1.0f})},
                             {wait(kNever)}, {wait(kNever)}),
                      0, caster, target, secondaries);
    frame();
    // The pointers are kept over many frames. That works because the target lists stand on endless
    // waits, so their drivers remain after the arrivals.
    std::vector<VISpellEventDriver *> drivers = {driverOn(p, target), driverOn(p, s1), driverOn(p, s2)};
    for (VISpellEventDriver *d : drivers) {
      ASSERT_NE(d, nullptr) << pattern;
      EXPECT_NE(d->projectileEvent, nullptr) << pattern;
    }
    // Every pattern reaches its targets.
    int n = 0;
    while (n < 200 && (drivers[0]->projectileEvent || drivers[1]->projectileEvent || drivers[2]->projectileEvent)) {
      frame();
      ++n;
    }
    // The longest straight way is the root of 73, about 8.5 units, or some 17 steps of 0.5. The
    // limit of 40 leaves room for patterns that fly a detour.
    EXPECT_LT(n, 40) << pattern;
    fx().Stop(p);
  }
}

TEST_F(SpellTest, AProjectileStraightUpStillFlies) {
  settle();
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 10, 0));
  int launch = 3 << 8;  // the arc builds its frame from the flight
  int p = fx().Play(effect({spellRecord(K::PlayTargetProjectile, {kMain, -1, launch}, {25.0f})}, {wait(kNever)}), 0,
                    caster, target, nullptr);
  frame();
  VISpellActiveEvent *e = driverOn(p, target)->projectileEvent;
  ASSERT_NE(e, nullptr);
  frames(3);
  // A flight along the world's up axis has no sideways direction to take from a cross product with
  // up. Normalising that zero vector would give a position that is not a number.
  EXPECT_TRUE(std::isfinite(e->position.y));
  EXPECT_NEAR(e->position.y, 1.5f, 1e-3f);
}

// --- lightning ---

TEST_F(SpellTest, LightningStrikesEachTargetAndEndsWhenABoltFades) {
  settle();
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 6));
  int s1 = actor(VIVect3(2, 0, 6)), s2 = actor(VIVect3(-2, 0, 6));
  int secondaries[3] = {s1, s2, -1};
  fx().SetPlayerActor(target);
  struct Case {
    const char *what;
    int flags, source, hold;
    int strikes, bolts;
  };
  const Case cases[] = {
      {"held for nothing", kMain, 0, 0, 1, 1},
      {"two bolts", kMain, 3, 100, 1, 2},
      {"three targets", kBoth, 2, 100, 3, 1},
      {"a source beyond 3", kMain, 200, 100, 1, 1},
  };
  for (const Case &c : cases) {
    vibration.calls.clear();
    // The fourth number comes back as the bolt's branch limit and the last of the three fractions
    // as its blue, both checked below.
    int p = fx().Play(effect({spellRecord(K::PlayTargetLightning, {c.flags, c.source, c.hold, 2}, {0.5f, 0.6f, 1.0f})},
                             {vibrate(), wait(kNever)}, {wait(kNever)}),
                      0, caster, target, secondaries);
    frame();  // struck
    int strikes = 0;
    for (int a : {target, s1, s2})
      if (driverOn(p, a) != nullptr && driverOn(p, a)->lightningEvent != nullptr) ++strikes;
    EXPECT_EQ(strikes, c.strikes) << c.what;
    VISpellEventDriver *d = driverOn(p, target);
    ASSERT_NE(d, nullptr);
    frame();  // the bolts are made and the target's list runs under them
    // The target's list does not wait for the bolt to fade, unlike after a projectile: its first
    // record runs while the strike is still shown.
    EXPECT_EQ(vibration.calls.size(), 1u) << c.what;
    if (c.hold == 0) {
      // Time has passed before the first drawing: never charged, it ends
      // in its first frame.
      EXPECT_EQ(d->lightningEvent, nullptr);
      EXPECT_EQ(d->bolts[0], nullptr);
      fx().Stop(p);
      continue;
    }
    // Adds up the two tests for a bolt. Source 3 gives two bolts from the caster; 0, 2 and the
    // out-of-range 200 give one.
    EXPECT_EQ((d->bolts[0] != nullptr) + (d->bolts[1] != nullptr), c.bolts) << c.what;
    ASSERT_NE(d->bolts[0], nullptr);
    EXPECT_EQ(d->bolts[0]->MaxBranchCount(), 2);
    EXPECT_EQ(d->bolts[0]->color.b, 1.0f);
    // Held, then decaying at 5 a second: gone 200 ms after the hold.
    int n = 0;
    while (d->lightningEvent != nullptr && n < 100) {
      frame();
      ++n;
    }
    // Charged until the hold ends, then a tenth less each frame.
    int want = (c.hold + 180) / kFrameMs - 1;
    // For a hold of 100 ms the expected count is (100 + 180) / 20 - 1 = 13 frames, and one frame
    // either way is allowed.
    EXPECT_GE(n, want - 1) << c.what;
    EXPECT_LE(n, want + 1) << c.what;
    EXPECT_EQ(d->bolts[0], nullptr);
    EXPECT_EQ(d->bolts[1], nullptr);
    // The source actor belongs to the caster's list: it is still there.
    EXPECT_TRUE(scene.IsActor(caster));
    fx().Stop(p);
  }
}

// --- attacks, vibration and shakes ---

TEST_F(SpellTest, VibrationPresetsReachTheCallbackOnlyForThePlayer) {
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  struct Case {
    VISpellEvent record;
    int player;
    std::vector<std::tuple<int, int, int>> want;
  };
  // Presets carry fixed values. Number 0 takes them from the record and keeps the low byte of the
  // first two: 0x1FF becomes 255 and 0x2AB becomes 0xAB, while the third stays 900. In the last
  // case the caster is not the player, so no call is made.
  const Case cases[] = {
      {spellRecord(K::VibrateController, {1}), caster, {{1, 80, 200}}},
      {spellRecord(K::VibrateController, {2}), caster, {{1, 220, 140}}},
      {spellRecord(K::VibrateController, {7}), caster, {{1, 100, 0}}},
      {spellRecord(K::VibrateController, {0, 0x1FF, 0x2AB, 900}), caster, {{255, 0xAB, 900}}},
      {spellRecord(K::VibrateController, {1}), target, {}},
  };
  for (const Case &c : cases) {
    vibration.calls.clear();
    fx().SetPlayerActor(c.player);
    fx().Play(effect({c.record}), 0, caster, target, nullptr);
    frame();
    EXPECT_EQ(vibration.calls, c.want) << c.record.param1;
  }
  // Without a callback nothing is called.
  vibration.calls.clear();
  fx().SetPlayerActor(caster);
  // Setting a callback hands back the one it replaces, which proves the recorder was in place
  // until now.
  EXPECT_EQ(fx().SetVibrateCallback(nullptr, nullptr), &VibrationRecorder::Callback);
  fx().Play(effect({vibrate()}), 0, caster, target, nullptr);
  frame();
  EXPECT_TRUE(vibration.calls.empty());
}

TEST_F(SpellTest, ShakesStartStopAndGlide) {
  int caster = actor(VIVect3()), target = actor(VIVect3(0, 0, 5));
  struct Case {
    const char *what;
    VISpellEvent record;
    int player;
    VICameraEffect::SPEED speed;
    float amount, target;
    int shaken;
  };
  // Speeds 1 and 2 are slow and medium, and 0x100 stops the shake. Speed 4 leaves the old shake
  // running but still marks the camera as shaken. The glide with no time goes straight to its end
  // value of 0.25; another player's camera stays untouched and unmarked.
  const Case cases[] = {
      {"start", spellRecord(K::ShakeCamera, {0x10000, 2}, {1.5f}), caster, VICameraEffect::SPEED_MEDIUM, 1.5f, 1.5f, 1},
      {"stop", spellRecord(K::ShakeCamera, {0x10000, 0x100}, {1.5f}), caster, VICameraEffect::SPEED_NONE, 0.0f, 0.0f,
       1},
      {"an unknown speed starts nothing", spellRecord(K::ShakeCamera, {0x10000, 4}, {1.5f}), caster,
       VICameraEffect::SPEED_FAST, 0.5f, 0.5f, 1},
      {"glide at once", spellRecord(K::ShakeCamera, {0x30000, 1}, {2.0f, 0.25f, 0.0f}), caster,
       VICameraEffect::SPEED_SLOW, 0.25f, 0.25f, 1},
      {"not the player", spellRecord(K::ShakeCamera, {0x10000, 2}, {1.5f}), target, VICameraEffect::SPEED_FAST, 0.5f,
       0.5f, 0},
  };
  for (const Case &c : cases) {
    // Puts the camera into a known state that differs from what the records set, so a record that
    // does nothing is visible as fast at 0.5.
    shake.effect.Shake(VICameraEffect::SPEED_FAST, 0.5f);
    fx().SetPlayerActor(c.player);
    int p = fx().Play(effect({c.record, wait(kNever)}), 0, caster, target, nullptr);
    frame();
    EXPECT_EQ(shake.effect.GetSpeed(), c.speed) << c.what;
    EXPECT_FLOAT_EQ(shake.effect.GetAmount(), c.amount) << c.what;
    EXPECT_FLOAT_EQ(shake.effect.GetTarget(), c.target) << c.what;
    EXPECT_EQ(fx().SpellEffectDriver(p)->cameraShaken, c.shaken) << c.what;
    fx().Stop(p);
  }
  EXPECT_GT(shake.changes.size(), 3u);
}

TEST_F(SpellTest, AttacksSetTheActionTheTrailAndFreshTriggers) {
  int sword = scene.CreateSprite(VISpriteSimple, 1);
  int target = actor(VIVect3(0, 0, 5));
  struct Case {
    int attack;
    bool newAction;
  };
  // Attack 0 starts an action of its own, while attack 4 goes on with the one that SetAction
  // started. The triggers must be fresh in both cases.
  for (const Case &k : {Case{0, true}, Case{4, false}}) {
    int caster = characterActor(VIVect3(), 10, 1);
    VICSprite &c = cs(scene.GetActorSprite(caster));
    ASSERT_EQ(c.AttachItem(sword, 0, 1, -1, scene), 0);
    int p = fx().Play(effect({spellRecord(K::SetAction, {56}), wait(1, 300),
                              spellRecord(K::PlayAttack, {k.attack, 0}, {0.1f, 0.2f, 0.3f}), wait(kNever)}),
                      0, caster, target, nullptr);
    frame();
    VISpellEventDriver *d = eventDriver(p);
    int before = d->action;
    ASSERT_NE(before, -1);
    // After 200 ms the cue at frame 1, which is 100 ms into the action, has tripped, and the wait
    // of 300 ms still holds the attack back.
    frames(10);
    ASSERT_NE(d->triggers[0], -1);
    ASSERT_EQ(c.HasTripped(d->triggers[0]), 1) << k.attack;  // the action's cue, at frame 1
    while (d->nextEvent < 3) frame();  // the attack
    EXPECT_EQ(d->action != before, k.newAction) << k.attack;
    EXPECT_EQ(c.GetWeaponTrailEnabled(), 0);
    // The colour is stored even though the record switches the trail off.
    EXPECT_EQ(c.GetWeaponTrailColour().g, 0.2f);
    EXPECT_EQ(c.HasTripped(d->triggers[0]), 0) << k.attack;  // reset for the waits that follow
    VIColor32F grey(0.25f, 0.25f, 0.25f, 1.0f);
    c.SetWeaponTrail(1, grey);
    fx().Stop(p);
  }
  // Without a character the action and triggers are cleared.
  int plain = actor(VIVect3(1, 0, 0));
  int p = fx().Play(effect({spellRecord(K::PlayAttack, {0, 1}), wait(kNever)}), 0, plain, target, nullptr);
  frame();
  EXPECT_EQ(eventDriver(p)->action, -1);
  // No trigger number may be left over, or a later trigger wait would look for a cue on an actor
  // that has no character.
  for (int t : eventDriver(p)->triggers) EXPECT_EQ(t, -1);
}
