/*
 * Runs a scripted lobby inside the test process. The constructor binds a UDP socket and installs
 * answer() as the server's lobby script, and nothing arriving on a socket is handled until the
 * test calls pump(). Frames then go to answer(), which first applies the test's overrides, next
 * handles the types that need no session, and last unseals a session identifier for the rest.
 * Datagrams go to discovery(), which ties a sender's address to games. Both paths work on the same
 * public maps, so a test can prepare or inspect state between pumps.
 */
#include "tests/support/lobby_test_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace {

// Message types, written out here rather than taken from the client.
enum : std::uint16_t {
  // The numbers themselves travel on the wire: f.type is compared with them and pushed events are
  // built from them. Reordering names must therefore never renumber them. Requests and
  // notifications share one number space, with notifications at 42 to 65 and requests on both
  // sides of that range.
  kAddBan = 0,
  kAddFriend = 1,
  kAddIgnore = 2,
  kAddInvite = 3,
  kAddRoomModerator = 4,
  kCancelGame = 5,
  kCreateAccount = 6,
  kCreateAvatar = 7,
  kCreatePrivateGame = 8,
  kCreatePrivateRoom = 9,
  kCreatePublicGame = 10,
  kDestroyAvatar = 11,
  kEnterRoom = 12,
  kGetGame = 13,
  kGetPublicRooms = 14,
  kGetStats = 15,
  kGetTime = 16,
  kGetRoom = 17,
  kGetUserInfo = 18,
  kGetUserStats = 19,
  kKickAvatar = 20,
  kLeaveRoom = 21,
  kLogin = 22,
  kLogout = 23,
  kMatchGame = 24,
  kModifyRoomBanner = 25,
  kRecordGameOutcome = 26,
  kRemoveBan = 27,
  kRemoveFriend = 28,
  kRemoveIgnore = 29,
  kRemoveInvite = 30,
  kRemoveRoomModerator = 31,
  kRoundTrip = 32,
  kSendInstantMessage = 33,
  kSendRoomMessage = 34,
  kStartGame = 35,
  kTouchSession = 36,
  kDoClientDiscovery = 37,
  kChangePassword = 40,
  kChangeEmail = 41,
  kGetRules = 66,
  kUpdateGameData = 68,
  // Notifications.
  kNoteAddBanAvatar = 42,
  kNoteAddBanRoom = 43,
  kNoteAddInviteAvatar = 44,
  kNoteAddInviteRoom = 45,
  kNoteEnterRoom = 46,
  kNoteFriendStatus = 47,
  kNoteInstantMessage = 48,
  kNoteKickAvatar = 49,
  kNoteKickRoom = 50,
  kNoteLeaveRoom = 51,
  kNoteModeratorAddedAvatar = 52,
  kNoteModeratorAddedRoom = 53,
  kNoteModeratorRemovedAvatar = 54,
  kNoteModeratorRemovedRoom = 55,
  kNoteRemoveBanAvatar = 56,
  kNoteRemoveBanRoom = 57,
  kNoteRemoveInviteAvatar = 58,
  kNoteRemoveInviteRoom = 59,
  kNoteRoomBanner = 60,
  kNoteRoomMessage = 61,
  kNoteGameDiscovered = 62,
  kNoteClientReqConnect = 63,
  kNoteClientDiscovered = 64,
  kNoteForcedLogout = 65,
};

// Moderation requests: the room list they change (adding or removing the
// avatar), whether the avatar leaves the room, and the events they push
// (room form, avatar form).
using RoomList = std::vector<std::u16string> LobbyTestService::Room::*;
struct Moderation {
  std::uint16_t request;
  RoomList list;
  bool add;
  bool leaves;
  std::uint16_t roomNote, avatarNote;
};
// Each request appears once, so row order does not matter. A kick has leaves set to false because
// its list already is the member list, so removing the avatar from the list takes it out of the
// room. A ban changes the banned list and needs leaves to drop the member as well.
const Moderation kModerations[] = {
    {kAddRoomModerator, &LobbyTestService::Room::moderators, true, false, kNoteModeratorAddedRoom,
     kNoteModeratorAddedAvatar},
    {kRemoveRoomModerator, &LobbyTestService::Room::moderators, false, false, kNoteModeratorRemovedRoom,
     kNoteModeratorRemovedAvatar},
    {kAddBan, &LobbyTestService::Room::banned, true, true, kNoteAddBanRoom, kNoteAddBanAvatar},
    {kRemoveBan, &LobbyTestService::Room::banned, false, false, kNoteRemoveBanRoom, kNoteRemoveBanAvatar},
    {kAddInvite, &LobbyTestService::Room::invited, true, false, kNoteAddInviteRoom, kNoteAddInviteAvatar},
    {kRemoveInvite, &LobbyTestService::Room::invited, false, false, kNoteRemoveInviteRoom, kNoteRemoveInviteAvatar},
    {kKickAvatar, &LobbyTestService::Room::members, false, false, kNoteKickRoom, kNoteKickAvatar},
};

// Writes the low byte first, so the unit 0x0141 becomes the bytes 41 01. unitsOfBytes must keep
// the same order, or sealed texts and session identifiers would not survive a round trip.
std::string bytesOfUnits(const std::u16string& units) {
  std::string out;
  for (char16_t c : units) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// Inverse of bytesOfUnits. A trailing odd byte is dropped, so 5 bytes give 2 units. The casts to
// an unsigned byte stop a char of 0x80 or more from being sign-extended into the other half of the
// unit.
std::u16string unitsOfBytes(const std::string& bytes) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(
        static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
  return out;
}

template <typename T>
bool contains(const std::vector<T>& list, const T& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Keeps lists free of duplicates, so repeating an add request leaves the model unchanged.
template <typename T>
void addOnce(std::vector<T>& list, const T& item) {
  if (!contains(list, item)) list.push_back(item);
}

template <typename T>
void removeAll(std::vector<T>& list, const T& item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Writes a 32-bit count followed by the texts, the list form used throughout the replies. An empty
// list is just a count of 0.
WireBytes& textList(WireBytes& w, const std::vector<std::u16string>& texts) {
  w.u32(static_cast<std::uint32_t>(texts.size()));
  for (const std::u16string& t : texts) w.str16(t);
  return w;
}

// Reads a 32-bit count, then calls the given reader once per element. The count comes from the
// request, so the loop also stops once the reader is no longer ok, and a huge count in a short
// body does not spin. The element during which reading failed is still in the result.
template <typename T>
std::vector<T> readList(WireReader& r, T (*one)(WireReader&)) {
  std::vector<T> out;
  std::uint32_t n = r.u32();
  for (std::uint32_t i = 0; i < n && r.ok(); ++i) out.push_back(one(r));
  return out;
}

// The reads must follow the order of the fields on the wire, since each one moves the reader on.
// The same holds for the other element readers below.
LobbyTestService::MatchNode readMatchNode(WireReader& r) {
  LobbyTestService::MatchNode node;
  node.kind = r.u16();
  node.attrId = r.u32();
  node.text = r.str16();
  node.number = r.u32();
  node.low = r.u32();
  node.high = r.u32();
  node.level = r.u16();
  return node;
}

LobbyTestService::PlayerRecord readPlayer(WireReader& r) {
  LobbyTestService::PlayerRecord p;
  p.name = r.str16();
  p.number = r.u32();
  p.flag = r.u8();
  p.outcome = r.u16();
  return p;
}

// A statistic: its name, and its value's 4 bytes shown as decimal text.
std::pair<std::u16string, std::u16string> readStat(WireReader& r) {
  // The name is read into a local first because it precedes the value on the wire. The value is
  // turned to signed before printing, so the bits 0xFFFFFFFF show as "-1".
  std::u16string name = r.str16();
  return {name, u16(std::to_string(static_cast<std::int32_t>(r.u32())))};
}

// An attribute: its flag byte (as "+" or "-" before the name), name, value.
std::pair<std::u16string, std::u16string> readAttr(WireReader& r) {
  std::u16string flag = r.u8() ? u"+" : u"-";
  std::u16string name = r.str16();
  return {flag + name, r.str16()};
}

// Wrapping readList in a plain function gives it the shape readList expects of an element reader,
// so readList(r, &readStats) reads a list of lists, such as one set of statistics per player.
LobbyTestService::Pairs readStats(WireReader& r) { return readList(r, &readStat); }
LobbyTestService::Pairs readAttrs(WireReader& r) { return readList(r, &readAttr); }

}  // namespace

// Widens byte by byte without decoding any encoding, so the input has to be ASCII.
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

LobbyTestService::LobbyTestService(LobbyTestServer& server_) : LobbyTestService(server_, "127.0.0.1") {}

LobbyTestService::LobbyTestService(LobbyTestServer& server_, const std::string& discoveryAddress)
    : server(server_), udpAddress(discoveryAddress) {
  udpFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (udpFd < 0) throw std::runtime_error("test service: no UDP socket");
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // Accepts only dotted addresses whose first octet is 127. A host name fails as well, because
  // inet_pton does not resolve names. This keeps the listener unreachable from other machines.
  if (::inet_pton(AF_INET, udpAddress.c_str(), &sa.sin_addr) != 1 || (ntohl(sa.sin_addr.s_addr) >> 24) != 127)
    throw std::runtime_error("test service: not a loopback address: " + udpAddress);
  if (::bind(udpFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
    throw std::runtime_error("test service: cannot bind on loopback");
  // The bind used port 0, which lets the kernel pick a free port, so the real one has to be read
  // back. It is what game replies and discoveryPort() hand out.
  socklen_t len = sizeof sa;
  ::getsockname(udpFd, reinterpret_cast<sockaddr*>(&sa), &len);
  udpPort = ntohs(sa.sin_port);
  // The lambda captures this, which is why the class cannot be copied and why the destructor takes
  // the script out again. The server is held by reference and must outlive the service.
  server.lobbyScript = [this](LobbyListener& l, const ReceivedFrame& f) { answer(l, f); };
}

LobbyTestService::~LobbyTestService() {
  server.lobbyScript = nullptr;
  if (udpFd >= 0) ::close(udpFd);
}

std::vector<int> LobbyTestService::fds() const {
  std::vector<int> out = server.gateway.fds();
  for (int fd : server.lobby.fds()) out.push_back(fd);
  out.push_back(udpFd);
  return out;
}

std::u16string LobbyTestService::seal(const std::u16string& plain) const {
  return unitsOfBytes(testSeal(server.keys.sessionKey, bytesOfUnits(plain)));
}

// Leaves plain untouched on failure, so callers have to check the result before using it.
bool LobbyTestService::open(const std::u16string& sealed, std::u16string& plain) const {
  std::string bytes;
  if (!testOpen(server.keys.sessionKey, bytesOfUnits(sealed), bytes)) return false;
  plain = unitsOfBytes(bytes);
  return true;
}

// Handles the server's frames first, then empties the UDP queue without blocking. A request and a
// datagram that are both waiting are thus handled in that order, so a discovery request is
// recorded before the datagram that relies on it.
void LobbyTestService::pump() {
  server.pump();
  for (;;) {
    std::uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(udpFd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    // An interrupted call is retried, while any other error, normally an empty queue, ends the
    // loop. A length of 0 is an empty datagram rather than an end, so it is passed on and counted.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    discovery(Bytes(buffer, buffer + n), text, ntohs(from.sin_port));
  }
}

// A session that is unknown or whose connection has closed is skipped silently. Handlers can
// therefore push events without first checking who is still connected.
void LobbyTestService::push(const std::u16string& sessionId, const WireBytes& note) {
  auto s = sessions.find(sessionId);
  if (s == sessions.end() || !server.lobby.sessionOpen(s->second.connection)) return;
  server.lobby.sendFrame(s->second.connection, note);
}

// Scans all sessions by account. issueSession keeps at most one per account, so the first match is
// the only one. Issued identifiers begin with "SID-", so an empty result can only mean that the
// user is not online.
std::u16string LobbyTestService::sessionOf(const std::u16string& account) const {
  for (const auto& [id, s] : sessions)
    if (s.account == account) return id;
  return std::u16string();
}

void LobbyTestService::pushToAccount(const std::u16string& account, const WireBytes& note) {
  std::u16string id = sessionOf(account);
  if (!id.empty()) push(id, note);
}

std::u16string LobbyTestService::issueSession(const std::u16string& account, int connection) {
  // One session per account: an older one is told it was logged out.
  std::u16string old = sessionOf(account);
  if (!old.empty()) {
    // The push has to come before the erase, since push() finds the connection through the session
    // entry.
    push(old, WireBytes().notification(kNoteForcedLogout).u16(1));
    sessions.erase(old);
  }
  // The counter makes each identifier new, even for the same account: a first login by bob gives
  // "SID-1-bob" and the next one "SID-2-bob". Games and joiner lists that hold the old identifier
  // do not carry over to the new session.
  std::u16string id = u"SID-" + u16(std::to_string(nextSession++)) + u"-" + account;
  sessions[id] = Session{account, connection, false, u""};
  return id;
}

void LobbyTestService::discovery(const Bytes& datagram, const std::string& address, int port) {
  ++discoveryDatagrams;
  std::u16string id;
  std::string sealed(datagram.begin(), datagram.end());
  std::string plain;
  auto session = sessions.end();
  // The size limit is checked before unsealing. A datagram that is too long, does not open or
  // names no live session ends up in the same refused count, which is a subset of
  // discoveryDatagrams.
  if (datagram.size() <= 64 && testOpen(server.keys.sessionKey, sealed, plain))
    session = sessions.find(unitsOfBytes(plain));
  if (session == sessions.end()) {
    ++refusedDatagrams;
    return;
  }
  id = session->first;
  auto endpoint = [&](std::uint16_t type) { return WireBytes().notification(type).str8(address).u32(port); };
  // One datagram serves all games the session is involved in. For its own games the owner's
  // address becomes the location and the owner is told of it. For joined games the joiner learns
  // its own address, and the owner gets the same address as a request to connect. Being owner
  // takes precedence over being a joiner.
  for (auto& [gameId, game] : games) {
    if (game.ownerSession == id) {
      game.location = u16(address + ":" + std::to_string(port));
      push(id, endpoint(kNoteGameDiscovered));
    } else if (contains(game.joiners, id)) {
      push(id, endpoint(kNoteClientDiscovered));
      push(game.ownerSession, endpoint(kNoteClientReqConnect));
    }
  }
}

// On a fresh service, addGames(2, "g", data) stores "g0" as 501 and "g1" as 502, with their ports
// equal to those identifiers. The identifiers are consecutive, so game i is the returned value
// plus i.
std::uint32_t LobbyTestService::addGames(int n, const std::string& prefix, const Bytes& data) {
  const std::uint32_t first = nextGame;
  for (int i = 0; i < n; ++i) {
    Game g;
    g.name = u16(prefix + std::to_string(i));
    g.owner = u"nobody";
    g.location = u16("127.0.0.1:" + std::to_string(nextGame));
    g.data = data;
    games[nextGame++] = g;
  }
  return first;
}

void LobbyTestService::answer(LobbyListener& l, const ReceivedFrame& f) {
  // The order of the overrides matters. A silenced type does not use up its drop count, and
  // neither does a request that intercept answered. A test that held a request and later passes it
  // to answer() goes through intercept again, which must then return false.
  if (intercept && intercept(l, f)) return;
  if (silent.count(f.type)) return;
  auto dropped = drop.find(f.type);
  // With drop[kLogin] at 2, two logins go unanswered and the third is handled normally.
  if (dropped != drop.end() && dropped->second > 0) {
    --dropped->second;
    return;
  }
  WireReader r(f.payload, f.body);
  WireBytes w;
  // Each answer starts with reply(), which puts the header with the request's type and track into
  // w. The body is then appended to the same w, and send() passes it to the connection the request
  // came from.
  auto reply = [&](std::uint32_t result) -> WireBytes& { return w.response(f.type, f.track, result); };
  auto send = [&] { l.sendFrame(f.session, w); };
  auto forced = forcedResult.find(f.type);

  // Requests that carry no session.
  switch (f.type) {
    case kCreateAccount:
    case kLogin: {
      std::u16string name, password, email, birth;
      bool ok = open(r.str16(), name) && open(r.str16(), password);
      if (f.type == kCreateAccount) ok = ok && open(r.str16(), email) && open(r.str16(), birth);
      // Recorded before the outcome is decided, so logins that are refused or have a forced result
      // are listed too, as long as both texts opened.
      if (ok && f.type == kLogin) loginsSeen.emplace_back(name, password);
      std::uint32_t result = 0;
      // The first match wins. A forced result precedes every check, so forcing 0 on a login hands
      // out a session whatever the password, and forcing 0 on an account creation issues a session
      // without storing an account.
      if (forced != forcedResult.end())
        result = forced->second;
      else if (f.type == kLogin && loginRefusal != 0)
        result = loginRefusal;
      else if (!ok)
        result = kBadLogin;
      else if (f.type == kCreateAccount && accounts.count(name))
        result = kNameTaken;
      else if (f.type == kCreateAccount)
        accounts[name] = Account{password, email, birth, {}, {}};
      else if (!accounts.count(name) || accounts[name].password != password)
        result = kBadLogin;
      // Success issues the session on this connection and sends its identifier sealed. A failure
      // sends an empty text in the same place, so the reply keeps its shape.
      reply(result).str16(result == 0 ? seal(issueSession(name, f.session)) : u"");
      return send();
    }
    case kGetUserInfo: {
      std::u16string name = r.str16();
      auto a = accounts.find(name);
      if (a == accounts.end()) {
        reply(kNoSuchUser).u32(0).u32(0).u8(0).u8(0).str16(u"");
        return send();
      }
      // The numbers come from the account's place in the sorted map. With accounts ann and bob,
      // bob has index 1 and gets 1001 and 2. Adding a name that sorts earlier shifts them.
      std::uint32_t index = static_cast<std::uint32_t>(std::distance(accounts.begin(), a));
      std::u16string id = sessionOf(name);
      bool inGame = false;
      for (const auto& [gid, g] : games) inGame = inGame || (g.owner == name && g.started);
      // An online user's flag is 2: any byte but 0 reads as true.
      reply(0).u32(1000 + index).u32(1 + index).u8(id.empty() ? 0 : 2).u8(inGame ? 1 : 0);
      w.str16(id.empty() ? u"" : sessions[id].room);
      return send();
    }
    case kGetUserStats: {
      std::u16string name = r.str16();
      // The figures depend on the length of the name, so a test can predict them: "bob" gets 300
      // to 311. The two tables that follow hold 0 to 11 and 1000 to 1011. An unknown user gets the
      // same full body with a different result.
      std::uint32_t base = static_cast<std::uint32_t>(name.size());
      reply(accounts.count(name) ? 0u : std::uint32_t(kNoSuchUser)).u16(7);
      for (std::uint32_t i = 0; i < 12; ++i) w.u32(base * 100 + i);
      w.u32(2);
      for (std::uint32_t t = 0; t < 2; ++t) {
        w.u16(static_cast<std::uint16_t>(t));
        for (std::uint32_t i = 0; i < 12; ++i) w.u32(t * 1000 + i);
      }
      return send();
    }
    case kGetStats:
      reply(0);
      for (std::uint32_t v : serviceStats) w.u32(v);
      return send();
    case kGetTime:
      reply(0).u32(serviceTime);
      return send();
    case kRoundTrip:
      reply(0);
      return send();
    case kGetRules: {
      std::string first = r.str8(), second = r.str8();
      rulesSeen.push_back(u16(first + "/" + second));
      reply(0).str16(rulesText.empty() ? u16("Rules " + first + "/" + second) : rulesText);
      return send();
    }
    default:
      break;
  }

  // Every other request starts with the sealed session identifier.
  std::u16string id;
  auto session = sessions.end();
  if (open(r.str16(), id)) session = sessions.find(id);
  // The empty body of each reply kind, for refusals.
  auto emptyBody = [&](std::uint32_t result) {
    // Each case mirrors the body its handler writes on success, with zeros in place of texts,
    // counts and numbers. The four zeros of a room reply stand for name, banner, members and
    // moderators. A request type whose reply gains a field needs the same change here.
    reply(result);
    switch (f.type) {
      case kCreateAvatar:
        w.u32(0).u32(0);
        break;
      case kGetRoom:
      case kCreatePrivateRoom:
      case kEnterRoom:
        w.u32(0).u32(0).u32(0).u32(0);
        break;
      case kGetPublicRooms:
        w.u32(0).u32(0).u32(0).u32(0);
        break;
      case kCreatePrivateGame:
      case kCreatePublicGame:
      case kDoClientDiscovery:
        w.str8("").u32(0);
        break;
      case kGetGame:
        w.u32(0).u32(0).u32(0);
        break;
      case kMatchGame:
        w.u32(0).u32(0).u32(0).u32(0).u32(0);
        break;
      case kStartGame:
        w.u32(0);
        break;
      default:
        break;
    }
    send();
  };
  // A forced result comes before the session check and before any handler, so the request changes
  // nothing in the model, even when the result is 0.
  if (forced != forcedResult.end()) return emptyBody(forced->second);
  if (session == sessions.end()) return emptyBody(kBadSession);
  // Pushes go to the connection stored here, so events follow a client that carries on with its
  // session over a new connection.
  session->second.connection = f.session;
  Session& me = session->second;
  const std::u16string& myName = me.account;
  // Indexing adds a blank account when the session's account is not in the map, as can happen
  // after a login forced to succeed.
  Account& myAccount = accounts[myName];
  auto roomInfo = [&](const std::u16string& name, const Room& room) {
    reply(0).str16(name).str16(room.banner);
    textList(w, room.members);
    textList(w, room.moderators);
    send();
  };
  // Goes by account name, so members who are not online are passed over. The excepted account is
  // usually the one that caused the event and learns of it from its own reply.
  auto toMembers = [&](const Room& room, const WireBytes& note, const std::u16string& except) {
    for (const std::u16string& m : room.members)
      if (m != except) pushToAccount(m, note);
  };

  switch (f.type) {
    case kLogout:
      // After this, me and myName refer to an erased entry. Only the reply, which uses neither,
      // may follow.
      sessions.erase(session);
      return (void)(reply(0), send());
    case kTouchSession:
      return (void)(reply(0), send());
    case kCreateAvatar: {
      me.avatar = true;
      std::vector<std::u16string> online;
      for (const std::u16string& fr : myAccount.friends)
        if (!sessionOf(fr).empty()) online.push_back(fr);
      reply(0);
      textList(w, myAccount.friends);
      textList(w, online);
      return send();
    }
    case kDestroyAvatar:
      me.avatar = false;
      return (void)(reply(0), send());
    case kChangePassword:
    case kChangeEmail: {
      std::u16string secret, fresh;
      // The stored password has to match before either change is made. A wrong password and a text
      // that does not open get the same result.
      bool ok = open(r.str16(), secret) && open(r.str16(), fresh) && secret == myAccount.password;
      if (ok && f.type == kChangePassword) myAccount.password = fresh;
      if (ok && f.type == kChangeEmail) myAccount.email = fresh;
      return (void)(reply(ok ? 0u : std::uint32_t(kBadLogin)), send());
    }
    case kGetPublicRooms: {
      // Four parallel lists: entry i of each describes the same room. They are filled in a single
      // pass over the map, so skipping a private room skips it in all of them.
      std::vector<std::u16string> names, banners;
      std::vector<std::uint32_t> current, most;
      for (const auto& [name, room] : rooms) {
        if (!room.isPublic) continue;
        names.push_back(name);
        banners.push_back(room.banner);
        current.push_back(static_cast<std::uint32_t>(room.members.size()));
        most.push_back(room.maxSize);
      }
      reply(0);
      textList(w, names);
      textList(w, banners);
      w.u32(static_cast<std::uint32_t>(current.size()));
      for (std::uint32_t v : current) w.u32(v);
      w.u32(static_cast<std::uint32_t>(most.size()));
      for (std::uint32_t v : most) w.u32(v);
      return send();
    }
    case kGetRoom:
    case kCreatePrivateRoom:
    case kEnterRoom:
    case kLeaveRoom: {
      std::u16string name = r.str16();
      // A new private room starts with its creator as sole member and moderator. If the name is
      // taken, the request falls through to the lookup and gets the existing room's data, with the
      // room unchanged.
      if (f.type == kCreatePrivateRoom && !rooms.count(name)) {
        Room room;
        room.isPublic = false;
        room.members = {myName};
        room.moderators = {myName};
        rooms[name] = room;
        return roomInfo(name, rooms[name]);
      }
      auto room = rooms.find(name);
      if (room == rooms.end()) return emptyBody(kNoSuchRoom);
      Room& rm = room->second;
      if (f.type == kEnterRoom) {
        if (contains(rm.banned, myName)) return emptyBody(kBanned);
        addOnce(rm.members, myName);
        me.room = name;
        toMembers(rm, WireBytes().notification(kNoteEnterRoom).str16(name).str16(myName), myName);
      }
      if (f.type == kLeaveRoom) {
        // Removal comes before the event, so the list that toMembers walks already lacks the
        // leaver. The room stays in the map even when its last member has gone.
        removeAll(rm.members, myName);
        me.room.clear();
        toMembers(rm, WireBytes().notification(kNoteLeaveRoom).str16(name).str16(myName), myName);
        return (void)(reply(0), send());
      }
      return roomInfo(name, rm);
    }
    case kSendRoomMessage: {
      std::u16string name = r.str16(), text = r.str16();
      auto room = rooms.find(name);
      // A sender who is not in the room gets the same result as for a room that does not exist.
      if (room == rooms.end() || !contains(room->second.members, myName)) return emptyBody(kNoSuchRoom);
      toMembers(room->second, WireBytes().notification(kNoteRoomMessage).str16(name).str16(myName).str16(text), myName);
      return (void)(reply(0), send());
    }
    case kSendInstantMessage: {
      std::u16string to = r.str16(), text = r.str16();
      if (sessionOf(to).empty()) return emptyBody(kNotOnline);
      // An ignored sender still gets result 0 and so cannot tell that the message was withheld.
      if (!contains(accounts[to].ignored, myName))
        pushToAccount(to, WireBytes().notification(kNoteInstantMessage).str16(myName).str16(text));
      return (void)(reply(0), send());
    }
    case kAddFriend:
    case kRemoveFriend:
    case kAddIgnore:
    case kRemoveIgnore: {
      std::u16string other = r.str16();
      if (!accounts.count(other)) return emptyBody(kNoSuchUser);
      auto& list = (f.type == kAddFriend || f.type == kRemoveFriend) ? myAccount.friends : myAccount.ignored;
      if (f.type == kAddFriend || f.type == kAddIgnore)
        addOnce(list, other);
      else
        removeAll(list, other);
      reply(0);
      send();
      // The friend's current status follows the reply as a separate event, sent to the requester
      // only. The friend is not notified.
      if (f.type == kAddFriend)
        push(id, WireBytes().notification(kNoteFriendStatus).str16(other).u8(sessionOf(other).empty() ? 0 : 2));
      return;
    }
    case kModifyRoomBanner: {
      std::u16string name = r.str16(), banner = r.str16();
      auto room = rooms.find(name);
      if (room == rooms.end()) return emptyBody(kNoSuchRoom);
      if (!contains(room->second.moderators, myName)) return emptyBody(kNotModerator);
      room->second.banner = banner;
      reply(0);
      send();
      return toMembers(room->second, WireBytes().notification(kNoteRoomBanner).str16(name).str16(banner), u"");
    }
    case kCreatePublicGame:
    case kCreatePrivateGame: {
      Game g;
      g.owner = myName;
      g.ownerSession = id;
      g.isPublic = f.type == kCreatePublicGame;
      if (g.isPublic) {
        // These four values are not kept, but they must be read to bring the reader to the name. A
        // private game's request has neither them nor the attribute list.
        r.u16();
        r.u32();
        r.u32();
        r.u32();
        g.name = r.str16();
        g.attrs = readList(r, &readMatchNode);
      } else {
        g.name = r.str16();
      }
      g.extraText = r.str16();
      // The game has no location yet. The reply tells the host where to send its discovery
      // datagram, and discovery() fills in the location when that arrives.
      games[nextGame++] = g;
      reply(0).str8(udpAddress).u32(static_cast<std::uint32_t>(udpPort));
      return send();
    }
    case kMatchGame: {
      MatchQuery q;
      q.shortParam = static_cast<std::int16_t>(r.u16());
      q.param1 = r.u32();
      q.param2 = r.u32();
      q.param3 = static_cast<std::int32_t>(r.u32());
      q.attrs = readList(r, &readMatchNode);
      q.flag = r.u8();
      q.param4 = r.u32();
      q.param5 = r.u32();
      lastMatch = q;
      std::vector<std::u16string> locations, names, owners;
      std::vector<const Game*> found;
      std::vector<std::uint32_t> ids;
      // The query is only recorded in lastMatch and does not filter: every public game is
      // returned, whether started or not. The five lists sent below are parallel, and the pointers
      // in found stay valid because games is not changed before they are used.
      for (const auto& [gid, g] : games) {
        if (!g.isPublic) continue;
        locations.push_back(g.location);
        names.push_back(g.name);
        owners.push_back(g.owner);
        ids.push_back(gid);
        found.push_back(&g);
      }
      reply(0);
      textList(w, locations);
      textList(w, names);
      textList(w, owners);
      w.u32(static_cast<std::uint32_t>(ids.size()));
      for (std::uint32_t v : ids) w.u32(v);
      w.u32(static_cast<std::uint32_t>(found.size()));
      for (const Game* g : found) w.u32(static_cast<std::uint32_t>(g->data.size())).raw(g->data);
      return send();
    }
    case kGetGame: {
      std::u16string name = r.str16();
      // Looks at private games too, which kMatchGame leaves out. When several games share a name,
      // the one with the lowest identifier is returned.
      for (const auto& [gid, g] : games)
        if (g.name == name) return (void)(reply(0).str16(g.location).str16(g.owner).u32(gid), send());
      return emptyBody(kNoSuchGame);
    }
    case kDoClientDiscovery: {
      std::uint32_t gid = r.u32();
      auto g = games.find(gid);
      if (g == games.end()) return emptyBody(kNoSuchGame);
      // Only notes the interest. The notifications go out later, when a datagram naming this
      // session arrives.
      addOnce(g->second.joiners, id);
      reply(0).str8(udpAddress).u32(static_cast<std::uint32_t>(udpPort));
      return send();
    }
    case kUpdateGameData:
    case kStartGame:
    case kCancelGame:
    case kRecordGameOutcome: {
      // These requests carry no game identifier, so the session's oldest game is meant: the map is
      // ordered and identifiers only grow. Cancelling it makes the session's next game the one
      // found.
      auto g = std::find_if(games.begin(), games.end(), [&](const auto& e) { return e.second.ownerSession == id; });
      if (g == games.end()) return emptyBody(kNoSuchGame);
      if (f.type == kUpdateGameData) {
        std::uint32_t n = r.u32();
        std::string bytes = r.bytes(n);
        g->second.data.assign(bytes.begin(), bytes.end());
      } else if (f.type == kStartGame) {
        Started s;
        s.flag = r.u8();
        s.gameType = r.u32();
        s.players = readList(r, &readPlayer);
        s.gameAttrs = readAttrs(r);
        s.playerAttrs = readList(r, &readAttrs);
        lastStart = s;
        g->second.started = true;
        // The number returned is derived from the game's identifier, so a test can compute it:
        // game 501 gives 7501.
        return (void)(reply(0).u32(g->first + 7000), send());
      } else if (f.type == kRecordGameOutcome) {
        Outcome o;
        o.param1 = r.u32();
        o.players = readList(r, &readPlayer);
        o.playerStats = readList(r, &readStats);
        o.extraStats = readList(r, &readStats);
        lastOutcome = o;
      } else {
        games.erase(g);
      }
      return (void)(reply(0), send());
    }
    default:
      break;
  }

  for (const Moderation& m : kModerations) {
    if (f.type != m.request) continue;
    std::u16string name = r.str16(), avatar = r.str16();
    auto room = rooms.find(name);
    if (room == rooms.end()) return emptyBody(kNoSuchRoom);
    Room& rm = room->second;
    // Only a moderator of the room may make these changes, and the check comes before any list is
    // touched. The avatar's name is not looked up in accounts, so a room can ban or invite a name
    // that has no account yet.
    if (!contains(rm.moderators, myName)) return emptyBody(kNotModerator);
    if (m.add)
      addOnce(rm.*m.list, avatar);
    else
      removeAll(rm.*m.list, avatar);
    if (m.leaves) removeAll(rm.members, avatar);
    reply(0);
    send();
    // The avatar acted on is left out here because it gets its own form of the event next. That
    // one goes to its account rather than through the member list, so it also reaches someone who
    // was just kicked or banned or is not in the room.
    toMembers(rm, WireBytes().notification(m.roomNote).str16(name).str16(avatar).str16(myName), avatar);
    pushToAccount(avatar, WireBytes().notification(m.avatarNote).str16(name).str16(myName));
    return;
  }
  // Reached only with a valid session, since an unknown type without one has already been answered
  // with kBadSession. Throwing makes a new client request show up in the test run instead of as a
  // silent timeout.
  throw std::runtime_error("test service: a request type it does not know: " + std::to_string(f.type));
}
