// The save image, the card command queue, the card files and the level
// memory, each held against the independent writers' bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/fxweapon.h"
#include "gamecore/save/acts.h"
#include "gamecore/save/mcasync.h"
#include "gamecore/save/mcfiles.h"
#include "gamecore/save/mcmodes.h"
#include "gamecore/save/ramslot.h"
#include "platform/storage/memcard.h"
#include "platform/input/pad.h"
#include "gamecore/player/player.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/playersel.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/items/save_writer.h"

namespace fs = std::filesystem;
using toolwriters::Bytes;

namespace {

// Bytes come out in memory order, high digit first, so the golden strings in the tests show the
// stored byte order: the little-endian 32-bit value -2 reads "feffffff".
std::string hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// Converts the live player[i] into a separate struct and returns its raw bytes. The player must be
// set up before the call, because the record is taken from the live state at that moment.
Bytes storedPlayerRecord(int i) {
  playerStruct stored;
  playerToStored(player[i], &stored);
  Bytes b(sizeof stored);
  std::memcpy(b.data(), &stored, sizeof stored);
  return b;
}

// Copies the name into a local array first, cut to 31 characters plus the terminator, and gives
// each player made here the same 1, 2, 3 arguments.
void makePlayer(int i, const char* name, int type) {
  char n[32];
  std::snprintf(n, sizeof n, "%s", name);
  playerInit(i, type, n, 1, 2, 3, 0, nullptr);
}

// A sound one-player image with one level, the base of the corrupted ones.
Bytes soundImage() {
  // This overwrites the live player 0, since storedPlayerRecord reads from there. A test that
  // needs its own player 0 has to make it after this call.
  makePlayer(0, "Keeper", 2);
  toolwriters::SaveImageSpec s;
  s.base = "goblin1a";
  s.sub = "2";
  s.players.push_back({0, 1, 2, 3, storedPlayerRecord(0)});
  s.gameState = {{"door", 1}};
  // The budget 18816 is the one MC_NameToSize gives for this level, and the 40 and 12 bytes of
  // content stay far below it.
  s.levels.push_back({"goblin1a_2", 18816, Bytes(40, 7), Bytes(12, 9), {}});
  return toolwriters::saveImageBytes(s);
}

// Base of the tests here. It puts the globals they share back to a known state and gives each test
// an empty host directory. It inserts no card: a test or a derived fixture that needs one calls
// hostMcInsert itself.
class SaveTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    hostMcResetDevices();
    MC_ProtectRamSlot = 0;
    MC_SavingOrLoading = 0;
    MC_ResetRamSlot();
    // No act is chosen at the start, so tests that store level records or look up table entries
    // set curAct first.
    curAct = -1;
    gameOver = 0;
    levelFlags = 0;
    scriptClearAllGameState();
    for (int i = 0; i < 4; ++i) playerSetObject(i, nullptr);
    // The process id keeps test programs running at the same time apart; the removal that follows
    // clears what an earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("save_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The devices are reset before the directory goes, so that no inserted card still points at
    // files being deleted.
    hostMcResetDevices();
    fs::remove_all(dir_);
    levelFlags = 0;
    ObjectsTest::TearDown();
  }
  // Gives the path only and does not create the directory.
  std::string card() const { return (dir_ / "card").string(); }
  fs::path dir_;
};

// ---- the image ---------------------------------------------------------------------------------

TEST_F(SaveTest, TheGamesImageOfTwoPlayersIsTheBuildersImage) {
  makePlayer(0, "Aldra", 1);
  makePlayer(1, "Borin", 6);
  nmPlayers = 2;
  // The base and the sub name are kept apart here; restoring joins them with an underscore, as the
  // request "goblin1a_2" shows further down.
  std::strcpy(levelName.current, "goblin1a");
  std::strcpy(levelName.sub, "2");
  curAct = 0;
  levelFlags = 0x800;  // the level keeps no entities: the image is the header, players and variables
  curPlaySeconds = 4321;
  gameDifficulty = 2;
  gameAutoMapMode = 1;
  // The builder's description below names no seeds, so the live ones are cleared to keep values
  // from earlier tests out of the comparison.
  std::memset(levelSeeds, 0, sizeof levelSeeds);
  scriptSetGameState("bridgedown", 1);
  scriptSetGameState("bossmood", -2);
  updateRamSlot(1, 0);

  toolwriters::SaveImageSpec s;
  s.base = "goblin1a";
  s.sub = "2";
  s.playSeconds = 4321;
  s.count16 = 2;
  s.count32 = 2;
  s.difficulty = 2;
  s.who = 1;
  s.autoMapMode = 1;
  s.players.push_back({0, 0, 0, 0, storedPlayerRecord(0)});
  s.players.push_back({0, 0, 0, 0, storedPlayerRecord(1)});
  s.gameState = {{"bridgedown", 1}, {"bossmood", -2}};
  const Bytes expected = toolwriters::saveImageBytes(s);
  const uint8_t* image = MC_GetRamSlot(nullptr);
  // Walks to the first differing byte, so a failure reports an offset in the image instead of a
  // bare mismatch. The comparison ends with the expected bytes; whatever the image holds beyond
  // them is not looked at.
  size_t firstDiff = 0;
  while (firstDiff < expected.size() && expected[firstDiff] == image[firstDiff]) ++firstDiff;
  EXPECT_EQ(firstDiff, expected.size()) << "first difference at " << firstDiff;
  // Variables start at 100888 and take 36 bytes each, with the value at byte 32. "bossmood" is the
  // second, so its value lies at 100888 + 36 + 32 = 100956.
  EXPECT_EQ(hex(image + 100888 + 36 + 32, 4), "feffffff") << "values are stored sign-extended";
  EXPECT_EQ(MC_CheckImage(image, kMcRamSlotBytes), ImageFault::None);

  // Restoring asks for the level with the entry code 253.
  levelName.request[0] = 0;
  // The request was emptied just before, so the name found afterwards can only come from this
  // call.
  loadRamSlot();
  EXPECT_STREQ(levelName.request, "goblin1a_2");
  // As a signed byte 253 is -3, so the cast puts both sides of the comparison into the same form.
  EXPECT_EQ(levelName.entry, static_cast<int8_t>(253));
  EXPECT_STREQ(MC_GetLoadName(), "goblin1a_2");
  EXPECT_EQ(keepPlayerPositions, 1);
  EXPECT_EQ(scriptGetGameState("bossmood"), -2);
  EXPECT_STREQ(player[1].name, "Borin");
  EXPECT_EQ(saveCheckPointCount, 99) << "the automatic checkpoint is disarmed";
  // The fixture does not reset this flag, so the test clears what the restore has set.
  keepPlayerPositions = 0;
}

// A live record refers to an item by list and position; the staged copy holds list * 1000 +
// position instead. Here list 2, position 4 becomes 2004, and a reference that matches no item
// becomes -1.
TEST_F(SaveTest, EquipmentTravelsAsListTimesThousandPlusPosition) {
  makePlayer(0, "Cass", 0);
  // With a count of 5 the valid positions are 0 to 4, which makes position 4 the last match and
  // position 5 the first miss.
  player[0].inventory[2].count = 5;
  player[0].equipment[0] = playerItemRef(2, 4);
  player[0].equipment[1] = playerItemRef(2, 5);  // past the list's count: matches nothing
  convertPointersToIndicies(0);
  auto* temp = reinterpret_cast<playerStruct*>(MC_GetTempPlayerStorage(0));
  EXPECT_EQ(static_cast<int32_t>(temp->equipment[0]), 2004);
  EXPECT_EQ(static_cast<int32_t>(temp->equipment[1]), -1);
  EXPECT_EQ(player[0].equipment[0], playerItemRef(2, 4)) << "the live record keeps its references";
  // Two staged values for the way back: -1 stands for no item, and 3000 decodes as list 3,
  // position 0. Both are expected to arrive as the empty reference 0.
  temp->equipment[2] = static_cast<uint32_t>(-1);
  temp->equipment[3] = 3000;
  MC_ConvertTempPlayerToReal(0);
  EXPECT_EQ(player[0].equipment[0], playerItemRef(2, 4));
  EXPECT_EQ(player[0].equipment[2], 0u);
  EXPECT_EQ(player[0].equipment[3], 0u);
}

// A record from the card or a peer brings the weapon effects' bolt and trail
// handles of another console: they are dropped as it is taken in, the rest of
// the effect state kept.
TEST_F(SaveTest, WeaponEffectHandlesFromOutsideAreDroppedOnIntake) {
  makePlayer(0, "Cass", 0);
  // Stages a complete record from the live player first, so that the effect fields changed below
  // are the one difference the intake meets.
  convertPointersToIndicies(0);
  auto* temp = reinterpret_cast<playerStruct*>(MC_GetTempPlayerStorage(0));
  for (uint8_t* e : temp->weaponEffect) {
    auto* st = reinterpret_cast<fxWeaponState*>(e);
    st->lightning = 0x1234;
    st->trail = 0x5678;
    // An ordinary field next to the two handles; it must come through as 7, which shows that the
    // effect state is not simply cleared as a whole.
    st->swingFrames = 7;
  }
  MC_ConvertTempPlayerToReal(0);
  for (uint8_t* e : player[0].weaponEffect) {
    const auto* st = reinterpret_cast<const fxWeaponState*>(e);
    EXPECT_EQ(st->lightning, 0u);
    EXPECT_EQ(st->trail, 0u);
    EXPECT_EQ(st->swingFrames, 7);
  }
}

TEST_F(SaveTest, TheCheckValueCoversTheRunsItNames) {
  std::vector<uint8_t> zero(kMcRamSlotBytes, 0);
  // An image of zeros gives the bare start value, -481, which as an unsigned 16-bit number is
  // 65536 - 481 = 65055, or 0xFE1F.
  EXPECT_EQ(packChecksumOf(zero.data()), -481);
  EXPECT_EQ(static_cast<uint16_t>(packChecksumOf(zero.data())), 0xFE1F);
  struct Case {
    int offset;
    bool covered;
  } cases[] = {{0, false},       {111, false},     {112, true},  {4896 + 23997, true}, {4896 + 23998, false},
               {100888 + 35, true}, {100888 + 36, false}};
  // Sets a single byte in an otherwise zero image; the offset is covered if the value moves away
  // from -481. The cases sit on both sides of the edges: 111 and 112, the last byte of the first
  // player record and the one after it, the last byte of the first variable and the one after it.
  for (const Case& c : cases) {
    std::vector<uint8_t> b = zero;
    b[c.offset] = 1;
    EXPECT_EQ(packChecksumOf(b.data()) != -481, c.covered) << c.offset;
  }
  // A level entry: its name weighted by position, its budget subtracted, its record weighted.
  std::vector<uint8_t> b = zero;
  // 'a' stands at position 0 and adds nothing, 'b' at position 1 adds 98. With the budget and the
  // record byte the sum is -481 + 98 - 128 + 2 * 3 = -505.
  std::memcpy(b.data() + 112144, "ab", 2);
  // The low byte of the entry's little-endian budget, which follows the 20 bytes of the name.
  b[112144 + 20] = 0x80;  // budget 128
  b[112792 + 3] = 2;
  EXPECT_EQ(packChecksumOf(b.data()), static_cast<int16_t>(-481 + 'b' * 1 - 128 + 2 * 3));
}

// Play time stands still only while the game is paused with no shop and no
// game screen open; a second is added on every 51st step that counts.
TEST_F(SaveTest, PlayTimeCountsUnlessPausedOutsideTheShopAndTheScreens) {
  struct Case {
    int pause;
    uint8_t screen;
    int32_t shop;
    uint32_t seconds;  // after 102 steps
  } cases[] = {{0, 0, 0, 2}, {1, 0, 0, 0}, {1, 1, 0, 2}, {1, 0, 1, 2}, {0, 0, 1, 2}};
  for (const Case& c : cases) {
    // Each case relies on this to start the play time again from 0; otherwise the seconds of the
    // case before would add up.
    MC_NewGame(1);
    // Keeps the automatic checkpoint disarmed, since the heartbeat run here also counts that down.
    saveCheckPointCount = 0;
    gamePause = c.pause;
    interfaceOn = c.screen;
    shopRunning = c.shop;
    for (int step = 0; step < 50; ++step) mcHeartBeatRun();
    EXPECT_EQ(curPlaySeconds, 0u) << "not before the 51st step";
    // 50 steps have run and 52 more make 102, which is two full rounds of 51 and so 2 seconds
    // where the time counts.
    for (int step = 50; step < 102; ++step) mcHeartBeatRun();
    EXPECT_EQ(curPlaySeconds, c.seconds) << c.pause << " " << int(c.screen) << " " << c.shop;
  }
  gamePause = 0;
  interfaceOn = 0;
  shopRunning = 0;
}

TEST_F(SaveTest, ReplicationCopiesOnlyTheSharedProgress) {
  uint8_t* image = MC_GetRamSlot(nullptr);
  // Fills the first of four 23998-byte records with a changing pattern while the other three stay
  // zero. The pattern is not zero at the bytes tested below for "not copied", so a stray copy
  // would show there.
  for (int i = 0; i < 23998; ++i) image[4896 + i] = static_cast<uint8_t>(i * 13 + 1);
  gameNetReplicateQuestItems = 0;
  EXPECT_EQ(MC_ReplicateFirstPlayersImportantThings(), 1);
  EXPECT_EQ(gameNetReplicateQuestItems, 1);
  for (int r = 1; r < 4; ++r) {
    // Each record has 14 bytes in front of the player struct, which is why the offsets inside the
    // struct are written as 14 + n. Four records from 4896 end at 100888, where the variables
    // begin.
    const uint8_t* rec = image + 4896 + r * 23998;
    const uint8_t* first = image + 4896;
    EXPECT_EQ(std::memcmp(rec, first, 14), 0) << "yaw and position";
    EXPECT_EQ(std::memcmp(rec + 14 + 36, first + 14 + 36, 32), 0) << "recall level";
    EXPECT_EQ(std::memcmp(rec + 14 + 68, first + 14 + 68, 12), 0) << "recall position";
    EXPECT_EQ(std::memcmp(rec + 14 + 17768, first + 14 + 17768, 4100), 0) << "quest block";
    EXPECT_EQ(rec[14], 0) << "the name stays";
    EXPECT_EQ(rec[14 + 17768 + 4100], 0) << "nothing after the quest block";
  }
  gameNetReplicateQuestItems = 0;
}

TEST_F(SaveTest, APackedPlayerBuildsTheLiveRecordWithItsLooksCrossed) {
  // name "Pim", race 5, looks 1 2 3 4, abilities 10 11 12 13
  const std::string golden =
      "50696d0000000000000000000000000000000000000000000000000000000000"
      "05010203040a0b0c0d";
  Bytes bytes;
  for (size_t i = 0; i < golden.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(golden.substr(i, 2), nullptr, 16)));
  // The golden text is 41 bytes, 32 of name and 9 single values. The size check also shows that
  // the struct has no padding, without which the raw copy below would misplace fields.
  ASSERT_EQ(bytes.size(), sizeof(playerEntry));
  playerEntry entries[4] = {};
  // Entry 2 is filled and the others stay zero, so building from the wrong index would give an
  // empty name.
  std::memcpy(&entries[2], bytes.data(), bytes.size());
  MC_BuildPackedPlayer(entries, 2);
  EXPECT_STREQ(player[2].name, "Pim");
  EXPECT_EQ(player[2].characterType, 5);
  // The looks are checked by byte offset in the live record, because the point is where each one
  // lands: entry bytes 33, 34, 35 and 36 go to record bytes 32, 33, 35 and 34.
  const auto* rec = reinterpret_cast<const int8_t*>(&player[2]);
  EXPECT_EQ(rec[32], 1);
  EXPECT_EQ(rec[33], 2);
  EXPECT_EQ(rec[35], 3) << "entry byte 35 lands on record byte 35";
  EXPECT_EQ(rec[34], 4) << "entry byte 36 lands on record byte 34";
  EXPECT_EQ(player[2].baseAbility[0], 10);
  EXPECT_EQ(player[2].baseAbility[3], 13);
  auto* temp = reinterpret_cast<playerStruct*>(MC_GetTempPlayerStorage(2));
  EXPECT_STREQ(temp->name, "Pim") << "the saved form is staged";
}

TEST_F(SaveTest, EveryCorruptedImageIsRefusedWithItsReason) {
  const Bytes sound = soundImage();
  // The base has to pass first; otherwise a refusal below could come from the base and not from
  // the damage done to it.
  ASSERT_EQ(MC_CheckImage(sound.data(), sound.size()), ImageFault::None);
  // Each damaged copy carries the reason text its writer expects, so an image refused for a
  // different reason fails the test too.
  for (const toolwriters::SaveCorruption& c : toolwriters::corruptedSaveImages(sound)) {
    const ImageFault f = MC_CheckImage(c.image.data(), c.image.size());
    EXPECT_NE(f, ImageFault::None) << c.what;
    EXPECT_STREQ(imageFaultText(f), c.reason.c_str()) << c.what;
  }
}

// ---- the command queue ----------------------------------------------------------------------

class QueueTest : public SaveTest {
 protected:
  // The base set-up has to run first, because it resets the devices and would take the card out
  // again. The folder G is made directly on the host, so the tests can open files in it without
  // queuing a command to create it.
  void SetUp() override {
    SaveTest::SetUp();
    ASSERT_TRUE(hostMcInsert(0, 0, card()));
    MCA_Init();
    fs::create_directories(card() + "/G");
  }
  // Runs the queue to its end and returns what it reported: 0 for success, otherwise the error,
  // which after a short read is the count of bytes read.
  int sync() {
    int error = 0;
    MCA_Sync(&error);
    return error;
  }
};

TEST_F(QueueTest, AZeroFillGoesInPiecesOnePerTurn) {
  // The queue takes the name as an address in an integer and uses it when the open runs, so the
  // string has to live until then.
  static const char name[] = "/G/zeros";
  MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(name), kMcaModeCreate, 0);
  // A null source asks for zeros. The 40000 bytes are written as 16384 + 16384 + 7232, and the
  // file sizes collected below show those steps.
  MCA_Cmd(kMcaWrite, 0, 40000, 0);
  MCA_Cmd(kMcaClose, 0, 0, 0);
  int error = 0;
  std::vector<uintmax_t> sizes;
  // Looks at the file after each turn and notes its size when it has changed. The error code form
  // of file_size keeps a file that does not exist yet from throwing.
  while (MCA_Process(&error)) {
    std::error_code ec;
    const uintmax_t s = fs::file_size(card() + name, ec);
    if (!ec && (sizes.empty() || sizes.back() != s)) sizes.push_back(s);
  }
  EXPECT_EQ(error, 0);
  EXPECT_EQ(sizes, (std::vector<uintmax_t>{0, 16384, 32768, 40000}));
}

TEST_F(QueueTest, AShortReadRaisesItsCountAndDropsTheClose) {
  std::vector<uint8_t> data(100, 5);
  static const char name[] = "/G/short";
  MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(name), kMcaModeCreate, 0);
  MCA_Cmd(kMcaWrite, reinterpret_cast<intptr_t>(data.data()), 100, 0);
  MCA_Cmd(kMcaClose, 0, 0, 0);
  ASSERT_EQ(sync(), 0);
  uint8_t buf[100];
  // Set once the file has been written in full, so that the fault meets the read below: 40 of the
  // 100 bytes arrive.
  hostMcFaultShortRead(40);
  MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(name), kMcaModeRead, 0);
  MCA_Cmd(kMcaRead, reinterpret_cast<intptr_t>(buf), 100, 0);
  MCA_Cmd(kMcaClose, 0, 0, 0);
  EXPECT_EQ(sync(), 40);
  EXPECT_TRUE(commandQueueEmpty()) << "the close never runs";
  EXPECT_EQ(MCA_FileOpen, 1) << "the mark stays for the recovery close";
  // The recovery close frees descriptor 0 for the next open.
  MCA_Reset();
  MCA_Cmd(kMcaClose, 0, 0, 0);
  EXPECT_EQ(sync(), 0);
  MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(name), kMcaModeRead, 0);
  EXPECT_EQ(sync(), 0);
  // The result of an open is its descriptor; 0 shows that the earlier one has really been given
  // back.
  EXPECT_EQ(MCA_Result, 0);
}

TEST_F(QueueTest, AfterAFailedWriteTheRecoveryCloseLetsTheNextOpenHaveDescriptorZero) {
  static const char name[] = "/G/full";
  static std::vector<uint8_t> big(8 * 1024, 1);
  // Leaves the card too small for the 8192 bytes, so the create succeeds and the write is what
  // fails.
  hostMcSetCapacity(0, 0, 4);
  MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(name), kMcaModeCreate, 0);
  MCA_Cmd(kMcaWrite, reinterpret_cast<intptr_t>(big.data()), static_cast<intptr_t>(big.size()), 0);
  MCA_Cmd(kMcaClose, 0, 0, 0);
  EXPECT_EQ(sync(), kHostMcNoSpace);
  ASSERT_EQ(MCA_FileOpen, 1);
  // Without the close, the next open would meet descriptor 1 and fail.
  MCA_Reset();
  MCA_Cmd(kMcaClose, 0, 0, 0);
  ASSERT_EQ(sync(), 0);
  MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(name), kMcaModeWrite, 0);
  EXPECT_EQ(sync(), 0);
  EXPECT_EQ(MCA_Result, 0);
}

TEST_F(QueueTest, AnOpenOfNoSuchFileLetsTheNextCommandRun) {
  static const char missing[] = "/G/none";
  static const char pattern[] = "/G/*";
  MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(missing), kMcaModeRead, 0);
  // Queued behind the open to show that a missing file does not stop the queue, unlike the short
  // read and the failed write above. The folder is empty, hence the two entries.
  MCA_Cmd(kMcaGetDir, reinterpret_cast<intptr_t>(pattern), 0, 0);
  EXPECT_EQ(sync(), 0);
  EXPECT_EQ(MCA_FileOpen, 0);
  EXPECT_EQ(MCA_LastDirCount, 2) << "\".\" and \"..\"";
}

TEST_F(QueueTest, CardQueriesAndIdleness) {
  int error = 0;
  EXPECT_EQ(MCA_Busy(), 0);
  EXPECT_EQ(MCA_Process(&error), 0);
  // The queue keeps this address until the query runs, so the variable has to outlive the call.
  static int freeClusters = 0;
  // The two queries differ in the slot, 0 with a card and 2 without one. An absent card is
  // reported through the tables and raises no error.
  MCA_Cmd(kMcaGetInfo, 0, 0, reinterpret_cast<intptr_t>(&freeClusters));
  MCA_Cmd(kMcaGetInfo, 0, 2, reinterpret_cast<intptr_t>(&freeClusters));
  EXPECT_EQ(MCA_Busy(), 1);
  EXPECT_EQ(sync(), 0);
  EXPECT_EQ(MCA_Present[0][0], 1);
  EXPECT_EQ(MCA_Formatted[0][0], 1);
  EXPECT_EQ(MCA_Present[0][2], 0) << "no multitap: slot 2 is absent";
  EXPECT_EQ(MCA_Formatted[0][2], 0);
  EXPECT_EQ(MCA_Busy(), 0);
}

TEST_F(QueueTest, AFullRingRefusesTheCommand) {
  // 255 commands are accepted and the 256th is refused; the refusal is returned at once and also
  // kept for MCA_LastCmdError.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(MCA_Cmd(kMcaClose, 0, 0, 0), 0);
  EXPECT_EQ(MCA_Cmd(kMcaClose, 0, 0, 0), kMcaRingFull);
  EXPECT_EQ(MCA_LastCmdError(), kMcaRingFull);
  EXPECT_EQ(MCA_Pending(), 255) << "the queued commands are kept";
  // Drops the waiting closes so that none of them runs in a later test.
  MCA_Reset();
}

// ---- the card files ---------------------------------------------------------------------------

TEST_F(SaveTest, NamesOfSlotsAndCards) {
  // Number 2 is missing between 1 and 3, and the search is expected to fill that gap instead of
  // taking 4.
  const char* listed[] = {"DIVERU-74018_slot0", "DIVERU-74018_slot1", "DIVERU-74018_slot3"};
  mcSlotListCount = 3;
  for (int i = 0; i < 3; ++i) std::snprintf(mcSlotList[i].name, sizeof mcSlotList[i].name, "%s", listed[i]);
  char name[32];
  getBestSlotName(name);
  EXPECT_STREQ(name, "DIVERU-74018_slot2");
  mcSlotListCount = 0;
  // How many cards each port can hold. Port 1 with four gives "2-D", the port counted from 1 and
  // slot 3 as a letter; with one the letter is left out.
  const char tap[2] = {1, 4}, bare[2] = {1, 1};
  EXPECT_STREQ(getSlotName(1, 3, tap), "2-D");
  EXPECT_STREQ(getSlotName(1, 3, bare), "2");
  EXPECT_STREQ(getSlotName(0, 0, bare), "1");
}

TEST_F(SaveTest, TheTitleConversion) {
  EXPECT_EQ(Ascii2Sjis('A'), 0x8260);
  EXPECT_EQ(Ascii2Sjis(' '), 0x8140);
  EXPECT_EQ(Ascii2Sjis('z'), 0x829A);
  EXPECT_EQ(Ascii2Sjis('\t'), 0);
  unsigned short out[8];
  AsciiString2Sjis(reinterpret_cast<const unsigned char*>("A B\tC"), out);
  // In memory each character has its high byte first, so 0x8260 reads 82 60. A character without a
  // conversion gives 0 and so acts as the end: "C" is never reached, and four of the eight units
  // are checked.
  EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(out), 8), "8260814082610000") << "the tab ends the title";
}

TEST_F(SaveTest, TheIconDescriptionAndConfigurationRecordAsGoldenBytes) {
  uint8_t icon[kMcIconSysBytes];
  buildIconSys(icon, kMcGameTitle);
  const Bytes written = toolwriters::iconSysBytes(kMcGameTitle);
  ASSERT_EQ(written.size(), sizeof icon);
  EXPECT_EQ(std::memcmp(icon, written.data(), sizeof icon), 0);
  // The last two bytes, 1a00, are 26 in little-endian order, the same 26 at which the second title
  // line is checked below.
  EXPECT_EQ(hex(icon, 8), "5053324400001a00");
  EXPECT_EQ(hex(icon + 80, 16), "9a99193e0000003f000000bf0000803f");
  EXPECT_EQ(hex(icon + 192, 10), "8265828f829582928286");
  EXPECT_EQ(hex(icon + 192 + 26, 2), "8260") << "the second line starts at byte 26 of the title";
  EXPECT_EQ(hex(icon + 260, 9), "69636f6e2e69636f00");

  // Fills the live configuration that the next lines turn into bytes, so it has to come before the
  // conversion.
  gameSetDefaultGameConfig(-1);
  uint8_t config[kMcConfigBytes];
  configToBytes(MC_GameConfig, config);
  const Bytes expected = toolwriters::configRecordBytes(toolwriters::defaultConfigWords());
  EXPECT_EQ(hex(config, kMcConfigBytes), hex(expected.data(), expected.size()));
  EXPECT_EQ(hex(config, 24), "000000000000003f0000003f0000003f0100000001000000");
  EXPECT_EQ(hex(config + 52, 8), "4000000020000000") << "attack and first spell of controller 1";
  EXPECT_EQ(hex(config + 200, 8), "cdcc4c3f0000803e");
  // Reads the bytes back into words and compares them with the live configuration, so that writer
  // and reader are held to the same order.
  int32_t back[kMcConfigWords];
  configFromBytes(config, back);
  EXPECT_EQ(std::memcmp(back, MC_GameConfig, sizeof back), 0);
}

TEST_F(SaveTest, TheDebugMarkerOnTheCardTurnsDebuggingOn) {
  for (bool marker : {false, true}) {
    // Each round starts with no card and an empty directory, so the marker of one round cannot
    // reach the next. The marker is written before MC_Init, which is what looks for it.
    hostMcResetDevices();
    fs::remove_all(card());
    fs::create_directories(card());
    if (marker) std::ofstream(fs::path(card()) / "probe.kvz") << "x";
    ASSERT_TRUE(hostMcInsert(0, 0, card()));
    MC_Init(0);
    EXPECT_EQ(MC_Debug, marker ? 1 : 0) << marker;
    EXPECT_EQ(MCA_Port, -1) << "no card chosen afterwards";
    EXPECT_STREQ(configFileName, "DIVERU-74018_config");
    // 591360 is the sum of the third act's level budgets, as the acts test below adds them up; 648
    // is the level table, 27 entries of 24 bytes.
    EXPECT_EQ(bareSlotFootPrint, 591360 + 648);
  }
  MC_Debug = 0;
}

// ---- acts and the level memory -----------------------------------------------------------------

TEST_F(SaveTest, ActsBudgetsAndPrefixes) {
  EXPECT_EQ(MC_NameToSize("goblin1a_2"), 18816);
  EXPECT_EQ(MC_NameToSize("goblin1a_3"), -1) << "sizes need the exact name";
  int act3 = 0;
  // The table holds nominal sizes, and actBudget turns each into the space really set aside, so
  // the sum has to be taken over the converted values.
  for (int i = 0; i < actLevelCount[2]; ++i) act3 += actBudget(allActs[2][i].nominal);
  EXPECT_EQ(act3, 591360);
  EXPECT_EQ(MC_NameToAct("islcaves_bromm"), 2);
  curAct = 2;
  // Entries are found by prefix and the first match wins, so a shorter name earlier in the list
  // takes this one as well.
  EXPECT_EQ(getSaveTableEntry("islcaves_bromm"), 3) << "the shorter name's entry";
  curAct = 3;
  EXPECT_EQ(getSaveTableEntry("elfhubn"), 0);
  EXPECT_EQ(MC_NameToAct("nowhere"), -1);
  EXPECT_EQ(MC_BudgetOfName("elfhubn"), actBudget(45000));
}

TEST_F(SaveTest, ADiscsOwnLevelsJoinAnActAfterItsFixedList) {
  const std::string text =
      "# own levels\n"
      "lakeside 1 30000\n"
      "\n"
      "arena 1 30000   # never takes arena1\n"
      "cavern 2 12000\n";
  ASSERT_EQ(MC_SetDiscActs(text.data(), static_cast<int>(text.size())), 3);
  // The text counts acts from 1 and the code from 0, so "lakeside 1" belongs to act 0.
  EXPECT_EQ(MC_NameToAct("lakeside"), 0);
  EXPECT_EQ(MC_NameToAct("cavern_3"), 1) << "a sub-level by its prefix";
  // "arena" in act 0 is a prefix of "arena1", but the fixed name in act 3 is tried first.
  // Reversing that order would move a level of the game into another act.
  EXPECT_EQ(MC_NameToAct("arena1"), 3) << "the fixed lists come first";
  EXPECT_EQ(MC_NameToSize("lakeside"), actBudget(30000));
  EXPECT_EQ(MC_BudgetOfName("cavern_3"), actBudget(12000));
  curAct = 0;
  // A disc's own levels are numbered on from the act's fixed list, in the order of the text, so
  // the fixed entries keep their numbers.
  EXPECT_EQ(getSaveTableEntry("lakeside"), actLevelCount[0]);
  EXPECT_EQ(getSaveTableEntry("arena"), actLevelCount[0] + 1);
  curAct = 3;
  EXPECT_EQ(getSaveTableEntry("arena1"), 7);

  // A text with one bad line is refused whole.
  const char* bad[] = {
      "lakeside 0 30000\n",         "lakeside 6 30000\n",      "lakeside 1 0\n",
      "lakeside 1 200001\n",        "lakeside 1\n",            "lakeside 1 30000 x\n",
      "Lakeside 1 30000\n",         "varnholt 1 30000\n",      "lakeside 1 30000\nlakeside 2 100\n",
      "averyveryverylongname 1 10\n"};
  // Covers acts 0 and 6, sizes 0 and 200001, a missing and an extra field, a capital letter, a
  // fixed level's name, a repeated name and a name of 21 characters. A good list is installed
  // before each one: after the refusal "lakeside" is gone too, so a bad text leaves no list at
  // all, not the previous one.
  for (const char* b : bad) {
    ASSERT_EQ(MC_SetDiscActs(text.data(), static_cast<int>(text.size())), 3);
    EXPECT_EQ(MC_SetDiscActs(b, static_cast<int>(std::strlen(b))), -1) << b;
    EXPECT_EQ(MC_NameToAct("lakeside"), -1) << b;
  }
  std::string many;
  for (int i = 0; i < 33; ++i) many += "own" + std::to_string(i) + " 1 100\n";
  EXPECT_EQ(MC_SetDiscActs(many.data(), static_cast<int>(many.size())), -1) << "at most 32 levels";
  ASSERT_EQ(MC_SetDiscActs(text.data(), static_cast<int>(text.size())), 3);
  EXPECT_EQ(MC_SetDiscActs(nullptr, 0), 0);
  EXPECT_EQ(MC_NameToAct("lakeside"), -1);
}

TEST_F(SaveTest, AnActChangeZeroesTheImageUnlessProtectedOrRestoring) {
  struct Case {
    uint8_t protect, restoring;
    bool zeroed;
  } cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}};
  for (const Case& c : cases) {
    curAct = 0;
    // A mark in the image; it turns to 0 if the act change clears the memory and stays 9 if the
    // image is kept.
    MC_GetRamSlot(nullptr)[500] = 9;
    MC_ProtectRamSlot = c.protect;
    MC_SavingOrLoading = c.restoring;
    char name[] = "gnomehub";
    EXPECT_EQ(MC_SetActByLevelName(name), 1);
    EXPECT_EQ(curAct, 1);
    EXPECT_EQ(MC_GetRamSlot(nullptr)[500], c.zeroed ? 0 : 9);
    // The first call has already moved curAct to 1, so asking again is no change and returns 0.
    EXPECT_EQ(MC_SetActByLevelName(name), 0) << "same act";
  }
  MC_ProtectRamSlot = MC_SavingOrLoading = 0;

  // A level of no act (the character creation, a level between acts) leaves
  // the act and its memory as they are, on the way there and back.
  curAct = 0;
  MC_GetRamSlot(nullptr)[500] = 9;
  char creation[] = "varsel2", back[] = "goblin1a_2";
  EXPECT_EQ(MC_SetActByLevelName(creation), 0);
  EXPECT_EQ(curAct, 0);
  EXPECT_EQ(MC_SetActByLevelName(back), 0);
  EXPECT_EQ(MC_GetRamSlot(nullptr)[500], 9);
}

TEST_F(SaveTest, LeavingALevelClaimsOneRecordAndReusesIt) {
  curAct = 0;
  char name[] = "goblin1a_2";
  char other[] = "varnholt";
  // The first level is saved twice with another in between. The second save has to find its entry
  // again; a third entry would mean that each visit uses up more of the image.
  MC_SaveLevelEntities(name);
  MC_SaveLevelEntities(other);
  MC_SaveLevelEntities(name);
  const uint8_t* table = MC_GetRamSlot(nullptr) + kRsLevelTable;
  EXPECT_STREQ(reinterpret_cast<const char*>(table), "goblin1a_2");
  // A table entry is 24 bytes, 20 of name and 4 of budget. Two bytes are enough here, as 18816 is
  // below 65536.
  EXPECT_EQ(table[20] | table[21] << 8, 18816);
  EXPECT_STREQ(reinterpret_cast<const char*>(table + 24), "varnholt");
  EXPECT_EQ(table[48], 0) << "no third entry";
  EXPECT_TRUE(levelRecordFits(MC_GetRamSlot(nullptr) + kRsLevelRecords, 18816));

  // A record that would end past the image is not stored.
  MC_ResetRamSlot();
  // The table is empty again after the reset, so the nine characters copied below are already
  // followed by a zero.
  uint8_t* t = MC_GetRamSlot(nullptr) + kRsLevelTable;
  std::memcpy(t, "mossvale1", 9);
  // One entry claims 608800 of the 618800 bytes for level records. The 10000 left are less than
  // the 18816 this level needs, so it must not get a second entry.
  const uint32_t most = 618800 - 10000;
  std::memcpy(t + 20, &most, 4);
  MC_SaveLevelEntities(name);
  EXPECT_EQ(t[24], 0);
  // A level outside the act keeps nothing.
  char away[] = "gnomehub";
  MC_SaveLevelEntities(away);
  EXPECT_EQ(t[24], 0);
}

TEST_F(SaveTest, ABrokenRecordIsNotRebuiltFrom) {
  curAct = 0;
  char name[] = "goblin1a_2";
  // Stores a sound record first, so that the word overwritten below is the only damage.
  MC_SaveLevelEntities(name);
  uint8_t* rec = MC_GetRamSlot(nullptr) + kRsLevelRecords;
  // The whole budget, written over the record's first word, makes its contents claim more room
  // than the record has.
  const uint32_t n = 18816;
  std::memcpy(rec, &n, 4);
  // An empty lump under the level's name, so that loading the entities has a lump to work with and
  // the record is what gets refused.
  addLump("goblin1a.lmp", toolwriters::LumpWriter());
  LogCapture log;
  char level[] = "goblin1a";
  MC_LoadLevelEntities(level, name);
  EXPECT_NE(log.text().find("breaks its bounds"), std::string::npos);
}

TEST_F(SaveTest, CheckpointsAndTheirMessages) {
  Player* hero = new Player({0, 0, 0}, 0, 0, 0);
  hero->flags |= kObjNotRun;
  player[0].health = 10.0f;
  std::strcpy(levelName.current, "nowhere");
  levelName.sub[0] = 0;
  curAct = 0;
  hudClearInfoMessage();
  // A value other than 0, so that a save, which sets the age back to 0, can be told from the call
  // that just shows its message.
  MC_CheckPointAge = 5;
  MC_SaveCheckPoint(0, 1, 0);
  EXPECT_EQ(infoMessageTimer, 150) << "only the message";
  EXPECT_EQ(MC_CheckPointAge, 5) << "nothing saved";
  // The image begins with the level's base name, so a zero first byte means that nothing has been
  // stored.
  EXPECT_EQ(MC_GetRamSlot(nullptr)[0], 0);

  std::strcpy(levelName.current, "mossvale1");
  levelFlags = 0x800;
  MC_SaveCheckPoint(0, 0, 0);
  EXPECT_EQ(MC_CheckPointAge, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(MC_GetRamSlot(nullptr)), "mossvale1");

  // The arena arms the countdown with 10 steps and another level with 1. Each name is copied to a
  // writable array for the call.
  for (const char* level : {"arena1", "mossvale2"}) {
    newMode(-1, 0);
    char l[16];
    std::snprintf(l, sizeof l, "%s", level);
    MC_ResetAutoCheckPointSave(l);
    EXPECT_EQ(saveCheckPointCount, std::strcmp(level, "arena1") == 0 ? 10 : 1) << level;
  }
  saveCheckPointCount = 4;
  // Mode 3 stands for a running load: the countdown must keep its 4, or a checkpoint could be
  // armed in the middle of a restore.
  newMode(3, 0);
  char l[] = "arena1";
  MC_ResetAutoCheckPointSave(l);
  EXPECT_EQ(saveCheckPointCount, 4) << "not while a game loads";
  newMode(-1, 0);
  // Clears the objects and then the player's reference to the hero, so that the next test does not
  // start with a pointer to it.
  objectClear();
  playerSetObject(0, nullptr);
}

// The armed countdown runs only on eligible steps (idle card, drawing on,
// not paused, recall allowed unless the level is the arena) and saves when it
// reaches 0; 99 only disarms it.
TEST_F(SaveTest, TheAutomaticCheckpointCountsEligibleStepsOnly) {
  Player* hero = new Player({0, 0, 0}, 0, 0, 0);
  hero->flags |= kObjNotRun;
  player[0].health = 10.0f;
  levelFlags = 0x800;
  levelName.sub[0] = 0;
  gamePause = 0;
  gameNoDraw = 0;
  newMode(-1, 0);
  // Kept for the whole test, across the resets below, which clear the image in place.
  const uint8_t* image = MC_GetRamSlot(nullptr);

  std::strcpy(levelName.current, "arena1");
  curAct = 3;
  gameRecallInhibit = 1;  // the arena counts all the same
  char arena[] = "arena1";
  MC_ResetAutoCheckPointSave(arena);
  // Armed with 10, nine steps bring the count to 1 with nothing saved; the tenth reaches 0 and
  // writes the image.
  for (int step = 0; step < 9; ++step) mcHeartBeatRun();
  EXPECT_EQ(image[0], 0) << "not before the tenth step";
  EXPECT_EQ(saveCheckPointCount, 1);
  mcHeartBeatRun();
  EXPECT_STREQ(reinterpret_cast<const char*>(image), "arena1");
  EXPECT_EQ(saveCheckPointCount, 0);
  EXPECT_EQ(MC_CheckPointAge, 0);
  // With the count at 0 a further step just ages the checkpoint; a second save would have set the
  // age to 0 again.
  mcHeartBeatRun();
  EXPECT_EQ(MC_CheckPointAge, 1) << "it fires once";

  MC_ResetRamSlot();
  std::strcpy(levelName.current, "mossvale1");
  curAct = 0;
  // One step from firing, so a blocker that fails to hold shows at once as a stored image.
  saveCheckPointCount = 1;
  struct Blocked {
    const char* what;
    int recallInhibit, pause, noDraw, mode;
  } blocked[] = {{"recall inhibited", 1, 0, 0, -1}, {"paused", 0, 1, 0, -1}, {"not drawing", 0, 0, 1, -1},
                 {"a card mode", 0, 0, 0, 4}};
  // Sets one blocker at a time with the other three at rest, so that each is shown to stop the
  // countdown by itself. The count stays at 1 and is not used up while it waits.
  for (const Blocked& b : blocked) {
    gameRecallInhibit = b.recallInhibit;
    gamePause = b.pause;
    gameNoDraw = b.noDraw;
    newMode(b.mode, 0);
    mcHeartBeatRun();
    EXPECT_EQ(saveCheckPointCount, 1) << b.what;
    EXPECT_EQ(image[0], 0) << b.what;
  }
  gameRecallInhibit = gamePause = gameNoDraw = 0;
  newMode(-1, 0);
  // With all four blockers lifted the same count of 1 fires on the next step, which shows that the
  // wait above was due to them.
  mcHeartBeatRun();
  EXPECT_STREQ(reinterpret_cast<const char*>(image), "mossvale1");

  MC_ResetRamSlot();
  saveCheckPointCount = 99;
  mcHeartBeatRun();
  EXPECT_EQ(saveCheckPointCount, 0) << "99 disarms";
  EXPECT_EQ(image[0], 0);
  objectClear();
  playerSetObject(0, nullptr);
}

TEST_F(SaveTest, LongLevelNamesFallBackToPrefixes) {
  const char* name = "q";
  // No prefix is involved here: the result is compared by length with the text looked up directly.
  EXPECT_EQ(ustrlen(getLongLevelName(name)), ustrlen(textGetString("q")));
  // "zz_9" has no text, so shorter prefixes are tried down to "zz", whose missing-text form
  // "NF:zz" is returned. Its third character is the colon.
  unsigned short* t = getLongLevelName("zz_9");
  EXPECT_EQ(t[2], ':') << "no text anywhere: the two-character prefix's missing text";
  char buf[16];
  ustrcpy(buf, t);
  EXPECT_STREQ(buf, "NF:zz");
}

}  // namespace
