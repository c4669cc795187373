// Stand-in declarations of the save games that start-up, the game loop and the
// hand-over use before that subsystem is built (see README.md). The real
// subsystem replaces this header and save.cpp.
#pragma once

#include <cstdint>

extern uint8_t MC_KickProtect;      // the card's kick protection
extern uint8_t MC_SavingOrLoading;
extern uint8_t MC_FrontEndImport;   // the players come from the front end's import
extern uint8_t MC_ProtectRamSlot;   // keep the RAM save slot (a network game starts)

// The configuration record: 63 32-bit words. Words 13 + 9p to 21 + 9p are
// player p's nine button assignments.
constexpr int kMcGameConfigWords = 63;
extern int32_t MC_GameConfig[kMcGameConfigWords];

void MC_Init(int);
void MC_Reset();
bool MC_Busy();
// -1 idle; 0 configure, 2 save, 3 load, 4 save configuration, 5 silent
// configuration, 7 change players.
int MC_GetAsyncMode();
int MC_SaveLevelEntities(char* level);
// 1 when the act changed.
int MC_SetActByLevelName(char* level);
void MC_CheckPlayerImportOrChange();
bool MC_HasThisLevelBeenSaved();
void mcHeartBeat();
