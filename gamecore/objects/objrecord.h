// Object-record blocks: how a level's objects travel. The level lump's
// "objects.ob" is one (one record per placed entity: class name, position,
// yaw, tags); when the players leave a level the manager writes its living
// objects into a block of the same layout with each object's own state
// appended, and entering the level again recreates them from it.
//
// Block (little-endian): i16 record count, u16 flags (bit 0: every record
// carries its object's save data; bit 1: the block has been read), i32 offset
// of the string pool from the block start, the records, the pool. Record:
// i32 class-name offset into the pool (negative: none), i16 record length
// (to the next record, a multiple of 4), i16 yaw, f32 x, y, z, the tags as
// i32 pool offsets (negative: null) ended by a 32-bit 0, and, when the block
// carries save data, the object's own bytes from the first 8-aligned offset
// (counted from the block start) at or after the end of the tags. Pool
// entries are {u8 length, the characters, NUL}; an offset names the first
// character, so 0 never names a string.
//
// On this host a tag field is never overwritten with an address: the reader
// keeps the tag pointers of a block in a side table beside it (one per block,
// reused when the same block is read again), and the objects it creates point
// into that table and into the block's pool. Both must stay unchanged while
// those objects live; the side tables go with objectClear.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "gamecore/kernel/emath.h"
#include "gamecore/objects/gameobj.h"

constexpr int kObjectBlockHeaderBytes = 8;
constexpr int kObjectRecordHeaderBytes = 20;
constexpr uint16_t kObjectBlockHasSaveData = 1;
constexpr uint16_t kObjectBlockRead = 2;
constexpr int kObjectRecordBufferBytes = 52000;
constexpr int kObjectPoolBufferBytes = 5008;
constexpr int kObjectPoolLimit = 5000;
constexpr int kObjectPoolStringMax = 127;  // the pool's length byte is read as signed
constexpr int kNeverSaveClasses = 18;

// The fixed part of a block and of a record as they lie in the file; every
// read goes through the bounded accessors of objrecord.cpp.
struct ObjectBlockHeader {
  int16_t count;
  uint16_t flags;
  int32_t poolOffset;
};
static_assert(sizeof(ObjectBlockHeader) == kObjectBlockHeaderBytes);

struct ObjectRecordHeader {
  int32_t className;
  int16_t length;
  int16_t yaw;
  float x, y, z;
};
static_assert(sizeof(ObjectRecordHeader) == kObjectRecordHeaderBytes);

// The level's character lighting, handed to the scene lights once the
// level's objects are built; the light marker entities set it.
struct LightStartValues {
  int32_t ambient[3];
  int32_t directional[3];
  Point3 direction;
};
extern LightStartValues lightStart;

using ObjectCreateFunction = GameObject* (*)(char* name, Point3 pos, short yaw, char** tags);
using ObjectFilterFunction = int (*)(char* name);

extern ObjectCreateFunction userCreateByNameFunction;  // null until installed
extern ObjectFilterFunction userFilterFunction;
// The pool being written (both null when none is open) and the pool of the
// block being read.
extern char* poolStart;
extern char* poolEnd;
extern char* poolOffset;
extern const char* const neverSave[kNeverSaveClasses];

void objectSetCreateByNameFunction(ObjectCreateFunction fn);
void objectSetFilterFunction(ObjectFilterFunction fn);
// Installs the entity factory and the never-saved filter; once at start-up.
void gameobjInit();
// 1 when the name is a class that is never saved (ignoring case), else 0.
int neverSaveAlwaysLoadFromLump(char* name);
// The factory's object with its className set to name; null when none.
GameObject* objectCreateByName(char* name, Point3 pos, short yaw, char** tags);

// Creates the objects of a block of size bytes; with filtered set only the
// classes the filter accepts. Returns the offset of the end of the last
// record, or -1 when the block fails its checks (a line says why and nothing
// is created).
int objectPutSaveData(char* block, int filtered, int size);
// Hands each record of a block, checked and its tags resolved as
// objectPutSaveData reads them, to visit (class name, place, yaw, tags) and
// creates nothing; -1 when the block fails its checks.
int objectVisitRecords(char* block, int size, const std::function<void(char*, Point3, short, char**)>& visit);

// Writes the level's block into out; its size (a multiple of 4, at most
// maxSize), -1 when it cannot be fitted without dropping every disposable
// object, -2 when the pool or the records exceed their limits. Nothing is
// written into out on failure.
int objectGetSaveData(char* out, int maxSize);
// One writer pass into buf of size bytes; the bytes of records written, or -1
// when they reach size - 512.
int getDataForAllObjects(char* buf, int size, int* count, int pass, int* disposable, int* skipped);
// Writes one record of o at rec (an 8-aligned offset from the record
// buffer's start); returns its length.
int objGet(GameObject* o, char* rec);

// Little-endian fields of object records and save data.
namespace objbytes {
inline int32_t readI32(const void* at) {
  const uint8_t* b = static_cast<const uint8_t*>(at);
  return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}
inline int16_t readI16(const void* at) {
  const uint8_t* b = static_cast<const uint8_t*>(at);
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | b[1] << 8));
}
inline float readF32(const void* at) {
  uint32_t bits = static_cast<uint32_t>(readI32(at));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline void writeI32(void* at, int32_t v) {
  uint8_t* b = static_cast<uint8_t*>(at);
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
}
// The low 16 bits of v.
inline void writeI16(void* at, int32_t v) {
  uint8_t* b = static_cast<uint8_t*>(at);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
inline void writeF32(void* at, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  writeI32(at, static_cast<int32_t>(bits));
}
}  // namespace objbytes

// For msg_save: the pool offset of s in the pool being written; 0 when no
// pool is open, s is null or the pool has no room for it.
int objectSaveAddToStringPool(const char* s);
// For msg_load: the string at offset in the pool of the block being read;
// null for a negative offset or one that names no string of the pool.
char* objectSaveGetFromStringPool(int offset);

// Frees the reader's side tables (objectClear) or forgets them with a
// rebuilt heap (objectInit).
void objectReleaseRecordTables();
void objectForgetRecordTables();
