/*
 * Reads files of the data folder by name through one shared command slot, and runs a sector stream
 * beside it. A name is looked up in a cached directory, becomes a sector range in the slot and
 * goes to the drive; cdProcess then polls it, issues it again after an error and sets the caller's
 * done flag. Stream requests share the busy flag and the done pointer with file reads, so at most
 * one request is in flight. An asynchronous request completes only if cdProcess keeps being
 * called. cdInit has to come first, since it fills the first layer's directory.
 */
#include "gamecore/kernel/cd.h"

#include <cstdio>
#include <cstring>

#include "gamecore/kernel/lump.h"
#include "platform/iop/iop_memory.h"
#include "platform/log.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/kernel/engine.h"

cdCommand command;
directory layer0Dir;
directory layer1Dir;
// Lookups search this directory first. It moves when a name turns up on the other layer, and it
// decides whether a sector gets the second layer's start added.
directory* currentLayerDir = &layer0Dir;
int32_t isDual;
uint32_t dualLayer2Start;
HostDiscReadMode CDmode;
// Done flag of the request in flight, null when there is none. The flag must outlive its request,
// because completion writes through this pointer.
uint8_t* cdResult;
uint8_t cdBusy;

namespace {

// The sector stream's ring: 40 sectors in 3 banks, in I/O-processor memory.
constexpr uint32_t kStreamRingSectors = 40;
constexpr uint32_t kStreamRingBanks = 3;
// 41 sectors: the ring's 40 x 2048 = 81920 bytes, plus 2048 so that its start can be rounded up to
// a sector boundary.
constexpr uint32_t kStreamRingAlloc = 83968;

// Set while the stream runs, whether or not a request for its data is open. It and streamPaused
// are never both set.
uint8_t streaming;
uint8_t streamPaused;
char* streamOutput;
int32_t streamSizeLeft;

const char* const kDataFolder = "\\QV\\DATA";

// One field's wait. If the console's power-off has begun, the calling thread
// stays here for good; the power-off thread ends the system.
void waitFieldOrPark() {
  if (powerOffMode) {
    for (;;) engineSyncVBlank();
  }
  engineSyncVBlank();
}

void setDone() {
  if (cdResult) *cdResult = 1;
  cdResult = nullptr;
  cdBusy = 0;
}

// Polls once per field until the command slot (or a stream request) is idle.
void waitForSlot() {
  while (cdBusy) {
    cdProcess();
    if (!cdBusy) break;
    engineSyncVBlank();
  }
}

const directoryEntry* searchDir(const directory& dir, const char* key) {
  for (int i = 0; i < dir.count; ++i)
    if (std::strcmp(dir.entries[i].name, key) == 0) return &dir.entries[i];
  return nullptr;
}

void startCommand(int kind, const char* name, void* buffer, uint32_t iopAddress, uint8_t* doneFlag,
                  int size, int offset) {
  int sector = 0, fileSize = 0;
  if (!cdDirectoryLookup(name, &sector, &fileSize, 0)) hostFatal("'%s' not found\n", name);
  if (size < 0 || offset < 0) hostFatal("cd: bad read of '%s' (size %d, offset %d)\n", name, size, offset);
  int bytes = size == 0 ? fileSize : size;
  command.kind = kind;
  command.sector = sector + offset / kCdSectorBytes;
  // Rounds up: 5000 bytes give 7047 / 2048 = 3 sectors. The 64-bit sum keeps a size near the int
  // limit from overflowing.
  command.sectorCount = static_cast<int32_t>((int64_t{bytes} + kCdSectorBytes - 1) / kCdSectorBytes);
  command.buffer = buffer;
  command.iopBuffer = iopAddress;
  // Stands in for a missing done flag, so that the clearing below and setDone have somewhere to
  // write.
  static uint8_t unwatched;
  cdResult = doneFlag ? doneFlag : &unwatched;
  *cdResult = 0;
  issueCommand();
  cdBusy = 1;
}

void waitForCompletion() {
  do {
    cdProcess();
    engineSyncVBlank();
  } while (cdBusy);
}

}  // namespace

void cdInit() {
  CDmode = HostDiscReadMode{200, 0, 0};
  cdBusy = 0;
  cdResult = nullptr;
  streaming = 0;
  streamPaused = 0;
  streamOutput = nullptr;
  streamSizeLeft = 0;
  int dual = 0;
  hostDiscLayerInfo(&dual, &dualLayer2Start);
  isDual = dual;
  layer0Dir.count = 0;
  layer1Dir.count = 0;
  currentLayerDir = &layer0Dir;
  HostDiscFile folder;
  // Without the folder the directory stays empty and lookups on this layer fail. The second layer
  // is read only once a name is missed here.
  if (hostDiscSearch(kDataFolder, 0, &folder))
    loadDirectory(&layer0Dir, static_cast<int>(folder.sector),
                  static_cast<int>((folder.size + kCdSectorBytes - 1) / kCdSectorBytes));
  uint32_t ring = hostIopAlloc(kStreamRingAlloc);
  if (ring == 0) {
    hostPrint("cd: no I/O-processor memory for the stream buffer\n");
    return;
  }
  // Rounds up to a multiple of 2048: an address of 5000 becomes 6144.
  uint32_t aligned = (ring + kCdSectorBytes - 1) & ~uint32_t{kCdSectorBytes - 1};
  hostDiscStreamInit(kStreamRingSectors, kStreamRingBanks, aligned);
}

void loadDirectory(directory* dir, int startSector, int sectorCount) {
  alignas(256) static uint8_t sectorBuffer[kCdSectorBytes];
  dir->count = 0;
  for (int s = 0; s < sectorCount; ++s) {
    // A failed or refused directory read is tried again, like every read.
    for (;;) {
      if (!hostDiscRead(static_cast<uint32_t>(startSector + s), 1, sectorBuffer, CDmode)) {
        waitFieldOrPark();
        continue;
      }
      hostDiscSync(0);
      if (hostDiscError() == 0) break;
    }
    int pos = 0;
    while (pos < kCdSectorBytes) {
      const uint8_t* r = sectorBuffer + pos;
      int length = r[0];
      // A directory record never crosses a sector boundary, so a zero length means the rest of
      // this sector is padding; the next sector may hold more records.
      if (length == 0) break;
      int idLength = r[32];
      // The identifier starts at byte 33, so a 12-character one needs a record of at least 45
      // bytes. These checks also keep the copy below inside the sector buffer.
      if (length < 34 || pos + length > kCdSectorBytes || 33 + idLength > length)
        hostFatal("disc directory at sector %d: bad record at byte %d\n", startSector + s, pos);
      if (idLength >= kCdNameChars)
        hostFatal("disc directory at sector %d: identifier '%.*s' is longer than %d characters\n",
                  startSector + s, idLength, reinterpret_cast<const char*>(r + 33), kCdNameChars - 1);
      if (dir->count >= kCdDirectoryEntries)
        hostFatal("disc directory at sector %d: more than %d records\n", startSector, kCdDirectoryEntries);
      directoryEntry& e = dir->entries[dir->count++];
      std::memset(e.name, 0, sizeof e.name);
      std::memcpy(e.name, r + 33, static_cast<size_t>(idLength));
      // Both numbers are little-endian. The top byte is widened to unsigned first, as shifting
      // 0x80 or more by 24 would not fit an int.
      e.sector = static_cast<int32_t>(r[2] | r[3] << 8 | r[4] << 16 | uint32_t{r[5]} << 24);
      e.size = static_cast<int32_t>(r[10] | r[11] << 8 | r[12] << 16 | uint32_t{r[13]} << 24);
      pos += length;
    }
  }
}

int cdDirectoryLookup(const char* name, int* sectorOut, int* sizeOut, int) {
  char key[64];
  // Builds the identifier as the disc records it: "fx.lmp" becomes "FX.LMP;1". With the suffix and
  // NUL in 16 characters, a name may have at most 13.
  int n = std::snprintf(key, sizeof key, "%s;1", name);
  // A name too long for the disc's identifiers is on no layer.
  if (n < 0 || n >= kCdNameChars) return 0;
  for (char* p = key; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');

  const directoryEntry* found = searchDir(*currentLayerDir, key);
  if (!found && isDual) {
    // The folder search needs the drive, so the open request is finished and a running stream
    // paused first.
    cdWait();
    HostDiscFile folder;
    directory* other;
    if (currentLayerDir == &layer0Dir) {
      bool there = hostDiscSearch(kDataFolder, 1, &folder);
      if (layer1Dir.count == 0 && there)
        loadDirectory(&layer1Dir, static_cast<int>(folder.sector),
                      static_cast<int>((folder.size + kCdSectorBytes - 1) / kCdSectorBytes));
      other = &layer1Dir;
    } else {
      hostDiscSearch(kDataFolder, 0, &folder);
      other = &layer0Dir;
    }
    found = searchDir(*other, key);
    // The switch has to come before the sector is worked out below, which adds the second layer's
    // start according to the current directory.
    if (found) currentLayerDir = other;
  }
  if (!found) return 0;
  if (sectorOut)
    *sectorOut = found->sector +
                 (currentLayerDir == &layer1Dir ? static_cast<int>(dualLayer2Start) : 0);
  if (sizeOut) *sizeOut = found->size;
  return 1;
}

// Looks only in the cached directory and leaves the drive alone, so false can also mean that the
// file is on the other layer.
bool cdCheckForFileInCurrentLayer(const char* name) {
  char key[64];
  int n = std::snprintf(key, sizeof key, "%s;1", name);
  if (n < 0 || n >= kCdNameChars) return false;
  for (char* p = key; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return searchDir(*currentLayerDir, key) != nullptr;
}

void cdLoad(const char* name, void* buffer, int size, int offset) {
  // The flag may live on the stack because waitForCompletion returns only once the slot is idle.
  uint8_t done = 0;
  cdWait();
  startCommand(1, name, buffer, 0, &done, size, offset);
  waitForCompletion();
}

void cdLoadAsync(const char* name, void* buffer, uint8_t* doneFlag, int size, int offset) {
  cdWait();
  startCommand(1, name, buffer, 0, doneFlag, size, offset);
}

void cdLoadIOP(const char* name, uint32_t iopAddress, int size, int offset) {
  uint8_t done = 0;
  // Callers ask cdIsBusy first; one that did not still never replaces a
  // request in flight.
  if (cdIsBusy()) cdWait();
  startCommand(2, name, nullptr, iopAddress, &done, size, offset);
  waitForCompletion();
}

void cdLoadAsyncIOP(const char* name, uint32_t iopAddress, uint8_t* doneFlag, int size, int offset) {
  if (cdIsBusy()) cdWait();
  startCommand(2, name, nullptr, iopAddress, doneFlag, size, offset);
}

// Returns once the drive has accepted the command, trying again each field until then; it does not
// wait for the data.
void issueCommand() {
  for (;;) {
    bool accepted;
    if (command.kind == 1) {
      accepted = hostDiscRead(static_cast<uint32_t>(command.sector),
                              static_cast<uint32_t>(command.sectorCount), command.buffer, CDmode);
    } else if (command.kind == 2) {
      accepted = hostDiscReadIop(static_cast<uint32_t>(command.sector),
                                 static_cast<uint32_t>(command.sectorCount), command.iopBuffer, CDmode);
    } else {
      return;
    }
    if (accepted) return;
    waitFieldOrPark();
  }
}

lumpRecord* cdProcess() {
  // Busy while streaming always means a stream request: file reads pause a running stream before
  // they take the slot.
  if (cdBusy && streaming) {
    if (streamSizeLeft >= 1) {
      int error = 0;
      int got = hostDiscStreamRead(static_cast<uint32_t>(streamSizeLeft / kCdSectorBytes), streamOutput, &error);
      // A poll may deliver only part of the request. With 8192 bytes left and 3 sectors received,
      // the output moves on 6144 bytes and 2048 remain for later polls.
      streamOutput += got * kCdSectorBytes;
      streamSizeLeft -= got * kCdSectorBytes;
      if (streamSizeLeft == 0) setDone();
    }
  } else if (cdBusy) {
    if (hostDiscSync(1) == 0) {
      if (hostDiscError() == 0) {
        setDone();
      } else {
        // The slot still holds the whole command, so the read starts over from its first sector
        // while the busy flag stays set and the done flag clear.
        issueCommand();
      }
    }
  }
  return lumpLoadComplete();
}

void cdWait() {
  waitForSlot();
  // The slot is idle by now, so no stream request is cut off. The pause keeps the stream's place
  // for cdStreamLoadAsync to resume.
  if (streaming) {
    hostDiscStreamPause();
    streaming = 0;
    streamPaused = 1;
  }
}

bool cdIsBusy() { return cdBusy || streaming; }

bool cdIsBusyStreamingNonwithstanding() { return cdBusy != 0; }

void cdClear() {
  cdWait();
  // cdWait has just turned a running stream into a paused one, so streamPaused is what tells here
  // that a stream is open.
  if (streaming || streamPaused) hostDiscStreamStop();
  cdBusy = 0;
  streaming = 0;
  streamPaused = 0;
}

void cdStartStream(const char* name, int offset) {
  streamOutput = nullptr;
  streamSizeLeft = 0;
  int sector = 0;
  if (!cdDirectoryLookup(name, &sector, nullptr, 0)) {
    hostPrintf("'%s' not found\n", name);
    return;
  }
  // The drive takes no stream start while a read is in flight.
  waitForSlot();
  streaming = 1;
  streamPaused = 0;
  while (!hostDiscStreamStart(static_cast<uint32_t>(sector + offset / kCdSectorBytes), CDmode))
    waitFieldOrPark();
}

bool cdStreamLoadAsync(char* buffer, uint8_t* doneFlag, int size) {
  *doneFlag = 0;
  // Whole sectors are required because the countdown in cdProcess goes by sectors and must land
  // exactly on zero: 4096 passes, 3000 is refused.
  if (size <= 0 || size % kCdSectorBytes != 0 || (!streaming && !streamPaused) || cdBusy) {
    hostPrintf("cd: stream request of %d bytes refused\n", size);
    return false;
  }
  if (streamPaused) {
    hostDiscStreamResume();
    streaming = 1;
    streamPaused = 0;
  }
  streamOutput = buffer;
  streamSizeLeft = size;
  cdResult = doneFlag;
  cdBusy = 1;
  return true;
}

bool cdStreamLoad(char* buffer, int size) {
  uint8_t done = 0;
  if (!cdStreamLoadAsync(buffer, &done, size)) return false;
  waitForCompletion();
  return true;
}

void cdEndStream() {
  // Taken before the flags below are cleared. A file read in flight beside a paused stream does
  // not count, so it keeps its slot and its done flag.
  bool requestOpen = cdBusy && streaming;
  if (streamPaused) {
    hostDiscStreamResume();
    streamPaused = 0;
  }
  hostDiscStreamStop();
  streaming = 0;
  streamOutput = nullptr;
  streamSizeLeft = 0;
  // A stream request cut short is not done: its flag stays clear.
  if (requestOpen) {
    cdBusy = 0;
    cdResult = nullptr;
  }
}
