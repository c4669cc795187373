// The lobby pages' actions through the screen doubles, with the requests
// they make as the test service receives them: texts widened byte by byte
// as signed values, the identifying ones sealed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/frontend/game/lobby_rig.h"

using namespace OrvanService;

namespace {

// A form that passes the checks. The cases of the account test each start from it and spoil only
// what they name.
decltype(FakePage::values) accountForm() {
  return {{"VelmoraName", "newbie"},   {"VelmoraPassword", "pw1"}, {"VelmoraPassword2", "pw1"},
          {"BirthDay", "7"},           {"BirthMonth", "July"},     {"BirthYear", "1980"},
          {"EmailAddress", "n@b.org"}};
}

// A UDP socket on loopback that stands for a joined console.
struct Peer {
  // The socket belongs to this object, which closes it at the end. Pass a Peer by reference, as
  // joined does, since a copy would close the same descriptor again.
  int fd = -1;
  int port = 0;
  Peer() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one at the bind; getsockname then tells which,
    // and joined puts it in the client's record.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
  }
  ~Peer() { ::close(fd); }
  // The datagrams waiting (loopback delivers at once).
  std::vector<Bytes> received() const {
    // Each call empties the socket, so a second call returns only what arrived since the first.
    std::vector<Bytes> out;
    unsigned char buffer[512];
    for (;;) {
      // Without MSG_DONTWAIT the loop would hang once the queue is empty. An empty datagram gives
      // 0, not a negative value, and is kept.
      ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) break;
      out.emplace_back(buffer, buffer + n);
    }
    return out;
  }
};

// Builds a client the lobby has already heard from, at the loopback address and port of the peer,
// so that what the lobby sends to this player can be read there. The names are copied unchecked
// and must fit their fields.
VIClientRecord joined(const char* name, const Peer& peer) {
  VIClientRecord r{};
  std::strcpy(r.publicText, "127.0.0.1");
  r.publicPort = peer.port;
  r.publicAddress.address = hostInetAddressV4(127, 0, 0, 1);
  r.publicAddress.valid = 1;
  r.state = VIClientRecord::kHeard;
  r.localPort = 3000;
  std::strcpy(r.player.name, name);
  std::strcpy(r.player.className, "Rogue");
  r.player.level = 3;
  return r;
}

}  // namespace

TEST(LobbyActions, LeavingWorksWithoutAPageAndAsksFirstWithOne) {
  auto w = std::make_unique<FakeWindow>();
  // No page (after a card error): only the confirmed leave acts.
  w->ActionOccured("Disconnect");
  w->ActionOccured("SubmitStartGame");
  EXPECT_TRUE(w->dialog.log.empty());
  w->ActionOccured("DisconnectConfirmed");
  EXPECT_EQ(w->app.ends, 1);
  EXPECT_EQ(w->returnCode, 2);

  // Set back to 0, so that the check below can tell that asking alone doesn't leave.
  w->returnCode = 0;
  w->push("data/ui/KLVMainc.xml");
  w->ActionOccured("Disconnect");
  // The dialog is given the action to send if the player agrees; the leaving itself happens when
  // "DisconnectConfirmed" comes back to the window.
  EXPECT_EQ(w->dialog.log, (std::vector<std::string>{"lock", "show " + word(1234) + " -> DisconnectConfirmed",
                                                     "text " + word(1212)}));
  EXPECT_EQ(w->returnCode, 0);
  // A null action has to be accepted quietly.
  w->ActionOccured(nullptr);

  // Without the application nothing leaves.
  w->hasApp = false;
  w->ActionOccured("DisconnectConfirmed");
  EXPECT_EQ(w->app.ends, 1);
  EXPECT_EQ(w->returnCode, 0);
}

TEST(LobbyActions, KickingAPlayerAsksFirstThenTheConfirmationNamesThePlayer) {
  auto w = std::make_unique<FakeWindow>();
  w->push("data/ui/GameServ.xml");
  w->ActionOccured("KickPlayer3");
  EXPECT_EQ(w->dialog.title, word(1869));
  // The confirmation is the same action with "Confirmed" added, so the player's number travels
  // inside the text.
  EXPECT_EQ(w->dialog.action, "KickPlayer3Confirmed");
  EXPECT_EQ(w->dialog.text, word(1870));
  // Beyond the player count: nothing to remove.
  w->ActionOccured("KickPlayer3Confirmed");
  // The title stays and only the text changes, from the question 1870 to the answer 1872.
  EXPECT_EQ(w->dialog.title, word(1869));
  EXPECT_EQ(w->dialog.text, word(1872));
}

TEST(LobbyActions, StartingAndCancellingAHostedGame) {
  auto w = std::make_unique<FakeWindow>();
  VIOrvanInterface& lobby = w->GetOrvanInterface();
  w->push("data/ui/GameServ.xml");
  // A start is refused with text 1864 while the host is alone, and with 1865 while the game is
  // created but not yet discovered. Only two players together with kHostDiscovered move the state
  // on to kHostStarting.
  const struct Case {
    int players, state;
    int text;
    int newState;
  } cases[] = {
      {1, VIOrvanInterface::kHostDiscovered, 1864, VIOrvanInterface::kHostDiscovered},
      {2, VIOrvanInterface::kHostCreated, 1865, VIOrvanInterface::kHostCreated},
      {2, VIOrvanInterface::kHostDiscovered, 1837, VIOrvanInterface::kHostStarting},
  };
  for (const Case& c : cases) {
    // Both values are set afresh for each case, since the last one changes the state.
    lobby.SetState(c.state);
    lobby.UpdateNumPlayers(c.players);
    w->ActionOccured("SubmitStartGame");
    EXPECT_EQ(w->dialog.title, word(1827));
    EXPECT_EQ(w->dialog.text, word(c.text));
    EXPECT_EQ(lobby.GetState(), c.newState);
  }
  EXPECT_TRUE(w->dialog.busy);
  // Entry 3 is marked as well, though only two players are counted: the mark doesn't stop at the
  // player count.
  EXPECT_EQ(lobby.ClientTable()[3].state, VIClientRecord::kStart);

  w->ActionOccured("CancelKLVGame");
  EXPECT_EQ(lobby.GetState(), VIOrvanInterface::kHostCancelling);
  EXPECT_EQ(w->dialog.title, word(1838));
  EXPECT_EQ(w->dialog.text, word(1837));
  EXPECT_TRUE(w->dialog.busy);
  for (int i = 0; i < VIOrvanInterface::kMaxClients; ++i)
    EXPECT_EQ(lobby.ClientTable()[i].state, VIClientRecord::kCancelled);

  // Cancelling needs the dialog.
  lobby.SetState(VIOrvanInterface::kHostDiscovered);
  // The state was just put back to kHostDiscovered; it must stay there when no dialog can be had.
  w->hasDialog = false;
  w->ActionOccured("CancelKLVGame");
  EXPECT_EQ(lobby.GetState(), VIOrvanInterface::kHostDiscovered);
}

TEST(LobbyActions, ReportsOfListsAndFields) {
  auto w = std::make_unique<FakeWindow>();
  VIOrvanInterface& lobby = w->GetOrvanInterface();
  FakePage& page = w->push("data/ui/FindGame.xml");
  const unsigned short name[] = {'G', 0};
  // Both games bear the same name, so the help text can only be found by the position in the list.
  const unsigned short* names[] = {name, name};
  const int ids[] = {5, 6};
  Blob blobs[2];
  // The lengths count the characters without a closing zero: "1 / 4:" has 6 and "first" 5, which
  // makes 11.
  blobs[0].assign(reinterpret_cast<const std::uint8_t*>("1 / 4:first"), 11);
  blobs[1].assign(reinterpret_cast<const std::uint8_t*>("2 / 4:second"), 12);
  // Called directly, in place of an answer from the service. The help text then shows what follows
  // the "1 / 4:" of the first game.
  lobby.onMatchGame(1, 0, 2, names, names, names, ids, blobs, nullptr);
  EXPECT_EQ(page.value("HelpText"), "first");
  page.lists["GameName"].selected = 1;
  w->ActionOccured("ModifyComboSelection:GameName");
  EXPECT_EQ(page.value("HelpText"), "second");

  // A text field named GameName reports an edit: no effect.
  const std::size_t before = w->dialog.log.size();
  // The report differs from the one above only in its prefix: for GameName just the change of a
  // list's selection counts.
  w->ActionOccured("EditAccept:GameName");
  EXPECT_EQ(w->dialog.log.size(), before);
  EXPECT_EQ(page.value("HelpText"), "second");

  // Reports of the description field, whichever widget makes them, set it.
  page.values["GameDescription"] = "Dungeon crawl";
  w->ActionOccured("ModifyComboSelection:GameDescription");
  EXPECT_STREQ(lobby.GetGameDescription(), "Dungeon crawl");
  page.values["GameDescription"] = "Boss rush";
  w->ActionOccured("EditAccept:GameDescription");
  EXPECT_STREQ(lobby.GetGameDescription(), "Boss rush");
  // A page without the field leaves it.
  page.values.erase("GameDescription");
  w->ActionOccured("EditAccept:GameDescription");
  EXPECT_STREQ(lobby.GetGameDescription(), "Boss rush");

  // Choosing with nothing selected, or without the list, does nothing.
  page.lists["GameName"].selected = -1;
  w->ActionOccured("SubmitFindGame");
  page.lists.clear();
  w->ActionOccured("SubmitFindGame");
  // Had a game been chosen, a client page would have been pushed on top of the list.
  EXPECT_EQ(w->pages.size(), 1u);
}

LOBBY_TEST(LobbyActions, LoginSendsThePagesTextsWidenedAsSignedBytes) {
  LobbyRig rig;
  // This is already the first login, which is why the one sent below is the second the service
  // sees and its session starts with SID-2.
  ASSERT_TRUE(rig.loggedIn());
  FakePage& page = rig.window->push("data/ui/Login.xml");
  page.values = {{"VelmoraName", "caf\xE9"}, {"VelmoraPassword", ""}};
  // As a signed byte E9 is -23, which becomes FFE9 in 16 bits. The account has to be entered under
  // that widened name or the login would find none.
  rig.service.accounts[u"caf\xFFE9"] = LobbyTestService::Account{u"", u"", u"", {}, {}};
  rig.dialog().log.clear();
  rig.window->ActionOccured("SubmitVelmoraLogin");
  // The dialog is locked as soon as the request is on its way and is released once the answer has
  // been handled in settle.
  EXPECT_EQ(rig.dialog().log, (std::vector<std::string>{"show " + word(1300), "text " + word(758) + " ...", "lock"}));
  rig.settle();
  ASSERT_EQ(rig.service.loginsSeen.size(), 2u);
  EXPECT_EQ(rig.service.loginsSeen[1].first, u"caf\xFFE9");
  EXPECT_EQ(rig.service.loginsSeen[1].second, u"");
  // Narrowing keeps the low byte, so FFE9 turns back into E9.
  EXPECT_EQ(narrow(rig.lobby().GetSessionId()), "SID-2-caf\xE9");
  EXPECT_FALSE(rig.dialog().locked);

  // A missing field is reported and nothing is sent.
  page.values.erase("VelmoraPassword");
  // An empty password was sent as it stood, but a page without the field is stopped before a
  // request is made; the count of logins stays at 2.
  rig.window->ActionOccured("SubmitVelmoraLogin");
  EXPECT_EQ(rig.dialog().text, word(1264));
  EXPECT_FALSE(rig.dialog().busy);
  EXPECT_FALSE(rig.dialog().locked);
  rig.settle();
  EXPECT_EQ(rig.requests(kMsgLogin), 2);
}

LOBBY_TEST(LobbyActions, TheAccountFormReportsTheFirstFailureAndHighlightsEveryFailingField) {
  LobbyRig rig;
  ASSERT_TRUE(rig.loggedIn());
  // Title and text come from the first check that fails, while the labels gather over the whole
  // form: in the first case the dash in the name decides the texts, yet the empty year is still
  // highlighted. A field absent from the page fails with the same texts as an empty one but has no
  // label coloured.
  const struct Case {
    const char* what;
    std::map<std::string, std::string> changes;  // "" value with key "-X" removes X
    int title, text;
    std::vector<std::string> highlighted;
  } cases[] = {
      {"dash in name, empty year", {{"VelmoraName", "a-b"}, {"BirthYear", ""}}, 1294, 1312, {"BirthYearLabel"}},
      {"blank in password", {{"VelmoraPassword", "p w"}, {"VelmoraPassword2", "p w"}}, 1292, 1311, {}},
      {"empty day", {{"BirthDay", ""}}, 1288, 1310, {"BirthDayLabel"}},
      {"no day field", {{"-BirthDay", ""}}, 1288, 1310, {}},
      {"no name field", {{"-VelmoraName", ""}}, 1288, 1310, {}},
      {"signs only", {{"VelmoraPassword2", "__"}}, 1288, 1310, {"Password2Label"}},
      {"passwords differ", {{"VelmoraPassword2", "pw2"}}, 1288, 1314, {}},
      {"blank in address", {{"EmailAddress", "a b@c.d"}}, 1286, 1390, {}},
      {"no at", {{"EmailAddress", "nobody"}}, 1286, 1392, {}},
      {"no dot", {{"EmailAddress", "a@b"}}, 1286, 1391, {}},
      {"ends with dot", {{"EmailAddress", "a@b."}}, 1286, 1393, {}},
  };
  for (const Case& c : cases) {
    // The old page goes away with its coloured labels, so that each case sees only its own.
    rig.window->pages.clear();
    FakePage& page = rig.window->push("data/ui/Account.xml");
    page.values = accountForm();
    for (const auto& [key, value] : c.changes) {
      if (key[0] == '-')
        page.values.erase(key.substr(1));
      else
        page.values[key] = value;
    }
    rig.window->ActionOccured("SubmitAcctCreate");
    EXPECT_EQ(rig.dialog().title, word(c.title)) << c.what;
    EXPECT_EQ(rig.dialog().text, word(c.text)) << c.what;
    std::vector<std::string> labels;
    for (const auto& [label, colour] : page.labels) {
      labels.push_back(label);
      EXPECT_EQ(colour, VILobbyWindow::kHighlight);
    }
    EXPECT_EQ(labels, c.highlighted) << c.what;
  }
  rig.settle();
  // Counted after all the cases: not one of the refused forms reached the service.
  EXPECT_EQ(rig.requests(kMsgCreateAccount), 0);

  // A good form, with an empty address: the account is made.
  rig.window->pages.clear();
  FakePage& page = rig.window->push("data/ui/Account.xml");
  page.values = accountForm();
  // The address may be left out; only one that is filled in has to pass the address checks.
  page.values["EmailAddress"] = "";
  rig.window->ActionOccured("SubmitAcctCreate");
  EXPECT_EQ(rig.dialog().title, word(1241));
  EXPECT_EQ(rig.dialog().text, word(758));
  EXPECT_TRUE(rig.dialog().locked);
  rig.settle();
  ASSERT_EQ(rig.service.accounts.count(u"newbie"), 1u);
  const LobbyTestService::Account& made = rig.service.accounts[u"newbie"];
  EXPECT_EQ(made.password, u"pw1");
  EXPECT_EQ(made.email, u"");
  // The month comes first: "July" gives 07, and the day "7" is filled up to 07.
  EXPECT_EQ(made.birthDate, u"07/07/1980");
  EXPECT_EQ(rig.dialog().text, word(1384));
  EXPECT_FALSE(rig.dialog().locked);
  // Making the account also logs in with it, without a further action from the page. The session
  // number is 2 because the rig had logged in before.
  EXPECT_EQ(narrow(rig.lobby().GetSessionId()), "SID-2-newbie");
  EXPECT_EQ(rig.window->page().name, "data/ui/KLVMains.xml");
}

LOBBY_TEST(LobbyActions, GamesAreNamedAndLimitedAsTheirPagesSay) {
  LobbyRig rig;
  ASSERT_TRUE(rig.loggedIn());
  // The limit is 4 when the page has no field, 2 for "2", and is held at 4 for "9" and "12". A
  // text that isn't a number, "many", gives 0. Public games get " [Coop]" behind the name, private
  // ones keep it bare.
  const struct Case {
    const char* action;
    const char* players;  // null: the page has no such field
    const char* name;
    std::u16string sent;
    int maxPlayers;
  } cases[] = {
      {"SubmitCreatePublicGame", nullptr, "Keep", u"Keep [Coop]", 4},
      {"SubmitCreatePublicGame", "2", "Caf\xE9", u"Caf\xFFE9 [Coop]", 2},
      {"SubmitCreatePublicGame", "9", "Big", u"Big [Coop]", 4},
      {"SubmitCreatePublicGame", "many", "Odd", u"Odd [Coop]", 0},
      {"SubmitCreatePrivateGame", nullptr, "Den", u"Den", 4},
      {"SubmitCreatePrivateGame", "12", "Hall", u"Hall", 4},
  };
  for (const Case& c : cases) {
    // Emptied in each round, so that exactly one game is there afterwards and begin() is the one
    // just made.
    rig.service.games.clear();
    rig.window->pages.clear();
    FakePage& page = rig.window->push("data/ui/HostGame.xml");
    page.values["GameName"] = c.name;
    if (c.players) page.values["NumPlayers"] = c.players;
    rig.window->ActionOccured(c.action);
    EXPECT_EQ(rig.dialog().title, word(758));
    rig.settle();
    ASSERT_EQ(rig.service.games.size(), 1u) << c.name;
    const LobbyTestService::Game& g = rig.service.games.begin()->second;
    EXPECT_EQ(g.name, c.sent) << c.name;
    EXPECT_EQ(g.isPublic, std::string(c.action) == "SubmitCreatePublicGame");
    EXPECT_EQ(rig.lobby().GetMaxPlayers(), c.maxPlayers) << c.name;
    // The lobby has to leave the game before the next case can host another.
    rig.lobby().clientLeaveGame();
  }
  // The public request's fixed values.
  const ReceivedFrame* f = rig.lastRequest(kMsgCreatePublicGame);
  ASSERT_NE(f, nullptr);
  // The reader moves on with each call, so the checks below must keep the order of the fields in
  // the request.
  WireReader r(f->payload, f->body);
  std::u16string session;
  // The session comes first and is sealed; it must be opened before it can be compared with the
  // lobby's own.
  EXPECT_TRUE(rig.service.open(r.str16(), session));
  EXPECT_EQ(session, u16(narrow(rig.lobby().GetSessionId())));
  EXPECT_EQ(r.u16(), 2);
  EXPECT_EQ(r.u32(), 0u);
  EXPECT_EQ(r.u32(), 9999u);
  EXPECT_EQ(r.u32(), 9999u);

  // An empty name is refused; a page without the field sends nothing.
  rig.service.games.clear();
  FakePage& page = rig.window->push("data/ui/HostGame.xml");
  page.values["GameName"] = "";
  rig.window->ActionOccured("SubmitCreatePublicGame");
  EXPECT_EQ(rig.dialog().title, word(1859));
  EXPECT_EQ(rig.dialog().text, word(1860));
  page.values.erase("GameName");
  // The field is gone by now. Neither hosting nor joining sends anything, which the empty game
  // list and the count of kMsgGetGame show.
  rig.window->ActionOccured("SubmitCreatePrivateGame");
  rig.window->ActionOccured("SubmitJoinPrivateGame");
  rig.settle();
  EXPECT_TRUE(rig.service.games.empty());
  EXPECT_EQ(rig.requests(kMsgGetGame), 0);
}

LOBBY_TEST(LobbyActions, AConfirmedKickRemovesThatPlayerAndTellsIt) {
  LobbyRig rig;
  ASSERT_TRUE(rig.hostGame("Arena"));
  VIOrvanInterface& lobby = rig.lobby();
  // Port 0 lets the system choose a free one. The socket must be open before the kick, which is
  // told to the player by datagram.
  lobby.GetSocket().SetLocalPort(0);
  ASSERT_EQ(lobby.GetSocket().Open(), 0);
  Peer two, three, four;
  // The host is player 1 and has no entry in the table, so entry 0 is player 2 and Bob in entry 1
  // is player 3.
  lobby.ClientTable()[0] = joined("Ann", two);
  lobby.ClientTable()[1] = joined("Bob", three);
  lobby.ClientTable()[2] = joined("Cyd", four);
  lobby.UpdateNumPlayers(4);
  // One frame copies the table to the page's fields.
  rig.frame();
  FakePage& host = rig.window->page();
  EXPECT_EQ(host.value("Player3Name"), "Bob");
  EXPECT_EQ(host.value("Player3Level"), "L3");

  // Set by hand, since the question was never asked here; the check below shows that a successful
  // kick closes the dialog.
  rig.dialog().open = true;
  rig.window->ActionOccured("KickPlayer3Confirmed");
  // Only the removed player is told, with the number 14 as four bytes, lowest first.
  EXPECT_EQ(three.received(), std::vector<Bytes>{Bytes({14, 0, 0, 0})});
  EXPECT_TRUE(two.received().empty());
  EXPECT_TRUE(four.received().empty());
  EXPECT_FALSE(rig.dialog().open);
  EXPECT_EQ(lobby.GetPlayerCount(), 3);
  EXPECT_STREQ(lobby.ClientTable()[0].player.name, "Ann");
  // Cyd moves up from entry 2 to close the gap and becomes player 3; the freed entry is blanked.
  EXPECT_STREQ(lobby.ClientTable()[1].player.name, "Cyd");
  EXPECT_EQ(lobby.ClientTable()[2].player.name[0], 0);
  rig.settle();
  // The new count is published to the service too: the game's data now starts with "3 / 4:" where
  // four players were counted before.
  const Bytes published = rig.publishedData();
  ASSERT_EQ(published.size(), 256u);
  EXPECT_EQ(std::string(published.begin(), published.begin() + 6), "3 / 4:");

  // Neither "Player3" nor "Player4": player 2. The host is never removed.
  rig.window->ActionOccured("KickPlayerConfirmed");
  // Ann, in entry 0, is player 2 and gets the same message. This is the first datagram her socket
  // has seen.
  EXPECT_EQ(two.received(), std::vector<Bytes>{Bytes({14, 0, 0, 0})});
  EXPECT_EQ(lobby.GetPlayerCount(), 2);
  // Numbers 1 and 0 name no removable player, so the count stays at 2.
  lobby.KickPlayer(1);
  lobby.KickPlayer(0);
  EXPECT_EQ(lobby.GetPlayerCount(), 2);
  rig.frame();
  // After the second kick Cyd has moved up once more, to player 2, and the empty place shows its
  // dots again.
  EXPECT_EQ(host.value("Player2Name"), "Cyd");
  EXPECT_EQ(host.value("Player3Name"), ".........");
}

LOBBY_TEST(LobbyActions, ChoosingAListedGamePushesTheClientPageAndAsksForDiscovery) {
  LobbyRig rig;
  ASSERT_TRUE(rig.loggedIn());
  // The game's data is 256 bytes: the count and description at the start, and the host's local
  // address as text from byte 220.
  Bytes blob(256, 0);
  const std::string text = "1 / 4:Raid", lan = "192.168.7.9";
  std::copy(text.begin(), text.end(), blob.begin());
  std::copy(lan.begin(), lan.end(), blob.begin() + 220);
  rig.service.addGames(1, "Alpha", Bytes());
  // Added second, so it stands at index 1 of the list. Alpha before it has no data, which the list
  // has to bear.
  const std::uint32_t id = rig.service.addGames(1, "Beta [EU]", blob);
  FakePage& list = rig.window->push("data/ui/FindGame.xml");
  rig.window->ActionOccured("KLVFindGame");
  rig.settle();
  list.lists["GameName"].selected = 1;
  rig.window->ActionOccured("SubmitFindGame");
  ASSERT_EQ(rig.window->page().name, "data/ui/GameClnt.xml");
  // The name is cut at the bracket and the blank before it stays, so "Beta [EU]" becomes "Beta "
  // with its space.
  EXPECT_EQ(rig.window->page().value("GameName"), "Beta ");
  EXPECT_EQ(rig.window->page().value("ServerStatus"), word(1839));
  EXPECT_EQ(rig.lobby().GetChosenMatchGameId(), static_cast<int>(id));
  EXPECT_EQ(rig.lobby().GetHostAddressText(), std::string("127.0.0.1"));
  // The test service hands out the game's id as its port, which ties the stored port to the chosen
  // game.
  EXPECT_EQ(rig.lobby().GetHostPort(), static_cast<int>(id));
  EXPECT_EQ(rig.lobby().GetHostLanAddress().valid, 1);
  EXPECT_TRUE(hostInetAddressEqual(rig.lobby().GetHostLanAddress().address, hostInetAddressV4(192, 168, 7, 9)));
  // Pushing the page and asking for discovery are separate steps: the request is counted only
  // after the rig has settled.
  rig.settle();
  EXPECT_EQ(rig.requests(kMsgDoClientDiscovery), 1);
  EXPECT_EQ(rig.lobby().GetState(), VIOrvanInterface::kJoinDiscovering);
}
