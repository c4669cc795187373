// The game core's only road to the disc: a cached directory of the data
// folder "\QV\DATA" per disc layer, one command slot for reads into main or
// I/O-processor memory (started at once, completed by polling, failed reads
// issued again), and the sector stream for texture pages.
//
// Sizes and offsets are bytes; an offset is taken in whole sectors (rounded
// down), a size becomes whole sectors (rounded up), so the buffer of a read
// must hold the rounded-up size. Main thread only; waits poll once per field.
#pragma once

#include <cstdint>

#include "platform/storage/disc.h"

struct lumpRecord;

constexpr int kCdSectorBytes = 2048;
constexpr int kCdDirectoryEntries = 768;
constexpr int kCdNameChars = 16;  // identifier with ";1" and its NUL

struct directoryEntry {
  char name[kCdNameChars];  // ISO 9660 identifier as recorded, ";1" included
  int32_t sector;           // first sector, counted from the start of its layer
  int32_t size;             // bytes
};

struct directory {
  directoryEntry entries[kCdDirectoryEntries];
  int32_t count;
};

// The single command slot: kind 1 reads into main memory, kind 2 into
// I/O-processor memory (iopBuffer is then the address).
struct cdCommand {
  int32_t kind;
  int32_t sector;
  int32_t sectorCount;
  void* buffer;
  uint32_t iopBuffer;
};
extern cdCommand command;

extern directory layer0Dir;
extern directory layer1Dir;
extern directory* currentLayerDir;
extern int32_t isDual;
extern uint32_t dualLayer2Start;
extern HostDiscReadMode CDmode;
extern uint8_t* cdResult;
extern uint8_t cdBusy;

void cdInit();
void loadDirectory(directory* dir, int startSector, int sectorCount);
int cdDirectoryLookup(const char* name, int* sectorOut, int* sizeOut, int unused);
bool cdCheckForFileInCurrentLayer(const char* name);

void cdLoad(const char* name, void* buffer, int size, int offset);
void cdLoadAsync(const char* name, void* buffer, uint8_t* doneFlag, int size, int offset);
void cdLoadIOP(const char* name, uint32_t iopAddress, int size, int offset);
void cdLoadAsyncIOP(const char* name, uint32_t iopAddress, uint8_t* doneFlag, int size, int offset);

// Polls the request in flight, feeds the stream, and finishes a lump load in
// flight; returns the lump record that load registered, else null.
lumpRecord* cdProcess();
void cdWait();
bool cdIsBusy();
bool cdIsBusyStreamingNonwithstanding();
void cdClear();

void cdStartStream(const char* name, int offset);
// Asks for the next size bytes of the stream. A size that is not a positive
// whole number of sectors, or no stream started, is refused: false, and the
// done flag stays clear.
bool cdStreamLoadAsync(char* buffer, uint8_t* doneFlag, int size);
bool cdStreamLoad(char* buffer, int size);
void cdEndStream();

void issueCommand();
