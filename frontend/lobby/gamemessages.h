// Game hosting, matching and discovery messages. Every request starts with
// the caller's session identifier, sealed with the session key; nothing
// else is sealed. Host and discovery replies name a discovery endpoint (an
// address text and a port), to which the console sends discovery datagrams
// (packDiscoveryPacket); the service then pushes the discovery
// notifications, each an address text and a port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/lobby/lobbymessage.h"

namespace OrvanService {

using Base::string16;

using ReqCancelGame = Request<kMsgCancelGame, string16>;
// session, game name, extra text
using ReqCreatePrivateGame = Request<kMsgCreatePrivateGame, string16, string16, string16>;
// session, shortParam, param1 to param3, game name, attributes, extra text
using ReqCreatePublicGame = Request<kMsgCreatePublicGame, string16, std::int16_t, std::uint32_t, std::uint32_t,
                                    std::uint32_t, string16, MatchGameAttrs, string16>;
// session, game name
using ReqGetGame = Request<kMsgGetGame, string16, string16>;
// session, shortParam, param1, param2, param3, attributes, flag, param4, param5
using ReqMatchGame = Request<kMsgMatchGame, string16, std::int16_t, std::uint32_t, std::uint32_t, std::int32_t,
                             MatchGameAttrs, bool, std::uint32_t, std::uint32_t>;
// session, param1, players, their statistics, further statistics
using ReqRecordGameOutcome = Request<kMsgRecordGameOutcome, string16, std::uint32_t, Base::AutoArray<Player>,
                                     Base::AutoArray<GameStats>, Base::AutoArray<GameStats>>;
// session, flag, game type, players, game attributes, per-player attributes
using ReqStartGame = Request<kMsgStartGame, string16, bool, std::uint32_t, Base::AutoArray<Player>, GameAttrs,
                             Base::AutoArray<GameAttrs>>;
// session, match game identifier, extra text
using ReqDoClientDiscovery = Request<kMsgDoClientDiscovery, string16, std::int32_t, string16>;
// session, the game data
using ReqUpdateGameData = Request<kMsgUpdateGameData, string16, Blob>;

using ResCancelGame = ResultResponse<kMsgCancelGame, &OrvanGatewayAPI::onCancelGame>;
using ResRecordGameOutcome = ResultResponse<kMsgRecordGameOutcome, &OrvanGatewayAPI::onRecordGameOutcome>;
using ResUpdateGameData = ResultResponse<kMsgUpdateGameData, &OrvanGatewayAPI::onUpdateGameData>;

// A discovery endpoint: an 8-bit address text and a u32 port.
template <short Type, auto Callback>
class DiscoveryResponse : public Response<Type, Callback, std::string, std::uint32_t> {
 public:
  using Response<Type, Callback, std::string, std::uint32_t>::Response;
  enum Field { discoveryHost, discoveryPort };
  const std::string& getDiscoveryHost() const { return this->template field<discoveryHost>(); }
  std::uint32_t getDiscoveryPort() const { return this->template field<discoveryPort>(); }
};

using ResCreatePrivateGame = DiscoveryResponse<kMsgCreatePrivateGame, &OrvanGatewayAPI::onCreatePrivateGame>;
using ResCreatePublicGame = DiscoveryResponse<kMsgCreatePublicGame, &OrvanGatewayAPI::onCreatePublicGame>;
using ResDoClientDiscovery = DiscoveryResponse<kMsgDoClientDiscovery, &OrvanGatewayAPI::onDoClientDiscovery>;

// A game looked up by name: its location (address text, a colon and the
// decimal port), its owner's name and its match game identifier.
class ResGetGame : public Response<kMsgGetGame, &OrvanGatewayAPI::onGetGame, string16, string16, std::uint32_t> {
 public:
  using Response::Response;
  enum Field { gameLocation, gameOwnerName, matchGameID };
  const string16& getGameLocation() const { return field<gameLocation>(); }
  const string16& getGameOwnerName() const { return field<gameOwnerName>(); }
  std::uint32_t getMatchGameID() const { return field<matchGameID>(); }
};

// Five parallel lists, one entry per game found: locations, names, owner
// names (counted texts), match game identifiers and game data blocks. Their
// counts have no fixed limit and are checked against the bytes left. The
// callback gets one count, the shortest length, and null arrays when it is 0.
class ResMatchGame : public ResponseFields<kMsgMatchGame, &OrvanGatewayAPI::onMatchGame, TextList, TextList, TextList,
                                           std::vector<std::uint32_t>, std::vector<Blob>> {
 public:
  using ResponseFields::ResponseFields;
  enum Field { gameLocations, gameNames, gameOwnerNames, matchGameIDs, gameBlobs };
  const std::vector<string16>& getGameLocations() const { return field<gameLocations>().texts; }
  const std::vector<const unsigned short*>& getGameLocationsPtrs() const { return field<gameLocations>().pointers; }
  const std::vector<string16>& getGameNames() const { return field<gameNames>().texts; }
  const std::vector<const unsigned short*>& getGameNamesPtrs() const { return field<gameNames>().pointers; }
  const std::vector<string16>& getGameOwnerNames() const { return field<gameOwnerNames>().texts; }
  const std::vector<const unsigned short*>& getGameOwnerNamesPtrs() const { return field<gameOwnerNames>().pointers; }
  const std::vector<std::uint32_t>& getMatchGameIDs() const { return field<matchGameIDs>(); }
  const std::vector<Blob>& getGameBlobs() const { return field<gameBlobs>(); }
  void deliver(OrvanGatewayAPI& api, OrvanGatewayAPICore&) override;
};

class ResStartGame : public Response<kMsgStartGame, &OrvanGatewayAPI::onStartGame, std::uint32_t> {
 public:
  using Response::Response;
  enum Field { gameID };
  std::uint32_t getGameID() const { return field<gameID>(); }
};

// An address text and a port.
template <short Type, auto Callback>
using EndpointNotification = Notification<Type, Callback, std::string, std::uint32_t>;

using NotifyGameDiscovered = EndpointNotification<kMsgNotifyGameDiscovered, &OrvanGatewayAPI::notifyGameDiscovered>;
using NotifyClientReqConnect =
    EndpointNotification<kMsgNotifyClientReqConnect, &OrvanGatewayAPI::notifyClientRequestsConnect>;
using NotifyClientDiscovered =
    EndpointNotification<kMsgNotifyClientDiscovered, &OrvanGatewayAPI::notifyClientDiscovered>;

}  // namespace OrvanService
