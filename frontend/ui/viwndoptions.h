// The options screen: a framed main menu leading to three pages of
// settings (game, interface, sound) and a save entry. Up and down move,
// left and right change the highlighted setting (volumes and the sound
// output are heard at once, the battle music chosen on the sound page
// plays as a preview), cross opens a page or asks to save, triangle or
// Escape goes back. Leaving the main menu without saving restores what
// the screen found when it opened; saving writes the options record to the
// memory card, with the memory-card prompt when the card is not ready.
//
// The record's bytes may come from a card: every index into a value list
// and every volume is clamped before it is shown or stepped.
#pragma once

#include <cstdint>

#include "frontend/core/sound/vibattlemusic.h"
#include "frontend/ui/viuiwindow.h"
#include "frontend/ui/viwnd.h"
#include "frontend/ui/viwndmessage.h"

class VIScene;

constexpr int kVIOnOffEntries = 2;
constexpr int kVIBattleMusicEntries = 10;
extern const unsigned short* sOnOffText[kVIOnOffEntries];
extern const unsigned short* sCameraTypeText[2];
extern const unsigned short* sCameraAxisText[2];
extern const unsigned short* sCompactKeyboardText[2];
extern const unsigned short* sSoundOutputText[2];
extern const unsigned short* sBattleMusicText[kVIBattleMusicEntries];

class VIWndOptions : public VIWnd {
 public:
  enum Page { kMainMenu = -1, kGamePage = 0, kInterfacePage = 1, kSoundPage = 2 };
  static constexpr int kSaveCountdown = 4;
  static constexpr unsigned kFeatureMoreMusic = 0x100;
  static constexpr unsigned kFeatureSwitchD = 0x200;
  static constexpr int kKeyEnter = 13;
  static constexpr int kKeyLeft = 17;
  static constexpr int kKeyRight = 18;
  static constexpr int kKeyUp = 19;
  static constexpr int kKeyDown = 20;
  static constexpr int kKeyEscape = 27;

  VIWndOptions() = default;
  ~VIWndOptions() override;

  int Init(VIScene* scene);
  void Free();

  void OnDrawSelf() override;
  void OnKeyUp(int key) override;
  void OnKeyDown(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

  int PageShown() const { return mPage; }
  int Row() const { return mRow; }
  int Setting() const { return mSetting; }
  int MenuSelection() const { return mMenuSelection; }
  int SaveCountdown() const { return mSaveCountdown; }
  int SaveFailed() const { return mSaveFailed; }
  int CardPromptShown() const { return mCardPromptShown; }
  // The working value of settings 8 to 11 (edited copies).
  int Copy(int setting) const;
  VIBattleMusic& BattleMusic() { return mBattleMusic; }
  VIWndMessage& Message() { return mMessage; }
  const VIUIWindow& MainFrame() const { return mMainFrame; }
  const VIUIWindow& PageFrame() const { return mPageFrame; }
  // The text a setting shows now (its value list's entry), or null for a
  // volume.
  const unsigned short* ValueText(int setting) const;

 private:
  void Prev();
  void Next();
  void Decrement();
  void Increment();
  // True when the save entry was chosen.
  bool Select();
  // True when the main menu was left.
  bool Back();
  int SaveAndExit();
  void DrawMainMenu();
  void DrawGameOptions();
  void DrawInterfaceOptions();
  void DrawSoundOptions();

  void open();
  void restore();
  void leave();
  void step(int direction);
  int lastRow() const;
  void drawRows(const int* settings, const int* labels, int rows, int hintRow);
  void fillLists();

  VIUIWindow mMainFrame;
  VIUIWindow mPageFrame;
  VIUIWindow mNoticeFrame;
  int32_t mPage = kMainMenu;
  int32_t mRow = 0;
  int32_t mSetting = -1;
  // The snapshot taken on opening.
  int32_t mSnapCameraType = 0;
  uint8_t mSnapCameraAxis = 0, mSnapBattleMusic = 0, mSnapOutput = 0;
  float mSnapVolume[2] = {1.0f, 1.0f};
  uint8_t mSnapCompact = 0;
  // Inverse of byte 146 (for the restore), inverses of 147 and 148, bytes
  // 149 and 151.
  uint8_t mCopies[6] = {};
  int32_t mMenuSelection = 0;
  int32_t mCardPromptShown = 0;
  int32_t mSaveCountdown = 0;
  int32_t mSaveFailed = 0;
  VIWnd* mCardPrompt = nullptr;
  int32_t mListsFilled = 0;
  VIBattleMusic mBattleMusic;
  VIWndMessage mMessage;
  unsigned short mLine[256] = {};
};
