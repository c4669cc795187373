// Reading back the immediate packets (strips and fans written vertex by
// vertex) that the renderer appended to its chain since a mark.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/dma.h"
#include "tests/frontend/core/micro_fixture.h"

struct ImmVertex {
  float p[4], uv[4], n[4], c[4];
};

struct ImmPacket {
  int entry = -1;  // the MSCAL that runs it
  std::vector<ImmVertex> v;
};

// Walks the chain from mark to the write position; cnt parts whose first
// quadword unpacks to the double buffer and whose last calls an entry are
// immediate packets, checked for their counts on the way.
inline std::vector<ImmPacket> immediatePackets(const VIDmaTag *mark, const VIDmaTag *end) {
  std::vector<ImmPacket> out;
  for (const VIDmaTag *t = mark; t < end;) {
    uint32_t id = static_cast<uint32_t>(t->tag >> 28) & 7;
    int qwc = static_cast<int>(t->tag & 0xFFFF);
    if (id != DMA_TAG_CNT) {
      ++t;
      continue;
    }
    uint32_t unpack = static_cast<uint32_t>(t[1].upper >> 32);
    uint32_t call = static_cast<uint32_t>(t[qwc].upper >> 32);
    if ((unpack & 0xFF008000u) == 0x6C008000u && (call & 0xFF000000u) == 0x14000000u) {
      int n = static_cast<int>(t[2].tag & 0xFFFFFFFF);
      EXPECT_EQ(qwc, 4 * n + 3);
      EXPECT_EQ(static_cast<int>((unpack >> 16) & 0xFF), 4 * n + 1);
      ImmPacket p;
      p.entry = static_cast<int>(call & 0xFFFF);
      for (int k = 0; k < n; ++k) {
        ImmVertex v;
        std::memcpy(&v, &t[3 + 4 * k], sizeof v);
        p.v.push_back(v);
      }
      out.push_back(p);
    }
    t += 1 + qwc;
  }
  return out;
}

inline bool sameMatrix(const VIMatrix44 &a, const VIMatrix44 &b) {
  for (int i = 0; i < 4; ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}
