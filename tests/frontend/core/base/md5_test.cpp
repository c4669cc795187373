#include "frontend/core/base/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MD5, RfcTestSuite) {
  struct Case {
    std::string in, hex;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    Base::MD5 whole(c.in);
    EXPECT_EQ(whole.asHex(), c.hex) << c.in;
    EXPECT_EQ(whole.asHex(), c.hex) << "a second Final gives the same digest";
    // Every split into a string and single bytes gives the same digest.
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      Base::MD5 parts;
      parts.Update(c.in.substr(0, cut));
      for (size_t i = cut; i < c.in.size(); ++i) parts.Update(c.in[i]);
      ASSERT_EQ(parts.asHex(), c.hex) << c.in << " cut " << cut;
    }
  }
}

TEST(MD5, VectorFeedsAndHexOfBytes) {
  std::string text = "xxabcyy";
  std::vector<char> v(text.begin(), text.end());
  Base::MD5 a;
  a.Update(v, 2, 3);
  EXPECT_EQ(a.asHex(), "900150983cd24fb0d6963f7d28e17f72");
  Base::MD5 b;
  b.Update(std::vector<char>{'a', 'b', 'c', 'd'}, 3);
  EXPECT_EQ(b.asHex(), "900150983cd24fb0d6963f7d28e17f72");
  Base::MD5 c;
  c.Update(std::vector<char>{'a', 'b', 'c'});
  EXPECT_EQ(c.Final().size(), 16u);
  EXPECT_EQ(c.asHex(), "900150983cd24fb0d6963f7d28e17f72");
  // Ranges reaching outside the vector take only what lies inside.
  Base::MD5 d;
  d.Update(v, 5, 100);
  d.Update(v, -3, 2);
  d.Update(v, 1, -4);
  EXPECT_EQ(d.asHex(), Base::MD5("yy").asHex());
  // Init starts over.
  d.Init();
  EXPECT_EQ(d.asHex(), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Base::MD5::asHex({'\x00', '\x7f', '\x80', '\xff'}), "007f80ff");
  // The long vector of the RFC test suites: a million bytes of a.
  Base::MD5 big;
  big.Update(std::string(1000000, 'a'));
  EXPECT_EQ(big.asHex(), "7707d6ae4e027c70eea2a935c2296f21");
}

}  // namespace
