// Drops and kicks: see drop.h.
#include "gamecore/net/drop.h"

#include <algorithm>
#include <cstring>

#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/byteorder.h"
#include "gamecore/net/lockstep.h"
#include "gamecore/net/net.h"
#include "platform/net/net.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/player.h"
#include "gamecore/ui/hudmsg.h"

// Takes a player out of a running lockstep game in stages. The host marks a silent or kicked
// player as dropped and repeats a drop list until each remaining console has answered. It then
// fixes the drop frame and passes on the frames others may still need. kickState holds the host's
// stage, while dropped and dropFrame in partners carry the result per player. Disconnecting and
// killing wait for the frame that equals dropFrame, so they must be called for each frame in turn.
netKickState kickState = {};

namespace {

constexpr int kNoticeEvery = 10;
constexpr int kNoticeSteps = 100;
constexpr int kExitMessageFrames = 250;
constexpr uint32_t kBusy = 0x400000;
constexpr float kDropDamage = 1000000.0f;
constexpr int kDropDamageFlags = 0x20000040;

bool isPartner(int n) { return n >= 0 && n < nmPartners && n < kNetMaxPartners; }
// dropped stays nonzero after the drop is settled (1, then 2), so a player passes this test no
// second time.
bool isRemaining(const netPartner& p) { return !p.local && !p.disconnected && !p.dropped; }
bool isHost() { return netGetLocalPlayerNm(0) == 0; }


void sendTo(int n, const uint8_t* data, int length) {
  if (broadcastConnection < 0) return;
  hostNet().sendTo(broadcastConnection, data, length, 0, netPartnerAddress(n), partners[n].port, kNetSendTimeoutMs);
}

void startDrop(int n) {
  partners[n].dropped = 1;
  partners[n].dropFrame = -1;
  // Clears the answered flags as well, so a drop that begins during another one makes each console
  // answer the new list.
  kickState = netKickState{};
  kickState.state = 1;
}

// Player d's newest held frames (at most 41) go uncoded to console j.
void sendDroppedFrames(int j, int d) {
  const int last = partners[d].lastReceivedFrame;
  if (last < 1) return;
  // Frame numbers start at 1: with 100 as the last frame the range is 60 to 100, with 10 it is cut
  // to 1 to 10.
  const int first = std::max(last - kNetDroppedFrames, 1);
  sendControlPacket(j, first, last, kNetKindDroppedFrames, d, CCompress{}, true);
}

bool fromHost(const HostInetAddress& from, int port) {
  return nmPartners > 0 && hostInetAddressEqual(from, netPartnerAddress(0)) && port == partners[0].port;
}

}  // namespace

void netKickPlayer(int n) {
  if (!netNetworkMode || !isHost() || !isPartner(n) || !isRemaining(partners[n])) return;
  startDrop(n);
  // A nonzero count starts the notices to the kicked console. A drop for silence does not set it.
  partners[n].dropNoticeCount = 1;
}

void netSendDropNotices() {
  uint8_t notice[4];
  netPutLE32(notice, kNetKindDroppedNotice);
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
    netPartner& p = partners[n];
    if (p.dropNoticeCount == 0) continue;
    // From 1, the tenth call sees 10 and sends the first notice. The call that sees 100 sends the
    // tenth and resets the count, which ends the series.
    const int before = p.dropNoticeCount++;
    if (p.dropNoticeCount > kNoticeSteps) p.dropNoticeCount = 0;
    if (before % kNoticeEvery == 0) sendTo(n, notice, 4);
  }
}

void netHostDropStep() {
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
    netPartner& p = partners[n];
    if (!isRemaining(p)) continue;
    // Tested before it is raised: a count left to run from 0 reaches 751 after 751 calls, and the
    // next call starts the drop.
    if (p.silenceCount >= kNetSilenceDrop) {
      startDrop(n);
    } else {
      ++p.silenceCount;
    }
  }
  if (kickState.state == 0 || drawFrameNm % kNetDropResend != 0) return;

  if (kickState.state == 1) {
    uint8_t list[8];
    // One bit per player number: players 1 and 3 give 0xA. Players already settled (dropped is 2)
    // are not listed again.
    uint32_t mask = 0;
    for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n)
      if (partners[n].dropped == 1) mask |= 1u << n;
    netPutLE32(list, kNetKindDropList);
    netPutLE32(list + 4, mask);
    bool sent = false;
    for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
      if (!isRemaining(partners[n]) || kickState.answered[n]) continue;
      sendTo(n, list, 8);
      sent = true;
    }
    // With no answer outstanding, the frames held here stand for everyone's. The drop frame is the
    // one after the last: 500 held gives 501.
    if (!sent) {
      for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n)
        if (partners[n].dropped) partners[n].dropFrame = partners[n].lastReceivedFrame + 1;
      kickState.state = 2;
    }
    return;
  }

  bool sent = false;
  for (int j = 0; j < nmPartners && j < kNetMaxPartners; ++j) {
    if (!isRemaining(partners[j])) continue;
    for (int d = 0; d < nmPartners && d < kNetMaxPartners; ++d) {
      const netPartner& dropped = partners[d];
      if (dropped.dropped != 1 || dropped.local) continue;
      // A console that has not passed the drop frame may still lack some of these frames, so they
      // are repeated until it has.
      if (dropped.dropFrame >= partners[j].realFrame) {
        sendDroppedFrames(j, d);
        sent = true;
      }
    }
  }
  // Nobody needs the frames now. Moving to 2 keeps the player dropped but ends the listing and
  // forwarding.
  if (!sent) {
    for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n)
      if (partners[n].dropped == 1) partners[n].dropped = 2;
    kickState.state = 0;
  }
}

void netReceiveDropList(const uint8_t* datagram, int length, const HostInetAddress& from, int port) {
  if (length < 8 || !fromHost(from, port) || isHost()) return;
  const uint32_t mask = netGetLE32(datagram + 4);
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
    if (!(mask & (1u << n)) || partners[n].local) continue;
    partners[n].dropped = 1;
    partners[n].dropFrame = -1;
  }
  // The answer covers each dropped player, so a repeated list brings the frames again if an
  // earlier answer was lost.
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
    const netPartner& p = partners[n];
    if (p.dropped && !p.local && !p.disconnected) sendDroppedFrames(0, n);
  }
}

void netReceiveDroppedNotice(const HostInetAddress& from, int port) {
  if (fromHost(from, port)) netKickedOut = 1;
}

void netMarkDropAnswered(int console) {
  if (console >= 0 && console < kNetMaxPartners) kickState.answered[console] = 1;
}

void netDisconnectDroppedPlayers() {
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
    netPartner& p = partners[n];
    if (!p.dropped || p.disconnected || p.dropFrame != trueNetFrameNm) continue;
    p.disconnected = 1;
    unsigned short line[128];
    int k = 0;
    // The cast to unsigned char keeps codes from 128 up from being sign-extended. The loop below
    // stops at 127 to leave room for the terminator.
    for (int i = 0; player[n].name[i] && i < 31 && k < 64; ++i) line[k++] = static_cast<unsigned char>(player[n].name[i]);
    line[k++] = ' ';
    const unsigned short* exit = textGetString("netMessagePlayerExit");
    for (int i = 0; exit && exit[i] && k < 127; ++i) line[k++] = exit[i];
    line[k] = 0;
    hudSetInfoMessage(line, kExitMessageFrames, -1, 0);
  }
}

void netKillDroppedPlayers(int realFrame) {
  for (int n = 0; n < nmPartners && n < kNetMaxPartners; ++n) {
    const netPartner& p = partners[n];
    if (!p.dropped || p.dropFrame != realFrame) continue;
    Player* object = playerGetObject(n);
    if (!object) continue;
    object->flags &= ~kBusy;
    object->msg_hurt(kDropDamage, nullptr, kDropDamageFlags);
    object->playerDamageHandler();
  }
}
