// The change-players screen (card daemon mode 7) and the level change that
// applies its decisions.
#include "gamecore/save/mcchange.h"

#include <cstddef>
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
#include "gamecore/kernel/text.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/save/acts.h"
#include "gamecore/save/mcasync.h"
#include "gamecore/save/mcbrowser.h"
#include "gamecore/save/mcconfigure.h"
#include "gamecore/save/mcfiles.h"
#include "gamecore/save/mcmodes.h"
#include "gamecore/save/ramslot.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/world/camera.h"
#include "platform/log.h"

namespace mcchange {
unsigned short pcTitle[kTitleChars];
// pcNmPlayers is the number of boxes shown, 1 to 4; pcLaunch allows step 11 to start a level
// change.
int32_t pcNmPlayers = 1, pcLaunch = 0;
// One entry per box: what fills it, and the race that picks its picture from texStrings, -1 for
// none.
int32_t playerStatus[4], playerRace[4] = {-1, -1, -1, -1};
// needReset is set once a box has been filled or emptied; without it, accepting closes the screen
// with no level change.
int32_t curPlayer = 0, curImportPlayer = -1, importPlayerCount = 0, needReset = 0;
// The card in use when the screen opened. Importing may choose another one, so restoreCard puts
// this one back on both ways out.
int32_t originalPort = -1, originalSlot = -1;
uint8_t importInfoHeader[112];
// Filled by queued reads over several frames, so it must not be touched or reused until MCA_Busy
// clears. It holds up to four records back to back.
uint8_t tempBuffer[4 * sizeof(playerStruct)];
// Indexed by the old player number, which can differ from the new one after boxes have been
// emptied.
Point3 playerChangeOldPos[4];
int16_t playerChangeOldYaw[4];
char lname[64];
int32_t glowOffset = 32, boxWidth = 0, boxHeight = 211;
const char* const texStrings[10] = {"b_bm.tex",  "b_bf.tex",   "b_wem.tex",  "b_wef.tex", "b_hem.tex",
                                    "b_hef.tex", "b_osrm.tex", "b_osrf.tex", "b_dem.tex", "b_def.tex"};
// The player count when the screen opened. It tells players who already stood in the level from
// those added since, who need a new place.
int32_t oldPlayerCount = 0;
}  // namespace mcchange

using namespace mcchange;

namespace {

// Everything from quests up to and including questCount, copied as one run of bytes. The assertion
// stops the build if a field change alters its size.
constexpr size_t kQuestBlock = offsetof(playerStruct, questCount) + sizeof(int32_t) - offsetof(playerStruct, quests);
static_assert(kQuestBlock == 4100, "the quest block is 4,100 bytes");
constexpr int kQuestItemsKept = 100;

// Counts all four boxes, not just the pcNmPlayers that are shown.
int filledBoxes() {
  int n = 0;
  for (int s : playerStatus) n += s != kBoxEmpty;
  return n;
}

bool readFailed = false;
// Backing out of the boxes or the import list fades out first; then the step
// it leads to.
int afterFadeOut = -1;

// Takes the place of the live object, or the start position for a player without one, so each of
// the four entries holds a usable place before the level changes.
void rememberPositions() {
  for (int p = 0; p < 4; ++p) {
    if (Player* o = playerGetObject(p)) {
      playerChangeOldPos[p] = o->pos;
      playerChangeOldYaw[p] = o->yaw;
    } else {
      playerChangeOldPos[p] = playerStartPos[p];
      playerChangeOldYaw[p] = playerStartYaw[p];
    }
  }
}

void restoreCard() {
  MCA_Port = lastCardPort = originalPort;
  MCA_Slot = lastCardSlot = originalSlot;
}

void drawBoxes() {
  const int n = pcNmPlayers;
  // Outside language 0 the width reaches its cap of 570 from two boxes on: one box gives 498,
  // while two would give 578.
  boxWidth = language == 0 ? n * 80 + 325 : (n * 80 + 418 > 570 ? 570 : n * 80 + 418);
  boxHeight = 211;
  unsigned short footer[160];
  if (MC_FrontEndImport) {
    if (filledBoxes() == n)
      mcText(footer, "ImportAcceptBack", 124, padAcceptButtonFontChar, padBackButtonFontChar);
    else
      mcText(footer, "MemcardImportBack", 124, padBackButtonFontChar);
  } else if (playerStatus[curPlayer] == kBoxEmpty) {
    mcText(footer, "NewImportAcceptBack", 124, padAcceptButtonFontChar, padBackButtonFontChar);
    // Replaces the first character of the finished text, so that string has to begin with the
    // glyph to be swapped.
    footer[0] = 133;
  } else if (filledBoxes() >= 2) {
    unsigned short glyphs[160];
    usprintf(glyphs, 160, textGetString("ImportDeleteAcceptBack"), 124, 125, padAcceptButtonFontChar,
             padBackButtonFontChar);
    std::memcpy(footer, glyphs, sizeof footer);
  } else {
    mcText(footer, "ImportAcceptBack", 124, padAcceptButtonFontChar, padBackButtonFontChar);
  }
  hudShowMsg(pcTitle, nullptr, footer, flareAlpha, boxWidth, boxHeight - 80);
  // Centres the row on 320: three boxes start at 200, with their middles at 240, 320 and 360 + 40
  // = 400.
  const int x0 = 320 - (n * 80) / 2;
  fontStart(smallFont, 6, static_cast<unsigned int>(flareAlpha) << 24 | 0x1E6464u, -1);
  for (int i = 0; i < n && i < 4; ++i) {
    const int x = x0 + 80 * i + 40;
    unsigned short line[64];
    mcText(line, "MemcardImportPWho", i + 1);
    fontPrintCenteredu(x, 150, line, 1000000);
    char name[20];
    const char* shown = nullptr;
    // The name comes from where the box's player currently lives: the real record, the
    // character-select entry or the temporary storage an import was copied into.
    if (playerStatus[i] == kBoxPlayer) shown = player[i].name;
    if (playerStatus[i] == kBoxCreated) shown = playerSelectInfo[i].name;
    if (playerStatus[i] == kBoxImported) shown = reinterpret_cast<playerStruct*>(MC_GetTempPlayerStorage(i))->name;
    // The missing controller takes precedence, so even a filled box shows that text instead of its
    // name.
    if (!mcBoxHasController(i)) {
      fontPrintCenteredu(x, 250, textGetString("MemcardImportNoControllerPost"), 1000000);
    } else if (!shown) {
      fontPrintCenteredu(x, 250, textGetString("MemcardImportAvailablePost"), 1000000);
    } else {
      mcBoxName(name, sizeof name, shown);
      fontPrintCentered(x, 250, name, 1000000);
    }
  }
  fontEnd();
  for (int i = 0; i < n && i < 4; ++i) {
    const int x = x0 + 80 * i + 10;
    // The chosen box pulses with glowOffset while the others stay at 48. The multiplication by
    // 0x010101 puts the same value into all three colour bytes.
    const int glow = i == curPlayer ? 64 + glowOffset : 48;
    boxDraw(x, 172, x + 60, 240, 6, static_cast<unsigned int>(flareAlpha) << 24 | static_cast<unsigned int>(glow) * 0x010101u, 0);
    if (playerRace[i] >= 0 && playerRace[i] < 10)
      if (auto* t = static_cast<_texture*>(lumpQueryResource("hud.lmp", texStrings[playerRace[i]])))
        textureDrawColor(t, x + 6, 176, 6, static_cast<unsigned int>(flareAlpha) << 24 | 0x808080u);
  }
}

// Leaves for the character-select level to fill the current box; step 7 picks up the result. In a
// running level the positions and the full level name are stored first, since both are needed to
// come back to the same spot.
void startCreate() {
  if (!frontEndRunning && !MC_FrontEndImport) {
    rememberPositions();
    char full[64];
    gameGetFullLevelName(full);
    std::snprintf(playerSelectNextName, sizeof playerSelectNextName, "%s", full);
    std::snprintf(playerSelectPrevName, sizeof playerSelectPrevName, "%s", full);
  } else {
    frontEndCleanUp(1);
    playerSelectNextName[0] = playerSelectPrevName[0] = 0;
  }
  hudCopyText(playerSelectExitMessage, kPlayerSelectMessageChars, textGetString("selectExitInGame"));
  scriptSetGameState("needPlayers", 1);
  // One new player, placed at the index of the current box, so step 7 finds the result in
  // playerSelectInfo[curPlayer].
  playerSelectCount = 1;
  playerSelectStartPlayer = curPlayer;
  playerSelectEnforce = 0;
  engineSetDisplayDisable(10);
  engineSyncVBlank();
  std::strcpy(levelName.request, "varsel2");
  levelName.entry = static_cast<int8_t>(255);
  if (gameCam) gameCam->Push();
  // The screen's pause is given up while the select level runs; step 7 pushes it again on return.
  popPause(0);
  syncState = 7;
}

// The slot read queued in step 3: its header, then its first records.
void loadPlayerInfo(int line) {
  // Needs importPlayerCount already checked to be 1 to 4, as it limits the writes into tempBuffer.
  // Four players make 11 commands. The name has no path, so the folder the browser made current
  // must still be current.
  MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(sortedDir[line].name), kMcaModeRead, 0);
  MCA_Cmd(kMcaRead, reinterpret_cast<intptr_t>(importInfoHeader), sizeof importInfoHeader, 0);
  for (int p = 0; p < importPlayerCount; ++p) {
    MCA_Cmd(kMcaSeek, kMcSlotFirstRecord + p * kRsPlayerStride + kRsRecordStruct, 0, 0);
    MCA_Cmd(kMcaRead, reinterpret_cast<intptr_t>(tempBuffer + p * sizeof(playerStruct)), sizeof(playerStruct), 0);
  }
  MCA_Cmd(kMcaClose, 0, 0, 0);
}

}  // namespace

bool mcBoxHasController(int box) { return box >= 0 && box < 4 && pads[box].connected != 0; }

// Shortens a long name without a space to twelve letters and dots: "Abcdefghijklm" becomes
// "Abcdefghijkl...". A name with a space among its first 13 characters is kept and cut just by the
// capacity.
void mcBoxName(char* out, int capacity, const char* name) {
  char n[33];
  // The precision bounds the read to 32 characters, so a stored name without a terminator does not
  // run on into the next field.
  std::snprintf(n, sizeof n, "%.32s", name);
  const size_t len = std::strlen(n);
  bool spaced = false;
  for (size_t i = 0; i < len && i < 13; ++i) spaced |= n[i] == ' ';
  if (len > 12 && !spaced)
    std::snprintf(out, static_cast<size_t>(capacity), "%.12s...", n);
  else
    std::snprintf(out, static_cast<size_t>(capacity), "%s", n);
}

// Checks the whole slot before any of it is used: one bad record refuses all its players.
bool mcImportAcceptable(const uint8_t* header, const uint8_t* records, int recordBytes) {
  const int count = header[106] | header[107] << 8;
  if (count < 1 || count > 4) {
    hostPrintf("import: the slot claims %d players; refused\n", count);
    return false;
  }
  // The count comes from the header just read, while the bytes were sized by the browser's earlier
  // copy. If that said 2 and this one says 3, the third record was never read, and the slot is
  // refused.
  if (recordBytes < count * static_cast<int>(sizeof(playerStruct))) {
    hostPrintf("import: %d bytes read for %d players; refused\n", recordBytes, count);
    return false;
  }
  for (int p = 0; p < count; ++p) {
    // Receives the converted record for the sake of the check and is then ignored; being static,
    // it is shared by all calls.
    static playerStruct probe;
    if (!playerFromStored(records + p * sizeof(playerStruct), sizeof(playerStruct), &probe)) {
      hostPrintf("import: player %d of the slot fails the record check; refused\n", p);
      return false;
    }
  }
  return true;
}

// Opens the screen and returns at once; asyncChangePlayers does the rest frame by frame.
// MC_LastModeSuccessfulFlag is cleared here and set when the player accepts, so it tells the two
// ways out apart.
void MC_ChangePlayers(int pad, unsigned short* title, int boxes, int launch, int frontEndImport) {
  // With the card in use, a request made during another card mode or a pending error is dropped
  // without a sign to the caller.
  if (!disableMC && (asyncMode != kMcIdle || errorCondition)) return;
  whichPad = pad;
  hudCopyText(pcTitle, kTitleChars, title);
  // Kept to 1 to 4 because the count bounds loops over four-entry arrays.
  pcNmPlayers = boxes < 1 ? 1 : boxes > 4 ? 4 : boxes;
  pcLaunch = launch;
  MC_FrontEndImport = static_cast<uint8_t>(frontEndImport);
  MC_LastModeSuccessfulFlag = 0;
  stopCardQuery();
  newMode(kMcChangePlayers, 0);
  syncState = 0;
  pushPause();
}

// One step per call, chosen by syncState: 1 shows the boxes, 2 to 5 choose a card, a slot and a
// player to import, 6 empties a box, 7 waits for character creation, 9 reports a refused slot, 10
// cancels, and 11 and 12 accept and wait for the level change. Until then the edits live in the
// box arrays and temporary storage, so cancelling leaves the players' records alone.
void asyncChangePlayers() {
  // The card check and the browser handle the alpha themselves and use 128, so steps 2 and 3 are
  // left out of the clamp.
  if (syncState != 2 && syncState != 3) {
    if (flareAlpha < 0) flareAlpha = 0;
    if (flareAlpha > 127) flareAlpha = 127;
  }
  // Rises for 32 drawn frames and falls for 32. Starting from 32 it stays within 0 to 64 when the
  // frame number advances by one per call.
  glowOffset += (drawFrameNm & 0x20) ? 1 : -1;
  switch (syncState) {
    case 0: {
      oldPlayerCount = nmPlayers;
      for (int i = 0; i < 4; ++i) {
        // In a running game a player below nmPlayers counts as present even without an object; for
        // a front-end import the object is required.
        if (playerGetObject(i)) {
          playerStatus[i] = kBoxPlayer;
          playerRace[i] = player[i].characterType;
        } else if (!MC_FrontEndImport && i < nmPlayers) {
          playerStatus[i] = kBoxPlayer;
          playerRace[i] = player[i].characterType;
        } else {
          playerStatus[i] = kBoxEmpty;
          playerRace[i] = -1;
        }
      }
      curPlayer = 0;
      glowOffset = 32;
      flareAlpha = 0;
      flareDelta = 8;
      originalPort = MCA_Port;
      originalSlot = MCA_Slot;
      needReset = 0;
      afterFadeOut = -1;
      syncState = 1;
      break;
    }
    case 1: {
      mcFlare();
      drawBoxes();
      // While fading out the boxes are still drawn but buttons are ignored, so the chosen exit
      // cannot change halfway.
      if (afterFadeOut >= 0) {
        if (flareAlpha == 0) {
          syncState = afterFadeOut;
          afterFadeOut = -1;
        }
        break;
      }
      const uint32_t pressed = whichPad >= 0 && whichPad < 4 ? pads[whichPad].pressed : 0;
      if (pressed & (PAD_LEFT | PAD_STICK_LEFT)) {
        // Boxes without a controller are skipped; if none is found on that side the cursor stays
        // where it is.
        for (int i = curPlayer - 1; i >= 0; --i)
          if (mcBoxHasController(i)) {
            curPlayer = i;
            menuPlayFx("menu_main_toggle.anm");
            break;
          }
      } else if (pressed & (PAD_RIGHT | PAD_STICK_RIGHT)) {
        for (int i = curPlayer + 1; i < pcNmPlayers; ++i)
          if (mcBoxHasController(i)) {
            curPlayer = i;
            menuPlayFx("menu_main_toggle.anm");
            break;
          }
      } else if (!MC_FrontEndImport && playerStatus[curPlayer] == kBoxEmpty && (pressed & 0x8)) {
        menuPlayFx("menu_main_accept.anm");
        startCreate();
      } else if (!MC_FrontEndImport && playerStatus[curPlayer] != kBoxEmpty && filledBoxes() >= 2 &&
                 (pressed & 0x80)) {
        menuPlayFx("menu_main_accept.anm");
        // Reached with at least two boxes filled, so the last player cannot be dropped.
        syncState = 6;
      } else if (pressed & 0x10) {
        menuPlayFx("menu_main_accept.anm");
        syncState = 2;
      } else if (mcAccept() && (!MC_FrontEndImport || filledBoxes() == pcNmPlayers)) {
        menuPlayFx("menu_main_accept.anm");
        syncState = 11;
      } else if (mcBack()) {
        menuPlayFx("menu_main_back.anm");
        flareDelta = -8;
        afterFadeOut = 10;
      }
      break;
    }
    case 2: {
      unsigned short title[128];
      const int r = runConfigure(0, mcText(title, "MemcardChangePlayers"), 1);
      if (r == 1) syncState = 3;
      if (r == -1) syncState = 1;
      break;
    }
    case 3: {
      unsigned short title[128];
      const int r = runBrowser(mcText(title, "MemcardChangePlayers"));
      // Both answers lead back to the boxes, with the alpha restarted from zero for a new fade-in.
      if (r == -1 || r == -2) {
        flareAlpha = 0;
        flareDelta = 8;
        syncState = 1;
      } else if (r == 1) {
        const uint8_t* h = slotInfoHeaders[browserSlot];
        // Low byte first, taken from the header the browser already holds, so the count is known
        // before any record read is queued.
        importPlayerCount = h[106] | h[107] << 8;
        readFailed = false;
        if (importPlayerCount < 1 || importPlayerCount > 4) {
          // A header outside the record buffer's four players is refused unread.
          hostPrintf("import: the slot claims %d players; refused\n", importPlayerCount);
          importPlayerCount = 0;
          syncState = 9;
          break;
        }
        loadPlayerInfo(browserSlot);
        curImportPlayer = -1;
        flareAlpha = 0;
        flareDelta = 8;
        syncState = 4;
      }
      break;
    }
    case 4: {
      if (MCA_Busy()) break;
      // Runs again on every frame of this step, so a card error that turns up while the list is
      // shown also ends the import.
      if (errorCondition || readFailed ||
          !mcImportAcceptable(importInfoHeader, tempBuffer, importPlayerCount * static_cast<int>(sizeof(playerStruct)))) {
        resetWithClose();
        readFailed = false;
        syncState = 9;
        break;
      }
      mcFlare();
      // Backing out leads to step 3, where the browser starts over and lists the card again.
      if (afterFadeOut >= 0 && flareAlpha == 0) {
        syncState = afterFadeOut;
        afterFadeOut = -1;
        break;
      }
      if (curImportPlayer < 0) curImportPlayer = 0;
      unsigned short footer[128];
      mcText(footer, "MemcardImportBack", padAcceptButtonFontChar, padBackButtonFontChar);
      boxWidth = importPlayerCount * 80 + (language == 0 ? 333 : 426);
      boxHeight = 261;
      hudShowMsg(textGetString("MemcardImportAvail"), nullptr, footer, flareAlpha, boxWidth, boxHeight - 80);
      fontStart(smallFont, 6, static_cast<unsigned int>(flareAlpha) << 24 | 0x1E6464u, -1);
      for (int p = 0; p < importPlayerCount; ++p) {
        const playerStruct* rec = reinterpret_cast<const playerStruct*>(tempBuffer + p * sizeof(playerStruct));
        char name[20];
        mcBoxName(name, sizeof name, rec->name);
        fontColor((p == curImportPlayer ? 0x70u + static_cast<unsigned int>(glowOffset) : 0x40u) * 0x010101u |
                      static_cast<unsigned int>(flareAlpha) << 24,
                  -1, 0);
        // Names are centred as a group: two of them stand at 280 and 360.
        fontPrintCentered(320 - importPlayerCount * 40 + 80 * p + 40, 170, name, 1000000);
      }
      fontEnd();
      const uint32_t pressed = afterFadeOut < 0 && whichPad >= 0 && whichPad < 4 ? pads[whichPad].pressed : 0;
      if ((pressed & (PAD_LEFT | PAD_STICK_LEFT)) && curImportPlayer > 0) --curImportPlayer;
      else if ((pressed & (PAD_RIGHT | PAD_STICK_RIGHT)) && curImportPlayer < importPlayerCount - 1) ++curImportPlayer;
      else if (pressed & padAcceptButton) syncState = 5;
      else if (pressed & padBackButton) {
        flareDelta = -8;
        afterFadeOut = 3;
      }
      break;
    }
    case 5:
    case 6: {
      // Steps 5 and 6 share the warning and differ in what follows it: 5 copies the chosen record
      // into the box, 6 empties the box.
      const bool dropping = syncState == 6;
      // Only a player already in the game needs the question; replacing or dropping a created or
      // imported one goes ahead at once.
      if (playerStatus[curPlayer] == kBoxPlayer) {
        unsigned short body[128], footer[128];
        mcText(body, "MemcardImportWarn", curPlayer + 1);
        mcText(footer, "MemcardContinueBack", padAcceptButtonFontChar, padBackButtonFontChar);
        mcShowMsg(nullptr, body, footer, flareAlpha);
        if (mcBack()) {
          syncState = dropping ? 1 : 4;
          break;
        }
        if (!mcAccept()) break;
      }
      if (dropping) {
        playerStatus[curPlayer] = kBoxEmpty;
        playerRace[curPlayer] = -1;
      } else {
        // The record stays in its stored form here; MC_ConvertTempPlayerToReal turns it into a
        // live one during the level change.
        playerStruct* into = reinterpret_cast<playerStruct*>(MC_GetTempPlayerStorage(curPlayer));
        std::memcpy(static_cast<void*>(into), tempBuffer + curImportPlayer * sizeof(playerStruct), sizeof(playerStruct));
        // The saved word belongs to the session that wrote it, so it must not be taken for an
        // object of this one.
        into->playerObjectWord = 0;
        playerStatus[curPlayer] = kBoxImported;
        playerRace[curPlayer] = into->characterType;
      }
      needReset = 1;
      syncState = 1;
      break;
    }
    case 7:
      // Set on every call of the wait, so that it holds whenever the level change happens.
      keepPlayerPositions = 1;
      // The return is complete once the request has been taken and the current level is the one to
      // go back to. Only as many characters as the current name has are compared, so a longer full
      // name still matches.
      if (levelName.request[0] == 0 && (playerSelectNextName[0] == 0 ||
                                        std::strncmp(levelName.current, playerSelectNextName, std::strlen(levelName.current)) == 0)) {
        // If creation was cancelled the box keeps its old state and needReset is left as it was.
        if (playerSelectSuccessful) {
          playerStatus[curPlayer] = kBoxCreated;
          playerRace[curPlayer] = playerSelectInfo[curPlayer].type;
          needReset = 1;
        }
        syncState = 1;
        pushPause();
      }
      break;
    case 9: {
      unsigned short title[128], body[128], footer[128];
      mcText(body, "MemcardNotFound", kMcCardGlyph);
      mcText(footer, "MemcardBack", padBackButtonFontChar);
      mcShowMsg(memcardTitle(title), body, footer, flareAlpha);
      if (mcBack()) syncState = 1;
      break;
    }
    case 10:
      // Nothing has to be undone but the card choice and the pause.
      restoreCard();
      popPause(0);
      newMode(kMcIdle, 0);
      syncState = 0;
      break;
    case 11:
      // Set before the test for a level change, so accepting without changes counts as success
      // too.
      MC_LastModeSuccessfulFlag = 1;
      restoreCard();
      popPause(0);
      if (!pcLaunch || !needReset) {
        newMode(kMcIdle, 0);
        syncState = 0;
        break;
      }
      if (!MC_FrontEndImport) {
        keepPlayerPositions = 1;
        // The current level is requested again, because the new set of players is applied during a
        // level change. The positions are taken now, while the objects still exist.
        gameGetFullLevelName(lname);
        rememberPositions();
      } else {
        // From the front end a new game begins, so the old game state is cleared before the first
        // level is requested.
        gameResetGameState();
        engineSetDisplayDisable(10);
        engineSyncVBlank();
        frontEndCleanUp(0);
        std::strcpy(lname, "varnholt");
      }
      std::snprintf(levelName.request, sizeof levelName.request, "%s", lname);
      levelName.entry = static_cast<int8_t>(255);
      syncState = 12;
      break;
    case 12: {
      char full[64];
      gameGetFullLevelName(full);
      // MC_CheckPlayerImportOrChange applies the boxes only while the step is 12, so the mode must
      // not go idle before the level change has called it.
      if (std::strcmp(full, lname) == 0) {
        newMode(kMcIdle, 0);
        syncState = 0;
      }
      break;
    }
    default: break;
  }
}

namespace {

bool isQuest(const item::description& d) { return (d.bits & item::kBitQuest) != 0; }

// Walks backwards, since a removal shortens the list and a forward walk would skip the entry that
// moves into the gap.
void dropQuestItems(int p) {
  item::list& l = player[p].inventory[2];
  for (int i = l.count - 1; i >= 0; --i)
    if (isQuest(l.entries[i])) removeItemFromInventory(p, i, 2, 0);
}

void unpause() {
  gamePause = 0;
  particlesPaused = 0;
  saveCheckPointCount = 1;
}

}  // namespace

// Called during a level change to put the boxes into effect. In step 7 it just restores the
// positions for the return from character select; in step 12 it rebuilds the player records
// without gaps. Boxes 0, 2 and 3 become players 0, 1 and 2, and their pads move with them.
void MC_CheckPlayerImportOrChange() {
  if (asyncMode != kMcChangePlayers) return;
  if (syncState == 7) {
    for (int p = 0; p < 4; ++p) {
      playerStartPos[p] = playerChangeOldPos[p];
      playerStartYaw[p] = playerChangeOldYaw[p];
    }
    return;
  }
  if (syncState != 12) return;
  if (MC_FrontEndImport) {
    int p = 0;
    for (int i = 0; i < 4; ++i) {
      if (playerStatus[i] == kBoxEmpty) continue;
      // The target index is never above the source, so the copy overwrites an entry already used
      // or one whose box is empty.
      if (i != p) std::memcpy(MC_GetTempPlayerStorage(p), MC_GetTempPlayerStorage(i), sizeof(playerStruct));
      MC_ConvertTempPlayerToReal(p);
      player[p].playerObjectWord = 0;
      // A front-end import starts a new game, so the recall place and quest items of the old one
      // are dropped.
      std::strcpy(player[p].recallLevel, "None");
      dropQuestItems(p);
      padChangeIndex(i, p);
      ++p;
    }
    nmPlayers = p;
    unpause();
    return;
  }

  // The first player's shared progress, taken before any record changes.
  static char recall[sizeof player[0].recallLevel];
  static uint8_t quests[kQuestBlock];
  static item::description questItems[kQuestItemsKept];
  // Copied out first because player 0's record may be overwritten below, when its box was emptied
  // or refilled.
  std::memcpy(recall, player[0].recallLevel, sizeof recall);
  const Point3 recallPos = player[0].recallPosition;
  std::memcpy(quests, reinterpret_cast<const uint8_t*>(&player[0]) + offsetof(playerStruct, quests), kQuestBlock);
  int questCount = 0;
  const item::list& firstItems = player[0].inventory[2];
  for (int i = 0; i < firstItems.count && i < 64 && questCount < kQuestItemsKept; ++i)
    if (isQuest(firstItems.entries[i])) questItems[questCount++] = firstItems.entries[i];

  // Every kept player staged in its saved form before any record is overwritten.
  for (int i = 0; i < 4; ++i)
    if (playerStatus[i] == kBoxPlayer) convertPointersToIndicies(i);

  // Picks whose old place newcomers gather around: player 0 if that box is filled, otherwise the
  // first original player still present. With neither, entry 0 is used.
  int reference = playerStatus[0] != kBoxEmpty ? 0 : -1;
  for (int i = 0; i < 4 && reference < 0; ++i)
    if (playerStatus[i] == kBoxPlayer && i < oldPlayerCount) reference = i;
  const Point3 refPos = reference >= 0 ? playerChangeOldPos[reference] : playerChangeOldPos[0];
  const int16_t refYaw = reference >= 0 ? playerChangeOldYaw[reference] : playerChangeOldYaw[0];

  int p = 0;
  for (int i = 0; i < 4; ++i) {
    const int status = playerStatus[i];
    if (status == kBoxEmpty) continue;
    bool keepsPlace = false;
    if (status == kBoxPlayer || status == kBoxImported) {
      if (i != p) std::memcpy(MC_GetTempPlayerStorage(p), MC_GetTempPlayerStorage(i), sizeof(playerStruct));
      // Read before the conversion, which overwrites this same record when i equals p. Records
      // above p are still untouched, so player[i] is the old one here.
      const Point3 ownRecall = player[i].recallPosition;
      MC_ConvertTempPlayerToReal(p);
      if (status == kBoxPlayer) {
        player[p].recallPosition = ownRecall;
        // An original player goes back to the old spot even when the number changes.
        keepsPlace = i < oldPlayerCount;
      } else {
        player[p].recallPosition = recallPos;
      }
    } else {
      playerInitFromEntry(p, playerSelectInfo[i], playerSelectInfo[i].hair);
      player[p].recallPosition = recallPos;
    }
    // Every player gets the first player's quest progress, whatever the imported record held, so
    // the whole group agrees.
    std::memcpy(reinterpret_cast<uint8_t*>(&player[p]) + offsetof(playerStruct, quests), quests, kQuestBlock);
    std::memcpy(player[p].recallLevel, recall, sizeof recall);
    player[p].playerObjectWord = 0;
    if (keepsPlace) {
      // The old place is looked up by box number i and stored under the new number p; with box 1
      // empty, player 1 gets the place of old player 2.
      playerStartPos[p] = playerChangeOldPos[i];
      playerStartYaw[p] = playerChangeOldYaw[i];
    } else {
      char ok = 0;
      playerStartPos[p] = objectFindEmptySpot(refPos, 20, 24, &ok);
      // The cast wraps large sums: 30000 + 8000 = 38000 is stored as -27536.
      playerStartYaw[p] = static_cast<int16_t>(refYaw + 8000);
    }
    padChangeIndex(i, p);
    ++p;
  }
  nmPlayers = p;
  for (int n = 0; n < nmPlayers; ++n) {
    // Own quest items go before the shared ones are added, or the first player would end up with
    // each of them twice.
    dropQuestItems(n);
    for (int q = 0; q < questCount; ++q) addItemToInventory(n, &questItems[q], 1);
  }
  debugClearStartMenu();
  if (gameCam) gameCam->Reset(1, 1);
  unpause();
}
