// Stand-in for save games: no card, no save image; the card is always idle and
// the act never changes. Calls are recorded.
#include "standins/save.h"

#include <string>

#include "standins/calls.h"

uint8_t MC_KickProtect = 0;
uint8_t MC_SavingOrLoading = 0;
uint8_t MC_FrontEndImport = 0;
uint8_t MC_ProtectRamSlot = 0;
int32_t MC_GameConfig[kMcGameConfigWords];

void MC_Init(int) { standinRecord("MC_Init"); }
void MC_Reset() { standinRecord("MC_Reset"); }
bool MC_Busy() { return false; }
int MC_GetAsyncMode() { return -1; }
int MC_SaveLevelEntities(char* level) {
  standinRecord(std::string("MC_SaveLevelEntities ") + level);
  return 0;
}
int MC_SetActByLevelName(char*) { return 0; }
void MC_CheckPlayerImportOrChange() {}
bool MC_HasThisLevelBeenSaved() { return false; }
void mcHeartBeat() {}
