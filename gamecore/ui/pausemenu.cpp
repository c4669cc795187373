// The pause menu.
#include "gamecore/ui/pausemenu.h"

#include <cstdio>
#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/comm.h"
#include "gamecore/net/drop.h"
#include "gamecore/net/net.h"
#include "gamecore/net/textchat.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/ctrlconfig.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/optionrows.h"
#include "gamecore/world/camera.h"
#include "gamecore/creatures2/jumpgate.h"
#include "gamecore/player/recall.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"

// Opens, runs and closes the in-game menu. debugCheckForPauseMenuStart() opens it on START and
// adds pauseMenuFrameRun() as an engine task; debugClearStartMenu() takes that task out again. Two
// shared variables hold the place: menu points to the table being drawn, and menuNm names the page
// whose rules accept() and back() follow, so a change of page must keep the two matching. Leaving
// the options page and leaving the game are states set by a button press and worked off by the
// task on later frames.
uint8_t startMenuState = 0;
// Nonzero while the task is in the engine. debugClearStartMenu() returns at once when it is 0, so
// closing twice does no harm.
uint8_t debugPauseMenuOn = 0;
uint8_t useRaceMenu = 0;
int32_t menuPlayerNm = 0;
uint8_t exitToMenuMode = 0;
// Frames left until the game loop is left: started at 100 in network play and at 1 otherwise, 0
// when no exit is under way.
uint8_t waitNetExitCount = 0;
// The player number behind each row of kickMenu. Entry 0 is unused because row 0 is the heading,
// and old entries stay behind, so read one only when its row has a text.
uint8_t kickMenuList[6] = {};
int32_t lastWarpPos = 0;

namespace pausemenu {

// pauseMenuFrameRun() changes rows 3 and 4 by index (kick and exit), so a row added or moved here
// needs those indexes changed too.
Menu mainMenu[] = {menuAction("menu_returntogame"),
                   menuAction("menu_recall"),
                   menuAction("menu_option"),
                   menuAction("menu_kickplayers", kMenuHidden),
                   menuAction("menu_exittomenu"),
                   menuEnd()};
Menu raceMainMenu[] = {menuAction("menu_returntogame"),
                       menuAction("menu_restartrace"),
                       menuAction("menu_quitrace"),
                       menuAction("menu_moremenu"),
                       menuEnd()};
// The heading, at most three players and a terminating row; fillKickList() rewrites rows 1 to 4
// whenever the page opens.
Menu kickMenu[] = {menuLabel("menu_chooseplayertokick"),
                   menuEnd(),
                   menuEnd(),
                   menuEnd(),
                   menuEnd(),
                   menuEnd()};
constinit OptionMenu optionMenu = optionMenuWith(menuAction("menu_comm"));
Menu commMenu[] = {menuToggle("menu_commenable", &commEnable),
                   menuToggle("menu_commecho", &commEcho),
                   menuSlider("menu_commrecord", &commRecord),
                   menuSlider("menu_commthresh", &commThresh),
                   menuSlider("menu_commplay", &commPlayback),
                   menuMeter("menu_commvolume", &commCVol),
                   menuEnd()};

Menu* menu = mainMenu;
int32_t menuNm = kPauseMain;
int32_t endTimer = 0;

}  // namespace pausemenu

using namespace pausemenu;

namespace {

// The help line and its bar sit on the last rows of the 448-row interface
// screen: lower, they would fall below the picture.
constexpr int kHelpLineY = 426;
constexpr int kHelpBarY = 420;

// The volumes seen on the previous menu frame. Opening the menu sets them to the current levels,
// so the first frame does not count as a change and plays no sample.
float lastSfx = -1.0f, lastMusic = -1.0f;

void fadeVolumeSample() {
  if (soundGetStreamPlayStatus(0) & 0x40) soundFadeStream(0);
}

// Having no camera at all counts as normal, so its absence blocks neither the menu nor the recall.
bool cameraNormal() { return !gameCam || gameCam->GetMode() == 1; }

// Searches up to the terminating row and gives null when the table lacks the key, so the task can
// ask for a row on whatever page is open.
Menu* rowNamed(Menu* table, const char* key) {
  for (int i = 0; table[i].text; ++i)
    if (std::strcmp(table[i].text, key) == 0) return &table[i];
  return nullptr;
}

// Only the console whose first local player is player 0 may kick, and only while another player is
// connected; the row would otherwise open an empty list.
bool kickOffered() {
  if (!netNetworkMode || netGetLocalPlayerNm(0) != 0) return false;
  for (int p = 1; p < 4 && p < nmPlayers; ++p)
    if (netPlayerIsConnected(p)) return true;
  return false;
}

// With no valid local player the health and vehicle tests are skipped, and the dialogue, jump gate
// and camera tests alone decide.
bool recallImpossible() {
  const int p = netGetLocalPlayerNm(0);
  Player* body = p >= 0 && p < 4 ? playerGetObject(p) : nullptr;
  return (p >= 0 && p < 4 && player[p].health <= 0.0f) || DLG_Active() || engineTaskActive("jumpgate") ||
         !cameraNormal() || (body && body->vehicle);
}

void closeToGame() {
  debugClearStartMenu();
  gameControlPaused = 50;
  fadeVolumeSample();
}

pad& menuPad() { return netLocalPad[menuPlayerNm & 3]; }

// Packs the connected players into consecutive rows. With players 1 and 3 connected, row 1 stands
// for player 1 and row 2 for player 3, so kickMenuList must be filled in step with the rows.
void fillKickList() {
  for (int r = 1; r <= 4; ++r) kickMenu[r] = menuEnd();
  int row = 1;
  for (int p = 1; p < 4 && p < nmPlayers; ++p) {
    if (!netPlayerIsConnected(p)) continue;
    kickMenu[row] = menuAction(player[p].name);
    kickMenuList[row] = static_cast<uint8_t>(p);
    ++row;
  }
  // Three players at most leave row at 4 here, so the terminating row still fits the table.
  kickMenu[row] = menuEnd();
  menuSetPos(kickMenu, 1);
}

void requestRace(const char* level) {
  pauseMenuRequestLevel(level);
  fadeVolumeSample();
}

// Acts on the selected row by its text key and not by its index, so hidden rows and the differing
// main pages can share one branch.
void accept() {
  menuPlayFx("menu_main_accept.anm");
  const Menu* before = menu;
  const int row = menuSelection(menu);
  const char* text = menu[row].text ? menu[row].text : "";
  switch (menuNm) {
    case kPauseMain:
      if (std::strcmp(text, "menu_returntogame") == 0) {
        closeToGame();
      } else if (std::strcmp(text, "menu_recall") == 0) {
        msgHudRecall(static_cast<char>(menuPlayerNm));
      } else if (std::strcmp(text, "menu_option") == 0) {
        menuNm = kPauseOptions;
        menu = optionMenu.data();
        // Called on the way into the options; the way out goes through kPauseOptionsLeaving, where
        // gameMaybeSaveConfig() is called.
        gamePushConfig();
      } else if (std::strcmp(text, "menu_kickplayers") == 0) {
        fillKickList();
        menu = kickMenu;
        menuNm = kPauseKick;
        coreInterfaceFlare(0);
      } else if (std::strcmp(text, "menu_exittomenu") == 0 || std::strcmp(text, "menu_exitmultiplayer") == 0) {
        coreInterfaceFlare(0);
        exitToMenuMode = 1;
      } else if (std::strcmp(text, "menu_restartrace") == 0) {
        requestRace("lava3");
      } else if (std::strcmp(text, "menu_quitrace") == 0) {
        requestRace("lava2");
      } else if (std::strcmp(text, "menu_moremenu") == 0) {
        coreInterfaceFlare(0);
        // menuNm stays kPauseMain, and back() tells the two main pages apart by the table pointer.
        menu = mainMenu;
      } else {
        debugMainPageAccept(text);
      }
      break;
    case kPauseOptions:
      if (std::strcmp(text, "menu_controls") == 0) {
        frontendInitControllerConfig(0);
      } else if (std::strcmp(text, "menu_comm") == 0) {
        menu = commMenu;
        menuNm = kPauseComm;
      }
      break;
    case kPauseWarp:
      hudWarpAccept(row);
      break;
    case kPauseKick:
      if (row >= 1 && row <= 4 && menu[row].text) {
        netKickPlayer(kickMenuList[row]);
        debugClearStartMenu();
      }
      break;
    default:
      break;
  }
  // A newly opened table starts at its first row. The kick page is left out because fillKickList()
  // has already put the selection on row 1, past the heading.
  if (menu != before && menuNm != kPauseWarp && menu != kickMenu) menuSetPos(menu, 0);
}

void back() {
  switch (menuNm) {
    case kPauseMain:
      if (menu == mainMenu && useRaceMenu) {
        menu = raceMainMenu;
        coreInterfaceFlare(0);
      } else {
        closeToGame();
      }
      return;
    case kPauseComm:
      menu = optionMenu.data();
      menuNm = kPauseOptions;
      break;
    case kPauseOptions:
      // The table stays the options one until the task's next frame, which restores the main page
      // and offers the settings for saving.
      menuNm = kPauseOptionsLeaving;
      break;
    case kPauseKick:
    case kPauseWarp:
      menu = mainMenu;
      menuNm = kPauseMain;
      break;
    default:
      break;
  }
  coreInterfaceFlare(0);
  menuPlayFx("menu_main_back.anm");
}

void volumeFeedback() {
  // Sounds only on every eighth drawn frame, so holding the slider does not restart the effect
  // each frame.
  if (soundSfxVolume != lastSfx && (drawFrameNm & 7) == 0) menuPlayFx("menu_shop_tab.anm");
  if (soundMusicVolume != lastMusic) {
    if (!(soundGetStreamPlayStatus(0) & 0x20)) soundStartGlobalMusic("mx_main_l.vag", 0x41);
    pausemenu::endTimer = 0;
  }
  lastSfx = soundSfxVolume;
  lastMusic = soundMusicVolume;
  // Counts up from the last change: a change leaves the timer at 1, and 200 frames later it
  // reaches 201 and the sample is faded. Further movement of the slider starts the count again.
  if (++pausemenu::endTimer >= 201) fadeVolumeSample();
  soundUpdateMusicVolume();
  soundUpdateAdjustments();
}

}  // namespace

uint8_t debugStartMenuIsOn() { return startMenuState; }

// May run inside the task it removes, so a caller there must not go on working on the menu
// afterwards. The pause is lifted only in single play, as opening the menu sets it only there.
void debugClearStartMenu() {
  if (!debugPauseMenuOn) return;
  startMenuState = 0;
  exitToMenuMode = 0;
  if (!netNetworkMode) {
    gamePause = 0;
    particlesPaused = 0;
  }
  debugPauseMenuOn = 0;
  msgHudSetPlayerBusy(static_cast<char>(netGetLocalPlayerNm(0)), 0);
  engineRemoveTask(pauseMenuFrameRun);
}

void pauseMenuRequestLevel(const char* level) {
  std::snprintf(levelName.request, sizeof levelName.request, "%s", level);
  levelName.entry = static_cast<int8_t>(255);
  debugClearStartMenu();
  gameControlPaused = 50;
  // Repeated here because debugClearStartMenu() skips these when the menu is not open or the game
  // is a network one.
  gamePause = 0;
  particlesPaused = 0;
  startMenuState = 0;
}

void debugCheckForPauseMenuStart() {
  // The title's own START is not the game's: no pause menu over the title.
  if (glistRoom() < kDraw2DMinimumRoom || coreLoading || recallOn || frontEndRunning) return;
  const int first = netGetLocalPlayerNm(0);
  Player* firstBody = first >= 0 && first < 4 ? playerGetObject(first) : nullptr;
  // Stops only the opening: the menu pauses the game itself, so START must still be able to close
  // it.
  const bool blocked = gameIsPaused() || cutMode || jumpGateJumping() || hudNetWaiting ||
                       (!netNetworkMode && (!cameraNormal() || DLG_Active())) ||
                       (firstBody && (firstBody->flags & kPlayerBusy));
  if (MC_Busy()) return;
  for (int p = 0; p < nmPlayers && p < 4; ++p) {
    if (!netPlayerIsLocal(p) || !(pads[p].pressed & PAD_START)) continue;
    if (!netNetworkMode && player[p].health <= 0.0f) continue;
    // START closes the menu only from mainMenu; on another table it is ignored.
    if (startMenuState && menu != mainMenu) continue;
    if (!startMenuState) {
      if (blocked) return;
      startMenuState = 1;
      menuPlayerNm = p;
      msgHudSetPlayerBusy(static_cast<char>(p), 1);
      if (!netNetworkMode) {
        gamePause = 1;
        particlesPaused = 1;
      }
      menu = MC_Debug && pads[0].held == kDebugMenuButtons ? superMainMenu : mainMenu;
      useRaceMenu = std::strcmp(levelName.current, "lava3") == 0;
      if (useRaceMenu) menu = raceMainMenu;
      menuSetPos(menu, 0);
      menuNm = kPauseMain;
      coreInterfaceFlare(0);
      debugPauseMenuOn = 1;
      waitNetExitCount = 0;
      lastSfx = soundSfxVolume;
      lastMusic = soundMusicVolume;
      // Removed before it is added, so the task cannot be in the engine twice.
      engineRemoveTask(pauseMenuFrameRun);
      engineAddTask(pauseMenuFrameRun, 52, "pauseMenu", 1);
    } else {
      debugClearStartMenu();
      fadeVolumeSample();
      gameMaybeSaveConfig(0, 0);
    }
    return;
  }
}

// The early returns are in order of precedence: the controller screen, a card operation, the
// running exit and the exit question each take the whole frame, and the rows are drawn and read
// only when none of them is active.
void pauseMenuFrameRun() {
  mainMenu[4].text = netNetworkMode ? "menu_exitmultiplayer" : "menu_exittomenu";
  if (kickOffered())
    mainMenu[3].flags &= ~kMenuHidden;
  else
    mainMenu[3].flags |= kMenuHidden;
  if (MC_Debug && menuNm != kPauseWarp) debugDrawCoordinates();
  if (frontendControllerConfigRunning) {
    frontendRunControllerConfig();
    return;
  }
  if (MC_GetAsyncMode() != -1) return;
  if (waitNetExitCount) {
    // From 100 the message shows for 99 frames and the hundredth leaves; from 1 the next frame
    // leaves without a message.
    if (--waitNetExitCount == 0) {
      msgHudPlayerExit();
      netRestoreButtonConfigs();
      debugClearStartMenu();
      // Cleared after the calls above, so that they still see the mode in which the game was
      // played.
      netNetworkMode = 0;
      gameBailFromGameLoop = 1;
      return;
    }
    hudShowMsg(textGetString("netDisconnectTitle"), textGetString("netDisconnectBody"), nullptr, 0x80, 0, 0);
    return;
  }
  if (exitToMenuMode) {
    const int answer =
        hudRunYesNo(textGetString(netNetworkMode ? "exitMultiplayerMsg" : "exitToMenuMsg"), 0, -1, 0, 0);
    if (answer == 1) {
      exitToMenuMode = 0;
    } else if (answer == 2) {
      waitNetExitCount = netNetworkMode ? 100 : 1;
      msgHudPlayerExit();
      exitToMenuMode = 0;
    }
    return;
  }
  if (menuNm == kPauseOptionsLeaving) {
    menu = mainMenu;
    menuNm = kPauseMain;
    gameMaybeSaveConfig(0, 0);
    return;
  }
  // Set on each frame because the conditions can change while the menu is open; a label in place
  // of an action marks a row as not available.
  if (Menu* controls = rowNamed(menu, "menu_controls")) controls->kind = netNetworkMode ? kMenuLabel : kMenuAction;
  if (Menu* recall = rowNamed(menu, "menu_recall")) recall->kind = recallImpossible() ? kMenuLabel : kMenuAction;

  menuDraw(320, 240, menu, 0x4E646868u, 0x7D4C6A73u, defaultFont, menuPlayerNm);
  unsigned short help[160];
  usprintf(help, 160, textGetString("AcceptExit"), padAcceptButtonFontChar, padBackButtonFontChar);
  fontStart(mediumFont, 7, 0x80464646u, -1);
  fontPrintCenteredu(320, kHelpLineY, help, 1000000);
  fontEnd();
  if (auto* bar = static_cast<_texture*>(lumpQueryResource("hud.lmp", "helpbar.tex")))
    textureDrawColor(bar, 0, kHelpBarY, 7, 0x40808080u);

  menuRun(menu, &menuPad(), nullptr);
  volumeFeedback();
  const uint32_t pressed = menuPad().pressed;
  if (pressed & padAcceptButton) accept();
  // accept() may have closed the menu; without this test, both buttons pressed in one frame would
  // make back() act on a closed menu.
  if (!debugPauseMenuOn) return;
  if (pressed & padBackButton) back();
}
