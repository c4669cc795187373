// The title's pages for a network game: join or host, bring a new character,
// one from the memory card or (as host) a saved game, fill the launch record
// and hand the machine to the online front end, which finds the other
// players. When it comes back with a game these pages start the network
// launch, which connects the consoles and starts lockstep play.
//
// The way in: the title's "new game" leads to the game-type page (normal or
// network game) before the number of players.
#pragma once

#include <cstdint>

struct Menu;

// States (menuNm) of these pages.
enum : int32_t {
  kFrontGameType = 1,
  kFrontJoinOrHost = 2,
  kFrontJoinerCharacter = 10,
  kFrontJoinerWaits = 11,
  kFrontJoinerLaunches = 12,
  kFrontHostGame = 15,
  kFrontHostDifficulty = 16,
  kFrontHostWaits = 17,
  kFrontHostLaunches = 18,
};

namespace title {
extern Menu gameTypeMenu[];
extern Menu menuNetClientServer[];
extern Menu menuNetImportOrNewPlayer[];
extern Menu menuNetImportOrNewGame[];
}  // namespace title

// The success flag watched while the character selection, the import screen
// or the load browser runs (states 11 and 17).
extern const uint8_t* statusPtr;
// The restart question is shown.
extern uint8_t menuModeRebootQuestion;

// After a return from the online front end without a game: the join-or-host
// page, with a cleared launch record.
void frontEndStartInNetMenu();
// Leaves the title for the character selection of one network player; the
// title comes back to the same page.
void launchPlayerSelect();
// Fills the launch record's description, name, race key and level.
void setKLVInfo();
// The race-and-sex text key of a character type; null outside 0-9.
const char* netRaceKey(int type);

// A network launch is under way (the title picture and the menus are not drawn).
bool frontEndNetLaunchActive();
// The pages' own work at the title's step: place 0 before the return from the
// controller screen (the restart question, the running launch), place 1 after
// it (starting the launch, the hand-off). True when the step ends here.
bool frontEndRunNetPages(int place);
// Accept and back on these pages (the title's sounds already played). Accept
// answers -1 when the page is not one of these, 1 when the step ends, else 0;
// back answers whether the page was one of these.
int frontEndNetAccept(int row);
bool frontEndNetBack();
