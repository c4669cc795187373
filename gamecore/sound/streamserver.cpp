#include "gamecore/sound/streamserver.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/iop/iop_memory.h"
#include "platform/iop/iop_modules.h"
#include "platform/iop/iop_rpc.h"
#include "platform/sound/spu.h"

namespace {

constexpr int kSlots = kStreamServerBufferBytes / kAdpcmBlockBytes;  // 128 blocks a buffer
constexpr int kAhead = 48;                                           // blocks kept ahead of a voice
constexpr int32_t kLevelMax = 0x3FFF;
constexpr int32_t kFadeStep = kLevelMax / 40;  // 40 ticks of 5 ms
constexpr int kDefaultRate = 24000;
// Voices of each stream: left (or mono) and right (-1: none).
constexpr int kVoices[kStreamServerStreams][2] = {{19, 20}, {21, -1}, {22, 23}};

struct Piece {
  uint64_t start;  // announced bytes before it
  int rate;
  bool stereo;
  bool first;
};

struct Slot {
  uint32_t bytes = 0;  // ring bytes the block stands for (0: silence)
  bool first = false;  // the first block of an entry: the amount played starts again
  bool stereo = false;
  int rate = kDefaultRate;
};

struct Stream {
  uint32_t ring = 0, size = 0;
  uint64_t announced = 0, copied = 0, played = 0;
  std::deque<Piece> pieces;  // pieces whose start has not been copied yet
  int rate = kDefaultRate;
  bool stereo = false;
  bool nextFirst = false;
  int pitchRate = kDefaultRate;
  int32_t level = 0, target = 0;
  int mix = 256;
  uint32_t amount = 0;
  Slot slots[kSlots];
  int fill = 1;
  int last = 0;
  bool slotStereo = false;
};

struct Server {
  Stream st[kStreamServerStreams];
  bool ready = false;
  bool paused = false;
  bool stereoMix = true;
};

Server& srv() {
  static Server* s = new Server;
  return *s;
}

uint32_t voiceBuffer(int voice) {
  return kStreamServerBufferBase + static_cast<uint32_t>(voice - kStreamServerFirstVoice) * kStreamServerBufferBytes;
}

uint8_t slotFlags(int slot) {
  if (slot == 0) return kAdpcmFlagLoopStart;
  if (slot == kSlots - 1) return kAdpcmFlagEnd | kAdpcmFlagRepeat;
  return 0;
}

void putBlock(int voice, int slot, const uint8_t* block) {
  if (voice < 0) return;
  uint8_t* p = hostSpuMemory() + voiceBuffer(voice) + slot * kAdpcmBlockBytes;
  if (block)
    std::memcpy(p, block, kAdpcmBlockBytes);
  else
    std::memset(p, 0, kAdpcmBlockBytes);
  p[1] = slotFlags(slot);
}

void silenceBuffers(int s) {
  for (int v : kVoices[s])
    for (int k = 0; k < kSlots; ++k) putBlock(v, k, nullptr);
  for (Slot& slot : srv().st[s].slots) slot = Slot();
}

// Copies bytes out of the ring, wrapping at its end.
void readRing(const Stream& st, uint64_t at, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n;) {
    uint32_t off = static_cast<uint32_t>((at + i) % st.size);
    uint32_t run = std::min(n - i, st.size - off);
    const uint8_t* p = hostIopPointer(st.ring + off, run);
    if (p)
      std::memcpy(out + i, p, run);
    else
      std::memset(out + i, 0, run);
    i += run;
  }
}

// The block of the buffer the stream's first voice plays now.
int currentSlot(int s) {
  uint32_t next = hostSpuVoiceAddress(kStreamServerCore, kVoices[s][0], HostSpuVoiceAddress::Next);
  uint32_t base = voiceBuffer(kVoices[s][0]);
  if (next < base || next >= base + kStreamServerBufferBytes) return 0;
  int k = static_cast<int>((next - base) / kAdpcmBlockBytes);
  return (k + kSlots - 1) % kSlots;
}

void writeSlot(int s, int k) {
  Stream& st = srv().st[s];
  Slot& slot = st.slots[k];
  slot = Slot();
  // Take up the format of a piece whose start has been reached.
  while (!st.pieces.empty() && st.pieces.front().start <= st.copied) {
    st.rate = st.pieces.front().rate;
    st.stereo = st.pieces.front().stereo;
    if (st.pieces.front().first) st.nextFirst = true;
    st.pieces.pop_front();
  }
  slot.rate = st.rate;
  slot.stereo = st.stereo;
  const uint64_t avail = st.announced - st.copied;
  const uint32_t need = st.stereo ? 2 * kAdpcmBlockBytes : kAdpcmBlockBytes;
  if (!srv().paused && st.size && avail > 0) {
    uint8_t data[2 * kAdpcmBlockBytes] = {};
    uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(avail, need));
    if (take == need) {
      readRing(st, st.copied, data, need);
      putBlock(kVoices[s][0], k, data);
      putBlock(kVoices[s][1], k, st.stereo ? data + kAdpcmBlockBytes : nullptr);
    } else {  // the tail of an entry shorter than a block: nothing to hear
      putBlock(kVoices[s][0], k, nullptr);
      putBlock(kVoices[s][1], k, nullptr);
    }
    slot.bytes = take;
    slot.first = st.nextFirst;
    st.nextFirst = false;
    st.copied += take;
    return;
  }
  putBlock(kVoices[s][0], k, nullptr);
  putBlock(kVoices[s][1], k, nullptr);
}

void applyVolumes(int s) {
  Stream& st = srv().st[s];
  int32_t v = std::clamp(st.level * st.mix / 256, 0, kLevelMax);
  int32_t l0 = v, r0 = v, l1 = 0, r1 = 0;
  if (st.slotStereo && kVoices[s][1] >= 0) {
    if (srv().stereoMix) {
      r0 = 0;
      r1 = v;
    } else {
      l0 = r0 = l1 = r1 = v / 2;
    }
  }
  const int32_t vols[2][2] = {{l0, r0}, {l1, r1}};
  for (int i = 0; i < 2; ++i) {
    int voice = kVoices[s][i];
    if (voice < 0) continue;
    hostSpuSetVoiceParam(kStreamServerCore, voice, HostSpuVoiceParam::VolumeLeft, static_cast<uint16_t>(vols[i][0]));
    hostSpuSetVoiceParam(kStreamServerCore, voice, HostSpuVoiceParam::VolumeRight, static_cast<uint16_t>(vols[i][1]));
  }
}

void setPitch(int s, int rate) {
  Stream& st = srv().st[s];
  st.pitchRate = rate;
  uint32_t pitch = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{rate} * kHostSpuPitchUnity / kHostSpuRate, 0, kHostSpuPitchMax));
  for (int voice : kVoices[s])
    if (voice >= 0) hostSpuSetVoiceParam(kStreamServerCore, voice, HostSpuVoiceParam::Pitch, static_cast<uint16_t>(pitch));
}

// Every 5 ms of output: count what the voices played, refill ahead of them,
// move the levels.
void tick() {
  Server& sv = srv();
  if (!sv.ready) return;
  for (int s = 0; s < kStreamServerStreams; ++s) {
    Stream& st = sv.st[s];
    int cur = currentSlot(s);
    for (int k = st.last; k != cur; k = (k + 1) % kSlots) {
      const Slot& slot = st.slots[k];
      if (slot.first) st.amount = 0;
      st.amount += slot.bytes;
      st.played += slot.bytes;
      st.slots[k].bytes = 0;
      st.slots[k].first = false;
    }
    st.last = cur;
    if (st.slots[cur].rate != st.pitchRate) setPitch(s, st.slots[cur].rate);
    bool stereo = st.slots[cur].stereo;
    while ((st.fill - cur + kSlots) % kSlots < kAhead) {
      writeSlot(s, st.fill);
      st.fill = (st.fill + 1) % kSlots;
    }
    if (st.level < st.target) st.level = st.target;
    if (st.level > st.target) st.level = std::max(st.target, st.level - kFadeStep);
    st.slotStereo = stereo;
    applyVolumes(s);
  }
}

void startVoices() {
  Server& sv = srv();
  uint32_t mask = 0;
  for (int s = 0; s < kStreamServerStreams; ++s) {
    Stream& st = sv.st[s];
    silenceBuffers(s);
    st.fill = 1;
    st.last = 0;
    for (int voice : kVoices[s]) {
      if (voice < 0) continue;
      hostSpuSetVoiceParam(kStreamServerCore, voice, HostSpuVoiceParam::Envelope1, 0x00FF);
      hostSpuSetVoiceParam(kStreamServerCore, voice, HostSpuVoiceParam::Envelope2, 0x1FC0);
      hostSpuSetVoiceAddress(kStreamServerCore, voice, HostSpuVoiceAddress::Start, voiceBuffer(voice));
      mask |= 1u << voice;
    }
    setPitch(s, st.rate);
    applyVolumes(s);
  }
  hostSpuSetSwitch(kStreamServerCore, HostSpuSwitch::KeyOn, mask);
}

void resetStream(Stream& st, int s) {
  st.announced = st.copied = st.played = std::max(st.announced, st.played);
  st.pieces.clear();
  st.nextFirst = false;
  st.amount = 0;
  silenceBuffers(s);
}

uint32_t word(const uint8_t* p, int sendSize, int i) {
  if (sendSize < 4 * (i + 1)) return 0;
  const uint8_t* q = p + 4 * i;
  return q[0] | q[1] << 8 | q[2] << 16 | static_cast<uint32_t>(q[3]) << 24;
}

void putWord(uint8_t* p, int replySize, int i, uint32_t v) {
  if (replySize < 4 * (i + 1)) return;
  for (int b = 0; b < 4; ++b) p[4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
}

int handle(int function, const uint8_t* send, int sendSize, uint8_t* reply, int replySize) {
  hostSpuRenderToNow();  // the server's state as of the call
  Server& sv = srv();
  auto streamArg = [&]() -> Stream* {
    uint32_t s = word(send, sendSize, 0);
    return s < kStreamServerStreams ? &sv.st[s] : nullptr;
  };
  switch (function) {
    case kStreamSrvReady:
      sv.ready = true;
      startVoices();
      return 0;
    case kStreamSrvSetRing: {
      Stream* st = streamArg();
      if (!st) return 0;
      uint32_t size = word(send, sendSize, 2);
      st->ring = size ? word(send, sendSize, 1) : 0;
      st->size = st->ring && hostIopPointer(st->ring, size) ? size : 0;
      if (!st->size) st->ring = 0;
      st->announced = st->copied = st->played = 0;
      resetStream(*st, static_cast<int>(st - sv.st));
      return 0;
    }
    case kStreamSrvData: {
      Stream* st = streamArg();
      if (!st || !st->size) return 0;
      uint32_t bytes = word(send, sendSize, 1);
      int rate = static_cast<int>(word(send, sendSize, 2));
      uint32_t flags = word(send, sendSize, 3);
      // Never more than the ring holds beyond what is still to be heard.
      uint64_t room = st->size - std::min<uint64_t>(st->size, st->announced - st->played);
      bytes = static_cast<uint32_t>(std::min<uint64_t>(bytes, room));
      st->pieces.push_back({st->announced, rate > 0 ? rate : kDefaultRate, (flags & 0xFFFF) != 0,
                            (flags >> 16) != 0});
      st->announced += bytes;
      return 0;
    }
    case kStreamSrvStatus:
      for (int s = 0; s < kStreamServerStreams; ++s) {
        const Stream& st = sv.st[s];
        putWord(reply, replySize, 4 * s + 0, st.size ? static_cast<uint32_t>(st.announced % st.size) : 0);
        putWord(reply, replySize, 4 * s + 1, st.size ? static_cast<uint32_t>(st.played % st.size) : 0);
        putWord(reply, replySize, 4 * s + 2, static_cast<uint32_t>(st.level));
        putWord(reply, replySize, 4 * s + 3, st.amount);
      }
      return std::min(replySize, 16 * kStreamServerStreams);
    case kStreamSrvReset: {
      Stream* st = streamArg();
      if (st) resetStream(*st, static_cast<int>(st - sv.st));
      return 0;
    }
    case kStreamSrvVolume: {
      Stream* st = streamArg();
      if (st) st->target = std::clamp(static_cast<int32_t>(word(send, sendSize, 1)), 0, kLevelMax);
      return 0;
    }
    case kStreamSrvMix:
      sv.stereoMix = word(send, sendSize, 0) != 0;
      for (int s = 0; s < kStreamServerStreams; ++s)
        sv.st[s].mix = std::clamp(static_cast<int>(word(send, sendSize, s + 1)), 0, 256);
      if (sv.ready)
        for (int s = 0; s < kStreamServerStreams; ++s) applyVolumes(s);
      return 0;
    case kStreamSrvSleep: {
      sv.ready = false;
      uint32_t mask = 0;
      for (int s = 0; s < kStreamServerStreams; ++s) {
        sv.st[s].ring = sv.st[s].size = 0;
        resetStream(sv.st[s], s);
        for (int voice : kVoices[s])
          if (voice >= 0) mask |= 1u << voice;
      }
      hostSpuSetSwitch(kStreamServerCore, HostSpuSwitch::KeyOff, mask);
      return 0;
    }
    case kStreamSrvPause:
      sv.paused = true;
      return 0;
    case kStreamSrvResume:
      sv.paused = false;
      return 0;
    default:
      return 0;
  }
}

struct Registration {
  Registration() { hostIopRegisterModuleImage(kStreamServerModule, streamServerStart); }
} registration;

}  // namespace

void streamServerStart() {
  srv() = Server();
  hostSpuSetServiceHook(tick);
  hostRpcRegisterServer(kStreamServerId, handle);
}
