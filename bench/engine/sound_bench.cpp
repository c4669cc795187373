// The sound processor's mixer against real time: every voice of both cores
// busy (43 channel voices playing a looped sample, the stream server's five
// voices playing three streams fed from their rings), the hall reverb on.
// "realtime" is seconds of sound made per second of work.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gamecore/sound/streamserver.h"
#include "platform/iop/iop_memory.h"
#include "platform/iop/iop_modules.h"
#include "platform/iop/iop_rpc.h"
#include "platform/kernel.h"
#include "platform/sound/soundlib.h"
#include "platform/sound/spu.h"
#include "tools/writers/sound/adpcm.h"

namespace {

void call(int function, std::vector<uint32_t> words) {
  HostRpcClient client;
  hostRpcBind(&client, kStreamServerId);
  uint8_t send[16] = {}, reply[64];
  for (size_t i = 0; i < words.size(); ++i)
    for (int b = 0; b < 4; ++b) send[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  hostRpcCall(&client, function, send, sizeof send, reply, sizeof reply);
}

void BM_mixer48VoicesThreeStreamsReverb(benchmark::State& state) {
  hostKernelInit();
  hostIopReset();
  hostSpuReset();
  streamServerStart();  // the module's entry, as a load from the disc runs it
  hostSoundCommand(kSoundCmdInit);
  for (int c = 0; c < 2; ++c) {
    hostSoundCommand(kSoundCmdSetParam, 0x0980 + c, 0x3FFF);
    hostSoundCommand(kSoundCmdSetParam, 0x0A80 + c, 0x3FFF);
  }
  hostSoundCommand(kSoundCmdSetParam, 0x0D81, 0x7FFF);
  hostSoundCommand(kSoundCmdSetParam, 0x0E81, 0x7FFF);
  hostSoundCommand(kSoundCmdSetParam, 0x0800, 0x0C00);
  hostSoundCommand(kSoundCmdSetParam, 0x0801, 0x0F0F);
  // The reverb as a level sets it.
  HostSoundEffectAttr hall{1, 5, 0x3FFF, 0x3FFF, 0, 0};
  hostSoundCommand(kSoundCmdSetAddress, 0x1D01, kHostSpuMemoryBytes - 1);
  hostSoundCommand(kSoundCmdClearEffect, 1, 0, 5);
  hostSoundCommand(kSoundCmdSetEffectMode, 1, reinterpret_cast<uintptr_t>(&hall));
  hostSoundCommand(kSoundCmdSetEffectParams, 1, reinterpret_cast<uintptr_t>(&hall));
  hostSoundCommand(kSoundCmdSetSwitch, 0x1901, 0x7FFFF);
  hostSoundCommand(kSoundCmdSetSwitch, 0x1B01, 0x7FFFF);
  hostSoundCommand(kSoundCmdSetCoreAttr, kSoundCoreAttrEffectEnable | 1, 1);
  // A looping sample for the channel voices, each at its own pitch.
  std::vector<uint8_t> loop = toolwriters::adpcmEncode(toolwriters::sineTone(440, 24000, 28 * 200, 6000), true, 0);
  hostSpuWrite(0x10000, loop.data(), loop.size());
  for (int v = 0; v < 43; ++v) {
    int core = v < 24 ? 0 : 1, voice = v < 24 ? v : v - 24;
    hostSpuSetVoiceParam(core, voice, HostSpuVoiceParam::VolumeLeft, 0x0400);
    hostSpuSetVoiceParam(core, voice, HostSpuVoiceParam::VolumeRight, 0x0400);
    hostSpuSetVoiceParam(core, voice, HostSpuVoiceParam::Pitch, static_cast<uint16_t>(1500 + 97 * v));
    hostSpuSetVoiceParam(core, voice, HostSpuVoiceParam::Envelope1, 0x00FF);
    hostSpuSetVoiceParam(core, voice, HostSpuVoiceParam::Envelope2, 0x1FC0);
    hostSpuSetVoiceAddress(core, voice, HostSpuVoiceAddress::Start, 0x10000);
    hostSpuSetSwitch(core, HostSpuSwitch::KeyOn, 1u << voice);
  }
  // Three streams: stereo music, a mono one, stereo ambience, each a ring of ADPCM.
  const uint32_t ringBytes[3] = {307200, 4096, 122880};
  const int stereo[3] = {1, 0, 1};
  std::vector<int16_t> pcm = toolwriters::sineTone(330, 24000, 28 * 9600, 5000);
  std::vector<uint8_t> audio = toolwriters::streamAudio(pcm, &pcm);
  for (int s = 0; s < 3; ++s) {
    uint32_t ring = hostIopAlloc(ringBytes[s]);
    std::memcpy(hostIopPointer(ring, ringBytes[s]), audio.data(), ringBytes[s]);
    call(kStreamSrvSetRing, {static_cast<uint32_t>(s), ring, ringBytes[s]});
    call(kStreamSrvVolume, {static_cast<uint32_t>(s), 0x3FFF});
  }
  call(kStreamSrvMix, {1, 256, 256, 256});
  call(kStreamSrvReady, {});
  for (auto _ : state) {
    // Feed each stream what a field plays, as the game's feeder does.
    for (int s = 0; s < 3; ++s)
      call(kStreamSrvData, {static_cast<uint32_t>(s), stereo[s] ? 560u : 280u, 24000, static_cast<uint32_t>(stereo[s])});
    hostSpuRenderFrames(kHostSpuFieldFrames);
  }
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.02,
                                                  benchmark::Counter::kIsRate);
  hostIopReset();
  hostKernelShutdown();
}
BENCHMARK(BM_mixer48VoicesThreeStreamsReverb)->Unit(benchmark::kMicrosecond);

}  // namespace
