// The pause menu: a player opens it with START; it returns to the game,
// recalls to the hub, edits the options and voice chat, kicks players out of a
// network game and leaves the game. In single play it pauses the game; in
// network play the game runs on and the other consoles see the player busy.
#pragma once

#include <array>
#include <cstdint>

#include "gamecore/ui/menu.h"

// Pages (menuNm).
enum : int32_t {
  kPauseMain = 0,
  kPauseWarp = 1,
  kPauseOptions = 2,
  kPauseKick = 4,
  kPauseComm = 5,
  kPauseOptionsLeaving = 51,
};

// START with L1 and R1, nothing else held, opens the debug main page while
// the card's debug flag is set.
constexpr uint32_t kDebugMenuButtons = 0x0800 | 0x0004 | 0x0008;

namespace pausemenu {
extern Menu mainMenu[];
extern Menu raceMainMenu[];
extern Menu kickMenu[];
extern std::array<Menu, 14> optionMenu;  // the rows of optionrows.h and the screen's own
extern Menu commMenu[];
extern Menu* menu;
extern int32_t menuNm;
extern int32_t endTimer;  // frames since the music volume last changed
}  // namespace pausemenu

extern uint8_t startMenuState;
extern uint8_t debugPauseMenuOn;
extern uint8_t useRaceMenu;
extern int32_t menuPlayerNm;
extern uint8_t exitToMenuMode;
extern uint8_t waitNetExitCount;
extern uint8_t kickMenuList[6];
extern int32_t lastWarpPos;

void debugCheckForPauseMenuStart();
void pauseMenuFrameRun();
void debugClearStartMenu();
// Leaves the pause for another level: the request at the level's default
// entry, the start menu closed and the game's control held for 50 frames.
void pauseMenuRequestLevel(const char* level);
uint8_t debugStartMenuIsOn();
