// The lockstep step: consoles in one process on the in-memory wire exchange
// control packets, execute the same frames with the same input, stop while a
// partner's frames are missing, take a packet in once, refuse broken ones,
// and notice a partner whose check words differ.
#include "gamecore/net/lockstep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/object.h"
#include "platform/mainmem.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/net/byteorder.h"
#include "gamecore/net/drop.h"
#include "gamecore/net/netmsg.h"
#include "platform/kernel.h"
#include "platform/net/net_wire.h"
#include "platform/input/pad.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"
#include "gamecore/world/megatile.h"
#include "tests/gamecore/net/net_fixture.h"

namespace {

// One console: the partner table and frame counters of the fixture, plus this
// module's counters, the coders, the pads and the synchronised random state.
struct Station {
  nettest::Console base;
  int sentState = 0, noAdvance = 0, trouble = 0, cycleLength = 2, cycleTime = 0, minSteps = 100;
  int stepTimer = 0, largeLead = 0;
  CCompress localCoder;
  CDecompress localDecoder;
  pad localPads[4] = {};
  padStateData localPadStates[4] = {};
  pad gamePads[4] = {};
  uint32_t rand = 0;
  uint8_t kicked = 0;
  netKickState kick{};

  void save() {
    base.save();
    sentState = sentStatePacketFrameNm;
    noAdvance = noAdvanceTime;
    trouble = netTrouble;
    cycleLength = packetSendCycleLength;
    cycleTime = packetSendCycleTime;
    minSteps = minStepsToTake;
    stepTimer = netStepTimer;
    largeLead = netLargeLeadSteps;
    localCoder = compLocalCompressor;
    localDecoder = compLocalDecompressor;
    std::copy(std::begin(netLocalPad), std::end(netLocalPad), localPads);
    std::copy(std::begin(netLocalPadState), std::end(netLocalPadState), localPadStates);
    std::copy(std::begin(pads), std::end(pads), gamePads);
    rand = syncRandState;
    kicked = netKickedOut;
    kick = kickState;
  }
  void load() const {
    base.load();
    sentStatePacketFrameNm = sentState;
    noAdvanceTime = noAdvance;
    netTrouble = trouble;
    packetSendCycleLength = cycleLength;
    packetSendCycleTime = cycleTime;
    minStepsToTake = minSteps;
    netStepTimer = stepTimer;
    netLargeLeadSteps = largeLead;
    compLocalCompressor = localCoder;
    compLocalDecompressor = localDecoder;
    std::copy(std::begin(localPads), std::end(localPads), netLocalPad);
    std::copy(std::begin(localPadStates), std::end(localPadStates), netLocalPadState);
    std::copy(std::begin(gamePads), std::end(gamePads), pads);
    syncRandState = rand;
    netKickedOut = kicked;
    kickState = kick;
  }
};

HostInetAddress stationAddress(int i) { return hostInetAddressV4(127, 0, 0, static_cast<uint8_t>(10 + i)); }

// What the chat channel's handler was given, per console.
std::vector<std::string> delivered;
int where = -1;
void chatHandler(unsigned char* data, int length) {
  delivered.push_back(std::to_string(where) + ":" + std::string(reinterpret_cast<char*>(data), length));
}

class Lockstep : public ::testing::Test {
 protected:
  void SetUp() override {
    infoMessage[0] = 0;
    infoMessageTimer = 0;
    hostKernelInit();
    hostPadResetDevices();
    nettest::resetNet();
    netLockstepReset();
    wire.install();
    levelName.request[0] = 0;
    MC_Debug = 0;
    delivered.clear();
    kickState = netKickState{};
    netKickedOut = 0;
    drawFrameNm = 1;
  }
  void TearDown() override {
    for (Station& s : stations) {
      s.load();
      nettest::resetNet();
    }
    wire.uninstall();
    hostPadResetDevices();
    hostKernelShutdown();
    MC_Debug = 0;
  }

  // `count` consoles in one network game, console i playing player i.
  void start(int count) {
    for (Station& s : stations) {
      if (s.base.socket >= 0) hostNet().close(s.base.socket);
      s.base.socket = -1;
    }
    stations.clear();
    stations.resize(count);
    for (int i = 0; i < count; ++i) {
      broadcastConnection = -1;  // the previous console's socket stays open
      nettest::resetNet();
      netLockstepReset();
      netRegisterMessageHandler(chatHandler);
      nettest::layOut(count, i);
      for (int n = 0; n < count; ++n) {
        netSetPartnerAddress(n, stationAddress(n), kNetGamePort);
        partners[n].firstFrameToSend = 1;
        partners[n].coderBaseFrame = 1;
      }
      ASSERT_GE(netOpenGameSocket(stationAddress(i), kNetGamePort), 0);
      netStart();
      kickState = netKickState{};
      netKickedOut = 0;
      compLocalCompressor.reset();
      compLocalDecompressor.reset();
      std::memset(netLocalPad, 0, sizeof netLocalPad);
      std::memset(pads, 0, sizeof pads);
      syncRandState = 0;
      stations[i].save();
    }
  }

  // One displayed frame on console i.
  void step(int i, bool hold = false, bool noNewFrames = false) {
    stations[i].load();
    where = i;
    netGameStep(hold, noNewFrames);
    stations[i].save();
  }
  // One displayed frame on every console (those in `silent` skip it), then
  // the wire moves on by a frame.
  void frame(std::vector<int> silent = {}) {
    ++drawFrameNm;
    for (int i = 0; i < static_cast<int>(stations.size()); ++i)
      if (std::find(silent.begin(), silent.end(), i) == silent.end()) step(i);
    wire.advance(20);
  }
  template <typename F>
  auto on(int i, F f) {
    stations[i].load();
    where = i;
    auto r = f();
    stations[i].save();
    return r;
  }

  HostWire wire{7};
  std::vector<Station> stations;
};

TEST_F(Lockstep, TwoConsolesExecuteTheSameFramesWithEachOthersInput) {
  start(2);
  const uint64_t before = wire.stats().sent;
  for (int f = 0; f < 40; ++f) {
    frame();
  }
  // One remote partner: a packet every second step from each console.
  EXPECT_EQ(wire.stats().sent - before, 40u);
  const int real0 = on(0, [] { return trueNetFrameNm; });
  const int real1 = on(1, [] { return trueNetFrameNm; });
  EXPECT_GT(real0, 30);
  EXPECT_GT(real1, 30);
  for (int i = 0; i < 2; ++i) {
    on(i, [] {
      EXPECT_EQ(partners[0].outOfSync, 0);
      EXPECT_EQ(partners[1].outOfSync, 0);
      EXPECT_EQ(netTrouble, 0);
      return 0;
    });
  }
  // Both hold the same check record for a frame both have executed.
  const int common = std::min(real0, real1);
  const statePacket a = on(0, [&] { return partners[0].states[common & 0xFF]; });
  const statePacket b = on(1, [&] { return partners[1].states[common & 0xFF]; });
  EXPECT_EQ(a.realFrame, common);
  EXPECT_EQ(b.realFrame, common);
  EXPECT_EQ(a.check, b.check);
}

// A logic task: the real frames in which player 1's cross was held, per console.
std::vector<int> heldAt[2];
void probeTask() {
  if (pads[1].held & 0x40) heldAt[where].push_back(frameNm);
}

TEST_F(Lockstep, InputOfOneConsoleReachesTheOtherAtTheSameFrame) {
  hostPadPlug(0, 0, HostPadKind::Pressure);
  padInit();
  for (int i = 0; i < 3; ++i) padProcess();
  start(2);
  heldAt[0].clear();
  heldAt[1].clear();
  engineAddTask(probeTask, 100, "probe", 0);
  HostPadInput cross;
  cross.buttons = kHostPadCross;
  for (int f = 0; f < 60; ++f) {
    for (int i = 0; i < 2; ++i) {
      // The one controller of the process belongs to console 1 from frame 20 to 24.
      hostPadSetInput(0, 0, (i == 1 && f >= 20 && f < 25) ? cross : HostPadInput{});
      step(i);
    }
    wire.advance(20);
  }
  engineRemoveTask(probeTask);
  ASSERT_EQ(heldAt[0].size(), 5u);
  EXPECT_EQ(heldAt[0], heldAt[1]);
}

TEST_F(Lockstep, ASilentConsoleStopsTheOthersUntilItsFramesArrive) {
  start(2);
  for (int f = 0; f < 10; ++f) frame();
  const int stalled = on(0, [] { return trueNetFrameNm; });
  for (int f = 0; f < 80; ++f) frame({1});
  on(0, [&] {
    // Nothing executed beyond what console 1 had sent; recording stopped 39 frames ahead.
    EXPECT_LE(trueNetFrameNm, stalled + 2);
    EXPECT_LE(localNetFrameNm - partners[1].realFrame, 40);
    EXPECT_GE(noAdvanceTime, 70);
    return 0;
  });
  for (int f = 0; f < 40; ++f) frame();
  on(0, [&] {
    EXPECT_GT(trueNetFrameNm, stalled + 30);
    EXPECT_EQ(noAdvanceTime, 0);
    return 0;
  });
}

TEST_F(Lockstep, TroubleCountsOnlyAfterALongWait) {
  start(2);
  for (int f = 0; f < 260; ++f) step(0);
  on(0, [] {
    EXPECT_EQ(noAdvanceTime, 260);
    EXPECT_EQ(netTrouble, 10);
    return 0;
  });
}

TEST_F(Lockstep, HoldExchangesFramesButExecutesNone) {
  start(2);
  for (int f = 0; f < 20; ++f) {
    for (int i = 0; i < 2; ++i) step(i, true, false);
    wire.advance(20);
  }
  on(0, [] {
    EXPECT_EQ(trueNetFrameNm, 1);
    EXPECT_GT(partners[1].lastReceivedFrame, 10);
    EXPECT_GT(partners[1].firstFrameToSend, 10);  // console 1 confirmed our frames
    EXPECT_TRUE(netInContact());
    return 0;
  });
}

// Takes the next datagram waiting on console i's socket.
std::vector<uint8_t> takeDatagram() {
  std::vector<uint8_t> bytes(kNetMaxDatagramBytes);
  HostInetAddress from{};
  int port = 0;
  const int got =
      hostNet().recvFrom(broadcastConnection, bytes.data(), static_cast<int>(bytes.size()), nullptr, &from, &port, 0);
  bytes.resize(got > 0 ? got : 0);
  return bytes;
}

TEST_F(Lockstep, APacketArrivingTwiceIsTakenInOnceWithItsMessages) {
  start(2);
  on(0, [] {
    nettest::recordLocalFrames(4);
    unsigned char hi[2] = {'h', 'i'};
    netSendMessage(0, hi, 2);
    netAttachMessages();
    sendControlPacket(1, 1, 4, kNetKindControl, 0, partners[1].coder, false);
    return 0;
  });
  wire.advance(1);
  on(1, [] {
    const std::vector<uint8_t> packet = takeDatagram();
    EXPECT_FALSE(packet.empty());
    receiveControlPacket(packet.data(), static_cast<int>(packet.size()), false);
    receiveControlPacket(packet.data(), static_cast<int>(packet.size()), false);
    EXPECT_EQ(partners[0].lastReceivedFrame, 4);
    // Execute the four frames: the message reaches its handler once.
    nettest::recordLocalFrames(6);
    advanceRealState(4);
    EXPECT_EQ(trueNetFrameNm, 5);
    return 0;
  });
  EXPECT_EQ(delivered, (std::vector<std::string>{"1:hi"}));
}

TEST_F(Lockstep, APacketLeavingAGapIsDiscarded) {
  start(2);
  std::vector<uint8_t> later;
  on(0, [&] {
    nettest::recordLocalFrames(10);
    // A coder that already stands at frame 6, as after partner 1 confirmed 1..5.
    CCompress coder;
    netControllerRecord idle[5] = {};
    for (auto& r : idle) std::fill(std::begin(r.sticks), std::end(r.sticks), 128);
    netAdvanceCoder(coder, idle, 5);
    sendControlPacket(1, 6, 10, kNetKindControl, 0, coder, false);
    return 0;
  });
  wire.advance(1);
  on(1, [&] {
    later = takeDatagram();
    receiveControlPacket(later.data(), static_cast<int>(later.size()), false);
    EXPECT_EQ(partners[0].lastReceivedFrame, 0);
    EXPECT_NE(partners[0].frames[6].frame, 6);
    return 0;
  });
}

// A packet whose messages would write over those of frames not yet executed
// is not taken in at all (its frames neither): the sender repeats it, and once
// the earlier frames have run it is taken in whole.
TEST_F(Lockstep, APacketWhoseMessagesFindNoRoomIsTakenInOnceTheRingHasRoom) {
  start(2);
  on(1, [] {
    nettest::holdFrames(0, 1, 32);
    for (int f = 1; f <= 32; ++f) {
      std::vector<uint8_t> e = {static_cast<uint8_t>(32 - f), 252, 0, 250};
      e.insert(e.end(), 250, static_cast<uint8_t>(f));
      EXPECT_EQ(netReadMessageTrailer(0, 32, e.data(), static_cast<int>(e.size())), 1);
    }
    // Frame 33 of player 0, uncoded, with one 250-byte message.
    std::vector<uint8_t> packet(12 + 12 + 4, 0);
    netPutLE32(packet.data(), kNetKindDroppedFrames);
    netPutLE32(packet.data() + 4, 33);
    packet[8] = 0;
    packet[9] = 0;
    packet[10] = 1;
    std::fill(packet.begin() + 14, packet.begin() + 18, 128);
    netPutLE32(packet.data() + 24, kNetNoCheckMarker);
    packet.insert(packet.end(), {0, 252, 0, 250});
    packet.insert(packet.end(), 250, 0xEE);
    receiveControlPacket(packet.data(), static_cast<int>(packet.size()), true);
    EXPECT_EQ(partners[0].lastReceivedFrame, 32);
    EXPECT_NE(partners[0].frames[33].frame, 33);
    EXPECT_EQ(partners[0].msgRing[partners[0].frames[1].msgStart + 2], 1);
    trueNetFrameNm = 3;  // frames 1 and 2 have run
    receiveControlPacket(packet.data(), static_cast<int>(packet.size()), true);
    EXPECT_EQ(partners[0].lastReceivedFrame, 33);
    EXPECT_EQ(partners[0].frames[33].msgCount, 252);
    return 0;
  });
}

// What a message handler saw of both players' cross button, per sender.
std::vector<std::string> crossSeen;
void crossProbe(unsigned char*, int) {
  crossSeen.push_back(std::to_string(netMessageSender()) + ":" + std::to_string(pads[0].held & PAD_CROSS ? 1 : 0) +
                      std::to_string(pads[1].held & PAD_CROSS ? 1 : 0));
}

// In a real step each partner's input is taken and then its messages are
// delivered, before the next partner's input: a message of player 0 sees
// player 1's input of the previous frame, one of player 1 sees both current.
TEST_F(Lockstep, EachPartnersMessagesFollowItsOwnInputAndPrecedeTheNextPartners) {
  start(2);
  crossSeen.clear();
  on(0, [] {
    const int probe = netRegisterMessageHandler(crossProbe);
    nettest::recordLocalFrames(3);
    nettest::holdFrames(1, 1, 3);
    for (int n = 0; n < 2; ++n) {
      netFrameRecord& r = partners[n].frames[1];
      std::fill(std::begin(r.control.sticks), std::end(r.control.sticks), 128);
      r.control.buttons = PAD_CROSS;
      r.msgStart = partners[n].msgWrite;
      r.msgCount = 3;
      partners[n].msgRing[r.msgStart] = static_cast<uint8_t>(probe);
      partners[n].msgRing[r.msgStart + 1] = 1;
      partners[n].msgRing[r.msgStart + 2] = 0;
      partners[n].msgWrite += 3;
    }
    advanceRealState(1);
    return 0;
  });
  EXPECT_EQ(crossSeen, (std::vector<std::string>{"0:10", "1:11"}));
}

TEST_F(Lockstep, BrokenPacketsChangeNothing) {
  start(2);
  std::vector<uint8_t> good;
  on(0, [&] {
    nettest::recordLocalFrames(8);
    sendControlPacket(1, 1, 8, kNetKindControl, 0, partners[1].coder, false);
    return 0;
  });
  wire.advance(1);
  on(1, [&] {
    good = takeDatagram();
    return 0;
  });
  ASSERT_GT(good.size(), 16u);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 11)});
  cases.push_back({"coded block cut short", std::vector<uint8_t>(good.begin(), good.begin() + 13)});
  auto withByte = [&](int at, uint8_t v) {
    std::vector<uint8_t> b = good;
    b[at] = v;
    return b;
  };
  cases.push_back({"player beyond the game", withByte(8, 7)});
  cases.push_back({"our own player", withByte(8, 1)});
  cases.push_back({"no frames", withByte(10, 0)});
  cases.push_back({"more frames than the last frame number", withByte(10, 200)});
  // Frame numbers beyond any game's length: nothing is computed from them
  // (the last frame plus the acknowledgement would not fit an int).
  std::vector<uint8_t> farLast = good;
  netPutLE32(farLast.data() + 4, 0x7FFFFFFF);
  farLast[11] = 0x34;
  cases.push_back({"last frame at the top of the range", farLast});
  std::vector<uint8_t> pastLimit = good;
  netPutLE32(pastLimit.data() + 4, static_cast<uint32_t>(kNetMaxFrame) + 1);
  cases.push_back({"last frame past the limit", pastLimit});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    on(1, [&] {
      receiveControlPacket(c.bytes.data(), static_cast<int>(c.bytes.size()), false);
      EXPECT_EQ(partners[0].lastReceivedFrame, 0);
      EXPECT_EQ(partners[0].frames[1].frame, 0);
      return 0;
    });
  }
  // The decoder was not disturbed: the good packet still decodes.
  on(1, [&] {
    receiveControlPacket(good.data(), static_cast<int>(good.size()), false);
    EXPECT_EQ(partners[0].lastReceivedFrame, 8);
    return 0;
  });
}

TEST_F(Lockstep, DifferingCheckWordsMarkThePartnerOutOfSync) {
  start(2);
  for (int f = 0; f < 6; ++f) frame();
  // Console 1's synchronised random state drifts.
  stations[1].rand += 1;
  MC_Debug = 1;
  megatileSeed = 0x1234abcd;
  megatileRot = 2;
  for (int f = 0; f < 12; ++f) frame();
  on(0, [] {
    EXPECT_EQ(partners[1].outOfSync, 1);
    return 0;
  });
  std::string shown;
  for (int i = 0; infoMessage[i]; ++i) shown += static_cast<char>(infoMessage[i]);
  EXPECT_EQ(shown, "Out of sync (seed=1234abcd:2)\n");
  EXPECT_EQ(infoMessageTimer, 250);
  // From then on its packets are ignored.
  const int held = on(0, [] { return partners[1].lastReceivedFrame; });
  for (int f = 0; f < 6; ++f) frame();
  EXPECT_EQ(on(0, [] { return partners[1].lastReceivedFrame; }), held);
}

TEST_F(Lockstep, CheckRecordsAreComparedOnlyForTheSameFrame) {
  statePacket mine{5, 0, 100};
  statePacket other{5, 0, 101};
  nettest::layOut(2, 0);
  compareStatePackets(&mine, &other, 1);
  EXPECT_EQ(partners[1].outOfSync, 1);
  partners[1].outOfSync = 0;
  statePacket none{0, 0, 1};
  compareStatePackets(&none, &other, 1);  // nothing recorded yet
  EXPECT_EQ(partners[1].outOfSync, 0);
  // A received record whose slot holds another frame is never compared.
  start(2);
  on(0, [] {
    partners[0].states[7] = statePacket{7, 0, 1};
    partners[1].states[7] = statePacket{7 + 256, 0, 2};
    nettest::recordLocalFrames(10);
    nettest::holdFrames(1, 1, 10);
    advanceRealState(7);  // real frame 8: compares records of frame 8 only
    EXPECT_EQ(partners[1].outOfSync, 0);
    return 0;
  });
}

TEST_F(Lockstep, ALargeLeadSkipsRecordingOnceEvery31Steps) {
  start(2);
  on(0, [] {
    partners[1].lead = 0;
    partners[1].realFrame = 1;
    partners[1].lastReceivedFrame = 0;
    localNetFrameNm = 10;  // lead 9 above the partner's 0, within 39 of its real frame
    int recorded = 0;
    for (int s = 0; s < 31; ++s) {
      partners[1].realFrame = localNetFrameNm - 20;
      const int before = localNetFrameNm;
      netGameStep(true, false);
      recorded += localNetFrameNm - before;
    }
    EXPECT_EQ(recorded, 30);
    return 0;
  });
}

// ---- drops and kicks -------------------------------------------------------------------

TEST_F(Lockstep, OnlyTheHostKicksAndOnlyAPlayerStillInTheGame) {
  struct Case {
    const char* what;
    int console, victim;
    void (*prepare)();
  } cases[] = {
      {"its own player", 0, 0, [] {}},
      {"beyond the game", 0, 3, [] {}},
      {"an already dropped player", 0, 2, [] { partners[2].dropped = 2; }},
      {"a disconnected player", 0, 2, [] { partners[2].disconnected = 1; }},
      {"from a console that is not the host", 1, 2, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(3);
    on(c.console, [&] {
      c.prepare();
      const uint8_t before = partners[std::min(c.victim, 2)].dropped;
      netKickPlayer(c.victim);
      EXPECT_EQ(kickState.state, 0);
      EXPECT_EQ(partners[std::min(c.victim, 2)].dropped, before);
      EXPECT_EQ(partners[std::min(c.victim, 2)].dropNoticeCount, 0);
      return 0;
    });
  }
}

TEST_F(Lockstep, AKickedPlayerLeavesEveryConsoleAtTheSameFrame) {
  memInit(hostMainMemBase() + 0x400000, 0x800000);
  listInit();
  blockAllocInit();
  objectInit();
  new Player(Point3{0, 0, 0}, 0, 2, 0);
  std::snprintf(player[2].name, sizeof player[2].name, "Cat");
  start(3);
  for (int f = 0; f < 30; ++f) frame();
  // Console 2 falls silent; what the others hold of it differs by the send cycle.
  for (int f = 0; f < 3; ++f) frame({2});
  const int heldByHost = stations[0].base.table[2].lastReceivedFrame;
  const int heldBy1 = stations[1].base.table[2].lastReceivedFrame;
  on(0, [] {
    netKickPlayer(2);
    EXPECT_EQ(kickState.state, 1);
    EXPECT_EQ(partners[2].dropNoticeCount, 1);
    return 0;
  });
  // Console 2 keeps running on its own but no longer reaches the others; it hears the notices.
  std::vector<int> realAtDrop;
  for (int f = 0; f < 240; ++f) {
    frame({2});
    stations[2].load();
    receivePackets();
    stations[2].save();
  }
  const int dropFrame = std::max(heldByHost, heldBy1) + 1;
  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    on(i, [&] {
      EXPECT_EQ(partners[2].dropFrame, dropFrame);
      EXPECT_EQ(partners[2].disconnected, 1);
      EXPECT_GT(trueNetFrameNm, dropFrame + 10);  // the game goes on without player 2
      return 0;
    });
  }
  EXPECT_EQ(stations[0].kick.state, 0);
  EXPECT_EQ(stations[0].base.table[2].dropped, 2);
  EXPECT_EQ(stations[2].kicked, 1);
  // Killed at the drop frame and announced once on each remaining console.
  for (int i : {0, 1})
    on(i, [&] {
      EXPECT_EQ(player[2].health, 0.0f) << i;
      Player* victim = playerGetObject(2);
      EXPECT_TRUE(victim && victim->state == 4) << i;
      return 0;
    });
  std::string shown;
  for (int i = 0; infoMessage[i]; ++i) shown += static_cast<char>(infoMessage[i]);
  EXPECT_EQ(shown.rfind("Cat ", 0), 0u) << shown;
  objectClear();
  player[2] = playerStruct{};
}

TEST_F(Lockstep, ASilentPartnerIsDroppedWithoutNoticesAndTheHostGoesOnAlone) {
  start(2);
  for (int s = 0; s < 752; ++s) {
    ++drawFrameNm;
    step(0);
  }
  on(0, [] {
    EXPECT_EQ(partners[1].dropped, 1);
    EXPECT_EQ(partners[1].dropNoticeCount, 0);
    EXPECT_EQ(kickState.state, 1);
    return 0;
  });
  // With nobody left to ask, the next two 30-frame marks settle the drop.
  std::vector<int> states;
  for (int s = 0; s < 70; ++s) {
    ++drawFrameNm;
    step(0);
    if (states.empty() || states.back() != stations[0].kick.state) states.push_back(stations[0].kick.state);
  }
  EXPECT_EQ(states, (std::vector<int>{1, 2, 0}));
  on(0, [] {
    EXPECT_EQ(partners[1].disconnected, 1);
    EXPECT_GT(trueNetFrameNm, 20);
    return 0;
  });
}

TEST_F(Lockstep, DropMessagesFromAConsoleOtherThanTheHostAreIgnored) {
  start(3);
  on(1, [] {
    const uint8_t list[8] = {0x41, 0xBD, 0, 0, 0x4, 0, 0, 0};
    netReceiveDropList(list, 8, hostInetAddressV4(127, 0, 0, 12), kNetGamePort);  // console 2
    EXPECT_EQ(partners[2].dropped, 0);
    netReceiveDroppedNotice(hostInetAddressV4(127, 0, 0, 12), kNetGamePort);
    EXPECT_EQ(netKickedOut, 0);
    netReceiveDropList(list, 7, stationAddress(0), kNetGamePort);  // cut short
    EXPECT_EQ(partners[2].dropped, 0);
    netReceiveDropList(list, 8, stationAddress(0), kNetGamePort);
    EXPECT_EQ(partners[2].dropped, 1);
    return 0;
  });
}

}  // namespace
