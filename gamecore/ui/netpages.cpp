// The title's network pages and the hand-off to the online front end: see
// netpages.h.
#include "gamecore/ui/netpages.h"

#include <cstdio>
#include <cstring>

#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/klv.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/launch.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/script.h"
#include "gamecore/save/mcchange.h"
#include "gamecore/save/mcmodes.h"
#include "gamecore/save/netpack.h"
#include "gamecore/save/ramslot.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/playersel.h"

namespace title {
// Walks the title through joining or hosting a net game and gathers the choices into
// netGameLaunchInfo. frontEndNetAccept and frontEndNetBack move between pages, keyed on menuNm.
// Choices that need player selection or a memory card point statusPtr at a success byte and enter
// a waiting state; frontEndRunNetPages later reads that byte and either hands off to the online
// front end or returns to the page. Once netAttemptLaunch is set, the same function polls the
// launch to its end and starts the game.
Menu gameTypeMenu[] = {menuAction("menu_normalgame"),
                       menuAction("menu_netgame"),
                       menuEnd()};
// frontEndNetAccept finds the choice by comparing these keys, here and in the two tables below, so
// a key renamed in one place alone does nothing when accepted.
Menu menuNetClientServer[] = {menuAction("menu_net_client"),
                              menuAction("menu_net_server"),
                              menuEnd()};
Menu menuNetImportOrNewPlayer[] = {menuAction("menu_net_newplayer"),
                                   menuAction("menu_net_importplayer"),
                                   menuEnd()};
Menu menuNetImportOrNewGame[] = {menuAction("menu_net_newgame"),
                                 menuAction("menu_net_importgame"),
                                 menuEnd()};
}  // namespace title

// Points at the flag of whichever selection, import or load was started last; non-zero means it
// succeeded.
const uint8_t* statusPtr = nullptr;
uint8_t menuModeRebootQuestion = 0;

using namespace title;

namespace {

constexpr int kDescriptionMost = 22;  // longer descriptions end in "..."
constexpr int kNameMost = 9;          // longer names end in "..."
constexpr int kRecordName = 0;        // character record: 32-byte name
constexpr int kRecordNameBytes = 32;
constexpr int kRecordType = 84;       // 32-bit race and sex
constexpr int kRecordLevel = 88;      // 8-bit level

const char* const kRaceKeys[10] = {"RaceBarbarianMale", "RaceBarbarianFemale", "RaceWoodElfMale",
                                   "RaceWoodElfFemale", "RaceHighElfMale",     "RaceHighElfFemale",
                                   "RaceOsraniMale",    "RaceOsraniFemale",    "RaceDarkElfMale",
                                   "RaceDarkElfFemale"};

void show(Menu* table, int state, bool resetSelection = true) {
  // Compared before menu is replaced: a table already on show keeps its selection even when a
  // reset is asked for.
  if (resetSelection && table != menu) menuSetPos(table, 0);
  menu = table;
  menuNm = state;
}

void clearLaunchRecord() { std::memset(&netGameLaunchInfo, 0, sizeof netGameLaunchInfo); }

// A text longer than `keep` characters keeps that many and ends in "..."
// (the buffer holds at least keep + 4).
void shorten(char* text, int keep) {
  // The result can be longer than the text: at keep 9 a 10-letter name becomes 12 characters,
  // hence the room needed beyond keep.
  if (static_cast<int>(std::strlen(text)) > keep) std::strcpy(text + keep, "...");
}

// A bounded copy of a fixed field that may lack its NUL.
void copyField(char* to, int capacity, const uint8_t* from, int bytes) {
  int i = 0;
  // Stops at a NUL, after the given bytes, or with one place left for the terminator; a 32-byte
  // name without a NUL fits a 33-byte buffer whole.
  for (; i < bytes && i < capacity - 1 && from[i]; ++i) to[i] = static_cast<char>(from[i]);
  to[i] = 0;
}

int32_t le32(const uint8_t* p) {
  // Built byte by byte, so neither alignment nor the machine's byte order matters. The top byte is
  // widened unsigned first, so that a set high bit is not shifted into the sign of an int.
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The title task's end for a hand-off or a launch, after which the game loop ends.
void handOff(int launchState) {
  coreLaunchKLV = 1;
  frontEndCleanUp(1);
  gameBailFromGameLoop = 1;
  setKLVInfo();
  menuNm = launchState;
}

}  // namespace

// Null for anything outside 0 to 9, including the -1 that setKLVInfo starts from; there it ends as
// an empty key.
const char* netRaceKey(int type) { return type >= 0 && type < 10 ? kRaceKeys[type] : nullptr; }

void frontEndStartInNetMenu() {
  show(menuNetClientServer, kFrontJoinOrHost);
  clearLaunchRecord();
}

bool frontEndNetLaunchActive() { return netAttemptLaunch != 0; }

void launchPlayerSelect() {
  // Leaves the title suspended: it comes back to the same page.
  frontEndCleanUp(1);
  playerSelectNextName[0] = 0;
  playerSelectPrevName[0] = 0;
  hudCopyText(playerSelectExitMessage, kPlayerSelectMessageChars, textGetString("exitToMenuMsg"));
  playerSelectCount = 1;
  playerSelectStartPlayer = 0;
  playerSelectEnforce = 0;
  scriptSetGameState("needPlayers", 1);
  engineSetDisplayDisable(10);
  engineSyncVBlank();
  std::snprintf(levelName.request, sizeof levelName.request, "%s", "varsel2");
  levelName.entry = static_cast<int8_t>(255);
}

// The flags choose the source: a new character comes from playerSelectInfo[0], an old one from
// temporary storage slot 0, and with neither flag, as after importing a game, the character comes
// from RAM slot 0 and the description from the net game info.
void setKLVInfo() {
  NetGameLaunchInfo& info = netGameLaunchInfo;
  char description[96] = "Varnholt";
  char name[kRecordNameBytes + 1] = {};
  int difficulty = 1;
  int type = -1;
  int level = 1;
  if (info.flags & kLaunchNewCharacter) {
    const playerEntry& chosen = playerSelectInfo[0];
    copyField(name, sizeof name, reinterpret_cast<const uint8_t*>(chosen.name), sizeof chosen.name);
    type = chosen.type;
  } else {
    const uint8_t* record = nullptr;
    if (info.flags & kLaunchOldCharacter) {
      record = MC_GetTempPlayerStorage(0);
      difficulty = gameDifficulty;
    } else {
      record = MC_GetRamPlayerPtr(0);
      char levelText[64] = {};
      MC_GetNetGameInfo(nullptr, &difficulty, levelText);
      std::snprintf(description, sizeof description, "%s", levelText);
    }
    // Without a record the defaults stand: empty name, no race and level 1.
    if (record) {
      copyField(name, sizeof name, record + kRecordName, kRecordNameBytes);
      // The record comes from the card: its race is checked, not trusted.
      type = le32(record + kRecordType);
      level = record[kRecordLevel];
    }
  }
  // Prefixed before shortening, so the tag uses up part of the 22 characters: "(Courageous)" takes
  // 12 and leaves 10 for the rest. A second buffer is needed because snprintf may not read the
  // text it is overwriting.
  if (difficulty >= 2) {
    char prefixed[sizeof description];
    std::snprintf(prefixed, sizeof prefixed, "(%s)%s", difficulty == 2 ? "Courageous" : "Champion", description);
    std::memcpy(description, prefixed, sizeof description);
  }
  shorten(description, kDescriptionMost);
  shorten(name, kNameMost);
  std::snprintf(info.description, sizeof info.description, "%s", description);
  std::snprintf(info.playerName, sizeof info.playerName, "%s", name);
  const char* race = netRaceKey(type);
  std::snprintf(info.raceKey, sizeof info.raceKey, "%s", race ? race : "");
  info.level = static_cast<uint8_t>(level);
}

// Returns true when this call has dealt with the frame. Place 0 covers the reboot question and a
// running launch; any other place covers the launching and waiting states.
bool frontEndRunNetPages(int place) {
  if (place == 0) {
    if (menuModeRebootQuestion) {
      // Answers other than 1 and 2 leave the question up for the next call.
      const int answer = hudRunYesNo(textGetString("rebootquestion"), 0, 0, 0, 120);
      if (answer == 2) {
        engineSetDisplayDisable(10);
        netInit();
        netFree(true);
        engineReboot();
      } else if (answer == 1) {
        menuModeRebootQuestion = 0;
      }
      return true;
    }
    if (netAttemptLaunch) {
      const int r = netDoNewLaunch();
      if (r == 0) return true;
      // Cleared before the result is looked at, so success and failure both end the polling.
      netAttemptLaunch = 0;
      if (r < 0) {
        show(menuNetClientServer, kFrontJoinOrHost);
        netFree(false);
        return false;
      }
      frontEndCleanUp(0);
      if (r == 1) {
        gameDeathStart(1);
      } else {
        gameResetGameState();
        netNetworkMode = 1;
        nmPlayers = netGameLaunchInfo.peerCount;
        std::snprintf(levelName.request, sizeof levelName.request, "%s", "varnholt");
        levelName.entry = static_cast<int8_t>(255);
        gamePause = 0;
      }
      netStart();
      return true;
    }
    return false;
  }
  if (menuNm == kFrontJoinerLaunches || menuNm == kFrontHostLaunches) {
    startNetLaunch();
    return true;
  }
  if (menuNm == kFrontJoinerWaits || menuNm == kFrontHostWaits) {
    const bool joiner = menuNm == kFrontJoinerWaits;
    if (statusPtr && *statusPtr) {
      handOff(joiner ? kFrontJoinerLaunches : kFrontHostLaunches);
      return true;
    }
    // The selection, import or load did not succeed: back to the page that started it.
    if (joiner)
      show(menuNetImportOrNewPlayer, kFrontJoinerCharacter, false);
    else
      show(menuNetImportOrNewGame, kFrontHostGame, false);
  }
  return false;
}

// Returns -1 for a page that is not handled here, 1 after launchPlayerSelect has taken the title
// down and 0 otherwise.
int frontEndNetAccept(int row) {
  NetGameLaunchInfo& info = netGameLaunchInfo;
  const char* text = menu[row].text ? menu[row].text : "";
  switch (menuNm) {
    case kFrontGameType:
      if (row == 0) {
        show(playerMenu, kFrontPlayers);
      } else {
        clearLaunchRecord();
        show(menuNetClientServer, kFrontJoinOrHost);
      }
      return 0;
    case kFrontJoinOrHost:
      // Cleared first, so a player who backed out of hosting and now joins does not stay marked as
      // host.
      info.flags &= ~kLaunchHosts;
      if (std::strcmp(text, "menu_net_client") == 0) {
        show(menuNetImportOrNewPlayer, kFrontJoinerCharacter);
      } else if (std::strcmp(text, "menu_net_server") == 0) {
        info.flags |= kLaunchHosts;
        show(menuNetImportOrNewGame, kFrontHostGame);
      }
      return 0;
    case kFrontJoinerCharacter:
      // Both are cleared so that the choice below sets one alone.
      info.flags &= ~(kLaunchNewCharacter | kLaunchOldCharacter);
      if (std::strcmp(text, "menu_net_newplayer") == 0) {
        info.flags |= kLaunchNewCharacter;
        statusPtr = &playerSelectSuccessful;
        launchPlayerSelect();
        menuNm = kFrontJoinerWaits;
        return 1;
      }
      if (std::strcmp(text, "menu_net_importplayer") == 0) {
        info.flags |= kLaunchOldCharacter;
        statusPtr = &MC_LastModeSuccessfulFlag;
        MC_ChangePlayers(0, textGetString("net_playersetup"), 1, 0, 1);
        menuNm = kFrontJoinerWaits;
      }
      return 0;
    case kFrontHostGame:
      // Importing a game leaves both flags clear, which sends setKLVInfo to the RAM record.
      info.flags &= ~(kLaunchNewCharacter | kLaunchOldCharacter);
      if (std::strcmp(text, "menu_net_newgame") == 0) {
        show(difficultyMenu, kFrontHostDifficulty, false);
      } else if (std::strcmp(text, "menu_net_importgame") == 0) {
        statusPtr = &MC_LastModeSuccessfulFlag;
        menuNm = kFrontHostWaits;
        MC_LoadGameBrowser(0, 0);
        attemptLoadGame = 1;
      }
      return 0;
    case kFrontHostDifficulty:
      // Rows count from 0 and difficulties from 1, the scale on which setKLVInfo tests for 2.
      gameDifficulty = row + 1;
      menuNm = kFrontHostWaits;
      statusPtr = &playerSelectSuccessful;
      info.flags |= kLaunchNewCharacter;
      launchPlayerSelect();
      return 1;
    default:
      return -1;
  }
}

bool frontEndNetBack() {
  switch (menuNm) {
    case kFrontGameType:
      show(frontMenu, kFrontTitle);
      return true;
    case kFrontJoinOrHost:
      // Once the online front end has run, only a restart leaves these pages.
      if (coreBeenInKLV)
        menuModeRebootQuestion = 1;
      else
        show(gameTypeMenu, kFrontGameType);
      return true;
    case kFrontJoinerCharacter:
    case kFrontHostGame:
      show(menuNetClientServer, kFrontJoinOrHost);
      return true;
    case kFrontJoinerWaits:
      show(menuNetImportOrNewPlayer, kFrontJoinerCharacter);
      return true;
    case kFrontHostDifficulty:
    // Waiting goes back past the difficulty page, so a new game's difficulty is chosen again.
    case kFrontHostWaits:
      show(menuNetImportOrNewGame, kFrontHostGame);
      return true;
    default:
      return false;
  }
}
