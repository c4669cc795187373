// The window tree of the front end's screens: every screen is a VIWnd that
// draws itself and then its visible children, takes keys while it holds the
// one system-wide focus, and passes keys and messages it does not handle on
// to its parent.
#pragma once

#include <cstdint>

#include "frontend/core/base/vimap.h"

class VIUI;

// Sent to the old and the new focus window when the focus moves with
// notification: p1 the old focus window, p2 the new one (0 for none).
constexpr int VIWND_CHANGEFOCUS = 295;

// Pad key codes: 128 + the index of the value in the pad record.
constexpr int VIKEY_PAD_FIRST = 128;
constexpr int VIKEY_PAD_COUNT = 20;
enum VIPadKey {
  VIKEY_RSTICK_X = 128,
  VIKEY_RSTICK_Y = 129,
  VIKEY_LSTICK_X = 130,
  VIKEY_LSTICK_Y = 131,
  VIKEY_TRIANGLE = 132,
  VIKEY_SQUARE = 133,
  VIKEY_CROSS = 134,
  VIKEY_CIRCLE = 135,
  VIKEY_DPAD_LEFT = 136,
  VIKEY_DPAD_RIGHT = 137,
  VIKEY_DPAD_UP = 138,
  VIKEY_DPAD_DOWN = 139,
  VIKEY_L1 = 140,
  VIKEY_L2 = 141,
  VIKEY_R1 = 142,
  VIKEY_R2 = 143,
  VIKEY_START = 144,
  VIKEY_SELECT = 145,
  VIKEY_L3 = 146,
  VIKEY_R3 = 147,
};

// A window pointer carried in a message parameter, and back.
inline intptr_t VIWndParam(const void* wnd) { return reinterpret_cast<intptr_t>(wnd); }

class VIWnd {
 public:
  VIWnd();
  // Deletes every child still attached, in set order.
  virtual ~VIWnd();
  VIWnd(const VIWnd&) = delete;
  VIWnd& operator=(const VIWnd&) = delete;

  virtual void OnDraw();
  virtual void OnDrawSelf();
  virtual void OnKeyUp(int key);
  virtual void OnKeyDown(int key);
  // p1 and p2 may carry window pointers, hence their width.
  virtual void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2);

  void AddChild(VIWnd* child);
  void RemoveChild(VIWnd* child);
  void SetAppPtr(void* app) { mAppPtr = app; }
  void* GetAppPtr() const { return mAppPtr; }
  VIWnd* GetParent() const { return mParent; }
  void SetVisible(bool visible) { mVisible = visible ? 1 : 0; }
  int GetVisible() const { return mVisible; }
  int GetChildCount() const { return mChildren.Size(); }

  static VIUI* UI() { return mUI; }
  static VIWnd* GetFocus() { return mFocus; }
  void SetFocus(VIWnd* window, bool notify);

  static VIWnd* mFocus;
  static VIUI* mUI;

 protected:
  VISet<VIWnd*> mChildren;
  VIWnd* mParent = nullptr;
  void* mAppPtr = nullptr;
  int32_t mVisible = 1;
};

void VISetWindowUI(VIUI* ui);

// The memory-card prompt: while mcErrOn is non-zero every notified focus
// change lands on sWndMcErr instead of the window it was aimed at.
extern int32_t mcErrOn;
extern VIWnd* sWndMcErr;
