/*
 * Shows the options menu with its three pages of settings, and saves or undoes the changes. Keys
 * move a cursor or step a setting; the draw decides which setting the cursor stands for, plays the
 * music preview and runs the save countdown. Settings 0 to 7 change the options record at once and
 * are undone from a snapshot taken when the focus arrives; 8 to 11 change mCopies and reach the
 * record when the user answers yes to saving. The countdown then ends in SaveAndExit, which calls
 * up the card prompt if the card is not ready.
 */
#include "frontend/ui/viwndoptions.h"

#include <algorithm>
#include <cmath>

#include "frontend/core/sound/visounddevice.h"
#include "frontend/core/base/vistring.h"
#include "frontend/ee_support_dll/vimemcard.h"
#include "frontend/game/vigameoptions.h"
#include "frontend/game/viklv.h"
#include "frontend/ui/viui.h"
#include "frontend/ui/viwndmcerr.h"

const unsigned short* sOnOffText[kVIOnOffEntries] = {};
const unsigned short* sCameraTypeText[2] = {};
const unsigned short* sCameraAxisText[2] = {};
const unsigned short* sCompactKeyboardText[2] = {};
const unsigned short* sSoundOutputText[2] = {};
const unsigned short* sBattleMusicText[kVIBattleMusicEntries] = {};

namespace {

constexpr int kSoundBack = 8;
constexpr int kSoundRefused = 9;
constexpr int kSoundStep = 11;
constexpr int kWordTitle = 788;
constexpr int kWordSaveTitle = 1633;
constexpr int kWordSaveQuestion = 1634;
constexpr int kWordSaving = 1615;
constexpr int kWordSaveFailed = 1616;
constexpr int kWordNext = 750;
constexpr int kWordChoose = 212;
constexpr int kWordCancel = 753;
constexpr int kMenuWords[4] = {773, 778, 800, 482};
// "Auto Attack" has no word of its own.
constexpr int kLabelAutoAttack = -1;

const unsigned short kEmpty[] = {0};
const unsigned short kAutoAttack[] = {'A', 'u', 't', 'o', ' ', 'A', 't', 't', 'a', 'c', 'k', 0};
const unsigned short kOk[] = {'|', 'q', 'O', 'k', '|', 'w', 0};

unsigned features() { return VIGetFeatureFlags(); }
int musicChoices() { return features() & VIWndOptions::kFeatureMoreMusic ? 10 : 3; }

// A volume as the screen treats it: NaN and values outside 0 to 1 as
// their clamp (NaN as silence).
float volumeOf(float v) { return std::isnan(v) ? 0.0f : std::min(std::max(v, 0.0f), 1.0f); }

int clampIndex(int value, int entries) { return value < 0 ? 0 : value >= entries ? entries - 1 : value; }

const unsigned short* entry(const unsigned short* const* list, int index) {
  return list[index] ? list[index] : kEmpty;
}

}  // namespace

// The prompt outlives this screen, and mMessage is a member destroyed before the VIWnd base, so
// both leave the child list first.
VIWndOptions::~VIWndOptions() {
  RemoveChild(McErrWnd());
  RemoveChild(&mMessage);
}

int VIWndOptions::Init(VIScene* scene) {
  mMenuSelection = 0;
  mListsFilled = 0;
  mBattleMusic.Init(scene);
  mBattleMusic.SetFadeStep(0.02f);
  RemoveChild(McErrWnd());
  mCardPrompt = nullptr;
  mMessage.Init();
  mMessage.SetVisible(false);
  AddChild(&mMessage);
  return 0;
}

void VIWndOptions::Free() {
  RemoveChild(&mMessage);
  mMessage.Free();
  RemoveChild(McErrWnd());
  mCardPrompt = nullptr;
  mBattleMusic.Free();
}

// Without a VIUI the flag stays 0 and the next draw tries again. Once filled, the word pointers
// are kept until Init clears the flag. Music entries beyond musicChoices are null, which entry()
// shows as empty text.
void VIWndOptions::fillLists() {
  VIUI* ui = UI();
  if (!ui) return;
  auto two = [&](const unsigned short** list, int a, int b) {
    list[0] = ui->GetWord(a);
    list[1] = ui->GetWord(b);
  };
  two(sOnOffText, 552, 551);
  two(sCameraTypeText, 805, 68);
  two(sCameraAxisText, 784, 779);
  two(sCompactKeyboardText, 802, 755);
  two(sSoundOutputText, 781, 804);
  constexpr int kMusic[kVIBattleMusicEntries] = {517, 795, 796, 797, 798, 799, 1576, 1577, 1578, 1630};
  for (int i = 0; i < kVIBattleMusicEntries; ++i) sBattleMusicText[i] = i < musicChoices() ? ui->GetWord(kMusic[i]) : nullptr;
  mListsFilled = 1;
}

// Settings 8 to 11 sit in mCopies[1] to mCopies[4]; element 0 is the snapshot of switchA, whose
// edits go to the record directly.
int VIWndOptions::Copy(int setting) const {
  switch (setting) {
    case 8:
      return mCopies[1];
    case 9:
      return mCopies[2];
    case 10:
      return mCopies[3];
    case 11:
      return mCopies[4];
    default:
      return 0;
  }
}

const unsigned short* VIWndOptions::ValueText(int setting) const {
  const VIGameOptions& o = *VIGetGameOptions();
  switch (setting) {
    case 0:
      return entry(sCameraTypeText, clampIndex(o.cameraType, 2));
    case 1:
      return entry(sCameraAxisText, clampIndex(o.cameraAxis, 2));
    case 2:
      return entry(sBattleMusicText, clampIndex(o.battleMusic, musicChoices()));
    case 5:
      return entry(sSoundOutputText, clampIndex(o.soundOutput, 2));
    case 6:
      return entry(sCompactKeyboardText, clampIndex(o.compactKeyboard, 2));
    case 7:
      return entry(sOnOffText, o.switchA != 0 ? 0 : 1);
    case 8:
    case 9:
    case 10:
    case 11:
      return entry(sOnOffText, clampIndex(Copy(setting), 2));
    default:
      return nullptr;
  }
}

// Takes the state that restore goes back to, so it must not run again while edits are under way.
// The first three copies are inverted to serve as indexes into the on/off list: a switch that is
// set gives 0. The last two are copied as they stand.
void VIWndOptions::open() {
  mMainFrame.Close(true);
  mMainFrame.Init(UI(), VIVect2I(0, 0), VIVect2I(320, 280), 300, 7, 0);
  mMainFrame.Open(false);
  if (UI()) mMainFrame.SetTitle(UI()->GetWord(kWordTitle));
  mMessage.SetVisible(false);
  const VIGameOptions& o = *VIGetGameOptions();
  mSnapCameraType = o.cameraType;
  mSnapCameraAxis = o.cameraAxis;
  mSnapBattleMusic = o.battleMusic;
  mSnapOutput = o.soundOutput;
  mSnapVolume[0] = o.volume[0];
  mSnapVolume[1] = o.volume[1];
  mSnapCompact = o.compactKeyboard;
  mCopies[0] = o.switchA ? 0 : 1;
  mCopies[1] = o.switchB ? 0 : 1;
  mCopies[2] = o.switchC ? 0 : 1;
  mCopies[3] = o.autoAttack;
  mCopies[4] = o.switchD;
  mSetting = -1;
  mMenuSelection = 0;
  mPage = kMainMenu;
  mCardPromptShown = mSaveCountdown = mSaveFailed = 0;
  // When the prompt's result made this screen hide, no draw may have detached the prompt since, so
  // opening does it too.
  McErrDetach(this, mCardPrompt);
}

void VIWndOptions::restore() {
  VIGameOptions& o = *VIGetGameOptions();
  o.cameraType = static_cast<uint8_t>(mSnapCameraType);
  o.cameraAxis = mSnapCameraAxis;
  o.battleMusic = mSnapBattleMusic;
  o.soundOutput = mSnapOutput;
  o.compactKeyboard = mSnapCompact;
  o.volume[0] = mSnapVolume[0];
  o.volume[1] = mSnapVolume[1];
  o.switchA = mCopies[0] ? 0 : 1;
  // The device needs its volumes and output mode set again, because step applied those changes to
  // it as they were made.
  if (VISoundDevice* device = mBattleMusic.Device()) {
    device->SetSoundClassVolume(VISOUNDCLASS_EFFECT, volumeOf(o.volume[0]));
    device->SetSoundClassVolume(VISOUNDCLASS_MUSIC, volumeOf(o.volume[1]));
    device->SetOutputMode(o.soundOutput != 0 ? 1 : 0);
  }
}

void VIWndOptions::leave() {
  SetVisible(false);
  SetFocus(GetParent(), true);
}

// Rows count from 0 and must agree with the row counts the page draws pass to drawRows: three rows
// on the game page give 2.
int VIWndOptions::lastRow() const {
  switch (mPage) {
    case kGamePage:
      return 2;
    case kInterfacePage:
      // The fifth row exists only with its switch.
      return features() & kFeatureSwitchD ? 4 : 3;
    case kSoundPage:
      return 3;
    default:
      return 3;
  }
}

void VIWndOptions::Prev() {
  // The menu and the pages keep separate cursors, so going back finds the menu where it was left.
  // The cursor stops at the ends rather than wrapping.
  int& at = mPage == kMainMenu ? mMenuSelection : mRow;
  if (at <= 0) {
    if (UI()) UI()->SoundPlay(kSoundRefused);
    return;
  }
  --at;
  if (UI()) UI()->SoundPlay(kSoundStep);
  mMainFrame.ResetTickPulse();
}

void VIWndOptions::Next() {
  int& at = mPage == kMainMenu ? mMenuSelection : mRow;
  if (at >= lastRow()) {
    if (UI()) UI()->SoundPlay(kSoundRefused);
    return;
  }
  ++at;
  if (UI()) UI()->SoundPlay(kSoundStep);
  mMainFrame.ResetTickPulse();
}

void VIWndOptions::step(int direction) {
  if (mPage == kMainMenu) return;
  VIGameOptions& o = *VIGetGameOptions();
  VIUI* ui = UI();
  VISoundDevice* device = mBattleMusic.Device();
  // A byte other than 1 becomes 1, so two-way settings ignore the direction and a stray value is
  // in range after one step.
  auto toggle = [](uint8_t& v) { v = v == 1 ? 0 : 1; };
  switch (mSetting) {
    case 0: {
      uint8_t v = o.cameraType;
      toggle(v);
      o.cameraType = v;
      break;
    }
    case 1:
      toggle(o.cameraAxis);
      break;
    case 5:
      toggle(o.soundOutput);
      if (device) device->SetOutputMode(o.soundOutput != 0 ? 1 : 0);
      break;
    case 6:
      toggle(o.compactKeyboard);
      break;
    case 7:
      toggle(o.switchA);
      break;
    case 8:
    case 9:
    case 10:
    case 11:
      toggle(mCopies[mSetting - 7]);
      break;
    case 2: {
      const int n = musicChoices();
      // Adding n keeps the sum from going negative, since % would keep the sign: with three
      // choices, stepping left from 0 gives (0 + 3 - 1) % 3 = 2.
      o.battleMusic = static_cast<uint8_t>((clampIndex(o.battleMusic, n) + n + direction) % n);
      break;
    }
    case 3:
    case 4: {
      float& v = o.volume[mSetting - 3];
      v = volumeOf(v);
      const bool moves = direction < 0 ? v > 0.0f : v < 1.0f;
      if (moves) v = volumeOf(v + 0.1f * static_cast<float>(direction));
      if (ui) ui->SoundPlay(moves ? kSoundStep : kSoundRefused);
      if (device) device->SetSoundClassVolume(mSetting == 3 ? VISOUNDCLASS_EFFECT : VISOUNDCLASS_MUSIC, v);
      // Steps of 0.1 gather rounding errors, so a value within 0.05 of the end it moves towards is
      // set to that end. A tiny remainder above 0 would otherwise let the next press count as a
      // move. The return skips the step sound, as this case has played its own.
      for (float& each : o.volume) {
        each = volumeOf(each);
        if (direction < 0 && each < 0.05f) each = 0.0f;
        if (direction > 0 && each > 0.95f) each = 1.0f;
      }
      return;
    }
    default:
      return;
  }
  if (ui) ui->SoundPlay(kSoundStep);
}

void VIWndOptions::Decrement() { step(-1); }
void VIWndOptions::Increment() { step(1); }

bool VIWndOptions::Select() {
  VIUI* ui = UI();
  if (mPage != kMainMenu) {
    if (ui) ui->SoundPlay(kSoundRefused);
    return false;
  }
  if (ui) ui->SoundPlay(kSoundBack);
  mRow = 0;
  if (mMenuSelection == 3) return true;
  // The page number is the menu index, so the page constants have to follow the order of
  // kMenuWords. A page is three rows taller than its settings: three settings need six, for a row
  // above, the settings, a gap and the hint.
  mPage = mMenuSelection;
  const int rows = mPage == kGamePage ? 6 : mPage == kInterfacePage ? (features() & kFeatureSwitchD ? 8 : 7) : 7;
  mPageFrame.Close(true);
  mPageFrame.Init(ui, VIVect2I(0, 0), mMainFrame.Centre(), 440, rows, 0);
  mPageFrame.Open(false);
  mPageFrame.SetTitle("");
  return false;
}

// True means the menu itself is being left, and OnKeyDown then undoes the changes; from a page it
// returns to the menu and keeps them.
bool VIWndOptions::Back() {
  if (UI()) UI()->SoundPlay(kSoundBack);
  if (mPage != kMainMenu) {
    mPage = kMainMenu;
    return false;
  }
  return true;
}

int VIWndOptions::SaveAndExit() {
  if (VIMemCardStatus(nullptr) != 0) {
    // Set before McErr, whose messages reach this window during the call; while it is set, keys
    // are ignored and the draw leaves the prompt attached.
    mCardPromptShown = 1;
    McErr(this, mMainFrame.Centre(), 4);
    McErrSetMode(1);
    return -1;
  }
  if (VIGetGameOptions()->Save() >= 0) {
    leave();
    return 0;
  }
  mSaveFailed = 1;
  return -1;
}

void VIWndOptions::OnKeyUp(int) {}

void VIWndOptions::OnKeyDown(int key) {
  // While the notice counts down or the card prompt is up, keys must not alter what is about to be
  // saved. After a failed save, cross or Enter takes the notice away and other keys do nothing.
  if (mCardPromptShown || mSaveCountdown) return;
  if (mSaveFailed) {
    if (key == kKeyEnter || key == VIKEY_CROSS) mSaveFailed = mSaveCountdown = 0;
    return;
  }
  switch (key) {
    case VIKEY_DPAD_UP:
    case kKeyUp:
      Prev();
      break;
    case VIKEY_DPAD_DOWN:
    case kKeyDown:
      Next();
      break;
    case VIKEY_DPAD_LEFT:
    case kKeyLeft:
      Decrement();
      break;
    case VIKEY_DPAD_RIGHT:
    case kKeyRight:
      Increment();
      break;
    case VIKEY_CROSS:
    case kKeyEnter:
      if (Select()) {
        const unsigned short* title = UI() ? UI()->GetWord(kWordSaveTitle) : nullptr;
        const unsigned short* text = UI() ? UI()->GetWord(kWordSaveQuestion) : nullptr;
        mMessage.Setup(title ? title : kEmpty, text ? text : kEmpty, VIMESSAGEPROMPT_YES_NO, mMainFrame.Centre(), 300);
        mMessage.SetVisible(true);
        SetFocus(&mMessage, true);
      }
      break;
    case VIKEY_TRIANGLE:
    case kKeyEscape:
      if (Back()) {
        restore();
        leave();
      }
      break;
    default:
      break;
  }
}

void VIWndOptions::OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) {
  VIWndMcErr* prompt = McErrWnd();
  if (McErrOwnerMessage(this, from, message, mCardPrompt)) {
    // Recorded from its arrival: the draw detaches it once it is no longer shown.
    if (message == MCERR_ADD_CHILD) mCardPrompt = prompt;
    return;
  }
  switch (message) {
    case VIWND_CHANGEFOCUS:
      // Focus coming back from the card prompt or the question box must not reopen the screen:
      // open would take the edited values as its snapshot, and leaving could no longer undo them.
      if (p2 == VIWndParam(this) && p1 != VIWndParam(prompt) && p1 != VIWndParam(&mMessage)) open();
      if (p1 == VIWndParam(this) && p2 != VIWndParam(prompt)) mBattleMusic.Unload();
      return;
    case MESSAGE_CLOSE:
      SetFocus(this, true);
      // Selection 0 is yes. The writing itself waits for the countdown, so that the saving notice
      // is seen; no leaves the screen open with its edits.
      if (from == &mMessage && p1 == 0) {
        VIGameOptions& o = *VIGetGameOptions();
        o.switchB = mCopies[1] ? 0 : 1;
        o.switchC = mCopies[2] ? 0 : 1;
        o.autoAttack = mCopies[3];
        o.switchD = mCopies[4];
        mSaveCountdown = kSaveCountdown;
      }
      return;
    case 259:
      return;
    case MCERR_DONE:
      SetFocus(this, true);
      mCardPromptShown = 0;
      // 0 leaves the screen without a save, 1 starts the countdown again so that SaveAndExit
      // retries with the ready card, and another result keeps the screen open.
      if (p1 == 0)
        leave();
      else if (p1 == 1)
        mSaveCountdown = kSaveCountdown;
      return;
    default:
      VIWnd::OnMessage(from, message, p1, p2);
      return;
  }
}

// The settings and labels arrays run in parallel, with entry r drawn on frame row r + 1. The
// volumes, 3 and 4, get a slider; the rest show ValueText in a box. OnDrawSelf has already tested
// UI().
void VIWndOptions::drawRows(const int* settings, const int* labels, int rows, int hintRow) {
  const int w = mPageFrame.Width();
  mPageFrame.Draw();
  const VIGameOptions& o = *VIGetGameOptions();
  for (int r = 0; r < rows; ++r) {
    const bool lit = r == mRow;
    const unsigned short* label =
        labels[r] == kLabelAutoAttack ? kAutoAttack : (UI()->GetWord(labels[r]) ? UI()->GetWord(labels[r]) : kEmpty);
    mPageFrame.TextBox(label, 40, r + 1, w - 80, 1, lit ? VIUICOLOR_DARKBLUE : VIUICOLOR_BLACK, 0);
    if (lit) mPageFrame.TickR(36, r + 1, true);
    const int s = settings[r];
    if (s == 3 || s == 4) {
      mPageFrame.DrawHScroll(w - 180, r + 1, 140, volumeOf(o.volume[s - 3]), lit ? VIUIWindow::kSideArrows : 0);
    } else {
      mPageFrame.DrawFrame(w - 176, r + 1, 132, 1,
                           lit ? VIUIWindow::kNoBottomMargin | VIUIWindow::kSideArrows : VIUIWindow::kNoBottomMargin);
      mPageFrame.TextBox(ValueText(s), w - 176, r + 1, 132, 1, VIUICOLOR_BLACK, VIUIWindow::kTextCentred);
    }
  }
  const unsigned short* next = UI()->GetWord(kWordNext);
  VIString::snprintf16(mLine, sizeof mLine, "|t %S", next ? next : kEmpty);
  mPageFrame.Text(mLine, 40, hintRow, VIUICOLOR_BLACK, 0);
}

void VIWndOptions::DrawMainMenu() {
  mSetting = -1;
  mMainFrame.Draw();
  const int w = mMainFrame.Width();
  for (int i = 0; i < 4; ++i) {
    const unsigned short* word = UI()->GetWord(kMenuWords[i]);
    if (!word) word = kEmpty;
    if (i == mMenuSelection)
      VIString::snprintf16(mLine, sizeof mLine, "|q%S|w", word);
    else
      VIString::strcpy16(mLine, sizeof mLine, word);
    mMainFrame.TextBox(mLine, 40, i + 1, w - 80, 1, i == mMenuSelection ? VIUICOLOR_DARKBLUE : VIUICOLOR_BLACK,
                       VIUIWindow::kTextCentred);
  }
  const unsigned short* choose = UI()->GetWord(kWordChoose);
  const unsigned short* cancel = UI()->GetWord(kWordCancel);
  VIString::snprintf16(mLine, sizeof mLine, "|x %S   |t %S", choose ? choose : kEmpty, cancel ? cancel : kEmpty);
  mMainFrame.Text(mLine, 40, 6, VIUICOLOR_BLACK, 0);
}

void VIWndOptions::DrawGameOptions() {
  static constexpr int kSettings[] = {8, 9, 7};
  static constexpr int kLabels[] = {738, 739, 759};
  mSetting = kSettings[clampIndex(mRow, 3)];
  drawRows(kSettings, kLabels, 3, 5);
}

void VIWndOptions::DrawInterfaceOptions() {
  static constexpr int kSettings[] = {10, 0, 1, 6, 11};
  static constexpr int kLabels[] = {kLabelAutoAttack, 747, 752, 794, 1604};
  const bool switchD = features() & kFeatureSwitchD;
  const int rows = switchD ? 5 : 4;
  mSetting = kSettings[clampIndex(mRow, rows)];
  drawRows(kSettings, kLabels, rows, switchD ? 7 : 6);
}

void VIWndOptions::DrawSoundOptions() {
  static constexpr int kSettings[] = {2, 3, 4, 5};
  static constexpr int kLabels[] = {751, 772, 782, 801};
  mSetting = kSettings[clampIndex(mRow, 4)];
  drawRows(kSettings, kLabels, 4, 6);
}

void VIWndOptions::OnDrawSelf() {
  // The prompt may ask to leave during its own draw, so it is detached here, after MCERR_DONE has
  // cleared the flag.
  if (!mCardPromptShown) McErrDetach(this, mCardPrompt);
  if (!mListsFilled) fillLists();
  if (GetFocus() != this) mMainFrame.ResetTickPulse();
  const VIGameOptions& o = *VIGetGameOptions();
  if (mPage == kSoundPage) {
    // With the longer list, choices 0 to 8 play a piece and the last, 9, stops the music. This
    // runs ahead of the UI test below, so the music is still processed when nothing can be drawn.
    const int choice = clampIndex(o.battleMusic, musicChoices());
    if (!(features() & kFeatureMoreMusic))
      mBattleMusic.Play(choice == mBattleMusic.Piece() ? -1 : choice);
    else if (choice < 9)
      mBattleMusic.Play(choice);
    else
      mBattleMusic.Stop(false);
  } else {
    mBattleMusic.StopNow();
  }
  mBattleMusic.Process();
  VIUI* ui = UI();
  if (!ui || !mMainFrame.Initialised()) return;
  ui->Begin2D();
  // The menu comes first: it sets mSetting to -1, and the page drawn over it then sets its own. In
  // the other order left and right would have no effect.
  DrawMainMenu();
  if (mPage == kGamePage) DrawGameOptions();
  if (mPage == kInterfacePage) DrawInterfaceOptions();
  if (mPage == kSoundPage) DrawSoundOptions();
  if (mSaveCountdown) {
    // The save runs in the draw that takes the count to 0, after that draw's notice. SaveAndExit
    // then leaves, calls up the card prompt or sets mSaveFailed, which the next draw shows.
    --mSaveCountdown;
    mNoticeFrame.Init(ui, VIVect2I(0, 0), mMainFrame.Centre(), 400, 3, 0);
    mNoticeFrame.Open(true);
    mNoticeFrame.Draw();
    mNoticeFrame.TextBox(ui->GetWord(kWordSaving), 40, 0, 400 - 80, 3, VIUICOLOR_BLACK, VIUIWindow::kTextCentred);
    if (mSaveCountdown == 0) SaveAndExit();
  } else if (mSaveFailed) {
    mNoticeFrame.Init(ui, VIVect2I(0, 0), mMainFrame.Centre(), 440, 6, 0);
    mNoticeFrame.Open(true);
    mNoticeFrame.Draw();
    mNoticeFrame.TextBox(ui->GetWord(kWordSaveFailed), 40, 0, 440 - 80, 4, VIUICOLOR_BLACK, VIUIWindow::kTextCentred);
    mNoticeFrame.TextBox(kOk, 40, 5, 440 - 80, 1, VIUICOLOR_BLACK, VIUIWindow::kTextCentred);
  }
  ui->End2D();
}
