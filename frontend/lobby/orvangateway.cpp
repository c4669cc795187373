#include "frontend/lobby/orvangateway.h"

#include "frontend/lobby/setupmessages.h"

namespace OrvanService {

namespace {

constexpr int kFirstNotification = kMsgNotifyAddBanAvatar;
constexpr int kLastNotification = kMsgNotifyForcedLogout;

using HandlerTable = NotificationHandler[kLastNotification - kFirstNotification + 1];

// Every notification type starts with its built-in handler.
HandlerTable& notificationHandlers() {
  static HandlerTable table = {};
  static bool filled = false;
  if (!filled) {
    filled = true;
    for (int type = kFirstNotification; type <= kLastNotification; ++type)
      table[type - kFirstNotification] = builtInNotificationHandler(type);
  }
  return table;
}

const unsigned short kEmptyText[1] = {0};

}  // namespace

std::string unitsToBytes(const Base::string16& text) {
  std::string bytes(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return bytes;
}

Base::string16 bytesToUnits(const std::string& bytes) {
  Base::string16 text(bytes.size() / 2, 0);
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<unsigned short>(static_cast<unsigned char>(bytes[2 * i]) |
                                          (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return text;
}

bool isRequestType(int type) {
  return (type >= 0 && type <= 37) || (type >= 39 && type <= 41) || (type >= 66 && type <= 68);
}

bool isNotificationType(int type) { return type >= kFirstNotification && type <= kLastNotification; }

NotificationHandler setNotificationHandler(int type, NotificationHandler handler) {
  if (!isNotificationType(type)) return nullptr;
  NotificationHandler old = notificationHandlers()[type - kFirstNotification];
  notificationHandlers()[type - kFirstNotification] = handler;
  return old;
}

void OrvanResponse::populatePtrVector(std::vector<Base::string16>& texts,
                                      std::vector<const unsigned short*>& pointers) {
  for (const Base::string16& text : texts) pointers.push_back(text.empty() ? kEmptyText : text.c_str());
}

// ---- OrvanGatewayAPICore ------------------------------------------------

OrvanGatewayAPICore::OrvanGatewayAPICore(const char* gatewayHost_, short gatewayPort_, OrvanGatewayAPI* api_)
    : GenericAPICore(gatewayHost_, gatewayPort_, kRequestTimeoutSeconds, kConnectTimeoutSeconds, kMaxPayloadKilobytes),
      api(api_),
      gatewayHost(gatewayHost_ ? gatewayHost_ : ""),
      gatewayPort(gatewayPort_) {}

void OrvanGatewayAPICore::backToGateway() {
  redirected = false;
  keyed = false;
  encryptor.setSymmetricKey(std::string());
  changeHostPort(0, gatewayHost.c_str(), gatewayPort);
  if (GenericAPI::GenericConnection* c = getConnection(0)) c->disconnect();
}

void OrvanGatewayAPICore::responseCallback(GenericAPI::GenericResponse* response) {
  switch (response->type) {
    case kMsgGetServerAddress: {
      auto* reply = dynamic_cast<ResGetServerAddress*>(response);
      if (!reply || reply->trackId != setupTrackId) return;
      setupTrackId = 0;
      if (reply->result != 0) {
        backToGateway();
        return;
      }
      redirected = true;
      changeHostPort(0, reply->getServerAddress().c_str(), static_cast<short>(reply->getServerPort() & 0xFFFF));
      if (GenericAPI::GenericConnection* c = getConnection(0)) c->disconnect();
      return;
    }
    case kMsgGetEncryptionKey: {
      auto* reply = dynamic_cast<ResGetEncryptionKey*>(response);
      if (!reply || reply->trackId != setupTrackId) return;
      setupTrackId = 0;
      std::string sessionKey;
      if (reply->result != 0 || !Encryptor::open(encryptor.getPrivateKey(), reply->getEncryptionKey(), sessionKey) ||
          sessionKey.size() < Encryptor::kKeyBytes) {
        backToGateway();
        return;
      }
      encryptor.setSymmetricKey(sessionKey);
      keyed = true;
      api->onConnect();
      return;
    }
    default:
      if (!isRequestType(response->type)) return;
      if (auto* reply = dynamic_cast<OrvanResponse*>(response)) reply->deliver(*api, *this);
      return;
  }
}

void OrvanGatewayAPICore::responseCallback(short type, Base::ByteStream::ReadIterator& it) {
  if (!isNotificationType(type)) return;
  if (NotificationHandler handler = notificationHandlers()[type - kFirstNotification]) handler(*api, it);
}

void OrvanGatewayAPICore::OnConnect(const char*, short) {
  if (!redirected) {
    setupTrackId = submitRequest(new ReqGetServerAddress(api->getGameCode()), new ResGetServerAddress(nullptr));
  } else if (!keyed) {
    setupTrackId = submitRequest(new ReqGetEncryptionKey(api->getGameCode(), encryptor.getPublicKey()),
                                 new ResGetEncryptionKey(nullptr));
  } else {
    api->onConnect();
  }
}

void OrvanGatewayAPICore::OnDisconnect(const char*, short) {
  if (!(redirected && keyed)) return;
  api->onDisconnect();
  changeHostPort(0, gatewayHost.c_str(), gatewayPort);
  redirected = false;
  keyed = false;
  encryptor.setSymmetricKey(std::string());
}

bool OrvanGatewayAPICore::encryptString(std::string& text) {
  std::string sealed;
  bool ok = Encryptor::seal(encryptor.getSymmetricKey(), text, sealed);
  text = ok ? sealed : std::string();
  return ok;
}

bool OrvanGatewayAPICore::decryptString(std::string& text) {
  std::string plain;
  bool ok = Encryptor::open(encryptor.getSymmetricKey(), text, plain);
  text = ok ? plain : std::string();
  return ok;
}

bool OrvanGatewayAPICore::encryptString(Base::string16& text) {
  std::string bytes = unitsToBytes(text);
  bool ok = encryptString(bytes);
  text = bytesToUnits(bytes);
  return ok;
}

bool OrvanGatewayAPICore::decryptString(Base::string16& text) {
  std::string bytes = unitsToBytes(text);
  bool ok = decryptString(bytes);
  text = bytesToUnits(bytes);
  return ok;
}

// ---- OrvanGatewayAPI ----------------------------------------------------

OrvanGatewayAPI::OrvanGatewayAPI(unsigned int gameCode_, const char* gatewayHost, short gatewayPort)
    : core(new OrvanGatewayAPICore(gatewayHost, gatewayPort, this)), gameCode(gameCode_) {}

OrvanGatewayAPI::~OrvanGatewayAPI() { delete core; }

void OrvanGatewayAPI::process() { core->process(); }

}  // namespace OrvanService
