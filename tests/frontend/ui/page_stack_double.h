// The double of the lobby-page window for the page toolkit's tests, and the
// stage fixture that shows it on the disc of the fixture pages.
#pragma once

#include <string>
#include <vector>

#include "tests/frontend/gui_harness.h"
#include "tools/writers/frontend/fe_page_window.h"
#include "tools/writers/lobby/gui_pages.h"

// The double: the tools' page-stack window (tools/writers/frontend/fe_page_window.h).
using PageStackWnd = toolwriters::PageStackWindow;

namespace gui {

// The fixture disc with the fixture pages under DATA/UI.
inline const std::string& pagesDiscFolder() {
  static std::unique_ptr<TempFolder> folder;
  return writtenOnce(
      [] {
        toolwriters::DiscFolderWriter disc = fixtureDisc();
        for (const auto& [path, text] : toolwriters::guiFixturePages())
          disc.addFile(path, toolwriters::Bytes(text.begin(), text.end()));
        // One byte more than a page file may hold.
        disc.addFile("DATA/UI/HUGE.XML", toolwriters::Bytes((1 << 20) + 1, ' '));
        return disc;
      },
      folder);
}

// A stage on the pages disc with the double as the root's visible child.
class PageTest : public GuiTest {
 protected:
  void SetUp() override {
    startOn(pagesDiscFolder());
    wnd = show<PageStackWnd>();
    stage.run([&] { wnd->Start(); });
    focus(wnd);
    sounds();
  }
  void TearDown() override {
    stage.run([&] { wnd->SetFocus(nullptr, false); });
    GuiTest::TearDown();
  }
  // Builds a page on the stack; the page, or null.
  VIGUIPage* open(const std::string& file) {
    stage.run([&] { wnd->AddPage(file.c_str()); });
    return wnd->top();
  }
  // A page built from text on the stack.
  VIGUIPage* openText(const std::string& text) {
    VIGUIPage* page = nullptr;
    stage.run([&] {
      VIGUIPageBuilder builder(wnd);
      page = builder.BuildPageFromBuffer(text.data(), static_cast<int>(text.size()));
      if (page) wnd->pages.push_back(page);
    });
    return page;
  }
  // A key to the window, and a frame so that its sounds are heard.
  void key(int k) {
    stage.run([&] { wnd->OnKeyDown(k); });
    stage.frame();
  }

  PageStackWnd* wnd = nullptr;
};

}  // namespace gui
