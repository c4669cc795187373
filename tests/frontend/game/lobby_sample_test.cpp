// The lobby program on the sample disc: its pages hold every name the page
// actions read, its bundle and words are there, and its screens, drawn
// against the lobby test service, show what a player sees: the first page,
// the games found, the host's page with a joiner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "frontend/core/base/vilanguage.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/game/vivelmora.h"
#include "frontend/ui/viguicombo.h"
#include "frontend/ui/viguitext.h"
#include "frontend/ui/viwndmcerr.h"
#include "platform/image.h"
#include "platform/input/pad.h"
#include "tests/frontend/game/lobby_disc.h"
#include "tests/frontend/game/lobby_rig.h"
#include "tests/frontend/gui_harness.h"
#include "tools/writers/lobby/lobby_words.h"

namespace {

// Pixels whose red, green and blue add up to more than 450 within a
// rectangle: the ink of the white and yellow text on the lobby's dark
// backdrops and fields.
// Widgets are drawn this much lower on the display than their page
// positions say (the page's frame on the 512-line display).
constexpr int kPageTop = 33;

int inkIn(const HostImage& p, int x, int y, int w, int h) {
  int n = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) {
      const uint32_t c = p.at(i, j);
      if ((c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF) > 450) ++n;
    }
  return n;
}

class LobbySampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VIWndGenericRenderer::lastRefreshTime = 0;
    lobbydisc::startHostOnly(stage, gui::sampleDiscFolder());
  }
  void TearDown() override {
    if (app) stage.run([&] {
        app->Free();
        app.reset();
      });
    stage.run([] {
      mcerror = 0;
      hostPadResetDevices();
    });
    stage.stop();
  }

  void start(int mode) {
    stage.run([&] {
      app = std::make_unique<VIVelmora>();
      char user[] = "player", password[] = "secret";
      ASSERT_EQ(app->Init(mode, "Coop", user, password, "Aldric", "Warrior", 12), 0);
    });
  }
  int frame() {
    int code = -9;
    service.pump();
    stage.run([&] { code = app->Process(); });
    service.pump();
    return code;
  }
  VIWndGenericRenderer& wnd() { return app->LobbyWindow(); }
  VIOrvanInterface& lobby() { return wnd().GetOrvanInterface(); }
  bool runUntil(const std::function<bool()>& done, int maxFrames = 400) {
    return runLobbyFramesUntil(service, lobby(), [&] { frame(); }, done, maxFrames);
  }
  std::string top() {
    std::string name;
    stage.run([&] { name = wnd().CurrentPage() ? wnd().CurrentPage()->GetName() : ""; });
    return name;
  }
  void key(int k) {
    stage.run([&] {
      wnd().OnKeyDown(k);
      wnd().OnKeyUp(k);
    });
  }
  std::string value(const char* field) {
    const char* v = wnd().CurrentPage() ? wnd().CurrentPage()->GetStringValue(field) : nullptr;
    return v ? v : "(none)";
  }
  // Frames until the start's fade from black is over, then the display
  // (also written as a PNG in the test's temporary folder).
  HostImage picture(const char* png) {
    for (int i = 0; i < 100 && app->Fader().Level() > 0.0f; ++i) frame();
    EXPECT_EQ(app->Fader().Level(), 0.0f);
    frame();
    HostImage p = stage.picture();
    EXPECT_TRUE(hostWritePng(::testing::TempDir() + png, p));
    return p;
  }

  LogCapture log;
  LobbyWorld world;
  LobbyTestService& service = world.service;
  toolwriters::FrontEndStage stage;
  std::unique_ptr<VIVelmora> app;
};

// What each page must hold: the fields and labels the actions read, the
// actions its buttons report and the pages they open.
struct PageNeeds {
  const char* file;
  std::vector<const char*> fields;
  std::vector<const char*> actions;
};

TEST_F(LobbySampleTest, EveryPageHoldsTheNamesItsActionsReadAndOpensPagesThatExist) {
  start(1);
  frame();
  const PageNeeds pages[] = {
      {"data/ui/KLVMains.xml", {}, {"ShowTOS", "Disconnect"}},
      {"data/ui/KLVMainc.xml", {}, {"KLVFindGame", "ShowTOS", "Disconnect"}},
      {"data/ui/Login.xml", {"VelmoraName", "VelmoraPassword", "VelmoraNameLabel", "Password1Label"},
       {"SubmitVelmoraLogin"}},
      {"data/ui/Account.xml",
       {"VelmoraName", "VelmoraPassword", "VelmoraPassword2", "BirthDay", "BirthMonth", "BirthYear", "EmailAddress",
        "VelmoraNameLabel", "Password1Label", "Password2Label", "BirthDayLabel", "BirthMonthLabel", "BirthYearLabel"},
       {"SubmitAcctCreate"}},
      {"data/ui/HostGame.xml", {"GameName", "NumPlayers", "GameDescription"}, {"SubmitCreatePublicGame"}},
      {"data/ui/HostPriv.xml", {"GameName", "NumPlayers", "GameDescription"}, {"SubmitCreatePrivateGame"}},
      {"data/ui/JoinGame.xml", {"GameName"}, {"SubmitJoinPrivateGame"}},
      {"data/ui/FindGame.xml", {"GameName", "HelpText", "PlayersConnected"}, {"SubmitFindGame", "KLVFindGame"}},
      {"data/ui/GameServ.xml",
       {"GameName", "NumPlayers", "GameDescription", "Player1Name", "Player1Class", "Player1Level", "Player2Name",
        "Player2Class", "Player2Level", "Player3Name", "Player3Class", "Player3Level", "Player4Name", "Player4Class",
        "Player4Level"},
       {"SubmitStartGame", "KickPlayer2", "KickPlayer3", "KickPlayer4"}},
      {"data/ui/GameClnt.xml", {"GameName", "ServerStatus"}, {}},
  };
  stage.run([&] {
    for (const PageNeeds& need : pages) {
      const int before = wnd().PageCount();
      wnd().AddPage(need.file);
      ASSERT_EQ(wnd().PageCount(), before + 1) << need.file;
      VIGUIPage* page = wnd().CurrentPage();
      for (const char* field : need.fields) {
        EXPECT_NE(page->GetObjectByName(field), nullptr) << need.file << " " << field;
        // Fields are textual (labels too: their colour is what changes).
        EXPECT_NE(page->GetStringValue(field), nullptr) << need.file << " " << field;
      }
      std::vector<std::string> actions, targets;
      for (int i = 0; i < page->GetObjectCount(); ++i) {
        VIGUIObject* o = page->GetObject(i);
        if (o->GetGUIType() != GUITYPE_BUTTON) continue;
        auto* b = static_cast<VIGUIButton*>(o);
        if (b->GetAction()) actions.push_back(b->GetAction());
        if (b->GetNextPage()) targets.push_back(b->GetNextPage());
      }
      for (const char* action : need.actions)
        EXPECT_NE(std::find(actions.begin(), actions.end(), action), actions.end()) << need.file << " " << action;
      for (const std::string& target : targets) {
        wnd().AddPage(target.c_str());
        EXPECT_EQ(wnd().PageCount(), before + 2) << need.file << " opens " << target;
        if (wnd().PageCount() == before + 2) wnd().GoBack();
      }
    }
  });
  // The account page's months are the words the month check knows.
  stage.run([&] {
    wnd().AddPage("data/ui/Account.xml");
    auto* month = static_cast<VIGUIComboBox*>(wnd().CurrentPage()->GetObjectByName("BirthMonth"));
    ASSERT_EQ(month->GetGUIType(), GUITYPE_COMBO);
    ASSERT_EQ(month->GetOptionCount(), 12);
    EXPECT_STREQ(month->GetOption(2), "March");
    EXPECT_STREQ(wnd().GetValidMonth(month->GetOption(11)), "Dec");
    auto* players = static_cast<VIGUIComboBox*>(wnd().CurrentPage()->GetObjectByName("BirthDay"));
    EXPECT_EQ(players->GetOptionCount(), 31);
  });
}

TEST_F(LobbySampleTest, TheBundleHoldsTheListsAndTheWordsHoldEveryLobbyRow) {
  start(1);
  frame();
  stage.run([&] {
    VIFlatFile* hosts = wnd().Bundle().FindFile("/hosts.txt");
    ASSERT_NE(hosts, nullptr);
    ASSERT_NE(wnd().Bundle().FindFile("config.txt"), nullptr);
    wnd().ParseHostsFile(hosts);
  });
  EXPECT_TRUE(log.contains("Adding lobby.fourfold.test:40804\n"));
  stage.run([&] {
    for (const auto& [row, text] : toolwriters::lobbyWords()) {
      const unsigned short* w = VIWnd::UI()->GetWord(row);
      EXPECT_TRUE(w && w[0]) << row;
    }
  });
}

// The French, German and Spanish words carry the lobby's rows in their own
// language, each keeping the format markers the code fills in.
TEST_F(LobbySampleTest, TheLobbyRowsAreInEachLanguageWithTheirFormatMarkers) {
  auto markers = [](const std::u16string& text) {
    std::u16string found;
    for (size_t i = 0; i + 1 < text.size(); ++i)
      if (text[i] == u'%') found += text.substr(i, 2);
    return found;
  };
  for (const char* language : {"fr", "de", "sp"}) {
    VILanguage::SetDefault(VILanguage::GetID(language));
    start(1);
    stage.run([&] {
      for (const auto& [row, english] : toolwriters::lobbyWords()) {
        const unsigned short* w = VIWnd::UI()->GetWord(row);
        ASSERT_TRUE(w && w[0]) << language << " " << row;
        const std::u16string text(reinterpret_cast<const char16_t*>(w));
        EXPECT_EQ(markers(text), markers(english)) << language << " " << row;
        // Rows a player reads in the lobby's dialogs and pages.
        if (row == 1300 || row == 1851 || row == 1856 || row == 1860 || row == 1863 || row == 1871) {
          EXPECT_NE(text, english) << language << " " << row;
        }
      }
    });
    stage.run([&] {
      app->Free();
      app.reset();
    });
  }
}

TEST_F(LobbySampleTest, TheHostsFirstPageOnTheBackdrop) {
  start(1);
  ASSERT_TRUE(runUntil([&] { return lobby().GetSessionId()[0] != 0; }));
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(top(), "data/ui/KLVMains.xml");
  const HostImage p = picture("lobby_first_page.png");
  // The hosting backdrop: its green field, the lighter header band and
  // the bright rule under it, on both halves.
  EXPECT_TRUE(gui::near(gui::meanAt(p, 20, 200), 0x183010, 12));
  EXPECT_TRUE(gui::near(gui::meanAt(p, 600, 200), 0x183010, 12));
  EXPECT_TRUE(gui::near(gui::meanAt(p, 300, 40), 0x286020, 12));
  // The six buttons on their blue fields, each with its words in white.
  for (int row = 0; row < 6; ++row) {
    const int y = 150 + row * 36 + kPageTop;
    EXPECT_TRUE(gui::near(gui::meanAt(p, 432, y + 4), 0x543424, 16)) << row;
    EXPECT_GT(inkIn(p, 200, y, 240, 26), 20) << row;
  }
}

TEST_F(LobbySampleTest, FindGameListsTheTwoGamesOfTheTestServer) {
  const std::string blob = "1 / 4:Down the well";
  service.addGames(2, "Cellar run ", Bytes(blob.begin(), blob.end()));
  start(2);
  ASSERT_TRUE(runUntil([&] { return lobby().GetSessionId()[0] != 0; }));
  frame();
  // Down twice to "Find games", and cross.
  key(VIKEY_DPAD_DOWN);
  key(VIKEY_DPAD_DOWN);
  key(VIKEY_CROSS);
  ASSERT_TRUE(runUntil([&] { return top() == "data/ui/FindGame.xml"; }));
  stage.run([&] { wnd().PopDialog(); });
  for (int i = 0; i < 3; ++i) frame();
  VIGUIComboBox* list = nullptr;
  stage.run([&] { list = static_cast<VIGUIComboBox*>(wnd().CurrentPage()->GetObjectByName("GameName")); });
  ASSERT_EQ(list->GetOptionCount(), 2);
  EXPECT_STREQ(list->GetOption(0), "Cellar run 0 (1 / 4)");
  EXPECT_STREQ(list->GetOption(1), "Cellar run 1 (1 / 4)");
  EXPECT_EQ(value("HelpText"), "Down the well");
  const HostImage p = picture("lobby_find_game.png");
  // The joining backdrop, the list's field with its first line, and the
  // chosen game's description.
  EXPECT_TRUE(gui::near(gui::meanAt(p, 20, 200), 0x402010, 12));
  EXPECT_TRUE(gui::near(gui::meanAt(p, 300, 40), 0x703820, 12));
  // The list opens below its field: one line a game.
  EXPECT_GT(inkIn(p, 80, 190, 480, 16), 40);
  EXPECT_GT(inkIn(p, 80, 208, 480, 18), 40);
  EXPECT_EQ(inkIn(p, 80, 230, 480, 90), 0);
  EXPECT_TRUE(gui::near(gui::meanAt(p, 500, 250), 0x808080, 24));
  EXPECT_GT(inkIn(p, 280, 300 + kPageTop, 300, 26), 30);
}

TEST_F(LobbySampleTest, TheHostPageShowsTheJoinersName) {
  start(1);
  ASSERT_TRUE(runUntil([&] { return lobby().GetSessionId()[0] != 0; }));
  frame();
  // Down twice to "Host a public game", cross; the name typed, then the
  // request.
  key(VIKEY_DPAD_DOWN);
  key(VIKEY_DPAD_DOWN);
  key(VIKEY_CROSS);
  ASSERT_EQ(top(), "data/ui/HostGame.xml");
  stage.run([&] {
    wnd().CurrentPage()->SetStringValue("GameName", "Cellar run", false);
    wnd().ActionOccured("SubmitCreatePublicGame");
  });
  ASSERT_TRUE(runUntil([&] { return top() == "data/ui/GameServ.xml"; }));
  stage.run([&] { wnd().PopDialog(); });
  frame();
  const HostImage alone = picture("lobby_host_alone.png");
  EXPECT_EQ(value("Player1Name"), "Aldric");
  EXPECT_EQ(value("Player2Name"), ".........");
  // A joiner under the name of its lobby account, as the peer exchange
  // hands the entry over.
  stage.run([&] {
    VIClientRecord& joiner = lobby().ClientTable()[0];
    std::snprintf(joiner.player.name, sizeof joiner.player.name, "%s", "Brannoc");
    std::snprintf(joiner.player.className, sizeof joiner.player.className, "%s", "Ranger");
    joiner.player.level = 7;
    joiner.state = VIClientRecord::kHeard;
    lobby().UpdateNumPlayers(2);
  });
  frame();
  frame();
  EXPECT_EQ(value("Player2Name"), "Brannoc");
  EXPECT_EQ(value("Player2Class"), "Ranger");
  EXPECT_EQ(value("Player2Level"), "L7");
  EXPECT_EQ(value("NumPlayers"), "2 / 4");
  const HostImage p = picture("lobby_host_joined.png");
  // The host's row, then the joiner's: the row of dots became a name.
  const int host = 150 + kPageTop, joiner = 184 + kPageTop;
  EXPECT_GT(inkIn(p, 80, host, 220, 26), 30);
  EXPECT_GT(inkIn(p, 80, joiner, 220, 26), 2 * inkIn(alone, 80, joiner, 220, 26));
  EXPECT_EQ(inkIn(p, 80, host, 560, 26), inkIn(alone, 80, host, 560, 26));
  // The lamps of the four rows.
  for (int row = 0; row < 4; ++row)
    EXPECT_TRUE(gui::near(gui::meanAt(p, 62, 191 + row * 34), 0x40E060, 40)) << row;
}

// ---- the window's own checks on the sample disc ----

TEST_F(LobbySampleTest, AfterCardErrorThreeOnlyTheDialogIsDrawn) {
  start(1);
  frame();
  stage.run([&] {
    app->ConsolePrint("Card trouble");
    wnd().OnMessage(nullptr, VIWndGenericRenderer::kMsgCardDone, 3, 0);
  });
  for (int i = 0; i < 2; ++i) frame();
  const HostImage p = picture("lobby_card_error.png");
  // No backdrop and no buttons: black where they were, the dialog's box in
  // the middle.
  EXPECT_TRUE(gui::near(gui::meanAt(p, 20, 200), 0x000000, 8));
  EXPECT_TRUE(gui::near(gui::meanAt(p, 300, 30), 0x000000, 8));
  EXPECT_TRUE(gui::near(gui::meanAt(p, 300, 370), 0x000000, 8));
  EXPECT_FALSE(gui::near(gui::meanAt(p, 320, 200), 0x000000, 40));
  EXPECT_GT(inkIn(p, 120, 90, 400, 60), 30);
}

TEST_F(LobbySampleTest, AnUnpluggedControllerBringsTheNoticeBackEveryFrameWhileTheClientRuns) {
  start(1);
  frame();
  stage.run([] { hostPadPlug(0, 0, HostPadKind::None); });
  const int pumped = g_orvanFrameCount;
  for (int i = 0; i < 4; ++i) {
    frame();
    ASSERT_TRUE(wnd().Dialog()->IsOpen()) << i;
    EXPECT_STREQ(wnd().Dialog()->GetAction(), "");
    stage.run([&] { wnd().Dialog()->Hide(); });
  }
  EXPECT_EQ(g_orvanFrameCount, pumped + 4);
  EXPECT_EQ(app->FocusWindow(), &wnd());
  // Plugged in again, the notice stays closed.
  stage.run([] { hostPadPlug(0, 0, HostPadKind::Digital); });
  frame();
  frame();
  EXPECT_FALSE(wnd().Dialog()->IsOpen());
}

TEST_F(LobbySampleTest, CircleFromThePadOnTheFirstPageEndsTheLobbyRunWithOne) {
  std::string error;
  stage.run([&] {
    ASSERT_TRUE(hostPadLoadScript("0 0 0 -\n30 0 0 circle\n36 0 0 -\n", &error)) << error;
  });
  int result = -9;
  stage.run([&] {
    char user[] = "u", password[] = "p";
    result = velmora_main(2, "Coop", user, password, "Hero", "Warrior", 3);
  });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(log.contains("DISCONNECTING\n"));
}

}  // namespace
