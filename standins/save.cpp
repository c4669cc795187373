// Stand-in for save games: no card, no save image; the card is idle unless a
// test sets its mode, the act never changes, and a level's entities load as
// for a level entered afresh. Calls are recorded.
#include "standins/save.h"

#include "gamecore/world/megatile.h"
#include "gamecore/world/world.h"

#include <cstring>
#include <string>

#include <cstdio>

#include "gamecore/kernel/lump.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/script.h"
#include "platform/log.h"
#include "standins/calls.h"

uint8_t MC_KickProtect = 0;
uint8_t MC_SavingOrLoading = 0;
uint8_t MC_FrontEndImport = 0;
uint8_t MC_ProtectRamSlot = 0;
int8_t MC_Debug = 0;
int32_t MC_GameConfig[kMcGameConfigWords];

// No card holds a configuration file: the record takes its defaults.
void MC_Init(int) {
  standinRecord("MC_Init");
  gameSetDefaultGameConfig(-1);
}
void MC_Reset() { standinRecord("MC_Reset"); }
bool MC_Busy() { return false; }
int mcStandinAsyncMode = -1;
int MC_GetAsyncMode() { return mcStandinAsyncMode; }
void MC_NewGame(int n) { standinRecord("MC_NewGame " + std::to_string(n)); }
void MC_ResetAutoCheckPointSave(char* level) { standinRecord(std::string("MC_ResetAutoCheckPointSave ") + level); }

void MC_LoadLevelEntities(char* level, char* fullName) {
  standinRecord(std::string("MC_LoadLevelEntities ") + level + " " + fullName);
  char lumpName[kLumpNameChars];
  const int n = std::snprintf(lumpName, sizeof lumpName, "%s.lmp", level);
  void* lump = n > 0 && n < static_cast<int>(sizeof lumpName) ? lumpLoad(lumpName) : nullptr;
  lumpEntry script = lumpFind(lump, "script.scr");
  if (script && script.size > 0)
    scriptSetScript(script.data, script.size);
  else
    scriptSetScript(nullptr, 0);
  gotPlayerStartThisLevel = 0;
  scriptStart("preStart");
  // Tags derived for spawned monsters and generated levels live in the tag
  // pools: emptied as the level's entities are made afresh.
  megatileResetTagPools();
  if (lumpEntry objects = lumpFind(lump, "objects.ob")) {
    if (worldLayoutRoot(world) != 0)
      megatileEntitize(static_cast<char*>(objects.data), 0, objects.size);
    else
      objectPutSaveData(static_cast<char*>(objects.data), 0, objects.size);
  }
  scriptStart("start");
}
int MC_SaveLevelEntities(char* level) {
  standinRecord(std::string("MC_SaveLevelEntities ") + level);
  return 0;
}
int MC_SetActByLevelName(char*) { return 0; }
void MC_CheckPlayerImportOrChange() {}
bool MC_HasThisLevelBeenSaved() { return false; }
void mcHeartBeat() {}

namespace {
uint8_t tempPlayers[4][kMcPlayerRecordBytes];
uint8_t ramSlot[kMcRamSlotBytes];
}  // namespace

int mcStandinPackedSize = 4096;

uint8_t* MC_GetTempPlayerStorage(int i) { return (i >= 0 && i < 4) ? tempPlayers[i] : nullptr; }
uint8_t* MC_GetRamSlot(int* size) {
  if (size) *size = kMcRamSlotBytes;
  return ramSlot;
}
uint8_t* MC_GetRamPlayerPtr(int i) { return (i >= 0 && i < 4) ? ramSlot + 1024 + i * kMcPlayerRecordBytes : nullptr; }
int MC_NetPack() {
  standinRecord("MC_NetPack");
  return mcStandinPackedSize;
}
void MC_NetUnPack() { standinRecord("MC_NetUnPack"); }
void MC_SetRamNmPlayers(int n) { standinRecord("MC_SetRamNmPlayers " + std::to_string(n)); }
int MC_ReplicateFirstPlayersImportantThings() {
  standinRecord("MC_ReplicateFirstPlayersImportantThings");
  return 1;
}
void MC_ConvertTempPlayerToReal(int i) { standinRecord("MC_ConvertTempPlayerToReal " + std::to_string(i)); }
void MC_BuildPackedPlayer(playerEntry* entries, int i) {
  standinRecord("MC_BuildPackedPlayer " + std::to_string(i) + " " + std::string(entries[i].name, strnlen(entries[i].name, 32)));
}

void MC_SaveCheckPoint(int a, int b, int c) {
  standinRecord("MC_SaveCheckPoint " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
}
void MC_SaveConfig() { standinRecord("MC_SaveConfig"); }
void MC_SaveConfigSilent(int flags, int endLoop) {
  standinRecord("MC_SaveConfigSilent " + std::to_string(flags) + " " + std::to_string(endLoop));
}
void MC_SaveGameBrowser(int player) { standinRecord("MC_SaveGameBrowser " + std::to_string(player)); }

char mcStandinLoadName[80] = {};
void MC_LoadRamSlot() { standinRecord("MC_LoadRamSlot"); }
char* MC_GetLoadName() { return mcStandinLoadName; }
void MC_Kick() { standinRecord("MC_Kick"); }
void MC_GetReadyForMainMenu() { standinRecord("MC_GetReadyForMainMenu"); }
bool MC_LastModeSuccessful() { return true; }
void MC_LoadGameBrowser(int controller, int fromFrontEnd) {
  standinRecord("MC_LoadGameBrowser " + std::to_string(controller) + " " + std::to_string(fromFrontEnd));
}
