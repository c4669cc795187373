// Moving and turning copies of world objects into a generated level, in whole
// quarter turns: only the header changes (translation, box, rotation or flip
// state, a water object's turned mask); the geometry stays shared with the
// source. And the visibility tree built over the copies.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamecore/world/megatile.h"
#include "gamecore/world/megatile_internal.h"
#include "gamecore/world/world_internal.h"

// ---- transforms -----------------------------------------------------------------------------------------
void translate(PolysetHeader* p, int dx, int dy, int dz) {
  // One step counts 16 in the translation but 4 in the box, a ratio of four to one that rotate
  // keeps with 480 and 120.
  p->translation[0] += 16 * dx;
  p->translation[1] += 16 * dy;
  p->translation[2] += 16 * dz;
  p->box.min.x += static_cast<float>(4 * dx);
  p->box.min.y += static_cast<float>(4 * dy);
  p->box.min.z += static_cast<float>(4 * dz);
  p->box.max.x += static_cast<float>(4 * dx);
  p->box.max.y += static_cast<float>(4 * dy);
  p->box.max.z += static_cast<float>(4 * dz);
}

namespace {
// Turns a point by r quarter turns inside an area whose size before the turn is w by h. With h 240
// and r 1, (10, 20) becomes (220, 10).
void turnPoint(float* x, float* y, int r, float w, float h) {
  const float ox = *x, oy = *y;
  switch (r) {
    case 1: *x = h - oy; *y = ox; break;
    case 2: *x = w - ox; *y = h - oy; break;
    case 3: *x = oy; *y = w - ox; break;
    default: break;
  }
}
}  // namespace

// Adds r quarter turns to the angle whose cosine is c and sine is s, working from copies because
// each result may need the other's old value.
void mgTurnPair(int16_t* c, int16_t* s, int r) {
  const int16_t oc = *c, os = *s;
  auto neg = [](int16_t v) { return static_cast<int16_t>(-v); };
  if (r == 1) { *c = neg(os); *s = oc; }
  if (r == 2) { *c = neg(oc); *s = neg(os); }
  if (r == 3) { *c = os; *s = neg(oc); }
}

void rotate(PolysetHeader* p, int r, int w, int h) {
  r &= 3;
  if (r == 0) return;
  int32_t& tx = p->translation[0];
  int32_t& ty = p->translation[1];
  const int32_t ox = tx, oy = ty;
  switch (r) {
    case 1: tx = 480 * h - oy; ty = ox; break;
    case 2: tx = 480 * w - ox; ty = 480 * h - oy; break;
    default: tx = oy; ty = 480 * w - ox; break;
  }
  const float bw = static_cast<float>(120 * w), bh = static_cast<float>(120 * h);
  // Each corner is turned by itself, so min and max can trade places: with h 1 and r 1, corners
  // (0, 0) and (10, 20) become (120, 0) and (100, 10). Restoring their order is left to
  // fixboundbox.
  turnPoint(&p->box.min.x, &p->box.min.y, r, bw, bh);
  turnPoint(&p->box.max.x, &p->box.max.y, r, bw, bh);
  if (!(p->flags & kPolysetOwnTransform)) {
    mgTurnPair(&p->yawCos, &p->yawSin, r);
    return;
  }
  // Here yawCos is no cosine: bit 1 negates x, bit 2 negates y and bit 4 swaps the two.
  const int bits = p->yawCos & 7;
  bool fx = bits & 1, fy = bits & 2, sw = bits & 4;
  // An even number of set bits is a plain turn, an odd number a mirrored one. Turning must keep
  // that parity, so a half turn toggles both flips and a quarter turn toggles the swap and one
  // flip.
  const bool even = ((fx ? 1 : 0) + (fy ? 1 : 0) + (sw ? 1 : 0)) % 2 == 0;
  const bool ofx = fx, ofy = fy;
  if (r == 2) {
    fx = !ofx;
    fy = !ofy;
  } else {
    sw = !sw;
    // Parity and direction decide which flip toggles. From bits 0, r 1 gives bits 6, with which
    // deprerotate takes (10, 3) to (-3, 10), just as the cosine and sine path would.
    if ((r == 1) == even) {
      fx = ofy;
      fy = !ofx;
    } else {
      fx = !ofy;
      fy = ofx;
    }
  }
  p->yawCos = static_cast<int16_t>((p->yawCos & ~7) | (fx ? 1 : 0) | (fy ? 2 : 0) | (sw ? 4 : 0));
}

void prerotate(PolysetHeader* p) {
  if (p->flags & 0x2) return;
  int32_t& x = p->translation[0];
  int32_t& y = p->translation[1];
  if (!(p->flags & kPolysetOwnTransform)) {
    const double c = p->yawCos / 32767.0, s = p->yawSin / 32767.0;
    const double ox = x, oy = y;
    // Adding 0.5 before floor rounds negative values to the nearest too, where a bare cast would
    // cut towards zero.
    x = static_cast<int32_t>(std::floor(ox * c + oy * s + 0.5));
    y = static_cast<int32_t>(std::floor(-ox * s + oy * c + 0.5));
    return;
  }
  const int bits = p->yawCos & 7;
  // The swap comes first here and last in deprerotate, since each must undo the other: bits 6 take
  // (-3, 10) to (10, -3) and then to (10, 3).
  if (bits & 4) std::swap(x, y);
  if (bits & 1) x = -x;
  if (bits & 2) y = -y;
}

void deprerotate(PolysetHeader* p) {
  if (p->flags & 0x2) return;
  int32_t& x = p->translation[0];
  int32_t& y = p->translation[1];
  if (!(p->flags & kPolysetOwnTransform)) {
    const double c = p->yawCos / 32767.0, s = p->yawSin / 32767.0;
    const double ox = x, oy = y;
    x = static_cast<int32_t>(std::floor(ox * c - oy * s + 0.5));
    y = static_cast<int32_t>(std::floor(ox * s + oy * c + 0.5));
    return;
  }
  const int bits = p->yawCos & 7;
  if (bits & 1) x = -x;
  if (bits & 2) y = -y;
  if (bits & 4) std::swap(x, y);
}

// Needed after rotate. Turns leave z alone, so only x and y can be out of order.
void fixboundbox(PolysetHeader* p) {
  if (p->box.min.x > p->box.max.x) std::swap(p->box.min.x, p->box.max.x);
  if (p->box.min.y > p->box.max.y) std::swap(p->box.min.y, p->box.max.y);
}

// Unpacks the mask into 32 by 32 cells, turns them and packs them again. Rows act as x and columns
// as y in turnPoint, with 31 for the side because cells count from 0: r 1 moves cell (0, 0) to row
// 31, column 0.
void doWatertile(const WaterPolysetData* source, WaterPolysetData* destination, int r) {
  bool in[32][32], out[32][32];
  // Word i of the first half holds rows 0-15 of column i (bit 15 - row),
  // word i of the second half rows 16-31 (bit 31 - row).
  for (int a = 0; a < 32; ++a) {
    for (int m = 0; m < 32; ++m) {
      const uint16_t word = source->mask[(m < 16 ? 0 : 32) + a];
      in[m][a] = (word >> (15 - (m & 15))) & 1;
    }
  }
  for (int a = 0; a < 32; ++a) {
    for (int m = 0; m < 32; ++m) {
      switch (r & 3) {
        case 0: out[a][m] = in[a][m]; break;
        case 1: out[31 - m][a] = in[a][m]; break;
        case 2: out[31 - a][31 - m] = in[a][m]; break;
        default: out[m][31 - a] = in[a][m]; break;
      }
    }
  }
  // The source has been read completely by now, so source and destination may be the same object.
  std::memset(destination->mask, 0, sizeof destination->mask);
  for (int m = 0; m < 32; ++m)
    for (int a = 0; a < 32; ++a)
      if (out[m][a]) destination->mask[(m < 16 ? 0 : 32) + a] |= static_cast<uint16_t>(1u << (15 - (m & 15)));
  destination->patch = 0;
}

// ---- the visibility tree ---------------------------------------------------------------------------------
namespace {

constexpr uint16_t kMarker = 0x4567;
constexpr int64_t kLimit = 2000000000;
// Keeps a leaf's count below 0x8000, the bit by which the reader knows an inner node.
constexpr int kLeafMax = 30000;

struct KdBuild {
  uint16_t* kdtree;
  int curw;
  // On each axis, v[a][0] is the maximum and v[a][1] the minimum.
  const mgkdbbox* boxen;
  bool deathproblem;
  int dispatchcount;
  uint8_t* watern;
};

void put32(KdBuild& b, int32_t v) {
  b.kdtree[b.curw++] = static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF);
  b.kdtree[b.curw++] = static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16);
}

// Rounds up, as convertMin rounds down, so the integer box never becomes smaller than the real
// one. The negated test also catches NaN, which fails both comparisons.
int32_t convertMax(double v, bool* deathproblem) {
  if (!(v >= -kLimit && v <= kLimit)) {
    *deathproblem = true;
    return 0;
  }
  return static_cast<int32_t>(std::ceil(v));
}
int32_t convertMin(double v, bool* deathproblem) {
  if (!(v >= -kLimit && v <= kLimit)) {
    *deathproblem = true;
    return 0;
  }
  return static_cast<int32_t>(std::floor(v));
}

int kdtreeLeaf(KdBuild& b, const int16_t* list, int n) {
  if (n > kLeafMax || b.curw + n + 1 > kKdTreeWords) return 1;
  b.kdtree[b.curw++] = static_cast<uint16_t>(n);
  for (int i = 0; i < n; ++i) b.kdtree[b.curw++] = static_cast<uint16_t>(list[i]);
  b.dispatchcount += n;
  return 0;
}

// Writes the subtree for n entries of list, reordering them in place; returns 1 on failure. An
// inner node takes ten words: head, A, B, lowest and highest z, skip. Its first child follows
// directly, then the second.
int kdtreeGo(KdBuild& b, int16_t* list, int n, mgkdbbox region, int depth) {
  int64_t hi[3], lo[3];
  for (int a = 0; a < 3; ++a) {
    hi[a] = INT64_MIN;
    lo[a] = INT64_MAX;
  }
  for (int i = 0; i < n; ++i) {
    const mgkdbbox& bx = b.boxen[list[i]];
    for (int a = 0; a < 3; ++a) {
      hi[a] = std::max<int64_t>(hi[a], bx.v[a][0]);
      lo[a] = std::min<int64_t>(lo[a], bx.v[a][1]);
    }
  }
  int axis = -1;
  int64_t extent = 0;
  // The test on n keeps the start values of hi and lo from overflowing the subtraction; an empty
  // list ends as an empty leaf.
  for (int a = 0; a < 3 && n > 0; ++a) {
    if (hi[a] - lo[a] > extent) {
      extent = hi[a] - lo[a];
      axis = a;
    }
  }
  if (extent <= 64 || axis < 0 || n <= 8) return kdtreeLeaf(b, list, n);
  const int64_t split = (hi[axis] + lo[axis]) / 2;
  // A bounds the front group from above, B the back group from below. A box across the split goes
  // where the bound moves less, so the groups may overlap: with split 100, 90 to 103 goes in front
  // (A 103), then 98 to 110 to the back (B 98).
  int64_t A = split, B = split;
  int front = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t M = b.boxen[list[i]].v[axis][0], m = b.boxen[list[i]].v[axis][1];
    bool first;
    if (M <= split) first = true;
    else if (m >= split) first = false;
    else if (M <= A) first = true;
    else if (m < B && M - A < B - m) {
      first = true;
      A = M;
    } else {
      first = false;
      B = std::min(B, m);
    }
    if (first) std::swap(list[front++], list[i]);
  }
  // With one side empty, recursion would get the same list again and make no progress.
  if (front == 0 || front == n) return kdtreeLeaf(b, list, n);
  // The draw walk keeps at most 16 pending entries: one per level below the root.
  if (depth >= kTreeStackEntries - 1) return 1;
  if (b.curw + 10 > kKdTreeWords) return 1;
  const int node = b.curw;
  b.kdtree[b.curw++] = static_cast<uint16_t>(0xC000 + axis);
  put32(b, static_cast<int32_t>(A));
  put32(b, static_cast<int32_t>(B));
  put32(b, static_cast<int32_t>(lo[2]));
  put32(b, static_cast<int32_t>(hi[2]));
  // Reserved now and filled in once the first child's length is known. For a node at word 1 whose
  // first child is a leaf of 5 objects, the skip sits at word 10, the second child at 17, and the
  // distance is 7.
  const int skip = b.curw++;
  mgkdbbox r1 = region, r2 = region;
  r1.v[axis][0] = static_cast<int32_t>(A);
  r2.v[axis][1] = static_cast<int32_t>(B);
  if (kdtreeGo(b, list, front, r1, depth + 1)) return 1;
  const int distance = b.curw - skip;
  if (distance > 32767) return 1;  // the reader takes the skip as a signed word
  b.kdtree[skip] = static_cast<uint16_t>(distance);
  (void)node;
  return kdtreeGo(b, list + front, n - front, r2, depth + 1);
}

}  // namespace

int megatileKDTreeGenerate(const PolysetHeader* objects, int n, uint16_t* tree, int* words, int16_t* list,
                           int maxObjects, mgkdbbox* boxes, uint8_t* water) {
  // Indices are kept as int16_t, so 32767 is the highest. On this return, words is not written.
  if (n > maxObjects || n < 0 || n > 32768) return 1;
  KdBuild b{tree, 0, boxes, false, 0, water};
  tree[b.curw++] = kMarker;
  for (int i = 0; i < n; ++i) {
    list[i] = static_cast<int16_t>(i);
    const Box& bb = objects[i].box;
    const double mx[3] = {bb.max.x, bb.max.y, bb.max.z}, mn[3] = {bb.min.x, bb.min.y, bb.min.z};
    for (int a = 0; a < 3; ++a) {
      boxes[i].v[a][0] = convertMax(mx[a] / 4.0, &b.deathproblem);
      boxes[i].v[a][1] = convertMin(mn[a] / 4.0, &b.deathproblem);
    }
    b.watern[i] = (objects[i].flags & kPolysetWater) ? 1 : 0;
  }
  if (b.deathproblem) return 1;
  mgkdbbox root;
  for (int a = 0; a < 3; ++a) {
    root.v[a][0] = static_cast<int32_t>(kLimit);
    root.v[a][1] = static_cast<int32_t>(-kLimit);
  }
  const int failed = kdtreeGo(b, list, n, root, 0);
  *words = b.curw;
  return failed || b.deathproblem ? 1 : 0;
}

namespace {
// Narrows region by A for the first child and by B for the second, and returns 1 if a leaf names
// an object whose box sticks out. The depth limit also ends a walk whose skips lead back to an
// earlier node.
int checkNode(const uint16_t* tree, int at, int words, const PolysetHeader* objects, int n, mgkdbbox region,
              int depth) {
  if (at < 0 || at >= words || depth > 64) return 1;
  const uint16_t head = tree[at];
  if (head & 0x8000) {
    if (at + kTreeInnerValues > words) return 1;
    const int axis = head & 3;
    if (axis > 2) return 1;
    auto bound = [&](int k) {
      return static_cast<int32_t>(uint32_t{tree[at + 1 + 2 * k]} | uint32_t{tree[at + 2 + 2 * k]} << 16);
    };
    mgkdbbox r1 = region, r2 = region;
    r1.v[axis][0] = bound(0);
    r2.v[axis][1] = bound(1);
    const int second = at + 9 + static_cast<int16_t>(tree[at + 9]);
    return checkNode(tree, at + kTreeInnerValues, words, objects, n, r1, depth + 1) |
           checkNode(tree, second, words, objects, n, r2, depth + 1);
  }
  if (at + 1 + head > words) return 1;
  for (int i = 0; i < head; ++i) {
    const int k = tree[at + 1 + i];
    if (k >= n) return 1;
    const Box& bb = objects[k].box;
    const double mx[3] = {bb.max.x, bb.max.y, bb.max.z}, mn[3] = {bb.min.x, bb.min.y, bb.min.z};
    for (int a = 0; a < 3; ++a)
      if (std::ceil(mx[a] / 4.0) > region.v[a][0] || std::floor(mn[a] / 4.0) < region.v[a][1]) return 1;
  }
  return 0;
}
}  // namespace

// Returns 0 for a consistent tree, with or without the marker. The bound is the full kKdTreeWords,
// not the count written, so the array must be that long.
int checkKDTree(const uint16_t* tree, const PolysetHeader* objects, int n) {
  mgkdbbox root;
  for (int a = 0; a < 3; ++a) {
    root.v[a][0] = static_cast<int32_t>(kLimit);
    root.v[a][1] = static_cast<int32_t>(-kLimit);
  }
  int words = kKdTreeWords;
  const int start = tree[0] == kMarker ? 1 : 0;
  return checkNode(tree, start, words, objects, n, root, 0);
}
