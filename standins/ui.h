// The game user interface is real (gamecore/ui/); callers written before it
// was find its names through here.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

struct Font;
struct _texture;
struct pad;
class Creature;

#include "gamecore/kernel/gameloop.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/ctrlconfig.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/ui/netpages.h"
