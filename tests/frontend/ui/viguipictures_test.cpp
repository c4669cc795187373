// The gallery page (every page element once) drawn from the sample disc's
// art through the renderer and the host GS, probed at each widget's fixture
// colour: the backdrop and the buttons' solid fills, the parchment panel,
// the capped bar, the check box and its mark, the pulsing selector beside
// the selected button, and a combo box's open list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/frontend/ui/page_stack_double.h"
#include "tools/writers/manifest.h"

namespace {

using gui::meanAt;
using gui::fillOf;
using gui::near;
using gui::over;

uint32_t rgb(int r, int g, int b) { return static_cast<uint32_t>(r | g << 8 | b << 16); }

// The sample disc with the gallery page.
const std::string& galleryDiscFolder() {
  static std::unique_ptr<TempFolder> folder;
  return gui::writtenOnce(
      [] {
        toolwriters::DiscFolderWriter disc = sampleDiscFiles();
        const std::string page = toolwriters::guiFixturePages().at("DATA/UI/GALLERY.XML");
        disc.addFile("DATA/UI/GALLERY.XML", toolwriters::Bytes(page.begin(), page.end()));
        return disc;
      },
      folder);
}

class GalleryPictureTest : public gui::PageTest {
 protected:
  void SetUp() override {
    startOn(galleryDiscFolder());
    wnd = show<PageStackWnd>();
    stage.run([&] { wnd->Start(); });
    focus(wnd);
  }
};

TEST_F(GalleryPictureTest, EveryWidgetShowsItsArt) {
  VIGUIPage* page = open("data/ui/gallery.xml");
  ASSERT_NE(page, nullptr);
  std::vector<float> selectorAlpha;
  stage.onDrawn = [&] { selectorAlpha.push_back(page->GetSelector()->GetAlpha()); };
  stage.frames(20);
  stage.onDrawn = nullptr;
  HostImage p = picture();
  savePng("gallery.png");
  const uint32_t backdrop = rgb(32, 48, 64);
  EXPECT_TRUE(near(meanAt(p, 600, 20), backdrop));
  // Solid fills: the selected button (slid 10 pixels right), the combo box
  // and the text field.
  EXPECT_TRUE(near(meanAt(p, 310 + 110, 132 + 22), rgb(200, 40, 40)));
  EXPECT_TRUE(near(meanAt(p, 300 + 2, 132 + 22), backdrop)) << "the button slid right";
  EXPECT_TRUE(near(meanAt(p, 300 + 150, 192 + 22), rgb(40, 200, 40)));
  EXPECT_TRUE(near(meanAt(p, 60 + 190, 332 + 22), rgb(40, 40, 200)));
  // The parchment panel: its corner piece, and its fill inside.
  EXPECT_TRUE(near(meanAt(p, 40 + 8, 72 + 8), fillOf(44)));
  EXPECT_TRUE(near(meanAt(p, 40 + 100, 72 + 60), fillOf(35), 40));
  // The bar: its cap, then its tile.
  EXPECT_TRUE(near(p.at(300 + 2, 332 + 12) & 0xFFFFFF, fillOf(177), 40));
  EXPECT_TRUE(near(meanAt(p, 300 + 22, 332 + 12), fillOf(179), 40));
  // The check box, unchecked.
  EXPECT_TRUE(near(meanAt(p, 60 + 10, 272 + 10), fillOf(180)));
  // The selector beside the selected button at its pulsing alpha (the
  // display shows the frame before the last).
  const float a = selectorAlpha[selectorAlpha.size() - 2];
  EXPECT_LT(a, 1.0f);
  EXPECT_TRUE(near(meanAt(p, 270 + 6, 132 + 6), over(fillOf(89), a, backdrop), 24));

  // Right twice to the check box, cross checks it.
  stage.tap(kHostPadRight, 2);
  stage.tap(kHostPadCross);
  stage.frames(2);
  p = picture();
  EXPECT_TRUE(near(meanAt(p, 60 + 10, 272 + 10), fillOf(181)));
  // Back to the combo box; cross opens its list under it.
  stage.tap(kHostPadLeft);
  stage.tap(kHostPadCross);
  auto* combo = static_cast<VIGUIComboBox*>(page->GetObjectByName("combo"));
  ASSERT_TRUE(combo->IsPopupOpen());
  stage.frames(2);
  p = picture();
  savePng("gallery_combo_open.png");
  // The list's grey right of the option texts and left of the scroll bar
  // (six options in four rows), and the bar's thumb. The UI's solid fill
  // draws the grey without blending it.
  const int top = 192 + 28;
  EXPECT_TRUE(near(meanAt(p, 300 + 120, top + 40), rgb(128, 128, 128), 16));
  EXPECT_TRUE(near(meanAt(p, 300 + 160 - 9, top + 6), 0x000000, 24));
}

}  // namespace
