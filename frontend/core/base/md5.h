// MD5 message digest (RFC 1321) over bytes fed in pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Base {

class MD5 {
 public:
  struct State {
    State();
    std::vector<uint32_t> state;    // chaining words A, B, C, D
    std::vector<uint32_t> count;    // message length in bits, low word first
    std::vector<uint8_t> buffer;    // the pending input block
  };

  MD5();
  explicit MD5(const std::string& s);

  void Init();
  void Update(char c);
  void Update(std::vector<char> v);
  void Update(std::vector<char> v, int length);
  // Takes the part of [offset, offset + length) that lies inside v.
  void Update(std::vector<char> v, int offset, int length);
  void Update(std::string s);
  // The 16-byte digest; the same again on later calls.
  std::vector<char> Final();
  std::string asHex();
  static std::string asHex(std::vector<char> bytes);

 private:
  static void Update(State& st, const uint8_t* data, size_t length);
  static void Transform(std::vector<uint32_t>& state, const uint8_t* block);
  static void Encode(uint8_t* out, const uint32_t* in, size_t length);
  static void Decode(uint32_t* out, const uint8_t* in, size_t length);
  static uint32_t rotate_left(uint32_t x, int n);
  static uint32_t uadd(uint32_t a, uint32_t b);
  static uint32_t uadd(uint32_t a, uint32_t b, uint32_t c);
  static uint32_t uadd(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  static void FF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac);
  static void GG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac);
  static void HH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac);
  static void II(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac);

  State m_running;
  State m_final;
  int m_notFinal = 1;
};

}  // namespace Base
