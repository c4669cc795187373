#include "frontend/lobby/visocket.h"

#include <cstring>

#include "platform/log.h"

namespace {

char* copyText(const char* text) {
  if (!text) return nullptr;
  std::size_t n = std::strlen(text);
  char* out = new char[n + 1];
  std::memcpy(out, text, n + 1);
  return out;
}

}  // namespace

VITCPSocket2::VITCPSocket2(const char* server_, int port_) : server(copyText(server_)), port(port_) {
  hostPrintf("TCPSocket <%s:%i>\n", server_ ? server_ : "", port_);
}

VITCPSocket2::VITCPSocket2(const HostInetAddress& address, int port_)
    : port(port_), remoteAddress(address), haveAddress(1) {}

VITCPSocket2::VITCPSocket2() = default;

VITCPSocket2::~VITCPSocket2() { delete[] server; }

void VITCPSocket2::SetServer(const char* s) {
  if (s == server) return;
  char* copy = copyText(s);
  delete[] server;
  server = copy;
}

int VITCPSocket2::Open() {
  hostPrint("Socket open\n");
  hostPrint("Socket open 2\n");
  HostInetAddress to = remoteAddress;
  if (!haveAddress) {
    if (!server || hostResolve(server, 5000, 1, &to) != 0) {
      hostPrint("DNS lookup failed\n");
      return -2;
    }
  }
  hostPrint("Socket open 3\n");
  int id = hostTcpConnect(to, port);
  hostPrint("Socket open 4\n");
  if (id < 0) {
    hostPrint("sceInetOpen failed\n");
    return -3;
  }
  socketId = id;
  hostPrint("Socket opened succesfully\n");
  hostPrint("Socket open 6\n");
  connected = 1;
  return 0;
}

int VITCPSocket2::CheckPendingConnection() {
  if (socketId < 0) return -1;
  int status = hostTcpConnectStatus(socketId);
  if (status == kHostSockWouldBlock || status == kHostSockInterrupted) return 1;
  return status;
}

int VITCPSocket2::Send(const char* bytes, int length, int* /*flags*/, int /*waitMs*/) {
  if (socketId < 0) return -1;
  hostPrint("In send\n");
  int result = hostSockSend(socketId, bytes, length);
  hostPrintf("!!Send returned %i\n", result);
  return result;
}

int VITCPSocket2::Recv(char* bytes, int length, int* /*flags*/, int /*waitMs*/) {
  if (socketId < 0) return -1;
  return hostSockRecv(socketId, bytes, length);
}

int VITCPSocket2::Close() {
  hostPrint("Socket close\n");
  if (socketId < 0) return -1;
  int result = hostSockClose(socketId);
  socketId = -1;
  connected = 0;
  return result;
}

int VITCPSocket2::Poll(HostPollEntry* entries, int count, int waitMs) {
  return hostSockPoll(entries, count, waitMs);
}

VIUDPSocket::VIUDPSocket(int localPort_) : localPort(localPort_) {}

VIUDPSocket::~VIUDPSocket() {
  Close();
  localPort = -1;
}

int VIUDPSocket::Open() {
  int id = hostUdpOpen(localPort);
  if (id < 0) {
    hostPrint("sceInetOpen failed\n");
    return -3;
  }
  socketId = id;
  return 0;
}

int VIUDPSocket::GetInetAddress(VIInetAddress* out, const char* host, int waitMs) {
  *out = VIInetAddress{};
  int result = hostResolve(host, waitMs < 0 ? 0u : static_cast<unsigned>(waitMs), 1, &out->address);
  if (result == 0) out->valid = 1;
  return result;
}

int VIUDPSocket::GetLocalAddress(VIInetAddress* out) {
  *out = VIInetAddress{};
  int result = hostLocalAddress(&out->address);
  if (result == 0) out->valid = 1;
  return result;
}

int VIUDPSocket::GetStringAddress(VIInetAddress* address, char* text) {
  int result = hostAddressToText(address->address, text, 32);
  hostPrintf("My address: %s\n", result == 0 ? text : "");
  return result;
}

int VIUDPSocket::sendLogged(const VIInetAddress& to, int port, const char* bytes, int length) {
  const std::uint8_t* a = to.address.bytes;
  hostPrintf("VIUDPSocket::SendTo(%d.%d.%d.%d) port=%d\n", a[0], a[1], a[2], a[3], port);
  return hostUdpSendTo(socketId, to.address, port, bytes, length);
}

int VIUDPSocket::SendTo(VIInetAddress to, int port, const char* bytes, int length, int* /*flags*/,
                        int /*waitMs*/) {
  if (socketId < 0) return -1;
  return sendLogged(to, port, bytes, length);
}

int VIUDPSocket::SendTo(VIInetAddress to, int port, VIInetAddress ownPublic, const char* privateHost,
                        int privatePort, const char* bytes, int length, int* /*flags*/, int /*waitMs*/) {
  if (privateHost && *privateHost && to == ownPublic) {
    VIInetAddress inside;
    int result = hostResolve(privateHost, 1000, 1, &inside.address);
    // A private name that does not resolve is not sent to: its all-zero
    // address would reach this host itself.
    if (result == 0) {
      inside.valid = 1;
      result = socketId >= 0 ? sendLogged(inside, privatePort, bytes, length) : -1;
    }
    hostPrint("Sending to internal IP\n");
    return result;
  }
  hostPrint("Sending to external IP\n");
  if (socketId < 0) return -1;
  return sendLogged(to, port, bytes, length);
}

int VIUDPSocket::SendTo(VIInetAddress to, int port, VIInetAddress ownPublic, VIInetAddress privateAddress,
                        int privatePort, const char* bytes, int length, int* /*flags*/, int /*waitMs*/) {
  bool outside = !(to == ownPublic);
  int result = -1;
  if (socketId >= 0)
    result = outside ? sendLogged(to, port, bytes, length) : sendLogged(privateAddress, privatePort, bytes, length);
  hostPrint(outside ? "Sending to external IP\n" : "Sending to internal IP\n");
  return result;
}

int VIUDPSocket::RecvFrom(VIInetAddress* from, int* port, char* bytes, int length, int* /*flags*/,
                          int /*waitMs*/) {
  if (socketId < 0) return -1;
  int result = hostUdpRecvFrom(socketId, &from->address, port, bytes, length);
  from->valid = 1;
  if (result > 0) {
    const std::uint8_t* a = from->address.bytes;
    hostPrintf("VIUDPSocket::RecvFrom(%d.%d.%d.%d) port=%d\n", a[0], a[1], a[2], a[3], port ? *port : 0);
  }
  return result;
}

int VIUDPSocket::Close() {
  hostPrint("Socket close\n");
  if (socketId < 0) return -1;
  int result = hostSockClose(socketId);
  socketId = -1;
  return result;
}
