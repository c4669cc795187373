// The scene's sound over the real sound device and its server: sound sprites
// started, steered and stopped as the camera moves, the streamed music of
// the stream zones around it, and the ambient pieces of the sound track by
// terrain and hour, cross-faded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/math/vicollide.h"
#include "frontend/core/files/vifile.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/files/viloader.h"
#include "frontend/core/sprites/vipointlight.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visoundsprite.h"
#include "tests/frontend/core/fixtures/sound_fixture.h"
#include "tests/frontend/core/fixtures/world_fixture.h"
#include "tests/support/pcm_measure.h"
#include "tools/writers/frontend/feobj_writer.h"

namespace {

// The loader's resource file: what its directory lists, and the one name id
// whose object brings a tracker piece in (the others bring no sound).
std::vector<VIResourceElem> gDirectory;
uint32_t gSoundId = 0;
alignas(16) unsigned char gParser[16];

int makeTracker(VISoundDevice &device, VIDictionary &dictionary, uint32_t id) {
  int slot = device.CreateSound(VISound::XM, 1);
  if (slot < 0) return -1;
  auto *module = new uint8_t[256]();
  module[8] = 2;  // channels
  VIXm *xm = device.Sound(slot)->AsXm();
  if (xm->Create(&device, module, 256, new uint8_t[512](), 512) < 0) return -1;
  xm->SetVolume(1.0f);
  if (dictionary.Add(*xm, id, VIResourceSound, slot) < 0) return -1;
  return device.Flush() == 0 ? slot : -1;
}

VISceneFileHooks loaderHooks() {
  VISceneFileHooks h;
  h.createParser = [] { return reinterpret_cast<VIESFParse *>(gParser); };
  h.parse = [](VIESFParse *, VIObjFile &file, VIScene &scene) {
    unsigned short type, version;
    unsigned int id;
    if (file.ReadBegin(type, version) != 0 || file.Read(id) != 0) return -1;
    if (id != gSoundId) return 0;
    return makeTracker(*scene.GetSoundDevice(), *scene.GetDictionary(), id) < 0 ? -1 : 0;
  };
  h.parseResourceFile = [](const char *, int, VIScene &, VIResourceDir &dir) {
    if (dir.Init(static_cast<int>(gDirectory.size())) != 0) return -1;
    for (size_t i = 0; i < gDirectory.size(); ++i) dir[static_cast<int>(i)] = gDirectory[i];
    return 0;
  };
  h.shareResource = [](VIScene &, unsigned int) { return 0; };
  h.releaseResource = [](VIScene &, unsigned int) { return 0; };
  return h;
}

// Day and night pieces of terrain sound kind 3.
constexpr uint32_t kDay3 = 0x92c9a8ce, kNight3 = 0xa0dbe44a, kDay4 = 0xb9422f46;

class SceneSoundTest : public SoundDeviceTest {
 protected:
  void addDiscFiles(toolwriters::DiscFolderWriter &disc) override {
    disc.addFile("MUSIC/THEME.BGM", toolwriters::Bytes(4096, 1));
    disc.addFile("SECRET.BIN", toolwriters::Bytes(16, 2));
    disc.addFile("DATA/MUSIC.RES", resourceFile());
  }
  void SetUp() override {
    SoundDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(dictionary.Init(0), 0);
    ASSERT_EQ(collide.Init(), 0);
    ASSERT_EQ(scene.Init(0, dictionary, nullptr, device.get(), collide), 0);
    look(VIVect3(0, 0, 0));
    FlushIopCommand(false);
  }
  void TearDown() override {
    scene.Clear();
    loader.Clear();
    SoundDeviceTest::TearDown();
    VIFile::EnableIopStreaming(0);
    VISetSceneFileHooks(nullptr);
  }

  static toolwriters::Bytes resourceFile() {
    toolwriters::ObjFileWriter w;
    for (uint32_t id : {kDay3, 0x1234u}) w.begin(1, 0).u32(id).end();
    return w.objects();
  }
  void look(const VIVect3 &eye, const VIVect3 &direction = VIVect3(0, 0, 1)) {
    ASSERT_EQ(camera.Init(cameraRaster, eye, direction, 55.0f, 1.25f, 0.1f, 1000.0f), 0);
  }
  // A sound sprite of the slot, audible within `range`, placed at `at`; the
  // actor's own copy, which is given the falloff and pan.
  int emitter(int slot, float range, const VIVect3 &at, VISoundSprite::ATTENUATIONMODE mode, bool pan,
              int *actor = nullptr) {
    int h = scene.CreateSprite(VISpriteSound, 0);
    auto &s = *static_cast<VISoundSprite *>(scene.Sprite(h));
    s.sound = slot;  // the creator's reference goes to the sprite
    s.sphere = VISphere(VIVect3(), range);
    s.box = VIBBox(VIVect3(-1, -1, -1), VIVect3(1, 1, 1));
    int a = scene.CreateActor(at, VIVect3(), 1.0f, h);
    if (actor) *actor = a;
    // The placement's own copy takes the falloff and pan.
    VISoundSprite &placed = sound(scene.GetActorSprite(a));
    placed.SetAttenuationMode(mode);
    placed.EnablePan(pan);
    return scene.GetActorSprite(a);
  }
  VISoundSprite &sound(int h) { return *static_cast<VISoundSprite *>(scene.Sprite(h)); }
  // One frame's sound: the scene's update, then the device's.
  void frame() {
    ASSERT_EQ(scene.UpdateSoundEmitters(camera), 0);
    scene.NextSoundFrame();
  }
  void send() { device->Process(); }
  int zone(int priority, const VIBBox &box, const char *path, int looping = 1) {
    int h = scene.CreateSprite(VISpriteStreamAudio, 0);
    auto &z = *static_cast<VIStreamAudioSprite *>(scene.Sprite(h));
    z.Init(box);
    z.SetPriority(priority);
    z.SetLooping(looping);
    z.SetRelativePathname(path);
    return scene.GetActorSprite(scene.CreateActor(VIVect3(), VIVect3(), 1.0f, h));
  }
  // Gives terrain profile 0, the one of every terrain cell of the scene's
  // own world, a sound kind.
  void terrainKind(int kind) { scene.World().profiles[0].soundTrack = kind; }
  VISceneSoundTrack &track() { return scene.SoundTrack(); }

  VIDictionary dictionary;
  VICollide collide;
  VIScene scene;
  VIRaster cameraRaster;
  VICamera camera;
  VILoader loader;
};

uint32_t level(float volume) { return static_cast<uint32_t>(volume * 16383.0f); }

}  // namespace

TEST_F(SceneSoundTest, EmittersStartFollowTheCameraAndStopOnceItLeaves) {
  struct Case {
    const char *how;
    VIVect3 inside, leaving;
    bool twoRooms;
  };
  const Case cases[] = {
      {"out of the sphere", VIVect3(5, 0, 20), VIVect3(5, 0, 35), false},
      {"into another room", VIVect3(2, 0, 20), VIVect3(-2, 0, 20), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_EQ(scene.Clear(), 0);
    ASSERT_EQ(scene.Init(0, dictionary, nullptr, device.get(), collide), 0);
    if (c.twoRooms) {
      ASSERT_EQ(loadPlan(scene, roomsAlongX({-1000, 0, 1000})), 0);
    }
    const int slot = makeWave(1, 2800, true);
    const int s = emitter(slot, 10.0f, VIVect3(5, 0, 20), VISoundSprite::ATTENUATION_LINEAR, false);

    // In range: played and set to its level at once.
    look(c.inside);
    frame();
    const float t = std::sqrt((c.inside.x - 5) * (c.inside.x - 5)) / 10.0f;
    std::vector<uint32_t> play = queued(kVISndPlayWave);
    ASSERT_EQ(play.size(), 7u);
    EXPECT_EQ(play[1], device->Sound(slot)->AsWave()->SoundAddress());
    EXPECT_EQ(queued(kVISndWaveVolume)[2], level(1.0f - t));
    EXPECT_EQ(scene.PlayingEmitter(0), s);
    const int handle = sound(s).playback;
    send();

    // Still in range: the same playback, a new level.
    look(VIVect3(c.inside.x, 0, 24));
    frame();
    EXPECT_EQ(queuedCount(kVISndPlayWave), 0);
    EXPECT_EQ(sound(s).playback, handle);
    EXPECT_NEAR(device->Volume(handle), 1.0f - std::hypot(c.inside.x - 5, 4.0f) / 10.0f, 1e-6f);
    send();

    // Gone: stopped by the next update.
    look(c.leaving);
    frame();
    EXPECT_EQ(queuedCount(kVISndKeyOff), 1);
    EXPECT_FALSE(device->IsPlaying(handle));
    EXPECT_EQ(sound(s).playback, -1);
    EXPECT_EQ(scene.PlayingEmitter(0), -1);
    send();
  }
}

TEST_F(SceneSoundTest, FalloffAndPan) {
  struct Case {
    VISoundSprite::ATTENUATIONMODE mode;
    float gain;  // at half the range
  };
  for (Case c : {Case{VISoundSprite::ATTENUATION_LINEAR, 0.5f}, Case{VISoundSprite::ATTENUATION_QUARTIC, 0.9375f},
                 Case{VISoundSprite::ATTENUATION_FALLOFF, 0.0625f}}) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(VISoundSprite::Gain(c.mode, 0.5f), c.gain);
    EXPECT_EQ(VISoundSprite::Gain(c.mode, 0.0f), 1.0f);
  }
  // Through the scene: half the range away at mode 2 is a sixteenth of the
  // sprite's volume; the emitter straight to the camera's side pans fully.
  const int slot = makeWave(1, 2800, true);
  int s = emitter(slot, 10.0f, VIVect3(-5, 0, 0), VISoundSprite::ATTENUATION_FALLOFF, true);
  sound(s).volume = 0.5f;
  frame();
  EXPECT_EQ(device->Volume(sound(s).playback), 0.5f * 0.0625f);
  EXPECT_EQ(device->Pan(sound(s).playback), 1.0f);
  sound(s).EnablePan(false);
  look(VIVect3(-5, 0, 0));
  frame();
  EXPECT_EQ(device->Volume(sound(s).playback), 0.5f);
  EXPECT_EQ(device->Pan(sound(s).playback), 0.0f);
}

TEST_F(SceneSoundTest, ACopyKeepsItsSoundAliveAndNeverCollides) {
  const int slot = makeWave(1, 2800, true);
  int h = scene.CreateSprite(VISpriteSound, 1);
  VISoundSprite &source = sound(h);
  source.sound = slot;
  source.volume = 0.25f;
  source.SetAttenuationMode(VISoundSprite::ATTENUATION_FALLOFF);
  source.EnablePan(false);
  int c = source.Copy(scene, nullptr, device.get(), collide, 1);
  ASSERT_GE(c, 0);
  EXPECT_EQ(sound(c).sound, slot);
  EXPECT_EQ(sound(c).Volume(), 0.25f);
  EXPECT_EQ(sound(c).AttenuationMode(), VISoundSprite::ATTENUATION_LINEAR);
  EXPECT_TRUE(sound(c).IsPanEnabled());
  EXPECT_EQ(device->Sound(slot)->refCount, 2);
  ASSERT_EQ(scene.ReleaseSprite(h), 0);
  ASSERT_NE(device->Sound(slot), nullptr);
  EXPECT_GE(device->Play(slot, 0, VISOUNDCLASS_EFFECT), 1);
  VICollRay ray;
  ray.Init(VIVect3(0, 0, -5), VIVect3(0, 0, 5));
  VICollSphere sphere;
  sphere.Init(VIVect3(0, 0, -5), VIVect3(0, 0, 5), 3.0f);
  VISceneFilter filter;
  EXPECT_EQ(sound(c).Collide(ray, filter, scene, collide), 0);
  EXPECT_EQ(sound(c).Collide(sphere, filter, scene, collide), 0);
  ASSERT_EQ(scene.ReleaseSprite(c), 0);
  EXPECT_EQ(device->Sound(slot), nullptr);
}

// What a listener hears: the tone at the emitter's level as the camera walks
// away from it, and silence once out of range.
TEST_F(SceneSoundTest, ACameraWalkingAwayHearsTheToneFallOff) {
  const int slot = makeWave(1, 2800, true);
  emitter(slot, 10.0f, VIVect3(0, 0, 20), VISoundSprite::ATTENUATION_LINEAR, false);
  const std::string path = ::testing::TempDir() + "scene_emitter.wav";
  ASSERT_TRUE(hostSpuStartWav(path.c_str()));
  const float stops[] = {20.0f, 15.0f, 40.0f};  // at the emitter, halfway out, beyond
  for (float z : stops) {
    look(VIVect3(0, 0, z));
    for (int f = 0; f < 10; ++f) {
      frame();
      send();
      hostSpuRenderFrames(960);  // a field at 48 kHz
    }
  }
  hostSpuStopWav();
  std::vector<int16_t> wav = pcm::readWav(path);
  ASSERT_EQ(wav.size(), 2u * 3 * 9600);
  // The second half of each stop, past the change of level.
  const double full = pcm::rms(wav, 0, 4800, 4800);
  const double half = pcm::rms(wav, 0, 9600 + 4800, 4800);
  const double gone = pcm::rms(wav, 0, 2 * 9600 + 4800, 4800);
  EXPECT_GT(full, 1000.0);
  EXPECT_NEAR(half / full, 0.5, 0.03);
  EXPECT_LT(gone, 5.0);
  EXPECT_NEAR(pcm::zeroCrossingHz(wav, 0, 0, 9600), 440.0, 10.0);
}

TEST_F(SceneSoundTest, TheStreamZoneOfHighestPriorityPlays) {
  VIFile::EnableIopStreaming(1);
  const VIBBox wide(VIVect3(-100, -100, -100), VIVect3(100, 100, 100));
  zone(0, wide, "LOW.BGM");
  // Equal priorities: the zone whose centre is nearer weighs more.
  zone(1, VIBBox(VIVect3(-50, -50, -60), VIVect3(50, 50, 40)), "NEAR.BGM");
  zone(1, VIBBox(VIVect3(-50, -50, -80), VIVect3(50, 50, 20)), "FAR.BGM");
  frame();
  send();
  EXPECT_STREQ(device->BgmStream(), "Music\\NEAR.BGM");
  EXPECT_EQ(visoundServerStream().name, "Music\\NEAR.BGM");
  // Outside every zone the music stops.
  look(VIVect3(0, 0, 500));
  frame();
  EXPECT_EQ(scene.GetMusicEmitter(), -1);
  send();
  EXPECT_EQ(device->BgmFade(), -1);
  // Without disc streaming no zone is asked.
  VIFile::EnableIopStreaming(0);
  look(VIVect3(0, 0, 0));
  frame();
  EXPECT_EQ(scene.GetMusicEmitter(), -1);
}

TEST_F(SceneSoundTest, AOneShotZoneIsAskedOnceALoopingOneEveryFrame) {
  VIFile::EnableIopStreaming(1);
  for (int looping : {0, 1}) {
    SCOPED_TRACE(looping);
    ASSERT_EQ(scene.Clear(), 0);
    ASSERT_EQ(scene.Init(0, dictionary, nullptr, device.get(), collide), 0);
    device->StopAllBgm();
    send();
    zone(0, VIBBox(VIVect3(-10, -10, -10), VIVect3(10, 10, 10)), "THEME.BGM", looping);
    frame();
    send();
    ASSERT_STREQ(device->BgmStream(), "Music\\THEME.BGM");
    // Something else ends the stream; only a looping zone asks for it again.
    device->StopBgm(1);
    for (int f = 0; f < 40; ++f) {
      frame();
      send();
    }
    EXPECT_STREQ(device->BgmStream(), looping ? "Music\\THEME.BGM" : "");
  }
}

// The zone's path becomes a disc path inside its field; the disc keeps names
// inside its root, so a path that climbs out names nothing.
TEST_F(SceneSoundTest, StreamPathsStayInsideTheDisc) {
  VIFile::EnableIopStreaming(1);
  struct Case {
    std::string path;
    bool opens;
  };
  const Case cases[] = {{"THEME.BGM", true}, {"..\\SECRET.BIN", false}, {std::string(200, 'A'), false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path.substr(0, 16));
    ASSERT_EQ(scene.Clear(), 0);
    ASSERT_EQ(scene.Init(0, dictionary, nullptr, device.get(), collide), 0);
    device->StopAllBgm();
    send();
    zone(0, VIBBox(VIVect3(-10, -10, -10), VIVect3(10, 10, 10)), c.path.c_str());
    frame();
    send();
    const std::string asked = device->BgmStream();
    EXPECT_EQ(asked, "Music\\" + c.path.substr(0, 127));
    VIFile f;
    EXPECT_EQ(f.Open(asked.c_str(), VIFile::ModeRead) == 0, c.opens);
  }
  VIFile secret;
  EXPECT_EQ(secret.Open("SECRET.BIN", VIFile::ModeRead), 0);
}

TEST_F(SceneSoundTest, TheSoundTrackTakesTheHoursPiece) {
  const int day = makeTracker(*device, dictionary, kDay3);
  const int night = makeTracker(*device, dictionary, kNight3);
  ASSERT_GE(day, 0);
  ASSERT_GE(night, 0);
  struct Case {
    float hour;
    int kind;
    int slot;  // -1: no music
  };
  const Case cases[] = {
      {4.0f + 59.0f / 60.0f, 3, night}, {5.0f, 3, day}, {20.0f, 3, day}, {20.5f, 3, night}, {12.0f, 0, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hour);
    ASSERT_EQ(scene.StopSoundTrack(loader, 0), 0);
    terrainKind(c.kind);
    scene.SetTimeOfDay(c.hour);
    ASSERT_EQ(scene.SetSoundTrack(camera, loader, 0), 0);
    const VISceneSoundTrackState &in = track().incoming;
    if (c.slot < 0) {
      EXPECT_EQ(in.track, 0u);
      EXPECT_EQ(in.playback, -1);
      continue;
    }
    ASSERT_NE(in.playback, -1);
    EXPECT_EQ(device->Playback(in.playback)->sound, c.slot);
    EXPECT_EQ(device->Sound(c.slot)->AsXm()->Repeat(), 1);
    EXPECT_EQ(device->Volume(in.playback), 1.0f);  // the first piece comes at full volume
  }
  ASSERT_EQ(scene.StopSoundTrack(loader, 0), 0);
  EXPECT_EQ(device->Sound(day)->refCount, 1);  // only the creator's again
}

TEST_F(SceneSoundTest, PiecesCrossFadeAfterTheFirst) {
  const int first = makeTracker(*device, dictionary, kDay3);
  const int second = makeTracker(*device, dictionary, kDay4);
  terrainKind(3);
  scene.SetTimeOfDay(12.0f);
  ASSERT_EQ(scene.StopSoundTrack(loader, 0), 0);
  scene.SetTime(1000);
  ASSERT_EQ(scene.SetSoundTrack(camera, loader, 0), 0);
  const int old = track().incoming.playback;
  ASSERT_NE(old, -1);
  EXPECT_EQ(device->Volume(old), 1.0f);

  // A change before the fade time is up waits.
  terrainKind(4);
  scene.SetTime(1000 + 15000);
  scene.SetSoundTrack(camera, loader, 0);
  EXPECT_EQ(track().incoming.playback, old);
  // Then the new piece fades in as the old one fades out.
  const long start = 1000 + 15001;
  scene.SetTime(start);
  scene.SetSoundTrack(camera, loader, 0);
  const int fresh = track().incoming.playback;
  ASSERT_NE(fresh, -1);
  EXPECT_EQ(device->Playback(fresh)->sound, second);
  EXPECT_EQ(track().outgoing.playback, old);
  EXPECT_EQ(device->Volume(fresh), 0.0f);
  struct Step {
    long at;
    float in, out;
  };
  for (Step s : {Step{start + 3750, 0.25f, 0.75f}, Step{start + 7500, 0.5f, 0.5f}}) {
    scene.SetTime(s.at);
    scene.SetSoundTrack(camera, loader, 0);
    EXPECT_FLOAT_EQ(device->Volume(fresh), s.in);
    EXPECT_FLOAT_EQ(device->Volume(old), s.out);
  }
  scene.SetTime(start + 15000);
  scene.SetSoundTrack(camera, loader, 0);
  EXPECT_FLOAT_EQ(device->Volume(fresh), 1.0f);
  EXPECT_EQ(track().incoming.phase, VISceneSoundTrackState::Steady);
  EXPECT_FALSE(device->IsPlaying(old));
  EXPECT_EQ(track().outgoing.playback, -1);
  EXPECT_EQ(device->Sound(first)->refCount, 1);

  // Weather and being indoors take the level down; under water only the
  // extra sound plays.
  scene.Atmosphere().SetIntensity(0.5f);
  track().outdoors = 0.5f;
  scene.SetSoundTrack(camera, loader, 0);
  EXPECT_FLOAT_EQ(device->Volume(fresh), 0.125f * 0.5f);
  track().extraSound = makeWave(1, 2800, true);
  scene.World().Zone(0).tree.leaves[0].envFlags = 1;
  scene.SetSoundTrack(camera, loader, 0);
  EXPECT_EQ(device->Volume(fresh), 0.0f);
  ASSERT_NE(track().extraPlayback, -1);
  EXPECT_FLOAT_EQ(device->Volume(track().extraPlayback), 0.7f);
  const int extra = track().extraPlayback;
  scene.World().Zone(0).tree.leaves[0].envFlags = 0;
  scene.SetSoundTrack(camera, loader, 0);
  EXPECT_FALSE(device->IsPlaying(extra));
  EXPECT_EQ(track().extraPlayback, -1);
}

TEST_F(SceneSoundTest, PiecesComeInThroughTheLoader) {
  VISceneFileHooks hooks = loaderHooks();
  VISetSceneFileHooks(&hooks);
  gSoundId = kDay3;
  toolwriters::ObjFileWriter probe;
  probe.begin(1, 0).u32(kDay3).end();
  const uint32_t size = static_cast<uint32_t>(probe.objects().size());
  // Sorted by id: the piece of kind 3 by night (not a sound) before the day's.
  gDirectory = {{0, size, kDay3}, {size, size, kNight3}};
  std::sort(gDirectory.begin(), gDirectory.end(),
            [](const VIResourceElem &a, const VIResourceElem &b) { return a.id < b.id; });
  ASSERT_EQ(loader.Init(16384, 1), 0);
  ASSERT_EQ(loader.OpenResourceFile(0, "data/music.res", scene), 0);
  terrainKind(3);
  scene.SetTimeOfDay(12.0f);
  ASSERT_EQ(scene.SetSoundTrack(camera, loader, 0), 0);
  ASSERT_NE(track().incoming.load, -1);
  EXPECT_EQ(track().incoming.playback, -1);
  ASSERT_EQ(loader.CompleteAll(scene), 0);
  ASSERT_EQ(scene.SetSoundTrack(camera, loader, 0), 0);
  EXPECT_EQ(track().incoming.load, -1);
  ASSERT_NE(track().incoming.playback, -1);
  int slot = -1;
  ASSERT_TRUE(dictionary.FindTyped(kDay3, VIResourceSound, slot));
  EXPECT_EQ(track().incoming.sound, slot);

  // What arrives for the night is no sound: refused once, not asked again.
  ASSERT_EQ(scene.StopSoundTrack(loader, 0), 0);
  scene.SetTimeOfDay(22.0f);
  ASSERT_EQ(scene.SetSoundTrack(camera, loader, 0), 0);
  ASSERT_EQ(loader.CompleteAll(scene), 0);
  EXPECT_EQ(scene.SetSoundTrack(camera, loader, 0), -1);
  EXPECT_EQ(scene.SetSoundTrack(camera, loader, 0), 0);
  EXPECT_EQ(track().incoming.load, -1);
  EXPECT_EQ(track().incoming.playback, -1);
  ASSERT_EQ(scene.StopSoundTrack(loader, 0), 0);
  loader.Clear();
}
