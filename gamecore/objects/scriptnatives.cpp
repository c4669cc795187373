#include "gamecore/objects/scriptnatives.h"

#include <cstdlib>
#include <cstring>

#include "gamecore/graphics/floor.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/script.h"
#include "platform/log.h"
#include "standins/objects.h"
#include "standins/player.h"
#include "standins/save.h"
#include "standins/ui.h"
#include "standins/world.h"

namespace {

constexpr int kNameChars = 160;
constexpr int kZoneChangeCooldown = 750;
constexpr int kZoneMessageFrames = 150;

// A name argument: the string at a machine address, copied into buf. An
// address outside the machine reads as an empty name.
const char* argName(AMX* amx, cell address, char (&buf)[kNameChars]) {
  cell* p = nullptr;
  amx_GetAddr(amx, address, &p);
  amx_GetString(buf, p, sizeof buf);
  return buf;
}

void zoneMessage(const char* key) {
  hudSetInfoMessage(textGetString(key), kZoneMessageFrames, netGetLocalPlayerNm(0), 0);
}

// ---- script flow, variables and chance ----

cell amxCallScript(AMX* amx, cell* params) {
  char name[kNameChars];
  return scriptStart(argName(amx, params[1], name));
}
cell amxAddDeferedCall(AMX* amx, cell* params) {
  char name[kNameChars];
  scriptAddDeferedCall(argName(amx, params[1], name));
  return 0;
}
cell amxSetPostAction(AMX* amx, cell* params) {
  char name[kNameChars];
  scriptSetPostAction(argName(amx, params[1], name));
  return 0;
}
cell amxPrint(AMX* amx, cell* params) {
  char text[kNameChars];
  argName(amx, params[1], text);
  return 0;
}
cell amxPrintVal(AMX*, cell*) { return 0; }
cell amxGetv(AMX* amx, cell* params) {
  char name[kNameChars];
  return scriptGetGameState(argName(amx, params[1], name));
}
cell amxSetv(AMX* amx, cell* params) {
  char name[kNameChars];
  scriptSetGameState(argName(amx, params[1], name), params[2]);
  return 0;
}
cell amxAddv(AMX* amx, cell* params) {
  char name[kNameChars];
  argName(amx, params[1], name);
  const cell sum = static_cast<cell>(static_cast<ucell>(scriptGetGameState(name)) + static_cast<ucell>(params[2]));
  scriptSetGameState(name, sum);
  return sum;
}
cell amxGetRand(AMX*, cell*) {
  syncRandState = syncRandState * 1664525u + 1013904223u;
  return static_cast<cell>(syncRandState >> 16);
}
cell amxGetScaledTime(AMX*, cell* params) {
  return static_cast<cell>(static_cast<double>(params[1]) * 50.0 * 0.016666666f);
}

// ---- game flags and players ----

cell amxNetworkMode(AMX*, cell*) { return netNetworkMode; }
cell amxGamePaused(AMX*, cell*) { return gamePause; }
cell amxPauseGameControl(AMX*, cell* params) {
  gameControlDontResetPause = 1;
  gameControlPaused = params[1];
  return 0;
}
cell amxLevelLoading(AMX*, cell*) { return gameLevelLoading; }
cell amxPreloadResource(AMX* amx, cell* params) {
  char name[kNameChars];
  lumpLoad(argName(amx, params[1], name));
  return 0;
}
cell amxSetSaveInhibit(AMX*, cell* params) {
  gameRecallInhibit = params[1];
  return 0;
}
cell amxGetSaveInhibit(AMX*, cell*) { return gameRecallInhibit; }
cell amxGetNumPlayers(AMX*, cell*) { return nmPlayers; }
cell amxPlayersAlive(AMX*, cell*) { return nmPlayersAlive; }
cell amxPlayersLoaded(AMX*, cell*) {
  for (int i = 0; i < nmPlayers && i < 4; ++i) {
    if (player[i].playerObject) return 1;
  }
  return 0;
}
cell amxCheckPlayerAlive(AMX*, cell*) { return gameCheckPlayerAlive(); }
cell amxSetBestActivePlayer(AMX*, cell*) {
  const Player* first = player[0].playerObject;
  activePlayer = nmPlayers == 2 && (!first || (first->flags & 0x8)) ? 1 : 0;
  return activePlayer;
}
// Without an active player there is no record to ask: not a dwarf.
cell amxActivePlayerIsDwarf(AMX*, cell*) {
  if (activePlayer < 0 || activePlayer >= 4) return 0;
  return player[activePlayer].race == 0 ? 1 : 0;
}
cell amxActivePlayerIsElf(AMX*, cell*) { return 0; }

// ---- view and lighting ----

cell amxSetFarClip(AMX*, cell* params) {
  worldSetFarClip(static_cast<float>(params[1]));
  return 0;
}
cell amxShakeCamera(AMX*, cell* params) {
  gameSetCameraShake(false, static_cast<float>(params[1]));
  return 0;
}
cell amxHidePlayers(AMX*, cell* params) {
  gameHidePlayers = static_cast<uint8_t>(params[1]);
  return 0;
}
cell amxDecayPlayerLights(AMX*, cell* params) {
  const float target = static_cast<float>(nmPlayersAlive == 2 ? params[2] : params[1]) * 0.01f;
  const float step = static_cast<float>(params[3]) * 0.01f;
  const float candidate = gamePlayerLightAttenuate + step;
  if ((step > 0 && target <= candidate) || (step < 0 && candidate <= target)) {
    gamePlayerLightAttenuate = target;
    return 1;
  }
  gamePlayerLightAttenuate = candidate;
  return 0;
}

// ---- level change, recall, saving and the end of the game ----

// The refusal test (skipped for the post action) and the kick that come
// before a script's level change; false when the change is refused.
bool levelChangeMayStart() {
  if (!scriptInPostAction && checkZonePrevent()) return false;
  gameNetKick(0);
  return true;
}

cell amxSimpleNewWorld(AMX* amx, cell* params) {
  char name[kNameChars];
  if (levelChangeMayStart()) {
    levelName.entry = static_cast<int8_t>(255);
    scriptCopyName(levelName.request, argName(amx, params[1], name), sizeof levelName.request);
  }
  return 0;
}
cell amxNewWorld(AMX* amx, cell* params) {
  char name[kNameChars];
  if (levelChangeMayStart()) doNewWorld(argName(amx, params[1], name));
  return 0;
}
cell amxNewWorldParameter(AMX*, cell*) {
  if (!currentRunningObject) return 0;
  for (char** tag = currentRunningObject->tags; tag && *tag; ++tag) {
    if (std::strncmp(*tag, "level=", 6) == 0) {
      gameNetKick(0);
      doNewWorld(*tag + 6);
      return 0;
    }
  }
  return 0;
}
cell amxNewWorldPost(AMX* amx, cell* params) {
  char name[kNameChars];
  scriptCopyName(DLG_NewWorld, argName(amx, params[1], name), sizeof DLG_NewWorld);
  return 0;
}
cell amxSetEntrance(AMX* amx, cell* params) {
  char name[kNameChars];
  scriptCopyName(startEntranceName, argName(amx, params[1], name), sizeof startEntranceName);
  return 0;
}
cell amxClearRecall(AMX*, cell*) {
  for (int i = 0; i < nmPlayers && i < 4; ++i) std::memcpy(player[i].recallLevel, "None", 5);
  return 0;
}
cell amxSaveCheckPoint(AMX*, cell*) {
  hostPrint("amxSaveCheckPoint\n");
  MC_SaveCheckPoint(0, 0, 1);
  return 0;
}
cell amxLoadCheckPoint(AMX*, cell*) {
  gameDeathStart(0);
  return 0;
}
cell amxSaveGame(AMX*, cell*) {
  MC_SaveGameBrowser(netGetLocalPlayerNm(0));
  return 0;
}
cell amxSaveDone(AMX*, cell*) { return MC_GetAsyncMode() == -1 ? 1 : 0; }
cell amxSaveEndConfig(AMX*, cell*) {
  floorDrawEnable = 0;
  objectDrawEnable = 0;
  gameNoDraw = 1;
  gameOver = 1;
  gamePause = 1;
  if (gameDifficulty == 1) MC_GameConfig[0] |= 1;
  else if (gameDifficulty == 2) MC_GameConfig[0] |= 2;
  MC_SaveConfig();
  return 0;
}
cell amxEndGame(AMX*, cell*) {
  MC_SaveConfigSilent(0, 1);
  return 0;
}
cell amxEndGauntlet(AMX*, cell*) { return 0; }
cell amxLeaveGame(AMX*, cell* params) {
  gameBailFromGameLoop = params[1] ? 101 : 1;
  return 0;
}
cell amxExitToMainMenu(AMX*, cell*) {
  gameBailFromGameLoop = 1;
  return 0;
}

}  // namespace

// In the order of the game's native table; the natives that act on objects,
// creatures, vehicles, effects, items, the HUD, dialogues and sound join it
// as those parts of the game are built, and until then a script that calls
// one stops at that call.
const AMX_NATIVE_INFO nativeList[] = {
    {"callScript", amxCallScript},
    {"print", amxPrint},
    {"printVal", amxPrintVal},
    {"simpleNewWorld", amxSimpleNewWorld},
    {"newWorld", amxNewWorld},
    {"newWorldAlways", amxNewWorld},
    {"newWorldPost", amxNewWorldPost},
    {"getScaledTime", amxGetScaledTime},
    {"setFarClip", amxSetFarClip},
    {"leaveGame", amxLeaveGame},
    {"endGame", amxEndGame},
    {"endGauntlet", amxEndGauntlet},
    {"clearRecall", amxClearRecall},
    {"saveGame", amxSaveGame},
    {"saveEndConfig", amxSaveEndConfig},
    {"saveDone", amxSaveDone},
    {"exitToMainMenu", amxExitToMainMenu},
    {"getv", amxGetv},
    {"getNumPlayers", amxGetNumPlayers},
    {"setv", amxSetv},
    {"addv", amxAddv},
    {"getRand", amxGetRand},
    {"activePlayerIsDwarf", amxActivePlayerIsDwarf},
    {"activePlayerIsElf", amxActivePlayerIsElf},
    {"gamePaused", amxGamePaused},
    {"pauseGameControl", amxPauseGameControl},
    {"levelLoading", amxLevelLoading},
    {"shakeCamera", amxShakeCamera},
    {"hidePlayers", amxHidePlayers},
    {"checkPlayerAlive", amxCheckPlayerAlive},
    {"setBestActivePlayer", amxSetBestActivePlayer},
    {"decayPlayerLights", amxDecayPlayerLights},
    {"addDeferedCall", amxAddDeferedCall},
    {"postAction", amxSetPostAction},
    {"newWorldParameter", amxNewWorldParameter},
    {"playersLoaded", amxPlayersLoaded},
    {"setEntrance", amxSetEntrance},
    {"saveCheckPoint", amxSaveCheckPoint},
    {"loadCheckPoint", amxLoadCheckPoint},
    {"preloadResource", amxPreloadResource},
    {"setSaveInhibit", amxSetSaveInhibit},
    {"getSaveInhibit", amxGetSaveInhibit},
    {"countPlayersAlive", amxPlayersAlive},
    {"networkMode", amxNetworkMode},
    {nullptr, nullptr},
};

int amxRegisterNatives(AMX* amx) { return amx_Register(amx, nativeList, -1); }

void doNewWorld(const char* name) {
  scriptCopyName(levelName.request, name, sizeof levelName.request);
  int entry = 255;
  if (currentRunningObject) {
    for (char** tag = currentRunningObject->tags; tag && *tag; ++tag) {
      if (std::strncmp(*tag, "orientation=", 12) == 0) entry = std::atoi(*tag + 12);
    }
  }
  levelName.entry = static_cast<int8_t>(entry);
}

int checkZonePrevent() {
  if (netNetworkMode && activePlayer >= 0 && activePlayer < 4) {
    playerStruct& p = player[activePlayer];
    if (p.zoneChangeCooldown != 0) {
      if (netPlayerIsLocal(activePlayer)) zoneMessage("noZone3");
      return 1;
    }
    p.zoneChangeCooldown = kZoneChangeCooldown;
  }
  for (int i = 0; i < nmPlayersAlive && i < 4; ++i) {
    const int n = playersAlive[i];
    if (n < 0 || n >= 4) continue;
    const Player* obj = player[n].playerObject;
    if (obj && obj->vehicle) {
      zoneMessage("noZoneVehicle");
      return 1;
    }
  }
  return 0;
}
