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
#include "platform/iop/iop_memory.h"
#include "platform/iop/iop_modules.h"
#include "platform/iop/iop_rpc.h"
#include "platform/kernel.h"
#include "platform/mainmem.h"
#include "platform/sound/spu.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "tests/gamecore/kernel/engine_fixture.h"
#include "tests/gamecore/sound/sound_state.h"
#include "tests/support/disc_fixture.h"
#include "tools/writers/sound/adpcm.h"
#include "tools/writers/graphics/anim_writer.h"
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
