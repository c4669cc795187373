// Stand-in declarations of the game user interface that start-up and the game
// loop use before that subsystem is built (see README.md). The real subsystem
// replaces this header and ui.cpp.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

struct Font;
struct _texture;
struct pad;

#include "standins/save.h"

// A menu table: its rows and the row the cursor is on.
struct Menu {
  const char* const* items;
  int count;
  int selected;
};

extern int cutMode;             // non-zero while a cut scene plays
extern uint8_t cutSkipMode;     // 1 while a cut scene is being skipped (never here)
extern uint8_t interfaceOn;     // a full-screen game screen is open
extern int32_t hudNoController; // a controller is missing
extern int32_t bossMeterCurrent, bossMeterMax;
extern int32_t bossMeterAlpha;
extern char bossMeterName[64];  // the name over the boss meter
// Takes the dialogue lock: 0 when it was free (and is now taken); the
// stand-in answers dlgStandinMutexBusy (0) and records the call.
int DLG_SetMutex();
extern int dlgStandinMutexBusy;
extern int32_t hudNoDraw;            // the HUD is not drawn while set
extern uint8_t helpMessageOn;        // a help message shows to every player
extern uint8_t multiHelpMessageOn[4];  // a help message shows to that player
// The game's difficulty: 1 easy, 2 and 3 the harder ones (the menus set it).
extern int32_t gameDifficulty;
extern int32_t gameControlPaused;         // frames the players' control stays held
extern uint8_t gameControlDontResetPause; // the hold is not released by idle pads
struct _texture;
// The HUD's global icon slots, filled when the game starts.
constexpr int kGlobalIcons = 64;
extern _texture* globalIcons[kGlobalIcons];
// HUD start-up, its gold counter and info message at a level change, help
// messages, cut scenes and dialogues cleared between levels (recorded).
void HUDInit();
void hudFinishGold();
void hudClearInfoMessage();
void helpMessageInit();
void cutClear();
void DLG_Clear();
extern int32_t subtitlesOn;          // subtitles of dialogue streams shown
extern int32_t DLG_ShowDialogText;   // dialogue text shown

void cutInitNet();
void cutMsgHandlerFunction(unsigned char* data, int length);
void dialogMsgCallback(unsigned char* data, int length);
void hudMsgCallback(unsigned char* data, int length);
void netWaitCallBack(unsigned char* data, int length);
void DLG_InitNet();
void hudInitNet();
void DLG_Init();
// Non-zero while a dialogue runs: the stand-in answers dlgStandinActive (0).
int DLG_Active();
// The yaw a player turns toward while a dialogue runs: dlgStandinPlayerYaw.
short DLG_GetPlayerYaw(Point3 position);
extern short dlgStandinPlayerYaw;
extern int dlgStandinActive;
// The level requested when the running dialogue ends (empty: none).
extern char DLG_NewWorld[64];
void cutRunFrame(bool);
void debugCheckForPauseMenuStart();
void debugClearStartMenu();
// Starts the game's menus: one player, single play, and the level behind the
// menu ("intro", entry 255) requested.
// Set while the title front end runs.
// The characters made in the character selection, one packed record per player.
extern playerEntry playerSelectInfo[4];

extern uint8_t frontEndRunning;
void frontEndInit(int mode);
void frontEndStartInNetMenu();
void hudRunNoControllers(int, int);
// Starts the coins of a collected pile flying to the player's purse
// (recorded as "hudGivePlayerGold <player> <amount>").
void hudGivePlayerGold(int player, Point3 pos, int amount);
// The HUD's one-line info message (player -1: all); the stand-in records the
// text (its low bytes), the frames and the player.
// The yes/no box for one frame: 0 unanswered, 1 "no", 2 "yes"; the stand-in
// answers `hudStandinYesNoAnswer` (0).
extern int hudStandinYesNoAnswer;
int hudRunYesNo(unsigned short* question, int y, int player, int x, int);
// The shared footer buffer of message boxes, and the centred message box for
// one frame (recorded with its texts' low bytes, alpha, width and body height).
extern unsigned short hudFooterUni[128];
void hudShowMsg(unsigned short* title, unsigned short* body, unsigned short* footer, int alpha, int width,
                int bodyHeight);

void hudSetInfoMessage(unsigned short* text, int frames, int player, char force);
void menuDraw(int x, int y, Menu* menu, unsigned colour1, unsigned colour2, Font* font, _texture* frame, int);
// Returns the selected row.
int menuRun(Menu* menu, pad* p, int* out);
void playerSelectionEnforce();

class Creature;
// The screen fade: advances it and answers its level (the stand-in answers
// hudStandinFade, 128: fully faded); the reset is recorded.
int hudFadeScreen(int speed);
void hudResetFadeScreen(int);
extern int hudStandinFade;
// The creature of the running NPC dialogue, or null (the stand-in: none).
Creature* DLG_GetDialogCreature();
// The HUD's kick and a player's busy mark on the HUD (recorded).
void hudKick();
void msgHudSetPlayerBusy(char player, char busy);

// A help message to a player (-1 all), and to one half of a shared screen
// (recorded with the player and half).
void hudAddHelpMessage(int player, unsigned short* title, unsigned short* body);
void multiHudAddHelpMessage(int player, unsigned short* title, unsigned short* body, int side);

// The HUD's network-camera toggle offer, its wait for the other consoles,
// and the per-player fading icons (seven per player; the camera shows its
// icon through entry 0): timers and positions the HUD would draw from.
extern int32_t hudDisplayNetCamToggle;
extern int32_t hudNetWaiting;
extern int32_t fadeTimer[4][7];
extern int32_t fadeIconY[4][7];
// The screen row of a player's fade icon (the stand-in answers 40 + 20 x icon).
int hudGetFadeIconPos(int player, int icon);
