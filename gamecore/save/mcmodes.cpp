/*
 * Runs the game's card work as one mode at a time: saving, loading, writing the configuration, the
 * start-up check and the change of players. A request sets its flags and then the mode; those for
 * saving, loading and the configuration also push the pause, which the mode pops when it ends.
 * mcHeartBeat lets the card library work and then runs the current mode, whose step is kept in
 * syncState. A step typically queues card commands, and the next waits until MCA_Busy clears.
 * mcHeartBeatRun advances the progress bar, the play time and the countdown to a checkpoint.
 */
#include "gamecore/save/mcmodes.h"

#include <cstdio>
#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/save/acts.h"
#include "gamecore/save/mcbrowser.h"
#include "gamecore/save/mcconfigure.h"
#include "gamecore/save/mcchange.h"
#include "gamecore/save/mcfiles.h"
#include "gamecore/save/netpack.h"
#include "gamecore/save/ramslot.h"
#include "gamecore/world/camera.h"
#include "platform/log.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/ui/netpages.h"

// syncState is the step inside the current mode, and newMode sets it back to 0. In the save, load
// and configuration modes 9 is the error screen.
int asyncMode = kMcIdle, oldAsyncMode = kMcIdle, syncState = 0;
int ranConfig = 0, ranBrowser = 0;
// Filled by MCA_Process and cleared at the end of the same mcHeartBeat, so a mode has to react to
// an error in the run that reports it.
int errorCondition = 0;
// Counted down by mcHeartBeat; until it reaches 0 the save and load requests are ignored.
int actionCoolOff = 0;
int delayCount = 0;
// The sign of flareDelta is the direction of the fade. The save and load steps also read it as a
// mark: positive means the work of the step is still to be done, negative that it only waits for
// the fade to end.
int flareAlpha = 0, flareDelta = 0;
float progress = 0.0f;
int whichPad = 0;
// While set, MC_Kick does nothing. It is raised before a save or a configuration write starts, and
// each way out of that write has to lower it again.
uint8_t MC_KickProtect = 0;
uint8_t MC_SavingOrLoading = 0;
uint8_t MC_LastModeSuccessfulFlag = 0;
uint8_t MC_FrontEndImport = 0;
// 255 means no load is under way; a load request stores 1 or 0 for whether the front end was
// running.
int frontEndWasRunning = 255, fullLaunchOK = 0;
char localSlotFileName[32];
// The directory entry of the slot last saved or chosen for loading, and a copy from before the
// attempt, which undoBrowser puts back when it fails.
mcDirEntry quickLoadStamp, undoQuickLoadStamp;
uint8_t pauseStack[kMcPauseStack];
int pauseStackPos = 0;
// Borrowed from the texture cache, not owned: set when load step 2 locks it, and given back
// through releaseBuffer.
uint8_t* localBuffer = nullptr;

namespace {

int endGameAfterSilent = 0;
uint32_t oldClearColor = 0;
int playSteps = 0;
// Free clusters of the card before a save: room for the temporary file.
int saveFree = 0;
int loadFree = 0;
bool saveInPlace = false;
bool saveToExisting = false;
// Set by a load step that refuses the slot. The next run of asyncLoadGame sees it, cleans up and
// shows the error screen.
uint8_t slotImageCheckFailed = 0;
unsigned short configTitle[kHudMsgChars];

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

bool frontEndRuns() { return engineTaskActive("frontend") || frontEndRunning; }

// True only in network play. The modes use it to close their messages without waiting for a
// button.
bool levelChangePending() { return mcNetPlay() && levelName.request[0] != 0; }

bool somePlayerAlive() {
  for (int i = 0; i < 4; ++i) {
    Player* p = playerGetObject(i);
    if (p && !(p->flags & kObjNeverTarget) && player[i].health > 0.0f) return true;
  }
  return false;
}

void endWithPopPause() {
  // Without keepOld, so oldAsyncMode remembers the mode that just ended.
  newMode(kMcIdle, 0);
  if (!mcNetPlay()) popPause(0);
}

// The error messages share their layout: title, text with the card, footer.
void showCardMessage(const char* text, const char* footer, int footerChar, int alpha) {
  unsigned short title[kHudMsgChars], body[kHudMsgChars], foot[kHudMsgChars];
  memcardTitle(title);
  mcText(body, text, kMcCardGlyph, getSlotName(-1, -1, nullptr), kMcCardGlyph);
  mcText(foot, footer, footerChar);
  mcShowMsg(title, body, foot, alpha);
}

// ---- saving ----

void queueSafeSave() {
  uint8_t* image = MC_GetRamSlot(nullptr);
  // Every slot carries the check value a load verifies.
  put16(image + kRsCheckValue, static_cast<uint16_t>(getPackChecksum()));
  static const char* const kTemp = kMcTempFileName;
  // Removes a temporary file that an interrupted save may have left behind.
  MCA_Cmd(kMcaDelete, reinterpret_cast<intptr_t>(kTemp), 0, 0);
  if (!saveInPlace) {
    // Whole to the temporary file, then renamed over the slot at once: a
    // power cut leaves the old slot (or no new one), never half of one.
    MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(kTemp), kMcaModeCreate, 0);
    MCA_Cmd(kMcaWrite, reinterpret_cast<intptr_t>(image), kMcRamSlotBytes, 0);
    MCA_Cmd(kMcaClose, 0, 0, 0);
    MCA_Cmd(kMcaRename, reinterpret_cast<intptr_t>(kTemp), reinterpret_cast<intptr_t>(localSlotFileName), 0);
  } else {
    // No room for a second copy: the name goes first and comes back last, so
    // a torn slot has no level name and its check value does not match.
    MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(localSlotFileName), kMcaModeWrite, 0);
    MCA_Cmd(kMcaWrite, 0, kRsLevelNameBytes, 0);
    MCA_Cmd(kMcaWrite, reinterpret_cast<intptr_t>(image + kRsLevelNameBytes), kMcRamSlotBytes - kRsLevelNameBytes, 0);
    // Back to the start of the file, so that the name is the last thing to reach the card.
    MCA_Cmd(kMcaSeek, 0, 0, 0);
    MCA_Cmd(kMcaWrite, reinterpret_cast<intptr_t>(image), kRsLevelNameBytes, 0);
    MCA_Cmd(kMcaClose, 0, 0, 0);
  }
  // Lists the finished slot, so that save step 3 can take its entry, creation time included, as
  // the new quickLoadStamp.
  MCA_Cmd(kMcaGetDir, reinterpret_cast<intptr_t>(localSlotFileName), 0, 0);
}

void saveEnd() {
  msgHudSetPlayerBusy(static_cast<char>(whichPad), 0);
  endWithPopPause();
}

// The card check and then the slot browser of a save or a load: -1 when the
// player declined (the mode is over), 0 while they run, 1 on the frame the
// slot was chosen, 2 once both are done. A card formatted by this check has
// no slot to choose: a save goes to a new one.
int checkThenBrowse(bool newSlotOnFormat) {
  // ranConfig and ranBrowser record which dialogue is finished, so each later run goes straight to
  // the part still open.
  if (!ranConfig) {
    const int r = runConfigure(0, nullptr, 0);
    if (r == -1) return -1;
    if (r != 1) return 0;
    ranConfig = 1;
    if (newSlotOnFormat && configFormatted) {
      ranBrowser = 1;
      // With both at 0 the test browserSlot < sortedDirCount fails in asyncSaveGame, which
      // therefore picks a new slot name.
      browserSlot = sortedDirCount = 0;
      browserOverwrite = 0;
      return 1;
    }
  }
  if (ranBrowser) return 2;
  const int r = runBrowser(configTitle);
  if (r == -1) return -1;
  // -2 from the browser leads back to the card check on the next run.
  if (r == -2) ranConfig = 0;
  if (r != 1) return 0;
  ranBrowser = 1;
  return 1;
}

void asyncSaveGame() {
  const int chosen = checkThenBrowse(true);
  if (chosen == -1) {
    saveEnd();
    return;
  }
  if (chosen == 0) return;
  // Runs once, on the frame the slot is chosen, and falls through to the steps below.
  if (chosen == 1) {
    MC_SavingOrLoading = 1;
    flareDelta = 8;
    syncState = 0;
    progress = 0.0f;
  }
  mcFlare();
  if (syncState != 4 && syncState != 9) drawProgress();
  // The fade and the progress bar above keep moving while the card works; the steps below wait
  // until it is idle.
  if (MCA_Busy()) return;
  // Step 9 is left out of the test, so that the error screen is not restarted by a further error.
  if (errorCondition && syncState != 9) {
    resetWithClose();
    syncState = 9;
  }
  switch (syncState) {
    case 0:
      MC_KickProtect = 1;
      prepareBrowserUndo();
      saveToExisting = browserOverwrite && browserSlot < sortedDirCount;
      if (saveToExisting)
        std::snprintf(localSlotFileName, sizeof localSlotFileName, "%s", sortedDir[browserSlot].name);
      else
        getBestSlotName(localSlotFileName);
      // The answer arrives after this step returns, so step 1 reads it once the card is no longer
      // busy.
      saveFree = 0;
      MCA_Cmd(kMcaGetInfo, MCA_Port, MCA_Slot, reinterpret_cast<intptr_t>(&saveFree));
      syncState = 1;
      break;
    case 1:
      if (MCA_CardReplaced) {
        // Another card went in after the check: the slot chosen was on the
        // card that went, so nothing is written and the check starts over
        // (with the selection when several cards are in).
        hostPrintf("save: the card was replaced after the check; checking again\n");
        MC_KickProtect = 0;
        MC_SavingOrLoading = 0;
        undoBrowser();
        lastCardPort = lastCardSlot = -1;
        ranConfig = ranBrowser = 0;
        syncState = 0;
        break;
      }
      if (mcNetPlay())
        modifyRamSlotForNetSave();
      else
        updateRamSlot(whichPad, 0);
      // A new slot needs the room anyway (the browser asked); an existing
      // one is replaced in place only when a second copy cannot fit.
      saveInPlace = saveToExisting && saveFree < slotClusters;
      syncState = 2;
      break;
    case 2:
      queueSafeSave();
      syncState = 3;
      break;
    case 3:
      // Done once: the block turns flareDelta negative, and later runs only wait for the fade to
      // reach 0. Zeroing flareAlpha for a pending level change lets step 4 start without the fade.
      if (flareDelta > 0) {
        if (MCA_LastDirCount > 0) quickLoadStamp = MCA_DirContents[0];
        if (mcNetPlay()) unModifyRamSlotForNetSave();
        MC_LastModeSuccessfulFlag = 1;
        flareDelta = -8;
        MC_KickProtect = 0;
        if (levelChangePending()) flareAlpha = 0;
      }
      if (flareAlpha == 0) {
        flareDelta = 8;
        syncState = 4;
      }
      break;
    case 4: {
      unsigned short title[kHudMsgChars], body[kHudMsgChars], foot[kHudMsgChars];
      mcText(title, "MemcardSaveComplete");
      mcText(body, saveToExisting ? "OverwriteGood" : "MemcardSaveGood2", kMcCardGlyph,
             getSlotName(-1, -1, nullptr), kMcCardGlyph);
      mcText(foot, "MemcardContinue", padAcceptButtonFontChar);
      mcShowMsg(title, body, foot, flareAlpha);
      // A button press fades the message out, while a level change, cutscene or dialogue drops
      // flareAlpha to 0 so that the block below ends the mode in this same run.
      if (flareDelta > 0 && (mcAccept() || levelChangePending() || cutMode || DLG_Active())) {
        flareDelta = -8;
        if (levelChangePending() || cutMode || DLG_Active()) flareAlpha = 0;
      }
      if (flareDelta < 0 && flareAlpha == 0) {
        if (!mcNetPlay()) popPause(0);
        newMode(kMcIdle, 0);
        MC_SavingOrLoading = 0;
        actionCoolOff = kMcCoolOff;
        gameControlPaused = 12;
        msgHudSetPlayerBusy(static_cast<char>(whichPad), 0);
      }
      break;
    }
    case 9:
      showCardMessage(saveToExisting ? "MemcardCantOverwrite" : "MemcardCantSave2", "MemcardBack",
                      padBackButtonFontChar, 128);
      // Takes back what the save changed: the protection, the network changes to the image and the
      // quick-load stamp. Ending the mode also pops the pause.
      if (mcBack() || levelChangePending()) {
        msgHudSetPlayerBusy(static_cast<char>(whichPad), 0);
        actionCoolOff = kMcCoolOff;
        MC_KickProtect = 0;
        MC_SavingOrLoading = 0;
        if (mcNetPlay()) unModifyRamSlotForNetSave();
        undoBrowser();
        endWithPopPause();
      }
      break;
    default:
      break;
  }
}

// ---- loading ----

// Whether the slot read into the borrowed buffer may replace the image.
bool slotIsSound(const uint8_t* buffer) {
  // A save written in place clears the level name first and puts it back
  // last: a slot without one was torn.
  if (buffer[kRsBaseName] == 0) {
    hostPrintf("load: the slot has no level name (a save did not finish); refused\n");
    return false;
  }
  // The stored value has 16 bits, so the computed one is cut to match: a sum of 0x12345 would be
  // compared as 0x2345.
  if (static_cast<uint16_t>(packChecksumOf(buffer)) != get16(buffer + kRsCheckValue)) {
    hostPrintf("load: the slot's check value does not match; refused\n");
    return false;
  }
  // The check value only shows that the bytes are the ones written; this looks at the contents of
  // the image itself.
  const ImageFault f = MC_CheckImage(buffer, kMcRamSlotBytes);
  if (f != ImageFault::None) {
    hostPrintf("load: the slot is refused: %s\n", imageFaultText(f));
    return false;
  }
  return true;
}

// Clearing the pointer makes a second call harmless, which matters because MC_Kick calls this
// whether or not a load holds the buffer.
void releaseBuffer() {
  if (localBuffer) textureReleaseCacheBuffer();
  localBuffer = nullptr;
}

// Undoes what load step 0 did once the screen was dark.
void drawingBack() {
  gameNoDraw = 0;
  coreClearColor = oldClearColor;
}

void loadEnd() { endWithPopPause(); }

void asyncLoadGame() {
  const int chosen = checkThenBrowse(false);
  if (chosen == -1) {
    loadEnd();
    return;
  }
  if (chosen == 0) return;
  if (chosen == 1) {
    flareDelta = 16;
    syncState = 0;
    // A full launch from the front end leaves it for good, so it is cleaned up before the slot is
    // read.
    if (frontEndWasRunning == 1 && fullLaunchOK) frontEndCleanUp(0);
    hudResetFadeScreen(0);
    prepareBrowserUndo();
    if (browserSlot < sortedDirCount) quickLoadStamp = sortedDir[browserSlot];
    progress = 0.0f;
    MC_SavingOrLoading = 1;
  }
  if (syncState != 9) drawProgress();
  mcFlare(128);
  if (MCA_Busy()) return;
  // Each failure comes through here, so the buffer is returned and the card commands are reset in
  // one place. Clearing the flag keeps it from refusing the next load.
  if ((errorCondition || slotImageCheckFailed) && syncState != 9) {
    slotImageCheckFailed = 0;
    releaseBuffer();
    resetWithClose();
    coreStartLoading();
    syncState = 9;
  }
  switch (syncState) {
    case 0:
      // Drawing stops only when the fade reports 128; the old clear colour is kept for
      // drawingBack.
      if (hudFadeScreen(8) != 128) break;
      gameNoDraw = 1;
      oldClearColor = coreClearColor;
      coreClearColor = 0x80000000u;
      hudResetFadeScreen(0);
      syncState = 1;
      break;
    case 1:
      // flareAlpha starts at 0 and rises by 16 a run, so the progress display is at its full 128
      // after 8 runs. Only then is the texture cache asked for.
      if (flareAlpha != 128) break;
      texturePrepareToLockCacheBuffer();
      // Whether the card is still the one the browser listed.
      loadFree = 0;
      MCA_Cmd(kMcaGetInfo, MCA_Port, MCA_Slot, reinterpret_cast<intptr_t>(&loadFree));
      syncState = 2;
      break;
    case 2: {
      if (MCA_CardReplaced) {
        hostPrintf("load: the card was replaced after the check; nothing is read\n");
        slotImageCheckFailed = 1;
        break;
      }
      if (textureGetCacheBufferSize() == 0) {
        hostPrintf("load: no texture cache buffer to read the slot into\n");
        slotImageCheckFailed = 1;
        break;
      }
      void* buffer = textureLockCacheBuffer();
      // No buffer yet: the step stays at 2 and tries again on the next run.
      if (!buffer) break;
      localBuffer = static_cast<uint8_t*>(buffer);
      // Tested before the read is queued, since the read would write a whole slot into the buffer.
      // localBuffer is already set, so the failure path gives it back.
      if (kUncompBufferBytes < static_cast<uint32_t>(kMcRamSlotBytes)) {
        hostPrintf("load: the borrowed buffer cannot hold a slot\n");
        slotImageCheckFailed = 1;
        break;
      }
      MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(sortedDir[browserSlot].name), kMcaModeRead, 0);
      MCA_Cmd(kMcaRead, reinterpret_cast<intptr_t>(localBuffer), kMcRamSlotBytes, 0);
      MCA_Cmd(kMcaClose, 0, 0, 0);
      syncState = 3;
      break;
    }
    case 3:
      // The slot is outside input: refused whole before the image is touched.
      if (flareDelta > 0 && !slotIsSound(localBuffer)) {
        slotImageCheckFailed = 1;
        break;
      }
      flareDelta = -16;
      if (flareAlpha == 0) syncState = 4;
      break;
    case 4:
      // First change to the RAM image: the slot has passed its checks and the fade is over. The
      // copy must come before the buffer is released.
      std::memcpy(MC_GetRamSlot(nullptr), localBuffer, kMcRamSlotBytes);
      releaseBuffer();
      drawingBack();
      // Without a full launch only the image is replaced. The mode ends here with the success flag
      // set, and no level is started.
      if (!fullLaunchOK) {
        MC_LastModeSuccessfulFlag = 1;
        frontEndWasRunning = 255;
        MC_SavingOrLoading = 0;
        if (!mcNetPlay()) popPause(0);
        newMode(kMcIdle, 0);
        coreStartLoading();
        break;
      }
      loadRamSlot();
      syncState = 5;
      break;
    case 5: {
      char full[160];
      gameGetFullLevelName(full);
      // loadRamSlot has asked for the level; the mode stays open until the running level's full
      // name equals the one to load.
      if (std::strcmp(full, MC_GetLoadName()) != 0) break;
      // The 1 makes the game run on whatever pause value was pushed, since that value belongs to
      // the state before the load.
      if (!mcNetPlay()) popPause(1);
      newMode(kMcIdle, 0);
      MC_SavingOrLoading = 0;
      frontEndWasRunning = 255;
      MC_LastModeSuccessfulFlag = 1;
      padInitPadIndexMap();
      debugClearStartMenu();
      break;
    }
    case 9:
      showCardMessage("CantLoad2", "MemcardBack", padBackButtonFontChar, 128);
      if (mcBack()) {
        // The load began from the front end, so the error screen ends the game loop instead of
        // going back to play.
        if (frontEndWasRunning == 1) gameBailFromGameLoop = 1;
        actionCoolOff = kMcCoolOff;
        frontEndWasRunning = 255;
        drawingBack();
        MC_SavingOrLoading = 0;
        undoBrowser();
        loadEnd();
      }
      break;
    default:
      break;
  }
}

// ---- the configuration ----

void asyncSaveConfigWith(bool silent) {
  if (!ranConfig) {
    const int r = runConfigure(0, nullptr, 0);
    if (r == -1) {
      oldAsyncMode = asyncMode;
      newMode(kMcIdle, 1);
      syncState = 0;
      if (!mcNetPlay()) popPause(0);
      // Declining the card does not cancel the end of the game that the silent save was asked to
      // bring about.
      if (silent && endGameAfterSilent) gameBailFromGameLoop = 101;
      return;
    }
    if (r != 1) return;
    ranConfig = 1;
  }
  // The message time runs down twice as fast while the front end runs.
  if (delayCount > 0) delayCount -= frontEndRuns() ? 2 : 1;
  if (!silent && (syncState == 0 || syncState == 1)) {
    unsigned short title[kHudMsgChars], body[kHudMsgChars];
    memcardTitle(title);
    mcText(body, "MemcardSaveConfigPal", kMcCardGlyph);
    mcShowMsg(title, body, nullptr, 128);
  }
  if (syncState == 0 && !MCA_Busy()) {
    // Static, so that the bytes are still there if the queued write takes place after this
    // function has returned.
    static uint8_t bytes[kMcConfigBytes];
    MC_KickProtect = 1;
    configToBytes(MC_GameConfig, bytes);
    MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(configFileName), kMcaModeWrite, 0);
    MCA_Cmd(kMcaWrite, reinterpret_cast<intptr_t>(bytes), kMcConfigBytes, 0);
    MCA_Cmd(kMcaClose, 0, 0, 0);
    delayCount = silent ? 0 : kMcConfigMessageFrames;
    syncState = 1;
    return;
  }
  // Waits for both the card and the shortest display time; a silent save sets that time to 0.
  if (MCA_Busy() || delayCount > 0) return;
  if (syncState == 1) {
    // errorCondition lasts for one run only and the delay may be longer, so the library's last
    // result is tested as well.
    syncState = (!errorCondition && MCA_Result >= 0) ? 2 : 9;
    if (syncState == 2 && silent) {
      oldAsyncMode = asyncMode;
      newMode(kMcIdle, 1);
      syncState = 0;
      MC_KickProtect = 0;
      if (!mcNetPlay()) popPause(0);
      if (endGameAfterSilent) gameBailFromGameLoop = 101;
      return;
    }
  }
  if (syncState == 2) {
    unsigned short title[kHudMsgChars], body[kHudMsgChars], foot[kHudMsgChars];
    memcardTitle(title);
    mcText(body, "MemcardSaveGood2", kMcCardGlyph, getSlotName(-1, -1, nullptr), kMcCardGlyph);
    mcText(foot, "MemcardContinue", padAcceptButtonFontChar);
    mcShowMsg(title, body, foot, 128);
    if (mcAccept()) {
      oldAsyncMode = asyncMode;
      newMode(kMcIdle, 1);
      syncState = 0;
      if (!mcNetPlay()) popPause(0);
      MC_KickProtect = 0;
    }
  } else if (syncState == 9) {
    showCardMessage("MemcardCantSaveConfig", "MemcardBack", padBackButtonFontChar, 128);
    if (mcBack() || levelChangePending()) {
      actionCoolOff = kMcCoolOff;
      newMode(kMcIdle, 0);
      MC_KickProtect = 0;
      syncState = 0;
      if (!mcNetPlay()) popPause(0);
    }
  }
}

// The configuration with its messages (mode 4), and without them (mode 5).
void asyncSaveConfig() { asyncSaveConfigWith(false); }
void asyncSaveConfigSilent() { asyncSaveConfigWith(true); }

void asyncConfigure() {
  // Rebuilt on each run, so the title is ready whenever runConfigure shows it.
  mcText(configTitle, "ConfigTitle", kMcCardGlyph);
  whichPad = 0;
  const int r = runConfigure(1, configTitle, 0);
  // Usable card or declined, the start-up check is over either way and leaves the game loop.
  if (r == 1 || r == -1) {
    newMode(kMcIdle, 0);
    gameBailFromGameLoop = 1;
  }
}

// A mode without a case does nothing here and stays set until a request or MC_Kick replaces it.
void modeStep() {
  switch (asyncMode) {
    case kMcConfigure:
      asyncConfigure();
      break;
    case kMcSaveGame:
      asyncSaveGame();
      break;
    case kMcLoadGame:
      asyncLoadGame();
      break;
    case kMcSaveConfig:
      asyncSaveConfig();
      break;
    case kMcSaveConfigSilent:
      asyncSaveConfigSilent();
      break;
    case kMcChangePlayers:
      asyncChangePlayers();
      break;
    default:
      break;
  }
}

}  // namespace

// ---- shared helpers ----

unsigned short mcShownText[kMcShownChars];

void mcShowMsg(unsigned short* title, unsigned short* body, unsigned short* footer, int alpha) {
  if (body)
    hudCopyText(mcShownText, kMcShownChars, body);
  else
    mcShownText[0] = 0;
  hudShowMsg(title, body, footer, alpha, 0, 0);
}

bool mcNetPlay() { return netNetworkMode != 0; }
// The range test comes first because whichPad is used as an index into pads.
bool mcAccept() { return whichPad >= 0 && whichPad < 4 && (pads[whichPad].pressed & padAcceptButton); }
bool mcBack() { return whichPad >= 0 && whichPad < 4 && (pads[whichPad].pressed & padBackButton); }

// Moves by one step and clamps: with top 128, 124 + 8 becomes 128, and 4 - 8 becomes 0.
void mcFlare(int top) {
  flareAlpha += flareDelta;
  if (flareAlpha < 0) flareAlpha = 0;
  if (flareAlpha > top) flareAlpha = top;
}

// out must hold kHudMsgChars units.
unsigned short* mcText(unsigned short* out, const char* key, UsArg a, UsArg b, UsArg c) {
  usprintf(out, kHudMsgChars, textGetString(key), a, b, c);
  return out;
}

void resetQuickLoad() { std::memset(&quickLoadStamp, 0, sizeof quickLoadStamp); }
void prepareBrowserUndo() { undoQuickLoadStamp = quickLoadStamp; }
void undoBrowser() { quickLoadStamp = undoQuickLoadStamp; }

bool dirEntryIsQuickLoad(const mcDirEntry* e) {
  const mcDirEntry& q = quickLoadStamp;
  // The name alone is not enough: a slot written again under the same name has a new creation time
  // and no longer matches. An empty stamp matches nothing.
  return q.name[0] && std::strncmp(e->name, q.name, sizeof q.name) == 0 && e->created.second == q.created.second &&
         e->created.minute == q.created.minute && e->created.hour == q.created.hour &&
         e->created.day == q.created.day && e->created.month == q.created.month && e->created.year == q.created.year;
}

// ---- requests ----

void newMode(int mode, int keepOld) {
  if (!keepOld) oldAsyncMode = asyncMode;
  asyncMode = mode;
  syncState = 0;
}

void forceGoodCard(int keepOld) {
  newMode(kMcGoodCard, keepOld);
  syncState = 0;
}

void MC_SaveGameBrowser(int pad) {
  if (disableMC) return;
  // A save needs a living player and no other mode running, so that it cannot replace one halfway.
  if (!somePlayerAlive() || asyncMode != kMcIdle || actionCoolOff) return;
  if (mcNetPlay() && !netPlayerIsLocal(pad)) return;
  // Each pushPause made by a request is paired with one popPause where its mode ends.
  pushPause();
  whichPad = pad;
  ranConfig = ranBrowser = 0;
  MC_LastModeSuccessfulFlag = 0;
  MC_SavingOrLoading = 0;
  mcText(configTitle, "MemcardSaveTitle");
  msgHudSetPlayerBusy(static_cast<char>(pad), 1);
  newMode(kMcSaveGame, 0);
}

void MC_LoadGameBrowser(int pad, int fullLaunch) {
  if (disableMC || actionCoolOff) return;
  whichPad = pad;
  pushPause();
  fullLaunchOK = fullLaunch;
  frontEndWasRunning = frontEndRuns() ? 1 : 0;
  ranConfig = ranBrowser = 0;
  flareAlpha = flareDelta = 0;
  MC_SavingOrLoading = 0;
  MC_LastModeSuccessfulFlag = 0;
  mcText(configTitle, "MemcardLoadTitle");
  newMode(kMcLoadGame, 0);
}

void MC_SaveConfig() {
  if (disableMC) return;
  ranConfig = 0;
  delayCount = 0;
  whichPad = netGetLocalPlayerNm(0);
  // The lookup may give a number outside the four pads; pad 0 then answers the messages.
  if (whichPad < 0 || whichPad > 3) whichPad = 0;
  pushPause();
  newMode(kMcSaveConfig, 0);
}

void MC_SaveConfigSilent(int flags, int endGame) {
  // The flags go into the configuration even when cards are disabled, so the running game keeps
  // them without a write.
  MC_GameConfig[0] |= flags;
  if (disableMC) {
    if (endGame) gameBailFromGameLoop = 101;
    return;
  }
  endGameAfterSilent = endGame;
  ranConfig = 0;
  delayCount = 0;
  whichPad = netGetLocalPlayerNm(0);
  if (whichPad < 0 || whichPad > 3) whichPad = 0;
  pushPause();
  newMode(kMcSaveConfigSilent, 0);
}

void MC_Configure() {}

void MC_StartUpCheck() {
  if (disableMC) return;
  ranConfig = 0;
  // No pushPause here, because asyncConfigure ends without a popPause.
  newMode(kMcConfigure, 0);
}

// ---- queries and control ----

bool MC_Busy() {
  if (disableMC) return false;
  return asyncMode != kMcIdle || errorCondition != 0;
}

int MC_GetAsyncMode() { return asyncMode; }
bool MC_LastModeSuccessful() { return MC_LastModeSuccessfulFlag != 0; }

void MC_Kick() {
  if (MC_KickProtect) return;
  ranConfig = ranBrowser = 0;
  // Kept before newMode overwrites it, to tell whether a mode was really cut short.
  const int mode = asyncMode;
  newMode(kMcIdle, 0);
  if (mode != kMcIdle) {
    // A mode cut short leaves its dialogues to start afresh next time.
    configState = -1;
    browserState = 0;
    releaseBuffer();
  }
  if (MCA_Busy()) resetWithClose();
}

void MC_Reset() {
  MCA_ClearInfo();
  MCA_Port = MCA_Slot = -1;
}

void MC_NewGame(int keepAct) {
  delayCount = -1;
  errorCondition = 0;
  actionCoolOff = 0;
  curPlaySeconds = 0;
  playSteps = 0;
  resetQuickLoad();
  if (keepAct == 0) MC_SetNewAct(0);
  MC_ResetRamSlot();
}

void MC_GetReadyForMainMenu() { resetQuickLoad(); }


// Resets the library first, then closes a file left open and waits for it with MCA_Sync. The open
// mark is cleared even if the close fails.
void resetWithClose() {
  MCA_Reset();
  if (MCA_FileOpen) {
    int error = 0;
    MCA_Cmd(kMcaClose, 0, 0, 0);
    MCA_Sync(&error);
    MCA_FileOpen = 0;
  }
}

void stopCardQuery() {
  resetWithClose();
  errorCondition = 0;
  // A running mode keeps its step; only an idle one is set back.
  if (asyncMode == kMcIdle) syncState = 0;
}

void startProgress() { progress = 0.0f; }

void drawProgress() {
  const int alpha = flareAlpha;
  const int fill = static_cast<int>(progress);
  // The bar is as many pixels wide as progress, cut to a whole number: 200.4 fills from 119 to
  // 319. The alpha goes into the top byte of the colour, and the frame gets half of it.
  rectangleDraw(119, 261, 119 + fill, 271, 6, static_cast<unsigned int>(alpha) << 24 | 0x276B7Fu);
  rectangleDraw(119, 259, 521, 273, 6, static_cast<unsigned int>(alpha / 2) << 24 | 0x141414u);
  unsigned short body[kHudMsgChars];
  const char* key = asyncMode == kMcLoadGame ? "memcardLoadGame"
                    : saveToExisting || browserOverwrite ? "Memcard2OverwriteMsg"
                                                         : "Memcard3SaveMsg";
  mcText(body, key, kMcCardGlyph, getSlotName(-1, -1, nullptr), kMcCardGlyph);
  mcShowMsg(nullptr, body, nullptr, alpha);
}

void pushPause() {
  if (mcNetPlay()) return;
  if (pauseStackPos >= kMcPauseStack) {
    hostPrintf("pushPause: the pause stack is full; push refused\n");
    return;
  }
  // The old value is pushed even while the front end runs and nothing is paused, so that the
  // matching popPause finds an entry.
  pauseStack[pauseStackPos++] = static_cast<uint8_t>(gamePause);
  if (!frontEndRuns()) {
    particlesPaused = 1;
    gamePause = 1;
  }
}

void popPause(int clear) {
  if (mcNetPlay()) return;
  if (pauseStackPos <= 0) {
    hostPrintf("popPause: the pause stack is empty\n");
    return;
  }
  int v = pauseStack[--pauseStackPos];
  if (clear) v = 0;
  gamePause = v;
  if (!frontEndRuns()) particlesPaused = static_cast<uint8_t>(v);
  if (v == 0) gameControlPaused = 50;
}

// ---- the daemon ----

void mcHeartBeat() {
  // With cards disabled, the start-up check and the change of players still get their runs.
  if (disableMC && asyncMode != kMcConfigure && asyncMode != kMcChangePlayers) return;
  MCA_Process(&errorCondition);
  // Taken before the step, which may set the mode to idle: the controller is then still blanked on
  // the run that closes the save.
  const int mode = asyncMode;
  modeStep();
  if (mode == kMcSaveGame) netBlankController(whichPad, 1);
  errorCondition = 0;
  if (actionCoolOff > 0) --actionCoolOff;
}

void mcHeartBeatRun() {
  // The bar follows the number of runs, not the bytes moved: after 100 runs a load stands at about
  // 160 and a save at about 100.
  if (progress < kMcProgressBar)
    progress += asyncMode == kMcLoadGame ? 1.6f : 0.99999994f;
  else
    progress = kMcProgressBar;
  // Play time stands still while the game is paused, unless the shop or the interface is open; 51
  // counted steps make one second.
  if (!(gamePause && !shopRunning && !interfaceOn)) {
    if (++playSteps % 51 == 0) ++curPlaySeconds;
  }
  ++MC_CheckPointAge;
  if (asyncMode == kMcIdle && saveCheckPointCount >= 1 && !frontEndRuns() &&
      (!gameRecallInhibit || std::strcmp(levelName.current, "arena1") == 0) && !gameNoDraw &&
      (!gameCam || gameCam->GetMode() == 1) && !std::strstr(levelName.current, "varsel") && !gamePause) {
    // 99 cancels the checkpoint. Any other count falls by one on each run that meets the
    // conditions above, so 3 saves on the third.
    if (saveCheckPointCount == 99) {
      saveCheckPointCount = 0;
    } else if (--saveCheckPointCount == 0) {
      hostPrint("mcHeartBeat RUN\n");
      MC_SaveCheckPoint(0, 1, 0);
    }
  }
}

void mcStartDaemon() {
  // A new start of the game: no mode, no pause pushed, no card chosen.
  asyncMode = oldAsyncMode = kMcIdle;
  syncState = 0;
  ranConfig = ranBrowser = 0;
  errorCondition = 0;
  actionCoolOff = 0;
  pauseStackPos = 0;
  MC_KickProtect = MC_SavingOrLoading = 0;
  frontEndWasRunning = 255;
  localBuffer = nullptr;
  // Both dialogues start from their beginning, as after MC_Kick.
  configState = -1;
  browserState = 0;
  lastCardPort = lastCardSlot = -1;
  // Card work and its messages run in the draw task; the counters run in the other one.
  engineAddTask(mcHeartBeat, 20, "Async Load/Save Daemon DRAW", TASK_FLAG_DRAW);
  engineAddTask(mcHeartBeatRun, 20, "Async Load/Save Daemon RUN", 0);
}
