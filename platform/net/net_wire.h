// An in-memory network for tests: a stack (platform/net/net.h) whose datagrams
// travel on a virtual clock that the test advances, through seeded
// impairment. Any number of machines can take part: a connection is bound to
// whatever address it names. Nothing moves unless the test acts, so the
// socket layer runs without its threads over it.
//
// A datagram to a UDP port where nothing is bound is dropped and reported as
// an ICMP port-unreachable packet to ICMP connections of the sender's address.
// A datagram to a /24 network's broadcast address (last octet 255) reaches
// every UDP connection on that port inside the network, the sender's included.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/net.h"
#include "platform/net/net_impair.h"

class HostWire final : public HostNetStack {
 public:
  explicit HostWire(uint64_t seed = 1);
  ~HostWire() override;
  HostWire(const HostWire&) = delete;
  HostWire& operator=(const HostWire&) = delete;

  // Makes this the stack in use until uninstall (or destruction).
  void install();
  void uninstall();

  // The virtual clock in milliseconds: the wire's own, which advance() moves,
  // or the host kernel's (platform/kernel.h) once followHostClock is set;
  // advance() then moves the kernel's clock and must be called from a game
  // thread of a kernel run.
  uint32_t now() const;
  void advance(uint32_t ms);
  void followHostClock(bool follow);
  // Milliseconds until the next datagram in flight arrives; -1 when none.
  int64_t nextArrivalIn() const;

  void setImpairment(const HostNetImpairment& impairment);
  // This machine's address for the network layer's start-up.
  void setInterfaceAddress(HostInetAddress addr);
  // Names for forward and reverse lookups.
  void addHost(const std::string& name, HostInetAddress addr);
  // Bringing the stack up, or asking for the interface address, fails while
  // set.
  void failInit(bool fail);
  void failInterfaceAddress(bool fail);
  // The next `times` sends (or the next receive) on the connection bound to
  // addr:port fail with the code.
  void failNextSend(HostInetAddress addr, int port, int code, int times = 1);
  void failNextRecv(HostInetAddress addr, int port, int code);
  // A simulation relay at addr:port inside the wire (see platform/net/net_relay.h),
  // working on the virtual clock.
  void addRelay(HostInetAddress addr, int port);

  struct Stats {
    uint64_t sent = 0, delivered = 0, unreachable = 0, relayed = 0;
  };
  Stats stats() const;
  const HostNetImpairer::Stats& impairmentStats() const { return impairer_.stats(); }
  int openConnections() const;

  // HostNetStack
  int init() override;
  void term() override;
  int interfaceAddress(HostInetAddress* out) override;
  int addressToText(HostInetAddress addr, char* text, int size) override;
  int addressToName(HostInetAddress addr, char* name, int size) override;
  int nameToAddress(const char* name, HostInetAddress* out) override;
  int open(HostNetKind kind, HostInetAddress local, int port) override;
  int localAddress(int id, HostInetAddress* addr, int* port) override;
  int close(int id) override;
  int sendTo(int id, const void* data, int length, int flags, HostInetAddress to, int port,
             int timeout_ms) override;
  int recvFrom(int id, void* buffer, int capacity, int* flags, HostInetAddress* from, int* port,
               int timeout_ms) override;
  int recv(int id, void* buffer, int capacity, int timeout_ms) override;
  void interrupt(int id) override {}
  bool runsInline() const override { return true; }

 private:
  struct Datagram {
    HostInetAddress from{};
    int fromPort = 0;
    HostInetAddress to{};
    int toPort = 0;
    std::vector<uint8_t> bytes;
  };
  struct Connection {
    HostNetKind kind;
    HostInetAddress addr{};
    int port;
    std::deque<Datagram> queue;
    int failSend = 0, failSendTimes = 0, failRecv = 0;
  };
  struct Key {
    uint32_t due;
    uint64_t seq;
    bool operator<(const Key& o) const {
      int32_t d = static_cast<int32_t>(due - o.due);
      return d != 0 ? d < 0 : seq < o.seq;
    }
  };

  void schedule(Datagram d, uint32_t delay_ms);
  void deliverDue();
  void deliver(Datagram d);
  Connection* boundAt(HostNetKind kind, HostInetAddress addr, int port);
  void reportUnreachable(const Datagram& d);
  int take(int id, void* buffer, int capacity, int* flags, HostInetAddress* from, int* port);

  mutable std::recursive_mutex mutex_;
  HostNetStack* previous_ = nullptr;
  bool installed_ = false;
  uint32_t now_ = 0;
  bool hostClock_ = false;
  uint64_t seq_ = 0;
  HostNetImpairer impairer_;
  HostInetAddress interface_ = hostInetAddressV4(127, 0, 0, 1);
  std::map<std::string, HostInetAddress> names_;
  bool failInit_ = false;
  bool failInterface_ = false;
  std::map<int, Connection> connections_;
  int nextId_ = 1;
  int nextPort_ = 49152;
  std::map<Key, Datagram> inFlight_;
  std::vector<std::pair<HostInetAddress, int>> relays_;
  Stats stats_;
};
