/*
 * Finds a memory card, checks or builds the game's folder on it and, at start-up, loads the stored
 * configuration. It is a state machine: each runConfigure call draws the current screen, runs one
 * step and returns, and configState carries the position to the next call. A step queues card
 * commands with MCA_Cmd, and a later step waits until MCA_Busy is zero before reading MCA_Result
 * or the listing. Failures meet in step 32, and both ways out pass through end(), which resets the
 * machine and remembers or forgets the card. takeConfigRecord filters the configuration read, so a
 * bad word cannot replace a setting.
 */
#include "gamecore/save/mcconfigure.h"

#include <cmath>
#include <cstring>

#include "gamecore/graphics/font.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/save/mcbrowser.h"
#include "gamecore/save/mcfiles.h"
#include "gamecore/save/mcmodes.h"
#include "gamecore/save/ramslot.h"
#include "gamecore/ui/ctrlconfig.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "platform/log.h"
#include "platform/storage/memcard.h"
#include "platform/input/pad.h"

// -1 means idle: the next runConfigure call then sets everything up again. Other values are the
// step numbers of its switch.
int configState = -1;
// The card that last passed the whole check, or -1 in both. Step 2 goes straight to this card when
// it is still present and formatted.
int lastCardPort = -1, lastCardSlot = -1;
// configFormatted sends step 15 directly to writing the files and lets step 25 finish without a
// message. wasFormatting only selects the error text of step 32.
int configFormatted = 0, wasFormatting = 0;
int blocksFree = 0;
char originalSlotCount[2] = {1, 1};
// Positions in cardList, not card numbers. The highlight slides from oldCard to curCard.
int oldCard = 0, curCard = 0;
int fakeCardDisplay = 0;
// One mark per index of MCA_DirContents, so the marks hold only for the listing that sizeCheck
// last looked at.
uint8_t slotsCorrupted[kMcSizeMarks];
// Offset of the current icon piece and its length, kept across steps 22 to 24 while the icon goes
// from disc to card.
int cdPos = 0, iconBytes = 0;
uint8_t cdDone = 0;

namespace {

// Each mask has two bits, and either of them moves the highlight.
constexpr uint32_t kUpMask = 0x101000, kDownMask = 0x204000;
constexpr int kMarkBytes = 4;

// These buffers are handed to queued or asynchronous work that goes on after runConfigure has
// returned, so they cannot be locals.
uint8_t tempBuffer[kMcIconPiece];
uint8_t configScratch[kMcConfigBytes];
uint8_t markBytes[kMarkBytes] = {0xFF, 0xFF, 0xFF, 0xFF};
uint8_t configBytes[kMcConfigBytes];
// Progress of the highlight's slide, from 0 to 1; at 1 it rests and the list takes input again.
float cardT = 1.0f;
int startUpCheck = 0;
bool fadingOut = false;
int afterFade = 0;
// The busy message of the step that waits on the queue.
const char* busyKey = nullptr;
// Answers of the query of the free space.
int queryFree = 0;
// Cards as port * 4 + slot; two ports of four slots give the eight places.
int cardList[8];
int cardCount = 0;

bool frontEndRuns() { return engineTaskActive("frontend") || frontEndRunning; }
// Decides what an unformatted card leads to outside start-up: the offer to format it (step 10)
// when saving, otherwise only a message (step 9).
bool saveMode() { return asyncMode == kMcSaveGame || asyncMode == kMcSaveConfig || asyncMode == kMcSaveConfigSilent; }

// The current step keeps running until flareAlpha reaches 0, and only then does runConfigure
// switch to the given state. Steps that fade must therefore test fadingOut, or they would take
// further presses on the way out.
void fadeOutTo(int state) {
  fadingOut = true;
  flareDelta = -8;
  afterFade = state;
}

// Only queues the queries; MCA_Present is to be read once the queue is idle again.
void queryAll() {
  for (int p = 0; p < 2; ++p)
    for (int s = 0; s < 4; ++s) MCA_Cmd(kMcaGetInfo, p, s, 0);
}

// Rebuilds the list in port and slot order. A card in port 1, slot 2 is entered as 1 * 4 + 2 = 6.
void countCards() {
  cardCount = 0;
  for (int p = 0; p < 2; ++p)
    for (int s = 0; s < 4; ++s)
      if (MCA_Present[p][s]) cardList[cardCount++] = p * 4 + s;
}

// Reverses the packing of countCards: 6 gives port 1, slot 2.
void choose(int card) {
  MCA_Port = card / 4;
  MCA_Slot = card % 4;
}

// The sign tests come first because step 32 sets port and slot to -1, which must not be used as
// indices.
bool formatted() { return MCA_Port >= 0 && MCA_Slot >= 0 && MCA_Formatted[MCA_Port][MCA_Slot] == 1; }

// A null header gives the standard title and a null footerKey no footer. The "MemcardBack" footer
// takes just the back button's glyph; the others take accept first, then back, so a new footer
// text has to follow that order.
void showText(const char* header, unsigned short* body, const char* footerKey) {
  unsigned short head[kHudMsgChars], foot[kHudMsgChars];
  if (header)
    mcText(head, header, kMcCardGlyph, getSlotName(-1, -1, originalSlotCount));
  else
    memcardTitle(head);
  if (footerKey && std::strcmp(footerKey, "MemcardBack") == 0)
    mcText(foot, footerKey, padBackButtonFontChar);
  else if (footerKey)
    mcText(foot, footerKey, padAcceptButtonFontChar, padBackButtonFontChar);
  mcShowMsg(head, body, footerKey ? foot : nullptr, flareAlpha);
}

void show(const char* key, UsArg a, UsArg b, UsArg c, const char* footerKey) {
  unsigned short body[kHudMsgChars];
  mcText(body, key, a, b, c);
  showText(nullptr, body, footerKey);
}

// Step 32 after emptying the queue and closing any file.
void toError() {
  resetWithClose();
  configState = 32;
}

// The name may contain "slot" anywhere. Names starting with a dot are left out, so step 15 counts
// them among the other entries.
bool isSlot(const mcDirEntry& e) {
  return std::strstr(e.name, "slot") != nullptr && e.name[0] != '.';
}

// The size check of the folder's listing (step 16): 19 for a damaged folder,
// 17 when only slot files are wrong, 0 when all is well.
int sizeCheck() {
  // Marks from an earlier listing would point at unrelated entries, and step 17 deletes by these
  // marks.
  std::memset(slotsCorrupted, 0, sizeof slotsCorrupted);
  bool badFile = false, badSlot = false;
  for (int i = 0; i < MCA_LastDirCount && i < kMcSizeMarks; ++i) {
    const mcDirEntry& e = MCA_DirContents[i];
    const char* n = e.name;
    if (std::strcmp(n, configFileName) == 0) {
      badFile |= e.size != static_cast<uint32_t>(kMcConfigBytes);
    } else if (std::strcmp(n, kMcIconSysName) == 0) {
      badFile |= e.size != static_cast<uint32_t>(kMcIconSysBytes);
    } else if (std::strcmp(n, kMcIconName) == 0) {
      // A developer's card may carry an icon model of its own.
      badFile |= !MC_Debug && e.size != static_cast<uint32_t>(kMcIconBytes);
    } else if (isSlot(e) && e.size != static_cast<uint32_t>(kMcRamSlotBytes)) {
      slotsCorrupted[i] = 1;
      badSlot = true;
    }
  }
  // The three files must be there at all.
  const char* needed[3] = {configFileName, kMcIconSysName, kMcIconName};
  // The loop above only judges files that are listed, so a missing one has to be looked for
  // separately.
  for (const char* want : needed) {
    bool found = false;
    for (int i = 0; i < MCA_LastDirCount && !found; ++i) found = std::strcmp(MCA_DirContents[i].name, want) == 0;
    if (!found) badFile = true;
  }
  // Damage to the base files outranks bad slots: with a wrong configuration file and a wrong slot
  // the answer is 19, which leads to a rebuild, while 17 removes just the marked slots.
  return badFile ? 19 : badSlot ? 17 : 0;
}

void deleteLeftoverTemp() {
  for (int i = 0; i < MCA_LastDirCount; ++i)
    if (std::strcmp(MCA_DirContents[i].name, kMcTempFileName) == 0)
      MCA_Cmd(kMcaDelete, reinterpret_cast<intptr_t>(kMcTempFileName), 0, 0);
}

// A result of 1 remembers the card for the next run; any other result forgets it together with the
// quick load, so the next run has to search again.
void end(int result) {
  if (!mcNetPlay()) popPause(0);
  configState = -1;
  fadingOut = false;
  busyKey = nullptr;
  if (result == 1) {
    lastCardPort = MCA_Port;
    lastCardSlot = MCA_Slot;
    // Checked just now: whatever went in before is the card the check saw.
    MCA_CardReplaced = 0;
  } else {
    lastCardPort = lastCardSlot = -1;
    resetQuickLoad();
  }
}

void drawCardList() {
  Font* font = smallFont;
  if (!font) return;
  // Rows are 18 high, so taking off 9 per card centres the list on 210: two cards start at 192 and
  // end at 228.
  const int top = 210 - 9 * cardCount;
  const unsigned int A = static_cast<unsigned int>(flareAlpha) << 24;
  // The zero slopes at both ends let the bar start and stop softly between the two rows.
  const float at = cardT >= 1.0f ? static_cast<float>(curCard)
                                 : evalHermite(cardT, static_cast<float>(oldCard), static_cast<float>(curCard), 0, 0);
  const int y = top + static_cast<int>(18.0f * at);
  // The bar gets half the text's alpha. The mask removes the bit that the shift pushes into the
  // colour: alpha 0x81 becomes 0x40, not 0x40 with 0x80 added to the next byte.
  rectangleDraw(200, y, 440, y + 18, 6, (A >> 1 & 0xFF000000u) | 0x366876u);
  fontStart(font, 6, A | 0x1E6464u, -1);
  for (int i = 0; i < cardCount; ++i) {
    char name[16];
    std::strncpy(name, getSlotName(cardList[i] / 4, cardList[i] % 4, originalSlotCount), sizeof name - 1);
    // strncpy writes no terminator when the name fills the space, so the last byte is set by hand.
    name[sizeof name - 1] = 0;
    fontPrintCentered(310, top + 18 * i, name, -1);
  }
  fontEnd();
}

}  // namespace

// Checks every word on its own and copies only good ones into MC_GameConfig, so one bad word
// doesn't cost the rest. Returns the number of words taken; a null or too short record gives 0 and
// changes nothing.
int takeConfigRecord(const uint8_t* bytes, int size) {
  if (!bytes || size < kMcConfigBytes) return 0;
  int32_t words[kMcConfigWords];
  configFromBytes(bytes, words);
  // Reads the word's bits as a float: 0x3F000000 is 0.5 and passes, 0x40000000 is 2.0 and fails,
  // as do infinities and NaN.
  auto isFloat01 = [](int32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return std::isfinite(f) && f >= 0.0f && f <= 1.0f;
  };
  // A button word must equal one of the entries of buttonValues exactly.
  auto isButton = [](int32_t w) {
    for (uint32_t v : buttonValues)
      if (static_cast<uint32_t>(w) == v) return true;
    return false;
  };
  int taken = 0;
  for (int i = 0; i < kMcConfigWords; ++i) {
    const int32_t w = words[i];
    // Each index has its own rule. Word 0 may use just its low four bits, so 0xF passes and 0x10
    // fails. A word that no rule names must be zero, so a new setting needs a branch here or its
    // nonzero values will be dropped.
    bool ok;
    if (i == 0)
      ok = (w & ~0xF) == 0;
    else if (i == kConfigBrightness || i == kConfigMusicVolume || i == kConfigSfxVolume || i == kConfigCommRecord ||
             i == kConfigCommThresh || i == kConfigCommPlayback)
      ok = isFloat01(w);
    else if (i >= kConfigButtonsFirst && i < kConfigButtonsFirst + 4 * kConfigButtonsPerPlayer)
      ok = isButton(w);
    else if ((i >= kConfigStereo && i <= kConfigReverseYaw) || i == kConfigChat || i == kConfigCommEnable ||
             i == kConfigCommEcho)
      ok = w == 0 || w == 1;
    else
      ok = w == 0;
    if (!ok) continue;
    MC_GameConfig[i] = w;
    ++taken;
  }
  if (taken != kMcConfigWords) hostPrintf("configuration: %d words out of range kept their defaults\n", kMcConfigWords - taken);
  return taken;
}

// To be called repeatedly until the result is not 0: 1 means the card is ready and its port and
// slot are selected, -1 that the player goes on without one. A nonzero askCard brings up the
// selection whenever several cards are present, even if the last one is still usable.
int runConfigure(int startUp, unsigned short* title, int askCard) {
  (void)title;
  // First call of a run. With disableMC set it starts at step 30, so this same call already
  // returns -1.
  if (configState == -1) {
    pushPause();
    fakeCardDisplay = 0;
    flareAlpha = 0;
    flareDelta = 8;
    configState = disableMC ? 30 : 0;
    configFormatted = 0;
    fadingOut = false;
    startUpCheck = startUp;
  }
  // Under the front end the count drops by two, so a delay of 60 lasts 30 calls instead of 60. It
  // can pass from 1 to -1, which is why steps test for greater than zero.
  if (delayCount > 0) delayCount -= frontEndRuns() ? 2 : 1;
  mcFlare();
  // The pending state takes over before the switch below, so its first screen is run in this same
  // call while the fade turns back in.
  if (fadingOut && flareAlpha == 0) {
    fadingOut = false;
    flareDelta = 8;
    configState = afterFade;
  }
  // A silent save leaves out the header and the busy message; the steps themselves are the same.
  const bool silent = asyncMode == kMcSaveConfigSilent;
  // The header.
  if (!silent) {
    if (MCA_Port < 0 || configState < 4 || fakeCardDisplay)
      mcText(hudHeaderUni, "memcardPS2Search", kMcCardGlyph);
    else
      mcText(hudHeaderUni, "MemcardPS2", kMcCardGlyph, getSlotName(-1, -1, originalSlotCount));
  }
  // Sampled once before the switch. Commands queued by a step show up as busy on the next call, so
  // the waiting belongs in a following step, not in the one that queues.
  const bool busy = MCA_Busy() != 0;
  if (busy && busyKey && !silent) {
    unsigned short body[kHudMsgChars];
    mcText(body, busyKey, getSlotName(-1, -1, originalSlotCount), kMcCardGlyph);
    mcShowMsg(hudHeaderUni, body, nullptr, 128);
  }
  // A card error raised by the queue.
  if (errorCondition && configState != 32 && configState != 30 && configState != 29) {
    // Steps 29 and 30 are already finishing, and step 32 is the error screen itself; without its
    // exemption the queue would be reset on every call while the error shows.
    resetWithClose();
    configState = 32;
  }

  // Steps 0 to 6 find and choose a card, 7 and 8 look for the folder, 9 to 13 handle unformatted
  // cards and missing folders, 14 to 20 judge the contents and space, 21 to 25 write the files, 26
  // and 27 load the configuration, 29 and 30 end the run, and 31 and 32 report a missing card or
  // an error.
  switch (configState) {
    case 0:
      wasFormatting = 0;
      MCA_Reset();
      hostPadOpenMultitap(0);
      hostPadOpenMultitap(1);
      originalSlotCount[0] = static_cast<char>(hostPadSlotCount(0));
      originalSlotCount[1] = static_cast<char>(hostPadSlotCount(1));
      queryAll();
      busyKey = "access2";
      configState = 1;
      break;
    case 1:
      // The delay keeps the busy step going for a minimum time even when the queue finishes at
      // once.
      if (busy || delayCount > 0) break;
      configState = 2;
      [[fallthrough]];
    case 2:
      countCards();
      // Start-up neither looks at the remembered card nor offers to format: an unformatted card
      // gets the message of step 9.
      if (startUp) {
        if (cardCount == 0) {
          configState = 31;
        } else if (cardCount > 1) {
          configState = 3;
        } else {
          choose(cardList[0]);
          configState = formatted() ? 7 : 9;
        }
        break;
      }
      if (askCard && cardCount > 1) {
        configState = 3;
        break;
      }
      // The port is tested first because it is -1 when no card is remembered.
      if (lastCardPort >= 0 && MCA_Present[lastCardPort][lastCardSlot] && MCA_Formatted[lastCardPort][lastCardSlot] == 1) {
        choose(lastCardPort * 4 + lastCardSlot);
        configState = 7;
      } else if (cardCount == 0) {
        configState = 31;
      } else if (cardCount > 1) {
        configState = 3;
      } else {
        choose(cardList[0]);
        configState = formatted() ? 7 : saveMode() ? 10 : 9;
      }
      break;
    case 3:
      // Asks again because cards may have been changed since the last query.
      queryAll();
      delayCount = 60;
      oldCard = curCard = 0;
      cardT = 1.0f;
      busyKey = "access2";
      configState = 4;
      break;
    case 4:
      if (busy || delayCount > 0) break;
      busyKey = nullptr;
      countCards();
      configState = 5;
      [[fallthrough]];
    case 5: {
      if (cardCount == 0) {
        configState = 31;
        break;
      }
      if (curCard >= cardCount) curCard = oldCard = 0;
      drawCardList();
      unsigned short body[1] = {0};
      mcText(hudHeaderUni, "Memcard2SlotSelectionTitle", kMcCardGlyph);
      showText("Memcard2SlotSelectionTitle", body, "ConfigContinueDecline");
      // Moves in eighths, so a slide lasts eight calls, and the break below ignores presses until
      // it is over.
      if (cardT < 1.0f) {
        cardT += 0.125f;
        if (cardT >= 1.0f) {
          cardT = 1.0f;
          oldCard = curCard;
        }
        break;
      }
      if (fadingOut) break;
      const uint32_t pressed = pads[whichPad & 3].pressed;
      if ((pressed & kUpMask) && curCard > 0) {
        oldCard = curCard--;
        cardT = 0.0f;
      } else if ((pressed & kDownMask) && curCard < cardCount - 1) {
        oldCard = curCard++;
        cardT = 0.0f;
      } else if (pressed & padAcceptButton) {
        // The quick load may belong to another card, so it is dropped before the chosen card is
        // queried afresh.
        resetQuickLoad();
        choose(cardList[curCard]);
        delayCount = 60;
        MCA_Cmd(kMcaGetInfo, MCA_Port, MCA_Slot, 0);
        busyKey = "access2";
        configState = 6;
      } else if (pressed & padBackButton) {
        fadeOutTo(30);
      }
      break;
    }
    case 6:
      if (busy || delayCount > 0) break;
      if (!MCA_Present[MCA_Port][MCA_Slot]) {
        toError();
      } else if (formatted()) {
        configState = 7;
      } else {
        configState = saveMode() && !startUp ? 10 : 9;
      }
      break;
    case 7:
      // The query gets this variable's address; the value is copied to blocksFree in step 8 once
      // the queue is idle.
      queryFree = 0;
      MCA_Cmd(kMcaGetInfo, MCA_Port, MCA_Slot, reinterpret_cast<intptr_t>(&queryFree));
      MCA_Cmd(kMcaChdir, reinterpret_cast<intptr_t>(kMcFolder), 0, 0);
      busyKey = "access2";
      configState = 8;
      break;
    case 8:
      if (busy) break;
      busyKey = nullptr;
      blocksFree = queryFree;
      if (!MCA_Present[MCA_Port][MCA_Slot]) {
        // The card went between the check and now: back to the selection.
        toError();
        break;
      }
      // The folder is not there. Loading can only go back; otherwise the free space decides
      // between step 20 and the offer to create the files. The messages queue no commands, so the
      // result stands and each call returns here until a button is pressed.
      if (MCA_Result == kHostMcNotFound) {
        if (asyncMode == kMcLoadGame) {
          show("Memcard2NoSaveData", kMcCardGlyph, getSlotName(-1, -1, originalSlotCount), {}, "MemcardBack");
          if (mcBack()) configState = 30;
        } else if (blocksFree < totalClusters) {
          configState = 20;
        } else {
          show("Memcard2NoConfigFilesPAL", totalClusters, kMcCardGlyph, getSlotName(-1, -1, originalSlotCount),
               "MemcardContinueBack");
          if (mcAccept())
            configState = 12;
          else if (mcBack())
            configState = 3;
        }
      } else if (MCA_Result < 0) {
        toError();
      } else {
        configState = 14;
      }
      break;
    case 9: {
      unsigned short body[kHudMsgChars];
      mcText(body, "Memcard2NotFormatted", kMcCardGlyph, getSlotName(-1, -1, originalSlotCount));
      showText(nullptr, body, startUp ? "MemcardContinue" : "ConfigTryAgainDecline");
      if (fadingOut) break;
      if (startUp) {
        if (mcAccept()) fadeOutTo(30);
      } else if (mcBack()) {
        configState = 30;
      } else if (mcAccept()) {
        configState = 3;
      }
      break;
    }
    case 10: {
      unsigned short q[kHudMsgChars];
      mcText(q, "MemcardFormat", getSlotName(-1, -1, originalSlotCount), kMcCardGlyph);
      // Answer 2 formats and 1 returns to the selection; any other value keeps the question up.
      const int answer = hudRunYesNo(q, 0, whichPad, 0, 0);
      if (answer == 1) {
        configState = 3;
      } else if (answer == 2) {
        MCA_Cmd(kMcaFormat, MCA_Port, MCA_Slot, 0);
        delayCount = 120;
        // Step 11 tests the result before the queue is idle, so a negative value left by an
        // earlier command would pass for a failed format.
        MCA_Result = 0;
        wasFormatting = 1;
        busyKey = "Memcard2FormatWait";
        configState = 11;
      }
      break;
    }
    case 11:
      // Tested ahead of the wait so that a failure is shown without sitting out the delay of 120.
      if (MCA_Result < 0) {
        MCA_Reset();
        toError();
        break;
      }
      if (busy || delayCount > 0) break;
      configFormatted = 1;
      configState = 14;
      break;
    case 12:
      queryFree = 0;
      MCA_Cmd(kMcaGetInfo, MCA_Port, MCA_Slot, reinterpret_cast<intptr_t>(&queryFree));
      busyKey = "access2";
      configState = 13;
      break;
    case 13:
      if (busy) break;
      blocksFree = queryFree;
      if (MCA_Result < -9 || MCA_Result == kHostMcUnformatted) toError(); else configState = 14;
      break;
    case 14:
      queryFree = 0;
      MCA_Cmd(kMcaGetInfo, MCA_Port, MCA_Slot, reinterpret_cast<intptr_t>(&queryFree));
      // Entering the folder comes before the listing because "*" is meant to cover the folder's
      // contents, not the card's root.
      MCA_Cmd(kMcaMkdir, reinterpret_cast<intptr_t>(kMcFolder), 0, 0);
      MCA_Cmd(kMcaChdir, reinterpret_cast<intptr_t>(kMcFolder), 0, 0);
      MCA_Cmd(kMcaGetDir, reinterpret_cast<intptr_t>("*"), 0, 0);
      busyKey = "access2";
      configState = 15;
      break;
    case 15: {
      if (busy) break;
      blocksFree = queryFree;
      if (MCA_Result < 0) {
        toError();
        break;
      }
      // The card was formatted in this run, so its listing needs no judging and the files are
      // written at once.
      if (configFormatted) {
        configState = 21;
        break;
      }
      int slots = 0;
      for (int i = 0; i < MCA_LastDirCount; ++i) slots += isSlot(MCA_DirContents[i]) ? 1 : 0;
      // Step 21 writes four files, and the "." and ".." entries bring that to six. Nine entries
      // with three slots leave 6 and go on to the size check; with four slots they leave 5 and
      // count as damaged. A total of exactly 2 is an empty folder, which is filled without asking.
      const int others = MCA_LastDirCount - slots;
      if (others > 5)
        configState = 16;
      else if (MCA_LastDirCount == 2)
        configState = 21;
      else
        configState = 19;
      break;
    }
    case 16: {
      deleteLeftoverTemp();
      const int r = sizeCheck();
      // The configuration is read from the card only at start-up; later runs end here and keep the
      // settings in memory.
      configState = r ? r : startUp ? 26 : 29;
      if (configState == 29) {
        end(1);
        return 1;
      }
      break;
    }
    case 17:
      show("BadSlotSize", kMcCardGlyph, getSlotName(-1, -1, originalSlotCount), {}, "MemcardContinueBack");
      if (mcAccept()) {
        // Uses the same indices as sizeCheck, so MCA_DirContents must not be listed again between
        // steps 16 and 17.
        for (int i = 0; i < MCA_LastDirCount && i < kMcSizeMarks; ++i) {
          if (!slotsCorrupted[i]) continue;
          MCA_Cmd(kMcaDelete, reinterpret_cast<intptr_t>(MCA_DirContents[i].name), 0, 0);
          if (dirEntryIsQuickLoad(&MCA_DirContents[i])) resetQuickLoad();
        }
        delayCount = 20;
        busyKey = "access2";
        configState = 18;
      } else if (mcBack()) {
        configState = 3;
      }
      break;
    case 18:
      if (busy || delayCount > 0) break;
      // Going back to 14 lists the folder again, so the size check runs on what is left after the
      // deletes.
      configState = MCA_Result < -9 ? 32 : 14;
      break;
    case 19:
      // Accepting leads to step 21, which deletes and rewrites; nothing is changed on the card
      // before that answer.
      show("Memcard2Corrupt", kMcCardGlyph, getSlotName(-1, -1, originalSlotCount), {}, "MemcardContinueBack");
      if (mcAccept())
        configState = 21;
      else if (mcBack())
        configState = 3;
      break;
    case 20:
      show("Memcard2NeedSpace2", getSlotName(-1, -1, originalSlotCount), kMcCardGlyph, totalClusters,
           "ConfigTryAgainDecline");
      if (mcBack())
        configState = 30;
      else if (mcAccept())
        configState = startUp ? 3 : 0;
      break;
    case 21:
      // Entries without the product code in their names are left alone. A deleted quick load must
      // also be forgotten in memory.
      for (int i = 0; i < MCA_LastDirCount; ++i) {
        if (!std::strstr(MCA_DirContents[i].name, kMcProductCode)) continue;
        MCA_Cmd(kMcaDelete, reinterpret_cast<intptr_t>(MCA_DirContents[i].name), 0, 0);
        if (dirEntryIsQuickLoad(&MCA_DirContents[i])) resetQuickLoad();
      }
      // The new file gets the settings now in MC_GameConfig, so rebuilding the folder doesn't
      // reset them.
      configToBytes(MC_GameConfig, configBytes);
      MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(kMcIconSysName), kMcaModeCreate, 0);
      MCA_Cmd(kMcaWrite, reinterpret_cast<intptr_t>(iconHeader), kMcIconSysBytes, 0);
      MCA_Cmd(kMcaClose, 0, 0, 0);
      MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(markFileName), kMcaModeCreate, 0);
      MCA_Cmd(kMcaWrite, reinterpret_cast<intptr_t>(markBytes), kMarkBytes, 0);
      MCA_Cmd(kMcaClose, 0, 0, 0);
      MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(configFileName), kMcaModeCreate, 0);
      MCA_Cmd(kMcaWrite, reinterpret_cast<intptr_t>(configBytes), kMcConfigBytes, 0);
      MCA_Cmd(kMcaClose, 0, 0, 0);
      cdPos = 0;
      busyKey = "initFiles";
      configState = 22;
      break;
    case 22:
      if (busy) break;
      // Cleared before the request, since step 23 takes a nonzero value as the sign that the piece
      // has arrived.
      cdDone = 0;
      // The last piece may be shorter: an icon of two and a half pieces is copied as full, full,
      // half.
      iconBytes = kMcIconBytes - cdPos < kMcIconPiece ? kMcIconBytes - cdPos : kMcIconPiece;
      cdLoadAsync(kMcDiscIconName, tempBuffer, &cdDone, iconBytes, cdPos);
      configState = 23;
      break;
    case 23:
      if (!cdDone) break;
      // The file is opened, positioned and closed for each piece, so it isn't held open during the
      // disc read.
      MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(kMcIconName), 0x203, 0);
      MCA_Cmd(kMcaSeek, cdPos, 0, 0);
      MCA_Cmd(kMcaWrite, reinterpret_cast<intptr_t>(tempBuffer), iconBytes, 0);
      MCA_Cmd(kMcaClose, 0, 0, 0);
      configState = 24;
      break;
    case 24:
      // The write must be over before step 22 loads the next piece into the same tempBuffer.
      if (busy) break;
      if (MCA_Result < -9) {
        toError();
        break;
      }
      cdPos += kMcIconPiece;
      configState = cdPos < kMcIconBytes ? 22 : 25;
      break;
    case 25:
      busyKey = nullptr;
      if (configFormatted) {
        end(1);
        return 1;
      }
      if (fadingOut) break;
      show("MemcardSaveGood2", kMcCardGlyph, getSlotName(-1, -1, originalSlotCount), kMcCardGlyph, "MemcardContinue");
      if (mcAccept()) {
        // At start-up the screen fades before ending; otherwise the run ends in the call that sees
        // the press.
        if (startUp) {
          fadeOutTo(29);
        } else {
          end(1);
          return 1;
        }
      }
      break;
    case 26:
      delayCount = 120;
      std::memset(configScratch, 0, sizeof configScratch);
      MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(configFileName), kMcaModeRead, 0);
      MCA_Cmd(kMcaRead, reinterpret_cast<intptr_t>(configScratch), kMcConfigBytes, 0);
      MCA_Cmd(kMcaClose, 0, 0, 0);
      busyKey = "loadConfigPal";
      configState = 27;
      break;
    case 27:
      if (busy || delayCount > 0) break;
      busyKey = nullptr;
      if (MCA_Result < 0) {
        toError();
        break;
      }
      // Read into scratch and taken word by word: a bad word keeps its default.
      takeConfigRecord(configScratch, kMcConfigBytes);
      fadeOutTo(29);
      break;
    case 28:
      if (!fadingOut) fadeOutTo(29);
      break;
    case 29:
      end(1);
      return 1;
    case 30:
      end(-1);
      return -1;
    case 31: {
      unsigned short body[kHudMsgChars];
      if (startUp)
        mcText(body, "Memcard2NoneBootEuro", kMcCardGlyph, totalClusters);
      else
        mcText(body, "Memcard2None", kMcCardGlyph);
      showText("memcardNoCardsFound", body, "ConfigTryAgainDecline");
      if (fadingOut) break;
      if (mcBack()) {
        fadeOutTo(30);
      } else if (mcAccept()) {
        resetQuickLoad();
        configState = 0;
        delayCount = 60;
        // Shows the searching title during the retry, though a port may still be selected; the
        // delay set above is waited out in step 1.
        fakeCardDisplay = 1;
        lastCardPort = lastCardSlot = -1;
      }
      break;
    }
    case 32: {
      if (busy) break;
      busyKey = nullptr;
      unsigned short body[kHudMsgChars];
      // Formatting is tested first, so its own message wins over whatever result code is left.
      if (wasFormatting)
        mcText(body, "Memcard2BadFormat", kMcCardGlyph, getSlotName(-1, -1, originalSlotCount));
      else if (MCA_Result < -9 || MCA_Result > -3)
        mcText(body, "MemcardMissingError2", kMcCardGlyph, getSlotName(-1, -1, originalSlotCount));
      else
        mcText(body, "ConfigError", kMcCardGlyph);
      showText(MCA_Port >= 0 ? "MemcardPS2" : "memcardPS2Search", body, "MemcardBack");
      if (mcBack()) {
        resetQuickLoad();
        // With no card selected the header returns to the searching title, and step 3 then queries
        // all slots again.
        MCA_Port = MCA_Slot = -1;
        lastCardPort = lastCardSlot = -1;
        wasFormatting = 0;
        configState = 3;
      }
      break;
    }
    default:
      configState = 0;
      break;
  }
  return 0;
}
