/*
 * A window that owns a stack of pages and passes input, drawing and messages to the top one, with
 * an open dialog drawn over it and taking key presses first. Start creates the keyboard, so
 * GetWndEdit returns null until then.
 */
#include "tools/writers/frontend/fe_page_window.h"

namespace toolwriters {

PageStackWindow::~PageStackWindow() {
  // Focus is dropped while edit can still be asked for its Help() window.
  if (GetFocus() == edit || (edit && GetFocus() == edit->Help())) SetFocus(nullptr, false);
  clearPages();
}

void PageStackWindow::Start() {
  edit = new VIWndEdit;
  edit->InitMe();
  edit->SetLeftTop(VIVect2I(32, 190));
  edit->SetVisible(false);
  AddChild(edit);
  dialog.Init(this, 0, 0);
}

void PageStackWindow::clearPages() {
  while (!pages.empty()) {
    delete pages.back();
    pages.pop_back();
  }
}

void PageStackWindow::AddPage(const char* fileName) {
  events.push_back(std::string("AddPage:") + (fileName ? fileName : "(null)"));
  VIGUIPageBuilder builder(this);
  // The request is logged above even when the build yields no page.
  if (VIGUIPage* page = builder.BuildPageFromFile(fileName)) pages.push_back(page);
}

void PageStackWindow::ActionOccured(const char* action) {
  actions.emplace_back(action);
  events.emplace_back(action);
}

void PageStackWindow::GoBack() {
  // The last page is never popped, so going back cannot empty the stack.
  if (pages.size() < 2) return;
  delete pages.back();
  pages.pop_back();
}

void PageStackWindow::OnDrawSelf() {
  if (VIGUIPage* p = top()) p->Render();
  if (dialog.IsOpen()) dialog.Render();
}

void PageStackWindow::OnKeyDown(int key) {
  if (dialog.IsOpen()) dialog.OnKeyDown(key);
  else if (VIGUIPage* p = top()) p->OnKeyDown(key);
}

void PageStackWindow::OnKeyUp(int key) {
  if (VIGUIPage* p = top()) p->OnKeyUp(key);
}

void PageStackWindow::OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) {
  if (message == VIWND_CHANGEFOCUS) return;
  if (VIGUIPage* p = top()) p->OnMessage(from, message, static_cast<int>(p1), static_cast<int>(p2));
}

std::vector<std::string> PageStackWindow::takeActions() {
  std::vector<std::string> out;
  // Swapping empties the pending actions but leaves the events log whole.
  out.swap(actions);
  return out;
}

}  // namespace toolwriters
