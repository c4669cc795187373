// The card daemon's modes on the host's card: the card check, the slot
// browser, saving and loading with their faults, and the network pack of the
// image, held against the independent writers' bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/save/mcbrowser.h"
#include "gamecore/save/mcconfigure.h"
#include "gamecore/save/save.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/graphics/texture.h"
#include "platform/log.h"
#include "platform/storage/memcard.h"
#include "gamecore/ui/playersel.h"
#include "tests/gamecore/net/net_fixture.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/card_request.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/disc_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/items/save_writer.h"
#include "tools/writers/level/uni_writer.h"

namespace fs = std::filesystem;
using toolwriters::Bytes;

namespace {

// Raw button bits that frame() puts into pads[0].pressed. Accept and back are not among them: the
// tests press PAD_CROSS and PAD_CIRCLE for those, which works because SetUp assigns them to
// padAcceptButton and padBackButton.
constexpr uint32_t kDelete = 0x80, kDown = 0x4000, kUp = 0x1000;

// Player i as it lies in a save image. The live player is first turned into its stored form, then
// that struct is copied byte for byte, so player[i] must have been filled by playerInit
// beforehand.
Bytes storedRecord(int i) {
  playerStruct stored;
  playerToStored(player[i], &stored);
  Bytes b(sizeof stored);
  std::memcpy(b.data(), &stored, sizeof stored);
  return b;
}

// A sound image as the builder writes it, with the check value a save stores.
Bytes slotImage(const char* base, int players = 1, int difficulty = 2) {
  // This fills the live player[0], the source storedRecord(0) reads below, so building an image
  // also resets the running game's first player.
  char n[32] = "Keeper";
  playerInit(0, 2, n, 1, 2, 3, 0, nullptr);
  toolwriters::SaveImageSpec s;
  s.base = base;
  // The image keeps the player count in two widths, and both are set from the same argument so
  // that they agree.
  s.count16 = static_cast<uint16_t>(players);
  s.count32 = players;
  s.difficulty = static_cast<int8_t>(difficulty);
  // Each player gets the same record, that of player 0. With players = 2 the image holds two equal
  // entries.
  for (int p = 0; p < players; ++p) s.players.push_back({0, 1, 2, 3, storedRecord(0)});
  s.gameState = {{"door", 1}};
  // The number after the level's name is its budget, the room reserved for its records. The bytes
  // that follow are the records themselves and are far shorter than that here.
  s.levels.push_back({"goblin1a_2", 18816, Bytes(40, 7), Bytes(12, 9), {}});
  Bytes b = toolwriters::saveImageBytes(s);
  // The value can be computed first and stored afterwards because it does not cover the header it
  // is stored in. It goes in low byte first: 0x1234 puts 0x34 at 110 and 0x12 at 111.
  const uint16_t check = static_cast<uint16_t>(packChecksumOf(b.data()));
  b[110] = static_cast<uint8_t>(check);
  b[111] = static_cast<uint8_t>(check >> 8);
  return b;
}

// Keeps the low byte of each 16-bit character, which is enough because the texts in texts_ are
// plain ASCII. It ends at the zero character and gives at most kMcShownChars characters.
std::string ascii(const unsigned short* t) {
  std::string s;
  for (int i = 0; t[i] && i < kMcShownChars; ++i) s += static_cast<char>(t[i] & 0xFF);
  return s;
}

// Fixture that runs the card modes by hand. Directories under dir_ serve as the cards, a small
// mounted disc supplies the icon model, and frame() advances the heart beat one step at a time.
// Tests start a mode, press buttons through frame() and wait with until() on the modes' own
// globals. The members are public because the case tables hold lambdas without captures, which get
// the fixture as an argument.
class CardModes : public ObjectsTest {
 public:
  void SetUp() override {
    ObjectsTest::SetUp();
    hostMcResetDevices();
    hostSetLocalTimeOffset(0);
    // The process id keeps two test processes running at the same time from sharing card
    // directories.
    dir_ = fs::temp_directory_path() / ("cardmodes_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The disc holds the icon model the card check copies.
    toolwriters::DiscFolderWriter disc;
    disc.addFile("QV/DATA/ELF.ICO", toolwriters::iconModelBytes());
    disc_ = std::make_unique<MountedDisc>(disc);
    cdInit();
    textureAllocateCacheBuffer();  // a load borrows it
    // The card's pages draw their messages and progress into the frame.
    addLump("interfac.lmp", toolwriters::LumpWriter{});
    drawInit();
    MC_Init(0);
    // The heart beat is taken off the engine's task list because frame() calls it directly. Left
    // there, it could also run from the engine and the tests could no longer count frames.
    engineRemoveTask(mcHeartBeat);
    engineRemoveTask(mcHeartBeatRun);
    takeCardRequest();
    pauseStackPos = 0;
    // With -1 no card is remembered as the last one chosen, so the next check has to look for one.
    // Tests that change cards between two modes reset this pair for the same reason.
    lastCardPort = lastCardSlot = -1;
    resetQuickLoad();
    // The table is handed over by pointer, so texts_ has to stay unchanged until TearDown removes
    // it with that same pointer.
    textAddText(texts_.data());
    // The button assignment is global and outlives the fixture, so it is kept here and put back in
    // TearDown.
    savedAccept_ = padAcceptButton;
    savedBack_ = padBackButton;
    padAcceptButton = PAD_CROSS;
    padBackButton = PAD_CIRCLE;
    std::memset(pads, 0, sizeof pads);
    // A nonzero value marks the first controller as connected. The second stays unconnected from
    // the memset above, which the case of the two-player slot relies on.
    pads[0].connected = 25;
    netNetworkMode = 0;
    gamePause = 0;
    gameOver = 0;
    levelFlags = 0x800;
    curAct = 0;
    std::strcpy(levelName.current, "goblin1a");
    std::strcpy(levelName.sub, "2");
    levelName.request[0] = 0;
    scriptClearAllGameState();
    char n[32] = "Keeper";
    playerInit(0, 2, n, 1, 2, 3, 0, nullptr);
    player[0].health = 10.0f;
    nmPlayers = 1;
    hero_ = new Player({0, 0, 0}, 0, 0, 0);
    hero_->flags = (hero_->flags | kObjNotRun) & ~kObjNeverTarget;
    playerSetObject(0, hero_);
  }
  // The player's link to hero_ is cut before the objects are cleared, and the text table is
  // removed before its bytes go away with the fixture. The cards are reset before their
  // directories are deleted, so no device is left on a removed path.
  void TearDown() override {
    takeCardRequest();
    std::memset(gameStateData, 0, sizeof gameStateData);  // the variables' names too
    playerSetObject(0, nullptr);
    objectClear();
    textRemoveText(texts_.data());
    padAcceptButton = savedAccept_;
    padBackButton = savedBack_;
    hostMcResetDevices();
    hostSetLocalTimeOffset(0);
    fs::remove_all(dir_);
    levelFlags = 0;
    disc_.reset();
    textureReleaseCacheBuffer();
    textureFreeCacheBuffer();
    ObjectsTest::TearDown();
  }

  // The host directory that serves as card n: card(1) is "card1" under dir_. It can be changed
  // with ordinary file calls, which is how the tests damage a card.
  std::string card(int n = 0) const { return (dir_ / ("card" + std::to_string(n))).string(); }
  fs::path folder(int n = 0) const { return fs::path(card(n)) / "DIVERU-74018"; }
  // The port number is also the card number, so port 1 gets the directory card1. Slot i of the
  // list becomes the file ending in _slot followed by i. With no slots given the card holds only
  // what the state describes.
  void insert(toolwriters::CardFolderState state, const std::vector<Bytes>& slots = {}, int port = 0) {
    toolwriters::buildCardFolder(card(port), state, slots);
    hostMcInsert(port, 0, card(port));
  }
  // One step of the game as far as the card modes need it. The disc advances before the heart
  // beat, so a read that finishes is seen in the same frame. The press is cleared at the end, so a
  // button counts for exactly one frame.
  void frame(uint32_t pressed = 0) {
    pads[0].pressed = pressed;
    cdProcess();
    texturePackDown();
    mcHeartBeat();
    pads[0].pressed = 0;
  }
  // Frames until the condition holds; false when it never did.
  bool until(const std::function<bool()>& done, int limit = 3000) {
    // The condition is tested before each frame and once more after the last, so one that already
    // holds costs no frame. Tests also use it to count or sample, since it is called exactly once
    // per frame until it holds.
    for (int f = 0; f < limit; ++f) {
      if (done()) return true;
      frame();
    }
    return done();
  }
  // Looks for part of the text, so "need space" is found whatever the format puts after it. Short
  // words match more than one message: "none" is also found in "boot none".
  bool untilShown(const std::string& text, int limit = 3000) {
    return until([&] { return ascii(mcShownText).find(text) != std::string::npos; }, limit);
  }
  std::string shown() const { return ascii(mcShownText); }
  // Runs a save through the check and the browser: a new slot, or line
  // `overwrite` (0-based) confirmed with the delete button.
  void save(int overwrite = -1) {
    // Returns as soon as the choice is made, while the save is still running; callers go on with
    // finishMessage() or their own until(). A failed ASSERT in here only leaves this helper, so
    // callers have to check what follows themselves.
    MC_SaveGameBrowser(0);
    ASSERT_EQ(MC_GetAsyncMode(), kMcSaveGame);
    // The list can be in its state before it has faded in, so the alpha is awaited too; a press
    // meant for the list is sent only after that.
    ASSERT_TRUE(until([] { return browserState == 4 && flareAlpha > 100; }));
    for (int i = 0; i < (overwrite < 0 ? sortedDirCount : overwrite); ++i) {
      frame(kDown);
      // browserT reaches 1 when the move to the next line is complete. Waiting for it keeps the
      // next press from falling into the running move.
      until([] { return browserT >= 1.0f; });
    }
    frame(PAD_CROSS);
    // A new slot is saved on accept alone. An existing one leads to a question that only the
    // delete button answers with yes.
    if (overwrite >= 0) {
      ASSERT_EQ(browserState, 5) << "an overwrite asks first";
      frame(kDelete);
    }
  }
  // Ends a save from either outcome: step 4 is left with accept once the message has faded in,
  // step 9, the error step, with back. True means only that the mode became idle, so success has
  // to be asked of MC_LastModeSuccessful().
  bool finishMessage() {
    if (!until([] { return syncState == 4 || syncState == 9; })) return false;
    if (syncState == 4) {
      until([] { return flareAlpha >= 127; });
      frame(PAD_CROSS);
    } else {
      frame(PAD_CIRCLE);
    }
    return until([] { return MC_GetAsyncMode() == kMcIdle; });
  }
  // Lists every file in the game's folder, not only the slots. A complete folder with two slots
  // gives six names: the two slots, icon.sys, icon.ico, the marker file and the configuration.
  // Sorting makes the result independent of the directory's order.
  std::vector<std::string> slotFiles(int n = 0) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder(n))) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A file that cannot be opened gives an empty result, so a comparison with expected bytes fails
  // instead of the test stopping.
  Bytes readFile(const fs::path& p) const {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  nettest::NoDrawRoom noRoom_;  // the screens draw every frame; nothing is drawn here
  // Held by pointer so that it can be mounted in SetUp, after the base fixture is ready, and
  // unmounted at a chosen point in TearDown.
  std::unique_ptr<MountedDisc> disc_;
  Player* hero_ = nullptr;
  uint32_t savedAccept_ = 0, savedBack_ = 0;
  // Short texts under the keys the card screens ask for, each with words by which a test can tell
  // the screen. The modes fill the placeholders: "need pads %d" is shown as "need pads 2", and
  // "overwrite %d?" as "overwrite 1?".
  Bytes texts_ = toolwriters::buildTextTable({
      {"Memcard2None", u"none %c"},
      {"Memcard2NoneBootEuro", u"boot none %c %d"},
      {"Memcard2Corrupt", u"corrupt"},
      {"Memcard2NeedSpace2", u"need space %s %c %d"},
      {"Memcard2NoSaveData", u"no save data"},
      {"Memcard2NoConfigFilesPAL", u"create %d?"},
      {"MemcardNoLevels2", u"no levels"},
      {"MemcardNeedPad", u"need pads %d"},
      {"MemcardNeedFreeSpaceBrowser", u"card full %c %s %d"},
      {"MemcardConfirmOverwrite", u"overwrite %d?"},
      {"CantLoad2", u"cannot load"},
      {"MemcardCantSave2", u"cannot save"},
      {"MemcardCantOverwrite", u"cannot overwrite"},
      {"MemcardSaveGood2", u"saved"},
      {"OverwriteGood", u"overwritten"},
      {"MemcardSaveConfigPal", u"saving settings"},
      {"MemcardMissingError2", u"card missing"},
  });
};

// ---- the network pack ------------------------------------------------------------------------

toolwriters::SaveImageSpec twoLevelSpec(int variables) {
  // Two levels that differ in which optional blocks they carry: the first has the second block and
  // no third, the second the reverse. The variables run -7, -4, -1, 2 and so on, so both signs go
  // through the pack.
  toolwriters::SaveImageSpec s;
  s.base = "goblin1a";
  s.players.push_back({5, 1, 2, 3, Bytes(kMcPlayerRecordBytes, 0x21)});
  for (int v = 0; v < variables; ++v) s.gameState.push_back({"var" + std::to_string(v), v * 3 - 7});
  s.levels.push_back({"goblin1a_2", 40832, Bytes(300, 5), Bytes(20, 6), {}});
  s.levels.push_back({"goblin1b", 30720, Bytes(10, 8), {}, Bytes(5832, 3)});
  return s;
}

// Packing and unpacking both work in place in the RAM slot. Each case puts the writer's full image
// there, packs it and compares with the writer's own pack, then unpacks and compares the parts
// with the full image again.
TEST_F(CardModes, ThePackIsTheWritersBytesAndUnpacksToTheSendersImage) {
  struct Case {
    const char* what;
    toolwriters::SaveImageSpec spec;
    // The expected size adds up the pack's parts: a fixed 28896 bytes, 36 for each variable plus
    // one ending entry, 4 for the level count, 24 per level, and the level budgets. Five variables
    // and two levels give 28896 + 216 + 4 + 48 + 71552 = 100716; with neither it is 28896 + 36 + 4
    // = 28936.
    int length;
  } cases[] = {
      {"two levels, five variables", twoLevelSpec(5), 28896 + 36 * (5 + 1) + 4 + 48 + 71552},
      {"no levels, no variables", [] {
         toolwriters::SaveImageSpec s;
         s.base = "varnholt";
         return s;
       }(), 28936},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes full = toolwriters::saveImageBytes(c.spec);
    std::memcpy(MC_GetRamSlot(nullptr), full.data(), full.size());
    const int length = MC_NetPack();
    ASSERT_EQ(length, c.length);
    const Bytes expected =
        toolwriters::netPackedBytes(c.spec, static_cast<uint16_t>(packChecksumOf(full.data())));
    ASSERT_EQ(expected.size(), static_cast<size_t>(length));
    EXPECT_EQ(0, std::memcmp(MC_GetRamSlot(nullptr), expected.data(), expected.size()));
    // The length can also be worked out from the packed bytes alone, and has to agree with what
    // the packer returned.
    EXPECT_EQ(netPackedLength(MC_GetRamSlot(nullptr), length), length);
    ASSERT_TRUE(MC_NetUnPack(length));
    const uint8_t* got = MC_GetRamSlot(nullptr);
    // The whole table of 27 entries is compared, so entries beyond the used ones have to come back
    // as the full image has them.
    EXPECT_EQ(0, std::memcmp(got + kRsLevelTable, full.data() + kRsLevelTable, 27 * kRsLevelEntry));
    // The range is the sum of both budgets, not of the shorter record bytes, so the space left
    // inside each budget is compared as well. The case without levels checks the same range.
    EXPECT_EQ(0, std::memcmp(got + kRsLevelRecords, full.data() + kRsLevelRecords, 40832 + 30720));
    EXPECT_EQ(0, std::memcmp(got + kRsGameState, full.data() + kRsGameState, 36 * (c.spec.gameState.size() + 1)));
    // The comparison stops at 110 and goes on at 112 because those two bytes hold the check value,
    // which the writer's full image was built without.
    EXPECT_EQ(0, std::memcmp(got, full.data(), 110)) << "the header";
    EXPECT_EQ(0, std::memcmp(got + 112, full.data() + 112, kRsPlayers + kRsPlayerStride - 112)) << "the first player";
  }
}

TEST_F(CardModes, EveryCorruptedPackIsRefusedAndLeftAsReceived) {
  const toolwriters::SaveImageSpec spec = twoLevelSpec(2);
  const Bytes full = toolwriters::saveImageBytes(spec);
  const Bytes packed = toolwriters::netPackedBytes(spec, static_cast<uint16_t>(packChecksumOf(full.data())));
  const int length = static_cast<int>(packed.size());
  // Offsets in a pack with two variables. Three entries of 36 bytes, the last being the end, put
  // the count at 29004, the level table at 29008 and the records at 29056. A table entry is 24
  // bytes: the name in the first 20, the budget in the last 4.
  const size_t countAt = 28896 + 3 * 36, tableAt = countAt + 4, recordsAt = tableAt + 48;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    // The length the unpacker is told, separate from the bytes. The first two cases change only
    // this and leave the pack itself sound.
    int received;
  } cases[] = {
      {"one byte short", [](Bytes&) {}, length - 1},
      {"more than the image", [](Bytes&) {}, kMcRamSlotBytes + 1},
      {"27 levels", [&](Bytes& b) { b[countAt] = 27; }, length},
      {"budgets past the records", [&](Bytes& b) { toolwriters::setU32(b, tableAt + 20, 618800); }, length},
      {"a level name without its end", [&](Bytes& b) { std::memset(b.data() + tableAt, 'g', 20); }, length},
      {"an empty level name", [&](Bytes& b) { b[tableAt + 24] = 0; }, length},
      {"a variable name without its end", [](Bytes& b) { std::memset(b.data() + 28896, 'v', 32); }, length},
      {"a record past its budget", [&](Bytes& b) { toolwriters::setU32(b, recordsAt, 40000); }, length},
      {"a flipped record bit", [&](Bytes& b) { b[recordsAt + 9] ^= 1; }, length},
      {"a flipped check value", [](Bytes& b) { b[110] ^= 1; }, length},
      {"the variables' end missing", [](Bytes& b) {
         // Gives 320 entries in a row the name "v", so a search for the empty name that ends the
         // variables finds none among them. The run reaches 28896 + 320 * 36 = 40416, which also
         // overwrites the count, the table and the start of the records.
         for (int i = 0; i < 320; ++i) {
           if (28896 + i * 36 + 36 > static_cast<int>(b.size())) b.resize(28896 + i * 36 + 36);
           b[28896 + i * 36] = 'v';
           b[28896 + i * 36 + 1] = 0;
         }
       }, length},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy, so exactly one fault is present at a time.
    Bytes b = packed;
    c.change(b);
    // Cleared first so that a pack shorter than the slot is not followed by bytes of the case
    // before.
    std::memset(MC_GetRamSlot(nullptr), 0, kMcRamSlotBytes);
    std::memcpy(MC_GetRamSlot(nullptr), b.data(), std::min<size_t>(b.size(), kMcRamSlotBytes));
    // Created inside the loop, so a refusal logged by an earlier case cannot satisfy this one.
    LogCapture log;
    EXPECT_FALSE(MC_NetUnPack(c.received));
    EXPECT_TRUE(log.contains("MC_NetUnPack")) << "the refusal is logged";
    EXPECT_EQ(0, std::memcmp(MC_GetRamSlot(nullptr), b.data(), std::min<size_t>(b.size(), kMcRamSlotBytes)))
        << "left as it was received";
  }
}

// modifyRamSlotForNetSave() and unModifyRamSlotForNetSave() are used as a pair on the RAM slot:
// the first brings the local player to the front and sets the count to one, the second has to undo
// both to the byte.
TEST_F(CardModes, ANetworkSaveWritesTheLocalPlayerFirstAndLeavesTheImageAsBefore) {
  toolwriters::SaveImageSpec s;
  s.base = "goblin1a";
  s.count16 = 3;
  s.count32 = 3;
  // Every player gets its own placement and fill byte, 0x30, 0x31 and 0x32, so the comparison can
  // tell which one was moved to the front.
  for (int p = 0; p < 3; ++p) s.players.push_back({static_cast<int16_t>(100 + p), 1.0f + p, 2, 3, Bytes(kMcPlayerRecordBytes, static_cast<uint8_t>(0x30 + p))});
  const Bytes before = toolwriters::saveImageBytes(s);
  std::memcpy(MC_GetRamSlot(nullptr), before.data(), before.size());
  netNetworkMode = 1;
  nmPartners = 3;
  // Only the third partner is local, so the local player is number 2. With number 0 the move to
  // the front would change nothing and the test would prove little.
  for (int p = 0; p < 3; ++p) partners[p].local = p == 2 ? 1 : 0;
  ASSERT_EQ(netGetLocalPlayerNm(0), 2);
  modifyRamSlotForNetSave();
  const uint8_t* image = MC_GetRamSlot(nullptr);
  EXPECT_EQ(image[kRsPlayerCount], 1);
  EXPECT_EQ(image[kRsPlayerCount32], 1);
  EXPECT_EQ(0, std::memcmp(image + kRsPlayers, before.data() + kRsPlayers + 2 * kRsPlayerStride, kRsPlayerStride))
      << "player 2's placement and record first";
  unModifyRamSlotForNetSave();
  EXPECT_EQ(0, std::memcmp(image, before.data(), before.size())) << "the image as before";
  // The partner table is global and this fixture's SetUp does not reset it, so it is put back here
  // for the tests that follow.
  netNetworkMode = 0;
  nmPartners = 0;
  for (netPartner& p : partners) p.local = 0;
}

// ---- the slot browser ------------------------------------------------------------------------

TEST_F(CardModes, TheBrowser) {
  // The second image holds two players, which is what makes the browser ask for a second
  // controller.
  const Bytes one = slotImage("goblin1a"), two = slotImage("goblin1a", 2, 3);
  struct Case {
    const char* what;
    // How many copies of the one-player slot the card holds. A negative number means a single slot
    // with the two-player image instead.
    int slots;
    std::function<void(CardModes&)> run;
  } cases[] = {
      {"eleven slots list the ten newest", 11,
       [](CardModes& t) {
         // Slot i is stamped with minute i, so slot 0 is the oldest of the eleven and the one that
         // falls off a list of ten.
         MC_LoadGameBrowser(0, 0);
         ASSERT_TRUE(t.until([] { return browserState == 4; }));
         EXPECT_EQ(sortedDirCount, 10);
         for (int i = 0; i < sortedDirCount; ++i) EXPECT_STRNE(sortedDir[i].name, "DIVERU-74018_slot0") << "the oldest";
         EXPECT_STREQ(sortedDir[0].name, "DIVERU-74018_slot10") << "newest first";
       }},
      {"ten slots when saving offer no new-save line", 10,
       [](CardModes& t) {
         MC_SaveGameBrowser(0);
         ASSERT_TRUE(t.until([] { return browserState == 4; }));
         for (int i = 0; i < 12; ++i) {
           t.frame(kDown);
           t.until([] { return browserT >= 1.0f; });
         }
         EXPECT_EQ(browserSlot, 9);
         t.frame(kUp);
         t.until([] { return browserT >= 1.0f; });
         EXPECT_EQ(browserSlot, 8);
       }},
      {"loading with no slot", 0,
       [](CardModes& t) {
         MC_LoadGameBrowser(0, 0);
         EXPECT_TRUE(t.untilShown("no levels"));
         // Accept has nothing to load here and leaves the browser where it is; only back ends the
         // mode.
         t.frame(PAD_CROSS);
         EXPECT_EQ(browserState, 8) << "only back";
         t.frame(PAD_CIRCLE);
         EXPECT_TRUE(t.until([] { return MC_GetAsyncMode() == kMcIdle; }));
       }},
      {"a two-player slot with one controller", -2,
       [](CardModes& t) {
         MC_LoadGameBrowser(0, 1);
         ASSERT_TRUE(t.until([] { return browserState == 4 && flareAlpha > 100; }));
         t.frame(PAD_CROSS);
         EXPECT_TRUE(t.untilShown("need pads 2"));
         // Connecting the second controller is enough: the next frame returns to the list without
         // a button.
         pads[1].connected = 25;
         t.frame();
         EXPECT_EQ(browserState, 4) << "back to the list once connected";
       }},
      {"overwrite waits for the delete button", 2,
       [](CardModes& t) {
         MC_SaveGameBrowser(0);
         ASSERT_TRUE(t.until([] { return browserState == 4 && flareAlpha > 100; }));
         t.frame(PAD_CROSS);
         ASSERT_EQ(browserState, 5);
         EXPECT_TRUE(t.untilShown("overwrite 1?"));
         t.frame(PAD_CROSS);
         EXPECT_EQ(browserState, 5) << "accept does not overwrite";
         t.frame(kDelete);
         EXPECT_EQ(browserOverwrite, 1);
       }},
      {"a delete reads the card again", 3,
       [](CardModes& t) {
         MC_SaveGameBrowser(0);
         ASSERT_TRUE(t.until([] { return browserState == 4 && flareAlpha > 100; }));
         // Here the delete button is pressed in the list itself and opens a question of its own,
         // which accept confirms. The list then returns with two slots, and the folder holds those
         // two and its four other files.
         t.frame(kDelete);
         ASSERT_EQ(browserState, 9);
         t.frame(PAD_CROSS);
         ASSERT_TRUE(t.until([] { return browserState == 4 && flareAlpha > 100; }));
         EXPECT_EQ(sortedDirCount, 2);
         EXPECT_EQ(t.slotFiles().size(), 6u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    takeCardRequest();
    // Without this the state 4 left by the case before would satisfy the next case's wait before
    // its own list had been read.
    browserState = 0;
    pads[1].connected = 0;
    std::vector<Bytes> slots(c.slots < 0 ? 1 : c.slots, one);
    if (c.slots < 0) slots[0] = two;
    insert(toolwriters::CardFolderState::Complete, slots);
    for (int i = 0; i < static_cast<int>(slots.size()); ++i) {
      // The slots are written in quick succession, so their real times would not order them
      // reliably. Explicit minutes make slot i newer than slot i - 1.
      const HostMcTime t{0, static_cast<uint8_t>(i), 10, 1, 1, 2025};
      hostMcSetTimes(0, 0, ("/DIVERU-74018/DIVERU-74018_slot" + std::to_string(i)).c_str(), t, t);
    }
    c.run(*this);
    takeCardRequest();
    hostMcResetDevices();
  }
}

// Checks the clock text at its turning points, then one slot whose time and header fields both
// need correcting before they are shown.
TEST_F(CardModes, TheBrowsersDatesAndTimesAreLocalAndBounded) {
  char text[16];
  // Hour 0 and hour 12 are both written as 12 and differ only in am and pm; 13 becomes 1pm.
  browserClockText(text, sizeof text, 0, 5);
  EXPECT_STREQ(text, "12:05am");
  browserClockText(text, sizeof text, 13, 30);
  EXPECT_STREQ(text, "1:30pm");
  browserClockText(text, sizeof text, 12, 0);
  EXPECT_STREQ(text, "12:00pm");
  // The card's clock 23:35 on the 31st of December, an hour behind local time.
  hostSetLocalTimeOffset(60);
  Bytes odd = slotImage("goblin1a");
  // The header is outside the check value, so these bytes can be changed without computing it
  // again. The summary limits 9 players to 4 and turns difficulty 7 into 0.
  odd[kRsPlayerCount] = 9;
  odd[kRsDifficulty] = 7;
  insert(toolwriters::CardFolderState::Complete, {odd});
  const HostMcTime t{0, 35, 23, 31, 12, 2024};
  hostMcSetTimes(0, 0, "/DIVERU-74018/DIVERU-74018_slot0", t, t);
  MC_LoadGameBrowser(0, 0);
  ASSERT_TRUE(until([] { return browserState == 4; }));
  // Adding 60 minutes to 23:35 gives 00:35 and carries through every field: the 31st becomes the
  // 1st, December becomes January, and the year goes up by one.
  const SlotSummary s = slotSummary(0);
  EXPECT_EQ(s.hour, 0);
  EXPECT_EQ(s.minute, 35);
  EXPECT_EQ(s.day, 1);
  EXPECT_EQ(s.month, 1);
  EXPECT_EQ(s.year, 2025);
  EXPECT_EQ(s.players, 4) << "bounded";
  EXPECT_EQ(s.difficulty, 0) << "shown as the unknown difficulty";
  EXPECT_EQ(s.race, 2);
}

// ---- the card check --------------------------------------------------------------------------

TEST_F(CardModes, TheCardCheck) {
  // Each case starts from an empty port and no remembered card, builds the card it needs and
  // starts a mode. What the check decided is read from configState and from the message on screen.
  struct Case {
    const char* what;
    std::function<void(CardModes&)> run;
  } cases[] = {
      {"no card", [](CardModes& t) {
         MC_SaveGameBrowser(0);
         EXPECT_TRUE(t.untilShown("none"));
         EXPECT_EQ(configState, 31);
         t.frame(PAD_CIRCLE);
         EXPECT_TRUE(t.until([] { return MC_GetAsyncMode() == kMcIdle; }));
         EXPECT_EQ(pauseStackPos, 0) << "the pause popped";
         EXPECT_EQ(gamePause, 0);
         // At start-up the start-up text.
         MC_StartUpCheck();
         EXPECT_TRUE(t.untilShown("boot none"));
         EXPECT_NE(t.shown().find("849"), std::string::npos);
       }},
      {"two cards list, one does not", [](CardModes& t) {
         t.insert(toolwriters::CardFolderState::Complete);
         MC_SaveConfig();
         // Waits for either outcome, the check passed (-1) or the selection list (5), so that a
         // wrong one shows at once and not as a timeout.
         EXPECT_TRUE(t.until([] { return configState == -1 || configState == 5; }));
         EXPECT_NE(configState, 5) << "one card: no list";
         takeCardRequest();
         // The card just accepted is forgotten again; otherwise the second check could go straight
         // to it and no list would appear.
         lastCardPort = lastCardSlot = -1;
         t.insert(toolwriters::CardFolderState::Complete, {}, 1);
         MC_SaveConfig();
         EXPECT_TRUE(t.until([] { return configState == 5; }));
       }},
      {"a short icon description", [](CardModes& t) {
         t.insert(toolwriters::CardFolderState::Complete, {slotImage("goblin1a"), slotImage("goblin1a")});
         // One byte less than the 964 the description should have is enough for the folder to
         // count as damaged.
         std::filesystem::resize_file(t.folder() / "icon.sys", 963);
         MC_SaveConfig();
         EXPECT_TRUE(t.untilShown("corrupt"));
         t.frame(PAD_CROSS);
         EXPECT_TRUE(t.until([] { return configState == 25 || configState == -1; }));
         const std::vector<std::string> files = t.slotFiles();
         // Accepting makes the folder anew, and the two saves that were in it are gone afterwards.
         for (const std::string& f : files) EXPECT_EQ(f.find("slot"), std::string::npos) << f;
         EXPECT_EQ(fs::file_size(t.folder() / "icon.sys"), 964u);
         EXPECT_EQ(fs::file_size(t.folder() / "icon.ico"), 128736u) << "copied in pieces";
       }},
      {"the debug marker forgives the icon model's size and nothing else", [](CardModes& t) {
         // This marker is global and no other case sets it. The case uses only EXPECT, never
         // ASSERT, so the line that clears it is reached even when a check fails.
         MC_Debug = 1;
         t.insert(toolwriters::CardFolderState::WrongIconSize, {slotImage("goblin1a")});
         MC_SaveConfig();
         EXPECT_TRUE(t.until([] { return configState == -1 || configState == 19; }));
         EXPECT_EQ(configState, -1) << "an icon model of another size passes";
         // The first mode has to run to its end before its card is taken away for the second half.
         t.until([] { return MC_GetAsyncMode() == kMcIdle; });
         takeCardRequest();
         hostMcResetDevices();
         lastCardPort = lastCardSlot = -1;
         t.insert(toolwriters::CardFolderState::Complete, {slotImage("goblin1a")});
         std::filesystem::resize_file(t.folder() / "icon.sys", 963);
         MC_SaveConfig();
         EXPECT_TRUE(t.untilShown("corrupt")) << "a short icon description is still a damaged folder";
         MC_Debug = 0;
       }},
      {"an empty folder is filled without a question", [](CardModes& t) {
         t.insert(toolwriters::CardFolderState::Empty);
         // The Empty state is a card without the game's folder, so the folder is made by hand to
         // get one that exists but holds nothing.
         fs::create_directories(t.folder());
         MC_SaveConfig();
         EXPECT_TRUE(t.until([] { return configState == 25; }));
         EXPECT_EQ(t.slotFiles().size(), 4u);
       }},
      {"800 free clusters and no folder", [](CardModes& t) {
         t.insert(toolwriters::CardFolderState::Empty);
         // 800 is below the 849 the message asks for, so the check stops before making the folder.
         hostMcSetCapacity(0, 0, 800);
         MC_SaveConfig();
         EXPECT_TRUE(t.untilShown("need space"));
         EXPECT_NE(t.shown().find("849"), std::string::npos);
       }},
      {"a load from a card without the folder", [](CardModes& t) {
         t.insert(toolwriters::CardFolderState::Empty);
         MC_LoadGameBrowser(0, 0);
         EXPECT_TRUE(t.untilShown("no save data"));
         t.frame(PAD_CIRCLE);
         EXPECT_TRUE(t.until([] { return MC_GetAsyncMode() == kMcIdle; }));
       }},
      {"a card pulled after the check", [](CardModes& t) {
         t.insert(toolwriters::CardFolderState::Complete, {slotImage("goblin1a")});
         MC_LoadGameBrowser(0, 0);
         ASSERT_TRUE(t.until([] { return browserState == 4; }));
         // The remembered port is left as the first load set it. That makes the second load begin
         // with a card that is no longer there, and not with a fresh search.
         takeCardRequest();
         hostMcRemove(0, 0);
         MC_LoadGameBrowser(0, 0);
         EXPECT_TRUE(t.untilShown("none")) << "the last card is gone: back to the search";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    takeCardRequest();
    lastCardPort = lastCardSlot = -1;
    c.run(*this);
    takeCardRequest();
    hostMcResetDevices();
  }
}

TEST_F(CardModes, AFilledFolderHoldsEveryFileAtItsSizeAndTheIconComesInFourPieces) {
  insert(toolwriters::CardFolderState::Empty);
  fs::create_directories(folder());
  MC_SaveConfig();
  // The disc is read once per piece: where each read starts and how much it copies.
  std::vector<std::pair<int, int>> pieces;
  int last = -1;
  ASSERT_TRUE(until([&] {
    // State 23 can last several frames, so a piece is noted only on the frame the state is
    // entered. The disc position and byte count are read at that moment.
    if (configState == 23 && last != 23) pieces.emplace_back(cdPos, iconBytes);
    last = configState;
    return configState == 25;
  }));
  // Three full pieces of 32768 bytes and a rest of 30432 make up the model's 128736. Each piece
  // starts where the one before ended.
  const std::vector<std::pair<int, int>> expected = {{0, 32768}, {32768, 32768}, {65536, 32768}, {98304, 30432}};
  EXPECT_EQ(pieces, expected);
  struct Want {
    const char* name;
    uintmax_t size;
  } files[] = {{"icon.sys", 964}, {"icon.ico", 128736}, {"DIVERU-74018", 4}, {"DIVERU-74018_config", 252}};
  for (const Want& w : files) {
    ASSERT_TRUE(fs::exists(folder() / w.name)) << w.name;
    EXPECT_EQ(fs::file_size(folder() / w.name), w.size) << w.name;
  }
  EXPECT_EQ(readFile(folder() / "icon.ico"), toolwriters::iconModelBytes()) << "the disc's model, unchanged";
  EXPECT_EQ(readFile(folder() / "DIVERU-74018"), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// A card put in the slot in place of the checked one, after the check: the
// listing the player chose from belongs to the card that went, so nothing is
// written to the new card and the card check runs again.
TEST_F(CardModes, ACardReplacedAfterTheCheckIsNoticedBeforeAnythingIsWritten) {
  // The two images differ in their level, so the final comparisons can tell a slot of one card
  // from a slot of the other.
  const Bytes mine = slotImage("goblin1a"), theirs = slotImage("goblin1b");
  struct Case {
    const char* what;
    bool overwrite;    // line 1 chosen to overwrite, else the new-save line
    bool secondCard;   // a card put in the second port too: the new check lists both
  } cases[] = {
      {"an overwrite: the save's own query notices", true, true},
      {"a new save: the free-space query notices", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    takeCardRequest();
    lastCardPort = lastCardSlot = -1;
    insert(toolwriters::CardFolderState::Complete, {mine});
    // The other card: a folder of its own with two slots.
    const std::string other = (dir_ / "other").string();
    fs::remove_all(other);
    toolwriters::buildCardFolder(other, toolwriters::CardFolderState::Complete, {theirs, theirs});
    const Bytes otherSlot = readFile(fs::path(other) / "DIVERU-74018" / "DIVERU-74018_slot1");
    MC_SaveGameBrowser(0);
    ASSERT_TRUE(until([] { return browserState == 4 && flareAlpha > 100; }));
    ASSERT_EQ(sortedDirCount, 1);
    LogCapture log;
    if (c.overwrite) {
      frame(PAD_CROSS);
      ASSERT_EQ(browserState, 5);
      frame(kDelete);
      // Chosen; the card changes before the save's first step.
      ASSERT_TRUE(until([] { return ranBrowser == 1; }));
      hostMcInsert(0, 0, other);
      // With two cards present the repeated check has to stop at the selection. With one it could
      // pass again and leave nothing lasting to observe.
      if (c.secondCard) insert(toolwriters::CardFolderState::Complete, {}, 1);
      ASSERT_TRUE(until([] { return ranConfig == 0; })) << "back to the check";
      EXPECT_TRUE(log.contains("replaced"));
      EXPECT_TRUE(until([] { return configState == 5; })) << "two cards: the selection";
    } else {
      hostMcInsert(0, 0, other);
      // The list on screen still belongs to the first card and has one slot, so one step down
      // reaches its new-save line.
      frame(kDown);
      until([] { return browserT >= 1.0f; });
      frame(PAD_CROSS);
      EXPECT_TRUE(untilShown("card missing")) << shown();
      frame(PAD_CROSS);  // have the card checked again
      // The same port's card is the last one chosen: it is checked and listed.
      ASSERT_TRUE(until([] { return browserState == 4 && flareAlpha > 100; }));
      EXPECT_EQ(sortedDirCount, 2) << "the new card's slots";
    }
    EXPECT_EQ(readFile(folder() / "DIVERU-74018_slot0"), mine) << "the first card untouched";
    EXPECT_EQ(readFile(fs::path(other) / "DIVERU-74018" / "DIVERU-74018_slot1"), otherSlot);
    EXPECT_FALSE(fs::exists(fs::path(other) / "DIVERU-74018" / "DIVERU-74018_slot2")) << "nothing new on it";
    EXPECT_FALSE(MC_LastModeSuccessful());
    // The mode is left where it is: idle again for the next case.
    takeCardRequest();
    hostMcResetDevices();
    // The case is abandoned in the middle of a mode, so the state a normal end would settle is set
    // by hand. A remaining cool-off matters in particular, because the browsers refuse to open
    // while it runs.
    newMode(kMcIdle, 0);
    configState = -1;
    browserState = 0;
    actionCoolOff = 0;
    pauseStackPos = 0;
    gamePause = 0;
  }
}

// The slot saved last is the quick-load slot ("*" in the list): matched by
// name and creation time, so a slot of the same name made since is not it.
TEST_F(CardModes, TheQuickLoadSlotIsTheOneSavedLast) {
  insert(toolwriters::CardFolderState::Complete, {slotImage("goblin1a"), slotImage("goblin1b")});
  // Fixed times for the two older slots keep them apart from the third, which gets its time when
  // it is saved.
  for (int i = 0; i < 2; ++i) {
    const HostMcTime t{0, static_cast<uint8_t>(10 + i), 10, 1, 1, 2025};
    hostMcSetTimes(0, 0, ("/DIVERU-74018/DIVERU-74018_slot" + std::to_string(i)).c_str(), t, t);
  }
  save();
  ASSERT_TRUE(finishMessage());
  ASSERT_STREQ(quickLoadStamp.name, "DIVERU-74018_slot2");
  // The browsers stay closed for kMcCoolOff frames after a mode ends, so a load asked for sooner
  // would be ignored.
  for (int i = 0; i < kMcCoolOff; ++i) frame();
  // Names of the listed entries that count as the quick-load slot, so one comparison shows both
  // that the right one is marked and that no other is.
  auto marked = [] {
    std::vector<std::string> out;
    for (int i = 0; i < sortedDirCount; ++i)
      if (dirEntryIsQuickLoad(&sortedDir[i])) out.push_back(sortedDir[i].name);
    return out;
  };
  MC_LoadGameBrowser(0, 0);
  ASSERT_TRUE(until([] { return browserState == 4 && flareAlpha > 100; }));
  ASSERT_EQ(sortedDirCount, 3);
  EXPECT_EQ(marked(), std::vector<std::string>{"DIVERU-74018_slot2"});
  frame(PAD_CIRCLE);
  ASSERT_TRUE(until([] { return MC_GetAsyncMode() == kMcIdle; }));

  // The same name, made again at another time: no longer the slot saved.
  const HostMcTime later{0, 0, 12, 2, 1, 2025};
  // Changing only the times makes the file look like another slot of the same name. The remembered
  // stamp still has the old time and no longer matches.
  ASSERT_TRUE(hostMcSetTimes(0, 0, "/DIVERU-74018/DIVERU-74018_slot2", later, later));
  for (int i = 0; i < kMcCoolOff; ++i) frame();
  MC_LoadGameBrowser(0, 0);
  ASSERT_TRUE(until([] { return browserState == 4 && flareAlpha > 100; }));
  EXPECT_TRUE(marked().empty());
  frame(PAD_CIRCLE);
  ASSERT_TRUE(until([] { return MC_GetAsyncMode() == kMcIdle; }));
  // A new game forgets it.
  MC_NewGame(1);
  EXPECT_EQ(quickLoadStamp.name[0], 0);
}

// A card pulled while the slot is read: the load ends in its error step
// with the image untouched and the borrowed buffer given back; no file stays
// open, so the next load from the card put back works.
TEST_F(CardModes, ACardPulledDuringALoad) {
  const Bytes slot = slotImage("goblin1a");
  insert(toolwriters::CardFolderState::Complete, {slot});
  // A fill that is easy to recognise. The probe at byte 1000 later shows whether the failed load
  // wrote into the game's image.
  std::memset(MC_GetRamSlot(nullptr), 0x5A, kMcRamSlotBytes);
  MC_LoadGameBrowser(0, 0);
  ASSERT_TRUE(until([] { return browserState == 4 && flareAlpha > 100; }));
  frame(PAD_CROSS);
  ASSERT_TRUE(until([] { return MC_GetAsyncMode() == kMcLoadGame && syncState == 2; }));
  // Pulled after the open, before the read.
  hostMcFaultRemoveBefore(0, 0, 2);
  ASSERT_TRUE(until([] { return syncState == 9; }));
  EXPECT_TRUE(untilShown("cannot load"));
  EXPECT_EQ(MC_GetRamSlot(nullptr)[1000], 0x5A) << "the image untouched";
  EXPECT_EQ(textureUncompBufferLocked, 0) << "the buffer given back";
  EXPECT_EQ(MCA_FileOpen, 0);
  frame(PAD_CIRCLE);
  ASSERT_TRUE(until([] { return MC_GetAsyncMode() == kMcIdle; }));
  EXPECT_FALSE(MC_LastModeSuccessful());
  EXPECT_EQ(pauseStackPos, 0);
  EXPECT_EQ(gameNoDraw, 0) << "the game drawn again";

  for (int i = 0; i < kMcCoolOff; ++i) frame();
  // The same directory is inserted again, so the slot is unchanged. A file or buffer still held
  // from the broken load would show up in this second one.
  hostMcInsert(0, 0, card());
  MC_LoadGameBrowser(0, 0);
  ASSERT_TRUE(until([] { return browserState == 4 && flareAlpha > 100; }));
  frame(PAD_CROSS);
  ASSERT_TRUE(until([] { return MC_GetAsyncMode() == kMcIdle; }));
  EXPECT_TRUE(MC_LastModeSuccessful());
  EXPECT_EQ(0, std::memcmp(MC_GetRamSlot(nullptr), slot.data(), kMcRamSlotBytes));
}

// Each word is judged by itself: a bad one falls back to its default while its neighbours are
// taken. The table therefore puts a good volume and a good button beside bad ones.
TEST_F(CardModes, AStartUpCheckTakesTheConfigurationWordByWord) {
  // 63 words of 4 bytes make up the 252 bytes of the configuration file.
  std::array<int32_t, 63> words = toolwriters::defaultConfigWords();
  words[kConfigSfxVolume] = 0x7FC00000;         // not a number
  words[kConfigMusicVolume] = 0x3F400000;       // 0.75
  words[kConfigButtonsFirst] = 0x12345;         // no button
  words[kConfigButtonsFirst + 1] = 0x80;        // a button
  words[kConfigStereo] = 5;                     // no toggle
  words[0] = 0x13;                              // a bit beyond the completion bits
  words[60] = 1;                                // reserved
  insert(toolwriters::CardFolderState::Complete);
  // Replaces the file with one of the same size, so the folder still passes as complete. The
  // stream is a temporary and is closed at the end of the statement, before the check reads the
  // file.
  std::ofstream(folder() / "DIVERU-74018_config", std::ios::binary)
      .write(reinterpret_cast<const char*>(toolwriters::configRecordBytes(words).data()), 252);
  gameSetDefaultGameConfig(-1);
  // Copied before the check runs, since the check writes its accepted words into MC_GameConfig
  // itself.
  const std::vector<int32_t> defaults(MC_GameConfig, MC_GameConfig + kMcConfigWords);
  MC_StartUpCheck();
  ASSERT_TRUE(until([] { return MC_GetAsyncMode() == kMcIdle; }));
  EXPECT_EQ(gameBailFromGameLoop, 1);
  gameBailFromGameLoop = 0;
  EXPECT_EQ(MC_GameConfig[kConfigMusicVolume], 0x3F400000);
  EXPECT_EQ(MC_GameConfig[kConfigButtonsFirst + 1], 0x80);
  for (int w : {0, static_cast<int>(kConfigSfxVolume), static_cast<int>(kConfigButtonsFirst),
                static_cast<int>(kConfigStereo), 60})
    EXPECT_EQ(MC_GameConfig[w], defaults[static_cast<size_t>(w)]) << "word " << w << " keeps its default";
}

// ---- the modes ---------------------------------------------------------------------------------

TEST_F(CardModes, SaveRestartAndLoadGiveBackTheSameImage) {
  insert(toolwriters::CardFolderState::Complete);
  scriptSetGameState("door", 4);
  save();
  EXPECT_NE(MC_GetAsyncMode(), kMcIdle);
  ASSERT_TRUE(finishMessage());
  EXPECT_TRUE(MC_LastModeSuccessful());
  EXPECT_EQ(actionCoolOff, kMcCoolOff - 1) << "counting down from the frame the mode ended";
  const Bytes written = readFile(folder() / "DIVERU-74018_slot0");
  ASSERT_EQ(written.size(), static_cast<size_t>(kMcRamSlotBytes));
  EXPECT_EQ(0, std::memcmp(written.data(), MC_GetRamSlot(nullptr), kMcRamSlotBytes)) << "the slot is the image";
  EXPECT_EQ(MC_CheckImage(written.data(), written.size()), ImageFault::None);
  EXPECT_EQ(static_cast<uint16_t>(written[110] | written[111] << 8), static_cast<uint16_t>(packChecksumOf(written.data())));
  EXPECT_TRUE(dirEntryIsQuickLoad(&quickLoadStamp)) << "the stamp names the new slot";
  EXPECT_STREQ(quickLoadStamp.name, "DIVERU-74018_slot0");
  for (const std::string& f : slotFiles()) EXPECT_EQ(f.find("_new"), std::string::npos) << "no temporary file left";

  // A new game, then the slot loaded back (the caller restores the game).
  MC_NewGame(1);
  for (int i = 0; i < kMcCoolOff; ++i) frame();
  MC_LoadGameBrowser(0, 0);
  ASSERT_TRUE(until([] { return browserState == 4 && flareAlpha > 100; }));
  frame(PAD_CROSS);
  // A load that succeeds becomes idle without a button, unlike a save, whose message has to be
  // accepted.
  ASSERT_TRUE(until([] { return MC_GetAsyncMode() == kMcIdle; }));
  EXPECT_TRUE(MC_LastModeSuccessful());
  EXPECT_EQ(0, std::memcmp(written.data(), MC_GetRamSlot(nullptr), kMcRamSlotBytes));
  EXPECT_EQ(gamePause, 0);
  EXPECT_EQ(pauseStackPos, 0);
}

// Each case starts an operation on a card with known slots, breaks it at a chosen point, and then
// checks three things: the mode ends in its error step, the other slots are unharmed, and a load
// afterwards gives either the old slot or a refusal.
TEST_F(CardModes, CardFaults) {
  struct Case {
    const char* what;
    int slots;             // slots on the card before
    int overwrite;         // line to overwrite, or -1 for a new slot
    // Both cases that set it use 125 + 735 + 2 = 862, as the division drops the fraction. That
    // leaves no room for another slot beside the first, so an overwrite has to go in place and a
    // new save is turned away.
    uint32_t capacityKB;   // 0: the default
    std::function<void()> fault;
    bool saved;
  } cases[] = {
      {"power cut during a new save", 2, -1, 0, [] { hostMcFaultPowerCut(100000); }, false},
      {"power cut while overwriting", 2, 0, 0, [] { hostMcFaultPowerCut(100000); }, false},
      {"power cut overwriting in place", 1, 0, 128736 / 1024 + 735 + 2, [] { hostMcFaultPowerCut(100000); }, false},
      {"card pulled between open and write", 1, -1, 0, [] { hostMcFaultRemoveBefore(0, 0, 3); }, false},
      {"a full card", 1, -1, 128736 / 1024 + 735 + 2, [] {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    takeCardRequest();
    lastCardPort = lastCardSlot = -1;
    std::vector<Bytes> slots;
    for (int i = 0; i < c.slots; ++i) slots.push_back(slotImage(i ? "goblin1b" : "goblin1a"));
    insert(toolwriters::CardFolderState::Complete, slots);
    for (int i = 0; i < c.slots; ++i) {
      const HostMcTime t{0, static_cast<uint8_t>(10 - i), 10, 1, 1, 2025};
      hostMcSetTimes(0, 0, ("/DIVERU-74018/DIVERU-74018_slot" + std::to_string(i)).c_str(), t, t);
    }
    if (c.capacityKB) hostMcSetCapacity(0, 0, c.capacityKB);
    const Bytes gameBefore(MC_GetRamSlot(nullptr), MC_GetRamSlot(nullptr) + kMcRamSlotBytes);
    // Handled apart because the browser refuses before any save begins, so there is no save step
    // in which a fault could strike.
    if (std::string(c.what) == "a full card") {
      MC_SaveGameBrowser(0);
      ASSERT_TRUE(until([] { return browserState == 4 && flareAlpha > 100; }));
      frame(kDown);
      until([] { return browserT >= 1.0f; });
      frame(PAD_CROSS);
      EXPECT_TRUE(untilShown("card full")) << shown() << " " << browserState;
      EXPECT_NE(shown().find("715"), std::string::npos);
      takeCardRequest();
      continue;
    }
    save(c.overwrite);
    // The fault strikes once the image is about to go to the card.
    ASSERT_TRUE(until([] { return MC_GetAsyncMode() == kMcSaveGame && syncState == 2; }));
    c.fault();
    ASSERT_TRUE(until([] { return syncState == 9; })) << "the error step";
    frame(PAD_CIRCLE);
    ASSERT_TRUE(until([] { return MC_GetAsyncMode() == kMcIdle; }));
    EXPECT_FALSE(MC_LastModeSuccessful());
    EXPECT_EQ(pauseStackPos, 0);
    EXPECT_EQ(actionCoolOff, kMcCoolOff - 1) << "the browsers stay closed";
    MC_SaveGameBrowser(0);
    EXPECT_EQ(MC_GetAsyncMode(), kMcIdle) << "not within 15 frames";
    for (int i = 0; i < kMcCoolOff; ++i) frame();

    // The card back in place: the other slots are whole, and the next check
    // removes the temporary file.
    hostMcInsert(0, 0, card());
    // The limit is set again because the card has just been inserted anew.
    if (c.capacityKB) hostMcSetCapacity(0, 0, c.capacityKB);
    MC_LoadGameBrowser(0, 0);
    ASSERT_TRUE(until([] { return browserState == 4 && flareAlpha > 100; }));
    for (const std::string& f : slotFiles()) EXPECT_EQ(f.find("_new"), std::string::npos) << "leftover removed";
    // Only the overwrite in place gets here with a capacity set, as the full card left the loop
    // above. It had no room for a second copy, so its old slot is already partly overwritten when
    // the power goes.
    const bool torn = c.capacityKB != 0;
    for (int i = 0; i < c.slots; ++i) {
      const Bytes on = readFile(folder() / ("DIVERU-74018_slot" + std::to_string(i)));
      if (torn && i == c.overwrite) continue;
      EXPECT_EQ(on, slots[static_cast<size_t>(i)]) << "slot " << i << " intact";
    }
    // Loading the overwritten slot: the old one loads, a torn one is refused
    // with the game's image untouched.
    if (c.overwrite >= 0) {
      // The save put its own image into the RAM slot. The earlier one is restored so that the
      // later comparison shows only what the load did.
      std::memcpy(MC_GetRamSlot(nullptr), gameBefore.data(), gameBefore.size());
      // The line is looked up by name because the list is ordered by time, and the position of
      // slot 0 may differ from the one it had before the save.
      int line = 0;
      while (line < sortedDirCount && std::strcmp(sortedDir[line].name, "DIVERU-74018_slot0") != 0) ++line;
      for (int i = 0; i < line; ++i) {
        frame(kDown);
        until([] { return browserT >= 1.0f; });
      }
      frame(PAD_CROSS);
      // Waits for either end, since the old slot loads and becomes idle while the torn one stops
      // in the error step.
      ASSERT_TRUE(until([] { return MC_GetAsyncMode() == kMcIdle || syncState == 9; }));
      if (torn) {
        EXPECT_EQ(syncState, 9);
        EXPECT_TRUE(untilShown("cannot load"));
        EXPECT_EQ(0, std::memcmp(MC_GetRamSlot(nullptr), gameBefore.data(), gameBefore.size())) << "image untouched";
        frame(PAD_CIRCLE);
      } else {
        EXPECT_TRUE(MC_LastModeSuccessful());
        EXPECT_EQ(0, std::memcmp(MC_GetRamSlot(nullptr), slots[0].data(), kMcRamSlotBytes)) << "the old slot loads";
      }
    }
    takeCardRequest();
    hostMcResetDevices();
    actionCoolOff = 0;
  }
}

TEST_F(CardModes, BitFlipsFailTheCheckValueAndAbsurdCountsTheImageCheck) {
  // Two kinds of damage for two separate tests: a flipped bit in the level records breaks the
  // check value, while a player count of 7 leaves that value correct and has to be caught by the
  // check of the image's contents.
  Bytes flipped = slotImage("goblin1a");
  flipped[kRsLevelRecords + 20] ^= 0x10;
  Bytes absurd = slotImage("goblin1a");
  absurd[kRsPlayerCount] = 7;  // the check value does not cover the header
  for (const Bytes& slot : {flipped, absurd}) {
    takeCardRequest();
    lastCardPort = lastCardSlot = -1;
    insert(toolwriters::CardFolderState::Complete, {slot});
    std::memset(MC_GetRamSlot(nullptr), 0x5A, kMcRamSlotBytes);
    LogCapture log;
    MC_LoadGameBrowser(0, 0);
    ASSERT_TRUE(until([] { return browserState == 4 && flareAlpha > 100; }));
    frame(PAD_CROSS);
    EXPECT_TRUE(untilShown("cannot load"));
    EXPECT_TRUE(log.contains("refused"));
    EXPECT_EQ(MC_GetRamSlot(nullptr)[1000], 0x5A) << "the image untouched";
    frame(PAD_CIRCLE);
    ASSERT_TRUE(until([] { return MC_GetAsyncMode() == kMcIdle; }));
    EXPECT_EQ(gameBailFromGameLoop, 0);
    actionCoolOff = 0;
    hostMcResetDevices();
  }
}

TEST_F(CardModes, ModeDetails) {
  // Three nested pauses restore, and a sixth push is refused.
  for (int before : {0, 1}) {
    // From 0 the three pushes keep 0, 1 and 1, and the pops give back 1, 1 and 0. From 1 every
    // step gives 1, so play never resumes and the controls need no wait.
    gamePause = before;
    gameControlPaused = 0;
    pushPause();
    pushPause();
    pushPause();
    popPause(0);
    popPause(0);
    EXPECT_EQ(gamePause, 1) << "the inner pops give back the pause they found";
    EXPECT_EQ(gameControlPaused, 0);
    popPause(0);
    EXPECT_EQ(gamePause, before) << "the last pop gives back the value before the first push";
    EXPECT_EQ(gameControlPaused, before ? 0 : 50) << "controls wait only when play resumes";
  }
  gamePause = 0;
  // Five pushes fill the stack. The one that follows must leave the position at kMcPauseStack and
  // not write beyond it.
  for (int i = 0; i < 5; ++i) pushPause();
  {
    LogCapture log;
    pushPause();
    EXPECT_TRUE(log.contains("pause stack is full"));
  }
  EXPECT_EQ(pauseStackPos, kMcPauseStack);
  pauseStackPos = 0;
  gamePause = 0;

  // The configuration message stays at least 180 frames on a fast card.
  insert(toolwriters::CardFolderState::Complete);
  MC_SaveConfig();
  int frames = 0;
  ASSERT_TRUE(until([&] {
    ++frames;
    // The text has to begin with "saved". "saving settings", shown while the write runs, does not
    // match, so the count goes on until the final message replaces it.
    return shown().find("saved") == 0;
  }));
  EXPECT_GE(frames, kMcConfigMessageFrames);
  frame(PAD_CROSS);
  EXPECT_EQ(MC_GetAsyncMode(), kMcIdle);

  // The saver's controller is blanked while the save runs.
  netNetworkMode = 1;
  nmPartners = 1;
  partners[0].local = 1;
  takeCardRequest();
  MC_SaveGameBrowser(0);
  // One frame of the mode is enough for the blanking to begin.
  frame();
  EXPECT_GT(padBlank[0].steps, 0);
  takeCardRequest();
  netNetworkMode = 0;
  nmPartners = 0;
  partners[0].local = 0;

  // A failed load started from the title ends the game loop when acknowledged.
  Bytes bad = slotImage("goblin1a");
  // The flipped bit makes the check value fail, so this load is sure to end in the error step.
  bad[kRsLevelRecords + 20] ^= 1;
  hostMcResetDevices();
  insert(toolwriters::CardFolderState::Complete, {bad});
  lastCardPort = lastCardSlot = -1;
  MC_LoadGameBrowser(0, 0);
  frontEndWasRunning = 1;
  ASSERT_TRUE(until([] { return browserState == 4 && flareAlpha > 100; }));
  frame(PAD_CROSS);
  ASSERT_TRUE(until([] { return syncState == 9; })) << MC_GetAsyncMode() << " " << configState << " " << browserState << " " << syncState << " " << shown();
  // The message is still up at this point. The loop is told to end only when back is pressed, so
  // the player gets to see why the load failed.
  EXPECT_EQ(gameBailFromGameLoop, 0);
  frame(PAD_CIRCLE);
  EXPECT_EQ(gameBailFromGameLoop, 1);
  gameBailFromGameLoop = 0;
}

}  // namespace
