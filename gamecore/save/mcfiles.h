// The game's files on a memory card: one folder named after the product code
// holding the save-icon description, the icon model copied from the disc, a
// marker file, the configuration record and the numbered save slots; the
// names shown for cards; the start of card handling.
#pragma once

#include <cstdint>

#include "gamecore/save/mcasync.h"

constexpr const char* kMcProductCode = "DIVERU-74018";
constexpr const char* kMcFolder = "/DIVERU-74018";
constexpr const char* kMcIconSysName = "icon.sys";
constexpr const char* kMcIconName = "icon.ico";
constexpr const char* kMcDiscIconName = "elf.ico";
constexpr const char* kMcDebugMarker = "probe.kvz";
constexpr int kMcIconSysBytes = 964;
constexpr int kMcIconBytes = 128736;
constexpr int kMcIconPiece = 32768;
constexpr int kMcMarkBytes = 4;
constexpr int kMcConfigWords = 63;
constexpr int kMcConfigBytes = kMcConfigWords * 4;
constexpr int kMcSlotListMax = 10;
// The game's title in the icon description: 20 characters, the second line
// from the 14th.
constexpr const char* kMcGameTitle = "Fourfold KeepAshfall";
constexpr int kMcTitleSecondLine = 26;

extern int32_t MC_GameConfig[kMcConfigWords];
extern int8_t MC_Debug;       // the debug marker was on the card at start-up
extern int disableMC;         // the card library could not start: no card mode runs
extern char markFileName[32];
extern char configFileName[32];
extern uint8_t iconHeader[kMcIconSysBytes];
extern int totalClusters, slotClusters, slotFootPrint, bareSlotFootPrint, totalFootPrint;
// The slot files the browser listed last (at most ten), which new slot
// names avoid.
extern mcDirEntry mcSlotList[kMcSlotListMax];
extern int mcSlotListCount;

void MC_Init(int);
const char* getSlotName(int port, int slot, const char* slotCounts);
unsigned short* memcardTitle(unsigned short* out);
void getBestSlotName(char* out);
void resetFile(const char* name);
unsigned short Ascii2Sjis(unsigned char c);
void AsciiString2Sjis(const unsigned char* src, unsigned short* dst);
// The icon description for a title (964 bytes into out).
void buildIconSys(uint8_t* out, const char* title);
// The configuration record as it is stored (252 bytes, little-endian words).
void configToBytes(const int32_t* words, uint8_t* out);
void configFromBytes(const uint8_t* bytes, int32_t* words);
