// The lobby client's operations end to end against the test service on
// loopback: what goes out sealed and what plain, and the answers and events
// that come back to the callbacks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/lobby/orvangateway.h"
#include "frontend/lobby/visocket.h"
#include "tests/support/host_capture.h"
#include "tests/support/lobby_recorder.h"
#include "tests/support/lobby_test_service.h"

using namespace OrvanService;

namespace {

// Handed to the clients the rig builds; the sealed-or-plain test looks for the same value in the
// header of the request frames it inspects.
constexpr unsigned int kServiceGameCode = 0x4C4F4242;

// Makes a repeatable 32-byte key from the first four characters of the seed, so the seed needs at
// least four. Products are cut to one byte: for "pRiv", byte 0 is 'p' (112) * 3 = 336, kept as 80,
// and byte 4 is 112 * 7 = 784, kept as 16. The multiplier grows with i, so the four letters do not
// simply repeat.
std::string serviceKeyOf(const char* seed) {
  std::string k;
  for (int i = 0; i < 32; ++i) k.push_back(static_cast<char>(seed[i % 4] * (i + 3)));
  return k;
}

// A zero-terminated 16-bit copy of an ASCII text, for the operations.
struct T16 {
  // Widens one char to one 16-bit unit, which is right for ASCII alone. The pointer given by the
  // conversion below belongs to this object: a temporary T16 in an argument list lasts until the
  // end of the full expression, so it covers the call but must not be kept afterwards.
  explicit T16(const std::string& ascii) : units(ascii.begin(), ascii.end()) {}
  operator const unsigned short*() const { return units.c_str(); }
  Base::string16 units;
};

// One test service with its clients, all driven from the test's own thread by frame(). Member
// order matters: the service is built from the server, so the server is declared first, and the
// log and clock exist before anything that may use them and outlive it.
struct ServiceRig {
  LogCapture log;
  LobbyTestClock clock;
  // Filled by its initializer before the constructor body runs, so it holds the settings as they
  // were before this rig put its own in place.
  EncryptorSettings saved = encryptorSettings();
  LobbyTestServer server;
  LobbyTestService service;
  std::vector<std::unique_ptr<LobbyRecorder>> clients;

  // Starts the server with keys of its own and makes `count` clients. The clients are given the
  // gateway's port, not the lobby's; later requests are nevertheless found on server.lobby once
  // the connection is up.
  explicit ServiceRig(int count)
      : server(LobbyTestServer::Keys{"PUBLIC-" + std::to_string(count), serviceKeyOf("pRiv"), serviceKeyOf("SeSs")}),
        service(server) {
    // The settings are shared by the whole process, not held by a client. They must match the
    // server's keys, and they are installed before the first client is made so that no client
    // starts out with the previous ones.
    setEncryptorSettings(EncryptorSettings{server.keys.publicKey, server.keys.privateKey});
    for (int i = 0; i < count; ++i)
      clients.push_back(
          std::make_unique<LobbyRecorder>(kServiceGameCode, "127.0.0.1", static_cast<short>(server.gateway.port())));
  }
  // The clients are dropped by hand because members are destroyed only after this body. Left to
  // that, they would still be alive when the settings change back beneath them.
  ~ServiceRig() {
    clients.clear();
    setEncryptorSettings(saved);
  }
  LobbyRecorder& c(int i) { return *clients[static_cast<std::size_t>(i)]; }
  // One step of both sides: the service takes in what has arrived and answers, the clients handle
  // what reached them, and the second pump picks up what they have just sent. A full exchange may
  // take several frames, which is why the tests mostly go through runUntil().
  void frame() {
    service.pump();
    for (auto& c : clients) c->process();
    service.pump();
  }
  // Repeats frame() until `done` holds and reports whether it did. A false result means the frames
  // ran out, so callers have to test it; `done` is evaluated many times and should only look at
  // state.
  bool runUntil(const std::function<bool()>& done, int maxFrames = 400) {
    return runFramesUntil([&] { frame(); }, done,
                          [&] {
                            // Gathers the sockets of both sides anew whenever it is called, since
                            // connections open and close during a test. A client that has no TCP
                            // connection at the moment adds nothing to the list.
                            std::vector<int> fds = service.fds();
                            for (auto& c : clients)
                              if (TcpConnection* t = c->getCore().getConnection(0)->getTcpConnection())
                                fds.push_back(t->GetSocketId());
                            return fds;
                          },
                          maxFrames);
  }
  // ASSERT_TRUE needs a function returning void, and on failure it leaves just this function. The
  // test that called it carries on with its next line, with the failure already recorded.
  void connectAll() {
    ASSERT_TRUE(runUntil([&] {
      for (auto& c : clients)
        if (c->connects == 0) return false;
      return true;
    }));
  }
  // Runs until client i has one more call whose line starts with `prefix`
  // than it had when the operation was made (counted by `before`).
  std::string await(int i, const std::string& prefix, std::size_t before) {
    // When the frames run out, the result is a text such as "no onLogin ". It matches no expected
    // line, so the caller's EXPECT_EQ fails and shows what was missing, and the index below is
    // never used out of range.
    if (!runUntil([&] { return c(i).lines(prefix).size() > before; })) return "no " + prefix;
    // The old count is also the index of the first new line: with 2 lines before the operation,
    // the wait ends at 3 or more and lines[2] is the answer.
    return c(i).lines(prefix)[before];
  }
  // Makes an operation on client i and returns the line of its callback.
  std::string call(int i, const std::string& callback, const std::function<void(LobbyRecorder&)>& op) {
    // Counted before the operation is made, so that an answer is recognised as new however early
    // it comes. The space after the name keeps a callback whose longer name begins the same way
    // from being counted.
    std::size_t before = c(i).lines(callback + " ").size();
    op(c(i));
    return await(i, callback + " ", before);
  }
  // The notifications client i received since `from` calls.
  std::vector<std::string> notes(int i, std::size_t from = 0) {
    // `from` is an index into all recorded calls, answers included, not into the notifications.
    // Tests take calls.size() before an action and pass it here to see just what came later, in
    // the order of arrival.
    std::vector<std::string> out;
    for (std::size_t k = from; k < c(i).calls.size(); ++k)
      if (c(i).calls[k].notification) out.push_back(c(i).calls[k].line);
    return out;
  }
  // Creates an account on client i and returns the session it is given.
  Base::string16 signUp(int i, const std::string& name, const std::string& password) {
    // Goes through call(), so the answer has been handled and the client's sessionId is set by the
    // time this returns. The e-mail address is derived from the name; the birth date is the same
    // for everybody.
    std::string line = call(i, "onCreateAccount", [&](LobbyRecorder& r) {
      r.createAccount(T16(name), T16(password), T16(name + "@example.org"), T16("2001-02-03"), nullptr);
    });
    // The first 18 characters are "onCreateAccount 0 ": 15 for the name, a space, the result and a
    // space. The session text behind them differs from account to account and is not compared.
    // EXPECT is used because a function with a return value cannot use ASSERT.
    EXPECT_EQ(line.substr(0, 18), "onCreateAccount 0 ") << line;
    // Returned as a copy, so the caller's identifier stays as it was when the client later
    // receives another session. Several tests depend on this to send a session that has been
    // replaced.
    return c(i).sessionId;
  }
};

}  // namespace

// Follows one user from a login made too early, through account creation and a second login that
// replaces the first session, down to the bytes on the wire and the use of old and new
// identifiers.
LOBBY_TEST(LobbyService, LoginRoundTripSealsTheCredentialsAndOpensTheSessionIdentifier) {
  ServiceRig rig(1);
  // Asked before the key exchange, the credentials cannot be sealed: they
  // go out as empty texts, never in the clear, and the login is refused.
  rig.c(0).login(T16("alice"), T16("Tr0ub4dor"), nullptr);
  rig.connectAll();
  // The login was made directly on the client and not through call(), so there is no earlier
  // count: 0 asks for the very first onLogin line.
  EXPECT_EQ(rig.await(0, "onLogin", 0), "onLogin 3 \"\"");
  // (It went out on the first connection up, the gateway's.)
  ASSERT_EQ(rig.server.gateway.countOfType(kMsgLogin), 1);
  for (const ReceivedFrame& f : rig.server.gateway.frames()) {
    if (f.type != kMsgLogin) continue;
    // The body holds the name and then the password, and the two reads must follow that order.
    // Other message types pass through the gateway as well, hence the search by type.
    WireReader early(f.payload, f.body);
    EXPECT_EQ(early.str16(), u"");
    EXPECT_EQ(early.str16(), u"");
  }
  // Forgets the early refusal, so that the later reads of notes(0) and the callback counts start
  // from the account creation.
  rig.c(0).calls.clear();
  // Its address is what matters, not its value: the client has to hand the same pointer back with
  // the callback.
  int tag = 0;
  std::string created = rig.call(0, "onCreateAccount", [&](LobbyRecorder& r) {
    r.createAccount(T16("alice"), T16("Tr0ub4dor"), T16("alice@example.org"), T16("1990-01-02"), &tag);
  });
  // Session numbers are used up by sessions that are granted. The refused login took none, so the
  // account gets SID-1 and the next good login SID-2.
  EXPECT_EQ(created, "onCreateAccount 0 \"SID-1-alice\"");
  EXPECT_EQ(rig.c(0).last("onCreateAccount")->userData, &tag);
  const LobbyTestService::Account& account = rig.service.accounts.at(u"alice");
  EXPECT_EQ(account.password, u"Tr0ub4dor");
  EXPECT_EQ(account.email, u"alice@example.org");
  EXPECT_EQ(account.birthDate, u"1990-01-02");

  std::string login =
      rig.call(0, "onLogin", [](LobbyRecorder& r) { r.login(T16("alice"), T16("Tr0ub4dor"), nullptr); });
  EXPECT_EQ(login, "onLogin 0 \"SID-2-alice\"");
  // The first session was replaced: the service said so on its connection.
  ASSERT_TRUE(rig.runUntil([&] { return !rig.notes(0).empty(); }));
  EXPECT_EQ(rig.notes(0), std::vector<std::string>{"notifyForcedLogout 1"});

  // On the wire the credentials are sealed texts that open to the plain ones.
  const ReceivedFrame& frame = rig.server.lobby.frames().back();
  ASSERT_EQ(frame.type, kMsgLogin);
  WireReader r(frame.payload, frame.body);
  std::u16string name = r.str16(), password = r.str16(), opened;
  // Nothing may follow the two texts, so the whole body of a login is accounted for.
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(name.size(), 10u);  // 5 units = 10 bytes seal to 20 bytes
  EXPECT_NE(password, u"Tr0ub4dor");
  ASSERT_TRUE(rig.service.open(password, opened));
  EXPECT_EQ(opened, u"Tr0ub4dor");

  // The opened identifier is the one the service knows; a wrong one is refused.
  EXPECT_EQ(rig.call(0, "onTouchSession", [&](LobbyRecorder& c) { c.touchSession(c.sessionId.c_str(), nullptr); }),
            "onTouchSession 0");
  // This is the session given at account creation. The login replaced it, so the service answers 4
  // although the identifier was once good.
  EXPECT_EQ(rig.call(0, "onTouchSession", [](LobbyRecorder& c) { c.touchSession(T16("SID-1-alice"), nullptr); }),
            "onTouchSession 4");
  EXPECT_EQ(rig.call(0, "onLogin", [](LobbyRecorder& c) { c.login(T16("alice"), T16("guess"), nullptr); }),
            "onLogin 3 \"\"");
  for (const char* secret : {"Tr0ub4dor", "T\0r\0o\0u\0b", "SID-"}) EXPECT_FALSE(rig.log.contains(secret)) << secret;
}

// Fixes the time limit of a request from both sides: no callback at 59 seconds, result 1 with an
// empty session at 60. The test clock is moved by hand, so nothing really waits.
LOBBY_TEST(LobbyService, LoginThatIsNeverAnsweredEndsWithResultOne) {
  ServiceRig rig(1);
  rig.connectAll();
  // Set after connecting and for the login type alone, so the connection comes up as usual and
  // just this request stays without an answer.
  rig.service.silent.insert(kMsgLogin);
  int tag = 0;
  unsigned int track = rig.c(0).login(T16("alice"), T16("pw"), &tag);
  // The clock may move only once the request has reached the lobby. Otherwise the 59 seconds could
  // pass before it was sent, and the limit would not be measured from the request.
  ASSERT_TRUE(rig.runUntil([&] { return rig.server.lobby.countOfType(kMsgLogin) == 1; }));
  rig.clock.advanceSeconds(59);
  rig.frame();
  EXPECT_TRUE(rig.c(0).lines("onLogin").empty());
  rig.clock.advanceSeconds(1);
  rig.frame();
  ASSERT_EQ(rig.c(0).lines("onLogin"), std::vector<std::string>{"onLogin 1 \"\""});
  // Even an answer made up by the client itself carries the number login() returned and the
  // caller's pointer, so the caller can tell which request ended.
  EXPECT_EQ(rig.c(0).last("onLogin")->track, track);
  EXPECT_EQ(rig.c(0).last("onLogin")->userData, &tag);
}

// Sends the operations one by one and reads the frame of each against a list of expected fields.
// The session "sid" was granted by nobody, which does no harm here: the request's layout is
// checked and the answer is ignored.
LOBBY_TEST(LobbyService, TextsThatIdentifyTheUserGoOutSealedAndTheRestPlain) {
  ServiceRig rig(1);
  rig.connectAll();
  // What a request carries behind its header: sealed or plain 16-bit texts,
  // 8-bit texts, and bytes the check passes over.
  struct Field {
    char kind;  // 'S' sealed text, 'P' plain text, '8' 8-bit text, '#' skipped bytes
    std::string text;
    // Used by the '#' kind only; the text kinds leave it at 0 and take their length from the wire.
    std::size_t skip = 0;
  };
  auto S = [](const std::string& t) { return Field{'S', t}; };
  auto P = [](const std::string& t) { return Field{'P', t}; };
  auto skip = [](std::size_t n) { return Field{'#', "", n}; };
  // Named objects rather than temporaries, because the operations below capture them by reference
  // and run later, in the loop. The texts all differ, so two arguments sent in the wrong order
  // would be noticed.
  const T16 sid("sid"), a("alpha"), b("beta"), g("gamma"), d("delta");
  MatchGameAttrs none;
  Player player;
  GameStats stat;
  GameAttrs attrs;
  const unsigned char data[] = {9, 8};
  struct Case {
    int type;
    std::function<void(LobbyRecorder&)> op;
    std::vector<Field> fields;
  };
  // The fields are listed in wire order. For skipped bytes the number is checked but not the
  // values: matchGame passes over 2+4+4+4+4+1+4+4 = 27. A null text, as in createPrivateGame, is
  // expected as an empty plain text, and an operation without arguments has an empty list.
  const Case cases[] = {
      {kMsgCreateAccount,
       [&](LobbyRecorder& c) { c.createAccount(a, b, g, d, nullptr); },
       {S("alpha"), S("beta"), S("gamma"), S("delta")}},
      {kMsgLogin, [&](LobbyRecorder& c) { c.login(a, b, nullptr); }, {S("alpha"), S("beta")}},
      {kMsgLogout, [&](LobbyRecorder& c) { c.logout(sid, nullptr); }, {S("sid")}},
      {kMsgTouchSession, [&](LobbyRecorder& c) { c.touchSession(sid, nullptr); }, {S("sid")}},
      {kMsgCreateAvatar, [&](LobbyRecorder& c) { c.createAvatar(sid, nullptr); }, {S("sid")}},
      {kMsgDestroyAvatar, [&](LobbyRecorder& c) { c.destroyAvatar(sid, nullptr); }, {S("sid")}},
      {kMsgChangePassword,
       [&](LobbyRecorder& c) { c.changePassword(sid, a, b, nullptr); },
       {S("sid"), S("alpha"), S("beta")}},
      {kMsgChangeEmail,
       [&](LobbyRecorder& c) { c.changeEmail(sid, a, b, nullptr); },
       {S("sid"), S("alpha"), S("beta")}},
      {kMsgGetUserInfo, [&](LobbyRecorder& c) { c.getUserInfo(a, nullptr); }, {P("alpha")}},
      {kMsgGetUserStats, [&](LobbyRecorder& c) { c.getUserStats(a, nullptr); }, {P("alpha")}},
      {kMsgGetOrvanStats, [&](LobbyRecorder& c) { c.getOrvanStats(nullptr); }, {}},
      {kMsgGetOrvanTime, [&](LobbyRecorder& c) { c.getOrvanTime(nullptr); }, {}},
      {kMsgRoundTrip, [&](LobbyRecorder& c) { c.roundTrip(nullptr); }, {}},
      {kMsgGetRules, [&](LobbyRecorder& c) { c.getRules("en", "en", nullptr); }, {Field{'8', "en"}, Field{'8', "en"}}},
      {kMsgGetPublicRooms, [&](LobbyRecorder& c) { c.getPublicRooms(sid, nullptr); }, {S("sid")}},
      {kMsgGetRoom, [&](LobbyRecorder& c) { c.getRoom(sid, a, nullptr); }, {S("sid"), P("alpha")}},
      {kMsgCreatePrivateRoom, [&](LobbyRecorder& c) { c.createPrivateRoom(sid, a, nullptr); }, {S("sid"), P("alpha")}},
      {kMsgEnterRoom, [&](LobbyRecorder& c) { c.enterRoom(sid, a, nullptr); }, {S("sid"), P("alpha")}},
      {kMsgLeaveRoom, [&](LobbyRecorder& c) { c.leaveRoom(sid, a, nullptr); }, {S("sid"), P("alpha")}},
      {kMsgSendRoomMessage,
       [&](LobbyRecorder& c) { c.sendRoomMessage(sid, a, b, nullptr); },
       {S("sid"), P("alpha"), P("beta")}},
      {kMsgSendInstantMessage,
       [&](LobbyRecorder& c) { c.sendInstantMessage(sid, a, b, nullptr); },
       {S("sid"), P("alpha"), P("beta")}},
      {kMsgAddFriend, [&](LobbyRecorder& c) { c.addFriend(sid, a, nullptr); }, {S("sid"), P("alpha")}},
      {kMsgRemoveFriend, [&](LobbyRecorder& c) { c.removeFriend(sid, a, nullptr); }, {S("sid"), P("alpha")}},
      {kMsgAddIgnore, [&](LobbyRecorder& c) { c.addIgnore(sid, a, nullptr); }, {S("sid"), P("alpha")}},
      {kMsgRemoveIgnore, [&](LobbyRecorder& c) { c.removeIgnore(sid, a, nullptr); }, {S("sid"), P("alpha")}},
      {kMsgAddRoomModerator,
       [&](LobbyRecorder& c) { c.addRoomModerator(sid, a, b, nullptr); },
       {S("sid"), P("alpha"), P("beta")}},
      {kMsgRemoveRoomModerator,
       [&](LobbyRecorder& c) { c.removeRoomModerator(sid, a, b, nullptr); },
       {S("sid"), P("alpha"), P("beta")}},
      {kMsgAddBan, [&](LobbyRecorder& c) { c.addBan(sid, a, b, nullptr); }, {S("sid"), P("alpha"), P("beta")}},
      {kMsgRemoveBan, [&](LobbyRecorder& c) { c.removeBan(sid, a, b, nullptr); }, {S("sid"), P("alpha"), P("beta")}},
      {kMsgAddInvite, [&](LobbyRecorder& c) { c.addInvite(sid, a, b, nullptr); }, {S("sid"), P("alpha"), P("beta")}},
      {kMsgRemoveInvite,
       [&](LobbyRecorder& c) { c.removeInvite(sid, a, b, nullptr); },
       {S("sid"), P("alpha"), P("beta")}},
      {kMsgKickAvatar, [&](LobbyRecorder& c) { c.kickAvatar(sid, a, b, nullptr); }, {S("sid"), P("alpha"), P("beta")}},
      {kMsgModifyRoomBanner,
       [&](LobbyRecorder& c) { c.modifyRoomBanner(sid, a, b, nullptr); },
       {S("sid"), P("alpha"), P("beta")}},
      {kMsgCancelGame, [&](LobbyRecorder& c) { c.cancelGame(sid, nullptr); }, {S("sid")}},
      {kMsgCreatePrivateGame,
       [&](LobbyRecorder& c) { c.createPrivateGame(sid, a, nullptr, nullptr); },
       {S("sid"), P("alpha"), P("")}},
      {kMsgCreatePublicGame,
       [&](LobbyRecorder& c) { c.createPublicGame(sid, 2, 0, 9999, 9999, a, none, b, nullptr); },
       {S("sid"), skip(14), P("alpha"), skip(4), P("beta")}},
      {kMsgGetGame, [&](LobbyRecorder& c) { c.getGame(sid, a, nullptr); }, {S("sid"), P("alpha")}},
      {kMsgMatchGame,
       [&](LobbyRecorder& c) { c.matchGame(sid, 2, 0, 0, -1, none, true, 100, 1024, nullptr); },
       {S("sid"), skip(2 + 4 + 4 + 4 + 4 + 1 + 4 + 4)}},
      {kMsgRecordGameOutcome,
       [&](LobbyRecorder& c) { c.recordGameOutcome(sid, 1, &player, &stat, 1, nullptr, 0, nullptr); },
       {S("sid"), skip(4 + 4), P(""), skip(4 + 1 + 2 + 4 + 4 + 4)}},
      {kMsgStartGame,
       [&](LobbyRecorder& c) {
         // The call names one player, so one set of player attributes is enough; the same empty
         // object serves as the game's attributes and as that player's.
         c.startGame(sid, false, static_cast<eGameType>(1), &player, 1, attrs, &attrs, nullptr);
       },
       {S("sid"), skip(1 + 4 + 4), P(""), skip(4 + 1 + 2 + 4 + 4 + 4)}},
      {kMsgDoClientDiscovery,
       [&](LobbyRecorder& c) { c.doClientDiscovery(sid, 3, a, nullptr); },
       {S("sid"), skip(4), P("alpha")}},
      {kMsgUpdateGameData, [&](LobbyRecorder& c) { c.updateGameData(sid, data, 2, nullptr); }, {S("sid"), skip(4 + 2)}},
  };
  for (const Case& c : cases) {
    // Counted afresh for each row, so the wait below ends on the frame this row causes and not on
    // an earlier one of the same type.
    int before = rig.server.lobby.countOfType(c.type);
    c.op(rig.c(0));
    ASSERT_TRUE(rig.runUntil([&] { return rig.server.lobby.countOfType(c.type) == before + 1; })) << c.type;
    // The loop keeps overwriting the pointer and so ends on the latest frame of the type. It
    // cannot stay null, because the wait above has just seen such a frame arrive.
    const ReceivedFrame* frame = nullptr;
    for (const ReceivedFrame& f : rig.server.lobby.frames())
      if (f.type == c.type) frame = &f;
    EXPECT_EQ(frame->gameCode, kServiceGameCode);
    WireReader r(frame->payload, frame->body);
    for (const Field& f : c.fields) {
      if (f.kind == '#') {
        r.bytes(f.skip);
      } else if (f.kind == '8') {
        EXPECT_EQ(r.str8(), f.text) << c.type;
      } else {
        // Both text kinds are read the same way and differ in what is compared. A sealed text must
        // open, and its opened form must match; a plain one must match exactly as it stands on the
        // wire, so a text sealed by mistake fails there.
        std::u16string wire = r.str16(), plain;
        bool opens = rig.service.open(wire, plain);
        if (f.kind == 'S') {
          EXPECT_TRUE(opens && plain == u16(f.text)) << c.type << " " << f.text << " goes out sealed";
        } else {
          EXPECT_EQ(wire, u16(f.text)) << c.type << " " << f.text << " goes out plain";
        }
      }
    }
    EXPECT_TRUE(r.ok()) << c.type;
    // With the check above, this makes the field list cover the body exactly: a field missing from
    // the table leaves bytes over.
    EXPECT_EQ(r.remaining(), 0u) << c.type;
  }
  // Every request type an operation sends is in the table.
  std::size_t operationTypes = 0;
  // Counts the request types from 0 to 68, leaving out two that no row of the table sends. A new
  // type within that range without a row makes the numbers differ; a type above 68 is not seen
  // until the bound is raised.
  for (int t = 0; t <= 68; ++t)
    operationTypes += isRequestType(t) && t != kMsgGetEncryptionKey && t != kMsgGetServerAddress;
  EXPECT_EQ(std::size(cases), operationTypes);
}

// Shows that an open request does not hold up notifications, and that the late answer still finds
// its request by its number.
LOBBY_TEST(LobbyService, NotificationsArriveWhileARequestWaitsForItsAnswer) {
  ServiceRig rig(2);
  rig.service.rooms[u"hall"] = LobbyTestService::Room{u"Welcome", {}, {}, {}, {}, 8, true};
  rig.connectAll();
  Base::string16 alice = rig.signUp(0, "alice", "pw-a");
  Base::string16 bob = rig.signUp(1, "bob", "pw-b");
  EXPECT_EQ(rig.call(0, "onEnterRoom", [&](LobbyRecorder& c) { c.enterRoom(alice.c_str(), T16("hall"), nullptr); }),
            "onEnterRoom 0 \"hall\" \"Welcome\" [\"alice\"] 1 null 0");

  // The service holds alice's next question and meanwhile pushes events.
  std::vector<ReceivedFrame> held;
  // Returning true takes the frame away from the service, which then gives no answer; false lets
  // it be handled as usual, so bob's requests go on working. The frame is copied because it is
  // answered only after more traffic has come in.
  rig.service.intercept = [&](LobbyListener&, const ReceivedFrame& f) {
    if (f.type != kMsgGetRoom) return false;
    held.push_back(f);
    return true;
  };
  std::size_t before = rig.c(0).calls.size();
  // Made directly and not through call(), which would wait for the answer that is being held back.
  unsigned int track = rig.c(0).getRoom(alice.c_str(), T16("hall"), nullptr);
  ASSERT_TRUE(rig.runUntil([&] { return held.size() == 1; }));
  rig.c(1).enterRoom(bob.c_str(), T16("hall"), nullptr);
  rig.c(1).sendRoomMessage(bob.c_str(), T16("hall"), T16("hi all"), nullptr);
  // Bob's two requests are sent without waiting for their answers. Both events have to reach
  // alice, in the order in which he caused them.
  ASSERT_TRUE(rig.runUntil([&] { return rig.notes(0, before).size() == 2; }));
  EXPECT_EQ(rig.notes(0, before), (std::vector<std::string>{"notifyEnterRoom \"hall\" \"bob\"",
                                                            "notifyRoomMessage \"hall\" \"bob\" \"hi all\""}));
  EXPECT_TRUE(rig.c(0).lines("onGetRoom").empty());
  EXPECT_TRUE(rig.c(0).getCore().isPending(track));

  rig.service.intercept = nullptr;
  // The answer is put together now and not when the question came in. It therefore lists bob and a
  // count of 2, although he entered after alice had asked.
  rig.service.answer(rig.server.lobby, held[0]);
  EXPECT_EQ(rig.await(0, "onGetRoom", 0), "onGetRoom 0 \"hall\" \"Welcome\" [\"alice\"|\"bob\"] 2 null 0");
  EXPECT_EQ(rig.c(0).last("onGetRoom")->track, track);
}

// One long story whose steps build on each other: the room, the friend and the ignore entry made
// early decide the later answers, and the notifications of the whole run are compared at the end.
LOBBY_TEST(LobbyService, RoomsChatAndFriendsEndToEnd) {
  ServiceRig rig(2);
  rig.service.rooms[u"hall"] = LobbyTestService::Room{u"Welcome", {}, {}, {}, {}, 8, true};
  rig.service.rooms[u"den"] = LobbyTestService::Room{u"", {u"x", u"y"}, {}, {}, {}, 4, true};
  rig.connectAll();
  Base::string16 alice = rig.signUp(0, "alice", "pw-a");
  Base::string16 bob = rig.signUp(1, "bob", "pw-b");
  // Pointers into the two strings above, which must stay unchanged and alive while the operations
  // below use them.
  const unsigned short* A = alice.c_str();
  const unsigned short* B = bob.c_str();

  // "den" is listed first although "hall" was added first. The pairs at the end are members and
  // limit: den starts with x and y, giving 2/4, and hall is empty, giving 0/8.
  EXPECT_EQ(rig.call(0, "onGetPublicRooms", [&](LobbyRecorder& c) { c.getPublicRooms(A, nullptr); }),
            "onGetPublicRooms 0 2 [\"den\"|\"hall\"] [\"\"|\"Welcome\"] 2/4 0/8");
  // Whoever creates a private room is its first member and its first moderator: the line gives the
  // members with their count and then the moderators with theirs. A room without moderators shows
  // "null 0" instead.
  EXPECT_EQ(rig.call(0, "onCreatePrivateRoom", [&](LobbyRecorder& c) { c.createPrivateRoom(A, T16("club"), nullptr); }),
            "onCreatePrivateRoom 0 \"club\" \"\" [\"alice\"] 1 [\"alice\"] 1");
  EXPECT_EQ(rig.call(1, "onEnterRoom", [&](LobbyRecorder& c) { c.enterRoom(B, T16("club"), nullptr); }),
            "onEnterRoom 0 \"club\" \"\" [\"alice\"|\"bob\"] 2 [\"alice\"] 1");
  EXPECT_EQ(rig.call(1, "onSendRoomMessage",
                     [&](LobbyRecorder& c) { c.sendRoomMessage(B, T16("club"), T16("hello"), nullptr); }),
            "onSendRoomMessage 0");
  EXPECT_EQ(rig.call(1, "onModifyRoomBanner",
                     [&](LobbyRecorder& c) { c.modifyRoomBanner(B, T16("club"), T16("mine"), nullptr); }),
            "onModifyRoomBanner 10");  // only moderators
  EXPECT_EQ(rig.call(0, "onModifyRoomBanner",
                     [&](LobbyRecorder& c) { c.modifyRoomBanner(A, T16("club"), T16("Members only"), nullptr); }),
            "onModifyRoomBanner 0");
  EXPECT_EQ(rig.call(0, "onSendInstantMessage",
                     [&](LobbyRecorder& c) { c.sendInstantMessage(A, T16("bob"), T16("psst"), nullptr); }),
            "onSendInstantMessage 0");
  EXPECT_EQ(rig.call(0, "onSendInstantMessage",
                     [&](LobbyRecorder& c) { c.sendInstantMessage(A, T16("carol"), T16("?"), nullptr); }),
            "onSendInstantMessage 9");
  EXPECT_EQ(rig.call(0, "onAddFriend", [&](LobbyRecorder& c) { c.addFriend(A, T16("bob"), nullptr); }),
            "onAddFriend 0");
  EXPECT_EQ(rig.call(0, "onCreateAvatar", [&](LobbyRecorder& c) { c.createAvatar(A, nullptr); }),
            "onCreateAvatar 0 [\"bob\"] 1 [\"bob\"] 1");
  // Alice has added bob as a friend by now, so creating his avatar also sends her the
  // notifyFriendStatus line that closes her list at the end of the test.
  EXPECT_EQ(rig.call(1, "onCreateAvatar", [&](LobbyRecorder& c) { c.createAvatar(B, nullptr); }),
            "onCreateAvatar 0 null 0 null 0");
  EXPECT_EQ(rig.call(1, "onAddIgnore", [&](LobbyRecorder& c) { c.addIgnore(B, T16("alice"), nullptr); }),
            "onAddIgnore 0");
  // The sender is told 0 although bob ignores her, so she cannot learn of it from the result. That
  // the text did not reach him shows in bobHeard, where "psst" is followed directly by the first
  // moderation event.
  EXPECT_EQ(rig.call(0, "onSendInstantMessage",
                     [&](LobbyRecorder& c) { c.sendInstantMessage(A, T16("bob"), T16("ignored"), nullptr); }),
            "onSendInstantMessage 0");
  EXPECT_EQ(rig.call(1, "onRemoveIgnore", [&](LobbyRecorder& c) { c.removeIgnore(B, T16("alice"), nullptr); }),
            "onRemoveIgnore 0");
  EXPECT_EQ(rig.call(0, "onRemoveFriend", [&](LobbyRecorder& c) { c.removeFriend(A, T16("bob"), nullptr); }),
            "onRemoveFriend 0");
  EXPECT_EQ(rig.call(0, "onGetUserInfo", [&](LobbyRecorder& c) { c.getUserInfo(T16("bob"), nullptr); }),
            "onGetUserInfo 0 online idle \"club\"");
  EXPECT_EQ(rig.call(0, "onGetUserInfo", [&](LobbyRecorder& c) { c.getUserInfo(T16("carol"), nullptr); }),
            "onGetUserInfo 6 offline idle \"\"");

  // Each moderation event: the room's members hear the room form, the avatar
  // acted on the avatar form; each has its callback and its result.
  struct Moderation {
    const char* callback;
    std::function<unsigned int(LobbyRecorder&)> op;
    const char* roomNote;
    const char* avatarNote;
  };
  // The order of the rows counts. Things are added before they are removed, bob is kicked while he
  // is still a member, and the ban stays in force until the last row lifts it.
  const Moderation moderations[] = {
      {"onAddRoomModerator", [&](LobbyRecorder& c) { return c.addRoomModerator(A, T16("club"), T16("bob"), nullptr); },
       "notifyModeratorAddedRoom", "notifyModeratorAddedAvatar"},
      {"onRemoveRoomModerator",
       [&](LobbyRecorder& c) { return c.removeRoomModerator(A, T16("club"), T16("bob"), nullptr); },
       "notifyModeratorRemovedRoom", "notifyModeratorRemovedAvatar"},
      {"onAddInvite", [&](LobbyRecorder& c) { return c.addInvite(A, T16("club"), T16("bob"), nullptr); },
       "notifyAddInviteRoom", "notifyAddInviteAvatar"},
      {"onRemoveInvite", [&](LobbyRecorder& c) { return c.removeInvite(A, T16("club"), T16("bob"), nullptr); },
       "notifyRemoveInviteRoom", "notifyRemoveInviteAvatar"},
      {"onKickAvatar", [&](LobbyRecorder& c) { return c.kickAvatar(A, T16("club"), T16("bob"), nullptr); },
       "notifyKickRoom", "notifyKickAvatar"},
      {"onAddBan", [&](LobbyRecorder& c) { return c.addBan(A, T16("club"), T16("bob"), nullptr); }, "notifyAddBanRoom",
       "notifyAddBanAvatar"},
      {"onRemoveBan", [&](LobbyRecorder& c) { return c.removeBan(A, T16("club"), T16("bob"), nullptr); },
       "notifyRemoveBanRoom", "notifyRemoveBanAvatar"},
  };
  for (const Moderation& m : moderations) {
    // Taken before the operation because its notifications may arrive ahead of its answer. Each
    // side must then show exactly one line: alice the room form, naming bob and herself, and bob
    // just the avatar form.
    std::size_t aliceFrom = rig.c(0).calls.size(), bobFrom = rig.c(1).calls.size();
    // The operations return their request number, but call() takes a function returning void, and
    // std::function drops the value.
    EXPECT_EQ(rig.call(0, m.callback, m.op), std::string(m.callback) + " 0");
    ASSERT_TRUE(rig.runUntil([&] { return !rig.notes(0, aliceFrom).empty() && !rig.notes(1, bobFrom).empty(); }))
        << m.callback;
    EXPECT_EQ(rig.notes(0, aliceFrom),
              std::vector<std::string>{std::string(m.roomNote) + " \"club\" \"bob\" \"alice\""});
    EXPECT_EQ(rig.notes(1, bobFrom), std::vector<std::string>{std::string(m.avatarNote) + " \"club\" \"alice\""});
    // Between the rows for adding and removing the ban is the one moment when it holds, so this is
    // where bob's attempt to enter must end in result 8 with an empty room.
    if (std::string(m.callback) == "onAddBan") {
      EXPECT_EQ(rig.call(1, "onEnterRoom", [&](LobbyRecorder& c) { c.enterRoom(B, T16("club"), nullptr); }),
                "onEnterRoom 8 \"\" \"\" null 0 null 0");
    }
  }
  // The second row took bob's moderator rights away again, so he gets the same result 10 as for
  // the banner earlier.
  EXPECT_EQ(rig.call(1, "onKickAvatar", [&](LobbyRecorder& c) { c.kickAvatar(B, T16("club"), T16("alice"), nullptr); }),
            "onKickAvatar 10");
  EXPECT_EQ(rig.call(0, "onLeaveRoom", [&](LobbyRecorder& c) { c.leaveRoom(A, T16("club"), nullptr); }),
            "onLeaveRoom 0");
  EXPECT_EQ(rig.call(0, "onGetRoom", [&](LobbyRecorder& c) { c.getRoom(A, T16("nowhere"), nullptr); }),
            "onGetRoom 7 \"\" \"\" null 0 null 0");

  // Everything bob heard, in order, up to the moderation events.
  std::vector<std::string> bobHeard = rig.notes(1);
  // Cuts the list to the part of interest. If fewer than four lines had come, resize would pad
  // with empty strings, and the comparison would fail instead of reading past the end.
  bobHeard.resize(4);
  EXPECT_EQ(bobHeard,
            (std::vector<std::string>{
                "notifyRoomBanner \"club\" \"Members only\"", "notifyInstantMessage \"alice\" \"psst\"",
                "notifyModeratorAddedAvatar \"club\" \"alice\"", "notifyModeratorRemovedAvatar \"club\" \"alice\""}));
  // Alice hears of the banner she changed herself, whereas bob's list has no echo of his own
  // "hello" and no line for his own entry.
  std::vector<std::string> aliceHeard = rig.notes(0);
  aliceHeard.resize(4);
  EXPECT_EQ(aliceHeard, (std::vector<std::string>{
                            "notifyEnterRoom \"club\" \"bob\"", "notifyRoomMessage \"club\" \"bob\" \"hello\"",
                            "notifyRoomBanner \"club\" \"Members only\"", "notifyFriendStatus \"bob\" true"}));
}

// Covers the requests about accounts and the service itself, and then the passing of a session
// from one console to another.
LOBBY_TEST(LobbyService, AccountAndServiceMessagesEndToEnd) {
  ServiceRig rig(2);
  rig.connectAll();
  Base::string16 alice = rig.signUp(0, "alice", "old-pw");
  const unsigned short* A = alice.c_str();
  EXPECT_EQ(rig.call(0, "onCreateAccount",
                     [](LobbyRecorder& c) { c.createAccount(T16("alice"), T16("x"), T16("y"), T16("z"), nullptr); }),
            "onCreateAccount 2 \"\"");
  EXPECT_EQ(rig.call(0, "onGetOrvanStats", [](LobbyRecorder& c) { c.getOrvanStats(nullptr); }),
            "onGetOrvanStats 0 1 2 3 4 5 6 7 8");
  EXPECT_EQ(rig.call(0, "onGetOrvanTime", [](LobbyRecorder& c) { c.getOrvanTime(nullptr); }),
            "onGetOrvanTime 0 305419896");
  EXPECT_EQ(rig.call(0, "onRoundTrip", [](LobbyRecorder& c) { c.roundTrip(nullptr); }), "onRoundTrip 0");
  // The number is the length of the text: "Rules en/en" has 11 characters. The service builds it
  // from the two arguments, so rulesSeen below confirms that both arrived.
  EXPECT_EQ(rig.call(0, "onGetRules", [](LobbyRecorder& c) { c.getRules("en", "en", nullptr); }),
            "onGetRules 0 11 \"Rules en/en\"");
  EXPECT_EQ(rig.service.rulesSeen, std::vector<std::u16string>{u"en/en"});
  EXPECT_EQ(rig.call(0, "onGetUserStats", [](LobbyRecorder& c) { c.getUserStats(T16("alice"), nullptr); }),
            "onGetUserStats 0 2");
  ASSERT_EQ(rig.c(0).stats.size(), 3u);
  EXPECT_EQ(rig.c(0).stats[0].kind, 7);
  EXPECT_EQ(rig.c(0).stats[0].values[3], 503u);  // five letters: 5 * 100 + 3
  EXPECT_EQ(rig.c(0).stats[2].values[11], 1011u);
  EXPECT_EQ(rig.call(0, "onDestroyAvatar", [&](LobbyRecorder& c) { c.destroyAvatar(A, nullptr); }),
            "onDestroyAvatar 0");
  // The current password has to be given along with the new address. The wrong one ends in result
  // 3, and the right one is then confirmed in the service's own record.
  EXPECT_EQ(rig.call(0, "onChangeEmail",
                     [&](LobbyRecorder& c) { c.changeEmail(A, T16("wrong"), T16("new@example.org"), nullptr); }),
            "onChangeEmail 3");
  EXPECT_EQ(rig.call(0, "onChangeEmail",
                     [&](LobbyRecorder& c) { c.changeEmail(A, T16("old-pw"), T16("new@example.org"), nullptr); }),
            "onChangeEmail 0");
  EXPECT_EQ(rig.service.accounts.at(u"alice").email, u"new@example.org");
  EXPECT_EQ(rig.call(0, "onChangePassword",
                     [&](LobbyRecorder& c) { c.changePassword(A, T16("old-pw"), T16("new-pw"), nullptr); }),
            "onChangePassword 0");
  // Together with the next login this proves the change of password: the old one is refused, the
  // new one accepted. The refusal uses up no session number, so the session that follows is SID-2.
  EXPECT_EQ(rig.call(1, "onLogin", [](LobbyRecorder& c) { c.login(T16("alice"), T16("old-pw"), nullptr); }),
            "onLogin 3 \"\"");
  // A login elsewhere replaces alice's session on the first console.
  std::size_t from = rig.c(0).calls.size();
  EXPECT_EQ(rig.call(1, "onLogin", [](LobbyRecorder& c) { c.login(T16("alice"), T16("new-pw"), nullptr); }),
            "onLogin 0 \"SID-2-alice\"");
  ASSERT_TRUE(rig.runUntil([&] { return !rig.notes(0, from).empty(); }));
  EXPECT_EQ(rig.notes(0, from), std::vector<std::string>{"notifyForcedLogout 1"});
  EXPECT_EQ(rig.call(0, "onTouchSession", [&](LobbyRecorder& c) { c.touchSession(A, nullptr); }), "onTouchSession 4");
  // Copied so that the same identifier can still be sent after the logout, whatever the client
  // then does with its own. A session that was logged out gives result 4, just as a replaced one
  // does.
  Base::string16 second = rig.c(1).sessionId;
  EXPECT_EQ(rig.call(1, "onLogout", [&](LobbyRecorder& c) { c.logout(second.c_str(), nullptr); }), "onLogout 0");
  EXPECT_EQ(rig.call(1, "onTouchSession", [&](LobbyRecorder& c) { c.touchSession(second.c_str(), nullptr); }),
            "onTouchSession 4");
}

// Plays a host and a joiner through a whole game: creating, locating both by datagram, matching,
// starting, recording and withdrawing. The address in the match result comes from the host's
// datagram, so that step has to precede the search.
LOBBY_TEST(LobbyService, HostingMatchingAndDiscoveryEndToEnd) {
  ServiceRig rig(2);
  rig.connectAll();
  Base::string16 host = rig.signUp(0, "hostess", "pw-h");
  Base::string16 joiner = rig.signUp(1, "joiner", "pw-j");
  const unsigned short* H = host.c_str();
  const unsigned short* J = joiner.c_str();
  // Begins with a space so that it can be appended straight to the callback name and result.
  // Creating a game and asking for client discovery are both answered with this address, the place
  // to send the datagrams.
  const std::string endpoint = " \"127.0.0.1\" " + std::to_string(rig.service.discoveryPort());

  MatchGameAttrs attrs;
  attrs.addMatchAttr(4, T16("coop"), static_cast<eRequiredLevel>(2));
  EXPECT_EQ(rig.call(0, "onCreatePublicGame",
                     [&](LobbyRecorder& c) {
                       c.createPublicGame(H, 2, 0, 9999, 9999, T16("Quest[1]"), attrs, nullptr, nullptr);
                     }),
            "onCreatePublicGame 0" + endpoint);
  ASSERT_EQ(rig.service.games.size(), 1u);
  const LobbyTestService::Game& game = rig.service.games.begin()->second;
  ASSERT_EQ(game.attrs.size(), 1u);
  EXPECT_EQ(game.attrs[0].text, u"coop");
  EXPECT_EQ(game.attrs[0].level, 2);
  // The last text of the operation was null, and the service sees it as empty.
  EXPECT_EQ(game.extraText, u"");

  // The host's discovery datagram tells it its own address.
  VIUDPSocket hostUdp(0), joinerUdp(0);
  ASSERT_EQ(hostUdp.Open(), 0);
  ASSERT_EQ(joinerUdp.Open(), 0);
  VIInetAddress discovery;
  ASSERT_EQ(hostUdp.GetInetAddress(&discovery, "127.0.0.1", 1000), 0);
  // Packs the given session into a buffer of the largest size the client may fill and sends just
  // the n bytes used. An ASSERT in here ends the lambda and not the test, so a failure also shows
  // in the notification that then does not come.
  auto sendDiscovery = [&](LobbyRecorder& c, VIUDPSocket& udp, const Base::string16& session) {
    unsigned char packet[OrvanGatewayAPI::kMaxDiscoveryPacket];
    int n = c.packDiscoveryPacket(packet, session.c_str());
    ASSERT_GT(n, 0);
    ASSERT_EQ(udp.SendTo(discovery, rig.service.discoveryPort(), reinterpret_cast<const char*>(packet), n, nullptr, 0),
              n);
  };
  // The ports are read back from the open sockets, since the notifications must name the port a
  // datagram came from.
  const std::string hostPort = std::to_string(hostSockLocalPort(hostUdp.GetSocketId()));
  const std::string joinerPort = std::to_string(hostSockLocalPort(joinerUdp.GetSocketId()));
  sendDiscovery(rig.c(0), hostUdp, host);
  EXPECT_EQ(rig.await(0, "notifyGameDiscovered", 0), "notifyGameDiscovered \"127.0.0.1\" " + hostPort);

  std::vector<unsigned char> gameData(256);
  // The product is cut to a byte, so i = 52 gives 260, kept as 4. As 5 is odd, the 256 entries
  // take each byte value once, zero included, and a blob treated as text anywhere on the way would
  // come back changed.
  for (std::size_t i = 0; i < gameData.size(); ++i) gameData[i] = static_cast<unsigned char>(i * 5);
  EXPECT_EQ(
      rig.call(0, "onUpdateGameData", [&](LobbyRecorder& c) { c.updateGameData(H, gameData.data(), 256, nullptr); }),
      "onUpdateGameData 0");
  EXPECT_EQ(rig.call(0, "onCreatePrivateGame",
                     [&](LobbyRecorder& c) { c.createPrivateGame(J, T16("Hidden"), T16("x"), nullptr); }),
            "onCreatePrivateGame 0" + endpoint);  // made by the joiner's session, found only by name

  // The joiner searches with the front end's values and finds the public game.
  const std::string gameId = std::to_string(rig.service.games.begin()->first);
  // One match and not two, because the private game is left out. The line gives the count,
  // address, game name, host and number, and then the size of the data the host uploaded, which is
  // compared byte by byte below.
  EXPECT_EQ(
      rig.call(1, "onMatchGame",
               [&](LobbyRecorder& c) { c.matchGame(J, 2, 0, 0, -1, MatchGameAttrs(), true, 100, 1024, nullptr); }),
      "onMatchGame 0 1 [\"127.0.0.1:" + hostPort + "\"] [\"Quest[1]\"] [\"hostess\"] " + gameId + " blob256");
  EXPECT_EQ(rig.c(1).blobs, std::vector<std::vector<unsigned char>>{gameData});
  // The search values must arrive unchanged; -1 in particular has to keep its sign.
  EXPECT_EQ(rig.service.lastMatch.param3, -1);
  EXPECT_EQ(rig.service.lastMatch.flag, 1);
  EXPECT_EQ(rig.service.lastMatch.param5, 1024u);
  EXPECT_EQ(rig.call(1, "onGetGame", [&](LobbyRecorder& c) { c.getGame(J, T16("Quest[1]"), nullptr); }),
            "onGetGame 0 \"127.0.0.1:" + hostPort + "\" \"hostess\" " + gameId);
  EXPECT_EQ(rig.call(1, "onGetGame", [&](LobbyRecorder& c) { c.getGame(J, T16("Missing"), nullptr); }),
            "onGetGame 11 \"\" \"\" 0");
  EXPECT_EQ(rig.call(1, "onDoClientDiscovery",
                     [&](LobbyRecorder& c) { c.doClientDiscovery(J, std::stoi(gameId), nullptr, nullptr); }),
            "onDoClientDiscovery 0" + endpoint);

  // The joiner's datagram: it learns its address, the host learns of it.
  std::size_t hostFrom = rig.c(0).calls.size();
  sendDiscovery(rig.c(1), joinerUdp, joiner);
  EXPECT_EQ(rig.await(1, "notifyClientDiscovered", 0), "notifyClientDiscovered \"127.0.0.1\" " + joinerPort);
  ASSERT_TRUE(rig.runUntil([&] { return !rig.notes(0, hostFrom).empty(); }));
  EXPECT_EQ(rig.notes(0, hostFrom),
            std::vector<std::string>{"notifyClientRequestsConnect \"127.0.0.1\" " + joinerPort});
  // A datagram naming no session is refused.
  unsigned char junk[24] = {1, 2, 3};
  ASSERT_EQ(
      joinerUdp.SendTo(discovery, rig.service.discoveryPort(), reinterpret_cast<const char*>(junk), 24, nullptr, 0),
      24);
  ASSERT_TRUE(rig.runUntil([&] { return rig.service.refusedDatagrams == 1; }));

  // Starting and recording the game carry the players and records whole.
  Player players[2];
  players[0].setPlayerInfo(T16("hostess"), 1, true, static_cast<eGameOutcome>(1));
  players[1].setPlayerInfo(T16("joiner"), 2, false, static_cast<eGameOutcome>(3));
  // The first player's attributes stay empty on purpose. The service must still see two sets, with
  // the empty one in its place, or the mage would end up with the wrong player.
  GameAttrs gameAttrs, playerAttrs[2];
  gameAttrs.addAttr(true, T16("map"), T16("crypt"));
  playerAttrs[1].addAttr(false, T16("class"), T16("mage"));
  // The game started gets a number of its own, 7000 above the one it was created under: game 1
  // would start as 7001.
  EXPECT_EQ(rig.call(0, "onStartGame",
                     [&](LobbyRecorder& c) {
                       c.startGame(H, true, static_cast<eGameType>(6), players, 2, gameAttrs, playerAttrs, nullptr);
                     }),
            "onStartGame 0 " + std::to_string(std::stoul(gameId) + 7000));
  const LobbyTestService::Started& started = rig.service.lastStart;
  EXPECT_EQ(started.gameType, 6u);
  ASSERT_EQ(started.players.size(), 2u);
  EXPECT_EQ(started.players[1].name, u"joiner");
  EXPECT_EQ(started.players[1].outcome, 3);
  // The sign before the name records the flag given to addAttr: true for the map gives "+map",
  // false for the class gives "-class".
  EXPECT_EQ(started.gameAttrs, (LobbyTestService::Pairs{{u"+map", u"crypt"}}));
  ASSERT_EQ(started.playerAttrs.size(), 2u);
  EXPECT_TRUE(started.playerAttrs[0].empty());
  EXPECT_EQ(started.playerAttrs[1], (LobbyTestService::Pairs{{u"-class", u"mage"}}));
  EXPECT_EQ(rig.call(0, "onGetUserInfo", [](LobbyRecorder& c) { c.getUserInfo(T16("hostess"), nullptr); }),
            "onGetUserInfo 0 online in-game \"\"");

  GameStats perPlayer[2], extra[1];
  perPlayer[0].addStat(T16("kills"), 12);
  // A negative value, to show that the sign survives the trip. The service keeps the values as
  // text, hence u"-1" below.
  perPlayer[1].addStat(T16("kills"), -1);
  extra[0].addStat(T16("time"), 600);
  EXPECT_EQ(rig.call(0, "onRecordGameOutcome",
                     [&](LobbyRecorder& c) { c.recordGameOutcome(H, 77, players, perPlayer, 2, extra, 1, nullptr); }),
            "onRecordGameOutcome 0");
  const LobbyTestService::Outcome& outcome = rig.service.lastOutcome;
  EXPECT_EQ(outcome.param1, 77u);
  ASSERT_EQ(outcome.players.size(), 2u);
  EXPECT_EQ(outcome.players[0].outcome, 1);
  EXPECT_EQ(outcome.playerStats, (std::vector<LobbyTestService::Pairs>{{{u"kills", u"12"}}, {{u"kills", u"-1"}}}));
  EXPECT_EQ(outcome.extraStats, (std::vector<LobbyTestService::Pairs>{{{u"time", u"600"}}}));

  // Withdrawn, the game is no longer found.
  EXPECT_EQ(rig.call(0, "onCancelGame", [&](LobbyRecorder& c) { c.cancelGame(H, nullptr); }), "onCancelGame 0");
  // The first call withdrew the host's game, so a second finds nothing and gives 11, the same
  // result as asking for a game that does not exist. The hidden game belongs to the joiner's
  // session and is not touched.
  EXPECT_EQ(rig.call(0, "onCancelGame", [&](LobbyRecorder& c) { c.cancelGame(H, nullptr); }), "onCancelGame 11");
  EXPECT_EQ(
      rig.call(1, "onMatchGame",
               [&](LobbyRecorder& c) { c.matchGame(J, 2, 0, 0, -1, MatchGameAttrs(), true, 100, 1024, nullptr); }),
      "onMatchGame 0 0 null null null null null");
  // The private game is found by name; the joiner's datagram located it too.
  EXPECT_EQ(rig.call(1, "onGetGame", [&](LobbyRecorder& c) { c.getGame(J, T16("Hidden"), nullptr); }),
            "onGetGame 0 \"127.0.0.1:" + joinerPort + "\" \"joiner\" " + std::to_string(std::stoul(gameId) + 1));
  hostUdp.Close();
  joinerUdp.Close();
}
