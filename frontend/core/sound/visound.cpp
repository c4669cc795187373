/*
 * Holds the data of waves and tracker modules and the sound-server memory reserved for them.
 * Creating a sound reserves its device memory and clears its uploaded flags, which is how the
 * device's Flush finds the work to do. Each class returns its memory by the sizes it stored, so
 * those must stay unchanged while an address is held.
 */
#include "frontend/core/sound/visound.h"

#include "frontend/core/sound/visounddevice.h"

VIWave* VISound::AsWave() { return type == WAVE ? static_cast<VIWave*>(this) : nullptr; }
VIXm* VISound::AsXm() { return type == XM ? static_cast<VIXm*>(this) : nullptr; }

// ---- wave -------------------------------------------------------------------------------

VIWave::~VIWave() { Deallocate(); }

// The frame count is rounded up to whole blocks. 100 looping stereo frames give 4 + 1 + 1 = 6
// blocks a channel, so 6 * 2 * 16 = 192 bytes.
int32_t VIWave::DataSize(int channels, int frames, int loop) {
  return ((frames + 27) / 28 + 1 + (loop > 0 ? 1 : 0)) * channels * 16;
}

int VIWave::Create(VISoundDevice* dev, int channelCount, int, int frameCount, int loopFlag) {
  channels = channelCount < 1 ? 1 : (channelCount > 2 ? 2 : channelCount);
  format = 1;
  sampleSize = 4;
  frames = frameCount;
  loop = loopFlag;
  device = dev;
  SetVolume(1.0f);
  SetPan(0.0f);
  if (Allocate(dev) < 0) return -1;
  uploaded = 0;
  return 0;
}

int VIWave::Allocate(VISoundDevice* dev) {
  // Must come before dataSize changes, since the old block is freed by its old size.
  Deallocate();
  device = dev;
  // A frame count from the disc can ask for more than sound memory holds.
  if (device == nullptr || frames < 0 || frames > 0x400000) return -1;
  dataSize = DataSize(channels, frames, loop);
  soundAddress = device->AllocSpuMem(dataSize);
  if (soundAddress == 0) return -1;
  data = new uint8_t[static_cast<size_t>(dataSize)]();
  return 0;
}

void VIWave::Deallocate() {
  delete[] data;
  data = nullptr;
  if (soundAddress != 0 && device != nullptr) device->FreeSpuMem(soundAddress, dataSize);
  soundAddress = 0;
}

int VIWave::LockBuffer(uint8_t** out) {
  // The buffer is gone once the device has taken it for upload, so locking fails from then on.
  if (data == nullptr || out == nullptr) return -1;
  *out = data;
  return 0;
}

int VIWave::UnlockBuffer() {
  if (data == nullptr) return -1;
  uploaded = 0;
  return 0;
}

// ---- tracker music --------------------------------------------------------------------------

VIXm::~VIXm() { Destroy(); }

int VIXm::Create(VISoundDevice* dev, uint8_t* moduleData, int32_t moduleBytes, uint8_t* samplesData,
                 int32_t samplesBytes) {
  Destroy();
  device = dev;
  // Both pointers are stored before the checks so that Destroy can free them on each failing path.
  module = moduleData;
  moduleSize = moduleBytes;
  samples = samplesData;
  samplesSize = samplesBytes;
  if (device == nullptr || module == nullptr || moduleSize <= 0 || samplesSize < 0 ||
      (samplesSize > 0 && samples == nullptr)) {
    Destroy();
    return -1;
  }
  sampleAddress = device->AllocSpuMem(samplesSize);
  // Module memory is not requested when the samples found no room.
  moduleAddress = sampleAddress != 0 ? device->AllocXmMem(moduleSize) : 0;
  if (sampleAddress == 0 || moduleAddress == 0) {
    Destroy();
    return -1;
  }
  moduleUploaded = 0;
  samplesUploaded = 0;
  return 0;
}

void VIXm::Destroy() {
  delete[] module;
  delete[] samples;
  module = samples = nullptr;
  if (device != nullptr) {
    if (moduleAddress != 0) device->FreeXmMem(moduleAddress, moduleSize);
    if (sampleAddress != 0) device->FreeSpuMem(sampleAddress, samplesSize);
  }
  // Zero marks an address as not held, so a repeated Destroy frees nothing twice.
  moduleAddress = sampleAddress = 0;
}

int VIXm::ChannelCount() const {
  if (module == nullptr || moduleSize < 10) return 0;
  return static_cast<int16_t>(module[8] | module[9] << 8);
}
