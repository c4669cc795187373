// Network play as the fuzz targets drive it: this console and up to three
// partners on the in-memory wire, the fuzzer writing what the partners send.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/net/hostsock.h"
#include "platform/net/net_wire.h"

class FuzzNetPlay {
 public:
  // A network game of `count` players (2 to 4) in which this console plays
  // `local`: the module's state as a game start leaves it, every player at
  // its own address, the voice and chat channels registered as the game
  // registers them, and a headset plugged in so that voice is mixed.
  FuzzNetPlay(int local, int count);
  ~FuzzNetPlay();
  FuzzNetPlay(const FuzzNetPlay&) = delete;
  FuzzNetPlay& operator=(const FuzzNetPlay&) = delete;

  static HostInetAddress address(int player);
  int local() const { return local_; }
  int count() const { return count_; }
  // The player index of the i-th other console (i taken modulo their number).
  int other(int i) const;

  // A datagram from `player`'s game port to this console's game socket.
  void from(int player, const std::vector<uint8_t>& datagram);
  // What reached `player`'s game port since the last call (what this
  // console sent there).
  std::vector<std::vector<uint8_t>> sentTo(int player);
  // The game's receive side of a step: the socket emptied, the messages of
  // every frame that every partner now holds delivered, voice mixed and the
  // chat lines aged.
  void receive();

 private:
  HostWire wire_{7};
  int local_;
  int count_;
  int sockets_[4] = {-1, -1, -1, -1};
  int delivered_ = 0;  // frames whose messages went to their handlers
};

// Datagrams as partner `sender` of a game of `count` sends them to `to`:
// control packets (coded and uncoded) of some frames carrying a chat line
// and a voice status message, and a voice packet; the host of a game of
// more than two also removes its last player (a drop list and a dropped
// notice). For seeds.
std::vector<std::vector<uint8_t>> fuzzNetPartnerDatagrams(int sender, int to, int count);
