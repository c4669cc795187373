// Network play: everything that arrives on the game socket from the other
// consoles, taken in as a game step takes it in (control packets coded and
// uncoded with their check records and message trailers, drop lists,
// dropped notices, voice and other packet channels), with the messages of
// completed frames handed to their handlers and voice mixed.
//
// Input: one byte of set-up (bits 0-1: this console's player number; bits
// 2-3: the players beyond two; bits 4-5: which other console sends first),
// then the datagrams, each a 16-bit length and the bytes. Datagram i comes
// from the other consoles in turn.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "fuzz/netplay.h"

FUZZ_TARGET(net_packets) {
  FuzzInput in(data, size);
  const uint8_t setup = in.u8();
  std::vector<std::vector<uint8_t>> datagrams;
  while (!in.empty() && datagrams.size() < 64) datagrams.push_back(in.piece());
  fuzzMustNotStop([&] {
    FuzzNetPlay game(setup & 3, 2 + ((setup >> 2) & 3));
    for (size_t i = 0; i < datagrams.size(); ++i) {
      game.from(game.other(static_cast<int>(i) + (setup >> 4)), datagrams[i]);
      game.receive();
    }
    for (int i = 0; i < 4; ++i) game.receive();
  });
  return 0;
}

FUZZ_SEEDS(net_packets) {
  std::vector<FuzzSeed> seeds;
  // A partner's packets to this console: player 1 of two, player 2 of four.
  const struct {
    const char* name;
    uint8_t setup;
    int sender, local, count;
  } games[] = {{"two-players", 0x01, 0, 1, 2}, {"four-players", 0x0A, 0, 2, 4}};
  for (const auto& g : games) {
    FuzzInputWriter w;
    w.u8(g.setup);
    for (const auto& d : fuzzNetPartnerDatagrams(g.sender, g.local, g.count)) w.piece(d);
    seeds.push_back({g.name, w.out});
  }
  return seeds;
}
