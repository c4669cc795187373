// Delivers one message on a game channel as if partner `from` had sent it in
// frame 9: the channel targets feed the fuzzer's bytes through the same
// delivery path the lockstep uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"

inline void fuzzDeliverOnChannel(int from, int handle, const std::vector<uint8_t>& m) {
  netPartner& p = partners[from];
  if (p.disconnected) return;
  p.msgRing[0] = static_cast<uint8_t>(handle);
  p.msgRing[1] = static_cast<uint8_t>(m.size());
  if (!m.empty()) std::memcpy(p.msgRing + 2, m.data(), m.size());
  netFrameRecord& rec = p.frames[9 & (kNetFrameWindow - 1)];
  rec.frame = 9;
  rec.msgStart = 0;
  rec.msgCount = static_cast<int>(m.size()) + 2;
  netDeliverMessages(9);
  rec.msgCount = 0;
}
