// The lobby client the front end talks to: one operation per request, one
// virtual callback per response and per notification. Its core first
// connects to the lobby gateway, asks it for a lobby server, moves there,
// exchanges keys, and only then reports the session ready with onConnect.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frontend/lobby/bytestream.h"
#include "frontend/lobby/encryptor.h"
#include "frontend/lobby/gamerecords.h"
#include "frontend/lobby/genericapi.h"

namespace OrvanService {

class OrvanGatewayAPI;
class OrvanGatewayAPICore;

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
// The handler each notification type starts with: it reads the type's
// notification class and calls its callback. Null outside 42 to 65.
NotificationHandler builtInNotificationHandler(int type);

// A 16-bit text's units as 2 little-endian bytes each, and back (an odd
// last byte is dropped): how sealed texts travel in 16-bit fields.
std::string unitsToBytes(const Base::string16& text);
Base::string16 bytesToUnits(const std::string& bytes);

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
  virtual void onGetRoom(unsigned int, int, const unsigned short*, const unsigned short*, const unsigned short* const*,
                         unsigned int, const unsigned short* const*, unsigned int, void*) {}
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
  virtual void onGetOrvanStats(unsigned int, int, unsigned int, unsigned int, unsigned int, unsigned int, unsigned int,
                               unsigned int, unsigned int, unsigned int, void*) {}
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

  // Operations: each builds its request and response, seals the texts that
  // identify or authenticate the user (account name, password, e-mail
  // address, birth date, session identifier) with the session key, queues
  // the pair and returns its track identifier. Texts are zero-terminated
  // 16-bit texts unless marked 8-bit; null is taken as the empty text. The
  // answer comes later through the callback of the same name.

  // Account and session.
  unsigned int createAccount(const unsigned short* accountName, const unsigned short* password,
                             const unsigned short* emailAddress, const unsigned short* birthDate, void* userData);
  unsigned int login(const unsigned short* accountName, const unsigned short* password, void* userData);
  unsigned int logout(const unsigned short* sessionId, void* userData);
  unsigned int touchSession(const unsigned short* sessionId, void* userData);
  unsigned int createAvatar(const unsigned short* sessionId, void* userData);
  unsigned int destroyAvatar(const unsigned short* sessionId, void* userData);
  unsigned int changePassword(const unsigned short* sessionId, const unsigned short* oldPassword,
                              const unsigned short* newPassword, void* userData);
  unsigned int changeEmail(const unsigned short* sessionId, const unsigned short* password,
                           const unsigned short* emailAddress, void* userData);
  unsigned int getUserInfo(const unsigned short* userName, void* userData);
  unsigned int getUserStats(const unsigned short* userName, void* userData);
  unsigned int getOrvanStats(void* userData);
  unsigned int getOrvanTime(void* userData);
  unsigned int roundTrip(void* userData);
  // Two 8-bit texts (the lobby pages send "en" for both).
  unsigned int getRules(const char* first, const char* second, void* userData);

  // Rooms, chat and friends. Rooms and avatars are known by their names; only
  // the session identifier is sealed. Two-text operations send their texts
  // in the order given.
  unsigned int getPublicRooms(const unsigned short* sessionId, void* userData);
  unsigned int getRoom(const unsigned short* sessionId, const unsigned short* roomName, void* userData);
  unsigned int createPrivateRoom(const unsigned short* sessionId, const unsigned short* roomName, void* userData);
  unsigned int enterRoom(const unsigned short* sessionId, const unsigned short* roomName, void* userData);
  unsigned int leaveRoom(const unsigned short* sessionId, const unsigned short* roomName, void* userData);
  unsigned int sendRoomMessage(const unsigned short* sessionId, const unsigned short* roomName,
                               const unsigned short* message, void* userData);
  unsigned int sendInstantMessage(const unsigned short* sessionId, const unsigned short* avatarName,
                                  const unsigned short* message, void* userData);
  unsigned int addFriend(const unsigned short* sessionId, const unsigned short* avatarName, void* userData);
  unsigned int removeFriend(const unsigned short* sessionId, const unsigned short* avatarName, void* userData);
  unsigned int addIgnore(const unsigned short* sessionId, const unsigned short* avatarName, void* userData);
  unsigned int removeIgnore(const unsigned short* sessionId, const unsigned short* avatarName, void* userData);
  unsigned int addRoomModerator(const unsigned short* sessionId, const unsigned short* roomName,
                                const unsigned short* avatarName, void* userData);
  unsigned int removeRoomModerator(const unsigned short* sessionId, const unsigned short* roomName,
                                   const unsigned short* avatarName, void* userData);
  unsigned int addBan(const unsigned short* sessionId, const unsigned short* roomName, const unsigned short* avatarName,
                      void* userData);
  unsigned int removeBan(const unsigned short* sessionId, const unsigned short* roomName,
                         const unsigned short* avatarName, void* userData);
  unsigned int addInvite(const unsigned short* sessionId, const unsigned short* roomName,
                         const unsigned short* avatarName, void* userData);
  unsigned int removeInvite(const unsigned short* sessionId, const unsigned short* roomName,
                            const unsigned short* avatarName, void* userData);
  unsigned int kickAvatar(const unsigned short* sessionId, const unsigned short* roomName,
                          const unsigned short* avatarName, void* userData);
  unsigned int modifyRoomBanner(const unsigned short* sessionId, const unsigned short* roomName,
                                const unsigned short* banner, void* userData);

  // Games. Records and arrays are copied deeply; `extraText` may be null.
  unsigned int cancelGame(const unsigned short* sessionId, void* userData);
  unsigned int createPrivateGame(const unsigned short* sessionId, const unsigned short* gameName,
                                 const unsigned short* extraText, void* userData);
  unsigned int createPublicGame(const unsigned short* sessionId, short shortParam, unsigned int param1,
                                unsigned int param2, unsigned int param3, const unsigned short* gameName,
                                const MatchGameAttrs& attrs, const unsigned short* extraText, void* userData);
  unsigned int getGame(const unsigned short* sessionId, const unsigned short* gameName, void* userData);
  unsigned int matchGame(const unsigned short* sessionId, short shortParam, unsigned int param1, unsigned int param2,
                         int param3, const MatchGameAttrs& attrs, bool flag, unsigned int param4, unsigned int param5,
                         void* userData);
  // `players` and `playerStats` hold `count` entries, `extraStats`
  // `extraCount` (null arrays are taken as empty).
  unsigned int recordGameOutcome(const unsigned short* sessionId, unsigned int param1, const Player* players,
                                 const GameStats* playerStats, unsigned int count, const GameStats* extraStats,
                                 unsigned int extraCount, void* userData);
  // `players` and `playerAttrs` hold `count` entries.
  unsigned int startGame(const unsigned short* sessionId, bool flag, eGameType gameType, const Player* players,
                         unsigned int count, const GameAttrs& gameAttrs, const GameAttrs* playerAttrs, void* userData);
  unsigned int doClientDiscovery(const unsigned short* sessionId, int matchGameID, const unsigned short* extraText,
                                 void* userData);
  unsigned int updateGameData(const unsigned short* sessionId, const unsigned char* data, unsigned int size,
                              void* userData);

  // The most bytes a discovery datagram carries.
  static constexpr int kMaxDiscoveryPacket = 64;
  // Writes the discovery datagram for `text` (the session identifier)
  // into `out`: the text sealed with the session key. Returns its length
  // in bytes, or 0, writing nothing, when it would exceed 64 bytes or no
  // session key is set.
  int packDiscoveryPacket(unsigned char* out, const unsigned short* text);

 private:
  template <class Req, class Res, class... Values>
  unsigned int submit(void* userData, Values&&... values) {
    return core->submitRequest(new Req(gameCode, std::forward<Values>(values)...), new Res(userData));
  }
  // A copy of the text sealed with the session key.
  Base::string16 sealedText(const unsigned short* text);

  OrvanGatewayAPICore* core;
  unsigned int gameCode;
};

}  // namespace OrvanService
