// The connect screen on the stage over the host's network service: choosing
// a configuration, its driver modules, selecting it, the time-outs, the
// phases and their texts, the socket layer's start and the failures.
#include "frontend/ui/viwndconnect.h"

#include <gtest/gtest.h>

#include "frontend/ui/viwndsplash.h"
#include "platform/input/pad.h"
#include "platform/iop/iop_modules.h"
#include "tests/frontend/ui/setup_screens_fixture.h"

namespace gui {
namespace {

// Reaches the connect screen through the menu: SelectPlay() opens it and gives it the focus.
// connect points at the menu's own screen and is not released separately. A test sets the host
// network's phases or failures, presses cross to start an attempt, then steps frames and checks
// the screen's state, texts, log and sounds.
class ConnectTest : public SetupScreensTest {
 protected:
  void SetUp() override {
    SetupScreensTest::SetUp();
    // A fatal assertion in the base returns only from the base's SetUp(), so it has to be checked
    // here before the stage is used.
    if (HasFatalFailure()) return;
    insertCard();
    hostNetCnfSetStored("mc0:", threeConfigs());
    VIWndConnect::sFinalDelay = VIWndConnect::kUpDraws;
    menu = show<VIWndSplash>([&] {
      auto* m = new VIWndSplash;
      m->Init(&stage.scene());
      return m;
    });
    focus(menu);
    stage.frame();
    stage.run([&] { menu->SelectPlay(); });
    connect = &menu->Connect();
    ASSERT_EQ(VIWnd::GetFocus(), connect);
    stage.frame();
    // Reading the sounds also empties their list, so those of the opening do not count in the
    // tests.
    sounds();
  }
  void TearDown() override {
    // The menu is freed on the stage, so this comes before the base takes the stage down; after a
    // failed start there may be no stage to do it on.
    if (stage.running()) stage.run([&] { menu->Free(); });
    SetupScreensTest::TearDown();
  }
  // Calls the handler directly: no frame passes, so no draw is counted, and the key reaches the
  // screen whatever has the focus.
  void key(int k) {
    stage.run([&] { connect->OnKeyDown(k); });
  }
  // Steps right only and relies on the wrap: from 2 to 0 is one press. An index that no
  // configuration has would loop forever.
  void choose(int index) {
    while (connect->Selection() != index) key(VIKEY_DPAD_RIGHT);
  }
  // Keeps the PPP, PPPOE and SMAP loads by the first letter of the file name. The host's log is
  // not cleared between attempts, so the list covers the whole test.
  std::vector<std::string> loads() {
    std::vector<std::string> out;
    for (const HostIopLoadRecord& r : hostIopLoadLog())
      if (r.path.find("MODULES\\S") != std::string::npos || r.path.find("MODULES\\P") != std::string::npos)
        out.push_back(r.path);
    return out;
  }
  std::string shown() {
    std::string s;
    // Cutting to one byte keeps Latin-1 characters intact: U+00E9 becomes \xE9, as the language
    // test expects.
    for (const unsigned short* t = connect->StatusText(); *t; ++t) s += static_cast<char>(*t);
    return s;
  }
  VIWndSplash* menu = nullptr;
  VIWndConnect* connect = nullptr;
};

TEST_F(ConnectTest, LeftAndRightWrapOverTheConfigurations) {
  EXPECT_EQ(connect->Selection(), 0);
  struct Step {
    int key, selection;
  } steps[] = {{VIKEY_DPAD_LEFT, 2}, {VIKEY_DPAD_RIGHT, 0}, {VIWndConnect::kKeyRight, 1}, {VIWndConnect::kKeyLeft, 0}};
  for (const Step& s : steps) {
    key(s.key);
    EXPECT_EQ(connect->Selection(), s.selection) << s.key;
  }
  stage.frame();
  EXPECT_EQ(sounds(), (std::vector<int>{11, 11, 11, 11}));
}

TEST_F(ConnectTest, EachConfigurationLoadsTheDriversItNeeds) {
  // Starting is the only phase, so the attempt neither comes up nor fails and stays pending until
  // circle cancels it.
  hostNetCtlSetPhases({{0, kHostNetStateStarting, "Connecting"}});
  choose(2);  // PPPoE over the console's adaptor
  key(VIKEY_CROSS);
  EXPECT_EQ(loads(), (std::vector<std::string>{"cdrom0:\\MODULES\\PPP.IRX;1", "cdrom0:\\MODULES\\PPPOE.IRX;1",
                                               "cdrom0:\\MODULES\\SMAP.IRX;1"}));
  EXPECT_GE(connect->PppId(), 0);
  EXPECT_GE(connect->PppoeId(), 0);
  EXPECT_GE(connect->SmapId(), 0);
  EXPECT_TRUE(hostIopServiceAvailable(HostIopService::EthernetDriver));
  key(VIKEY_CIRCLE);  // cancel
  EXPECT_EQ(connect->Connecting(), 0);

  // Another maker's adaptor needs neither the console's driver nor PPPoE;
  // PPP stays.
  choose(1);
  key(VIKEY_CROSS);
  EXPECT_EQ(connect->SmapId(), -1);
  EXPECT_EQ(connect->PppoeId(), -1);
  EXPECT_GE(connect->PppId(), 0);
  EXPECT_NE(log.text().find("unloading smap\n"), std::string::npos);
  EXPECT_NE(log.text().find("unloading pppoe\n"), std::string::npos);
  EXPECT_FALSE(hostIopServiceAvailable(HostIopService::EthernetDriver));
  // The log still holds the three loads of the first attempt, so the second one loaded none of
  // these drivers.
  EXPECT_EQ(loads().size(), 3u);
}

TEST_F(ConnectTest, TheAdaptorsDriverIsTriedTwentySixTimes) {
  // More refusals than tries, so none gets through. The 26 tries are one plus 25 repeats, and only
  // 25 complaints are logged.
  hostIopRefuseLoads(100);
  key(VIKEY_CROSS);
  EXPECT_EQ(loads(), std::vector<std::string>(26, "cdrom0:\\MODULES\\SMAP.IRX;1"));
  EXPECT_EQ(connect->SmapId(), -1);
  size_t complaints = 0;
  for (size_t at = 0; (at = log.text().find("sceSifLoadModule: cannot load", at)) != std::string::npos; ++at)
    ++complaints;
  EXPECT_EQ(complaints, 25u);
  // The second folder's form: a module not on the disc, tried 1 + 2 times.
  int id = 0;
  stage.run([&] { id = LoadIrx2Retry("NONE.IRX", 0, nullptr, 2); });
  EXPECT_EQ(id, -1);
  size_t tries = 0;
  for (const HostIopLoadRecord& r : hostIopLoadLog()) tries += r.path == "cdrom0:\\MODULES2\\NONE.IRX;1";
  EXPECT_EQ(tries, 3u);
  // The attempt goes on without it and fails through the status.
  EXPECT_EQ(connect->Connecting(), 1);
  hostIopRefuseLoads(0);
  for (int i = 0; i < 40 && connect->Connecting(); ++i) stage.frame();
  EXPECT_EQ(connect->Connecting(), 0);
  EXPECT_EQ(text(connect->Message().Title()), text(word(771)));
}

TEST_F(ConnectTest, SelectionFailuresOpenThePromptOrQuoteTheDevice) {
  hostNetCtlFailSelect(kHostNetCardNotReady);
  key(VIKEY_CROSS);
  EXPECT_EQ(connect->Connecting(), 0);
  EXPECT_EQ(McErrWnd()->GetParent(), connect);
  EXPECT_EQ(VIWnd::GetFocus(), McErrWnd());
  stage.frames(40);  // the card is there: the prompt closes with 1
  EXPECT_EQ(VIWnd::GetFocus(), connect);
  EXPECT_EQ(connect->RestartCountdown(), 3);

  struct Case {
    int index;
    const char* device;
    int word;
  } cases[] = {{0, "SCE/Ethernet (Network Adaptor)", 1026}, {1, "Other/Ethernet Card", 780}};
  // Set before the countdown of 3 runs out, so the attempt restarted within these 4 frames meets
  // -3 and opens the message, not the card prompt.
  hostNetCtlFailSelect(-3);
  stage.frames(4);  // the restarted attempt fails too
  stage.run([&] { connect->Message().SetVisible(false); root->SetFocus(connect, true); });
  for (const Case& c : cases) {
    choose(c.index);
    key(VIKEY_CROSS);
    EXPECT_EQ(connect->Connecting(), 0);
    EXPECT_TRUE(connect->Message().GetVisible());
    EXPECT_EQ(text(connect->Message().Title()), text(word(767)));
    EXPECT_EQ(text(connect->Message().Text()), u"\"" + widen(c.device) + u"\"\n" + text(word(c.word)));
    stage.run([&] { connect->Message().OnKeyDown(VIKEY_CROSS); });
  }
}

TEST_F(ConnectTest, TheTimeOutFollowsTheProvidersTexts) {
  hostNetCtlSetPhases({{0, kHostNetStateStarting, "Connecting"}});
  struct Case {
    int index;
    int propertiesResult;
    int64_t timeout;
  } cases[] = {{0, 0, 45000}, {2, 0, 120000}, {0, -1, 180000}};
  // The first and last case choose the same configuration: its 45000 applies only when the
  // properties can be read, and a failed read gives 180000. The result must be set before cross
  // starts the attempt.
  for (const Case& c : cases) {
    hostNetCnfSetPropertiesResult(c.propertiesResult);
    choose(c.index);
    key(VIKEY_CROSS);
    EXPECT_EQ(connect->Timeout(), c.timeout) << c.index;
    key(VIKEY_CIRCLE);
  }
  // Nothing of the provider's texts stays in the screen or the log.
  EXPECT_EQ(log.text().find("secret"), std::string::npos);
}

TEST_F(ConnectTest, SixtyDrawsUpStartTheSocketLayerAndThirtyMoreDropTheFocus) {
  // Up, briefly down again, then up for good.
  hostNetCtlSetPhases({{0, kHostNetStateUp, "Connected"},
                       {30, kHostNetStateStarting, "Connecting"},
                       {5, kHostNetStateUp, "Connected"}});
  key(VIKEY_CROSS);
  int upDraws = 0, run = 0;
  for (int i = 0; i < 200 && !connect->SocketStartup(); ++i) {
    stage.frame();
    const bool up = shown() == "Connected";
    upDraws += up;
    // Any other text resets the run. The first spell up is too short, so the count starts over and
    // ends at exactly 60, while upDraws, which is never reset, goes beyond it.
    run = up ? run + 1 : 0;
  }
  ASSERT_EQ(connect->SocketStartup(), 1);
  EXPECT_EQ(run, 60);
  EXPECT_GT(upDraws, 60);
  EXPECT_GE(unet_get_startup_thread(), 0);
  // The final stage: circle changes nothing.
  stage.frame();
  EXPECT_EQ(connect->FinalStage(), 1);
  sounds();
  key(VIKEY_CIRCLE);
  EXPECT_EQ(connect->Connecting(), 1);
  EXPECT_TRUE(sounds().empty());
  // Starts at 1 for the frame already drawn above. The focus ends on no window at all, and only
  // the least number of draws is fixed.
  int finalDraws = 1;
  for (; finalDraws < 100 && VIWnd::GetFocus() == connect; ++finalDraws) stage.frame();
  EXPECT_EQ(VIWnd::GetFocus(), nullptr);
  EXPECT_GE(finalDraws, VIWndConnect::kStartupDraws);
  EXPECT_EQ(unet_is_ready(), 1);
}

TEST_F(ConnectTest, AFailureAfterTheLoginNamesTheLogin) {
  struct Case {
    const char* before;
    int word;
  } cases[] = {{"PHASE Starting", 1625}, {"PHASE Auth", 1669}};
  // Same failure and same lead text; only the last text before it differs. Once PHASE Auth was
  // seen, word 1669 follows instead of 1625.
  for (const Case& c : cases) {
    hostNetCtlSetPhases({{0, kHostNetStateStarting, c.before}, {3, kHostNetStateFailed, "PHASE Failed"}});
    key(VIKEY_CROSS);
    for (int i = 0; i < 20 && connect->Connecting(); ++i) stage.frame();
    EXPECT_EQ(connect->Connecting(), 0);
    EXPECT_EQ(text(connect->Message().Title()), text(word(771))) << c.before;
    EXPECT_EQ(text(connect->Message().Text()), text(word(1624)) + u"\n\n" + text(word(c.word))) << c.before;
    EXPECT_EQ(VIWnd::GetFocus(), &connect->Message());
    stage.run([&] { connect->Message().OnKeyDown(VIKEY_CROSS); });
    EXPECT_EQ(VIWnd::GetFocus(), connect);
  }
}

TEST_F(ConnectTest, StatusTextsFollowTheConsolesLanguage) {
  struct Case {
    int language;
    const char* reported;
    std::string shown;  // without dots
    bool dots;
  } cases[] = {
      {0, "Connecting", "Connecting", true},     {3, "Connecting", "Verbindet", true},
      {2, "Connecting", "Connexion en cours", true}, {3, "Connected", "Verbunden", false},
      {2, "Connected", "Connect\xE9", false},        {0, "CONNECT 100BASE-TX", "CONNECT 100BASE-TX", false},
      {0, "PHASE LCP", "", true},
  };
  for (const Case& c : cases) {
    VILanguage::SetDefault(c.language);
    // Never up for long: the state stays 1.
    hostNetCtlSetPhases({{0, kHostNetStateStarting, c.reported}});
    key(VIKEY_CROSS);
    stage.frame();
    // An empty entry stands for word 1795 in the current language, so it is looked up here, after
    // SetDefault(). Reading [0] of an empty string is defined and gives 0.
    const std::string expected = c.shown[0] ? c.shown : [&] {
      std::string s;
      for (const unsigned short* t = word(1795); *t; ++t) s += static_cast<char>(*t);
      return s;
    }();
    const std::string got = shown();
    // This check has to end the test when it fails: substr() throws when its start lies beyond the
    // end of the text.
    ASSERT_GE(got.size(), expected.size()) << c.reported;
    EXPECT_EQ(got.substr(0, expected.size()), expected) << c.language << " " << c.reported;
    const std::string rest = got.substr(expected.size());
    if (c.dots)
      EXPECT_TRUE(rest == "." || rest == ".." || rest == "...") << rest;
    else
      EXPECT_EQ(rest, "");
    key(VIKEY_CIRCLE);
  }
}

TEST_F(ConnectTest, ATimeOutTakesTheInterfaceDownWithASound) {
  hostNetCtlSetPhases({{0, kHostNetStateStarting, "Connecting"}});
  key(VIKEY_CROSS);
  stage.frame();
  EXPECT_EQ(hostNetCtlState(), kHostNetStateStarting);
  sounds();
  // Moves the clock on by the whole time-out, so the deadline has passed and a single frame is
  // enough to act on it.
  idleCounts(static_cast<double>(connect->Timeout()));
  const int64_t before = connect->Deadline();
  stage.frame();
  EXPECT_EQ(sounds(), std::vector<int>{8});
  EXPECT_EQ(hostNetCtlState(), kHostNetStateDown);
  EXPECT_GT(connect->Deadline(), before + 90000);
  EXPECT_EQ(connect->Connecting(), 1);  // the status then tells the rest
}

}  // namespace
}  // namespace gui
