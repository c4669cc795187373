#include "frontend/lobby/genericapi.h"

#include "frontend/lobby/lobbyclock.h"
#include "platform/log.h"

namespace GenericAPI {

namespace {

std::int64_t nowSeconds() { return Base::lobbyTime(); }

}  // namespace

void GenericRequest::putHeader(Base::ByteStream& s, std::uint32_t gameCode) const {
  Base::putNumber<std::int16_t>(s, type);
  Base::putNumber<std::uint32_t>(s, trackId);
  Base::putNumber<std::uint32_t>(s, gameCode);
}

void GenericResponse::getHeader(Base::ByteStream::ReadIterator& it) {
  type = Base::getNumber<std::int16_t>(it);
  trackId = Base::getNumber<std::uint32_t>(it);
  result = Base::getNumber<std::uint32_t>(it);
}

void GenericResponse::discardReply(short constructedType) {
  std::uint32_t keepTrack = trackId;
  clearReply();
  type = constructedType;
  trackId = keepTrack;
  result = kNoAnswer;
}

// ---- GenericConnection -------------------------------------------------

namespace {

TcpManager::TcpParams connectionParams(unsigned int maxPayloadKilobytes) {
  TcpManager::TcpParams p;
  p.maxConnections = 1;
  std::uint64_t bytes = std::uint64_t(maxPayloadKilobytes) * 1024;
  // A limit that does not fit is no limit at all: refused like 0.
  p.maxPayload = bytes > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(bytes);
  return p;
}

}  // namespace

GenericConnection::GenericConnection(const char* host, short port, GenericAPICore* core_,
                                     unsigned int connectTimeoutSeconds, unsigned int maxPayloadKilobytes)
    : core(core_),
      tcpManager(new TcpManager(connectionParams(maxPayloadKilobytes))),
      currentHost(host ? host : ""),
      targetHost(host ? host : ""),
      currentPort(port),
      targetPort(port),
      connectTimeout(connectTimeoutSeconds) {}

GenericConnection::~GenericConnection() {
  if (tcpConnection) {
    tcpConnection->SetHandler(nullptr);
    tcpConnection->Disconnect(false);
    tcpConnection->Release();
    tcpConnection = nullptr;
  }
  tcpManager->Release();
}

void GenericConnection::dropConnection() {
  if (tcpConnection) {
    tcpConnection->SetHandler(nullptr);
    tcpConnection->Release();
    tcpConnection = nullptr;
  }
  connected = false;
  state = kIdle;
}

void GenericConnection::process() {
  std::uint64_t nowMs = Clock::getCurTime();
  switch (state) {
    case kIdle:
      if (!retry.ready(nowMs)) break;
      currentHost = targetHost;
      currentPort = targetPort;
      tcpConnection = tcpManager->EstablishConnection(currentHost.c_str(), static_cast<unsigned short>(currentPort), 0);
      if (tcpConnection) {
        tcpConnection->SetHandler(this);
        state = kConnecting;
        connectDeadline = nowSeconds() + connectTimeout;
      } else {
        retry.failed(nowMs);
      }
      break;
    case kConnecting:
      if (tcpConnection && tcpConnection->IsConnected()) {
        state = kConnected;
        retry.succeeded();
        core->OnConnect(currentHost.c_str(), currentPort);
        connected = true;
      } else if (!tcpConnection || tcpConnection->IsClosed()) {
        // The socket could not even be started: an attempt that failed.
        dropConnection();
        retry.failed(nowMs);
      } else if (nowSeconds() > connectDeadline) {
        tcpConnection->Disconnect(true);
        dropConnection();
      }
      break;
    case kConnected:
      break;
    default:
      if (tcpConnection) tcpConnection->Disconnect(true);
      dropConnection();
      break;
  }
  tcpManager->GiveTime(5, 5, 5);
}

void GenericConnection::Send(Base::ByteStream& s) {
  if (!tcpConnection || !tcpConnection->IsConnected()) return;
  tcpConnection->Send(reinterpret_cast<const char*>(s.getBuffer()), s.getSize());
}

void GenericConnection::OnRoutePacket(TcpConnection*, const unsigned char* payload, int length) {
  if (length < 0) return;
  Base::ByteStream s(payload, static_cast<unsigned int>(length));
  Base::ByteStream::ReadIterator it = s.begin();
  short type = Base::getNumber<std::int16_t>(it);
  std::uint32_t track = Base::getNumber<std::uint32_t>(it);
  if (it.malformed()) {
    hostPrintf("Dropped a lobby message of %d bytes: shorter than its header\n", length);
    return;
  }
  if (track != 0 && track == lastTrackId) {
    hostPrintf("!!! ERROR !!! Got a duplicate track ID %u\n", track);
    return;
  }
  lastTrackId = track;
  if (track == 0) {
    core->responseCallback(type, it);
    return;
  }
  auto found = core->pending.find(track);
  if (found == core->pending.end()) return;
  GenericResponse* response = found->second;
  short expected = response->type;
  Base::ByteStream::ReadIterator whole = s.begin();
  response->unpack(whole);
  if (whole.malformed() || response->type != expected) {
    // Not an answer this request can use: it keeps waiting and ends at its
    // deadline with result 1, as if nothing had come.
    hostPrintf("Dropped a malformed lobby reply (type %d, track ID %u)\n", type, track);
    response->discardReply(expected);
    return;
  }
  core->pending.erase(found);
  --core->pendingCount;
  core->responseCallback(response);
  delete response;
}

void GenericConnection::OnTerminated(TcpConnection*) {
  bool wasConnecting = state == kConnecting;
  core->OnDisconnect(currentHost.c_str(), currentPort);
  dropConnection();
  if (wasConnecting) retry.failed(Clock::getCurTime());
}

void GenericConnection::changeHostPort(const char* host, short port) {
  if (!host || !*host) return;
  targetHost = host;
  targetPort = port;
}

void GenericConnection::disconnect() {
  if (tcpConnection) tcpConnection->Disconnect(true);
  dropConnection();
}

// ---- GenericAPICore ----------------------------------------------------

GenericAPICore::GenericAPICore(const char* host, short port, unsigned int requestTimeoutSeconds,
                               unsigned int connectTimeoutSeconds, unsigned int maxPayloadKilobytes)
    : requestTimeout(requestTimeoutSeconds) {
  connections.push_back(new GenericConnection(host, port, this, connectTimeoutSeconds, maxPayloadKilobytes));
}

GenericAPICore::GenericAPICore(const char* const* hosts, const short* ports, unsigned int count,
                               unsigned int requestTimeoutSeconds, unsigned int connectTimeoutSeconds,
                               unsigned int maxPayloadKilobytes)
    : requestTimeout(requestTimeoutSeconds) {
  for (unsigned int i = 0; i < count; ++i)
    connections.push_back(new GenericConnection(hosts[i], ports[i], this, connectTimeoutSeconds, maxPayloadKilobytes));
}

GenericAPICore::~GenericAPICore() {
  for (GenericConnection* c : connections) delete c;
  connections.clear();
  for (auto& entry : pending) delete entry.second;
  pending.clear();
  for (auto& pair : queue) {
    delete pair.first;
    delete pair.second;
  }
  queue.clear();
}

std::uint32_t GenericAPICore::submitRequest(GenericRequest* request, GenericResponse* response) {
  if (!request || !response) {
    delete request;
    delete response;
    return 0;
  }
  if (nextTrackId == 0) nextTrackId = 1;
  std::uint32_t id = nextTrackId;
  std::int64_t deadline = nowSeconds() + requestTimeout;
  request->trackId = response->trackId = id;
  request->deadline = response->deadline = deadline;
  queue.emplace_back(request, response);
  ++queuedCount;
  ++nextTrackId;
  return id;
}

void GenericAPICore::process() {
  if (!suspended) {
    while (!queue.empty() && nowSeconds() >= queue.front().first->deadline) {
      auto [request, response] = queue.front();
      queue.pop_front();
      --queuedCount;
      responseCallback(response);
      delete response;
      delete request;
    }
    while (!pending.empty() && nowSeconds() >= pending.begin()->second->deadline) {
      GenericResponse* response = pending.begin()->second;
      pending.erase(pending.begin());
      --pendingCount;
      responseCallback(response);
      delete response;
    }
    while (!queue.empty()) {
      GenericConnection* connection = getNextActiveConnection();
      if (!connection) break;
      auto [request, response] = queue.front();
      queue.pop_front();
      --queuedCount;
      Base::ByteStream s;
      request->pack(s);
      connection->Send(s);
      pending[response->trackId] = response;
      ++pendingCount;
      delete request;
    }
  }
  for (std::size_t i = 0; i < connections.size(); ++i) connections[i]->process();
}

GenericConnection* GenericAPICore::getNextActiveConnection() {
  std::size_t n = connections.size();
  for (std::size_t step = 0; step < n; ++step) {
    std::size_t index = (nextConnection + step) % n;
    if (connections[index]->isConnected()) {
      nextConnection = static_cast<std::uint32_t>((index + 1) % n);
      return connections[index];
    }
  }
  return nullptr;
}

void GenericAPICore::changeHostPort(unsigned int index, const char* host, short port) {
  if (index < connections.size()) connections[index]->changeHostPort(host, port);
}

}  // namespace GenericAPI
