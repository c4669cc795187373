/*
 * Resets the sound track's state and picks its pieces from a fixed table holding a day and a night
 * entry for each sound kind. Clear only forgets handles, so playbacks and loads must be released
 * before it.
 */
#include "frontend/core/scene/viscenesoundtrack.h"

int VISceneSoundTrackState::Clear() {
  phase = Steady;
  phaseStart = 0;
  startVolume = 0.0f;
  volume = 0.0f;
  load = -1;
  playback = -1;
  track = 0;
  sound = -1;
  refused = 0;
  return 0;
}

int VISceneSoundTrack::Init() {
  if (Clear() < 0) return -1;
  return SetTracks();
}

int VISceneSoundTrack::Clear() {
  // The table stays as it is. With force set, the first piece need not wait out fadeTime.
  force = 1;
  fullVolume = 1.0f;
  fadeTime = 15000;
  lastChange = 0;
  extraSound = -1;
  extraPlayback = -1;
  outdoors = 1.0f;
  outdoorsTime = 0;
  incoming.Clear();
  outgoing.Clear();
  return 0;
}

int VISceneSoundTrack::SetTracks() {
  // The resource ids (name hashes) of the front end's ambient pieces; kind 0
  // has none.
  static const uint32_t kTable[kTracks] = {
      0,          0,           //
      0x9a5dbacc, 0xa5c60038,  //
      0xebf2eec3, 0x909e78e7,  //
      0x92c9a8ce, 0xa0dbe44a,  //
      0xb9422f46, 0x2feb20f5,  //
      0x864a0682, 0x656f64e9,  //
      0xdb5aa9fb, 0x2143b5df,  //
      0x42e6cf3a, 0x72f08216,  //
      0x1adcc066, 0x68b480a2,  //
      0x9e562b5a, 0xcef71f36,  //
      0x0ce4ab35, 0xfd6feee9,
  };
  for (int i = 0; i < kTracks; ++i) tracks[i] = kTable[i];
  return 0;
}

uint32_t VISceneSoundTrack::Track(int kind, bool night) const {
  if (kind < 0 || kind >= kSoundKinds) return 0;
  // Kind 3 at night reads tracks[2 * 3 + 1], entry 7.
  return tracks[2 * kind + (night ? 1 : 0)];
}
