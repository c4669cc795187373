// The cursor every graphics builder writes DMA packets with, and the DMA tag
// and VIF code words those packets are made of (the hardware's documented
// layouts). A packet is a run of quadwords in main memory; DMA tags sit in the
// lower half of a quadword and, because the VIF1 channel transfers tags, their
// upper half carries two VIF codes.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/dma.h"

struct Packet {
  uint8_t* write;     // next free byte (quadword aligned between builders)
  uint64_t* lastTag;  // the last DMA tag written, or null
  uint64_t* gifTag;   // the GIF tag whose register writes are being counted, or null
};

// ---- DMA tags (kinds and layout: platform/dma.h) -------------------------------------
constexpr uint64_t dmaTag(uint32_t id, uint32_t qwc, uint32_t address = 0) { return hostDmaTag(id, qwc, address); }
constexpr uint32_t dmaTagId(uint64_t tag) { return static_cast<uint32_t>(tag >> 28) & 7; }
constexpr uint32_t dmaTagQwc(uint64_t tag) { return static_cast<uint32_t>(tag) & 0xFFFF; }
constexpr uint32_t dmaTagAddress(uint64_t tag) { return static_cast<uint32_t>(tag >> 32); }
inline uint64_t dmaSetId(uint64_t tag, uint32_t id) {
  return (tag & ~(uint64_t{7} << 28)) | uint64_t{id & 7} << 28;
}
inline uint64_t dmaSetQwc(uint64_t tag, uint32_t qwc) { return (tag & ~uint64_t{0xFFFF}) | (qwc & 0xFFFF); }

// ---- VIF codes ------------------------------------------------------------------------
constexpr uint32_t vifCode(uint32_t cmd, uint32_t num, uint32_t imm) {
  return cmd << 24 | (num & 0xFF) << 16 | (imm & 0xFFFF);
}
constexpr uint32_t kVifNop = 0;
constexpr uint32_t kVifFlush = 0x11000000;
constexpr uint32_t kVifFlushA = 0x13000000;
// STCYCL: write cl quadwords, skip to wl (1, 1: every row lands in the next quadword).
constexpr uint32_t vifStcycl(uint32_t cl, uint32_t wl) { return vifCode(0x01, 0, (wl & 0xFF) << 8 | (cl & 0xFF)); }
constexpr uint32_t vifItop(uint32_t v) { return vifCode(0x04, 0, v & 0x3FF); }
constexpr uint32_t vifMscal(uint32_t entry) { return vifCode(0x14, 0, entry); }
constexpr uint32_t vifDirect(uint32_t qwords) { return vifCode(0x50, 0, qwords); }
constexpr uint32_t kVifStrow = 0x30000000;
// UNPACK: vn/vl give the format (V4-32 = 0x6C, V4-16 = 0x6D, S-32 = 0x60,
// V4-8 = 0x6E); flg makes the address relative to the double-buffer base.
constexpr uint32_t vifUnpack(uint32_t cmd, uint32_t num, uint32_t address, bool flg = true,
                             bool usn = false) {
  return vifCode(cmd, num, (address & 0x3FF) | (usn ? 0x4000u : 0u) | (flg ? 0x8000u : 0u));
}

// ---- writing into a packet -----------------------------------------------------------
inline uint32_t packetAddress(const void* p) { return hostDmaAddress(p); }

inline void packetWord(Packet* p, uint32_t v) {
  std::memcpy(p->write, &v, 4);
  p->write += 4;
}
inline void packetFloat(Packet* p, float v) {
  std::memcpy(p->write, &v, 4);
  p->write += 4;
}
inline void packetDword(Packet* p, uint64_t v) {
  std::memcpy(p->write, &v, 8);
  p->write += 8;
}
inline void packetQword(Packet* p, uint64_t lo, uint64_t hi) {
  packetDword(p, lo);
  packetDword(p, hi);
}
// Zero words up to the next quadword boundary.
inline void packetPadQword(Packet* p) {
  while (packetAddress(p->write) & 15) packetWord(p, 0);
}
// A DMA tag with two VIF codes in its upper half; it becomes the last tag.
inline uint64_t* packetTag(Packet* p, uint64_t tag, uint32_t vif0 = kVifNop, uint32_t vif1 = kVifNop) {
  auto* at = reinterpret_cast<uint64_t*>(p->write);
  packetQword(p, tag, uint64_t{vif0} | uint64_t{vif1} << 32);
  p->lastTag = at;
  return at;
}
// A "cnt" tag of no data that only carries VIF codes (a microprogram call).
inline void packetCall(Packet* p, uint32_t vif0, uint32_t vif1 = kVifNop) {
  packetTag(p, dmaTag(DMA_TAG_CNT, 0), vif0, vif1);
}
// Quadwords written since `start`, a quadword-aligned point of the packet.
inline uint32_t packetQwordsSince(const Packet* p, const void* start) {
  return static_cast<uint32_t>((p->write - static_cast<const uint8_t*>(start)) / 16);
}
