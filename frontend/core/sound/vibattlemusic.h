// Battle music: one numbered piece played with a fade-in and a fade-out,
// either as tracker music read from a scene file ("bgm\battle%d.esf") or, with
// feature bit 0x100, as a music stream ("bgm\battle%02d.bgm") that the sound
// device fades itself. The mode is read at every call; the sound device and
// the dictionary are the scene's.
#pragma once

#include <cstdint>

class VIScene;
class VISoundDevice;

class VIBattleMusic {
 public:
  enum State : int32_t { Stopped = 0, FadingIn = 1, FadingOut = 2, Playing = 3 };

  VIBattleMusic() = default;
  ~VIBattleMusic() { Free(); }
  VIBattleMusic(const VIBattleMusic&) = delete;
  VIBattleMusic& operator=(const VIBattleMusic&) = delete;

  int Init(VIScene* scene);
  void Free();
  int Preload(int piece);
  void Unload();
  int Play(int piece);
  void Stop(bool fast);
  void StopNow();
  int Process();

  int Piece() const { return piece; }
  int GetState() const { return state; }
  float Level() const { return level; }
  int SoundSlot() const { return sound; }
  int PlaybackHandle() const { return playback; }

  // The fade's change of level a step.
  void SetFadeStep(float s) { step = s; }
  float FadeStep() const { return step; }
  // The scene's sound device, or null.
  VISoundDevice* Device() const;

 private:
  static bool StreamMode();

  VIScene* scene = nullptr;
  int32_t piece = -1;
  int32_t state = Stopped;
  float level = 0.0f;
  float step = 0.01f;
  int32_t fast = 0;
  int32_t sound = -1;
  int32_t playback = -1;
};
