// One master and its leaders in one process: admission, identifier blocks,
// leader-to-leader connections, removal and endpoint transfer.
#include <gtest/gtest.h>

#include <map>

#include "tests/frontend/drdp/drdp_harness.h"
#include "tests/support/host_capture.h"

namespace {

using namespace drdptest;

const Bytes kAdmission = {'k', 'e', 'y', 7};

// Identifiers reported destroyed, per instance.
std::map<drdp_t*, std::vector<uns64>>* sDestroyed = nullptr;
void recordDestroyed(drdp_t* d, uns64 id) { (*sDestroyed)[d].push_back(id); }

struct Group {
  LogCapture log;
  std::map<drdp_t*, std::vector<uns64>> destroyed;
  Net net;
  Node& master = net.master(1, kAdmission, 0, recordDestroyed);
  std::vector<Node*> leaders;
  Group() { sDestroyed = &destroyed; }
  ~Group() { sDestroyed = nullptr; }
  Node& join(uns8 host, const Bytes& admission = kAdmission) {
    Node& n = net.leader(host, master, admission, 0, recordDestroyed);
    leaders.push_back(&n);
    return n;
  }
  bool welcomed(const Node& n) const {
    for (const auto& g : n.of(MESSAGE_TYPE_SYSTEM))
      if (!g.data.empty() && g.data[0] == DRDP_SYSTEM_LEADER_WELCOME) return true;
    return false;
  }
};

std::vector<uns64> leaderIds(const Node& n) {
  std::vector<uns64> out;
  for (void* e = vtree_peek_first(&n.d->leaders); e; e = vtree_get_next(&n.d->leaders, e)) {
    auto* l = static_cast<drdp_leader_t*>(e);
    if (l->connection) out.push_back(l->id);
  }
  return out;
}

TEST(DrdpGroup, ThreeLeadersJoinGetBlocksAndConnectToEachOther) {
  Group g;
  Node& l1 = g.join(2);
  ASSERT_TRUE(g.net.until([&] { return g.welcomed(l1); }, 3000));
  Node& l2 = g.join(3);
  Node& l3 = g.join(4);
  ASSERT_TRUE(g.net.until([&] { return g.welcomed(l2) && g.welcomed(l3); }, 3000));
  g.net.run(1000);

  // The master holds 2048-4095; the first leader got the next two blocks.
  EXPECT_EQ(l1.d->endpoint_block[0].next, 4096u);
  EXPECT_EQ(l1.d->endpoint_block[1].next, 6144u);
  EXPECT_EQ(l1.d->endpoint_block[0].remaining, 2048u);
  EXPECT_EQ(drdp_get_route_endpoint(l1.d, 2048), g.master.hardware());

  // Every leader knows the others through exactly one connection each.
  for (Node* n : g.leaders) {
    std::vector<uns64> expect;
    for (Node* o : g.leaders)
      if (o != n) expect.push_back(o->hardware());
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(leaderIds(*n), expect);
  }
  EXPECT_EQ(leaderIds(g.master).size(), 3u);

  // An endpoint of one leader reaches an endpoint of another, through the
  // route table's owner.
  endpoint_t* e1 = nullptr;
  endpoint_t* e3 = nullptr;
  ASSERT_EQ(drdp_endpoint_create(l1.d, &e1), 0);
  ASSERT_EQ(drdp_endpoint_create(l3.d, &e3), 0);
  EXPECT_EQ(drdp_get_route_endpoint(l1.d, e3->id), l3.hardware());
  const Bytes text = {1, 2, 3, 4};
  ASSERT_EQ(endpoint_send(e1, e3->id, text.data(), 4, MESSAGE_TYPE_GUARANTEED), 0);
  ASSERT_TRUE(g.net.until([&] { return !l3.of(MESSAGE_TYPE_GUARANTEED, e3->id).empty(); }, 2000));
  EXPECT_EQ(l3.of(MESSAGE_TYPE_GUARANTEED, e3->id)[0].src, e1->id);
}

TEST(DrdpGroup, WrongAdmissionEndsTheConnection) {
  Group g;
  Bytes longer = kAdmission;
  longer.push_back(0);
  Bytes changed = kAdmission;
  changed[1] ^= 1;
  Node& a = g.join(2, longer);
  Node& b = g.join(3, changed);
  g.net.run(2000);
  EXPECT_FALSE(g.welcomed(a));
  EXPECT_FALSE(g.welcomed(b));
  EXPECT_TRUE(leaderIds(g.master).empty());
  for (Node* n : {&a, &b}) {
    auto reasons = n->reasons();
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], CONNECTION_REASON_RESET_CONNECTION);
  }
}

}  // namespace
