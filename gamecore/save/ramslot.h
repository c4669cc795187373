// The save image: one block of 731,592 bytes that lives as long as the game
// runs. Checkpoints and level changes write the running game into it, a save
// writes it to a card slot file whole, a load reads one back and restores the
// game from it. Levels that were left keep their entity state in it, and a
// network game sends it to the other consoles. Every offset below is part of
// the card format: multi-byte fields little-endian, names NUL-terminated
// inside fixed fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gamecore/player/player.h"

constexpr int kMcRamSlotBytes = 731592;
constexpr int kMcPlayerRecordBytes = 23984;

// Layout of the image.
enum : int {
  kRsBaseName = 0,          // 20 bytes: the level's base name, or "gameComplete"
  kRsSubName = 20,          // 80 bytes
  kRsPlaySeconds = 100,     // u32
  kRsRecordSize = 104,      // u16, always 23,984
  kRsPlayerCount = 106,     // u16
  kRsDifficulty = 108,      // s8
  kRsWho = 109,             // u8: the player who asked for the save
  kRsCheckValue = 110,      // u16, only in a network pack
  kRsHeaderBytes = 112,
  kRsCamera = 112,          // 196 bytes
  kRsJumpGates = 308,       // 484 bytes
  kRsLevelSeeds = 792,      // 4,096 bytes
  kRsAutoMapMode = 4888,    // s32
  kRsPlayerCount32 = 4892,  // s32
  kRsPlayers = 4896,        // four records of 23,998 bytes
  kRsPlayerStride = 23998,
  kRsRecordStruct = 14,     // the playerStruct inside a record, after yaw and position
  kRsGameState = 100888,    // 36-byte entries
  kRsGameStateEntry = 36,
  kRsGameStateMax = 312,
  kRsLevelTable = 112144,   // 27 entries of 24 bytes, 26 used
  kRsLevelEntry = 24,
  kRsLevelEntries = 26,
  kRsLevelNameBytes = 20,
  kRsLevelRecords = 112792,
  kRsLevelRecordBytes = 618800,
};
constexpr int kCameraBlockBytes = 196;
constexpr int kJumpGateBlockBytes = 484;
constexpr int kAutoMapSaveBytes = 5832;
constexpr int kLevelLoadBuffer = 60032;  // where a record's objects and decals are rebuilt from
static_assert(kRsPlayers + 4 * kRsPlayerStride == kRsGameState);
static_assert(kRsGameState + kRsGameStateMax * kRsGameStateEntry <= kRsLevelTable);
static_assert(kRsLevelRecords + kRsLevelRecordBytes == kMcRamSlotBytes);

// A new character packed in 41 bytes: name, race, four appearance bytes and
// four ability scores.
struct playerEntry {
  char name[32];
  int8_t type;
  int8_t hair;
  int8_t hairColour;
  int8_t skin;
  int8_t beard;
  int8_t abilities[4];
};
static_assert(sizeof(playerEntry) == 41, "a packed player is 41 bytes");

extern uint8_t MC_ProtectRamSlot;  // set while a network launch installs a received image
extern uint8_t keepPlayerPositions;
extern uint32_t curPlaySeconds;

void updateRamSlot(int who, int localOnly);
void loadRamSlot();
void MC_LoadRamSlot();
void MC_ResetRamSlot();
uint8_t* MC_GetRamSlot(int* size);
uint8_t* MC_GetRamPlayerPtr(int i);
void MC_SetRamNmPlayers(int n);
uint8_t* MC_GetTempPlayerStorage(int i);
void MC_ConvertTempPlayerToReal(int i);
void convertPointersToIndicies(int i);
void convertIndiciesToPointers(int i);
void MC_BuildPackedPlayer(playerEntry* entries, int i);
// Builds live player n from a packed entry with playerInit, the hair style
// given apart (a look without hair passes -1).
void playerInitFromEntry(int n, const playerEntry& e, int hairStyle);
int MC_ReplicateFirstPlayersImportantThings();
void MC_ByteCopy(void* dst, void* src, int n);
int16_t getPackChecksum();
// The check value of any image.
int16_t packChecksumOf(const uint8_t* image);
// The same sum over an image's parts wherever they lie (a packed image):
// the run from the camera block to the end of the first player record, the
// game-state entries (the empty one that ends the list included), the first
// `levels` level-table entries and the level records.
int16_t packChecksumOfParts(const uint8_t* front, const uint8_t* gameState, int entries, const uint8_t* levelTable,
                            int levels, const uint8_t* records);
char* MC_GetLoadName();

// ---- the image check ----
// What every reader of an image from a card or a peer runs before using it.
enum class ImageFault {
  None,
  Size,
  PlayerCount,
  RecordSize,
  NameEnd,
  GameStateCount,
  GameStateName,
  LevelName,
  LevelBudget,
  LevelTotal,
  RecordBounds,
  ItemRow,
  ListCount,
  Equipment,
  Race,
};
ImageFault MC_CheckImage(const uint8_t* image, size_t size);
const char* imageFaultText(ImageFault f);
// The bounds of one level record: N and M within the budget and the load
// buffer. False for a record that breaks them.
bool levelRecordFits(const uint8_t* record, uint32_t budget);
