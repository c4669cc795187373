// Ambient sound groups read from a level's "ambient.bin", played on stream 2
// between speech and music, and the level's reverb.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamecore/graphics/animsound.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/sound/sound.h"
#include "platform/log.h"
#include "platform/sound/spu.h"

// Turns a level's text into groups, each with a range of seconds, volume numbers and sample names,
// and plays a random member of a group whenever its countdown runs out. soundSetAmbientData fills
// the group table line by line, and runAmbient then works on it once per soundFrame. The reverb
// half reserves the top of sound memory through effectsBufferSize, which soundAddSound and
// soundGetFreeRam subtract from the room they have. Samples that a new reservation would overlap
// are redirected to the silent address and stay in the list.
ambientGroupRecord ambientGroup[kAmbientGroups];
int nmAmbientGroups;
#define MODE_SIZE(i) static_cast<int>(kHostSpuEffectAreaBytes[i])
const int effectModeSize[10] = {MODE_SIZE(0), MODE_SIZE(1), MODE_SIZE(2), MODE_SIZE(3), MODE_SIZE(4),
                                MODE_SIZE(5), MODE_SIZE(6), MODE_SIZE(7), MODE_SIZE(8), MODE_SIZE(9)};
#undef MODE_SIZE
int effectsBufferSize;

namespace {

constexpr int kLineChars = 159;
constexpr uint32_t kLastByte = kSoundMemoryBytes - 1;

// Gives a wait in runAmbient calls, counted at 50 to the second. With a range of 10 to 20 seconds
// and r at 0.5, the result is (10 + 5) * 50 = 750.
int drawCountdown(const ambientGroupRecord& g) {
  float r = static_cast<float>(randNext(&eRandState)) / 65536.0f;
  return static_cast<int>((static_cast<float>(g.minSeconds) + r * static_cast<float>(g.maxSeconds - g.minSeconds)) * 50.0f);
}

// A number as scanf's " %d" finds one (spaces, an optional sign, digits),
// read without overflow: the value saturates far beyond every bound below.
bool scanNumber(const char*& p, long long* out) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  // A digit must follow the optional sign before strtoll runs, so an empty rest of line or a lone
  // "-" fails and leaves *out untouched.
  const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  *out = std::strtoll(p, &end, 10);
  // Moves the caller's pointer just past the digits, which lets readHeader test the next character
  // for the dash.
  p = end;
  return true;
}

bool within(long long v, long long lo, long long hi) { return v >= lo && v <= hi; }

void refuseLine(const char* line, const char* why) { hostPrintf("ambient.bin: \"%s\" refused: %s\n", line, why); }

// Reads a group header ("min-max" or one number of seconds); false when the
// line is not one, or names seconds the game cannot count (refused with it).
bool readHeader(const char* line, int* minSeconds, int* maxSeconds) {
  const char* p = line;
  long long lo = 0, hi = 0;
  // "5-10" reads 5, steps over the dash and reads 10. "-5" also contains a dash, but its number
  // takes the sign and no second dash follows, so it is no header; "5 - 10" fails too, because the
  // dash must touch the first number.
  if (std::strchr(line, '-')) {
    if (!scanNumber(p, &lo) || *p++ != '-' || !scanNumber(p, &hi)) return false;
  } else {
    if (!scanNumber(p, &lo)) return false;
    hi = lo;
  }
  // Zero is allowed and gives a countdown of 0, which makes the group due on each runAmbient call
  // that gets past the speech checks.
  if (!within(lo, 0, kAmbientMaxSeconds) || !within(hi, 0, kAmbientMaxSeconds)) {
    refuseLine(line, "seconds out of range");
    return false;
  }
  *minSeconds = static_cast<int>(lo);
  *maxSeconds = static_cast<int>(hi);
  return true;
}

// A group is filled in place at ambientGroup[nmAmbientGroups] and becomes visible to runAmbient
// when the count moves past it here. The flag makes a second call harmless.
void endGroup(bool* inGroup) {
  if (!*inGroup) return;
  ++nmAmbientGroups;
  *inGroup = false;
}

}  // namespace

// Lower-cases the text in place, so the buffer must be writable and end in a zero. Null leaves the
// level with no groups. Within a group the order matters: header first, then volume numbers, then
// ".vag" names.
void soundSetAmbientData(char* text) {
  nmAmbientGroups = 0;
  if (!text) return;
  std::memset(ambientGroup, 0, sizeof ambientGroup);
  for (char* p = text; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  bool inGroup = false;
  bool haveMember = false;
  bool haveVolume = false;
  for (const char* p = text; *p && nmAmbientGroups < kAmbientGroups;) {
    const char* end = p;
    while (*end && *end != '\n' && *end != '\r') ++end;
    char line[kLineChars + 1];
    // A longer line is cut to 159 characters. The rest is dropped, not read as a new line, because
    // p moves on from the real end of the line.
    size_t n = std::min<size_t>(static_cast<size_t>(end - p), kLineChars);
    std::memcpy(line, p, n);
    line[n] = 0;
    // Steps over one line-end character. With "\r\n" the second one yields an empty line, which
    // the next test skips.
    p = *end ? end + 1 : end;
    if (n == 0 || line[0] == ';') continue;
    if (inGroup) {
      ambientGroupRecord& g = ambientGroup[nmAmbientGroups];
      if (std::strstr(line, ".vag")) {
        char name[64];
        if (std::sscanf(line, " %63s ", name) == 1 && std::strlen(name) < kAmbientNameChars &&
            g.count < kAmbientMembers) {
          std::strcpy(g.members[g.count++].name, name);
        }
        // Once a name has been seen, a number no longer counts as a volume, so it closes this
        // group and opens the next one. This is set even when the name was too long or the group
        // was full.
        haveMember = true;
        continue;
      }
      long long v;
      const char* at = line;
      if (!haveMember && scanNumber(at, &v)) {
        if (!within(v, -kAmbientMaxVolumeNumber, kAmbientMaxVolumeNumber)) {
          refuseLine(line, "volume out of range");
          continue;
        }
        // The first number before the names is the volume group, and later ones set the variation.
        // A refused number leaves haveVolume as it was, so the next number takes its place.
        if (!haveVolume)
          g.volumeGroup = static_cast<int>(v);
        else
          g.volumeVariation = static_cast<int>(v);
        haveVolume = true;
        continue;
      }
      endGroup(&inGroup);
      // Closing the group may have used the last slot; going on would write a header beyond the
      // table.
      if (nmAmbientGroups >= kAmbientGroups) break;
    }
    int lo, hi;
    if (!readHeader(line, &lo, &hi)) continue;
    ambientGroupRecord& g = ambientGroup[nmAmbientGroups];
    g.minSeconds = lo;
    g.maxSeconds = hi;
    g.countdown = drawCountdown(g);
    inGroup = true;
    haveMember = haveVolume = false;
  }
  // The last group has no following header to close it.
  endGroup(&inGroup);
}

// While speech holds streams 0 or 2, or something is queued on stream 2, the function returns
// before touching the countdowns, so the waits stand still and do not pile up.
void runAmbient() {
  if (soundGetStreamPlayStatus(2) & kStreamSpeech) return;
  if ((soundAllFlags(2) | soundAllFlags(0)) & kStreamSpeech) return;
  if (stream[2].queued) return;
  for (int i = 0; i < nmAmbientGroups; ++i) {
    ambientGroupRecord& g = ambientGroup[i];
    // The value is tested before it is lowered: a countdown of 3 lets three calls pass and fires
    // on the fourth.
    if (g.countdown-- > 0) continue;
    g.countdown = drawCountdown(g);
    int unplayed = 0;
    for (int m = 0; m < g.count; ++m) unplayed += !g.members[m].played;
    if (unplayed == 0) continue;
    // k is the number of unplayed members to step over, and the last member is the default because
    // the loop stops short of it. With four members, the second already played and k = 2, the
    // first and third are stepped over and the fourth is taken.
    int k = randNext(&eRandState) % unplayed;
    int pick = g.count - 1;
    for (int m = 0; m < g.count - 1; ++m) {
      if (g.members[m].played) continue;
      if (k-- == 0) {
        pick = m;
        break;
      }
    }
    // A music volume of 0.5 or more leaves the group's volume whole, and 0.25 halves it.
    float volume = std::clamp(animGetVolumeScale(g.volumeGroup, g.volumeVariation) *
                                  std::min(1.0f, 2.0f * soundMusicVolume),
                              0.0f, 1.0f);
    if (volume != streamVolume[2]) {
      streamVolume[2] = volume;
      soundUpdateAdjustments();
    }
    // The length is the distance to the start of the next directory entry, taken in 64 bits so the
    // subtraction cannot overflow. A missing name or a length that is not positive starts nothing.
    const dialogEntry* e = soundFindDialog(g.members[pick].name);
    const int64_t bytes = e ? int64_t{e[1].start} - e[0].start : 0;
    if (bytes > 0 && bytes <= INT32_MAX)
      soundStartStream(2, soundGetDialogFilename(), kStreamAmbience, e->start, static_cast<int>(bytes),
                       e->sampleRate, e->stereo, e->loopStart);
    // When the last unplayed member is taken, the marks are cleared before it is marked again.
    // With three members, the next draw is then between the other two, so the same sound does not
    // come twice running.
    if (unplayed == 1)
      for (int m = 0; m < g.count; ++m) g.members[m].played = 0;
    g.members[pick].played = 1;
  }
}

void soundSetAudioEffect(int mode, int depthLeft, int depthRight, int delay, int feedback) {
  soundIOPDisable();
  mode = std::clamp(mode, 0, 9);
  effectsBufferSize = effectModeSize[mode];
  // Samples that reach into the new effect area would be overwritten by it, so their headers are
  // pointed at the silent address before the area is cleared.
  for (int i = 0; i < nmSounds; ++i) {
    _vagHeader* v = soundList[i].sample;
    if (v->address != kSoundSilentAddress && soundList[i].end >= static_cast<int>(kLastByte) - effectsBufferSize)
      v->address = kSoundSilentAddress;
  }
  auto* attr = static_cast<HostSoundEffectAttr*>(memAlloc(sizeof(HostSoundEffectAttr), "effect"));
  attr->core = 1;
  attr->mode = mode;
  attr->depthLeft = static_cast<int16_t>(std::clamp(depthLeft, -32768, 32767));
  attr->depthRight = static_cast<int16_t>(std::clamp(depthRight, -32768, 32767));
  attr->delay = std::clamp(delay, 0, 127);
  attr->feedback = std::clamp(feedback, 0, 127);
  hostSoundCommand(kSoundCmdSetAddress, 0x1D01, kLastByte);
  int cleared = hostSoundCommand(kSoundCmdClearEffect, 1, 0, static_cast<uintptr_t>(mode));
  if (cleared < 0 || hostSoundCommand(kSoundCmdWaitTransfer, 0) != 1) {
    hostSoundCommand(kSoundCmdClearEffect, 1, 1, static_cast<uintptr_t>(mode));
    hostSoundCommand(kSoundCmdWaitTransfer, 1);
  }
  // Both commands receive the address of attr, so it is freed after the last of them.
  hostSoundCommand(kSoundCmdSetEffectMode, 1, reinterpret_cast<uintptr_t>(attr));
  hostSoundCommand(kSoundCmdSetEffectParams, 1, reinterpret_cast<uintptr_t>(attr));
  hostSoundCommand(kSoundCmdSetSwitch, 0x1800, kHostSpuVoiceMask);
  hostSoundCommand(kSoundCmdSetSwitch, 0x1A00, kHostSpuVoiceMask);
  hostSoundCommand(kSoundCmdSetSwitch, 0x1900, 0);
  hostSoundCommand(kSoundCmdSetSwitch, 0x1B00, 0);
  hostSoundCommand(kSoundCmdSetSwitch, 0x1801, kHostSpuVoiceMask);
  hostSoundCommand(kSoundCmdSetSwitch, 0x1A01, kHostSpuVoiceMask);
  hostSoundCommand(kSoundCmdSetSwitch, 0x1901, 0x7FFFF);
  hostSoundCommand(kSoundCmdSetSwitch, 0x1B01, 0x7FFFF);
  hostSoundCommand(kSoundCmdSetParam, 0x0800, 0x0C00);
  hostSoundCommand(kSoundCmdSetParam, 0x0801, 0x0F0F);
  // The effect is enabled last, when its work area has been cleared and its mode and parameters
  // are in place.
  hostSoundCommand(kSoundCmdSetCoreAttr, kSoundCoreAttrEffectEnable | 1, 1);
  memFree(attr);
  soundIOPEnable();
}

void soundGetAudioEffect() {
  auto* attr = static_cast<HostSoundEffectAttr*>(memAlloc(sizeof(HostSoundEffectAttr), "effect"));
  for (int core = 0; core < 2; ++core) hostSoundCommand(kSoundCmdGetEffectAttr, static_cast<uintptr_t>(core), reinterpret_cast<uintptr_t>(attr));
  memFree(attr);
}

// Both ends of the range count. For 1000 to 2000, a sample at 1900 ending at 2500 overlaps and is
// silenced, though its list entry remains.
void clearEffectMemory(int start, int end) {
  for (int i = 0; i < nmSounds; ++i) {
    _vagHeader* v = soundList[i].sample;
    if (v->address <= end && soundList[i].end >= start) v->address = kSoundSilentAddress;
  }
}

void soundLoadKLV(char*) {}
