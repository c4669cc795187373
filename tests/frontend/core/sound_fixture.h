// A front end's sound device over the host's sound processor: the sound
// server's module loaded from a disc, the device connected to it, and the
// processor's output collected for the test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "frontend/core/visounddevice.h"
#include "frontend/core/visoundserver.h"
#include "platform/iop_memory.h"
#include "platform/iop_modules.h"
#include "platform/iop_rpc.h"
#include "platform/sifdma.h"
#include "platform/spu.h"
#include "tests/support/disc_fixture.h"
#include "tools/writers/adpcm.h"
#include "tools/writers/iop_module_writer.h"

// Module memory: the 64 KB staging buffer and 256 KB of music memory.
constexpr uint32_t kSoundModuleBytes = 65536 + 256 * 1024;

inline void resetSoundBatch() {
  std::memset(sSend, 0, sizeof sSend);
  std::memset(sRecv, 0, sizeof sRecv);
  sFunctionIndex = 0;
  sSifClient = HostRpcClient();
}

// The argument words of the first queued command with that code (empty when
// none is queued).
inline std::vector<uint32_t> queued(int code) {
  std::vector<uint32_t> out;
  const uint32_t count = VISoundBatchWord(sSend, 0);
  int at = 0;
  for (uint32_t c = 0; c < count; ++c) {
    const uint32_t n = VISoundBatchWord(sSend, at + 2);
    if (VISoundBatchWord(sSend, at + 1) == static_cast<uint32_t>(code)) {
      for (uint32_t i = 0; i < n; ++i) out.push_back(VISoundBatchWord(sSend, at + 3 + static_cast<int>(i)));
      return out;
    }
    at += static_cast<int>(n) + 2;
  }
  return out;
}

// How many commands of that code are queued.
inline int queuedCount(int code) {
  int found = 0;
  const uint32_t count = VISoundBatchWord(sSend, 0);
  int at = 0;
  for (uint32_t c = 0; c < count; ++c) {
    if (VISoundBatchWord(sSend, at + 1) == static_cast<uint32_t>(code)) ++found;
    at += static_cast<int>(VISoundBatchWord(sSend, at + 2)) + 2;
  }
  return found;
}

inline void addSoundModule(toolwriters::DiscFolderWriter& disc) {
  disc.addFile("MODULES/VISND.IRX", toolwriters::iopModuleImage("visounddriver", kSoundModuleBytes));
}

// The sound server from the mounted disc (which holds the module, see
// addSoundModule) on a freshly reset I/O processor and sound processor; all
// of it reset again at the end.
struct SoundServerOnDisc {
  SoundServerOnDisc() {
    reset();
    loaded = hostIopLoadModule("cdrom0:\\MODULES\\VISND.IRX;1", 0, nullptr) >= 0;
  }
  ~SoundServerOnDisc() { reset(); }
  static void reset() {
    hostIopReset();
    hostRpcRemoveAllServers();
    hostSifDmaReset();
    hostSpuReset();
    resetSoundBatch();
    VISoundDevice::SetBgmVersion(0);
  }
  bool loaded = false;
};

// A mono wave of a short tone in a new slot of a connected device, uploaded;
// its slot, or -1.
inline int makeUploadedWave(VISoundDevice& device) {
  const int slot = device.CreateSound(VISound::WAVE, 1);
  if (slot < 0) return -1;
  VIWave* w = device.Sound(slot)->AsWave();
  if (w->Create(&device, 1, 4, 280, 0) < 0) return -1;
  std::vector<uint8_t> blocks = toolwriters::adpcmEncode(toolwriters::sineTone(440.0, 24000, 280, 12000));
  blocks.resize(static_cast<size_t>(w->GetDataSize()));
  uint8_t* data = nullptr;
  if (w->LockBuffer(&data) < 0) return -1;
  std::memcpy(data, blocks.data(), blocks.size());
  w->SetSampleRate(24000);
  w->UnlockBuffer();
  return device.Flush() == 0 && w->IsCached() ? slot : -1;
}

class SoundDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolwriters::DiscFolderWriter disc;
    addSoundModule(disc);
    addDiscFiles(disc);
    mounted = std::make_unique<MountedDisc>(disc);
    server = std::make_unique<SoundServerOnDisc>();
    ASSERT_TRUE(server->loaded);
    hostSpuSetOutput([this](const int16_t* frames, int count) {
      pcm.insert(pcm.end(), frames, frames + 2 * count);
    });
    device = std::make_unique<VISoundDevice>();
    ASSERT_EQ(device->Init(), 0);
    ASSERT_EQ(device->Connect(), 0);
  }

  // What else a test's disc holds beside the sound server.
  virtual void addDiscFiles(toolwriters::DiscFolderWriter&) {}

  void TearDown() override {
    device.reset();
    hostSpuSetOutput({});
    server.reset();
  }

  // A wave of the given sine tone in a new slot, uploaded unless told not to.
  int makeWave(int channels = 1, size_t frames = 2800, bool loop = false, int rate = 24000,
               bool upload = true) {
    const int slot = device->CreateSound(VISound::WAVE, 1);
    if (slot < 0) return slot;
    VIWave* w = device->Sound(slot)->AsWave();
    if (w->Create(device.get(), channels, 4, static_cast<int>(frames), loop ? 1 : 0) < 0) return -1;
    std::vector<uint8_t> blocks;
    for (int c = 0; c < w->ChannelCount(); ++c) {
      std::vector<uint8_t> one =
          toolwriters::adpcmEncode(toolwriters::sineTone(440.0 * (c + 1), rate, frames, 12000), loop);
      one.resize(static_cast<size_t>(w->GetDataSize() / w->ChannelCount()));
      blocks.insert(blocks.end(), one.begin(), one.end());
    }
    uint8_t* data = nullptr;
    EXPECT_EQ(w->LockBuffer(&data), 0);
    std::memcpy(data, blocks.data(), blocks.size());
    w->SetSampleRate(rate);
    EXPECT_EQ(w->UnlockBuffer(), 0);
    if (upload) {
      EXPECT_EQ(device->Flush(), 0);
    }
    return slot;
  }

  // Renders this many output frames and returns the largest absolute sample.
  int render(int frames) {
    pcm.clear();
    hostSpuRenderFrames(frames);
    int peak = 0;
    for (int16_t s : pcm) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
  }

  std::unique_ptr<MountedDisc> mounted;
  std::unique_ptr<SoundServerOnDisc> server;
  std::unique_ptr<VISoundDevice> device;
  std::vector<int16_t> pcm;
};
