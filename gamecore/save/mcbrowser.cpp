/*
 * Runs the save-slot list as a state machine that runBrowser advances by one step per call,
 * keeping its place in browserState. It queues a directory read, then
 * generateSortedListAndInfoHeaders picks the newest slots and queues reads of their headers, and
 * patchSortedListWithLocalTime converts their times once those reads are done. slotSummary then
 * hands the drawing code bounded values from these buffers. Queued commands hold pointers into the
 * globals here, so the lists may be rebuilt only after MCA_Busy reports zero. A state change with
 * a fade goes through fadeOutTo and takes effect when flareAlpha reaches zero.
 */
#include "gamecore/save/mcbrowser.h"

#include <cstdio>
#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/save/acts.h"
#include "gamecore/save/mcconfigure.h"
#include "gamecore/save/mcfiles.h"
#include "gamecore/save/mcmodes.h"
#include "gamecore/save/ramslot.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/menu.h"
#include "platform/storage/memcard.h"

// These arrays share one index, the line in the list with the newest slot first. They are globals
// because queued card commands write into some of them frames later.
mcDirEntry sortedDir[10];
int sortedDirCount = 0;
uint8_t slotInfoHeaders[10][kMcSlotHeaderBytes];
// The value -1 marks a race that was not read; the queued reads fill columns 0 and 1.
int32_t sortedPlayerRace[10][4];
// Two eight-byte times per line, the modified one at 0 and the created one at 8, with BCD numbers
// in bytes 2, 3, 5, 6 and 7.
uint8_t sortedTimes[10][16];
int browserSlot = 0, startSlot = 0, relativeSlot = 0, newSlot = 0, newStartSlot = 0;
// Progress of the bar from row relativeSlot to row newSlot - newStartSlot; at 1 it rests and
// listStep takes input again.
float browserT = 1.0f;
int browserState = 0, newBrowserState = 0;
int browserOverwrite = 0, browserDelete = 0;
const char* const raceStrings[10] = {"RaceBarbarianMale", "RaceBarbarianFemale", "RaceWoodElfMale",
                                     "RaceWoodElfFemale",  "RaceHighElfMale",     "RaceHighElfFemale",
                                     "RaceOsraniMale",     "RaceOsraniFemale",    "RaceDarkElfMale",
                                     "RaceDarkElfFemale"};

namespace {

// kDeleteMask also confirms an overwrite in state 5, where the accept button does nothing.
constexpr uint32_t kUpMask = 0x101000, kDownMask = 0x204000, kDeleteMask = 0x80;
constexpr int kDeleteGlyph = 125;
// While this is set the current state still runs every frame, so a state that queues card work
// must test it first.
bool fadingOut = false;
// The free-space query of a new save: asked, and its answer.
bool asked = false;
// Kept at file scope because the queued free-space query writes its answer here in a later frame.
int freeClusters = 0;

// Valid for 0 to 99, which the callers ensure with a remainder: 37 becomes 0x37, and fromBcd gives
// 3 * 10 + 7 back.
uint8_t toBcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }
int fromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0xF); }

bool frontEndRuns() { return engineTaskActive("frontend") || frontEndRunning; }

// Any mode but saving counts as loading, the change-players mode included.
bool loading() { return asyncMode != kMcSaveGame; }

void fadeOutTo(int state) {
  fadingOut = true;
  flareDelta = -16;
  newBrowserState = state;
}

// The browser's own pause, popped when it ends.
void finish() {
  if (!mcNetPlay()) popPause(0);
  // State 0 makes the next runBrowser call start over with a new listing.
  browserState = 0;
  fadingOut = false;
}

void busyMessage(const char* key) {
  unsigned short title[kHudMsgChars], body[kHudMsgChars];
  memcardTitle(title);
  mcText(body, key, getSlotName(-1, -1, nullptr), kMcCardGlyph);
  mcShowMsg(title, body, nullptr, 128);
}

void message(const char* bodyKey, UsArg a, UsArg b, UsArg c, const char* footerKey, UsArg fa, UsArg fb) {
  unsigned short title[kHudMsgChars], body[kHudMsgChars], foot[kHudMsgChars];
  memcardTitle(title);
  mcText(body, bodyKey, a, b, c);
  mcText(foot, footerKey, fa, fb);
  mcShowMsg(title, body, foot, flareAlpha);
}

// Counts from pad 0 up to the first gap: with pads 0 and 2 connected the answer is 1.
int connectedControllers() {
  int n = 0;
  while (n < 4 && pads[n].connected) ++n;
  return n;
}

void drawList(unsigned short* title) {
  const unsigned int A = static_cast<unsigned int>(flareAlpha) << 24;
  Font* font = smallFont;
  if (!font) return;
  fontStart(font, 6, A | 0x1E6464u, -1);
  if (title) fontPrintCenteredu(320, 110, title, -1);
  const int lines = sortedDirCount + (loading() ? 0 : 1);
  for (int l = 0; l < kMcBrowserLines; ++l) {
    const int slot = startSlot + l;
    // With ten slots listed the new-save line would have index 10, so it is not drawn, and
    // moveCursor stops at 9 as well: a full list offers no new save.
    if (slot >= lines || slot >= 10) break;
    const int y = 128 + 17 * l;
    fontPrintf(77, y, "%d.", slot + 1);
    if (slot == sortedDirCount) {
      fontPrintu(100, y, textGetString("MemcardNewSave"), -1);
      continue;
    }
    const SlotSummary s = slotSummary(slot);
    fontPrintu(100, y, getLongLevelName(s.level), -1);
    fontPrintf(365, y, "%d/%d/%d", s.day, s.month, s.year);
    char clock[16];
    browserClockText(clock, sizeof clock, s.hour, s.minute);
    fontPrint(487, y, clock, -1);
    if (dirEntryIsQuickLoad(&sortedDir[slot])) fontPrint(559, y, const_cast<char*>("*"), -1);
  }
  if (browserSlot < sortedDirCount) {
    const SlotSummary s = slotSummary(browserSlot);
    unsigned short line[kHudMsgChars];
    const int dx = language == 4 ? -26 : 0;
    // The summary holds the first player's race alone, so it is named just for one-player saves;
    // the test also keeps -1 from indexing raceStrings.
    if (s.players == 1 && s.race >= 0)
      usprintf(line, kHudMsgChars, "%u:  1 (%u)", textGetString("MemcardSavePlayers"),
               textGetString(raceStrings[s.race]));
    else
      usprintf(line, kHudMsgChars, "%u:  %d", textGetString("MemcardSavePlayers"), s.players);
    fontPrintu(100 + dx, 240, line, -1);
    // Index 0 serves difficulty 0, which slotSummary gives for any value outside 1 to 3.
    static const char* const kDifficulty[4] = {"MemcardDifficulty1", "memcardDifficulty1", "memcardDifficulty2",
                                               "memcardDifficulty3"};
    usprintf(line, kHudMsgChars, "%u %u", textGetString("MemcardDifficulty"), textGetString(kDifficulty[s.difficulty]));
    fontPrintu(100 + dx, 257, line, -1);
    if (MC_Debug) {
      const uint32_t h = s.playSeconds / 3600, m = s.playSeconds / 60 % 60;
      unsigned short t[kHudMsgChars];
      if (h)
        mcText(t, "MemcardBrowseHours", static_cast<int>(h), static_cast<int>(m));
      else if (m)
        mcText(t, "MemcardBrowseMinutes", static_cast<int>(m));
      else
        mcText(t, "MemcardBrowseNone");
      usprintf(line, kHudMsgChars, "%u %u", textGetString("MemcardSaveTime"), t);
      fontPrintu(100 + dx, 274, line, -1);
    }
  }
  fontEnd();
  // Half the alpha of the text: 128 becomes 64. The mask drops the bit that an odd alpha shifts
  // into the colour bytes.
  rectangleDraw(61, 126, 61 + 519, 126 + 97, 6, (A >> 1 & 0xFF000000u) | 0x202020u);
  // The highlight eases between the old and the new line.
  const float from = static_cast<float>(relativeSlot), to = static_cast<float>(newSlot - newStartSlot);
  const float at = browserT >= 1.0f ? to : evalHermite(browserT, from, to, 0.0f, 0.0f);
  // Rows are 17 pixels apart, so a bar resting on row 2 starts at 128 + 34 = 162.
  const int y = 128 + static_cast<int>(17.0f * at);
  rectangleDraw(63, y, 578, y + 17, 6, (A >> 1 & 0xFF000000u) | 0x366876u);

  unsigned short foot[kHudMsgChars];
  const bool onNew = browserSlot == sortedDirCount;
  // Thirteen characters take in the zero after the twelve letters, so a longer name that begins
  // the same way does not match.
  const bool complete =
      !onNew && loading() && std::strncmp(reinterpret_cast<char*>(slotInfoHeaders[browserSlot]), "gameComplete", 13) == 0;
  if ((onNew && loading()) || complete)
    mcText(foot, "MemcardBack", padBackButtonFontChar);
  else if (!onNew && !loading() && asyncMode == kMcSaveGame)
    mcText(foot, "MemcardSelectDeleteBack", padAcceptButtonFontChar, kDeleteGlyph, padBackButtonFontChar);
  else
    mcText(foot, "MemcardSelectBack", padAcceptButtonFontChar, padBackButtonFontChar);
  fontStart(font, 6, A | 0x1E6464u, -1);
  fontPrintCenteredu(320, 300, foot, -1);
  fontEnd();
}

void moveCursor(int to) {
  // An empty list gives -1 when loading, so every move is refused and the cursor stays at 0.
  const int last = loading() ? sortedDirCount - 1 : sortedDirCount;
  if (to < 0 || to > last || to > 9) return;
  newStartSlot = startSlot;
  if (to < startSlot) newStartSlot = to;
  if (to >= startSlot + kMcBrowserLines) newStartSlot = to - kMcBrowserLines + 1;
  relativeSlot = browserSlot - startSlot;
  if (newStartSlot != startSlot) {
    // Past the window's edge: the window scrolls, the bar stays.
    startSlot = newStartSlot;
    // Start and end row are now the same, and browserT at 1 lets the next press count at once.
    relativeSlot = to - startSlot;
    browserT = 1.0f;
  } else {
    browserT = 0.0f;
  }
  newSlot = to;
  browserSlot = to;
  menuPlayFx("menu_main_toggle.anm");
}

void listStep(unsigned short* title) {
  drawList(title);
  if (browserT < 1.0f) {
    // A move takes 7 calls at 0.15, or 4 at 0.3 while the front end runs; buttons are ignored
    // until it ends.
    browserT += frontEndRuns() ? 0.3f : 0.15f;
    if (browserT >= 1.0f) {
      browserT = 1.0f;
      relativeSlot = browserSlot - startSlot;
    }
    return;
  }
  if (fadingOut) return;
  // A whichPad outside 0 to 3 counts as no button pressed.
  const uint32_t pressed = whichPad >= 0 && whichPad < 4 ? pads[whichPad].pressed : 0;
  if (pressed & kUpMask) {
    moveCursor(browserSlot - 1);
    return;
  }
  if (pressed & kDownMask) {
    moveCursor(browserSlot + 1);
    return;
  }
  const bool onSlot = browserSlot < sortedDirCount;
  const bool changePlayers = asyncMode == kMcChangePlayers;
  if (pressed & padAcceptButton) {
    if (!onSlot) {
      if (!loading()) {
        menuPlayFx("menu_main_accept.anm");
        fadeOutTo(7);
      }
      return;
    }
    if (!loading()) {
      menuPlayFx("menu_main_accept.anm");
      // No fade here, because state 5 keeps drawing the list behind its question and returns to it
      // on back.
      browserState = 5;
      return;
    }
    // Decided before the finished-game and controller tests below, so those do not limit which
    // slot players are imported from.
    if (changePlayers) {
      fadeOutTo(11);
      return;
    }
    if (std::strncmp(reinterpret_cast<char*>(slotInfoHeaders[browserSlot]), "gameComplete", 13) == 0) return;
    menuPlayFx("menu_main_accept.anm");
    if (fullLaunchOK && connectedControllers() < slotSummary(browserSlot).players) {
      browserState = 6;
      return;
    }
    fadeOutTo(11);
    return;
  }
  if ((pressed & kDeleteMask) && onSlot && !loading()) {
    browserState = 9;
    return;
  }
  if (pressed & padBackButton) fadeOutTo(14);
}

}  // namespace

// Compares the times as the card stores them. Equal times give true, so of two equal entries the
// one later in the directory is listed first.
bool moreRecent(int a, int b) {
  const mcDirTime& x = MCA_DirContents[a].modified;
  const mcDirTime& y = MCA_DirContents[b].modified;
  if (x.year != y.year) return x.year > y.year;
  if (x.month != y.month) return x.month > y.month;
  if (x.day != y.day) return x.day > y.day;
  const int tx = x.hour * 3600 + x.minute * 60 + x.second, ty = y.hour * 3600 + y.minute * 60 + y.second;
  return tx >= ty;
}

// Sorts at once but leaves the headers and races to the card queue, so the caller must wait for
// MCA_Busy to clear before reading them. Each slot takes seven commands, 70 for ten slots, which
// fits the ring's limit of 255.
void generateSortedListAndInfoHeaders() {
  int order[kMcaDirEntries];
  int n = 0;
  for (int i = 0; i < MCA_LastDirCount && i < kMcaDirEntries; ++i) {
    const char* name = MCA_DirContents[i].name;
    if (!strnlen(name, sizeof MCA_DirContents[i].name) || !std::strstr(name, "slot") || name[0] == '.') continue;
    int at = 0;
    while (at < n && !moreRecent(i, order[at])) ++at;
    for (int k = n; k > at; --k) order[k] = order[k - 1];
    order[at] = i;
    ++n;
  }
  // The cut to ten comes after the whole directory is sorted, so the newest ten are kept wherever
  // they stood in it.
  sortedDirCount = n < 10 ? n : 10;
  mcSlotListCount = sortedDirCount;
  for (int s = 0; s < sortedDirCount; ++s) {
    sortedDir[s] = MCA_DirContents[order[s]];
    mcSlotList[s] = sortedDir[s];
    // Cleared before the reads are queued, so a failed read leaves an empty level name and race -1
    // instead of values from an earlier listing.
    std::memset(slotInfoHeaders[s], 0, sizeof slotInfoHeaders[s]);
    std::memset(sortedPlayerRace[s], 0xFF, sizeof sortedPlayerRace[s]);
    MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(sortedDir[s].name), kMcaModeRead, 0);
    MCA_Cmd(kMcaRead, reinterpret_cast<intptr_t>(slotInfoHeaders[s]), kMcSlotHeaderBytes, 0);
    for (int p = 0; p < 2; ++p) {
      // Whence 0 counts from the start of the file: the first record is at 4,896, player p lies p
      // strides further, and the race code is 98 bytes in.
      MCA_Cmd(kMcaSeek, kMcSlotFirstRecord + p * kRsPlayerStride + kMcRecordRace, 0, 0);
      MCA_Cmd(kMcaRead, reinterpret_cast<intptr_t>(&sortedPlayerRace[s][p]), 4, 0);
    }
    MCA_Cmd(kMcaClose, 0, 0, 0);
  }
}

// Reads sortedDir and writes sortedTimes, so state 3 can run it again on each frame of its fade
// with the same result.
void patchSortedListWithLocalTime() {
  for (int s = 0; s < sortedDirCount; ++s) {
    const mcDirTime* times[2] = {&sortedDir[s].modified, &sortedDir[s].created};
    for (int k = 0; k < 2; ++k) {
      HostMcTime t;
      t.second = 0;
      t.minute = times[k]->minute;
      t.hour = times[k]->hour;
      t.day = times[k]->day;
      t.month = times[k]->month;
      t.year = times[k]->year;
      const HostMcTime l = hostMcToLocalTime(t);
      uint8_t* out = sortedTimes[s] + 8 * k;
      out[0] = out[1] = 0;
      out[2] = toBcd(l.minute % 60);
      out[3] = toBcd(l.hour % 24);
      out[4] = 0;
      out[5] = toBcd(l.day % 100);
      out[6] = toBcd(l.month % 100);
      // The century is dropped here, 2005 becoming 0x05, and slotSummary adds 2000 back.
      out[7] = toBcd(l.year % 100);
    }
  }
}

// A line outside the list gives an all-zero summary, in which even players is 0.
SlotSummary slotSummary(int line) {
  SlotSummary s{};
  if (line < 0 || line >= sortedDirCount) return s;
  const uint8_t* h = slotInfoHeaders[line];
  std::memcpy(s.level, h + kRsBaseName, sizeof s.level);
  s.level[sizeof s.level - 1] = 0;
  // Low byte first. A count of 0 is shown as 1, and 9 as 4.
  const int count = h[kRsPlayerCount] | h[kRsPlayerCount + 1] << 8;
  s.players = count < 1 ? 1 : count > 4 ? 4 : count;
  const int d = static_cast<int8_t>(h[kRsDifficulty]);
  s.difficulty = d >= 1 && d <= 3 ? d : 0;
  const int32_t race = sortedPlayerRace[line][0];
  s.race = race >= 0 && race <= 9 ? race : -1;
  s.playSeconds = static_cast<uint32_t>(h[kRsPlaySeconds]) | static_cast<uint32_t>(h[kRsPlaySeconds + 1]) << 8 |
                  static_cast<uint32_t>(h[kRsPlaySeconds + 2]) << 16 |
                  static_cast<uint32_t>(h[kRsPlaySeconds + 3]) << 24;
  const uint8_t* t = sortedTimes[line];
  s.minute = fromBcd(t[2]);
  s.hour = fromBcd(t[3]);
  s.day = fromBcd(t[5]);
  s.month = fromBcd(t[6]);
  s.year = fromBcd(t[7]) + 2000;
  return s;
}

void browserClockText(char* out, int size, int hour, int minute) {
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  std::snprintf(out, static_cast<size_t>(size), "%d:%s%d%s", h12, minute < 10 ? "0" : "", minute,
                hour < 12 ? "am" : "pm");
}

// The countdown, the fade and the error test come before the switch, so a state that a finished
// fade or an error has just chosen already runs in the same call.
int runBrowser(unsigned short* title) {
  if (delayCount > 0) delayCount -= frontEndRuns() ? 2 : 1;
  if (browserState == 0) {
    flareAlpha = 128;
    flareDelta = 8;
  }
  mcFlare();
  if (fadingOut && flareAlpha == 0) {
    fadingOut = false;
    flareDelta = 16;
    browserState = newBrowserState;
  }
  // States 13 to 15 are exempt; otherwise a lasting error would bring the error screen back on
  // every call and the player could not leave it.
  if (errorCondition && browserState != 15 && browserState != 13 && browserState != 14) {
    resetWithClose();
    browserState = 15;
    fadingOut = false;
  }
  switch (browserState) {
    case 0:
      pushPause();
      asked = false;
      fadingOut = false;
      delayCount = 60;
      browserDelete = 0;
      browserState = 1;
      break;
    case 1:
      // A delete starts the countdown at 240, so its own text shows down to 75 and the general
      // access text after that.
      busyMessage(browserDelete && delayCount > 75 ? "memcardDeleteGame" : "access2");
      if (MCA_Busy() || delayCount > 0) break;
      browserSlot = startSlot = relativeSlot = newSlot = newStartSlot = 0;
      browserT = 1.0f;
      browserOverwrite = browserDelete = 0;
      MCA_Cmd(kMcaChdir, reinterpret_cast<intptr_t>(kMcFolder), 0, 0);
      MCA_Cmd(kMcaGetDir, reinterpret_cast<intptr_t>("*"), 0, 0);
      browserState = 2;
      break;
    case 2:
      busyMessage("access2");
      if (MCA_Busy()) break;
      if (MCA_Result < 0) {
        browserState = 15;
        break;
      }
      generateSortedListAndInfoHeaders();
      browserState = 3;
      break;
    case 3:
      busyMessage("access2");
      if (MCA_Busy() || cdIsBusy()) break;
      patchSortedListWithLocalTime();
      // Change-players opens even an empty list, where backing out is the one choice left.
      if (loading() && sortedDirCount == 0 && asyncMode != kMcChangePlayers)
        fadeOutTo(8);
      else
        fadeOutTo(4);
      break;
    case 4:
      listStep(title);
      break;
    case 5: {
      drawList(title);
      message("MemcardConfirmOverwrite", browserSlot + 1, {}, {}, "MemcardContinueBack", kDeleteGlyph,
              padBackButtonFontChar);
      const uint32_t pressed = pads[whichPad & 3].pressed;
      if (pressed & padBackButton) {
        browserState = 4;
      } else if (pressed & kDeleteMask) {
        browserOverwrite = 1;
        fadeOutTo(11);
      }
      break;
    }
    case 6: {
      const int players = slotSummary(browserSlot).players;
      message("MemcardNeedPad", players, kMcCardGlyph, {}, "MemcardBack", padBackButtonFontChar, {});
      if (mcBack() || connectedControllers() >= players) browserState = 4;
      break;
    }
    case 7: {
      // The first call just queues the query; its result is read in a later call, once the queue
      // is idle.
      if (!asked) {
        busyMessage("access2");
        freeClusters = 0;
        MCA_Cmd(kMcaGetInfo, MCA_Port, MCA_Slot, reinterpret_cast<intptr_t>(&freeClusters));
        asked = true;
        break;
      }
      if (MCA_Busy()) {
        busyMessage("access2");
        break;
      }
      // Another card in the slot since the check fails the query too: the
      // listing shown was of the card that went.
      if (MCA_Result < -9 || MCA_Result == kHostMcUnformatted || MCA_CardReplaced) {
        asked = false;
        browserState = 15;
        break;
      }
      blocksFree = freeClusters;
      if (freeClusters >= slotClusters) {
        // With asked cleared, the next call queries again while the fade runs. Testing fadingOut
        // keeps that fade from being started anew, and state 12 waits for a query still pending.
        asked = false;
        if (!fadingOut) fadeOutTo(12);
        break;
      }
      message("MemcardNeedFreeSpaceBrowser", kMcCardGlyph, getSlotName(-1, -1, nullptr), slotClusters,
              "ConfigTryAgainDecline", padAcceptButtonFontChar, padBackButtonFontChar);
      if (mcBack()) {
        asked = false;
        browserState = 4;
      } else if (mcAccept()) {
        asked = false;
        browserState = 13;
      }
      break;
    }
    case 8:
      message("MemcardNoLevels2", kMcCardGlyph, getSlotName(-1, -1, nullptr), {}, "MemcardBack",
              padBackButtonFontChar, {});
      if (mcBack()) browserState = 14;
      break;
    case 9: {
      drawList(title);
      unsigned short head[kHudMsgChars], body[kHudMsgChars], foot[kHudMsgChars];
      mcText(head, "MemcardConfirmDelete");
      mcText(body, "MemcardDeleteSlot", browserSlot + 1);
      mcText(foot, "MemcardYesBack", padAcceptButtonFontChar, padBackButtonFontChar);
      mcShowMsg(head, body, foot, flareAlpha);
      // Keeps a second press during the fade from queueing the delete again.
      if (fadingOut) break;
      if (mcBack()) {
        browserState = 4;
      } else if (mcAccept()) {
        delayCount = 240;
        browserDelete = 1;
        MCA_Cmd(kMcaDelete, reinterpret_cast<intptr_t>(sortedDir[browserSlot].name), 0, 0);
        if (dirEntryIsQuickLoad(&sortedDir[browserSlot])) resetQuickLoad();
        fadeOutTo(1);
      }
      break;
    }
    case 11:
      MCA_Cmd(kMcaChdir, reinterpret_cast<intptr_t>(kMcFolder), 0, 0);
      browserState = 12;
      break;
    case 12:
      if (MCA_Busy()) break;
      if (MCA_Result < 0) {
        browserState = 15;
        break;
      }
      // The end of a fade sets flareDelta to 16, so the alpha can climb again here; it is driven
      // back to zero before the browser returns.
      if (flareAlpha > 0) {
        flareDelta = -16;
        break;
      }
      finish();
      return 1;
    case 13:
    case 14: {
      // Commands still in the queue may write into the globals, so they finish before control goes
      // back.
      if (MCA_Busy()) break;
      const int r = browserState == 13 ? -2 : -1;
      finish();
      return r;
    }
    case 15:
      flareAlpha = 128;
      {
        unsigned short head[kHudMsgChars], body[kHudMsgChars], foot[kHudMsgChars];
        mcText(head, "MemcardError", kMcCardGlyph);
        mcText(body, "MemcardMissingError2", kMcCardGlyph, getSlotName(-1, -1, nullptr));
        mcText(foot, "MemcardContinueBack", padAcceptButtonFontChar, padBackButtonFontChar);
        mcShowMsg(head, body, foot, 128);
      }
      if (mcAccept()) {
        MCA_Cmd(kMcaGetInfo, MCA_Port, MCA_Slot, 0);
        resetQuickLoad();
        browserState = 13;
      } else if (mcBack()) {
        resetQuickLoad();
        browserState = 14;
      }
      break;
    default:
      browserState = 0;
      break;
  }
  return 0;
}
