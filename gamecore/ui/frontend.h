// The title front end: the level "intro" plays behind the title picture while
// the task "frontend" runs the chain of menu tables (title menu, number of
// players, difficulty, options, controller configuration) and can roll the
// credits. Choosing a game ends it by requesting the character-selection
// level.
#pragma once

#include <array>
#include <cstdint>

#include "gamecore/ui/menu.h"

// States (menuNm).
enum : int32_t {
  kFrontTitle = 0,
  kFrontPlayers = 20,
  kFrontDifficulty = 21,
  kFrontOptions = 50,
  kFrontControllers = 55,
  kFrontCredits = 60,
};

namespace title {
extern Menu* menu;
extern int32_t menuNm;
extern Menu frontMenu[];
extern Menu playerMenu[];
extern Menu difficultyMenu[];
extern std::array<Menu, 14> optionMenu;  // the rows of optionrows.h and the screen's own
extern Menu creditMenu[];
extern int32_t volumeTimer;  // frames since the music volume last changed
}  // namespace title

extern int32_t frontEndRunning;
extern uint8_t frontEndSuspend;
extern uint8_t frontEndStartInCredits;
extern int32_t musicPlaying;
extern int32_t creditsPosY;
extern int32_t endTimer, endInit;
extern float expWarnAlpha;
extern uint8_t attemptLoadGame;
// The game's difficulty: 1 easy, 2 and 3 the harder ones (the menus set it).
extern int32_t gameDifficulty;

// One line of the credits: style 0 a name, 1 a heading; "" a blank line;
// "END" ends the roll; a null text ends the table.
struct CreditLine {
  uint8_t style;
  const char* text;
};
extern const CreditLine creditsText[];
extern const CreditLine creditsTextGerman[];
extern const CreditLine creditsTextFrench[];

void frontEndInit(int startInCredits);
void runFrontEnd();
void frontEndCleanUp(int suspend);
void stopCredits();
// Whether the title picture is drawn: not on the option page, during the
// credits, while the card is busy or a network launch runs.
bool frontEndShowsTitlePicture();
// The alpha of a credits line at y: fading in below 365, out above 128.
int creditsLineAlpha(int y);
