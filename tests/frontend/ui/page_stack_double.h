// A double of the lobby-page window for the page toolkit's tests: its page
// stack adds pages with the real builder and goes back, it keeps the dialog
// and a real on-screen keyboard as a hidden child, logs every reported
// action and records the application's active window. Keys go to the open
// dialog, else to the top page; messages (the keyboard's) to the top page.
#pragma once

#include <string>
#include <vector>

#include "frontend/ui/viguipagebuilder.h"
#include "frontend/ui/viwndedit.h"
#include "tests/frontend/gui_harness.h"
#include "tools/writers/gui_pages.h"

class PageStackWnd : public VIGUIPageWindow {
 public:
  ~PageStackWnd() override {
    if (GetFocus() == edit || (edit && GetFocus() == edit->Help())) SetFocus(nullptr, false);
    while (!pages.empty()) {
      delete pages.back();
      pages.pop_back();
    }
  }
  // The keyboard and the dialog; needs the toolkit's UI.
  void Start() {
    edit = new VIWndEdit;
    edit->InitMe();
    edit->SetLeftTop(VIVect2I(32, 190));
    edit->SetVisible(false);
    AddChild(edit);
    dialog.Init(this, 0, 0);
  }

  void AddPage(const char* fileName) override {
    events.push_back(std::string("AddPage:") + fileName);
    VIGUIPageBuilder builder(this);
    if (VIGUIPage* page = builder.BuildPageFromFile(fileName)) pages.push_back(page);
  }
  void ActionOccured(const char* action) override {
    actions.emplace_back(action);
    events.emplace_back(action);
  }
  void GoBack() override {
    if (pages.size() < 2) return;
    delete pages.back();
    pages.pop_back();
  }
  VIWndEdit* GetWndEdit() override { return edit; }
  void SetActiveWindow(VIWnd* window) override { active = window; }

  void OnDrawSelf() override {
    if (VIGUIPage* p = top()) p->Render();
    if (dialog.IsOpen()) dialog.Render();
  }
  void OnKeyDown(int key) override {
    if (dialog.IsOpen()) dialog.OnKeyDown(key);
    else if (VIGUIPage* p = top()) p->OnKeyDown(key);
  }
  void OnKeyUp(int key) override {
    if (VIGUIPage* p = top()) p->OnKeyUp(key);
  }
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override {
    if (message == VIWND_CHANGEFOCUS) return;
    if (VIGUIPage* p = top()) p->OnMessage(from, message, static_cast<int>(p1), static_cast<int>(p2));
  }

  VIGUIPage* top() const { return pages.empty() ? nullptr : pages.back(); }
  std::vector<std::string> takeActions() {
    std::vector<std::string> out;
    out.swap(actions);
    return out;
  }

  std::vector<VIGUIPage*> pages;
  VIGUIDialog dialog;
  VIWndEdit* edit = nullptr;
  VIWnd* active = nullptr;
  std::vector<std::string> actions;
  // Pages added ("AddPage:FILE") and actions, in order.
  std::vector<std::string> events;
};

namespace gui {

// The fixture disc with the fixture pages under DATA/UI.
inline const std::string& pagesDiscFolder() {
  static std::unique_ptr<TempFolder> folder;
  return writtenOnce(
      [] {
        toolwriters::DiscFolderWriter disc = fixtureDisc();
        for (const auto& [path, text] : toolwriters::guiFixturePages())
          disc.addFile(path, toolwriters::Bytes(text.begin(), text.end()));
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
