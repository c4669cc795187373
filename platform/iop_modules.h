// The I/O processor's modules: drivers and servers loaded from the disc by
// path ("cdrom0:\MODULES\PADMAN.IRX;1"), each started with an argument block
// (a series of 0-terminated texts), then stopped and unloaded by id.
//
// The host runs no code of the console's own drivers: it checks that the
// module's file is on the mounted disc, keeps the table of loaded modules for
// whoever needs to know (tests, the memory report), and refuses a load only
// when a test injects it or the file is missing. The game's own modules (its
// sound-stream server) are code of ours: their images register under the
// module's file name, and a successful load of that name runs the image's
// entry, which registers the module's servers (platform/iop_rpc.h).
#pragma once

#include <string>
#include <vector>

enum : int {
  kHostIopModuleBusy = -201,      // the processor could not take the request now; try again
  kHostIopModuleNotFound = -202,  // no such file on the disc, or a path that is not a disc path
  kHostIopModuleNoSuchId = -203,  // no loaded module has that id
  kHostIopModuleStopped = -204,   // the module is not running
};

// Loads and starts a module; its id (0 or more) or one of the failures.
int hostIopLoadModule(const char* path, int argLength, const char* args);
int hostIopStopModule(int id);
int hostIopUnloadModule(int id);

struct HostIopModule {
  int id;
  std::string path;               // as given
  std::vector<std::string> args;  // the texts of the argument block
  bool running;
};
// The loaded modules in the order they were loaded.
std::vector<HostIopModule> hostIopModules();

// Registers a module image of ours under its file name ("hello.irx"); the
// name is compared without regard to case, folders or the ";1" version.
using HostIopModuleEntry = void (*)();
void hostIopRegisterModuleImage(const char* fileName, HostIopModuleEntry entry);

// Test controls: the next n loads answer kHostIopModuleBusy; and a reboot
// of the processor forgets every module, the servers they registered and
// their timers.
void hostIopRefuseLoads(int n);
void hostIopModulesReset();
