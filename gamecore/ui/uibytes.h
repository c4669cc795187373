// Little-endian floats of the interface's resources and messages (cut
// scenes, dialogue messages), beside the network's 32-bit words.
#pragma once

#include <cstdint>
#include <cstring>

#include "gamecore/net/byteorder.h"

inline float uiGetF32(const uint8_t* in) {
  const uint32_t u = netGetLE32(in);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline void uiPutF32(uint8_t* out, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  netPutLE32(out, u);
}
