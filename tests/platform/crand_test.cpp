#include "platform/crand.h"

#include <gtest/gtest.h>

#include <cstdint>

// The library's rule worked by hand: state = state x 6364136223846793005 + 1,
// a draw is bits 32 to 62 of the new state.
TEST(HostRand, SeedsReplaceTheStateAndDrawsFollowTheRule) {
  hostSrand(0);
  EXPECT_EQ(hostRand(), 0);  // state 1
  // state 6364136223846793006 = 0x5851F42D4C957F2E
  EXPECT_EQ(hostRand(), 0x5851F42D);
  hostSrand(1);
  EXPECT_EQ(hostRand(), 0x5851F42D);
  // A seed's high bits play no part: the state is the 32-bit seed.
  hostSrand(0xFFFFFFFFu);
  uint64_t state = 0xFFFFFFFFull * 6364136223846793005ull + 1;
  EXPECT_EQ(hostRand(), static_cast<int>((state >> 32) & 0x7FFFFFFF));
  // A seeded run replays exactly, and every draw is within 0 to 2^31 - 1.
  hostSrand(1234);
  int first[64];
  for (int &v : first) {
    v = hostRand();
    EXPECT_GE(v, 0);
    EXPECT_LE(v, kHostRandMax);
  }
  hostSrand(1234);
  for (int v : first) EXPECT_EQ(hostRand(), v);
}
