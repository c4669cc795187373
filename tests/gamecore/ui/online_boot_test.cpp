// The sample disc headless on the road into the online front end, played by
// the pad script beside the README's run command (data/pads/online.pads)
// with the network interface down at the start: the title's network pages
// hand over to the front end, whose set-up program shows its title menu and
// connect screen and, once connected, the lobby's first page, where circle
// leaves the front end again. The pictures on screen at three frames are
// probed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frontend/game/visetup.h"
#include "frontend/game/vivelmora.h"
#include "platform/gs.h"
#include "platform/input/pad.h"
#include "platform/net/netif.h"
#include "platform/session.h"
#include "platform/storage/memcard.h"
#include "tests/gamecore/kernel/boot_fixture.h"
#include "tests/support/disc_fixture.h"
#include "tools/writers/manifest.h"

namespace {

constexpr int64_t kTitleMenuFrame = 2300;
constexpr int64_t kConnectFrame = 2360;
constexpr int64_t kLobbyFrame = 2700;
constexpr int64_t kEndFrame = 2900;

HostImage gTitleMenu, gConnect, gLobby;
bool gSetupAtTitle = false, gSetupAtConnect = false, gLobbyAtEnd = false, gLobbyLeft = false;

void onField(int) {
  const int64_t frames = hostSessionFrames();
  if (frames == kTitleMenuFrame && gTitleMenu.width == 0) {
    gTitleMenu = hostGsReadDisplay();
    gSetupAtTitle = VISetupPad() != nullptr;
  }
  if (frames == kConnectFrame && gConnect.width == 0) {
    gConnect = hostGsReadDisplay();
    gSetupAtConnect = VISetupPad() != nullptr;
  }
  if (frames == kLobbyFrame && gLobby.width == 0) {
    gLobby = hostGsReadDisplay();
    gLobbyAtEnd = VIRunningVelmora() != nullptr;
  }
  if (frames == kEndFrame - 1) gLobbyLeft = VIRunningVelmora() == nullptr && coreBeenInKLV && !VISetupPad();
}

// The mean colour (0xBBGGRR) of a 9 x 9 box.
uint32_t meanAt(const HostImage& p, int x, int y) {
  uint64_t r = 0, g = 0, b = 0;
  for (int yy = y - 4; yy <= y + 4; ++yy)
    for (int xx = x - 4; xx <= x + 4; ++xx) {
      const uint32_t c = p.at(xx, yy);
      r += c & 0xFF;
      g += c >> 8 & 0xFF;
      b += c >> 16 & 0xFF;
    }
  return static_cast<uint32_t>(r / 81 | (g / 81) << 8 | (b / 81) << 16);
}

bool near(uint32_t a, uint32_t b, int tolerance = 24) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

class OnlineRoad : public BootRun {};

TEST_F(OnlineRoad, ThePadScriptGoesFromTheTitleThroughTheSetUpIntoTheLobby) {
  const std::filesystem::path data = std::filesystem::path(__FILE__).parent_path() / "../../../data";
  mount(sampleDiscFolderPath());
  TempFolder card;
  ASSERT_TRUE(hostMcInsert(0, 0, card.path()));
  hostNetCtlInteractiveDefaults();
  const toolwriters::Bytes script = toolwriters::readHostFile((data / "pads/online.pads").string());
  std::string error;
  ASSERT_TRUE(hostPadLoadScript(std::string(script.begin(), script.end()), &error)) << error;
  gTitleMenu = gConnect = gLobby = HostImage{};
  gSetupAtTitle = gSetupAtConnect = gLobbyAtEnd = gLobbyLeft = false;
  hostHandlerAdd(HostInterrupt::VBlankStart, onField);
  hostSessionSetFrameLimit(kEndFrame);
  char program[] = "fourfold";
  char* argv[] = {program, nullptr};
  run([&] {
    coreStartUp(1, argv);
    for (;;) coreOuterLoopPass(1, argv);
  });
  EXPECT_EQ(hostSessionEnd().kind, HostSessionEndKind::FrameLimit);
  const HostImage& lobby = gLobby;
  hostPadLoadScript("", &error);
  hostMcRemove(0, 0);
  hostNetIfReset();
  hostNetCtlReset();
  const std::string dir = ::testing::TempDir();
  hostWritePng(dir + "online_title_menu.png", gTitleMenu);
  hostWritePng(dir + "online_connect.png", gConnect);
  hostWritePng(dir + "online_lobby.png", lobby);

  // The set-up program's title menu: its two blues either side and the
  // band behind the entries, the chosen entry in yellow.
  EXPECT_TRUE(gSetupAtTitle);
  ASSERT_EQ(gTitleMenu.width, 640);
  EXPECT_TRUE(near(meanAt(gTitleMenu, 100, 400), 0x401808)) << std::hex << meanAt(gTitleMenu, 100, 400);
  EXPECT_TRUE(near(meanAt(gTitleMenu, 540, 400), 0x502010)) << std::hex << meanAt(gTitleMenu, 540, 400);
  EXPECT_TRUE(near(meanAt(gTitleMenu, 8, 210), 0x603018)) << std::hex << meanAt(gTitleMenu, 8, 210);
  // The connect screen's box over the menu where the entries were.
  EXPECT_TRUE(gSetupAtConnect);
  ASSERT_EQ(gConnect.width, 640);
  EXPECT_FALSE(near(meanAt(gConnect, 320, 290), meanAt(gTitleMenu, 320, 290), 8));
  EXPECT_TRUE(near(meanAt(gConnect, 100, 400), 0x401808));
  // The lobby's first page: its dark green field, unlike either.
  EXPECT_TRUE(gLobbyAtEnd);
  ASSERT_EQ(lobby.width, 640);
  const uint32_t field = meanAt(lobby, 560, 300);
  EXPECT_GT(field >> 8 & 0xFF, field & 0xFF) << std::hex << field;
  EXPECT_GT(field >> 8 & 0xFF, field >> 16 & 0xFF) << std::hex << field;
  // Circle there went back to the game.
  EXPECT_TRUE(gLobbyLeft);
}

}  // namespace
