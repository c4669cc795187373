// The host memory card: commands that complete after polls, the cards a test
// can insert, the names a card accepts, and owner-only files.
#include "platform/storage/memcard.h"

#include "tests/support/disc_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class MemCardTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.path();
    hostMcResetDevices();
    ASSERT_TRUE(hostMcInsert(0, 0, card()));
  }
  void TearDown() override {
    hostMcResetDevices();
  }
  std::string card() const { return root_ + "/card0"; }

  // Runs a started command to its end.
  static int finish() {
    int result = 12345;
    EXPECT_EQ(hostMcSync(0, &result), 1);
    return result;
  }

  TempFolder folder_;
  std::string root_;
};

TEST_F(MemCardTest, CommandsCompleteAfterTheirPollsOneAtATime) {
  hostMcSetLatency(2);
  int type = -1, free = -1, formatted = -1;
  ASSERT_TRUE(hostMcGetInfo(0, 0, &type, &free, &formatted));
  EXPECT_FALSE(hostMcMkdir(0, 0, "/A"));  // one command at a time
  int result = 0;
  EXPECT_EQ(hostMcSync(1, &result), 0);
  EXPECT_EQ(hostMcSync(1, &result), 0);
  EXPECT_EQ(type, -1);  // nothing happens before completion
  EXPECT_EQ(hostMcSync(1, &result), 1);
  EXPECT_EQ(result, kHostMcNewCard);
  EXPECT_EQ(type, kHostMcTypeCurrent);
  EXPECT_EQ(formatted, 1);
  EXPECT_EQ(free, static_cast<int>(kHostMcDefaultCapacityKB));
  EXPECT_EQ(hostMcSync(1, &result), -1);  // nothing pending
  // Waiting does not count polls; the card is no longer new.
  ASSERT_TRUE(hostMcGetInfo(0, 0, &type, &free, &formatted));
  EXPECT_EQ(finish(), 0);
  EXPECT_FALSE(hostMcGetInfo(2, 0, &type, &free, &formatted));
}

TEST_F(MemCardTest, CardConditionsAnswerTheInformationQuery) {
  struct Case {
    const char* what;
    std::function<void()> set;
    int result, type, formatted;
  } cases[] = {
      {"absent", [] { hostMcRemove(0, 0); }, kHostMcNoCard, kHostMcTypeNone, 0},
      {"unformatted", [] { hostMcSetCondition(0, 0, HostMcCondition::Unformatted); }, kHostMcUnformatted,
       kHostMcTypeCurrent, 0},
      {"unusable", [] { hostMcSetCondition(0, 0, HostMcCondition::Unusable); }, 0,
       kHostMcTypeFirstGeneration, 0},
      {"ready", [] { hostMcSetCondition(0, 0, HostMcCondition::Ready); }, 0, kHostMcTypeCurrent, 1},
  };
  int type, free, formatted;
  ASSERT_TRUE(hostMcGetInfo(0, 0, &type, &free, &formatted));
  finish();  // no longer new
  for (const Case& c : cases) {
    hostMcInsert(0, 0, card(), HostMcCondition::Ready);
    ASSERT_TRUE(hostMcGetInfo(0, 0, &type, &free, &formatted));
    finish();
    c.set();
    ASSERT_TRUE(hostMcGetInfo(0, 0, &type, &free, &formatted));
    EXPECT_EQ(finish(), c.result) << c.what;
    EXPECT_EQ(type, c.type) << c.what;
    EXPECT_EQ(formatted, c.formatted) << c.what;
    ASSERT_TRUE(hostMcMkdir(0, 0, "/X"));
    int made = finish();
    if (std::string(c.what) == "ready") {
      EXPECT_TRUE(made == 0 || made == kHostMcNotFound);
    } else {
      EXPECT_LT(made, 0) << c.what;
    }
  }
  // Formatting an unformatted card makes it ready and empty.
  hostMcSetCondition(0, 0, HostMcCondition::Unformatted);
  ASSERT_TRUE(hostMcFormat(0, 0));
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(fs::is_empty(card()));
  ASSERT_TRUE(hostMcGetInfo(0, 0, &type, &free, &formatted));
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(formatted, 1);
}

TEST_F(MemCardTest, FilesRoundTripOwnerOnlyAndSpaceRunsOut) {
  ASSERT_TRUE(hostMcMkdir(0, 0, "/PRODUCT"));
  ASSERT_EQ(finish(), 0);
  ASSERT_TRUE(hostMcMkdir(0, 0, "/PRODUCT"));
  EXPECT_EQ(finish(), kHostMcNotFound);  // it exists
  ASSERT_TRUE(hostMcOpen(0, 0, "/PRODUCT/game.opt", kHostMcRead));
  EXPECT_EQ(finish(), kHostMcNotFound);
  ASSERT_TRUE(hostMcOpen(0, 0, "/PRODUCT/game.opt", kHostMcCreate | kHostMcWrite));
  int fd = finish();
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> data(1500, 0x5A);
  ASSERT_TRUE(hostMcWrite(fd, data.data(), 1500));
  EXPECT_EQ(finish(), 1500);
  ASSERT_TRUE(hostMcFlush(fd));
  EXPECT_EQ(finish(), 0);
  ASSERT_TRUE(hostMcClose(fd));
  EXPECT_EQ(finish(), 0);
  struct stat st;
  ASSERT_EQ(stat((card() + "/PRODUCT/game.opt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((card() + "/PRODUCT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(hostMcOpen(0, 0, "/PRODUCT/game.opt", kHostMcRead));
  fd = finish();
  std::vector<uint8_t> back(2000, 0);
  ASSERT_TRUE(hostMcRead(fd, back.data(), 2000));
  EXPECT_EQ(finish(), 1500);
  EXPECT_EQ(back[1499], 0x5A);
  ASSERT_TRUE(hostMcClose(fd));
  finish();

  // Used: the folder (1 KB) and the file (2 KB); a write that needs more
  // than what is left fails and writes nothing.
  hostMcSetCapacity(0, 0, 5);
  int type, free, formatted;
  ASSERT_TRUE(hostMcGetInfo(0, 0, &type, &free, &formatted));
  finish();
  EXPECT_EQ(free, 2);
  ASSERT_TRUE(hostMcOpen(0, 0, "/PRODUCT/big", kHostMcCreate | kHostMcWrite));
  fd = finish();
  std::vector<uint8_t> big(3 * 1024);
  ASSERT_TRUE(hostMcWrite(fd, big.data(), static_cast<int>(big.size())));
  EXPECT_EQ(finish(), kHostMcNoSpace);
  EXPECT_EQ(fs::file_size(card() + "/PRODUCT/big"), 0u);
  ASSERT_TRUE(hostMcWrite(fd, big.data(), 2048));
  EXPECT_EQ(finish(), 2048);
  ASSERT_TRUE(hostMcClose(fd));
  finish();
  ASSERT_TRUE(hostMcMkdir(0, 0, "/OTHER"));
  EXPECT_EQ(finish(), kHostMcNoSpace);

  // Truncating replaces the old contents.
  ASSERT_TRUE(hostMcOpen(0, 0, "/PRODUCT/game.opt", kHostMcCreate | kHostMcWrite | kHostMcTruncate));
  fd = finish();
  ASSERT_TRUE(hostMcWrite(fd, "ab", 2));
  finish();
  ASSERT_TRUE(hostMcClose(fd));
  finish();
  EXPECT_EQ(fs::file_size(card() + "/PRODUCT/game.opt"), 2u);
}

TEST_F(MemCardTest, NamesThatCouldLeaveTheCardAreRefused) {
  fs::create_directories(card() + "/P");
  const char* bad[] = {"/P/../escape",     "/../escape",        "/P/./x",  "/P/a/b",    "./x",
                       "/P/a\\b",          "/P/",               "//x",     "/",         "",
                       "/P/0123456789012345678901234567890123", "/P/a*",   "/P/..",
                       "/P/a\x01"};
  for (const char* path : bad) {
    ASSERT_TRUE(hostMcOpen(0, 0, path, kHostMcCreate | kHostMcWrite)) << path;
    EXPECT_EQ(finish(), kHostMcBadName) << path;
    ASSERT_TRUE(hostMcDelete(0, 0, path)) << path;
    EXPECT_EQ(finish(), kHostMcBadName) << path;
  }
  EXPECT_FALSE(fs::exists(root_ + "/escape"));
  EXPECT_FALSE(fs::exists(card() + "/escape"));
  // The longest name a card holds is 31 bytes.
  std::string longest = "/P/" + std::string(31, 'n');
  ASSERT_TRUE(hostMcOpen(0, 0, longest.c_str(), kHostMcCreate | kHostMcWrite));
  int fd = finish();
  EXPECT_GE(fd, 0);
  ASSERT_TRUE(hostMcClose(fd));
  finish();
}

TEST_F(MemCardTest, ListingsAndDeletes) {
  fs::create_directories(card() + "/P");
  for (const char* name : {"b.dat", "a.dat"}) {
    std::string path = std::string("/P/") + name;
    ASSERT_TRUE(hostMcOpen(0, 0, path.c_str(), kHostMcCreate | kHostMcWrite));
    int fd = finish();
    ASSERT_TRUE(hostMcWrite(fd, "12345", 5));
    finish();
    ASSERT_TRUE(hostMcClose(fd));
    finish();
  }
  HostMcDirEntry table[8];
  ASSERT_TRUE(hostMcGetDir(0, 0, "/P/*", 8, table));
  ASSERT_EQ(finish(), 4);
  EXPECT_STREQ(table[0].name, ".");
  EXPECT_STREQ(table[1].name, "..");
  EXPECT_STREQ(table[2].name, "a.dat");
  EXPECT_EQ(table[2].size, 5u);
  EXPECT_STREQ(table[3].name, "b.dat");
  ASSERT_TRUE(hostMcGetDir(0, 0, "/P/*", 3, table));
  EXPECT_EQ(finish(), 3);
  ASSERT_TRUE(hostMcGetDir(0, 0, "/P/a.dat", 1, table));
  EXPECT_EQ(finish(), 1);
  ASSERT_TRUE(hostMcGetDir(0, 0, "/Q/*", 8, table));
  EXPECT_EQ(finish(), kHostMcNotFound);
  ASSERT_TRUE(hostMcGetDir(0, 0, "/*", 8, table));
  EXPECT_EQ(finish(), 1);
  EXPECT_TRUE(table[0].folder);

  ASSERT_TRUE(hostMcDelete(0, 0, "/P"));
  EXPECT_EQ(finish(), kHostMcUnusable);  // not empty
  ASSERT_TRUE(hostMcDelete(0, 0, "/P/a.dat"));
  EXPECT_EQ(finish(), 0);
  ASSERT_TRUE(hostMcDelete(0, 0, "/P/a.dat"));
  EXPECT_EQ(finish(), kHostMcNotFound);
}

}  // namespace
