// A lobby service for tests behind LobbyTestServer's lobby listener: it
// answers every request type from a small model of accounts, sessions,
// rooms, friends and games, pushes the room, chat and friend events to the
// sessions concerned, and runs a UDP discovery listener on loopback that
// pushes the discovery notifications on the session a datagram names.
//
// Everything is read and written by hand (WireReader, WireBytes), never with
// the client's codec. Sealed texts travel in 16-bit fields, two bytes per
// unit; the service opens them with the session key it issued and seals the
// session identifiers it hands out.
//
// Texts of two-text requests: room, avatar (moderation); room, text
// (room message); avatar, text (instant message); room, banner. Events:
//   EnterRoom, LeaveRoom         room, avatar
//   RoomMessage                  room, sender, text
//   InstantMessage               sender, text
//   FriendStatus                 friend, online
//   <moderation>Room             room, avatar acted on, moderator
//   <moderation>Avatar           room, moderator (to the avatar acted on)
//   RoomBanner                   room, banner
//   ForcedLogout 1               to a session replaced by a new login
// Create and change texts: CreateAvatar / DestroyAvatar take the session;
// ChangePassword: session, old, new; ChangeEmail: session, password, e-mail.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/lobby_test_server.h"

class LobbyTestService {
 public:
  // Results other than 0 that the service gives.
  enum Result : std::uint32_t {
    kNameTaken = 2,
    kBadLogin = 3,
    kBadSession = 4,
    kNoSuchUser = 6,
    kNoSuchRoom = 7,
    kBanned = 8,
    kNotOnline = 9,
    kNotModerator = 10,
    kNoSuchGame = 11,
  };

  struct Account {
    std::u16string password, email, birthDate;
    std::vector<std::u16string> friends, ignored;
  };
  struct Session {
    std::u16string account;
    int connection = -1;
    bool avatar = false;
    std::u16string room;  // the room last entered
  };
  struct Room {
    std::u16string banner;
    std::vector<std::u16string> members, moderators, banned, invited;
    std::uint32_t maxSize = 16;
    bool isPublic = true;
  };
  struct MatchNode {
    std::uint16_t kind = 0;
    std::uint32_t attrId = 0;
    std::u16string text;
    std::uint32_t number = 0, low = 0, high = 0;
    std::uint16_t level = 0;
  };
  struct Game {
    std::u16string name, owner, ownerSession, extraText;
    bool isPublic = true;
    std::u16string location;  // "address:port" once the host was discovered
    Bytes data;
    std::vector<MatchNode> attrs;
    std::vector<std::u16string> joiners;  // sessions that asked for discovery
    bool started = false;
  };
  struct PlayerRecord {
    std::u16string name;
    std::uint32_t number = 0;
    std::uint8_t flag = 0;
    std::uint16_t outcome = 0;
  };
  // Statistics or attributes as name = value texts.
  using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;
  struct Started {
    std::uint8_t flag = 0;
    std::uint32_t gameType = 0;
    std::vector<PlayerRecord> players;
    Pairs gameAttrs;
    std::vector<Pairs> playerAttrs;
  };
  struct Outcome {
    std::uint32_t param1 = 0;
    std::vector<PlayerRecord> players;
    std::vector<Pairs> playerStats, extraStats;
  };
  struct MatchQuery {
    std::int16_t shortParam = 0;
    std::uint32_t param1 = 0, param2 = 0;
    std::int32_t param3 = 0;
    std::vector<MatchNode> attrs;
    std::uint8_t flag = 0;
    std::uint32_t param4 = 0, param5 = 0;
  };

  explicit LobbyTestService(LobbyTestServer& server);
  // With the discovery listener on a loopback address of its own.
  LobbyTestService(LobbyTestServer& server, const std::string& discoveryAddress);
  ~LobbyTestService();
  LobbyTestService(const LobbyTestService&) = delete;
  LobbyTestService& operator=(const LobbyTestService&) = delete;

  // The server's listeners, then the discovery datagrams waiting.
  void pump();
  // Sockets for an idle wait: the server's and the discovery socket.
  std::vector<int> fds() const;
  int discoveryPort() const { return udpPort; }

  // Seals a 16-bit text with the session key as the client carries it, and
  // opens one; false when malformed.
  std::u16string seal(const std::u16string& plain) const;
  bool open(const std::u16string& sealed, std::u16string& plain) const;

  // Answers one request as the service does (for a test that held it).
  void answer(LobbyListener& l, const ReceivedFrame& f);
  // Adds n public games owned by nobody online, named "<prefix><i>", at
  // "127.0.0.1:<identifier>", each with the given game data; returns the
  // first game's identifier.
  std::uint32_t addGames(int n, const std::string& prefix, const Bytes& data);

  // Request types left unanswered (their requests expire).
  std::set<int> silent;
  // The next requests of a type left unanswered, by type: each one dropped
  // counts one down (its request runs into the client's deadline).
  std::map<int, int> drop;
  // Types answered with this result and the reply's empty body.
  std::map<int, std::uint32_t> forcedResult;
  // Logins (not account creations) refused with this result; 0: none.
  std::uint32_t loginRefusal = 0;
  // The rules text; empty: "Rules <first>/<second>".
  std::u16string rulesText;
  // Logins seen: account name and password, opened.
  std::vector<std::pair<std::u16string, std::u16string>> loginsSeen;
  // Runs first for every request; true when it answered itself.
  std::function<bool(LobbyListener&, const ReceivedFrame&)> intercept;

  std::map<std::u16string, Account> accounts;
  std::map<std::u16string, Session> sessions;  // by plain identifier
  std::map<std::u16string, Room> rooms;
  std::map<std::uint32_t, Game> games;  // by match game identifier
  std::vector<std::u16string> rulesSeen;
  MatchQuery lastMatch;
  Started lastStart;
  Outcome lastOutcome;
  int discoveryDatagrams = 0;
  int refusedDatagrams = 0;
  std::uint32_t serviceTime = 0x12345678;
  std::uint32_t serviceStats[8] = {1, 2, 3, 4, 5, 6, 7, 8};

 private:
  void discovery(const Bytes& datagram, const std::string& address, int port);
  // Sends a notification to a session's connection when it is still open.
  void push(const std::u16string& sessionId, const WireBytes& note);
  void pushToAccount(const std::u16string& account, const WireBytes& note);
  std::u16string sessionOf(const std::u16string& account) const;
  std::u16string issueSession(const std::u16string& account, int connection);

  LobbyTestServer& server;
  int udpFd = -1;
  int udpPort = 0;
  std::string udpAddress;
  std::uint32_t nextSession = 1;
  std::uint32_t nextGame = 501;
};

// A 16-bit text as the server writes it in its checks ("abc" -> u"abc").
std::u16string u16(const std::string& ascii);
