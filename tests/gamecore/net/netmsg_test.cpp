// Message and packet channels: registration, single play handled at once,
// messages riding on frames between consoles and delivered everywhere at the
// same frame in the same order, and packets over the game socket.
#include "gamecore/net/netmsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamecore/net/net.h"
#include "platform/net/net.h"
#include "platform/net/net_wire.h"
#include "tests/gamecore/net/net_fixture.h"
#include "tests/support/host_capture.h"

namespace {

using nettest::Console;
using nettest::holdFrames;
using nettest::layOut;
using nettest::recordLocalFrames;

// What the handlers were given, with the name of the console they ran on.
std::vector<std::string> msgSeen;
std::string msgWhere = "-";

std::string text(const unsigned char* data, int length) {
  return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}
void msgChatHandler(unsigned char* data, int length) { msgSeen.push_back(msgWhere + " chat " + text(data, length)); }
void hudHandler(unsigned char* data, int length) { msgSeen.push_back(msgWhere + " hud " + text(data, length)); }
void voiceHandler(unsigned char* data, int length) { msgSeen.push_back(msgWhere + " voice " + text(data, length)); }
void spare(unsigned char*, int) {}

void send(int channel, const std::string& s) {
  netSendMessage(channel, reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())), static_cast<int>(s.size()));
}

class Channels : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::resetNet();
    msgSeen.clear();
    msgWhere = "-";
  }
  void TearDown() override { nettest::resetNet(); }
};

TEST_F(Channels, RegistrationGivesSlotsInOrderAndReusesAKnownHandler) {
  EXPECT_EQ(netRegisterMessageHandler(msgChatHandler), 0);
  EXPECT_EQ(netRegisterMessageHandler(hudHandler), 1);
  EXPECT_EQ(netRegisterMessageHandler(msgChatHandler), 0);
  EXPECT_EQ(netRegisterPacketHandler(voiceHandler), 0);
  EXPECT_EQ(netRegisterPacketHandler(voiceHandler), 0);
  EXPECT_EQ(netRegisterPacketHandler(hudHandler), 1);
  // A full table is a programming error. The stop's line is kept out of the
  // program's output: read there, it was once taken for a console's failure.
  netResetHandlers();
  for (int i = 0; i < kNetMessageChannels; ++i) msgHandler[i] = spare;
  LogCapture log;
  const std::string line = CAPTURE_FATAL(netRegisterMessageHandler(msgChatHandler));
  EXPECT_NE(line.find("Assertion"), std::string::npos);
  EXPECT_TRUE(log.contains("a free handler slot"));
}

TEST_F(Channels, SinglePlayHandlesAMessageInsideTheSendAndDropsPackets) {
  HostWire wire{2};
  wire.install();
  const int chat = netRegisterMessageHandler(msgChatHandler);
  const int voice = netRegisterPacketHandler(voiceHandler);
  partners[0].local = 1;
  nmPartners = 1;
  send(chat, "hi");
  EXPECT_EQ(msgSeen, (std::vector<std::string>{"- chat hi"}));
  EXPECT_EQ(partners[0].msgWrite, 0);  // the ring is untouched
  unsigned char payload[3] = {1, 2, 3};
  netSendPacket(voice, 0xF, payload, 3);
  EXPECT_EQ(msgSeen.size(), 1u);
  EXPECT_EQ(wire.stats().sent, 0u);
  wire.uninstall();
}

TEST_F(Channels, AMessageWrappingTheRingEndIsDeliveredIntact) {
  const int chat = netRegisterMessageHandler(msgChatHandler);
  layOut(2, 0);
  partners[0].msgWrite = 8191;
  msgBufferSent = 8191;
  recordLocalFrames(3);
  send(chat, "wrap");
  EXPECT_EQ(partners[0].msgRing[8191], chat);
  EXPECT_EQ(partners[0].msgRing[0], 4);
  EXPECT_EQ(partners[0].msgWrite, 5);
  EXPECT_TRUE(msgSeen.empty());  // nothing before the frame runs
  netAttachMessages();
  EXPECT_EQ(msgBufferSent, 5);
  netDeliverMessages(2);  // the first frame not yet sent
  EXPECT_EQ(msgSeen, (std::vector<std::string>{"- chat wrap"}));
}

TEST_F(Channels, MessagesWaitForTwoUnsentFramesAndNeverJoinAnExecutedOne) {
  const int chat = netRegisterMessageHandler(msgChatHandler);
  layOut(2, 0);
  recordLocalFrames(1);
  send(chat, "a");
  netAttachMessages();  // only one unsent frame: the message waits
  EXPECT_EQ(msgBufferSent, 0);
  recordLocalFrames(4);  // frames 1..5
  trueNetFrameNm = 4;    // frames 1..3 already executed
  netAttachMessages();
  EXPECT_EQ(partners[0].frames[4].msgCount, 3);
  EXPECT_EQ(partners[0].frames[2].msgCount, 0);
}

TEST_F(Channels, MoreThanAFramesBytesWaitForTheNextFrame) {
  const int chat = netRegisterMessageHandler(msgChatHandler);
  layOut(2, 0);
  recordLocalFrames(4);
  const std::string big(200, 'x'), small(60, 'y');
  send(chat, big);
  send(chat, small);  // 202 + 62 bytes: more than one frame's count can say
  netAttachMessages();
  EXPECT_EQ(partners[0].frames[2].msgCount, 202);
  localNetSentFrameNm = 3;  // frame 2 went out
  netAttachMessages();
  EXPECT_EQ(partners[0].frames[4].msgCount, 62);
  netDeliverMessages(2);
  netDeliverMessages(4);
  ASSERT_EQ(msgSeen.size(), 2u);
  EXPECT_EQ(msgSeen[1], "- chat " + small);
  // A message that could never fit a frame is refused, not queued.
  LogCapture log;
  const int before = partners[0].msgWrite;
  send(chat, std::string(254, 'z'));
  EXPECT_EQ(partners[0].msgWrite, before);
  EXPECT_TRUE(log.contains("do not fit a frame"));
}

// Messages queued while no frame takes them (a stall in recording) fill the
// local ring: one that no longer fits is refused, none is written over, and
// room comes back only once every partner has confirmed and executed the
// frames that carried the earlier ones.
TEST_F(Channels, AFullLocalRingRefusesAMessageAndKeepsEveryQueuedOne) {
  const int chat = netRegisterMessageHandler(msgChatHandler);
  layOut(2, 0);
  LogCapture log;
  for (int i = 0; i < 33; ++i) send(chat, std::string(250, static_cast<char>('A' + i)));
  EXPECT_EQ(partners[0].msgWrite, 32 * 252);  // the 33rd found no room
  EXPECT_TRUE(log.contains("no room for 250 bytes"));
  EXPECT_EQ(netMessageRingRoom(0), 8191 - 32 * 252);

  // One message per frame (a frame carries at most 255 bytes); the partner
  // confirms and executes nothing yet, so the ring stays full.
  recordLocalFrames(1);
  for (int i = 0; i < 32; ++i) {
    recordLocalFrames(1);
    netAttachMessages();
    localNetSentFrameNm = localNetFrameNm - 1;
  }
  EXPECT_EQ(msgBufferSent, partners[0].msgWrite);
  for (int f = 2; f <= 33; ++f) netDeliverMessages(f);
  trueNetFrameNm = 34;  // executed here; the partner stands at frame 0
  const std::string late(200, 'z');
  send(chat, late);
  EXPECT_EQ(partners[0].msgWrite, 32 * 252);
  ASSERT_EQ(msgSeen.size(), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(msgSeen[i], "- chat " + std::string(250, static_cast<char>('A' + i))) << i;

  // The partner confirms frames up to 20 and has executed them: the messages
  // of frames 2..19 are no longer needed.
  partners[1].firstFrameToSend = partners[1].realFrame = 20;
  EXPECT_EQ(netMessageRingRoom(0), 8191 - 14 * 252);
  send(chat, late);
  EXPECT_EQ(partners[0].msgWrite, (32 * 252 + 202) & 0x1FFF);
}

// A remote console's ring holds the messages of frames not yet delivered; an
// entry that would write over them is not taken in until delivery frees room.
TEST_F(Channels, ARemoteRingNeverWritesOverMessagesNotYetDelivered) {
  const int chat = netRegisterMessageHandler(msgChatHandler);
  layOut(2, 1);
  holdFrames(0, 1, 40);
  auto entry = [&](int f, char fill) {
    std::vector<uint8_t> e = {static_cast<uint8_t>(40 - f), 252, static_cast<uint8_t>(chat), 250};
    e.insert(e.end(), 250, static_cast<uint8_t>(fill));
    return e;
  };
  for (int f = 1; f <= 32; ++f) {
    const std::vector<uint8_t> e = entry(f, static_cast<char>('a' + f % 26));
    ASSERT_EQ(netReadMessageTrailer(0, 40, e.data(), static_cast<int>(e.size())), 1) << f;
  }
  const std::vector<uint8_t> e33 = entry(33, '!');
  EXPECT_EQ(netTrailerBytesWanted(0, 40, 41, e33.data(), static_cast<int>(e33.size())), 252);
  EXPECT_LT(netMessageRingRoom(0), 252);
  EXPECT_EQ(netReadMessageTrailer(0, 40, e33.data(), static_cast<int>(e33.size())), 0);
  EXPECT_EQ(partners[0].frames[33].msgCount, 0);
  EXPECT_EQ(partners[0].msgRing[partners[0].frames[1].msgStart + 2], 'b');  // frame 1 intact
  // Frames 1 and 2 run; their bytes are free again and the resent entry fits.
  netDeliverMessages(1);
  netDeliverMessages(2);
  trueNetFrameNm = 3;
  EXPECT_EQ(netReadMessageTrailer(0, 40, e33.data(), static_cast<int>(e33.size())), 1);
  for (int f = 3; f <= 33; ++f) netDeliverMessages(f);
  ASSERT_EQ(msgSeen.size(), 33u);
  EXPECT_EQ(msgSeen[0], "- chat " + std::string(250, 'b'));
  EXPECT_EQ(msgSeen[31], "- chat " + std::string(250, 'g'));
  EXPECT_EQ(msgSeen[32], "- chat " + std::string(250, '!'));
}

// Two consoles, players 0 and 1: each sends messages, the trailer of its
// control packet carries them to the other, and both consoles deliver the
// same messages at the same frame in the same order.
TEST_F(Channels, TwoConsolesDeliverTheSameMessagesAtTheSameFrame) {
  const int chat = netRegisterMessageHandler(msgChatHandler);
  const int hud = netRegisterMessageHandler(hudHandler);
  Console a, b;
  layOut(2, 0);
  a.save();
  layOut(2, 1);
  partners[0].local = 0;
  b.save();

  // Console A: frames 1..3, two messages in one step and an empty one.
  a.load();
  recordLocalFrames(3);
  send(chat, "one");
  send(hud, "two");
  send(chat, "");
  netAttachMessages();
  uint8_t trailer[512];
  const int aBytes = netWriteMessageTrailer(0, 1, 3, trailer, sizeof trailer);
  ASSERT_GT(aBytes, 0);
  EXPECT_EQ(trailer[0], 1);                  // frame 2 is one before the packet's last
  EXPECT_EQ(trailer[1], 5 + 5 + 2);          // three messages with their headers
  EXPECT_EQ(netWriteMessageTrailer(0, 1, 3, trailer, 5), -1);  // no room
  a.save();

  // Console B: frames 1..3 of its own with one message on frame 2.
  b.load();
  recordLocalFrames(3);
  send(chat, "three");
  netAttachMessages();
  uint8_t bTrailer[512];
  const int bBytes = netWriteMessageTrailer(1, 1, 3, bTrailer, sizeof bTrailer);
  // B takes in A's packet (frames 1..3 of player 0), twice: a resent packet
  // adds nothing.
  holdFrames(0, 1, 3);
  EXPECT_EQ(netReadMessageTrailer(0, 3, trailer, aBytes), 1);
  EXPECT_EQ(netReadMessageTrailer(0, 3, trailer, aBytes), 0);
  b.save();

  a.load();
  holdFrames(1, 1, 3);
  EXPECT_EQ(netReadMessageTrailer(1, 3, bTrailer, bBytes), 1);
  a.save();

  for (Console* c : {&a, &b}) {
    c->load();
    msgWhere = c == &a ? "A" : "B";
    for (int f = 1; f <= 3; ++f) netDeliverMessages(f);
    c->save();
  }
  const std::vector<std::string> once = {"chat one", "hud two", "chat ", "chat three"};
  ASSERT_EQ(msgSeen.size(), 8u);
  for (size_t i = 0; i < once.size(); ++i) {
    EXPECT_EQ(msgSeen[i], "A " + once[i]);
    EXPECT_EQ(msgSeen[i + 4], "B " + once[i]);
  }

  // A disconnected partner's messages are no longer delivered.
  b.load();
  partners[0].disconnected = 1;
  msgSeen.clear();
  netDeliverMessages(2);
  EXPECT_EQ(msgSeen, (std::vector<std::string>{"B chat three"}));
}

TEST_F(Channels, BrokenTrailersFromTheNetworkAreTakenInOnlyAsFarAsTheyHold) {
  const int chat = netRegisterMessageHandler(msgChatHandler);
  layOut(2, 1);
  holdFrames(0, 5, 8);
  struct Case {
    std::vector<uint8_t> bytes;
    int taken;
    int frame;   // frame that got messages (0: none)
  } cases[] = {
      {{0, 4, uint8_t(chat), 2, 'o', 'k'}, 1, 8},
      {{1, 9, uint8_t(chat), 2, 'o', 'k'}, 0, 0},  // runs past the end
      {{200, 4, uint8_t(chat), 2, 'o', 'k'}, 0, 0},  // a frame the table does not hold
      {{0}, 0, 0},                                   // a lone byte
  };
  for (const Case& c : cases) {
    for (int f = 5; f <= 8; ++f) partners[0].frames[f & 0xFF].msgCount = 0;
    EXPECT_EQ(netReadMessageTrailer(0, 8, c.bytes.data(), static_cast<int>(c.bytes.size())), c.taken);
    for (int f = 5; f <= 8; ++f) EXPECT_EQ(partners[0].frames[f & 0xFF].msgCount != 0, f == c.frame) << f;
  }
  // A message claiming more bytes than its frame holds is not handed on.
  partners[0].frames[6].msgCount = 3;
  partners[0].frames[6].msgStart = partners[0].msgWrite;
  partners[0].msgRing[partners[0].msgWrite] = static_cast<uint8_t>(chat);
  partners[0].msgRing[partners[0].msgWrite + 1] = 40;
  netDeliverMessages(6);
  EXPECT_TRUE(msgSeen.empty());
}

TEST_F(Channels, PacketsGoToTheMaskedPartnersAndTheLocalOneAtOnce) {
  HostWire wire{4};
  wire.install();
  const int voice = netRegisterPacketHandler(voiceHandler);
  ASSERT_EQ(voice, 0);
  const HostInetAddress addrA = hostInetAddressV4(127, 0, 0, 2), addrB = hostInetAddressV4(127, 0, 0, 3),
                        addrC = hostInetAddressV4(127, 0, 0, 4);
  Console a;
  layOut(3, 0);
  netSetPartnerAddress(1, addrB, kNetGamePort);
  netSetPartnerAddress(2, addrC, kNetGamePort);
  EXPECT_EQ(partners[1].address[0], 3);  // last octet first
  ASSERT_GE(netOpenGameSocket(addrA, kNetGamePort), 0);
  const int socketB = hostNet().open(HOST_NET_UDP, addrB, kNetGamePort);
  const int socketC = hostNet().open(HOST_NET_UDP, addrC, kNetGamePort);
  partners[2].disconnected = 1;

  msgWhere = "A";
  unsigned char payload[] = {'h', 'e', 'y'};
  netSendPacket(voice, 0x7, payload, 3);
  EXPECT_EQ(msgSeen, (std::vector<std::string>{"A voice hey"}));  // the sender's own, at once
  netSendPacket(voice, 0x2, payload, 2);

  uint8_t datagram[kNetMaxDatagramBytes];
  std::vector<int> lengths;
  for (;;) {
    HostInetAddress from{};
    int port = 0, flags = 0;
    const int n = hostNet().recvFrom(socketB, datagram, sizeof datagram, &flags, &from, &port, 0);
    if (n < 0) break;
    lengths.push_back(n);
    EXPECT_TRUE(hostInetAddressEqual(from, addrA));
    EXPECT_EQ(datagram[0], 0x44);  // kind 0xBD44, little-endian
    EXPECT_EQ(datagram[1], 0xBD);
    EXPECT_EQ(datagram[2], 0);
    msgWhere = "B";
    EXPECT_TRUE(netDispatchPacket(datagram, n));
  }
  EXPECT_EQ(lengths, (std::vector<int>{7, 6}));
  EXPECT_EQ(msgSeen, (std::vector<std::string>{"A voice hey", "B voice hey", "B voice he"}));
  // The disconnected partner got nothing.
  int port = 0, flags = 0;
  HostInetAddress from{};
  EXPECT_LT(hostNet().recvFrom(socketC, datagram, sizeof datagram, &flags, &from, &port, 0), 0);

  // Kinds outside the packet channels, and runts, are not packets.
  const uint8_t control[] = {0x3F, 0xBD, 0, 0, 1, 2};
  const uint8_t empty[] = {0x47, 0xBD, 0, 0};
  EXPECT_FALSE(netDispatchPacket(control, sizeof control));
  EXPECT_FALSE(netDispatchPacket(control, 3));
  EXPECT_TRUE(netDispatchPacket(empty, sizeof empty));  // channel 3 has no handler
  EXPECT_EQ(msgSeen.size(), 3u);
  hostNet().close(socketB);
  hostNet().close(socketC);
  nettest::resetNet();
  wire.uninstall();
}

// The same over the host's real sockets on the loopback address: a datagram
// sent on loopback is waiting at the receiver when the send returns.
TEST_F(Channels, PacketsTravelOverRealSocketsOnLoopback) {
  const int voice = netRegisterPacketHandler(voiceHandler);
  const HostInetAddress loop = hostInetAddressV4(127, 0, 0, 1);
  layOut(2, 0);
  ASSERT_GE(netOpenGameSocket(loop, 0), 0);
  const int peer = hostNet().open(HOST_NET_UDP, loop, 0);
  ASSERT_GE(peer, 0);
  HostInetAddress bound{};
  int port = 0;
  ASSERT_EQ(hostNet().localAddress(peer, &bound, &port), 0);
  netSetPartnerAddress(1, loop, port);
  unsigned char payload[kNetMaxDatagramBytes - 4];
  for (size_t i = 0; i < sizeof payload; ++i) payload[i] = static_cast<unsigned char>(i);
  netSendPacket(voice, 0x2, payload, sizeof payload);  // the largest packet
  uint8_t datagram[kNetMaxDatagramBytes];
  HostInetAddress from{};
  int fromPort = 0, flags = 0;
  const int n = hostNet().recvFrom(peer, datagram, sizeof datagram, &flags, &from, &fromPort, 0);
  ASSERT_EQ(n, kNetMaxDatagramBytes);
  EXPECT_EQ(0, std::memcmp(datagram + 4, payload, sizeof payload));
  msgWhere = "B";
  EXPECT_TRUE(netDispatchPacket(datagram, n));
  ASSERT_EQ(msgSeen.size(), 1u);
  EXPECT_EQ(msgSeen[0].size(), std::string("B voice ").size() + sizeof payload);
  hostNet().close(peer);
}

}  // namespace
