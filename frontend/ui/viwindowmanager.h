// The per-frame driver of the window tree: turns keyboard and pad changes
// into key calls on the focus window, then draws the tree from its root.
#pragma once

#include "frontend/ee_support_dll/viglobalee.h"
#include "frontend/ui/viwnd.h"

class VIKeyboard;

class VIWindowManager : public VIWnd {
 public:
  VIWindowManager() = default;
  ~VIWindowManager() override;

  // Either may be null: that source then gives no input.
  int Init(VIPad* pad, VIKeyboard* keyboard);
  void Free() {}

  VIWnd* Root() const { return mRoot; }
  void SetRoot(VIWnd* root) { mRoot = root; }

  // One frame's input and drawing; 1 when a focus window exists afterwards.
  int Update();

 private:
  VIWnd* mRoot = nullptr;
  VIPad* mPad = nullptr;
  VIKeyboard* mKeyboard = nullptr;
  VIConsolePad mPrevPad{};
};
