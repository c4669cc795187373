#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/lump_source.h"

#include <cstring>
#include <string>

#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/glob.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/sound/sound.h"
#include "platform/log.h"

lumpRecord lumps[kLumpMaxLoaded];
int nmLumps;
int resourceFrame = 1;
int noNewVags;
char discardable[32];

namespace {

constexpr int kHeaderBytes = 4;   // u16 count, u16 unused
constexpr int kEntryBytes = 12;
constexpr int kNameReach = 128;   // names end within this after the last one begins
constexpr int kPartialFirstRead = 32768;
constexpr int kSector = kCdSectorBytes;

// ---- the image's table, read and written little-endian ---------------------------

uint8_t* bytes(void* image) { return static_cast<uint8_t*>(image); }

uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int entryCount(void* image) { return bytes(image)[0] | bytes(image)[1] << 8; }
void setEntryCount(void* image, int n) {
  bytes(image)[0] = static_cast<uint8_t>(n);
  bytes(image)[1] = static_cast<uint8_t>(n >> 8);
}

uint8_t* entryAt(void* image, int i) { return bytes(image) + kHeaderBytes + kEntryBytes * i; }
uint32_t nameOffset(void* image, int i) { return rd32(entryAt(image, i)); }
uint32_t dataOffset(void* image, int i) { return rd32(entryAt(image, i) + 4); }
uint32_t dataSize(void* image, int i) { return rd32(entryAt(image, i) + 8); }
void setDataOffset(void* image, int i, uint32_t v) { wr32(entryAt(image, i) + 4, v); }
char* entryName(void* image, int i) { return reinterpret_cast<char*>(bytes(image) + nameOffset(image, i)); }

lumpEntry resolved(void* image, int i) {
  lumpEntry e;
  e.name = entryName(image, i);
  e.data = bytes(image) + dataOffset(image, i);
  e.size = static_cast<int32_t>(dataSize(image, i));
  return e;
}

const char* extensionOf(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot ? dot + 1 : "";
}

bool startsWith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// ---- resource types -------------------------------------------------------------

struct TypeHandler {
  char extension[16];
  LumpInitFn init;
  LumpReleaseFn release;
  LumpLinkFn link;
};

// Filled by static constructors, so it must exist before any of them runs.
struct TypeTable {
  TypeHandler handlers[32];
  int count = 0;
};
TypeTable& types() {
  static TypeTable table;
  return table;
}

const TypeHandler* handlerFor(const char* name) {
  const char* ext = extensionOf(name);
  TypeTable& t = types();
  for (int i = 0; i < t.count; ++i)
    if (std::strcmp(t.handlers[i].extension, ext) == 0) return &t.handlers[i];
  return nullptr;
}

void releaseResource(char* name, void* data) {
  const TypeHandler* h = handlerFor(name);
  if (h && h->release) h->release(name, data);
}

// ---- checks of outside input --------------------------------------------------------

[[noreturn]] void badLump(const char* lump, const char* why) { hostFatal("bad lump '%s': %s\n", lump, why); }

void checkLumpName(const char* lump) {
  if (std::strlen(lump) >= static_cast<size_t>(kLumpNameChars))
    hostFatal("lump name '%s' is longer than %d characters\n", lump, kLumpNameChars - 1);
}

void checkRoom(const char* lump) {
  if (nmLumps >= kLumpMaxLoaded)
    hostFatal("cannot load '%s': %d lumps are loaded already\n", lump, kLumpMaxLoaded);
}

bool nameWithin(void* image, uint32_t offset, uint32_t limit) {
  if (offset >= limit) return false;
  return std::memchr(bytes(image) + offset, 0, limit - offset) != nullptr;
}

// Everything initLump relies on: the table and the names inside the image and
// before the data, every block inside the image, blocks in ascending order
// without overlap, and a name that repeats an earlier block repeating it
// exactly (same start, no more bytes) and naming either the block's own type
// or an unregistered one.
void checkImage(void* image, int size, const char* lump) {
  if (size < kHeaderBytes) badLump(lump, "shorter than its header");
  uint32_t limit = static_cast<uint32_t>(size);
  int count = entryCount(image);
  uint32_t tableEnd = kHeaderBytes + kEntryBytes * static_cast<uint32_t>(count);
  if (tableEnd > limit) badLump(lump, "entry table runs past the end");
  uint32_t firstData = limit;
  for (int i = 0; i < count; ++i)
    if (dataOffset(image, i) < firstData) firstData = dataOffset(image, i);
  uint32_t highest = 0, blockEnd = tableEnd;
  for (int i = 0; i < count; ++i) {
    uint32_t name = nameOffset(image, i), data = dataOffset(image, i), n = dataSize(image, i);
    if (name < tableEnd || !nameWithin(image, name, firstData)) badLump(lump, "entry name outside the name strings");
    if (data < tableEnd || uint64_t{data} + n > limit) badLump(lump, "entry data outside the file");
    if (i > 0 && data <= highest) {
      int first = 0;
      while (first < i && dataOffset(image, first) != data) ++first;
      if (first == i || dataSize(image, first) < n) badLump(lump, "data blocks out of order or overlapping");
      // Only the block's first name is initialised, and so checked: a further
      // name of a type with its own checks would be looked up as that type
      // over bytes they never saw.
      const TypeHandler* h = handlerFor(entryName(image, i));
      if (h && h != handlerFor(entryName(image, first)))
        badLump(lump, "a further name of a block is of another type");
      continue;
    }
    if (data < blockEnd) badLump(lump, "data blocks out of order or overlapping");
    highest = data;
    blockEnd = data + n;
  }
}

// ---- the region step --------------------------------------------------------------

void removePrefix(char* name, size_t length) { std::memmove(name, name + length, std::strlen(name + length) + 1); }

// Takes the region prefix off a name in place; true when the entry belongs to
// the other region and is to be dropped.
bool regionStep(char* name) {
  bool drop = false;
  if (std::strstr(name, "dialog.bin")) {
    if (startsWith(name, "ntsc_")) removePrefix(name, 5);
    if (startsWith(name, "pal_")) {
      removePrefix(name, 4);
      drop = true;
    }
  } else {
    if (startsWith(name, "ntsc_")) {
      removePrefix(name, 5);
      drop = true;
    }
    if (startsWith(name, "pal_")) removePrefix(name, 4);
  }
  return drop;
}

// ---- the record stack -------------------------------------------------------------

int findWhole(const char* lump) {
  for (int i = 0; i < nmLumps; ++i)
    if (!(lumps[i].flags & kLumpPartial) && std::strcmp(lumps[i].name, lump) == 0) return i;
  return -1;
}

lumpRecord& pushRecord(const char* name, void* data, uint32_t flags, int size, int soundSize, int owns) {
  lumpRecord& r = lumps[nmLumps];
  std::memset(r.name, 0, sizeof r.name);
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.data = data;
  r.flags = flags;
  r.size = size;
  r.soundSize = soundSize;
  r.lockLevel = 0;
  r.ownsBlock = owns;
  ++nmLumps;
  // A name looked up before this lump came may resolve now.
  ++resourceFrame;
  return r;
}

// Outside their own level the two boss lumps share the samples already in
// sound memory and add none of their own.
void applyBossRule(const char* lump) {
  if ((std::strcmp(lump, "vamplord.lmp") == 0 && std::strcmp(levelName.current, "gothic2") != 0) ||
      (std::strcmp(lump, "superorc.lmp") == 0 && std::strcmp(levelName.current, "ruinint1") != 0))
    noNewVags = 1;
}

// Shrinks a block in place; initialisers hold addresses inside it, so it must
// not move.
void* shrinkBlock(void* block, int size, const char* lump) {
  void* kept = memRealloc(block, size);
  if (kept != block) hostFatal("lump '%s' moved while shrinking\n", lump);
  return kept;
}

// The load in flight (lumpLoad, lumpLoadAsync).
void* lumpLoadLump;
int lumpLoadSize;
char lumpLoadName[kLumpNameChars];
uint8_t lumpLoadCompletionFlag;

alignas(256) uint8_t globDir[kGlobDirBytes];

int binarySearch(void* image, const char* name) {
  int count = entryCount(image);
  int low = 0, high = count - 1;
  for (;;) {
    int mid = (low + high) >> 1;
    int cmp = mid < 0 ? 1 : mid > count - 1 ? -1 : std::strcmp(name, entryName(image, mid));
    if (cmp == 0) return mid;
    if (high <= low) return -1;
    if (cmp < 0) {
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
}

}  // namespace

void lumpRegisterType(const char* extension, LumpInitFn init, LumpReleaseFn release, LumpLinkFn link) {
  TypeTable& t = types();
  int slot = t.count;
  for (int i = 0; i < t.count; ++i)
    if (std::strcmp(t.handlers[i].extension, extension) == 0) slot = i;
  if (slot == static_cast<int>(sizeof t.handlers / sizeof t.handlers[0]))
    hostFatal("lump type table full registering '%s'\n", extension);
  if (std::strlen(extension) >= sizeof t.handlers[0].extension)
    hostFatal("lump type '%s' has too long an extension\n", extension);
  TypeHandler& h = t.handlers[slot];
  std::strcpy(h.extension, extension);
  h.init = init;
  h.release = release;
  h.link = link;
  if (slot == t.count) ++t.count;
}

int initFile(char* name, void* data, int size) {
  const TypeHandler* h = handlerFor(name);
  if (!h || !h->init) return 0;
  int back = h->init(name, data, size);
  return back < 0 ? 0 : back > size ? size : back;
}

int initLump(void* image, int size, const char* lumpName) {
  checkImage(image, size, lumpName);
  uint32_t shrink = 0, highest = 0;
  int i = 0;
  while (i < entryCount(image)) {
    uint32_t data = dataOffset(image, i);
    uint32_t n = dataSize(image, i);
    if (data <= highest) {
      // A further name of an earlier block: no initialisation, but it answers
      // to the same region-free name as that block's first entry.
      regionStep(entryName(image, i));
      ++i;
      continue;
    }
    if (n == 0) hostFatal("!!!!!!!!!! %s is fucked\n", entryName(image, i));
    highest = data;
    if (shrink > 0) {
      for (int k = i + 1; k < entryCount(image); ++k)
        if (dataOffset(image, k) == data) setDataOffset(image, k, data - shrink);
      std::memmove(bytes(image) + data - shrink, bytes(image) + data, n);
      data -= shrink;
      setDataOffset(image, i, data);
    }
    bool drop = regionStep(entryName(image, i));
    if (drop) {
      for (int k = i + 1; k < entryCount(image) && drop; ++k)
        if (dataOffset(image, k) == data) drop = false;
    }
    if (drop) {
      shrink = (shrink + n) & ~127u;
      int count = entryCount(image);
      std::memmove(entryAt(image, i), entryAt(image, i + 1), static_cast<size_t>(kEntryBytes) * (count - i - 1));
      setEntryCount(image, count - 1);
      continue;
    }
    shrink = (shrink + static_cast<uint32_t>(initFile(entryName(image, i), bytes(image) + data,
                                                      static_cast<int>(n)))) & ~127u;
    ++i;
  }
  for (int k = 0; k < entryCount(image); ++k) {
    const TypeHandler* h = handlerFor(entryName(image, k));
    // Only the block's first name was initialised, and so checked; a further
    // name of another type would link bytes its type never checked.
    int first = 0;
    while (dataOffset(image, first) != dataOffset(image, k)) ++first;
    if (first != k && handlerFor(entryName(image, first)) != h) continue;
    if (h && h->link) {
      lumpEntry e = resolved(image, k);
      h->link(image, e.name, e.data, e.size);
    }
  }
  return static_cast<int>(shrink);
}

void freeLump(void* image) {
  uint32_t highest = 0;
  for (int i = 0; i < entryCount(image); ++i) {
    uint32_t data = dataOffset(image, i);
    // Only a block's first entry was initialised.
    if (i > 0 && data <= highest) continue;
    highest = data;
    releaseResource(entryName(image, i), bytes(image) + data);
  }
}

lumpRecord* lumpLoadComplete() {
  if (!lumpLoadLump || !lumpLoadCompletionFlag) return nullptr;
  void* block = lumpLoadLump;
  int size = lumpLoadSize;
  lumpLoadLump = nullptr;
  lumpLoadCompletionFlag = 0;
  int soundBefore = soundGetFreeRam();
  int shrink = initLump(block, size, lumpLoadName);
  int kept = size - shrink + kLumpBlockSlack;
  shrinkBlock(block, kept, lumpLoadName);
  return &pushRecord(lumpLoadName, block, 0, kept, soundBefore - soundGetFreeRam(), 1);
}

void* lumpLoad(const char* lump) {
  // A load of the same lump may be in flight; let it finish first.
  if (lumpLoadLump) cdWait();
  int found = findWhole(lump);
  if (found >= 0) return lumps[found].data;
  checkLumpName(lump);
  checkRoom(lump);
  int size = 0;
  if (!cdDirectoryLookup(lump, nullptr, &size, 0)) hostFatal("!!!!!!lump not found\n");
  applyBossRule(lump);
  int padded = (size + kSector - 1) / kSector * kSector;
  // The block is tagged with the name its record will carry (the heap keeps
  // the tag's text as it reads at allocation).
  void* block = memAlloc(padded + kLumpBlockSlack, lump);
  cdLoad(lump, block, 0, 0);
  lumpLoadLump = block;
  lumpLoadSize = size;
  std::strcpy(lumpLoadName, lump);
  lumpLoadCompletionFlag = 1;
  lumpRecord* r = cdProcess();
  noNewVags = 0;
  return r ? r->data : lumps[nmLumps - 1].data;
}

void* lumpLoadAsync(const char* lump) {
  int found = findWhole(lump);
  if (found >= 0) return lumps[found].data;
  // Already on its way: one read is enough.
  if (lumpLoadLump && std::strcmp(lumpLoadName, lump) == 0) return nullptr;
  checkLumpName(lump);
  int size = 0;
  if (!cdDirectoryLookup(lump, nullptr, &size, 0)) hostFatal("!!!!!!lump not found\n");
  int padded = (size + kSector - 1) / kSector * kSector;
  void* block = memAlloc(padded + kLumpBlockSlack, "poodle");
  // cdLoadAsync waits for the slot (finishing any earlier load) and pauses the stream.
  cdWait();
  checkRoom(lump);
  cdLoadAsync(lump, block, &lumpLoadCompletionFlag, 0, 0);
  lumpLoadLump = block;
  lumpLoadSize = size;
  std::strcpy(lumpLoadName, lump);
  return nullptr;
}

namespace {

LumpFileSource discFile(const char* name) {
  return LumpFileSource{[name](int* fileSize) { return cdDirectoryLookup(name, nullptr, fileSize, 0) != 0; },
                        [name](void* to, int bytes, int offset) { cdLoad(name, to, bytes, offset); }};
}

}  // namespace

void lumpLoadGlob(const char* glob) { lumpLoadGlobFrom(glob, discFile(glob)); }

void lumpLoadGlobFrom(const char* glob, const LumpFileSource& file) {
  int fileSize = 0;
  file.read(globDir, kGlobDirBytes, 0);
  file.size(&fileSize);
  if (globDir[0] == 0) return;
  int64_t offset = kGlobDirBytes;
  int member = 0;
  for (; member < kGlobMaxMembers; ++member) {
    const uint8_t* rec = globDir + kGlobRecordBytes * member;
    if (rec[0] == 0) break;
    const void* end = std::memchr(rec, 0, kGlobNameBytes);
    if (!end) hostFatal("bad glob '%s': member %d has no name terminator\n", glob, member);
    char name[kGlobNameBytes];
    std::memcpy(name, rec, static_cast<size_t>(static_cast<const uint8_t*>(end) - rec) + 1);
    uint32_t size = rd32(rec + kGlobNameBytes);
    if (std::strlen(name) >= static_cast<size_t>(kLumpNameChars))
      hostFatal("bad glob '%s': member name '%s' is too long\n", glob, name);
    if (size < kHeaderBytes || offset + size > fileSize)
      hostFatal("bad glob '%s': member '%s' runs past the end\n", glob, name);
    checkRoom(name);
    const char* registered = name;
    if (std::strcmp(name, "mossvane1.lmp") == 0) registered = "mossvale1.lmp";
    if (std::strcmp(name, "mossvane2.lmp") == 0) registered = "mossvale2.lmp";
    int padded = static_cast<int>((size + kSector - 1) / kSector * kSector);
    void* block = memAlloc(padded + kLumpBlockSlack, registered);
    file.read(block, padded, static_cast<int>(offset));
    offset += padded;
    applyBossRule(name);
    int soundBefore = soundGetFreeRam();
    int shrink = initLump(block, static_cast<int>(size), name);
    int kept = static_cast<int>(size) - shrink + kLumpBlockSlack;
    shrinkBlock(block, kept, name);
    noNewVags = 0;
    pushRecord(registered, block, 0, kept, soundBefore - soundGetFreeRam(), 1);
  }
  if (member == kGlobMaxMembers && globDir[kGlobRecordBytes * kGlobMaxMembers] != 0)
    hostFatal("bad glob '%s': directory has no end\n", glob);
}

void* lumpPartialLoad(const char* lump, const char* name) { return lumpPartialLoadFrom(lump, name, discFile(lump)); }

void* lumpPartialLoadFrom(const char* lump, const char* name, const LumpFileSource& file) {
  if (findWhole(lump) >= 0) return lumpFindResource(lump, name);
  for (int i = 0; i < nmLumps; ++i) {
    lumpRecord& r = lumps[i];
    if ((r.flags & kLumpPartial) && std::strcmp(r.name, lump) == 0 &&
        std::strcmp(static_cast<char*>(r.data), name) == 0)
      return bytes(r.data) + kLumpBlockSlack;
  }
  checkLumpName(lump);
  checkRoom(lump);
  int fileSize = 0;
  if (!file.size(&fileSize)) hostFatal("!!!!!!lump not found\n");
  uint8_t* block = static_cast<uint8_t*>(memAlloc(kLumpPartialBlock, lump));
  int first = fileSize < kPartialFirstRead ? fileSize : kPartialFirstRead;
  file.read(block, first, 0);
  if (first < kHeaderBytes) badLump(lump, "shorter than its header");
  int count = entryCount(block);
  if (count == 0) {
    memFree(block);
    return nullptr;
  }
  int64_t tableEnd = kHeaderBytes + int64_t{kEntryBytes} * count;
  if (tableEnd > first) badLump(lump, "entry table runs past the first read");
  int64_t headerEnd = (int64_t{lumpHeaderSize(block)} + kSector - 1) / kSector * kSector;
  if (headerEnd > kLumpPartialBlock) badLump(lump, "header larger than the partial-load buffer");
  if (headerEnd > fileSize) headerEnd = fileSize;
  if (headerEnd > kPartialFirstRead)
    file.read(block + kPartialFirstRead, static_cast<int>(headerEnd - kPartialFirstRead), kPartialFirstRead);
  int headerBytes = static_cast<int>(headerEnd > first ? headerEnd : first);
  if (!lumpInitNames(block, headerBytes)) badLump(lump, "entry names outside the header");
  int index = binarySearch(block, name);
  if (index < 0) {
    memFree(block);
    return nullptr;
  }
  uint32_t data = dataOffset(block, index), size = dataSize(block, index);
  if (size == 0) hostFatal("!!!!!!!!!! %s is fucked\n", name);
  if (data % kSector != 0) badLump(lump, "partly loaded resource does not start on a sector");
  if (uint64_t{data} + size > static_cast<uint64_t>(fileSize)) badLump(lump, "entry data outside the file");
  int padded = static_cast<int>((size + kSector - 1) / kSector * kSector);
  if (padded > kLumpPartialBlock - kLumpBlockSlack) badLump(lump, "resource larger than the partial-load buffer");
  if (std::strlen(name) >= static_cast<size_t>(kLumpBlockSlack)) badLump(lump, "resource name too long");
  file.read(block + kLumpBlockSlack, padded, static_cast<int>(data));
  // The header's names lay where the resource now is: the header block takes
  // the caller's copy of the (equal) name.
  std::memset(block, 0, kLumpBlockSlack);
  std::strcpy(reinterpret_cast<char*>(block), name);
  int back = initFile(reinterpret_cast<char*>(block), block + kLumpBlockSlack, padded);
  int kept = padded - back + kLumpBlockSlack;
  shrinkBlock(block, kept, lump);
  pushRecord(lump, block, kLumpPartial, kept, 0, 1);
  return block + kLumpBlockSlack;
}

int lumpAdd(void* image, const char* name, int size) {
  checkLumpName(name);
  checkRoom(name);
  int soundBefore = soundGetFreeRam();
  int shrink = initLump(image, size, name);
  pushRecord(name, image, 0, 0, soundBefore - soundGetFreeRam(), 0);
  return shrink;
}

void* lumpQuery(const char* lump) {
  int found = findWhole(lump);
  return found >= 0 ? lumps[found].data : nullptr;
}

void* lumpQueryResource(const char* lump, const char* name) {
  for (int i = 0; i < nmLumps; ++i) {
    lumpRecord& r = lumps[i];
    if (std::strcmp(r.name, lump) != 0) continue;
    if (!(r.flags & kLumpPartial)) return lumpFind(r.data, name).data;
    if (std::strcmp(static_cast<char*>(r.data), name) == 0) return bytes(r.data) + kLumpBlockSlack;
  }
  return nullptr;
}

void* lumpFindResource(const char* lump, const char* name) {
  void* image = nullptr;
  for (int i = 0; i < nmLumps && !image; ++i) {
    lumpRecord& r = lumps[i];
    if (std::strcmp(r.name, lump) != 0) continue;
    if (!(r.flags & kLumpPartial)) {
      image = r.data;
    } else if (std::strcmp(static_cast<char*>(r.data), name) == 0) {
      return bytes(r.data) + kLumpBlockSlack;
    }
  }
  if (!image) image = lumpLoad(lump);
  return lumpFind(image, name).data;
}

void lumpUnload(void* image) {
  int index = -1;
  for (int i = 0; i < nmLumps && index < 0; ++i)
    if (lumps[i].data == image) index = i;
  if (index < 0) return;
  lumpRecord& r = lumps[index];
  if (r.flags & kLumpPartial) {
    releaseResource(static_cast<char*>(r.data), bytes(r.data) + kLumpBlockSlack);
  } else {
    freeLump(r.data);
  }
  if (r.ownsBlock) memFree(r.data);
  for (int i = index; i + 1 < nmLumps; ++i) lumps[i] = lumps[i + 1];
  --nmLumps;
  std::memset(&lumps[nmLumps], 0, sizeof lumps[nmLumps]);
  // Resources resolved into the unloaded lump must not be handed out again.
  ++resourceFrame;
}

void lumpClear(int level) {
  discardable[0] = 0;
  soundClear(level);
  while (nmLumps > 0 && lumps[nmLumps - 1].lockLevel <= level) lumpUnload(lumps[nmLumps - 1].data);
  ++resourceFrame;
}

void lumpLock(int level) {
  for (int i = 0; i < nmLumps; ++i)
    if (lumps[i].lockLevel < level) lumps[i].lockLevel = level;
  soundLock(level);
}

void lumpSetDiscardable(const char* lump) {
  if (std::strcmp(lump, discardable) == 0) return;
  if (discardable[0]) {
    void* old = lumpQuery(discardable);
    if (old) lumpUnload(old);
  }
  std::strncpy(discardable, lump, sizeof discardable - 1);
  discardable[sizeof discardable - 1] = 0;
}

void lumpRename(const char* oldName, const char* newName) {
  checkLumpName(newName);
  for (int i = 0; i < nmLumps; ++i)
    if (std::strcmp(lumps[i].name, oldName) == 0) {
      std::memset(lumps[i].name, 0, sizeof lumps[i].name);
      std::strcpy(lumps[i].name, newName);
    }
}

lumpEntry lumpFind(void* image, const char* name) {
  if (!image) return lumpEntry{};
  int i = binarySearch(image, name);
  return i < 0 ? lumpEntry{} : resolved(image, i);
}

lumpEntry lumpFindByType(void* image, const char* extension, int n) {
  if (!image) return lumpEntry{};
  for (int i = 0; i < entryCount(image); ++i)
    if (std::strcmp(extensionOf(entryName(image, i)), extension) == 0 && n-- == 0) return resolved(image, i);
  return lumpEntry{};
}

lumpEntry lumpFindByPrefix(void* image, const char* prefix) {
  if (!image) return lumpEntry{};
  int count = entryCount(image);
  int low = 0, high = count - 1;
  while (low < high) {
    int mid = (low + high) >> 1;
    int cmp = mid < 0 ? 1 : mid > count - 1 ? -1 : std::strcmp(prefix, entryName(image, mid));
    if (cmp == 0) return resolved(image, mid);
    if (cmp < 0) {
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
  if (low < count && startsWith(entryName(image, low), prefix)) return resolved(image, low);
  if (low + 1 < count && startsWith(entryName(image, low + 1), prefix)) return resolved(image, low + 1);
  return lumpEntry{};
}

bool lumpInitNames(void* image, int size) {
  if (size < kHeaderBytes) return false;
  int count = entryCount(image);
  uint32_t tableEnd = kHeaderBytes + kEntryBytes * static_cast<uint32_t>(count);
  if (tableEnd > static_cast<uint32_t>(size)) return false;
  for (int i = 0; i < count; ++i) {
    uint32_t name = nameOffset(image, i);
    if (name < tableEnd || !nameWithin(image, name, static_cast<uint32_t>(size))) return false;
  }
  return true;
}

int lumpHeaderSize(void* image) {
  int count = entryCount(image);
  if (count == 0) return kHeaderBytes + kNameReach;
  return static_cast<int>(nameOffset(image, count - 1)) + kNameReach;
}

int lumpMemoryReport() {
  int total = 0;
  for (int i = 0; i < nmLumps; ++i) {
    const lumpRecord& r = lumps[i];
    if (r.flags & kLumpPartial) {
      hostPrintf("%s: \t%dk (partial:%s) ", r.name, r.size / 1024, static_cast<const char*>(r.data));
    } else {
      hostPrintf("%s: \t%dk ", r.name, r.size / 1024);
    }
    if (r.soundSize > 0) {
      hostPrintf("\t%dk sound\n", r.soundSize / 1024);
    } else {
      hostPrint("\n");
    }
    total += r.size;
  }
  hostPrintf("%dk of lumps\n", total / 1024);
  return total;
}

void lumpSitrepMemReport() {
  for (int i = 0; i < nmLumps; ++i) hostPrintf("sitlmpmem: %s\n", lumps[i].name);
}

// Kept for the callers that check or report lumps; the checks found nothing
// worth doing on a loaded lump.
void lumpCheck() {}
void lumpUnusedReport() {}

ResourceMap::ResourceMap(const char* lump, const char* name)
    : generation(-1), lumpName(lump), resourceName(name), resource(nullptr) {}

void* ResourceMap::get() {
  if (generation != resourceFrame) {
    resource = lumpFindResource(lumpName, resourceName);
    generation = resourceFrame;
  }
  return resource;
}
