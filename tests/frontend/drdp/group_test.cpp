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


// A group of a master and `count` leaders that have all joined.
struct Formed : Group {
  explicit Formed(int count) {
    for (int i = 0; i < count; ++i) join(static_cast<uns8>(2 + i));
    bool ok = net.until([&] {
      for (Node* n : leaders)
        if (!welcomed(*n) || leaderIds(*n).size() != leaders.size() - 1) return false;
      return true;
    }, 5000);
    EXPECT_TRUE(ok);
    net.run(500);
  }
};

TEST(DrdpGroup, ALostLeaderIsRemovedAndItsIdentifiersInvalidatedEverywhere) {
  Formed g(3);
  Node& gone = *g.leaders[0];
  const uns64 goneId = gone.hardware();
  const uns64 firstBlock = gone.d->endpoint_block[0].next, secondBlock = gone.d->endpoint_block[1].next;
  g.net.remove(gone);
  // Its port no longer exists: the master's next datagram is refused and the
  // master removes the leader, telling the others.
  ASSERT_TRUE(g.net.until([&] { return leaderIds(g.master).size() == 2; }, 40000, 50));
  g.net.run(1000);
  for (Node* n : {g.leaders[1], g.leaders[2]}) EXPECT_EQ(leaderIds(*n).size(), 1u);
  auto& seen = g.destroyed[g.master.d];
  ASSERT_EQ(seen.size(), 2u * ENDPOINT_BLOCK_SIZE);
  for (uns64 i = 0; i < ENDPOINT_BLOCK_SIZE; ++i) {
    ASSERT_EQ(seen[i], firstBlock + i);
    ASSERT_EQ(seen[ENDPOINT_BLOCK_SIZE + i], secondBlock + i);
  }
  EXPECT_EQ(g.destroyed[g.leaders[1]->d].size(), 2u * ENDPOINT_BLOCK_SIZE);
  EXPECT_EQ(drdp_get_route_endpoint(g.leaders[1]->d, firstBlock), DRDP_ENDPOINT_INVALID);
  EXPECT_EQ(drdp_get_sw_endpoint_status(g.master.d, firstBlock + 5), 0);
  // The other leaders ended their connection to it: on the master's word, or
  // on their own when the network refused them first.
  for (Node* n : {g.leaders[1], g.leaders[2]}) {
    auto reasons = n->reasons();
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_TRUE(reasons[0] == CONNECTION_REASON_LEADER_REMOVED || reasons[0] == CONNECTION_REASON_UNREACHABLE);
    EXPECT_FALSE(drdp_is_leader_endpoint(n->d, goneId));
  }
}

TEST(DrdpGroup, EndpointIdentifiersComeFromTheBlocksAndNewBlocksAreAskedFor) {
  Formed g(1);
  Node& l = *g.leaders[0];
  // The master's own endpoints start at 2048 and it takes its next block
  // on its own.
  std::vector<endpoint_t*> mine;
  for (int i = 0; i < ENDPOINT_BLOCK_SIZE + 1; ++i) {
    endpoint_t* e = nullptr;
    ASSERT_EQ(drdp_endpoint_create(g.master.d, &e), 0);
    mine.push_back(e);
  }
  EXPECT_EQ(mine.front()->id, 2048u);
  EXPECT_EQ(mine.back()->id, 8192u);  // 4096 and 6144 went to the leader
  // A leader uses up the block with fewer identifiers left first, then asks
  // for another.
  endpoint_t* e = nullptr;
  ASSERT_EQ(drdp_endpoint_create(l.d, &e), 0);
  EXPECT_EQ(e->id, 4096u);
  ASSERT_EQ(drdp_endpoint_create(l.d, &e), 0);
  EXPECT_EQ(e->id, 4097u);
  for (int i = 2; i < ENDPOINT_BLOCK_SIZE; ++i) ASSERT_EQ(drdp_endpoint_create(l.d, &e), 0);
  EXPECT_EQ(l.d->endpoint_block[0].remaining, 0u);
  ASSERT_TRUE(g.net.until([&] { return l.d->endpoint_block[0].remaining == ENDPOINT_BLOCK_SIZE; }, 3000));
  EXPECT_EQ(l.d->endpoint_block[0].next, 10240u);
  ASSERT_EQ(drdp_endpoint_create(l.d, &e), 0);
  EXPECT_EQ(e->id, 10240u);  // two full blocks: the first slot
  g.net.run(500);
  EXPECT_EQ(drdp_get_route_endpoint(g.master.d, 10240), l.hardware());
}

TEST(DrdpGroup, EndpointsAreDestroyedAndSendersToThemToldSo) {
  Formed g(2);
  Node& l1 = *g.leaders[0];
  Node& l2 = *g.leaders[1];
  endpoint_t* e1 = nullptr;
  endpoint_t* e2 = nullptr;
  ASSERT_EQ(drdp_endpoint_create(l1.d, &e1), 0);
  ASSERT_EQ(drdp_endpoint_create(l2.d, &e2), 0);
  const uns64 id2 = e2->id;
  ASSERT_EQ(endpoint_close(e2), 0);  // no connections: destroyed at once
  EXPECT_EQ(drdp_find_endpoint(l2.d, id2), nullptr);
  g.net.run(1000);
  EXPECT_EQ(drdp_get_sw_endpoint_status(l1.d, id2), 0);
  EXPECT_EQ(g.destroyed[l1.d], std::vector<uns64>{id2});
  const Bytes hi = {1};
  ASSERT_EQ(endpoint_send(e1, id2, hi.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  g.net.step(10);
  auto told = l1.of(MESSAGE_TYPE_SYSTEM, e1->id);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].data, Bytes{DRDP_SYSTEM_ENDPOINT_UNREACHABLE});
  EXPECT_EQ(told[0].src, id2);
}

TEST(DrdpGroup, LocalEndpointsExchangeMessagesDirectly) {
  Formed g(1);
  Node& l = *g.leaders[0];
  endpoint_t* a = nullptr;
  endpoint_t* b = nullptr;
  ASSERT_EQ(drdp_endpoint_create(l.d, &a), 0);
  ASSERT_EQ(drdp_endpoint_create(l.d, &b), 0);
  for (int type : {3, int(MESSAGE_TYPE_GUARANTEED), int(MESSAGE_TYPE_BEST_EFFORT)}) {
    const Bytes m = {static_cast<uns8>(type)};
    ASSERT_EQ(endpoint_send(a, b->id, m.data(), 1, type), 0);
  }
  EXPECT_EQ(vtree_get_size(&a->connections), 0);
  g.net.step(10);
  auto got = l.got;
  std::vector<int> types;
  for (const auto& x : got)
    if (x.dst == b->id) {
      types.push_back(x.type);
      EXPECT_EQ(x.seqnum, 0);
      EXPECT_EQ(x.src, a->id);
    }
  EXPECT_EQ(types, (std::vector<int>{3, MESSAGE_TYPE_GUARANTEED, MESSAGE_TYPE_BEST_EFFORT}));
}

TEST(DrdpGroup, AMovedEndpointMeetsItsPeerAndEachSideGetsTheOthersMessagesOnce) {
  Formed g(3);
  Node& l1 = *g.leaders[0];
  Node& l2 = *g.leaders[1];
  Node& l3 = *g.leaders[2];
  endpoint_t* e1 = nullptr;
  endpoint_t* e2 = nullptr;
  ASSERT_EQ(drdp_endpoint_create(l1.d, &e1), 0);
  ASSERT_EQ(drdp_endpoint_create(l2.d, &e2), 0);
  const uns64 id1 = e1->id, id2 = e2->id;
  const Bytes first = {1}, toE1 = {2}, toE2 = {3};
  ASSERT_EQ(endpoint_send(e1, id2, first.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  ASSERT_TRUE(g.net.until([&] { return !l2.of(MESSAGE_TYPE_GUARANTEED, id2).empty(); }, 3000));
  g.net.run(300);
  // Each sends before any flush, then e1 moves to e2's instance.
  ASSERT_EQ(endpoint_send(e1, id2, toE2.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  ASSERT_EQ(endpoint_send(e2, id1, toE1.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  const Bytes note = {'m', 'o', 'v', 'e'};
  ASSERT_EQ(drdp_endpoint_transfer(l1.d, e1, l2.hardware(), note.data(), 4), 0);
  ASSERT_TRUE(g.net.until([&] { return drdp_find_endpoint(l2.d, id1) != nullptr; }, 3000));
  g.net.run(2000);
  endpoint_t* moved = drdp_find_endpoint(l2.d, id1);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->transfer_count, 1u);
  EXPECT_EQ(vtree_get_size(&moved->connections), 0);  // the halves were joined
  EXPECT_EQ(vtree_get_size(&drdp_find_endpoint(l2.d, id2)->connections), 0);
  auto atE2 = l2.of(MESSAGE_TYPE_GUARANTEED, id2);
  ASSERT_EQ(atE2.size(), 2u);
  EXPECT_EQ(atE2[1].data, toE2);
  auto atE1 = l2.of(MESSAGE_TYPE_GUARANTEED, id1);
  ASSERT_EQ(atE1.size(), 1u);
  EXPECT_EQ(atE1[0].data, toE1);
  // The group learnt the new owner.
  EXPECT_EQ(drdp_get_route_endpoint(g.master.d, id1), l2.hardware());
  EXPECT_EQ(drdp_get_route_endpoint(l3.d, id1), l2.hardware());
}

TEST(DrdpGroup, IdleConnectionsBetweenApplicationEndpointsResetAndGo) {
  Formed g(2);
  Node& l1 = *g.leaders[0];
  Node& l2 = *g.leaders[1];
  endpoint_t* e1 = nullptr;
  endpoint_t* e2 = nullptr;
  ASSERT_EQ(drdp_endpoint_create(l1.d, &e1), 0);
  ASSERT_EQ(drdp_endpoint_create(l2.d, &e2), 0);
  const Bytes hi = {1};
  ASSERT_EQ(endpoint_send(e1, e2->id, hi.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  ASSERT_TRUE(g.net.until([&] { return !l2.of(MESSAGE_TYPE_GUARANTEED, e2->id).empty(); }, 3000));
  auto* c1 = static_cast<connection_t*>(vtree_lookup(&e1->connections, &e2->id));
  ASSERT_NE(c1, nullptr);
  const uns32 before = c1->instance_local;
  g.net.run(125000, 50);
  ASSERT_EQ(vtree_lookup(&e1->connections, &e2->id), c1);
  EXPECT_NE(c1->instance_local, before);  // a transmit reset after 120 s of quiet
  EXPECT_FALSE(c1->flags & CONNECTION_FLUSHED);
  g.net.run(250000, 50);
  EXPECT_EQ(vtree_lookup(&e1->connections, &e2->id), nullptr);  // gone after 360 s without arrivals
  EXPECT_EQ(vtree_lookup(&e2->connections, &e1->id), nullptr);
  // A new connection carries on as from a new peer.
  ASSERT_EQ(endpoint_send(e1, e2->id, hi.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  ASSERT_TRUE(g.net.until([&] { return l2.of(MESSAGE_TYPE_GUARANTEED, e2->id).size() == 2; }, 3000));
}

TEST(DrdpGroup, ATransferForAnUnknownLeaderGoesBackToItsSender) {
  Formed g(1);
  Node& l = *g.leaders[0];
  endpoint_t* e = nullptr;
  ASSERT_EQ(drdp_endpoint_create(l.d, &e), 0);
  const uns64 id = e->id;
  ASSERT_EQ(drdp_endpoint_transfer(l.d, e, 0x0A0000630BB80001ull, nullptr, 0), 0);
  EXPECT_EQ(drdp_find_endpoint(l.d, id), nullptr);
  ASSERT_TRUE(g.net.until([&] { return drdp_find_endpoint(l.d, id) != nullptr; }, 3000));
  EXPECT_EQ(drdp_find_endpoint(l.d, id)->transfer_count, 1u);
}

}  // namespace
