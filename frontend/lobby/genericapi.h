// The protocol-independent half of the lobby client: requests numbered with
// track identifiers, queued until a connection is up, sent, matched with
// their answers and expired after a deadline; responses and notifications
// handed to the lobby layer's callbacks. One framed connection per host is
// kept alive, reconnecting when it is down.
//
// Message header (the start of every frame's payload, little-endian):
//   request       u16 type, u32 track identifier (never 0), u32 game code
//   response      u16 type, u32 track identifier (the request's), u32 result
//   notification  u16 type, u32 track identifier 0
// Result 0 is success; 1 means no answer came in time.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frontend/lobby/backoff.h"
#include "frontend/lobby/bytestream.h"
#include "frontend/lobby/tcpmanager.h"

namespace GenericAPI {

class GenericAPICore;

class GenericMessage {
 public:
  explicit GenericMessage(short type_ = 0) : type(type_) {}
  virtual ~GenericMessage() = default;
  short type;
};

class GenericRequest {
 public:
  explicit GenericRequest(short type_) : type(type_) {}
  virtual ~GenericRequest() = default;
  // Writes the whole message, header first.
  virtual void pack(Base::ByteStream& s) = 0;

  // The request header: type, track identifier, game code.
  void putHeader(Base::ByteStream& s, std::uint32_t gameCode) const;

  short type;
  std::uint32_t trackId = 0;
  std::int64_t deadline = 0;
};

class GenericResponse {
 public:
  static constexpr std::uint32_t kNoAnswer = 1;

  GenericResponse(short type_, unsigned int result_, void* userData_)
      : type(type_), result(result_), userData(userData_) {}
  virtual ~GenericResponse() = default;
  // Reads the whole message from its start, header included. Reads are
  // bounded; the caller checks the iterator afterwards.
  virtual void unpack(Base::ByteStream::ReadIterator& it) = 0;
  // Puts the reply's own fields back as the response was constructed
  // (empty texts and lists), after a malformed reply was partly read.
  virtual void clearReply() = 0;

  // The response header: type, track identifier, result.
  void getHeader(Base::ByteStream::ReadIterator& it);
  // Forgets a reply that could not be used: the response is again as it
  // was constructed, waiting for its answer or its deadline.
  void discardReply(short constructedType);

  short type;
  std::uint32_t trackId = 0;
  std::uint32_t result;
  void* userData;
  std::int64_t deadline = 0;
};

class GenericConnection : public TcpConnectionHandler {
 public:
  enum State { kIdle = 0, kConnecting = 1, kConnected = 2 };
  static constexpr std::uint32_t kFirstTrackId = 123455;
  // Spacing of connect attempts after one failed (refused, unreachable,
  // timed out, or the name did not resolve).
  static constexpr std::uint32_t kRetryFirstMs = 1000;
  static constexpr std::uint32_t kRetryCapMs = 30000;

  GenericConnection(const char* host, short port, GenericAPICore* core, unsigned int connectTimeoutSeconds,
                    unsigned int maxPayloadKilobytes);
  ~GenericConnection() override;
  GenericConnection(const GenericConnection&) = delete;
  GenericConnection& operator=(const GenericConnection&) = delete;

  void process();
  // Queues the stream's bytes as one frame when connected; otherwise drops
  // them (the core sends only on connected connections).
  void Send(Base::ByteStream& s);
  void OnRoutePacket(TcpConnection* connection, const unsigned char* payload, int length) override;
  void OnTerminated(TcpConnection* connection) override;
  void changeHostPort(const char* host, short port);
  void disconnect();
  bool isConnected() const { return connected; }

  int getState() const { return state; }
  const std::string& getCurrentHost() const { return currentHost; }
  short getCurrentPort() const { return currentPort; }
  const std::string& getTargetHost() const { return targetHost; }
  short getTargetPort() const { return targetPort; }
  TcpConnection* getTcpConnection() const { return tcpConnection; }
  const Base::RetryBackoff& getRetry() const { return retry; }

 private:
  void dropConnection();

  bool connected = false;
  GenericAPICore* core;
  TcpManager* tcpManager;
  TcpConnection* tcpConnection = nullptr;
  std::string currentHost, targetHost;
  short currentPort, targetPort;
  std::uint32_t lastTrackId = kFirstTrackId;
  int state = kIdle;
  std::int64_t connectDeadline = 0;
  std::uint32_t connectTimeout;
  Base::RetryBackoff retry{kRetryFirstMs, kRetryCapMs};
};

class GenericAPICore {
 public:
  GenericAPICore(const char* host, short port, unsigned int requestTimeoutSeconds,
                 unsigned int connectTimeoutSeconds, unsigned int maxPayloadKilobytes);
  GenericAPICore(const char* const* hosts, const short* ports, unsigned int count,
                 unsigned int requestTimeoutSeconds, unsigned int connectTimeoutSeconds,
                 unsigned int maxPayloadKilobytes);
  // Drops every outstanding request without calling back.
  virtual ~GenericAPICore();
  GenericAPICore(const GenericAPICore&) = delete;
  GenericAPICore& operator=(const GenericAPICore&) = delete;

  // A notification, with the iterator just behind its 6 header bytes.
  virtual void responseCallback(short type, Base::ByteStream::ReadIterator& it) = 0;
  // An answered or expired request.
  virtual void responseCallback(GenericResponse* response) = 0;
  virtual void OnDisconnect(const char* host, short port) = 0;
  virtual void OnConnect(const char* host, short port) = 0;

  // Takes ownership of both; returns the track identifier given.
  std::uint32_t submitRequest(GenericRequest* request, GenericResponse* response);
  void process();
  GenericConnection* getNextActiveConnection();
  void changeHostPort(unsigned int index, const char* host, short port);
  bool suspendProcessing() {
    suspended = true;
    return true;
  }
  void resumeProcessing() { suspended = false; }

  std::uint32_t getQueuedCount() const { return queuedCount; }
  std::uint32_t getPendingCount() const { return pendingCount; }
  bool isPending(std::uint32_t trackId) const { return pending.count(trackId) != 0; }
  GenericConnection* getConnection(unsigned int index) const {
    return index < connections.size() ? connections[index] : nullptr;
  }
  // Sets the next identifier to hand out (0 is skipped when handed out).
  void setNextTrackId(std::uint32_t id) { nextTrackId = id; }

 private:
  friend class GenericConnection;

  std::vector<GenericConnection*> connections;
  std::map<std::uint32_t, GenericResponse*> pending;
  std::deque<std::pair<GenericRequest*, GenericResponse*>> queue;
  std::uint32_t nextTrackId = 0;
  std::uint32_t queuedCount = 0;
  std::uint32_t pendingCount = 0;
  std::uint32_t requestTimeout;
  bool suspended = false;
  std::uint32_t nextConnection = 0;
};

}  // namespace GenericAPI
