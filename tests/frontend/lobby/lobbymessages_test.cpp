#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/lobby/accountmessages.h"
#include "frontend/lobby/gamemessages.h"
#include "frontend/lobby/roommessages.h"
#include "frontend/lobby/setupmessages.h"
#include "tests/support/lobby_recorder.h"
#include "tests/support/lobby_test_server.h"

using namespace OrvanService;

namespace {

constexpr std::uint32_t kCode = 0xA1B2C3D4;
constexpr std::uint32_t kTrack = 0x01020304;

Base::string16 s16(const std::u16string& s) { return Base::string16(s.begin(), s.end()); }

WireBytes header(std::uint16_t type) { return WireBytes().u16(type).u32(kTrack).u32(kCode); }

struct RequestCase {
  int type;
  std::function<GenericAPI::GenericRequest*()> make;
  WireBytes expected;
};

template <typename R, typename... A>
std::function<GenericAPI::GenericRequest*()> req(A... values) {
  return [=] { return new R(kCode, values...); };
}

const unsigned short kName[] = {'n', 'm', 0};

}  // namespace

TEST(LobbyMessages, EveryRequestKindHasItsExactBytes) {
  // Texts stand for what the operations pass: "S" for a session identifier
  // already sealed; the request packs whatever it is given.
  const Base::string16 S = s16(u"S"), A = s16(u"ab"), B = s16(u"c"), E;
  MatchGameAttrs attrs;
  attrs.addMatchAttr(3, kName, static_cast<eRequiredLevel>(1));
  Base::AutoArray<Player> players, noPlayers;
  players.items.resize(1);
  players.items[0].setPlayerInfo(kName, 2, true, static_cast<eGameOutcome>(1));
  Base::AutoArray<GameStats> stats, noStats;
  stats.items.resize(1);
  stats.items[0].addStat(kName, 9);
  Base::AutoArray<GameAttrs> noAttrs;
  const std::uint8_t data[] = {1, 2, 3};

  const RequestCase cases[] = {
      {kMsgAddBan, req<ReqAddBan>(S, A, B), header(0).str16(u"S").str16(u"ab").str16(u"c")},
      {kMsgAddFriend, req<ReqAddFriend>(S, A), header(1).str16(u"S").str16(u"ab")},
      {kMsgAddIgnore, req<ReqAddIgnore>(S, A), header(2).str16(u"S").str16(u"ab")},
      {kMsgAddInvite, req<ReqAddInvite>(S, A, B), header(3).str16(u"S").str16(u"ab").str16(u"c")},
      {kMsgAddRoomModerator, req<ReqAddRoomModerator>(S, A, B), header(4).str16(u"S").str16(u"ab").str16(u"c")},
      {kMsgCancelGame, req<ReqCancelGame>(S), header(5).str16(u"S")},
      {kMsgCreateAccount, req<ReqCreateAccount>(A, B, S, E),
       header(6).str16(u"ab").str16(u"c").str16(u"S").str16(u"")},
      {kMsgCreateAvatar, req<ReqCreateAvatar>(S), header(7).str16(u"S")},
      {kMsgCreatePrivateGame, req<ReqCreatePrivateGame>(S, A, E), header(8).str16(u"S").str16(u"ab").u32(0)},
      {kMsgCreatePrivateRoom, req<ReqCreatePrivateRoom>(S, A), header(9).str16(u"S").str16(u"ab")},
      {kMsgCreatePublicGame,
       req<ReqCreatePublicGame>(S, std::int16_t(2), 0u, 9999u, 9999u, A, attrs, B),
       header(10).str16(u"S").u16(2).u32(0).u32(9999).u32(9999).str16(u"ab")
           .u32(1).u16(0).u32(3).str16(u"nm").u32(0).u32(0).u32(0).u16(1)
           .str16(u"c")},
      {kMsgDestroyAvatar, req<ReqDestroyAvatar>(S), header(11).str16(u"S")},
      {kMsgEnterRoom, req<ReqEnterRoom>(S, A), header(12).str16(u"S").str16(u"ab")},
      {kMsgGetGame, req<ReqGetGame>(S, A), header(13).str16(u"S").str16(u"ab")},
      {kMsgGetPublicRooms, req<ReqGetPublicRooms>(S), header(14).str16(u"S")},
      {kMsgGetOrvanStats, req<ReqGetOrvanStats>(), header(15)},
      {kMsgGetOrvanTime, req<ReqGetOrvanTime>(), header(16)},
      {kMsgGetRoom, req<ReqGetRoom>(S, A), header(17).str16(u"S").str16(u"ab")},
      {kMsgGetUserInfo, req<ReqGetUserInfo>(A), header(18).str16(u"ab")},
      {kMsgGetUserStats, req<ReqGetUserStats>(A), header(19).str16(u"ab")},
      {kMsgKickAvatar, req<ReqKickAvatar>(S, A, B), header(20).str16(u"S").str16(u"ab").str16(u"c")},
      {kMsgLeaveRoom, req<ReqLeaveRoom>(S, A), header(21).str16(u"S").str16(u"ab")},
      {kMsgLogin, req<ReqLogin>(A, B), header(22).str16(u"ab").str16(u"c")},
      {kMsgLogout, req<ReqLogout>(S), header(23).str16(u"S")},
      // The front end's search: 2, 0, 0, -1, no attributes, true, 100, 1024.
      {kMsgMatchGame,
       req<ReqMatchGame>(S, std::int16_t(2), 0u, 0u, std::int32_t(-1), MatchGameAttrs(), true, 100u, 1024u),
       header(24).str16(u"S").u16(2).u32(0).u32(0).u32(0xFFFFFFFF).u32(0).u8(1).u32(100).u32(1024)},
      {kMsgModifyRoomBanner, req<ReqModifyRoomBanner>(S, A, B), header(25).str16(u"S").str16(u"ab").str16(u"c")},
      {kMsgRecordGameOutcome, req<ReqRecordGameOutcome>(S, 5u, players, stats, noStats),
       header(26).str16(u"S").u32(5)
           .u32(1).str16(u"nm").u32(2).u8(1).u16(1)
           .u32(1).u32(1).str16(u"nm").u32(9)
           .u32(0)},
      {kMsgRemoveBan, req<ReqRemoveBan>(S, A, B), header(27).str16(u"S").str16(u"ab").str16(u"c")},
      {kMsgRemoveFriend, req<ReqRemoveFriend>(S, A), header(28).str16(u"S").str16(u"ab")},
      {kMsgRemoveIgnore, req<ReqRemoveIgnore>(S, A), header(29).str16(u"S").str16(u"ab")},
      {kMsgRemoveInvite, req<ReqRemoveInvite>(S, A, B), header(30).str16(u"S").str16(u"ab").str16(u"c")},
      {kMsgRemoveRoomModerator, req<ReqRemoveRoomModerator>(S, A, B),
       header(31).str16(u"S").str16(u"ab").str16(u"c")},
      {kMsgRoundTrip, req<ReqRoundTrip>(), header(32)},
      {kMsgSendInstantMessage, req<ReqSendInstantMessage>(S, A, B), header(33).str16(u"S").str16(u"ab").str16(u"c")},
      {kMsgSendRoomMessage, req<ReqSendRoomMessage>(S, A, B), header(34).str16(u"S").str16(u"ab").str16(u"c")},
      // With no players: two zero counts around the game attribute set.
      {kMsgStartGame, req<ReqStartGame>(S, true, 3u, noPlayers, GameAttrs(), noAttrs),
       header(35).str16(u"S").u8(1).u32(3).u32(0).u32(0).u32(0)},
      {kMsgTouchSession, req<ReqTouchSession>(S), header(36).str16(u"S")},
      {kMsgDoClientDiscovery, req<ReqDoClientDiscovery>(S, std::int32_t(-5), E),
       header(37).str16(u"S").u32(0xFFFFFFFB).u32(0)},
      {kMsgGetEncryptionKey, [] { return new ReqGetEncryptionKey(kCode, "AB"); },
       header(39).u32(2).raw("AB").u32(9)},
      {kMsgChangePassword, req<ReqChangePassword>(S, A, B), header(40).str16(u"S").str16(u"ab").str16(u"c")},
      {kMsgChangeEmail, req<ReqChangeEmail>(S, A, B), header(41).str16(u"S").str16(u"ab").str16(u"c")},
      {kMsgGetRules, req<ReqGetRules>(std::string("en"), std::string("en")), header(66).raw("en").u8(0).raw("en").u8(0)},
      {kMsgGetServerAddress, [] { return new ReqGetServerAddress(kCode); }, header(67).u32(9)},
      {kMsgUpdateGameData, req<ReqUpdateGameData>(S, Blob(data, 3)), header(68).str16(u"S").u32(3).u8(1).u8(2).u8(3)},
  };
  std::map<int, int> seen;
  for (const RequestCase& c : cases) {
    std::unique_ptr<GenericAPI::GenericRequest> request(c.make());
    request->trackId = kTrack;
    EXPECT_EQ(request->type, c.type);
    Base::ByteStream s;
    request->pack(s);
    EXPECT_EQ(Bytes(s.getBuffer(), s.getBuffer() + s.getSize()), c.expected.bytes()) << "type " << c.type;
    ++seen[c.type];
  }
  for (int type = 0; type <= 70; ++type) EXPECT_EQ(seen[type], isRequestType(type) ? 1 : 0) << type;
}

namespace {

struct ReplyCase {
  const char* name;
  std::function<OrvanResponse*()> make;
  WireBytes wire;
  std::string line;  // what the callback records
  bool malformed = false;
};

template <typename R>
std::function<OrvanResponse*()> res() {
  return [] { return new R(nullptr); };
}

WireBytes reply(std::uint16_t type, std::uint32_t result = 0) { return WireBytes().response(type, 7, result); }

WireBytes texts(WireBytes w, std::initializer_list<std::u16string> list) {
  w.u32(static_cast<std::uint32_t>(list.size()));
  for (const std::u16string& t : list) w.str16(t);
  return w;
}

// Unpacks the wire into a response and delivers it the way the client does:
// a malformed reply is forgotten and ends as one that was never answered.
std::string delivered(LobbyRecorder& client, const ReplyCase& c, bool& malformed) {
  std::unique_ptr<OrvanResponse> r(c.make());
  short type = r->type;
  Base::ByteStream s(c.wire.bytes().data(), static_cast<unsigned int>(c.wire.bytes().size()));
  auto it = s.begin();
  r->unpack(it);
  malformed = it.malformed();
  if (malformed) r->discardReply(type);
  client.calls.clear();
  r->deliver(client, client.getCore());
  return client.calls.size() == 1 ? client.calls[0].line : "calls: " + std::to_string(client.calls.size());
}

}  // namespace

TEST(LobbyMessages, RepliesReachTheirCallbacksWithTheShorterCountOfParallelLists) {
  LobbyRecorder client(kCode, "127.0.0.1", 1);
  WireBytes overLimit = texts(texts(reply(kMsgGetPublicRooms), {u"a"}), {u"x"}).u32(1025);
  for (int i = 0; i < 1025; ++i) overLimit.u32(1);
  WireBytes statsOverLimit = reply(kMsgGetUserStats).u16(1);
  for (int i = 0; i < 12; ++i) statsOverLimit.u32(0);
  statsOverLimit.u32(1025);
  WireBytes twoStats = reply(kMsgGetUserStats).u16(1);
  for (int i = 0; i < 12; ++i) twoStats.u32(i);
  twoStats.u32(2);
  for (int r = 0; r < 2; ++r) {
    twoStats.u16(static_cast<std::uint16_t>(r));
    for (int i = 0; i < 12; ++i) twoStats.u32(100 * r + i);
  }

  const ReplyCase cases[] = {
      {"public rooms 3/3/2/3", res<ResGetPublicRooms>(),
       texts(texts(reply(kMsgGetPublicRooms), {u"a", u"b", u"c"}), {u"x", u"", u"z"})
           .u32(2).u32(1).u32(2).u32(3).u32(10).u32(20).u32(30),
       "onGetPublicRooms 0 2 [\"a\"|\"b\"] [\"x\"|\"\"] 1/10 2/20"},
      {"public rooms empty", res<ResGetPublicRooms>(), reply(kMsgGetPublicRooms).u32(0).u32(0).u32(0).u32(0),
       "onGetPublicRooms 0 0 null null null null"},
      {"public rooms size list over the limit", res<ResGetPublicRooms>(), overLimit,
       "onGetPublicRooms 1 0 null null null null", true},
      {"game search 3/3/2/3/3", res<ResMatchGame>(),
       texts(texts(texts(reply(kMsgMatchGame), {u"h:1", u"h:2", u"h:3"}), {u"g1", u"g2", u"g3"}), {u"o1", u""})
           .u32(3).u32(11).u32(0xFFFFFFFF).u32(13)
           .u32(3).u32(2).u8(5).u8(6).u32(0).u32(1).u8(9),
       "onMatchGame 0 2 [\"h:1\"|\"h:2\"] [\"g1\"|\"g2\"] [\"o1\"|\"\"] 11|-1 blob2 blob0@null"},
      {"game search empty", res<ResMatchGame>(), reply(kMsgMatchGame).u32(0).u32(0).u32(0).u32(0).u32(0),
       "onMatchGame 0 0 null null null null null"},
      {"game search count past the frame", res<ResMatchGame>(), reply(kMsgMatchGame).u32(0x10000000).str16(u"x"),
       "onMatchGame 1 0 null null null null null", true},
      {"game search blob past the frame", res<ResMatchGame>(),
       reply(kMsgMatchGame).u32(0).u32(0).u32(0).u32(0).u32(1).u32(100).u8(1),
       "onMatchGame 1 0 null null null null null", true},
      {"room information", res<ResEnterRoom>(),
       texts(texts(reply(kMsgEnterRoom).str16(u"").str16(u"welcome"), {u"ann", u"bo"}), {}),
       "onEnterRoom 0 \"\" \"welcome\" [\"ann\"|\"bo\"] 2 null 0"},
      {"room information of a refusal is read in full", res<ResGetRoom>(),
       texts(texts(reply(kMsgGetRoom, 7).str16(u"r").str16(u""), {}), {u"mod"}),
       "onGetRoom 7 \"r\" \"\" null 0 [\"mod\"] 1"},
      {"room member count past the frame", res<ResCreatePrivateRoom>(),
       reply(kMsgCreatePrivateRoom).str16(u"r").str16(u"").u32(3).str16(u"a"),
       "onCreatePrivateRoom 1 \"\" \"\" null 0 null 0", true},
      {"avatar with no friends", res<ResCreateAvatar>(), reply(kMsgCreateAvatar).u32(0).u32(0),
       "onCreateAvatar 0 null 0 null 0"},
      {"avatar friends", res<ResCreateAvatar>(), texts(texts(reply(kMsgCreateAvatar), {u"a", u"b"}), {u"b"}),
       "onCreateAvatar 0 [\"a\"|\"b\"] 2 [\"b\"] 1"},
      {"user information flags 2 and 0", res<ResGetUserInfo>(),
       reply(kMsgGetUserInfo).u32(1).u32(2).u8(2).u8(0).str16(u"hall"), "onGetUserInfo 0 online idle \"hall\""},
      {"user statistics", res<ResGetUserStats>(), twoStats, "onGetUserStats 0 2"},
      {"user statistics over the limit", res<ResGetUserStats>(), statsOverLimit, "onGetUserStats 1 null 0", true},
      {"service statistics", res<ResGetOrvanStats>(),
       reply(kMsgGetOrvanStats).u32(1).u32(2).u32(3).u32(4).u32(5).u32(6).u32(7).u32(8),
       "onGetOrvanStats 0 1 2 3 4 5 6 7 8"},
      {"service time", res<ResGetOrvanTime>(), reply(kMsgGetOrvanTime).u32(0xFFFFFFF0), "onGetOrvanTime 0 4294967280"},
      {"rules", res<ResGetRules>(), reply(kMsgGetRules).str16(u"Be nice"), "onGetRules 0 7 \"Be nice\""},
      {"rules cut short", res<ResGetRules>(), reply(kMsgGetRules).u32(9).u16('B'), "onGetRules 1 0 \"\"", true},
      {"login without a session key opens to the empty text", res<ResLogin>(),
       reply(kMsgLogin).str16(u"\x0003\x0000\x1234\x5678\x9abc\xdef0\x1111\x2222\x3333\x4444"), "onLogin 0 \"\""},
      {"empty session identifier", res<ResCreateAccount>(), reply(kMsgCreateAccount, 2).str16(u""),
       "onCreateAccount 2 \"\""},
      {"discovery endpoint with an empty host", res<ResCreatePublicGame>(),
       reply(kMsgCreatePublicGame).str8("").u32(7), "onCreatePublicGame 0 \"\" 7"},
      {"discovery endpoint without its terminator", res<ResDoClientDiscovery>(),
       reply(kMsgDoClientDiscovery).raw("10.0.0.1"), "onDoClientDiscovery 1 \"\" 0", true},
      {"private game endpoint", res<ResCreatePrivateGame>(), reply(kMsgCreatePrivateGame).str8("h").u32(3000),
       "onCreatePrivateGame 0 \"h\" 3000"},
      {"game by name", res<ResGetGame>(), reply(kMsgGetGame).str16(u"1.2.3.4:5").str16(u"").u32(0x80000000),
       "onGetGame 0 \"1.2.3.4:5\" \"\" -2147483648"},
      {"game started", res<ResStartGame>(), reply(kMsgStartGame).u32(42), "onStartGame 0 42"},
      {"result alone", res<ResKickAvatar>(), reply(kMsgKickAvatar, 10), "onKickAvatar 10"},
      {"result alone, shorter than its header", res<ResUpdateGameData>(), WireBytes().u16(kMsgUpdateGameData).u32(7),
       "onUpdateGameData 1", true},
  };
  for (const ReplyCase& c : cases) {
    bool malformed = false;
    EXPECT_EQ(delivered(client, c, malformed), c.line) << c.name;
    EXPECT_EQ(malformed, c.malformed) << c.name;
  }
  // The statistics records arrive as sent.
  bool malformed = false;
  delivered(client, cases[13], malformed);
  ASSERT_EQ(client.stats.size(), 3u);
  EXPECT_EQ(client.stats[0].kind, 1);
  EXPECT_EQ(client.stats[0].values[11], 11u);
  EXPECT_EQ(client.stats[2].kind, 1);
  EXPECT_EQ(client.stats[2].values[5], 105u);
  // The blobs of a search arrive as sent.
  delivered(client, cases[3], malformed);
  ASSERT_EQ(client.blobs.size(), 2u);
  EXPECT_EQ(client.blobs[0], (std::vector<unsigned char>{5, 6}));
}

TEST(LobbyMessages, EveryNotificationTypeReachesItsCallbackInWireOrder) {
  LobbyRecorder client(kCode, "127.0.0.1", 1);
  auto two = [](const char* name) { return std::string(name) + " \"a\" \"b\""; };
  auto three = [](const char* name) { return std::string(name) + " \"a\" \"b\" \"\""; };
  WireBytes ab = WireBytes().str16(u"a").str16(u"b");
  WireBytes abEmpty = WireBytes().str16(u"a").str16(u"b").str16(u"");
  struct Case {
    int type;
    WireBytes body;
    std::string line;  // empty: no call
  };
  const Case cases[] = {
      {42, ab, two("notifyAddBanAvatar")},
      {43, abEmpty, three("notifyAddBanRoom")},
      {44, ab, two("notifyAddInviteAvatar")},
      {45, abEmpty, three("notifyAddInviteRoom")},
      {46, ab, two("notifyEnterRoom")},
      {47, WireBytes().str16(u"pal").u8(2), "notifyFriendStatus \"pal\" true"},
      {47, WireBytes().str16(u"pal").u8(0), "notifyFriendStatus \"pal\" false"},
      {48, ab, two("notifyInstantMessage")},
      {49, ab, two("notifyKickAvatar")},
      {50, abEmpty, three("notifyKickRoom")},
      {51, ab, two("notifyLeaveRoom")},
      {52, ab, two("notifyModeratorAddedAvatar")},
      {53, abEmpty, three("notifyModeratorAddedRoom")},
      {54, ab, two("notifyModeratorRemovedAvatar")},
      {55, abEmpty, three("notifyModeratorRemovedRoom")},
      {56, ab, two("notifyRemoveBanAvatar")},
      {57, abEmpty, three("notifyRemoveBanRoom")},
      {58, ab, two("notifyRemoveInviteAvatar")},
      {59, abEmpty, three("notifyRemoveInviteRoom")},
      {60, ab, two("notifyRoomBanner")},
      {61, abEmpty, three("notifyRoomMessage")},
      {62, WireBytes().str8("10.1.2.3").u32(3000), "notifyGameDiscovered \"10.1.2.3\" 3000"},
      {63, WireBytes().str8("").u32(1), "notifyClientRequestsConnect \"\" 1"},
      {64, WireBytes().str8("h").u32(0xFFFFFFFF), "notifyClientDiscovered \"h\" -1"},
      {65, WireBytes().u16(0xFFFE), "notifyForcedLogout -2"},
      // Bodies the bytes do not hold call nothing.
      {61, WireBytes().str16(u"a").str16(u"b"), ""},
      {47, WireBytes().str16(u"pal"), ""},
      {62, WireBytes().raw("no terminator"), ""},
      {65, WireBytes().u8(1), ""},
  };
  for (const Case& c : cases) {
    client.calls.clear();
    NotificationHandler handler = builtInNotificationHandler(c.type);
    ASSERT_NE(handler, nullptr) << c.type;
    Base::ByteStream s(c.body.bytes().data(), static_cast<unsigned int>(c.body.bytes().size()));
    auto it = s.begin();
    handler(client, it);
    std::string got = client.calls.empty() ? "" : client.calls[0].line;
    EXPECT_EQ(got, c.line) << c.type;
    EXPECT_LE(client.calls.size(), 1u);
  }
  EXPECT_EQ(builtInNotificationHandler(41), nullptr);
  EXPECT_EQ(builtInNotificationHandler(66), nullptr);
}

TEST(LobbyMessages, DiscoveryPacketIsTheSealedTextOfAtMostSixtyFourBytes) {
  LobbyRecorder client(kCode, "127.0.0.1", 1);
  unsigned char out[80];
  std::fill(std::begin(out), std::end(out), 0xAB);
  Base::string16 text23(23, 'x'), text24(24, 'y');
  EXPECT_EQ(client.packDiscoveryPacket(out, text23.c_str()), 0);  // no session key yet
  EXPECT_EQ(out[0], 0xAB);

  std::string key(32, '\0');
  for (int i = 0; i < 32; ++i) key[static_cast<std::size_t>(i)] = static_cast<char>(i * 7 + 1);
  client.getCore().getEncryptor().setSymmetricKey(key);
  struct Case {
    Base::string16 text;
    int length;
  };
  const Case cases[] = {{Base::string16(), 20}, {Base::string16(7, 'a'), 20}, {Base::string16(8, 'a'), 36},
                        {text23, 52}, {text24, 0}, {Base::string16(40, 'z'), 0}};
  for (const Case& c : cases) {
    std::fill(std::begin(out), std::end(out), 0xAB);
    int n = client.packDiscoveryPacket(out, c.text.c_str());
    EXPECT_EQ(n, c.length) << c.text.size();
    if (n == 0) {
      EXPECT_EQ(out[0], 0xAB) << "nothing is written";
      continue;
    }
    EXPECT_EQ(out[n], 0xAB) << "nothing beyond the packet";
    std::string plain;
    ASSERT_TRUE(testOpen(key, std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n)), plain));
    EXPECT_EQ(plain.size(), c.text.size() * 2);
    if (!c.text.empty()) {
      EXPECT_EQ(static_cast<unsigned char>(plain[0]), c.text[0]);
    }
  }
}
