// The NPC dialogue: talking to a creature swoops the camera to it, fades in a
// box with its name, types each line while its voice plays and the creature
// talks with lip sync, scrolls the text page by page and offers answers whose
// script actions and next nodes steer the talk; the last answer fades the box
// out, swoops back and may open the shop or change the level.
//
// Every change of state travels as a message on the dialogue channel, so every
// console of a network game shows the same dialogue at the same frame; the run
// and draw tasks read this console's controller and send what it pressed.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/ui/dialognode.h"

class Creature;
struct _texture;

// Message opcodes of the dialogue channel.
enum : uint8_t { kDlgMsgStart = 0, kDlgMsgAdvance = 1, kDlgMsgCursor = 2, kDlgMsgEnd = 3, kDlgMsgSwoopBack = 4 };
constexpr int kDlgNameChars = 127;      // a dialogue's name, without its NUL
constexpr int kDlgShownOptions = 10;    // answers offered at a time
constexpr int kDlgLineChars = 1021;     // a line's text in the box
constexpr int kDlgTextBodyChars = 1024; // the box text, 16-bit characters

// Configuration and script-set flags shared with the rest of the game.
extern int32_t DLG_ShowDialogText;     // 0: voice only, no text in the box
extern int32_t DLG_SwoopMode;
extern int32_t DLG_StartWithSwoopDone;
extern int32_t DLG_FireUpShopOnExit;
extern char DLG_NewWorld[64];
extern int32_t subtitlesOn;            // cut-scene subtitles shown

// The box text and its typewriter, exposed for tests and the draw task.
extern unsigned short textBody[kDlgTextBodyChars];
extern int32_t textBodyLen;

void DLG_Init();
void DLG_InitNet();
// Sends the start message when the talking player is local and no dialogue
// runs. `nodes` is the caller's copy; the message names the dialogue instead
// (every console resolves "%s.dbin" in its own level lump).
void DLG_StartDialog(const char* name, const DlgPacket* nodes, int swoopMode, int swoopSideCheck);
void DLG_Clear();
int DLG_Active();
Creature* DLG_GetDialogCreature();
short DLG_GetPlayerYaw(Point3 from);
int DLG_SetMutex();
int DLG_CheckMutex();
void DLG_ForceMutexRelease();
bool DLG_WaitingAt(int node);
void setExtraParams(Creature* creature, const char* lumpName);
void resetTextBody();
inline int lineToY(int line) { return 18 * line + 295; }

// The channel's handler (every console, the sender's own included).
void dialogMsgCallback(unsigned char* data, int length);
// Builds a start message into out (room bytes); its length, or 0 when the
// name does not fit. The node address field is always 0.
int dlgBuildStartMessage(uint8_t* out, int room, const char* name, int talkingPlayer, int swoopMode,
                         int sideCheck, Point3 cameraPos, short yaw, short pitch);

// The running dialogue's state, for the draw task, the tests and the probes.
struct DialogView {
  int dlgPos = -1;       // the node spoken
  int realDlgPos = -1;   // the node as of the last run step
  int optionCount = 0;
  int optTbl[kDlgShownOptions] = {};
  int optionLinePos[kDlgShownOptions] = {};
  int optionIndex = 0, nextIndex = 0;
  float cursorTween = 1.0f;
  bool letterAtATime = false, textPageDone = false, showMore = false, showOptions = false;
  bool optionsShowing = false, flaredIn = false, flaredOut = false, sentEndMsg = false;
  int scrollY = 0, scrollTarget = 0, scrollEnd = 0;
  int textBodyChars = 0;
  int swooping = 0;
  bool sceneTransitionOK = false, waitForSound = false;
  int nameChars = 0;
  unsigned short dlgName[128] = {};
  int cursorY = 0;  // where the draw task put the cursor last
};
const DialogView& dialogView();
// The node being spoken, null while no dialogue runs.
extern const DlgPacket* curDlg;
// The box's texture (null until DLG_Init finds it).
extern _texture* boxTex;
// The run and draw tasks (engine tasks "Dialog Demon Run" and "Dialog Demon
// Draw").
void runDialog();
void drawDialog();
// One step of the typewriter: lays the box text out as the draw task does,
// with nothing shown, and reveals one more character until the page is full.
void dlgTypewriterStep();
// Types the box text afresh from its first character.
void dlgRestartTypewriter();
