// Stand-in for the parts of the game user interface not built yet: the HUD,
// cut scenes, dialogues, the debug page, the character selection and the
// title's network pages. Calls are recorded.
#include "standins/ui.h"

#include <cstring>
#include <string>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "standins/calls.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "standins/player.h"

int cutMode = 0;
uint8_t cutSkipMode = 0;
int32_t subtitlesOn = 1;
int32_t DLG_ShowDialogText = 1;
int dlgStandinMutexBusy = 0;
int DLG_SetMutex() {
  standinRecord("DLG_SetMutex");
  return dlgStandinMutexBusy;
}
int32_t gameDifficulty = 1;
int32_t gameControlPaused = 0;
uint8_t gameControlDontResetPause = 0;
_texture* globalIcons[kGlobalIcons] = {};
int dlgStandinActive = 0;

void cutClear() { standinRecord("cutClear"); }
void DLG_Clear() { standinRecord("DLG_Clear"); }

// The message handlers record what reaches them; the registrations keep the
// channel numbers every console agrees on (cut scenes 0, dialogue 2; the
// HUD's two follow).
void cutMsgHandlerFunction(unsigned char*, int length) { standinRecord("cutMsgHandlerFunction " + std::to_string(length)); }
void dialogMsgCallback(unsigned char*, int length) { standinRecord("dialogMsgCallback " + std::to_string(length)); }
void cutInitNet() {
  standinRecord("cutInitNet");
  netRegisterMessageHandler(cutMsgHandlerFunction);
}
void DLG_InitNet() {
  standinRecord("DLG_InitNet");
  netRegisterMessageHandler(dialogMsgCallback);
}
void DLG_Init() { standinRecord("DLG_Init"); }
int DLG_Active() { return dlgStandinActive; }
short dlgStandinPlayerYaw = 0;
short DLG_GetPlayerYaw(Point3) { return dlgStandinPlayerYaw; }
void cutRunFrame(bool) {}


void frontEndStartInNetMenu() { standinRecord("frontEndStartInNetMenu"); }




void playerSelectionEnforce() {}
int playerSelectionStandinRunning = 0;
int playerSelectionRunning() { return playerSelectionStandinRunning; }
int playerSelectionNPCVisible(NPC*) { return 1; }
uint64_t playerSelectionGetNPCActiveChunks(NPC*) { return ~uint64_t{0}; }
void playerSelectionNPCDraw(NPC*, _modelHeader*, _drawRecord*) { standinRecord("playerSelectionNPCDraw"); }
int DLG_CheckMutex() { return dlgStandinMutexBusy; }


playerEntry playerSelectInfo[4];



char DLG_NewWorld[64] = {};

Creature* DLG_GetDialogCreature() { return nullptr; }


void cutStop() { standinRecord("cutStop"); }


uint8_t playerSelectEnforce = 0;
int32_t playerSelectCount = 0;
int32_t playerSelectStartPlayer = 0;
unsigned short playerSelectExitMessage[kPlayerSelectMessageChars] = {};
char playerSelectNextName[64] = {};
char playerSelectPrevName[64] = {};

bool frontEndNetLaunchActive() { return false; }
bool frontEndRunNetPages(int) { return false; }
