// The natives that level scripts call: the table bound by name when a script
// is installed, and the natives of script flow, game-state variables, the
// game's flags, players' presence, the view, level changes, recall and saving.
#pragma once

#include <cstdint>

#include "platform/amx.h"

struct ParticleDef;

// Rows {script-visible name, native}, ended by a row of nulls.
extern const AMX_NATIVE_INFO nativeList[];

// The three particle types scripts redefine with "setParticle" and emit with
// "addParticleOnObject"; they exist for the whole run.
constexpr int kScriptParticles = 3;
extern ParticleDef* const scriptParticles[kScriptParticles];

// Binds the script's natives from nativeList; the machine's result.
int amxRegisterNatives(AMX* amx);

// Requests a level change to name, its entry from the running object's last
// "orientation=" tag or 255.
void doNewWorld(const char* name);
// 1 when a level change must be refused now (a player's cool-down in network
// play, or a player riding a vehicle), with the info message; else 0.
int checkZonePrevent();

// The player on whose behalf a script runs (a trigger's visitor, a
// dialogue's talker), or -1.
extern int32_t activePlayer;

// A name argument: the string at a machine address copied into buf (an
// address outside the machine reads as an empty name).
constexpr int kScriptNameChars = 160;
const char* scriptArgName(AMX* amx, cell address, char (&buf)[kScriptNameChars]);
// A resource a script names in a lump it names, or null when the lump is
// neither loaded nor on the disc or lacks it.
void* scriptNamedResource(const char* lump, const char* name);

// The natives on creatures and monsters by name (creaturenatives.cpp).
cell amxDeleteMonster(AMX* amx, cell* params);
cell amxHideMonster(AMX* amx, cell* params);
cell amxShowMonster(AMX* amx, cell* params);
cell amxMoveMonster(AMX* amx, cell* params);
cell amxFollowPlayer(AMX* amx, cell* params);
cell amxStopFollowingPlayer(AMX* amx, cell* params);
cell amxFollowPath(AMX* amx, cell* params);
cell amxStopFollowingPath(AMX* amx, cell* params);
cell amxFriendly(AMX* amx, cell* params);
cell amxUnFriendly(AMX* amx, cell* params);
cell amxStartNPCAnim(AMX* amx, cell* params);
cell amxNPCAnimAtEnd(AMX* amx, cell* params);
cell amxReapEnemies(AMX* amx, cell* params);
cell amxCheckIfAnyMonstersRemain(AMX* amx, cell* params);
cell amxClosestPlayerDist(AMX* amx, cell* params);
cell amxHitPlayers(AMX* amx, cell* params);
cell amxGetHitPoints(AMX* amx, cell* params);
cell amxSetHitPoints(AMX* amx, cell* params);
cell amxCountLiveObjects(AMX* amx, cell* params);
