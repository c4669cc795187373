// The host's disc drive: a host folder laid out like the disc ("QV/DATA",
// "QV/0MOD", "MODULES", ...) mounted as a read-only volume of 2,048-byte
// sectors with ISO 9660 names (upper case, files with the version ";1").
//
// Mounting scans the folder once and lays its directories and files out in
// sectors; each directory's extent holds real ISO 9660 directory records, so
// the game reads and parses them as it would on the console. After mounting,
// game input never reaches a host path: a name is only ever looked up in the
// volume's own directory table, and reads address sectors.
//
// A dual-layer disc is two folders; layer 1 starts at the sector reported by
// hostDiscLayerInfo, its directory records count sectors from its own start,
// and its searches report absolute sectors.
//
// The drive has one command slot: a read is started (or refused), then
// completes when polled or waited for. The sector stream is a second reader
// that delivers consecutive sectors without blocking. Tests steer both with
// injected latency, refusals and read errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kHostDiscSectorBytes = 2048;

// How a read is performed: retries the drive makes on its own, spindle speed
// and the sector form (0 = 2,048-byte data sectors, the only form served).
struct HostDiscReadMode {
  uint8_t retries = 0;
  uint8_t spindle = 0;
  uint8_t pattern = 0;
};

// A file or directory found by a search: its first absolute sector and its
// size in bytes (a directory's size covers its whole extent).
struct HostDiscFile {
  uint32_t sector = 0;
  uint32_t size = 0;
};

// ---- volume -----------------------------------------------------------------
// Mounts a folder as a single-layer disc, or two folders as a dual-layer disc.
// Entries whose names are not ISO 9660 names are skipped with a printed line;
// names that collide once upper-cased, or an unreadable folder, fail the mount.
bool hostDiscMount(const std::string& layer0Folder, const std::string& layer1Folder = "");
void hostDiscUnmount();
bool hostDiscMounted();
// True when a disc is mounted and the drive can take commands.
bool hostDiscReady();
// Whether the disc has two layers, and the absolute sector where layer 1 starts.
void hostDiscLayerInfo(int* isDual, uint32_t* layer1Start);
// Looks a path up in one layer's directory tree: "\QV\DATA" (a directory) or
// "\QV\DATA\ENGINE.LMP;1" (a file). '/' separates as well as '\'. Names match
// exactly (the disc's names are upper case). False when absent.
bool hostDiscSearch(const char* path, int layer, HostDiscFile* out);
// Every lookup made so far (tests check what a run opened against what the
// disc was made from), and forgetting them.
struct HostDiscLookup {
  std::string path;
  int layer = 0;
  bool found = false;
};
std::vector<HostDiscLookup> hostDiscLookups();
void hostDiscClearLookups();
// Total sectors of the volume (both layers).
uint32_t hostDiscSectorCount();
// Reads a whole file ("\QV\0MOD\PADMAN.IRX;1", looked up on layer 0, then
// layer 1) into out, as the I/O processor's own file system does when it
// loads a module: outside the command slot and the sector stream, so it never
// waits for them. False (out emptied) when the file is absent, larger than
// maxBytes or unreadable.
bool hostDiscReadFile(const char* path, std::vector<uint8_t>* out, uint32_t maxBytes);

// The names in a folder of one layer as recorded ("ENGINE.LMP;1", "DATA"),
// in order; empty when the layer has no such folder.
std::vector<std::string> hostDiscListFolder(const char* path, int layer);
// The first maxBytes of a file (all of it when it is shorter), read as
// hostDiscReadFile reads. False (out emptied) when absent or unreadable.
bool hostDiscReadFileHead(const char* path, std::vector<uint8_t>* out, uint32_t maxBytes);

// ---- command slot -------------------------------------------------------------
// Starts reading count sectors from an absolute sector into main memory or into
// I/O-processor memory. False when the drive refuses: no disc, a read already
// in flight, the sector stream running, a form other than 2,048-byte sectors,
// or a refusal injected by a test. The data arrives when the read completes.
bool hostDiscRead(uint32_t sector, uint32_t count, void* dest, const HostDiscReadMode& mode);
bool hostDiscReadIop(uint32_t sector, uint32_t count, uint32_t iopAddress,
                     const HostDiscReadMode& mode);
// mode 0 waits until the read in flight has completed and returns 0; mode 1
// polls: 1 while the read is still running, 0 once it has completed (or when
// nothing is in flight).
int hostDiscSync(int mode);
// The error of the last completed read: 0 when it succeeded.
int hostDiscError();

// Error codes the drive reports.
constexpr int kHostDiscErrorRead = 0x30;     // the sectors could not be read
constexpr int kHostDiscErrorRange = 0x32;    // sectors beyond the end of the disc

// ---- sector stream ------------------------------------------------------------
// Sets up the stream's ring of bufferSectors sectors in banks banks at an
// I/O-processor address. False when the ring does not fit in that memory.
bool hostDiscStreamInit(uint32_t bufferSectors, uint32_t banks, uint32_t iopBuffer);
// Starts streaming from an absolute sector. False when refused (no ring, a
// command-slot read in flight, an injected refusal).
bool hostDiscStreamStart(uint32_t sector, const HostDiscReadMode& mode);
// Takes up to sectors sectors the stream has ready, without blocking; returns
// how many were delivered to dest (possibly 0). *error gets 0 or an error code.
int hostDiscStreamRead(uint32_t sectors, void* dest, int* error);
bool hostDiscStreamPause();
bool hostDiscStreamResume();
bool hostDiscStreamStop();
bool hostDiscStreaming();  // started and not stopped (paused counts)

// ---- test steering --------------------------------------------------------------
// Every command-slot read reports busy for this many polls before it completes;
// the stream delivers nothing for this many reads after a start or resume.
void hostDiscSetLatency(int polls);
// The next n commands (reads and stream starts) are refused.
void hostDiscRefuseCommands(int n);
// The next n command-slot reads complete with this error and deliver nothing.
void hostDiscFailReads(int n, int error = kHostDiscErrorRead);
// Undoes the three above.
void hostDiscClearFaults();

struct HostDiscRequest {
  bool iop = false;
  uint32_t sector = 0;
  uint32_t count = 0;
};
struct HostDiscStats {
  int commandsAccepted = 0;
  int commandsRefused = 0;
  int readsFailed = 0;
  int readsCompleted = 0;   // successful completions
  int streamStarts = 0;
  uint32_t streamSectors = 0;
  std::vector<HostDiscRequest> requests;  // every accepted command-slot read, in order
};
const HostDiscStats& hostDiscStats();
void hostDiscResetStats();
