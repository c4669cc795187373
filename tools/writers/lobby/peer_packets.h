// The packets consoles exchange before a network game, written byte by byte
// for fixtures and fuzz seeds: little-endian 32-bit fields, texts in
// NUL-padded 24-byte fields (a longer text fills its field without a NUL,
// which lets a fixture make an unterminated one).
#pragma once

#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

struct PeerPlayer {
  std::string name, className;
  int32_t level = 0;
};

// 4 bytes: kind 13 (not in a game) or 14 (removed).
Bytes peerControl(int32_t kind);
// 256 bytes: kind 7, 8 or 10; the host's LAN text (kind 7); "n/m" counts;
// up to four players.
Bytes peerPing(int32_t kind, const std::string& lanText, const std::string& counts,
               const std::vector<PeerPlayer>& players);
// 108 bytes: kind 11 or 12, LAN text, public text and port, the player.
Bytes peerReport(int32_t kind, const std::string& lanText, const std::string& publicText, int32_t publicPort,
                 const PeerPlayer& player);
// 236 bytes: kind 9, the count, public texts and ports, LAN texts and
// ports of up to four players, and the receiver's index.
struct PeerStartEntry {
  std::string publicText;
  int32_t publicPort = 0;
  std::string lanText;
  int32_t localPort = 3000;
};
Bytes peerStart(int32_t count, const std::vector<PeerStartEntry>& entries, int32_t index);

}  // namespace toolwriters
