// The billboard microprogram: turns a batch of billboard records into
// screen-aligned textured quads, sixteen to a GIF packet, in two output areas
// used in turn.
#include <algorithm>
#include <cstring>

#include "frontend/core/render/virastermicro.h"
#include "frontend/core/render/virastermicromath.h"

namespace virastermicro {
namespace {

constexpr uint32_t kFirstPassRegisters = 437;
constexpr uint32_t kPacketTag = 16;
constexpr uint32_t kPrimer = 17;
constexpr uint32_t kRegions = 32;
constexpr int kRegionEntries = 28;
constexpr uint32_t kOutput[2] = {48, 240};
constexpr int kPerPacket = 16;
constexpr int kRecordQwords = 11;

struct State {
  M4 modelView;   // 0-3
  M4 projection;  // 4-7
  M4 clip;        // 8-11
  float word12 = 0;
  V4 centre;      // 13: viewport centre x, y; alpha scale in w
  // 32-59. The first output area (from 48) covers the last three regions,
  // so the table is taken here with the rest of the set-up rather than read
  // from memory that the first packet overwrites.
  uint32_t regions[kRegionEntries][4] = {};
} gBb;

bool outside(V4 c) {
  return c.x > c.w || c.x < -c.w || c.y > c.w || c.y < -c.w || c.z > c.w || c.z < -c.w;
}

}  // namespace

void VIBbInit(HostVuRun &run) {
  gBb.modelView = loadM(run, 0);
  gBb.projection = loadM(run, 4);
  gBb.clip = loadM(run, 8);
  gBb.word12 = run.floats(12)[3];
  gBb.centre = loadF(run, 13);
  for (int e = 0; e < kRegionEntries; ++e) std::memcpy(gBb.regions[e], run.ints(kRegions + static_cast<uint32_t>(e)), 16);
  run.kick(kFirstPassRegisters);
}

void VIBbRender(HostVuRun &run) {
  run.kick(kFirstPassRegisters);
  run.kick(kPrimer);
  int count = std::max(0, run.ints(run.top)[0]);
  uint32_t tag[4];
  std::memcpy(tag, run.ints(kPacketTag), 16);
  int area = 0;
  int inPacket = 0;
  auto kick = [&]() {
    uint32_t head[4] = {(tag[0] & ~0xFFFFu) | static_cast<uint32_t>(inPacket) | 0x8000u, tag[1], tag[2], tag[3]};
    std::memcpy(run.ints(kOutput[area]), head, 16);
    run.kick(kOutput[area]);
    area ^= 1;
    inPacket = 0;
  };
  for (int i = 0; i < count; ++i) {
    uint32_t rec = run.top + 1 + 3 * static_cast<uint32_t>(i);
    V4 p = loadF(run, rec);
    uint32_t control = static_cast<uint32_t>(run.ints(rec)[3]);
    p.w = 1.0f;
    V4 extent = loadF(run, rec + 1);
    V4 colour = loadF(run, rec + 2);
    V4 v = mul(p, gBb.modelView);
    V4 c = mul(v, gBb.projection);
    float cx = c.x / c.w, cy = c.y / c.w, cz = c.z / c.w;
    V4 h = mul({extent.x, extent.y, v.z, 1.0f}, gBb.projection);
    float hx = h.x / h.w - gBb.centre.x, hy = h.y / h.w - gBb.centre.y;
    if (outside(mul(p, gBb.clip))) hx = hy = 0.0f;
    int region = 4 * std::min(static_cast<int>((control & 0xFF) / 4), kRegionEntries / 4 - 1);
    uint32_t q = kOutput[area] + 1 + static_cast<uint32_t>(kRecordQwords * inPacket);
    auto xyz = [&](float x, float y) {
      storeI(run, q++, toInt(x * 16.0f), toInt(y * 16.0f), toInt(cz * 16.0f), 0);
    };
    auto st = [&](int e) { std::memcpy(run.ints(q++), gBb.regions[region + e], 16); };
    storeI(run, q++, toInt(colour.x * 128.0f), toInt(colour.y * 128.0f), toInt(colour.z * 128.0f),
           toInt(colour.w * gBb.centre.w));
    st(0);
    xyz(cx - hx, cy - hy);
    xyz(cx - hx, cy - hy);
    st(1);
    xyz(cx - hx, cy + hy);
    st(2);
    xyz(cx + hx, cy - hy);
    st(3);
    xyz(cx + hx, cy + hy);
    xyz(cx + hx, cy + hy);
    ++inPacket;
    if (inPacket == kPerPacket || i == count - 1) kick();
  }
}

}  // namespace virastermicro
