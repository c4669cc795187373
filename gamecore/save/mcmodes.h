// The card daemon: all card work of the game runs as one mode at a time (the
// start-up check, saving, loading, saving the configuration), each a step
// function called once a frame that first lets the card check pick a card,
// then for saves and loads the slot browser, and then walks a small state
// machine of queued card commands behind a fade, a progress bar and a final
// message. The game starts a mode with a request and then only watches
// whether the card is busy.
#pragma once

#include <cstdint>

#include "gamecore/kernel/text.h"
#include "gamecore/save/mcasync.h"

// Modes (asyncMode).
enum : int {
  kMcIdle = -1,
  kMcConfigure = 0,
  kMcSaveGame = 2,
  kMcLoadGame = 3,
  kMcSaveConfig = 4,
  kMcSaveConfigSilent = 5,
  kMcGoodCard = 6,
  kMcChangePlayers = 7,
};

constexpr int kMcCardGlyph = 137;      // the memory-card symbol of the game's fonts
constexpr int kMcProgressBar = 402;    // the progress bar's full length in pixels
constexpr int kMcCoolOff = 15;         // frames the browsers stay closed after an error or a save
constexpr int kMcConfigMessageFrames = 180;
constexpr int kMcPauseStack = 5;
constexpr int kMcShownChars = 128;
// A safe save writes the image to this file of the folder first and renames
// it over the slot; it is not a slot (no "slot" in its name).
constexpr const char* kMcTempFileName = "DIVERU-74018_new";

extern int asyncMode, oldAsyncMode, syncState;
extern int ranConfig, ranBrowser;
extern int errorCondition;
extern int actionCoolOff;
extern int delayCount;
extern int flareAlpha, flareDelta;
extern float progress;
extern int whichPad;
extern uint8_t MC_KickProtect;       // a card write is under way: a network kick does not abort it
extern uint8_t MC_SavingOrLoading;   // a save or load is writing or restoring
extern uint8_t MC_LastModeSuccessfulFlag;
extern uint8_t MC_FrontEndImport;    // the players come from the title's import
extern int frontEndWasRunning, fullLaunchOK;
extern char localSlotFileName[32];
extern mcDirEntry quickLoadStamp, undoQuickLoadStamp;
extern uint8_t pauseStack[kMcPauseStack];
extern int pauseStackPos;
extern uint8_t* localBuffer;

// ---- requests ----
void MC_SaveGameBrowser(int pad);
void MC_LoadGameBrowser(int pad, int fullLaunch);
void MC_SaveConfig();
void MC_SaveConfigSilent(int flags, int endGame);
void MC_Configure();
// Asks for the start-up card check (mode 0); the game loop ends when it is done.
void MC_StartUpCheck();

// ---- queries and control ----
bool MC_Busy();
int MC_GetAsyncMode();
bool MC_LastModeSuccessful();
void MC_Kick();
void MC_Reset();
void MC_NewGame(int keepAct);
void MC_GetReadyForMainMenu();
// Applies the change-players screen's decisions at a level change; acts only
// in mode 7 (gamecore/save/mcchange.cpp).
void MC_CheckPlayerImportOrChange();
void newMode(int mode, int keepOld);
void forceGoodCard(int keepOld);
void resetWithClose();
void stopCardQuery();
void startProgress();
void drawProgress();
void pushPause();
void popPause(int clear);
void mcHeartBeat();
void mcHeartBeatRun();
// Adds the daemon's draw and logic tasks to the engine.
void mcStartDaemon();

// ---- shared by the mode, check and browser steps ----
bool mcNetPlay();
// New presses of the owning controller.
bool mcAccept();
bool mcBack();
// The fade: the step added to the alpha, clamped to 0..top.
void mcFlare(int top = 127);
// A text of the game's tables formatted with up to three arguments.
unsigned short* mcText(unsigned short* out, const char* key, UsArg a = {}, UsArg b = {}, UsArg c = {});
// Shows a card screen's message box; its body stays in mcShownText (what
// the card screens show now, for the screens that wait on it).
extern unsigned short mcShownText[kMcShownChars];
void mcShowMsg(unsigned short* title, unsigned short* body, unsigned short* footer, int alpha);
// The quick-load stamp cleared.
void resetQuickLoad();
void prepareBrowserUndo();
void undoBrowser();
bool dirEntryIsQuickLoad(const mcDirEntry* entry);
