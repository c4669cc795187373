// A small GIF packet builder for the GS tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gs.h"
#include "platform/gsregs.h"

struct GifPacket {
  std::vector<uint8_t> bytes;

  void qword(uint64_t lo, uint64_t hi) {
    size_t at = bytes.size();
    bytes.resize(at + 16);
    std::memcpy(bytes.data() + at, &lo, 8);
    std::memcpy(bytes.data() + at + 8, &hi, 8);
  }
  void words(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    qword(uint64_t{a} | uint64_t{b} << 32, uint64_t{c} | uint64_t{d} << 32);
  }
  // A PACKED tag of A+D writes followed by the writes.
  void adTag(uint32_t count, bool eop = true) { qword(gsGifTag(count, eop, false, 0, 0, 1), kGsGifRegsAD); }
  void ad(int reg, uint64_t value) { qword(value, static_cast<uint64_t>(reg)); }
  void ads(const std::vector<std::pair<int, uint64_t>>& writes, bool eop = true) {
    adTag(static_cast<uint32_t>(writes.size()), eop);
    for (const auto& w : writes) ad(w.first, w.second);
  }
  // A host-to-local image transfer of raw bytes (padded to quadwords).
  void image(uint32_t dbp, uint32_t dbw, uint32_t psm, int x, int y, int w, int h, const std::vector<uint8_t>& data) {
    ads({{GS_BITBLTBUF, gsBitbltbuf(0, 0, 0, dbp, dbw, psm)},
         {GS_TRXPOS, gsTrxpos(0, 0, static_cast<uint32_t>(x), static_cast<uint32_t>(y))},
         {GS_TRXREG, gsTrxreg(static_cast<uint32_t>(w), static_cast<uint32_t>(h))},
         {GS_TRXDIR, 0}},
        false);
    size_t qw = (data.size() + 15) / 16;
    qword(gsGifTag(static_cast<uint32_t>(qw), true, false, 0, 2, 0), 0);
    size_t at = bytes.size();
    bytes.resize(at + qw * 16, 0);
    std::memcpy(bytes.data() + at, data.data(), data.size());
  }
  size_t qwords() const { return bytes.size() / 16; }
  void send(HostGifPath path = HostGifPath::Path3) const { hostGsFeed(path, bytes.data(), qwords()); }
};
