/*
 * Plays memory cards whose contents are host folders. Each library command is checked lightly when
 * ordered, stored as a function in the one pending slot by start, and does its work when
 * hostMcSync collects it; commands on a path go through startOnPath, which resolves the names
 * first. Pointers handed to a command are therefore used at completion and must stay valid until
 * then. Cards, open files, faults and the pending command live in one Cards object behind one
 * mutex. hostMcSync holds that mutex while the work runs, so work must not call a function that
 * locks it again. The end of the code converts card times to local time.
 */
#include "platform/storage/memcard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/hostmem.h"
#include "platform/input/pad.h"

namespace fs = std::filesystem;

namespace {

// One card slot. Assigning a fresh Card empties it completely, including capacity, current folder
// and times.
struct Card {
  bool present = false;
  std::string folder;
  HostMcCondition condition = HostMcCondition::Ready;
  uint32_t capacityKB = kHostMcDefaultCapacityKB;
  // Set by hostMcInsert and cleared by the first information query that finds the card.
  bool isNew = false;
  std::vector<std::string> cwd;  // empty: the top level
  // Times of the entries by their card path ("FOLDER" or "FOLDER/FILE").
  std::map<std::string, std::pair<HostMcTime, HostMcTime>> times;
};

// An open file; its index in Cards::files is the descriptor the caller gets.
struct OpenFile {
  bool used = false;
  int port = 0;
  int slot = 0;
  int hostFd = -1;
  int flags = 0;
  // Kept here because pread and pwrite do not move the host file's own offset.
  long position = 0;
  // The file's key in Card::times, so a write can update its stamp.
  std::string cardPath;
};

struct Cards {
  std::mutex m;
  Card card[kHostMcPorts][kHostMcSlots];
  OpenFile files[kHostMcOpenFiles];
  std::function<int()> pending;
  bool hasPending = false;
  int latency = 0;
  int busyPolls = 0;
  // Stays in force until it is set again or the devices are reset, unlike the two faults below,
  // which are used up by one command.
  int readFault = 0;
  HostMcTime clock;
  // For this and shortRead -1 means off, because 0 is a meaningful number of bytes.
  int powerCut = -1;
  int shortRead = -1;
  // Commands left until the card is pulled; 0 means no removal is planned.
  int removeCountdown = 0;
  int removePort = 0, removeSlot = 0;
};

// Allocated once and not deleted, so it can still be used while other static objects are being
// destroyed at exit.
Cards& C() {
  static Cards* c = new Cards;
  return *c;
}

bool validSlot(int port, int slot) {
  return port >= 0 && port < kHostMcPorts && slot >= 0 && slot < kHostMcSlots;
}

// A name the card can hold: 1-31 bytes, no separators or control bytes,
// neither "." nor "..", and "*" only where a listing allows it.
bool validName(const std::string& name, bool star) {
  if (name.empty() || name.size() >= static_cast<size_t>(kHostMcNameBytes)) return false;
  if (name == "." || name == "..") return false;
  if (star && name == "*") return true;
  // Read as unsigned so that bytes from 0x80 up do not turn negative and count as control bytes.
  for (unsigned char c : name) {
    if (c < 0x20 || c == '/' || c == '\\' || c == '*' || c == '?' || c == 0x7F) return false;
  }
  return true;
}

// Splits "/A" or "/A/B", or a name inside the current folder, into checked
// names; a listing may end in "*".
bool parsePath(const char* path, bool listing, std::vector<std::string>* parts,
               const std::vector<std::string>& cwd = {}) {
  parts->clear();
  if (!path || !path[0]) return false;
  std::string rest;
  // A leading slash ignores the current folder. Otherwise, with current folder "SAVE", the name
  // "A.DAT" becomes "SAVE/A.DAT".
  if (path[0] == '/') {
    rest = path + 1;
  } else {
    for (const std::string& folder : cwd) rest += folder + "/";
    rest += path;
  }
  // "/" alone ends here; hostMcChdir handles it before it gets this far.
  if (rest.empty()) return false;
  size_t at = 0;
  while (true) {
    // Empty pieces are kept rather than skipped, so "/A/" gives "A" and "", and validName then
    // rejects the path.
    size_t slash = rest.find('/', at);
    std::string name = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    parts->push_back(name);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  // A card has two levels: folders at the top and files inside them.
  if (parts->size() > 2) return false;
  for (size_t i = 0; i < parts->size(); ++i) {
    bool last = i + 1 == parts->size();
    if (!validName((*parts)[i], listing && last)) return false;
  }
  return true;
}

// Must give the same form as the prefix built in hostMcGetDir, or times would not be found.
std::string cardKey(const std::vector<std::string>& parts) {
  std::string k;
  for (const std::string& name : parts) k += (k.empty() ? "" : "/") + name;
  return k;
}

// Joins the names unchanged, so they have to have passed validName.
std::string hostPath(const Card& card, const std::vector<std::string>& parts) {
  std::string p = card.folder;
  for (const std::string& name : parts) p += "/" + name;
  return p;
}

// Rounds up to whole KB: 1 byte counts as 1, 1,024 as 1 and 1,025 as 2.
uint32_t kbOf(uint64_t bytes) { return static_cast<uint32_t>((bytes + 1023) / 1024); }

// Space in use: each folder takes 1 KB, each file its size in whole KB.
uint32_t usedKB(const Card& card) {
  // Counted from the host folder on each call, so there is no running total to keep in step with
  // writes and deletions.
  uint32_t used = 0;
  std::error_code ec;
  for (const fs::directory_entry& top : fs::directory_iterator(card.folder, ec)) {
    if (top.is_directory(ec)) {
      used += 1;
      for (const fs::directory_entry& e : fs::directory_iterator(top.path(), ec)) {
        if (e.is_regular_file(ec)) used += kbOf(e.file_size(ec));
      }
    } else if (top.is_regular_file(ec)) {
      used += kbOf(top.file_size(ec));
    }
  }
  return used;
}

uint32_t freeKB(const Card& card) {
  uint32_t used = usedKB(card);
  // A card filled beyond its capacity, for instance after the capacity was lowered, has 0 free
  // instead of a wrapped-around number.
  return used >= card.capacityKB ? 0 : card.capacityKB - used;
}

// The state every command but the information query and formatting needs.
int usableCard(const Card& card) {
  // A missing card is reported ahead of its condition.
  if (!card.present) return kHostMcNoCard;
  if (card.condition == HostMcCondition::Unusable) return kHostMcUnusable;
  if (card.condition == HostMcCondition::Unformatted) return kHostMcUnformatted;
  return 0;
}

// Returns null for a number out of range and for a descriptor already closed.
OpenFile* fileOf(Cards& c, int fd) {
  if (fd < 0 || fd >= kHostMcOpenFiles || !c.files[fd].used) return nullptr;
  return &c.files[fd];
}

void closeFile(OpenFile& f) {
  if (f.hostFd >= 0) ::close(f.hostFd);
  f = OpenFile();
}

void closeFilesOf(Cards& c, int port, int slot) {
  for (OpenFile& f : c.files) {
    if (f.used && f.port == port && f.slot == slot) closeFile(f);
  }
}

// Puts work in the pending slot, or returns false when a command is already waiting there. The
// caller must hold the mutex.
bool start(Cards& c, std::function<int()> work) {
  HostAllocScope hostAllocScope;
  if (c.hasPending) return false;
  if (c.removeCountdown > 0) {
    // The card goes when the ordered command comes to do its work.
    const int port = c.removePort, slot = c.removeSlot;
    // Counts accepted commands as they are ordered. With a countdown of 3, two commands run
    // normally and the third finds the card gone.
    const bool pull = --c.removeCountdown == 0;
    work = [&c, port, slot, pull, inner = std::move(work)]() {
      if (pull) {
        closeFilesOf(c, port, slot);
        // Only the presence changes, so the folder and its contents stay as they were.
        c.card[port][slot].present = false;
      }
      return inner();
    };
  }
  c.pending = std::move(work);
  c.hasPending = true;
  c.busyPolls = c.latency;
  return true;
}

// Starts a command on a path of a usable card: the work runs at completion
// with the checked names, or the command fails with the card's state or
// kHostMcBadName.
using PathWork = std::function<int(Cards&, Card&, const std::vector<std::string>&)>;
// Names are resolved now, against the current folder of this moment, and copied into the work, so
// the caller's path need not outlive the call. The state of the card is examined at completion
// instead. maxNames is 1 for commands on a top-level folder and 2 where a file inside one is
// allowed.
bool startOnPath(int port, int slot, const char* path, bool listing, size_t maxNames, PathWork work) {
  if (!validSlot(port, slot)) return false;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  std::vector<std::string> parts;
  bool named = parsePath(path, listing, &parts, c.card[port][slot].cwd) && parts.size() <= maxNames;
  return start(c, [&c, port, slot, parts, named, work]() {
    Card& card = c.card[port][slot];
    // A card problem outranks a bad name.
    if (int bad = usableCard(card)) return bad;
    // The int casts give all returns of the lambda one type, which its deduced return type
    // requires.
    if (!named) return int(kHostMcBadName);
    return work(c, card, parts);
  });
}

}  // namespace

// ---- the world outside ------------------------------------------------------------

bool hostMcInsert(int port, int slot, const std::string& folder, HostMcCondition condition) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return false;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    // Creates a missing folder, but just the last level; its parent must exist.
    if (::mkdir(folder.c_str(), 0700) != 0) return false;
  }
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  // Descriptors of the previous card are closed before its record is replaced.
  closeFilesOf(c, port, slot);
  Card& card = c.card[port][slot];
  // Resets the capacity to the default, so hostMcSetCapacity has to come after the insertion.
  card = Card();
  card.present = true;
  card.folder = folder;
  card.condition = condition;
  card.isNew = true;
  return true;
}

// A command already pending is kept and finds the slot empty when it runs.
void hostMcRemove(int port, int slot) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  closeFilesOf(c, port, slot);
  c.card[port][slot] = Card();
}

void hostMcSetCondition(int port, int slot, HostMcCondition condition) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  c.card[port][slot].condition = condition;
}

void hostMcSetCapacity(int port, int slot, uint32_t kb) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  c.card[port][slot].capacityKB = kb;
}

void hostMcSetLatency(int polls) {
  HostAllocScope hostAllocScope;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  c.latency = polls > 0 ? polls : 0;
}

// Accepts a negative result code as the fault; 0 or a positive value turns the fault off.
void hostMcSetReadFault(int result) {
  HostAllocScope hostAllocScope;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  c.readFault = result < 0 ? result : 0;
}

void hostMcResetDevices() {
  HostAllocScope hostAllocScope;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  for (OpenFile& f : c.files) {
    if (f.used) closeFile(f);
  }
  for (auto& port : c.card)
    for (Card& card : port) card = Card();
  // The waiting command is dropped without running, so the next hostMcSync returns -1.
  c.pending = nullptr;
  c.hasPending = false;
  c.latency = 0;
  c.busyPolls = 0;
  c.readFault = 0;
  c.clock = HostMcTime();
  c.powerCut = c.shortRead = -1;
  c.removeCountdown = 0;
}

// ---- the card library -----------------------------------------------------------------

bool hostMcGetInfo(int port, int slot, int* type, int* free, int* formatted) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return false;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  return start(c, [&c, port, slot, type, free, formatted]() {
    Card& card = c.card[port][slot];
    int t = kHostMcTypeNone, f = 0, fmt = 0, result;
    // Slots above 0 also need the pad side to report enough slots on that port; slot 0 does not
    // depend on it.
    if (!card.present || (slot > 0 && hostPadSlotCount(port) <= slot)) {
      result = kHostMcNoCard;
    } else {
      t = card.condition == HostMcCondition::Unusable ? kHostMcTypeFirstGeneration : kHostMcTypeCurrent;
      fmt = card.condition == HostMcCondition::Ready ? 1 : 0;
      // Free space is worked out for a formatted card and is 0 for the others.
      f = fmt ? static_cast<int>(freeKB(card)) : 0;
      // A new card is announced once, ahead of its being unformatted; the formatted output still
      // tells the two apart. The next query gives the plain state.
      if (card.isNew) {
        result = kHostMcNewCard;
      } else {
        result = card.condition == HostMcCondition::Unformatted ? kHostMcUnformatted : 0;
      }
      card.isNew = false;
    }
    if (type) *type = t;
    if (free) *free = f;
    if (formatted) *formatted = fmt;
    return result;
  });
}

bool hostMcOpen(int port, int slot, const char* path, int flags) {
  HostAllocScope hostAllocScope;
  return startOnPath(port, slot, path, false, 2, [port, slot, flags](Cards& c, Card& card,
                                                                    const std::vector<std::string>& parts) {
    // Opening needs read or write access, or both.
    if ((flags & kHostMcReadWrite) == 0) return int(kHostMcBadName);
    int fd = -1;
    // The lowest free descriptor is chosen before the host file is touched, so a full table
    // creates and truncates nothing.
    for (int i = 0; i < kHostMcOpenFiles; ++i) {
      if (!c.files[i].used) {
        fd = i;
        break;
      }
    }
    if (fd < 0) return int(kHostMcBadName);
    std::error_code ec;
    std::string p = hostPath(card, parts);
    // A file inside a folder needs that folder to exist already; opening does not create it.
    if (parts.size() == 2 && !fs::is_directory(hostPath(card, {parts[0]}), ec)) return int(kHostMcNotFound);
    if (fs::is_directory(p, ec)) return int(kHostMcNotFound);
    // Asked before the open, which may create the file and hide the difference.
    bool exists = fs::exists(p, ec);
    if (!exists && !(flags & kHostMcCreate)) return int(kHostMcNotFound);
    int mode = (flags & kHostMcReadWrite) == kHostMcReadWrite ? O_RDWR
               : (flags & kHostMcWrite)                        ? O_WRONLY
                                                               : O_RDONLY;
    if (flags & kHostMcCreate) mode |= O_CREAT;
    if (flags & kHostMcTruncate) mode |= O_TRUNC;
    int h = ::open(p.c_str(), mode | O_CLOEXEC, 0600);
    if (h < 0) return int(kHostMcNotFound);
    c.files[fd] = OpenFile{true, port, slot, h, flags, 0, cardKey(parts)};
    // Only a new file is stamped here. An existing one keeps its times until it is written to,
    // even if it is truncated.
    if (!exists) card.times[cardKey(parts)] = {c.clock, c.clock};
    return fd;
  });
}

bool hostMcClose(int fd) {
  HostAllocScope hostAllocScope;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  // Does not ask for a usable card, so a file can be closed whatever the condition of its card.
  return start(c, [&c, fd]() {
    OpenFile* f = fileOf(c, fd);
    if (!f) return int(kHostMcNotFound);
    closeFile(*f);
    return 0;
  });
}

bool hostMcRead(int fd, void* buffer, int size) {
  HostAllocScope hostAllocScope;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  return start(c, [&c, fd, buffer, size]() {
    OpenFile* f = fileOf(c, fd);
    if (!f) return int(kHostMcNotFound);
    if (int bad = usableCard(c.card[f->port][f->slot])) return bad;
    if (size < 0 || (size > 0 && !buffer) || !(f->flags & kHostMcRead)) return int(kHostMcBadName);
    // Comes after the argument checks, so a wrong call still gets its own error.
    if (c.readFault) return c.readFault;
    int want = size;
    // Cuts one read short and then switches itself off. With 100 set, a read of 512 returns 100 at
    // most, and the position advances by what was read.
    if (c.shortRead >= 0) {
      want = std::min(want, c.shortRead);
      c.shortRead = -1;
    }
    // At the end of the file this returns 0, which is passed on as a result and not as an error.
    ssize_t n = ::pread(f->hostFd, buffer, static_cast<size_t>(want), f->position);
    if (n < 0) return int(kHostMcUnusable);
    f->position += n;
    return static_cast<int>(n);
  });
}

bool hostMcWrite(int fd, const void* data, int size) {
  HostAllocScope hostAllocScope;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  return start(c, [&c, fd, data, size]() {
    OpenFile* f = fileOf(c, fd);
    if (!f) return int(kHostMcNotFound);
    Card& card = c.card[f->port][f->slot];
    if (int bad = usableCard(card)) return bad;
    if (size < 0 || (size > 0 && !data) || !(f->flags & kHostMcWrite)) return int(kHostMcBadName);
    struct stat st;
    if (::fstat(f->hostFd, &st) != 0) return int(kHostMcUnusable);
    uint64_t end = static_cast<uint64_t>(f->position) + static_cast<uint64_t>(size);
    uint64_t now = static_cast<uint64_t>(st.st_size);
    // Only growth in whole KB needs room. Going from 1,000 to 3,000 bytes takes 3 - 1 = 2 KB, from
    // 100 to 900 takes none. A refused write changes neither the file nor its times.
    if (end > now && kbOf(end) - kbOf(now) > freeKB(card)) return int(kHostMcNoSpace);
    auto stamp = card.times.find(f->cardPath);
    // A file with no stamp, such as one that was in the folder before insertion, gets both times
    // now; otherwise the creation time is kept.
    if (stamp == card.times.end())
      card.times[f->cardPath] = {c.clock, c.clock};
    else
      stamp->second.second = c.clock;
    if (c.powerCut >= 0) {
      // The card keeps what reached it and then is gone.
      const int kept = std::min(size, c.powerCut);
      c.powerCut = -1;
      if (kept > 0 && ::pwrite(f->hostFd, data, static_cast<size_t>(kept), f->position) < 0) return int(kHostMcNoCard);
      // Copied first because closeFilesOf resets the record f points to, and its port and slot
      // would then read 0.
      const int port = f->port, slot = f->slot;
      closeFilesOf(c, port, slot);
      c.card[port][slot].present = false;
      return int(kHostMcNoCard);
    }
    // The host may take fewer bytes than asked; the count returned and the position follow what
    // was written.
    ssize_t n = ::pwrite(f->hostFd, data, static_cast<size_t>(size), f->position);
    if (n < 0) return int(kHostMcUnusable);
    f->position += n;
    return static_cast<int>(n);
  });
}

bool hostMcFlush(int fd) {
  HostAllocScope hostAllocScope;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  return start(c, [&c, fd]() {
    OpenFile* f = fileOf(c, fd);
    if (!f) return int(kHostMcNotFound);
    if (int bad = usableCard(c.card[f->port][f->slot])) return bad;
    return ::fsync(f->hostFd) == 0 ? 0 : int(kHostMcUnusable);
  });
}

bool hostMcGetDir(int port, int slot, const char* pattern, int max, HostMcDirEntry* table) {
  HostAllocScope hostAllocScope;
  return startOnPath(port, slot, pattern, true, 2, [max, table](Cards& c, Card& card, const std::vector<std::string>& parts) {
    if (max < 0 || (max > 0 && !table)) return int(kHostMcBadName);
    std::error_code ec;
    std::vector<HostMcDirEntry> found;
    std::string prefix;
    // All names but the last: "SAVE/" for a path inside a folder, empty at the top level. Adding a
    // name gives the key used in Card::times.
    for (size_t i = 0; i + 1 < parts.size(); ++i) prefix += parts[i] + "/";
    auto entryOf = [&c, &card, &prefix](const std::string& name, const fs::path& p) {
      HostMcDirEntry e{};
      std::error_code ec2;
      // The entry starts zeroed and one byte is left over, so the name stays terminated.
      std::strncpy(e.name, name.c_str(), kHostMcNameBytes - 1);
      e.folder = fs::is_directory(p, ec2);
      e.size = e.folder ? 0 : static_cast<uint32_t>(fs::file_size(p, ec2));
      auto t = card.times.find(prefix + name);
      // Entries without a stamp show the current card clock.
      e.created = t != card.times.end() ? t->second.first : c.clock;
      e.modified = t != card.times.end() ? t->second.second : c.clock;
      return e;
    };
    if (parts.back() == "*") {
      std::vector<std::string> folder(parts.begin(), parts.end() - 1);
      std::string dir = hostPath(card, folder);
      if (!fs::is_directory(dir, ec)) return int(kHostMcNotFound);
      std::vector<std::string> names;
      for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        // Host files with names a card could not hold are left out of the listing.
        if (validName(name, false)) names.push_back(name);
      }
      // The host lists a folder in no fixed order; sorting makes the result repeatable.
      std::sort(names.begin(), names.end());
      HostMcDirEntry self{}, up{};
      std::strcpy(self.name, ".");
      std::strcpy(up.name, "..");
      self.folder = up.folder = true;
      // The top level has no "." and ".." entries. Inside a folder they come first and count
      // towards max.
      if (!folder.empty()) {
        found.push_back(self);
        found.push_back(up);
      }
      for (const std::string& name : names) found.push_back(entryOf(name, dir + "/" + name));
    } else {
      std::string p = hostPath(card, parts);
      if (!fs::exists(p, ec)) return int(kHostMcNotFound);
      found.push_back(entryOf(parts.back(), p));
    }
    // Returns the number of entries copied, not the number found. With max 4 and three files in a
    // folder, the caller gets ".", ".." and the first two files.
    int n = std::min<int>(max, static_cast<int>(found.size()));
    for (int i = 0; i < n; ++i) table[i] = found[i];
    return n;
  });
}

bool hostMcMkdir(int port, int slot, const char* path) {
  HostAllocScope hostAllocScope;
  return startOnPath(port, slot, path, false, 1, [](Cards&, Card& card, const std::vector<std::string>& parts) {
    std::string p = hostPath(card, parts);
    std::error_code ec;
    // A name already taken, by a file or a folder, gives kHostMcNotFound.
    if (fs::exists(p, ec)) return int(kHostMcNotFound);
    // Matches usedKB, which charges 1 KB for a folder.
    if (freeKB(card) < 1) return int(kHostMcNoSpace);
    if (::mkdir(p.c_str(), 0700) != 0) return int(kHostMcUnusable);
    // C() takes no lock, so it can be used here while hostMcSync holds the mutex.
    card.times[cardKey(parts)] = {C().clock, C().clock};
    return 0;
  });
}

bool hostMcDelete(int port, int slot, const char* path) {
  HostAllocScope hostAllocScope;
  return startOnPath(port, slot, path, false, 2, [](Cards&, Card& card, const std::vector<std::string>& parts) {
    std::string p = hostPath(card, parts);
    std::error_code ec;
    if (!fs::exists(p, ec)) return int(kHostMcNotFound);
    // A folder has to be emptied before it can be deleted.
    if (fs::is_directory(p, ec) && !fs::is_empty(p, ec)) return int(kHostMcUnusable);
    card.times.erase(cardKey(parts));
    return fs::remove(p, ec) ? 0 : int(kHostMcUnusable);
  });
}

bool hostMcFormat(int port, int slot) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return false;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  return start(c, [&c, port, slot]() {
    Card& card = c.card[port][slot];
    // Checked by hand instead of with usableCard, because an unformatted card must be accepted
    // here.
    if (!card.present) return int(kHostMcNoCard);
    if (card.condition == HostMcCondition::Unusable) return int(kHostMcUnusable);
    // Descriptors are closed before the files behind them are deleted.
    closeFilesOf(c, port, slot);
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(card.folder, ec)) {
      fs::remove_all(e.path(), ec);
    }
    card.condition = HostMcCondition::Ready;
    card.cwd.clear();
    card.times.clear();
    return 0;
  });
}

bool hostMcSeek(int fd, int offset, int whence) {
  HostAllocScope hostAllocScope;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  return start(c, [&c, fd, offset, whence]() {
    OpenFile* f = fileOf(c, fd);
    if (!f) return int(kHostMcNotFound);
    if (int bad = usableCard(c.card[f->port][f->slot])) return bad;
    struct stat st;
    if (::fstat(f->hostFd, &st) != 0) return int(kHostMcUnusable);
    // 0 counts from the start, 1 from the current position and 2 from the end; other values give
    // -1 and are refused. An offset of -1000 from the end of a 5,000-byte file leads to 4,000.
    long base = whence == 0 ? 0 : whence == 1 ? f->position : whence == 2 ? static_cast<long>(st.st_size) : -1;
    if (base < 0) return int(kHostMcBadName);
    long to = base + offset;
    // The new position is also the result, so it must fit an int and must not look like a negative
    // error code. A position past the end of the file is allowed.
    if (to < 0 || to > 0x7FFFFFFFL) return int(kHostMcBadName);
    f->position = to;
    return static_cast<int>(to);
  });
}

bool hostMcChdir(int port, int slot, const char* path) {
  HostAllocScope hostAllocScope;
  // The way back to the top level gets its own branch because parsePath accepts no path without a
  // name.
  if (path && std::strcmp(path, "/") == 0) {
    if (!validSlot(port, slot)) return false;
    Cards& c = C();
    std::lock_guard<std::mutex> lock(c.m);
    return start(c, [&c, port, slot]() {
      Card& card = c.card[port][slot];
      if (int bad = usableCard(card)) return bad;
      card.cwd.clear();
      return 0;
    });
  }
  return startOnPath(port, slot, path, false, 1, [](Cards&, Card& card, const std::vector<std::string>& parts) {
    std::error_code ec;
    if (!fs::is_directory(hostPath(card, parts), ec)) return int(kHostMcNotFound);
    // Takes effect for commands ordered after this one completes, since names are resolved when a
    // command is ordered.
    card.cwd = parts;
    return 0;
  });
}

bool hostMcRename(int port, int slot, const char* from, const char* to) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return false;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  std::vector<std::string> a, b;
  const std::vector<std::string>& cwd = c.card[port][slot].cwd;
  // Both paths must name a file in the same folder; moving between folders and renaming folders
  // are refused as bad names.
  bool named = parsePath(from, false, &a, cwd) && parsePath(to, false, &b, cwd) && a.size() == 2 && b.size() == 2 &&
               a[0] == b[0];
  return start(c, [&c, port, slot, a, b, named]() {
    Card& card = c.card[port][slot];
    if (int bad = usableCard(card)) return bad;
    if (!named) return int(kHostMcBadName);
    std::error_code ec;
    std::string pa = hostPath(card, a), pb = hostPath(card, b);
    // The source must be a regular file. A file already at the target is replaced by the rename,
    // but a folder there is refused.
    if (!fs::is_regular_file(pa, ec) || fs::is_directory(pb, ec)) return int(kHostMcNotFound);
    if (::rename(pa.c_str(), pb.c_str()) != 0) return int(kHostMcUnusable);
    auto t = card.times.find(cardKey(a));
    if (t != card.times.end()) {
      // Inserting into a std::map leaves its iterators valid, so t can still be read here.
      card.times[cardKey(b)] = t->second;
      card.times.erase(cardKey(a));
    }
    return 0;
  });
}

// Sets the time used for stamps. It does not advance by itself.
void hostMcSetClock(const HostMcTime& now) {
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  c.clock = now;
}

HostMcTime hostMcClock() {
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  return c.clock;
}

// Acts at once without using the pending slot, and does not ask whether the card is formatted. The
// entry must exist.
bool hostMcSetTimes(int port, int slot, const char* path, const HostMcTime& created, const HostMcTime& modified) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot)) return false;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  Card& card = c.card[port][slot];
  std::vector<std::string> parts;
  std::error_code ec;
  if (!card.present || !parsePath(path, false, &parts, card.cwd) || !fs::exists(hostPath(card, parts), ec)) return false;
  card.times[cardKey(parts)] = {created, modified};
  return true;
}

void hostMcFaultPowerCut(int bytes) {
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  // A negative number becomes 0, meaning nothing reaches the card; it does not switch the fault
  // off, because -1 is the off value.
  c.powerCut = bytes < 0 ? 0 : bytes;
}

void hostMcFaultShortRead(int bytes) {
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  c.shortRead = bytes < 0 ? 0 : bytes;
}

void hostMcFaultRemoveBefore(int port, int slot, int commands) {
  if (!validSlot(port, slot)) return;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  c.removePort = port;
  c.removeSlot = slot;
  // 1 pulls the card at the next accepted command; 0 or less cancels a planned removal.
  c.removeCountdown = commands > 0 ? commands : 0;
}

bool hostMcFlipBits(int port, int slot, const char* path, long offset, uint8_t mask) {
  HostAllocScope hostAllocScope;
  if (!validSlot(port, slot) || offset < 0) return false;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  Card& card = c.card[port][slot];
  std::vector<std::string> parts;
  if (!card.present || !parsePath(path, false, &parts, card.cwd)) return false;
  int h = ::open(hostPath(card, parts).c_str(), O_RDWR | O_CLOEXEC);
  if (h < 0) return false;
  uint8_t b = 0;
  // An offset past the end of the file reads no byte, so the call fails and nothing is written.
  bool ok = ::pread(h, &b, 1, offset) == 1;
  // Flipping with the same mask a second time restores the byte.
  b ^= mask;
  ok = ok && ::pwrite(h, &b, 1, offset) == 1;
  ::close(h);
  return ok;
}

// Returns -1 when nothing was ordered, 0 while busy and 1 when the command has run. Only in the
// last case is result written. A mode other than 1 skips the remaining polls.
int hostMcSync(int mode, int* result) {
  HostAllocScope hostAllocScope;
  Cards& c = C();
  std::lock_guard<std::mutex> lock(c.m);
  if (!c.hasPending) return -1;
  if (mode == 1 && c.busyPolls > 0) {
    --c.busyPolls;
    return 0;
  }
  // The slot is emptied before the work runs, and the work is kept alive in a local until it
  // returns.
  std::function<int()> work = std::move(c.pending);
  c.pending = nullptr;
  c.hasPending = false;
  int r = work();
  if (result) *result = r;
  return 1;
}

// ---- local time -------------------------------------------------------------------------

namespace {
// Minutes added to a card time, negative to the west; hostMcResetDevices leaves it alone.
int localOffsetMinutes = 0;

int daysIn(int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The Gregorian rule: 2000 and 2004 have 29 days in February, 1900 does not.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[(month - 1) % 12];
}
}  // namespace

void hostSetLocalTimeOffset(int minutes) { localOffsetMinutes = minutes; }
int hostLocalTimeOffset() { return localOffsetMinutes; }

HostMcTime hostMcToLocalTime(const HostMcTime& t) {
  HostMcTime r = t;
  // Repairs the month before the day, because daysIn needs a valid month. A zeroed date becomes
  // the first of January.
  if (r.month < 1 || r.month > 12) r.month = 1;
  if (r.day < 1 || r.day > daysIn(r.month, r.year)) r.day = 1;
  // Works in minutes of the day and counts the days crossed separately; seconds are not affected.
  int minutes = r.hour * 60 + r.minute + localOffsetMinutes;
  int dayShift = 0;
  while (minutes < 0) {
    minutes += 24 * 60;
    --dayShift;
  }
  while (minutes >= 24 * 60) {
    minutes -= 24 * 60;
    ++dayShift;
  }
  r.hour = static_cast<uint8_t>(minutes / 60);
  r.minute = static_cast<uint8_t>(minutes % 60);
  int day = r.day + dayShift, month = r.month, year = r.year;
  // Steps back month by month. 2004-03-01 00:30 with an offset of -60 gives minute -30, so 23:30
  // on day 0 of March; adding February's 29 days makes it 2004-02-29.
  while (day < 1) {
    if (--month < 1) {
      month = 12;
      --year;
    }
    day += daysIn(month, year);
  }
  // Steps forward in the same way. 2003-12-31 23:30 with +60 gives 00:30 on day 32; taking off 31
  // leaves day 1 and the month runs over into January 2004.
  while (day > daysIn(month, year)) {
    day -= daysIn(month, year);
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  r.day = static_cast<uint8_t>(day);
  r.month = static_cast<uint8_t>(month);
  r.year = static_cast<uint16_t>(year);
  return r;
}
