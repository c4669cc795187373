// The menu widget, the HUD's boxes and prompts and the controller screen, run
// on the game's thread with the menus' sound sequences in an "fx.lmp" made by
// the project's writers (the sounds are seen as the sequences started).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/dialog_active.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/player/player.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/ctrlconfig.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/task.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/hud.h"
#include "tests/gamecore/kernel/disc_run.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/cd.h"
#include "tools/writers/sample/creature_writer.h"
#include "tools/writers/lump_writer.h"
#include "tests/support/card_request.h"

namespace {

using toolwriters::Bytes;

// Fixture that puts the shared globals of pads, network, menu and HUD in a known state. Test
// bodies that load lumps or run frames go through run(), which puts them on the game's thread. The
// menus' sounds are checked by reading the sequence table, so a test that counts them loads
// "fx.lmp" first.
class Ui : public DiscRun {
 protected:
  void SetUp() override {
    DiscRun::SetUp();
    std::memset(pads, 0, sizeof pads);
    // A nonzero value counts as a plugged-in controller; tests that need one missing set the field
    // to 0.
    for (pad& p : pads) p.connected = 25;
    std::memset(netLocalPad, 0, sizeof netLocalPad);
    netNetworkMode = 0;
    nmPartners = 0;
    nmPlayers = 1;
    // At 1 the menu's move is finished, so the first menuRun of a test reads input at once. Tests
    // that move the cursor and press again at once must set this again.
    menuT = 1.0f;
    interfaceOn = 0;
    hudNoController = 0;
    gameBailFromGameLoop = 0;
    noRoom();
  }
  // The frame's draw list: full, so that the screens draw nothing (the 2D
  // layer has tests of its own), or empty where a caller needs room.
  static void noRoom() {
    gstart = list;
    // The write position stands 8 bytes before the end, the last of the GLISTSIZE entries of 8
    // bytes, so drawing code finds the list used up.
    glistp = list + sizeof list - 8;
  }
  static uint8_t list[8 * GLISTSIZE];
  void TearDown() override {
    // Sequences still in the table would be counted by played() in a later test, so they are
    // cleared here, while the run can still be used.
    run([] {
      for (sequenceRecord& s : sequence) animInitState(&s.state);
    });
    frontEndRunning = 0;
    helpMessageOn = 0;
    for (int p = 0; p < 4; ++p) multiHelpMessageOn[p] = 0, yesNoPos[p] = 0, activeDelay[p] = 0;
    controlPaused = 0;
    gamePause = 0;
    particlesPaused = 0;
    // The list belongs to this fixture; the engine's pointers into it are dropped before the base
    // class takes its own state down.
    gstart = glistp = nullptr;
    DiscRun::TearDown();
  }
  // The menus' sequences as the sample disc's "fx.lmp" holds them.
  static void loadFx() {
    const std::filesystem::path source =
        std::filesystem::path(__FILE__).parent_path() / "../../../data/sound/menus/menu_sequences.txt";
    // Builds the lump from the text source on each call: the source is parsed into resources, each
    // is added under its own name, and the finished image is registered as "fx.lmp". It allocates
    // game memory, so the tests call it inside run().
    const Bytes text = toolwriters::readHostFile(source.string());
    toolwriters::LumpWriter w;
    for (const auto& r :
         toolwriters::creatureResources("-", toolwriters::parseCreatureSource(std::string(text.begin(), text.end()))))
      w.add(r.name, r.bytes);
    const Bytes image = w.build();
    // The image vector dies when this method returns, so lumpAdd is given a copy in game memory.
    void* block = memAlloc(static_cast<int>(image.size()) + 256, "fx test");
    std::memcpy(block, image.data(), image.size());
    lumpAdd(block, "fx.lmp", static_cast<int>(image.size()));
  }
  // Sequences started of "fx.lmp"'s name; the table is emptied after.
  static int played(const char* name) {
    // A record counts when it has slots in use and its first slot points at the very animation the
    // lump returns for the name. Nothing is cleared here: counts add up over a test until quiet()
    // is called.
    const void* anim = lumpFindResource("fx.lmp", name);
    int n = 0;
    for (const sequenceRecord& s : sequence) n += s.state.count && s.state.slots[0].anim == anim;
    return n;
  }
  static void quiet() {
    for (sequenceRecord& s : sequence) animInitState(&s.state);
  }
};

uint8_t Ui::list[8 * GLISTSIZE];

// ---- the widget ---------------------------------------------------------------------------------

Menu table3[] = {menuAction("a"), menuAction("b"), menuAction("c"), menuEnd()};

// The down button stays set in repeat for the whole first part, so only the wait after a change
// can hold the row. The first call goes from row 0 to 1, the next four stay on 1, and the fifth
// goes on to 2.
TEST_F(Ui, AfterASelectionChangeFourCallsIgnoreInput) {
  run([] {
    loadFx();
    menuSetPos(table3, 0);
    pads[0].repeat = kMenuDown & 0xFFFF;
    int changed = 0;
    EXPECT_EQ(menuRun(table3, &pads[0], &changed), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(menuPrevious(table3), 0);
    EXPECT_EQ(played("menu_main_toggle.anm"), 1);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(menuRun(table3, &pads[0], &changed), 1) << i;
      EXPECT_EQ(changed, 0);
    }
    EXPECT_EQ(menuRun(table3, &pads[0], &changed), 2) << "the fifth call reads input again";
    // Leaving the game: no sound.
    quiet();
    // A nonzero bail value silences the menu but does not stop the cursor, which still goes from 2
    // to 1. The sounds counted so far were cleared just before, and menuT is set to 1 because the
    // last move had started a new wait.
    gameBailFromGameLoop = 101;
    menuT = 1.0f;
    pads[0].repeat = PAD_UP;
    EXPECT_EQ(menuRun(table3, &pads[0], nullptr), 1);
    EXPECT_EQ(played("menu_main_toggle.anm"), 0);
  });
}

// Each case gives a start row, one button and the row expected after a single call. In the edged
// menu rows 1 and 3 are the selectable ones: down from 1 skips the label at 2, and down from 3
// finds only the hidden row 4 and stays. Up and down together cancel out.
TEST_F(Ui, TheCursorStaysOffLabelsHiddenRowsAndTheEnds) {
  Menu edged[] = {menuLabel("top"), menuAction("x"),                menuLabel("gap"),
                  menuAction("y"),  menuAction("gone", kMenuHidden), menuEnd()};
  Menu labels[] = {menuLabel("l1"), menuAction("l2", kMenuHidden), menuEnd()};
  struct Case {
    Menu* menu;
    int from;
    uint32_t button;
    int to;
  } cases[] = {
      {edged, 1, PAD_UP, 1},        // a label above the first row
      {edged, 3, PAD_DOWN, 3},      // a hidden row below the last
      {edged, 1, PAD_DOWN, 3},      // over the label between
      {edged, 3, PAD_UP, 1},
      {table3, 0, PAD_UP, 0},       // the ends
      {table3, 2, PAD_DOWN, 2},
      {table3, 1, PAD_UP | PAD_DOWN, 1},
      {labels, 0, PAD_DOWN, 0},     // nothing selectable: row 0
      {labels, 1, 0, 0},
  };
  // Position and menuT are set anew for each case, or the move made by the case before would block
  // this one's input.
  for (const Case& c : cases) {
    menuSetPos(c.menu, c.from);
    menuT = 1.0f;
    pads[0].repeat = c.button;
    EXPECT_EQ(menuRun(c.menu, &pads[0], nullptr), c.to) << c.from << " " << std::hex << c.button;
  }
}

// A row points only at a variable of the type its kind edits: a toggle on a
// byte flag (whose three neighbours a 32-bit write would overwrite) or on a
// float, and a slider on an int, do not compile.
template <typename T>
concept TogglesAt = requires(T* v) { menuToggle("t", v); };
// The requires expression only asks whether the call would compile; nothing is run, so a row on
// the wrong type is caught when the test is built.
template <typename T>
concept SlidesAt = requires(T* v) { menuSlider("s", v); };
// A pointer to const is refused too, since the row writes its value through the pointer.
static_assert(TogglesAt<int32_t> && !TogglesAt<uint8_t> && !TogglesAt<bool> && !TogglesAt<float> &&
              !TogglesAt<const int32_t>);
static_assert(SlidesAt<float> && !SlidesAt<int32_t> && !SlidesAt<double>);

// Sliders follow the held buttons, while toggles and steps follow repeat, which is why the helper
// takes the two apart.
TEST_F(Ui, RowsEditTheirValues) {
  run([] {
    loadFx();
    float slider = 1.0f;
    int32_t toggle = 0, step = 3;
    float fstep = 0.5f;
    Menu rows[] = {menuSlider("s", &slider), menuToggle("t", &toggle), menuIntStep("i", &step),
                   menuFloatStep("f", &fstep), menuEnd()};
    // Makes one menuRun call on the given row with input ready, so each use is exactly one edit.
    auto at = [&](int row, uint32_t held, uint32_t repeat) {
      menuSetPos(rows, row);
      menuT = 1.0f;
      pads[0].held = held;
      pads[0].repeat = repeat;
      menuRun(rows, &pads[0], nullptr);
    };
    // The slider already stands at its upper end, and five more calls to the right must leave it
    // at exactly 1. One call to the left then takes off 0.01, giving 0.99.
    for (int i = 0; i < 5; ++i) at(0, PAD_RIGHT, 0);
    EXPECT_EQ(slider, 1.0f);
    at(0, PAD_STICK_LEFT, 0);
    EXPECT_FLOAT_EQ(slider, 0.99f);
    slider = 0.0f;
    for (int i = 0; i < 5; ++i) at(0, PAD_LEFT, 0);
    EXPECT_EQ(slider, 0.0f);
    EXPECT_EQ(played("menu_main_toggle.anm"), 0) << "sliders are silent";

    // Accept flips the toggle with the accept sound; left and right flip it with the toggle sound,
    // so the two of them bring that count to 2.
    at(1, 0, padAcceptButton);
    EXPECT_EQ(toggle, 1);
    EXPECT_EQ(played("menu_main_accept.anm"), 1);
    at(1, 0, PAD_LEFT);
    EXPECT_EQ(toggle, 0);
    at(1, 0, PAD_RIGHT);
    EXPECT_EQ(toggle, 1);
    EXPECT_EQ(played("menu_main_toggle.anm"), 2);
    // An int row moves by one for each call, 3 to 2 to 1, and the float row below by 0.1, from 0.5
    // to 0.6.
    at(2, 0, PAD_LEFT);
    at(2, 0, PAD_LEFT);
    EXPECT_EQ(step, 1);
    at(3, 0, PAD_STICK_RIGHT);
    EXPECT_FLOAT_EQ(fstep, 0.6f);
  });
}

// A null pad makes menuRun listen to all controllers, here the third one. With a pad given, the
// third controller's stick is still down but the row stays at 0, so the others are left out.
TEST_F(Ui, WithoutAPadAnyControllerDrives) {
  menuSetPos(table3, 0);
  pads[2].repeat = PAD_STICK_DOWN;
  EXPECT_EQ(menuRun(table3, nullptr, nullptr), 1);
  menuSetPos(table3, 0);
  menuT = 1.0f;
  EXPECT_EQ(menuRun(table3, &pads[0], nullptr), 0) << "the first controller alone does not";
}

TEST_F(Ui, HiddenRowsTakeNoSpaceAndLongMenusScrollInRows) {
  Menu rows[] = {menuAction("a"), menuAction("b", kMenuHidden), menuAction("c"), menuEnd()};
  menuSetPos(rows, 0);
  // Two visible rows of 22 plus 6 make 50. The hidden row adds nothing, so row 2 lies just one row
  // below row 0.
  EXPECT_EQ(menuHeight(rows), 2 * 22 + 6);
  EXPECT_EQ(menuRowY(rows, 240, 2), menuRowY(rows, 240, 0) + 22);
  static Menu tall[41];
  for (int i = 0; i < 40; ++i) tall[i] = menuAction("row");
  tall[40] = menuEnd();
  // The offset is a whole number of rows: row 0 pushes the 40-row menu down by 11 (242), row 39
  // pulls it up by 12 (264), row 30 up by 3 (66), and row 20 near the middle needs none. The
  // selected row must then land between 20 and 400.
  struct Case {
    int row, scroll;
  } cases[] = {{20, 0}, {0, 22 * 11}, {39, -22 * 12}, {30, -22 * 3}};
  for (const Case& c : cases) {
    menuSetPos(tall, c.row);
    const int scroll = menuScrollOffset(tall);
    EXPECT_EQ(scroll, c.scroll) << c.row;
    const int y = menuRowY(tall, 240, c.row) + 3;
    EXPECT_GE(y, 20);
    EXPECT_LT(y, 401);
  }
}

// Each byte is blended alone and cut to a whole number, with no borrow into its neighbour. In the
// first case 0xFF halves to 127.5 and gives 0x7F. In the second, a quarter of the way from 0xFF to
// 0 is 191.25, giving 0xBF, while 0x10 rises towards 0x90 and reaches 0x30.
TEST_F(Ui, LerpColorWorksByteByByte) {
  EXPECT_EQ(lerpColor(0x00000000u, 0xFF804020u, 0.5f), 0x7F402010u);
  EXPECT_EQ(lerpColor(0x80FF0010u, 0x00000090u, 0.25f), 0x60BF0030u);
  EXPECT_EQ(lerpColor(0x12345678u, 0x9ABCDEF0u, 0.0f), 0x12345678u);
  EXPECT_EQ(lerpColor(0x12345678u, 0x9ABCDEF0u, 1.0f), 0x9ABCDEF0u);
}

// ---- the boxes ----------------------------------------------------------------------------------

std::string narrow(const unsigned short* t) {
  // Keeps the low byte of each character, enough for the plain letters used here; a null text
  // gives an empty string.
  std::string s;
  for (int i = 0; t && t[i]; ++i) s += static_cast<char>(t[i] & 0xFF);
  return s;
}

TEST_F(Ui, TheInfoMessageIsCutToItsBufferAndDroppedBehindFullScreens) {
  unsigned short long_[300];
  for (int i = 0; i < 299; ++i) long_[i] = 'a' + i % 26;
  long_[299] = 0;
  hudSetInfoMessage(long_, 150, -1, 0);
  // The 299 characters are cut to 99 and a terminator.
  EXPECT_EQ(narrow(infoMessage).size(), 99u);
  EXPECT_EQ(infoMessageTimer, 150);
  unsigned short hi[] = {'h', 'i', 0};
  interfaceOn = 1;
  hudSetInfoMessage(hi, 50, -1, 0);
  // The message asked for 50, so a timer still at 150 shows that the first message was left in
  // place. The last argument set to 1, as in the next call, gets a message through although
  // interfaceOn is set.
  EXPECT_EQ(infoMessageTimer, 150) << "dropped";
  hudSetInfoMessage(hi, 50, -1, 1);
  EXPECT_EQ(narrow(infoMessage), "hi");
  EXPECT_EQ(infoMessageAlways, 1);
  hudClearInfoMessage();
  EXPECT_FALSE(hudInfoMessageShowing());
}

// Player 0 is local and player 1 remote. A message to player 1, or to everyone while only player 1
// lives, must neither open the box nor reach the peers.
TEST_F(Ui, AHelpMessageForNoLocalPlayerShowsAndSendsNothing) {
  unsigned short t[] = {'t', 0};
  netNetworkMode = 1;
  nmPartners = 2;
  partners[0].local = 1;
  partners[1].local = 0;
  nmPlayersAlive = 1;
  playersAlive[0] = 1;  // only the remote player lives
  run([&] {
    hudAddHelpMessage(1, t, t);
    hudAddHelpMessage(-1, t, t);
  });
  EXPECT_EQ(helpMessageOn, 0);
  EXPECT_EQ(partners[0].msgWrite, 0) << "nothing sent";
  // The list of living players is now 1, 0. The local player comes second, so the search has to go
  // past the remote one before it.
  playersAlive[1] = 0;
  nmPlayersAlive = 2;
  run([&] { hudAddHelpMessage(-1, t, t); });
  EXPECT_EQ(helpMessageOn, 1);
  {
    // The second byte is the number of bytes that follow it: the kind, the player and the state.
    const uint8_t want[5] = {static_cast<uint8_t>(hudMsgHandle), 3, kHudMsgBusy, 0, 1};
    EXPECT_EQ(partners[0].msgWrite, 5);
    EXPECT_EQ(std::memcmp(partners[0].msgRing, want, 5), 0) << "the first alive local player is busy";
  }
  // In network play the box opens without pausing the game, unlike the single-player case tested
  // next.
  EXPECT_EQ(gamePause, 0);
  // The fixture's teardown does not touch the partners, so they are reset here or the next test
  // would start with a filled message ring.
  for (netPartner& p : partners) p = netPartner{};
  nmPartners = 0;
  nmPlayersAlive = 0;
}

TEST_F(Ui, TheSharedBoxIgnoresAcceptForSeventyFiveFramesAndPauses) {
  unsigned short t[] = {'t', 0};
  run([&] {
    loadFx();
    hudAddHelpMessage(-1, t, t);
    EXPECT_EQ(played("butn_message.anm"), 1);
    netLocalPad[0].pressed = padAcceptButton;
    // Accept counts as pressed on each frame from the start. The loop makes one call fewer than
    // the limit, 74 for a limit of 75, and the box must outlast them; the call after the loop
    // closes it.
    for (int f = 1; f < kHelpMessagePauseFrames; ++f) {
      helpMessageFrame();
      ASSERT_EQ(helpMessageOn, 1) << f;
    }
    EXPECT_EQ(gamePause, 1);
    EXPECT_EQ(particlesPaused, 1);
    helpMessageFrame();
  });
  EXPECT_EQ(helpMessageOn, 0);
  EXPECT_EQ(gamePause, 0);
  EXPECT_EQ(particlesPaused, 0);
  // Closing the box gives the game back at once but keeps the players' control held for a count of
  // 50, so the press that closed it does not also act in the game.
  EXPECT_EQ(gameControlPaused, 50);
  EXPECT_EQ(controlPaused, 50);
  // The teardown clears controlPaused but not this count.
  gameControlPaused = 0;
}

TEST_F(Ui, APlayersOwnBoxWaitsForTheAcceptButtonToBeReleased) {
  unsigned short t[] = {'t', 0};
  run([&] {
    multiHudAddHelpMessage(1, t, t, 1);
    // The button is down both as held and as newly pressed on the box's first frame, and still
    // must not close it. Only after a frame with the button up does the next press count.
    pads[1].held = pads[1].pressed = padAcceptButton;
    helpMessageFrame();
    EXPECT_EQ(multiHelpMessageOn[1], 1) << "held since it opened";
    pads[1].held = pads[1].pressed = 0;
    helpMessageFrame();
    pads[1].held = pads[1].pressed = padAcceptButton;
    helpMessageFrame();
  });
  EXPECT_EQ(multiHelpMessageOn[1], 0);
  EXPECT_EQ(multiSide[1], 1);
  gameControlPaused = 0;
}

// The result is 0 while undecided, otherwise the highlight's position plus one: 1 for no, 2 for
// yes. Square on yes gives 2 and puts the highlight back on no, so the accept that gets through
// later gives 1.
TEST_F(Ui, TheYesNoHighlightStopsAtItsEndsAndAnAnswerBlocksThreeFrames) {
  run([] {
    loadFx();
    // Clears the button after the call, so each use is one fresh press for controller 0.
    auto press = [](uint32_t b) {
      pads[0].pressed = b;
      const int r = hudRunYesNo(nullptr, 0, 0, 0, 0);
      pads[0].pressed = 0;
      return r;
    };
    EXPECT_EQ(yesNoPos[0], 0);
    EXPECT_EQ(press(PAD_RIGHT), 0);
    EXPECT_EQ(yesNoPos[0], 0) << "already on no";
    EXPECT_EQ(played("game_butn_browse.anm"), 0);
    EXPECT_EQ(press(PAD_STICK_LEFT), 0);
    EXPECT_EQ(yesNoPos[0], 1);
    EXPECT_EQ(press(PAD_LEFT), 0);
    EXPECT_EQ(yesNoPos[0], 1) << "already on yes";
    // Only the one real move made a sound; pushing against either end is silent.
    EXPECT_EQ(played("game_butn_browse.anm"), 1);
    EXPECT_EQ(press(PAD_SQUARE), 2);
    EXPECT_EQ(yesNoPos[0], 0) << "back to no";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(press(padAcceptButton), 0) << i;
    EXPECT_EQ(press(padAcceptButton), 1);
  });
}

TEST_F(Ui, MessageBoxHeightsFollowAGivenBodyHeight) {
  unsigned short body[] = {'b', 0};
  run([&] {
    hudShowMsg(body, body, nullptr, 0x80, 0, 0);
    const HudBox measured = hudLastBox;
    EXPECT_EQ(measured.width, 520);
    // The box is centred on a screen 640 wide: (640 - 520) / 2 is 60.
    EXPECT_EQ(measured.x, 60);
    hudShowMsg(body, body, body, 0x80, 300, 240);
    // A given body height is taken as it is and 85 is added around it, making 325. The box is
    // centred on row 220, so its top is at 220 - 162 = 58.
    EXPECT_EQ(hudLastBox.height, 240 + 85);
    EXPECT_EQ(hudLastBox.width, 300);
    EXPECT_EQ(hudLastBox.y, 220 - (240 + 85) / 2);
  });
}

// The two ends are not mirror images: in a height of 40 the first row is inset by 12 and the last
// by 10. The inset shrinks to 0 towards the middle, and a rectangle one row high gets none.
TEST_F(Ui, SmoothRectanglesAreInsetAtBothEnds) {
  EXPECT_EQ(hudSmoothInset(0, 40), 12);
  EXPECT_EQ(hudSmoothInset(39, 40), 10);
  EXPECT_EQ(hudSmoothInset(20, 40), 0);
  EXPECT_LT(hudSmoothInset(10, 40), hudSmoothInset(2, 40));
  EXPECT_EQ(hudSmoothInset(0, 1), 0);
}

TEST_F(Ui, ANetworkGameCountsOnlyTheFirstControllerMissing) {
  pads[1].connected = 0;
  // The first argument is the number of players. With the second controller missing, two players
  // report it and one player does not. In network play two players do not either, until the first
  // controller goes as well.
  run([] {
    EXPECT_EQ(hudRunNoControllers(2, 0), 1);
    EXPECT_EQ(hudNoController, 1);
    EXPECT_EQ(hudRunNoControllers(1, 0), 0);
    EXPECT_EQ(hudNoController, 0);
    netNetworkMode = 1;
    EXPECT_EQ(hudRunNoControllers(2, 0), 0);
    pads[0].connected = 0;
    EXPECT_EQ(hudRunNoControllers(2, 1), 1);
    netNetworkMode = 0;
  });
}

TEST_F(Ui, KickingClosesEveryBox) {
  helpMessageOn = 1;
  multiHelpMessageOn[2] = 1;
  yesNoPos[3] = 1;
  hudKick();
  EXPECT_EQ(helpMessageOn, 0);
  EXPECT_EQ(multiHelpMessageOn[2], 0);
  EXPECT_EQ(yesNoPos[3], 0);
  // The same count of three that blocks input after a yes/no answer, so a button already on its
  // way cannot answer a box opened right after the kick.
  EXPECT_EQ(activeDelay[3], 3);
  EXPECT_EQ(multiRelease[0], 1);
}

// ---- the controller screen -----------------------------------------------------------------------

class Controllers : public Ui {
 protected:
  void SetUp() override {
    Ui::SetUp();
    gameSetDefaultGameConfig(-1);
    // Must be set before the init call, which otherwise takes the in-game path that reads a lump
    // from the disc.
    frontEndRunning = 1;  // the title's lump holds the pieces: no load
    frontendInitControllerConfig(0);
  }
  void TearDown() override {
    frontendControllerConfigRunning = 0;
    // Opening the screen turns the game's drawing off, and a test may end with the screen still
    // open.
    gameNoDraw = 0;
    Ui::TearDown();
  }
  // Each player has a block of kConfigButtonsPerPlayer words, one for each action. The word is the
  // button's own mask, so a test can feed it back as a press.
  static int32_t& word(int player, int action) {
    return MC_GameConfig[kConfigButtonsFirst + kConfigButtonsPerPlayer * player + action];
  }
  // Runs one pass of the screen. A new press shows in repeat too, as the bar moves on repeat, and
  // both are cleared after so the next pass starts with no button down.
  void frame(uint32_t pressed = 0, uint32_t repeat = 0) {
    pads[0].pressed = pressed;
    pads[0].repeat = repeat | pressed;
    run([] { frontendRunControllerConfig(); });
    pads[0].pressed = pads[0].repeat = 0;
  }
};

TEST_F(Controllers, AssigningAUsedButtonSwapsAndOwnOrForeignButtonsChangeNothing) {
  EXPECT_EQ(gameNoDraw, 1);
  const int32_t attack = word(0, 0), magic = word(0, 1);
  frame(padAcceptButton);  // choose "c_attack"
  EXPECT_EQ(configMode, 1);
  frame(PAD_START | PAD_UP | PAD_SELECT | PAD_L3);
  EXPECT_EQ(configMode, 1) << "buttons outside the table are ignored";
  // Pressing the button that the magic action holds gives it to attack, and magic takes attack's
  // old one, so no button ends up on two actions.
  frame(static_cast<uint32_t>(magic));
  EXPECT_EQ(configMode, 0);
  EXPECT_EQ(word(0, 0), magic);
  EXPECT_EQ(word(0, 1), attack);
  frame(padAcceptButton);
  frame(static_cast<uint32_t>(magic));  // its own button
  EXPECT_EQ(word(0, 0), magic);
  EXPECT_EQ(word(0, 1), attack);
  // A word no table row holds (from a card) draws no glyph and still swaps.
  word(0, 2) = 0x100;
  EXPECT_EQ(configButtonGlyph(0x100), -1);
  EXPECT_EQ(configButtonGlyph(0x40), 126);
  frame(padAcceptButton);
  frame(PAD_R3);
  EXPECT_EQ(word(0, 0), 0x400);
}

// newSel is the row the bar is heading for and curSel the one it has left. The press is the first
// frame of the move, three more leave curSel at 0, and the fifth brings it to 1.
TEST_F(Controllers, TheBarStopsAtTheListsEndsAndMovesInFiveFrames) {
  frame(0, PAD_UP);
  EXPECT_EQ(newSel, 0);
  frame(0, PAD_DOWN);
  EXPECT_EQ(newSel, 1);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(curSel, 0);
  frame();  // the fifth frame of the move
  EXPECT_EQ(curSel, 1);
  // Both are set so that the bar rests on row 8, the last one, with no move under way.
  curSel = newSel = 8;
  frame(0, PAD_STICK_DOWN);
  EXPECT_EQ(newSel, 8);
}

TEST_F(Controllers, SquareRestoresOnlyThatPlayersButtons) {
  word(0, 0) = word(0, 1) = 0x4;
  word(1, 0) = 0x8;
  gameSetDefaultGameConfig(-1);
  // Read after the defaults are restored; both players' words are then changed again, so that
  // square has something to put back for player 0 and something to leave alone for player 1.
  const int32_t defaultAttack = word(0, 0);
  word(0, 0) = 0x4;
  word(1, 0) = 0x8;
  frame(PAD_SQUARE);
  EXPECT_EQ(word(0, 0), defaultAttack);
  EXPECT_EQ(word(1, 0), 0x8);
}

// Leaving takes effect in two parts: the game's drawing comes back in the same call, while the
// screen itself goes on for four more calls before its running flag falls.
TEST_F(Controllers, RemovingTheControllerLeavesAsBackDoes) {
  for (int how = 0; how < 2; ++how) {
    frontendInitControllerConfig(0);
    if (how == 0) {
      frame(padBackButton & PAD_CIRCLE);
    } else {
      pads[0].connected = 0;
      frame();
      pads[0].connected = 25;
    }
    EXPECT_EQ(inGameConfigShuttingDown, 1) << how;
    EXPECT_EQ(gameNoDraw, 0);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(frontendControllerConfigRunning, 1) << "four calls to shut down";
    frame();
    EXPECT_EQ(frontendControllerConfigRunning, 0);
  }
}

// In a game the screen reads its lump into the borrowed texture cache buffer:
// one larger than the buffer is refused and the screen leaves as back does;
// one that fits is registered and shows its picture.
TEST_F(Ui, TheControllerLumpMustFitTheBorrowedBuffer) {
  struct Case {
    Bytes image;
    bool fits;
  };
  toolwriters::LumpWriter small;
  small.add("note.bin", Bytes{1, 2, 3, 4});
  // An image of exactly kTextureCacheBufferBytes is already refused, so the lump must be shorter
  // than that constant.
  Case cases[] = {{Bytes(kTextureCacheBufferBytes, 0), false}, {small.build(), true}};
  for (Case& c : cases) {
    toolwriters::DiscFolderWriter disc;
    disc.addFile("QV/DATA/config.lmp", c.image);
    MountedDisc mounted(disc);
    LogCapture log;
    run([&] {
      cdInit();
      textureAllocateCacheBuffer();
      // With the title not running, the screen has to load its own lump, the path this test is
      // about.
      frontEndRunning = 0;
      frontendInitControllerConfig(0);
      textureUncompBufferLocked = 3;  // the streaming has let the buffer go
      // The loading is spread over several calls; the limit of 20 keeps a load that never settles
      // from hanging the test.
      for (int i = 0; i < 20 && !initializedLump && !inGameConfigShuttingDown; ++i) frontendRunControllerConfig();
      EXPECT_EQ(initializedLump, c.fits ? 1 : 0);
      EXPECT_EQ(inGameConfigShuttingDown, c.fits ? 0 : 1);
      if (c.fits) { EXPECT_NE(lumpQuery("config.lmp"), nullptr); }
      // In the refused case the screen is already leaving and the button changes nothing; the
      // calls that follow are enough to end it in both cases.
      pads[0].pressed = PAD_CIRCLE;
      frontendRunControllerConfig();
      pads[0].pressed = 0;
      for (int i = 0; i < 4; ++i) frontendRunControllerConfig();
      EXPECT_EQ(frontendControllerConfigRunning, 0);
      EXPECT_EQ(lumpQuery("config.lmp"), nullptr) << "unloaded with the screen";
      EXPECT_EQ(textureUncompBufferLocked, 0) << "the buffer given back";
      gameNoDraw = 0;
      cdClear();
      textureFreeCacheBuffer();
    });
    EXPECT_EQ(log.contains("does not fit"), !c.fits);
  }
}

// ---- the pause menu ------------------------------------------------------------------------------

class Pause : public Ui {
 protected:
  void SetUp() override {
    Ui::SetUp();
    frameNm = 100;
    coreLoading = 0;
    // START from a dead player is ignored, so the menu would not open without some health.
    player[0].health = 50.0f;
    startMenuState = debugPauseMenuOn = exitToMenuMode = waitNetExitCount = 0;
    pausemenu::menuNm = kPauseMain;
    // Empties the task table, so that a "pauseMenu" task found later was added by the test.
    nmTasks = 0;
    gameSetDefaultGameConfig(-1);
    gameApplyGameConfig();
    noRoom();
  }
  void TearDown() override {
    // Closes a menu that a test left open, before the task table and the player it works on are
    // reset.
    run([] { debugClearStartMenu(); });
    gstart = glistp = nullptr;
    for (netPartner& p : partners) p = netPartner{};
    nmPartners = 0;
    setDialogueActive(0);
    nmTasks = 0;
    player[0] = playerStruct{};
    Ui::TearDown();
  }
  // Opening the menu needs room in the draw list, so the list is emptied just for the check and
  // marked full again for the frames that follow.
  void start(int player = 0) {
    pads[player].pressed = PAD_START;
    run([] {
      glistp = gstart;
      debugCheckForPauseMenuStart();
      noRoom();
    });
    pads[player].pressed = 0;
  }
  // One drawn frame of the open menu with these buttons newly pressed.
  void frame(uint32_t pressed = 0) {
    // The buttons go to the menu player's network pad and to the first controller, since the menu
    // and its boxes do not all read the same table. They are cleared after the frame, so each call
    // is one new press.
    netLocalPad[menuPlayerNm & 3].pressed = pressed;
    netLocalPad[menuPlayerNm & 3].repeat = pressed;
    pads[0].pressed = pressed;
    run([] { pauseMenuFrameRun(); });
    netLocalPad[menuPlayerNm & 3].pressed = netLocalPad[menuPlayerNm & 3].repeat = pads[0].pressed = 0;
  }
  // Sets up two players, with the one numbered by the argument on this console. With 1 this
  // console is not the host.
  void network(int local = 0) {
    netNetworkMode = 1;
    nmPartners = nmPlayers = 2;
    partners[0].local = local == 0;
    partners[1].local = local == 1;
  }
};

TEST_F(Pause, SinglePlayPausesAndADeadPlayersStartDoesNothing) {
  player[0].health = 0.0f;
  start();
  EXPECT_EQ(startMenuState, 0);
  player[0].health = 50.0f;
  start();
  EXPECT_EQ(startMenuState, 1);
  EXPECT_EQ(gamePause, 1);
  EXPECT_EQ(particlesPaused, 1);
  EXPECT_TRUE(engineTaskActive("pauseMenu"));
  EXPECT_EQ(partners[0].msgWrite, 0) << "no busy message in single play";
  // START again on the main page closes it and saves a changed configuration.
  engineBrightnessCorrection = 0.9f;
  start();
  EXPECT_EQ(startMenuState, 0);
  EXPECT_EQ(gamePause, 1) << "held while the configuration is saved";
  EXPECT_FALSE(engineTaskActive("pauseMenu"));
  // Taking the request is what ends the pause: gamePause is still 1 before this call and 0 after
  // it.
  EXPECT_EQ(takeCardRequest(), kMcSaveConfig);
  EXPECT_EQ(gamePause, 0);
}

TEST_F(Pause, NetworkPlayRunsOnAndTellsThePeers) {
  network();
  partners[1].disconnected = 1;
  start();
  EXPECT_EQ(startMenuState, 1);
  EXPECT_EQ(gamePause, 0);
  {
    // The peers are told the player is busy: {channel, 3, 2, player 0, 1}.
    const uint8_t want[5] = {static_cast<uint8_t>(hudMsgHandle), 3, kHudMsgBusy, 0, 1};
    EXPECT_EQ(std::memcmp(partners[0].msgRing, want, 5), 0);
  }
  frame();
  EXPECT_STREQ(pausemenu::mainMenu[4].text, "menu_exitmultiplayer");
  EXPECT_NE(pausemenu::mainMenu[3].flags & kMenuHidden, 0u) << "nobody else connected";
  partners[1].disconnected = 0;
  nmPartners = 2;
  frame();
  EXPECT_EQ(pausemenu::mainMenu[3].flags & kMenuHidden, 0u) << "the host may kick";
  // The other player is still connected, so only the change of host can hide the kick row now.
  network(1);
  frame();
  EXPECT_NE(pausemenu::mainMenu[3].flags & kMenuHidden, 0u) << "not on another console";
}

TEST_F(Pause, StartClosesOnlyTheMainPageAndOptionsLeftWithBackSaveNextFrame) {
  start();
  menuSetPos(pausemenu::mainMenu, 2);
  frame(padAcceptButton);  // "menu_option"
  EXPECT_EQ(pausemenu::menuNm, kPauseOptions);
  EXPECT_EQ(pausemenu::menu, pausemenu::optionMenu.data());
  start();
  EXPECT_EQ(startMenuState, 1) << "START ignored on the option page";
  engineBrightnessCorrection = 0.8f;
  frame(PAD_CIRCLE);
  // Back first goes to an in-between state that asks for no save; the main page and the save
  // request come on the next frame.
  EXPECT_EQ(pausemenu::menuNm, kPauseOptionsLeaving);
  EXPECT_EQ(takeCardRequest(), kMcIdle);
  frame();
  EXPECT_EQ(pausemenu::menuNm, kPauseMain);
  EXPECT_EQ(pausemenu::menu, pausemenu::mainMenu);
  EXPECT_EQ(takeCardRequest(), kMcSaveConfig);
  // The voice-chat page and back.
  menuSetPos(pausemenu::mainMenu, 2);
  frame(padAcceptButton);
  menuSetPos(pausemenu::optionMenu.data(), 12);
  frame(padAcceptButton);
  EXPECT_EQ(pausemenu::menuNm, kPauseComm);
  frame(PAD_CIRCLE);
  EXPECT_EQ(pausemenu::menu, pausemenu::optionMenu.data());
}

TEST_F(Pause, RowsThatCannotActBecomeLabels) {
  start();
  // The row kinds are rewritten on each frame, so each case checks both ways: a label while the
  // condition holds, an action again once it is gone. Undoing the jump gate empties the whole task
  // table, so the menu's own task has to be added again.
  struct Case {
    const char* what;
    std::function<void()> set, unset;
  } cases[] = {
      {"dead", [] { player[0].health = 0.0f; }, [] { player[0].health = 50.0f; }},
      {"in a dialogue", [] { setDialogueActive(1); }, [] { setDialogueActive(0); }},
      {"during a jump gate", [] { engineAddTask(+[] {}, 1, "jumpgate", 0); },
       [] { nmTasks = 0; engineAddTask(pauseMenuFrameRun, 52, "pauseMenu", 1); }},
  };
  frame();
  EXPECT_EQ(pausemenu::mainMenu[1].kind, kMenuAction);
  for (const Case& c : cases) {
    run(c.set);
    frame();
    EXPECT_EQ(pausemenu::mainMenu[1].kind, kMenuLabel) << c.what;
    run(c.unset);
    frame();
    EXPECT_EQ(pausemenu::mainMenu[1].kind, kMenuAction) << c.what;
  }
  pausemenu::menu = pausemenu::optionMenu.data();
  frame();
  EXPECT_EQ(pausemenu::optionMenu[3].kind, kMenuAction);
  netNetworkMode = 1;
  frame();
  EXPECT_EQ(pausemenu::optionMenu[3].kind, kMenuLabel) << "no controller set-up in network play";
  netNetworkMode = 0;
}

// Both option pages edit the same settings through the same rows, each with
// its own last row; each keeps its own table, so the pause menu's rewrite of
// its controller row in network play leaves the title's row as it was.
TEST_F(Pause, TheOptionPagesShareTheirSettingsRowsButNotTheirTables) {
  // Rows 0 to 11 are the shared ones; row 12 is each page's own, which makes the 13 rows counted
  // below without the end marker.
  for (int i = 0; i < 12; ++i) {
    const Menu &t = title::optionMenu[i], &p = pausemenu::optionMenu[i];
    // (The kinds are left out: the pages set their controller row's.)
    EXPECT_STREQ(t.text, p.text) << i;
    EXPECT_EQ(t.word(), p.word()) << i;
    EXPECT_EQ(t.number(), p.number()) << i;
  }
  EXPECT_STREQ(title::optionMenu[12].text, "menu_markers");
  EXPECT_STREQ(pausemenu::optionMenu[12].text, "menu_comm");
  EXPECT_EQ(menuRows(title::optionMenu.data()), 13);
  EXPECT_EQ(menuRows(pausemenu::optionMenu.data()), 13);
  start();
  pausemenu::menu = pausemenu::optionMenu.data();
  netNetworkMode = 1;
  frame();
  EXPECT_EQ(pausemenu::optionMenu[3].kind, kMenuLabel);
  EXPECT_EQ(title::optionMenu[3].kind, kMenuAction);
  netNetworkMode = 0;
}

TEST_F(Pause, YesToLeavingANetworkGameShowsTheDisconnectBoxForAHundredFrames) {
  for (int net = 0; net < 2; ++net) {
    if (net) network();
    start();
    menuSetPos(pausemenu::mainMenu, 4);
    frame(padAcceptButton);
    EXPECT_EQ(exitToMenuMode, 1);
    // Puts the highlight on yes and clears the input delay directly, so the next accept is read at
    // once as a yes.
    yesNoPos[0] = 1;
    activeDelay[0] = 0;
    frame(padAcceptButton);
    EXPECT_EQ(exitToMenuMode, 0);
    EXPECT_EQ(waitNetExitCount, net ? 100 : 1);
    int frames = 0;
    while (gameBailFromGameLoop == 0 && frames < 200) {
      // Zeroed before each frame, so a width found afterwards proves that this frame put the box
      // up. In single play the first frame already leaves, and the box is not checked.
      hudLastBox = HudBox{};
      frame();
      ++frames;
      if (gameBailFromGameLoop == 0) { EXPECT_NE(hudLastBox.width, 0) << "the disconnect box"; }
    }
    EXPECT_EQ(frames, net ? 100 : 1);
    EXPECT_EQ(netNetworkMode, 0);
    EXPECT_EQ(startMenuState, 0);
    if (net) {
      // The player-exit message went out on the HUD channel: {channel, 2, 5, player 0}.
      const uint8_t want[4] = {static_cast<uint8_t>(hudMsgHandle), 2, kHudMsgPlayerExit, 0};
      const uint8_t* ring = partners[0].msgRing;
      // Opening the menu has already put a busy message into the ring, so the exit message is
      // searched for, not expected at the start.
      EXPECT_NE(std::search(ring, ring + partners[0].msgWrite, want, want + 4), ring + partners[0].msgWrite);
    }
    gameBailFromGameLoop = 0;
  }
}

TEST_F(Pause, VolumeSamplesPlayWhileTheSlidersMove) {
  run([] { loadFx(); });
  start();
  pausemenu::menu = pausemenu::optionMenu.data();
  pausemenu::menuNm = kPauseOptions;
  // The volume swings between 0.49 and 0.51, so it differs on each frame. Over frames 0 to 15 the
  // sample starts at 0 and 8, which gives the two counted below.
  for (int f = 0; f < 16; ++f) {
    drawFrameNm = f;
    soundSfxVolume = 0.5f + 0.01f * static_cast<float>(f % 2 ? 1 : -1);
    frame();
  }
  EXPECT_EQ(played("menu_shop_tab.anm"), 2) << "every 8th frame";
  soundMusicVolume = 0.03f;  // too quiet for the sample to start
  frame();
  EXPECT_EQ(pausemenu::endTimer, 1) << "reset by the change";
  // The timer stands at 1 after the frame that saw the change and grows by one on each quiet
  // frame: 1 + 199 is 200.
  for (int f = 0; f < 199; ++f) frame();
  EXPECT_EQ(pausemenu::endTimer, 200);
}

}  // namespace
