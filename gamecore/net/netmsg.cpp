// Message and packet channels: see netmsg.h.
#include "gamecore/net/netmsg.h"

#include <algorithm>
#include <cstring>

#include "gamecore/net/byteorder.h"
#include "gamecore/net/net.h"
#include "platform/log.h"
#include "platform/net/net.h"

#define NET_CHECK(expr, value) \
  ((expr) ? (void)0 : hostAssertFailed(#expr, __FILE__, __LINE__, nullptr, static_cast<int>(value)))

netHandler msgHandler[kNetMessageChannels];
netHandler pktHandler[kNetPacketChannels];
int32_t msgBufferSent = 0;

namespace {

int registerIn(netHandler* slots, int count, netHandler handler) {
  for (int i = 0; i < count; ++i)
    if (slots[i] == handler) return i;
  for (int i = 0; i < count; ++i) {
    if (!slots[i]) {
      slots[i] = handler;
      return i;
    }
  }
  // Every console must register the same handlers in the same order; more
  // than the table holds is a programming error.
  NET_CHECK(!"a free handler slot", count);
  return -1;
}

int deliveringFrom = -1;

int ringIndex(int i) { return i & kNetMessageRingMask; }

// Whether partner n's frame table holds frame f.
netFrameRecord* frameRecord(int n, int f) {
  netFrameRecord& rec = partners[n].frames[f & (kNetFrameWindow - 1)];
  return rec.frame == f ? &rec : nullptr;
}

// Ring bytes of partner n still needed: from the first message byte of the
// oldest frame in from..to that carries messages up to the write index; when
// no such frame is in the table, from `rest` (the local ring's queued but
// unattached bytes; the write index itself for a remote ring).
int liveBytes(int n, int from, int to, int rest) {
  const netPartner& p = partners[n];
  int tail = rest;
  for (int f = std::max(from, to - (kNetFrameWindow - 1)); f <= to; ++f) {
    const netFrameRecord* rec = frameRecord(n, f);
    if (rec && rec->msgCount > 0) {
      tail = rec->msgStart;
      break;
    }
  }
  return ringIndex(p.msgWrite - tail);
}

// The oldest frame of ours that someone may still need: not yet executed
// here, or not yet confirmed or executed by a partner still in the game (a
// partner's copy of our ring must never hold more than ours does).
int oldestLocalFrameNeeded() {
  int oldest = trueNetFrameNm;
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
    const netPartner& p = partners[n];
    if (p.local || p.disconnected || p.dropped) continue;
    oldest = std::min({oldest, p.firstFrameToSend, p.realFrame});
  }
  return oldest;
}


}  // namespace

int netRegisterMessageHandler(netHandler handler) {
  return registerIn(msgHandler, kNetMessageChannels, handler);
}

int netRegisterPacketHandler(netHandler handler) { return registerIn(pktHandler, kNetPacketChannels, handler); }

void netResetHandlers() {
  std::fill(std::begin(msgHandler), std::end(msgHandler), nullptr);
  std::fill(std::begin(pktHandler), std::end(pktHandler), nullptr);
}

void netSendMessage(int channel, unsigned char* data, int len) {
  NET_CHECK(channel >= 0 && channel < kNetMessageChannels, channel);
  NET_CHECK(len >= 0 && len <= kNetMaxMessageBytes, len);
  if (!netNetworkMode) {
    if (msgHandler[channel]) msgHandler[channel](data, len);
    return;
  }
  // A frame carries at most 255 message bytes, headers included: a longer
  // message could never leave the queue and would hold back every later one.
  if (len + 2 > kNetMaxFrameMessageBytes) {
    hostPrintf("netSendMessage: %d bytes on channel %d do not fit a frame\n", len, channel);
    return;
  }
  const int local = netGetLocalPlayerNm(0);
  if (local < 0) return;  // no player of ours takes part: nothing to attach it to
  netPartner& p = partners[local];
  // Never write over bytes a frame still needs: one byte stays free so that a
  // full ring cannot look empty.
  if (len + 2 > netMessageRingRoom(local)) {
    hostPrintf("netSendMessage: no room for %d bytes on channel %d\n", len, channel);
    return;
  }
  const int w = p.msgWrite;
  p.msgRing[ringIndex(w)] = static_cast<uint8_t>(channel);
  p.msgRing[ringIndex(w + 1)] = static_cast<uint8_t>(len);
  for (int i = 0; i < len; ++i) p.msgRing[ringIndex(w + 2 + i)] = data[i];
  p.msgWrite = ringIndex(w + len + 2);
}

void netAttachMessages() {
  const int local = netGetLocalPlayerNm(0);
  if (local < 0) return;
  netPartner& p = partners[local];
  if (!(localNetSentFrameNm + 1 < localNetFrameNm) || p.msgWrite == msgBufferSent) return;
  const int target = std::max(localNetSentFrameNm + 1, trueNetFrameNm);
  netFrameRecord* rec = frameRecord(local, target);
  if (!rec) return;
  // A frame carries at most 255 message bytes (its count is one byte): whole
  // messages that no longer fit wait for a later frame.
  const int queued = ringIndex(p.msgWrite - msgBufferSent);
  int take = 0;
  while (take < queued) {
    const int size = 2 + p.msgRing[ringIndex(msgBufferSent + take + 1)];
    if (rec->msgCount + take + size > kNetMaxFrameMessageBytes) break;
    take += size;
  }
  if (take == 0) return;
  if (rec->msgCount == 0) rec->msgStart = msgBufferSent;
  rec->msgCount += take;
  msgBufferSent = ringIndex(msgBufferSent + take);
}

int netWriteMessageTrailer(int source, int first, int last, uint8_t* out, int room) {
  const netPartner& p = partners[source];
  int used = 0;
  for (int f = first; f <= last; ++f) {
    const netFrameRecord& rec = p.frames[f & (kNetFrameWindow - 1)];
    if (rec.frame != f || rec.msgCount == 0) continue;
    if (used + 2 + rec.msgCount > room) return -1;
    out[used++] = static_cast<uint8_t>(last - f);
    out[used++] = static_cast<uint8_t>(rec.msgCount);
    for (int i = 0; i < rec.msgCount; ++i) out[used++] = p.msgRing[ringIndex(rec.msgStart + i)];
  }
  return used;
}

int netMessageRingRoom(int n) {
  const netPartner& p = partners[n];
  const int live = p.local ? liveBytes(n, oldestLocalFrameNeeded(), localNetFrameNm - 1, msgBufferSent)
                           : liveBytes(n, trueNetFrameNm, p.lastReceivedFrame, p.msgWrite);
  return kNetMessageRingBytes - 1 - live;
}

namespace {

// Whether a received entry for frame f would be taken in: a frame held and
// not yet executed, without messages so far.
bool entryWanted(int source, int f, int count, int firstNew, int last) {
  if (count == 0 || f < trueNetFrameNm) return false;
  if (f >= firstNew && f <= last) return true;
  const netFrameRecord* rec = frameRecord(source, f);
  return rec && rec->msgCount == 0;
}

}  // namespace

int netTrailerBytesWanted(int source, int last, int firstNew, const uint8_t* data, int length) {
  int at = 0;
  int wanted = 0;
  while (at + 2 <= length) {
    const int f = last - data[at];
    const int count = data[at + 1];
    if (at + 2 + count > length) break;
    at += 2 + count;
    if (entryWanted(source, f, count, firstNew, last)) wanted += count;
  }
  return wanted;
}

int netReadMessageTrailer(int source, int last, const uint8_t* data, int length) {
  netPartner& p = partners[source];
  int at = 0;
  int taken = 0;
  while (at + 2 <= length) {
    const int f = last - data[at];
    const int count = data[at + 1];
    const uint8_t* bytes = data + at + 2;
    if (at + 2 + count > length) break;  // cut short: the rest cannot be trusted
    at += 2 + count;
    netFrameRecord* rec = frameRecord(source, f);
    // Not held, executed already, or taken in before.
    if (!rec || rec->msgCount != 0 || count == 0 || f < trueNetFrameNm) continue;
    // The bytes of frames not yet delivered are never written over.
    if (count > netMessageRingRoom(source)) break;
    rec->msgStart = p.msgWrite;
    rec->msgCount = count;
    for (int i = 0; i < count; ++i) p.msgRing[ringIndex(p.msgWrite + i)] = bytes[i];
    p.msgWrite = ringIndex(p.msgWrite + count);
    ++taken;
  }
  return taken;
}

int netMessageSender() { return deliveringFrom; }

void netDeliverMessages(int frame) {
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) netDeliverPartnerMessages(n, frame);
}

void netDeliverPartnerMessages(int n, int frame) {
  if (n < 0 || n >= nmPartners || n >= kNetMaxPartners) return;
  const netPartner& p = partners[n];
  if (p.disconnected) return;
  const netFrameRecord* rec = frameRecord(n, frame);
  if (!rec || rec->msgCount == 0) return;
  int s = rec->msgStart;
  int left = rec->msgCount;
  // A message that claims more bytes than its frame holds came broken from
  // the network: the frame's remaining bytes are not handed on.
  while (left >= 2) {
    const int channel = p.msgRing[ringIndex(s)];
    const int len = p.msgRing[ringIndex(s + 1)];
    if (len + 2 > left) break;
    unsigned char buffer[kNetMaxMessageBytes + 1];
    for (int i = 0; i < len; ++i) buffer[i] = p.msgRing[ringIndex(s + 2 + i)];
    deliveringFrom = n;
    if (channel < kNetMessageChannels && msgHandler[channel]) msgHandler[channel](buffer, len);
    deliveringFrom = -1;
    s = ringIndex(s + len + 2);
    left -= len + 2;
  }
}

void netSendPacket(int channel, int mask, unsigned char* data, int len) {
  if (!netNetworkMode) return;
  NET_CHECK(channel >= 0 && channel < kNetPacketChannels, channel);
  NET_CHECK(len >= 0 && len + 4 <= kNetMaxDatagramBytes, len);
  uint8_t datagram[kNetMaxDatagramBytes];
  netPutLE32(datagram, kNetPacketKindBase + static_cast<uint32_t>(channel));
  if (len > 0) std::memcpy(datagram + 4, data, static_cast<size_t>(len));
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
    if (!(mask & (1 << n))) continue;
    const netPartner& p = partners[n];
    if (p.local) {
      if (pktHandler[channel]) pktHandler[channel](data, len);
    } else if (!p.disconnected && broadcastConnection >= 0) {
      hostNet().sendTo(broadcastConnection, datagram, len + 4, 0, netPartnerAddress(n), p.port, kNetSendTimeoutMs);
    }
  }
}

bool netDispatchPacket(const uint8_t* datagram, int length) {
  if (length < 4) return false;
  const uint32_t kind = netGetLE32(datagram);
  if (kind < kNetPacketKindBase || kind >= kNetPacketKindBase + kNetPacketChannels) return false;
  const int channel = static_cast<int>(kind - kNetPacketKindBase);
  if (pktHandler[channel]) {
    // Handlers take a writable buffer; the received bytes stay untouched.
    unsigned char payload[kNetMaxDatagramBytes];
    const int len = std::min(length - 4, kNetMaxDatagramBytes);
    std::memcpy(payload, datagram + 4, static_cast<size_t>(len));
    pktHandler[channel](payload, len);
  }
  return true;
}
