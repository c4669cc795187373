#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/drdp/drdp.h"
#include "frontend/drdp/endpoint.h"
#include "frontend/drdp/message.h"
#include "platform/net/net_wire.h"
#include "tests/support/host_capture.h"

namespace {

using Bytes = std::vector<uns8>;

// The in-memory network the instances of a test live on.
struct WireNet {
  HostWire wire{5};
  WireNet() { wire.install(); }
  ~WireNet() {
    unet_shutdown();
    wire.uninstall();
  }
};

// The system endpoint of an instance whose clock reads `now`.
struct Clocked {
  drdp_t* drdp = nullptr;
  endpoint_t* system = nullptr;
  endpoint_t& endpoint;
  explicit Clocked(uns32 now) : endpoint(make(now)) {}
  ~Clocked() { drdp_destroy(drdp); }
  endpoint_t& make(uns32 now) {
    static uns8 host = 1;
    drdp_addr_t bind = {{10, 0, 0, host++}, 3000};
    EXPECT_EQ(drdp_create_client(&drdp, &bind, now, 1), 0);
    drdp_set_time(drdp, now);
    system = drdp_get_system_endpoint(drdp);
    return *system;
  }
};

message_t* make(uns8 type, uns16 seqnum, const Bytes& data = {}, endpoint_t* endpoint = nullptr,
                uns32 time = 0) {
  message_t* m = nullptr;
  EXPECT_EQ(message_create(&m, endpoint, nullptr, 0x0A0000021388000Full, 0x900, data.data(),
                           static_cast<int32>(data.size()), type, seqnum, time),
            0);
  return m;
}

std::vector<uns16> seqnums(const message_seqnum_t* list) {
  std::vector<uns16> out;
  for (void* e = vlist_peek_head(list); e; e = vlist_get_next(list, e))
    out.push_back(message_get_seqnum(static_cast<message_t*>(e)));
  return out;
}

TEST(Message, CreateDuplicateAndAccessors) {
  WireNet net;
  Clocked c(500);
  message_t* m = make(MESSAGE_TYPE_GUARANTEED, 77, {1, 2, 3}, &c.endpoint, 1234);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(message_is_valid(m), 1);
  EXPECT_EQ(message_get_type(m), MESSAGE_TYPE_GUARANTEED);
  EXPECT_EQ(message_get_size(m), 3);
  EXPECT_EQ(Bytes(message_get_data(m), message_get_data(m) + 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(message_get_created(m), 1234u);
  EXPECT_EQ(message_get_time(m), 1234u);
  EXPECT_EQ(message_get_refnum_offset(m), 0);
  EXPECT_EQ(message_get_flush(m), 0);
  EXPECT_EQ(message_get_endpoint(m), &c.endpoint);
  EXPECT_EQ(message_get_src(m), 0x0A0000021388000Full);
  EXPECT_EQ(message_get_dst(m), 0x900u);
  message_set_seqnum(m, 78);
  message_set_time(m, 2000);
  message_set_refnum_offset(m, 3);
  message_set_flush(m, 9);
  message_set_connection(m, nullptr);
  EXPECT_EQ(message_get_endpoint(m), &c.endpoint);  // a null connection leaves it

  message_t* copy = nullptr;
  ASSERT_EQ(message_duplicate(&copy, m), 0);
  EXPECT_EQ(std::memcmp(copy, m, sizeof(message_t) + 3), 0);
  message_destroy(copy);
  message_destroy(m);

  message_t* empty = nullptr;
  ASSERT_EQ(message_create(&empty, nullptr, nullptr, 1, 2, nullptr, 0, 0, 0xFFFF, 0), 0);
  EXPECT_EQ(message_get_size(empty), 0);
  message_destroy(empty);

  EXPECT_EQ(message_get_key_offset(0), static_cast<int32>(offsetof(message_t, seqnum)));
  EXPECT_EQ(message_get_vlink_offset(1) - message_get_vlink_offset(0), static_cast<int32>(sizeof(vlink_t)));
  LogCapture cap;
  EXPECT_EQ(CAPTURE_FATAL(message_get_key_offset(1)).rfind(
                "Assertion failed: !\"unknown key index\", file ../drdp/message, line ", 0),
            0u);
}

TEST(Message, SavedRecordKeepsTheAgeAcrossClocks) {
  WireNet net;
  Clocked here(5000), there(10000);
  message_t* m = make(7, 0x0102, {0xAA, 0xBB}, &here.endpoint, 4000);
  message_set_time(m, 4700);  // 300 ms before the clock
  message_set_refnum_offset(m, 2);
  message_set_flush(m, 0x0304);

  Bytes out(64);
  buffer_t b;
  buffer_init(&b, out.data(), 64, BUFFER_LITTLE_ENDIAN);
  message_destroy_buffer(m, &b);
  out.resize(static_cast<size_t>(b.position));
  const Bytes golden = {'M', 'E', 'S', 'S',
                        0x8F, 0x80, 0xA0, 0x9C, 0xA1, 0x80, 0x80, 0x80, 0x0A,  // src packed
                        0x80, 0x12,                                            // dst packed
                        0x02, 0x00, 0x00, 0x00,                                // size
                        0x02, 0x01, 0x07, 0x02, 0x04, 0x03,  // seqnum, type, refnum, flush
                        0x18, 0xFC, 0xFF, 0xFF,  // created: -1000
                        0xD4, 0xFE, 0xFF, 0xFF,  // time: -300
                        0xAA, 0xBB};
  EXPECT_EQ(out, golden);

  buffer_init_read(&b, out.data(), static_cast<int32>(out.size()), BUFFER_LITTLE_ENDIAN);
  message_t* back = nullptr;
  ASSERT_EQ(message_create_buffer(&back, &there.endpoint, nullptr, &b), 0);
  EXPECT_EQ(buffer_bytes_remaining(&b), 0);
  EXPECT_EQ(message_get_time(back), 9700u);
  EXPECT_EQ(message_get_created(back), 9000u);
  EXPECT_EQ(message_get_endpoint(back), &there.endpoint);
  EXPECT_EQ(message_get_seqnum(back), 0x0102);
  EXPECT_EQ(message_get_type(back), 7);
  EXPECT_EQ(message_get_refnum_offset(back), 2);
  EXPECT_EQ(message_get_flush(back), 0x0304);
  EXPECT_EQ(message_get_src(back), 0x0A0000021388000Full);
  EXPECT_EQ(message_get_dst(back), 0x900u);
  EXPECT_EQ(Bytes(message_get_data(back), message_get_data(back) + 2), (Bytes{0xAA, 0xBB}));
  message_destroy(back);
}

TEST(Message, RecordsThatDoNotFitAreRefusedWhole) {
  WireNet net;
  Clocked clock(0);
  message_t* m = make(1, 1, Bytes(40, 3), &clock.endpoint);
  Bytes out(128);
  buffer_t b;
  buffer_init(&b, out.data(), 128, BUFFER_LITTLE_ENDIAN);
  message_destroy_buffer(m, &b);
  out.resize(static_cast<size_t>(b.position));

  struct Case {
    const char* name;
    Bytes record;
  };
  Bytes cut = out;
  cut.resize(out.size() - 1);
  Bytes huge = out;
  huge[15] = 0xFF;  // size 0x000000FF... far beyond the bytes present
  huge[18] = 0x7F;
  Bytes wrongTag = out;
  wrongTag[0] = 'E';
  const Case cases[] = {{"cut", cut}, {"size beyond the bytes", huge}, {"not a message", wrongTag},
                        {"nothing", {}}};
  for (const auto& c : cases) {
    buffer_init_read(&b, c.record.data(), static_cast<int32>(c.record.size()), BUFFER_LITTLE_ENDIAN);
    message_t* back = reinterpret_cast<message_t*>(1);
    EXPECT_EQ(message_create_buffer(&back, &clock.endpoint, nullptr, &b), -1) << c.name;
    EXPECT_EQ(back, nullptr) << c.name;
    EXPECT_EQ(buffer_bytes_remaining(&b), -1) << c.name;
  }

  // Saving into too small a buffer flags it.
  m = make(1, 1, Bytes(40, 3), &clock.endpoint);
  Bytes small(30);
  buffer_init(&b, small.data(), 30, BUFFER_LITTLE_ENDIAN);
  message_destroy_buffer(m, &b);
  EXPECT_EQ(buffer_bytes_remaining(&b), -1);
}

TEST(Message, ListsSaveAndLoadInOrder) {
  WireNet net;
  Clocked here(100), there(900);
  message_list_t list;
  message_list_init(&list, 0);
  for (uns16 s = 0; s < 3; ++s)
    vlist_add_tail(&list, make(MESSAGE_TYPE_BEST_EFFORT, s, Bytes(s, 0x11), &here.endpoint, 50));
  Bytes out(256);
  buffer_t b;
  buffer_init(&b, out.data(), 256, BUFFER_LITTLE_ENDIAN);
  message_list_destroy(&list, &b);
  EXPECT_EQ(vlist_get_size(&list), 0);
  EXPECT_EQ(out[0], 3);  // the packed count
  out.resize(static_cast<size_t>(b.position));

  message_list_t loaded;
  message_list_init(&loaded, 0);
  buffer_init_read(&b, out.data(), static_cast<int32>(out.size()), BUFFER_LITTLE_ENDIAN);
  ASSERT_EQ(message_list_load(&loaded, &there.endpoint, &b), 0);
  EXPECT_EQ(seqnums(&loaded), (std::vector<uns16>{0, 1, 2}));
  auto* last = static_cast<message_t*>(vlist_peek_tail(&loaded));
  EXPECT_EQ(message_get_size(last), 2);
  EXPECT_EQ(message_get_time(last), 850u);
  EXPECT_EQ(message_get_connection(last), nullptr);
  message_list_destroy(&loaded, nullptr);

  // A count larger than the records present: the first failure is returned,
  // what was read stays.
  out[0] = 5;
  buffer_init_read(&b, out.data(), static_cast<int32>(out.size()), BUFFER_LITTLE_ENDIAN);
  EXPECT_EQ(message_seqnum_load(&loaded, &there.endpoint, &b), -1);
  EXPECT_EQ(vlist_get_size(&loaded), 3);
  message_seqnum_destroy(&loaded, nullptr);
}

TEST(Message, SequenceListsWithWrapAround) {
  struct Case {
    std::vector<uns16> held;
    uns16 thru;
    std::vector<uns16> left;
  };
  const Case cases[] = {
      {{3, 4, 5, 6}, 5, {5, 6}},
      {{65534, 65535, 0, 1, 2}, 2, {2}},
      {{10, 11}, 3, {10, 11}},
      {{10, 11}, 12, {}},
  };
  for (const auto& c : cases) {
    message_seqnum_t list;
    message_seqnum_init(&list);
    // Sorted insertion in serial order, whatever order they come in.
    for (auto it = c.held.rbegin(); it != c.held.rend(); ++it)
      vlist_insert(&list, make(MESSAGE_TYPE_GUARANTEED, *it));
    EXPECT_EQ(seqnums(&list), c.held);
    message_seqnum_remove_thru(&list, c.thru);
    EXPECT_EQ(seqnums(&list), c.left);
    message_seqnum_destroy(&list, nullptr);
  }

  message_list_t list;
  message_list_init(&list, 0);
  vlist_add_tail(&list, make(MESSAGE_TYPE_BEST_EFFORT, 0xFFFF));
  vlist_add_tail(&list, make(5, 9));
  EXPECT_EQ(message_list_contains_type_seqnum(&list, MESSAGE_TYPE_BEST_EFFORT, 0xFFFF), 1);
  EXPECT_EQ(message_list_contains_type_seqnum(&list, MESSAGE_TYPE_GUARANTEED, 0xFFFF), 0);
  EXPECT_EQ(message_list_contains_type_seqnum(&list, 5, 9), 1);
  EXPECT_EQ(message_list_is_in_sync(&list), 1);
  for (uns8 type : {MESSAGE_TYPE_SYSTEM, MESSAGE_TYPE_FRAGMENT, MESSAGE_TYPE_GUARANTEED}) {
    message_t* m = make(type, 1);
    vlist_add_tail(&list, m);
    EXPECT_EQ(message_list_is_in_sync(&list), 0);
    vlist_remove(&list, m);
    message_destroy(m);
  }
  message_list_destroy(&list, nullptr);
}

}  // namespace
