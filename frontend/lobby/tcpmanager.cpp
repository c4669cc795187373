#include "frontend/lobby/tcpmanager.h"

#include <cstring>
#include <vector>

#include "frontend/core/base/vitimer.h"
#include "platform/log.h"

// ---- Clock -------------------------------------------------------------

std::uint64_t Clock::getCurTime() { return VITimer::GetTime(); }

void Clock::start() {
  if (running) return;
  startTime = getCurTime();
  running = true;
}

std::uint64_t Clock::stop() {
  if (!running) return 0;
  std::uint64_t now = getCurTime();
  std::uint64_t elapsed = now > startTime ? now - startTime : 0;
  std::uint64_t sum = std::uint64_t(accumulated) + (elapsed > kCap ? kCap : elapsed);
  accumulated = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
  running = false;
  startTime = 0;
  return elapsed;
}

std::uint32_t Clock::getElapsedSinceLastStart() const {
  if (!running) return 0;
  std::uint64_t now = getCurTime();
  std::uint64_t elapsed = now > startTime ? now - startTime : 0;
  return static_cast<std::uint32_t>(elapsed > kCap ? kCap : elapsed);
}

bool Clock::isDone(std::uint32_t ms) const {
  if (!running) return false;
  return std::uint64_t(getElapsedSinceLastStart()) + accumulated >= ms;
}

char* IPAddress::GetAddress(char* text) const {
  std::strcpy(text, "UNSUPPORTED");
  return text;
}

// ---- Send blocks -------------------------------------------------------

BlockAllocator::BlockAllocator(std::uint32_t blockSize_, std::uint32_t blocksPerRefill_)
    : blocksPerRefill(blocksPerRefill_ ? blocksPerRefill_ : 1), blockSize(blockSize_ ? blockSize_ : 1) {
  refill();
}

BlockAllocator::~BlockAllocator() {
  while (freeBlocks) {
    data_block* b = freeBlocks;
    freeBlocks = b->next;
    delete[] b->bytes;
    delete b;
  }
}

void BlockAllocator::refill() {
  for (std::uint32_t i = 0; i < blocksPerRefill; ++i) {
    auto* b = new data_block;
    b->capacity = blockSize;
    b->bytes = new unsigned char[blockSize]();
    b->next = freeBlocks;
    freeBlocks = b;
    ++freeCount;
  }
}

data_block* BlockAllocator::getBlock() {
  if (!freeBlocks) refill();
  data_block* b = freeBlocks;
  freeBlocks = b->next;
  --freeCount;
  b->next = nullptr;
  return b;
}

void BlockAllocator::returnBlock(data_block* b) {
  b->writePos = 0;
  b->readPos = 0;
  if (freeCount < blocksPerRefill) {
    b->next = freeBlocks;
    freeBlocks = b;
    ++freeCount;
  } else {
    delete[] b->bytes;
    delete b;
  }
}

namespace Base {

int BlockAllocator::sizeClass(unsigned int n) {
  if (n >= (1u << 30)) return -1;
  std::uint64_t area = 4;
  while (area < n) area *= 4;
  if (area == n) area *= 2;
  int c = 0;
  while ((std::uint64_t(1) << c) < area) ++c;
  return c;
}

void* BlockAllocator::getBlock(unsigned int n) {
  int c = sizeClass(n);
  if (c < 0) return nullptr;
  Header* h = lists[c];
  if (h) {
    lists[c] = h->next;
  } else {
    std::size_t bytes = sizeof(Header) + (std::size_t(1) << c);
    h = static_cast<Header*>(::operator new(bytes));
    std::memset(static_cast<void*>(h), 0, bytes);
    h->sizeClass = static_cast<std::uint64_t>(c);
  }
  h->next = nullptr;
  return h + 1;
}

void BlockAllocator::returnBlock(void* dataArea) {
  if (!dataArea) return;
  Header* h = static_cast<Header*>(dataArea) - 1;
  int c = static_cast<int>(h->sizeClass);
  h->next = lists[c];
  lists[c] = h;
}

BlockAllocator::~BlockAllocator() {
  for (Header*& list : lists) {
    while (list) {
      Header* h = list;
      list = h->next;
      ::operator delete(h);
    }
  }
}

}  // namespace Base

// ---- TcpManager --------------------------------------------------------

TcpManager::TcpManager(const TcpParams& params_)
    : params(params_), blockAllocator(params_.blockSize, params_.blocksPerRefill) {}

TcpManager::~TcpManager() {
  // Connections that outlive the manager are closed now, without a
  // notification, and cut loose from it and from its block pool.
  while (connections) {
    TcpConnection* c = connections;
    c->AddRef();
    c->close(false);
    c->manager = nullptr;
    c->blockAllocator = nullptr;
    c->Release();
  }
}

void TcpManager::Release() {
  if (--refCount == 0) delete this;
}

TcpConnection* TcpManager::EstablishConnection(const char* host, unsigned short port, unsigned int timeoutMs) {
  if (listening || connectionCount >= params.maxConnections) return nullptr;
  if (params.maxPayload == 0) {
    hostPrint("TcpManager: a payload limit of 0 is refused\n");
    return nullptr;
  }
  std::uint64_t now = Clock::getCurTime();
  if (!lookupRetry.ready(now)) return nullptr;
  HostInetAddress address{};
  if (!host || hostResolve(host, 2000, 1, &address) != 0) {
    hostPrint("DNS lookup failed\n");
    lookupRetry.failed(now);
    return nullptr;
  }
  lookupRetry.succeeded();
  hostPrint("sceInetName2Address succeeded\n");
  auto* c = new TcpConnection(this, &blockAllocator, params, IPAddress(address), port, timeoutMs);
  addNewConnection(c);
  return c;
}

int TcpManager::getMaxFD() const {
  int maxId = listening ? listenSocket : -1;
  for (TcpConnection* c = connections; c; c = c->next)
    if (c->state != TcpConnection::kClosed && c->GetSocketId() > maxId) maxId = c->GetSocketId();
  return maxId + 1;
}

TcpConnection* TcpManager::getConnection(int socketId) const {
  if (socketId < 0) return nullptr;
  for (TcpConnection* c = connections; c; c = c->next)
    if (c->GetSocketId() == socketId) return c;
  return nullptr;
}

void TcpManager::addNewConnection(TcpConnection* c) {
  c->AddRef();
  c->prev = nullptr;
  c->next = connections;
  if (connections) connections->prev = c;
  connections = c;
  ++connectionCount;
}

void TcpManager::removeConnection(TcpConnection* c) {
  if (c->removed) return;
  c->removed = true;
  if (c->prev) c->prev->next = c->next;
  else if (connections == c) connections = c->next;
  if (c->next) c->next->prev = c->prev;
  c->next = nullptr;
  c->prev = nullptr;
  --connectionCount;
  c->Release();
}

int TcpManager::GiveTime(unsigned int acceptMs, unsigned int sendMs, unsigned int recvMs) {
  if (!acceptMs && !sendMs && !recvMs) return 0;
  AddRef();
  bool receivedAny = false;

  if (sendMs && connections) {
    TcpConnection* c = connections;
    c->AddRef();
    while (c) {
      TcpConnection* following = c->next;
      if (following) following->AddRef();
      switch (c->state) {
        case TcpConnection::kConnected: {
          Clock clock;
          clock.start();
          while (c->processOutgoing() == 0 && !clock.isDone(sendMs)) {
          }
          break;
        }
        case TcpConnection::kConnecting:
          c->finishConnect();
          break;
        default:
          removeConnection(c);
          break;
      }
      c->Release();
      c = following;
    }
  }

  if ((listening && acceptMs) || (connections && recvMs)) {
    std::vector<HostPollEntry> entries;
    if (listening) entries.push_back(HostPollEntry{listenSocket, kHostPollRead, 0});
    for (TcpConnection* c = connections; c; c = c->next)
      if (c->GetSocketId() >= 0) entries.push_back(HostPollEntry{c->GetSocketId(), kHostPollRead, 0});
    int seen = entries.empty() ? 0 : hostSockPoll(entries.data(), static_cast<int>(entries.size()), 0);
    for (std::size_t i = 0; seen > 0 && i < entries.size(); ++i) {
      const HostPollEntry& e = entries[i];
      TcpConnection* c = getConnection(e.id);
      if (!c) continue;
      if (e.happened & kHostPollRead) {
        c->AddRef();
        Clock clock;
        clock.start();
        int r;
        do {
          r = c->processIncoming();
          if (r >= 0) receivedAny = true;
        } while (r == 0 && !clock.isDone(recvMs));
        c->Release();
      } else if (e.happened & kHostPollHangUp) {
        hostPrint("!!Disconnect\n");
        c->Disconnect(true);
      }
    }
  }

  Release();
  return receivedAny ? 1 : 0;
}

// ---- TcpConnection -----------------------------------------------------

TcpConnection::TcpConnection(TcpManager* manager_, BlockAllocator* allocator, const TcpManager::TcpParams& params_,
                             const IPAddress& address_, int port_, unsigned int timeoutMs)
    : manager(manager_),
      address(address_),
      port(port_),
      blockAllocator(allocator),
      params(params_),
      connectTimeout(timeoutMs) {
  connectClock.start();
  if (params.maxPayload == 0) {
    hostPrint("TcpManager: a payload limit of 0 is refused\n");
    state = kClosed;
    return;
  }
  recvBuffer = new unsigned char[params.maxPayload];
  socket = new VITCPSocket2(address.get(), port);
  state = socket->Open() < 0 ? kClosed : kConnecting;
}

TcpConnection::~TcpConnection() {
  delete[] recvBuffer;
  if (socket) {
    socket->Close();
    delete socket;
  }
  returnQueuedBlocks();
}

void TcpConnection::Release() {
  if (--refCount > 0) return;
  if (state != kClosed) shutDown(false);
  delete this;
}

void TcpConnection::returnQueuedBlocks() {
  while (sendHead) {
    data_block* b = sendHead;
    sendHead = b->next;
    if (blockAllocator) {
      blockAllocator->returnBlock(b);
    } else {
      delete[] b->bytes;
      delete b;
    }
  }
  sendTail = nullptr;
}

std::uint64_t TcpConnection::QueuedBytes() const {
  std::uint64_t n = 0;
  for (data_block* b = sendHead; b; b = b->next) n += b->writePos - b->readPos;
  return n;
}

int TcpConnection::Send(const char* payload, unsigned int n) {
  if (state == kClosed || !blockAllocator) return 2;
  if (n > 0xFFFFFFFFu - 4) return 2;
  std::uint32_t length = n + 4;
  const unsigned char header[4] = {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                                   static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
  auto write = [this](const unsigned char* bytes, std::uint32_t count) {
    while (count) {
      if (!sendTail) {
        sendHead = sendTail = blockAllocator->getBlock();
      } else if (sendTail->writePos == sendTail->capacity) {
        data_block* b = blockAllocator->getBlock();
        sendTail->next = b;
        sendTail = b;
      }
      std::uint32_t room = sendTail->capacity - sendTail->writePos;
      std::uint32_t take = count < room ? count : room;
      std::memcpy(sendTail->bytes + sendTail->writePos, bytes, take);
      sendTail->writePos += take;
      bytes += take;
      count -= take;
    }
  };
  write(header, 4);
  write(reinterpret_cast<const unsigned char*>(payload), n);
  return 0;
}

int TcpConnection::processOutgoing() {
  if (state != kConnected || !sendHead) return 1;
  data_block* b = sendHead;
  int offered = static_cast<int>(b->writePos - b->readPos);
  int taken = offered ? socket->Send(reinterpret_cast<const char*>(b->bytes + b->readPos), offered, nullptr, 0) : 0;
  if (taken < 0) {
    if (taken == kHostSockWouldBlock || taken == kHostSockInterrupted || taken == kHostSockNoBuffers) return 1;
    close(true);
    return -1;
  }
  if (taken < offered) {
    b->readPos += static_cast<std::uint32_t>(taken);
    return 1;
  }
  sendHead = b->next;
  if (!sendHead) sendTail = nullptr;
  blockAllocator->returnBlock(b);
  return 0;
}

int TcpConnection::translateRecvSocketEror(int error) {
  switch (error) {
    case kHostSockInterrupted:
    case kHostSockWouldBlock:
    case kHostSockNoBuffers:
    case kHostSockTimedOut:
      return 0;
    default:
      close(true);
      return 1;
  }
}

int TcpConnection::processIncoming() {
  if (state != kConnected) return 1;
  if (received < 4) {
    unsigned char* header = reinterpret_cast<unsigned char*>(&frameLength);
    int r = socket->Recv(reinterpret_cast<char*>(header + received), static_cast<int>(4 - received), nullptr, 0);
    if (r == 0) return 1;
    if (r < 0) return translateRecvSocketEror(r) ? -1 : 1;
    received += static_cast<std::uint32_t>(r);
    if (received < 4) return 1;
    frameLength = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                  (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
    if (frameLength == 4) {
      received = 0;
      frameLength = 0;
      return 0;
    }
    if (frameLength < 4 || frameLength - 4 > params.maxPayload) {
      close(true);
      return -1;
    }
  }
  std::uint32_t have = received - 4;
  std::uint32_t missing = frameLength - 4 - have;
  int want = static_cast<int>(missing < 1024 ? missing : 1024);
  int r = socket->Recv(reinterpret_cast<char*>(recvBuffer + have), want, nullptr, 0);
  if (r == 0) return 1;
  if (r < 0) return translateRecvSocketEror(r) ? -1 : 1;
  received += static_cast<std::uint32_t>(r);
  if (received < frameLength) return 1;
  std::uint32_t length = frameLength - 4;
  received = 0;
  frameLength = 0;
  if (!handler) return 0;
  AddRef();
  handler->OnRoutePacket(this, recvBuffer, static_cast<int>(length));
  int result = state == kClosed ? -1 : 0;
  Release();
  return result;
}

int TcpConnection::finishConnect() {
  if (state != kConnecting) return state == kConnected ? 1 : -1;
  AddRef();
  int status = socket ? socket->CheckPendingConnection() : -1;
  int result = 0;
  if (status == 0) {
    state = kConnected;
    result = 1;
  } else if (status < 0) {
    // The connect ended without a connection (refused, unreachable): the
    // owner learns it now rather than at its time-out.
    close(true);
    result = -1;
  } else if (connectTimeout && connectClock.isDone(connectTimeout)) {
    close(false);
    result = -1;
  }
  if (result == 1 && manager && manager->handler) manager->handler->OnConnected(this);
  Release();
  return result;
}

void TcpConnection::Disconnect(bool notify) { close(notify); }

void TcpConnection::close(bool notify) {
  if (state == kClosed && !socket) {
    // Closed before (or born closed): only make sure it left the list.
    if (!removed && manager) manager->removeConnection(this);
    return;
  }
  // Held while closing: the list's reference and the handler's may go.
  ++refCount;
  shutDown(notify);
  if (--refCount == 0) delete this;
}

void TcpConnection::shutDown(bool notify) {
  state = kClosed;
  if (!removed && manager) manager->removeConnection(this);
  if (socket) {
    socket->Close();
    delete socket;
    socket = nullptr;
  }
  // A closed connection sends nothing more; its blocks go back at once.
  returnQueuedBlocks();
  if (notify && handler) handler->OnTerminated(this);
}
