// The host's network stack: what the console's network library does for the
// datagram transport's socket layer (bringing the network up, this machine's
// address and name, name lookups, and UDP, ICMP and TCP connections).
//
// Two stacks serve behind one interface: real sockets (the default) and any
// stack a test installs with hostNetSetStack, such as the in-memory wire of
// platform/net/net_wire.h.
#pragma once

#include <cstdint>

#include "platform/net/hostsock.h"

// Results of the stack: 0 or more for success, these codes for failure.
enum : int {
  HOST_NET_TIMEOUT = -500,  // nothing arrived (or could be sent) in time
  HOST_NET_ABORT = -501,
  HOST_NET_BUSY = -502,
  HOST_NET_LINK_DOWN = -503,
  HOST_NET_NO_RESOURCES = -504,
  HOST_NET_LOCAL_UNSPECIFIED = -505,
  HOST_NET_FOREIGN_UNSPECIFIED = -506,
  HOST_NET_ALREADY_EXISTS = -507,
  HOST_NET_NO_CONNECTION = -508,
  HOST_NET_CLOSING = -509,
  HOST_NET_RESET = -510,
  HOST_NET_REFUSED = -511,  // a peer's port refused an earlier datagram
  HOST_NET_INVALID_ARGUMENT = -512,
  HOST_NET_INVALID_CALL = -513,
  HOST_NET_NO_ROUTE = -514,
};

// Addresses are the console's 16-byte record of platform/net/hostsock.h (IPv4
// only). These helpers read and make it as a number, a.b.c.d being
// (a << 24) | (b << 16) | (c << 8) | d.
inline uint32_t hostNetIp(const HostInetAddress& addr) {
  return (uint32_t(addr.bytes[0]) << 24) | (uint32_t(addr.bytes[1]) << 16) |
         (uint32_t(addr.bytes[2]) << 8) | addr.bytes[3];
}
inline HostInetAddress hostNetFromIp(uint32_t ip) {
  return hostInetAddressV4(uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8), uint8_t(ip));
}
inline bool hostNetIsLoopback(const HostInetAddress& addr) { return addr.bytes[0] == 127; }

enum HostNetKind : int {
  HOST_NET_UDP = 0,
  HOST_NET_ICMP = 1,          // receives whole IPv4 packets carrying ICMP
  HOST_NET_TCP_CONNECT = 2,
  HOST_NET_TCP_LISTEN = 3,
};

class HostNetStack {
 public:
  virtual ~HostNetStack() = default;

  // Brings the stack up (0) and down again.
  virtual int init() = 0;
  virtual void term() = 0;
  // This machine's interface address, waiting until it has one.
  virtual int interfaceAddress(HostInetAddress* out) = 0;
  // Dotted text (0, or negative when it does not fit).
  virtual int addressToText(HostInetAddress addr, char* text, int size) = 0;
  // Reverse and forward name lookups: 0 on success.
  virtual int addressToName(HostInetAddress addr, char* name, int size) = 0;
  virtual int nameToAddress(const char* name, HostInetAddress* out) = 0;

  // Opens a connection bound to the address (0: any) and port (-1: any);
  // returns its identifier (above 0) or a negative code.
  virtual int open(HostNetKind kind, HostInetAddress local, int port) = 0;
  virtual int localAddress(int id, HostInetAddress* addr, int* port) = 0;
  virtual int close(int id) = 0;
  // Sends one datagram; the bytes sent or a negative code.
  virtual int sendTo(int id, const void* data, int length, int flags, HostInetAddress to, int port,
                     int timeout_ms) = 0;
  // Takes one datagram: its whole length (which may exceed the capacity; only
  // the capacity is copied), or a negative code (HOST_NET_TIMEOUT when
  // nothing arrived within the time-out; 0 ms does not wait).
  virtual int recvFrom(int id, void* buffer, int capacity, int* flags, HostInetAddress* from,
                       int* port, int timeout_ms) = 0;
  virtual int recv(int id, void* buffer, int capacity, int timeout_ms) = 0;
  // Ends a receive that is waiting on the connection at once.
  virtual void interrupt(int id) = 0;
  // True when datagrams move only when the caller acts (no socket threads
  // are needed, and none may run).
  virtual bool runsInline() const = 0;
};

// The stack in use (real sockets unless a test installed another).
HostNetStack& hostNet();
// Installs a stack; null restores the real sockets. Returns the previous one.
HostNetStack* hostNetSetStack(HostNetStack* stack);

// The real stack's interface address: null picks the first non-loopback IPv4
// interface that is up (127.0.0.1 when there is none).
void hostNetSetInterfaceAddress(const HostInetAddress* addr);
