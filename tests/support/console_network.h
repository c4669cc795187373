// The network between consoles that share one test process, each on its own
// loopback address (hostSetOwnAddress): a block 127.a.b.0/24 per test, a
// seeded impairment (loss, duplication, reordering) of every datagram the
// consoles send, and address and port translations that put consoles behind
// one "public" address. Nothing moves between steps: held datagrams go out
// and translated ones come in only when the test calls step(), so a run on
// the consoles' virtual clocks gives the same result every time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/net/hostsock.h"
#include "platform/net/net_impair.h"

class ConsoleNetwork {
 public:
  // A fresh 127.a.b.0/24 block for this test (a and b from the process id
  // and a counter, so runs side by side never share one).
  ConsoleNetwork();
  ~ConsoleNetwork();
  ConsoleNetwork(const ConsoleNetwork&) = delete;
  ConsoleNetwork& operator=(const ConsoleNetwork&) = delete;

  // Host n of the block, and its dotted text.
  HostInetAddress at(int n) const;
  std::string text(int n) const;
  // The lobby and discovery host, and a translation's public address.
  static constexpr int kLobbyHost = 254;
  static constexpr int kTranslationHost = 100;

  // Every datagram the consoles send from now on.
  void setImpairment(const HostNetImpairment& impairment, std::uint64_t seed);
  const HostNetImpairer::Stats& impairmentStats() const { return impairer.stats(); }

  // Puts these hosts of the block behind one translation at the public
  // host: what they send beyond it leaves from a port of the public address
  // kept per inside address and port (the same one for every destination);
  // what comes back to that port is handed to the inside socket. A
  // datagram from inside to the public address itself turns back in.
  void translate(int publicHost, const std::vector<int>& insideHosts);
  // The translation forgets an inside host's ports: its next datagram
  // leaves from a new port.
  void renumber(int insideHost);

  // Advances the network's clock: held datagrams that are due go out, and
  // datagrams that reached a translation's public ports are handed in.
  void step(std::uint32_t ms);
  // Datagrams taken from the consoles so far.
  std::uint64_t datagrams() const { return sent; }

 private:
  struct Mapping {
    int insideSocket;
    int outsideFd;
    int outsidePort;
  };
  struct Translation {
    HostInetAddress publicAddress;
    std::vector<HostInetAddress> inside;
    // By inside address bytes and port.
    std::map<std::pair<std::uint32_t, int>, Mapping> mappings;
  };
  struct Held {
    std::uint64_t due;
    bool inject;  // into a socket of this process rather than sent
    int socket;   // the sending fd, or the socket injected into
    HostInetAddress address;  // destination, or source when injected
    int port;
    std::vector<std::uint8_t> bytes;
  };

  bool take(int id, const HostInetAddress& to, int port, const void* data, int length);
  Translation* insideOf(const HostInetAddress& address);
  Mapping* mappingFor(Translation& t, const HostInetAddress& address, int port, int socket);
  // Through the impairment: now, later, twice or never.
  void deliver(bool inject, int socket, const HostInetAddress& address, int port, const std::uint8_t* data,
               int length);
  void release(const Held& h);

  std::uint8_t a = 0, b = 0;
  HostNetImpairer impairer;
  bool impaired = false;
  std::vector<Translation> translations;
  std::vector<Held> held;
  std::uint64_t clockMs = 0;
  std::uint64_t sent = 0;
};
