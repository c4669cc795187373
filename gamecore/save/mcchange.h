// Changing who plays: between levels or from the title the players can bring
// a character from a card slot, create one in the creation level, drop one or
// keep theirs. The screen (card daemon mode 7) only records a decision per
// box; the level change applies them, rebuilding the records, their start
// places and controllers, and sharing the first player's quests with all.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/player/player.h"

namespace mcchange {
enum : int { kBoxEmpty = 0, kBoxPlayer = 1, kBoxCreated = 2, kBoxImported = 3 };
constexpr int kTitleChars = 128;
extern unsigned short pcTitle[kTitleChars];
extern int32_t pcNmPlayers, pcLaunch;
extern int32_t playerStatus[4], playerRace[4];
extern int32_t curPlayer, curImportPlayer, importPlayerCount, needReset;
extern int32_t originalPort, originalSlot;
extern uint8_t importInfoHeader[112];
extern uint8_t tempBuffer[4 * sizeof(playerStruct)];
extern Point3 playerChangeOldPos[4];
extern int16_t playerChangeOldYaw[4];
extern char lname[64];
extern int32_t glowOffset, boxWidth, boxHeight;
extern const char* const texStrings[10];
// The players before the change (who held a player before).
extern int32_t oldPlayerCount;
}  // namespace mcchange

void MC_ChangePlayers(int pad, unsigned short* title, int boxes, int launch, int frontEndImport);
void asyncChangePlayers();
void MC_CheckPlayerImportOrChange();

// Whether a slot's header and records may be imported: a player count of 1
// to 4, each record of it passing the record check. Logs what it refuses.
bool mcImportAcceptable(const uint8_t* header, const uint8_t* records, int recordBytes);
// Whether box i's controller is connected.
bool mcBoxHasController(int box);
// Name shown in a box, cut to 12 characters and "..." when longer than 12
// with no space among its first 13; out holds at least 16 bytes.
void mcBoxName(char* out, int capacity, const char* name);
