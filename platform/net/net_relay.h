// The relay that simulates a slow network path for the socket layer.
//
// A sender that wants a datagram delayed sends it to the relay with an
// 8-byte trailer: the real destination's address bytes a, b, c, d, its port
// (most significant byte first), the delay in units of 32 ms, and 0. After
// the delay the relay sends the datagram on, from its own address, with the
// trailer replaced by the real source's address bytes and port (most
// significant byte first) and two zero bytes.
//
// A relay can instead join two fixed parties (setPair): each one's datagrams
// go to the other as they are, with no trailer, so that any datagram
// protocol can be put on the same impaired path.
//
// The relay binds to a loopback address only and only serves loopback
// senders and destinations: it can never be used to reach another machine.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/net/net.h"
#include "platform/net/net_impair.h"

enum { HOST_RELAY_TRAILER = 8, HOST_RELAY_DELAY_UNIT_MS = 32 };

struct HostRelayRequest {
  HostInetAddress to{};
  int port = 0;
  uint32_t delay_ms = 0;
  int payload_length = 0;  // the datagram without its trailer
};

// Reads the sender's trailer; false when the datagram is shorter than one.
bool hostRelayParse(const uint8_t* data, int length, HostRelayRequest* out);
// Writes the trailer naming the real source behind the payload.
void hostRelayMarkSource(uint8_t* trailer, HostInetAddress from, int port);

class HostNetRelay {
 public:
  HostNetRelay() = default;
  ~HostNetRelay();
  HostNetRelay(const HostNetRelay&) = delete;
  HostNetRelay& operator=(const HostNetRelay&) = delete;

  // Binds to the loopback address and port (0: any) and starts relaying.
  // 0, or a negative code (also for an address outside 127.0.0.0/8).
  int start(HostInetAddress addr = hostInetAddressV4(127, 0, 0, 1), int port = 0, uint64_t seed = 1);
  void stop();
  HostInetAddress address() const { return addr_; }
  int port() const { return port_; }

  // Further impairment applied to every datagram that passes.
  void setImpairment(const HostNetImpairment& impairment);
  // Joins two loopback parties: what one sends to the relay goes to the
  // other; datagrams from anybody else are refused. -1 outside loopback.
  int setPair(HostInetAddress a, int aPort, HostInetAddress b, int bPort);

  struct Stats {
    uint64_t relayed = 0;  // datagrams sent on
    uint64_t refused = 0;  // without a trailer, from or to outside loopback, or too many held
    uint64_t bytes_in = 0;  // bytes of the datagrams the relay took in
  };
  Stats stats() const;

 private:
  void run();

  int fd_ = -1;
  int wake_ = -1;
  HostInetAddress addr_{};
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  mutable std::mutex mutex_;
  HostNetImpairer impairer_;
  Stats stats_;
  bool paired_ = false;
  HostInetAddress pairAddr_[2]{};
  int pairPort_[2] = {0, 0};
};
