// Headset voice chat: opening a qualifying headset, sending while the player
// speaks, the jitter buffer, mixing and scaling, echo, the status messages
// and the failures that close the device.
#include "gamecore/net/comm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gamecore/kernel/mem.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/ui/frontend.h"
#include "platform/net/net.h"
#include "platform/net/net_wire.h"
#include "platform/sound/headset.h"
#include "tests/gamecore/net/net_fixture.h"

namespace {

using nettest::layOut;

std::vector<int16_t> pcmBlock(int16_t amplitude) {
  std::vector<int16_t> b(kCommBlockSamples);
  for (int i = 0; i < kCommBlockSamples; ++i) b[i] = (i % 2) ? amplitude : static_cast<int16_t>(-amplitude);
  return b;
}

std::vector<int16_t> tone(int amplitude) {
  std::vector<int16_t> b(kCommBlockSamples);
  for (int i = 0; i < kCommBlockSamples; ++i)
    b[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(i * 2.0 * M_PI * 400.0 / 8000.0)));
  return b;
}

// A voice packet of a block of samples from player `sender`.
std::vector<uint8_t> voicePacket(const std::vector<int16_t>& samples, int sender) {
  uint8_t raw[kCommBlockBytes];
  for (int i = 0; i < kCommBlockSamples; ++i) {
    raw[2 * i] = static_cast<uint8_t>(samples[i]);
    raw[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
  }
  std::vector<uint8_t> packet(kCommPacketBytes);
  int size = kCommCodecBytes;
  EXPECT_EQ(hostCodecEncode(codec, raw, packet.data(), &size), 0);
  packet[132] = static_cast<uint8_t>(sender);
  return packet;
}

class Voice : public ::testing::Test {
 protected:
  void SetUp() override {
    nettest::resetNet();
    hostAudReset();
    wire.install();
    nettest::resetVoiceChat();
    commSystemInit();
    commInitNet();
    ASSERT_GE(codec, 0);

    layOut(2, 0);
    netSetPartnerAddress(1, peerAddr, kNetGamePort);
    ASSERT_GE(netOpenGameSocket(myAddr, kNetGamePort), 0);
    peer = hostNet().open(HOST_NET_UDP, peerAddr, kNetGamePort);
  }
  void TearDown() override {
    hostNet().close(peer);
    commSystemShutdown();
    nettest::resetNet();
    wire.uninstall();
    hostAudReset();
    isModem = 0;
    enableMallocWrapper = 0;
  }

  // Voice packets the peer received since the last call.
  std::vector<std::vector<uint8_t>> peerPackets() {
    std::vector<std::vector<uint8_t>> out;
    uint8_t d[2048];
    for (;;) {
      HostInetAddress from{};
      int port = 0, flags = 0;
      const int n = hostNet().recvFrom(peer, d, sizeof d, &flags, &from, &port, 0);
      if (n < 0) break;
      out.emplace_back(d, d + n);
    }
    return out;
  }

  // The status messages this console queued, in order.
  std::vector<int> statuses() {
    std::vector<int> out;
    const netPartner& me = partners[0];
    for (int s = 0; s < me.msgWrite;) {
      const int channel = me.msgRing[s], len = me.msgRing[s + 1];
      if (channel == commStatusHandle && len == 1) out.push_back(me.msgRing[s + 2]);
      s += 2 + len;
    }
    return out;
  }

  void speak(const std::vector<int16_t>& samples) { hostAudCapture(samples.data(), static_cast<int>(samples.size())); }

  HostWire wire{21};
  const HostInetAddress myAddr = hostInetAddressV4(127, 0, 0, 2), peerAddr = hostInetAddressV4(127, 0, 0, 3);
  int peer = -1;
};

TEST_F(Voice, OnlyAHeadsetWithEightKilohertzMonoOpensAndItSaysSo) {
  commProcess();  // no headset
  EXPECT_EQ(comm_handle, -1);
  HostAudDeviceInfo wide = hostAudHeadset();
  wide.record[0].minRate = 16000;  // records too fast
  hostAudPlug(wide);
  commProcess();
  EXPECT_EQ(comm_handle, -1);
  EXPECT_EQ(hostAudOpenCount(), 0);
  hostAudPlug(hostAudHeadset());
  commProcess();
  ASSERT_NE(comm_handle, -1);
  EXPECT_EQ(hostAudRecordVolume(), 79);  // the microphone option 0.8, on a scale of 100
  EXPECT_EQ(statuses(), (std::vector<int>{0x81}));
  EXPECT_EQ(commPV, 131072);  // playback 0.5: a gain of 4
  EXPECT_EQ(commRVThresh, 4096);
  // Single play, and the title front end, leave voice chat alone.
  commRecord = 0.5f;
  frontEndRunning = 1;
  commProcess();
  EXPECT_EQ(hostAudRecordVolume(), 79);
  frontEndRunning = 0;
  commProcess();
  EXPECT_EQ(hostAudRecordVolume(), 50);
}

TEST_F(Voice, ABlockAboveTheThresholdIsSentWithTheFourAfterIt) {
  commSendmask = 0x2;  // the peer's headset is on
  hostAudPlug(hostAudHeadset());
  commProcess();
  ASSERT_NE(comm_handle, -1);
  struct Step {
    int16_t amplitude;
    size_t sent;
  } steps[] = {
      {2048, 0},  // peak 4,096: at the threshold, not above
      {2049, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1},
      {0, 0},     // the hang time is over
  };
  for (const Step& s : steps) {
    speak(pcmBlock(s.amplitude));
    commProcess();
    const auto got = peerPackets();
    EXPECT_EQ(got.size(), s.sent) << s.amplitude;
    for (const auto& d : got) {
      ASSERT_EQ(d.size(), 4u + kCommPacketBytes);
      EXPECT_EQ(d[0], 0x44);  // packet channel 0
      EXPECT_EQ(d[4 + 132], 0);  // sent by player 0
    }
  }
  EXPECT_NEAR(commCVol, 0.0f, 1e-6);
  speak(pcmBlock(16384));
  commProcess();
  EXPECT_FLOAT_EQ(commCVol, 0.5f);
}

TEST_F(Voice, ABlockArrivingInPiecesIsCompletedOverFrames) {
  commSendmask = 0x2;
  hostAudPlug(hostAudHeadset());
  commProcess();
  const auto loud = pcmBlock(9000);
  hostAudCapture(loud.data(), 300);
  commProcess();
  EXPECT_EQ(buffrfull, 600);
  EXPECT_TRUE(peerPackets().empty());
  hostAudCapture(loud.data() + 300, 340);
  commProcess();
  EXPECT_EQ(peerPackets().size(), 1u);
  EXPECT_EQ(hostAudTakePlayed().size(), static_cast<size_t>(kCommBlockSamples));
  // A headset that takes the block in two writes gets it whole.
  hostAudSetWriteChunk(1000);
  speak(pcmBlock(0));
  commProcess();
  EXPECT_EQ(buffrmode, 3);  // the rest of the block goes next frame
  commProcess();
  EXPECT_EQ(hostAudTakePlayed().size(), static_cast<size_t>(kCommBlockSamples));
}

TEST_F(Voice, ATalkSpurtPlaysFourBlocksAfterItsFirstPacket) {
  hostAudPlug(hostAudHeadset());
  commProcess();
  auto packet = voicePacket(tone(8000), 1);
  commHandler(packet.data(), static_cast<int>(packet.size()));
  std::vector<int> masks;
  std::vector<int16_t> played;
  for (int b = 0; b < 6; ++b) {
    speak(pcmBlock(0));
    commProcess();
    masks.push_back(commNameMask);
    const auto p = hostAudTakePlayed();
    played.insert(played.end(), p.begin(), p.end());
  }
  EXPECT_EQ(masks, (std::vector<int>{0, 0, 0, 0, 2, 0}));
  ASSERT_EQ(played.size(), 6u * kCommBlockSamples);
  int loudest[6] = {};
  for (size_t i = 0; i < played.size(); ++i)
    loudest[i / kCommBlockSamples] = std::max(loudest[i / kCommBlockSamples], std::abs(int(played[i])));
  for (int b : {0, 1, 2, 3, 5}) EXPECT_EQ(loudest[b], 0) << b;
  EXPECT_GT(loudest[4], 8000);  // the tone, with the playback gain of 4
}

TEST_F(Voice, TheJitterBufferFillsToItsEndAndDropsTheRest) {
  struct Case {
    int packets;
    int firstSlot, lastSlot;
  } cases[] = {{1, 4, 4}, {12, 4, 15}, {13, 4, 15}};
  for (const Case& c : cases) {
    std::memset(packetbuffer, 0, sizeof packetbuffer);
    packetshift = 3;
    unsigned char packet[kCommPacketBytes] = {};
    for (int i = 0; i < c.packets; ++i) {
      packet[0] = static_cast<unsigned char>(i + 1);
      packet[132] = 2;
      commHandler(packet, kCommPacketBytes);
    }
    for (int k = 0; k < kCommSlots; ++k) {
      const bool due = getBuffer(2, k)[132] != 0;
      EXPECT_EQ(due, k >= c.firstSlot && k <= c.lastSlot) << c.packets << " " << k;
      if (due) {
        EXPECT_EQ(getBuffer(2, k)[0], k - 3) << k;  // in arrival order
      }
    }
  }
  // Outside input: a short packet or a sender that is no player is dropped.
  std::memset(packetbuffer, 0, sizeof packetbuffer);
  unsigned char stray[kCommPacketBytes] = {};
  stray[132] = 7;
  commHandler(stray, kCommPacketBytes);
  stray[132] = 1;
  commHandler(stray, 40);
  for (auto& player : packetbuffer)
    for (auto& slot : player) EXPECT_EQ(slot[132], 0);
  packetshift = 15;
  packetbuffer[3][15][132] = 1;
  advancePacketshift();
  EXPECT_EQ(packetshift, 0);
  EXPECT_EQ(packetbuffer[3][15][132], 0);
  timeout = 3;
  clearPacketBuffer();
  EXPECT_EQ(timeout, 0);
}

TEST_F(Voice, TwoVoicesAreMixedAndTheScaledSumClamps) {
  commPlayback = 1.0f;  // a gain of 8
  hostAudPlug(hostAudHeadset());
  commProcess();
  const auto a = voicePacket(tone(12000), 1), b = voicePacket(tone(12000), 2);
  std::memcpy(packetbuffer[1][packetshift], a.data(), kCommCodecBytes);
  std::memcpy(packetbuffer[2][packetshift], b.data(), kCommCodecBytes);
  packetbuffer[1][packetshift][132] = packetbuffer[2][packetshift][132] = 1;
  const int shift = packetshift;
  speak(pcmBlock(0));
  commProcess();
  EXPECT_EQ(commNameMask, 0x6);
  const auto played = hostAudTakePlayed();
  ASSERT_EQ(played.size(), static_cast<size_t>(kCommBlockSamples));
  int highs = 0, lows = 0;
  for (int16_t s : played) {
    highs += s == 32767;
    lows += s == -32768;
  }
  EXPECT_GT(highs, 0);
  EXPECT_GT(lows, 0);
  EXPECT_EQ(packetbuffer[1][shift][132], 0);  // played slots are free again
  EXPECT_EQ(packetshift, (shift + 1) % kCommSlots);
}

TEST_F(Voice, WithEchoOnThePlayerHearsTheirOwnVoiceAfterTheJitterDelay) {
  commEcho = 1;
  hostAudPlug(hostAudHeadset());
  commProcess();
  EXPECT_EQ(commSendmask & 1, 1);
  speak(tone(10000));
  commProcess();
  EXPECT_TRUE(peerPackets().empty());  // the peer's headset is off
  std::vector<int> masks;
  for (int i = 0; i < 5; ++i) {
    speak(pcmBlock(0));
    commProcess();
    masks.push_back(commNameMask);
  }
  EXPECT_EQ(masks, (std::vector<int>{0, 0, 0, 1, 1}));  // the tone, then the hang blocks
  commEcho = 0;
  commProcess();
  EXPECT_EQ(commSendmask & 1, 0);
}

TEST_F(Voice, AModemLinkClosesTheHeadsetAndSaysSoOnce) {
  hostAudPlug(hostAudHeadset());
  commProcess();
  ASSERT_NE(comm_handle, -1);
  isModem = 1;
  for (int i = 0; i < 3; ++i) {
    speak(pcmBlock(0));
    commProcess();
  }
  EXPECT_EQ(comm_handle, -1);
  EXPECT_EQ(commEnable, 0);
  EXPECT_EQ(statuses(), (std::vector<int>{0x81, 0x01}));
  EXPECT_EQ(hostAudOpenCount(), 1);
}

TEST_F(Voice, ATransferFailureClosesTheHeadsetAndTheNextFrameOpensItAgain) {
  hostAudPlug(hostAudHeadset());
  commProcess();
  hostAudFailNextTransfer();
  commProcess();
  EXPECT_EQ(comm_handle, -1);
  EXPECT_EQ(statuses(), (std::vector<int>{0x81, 0x01}));
  // Nothing changed since: the hint keeps the closed device from being retried...
  commProcess();
  EXPECT_EQ(comm_handle, -1);
  // ...until a device comes or voice chat is switched on again.
  commEnable = 0;
  commProcess();
  commEnable = 1;
  commProcess();
  EXPECT_NE(comm_handle, -1);
  EXPECT_EQ(hostAudOpenCount(), 2);
  commInit();
  EXPECT_EQ(comm_handle, -1);
  EXPECT_FALSE(hostAudIsOpen());
}

TEST_F(Voice, StatusMessagesAddAndRemoveRecipients) {
  struct Case {
    unsigned char status;
    int mask;
  } cases[] = {{0x82, 0x2}, {0x88, 0xA}, {0x02, 0x8}, {0x08, 0x0}};
  for (const Case& c : cases) {
    unsigned char s = c.status;
    commStatusHandler(&s, 1);
    EXPECT_EQ(commSendmask, c.mask) << int(c.status);
  }
  commStatusHandler(nullptr, 0);
  commSetRecordVolume(65536);
  EXPECT_EQ(commRVInternal, 25);
  commSetRecordThreshold(131072);
  EXPECT_EQ(commRVThresh, 32767);
  commSetPlaybackVolume(7);
  EXPECT_EQ(commPV, 7);
  commSystemEnable();
  commSystemDisable();
  EXPECT_EQ(statuses(), (std::vector<int>{0x81, 0x01}));
}

}  // namespace
