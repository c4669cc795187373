#include "frontend/lobby/accountmessages.h"

namespace OrvanService {

void ResGetUserStats::deliver(OrvanGatewayAPI& api, OrvanGatewayAPICore&) {
  std::vector<const UserStats*> records;
  for (const UserStats& r : getStatsByGameType()) records.push_back(&r);
  invoke(api, getOverallStats(), records.empty() ? nullptr : records.data(), static_cast<unsigned int>(records.size()));
}

Base::string16 OrvanGatewayAPI::sealedText(const unsigned short* text) {
  Base::string16 sealed = textOf(text);
  core->encryptString(sealed);
  return sealed;
}

unsigned int OrvanGatewayAPI::createAccount(const unsigned short* accountName, const unsigned short* password,
                                            const unsigned short* emailAddress, const unsigned short* birthDate,
                                            void* userData) {
  return submit<ReqCreateAccount, ResCreateAccount>(userData, sealedText(accountName), sealedText(password),
                                                    sealedText(emailAddress), sealedText(birthDate));
}

unsigned int OrvanGatewayAPI::login(const unsigned short* accountName, const unsigned short* password, void* userData) {
  return submit<ReqLogin, ResLogin>(userData, sealedText(accountName), sealedText(password));
}

unsigned int OrvanGatewayAPI::logout(const unsigned short* sessionId, void* userData) {
  return submit<ReqLogout, ResLogout>(userData, sealedText(sessionId));
}

unsigned int OrvanGatewayAPI::touchSession(const unsigned short* sessionId, void* userData) {
  return submit<ReqTouchSession, ResTouchSession>(userData, sealedText(sessionId));
}

unsigned int OrvanGatewayAPI::createAvatar(const unsigned short* sessionId, void* userData) {
  return submit<ReqCreateAvatar, ResCreateAvatar>(userData, sealedText(sessionId));
}

unsigned int OrvanGatewayAPI::destroyAvatar(const unsigned short* sessionId, void* userData) {
  return submit<ReqDestroyAvatar, ResDestroyAvatar>(userData, sealedText(sessionId));
}

unsigned int OrvanGatewayAPI::changePassword(const unsigned short* sessionId, const unsigned short* oldPassword,
                                             const unsigned short* newPassword, void* userData) {
  return submit<ReqChangePassword, ResChangePassword>(userData, sealedText(sessionId), sealedText(oldPassword),
                                                      sealedText(newPassword));
}

unsigned int OrvanGatewayAPI::changeEmail(const unsigned short* sessionId, const unsigned short* password,
                                          const unsigned short* emailAddress, void* userData) {
  return submit<ReqChangeEmail, ResChangeEmail>(userData, sealedText(sessionId), sealedText(password),
                                                sealedText(emailAddress));
}

unsigned int OrvanGatewayAPI::getUserInfo(const unsigned short* userName, void* userData) {
  return submit<ReqGetUserInfo, ResGetUserInfo>(userData, textOf(userName));
}

unsigned int OrvanGatewayAPI::getUserStats(const unsigned short* userName, void* userData) {
  return submit<ReqGetUserStats, ResGetUserStats>(userData, textOf(userName));
}

unsigned int OrvanGatewayAPI::getOrvanStats(void* userData) {
  return submit<ReqGetOrvanStats, ResGetOrvanStats>(userData);
}

unsigned int OrvanGatewayAPI::getOrvanTime(void* userData) {
  return submit<ReqGetOrvanTime, ResGetOrvanTime>(userData);
}

unsigned int OrvanGatewayAPI::roundTrip(void* userData) { return submit<ReqRoundTrip, ResRoundTrip>(userData); }

unsigned int OrvanGatewayAPI::getRules(const char* first, const char* second, void* userData) {
  return submit<ReqGetRules, ResGetRules>(userData, std::string(first ? first : ""), std::string(second ? second : ""));
}

}  // namespace OrvanService
