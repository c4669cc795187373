#include "frontend/core/sound/vibattlemusic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/core/math/vicollide.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/files/visceneparse.h"
#include "frontend/game/viklv.h"
#include "tests/frontend/core/fixtures/sound_fixture.h"

namespace {

// The scene-file reader as the battle music sees it: a file of one tracker
// music, read into the scene's sound device (or refused).
std::vector<std::string> gParsed;
bool gParseFails = false;

int parseSound(const char* path, VIScene& scene) {
  gParsed.push_back(path);
  if (gParseFails) return -1;
  VISoundDevice* device = scene.GetSoundDevice();
  const int slot = device->CreateSound(VISound::XM, 1);
  auto* module = new uint8_t[256]();
  module[8] = 4;
  if (device->Sound(slot)->AsXm()->Create(device, module, 256, new uint8_t[512](), 512) < 0) return -1;
  device->Sound(slot)->AsXm()->SetVolume(1.0f);
  return slot;
}

class BattleMusicTest : public SoundDeviceTest {
 protected:
  void SetUp() override {
    SoundDeviceTest::SetUp();
    gParsed.clear();
    gParseFails = false;
    VISetFeatureFlags(0);
    VISceneFileHooks hooks;
    hooks.parseSound = parseSound;
    VISetSceneFileHooks(&hooks);
    ASSERT_EQ(dictionary.Init(0), 0);
    ASSERT_EQ(collide.Init(), 0);
    ASSERT_EQ(scene.Init(0, dictionary, nullptr, device.get(), collide), 0);
    ASSERT_EQ(music.Init(&scene), 0);
  }
  void TearDown() override {
    music.Free();
    scene.Clear();
    VISetSceneFileHooks(nullptr);
    VISetFeatureFlags(0);
    SoundDeviceTest::TearDown();
  }

  // One frame of the application: the device's step, then the music's.
  void frame() {
    device->Process();
    music.Process();
  }

  // Frames until the state leaves the given one (at most limit).
  int processWhile(int state, int limit = 5000) {
    int calls = 0;
    while (music.GetState() == state && calls < limit) {
      frame();
      ++calls;
    }
    return calls;
  }

  VIDictionary dictionary;
  VICollide collide;
  VIScene scene;
  VIBattleMusic music;
};

}  // namespace

TEST_F(BattleMusicTest, PlayWithoutAPieceChangesNothing) {
  EXPECT_EQ(music.Play(-1), -1);
  EXPECT_EQ(music.Piece(), -1);
  EXPECT_EQ(music.GetState(), VIBattleMusic::Stopped);
  EXPECT_TRUE(gParsed.empty());
  EXPECT_EQ(music.Preload(0), 0);  // piece 0 is silence: nothing is read
  EXPECT_TRUE(gParsed.empty());
  gParseFails = true;
  EXPECT_EQ(music.Preload(4), -1);
  EXPECT_EQ(gParsed, (std::vector<std::string>{"bgm\\battle4.esf"}));
}

TEST_F(BattleMusicTest, TrackerPieceFadesInOnceUploadedAndOut) {
  ASSERT_EQ(music.Play(3), 0);
  EXPECT_EQ(gParsed, (std::vector<std::string>{"bgm\\battle3.esf"}));
  EXPECT_EQ(music.GetState(), VIBattleMusic::FadingIn);
  VIXm* xm = device->Sound(music.SoundSlot())->AsXm();
  ASSERT_NE(xm, nullptr);
  EXPECT_EQ(xm->Repeat(), 1);
  // Nothing happens until the piece is uploaded.
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(music.Level(), 0.0f);
  EXPECT_EQ(music.PlaybackHandle(), -1);
  ASSERT_EQ(device->Flush(), 0);

  const int in = processWhile(VIBattleMusic::FadingIn);
  EXPECT_GE(in, 100);
  EXPECT_LE(in, 101);
  EXPECT_EQ(music.GetState(), VIBattleMusic::Playing);
  EXPECT_EQ(music.Level(), 1.0f);
  const int h = music.PlaybackHandle();
  ASSERT_TRUE(device->IsPlaying(h));
  EXPECT_EQ(device->Volume(h), 1.0f);
  EXPECT_EQ(device->VoicesInUse(), 0b1111u);
  // Music class: the class volume reaches it.
  device->Process();
  device->SetSoundClassVolume(VISOUNDCLASS_MUSIC, 0.5f);
  EXPECT_EQ(queued(kVISndMusicVolume)[2], 127u);
  device->SetSoundClassVolume(VISOUNDCLASS_MUSIC, 1.0f);

  // A second Play of the same piece neither reloads nor restarts.
  EXPECT_EQ(music.Play(3), 0);
  EXPECT_EQ(gParsed.size(), 1u);
  EXPECT_EQ(music.GetState(), VIBattleMusic::Playing);
  EXPECT_EQ(music.PlaybackHandle(), h);

  // A slow fade-out takes about 1000 calls, and ends the playback.
  music.Stop(false);
  EXPECT_EQ(music.GetState(), VIBattleMusic::FadingOut);
  for (int i = 0; i < 500; ++i) frame();
  EXPECT_NEAR(device->Volume(h), 0.5f, 0.01f);
  // Play during the fade-out fades in again from where it is.
  music.Play(-1);
  EXPECT_EQ(music.GetState(), VIBattleMusic::FadingIn);
  const int back = processWhile(VIBattleMusic::FadingIn);
  EXPECT_GE(back, 49);
  EXPECT_LE(back, 51);
  music.Stop(false);
  const int slow = processWhile(VIBattleMusic::FadingOut);
  EXPECT_GE(slow, 999);
  EXPECT_LE(slow, 1001);
  EXPECT_FALSE(device->IsPlaying(h));
  EXPECT_EQ(device->VoicesInUse(), 0u);
}

TEST_F(BattleMusicTest, FastFadeOutAndUnload) {
  ASSERT_EQ(music.Play(2), 0);
  ASSERT_EQ(device->Flush(), 0);
  processWhile(VIBattleMusic::FadingIn);
  music.Stop(true);
  const int fast = processWhile(VIBattleMusic::FadingOut);
  EXPECT_GE(fast, 99);
  EXPECT_LE(fast, 101);
  EXPECT_EQ(music.GetState(), VIBattleMusic::Stopped);
  // Another piece replaces the loaded one; Free gives its slot back.
  const int first = music.SoundSlot();
  ASSERT_EQ(music.Play(5), 0);
  EXPECT_EQ(gParsed.back(), "bgm\\battle5.esf");
  EXPECT_NE(device->Sound(music.SoundSlot()), nullptr);
  const int second = music.SoundSlot();
  EXPECT_TRUE(first == second || device->Sound(first) == nullptr);
  music.Free();
  EXPECT_EQ(device->Sound(second), nullptr);
  // Without a scene nothing happens.
  EXPECT_EQ(music.Play(1), 0);
  EXPECT_EQ(music.Process(), 0);
  EXPECT_EQ(gParsed.size(), 2u);
}

TEST_F(BattleMusicTest, StreamModeAsksTheDeviceForStreams) {
  VISetFeatureFlags(0x100);
  EXPECT_EQ(music.Preload(3), 0);
  EXPECT_TRUE(gParsed.empty());
  ASSERT_EQ(music.Play(9), 0);  // a random piece 1 to 8
  const int picked = music.Piece();
  EXPECT_GE(picked, 1);
  EXPECT_LE(picked, 8);
  EXPECT_EQ(music.GetState(), VIBattleMusic::Playing);
  device->StreamBgm();
  char name[32];
  std::snprintf(name, sizeof name, "bgm\\battle%02d.bgm", picked);
  EXPECT_STREQ(device->BgmStream(), name);
  // Not stopped: another 9 keeps the piece.
  for (int i = 0; i < 20; ++i) music.Play(9);
  EXPECT_EQ(music.Piece(), picked);
  ASSERT_EQ(music.Play(7), 0);
  EXPECT_EQ(music.Piece(), 7);
  device->StreamBgm();
  EXPECT_EQ(device->BgmFade(), -1);  // the running stream fades for the new one
  // Piece 0 stops the stream.
  ASSERT_EQ(music.Play(0), 0);
  EXPECT_EQ(music.GetState(), VIBattleMusic::Stopped);
  for (int i = 0; i < 50; ++i) device->StreamBgm();
  EXPECT_FALSE(device->IsBgmPlaying(0));
  EXPECT_TRUE(gParsed.empty());
}
