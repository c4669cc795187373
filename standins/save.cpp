// Stand-in for the save games' modes: the card is idle unless a test sets its
// mode; save, load and configuration requests are recorded.
#include "standins/save.h"

#include <string>

#include "standins/calls.h"

uint8_t MC_KickProtect = 0;
uint8_t MC_SavingOrLoading = 0;
uint8_t MC_FrontEndImport = 0;

void MC_Reset() { standinRecord("MC_Reset"); }
bool MC_Busy() { return false; }
int mcStandinAsyncMode = -1;
int MC_GetAsyncMode() { return mcStandinAsyncMode; }
void MC_NewGame(int n) {
  standinRecord("MC_NewGame " + std::to_string(n));
  if (n == 0) MC_SetNewAct(0);
  MC_ResetRamSlot();
}
void MC_CheckPlayerImportOrChange() {}
void mcHeartBeat() {}

int mcStandinPackedSize = 4096;
int MC_NetPack() {
  standinRecord("MC_NetPack");
  return mcStandinPackedSize;
}
void MC_NetUnPack() { standinRecord("MC_NetUnPack"); }

void MC_SaveConfig() { standinRecord("MC_SaveConfig"); }
void MC_SaveConfigSilent(int flags, int endLoop) {
  standinRecord("MC_SaveConfigSilent " + std::to_string(flags) + " " + std::to_string(endLoop));
}
void MC_SaveGameBrowser(int player) { standinRecord("MC_SaveGameBrowser " + std::to_string(player)); }
void MC_Kick() { standinRecord("MC_Kick"); }
void MC_GetReadyForMainMenu() { standinRecord("MC_GetReadyForMainMenu"); }
bool MC_LastModeSuccessful() { return true; }
void MC_LoadGameBrowser(int controller, int fromFrontEnd) {
  standinRecord("MC_LoadGameBrowser " + std::to_string(controller) + " " + std::to_string(fromFrontEnd));
}
