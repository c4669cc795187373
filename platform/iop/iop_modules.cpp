/*
 * Keeps the table of loaded I/O-processor modules and answers the main processor's requests to
 * load, stop, unload and reboot. A load reads the file from disc, takes a block of I/O memory,
 * maps the module's name to a host service and, if an image is registered under the file name,
 * runs its entry. A reboot empties the table, the memory and the servers, and loads are then
 * refused until enough sync queries have been made. One mutex guards the shared state, and the
 * internal helpers that take an Iop expect the caller to hold it.
 */
#include "platform/iop/iop_modules.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/hostmem.h"
#include "platform/iop/iop_memory.h"
#include "platform/iop/iop_rpc.h"
#include "platform/sound/spu.h"
#include "platform/storage/disc.h"

namespace {

struct ServiceName {
  const char* module;
  HostIopService service;
};

// The modules the host knows by name and the service each stands for.
constexpr ServiceName kServices[] = {
    {"sio2man", HostIopService::Serial},
    {"mtapman", HostIopService::Multitap},
    {"mcman", HostIopService::MemoryCard},
    {"mcserv", HostIopService::MemoryCard},
    {"padman", HostIopService::Pad},
    {"cdvdstm", HostIopService::DiscStream},
    {"libsd", HostIopService::SoundLibrary},
    {"sdrdrv", HostIopService::SoundRemote},
    {"hello", HostIopService::SoundStream},
    {"usbd", HostIopService::Usb},
    {"lgkbm", HostIopService::Keyboard},
    {"lgaud", HostIopService::Headset},
    {"dev9", HostIopService::NetworkAdapter},
    {"netcnf", HostIopService::NetworkConfig},
    {"inet", HostIopService::Inet},
    {"inetctl", HostIopService::InetControl},
    {"msifrpc", HostIopService::NetRemote},
    {"libnet", HostIopService::NetLibrary},
    {"eznetctl", HostIopService::NetControl},
    {"eznetcnf", HostIopService::NetConfigReader},
    {"visounddriver", HostIopService::FrontEndSound},
    {"smap", HostIopService::EthernetDriver},
    {"ppp", HostIopService::PppDriver},
    {"pppoe", HostIopService::PppoeDriver},
};

// Indexed by the HostIopService value, so the order must follow the enum. The assertion below
// notices a wrong length but not two swapped texts.
constexpr const char* kServiceNames[] = {
    "none",          "serial ports",   "multitap",        "memory card",     "pads",
    "disc stream",   "sound library",  "sound remote",    "sound stream",    "usb",
    "keyboard",      "headset",        "network adapter", "network config",  "inet",
    "inet control",  "network remote", "network library", "network control", "network config reader",
    "front-end sound", "ethernet driver", "ppp driver",      "pppoe driver"};
static_assert(sizeof(kServiceNames) / sizeof(kServiceNames[0]) == static_cast<size_t>(HostIopService::Count));

struct Iop {
  std::mutex m;
  std::vector<HostIopModule> loaded;
  std::vector<HostIopLoadRecord> log;
  // Carries on across reboots and goes back to 0 only in clear, so an id from before a reboot does
  // not match a module loaded after it.
  int nextId = 0;
  int refusals = 0;
  int rebootCount = 0;
  std::string rebootImage;
  int refuseReboots = 0;
  // The configured delay; a reboot copies it into syncPending, which is the count that runs down.
  int syncLatency = 0;
  int syncPending = 0;
  // A multiset, so that one file name can be queued to fail several times.
  std::multiset<std::string> failLoads;

  // Takes no lock itself; the caller must hold m.
  void clear() {
    loaded.clear();
    log.clear();
    nextId = refusals = rebootCount = refuseReboots = syncLatency = syncPending = 0;
    rebootImage.clear();
    failLoads.clear();
  }
};

Iop& I() {
  // Never deleted, so the state stays usable while other static objects are destroyed at exit.
  static Iop* iop = new Iop;
  return *iop;
}

// Images of ours by file name; filled by static constructors.
std::map<std::string, HostIopModuleEntry>& images() {
  static auto* i = new std::map<std::string, HostIopModuleEntry>;
  return *i;
}

using Lock = std::lock_guard<std::mutex>;

uint32_t read32(const uint8_t* p) {
  // Puts the value together byte by byte, independent of the host's byte order and of alignment:
  // 00 10 00 00 gives 4096.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool nameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The file name a path ends with, without its version.
std::string fileNameOf(const std::string& path) {
  // The colon counts as a separator too, so a file directly behind the device name is found.
  // "cdrom0:\MODULES\PADMAN.IRX;1" becomes "PADMAN.IRX".
  size_t slash = path.find_last_of("\\/:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t semi = name.find(';');
  return semi == std::string::npos ? name : name.substr(0, semi);
}

// The file name in upper case, without device, folders or version.
std::string imageKey(const std::string& path) {
  std::string key = fileNameOf(path);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

// What a reboot or a reset ends besides the module table: the servers the
// modules registered and their timers.
void endModuleServices() {
  // The entries in images() stay, so loading a module again runs its entry and brings its servers
  // back.
  hostRpcRemoveAllServers();
  hostSpuSetServiceHook(nullptr);
}

// The module's name and resident size from its file; false when it is a
// module image that breaks its rules.
bool readModule(const std::vector<uint8_t>& file, const std::string& path, std::string* name, uint32_t* resident) {
  if (file.size() < 4 || std::memcmp(file.data(), kHostIopModuleMagic, 4) != 0) {
    // A plain file is named by what stands before the first dot, so "PADMAN.IRX" becomes "padman",
    // the spelling kServices uses. Its resident size is at least 1 because hostIopAlloc refuses a
    // size of 0.
    std::string base = fileNameOf(path);
    base = base.substr(0, base.find('.'));
    for (char& c : base) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    *name = base;
    *resident = std::max<uint32_t>(static_cast<uint32_t>(file.size()), 1);
    return true;
  }
  // The fixed header must be complete before the size and the length byte are read from it.
  if (file.size() < static_cast<size_t>(kHostIopModuleHeaderBytes)) return false;
  *resident = read32(file.data() + 4);
  const size_t length = file[8];
  if (*resident == 0 || *resident > kIopMemorySize) return false;
  if (length == 0 || length > static_cast<size_t>(kHostIopModuleNameChars)) return false;
  // The name must lie wholly inside the file: a length of 6 needs at least 15 bytes.
  if (file.size() < kHostIopModuleHeaderBytes + length) return false;
  name->assign(reinterpret_cast<const char*>(file.data()) + kHostIopModuleHeaderBytes, length);
  return std::all_of(name->begin(), name->end(), nameChar);
}

// The block's texts, each ended by its 0 (a last one without is kept too).
std::vector<std::string> textsOf(const char* args, int argLength) {
  std::vector<std::string> texts;
  // Stepping by n + 1 skips the ending 0. The four bytes 'a', 0, 'b', 'c' give "a" and "bc", and
  // two zeros in a row give an empty text.
  for (int at = 0; args && at < argLength;) {
    const void* end = std::memchr(args + at, 0, static_cast<size_t>(argLength - at));
    int n = end ? static_cast<int>(static_cast<const char*>(end) - (args + at)) : argLength - at;
    texts.emplace_back(args + at, static_cast<size_t>(n));
    at += n + 1;
  }
  return texts;
}

bool takeInjectedFailure(Iop& iop, const std::string& path) {
  auto it = iop.failLoads.find(fileNameOf(path));
  if (it == iop.failLoads.end()) return false;
  // Erasing by iterator uses up one queued failure; erasing by name would drop all of its
  // duplicates.
  iop.failLoads.erase(it);
  return true;
}

int load(Iop& iop, const std::string& path, int argLength, const char* args) {
  // Tested first, so an injected refusal is used up even by a load that would have failed for
  // another reason.
  if (iop.refusals > 0) {
    --iop.refusals;
    return kHostIopModuleBusy;
  }
  // Loads do not run the count down; only hostIopSync does, so a caller that just retries the load
  // stays busy.
  if (iop.syncPending > 0) return kHostIopModuleBusy;
  if (argLength < 0 || argLength > kHostIopMaxArgBytes || (argLength > 0 && args == nullptr))
    return kHostIopModuleBadArgs;
  static const std::string kDevice = "cdrom0:";
  // The prefix is compared with its case, and the disc is then asked for the path without it.
  if (path.compare(0, kDevice.size(), kDevice) != 0) return kHostIopModuleNotFound;
  std::vector<uint8_t> file;
  if (!hostDiscReadFile(path.c_str() + kDevice.size(), &file, kHostIopModuleMaxFileBytes))
    return kHostIopModuleNotFound;
  // Comes after the read, so a missing file reports not found and leaves the queued failure for a
  // later load.
  if (takeInjectedFailure(iop, path)) return kHostIopModuleFailed;
  HostIopModule m;
  if (!readModule(file, path, &m.name, &m.resident)) return kHostIopModuleBadImage;
  // Checked before memory is taken, so a full table leaves no block to give back.
  if (iop.loaded.size() >= static_cast<size_t>(kHostIopMaxModules)) return kHostIopModuleTableFull;
  m.address = hostIopAlloc(m.resident);
  if (m.address == 0) return kHostIopModuleNoMemory;
  // Ids are handed out only once nothing can refuse the load any more, so failed loads use none
  // up.
  m.id = iop.nextId++;
  m.path = path;
  m.args = textsOf(args, argLength);
  m.service = hostIopServiceOf(m.name);
  m.running = true;
  iop.loaded.push_back(m);
  return m.id;
}

// The pointer goes into the vector and holds only until the table next changes, so it must be used
// under the same lock.
HostIopModule* byId(Iop& iop, int id) {
  for (HostIopModule& m : iop.loaded)
    if (m.id == id) return &m;
  return nullptr;
}

}  // namespace

const char* hostIopServiceName(HostIopService service) {
  HostAllocScope hostAllocScope;
  const int i = static_cast<int>(service);
  return i >= 0 && i < static_cast<int>(HostIopService::Count) ? kServiceNames[i] : "?";
}

HostIopService hostIopServiceOf(const std::string& moduleName) {
  HostAllocScope hostAllocScope;
  // The match is exact and the table is lower case, which is why readModule lowers plain file
  // names.
  for (const ServiceName& s : kServices)
    if (moduleName == s.module) return s.service;
  return HostIopService::None;
}

bool hostIopReboot(const char* imagePath) {
  HostAllocScope hostAllocScope;
  Iop& iop = I();
  {
    Lock lock(iop.m);
    // A refused reboot changes nothing but this counter: modules, memory and servers stay.
    if (iop.refuseReboots > 0) {
      --iop.refuseReboots;
      return false;
    }
    iop.loaded.clear();
    ++iop.rebootCount;
    iop.rebootImage = imagePath ? imagePath : "";
    // With a latency of 2, the next two sync queries answer false and the third true. The load
    // log, refusals and queued failures outlive the reboot.
    iop.syncPending = iop.syncLatency;
  }
  hostIopMemoryReset();
  endModuleServices();
  return true;
}

bool hostIopSync() {
  HostAllocScope hostAllocScope;
  Iop& iop = I();
  Lock lock(iop.m);
  // The query itself moves the reboot along; no clock is involved, so the processor comes back
  // only if the caller keeps asking.
  if (iop.syncPending > 0) {
    --iop.syncPending;
    return false;
  }
  return true;
}

int hostIopRebootCount() {
  HostAllocScope hostAllocScope;
  Lock lock(I().m);
  return I().rebootCount;
}

std::string hostIopRebootImage() {
  HostAllocScope hostAllocScope;
  Lock lock(I().m);
  return I().rebootImage;
}

int hostIopLoadModule(const char* path, int argLength, const char* args) {
  HostAllocScope hostAllocScope;
  Iop& iop = I();
  const std::string p = path ? path : "";
  HostIopModuleEntry entry = nullptr;
  int result;
  {
    Lock lock(iop.m);
    HostIopLoadRecord record;
    record.path = p;
    // The record keeps at most kHostIopMaxArgBytes, even when load goes on to refuse the block as
    // too long.
    if (args && argLength > 0) record.block.assign(args, static_cast<size_t>(std::min(argLength, kHostIopMaxArgBytes)));
    record.result = result = load(iop, p, argLength, args);
    iop.log.push_back(record);
    // Failures are negative, so 0 is a valid id. The entry is only looked up here: the mutex is
    // not recursive, and an entry that called back into this module table while it was held would
    // deadlock.
    if (result >= 0) {
      auto it = images().find(imageKey(p));
      if (it != images().end()) entry = it->second;
    }
  }
  if (entry) entry();  // the module's start runs outside the table's lock
  return result;
}

void hostIopRegisterModuleImage(const char* fileName, HostIopModuleEntry entry) {
  HostAllocScope hostAllocScope;
  // Registering the same file name again replaces the earlier entry; nothing is loaded or run yet.
  images()[imageKey(fileName ? fileName : "")] = entry;
}

int hostIopFindModule(const char* name) {
  HostAllocScope hostAllocScope;
  Iop& iop = I();
  Lock lock(iop.m);
  if (name) {
    // With several modules of one name the earliest loaded wins, and stopped ones are found as
    // well.
    for (const HostIopModule& m : iop.loaded)
      if (m.name == name) return m.id;
  }
  return kHostIopModuleNoSuchId;
}

int hostIopStopModule(int id) {
  HostAllocScope hostAllocScope;
  Iop& iop = I();
  Lock lock(iop.m);
  HostIopModule* m = byId(iop, id);
  if (!m) return kHostIopModuleNoSuchId;
  if (!m->running) return kHostIopModuleStopped;
  // The module stays in the table and keeps its memory until it is unloaded; a second stop answers
  // kHostIopModuleStopped.
  m->running = false;
  return 0;
}

int hostIopUnloadModule(int id) {
  HostAllocScope hostAllocScope;
  Iop& iop = I();
  Lock lock(iop.m);
  HostIopModule* m = byId(iop, id);
  if (!m) return kHostIopModuleNoSuchId;
  if (m->running) return kHostIopModuleBusy;
  // The block is freed first because m points into the element erased next. The erase moves later
  // modules down a place, so callers must hold on to ids, not positions.
  hostIopFree(m->address);
  iop.loaded.erase(iop.loaded.begin() + (m - iop.loaded.data()));
  return 0;
}

bool hostIopServiceAvailable(HostIopService service) {
  HostAllocScope hostAllocScope;
  Iop& iop = I();
  Lock lock(iop.m);
  // Several modules can provide one service: with mcman and mcserv both running, stopping one
  // leaves MemoryCard available.
  return std::any_of(iop.loaded.begin(), iop.loaded.end(),
                     [&](const HostIopModule& m) { return m.running && m.service == service; });
}

std::vector<HostIopModule> hostIopModules() {
  HostAllocScope hostAllocScope;
  Lock lock(I().m);
  // Returns a copy, so the caller can go through it without the lock while the table changes.
  return I().loaded;
}

std::vector<HostIopLoadRecord> hostIopLoadLog() {
  HostAllocScope hostAllocScope;
  Lock lock(I().m);
  return I().log;
}

void hostIopRefuseLoads(int n) {
  HostAllocScope hostAllocScope;
  Lock lock(I().m);
  // Sets the count and does not add to it; 0 or a negative number cancels refusals still pending.
  I().refusals = n > 0 ? n : 0;
}

void hostIopRefuseReboots(int n) {
  HostAllocScope hostAllocScope;
  Lock lock(I().m);
  I().refuseReboots = n > 0 ? n : 0;
}

void hostIopSetSyncLatency(int queries) {
  HostAllocScope hostAllocScope;
  Lock lock(I().m);
  // Takes effect at the next reboot; a countdown already running is not changed.
  I().syncLatency = queries > 0 ? queries : 0;
}

void hostIopFailLoad(const std::string& fileName) {
  HostAllocScope hostAllocScope;
  Lock lock(I().m);
  // Each call queues one more failure. The version is dropped but the case is kept, so it must
  // match the path loaded.
  I().failLoads.insert(fileNameOf(fileName));
}

void hostIopReset() {
  HostAllocScope hostAllocScope;
  {
    Lock lock(I().m);
    // Registered images are not part of Iop and survive, which matters because static constructors
    // run only once.
    I().clear();
  }
  hostIopMemoryReset();
  endModuleServices();
}
