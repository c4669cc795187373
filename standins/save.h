// Stand-in declarations of the save games that start-up, the game loop and the
// hand-over use before that subsystem is built (see README.md). The real
// subsystem replaces this header and save.cpp.
#pragma once

#include <cstdint>

extern uint8_t MC_KickProtect;      // the card's kick protection
extern uint8_t MC_SavingOrLoading;
extern uint8_t MC_FrontEndImport;   // the players come from the front end's import
extern uint8_t MC_ProtectRamSlot;   // keep the RAM save slot (a network game starts)
extern int8_t MC_Debug;             // the card's debug setting; above 0 shows diagnostics

// The configuration record: 63 32-bit words. Words 13 + 9p to 21 + 9p are
// player p's nine button assignments.
constexpr int kMcGameConfigWords = 63;
extern int32_t MC_GameConfig[kMcGameConfigWords];

// Sizes of a player's saved record and of the whole save image.
constexpr int kMcPlayerRecordBytes = 23984;
constexpr int kMcRamSlotBytes = 731592;

// A new character packed in 41 bytes: name, type, looks and four abilities.
struct playerEntry {
  char name[32];
  int8_t type;
  int8_t hair;
  int8_t hairColour;
  int8_t skin;
  int8_t beard;
  int8_t abilities[4];
};
static_assert(sizeof(playerEntry) == 41, "a packed player is 41 bytes");

// The four staged player records (23,984 bytes each) and the save image
// (731,592 bytes, stored in *size when size is given); the stand-in keeps
// plain zeroed buffers.
uint8_t* MC_GetTempPlayerStorage(int i);
uint8_t* MC_GetRamSlot(int* size);
uint8_t* MC_GetRamPlayerPtr(int i);
// Network packing of the image: the stand-in's packed length is
// `mcStandinPackedSize`; packing, unpacking and the rest are recorded.
extern int mcStandinPackedSize;
int MC_NetPack();
void MC_NetUnPack();
void MC_SetRamNmPlayers(int n);
int MC_ReplicateFirstPlayersImportantThings();
void MC_ConvertTempPlayerToReal(int i);
void MC_BuildPackedPlayer(playerEntry* entries, int i);

void MC_Init(int);
void MC_Reset();
bool MC_Busy();
// -1 idle; 0 configure, 2 save, 3 load, 4 save configuration, 5 silent
// configuration, 7 change players. The stand-in answers mcStandinAsyncMode
// (-1).
int MC_GetAsyncMode();
extern int mcStandinAsyncMode;
// A new game's save (recorded with its argument) and the automatic
// checkpoint armed for a newly loaded level (recorded with the level).
void MC_NewGame(int);
void MC_ResetAutoCheckPointSave(char* level);
// Loads the level's lump and its entities. No saved state is ever held here,
// so this is the path of a level entered afresh: "script.scr" becomes the
// level script (none when the lump lacks one), its "preStart" runs, the
// entities of "objects.ob" are made and "start" runs.
void MC_LoadLevelEntities(char* level, char* fullName);
// Saving checkpoints, the configuration silently and the save-game browser (recorded).
void MC_SaveCheckPoint(int, int, int);
void MC_SaveConfigSilent(int flags, int endLoop);
void MC_SaveGameBrowser(int player);
int MC_SaveLevelEntities(char* level);
// 1 when the act changed.
int MC_SetActByLevelName(char* level);
void MC_CheckPlayerImportOrChange();
bool MC_HasThisLevelBeenSaved();
void mcHeartBeat();
// Writes the configuration record to the card (recorded).
void MC_SaveConfig();

// Reloads the last save image (recorded); the name of the game it holds (the
// stand-in's mcStandinLoadName).
void MC_LoadRamSlot();
char* MC_GetLoadName();
extern char mcStandinLoadName[80];
// Shuts the card service down for a kick (recorded).
void MC_Kick();
// The card prepared for the title's menus (recorded); whether the last card
// mode succeeded (true); the load browser opened for a controller (recorded).
void MC_GetReadyForMainMenu();
bool MC_LastModeSuccessful();
void MC_LoadGameBrowser(int controller, int fromFrontEnd);
