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
// The menus, the message boxes and prompts, the controller screen, the title
// front end and the pause menu are real; older callers reach them through here.
#include "gamecore/ui/ctrlconfig.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/pausemenu.h"


extern int cutMode;             // non-zero while a cut scene plays
extern uint8_t cutSkipMode;     // 1 while a cut scene is being skipped (never here)
extern uint8_t interfaceOn;     // a full-screen game screen is open
extern int32_t bossMeterCurrent, bossMeterMax;
extern int32_t bossMeterAlpha;
extern char bossMeterName[64];  // the name over the boss meter
// Takes the dialogue lock: 0 when it was free (and is now taken); the
// stand-in answers dlgStandinMutexBusy (0) and records the call.
int DLG_SetMutex();
extern int dlgStandinMutexBusy;
extern int32_t hudNoDraw;            // the HUD is not drawn while set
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
// The characters made in the character selection, one packed record per player.
extern playerEntry playerSelectInfo[4];

void frontEndStartInNetMenu();
// Starts the coins of a collected pile flying to the player's purse
// (recorded as "hudGivePlayerGold <player> <amount>").
void hudGivePlayerGold(int player, Point3 pos, int amount);
void playerSelectionEnforce();
// The character selection's view of the NPCs that stand as the chosen
// heroes: whether it runs (answers playerSelectionStandinRunning, 0), whether
// an NPC is drawn this frame (1), the body chunks its equipment leaves
// visible (all) and the drawing of that equipment (recorded).
class NPC;
struct _modelHeader;
struct _drawRecord;
int playerSelectionRunning();
extern int playerSelectionStandinRunning;
int playerSelectionNPCVisible(NPC* npc);
uint64_t playerSelectionGetNPCActiveChunks(NPC* npc);
void playerSelectionNPCDraw(NPC* npc, _modelHeader* model, _drawRecord* record);
// The letterbox bars of a cut scene or a jump: counted in
// hudStandinLetterBoxes, nothing drawn.
void hudLetterBox();
extern int hudStandinLetterBoxes;
// Whether a dialogue holds its lock (answers dlgStandinMutexBusy).
int DLG_CheckMutex();

class Creature;
// The screen fade: advances it and answers its level (the stand-in answers
// hudStandinFade, 128: fully faded); the reset is recorded.
int hudFadeScreen(int speed);
void hudResetFadeScreen(int);
extern int hudStandinFade;
// The creature of the running NPC dialogue, or null (the stand-in: none).
Creature* DLG_GetDialogCreature();

// The HUD's network-camera toggle offer, its wait for the other consoles,
// and the per-player fading icons (seven per player; the camera shows its
// icon through entry 0): timers and positions the HUD would draw from.
extern int32_t hudDisplayNetCamToggle;
extern int32_t hudNetWaiting;
extern int32_t fadeTimer[4][7];
extern int32_t fadeIconY[4][7];
// The screen row of a player's fade icon (the stand-in answers 40 + 20 x icon).
int hudGetFadeIconPos(int player, int icon);

// The HUD's messages to every console (recorded with their values): a player's
// busy mark, a recall, a player leaving the game, a level warp.
void msgHudSetPlayerBusy(char player, char busy);
void msgHudRecall(char player);
void msgHudPlayerExit(char player);
void msgHudLevelWarp(const char* level);
// The cut scene's stop (recorded).
void cutStop();

// The debug main page the pause menu shows instead of its main page (one
// row, "menu_returntogame"), its rows' actions (recorded with the row's
// text) and the debug coordinates drawn over the menu (nothing).
extern Menu superMainMenu[];
void debugMainPageAccept(const char* row);
void debugDrawCoordinates();

// The character selection's parameters, set by the title before it asks for
// the selection level.
constexpr int kPlayerSelectMessageChars = 128;
extern uint8_t playerSelectEnforce;
extern int32_t playerSelectCount;
extern int32_t playerSelectStartPlayer;
extern unsigned short playerSelectExitMessage[kPlayerSelectMessageChars];
extern char playerSelectNextName[64];
extern char playerSelectPrevName[64];

// The title's network pages: a network launch under way (never), and the
// pages' own steps at the title's marked places (0 before its return from
// the controller screen, 1 after it): true when a page took the step (never).
bool frontEndNetLaunchActive();
bool frontEndRunNetPages(int place);
