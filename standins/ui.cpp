// Stand-in for the game user interface: no menu is drawn or run; the game's
// menus only reset the players and request the level behind them. Calls are
// recorded.
#include "standins/ui.h"

#include <cstring>
#include <string>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "standins/calls.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "standins/player.h"

int cutMode = 0;
uint8_t cutSkipMode = 0;
uint8_t frontEndRunning = 0;
uint8_t interfaceOn = 0;
int32_t hudNoController = 0;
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
uint8_t helpMessageOn = 0;
uint8_t multiHelpMessageOn[4] = {};
int32_t gameDifficulty = 1;
int32_t gameControlPaused = 0;
uint8_t gameControlDontResetPause = 0;
_texture* globalIcons[kGlobalIcons] = {};
int dlgStandinActive = 0;

void HUDInit() { standinRecord("HUDInit"); }
void hudFinishGold() { standinRecord("hudFinishGold"); }
void hudClearInfoMessage() { standinRecord("hudClearInfoMessage"); }
void helpMessageInit() { standinRecord("helpMessageInit"); }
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
void debugCheckForPauseMenuStart() {}
void debugClearStartMenu() {}

void frontEndInit(int mode) {
  standinRecord("frontEndInit " + std::to_string(mode));
  padInitPadIndexMap();
  nmPlayers = 1;
  netNetworkMode = 0;
  std::strcpy(levelName.request, "intro");
  levelName.entry = static_cast<int8_t>(255);
}

void frontEndStartInNetMenu() { standinRecord("frontEndStartInNetMenu"); }

void hudGivePlayerGold(int p, Point3, int amount) {
  standinRecord("hudGivePlayerGold " + std::to_string(p) + " " + std::to_string(amount));
}

void hudRunNoControllers(int, int) { hudNoController = pads[0].connected == 0 ? 1 : 0; }

void menuDraw(int, int, Menu*, unsigned, unsigned, Font*, _texture*, int) {}
int menuRun(Menu* menu, pad*, int*) { return menu ? menu->selected : 0; }

void playerSelectionEnforce() {}

void hudSetInfoMessage(unsigned short* text, int frames, int player, char) {
  std::string line;
  for (int i = 0; text && text[i]; ++i) line += static_cast<char>(text[i] & 0xFF);
  standinRecord("hudSetInfoMessage " + line + "|" + std::to_string(frames) + " " + std::to_string(player));
}

int hudStandinYesNoAnswer = 0;
int hudRunYesNo(unsigned short*, int, int, int, int) { return hudStandinYesNoAnswer; }

playerEntry playerSelectInfo[4];

unsigned short hudFooterUni[128];

namespace {
std::string narrow(const unsigned short* text) {
  std::string s;
  for (int i = 0; text && text[i]; ++i) s += static_cast<char>(text[i] & 0xFF);
  return s;
}
}  // namespace

void hudShowMsg(unsigned short* title, unsigned short* body, unsigned short* footer, int alpha, int width,
                int bodyHeight) {
  standinRecord("hudShowMsg " + narrow(title) + "|" + narrow(body) + "|" + narrow(footer) + "|" +
                std::to_string(alpha) + " " + std::to_string(width) + " " + std::to_string(bodyHeight));
}

char DLG_NewWorld[64] = {};

int hudStandinFade = 128;
int hudFadeScreen(int) { return hudStandinFade; }
void hudResetFadeScreen(int n) { standinRecord("hudResetFadeScreen " + std::to_string(n)); }
Creature* DLG_GetDialogCreature() { return nullptr; }
void hudKick() { standinRecord("hudKick"); }
void msgHudSetPlayerBusy(char p, char busy) {
  standinRecord("msgHudSetPlayerBusy " + std::to_string(p) + " " + std::to_string(busy));
}

void hudAddHelpMessage(int player, unsigned short*, unsigned short*) {
  standinRecord("hudAddHelpMessage " + std::to_string(player));
}
void multiHudAddHelpMessage(int player, unsigned short*, unsigned short*, int side) {
  standinRecord("multiHudAddHelpMessage " + std::to_string(player) + " " + std::to_string(side));
}
int32_t hudDisplayNetCamToggle = 0;
int32_t hudNetWaiting = 0;
int32_t fadeTimer[4][7] = {};
int32_t fadeIconY[4][7] = {};
int hudGetFadeIconPos(int, int icon) { return 40 + 20 * icon; }
