#include "frontend/lobby/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/host_capture.h"
#include "tests/support/lobby_test_server.h"

namespace {

// A configuration text in a file of its own for the length of a test.
struct ConfigFile {
  std::filesystem::path path;
  explicit ConfigFile(const std::string& text) {
    path = std::filesystem::temp_directory_path() /
           ("lobby_config_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++) + ".txt");
    std::ofstream(path, std::ios::binary) << text;
  }
  ~ConfigFile() { std::filesystem::remove(path); }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

}  // namespace

TEST(Config, LookupCases) {
  ConfigFile file(
      "[NAME] \"Velvet Road\"\n"
      "[lower] \"never found\"\n"
      "[PORT] 40802 [NEXT] \"after\"\n"
      "[EMPTY] \"\"\n"
      "[NEG] = -12\n"
      "[TEXTTHEN] \"words\" [COUNT] 7\n"
      "# [HIDDEN] \"commented out\"\n"
      "[OPEN] \"no end\n");
  Base::CConfig config;
  EXPECT_EQ(config.GetString("NAME"), nullptr);  // nothing loaded yet
  EXPECT_EQ(config.GetLong("PORT"), 0);
  EXPECT_FALSE(config.FindKey("NAME"));
  ASSERT_TRUE(config.LoadFile(file.path.c_str()));

  struct StringCase {
    const char* key;
    const char* value;  // null: no value
  };
  for (StringCase c : {StringCase{"NAME", "Velvet Road"}, StringCase{"name", "Velvet Road"},
                       StringCase{"lower", nullptr}, StringCase{"PORT", nullptr}, StringCase{"EMPTY", ""},
                       StringCase{"HIDDEN", nullptr}, StringCase{"OPEN", nullptr}, StringCase{"MISSING", nullptr}}) {
    const char* got = config.GetString(c.key);
    if (c.value) {
      ASSERT_NE(got, nullptr) << c.key;
      EXPECT_STREQ(got, c.value) << c.key;
    } else {
      EXPECT_EQ(got, nullptr) << c.key;
    }
  }

  struct LongCase {
    const char* key;
    long value;
  };
  for (LongCase c : {LongCase{"PORT", 40802}, LongCase{"port", 40802}, LongCase{"NEG", 12},
                     LongCase{"TEXTTHEN", 0}, LongCase{"COUNT", 7}, LongCase{"MISSING", 0}})
    EXPECT_EQ(config.GetLong(c.key), c.value) << c.key;

  // Without a key the search goes on from where the last one ended.
  EXPECT_TRUE(config.FindKey("PORT"));
  EXPECT_EQ(config.GetLong(nullptr), 40802);
  EXPECT_EQ(config.GetString(nullptr), nullptr);  // stops at [NEXT]
  EXPECT_TRUE(config.FindKey("NEXT"));
  EXPECT_STREQ(config.GetString(nullptr), "after");
  EXPECT_TRUE(config.FindKey(nullptr));

  config.UnloadFile();
  EXPECT_FALSE(config.FindKey("NAME"));
  EXPECT_FALSE(config.LoadFile("/nonexistent/lobby.cfg"));
}

TEST(Config, CommentKeepsItsLineFeedAndOverlongValuesAreRefused) {
  std::string longValue(Base::CConfig::kScratchBytes, 'v');
  ConfigFile file("[A] 1 # one\n[B] \"" + longValue + "\"\n[C] \"" + longValue.substr(0, 8195) + "\"\n#last");
  Base::CConfig config;
  ASSERT_TRUE(config.LoadFile(file.path.c_str()));
  EXPECT_EQ(config.GetLong("A"), 1);
  EXPECT_EQ(config.GetString("B"), nullptr);
  const char* c = config.GetString("C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(c).size(), 8195u);
  std::string hugeKey(Base::CConfig::kScratchBytes, 'K');
  EXPECT_FALSE(config.FindKey(hugeKey.c_str()));
}

LOBBY_TEST(StatisticTimer, WholeSecondsAndFractions) {
  LobbyTestClock clock;
  clock.advanceMs(250);
  Base::CStatisticTimer timer(true);
  Base::CStatisticTimer stopped(false);
  clock.advanceMs(1500);
  EXPECT_EQ(timer.GetTime(), 1.0);
  EXPECT_EQ(timer.GetFraction(60), 90u);
  EXPECT_EQ(timer.GetFraction(0), 1500000u);
  EXPECT_EQ(timer.GetFraction(1000), 1500u);
  EXPECT_EQ(timer.GetFraction(2000000), 0u);  // finer than a microsecond: refused
  EXPECT_EQ(stopped.GetTime(), 0.0);
  EXPECT_EQ(stopped.GetFraction(0), 0u);
}
