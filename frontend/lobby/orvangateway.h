// The lobby client the front end talks to: one operation per request, one
// virtual callback per response and per notification. Its core first
// connects to the lobby gateway, asks it for a lobby server, moves there,
// exchanges keys, and only then reports the session ready with onConnect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/lobby/bytestream.h"
#include "frontend/lobby/encryptor.h"
#include "frontend/lobby/genericapi.h"

namespace OrvanService {

class OrvanGatewayAPI;
class OrvanGatewayAPICore;
// Game records carried by some callbacks.
class UserStats;
class Blob;

// Message types (the u16 of the header). Requests and their responses share
// a type; 42 to 65 are notifications pushed by the service.
enum MessageType : short {
  kMsgAddBan = 0,
  kMsgAddFriend = 1,
  kMsgAddIgnore = 2,
  kMsgAddInvite = 3,
  kMsgAddRoomModerator = 4,
  kMsgCancelGame = 5,
  kMsgCreateAccount = 6,
  kMsgCreateAvatar = 7,
  kMsgCreatePrivateGame = 8,
  kMsgCreatePrivateRoom = 9,
  kMsgCreatePublicGame = 10,
  kMsgDestroyAvatar = 11,
  kMsgEnterRoom = 12,
  kMsgGetGame = 13,
  kMsgGetPublicRooms = 14,
  kMsgGetOrvanStats = 15,
  kMsgGetOrvanTime = 16,
  kMsgGetRoom = 17,
  kMsgGetUserInfo = 18,
  kMsgGetUserStats = 19,
  kMsgKickAvatar = 20,
  kMsgLeaveRoom = 21,
  kMsgLogin = 22,
  kMsgLogout = 23,
  kMsgMatchGame = 24,
  kMsgModifyRoomBanner = 25,
  kMsgRecordGameOutcome = 26,
  kMsgRemoveBan = 27,
  kMsgRemoveFriend = 28,
  kMsgRemoveIgnore = 29,
  kMsgRemoveInvite = 30,
  kMsgRemoveRoomModerator = 31,
  kMsgRoundTrip = 32,
  kMsgSendInstantMessage = 33,
  kMsgSendRoomMessage = 34,
  kMsgStartGame = 35,
  kMsgTouchSession = 36,
  kMsgDoClientDiscovery = 37,
  kMsgGetEncryptionKey = 39,
  kMsgChangePassword = 40,
  kMsgChangeEmail = 41,
  kMsgNotifyAddBanAvatar = 42,
  kMsgNotifyAddBanRoom = 43,
  kMsgNotifyAddInviteAvatar = 44,
  kMsgNotifyAddInviteRoom = 45,
  kMsgNotifyEnterRoom = 46,
  kMsgNotifyFriendStatus = 47,
  kMsgNotifyInstantMessage = 48,
  kMsgNotifyKickAvatar = 49,
  kMsgNotifyKickRoom = 50,
  kMsgNotifyLeaveRoom = 51,
  kMsgNotifyModeratorAddedAvatar = 52,
  kMsgNotifyModeratorAddedRoom = 53,
  kMsgNotifyModeratorRemovedAvatar = 54,
  kMsgNotifyModeratorRemovedRoom = 55,
  kMsgNotifyRemoveBanAvatar = 56,
  kMsgNotifyRemoveBanRoom = 57,
  kMsgNotifyRemoveInviteAvatar = 58,
  kMsgNotifyRemoveInviteRoom = 59,
  kMsgNotifyRoomBanner = 60,
  kMsgNotifyRoomMessage = 61,
  kMsgNotifyGameDiscovered = 62,
  kMsgNotifyClientReqConnect = 63,
  kMsgNotifyClientDiscovered = 64,
  kMsgNotifyForcedLogout = 65,
  kMsgGetRules = 66,
  kMsgGetServerAddress = 67,
  kMsgUpdateGameData = 68,
};

// Types of requests and their responses: 0 to 37, 39 to 41, 66 to 68.
bool isRequestType(int type);
// 42 to 65.
bool isNotificationType(int type);

// The base of every lobby response.
class OrvanResponse : public GenericAPI::GenericResponse {
 public:
  OrvanResponse(short type_, void* userData_) : GenericResponse(type_, kNoAnswer, userData_) {}
  // Calls the owner's callback of this response's type with its values.
  virtual void deliver(OrvanGatewayAPI& api, OrvanGatewayAPICore& core) = 0;
  // For each text in order, the address of its zero-terminated units (a
  // shared empty text for an empty one); valid while the texts stay.
  void populatePtrVector(std::vector<Base::string16>& texts, std::vector<const unsigned short*>& pointers);
};

// Reads a notification of one type from the iterator (standing behind its
// header) and calls its callback; nothing when the bytes are malformed.
using NotificationHandler = void (*)(OrvanGatewayAPI& api, Base::ByteStream::ReadIterator& it);
// Sets the handler of a notification type (42 to 65); returns the old one.
NotificationHandler setNotificationHandler(int type, NotificationHandler handler);

class OrvanGatewayAPICore : public GenericAPI::GenericAPICore {
 public:
  static constexpr unsigned int kRequestTimeoutSeconds = 60;
  static constexpr unsigned int kConnectTimeoutSeconds = 5;
  static constexpr unsigned int kMaxPayloadKilobytes = 64;

  OrvanGatewayAPICore(const char* gatewayHost, short gatewayPort, OrvanGatewayAPI* api);
  ~OrvanGatewayAPICore() override = default;

  void responseCallback(short type, Base::ByteStream::ReadIterator& it) override;
  void responseCallback(GenericAPI::GenericResponse* response) override;
  void OnDisconnect(const char* host, short port) override;
  void OnConnect(const char* host, short port) override;

  // Seal or open a text in place with the session key. The 16-bit forms
  // take each unit as 2 little-endian bytes. Without a session key, or on
  // a malformed sealed text, the text becomes empty and the answer is
  // false: nothing leaves unsealed.
  bool encryptString(Base::string16& text);
  bool decryptString(Base::string16& text);
  bool encryptString(std::string& text);
  bool decryptString(std::string& text);

  bool isKeyed() const { return keyed; }
  bool isRedirected() const { return redirected; }
  Encryptor& getEncryptor() { return encryptor; }
  const std::string& getGatewayHost() const { return gatewayHost; }
  short getGatewayPort() const { return gatewayPort; }

 private:
  void backToGateway();

  OrvanGatewayAPI* api;
  bool keyed = false;
  bool redirected = false;
  Encryptor encryptor;
  std::string gatewayHost;
  short gatewayPort;
  // The set-up request whose answer is awaited; answers to older set-up
  // requests (sent before a reconnect) are stale and ignored.
  std::uint32_t setupTrackId = 0;
};

class OrvanGatewayAPI {
 public:
  OrvanGatewayAPI(unsigned int gameCode, const char* gatewayHost, short gatewayPort);
  virtual ~OrvanGatewayAPI();
  OrvanGatewayAPI(const OrvanGatewayAPI&) = delete;
  OrvanGatewayAPI& operator=(const OrvanGatewayAPI&) = delete;

  // The session is ready (after the key exchange) / a ready session was lost.
  virtual void onConnect() = 0;
  virtual void onDisconnect() = 0;
  virtual void onCreateAccount(unsigned int, int, const unsigned short* sessionId, void*) {}
  virtual void onLogin(unsigned int, int, const unsigned short* sessionId, void*) {}
  virtual void onLogout(unsigned int, int, void*) {}
  virtual void onTouchSession(unsigned int, int, void*) {}
  virtual void onCreateAvatar(unsigned int, int, const unsigned short* const*, unsigned int,
                              const unsigned short* const*, unsigned int, void*) {}
  virtual void onDestroyAvatar(unsigned int, int, void*) {}
  virtual void onGetPublicRooms(unsigned int, int, const unsigned short* const*, const unsigned short* const*,
                                const unsigned int*, const unsigned int*, unsigned int, void*) {}
  virtual void onGetRoom(unsigned int, int, const unsigned short*, const unsigned short*,
                         const unsigned short* const*, unsigned int, const unsigned short* const*, unsigned int,
                         void*) {}
  virtual void onCreatePrivateRoom(unsigned int, int, const unsigned short*, const unsigned short*,
                                   const unsigned short* const*, unsigned int, const unsigned short* const*,
                                   unsigned int, void*) {}
  virtual void onEnterRoom(unsigned int, int, const unsigned short*, const unsigned short*,
                           const unsigned short* const*, unsigned int, const unsigned short* const*, unsigned int,
                           void*) {}
  virtual void onLeaveRoom(unsigned int, int, void*) {}
  virtual void onSendRoomMessage(unsigned int, int, void*) {}
  virtual void onSendInstantMessage(unsigned int, int, void*) {}
  virtual void onAddFriend(unsigned int, int, void*) {}
  virtual void onRemoveFriend(unsigned int, int, void*) {}
  virtual void onAddIgnore(unsigned int, int, void*) {}
  virtual void onRemoveIgnore(unsigned int, int, void*) {}
  virtual void onAddRoomModerator(unsigned int, int, void*) {}
  virtual void onRemoveRoomModerator(unsigned int, int, void*) {}
  virtual void onAddBan(unsigned int, int, void*) {}
  virtual void onRemoveBan(unsigned int, int, void*) {}
  virtual void onAddInvite(unsigned int, int, void*) {}
  virtual void onRemoveInvite(unsigned int, int, void*) {}
  virtual void onKickAvatar(unsigned int, int, void*) {}
  virtual void onModifyRoomBanner(unsigned int, int, void*) {}
  virtual void onGetUserInfo(unsigned int, int, bool, bool, const unsigned short*, void*) {}
  virtual void onGetUserStats(unsigned int, int, const UserStats&, const UserStats* const*, unsigned int, void*) {}
  virtual void onGetOrvanTime(unsigned int, int, unsigned int, void*) {}
  virtual void onGetOrvanStats(unsigned int, int, unsigned int, unsigned int, unsigned int, unsigned int,
                               unsigned int, unsigned int, unsigned int, unsigned int, void*) {}
  virtual void onCreatePrivateGame(unsigned int, int, const char*, int, void*) {}
  virtual void onCreatePublicGame(unsigned int, int, const char*, int, void*) {}
  virtual void onMatchGame(int, int, unsigned int, const unsigned short* const*, const unsigned short* const*,
                           const unsigned short* const*, const int*, const Blob*, void*) {}
  virtual void onCancelGame(unsigned int, int, void*) {}
  virtual void onGetGame(int, int, const unsigned short*, const unsigned short*, int, void*) {}
  virtual void onStartGame(unsigned int, int, unsigned int, void*) {}
  virtual void onRecordGameOutcome(unsigned int, int, void*) {}
  virtual void onDoClientDiscovery(unsigned int, int, const char*, int, void*) {}
  virtual void onChangePassword(unsigned int, int, void*) {}
  virtual void onChangeEmail(unsigned int, int, void*) {}
  virtual void onGetRules(unsigned int, int, const unsigned short*, unsigned int, void*) {}
  virtual void onUpdateGameData(unsigned int, int, void*) = 0;
  virtual void onRoundTrip(unsigned int, int, void*) {}
  virtual void notifyInstantMessage(const unsigned short*, const unsigned short*) {}
  virtual void notifyRoomMessage(const unsigned short*, const unsigned short*, const unsigned short*) {}
  virtual void notifyFriendStatus(const unsigned short*, bool) {}
  virtual void notifyEnterRoom(const unsigned short*, const unsigned short*) {}
  virtual void notifyLeaveRoom(const unsigned short*, const unsigned short*) {}
  virtual void notifyKickRoom(const unsigned short*, const unsigned short*, const unsigned short*) {}
  virtual void notifyKickAvatar(const unsigned short*, const unsigned short*) {}
  virtual void notifyModeratorAddedRoom(const unsigned short*, const unsigned short*, const unsigned short*) {}
  virtual void notifyModeratorAddedAvatar(const unsigned short*, const unsigned short*) {}
  virtual void notifyModeratorRemovedRoom(const unsigned short*, const unsigned short*, const unsigned short*) {}
  virtual void notifyModeratorRemovedAvatar(const unsigned short*, const unsigned short*) {}
  virtual void notifyAddBanRoom(const unsigned short*, const unsigned short*, const unsigned short*) {}
  virtual void notifyAddBanAvatar(const unsigned short*, const unsigned short*) {}
  virtual void notifyRemoveBanRoom(const unsigned short*, const unsigned short*, const unsigned short*) {}
  virtual void notifyRemoveBanAvatar(const unsigned short*, const unsigned short*) {}
  virtual void notifyAddInviteRoom(const unsigned short*, const unsigned short*, const unsigned short*) {}
  virtual void notifyAddInviteAvatar(const unsigned short*, const unsigned short*) {}
  virtual void notifyRemoveInviteRoom(const unsigned short*, const unsigned short*, const unsigned short*) {}
  virtual void notifyRemoveInviteAvatar(const unsigned short*, const unsigned short*) {}
  virtual void notifyRoomBanner(const unsigned short*, const unsigned short*) {}
  virtual void notifyGameDiscovered(const char*, int) {}
  virtual void notifyClientRequestsConnect(const char*, int) {}
  virtual void notifyClientDiscovered(const char*, int) {}
  virtual void notifyForcedLogout(short) {}

  void process();
  unsigned int getGameCode() const { return gameCode; }
  OrvanGatewayAPICore& getCore() { return *core; }

 private:
  OrvanGatewayAPICore* core;
  unsigned int gameCode;
};

}  // namespace OrvanService
