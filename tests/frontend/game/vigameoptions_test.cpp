// The front end's settings record "game.opt": its bytes against a golden
// listing, saving and loading through the memory card, the card's failures,
// a crafted record that tries to spoil the texts and choices, and the
// setters' limits.
#include "frontend/game/vigameoptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "frontend/ee_support_dll/vimemcard.h"
#include "platform/storage/memcard.h"
#include "tests/support/disc_fixture.h"
#include "tools/writers/lobby/options_writer.h"

namespace {

namespace fs = std::filesystem;
using toolwriters::Bytes;

// The default record, listed by hand: every other byte is 0.
Bytes goldenDefault() {
  // The record is 1028 bytes, low byte first, with the marker in its last four. The float 1.0f is
  // 0x3F800000, so of bytes 8 to 11 only 10 and 11 are non-zero. The marker 0x01234567 appears as
  // 67 45 23 01.
  Bytes b(1028, 0);
  b[5] = 0x01;                                  // sound output
  b[10] = 0x80, b[11] = 0x3F;                   // volume 0: 1.0f
  b[14] = 0x80, b[15] = 0x3F;                   // volume 1: 1.0f
  b[151] = 0x01;                                // switch D
  b[216] = 0x01;                                // language 0, plus 1
  b[1024] = 0x67, b[1025] = 0x45, b[1026] = 0x23, b[1027] = 0x01;  // marker
  return b;
}

// Comparing whole records rather than fields also catches stray values in the reserved bytes, and
// a vector comparison fails on a wrong length too.
Bytes bytesOf(const VIGameOptions& o) {
  std::uint8_t raw[kVIGameOptionsBytes];
  o.ToBytes(raw);
  return Bytes(raw, raw + sizeof raw);
}

// Each test gets a new fixture object, and so its own temporary folder acting as the card in slot
// 0, 0. The tests can write the record's file directly or read back what Save left there.
class GameOptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    hostMcResetDevices();
    VIMemCardReset();
    ASSERT_TRUE(hostMcInsert(0, 0, card()));
    // An output stream creates a file but no folders, so the product folder must exist before
    // put() writes into it.
    fs::create_directories(folder());
  }
  void TearDown() override {
    VIMemCardReset();
    hostMcResetDevices();
  }
  std::string card() const { return folder_.path() + "/card"; }
  std::string folder() const { return card() + "/" + VIMemCardProductId(); }
  std::string file() const { return folder() + "/game.opt"; }
  void put(const Bytes& bytes) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so a Load
    // that follows sees the whole file.
    std::ofstream(file(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
  }
  Bytes stored() const {
    std::ifstream in(file(), std::ios::binary);
    // A file that can't be opened yields an empty vector, which then fails the comparison with the
    // expected record.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  TempFolder folder_;
};

TEST_F(GameOptionsTest, TheDefaultRecordHasItsGoldenBytesFromTheWriterTheRecordAndTheCard) {
  EXPECT_EQ(bytesOf(VIGameOptions()), goldenDefault());
  EXPECT_EQ(toolwriters::gameOptionsFile({}), goldenDefault());
  // This reads the shared record, so it must still hold its defaults here; the other tests in this
  // file change only records of their own.
  EXPECT_EQ(bytesOf(*VIGetGameOptions()), goldenDefault());
  ASSERT_EQ(VIGameOptions().Save(), 0);
  EXPECT_EQ(stored(), goldenDefault());
}

TEST_F(GameOptionsTest, SavingAndLoadingKeepsEveryField) {
  // Sound output, switch D and the volumes start at 1, so they get other values here: a field left
  // at its default would pass even if Load dropped it.
  VIGameOptions o;
  o.battleMusic = 9;
  o.soundOutput = 0;
  o.cameraType = 1;
  o.cameraAxis = 2;
  o.volume[0] = 0.25f;
  o.volume[1] = 0.0f;
  o.SetUsername("player_one");
  o.SetPassword("hunter2");
  o.compactKeyboard = 1;
  o.switchA = 1;
  o.switchB = 1;
  o.switchC = 1;
  o.autoAttack = 1;
  o.switchD = 0;
  const unsigned short shard[] = {'N', 'o', 'r', 'd', 0x00E9, 0};
  o.SetHomeShardName(shard);
  o.language = 3;
  // This is byte 217 + 100 = 317 of the record, outside the named settings. It must survive the
  // round trip, and it is patched into the writer's bytes below.
  o.reserved217[100] = 0x5A;
  ASSERT_EQ(o.Save(), 0);
  const Bytes written = stored();

  VIGameOptions back;
  ASSERT_EQ(back.Load(), 0);
  EXPECT_EQ(bytesOf(back), written);
  EXPECT_STREQ(back.Username(), "player_one");
  EXPECT_STREQ(back.Password(), "hunter2");
  EXPECT_EQ(back.HomeShardName()[4], 0x00E9);
  EXPECT_EQ(back.volume[0], 0.25f);
  EXPECT_EQ(back.marker, kVIGameOptionsMarker);

  // The writer makes the same record from the same fields.
  toolwriters::GameOptionsFields f;
  f.battleMusic = 9, f.soundOutput = 0, f.cameraType = 1, f.cameraAxis = 2, f.volume0 = 0.25f, f.volume1 = 0.0f;
  f.username = "player_one", f.password = "hunter2";
  f.compactKeyboard = f.switchA = f.switchB = f.switchC = f.autoAttack = 1, f.switchD = 0;
  f.homeShardName = u"Nord\u00e9", f.language = 3;
  Bytes expected = toolwriters::gameOptionsFile(f);
  expected[217 + 100] = 0x5A;
  EXPECT_EQ(written, expected);
}

TEST_F(GameOptionsTest, EveryFailureToReadLeavesTheDefaults) {
  Bytes wrongVersion = toolwriters::gameOptionsFile({});
  wrongVersion[0] = 1;
  toolwriters::GameOptionsFields badMarker;
  // One more than the right marker, 0x01234567, so only the lowest byte differs.
  badMarker.marker = 0x01234568;
  // The result tells a missing file (-2) from one that could not be read in full (-1). A record
  // read whole but refused for its version or marker gives 0, so only the contents show that
  // defaults were used.
  const struct Case {
    const char* what;
    bool present;
    Bytes bytes;
    bool readFault;
    int result;
  } cases[] = {
      {"missing file", false, {}, false, -2},
      {"short file", true, Bytes(1027, 0), false, -1},
      {"empty file", true, {}, false, -1},
      {"read error", true, toolwriters::gameOptionsFile({}), true, -1},
      {"wrong version", true, wrongVersion, false, 0},
      {"wrong marker", true, toolwriters::gameOptionsFile(badMarker), false, 0},
  };
  for (const Case& c : cases) {
    fs::remove(file());
    if (c.present) put(c.bytes);
    // Set for each row, so that the fault of the read error row does not reach the rows after it.
    hostMcSetReadFault(c.readFault ? kHostMcUnusable : 0);
    VIGameOptions o;
    // Values other than the defaults go in first; a Load that returned without resetting the
    // record would fail the byte comparison.
    o.SetUsername("left over");
    o.battleMusic = 4;
    EXPECT_EQ(o.Load(), c.result) << c.what;
    EXPECT_EQ(bytesOf(o), goldenDefault()) << c.what;
  }
  hostMcSetReadFault(0);
}

TEST_F(GameOptionsTest, AFullCardRefusesTheSaveAndKeepsTheRecord) {
  hostMcSetCapacity(0, 0, 1);  // the folder alone fills it
  VIGameOptions o;
  o.SetUsername("keeper");
  EXPECT_EQ(o.Save(), -2);
  // A failed Save leaves the fields in memory alone, so the caller still holds the settings it
  // tried to store.
  EXPECT_STREQ(o.Username(), "keeper");
}

TEST_F(GameOptionsTest, ACraftedRecordLoadsAsSafeValues) {
  toolwriters::GameOptionsFields f;
  // Texts of 64 characters leave no room for a terminator; Load must cut them to 63, and the shard
  // name's 32 units to 31.
  f.username = std::string(64, 'A');
  f.password = std::string(64, 'B');
  f.homeShardName = std::u16string(32, u'C');
  // Most numbers here lie just past their range: 10 where 9 is the last choice, 3 where 2 is, 9
  // where 8 is.
  f.battleMusic = 10;
  f.soundOutput = 2;
  f.cameraType = 200;
  f.cameraAxis = 3;
  // NaN compares false with every bound, so a check that only looks for values below 0 or above 1
  // would let it through.
  f.volume0 = std::numeric_limits<float>::quiet_NaN();
  f.volume1 = 1.5f;
  f.compactKeyboard = 2;
  f.switchA = 0xFF;
  f.switchD = 7;
  // One valid setting among the bad ones shows that Load repairs field by field and does not drop
  // the whole record.
  f.autoAttack = 1;
  f.language = 9;
  put(toolwriters::gameOptionsFile(f));
  VIGameOptions o;
  ASSERT_EQ(o.Load(), 0);
  EXPECT_EQ(std::string(o.Username()), std::string(63, 'A'));
  EXPECT_EQ(std::string(o.Password()), std::string(63, 'B'));
  EXPECT_EQ(o.HomeShardName()[30], u'C');
  EXPECT_EQ(o.HomeShardName()[31], 0);
  const VIGameOptions d;
  EXPECT_EQ(o.battleMusic, d.battleMusic);
  EXPECT_EQ(o.soundOutput, d.soundOutput);
  EXPECT_EQ(o.cameraType, d.cameraType);
  EXPECT_EQ(o.cameraAxis, d.cameraAxis);
  EXPECT_EQ(o.volume[0], 1.0f);
  EXPECT_EQ(o.volume[1], 1.0f);
  EXPECT_EQ(o.compactKeyboard, d.compactKeyboard);
  EXPECT_EQ(o.switchA, d.switchA);
  EXPECT_EQ(o.switchD, d.switchD);
  EXPECT_EQ(o.autoAttack, 1);  // in range: kept
  EXPECT_EQ(o.language, d.language);

  // Values at the ends of their ranges are kept; infinities and negative
  // volumes are not.
  f = toolwriters::GameOptionsFields{};
  f.battleMusic = 9, f.soundOutput = 1, f.cameraType = 1, f.cameraAxis = 2, f.language = 8;
  f.volume0 = 0.0f;
  // Load puts back the default 1.0 here; clamping to the nearest end of the range would give 0.0.
  f.volume1 = -std::numeric_limits<float>::infinity();
  put(toolwriters::gameOptionsFile(f));
  ASSERT_EQ(o.Load(), 0);
  EXPECT_EQ(o.battleMusic, 9);
  EXPECT_EQ(o.cameraAxis, 2);
  EXPECT_EQ(o.language, 8);
  EXPECT_EQ(o.volume[0], 0.0f);
  EXPECT_EQ(o.volume[1], 1.0f);
}

TEST(GameOptions, SettersCutTheirTexts) {
  VIGameOptions o;
  const std::string hundred(100, 'x');
  o.SetUsername(hundred.c_str());
  o.SetPassword(hundred.c_str());
  EXPECT_EQ(std::string(o.Username()), std::string(63, 'x'));
  EXPECT_EQ(std::string(o.Password()), std::string(63, 'x'));
  std::vector<unsigned short> longName(40, 'y');
  // The setter gets a pointer and no length, so the text needs its own terminator: 40 letters go
  // in and 31 stay.
  longName.push_back(0);
  o.SetHomeShardName(longName.data());
  int n = 0;
  while (o.HomeShardName()[n]) ++n;
  EXPECT_EQ(n, 31);
  // A null text clears the name.
  o.SetUsername(nullptr);
  EXPECT_STREQ(o.Username(), "");
}

}  // namespace
