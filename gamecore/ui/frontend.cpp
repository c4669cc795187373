// The title front end.
#include "gamecore/ui/frontend.h"

#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/comm.h"
#include "gamecore/net/net.h"
#include "gamecore/net/textchat.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/player.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/ctrlconfig.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/netpages.h"
#include "gamecore/ui/optionrows.h"
#include "gamecore/world/camera.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/playersel.h"

int32_t frontEndRunning = 0;
uint8_t frontEndSuspend = 0;
uint8_t frontEndStartInCredits = 0;
int32_t musicPlaying = 0;
// Screen y of the first credits row; it starts at the bottom of the 448-row screen and counts down
// as the roll moves up.
int32_t creditsPosY = 448;
// endTimer rests at 1, not 0, because runCredits ends the roll as soon as it finds 0; endInit says
// that the "END" row has started the countdown.
int32_t endTimer = 1, endInit = 0;
// Fade of the difficulty text from 0 to 1; accept, back and a change of row start it again.
float expWarnAlpha = 0.0f;
uint8_t attemptLoadGame = 0;
int32_t gameDifficulty = 1;

namespace title {

// accept tells these rows apart by their text, so their order is free, but a renamed key must be
// changed there too.
Menu frontMenu[] = {menuAction("menu_startnewgame"),
                    menuAction("menu_options"),
                    menuEnd()};
// Row order matters here: accept sets nmPlayers to row + 1, and runFrontEnd rewrites the kind of
// entry 1 by index.
Menu playerMenu[] = {menuAction("menu_oneplayer"),
                     menuAction("menu_twoplayer"),
                     menuEnd()};
Menu difficultyMenu[] = {menuAction("menu_easy2"), menuEnd()};
constinit OptionMenu optionMenu = optionMenuWith(menuToggle("menu_markers", &gameMultiPlayerMarkersOn));
Menu creditMenu[] = {menuEnd()};

// The table drawn and the state that accept and back switch on. They normally change together
// through show; the controller page changes menuNm alone.
Menu* menu = frontMenu;
int32_t menuNm = kFrontTitle;
int32_t volumeTimer = 0;

}  // namespace title

using namespace title;

namespace {

Font* frontFont(const char* name, Font* fallback) {
  auto* f = static_cast<Font*>(lumpQueryResource("frontend.lmp", name));
  return f ? f : fallback;
}

// Leaves the table's cursor as it is; a caller that wants the first row calls menuSetPos itself.
void show(Menu* table, int state) {
  menu = table;
  menuNm = state;
}

// runFrontEnd calls this on every step once volumeTimer has run out, so the status test is what
// spares a stream without bit 0x40.
void fadeVolumeSample() {
  if (soundGetStreamPlayStatus(0) & 0x40) soundFadeStream(0);
}

// Runs once per front-end start, because it sets musicPlaying. frontEndStartInCredits must already
// have its value, as it picks the tracks.
void startMusic() {
  soundResetStream(0);
  if (frontEndStartInCredits) {
    soundStartGlobalMusic("mx_endcredits_ext_l.vag", 1);
  } else {
    soundStartGlobalMusic("mx_maintheme_l.vag", 2);
    soundStartGlobalMusic("mx_mainmenu_l.vag", 5);
  }
  musicPlaying = 1;
}

void helpLine() {
  Font* small = frontFont("gamefontsmall.fnt", smallFont);
  unsigned short line[160];
  if (menuNm == kFrontTitle)
    usprintf(line, 160, textGetString("Accept"), padAcceptButtonFontChar);
  else if (menuNm == kFrontCredits)
    usprintf(line, 160, textGetString("Back"), padBackButtonFontChar);
  else
    usprintf(line, 160, textGetString("AcceptBack"), padAcceptButtonFontChar, padBackButtonFontChar);
  fontStart(small, 7, 0x64464646u, -1);
  // On the last rows of the 448-row interface screen (lower, it would fall
  // below the picture).
  fontPrintCenteredu(320, 426, line, 1000000);
  fontEnd();
}

// Returns true when the roll has ended or holds the whole step.
bool runCredits() {
  const CreditLine* table = language == 4 ? creditsTextGerman : language == 3 ? creditsTextFrench : creditsText;
  fontStart(frontFont("gamefontmed.fnt", mediumFont), 7, 0x80000000u, -1);
  for (int i = 0; table[i].text; ++i) {
    const int y = creditsPosY + 19 * i;
    // Rows far off the screen are skipped before the "END" test, so the countdown waits until that
    // row has come up to y 599. As row 100 it starts at 448 + 1900 = 2348 and needs 1,749
    // one-pixel moves.
    if (y < -99 || y > 599) continue;
    if (std::strcmp(table[i].text, "END") == 0) {
      // The row is met again on later steps; without endInit each of them would set the timer back
      // to 1500 and the roll would not end.
      if (!endInit) {
        endTimer = 1500;
        endInit = 1;
      }
      continue;
    }
    if (!table[i].text[0]) continue;
    // At y 400 the line alpha is 92, which gives the shadow 23, a heading 65 and other text 67.
    const int a = creditsLineAlpha(y);
    const bool heading = table[i].style == 1;
    const int alpha = static_cast<int>(static_cast<float>(a) * (heading ? 0.715004f : 0.737003f));
    fontColor(static_cast<unsigned int>(a / 4) << 24, -1, 0);
    fontPrintCentered(322, y + 2, const_cast<char*>(table[i].text), 1000000);
    fontColor(static_cast<unsigned int>(alpha) << 24 | (heading ? 0x1A444Cu : 0x405E5Eu), -1, 0);
    fontPrintCentered(320, y, const_cast<char*>(table[i].text), 1000000);
  }
  fontEnd();
  if (endTimer == 0) {
    stopCredits();
    return true;
  }
  // One pixel every third frame, while the end timer below drops on each step.
  if (frameNm % 3 == 0) --creditsPosY;
  if (endInit) --endTimer;
  // Returning true after stopCredits keeps a button pressed in the same frame from also acting on
  // the title menu it has just shown.
  if (pads[0].pressed & PAD_CIRCLE) {
    stopCredits();
    return true;
  }
  // A roll started by frontEndInit takes the rest of every step, so accept and back are not
  // reached; it ends by its timer or by circle.
  if (frontEndStartInCredits) {
    rectangleDraw(0, 0, 640, 512, 6, 0x80000000u);
    return true;
  }
  return false;
}

void difficultyBox(bool changed) {
  if (changed) expWarnAlpha = 0.0f;
  // The fade is full on the 13th step, since 12 steps reach only 0.93; the clamp keeps the text
  // alpha at 128 and the border's at 55.
  expWarnAlpha += 0.0777197f;
  if (expWarnAlpha > 1.0f) expWarnAlpha = 1.0f;
  Font* small = frontFont("gamefontsmall.fnt", smallFont);
  unsigned short* text = textGetString("difficulty1");
  const int w = fontStringSizeu(small, text, 1000000);
  fontStart(small, 6, static_cast<unsigned int>(expWarnAlpha * 128.0f) << 24 | 0x2D5049u, -1);
  fontPrintCenteredu(320, 363, text, 1000000);
  fontEnd();
  // The border is 38 wider than the text and centred on x 320: a text 202 wide gets a box of 240
  // starting at x 200.
  textureSmoothBorder(320 - (w + 38) / 2, 362, w + 38, 34, 5,
                      static_cast<unsigned int>(expWarnAlpha * 55.0f) << 24 | 0x808080u, 0, 0, 0);
}

// Passes the choices on through the playerSelect globals and the level request. frontEndCleanUp
// removes the running task here, so accept returns true to end the step at once.
void startGame() {
  gameDifficulty = menuSelection(difficultyMenu) + 1;
  playerSelectEnforce = 1;
  playerSelectCount = nmPlayers;
  playerSelectStartPlayer = 0;
  curFocus = 0;
  hudCopyText(playerSelectExitMessage, kPlayerSelectMessageChars, textGetString("selectExit"));
  std::strcpy(playerSelectNextName, "varsel");
  playerSelectPrevName[0] = 0;
  gamePause = 0;
  gameResetGameState();
  engineSetDisplayDisable(10);
  engineSyncVBlank();
  frontEndCleanUp(0);
  std::strcpy(levelName.request, "varsel");
  levelName.entry = static_cast<int8_t>(255);
}

// Returns true when the step ends here.
bool accept(int row) {
  if (menuNm != kFrontCredits) menuPlayFx("menu_main_accept.anm");
  expWarnAlpha = 0.0f;
  // Remembered so that the cursor goes to the first row only when the table has changed; choosing
  // the controls row keeps its place.
  const Menu* before = menu;
  switch (menuNm) {
    case kFrontTitle:
      if (std::strcmp(menu[row].text, "menu_startnewgame") == 0) {
        // A normal or a network game first; then the number of players.
        show(gameTypeMenu, kFrontGameType);
      } else if (std::strcmp(menu[row].text, "menu_options") == 0) {
        gamePushConfig();
        show(optionMenu.data(), kFrontOptions);
      }
      break;
    case kFrontPlayers:
      nmPlayers = row + 1;
      show(difficultyMenu, kFrontDifficulty);
      break;
    case kFrontDifficulty:
      startGame();
      return true;
    case kFrontOptions:
      if (std::strcmp(menu[row].text, "menu_controls") == 0) {
        frontendInitControllerConfig(0);
        // menu stays on the options table. Once the controller page stops running, runFrontEnd
        // finds this state, returns to the title and offers to save the configuration.
        menuNm = kFrontControllers;
      }
      break;
    default: {
      // A negative answer means the state was not handled there. Zero or more leaves at once, past
      // the cursor reset below, and a positive value also ends the step.
      const int net = frontEndNetAccept(row);
      if (net >= 0) return net > 0;
      break;
    }
  }
  if (menu != before) menuSetPos(menu, 0);
  return false;
}

// Unlike accept, this does not reset the cursor of the menu it returns to.
void back() {
  if (menuNm == kFrontTitle) return;
  menuPlayFx("menu_main_back.anm");
  expWarnAlpha = 0.0f;
  switch (menuNm) {
    case kFrontPlayers:
      show(gameTypeMenu, kFrontGameType);
      break;
    case kFrontOptions:
      show(frontMenu, kFrontTitle);
      break;
    case kFrontDifficulty:
      show(playerMenu, kFrontPlayers);
      break;
    case kFrontCredits:
      stopCredits();
      break;
    default:
      frontEndNetBack();
      break;
  }
}

// Volumes as of the last step, compared in runFrontEnd to notice a moved slider; frontEndInit sets
// them so that the stored volumes do not count as a change.
float lastSfx = -1.0f, lastMusic = -1.0f;

}  // namespace

bool frontEndShowsTitlePicture() {
  return menuNm != kFrontCredits && menuNm != kFrontOptions && !MC_Busy() && !frontEndNetLaunchActive();
}

// Full alpha from y 128 to 364, with a ramp at each end: y 64 gives 64, 365 gives 127, 448 gives
// 44, and 492 or below on the screen gives 0.
int creditsLineAlpha(int y) {
  int a = y >= 365 ? 492 - y : y < 128 ? y : 128;
  if (a < 0) a = 0;
  if (a > 128) a = 128;
  return a;
}

void frontEndInit(int startInCredits) {
  // A roll the game loop asked for after a finished game is not replaced by
  // start-up's own start of the menus.
  if (!startInCredits && frontEndRunning && frontEndStartInCredits && menuNm == kFrontCredits) startInCredits = 1;
  MC_GetReadyForMainMenu();
  hudNoDraw = 1;
  netNetworkMode = 0;
  nmPlayers = 1;
  // Makes the next runFrontEnd step call startMusic, after the credits flag below has been set.
  musicPlaying = 0;
  // After frontEndCleanUp with a non-zero argument the menu that was left stays current. The flag
  // is cleared further down, so it serves one start only.
  if (!frontEndSuspend) {
    if (attemptLoadGame && !MC_LastModeSuccessful()) {
      if (menuNm != 0) menuNm = 15;
      attemptLoadGame = 0;
      MC_LoadGameBrowser(0, 1);
    } else {
      show(frontMenu, kFrontTitle);
      menuSetPos(frontMenu, 0);
    }
  }
  padInitPadIndexMap();
  std::strcpy(levelName.request, "intro");
  levelName.entry = static_cast<int8_t>(255);
  frontEndStartInCredits = startInCredits ? 1 : 0;
  frontendControllerConfigRunning = 0;
  frontEndRunning = 1;
  expWarnAlpha = 0.0f;
  gamePause = 0;
  gameNoDraw = 0;
  floorDrawEnable = 1;
  objectDrawEnable = 1;
  frontEndSuspend = 0;
  // Removing the task first lets this function run again while the front end is up without leaving
  // a second copy of it.
  engineRemoveTask(runFrontEnd);
  engineAddTask(runFrontEnd, 25, "frontend", 0);
  // Comes after the menu choice above and overrides it, so a credits start wins over a suspended
  // menu too.
  if (startInCredits) {
    creditsPosY = 448;
    endTimer = 1;
    endInit = 0;
    show(creditMenu, kFrontCredits);
  }
  lastSfx = soundSfxVolume;
  lastMusic = soundMusicVolume;
  lumpLoad("fx.lmp");
  lumpLoad("frontend.lmp");
}

void frontEndCleanUp(int suspend) {
  cutStop();
  // The menu loop waits chained behind the theme; left queued, it holds stream
  // 0 until the theme ends while the level changes' fades fill the queue, and
  // the next level's music finds no room.
  if (musicPlaying) {
    soundClearStreamQue(0);
    soundFadeStream(0);
  }
  engineRemoveTask(runFrontEnd);
  if (gameCam) gameCam->SetMode(1);
  frontEndRunning = 0;
  frontEndSuspend = suspend ? 1 : 0;
  hudNoDraw = 0;
  attemptLoadGame = 0;
}

// Puts the roll back to its starting values for the next time and queues the menu music itself;
// musicPlaying stays set, so startMusic does not run again.
void stopCredits() {
  soundFadeStream(0);
  creditsPosY = 448;
  endTimer = 1;
  endInit = 0;
  frontEndStartInCredits = 0;
  soundStartGlobalMusic("mx_mainmenu_l.vag", 1);
  show(frontMenu, kFrontTitle);
}

void runFrontEnd() {
  // The level behind the title clears the lumps below its lock level: the
  // title's own comes back (at once when it is still loaded).
  lumpLoad("frontend.lmp");
  gameHidePlayers = 1;
  if (!musicPlaying) startMusic();
  hudRunNoControllers(1, 0);
  if (MC_Debug) {
    fontStart(smallFont, 4, 0x80808080u, -1);
    fontPrintf(320, 30, "Build: %s,  %s\n", __DATE__, __TIME__);
    fontEnd();
  }
  if (frontendControllerConfigRunning) {
    frontendRunControllerConfig();
    return;
  }
  if (frontEndShowsTitlePicture()) {
    if (auto* picture = static_cast<_texture*>(lumpQueryResource("frontend.lmp", "title_euro.tex")))
      textureDrawColor(picture, 256 - picture->width / 2, 36, 5, 0x80808080u);
  }
  if (MC_Busy()) return;
  // The net pages are asked twice, with 0 before the return from the controller page and with 1
  // after it; either call can take over the rest of the step.
  if (frontEndRunNetPages(0)) return;
  if (menuNm == kFrontControllers) {
    show(frontMenu, kFrontTitle);
    menuSetPos(frontMenu, 0);
    gameMaybeSaveConfig(0, 0);
    return;
  }
  if (frontEndRunNetPages(1)) return;
  if (!frontEndStartInCredits) helpLine();
  // Checked on every step, so the two-player row turns into a plain label as soon as the second
  // pad is gone.
  if (menu == playerMenu) playerMenu[1].kind = pads[1].connected != 0 ? kMenuAction : kMenuLabel;
  int changed = 0, row = menuSelection(menu);
  if (menuNm != kFrontCredits) {
    Font* med = frontFont("gamefontmed.fnt", mediumFont);
    menuDraw(320, menu == optionMenu.data() ? 238 : 331, menu, 0x6F1D392Cu, 0x80446B6Au, med, 0);
    row = menuRun(menu, &pads[0], &changed);
  }
  if (menu == optionMenu.data()) {
    // lastSfx follows on every step, so a slider held in motion plays its sample on at most one
    // frame in four.
    if (soundSfxVolume != lastSfx && (drawFrameNm & 3) == 0) menuPlayFx("game_butn_tab.anm");
    if (soundMusicVolume != lastMusic) {
      if (!(soundGetStreamPlayStatus(0) & 0x20)) soundStartGlobalMusic("mx_mainmenu_l.vag", 0x41);
      // Each change restarts the wait. The increment below makes it 1 in the same step, so the
      // fade comes 100 steps after the last change.
      volumeTimer = 0;
    }
    soundUpdateMusicVolume();
    soundUpdateAdjustments();
  }
  lastSfx = soundSfxVolume;
  lastMusic = soundMusicVolume;
  if (++volumeTimer >= 101) fadeVolumeSample();
  if (menuNm == kFrontCredits && runCredits()) return;
  if (menu == difficultyMenu) difficultyBox(changed != 0);
  if (paramRunning()) return;
  netNetworkMode = 0;
  if ((pads[0].pressed & padAcceptButton) && accept(row)) return;
  if (pads[0].pressed & padBackButton) back();
}
