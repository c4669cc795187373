#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/disc_fixture.h"
#include "tools/writers/bytes.h"
#include "tools/writers/manifest.h"
#include "tools/writers/sample/sample_screens.h"

namespace {

using toolwriters::SampleScreens;

bool bright(uint32_t rgba) { return (rgba & 0xFF) > 0x90 && ((rgba >> 8) & 0xFF) > 0x90 && ((rgba >> 16) & 0xFF) > 0x90; }
bool dark(uint32_t rgba) { return (rgba & 0xFF) < 0x30 && ((rgba >> 8) & 0xFF) < 0x30 && ((rgba >> 16) & 0xFF) < 0x40; }

// Bright pixels in a rectangle of the picture.
int brightIn(const HostImage& img, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += bright(img.at(x, y)) ? 1 : 0;
  return n;
}

class SampleDiscScreens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::filesystem::path data = std::filesystem::path(__FILE__).parent_path() / "../../../data";
    const toolwriters::Bytes manifest = toolwriters::readHostFile((data / "disc.manifest").string());
    folder = new TempFolder;
    toolwriters::discFromManifest(std::string(manifest.begin(), manifest.end()), data.string()).write(folder->path());
    std::string error;
    ok = toolwriters::renderSampleScreens(folder->path(), 0, &screens, &error);
    EXPECT_TRUE(ok) << error;
  }
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
  }
  static TempFolder* folder;
  static SampleScreens screens;
  static bool ok;
};
TempFolder* SampleDiscScreens::folder = nullptr;
SampleScreens SampleDiscScreens::screens;
bool SampleDiscScreens::ok = false;

TEST_F(SampleDiscScreens, TheLegalNoticeShowsItsTextOnBlack) {
  ASSERT_TRUE(ok);
  const HostImage& img = screens.legal;
  ASSERT_EQ(img.width, 512);
  ASSERT_GE(img.height, 510);
  // Black above the rule, the rule across, the title's letters below it, and
  // the lower half's lines.
  EXPECT_EQ(brightIn(img, 0, 0, 512, 36), 0);
  EXPECT_TRUE(dark(img.at(10, 10)));
  EXPECT_GT(brightIn(img, 40, 36, 470, 46), 400);
  EXPECT_GT(brightIn(img, 150, 70, 360, 116), 1000);
  EXPECT_EQ(brightIn(img, 0, 70, 140, 116), 0);
  EXPECT_GT(brightIn(img, 40, 284, 470, 360), 1000);
  EXPECT_GT(brightIn(img, 40, 452, 470, 462), 400);
}

TEST_F(SampleDiscScreens, TheTextScreenShowsFramedText) {
  ASSERT_TRUE(ok);
  const HostImage& img = screens.text;
  // The frame's edge at buffer x 48 (interface 60) runs down the left.
  int edgeRows = 0;
  for (int y = 80; y < 400; ++y) edgeRows += ((img.at(49, y) & 0xFF) > 0x80) ? 1 : 0;
  EXPECT_GT(edgeRows, 300);
  // The title centred near the top, the wrapped body in two lines, nothing outside the frame.
  EXPECT_GT(brightIn(img, 180, 88, 330, 124), 200);
  EXPECT_EQ(brightIn(img, 0, 88, 40, 124), 0);
  EXPECT_GT(brightIn(img, 70, 166, 460, 196), 300);
  EXPECT_GT(brightIn(img, 70, 204, 220, 230), 100);
  EXPECT_EQ(brightIn(img, 250, 204, 460, 230), 0);
}

}  // namespace
