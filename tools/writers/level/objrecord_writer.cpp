/*
 * Turns entity lists into binary object blocks, and reads such lists from text. Records go
 * straight into the output while their strings collect in a separate pool, which is appended at
 * the end, when its offset can be stored in the block's header. The parser yields the same entity
 * structure the builder takes, without save data.
 */
#include "tools/writers/level/objrecord_writer.h"

#include <cstring>
#include <map>
#include <sstream>

namespace toolwriters {

namespace {

constexpr size_t kStringMax = 127;

class Pool {
 public:
  // Offsets count from the pool's start and skip the length byte: a first string "DOOR" gets
  // offset 1 and, with its length and NUL, fills 6 bytes, so the next new string gets 7.
  int32_t add(const std::string& s) {
    if (s.size() > kStringMax) throw WriterError("object block: string longer than 127 characters: " + s);
    if (s.find('\0') != std::string::npos) throw WriterError("object block: string holds a NUL");
    auto it = offsets_.find(s);
    if (it != offsets_.end()) return it->second;
    int32_t offset = static_cast<int32_t>(bytes_.size()) + 1;
    putU8(bytes_, static_cast<uint8_t>(s.size()));
    putString(bytes_, s);
    offsets_.emplace(s, offset);
    return offset;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::map<std::string, int32_t> offsets_;
};

void putF32(Bytes& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  putU32(out, bits);
}

}  // namespace

Bytes buildObjectBlock(const std::vector<ObjectEntity>& entities, bool withSaveData) {
  if (entities.size() > 32767) throw WriterError("object block: more than 32,767 records");
  Pool pool;
  Bytes out;
  putU16(out, static_cast<uint16_t>(entities.size()));
  putU16(out, withSaveData ? 1 : 0);
  putU32(out, 0);  // the pool offset, once the records are known
  for (const ObjectEntity& e : entities) {
    size_t start = out.size();
    putU32(out, e.className.empty() ? 0xFFFFFFFFu : static_cast<uint32_t>(pool.add(e.className)));
    // Patched at bytes 4 and 5 of the record once its tags, save data and padding are in.
    putU16(out, 0);  // the length, below
    putU16(out, static_cast<uint16_t>(e.yaw));
    putF32(out, e.x);
    putF32(out, e.y);
    putF32(out, e.z);
    for (const std::string& t : e.tags) putU32(out, static_cast<uint32_t>(pool.add(t)));
    // Zero can end the tag list because the smallest offset the pool hands out is 1.
    putU32(out, 0);
    if (withSaveData) {
      padTo(out, 8);
      putBytes(out, e.saveData.data(), e.saveData.size());
      padTo(out, 4);
    }
    size_t length = out.size() - start;
    if (length > 32767) throw WriterError("object block: record of " + e.className + " longer than 32,767 bytes");
    out[start + 4] = static_cast<uint8_t>(length);
    out[start + 5] = static_cast<uint8_t>(length >> 8);
  }
  setU32(out, 4, static_cast<uint32_t>(out.size()));
  putBytes(out, pool.bytes().data(), pool.bytes().size());
  padTo(out, 4);
  return out;
}

std::vector<ObjectEntity> parseEntitySource(const std::string& text) {
  std::vector<ObjectEntity> out;
  std::istringstream in(text);
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    ObjectEntity e;
    if (!(words >> e.className)) continue;
    int yaw = 0;
    // The yaw is read as an int and checked before narrowing, so 40000 is refused instead of
    // wrapping to a negative angle.
    if (!(words >> e.x >> e.y >> e.z >> yaw) || yaw < -32768 || yaw > 32767)
      throw WriterError("entity line " + std::to_string(lineNo) + ": a class, x, y, z and a yaw");
    e.yaw = static_cast<int16_t>(yaw);
    for (std::string tag; words >> tag;) {
      // Derived tags and a leading row of numbers (a missile trap's "1,25")
      // need no value.
      const bool numbers = !tag.empty() && tag.find_first_not_of("0123456789,-") == std::string::npos;
      // A bare number row passes only while the entity has no tags yet: "1,25" is accepted first
      // but refused after "a=b".
      if (tag.find('=') == std::string::npos && tag.rfind("!!!", 0) != 0 && !(numbers && e.tags.empty()))
        throw WriterError("entity line " + std::to_string(lineNo) + ": tag '" + tag + "' has no '='");
      e.tags.push_back(tag);
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace toolwriters
