// Writes object-record blocks: the level's entity list "objects.ob" and, with
// save data, blocks as the game writes them when a level is left.
//
// Layout (little-endian): i16 record count, u16 flags (bit 0: records carry
// save data), i32 pool offset; the records; the string pool, padded with
// zeros to a multiple of 4. Record: i32 class-name offset (-1: none), i16
// length, i16 yaw, f32 x, y, z, i32 tag offsets and a 32-bit 0, then, in a
// block with save data, the save bytes from the next 8-aligned offset of the
// block, the record padded to a multiple of 4. Pool entries are {u8 length,
// characters, NUL}; offsets name the first character; equal strings are
// stored once, in the order of first use (class name, then tags, record by
// record).
#pragma once

#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

struct ObjectEntity {
  std::string className;  // empty: the record names no class
  float x = 0, y = 0, z = 0;
  int16_t yaw = 0;
  std::vector<std::string> tags;  // "key=value" texts
  Bytes saveData;                 // used only in a block with save data
};

// Throws WriterError for a string of 128 characters or more or one holding a
// NUL, more than 32,767 records, or a record longer than 32,767 bytes.
Bytes buildObjectBlock(const std::vector<ObjectEntity>& entities, bool withSaveData = false);

// A level's entity list from its text source: one entity a line, '#' starts
// a comment,
//
//   CLASS X Y Z YAW [KEY=VALUE ...]
//
// (a tag beginning "!!!", a tag a generated level derives, needs no value,
// and so does a first tag of numbers and commas, as a missile trap's "1,25");
//
// Throws WriterError naming the line for anything it does not read.
std::vector<ObjectEntity> parseEntitySource(const std::string& text);

}  // namespace toolwriters
