// Length-framed, non-blocking TCP connections driven by one polling call a
// frame. A frame is a big-endian u32 length that counts itself, then the
// payload (one lobby message); length 4 is a keep-alive and lengths 0 to 3
// are invalid. Outgoing frames wait in fixed-size blocks until the socket
// takes them; incoming bytes are assembled into whole frames for the
// connection's handler.
#pragma once

#include <cstdint>

#include "frontend/lobby/backoff.h"
#include "frontend/lobby/visocket.h"

class TcpConnection;
class TcpManager;

// A stopwatch in milliseconds of the front end's clock. Elapsed times are
// capped at 2,000,000,000.
class Clock {
 public:
  static constexpr std::uint64_t kCap = 2000000000u;
  Clock() = default;
  void reset() {
    startTime = 0;
    accumulated = 0;
    running = false;
  }
  static std::uint64_t getCurTime();
  void start();
  std::uint64_t stop();
  std::uint32_t getElapsedSinceLastStart() const;
  bool isDone(std::uint32_t ms) const;
  bool isRunning() const { return running; }

 private:
  std::uint64_t startTime = 0;
  std::uint32_t accumulated = 0;
  // Kept apart from startTime: the clock may read 0 when a stopwatch starts.
  bool running = false;
};

// A peer's 16-byte platform address.
class IPAddress {
 public:
  IPAddress() = default;
  explicit IPAddress(const HostInetAddress& a) : address(a) {}
  const HostInetAddress& get() const { return address; }
  char* GetAddress(char* text) const;

 private:
  HostInetAddress address{};
};

// One send block.
struct data_block {
  std::uint32_t writePos = 0;
  std::uint32_t readPos = 0;
  std::uint32_t capacity = 0;
  unsigned char* bytes = nullptr;
  data_block* next = nullptr;
};

// The pool of send blocks: refilled `blocksPerRefill` at a time and keeping
// at most that many free.
class BlockAllocator {
 public:
  BlockAllocator(std::uint32_t blockSize, std::uint32_t blocksPerRefill);
  ~BlockAllocator();
  BlockAllocator(const BlockAllocator&) = delete;
  BlockAllocator& operator=(const BlockAllocator&) = delete;
  data_block* getBlock();
  void returnBlock(data_block* block);
  std::uint32_t getFreeCount() const { return freeCount; }

 private:
  void refill();
  data_block* freeBlocks = nullptr;
  std::uint32_t blocksPerRefill;
  std::uint32_t blockSize;
  std::uint32_t freeCount = 0;
};

namespace Base {

// A pool of blocks in power-of-two size classes (the data area of a block
// is the smallest power of four at least the size asked for, doubled when
// the size is itself a power of four; at least 4 bytes).
class BlockAllocator {
 public:
  static constexpr int kClasses = 31;
  BlockAllocator() = default;
  ~BlockAllocator();
  BlockAllocator(const BlockAllocator&) = delete;
  BlockAllocator& operator=(const BlockAllocator&) = delete;
  // Sizes of 2^30 bytes or more are refused (null).
  void* getBlock(unsigned int n);
  void returnBlock(void* dataArea);
  static int sizeClass(unsigned int n);

 private:
  struct Header {
    Header* next;
    std::uint64_t sizeClass;
  };
  Header* lists[kClasses] = {};
};

}  // namespace Base

class TcpConnectionHandler {
 public:
  virtual void OnRoutePacket(TcpConnection* connection, const unsigned char* payload, int length) = 0;
  virtual void OnTerminated(TcpConnection* connection) = 0;
  virtual ~TcpConnectionHandler() = default;
};

class TcpManagerHandler {
 public:
  virtual void OnConnected(TcpConnection* connection) = 0;
  virtual ~TcpManagerHandler() = default;
};

class TcpManager {
 public:
  struct TcpParams {
    std::uint32_t maxConnections = 10;
    std::uint32_t blockSize = 8192;
    std::uint32_t blocksPerRefill = 16;
    // Largest accepted payload in bytes. 0 (no limit) is refused: a peer
    // could otherwise make the receiver allocate up to 4 GB for one frame.
    std::uint32_t maxPayload = 1024;
  };

  // How long a failed name lookup blocks further lookups of this manager:
  // doubling from the first wait up to the cap, reset by a success.
  static constexpr std::uint32_t kLookupRetryFirstMs = 1000;
  static constexpr std::uint32_t kLookupRetryCapMs = 60000;

  explicit TcpManager(const TcpParams& params);
  void AddRef() { ++refCount; }
  void Release();
  void SetHandler(TcpManagerHandler* h) { handler = h; }

  // A new connection (one reference for the caller) that has started
  // connecting, or null.
  TcpConnection* EstablishConnection(const char* host, unsigned short port, unsigned int timeoutMs);
  // One pass of sending, connect completion and receiving; 1 when at least
  // one receive step made progress.
  int GiveTime(unsigned int acceptMs, unsigned int sendMs, unsigned int recvMs);

  // This build has no server mode.
  int BindAsServer() { return 0; }
  int acceptClient() { return 0; }

  int getMaxFD() const;
  TcpConnection* getConnection(int socketId) const;
  void addNewConnection(TcpConnection* connection);
  void removeConnection(TcpConnection* connection);
  std::uint32_t getConnectionCount() const { return connectionCount; }
  const TcpParams& getParams() const { return params; }

 private:
  friend class TcpConnection;
  ~TcpManager();

  TcpManagerHandler* handler = nullptr;
  TcpParams params;
  int refCount = 1;
  TcpConnection* connections = nullptr;
  std::uint32_t connectionCount = 0;
  int listenSocket = -1;
  int listening = 0;
  BlockAllocator blockAllocator;
  Base::RetryBackoff lookupRetry{kLookupRetryFirstMs, kLookupRetryCapMs};
};

class TcpConnection {
 public:
  enum State { kConnecting = 0, kConnected = 1, kClosed = 2 };

  TcpConnection(TcpManager* manager, BlockAllocator* allocator, const TcpManager::TcpParams& params,
                const IPAddress& address, int port, unsigned int timeoutMs);

  // Queues one frame; 2 when the connection is closed (nothing queued).
  int Send(const char* payload, unsigned int n);
  // 1 nothing more to do now, 0 progress, -1 the connection closed.
  int processOutgoing();
  int processIncoming();
  // 1 connected, 0 still pending, -1 closed (failed or timed out).
  int finishConnect();
  void Disconnect(bool notify);
  // 0 when a failed receive may be retried later; otherwise closes the
  // connection with notification and answers 1.
  int translateRecvSocketEror(int error);

  void AddRef() { ++refCount; }
  void Release();

  void SetHandler(TcpConnectionHandler* h) { handler = h; }
  TcpConnectionHandler* GetHandler() const { return handler; }
  int GetState() const { return state; }
  bool IsConnected() const { return state == kConnected; }
  bool IsClosed() const { return state == kClosed; }
  int GetSocketId() const { return socket ? socket->GetSocketId() : -1; }
  const IPAddress& GetAddress() const { return address; }
  int GetPort() const { return port; }
  // Bytes queued and not yet taken by the socket.
  std::uint64_t QueuedBytes() const;

 private:
  friend class TcpManager;
  ~TcpConnection();
  void close(bool notify);
  void shutDown(bool notify);
  void returnQueuedBlocks();

  TcpConnection* next = nullptr;
  TcpConnection* prev = nullptr;
  VITCPSocket2* socket = nullptr;
  TcpManager* manager;
  int state = kConnecting;
  TcpConnectionHandler* handler = nullptr;
  IPAddress address;
  int port;
  int refCount = 1;
  BlockAllocator* blockAllocator;
  data_block* sendHead = nullptr;
  data_block* sendTail = nullptr;
  std::uint32_t received = 0;
  std::uint32_t frameLength = 0;
  TcpManager::TcpParams params;
  unsigned char* recvBuffer = nullptr;
  unsigned int connectTimeout;
  Clock connectClock;
  bool removed = false;
};
