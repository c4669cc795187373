// The sample disc headless: the title after the logos, a controller walking
// its pages (options, a slider, the controller screen, the credits after a
// finished game, a new game), and the pause menu in the town; the pictures on
// screen as PNGs with probes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gamecore/kernel/corethreads.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/ui/ctrlconfig.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/netpages.h"
#include "gamecore/ui/pausemenu.h"
#include "platform/gs.h"
#include "tests/gamecore/kernel/boot_fixture.h"
#include "tests/support/png_read.h"
#include "tools/writers/manifest.h"
#include "tests/support/card_request.h"

namespace {

using toolwriters::Bytes;

// One step of a controller script: wait until `ready` holds, then hold the
// buttons for three fields and let go for three.
struct Step {
  const char* what;
  std::function<bool()> ready;
  uint16_t buttons;
  std::function<void()> check;  // run when the step is reached, before pressing
};

class SampleTitle : public BootRun {
 protected:
  static std::vector<Step>* steps;
  static size_t stepAt;
  static int wait, settledAt, fields;

  // Boots the sample disc with the arguments; the script (if any) runs from
  // the title's first settled field; the run ends fieldsAfter fields after
  // the last step, or once `until` holds.
  std::vector<uint32_t> boot(std::vector<const char*> args, std::vector<Step> script, int fieldsAfter,
                             const char* png) {
    const std::filesystem::path folder = std::filesystem::path(__FILE__).parent_path() / "../../../data";
    mount(sampleDiscFolderPath());
    static std::vector<Step> held;
    held = std::move(script);
    steps = &held;
    stepAt = 0;
    wait = settledAt = fields = 0;
    static int after = 0;
    after = fieldsAfter;
    hostHandlerAdd(HostInterrupt::VBlankStart, [](int) {
      ++fields;
      const bool settled = coreLoading == 0 && !coreLoadingScreenRunning && levelName.current[0] &&
                           (frontEndRunning || playerGetObject(0));
      if (!settledAt) {
        // The logos skipped with cross now and then.
        hostPadSetInput(0, 0, HostPadInput{static_cast<uint16_t>((fields / 4) % 2 ? kHostPadCross : 0)});
        if (settled) {
          settledAt = fields;
          hostPadSetInput(0, 0, HostPadInput{});
          if (steps->empty()) hostSessionSetFrameLimit(hostSessionFrames() + after);
        }
        return;
      }
      if (stepAt >= steps->size()) return;
      if (wait > 0) {
        if (--wait == 3) hostPadSetInput(0, 0, HostPadInput{});
        if (wait == 0 && ++stepAt == steps->size()) hostSessionSetFrameLimit(hostSessionFrames() + after);
        return;
      }
      Step& s = (*steps)[stepAt];
      if (!s.ready()) return;
      if (s.check) s.check();
      hostPadSetInput(0, 0, HostPadInput{s.buttons});
      wait = 6;
    });
    hostSessionSetFrameLimit(8000);
    std::vector<char*> argv = {const_cast<char*>("fourfold")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    const int argc = static_cast<int>(argv.size());
    run([&] {
      coreStartUp(argc, argv.data());
      for (;;) coreOuterLoopPass(argc, argv.data());
    });
    EXPECT_EQ(hostSessionEnd().kind, HostSessionEndKind::FrameLimit);
    EXPECT_GT(settledAt, 0) << "the first screen was not reached";
    EXPECT_EQ(stepAt, steps->size()) << "the script stopped at " << (stepAt < steps->size() ? (*steps)[stepAt].what : "");
    const HostImage display = hostGsReadDisplay();
    const std::string path = ::testing::TempDir() + png;
    EXPECT_TRUE(hostWritePng(path, display));
    int w = 0, h = 0;
    std::vector<uint32_t> px = readPng(path, w, h);
    EXPECT_EQ(w, 512);
    width = w;
    return px;
  }
  int width = 512;
  uint32_t at(const std::vector<uint32_t>& px, int x, int y) const { return px[static_cast<size_t>(y * width + x)]; }
};
std::vector<Step>* SampleTitle::steps = nullptr;
size_t SampleTitle::stepAt = 0;
int SampleTitle::wait = 0, SampleTitle::settledAt = 0, SampleTitle::fields = 0;

int redOf(uint32_t p) { return static_cast<int>(p & 0xFF); }
int greenOf(uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
int blueOf(uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }

bool state(int s) { return frontEndRunning && title::menuNm == s; }

TEST_F(SampleTitle, TheRunStopsAtTheTitleWithItsPictureAndMenu) {
  const std::vector<uint32_t> px = boot({}, {}, 60, "title.png");
  EXPECT_STREQ(levelName.current, "intro");
  EXPECT_EQ(frontEndRunning, 1);
  EXPECT_EQ(title::menuNm, kFrontTitle);
  EXPECT_TRUE(engineTaskActive("frontend"));
  EXPECT_EQ(std::string(stream[0].name), "mouth.vat") << "the title's music plays";
  EXPECT_NE(gameDomeLump, nullptr) << "the title's sky";
  ASSERT_EQ(px.size(), static_cast<size_t>(512 * 511));
  // The gold name on the blue banner, the banner itself, and the menu's
  // highlight on its first row.
  const uint32_t name = at(px, 256, 90), banner = at(px, 40, 60);
  EXPECT_TRUE(redOf(name) > 0xA0 && greenOf(name) > 0x80 && blueOf(name) < 0x60) << std::hex << name;
  EXPECT_TRUE(blueOf(banner) > redOf(banner) + 0x20) << std::hex << banner;
  // The highlight bar's red rim around the first row, the level's ground
  // beside it (the rim is drawn over the ground, which shows through it).
  const uint32_t rim = at(px, 162, 365), beside = at(px, 158, 365), top = at(px, 250, 346);
  EXPECT_TRUE(redOf(rim) > 0x40 && redOf(rim) > greenOf(rim) + 0x30) << std::hex << rim;
  EXPECT_TRUE(redOf(top) > 0x40 && redOf(top) > greenOf(top) + 0x30) << std::hex << top;
  EXPECT_LT(redOf(beside), greenOf(beside)) << std::hex << beside;
  // Where the picture and the menu leave it, the level behind the title: the
  // town's grass under the banner, beside the menu and in the lower corners,
  // and its stone houses between the banner and the menu.
  for (auto [x, y] : {std::pair{256, 320}, {60, 360}, {450, 360}, {30, 450}, {480, 450}}) {
    const uint32_t p = at(px, x, y);
    EXPECT_TRUE(greenOf(p) > 0x50 && greenOf(p) > redOf(p) + 0x30 && greenOf(p) > blueOf(p) + 0x30)
        << x << "," << y << " " << std::hex << p;
  }
  int stone = 0;
  for (int y = 180; y < 300; ++y)
    for (int x = 180; x < 460; ++x) {
      const uint32_t p = at(px, x, y);
      const int r = redOf(p), g = greenOf(p), b = blueOf(p);
      stone += r > 0x70 && g > 0x70 && b > 0x70 && std::abs(r - g) < 0x20 && std::abs(g - b) < 0x20;
    }
  EXPECT_GT(stone, 2000) << "the houses' pale stone";
  // Above the ground's far edge, at both sides of the banner's foot: the sky
  // dome that turns around the camera, blue, not the black of the clear.
  for (auto [x, y] : {std::pair{12, 166}, {500, 166}}) {
    const uint32_t p = at(px, x, y);
    EXPECT_TRUE(blueOf(p) > 0x40 && blueOf(p) > redOf(p) + 0x20 && blueOf(p) > greenOf(p) + 0x10)
        << "the sky at " << x << "," << y << " " << std::hex << p;
  }
}

// A controller walks the title: back does nothing on the title menu; the
// options with a slider (left with back: nothing saved); the controller
// screen (left: the title, the change saved); the credits after a finished
// game, ended with circle; then a new game for one player, whose difficulty
// page asks for the characters' level.
TEST_F(SampleTitle, AControllerWalksTheTitlesPages) {
  static float brightness = 0;
  static int fadeFrom = 0;
  auto idle = [](int s) { return [s] { return state(s) && menuT >= 1.0f && !frontendControllerConfigRunning; }; };
  std::vector<Step> script = {
      {"back on the title", idle(kFrontTitle), kHostPadCircle, [] { EXPECT_TRUE(frontEndShowsTitlePicture()); }},
      {"down to the options", idle(kFrontTitle), kHostPadDown,
       [] { EXPECT_EQ(title::menu, title::frontMenu) << "back did nothing"; }},
      {"the options", [] { return state(kFrontTitle) && menuSelection(title::frontMenu) == 1 && menuT >= 1.0f; },
       kHostPadCross, nullptr},
      {"brightness up", idle(kFrontOptions), kHostPadRight,
       [] {
         EXPECT_FALSE(frontEndShowsTitlePicture()) << "no title picture on the option page";
         brightness = engineBrightnessCorrection;
       }},
      {"back from the options", idle(kFrontOptions), kHostPadCircle,
       [] { EXPECT_GT(engineBrightnessCorrection, brightness) << "the slider moved"; }},
      {"the options again", idle(kFrontTitle), kHostPadCross,
       [] { EXPECT_EQ(MC_GetAsyncMode(), kMcIdle) << "leaving the options with back saves nothing"; }},
      {"down", idle(kFrontOptions), kHostPadDown, nullptr},
      {"down", [] { return state(kFrontOptions) && menuSelection(title::optionMenu.data()) == 1 && menuT >= 1.0f; },
       kHostPadDown, nullptr},
      {"down", [] { return state(kFrontOptions) && menuSelection(title::optionMenu.data()) == 2 && menuT >= 1.0f; },
       kHostPadDown, nullptr},
      {"the controller screen",
       [] { return state(kFrontOptions) && menuSelection(title::optionMenu.data()) == 3 && menuT >= 1.0f; }, kHostPadCross,
       nullptr},
      {"choose the attack", [] { return frontendControllerConfigRunning && configMode == 0; }, kHostPadCross,
       nullptr},
      {"give it triangle", [] { return frontendControllerConfigRunning && configMode == 1; }, kHostPadTriangle,
       nullptr},
      {"leave the controller screen", [] { return frontendControllerConfigRunning && configMode == 0; },
       kHostPadCircle,
       [] {
         EXPECT_EQ(MC_GameConfig[kConfigButtonsFirst], 0x10);
         // This console has no card handling: the save of the changed
         // buttons is refused at once and nothing holds the title.
         disableMC = 1;
       }},
      {"a finished game", idle(kFrontTitle), 0,
       [] {
         EXPECT_EQ(title::menu, title::frontMenu) << "back to the title menu, not the options";
         EXPECT_EQ(MC_GetAsyncMode(), kMcIdle);
         disableMC = 0;
         gameBailFromGameLoop = 101;
       }},
      {"circle ends the credits", [] { return state(kFrontCredits) && creditsPosY < 440; }, kHostPadCircle,
       [] {
         EXPECT_FALSE(frontEndShowsTitlePicture()) << "no title picture during the credits";
         EXPECT_EQ(frontEndStartInCredits, 1);
         EXPECT_STREQ(levelName.current, "intro");
       }},
      {"up to a new game", idle(kFrontTitle), kHostPadUp, [] { EXPECT_EQ(creditsPosY, 448); }},
      {"a new game", [] { return state(kFrontTitle) && menuSelection(title::frontMenu) == 0 && menuT >= 1.0f; },
       kHostPadCross, nullptr},
      {"a normal game", idle(kFrontGameType), kHostPadCross,
       [] { EXPECT_EQ(title::menu, title::gameTypeMenu) << "the game type comes first"; }},
      {"one player", idle(kFrontPlayers), kHostPadCross,
       [] { EXPECT_EQ(title::playerMenu[1].kind, kMenuLabel) << "no second controller"; }},
      {"the difficulty page", [] { return state(kFrontDifficulty); }, 0, [] {
         // Steps already faded when the step is seen, from the fade so far.
         fadeFrom = fields - static_cast<int>(expWarnAlpha / 0.0777197f + 0.5f);
       }},
      {"the difficulty", [] { return state(kFrontDifficulty) && expWarnAlpha >= 1.0f; }, kHostPadCross,
       [] {
         EXPECT_NEAR(fields - fadeFrom, 13, 1) << "the description fades in over 13 steps";
         EXPECT_EQ(nmPlayers, 1);
       }},
  };
  boot({}, std::move(script), 40, "walk.png");
  EXPECT_EQ(frontEndRunning, 0);
  EXPECT_EQ(playerSelectEnforce, 1);
  EXPECT_EQ(playerSelectCount, 1);
  EXPECT_STREQ(playerSelectNextName, "varsel");
  EXPECT_EQ(gameDifficulty, 1);
  // On the way to the creation level: the gathering place sends a new game on.
  EXPECT_TRUE(std::strncmp(levelName.current, "varsel", 6) == 0 || std::strncmp(levelName.request, "varsel", 6) == 0)
      << levelName.current;
}

// In the town START opens the pause menu over the paused game: its rows, its
// frame and the help bar at the foot of the screen.
TEST_F(SampleTitle, StartOpensThePauseMenuInTheTown) {
  std::vector<Step> script = {
      {"START", [] { return frameNm > 100; }, kHostPadStart, nullptr},
  };
  const std::vector<uint32_t> px = boot({"--level", "varnholt"}, std::move(script), 30, "pause.png");
  EXPECT_STREQ(levelName.current, "varnholt");
  EXPECT_EQ(startMenuState, 1);
  EXPECT_EQ(gamePause, 1);
  EXPECT_EQ(pausemenu::menu, pausemenu::mainMenu);
  EXPECT_TRUE(engineTaskActive("pauseMenu"));
  EXPECT_NE(pausemenu::mainMenu[3].flags & kMenuHidden, 0u) << "no kick in single play";
  ASSERT_EQ(px.size(), static_cast<size_t>(512 * 511));
  // The first row's text in the highlight's warm colour, the frame's pale
  // edge, and the help bar: its gold rim over the grass and the darker band
  // under it.
  const uint32_t row = at(px, 190, 232), edge = at(px, 156, 260);
  EXPECT_TRUE(redOf(row) > 0xB0 && greenOf(row) > 0xA0 && blueOf(row) < greenOf(row)) << std::hex << row;
  EXPECT_TRUE(redOf(edge) > 0x80 && greenOf(edge) > 0x80 && blueOf(edge) > 0x80) << std::hex << edge;
  // The bar may still be settling a row or two either way when the picture
  // is taken (more of the level to load moves the moment a little).
  int rimRow = 480;
  for (int y = 474; y <= 488; ++y)
    if (redOf(at(px, 30, y)) > redOf(at(px, 30, y - 4)) + 0x30) {
      rimRow = y;
      break;
    }
  const uint32_t grass = at(px, 30, rimRow - 4), rim = at(px, 30, rimRow), band = at(px, 30, rimRow + 5);
  EXPECT_GT(redOf(rim), redOf(grass) + 0x30) << std::hex << rim;
  EXPECT_LT(greenOf(band), greenOf(grass) - 0x20) << std::hex << band;
}

}  // namespace
