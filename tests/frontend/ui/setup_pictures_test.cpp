// The online set-up screens drawn from the sample disc through the host GS
// and probed: the title menu over its background, the connect screen's
// status pop-up while the provider checks the login, and the options
// screen's sound page.
#include <gtest/gtest.h>

#include "frontend/core/fx/visplashfx.h"
#include "frontend/ui/viwndoptions.h"
#include "frontend/ui/viwndsplash.h"
#include "platform/input/pad.h"
#include "tests/frontend/ui/setup_screens_fixture.h"

namespace gui {
namespace {

uint32_t fillOf(int piece) { return toolwriters::uiPieceColours(piece).fill & 0xFFFFFF; }

// Whether some pixel of the box is near the colour.
bool anyNear(const HostImage& p, int x0, int y0, int x1, int y1, uint32_t colour, int tolerance) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (near(p.at(x, y), colour, tolerance)) return true;
  return false;
}

class SetupPictureTest : public SetupScreensTest {
 protected:
  VIWndSplash* openMenu() {
    VIWndSplash* menu = show<VIWndSplash>([&] {
      auto* m = new VIWndSplash;
      m->Init(&stage.scene());
      return m;
    });
    focus(menu);
    menus.push_back(menu);
    return menu;
  }
  void TearDown() override {
    if (stage.running())
      stage.run([&] {
        for (VIWndSplash* m : menus) m->Free();
      });
    SetupScreensTest::TearDown();
  }
  std::vector<VIWndSplash*> menus;
};

TEST_F(SetupPictureTest, TheTitleMenuShowsItsBackgroundEntriesAndHints) {
  openMenu();
  stage.frames(3);
  const HostImage p = picture();
  savePng("setup_title_menu.png");
  // The two halves of the background, each in its own blue, and a lamp.
  EXPECT_TRUE(near(meanAt(p, 100, 400), 0x401808));
  EXPECT_TRUE(near(meanAt(p, 540, 400), 0x502010));
  EXPECT_TRUE(near(meanAt(p, 26, 42), 0x60D0F0, 30));
  // The band behind the entries, clear of their text at its ends.
  EXPECT_TRUE(near(meanAt(p, 8, 210), 0x603018));
  // The chosen entry in yellow above the other in white, across the middle.
  EXPECT_TRUE(anyNear(p, 140, 240, 500, 262, 0x00FFFF, 40));
  EXPECT_FALSE(anyNear(p, 140, 264, 500, 280, 0x00FFFF, 40));
  EXPECT_TRUE(anyNear(p, 140, 264, 500, 280, 0xFFFFFF, 30));
  // The hints in the font's gold under the entries.
  EXPECT_TRUE(anyNear(p, 265, 405, 320, 430, 0x61E2FF, 40));
}

TEST_F(SetupPictureTest, TheTitleMenuGlowsOverItsBackground) {
  // The set-up program starts the splash effect with its scene files.
  int started = -1;
  stage.run([&] { started = VISplashFxInit(&stage.raster(), &stage.dictionary()); });
  ASSERT_EQ(started, 0);
  openMenu();
  stage.frames(3);
  const HostImage p = picture();
  savePng("setup_title_glow.png");
  stage.run([] { VISplashFxFree(); });
  // The glow's warm core over the background's right half, whichever of
  // its three images the flicker shows, and the background beside it.
  EXPECT_TRUE(near(meanAt(p, kVISplashGlowX + 11, kVISplashGlowY + 10), 0x80E0FF, 30));
  EXPECT_TRUE(near(meanAt(p, kVISplashGlowX - 40, kVISplashGlowY + 10), 0x603018));
}

TEST_F(SetupPictureTest, TheConnectScreensPopUpShowsTheLoginPhase) {
  insertCard();
  hostNetCnfSetStored("mc0:", threeConfigs());
  hostNetCtlSetPhases({{0, kHostNetStateStarting, "PHASE Auth"}});
  VIWndSplash* menu = openMenu();
  stage.frame();
  stage.tap(kHostPadCross);
  ASSERT_EQ(VIWnd::GetFocus(), &menu->Connect());
  stage.frames(10);
  stage.tap(kHostPadCross);
  stage.frames(12);
  const HostImage p = picture();
  savePng("setup_connect_auth.png");
  EXPECT_EQ(text(menu->Connect().StatusText()).substr(0, text(word(1793)).size()), text(word(1793)));
  const VIUIWindow& f = menu->Connect().StatusFrame();
  // The pop-up's frame over the connect screen, wider than it.
  EXPECT_GT(f.Width(), menu->Connect().Frame().Width());
  EXPECT_TRUE(near(meanAt(p, f.Left() + 4, f.Top() + 4), fillOf(36)));
  EXPECT_TRUE(near(meanAt(p, f.Left() + f.Width() - 9, f.Top() + 4), fillOf(36)));
  // The background stays around it.
  EXPECT_TRUE(near(meanAt(p, 100, 440), 0x401808));
}

TEST_F(SetupPictureTest, TheOptionsSoundPageShowsItsRowsAndSliders) {
  VIWndOptions* options = show<VIWndOptions>([&] {
    auto* o = new VIWndOptions;
    o->Init(&stage.scene());
    return o;
  });
  focus(options);
  stage.frame();
  stage.tap(kHostPadDown);
  stage.tap(kHostPadDown);
  stage.tap(kHostPadCross);
  stage.frames(12);
  ASSERT_EQ(options->PageShown(), VIWndOptions::kSoundPage);
  const HostImage p = picture();
  savePng("setup_options_sound.png");
  const VIUIWindow& page = options->PageFrame();
  const VIUIWindow& menuFrame = options->MainFrame();
  // The page over the main menu, both framed.
  EXPECT_GT(page.Width(), menuFrame.Width());
  EXPECT_TRUE(near(meanAt(p, page.Left() + 4, page.Top() + 4), fillOf(36)));
  EXPECT_TRUE(near(meanAt(p, page.Left() + page.Width() - 9, page.Top() + 4), fillOf(36)));
  // Left of the frames the screen is still dark.
  EXPECT_TRUE(near(meanAt(p, 8, 8), 0x000000));
  stage.run([&] { options->Free(); });
}

}  // namespace
}  // namespace gui
