#include "frontend/lobby/orvangateway.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/lobby/setupmessages.h"
#include "tests/support/host_capture.h"
#include "tests/support/lobby_test_server.h"

using namespace OrvanService;

namespace {

constexpr unsigned int kGatewayGameCode = 0x5754'5A4B;

struct RecordingClient : OrvanGatewayAPI {
  RecordingClient(const char* host, short port) : OrvanGatewayAPI(kGatewayGameCode, host, port) {}
  std::vector<std::string> events;
  void onConnect() override { events.push_back("connect"); }
  void onDisconnect() override { events.push_back("disconnect"); }
  void onUpdateGameData(unsigned int, int, void*) override { events.push_back("updateGameData"); }
  void onRoundTrip(unsigned int track, int result, void* userData) override {
    events.push_back("roundTrip " + std::to_string(track) + " " + std::to_string(result) +
                     (userData ? " with data" : ""));
  }
  void notifyForcedLogout(short value) override { events.push_back("forcedLogout " + std::to_string(value)); }
};

// A request and response of the round-trip kind for the dispatch tests.
struct ReqTestRoundTrip : GenericAPI::GenericRequest {
  explicit ReqTestRoundTrip(unsigned int code) : GenericRequest(kMsgRoundTrip), gameCode(code) {}
  void pack(Base::ByteStream& s) override { putHeader(s, gameCode); }
  unsigned int gameCode;
};

struct ResTestRoundTrip : OrvanResponse {
  explicit ResTestRoundTrip(void* userData) : OrvanResponse(kMsgRoundTrip, userData) {}
  void unpack(Base::ByteStream::ReadIterator& it) override { getHeader(it); }
  void clearReply() override {}
  void deliver(OrvanGatewayAPI& api, OrvanGatewayAPICore&) override {
    api.onRoundTrip(trackId, static_cast<int>(result), userData);
  }
};

std::string gatewayKeyOf(const char* seed) {
  std::string k;
  for (int i = 0; i < 32; ++i) k.push_back(static_cast<char>(seed[i % 4] * (i + 1)));
  return k;
}

struct GatewayRig {
  LogCapture log;
  LobbyTestClock clock;
  EncryptorSettings saved = encryptorSettings();
  LobbyTestServer server;
  std::unique_ptr<RecordingClient> client;

  GatewayRig()
      : server(LobbyTestServer::Keys{"PUB-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()),
                                     gatewayKeyOf("priv"), gatewayKeyOf("sess")}) {
    setEncryptorSettings(EncryptorSettings{server.keys.publicKey, server.keys.privateKey});
    client = std::make_unique<RecordingClient>("127.0.0.1", static_cast<short>(server.gateway.port()));
  }
  ~GatewayRig() {
    client.reset();
    setEncryptorSettings(saved);
  }
  OrvanGatewayAPICore& core() { return client->getCore(); }
  void frame() {
    server.pump();
    client->process();
    server.pump();
  }
  bool runUntil(const std::function<bool()>& done, int maxFrames = 400) {
    return runFramesUntil([&] { frame(); }, done, [&] {
      std::vector<int> fds = server.gateway.fds();
      for (int fd : server.lobby.fds()) fds.push_back(fd);
      if (TcpConnection* t = core().getConnection(0)->getTcpConnection()) fds.push_back(t->GetSocketId());
      return fds;
    }, maxFrames);
  }
  bool connected(std::size_t times = 1) {
    return runUntil([&] {
      std::size_t n = 0;
      for (const std::string& e : client->events) n += e == "connect";
      return n >= times;
    });
  }
};

}  // namespace

LOBBY_TEST(GatewayClient, SetUpMakesOneAddressAndOneKeyExchangeBeforeOnConnect) {
  GatewayRig rig;
  rig.server.portHighBits = 1;  // the high half of the port field is ignored
  ASSERT_TRUE(rig.connected());
  EXPECT_EQ(rig.client->events, std::vector<std::string>{"connect"});
  EXPECT_EQ(rig.server.gateway.countOfType(kMsgGetServerAddress), 1);
  EXPECT_EQ(rig.server.gateway.countOfType(kMsgGetEncryptionKey), 0);
  EXPECT_EQ(rig.server.lobby.countOfType(kMsgGetEncryptionKey), 1);
  EXPECT_EQ(rig.server.lobby.countOfType(kMsgGetServerAddress), 0);
  EXPECT_EQ(rig.server.gateway.frames()[0].gameCode, kGatewayGameCode);
  EXPECT_EQ(rig.server.lobby.frames()[0].gameCode, kGatewayGameCode);
  EXPECT_TRUE(rig.server.publicKeyMatched);
  EXPECT_TRUE(rig.server.trailersOk);
  EXPECT_TRUE(rig.core().isRedirected());
  EXPECT_TRUE(rig.core().isKeyed());
  EXPECT_EQ(rig.core().getEncryptor().getSymmetricKey(), rig.server.keys.sessionKey);

  // What the client seals now, the server opens with the key it issued.
  Base::string16 password{u's', u'e', u'c', u'r', u'e', u't'};
  ASSERT_TRUE(rig.core().encryptString(password));
  std::string bytes, plain;
  for (unsigned short u : password) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  ASSERT_TRUE(rig.server.openWithSession(bytes, plain));
  EXPECT_EQ(plain, std::string("s\0e\0c\0r\0e\0t\0", 12));
  // Nothing secret reached the log.
  EXPECT_FALSE(rig.log.contains(rig.server.keys.sessionKey));
  EXPECT_FALSE(rig.log.contains(rig.server.keys.privateKey));
}

LOBBY_TEST(GatewayClient, EmptyServerAddressKeysWithTheGatewayItself) {
  GatewayRig rig;
  rig.server.lobbyAddress = "";
  ASSERT_TRUE(rig.connected());
  EXPECT_EQ(rig.server.gateway.countOfType(kMsgGetServerAddress), 1);
  EXPECT_EQ(rig.server.gateway.countOfType(kMsgGetEncryptionKey), 1);
  EXPECT_EQ(rig.server.gateway.acceptedCount(), 2);
  EXPECT_EQ(rig.server.lobby.acceptedCount(), 0);
}

LOBBY_TEST(GatewayClient, FailedSetUpRepliesGoBackToTheGatewaySilently) {
  struct Case {
    const char* name;
    std::function<void(LobbyTestServer&)> spoil;
  };
  const Case cases[] = {
      {"address refused", [](LobbyTestServer& s) { s.addressResult = 5; }},
      {"key refused", [](LobbyTestServer& s) { s.keyResult = 3; }},
      {"key too short", [](LobbyTestServer& s) { s.keys.sessionKey = "short session key"; }},
      {"key's sealed length beyond its blocks",
       [](LobbyTestServer& s) { s.sealedKeyOverride = std::string("\x40\0\0\0", 4) + std::string(16, 'x'); }},
  };
  for (const Case& c : cases) {
    GatewayRig rig;
    LobbyTestServer::Keys good = rig.server.keys;
    c.spoil(rig.server);
    // The failed step sends the client back to the gateway.
    ASSERT_TRUE(rig.runUntil([&] { return rig.server.gateway.acceptedCount() == 2; })) << c.name;
    rig.server.addressResult = 0;
    rig.server.keyResult = 0;
    rig.server.keys = good;
    rig.server.sealedKeyOverride.clear();
    ASSERT_TRUE(rig.connected()) << c.name;
    EXPECT_EQ(rig.client->events, std::vector<std::string>{"connect"}) << c.name;
    EXPECT_EQ(rig.server.gateway.countOfType(kMsgGetServerAddress), 2) << c.name;
    EXPECT_EQ(rig.core().getEncryptor().getSymmetricKey(), good.sessionKey) << c.name;
  }
}

LOBBY_TEST(GatewayClient, UnansweredSetUpExpiresAfterSixtySecondsAndStartsOver) {
  GatewayRig rig;
  rig.server.answerAddress = false;
  ASSERT_TRUE(rig.runUntil([&] { return rig.server.gateway.countOfType(kMsgGetServerAddress) == 1; }));
  rig.clock.advanceSeconds(59);
  rig.frame();
  EXPECT_EQ(rig.server.gateway.acceptedCount(), 1);
  rig.server.answerAddress = true;
  rig.clock.advanceSeconds(1);
  ASSERT_TRUE(rig.connected());
  EXPECT_EQ(rig.server.gateway.acceptedCount(), 2);
  EXPECT_EQ(rig.server.gateway.countOfType(kMsgGetServerAddress), 2);
  EXPECT_EQ(rig.client->events, std::vector<std::string>{"connect"});
}

LOBBY_TEST(GatewayClient, LobbyClosingBeforeTheKeyExchangeIsReconnectedAndItsStaleRequestIgnored) {
  GatewayRig rig;
  rig.server.answerKey = false;
  ASSERT_TRUE(rig.runUntil([&] { return rig.server.lobby.countOfType(kMsgGetEncryptionKey) == 1; }));
  rig.server.answerKey = true;
  rig.server.lobby.reset(0);
  ASSERT_TRUE(rig.connected());
  EXPECT_EQ(rig.server.lobby.acceptedCount(), 2);
  EXPECT_EQ(rig.server.lobby.countOfType(kMsgGetEncryptionKey), 2);
  EXPECT_EQ(rig.server.gateway.acceptedCount(), 1);  // not back to the gateway
  EXPECT_EQ(rig.client->events, std::vector<std::string>{"connect"});

  // The first key request expires later: it no longer belongs to the set-up.
  rig.clock.advanceSeconds(61);
  for (int i = 0; i < 5; ++i) rig.frame();
  EXPECT_EQ(rig.client->events, std::vector<std::string>{"connect"});
  EXPECT_TRUE(rig.core().isKeyed());
  EXPECT_EQ(rig.server.gateway.acceptedCount(), 1);
}

LOBBY_TEST(GatewayClient, LostSessionReportsDisconnectThenSetsUpAgainFromTheGateway) {
  GatewayRig rig;
  ASSERT_TRUE(rig.connected());
  rig.server.lobby.reset(0);
  ASSERT_TRUE(rig.runUntil([&] { return rig.client->events.size() == 2; }));
  EXPECT_EQ(rig.client->events[1], "disconnect");
  EXPECT_FALSE(rig.core().getEncryptor().hasSymmetricKey());
  Base::string16 late{u'x'};
  EXPECT_FALSE(rig.core().encryptString(late));
  ASSERT_TRUE(rig.connected(2));
  EXPECT_EQ(rig.client->events, (std::vector<std::string>{"connect", "disconnect", "connect"}));
  EXPECT_EQ(rig.server.gateway.countOfType(kMsgGetServerAddress), 2);
  EXPECT_EQ(rig.server.lobby.countOfType(kMsgGetEncryptionKey), 2);
  EXPECT_EQ(rig.server.gateway.acceptedCount(), 2);
}

LOBBY_TEST(GatewayClient, ResponsesAndNotificationsDispatchByTheTypeRead) {
  GatewayRig rig;
  ASSERT_TRUE(rig.connected());
  NotificationHandler old = setNotificationHandler(kMsgNotifyForcedLogout, [](OrvanGatewayAPI& api, Base::ByteStream::ReadIterator& it) {
    short value = Base::getNumber<std::int16_t>(it);
    if (!it.malformed()) api.notifyForcedLogout(value);
  });
  EXPECT_EQ(setNotificationHandler(kMsgGetRules, nullptr), nullptr);  // not a notification type
  int userData = 0;
  std::uint32_t good = rig.core().submitRequest(new ReqTestRoundTrip(kGatewayGameCode), new ResTestRoundTrip(&userData));
  std::uint32_t spoofed = rig.core().submitRequest(new ReqTestRoundTrip(kGatewayGameCode), new ResTestRoundTrip(nullptr));
  ASSERT_TRUE(rig.runUntil([&] { return rig.server.lobby.countOfType(kMsgRoundTrip) == 2; }));
  int s = rig.server.lobby.frames().back().session;
  rig.server.lobby.sendFrame(s, WireBytes().response(kMsgRoundTrip, good, 0));
  rig.server.lobby.sendFrame(s, WireBytes().response(kMsgNotifyKickRoom, spoofed, 0));  // a notification's type
  rig.server.lobby.sendFrame(s, WireBytes().notification(kMsgNotifyForcedLogout).u16(0xFFFE));
  rig.server.lobby.sendFrame(s, WireBytes().notification(kMsgNotifyForcedLogout));  // its value is missing
  rig.server.lobby.sendFrame(s, WireBytes().notification(kMsgNotifyRoomBanner).u32(0));  // no handler set
  rig.server.lobby.sendFrame(s, WireBytes().notification(38).u16(1));  // outside the table
  rig.server.lobby.sendFrame(s, WireBytes().notification(kMsgNotifyForcedLogout).u16(3));
  ASSERT_TRUE(rig.runUntil([&] { return rig.client->events.size() == 4; }));
  EXPECT_EQ(rig.client->events[1], "roundTrip " + std::to_string(good) + " 0 with data");
  EXPECT_EQ(rig.client->events[2], "forcedLogout -2");
  EXPECT_EQ(rig.client->events[3], "forcedLogout 3");
  // The spoofed reply called nothing; its request ends at its deadline.
  rig.clock.advanceSeconds(60);
  rig.frame();
  ASSERT_EQ(rig.client->events.size(), 5u);
  EXPECT_EQ(rig.client->events[4], "roundTrip " + std::to_string(spoofed) + " 1");
  setNotificationHandler(kMsgNotifyForcedLogout, old);
}

TEST(GatewayClient, SetUpMessagesHaveTheirExactBytes) {
  ReqGetServerAddress address(0x01020304);
  address.trackId = 9;
  Base::ByteStream a;
  address.pack(a);
  EXPECT_EQ(Bytes(a.getBuffer(), a.getBuffer() + a.getSize()),
            (Bytes{67, 0, 9, 0, 0, 0, 4, 3, 2, 1, 9, 0, 0, 0}));
  ReqGetEncryptionKey key(5, "AB");
  key.trackId = 0x0A0B0C0D;
  Base::ByteStream k;
  key.pack(k);
  EXPECT_EQ(Bytes(k.getBuffer(), k.getBuffer() + k.getSize()),
            (Bytes{39, 0, 0x0D, 0x0C, 0x0B, 0x0A, 5, 0, 0, 0, 2, 0, 0, 0, 'A', 'B', 9, 0, 0, 0}));

  struct KeyCase {
    Bytes wire;
    std::string key;
    bool malformed;
  };
  const KeyCase cases[] = {
      {WireBytes().response(39, 1, 0).u32(3).raw(std::string("a\0b", 3)).bytes(), std::string("a\0b", 3), false},
      {WireBytes().response(39, 1, 0).u32(0).bytes(), "", false},
      {WireBytes().response(39, 1, 0).u32(0x80000001u).raw("zz").bytes(), "", false},
      {WireBytes().response(39, 1, 0).u32(4).raw("zz").bytes(), "", true},
  };
  for (const KeyCase& c : cases) {
    ResGetEncryptionKey res(nullptr);
    Base::ByteStream s(c.wire.data(), static_cast<unsigned int>(c.wire.size()));
    auto it = s.begin();
    res.unpack(it);
    EXPECT_EQ(res.getEncryptionKey(), c.key);
    EXPECT_EQ(it.malformed(), c.malformed);
  }
  Bytes wire = WireBytes().response(67, 2, 0).str8("10.0.0.5").u32(65536 + 40802).bytes();
  ResGetServerAddress res(nullptr);
  Base::ByteStream s(wire.data(), static_cast<unsigned int>(wire.size()));
  auto it = s.begin();
  res.unpack(it);
  EXPECT_EQ(res.getServerAddress(), "10.0.0.5");
  EXPECT_EQ(res.getServerPort(), 65536u + 40802);
  EXPECT_EQ(res.result, 0u);
  EXPECT_EQ(res.trackId, 2u);
}

TEST(GatewayClient, TypeTableAndTextPointers) {
  for (int t = -1; t <= 70; ++t) {
    bool request = (t >= 0 && t <= 37) || (t >= 39 && t <= 41) || (t >= 66 && t <= 68);
    EXPECT_EQ(isRequestType(t), request) << t;
    EXPECT_EQ(isNotificationType(t), t >= 42 && t <= 65) << t;
  }
  ResTestRoundTrip r(nullptr);
  std::vector<Base::string16> texts{Base::string16{u'a', u'b'}, Base::string16{}};
  std::vector<const unsigned short*> pointers;
  r.populatePtrVector(texts, pointers);
  ASSERT_EQ(pointers.size(), 2u);
  EXPECT_EQ(pointers[0], texts[0].c_str());
  EXPECT_EQ(pointers[0][2], 0);
  ASSERT_NE(pointers[1], nullptr);
  EXPECT_EQ(pointers[1][0], 0);
}
