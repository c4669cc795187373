#include "frontend/lobby/setupmessages.h"

namespace OrvanService {

ReqGetServerAddress::ReqGetServerAddress(unsigned int gameCode_)
    : GenericRequest(kMsgGetServerAddress), gameCode(gameCode_) {}

void ReqGetServerAddress::pack(Base::ByteStream& s) {
  putHeader(s, gameCode);
  Base::putNumber<std::uint32_t>(s, kSetupTrailer);
}

ResGetServerAddress::ResGetServerAddress(void* userData) : OrvanResponse(kMsgGetServerAddress, userData) {}

void ResGetServerAddress::unpack(Base::ByteStream::ReadIterator& it) {
  getHeader(it);
  Base::get(it, serverAddress);
  serverPort = Base::getNumber<std::uint32_t>(it);
}

void ResGetServerAddress::clearReply() {
  serverAddress.clear();
  serverPort = 0;
}

ReqGetEncryptionKey::ReqGetEncryptionKey(unsigned int gameCode_, const std::string& publicKeyText)
    : GenericRequest(kMsgGetEncryptionKey), gameCode(gameCode_), publicKey(publicKeyText) {}

void ReqGetEncryptionKey::pack(Base::ByteStream& s) {
  putHeader(s, gameCode);
  Base::putNumber<std::uint32_t>(s, static_cast<std::uint32_t>(publicKey.size()));
  s.put(publicKey.data(), static_cast<unsigned int>(publicKey.size()));
  Base::putNumber<std::uint32_t>(s, kSetupTrailer);
}

ResGetEncryptionKey::ResGetEncryptionKey(void* userData) : OrvanResponse(kMsgGetEncryptionKey, userData) {}

void ResGetEncryptionKey::unpack(Base::ByteStream::ReadIterator& it) {
  getHeader(it);
  std::int32_t n = Base::getNumber<std::int32_t>(it);
  encryptionKey.clear();
  if (n <= 0 || !it.has(static_cast<std::uint32_t>(n))) return;
  encryptionKey.assign(reinterpret_cast<const char*>(it.stream->getBuffer() + it.offset),
                       static_cast<std::size_t>(n));
  it.offset += static_cast<std::uint32_t>(n);
}

}  // namespace OrvanService
