// The host's network sockets: non-blocking TCP client sockets and UDP
// sockets over IPv4, a poll that never has to wait, a name resolver with a
// deadline (behind a seam that tests replace) and the console's own address.
//
// Socket ids are small non-negative integers; every failure is one of the
// negative results below, so callers can tell a retry-later condition from a
// dead connection without looking at the host's error numbers.
#pragma once

#include <cstdint>
#include <functional>

// The console's 16-byte address record. Only IPv4 is used: the four bytes of
// the address in network order (bytes[0] is the first number of the dotted
// text), the rest zero. Two addresses are the same when all 16 bytes are.
struct HostInetAddress {
  std::uint8_t bytes[16];
};
static_assert(sizeof(HostInetAddress) == 16, "the address record is 16 bytes");

HostInetAddress hostInetAddressV4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
bool hostInetAddressEqual(const HostInetAddress& x, const HostInetAddress& y);

// Results of socket calls. Values are far from -1 so that a caller's own
// "no socket" (-1) never reads as one of these.
enum : int {
  kHostSockWouldBlock = -100,    // nothing can move now; try again later
  kHostSockInterrupted = -101,   // the call was interrupted; try again
  kHostSockNoBuffers = -102,     // the host is short of buffer space; try again
  kHostSockTimedOut = -103,      // the peer stopped answering
  kHostSockReset = -104,         // the peer reset the connection
  kHostSockRefused = -105,       // nothing listens at the peer's port
  kHostSockClosed = -106,        // the peer closed its end (end of stream)
  kHostSockUnreachable = -107,   // no route to the peer
  kHostSockBadSocket = -108,     // not an open socket of this layer
  kHostSockInUse = -109,         // the local port is taken
  kHostSockFailed = -110,        // any other failure
  kHostSockLookupFailed = -111,  // the name does not resolve
  kHostSockLookupTimedOut = -112 // the resolver did not answer before the deadline
};

// Poll conditions (bits of HostPollEntry::wanted and ::happened).
enum : unsigned short {
  kHostPollRead = 1,    // bytes (or a datagram) wait to be received
  kHostPollWrite = 2,   // a send can take bytes; a pending connect has ended
  kHostPollHangUp = 4,  // the peer is gone: reset, closed, or the socket failed
};

struct HostPollEntry {
  int id;
  unsigned short wanted;
  unsigned short happened;
};

// The console's own address. Once set, every socket this layer opens is
// bound to it and hostLocalAddress reports it, so that several consoles can
// share one host, each on its own loopback address. Null clears it: sockets
// bind to every interface and the first non-loopback IPv4 is reported.
void hostSetOwnAddress(const HostInetAddress* address);
// The address set, when one is (false otherwise).
bool hostOwnAddress(HostInetAddress* out);

// Starts a connect to `to`:`port` from any local port without waiting.
// Returns the new socket's id, or a failure (the socket is then closed).
int hostTcpConnect(const HostInetAddress& to, int port);

// Whether the connect of a TCP socket has ended, without waiting:
// 1 still pending, 0 connected, or the failure that ended it.
int hostTcpConnectStatus(int id);

// Opens a UDP socket bound to `localPort` on the own address, or on every
// interface when none is set (0: any port).
int hostUdpOpen(int localPort);

// The local port a socket is bound to, or a failure.
int hostSockLocalPort(int id);

// Moves bytes on a connected TCP socket. Returns how many bytes the host
// took or delivered (at least 1), or a failure; a receive on a connection
// that the peer closed gives kHostSockClosed.
int hostSockSend(int id, const void* data, int length);
int hostSockRecv(int id, void* data, int length);

// One datagram each way. The receive fills `from` and `fromPort` when a
// datagram came; it returns its length or a failure.
int hostUdpSendTo(int id, const HostInetAddress& to, int port, const void* data, int length);
int hostUdpRecvFrom(int id, HostInetAddress* from, int* fromPort, void* data, int length);

// A network a test puts between consoles of one process (address and port
// translation, loss, duplication, reordering): the hook sees every datagram
// a UDP socket sends and answers true when it took it over; it may send it
// on itself with hostUdpSendToDirect, which the hook never sees. Datagrams
// injected into a socket are received before the host's, with the source
// given. Setting an empty hook removes it; the old one is returned.
using HostDatagramSendHook = std::function<bool(int id, const HostInetAddress& to, int port, const void* data,
                                               int length)>;
HostDatagramSendHook hostSetDatagramSendHook(HostDatagramSendHook hook);
int hostUdpSendToDirect(int id, const HostInetAddress& to, int port, const void* data, int length);
// 0, or a failure for a length outside 0..65507 or a socket not open.
int hostUdpInject(int id, const HostInetAddress& from, int fromPort, const void* data, int length);

// Closes a socket at once (pending bytes are not waited for). 0 or a failure.
int hostSockClose(int id);

// Polls sockets. `waitMs` 0 returns at once; a positive value waits at most
// that long for a condition. Each entry's `happened` gets the conditions
// seen; kHostPollRead is reported only when there is something to read, so a
// peer that closed with nothing left unread shows as kHostPollHangUp alone.
// Returns the number of entries with a condition, or a failure.
int hostSockPoll(HostPollEntry* entries, int count, int waitMs);

// Resolves a host name or dotted address. The resolver is given the
// deadline in milliseconds and answers 0 with `out` filled, or a failure.
using HostResolver = std::function<int(const char* name, unsigned timeoutMs, HostInetAddress* out)>;

// Replaces the resolver (an empty one restores the host's); returns the old.
HostResolver hostSetResolver(HostResolver resolver);

// Asks the resolver, once plus `retries` more times while it fails.
// `out` is cleared first and stays all zero on failure.
int hostResolve(const char* name, unsigned timeoutMs, int retries, HostInetAddress* out);

// The console's own address on its network interface: the first IPv4
// interface that is up and not the loopback, else 127.0.0.1. 0 or a failure.
int hostLocalAddress(HostInetAddress* out);

// Writes the address as dotted text ("%d.%d.%d.%d") into `text` of `size`
// bytes, always terminated. Returns 0, or a failure when it does not fit.
int hostAddressToText(const HostInetAddress& address, char* text, int size);
