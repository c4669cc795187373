// Sound sequences: ".anm" resources played for their sound events only, on a
// one-component animation state that draws nothing, at a point, following an
// object or following the listener.
#include <algorithm>

#include "gamecore/objects/gameobj.h"
#include "gamecore/sound/sound.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/world.h"

// Runs sound-only animations in a fixed table of slots, where a slot is free when its state has no
// component. A start claims a slot and returns an id made of the slot and a 7-bit counter, and the
// other calls take that id. runSequences advances the slots once per soundFrame and publishes the
// current slot and volume in sequenceInProgress and sequenceVolume. soundPlaySound reads both and
// stamps slot and counter on the channel, which is how a later stop finds the voices that belong
// to a sequence.
sequenceRecord sequence[kSoundSequences];
// Runs from 0 to 127 and wraps. It tells successive uses of one slot apart, so an old id does not
// stop a newer sequence.
int seqIdSpinner;
int8_t soundGroupLimit[kSoundGroups];

namespace {

constexpr int kSequenceFlag = 0x8000;
constexpr int32_t kEventEnd = kAnimSoundListEnd;

// Group limits and the slots' teardown at exit.
struct SequenceSetUp {
  SequenceSetUp() {
    for (int8_t& g : soundGroupLimit) g = 2;
    soundGroupLimit[14] = 9;
    soundGroupLimit[50] = 8;
    soundGroupLimit[51] = 8;
  }
  ~SequenceSetUp() {
    for (sequenceRecord& s : sequence) listDestroy(&s.link);
  }
} setUp;

const animSound* eventList(const AnimationHeader* anim) {
  return anim ? animSoundEventList(const_cast<AnimationHeader*>(anim)) : nullptr;
}

// The slot of a sequence id, or -1 for -1, a channel index or a slot beyond
// the table.
int slotOf(int id) {
  // -1 has all bits set and would pass the flag test, so it is ruled out first.
  if (id == -1 || !(id & kSequenceFlag)) return -1;
  int slot = id & 0xFF;
  return slot < kSoundSequences ? slot : -1;
}

int counterOf(int id) { return (id >> 8) & 0x7F; }

// Stops the channels of a slot and counter; with loopsOnly the one-shots play on.
void stopChannels(int slot, int counter, bool loopsOnly) {
  // Slot and counter must both match, because one-shots of an earlier sequence may still sound
  // after their slot has been given away.
  for (int c = 0; c < kSoundChannels; ++c) {
    const channelInfoEntry& ch = channelInfo[c];
    if (!(ch.flags & kChannelPlaying) || ch.sequenceSlot != slot || ch.sequenceCounter != counter) continue;
    if (loopsOnly && !(ch.flags & kChannelLooping)) continue;
    soundStopChannel(c);
  }
}

// Steps 1 to 4 and 6 of a start, common to both forms; the slot or -1.
int startSlot(AnimationHeader* anim, float volume) {
  if (!anim) return -1;
  const int group = anim->soundGroup;
  int freeSlot = -1, count = 0;
  // One pass finds a free slot (the last one seen wins) and counts the sequences of the same
  // group.
  for (int s = 0; s < kSoundSequences; ++s) {
    const AnimationState& st = sequence[s].state;
    if (st.count == 0) {
      freeSlot = s;
      continue;
    }
    if (st.slots[0].anim->soundGroup != group) continue;
    // With a limit of 2, one running sequence gives 0 + 1 and passes, while a second gives 1 + 1
    // and refuses the start, so two can run together. Group 0 has no limit.
    if (group != 0 && count + 1 >= soundGroupLimit[group]) return -1;
    ++count;
  }
  if (freeSlot < 0) return -1;
  sequenceRecord& seq = sequence[freeSlot];
  // Flags left by the slot's former use must go, since runSequences ends a sequence whose state
  // has 0x0080 set.
  seq.state.flags = 0;
  animAdd(&seq.state, anim, 0x0004);
  seq.counter = static_cast<uint16_t>(seqIdSpinner);
  seqIdSpinner = (seqIdSpinner + 1) & 127;
  // A sequence started during a pause keeps running through it; otherwise it would stay frozen
  // until the game resumed.
  seq.notPausedWithGame = gameIsPaused() ? 1 : 0;
  seq.persistent = 0;
  seq.volume = volume;
  seq.nearDist = 360.0f;
  seq.farDist = 840.0f;
  return freeSlot;
}

// Slot 3 with counter 5 becomes 0x8503. Bit 15 separates sequence ids from plain channel indices,
// and soundStopSound and soundMakePersistant test it.
int idOf(int slot) { return slot | sequence[slot].counter << 8 | kSequenceFlag; }

}  // namespace

int soundPlaySequence(AnimationHeader* anim, GameObject* object, float volume) {
  int slot = startSlot(anim, volume);
  if (slot < 0) return -1;
  sequenceRecord& seq = sequence[slot];
  // A sequence that ended by itself leaves its link in the slot, so the old link is removed before
  // a new one is made.
  listDestroy(&seq.link);
  // While the link holds, runSequences copies the object's position each time it advances the
  // sequence. Once the link is empty, the last position stays.
  if (object) {
    listOnewayLink(&seq.link, &object->listReference, object);
    seq.position = object->pos;
    seq.followsListener = 0;
  } else {
    seq.followsListener = 1;
  }
  return idOf(slot);
}

int soundPlaySequence(AnimationHeader* anim, Point3 position, float volume) {
  int slot = startSlot(anim, volume);
  if (slot < 0) return -1;
  sequenceRecord& seq = sequence[slot];
  listDestroy(&seq.link);
  seq.position = position;
  seq.followsListener = 0;
  return idOf(slot);
}

void soundStopSequence(int id) {
  int slot = slotOf(id);
  if (slot < 0) return;
  // A stale id leaves the slot's new occupant alone, yet stopChannels can still silence voices
  // left over from the old sequence.
  if (sequence[slot].state.count && sequence[slot].counter == counterOf(id)) animInitState(&sequence[slot].state);
  stopChannels(slot, counterOf(id), false);
}

void soundMakeSequencePersistant(int id) {
  int slot = slotOf(id);
  if (slot < 0) return;
  sequenceRecord& seq = sequence[slot];
  // runSequences no longer ends the slot at its last event but rewinds its time to zero, so it
  // runs until it is stopped.
  seq.persistent = 1;
  animComponent& c = seq.state.slots[0];
  c.inWeight = c.outWeight = 1.0f;
  c.inRate = c.outRate = 0.0f;
  c.flags = static_cast<uint16_t>((c.flags | 0x0001) & ~0x0004);
}

void soundMakeSequenceUnpausable(int id) {
  int slot = slotOf(id);
  // Channels started from now on inherit this; those already playing keep the flag they were given
  // at their start.
  if (slot >= 0) sequence[slot].notPausedWithGame = 1;
}

void soundSetSequenceAttenuation(int id, float nearDist, float farDist) {
  int slot = slotOf(id);
  if (slot < 0) return;
  sequence[slot].nearDist = nearDist;
  sequence[slot].farDist = farDist;
}

void soundChangeSequenceVolume(int id, float volume) {
  int slot = slotOf(id);
  if (slot < 0) return;
  sequenceRecord& seq = sequence[slot];
  // Stored for sounds still to come and applied at once to those playing. With a left gain of 0.5,
  // a volume of 0.8 and a channel volume of 1, the left side becomes 0.4.
  seq.volume = volume;
  float gl, gr;
  pan(seq.position, seq.nearDist, seq.farDist, &gl, &gr);
  for (int c = 0; c < kSoundChannels; ++c) {
    const channelInfoEntry& ch = channelInfo[c];
    if (!(ch.flags & kChannelPlaying) || ch.sequenceSlot != slot) continue;
    soundChangeVolume(c, std::max(0.0f, gl * volume * ch.volume), std::max(0.0f, gr * volume * ch.volume));
  }
}

float soundComputeSequenceLength(AnimationHeader* anim) {
  const animSound* ev = eventList(anim);
  if (!ev || ev[0].frame == kEventEnd) return 0.0f;
  const int names = animSoundNameCount(anim);
  const int count = animSoundEventCount(anim);
  float longest = 0.0f;
  for (int i = 0; i < count; ++i) {
    const animSound& e = ev[i];
    // Event times count 60 frames to the second. A sample adds 28 output samples for each 16-byte
    // block: an event at frame 30 with 16000 bytes at 28000 Hz ends at 0.5 + 1.0 = 1.5 seconds.
    float t = static_cast<float>(e.frame) / 60.0f;
    if (e.sound >= 0 && e.sound < names) {
      const _vagHeader* sample = soundMapSound(animSoundNameText(anim, e.sound), 0);
      const int hz = sample ? convertEnd(static_cast<int>(sample->rateBE)) : 0;
      if (hz > 0) t += static_cast<float>(sample->size / 16) * 28.0f / static_cast<float>(hz);
    }
    longest = std::max(longest, t);
  }
  return longest;
}

void runSequences() {
  for (int s = 0; s < kSoundSequences; ++s) {
    sequenceRecord& seq = sequence[s];
    if (!seq.state.count) continue;
    animComponent& comp = seq.state.slots[0];
    const AnimationHeader* anim = comp.anim;
    const animSound* ev = eventList(anim);
    if (!seq.persistent &&
        (!ev || ev[comp.soundIndex].frame == kEventEnd || (seq.state.flags & 0x0080))) {
      // One-shots may ring out after the last event, but a loop would go on without end, so loops
      // alone are stopped.
      int counter = seq.counter;
      animInitState(&seq.state);
      stopChannels(s, counter, true);
      continue;
    }
    if (seq.persistent && comp.time > static_cast<float>(anim->sequenceLength)) comp.time = 0.0f;
    // This comes after the end test, so a finished sequence gives up its slot even during a pause.
    if (gameIsPaused() && !seq.notPausedWithGame) continue;
    if (seq.link.first) seq.position = static_cast<GameObject*>(seq.link.first->object)->pos;
    if (seq.followsListener) seq.position = worldCameraPos;
    // Both must be set before the advance, because sounds started inside it read them. They are
    // reset after the loop so that later sounds are not taken for part of the last slot.
    sequenceVolume = seq.volume;
    sequenceInProgress = s;
    Point3 position = seq.position;
    animAdvanceAnimation(&seq.state, &position, nullptr, nullptr);
  }
  sequenceInProgress = -1;
  sequenceVolume = 1.0f;
}
