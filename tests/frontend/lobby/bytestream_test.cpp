#include "frontend/lobby/bytestream.h"

#include <gtest/gtest.h>

#include "tests/support/host_capture.h"

#include <string>
#include <vector>


using Base::ByteStream;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes bytesOf(const ByteStream& s) { return Bytes(s.getBuffer(), s.getBuffer() + s.getSize()); }

ByteStream streamOf(const Bytes& b) { return ByteStream(b.data(), static_cast<unsigned int>(b.size())); }

}  // namespace

TEST(ByteStream, CopiesShareUntilOneWritesAndGrowthFollowsItsRule) {
  ByteStream a;
  a.put("abc", 3);
  EXPECT_EQ(a.getAllocated(), 3u);  // the first put allocates exactly what it needs
  a.put("de", 2);
  EXPECT_EQ(a.getAllocated(), 2u * 3 + 3 + 2);  // 2 x allocated + size + n
  a.put("fghij", 5);                             // fits: no growth
  EXPECT_EQ(a.getAllocated(), 11u);
  a.put("kl", 2);
  EXPECT_EQ(a.getAllocated(), 2u * 11 + 10 + 2);

  ByteStream b(a);
  EXPECT_TRUE(b.sharesStorageWith(a));
  EXPECT_EQ(b.getAllocated(), a.getSize());
  b.put("XY", 2);
  EXPECT_FALSE(b.sharesStorageWith(a));
  EXPECT_EQ(bytesOf(a), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}));
  EXPECT_EQ(bytesOf(b), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'X', 'Y'}));

  // clear() keeps the shared storage; the next put detaches with nothing copied.
  ByteStream c;
  c = a;
  c.clear();
  EXPECT_TRUE(c.sharesStorageWith(a));
  c.put("Z", 1);
  EXPECT_EQ(bytesOf(c), (Bytes{'Z'}));
  EXPECT_EQ(a.getSize(), 12u);
  EXPECT_EQ(bytesOf(a).front(), 'a');

  // Growing a shared record in place keeps every sharer's bytes.
  ByteStream d(a);
  ByteStream e(a);
  e.clear();
  e.growToAtLeast(5000);
  EXPECT_EQ(bytesOf(d), bytesOf(a));
  EXPECT_EQ(e.getAllocated(), 2u * 12 + 5000);

  ByteStream self(a);
  self = self;
  EXPECT_EQ(bytesOf(self), bytesOf(a));
}

TEST(ByteStream, RecordsAndTheirBuffersAreRecycledThroughTheFreeList) {
  { ByteStream warm; }
  std::size_t free0 = ByteStream::freeRecordCount();
  ASSERT_GE(free0, 1u);
  const unsigned char* buffer;
  {
    ByteStream a;
    EXPECT_EQ(ByteStream::freeRecordCount(), free0 - 1);
    a.put("0123456789", 10);
    buffer = a.getBuffer();
  }
  EXPECT_EQ(ByteStream::freeRecordCount(), free0);
  ByteStream b;
  b.put("x", 1);
  EXPECT_EQ(b.getBuffer(), buffer);
}

TEST(ByteStream, StringEncodingsRoundTripWithExactBytes) {
  struct Case {
    std::string text8;
    Base::string16 text16;
    Bytes wire;
  };
  const Case cases[] = {
      {"", {}, Bytes{0, 0, 0, 0, 0}},
      {"en", Base::string16{0x41, 0x20AC}, Bytes{'e', 'n', 0, 2, 0, 0, 0, 0x41, 0x00, 0xAC, 0x20}},
      {"a b", Base::string16{0}, Bytes{'a', ' ', 'b', 0, 1, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ByteStream s;
    Base::put(s, c.text8);
    Base::put(s, c.text16);
    EXPECT_EQ(bytesOf(s), c.wire) << c.text8;
    auto it = s.begin();
    std::string t8 = "stale";
    Base::string16 t16{9, 9};
    Base::get(it, t8);
    EXPECT_EQ(it.offset, c.text8.size() + 1);
    Base::get(it, t16);
    EXPECT_EQ(t8, c.text8);
    EXPECT_EQ(t16, c.text16);
    EXPECT_EQ(it.offset, s.getSize());
    EXPECT_FALSE(it.malformed());
  }
}

TEST(ByteStream, NumbersAreLittleEndianAtTheirWidth) {
  ByteStream s;
  Base::putNumber<std::int16_t>(s, -2);
  Base::putNumber<std::uint32_t>(s, 0x11223344u);
  Base::putBool(s, true);
  Base::putNumber<std::uint8_t>(s, 0xFE);
  EXPECT_EQ(bytesOf(s), (Bytes{0xFE, 0xFF, 0x44, 0x33, 0x22, 0x11, 1, 0xFE}));
  auto it = s.begin();
  EXPECT_EQ(Base::getNumber<std::int16_t>(it), -2);
  EXPECT_EQ(Base::getNumber<std::uint32_t>(it), 0x11223344u);
  EXPECT_TRUE(Base::getBool(it));
  EXPECT_EQ(Base::getNumber<std::uint8_t>(it), 0xFE);
  EXPECT_FALSE(it.malformed());
}

TEST(ByteStream, ReadersStopAtTheEndAndMarkTheMessageMalformed) {
  struct Case {
    const char* name;
    Bytes wire;
    int reader;  // 0 str8, 1 str16, 2 u32, 3 list of u32
  };
  const Case cases[] = {
      {"string without terminator", Bytes{'a', 'b'}, 0},
      {"empty stream as string", Bytes{}, 0},
      {"16-bit count past the end", Bytes{3, 0, 0, 0, 'a', 0}, 1},
      {"16-bit count huge", Bytes{0xFF, 0xFF, 0xFF, 0xFF}, 1},
      {"number cut short", Bytes{1, 2, 3}, 2},
      {"list longer than its limit", Bytes{0x01, 0x04, 0, 0}, 3},
      {"list count past the end", Bytes{2, 0, 0, 0, 1, 0, 0, 0}, 3},
  };
  for (const Case& c : cases) {
    ByteStream s = streamOf(c.wire);
    auto it = s.begin();
    std::string t8;
    Base::string16 t16;
    unsigned int n = 77;
    Base::AutoArray<unsigned int> list;
    list.items = {5};
    switch (c.reader) {
      case 0: Base::get(it, t8); break;
      case 1: Base::get(it, t16); break;
      case 2: Base::get(it, n); break;
      default: list.unpack(it); break;
    }
    EXPECT_TRUE(it.malformed()) << c.name;
    EXPECT_TRUE(t8.empty() && t16.empty()) << c.name;
    if (c.reader == 2) {
      EXPECT_EQ(n, 0u) << c.name;
    }
    if (c.reader == 3) {
      EXPECT_EQ(list.items, std::vector<unsigned int>{5}) << c.name;
    }
    // Once malformed, nothing more is read.
    EXPECT_EQ(Base::getNumber<std::uint8_t>(it), 0) << c.name;
  }
}

TEST(ByteStream, ListsHoldUpToTheirLimitAndAppend) {
  Base::AutoArray<unsigned int> full;
  for (unsigned i = 0; i < 1024; ++i) full.items.push_back(i * 3);
  ByteStream s;
  full.pack(s);
  EXPECT_EQ(s.getSize(), 4u + 1024 * 4);
  Base::AutoArray<unsigned int> got;
  got.items = {99, 98};
  auto it = s.begin();
  got.unpack(it);
  EXPECT_FALSE(it.malformed());
  ASSERT_EQ(got.items.size(), 1026u);
  EXPECT_EQ(got.items[0], 99u);
  EXPECT_EQ(got.items[2], 0u);
  EXPECT_EQ(got.items[1025], 1023u * 3);
}

TEST(ByteStream, StreamFromIteratorTakesTheUnreadRest) {
  ByteStream s = streamOf(Bytes{1, 2, 3, 4, 5});
  auto it = s.begin();
  it.offset = 2;
  ByteStream rest(it);
  EXPECT_EQ(bytesOf(rest), (Bytes{3, 4, 5}));
  EXPECT_EQ(it.offset, 5u);
  ByteStream none(it);
  EXPECT_EQ(none.getSize(), 0u);
  EXPECT_EQ(it.offset, 5u);
  ByteStream::ReadIterator unbound;
  EXPECT_NE(CAPTURE_FATAL(ByteStream bad(unbound)).find("Assertion failed: it.stream"), std::string::npos);
}

TEST(ByteStream, AutoByteStreamSkipsItsCountAndReadsTheRegisteredValues) {
  Base::AutoArray<unsigned int> a, b;
  a.items = {1, 2};
  b.items = {3};
  Base::AutoByteStream out;
  out.addVariable(a);
  out.addVariable(b);
  EXPECT_EQ(out.getItemCount(), 2u);
  ByteStream s;
  out.pack(s);
  EXPECT_EQ(bytesOf(s), (Bytes{2, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0}));
  // The count bytes are skipped whatever they hold.
  Bytes wire = bytesOf(s);
  wire[0] = 0x55;
  wire[1] = 0xAA;
  ByteStream in = streamOf(wire);
  Base::AutoArray<unsigned int> x, y;
  Base::AutoByteStream back;
  back.addVariable(x);
  back.addVariable(y);
  auto it = in.begin();
  back.unpack(it);
  EXPECT_EQ(x.items, a.items);
  EXPECT_EQ(y.items, b.items);
  EXPECT_EQ(it.offset, in.getSize());
}
