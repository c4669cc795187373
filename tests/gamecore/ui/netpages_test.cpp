// The title's network pages: the way in through the game-type page, join or
// host with the character or saved game each brings, backing out before and
// after the online front end has run, the hand-off and its resumption in the
// launch states, a launch that hides the title and one that fails, and the
// launch record's description, name, race key and level as the online front
// end receives them.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/klv.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/launch.h"
#include "gamecore/net/net.h"
#include "gamecore/save/mcmodes.h"
#include "gamecore/save/ramslot.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/netpages.h"
#include "gamecore/ui/playersel.h"
#include "platform/net/net_wire.h"
#include "tests/gamecore/kernel/disc_run.h"
#include "tools/writers/level/uni_writer.h"

namespace {

class NetPages : public DiscRun {
 protected:
  void SetUp() override {
    DiscRun::SetUp();
    std::memset(pads, 0, sizeof pads);
    for (pad& p : pads) p.connected = 25;
    gstart = list;
    glistp = list + sizeof list - 8;  // no room: the pages draw nothing
    coreBeenInKLV = 0;
    coreLaunchKLV = 0;
    gameBailFromGameLoop = 0;
    menuModeRebootQuestion = 0;
    // A question an earlier test answered leaves its cursor and the frames
    // it ignores input for: a fresh game's question takes the first press.
    for (int p = 0; p < 4; ++p) yesNoPos[p] = activeDelay[p] = 0;
    netAttemptLaunch = 0;
    std::memset(&netGameLaunchInfo, 0xEE, sizeof netGameLaunchInfo);
    wire.install();
  }
  void TearDown() override {
    if (netInitState) netFree(false);
    if (udpLaunchConnection >= 0) hostNet().close(udpLaunchConnection);
    udpLaunchConnection = -1;
    wire.uninstall();
    netAttemptLaunch = 0;
    frontEndRunning = 0;
    frontEndSuspend = 0;
    coreBeenInKLV = 0;
    coreLaunchKLV = 0;
    gameBailFromGameLoop = 0;
    for (int p = 0; p < 4; ++p) yesNoPos[p] = 0, activeDelay[p] = 0;
    gstart = glistp = nullptr;
    DiscRun::TearDown();
  }
  static void at(Menu* table, int state) {
    title::menu = table;
    title::menuNm = state;
  }
  // Accept on a row of the current page, as the title's accept does.
  static int accept(int row) { return frontEndNetAccept(row); }
  static uint8_t list[8 * GLISTSIZE];
  HostWire wire{3};
};
uint8_t NetPages::list[8 * GLISTSIZE];

TEST_F(NetPages, JoinOrHostLeadsToTheCharacterOrTheGameAndBackOutBeforeTheOnlineFrontEnd) {
  at(title::gameTypeMenu, kFrontGameType);
  EXPECT_EQ(accept(0), 0);  // a normal game: the number of players
  EXPECT_EQ(title::menuNm, kFrontPlayers);
  at(title::gameTypeMenu, kFrontGameType);
  EXPECT_EQ(accept(1), 0);
  EXPECT_EQ(title::menuNm, kFrontJoinOrHost);
  const NetGameLaunchInfo zero{};
  EXPECT_EQ(std::memcmp(&netGameLaunchInfo, &zero, sizeof zero), 0) << "the launch record is cleared";

  EXPECT_EQ(accept(1), 0);  // host
  EXPECT_EQ(title::menuNm, kFrontHostGame);
  EXPECT_EQ(title::menu, title::menuNetImportOrNewGame);
  EXPECT_EQ(netGameLaunchInfo.flags, kLaunchHosts);
  EXPECT_EQ(accept(0), 0);  // a new game: its difficulty
  EXPECT_EQ(title::menuNm, kFrontHostDifficulty);
  EXPECT_TRUE(frontEndNetBack());
  EXPECT_EQ(title::menuNm, kFrontHostGame);
  EXPECT_TRUE(frontEndNetBack());
  EXPECT_EQ(title::menuNm, kFrontJoinOrHost);
  EXPECT_EQ(accept(0), 0);  // join
  EXPECT_EQ(title::menuNm, kFrontJoinerCharacter);
  EXPECT_EQ(netGameLaunchInfo.flags, 0);
  EXPECT_TRUE(frontEndNetBack());
  // The online front end never ran: back leads to the game type, then the title.
  EXPECT_TRUE(frontEndNetBack());
  EXPECT_EQ(title::menuNm, kFrontGameType);
  EXPECT_EQ(menuModeRebootQuestion, 0);
  EXPECT_TRUE(frontEndNetBack());
  EXPECT_EQ(title::menuNm, kFrontTitle);
  EXPECT_FALSE(frontEndNetBack()) << "the title's own pages are not these";
}

TEST_F(NetPages, AfterTheOnlineFrontEndBackingOutOffersOnlyARestart) {
  run([] {
    coreBeenInKLV = 1;
    frontEndStartInNetMenu();
    EXPECT_EQ(title::menuNm, kFrontJoinOrHost);
    EXPECT_TRUE(frontEndNetBack());
    EXPECT_EQ(title::menuNm, kFrontJoinOrHost);
    EXPECT_EQ(menuModeRebootQuestion, 1);
    // The question holds the step; "no" clears it.
    EXPECT_TRUE(frontEndRunNetPages(0));
    pads[0].pressed = padAcceptButton;  // on "no"
    EXPECT_TRUE(frontEndRunNetPages(0));
    pads[0].pressed = 0;
    EXPECT_EQ(menuModeRebootQuestion, 0);
    EXPECT_FALSE(frontEndRunNetPages(0));
  });
}

// A new character: the selection leaves the title suspended; when it comes
// back with a character the pages hand off to the online front end, and when
// that returns a game the title resumes in the launch state and starts it.
TEST_F(NetPages, TheHandOffAndItsResumptionInTheLaunchState) {
  run([] {
    at(title::menuNetImportOrNewPlayer, kFrontJoinerCharacter);
    netGameLaunchInfo = NetGameLaunchInfo{};
    frontEndRunning = 1;
    EXPECT_EQ(accept(0), 1);  // a new character: the step ends
    EXPECT_EQ(title::menuNm, kFrontJoinerWaits);
    EXPECT_EQ(frontEndRunning, 0);
    EXPECT_EQ(frontEndSuspend, 1);
    EXPECT_STREQ(levelName.request, "varsel2");
    EXPECT_EQ(playerSelectCount, 1);
    EXPECT_EQ(netGameLaunchInfo.flags, kLaunchNewCharacter);

    // The selection came back without a character: the page that started it.
    playerSelectSuccessful = 0;
    EXPECT_FALSE(frontEndRunNetPages(1));
    EXPECT_EQ(title::menuNm, kFrontJoinerCharacter);
    // With one: the hand-off.
    title::menuNm = kFrontJoinerWaits;
    playerSelectSuccessful = 1;
    std::strcpy(playerSelectInfo[0].name, "Ada");
    playerSelectInfo[0].type = 9;
    EXPECT_TRUE(frontEndRunNetPages(1));
    EXPECT_EQ(coreLaunchKLV, 1);
    EXPECT_EQ(gameBailFromGameLoop, 1);
    EXPECT_EQ(title::menuNm, kFrontJoinerLaunches);
    EXPECT_STREQ(netGameLaunchInfo.playerName, "Ada");
    EXPECT_STREQ(netGameLaunchInfo.raceKey, "RaceDarkElfFemale");
    EXPECT_STREQ(netGameLaunchInfo.description, "Varnholt");
    EXPECT_EQ(netGameLaunchInfo.level, 1);

    // Back with a game: the suspended title resumes in state 12 and launches.
    netGameLaunchInfo.peerCount = 2;
    netGameLaunchInfo.myIndex = 1;
    frontEndSuspend = 1;
    EXPECT_TRUE(frontEndRunNetPages(1));
    EXPECT_EQ(netAttemptLaunch, 1);
    EXPECT_EQ(netInitState, 1);
    EXPECT_EQ(netGameLaunchInfo.hostIndex, 0);
    EXPECT_TRUE(frontEndNetLaunchActive());
    // While it runs the title picture and the menus are not drawn.
    EXPECT_FALSE(frontEndShowsTitlePicture());
    EXPECT_TRUE(frontEndRunNetPages(0));
    EXPECT_EQ(netAttemptLaunch, 1);
  });
}

TEST_F(NetPages, AFailedLaunchReturnsToJoinOrHostAndClosesTheNetwork) {
  run([] {
    title::menuNm = kFrontHostLaunches;
    netGameLaunchInfo = NetGameLaunchInfo{};
    netGameLaunchInfo.flags = kLaunchHosts | kLaunchNewCharacter;
    netGameLaunchInfo.peerCount = 2;
    EXPECT_TRUE(frontEndRunNetPages(1));
    ASSERT_EQ(netAttemptLaunch, 1);
    // The player cancels the launch and confirms.
    netNewLaunchMaybeQuit = 1;
    yesNoPos[0] = 1;
    pads[0].pressed = padAcceptButton;
    EXPECT_FALSE(frontEndRunNetPages(0));
    pads[0].pressed = 0;
    EXPECT_EQ(netAttemptLaunch, 0);
    EXPECT_EQ(title::menuNm, kFrontJoinOrHost);
    EXPECT_EQ(title::menu, title::menuNetClientServer);
    EXPECT_EQ(netInitState, 0);
    EXPECT_TRUE(frontEndShowsTitlePicture());
  });
}

// The fields the online front end reads: bounded, NUL-ended, a long
// description and name shortened with "...", and no race key for a race a
// card record cannot have.
TEST_F(NetPages, TheLaunchRecordCarriesAShortenedDescriptionAndNameAndAKnownRaceOnly) {
  run([] {
    const toolwriters::Bytes texts = toolwriters::buildTextTable({{"greymoor", u"The Sunken Halls of Greymoor"}});
    textAddText(const_cast<uint8_t*>(texts.data()));
    uint8_t* image = MC_GetRamSlot(nullptr);
    std::memset(image, 0, 200);
    std::memcpy(image, "greymoor", 8);
    image[108] = 3;  // difficulty: the champion's prefix
    uint8_t* saved = MC_GetRamPlayerPtr(0);
    std::memcpy(saved, "Bartholomewz", 13);  // 12 letters
    saved[84] = 3;
    saved[85] = saved[86] = saved[87] = 0;
    saved[88] = 17;

    struct Case {
      const char* what;
      uint8_t flags;
      const char* description;
      const char* name;
      const char* race;
      int level;
    } cases[] = {
        {"a host's saved game", kLaunchHosts, "(Champion)The Sunken H...", "Bartholom...", "RaceWoodElfFemale", 17},
        {"a character from the card", kLaunchOldCharacter, "(Courageous)Varnholt", "AAAAAAAAA...", "", 4},
    };
    uint8_t* card = MC_GetTempPlayerStorage(0);
    std::memset(card, 'A', 32);  // a name that fills its field, with no NUL
    card[84] = 12;               // no race of the table
    card[85] = card[86] = card[87] = 0;
    card[88] = 4;
    gameDifficulty = 2;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::memset(&netGameLaunchInfo, 0xEE, sizeof netGameLaunchInfo);
      netGameLaunchInfo.flags = c.flags;
      setKLVInfo();
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&netGameLaunchInfo);
      const std::string description(reinterpret_cast<const char*>(bytes + 7));
      const std::string name(reinterpret_cast<const char*>(bytes + 135));
      const std::string race(reinterpret_cast<const char*>(bytes + 199));
      EXPECT_EQ(description, c.description);
      EXPECT_LE(description.size(), 25u);
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(race, c.race);
      EXPECT_EQ(bytes[295], c.level);
      EXPECT_EQ(bytes[4], 0xEE) << "the player count is the launch's";
    }
    gameDifficulty = 1;
    textRemoveText(const_cast<uint8_t*>(texts.data()));
  });
}

}  // namespace
