// Transport instances on the in-memory wire, driven on its virtual clock:
// each step every instance reads what arrived, flushes, and hands its
// arrived messages to the test.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/drdp/connection.h"
#include "frontend/drdp/drdp.h"
#include "frontend/drdp/endpoint.h"
#include "frontend/drdp/route.h"
#include "platform/net/net_wire.h"

namespace drdptest {

using Bytes = std::vector<uns8>;

// An arrived message as the application saw it.
struct Got {
  uns8 type;
  uns64 src;
  uns64 dst;
  uns16 seqnum;
  Bytes data;
  endpoint_t* endpoint;
};

struct Node {
  drdp_t* d = nullptr;
  uns32 offset = 0;  // the instance clock is the wire's plus this
  drdp_addr_t address{};
  std::vector<Got> got;
  bool pumping = true;  // false: the instance is left alone (as if stopped)
  bool reading = true;  // false: arrived messages stay queued, unhandled
  // Called for every arrival before it is recorded.
  std::function<void(message_t*)> onMessage;

  // The arrivals of one type (and, unless 0, addressed to one endpoint).
  std::vector<Got> of(uns8 type, uns64 dst = 0) const {
    std::vector<Got> out;
    for (const auto& g : got)
      if (g.type == type && (dst == 0 || g.dst == dst)) out.push_back(g);
    return out;
  }
  // The reason byte of each disconnect notice, in order.
  std::vector<int> reasons() const {
    std::vector<int> out;
    for (const auto& g : of(MESSAGE_TYPE_DISCONNECT)) out.push_back(g.data.empty() ? -1 : g.data[0]);
    return out;
  }
  uns64 system() const { return endpoint_get_id(drdp_get_system_endpoint(d)); }
  // This instance's system endpoint as others name it.
  uns64 hardware() const {
    uns64 id;
    drdp_address_to_endpoint(address.address, address.port, drdp_get_port_drdp(d), &id);
    return id;
  }
  // Others reach it before they know its transport port.
  uns64 any_port() const {
    uns64 id;
    drdp_address_to_endpoint(address.address, address.port, DRDP_PORT_SELF, &id);
    return id;
  }
};

class Net {
 public:
  explicit Net(uint64_t seed = 1) : wire(seed) { wire.install(); }
  ~Net() {
    for (auto& n : nodes)
      if (n->d) drdp_destroy(n->d);
    nodes.clear();
    unet_shutdown();
    wire.uninstall();
  }

  Node& client(uns8 host, uns32 start = 0) {
    auto& n = add(host, start);
    EXPECT_EQ(drdp_create_client(&n.d, &n.address, n.offset, 0), 0);
    return n;
  }
  Node& master(uns8 host, const Bytes& admission, uns32 start = 0,
               drdp_endpoint_destroyed_callback_t destroyed = nullptr, void* app = nullptr) {
    auto& n = add(host, start);
    EXPECT_EQ(drdp_create_master(&n.d, &n.address, n.offset, 0, app, nullptr, nullptr, destroyed,
                                 admission.data(), static_cast<int32>(admission.size())),
              0);
    return n;
  }
  Node& leader(uns8 host, const Node& master, const Bytes& admission, uns32 start = 0,
               drdp_endpoint_destroyed_callback_t destroyed = nullptr, void* app = nullptr) {
    auto& n = add(host, start);
    EXPECT_EQ(drdp_create_leader(&n.d, &n.address, &master.address, n.offset, 0, app, nullptr, nullptr,
                                 destroyed, admission.data(), static_cast<int32>(admission.size())),
              0);
    return n;
  }
  void remove(Node& n) {
    drdp_destroy(n.d);
    n.d = nullptr;
    n.pumping = false;
  }

  // One step: every instance takes in what arrived, flushes and hands over
  // its arrivals; then the wire's clock moves on.
  void step(uint32_t ms) {
    for (auto& n : nodes) {
      if (!n->pumping || !n->d) continue;
      drdp_set_time(n->d, n->offset + wire.now());
      uns8 buffer[2048];
      int32 length = 0;
      while (drdp_receive_packet(n->d, buffer, sizeof buffer, &length, 0) == 0)
        drdp_process_packet(n->d, buffer, length);
    }
    for (auto& n : nodes)
      if (n->pumping && n->d) drdp_flush(n->d);
    for (auto& n : nodes) {
      if (!n->pumping || !n->reading || !n->d) continue;
      while (message_t* m = drdp_receive(n->d)) {
        if (n->onMessage) n->onMessage(m);
        const uns8* data = message_get_data(m);
        n->got.push_back({message_get_type(m), message_get_src(m), message_get_dst(m), message_get_seqnum(m),
                          Bytes(data, data + message_get_size(m)), message_get_endpoint(m)});
        message_destroy(m);
      }
    }
    wire.advance(ms);
  }
  void run(uint32_t ms, uint32_t step_ms = 10) {
    for (uint32_t t = 0; t < ms; t += step_ms) step(step_ms);
  }
  // Runs until the condition holds, at most `limit` ms; true when it held.
  bool until(const std::function<bool()>& done, uint32_t limit = 60000, uint32_t step_ms = 10) {
    for (uint32_t t = 0; t <= limit; t += step_ms) {
      if (done()) return true;
      step(step_ms);
    }
    return done();
  }

  HostWire wire;
  std::vector<std::unique_ptr<Node>> nodes;

 private:
  Node& add(uns8 host, uns32 start) {
    nodes.push_back(std::make_unique<Node>());
    Node& n = *nodes.back();
    n.address = {{10, 0, 0, host}, 3000};
    n.offset = start ? start : 100000u * host + 7;
    return n;
  }
};

}  // namespace drdptest
