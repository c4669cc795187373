// Little-endian words of network play's datagrams.
#pragma once

#include <cstdint>

// Shifts split and rebuild each word bytewise, so host byte order and alignment never matter:
// 0x11223344 becomes 44 33 22 11.
inline void netPutLE32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t netGetLE32(const uint8_t* in) {
  return uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
}
