// Stand-in declarations of the game user interface that start-up and the game
// loop use before that subsystem is built (see README.md). The real subsystem
// replaces this header and ui.cpp.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

struct Font;
struct _texture;
struct pad;

#include "gamecore/save/save.h"
// The menus, the message boxes and prompts, the controller screen, the title
// front end and the pause menu are real; older callers reach them through here.
#include "gamecore/ui/ctrlconfig.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/ui/hud.h"


extern int cutMode;             // non-zero while a cut scene plays
extern uint8_t cutSkipMode;     // 1 while a cut scene is being skipped (never here)
// Takes the dialogue lock: 0 when it was free (and is now taken); the
// stand-in answers dlgStandinMutexBusy (0) and records the call.
int DLG_SetMutex();
extern int dlgStandinMutexBusy;
// The game's difficulty: 1 easy, 2 and 3 the harder ones (the menus set it).
extern int32_t gameDifficulty;
extern int32_t gameControlPaused;         // frames the players' control stays held
extern uint8_t gameControlDontResetPause; // the hold is not released by idle pads
struct _texture;
// The HUD's global icon slots, filled when the game starts.
constexpr int kGlobalIcons = 64;
extern _texture* globalIcons[kGlobalIcons];
// Cut scenes and dialogues cleared between levels (recorded).
void cutClear();
void DLG_Clear();
extern int32_t subtitlesOn;          // subtitles of dialogue streams shown
extern int32_t DLG_ShowDialogText;   // dialogue text shown

void cutInitNet();
void cutMsgHandlerFunction(unsigned char* data, int length);
void dialogMsgCallback(unsigned char* data, int length);
void DLG_InitNet();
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
// Whether a dialogue holds its lock (answers dlgStandinMutexBusy).
int DLG_CheckMutex();

class Creature;
// The creature of the running NPC dialogue, or null (the stand-in: none).
Creature* DLG_GetDialogCreature();


// The cut scene's stop (recorded).
void cutStop();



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
