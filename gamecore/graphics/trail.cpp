// Trails: the point rings, their ageing, the shapes built from them (revolved
// swooshes, circles, splines) and the one packet per frame that hands every
// ring to the vector unit 1 trail programs by reference.
#include "gamecore/graphics/trail.h"

#include <cmath>
#include <cstring>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/engine.h"
#include "platform/gsregs.h"
#include "platform/mainmem.h"

Trail* trail = nullptr;
int trailSequenceNm = 1;
const int uvtab[10] = {0, 32, 64, 96, 128, 224, 256, 288, 351, 447};

namespace {

Trail* trails() {
  if (!trail) trail = static_cast<Trail*>(hostMainMemStatic(kTrails * sizeof(Trail), 16));
  return trail;
}

int16_t trunc16(float v) {
  if (!(std::fabs(v) < 2.0e9f)) return 0;
  return static_cast<int16_t>(static_cast<int32_t>(v));
}

// The ring has room for n more points (one entry always stays free).
bool hasRoom(const Trail* t, int n) {
  for (int i = 1; i <= n + 1; ++i)
    if (static_cast<uint8_t>((t->head + i) & 127) == t->tail) return false;
  return true;
}

void putPoint(Trail* t, Point3 p, uint16_t stamp) {
  TrailPoint& q = t->points[t->head];
  q.x = trunc16(p.x * 2.0f);
  q.y = trunc16(p.y * 2.0f);
  q.z = trunc16(p.z * 2.0f);
  q.stamp = stamp;
  t->head = static_cast<uint8_t>((t->head + 1) & 127);
}

void emptyTrail(Trail* t) {
  t->head = t->tail = 0;
  t->clock = 0;
}

Point3 add(Point3 a, Point3 b) { return Point3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3 sub(Point3 a, Point3 b) { return Point3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 scale(Point3 a, float s) { return Point3{a.x * s, a.y * s, a.z * s}; }
Point3 cross(Point3 a, Point3 b) {
  return Point3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Point3 normalise(Point3 a) {
  float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return l > 0.0f ? scale(a, 1.0f / l) : a;
}

// Lifetime in ticks from seconds; at least one tick so that the fade along
// the trail (128 / lifetime) stays finite.
int16_t lifetimeTicks(float seconds) {
  int ticks = static_cast<int>(seconds * 50.0f);
  if (ticks < 1) ticks = 1;
  if (ticks > 32767) ticks = 32767;
  return static_cast<int16_t>(ticks);
}

// The Hermite segment from points[i] to points[i + 1] with the tangents of a
// curve through all the points (zero at both ends).
void splineSegment(Point3* pts, int count, int i, Point3* m0, Point3* m1) {
  *m0 = i > 0 ? scale(sub(pts[i + 1], pts[i - 1]), 0.5f) : Point3{0, 0, 0};
  *m1 = i + 2 < count ? scale(sub(pts[i + 2], pts[i]), 0.5f) : Point3{0, 0, 0};
}

}  // namespace

Trail* trailOf(int handle) {
  if (handle == 0 || !trail) return nullptr;
  int index = handle & 0xFF;
  if (index >= kTrails) return nullptr;
  Trail* t = &trail[index];
  if (t->handle == 0 || t->handle != static_cast<int16_t>(handle)) return nullptr;
  return t;
}

int trailPointCount(const Trail* t) { return (t->head - t->tail) & 127; }

int P_StartTrail(int style, int width, float lifetime, int flags, int r, int g, int b, int a) {
  Trail* all = trails();
  for (int i = 0; i < kTrails; ++i) {
    Trail* t = &all[i];
    if (t->handle != 0) continue;
    int handle = trailSequenceNm << 8 | i;
    ++trailSequenceNm;
    t->handle = static_cast<int16_t>(handle);
    if (t->handle == 0) return 0;
    t->style = static_cast<int8_t>(style < 0 ? 0 : style > 8 ? 8 : style);
    t->width = static_cast<uint8_t>(width / 4);
    t->lifetime = lifetimeTicks(lifetime);
    t->flags = static_cast<uint8_t>(flags);
    t->colour[0] = static_cast<uint8_t>(r);
    t->colour[1] = static_cast<uint8_t>(g);
    t->colour[2] = static_cast<uint8_t>(b);
    t->colour[3] = static_cast<uint8_t>(a);
    emptyTrail(t);
    return static_cast<uint16_t>(t->handle);
  }
  return 0;
}

void P_SetTrailColor(int handle, int r, int g, int b, int a) {
  if (Trail* t = trailOf(handle)) {
    t->colour[0] = static_cast<uint8_t>(r);
    t->colour[1] = static_cast<uint8_t>(g);
    t->colour[2] = static_cast<uint8_t>(b);
    t->colour[3] = static_cast<uint8_t>(a);
  }
}

void P_SetTrailWidth(int handle, int width) {
  if (Trail* t = trailOf(handle)) t->width = static_cast<uint8_t>(width / 4);
}

void P_SetTrailLifetime(int handle, float seconds) {
  if (Trail* t = trailOf(handle)) t->lifetime = lifetimeTicks(seconds);
}

void P_ExtendTrail(int handle, Point3 p) {
  Trail* t = trailOf(handle);
  if (!t || !hasRoom(t, 1)) return;
  putPoint(t, p, static_cast<uint16_t>(t->clock + 1));
}

void P_ExtendSwoosh(int handle, Point3 a, Point3 b, float alpha) {
  Trail* t = trailOf(handle);
  if (!t || !hasRoom(t, 2)) return;
  putPoint(t, a, static_cast<uint16_t>(t->clock + 1));
  float al = alpha * 255.0f;
  putPoint(t, b, static_cast<uint16_t>(al < 0.0f ? 0 : al > 255.0f ? 255 : static_cast<int>(al)));
}

void P_HideTrail(int handle) {
  if (Trail* t = trailOf(handle)) emptyTrail(t);
}

void P_DeleteTrail(int handle) {
  if (Trail* t = trailOf(handle)) {
    t->handle = 0;
    emptyTrail(t);
  }
}

void P_DrawTrail(int) {}

void P_RevolveTrail(int handle, Point3 centre, Point3 axis, Point3 a, Point3 b, int n) {
  Trail* t = trailOf(handle);
  if (!t) return;
  if (n > 60) n = 60;
  emptyTrail(t);
  t->lifetime = static_cast<int16_t>(n < 1 ? 1 : n);
  // The step is a full turn over n - 2 steps; fewer than three points make no
  // band worth turning.
  if (n < 3) return;
  Quat q;
  makeQuaternion(&q, static_cast<short>(65536 / (n - 2)), axis.x, axis.y, axis.z);
  for (int i = 0; i < n; ++i) {
    P_ExtendSwoosh(handle, add(centre, a), add(centre, b), 1.0f);
    quatTransform(&a, &q, &a);
    quatTransform(&b, &q, &b);
    ++t->clock;
  }
}

void P_CircleTrail(int handle, Point3 centre, Point3 normal, float radius, int n) {
  Trail* t = trailOf(handle);
  if (!t) return;
  if (n > 120) n = 120;
  emptyTrail(t);
  if (n < 1) return;
  Point3 r{1, 0, 0};
  Point3 d = sub(normal, r);
  if (d.x * d.x + d.y * d.y + d.z * d.z < 0.001f) r = Point3{0, 0, 1};
  Point3 u = scale(normalise(cross(normal, r)), radius);
  Point3 w = scale(normalise(cross(u, normal)), radius);
  int s = 65535 / n;
  for (int i = 0; i < n; ++i) {
    P_ExtendTrail(handle, add(centre, add(scale(u, icos(i * s)), scale(w, isin(i * s)))));
    ++t->clock;
  }
}

void P_SplineTrail(int handle, Point3* points, int count, float startFraction, float endFraction, int steps) {
  Trail* t = trailOf(handle);
  if (!t) return;
  emptyTrail(t);
  // A curve needs two points; one point has no segment to divide the steps over.
  if (count < 2) return;
  int per = steps / (count - 1);
  t->lifetime = static_cast<int16_t>(per * (count - 1) < 1 ? 1 : per * (count - 1));
  if (per < 1) return;
  for (int i = 0; i + 1 < count; ++i) {
    Point3 m0, m1;
    splineSegment(points, count, i, &m0, &m1);
    int from = i == 0 ? static_cast<int>(startFraction * per) : 0;
    int to = i + 2 == count ? static_cast<int>(endFraction * per) - 1 : per - 1;
    for (int k = from; k <= to; ++k) {
      Point3 out;
      evalHermite3D(static_cast<float>(k) / per, &points[i], &points[i + 1], &m0, &m1, &out);
      P_ExtendTrail(handle, out);
      ++t->clock;
    }
  }
}

void P_GetSplineTrailPos(Point3* points, int count, float t, Point3* position, Point3* direction) {
  if (count < 1) return;
  if (count == 1) {
    *position = points[0];
    if (direction) *direction = Point3{0, 0, 0};
    return;
  }
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  float u = t * (count - 1);
  int seg = static_cast<int>(u);
  if (seg > count - 2) seg = count - 2;
  float s = u - seg;
  Point3 m0, m1;
  splineSegment(points, count, seg, &m0, &m1);
  evalHermite3D(s, &points[seg], &points[seg + 1], &m0, &m1, position);
  if (direction) evalHermite3DDYDX(s, &points[seg], &points[seg + 1], &m0, &m1, direction);
}

void initTrails() {
  Trail* all = trails();
  for (int i = 0; i < kTrails; ++i) {
    all[i].handle = 0;
    emptyTrail(&all[i]);
  }
  for (Bolt& b : bolt) b.live = 0;
  trailSequenceNm = 1;
}

void updateTrails() {
  Trail* all = trails();
  for (int i = 0; i < kTrails; ++i) {
    Trail* t = &all[i];
    if (t->handle == 0 || (t->flags & TRAIL_FROZEN)) continue;
    if (!(t->flags & TRAIL_CLOCK_STOPPED)) ++t->clock;
    if (t->tail == t->head) {
      t->handle = 0;
      continue;
    }
    int step = (t->flags & TRAIL_SWOOSH) ? 2 : 1;
    while (t->tail != t->head && static_cast<int>(t->clock) - t->points[t->tail].stamp >= t->lifetime) {
      if (trailPointCount(t) < step) {
        t->tail = t->head;
        break;
      }
      t->tail = static_cast<uint8_t>((t->tail + step) & 127);
    }
    if (t->tail == t->head) t->handle = 0;
  }
}

// ---- the packet ------------------------------------------------------------------------------
namespace {



void adWrite(Packet* p, int reg, uint64_t value) { packetQword(p, value, static_cast<uint64_t>(reg)); }

void gsDirectHead(Packet* p, int writes) {
  packetTag(p, dmaTag(DMA_TAG_CNT, writes + 1), kVifFlush, vifDirect(writes + 1));
  packetQword(p, gsGifTagLow(writes, true, 1), kGsGifRegsAD);
}

}  // namespace

constexpr int kSwooshInstructions = 98;

// The swoosh microprogram as the packet uploads it.
uint64_t* vu1swooshstart = nullptr;
uint64_t* vu1swooshend = nullptr;
constexpr int kSwooshAddress = 1950;

void drawTrails() {
  processLightning();
  Trail* all = trails();
  if (!vu1swooshstart) {
    vu1swooshstart = static_cast<uint64_t*>(hostMainMemStatic(kSwooshInstructions * 8, 16));
    vu1swooshend = vu1swooshstart + kSwooshInstructions;
    // The host runs the program as C++ bound to its entry; what MPG loads is a
    // marked image of it, one word per instruction.
    for (int i = 0; i < kSwooshInstructions; ++i) vu1swooshstart[i] = 0x5357000000000000ull | uint64_t(i);
  }
  Packet pk{glistp, nullptr, nullptr};
  Packet* p = &pk;
  uint8_t* start = p->write;
  gsDirectHead(p, 6);
  adWrite(p, GS_TEXFLUSH, 0);
  adWrite(p, GS_TEX0_1, 0);
  adWrite(p, GS_TEX1_1, 0x61);
  adWrite(p, GS_CLAMP_1, 0x8000020000Aull);
  adWrite(p, GS_TEST_1, 0x71001);
  adWrite(p, GS_DTHE, 0);
  packetTag(p, dmaTag(DMA_TAG_REF, static_cast<uint32_t>(vu1swooshend - vu1swooshstart) / 2, packetAddress(vu1swooshstart)), kVifNop,
            vifCode(0x4A, kSwooshInstructions, kSwooshAddress));
  int b = 0;
  for (int i = 0; i < kTrails; ++i) {
    Trail* t = &all[i];
    if (t->handle == 0 || t->tail == t->head) continue;
    bool swoosh = (t->flags & TRAIL_SWOOSH) != 0;
    packetTag(p, dmaTag(DMA_TAG_CNT, 7), vifStcycl(1, 1), 0x6C060000u);
    uint64_t prim = swoosh ? 0x15C : 0x154;
    packetQword(p, gsGifTag(30, true, true, prim, GS_GIF_PACKED, swoosh ? 5 : 4), swoosh ? 0x43431 : 0x4343);
    float height = static_cast<float>(uvtab[t->style + 1] - uvtab[t->style] - 1);
    uint32_t hb;
    std::memcpy(&hb, &height, 4);
    packetQword(p, gsGifTagLow(1, true, 2), 0xE1ull | uint64_t{hb} << 32);
    packetWord(p, t->colour[0]);
    packetWord(p, t->colour[1]);
    packetWord(p, t->colour[2]);
    packetWord(p, t->colour[3]);
    adWrite(p, GS_ALPHA_1, (t->flags & TRAIL_BLEND_DEST) ? 0x09 : (t->flags & TRAIL_ADDITIVE) ? 0x48 : 0x44);
    packetFloat(p, 524288.0f);
    packetFloat(p, static_cast<float>(uvtab[t->style]) + 524288.5f);
    packetFloat(p, 128.0f / static_cast<float>(t->lifetime));
    packetFloat(p, static_cast<float>(t->width) * 40.0f);
    packetWord(p, 0);
    packetWord(p, 0);
    packetWord(p, static_cast<uint32_t>((t->tail & 1) + 1));
    packetFloat(p, static_cast<float>(t->clock));
    packetQword(p, vifMscal(40), 0);
    int at = t->tail & ~1;
    int remaining = (t->head - at) & 127;
    while (remaining > 0) {
      int k = remaining < 32 ? remaining : 32;
      if (at + k > kTrailPoints) k = kTrailPoints - at;
      uint32_t a = static_cast<uint32_t>(b + 128 - k);
      packetTag(p, dmaTag(DMA_TAG_REF, static_cast<uint32_t>((k + 1) / 2), packetAddress(&t->points[at])),
                vifItop(a), vifUnpack(0x6D, static_cast<uint32_t>((k + 1) & ~1), a, false));
      packetCall(p, vifMscal(swoosh ? kSwooshAddress : 38));
      b ^= 512;
      at = (at + k) & 127;
      remaining -= k;
    }
  }
  gsDirectHead(p, 2);
  adWrite(p, GS_CLAMP_1, 0);
  adWrite(p, GS_DTHE, 1);
  packetTag(p, dmaTag(DMA_TAG_RET, 0));
  glistp = p->write;
  drawAddToList(start, 4, trailTexture.as<_texture>(), nullptr, 0);
}
