/*
 * Plays one numbered battle piece and moves its volume through a small state machine. In the
 * tracker mode Play loads the piece and sets the state to FadingIn, Process starts the sound once
 * it is uploaded and moves level step by step, and Stop turns the state to FadingOut, which
 * Process carries through to StopNow. In the stream mode Process does nothing and Play and Stop
 * pass their requests to the device. Init must give a scene first: without its device the calls
 * return early.
 */
#include "frontend/core/sound/vibattlemusic.h"

#include <cstdio>
#include <cstdlib>

#include "frontend/core/scene/viscene.h"
#include "frontend/core/files/visceneparse.h"
#include "frontend/core/sound/visounddevice.h"
#include "frontend/game/viklv.h"
#include "platform/crand.h"

namespace {
constexpr unsigned int kStreamedMusicFlag = 0x100;
}

bool VIBattleMusic::StreamMode() { return (VIGetFeatureFlags() & kStreamedMusicFlag) != 0; }

VISoundDevice* VIBattleMusic::Device() const { return scene != nullptr ? scene->GetSoundDevice() : nullptr; }

int VIBattleMusic::Init(VIScene* s) {
  scene = s;
  piece = -1;
  state = Stopped;
  level = 0.0f;
  step = 0.01f;
  fast = 0;
  sound = -1;
  playback = -1;
  return 0;
}

void VIBattleMusic::Free() {
  // Makes a second call harmless. The scene is cleared after Unload, which still needs it to reach
  // the device and the dictionary.
  if (scene == nullptr) return;
  Unload();
  piece = -1;
  scene = nullptr;
  level = 0.0f;
}

int VIBattleMusic::Preload(int n) {
  if (StreamMode()) return 0;
  VISoundDevice* device = Device();
  if (device == nullptr) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "bgm\\battle%d.esf", n);
  Unload();
  int slot = -1;
  if (n > 0) {
    slot = VISceneFileParseSound(path, *scene);
    VISound* s = device->Sound(slot);
    if (s != nullptr && s->AsXm() != nullptr) s->AsXm()->SetRepeat(1);
    sound = slot >= 0 ? slot : -1;
  }
  piece = n;
  if (n == 0) return 0;
  return slot >= 0 ? 0 : -1;
}

void VIBattleMusic::Unload() {
  if (StreamMode()) return;
  VISoundDevice* device = Device();
  if (device == nullptr) return;
  // Stopped by hand because ReleaseSound ends playbacks when the last reference goes, and a shared
  // sound would play on.
  if (playback != -1) {
    device->Stop(playback);
    playback = -1;
  }
  state = Stopped;
  if (sound != -1) {
    if (scene->GetDictionary() != nullptr) device->ReleaseSound(sound, *scene->GetDictionary());
    sound = -1;
  }
  piece = -1;
}

int VIBattleMusic::Play(int n) {
  VISoundDevice* device = Device();
  if (device == nullptr) return 0;
  if (StreamMode()) {
    // Piece 9 asks for a random one of 1 to 8, drawn only from Stopped, so repeated calls keep the
    // piece already chosen. -1 keeps the current piece too.
    if (n == 9) {
      if (state == Stopped) {
        state = Playing;
        piece = 1 + hostRand() % 8;
      }
    } else if (n != -1) {
      piece = n;
    }
    if (piece > 0) {
      char name[64];
      std::snprintf(name, sizeof name, "bgm\\battle%02d.bgm", piece);
      device->PlayBgm(0, name);
    } else if (piece == 0) {
      Stop(false);
    }
    return 0;
  }
  fast = 0;
  if (n == -1) {
    if (piece == -1) return -1;
    n = piece;
  }
  if (n != piece) {
    Preload(n);
    piece = n;
  }
  // A start from Stopped fades in from silence. A piece caught while fading out keeps its playback
  // and level and rises again from there.
  if (state == Stopped) {
    StopNow();
    level = 0.0f;
  }
  if (state != Playing) state = FadingIn;
  return 0;
}

int VIBattleMusic::Process() {
  if (StreamMode()) return 0;
  VISoundDevice* device = Device();
  if (device == nullptr || piece == 0) return 0;
  switch (state) {
    case FadingIn: {
      if (playback == -1) {
        if (sound == -1) return -1;
        VISound* s = device->Sound(sound);
        if (s == nullptr || !s->IsCached()) return 0;
        const int h = device->Play(sound, 0, VISOUNDCLASS_MUSIC);
        playback = h >= 0 ? h : -1;
        // The device starts a playback at volume 1, so the level is set at once to avoid a loud
        // first moment.
        device->SetVolume(playback, level);
      }
      level += step;
      if (level >= 1.0f) {
        level = 1.0f;
        state = Playing;
      }
      device->SetVolume(playback, level);
      break;
    }
    case FadingOut:
      // With step 0.01 a slow fade-out loses 0.001 a call, about 1000 calls from full level, and a
      // fast one 0.01, about 100.
      level -= step * 0.1f * (fast != 0 ? 10.0f : 1.0f);
      if (level <= 0.0f) {
        StopNow();
        state = Stopped;
      } else {
        device->SetVolume(playback, level);
      }
      break;
    default:
      break;
  }
  return 0;
}

void VIBattleMusic::Stop(bool fastOut) {
  VISoundDevice* device = Device();
  if (device == nullptr) return;
  if (StreamMode()) {
    state = Stopped;
    device->StopBgm(0);
    return;
  }
  fast = fastOut ? 1 : 0;
  // Without a playback there is nothing to fade, so the state goes straight to Stopped.
  state = playback != -1 ? FadingOut : Stopped;
}

void VIBattleMusic::StopNow() {
  VISoundDevice* device = Device();
  if (device == nullptr) return;
  if (StreamMode()) {
    device->StopBgm(0);
  } else if (playback != -1) {
    device->Stop(playback);
    playback = -1;
  }
  state = Stopped;
}
