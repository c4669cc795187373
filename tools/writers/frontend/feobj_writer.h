// Writers of the front end's object files ("FJBO") and their compressed
// containers ("CESF").
//
// ObjFileWriter builds a file in memory: begin() opens an object (nested up
// to ten deep), the value calls append little-endian values to the innermost
// object, end() closes it and fills in its body size and sub-object count.
// An object holds values or sub-objects, never both; the writer refuses the
// mix with WriterError, as it refuses an unclosed object at finish().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

class ObjFileWriter {
 public:
  explicit ObjFileWriter(uint32_t fileType = 0) : fileType_(fileType) {}

  ObjFileWriter& begin(uint16_t type, uint16_t version);
  // A top-level object that the header names as the file's directory.
  ObjFileWriter& beginDirectory(uint16_t type, uint16_t version);
  ObjFileWriter& end();

  ObjFileWriter& u8(uint8_t v);
  ObjFileWriter& i8(int8_t v) { return u8(static_cast<uint8_t>(v)); }
  ObjFileWriter& u16(uint16_t v);
  ObjFileWriter& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  ObjFileWriter& u32(uint32_t v);
  ObjFileWriter& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  ObjFileWriter& u64(uint64_t v);
  ObjFileWriter& i64(int64_t v) { return u64(static_cast<uint64_t>(v)); }
  ObjFileWriter& f32(float v);
  ObjFileWriter& f64(double v);
  ObjFileWriter& raw(const void* data, size_t n);
  // A 16-bit length and the bytes, no terminator.
  ObjFileWriter& str(const std::string& s);

  // Where the next object will start (from the start of the file).
  uint64_t offset() const { return out_.size(); }

  // The whole file: the 32-byte header and the objects.
  Bytes finish() const;
  // The objects without the file header, as the streaming loader reads one
  // object standing alone.
  Bytes objects() const;

  static constexpr int kHeaderBytes = 32;
  static constexpr int kObjectHeaderBytes = 12;
  static constexpr int kMaxDepth = 10;

 private:
  struct Open {
    size_t at;
    uint32_t subObjects;
    bool hasValues;
  };
  ObjFileWriter& value(const void* data, size_t n);

  uint32_t fileType_;
  uint32_t count_ = 0;
  uint64_t directory_ = ~0ull;
  Bytes out_ = Bytes(kHeaderBytes, 0);
  std::vector<Open> open_;
};

// Packs a file into a "CESF" container: blocks of blockBytes (the format's
// 262,144 unless a test wants smaller), each a zlib stream at level 9.
constexpr uint32_t kCsfBlockBytes = 262144;
Bytes csfContainer(const Bytes& file, uint32_t blockBytes = kCsfBlockBytes);

}  // namespace toolwriters
