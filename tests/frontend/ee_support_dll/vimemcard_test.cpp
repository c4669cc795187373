// The front end's memory-card files: status mapping, preparing the product
// folder, the space reservation, listings, reads, writes and asynchronous
// operations, and the icon description against its golden file.
#include "frontend/ee_support_dll/vimemcard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/core/base/viimage.h"
#include "platform/storage/memcard.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector rather than an error, so callers check the
// size or the content they expect.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The card devices and the front end's card state are global, so both are reset before and after
// each test. Each test then works on a new folder standing in for the card in port 0, slot 0.
class VIMemCardTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.path();
    hostMcResetDevices();
    VIMemCardReset();
    ASSERT_TRUE(hostMcInsert(0, 0, card()));
  }
  void TearDown() override {
    VIMemCardReset();
    hostMcResetDevices();
  }
  std::string card() const { return root_ + "/card"; }
  // Must match the product id in force after a reset, because the tests look here for what the
  // card functions write.
  std::string folder() const { return card() + "/BASLUS-29183FHONLINE"; }
  // Writes straight to the host folder, past the card functions. It creates the product folder
  // without icons, so the card holds files but does not count as prepared.
  void put(const std::string& name, size_t size) {
    fs::create_directories(folder());
    std::ofstream(folder() + "/" + name, std::ios::binary) << std::string(size, 'x');
  }

  TempFolder folder_;
  std::string root_;
};

TEST_F(VIMemCardTest, StatusMapsTheCardsConditions) {
  struct Case {
    const char* what;
    HostMcCondition condition;
    bool present;
    // The answers of two calls in a row: a newly inserted card is announced once (3 or 4), then
    // reported by its lasting state (0 or 2). Unusable and absent cards answer the same both
    // times.
    int first, then;
  } cases[] = {
      {"formatted", HostMcCondition::Ready, true, 3, 0},
      {"unformatted", HostMcCondition::Unformatted, true, 4, 2},
      {"first generation", HostMcCondition::Unusable, true, 5, 5},
      {"absent", HostMcCondition::Ready, false, 1, 1},
  };
  for (const Case& c : cases) {
    // Removing the card first makes every case a fresh insertion; without it the first call could
    // answer as if the card were already known.
    hostMcRemove(0, 0);
    if (c.present) hostMcInsert(0, 0, card(), c.condition);
    int free = -1;
    EXPECT_EQ(VIMemCardStatus(&free), c.first) << c.what;
    EXPECT_EQ(VIMemCardStatus(nullptr), c.then) << c.what;
    // The absent case also carries Ready, so both conditions are needed to pick out the one case
    // whose free space is checked.
    if (c.condition == HostMcCondition::Ready && c.present) {
      EXPECT_EQ(free, static_cast<int>(kHostMcDefaultCapacityKB));
    }
  }
  // A card library busy with another command cannot answer.
  hostMcInsert(0, 0, card());
  put("game.opt", 4);
  char buffer[8];
  ASSERT_EQ(VIMemCardReadFileAsync("game.opt", buffer, 8), 0);
  // Here 5 comes from the read still pending, not from the card. The status call must leave that
  // read intact: the next poll delivers its 4 bytes.
  EXPECT_EQ(VIMemCardStatus(nullptr), 5);
  EXPECT_EQ(VIMemCardAsyncIdle(), 4);
}

TEST_F(VIMemCardTest, IconDescriptionMatchesTheGoldenFile) {
  fs::path golden = fs::path(__FILE__).parent_path() / "golden" / "icon.sys";
  std::vector<uint8_t> expected = readFile(golden.string());
  // Stops here if the golden file is missing or has another length, before 964 bytes are compared.
  ASSERT_EQ(expected.size(), 964u);
  const VIIconDefinition& icon = VIMemCardIcon();
  EXPECT_EQ(std::vector<uint8_t>(icon.Sys(), icon.Sys() + 964), expected);
  EXPECT_EQ(icon.IconSize(), kVIListIconBytes);

  ASSERT_EQ(VIMemCardStatus(nullptr), 3);
  ASSERT_EQ(VIMemCardPrepare(-1), 0);
  EXPECT_EQ(readFile(folder() + "/icon.sys"), expected);
  std::vector<uint8_t> listIcon = readFile(folder() + "/static.ico");
  ASSERT_EQ(listIcon.size(), static_cast<size_t>(kVIListIconBytes));
  // The length is given explicitly because the expected bytes contain zeros, which would end a
  // string comparison at once.
  EXPECT_EQ(std::memcmp(listIcon.data(), "\x00\x00\x01\x00\x01\x00\x00\x00", 8), 0);
}

TEST_F(VIMemCardTest, TitlesBecomeFullWidthShiftJis) {
  VIIconDefinition icon;
  ASSERT_EQ(icon.SetTitle("Farhollow Online\nAdventures"), 0);
  const unsigned char* sys = icon.Sys();
  // Bytes 6 and 7 hold the line break as a little-endian byte offset into the title: "Farhollow
  // Online" is 16 characters of two bytes each, so 32.
  EXPECT_EQ(sys[6] | (sys[7] << 8), 32);
  int characters = 0;
  while (sys[192 + 2 * characters] != 0) ++characters;
  // 16 characters before the line feed and 10 after it; the line feed itself is not stored, only
  // its offset.
  EXPECT_EQ(characters, 26);
  EXPECT_EQ(sys[192], 0x82);  // "F": 0x8265, high byte first
  EXPECT_EQ(sys[193], 0x65);

  // The limits are 16 characters a line and two lines. A title without a line feed breaks at
  // offset 32, and "ab\ncd" breaks after two characters, at 4. For refused titles breakOffset is
  // not looked at.
  struct Case {
    std::string title;
    int result;
    int breakOffset;
  } cases[] = {
      {std::string(32, 'a'), 0, 32},
      {std::string(33, 'a'), -1, 0},
      {std::string(16, 'a') + "\n" + std::string(16, 'b'), 0, 32},
      {std::string(16, 'a') + "\n" + std::string(17, 'b'), -1, 0},
      {std::string(17, 'a') + "\nb", -1, 0},  // the line feed stands after the 17th character
      {"a\nb\nc", -1, 0},
      {"ab\ncd", 0, 4},
  };
  for (const Case& c : cases) {
    VIIconDefinition d;
    EXPECT_EQ(d.SetTitle(c.title.c_str()), c.result) << c.title;
    if (c.result == 0) {
      EXPECT_EQ(d.Sys()[6] | (d.Sys()[7] << 8), c.breakOffset) << c.title;
    }
  }
  // Digits and letters run consecutively from their first code: '9' is 0x824F + 9 = 0x8258 and 'Z'
  // is 0x8260 + 25 = 0x8279. Control characters and bytes above ASCII give 0; '\xE9' is negative
  // where char is signed, so it also covers a negative input.
  struct Code {
    char c;
    unsigned short code;
  } codes[] = {{'0', 0x824F}, {'9', 0x8258}, {'A', 0x8260}, {'Z', 0x8279}, {'a', 0x8281},
               {'z', 0x829A}, {' ', 0x8140}, {'~', 0x8150}, {'\\', 0x818F}, {'"', 0x8168},
               {'\x7F', 0},   {'\x1F', 0},   {'\xE9', 0}};
  for (const Code& c : codes) EXPECT_EQ(VIIconDefinition::Ascii2Sjis(c.c), c.code) << c.c;
}

TEST_F(VIMemCardTest, AFolderWithoutItsIconIsNotPrepared) {
  VIMemCardStatus(nullptr);
  EXPECT_EQ(VIMemCardIsPrepared(), 0);
  fs::create_directories(folder());
  EXPECT_EQ(VIMemCardIsPrepared(), 0);
  {
    LogCapture log;
    // With -1 only the icon files are written; neither the reservation nor the marker appears. A
    // folder that already exists is logged but does not make preparing fail.
    ASSERT_EQ(VIMemCardPrepare(-1), 0);
    EXPECT_EQ(log.text(), "prepare result: -4\n");  // the folder was there already
  }
  EXPECT_EQ(VIMemCardIsPrepared(), 1);
  EXPECT_FALSE(fs::exists(folder() + "/pad.dat"));
  EXPECT_FALSE(fs::exists(folder() + "/BASLUS-29183FHONLINE"));
  // A prepared card is left alone.
  fs::remove(folder() + "/static.ico");
  // icon.sys is still there, so the card counts as prepared and the missing list icon is not
  // written again.
  ASSERT_EQ(VIMemCardPrepare(-1), 0);
  EXPECT_FALSE(fs::exists(folder() + "/static.ico"));

  // Preparing with 0 writes the marker; with a size, the reservation.
  fs::remove_all(folder());
  // The folder had to go first, since a prepared card would return early without writing the
  // marker. The marker file bears the folder's own name.
  ASSERT_EQ(VIMemCardPrepare(0), 0);
  std::vector<uint8_t> marker = readFile(folder() + "/BASLUS-29183FHONLINE");
  EXPECT_EQ(std::string(marker.begin(), marker.end()), "12345678");
  fs::remove_all(folder());
  ASSERT_EQ(VIMemCardPrepare(300), 0);
  EXPECT_TRUE(fs::exists(folder() + "/pad.dat"));
  // Preparing needs a usable card.
  hostMcSetCondition(0, 0, HostMcCondition::Unformatted);
  // The folder is fully prepared at this point, so the failure comes from the card's condition and
  // not from missing files.
  EXPECT_EQ(VIMemCardPrepare(-1), -1);
}

TEST_F(VIMemCardTest, ReservationCountsEntriesAndNeverGoesNegative) {
  // The sizes cover the rounding to whole KB: an empty file counts 0, a part counts as a full KB,
  // and 2048 bytes count exactly 2.
  put("a", 100);
  put("b", 1500);
  put("c", 0);
  put("d", 2048);
  put("e", 10);
  // Seven listed entries (with "." and ".."): 1 + 2 + 0 + 2 + 1 = 6 KB used,
  // 7 / 2 = 3, 2 more.
  EXPECT_EQ(VIMemCardPadBytes(2996), (2996 - (6 + 3 + 2)) * 1024);
  ASSERT_EQ(VIMemCardPad(2996), 0);
  EXPECT_EQ(fs::file_size(folder() + "/pad.dat"), static_cast<uintmax_t>((2996 - 11) * 1024));
  // With "pad.dat" itself listed, its old size does not count against it:
  // eight entries now, one more KB of entries.
  EXPECT_EQ(VIMemCardPadBytes(2996), (2996 - (6 + 4 + 2)) * 1024);
  // Replaces the existing reservation, which shrinks by 1 KB, from 2985 to 2984. Had the old file
  // counted as used space, almost nothing would be left to reserve.
  ASSERT_EQ(VIMemCardPad(2996), 0);
  EXPECT_EQ(fs::file_size(folder() + "/pad.dat"), static_cast<uintmax_t>((2996 - 12) * 1024));
  // A total below what is used reserves nothing rather than a negative size.
  EXPECT_EQ(VIMemCardPadBytes(5), 0);
  // Reserving nothing still succeeds and leaves an empty "pad.dat", which is why the first removal
  // below finds a file and the second returns -2.
  ASSERT_EQ(VIMemCardPad(5), 0);
  EXPECT_EQ(fs::file_size(folder() + "/pad.dat"), 0u);
  EXPECT_EQ(VIMemCardUnpad(), 0);
  EXPECT_EQ(VIMemCardUnpad(), -2);
  // A card too full for the reservation.
  hostMcSetCapacity(0, 0, 100);
  EXPECT_EQ(VIMemCardPad(2996), -2);
}

TEST_F(VIMemCardTest, ListingSkipsTheFolderBookkeeping) {
  put("pad.dat", 10);
  put("BASLUS-29183FHONLINE", 8);
  put("game.opt", 20);
  VIMemCardDirEntry entries[4];
  ASSERT_EQ(VIMemCardGetDir(entries, 4), 1);
  EXPECT_STREQ(entries[0].name, "game.opt");
  put("session.id", 5);
  // With two files to list, the limit cuts the listing short; the result is the number of entries
  // filled, not the number on the card.
  ASSERT_EQ(VIMemCardGetDir(entries, 1), 1);
  ASSERT_EQ(VIMemCardGetDir(entries, 4), 2);
  EXPECT_STREQ(entries[1].name, "session.id");
  EXPECT_EQ(VIMemCardGetDir(entries, 0), 0);
  fs::remove_all(folder());
  // A missing folder is an error, unlike the 0 returned when there is no room for entries.
  EXPECT_EQ(VIMemCardGetDir(entries, 4), -2);
}

TEST_F(VIMemCardTest, WholeFilesWriteAndReadBack) {
  fs::create_directories(folder());
  const char text[] = "options record";
  // sizeof includes the terminating zero, so 15 bytes are stored and the text read back is a
  // complete string.
  ASSERT_EQ(VIMemCardWriteFile("game.opt", text, sizeof text), 0);
  char back[64] = {};
  EXPECT_EQ(VIMemCardReadFile("game.opt", back, sizeof back), static_cast<int>(sizeof text));
  EXPECT_STREQ(back, text);
  // A shorter record replaces the longer one whole.
  ASSERT_EQ(VIMemCardWriteFile("game.opt", "ab", 2), 0);
  EXPECT_EQ(VIMemCardReadFile("game.opt", back, sizeof back), 2);
  EXPECT_EQ(VIMemCardReadFile("missing", back, sizeof back), -2);
  EXPECT_EQ(VIMemCardDeleteFile("game.opt"), 0);
  EXPECT_EQ(VIMemCardDeleteFile("game.opt"), -2);
  // Names that are not plain card names never reach the card.
  for (const char* bad : {"../icon.sys", "a/b", "", "..", "a\\b", "0123456789012345678901234567890123"}) {
    // The last name is refused for its length, 34 characters; the others are empty, ".." or
    // contain a separator.
    EXPECT_EQ(VIMemCardWriteFile(bad, "x", 1), -1) << bad;
    EXPECT_EQ(VIMemCardReadFile(bad, back, 1), -1) << bad;
    EXPECT_EQ(VIMemCardDeleteFile(bad), -1) << bad;
  }
  // A refused id leaves the current one in place.
  EXPECT_EQ(VIMemCardSetProductId("../x"), -1);
  EXPECT_STREQ(VIMemCardProductId(), "BASLUS-29183FHONLINE");
  // A valid id whose folder does not exist on the card: writing a file does not create the folder.
  ASSERT_EQ(VIMemCardSetProductId("BESCES-63905FHONLINE"), 0);
  {
    LogCapture log;
    EXPECT_EQ(VIMemCardWriteFile("session.id", "s", 1), -1);  // no such folder
    EXPECT_EQ(log.text(), "mc write open error: -4\n");
  }
  // A full card has no room.
  ASSERT_EQ(VIMemCardSetProductId("BASLUS-29183FHONLINE"), 0);
  hostMcSetCapacity(0, 0, 1);
  LogCapture log;
  EXPECT_EQ(VIMemCardWriteFile("big", std::string(4096, 'b').c_str(), 4096), -2);
}

TEST_F(VIMemCardTest, AsynchronousOperationsFinishInAsyncIdle) {
  fs::create_directories(folder());
  EXPECT_EQ(VIMemCardAsyncIdle(), 1);  // nothing pending
  hostMcSetLatency(2);
  ASSERT_EQ(VIMemCardWriteFileAsync("session.id", "token", 5), 0);
  EXPECT_EQ(VIMemCardWriteFileAsync("other", "x", 1), -1);  // one at a time
  // 0 means still busy. With a latency of 2, two polls answer 0 and the third finishes the write
  // with 1; the refused second write has not disturbed it.
  EXPECT_EQ(VIMemCardAsyncIdle(), 0);
  EXPECT_EQ(VIMemCardAsyncIdle(), 0);
  EXPECT_EQ(VIMemCardAsyncIdle(), 1);
  EXPECT_EQ(fs::file_size(folder() + "/session.id"), 5u);

  char back[16] = {};
  ASSERT_EQ(VIMemCardReadFileAsync("session.id", back, sizeof back), 0);
  int result;
  while ((result = VIMemCardAsyncIdle()) == 0) {
  }
  EXPECT_EQ(result, 5);
  EXPECT_STREQ(back, "token");
  // A missing file is reported when the read is started, so nothing is left pending.
  EXPECT_EQ(VIMemCardReadFileAsync("missing", back, sizeof back), -2);

  // A reservation that does not fit fails when it finishes; its descriptor
  // is given back every time, so failures never use the card's up.
  hostMcSetLatency(0);
  hostMcSetCapacity(0, 0, 20);
  // Two more attempts than the card library has descriptors, so a single one lost per failure
  // would make a later start fail.
  for (int attempt = 0; attempt < kHostMcOpenFiles + 2; ++attempt) {
    ASSERT_EQ(VIMemCardPadAsync(2996), 0) << attempt;
    EXPECT_EQ(VIMemCardAsyncIdle(), -1) << attempt;
  }
  EXPECT_EQ(VIMemCardWriteFile("game.opt", "x", 1), 0);
}

TEST_F(VIMemCardTest, AVisitsEndClosesWhatItLeftPending) {
  fs::create_directories(folder());
  hostMcSetLatency(3);
  ASSERT_EQ(VIMemCardPadAsync(50), 0);
  EXPECT_EQ(VIMemCardAsyncIdle(), 0);
  // Runs the image's destructors, as at the end of a visit, while the reservation is still
  // pending.
  for (VIConstructor* d = _klvdtorsstart; d != _klvdtorsend; ++d) (*d)();
  EXPECT_EQ(VIMemCardAsyncIdle(), 1);
  hostMcSetLatency(0);
  // One write more than there are descriptors, so one kept open by each write would show up here
  // as well as one left by the abandoned reservation.
  for (int i = 0; i < kHostMcOpenFiles + 1; ++i) ASSERT_EQ(VIMemCardWriteFile("game.opt", "x", 1), 0) << i;
}

TEST_F(VIMemCardTest, FormatEmptiesTheCard) {
  put("game.opt", 4);
  hostMcSetCondition(0, 0, HostMcCondition::Unformatted);
  EXPECT_EQ(VIMemCardStatus(nullptr), 4);
  ASSERT_EQ(VIMemCardFormat(), 0);
  // A card formatted here answers 0 at once, not 3: formatting does not make it look newly
  // inserted.
  EXPECT_EQ(VIMemCardStatus(nullptr), 0);
  EXPECT_FALSE(fs::exists(folder()));
  hostMcRemove(0, 0);
  EXPECT_EQ(VIMemCardFormat(), -1);
}

}  // namespace
