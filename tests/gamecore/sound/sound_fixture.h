// Sound tests run on the game's main thread on the virtual clock, with the
// stream server started as the module table starts it, a heap in main memory
// for the lumps, the sound processor's output captured and every batch the
// library ran recorded by frame.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gamecore/kernel/cd.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/animsound.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/sound/sound.h"
#include "platform/iop_memory.h"
#include "platform/iop_modules.h"
#include "platform/iop_rpc.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "platform/spu.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "standins/objects.h"
#include "standins/world.h"
#include "tests/gamecore/kernel/engine_fixture.h"
#include "tests/support/disc_fixture.h"
#include "tools/writers/adpcm.h"
#include "tools/writers/anim_writer.h"
#include "tools/writers/lump_writer.h"

// A sound sequence resource: one bone at rest, its length in frames, its
// sound group, sample names and events {frame, sound number}.
struct SeqEvent {
  int32_t frame;
  int16_t sound;
  int8_t randomGroup = 0;
};
inline toolwriters::Bytes sequenceAnm(int length, int group, const std::vector<std::string>& names,
                                      const std::vector<SeqEvent>& events) {
  toolwriters::AnimWriter w(1, length);
  w.setSoundGroup(static_cast<uint8_t>(group));
  for (const std::string& n : names) w.addSoundName(n);
  for (const SeqEvent& e : events) {
    toolwriters::AnimSoundEvent ev;
    ev.frame = e.frame;
    ev.sound = e.sound;
    ev.randomGroup = e.randomGroup;
    w.addSoundEvent(ev);
  }
  return w.build();
}

// Puts every piece of the sound manager's state back to how the program
// starts.
inline void resetSoundState() {
  nmSounds = 0;
  for (auto& c : channelInfo) c = channelInfoEntry{};
  nextChannel = 0;
  for (auto& d : delaySoundList) d = delaySound{};
  nmBatchCommands = 0;
  kons[0] = kons[1] = koffs[0] = koffs[1] = 0;
  soundSfxVolume = soundMusicVolume = 1.0f;
  soundStereoEnable = 1;
  soundFrameNm = 0;
  frameNm = 1000;  // a level well under way: the pause flag alone pauses it
  coreLoading = 0;
  disableSoundPlaying = 0;
  paused = 0;
  sequenceInProgress = -1;
  sequenceVolume = 1.0f;
  batchIopBuffer = IOPbuffer = 0;
  for (uint32_t& a : streamAllocation) a = 0;
  nmAllocations = 0;
  gCd = HostRpcClient{};
  for (auto& s : sequence) {
    animInitState(&s.state);
    s.link.first = nullptr;  // the node pool starts again with the test
    s.counter = 0;
  }
  seqIdSpinner = 0;
  for (auto& s : stream) s = streamRecord{};
  streamBufferSize[0] = 307200;
  streamBufferSize[1] = 4096;
  streamBufferSize[2] = 122880;
  streamVolume[0] = streamVolume[1] = streamVolume[2] = 1.0f;
  musicDuckAmount = 1.0f;
  desiredMusicDuckAmount = 0.0f;
  loadDone = 1;
  loadInProgress = loadVoice = loadAmount = preloadAmount = 0;
  nmAmbientGroups = 0;
  effectsBufferSize = 0;
  gamePause = 0;
  worldCameraPos = {0, 0, 0};
  worldCameraMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
  eRandState = 12345;
  language = 0;
  std::memset(&levelName, 0, sizeof levelName);
}

class SoundRun : public EngineRun {
 protected:
  static constexpr uint32_t kHeapAt = 0x800000;
  static constexpr int kHeapSize = 0x1000000;

  void SetUp() override {
    EngineRun::SetUp();
    hostIopReset();
    hostSpuReset();
    memInit(hostMainMemPointer(kHeapAt), kHeapSize);
    listInit();
    animInit();
    animFrame();  // the group volume factors (the drawn-frame counter is a multiple of 16)
    resetSoundState();
    hostSpuSetOutput([this](const int16_t* f, int n) { pcm.insert(pcm.end(), f, f + 2 * n); });
    hostSoundObserveBatches([this](const HostSoundBatchRecord* r, int n) {
      if (static_cast<int>(batches.size()) <= soundFrameNm) batches.resize(soundFrameNm + 1);
      batches[soundFrameNm].insert(batches[soundFrameNm].end(), r, r + n);
    });
    // The stream server's module image, which the start-up loads from there.
    resetDisc();
  }

  void TearDown() override {
    hostSoundObserveBatches(nullptr);
    hostSpuSetOutput(nullptr);
    mounted.reset();
    EngineRun::TearDown();
  }

  // Runs body on the game's main thread after the sound start-up, and the
  // sound system's sleep after it.
  void run(const std::function<void()>& body, float volume = 1.0f) {
    if (!mounted) mount();
    ASSERT_GE(hostIopLoadModule("cdrom0:\\QV\\0MOD\\HELLO.IRX;1", 0, nullptr), 0);
    EngineRun::run([&] {
      if (mounted) cdInit();
      soundInit(volume);
      body();
      cdClear();
      lumpClear(0x7FFFFFFF);
      soundSleep();
    });
  }

  // One pass of the game loop as far as sound is concerned: a field of time.
  void frame() {
    soundFrame();
    cdProcess();
    hostClockAdvance(kHostFieldNanos);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  void addLump(const std::string& name, const toolwriters::LumpWriter& w) {
    disc.addFile("QV/DATA/" + name, w.build());
  }
  void addFile(const std::string& name, toolwriters::Bytes data) { disc.addFile("QV/DATA/" + name, std::move(data)); }
  // A fresh disc holding only the stream server's module.
  void resetDisc() {
    mounted.reset();
    disc = toolwriters::DiscFolderWriter();
    disc.addFile("QV/0MOD/HELLO.IRX", toolwriters::Bytes{'i', 'r', 'x'});
  }
  void mount() {
    mounted.reset();
    mounted = std::make_unique<MountedDisc>(disc);
  }

  // The records a frame sent, of one kind and entry.
  std::vector<uint32_t> sent(int frameNm, uint16_t kind, uint16_t entry) const {
    std::vector<uint32_t> v;
    if (frameNm < 0 || frameNm >= static_cast<int>(batches.size())) return v;
    for (const HostSoundBatchRecord& r : batches[frameNm])
      if (r.kind == kind && r.entry == entry) v.push_back(r.value);
    return v;
  }
  // Register entry of a voice register for a channel.
  static uint16_t entryOf(uint16_t reg, int channel) {
    return static_cast<uint16_t>(reg + channelVoiceInfo[channel].voice * 2 + channelVoiceInfo[channel].core);
  }

  // The output frame at which the clock now stands.
  static long nowFrame() { return static_cast<long>(hostClockNanos() / 20'000'000 * kHostSpuFieldFrames); }

  toolwriters::DiscFolderWriter disc;
  std::unique_ptr<MountedDisc> mounted;
  std::vector<int16_t> pcm;
  std::vector<std::vector<HostSoundBatchRecord>> batches;
};
