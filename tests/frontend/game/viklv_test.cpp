// The entry unit's small services: the hand-back record's start values, the
// front end's seconds clock on the virtual clock, the feature flags and the
// game code's limit.
#include "frontend/game/viklv.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/lobby_test_server.h"

// The globals are read without a reset, so this holds only while nothing earlier in the process
// has changed them.
TEST(KlvEntryUnit, TheHandBackRecordStartsWithNoModeAndNoPeers) {
  EXPECT_EQ(g_mode, 3);
  EXPECT_EQ(g_numClients, 0);
  EXPECT_EQ(g_myIndex, 0);
  for (int i = 0; i < kKlvMaxPeers; ++i) {
    EXPECT_EQ(g_ips[i][0], 0);
    EXPECT_EQ(g_localClientIps[i][0], 0);
    EXPECT_EQ(g_ports[i], 0);
    EXPECT_EQ(g_localClientPorts[i], 0);
  }
  // The peer harness copies these arrays whole by their size, so its own copies must keep the same
  // text length.
  EXPECT_EQ(sizeof g_ips[0], 24u);
  EXPECT_EQ(sizeof g_localIp, 24u);
}

LOBBY_TEST(KlvEntryUnit, TimeCountsWholeSecondsOfTheFrontEndsClock) {
  LobbyTestClock clock;
  EXPECT_EQ(VIFrontEnd::time(nullptr), 0);
  clock.advanceMs(2500);
  // Starting at -1 proves that the call writes through the pointer.
  std::time_t stored = -1;
  EXPECT_EQ(VIFrontEnd::time(&stored), 2);
  EXPECT_EQ(stored, 2);
  // The clock is now at 3100 ms, giving 3; adding 600 ms to an already rounded 2 s would still
  // give 2.
  clock.advanceMs(600);
  EXPECT_EQ(VIFrontEnd::time(nullptr), 3);
}

TEST(KlvEntryUnit, FeatureFlagsAndTheGameCode) {
  const unsigned int savedFlags = VIGetFeatureFlags();
  VISetFeatureFlags(0x100);
  EXPECT_EQ(VIGetFeatureFlags(), 0x100u);
  VISetFeatureFlags(savedFlags);

  // Held as a separate string so that the last line can restore the code for later tests.
  const std::string saved = VIGetGameCode();
  EXPECT_EQ(saved, "KZTW");
  VISetGameCode(std::string(100, 'g').c_str());
  EXPECT_EQ(std::string(VIGetGameCode()), std::string(63, 'g'));
  // A null code is ignored and the earlier one stays.
  VISetGameCode(nullptr);
  EXPECT_EQ(std::string(VIGetGameCode()), std::string(63, 'g'));
  VISetGameCode(saved.c_str());
}
