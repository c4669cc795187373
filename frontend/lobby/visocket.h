// The front end's two socket classes over the host's sockets: a
// non-blocking TCP client socket for the lobby's framed connections, and a
// UDP socket with name lookup, own-address queries and a send that picks a
// peer's public or private address for the peer exchange.
#pragma once

#include "platform/net/hostsock.h"

// A peer's address; `valid` is 1 once it was filled by a lookup, a query or
// a received datagram. Two addresses are equal when their 16 address bytes
// are (`valid` is not compared).
struct VIInetAddress {
  HostInetAddress address{};
  int valid = 0;
  bool operator==(const VIInetAddress& other) const { return hostInetAddressEqual(address, other.address); }
};

class VITCPSocket2 {
 public:
  VITCPSocket2(const char* server, int port);
  VITCPSocket2(const HostInetAddress& address, int port);
  VITCPSocket2();
  // Does not close the socket: owners call Close first.
  ~VITCPSocket2();
  VITCPSocket2(const VITCPSocket2&) = delete;
  VITCPSocket2& operator=(const VITCPSocket2&) = delete;

  void SetServer(const char* server);
  void SetPort(int p) { port = p; }

  // Starts the connect: 0 started (it may still be pending), -2 the name
  // does not resolve, -3 the socket could not be made or started.
  int Open();
  // 1 while the connect is pending, 0 once it has completed, or the host's
  // failure when it ended without a connection (refused, unreachable).
  int CheckPendingConnection();
  // Bytes taken or received, or a negative failure; -1 without a socket.
  int Send(const char* bytes, int length, int* flags, int waitMs);
  int Recv(char* bytes, int length, int* flags, int waitMs);
  int Close();
  int Poll(HostPollEntry* entries, int count, int waitMs);

  bool CanRead() const { return socketId >= 0; }
  bool CanWrite() const { return socketId >= 0; }
  int IsConnected() const { return connected; }
  int GetSocketId() const { return socketId; }

 private:
  char* server = nullptr;
  int port = -1;
  int connected = 0;
  int socketId = -1;
  HostInetAddress remoteAddress{};
  int haveAddress = 0;
};

class VIUDPSocket {
 public:
  explicit VIUDPSocket(int localPort);
  ~VIUDPSocket();
  VIUDPSocket(const VIUDPSocket&) = delete;
  VIUDPSocket& operator=(const VIUDPSocket&) = delete;

  void SetLocalPort(int p) { localPort = p; }
  int GetLocalPort() const { return localPort; }

  // 0 once the socket is open on the local port, -3 when it cannot be.
  int Open();
  // Clears `out`, resolves `host` (one retry); 0 and `valid` set on success.
  int GetInetAddress(VIInetAddress* out, const char* host, int waitMs);
  int GetLocalAddress(VIInetAddress* out);
  // Writes the dotted address into `text` (32 bytes) and prints it.
  int GetStringAddress(VIInetAddress* address, char* text);

  int SendTo(VIInetAddress to, int port, const char* bytes, int length, int* flags, int waitMs);
  // Sends to a peer's private address (resolved from `privateHost`) when the
  // peer's public address is this console's own, else to its public one.
  int SendTo(VIInetAddress to, int port, VIInetAddress ownPublic, const char* privateHost, int privatePort,
             const char* bytes, int length, int* flags, int waitMs);
  int SendTo(VIInetAddress to, int port, VIInetAddress ownPublic, VIInetAddress privateAddress, int privatePort,
             const char* bytes, int length, int* flags, int waitMs);
  // One datagram: its length, or a negative failure. `from` is marked
  // valid whatever the result.
  int RecvFrom(VIInetAddress* from, int* port, char* bytes, int length, int* flags, int waitMs);
  int Close();
  bool IsConnected() const { return socketId >= 0; }
  int GetSocketId() const { return socketId; }

 private:
  int sendLogged(const VIInetAddress& to, int port, const char* bytes, int length);

  int localPort;
  int socketId = -1;
};
