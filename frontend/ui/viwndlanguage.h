// The language chooser: a framed window showing one of English, French and
// German between pulsing arrows. Left and right step through them; cross
// (or Enter) confirms, after which the screen stays blank for a second, the
// choice goes into the options record, the word list is read again in the
// new language and the window lets go of the focus.
#pragma once

#include <cstdint>

#include "frontend/ui/viuiwindow.h"
#include "frontend/ui/viwnd.h"

constexpr int kVILanguageChoices = 3;
// The names shown, 8-bit in the front end's code page.
extern const char* sLanguageText[kVILanguageChoices];

class VIWndLanguage : public VIWnd {
 public:
  // Draws from a confirmation to the change.
  static constexpr int kCountdown = 60;
  static constexpr int kWordTitle = 1614;
  static constexpr int kWordHint = 212;
  static constexpr int kSoundStep = 11;
  static constexpr int kSoundConfirm = 15;
  // Keyboard keys besides the pad's.
  static constexpr int kKeyEnter = 13;
  static constexpr int kKeyLeft = 17;
  static constexpr int kKeyRight = 18;

  // The options record's language byte of a choice (1 English, 2 French,
  // 3 German), the choice a byte opens on, and the word lists' language.
  static int ByteOfChoice(int choice) { return choice + 1; }
  static int ChoiceOfByte(int byte);
  static int LanguageOfChoice(int choice);

  int Init();
  void Free() {}
  void OnDrawSelf() override;
  void OnKeyUp(int key) override;
  void OnKeyDown(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

  int Selection() const { return mSelection; }
  int Countdown() const { return mCountdown; }
  const VIUIWindow& Frame() const { return mFrame; }

 private:
  void step(int by);

  VIUIWindow mFrame;
  int32_t mSelection = 0;
  int32_t mCountdown = 0;
};
