// Network play's voice packets: four 33-byte GSM frames and the sender's
// player number, queued in each sender's jitter buffer and decoded and mixed
// into the headset's output.
//
// Input: the packets, each a 16-bit length and the bytes (a packet must be
// whole to be taken). After each, the headset is given a block of silence to
// record and voice chat runs a step, decoding and mixing what is due.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/netplay.h"
#include "gamecore/net/comm.h"
#include "platform/sound/headset.h"

FUZZ_TARGET(net_voice) {
  FuzzInput in(data, size);
  std::vector<std::vector<uint8_t>> packets;
  while (!in.empty() && packets.size() < 64) packets.push_back(in.piece());
  fuzzMustNotStop([&] {
    FuzzNetPlay game(0, 4);
    const std::vector<int16_t> silence(kCommBlockSamples, 0);
    for (auto& p : packets) {
      commHandler(p.data(), static_cast<int>(p.size()));
      for (int i = 0; i < 3; ++i) {
        hostAudCapture(silence.data(), static_cast<int>(silence.size()));
        commProcess();
      }
    }
    hostAudTakePlayed();
  });
  return 0;
}

FUZZ_SEEDS(net_voice) {
  // What a partner's voice packet holds: GSM frames of a tone, the sender.
  std::vector<uint8_t> packet;
  for (const auto& d : fuzzNetPartnerDatagrams(1, 0, 2))
    if (d.size() == 4 + kCommPacketBytes) packet.assign(d.begin() + 4, d.end());
  FuzzInputWriter w;
  for (int i = 0; i < 6; ++i) {
    packet[kCommPacketBytes - 1] = static_cast<uint8_t>(1 + i % 3);
    packet[i * 5 % 132] ^= 0x5A;
    w.piece(packet);
  }
  return {{"three-speakers", w.out}};
}
