// A lobby client for tests that records every callback as one line of text:
// its name, then (for replies) the result, then its values in order. Texts
// are written between quotes; a null text pointer as null; a text array as
// [a|b] or null; an 8-bit text likewise. Track identifiers and user data are
// kept beside the line.
#pragma once

#include <string>
#include <vector>

#include "frontend/lobby/orvangateway.h"

struct LobbyCall {
  std::string line;
  unsigned int track = 0;
  void* userData = nullptr;
  bool notification = false;
};

class LobbyRecorder : public OrvanService::OrvanGatewayAPI {
 public:
  LobbyRecorder(unsigned int gameCode, const char* host, short port) : OrvanGatewayAPI(gameCode, host, port) {}

  std::vector<LobbyCall> calls;
  int connects = 0;
  int disconnects = 0;
  // Copies of the last search reply's blobs and statistics records.
  std::vector<std::vector<unsigned char>> blobs;
  std::vector<OrvanService::UserStats> stats;
  // The session identifier of the last successful login or account creation.
  Base::string16 sessionId;

  // The lines recorded, optionally only those starting with `prefix`.
  std::vector<std::string> lines(const std::string& prefix = "") const;
  // The last call whose line starts with `prefix`, or null.
  const LobbyCall* last(const std::string& prefix) const;

  static std::string text(const unsigned short* t);
  static std::string text(const char* t);
  static std::string texts(const unsigned short* const* list, unsigned int count);

  void onConnect() override { ++connects; }
  void onDisconnect() override { ++disconnects; }
  void onCreateAccount(unsigned int, int, const unsigned short*, void*) override;
  void onLogin(unsigned int, int, const unsigned short*, void*) override;
  void onLogout(unsigned int, int, void*) override;
  void onTouchSession(unsigned int, int, void*) override;
  void onCreateAvatar(unsigned int, int, const unsigned short* const*, unsigned int, const unsigned short* const*,
                      unsigned int, void*) override;
  void onDestroyAvatar(unsigned int, int, void*) override;
  void onGetPublicRooms(unsigned int, int, const unsigned short* const*, const unsigned short* const*,
                        const unsigned int*, const unsigned int*, unsigned int, void*) override;
  void onGetRoom(unsigned int, int, const unsigned short*, const unsigned short*, const unsigned short* const*,
                 unsigned int, const unsigned short* const*, unsigned int, void*) override;
  void onCreatePrivateRoom(unsigned int, int, const unsigned short*, const unsigned short*,
                           const unsigned short* const*, unsigned int, const unsigned short* const*, unsigned int,
                           void*) override;
  void onEnterRoom(unsigned int, int, const unsigned short*, const unsigned short*, const unsigned short* const*,
                   unsigned int, const unsigned short* const*, unsigned int, void*) override;
  void onLeaveRoom(unsigned int, int, void*) override;
  void onSendRoomMessage(unsigned int, int, void*) override;
  void onSendInstantMessage(unsigned int, int, void*) override;
  void onAddFriend(unsigned int, int, void*) override;
  void onRemoveFriend(unsigned int, int, void*) override;
  void onAddIgnore(unsigned int, int, void*) override;
  void onRemoveIgnore(unsigned int, int, void*) override;
  void onAddRoomModerator(unsigned int, int, void*) override;
  void onRemoveRoomModerator(unsigned int, int, void*) override;
  void onAddBan(unsigned int, int, void*) override;
  void onRemoveBan(unsigned int, int, void*) override;
  void onAddInvite(unsigned int, int, void*) override;
  void onRemoveInvite(unsigned int, int, void*) override;
  void onKickAvatar(unsigned int, int, void*) override;
  void onModifyRoomBanner(unsigned int, int, void*) override;
  void onGetUserInfo(unsigned int, int, bool, bool, const unsigned short*, void*) override;
  void onGetUserStats(unsigned int, int, const OrvanService::UserStats&, const OrvanService::UserStats* const*,
                      unsigned int, void*) override;
  void onGetOrvanTime(unsigned int, int, unsigned int, void*) override;
  void onGetOrvanStats(unsigned int, int, unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                       unsigned int, unsigned int, unsigned int, void*) override;
  void onCreatePrivateGame(unsigned int, int, const char*, int, void*) override;
  void onCreatePublicGame(unsigned int, int, const char*, int, void*) override;
  void onMatchGame(int, int, unsigned int, const unsigned short* const*, const unsigned short* const*,
                   const unsigned short* const*, const int*, const OrvanService::Blob*, void*) override;
  void onCancelGame(unsigned int, int, void*) override;
  void onGetGame(int, int, const unsigned short*, const unsigned short*, int, void*) override;
  void onStartGame(unsigned int, int, unsigned int, void*) override;
  void onRecordGameOutcome(unsigned int, int, void*) override;
  void onDoClientDiscovery(unsigned int, int, const char*, int, void*) override;
  void onChangePassword(unsigned int, int, void*) override;
  void onChangeEmail(unsigned int, int, void*) override;
  void onGetRules(unsigned int, int, const unsigned short*, unsigned int, void*) override;
  void onUpdateGameData(unsigned int, int, void*) override;
  void onRoundTrip(unsigned int, int, void*) override;
  void notifyInstantMessage(const unsigned short*, const unsigned short*) override;
  void notifyRoomMessage(const unsigned short*, const unsigned short*, const unsigned short*) override;
  void notifyFriendStatus(const unsigned short*, bool) override;
  void notifyEnterRoom(const unsigned short*, const unsigned short*) override;
  void notifyLeaveRoom(const unsigned short*, const unsigned short*) override;
  void notifyKickRoom(const unsigned short*, const unsigned short*, const unsigned short*) override;
  void notifyKickAvatar(const unsigned short*, const unsigned short*) override;
  void notifyModeratorAddedRoom(const unsigned short*, const unsigned short*, const unsigned short*) override;
  void notifyModeratorAddedAvatar(const unsigned short*, const unsigned short*) override;
  void notifyModeratorRemovedRoom(const unsigned short*, const unsigned short*, const unsigned short*) override;
  void notifyModeratorRemovedAvatar(const unsigned short*, const unsigned short*) override;
  void notifyAddBanRoom(const unsigned short*, const unsigned short*, const unsigned short*) override;
  void notifyAddBanAvatar(const unsigned short*, const unsigned short*) override;
  void notifyRemoveBanRoom(const unsigned short*, const unsigned short*, const unsigned short*) override;
  void notifyRemoveBanAvatar(const unsigned short*, const unsigned short*) override;
  void notifyAddInviteRoom(const unsigned short*, const unsigned short*, const unsigned short*) override;
  void notifyAddInviteAvatar(const unsigned short*, const unsigned short*) override;
  void notifyRemoveInviteRoom(const unsigned short*, const unsigned short*, const unsigned short*) override;
  void notifyRemoveInviteAvatar(const unsigned short*, const unsigned short*) override;
  void notifyRoomBanner(const unsigned short*, const unsigned short*) override;
  void notifyGameDiscovered(const char*, int) override;
  void notifyClientRequestsConnect(const char*, int) override;
  void notifyClientDiscovered(const char*, int) override;
  void notifyForcedLogout(short) override;

 private:
  void reply(const char* name, unsigned int track, int result, const std::string& values, void* userData);
  void note(const char* name, const std::string& values);
};
