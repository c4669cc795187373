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
uint8_t interfaceOn = 0;
int32_t subtitlesOn = 1;
int32_t DLG_ShowDialogText = 1;
char bossMeterName[64] = {};
int dlgStandinMutexBusy = 0;
int DLG_SetMutex() {
  standinRecord("DLG_SetMutex");
  return dlgStandinMutexBusy;
}
int32_t bossMeterCurrent = 0, bossMeterMax = 0;
int32_t bossMeterAlpha = 0;
int32_t hudNoDraw = 0;
int32_t gameDifficulty = 1;
int32_t gameControlPaused = 0;
uint8_t gameControlDontResetPause = 0;
_texture* globalIcons[kGlobalIcons] = {};
int dlgStandinActive = 0;

// The HUD's tasks run the info message until the HUD itself is built.
void HUDInit() {
  standinRecord("HUDInit");
  if (!engineTaskActive("HUD Run")) engineAddTask(hudInfoMessageTick, 50, "HUD Run", 0);
  if (!engineTaskActive("HUD Draw")) engineAddTask(helpfulMessagesDraw, 51, "HUD Draw", 1);
}
void hudFinishGold() { standinRecord("hudFinishGold"); }
void cutClear() { standinRecord("cutClear"); }
void DLG_Clear() { standinRecord("DLG_Clear"); }

// The message handlers record what reaches them; the registrations keep the
// channel numbers every console agrees on (cut scenes 0, dialogue 2, HUD 3,
// wait-for-players 4).
void cutMsgHandlerFunction(unsigned char*, int length) { standinRecord("cutMsgHandlerFunction " + std::to_string(length)); }
void dialogMsgCallback(unsigned char*, int length) { standinRecord("dialogMsgCallback " + std::to_string(length)); }
void hudMsgCallback(unsigned char*, int length) { standinRecord("hudMsgCallback " + std::to_string(length)); }
void netWaitCallBack(unsigned char*, int length) { standinRecord("netWaitCallBack " + std::to_string(length)); }
void cutInitNet() {
  standinRecord("cutInitNet");
  netRegisterMessageHandler(cutMsgHandlerFunction);
}
void DLG_InitNet() {
  standinRecord("DLG_InitNet");
  netRegisterMessageHandler(dialogMsgCallback);
}
void hudInitNet() {
  standinRecord("hudInitNet");
  netRegisterMessageHandler(hudMsgCallback);
  netRegisterMessageHandler(netWaitCallBack);
}
void DLG_Init() { standinRecord("DLG_Init"); }
int DLG_Active() { return dlgStandinActive; }
short dlgStandinPlayerYaw = 0;
short DLG_GetPlayerYaw(Point3) { return dlgStandinPlayerYaw; }
void cutRunFrame(bool) {}


void frontEndStartInNetMenu() { standinRecord("frontEndStartInNetMenu"); }

void hudGivePlayerGold(int p, Point3, int amount) {
  standinRecord("hudGivePlayerGold " + std::to_string(p) + " " + std::to_string(amount));
}



void playerSelectionEnforce() {}
int playerSelectionStandinRunning = 0;
int playerSelectionRunning() { return playerSelectionStandinRunning; }
int playerSelectionNPCVisible(NPC*) { return 1; }
uint64_t playerSelectionGetNPCActiveChunks(NPC*) { return ~uint64_t{0}; }
void playerSelectionNPCDraw(NPC*, _modelHeader*, _drawRecord*) { standinRecord("playerSelectionNPCDraw"); }
int hudStandinLetterBoxes = 0;
void hudLetterBox() { ++hudStandinLetterBoxes; }
int DLG_CheckMutex() { return dlgStandinMutexBusy; }


playerEntry playerSelectInfo[4];



char DLG_NewWorld[64] = {};

int hudStandinFade = 128;
int hudFadeScreen(int) { return hudStandinFade; }
void hudResetFadeScreen(int n) { standinRecord("hudResetFadeScreen " + std::to_string(n)); }
Creature* DLG_GetDialogCreature() { return nullptr; }
void msgHudSetPlayerBusy(char p, char busy) {
  standinRecord("msgHudSetPlayerBusy " + std::to_string(p) + " " + std::to_string(busy));
}

int32_t hudDisplayNetCamToggle = 0;
int32_t hudNetWaiting = 0;
int32_t fadeTimer[4][7] = {};
int32_t fadeIconY[4][7] = {};
int hudGetFadeIconPos(int, int icon) { return 40 + 20 * icon; }

void msgHudRecall(char p) { standinRecord("msgHudRecall " + std::to_string(p)); }
void msgHudPlayerExit(char p) { standinRecord("msgHudPlayerExit " + std::to_string(p)); }
void msgHudLevelWarp(const char* level) { standinRecord(std::string("msgHudLevelWarp ") + (level ? level : "")); }
void cutStop() { standinRecord("cutStop"); }

Menu superMainMenu[] = {{"menu_returntogame", kMenuAction, nullptr, 0}, {nullptr, 0, nullptr, 0}};
void debugMainPageAccept(const char* row) { standinRecord(std::string("debugMainPageAccept ") + row); }
void debugDrawCoordinates() {}

uint8_t playerSelectEnforce = 0;
int32_t playerSelectCount = 0;
int32_t playerSelectStartPlayer = 0;
unsigned short playerSelectExitMessage[kPlayerSelectMessageChars] = {};
char playerSelectNextName[64] = {};
char playerSelectPrevName[64] = {};

bool frontEndNetLaunchActive() { return false; }
bool frontEndRunNetPages(int) { return false; }
