/*
 * Runs one console's network game against partners that are plain sockets on an in-memory wire.
 * Datagrams written from a partner's socket reach the game socket, the receive step hands their
 * messages on, and what the console sends is read back from the partners' sockets. The network
 * state is global, so only one game may exist at a time.
 */
#include "fuzz/netplay.h"

#include <algorithm>
#include <cstring>

#include "gamecore/net/comm.h"
#include "gamecore/net/compress.h"
#include "gamecore/net/drop.h"
#include "gamecore/net/lockstep.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/net/textchat.h"
#include "platform/net/net.h"
#include "platform/sound/headset.h"
#include "tests/gamecore/net/net_fixture.h"

FuzzNetPlay::FuzzNetPlay(int local, int count) : local_(local), count_(std::clamp(count, 2, 4)) {
  // Clamped again because the player index depends on the clamped count: local 5 of 9 becomes
  // player 3 of 4.
  local_ = std::clamp(local, 0, count_ - 1);
  nettest::resetNet();
  netLockstepReset();
  kickState = netKickState{};
  netKickedOut = 0;
  hostAudReset();
  wire_.install();
  nettest::resetVoiceChat();
  commSystemInit();
  commInitNet();
  textInit();
  textInitNet();
  hostAudPlug(hostAudHeadset());
  nettest::layOut(count_, local_);
  for (int n = 0; n < count_; ++n) {
    // The local slot keeps -1, which later marks it as having no partner socket.
    if (n == local_) continue;
    netSetPartnerAddress(n, address(n), kNetGamePort);
    sockets_[n] = hostNet().open(HOST_NET_UDP, address(n), kNetGamePort);
  }
  netOpenGameSocket(address(local_), kNetGamePort);
}

FuzzNetPlay::~FuzzNetPlay() {
  // The sockets close before the wire they were opened on is uninstalled.
  for (int s : sockets_)
    if (s >= 0) hostNet().close(s);
  commSystemShutdown();
  nettest::resetNet();
  wire_.uninstall();
  hostAudReset();
}

// Players share one port, so the last address byte tells them apart: 10 for player 0, 13 for
// player 3.
HostInetAddress FuzzNetPlay::address(int player) { return hostInetAddressV4(127, 0, 0, static_cast<uint8_t>(10 + player)); }

int FuzzNetPlay::other(int i) const {
  const int others = count_ - 1;
  // The second modulo brings negative i into range. With four players and local 1, i = -1 gives k
  // = 2, which skips past the local index to player 3.
  int k = ((i % others) + others) % others;
  return k >= local_ ? k + 1 : k;
}

void FuzzNetPlay::from(int player, const std::vector<uint8_t>& datagram) {
  if (player < 0 || player >= count_ || sockets_[player] < 0) return;
  hostNet().sendTo(sockets_[player], datagram.data(), static_cast<int>(datagram.size()), 0, address(local_),
                   kNetGamePort, 0);
  wire_.advance(1);
}

std::vector<std::vector<uint8_t>> FuzzNetPlay::sentTo(int player) {
  std::vector<std::vector<uint8_t>> out;
  wire_.advance(1);
  if (player < 0 || player >= 4 || sockets_[player] < 0) return out;
  uint8_t d[2048];
  for (;;) {
    HostInetAddress from{};
    int port = 0, flags = 0;
    const int n = hostNet().recvFrom(sockets_[player], d, sizeof d, &flags, &from, &port, 0);
    // Only a negative result ends the loop; an empty datagram is kept as an empty vector.
    if (n < 0) break;
    out.emplace_back(d, d + n);
  }
  return out;
}

void FuzzNetPlay::receive() {
  receivePackets();
  // Every frame that every console holds can be executed: its messages go out.
  int complete = INT32_MAX;
  // The slowest partner sets the limit, as a frame is complete only when all partners' data for it
  // is held.
  for (int n = 0; n < count_; ++n)
    if (n != local_) complete = std::min(complete, partners[n].lastReceivedFrame);
  // At most 64 frames go out per call. With 10 delivered and 90 complete, this call delivers 11 to
  // 74 and the next resumes at 75.
  for (int f = delivered_ + 1; f <= complete && f <= delivered_ + 64; ++f) netDeliverMessages(f);
  if (complete > delivered_) delivered_ = std::min(complete, delivered_ + 64);
  commProcess();
  textMessageProcess();
}

std::vector<std::vector<uint8_t>> fuzzNetPartnerDatagrams(int sender, int to, int count) {
  std::vector<std::vector<uint8_t>> out;
  FuzzNetPlay game(sender, count);
  msg line{};
  line.sender = static_cast<int8_t>(sender);
  line.cursor = kTextNoCursor;
  const char text[] = "HELLO THERE";
  line.len = static_cast<uint8_t>(sizeof text - 1);
  std::memcpy(line.text, text, sizeof text);
  // Only the used part of the line is sent: 3 bytes before the text, 11 characters and the
  // terminating zero, 15 in all.
  netSendMessage(dataHandle, reinterpret_cast<unsigned char*>(&line), 3 + line.len + 1);
  unsigned char status = 0x80 | static_cast<unsigned char>(1 << sender);
  netSendMessage(commStatusHandle, &status, 1);
  nettest::recordLocalFrames(6);
  netAttachMessages();
  sendControlPacket(to, 1, 6, kNetKindControl, sender, compLocalCompressor, false);
  sendControlPacket(to, 1, 6, kNetKindDroppedFrames, sender, compLocalCompressor, true);
  std::vector<uint8_t> voice(kCommPacketBytes, 0);
  // The packet's last byte carries the sender's index; the voice data before it stays zero.
  voice[kCommPacketBytes - 1] = static_cast<uint8_t>(sender);
  netSendPacket(commHandle, 1 << to, voice.data(), kCommPacketBytes);
  // The host of a larger game removes its last player: the drop list, then
  // the dropped notice.
  if (sender == 0 && count > 2 && to != count - 1) {
    netKickPlayer(count - 1);
    drawFrameNm = kNetDropResend;
    netHostDropStep();
    netSendDropNotices();
  }
  // Collected while the game still exists, since its destructor closes the sockets being read.
  for (auto& d : game.sentTo(to)) out.push_back(d);
  return out;
}
