// Animation sound events: the timeline of an ".anm" resource resolved against
// the registered samples when its lump loads, and played as the top component
// of a state moves over it, with random groups, per-group limits and random
// pitch, volume and delay.
#include "gamecore/graphics/animsound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamecore/graphics/anim.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/sound/sound.h"

namespace {

constexpr int kGroups = kSoundGroups;
constexpr int kRandomGroups = 6;

// Per sound group: the drawn frame it was last counted in (low 8 bits) and
// how many top components of the group reached their events in that frame.
struct GroupCount {
  uint8_t frame;
  uint8_t count;
};
GroupCount groupCounter[kGroups];

void (*specialHandler)(int, Point3) = nullptr;

int nextRandom() { return randNext(&eRandState); }

// The registered sample behind an event's sound number, or null.
_vagHeader* sampleOf(AnimationHeader* anim, int sound) {
  animSoundName* entry = animSoundNameEntry(anim, sound);
  if (!entry || entry->sample == 0 || entry->sample > static_cast<uint32_t>(nmSounds)) return nullptr;
  return soundList[entry->sample - 1].sample;
}

// The index + 1 in the sound list of the sample registered under a name, or 0.
uint32_t sampleReference(const char* name) {
  _vagHeader* v = soundMapSound(name, 0);
  if (!v) return 0;
  for (int i = 0; i < nmSounds; ++i)
    if (soundList[i].sample == v) return static_cast<uint32_t>(i + 1);
  return 0;
}

// Plays the events before `until` from the component's sound index on, one
// frame's run at a time.
void playUntil(animComponent* top, animSound* events, int count, float until, Point3* position, bool silent) {
  while (top->soundIndex < count && static_cast<float>(events[top->soundIndex].frame) < until) {
    int first = top->soundIndex, end = first + 1;
    while (end < count && events[end].frame == events[first].frame) ++end;
    if (!silent) playSoundGroup(top->anim, first, end, position);
    top->soundIndex = static_cast<int16_t>(end);
  }
}

}  // namespace

void animSetSpecialSoundHandler(void (*handler)(int, Point3)) { specialHandler = handler; }

void animMapAnimationSounds(AnimationHeader* anim) {
  if (!anim || !anim->soundNames) return;
  const int n = animSoundNameCount(anim);
  for (int i = 0; i < n; ++i) animSoundNameEntry(anim, i)->sample = sampleReference(animSoundNameText(anim, i));
  animSound* events = animSoundEventList(anim);
  const int count = animSoundEventCount(anim);
  for (int e = 0; e < count; ++e) {
    animSound& ev = events[e];
    if (ev.sound >= 0 && ev.sound < n) {
      const char* name = animSoundNameText(anim, ev.sound);
      if (std::strcmp(name, "*bodyfall*") == 0)
        ev.sound = -3;
      else if (std::strcmp(name, "*blank*") == 0)
        ev.sound = -4;
    }
    if (anim->version == 0) {
      ev.pitch = ev.pitchVariation = ev.volume = ev.volumeVariation = ev.delayVariation = 0;
    }
    if (anim->version <= 1 && (ev.sound < -2 || ev.sound >= n)) ev.sound = static_cast<int16_t>(n ? 0 : -1);
  }
  anim->sequenceLength = static_cast<int32_t>(soundComputeSequenceLength(anim) * 60.0f);
}

void animPlaySoundEvents(animComponent* top, float oldTime, float newTime, Point3* position) {
  AnimationHeader* anim = top->anim;
  animSound* events = animSoundEventList(anim);
  if (!events || !position) return;
  const int count = animSoundEventCount(anim);
  // Catch up: time that went back starts the list again; events before the
  // old time are not played.
  if (top->soundIndex > count) top->soundIndex = static_cast<int16_t>(count);
  if (top->soundIndex > 0 && static_cast<float>(events[top->soundIndex - 1].frame) >= oldTime) top->soundIndex = 0;
  while (top->soundIndex < count && static_cast<float>(events[top->soundIndex].frame) < oldTime) ++top->soundIndex;
  // Only so many animations of one group play events in one drawn frame.
  bool silent = false;
  const int g = anim->soundGroup;
  if (g != 0) {
    GroupCount& gc = groupCounter[g];
    const uint8_t stamp = static_cast<uint8_t>(drawFrameNm & 0xFF);
    if (gc.frame != stamp) {
      gc.frame = stamp;
      gc.count = 1;
    } else if (gc.count > soundGroupLimit[g] - 2) {
      silent = true;
    } else {
      ++gc.count;
    }
  }
  playUntil(top, events, count, newTime, position, silent);
  // A loop's wrap: the start of the next cycle.
  const float length = static_cast<float>(anim->length);
  if ((top->flags & kAnimLoop) && newTime >= length) {
    const float wrapped = newTime - length;
    if (count > 0 && static_cast<float>(events[0].frame) < wrapped) {
      top->soundIndex = 0;
      playUntil(top, events, count, wrapped, position, silent);
    }
  }
}

void playSoundGroup(AnimationHeader* anim, int first, int end, Point3* position) {
  animSound* events = animSoundEventList(anim);
  if (!events) return;
  end = std::min(end, animSoundEventCount(anim));
  unsigned decided = 0;
  for (int i = std::max(first, 0); i < end; ++i) {
    const animSound& e = events[i];
    const int g = e.randomGroup;
    if (g >= 1 && g <= kRandomGroups) {
      if (decided & (1u << g)) continue;
      int m = 1;
      for (int j = i + 1; j < end; ++j) m += events[j].randomGroup == g;
      float r = static_cast<float>(nextRandom()) / 65536.0f;
      if (r > 1.0f / static_cast<float>(m)) continue;
      decided |= 1u << g;
    }
    if (e.sound >= 0) {
      animPlaySound(sampleOf(anim, e.sound), position, const_cast<animSound*>(&e), anim->soundGroup);
    } else if (e.sound < -1 && specialHandler) {
      specialHandler(e.sound, *position);
    }
  }
}

void animPlaySound(void* sample, Point3* position, animSound* event, int group) {
  if (!sample) return;
  int volumeIndex = 2 * event->volume;
  if (event->volumeVariation > 0) {
    const int v = event->volumeVariation;
    volumeIndex += nextRandom() % (4 * v + 1) - 2 * v;
  }
  const float volume = pitchTab[std::clamp(volumeIndex + 64, 0, 127)];
  float pitch = pitchTab[std::clamp(event->pitch + 64, 0, 127)];
  if (event->pitchVariation > 0) {
    const int p = event->pitchVariation;
    const float eighths = static_cast<float>(nextRandom() % (16 * p) - 8 * p);
    pitch *= std::exp2(eighths / 8.0f / 12.0f);
  }
  // A variation of 0 or less means no delay (a negative one would divide by
  // zero or below).
  float delay = 0.0f;
  if (event->delayVariation > 0) delay = static_cast<float>(nextRandom() % (event->delayVariation + 1)) / 60.0f;
  const float scale = group >= 0 && group < kGroups ? groupVolumeScale[group] : groupVolumeScale[0];
  soundPlaySound(static_cast<_vagHeader*>(sample), position, pitch, volume * scale, delay);
}

float animGetVolumeScale(int group, int variation) {
  int step = 0;
  if (variation > 0) step = nextRandom() % (2 * variation + 1) - 2 * variation;
  // The group comes from level data: one outside the table counts as group 0.
  const float scale = group >= 0 && group < kGroups ? groupVolumeScale[group] : groupVolumeScale[0];
  return std::clamp(pitchTab[std::clamp(step + 64, 0, 127)] * scale, 0.0f, 1.0f);
}
