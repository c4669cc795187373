// The memory-card prompt: before the front end goes online it needs a
// usable card in the first slot. The prompt checks the card and, while it
// is missing, unformatted or unusable, explains the problem through a
// numbered series of screens and lets the user retry, format, prepare the
// card or go on without it.
//
// One instance serves the whole program (McErrWnd). An owner window opens
// it with McErr: the prompt asks the owner to take it as a child and to
// give it the focus, runs on the owner's frames and keys, and reports its
// result with MCERR_DONE after MCERR_REM_CHILD. Results: 1 the card is
// ready, 3 the user goes on without a card, 0 the user closed the prompt
// otherwise; an owner may close it itself with 10. A synchronous form
// (McErrSyncSet, McErrSyncIdle) runs the same screens without a window
// tree, reading a pad itself.
#pragma once

#include <cstdint>

#include "frontend/core/math/vivect.h"
#include "frontend/ee_support_dll/viglobalee.h"
#include "frontend/ui/viuiwindow.h"
#include "frontend/ui/viwnd.h"

// Messages the prompt sends its owner: p1 the prompt (4352, 4354, 4356),
// the result (4358).
constexpr int MCERR_ADD_CHILD = 4352;
constexpr int MCERR_REM_CHILD = 4354;
constexpr int MCERR_SET_FOCUS = 4356;
constexpr int MCERR_DONE = 4358;

// 1 after a memory-card error that stops the lobby (set by the lobby's
// users of the card); 0 at start.
extern int32_t mcerror;
// 1 while the prompt is up, in either form; 0 at start.
extern int32_t mcerring;

class VIWndMcErr : public VIWnd {
 public:
  enum Action { kDraw = 0, kKeyPress = 3, kKeyRelease = 4 };
  static constexpr int kFirstScreen = 4;
  static constexpr int kLastScreen = 64;
  // Free units the prepared card needs, and what the preparation reserves.
  static constexpr int kNeededUnits = 3000;
  static constexpr int kPadUnits = 2996;
  static constexpr const char* kSessionFile = "session.id";

  VIWndMcErr() = default;
  ~VIWndMcErr() override = default;

  int Init();
  void Free() {}

  void OnDrawSelf() override;
  void OnKeyUp(int key) override;
  void OnKeyDown(int key) override;
  void OnMessage(VIWnd* from, int message, intptr_t p1, intptr_t p2) override;

  int ProcessScreen(int action, int param1, int param2);
  void GotoScreen(int screen);
  void ExitMcErr(int result);
  void DrawPrompt(int row, const unsigned short* left, const unsigned short* right);

  // Opening in either form (see the header's comment).
  int Open(VIWnd* owner, const VIVect2I& position, int initialScreen);
  void SetMode(int mode) { mMode = mode; }
  void SyncSet(const VIVect2I& position, int initialScreen);
  int SyncIdle(VIPad* pad);

  int Screen() const { return mScreen; }
  int Selection() const { return mSelection; }
  int Ticks() const { return mTicks; }
  int Mode() const { return mMode; }
  int Result() const { return mResult; }
  VIWnd* Owner() const { return mOwner; }
  const VIUIWindow& Frame() const { return mFrame; }
  // The progress shown on the preparing screen.
  float Progress() const { return mProgress; }

 private:
  void applyAliases();
  void drawScreen(int screen);
  void onDraw(int screen);
  void onCross(int screen);

  VIUIWindow mFrame;
  int32_t mSelection = 0;
  int32_t mScreen = 0;
  int32_t mTicks = 0;
  VIVect2I mPosition;
  VIWnd* mOwner = nullptr;
  int32_t mMode = 0;
  int32_t mResult = 0;
  VIConsolePad mLastPad{};
  float mProgress = 0.0f;
  unsigned short mText[512] = {};
};

// What every owner does with the prompt's requests: adds it as a child,
// gives it the focus, and remembers it in `leaving` when it asks to go (it
// asks while its own draw runs, so the owner detaches it at its next draw,
// McErrDetach). True when the message was one of those three.
bool McErrOwnerMessage(VIWnd* owner, VIWnd* from, int message, VIWnd*& leaving);
void McErrDetach(VIWnd* owner, VIWnd*& leaving);

int McErr(VIWnd* owner, const VIVect2I& position, int initialScreen);
void McErrSetMode(int mode);
VIWndMcErr* McErrWnd();
void McErrSyncSet(const VIVect2I& position, int initialScreen);
int McErrSyncIdle(VIPad* pad);

void VISetMcSessionId(unsigned long id);
unsigned long VIGetMcSessionId();
int VIIsMcSameSession();
