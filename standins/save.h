// Stand-in declarations of the part of the save games not built yet: the
// save, load and configuration modes, the network packing of the image, the
// change of players (see README.md). The image, the card command queue, the
// card files and configuration record and the level memory are real
// (gamecore/save/), and their headers are passed on here for older callers.
#pragma once

#include <cstdint>

#include "gamecore/save/acts.h"
#include "gamecore/save/mcasync.h"
#include "gamecore/save/mcfiles.h"
#include "gamecore/save/ramslot.h"

extern uint8_t MC_KickProtect;      // the card's kick protection
extern uint8_t MC_SavingOrLoading;
extern uint8_t MC_FrontEndImport;   // the players come from the front end's import

// The configuration record's words (words 13 + 9p to 21 + 9p are player p's
// nine button assignments).
constexpr int kMcGameConfigWords = kMcConfigWords;

// Network packing of the image: the stand-in's packed length is
// `mcStandinPackedSize`; packing and unpacking are recorded.
extern int mcStandinPackedSize;
int MC_NetPack();
void MC_NetUnPack();

void MC_Reset();
bool MC_Busy();
// -1 idle; 0 configure, 2 save, 3 load, 4 save configuration, 5 silent
// configuration, 7 change players. The stand-in answers mcStandinAsyncMode
// (-1).
int MC_GetAsyncMode();
extern int mcStandinAsyncMode;
// A new game's save state (recorded with its argument): with 0 the act
// becomes 0; the image is zeroed.
void MC_NewGame(int);
// Saving the configuration silently and the save-game browser (recorded).
void MC_SaveConfigSilent(int flags, int endLoop);
void MC_SaveGameBrowser(int player);
void MC_CheckPlayerImportOrChange();
void mcHeartBeat();
// Writes the configuration record to the card (recorded).
void MC_SaveConfig();
// Shuts the card service down for a kick (recorded).
void MC_Kick();
// The card prepared for the title's menus (recorded); whether the last card
// mode succeeded (true); the load browser opened for a controller (recorded).
void MC_GetReadyForMainMenu();
bool MC_LastModeSuccessful();
void MC_LoadGameBrowser(int controller, int fromFrontEnd);
