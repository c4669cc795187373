/*
 * Builds object files in memory and packs finished files into compressed containers. out_ starts
 * with room for the file header, so its size is also the file offset of the next object. begin()
 * pushes an entry on open_ and writes an object header with blanks, which end() fills in once the
 * body is known. finish() writes the file header into a copy, so objects can still be added
 * afterwards; csfContainer() takes such bytes as its input.
 */
#include "tools/writers/frontend/feobj_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace toolwriters {

namespace {

void putU64(Bytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Both checks come before anything is written, so a refused call leaves the writer unchanged. Body
// size and sub-object count stay 0 until end().
ObjFileWriter& ObjFileWriter::begin(uint16_t type, uint16_t version) {
  if (open_.size() >= kMaxDepth) throw WriterError("object file: more than ten levels");
  if (!open_.empty() && open_.back().hasValues) {
    throw WriterError("object file: an object with values cannot take sub-objects");
  }
  open_.push_back(Open{out_.size(), 0, false});
  putU16(out_, type);
  putU16(out_, version);
  putU32(out_, 0);
  putU32(out_, 0);
  return *this;
}

ObjFileWriter& ObjFileWriter::beginDirectory(uint16_t type, uint16_t version) {
  if (!open_.empty()) throw WriterError("object file: the directory is a top-level object");
  // Taken before begin() appends the header, so it is the object's own start. A second directory
  // replaces the first.
  directory_ = out_.size();
  return begin(type, version);
}

ObjFileWriter& ObjFileWriter::end() {
  if (open_.empty()) throw WriterError("object file: end without begin");
  Open o = open_.back();
  open_.pop_back();
  // The body leaves out the object's own header but includes those of its sub-objects: a parent
  // whose one child holds a u32 has a body of 12 + 4 = 16.
  uint64_t body = out_.size() - o.at - kObjectHeaderBytes;
  if (body > 0xFFFFFFFFull - kObjectHeaderBytes) throw WriterError("object file: object too large");
  setU32(out_, o.at + 4, static_cast<uint32_t>(body));
  setU32(out_, o.at + 8, o.subObjects);
  if (open_.empty()) {
    ++count_;
  } else {
    ++open_.back().subObjects;
  }
  return *this;
}

// Every value call ends here. Even a raw() of zero bytes marks the object as holding values, which
// bars sub-objects.
ObjFileWriter& ObjFileWriter::value(const void* data, size_t n) {
  if (open_.empty()) throw WriterError("object file: a value outside any object");
  if (open_.back().subObjects > 0) {
    throw WriterError("object file: an object with sub-objects cannot take values");
  }
  open_.back().hasValues = true;
  putBytes(out_, data, n);
  return *this;
}

ObjFileWriter& ObjFileWriter::u8(uint8_t v) { return value(&v, 1); }

ObjFileWriter& ObjFileWriter::u16(uint16_t v) {
  Bytes b;
  putU16(b, v);
  return value(b.data(), b.size());
}

ObjFileWriter& ObjFileWriter::u32(uint32_t v) {
  Bytes b;
  putU32(b, v);
  return value(b.data(), b.size());
}

ObjFileWriter& ObjFileWriter::u64(uint64_t v) {
  Bytes b;
  putU64(b, v);
  return value(b.data(), b.size());
}

ObjFileWriter& ObjFileWriter::f32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return u32(bits);
}

ObjFileWriter& ObjFileWriter::f64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return u64(bits);
}

ObjFileWriter& ObjFileWriter::raw(const void* data, size_t n) { return value(data, n); }

ObjFileWriter& ObjFileWriter::str(const std::string& s) {
  if (s.size() > 0xFFFF) throw WriterError("object file: string longer than 65,535 bytes");
  Bytes b;
  putU16(b, static_cast<uint16_t>(s.size()));
  putBytes(b, s.data(), s.size());
  return value(b.data(), b.size());
}

Bytes ObjFileWriter::finish() const {
  if (!open_.empty()) throw WriterError("object file: an object is still open");
  Bytes file = out_;
  Bytes head;
  putBytes(head, "FJBO", 4);
  putU32(head, count_);
  putU32(head, fileType_);
  putU32(head, 0);
  putU64(head, kHeaderBytes);
  putU64(head, directory_);
  std::memcpy(file.data(), head.data(), kHeaderBytes);
  return file;
}

Bytes ObjFileWriter::objects() const {
  if (!open_.empty()) throw WriterError("object file: an object is still open");
  return Bytes(out_.begin() + kHeaderBytes, out_.end());
}

Bytes csfContainer(const Bytes& file, uint32_t blockBytes) {
  if (blockBytes == 0) throw WriterError("container: zero block size");
  Bytes blocks;
  uint32_t count = 0, largest = 0;
  uint64_t compressedTotal = 0;
  // The last block may be short: 600,000 bytes at the default size give two blocks of 262,144 and
  // one of 75,712. An empty file gives no blocks, only the header.
  for (size_t at = 0; at < file.size(); at += blockBytes) {
    uint32_t u = static_cast<uint32_t>(std::min<size_t>(blockBytes, file.size() - at));
    uLongf c = compressBound(u);
    Bytes packed(c);
    if (compress2(packed.data(), &c, file.data() + at, u, 9) != Z_OK) {
      throw WriterError("container: zlib refused a block");
    }
    putU32(blocks, static_cast<uint32_t>(c));
    putU32(blocks, u);
    putBytes(blocks, packed.data(), c);
    ++count;
    // Counts the zlib data alone, without the two size words in front of each block.
    compressedTotal += c;
    if (c > largest) largest = static_cast<uint32_t>(c);
  }
  Bytes out;
  putBytes(out, "CESF", 4);
  putU32(out, count);
  putU64(out, compressedTotal);
  putU64(out, file.size());
  putU64(out, 40);
  putU32(out, largest);
  putU32(out, 0);
  putBytes(out, blocks.data(), blocks.size());
  return out;
}

}  // namespace toolwriters
