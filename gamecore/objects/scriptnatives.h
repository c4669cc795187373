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
