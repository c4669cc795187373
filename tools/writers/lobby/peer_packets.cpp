#include "tools/writers/lobby/peer_packets.h"

namespace toolwriters {

namespace {

void putField(Bytes& out, const std::string& text) {
  for (size_t i = 0; i < 24; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

void putPlayer(Bytes& out, const PeerPlayer& p) {
  putField(out, p.name);
  putField(out, p.className);
  putU32(out, static_cast<uint32_t>(p.level));
}

}  // namespace

Bytes peerControl(int32_t kind) {
  Bytes out;
  putU32(out, static_cast<uint32_t>(kind));
  return out;
}

Bytes peerPing(int32_t kind, const std::string& lanText, const std::string& counts,
               const std::vector<PeerPlayer>& players) {
  Bytes out;
  putU32(out, static_cast<uint32_t>(kind));
  putField(out, lanText);
  for (size_t i = 0; i < 4; ++i) out.push_back(i < counts.size() ? static_cast<uint8_t>(counts[i]) : 0);
  for (size_t i = 0; i < 4; ++i) putPlayer(out, i < players.size() ? players[i] : PeerPlayer{});
  out.resize(256, 0);
  return out;
}

Bytes peerReport(int32_t kind, const std::string& lanText, const std::string& publicText, int32_t publicPort,
                 const PeerPlayer& player) {
  Bytes out;
  putU32(out, static_cast<uint32_t>(kind));
  putField(out, lanText);
  putField(out, publicText);
  putU32(out, static_cast<uint32_t>(publicPort));
  putPlayer(out, player);
  return out;
}

Bytes peerStart(int32_t count, const std::vector<PeerStartEntry>& entries, int32_t index) {
  Bytes out;
  putU32(out, 9);
  putU32(out, static_cast<uint32_t>(count));
  auto entry = [&](size_t i) { return i < entries.size() ? entries[i] : PeerStartEntry{"", 0, "", 0}; };
  for (size_t i = 0; i < 4; ++i) putField(out, entry(i).publicText);
  for (size_t i = 0; i < 4; ++i) putU32(out, static_cast<uint32_t>(entry(i).publicPort));
  for (size_t i = 0; i < 4; ++i) putField(out, entry(i).lanText);
  for (size_t i = 0; i < 4; ++i) putU32(out, static_cast<uint32_t>(entry(i).localPort));
  putU32(out, static_cast<uint32_t>(index));
  return out;
}

}  // namespace toolwriters
