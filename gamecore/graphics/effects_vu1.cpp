// The vector unit 1 programs of the effects: the particle program (entries 20,
// 23/24, 34 and 74), the trail program (38 and 40) and the swoosh program the
// trail packet uploads at 1,950. They read what the packets unpack into data
// memory, build GIF packets in an output area of data memory and kick them.
#include <cmath>
#include <cstring>

#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/world/world.h"
#include "platform/gsregs.h"
#include "platform/vif.h"

namespace {

// Data memory of the particle program (the packet's uploads go to the same places).
constexpr uint32_t kDescriptors = 0x300;
constexpr uint32_t kMatrix = 0x380;
constexpr uint32_t kScreen = 0x384;
constexpr uint32_t kOut = 0x0C0;  // between the two particle buffers
constexpr uint32_t kTrailOut = 0x140;  // clear of the trail header and both point buffers
constexpr float kNearDepth = 18.0f;

bool linesMode = false;

void putWords(const HostVuRun& run, uint32_t qword, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint32_t* w = reinterpret_cast<uint32_t*>(run.ints(qword));
  w[0] = a, w[1] = b, w[2] = c, w[3] = d;
}
void putDwords(const HostVuRun& run, uint32_t qword, uint64_t lo, uint64_t hi) {
  std::memcpy(run.ints(qword), &lo, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(run.ints(qword)) + 8, &hi, 8);
}

uint32_t clampColour(float c) { return c < 0.0f ? 0u : c > 255.0f ? 255u : static_cast<uint32_t>(c); }

// Screen position of a point through the program's projection: GS 12.4
// coordinates and depth; false when behind the near plane or off screen.
struct Projected {
  float x, y;  // GS 12.4
  uint32_t z;
  float w;
};
bool projectParticle(const HostVuRun& run, float px, float py, float pz, Projected* out) {
  const float* m = run.floats(kMatrix);
  float v[4];
  for (int k = 0; k < 4; ++k) v[k] = px * m[k] + py * m[4 + k] + pz * m[8 + k] + m[12 + k];
  if (v[3] < kNearDepth) return false;
  const float* screen = run.floats(kScreen);
  float sx = v[0] / v[3] * screen[0], sy = v[1] / v[3] * screen[1];
  if (std::fabs(sx) > 700.0f || std::fabs(sy) > 300.0f) return false;
  out->x = sx * 16.0f + 32768.0f;
  out->y = sy * 16.0f + 32768.0f;
  float depth = (v[2] / v[3] + 1.0f) * 0.5f;
  depth = depth < 0.0f ? 0.0f : depth > 1.0f ? 1.0f : depth;
  out->z = 1 + static_cast<uint32_t>(depth * 16777000.0f);
  out->w = v[3];
  return true;
}

void startParticles(HostVuRun&) { linesMode = false; }
void newSystem(HostVuRun&) { linesMode = false; }
void switchToLines(HostVuRun&) { linesMode = true; }

// One group of 30 particle records at ITOP: each becomes a sprite or, in
// lines mode, a streak.
void particleList(HostVuRun& run) {
  uint32_t in = run.itop;
  int frame = run.ints(kScreen)[2];
  uint32_t out = kOut + 1;
  int drawn = 0;
  for (int i = 0; i < kParticlesPerGroup; ++i) {
    const int32_t* r0 = run.ints(in + 2 * i);
    const int32_t* r1 = run.ints(in + 2 * i + 1);
    int slot = (r1[3] & 0xFFFF) / 4;
    if (slot <= 0 || slot >= kDescriptorSlots) continue;
    const int32_t* di = run.ints(kDescriptors + 4 * slot);
    const float* d = run.floats(kDescriptors + 4 * slot);
    float gravity = d[2], sizeDelta = d[3], size = d[7];
    const float* colour = d + 8;
    const float* delta = d + 12;
    float t = static_cast<float>(frame - static_cast<int16_t>(r0[3]));
    auto at = [&](float age, Projected* p) {
      return projectParticle(run, r0[0] + r1[0] / 4096.0f * age, r0[1] + r1[1] / 4096.0f * age,
                             r0[2] + r1[2] / 4096.0f * age + gravity * age * age, p);
    };
    uint32_t c[4];
    for (int k = 0; k < 4; ++k) c[k] = clampColour(colour[k] - kColourBias + delta[k] * t);
    Projected now;
    if (!at(t, &now)) continue;
    if (!linesMode) {
      float hh = (size + sizeDelta * t) / now.w * 16.0f, hw = 2.0f * hh;
      putWords(run, out++, c[0], c[1], c[2], c[3]);
      putWords(run, out++, static_cast<uint32_t>(di[0]), static_cast<uint32_t>(di[1]), 0, 0);
      putWords(run, out++, static_cast<uint32_t>(now.x - hw), static_cast<uint32_t>(now.y - hh), now.z, 0);
      putWords(run, out++, static_cast<uint32_t>(di[4]), static_cast<uint32_t>(di[5]), 0, 0);
      putWords(run, out++, static_cast<uint32_t>(now.x + hw), static_cast<uint32_t>(now.y + hh), now.z, 0);
    } else {
      Projected old;
      if (!at(t - sizeDelta, &old)) continue;
      putWords(run, out++, c[0], c[1], c[2], 0);
      putWords(run, out++, static_cast<uint32_t>(old.x), static_cast<uint32_t>(old.y), old.z, 0);
      putWords(run, out++, c[0], c[1], c[2], c[3]);
      putWords(run, out++, static_cast<uint32_t>(now.x), static_cast<uint32_t>(now.y), now.z, 0);
    }
    ++drawn;
  }
  if (drawn == 0) return;
  uint64_t prim = linesMode ? gsPrim(GS_PRIM_LINE, true, false, false, true, false, 0)
                            : gsPrim(GS_PRIM_SPRITE, false, true, false, true, true, 0);
  putDwords(run, kOut, gsGifTag(static_cast<uint32_t>(drawn), true, true, prim, GS_GIF_PACKED, linesMode ? 4 : 5),
            linesMode ? 0x5151 : 0x53531);
  run.kick(kOut);
}

// ---- trails ------------------------------------------------------------------------------
struct Edge {
  uint32_t uv[2][2];
  uint32_t xyz[2][3];
  uint32_t rgba[4];
};

struct TrailState {
  int skip = 0;         // points before the trail's tail in the first chunk
  bool havePrev = false;
  float prevX = 0, prevY = 0;
  Point3 prevWorld{0, 0, 0};
  uint16_t prevStamp = 0;
  bool haveEdge = false;
  Edge last{};          // the strip's last edge, repeated at the start of the next chunk
} trailState;

bool projectTrail(Point3 p, float* x, float* y, float* z, float* w) {
  Point3 v;
  *w = matTransform(&v, &worldViewMatrix, &p);
  if (*w < 20.0f || std::fabs(v.x) > 700.0f * *w || std::fabs(v.y) > 300.0f * *w) return false;
  *x = v.x / *w;
  *y = v.y / *w;
  *z = v.z * 16.0f / *w;
  return true;
}

uint32_t uCoordinate(const HostVuRun& run, uint16_t stamp) {
  float clock = run.floats(5)[3];
  float age = clock - static_cast<float>(stamp);
  float u = age * run.floats(4)[2];
  u = u < 0.0f ? 0.0f : u > 128.0f ? 128.0f : u;
  return static_cast<uint32_t>(u * 16.0f);
}

void vRange(const HostVuRun& run, uint32_t* v0, uint32_t* v1) {
  float first = run.floats(4)[1] - 524288.0f;  // the style's first row + 0.5
  float height = run.floats(1)[3];
  *v0 = static_cast<uint32_t>(first * 16.0f);
  *v1 = static_cast<uint32_t>((first - 0.5f + height) * 16.0f);
}

void putEdge(const HostVuRun& run, uint32_t* out, const Edge& e, bool coloured) {
  if (coloured) putWords(run, (*out)++, e.rgba[0], e.rgba[1], e.rgba[2], e.rgba[3]);
  for (int k = 0; k < 2; ++k) {
    putWords(run, (*out)++, e.uv[k][0], e.uv[k][1], 0, 0);
    putWords(run, (*out)++, e.xyz[k][0], e.xyz[k][1], e.xyz[k][2] << 4, 0);
  }
}

void kickStrip(const HostVuRun& run, uint32_t out, int edges, bool swoosh) {
  if (edges < 2) return;
  uint64_t tag;
  std::memcpy(&tag, run.ints(0), 8);
  tag = (tag & ~uint64_t{0x7FFF}) | static_cast<uint64_t>(edges);
  uint64_t regs;
  std::memcpy(&regs, reinterpret_cast<uint8_t*>(run.ints(0)) + 8, 8);
  putDwords(run, kTrailOut, tag, regs);
  (void)out;
  (void)swoosh;
  run.kick(kTrailOut);
}

void trailStart(HostVuRun& run) {
  trailState = TrailState{};
  trailState.skip = run.ints(5)[2] - 1;
  run.kick(1);  // the trail's colour and blending
}

// The chunk of points at ITOP: the buffer ends at 128 past a multiple of 512.
int chunkPoints(const HostVuRun& run, uint32_t* first) {
  *first = run.itop;
  uint32_t b = run.itop & 512u;
  return static_cast<int>(b + 128 - run.itop);
}

void plainList(HostVuRun& run) {
  uint32_t first;
  int k = chunkPoints(run, &first);
  uint32_t v0, v1;
  vRange(run, &v0, &v1);
  float halfWidth = run.floats(4)[3];
  uint32_t out = kTrailOut + 1;
  int edges = 0;
  if (trailState.haveEdge) {
    putEdge(run, &out, trailState.last, false);
    ++edges;
  }
  for (int i = 0; i < k; ++i) {
    const int32_t* q = run.ints(first + i);
    if (trailState.skip > 0) {
      --trailState.skip;
      continue;
    }
    Point3 world{q[0] / 2.0f, q[1] / 2.0f, q[2] / 2.0f};
    uint16_t stamp = static_cast<uint16_t>(q[3]);
    float x, y, z, w;
    if (!projectTrail(world, &x, &y, &z, &w)) continue;
    if (!trailState.havePrev) {
      trailState.havePrev = true;
      trailState.prevX = x, trailState.prevY = y;
      trailState.prevWorld = world;
      trailState.prevStamp = stamp;
      continue;
    }
    float dx = x - trailState.prevX, dy = y - trailState.prevY;
    float len = std::sqrt(dx * dx + dy * dy);
    float nx = len > 0.0f ? -dy / len : 0.0f, ny = len > 0.0f ? dx / len : 1.0f;
    auto edgeAt = [&](float px, float py, float pz, float pw, uint16_t st) {
      Edge e{};
      float h = halfWidth / pw;
      uint32_t u = uCoordinate(run, st);
      float ex = nx * h * 2.0f, ey = ny * h;
      e.uv[0][0] = u, e.uv[0][1] = v0;
      e.uv[1][0] = u, e.uv[1][1] = v1;
      e.xyz[0][0] = static_cast<uint32_t>((px + ex) * 16.0f + 32768.0f);
      e.xyz[0][1] = static_cast<uint32_t>((py + ey) * 16.0f + 32768.0f);
      e.xyz[1][0] = static_cast<uint32_t>((px - ex) * 16.0f + 32768.0f);
      e.xyz[1][1] = static_cast<uint32_t>((py - ey) * 16.0f + 32768.0f);
      e.xyz[0][2] = e.xyz[1][2] = static_cast<uint32_t>(pz < 0.0f ? 0.0f : pz) + 1;
      return e;
    };
    if (!trailState.haveEdge) {
      float pz = 0, pw = 1, px = 0, py = 0;
      projectTrail(trailState.prevWorld, &px, &py, &pz, &pw);
      putEdge(run, &out, edgeAt(px, py, pz, pw, trailState.prevStamp), false);
      ++edges;
    }
    Edge e = edgeAt(x, y, z, w, stamp);
    putEdge(run, &out, e, false);
    ++edges;
    trailState.last = e;
    trailState.haveEdge = true;
    trailState.prevX = x, trailState.prevY = y;
    trailState.prevWorld = world;
    trailState.prevStamp = stamp;
    if (edges >= 30) {
      kickStrip(run, out, edges, false);
      out = kTrailOut + 1;
      putEdge(run, &out, e, false);
      edges = 1;
    }
  }
  kickStrip(run, out, edges, false);
}

void swooshList(HostVuRun& run) {
  uint32_t first;
  int k = chunkPoints(run, &first);
  uint32_t v0, v1;
  vRange(run, &v0, &v1);
  const int32_t* colour = run.ints(2);
  uint32_t out = kTrailOut + 1;
  int edges = 0;
  if (trailState.haveEdge) {
    putEdge(run, &out, trailState.last, true);
    ++edges;
  }
  int i = 0;
  while (trailState.skip > 0 && i < k) --trailState.skip, ++i;
  for (; i + 1 < k; i += 2) {
    const int32_t* a = run.ints(first + i);
    const int32_t* b = run.ints(first + i + 1);
    float ax, ay, az, aw, bx, by, bz, bw;
    if (!projectTrail(Point3{a[0] / 2.0f, a[1] / 2.0f, a[2] / 2.0f}, &ax, &ay, &az, &aw) ||
        !projectTrail(Point3{b[0] / 2.0f, b[1] / 2.0f, b[2] / 2.0f}, &bx, &by, &bz, &bw))
      continue;
    Edge e{};
    uint32_t u = uCoordinate(run, static_cast<uint16_t>(a[3]));
    e.uv[0][0] = u, e.uv[0][1] = v0;
    e.uv[1][0] = u, e.uv[1][1] = v1;
    e.xyz[0][0] = static_cast<uint32_t>(ax * 16.0f + 32768.0f);
    e.xyz[0][1] = static_cast<uint32_t>(ay * 16.0f + 32768.0f);
    e.xyz[0][2] = static_cast<uint32_t>(az < 0.0f ? 0.0f : az) + 1;
    e.xyz[1][0] = static_cast<uint32_t>(bx * 16.0f + 32768.0f);
    e.xyz[1][1] = static_cast<uint32_t>(by * 16.0f + 32768.0f);
    e.xyz[1][2] = static_cast<uint32_t>(bz < 0.0f ? 0.0f : bz) + 1;
    e.rgba[0] = static_cast<uint32_t>(colour[0]);
    e.rgba[1] = static_cast<uint32_t>(colour[1]);
    e.rgba[2] = static_cast<uint32_t>(colour[2]);
    e.rgba[3] = static_cast<uint32_t>(b[3] & 0xFF);
    putEdge(run, &out, e, true);
    ++edges;
    trailState.last = e;
    trailState.haveEdge = true;
    if (edges >= 30) {
      kickStrip(run, out, edges, true);
      out = kTrailOut + 1;
      putEdge(run, &out, e, true);
      edges = 1;
    }
  }
  kickStrip(run, out, edges, true);
}

}  // namespace

void trailInstallMicroprograms() {
  hostVuSetProgram(HostVif::Vif1, 40, trailStart);
  hostVuSetProgram(HostVif::Vif1, 38, plainList);
  hostVuSetProgram(HostVif::Vif1, 1950, swooshList);
}

void particleInstallMicroprograms() {
  hostVuSetProgram(HostVif::Vif1, 20, startParticles);
  hostVuSetProgram(HostVif::Vif1, 23, particleList);
  hostVuSetProgram(HostVif::Vif1, 24, particleList);
  hostVuSetProgram(HostVif::Vif1, 34, switchToLines);
  hostVuSetProgram(HostVif::Vif1, 74, newSystem);
  trailInstallMicroprograms();
}
