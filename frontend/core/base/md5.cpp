/*
 * Computes the MD5 digest of a message that arrives in pieces of any size. The public Update
 * overloads hand their bytes to the private one, which keeps a bit count and a partial 64-byte
 * block in m_running and runs Transform on each block that fills. Final appends the padding and
 * length once, keeps the outcome in m_final and returns it from there on later calls. Init must
 * come between one message's Final and the next message's first Update.
 */
#include "frontend/core/base/md5.h"

#include <algorithm>

namespace Base {

namespace {

// 0x80 then zeros: the padding that ends every message.
const uint8_t kPadding[64] = {0x80};

}  // namespace

// The buffer gets its full 64 bytes here because Update copies into it through iterators and never
// grows it.
MD5::State::State()
    : state{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u}, count{0, 0}, buffer(64, 0) {}

MD5::MD5() { Init(); }

MD5::MD5(const std::string& s) {
  Init();
  Update(s);
}

void MD5::Init() {
  m_running = State();
  m_final = State();
  m_notFinal = 1;
}

void MD5::Update(char c) {
  uint8_t b = static_cast<uint8_t>(c);
  Update(m_running, &b, 1);
}

void MD5::Update(std::vector<char> v) { Update(v, 0, static_cast<int>(v.size())); }

void MD5::Update(std::vector<char> v, int length) { Update(v, 0, length); }

void MD5::Update(std::vector<char> v, int offset, int length) {
  long long from = std::max(0, offset);
  // The end is worked out in 64 bits so that offset + length cannot overflow an int. With 10
  // bytes, offset 8 and length 5 give 8 to 10; offset -2 and length 5 give 0 to 3.
  long long to = std::min<long long>(static_cast<long long>(offset) + std::max(0, length),
                                     static_cast<long long>(v.size()));
  if (to <= from) return;
  Update(m_running, reinterpret_cast<const uint8_t*>(v.data()) + from,
         static_cast<size_t>(to - from));
}

void MD5::Update(std::string s) {
  Update(m_running, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

void MD5::Update(State& st, const uint8_t* data, size_t length) {
  // The bit count also tells how full the buffer is: after 480 bits, index is 60.
  size_t index = (st.count[0] >> 3) & 0x3F;
  uint64_t bits = (static_cast<uint64_t>(st.count[1]) << 32 | st.count[0]) +
                  (static_cast<uint64_t>(length) << 3);
  st.count[0] = static_cast<uint32_t>(bits);
  st.count[1] = static_cast<uint32_t>(bits >> 32);

  // With 60 bytes pending and 10 arriving, 4 complete the block and the other 6 start the next one
  // at index 0.
  size_t partLen = 64 - index;
  size_t i = 0;
  if (length >= partLen) {
    std::copy(data, data + partLen, st.buffer.begin() + static_cast<long>(index));
    Transform(st.state, st.buffer.data());
    // The test holds only while 64 whole bytes remain; such blocks are hashed straight from the
    // input, bypassing the buffer.
    for (i = partLen; i + 63 < length; i += 64) Transform(st.state, data + i);
    index = 0;
  }
  std::copy(data + i, data + length, st.buffer.begin() + static_cast<long>(index));
}

std::vector<char> MD5::Final() {
  if (m_notFinal) {
    uint8_t bits[8];
    // The length is saved before padding, since the Update calls below add to count.
    Encode(bits, m_running.count.data(), 8);
    size_t index = (m_running.count[0] >> 3) & 0x3F;
    // Padding brings the length to 56 modulo 64, leaving 8 bytes for the bit count, and takes at
    // least one byte: index 3 needs 53, index 56 needs 64.
    size_t padLen = index < 56 ? 56 - index : 120 - index;
    Update(m_running, kPadding, padLen);
    Update(m_running, bits, 8);
    m_final = m_running;
    m_notFinal = 0;
  }
  uint8_t digest[16];
  Encode(digest, m_final.state.data(), 16);
  return std::vector<char>(digest, digest + 16);
}

std::string MD5::asHex() { return asHex(Final()); }

std::string MD5::asHex(std::vector<char> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Unsigned first, since a negative char would shift to a negative index; 0xAF gives "af".
    uint8_t b = static_cast<uint8_t>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Writes the low byte first whatever the host's order; length counts bytes and must be a multiple
// of 4.
void MD5::Encode(uint8_t* out, const uint32_t* in, size_t length) {
  for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
    out[j] = static_cast<uint8_t>(in[i]);
    out[j + 1] = static_cast<uint8_t>(in[i] >> 8);
    out[j + 2] = static_cast<uint8_t>(in[i] >> 16);
    out[j + 3] = static_cast<uint8_t>(in[i] >> 24);
  }
}

void MD5::Decode(uint32_t* out, const uint8_t* in, size_t length) {
  for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
    out[i] = static_cast<uint32_t>(in[j]) | static_cast<uint32_t>(in[j + 1]) << 8 |
             static_cast<uint32_t>(in[j + 2]) << 16 | static_cast<uint32_t>(in[j + 3]) << 24;
  }
}

// n must be 1 to 31, because a shift by 32 is undefined; Transform passes 4 to 23.
uint32_t MD5::rotate_left(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

uint32_t MD5::uadd(uint32_t a, uint32_t b) { return a + b; }
uint32_t MD5::uadd(uint32_t a, uint32_t b, uint32_t c) { return a + b + c; }
uint32_t MD5::uadd(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a + b + c + d; }

// Each bit of b picks the bit of c where it is 1 and of d where it is 0.
void MD5::FF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = uadd(rotate_left(uadd(a, (b & c) | (~b & d), x, ac), s), b);
}
// Here d does the picking: b where its bit is 1, c where it is 0.
void MD5::GG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = uadd(rotate_left(uadd(a, (b & d) | (c & ~d), x, ac), s), b);
}
void MD5::HH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = uadd(rotate_left(uadd(a, b ^ c ^ d, x, ac), s), b);
}
void MD5::II(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = uadd(rotate_left(uadd(a, c ^ (b | ~d), x, ac), s), b);
}

void MD5::Transform(std::vector<uint32_t>& state, const uint8_t* block) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], x[16];
  Decode(x, block, 64);

  // The four words swap roles from call to call, so each step rewrites one of them using the
  // result just made.
  FF(a, b, c, d, x[0], 7, 0xd76aa478);
  FF(d, a, b, c, x[1], 12, 0xe8c7b756);
  FF(c, d, a, b, x[2], 17, 0x242070db);
  FF(b, c, d, a, x[3], 22, 0xc1bdceee);
  FF(a, b, c, d, x[4], 7, 0xf57c0faf);
  FF(d, a, b, c, x[5], 12, 0x4787c62a);
  FF(c, d, a, b, x[6], 17, 0xa8304613);
  FF(b, c, d, a, x[7], 22, 0xfd469501);
  FF(a, b, c, d, x[8], 7, 0x698098d8);
  FF(d, a, b, c, x[9], 12, 0x8b44f7af);
  FF(c, d, a, b, x[10], 17, 0xffff5bb1);
  FF(b, c, d, a, x[11], 22, 0x895cd7be);
  FF(a, b, c, d, x[12], 7, 0x6b901122);
  FF(d, a, b, c, x[13], 12, 0xfd987193);
  FF(c, d, a, b, x[14], 17, 0xa679438e);
  FF(b, c, d, a, x[15], 22, 0x49b40821);

  // This round takes the words in steps of 5 from x[1], modulo 16: 1, 6, 11, 0.
  GG(a, b, c, d, x[1], 5, 0xf61e2562);
  GG(d, a, b, c, x[6], 9, 0xc040b340);
  GG(c, d, a, b, x[11], 14, 0x265e5a51);
  GG(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  GG(a, b, c, d, x[5], 5, 0xd62f105d);
  GG(d, a, b, c, x[10], 9, 0x02441453);
  GG(c, d, a, b, x[15], 14, 0xd8a1e681);
  GG(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  GG(a, b, c, d, x[9], 5, 0x21e1cde6);
  GG(d, a, b, c, x[14], 9, 0xc33707d6);
  GG(c, d, a, b, x[3], 14, 0xf4d50d87);
  GG(b, c, d, a, x[8], 20, 0x455a14ed);
  GG(a, b, c, d, x[13], 5, 0xa9e3e905);
  GG(d, a, b, c, x[2], 9, 0xfcefa3f8);
  GG(c, d, a, b, x[7], 14, 0x676f02d9);
  GG(b, c, d, a, x[12], 20, 0x8d2a4c8a);

  // Steps of 3 from x[5].
  HH(a, b, c, d, x[5], 4, 0xfffa3942);
  HH(d, a, b, c, x[8], 11, 0x8771f681);
  HH(c, d, a, b, x[11], 16, 0x6d9d6122);
  HH(b, c, d, a, x[14], 23, 0xfde5380c);
  HH(a, b, c, d, x[1], 4, 0xa4beea44);
  HH(d, a, b, c, x[4], 11, 0x4bdecfa9);
  HH(c, d, a, b, x[7], 16, 0xf6bb4b60);
  HH(b, c, d, a, x[10], 23, 0xbebfbc70);
  HH(a, b, c, d, x[13], 4, 0x289b7ec6);
  HH(d, a, b, c, x[0], 11, 0xeaa127fa);
  HH(c, d, a, b, x[3], 16, 0xd4ef3085);
  HH(b, c, d, a, x[6], 23, 0x04881d05);
  HH(a, b, c, d, x[9], 4, 0xd9d4d039);
  HH(d, a, b, c, x[12], 11, 0xe6db99e5);
  HH(c, d, a, b, x[15], 16, 0x1fa27cf8);
  HH(b, c, d, a, x[2], 23, 0xc4ac5665);

  // Steps of 7 from x[0].
  II(a, b, c, d, x[0], 6, 0xf4292244);
  II(d, a, b, c, x[7], 10, 0x432aff97);
  II(c, d, a, b, x[14], 15, 0xab9423a7);
  II(b, c, d, a, x[5], 21, 0xfc93a039);
  II(a, b, c, d, x[12], 6, 0x655b59c3);
  II(d, a, b, c, x[3], 10, 0x8f0ccc92);
  II(c, d, a, b, x[10], 15, 0xffeff47d);
  II(b, c, d, a, x[1], 21, 0x85845dd1);
  II(a, b, c, d, x[8], 6, 0x6fa87e4f);
  II(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  II(c, d, a, b, x[6], 15, 0xa3014314);
  II(b, c, d, a, x[13], 21, 0x4e0811a1);
  II(a, b, c, d, x[4], 6, 0xf7537e82);
  II(d, a, b, c, x[11], 10, 0xbd3af235);
  II(c, d, a, b, x[2], 15, 0x2ad7d2bb);
  II(b, c, d, a, x[9], 21, 0xeb86d391);

  // Adding the incoming words chains the blocks, so the digest depends on all of them and their
  // order.
  state[0] = uadd(state[0], a);
  state[1] = uadd(state[1], b);
  state[2] = uadd(state[2], c);
  state[3] = uadd(state[3], d);
}

}  // namespace Base
