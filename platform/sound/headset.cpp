// The host's USB headset and its GSM codec: see headset.h.
#include "platform/sound/headset.h"

#include <gsm.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/hostmem.h"

namespace {

constexpr int kGsmFrameSamples = 160;
constexpr int kGsmFrameBytes = 33;
constexpr int kFramesPerBlock = kHostGsmBlockSamples / kGsmFrameSamples;
constexpr char kGsmName[] = "GSM";

struct Transfer {
  bool running = false;
  bool write = false;
  uint8_t* in = nullptr;         // read: where the samples go
  const uint8_t* out = nullptr;  // write: what is played
  int* bytes = nullptr;
  bool fail = false;
};

struct Codec {
  bool open = false;
  gsm encoder = nullptr;
  gsm decoder = nullptr;
};

struct Headset {
  std::mutex m;
  bool started = false;
  std::vector<HostAudDeviceInfo> devices;
  bool changed = false;
  int handle = -1;  // the open device's handle
  int device = -1;
  int nextHandle = 1;
  int opens = 0;
  int volume = -1;
  bool recording = false, playing = false;
  std::deque<int16_t> captured;
  std::vector<int16_t> played;
  int writeChunk = 0;
  bool failTransfer = false;
  bool failOpen = false;
  Transfer transfer;
  Codec codec;
  bool codecStarted = false;
};

Headset& H() {
  static Headset h;
  return h;
}

using Lock = std::lock_guard<std::mutex>;

void closeCodec(Codec& c) {
  if (c.encoder) gsm_destroy(c.encoder);
  if (c.decoder) gsm_destroy(c.decoder);
  c = Codec();
}

bool validHandle(const Headset& h, int handle) { return h.started && handle >= 0 && handle == h.handle; }

}  // namespace

int hostAudInit() {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  h.started = true;
  return 0;
}

void hostAudTerm() {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  h.started = false;
  h.handle = -1;
  h.transfer = Transfer();
}

int hostAudEnumHint(int* hint) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (!h.started || !hint) return kHostAudNotReady;
  *hint = h.changed ? 1 : 0;
  return 0;
}

int hostAudEnumerate(int index, HostAudDeviceInfo* out) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (!h.started) return kHostAudNotReady;
  h.changed = false;
  if (index < 0 || index >= static_cast<int>(h.devices.size())) return kHostAudNoDevice;
  if (out) *out = h.devices[static_cast<size_t>(index)];
  return 0;
}

int hostAudOpen(int index, const HostAudOpenParams& params, int* handle) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (!h.started || !handle) return kHostAudNotReady;
  if (index < 0 || index >= static_cast<int>(h.devices.size())) return kHostAudNoDevice;
  if (h.failOpen) {
    h.failOpen = false;
    return kHostAudFailed;
  }
  // The device must offer both formats asked for.
  const HostAudDeviceInfo& d = h.devices[static_cast<size_t>(index)];
  auto offers = [](const HostAudFormat* formats, int count, const HostAudStream& s) {
    for (int i = 0; i < std::min(count, kHostAudMaxFormats); ++i)
      if (formats[i].channels == s.channels && formats[i].bits == s.bits && formats[i].minRate <= s.rate &&
          formats[i].maxRate >= s.rate)
        return true;
    return false;
  };
  if (!offers(d.record, d.recordCount, params.record) || !offers(d.play, d.playCount, params.play))
    return kHostAudFailed;
  h.handle = h.nextHandle++;
  h.device = index;
  h.recording = h.playing = false;
  h.transfer = Transfer();
  h.played.clear();
  ++h.opens;
  *handle = h.handle;
  return 0;
}

int hostAudSetRecordVolume(int handle, int, int volume) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (!validHandle(h, handle)) return kHostAudNotReady;
  h.volume = volume;
  return 0;
}

int hostAudStartRecording(int handle) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (!validHandle(h, handle)) return kHostAudNotReady;
  h.recording = true;
  return 0;
}

int hostAudStartPlayback(int handle) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (!validHandle(h, handle)) return kHostAudNotReady;
  h.playing = true;
  return 0;
}

int hostAudReadAsync(int handle, void* buffer, int* bytes) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (!validHandle(h, handle) || !h.recording || !buffer || !bytes || *bytes < 0) return kHostAudNotReady;
  if (h.transfer.running) return kHostAudBusy;
  h.transfer = Transfer();
  h.transfer.running = true;
  h.transfer.in = static_cast<uint8_t*>(buffer);
  h.transfer.bytes = bytes;
  h.transfer.fail = h.failTransfer;
  h.failTransfer = false;
  return 0;
}

int hostAudWriteAsync(int handle, const void* buffer, int* bytes) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (!validHandle(h, handle) || !h.playing || !buffer || !bytes || *bytes < 0) return kHostAudNotReady;
  if (h.transfer.running) return kHostAudBusy;
  h.transfer = Transfer();
  h.transfer.running = true;
  h.transfer.write = true;
  h.transfer.out = static_cast<const uint8_t*>(buffer);
  h.transfer.bytes = bytes;
  h.transfer.fail = h.failTransfer;
  h.failTransfer = false;
  return 0;
}

int hostAudSync(int* result) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  Transfer& t = h.transfer;
  if (result) *result = 0;
  if (!t.running) return 0;
  if (t.fail || h.handle < 0) {
    t.running = false;
    *t.bytes = 0;
    if (result) *result = kHostAudFailed;
    return 0;
  }
  const int wanted = *t.bytes / 2;  // whole samples
  if (t.write) {
    const int chunk = h.writeChunk > 0 ? std::min(wanted, h.writeChunk / 2) : wanted;
    for (int i = 0; i < chunk; ++i)
      h.played.push_back(static_cast<int16_t>(t.out[2 * i] | (t.out[2 * i + 1] << 8)));
    *t.bytes = chunk * 2;
  } else {
    if (h.captured.empty()) return 1;  // the microphone has nothing yet
    const int n = std::min<int>(wanted, static_cast<int>(h.captured.size()));
    for (int i = 0; i < n; ++i) {
      const uint16_t s = static_cast<uint16_t>(h.captured.front());
      h.captured.pop_front();
      t.in[2 * i] = static_cast<uint8_t>(s);
      t.in[2 * i + 1] = static_cast<uint8_t>(s >> 8);
    }
    *t.bytes = n * 2;
  }
  t.running = false;
  return 0;
}

int hostAudClose(int handle) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (!validHandle(h, handle)) return kHostAudNotReady;
  h.handle = -1;
  h.device = -1;
  h.transfer = Transfer();
  return 0;
}

// ---- the codec layer ------------------------------------------------------------

int hostCodecInit() {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  h.codecStarted = true;
  return 0;
}

int hostCodecEnumerate(int index, char* name, int size) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (!h.codecStarted) return kHostAudNotReady;
  if (index != 0) return kHostAudNoDevice;
  if (name && size > 0) {
    std::strncpy(name, kGsmName, static_cast<size_t>(size) - 1);
    name[size - 1] = 0;
  }
  return 0;
}

int hostCodecOpen(int index, int* codec) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (!h.codecStarted || !codec) return kHostAudNotReady;
  if (index != 0) return kHostAudNoDevice;
  closeCodec(h.codec);
  h.codec.encoder = gsm_create();
  h.codec.decoder = gsm_create();
  if (!h.codec.encoder || !h.codec.decoder) {
    closeCodec(h.codec);
    return kHostAudFailed;
  }
  h.codec.open = true;
  *codec = 1;
  return 0;
}

int hostCodecClose(int codec) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (codec != 1 || !h.codec.open) return kHostAudNotReady;
  closeCodec(h.codec);
  return 0;
}

int hostCodecEncode(int codec, const void* samples, void* out, int* outSize) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (codec != 1 || !h.codec.open || !samples || !out || !outSize) return kHostAudNotReady;
  if (*outSize < kHostGsmBlockBytes) return kHostAudFailed;
  const uint8_t* in = static_cast<const uint8_t*>(samples);
  uint8_t* o = static_cast<uint8_t*>(out);
  for (int f = 0; f < kFramesPerBlock; ++f) {
    gsm_signal frame[kGsmFrameSamples];
    for (int i = 0; i < kGsmFrameSamples; ++i) {
      const int at = 2 * (f * kGsmFrameSamples + i);
      frame[i] = static_cast<gsm_signal>(static_cast<int16_t>(in[at] | (in[at + 1] << 8)));
    }
    gsm_encode(h.codec.encoder, frame, o + f * kGsmFrameBytes);
  }
  *outSize = kHostGsmBlockBytes;
  return 0;
}

int hostCodecDecode(int codec, const void* frames, void* out, int* outSize) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (codec != 1 || !h.codec.open || !frames || !out || !outSize) return kHostAudNotReady;
  if (*outSize < kHostGsmBlockSamples * 2) return kHostAudFailed;
  // Frames come from the network: one that is not a GSM frame plays as silence.
  const uint8_t* in = static_cast<const uint8_t*>(frames);
  uint8_t* o = static_cast<uint8_t*>(out);
  int failure = 0;
  for (int f = 0; f < kFramesPerBlock; ++f) {
    gsm_byte frame[kGsmFrameBytes];
    std::memcpy(frame, in + f * kGsmFrameBytes, sizeof frame);
    gsm_signal pcm[kGsmFrameSamples] = {};
    if (gsm_decode(h.codec.decoder, frame, pcm) != 0) {
      std::fill(std::begin(pcm), std::end(pcm), 0);
      failure = kHostAudFailed;
    }
    for (int i = 0; i < kGsmFrameSamples; ++i) {
      const uint16_t s = static_cast<uint16_t>(pcm[i]);
      const int at = 2 * (f * kGsmFrameSamples + i);
      o[at] = static_cast<uint8_t>(s);
      o[at + 1] = static_cast<uint8_t>(s >> 8);
    }
  }
  *outSize = kHostGsmBlockSamples * 2;
  return failure;
}

// ---- the world outside ------------------------------------------------------------

void hostAudReset() {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  closeCodec(h.codec);
  h.started = false;
  h.codecStarted = false;
  h.devices.clear();
  h.changed = false;
  h.handle = -1;
  h.device = -1;
  h.opens = 0;
  h.volume = -1;
  h.recording = h.playing = false;
  h.captured.clear();
  h.played.clear();
  h.writeChunk = 0;
  h.failTransfer = h.failOpen = false;
  h.transfer = Transfer();
}

void hostAudPlug(const HostAudDeviceInfo& info) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  h.devices.push_back(info);
  h.changed = true;
}

void hostAudUnplug(int index) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  if (index < 0 || index >= static_cast<int>(h.devices.size())) return;
  h.devices.erase(h.devices.begin() + index);
  h.changed = true;
  if (h.device == index) {
    // Its transfers fail from now on; the handle stays until closed.
    h.transfer.fail = true;
    h.failTransfer = true;
  }
}

HostAudDeviceInfo hostAudHeadset() {
  HostAudDeviceInfo d;
  d.recordCount = d.playCount = 1;
  d.record[0] = HostAudFormat{1, 16, 8000, 48000};
  d.play[0] = HostAudFormat{1, 16, 8000, 48000};
  return d;
}

void hostAudCapture(const int16_t* samples, int count) {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  for (int i = 0; i < count; ++i) h.captured.push_back(samples[i]);
}

std::vector<int16_t> hostAudTakePlayed() {
  HostAllocScope hostAllocScope;
  Headset& h = H();
  Lock lock(h.m);
  std::vector<int16_t> out;
  out.swap(h.played);
  return out;
}

void hostAudSetWriteChunk(int bytes) {
  Headset& h = H();
  Lock lock(h.m);
  h.writeChunk = bytes;
}

void hostAudFailNextTransfer() {
  Headset& h = H();
  Lock lock(h.m);
  if (h.transfer.running)
    h.transfer.fail = true;
  else
    h.failTransfer = true;
}

void hostAudFailNextOpen() {
  Headset& h = H();
  Lock lock(h.m);
  h.failOpen = true;
}

int hostAudRecordVolume() {
  Headset& h = H();
  Lock lock(h.m);
  return h.volume;
}

int hostAudOpenCount() {
  Headset& h = H();
  Lock lock(h.m);
  return h.opens;
}

bool hostAudIsOpen() {
  Headset& h = H();
  Lock lock(h.m);
  return h.handle >= 0;
}
