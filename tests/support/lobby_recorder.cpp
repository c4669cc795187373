#include "tests/support/lobby_recorder.h"

#include <cstdio>

using OrvanService::Blob;
using OrvanService::UserStats;

std::string LobbyRecorder::text(const unsigned short* t) {
  if (!t) return "null";
  std::string out = "\"";
  for (; *t; ++t) {
    if (*t < 0x80) {
      out.push_back(static_cast<char>(*t));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04X", *t);
      out += hex;
    }
  }
  return out + "\"";
}

std::string LobbyRecorder::text(const char* t) { return t ? "\"" + std::string(t) + "\"" : "null"; }

std::string LobbyRecorder::texts(const unsigned short* const* list, unsigned int count) {
  if (!list) return count ? "null#" + std::to_string(count) : "null";
  std::string out = "[";
  for (unsigned int i = 0; i < count; ++i) out += (i ? "|" : "") + text(list[i]).substr(0);
  return out + "]";
}

std::vector<std::string> LobbyRecorder::lines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const LobbyCall& c : calls)
    if (c.line.compare(0, prefix.size(), prefix) == 0) out.push_back(c.line);
  return out;
}

const LobbyCall* LobbyRecorder::last(const std::string& prefix) const {
  for (auto c = calls.rbegin(); c != calls.rend(); ++c)
    if (c->line.compare(0, prefix.size(), prefix) == 0) return &*c;
  return nullptr;
}

void LobbyRecorder::reply(const char* name, unsigned int track, int result, const std::string& values, void* userData) {
  calls.push_back(LobbyCall{std::string(name) + " " + std::to_string(result) + values, track, userData, false});
}

void LobbyRecorder::note(const char* name, const std::string& values) {
  calls.push_back(LobbyCall{std::string(name) + values, 0, nullptr, true});
}

void LobbyRecorder::onCreateAccount(unsigned int t, int r, const unsigned short* id, void* d) {
  if (r == 0 && id) sessionId = id;
  reply("onCreateAccount", t, r, " " + text(id), d);
}

void LobbyRecorder::onLogin(unsigned int t, int r, const unsigned short* id, void* d) {
  if (r == 0 && id) sessionId = id;
  reply("onLogin", t, r, " " + text(id), d);
}

void LobbyRecorder::onCreateAvatar(unsigned int t, int r, const unsigned short* const* friends, unsigned int n,
                                   const unsigned short* const* online, unsigned int m, void* d) {
  reply("onCreateAvatar", t, r,
        " " + texts(friends, n) + " " + std::to_string(n) + " " + texts(online, m) + " " + std::to_string(m), d);
}

void LobbyRecorder::onGetPublicRooms(unsigned int t, int r, const unsigned short* const* names,
                                     const unsigned short* const* banners, const unsigned int* current,
                                     const unsigned int* most, unsigned int count, void* d) {
  std::string sizes = current && most ? "" : (current || most ? " sizes?" : " null null");
  for (unsigned int i = 0; current && most && i < count; ++i)
    sizes += " " + std::to_string(current[i]) + "/" + std::to_string(most[i]);
  reply("onGetPublicRooms", t, r,
        " " + std::to_string(count) + " " + texts(names, count) + " " + texts(banners, count) + sizes, d);
}

namespace {

std::string roomValues(const unsigned short* name, const unsigned short* banner, const unsigned short* const* members,
                       unsigned int n, const unsigned short* const* moderators, unsigned int m) {
  return " " + LobbyRecorder::text(name) + " " + LobbyRecorder::text(banner) + " " + LobbyRecorder::texts(members, n) +
         " " + std::to_string(n) + " " + LobbyRecorder::texts(moderators, m) + " " + std::to_string(m);
}

}  // namespace

void LobbyRecorder::onGetRoom(unsigned int t, int r, const unsigned short* name, const unsigned short* banner,
                              const unsigned short* const* members, unsigned int n,
                              const unsigned short* const* moderators, unsigned int m, void* d) {
  reply("onGetRoom", t, r, roomValues(name, banner, members, n, moderators, m), d);
}

void LobbyRecorder::onCreatePrivateRoom(unsigned int t, int r, const unsigned short* name, const unsigned short* banner,
                                        const unsigned short* const* members, unsigned int n,
                                        const unsigned short* const* moderators, unsigned int m, void* d) {
  reply("onCreatePrivateRoom", t, r, roomValues(name, banner, members, n, moderators, m), d);
}

void LobbyRecorder::onEnterRoom(unsigned int t, int r, const unsigned short* name, const unsigned short* banner,
                                const unsigned short* const* members, unsigned int n,
                                const unsigned short* const* moderators, unsigned int m, void* d) {
  reply("onEnterRoom", t, r, roomValues(name, banner, members, n, moderators, m), d);
}

void LobbyRecorder::onLogout(unsigned int t, int r, void* d) { reply("onLogout", t, r, "", d); }

void LobbyRecorder::onTouchSession(unsigned int t, int r, void* d) { reply("onTouchSession", t, r, "", d); }

void LobbyRecorder::onDestroyAvatar(unsigned int t, int r, void* d) { reply("onDestroyAvatar", t, r, "", d); }

void LobbyRecorder::onLeaveRoom(unsigned int t, int r, void* d) { reply("onLeaveRoom", t, r, "", d); }

void LobbyRecorder::onSendRoomMessage(unsigned int t, int r, void* d) { reply("onSendRoomMessage", t, r, "", d); }

void LobbyRecorder::onSendInstantMessage(unsigned int t, int r, void* d) { reply("onSendInstantMessage", t, r, "", d); }

void LobbyRecorder::onAddFriend(unsigned int t, int r, void* d) { reply("onAddFriend", t, r, "", d); }

void LobbyRecorder::onRemoveFriend(unsigned int t, int r, void* d) { reply("onRemoveFriend", t, r, "", d); }

void LobbyRecorder::onAddIgnore(unsigned int t, int r, void* d) { reply("onAddIgnore", t, r, "", d); }

void LobbyRecorder::onRemoveIgnore(unsigned int t, int r, void* d) { reply("onRemoveIgnore", t, r, "", d); }

void LobbyRecorder::onAddRoomModerator(unsigned int t, int r, void* d) { reply("onAddRoomModerator", t, r, "", d); }

void LobbyRecorder::onRemoveRoomModerator(unsigned int t, int r, void* d) {
  reply("onRemoveRoomModerator", t, r, "", d);
}

void LobbyRecorder::onAddBan(unsigned int t, int r, void* d) { reply("onAddBan", t, r, "", d); }

void LobbyRecorder::onRemoveBan(unsigned int t, int r, void* d) { reply("onRemoveBan", t, r, "", d); }

void LobbyRecorder::onAddInvite(unsigned int t, int r, void* d) { reply("onAddInvite", t, r, "", d); }

void LobbyRecorder::onRemoveInvite(unsigned int t, int r, void* d) { reply("onRemoveInvite", t, r, "", d); }

void LobbyRecorder::onKickAvatar(unsigned int t, int r, void* d) { reply("onKickAvatar", t, r, "", d); }

void LobbyRecorder::onModifyRoomBanner(unsigned int t, int r, void* d) { reply("onModifyRoomBanner", t, r, "", d); }

void LobbyRecorder::onCancelGame(unsigned int t, int r, void* d) { reply("onCancelGame", t, r, "", d); }

void LobbyRecorder::onRecordGameOutcome(unsigned int t, int r, void* d) { reply("onRecordGameOutcome", t, r, "", d); }

void LobbyRecorder::onChangePassword(unsigned int t, int r, void* d) { reply("onChangePassword", t, r, "", d); }

void LobbyRecorder::onChangeEmail(unsigned int t, int r, void* d) { reply("onChangeEmail", t, r, "", d); }

void LobbyRecorder::onUpdateGameData(unsigned int t, int r, void* d) { reply("onUpdateGameData", t, r, "", d); }

void LobbyRecorder::onRoundTrip(unsigned int t, int r, void* d) { reply("onRoundTrip", t, r, "", d); }

void LobbyRecorder::onGetUserInfo(unsigned int t, int r, bool online, bool inGame, const unsigned short* room,
                                  void* d) {
  reply("onGetUserInfo", t, r,
        std::string(online ? " online" : " offline") + (inGame ? " in-game " : " idle ") + text(room), d);
}

void LobbyRecorder::onGetUserStats(unsigned int t, int r, const UserStats& overall, const UserStats* const* records,
                                   unsigned int count, void* d) {
  stats.assign(1, overall);
  for (unsigned int i = 0; records && i < count; ++i) stats.push_back(*records[i]);
  reply("onGetUserStats", t, r, std::string(" ") + (records ? "" : "null ") + std::to_string(count), d);
}

void LobbyRecorder::onGetOrvanTime(unsigned int t, int r, unsigned int now, void* d) {
  reply("onGetOrvanTime", t, r, " " + std::to_string(now), d);
}

void LobbyRecorder::onGetOrvanStats(unsigned int t, int r, unsigned int a, unsigned int b, unsigned int c,
                                    unsigned int e, unsigned int f, unsigned int g, unsigned int h, unsigned int i,
                                    void* d) {
  std::string v;
  for (unsigned int x : {a, b, c, e, f, g, h, i}) v += " " + std::to_string(x);
  reply("onGetOrvanStats", t, r, v, d);
}

void LobbyRecorder::onCreatePrivateGame(unsigned int t, int r, const char* host, int port, void* d) {
  reply("onCreatePrivateGame", t, r, " " + text(host) + " " + std::to_string(port), d);
}

void LobbyRecorder::onCreatePublicGame(unsigned int t, int r, const char* host, int port, void* d) {
  reply("onCreatePublicGame", t, r, " " + text(host) + " " + std::to_string(port), d);
}

void LobbyRecorder::onDoClientDiscovery(unsigned int t, int r, const char* host, int port, void* d) {
  reply("onDoClientDiscovery", t, r, " " + text(host) + " " + std::to_string(port), d);
}

void LobbyRecorder::onMatchGame(int t, int r, unsigned int count, const unsigned short* const* locations,
                                const unsigned short* const* names, const unsigned short* const* owners, const int* ids,
                                const Blob* gameBlobs, void* d) {
  std::string v = " " + std::to_string(count) + " " + texts(locations, count) + " " + texts(names, count) + " " +
                  texts(owners, count) + " ";
  if (!ids) v += "null";
  for (unsigned int i = 0; ids && i < count; ++i) v += (i ? "|" : "") + std::to_string(ids[i]);
  blobs.clear();
  v += gameBlobs ? "" : " null";
  for (unsigned int i = 0; gameBlobs && i < count; ++i) {
    const Blob& b = gameBlobs[i];
    blobs.emplace_back(b.getData(), b.getData() + b.getSize());
    v += " blob" + std::to_string(b.getSize()) + (b.getData() ? "" : "@null");
  }
  reply("onMatchGame", static_cast<unsigned int>(t), r, v, d);
}

void LobbyRecorder::onGetGame(int t, int r, const unsigned short* location, const unsigned short* owner, int id,
                              void* d) {
  reply("onGetGame", static_cast<unsigned int>(t), r,
        " " + text(location) + " " + text(owner) + " " + std::to_string(id), d);
}

void LobbyRecorder::onStartGame(unsigned int t, int r, unsigned int gameId, void* d) {
  reply("onStartGame", t, r, " " + std::to_string(gameId), d);
}

void LobbyRecorder::onGetRules(unsigned int t, int r, const unsigned short* rules, unsigned int length, void* d) {
  std::string v = " " + std::to_string(length) + " \"";
  for (unsigned int i = 0; rules && i < length; ++i) v.push_back(static_cast<char>(rules[i]));
  reply("onGetRules", t, r, v + "\"", d);
}

void LobbyRecorder::notifyFriendStatus(const unsigned short* name, bool online) {
  note("notifyFriendStatus", " " + text(name) + (online ? " true" : " false"));
}

void LobbyRecorder::notifyForcedLogout(short value) { note("notifyForcedLogout", " " + std::to_string(value)); }

void LobbyRecorder::notifyInstantMessage(const unsigned short* a, const unsigned short* b) {
  note("notifyInstantMessage", " " + text(a) + " " + text(b));
}

void LobbyRecorder::notifyEnterRoom(const unsigned short* a, const unsigned short* b) {
  note("notifyEnterRoom", " " + text(a) + " " + text(b));
}

void LobbyRecorder::notifyLeaveRoom(const unsigned short* a, const unsigned short* b) {
  note("notifyLeaveRoom", " " + text(a) + " " + text(b));
}

void LobbyRecorder::notifyKickAvatar(const unsigned short* a, const unsigned short* b) {
  note("notifyKickAvatar", " " + text(a) + " " + text(b));
}

void LobbyRecorder::notifyModeratorAddedAvatar(const unsigned short* a, const unsigned short* b) {
  note("notifyModeratorAddedAvatar", " " + text(a) + " " + text(b));
}

void LobbyRecorder::notifyModeratorRemovedAvatar(const unsigned short* a, const unsigned short* b) {
  note("notifyModeratorRemovedAvatar", " " + text(a) + " " + text(b));
}

void LobbyRecorder::notifyAddBanAvatar(const unsigned short* a, const unsigned short* b) {
  note("notifyAddBanAvatar", " " + text(a) + " " + text(b));
}

void LobbyRecorder::notifyRemoveBanAvatar(const unsigned short* a, const unsigned short* b) {
  note("notifyRemoveBanAvatar", " " + text(a) + " " + text(b));
}

void LobbyRecorder::notifyAddInviteAvatar(const unsigned short* a, const unsigned short* b) {
  note("notifyAddInviteAvatar", " " + text(a) + " " + text(b));
}

void LobbyRecorder::notifyRemoveInviteAvatar(const unsigned short* a, const unsigned short* b) {
  note("notifyRemoveInviteAvatar", " " + text(a) + " " + text(b));
}

void LobbyRecorder::notifyRoomBanner(const unsigned short* a, const unsigned short* b) {
  note("notifyRoomBanner", " " + text(a) + " " + text(b));
}

void LobbyRecorder::notifyRoomMessage(const unsigned short* a, const unsigned short* b, const unsigned short* c) {
  note("notifyRoomMessage", " " + text(a) + " " + text(b) + " " + text(c));
}

void LobbyRecorder::notifyKickRoom(const unsigned short* a, const unsigned short* b, const unsigned short* c) {
  note("notifyKickRoom", " " + text(a) + " " + text(b) + " " + text(c));
}

void LobbyRecorder::notifyModeratorAddedRoom(const unsigned short* a, const unsigned short* b,
                                             const unsigned short* c) {
  note("notifyModeratorAddedRoom", " " + text(a) + " " + text(b) + " " + text(c));
}

void LobbyRecorder::notifyModeratorRemovedRoom(const unsigned short* a, const unsigned short* b,
                                               const unsigned short* c) {
  note("notifyModeratorRemovedRoom", " " + text(a) + " " + text(b) + " " + text(c));
}

void LobbyRecorder::notifyAddBanRoom(const unsigned short* a, const unsigned short* b, const unsigned short* c) {
  note("notifyAddBanRoom", " " + text(a) + " " + text(b) + " " + text(c));
}

void LobbyRecorder::notifyRemoveBanRoom(const unsigned short* a, const unsigned short* b, const unsigned short* c) {
  note("notifyRemoveBanRoom", " " + text(a) + " " + text(b) + " " + text(c));
}

void LobbyRecorder::notifyAddInviteRoom(const unsigned short* a, const unsigned short* b, const unsigned short* c) {
  note("notifyAddInviteRoom", " " + text(a) + " " + text(b) + " " + text(c));
}

void LobbyRecorder::notifyRemoveInviteRoom(const unsigned short* a, const unsigned short* b, const unsigned short* c) {
  note("notifyRemoveInviteRoom", " " + text(a) + " " + text(b) + " " + text(c));
}

void LobbyRecorder::notifyGameDiscovered(const char* host, int port) {
  note("notifyGameDiscovered", " " + text(host) + " " + std::to_string(port));
}

void LobbyRecorder::notifyClientRequestsConnect(const char* host, int port) {
  note("notifyClientRequestsConnect", " " + text(host) + " " + std::to_string(port));
}

void LobbyRecorder::notifyClientDiscovered(const char* host, int port) {
  note("notifyClientDiscovered", " " + text(host) + " " + std::to_string(port));
}
