// The UI drawing service's test fixture: a renderer, a mounted disc with
// the word list and the name tables, the main sheets loaded, and what the
// drawing sent to the renderer read back as rectangles.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/base/vilanguage.h"
#include "frontend/core/render/visurface.h"
#include "frontend/ui/viui.h"
#include "frontend/core/sound/visounddevice.h"
#include "tests/frontend/core/fixtures/immediate_fixture.h"
#include "tests/frontend/core/fixtures/sound_fixture.h"
#include "tests/frontend/ui/ui_font_fixture.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/lobby/stringtable_writer.h"


// A drawn rectangle read back from its fan: pixel corners, the source
// texel of its first corner (on a 512 x 512 sheet) and its colour.
struct Quad {
  int x0, y0, x1, y1;
  int u, v;
  float c[4];
  bool operator==(const Quad& o) const {
    return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1 && u == o.u && v == o.v;
  }
};
inline std::ostream& operator<<(std::ostream& os, const Quad& q) {
  return os << "(" << q.x0 << "," << q.y0 << ")-(" << q.x1 << "," << q.y1 << ") src " << q.u << "," << q.v;
}

inline int px(float clip) { return static_cast<int>(std::lround(clip * 320.0f + 320.0f - 0.5f)); }
inline int py(float clip) { return static_cast<int>(std::lround(-clip * 256.0f + 256.0f - 0.5f)); }

// A quad of size w x h at (x, y) from texel (u, v).
inline Quad q(int x, int y, int w, int h, int u = 0, int v = 0) { return Quad{x, y, x + w, y + h, u, v, {}}; }

class UITest : public VU1RasterTest {
 protected:
  void SetUp() override {
    VU1RasterTest::SetUp();
    if (HasFatalFailure()) return;
    VILanguage::SetDefault(static_cast<VILanguageID>(0));
    // Sheet n is named "sheetN" in column 0 and "feuilleN" in column 1.
    std::vector<std::vector<std::u16string>> names;
    for (int s = 1; s <= 36; ++s) {
      std::u16string n(u"sheet");
      for (char ch : std::to_string(s)) n += static_cast<char16_t>(ch);
      names.push_back({n, u"x" + n});
    }
    writer.addFile("DATA/TEXTURES.TXT",
                   toolwriters::encodeTableText(toolwriters::tableText(names), toolwriters::TableEncoding::Utf8));
    std::vector<std::vector<std::u16string>> sounds;
    for (int s = 1; s <= 16; ++s) sounds.push_back({s == 11 ? u"click" : u"quiet"});
    writer.addFile("DATA/UISOUND.TXT",
                   toolwriters::encodeTableText(toolwriters::tableText(sounds), toolwriters::TableEncoding::Utf8));
    writer.addFile("DATA/WORDS_US.TXT", toolwriters::encodeTableText(toolwriters::tableText({{u"AB"}, {u"Back"}}),
                                                                     toolwriters::TableEncoding::Utf8));
    addSoundModule(writer);
    disc = std::make_unique<MountedDisc>(writer);
    ASSERT_EQ(ui.Init(raster, &sound, &dictionary), 0);
    for (int s : {1, 2, 3, 4, 5, 8, 9, 18, 20}) sheet(s);
    raster->Flush();
    VIEEDMASync(1);
    mark = raster->dmaWrite;
  }
  void TearDown() override {
    ui.Close();
    disc.reset();
    VU1RasterTest::TearDown();
  }
  // Loads sheet n as a 512 x 512 surface under its icon name.
  void sheet(int n) {
    int h = raster->CreateSurface(1);
    ASSERT_EQ(raster->Surface(h)->Init(*raster, 512, 512, VIBitDepth8, 1), 0);
    std::string name = "sheet" + std::to_string(n);
    ASSERT_EQ(dictionary.Add(raster->Surface(h)->resource, VIHashResourceID_Icon(name.c_str()), VIResourceSurface, h),
              0);
  }
  void font() { addTestFont(*raster, dictionary); }
  std::vector<Quad> quads() {
    std::vector<Quad> out;
    for (const ImmPacket& p : immediatePackets(mark, raster->dmaWrite)) {
      EXPECT_EQ(p.v.size(), 4u);
      if (p.v.size() != 4) continue;
      Quad r{px(p.v[0].p[0]), py(p.v[0].p[1]), px(p.v[2].p[0]), py(p.v[2].p[1]),
             static_cast<int>(std::lround(p.v[0].uv[0] * 512)), static_cast<int>(std::lround(p.v[0].uv[1] * 512)),
             {p.v[0].c[0], p.v[0].c[1], p.v[0].c[2], p.v[0].c[3]}};
      out.push_back(r);
    }
    mark = raster->dmaWrite;
    return out;
  }

  toolwriters::DiscFolderWriter writer;
  std::unique_ptr<MountedDisc> disc;
  VIDmaTag* mark = nullptr;
  VIDictionary dictionary;
  VISoundDevice sound;
  VIUI ui;
  LogCapture log;
};

