// A lobby page: the widgets of one page file drawn in depth order, a
// selection grid that decides which widget has the keys, a pulsing marker
// over the selected widget and the named values the lobby reads and
// writes; and the dialog, a page of its own kind for the lobby's messages.
#pragma once

#include "frontend/core/base/vilist.h"
#include "frontend/ui/viguicombo.h"
#include "frontend/ui/viuiwindow.h"

class VIGUISelectionGrid {
 public:
  // Grids larger than this are refused.
  static constexpr int kMaxCells = 64;

  VIGUISelectionGrid() = default;
  virtual ~VIGUISelectionGrid();
  VIGUISelectionGrid(const VIGUISelectionGrid&) = delete;
  VIGUISelectionGrid& operator=(const VIGUISelectionGrid&) = delete;

  // columns x rows empty cells; false (and no cells) for a size outside 0 to
  // kMaxCells or when the storage cannot be had.
  bool Init(int columns, int rows);
  void AddObject(VIGUIObject* widget, int column, int row);
  void SelectObject(const char* name);
  VIGUIObject* GetSelectedObject() const;
  // 0 the selection moved, 1 a direction key left it, 2 any other key.
  int HandleKeyPress(int key);

  int Columns() const { return mColumns; }
  int Rows() const { return mRows; }
  int CurrentColumn() const { return mColumn; }
  int CurrentRow() const { return mRow; }
  VIGUIObject* Cell(int column, int row) const;
  void SetCurrent(int column, int row) {
    mColumn = column;
    mRow = row;
  }

 private:
  void freeCells();

  int32_t mColumns = 0;
  int32_t mRows = 0;
  int32_t mColumn = 0;
  int32_t mRow = 0;
  VIGUIObject*** mCells = nullptr;
};

class VIGUIPage {
 public:
  static constexpr int kNameBytes = 64;

  VIGUIPage();
  explicit VIGUIPage(const char* name);
  virtual ~VIGUIPage();
  VIGUIPage(const VIGUIPage&) = delete;
  VIGUIPage& operator=(const VIGUIPage&) = delete;

  virtual void OnKeyUp(int key);
  virtual void OnKeyDown(int key);
  virtual int OnMessage(VIWnd* from, int message, int p1, int p2);

  // false when the grid could not be made.
  bool Init(VIGUIPageWindow* renderer, int columns, int rows);
  const char* GetName() const { return mName; }
  void SetName(const char* name);
  VIGUIPageWindow* GetRenderer() const { return mRenderer; }

  // The marker follows the selected widget; a marker it had is deleted.
  void SetSelector(VIGUIObject* marker);
  VIGUIObject* GetSelector() const { return mSelector; }
  void SetSelectorX(short x) { mSelectorX = x; }
  void SetSelectorY(short y) { mSelectorY = y; }
  short GetSelectorX() const { return mSelectorX; }
  short GetSelectorY() const { return mSelectorY; }
  float GetSelectorAlpha() const { return mSelectorAlpha; }
  float GetSelectorAlphaStep() const { return mSelectorAlphaStep; }

  void AddGUIObject(VIGUIObject* widget);
  void AddGUIObject(VIGUIObject* widget, int column, int row);
  VIGUIObject* GetObjectByName(const char* name) const;
  void SelectObject(const char* name);
  VIGUISelectionGrid& Grid() { return mGrid; }
  int GetObjectCount() const { return mObjects.Size(); }
  // The n-th widget in draw order.
  VIGUIObject* GetObject(int n) const;

  const char* GetStringValue(const char* name) const;
  void SetStringValue(const char* name, const char* value, bool ellipses);
  void SetStringValue(const char* name, const unsigned short* value, bool ellipses);
  bool GetBoolValue(const char* name) const;
  void SetBoolValue(const char* name, bool state);
  void ClearComboValues(const char* name);
  void AddComboValue(const char* name, const char* value);
  void SetLabelTextColor(const char* name, VIColor32F colour);

  virtual void Render();

 protected:
  void InternalInit();
  VIUI* ui() const { return mRenderer ? VIWnd::UI() : nullptr; }

  char mName[kNameBytes] = {};
  VIList<VIGUIObject*> mObjects;
  VIGUISelectionGrid mGrid;
  VIGUIPageWindow* mRenderer = nullptr;
  VIGUIObject* mSelector = nullptr;
  short mSelectorX = -1, mSelectorY = -1;
  float mSelectorAlpha = 1.0f;
  float mSelectorAlphaStep = 0.03f;
};

// Copies a text with every formatting directive ("%d", "%s", "%n", ...)
// left out and "%%" as "%": what a formatter given only empty texts shows,
// without reading any argument.
void VIGUIDropDirectives(unsigned short* dst, int size, const unsigned short* src);

class VIGUIDialog : public VIGUIPage {
 public:
  static constexpr int kTextChars = 1024;
  static constexpr int kActionBytes = 1024;
  static constexpr int kShownLines = 7;

  VIGUIDialog();
  ~VIGUIDialog() override;

  void OnKeyUp(int) override {}
  void OnKeyDown(int key) override;
  int OnMessage(VIWnd*, int, int, int) override { return 0; }

  bool Init(VIGUIPageWindow* renderer, int columns, int rows);
  void SetText(const unsigned short* text, bool busy);
  void SetText(const char* text, bool busy);
  void SetText(int word, bool busy);
  void Show(const char* title, const char* action);
  void Show(const unsigned short* title, const char* action);
  void Hide();
  bool IsOpen() const { return mWindow.IsOpening() || mWindow.IsOpen(); }
  void Lock() { mLocked = true; }
  void UnLock() { mLocked = false; }
  bool IsLocked() const { return mLocked; }

  void Render() override;

  const unsigned short* GetText() const { return mText; }
  const char* GetAction() const { return mAction; }
  int GetLineCount() const { return mLineCount; }
  int GetFirstLine() const { return mFirstLine; }
  bool IsBusy() const { return mBusy; }
  int GetDotsCounter() const { return mDotsCounter; }
  VIUIWindow& Window() { return mWindow; }
  // The text as the dialog shows it this frame (dots, directives left out).
  void ShownText(unsigned short* out, int size) const;
  // The scroll bar's position: -1 (none) for texts of kShownLines or fewer.
  float ScrollPosition() const;

 private:
  VIUIWindow mWindow;
  unsigned short mText[kTextChars] = {};
  char mAction[kActionBytes] = {};
  bool mLocked = false;
  int32_t mLineCount = 0;
  int32_t mFirstLine = 0;
  bool mBusy = false;
  int32_t mDotsCounter = 0;
};
