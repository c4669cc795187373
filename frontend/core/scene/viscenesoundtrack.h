// The scene's background music by place and hour: a table of tracker-music
// pieces for every terrain sound kind by day and by night, the piece coming
// in and the piece going out while they cross-fade, and an extra sound that
// plays instead where the camera is enclosed (under water, in slime, lava or
// mud). The scene's sound-track step fills and drives it.
#pragma once

#include <cstdint>

// One piece: where its fade stands, how it is brought in and played.
struct VISceneSoundTrackState {
  enum Phase : int32_t { Steady = 0, FadingOut = 1, FadingIn = 2, FadedOut = 3 };

  int32_t phase = Steady;
  int64_t phaseStart = 0;  // scene time the fade began
  float startVolume = 0.0f;
  float volume = 0.0f;
  int32_t load = -1;      // the loader's transaction bringing it in
  int32_t playback = -1;  // the sound device's handle
  uint32_t track = 0;     // resource id of the piece, 0 for none
  int32_t sound = -1;     // its sound slot once resolved
  int32_t refused = 0;    // what came under its name was no sound: not asked again

  int Init() { return Clear(); }
  int Clear();
};

class VISceneSoundTrack {
 public:
  static constexpr int kSoundKinds = 11;
  static constexpr int kTracks = 2 * kSoundKinds;

  int32_t force = 1;          // the next step takes a piece at once and at full volume
  float fullVolume = 1.0f;    // what a fade-in reaches
  int64_t fadeTime = 15000;   // of a cross-fade; also the least time between two changes
  int64_t lastChange = 0;
  int32_t extraSound = -1;    // played where the camera is enclosed
  int32_t extraPlayback = -1;
  float outdoors = 1.0f;      // 0 indoors to 1 outdoors, written every frame
  int64_t outdoorsTime = 0;   // when it was last written, 0 never
  VISceneSoundTrackState incoming;
  VISceneSoundTrackState outgoing;
  uint32_t tracks[kTracks] = {};  // day 2k, night 2k + 1 of sound kind k

  int Init();
  int Clear();
  int SetTracks();
  // The piece of a sound kind by day or night; 0 (none) for a kind the table
  // does not know.
  uint32_t Track(int kind, bool night) const;
};
