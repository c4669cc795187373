// Stand-in declarations of the game user interface that start-up and the game
// loop use before that subsystem is built (see README.md). The real subsystem
// replaces this header and ui.cpp.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

struct Font;
struct _texture;
struct pad;

#include "gamecore/save/save.h"
// The menus, the message boxes and prompts, the controller screen, the title
// front end and the pause menu are real; older callers reach them through here.
#include "gamecore/ui/ctrlconfig.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/playersel.h"


// The game's difficulty: 1 easy, 2 and 3 the harder ones (the menus set it).
extern int32_t gameDifficulty;
extern int32_t gameControlPaused;         // frames the players' control stays held
extern uint8_t gameControlDontResetPause; // the hold is not released by idle pads
struct _texture;
// The HUD's global icon slots, filled when the game starts.
constexpr int kGlobalIcons = 64;
extern _texture* globalIcons[kGlobalIcons];

void frontEndStartInNetMenu();

class Creature;




// The title's network pages: a network launch under way (never), and the
// pages' own steps at the title's marked places (0 before its return from
// the controller screen, 1 after it): true when a page took the step (never).
bool frontEndNetLaunchActive();
bool frontEndRunNetPages(int place);
