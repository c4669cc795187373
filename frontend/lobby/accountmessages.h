// Account and session messages: account creation, login and logout,
// keeping a session alive, password and e-mail changes, avatars, user
// information and statistics, the service's statistics and clock, a round
// trip, the rules text and the forced-logout notification. (The two set-up
// messages the gateway core sends by itself are in setupmessages.h.)
//
// Fields behind the header, in wire order; (sealed) marks a text the
// operation seals with the session key before the request is built:
//   CreateAccount  4 texts (sealed)       -> session identifier (sealed by the service)
//   Login          2 texts (sealed)       -> session identifier (sealed by the service)
//   Logout, TouchSession, CreateAvatar, DestroyAvatar  1 text (sealed)
//   ChangePassword, ChangeEmail  3 texts (sealed)
//   GetUserInfo, GetUserStats    user name, plain
//   GetOrvanStats, GetOrvanTime, RoundTrip  nothing
//   GetRules       two 8-bit texts        -> rules text
#pragma once

#include <cstdint>
#include <string>

#include "frontend/lobby/lobbymessage.h"

namespace OrvanService {

using ReqCreateAccount = Request<kMsgCreateAccount, Base::string16, Base::string16, Base::string16, Base::string16>;
using ReqLogin = Request<kMsgLogin, Base::string16, Base::string16>;
using ReqLogout = Request<kMsgLogout, Base::string16>;
using ReqTouchSession = Request<kMsgTouchSession, Base::string16>;
using ReqCreateAvatar = Request<kMsgCreateAvatar, Base::string16>;
using ReqDestroyAvatar = Request<kMsgDestroyAvatar, Base::string16>;
using ReqChangePassword = Request<kMsgChangePassword, Base::string16, Base::string16, Base::string16>;
using ReqChangeEmail = Request<kMsgChangeEmail, Base::string16, Base::string16, Base::string16>;
using ReqGetUserInfo = Request<kMsgGetUserInfo, Base::string16>;
using ReqGetUserStats = Request<kMsgGetUserStats, Base::string16>;
using ReqGetOrvanStats = Request<kMsgGetOrvanStats>;
using ReqGetOrvanTime = Request<kMsgGetOrvanTime>;
using ReqRoundTrip = Request<kMsgRoundTrip>;
using ReqGetRules = Request<kMsgGetRules, std::string, std::string>;

// A reply of one session identifier, as the service sealed it. Its callback
// receives the identifier opened with the session key (whatever the result;
// an empty or unopenable one as the empty text); the response keeps it
// sealed.
template <short Type, auto Callback>
class SessionResponse : public ResponseFields<Type, Callback, Base::string16> {
 public:
  using ResponseFields<Type, Callback, Base::string16>::ResponseFields;
  const Base::string16& getSessionID() const { return this->template field<0>(); }
  void deliver(OrvanGatewayAPI& api, OrvanGatewayAPICore& core) override {
    Base::string16 opened = getSessionID();
    core.decryptString(opened);
    this->invoke(api, opened.c_str());
  }
};

using ResCreateAccount = SessionResponse<kMsgCreateAccount, &OrvanGatewayAPI::onCreateAccount>;
using ResLogin = SessionResponse<kMsgLogin, &OrvanGatewayAPI::onLogin>;
using ResLogout = ResultResponse<kMsgLogout, &OrvanGatewayAPI::onLogout>;
using ResTouchSession = ResultResponse<kMsgTouchSession, &OrvanGatewayAPI::onTouchSession>;
using ResDestroyAvatar = ResultResponse<kMsgDestroyAvatar, &OrvanGatewayAPI::onDestroyAvatar>;
using ResChangePassword = ResultResponse<kMsgChangePassword, &OrvanGatewayAPI::onChangePassword>;
using ResChangeEmail = ResultResponse<kMsgChangeEmail, &OrvanGatewayAPI::onChangeEmail>;
using ResRoundTrip = ResultResponse<kMsgRoundTrip, &OrvanGatewayAPI::onRoundTrip>;

// The friends' names and the online friends' names.
class ResCreateAvatar : public Response<kMsgCreateAvatar, &OrvanGatewayAPI::onCreateAvatar, TextList, TextList> {
 public:
  using Response::Response;
  const std::vector<Base::string16>& getFriendList() const { return field<0>().texts; }
  const std::vector<const unsigned short*>& getFriendListPtrs() const { return field<0>().pointers; }
  const std::vector<Base::string16>& getOnlineFriendList() const { return field<1>().texts; }
  const std::vector<const unsigned short*>& getOnlineFriendListPtrs() const { return field<1>().pointers; }
};

// Two identifiers, the online and in-game flags (any byte but 0 is true)
// and the chat room. The callback gets the flags and the room only.
class ResGetUserInfo : public ResponseFields<kMsgGetUserInfo, &OrvanGatewayAPI::onGetUserInfo, std::uint32_t,
                                             std::uint32_t, std::uint8_t, std::uint8_t, Base::string16> {
 public:
  using ResponseFields::ResponseFields;
  std::uint32_t getVelmoraID() const { return field<0>(); }
  std::uint32_t getOrvanID() const { return field<1>(); }
  bool getOnline() const { return field<2>() != 0; }
  bool getInGame() const { return field<3>() != 0; }
  const Base::string16& getChatRoom() const { return field<4>(); }
  void deliver(OrvanGatewayAPI& api, OrvanGatewayAPICore&) override {
    invoke(api, getOnline(), getInGame(), getChatRoom().c_str());
  }
};

// The overall record, then the records per game type (a counted list of at
// most 1,024). The callback gets an array of pointers to the records.
class ResGetUserStats
    : public ResponseFields<kMsgGetUserStats, &OrvanGatewayAPI::onGetUserStats, UserStats, Base::AutoArray<UserStats>> {
 public:
  using ResponseFields::ResponseFields;
  const UserStats& getOverallStats() const { return field<0>(); }
  const std::vector<UserStats>& getStatsByGameType() const { return field<1>().items; }
  void deliver(OrvanGatewayAPI& api, OrvanGatewayAPICore&) override;
};

class ResGetOrvanStats
    : public Response<kMsgGetOrvanStats, &OrvanGatewayAPI::onGetOrvanStats, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t> {
 public:
  using Response::Response;
  unsigned int getUsersLoggedInGame() const { return field<0>(); }
  unsigned int getUsersLoggedInOrvan() const { return field<1>(); }
  unsigned int getGamesRunningGame() const { return field<2>(); }
  unsigned int getGamesRunningOrvan() const { return field<3>(); }
  unsigned int getUsersPlayingGame() const { return field<4>(); }
  unsigned int getUsersPlayingOrvan() const { return field<5>(); }
  unsigned int getUnmatchedGamesGame() const { return field<6>(); }
  unsigned int getUnmatchedGamesOrvan() const { return field<7>(); }
};

class ResGetOrvanTime : public Response<kMsgGetOrvanTime, &OrvanGatewayAPI::onGetOrvanTime, std::uint32_t> {
 public:
  using Response::Response;
  unsigned int getCurOrvanTime() const { return field<0>(); }
};

// The callback gets the rules text's units and their count, unterminated.
class ResGetRules : public ResponseFields<kMsgGetRules, &OrvanGatewayAPI::onGetRules, Base::string16> {
 public:
  using ResponseFields::ResponseFields;
  const Base::string16& getRules() const { return field<0>(); }
  void deliver(OrvanGatewayAPI& api, OrvanGatewayAPICore&) override {
    invoke(api, getRules().data(), static_cast<unsigned int>(getRules().size()));
  }
};

using NotifyForcedLogout = Notification<kMsgNotifyForcedLogout, &OrvanGatewayAPI::notifyForcedLogout, std::int16_t>;

}  // namespace OrvanService
