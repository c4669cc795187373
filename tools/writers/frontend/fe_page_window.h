// A stand-in for the lobby-page window, for the tests, the benchmarks and
// the screen runner: a page stack that adds pages with the real builder and
// goes back, the dialog, a real on-screen keyboard as a hidden child, a log
// of every reported action and added page, and the application's
// active-window record. Keys go to the open dialog, else to the top page;
// messages (the keyboard's) to the top page. The lobby's own window comes
// with the lobby application.
#pragma once

#include <string>
#include <vector>

#include "frontend/ui/viguipagebuilder.h"
#include "frontend/ui/viwndedit.h"

namespace toolwriters {

class PageStackWindow : public VIGUIPageWindow {
 public:
  ~PageStackWindow() override;
  // The keyboard and the dialog; needs the toolkit's UI.
  void Start();

  void AddPage(const char* fileName) override;
  void ActionOccured(const char* action) override;
  void GoBack() override;
  VIWndEdit* GetWndEdit() override { return edit; }
  void SetActiveWindow(VIWnd* window) override { active = window; }

  void OnDrawSelf() override;
  void OnKeyDown(int key) override;
  void OnKeyUp(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

  VIGUIPage* top() const { return pages.empty() ? nullptr : pages.back(); }
  std::vector<std::string> takeActions();
  // Deletes every page.
  void clearPages();

  std::vector<VIGUIPage*> pages;
  VIGUIDialog dialog;
  VIWndEdit* edit = nullptr;
  VIWnd* active = nullptr;
  std::vector<std::string> actions;
  // Pages added ("AddPage:FILE") and actions, in order.
  std::vector<std::string> events;
};

}  // namespace toolwriters
