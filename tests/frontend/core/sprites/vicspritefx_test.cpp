// What a character does beside moving: the sounds its animation triggers
// play (by distance, pitch spread and body part) and its continuous sound,
// over the real sound device and its server; the particle emitters on its
// nodes; and the ribbon its weapon leaves during an attack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/sprites/vigroupsprite.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/sprites/vipointlight.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/fx/vitrailfx.h"
#include "platform/crand.h"
#include "tests/frontend/core/fixtures/hsprite_fixture.h"
#include "tests/frontend/core/fixtures/sound_fixture.h"
#include "tests/support/pcm_measure.h"
#include "tools/writers/sound/synth.h"

namespace {

using toolwriters::FeAnimation;
using toolwriters::FeSkeleton;
using toolwriters::frontEndHumanoid;
using toolwriters::frontEndSplitHumanoid;
using toolwriters::frontEndSwing;

// Characters whose animations trip chosen triggers, in a scene over the
// renderer (and, for the sound tests, the sound device).
class CharacterFxTest : public HSpriteTest {
 protected:
  // An animation of the whole body holding its rest pose for `frames`
  // frames at 10 a second, with keyframes on the named triggers.
  int holding(const FeSkeleton &s, int frames, std::initializer_list<std::pair<const char *, float>> keys) {
    FeAnimation a = frontEndSwing(s, s.Names(), frames, VIVect3(1, 0, 0), 0.0f);
    for (const auto &k : keys) a.AddKeyframe(k.first, k.second);
    return anim(a);
  }
  // A character completed as the reader completes one: the entries, the
  // continuous sound and the emitters before the references are taken.
  int fxCharacter(const FeSkeleton &s, const std::vector<std::pair<int, VICSpriteAnimEntry>> &entries,
                  int continuous = -1, const std::vector<VICSpritePartEmitter *> &emitters = {}) {
    int h = scene.CreateSprite(VISpriteCharacter, 1);
    VICSprite &c = cs(h);
    EXPECT_EQ(c.Init(s.skeletonType, 0, 0, 1.0f, 1), 0);
    EXPECT_EQ(toolwriters::buildSkeleton(s, c, scene), 0);
    for (const auto &e : entries) EXPECT_EQ(c.SetAnimEntry(e.first, e.second), 0);
    EXPECT_EQ(c.SetDefaultEntries(), 0);
    EXPECT_EQ(c.SetAnimPriorities(), 0);
    EXPECT_EQ(c.SetAnimSoundChannels(), 0);
    if (continuous != -1) c.SetContinuousSound(continuous, 1.0f);
    EXPECT_EQ(c.InitEmitters(static_cast<int>(emitters.size())), 0);
    for (size_t i = 0; i < emitters.size(); ++i) {
      VICSpritePartEmitter &to = *c.GetEmitter(static_cast<int>(i));
      const VICSpritePartEmitter &from = *emitters[i];
      to.definition = from.definition;
      to.mode = from.mode;
      to.flags = from.flags;
      to.node = from.node;
      to.followNode = from.followNode;
      to.animation = from.animation;
      to.trigger = from.trigger;
      to.duration = from.duration;
    }
    EXPECT_EQ(c.Share(scene, raster), 0);
    EXPECT_EQ(c.SetDefaults(scene), 0);
    EXPECT_EQ(c.CreateParticleEmitters(scene), 0);
    return h;
  }
  static VICSpriteAnimEntry entry(int part0, int part1 = -1) {
    VICSpriteAnimEntry e;
    e.animation[0] = part0;
    e.animation[1] = part1;
    return e;
  }
  // The model view that places the character's origin at p before the
  // camera.
  VIMatrix44 placedAt(const VIVect3 &p) const {
    VIMatrix44 world, modelView;
    world.Identity();
    world[3] = VIVect4(p.x, p.y, p.z, 1.0f);
    modelView.Mul(world, camera.view);
    return modelView;
  }
  // The plays advance in 20 ms frames from scene time `from` to `to`.
  void advance(int h, long from, long to) {
    for (long t = from + 20; t <= to; t += 20) tick(h, t);
  }
  int tripped(VICSprite &c, const char *trigger) {
    int index;
    EXPECT_EQ(c.FindTrigger(static_cast<int>(VIHashRefID(trigger)), index), 1) << trigger;
    return c.HasTripped(index);
  }
};

// The same over the sound device: the scene made again with it.
class CharacterSoundTest : public CharacterFxTest {
 protected:
  void SetUp() override {
    CharacterFxTest::SetUp();
    if (HasFatalFailure()) return;
    toolwriters::DiscFolderWriter disc;
    addSoundModule(disc);
    mounted = std::make_unique<MountedDisc>(disc);
    server = std::make_unique<SoundServerOnDisc>();
    ASSERT_TRUE(server->loaded);
    device = std::make_unique<VISoundDevice>();
    ASSERT_EQ(device->Init(), 0);
    ASSERT_EQ(device->Connect(), 0);
    ASSERT_EQ(scene.Clear(), 0);
    ASSERT_EQ(scene.Init(0, dictionary, raster, device.get(), collide), 0);
  }
  void TearDown() override {
    scene.Clear();
    device.reset();
    hostSpuSetOutput({});
    server.reset();
    mounted.reset();
    CharacterFxTest::TearDown();
  }
  // A mono wave of the samples in a new slot, uploaded (the creator's
  // reference held).
  int wave(const std::vector<int16_t> &samples, int rate, bool loop) {
    const int slot = device->CreateSound(VISound::WAVE, 1);
    VIWave *w = device->Sound(slot)->AsWave();
    EXPECT_EQ(w->Create(device.get(), 1, 4, static_cast<int>(samples.size()), loop ? 1 : 0), 0);
    std::vector<uint8_t> blocks = toolwriters::adpcmEncode(samples, loop);
    blocks.resize(static_cast<size_t>(w->GetDataSize()));
    uint8_t *data = nullptr;
    EXPECT_EQ(w->LockBuffer(&data), 0);
    std::memcpy(data, blocks.data(), blocks.size());
    w->SetSampleRate(rate);
    EXPECT_EQ(w->UnlockBuffer(), 0);
    EXPECT_EQ(device->Flush(), 0);
    return slot;
  }
  int tone(bool loop) { return wave(toolwriters::sineTone(440.0, 24000, 2800, 12000), 24000, loop); }
  // The character reacts with its origin at p, the device sends.
  void react(int h, const VIVect3 &p) {
    EXPECT_EQ(cs(h).Process(camera, p, scene), 0);
    device->Process();
  }
  // A frame at scene time t: the plays advance, then the reactions.
  void frame(int h, long t, const VIVect3 &p) {
    tick(h, t);
    react(h, p);
  }

  std::unique_ptr<MountedDisc> mounted;
  std::unique_ptr<SoundServerOnDisc> server;
  std::unique_ptr<VISoundDevice> device;
};

const float kPi = 3.14159265358979f;

}  // namespace

TEST_F(CharacterSoundTest, VolumeFallsOverFiftyUnitsAndPanFollowsTheCamerasSide) {
  int h = fxCharacter(frontEndHumanoid(), {{0, entry(holding(frontEndHumanoid(), 4, {}))}});
  VICSprite &c = cs(h);
  struct Case {
    VIVect3 eye, forward, at;
    float volume, pan;
  };
  const float r = std::sqrt(0.5f);
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}, 1.0f, 0.0f},     // at the eye, centred
      {{0, 0, 0}, {0, 0, 1}, {0, 0, 25}, 0.5f, 0.0f},    // straight ahead
      {{0, 0, 0}, {0, 0, 1}, {10, 0, 0}, 0.8f, -1.0f},   // on the side +x
      {{0, 0, 0}, {0, 0, 1}, {-10, 0, 0}, 0.8f, 1.0f},   // on the side -x
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 10}, 0.8f, 1.0f},    // the camera turned
      {{0, 0, 0}, {0, 0, 1}, {10, 0, 10}, 1.0f - 0.02f * 10.0f * std::sqrt(2.0f), -r},
      {{0, 0, 0}, {0, 0, 1}, {0, -10, 0}, 0.8f, 0.0f},   // straight below the eye
      {{0, 0, 0}, {0, 0, 1}, {0, 0, 50}, 0.0f, 0.0f},    // silent from 50 on
      {{0, 0, 0}, {0, 0, 1}, {0, 0, 80}, 0.0f, 0.0f},
  };
  for (const Case &k : cases) {
    ASSERT_EQ(camera.Init(*raster, k.eye, k.forward, 55.0f, 1.25f, 0.1f, 1000.0f), 0);
    float volume = -1, pan = -2;
    EXPECT_EQ(c.CalcVolumeAndPan(camera, k.at, volume, pan), 0);
    EXPECT_NEAR(volume, k.volume, 1e-5f) << k.at.x << " " << k.at.y << " " << k.at.z;
    EXPECT_NEAR(pan, k.pan, 1e-5f) << k.at.x << " " << k.at.y << " " << k.at.z;
  }
}

// A step every 400 ms: each stretch crosses one "Primary Sound" keyframe.
TEST_F(CharacterSoundTest, NoTriggerSoundsFromFiftyUnitsAndTheContinuousSoundStopsBothReturnCloser) {
  const FeSkeleton s = frontEndHumanoid();
  const int step = tone(false), hum = tone(true);
  VICSpriteAnimEntry idle = entry(holding(s, 4, {{"Primary Sound", 2.0f}}));
  idle.sound[0] = step;
  idle.volume[0] = 0.5f;
  int h = fxCharacter(s, {{0, idle}}, hum);
  VICSprite &c = cs(h);
  struct Case {
    float z;
    bool heard;
  };
  const Case cases[] = {{10, true}, {49.5f, true}, {50, false}, {80, false}, {20, true}};
  long t = 0;
  at(0);
  int lastHum = -1;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.z);
    advance(h, t, t + 400);
    t += 400;
    react(h, VIVect3(0, 0, k.z));
    const float volume = std::fmax(0.0f, 1.0f - 0.02f * k.z);
    EXPECT_EQ(tripped(c, "Primary Sound"), 0);  // reset either way
    const int voice = c.CurrentState(0).voice;
    EXPECT_EQ(voice != -1, k.heard);
    EXPECT_EQ(device->IsPlaying(voice), k.heard);
    const int humming = c.GetContinuousVoice();
    EXPECT_EQ(humming != -1, k.heard);
    EXPECT_EQ(device->IsPlaying(humming), k.heard);
    if (k.heard) {
      EXPECT_NEAR(device->Volume(voice), 0.5f * volume, 1e-6f);
      EXPECT_NEAR(device->Volume(humming), volume, 1e-6f);
      if (lastHum != -1) {
        EXPECT_EQ(humming, lastHum);  // kept going, not restarted
      }
      lastHum = humming;
    } else {
      EXPECT_FALSE(device->IsPlaying(lastHum));
      lastHum = -1;
    }
  }
  // A continuous sound that has ended is started again.
  const int before = c.GetContinuousVoice();
  device->Stop(before);
  frame(h, t + 20, VIVect3(0, 0, 20));
  EXPECT_NE(c.GetContinuousVoice(), -1);
  EXPECT_NE(c.GetContinuousVoice(), before);
  EXPECT_TRUE(device->IsPlaying(c.GetContinuousVoice()));
  // Dying stops it, however near.
  const int alive = c.GetContinuousVoice();
  ASSERT_EQ(c.SetDeath(1, 1, scene), 0);
  frame(h, t + 40, VIVect3(0, 0, 5));
  EXPECT_EQ(c.GetContinuousVoice(), -1);
  EXPECT_FALSE(device->IsPlaying(alive));
}

TEST_F(CharacterSoundTest, PitchSpreadsAroundTheUnchangedPitchByTheEntrysVariation) {
  const FeSkeleton s = frontEndHumanoid();
  const int step = tone(false);
  // A seed whose first draw falls low, so that a variation of 2 would reach
  // below zero.
  unsigned int low = 1;
  for (;; ++low) {
    hostSrand(low);
    if ((hostRand() & 8191) < 1000) break;
  }
  struct Case {
    float variation;
    unsigned int seed;
  };
  const Case cases[] = {{0.0f, 7}, {0.0f, low}, {0.5f, 7}, {1.0f, 7}, {1.0f, low}, {0.25f, 99}, {2.0f, low}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.variation << " seed " << k.seed);
    VICSpriteAnimEntry idle = entry(holding(s, 4, {{"Secondary Sound", 2.0f}}));
    idle.sound[1] = step;
    idle.pitchVariation[1] = k.variation;
    at(0);
    int h = fxCharacter(s, {{0, idle}});
    advance(h, 0, 300);
    hostSrand(k.seed);
    const int r = hostRand() & 8191;
    const int want = std::max(0, static_cast<int>(4096.0f + static_cast<float>(r - 4096) * k.variation));
    hostSrand(k.seed);
    react(h, VIVect3(0, 0, 5));
    const int voice = cs(h).CurrentState(0).voice;
    ASSERT_NE(voice, -1);
    EXPECT_EQ(device->Pitch(voice), want);
    if (k.variation == 0.0f) {
      EXPECT_EQ(device->Pitch(voice), 4096);
    }
    // The sound ends with the character.
    ASSERT_EQ(scene.ReleaseSprite(h), 0);
    EXPECT_FALSE(device->IsPlaying(voice));
  }
}

// On a split body, walking sounds from the legs and an attack from the upper
// body: the other part's trigger is reset without a sound.
TEST_F(CharacterSoundTest, OnASplitBodyOnlyThePartOfTheEntrysChannelSounds) {
  const FeSkeleton s = frontEndSplitHumanoid();
  const int step = tone(false);
  const int both = holding(s, 4, {{"Primary Sound_BPU", 2.0f}, {"Primary Sound_BPL", 2.0f}});
  struct Case {
    const char *what;
    int animation;
    int soundingPart;
  };
  const Case cases[] = {{"walking", 1, 1}, {"an attack", 23, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    VICSpriteAnimEntry e = entry(both, both);
    e.sound[0] = step;
    e.playbackType = VIPlaybackLoop;
    int h = fxCharacter(s, {{0, entry(holding(s, 4, {}), holding(s, 4, {}))}, {k.animation, e}});
    VICSprite &c = cs(h);
    at(0);
    ASSERT_GE(c.SetAction(k.animation, scene), 0);
    ASSERT_EQ(c.CurrentState(k.soundingPart).animation, k.animation);
    advance(h, 0, 300);
    ASSERT_EQ(tripped(c, "Primary Sound_BPU"), 1);
    ASSERT_EQ(tripped(c, "Primary Sound_BPL"), 1);
    react(h, VIVect3(0, 0, 5));
    EXPECT_EQ(tripped(c, "Primary Sound_BPU"), 0);
    EXPECT_EQ(tripped(c, "Primary Sound_BPL"), 0);
    EXPECT_NE(c.CurrentState(k.soundingPart).voice, -1);
    EXPECT_EQ(c.CurrentState(1 - k.soundingPart).voice, -1);
    ASSERT_EQ(scene.ReleaseSprite(h), 0);
  }
}

// Two footsteps a cycle from the legs of a walking character ten units away,
// each at its own pitch from the draws; the output written to a WAV file and
// each step's tone measured.
TEST_F(CharacterSoundTest, FootstepsSoundAtTheirDrawnPitches) {
  const FeSkeleton s = frontEndSplitHumanoid();
  const toolwriters::SynthSound footstep = toolwriters::synthesize("note 300 0.3 14000\n");
  const int step = wave(footstep.left, footstep.rate, false);
  // A one-second cycle; the steps fall at 0.1 and 0.6 s into it.
  const int walk = holding(s, 10, {{"Primary Sound_BPL", 1.0f}, {"Primary Sound_BPL", 6.0f},
                                   {"Primary Sound_BPU", 3.0f}});
  VICSpriteAnimEntry e = entry(walk, walk);
  e.sound[0] = step;
  e.pitchVariation[0] = 0.25f;
  int h = fxCharacter(s, {{0, entry(holding(s, 4, {}), holding(s, 4, {}))}, {1, e}});
  VICSprite &c = cs(h);
  at(0);
  ASSERT_GE(c.SetLocomotion(1, scene), 0);
  const unsigned int seed = 2026;
  hostSrand(seed);
  std::vector<int> pitches;
  for (int i = 0; i < 4; ++i)
    pitches.push_back(static_cast<int>(4096.0f + static_cast<float>((hostRand() & 8191) - 4096) * 0.25f));
  hostSrand(seed);

  const std::string path = ::testing::TempDir() + "footsteps.wav";
  ASSERT_TRUE(hostSpuStartWav(path.c_str()));
  // Fields of 20 ms: 960 frames at 48 kHz each; two cycles.
  for (long t = 20; t <= 2000; t += 20) {
    frame(h, t, VIVect3(0, 0, 10));
    hostSpuRenderFrames(960);
  }
  hostSpuStopWav();
  const std::vector<int16_t> wav = pcm::readWav(path);
  ASSERT_EQ(wav.size(), 2u * 100 * 960);
  // The steps start at the fields of 100, 600, 1100 and 1600 ms, and the
  // upper body's trigger at 300 ms made no sound.
  const long starts[] = {100, 600, 1100, 1600};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const size_t first = static_cast<size_t>(starts[i] - 20) * 48;
    EXPECT_LT(pcm::rms(wav, 0, first - 2400, 2400), 5.0);  // quiet before the step
    const double hz = pcm::zeroCrossingHz(wav, 0, first + 480, 4800);
    EXPECT_NEAR(hz, 300.0 * pitches[i] / 4096.0, 300.0 * pitches[i] / 4096.0 * 0.02) << pitches[i];
  }
  // The steps fall off with the distance: 0.8 of full volume.
  EXPECT_GT(pcm::rms(wav, 0, 80 * 48 + 480, 4800), 500.0);
}

TEST_F(CharacterFxTest, WithoutASoundDeviceSoundTriggersWaitAndParticleTriggersStillStartEmitters) {
  const FeSkeleton s = frontEndHumanoid();
  // A trigger the character does not react to, as spell effects wait on.
  FeSkeleton withCast = s;
  withCast.triggers.push_back("Cast");
  FeAnimation a = frontEndSwing(withCast, withCast.Names(), 4, VIVect3(1, 0, 0), 0.0f);
  a.AddKeyframe("Cast", 2.0f);
  a.AddKeyframe("Particle 1", 2.0f);
  a.AddKeyframe("Primary Sound", 2.0f);
  VICSpritePartEmitter burst;
  burst.definition = scene.GetParticleSystem().CreateParticleDefinition(1);
  burst.mode = 1;
  burst.node = s.Find("r_hand");
  burst.trigger = VICSprite::Particle1RefID;
  burst.duration = 100;
  int h = fxCharacter(withCast, {{0, entry(anim(a))}}, -1, {&burst});
  VICSprite &c = cs(h);
  at(0);
  advance(h, 0, 300);
  for (const char *t : {"Cast", "Particle 1", "Primary Sound"}) ASSERT_EQ(tripped(c, t), 1) << t;
  EXPECT_EQ(c.Process(camera, VIVect3(0, 0, 5), scene), 0);
  EXPECT_EQ(tripped(c, "Cast"), 1);
  EXPECT_EQ(tripped(c, "Primary Sound"), 1);
  EXPECT_EQ(tripped(c, "Particle 1"), 0);
  EXPECT_EQ(c.GetEmitter(0)->startTime, 300);
}

// An emitter that births ten particles per unit it moves, on the right hand
// of a character walked one unit along x each 20 ms frame: its births count
// the frames it was updated in.
TEST_F(CharacterFxTest, EmittersUpdateOnlyWhenRunningNearAndForWhomTheyAreMeant) {
  const FeSkeleton s = frontEndHumanoid();
  const int idle = holding(s, 4, {{"Particle 1", 2.0f}});
  struct Case {
    const char *what;
    int mode, flags, animation, trigger, duration;
    bool player;
    float z;
    int updates;  // of the 20 frames from 20 to 400 ms
  };
  const int p1 = VICSprite::Particle1RefID, p2 = VICSprite::Particle2RefID;
  const Case cases[] = {
      {"always running", 0, 0, 0, 0, 0, false, 10, 20},
      {"triggered, never fired", 1, 0, 0, p2, 1000, false, 10, 0},
      {"triggered by another animation's trigger", 1, 0, 5, p1, 1000, false, 10, 0},
      {"triggered at 200 ms for 100 ms", 1, 0, 0, p1, 100, false, 10, 6},
      {"triggered at 200 ms for 0 ms", 1, 0, 0, p1, 0, false, 10, 1},
      {"players only, not a player", 0, 1, 0, 0, 0, false, 10, 0},
      {"players only, a player", 0, 1, 0, 0, 0, true, 10, 20},
      {"more than 100 units away", 0, 0, 0, 0, 0, false, 150, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const int def = scene.GetParticleSystem().CreateParticleDefinition(1);
    VIParticleDefinition &d = *scene.GetParticleSystem().ParticleDefinition(def);
    d.SetDeltaSpawn(10.0f);
    d.SetBirthrate(0.0f);
    d.SetBirthrateVar(0.0f);
    d.SetLifespan(100.0f);
    VICSpritePartEmitter e;
    e.definition = def;
    e.mode = k.mode;
    e.flags = k.flags;
    e.node = s.Find("r_hand");
    e.followNode = 1;
    e.animation = k.animation;
    e.trigger = k.trigger;
    e.duration = k.duration;
    at(0);
    int h = fxCharacter(s, {{0, entry(idle)}}, -1, {&e});
    VICSprite &c = cs(h);
    c.SetIsPlayer(k.player ? 1 : 0);
    VIParticleEmitter &emitter = c.GetEmitter(0)->emitter;
    // Placed once at the start, so the first counted frame has a path.
    tick(h, 10);
    VIMatrix44 mv = placedAt(VIVect3(0, 0, k.z));
    ASSERT_EQ(c.UpdateParticleEmitters(camera, scene, *raster, mv), 0);
    const int atStart = emitter.ParticleCount();
    for (int f = 1; f <= 20; ++f) {
      tick(h, 20L * f);
      ASSERT_EQ(c.Process(camera, VIVect3(static_cast<float>(f), 0, k.z), scene), 0);
      mv = placedAt(VIVect3(static_cast<float>(f), 0, k.z));
      // A second view at the same scene time changes nothing.
      for (int view = 0; view < 2; ++view) ASSERT_EQ(c.UpdateParticleEmitters(camera, scene, *raster, mv), 0);
    }
    EXPECT_EQ(atStart, 0);
    EXPECT_EQ(static_cast<int>(std::lround(emitter.ParticleCount() / 10.0)), k.updates) << emitter.ParticleCount();
    ASSERT_EQ(scene.ReleaseSprite(h), 0);
  }
}

TEST_F(CharacterFxTest, AnEmitterThatDoesNotFollowItsNodeLivesInTheNodesSpace) {
  const FeSkeleton s = frontEndHumanoid();
  VICSpritePartEmitter e;
  e.definition = scene.GetParticleSystem().CreateParticleDefinition(1);
  e.node = s.Find("r_hand");
  e.followNode = 0;
  int h = fxCharacter(s, {{0, entry(holding(s, 4, {}))}}, -1, {&e});
  VICSprite &c = cs(h);
  tick(h, 20);
  VIMatrix44 mv = placedAt(VIVect3(3, 0, 10));
  ASSERT_EQ(c.UpdateParticleEmitters(camera, scene, *raster, mv), 0);
  const VIParticleEmitter &emitter = c.GetEmitter(0)->emitter;
  EXPECT_EQ(emitter.Location(), VIVect3(0, 0, 0));
  const VIMatrix44 &space = emitter.Space();
  // The hand rests at (-0.6, 1, 0) of the body.
  EXPECT_NEAR(space[3].x, 3.0f - 0.6f, 1e-4f);
  EXPECT_NEAR(space[3].y, 1.0f, 1e-4f);
  EXPECT_NEAR(space[3].z, 10.0f, 1e-4f);
  EXPECT_NEAR(emitter.Direction()[2].z, 1.0f, 1e-6f);
  // An emitter whose definition does not exist fails the creation.
  VICSpritePartEmitter broken;
  broken.definition = 4000;
  int b = scene.CreateSprite(VISpriteCharacter, 1);
  ASSERT_EQ(cs(b).Init(0, 0, 0, 1.0f, 1), 0);
  ASSERT_EQ(cs(b).InitEmitters(1), 0);
  cs(b).GetEmitter(0)->definition = 4000;
  EXPECT_EQ(cs(b).CreateParticleEmitters(scene), -1);
  cs(b).GetEmitter(0)->definition = -1;
}

namespace {

// A weapon: a group of a base point at its grip and a tip point one unit up
// its blade (+y), hung on the right hand.
class WeaponTrailTest : public CharacterFxTest {
 protected:
  int weapon(bool withTip = true) {
    int g = scene.CreateSprite(VISpriteGroup, 1);
    auto &group = *static_cast<VIGroupSprite *>(scene.Sprite(g));
    EXPECT_EQ(group.SetNumMembers(3), 0);
    const int kinds[] = {0, 5, withTip ? 1 : 0};
    const VIVect3 places[] = {VIVect3(0, 0, 0), VIVect3(0, 0.5f, 0), VIVect3(0, 1, 0)};
    for (int i = 0; i < 3; ++i) {
      int p = scene.CreateSprite(VISpritePoint, 1);
      static_cast<VIPointSprite *>(scene.Sprite(p))->Init(static_cast<VIPointType>(kinds[i]));
      EXPECT_EQ(group.SetMember(i, p, VIVect3(), 1.0f, places[i], scene), 0);
      scene.ReleaseSprite(p);
    }
    return g;
  }
  int swordsman(int swing) {
    const FeSkeleton s = frontEndHumanoid();
    std::vector<std::pair<int, VICSpriteAnimEntry>> entries = {{0, entry(holding(s, 4, {}))}};
    for (int a : {22, 23, 30}) {
      VICSpriteAnimEntry e = entry(swing);
      e.playbackType = VIPlaybackOnce;
      entries.push_back({a, e});
    }
    return fxCharacter(s, entries);
  }
  const VITrailFx::SEGMENT *newest(const VICSprite &c) {
    return c.GetWeaponTrail() ? static_cast<const VITrailFx::SEGMENT *>(c.GetWeaponTrail()->Segments().First())
                              : nullptr;
  }
};

}  // namespace

TEST_F(WeaponTrailTest, SegmentsFromTheWeaponsMarkersReachTheRibbonDuringItsSlotsAttacks) {
  const FeSkeleton s = frontEndHumanoid();
  const int swing = holding(s, 10, {});
  struct Case {
    const char *what;
    int animation;
    bool enabled, tip;
    long time;
    bool ribbon, segment;
  };
  const Case cases[] = {
      {"a right-hand attack", 23, true, true, 1000, true, true},
      {"a left-hand attack with the left hand empty", 22, true, true, 1000, true, false},
      {"idle", 0, true, true, 1000, false, false},
      {"trails off", 23, false, true, 1000, false, false},
      {"in the first 50 ms", 23, true, true, 40, false, false},
      {"a weapon without a tip marker", 23, true, false, 1000, true, false},
  };
  VIColor32F colour(1.0f, 0.5f, 0.25f, 1.0f);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    at(k.time - 20);
    int h = swordsman(swing);
    VICSprite &c = cs(h);
    ASSERT_EQ(c.AttachItem(weapon(k.tip), 0, 1, -1, scene), 0);
    ASSERT_EQ(c.SetWeaponTrail(k.enabled ? 1 : 0, colour), 0);
    if (k.animation != 0) {
      ASSERT_GE(c.SetAction(k.animation, scene), 0);
    }
    tick(h, k.time);
    VIMatrix44 mv = placedAt(VIVect3(2, 0, 10));
    EXPECT_EQ(c.ProcessWeaponTrails(camera, scene, mv), 0);
    EXPECT_EQ(c.GetWeaponTrail() != nullptr, k.ribbon);
    const VITrailFx::SEGMENT *seg = newest(c);
    EXPECT_EQ(seg != nullptr, k.segment);
    if (seg) {
      // The hand rests at (-0.6, 1, 0): the grip there, the tip a unit above.
      EXPECT_NEAR(seg->a.x, 2.0f - 0.6f, 1e-4f);
      EXPECT_NEAR(seg->a.y, 1.0f, 1e-4f);
      EXPECT_NEAR(seg->a.z, 10.0f, 1e-4f);
      EXPECT_NEAR(seg->b.y, 2.0f, 1e-4f);
      EXPECT_EQ(seg->colorA.g, 0.5f);
      EXPECT_EQ(seg->colorB.r, 0.0f);
      EXPECT_EQ(seg->colorB.a, 1.0f);
    }
    ASSERT_EQ(scene.ReleaseSprite(h), 0);
  }
}

TEST_F(WeaponTrailTest, EachActionSwingsARibbonOfItsOwnAndNoFreeRibbonIsReported) {
  const FeSkeleton s = frontEndHumanoid();
  int h = swordsman(holding(s, 10, {}));
  VICSprite &c = cs(h);
  ASSERT_EQ(c.AttachItem(weapon(), 0, 1, -1, scene), 0);
  VIColor32F colour(1, 1, 1, 1);
  c.SetWeaponTrail(1, colour);
  VIMatrix44 mv = placedAt(VIVect3(0, 0, 10));
  at(1000);
  ASSERT_GE(c.SetAction(23, scene), 0);
  for (long t = 1000; t <= 1100; t += 20) {
    tick(h, t);
    ASSERT_EQ(c.ProcessWeaponTrails(camera, scene, mv), 0);
  }
  const VITrailFx *first = c.GetWeaponTrail();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->SegmentCount(), 6);
  // The next attack: the old ribbon is let go, a new one begins.
  ASSERT_GE(c.SetAction(30, scene), 0);
  tick(h, 1120);
  ASSERT_EQ(c.ProcessWeaponTrails(camera, scene, mv), 0);
  ASSERT_NE(c.GetWeaponTrail(), nullptr);
  EXPECT_NE(c.GetWeaponTrail(), first);
  // Slot 2 holds nothing: a ribbon, no segment.
  EXPECT_EQ(c.GetWeaponTrail()->SegmentCount(), 0);

  // With every ribbon taken the next action gets none, and says so.
  std::vector<VITrailFx *> taken;
  while (VITrailFx *t = VITrailFxBegin(1120, 4, 0.5f)) taken.push_back(t);
  ASSERT_GE(c.SetAction(23, scene), 0);
  tick(h, 1140);
  EXPECT_EQ(c.ProcessWeaponTrails(camera, scene, mv), -1);
  EXPECT_EQ(c.GetWeaponTrail(), nullptr);
  for (VITrailFx *t : taken) VITrailFxEnd(t);
}
