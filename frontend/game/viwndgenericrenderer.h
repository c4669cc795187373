// The lobby-page window: the root window of the lobby program. It owns the
// stack of XML pages (the top one drawn and given the keys), the message
// dialog every page shares, the pages' on-screen keyboard, an edit overlay
// other windows may borrow, and the lobby client, which it runs once per
// frame after checking the controller and the network. The page actions
// themselves are VILobbyWindow's; this window gives them real pages.
#pragma once

#include <cstdint>

#include "frontend/core/files/viflatfile.h"
#include "frontend/core/base/vilist.h"
#include "frontend/core/math/vivect.h"
#include "frontend/game/vilobbywindow.h"
#include "frontend/ui/viguicombo.h"
#include "frontend/ui/viguipage.h"
#include "frontend/ui/viwndedit.h"

class VIUI;

class VIWndGenericRenderer : public VIGUIPageWindow, public VILobbyWindow {
 public:
  static constexpr int kNameBytes = 64;
  static constexpr int kRefreshMs = 5000;
  // The messages of the memory-card prompts.
  static constexpr int kMsgFocusMe = 307;
  static constexpr int kMsgIgnored = 308;
  static constexpr int kMsgAddChild = 4352;
  static constexpr int kMsgRemoveChild = 4354;
  static constexpr int kMsgFocusSender = 4356;
  static constexpr int kMsgCardDone = 4358;

  VIWndGenericRenderer();
  ~VIWndGenericRenderer() override;

  int Init();
  void PostInit();
  int InitDone();

  void SetVelmoraName(const char* name);
  void SetPassword(const char* password);
  const char* GetVelmoraName() const { return mName; }
  const char* GetPassword() const { return mPassword; }

  // ---- the page stack ----
  void AddPage(const char* pageFile) override;
  void AddPage(VIGUIPage* page);
  void GoBack() override;
  void PopDialog();
  void ActionOccured(const char* action) override { VILobbyWindow::ActionOccured(action); }
  void ForceDisconnect() override;
  void Finish() override;

  // ---- what the widgets and the lobby's logic ask of the window ----
  VIWndEdit* GetWndEdit() override { return mPageEdit; }
  void SetActiveWindow(VIWnd* window) override;
  VILobbyPage* GetCurrentPage() override;
  VILobbyDialog* GetDialog() override;
  VILobbyApp* GetLobbyApp() override { return static_cast<VILobbyApp*>(GetAppPtr()); }
  void SetReturnCode(int code) override { mReturnCode = code; }
  int GetReturnCode() const { return mReturnCode; }
  const unsigned short* GetWord(int row) override;

  // The toolkit's own page and dialog (null when there is none).
  VIGUIPage* CurrentPage() const { return mCurrentPage; }
  VIGUIDialog* Dialog() const { return mDialog; }
  int PageCount() const { return mPages.Size(); }
  VIFlatFileStructure& Bundle() { return mBundle; }
  int Initialised() const { return mInitialised; }
  VIWnd* WindowToRemove() const { return mToRemove; }

  // ---- the edit overlay ----
  int BeginEdit(VIWnd* owner, const unsigned short* title, const unsigned short* text, int maxLength, int masked);
  const unsigned short* EndEdit();
  VIWndEdit* WndEdit() { return &mOverlay; }
  bool IsInEdit() const { return mEditOwner != nullptr; }

  // ---- drawing helpers ----
  void ResetTick();
  // The tick's alpha this moment: a pulse of about 0.63 s from the tick start.
  float TickAlpha() const;
  void DrawTick(VIUI* ui, VIVect2I position);
  // The lobby backdrop in two halves (variant 0 or another), and when both
  // texts are given a shaded box with the title and the text.
  void DrawBackdrop(VIUI* ui, int variant, const unsigned short* title, const unsigned short* text);
  static const char* BackdropHalf(int variant, int half);

  void OnDrawSelf() override;
  void OnKeyUp(int key) override;
  void OnKeyDown(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

  // The time of the last game-list request, shared by every game-list page.
  static uint64_t lastRefreshTime;

 private:
  // The toolkit's page and dialog seen as the lobby's logic sees them.
  class ListView : public VILobbyList {
   public:
    VIGUIComboBox* box = nullptr;
    void AddOption(const char* text) override { box->AddOption(text); }
    void SetValue(int n) override { box->SetValue(n); }
    void Clear() override { box->Clear(); }
    int GetSelectedIndex() const override { return box->GetSelectedIndex(); }
  };
  class PageView : public VILobbyPage {
   public:
    VIGUIPage* page = nullptr;
    ListView list;
    const char* GetName() const override { return page->GetName(); }
    const char* GetStringValue(const char* name) override { return page->GetStringValue(name); }
    void SetStringValue(const char* name, const char* text) override { page->SetStringValue(name, text, false); }
    void SetStringValue(const char* name, const unsigned short* text) override {
      page->SetStringValue(name, text, false);
    }
    void SetLabelTextColor(const char* label, const VIColor32F& colour) override {
      page->SetLabelTextColor(label, colour);
    }
    VILobbyList* GetComboBox(const char* name) override;
  };
  class DialogView : public VILobbyDialog {
   public:
    VIGUIDialog* dialog = nullptr;
    void Show(const unsigned short* title, const char* action) override { dialog->Show(title, action); }
    void SetText(const unsigned short* text, bool busy) override { dialog->SetText(text, busy); }
    void Lock() override { dialog->Lock(); }
    void UnLock() override { dialog->UnLock(); }
    void Hide() override { dialog->Hide(); }
  };

  void loadBundle();
  // Pushes a page and makes it the current one.
  void push(VIGUIPage* page);
  // The question or notice that takes the keys from everything else.
  void takeOverWithDialog(int titleRow, int textRow, const char* action);
  bool dialogOpen() const { return mDialog && mDialog->IsOpen(); }
  bool pageNamed(const char* part) const;
  void requestGameList();

  VIWndEdit* mPageEdit = nullptr;
  VIList<VIGUIPage*> mPages;
  VIGUIPage* mCurrentPage = nullptr;
  VIGUIDialog* mDialog = nullptr;
  char mName[kNameBytes] = {};
  char mPassword[kNameBytes] = {};
  VIFlatFileStructure mBundle;
  int32_t mReturnCode = 0;
  int32_t mInitialised = 0;
  VIWnd* mToRemove = nullptr;
  VIWnd* mEditOwner = nullptr;
  VIWndEdit mOverlay;
  uint64_t mTickStart = 0;
  PageView mPageView;
  DialogView mDialogView;
};
