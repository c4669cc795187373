#include "frontend/lobby/gamemessages.h"

#include <cstring>

namespace OrvanService {

void ResMatchGame::deliver(OrvanGatewayAPI& api, OrvanGatewayAPICore&) {
  std::uint32_t count = commonCount(getGameLocationsPtrs(), getGameNamesPtrs(), getGameOwnerNamesPtrs(),
                                    getMatchGameIDs(), getGameBlobs());
  std::vector<int> ids(getMatchGameIDs().begin(), getMatchGameIDs().begin() + count);
  invoke(api, count, arrayOf(getGameLocationsPtrs(), count), arrayOf(getGameNamesPtrs(), count),
         arrayOf(getGameOwnerNamesPtrs(), count), arrayOf(ids, count), arrayOf(getGameBlobs(), count));
}

namespace {

template <typename T>
Base::AutoArray<T> listOf(const T* items, unsigned int count) {
  Base::AutoArray<T> list;
  if (items) list.items.assign(items, items + count);
  return list;
}

}  // namespace

unsigned int OrvanGatewayAPI::cancelGame(const unsigned short* sessionId, void* userData) {
  return submit<ReqCancelGame, ResCancelGame>(userData, sealedText(sessionId));
}

unsigned int OrvanGatewayAPI::createPrivateGame(const unsigned short* sessionId, const unsigned short* gameName,
                                                const unsigned short* extraText, void* userData) {
  return submit<ReqCreatePrivateGame, ResCreatePrivateGame>(userData, sealedText(sessionId), textOf(gameName),
                                                            textOf(extraText));
}

unsigned int OrvanGatewayAPI::createPublicGame(const unsigned short* sessionId, short shortParam, unsigned int param1,
                                               unsigned int param2, unsigned int param3, const unsigned short* gameName,
                                               const MatchGameAttrs& attrs, const unsigned short* extraText,
                                               void* userData) {
  return submit<ReqCreatePublicGame, ResCreatePublicGame>(userData, sealedText(sessionId), std::int16_t(shortParam),
                                                          param1, param2, param3, textOf(gameName), attrs,
                                                          textOf(extraText));
}

unsigned int OrvanGatewayAPI::getGame(const unsigned short* sessionId, const unsigned short* gameName, void* userData) {
  return submit<ReqGetGame, ResGetGame>(userData, sealedText(sessionId), textOf(gameName));
}

unsigned int OrvanGatewayAPI::matchGame(const unsigned short* sessionId, short shortParam, unsigned int param1,
                                        unsigned int param2, int param3, const MatchGameAttrs& attrs, bool flag,
                                        unsigned int param4, unsigned int param5, void* userData) {
  return submit<ReqMatchGame, ResMatchGame>(userData, sealedText(sessionId), std::int16_t(shortParam), param1, param2,
                                            std::int32_t(param3), attrs, flag, param4, param5);
}

unsigned int OrvanGatewayAPI::recordGameOutcome(const unsigned short* sessionId, unsigned int param1,
                                                const Player* players, const GameStats* playerStats, unsigned int count,
                                                const GameStats* extraStats, unsigned int extraCount, void* userData) {
  return submit<ReqRecordGameOutcome, ResRecordGameOutcome>(userData, sealedText(sessionId), param1,
                                                            listOf(players, count), listOf(playerStats, count),
                                                            listOf(extraStats, extraCount));
}

unsigned int OrvanGatewayAPI::startGame(const unsigned short* sessionId, bool flag, eGameType gameType,
                                        const Player* players, unsigned int count, const GameAttrs& gameAttrs,
                                        const GameAttrs* playerAttrs, void* userData) {
  return submit<ReqStartGame, ResStartGame>(userData, sealedText(sessionId), flag, std::uint32_t(gameType),
                                            listOf(players, count), gameAttrs, listOf(playerAttrs, count));
}

unsigned int OrvanGatewayAPI::doClientDiscovery(const unsigned short* sessionId, int matchGameID,
                                                const unsigned short* extraText, void* userData) {
  return submit<ReqDoClientDiscovery, ResDoClientDiscovery>(userData, sealedText(sessionId), std::int32_t(matchGameID),
                                                            textOf(extraText));
}

unsigned int OrvanGatewayAPI::updateGameData(const unsigned short* sessionId, const unsigned char* data,
                                             unsigned int size, void* userData) {
  return submit<ReqUpdateGameData, ResUpdateGameData>(userData, sealedText(sessionId), Blob(data, data ? size : 0));
}

int OrvanGatewayAPI::packDiscoveryPacket(unsigned char* out, const unsigned short* text) {
  Base::string16 sealed = textOf(text);
  if (!core->encryptString(sealed)) return 0;
  std::string bytes = unitsToBytes(sealed);
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(kMaxDiscoveryPacket)) return 0;
  std::memcpy(out, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

}  // namespace OrvanService
