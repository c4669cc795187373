// Fixed-width values in the byte orders the front end's files use, read and
// written byte by byte so that the result does not depend on the host.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// The unsigned integer of the same width as T (floats travel as their bits).
template <typename T>
using VIBytesWord = std::conditional_t<
    sizeof(T) == 1, uint8_t,
    std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

template <typename T>
inline T VILoadLE(const unsigned char* p) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  VIBytesWord<T> w = 0;
  for (int i = static_cast<int>(sizeof(T)) - 1; i >= 0; --i) {
    w = static_cast<VIBytesWord<T>>((static_cast<uint64_t>(w) << 8) | p[i]);
  }
  T v;
  std::memcpy(&v, &w, sizeof v);
  return v;
}

template <typename T>
inline void VIStoreLE(unsigned char* p, T v) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  VIBytesWord<T> w;
  std::memcpy(&w, &v, sizeof w);
  for (size_t i = 0; i < sizeof(T); ++i) {
    p[i] = static_cast<unsigned char>(static_cast<uint64_t>(w) >> (8 * i));
  }
}

inline uint32_t VILoadBE32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
