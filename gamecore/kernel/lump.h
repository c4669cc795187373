// Lump archives: every resource of the core lives in a ".lmp" file of named
// resources. A lump is loaded from the disc into one heap block, used in
// place, stripped of the other video region's resources, handed resource by
// resource to the initialiser of its type (its file extension), compacted,
// and kept on a stack of at most 128 records with lock levels.
//
// On this host an image keeps its 32-bit offsets: entries are resolved through
// lumpFind and friends (image + offset, checked when the lump was loaded), so
// an image may move and nothing in it is ever patched into a pointer.
#pragma once

#include <cstdint>

constexpr int kLumpMaxLoaded = 128;
constexpr int kLumpNameChars = 16;          // file name with its NUL
constexpr uint32_t kLumpPartial = 1;        // lumpRecord flag
constexpr int kLumpBlockSlack = 256;        // bytes kept beyond a lump's image
constexpr int kLumpPartialBlock = 1048576;  // the partial-load buffer

// One entry of an archive's table as the file holds it (little-endian).
struct lumpFileEntry {
  uint32_t nameOffset;
  uint32_t dataOffset;
  uint32_t size;
};
static_assert(sizeof(lumpFileEntry) == 12, "archive entries are 12 bytes");

// A resource of an image, resolved: its name, its data and its size in bytes.
// Empty (tests false) when there is no such resource.
struct lumpEntry {
  char* name = nullptr;
  void* data = nullptr;
  int32_t size = 0;
  explicit operator bool() const { return data != nullptr; }
};

struct lumpRecord {
  char name[kLumpNameChars];
  void* data;          // the image; for a partial lump its 256-byte header block
  uint32_t flags;      // kLumpPartial
  int32_t size;        // heap bytes kept (0 for lumpAdd)
  int32_t soundSize;   // sound memory its samples took
  int32_t lockLevel;   // survives lumpClear(level) for every level below this
  int32_t ownsBlock;   // 1: the lump layer frees the block on unload
};

extern lumpRecord lumps[kLumpMaxLoaded];
extern int nmLumps;
extern int resourceFrame;
extern int noNewVags;
extern char discardable[32];

// ---- resource types -----------------------------------------------------------
// Subsystems register what happens to a resource type when its lump loads and
// unloads. init returns how many bytes at the end of the resource it no longer
// needs; release undoes what init set up outside the lump; link runs for every
// entry of the type once the whole lump is initialised (animations resolve
// their sounds against the lump's samples). Any may be null. Registering a
// type again replaces it.
using LumpInitFn = int (*)(char* name, void* data, int size);
using LumpReleaseFn = void (*)(char* name, void* data);
using LumpLinkFn = void (*)(void* image, char* name, void* data, int size);
void lumpRegisterType(const char* extension, LumpInitFn init, LumpReleaseFn release,
                      LumpLinkFn link = nullptr);
// Registers at static-construction time: `static LumpTypeRegistration r("uni", ...);`
struct LumpTypeRegistration {
  LumpTypeRegistration(const char* extension, LumpInitFn init, LumpReleaseFn release,
                       LumpLinkFn link = nullptr) {
    lumpRegisterType(extension, init, release, link);
  }
};

// ---- finding and loading ------------------------------------------------------
void* lumpFindResource(const char* lump, const char* name);
void* lumpLoad(const char* lump);
void* lumpLoadAsync(const char* lump);
void lumpLoadGlob(const char* glob);
void* lumpPartialLoad(const char* lump, const char* name);
// Initialises an image already in memory (size bytes) and registers it
// unowned; returns the bytes initialisation gave back.
int lumpAdd(void* image, const char* name, int size);
void* lumpQuery(const char* lump);
// A resource that is in memory already, loaded with its whole lump or on its
// own (lumpPartialLoad); null otherwise. Never loads.
void* lumpQueryResource(const char* lump, const char* name);
void lumpUnload(void* image);
void lumpClear(int level);
void lumpLock(int level);
void lumpSetDiscardable(const char* lump);
void lumpRename(const char* oldName, const char* newName);

// ---- one image ----------------------------------------------------------------
lumpEntry lumpFind(void* image, const char* name);
lumpEntry lumpFindByType(void* image, const char* extension, int n);
lumpEntry lumpFindByPrefix(void* image, const char* prefix);
// Checks that the entry count and every name of a partly read image lie
// within its first size bytes; false when they do not.
bool lumpInitNames(void* image, int size);
int lumpHeaderSize(void* image);
// Region step, initialisation and compaction of an image of size bytes;
// returns the bytes freed at its end. A malformed image stops the system
// with a line naming lumpName.
int initLump(void* image, int size, const char* lumpName);
int initFile(char* name, void* data, int size);
void freeLump(void* image);

// The completion step of a lump load in flight, run by cdProcess once the
// load's completion byte is set; returns the new record, else null.
lumpRecord* lumpLoadComplete();

// ---- reports ------------------------------------------------------------------
int lumpMemoryReport();
void lumpSitrepMemReport();
void lumpCheck();
void lumpUnusedReport();

// One resource looked up once and again after every lumpClear.
class ResourceMap {
 public:
  ResourceMap(const char* lump, const char* name);
  void* get();
  template <class T>
  T* as() {
    return static_cast<T*>(get());
  }

  int generation;
  const char* lumpName;
  const char* resourceName;
  void* resource;
};
