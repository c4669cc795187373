/*
 * Takes the sound device's command batches apart and turns them into settings of the sound
 * processor. visoundServerStart clears the one shared state, splits the module's memory, sets the
 * mix and registers handle last. From then on each call enters handle, which walks the batch, lets
 * run carry out one command at a time and answers with a count and the memory addresses. Wave
 * commands reach the hardware through the level, pitch and key helpers; music and stream commands
 * only change the state that the getters copy out.
 */
#include "frontend/core/sound/visoundserver.h"

#include <algorithm>
#include <cstring>

#include "platform/iop/iop_memory.h"
#include "platform/iop/iop_modules.h"
#include "platform/iop/iop_rpc.h"
#include "platform/sound/spu.h"

namespace {

constexpr int kDeviceVoices = 46;
constexpr int kBatchWords = 128;

struct Server {
  uint32_t staging = 0;
  uint32_t musicBase = 0;
  uint32_t musicSize = 0;
  VISoundServerMusic music;
  VISoundServerStream stream;
  int rejected = 0;
};

Server& srv() {
  static Server* s = new Server;
  return *s;
}

// Put together byte by byte, so neither the host's byte order nor the buffer's alignment matters:
// bytes 40 50 00 00 give 0x5040. The top byte is widened first, because shifting it as an int
// could reach the sign bit.
uint32_t word(const uint8_t* p, int i) {
  const uint8_t* b = p + 4 * i;
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void putWord(uint8_t* p, int i, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
}

bool validVoice(int32_t v) { return v >= 0 && v < kDeviceVoices; }
int coreOf(int v) { return v / kHostSpuVoices; }
int voiceOf(int v) { return v % kHostSpuVoices; }

uint16_t clampVolume(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0x3FFF)); }

// Left and right levels of a wave voice: a pan takes the far side down.
void setWaveLevels(int32_t first, int32_t second, uint32_t volume, int32_t pan) {
  // The volume is unsigned, so a negative word counts as huge and is cut to 16383. With volume
  // 8000 and pan 8192, left is 8000 × 8191 / 16383 = 3999 and right stays 8000.
  const int64_t vol = std::min<int64_t>(volume, 0x3FFF);
  const int64_t p = std::clamp<int64_t>(pan, -16383, 16383);
  const int64_t left = vol * std::min<int64_t>(16383, 16383 - p) / 16383;
  const int64_t right = vol * std::min<int64_t>(16383, 16383 + p) / 16383;
  // In a stereo pair the first voice gives nothing to the right and the second nothing to the
  // left. Without a second voice the first carries both sides.
  const bool stereo = validVoice(second);
  hostSpuSetVoiceParam(coreOf(first), voiceOf(first), HostSpuVoiceParam::VolumeLeft, clampVolume(left));
  hostSpuSetVoiceParam(coreOf(first), voiceOf(first), HostSpuVoiceParam::VolumeRight,
                       stereo ? 0 : clampVolume(right));
  if (stereo) {
    hostSpuSetVoiceParam(coreOf(second), voiceOf(second), HostSpuVoiceParam::VolumeLeft, 0);
    hostSpuSetVoiceParam(coreOf(second), voiceOf(second), HostSpuVoiceParam::VolumeRight, clampVolume(right));
  }
}

void setPitch(int32_t v, uint32_t pitch) {
  if (!validVoice(v)) return;
  hostSpuSetVoiceParam(coreOf(v), voiceOf(v), HostSpuVoiceParam::Pitch,
                       static_cast<uint16_t>(std::min<uint32_t>(pitch, kHostSpuPitchMax)));
}

// Address, envelope and pitch go in before the key-on switch, so that the voice starts with them.
// The caller must have checked v, since only setPitch tests it.
void keyOn(int32_t v, uint32_t address, uint32_t pitch) {
  const int c = coreOf(v), k = voiceOf(v);
  hostSpuSetVoiceAddress(c, k, HostSpuVoiceAddress::Start, address);
  hostSpuSetVoiceParam(c, k, HostSpuVoiceParam::Envelope1, 0x00FF);
  hostSpuSetVoiceParam(c, k, HostSpuVoiceParam::Envelope2, 0x1FC0);
  setPitch(v, pitch);
  hostSpuSetSwitch(c, HostSpuSwitch::KeyOn, 1u << k);
}

void keyOff(uint64_t mask) {
  for (int c = 0; c < kHostSpuCores; ++c) {
    // Voice 30 is bit 30 of the mask; shifted by 24 for core 1 it becomes bit 6. A core with no
    // bit set gets no switch.
    const uint32_t m = static_cast<uint32_t>(mask >> (c * kHostSpuVoices)) & kHostSpuVoiceMask;
    if (m != 0) hostSpuSetSwitch(c, HostSpuSwitch::KeyOff, m);
  }
}

// The first word holds voices 0 to 23, the second voices 24 to 45, and higher bits of either are
// dropped: words 1 and 1 give bits 0 and 24.
uint64_t maskOf(const uint8_t* a) {
  return (uint64_t{word(a, 1)} & 0x3FFFFF) << 24 | (word(a, 0) & 0xFFFFFF);
}

// Runs one command; false when it could not.
bool run(uint32_t code, const uint8_t* a, uint32_t n) {
  Server& s = srv();
  switch (code) {
    case kVISndPiece: {
      if (n != 2) return false;
      const uint32_t size = word(a, 0), address = word(a, 1);
      if (size > kVISoundStagingBytes) return false;
      const uint8_t* from = hostIopPointer(s.staging, size);
      return from != nullptr && hostSpuWrite(address, from, size);
    }
    case kVISndPlayWave: {
      if (n != 7) return false;
      const auto first = static_cast<int32_t>(word(a, 0)), second = static_cast<int32_t>(word(a, 2));
      if (!validVoice(first)) return false;
      // Levels are set before key-on, or the note would begin with those of the voice's previous
      // sound.
      setWaveLevels(first, second, word(a, 5), static_cast<int32_t>(word(a, 6)));
      keyOn(first, word(a, 1), word(a, 4));
      if (validVoice(second)) keyOn(second, word(a, 3), word(a, 4));
      return true;
    }
    case kVISndReply:
      return n == 0;
    case kVISndKeyOff:
      if (n != 2) return false;
      keyOff(maskOf(a));
      return true;
    case kVISndWavePitch:
      if (n != 3 || !validVoice(static_cast<int32_t>(word(a, 0)))) return false;
      setPitch(static_cast<int32_t>(word(a, 0)), word(a, 2));
      setPitch(static_cast<int32_t>(word(a, 1)), word(a, 2));
      return true;
    case kVISndWaveVolume:
      if (n != 4 || !validVoice(static_cast<int32_t>(word(a, 0)))) return false;
      setWaveLevels(static_cast<int32_t>(word(a, 0)), static_cast<int32_t>(word(a, 1)), word(a, 2),
                    static_cast<int32_t>(word(a, 3)));
      return true;
    case kVISndModule:
      if (n != 2) return false;
      s.music.moduleAddress = word(a, 0);
      s.music.samplesAddress = word(a, 1);
      return true;
    case kVISndPlayMusic:
      if (n != 7) return false;
      s.music.voices = maskOf(a);
      s.music.moduleAddress = word(a, 2);
      s.music.repeat = static_cast<int32_t>(word(a, 3));
      s.music.pitch = static_cast<int32_t>(word(a, 4));
      s.music.volume = word(a, 5);
      s.music.pan = static_cast<int32_t>(word(a, 6));
      s.music.playing = true;
      return true;
    case kVISndStopMusic:
      if (n != 2) return false;
      // A stop counts only when its voices equal those of the latest play command, so a late stop
      // for music on other voices changes nothing.
      if (maskOf(a) == s.music.voices) s.music.playing = false;
      return true;
    case kVISndMusicVolume:
      if (n != 4) return false;
      s.music.volume = word(a, 2);
      s.music.pan = static_cast<int32_t>(word(a, 3));
      return true;
    case kVISndMusicPitch:
      if (n != 3) return false;
      s.music.pitch = static_cast<int32_t>(word(a, 2));
      return true;
    case kVISndStream: {
      if (n != 9) return false;
      // Eight words of name, then the buffer address. The 33rd byte stays zero, so a name that
      // fills all 32 still ends.
      char name[33] = {};
      std::memcpy(name, a, 32);
      s.stream.name = name;
      s.stream.buffer = word(a, 8);
      s.stream.running = true;
      return true;
    }
    case kVISndStreamStop:
      if (n != 1) return false;
      s.stream.running = false;
      s.stream.name.clear();
      return true;
    case kVISndStreamVolume:
      if (n != 1) return false;
      s.stream.volume = word(a, 0);
      return true;
    default:
      return false;
  }
}

int handle(int function, const uint8_t* send, int sendSize, uint8_t* reply, int replySize) {
  Server& s = srv();
  if (function != 0x80F0 || sendSize < 4 * kBatchWords) return 0;
  if (!hostIopServiceAvailable(HostIopService::FrontEndSound)) return 0;
  const uint32_t count = word(send, 0);
  uint32_t at = 1, ran = 0;
  for (uint32_t c = 0; c < count; ++c) {
    // The count in word 0 is only an upper limit: a command that would run past word 127 ends the
    // batch. At word 120 there is room for 6 arguments, so a count of 7 stops the walk. The room
    // is worked out by subtraction, so a huge n cannot wrap.
    if (at + 2 > kBatchWords) break;
    const uint32_t code = word(send, static_cast<int>(at)), n = word(send, static_cast<int>(at) + 1);
    if (n > kBatchWords - at - 2) break;
    if (run(code, send + 4 * (at + 2), n))
      ++ran;
    else
      ++s.rejected;
    at += n + 2;
  }
  if (replySize < 20) return 0;
  putWord(reply, 0, ran);
  putWord(reply, 1, 0);
  putWord(reply, 2, s.staging);
  putWord(reply, 3, s.musicBase);
  putWord(reply, 4, s.musicSize);
  return 20;
}

struct Registration {
  Registration() { hostIopRegisterModuleImage(kVISoundServerModule, visoundServerStart); }
} registration;

}  // namespace

void visoundServerStart() {
  Server& s = srv();
  s = Server();
  // The staging buffer and the music memory lie in the module's own memory,
  // so that they go with it when it is unloaded.
  for (const HostIopModule& m : hostIopModules()) {
    if (m.service != HostIopService::FrontEndSound || !m.running) continue;
    if (m.resident < kVISoundStagingBytes) return;
    s.staging = m.address;
    s.musicBase = m.address + kVISoundStagingBytes;
    s.musicSize = m.resident - kVISoundStagingBytes;
  }
  if (s.staging == 0) return;
  for (int c = 0; c < kHostSpuCores; ++c) {
    hostSpuSetCoreParam(c, HostSpuCoreParam::MasterLeft, 0x3FFF);
    hostSpuSetCoreParam(c, HostSpuCoreParam::MasterRight, 0x3FFF);
    hostSpuSetSwitch(c, HostSpuSwitch::DryLeft, kHostSpuVoiceMask);
    hostSpuSetSwitch(c, HostSpuSwitch::DryRight, kHostSpuVoiceMask);
  }
  // Core 0's output enters core 1 as its external input, so core 1 opens that input and mixes it
  // in; without this, voices 0 to 23 would not be heard.
  hostSpuSetCoreParam(1, HostSpuCoreParam::ExternalInLeft, 0x7FFF);
  hostSpuSetCoreParam(1, HostSpuCoreParam::ExternalInRight, 0x7FFF);
  hostSpuSetCoreParam(0, HostSpuCoreParam::Mix, kHostSpuMixVoicesDryL | kHostSpuMixVoicesDryR);
  hostSpuSetCoreParam(1, HostSpuCoreParam::Mix, kHostSpuMixVoicesDryL | kHostSpuMixVoicesDryR |
                                                     kHostSpuMixExtDryL | kHostSpuMixExtDryR);
  hostRpcRegisterServer(kVISoundServerId, handle);
}

VISoundServerMusic visoundServerMusic() { return srv().music; }
VISoundServerStream visoundServerStream() { return srv().stream; }
int visoundServerRejected() { return srv().rejected; }
