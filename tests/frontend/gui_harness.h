// The GUI harness: plays the front end's windows in tests and looks at what
// they draw, say and sound.
//
// Two ways in:
//
// * GuiTest, a fixture over the front-end stage (tools/writers/frontend/fe_stage.h):
//   a disc mounted, the front end's engine started on the virtual clock,
//   frames that run VIWindowManager::Update inside a renderer frame through
//   the host GS (one 20 ms field each, about 19.66 counts of the front
//   end's clock). The root window is a RecordingWnd that keeps every key
//   and message that reaches it; add the windows under test to it.
//     startOn(fixtureDiscFolder())    the fixture disc: the UI sheets
//                                     painted by the art writer, the
//                                     box-glyph font, fixtureWords(), short
//                                     tones for the UI sounds
//     startOn(sampleDiscFolder())     the sample disc of data/disc.manifest
//     stage.frames(n), stage.tap(kHostPadCross), stage.hold(button, n),
//     stage.stick(...), stage.notReady(n), stage.key(usage),
//     stage.runScript(text, ...)      steps (see fe_stage.h)
//     idle(seconds), idleCounts(n)    whole fields pass with no frame drawn
//                                     (as while the program loads), given in
//                                     seconds or in counts of the front
//                                     end's clock
//     sounds()                        UI sound ids played since the last call
//     picture(), savePng(name)        the display, and a copy in the test's
//                                     temporary folder
//     show(window), focus(window)     a window as a visible child of the root,
//                                     the focus moved with notification
//
// * DrawLog, for tests that draw without the GS: the renderer's immediate
//   packets since a mark, decoded into glyphs (by the font's glyph cache:
//   the character each quad shows) and UI pieces (by the piece table: the
//   piece each quad's source rectangle is), with their rectangles and
//   colours.
//
// Probes: meanAt (the mean of a 4 x 4 block, the frame buffer's dither
// period) and near (colours within what the 16-bit frame buffer keeps).
// Fixture colours of the pieces are toolwriters::uiPieceColours(id).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/base/vihash.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/render/virfont.h"
#include "frontend/ui/viui.h"
#include "frontend/ui/viuitables.h"
#include "frontend/ui/viwindowmanager.h"
#include "frontend/ui/viwnd.h"
#include "platform/kernel.h"
#include "tests/frontend/core/fixtures/immediate_fixture.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/sample_disc.h"
#include "tests/support/host_capture.h"
#include "tools/writers/sound/adpcm.h"
#include "tools/writers/frontend/feobj_writer.h"
#include "tools/writers/frontend/fe_stage.h"
#include "tools/writers/iop_module_writer.h"
#include "tools/writers/manifest.h"
#include "tools/writers/frontend/scene_writer.h"
#include "tools/writers/lobby/stringtable_writer.h"
#include "tools/writers/frontend/ui_art.h"

namespace gui {

// ---- windows ----------------------------------------------------------------------------

struct WndMessage {
  VIWnd* from;
  int message;
  intptr_t p1, p2;
};

// A window that keeps every message and key that reaches it.
class RecordingWnd : public VIWnd {
 public:
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override {
    messages.push_back(WndMessage{from, message, p1, p2});
  }
  void OnKeyDown(int key) override { keysDown.push_back(key); }
  void OnKeyUp(int key) override { keysUp.push_back(key); }
  // The messages other than focus changes.
  std::vector<WndMessage> told() const {
    std::vector<WndMessage> out;
    for (const WndMessage& m : messages)
      if (m.message != VIWND_CHANGEFOCUS) out.push_back(m);
    return out;
  }
  std::vector<WndMessage> messages;
  std::vector<int> keysDown, keysUp;
};

// ---- discs ------------------------------------------------------------------------------

// The fixture words: short texts for the rows the toolkit's windows draw.
inline const std::map<int, std::u16string>& fixtureWords() {
  static const std::map<int, std::u16string> words = {
      {12, u"Name"},       {21, u"Yes"},        {22, u"No"},      {212, u"Choose"}, {750, u"Go on"},      {753, u"Cancel"},
      {786, u"OK"},        {789, u"Letter"}, {905, u"Shift"},  {906, u"Enter"},      {909, u"Done"},
      {1596, u"Terms"},    {1614, u"Language"}, {1873, u"Back"}, {1874, u"Erase"}, {1875, u"Space"},
      {1876, u"Pick"},     {1877, u"Move"},  {1878, u"Shift"},  {1237, u"Confirm"},
  };
  return words;
}

inline std::vector<std::vector<std::u16string>> wordTable(const std::map<int, std::u16string>& words) {
  std::vector<std::vector<std::u16string>> rows(static_cast<size_t>(words.rbegin()->first), {u""});
  for (const auto& [row, text] : words) rows[static_cast<size_t>(row) - 1][0] = text;
  return rows;
}

inline std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The fixture disc: sheets "sheet1" to "sheet36", the box-glyph font as the
// UI font (cells 20 high), UI sounds "sound1" to "sound16" (short tones),
// the word lists of us, fr and de (French and German words are the English
// ones with "fr:" and "de:" in front), the title card's halves in two flat
// colours and the sound server's module.
inline toolwriters::DiscFolderWriter fixtureDisc() {
  using namespace toolwriters;
  DiscFolderWriter disc;
  std::vector<std::vector<std::u16string>> sheets, sounds;
  for (int s = 1; s <= kUISheets; ++s) sheets.push_back({widen("sheet" + std::to_string(s))});
  for (int s = 1; s < kVIUISoundCount; ++s) sounds.push_back({widen("sound" + std::to_string(s))});
  disc.addFile("DATA/TEXTURES.TXT", encodeTableText(tableText(sheets), TableEncoding::Utf8));
  disc.addFile("DATA/UISOUND.TXT", encodeTableText(tableText(sounds), TableEncoding::Utf8));
  for (const char* lang : {"US", "FR", "DE"}) {
    std::map<int, std::u16string> words = fixtureWords();
    if (std::string(lang) != "US")
      for (auto& [row, text] : words) text = widen(std::string(lang) == "FR" ? "fr:" : "de:") + text;
    disc.addFile(std::string("DATA/WORDS_") + lang + ".TXT",
                 encodeTableText(tableText(wordTable(words)), TableEncoding::Utf8));
  }
  ObjFileWriter ui(kSceneFileType);
  for (int s = 1; s <= kUISheets; ++s) writeSurface(ui, uiSheetSurface(s, "sheet" + std::to_string(s)));
  writeFont(ui, boxGlyphFontRecord(sceneResourceId(kVIUIFontName), 20));
  for (int s = 1; s < kVIUISoundCount; ++s)
    writeAdpcmSound(ui, adpcmSoundRecord(sceneResourceId("sound" + std::to_string(s)),
                                         sineTone(200.0 + 50.0 * s, 24000, 1200, 8000), nullptr, 24000));
  disc.addFile("DATA2/UI.CSF", csfContainer(ui.finish()));
  ObjFileWriter setup(kSceneFileType);
  for (const char* half : {"presents_l.tga", "presents_r.tga"}) {
    ScenePicture p;
    p.width = p.height = 512;
    const uint32_t colour = half[9] == 'l' ? 0xFF2060C0u : 0xFFC06020u;
    p.rgba.assign(512 * 512, 0);
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 320; ++x) p.rgba[static_cast<size_t>(y) * 512 + x] = colour;
    writeSurface(setup, surfaceRecord(sceneResourceId(half), p, 1, 1));
  }
  disc.addFile("DATA2/SETUP.CSF", csfContainer(setup.finish()));
  disc.addFile("MODULES/VISND.IRX", iopModuleImage("visounddriver", 65536 + 256 * 1024));
  return disc;
}

// A disc written once per test program into a temporary folder.
inline const std::string& writtenOnce(const std::function<toolwriters::DiscFolderWriter()>& make,
                                      std::unique_ptr<TempFolder>& folder) {
  if (!folder) {
    folder = std::make_unique<TempFolder>();
    make().write(folder->path());
  }
  return folder->path();
}

inline const std::string& fixtureDiscFolder() {
  static std::unique_ptr<TempFolder> folder;
  return writtenOnce(fixtureDisc, folder);
}

inline const std::string& sampleDiscFolder() { return sampleDiscFolderPath(); }

// ---- probes -----------------------------------------------------------------------------

// The mean colour (0x00BBGGRR) of the 4 x 4 block at (x, y).
// The fixture fill of a piece, as a probe reads it (0x00BBGGRR).
inline uint32_t fillOf(int piece) { return toolwriters::uiPieceColours(piece).fill & 0xFFFFFF; }

// What a colour drawn at an alpha leaves over another.
inline uint32_t over(uint32_t top, float alpha, uint32_t below) {
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    const float a = static_cast<float>(top >> (8 * i) & 0xFF), b = static_cast<float>(below >> (8 * i) & 0xFF);
    out |= static_cast<uint32_t>(std::lround(a * alpha + b * (1.0f - alpha))) << (8 * i);
  }
  return out;
}

inline uint32_t meanAt(const HostImage& image, int x, int y) {
  int sum[3] = {};
  for (int dy = 0; dy < 4; ++dy)
    for (int dx = 0; dx < 4; ++dx)
      for (int i = 0; i < 3; ++i) sum[i] += static_cast<int>(image.at(x + dx, y + dy) >> (8 * i) & 0xFF);
  return static_cast<uint32_t>(sum[0] / 16) | static_cast<uint32_t>(sum[1] / 16) << 8 |
         static_cast<uint32_t>(sum[2] / 16) << 16;
}

// Each of red, green and blue within the tolerance.
inline ::testing::AssertionResult near(uint32_t got, uint32_t want, int tolerance = 20) {
  for (int i = 0; i < 3; ++i) {
    const int a = static_cast<int>(got >> (8 * i) & 0xFF), b = static_cast<int>(want >> (8 * i) & 0xFF);
    if (std::abs(a - b) > tolerance) {
      char text[64];
      std::snprintf(text, sizeof text, "got 0x%06X, want 0x%06X", got & 0xFFFFFFu, want & 0xFFFFFFu);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

// A colour scaled by an alpha over black.
inline uint32_t faded(uint32_t colour, float alpha) {
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i)
    out |= static_cast<uint32_t>(std::lround(static_cast<float>(colour >> (8 * i) & 0xFF) * alpha)) << (8 * i);
  return out;
}

// ---- drawing without the GS -------------------------------------------------------------

// The box-glyph font built straight into a renderer (the glyphs of
// toolwriters::boxGlyphFontRecord) and entered in the dictionary as the UI
// font; its handle.
inline int addBoxFont(VIRaster& raster, VIDictionary& dictionary, int height) {
  std::vector<unsigned short> codes;
  std::vector<unsigned char> widths;
  for (int c = 32; c <= 255; ++c) {
    if (c > 126 && c < 160) continue;
    codes.push_back(static_cast<unsigned short>(c));
    widths.push_back(static_cast<unsigned char>(toolwriters::boxGlyphWidth(static_cast<unsigned short>(c))));
  }
  const int h = raster.CreateFont(1);
  VIRFont& f = *raster.Font(h);
  EXPECT_EQ(f.Init(raster, dictionary, static_cast<int>(codes.size()), widths.data(), height, VIBitDepth8, 0), 0);
  EXPECT_EQ(f.Lock(raster), 0);
  for (unsigned short c : codes) {
    int rowBytes;
    unsigned char* pixels;
    EXPECT_EQ(f.BeginChar(c, rowBytes, &pixels), 0);
    std::memset(pixels, c == ' ' ? 0 : 1, static_cast<size_t>(rowBytes * height));
    f.EndChar();
  }
  EXPECT_EQ(f.Unlock(raster), 0);
  EXPECT_EQ(dictionary.Add(f.resource, VIHashResourceID(kVIUIFontName), VIResourceFont, h), 0);
  return h;
}

struct DrawnQuad {
  int x0, y0, x1, y1;
  float colour[4];
  unsigned short glyph;  // the character a glyph quad shows; 0 for a piece
  int piece;             // the piece a piece quad shows; -1 for a glyph or unknown
  int w() const { return x1 - x0; }
};

// The size of a UI sheet in the discs of the tests: the art writer's sizes
// (the fixture of tests/frontend/ui/ui_fixture.h takes 512 for all).
using SheetSize = std::function<void(int sheet, int& width, int& height)>;
inline void paintedSheetSize(int sheet, int& w, int& h) { toolwriters::uiSheetSize(sheet, w, h); }

// The renderer's quads since the mark, decoded: glyphs of the font (by the
// slot the quad's texture corner lies at, and their size) and pieces of the
// UI piece table (by their source rectangle).
inline std::vector<DrawnQuad> drawnSince(const VIDmaTag* mark, VIRaster& raster, int font,
                                         const SheetSize& sheetSize = paintedSheetSize) {
  std::vector<DrawnQuad> out;
  VIRFont& f = *raster.Font(font);
  auto pix = [](float clip, float half) { return static_cast<int>(std::lround(clip * half + half - 0.5f)); };
  for (const ImmPacket& p : immediatePackets(mark, raster.dmaWrite)) {
    if (p.v.size() != 4) continue;
    DrawnQuad q{pix(p.v[0].p[0], 320.0f), pix(-p.v[0].p[1], 256.0f), pix(p.v[2].p[0], 320.0f),
                pix(-p.v[2].p[1], 256.0f), {p.v[0].c[0], p.v[0].c[1], p.v[0].c[2], p.v[0].c[3]}, 0, -1};
    for (int s = 0; s < f.slotCount && !q.glyph; ++s) {
      const VIRFont::Slot slot = f.SlotAt(s);
      if (slot.glyph == VIRFont::kNone || slot.uv[0] != p.v[0].uv[0] || slot.uv[1] != p.v[0].uv[1]) continue;
      // Pieces may start at the same corner of their own sheet: a glyph is
      // also as wide as its glyph and as high as the font.
      const VIRFont::Glyph g = f.GlyphAt(slot.glyph);
      if (q.w() == g.width && q.y1 - q.y0 == f.height) q.glyph = g.code;
    }
    if (!q.glyph) {
      // A mirrored piece starts at its other edge.
      const float u0 = std::min(p.v[0].uv[0], p.v[2].uv[0]);
      const float v0 = std::min(p.v[0].uv[1], p.v[2].uv[1]);
      for (const VIUITextureRow& row : UITextures) {
        if (row.id <= 0 || row.w != q.w() || row.h != q.y1 - q.y0) continue;
        int sw = 0, sh = 0;
        sheetSize(row.sheet, sw, sh);
        if (sw > 0 && std::lround(u0 * static_cast<float>(sw)) == row.x &&
            std::lround(v0 * static_cast<float>(sh)) == row.y) {
          q.piece = row.id;
          break;
        }
      }
    }
    out.push_back(q);
  }
  return out;
}

// The text of the glyph quads, in drawing order, one string per line (a
// new line where a glyph is drawn left of the previous one or lower).
inline std::vector<std::u16string> drawnLines(const std::vector<DrawnQuad>& quads) {
  std::vector<std::u16string> lines;
  const DrawnQuad* last = nullptr;
  for (const DrawnQuad& q : quads) {
    if (!q.glyph) continue;
    if (!last || q.x0 < last->x0 || q.y0 != last->y0) lines.emplace_back();
    lines.back() += static_cast<char16_t>(q.glyph);
    last = &q;
  }
  return lines;
}

// ---- the stage fixture ------------------------------------------------------------------

class GuiTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (stage.running()) {
      stage.run([&] {
        stage.windows().SetRoot(nullptr);
        delete root;
        root = nullptr;
      });
    }
    stage.stop();
  }

  // Starts the stage on a disc folder with a recording root window.
  void startOn(const std::string& folder, int language = 0) {
    toolwriters::StageOptions options;
    options.discFolder = folder;
    options.language = language;
    std::string error;
    ASSERT_TRUE(stage.start(options, &error)) << error;
    stage.run([&] {
      root = new RecordingWnd;
      stage.windows().SetRoot(root);
    });
  }

  // A window (made in the front end's storage by make) as a child of the
  // root, visible.
  template <typename W>
  W* show(const std::function<W*()>& make) {
    W* w = nullptr;
    stage.run([&] {
      w = make();
      root->AddChild(w);
      w->SetVisible(true);
    });
    return w;
  }
  template <typename W>
  W* show() {
    return show<W>([] { return new W; });
  }
  void focus(VIWnd* w) {
    stage.run([&] { root->SetFocus(w, true); });
  }
  // Whole fields pass with no frame drawn (frames stay on field edges).
  void idle(double seconds) {
    const int64_t fields = std::llround(seconds * 50.0);
    stage.run([&] { hostClockAdvance(fields * kHostFieldNanos); });
  }
  // The same in counts of the front end's clock (983.04 a second).
  void idleCounts(double counts) { idle(counts / kClockCountsPerSecond); }
  static constexpr double kClockCountsPerSecond = 983.04;
  static constexpr double kCountsPerField = kClockCountsPerSecond / 50.0;
  std::vector<int> sounds() {
    std::vector<int> ids;
    for (const toolwriters::StageSound& s : stage.takeSounds()) ids.push_back(s.id);
    return ids;
  }
  HostImage picture() const { return stage.picture(); }
  // Writes the display as a PNG in the test's temporary folder; its path.
  std::string savePng(const std::string& name) {
    const std::string path = ::testing::TempDir() + name;
    EXPECT_TRUE(hostWritePng(path, stage.picture()));
    return path;
  }

  // One frame, and what it drew.
  std::vector<DrawnQuad> drawnFrame();

  LogCapture log;
  toolwriters::FrontEndStage stage;
  RecordingWnd* root = nullptr;
};

inline std::vector<DrawnQuad> GuiTest::drawnFrame() {
  std::vector<DrawnQuad> out;
  VIResourceType type;
  int font = -1;
  if (!stage.dictionary().Find(VIHashResourceID(kVIUIFontName), type, font)) {
    ADD_FAILURE() << "the disc has no UI font";
    return out;
  }
  stage.onDrawn = [&] { out = drawnSince(stage.raster().dmaStart, stage.raster(), font); };
  stage.frame();
  stage.onDrawn = nullptr;
  return out;
}

}  // namespace gui
