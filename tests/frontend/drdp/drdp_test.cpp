#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/drdp/drdp.h"
#include "frontend/drdp/endpoint.h"
#include "frontend/drdp/message.h"
#include "platform/net/net_wire.h"
#include "tests/support/host_capture.h"

namespace {

using Bytes = std::vector<uns8>;

// The test's own CRC-32 (bit by bit), independent of the one under test.
uns32 referenceCrc(const Bytes& bytes, size_t count) {
  uns32 crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The standard table's entry n, computed the long way.
uns32 referenceEntry(uns32 n) {
  uns32 c = n;
  for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  return c;
}

// Appends a trailer of the given version (-1: plain CRC-32 xor nothing).
Bytes withTrailer(Bytes bytes, int version) {
  uns32 t = referenceCrc(bytes, bytes.size()) ^ (version >= 0 ? referenceEntry(static_cast<uns32>(version)) : 0);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uns8>(t >> (8 * i)));
  return bytes;
}

Bytes le16(uns16 v) { return {static_cast<uns8>(v), static_cast<uns8>(v >> 8)}; }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(DrdpEndpoint, KindsAndPrintedForms) {
  struct Case {
    uns64 id;
    int hardware, local, remote, software, endpoint;
    const char* text;
  };
  const Case cases[] = {
      {0xFFFFFFFFFFFFFFFFull, 0, 0, 0, 0, 0, "(invalid)"},
      {0xFFFFFFFFFFFF0000ull, 1, 1, 0, 0, 1, "local:0"},
      {0xFFFFFFFFFFFF1234ull, 1, 1, 0, 0, 1, "local:4660"},
      {0x00000000FFFFFFFFull, 0, 0, 0, 1, 1, "0xffffffff"},
      {2048, 0, 0, 0, 1, 1, "0x800"},
      {2047, 0, 0, 0, 0, 0, "0x7ff"},
      {0x0A0000020BB80007ull, 1, 0, 1, 0, 1, "10.0.0.2:3000:7"},
      {0x0A00000200000007ull, 0, 0, 0, 0, 0, "0xa00000200000007"},  // no UDP port
      {0x000000020BB80007ull, 0, 0, 0, 0, 0, "0x20bb80007"},        // address 0.x.x.x
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drdp_is_hardware_endpoint(c.id), c.hardware) << std::hex << c.id;
    EXPECT_EQ(drdp_is_local_hardware_endpoint(c.id), c.local) << std::hex << c.id;
    EXPECT_EQ(drdp_is_remote_hardware_endpoint(c.id), c.remote) << std::hex << c.id;
    EXPECT_EQ(drdp_is_software_endpoint(c.id), c.software) << std::hex << c.id;
    EXPECT_EQ(drdp_is_endpoint(c.id), c.endpoint) << std::hex << c.id;
    char text[DRDP_FORMAT_SIZE];
    EXPECT_STREQ(drdp_format_endpoint(text, c.id), c.text);
  }
  uns8 a[4] = {192, 168, 7, 9};
  uns64 id;
  drdp_address_to_endpoint(a, 0x1388, 0xBEEF, &id);
  EXPECT_EQ(id, 0xC0A807091388BEEFull);
  uns8 back[4];
  uns16 udp, port;
  drdp_endpoint_to_address(id, back, &udp, &port);
  EXPECT_EQ(Bytes(back, back + 4), Bytes(a, a + 4));
  EXPECT_EQ(udp, 0x1388);
  EXPECT_EQ(port, 0xBEEF);

  drdp_addr_t addr = {{10, 1, 2, 3}, 3000};
  EXPECT_STREQ(drdp_format_addr1(&addr), "10.1.2.3:3000");
  ipaddress_t ip;
  drdp_addr_to_ipaddress(&addr, &ip);
  drdp_addr_t again;
  ipaddress_to_drdp_addr(&ip, &again);
  EXPECT_EQ(std::memcmp(&again.address, &addr.address, 4), 0);
  EXPECT_EQ(again.port, 3000);
}

TEST(DrdpChecksum, StandardCrcAndItsTable) {
  Bytes check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(drdp_crc(0, check.data(), 9), 0xCBF43926u);
  EXPECT_EQ(drdp_crc_table_get(0), 0u);
  EXPECT_EQ(drdp_crc_table_get(1), 0x77073096u);
  EXPECT_EQ(drdp_crc_table_get(2), 0xEE0E612Cu);
  for (uns32 i = 0; i < 256; ++i) ASSERT_EQ(drdp_crc_table_get(static_cast<int>(i)), referenceEntry(i));

  std::mt19937 rng(5);
  Bytes data(3000);
  for (auto& b : data) b = static_cast<uns8>(rng());
  for (size_t n : {0u, 1u, 7u, 1500u, 3000u}) EXPECT_EQ(drdp_crc(0, data.data(), static_cast<int32>(n)), referenceCrc(data, n));
  // Continued from an earlier value it equals the CRC of the whole.
  uns32 half = drdp_crc(0, data.data(), 1000);
  EXPECT_EQ(drdp_crc(half, data.data() + 1000, 2000), referenceCrc(data, 3000));
}

TEST(DrdpChecksum, VersionTrailerTable) {
  Bytes body = {0x34, 0x12, 0x00, 0x00, 0x01, 0x02, 0x03};
  // Version -1 in this table means a plain CRC-32 trailer.
  struct Case {
    int built, read;
  };
  const Case cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, -1}, {7, -1}, {200, -1}};
  for (const auto& c : cases) {
    Bytes d = withTrailer(body, c.built);
    buffer_t b;
    buffer_init_read(&b, d.data(), static_cast<int32>(d.size()), BUFFER_LITTLE_ENDIAN);
    EXPECT_EQ(drdp_consume_crc_get_protocol_version(&b), c.read) << c.built;
    EXPECT_EQ(b.size, static_cast<int32>(body.size()));
  }
  // A damaged byte is no version at all.
  Bytes d = withTrailer(body, 2);
  d[3] ^= 0x40;
  buffer_t b;
  buffer_init_read(&b, d.data(), static_cast<int32>(d.size()), BUFFER_LITTLE_ENDIAN);
  EXPECT_EQ(drdp_consume_crc_get_protocol_version(&b), -1);
  // Fewer than four bytes left: nothing to check.
  buffer_init_read(&b, d.data(), 5, BUFFER_LITTLE_ENDIAN);
  buffer_skip(&b, 2);
  EXPECT_EQ(drdp_consume_crc_get_protocol_version(&b), -1);
  EXPECT_EQ(b.size, 5);

  // The lookup takes the expected version first, then those within four.
  EXPECT_EQ(drdp_crc_table_lookup(referenceEntry(10), 10), 10);
  EXPECT_EQ(drdp_crc_table_lookup(referenceEntry(6), 10), 6);
  EXPECT_EQ(drdp_crc_table_lookup(referenceEntry(13), 10), 13);
  EXPECT_EQ(drdp_crc_table_lookup(referenceEntry(14), 10), -1);
  EXPECT_EQ(drdp_crc_table_lookup(referenceEntry(255), 253), -1);

  // The writer's trailer is the reader's version 2.
  Bytes mine(16);
  buffer_init(&b, mine.data(), 16, BUFFER_LITTLE_ENDIAN);
  buffer_appendm_uns8(&b, body.data(), static_cast<int32>(body.size()));
  drdp_append_trailer(&b, 2);
  mine.resize(static_cast<size_t>(b.position));
  EXPECT_EQ(mine, withTrailer(body, 2));
}

TEST(DrdpSegment, HeaderFlagCombinations) {
  const uns64 local7 = DRDP_ENDPOINT_LOCAL | 7;
  const uns64 remote = 0x0A0000020BB80001ull;  // 10.0.0.2:3000:1
  const uns64 other = 0x0A0000050BB80009ull;   // 10.0.0.5:3000:9
  const uns64 software = 0x800;
  struct Case {
    const char* name;
    segment_header_t header;
    uns32 flagsAfter;
    Bytes bytes;
  };
  const Case cases[] = {
      {"local to hardware: flags word only",
       {0, 0, 0, 0, 0, local7, remote},
       SEGMENT_HEADER_NO_SRC,
       {0x80, 0x20}},
      {"instance follows",
       {SEGMENT_HEADER_INSTANCE, 5, 0x11223344, 0, 0, local7, remote},
       SEGMENT_HEADER_INSTANCE | SEGMENT_HEADER_NO_SRC,
       {0x85, 0x60, 0x44, 0x33, 0x22, 0x11}},
      {"remote to software: src and dst packed",
       {0, 2047, 0, 0, 0, remote, software},
       SEGMENT_HEADER_DST,
       {0xFF, 0x1F, 0x81, 0x80, 0xE0, 0xDD, 0xA0, 0x80, 0x80, 0x80, 0x0A, 0x80, 0x10}},
      {"passed on: fixed src_addr, remote instance and a reset",
       {SEGMENT_HEADER_SRC_ADDR | SEGMENT_HEADER_INSTANCE_REMOTE | SEGMENT_HEADER_RESET_CONNECTION |
            SEGMENT_HEADER_INSTANCE_ACK_REQUEST,
        0, 0, 0xA0B0C0D0, other, local7, remote},
       SEGMENT_HEADER_SRC_ADDR | SEGMENT_HEADER_INSTANCE_REMOTE | SEGMENT_HEADER_RESET_CONNECTION |
           SEGMENT_HEADER_INSTANCE_ACK_REQUEST | SEGMENT_HEADER_NO_SRC,
       {0x80, 0xA0, 0x36, 0xD0, 0xC0, 0xB0, 0xA0, 0x09, 0x00, 0xB8, 0x0B, 0x05, 0x00, 0x00, 0x0A}},
  };
  for (const auto& c : cases) {
    segment_header_t h = c.header;
    Bytes out(64);
    buffer_t b;
    buffer_init(&b, out.data(), 64, BUFFER_LITTLE_ENDIAN);
    buffer_append_segment_header(&b, &h);
    out.resize(static_cast<size_t>(b.position));
    EXPECT_EQ(h.flags, c.flagsAfter) << c.name;
    EXPECT_EQ(out, c.bytes) << c.name;

    // Read back with the datagram's source and this instance's endpoint as
    // the defaults of what is absent.
    const uns64 datagramSource = 0x0A0000030BB80004ull;
    segment_header_t r;
    buffer_init_read(&b, out.data(), static_cast<int32>(out.size()), BUFFER_LITTLE_ENDIAN);
    buffer_read_segment_header(&b, &r, datagramSource, local7);
    EXPECT_EQ(buffer_bytes_remaining(&b), 0) << c.name;
    EXPECT_EQ(r.flags, c.flagsAfter) << c.name;
    EXPECT_EQ(r.length, c.header.length) << c.name;
    EXPECT_EQ(r.instance, (c.flagsAfter & SEGMENT_HEADER_INSTANCE) ? c.header.instance : 0u);
    EXPECT_EQ(r.instance_remote,
              (c.flagsAfter & SEGMENT_HEADER_INSTANCE_REMOTE) ? c.header.instance_remote : 0u);
    uns64 srcAddr = (c.flagsAfter & SEGMENT_HEADER_SRC_ADDR) ? c.header.src_addr : datagramSource;
    EXPECT_EQ(r.src_addr, srcAddr) << c.name;
    // Without src it is src_addr: the datagram's own source unless passed on.
    EXPECT_EQ(r.src, (c.flagsAfter & SEGMENT_HEADER_NO_SRC) ? srcAddr : c.header.src) << c.name;
    EXPECT_EQ(r.dst, (c.flagsAfter & SEGMENT_HEADER_DST) ? c.header.dst : local7) << c.name;
  }

  // The size field: one byte below 255, else 255 and a 16-bit size.
  struct SizeCase {
    int32 size;
    Bytes bytes;
  };
  for (const auto& c : {SizeCase{0, {0}}, SizeCase{254, {254}}, SizeCase{255, {255, 255, 0}},
                        SizeCase{2046, {255, 0xFE, 0x07}}}) {
    Bytes out(4);
    buffer_t b;
    buffer_init(&b, out.data(), 4, BUFFER_LITTLE_ENDIAN);
    buffer_append_size(&b, c.size);
    out.resize(static_cast<size_t>(b.position));
    EXPECT_EQ(out, c.bytes);
    buffer_init_read(&b, out.data(), static_cast<int32>(out.size()), BUFFER_LITTLE_ENDIAN);
    int32 back = -1;
    buffer_read_size(&b, &back);
    EXPECT_EQ(back, c.size);
  }
}

// A segment header as bytes, written by hand: flags word, then src and dst.
Bytes segment(uns32 flags, uns32 length, std::initializer_list<Bytes> fields, uns8 fill = 0x5A) {
  Bytes out;
  uns32 word = flags | length;
  do {
    uns8 byte = word & 0x7F;
    word >>= 7;
    out.push_back(word ? byte | 0x80 : byte);
  } while (word);
  for (const auto& f : fields) out.insert(out.end(), f.begin(), f.end());
  out.insert(out.end(), length, fill);
  return out;
}

const drdp_addr_t kPeer = {{10, 0, 0, 2}, 5000};
const uns16 kOwnPort = 0x0077;
const uns64 kSystem = DRDP_ENDPOINT_LOCAL | kOwnPort;
const uns64 kPeerPort9 = 0x0A00000213880009ull;  // the peer's transport port 9

TEST(DrdpDatagram, KindsOfReceivedDatagrams) {
  const Bytes noSrc = segment(SEGMENT_HEADER_NO_SRC, 3, {});
  const Bytes toSoftware = segment(SEGMENT_HEADER_NO_SRC | SEGMENT_HEADER_DST, 2, {{0x80, 0x10}});
  const Bytes tooLong = segment(SEGMENT_HEADER_NO_SRC, 40, {});
  Bytes cut = tooLong;
  cut.resize(10);
  const Bytes dstNothing = segment(SEGMENT_HEADER_NO_SRC | SEGMENT_HEADER_DST, 0, {{0x05}});
  const Bytes srcNothing = segment(0, 0, {{0x05}});
  const Bytes badSrcAddr =
      segment(SEGMENT_HEADER_NO_SRC | SEGMENT_HEADER_SRC_ADDR, 0, {{0, 8, 0, 0, 0, 0, 0, 0}});
  const Bytes head = cat({le16(9), le16(kOwnPort)});

  struct Case {
    const char* name;
    Bytes datagram;
    int kind, version, segments;
  };
  const Case cases[] = {
      {"connectionless", {0xFF, 0xFF, 1, 2}, DRDP_DATAGRAM_CONNECTIONLESS, -1, 0},
      {"one byte", {0x09}, DRDP_DATAGRAM_DAMAGED, -1, 0},
      // Four bytes whose trailer checks as version 2 over the port: no notice.
      {"four bytes", withTrailer({}, 2), DRDP_DATAGRAM_DAMAGED, -1, 0},
      {"five bytes", withTrailer({0x09}, 2), DRDP_DATAGRAM_DAMAGED, -1, 0},
      {"port unreachable", withTrailer(le16(9), 2), DRDP_DATAGRAM_PORT_UNREACHABLE, 2, 0},
      {"protocol unreachable", withTrailer(le16(0xFFFD), 2), DRDP_DATAGRAM_PROTOCOL_UNREACHABLE, 2, 0},
      {"protocol unreachable of version 0", withTrailer(le16(0xFFFD), -1),
       DRDP_DATAGRAM_PROTOCOL_UNREACHABLE, 0, 0},
      {"protocol unreachable damaged", withTrailer(le16(0xFFFD), 9), DRDP_DATAGRAM_PROTOCOL_UNREACHABLE, -1, 0},
      {"plain CRC", withTrailer(cat({head, noSrc}), -1), DRDP_DATAGRAM_OTHER_VERSION, 0, 0},
      {"version 5", withTrailer(cat({head, noSrc}), 5), DRDP_DATAGRAM_OTHER_VERSION, 5, 0},
      {"version 6", withTrailer(cat({head, noSrc}), 6), DRDP_DATAGRAM_DAMAGED, -1, 0},
      {"another port", withTrailer(cat({le16(9), le16(0x0078), noSrc}), 2), DRDP_DATAGRAM_WRONG_PORT, 2, 0},
      {"no segments", withTrailer(head, 2), DRDP_DATAGRAM_SEGMENTS, 2, 0},
      {"two segments", withTrailer(cat({head, noSrc, toSoftware}), 2), DRDP_DATAGRAM_SEGMENTS, 2, 2},
      {"to any port", withTrailer(cat({le16(9), le16(DRDP_PORT_SELF), noSrc}), 2), DRDP_DATAGRAM_SEGMENTS, 2, 1},
      {"a long body", withTrailer(cat({head, noSrc, tooLong}), 2), DRDP_DATAGRAM_SEGMENTS, 2, 2},
      {"body past the end after a sound segment", withTrailer(cat({head, noSrc, cut}), 2),
       DRDP_DATAGRAM_MALFORMED, 2, 0},
      {"header cut short", withTrailer(cat({head, segment(SEGMENT_HEADER_NO_SRC | SEGMENT_HEADER_DST, 0, {})}), 2),
       DRDP_DATAGRAM_MALFORMED, 2, 0},
      {"dst that is no endpoint", withTrailer(cat({head, noSrc, dstNothing}), 2), DRDP_DATAGRAM_MALFORMED, 2, 0},
      {"src that is no endpoint", withTrailer(cat({head, srcNothing}), 2), DRDP_DATAGRAM_MALFORMED, 2, 0},
      {"src_addr that is no hardware endpoint", withTrailer(cat({head, badSrcAddr}), 2),
       DRDP_DATAGRAM_MALFORMED, 2, 0},
      {"a lone destination port byte", withTrailer(cat({le16(9), {0x77}}), 2), DRDP_DATAGRAM_MALFORMED, 2, 0},
  };
  for (const auto& c : cases) {
    drdp_datagram_t d;
    int kind = drdp_parse_datagram(c.datagram.data(), static_cast<int32>(c.datagram.size()), &kPeer,
                                   kSystem, &d);
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(d.kind, c.kind) << c.name;
    if (c.kind != DRDP_DATAGRAM_CONNECTIONLESS) {
      EXPECT_EQ(d.version, c.version) << c.name;
    }
    if (c.kind == DRDP_DATAGRAM_SEGMENTS) {
      EXPECT_EQ(d.segment_count, c.segments) << c.name;
    }
  }
}

TEST(DrdpDatagram, SourceAndPortsAreReported) {
  drdp_datagram_t d;
  Bytes notice = withTrailer(le16(9), 2);
  drdp_parse_datagram(notice.data(), 6, &kPeer, kSystem, &d);
  EXPECT_EQ(d.source, kPeerPort9);
  EXPECT_EQ(d.source_port, 9);
  EXPECT_EQ(d.size, 2);

  Bytes wrong = withTrailer(cat({le16(9), le16(0x1234)}), 2);
  drdp_parse_datagram(wrong.data(), static_cast<int32>(wrong.size()), &kPeer, kSystem, &d);
  EXPECT_EQ(d.destination_port, 0x1234);
}

// ---- the instance over the in-memory wire ----------------------------------------

// An instance whose transport port is kOwnPort and whose clock reads `now`.
struct Instance {
  drdp_t* handle = nullptr;
  drdp_t& drdp;
  Instance(const drdp_addr_t& bind, uns32 now) : drdp(create(bind, now)) {}
  ~Instance() { drdp_destroy(handle); }
  drdp_t& create(const drdp_addr_t& bind, uns32 now) {
    EXPECT_EQ(drdp_create_client(&handle, &bind, kOwnPort, 0), 0);
    drdp_set_time(handle, now);
    return *handle;
  }
};

class DrdpOnWire : public ::testing::Test {
 protected:
  void SetUp() override {
    wire.install();
    ipaddress_t peer = {{10, 0, 0, 2}, 5000};
    ASSERT_EQ(usocket_create(&peerSocket, USOCKET_TYPE_UDP, &peer, nullptr), 0);
    instance = std::make_unique<Instance>(drdp_addr_t{{10, 0, 0, 1}, 3000}, 10000);
    logPath = std::filesystem::temp_directory_path() /
              ("drdp_log_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    std::filesystem::remove(logPath);
  }
  void TearDown() override {
    instance.reset();
    usocket_destroy(peerSocket);
    unet_shutdown();
    wire.uninstall();
    std::filesystem::remove(logPath);
  }
  // The datagram as the socket layer delivers it: the peer's 6-byte address first.
  int deliver(const Bytes& datagram) {
    ipaddress_t peer = {{10, 0, 0, 2}, 5000};
    Bytes bytes(6);
    ipaddress_write(&peer, bytes.data());
    bytes.insert(bytes.end(), datagram.begin(), datagram.end());
    return drdp_process_packet(&instance->drdp, bytes.data(), static_cast<int32>(bytes.size()));
  }
  // What the peer received from us (empty when nothing).
  Bytes peerGot() {
    Bytes buffer(2048);
    int length = 0;
    if (usocket_recvfrom(peerSocket, buffer.data(), 2048, &length) != 0) return {};
    return Bytes(buffer.begin() + 6, buffer.begin() + length);
  }
  std::string logText() {
    std::ifstream in(logPath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  HostWire wire{3};
  LogCapture capture;
  usocket_t* peerSocket = nullptr;
  std::unique_ptr<Instance> instance;
  std::filesystem::path logPath;
};

TEST_F(DrdpOnWire, ConnectionlessDatagramsBecomeArrivals) {
  EXPECT_EQ(deliver({0xFF, 0xFF}), 0);
  EXPECT_EQ(deliver({0xFF, 0xFF, 'h', 'i'}), 0);  // no trailer is looked for
  ASSERT_EQ(vlist_get_size(&instance->drdp.arrivals), 2);
  auto* empty = static_cast<message_t*>(vlist_remove_head(&instance->drdp.arrivals));
  EXPECT_EQ(message_get_type(empty), MESSAGE_TYPE_CONNECTIONLESS);
  EXPECT_EQ(message_get_size(empty), 0);
  EXPECT_EQ(message_get_src(empty), 0x0A0000021388FFFFull);
  EXPECT_EQ(message_get_dst(empty), DRDP_ENDPOINT_INVALID);
  EXPECT_EQ(message_get_seqnum(empty), 0);
  EXPECT_EQ(message_get_endpoint(empty), nullptr);
  EXPECT_EQ(message_get_connection(empty), nullptr);
  EXPECT_EQ(message_get_time(empty), 10000u);
  message_destroy(empty);
  auto* hi = static_cast<message_t*>(vlist_peek_head(&instance->drdp.arrivals));
  EXPECT_EQ(Bytes(message_get_data(hi), message_get_data(hi) + 2), (Bytes{'h', 'i'}));
}

TEST_F(DrdpOnWire, NoticesAndTheLogOfRefusedDatagrams) {
  ASSERT_EQ(drdp_set_log_file(&instance->drdp, logPath.c_str()), 0);
  const Bytes noSrc = segment(SEGMENT_HEADER_NO_SRC, 3, {});
  const Bytes head = cat({le16(9), le16(kOwnPort)});

  // Damaged: dropped, logged, never answered.
  Bytes damaged = withTrailer(cat({head, noSrc}), 2);
  damaged[4] ^= 1;
  EXPECT_EQ(deliver(damaged), -1);
  EXPECT_TRUE(peerGot().empty());
  // Too short to be a notice: the same.
  EXPECT_EQ(deliver(withTrailer({}, 2)), -1);
  EXPECT_TRUE(peerGot().empty());

  // Another version: logged and answered with a protocol-unreachable notice.
  EXPECT_EQ(deliver(withTrailer(cat({head, noSrc}), -1)), -1);
  EXPECT_EQ(peerGot(), withTrailer(le16(0xFFFD), 2));

  // A protocol-unreachable notice of our own version is never answered.
  EXPECT_EQ(deliver(withTrailer(le16(0xFFFD), 2)), 0);
  EXPECT_EQ(deliver(withTrailer(le16(0xFFFD), 3)), 0);
  EXPECT_TRUE(peerGot().empty());

  // For a port that is not here: a port-unreachable notice naming it.
  EXPECT_EQ(deliver(withTrailer(cat({le16(9), le16(0x0102), noSrc}), 2)), -1);
  EXPECT_EQ(peerGot(), withTrailer(le16(0x0102), 2));
  // A port-unreachable notice itself is not answered.
  EXPECT_EQ(deliver(withTrailer(le16(9), 2)), 0);
  EXPECT_TRUE(peerGot().empty());

  // Sound and malformed datagrams: handled, or dropped whole.
  EXPECT_EQ(deliver(withTrailer(cat({head, noSrc, noSrc}), 2)), 0);
  EXPECT_EQ(deliver(withTrailer(cat({head, noSrc, segment(SEGMENT_HEADER_NO_SRC, 90, {})}), 2)), 0);
  Bytes malformed = cat({head, noSrc, segment(SEGMENT_HEADER_NO_SRC, 90, {})});
  malformed.resize(malformed.size() - 1);
  EXPECT_EQ(deliver(withTrailer(malformed, 2)), -1);
  EXPECT_TRUE(peerGot().empty());
  EXPECT_EQ(instance->drdp.bytes_sent, 12u);  // two notices of six bytes

  // Two lines, each behind the host clock's time.
  std::string text = logText();
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << text;
  for (const auto& line : lines) {
    ASSERT_GT(line.size(), 24u);
    EXPECT_EQ(line[4], '-');
    EXPECT_EQ(line[23], ' ');
  }
  EXPECT_EQ(lines[0].substr(24), "10.0.0.2:5000:9 packet ignored, crc failure (9 bytes)");
  EXPECT_EQ(lines[1].substr(24), "10.0.0.2:5000:24876 packet ignored, crc failure (4 bytes)");
  EXPECT_EQ(lines[2].substr(24),
            "10.0.0.2:5000:9 packet ignored, version mismatch: local 2 remote 0");
}

TEST_F(DrdpOnWire, ChecksummedSendAndTheDoNotSendFlag) {
  Bytes datagram = cat({le16(kOwnPort), le16(9), segment(SEGMENT_HEADER_NO_SRC, 4, {})});
  Bytes room(64);
  buffer_t b;
  buffer_init(&b, room.data(), 64, BUFFER_LITTLE_ENDIAN);
  buffer_appendm_uns8(&b, datagram.data(), static_cast<int32>(datagram.size()));
  EXPECT_EQ(drdp_crc_send(&instance->drdp, &kPeer, &b, 0, 0, 0), 0);
  EXPECT_EQ(peerGot(), withTrailer(datagram, 2));
  EXPECT_EQ(instance->drdp.bytes_sent, datagram.size() + 4);

  instance->drdp.do_not_send = 1;
  buffer_init(&b, room.data(), 64, BUFFER_LITTLE_ENDIAN);
  buffer_appendm_uns8(&b, datagram.data(), static_cast<int32>(datagram.size()));
  EXPECT_EQ(drdp_crc_send(&instance->drdp, &kPeer, &b, 0, 0, 0), 0);
  EXPECT_TRUE(peerGot().empty());
  EXPECT_EQ(instance->drdp.bytes_sent, 2 * (datagram.size() + 4));
  drdp_send_drdp_proto_unreachable(&instance->drdp, &kPeer);
  EXPECT_TRUE(peerGot().empty());
  EXPECT_EQ(instance->drdp.bytes_sent, 2 * (datagram.size() + 4) + 6);

  // No room for the trailer: nothing goes out.
  instance->drdp.do_not_send = 0;
  buffer_init(&b, room.data(), static_cast<int32>(datagram.size()) + 2, BUFFER_LITTLE_ENDIAN);
  buffer_appendm_uns8(&b, datagram.data(), static_cast<int32>(datagram.size()));
  EXPECT_EQ(drdp_crc_send(&instance->drdp, &kPeer, &b, 0, 0, 0), -1);
  EXPECT_TRUE(peerGot().empty());
}

TEST_F(DrdpOnWire, PacketsFromTheIcmpSocketAndInvalidInstances) {
  // An all-zero source says the ICMP socket read it; all-zero bytes are no
  // IPv4 packet, so it is refused there.
  Bytes icmp(6 + 56, 0);
  EXPECT_EQ(drdp_process_packet(&instance->drdp, icmp.data(), static_cast<int32>(icmp.size())), -1);
  EXPECT_TRUE(vlist_get_size(&instance->drdp.arrivals) == 0);
  std::memcpy(instance->drdp.tag, "NULL", 4);
  std::string line = CAPTURE_FATAL(drdp_process_packet(&instance->drdp, icmp.data(), 62));
  EXPECT_EQ(line.rfind("Assertion failed: drdp_is_valid( drdp ), file ../drdp/drdp, line ", 0), 0u);
  std::memcpy(instance->drdp.tag, "DRDP", 4);
}

}  // namespace
