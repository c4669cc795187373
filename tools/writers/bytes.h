// Little-endian byte building for the writers.
#pragma once

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace toolwriters {

using Bytes = std::vector<uint8_t>;

// A writer's refusal of input that would make a file the game cannot read.
struct WriterError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline void putU8(Bytes& out, uint8_t v) { out.push_back(v); }
inline void putU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void putU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putBytes(Bytes& out, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}
inline void putString(Bytes& out, const std::string& s) {  // with its NUL
  putBytes(out, s.data(), s.size());
  out.push_back(0);
}
inline void padTo(Bytes& out, size_t align) {
  while (out.size() % align) out.push_back(0);
}
inline void setU32(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t getU32(const Bytes& in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{in.at(at + i)} << (8 * i);
  return v;
}

// Lower-case hex of n bytes from `from` (all of the rest by default), for
// golden comparisons.
// The words of one line of a text source; '#' starts a comment.
inline std::vector<std::string> sourceWords(std::string line) {
  const size_t hash = line.find('#');
  if (hash != std::string::npos) line.erase(hash);
  std::istringstream words(line);
  std::vector<std::string> out;
  for (std::string word; words >> word;) out.push_back(word);
  return out;
}

inline std::string toHex(const Bytes& b, size_t from = 0, size_t n = std::string::npos) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = from; i < b.size() && i - from < n; ++i) {
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}

// Reads a whole host file; throws WriterError when it cannot.
Bytes readHostFile(const std::string& path);
// Writes a whole host file, creating its folder; throws WriterError when it cannot.
void writeHostFile(const std::string& path, const Bytes& data);

}  // namespace toolwriters
