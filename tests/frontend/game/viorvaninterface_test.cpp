// The lobby client of the pages against the test service: the gateway port
// of each language, the automatic login and its repeats, the session's
// touch and idle limit, and what the answers do to the pages, the dialog and
// the game's state.
#include "frontend/game/viorvaninterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/frontend/game/lobby_rig.h"

using namespace OrvanService;

namespace {

// Copies the characters only and adds no closing zero, so game data built with it ends exactly
// where the text does. Tests that need a padded block resize the result themselves.
Bytes blob(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

LOBBY_TEST(LobbyInterface, EachLanguageReachesItsGatewayPort) {
  const struct Case {
    int language;
    int port;
    const char* message;
  } cases[] = {
      {0, 40804, "Using UK port 40804\n"},
      {2, 40802, "Using French port 40802\n"},
      {3, 40803, "Using French port 40803\n"},
  };
  for (const Case& c : cases) {
    LobbyRig rig(c.language);
    // These ports lie above 32767, where a signed 16-bit reading would give 40804 as -24732. The
    // cast to unsigned short makes the comparison with the table's int hold either way.
    EXPECT_EQ(static_cast<unsigned short>(rig.lobby().getCore().getGatewayPort()), c.port);
    EXPECT_TRUE(rig.loggedIn()) << c.port;
    EXPECT_EQ(rig.server.gateway.port(), c.port);
    EXPECT_GE(rig.server.gateway.acceptedCount(), 1) << c.port;
    EXPECT_EQ(connected, 1);
    EXPECT_TRUE(rig.log.contains(c.message)) << c.port;
    EXPECT_TRUE(rig.log.contains("Connected to orvan interface\n"));
  }
}

// The login must reach the service with the real name and password while the log stays free of
// both. The session identifier counts as a secret too, and it even contains the account name.
LOBBY_TEST(LobbyInterface, TheAutomaticLoginUsesTheConfiguredAccountAndNoLogLineShowsItsSecrets) {
  LobbyRig rig(0, [](VILobbySettings& s) {
    s.autoLoginName = "ranger7";
    s.autoLoginPassword = "Qx9secretPw";
  });
  ASSERT_TRUE(rig.loggedIn());
  ASSERT_EQ(rig.service.loginsSeen.size(), 1u);
  EXPECT_EQ(rig.service.loginsSeen[0].first, u"ranger7");
  EXPECT_EQ(rig.service.loginsSeen[0].second, u"Qx9secretPw");
  const std::string session = narrow(rig.lobby().GetSessionId());
  EXPECT_EQ(session, "SID-1-ranger7");

  // The find-game action prints the session masked.
  rig.window->push("data/ui/KLVMainc.xml");
  rig.window->ActionOccured("KLVFindGame");
  rig.settle();
  // Eleven seconds pass one ten-second touch period, so whatever the session touch logs is in the
  // text searched below as well.
  rig.seconds(11);
  // The mask has one asterisk for each character of the identifier, here 13 for "SID-1-ranger7",
  // so the log gives away its length but none of its characters.
  EXPECT_TRUE(rig.log.contains("Calling matchGame with id " + std::string(session.size(), '*') + "\n"));
  for (const std::string& secret : {std::string("ranger7"), std::string("Qx9secretPw"), session})
    EXPECT_EQ(rig.log.text().find(secret), std::string::npos) << secret;
}

// The service answers the login with 200 characters, and the client has to keep the first 127 and
// use that cut form from then on.
LOBBY_TEST(LobbyInterface, ASessionIdentifierIsCutAt127Characters) {
  LobbyRig rig;
  const std::u16string longId(200, u'S');
  // The handler returns true for a frame it has answered itself and false for the others, which
  // leaves them to the service's normal handling.
  rig.service.intercept = [&](LobbyListener& l, const ReceivedFrame& f) {
    if (f.type != kMsgLogin) return false;
    // The session is registered under the cut identifier because that is what the client will send
    // back. Registered under all 200 characters, it would not match the later touch.
    rig.service.sessions[longId.substr(0, 127)] = LobbyTestService::Session{u"foo", f.session, false, u""};
    WireBytes w;
    // The answer carries the uncut identifier, sealed, so the shortening tested here can only
    // happen on the client's side.
    w.response(kMsgLogin, f.track, 0).str16(rig.service.seal(longId));
    l.sendFrame(f.session, w);
    return true;
  };
  ASSERT_TRUE(rig.loggedIn());
  const std::string kept = narrow(rig.lobby().GetSessionId());
  EXPECT_EQ(kept, std::string(127, 'S'));
  // The touch carries the identifier as kept.
  rig.seconds(11);
  const ReceivedFrame* touch = rig.lastRequest(kMsgTouchSession);
  ASSERT_NE(touch, nullptr);
  // Reading starts at the frame's body, where the first string is the sealed session identifier.
  // It has to be opened before it can be compared.
  WireReader r(touch->payload, touch->body);
  std::u16string opened;
  ASSERT_TRUE(rig.service.open(r.str16(), opened));
  EXPECT_EQ(opened, longId.substr(0, 127));
}

// The test has two halves: 45 seconds with every touch answered, then silence. The idle limit runs
// from the last answer and not from the last touch sent, since touches keep going out during the
// silence.
LOBBY_TEST(LobbyInterface, TheSessionIsTouchedEveryTenSecondsAndThirtySilentSecondsForceTheDisconnect) {
  LobbyRig rig;
  ASSERT_TRUE(rig.loggedIn());
  rig.window->push("data/ui/KLVMainc.xml");
  int touches = 0;
  // Holds the clock reading of the step in which the latest touch was counted. With no request
  // pending at that point, its answer has arrived too, so this is the start of the 30-second
  // limit.
  std::uint64_t lastAnswered = 0;
  for (int i = 0; i < 45; ++i) {
    rig.seconds(1);
    if (rig.requests(kMsgTouchSession) > touches) {
      touches = rig.requests(kMsgTouchSession);
      lastAnswered = rig.clock.nowMs();
      EXPECT_EQ(rig.lobby().getCore().getPendingCount(), 0u);
    }
  }
  // One touch every ten seconds, all answered.
  EXPECT_EQ(touches, 4);
  EXPECT_EQ(rig.window->forcedDisconnects, 0);
  EXPECT_TRUE(rig.log.contains("Touching session\n"));
  // Touches on other pages ask for nothing else.
  EXPECT_EQ(rig.requests(kMsgGetOrvanStats), 0);
  EXPECT_EQ(rig.requests(kMsgMatchGame), 0);

  // From now on the service drops every touch: more than 30 seconds after
  // the last answer the owner is told to disconnect.
  rig.service.silent.insert(kMsgTouchSession);
  while (rig.window->forcedDisconnects == 0 && rig.clock.nowMs() < lastAnswered + 40000) rig.seconds(1, 3);
  // The clock moves in one-second steps, so the disconnect has to show within the first step past
  // 30 seconds. The loop's own limit of 40 seconds only keeps a disconnect that never comes from
  // hanging the test.
  EXPECT_GT(rig.clock.nowMs(), lastAnswered + 30000);
  EXPECT_LE(rig.clock.nowMs(), lastAnswered + 31000);
  EXPECT_GT(rig.window->forcedDisconnects, 0);
  // Four touches were answered, and at least two more must have gone out unanswered. The client
  // therefore goes on trying during the silence and does not give up at the first missing answer.
  EXPECT_GE(rig.requests(kMsgTouchSession), 6);
}

// Opening the game list page is all the test does here. No action is sent, so the statistics and
// game requests counted below come from the periodic touch alone.
LOBBY_TEST(LobbyInterface, OnTheGameListPageTheTouchAlsoAsksForStatisticsAndGames) {
  LobbyRig rig;
  ASSERT_TRUE(rig.loggedIn());
  // The first statistic is the one that ends up in the page's PlayersConnected field, so 37 can be
  // followed from the service to the page.
  rig.service.serviceStats[0] = 37;
  rig.service.addGames(2, "Cave ", blob("2 / 4:Deep"));
  FakePage& page = rig.window->push("data/ui/FindGame.xml");
  rig.seconds(11);
  EXPECT_EQ(rig.requests(kMsgTouchSession), 1);
  EXPECT_EQ(rig.requests(kMsgGetOrvanStats), 1);
  ASSERT_EQ(rig.requests(kMsgMatchGame), 1);
  // The service keeps the last search it received, and the checks below fix each field of the
  // request as sent when no player has chosen any criteria.
  const LobbyTestService::MatchQuery& q = rig.service.lastMatch;
  EXPECT_EQ(q.shortParam, 2);
  EXPECT_EQ(q.param1, 0u);
  EXPECT_EQ(q.param2, 0u);
  EXPECT_EQ(q.param3, -1);
  EXPECT_TRUE(q.attrs.empty());
  EXPECT_EQ(q.flag, 1);
  EXPECT_EQ(q.param4, 100u);
  EXPECT_EQ(q.param5, 1024u);
  EXPECT_EQ(page.value("PlayersConnected"), "37");
  // The data "2 / 4:Deep" is split at its colon. The part before it goes in brackets behind the
  // game's name, and "Deep" stays out of the row because it is the description.
  EXPECT_EQ(page.lists["GameName"].options, (std::vector<std::string>{"Cave 0 (2 / 4)", "Cave 1 (2 / 4)"}));
  // Already on the game list: no page is pushed.
  EXPECT_EQ(rig.window->pages.size(), 1u);
}

// Follows a public game from the form to the host page, then compares the whole published block,
// so stray bytes behind the text would fail the test as well as wrong text.
LOBBY_TEST(LobbyInterface, ACreatedGameOpensTheHostPageAndPublishesItsDataByteForByte) {
  LobbyRig rig;
  ASSERT_TRUE(rig.loggedIn());
  FakePage& create = rig.window->push("data/ui/HostGame.xml");
  create.values["GameName"] = "Keep";
  create.values["NumPlayers"] = "3";
  rig.window->ActionOccured("SubmitCreatePublicGame");
  rig.settle();
  ASSERT_EQ(rig.window->pages.size(), 2u);
  FakePage& host = rig.window->page();
  EXPECT_EQ(host.name, "data/ui/GameServ.xml");
  // The public game is called "Keep [Coop]" at the service, as the dialog shows. The host page
  // shows only what stands before the bracket, which leaves the trailing space.
  EXPECT_EQ(host.value("GameName"), "Keep ");
  EXPECT_EQ(host.value("NumPlayers"), "1 / 3");
  EXPECT_EQ(rig.dialog().text, "Game Keep [Coop] is open.");
  EXPECT_EQ(rig.lobby().GetState(), VIOrvanInterface::kHostCreated);
  EXPECT_EQ(rig.lobby().GetDiscoveryHost(), std::string("127.0.0.1"));
  EXPECT_EQ(rig.lobby().GetDiscoveryPort(), rig.service.discoveryPort());

  // The block is always compared at its full 256 bytes, with zeros wherever no text stands. With
  // no description yet, the text ends at the colon: "1 / 3:".
  Bytes expected(256, 0);
  const std::string text = "1 / 3:";
  std::copy(text.begin(), text.end(), expected.begin());
  EXPECT_EQ(rig.publishedData(), expected);

  // The description and, once known, the LAN address are published too.
  host.values["GameDescription"] = "Dragons";
  // Typing into the field changes nothing by itself in the test page. This action is what tells
  // the lobby that the description was accepted.
  rig.window->ActionOccured("EditAccept:GameDescription");
  rig.lobby().SetLanAddressText("192.168.1.20");
  rig.lobby().UpdateNumPlayers(1);
  rig.settle();
  const std::string described = "1 / 3:Dragons";
  // The expected block is built again from zeros, because the LAN address now shares it with the
  // text. The text starts at byte 0 and the address at byte 220.
  std::fill(expected.begin(), expected.end(), 0);
  std::copy(described.begin(), described.end(), expected.begin());
  const std::string lan = "192.168.1.20";
  std::copy(lan.begin(), lan.end(), expected.begin() + 220);
  EXPECT_EQ(rig.publishedData(), expected);

  // The host page shows the host's own player and empty places.
  rig.frame();
  EXPECT_EQ(host.value("Player1Name"), "Hero");
  EXPECT_EQ(host.value("Player1Class"), "Warrior");
  EXPECT_EQ(host.value("Player1Level"), "L7");
  EXPECT_EQ(host.value("Player2Name"), ".........");
  // The game has room for three players, yet the fourth row is still filled with dots, so rows
  // beyond the game's size do not stay blank.
  EXPECT_EQ(host.value("Player4Level"), "...");
  // A joined console not heard from yet shows "?"; a long class its first
  // 13 characters.
  rig.window->app.className = "Necromancer of the deep";
  rig.lobby().UpdateNumPlayers(2);
  rig.frame();
  // Thirteen characters of "Necromancer of the deep" are the eleven of the first word, the space
  // and the "o". The cut does not look for a word's end.
  EXPECT_EQ(host.value("Player1Class"), "Necromancer o");
  EXPECT_EQ(host.value("Player2Name"), "?");
  EXPECT_EQ(host.value("Player2Class"), "?");
  EXPECT_EQ(host.value("Player2Level"), "?");
  EXPECT_EQ(host.value("Player3Class"), "......");
}

// Covers two things a public game does not show: a typed name containing brackets stays whole, and
// a service host given by its configured short name is replaced by the full one.
LOBBY_TEST(LobbyInterface, APrivateGameShowsItsWholeNameAndTheTestServersShortNameIsWidened) {
  LobbyRig rig(0, [](VILobbySettings& s) {
    s.testServerShortName = "lobbyshort";
    s.testServerFullName = "lobbyshort.example.test";
  });
  ASSERT_TRUE(rig.loggedIn());
  rig.service.intercept = [&](LobbyListener& l, const ReceivedFrame& f) {
    if (f.type != kMsgCreatePrivateGame) return false;
    WireBytes w;
    // The answer names the host only as "lobbyshort", with port 6100. The host name is to be
    // widened and the port kept as it came.
    w.response(kMsgCreatePrivateGame, f.track, 0).str8("lobbyshort").u32(6100);
    l.sendFrame(f.session, w);
    return true;
  };
  FakePage& create = rig.window->push("data/ui/HostGame.xml");
  create.values["GameName"] = "Den [of] thieves";
  rig.window->ActionOccured("SubmitCreatePrivateGame");
  rig.settle();
  EXPECT_EQ(rig.window->page().value("GameName"), "Den [of] thieves");
  EXPECT_EQ(rig.lobby().GetDiscoveryHost(), std::string("lobbyshort.example.test"));
  EXPECT_EQ(rig.lobby().GetDiscoveryPort(), 6100);
  // The form was given no NumPlayers value, and the game still comes out with four places.
  EXPECT_EQ(rig.lobby().GetMaxPlayers(), 4);
}

// Each row forces one result code and expects one dialog text. The same code can mean different
// things by request: 36 names the clashing game for a game request but shows a fixed text for an
// account.
LOBBY_TEST(LobbyInterface, CreateAndAccountRefusalsShowTheirRows) {
  LobbyRig rig;
  ASSERT_TRUE(rig.loggedIn());
  const struct Case {
    int type;
    std::uint32_t result;
    std::string text;
  } cases[] = {
      {kMsgCreatePublicGame, 36, "A game named Keep [Coop] exists already."},
      {kMsgCreatePublicGame, 40, word(1849)},
      {kMsgCreatePublicGame, 37, word(1850)},
      {kMsgCreateAccount, 36, word(1371)},
      {kMsgCreateAccount, 37, word(1844)},
      {kMsgCreateAccount, 38, word(1845)},
      {kMsgCreateAccount, 39, word(1846)},
  };
  for (const Case& c : cases) {
    // Assigning the whole map replaces the previous row's entry, so just one request type is
    // refused in each round.
    rig.service.forcedResult = {{c.type, c.result}};
    rig.window->pages.clear();
    FakePage& page = rig.window->push("data/ui/Form.xml");
    // One page carries the fields of both forms. They are filled in completely so that the request
    // goes out and the service's refusal, not a missing entry, decides the dialog.
    page.values = {{"GameName", "Keep"},          {"VelmoraName", "newbie"},  {"VelmoraPassword", "pw1"},
                   {"VelmoraPassword2", "pw1"},   {"BirthDay", "3"},          {"BirthMonth", "May"},
                   {"BirthYear", "1999"},         {"EmailAddress", "n@b.c"}};
    // Without this, the text left by the previous round could satisfy the check when the current
    // refusal shows nothing.
    rig.dialog().text.clear();
    rig.window->ActionOccured(c.type == kMsgCreatePublicGame ? "SubmitCreatePublicGame" : "SubmitAcctCreate");
    rig.settle();
    EXPECT_EQ(rig.dialog().text, c.text) << c.result;
    // The form remains the only page, so a refused player can correct the entries and submit
    // again.
    EXPECT_EQ(rig.window->pages.size(), 1u) << c.result;
  }
  // The forced refusals have to go before the timeout case, or the request would be refused
  // instead of running into its deadline.
  rig.service.forcedResult.clear();

  // No answer within the deadline.
  rig.service.drop[kMsgCreatePublicGame] = 1;
  rig.window->ActionOccured("SubmitCreatePublicGame");
  rig.settle(5);
  rig.seconds(61, 5);
  EXPECT_EQ(rig.dialog().text, word(1861));
}

// Works through successive searches against a changing set of games: three, two, 130 and none. The
// list page opened by the first search is reused by the later ones.
LOBBY_TEST(LobbyInterface, TheGameListKeepsTheChosenGameAndStopsAtAHundred) {
  LobbyRig rig;
  ASSERT_TRUE(rig.loggedIn());
  Bytes withLan = blob("2 / 4:Deep caves");
  withLan.resize(256, 0);
  const std::string lan = "10.0.0.5";
  // The LAN address sits at byte 220 of the padded block, where the client looks for it, well
  // behind the end of the description.
  std::copy(lan.begin(), lan.end(), withLan.begin() + 220);
  const std::uint32_t first = rig.service.addGames(1, "Caves", withLan);
  rig.service.addGames(1, "Plain", blob("3 / 4"));
  const std::uint32_t third = rig.service.addGames(1, "Empty", Bytes());

  rig.window->push("data/ui/KLVMainc.xml");
  rig.window->ActionOccured("KLVFindGame");
  rig.settle();
  ASSERT_EQ(rig.window->pages.size(), 2u);
  FakePage& list = rig.window->page();
  EXPECT_EQ(list.name, "data/ui/FindGame.xml");
  EXPECT_EQ(rig.dialog().text, "3 games found.");
  EXPECT_EQ(list.lists["GameName"].options,
            (std::vector<std::string>{"Caves0 (2 / 4)", "Plain0 (3 / 4)", "Empty0 (?)"}));
  // The first game is the selected one after the search, and the help text shows its description.
  EXPECT_EQ(list.value("HelpText"), "Deep caves");
  EXPECT_EQ(rig.lobby().GetFoundLanText(0), std::string("10.0.0.5"));
  // "3 / 4" has no colon, so all of it counts as the player text and the description is empty.
  EXPECT_EQ(rig.lobby().GetFoundDescription(1), std::string(""));
  EXPECT_EQ(rig.lobby().GetFoundHostText(2), std::string("127.0.0.1"));
  // The test service uses the game's identifier as the port of its location, so this also proves
  // that the third row belongs to the third game.
  EXPECT_EQ(rig.lobby().GetFoundHostPort(2), static_cast<int>(third));

  // The chosen game moves up a place when an earlier one goes.
  list.lists["GameName"].selected = 2;
  // Row 2 holds the third game. Once the first game is gone that game is in row 1, so the
  // selection has to follow the game's identifier and not stay on the row number.
  rig.service.games.erase(first);
  rig.window->ActionOccured("KLVFindGame");
  rig.settle();
  EXPECT_EQ(rig.window->pages.size(), 2u);
  EXPECT_EQ(list.lists["GameName"].options.size(), 2u);
  EXPECT_EQ(list.lists["GameName"].selected, 1);
  EXPECT_EQ(rig.lobby().GetFoundMatchGameId(1), static_cast<int>(third));

  // More than a hundred games: the first hundred are listed.
  rig.service.addGames(128, "Many", blob("1 / 2:x"));
  rig.window->ActionOccured("KLVFindGame");
  rig.settle();
  EXPECT_EQ(list.lists["GameName"].options.size(), 100u);
  // Two games were left and 128 were added, which makes the 130 of the log line. The count
  // reported by the lobby is that of the listed games, not of those received.
  EXPECT_EQ(rig.lobby().GetGamesFound(), 100);
  EXPECT_TRUE(rig.log.contains("Listing the first 100 of 130 games\n"));

  // No game at all empties the list.
  rig.service.games.clear();
  rig.window->ActionOccured("KLVFindGame");
  rig.settle();
  EXPECT_TRUE(list.lists["GameName"].options.empty());
  EXPECT_EQ(rig.dialog().text, word(1852));
  EXPECT_EQ(rig.lobby().GetGamesFound(), 0);
}

// Hands the answers straight to the callback, without a login or the service, so that block sizes
// and contents can be chosen freely.
LOBBY_TEST(LobbyInterface, OddGameDataListsSafely) {
  LobbyRig rig;
  FakePage& page = rig.window->push("data/ui/FindGame.xml");
  std::string longText = "4 / 4:" + std::string(250, 'd');
  Bytes noColon = blob("just players");
  Bytes unterminated(230, 'x');
  Bytes longUnterminated(300, 'y');
  Bytes longText255 = blob(longText);
  const struct Case {
    Bytes blob;
    // The text part ends at byte 220 and the LAN text starts there, limited to 23 characters. So
    // 230 bytes of "x" give 220 and 10, and 300 bytes of "y" give 220 and 23. With "4 / 4:" in
    // front, 214 characters are left for the description. Only the first colon splits, so "1 /
    // 2:a:b" keeps "a:b".
    std::string line, description, lan;
  } cases[] = {
      {noColon, "G (just players)", "", ""},
      {unterminated, "G (" + std::string(220, 'x') + ")", "", std::string(10, 'x')},
      {longUnterminated, "G (" + std::string(220, 'y') + ")", "", std::string(23, 'y')},
      {longText255, "G (4 / 4)", std::string(214, 'd'), std::string(23, 'd')},
      {blob("1 / 2:a:b"), "G (1 / 2)", "a:b", ""},
      {Bytes(), "G (?)", "", ""},
  };
  for (const Case& c : cases) {
    const unsigned short name[] = {'G', 0};
    const unsigned short location[] = {'1', '.', '2', '.', '3', '.', '4', ':', '9', 0};
    const unsigned short* names[] = {name};
    const unsigned short* locations[] = {location};
    const int ids[] = {77};
    Blob blobs[1];
    // The blob gets the exact size of the data, so the parser has to go by the length. Several
    // rows contain no zero at all that could stop it.
    blobs[0].assign(c.blob.data(), static_cast<std::uint32_t>(c.blob.size()));
    rig.lobby().onMatchGame(1, 0, 1, locations, names, names, ids, blobs, nullptr);
    ASSERT_EQ(page.lists["GameName"].options.size(), 1u);
    EXPECT_EQ(page.lists["GameName"].options[0], c.line);
    EXPECT_EQ(rig.lobby().GetFoundDescription(0), c.description);
    EXPECT_EQ(rig.lobby().GetFoundLanText(0), c.lan);
    EXPECT_EQ(page.value("HelpText"), c.description);
    EXPECT_EQ(rig.lobby().GetFoundHostText(0), std::string("1.2.3.4"));
    EXPECT_EQ(rig.lobby().GetFoundHostPort(0), 9);
  }
  // Error answers.
  rig.lobby().onMatchGame(1, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Result 1 shows the same text as a request that ran out of time, while result 11 below shows
  // the one for an empty search. Both come with null arrays and a count of 0.
  EXPECT_EQ(rig.dialog().text, word(1861));
  rig.lobby().onMatchGame(1, 11, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(rig.dialog().text, word(1852));
}

// Covers the whole way into a private game: the service finds it by name, its location is split at
// the colon, the client page opens, and the discovery request follows.
LOBBY_TEST(LobbyInterface, JoiningAPrivateGameSplitsItsLocationAndAsksForDiscovery) {
  LobbyRig rig;
  ASSERT_TRUE(rig.loggedIn());
  const std::uint32_t id = rig.service.addGames(1, "Den", blob("1 / 4:"));
  rig.service.games[id].ownerSession = u"somebody";
  // The location differs from the service's usual one, so the address and port checked below can
  // only come from this answer.
  rig.service.games[id].location = u"127.0.0.9:4567";
  FakePage& join = rig.window->push("data/ui/JoinPrivate.xml");
  join.values["GameName"] = "Den0";
  // The dialog is opened beforehand so that its closing on success can be seen.
  rig.dialog().open = true;
  rig.window->ActionOccured("SubmitJoinPrivateGame");
  rig.settle();
  ASSERT_EQ(rig.window->page().name, "data/ui/GameClnt.xml");
  EXPECT_EQ(rig.lobby().GetHostAddressText(), std::string("127.0.0.9"));
  EXPECT_EQ(rig.lobby().GetHostPort(), 4567);
  EXPECT_EQ(rig.lobby().GetChosenMatchGameId(), static_cast<int>(id));
  EXPECT_EQ(rig.window->page().value("ServerStatus"), word(1839));
  EXPECT_EQ(rig.window->page().value("GameName"), "Den0");
  EXPECT_FALSE(rig.dialog().open);
  ASSERT_EQ(rig.requests(kMsgDoClientDiscovery), 1);
  WireReader r(rig.lastRequest(kMsgDoClientDiscovery)->payload, rig.lastRequest(kMsgDoClientDiscovery)->body);
  // The first string is read only to get past it to the game's identifier.
  r.str16();
  EXPECT_EQ(r.u32(), id);
  EXPECT_EQ(rig.lobby().GetState(), VIOrvanInterface::kJoinDiscovering);
  EXPECT_EQ(rig.lobby().GetDiscoveryPort(), rig.service.discoveryPort());

  // Locations that are no address and port are refused.
  for (const char16_t* bad : {u"127.0.0.1:0", u":80", u"host:70000", u"host", u"host:12ab", u""}) {
    // The rows are a port of 0, a missing host, a port above 65535, a missing port, digits
    // followed by letters, and nothing at all. Each must show the refusal and leave the number of
    // pages as it was.
    std::u16string text(bad);
    Base::string16 units(text.begin(), text.end());
    const std::size_t pages = rig.window->pages.size();
    rig.lobby().onGetGame(5, 0, units.c_str(), nullptr, 9, nullptr);
    EXPECT_EQ(rig.dialog().text, word(1853)) << ascii(text);
    EXPECT_EQ(rig.window->pages.size(), pages) << ascii(text);
  }
  rig.lobby().onGetGame(5, 1, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(rig.dialog().text, word(1861));

  // An unknown game.
  rig.window->GoBack();
  // The name matches no game at the service, and the player sees the same text as for an unusable
  // location.
  join.values["GameName"] = "Nobody";
  rig.window->ActionOccured("SubmitJoinPrivateGame");
  rig.settle();
  EXPECT_EQ(rig.dialog().text, word(1853));
  // A refused discovery takes the client page off again.
  rig.window->push("data/ui/GameClnt.xml");
  rig.lobby().onDoClientDiscovery(6, 11, nullptr, 0, nullptr);
  EXPECT_EQ(rig.dialog().title, word(1840));
  EXPECT_EQ(rig.dialog().text, word(1841));
  EXPECT_EQ(rig.lobby().GetState(), VIOrvanInterface::kNoGame);
  EXPECT_EQ(rig.window->page().name, "data/ui/JoinPrivate.xml");
}

LOBBY_TEST(LobbyInterface, CancellingAtTheServiceResetsTheGame) {
  LobbyRig rig;
  ASSERT_TRUE(rig.hostGame("Short lived"));
  // Called directly with the session's own identifier, as no page action is involved. The game's
  // state and name are only checked after the answer has been handled.
  rig.lobby().cancelGame(rig.lobby().GetSessionId(), nullptr);
  rig.settle();
  EXPECT_EQ(rig.lobby().GetState(), VIOrvanInterface::kNoGame);
  EXPECT_EQ(rig.lobby().GetGameName(), std::string(""));
  EXPECT_TRUE(rig.service.games.empty());
  EXPECT_EQ(rig.dialog().title, word(1840));
  EXPECT_EQ(rig.dialog().text, word(1854));
  // Nothing left to cancel.
  rig.lobby().cancelGame(rig.lobby().GetSessionId(), nullptr);
  rig.settle();
  // The second attempt has a title and text of its own, so a player can tell a game that was
  // cancelled from one that no longer existed.
  EXPECT_EQ(rig.dialog().title, word(1835));
  EXPECT_EQ(rig.dialog().text, word(1855));
}

// Two kinds of failure are told apart: a refused login waits for the next touch period, while one
// that times out has already waited long enough and goes out again straight away.
LOBBY_TEST(LobbyInterface, ARefusedAutomaticLoginIsRepeatedOncePerTouchPeriod) {
  LobbyRig rig;
  rig.service.loginRefusal = 3;
  ASSERT_TRUE(rig.runUntil([&] { return rig.requests(kMsgLogin) == 1 && rig.log.contains("refused"); }));
  rig.settle(20);
  // Twenty settling rounds without a second login show that the refusal itself triggers no repeat.
  EXPECT_EQ(rig.requests(kMsgLogin), 1);
  rig.seconds(9, 5);
  EXPECT_EQ(rig.requests(kMsgLogin), 1);
  rig.seconds(2, 5);
  // Nine seconds were still too few, and the two added here bring the total past ten, so the
  // second login falls due in between.
  EXPECT_EQ(rig.requests(kMsgLogin), 2);

  // A login that gets no answer in time is repeated at once.
  rig.service.loginRefusal = 0;
  rig.service.drop[kMsgLogin] = 1;
  rig.seconds(11, 5);
  EXPECT_EQ(rig.requests(kMsgLogin), 3);
  // The third login was swallowed, so there is no session yet and the identifier is still the
  // empty string.
  EXPECT_EQ(rig.lobby().GetSessionId()[0], 0);
  rig.seconds(60, 3);
  EXPECT_TRUE(rig.runUntil([&] { return rig.lobby().GetSessionId()[0] != 0; }));
  EXPECT_EQ(rig.requests(kMsgLogin), 4);
}

// The counterpart to the automatic login: a name and password typed by the player are sent once,
// and a failure is left to the player to act on.
LOBBY_TEST(LobbyInterface, AFailedPageLoginIsShownAndNotRepeated) {
  LobbyRig rig;
  ASSERT_TRUE(rig.loggedIn());
  FakePage& page = rig.window->push("data/ui/Login.xml");
  page.values = {{"VelmoraName", "foo"}, {"VelmoraPassword", "wrong"}};
  rig.window->ActionOccured("SubmitVelmoraLogin");
  rig.settle();
  EXPECT_EQ(rig.dialog().title, word(1300));
  EXPECT_EQ(rig.dialog().text, word(1301));
  EXPECT_FALSE(rig.dialog().locked);
  rig.seconds(12, 5);
  // The two logins are the automatic one at the start and the one from the page. Twelve seconds
  // are more than the period after which an automatic login would be repeated.
  EXPECT_EQ(rig.requests(kMsgLogin), 2);

  rig.service.drop[kMsgLogin] = 1;
  rig.window->ActionOccured("SubmitVelmoraLogin");
  rig.seconds(61, 3);
  EXPECT_EQ(rig.dialog().text, word(1861));
  // Only the new submission has been added. After its deadline the text for a missing answer
  // appears and no fourth login follows, unlike with the automatic login.
  EXPECT_EQ(rig.requests(kMsgLogin), 3);
}

// The tabs inside the text have to arrive unchanged, and the length handed over counts the four
// added line feeds but no closing zero.
LOBBY_TEST(LobbyInterface, TheTermsReachTheApplicationWithFourLineFeeds) {
  LobbyRig rig;
  ASSERT_TRUE(rig.loggedIn());
  rig.service.rulesText = u"Play\tfair.\tBe kind.";
  rig.window->push("data/ui/KLVMainc.xml");
  rig.window->ActionOccured("ShowTOS");
  rig.settle();
  EXPECT_EQ(rig.window->app.eulas, 1);
  EXPECT_EQ(rig.service.rulesSeen.back(), u"en/en");
  EXPECT_EQ(rig.window->app.eulaResult, 0);
  const std::u16string expected = u"Play\tfair.\tBe kind.\n\n\n\n";
  EXPECT_EQ(rig.window->app.eulaLength, static_cast<int>(expected.size()));
  EXPECT_EQ(std::u16string(rig.window->app.eulaUnits.begin(), rig.window->app.eulaUnits.end()), expected);
}

LOBBY_TEST(LobbyInterface, LongTermsAreCutWhereTheLongestTheApplicationTakesEnds) {
  // At most 307,199 units reach the application: the text, then as many of
  // the four line feeds as still fit.
  constexpr int kMost = 307199;
  struct Case {
    int length;
    int feeds;
  };
  // The lengths lie on both sides of each limit. A text of 307,196 units leaves room for three
  // feeds, one of 307,199 for none, and a longer one loses its end.
  const Case cases[] = {{0, 4}, {kMost - 4, 4}, {kMost - 3, 3}, {kMost - 1, 1}, {kMost, 0}, {kMost + 1000, 0}};
  LobbyRig rig;
  for (const Case& c : cases) {
    std::u16string text;
    // The running alphabet makes a text that was cut or shifted at the wrong place differ from the
    // expected one, which a single repeated letter would not.
    for (int i = 0; i < c.length; ++i) text.push_back(static_cast<char16_t>('a' + i % 26));
    rig.lobby().onGetRules(0, 0, reinterpret_cast<const unsigned short*>(text.c_str()),
                           static_cast<unsigned int>(text.size()), nullptr);
    const std::u16string expected = text.substr(0, kMost) + std::u16string(static_cast<size_t>(c.feeds), u'\n');
    EXPECT_EQ(rig.window->app.eulaLength, static_cast<int>(expected.size())) << c.length;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two texts of some 300,000 units.
    // The length in front of it tells which case failed.
    EXPECT_TRUE(std::u16string(rig.window->app.eulaUnits.begin(), rig.window->app.eulaUnits.end()) == expected)
        << c.length;
  }
}

// Fills the lobby with a session, a found game, a chosen game and a LAN address, then expects each
// of them to be gone after one call.
LOBBY_TEST(LobbyInterface, ForgettingAllLeavesWhatANewInterfaceKnows) {
  LobbyRig rig;
  ASSERT_TRUE(rig.loggedIn());
  VIOrvanInterface& lobby = rig.lobby();
  rig.window->push("data/ui/FindGame.xml");
  const unsigned short name[] = {'G', 0};
  const unsigned short location[] = {'1', '.', '2', '.', '3', '.', '4', ':', '9', 0};
  const unsigned short* names[] = {name};
  const unsigned short* locations[] = {location};
  const int ids[] = {77};
  Blob blobs[1];
  const Bytes text = blob("2 / 4:Caves");
  blobs[0].assign(text.data(), static_cast<std::uint32_t>(text.size()));
  lobby.onMatchGame(1, 0, 1, locations, names, names, ids, blobs, nullptr);
  // This answer sets the host address, the port and the chosen game's identifier, which the search
  // answer before it leaves to the found list.
  lobby.onGetGame(2, 0, location, name, 77, nullptr);
  lobby.SetLanAddressText("10.0.0.5");
  // These checks make sure there is something to forget. Without them, the zeros expected
  // afterwards would prove nothing.
  ASSERT_EQ(lobby.GetGamesFound(), 1);
  ASSERT_EQ(lobby.GetHostPort(), 9);
  ASSERT_NE(lobby.GetSessionId()[0], 0);

  lobby.ForgetAll();
  EXPECT_EQ(lobby.GetSessionId()[0], 0);
  EXPECT_EQ(lobby.GetGamesFound(), 0);
  // Asking for row 0 of an empty list has to give an empty string and not the text of the game
  // that stood there before.
  EXPECT_EQ(lobby.GetFoundHostText(0), std::string());
  EXPECT_EQ(lobby.GetHostAddressText(), std::string());
  EXPECT_EQ(lobby.GetHostPort(), 0);
  EXPECT_EQ(lobby.GetChosenMatchGameId(), 0);
  EXPECT_EQ(lobby.GetLanAddressText(), std::string());
  EXPECT_EQ(lobby.GetState(), VIOrvanInterface::kNoGame);
  // The connection goes along with the data, so the lobby has to connect and log in afresh before
  // it can be used again.
  EXPECT_FALSE(lobby.GetSocket().IsConnected());
  EXPECT_FALSE(lobby.GetOwnPublicAddress().valid);
}
