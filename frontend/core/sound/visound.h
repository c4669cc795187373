// The sound resources a slot of the sound device holds: a wave (a 4-bit ADPCM
// sample for sound memory) or a tracker music (a module that the sound server
// plays from its own memory, with its samples in sound memory). Both keep their
// data in a main-memory buffer until the device's Flush uploads it.
#pragma once

#include <cstdint>

#include "frontend/core/files/viresource.h"

class VISoundDevice;
class VIWave;
class VIXm;

class VISound : public VIResource {
 public:
  enum TYPE : int32_t { WAVE = 0, XM = 1 };

  explicit VISound(TYPE type) : type(type) {}
  virtual ~VISound() = default;
  VISound(const VISound&) = delete;
  VISound& operator=(const VISound&) = delete;

  virtual float Volume() const = 0;
  virtual void SetVolume(float volume) = 0;
  virtual float Pan() const = 0;
  virtual void SetPan(float pan) = 0;
  virtual bool IsCached() const = 0;

  TYPE Type() const { return type; }
  VIWave* AsWave();
  VIXm* AsXm();

 private:
  TYPE type;
};

class VIWave : public VISound {
 public:
  VIWave() : VISound(WAVE) {}
  ~VIWave() override;

  // channels clamped to 1..2; the format is always 4-bit ADPCM whatever
  // sampleSize says. 0, or -1 when sound memory is short.
  int Create(VISoundDevice* device, int channels, int sampleSize, int frames, int loop);
  int Allocate(VISoundDevice* device);
  void Deallocate();
  void Destroy() { Deallocate(); }
  int LockBuffer(uint8_t** out);
  int UnlockBuffer();

  int Format() const { return format; }
  int ChannelCount() const { return channels; }
  int SampleSize() const { return sampleSize; }
  int SampleFrameCount() const { return frames; }
  int SampleRate() const { return sampleRate; }
  void SetSampleRate(int rate) { sampleRate = rate; }
  int Loop() const { return loop; }
  float Volume() const override { return volume; }
  void SetVolume(float v) override { volume = v; }
  float Pan() const override { return pan; }
  void SetPan(float p) override { pan = p; }
  bool IsCached() const override { return uploaded != 0; }

  // Bytes the data takes: 16-byte blocks of 28 samples per channel, one more
  // block, and one more again for a looping sample.
  static int32_t DataSize(int channels, int frames, int loop);
  int32_t GetDataSize() const { return dataSize; }
  uint32_t SoundAddress() const { return soundAddress; }

 private:
  friend class VISoundDevice;
  int32_t format = 0;
  int32_t channels = 0;
  int32_t sampleSize = 0;
  int32_t frames = 0;
  int32_t sampleRate = 0;
  int32_t loop = 0;
  int32_t uploaded = 0;
  float volume = 0.0f;
  float pan = 0.0f;
  uint8_t* data = nullptr;
  int32_t dataSize = 0;
  uint32_t soundAddress = 0;
  VISoundDevice* device = nullptr;
};

class VIXm : public VISound {
 public:
  VIXm() : VISound(XM) {}
  ~VIXm() override;

  // Takes both buffers (allocated with new[]) whatever the result. 0, or -1
  // when sound or music memory is short (everything is then released).
  int Create(VISoundDevice* device, uint8_t* module, int32_t moduleSize, uint8_t* samples,
             int32_t samplesSize);
  void Destroy();
  void SetRepeat(int n) { repeat = n; }
  int Repeat() const { return repeat; }
  // The module's own count (signed 16 bits at byte 8), 0 without a module.
  int ChannelCount() const;
  float Volume() const override { return volume; }
  void SetVolume(float v) override { volume = v; }
  float Pan() const override { return pan; }
  void SetPan(float p) override { pan = p; }
  bool IsCached() const override { return moduleUploaded != 0 && samplesUploaded != 0; }

  uint32_t SampleAddress() const { return sampleAddress; }
  uint32_t ModuleAddress() const { return moduleAddress; }

 private:
  friend class VISoundDevice;
  VISoundDevice* device = nullptr;
  uint32_t sampleAddress = 0;
  uint32_t moduleAddress = 0;
  int32_t moduleUploaded = 0;
  int32_t samplesUploaded = 0;
  uint8_t* module = nullptr;
  int32_t moduleSize = 0;
  uint8_t* samples = nullptr;
  int32_t samplesSize = 0;
  int32_t repeat = 0;
  float volume = 0.0f;
  float pan = 0.0f;
};
