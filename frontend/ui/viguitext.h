// Text fields (a label, or a value edited with the on-screen keyboard) and
// buttons (open the next page, report an action) of the lobby's pages.
#pragma once

#include "frontend/ui/viguiobject.h"

enum VIGUITextAlignment : int32_t {
  VIGUIALIGN_LEFT = 0,
  VIGUIALIGN_CENTER = 1,
};

class VIGUIText : public VIGUIObject {
 public:
  // Longest value taken back from the keyboard or drawn, in characters.
  static constexpr int kMaxValueChars = 1023;
  // The keyboard's limit for a field that names none.
  static constexpr int kDefaultMaxChars = 128;
  // The largest limit a page may ask for; larger ones are cut to it.
  static constexpr int kMaxCharsCap = 1024;

  VIGUIText(const char* name, VIGUIPageWindow* renderer);
  VIGUIText(const char* name, GUIType type, VIGUIPageWindow* renderer);
  ~VIGUIText() override;

  VIGUIStringDataModel* GetStringDataModel() const { return static_cast<VIGUIStringDataModel*>(mDataModel); }
  void SetTextColor(VIColor32F c) { mTextColor = c; }
  void SetRollColor(VIColor32F c) { mRollColor = c; }
  VIColor32F GetTextColor() const { return mTextColor; }
  VIColor32F GetRollColor() const { return mRollColor; }
  void SetAlignment(VIGUITextAlignment a) { mAlignment = a; }
  VIGUITextAlignment GetAlignment() const { return mAlignment; }
  void SetWrapMode(bool on) { mWrapMode = on; }
  bool GetWrapMode() const { return mWrapMode; }
  void SetPasswordMode(bool on) { mPasswordMode = on; }
  bool GetPasswordMode() const { return mPasswordMode; }
  void SetShadow(bool on) { mShadow = on; }
  bool GetShadow() const { return mShadow; }
  void SetEllipses(bool on) { mEllipses = on; }
  bool GetEllipses() const { return mEllipses; }
  int GetEllipsisCounter() const { return mEllipsisCounter; }
  void SetEditLabel(const char* label);
  const char* GetEditLabel() const { return mEditLabel.GetString(); }
  // Values below -1 are ignored; values above kMaxCharsCap are cut to it.
  void SetMaxChars(int n);
  int GetMaxChars() const { return mMaxChars; }
  // The limit the keyboard gets: max chars, or 128 below 1.
  int KeyboardLimit() const { return mMaxChars < 1 ? kDefaultMaxChars : mMaxChars; }

  // A VIMemAlloc'd copy of text cut at the end to fit maxWidth pixels (a
  // negative width: not cut); the caller frees it with VIMemFree.
  char* GetFittedString(const char* text, int maxWidth);

  void Render(float) override;
  int OnKeyUp(int) override { return 0; }
  int OnKeyDown(int key) override;
  int HandleEvent(VIWnd* from, int message, int p1, int p2) override;

  // The text a draw shows (fitted, masked, with its dots), for the tests
  // and the benchmark; empty without a value.
  int DrawnText(unsigned short* out, int size);

 protected:
  void drawValue();
  // Fitted, masked and dotted value in out; false when nothing is drawn.
  bool composeValue(unsigned short* out, int size, bool stepDots);
  // How many of text's characters fit in maxWidth (all when it is negative).
  int fittedLength(const char* text, int maxWidth);

 private:
  VIColor32F mTextColor{0, 0, 0, 1};
  // Blue stored as 200 as the page files' default; the GS clamps it.
  VIColor32F mRollColor{0, 0, 200.0f, 1};
  VIGUITextAlignment mAlignment = VIGUIALIGN_LEFT;
  bool mWrapMode = false;
  bool mPasswordMode = false;
  int32_t mMaxChars = -1;
  bool mShadow = true;
  VIGUIStringDataModel mEditLabel;
  bool mEllipses = false;
  int32_t mEllipsisCounter = 0;
};

class VIGUIButton : public VIGUIText {
 public:
  VIGUIButton(const char* name, VIGUIPageWindow* renderer);
  ~VIGUIButton() override;

  void SetNextPage(const char* page);
  void SetAction(const char* action);
  const char* GetNextPage() const { return mNextPage; }
  const char* GetAction() const { return mAction; }

  int OnKeyDown(int key) override;
  int OnKeyUp(int) override { return 0; }

 private:
  char* mNextPage = nullptr;
  char* mAction = nullptr;
};

// A VIMemAlloc'd copy of text (null for null); shared by the widgets.
char* VIGUIStrDup(const char* text);
