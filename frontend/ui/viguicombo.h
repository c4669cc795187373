// The choice widgets of the lobby's pages: a combo box (a value picked from
// a list shown as a pop-up under the box or as an always-open list) and a
// toggle (a check box).
#pragma once

#include "frontend/core/base/vilist.h"
#include "frontend/ui/viguitext.h"

class VIGUIComboBox : public VIGUIText {
 public:
  VIGUIComboBox(const char* name, VIGUIPageWindow* renderer, bool listMode);
  ~VIGUIComboBox() override;

  void SetAction(const char* action);
  const char* GetAction() const { return mAction; }
  // A copy is appended; in list mode the first option becomes the value.
  void AddOption(const char* text);
  // Option n (from 0) becomes the selection and the value, when it exists.
  void SetValue(int n);
  // Every option goes; the value stays and no option is selected.
  void Clear();
  void SetPopupSize(int width, int height) {
    mPopupWidth = width;
    mPopupHeight = height;
  }
  int GetPopupWidth() const { return mPopupWidth; }
  int GetPopupHeight() const { return mPopupHeight; }
  int GetSelectedIndex() const { return mSelectedIndex; }
  int GetFirstVisible() const { return mFirstVisible; }
  int GetVisibleRows() const { return mVisibleRows; }
  void SetVisibleRows(int rows) { mVisibleRows = rows; }
  int GetOptionCount() const { return mOptions.Size(); }
  const char* GetOption(int n) const;
  bool IsPopupOpen() const { return mPopupOpen; }
  bool IsListMode() const { return mListMode; }

  void ModifySelection(int delta);
  void UpdateSelectedIndex();

  void Render(float) override;
  int OnKeyDown(int key) override;
  int OnKeyUp(int) override { return 0; }

 private:
  void scrollIntoView();
  void reportSelection();
  void takeHighlighted();

  VIList<char*> mOptions;
  int32_t mSelectedIndex = 0;
  int32_t mFirstVisible = 0;
  bool mPopupOpen;
  int32_t mPopupWidth = -1;
  int32_t mPopupHeight = 75;
  int32_t mVisibleRows = 1;
  bool mListMode;
  char* mAction = nullptr;
};

class VIGUIToggleButton : public VIGUIObject {
 public:
  VIGUIToggleButton(const char* name, VIGUIPageWindow* renderer);

  VIGUIToggleDataModel* GetToggleDataModel() const { return static_cast<VIGUIToggleDataModel*>(mDataModel); }
  virtual void SetToggleTexture(VIUITexId id) { mToggleTexture = id; }
  VIUITexId GetToggleTexture() const { return mToggleTexture; }

  void Render(float) override;
  int OnKeyDown(int key) override;

 private:
  VIUITexId mToggleTexture = 0;
};
