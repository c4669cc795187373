// Stand-in for the parts of the game user interface not built yet: the HUD,
// the debug page and the title's network pages. Calls are recorded.
#include "standins/ui.h"

#include <cstring>
#include <string>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "standins/calls.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"

int32_t gameDifficulty = 1;
int32_t gameControlPaused = 0;
uint8_t gameControlDontResetPause = 0;
_texture* globalIcons[kGlobalIcons] = {};




void frontEndStartInNetMenu() { standinRecord("frontEndStartInNetMenu"); }












bool frontEndNetLaunchActive() { return false; }
bool frontEndRunNetPages(int) { return false; }
