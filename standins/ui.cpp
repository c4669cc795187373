// Stand-in for the parts of the game user interface not built yet: the HUD,
// the debug page, the character selection and the
// title's network pages. Calls are recorded.
#include "standins/ui.h"

#include <cstring>
#include <string>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "standins/calls.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "standins/player.h"

int32_t gameDifficulty = 1;
int32_t gameControlPaused = 0;
uint8_t gameControlDontResetPause = 0;
_texture* globalIcons[kGlobalIcons] = {};




void frontEndStartInNetMenu() { standinRecord("frontEndStartInNetMenu"); }




void playerSelectionEnforce() {}
int playerSelectionStandinRunning = 0;
int playerSelectionRunning() { return playerSelectionStandinRunning; }
int playerSelectionNPCVisible(NPC*) { return 1; }
uint64_t playerSelectionGetNPCActiveChunks(NPC*) { return ~uint64_t{0}; }
void playerSelectionNPCDraw(NPC*, _modelHeader*, _drawRecord*) { standinRecord("playerSelectionNPCDraw"); }


playerEntry playerSelectInfo[4];






void saveActivate(GameObject*) { standinRecord("Savepoint::saveActivate"); }


uint8_t playerSelectEnforce = 0;
int32_t playerSelectCount = 0;
int32_t playerSelectStartPlayer = 0;
unsigned short playerSelectExitMessage[kPlayerSelectMessageChars] = {};
char playerSelectNextName[64] = {};
char playerSelectPrevName[64] = {};

bool frontEndNetLaunchActive() { return false; }
bool frontEndRunNetPages(int) { return false; }
