// This transport and ENet side by side on loopback, each through the same
// impairment relay joining its two ends: goodput of a bulk transfer of
// guaranteed messages, one-way latency of small guaranteed messages (p50,
// p99), and the bytes the relay carried per payload byte, at 0%, 1% and 5%
// loss. This transport's routes and instances have their limits raised for
// the run. The ENet half is built only where ENet is installed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "frontend/drdp/connection.h"
#include "frontend/drdp/drdp.h"
#include "frontend/drdp/endpoint.h"
#include "frontend/drdp/usocket.h"
#include "platform/net/net.h"
#include "platform/net/net_relay.h"

#ifdef HAVE_ENET
#include <enet/enet.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBulkBytes = 256 * 1024;
// Must divide kBulkBytes evenly: the send loops round a partial message up, while the waits count
// kBulkBytes / kBulkMessage, here 256.
constexpr int kBulkMessage = 1024;
constexpr int kPings = 100;
constexpr int kPingSize = 32;
constexpr int kPingGapUs = 4000;
constexpr int kTimeLimitMs = 30000;
constexpr int32 kRaisedBps = 16 << 20;

// Steady-clock microseconds, meaningful as differences. Both ends run in one process, so a time
// stamped by the sender can be subtracted from one taken at the receiver without any clock
// matching.
int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The outcome of one run. complete stays false when a run gives up early, and the other fields may
// then be unset or partial, so report() tests it before it divides by bulkSeconds.
struct Result {
  double bulkSeconds = 0;
  std::vector<double> latenciesMs;
  uint64_t wireBytes = 0;
  bool complete = false;
};

void report(benchmark::State& state, const Result& r) {
  if (!r.complete) {
    state.SkipWithError("the transfer did not complete in time");
    return;
  }
  std::vector<double> l = r.latenciesMs;
  std::sort(l.begin(), l.end());
  // Picks the sample at index q * size from the sorted list, held to the last element: with 100
  // samples, 0.50 reads l[50] and 0.99 reads l[99]. An empty list gives 0.
  auto at = [&](double q) { return l.empty() ? 0.0 : l[std::min(l.size() - 1, static_cast<size_t>(q * static_cast<double>(l.size())))]; };
  state.counters["goodput_MBps"] = kBulkBytes / r.bulkSeconds / 1e6;
  state.counters["lat_p50_ms"] = at(0.50);
  state.counters["lat_p99_ms"] = at(0.99);
  // The payload is 262144 bulk bytes plus 100 pings of 32 bytes, 265344 in all. The opening hello
  // is in neither figure, since the wire count starts after it.
  state.counters["wire_per_payload"] =
      static_cast<double>(r.wireBytes) / static_cast<double>(kBulkBytes + kPings * kPingSize);
}

HostNetImpairment lossOf(int percent) {
  HostNetImpairment i;
  // Percent to parts per million: 5 becomes 50000.
  i.loss_ppm = static_cast<uint32_t>(percent) * 10000u;
  return i;
}

// ---- this transport -------------------------------------------------------------------

uns32 clockMs() { return static_cast<uns32>(nowUs() / 1000); }

// One end of the link. got and gotAt grow together, so gotAt[i] is the arrival time of got[i].
struct DrdpSide {
  drdp_t* d = nullptr;
  std::vector<std::vector<uns8>> got;
  std::vector<int64_t> gotAt;

  // One non-blocking turn: the clock is set first, waiting packets are processed, output is
  // flushed, and then finished messages are collected. Nothing here runs in the background, so
  // both ends must be pumped repeatedly for a transfer to advance.
  void pump() {
    drdp_set_time(d, clockMs());
    uns8 buffer[2048];
    int32 length = 0;
    while (drdp_receive_packet(d, buffer, sizeof buffer, &length, 0) == 0) drdp_process_packet(d, buffer, length);
    drdp_flush(d);
    while (message_t* m = drdp_receive(d)) {
      // Other message types are destroyed uncounted, because the waits in runDrdp go by the size
      // of got.
      if (message_get_type(m) == MESSAGE_TYPE_GUARANTEED) {
        const uns8* p = message_get_data(m);
        got.emplace_back(p, p + message_get_size(m));
        gotAt.push_back(nowUs());
      }
      message_destroy(m);
    }
  }
};

void raise(drdp_t* d) {
  bandwidth_set_bps_limit(&d->bandwidth, drdp_get_time(d), kRaisedBps);
  bandwidth_set_queue_size_max(&d->bandwidth, DRDP_LEADER_QUEUE_MAX);
}

// Joins two clients through the relay, warms the connection up, then times the bulk transfer and
// the pings in turn. A failed step returns with complete still false.
Result runDrdp(int lossPercent) {
  Result r;
  unet_set_pool_size(2048);
  HostInetAddress lo = hostInetAddressV4(127, 0, 0, 1);
  hostNetSetInterfaceAddress(&lo);
  DrdpSide a, b;
  // Port 0 leaves the choice to the system; the relay is given the ports found in bind_address
  // after creation.
  drdp_addr_t bind = {{127, 0, 0, 1}, 0};
  uns32 start = clockMs();
  if (drdp_create_client(&a.d, &bind, start, 0) != 0 || drdp_create_client(&b.d, &bind, start + 1, 0) != 0) return r;
  raise(a.d);
  raise(b.d);
  HostNetRelay relay;
  relay.start(lo, 0, 7);
  relay.setPair(lo, a.d->bind_address.port, lo, b.d->bind_address.port);
  relay.setImpairment(lossOf(lossPercent));
  uns8 relayAddress[4] = {127, 0, 0, 1};
  // Both endpoints carry the relay's address, not the other side's: a sends to toB, and b sees a's
  // traffic arriving from the relay, so toA is what it looks a up by.
  uns64 toB, toA;
  drdp_address_to_endpoint(relayAddress, static_cast<uns16>(relay.port()), DRDP_PORT_SELF, &toB);
  drdp_address_to_endpoint(relayAddress, static_cast<uns16>(relay.port()), drdp_get_port_drdp(a.d), &toA);
  connection_t* ab = nullptr;
  connection_open(&ab, drdp_get_system_endpoint(a.d), toB);
  connection_set_bps_limit(ab, kRaisedBps);
  connection_t* ba = nullptr;

  auto pumpBoth = [&] {
    a.pump();
    b.pump();
    // b's end of the connection is not opened here but looked up on each pass until it exists, and
    // its limit is raised once at that moment.
    if (!ba)
      if ((ba = endpoint_find_connection(drdp_get_system_endpoint(b.d), toA))) connection_set_bps_limit(ba, kRaisedBps);
  };
  // count is a total since the start of the run, the hello included, not a number of further
  // messages.
  auto waitFor = [&](size_t count) {
    auto until = Clock::now() + std::chrono::milliseconds(kTimeLimitMs);
    while (b.got.size() < count && Clock::now() < until) {
      pumpBoth();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return b.got.size() >= count;
  };

  // Both ends know each other before anything is measured.
  uns8 hello = 0;
  connection_send(ab, &hello, 1, MESSAGE_TYPE_GUARANTEED);
  if (!waitFor(1)) return r;
  auto until = Clock::now() + std::chrono::milliseconds(kTimeLimitMs);
  while (!connection_has_instance_ack(ab) && Clock::now() < until) {
    pumpBoth();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  // Extra turns let leftover handshake traffic drain before the wire bytes are read as the
  // starting point.
  for (int i = 0; i < 50; ++i) pumpBoth();
  uint64_t wireBefore = relay.stats().bytes_in;

  std::vector<uns8> chunk(kBulkMessage, 0x5A);
  auto begin = Clock::now();
  // All 256 messages are queued before the next pump, so the time covers draining a full backlog.
  for (int sent = 0; sent < kBulkBytes; sent += kBulkMessage)
    connection_send(ab, chunk.data(), kBulkMessage, MESSAGE_TYPE_GUARANTEED);
  if (!waitFor(1 + kBulkBytes / kBulkMessage)) return r;
  r.bulkSeconds = std::chrono::duration<double>(Clock::now() - begin).count();

  // The hello and the bulk messages fill the first 257 entries; the pings start at this index.
  size_t base = b.got.size();
  for (int i = 0; i < kPings; ++i) {
    uns8 ping[kPingSize] = {};
    int64_t t = nowUs();
    // The send time travels inside the ping, so its latency does not depend on matching arrivals
    // to a send order.
    std::memcpy(ping, &t, sizeof t);
    connection_send(ab, ping, kPingSize, MESSAGE_TYPE_GUARANTEED);
    auto next = Clock::now() + std::chrono::microseconds(kPingGapUs);
    // The gap is spent pumping, since otherwise a ping would sit undelivered until the next turn
    // and the gap would count as latency.
    while (Clock::now() < next) {
      pumpBoth();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  if (!waitFor(base + kPings)) return r;
  for (size_t i = base; i < b.got.size(); ++i) {
    int64_t t = 0;
    std::memcpy(&t, b.got[i].data(), sizeof t);
    r.latenciesMs.push_back(static_cast<double>(b.gotAt[i] - t) / 1000.0);
  }
  r.wireBytes = relay.stats().bytes_in - wireBefore;
  r.complete = true;
  relay.stop();
  drdp_destroy(a.d);
  drdp_destroy(b.d);
  unet_shutdown();
  unet_set_pool_size(USOCKET_DEFAULT_POOL_SIZE);
  hostNetSetInterfaceAddress(nullptr);
  return r;
}

void BM_TransportDrdp(benchmark::State& state) {
  Result r;
  for (auto _ : state) r = runDrdp(static_cast<int>(state.range(0)));
  report(state, r);
}
// Real time is used because the loops sleep between turns, which CPU time would leave out.
BENCHMARK(BM_TransportDrdp)->ArgName("loss%")->Arg(0)->Arg(1)->Arg(5)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- ENet -------------------------------------------------------------------------------

#ifdef HAVE_ENET

Result runEnet(int lossPercent) {
  Result r;
  if (enet_initialize() != 0) return r;
  ENetAddress any;
  enet_address_set_host_ip(&any, "127.0.0.1");
  any.port = 0;
  // Two peers at most, one channel, and zeros for no bandwidth limit in either direction.
  ENetHost* server = enet_host_create(&any, 2, 1, 0, 0);
  ENetHost* client = enet_host_create(&any, 1, 1, 0, 0);
  if (!server || !client) return r;
  HostInetAddress lo = hostInetAddressV4(127, 0, 0, 1);
  HostNetRelay relay;
  relay.start(lo, 0, 7);
  relay.setPair(lo, client->address.port, lo, server->address.port);
  relay.setImpairment(lossOf(lossPercent));
  ENetAddress via;
  enet_address_set_host_ip(&via, "127.0.0.1");
  via.port = static_cast<enet_uint16>(relay.port());
  // This just starts the handshake; the connect event seen in pumpBoth sets connected.
  ENetPeer* peer = enet_host_connect(client, &via, 1, 0);

  std::vector<std::vector<uns8>> got;
  std::vector<int64_t> gotAt;
  bool connected = false;
  // A timeout of 0 keeps the service calls from blocking. Received packets belong to the caller
  // and must be destroyed, after their bytes are copied out.
  auto pumpBoth = [&] {
    ENetEvent e;
    while (enet_host_service(client, &e, 0) > 0) {
      if (e.type == ENET_EVENT_TYPE_CONNECT) connected = true;
      if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
    }
    while (enet_host_service(server, &e, 0) > 0) {
      if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        got.emplace_back(e.packet->data, e.packet->data + e.packet->dataLength);
        gotAt.push_back(nowUs());
        enet_packet_destroy(e.packet);
      }
    }
  };
  auto waitFor = [&](const std::function<bool()>& done) {
    auto until = Clock::now() + std::chrono::milliseconds(kTimeLimitMs);
    while (!done() && Clock::now() < until) {
      pumpBoth();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return done();
  };
  // ENet copies the data into the packet, so a caller's stack buffer may go out of scope. The
  // flush sends at once instead of at the next service call.
  auto send = [&](const void* data, size_t size) {
    enet_peer_send(peer, 0, enet_packet_create(data, size, ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(client);
  };

  // From here a failure clears ok and skips the later steps instead of returning, so the relay and
  // hosts are still torn down below.
  bool ok = waitFor([&] { return connected; });
  uns8 hello = 0;
  if (ok) send(&hello, 1);
  ok = ok && waitFor([&] { return got.size() >= 1; });
  if (ok) {
    for (int i = 0; i < 50; ++i) pumpBoth();
    uint64_t wireBefore = relay.stats().bytes_in;
    std::vector<uns8> chunk(kBulkMessage, 0x5A);
    auto begin = Clock::now();
    for (int sent = 0; sent < kBulkBytes; sent += kBulkMessage) send(chunk.data(), chunk.size());
    ok = waitFor([&] { return got.size() >= 1 + kBulkBytes / kBulkMessage; });
    r.bulkSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
    size_t base = got.size();
    for (int i = 0; ok && i < kPings; ++i) {
      uns8 ping[kPingSize] = {};
      int64_t t = nowUs();
      std::memcpy(ping, &t, sizeof t);
      send(ping, kPingSize);
      auto next = Clock::now() + std::chrono::microseconds(kPingGapUs);
      while (Clock::now() < next) {
        pumpBoth();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
    ok = ok && waitFor([&] { return got.size() >= base + kPings; });
    for (size_t i = base; ok && i < got.size(); ++i) {
      int64_t t = 0;
      std::memcpy(&t, got[i].data(), sizeof t);
      r.latenciesMs.push_back(static_cast<double>(gotAt[i] - t) / 1000.0);
    }
    r.wireBytes = relay.stats().bytes_in - wireBefore;
    // bulkSeconds is set even when the bulk wait timed out; this flag keeps such a figure from
    // being reported.
    r.complete = ok;
  }
  relay.stop();
  enet_host_destroy(client);
  enet_host_destroy(server);
  enet_deinitialize();
  return r;
}

void BM_TransportEnet(benchmark::State& state) {
  Result r;
  for (auto _ : state) r = runEnet(static_cast<int>(state.range(0)));
  report(state, r);
}
BENCHMARK(BM_TransportEnet)->ArgName("loss%")->Arg(0)->Arg(1)->Arg(5)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

#endif

}  // namespace
