#include "frontend/ee_support_dll/vimemcard.h"

#include <cstring>

#include "frontend/core/files/vifile.h"
#include "frontend/core/base/viimage.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/base/vistring.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/storage/memcard.h"

namespace {

constexpr int kPort = 0;
constexpr int kSlot = 0;
constexpr int kOpenRead = kHostMcRead;
// Whole-file writes replace what was there: a shorter file must not keep the
// old file's tail.
constexpr int kOpenWrite = kHostMcCreate | kHostMcWrite | kHostMcTruncate;
// A PAL field is 312.5 horizontal syncs.
constexpr int kFieldTicks = 313;

enum PendingMode { kPendingRead = 0, kPendingWrite = 1, kPendingPad = 2 };

struct State {
  int initialised = 0;
  char productId[32] = "BASLUS-29183FHONLINE";
  char title[64] = "Farhollow Online\nAdventures";
  int pendingFd = -1;
  int pendingMode = kPendingRead;
  unsigned char* padBytes = nullptr;
};

State gState;
VIIconDefinition gIcon;

bool validName(const char* name) {
  if (!name) return false;
  size_t n = std::strlen(name);
  if (n == 0 || n > 31 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr;
}

// "/<product>/<name>"; false for a name that cannot be on the card.
bool cardPath(char (&out)[80], const char* name) {
  if (!validName(name)) return false;
  VIString::snprintf(out, sizeof out, "/%s/%s", gState.productId, name);
  return true;
}

void waitField() {
  // Only a game thread can wait; elsewhere the poll just runs again.
  if (hostThreadSelf() >= 0) VIEEFileDelay(kFieldTicks);
}

// Waits for the command just started; its result, or -1 when none was
// pending.
int waitResult() {
  int result = -1;
  if (hostMcSync(0, &result) != 1) return -1;
  return result;
}

// Polls the command just started with one field between polls.
int pollResult() {
  int result = -1;
  int state;
  while ((state = hostMcSync(1, &result)) == 0) waitField();
  return state == 1 ? result : -1;
}

void closeQuietly(int fd) {
  if (fd >= 0 && hostMcClose(fd)) waitResult();
}

void finishPending() {
  gState.pendingFd = -1;
  VIMemFree(gState.padBytes);
  gState.padBytes = nullptr;
}

// Writes a whole file synchronously: -2 no room, -1 other failures.
int writeWhole(const char* path, const void* data, int size) {
  if (!hostMcOpen(kPort, kSlot, path, kOpenWrite)) return -1;
  int fd = waitResult();
  if (fd < 0) return fd == kHostMcNoSpace ? -2 : -1;
  int result = 0;
  if (!hostMcWrite(fd, data, size)) {
    result = -1;
  } else {
    int written = waitResult();
    if (written < 0) result = written == kHostMcNoSpace ? -2 : -1;
    if (result == 0 && (!hostMcFlush(fd) || waitResult() < 0)) result = -1;
  }
  if (!hostMcClose(fd) || waitResult() < 0) result = result ? result : -1;
  return result;
}

}  // namespace

int VIMemCardLazyInit() {
  if (gState.initialised) return 0;
  gState.pendingFd = -1;
  gIcon.SetTitle(gState.title);
  gIcon.SetIcon(VIListIcon(), kVIListIconBytes);
  gState.initialised = 1;
  return 0;
}

void VIMemCardReset() {
  if (gState.pendingFd >= 0) {
    // The command still running on the descriptor ends first: the card
    // refuses a close while it is busy, and the descriptor would be lost.
    waitResult();
    closeQuietly(gState.pendingFd);
  }
  VIMemFree(gState.padBytes);
  gState = State();
  gIcon = VIIconDefinition();
}

// A visit's end closes what the visit left open on the card and forgets its
// state; the next visit starts afresh.
VIDestructorEntry resetAtVisitEnd(&VIMemCardReset);

const VIIconDefinition& VIMemCardIcon() {
  VIMemCardLazyInit();
  return gIcon;
}

int VIMemCardStatus(int* freeKB) {
  VIMemCardLazyInit();
  int type = 0, free = 0, formatted = 0;
  // A refusal means another command is still pending: the card library
  // cannot answer now.
  if (!hostMcGetInfo(kPort, kSlot, &type, &free, &formatted)) return 5;
  int result = 0, state;
  while ((state = hostMcSync(1, &result)) == 0) waitField();
  if (state < 0 || type == kHostMcTypeFirstGeneration) return 5;
  if (freeKB) *freeKB = free;
  if (result < -9) return 1;
  switch (result) {
    case -2:
      return 2;
    case -1:
      return formatted ? 3 : 4;
    case 0:
      return formatted ? 0 : 2;
    case -5:
      return 5;
    default:
      return 0;
  }
}

int VIMemCardIsPrepared() {
  VIMemCardLazyInit();
  char path[80];
  if (!cardPath(path, "icon.sys")) return -1;
  HostMcDirEntry entry;
  if (!hostMcGetDir(kPort, kSlot, path, 1, &entry)) return -1;
  int result = waitResult();
  if (result == kHostMcNotFound) return 0;
  if (result < 0) return -1;
  return result == 1 ? 1 : 0;
}

int VIMemCardPrepare(int padKB) {
  VIMemCardLazyInit();
  if (VIMemCardStatus(nullptr) != 0) return -1;
  int prepared = VIMemCardIsPrepared();
  if (prepared < 0) return -1;
  if (prepared == 1) return 0;
  char folder[40];
  VIString::snprintf(folder, sizeof folder, "/%s", gState.productId);
  if (!hostMcMkdir(kPort, kSlot, folder)) return -1;
  int made = waitResult();
  hostPrintf("prepare result: %d\n", made);
  if (made < -9 || made == kHostMcUnformatted || made == kHostMcUnusable) return -1;
  if (made == kHostMcNoSpace) return -2;
  char path[80];
  cardPath(path, "icon.sys");
  int r = writeWhole(path, gIcon.Sys(), VIIconDefinition::kSysBytes);
  if (r != 0) return r;
  cardPath(path, VIIconDefinition::kIconName);
  r = writeWhole(path, gIcon.IconData(), gIcon.IconSize());
  if (r != 0) return r;
  if (padKB > 0) return VIMemCardPad(padKB);
  if (padKB == 0) {
    cardPath(path, gState.productId);
    return writeWhole(path, kVIMemCardMarker, 8);
  }
  return 0;
}

long VIMemCardPadBytes(int totalKB) {
  VIMemCardLazyInit();
  char pattern[80];
  VIString::snprintf(pattern, sizeof pattern, "/%s/*", gState.productId);
  HostMcDirEntry entries[kVIMemCardListEntries];
  if (!hostMcGetDir(kPort, kSlot, pattern, kVIMemCardListEntries, entries)) return -1;
  int count = waitResult();
  if (count < 0) return -1;
  long used = 0;
  for (int i = 0; i < count; ++i) {
    // The reservation's own old size is what is being replaced.
    if (std::strcmp(entries[i].name, kVIMemCardPadName) == 0) continue;
    used += (static_cast<long>(entries[i].size) + 1023) / 1024;
  }
  long reserve = (static_cast<long>(totalKB) - (used + count / 2 + 2)) * 1024;
  return reserve > 0 ? reserve : 0;
}

int VIMemCardPad(int totalKB) {
  long bytes = VIMemCardPadBytes(totalKB);
  if (bytes < 0 || bytes > 0x7FFFFFFF) return -1;
  unsigned char* zeros = static_cast<unsigned char*>(VIMemAlloc(static_cast<size_t>(bytes)));
  if (!zeros) return -1;
  std::memset(zeros, 0, static_cast<size_t>(bytes));
  int result = VIMemCardWriteFile(kVIMemCardPadName, zeros, static_cast<int>(bytes));
  VIMemFree(zeros);
  return result;
}

int VIMemCardPadAsync(int totalKB) {
  VIMemCardLazyInit();
  if (gState.pendingFd >= 0) return -1;
  long bytes = VIMemCardPadBytes(totalKB);
  if (bytes < 0 || bytes > 0x7FFFFFFF) return -1;
  gState.pendingMode = kPendingPad;
  char path[80];
  cardPath(path, kVIMemCardPadName);
  if (!hostMcOpen(kPort, kSlot, path, kOpenWrite)) return -1;
  int fd = waitResult();
  if (fd < 0) return fd == kHostMcNoSpace ? -2 : -1;
  unsigned char* zeros = static_cast<unsigned char*>(VIMemAlloc(static_cast<size_t>(bytes)));
  if (zeros) std::memset(zeros, 0, static_cast<size_t>(bytes));
  if (!zeros || !hostMcWrite(fd, zeros, static_cast<int>(bytes))) {
    VIMemFree(zeros);
    closeQuietly(fd);
    return -1;
  }
  // The zero bytes are read when the write completes: they stay until then.
  gState.padBytes = zeros;
  gState.pendingFd = fd;
  return 0;
}

int VIMemCardUnpad() { return VIMemCardDeleteFile(kVIMemCardPadName); }

int VIMemCardAsyncIdle() {
  VIMemCardLazyInit();
  int result = 0;
  int state = hostMcSync(1, &result);
  if (state < 0) return 1;
  if (state == 0) return 0;
  int fd = gState.pendingFd;
  if (fd < 0) return 1;
  if (result < 0) {
    // The descriptor is closed on failure too, so failures do not use the
    // card's few descriptors up.
    closeQuietly(fd);
    finishPending();
    return -1;
  }
  if (gState.pendingMode != kPendingRead) {
    if (!hostMcFlush(fd) || waitResult() < 0) {
      closeQuietly(fd);
      finishPending();
      return -1;
    }
  }
  if (!hostMcClose(fd) || waitResult() < 0) {
    finishPending();
    return -1;
  }
  finishPending();
  if (gState.pendingMode != kPendingRead) return 1;
  return result > 0 ? result : -1;
}

int VIMemCardGetDir(VIMemCardDirEntry* entries, int max) {
  VIMemCardLazyInit();
  if (max < 0 || (max > 0 && !entries)) return -1;
  char pattern[80];
  VIString::snprintf(pattern, sizeof pattern, "/%s/*", gState.productId);
  HostMcDirEntry listed[kVIMemCardListEntries];
  if (!hostMcGetDir(kPort, kSlot, pattern, kVIMemCardListEntries, listed)) return -1;
  int count = waitResult();
  if (count == kHostMcNotFound) return -2;
  if (count < 0) return -1;
  int copied = 0;
  for (int i = 0; i < count && copied < max; ++i) {
    const char* name = listed[i].name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
        std::strcmp(name, gState.productId) == 0 || std::strcmp(name, kVIMemCardPadName) == 0) {
      continue;
    }
    VIString::strcpy8(entries[copied].name, sizeof entries[copied].name, name);
    ++copied;
  }
  return copied;
}

int VIMemCardReadFileAsync(const char* name, void* buffer, int size) {
  VIMemCardLazyInit();
  char path[80];
  if (gState.pendingFd >= 0 || !cardPath(path, name) || size < 0 || (size > 0 && !buffer)) return -1;
  gState.pendingMode = kPendingRead;
  if (!hostMcOpen(kPort, kSlot, path, kOpenRead)) return -1;
  int fd = waitResult();
  if (fd < 0) return fd == kHostMcNotFound ? -2 : -1;
  if (!hostMcRead(fd, buffer, size)) {
    closeQuietly(fd);
    return -1;
  }
  gState.pendingFd = fd;
  return 0;
}

int VIMemCardReadFile(const char* name, void* buffer, int size) {
  int started = VIMemCardReadFileAsync(name, buffer, size);
  if (started != 0) return started;
  int fd = gState.pendingFd;
  gState.pendingFd = -1;
  int read = waitResult();
  int result = read;
  if (read < 0) result = read == kHostMcNoSpace ? -2 : -1;
  if (!hostMcClose(fd) || waitResult() < 0) return -1;
  return result;
}

int VIMemCardWriteFileAsync(const char* name, const void* data, int size) {
  VIMemCardLazyInit();
  char path[80];
  if (gState.pendingFd >= 0 || !cardPath(path, name) || size < 0 || (size > 0 && !data)) return -1;
  gState.pendingMode = kPendingWrite;
  if (!hostMcOpen(kPort, kSlot, path, kOpenWrite)) return -1;
  int fd = waitResult();
  if (fd == kHostMcNoSpace) return -2;
  if (fd < 0) {
    hostPrintf("mc write open error: %d\n", fd);
    return -1;
  }
  if (!hostMcWrite(fd, data, size)) {
    closeQuietly(fd);
    return -1;
  }
  gState.pendingFd = fd;
  return 0;
}

int VIMemCardWriteFile(const char* name, const void* data, int size) {
  int started = VIMemCardWriteFileAsync(name, data, size);
  if (started != 0) return started;
  int fd = gState.pendingFd;
  gState.pendingFd = -1;
  int written = waitResult();
  int result = 0;
  if (written < 0) result = written == kHostMcNoSpace ? -2 : -1;
  if (result == 0 && (!hostMcFlush(fd) || waitResult() < 0)) result = -1;
  if (!hostMcClose(fd) || waitResult() < 0) result = result ? result : -1;
  return result;
}

int VIMemCardDeleteFile(const char* name) {
  VIMemCardLazyInit();
  char path[80];
  if (!cardPath(path, name)) return -1;
  if (!hostMcDelete(kPort, kSlot, path)) return -1;
  int result = pollResult();
  if (result == kHostMcNotFound) return -2;
  return result < 0 ? -1 : 0;
}

int VIMemCardFormat() {
  VIMemCardLazyInit();
  if (!hostMcFormat(kPort, kSlot)) return -1;
  return waitResult() < 0 ? -1 : 0;
}

const char* VIMemCardProductId() { return gState.productId; }

int VIMemCardSetProductId(const char* id) {
  if (!validName(id)) return -1;
  VIString::strcpy8(gState.productId, sizeof gState.productId, id);
  return 0;
}

const char* VIMemCardProductTitle() { return gState.title; }

int VIMemCardSetProductTitle(const char* title) {
  if (!title || std::strlen(title) > 63) return -1;
  VIString::strcpy8(gState.title, sizeof gState.title, title);
  return 0;
}
