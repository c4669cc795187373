#include "frontend/lobby/gamerecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/lobby_test_server.h"

using namespace OrvanService;

namespace {

const unsigned short kAb[] = {'a', 'b', 0};
const unsigned short kXyz[] = {'x', 'y', 'z', 0};

template <typename T>
Bytes bytesOf(const T& record) {
  Base::ByteStream s;
  Base::put(s, record);
  return Bytes(s.getBuffer(), s.getBuffer() + s.getSize());
}

template <typename T>
bool readInto(const Bytes& wire, T& record) {
  Base::ByteStream s(wire.data(), static_cast<unsigned int>(wire.size()));
  auto it = s.begin();
  Base::get(it, record);
  return !it.malformed() && it.offset == s.getSize();
}

// One record written, then read back from the expected bytes and written again.
struct GoldenCase {
  const char* name;
  std::function<Bytes()> write;
  std::function<Bytes(const Bytes&)> reread;
  Bytes expected;
};

template <typename T>
GoldenCase golden(const char* name, std::function<T()> make, const WireBytes& expected) {
  return GoldenCase{name, [make] { return bytesOf(make()); },
                    [](const Bytes& wire) {
                      T back;
                      if (!readInto(wire, back)) return Bytes{0xEE};
                      return bytesOf(back);
                    },
                    expected.bytes()};
}

}  // namespace

TEST(GameRecords, EveryRecordHasItsExactBytesAndReadsBackTheSame) {
  const GoldenCase cases[] = {
      golden<MatchGameAttrs>("empty match attributes", [] { return MatchGameAttrs(); }, WireBytes().u32(0)),
      golden<GameAttrs>("empty game attributes", [] { return GameAttrs(); }, WireBytes().u32(0)),
      golden<GameStats>("empty statistics", [] { return GameStats(); }, WireBytes().u32(0)),
      golden<MatchGameAttrs>("text, number and range nodes",
                             [] {
                               MatchGameAttrs a;
                               a.addMatchAttr(7, kAb, static_cast<eRequiredLevel>(2));
                               a.addMatchAttr(8, 0x01020304u, static_cast<eRequiredLevel>(0));
                               a.addMatchAttr(9, 50u, 10u, static_cast<eRequiredLevel>(3));  // kept as given
                               return a;
                             },
                             WireBytes()
                                 .u32(3)
                                 .u16(0).u32(7).str16(u"ab").u32(0).u32(0).u32(0).u16(2)
                                 .u16(1).u32(8).u32(0).u32(0x01020304).u32(0).u32(0).u16(0)
                                 .u16(2).u32(9).u32(0).u32(0).u32(50).u32(10).u16(3)),
      golden<GameAttrs>("game attributes",
                        [] {
                          GameAttrs a;
                          a.addAttr(true, kAb, kXyz);
                          a.addAttr(false, kXyz, kAb);
                          return a;
                        },
                        WireBytes().u32(2).u8(1).str16(u"ab").str16(u"xyz").u8(0).str16(u"xyz").str16(u"ab")),
      golden<GameStats>("statistics",
                        [] {
                          GameStats s;
                          s.addStat(kAb, -2);
                          return s;
                        },
                        WireBytes().u32(1).str16(u"ab").u32(0xFFFFFFFE)),
      golden<Player>("new player", [] { return Player(); }, WireBytes().str16(u"").u32(0).u8(0).u16(4)),
      golden<Player>("player",
                     [] {
                       Player p;
                       p.setPlayerInfo(kXyz, 0x11223344, true, static_cast<eGameOutcome>(2));
                       return p;
                     },
                     WireBytes().str16(u"xyz").u32(0x11223344).u8(1).u16(2)),
      golden<Blob>("empty blob", [] { return Blob(); }, WireBytes().u32(0)),
      golden<Blob>("blob",
                   [] {
                     const std::uint8_t b[] = {0, 0xFF, 7};
                     return Blob(b, 3);
                   },
                   WireBytes().u32(3).u8(0).u8(0xFF).u8(7)),
      golden<UserStats>("user statistics",
                        [] {
                          UserStats u;
                          u.kind = 0x0102;
                          for (std::uint32_t i = 0; i < UserStats::kValueCount; ++i) u.values[i] = i * 0x01010101u;
                          return u;
                        },
                        [] {
                          WireBytes w;
                          w.u16(0x0102);
                          for (std::uint32_t i = 0; i < 12; ++i) w.u32(i * 0x01010101u);
                          return w;
                        }()),
  };
  for (const GoldenCase& c : cases) {
    EXPECT_EQ(c.write(), c.expected) << c.name;
    EXPECT_EQ(c.reread(c.expected), c.expected) << c.name;
  }
  EXPECT_EQ(bytesOf(UserStats()).size(), UserStats::kWireSize);
}

TEST(GameRecords, OnlyValidLevelsAndOutcomesAreTakenFromTheWire) {
  struct Case {
    std::int16_t wire;
    std::int32_t before;
    std::int32_t after;
  };
  // Levels 0 to 3 are stored; anything else keeps what the node held.
  const Case levels[] = {{0, 3, 0}, {2, 1, 2}, {3, 0, 3}, {7, 1, 1}, {4, 2, 2}, {-1, 3, 3}};
  for (const Case& c : levels) {
    MatchGameNode node(1, static_cast<eRequiredLevel>(c.before));
    Bytes wire = WireBytes().u16(1).u32(5).str16(u"").u32(9).u32(0).u32(0).u16(static_cast<std::uint16_t>(c.wire)).bytes();
    ASSERT_TRUE(readInto(wire, node)) << c.wire;
    EXPECT_EQ(node.requiredLevel, c.after) << c.wire;
    EXPECT_EQ(node.numberValue, 9u);
  }
  // Outcomes 1 to 4 are stored; a freshly read player otherwise keeps 4.
  const Case outcomes[] = {{1, 4, 1}, {3, 4, 3}, {4, 1, 4}, {0, 2, 4}, {5, 2, 4}, {-2, 2, 4}};
  for (const Case& c : outcomes) {
    Player p;
    p.setPlayerInfo(kAb, 1, false, static_cast<eGameOutcome>(c.before));
    ASSERT_TRUE(readInto(WireBytes().str16(u"q").u32(2).u8(3).u16(static_cast<std::uint16_t>(c.wire)).bytes(), p));
    EXPECT_EQ(p.getImp().outcome, c.after) << c.wire;
    EXPECT_EQ(p.getImp().name, Base::string16({'q'}));
    EXPECT_TRUE(p.getImp().flag);  // any byte but 0
  }
}

TEST(GameRecords, CountsAndSizesBeyondTheMessageAreRefused) {
  struct Case {
    const char* name;
    Bytes wire;
    std::function<bool(const Bytes&)> readsEmpty;
  };
  auto attrsEmpty = [](const Bytes& w) {
    MatchGameAttrs a;
    a.addMatchAttr(1, 2u, kRequiredLevelLowest);
    Base::ByteStream s(w.data(), static_cast<unsigned int>(w.size()));
    auto it = s.begin();
    Base::get(it, a);
    return it.malformed() && a.getImp().getNodeList().empty();
  };
  auto blobEmpty = [](const Bytes& w) {
    const std::uint8_t b[] = {1};
    Blob blob(b, 1);
    Base::ByteStream s(w.data(), static_cast<unsigned int>(w.size()));
    auto it = s.begin();
    Base::get(it, blob);
    return it.malformed() && blob.getSize() == 0 && blob.getData() == nullptr;
  };
  auto statsEmpty = [](const Bytes& w) {
    GameStats g;
    Base::ByteStream s(w.data(), static_cast<unsigned int>(w.size()));
    auto it = s.begin();
    Base::get(it, g);
    return it.malformed() && g.getImp().getNodeList().empty();
  };
  WireBytes overLimit;
  overLimit.u32(1025);
  for (int i = 0; i < 1025; ++i) overLimit.u16(0).u32(0).u32(0).u32(0).u32(0).u32(0).u16(0);
  const Case cases[] = {
      {"list count above 1,024", overLimit.bytes(), attrsEmpty},
      {"list count past the end", WireBytes().u32(2).u16(0).u32(0).u32(0).u32(0).u32(0).u32(0).u16(0).bytes(),
       attrsEmpty},
      {"node text past the end", WireBytes().u32(1).u16(0).u32(0).u32(0x40000000).bytes(), attrsEmpty},
      {"blob size past the end", WireBytes().u32(5).u8(1).u8(2).bytes(), blobEmpty},
      {"blob size far past the end", WireBytes().u32(0xFFFFFFFF).bytes(), blobEmpty},
      {"statistic cut short", WireBytes().u32(1).str16(u"a").u16(0).bytes(), statsEmpty},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.readsEmpty(c.wire)) << c.name;
}

TEST(GameRecords, CopiesAreDeep) {
  MatchGameAttrs source;
  source.addMatchAttr(1, kAb, kRequiredLevelLowest);
  MatchGameAttrs copy(source);
  copy.addMatchAttr(2, 3u, kRequiredLevelLowest);
  copy.getImp().getNodeList()[0].textValue[0] = 'Z';
  ASSERT_EQ(source.getImp().getNodeList().size(), 1u);
  EXPECT_EQ(source.getImp().getNodeList()[0].textValue, Base::string16({'a', 'b'}));
  MatchGameAttrs assigned;
  assigned = copy;
  EXPECT_EQ(assigned.getImp().getNodeList().size(), 2u);
  EXPECT_NE(&assigned.getImp(), &copy.getImp());
  MatchGameAttrs& alias = assigned;
  assigned = alias;  // self-assignment keeps the nodes
  EXPECT_EQ(assigned.getImp().getNodeList().size(), 2u);

  Player p;
  p.setPlayerInfo(kAb, 4, true, static_cast<eGameOutcome>(1));
  Player q = p;
  q.setPlayerInfo(kXyz, 5, false, static_cast<eGameOutcome>(3));
  EXPECT_EQ(p.getImp().number, 4u);

  const std::uint8_t bytes[] = {1, 2, 3};
  Blob a(bytes, 3);
  Blob b = a;
  ASSERT_NE(a.getData(), b.getData());
  EXPECT_EQ(Bytes(b.getData(), b.getData() + 3), (Bytes{1, 2, 3}));
  Blob none(nullptr, 0);  // size 0 reads nothing and takes nothing
  EXPECT_EQ(none.getData(), nullptr);
  b = none;
  EXPECT_EQ(b.getSize(), 0u);
  EXPECT_EQ(b.getData(), nullptr);
}

TEST(GameRecords, SetMinBringsEveryNumberToTheLeast) {
  std::uint32_t a = 3, b = 3, c = 2, d = 3, e = 3;
  setMin(a, b, c, d, e);
  EXPECT_EQ(std::vector<std::uint32_t>({a, b, c, d, e}), std::vector<std::uint32_t>(5, 2));
  std::uint32_t x = 0xFFFFFFFF, y = 7;
  setMin(x, y);  // unsigned comparison
  EXPECT_EQ(x, 7u);
  EXPECT_EQ(y, 7u);
  std::uint32_t p = 0, q = 9, r = 4;
  setMin(p, q, r);
  EXPECT_EQ(q, 0u);
}
