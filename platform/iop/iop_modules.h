// The I/O processor as the main processor drives it: its reboot and the sync
// that follows, and its modules: drivers and servers loaded from the disc by
// path ("cdrom0:\MODULES\PADMAN.IRX;1"), each started with an argument block
// (a series of 0-terminated texts), found by name, then stopped and unloaded
// by id.
//
// A reboot replaces everything the processor runs: every module goes and its
// memory (platform/iop/iop_memory.h) is free again; the processor answers the sync
// query once it is back, and is busy for loads until then. The host runs no
// module code: each module's name maps to the host service that stands in for
// what the module does on the console (the pad driver, the memory-card server,
// the sound library, ...), or to nothing. Loading a module takes the
// I/O-processor memory it occupies and makes its service available; stopping
// and unloading it give both back. The game's own modules (its sound-stream
// server) are code of ours: their images register under the module's file
// name, and a successful load of that name runs the image's entry, which
// registers the module's servers (platform/iop/iop_rpc.h); a reboot forgets those
// servers and the modules' timers.
//
// A module file is either one of our module images or any other file:
//   image (little-endian): the magic "HIRX", a u32 of resident bytes (the
//     memory the module occupies while loaded, 1 byte to 2 MB), a u8 name
//     length (1 to 31), then the name (lower-case letters, digits and '_');
//     further bytes are ignored. A file that starts with the magic but breaks
//     these rules is refused.
//   any other file: named after its file name (lower case, without the
//     extension), occupying its own size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr char kHostIopModuleMagic[4] = {'H', 'I', 'R', 'X'};
constexpr int kHostIopModuleHeaderBytes = 9;
constexpr int kHostIopModuleNameChars = 31;
constexpr uint32_t kHostIopModuleMaxFileBytes = 1u << 20;
constexpr int kHostIopMaxArgBytes = 256;
constexpr int kHostIopMaxModules = 64;

enum : int {
  kHostIopModuleBusy = -201,      // the processor could not take the request now; try again
  kHostIopModuleNotFound = -202,  // no such file on the disc, or a path that is not a disc path
  kHostIopModuleNoSuchId = -203,  // no loaded module has that id (or that name)
  kHostIopModuleStopped = -204,   // the module is not running
  kHostIopModuleBadImage = -205,  // a module image that breaks its rules
  kHostIopModuleNoMemory = -206,  // no free I/O-processor memory large enough
  kHostIopModuleBadArgs = -207,   // an argument block longer than 256 bytes, or negative
  kHostIopModuleTableFull = -208, // 64 modules loaded
  kHostIopModuleFailed = -209,    // the module failed to start (only when a test says so)
};

// What a module stands for on the host.
enum class HostIopService : int {
  None,            // loads and does nothing
  Serial,          // controller and card ports
  Multitap,
  MemoryCard,
  Pad,
  DiscStream,      // the disc's sector stream
  SoundLibrary,    // the sound processor
  SoundRemote,     // remote calls into the sound library
  SoundStream,     // the game's own sound-stream server
  Usb,
  Keyboard,        // the USB keyboard
  Headset,         // USB audio for voice chat
  NetworkAdapter,
  NetworkConfig,   // stored network configurations
  Inet,            // the network stack
  InetControl,
  NetRemote,       // remote calls into the network stack
  NetLibrary,
  NetControl,      // bringing an interface up and down
  NetConfigReader,
  FrontEndSound,   // the online front end's sound server
  EthernetDriver,  // the console's own network adaptor's Ethernet driver
  PppDriver,       // the point-to-point link
  PppoeDriver,     // the point-to-point link over Ethernet
  Count
};
const char* hostIopServiceName(HostIopService service);
// The service a module name stands for (None for names the host does not know).
HostIopService hostIopServiceOf(const std::string& moduleName);

// ---- reboot and sync ------------------------------------------------------------
// Asks for a reboot with the replacement image at that path. True when the
// request was taken: every module is gone and the memory free, and sync
// queries answer false until the processor is back. False when refused (only
// when a test injected refusals).
bool hostIopReboot(const char* imagePath);
// True once the I/O processor runs (always, unless a reboot is under way).
bool hostIopSync();
int hostIopRebootCount();
std::string hostIopRebootImage();  // the path of the last reboot taken

// ---- modules ----------------------------------------------------------------------
// Loads and starts a module; its id (0 or more) or one of the failures.
int hostIopLoadModule(const char* path, int argLength, const char* args);
// The id of the loaded module with that name, or kHostIopModuleNoSuchId.
int hostIopFindModule(const char* name);
// Stops a running module (its service goes).
int hostIopStopModule(int id);
// Unloads a stopped module (its memory goes back); a running one is busy.
int hostIopUnloadModule(int id);
bool hostIopServiceAvailable(HostIopService service);
// Registers a module image of ours under its file name ("hello.irx"); the
// name is compared without regard to case, folders or the ";1" version.
using HostIopModuleEntry = void (*)();
void hostIopRegisterModuleImage(const char* fileName, HostIopModuleEntry entry);

struct HostIopModule {
  int id = -1;
  std::string name;
  std::string path;               // as given
  std::vector<std::string> args;  // the texts of the argument block
  HostIopService service = HostIopService::None;
  uint32_t address = 0;           // its I/O-processor memory
  uint32_t resident = 0;
  bool running = false;
};
// The loaded modules in the order they were loaded.
std::vector<HostIopModule> hostIopModules();

// Every load asked for since the last reset, in order: its path, its argument
// block as given and its result.
struct HostIopLoadRecord {
  std::string path;
  std::string block;
  int result = 0;
};
std::vector<HostIopLoadRecord> hostIopLoadLog();

// ---- test steering ------------------------------------------------------------------
// The next n loads answer kHostIopModuleBusy.
void hostIopRefuseLoads(int n);
// The next n reboot requests are refused.
void hostIopRefuseReboots(int n);
// After a reboot, the next n sync queries answer false.
void hostIopSetSyncLatency(int queries);
// The next load of a module whose path ends with that file name ("DEV9.IRX;1"
// or "DEV9.IRX") fails with kHostIopModuleFailed.
void hostIopFailLoad(const std::string& fileName);
// Power-on state: no modules, servers or module timers, memory free,
// processor running, faults and logs cleared.
void hostIopReset();
