// The HUD: the panel's numbers, the gold hand-over, the boss meter, the
// quick-spell ring's assignments, the HUD's messages as golden bytes (built
// and parsed by hand here), the compass, bust, fade and trouble display, and
// the recall, warp list and clean-up of the debug page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/item.h"
#include "gamecore/player/player.h"
#include "gamecore/player/statsview.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/player/recall.h"
#include "gamecore/skills/registry.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/netpages.h"
#include "tests/gamecore/kernel/disc_run.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/sample/creature_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Calls the HUD's functions directly on the game's global state and checks the numbers they leave
// there, not the pixels they draw. SetUp puts those globals into a known single-player state
// before each test, and network() turns that into two consoles. Calls that draw or need the
// running game go through run(). Outgoing messages are read back from the local partner's ring
// with queued(); incoming ones go in through deliverFrom(), which takes the full delivery path, or
// handle(), which calls the handler alone. Globals that SetUp leaves alone are put back by the
// test that changes them.
class Hud : public DiscRun {
 protected:
  // The base set-up comes first and the HUD's globals are written over what it leaves.
  // netResetHandlers comes before hudInitNet, because the tests need the HUD's channels,
  // hudMsgHandle and netWaitMsgHandler, in place afterwards.
  void SetUp() override {
    DiscRun::SetUp();
    std::memset(pads, 0, sizeof pads);
    std::memset(netLocalPad, 0, sizeof netLocalPad);
    netNetworkMode = 0;
    nmPartners = 0;
    nmPlayers = 1;
    for (playerStruct& p : player) p = playerStruct{};
    for (netPartner& p : partners) p = netPartner{};
    netResetHandlers();
    hudInitNet();
    hudFinishGold();
    interfaceOn = 0;
    hudNoDraw = 0;
    gameBailFromGameLoop = 0;
    netTrouble = 0;
    netWarned = netKickedOut = 0;
    std::memset(fadeTimer, 0, sizeof fadeTimer);
    std::memset(iconAlpha, 0, sizeof iconAlpha);
    // The icons point into the icons lump, which an earlier test's teardown
    // cleared with the rest of its lumps: none are loaded here.
    for (_texture*& icon : globalIcons) icon = nullptr;
    infoMessageTimer = 0;
    // The list spans 8 * GLISTSIZE bytes and the write position starts eight bytes before its end,
    // so to the drawing code it looks full from the start. A test that needs real packets has to
    // point both pointers at another buffer, as the compass model test does.
    gstart = list;
    glistp = list + sizeof list - 8;  // no room: the drawing itself is tested elsewhere
  }
  // Undoes the network state and the players so that nothing carries over, and takes the drawing
  // pointers off this class's own list before the base class tears down.
  void TearDown() override {
    netNetworkMode = 0;
    nmPartners = 0;
    for (netPartner& p : partners) p = netPartner{};
    for (playerStruct& p : player) p = playerStruct{};
    nmPlayers = 1;
    gstart = glistp = nullptr;
    DiscRun::TearDown();
  }
  // Two consoles, this one playing player `local`.
  static void network(int local = 0) {
    // Exactly one of the two partners is marked local, and partner n plays player n. Only the
    // mode, the counts and the local marks change, so the rings stay as SetUp left them.
    netNetworkMode = 1;
    nmPartners = nmPlayers = 2;
    partners[0].local = local == 0;
    partners[1].local = local == 1;
  }
  // What this console has queued on its channels: {channel, length, bytes}...
  static Bytes queued(int local = 0) {
    // Copies from the ring's first byte up to the write position, so it holds everything queued
    // since msgWrite was last 0. A test that wants only its later messages sets msgWrite back to 0
    // first.
    const netPartner& p = partners[local];
    return Bytes(p.msgRing, p.msgRing + p.msgWrite);
  }
  // Hands one message to the HUD's handler as partner n's, at frame 7.
  static void deliverFrom(int n, const Bytes& message) {
    // Writes the message at the start of the partner's ring as channel, length, bytes, then points
    // the record of frame 7 at it. The count covers the two header bytes as well, and the length
    // must fit in one byte. The ring is overwritten without moving msgWrite, so read queued()
    // before calling this. Clearing msgCount at the end keeps a second delivery of frame 7 from
    // playing the same message again.
    netPartner& p = partners[n];
    p.msgRing[0] = static_cast<uint8_t>(hudMsgHandle);
    p.msgRing[1] = static_cast<uint8_t>(message.size());
    std::memcpy(p.msgRing + 2, message.data(), message.size());
    netFrameRecord& rec = p.frames[7 & (kNetFrameWindow - 1)];
    rec.frame = 7;
    rec.msgStart = 0;
    rec.msgCount = static_cast<int>(message.size()) + 2;
    netDeliverMessages(7);
    rec.msgCount = 0;
  }
  // Bypasses the ring and the sending partner. The message is taken by value because the handler
  // wants a pointer to bytes it may write.
  static void handle(Bytes m) { hudMsgCallback(m.data(), static_cast<int>(m.size())); }
  static uint8_t list[8 * GLISTSIZE];
};
uint8_t Hud::list[8 * GLISTSIZE];

// ---- the panel -----------------------------------------------------------------------------

TEST_F(Hud, PanelGeometryAndBarsPerPlayer) {
  // The origins do not run left to right by player: player 2's panel is the rightmost, with
  // players 3 and 4 between the first two.
  struct Row {
    int origin, clamp;
  } rows[4] = {{12, 180}, {478, 605}, {167, 333}, {323, 447}};
  // The bar begins 15 past the panel's origin and is 99 long, so a full one ends at 126, 592, 281
  // and 437, each short of its clamp.
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(hudPanelX[p], rows[p].origin);
    // Pending health past the maximum stops at the full bar; never past the clamp.
    EXPECT_EQ(hudPendingEnd(p, 50.0f, 500.0f, 100.0f), std::min(rows[p].origin + 15 + 99, rows[p].clamp)) << p;
    // 20 + 10 of 100 is 0.3 of the bar, and 0.3 * 99 = 29.7 is cut to 29.
    EXPECT_EQ(hudPendingEnd(p, 20.0f, 10.0f, 100.0f), rows[p].origin + 15 + 29) << p;
  }
  EXPECT_EQ(hudBarFill(50.0f, 0.0f), 0) << "a zero maximum draws an empty bar";
  EXPECT_EQ(hudBarFill(150.0f, 100.0f), 99);
  EXPECT_EQ(hudBarFill(-5.0f, 100.0f), 0);
  // With a level-up pending the old level's range fills completely.
  // The bar reads the player's experience table, the one the levels come from.
  EXPECT_EQ(hudExperienceFill(experienceTable[2] + 40, 2), 99);
  EXPECT_EQ(hudExperienceFill(experienceTable[1] + 1050, 2), 49);
  // Level n's bar runs from experienceTable[n - 1] to experienceTable[n]. Halfway through level 50
  // gives 49.5, cut to 49.
  EXPECT_EQ(hudExperienceFill(experienceTable[49] + (experienceTable[50] - experienceTable[49]) / 2, 50), 49);
  EXPECT_EQ(hudExperienceFill(500, 120), 0) << "a level off the table is held to it";
}

TEST_F(Hud, NamesWiderThan120AreCutButNeverBelowFiveCharacters) {
  // The limit of 120 applies to the name without its dots: "Bartholomew" is 11 characters, 110
  // units, and the dots then take the shown text to 140. "Abcde" at 40 a character measures 200
  // and still stays whole, because five characters is the floor; "Abcdefgh" is cut to that floor.
  struct Case {
    const char* name;
    int unitsPerChar;
    const char* shown;
  } cases[] = {
      {"Bartholomew the Brave", 10, "Bartholomew..."},
      {"Shortname", 10, "Shortname"},
      {"Abcde", 40, "Abcde"},
      {"Abcdefgh", 40, "Abcde..."},
  };
  for (const Case& c : cases) {
    // The measuring lambda captures nothing, so the width per character has to reach it through a
    // static.
    static int unit;
    unit = c.unitsPerChar;
    char out[40];
    hudPanelName(c.name, out, sizeof out, [](const char* s) { return unit * static_cast<int>(std::strlen(s)); });
    EXPECT_STREQ(out, c.shown) << c.name;
  }
  char out[16];
  commaString(out, sizeof out, 1500000);
  EXPECT_STREQ(out, "1,500,000");
}

TEST_F(Hud, StatusIconsRunOnlyForLocalPlayersAndCountersFadeAt67And31) {
  // Player 0 is local and player 1 remote, and both start with the same timer, so a difference
  // afterwards comes from that alone.
  network(0);
  fadeTimer[0][4] = 70;
  fadeTimer[1][4] = 70;
  // The panel's icons run through runHUD; the counters alone here.
  run([] {
    for (int i = 0; i < 3; ++i) hudDrawStatusIcons(0), hudDrawStatusIcons(1);
  });
  EXPECT_EQ(fadeTimer[0][4], 67);
  // The alpha is changed by the timer's value before it counts down: the three frames see 70, 69
  // and 68, all above 67, so 3 * 4 = 12 while the timer ends at 67.
  EXPECT_EQ(iconAlpha[0][4], 12) << "+4 while more than 67 frames are left";
  EXPECT_EQ(fadeTimer[1][4], 70) << "a remote player's icons are not run";
  // The first frame sees 31, which leaves the alpha alone, and counts down to 30. The second sees
  // 30 and takes 4 off.
  fadeTimer[0][4] = 31;
  iconAlpha[0][4] = 100;
  run([] { hudDrawStatusIcons(0); });
  EXPECT_EQ(iconAlpha[0][4], 100) << "no change at 31";
  run([] { hudDrawStatusIcons(0); });
  EXPECT_EQ(iconAlpha[0][4], 96) << "-4 below 31";
  // A timer of 1 is on its last frame: this call brings it to 0 and clears the icon's height along
  // with it.
  fadeTimer[0][3] = 1;
  fadeIconY[0][3] = 2;
  run([] { hudDrawStatusIcons(0); });
  EXPECT_EQ(fadeTimer[0][3], 0);
  EXPECT_EQ(fadeIconY[0][3], 0) << "the slot is freed with its timer";
}

// ---- gold and the boss meter ---------------------------------------------------------------

// Gold counts in game frames (frameNm): the purse is part of the player's
// record, which networked consoles change at the same real frame.
TEST_F(Hud, GoldFliesThenCountsIntoThePurse) {
  // The loop takes every flying number, eight of 10 each, so the 7 that follows finds no free one
  // and goes straight into the purse.
  frameNm = 1000;
  for (int i = 0; i < kGoldNumbers; ++i) hudGivePlayerGold(0, Point3{0, 0, 0}, 10);
  hudGivePlayerGold(0, Point3{0, 0, 0}, 7);
  EXPECT_EQ(player[0].gold, 7) << "the ninth amount is paid at once";
  EXPECT_EQ(playerGettinIt[0], 0);
  EXPECT_EQ(goldAlpha[0], 0) << "without a purse display";
  drawFrameNm = 5000;  // display frames do not move it
  // The amounts were given at frame 1000 and arrive once 43 frames have passed, so 1042 is the
  // last frame in flight and 1043 the first on which they count.
  frameNm = 1042;
  runGold();
  EXPECT_EQ(countUp[0], 0) << "still flying at 42 frames";
  frameNm = 1043;
  runGold();
  // 80 arrived; (80 + 7) >> 3 = 10 moved at once.
  EXPECT_EQ(countUp[0], 70);
  EXPECT_EQ(player[0].gold, 17);
  // (70 + 7) >> 3 = 9 moves, leaving 61 and a purse of 26. Adding 7 before the shift rounds up, so
  // even a remainder of 1 still moves and the count always runs out.
  runGold();
  EXPECT_EQ(countUp[0], 61);
  // A new 5 is in flight while 61 still waits to be counted. Finishing pays both at once: 26 + 61
  // + 5 = 92, so no gold is lost or paid twice.
  hudGivePlayerGold(0, Point3{0, 0, 0}, 5);
  hudFinishGold();
  EXPECT_EQ(player[0].gold, 7 + 80 + 5);
  EXPECT_EQ(countUp[0], 0);
  for (const GoldNumber& g : goldNumber) EXPECT_EQ(g.amount, 0);
}

TEST_F(Hud, ABossMeterAtZeroFadesByFourAndDisappears) {
  // The meter's globals are set here and zeroed at the end of the test, since SetUp does not touch
  // them.
  bossMeterMax = 100;
  bossMeterCurrent = 60;
  bossMeterAlpha = 0;
  run([] { hudBossMeterDraw(); });
  EXPECT_EQ(bossMeterAlpha, 78) << "the first frame";
  bossMeterCurrent = 0;
  run([] { hudBossMeterDraw(); });
  EXPECT_EQ(bossMeterAlpha, 74);
  // From 74, eighteen frames of -4 leave 2, which still draws, and the nineteenth takes it to -2.
  // The limit of 100 only stops the loop should the fade never end.
  int frames = 0;
  while (bossMeterAlpha >= 1 && frames < 100) {
    run([] { hudBossMeterDraw(); });
    ++frames;
  }
  EXPECT_EQ(frames, 19);
  EXPECT_EQ(bossMeterAlpha, -2);
  run([] { hudBossMeterDraw(); });
  EXPECT_EQ(bossMeterAlpha, -2) << "gone: nothing changes any more";
  bossMeterMax = bossMeterCurrent = bossMeterAlpha = 0;
}

// ---- the ring ------------------------------------------------------------------------------

TEST_F(Hud, RingDirectionsAndAssignments) {
  // Entries are numbered clockwise in eighths of a turn: up-right is 1, down 4, down-left 5 and
  // left 6. With no direction held there is no entry, hence -1.
  EXPECT_EQ(hudRingEntry(PAD_UP | PAD_RIGHT), 1);
  EXPECT_EQ(hudRingEntry(PAD_LEFT | PAD_RIGHT), 6) << "LEFT beats RIGHT";
  EXPECT_EQ(hudRingEntry(PAD_UP | PAD_DOWN), 4) << "DOWN beats UP";
  EXPECT_EQ(hudRingEntry(PAD_DOWN | PAD_LEFT), 5);
  EXPECT_EQ(hudRingEntry(0), -1);
  EXPECT_EQ(hudGetButtonIcon(0x10), 124);
  EXPECT_EQ(hudGetButtonIcon(0x20), 123);
  EXPECT_EQ(hudGetButtonIcon(0x40), 126);
  EXPECT_EQ(hudGetButtonIcon(0x80), 125);
  EXPECT_EQ(hudGetButtonIcon(0x100), 0);

  // Button 0 holds entry 2, the one about to be put on button 1, so it takes button 1's old entry
  // 5 and no entry sits on both buttons. Entry 7 below is on neither button, so only button 0
  // changes.
  player[0].quickSpell[0] = 2;
  player[0].quickSpell[1] = 5;
  hudAssignQuickSpell(0, 1, 2);
  EXPECT_EQ(player[0].quickSpell[0], 5) << "the buttons swap";
  EXPECT_EQ(player[0].quickSpell[1], 2);
  hudAssignQuickSpell(0, 0, 7);
  EXPECT_EQ(player[0].quickSpell[0], 7);
  EXPECT_EQ(player[0].quickSpell[1], 2);

  // Placing skill 12 into entry 1 that entry 4 holds: entry 4 takes entry
  // 1's old skill; a further holder of 12 gets 0.
  spellStruct* book = player[0].spellBook;
  auto skill = [](spellStruct& s, int id) {
    std::strcpy(s.name, "newstyle");
    s.type = static_cast<int16_t>(id);
  };
  skill(book[1], 20);
  skill(book[4], 12);
  skill(book[6], 12);
  // Before the call entries 1, 4 and 6 hold 20, 12 and 12; after it they hold 12, 0 and 20. The
  // displaced skill goes to the holder with the highest index, and the other one is cleared, so 12
  // is left in one place only.
  hudAssignSpellBookSpell(0, 1, 1, 12);
  EXPECT_EQ(book[1].type, 12);
  EXPECT_EQ(book[6].type, 20) << "the last holder found takes the old skill";
  EXPECT_EQ(book[4].type, 0) << "further holders are zeroed";
  // An empty target leaves the old holder empty.
  skill(book[2], 33);
  book[3] = spellStruct{};
  // With nothing to swap back, the old holder gets -1, unlike the 0 that a surplus holder gets
  // above.
  hudAssignSpellBookSpell(0, 3, 1, 33);
  EXPECT_EQ(book[3].type, 33);
  EXPECT_EQ(book[2].type, -1);
}

TEST_F(Hud, InNetworkPlayAnAssignmentWaitsForItsMessage) {
  // Networked consoles must change a player's record at the same frame, so even the console that
  // makes the assignment waits for its own message to come back.
  network(0);
  player[0].quickSpell[0] = 0;
  player[0].quickSpell[1] = 1;
  msgHudAssignQuickSpell(0, 1, 3);
  EXPECT_EQ(player[0].quickSpell[1], 1) << "nothing at the press";
  // After the channel and the length of 4 come the message type 0, player 0, button 1 and entry 3.
  const Bytes expect = {static_cast<uint8_t>(hudMsgHandle), 4, 0x00, 0x00, 0x01, 0x03};
  EXPECT_EQ(queued(), expect);
  // The other console plays it back as ours at its frame.
  deliverFrom(0, Bytes(expect.begin() + 2, expect.end()));
  EXPECT_EQ(player[0].quickSpell[1], 3);
  // A message about player 0 that partner 1 sent is not taken.
  deliverFrom(1, {0x00, 0x00, 0x01, 0x05});
  EXPECT_EQ(player[0].quickSpell[1], 3);
  // The same kind of message from the same partner, now about player 1, whom partner 1 does play.
  deliverFrom(1, {0x00, 0x01, 0x00, 0x05});
  EXPECT_EQ(player[1].quickSpell[0], 5) << "its own player's is";
}

// ---- messages ------------------------------------------------------------------------------

TEST_F(Hud, SendersWriteTheirLayouts) {
  network(1);
  partners[1].msgWrite = 0;
  const uint8_t c = static_cast<uint8_t>(hudMsgHandle);
  // A zero byte after the entry puts the four-byte 1 at offset 4 and the eight-byte skill at
  // offset 8, both lowest byte first. The distinct digits in the skill show up any byte out of
  // order.
  msgHudAssignSpellBookSpell(1, 6, 1, 0x0102030405060708L);
  msgHudSetPlayerBusy(1, 2);
  msgHudRecall(1);
  // The return value is 0 here, where the message is queued, and also in single play, where none
  // is, so it does not tell whether anything was sent.
  EXPECT_EQ(msgHudPlayerExit(), 0);
  EXPECT_TRUE(hudNetLevelWarp("gnomehub"));
  // A refused name must also queue nothing: the expected bytes below hold the "gnomehub" request
  // alone, whose length of 10 is the type, eight letters and the NUL.
  EXPECT_FALSE(hudNetLevelWarp(std::string(80, 'x').c_str())) << "a name of 80 bytes does not fit the request";
  const Bytes expect = {c, 16, 0x01, 0x01, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03,
                        0x02, 0x01,                                  // spell book
                        c, 3, 0x02, 0x01, 0x02,                      // busy and browsing
                        c, 2, 0x03, 0x01,                            // recall
                        c, 2, 0x05, 0x01,                            // exit
                        c, 10, 0x06, 'g', 'n', 'o', 'm', 'e', 'h', 'u', 'b', 0x00};
  EXPECT_EQ(queued(1), expect);
  // A save point is named by an identifier of its class and whole position:
  // FNV-1a, so every console computes the same value.
  const uint32_t id = hudSavePointId("Savepoint", Point3{100.4f, -20.0f, 8.0f});
  // The class name is compared without case, and the position is rounded to whole units: 100.4 and
  // 99.6 both become 100, and -20.2 becomes -20. Cutting the fraction off would turn 99.6 into 99
  // and give one save point two identifiers.
  EXPECT_EQ(id, hudSavePointId("savepoint", Point3{99.6f, -20.2f, 8.0f}));
  EXPECT_NE(id, hudSavePointId("Savepoint", Point3{101.0f, -20.0f, 8.0f}));
  EXPECT_EQ(hudSavePointId("", Point3{0, 0, 0}), 0xE23C62B5u) << "FNV-1a of twelve zero bytes";
  // Net-wait messages on the second channel.
  partners[1].msgWrite = 0;
  hudNetWaitMsgStart();
  hudNetWaitMsgReady();
  const uint8_t w = static_cast<uint8_t>(netWaitMsgHandler);
  EXPECT_EQ(queued(1), (Bytes{w, 1, 0x00, w, 2, 0x01, 0x01}));
  // Single play: no busy message, and a lone player's exit sends nothing.
  netNetworkMode = 0;
  // Both the mode and the player count go back to single play, and the ring is emptied so that any
  // byte found afterwards comes from these two calls.
  nmPlayers = 1;
  partners[1].msgWrite = 0;
  msgHudSetPlayerBusy(0, 1);
  EXPECT_EQ(msgHudPlayerExit(), 0);
  EXPECT_TRUE(queued(1).empty());
}

TEST_F(Hud, MalformedMessagesAreRefused) {
  // Two players make index 1 the highest that a message may name.
  nmPlayers = 2;
  const Bytes good[] = {
      {0, 1, 1, 7}, {1, 1, 7, 0, 2, 0, 0, 0, 9, 9, 9, 9, 0, 0, 0, 0}, {2, 1, 2}, {3, 1}, {4, 4, 4, 4, 1, 2, 3, 4},
      {5, 1},       {6, 'a', 0},
  };
  for (const Bytes& m : good) EXPECT_TRUE(hudMsgValid(m.data(), static_cast<int>(m.size()))) << int(m[0]);
  // One type byte, 79 letters and the NUL make 81 bytes. The next name is one letter longer and
  // must be refused.
  Bytes longName(81, 'n');
  longName[0] = 6;
  longName[80] = 0;  // a 79-character name: fits
  EXPECT_TRUE(hudMsgValid(longName.data(), 81));
  Bytes tooLong(82, 'n');
  tooLong[0] = 6;
  tooLong[81] = 0;
  // Each entry breaks one rule of a message, such as its exact length, an index in range or the
  // NUL as its very last byte.
  const Bytes bad[] = {
      {},
      {7, 0},
      {0, 1, 1},                                              // short
      {0, 1, 1, 7, 0},                                        // long
      {0, 2, 1, 7},                                           // player past the count
      {0, 1, 2, 7},                                           // button 2
      {0, 1, 1, 8},                                           // entry 8
      {1, 1, 8, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0},       // entry 8
      {1, 1, 2, 0, 1, 0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0},      // skill 99
      {1, 1, 2, 0, 1, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0},       // skill 2^32 + 5
      {2, 1, 3},                                              // busy 3
      {3, 9},                                                 // recall of player 9
      {4, 4, 4, 5, 1, 2, 3, 4},                               // the marker broken
      {4, 4, 4, 4, 1, 2, 3},                                  // short
      {6, 'a', 'b'},                                          // no NUL
      {6, 'a', 0, 'b'},                                       // bytes after the name
      {6},
      tooLong,
  };
  for (const Bytes& m : bad) {
    // The message is checked twice: the validator must say no, and the handler, given the same
    // bytes, must leave the player and the level request unchanged byte for byte. So the handler
    // has to do its own checking, not rely on its caller.
    EXPECT_FALSE(hudMsgValid(m.data(), static_cast<int>(m.size()))) << (m.empty() ? -1 : int(m[0])) << " " << m.size();
    player[1] = playerStruct{};
    const playerStruct before = player[1];
    const LevelNameRecord levelBefore = levelName;
    hudMsgCallback(const_cast<uint8_t*>(m.data()), static_cast<int>(m.size()));
    EXPECT_EQ(std::memcmp(&before, &player[1], sizeof before), 0);
    EXPECT_EQ(std::memcmp(&levelBefore, &levelName, sizeof levelName), 0);
  }
  // A null pointer is refused even with a length that says there are four bytes to read.
  EXPECT_FALSE(hudMsgValid(nullptr, 4));
}

TEST_F(Hud, HandlersOfBusyExitWarpAndSavePoint) {
  network(0);
  {
    // The log line is what this test looks at for the busy message. The capture lives in its own
    // block, so later output is not collected.
    LogCapture log;
    handle({2, 1, 1});
    EXPECT_NE(log.text().find("MSG RECV:  Set player 1 to busy=1, countdown=0\n"), std::string::npos);
  }
  // An exit about our own player is ignored.
  handle({5, 0});
  EXPECT_EQ(partners[0].disconnected, 0);
  EXPECT_EQ(infoMessageTimer, 0);
  // Net-wait messages change nothing.
  const playerStruct before = player[0];
  uint8_t wait[2] = {1, 0};
  netWaitCallBack(wait, 2);
  EXPECT_EQ(std::memcmp(&before, &player[0], sizeof before), 0);
  // A warp names the level for every console.
  netNetworkMode = 0;
  nmPlayers = 1;
  levelName = {};
  gameControlPaused = 0;
  gamePause = 1;
  handle({6, 'g', 'a', 'r', 'd', 'e', 'n', 0});
  EXPECT_STREQ(levelName.request, "garden");
  // 255 as a signed byte is -1, so the request carries no entry number from 0 up.
  EXPECT_EQ(levelName.entry, static_cast<int8_t>(255));
  EXPECT_EQ(gameControlPaused, 50);
  EXPECT_EQ(gamePause, 0);
  // The warp holds the controls for 50 frames; the count is cleared here because SetUp does not do
  // it.
  gameControlPaused = 0;
}

// ---- compass, bust, fade, trouble ----------------------------------------------------------

TEST_F(Hud, CompassAndBustLingerFiveFramesAndAreDroppedUnderAScreen) {
  // The titles are strings of 16-bit characters ended by a zero.
  const unsigned short title[] = {'N', 0};
  // With a screen open the calls are dropped, not kept for later: both counters are still 0 right
  // after them.
  interfaceOn = 1;
  hudShowCompass(Point3{1, 2, 3}, title);
  hudShowBust("face.tex", title, 3, 10);
  EXPECT_EQ(drawCompassOn, 0);
  EXPECT_EQ(drawBustOn, 0);
  interfaceOn = 0;
  hudShowCompass(Point3{1, 2, 3}, title);
  hudShowBust("face.tex", title, 3, 10);
  EXPECT_EQ(drawCompassOn, 5);
  EXPECT_STREQ(drawBustTexName, "face.tex");
  // Each frame takes one off a counter that starts at 5, so four frames leave 1 and the fifth ends
  // both displays.
  for (int i = 0; i < 4; ++i) run([] { HUDRunFrame(); });
  EXPECT_EQ(drawBustOn, 1);
  run([] { HUDRunFrame(); });
  EXPECT_EQ(drawCompassOn, 0);
  EXPECT_EQ(drawBustOn, 0);

  // The fade is held between 0 and 128: 128 - 200 stops at 0, and 0 + 300 stops at 128.
  fadeDownVal = 128;
  run([] { EXPECT_EQ(hudFadeScreen(-200), 0); });
  run([] { EXPECT_EQ(hudFadeScreen(300), 128); });
  hudResetFadeScreen(0);
  EXPECT_EQ(fadeDownVal, 0);

  fadeTimer[2][1] = 5;
  fadeTimer[2][4] = 5;  // not counted while slot 1 runs
  fadeTimer[2][0] = 5;
  // An icon's position is the number of other slots running. Slot 0 sees only slot 1, as slot 4 is
  // left out; slot 3, with no timer of its own, comes after slots 0 and 1.
  EXPECT_EQ(hudGetFadeIconPos(2, 0), 1);
  EXPECT_EQ(hudGetFadeIconPos(2, 3), 2);
}

TEST_F(Hud, TheCompassIsDrawnOverEverythingThenDepthTestedWithoutLocalLights) {
  const toolwriters::Bytes bytes = toolwriters::creatureModel(toolwriters::parseCreatureSource(
      "bone root - 0 0 0\n"
      "box 0 root 0 0 0 4 4 4\n"));
  // The model is copied into memory from the game's own allocator, and given back to it at the
  // end.
  void* model = memAlloc(static_cast<int>(bytes.size()), "compass");
  ASSERT_NE(model, nullptr);
  std::memcpy(model, bytes.data(), bytes.size());
  drawInit();
  // This test needs the model drawn for real, so it replaces the full list from SetUp with an
  // empty packet buffer. drawInit comes first.
  gstart = glistp = packetBuffer[0];
  const int before = nmDrawUsed;
  hudDrawCompassModel(static_cast<_modelHeader*>(model), nullptr, Point3{0, 0, 0}, 0);
  // One call takes two draw entries, one for each pass over the model.
  EXPECT_EQ(nmDrawUsed - before, 2);
  EXPECT_EQ(modelOption, 0) << "no option left for the next model";
  memFree(model);
}

// The limits must be passed, not reached: 1000, 1500 and 500 still do nothing new. A console that
// was kicked out has the shorter limit of 500 and leaves without the warning.
TEST_F(Hud, TroubleDisplayWarnsAt1001AndEndsAt1501Or501) {
  network(1);
  struct Case {
    int trouble;
    bool kicked, warned, bail;
  } cases[] = {
      {1000, false, false, false}, {1001, false, true, false}, {1500, false, true, false},
      {1501, false, true, true},   {500, true, false, false},  {501, true, false, true},
  };
  for (const Case& c : cases) {
    // The warning and the bail flag are cleared for each case, so that a result comes from one
    // call with that count, not from the case before.
    netTrouble = c.trouble;
    netKickedOut = c.kicked;
    netWarned = 0;
    gameBailFromGameLoop = 0;
    run([] { hudNetTrouble(); });
    EXPECT_EQ(netWarned != 0, c.warned) << c.trouble;
    EXPECT_EQ(gameBailFromGameLoop != 0, c.bail) << c.trouble;
  }
  netTrouble = 0;
  netKickedOut = 0;
  gameBailFromGameLoop = 0;
  // SetUp does not clear the help message, so it is taken down here.
  helpMessageOn = 0;
}

// ---- recall, warp list, clean-up -----------------------------------------------------------

TEST_F(Hud, WarpListOpensOnTheCurrentLevelOrTheLastChoice) {
  std::strcpy(levelName.current, "gnomehub");
  EXPECT_STREQ(warpMenu[hudWarpOpeningRow()].text, "gnomehub");
  // When no row names the current level, the list falls back to the row chosen last.
  lastWarpPos = 9;
  std::strcpy(levelName.current, "goblin2");  // its rows all name a sub-level
  EXPECT_EQ(hudWarpOpeningRow(), 9);
  EXPECT_EQ(menuRows(warpMenu), 63);
  // In network play a warp only sends.
  network(0);
  levelName = {};
  // The row is remembered either way, but the request stays empty until the message is played
  // back, so that the consoles change level together.
  hudWarpAccept(3);
  EXPECT_EQ(levelName.request[0], 0);
  EXPECT_EQ(lastWarpPos, 3);
  const Bytes q = queued();
  // The channel and the length come first, then the type at index 2 and the name from index 3. The
  // name carries its own NUL, so it can be read as a string.
  ASSERT_GE(q.size(), 3u);
  EXPECT_EQ(q[2], kHudMsgLevelWarp);
  EXPECT_STREQ(reinterpret_cast<const char*>(q.data() + 3), "mossvale3");
  netNetworkMode = 0;
  // In single play there is no message to wait for: row 0's level is requested at once.
  hudWarpAccept(0);
  EXPECT_STREQ(levelName.request, "varnholt");
  gameControlPaused = 0;
}

TEST_F(Hud, RecallIsFreeInAHubAndCostsAPotionElsewhere) {
  // The disc holds the recall point's level, and no other.
  toolwriters::DiscFolderWriter disc;
  // A recall point is looked up as a file named after its level in upper case, so "mossvale1" is
  // found here while "mossvale2" is not.
  disc.addFile("QV/DATA/MOSSVALE1.LMP", toolwriters::Bytes(16, 0));
  MountedDisc mounted(disc);
  cdInit();
  // No act's hub flag from an earlier level: the recall's end is the recall point.
  levelFlags = 0;
  player[0].health = 50.0f;
  std::strcpy(player[0].recallLevel, "None");
  // Clears the last result before each try, so the two values show what this one did: recallOn at
  // 50 means the recall has started, while 0 with the message timer at 150 means it was refused
  // and the player told why.
  auto recall = [](const char* level) {
    std::strcpy(levelName.current, level);
    recallOn = 0;
    infoMessageTimer = 0;
    run([] { debugRecall(0); });
  };
  recall("varnholt");
  EXPECT_EQ(recallOn, 0) << "no recall point";
  EXPECT_EQ(infoMessageTimer, 150);
  std::strcpy(player[0].recallLevel, "mossvale1");
  recall("varnholt");
  EXPECT_EQ(recallOn, 50) << "free in a hub";
  std::strcpy(player[0].recallLevel, "mossvale2");
  recall("varnholt");
  EXPECT_EQ(recallOn, 0) << "a recall point on no level of the disc";
  EXPECT_EQ(infoMessageTimer, 150);
  std::strcpy(player[0].recallLevel, "mossvale1");
  recall("mossvale1");
  EXPECT_EQ(recallOn, 0) << "no potion";
  EXPECT_EQ(infoMessageTimer, 150);
  // The first recall below takes the quantity from 2 to 1, and the second uses the last potion,
  // which removes the entry.
  run([] {
    item::description d;
    d.kind = item::kindOf(item::findKind("recallpotion"));
    d.quantity = 2;
    addItemToInventory(0, &d, 0);
  });
  ASSERT_EQ(player[0].inventory[2].count, 1);
  recall("mossvale1");
  EXPECT_EQ(recallOn, 50);
  EXPECT_EQ(player[0].inventory[2].entries[0].quantity, 1);
  recall("mossvale1");
  EXPECT_EQ(recallOn, 50);
  EXPECT_EQ(player[0].inventory[2].count, 0) << "the last potion removes the item";
  // The recall point is valid and the hub asks for no potion, so only the player's health can be
  // the reason for the refusal.
  player[0].health = 0.0f;
  recall("varnholt");
  EXPECT_EQ(recallOn, 0) << "dead";
  EXPECT_EQ(infoMessageTimer, 150);
  recallOn = 0;
  gameControlPaused = 0;
}

TEST_F(Hud, CleanUpKeepsTheFirstBestItemPerCategoryAndLeavesSlotFifteen) {
  // Three helmets of two values and two stacks of recall potions (slot 15).
  const item::itemTableEntry* cheap = nullptr;
  const item::itemTableEntry* dear = nullptr;
  // The first helmet row becomes the cheap one, and the first later row worth more becomes the
  // dear one. The loop stops there, and the assertion after it fails if the table has no such
  // pair.
  for (int i = 0; i < item::kAllRows && !dear; ++i) {
    const item::itemTableEntry& row = item::itemRows[i];
    if (!row.name || row.kind != 1 || row.slot != item::kSlotHead) continue;
    item::description d;
    d.kind = item::kindOf(&row);
    d.quantity = 1;
    if (!cheap) {
      cheap = &row;
    } else {
      item::description c;
      c.kind = item::kindOf(cheap);
      c.quantity = 1;
      if (item::getValue(&d) > item::getValue(&c)) dear = &row;
    }
  }
  ASSERT_TRUE(cheap && dear);
  // Appends straight to the list, without the game's own adding code, so that equal items stay
  // separate entries. The list index must match the entry's place and the count must grow with it.
  // The item's value is returned for the sum at the end.
  auto put = [](int list, const item::itemTableEntry* row, int quantity) {
    item::list& l = player[0].inventory[list];
    item::description& d = l.entries[l.count];
    d = item::description{};
    d.kind = item::kindOf(row);
    d.quantity = static_cast<uint16_t>(quantity);
    d.listIndex = static_cast<int16_t>(l.count++);
    return item::getValue(&d);
  };
  // The best helmet is neither first nor alone: the order is cheap, dear, dear, cheap. Two cheap
  // ones and one of the two equal dear ones have to go.
  const int cheapValue = put(1, cheap, 1);
  const int dearValue = put(1, dear, 1);
  put(1, dear, 1);
  put(1, cheap, 1);
  const item::itemTableEntry* potion = item::findKind("recallpotion");
  put(2, potion, 3);
  put(2, potion, 1);
  run([] { cleanUpInventory(); });
  const item::list& armour = player[0].inventory[1];
  ASSERT_EQ(armour.count, 1) << "one helmet stays";
  EXPECT_EQ(armour.entries[0].kind, item::kindOf(dear));
  // The fraction is cut off for each item before adding. With a value of 14, two items pay 5 + 5 =
  // 10, where 0.4 of their sum would pay 11.
  EXPECT_EQ(player[0].gold, static_cast<int>(0.4f * static_cast<float>(cheapValue)) * 2 +
                                static_cast<int>(0.4f * static_cast<float>(dearValue)))
      << "0.4 of each removed item's value";
  EXPECT_EQ(player[0].inventory[2].count, 2) << "slot 15 is never touched";
}

}  // namespace
