// The scene's sound: each frame the stream zones and sound sprites around
// the camera choose the streamed music and start, steer and stop the
// emitters' playbacks; on request the ambient pieces of the terrain and hour
// cross-fade.
#include <cmath>
#include <cstdio>
#include <iterator>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/vifile.h"
#include "frontend/core/files/viloader.h"
#include "frontend/core/sprites/vipointlight.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sound/visounddevice.h"
#include "frontend/core/sprites/visoundsprite.h"

namespace {

constexpr float kExtraVolume = 0.7f;
// The environment bits of an enclosed place: water, slime, lava, mud.
constexpr int kEnclosed = 15;

}  // namespace

int VIScene::SetTimeOfDay(float hours) {
  timeOfDay = hours < 0.0f ? 0.0f : (hours > 23.999989f ? 23.999989f : hours);
  return 0;
}

int VIScene::UpdateSoundEmitters(VICamera &camera) {
  if (!soundDevice) return 0;

  // The music of the zone the camera stands in: the highest priority wins,
  // and of equal ones the zone of the larger weight (walked later).
  if (VIFile::IsIopStreamingEnabled()) {
    musicQuery.Clear();
    if (QueryEmittersAtLocation(camera, musicQuery) == 0) {
      int choice = -1, best = 0;
      for (int e = musicQuery.entries.Begin(); e != musicQuery.entries.End(); e = musicQuery.entries.Next(e)) {
        int s = musicQuery.entries.Value(e).sprite;
        int priority = static_cast<const VIStreamAudioSprite *>(sprites[s])->GetPriority();
        if (choice == -1 || priority >= best) {
          choice = s;
          best = priority;
        }
      }
      if (choice == -1) {
        musicEmitter = -1;
        soundDevice->StopBgm(1);
      } else {
        const auto *zone = static_cast<const VIStreamAudioSprite *>(sprites[choice]);
        // A looping stream is asked for every frame, so that it starts over
        // once it has ended; a one-shot only once while it stays chosen.
        if (choice != musicEmitter || zone->IsLooping()) {
          musicEmitter = choice;
          // "Music\" and at most 127 characters of path fit the device's
          // name field whole.
          char path[8 + VIStreamAudioSprite::kPathChars];
          std::snprintf(path, sizeof path, "Music\\%s", zone->GetRelativePathname());
          soundDevice->PlayBgm(1, path);
        }
      }
    }
  }

  // The sound sprites whose actors' spheres hold the camera.
  soundQuery.Clear();
  const bool heard = QueryEmittersAtLocation(camera, soundQuery) == 0;
  if (heard) {
    VIVect3 side(camera.forward.z, 0.0f, -camera.forward.x);
    side.Normalize();
    for (int e = soundQuery.entries.Begin(); e != soundQuery.entries.End(); e = soundQuery.entries.Next(e)) {
      const VIEmitterEntry &entry = soundQuery.entries.Value(e);
      auto *s = static_cast<VISoundSprite *>(sprites[entry.sprite]);
      // One that was not heard in the previous frame starts again.
      if (s->frameStamp != static_cast<uint32_t>(soundFrame - 1)) {
        s->playback = soundDevice->Play(s->sound, 0, VISOUNDCLASS_EFFECT);
        if (s->playback < 1) {
          s->playback = -1;
          continue;
        }
      }
      const VIActor &a = actors[entry.actor];
      VIVect3 dir(camera.eye.x - a.location.x, 0.0f, camera.eye.z - a.location.z);
      // Straight above or below the emitter there is no side to pan to.
      float pan = dir.Normalize() ? dir.x * side.x + dir.z * side.z : 0.0f;
      VIVect3 d(camera.eye.x - a.location.x, camera.eye.y - a.location.y, camera.eye.z - a.location.z);
      float t = d.Magnitude() / (a.scale * s->sphere.radius);
      soundDevice->SetVolume(s->playback, s->volume * VISoundSprite::Gain(s->attenuationMode, t));
      soundDevice->SetPan(s->playback, s->panEnabled ? pan : 0.0f);
      s->frameStamp = static_cast<uint32_t>(soundFrame);
    }
  }

  // Those heard last time and not now have dropped out.
  for (int32_t &slot : playingEmitters) {
    if (slot == -1) continue;
    if (sprites.IsUsed(slot) && sprites[slot]->type == VISpriteSound) {
      auto *s = static_cast<VISoundSprite *>(sprites[slot]);
      if (s->frameStamp != static_cast<uint32_t>(soundFrame) && s->playback != -1) {
        soundDevice->Stop(s->playback);
        s->playback = -1;
      }
    }
    slot = -1;
  }
  if (heard) {
    int i = 0;
    for (int e = soundQuery.entries.Begin(); e != soundQuery.entries.End() && i < kEmitterSlots;
         e = soundQuery.entries.Next(e))
      playingEmitters[i++] = soundQuery.entries.Value(e).sprite;
  }
  return 0;
}

// --- the sound track ---

void VIScene::releaseTrackState(VISceneSoundTrackState &state, VILoader &loader) {
  if (state.playback != -1) soundDevice->Stop(state.playback);
  if (state.load != -1) loader.Release(state.load, *this);
  if (state.sound != -1) soundDevice->ReleaseSound(state.sound, *dictionary);
  state.Clear();
}

void VIScene::takeSound(VISceneSoundTrackState &state, int sound) {
  if (sound < 0 || soundDevice->ShareSound(sound) < 0) return;
  VISound *s = soundDevice->Sound(sound);
  if (s->AsXm() != nullptr) s->AsXm()->SetRepeat(1);
  state.sound = sound;
}

float VIScene::trackVolume(const VISceneSoundTrackState &state, bool muted) const {
  if (muted) return 0.0f;
  float calm = 1.0f - atmosphere.Intensity();
  return state.volume * calm * calm * calm * soundTrack.outdoors;
}

int VIScene::SetSoundTrack(VICamera &camera, VILoader &loader, int file) {
  if (!soundDevice || !dictionary) return 0;
  VISceneSoundTrack &st = soundTrack;

  VITerrainProfileBlend blend = world.CalcProfileBlend(camera.eye);
  int dominant = 0;
  for (int i = 1; i < static_cast<int>(std::size(blend.weights)); ++i)
    if (blend.weights[i] > blend.weights[dominant]) dominant = i;
  int env = GetEnvFlags(camera.eye);
  // Outside every room there is no environment to be enclosed by.
  const bool muted = env > 0 && (env & kEnclosed) != 0;
  const bool night = timeOfDay < 5.0f || timeOfDay > 20.0f;
  int profile = blend.profiles[dominant];
  int kind = profile >= 0 && profile < VIWorld::kProfiles ? world.GetProfile(profile).soundTrack : 0;
  uint32_t track = st.Track(kind, night);

  // A new piece: the one playing fades out; one that never got to play has
  // nothing to fade and goes at once.
  if ((time - st.lastChange > st.fadeTime || st.force) && track != st.incoming.track) {
    releaseTrackState(st.outgoing, loader);
    if (st.incoming.playback != -1) {
      st.incoming.phase = VISceneSoundTrackState::FadingOut;
      st.incoming.phaseStart = time;
      st.incoming.startVolume = st.incoming.volume;
      st.outgoing = st.incoming;
      st.incoming.Clear();
    } else {
      releaseTrackState(st.incoming, loader);
    }
    st.incoming.track = track;
    st.lastChange = time;
  }

  // Bringing the incoming piece in.
  VISceneSoundTrackState &in = st.incoming;
  int result = 0;
  if (in.track != 0 && in.sound == -1 && !in.refused) {
    int index = -1;
    if (in.load != -1) {
      if (loader.IsComplete(in.load)) {
        if (!dictionary->FindTyped(in.track, VIResourceSound, index)) {
          // What arrived under the piece's name is not a sound: it is not
          // asked for again until the piece changes.
          in.refused = 1;
          result = -1;
        }
        takeSound(in, index);
        loader.Release(in.load, *this);
        in.load = -1;
      }
    } else if (dictionary->FindTyped(in.track, VIResourceSound, index)) {
      takeSound(in, index);
    } else if (loader.IsResourceAvailable(file, in.track)) {
      in.load = loader.Load(file, in.track);
      if (in.load < 0) {
        in.load = -1;
        in.refused = 1;
        result = -1;
      }
    }
  }

  // The fades.
  for (VISceneSoundTrackState *s : {&st.incoming, &st.outgoing}) {
    if (s->playback == -1) continue;
    if (s->phase == VISceneSoundTrackState::FadingOut || s->phase == VISceneSoundTrackState::FadingIn) {
      float f = st.fadeTime > 0 ? static_cast<float>(time - s->phaseStart) / static_cast<float>(st.fadeTime) : 1.0f;
      f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
      float target = s->phase == VISceneSoundTrackState::FadingOut ? 0.0f : st.fullVolume;
      s->volume = s->startVolume + (target - s->startVolume) * f;
      if (f >= 1.0f)
        s->phase = s->phase == VISceneSoundTrackState::FadingOut ? VISceneSoundTrackState::FadedOut
                                                                  : VISceneSoundTrackState::Steady;
    }
    soundDevice->SetVolume(s->playback, trackVolume(*s, muted));
  }
  for (VISceneSoundTrackState *s : {&st.incoming, &st.outgoing})
    if (s->phase == VISceneSoundTrackState::FadedOut) releaseTrackState(*s, loader);

  // The incoming piece starts once its sound is uploaded: at full volume
  // right after a stop, else fading in.
  if (in.playback == -1 && in.sound != -1 && soundDevice->Sound(in.sound)->IsCached()) {
    int h = soundDevice->Play(in.sound, 0, VISOUNDCLASS_EFFECT);
    if (h >= 0) {
      in.playback = h;
      in.phase = VISceneSoundTrackState::FadingIn;
      if (st.force) {
        in.volume = st.fullVolume;
        st.force = 0;
      } else {
        in.volume = 0.0f;
      }
      in.startVolume = in.volume;
      in.phaseStart = time;
      soundDevice->SetVolume(in.playback, trackVolume(in, muted));
    }
  }

  // The extra sound of enclosed places.
  if (muted && st.extraPlayback == -1 && st.extraSound != -1) {
    int h = soundDevice->Play(st.extraSound, 0, VISOUNDCLASS_EFFECT);
    if (h >= 0) {
      st.extraPlayback = h;
      soundDevice->SetVolume(h, kExtraVolume);
    }
  } else if (!muted && st.extraPlayback != -1) {
    soundDevice->Stop(st.extraPlayback);
    st.extraPlayback = -1;
  }
  return result;
}

int VIScene::StopSoundTrack(VILoader &loader, int) {
  if (!soundDevice) return 0;
  VISceneSoundTrack &st = soundTrack;
  releaseTrackState(st.incoming, loader);
  releaseTrackState(st.outgoing, loader);
  if (st.extraPlayback != -1) {
    soundDevice->Stop(st.extraPlayback);
    st.extraPlayback = -1;
  }
  st.force = 1;
  return 0;
}
