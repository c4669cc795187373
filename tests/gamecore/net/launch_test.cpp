// The network game launch: consoles in one process on the in-memory wire
// shake hands, exchange their characters or the host's save image, and start
// together with the same numbering; the host may start without a console;
// broken or foreign datagrams change nothing.
#include "gamecore/net/launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamecore/kernel/pad.h"
#include "gamecore/net/byteorder.h"
#include "gamecore/net/net.h"
#include "platform/net/net.h"
#include "platform/net/net_wire.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"
#include "tests/gamecore/net/net_fixture.h"
#include "tools/writers/items/save_writer.h"

namespace {

HostInetAddress consoleAddress(int i) { return hostInetAddressV4(127, 0, 0, static_cast<uint8_t>(20 + i)); }

// One console's share of the launch state and of what the launch fills.
struct LaunchConsole {
  nettest::Console net;
  NetGameLaunchInfo info{};
  launchPeer peers[kLaunchMaxPeers]{};
  int socket = -1, packed = -1, expiry = 0, timer = 0, mask = 0;
  float clock = 0, ping = 0;
  uint8_t forced = 0, without = 0, maybeQuit = 0, maybeLaunch = 0, modem = 0;
  playerEntry specs[kLaunchMaxPeers]{};
  playerEntry selected[kLaunchMaxPeers]{};
  playerStruct players[4];
  std::vector<uint8_t> temp = std::vector<uint8_t>(4 * kMcPlayerRecordBytes);
  std::vector<uint8_t> image = std::vector<uint8_t>(kMcRamSlotBytes);
  HostInetAddress own{};
  int32_t difficulty = 1;
  int32_t attack[4] = {};
  int result = 0;

  void save() {
    net.save();
    info = netGameLaunchInfo;
    std::copy(std::begin(launchPeers), std::end(launchPeers), peers);
    socket = udpLaunchConnection;
    packed = compressSize;
    expiry = netLaunchExpirationCount;
    timer = netLaunchTimer;
    mask = hostLaunchMask;
    clock = currentTime;
    ping = lastPingTime;
    forced = hostForcedLaunch;
    without = hostStartedWithoutMe;
    maybeQuit = netNewLaunchMaybeQuit;
    maybeLaunch = netNewLaunchMaybeLaunch;
    modem = isModem;
    std::copy(std::begin(playerSpecStorage), std::end(playerSpecStorage), specs);
    std::copy(std::begin(playerSelectInfo), std::end(playerSelectInfo), selected);
    std::copy(std::begin(player), std::end(player), players);
    for (int i = 0; i < 4; ++i)
      std::memcpy(temp.data() + i * kMcPlayerRecordBytes, MC_GetTempPlayerStorage(i), kMcPlayerRecordBytes);
    std::memcpy(image.data(), MC_GetRamSlot(nullptr), kMcRamSlotBytes);
    own = myaddr;
    difficulty = gameDifficulty;
    std::copy(std::begin(attackButton), std::end(attackButton), attack);
  }
  void load() const {
    net.load();
    netGameLaunchInfo = info;
    std::copy(std::begin(peers), std::end(peers), launchPeers);
    udpLaunchConnection = socket;
    compressSize = packed;
    netLaunchExpirationCount = expiry;
    netLaunchTimer = timer;
    hostLaunchMask = mask;
    currentTime = clock;
    lastPingTime = ping;
    hostForcedLaunch = forced;
    hostStartedWithoutMe = without;
    netNewLaunchMaybeQuit = maybeQuit;
    netNewLaunchMaybeLaunch = maybeLaunch;
    isModem = modem;
    std::copy(std::begin(specs), std::end(specs), playerSpecStorage);
    std::copy(std::begin(selected), std::end(selected), playerSelectInfo);
    std::copy(std::begin(players), std::end(players), player);
    for (int i = 0; i < 4; ++i)
      std::memcpy(MC_GetTempPlayerStorage(i), temp.data() + i * kMcPlayerRecordBytes, kMcPlayerRecordBytes);
    std::memcpy(MC_GetRamSlot(nullptr), image.data(), kMcRamSlotBytes);
    myaddr = own;
    gameDifficulty = difficulty;
    std::copy(std::begin(attack), std::end(attack), attackButton);
  }
};

class Launch : public ::testing::Test {
 protected:
  // The next call's yes/no question answered on the first controller: 2 yes,
  // 1 no (with square, which the launch itself does not read).
  static void answerNext(int answer) {
    yesNoPos[0] = answer == 2 ? 1 : 0;
    activeDelay[0] = 0;
    pads[0].pressed = PAD_SQUARE;
  }
  void SetUp() override {
    nettest::resetNet();
    wire.install();
    yesNoPos[0] = activeDelay[0] = 0;
    std::memset(pads, 0, sizeof pads);
  }
  void TearDown() override {
    for (auto& c : consoles) {
      c->load();
      if (udpLaunchConnection >= 0) hostNet().close(udpLaunchConnection);
      udpLaunchConnection = -1;
      broadcastConnection = -1 == broadcastConnection ? -1 : (hostNet().close(broadcastConnection), -1);
    }
    nettest::resetNet();
    wire.uninstall();
    yesNoPos[0] = activeDelay[0] = 0;
    isModem = 0;
    gameDifficulty = 1;
    for (playerStruct& p : player) p = playerStruct{};
  }

  // Console i of n with the given flags; its character is named after it.
  void prepare(int n, std::vector<uint8_t> flags, std::vector<HostInetAddress> publicAddresses = {}) {
    consoles.clear();
    for (int i = 0; i < n; ++i) {
      consoles.push_back(std::make_unique<LaunchConsole>());
      broadcastConnection = -1;
      udpLaunchConnection = -1;
      nettest::resetNet();
      NetGameLaunchInfo& info = netGameLaunchInfo;
      info = NetGameLaunchInfo{};
      info.flags = flags[i];
      info.peerCount = static_cast<int8_t>(n);
      info.myIndex = static_cast<int8_t>(i);
      for (int k = 0; k < n; ++k) {
        const HostInetAddress pub = publicAddresses.empty() ? consoleAddress(k) : publicAddresses[k];
        for (int b = 0; b < 4; ++b) {
          info.publicAddress[k][b] = pub.bytes[b];
          info.localAddress[k][b] = consoleAddress(k).bytes[b];
        }
        info.publicPort[k] = kLaunchPort;
        info.localPort[k] = kLaunchPort;
      }
      myaddr = consoleAddress(i);
      for (playerStruct& p : player) p = playerStruct{};
      std::snprintf(player[0].name, sizeof player[0].name, "Hero%d", i);
      player[0].gold = 100 * (i + 1);
      player[0].beardStyle = 7;
      std::memset(playerSelectInfo, 0, sizeof playerSelectInfo);
      std::snprintf(playerSelectInfo[0].name, sizeof playerSelectInfo[0].name, "New%d", i);
      playerSelectInfo[0].beard = 7;
      for (int k = 0; k < 4; ++k) std::memset(MC_GetTempPlayerStorage(k), 0, kMcPlayerRecordBytes);
      std::memset(MC_GetTempPlayerStorage(0), 0x40 + i, kMcPlayerRecordBytes);
      std::memset(MC_GetRamSlot(nullptr), 0, kMcRamSlotBytes);
      for (int w = 0; w < 14; ++w) MC_GameConfig[13 + w] = 1000 * (i + 1) + w;
      gameDifficulty = 1 + i;
      isModem = 0;
      netStartNetworkGameInit();
      consoles.back()->save();
    }
  }

  // One frame on every console in `running`; results are kept once non-zero.
  void frame(const std::vector<int>& running) {
    for (int i : running) {
      LaunchConsole& c = *consoles[i];
      if (c.result != 0) continue;
      c.load();
      c.result = netDoNewLaunch();
      c.save();
    }
    wire.advance(20);
  }
  // Frames until every console in `running` has a result, at most `limit`.
  int runUntilDone(std::vector<int> running, int limit = 2000) {
    for (int f = 0; f < limit; ++f) {
      bool all = true;
      for (int i : running) all = all && consoles[i]->result != 0;
      if (all) return f;
      frame(running);
    }
    return -1;
  }
  std::vector<int> all() const {
    std::vector<int> v;
    for (int i = 0; i < static_cast<int>(consoles.size()); ++i) v.push_back(i);
    return v;
  }

  // Console 0 hosts a saved game (an empty image packs to 28,936 bytes);
  // launch index 1 is left to the test to play.
  void hostWithAPlayedPeer() {
    prepare(2, {kLaunchHosts, kLaunchNewCharacter});
    consoles[1]->load();
    hostNet().close(udpLaunchConnection);
    consoles.resize(1);
    consoles[0]->load();
  }

  HostWire wire{11};
  nettest::NoDrawRoom noRoom;  // the status screen draws every frame
  std::vector<std::unique_ptr<LaunchConsole>> consoles;
};

TEST_F(Launch, TwoNewCharactersAreExchangedAndBothConsolesStartTogether) {
  prepare(2, {kLaunchHosts | kLaunchNewCharacter, kLaunchNewCharacter});
  ASSERT_GE(runUntilDone(all()), 0);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    LaunchConsole& c = *consoles[i];
    c.load();
    EXPECT_EQ(c.result, 2);
    EXPECT_EQ(std::string(playerSpecStorage[1 - i].name), "New" + std::to_string(1 - i));
    EXPECT_EQ(nmPartners, 2);
    EXPECT_EQ(partners[i].local, 1);
    EXPECT_EQ(partners[1 - i].local, 0);
    EXPECT_TRUE(hostInetAddressEqual(netPartnerAddress(1 - i), consoleAddress(1 - i)));
    EXPECT_EQ(partners[1 - i].port, kLaunchPort);
    EXPECT_EQ(partners[1 - i].firstFrameToSend, 1);
    EXPECT_GE(broadcastConnection, 0);
    EXPECT_EQ(udpLaunchConnection, -1);
    // Button assignments come from each player's exchanged configuration.
    EXPECT_EQ(attackButton[0], 1000);
    EXPECT_EQ(attackButton[1], 2000);
    // The host's difficulty rules.
    EXPECT_EQ(gameDifficulty, 1);
    // The status part: the peer's new character, its starting gold and the
    // record's looks in the order 32, 33, 35, 34.
    const launchPeer& peer = launchPeers[1 - i];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(peer.exchanged)), "New" + std::to_string(1 - i));
    EXPECT_EQ(launchPartWord(peer.exchanged, launchPart::kGold), 500);
    EXPECT_EQ(peer.exchanged[launchPart::kLooks + 3], 7);
    // Each console built the packed player it received.
    EXPECT_STREQ(player[1 - i].name, ("New" + std::to_string(1 - i)).c_str());
  }
}

// The host's saved game, as the save-image builder writes it.
std::vector<uint8_t> hostedImage() {
  toolwriters::SaveImageSpec s;
  s.base = "goblin1a";
  s.players.push_back({0, 1, 2, 3, toolwriters::Bytes(kMcPlayerRecordBytes, 0)});
  s.gameState = {{"door", 1}, {"bridge", -3}};
  s.levels.push_back({"goblin1a_2", 18816, toolwriters::Bytes(40, 7), toolwriters::Bytes(12, 9), {}});
  s.levels.push_back({"varnholt", toolwriters::saveLevelBudget(30000), {}, {}, {}});
  return toolwriters::saveImageBytes(s);
}

class SavedGameLaunch : public Launch {
 protected:
  // The host packs the image (after `change` has had its go at the packed
  // bytes) and the guest on a modem takes part with its record.
  void run(const std::function<void(uint8_t*)>& change) {
    prepare(2, {kLaunchHosts, kLaunchOldCharacter});
    consoles[0]->load();
    const std::vector<uint8_t> sent = hostedImage();
    std::memcpy(MC_GetRamSlot(nullptr), sent.data(), sent.size());
    compressSize = MC_NetPack();
    change(MC_GetRamSlot(nullptr));
    netPutLE32(launchPeers[0].exchanged + launchPart::kDataSize, static_cast<uint32_t>(compressSize));
    consoles[0]->save();
    consoles[1]->load();
    isModem = 1;
    netStartNetworkGameInit();
    consoles[1]->save();
    for (int f = 0; f < 4000 && (consoles[0]->result == 0 || consoles[1]->result == 0); ++f) {
      frame(all());
      largestChunk = std::max(largestChunk, consoles[0]->peers[1].lastChunkSize);
    }
  }
  int largestChunk = 0;
};

TEST_F(SavedGameLaunch, TheHostSendsItsPackedImageAndTakesACharacterRecord) {
  run([](uint8_t*) {});
  EXPECT_EQ(largestChunk, 500) << "chunks to a modem carry at most 500 bytes";
  EXPECT_EQ(consoles[0]->result, 1);
  EXPECT_EQ(consoles[1]->result, 1);
  const std::vector<uint8_t> sent = hostedImage();
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    consoles[c]->load();
    const uint8_t* got = MC_GetRamSlot(nullptr);
    // The game state, the level table and the records unpack to the host's.
    EXPECT_EQ(0, std::memcmp(got + kRsGameState, sent.data() + kRsGameState, 3 * kRsGameStateEntry));
    EXPECT_EQ(0, std::memcmp(got + kRsLevelTable, sent.data() + kRsLevelTable, 27 * kRsLevelEntry));
    EXPECT_EQ(0, std::memcmp(got + kRsLevelRecords, sent.data() + kRsLevelRecords, 18816 + 30000));
    EXPECT_EQ(0, std::memcmp(got + kRsCamera, sent.data() + kRsCamera, kRsPlayerCount32 - kRsCamera));
    // Both player counts of the installed image say two.
    EXPECT_EQ(got[kRsPlayerCount], 2);
    EXPECT_EQ(got[kRsPlayerCount32], 2);
  }
  consoles[0]->load();
  EXPECT_EQ(MC_GetTempPlayerStorage(1)[0], 0x41);  // the guest's record
  EXPECT_EQ(MC_GetTempPlayerStorage(1)[kMcPlayerRecordBytes - 1], 0x41);
}

TEST_F(SavedGameLaunch, APackedImageTheUnpackingRefusesFailsTheLaunch) {
  // A level record's byte changed after packing: the check value no longer matches.
  run([](uint8_t* packed) { packed[kNpGameState + 3 * kRsGameStateEntry + 4 + 2 * kRsLevelEntry + 100] ^= 0x40; });
  EXPECT_EQ(consoles[0]->result, -1);
  EXPECT_EQ(consoles[1]->result, -1);
  consoles[1]->load();
  EXPECT_EQ(nmPartners, 0) << "no game socket, no partners";
}

TEST_F(Launch, WhoStartsTheExchangeWithWhom) {
  // Row: own index; columns: whether it starts with launch index 0..3.
  const bool starts[4][4] = {
      {false, true, true, true}, {false, false, false, false}, {false, true, false, false}, {false, true, true, false}};
  prepare(4, {kLaunchHosts | kLaunchNewCharacter, kLaunchNewCharacter, kLaunchNewCharacter, kLaunchNewCharacter});
  for (int own = 0; own < 4; ++own)
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ((consoles[own]->peers[i].flags & kPeerStarts) != 0, starts[own][i]) << own << " with " << i;
}

TEST_F(Launch, FourConsolesAllStart) {
  prepare(4, {kLaunchHosts | kLaunchNewCharacter, kLaunchNewCharacter, kLaunchNewCharacter, kLaunchNewCharacter});
  ASSERT_GE(runUntilDone(all()), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(consoles[i]->result, 2) << i;
    EXPECT_EQ(consoles[i]->net.count, 4) << i;
  }
}

TEST_F(Launch, ConsolesBehindOneTranslatorMeetAtTheirLocalAddresses) {
  // Both announce one public address where nobody listens.
  const HostInetAddress shared = hostInetAddressV4(127, 0, 0, 99);
  prepare(2, {kLaunchHosts | kLaunchNewCharacter, kLaunchNewCharacter}, {shared, shared});
  ASSERT_GE(runUntilDone(all()), 0);
  for (int i = 0; i < 2; ++i) {
    consoles[i]->load();
    EXPECT_EQ(consoles[i]->result, 2);
    EXPECT_TRUE(hostInetAddressEqual(launchPeers[1 - i].currentAddress, consoleAddress(1 - i)));
    // The record now names where the peer was found.
    EXPECT_EQ(netGameLaunchInfo.publicAddress[1 - i][3], 20 + (1 - i));
  }
}

TEST_F(Launch, TheHostStartsWithoutAConsoleThatNeverAnswered) {
  prepare(3, {kLaunchHosts | kLaunchNewCharacter, kLaunchNewCharacter, kLaunchNewCharacter});
  // Console 1 stays silent; the host and console 2 finish with each other.
  for (int f = 0; f < 400 && consoles[0]->peers[2].state != kLaunchDone; ++f) frame({0, 2});
  ASSERT_EQ(consoles[0]->peers[2].state, kLaunchDone);
  // The host presses cross and confirms.
  consoles[0]->load();
  pads[0].pressed = 0x40;
  EXPECT_EQ(netDoNewLaunch(), 0);
  pads[0].pressed = 0;
  EXPECT_EQ(netNewLaunchMaybeLaunch, 1);
  answerNext(2);
  EXPECT_EQ(netDoNewLaunch(), 0);
  pads[0].pressed = 0;
  EXPECT_EQ(hostLaunchMask, 0x5);
  consoles[0]->save();
  ASSERT_GE(runUntilDone({0, 2}), 0);
  for (int i : {0, 2}) {
    consoles[i]->load();
    EXPECT_EQ(consoles[i]->result, 2) << i;
    EXPECT_EQ(nmPartners, 2);
    EXPECT_EQ(netGameLaunchInfo.peerCount, 2);
    EXPECT_EQ(netGameLaunchInfo.myIndex, i == 0 ? 0 : 1);
    EXPECT_TRUE(hostInetAddressEqual(netPartnerAddress(i == 0 ? 1 : 0), consoleAddress(i == 0 ? 2 : 0)));
  }
  // The console left out learns it from the host's start notices.
  for (int f = 0; f < 400 && !consoles[1]->without; ++f) frame({1});
  EXPECT_EQ(consoles[1]->without, 1);
  EXPECT_EQ(consoles[1]->result, 0);
}

TEST_F(Launch, CancellingClearsThePlayers) {
  prepare(2, {kLaunchHosts | kLaunchNewCharacter, kLaunchNewCharacter});
  consoles[1]->load();
  pads[0].pressed = 0x20;
  EXPECT_EQ(netDoNewLaunch(), 0);
  pads[0].pressed = 0;
  answerNext(1);  // "no": the launch goes on
  EXPECT_EQ(netDoNewLaunch(), 0);
  pads[0].pressed = 0;
  EXPECT_EQ(netNewLaunchMaybeQuit, 0);
  pads[0].pressed = 0x20;
  netDoNewLaunch();
  pads[0].pressed = 0;
  answerNext(2);
  EXPECT_EQ(netDoNewLaunch(), -1);
  pads[0].pressed = 0;
  EXPECT_EQ(player[0].name[0], 0);
  EXPECT_EQ(udpLaunchConnection, -1);
  consoles[1]->save();
}

// A socket standing in for launch index 1, talking to console 0.
struct FakePeer {
  int socket;
  explicit FakePeer(HostInetAddress at) { socket = hostNet().open(HOST_NET_UDP, at, kLaunchPort); }
  ~FakePeer() { hostNet().close(socket); }
  void send(int type, int argument, std::vector<uint8_t> payload, int id = 1, int padTo = kLaunchDatagramBytes) {
    std::vector<uint8_t> d(std::max<size_t>(kLaunchHeaderBytes + payload.size(), padTo));
    auto put = [&](int at, uint32_t v) {
      for (int b = 0; b < 4; ++b) d[at + b] = static_cast<uint8_t>(v >> (8 * b));
    };
    put(0, static_cast<uint32_t>(id));
    put(4, static_cast<uint32_t>(type));
    put(8, static_cast<uint32_t>(argument));
    std::copy(payload.begin(), payload.end(), d.begin() + kLaunchHeaderBytes);
    hostNet().sendTo(socket, d.data(), static_cast<int>(d.size()), 0, consoleAddress(0), kLaunchPort, 100);
  }
  // Types of the datagrams console 0 sent here.
  std::vector<int> received() {
    std::vector<int> types;
    uint8_t b[1400];
    HostInetAddress from{};
    int port = 0;
    while (hostNet().recvFrom(socket, b, sizeof b, nullptr, &from, &port, 0) >= 0) types.push_back(b[4]);
    return types;
  }
};

// A handshake part announcing the data size, and datagrams of 1,300 bytes.
std::vector<uint8_t> handshakePart(int32_t dataSize) {
  std::vector<uint8_t> part(kLaunchExchangedBytes);
  netPutLE32(part.data() + launchPart::kDataSize, static_cast<uint32_t>(dataSize));
  netPutLE32(part.data() + launchPart::kMaxDatagram, 1300);
  return part;
}

TEST_F(Launch, DatagramsOutsideTheProtocolChangeNothing) {
  hostWithAPlayedPeer();
  FakePeer peer(consoleAddress(1));
  std::vector<uint8_t> part = handshakePart(41);
  auto run = [&] {
    wire.advance(1);
    netDoNewLaunch();
    wire.advance(1);
  };
  // Console 0 starts with everyone: the handshake makes it announce its size.
  peer.send(kLaunchMsgShake, 0, part);
  run();
  EXPECT_EQ(launchPeers[1].state, kLaunchSizeAckWait);
  peer.received();

  struct Case {
    const char* what;
    int type, argument, id, length;
  } ignored[] = {
      {"a foreign launch id", kLaunchMsgSizeAck, 100, 3, 512},
      {"this console's own id", kLaunchMsgSizeAck, 100, 0, 512},
      {"too short", kLaunchMsgSizeAck, 100, 1, 15},
      {"a start notice from a console that is not the host", kLaunchMsgHostForceLaunch, 0x1, 1, 512},
  };
  for (const Case& c : ignored) {
    SCOPED_TRACE(c.what);
    peer.send(c.type, c.argument, {}, c.id, c.length);
    run();
    EXPECT_EQ(launchPeers[1].state, kLaunchSizeAckWait);
    EXPECT_EQ(hostForcedLaunch, 0);
    EXPECT_EQ(hostStartedWithoutMe, 0);
  }
  // Through the image: console 0 sends the 28,936 bytes of its packed image chunk by chunk.
  peer.send(kLaunchMsgSizeAck, 28936, {});
  run();
  EXPECT_EQ(launchPeers[1].state, kLaunchDataAckWait);
  for (int chunk = 0; chunk < 100 && launchPeers[1].state == kLaunchDataAckWait; ++chunk) {
    peer.send(kLaunchMsgDataAck, launchPeers[1].lastDataArgument, {});
    run();
  }
  EXPECT_EQ(launchPeers[1].state, kLaunchStartReceive);

  // Receiving: a size that is no character, from a console that is not the host, is refused.
  peer.received();
  peer.send(kLaunchMsgSize, 5000, {});
  run();
  EXPECT_EQ(launchPeers[1].state, kLaunchStartReceive);
  EXPECT_TRUE(peer.received().empty());
  peer.send(kLaunchMsgSize, 41, {});
  run();
  EXPECT_EQ(launchPeers[1].state, kLaunchReceive);
  EXPECT_EQ(peer.received(), (std::vector<int>{kLaunchMsgSizeAck}));

  std::vector<uint8_t> packed(41, 'q');
  packed[31] = 0;
  const int check = getChecksum(packed.data(), 41);
  // A corrupt chunk is dropped without an answer; a chunk longer than announced too.
  std::vector<uint8_t> corrupt = packed;
  corrupt[5] ^= 1;
  ASSERT_NE(getChecksum(corrupt.data(), 41), check);
  peer.send(kLaunchMsgData, check << 16, corrupt, 1, 0);
  run();
  std::vector<uint8_t> longer(60, 'q');
  peer.send(kLaunchMsgData, getChecksum(longer.data(), 60) << 16, longer, 1, 0);
  run();
  EXPECT_TRUE(peer.received().empty());
  EXPECT_EQ(launchPeers[1].remaining, 41);
  // A chunk of another number is acknowledged but not stored.
  peer.send(kLaunchMsgData, (check << 16) | 3, packed, 1, 0);
  run();
  EXPECT_EQ(peer.received(), (std::vector<int>{kLaunchMsgDataAck}));
  EXPECT_EQ(launchPeers[1].remaining, 41);
  // The right one completes the transfer.
  peer.send(kLaunchMsgData, check << 16, packed, 1, 0);
  run();
  EXPECT_EQ(std::string(playerSpecStorage[1].name), std::string(31, 'q'));
  EXPECT_EQ(launchPeers[1].state, kLaunchDone);  // almost done, then done
  // A duplicate after completion is acknowledged and ignored.
  peer.received();
  std::vector<uint8_t> other(41, 'z');
  peer.send(kLaunchMsgData, getChecksum(other.data(), 41) << 16, other, 1, 0);
  run();
  std::vector<int> answers = peer.received();
  EXPECT_NE(std::find(answers.begin(), answers.end(), kLaunchMsgDataAck), answers.end());
  EXPECT_EQ(std::string(playerSpecStorage[1].name), std::string(31, 'q'));
  consoles[0]->save();
}

// The data size a peer claims in its handshake is bounded by the most any
// console can send before the progress total is made from it.
TEST_F(Launch, AClaimedDataSizeIsBoundedBeforeItIsAdded) {
  hostWithAPlayedPeer();
  FakePeer peer(consoleAddress(1));
  peer.send(kLaunchMsgShake, 0, handshakePart(0x7FFFFFFF));
  wire.advance(1);
  netDoNewLaunch();
  int room = 0;
  MC_GetRamSlot(&room);
  EXPECT_EQ(launchPeers[1].total, 28936 + std::max({static_cast<int>(sizeof(playerEntry)), kMcPlayerRecordBytes, room}));
  consoles[0]->save();
}

TEST_F(Launch, TheCheckValueSeesChangedBytes) {
  std::vector<uint8_t> data(1288);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
  const int base = getChecksum(data.data(), static_cast<int>(data.size()));
  int changed = 0;
  for (size_t at : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{1287}}) {
    std::vector<uint8_t> d = data;
    d[at] ^= 0x10;
    changed += getChecksum(d.data(), static_cast<int>(d.size())) != base;
  }
  EXPECT_EQ(changed, 5);
  EXPECT_EQ(getChecksum(data.data(), 1288), base);  // the same on every call
}

}  // namespace
