// The save slot browser: after the card check it lists the slot files of the
// chosen card, newest first (at most ten), with level, date, time, players
// and difficulty, and lets the player choose one to overwrite, a new slot,
// a slot to delete, or a slot to load. A step function called once a frame
// by the save and load modes.
#pragma once

#include <cstdint>

#include "gamecore/save/mcasync.h"

constexpr int kMcSlotHeaderBytes = 112;
constexpr int kMcBrowserLines = 5;
// The first player record of a slot file, and a record's race code in it.
constexpr int kMcSlotFirstRecord = 4896;
constexpr int kMcRecordRace = 98;

extern mcDirEntry sortedDir[10];
extern int sortedDirCount;
extern uint8_t slotInfoHeaders[10][kMcSlotHeaderBytes];
extern int32_t sortedPlayerRace[10][4];
extern uint8_t sortedTimes[10][16];
extern int browserSlot, startSlot, relativeSlot, newSlot, newStartSlot;
extern float browserT;
extern int browserState, newBrowserState;
extern int browserOverwrite, browserDelete;
extern const char* const raceStrings[10];

// 0 running, 1 a line chosen (browserSlot), -1 backed out, -2 the card check
// must run again.
int runBrowser(unsigned short* title);
void generateSortedListAndInfoHeaders();
bool moreRecent(int a, int b);
void patchSortedListWithLocalTime();

// What the browser shows of a listed slot, every header field bounded.
struct SlotSummary {
  char level[20];
  int players;     // 1 to 4
  int difficulty;  // 1 to 3, 0 for any other value
  int race;        // of the first player, -1 when outside 0-9
  uint32_t playSeconds;
  int day, month, year;   // local time, year + 2000
  int hour, minute;
};
SlotSummary slotSummary(int line);
// "%d:%s%d%s" in 12-hour form: 12:05am, 1:30pm.
void browserClockText(char* out, int size, int hour, int minute);
