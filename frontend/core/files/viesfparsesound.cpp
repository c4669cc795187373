// Sound records of scene files, built in the scene's sound device, and the
// decoder of the sound processor's ADPCM blocks.
//
// An ADPCM sound's header holds the name hash, then channels (1 or 2), the
// 16-byte blocks of each channel, the sample rate, the volume, the pan and the
// loop flag (0 or 1). Its data are the channels' blocks one channel after the
// other, channels x blocks x 16 bytes. A channel's last block (two with a
// loop) carries no samples of its own, so the wave has (blocks - 1 - loop) x
// 28 sample frames, which is what the wave lays out for the same data.
//
// A tracker music's header holds the name hash, from version 1 its volume and
// pan, then the sample bank (the rest of the header, which starts with a zero
// word: the silent block in front of the samples); its data is the module.
// Both go to the music as its module and its samples.
#include <cstdint>
#include <cstring>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viesfbody.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/sound/visound.h"
#include "frontend/core/sound/visounddevice.h"

int VIESFParse::ParseAdpcmObj() {
  if (!soundDevice) return leave(0);
  progress();
  unsigned short version;
  VIESFBody body;
  uint32_t hash;
  int32_t channels, blocks, rate, loop;
  float volume, pan;
  if (enter(0xB010, version) < 0 || loadBody(body) < 0) return -1;
  if (!body.Get(hash) || !body.Get(channels) || !body.Get(blocks) || !body.Get(rate) || !body.Get(volume) ||
      !body.Get(pan) || !body.Get(loop) || file->ReadEnd() < 0)
    return -1;
  int slot;
  int found = lookUp(hash, VIResourceSound, slot);
  if (found < 0) return -1;
  if (found > 0) return leave(slot);
  if (channels < 1 || channels > 2 || loop < 0 || loop > 1 || rate <= 0 || blocks < 1 + loop) return -1;
  const int64_t bytes = int64_t(channels) * blocks * 16;
  const int64_t frames = (int64_t(blocks) - 1 - loop) * 28;
  if (bytes > INT32_MAX || frames > INT32_MAX) return -1;
  if (enter(0xB020, version) < 0 || file->ObjectSize() != static_cast<uint64_t>(bytes)) return -1;

  slot = soundDevice->CreateSound(VISound::WAVE, perm);
  if (slot < 0) return -1;
  VIWave &wave = *soundDevice->Sound(slot)->AsWave();
  if (reg(wave, hash, VIResourceSound, slot) < 0) return -1;
  if (wave.Create(soundDevice, channels, 4, static_cast<int>(frames), loop) < 0 || wave.GetDataSize() != bytes)
    return -1;
  uint8_t *data;
  if (wave.LockBuffer(&data) < 0) return -1;
  const int read = file->Read(data, static_cast<int>(bytes));
  wave.SetSampleRate(rate);
  wave.SetVolume(volume);
  wave.SetPan(pan);
  if (wave.UnlockBuffer() < 0 || read < 0 || file->ReadEnd() < 0) return -1;
  return leave(slot);
}

int VIESFParse::ParseXmObj() {
  if (!soundDevice) return leave(0);
  progress();
  unsigned short version;
  VIESFBody body;
  uint32_t hash;
  float volume = 1.0f, pan = 0.0f;
  if (enter(0xB040, version) < 0 || loadBody(body) < 0 || !body.Get(hash)) return -1;
  if (version >= 1 && (!body.Get(volume) || !body.Get(pan))) return -1;
  int slot;
  int found = lookUp(hash, VIResourceSound, slot);
  if (found < 0) return -1;
  if (found > 0) return file->ReadEnd() < 0 ? -1 : leave(slot);
  const unsigned int headerSize = file->ObjectSize();
  unsigned char *bank;
  if (headerSize < 16 || !body.Take(headerSize - 12, bank) || VILoadLE<uint32_t>(bank) != 0) return -1;
  const int bankSize = static_cast<int>(headerSize - 12);
  if (file->ReadEnd() < 0 || enter(0xB060, version) < 0) return -1;
  const unsigned int moduleSize = file->ObjectSize();
  if (moduleSize == 0 || moduleSize > 0x7FFFFFFFu) return -1;

  uint8_t *module = new uint8_t[moduleSize];
  uint8_t *samples = new uint8_t[static_cast<size_t>(bankSize)];
  std::memcpy(samples, bank, static_cast<size_t>(bankSize));
  if (file->Read(module, static_cast<int>(moduleSize)) < 0 || file->ReadEnd() < 0 ||
      (slot = soundDevice->CreateSound(VISound::XM, perm)) < 0) {
    delete[] module;
    delete[] samples;
    return -1;
  }
  VIXm &xm = *soundDevice->Sound(slot)->AsXm();
  // The music takes both buffers whatever its result.
  if (reg(xm, hash, VIResourceSound, slot) < 0 ||
      xm.Create(soundDevice, module, static_cast<int32_t>(moduleSize), samples, bankSize) < 0)
    return -1;
  xm.SetVolume(volume);
  xm.SetPan(pan);
  return leave(slot);
}

int VIESFParse::ParseSoundArray() {
  unsigned short version;
  if (enter(0xB070, version) < 0) return -1;
  if (!soundDevice) return leave(0);
  for (int i = 0, n = file->NumSubObjects(); i < n; ++i) {
    if (ParseSound() < 0) return -1;
  }
  return leave(0);
}

int VIESFParse::AdpcmToPcm(const void *src, int size, void *dst, int capacity) {
  // The filters' two coefficients.
  static const double kFilter[5][2] = {
      {0.0, 0.0}, {60.0 / 64.0, 0.0}, {115.0 / 64.0, -52.0 / 64.0}, {98.0 / 64.0, -55.0 / 64.0},
      {122.0 / 64.0, -60.0 / 64.0}};
  const unsigned char *in = static_cast<const unsigned char *>(src);
  unsigned char *out = static_cast<unsigned char *>(dst);
  int written = 0;
  double s1 = 0.0, s2 = 0.0;
  for (int at = 0; at + 16 <= size; at += 16) {
    const int filter = in[at] >> 4;
    const int shift = in[at] & 15;
    if (filter > 4) break;
    for (int i = 0; i < 28; ++i) {
      if (written + 2 > capacity) return written;
      const int nibble = (in[at + 2 + i / 2] >> ((i & 1) * 4)) & 15;
      const int t = static_cast<int16_t>(nibble << 12) >> shift;
      const double sample = t + s1 * kFilter[filter][0] + s2 * kFilter[filter][1];
      s2 = s1;
      s1 = sample;
      long v = static_cast<long>(sample + 0.5);
      // A sample beyond 16 bits is held at the limit rather than wrapped.
      v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
      VIStoreLE<int16_t>(out + written, static_cast<int16_t>(v));
      written += 2;
    }
  }
  return written;
}
