// The prompt box: a framed window with a title, a wrapped message and no,
// one or two buttons. Its owner adds it as a child, fills it with Setup,
// shows it and gives it the focus; the box then takes the pad's left, right
// and cross, and on cross hides itself and tells its parent which button
// was chosen (MESSAGE_CLOSE with the selection). Every consequence of the
// choice is the owner's.
#pragma once

#include <cstdint>

#include "frontend/core/math/vivect.h"
#include "frontend/ui/viuiwindow.h"
#include "frontend/ui/viwnd.h"

// Sent to the box's parent when the user confirms: p1 the selection.
constexpr int MESSAGE_CLOSE = 307;

enum VIMESSAGEPROMPT : int32_t {
  VIMESSAGEPROMPT_OK = 0,         // one button across the box
  VIMESSAGEPROMPT_OK_CANCEL = 1,  // two buttons, the right one preselected
  VIMESSAGEPROMPT_YES_NO = 2,     // two buttons, the right one preselected
};

class VIWndMessage : public VIWnd {
 public:
  static constexpr int kTitleChars = 32;   // the terminator included
  static constexpr int kTextChars = 256;
  static constexpr int kButtonChars = 64;
  // Words of the button labels.
  static constexpr int kWordOk = 786;
  static constexpr int kWordCancel = 753;
  static constexpr int kWordYes = 21;
  static constexpr int kWordNo = 22;
  // UI sounds.
  static constexpr int kSoundStep = 11;
  static constexpr int kSoundPress = 13;
  static constexpr int kSoundBack = 8;

  VIWndMessage() = default;
  ~VIWndMessage() override = default;

  int Init();
  void Free() {}
  // Fills the box and lays its frame out for the message; it neither opens
  // the frame nor shows the box. Over-long texts are cut.
  void Setup(const unsigned short* title, const unsigned short* text, VIMESSAGEPROMPT prompt,
             const VIVect2I& position, int width);
  void Setup(const char* title, const unsigned short* text, VIMESSAGEPROMPT prompt, const VIVect2I& position,
             int width);
  void Setup(const char* title, const char* text, VIMESSAGEPROMPT prompt, const VIVect2I& position, int width);
  int Selection() const { return mSelection; }
  // The label decorated with the pulsing pointers when selected.
  const unsigned short* PromptText(const unsigned short* label, int selected);

  void OnDrawSelf() override;
  void OnKeyUp(int key) override;
  void OnKeyDown(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

  const VIUIWindow& Frame() const { return mFrame; }
  const unsigned short* Title() const { return mTitle; }
  const unsigned short* Text() const { return mText; }
  int Rows() const { return mRows; }
  int Width() const { return mWidth; }
  VIMESSAGEPROMPT Prompt() const { return mPrompt; }

 private:
  void button(int word, int x, int width, int selected);

  VIUIWindow mFrame;
  unsigned short mTitle[kTitleChars] = {};
  unsigned short mText[kTextChars] = {};
  int32_t mSelection = 0;
  VIVect2I mPosition;
  int32_t mWidth = 0;
  int32_t mRows = 0;
  VIMESSAGEPROMPT mPrompt = VIMESSAGEPROMPT_OK;
  unsigned short mButtonText[kButtonChars] = {};
};
