#include "frontend/ui/viwindowmanager.h"

#include <cstring>

#include "gamecore/net/vikeyboard.h"

VIWindowManager::~VIWindowManager() = default;

int VIWindowManager::Init(VIPad* pad, VIKeyboard* keyboard) {
  mPad = pad;
  mKeyboard = keyboard;
  std::memset(&mPrevPad, 0, sizeof mPrevPad);
  return 0;
}

int VIWindowManager::Update() {
  // Without a focus nothing is read, so a change made meanwhile is still a
  // change when a window next holds the focus.
  if (mFocus) {
    if (mKeyboard) {
      VIConsoleKey key{};
      if (mKeyboard->Read(key) == 1) {
        if (key.down)
          mFocus->OnKeyDown(key.code);
        else
          mFocus->OnKeyUp(key.code);
      }
    }
    if (mPad) {
      VIConsolePad now{};
      if (mPad->Read(now)) {
        for (int n = 0; n < VIKEY_PAD_COUNT; ++n) {
          const bool down = now.value[n] != 0.0f;
          if (down == (mPrevPad.value[n] != 0.0f)) continue;
          // An earlier key's handler may have moved the focus.
          VIWnd* focus = mFocus;
          if (!focus) continue;
          if (down)
            focus->OnKeyDown(VIKEY_PAD_FIRST + n);
          else
            focus->OnKeyUp(VIKEY_PAD_FIRST + n);
        }
        std::memcpy(&mPrevPad, &now, sizeof mPrevPad);
      }
    }
  }
  if (mRoot && mRoot->GetVisible()) mRoot->OnDraw();
  return mFocus ? 1 : 0;
}
