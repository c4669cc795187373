// Ground decals: the grid of cell blocks, adding, growing, the per-frame packet
// with its hierarchical cell culling, the blood fade, and the level save hooks.
#include "gamecore/graphics/floor.h"

#include <cmath>
#include <cstring>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/light.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/task.h"
#include "platform/gsregs.h"
#include "platform/log.h"
#include "platform/mainmem.h"
#include "platform/vif.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/world.h"

FloorBlock* sprGrid[kFloorGrid * kFloorGrid];
FloorBlock* floorPool = nullptr;
FloorBlock* floorFreeList = nullptr;
FloorGrowSlot floorGrow[kFloorGrowSlots];
int spriteCount = 0;
FloorBlock* fadePacket = nullptr;
int floorDrawEnable = 1;

ResourceMap floorTexture("engine.lmp", "floorsprite.tex");
uint64_t* vu1floorstart = nullptr;

namespace {

constexpr int kDecalInstructions = 102;
constexpr int kDecalLoadAddress = 1946;
constexpr int kDecalEntry = 1948;
constexpr uint32_t kVuMatrix = 974;
constexpr int kKinds = 11;
constexpr int kBloodFadeStart = 46;

// The vector unit's float-to-integer conversion saturates; a C++ cast of a
// value outside the target's range is undefined, so a decal corner far off
// screen or far behind the camera is held at the ends as the hardware would.
uint32_t saturateToWord(float f, float top) {
  if (!(f > 0.0f)) return 0;
  if (f >= top) return static_cast<uint32_t>(top);
  return static_cast<uint32_t>(f);
}

// Atlas cells per kind, in texels: x0, y0, x1, y1.
constexpr int kAtlasCells[kKinds][4] = {
    {0, 0, 64, 64},    {64, 64, 96, 96},   {64, 96, 96, 128},  {64, 0, 128, 64},
    {96, 64, 128, 96}, {96, 96, 128, 128}, {128, 0, 192, 64},  {128, 64, 160, 96},
    {128, 96, 160, 128}, {0, 64, 64, 128}, {192, 0, 256, 64},
};


int16_t toS16(float v) {
  if (!(std::fabs(v) < 2.0e9f)) return 0;
  return static_cast<int16_t>(static_cast<int32_t>(v));
}

void ensurePool() {
  if (!floorPool) floorPool = static_cast<FloorBlock*>(hostMainMemStatic(kFloorBlocks * sizeof(FloorBlock), 16));
  if (!vu1floorstart) {
    vu1floorstart = static_cast<uint64_t*>(hostMainMemStatic(kDecalInstructions * 8, 16));
    // The program runs as C++ bound to its entry; MPG loads a marked image of it.
    for (int i = 0; i < kDecalInstructions; ++i) vu1floorstart[i] = 0x464C000000000000ull | uint64_t(i);
  }
}

void putLe16(char* p, int v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}
void putLe32(char* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}
int getLe16(const char* p) {
  return static_cast<int16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}
int32_t getLe32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
  return static_cast<int32_t>(v);
}

// Takes an entry out of a block: the later entries move down, and a growing
// decal that pointed at one of them follows it.
void removeEntry(FloorBlock* b, int index) {
  int16_t* removed = &b->entries[index].c;
  for (FloorGrowSlot& g : floorGrow) {
    if (!g.size) continue;
    if (g.size == removed) {
      g.size = nullptr;
      continue;
    }
    for (int i = index + 1; i < b->used; ++i)
      if (g.size == &b->entries[i].c) {
        g.size = &b->entries[i - 1].c;
        break;
      }
  }
  if (b->entries[index].blood) --b->bloodCount;
  for (int i = index; i + 1 < b->used; ++i) b->entries[i] = b->entries[i + 1];
  --b->used;
}

struct Rect {
  int c0, r0, c1, r1;
  int flags;
};

}  // namespace

int floorCellOf(float x, float y) {
  int col = static_cast<int>(std::floor(static_cast<float>(static_cast<int>(x) + 3840) / 256.0f));
  int row = static_cast<int>(std::floor(static_cast<float>(static_cast<int>(y) + 3840) / 256.0f));
  if (col < 0 || col >= kFloorGrid || row < 0 || row >= kFloorGrid) return -1;
  return row * kFloorGrid + col;
}

void floorClear() {
  ensurePool();
  for (FloorBlock*& cell : sprGrid) cell = nullptr;
  floorFreeList = nullptr;
  for (int i = kFloorBlocks - 1; i >= 0; --i) {
    FloorBlock* b = &floorPool[i];
    std::memset(b, 0, sizeof *b);
    b->mscal = vifMscal(kDecalEntry);
    b->nop = kVifNop;
    b->nextFree = hostMainMemAddress(floorFreeList);
    floorFreeList = b;
  }
  for (FloorGrowSlot& g : floorGrow) g = FloorGrowSlot{};
  fadePacket = nullptr;
  spriteCount = 0;
}

void floorInit() {
  floorClear();
  floorInstallMicroprogram();
  engineAddTask(floorDraw, 28, "drawFloorSprites (must be before drawworld)", 1);
}

void floorAdd(Point3 position, short yaw, float size, int kind, int grow) {
  if (!floorPool) ensurePool();
  if (g_BloodLevel == 0 && kind < 3) return;
  if (kind < 0 || kind >= kKinds) return;
  int cell = floorCellOf(position.x, position.y);
  if (cell < 0) return;
  FloorBlock* b = sprGrid[cell];
  int z = static_cast<int>(position.z);
  if (!b) {
    if (!floorFreeList) return;
    b = floorFreeList;
    floorFreeList = hostMainMemAt<FloorBlock>(b->nextFree);
    b->nextFree = 0;
    b->used = 0;
    b->bloodCount = 0;
    b->minZ = b->maxZ = static_cast<int16_t>(z);
    sprGrid[cell] = b;
  }
  if (b->used >= kFloorEntries) return;
  FloorEntry& e = b->entries[b->used++];
  unsigned int light = lightFloorSprite(position);
  e.colour[0] = static_cast<int16_t>(light & 0xFF);
  e.colour[1] = static_cast<int16_t>((light >> 8) & 0xFF);
  e.colour[2] = static_cast<int16_t>((light >> 16) & 0xFF);
  e.alpha = 128;
  e.x = toS16(position.x * 4);
  e.y = toS16(position.y * 4);
  e.z = toS16((position.z + 3) * 4);
  e.blood = kind < 3 ? 1 : 0;
  e.c = toS16(icos(yaw) * size * 4);
  e.s = toS16(isin(yaw) * size * 4);
  e.atlas = static_cast<int16_t>(kFloorAtlas + 2 * kind);
  if (e.blood) ++b->bloodCount;
  if (z < b->minZ) b->minZ = static_cast<int16_t>(z);
  if (z > b->maxZ) b->maxZ = static_cast<int16_t>(z);
  ++spriteCount;
  if (grow) {
    for (FloorGrowSlot& g : floorGrow) {
      if (g.size) continue;
      g = FloorGrowSlot{static_cast<uint8_t>(grow), static_cast<uint16_t>(yaw), &e.c, 0.0f, size};
      break;
    }
  }
}

void floorDraw() {
  if (!floorDrawEnable || spriteCount == 0 || !floorPool) return;
  if (!gameIsPaused()) {
    for (FloorGrowSlot& g : floorGrow) {
      if (!g.size) continue;
      g.current += g.kind == 2 ? 0.05f : 0.2f;
      g.size[0] = toS16(icos(static_cast<int16_t>(g.yaw)) * g.current * 4);
      g.size[1] = toS16(isin(static_cast<int16_t>(g.yaw)) * g.current * 4);
      if (g.current >= g.final) g.size = nullptr;
    }
  }

  Packet pk{glistp, nullptr, nullptr};
  Packet* p = &pk;
  uint8_t* start = p->write;
  packetTag(p, dmaTag(DMA_TAG_CNT, 8), kVifFlush, vifDirect(8));
  packetQword(p, gsGifTagLow(7, true, 1), kGsGifRegsAD);
  auto ad = [&](int reg, uint64_t v) { packetQword(p, v, static_cast<uint64_t>(reg)); };
  ad(GS_TEXFLUSH, 0);
  ad(GS_TEX0_1, 0);
  ad(GS_TEX1_1, 0x61);
  ad(GS_ZBUF_1, zwritesOff);
  ad(GS_TEST_1, 0x5001D);
  ad(GS_ALPHA_1, 0x44);
  ad(GS_RGBAQ, 0x80808080u);
  packetTag(p, dmaTag(DMA_TAG_REF, kDecalInstructions / 2, packetAddress(vu1floorstart)), vifStcycl(1, 1),
            vifCode(0x4A, kDecalInstructions, kDecalLoadAddress));
  packetTag(p, dmaTag(DMA_TAG_CNT, 12), kVifNop, vifUnpack(0x6C, 5, kVuMatrix, false));
  for (const auto& row : worldWorldViewMatrix.m)
    for (float f : row) packetFloat(p, f);
  packetQword(p, gsGifTag(1, true, true, 0x154, GS_GIF_PACKED, 9), 0x434343431ull);
  packetWord(p, vifUnpack(0x65, 2 * kKinds, kFloorAtlas, false));
  for (const auto& c : kAtlasCells) {
    packetWord(p, static_cast<uint32_t>(c[0] * 16 + 8) | static_cast<uint32_t>(c[1] * 16 + 8) << 16);
    packetWord(p, static_cast<uint32_t>(c[2] * 16) | static_cast<uint32_t>(c[3] * 16) << 16);
  }
  // Cells alternate between the two halves of data memory: base 0, offset 512.
  packetWord(p, vifCode(0x03, 0, 0));
  packetWord(p, vifCode(0x02, 0, 512));
  packetPadQword(p);

  // Visible cells, whole rectangles at a time.
  int visibleBlood = 0, mostBlood = 0;
  FloorBlock* noted = nullptr;
  Rect stack[64];
  int top = 0;
  stack[top++] = Rect{0, 0, kFloorGrid - 1, kFloorGrid - 1, 0x8000};
  float camZ = worldCameraPos.z;
  while (top > 0) {
    Rect r = stack[--top];
    bool single = r.c0 == r.c1 && r.r0 == r.r1;
    FloorBlock* b = single ? sprGrid[r.r0 * kFloorGrid + r.c0] : nullptr;
    if (single && !b) continue;
    int flags = r.flags;
    if (flags != 0x803F) {
      float box[6] = {static_cast<float>(r.c0 * 256 - 3876), static_cast<float>(r.c1 * 256 - 3548),
                      static_cast<float>(r.r0 * 256 - 3876), static_cast<float>(r.r1 * 256 - 3548),
                      single ? static_cast<float>(b->minZ) : camZ - 480,
                      single ? static_cast<float>(b->maxZ) : camZ};
      flags = worldClipCubeToFrustum(box, flags);
      if (flags == 0) continue;
    }
    if (!single) {
      int w = r.c1 - r.c0, h = r.r1 - r.r0;
      Rect a = r, c = r;
      if (w > h) {
        int mid = (r.c0 + r.c1) / 2;
        a.c1 = mid;
        c.c0 = mid + 1;
      } else {
        int mid = (r.r0 + r.r1) / 2;
        a.r1 = mid;
        c.r0 = mid + 1;
      }
      a.flags = c.flags = flags;
      stack[top++] = c;
      stack[top++] = a;
      continue;
    }
    if (b->used <= 0) continue;
    packetTag(p, dmaTag(DMA_TAG_REF, 47, packetAddress(b)), vifItop(static_cast<uint32_t>(b->used)),
              vifUnpack(0x6D, 93, 0, true));
    visibleBlood += b->bloodCount;
    if (b->bloodCount > mostBlood) {
      mostBlood = b->bloodCount;
      noted = b;
    }
  }
  packetTag(p, dmaTag(DMA_TAG_CNT, 2), kVifFlush, vifDirect(2));
  packetQword(p, gsGifTagLow(1, true, 1), kGsGifRegsAD);
  ad(GS_ZBUF_1, zwritesOn);
  packetTag(p, dmaTag(DMA_TAG_RET, 0));
  glistp = p->write;
  drawAddToList(start, 0, floorTexture.as<_texture>(), nullptr, 0);

  // Too much blood in view with blood switched off: fade one decal at a time.
  if (visibleBlood >= kBloodFadeStart && !fadePacket) fadePacket = noted;
  if (fadePacket && g_BloodLevel == 0) {
    FloorBlock* b = fadePacket;
    int first = -1;
    for (int i = 0; i < b->used && first < 0; ++i)
      if (b->entries[i].blood) first = i;
    if (first < 0) {
      fadePacket = nullptr;
    } else {
      b->entries[first].alpha = static_cast<int16_t>(b->entries[first].alpha - 4);
      if (b->entries[first].alpha < 0) {
        removeEntry(b, first);
        fadePacket = nullptr;
      }
    }
  }
}

int floorGetSaveInfo(char* buffer, int size) {
  if (size < 21) {
    putLe32(buffer, 0);
    putLe32(buffer + 4, 0);
    return 8;
  }
  int count = 0;
  bool full = false;
  for (int e = 0; e < kFloorEntries && !full; ++e) {
    for (int cell = 0; cell < kFloorGrid * kFloorGrid && !full; ++cell) {
      FloorBlock* b = sprGrid[cell];
      if (!b || b->used <= e) continue;
      const FloorEntry& en = b->entries[e];
      char* r = buffer + 8 + 12 * count;
      putLe16(r, en.x);
      putLe16(r + 2, en.y);
      putLe16(r + 4, en.z);
      float c = en.c, s = en.s;
      putLe16(r + 6, static_cast<int>(std::floor(std::sqrt(c * c + s * s) + 0.5f)));
      putLe16(r + 8, iatan2(s, c));
      r[10] = static_cast<char>((en.atlas - kFloorAtlas) / 2);
      r[11] = 0;
      ++count;
      if (8 + 12 * count > size - 256) full = true;
    }
  }
  putLe32(buffer, count);
  putLe32(buffer + 4, 0);
  return 8 + 12 * count;
}

int floorPutSaveInfo(char* buffer, int size) {
  floorClear();
  if (size < 8) return size < 0 ? 0 : size;
  int32_t n = getLe32(buffer);
  if (n < 1) return 8;
  // The count comes from the save: it must fit the bytes actually there.
  if (n > (size - 8) / 12) {
    hostPrintf("floor decals: %d records do not fit a block of %d bytes\n", n, size);
    return 8;
  }
  for (int i = 0; i < n; ++i) {
    const char* r = buffer + 8 + 12 * i;
    int kind = static_cast<uint8_t>(r[10]);
    if (kind >= kKinds) continue;
    float sz = static_cast<float>(static_cast<uint16_t>(getLe16(r + 6))) / 4.0f;
    Point3 at{getLe16(r) / 4.0f, getLe16(r + 2) / 4.0f, getLe16(r + 4) / 4.0f - 3.0f};
    floorAdd(at, static_cast<short>(getLe16(r + 8)), sz, kind, 0);
  }
  return 8 + 12 * n;
}

// ---- the decal program ------------------------------------------------------------------------
namespace {

constexpr uint32_t kDecalOut = 800;  // output area between the upper half and the constants

void decalProgram(HostVuRun& run) {
  uint32_t base = run.top;
  int count = static_cast<int>(run.itop);
  const float* m = run.floats(kVuMatrix);
  uint64_t tmpl[2];
  std::memcpy(tmpl, run.ints(kVuMatrix + 4), 16);
  for (int i = 0; i < count && i < kFloorEntries; ++i) {
    const int32_t* q0 = run.ints(base + 3 * i);
    const int32_t* q1 = run.ints(base + 3 * i + 1);
    const int32_t* q2 = run.ints(base + 3 * i + 2);
    float px = q1[0] / 4.0f, py = q1[1] / 4.0f, pz = q1[2] / 4.0f;
    float ux = q2[0] / 4.0f, uy = q2[1] / 4.0f;
    const int32_t* a0 = run.ints(static_cast<uint32_t>(q2[2] & 0x3FF));
    const int32_t* a1 = run.ints(static_cast<uint32_t>((q2[2] + 1) & 0x3FF));
    const float corner[4][2] = {{ux, uy}, {-uy, ux}, {uy, -ux}, {-ux, -uy}};
    const int32_t uv[4][2] = {{a0[0], a0[1]}, {a1[0], a0[1]}, {a0[0], a1[1]}, {a1[0], a1[1]}};
    uint32_t out = kDecalOut;
    std::memcpy(run.ints(out++), tmpl, 16);
    uint32_t* w = reinterpret_cast<uint32_t*>(run.ints(out++));
    w[0] = static_cast<uint32_t>(q0[0]), w[1] = static_cast<uint32_t>(q0[1]);
    w[2] = static_cast<uint32_t>(q0[2]), w[3] = static_cast<uint32_t>(q0[3] & 0xFF);
    bool visible = true;
    for (int k = 0; k < 4 && visible; ++k) {
      float x = px + corner[k][0], y = py + corner[k][1], z = pz;
      float v[4];
      for (int j = 0; j < 4; ++j) v[j] = x * m[j] + y * m[4 + j] + z * m[8 + j] + m[12 + j];
      if (v[3] < 1.0f) {
        visible = false;
        break;
      }
      uint32_t* t = reinterpret_cast<uint32_t*>(run.ints(out++));
      t[0] = static_cast<uint32_t>(uv[k][0]), t[1] = static_cast<uint32_t>(uv[k][1]), t[2] = t[3] = 0;
      uint32_t* xyz = reinterpret_cast<uint32_t*>(run.ints(out++));
      float depth = v[2] * 16.0f / v[3];
      xyz[0] = saturateToWord(v[0] / v[3] * 16.0f + 32768.0f, 4294967040.0f);
      xyz[1] = saturateToWord(v[1] / v[3] * 16.0f + 32768.0f, 4294967040.0f);
      // The shift by four must not carry a far depth round to a near one.
      xyz[2] = (saturateToWord(depth, 268435440.0f) + 1) << 4;
      xyz[3] = 0;
    }
    if (visible) run.kick(kDecalOut);
  }
}

}  // namespace

void floorInstallMicroprogram() { hostVuSetProgram(HostVif::Vif1, kDecalEntry, decalProgram); }
