// The host's memory cards: a card in a port and slot is a host folder whose
// top level holds the card's folders (one per product) and their files.
//
// The card library works as the console's does: each call starts one
// command and says whether it was accepted (one command at a time, library
// wide); hostMcSync waits for the command or polls it and hands back its
// result. A command does its work when it completes, so a buffer handed to a
// read or write must live until then. Tests steer how many polls a command
// stays busy, and which cards are absent, unformatted, unusable or full.
//
// Names on a card are checked before any host path is built from them: a
// path is "/FOLDER" or "/FOLDER/FILE" (a listing may end in "*"), or a name
// taken inside the card's current folder (hostMcChdir); each name
// is 1 to 31 bytes, holds no "/" or "\", and is neither "." nor "..". Files
// and folders are created readable and writable by their owner only.
#pragma once

#include <cstdint>
#include <string>

constexpr int kHostMcPorts = 2;
constexpr int kHostMcSlots = 4;
constexpr int kHostMcNameBytes = 32;  // a name and its terminator
constexpr int kHostMcOpenFiles = 16;
// An 8 MB card leaves 8,000 KB for files.
constexpr uint32_t kHostMcDefaultCapacityKB = 8000;

// Command results. 0 or more is success (a byte count, a descriptor, an
// entry count); the failures are these.
enum : int {
  kHostMcNewCard = -1,      // card information: a card inserted since the last query
  kHostMcUnformatted = -2,  // the card is not formatted
  kHostMcNoSpace = -3,      // no room for the data or the folder
  kHostMcNotFound = -4,     // no such file or folder; for a new folder: it exists
  kHostMcUnusable = -5,     // the card cannot be used
  kHostMcBadName = -7,      // a name the card cannot hold, or no free descriptor
  kHostMcNoCard = -10,      // nothing in the slot
};

// Open flags.
enum : int {
  kHostMcRead = 1,
  kHostMcWrite = 2,
  kHostMcReadWrite = 3,
  kHostMcCreate = 0x200,
  kHostMcTruncate = 0x400,
};

// Card types of the information command.
enum : int { kHostMcTypeNone = 0, kHostMcTypeFirstGeneration = 1, kHostMcTypeCurrent = 2 };

// A time as the card keeps it (the console's clock time).
struct HostMcTime {
  uint8_t second = 0, minute = 0, hour = 0, day = 1, month = 1;
  uint16_t year = 2000;
};

struct HostMcDirEntry {
  char name[kHostMcNameBytes];
  uint32_t size;  // bytes of a file; 0 for a folder
  bool folder;
  HostMcTime created;
  HostMcTime modified;
};

// ---- the world outside ------------------------------------------------------------

enum class HostMcCondition {
  Ready,        // formatted and usable
  Unformatted,  // present but not formatted
  Unusable,     // a first-generation card this console cannot use
};

// Puts a card into the slot: the folder holds its contents (created
// owner-only when missing). The card counts as new until its information is
// next asked. False when the folder cannot be made.
bool hostMcInsert(int port, int slot, const std::string& folder,
                  HostMcCondition condition = HostMcCondition::Ready);
void hostMcRemove(int port, int slot);
void hostMcSetCondition(int port, int slot, HostMcCondition condition);
// The card's size in KB; a card whose files fill it is full.
void hostMcSetCapacity(int port, int slot, uint32_t kb);
// Every command stays busy for this many polls before it completes.
void hostMcSetLatency(int polls);
// While set (a failure result such as kHostMcUnusable), every read command
// completes with it instead of reading: a card that fails mid-read. 0 ends it.
void hostMcSetReadFault(int result);
// Removes every card, forgets open files and pending commands, latency 0,
// no read fault, no fault ordered, the clock back at its start.
void hostMcResetDevices();

// The card clock that new and written files take as their times (a fixed
// start, so that runs are repeatable); a test may set it, or set one entry's
// times ("/FOLDER/FILE" or "/FOLDER") directly. False when there is no such
// entry.
void hostMcSetClock(const HostMcTime& now);
// The console's clock as the drive's controller reads it: the same clock.
HostMcTime hostMcClock();

// Local time: the card keeps the console's clock time, which the console
// turns into the player's local time by a fixed offset in minutes (0 unless
// set; tests set it). The conversion carries into the date: days, months
// (leap years counted) and years.
void hostSetLocalTimeOffset(int minutes);
int hostLocalTimeOffset();
HostMcTime hostMcToLocalTime(const HostMcTime& clock);
bool hostMcSetTimes(int port, int slot, const char* path, const HostMcTime& created, const HostMcTime& modified);

// Faults a test orders; each fires once.
// The next write keeps only its first `bytes` bytes, then the card loses
// power: the write answers kHostMcNoCard and the card is gone until it is
// inserted again.
void hostMcFaultPowerCut(int bytes);
// The next read delivers at most `bytes` bytes.
void hostMcFaultShortRead(int bytes);
// The card in port and slot is pulled out just before the nth command from now starts its
// work (1: the next one).
void hostMcFaultRemoveBefore(int port, int slot, int commands);
// XORs mask into the byte at offset of a file on a card (outside any command).
bool hostMcFlipBits(int port, int slot, const char* path, long offset, uint8_t mask);

// ---- the card library -----------------------------------------------------------------

// Starts a command; false when it is refused (another command is pending, or
// the port or slot does not exist). The outputs are written at completion.
// Free space is counted in 1,024-byte clusters. Slots 1 to 3 of a port
// answer only while the pad layer has a multitap open on it.
bool hostMcGetInfo(int port, int slot, int* type, int* freeKB, int* formatted);
bool hostMcOpen(int port, int slot, const char* path, int flags);  // result: a descriptor
bool hostMcClose(int fd);
bool hostMcRead(int fd, void* buffer, int size);         // result: bytes read
bool hostMcWrite(int fd, const void* data, int size);    // result: bytes written
bool hostMcFlush(int fd);
// Lists a folder ("/NAME/*"), or the card's top level ("/*"): "." and ".."
// first, then the entries by name; result: entries stored (at most max).
bool hostMcGetDir(int port, int slot, const char* pattern, int max, HostMcDirEntry* table);
bool hostMcMkdir(int port, int slot, const char* path);
// Deletes a file, or an empty folder.
bool hostMcDelete(int port, int slot, const char* path);
bool hostMcFormat(int port, int slot);
// Moves the file position: whence 0 from the start, 1 from the current
// position, 2 from the end; result: the new position.
bool hostMcSeek(int fd, int offset, int whence);
// Sets the card's current folder ("/FOLDER", or "/" for the top level);
// afterwards names without a leading "/" are taken inside it.
bool hostMcChdir(int port, int slot, const char* path);
// Renames a file inside its folder, replacing a file of the new name at once:
// a reader sees the old file or the new one, never a mix.
bool hostMcRename(int port, int slot, const char* from, const char* to);

// The pending command: mode 0 waits for it, mode 1 polls. 1 when it has
// completed (its result in *result), 0 while it runs, -1 when no command is
// pending.
int hostMcSync(int mode, int* result);
