/*
 * Runs the memory-card prompt as a table of numbered screens with a small state machine over them.
 * A draw, from the window tree or from SyncIdle, counts mTicks, lays out the current screen from
 * kScreens and then lets onDraw do the card work due at that tick; a cross press goes to onCross.
 * Both move on through GotoScreen or end through ExitMcErr, which messages the owner or, without
 * one, leaves the result for SyncIdle. One instance holds the state, and it does nothing until
 * Open or SyncSet has chosen a screen.
 */
#include "frontend/ui/viwndmcerr.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "frontend/core/base/viimage.h"
#include "frontend/core/base/vistring.h"
#include "frontend/core/base/vitimer.h"
#include "frontend/ee_support_dll/vimemcard.h"
#include "frontend/game/vigameoptions.h"
#include "frontend/ui/viui.h"
#include "platform/log.h"

int32_t mcerror = 0;
int32_t mcerring = 0;

namespace {

unsigned long sSessionId = 0;

enum Join { kOne, kSpaced, kParagraphs };

// How a screen is laid out: its text's words and how they are joined, the
// wrap and frame widths, the rows after the text, whether it opens at once,
// its buttons (0 none) and which one it preselects.
struct ScreenLayout {
  int screen;
  int words[3];
  Join join;
  int wrap, width;
  int extraRows;
  bool openAtOnce;
  int left, right;
  int preselect;  // -1 none, 0 left, 1 right
};

// A screen missing here draws nothing and takes no keys, so a new one needs a row as well as a
// number from kFirstScreen to kLastScreen. Words 21, 22, 786 and 753 label the same buttons as in
// VIWndMessage: yes, no, OK and cancel.
constexpr ScreenLayout kScreens[] = {
    {4, {951}, kOne, 460, 500, 0, true, 0, 0, -1},
    {10, {962}, kOne, 510, 550, 2, true, 786, 0, -1},
    {11, {963}, kOne, 510, 550, 2, true, 786, 0, -1},
    {12, {1611, 1613}, kSpaced, 510, 550, 2, true, 21, 22, 1},
    {15, {955}, kOne, 510, 550, 2, true, 969, 896, 1},
    {16, {970}, kOne, 510, 550, 2, true, 969, 896, 1},
    {17, {1612, 1613}, kSpaced, 510, 550, 2, true, 21, 22, 1},
    {20, {1626, 957}, kParagraphs, 430, 470, 2, false, 786, 0, -1},
    {25, {961}, kOne, 510, 550, 2, false, 786, 0, -1},
    {30, {951}, kOne, 460, 500, 0, false, 0, 0, -1},
    {50, {964}, kOne, 310, 350, 2, false, 786, 0, -1},
    {52, {959}, kOne, 540, 580, 0, false, 0, 0, -1},
    {54, {958}, kOne, 310, 350, 2, false, 786, 0, -1},
    {60, {960}, kOne, 510, 550, 2, false, 786, 753, 0},
    {61, {974, 956, 967}, kParagraphs, 510, 550, 2, false, 21, 22, 0},
    {62, {968}, kOne, 510, 550, 1, false, 0, 0, -1},
    {63, {973, 965}, kParagraphs, 510, 550, 2, false, 786, 0, -1},
    {64, {949}, kOne, 450, 490, 2, false, 896, 753, 0},
};

const ScreenLayout* layoutOf(int screen) {
  for (const ScreenLayout& l : kScreens)
    if (l.screen == screen) return &l;
  return nullptr;
}

const unsigned short kEmpty[] = {0};
const unsigned short kSelectedOpen[] = {'|', 'q', 0};
const unsigned short kSelectedClose[] = {'|', 'w', 0};

int cardStatus(int* freeUnits = nullptr) { return VIMemCardStatus(freeUnits); }

}  // namespace

// The prompt is built on first use in a visit of the front end; the focus
// redirection of the window tree points at it from then on. What it takes
// while it runs comes from the front end's storage, which the game takes
// back when the visit ends: the prompt goes at the visit's end and is built
// afresh in the next.
namespace {

alignas(VIWndMcErr) unsigned char sPromptStorage[sizeof(VIWndMcErr)];
VIWndMcErr* sPrompt = nullptr;

// Parent and focus are let go before the destructor runs, since either would otherwise keep
// pointing at a destroyed window. The storage is static, so the destructor is called by hand and
// nothing is deleted.
void releasePrompt() {
  if (!sPrompt) return;
  if (VIWnd* parent = sPrompt->GetParent()) parent->RemoveChild(sPrompt);
  if (VIWnd::GetFocus() == sPrompt) VIWnd::mFocus = nullptr;
  sPrompt->~VIWndMcErr();
  sPrompt = nullptr;
  sWndMcErr = nullptr;
}
VIDestructorEntry promptAtVisitEnd(&releasePrompt);

}  // namespace

VIWndMcErr* McErrWnd() {
  if (!sPrompt) sPrompt = new (sPromptStorage) VIWndMcErr;
  sWndMcErr = sPrompt;
  return sPrompt;
}

int VIWndMcErr::Init() {
  mSelection = 0;
  return 0;
}

// Clears the mode, so McErrSetMode takes effect only when called after McErr. Screen 4 reads the
// mode at its fortieth draw, which leaves time for that.
int VIWndMcErr::Open(VIWnd* owner, const VIVect2I& position, int initialScreen) {
  hostPrintf("VIWndMcErr::McErr(screen = %d)\n", initialScreen);
  mScreen = initialScreen;
  mOwner = owner;
  mPosition = position;
  mMode = 0;
  mcerring = 1;
  if (owner) {
    owner->OnMessage(this, MCERR_ADD_CHILD, VIWndParam(this), 0);
    mcErrOn = 1;
    owner->OnMessage(this, MCERR_SET_FOCUS, VIWndParam(this), 0);
    mcErrOn = 0;
  }
  GotoScreen(initialScreen);
  return 0;
}

// With no owner, ExitMcErr stores the result in mResult instead of sending messages. Because
// mLastPad is cleared, a button already held now counts as a press at the first SyncIdle.
void VIWndMcErr::SyncSet(const VIVect2I& position, int initialScreen) {
  hostPrintf("VIWndMcErr::McErrSyncSet(screen = %d)\n", initialScreen);
  mPosition = position;
  mOwner = nullptr;
  mResult = 0;
  mcerring = 1;
  GotoScreen(initialScreen);
  mLastPad = VIConsolePad{};
}

// One call is one frame: it draws, then turns the differences between this pad reading and the
// last into presses and releases. When a read fails mLastPad stays, so the change is noticed at
// the next good reading.
int VIWndMcErr::SyncIdle(VIPad* pad) {
  applyAliases();
  ProcessScreen(kDraw, 0, 0);
  VIConsolePad now{};
  if (pad && pad->Read(now) == 1) {
    for (int i = 0; i < VIKEY_PAD_COUNT; ++i) {
      const bool down = now.value[i] != 0.0f;
      if (down == (mLastPad.value[i] != 0.0f)) continue;
      ProcessScreen(down ? kKeyPress : kKeyRelease, VIKEY_PAD_FIRST + i, 0);
    }
    mLastPad = now;
  }
  return mResult;
}

// mTicks goes to 0 and ProcessScreen raises it before use, so a new screen's first draw sees 1.
// The selection starts at the left button; a screen that preselects the right one gets it at that
// draw.
void VIWndMcErr::GotoScreen(int screen) {
  hostPrintf("VIWndMcErr::GotoScreen %d\n", screen);
  mScreen = screen;
  mSelection = 0;
  mTicks = 0;
}

void VIWndMcErr::ExitMcErr(int result) {
  hostPrintf("VIWndMcErr::ExitMcErr(Rval = %d)\n", result);
  mcerring = 0;
  if (mOwner) {
    VIWnd* owner = mOwner;
    owner->OnMessage(this, MCERR_REM_CHILD, 0, 0);
    owner->OnMessage(this, MCERR_DONE, result, 0);
  } else {
    mResult = result;
  }
}

// Screens 10 and 11 are ways in: the next draw swaps them for 15 and 50. mTicks needs no reset,
// because GotoScreen has just cleared it.
void VIWndMcErr::applyAliases() {
  // A key press between entering these and the next draw still sees them.
  if (mScreen == 10) mScreen = 15;
  if (mScreen == 11) mScreen = 50;
}

void VIWndMcErr::OnDrawSelf() {
  applyAliases();
  ProcessScreen(kDraw, 0, 0);
}

void VIWndMcErr::OnKeyDown(int key) { ProcessScreen(kKeyPress, key, 0); }
void VIWndMcErr::OnKeyUp(int key) { ProcessScreen(kKeyRelease, key, 0); }

void VIWndMcErr::OnMessage(VIWnd*, int message, intptr_t p1, intptr_t p2) {
  hostPrintf("VIWndMcErr::OnMessage(%d)\n", message);
  if (message != VIWND_CHANGEFOCUS) return;
  if (p2 == VIWndParam(this)) {
    mFrame.Close(true);
    mFrame.Init(UI(), VIVect2I(0, 0), VIVect2I(320, 246), 380, 7, 0);
    mFrame.Open(false);
    hostPrintf("VIWndMcErr::OnMessage VIWND_CHANGEFOCUS Gained new focus\n");
  } else if (p1 == VIWndParam(this)) {
    hostPrintf("VIWndMcErr::OnMessage VIWND_CHANGEFOCUS Lost focus\n");
  }
}

// The check against the table comes first, so the code below may use layoutOf's result without a
// null test. Releases are dropped, and left and right matter only on a screen with a right button.
int VIWndMcErr::ProcessScreen(int action, int param1, int) {
  if (mScreen < kFirstScreen || mScreen > kLastScreen || !layoutOf(mScreen)) return 0;
  if (action == kDraw) {
    // Kept because onDraw may change mScreen; this draw still shows the screen it began with.
    const int screen = mScreen;
    ++mTicks;
    const ScreenLayout* l = layoutOf(screen);
    if (mTicks == 1 && l->preselect == 1) mSelection = 1;
    drawScreen(screen);
    onDraw(screen);
    return 0;
  }
  if (action != kKeyPress) return 0;
  const ScreenLayout* l = layoutOf(mScreen);
  if (l->right != 0) {
    if (param1 == VIKEY_DPAD_LEFT) {
      mSelection = 0;
      return 0;
    }
    if (param1 == VIKEY_DPAD_RIGHT) {
      mSelection = 1;
      return 0;
    }
  }
  if (param1 == VIKEY_CROSS) onCross(mScreen);
  return 0;
}

void VIWndMcErr::drawScreen(int screen) {
  const ScreenLayout* l = layoutOf(screen);
  VIUI* ui = UI();
  if (!ui) return;
  const unsigned short* w[3];
  for (int i = 0; i < 3; ++i) {
    const unsigned short* word = l->words[i] ? ui->GetWord(l->words[i]) : nullptr;
    w[i] = word ? word : kEmpty;
  }
  if (l->join == kOne) {
    VIString::strcpy16(mText, sizeof mText, w[0]);
  } else if (l->join == kSpaced) {
    VIString::snprintf16(mText, sizeof mText, "%S %S", w[0], w[1]);
  } else if (l->words[2]) {
    VIString::snprintf16(mText, sizeof mText, "%S\n\n%S\n\n%S", w[0], w[1], w[2]);
  } else {
    VIString::snprintf16(mText, sizeof mText, "%S\n\n%S", w[0], w[1]);
  }
  const int lines = mFrame.CountLines(mText, l->wrap);
  mFrame.Init(ui, VIVect2I(0, 0), mPosition, l->width, lines + l->extraRows, 0);
  if (l->openAtOnce) mFrame.Open(true);
  ui->Begin2D();
  mFrame.Draw();
  mFrame.TextBox(mText, 20, 0, l->width - 40, lines, VIUICOLOR_BLACK, VIUIWindow::kTextCentred);
  if (screen == 62) {
    // The bar follows the draw count, not the card: empty through tick 5, about 0.11 at tick 6,
    // 0.55 at tick 267 and full from tick 534 on, even if the card is still busy.
    mProgress = mTicks < 6 ? 0.0f
                           : std::min(std::max(static_cast<float>(mTicks) / 534.0f, 0.0f), 1.0f) * 0.9f +
                                 0.099999994f;
    mFrame.DrawProgress(40, lines, l->width - 80, mProgress);
  }
  if (l->left != 0) {
    const unsigned short* left = ui->GetWord(l->left);
    const unsigned short* right = l->right ? ui->GetWord(l->right) : nullptr;
    DrawPrompt(lines, left ? left : kEmpty, l->right ? (right ? right : kEmpty) : nullptr);
  }
  ui->End2D();
}

// Boxes are 400 wide and start 200 left of the point they centre on. At a width of 550, two
// buttons centre on 183 and 366, so the left box starts at -17. A single button centres on 275 and
// is drawn as selected whatever mSelection holds.
void VIWndMcErr::DrawPrompt(int row, const unsigned short* left, const unsigned short* right) {
  const int w = mFrame.Width();
  unsigned short label[256];
  auto button = [&](const unsigned short* text, int x, bool selected) {
    if (selected) {
      VIString::strcpy16(label, sizeof label, kSelectedOpen);
      VIString::strcat16(label, sizeof label, text);
      VIString::strcat16(label, sizeof label, kSelectedClose);
    } else {
      VIString::strcpy16(label, sizeof label, text);
    }
    mFrame.TextBox(label, x, row, 400, 1, selected ? VIUICOLOR_DARKBLUE : VIUICOLOR_BLACK,
                   VIUIWindow::kTextCentred);
  };
  if (!right) {
    button(left, w / 2 - 200, true);
    return;
  }
  button(left, w / 3 - 200, mSelection == 0);
  button(right, 2 * (w / 3) - 200, mSelection == 1);
}

// Testing mTicks for equality makes a screen's card check run once after the screen is entered,
// and the draws before it give time to read the text. Screen 62 is the one that goes on polling.
void VIWndMcErr::onDraw(int screen) {
  switch (screen) {
    case 4:
      if (mTicks == 40) {
        // Mode 1 swaps the screens for a failed check: 12 or 17, which offer a retry or an end
        // with 0, in place of 10 or 11.
        const int status = cardStatus();
        if (status == 0 || status == 3)
          ExitMcErr(1);
        else if (status == 1 || status == 5)
          GotoScreen(mMode == 1 ? 12 : 10);
        else
          GotoScreen(mMode == 1 ? 17 : 11);
      }
      break;
    case 30:
      if (mTicks == 75) {
        int freeUnits = 0;
        const int status = cardStatus(&freeUnits);
        if (status == 0 || status == 3) {
          // A card already prepared goes straight to 63; otherwise the free units decide: 2999
          // leads to 60, 3000 to the question on 61.
          if (VIMemCardIsPrepared() == 1)
            GotoScreen(63);
          else
            GotoScreen(freeUnits < kNeededUnits ? 60 : 61);
        } else if (status == 1 || status == 5) {
          GotoScreen(20);
        } else {
          hostPrintf("NOT FORMATTED\n");
          GotoScreen(50);
        }
      }
      break;
    case 52:
      if (mTicks == 10) {
        if (VIMemCardFormat() == 0)
          ExitMcErr(1);
        else
          GotoScreen(54);
      }
      break;
    case 62:
      // Tick 5 checks the card again, as it may have changed since screen 61, and starts the
      // reservation; from tick 6 on the draws poll it. A failure here changes the screen, so the
      // polling is not reached.
      if (mTicks == 5) {
        int freeUnits = 0;
        if (cardStatus(&freeUnits) != 0) {
          GotoScreen(64);
        } else if (freeUnits < kNeededUnits) {
          GotoScreen(60);
        } else if (VIMemCardPrepare(-1) != 0 || VIMemCardPadAsync(kPadUnits) != 0) {
          GotoScreen(64);
        }
      } else if (mTicks > 5) {
        const int idle = VIMemCardAsyncIdle();
        if (idle == 1) {
          hostPrintf("FINISHED: %d\n", idle);
          // The marker goes out after the reservation has finished, and the options only after the
          // marker, so a failure at either step leads to 64 rather than 63.
          const bool marker = VIMemCardWriteFile(VIMemCardProductId(), kVIMemCardMarker, 8) == 0;
          const bool options = marker && VIGetGameOptions()->Save() >= 0;
          GotoScreen(marker && options ? 63 : 64);
        } else if (idle == -1) {
          GotoScreen(64);
        }
      }
      break;
    case 63:
      if (mTicks == 1) {
        int freeUnits = 0;
        if (cardStatus(&freeUnits) != 0) {
          GotoScreen(64);
          break;
        }
        const unsigned long id = static_cast<unsigned long>(VITimer::GetTime()) + static_cast<unsigned long>(freeUnits);
        VISetMcSessionId(id);
        hostPrintf("Writing session key (%ld) to memory card.\n", static_cast<long>(id));
        uint8_t bytes[8];
        // Stores the id lowest byte first: 0x1234 becomes 34 12 and six zero bytes. Widening to 64
        // bits keeps shifts up to 56 defined where unsigned long has 32 bits.
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(id) >> (8 * i));
        if (VIMemCardWriteFile(kSessionFile, bytes, 8) != 0) GotoScreen(64);
      }
      break;
    default:
      break;
  }
}

void VIWndMcErr::onCross(int screen) {
  // The screens listed choose without the card's status, so they skip the query. For the others
  // the status is read afresh at the press, not taken from the last check.
  const int status = screen == 12 || screen == 17 || screen == 15 || screen == 16 || screen == 50 ||
                             screen == 20 || screen == 25
                         ? 0
                         : cardStatus();
  switch (screen) {
    case 10:
      GotoScreen(status == 1 || status == 5 ? 15 : 4);
      break;
    case 11:
      if (status == 2 || status == 4)
        GotoScreen(16);
      else if (status == 0 || status == 3)
        ExitMcErr(1);
      else
        GotoScreen(4);
      break;
    case 12:
    case 17:
      if (mSelection == 1)
        GotoScreen(4);
      else
        ExitMcErr(0);
      break;
    case 15:
    case 16:
      if (mSelection == 1)
        GotoScreen(4);
      else
        ExitMcErr(3);
      break;
    case 50:
      ExitMcErr(0);
      break;
    case 20:
    case 25:
      GotoScreen(30);
      break;
    case 54:
      GotoScreen(status == 1 ? 20 : 30);
      break;
    case 60:
      if (mSelection == 1)
        GotoScreen(20);
      else
        GotoScreen(status == 1 ? 20 : 30);
      break;
    case 61:
      // The left button starts preparing only if the card still reports 0; otherwise the check on
      // screen 30 runs again.
      if (mSelection == 1)
        GotoScreen(20);
      else
        GotoScreen(status == 0 ? 62 : 30);
      break;
    case 63:
      // A press counts from the second draw on, when the first draw has written the session file;
      // a failed write has moved to 64 by then.
      if (mTicks >= 2) ExitMcErr(1);
      break;
    case 64:
      if (mSelection == 1)
        GotoScreen(20);
      else if (status == 1)
        GotoScreen(20);
      else if (status == 0)
        GotoScreen(62);
      else
        GotoScreen(30);
      break;
    default:
      break;
  }
}

bool McErrOwnerMessage(VIWnd* owner, VIWnd* from, int message, VIWnd*& leaving) {
  switch (message) {
    case MCERR_ADD_CHILD:
      owner->AddChild(from);
      return true;
    case MCERR_REM_CHILD:
      leaving = from;
      return true;
    case MCERR_SET_FOCUS:
      owner->SetFocus(from, true);
      return true;
    default:
      return false;
  }
}

void McErrDetach(VIWnd* owner, VIWnd*& leaving) {
  if (!leaving) return;
  owner->RemoveChild(leaving);
  leaving = nullptr;
}

int McErr(VIWnd* owner, const VIVect2I& position, int initialScreen) {
  return McErrWnd()->Open(owner, position, initialScreen);
}

void McErrSetMode(int mode) { McErrWnd()->SetMode(mode); }
void McErrSyncSet(const VIVect2I& position, int initialScreen) { McErrWnd()->SyncSet(position, initialScreen); }
int McErrSyncIdle(VIPad* pad) { return McErrWnd()->SyncIdle(pad); }

void VISetMcSessionId(unsigned long id) { sSessionId = id; }
unsigned long VIGetMcSessionId() { return sSessionId; }
int VIIsMcSameSession() { return 1; }

namespace {

void resetPromptFlags() { mcerror = mcerring = 0; }
VIConstructorEntry promptFlagsAtEntry(&resetPromptFlags);

}  // namespace
