// The transport over a bad network path: seeded loss, duplication,
// reordering, corruption, truncation and delay on the in-memory wire.
#include <gtest/gtest.h>

#include <set>

#include "tests/frontend/drdp/drdp_harness.h"
#include "tests/support/host_capture.h"

namespace {

using namespace drdptest;

Bytes pattern(size_t n, uns32 seed) {
  Bytes b(n);
  uns32 x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<uns8>(x >> 24);
  }
  return b;
}

void raiseLimits(Node& n, connection_t* c) {
  bandwidth_set_bps_limit(&n.d->bandwidth, drdp_get_time(n.d), 4 << 20);
  bandwidth_set_queue_size_max(&n.d->bandwidth, 64000);
  if (c) connection_set_bps_limit(c, 4 << 20);
}

uns32 counterOf(const Bytes& b) {
  return b.size() < 4 ? 0 : static_cast<uns32>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uns32>(b[3]) << 24));
}

struct Case {
  const char* name;
  uint64_t seed;
  HostNetImpairment impairment;
};

class DrdpImpaired : public ::testing::TestWithParam<Case> {};

TEST_P(DrdpImpaired, EveryKindOfTrafficKeepsItsPromise) {
  LogCapture log;
  Net net(GetParam().seed);
  Node& a = net.client(1);
  Node& b = net.client(2);
  connection_t* ab = nullptr;
  ASSERT_EQ(connection_open(&ab, drdp_get_system_endpoint(a.d), b.any_port()), 0);
  raiseLimits(a, ab);
  raiseLimits(b, nullptr);
  net.wire.setImpairment(GetParam().impairment);

  // Guaranteed messages of every size up to the largest, in one order.
  const std::vector<size_t> sizes = {0, 1, 1299, 1300, 1301, 2600, 2601, 70000, 524288, 5, 1300 * 7};
  std::vector<Bytes> sent;
  for (size_t i = 0; i < sizes.size(); ++i) sent.push_back(pattern(sizes[i], static_cast<uns32>(i)));

  size_t next = 0;
  uns32 state = 0, effort = 0;
  bool backSet = false;
  auto busy = [&] {
    // A little of everything each step until the sender is done.
    if (next < sent.size()) {
      EXPECT_EQ(connection_send(ab, sent[next].data(), static_cast<int32>(sent[next].size()), MESSAGE_TYPE_GUARANTEED), 0);
      ++next;
    }
    if (state < 300) {
      ++state;
      Bytes value = pattern(40, state);
      std::memcpy(value.data(), &state, 4);
      EXPECT_EQ(connection_send(ab, value.data(), 40, 3), 0);
    }
    if (effort < 200) {
      ++effort;
      Bytes value(8, 0);
      std::memcpy(value.data(), &effort, 4);
      EXPECT_EQ(connection_send(ab, value.data(), 8, MESSAGE_TYPE_BEST_EFFORT), 0);
    }
    if (!backSet) {
      if (connection_t* ba = endpoint_find_connection(drdp_get_system_endpoint(b.d), a.hardware())) {
        connection_set_bps_limit(ba, 4 << 20);
        backSet = true;
      }
    }
  };
  bool done = net.until(
      [&] {
        busy();
        return b.of(MESSAGE_TYPE_GUARANTEED).size() >= sent.size() && state >= 300 &&
               !b.of(3).empty() && counterOf(b.of(3).back().data) == 300;
      },
      60000);
  net.run(2000);
  ASSERT_TRUE(done) << GetParam().name;
  const auto& hit = net.wire.impairmentStats();
  const auto& asked = GetParam().impairment;
  EXPECT_EQ(hit.lost > 0, asked.loss_ppm > 0);
  EXPECT_EQ(hit.duplicated > 0, asked.duplicate_ppm > 0);
  EXPECT_EQ(hit.corrupted > 0, asked.corrupt_ppm > 0);
  EXPECT_EQ(hit.truncated > 0, asked.truncate_ppm > 0);

  auto got = b.of(MESSAGE_TYPE_GUARANTEED);
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(got[i].data == sent[i]) << "message " << i;

  uns32 last = 0;
  for (const auto& g : b.of(3)) {
    uns32 v = counterOf(g.data);
    EXPECT_GT(v, last) << "the state went backwards";
    Bytes expect = pattern(40, v);
    std::memcpy(expect.data(), &v, 4);
    EXPECT_TRUE(g.data == expect) << "state " << v << " decoded wrong";
    last = v;
  }
  EXPECT_EQ(last, 300u);

  std::set<uns32> seen;
  for (const auto& g : b.of(MESSAGE_TYPE_BEST_EFFORT)) EXPECT_TRUE(seen.insert(counterOf(g.data)).second);
  EXPECT_TRUE(a.reasons().empty());
  EXPECT_TRUE(b.reasons().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DrdpImpaired,
    ::testing::Values(Case{"clean", 1, {}},
                      Case{"loss 10%", 2, {100000, 0, 0, 0, 0, 0, 0, 20}},
                      Case{"everything", 3, {100000, 50000, 100000, 20000, 20000, 5, 15, 30}},
                      Case{"duplication and reordering", 4, {0, 300000, 300000, 0, 0, 2, 10, 40}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

TEST(DrdpImpairment, TotalLossEndsTheConnectionForSilence) {
  LogCapture log;
  Net net(9);
  Node& a = net.client(1);
  net.client(2);
  connection_t* ab = nullptr;
  ASSERT_EQ(connection_open(&ab, drdp_get_system_endpoint(a.d), net.nodes[1]->any_port()), 0);
  net.wire.setImpairment({1000000, 0, 0, 0, 0, 0, 0, 20});
  const Bytes one = {1};
  ASSERT_EQ(connection_send(ab, one.data(), 1, MESSAGE_TYPE_GUARANTEED), 0);
  net.run(4900);
  EXPECT_TRUE(a.reasons().empty());
  net.run(1000);
  EXPECT_EQ(a.reasons(), std::vector<int>{CONNECTION_REASON_TIMEOUT});
}

}  // namespace
