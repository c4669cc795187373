// Reading back the DMA packets the graphics code builds: the tags in the
// order the DMA follows them, the A+D writes of a tag's DIRECT block and the
// VIF words after it.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "gamecore/graphics/packet.h"

struct PacketTag {
  uint32_t id, qwc, address;
  uint32_t vif0, vif1;
  const uint8_t* at;

  // A+D writes of the DIRECT block the tag opens (none without one).
  std::vector<std::pair<int, uint64_t>> writes() const {
    std::vector<std::pair<int, uint64_t>> out;
    if ((vif1 >> 24) != 0x50) return out;
    uint32_t n = vif1 & 0xFFFF;
    for (uint32_t i = 1; i < n; ++i) {
      uint64_t v, r;
      std::memcpy(&v, at + 16 + 16 * (i + 0), 8);
      std::memcpy(&r, at + 16 + 16 * (i + 0) + 8, 8);
      out.emplace_back(static_cast<int>(r & 0xFF), v);
    }
    return out;
  }
  // The VIF words of the tag's data after its DIRECT block.
  std::vector<uint32_t> words() const {
    uint32_t skip = (vif1 >> 24) == 0x50 ? (vif1 & 0xFFFF) : 0;
    std::vector<uint32_t> out;
    for (uint32_t q = skip; q < qwc; ++q)
      for (int k = 0; k < 4; ++k) {
        uint32_t w;
        std::memcpy(&w, at + 16 + 16 * q + 4 * k, 4);
        out.push_back(w);
      }
    return out;
  }
};

// Follows a packet entered by a call: cnt tags skip their data, ref tags go
// on after themselves, and the walk ends with the ret.
inline std::vector<PacketTag> walkPacket(const void* start, int limit = 10000) {
  std::vector<PacketTag> out;
  const uint8_t* at = static_cast<const uint8_t*>(start);
  for (int i = 0; i < limit; ++i) {
    uint64_t lo, hi;
    std::memcpy(&lo, at, 8);
    std::memcpy(&hi, at + 8, 8);
    PacketTag t{dmaTagId(lo), dmaTagQwc(lo), dmaTagAddress(lo), static_cast<uint32_t>(hi), static_cast<uint32_t>(hi >> 32), at};
    out.push_back(t);
    if (t.id == DMA_TAG_RET) break;
    at += 16 + (t.id == DMA_TAG_CNT ? 16 * t.qwc : 0);
  }
  return out;
}
