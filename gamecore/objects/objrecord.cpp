#include "gamecore/objects/objrecord.h"

#include <cstring>
#include <functional>

#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "platform/log.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/save/save.h"

LightStartValues lightStart = {{32, 32, 32}, {68, 68, 68}, {0.0f, -1.0f, 1.0f}};

ObjectCreateFunction userCreateByNameFunction = nullptr;
ObjectFilterFunction userFilterFunction = nullptr;
char* poolStart = nullptr;
char* poolEnd = nullptr;
char* poolOffset = nullptr;

// "clearColor" stands in the table twice, as the level tools list it.
const char* const neverSave[kNeverSaveClasses] = {
    "Lantern",           "Torch",           "Firepot",         "Firepot2",
    "Fire",              "varnholtBomb",    "smokeBomb",       "mostree",
    "Line",              "Blocker",         "cdeyeball",       "customVars",
    "charAmbient_Light", "charDirectional_Light", "charDirectional_LightD", "clearColor",
    "clearColor",        "zzRoutepoint",
};

namespace {

constexpr int kRecordSlack = 512;           // a pass fails once its records reach size - 512
constexpr int kRecordBufferRoom = 65536;    // what a last record may run into beyond the limit
constexpr int kMaxRecordTables = 16;
constexpr int kClassNameChars = 512;

using namespace objbytes;

int alignUp(int v, int a) { return (v + a - 1) & ~(a - 1); }

// ---- the reader's view of a block ------------------------------------------------------

// Bounds of the block being read: every offset is checked against them.
struct BlockView {
  char* base;
  int size;
  int pool;  // offset of the string pool

  // The string at a pool offset, or null when the offset names none: it must
  // lie inside the pool and end with a NUL before the block's end.
  char* string(int32_t offset) const {
    if (offset < 1 || offset >= size - pool) return nullptr;
    char* s = base + pool + offset;
    return std::memchr(s, 0, static_cast<size_t>(size - pool - offset)) ? s : nullptr;
  }
};

// One record's place and its tag count, as the checks found them.
struct RecordPlace {
  int start;
  int length;
  int tags;
};

// Checks the whole block before anything is created from it; returns the
// number of tag slots (tags plus a terminator per record) or -1 after a line
// saying what is wrong.
int checkBlock(const BlockView& v, int count, bool saveData) {
  if (count < 0) {
    hostPrintf("object block: bad record count %d\n", count);
    return -1;
  }
  int at = kObjectBlockHeaderBytes, slots = 0;
  for (int i = 0; i < count; ++i) {
    if (at + kObjectRecordHeaderBytes + 4 > v.pool) {
      hostPrintf("object block: record %d lies past the records\n", i);
      return -1;
    }
    int length = readI16(v.base + at + 4);
    if (length < kObjectRecordHeaderBytes + 4 || length % 4 != 0 || at + length > v.pool) {
      hostPrintf("object block: record %d has a bad length %d\n", i, length);
      return -1;
    }
    int32_t name = readI32(v.base + at);
    if (name >= 0 && !v.string(name)) {
      hostPrintf("object block: record %d names its class outside the pool\n", i);
      return -1;
    }
    int n = 0;
    bool ended = false;
    for (int t = at + kObjectRecordHeaderBytes; t + 4 <= at + length; t += 4) {
      int32_t tag = readI32(v.base + t);
      if (tag == 0) {
        ended = true;
        break;
      }
      if (tag > 0 && !v.string(tag)) {
        hostPrintf("object block: record %d has tag %d outside the pool\n", i, n);
        return -1;
      }
      ++n;
    }
    if (!ended) {
      hostPrintf("object block: record %d has no end to its tags\n", i);
      return -1;
    }
    if (saveData && ((at + 4 * n + 31) & ~7) > at + length) {
      hostPrintf("object block: record %d is too short for its save data\n", i);
      return -1;
    }
    slots += n + 1;
    at += length;
  }
  return slots;
}

// ---- the side tables of tag pointers --------------------------------------------------

struct RecordTable {
  const char* block;
  int size;
  int slots;
  char** pointers;
};
RecordTable recordTables[kMaxRecordTables];
int recordTableCount = 0;
BlockView reading = {nullptr, 0, 0};  // the block whose pool poolOffset names

// The table for the block, reused when the same block is read again so that
// its objects get the same tag addresses; null when no table is left.
char** tableFor(const char* block, int size, int slots) {
  if (slots == 0) return nullptr;
  for (int i = 0; i < recordTableCount; ++i) {
    RecordTable& t = recordTables[i];
    if (t.block == block && t.size == size && t.slots == slots) return t.pointers;
  }
  if (recordTableCount == kMaxRecordTables) return nullptr;
  RecordTable& t = recordTables[recordTableCount++];
  t = RecordTable{block, size, slots,
                  static_cast<char**>(memAlloc(static_cast<int>(sizeof(char*)) * slots, "objrecord tags"))};
  return t.pointers;
}

// ---- the writer's pool ----------------------------------------------------------------

alignas(8) char recordBuffer[kObjectRecordBufferBytes + kRecordBufferRoom];
alignas(8) char poolBuffer[kObjectPoolBufferBytes];
char* poolLimit = nullptr;  // appending stops here
bool poolOverflow = false;  // an add found no room, or a string too long for the pool

void openPool() {
  poolStart = poolEnd = poolBuffer;
  poolLimit = poolBuffer + kObjectPoolBufferBytes;
  poolOverflow = false;
}

void closePool() { poolStart = poolEnd = poolLimit = nullptr; }

int addToPool(const char* s) {
  if (!poolStart || !s) return 0;
  size_t n = std::strlen(s);
  for (char* e = poolStart; e + 2 <= poolEnd;) {
    size_t len = static_cast<uint8_t>(e[0]);
    if (e + len + 2 > poolEnd) break;
    if (len == n && std::memcmp(e + 1, s, n) == 0) return static_cast<int>(e + 1 - poolStart);
    e += len + 2;
  }
  if (n > kObjectPoolStringMax || poolEnd + n + 2 > poolLimit) {
    poolOverflow = true;
    return 0;
  }
  poolEnd[0] = static_cast<char>(n);
  std::memcpy(poolEnd + 1, s, n + 1);
  int offset = static_cast<int>(poolEnd + 1 - poolStart);
  poolEnd += n + 2;
  return offset;
}

bool isDisposable(const GameObject* o) { return o->flags & (kObjDisposable | kObjSaveDisposable); }

bool sameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (objectFoldLower(*a) != objectFoldLower(*b)) return false;
  return *a == *b;
}

}  // namespace

// ---- installation ------------------------------------------------------------------------

void objectSetCreateByNameFunction(ObjectCreateFunction fn) { userCreateByNameFunction = fn; }
void objectSetFilterFunction(ObjectFilterFunction fn) { userFilterFunction = fn; }

void gameobjInit() {
  objectSetCreateByNameFunction(createByName);
  objectSetFilterFunction(neverSaveAlwaysLoadFromLump);
}

int neverSaveAlwaysLoadFromLump(char* name) {
  if (!name) return 0;
  for (const char* entry : neverSave)
    if (sameIgnoringCase(name, entry)) return 1;
  return 0;
}

GameObject* objectCreateByName(char* name, Point3 pos, short yaw, char** tags) {
  if (!userCreateByNameFunction) return nullptr;
  GameObject* o = userCreateByNameFunction(name, pos, yaw, tags);
  if (o) o->className = name;
  return o;
}

// ---- reading -------------------------------------------------------------------------------

namespace {

// Checks a block and hands each record, its tags resolved, to visit (with
// the record's offset and tag count); -1 when the block fails its checks.
int readRecords(char* block, int size,
                const std::function<void(int at, int tagCount, char* name, Point3 pos, short yaw, char** tags)>& visit,
                bool* withSaveData) {
  if (!block || size < kObjectBlockHeaderBytes) {
    hostPrintf("object block: %d bytes is too short\n", size);
    return -1;
  }
  int count = readI16(block);
  uint16_t flags = static_cast<uint16_t>(readI16(block + 2));
  int32_t pool = readI32(block + 4);
  if (pool < kObjectBlockHeaderBytes || pool > size) {
    hostPrintf("object block: pool offset %d outside its %d bytes\n", pool, size);
    return -1;
  }
  BlockView view{block, size, pool};
  bool saveData = flags & kObjectBlockHasSaveData;
  int slots = checkBlock(view, count, saveData);
  if (slots < 0) return -1;
  char** table = tableFor(block, size, slots);
  if (!table && slots > 0) {
    hostPrintf("object block: more than %d blocks read in one level\n", kMaxRecordTables);
    return -1;
  }
  writeI16(block + 2, static_cast<int16_t>(flags | kObjectBlockRead));
  poolOffset = block + pool;
  reading = view;

  // Every record's tags are resolved, passed over or not, so that a block
  // read filtered can be read again unfiltered.
  int at = kObjectBlockHeaderBytes;
  char** slot = table;
  for (int i = 0; i < count; ++i) {
    int length = readI16(block + at + 4);
    int32_t nameOffset = readI32(block + at);
    char* name = nameOffset < 0 ? nullptr : view.string(nameOffset);
    char** tags = slot;
    int n = 0;
    for (int t = at + kObjectRecordHeaderBytes;; t += 4, ++n) {
      int32_t tag = readI32(block + t);
      if (tag == 0) break;
      *slot++ = tag < 0 ? nullptr : view.string(tag);
    }
    *slot++ = nullptr;

    visit(at, n, name, Point3{readF32(block + at + 8), readF32(block + at + 12), readF32(block + at + 16)},
          readI16(block + at + 6), tags);
    at += length;
  }
  if (withSaveData) *withSaveData = saveData;
  return at;
}

}  // namespace

int objectVisitRecords(char* block, int size, const std::function<void(char*, Point3, short, char**)>& visit) {
  return readRecords(
      block, size, [&](int, int, char* name, Point3 pos, short yaw, char** tags) { visit(name, pos, yaw, tags); },
      nullptr);
}

int objectPutSaveData(char* block, int filtered, int size) {
  lightStart = LightStartValues{{32, 32, 32}, {68, 68, 68}, {0.0f, -1.0f, 1.0f}};
  int index = 0;
  bool saveData = false;
  const int end = readRecords(
      block, size,
      [&](int at, int n, char* name, Point3 pos, short yaw, char** tags) {
        const int i = index++;
        bool wanted = !filtered || (userFilterFunction && userFilterFunction(name));
        if (!wanted || !userCreateByNameFunction) return;
        GameObject* o = objectCreateByName(name, pos, yaw, tags);
        if (o && (readI16(block + 2) & kObjectBlockHasSaveData)) {
          // The load reads only what the record holds; a class that needs
          // more than that is not made half-loaded.
          int length = readI16(block + at + 4);
          int data = (at + 4 * n + 31) & ~7;
          int stored = at + length - data;
          int used = o->msg_load(block + data, stored);
          if (used < 0 || used > stored) {
            hostPrintf("object block: record %d (%s) holds %d bytes of save data, too few for its class: not made\n",
                       i, name ? name : "?", stored);
            delete o;
          }
        }
      },
      &saveData);
  if (end < 0) return -1;
  objectProcessDeleteList();
  return end;
}

char* objectSaveGetFromStringPool(int offset) {
  if (offset < 0 || !reading.base) return nullptr;
  return reading.string(offset);
}

// ---- writing -------------------------------------------------------------------------------

int objectSaveAddToStringPool(const char* s) { return addToPool(s); }

int objGet(GameObject* o, char* rec) {
  char name[kClassNameChars];
  const char* source = o->className ? o->className : objectClassName(o);
  size_t n = std::strcspn(source, ";,");
  if (n > kClassNameChars - 1) n = kClassNameChars - 1;
  std::memcpy(name, source, n);
  name[n] = 0;
  writeI32(rec, addToPool(name));
  writeI16(rec + 6, o->yaw);
  writeF32(rec + 8, o->pos.x);
  writeF32(rec + 12, o->pos.y);
  writeF32(rec + 16, o->pos.z);
  int tags = 0;
  for (char** t = o->tags; t && *t; ++t, ++tags) writeI32(rec + kObjectRecordHeaderBytes + 4 * tags, addToPool(*t));
  writeI32(rec + kObjectRecordHeaderBytes + 4 * tags, 0);
  int at = static_cast<int>(rec - recordBuffer);
  int data = (at + 4 * tags + 31) & ~7;
  int used = o->msg_save(recordBuffer + data);
  int end = alignUp(data + used, 4);
  if (used < 0 || end > static_cast<int>(sizeof recordBuffer) || end - at > INT16_MAX)
    hostFatal("object record of %s overflows the save buffer (%d bytes)\n", name, used);
  // The gap up to the save data is zeroed so that written blocks are the same every time.
  std::memset(rec + kObjectRecordHeaderBytes + 4 * tags + 4, 0,
              static_cast<size_t>(data - (at + kObjectRecordHeaderBytes + 4 * tags + 4)));
  std::memset(recordBuffer + data + used, 0, static_cast<size_t>(end - data - used));
  writeI16(rec + 4, static_cast<int16_t>(end - at));
  return end - at;
}

int getDataForAllObjects(char* buf, int size, int* count, int pass, int* disposable, int* skipped) {
  int written = 0, number = 0;
  bool failed = false;
  auto visit = [&](ListHead* list) {
    for (ListSafeIterator it(list, 0); it.current(); it.next()) {
      GameObject* o = static_cast<GameObject*>(it.current()->object);
      if (o->flags & kObjNeverSaved) continue;
      if (userFilterFunction && userFilterFunction(const_cast<char*>(o->className))) continue;
      bool write = true;
      if (isDisposable(o)) {
        ++number;
        if (pass >= 1)
          write = number % (pass + 1) == 0 || ((o->flags & kObjSaveDisposable) && pass == 1);
      }
      // After a failure the walk only counts what may be dropped.
      if (failed) continue;
      if (!write) {
        ++*skipped;
        continue;
      }
      written += objGet(o, buf + written);
      ++*count;
      if (written >= size - kRecordSlack) failed = true;
    }
  };
  for (auto& row : objectGrid)
    for (ListHead& cell : row) visit(&cell);
  for (auto& row : ghostObjectGrid)
    for (ListHead& cell : row) visit(&cell);
  visit(objectOffGridList());
  *disposable = number;
  return failed ? -1 : written;
}

int objectGetSaveData(char* out, int maxSize) {
  for (int pass = 0;; ++pass) {
    openPool();
    int count = 0, disposable = 0, skipped = 0;
    int records = getDataForAllObjects(recordBuffer, kObjectRecordBufferBytes, &count, pass, &disposable, &skipped);
    if (poolOverflow) {
      closePool();
      return -2;
    }
    // Once a pass has dropped every disposable object, thinning can do no
    // more: a failed pass then ends the attempt.
    if (records < 0) {
      if (pass >= disposable) {
        closePool();
        return -1;
      }
      continue;
    }
    int pool = static_cast<int>(poolEnd - poolStart);
    if (records > kObjectRecordBufferBytes || pool >= kObjectPoolLimit) {
      closePool();
      return -2;
    }
    int total = alignUp(records + pool + kObjectBlockHeaderBytes, 4);
    if (total <= maxSize) {
      if (disposable != 0 && pass >= disposable) {
        closePool();
        return -1;
      }
      std::memcpy(out + kObjectBlockHeaderBytes, recordBuffer, static_cast<size_t>(records));
      char* copied = out + kObjectBlockHeaderBytes + records;
      std::memcpy(copied, poolStart, static_cast<size_t>(pool));
      std::memset(copied + pool, 0, static_cast<size_t>(total - (kObjectBlockHeaderBytes + records + pool)));
      writeI16(out, static_cast<int16_t>(count));
      writeI16(out + 2, static_cast<int16_t>(kObjectBlockHasSaveData));
      writeI32(out + 4, kObjectBlockHeaderBytes + records);
      poolStart = copied;
      poolEnd = poolLimit = out + total;
      return total;
    }
    if (disposable < pass) {
      closePool();
      return -1;
    }
  }
}

// ---- side tables ---------------------------------------------------------------------------

void objectReleaseRecordTables() {
  for (int i = 0; i < recordTableCount; ++i) memFree(recordTables[i].pointers);
  recordTableCount = 0;
  poolOffset = nullptr;
  reading = BlockView{nullptr, 0, 0};
}

void objectForgetRecordTables() {
  recordTableCount = 0;
  poolOffset = nullptr;
  reading = BlockView{nullptr, 0, 0};
}
