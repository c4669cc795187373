// The two set-up messages the gateway core sends by itself: the lobby
// server's address from the gateway, and the session key from the lobby
// server. Both requests end with the constant 9.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/lobby/orvangateway.h"

namespace OrvanService {

// Closes both set-up requests (and no other request).
constexpr std::uint32_t kSetupTrailer = 9;

class ReqGetServerAddress : public GenericAPI::GenericRequest {
 public:
  explicit ReqGetServerAddress(unsigned int gameCode);
  void pack(Base::ByteStream& s) override;

 private:
  unsigned int gameCode;
};

class ResGetServerAddress : public OrvanResponse {
 public:
  explicit ResGetServerAddress(void* userData);
  void unpack(Base::ByteStream::ReadIterator& it) override;
  void clearReply() override;
  // Handled by the gateway core; no callback of the owner.
  void deliver(OrvanGatewayAPI&, OrvanGatewayAPICore&) override {}
  const std::string& getServerAddress() const { return serverAddress; }
  std::uint32_t getServerPort() const { return serverPort; }

 private:
  std::string serverAddress;
  std::uint32_t serverPort = 0;
};

class ReqGetEncryptionKey : public GenericAPI::GenericRequest {
 public:
  ReqGetEncryptionKey(unsigned int gameCode, const std::string& publicKeyText);
  void pack(Base::ByteStream& s) override;

 private:
  unsigned int gameCode;
  std::string publicKey;
};

class ResGetEncryptionKey : public OrvanResponse {
 public:
  explicit ResGetEncryptionKey(void* userData);
  // A u32 count read as signed: 0 or less leaves the key empty; otherwise
  // exactly that many bytes, zero bytes included.
  void unpack(Base::ByteStream::ReadIterator& it) override;
  void clearReply() override { encryptionKey.clear(); }
  void deliver(OrvanGatewayAPI&, OrvanGatewayAPICore&) override {}
  const std::string& getEncryptionKey() const { return encryptionKey; }

 private:
  std::string encryptionKey;
};

}  // namespace OrvanService
