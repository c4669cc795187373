// Water: surfaces are world objects with a simulation patch each while they
// are drawn, from a small per-level pool kept in recently-used order. A patch
// ripples under rain and under what moves through it, and continues into the
// patches of its neighbouring surfaces.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/save/save.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/world/world_internal.h"
#include "gamecore/world/worlddraw_internal.h"

// Simulates waves on the water surfaces that are being drawn. drawWaterPatch ties a surface to a
// patch, taking the least recently drawn one from the pool when the surface has none, and
// worldRunWater then steps the tied patches, joins their edges and takes back those not drawn for
// 200 frames. The tie runs both ways, an owner pointer in the patch and an index plus one in the
// surface's data, and both ends must be cleared together. Rain and moving things feed the waves by
// adding to cell velocities. worldAllocateWaterPatches must have made a pool first; without one,
// drawing and stepping return at once.
WaterPatch* waterPatch = nullptr;
int nmWaterPatches = 0;
WaterPatch* waterList = nullptr;
WaterPatch* waterListBack = nullptr;
_texture* waterTexture = nullptr;
int32_t worldWaterBumpSpeed = 0;
float worldWaterWavyness = 0.0234375f, worldWaterBumpAmount = 41.0f, worldWaterBumpRadius = 4.0f;
int32_t worldWaterBumpTimer = 6, worldWaterAlpha = 98, worldWaterRainTimer = 0;
uint32_t worldWaterColor = 0x808080;
float worldWaterWavyness2 = 0.0f;
int32_t worldWaterAlpha2 = 0;
uint32_t worldWaterColor2 = 0;

namespace {

constexpr int kCells = 32;
constexpr int kReleaseFrames = 200;
constexpr int kNeverDrawn = -100000;
constexpr int kPerturbList = 16;  // 15 surfaces
constexpr int kLevelFlagAllMoving = 8;
constexpr int kLevelFlagRain = 16;

// Clamps to the int16_t range, so a cell pushed too far stays at its limit instead of wrapping to
// the opposite sign.
int16_t sat16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Repairs the list ends as well as the neighbours: a patch with no previous one is the head, so
// waterList moves on to its next, and the back works alike. The patch must be in the list, since a
// loose one with two null links would reset both ends to null.
void unlink(WaterPatch* p) {
  if (p->previous) p->previous->next = p->next;
  else waterList = p->next;
  if (p->next) p->next->previous = p->previous;
  else waterListBack = p->previous;
  p->next = p->previous = nullptr;
}

// Marks a patch as the most recently drawn. When it was the sole entry, unlinking leaves both ends
// null, which is why the back pointer may have to be set again.
void toFront(WaterPatch* p) {
  unlink(p);
  p->next = waterList;
  if (waterList) waterList->previous = p;
  waterList = p;
  if (!waterListBack) waterListBack = p;
}

int indexOf(const WaterPatch* p) { return static_cast<int>(p - waterPatch); }

WaterPolysetData* dataOf(WorldView& v, PolysetHeader* o) { return waterDataOf(v, o); }

// The surface's index goes back to 0 while the owner is still known; otherwise the surface would
// go on using a patch handed to another one. The patch keeps its place in the list.
void release(WaterPatch* p) {
  if (p->owner && p->world) {
    if (WorldView* v = worldViewOf(p->world)) dataOf(*v, p->owner)->patch = 0;
  }
  p->owner = nullptr;
}

// The patch of the water object with an index, null when none or not water.
WaterPatch* neighbourPatch(WorldView& v, int16_t index) {
  // The index comes from the level's data, where -1 stands for no neighbour. A water neighbour
  // that holds no patch at the moment gives null as well.
  if (index < 0 || index >= v.objectCount || !(v.objects[index].flags & kPolysetWater)) return nullptr;
  return worldWaterPatchOf(dataOf(v, &v.objects[index]));
}

// Rows are stored one further on than they are numbered: row 0 is heights[1] and row 31 is
// heights[32]. Columns are not shifted.
int16_t& height(WaterPatch* p, int r, int c) { return p->heights[r + 1].h[c]; }
int16_t& velocity(WaterPatch* p, int r, int c) { return p->velocities[r + 1][c]; }

void addVelocity(WaterPatch* p, int r, int c, float amount) {
  int16_t& v = velocity(p, r, c);
  // The float is clamped before the cast because converting one outside the int range is
  // undefined. 70,000 exceeds the whole int16_t span of 65,535, so this clamp cannot alter the
  // saturated sum.
  v = sat16(v + static_cast<int32_t>(std::clamp(std::trunc(amount), -70000.0f, 70000.0f)));
}

// Pushes a round bump whose strength falls with the squared distance from its centre to nothing at
// the radius. With amount 41 and radius 4, a cell 2 away gets 41 - 4 * 41 / 16 = 30.75, which
// addVelocity truncates to 30.
void rainBump(WaterPatch* p) {
  const float cx = static_cast<float>(randNext(&eRandState) % 20 + 6);
  const float cy = static_cast<float>(randNext(&eRandState) % 20 + 6);
  const int timer = worldWaterBumpTimer > 0 ? worldWaterBumpTimer : 1;
  // The new countdown is set before the radius test, so a radius of zero does not leave the timer
  // negative and send each following patch here.
  worldWaterRainTimer = randNext(&eRandState) % timer;
  const float radius = worldWaterBumpRadius, amount = worldWaterBumpAmount;
  if (!(radius > 0.0f)) return;
  const int r0 = std::max(clampedInt(std::trunc(cy - radius)), 0);
  const int r1 = std::min(clampedInt(std::trunc(cy + radius + 1)), kCells - 1);
  const int c0 = std::max(clampedInt(std::trunc(cx - radius)), 0);
  const int c1 = std::min(clampedInt(std::trunc(cx + radius + 1)), kCells - 1);
  const float r2 = radius * radius;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const float d2 = (c - cx) * (c - cx) + (r - cy) * (r - cy);
      if (d2 <= r2) addVelocity(p, r, c, amount - d2 * amount / r2);
    }
  }
}

// Joined patches overlap by two columns or rows: this patch's column 0 repeats the left one's
// column 30, and the left one's column 31 repeats this one's column 1. Only the left and upper
// seams are handled, because the right and lower ones are done when those neighbours take their
// turn.
void copySeams(WorldView& v, WaterPatch* p) {
  WaterPolysetData* d = dataOf(v, p->owner);
  if (WaterPatch* left = neighbourPatch(v, d->neighbour[0])) {
    for (int r = 0; r < kCells; ++r) {
      height(p, r, 0) = height(left, r, 30);
      velocity(p, r, 0) = velocity(left, r, 30);
      height(left, r, 31) = height(p, r, 1);
      velocity(left, r, 31) = velocity(p, r, 1);
    }
  }
  if (WaterPatch* up = neighbourPatch(v, d->neighbour[2])) {
    for (int c = 0; c < kCells; ++c) {
      height(p, 0, c) = height(up, 30, c);
      velocity(p, 0, c) = velocity(up, 30, c);
      height(up, 31, c) = height(p, 1, c);
      velocity(up, 31, c) = velocity(p, 1, c);
    }
  }
}

// A random point of a surface's box, rippled and splashed.
void rainSplash(_worldHeader* w, PolysetHeader* o) {
  if (randNext(&eRandState) % 300 != 0) return;
  const float t = static_cast<float>(randNext(&eRandState)) / 65536.0f;
  const Box& b = o->box;
  Point3 p = {b.min.x + t * (b.max.x - b.min.x), b.min.y + t * (b.max.y - b.min.y), b.min.z};
  worldPerturbWater(w, p, 1500.0f, 6.0f);
  p.z = worldFindHeight(w, p, 6.0f);
  Point3 still = {0, 0, 0};
  P_AddParticle(&rainSplashParticle, &p, &still, 0.0f);
  p.z += 24.0f + static_cast<float>(randNext(&eRandState)) * 80.0f / 65536.0f;
  P_AddParticle(&droplet, &p, &still, 0.0f);
}

}  // namespace

WaterPatch* worldWaterPatchOf(const WaterPolysetData* d) {
  // The stored value is the pool index plus one, so 0 can mean no patch. The upper test turns away
  // an index beyond the present pool.
  if (!d || d->patch == 0 || !waterPatch || d->patch > static_cast<uint32_t>(nmWaterPatches)) return nullptr;
  return &waterPatch[d->patch - 1];
}

// Unties the surfaces of one world. Its patches stay in the pool and its list, ready for whichever
// surface is drawn next.
void worldReleaseWaterPatches(WorldView& v) {
  for (int i = 0; i < v.objectCount; ++i) {
    PolysetHeader& o = v.objects[i];
    if (!(o.flags & kPolysetWater)) continue;
    WaterPolysetData* d = dataOf(v, &o);
    if (WaterPatch* p = worldWaterPatchOf(d)) p->owner = nullptr;
    d->patch = 0;
  }
}

void worldAllocateWaterPatches(int count) {
  // The surfaces must lose their indices before the memory goes, or they would point into the next
  // pool, where the same number means another patch.
  for (int i = 0; i < nmWaterPatches; ++i) release(&waterPatch[i]);
  if (waterPatch) memFree(waterPatch);
  waterPatch = nullptr;
  nmWaterPatches = 0;
  waterList = waterListBack = nullptr;
  if (count <= 0) return;
  waterPatch = static_cast<WaterPatch*>(memAlloc(static_cast<int>(sizeof(WaterPatch)) * count, "water patches"));
  nmWaterPatches = count;
  waterInit();
}

void waterInit() {
  if (!waterPatch) return;
  std::memset(static_cast<void*>(waterPatch), 0, sizeof(WaterPatch) * static_cast<size_t>(nmWaterPatches));
  // Chains the patches in array order. The loop follows the memset, which wipes links, owners and
  // row data alike.
  for (int i = 0; i < nmWaterPatches; ++i) {
    WaterPatch& p = waterPatch[i];
    p.previous = i > 0 ? &waterPatch[i - 1] : nullptr;
    p.next = i + 1 < nmWaterPatches ? &waterPatch[i + 1] : nullptr;
    p.lastDrawn = kNeverDrawn;
    waterWriteRowCodes(&p);
  }
  waterList = nmWaterPatches ? &waterPatch[0] : nullptr;
  waterListBack = nmWaterPatches ? &waterPatch[nmWaterPatches - 1] : nullptr;
}

void worldWaterDefaults() {
  worldWaterWavyness = 0.0234375f;
  worldWaterBumpAmount = 41.0f;
  worldWaterBumpRadius = 4.0f;
  worldWaterBumpTimer = 6;
  worldWaterAlpha = 98;
  worldWaterColor = 0x808080;
  worldWaterWavyness2 = 0.0f;
  worldWaterAlpha2 = 0;
  worldWaterColor2 = 0;
}

void worldSetWaterProperties(_texture* texture) {
  waterTexture = texture;
  worldWaterWavyness = 0.0046875f;
  worldWaterBumpAmount = 41.0f;
  worldWaterBumpRadius = 10.0f;
  worldWaterBumpTimer = 4;
  worldWaterAlpha = 102;
  worldWaterColor = 0x6D6B5F;
  // Sets all 1024 mask bits (128 bytes for 32 x 32 cells) of each water surface, so waterStep
  // holds no cell still. worldWaterDefaults does not undo this, as it touches no masks.
  if (!(levelFlags & kLevelFlagAllMoving)) return;
  WorldView* v = worldViewOf(world);
  if (!v) return;
  for (int i = 0; i < v->objectCount; ++i)
    if (v->objects[i].flags & kPolysetWater) std::memset(dataOf(*v, &v->objects[i])->mask, 0xFF, 128);
}

void worldRunWaterTask() {
  if (!world || gameIsPaused()) return;
  worldRunWater(world);
}

// Works on the whole pool, whichever world a patch belongs to. All patches are stepped before any
// seam is copied; doing both in one loop would mix heights from before and after the step along
// the edges.
void worldRunWater(_worldHeader* w) {
  if (!waterPatch) return;
  for (int i = 0; i < nmWaterPatches; ++i) {
    WaterPatch* p = &waterPatch[i];
    if (!p->owner) continue;
    WorldView* v = worldViewOf(p->world);
    if (!v || frameNm - p->lastDrawn >= kReleaseFrames) {
      release(p);
      continue;
    }
    // One timer serves the whole pool and drops once per live patch, not per frame. Set to 2, it
    // reads 2, 1 and 0 without effect, and the fourth patch visited gets the bump.
    if (worldWaterRainTimer-- < 0) rainBump(p);
    waterStep(&p->heights[1], &p->velocities[1], dataOf(*v, p->owner)->mask);
  }
  for (int i = 0; i < nmWaterPatches; ++i) {
    WaterPatch* p = &waterPatch[i];
    if (!p->owner) continue;
    if (WorldView* v = worldViewOf(p->world)) copySeams(*v, p);
  }
  (void)w;
}

// Advances the waves by one step: a cell's velocity is pulled toward the average of its eight
// neighbours and then added to its height. Reading from a copy keeps the result independent of the
// order in which cells are visited.
void waterStep(WaterHeightRow* heights, int16_t (*velocities)[32], const uint16_t* mask) {
  // Heights as the step reads them, with the rows it reads as 0 in place:
  // row 0 and everything outside rows 0-31 and columns 0-31.
  int32_t old[34][34] = {};
  for (int k = 1; k < kCells; ++k)
    for (int c = 0; c < kCells; ++c) old[k + 1][c + 1] = heights[k].h[c];
  for (int k = 0; k < kCells; ++k) {
    const int32_t* up = old[k];
    const int32_t* mid = old[k + 1];
    const int32_t* down = old[k + 2];
    // The mask is two blocks of 32 words, one word per column, with the top bit for the block's
    // first row. Row 17 uses words 32-63 and bit 0x4000.
    const uint16_t* block = mask + (k / 16) * kCells;
    const uint16_t bit = static_cast<uint16_t>(0x8000 >> (k % 16));
    int16_t* vel = velocities[k];
    int16_t* h = heights[k].h;
    for (int c = 0; c < kCells; ++c) {
      const int32_t sum = up[c] + up[c + 1] + up[c + 2] + mid[c] + mid[c + 2] + down[c] + down[c + 1] + down[c + 2];
      const int32_t centre = mid[c + 1];
      // A quarter of the gap to the average becomes the pull. Eight neighbours at 80 around a cell
      // at 0 give 640 >> 3 = 80, then 20, so a resting cell rises to 20.
      const int32_t d = sat16((sum >> 3) - centre) >> 2;
      int32_t vv = (block[c] & bit) ? sat16(vel[c] + d) : 0;
      // Damping takes 1/128 off, 1280 becoming 1270. The shift rounds down, so -1 goes to 0 while
      // positive velocities below 128 lose nothing.
      vv -= vv >> 7;
      vel[c] = static_cast<int16_t>(vv);
      h[c] = sat16(centre + vv);
    }
  }
}

// Answers how many surfaces were found, including those without a patch, which are not rippled.
// While cutSkipMode is set it does nothing and answers 0.
int worldPerturbWater(_worldHeader* w, Point3 p, float amount, float radius) {
  if (cutSkipMode) return 0;
  WorldView* v = worldViewOf(w);
  if (!v) return 0;
  PolysetHeader* list[kPerturbList];
  worldFindWaterPatches(w, Point3{p.x - radius, p.y - radius, p.z - 1.0f}, Point3{p.x + radius, p.y + radius, p.z + 60.0f},
                        list, kPerturbList);
  int n = 0;
  for (; list[n]; ++n) {
    PolysetHeader* o = list[n];
    WaterPatch* patch = worldWaterPatchOf(dataOf(*v, o));
    if (!patch) continue;
    const float size = o->box.max.x - o->box.min.x;
    const float s = 12.0f * std::trunc(size / 12.0f + 0.5f);
    if (!(s > 0.0f)) continue;  // too narrow to hold a cell
    // Turns the world position into cells, with the surface's centre at 16 and x running along the
    // rows. On a surface 384 wide a cell is 12 units, so a point 24 past the centre lands at 18.
    const float gx = (p.x - o->translation[0] / 4.0f) * 32.0f / s + 16.0f;
    const float gy = (p.y - o->translation[1] / 4.0f) * 32.0f / s + 16.0f;
    const float rc = radius * 32.0f / s, rc2 = rc * rc;
    const int r0 = std::max(clampedInt(std::trunc(gx - radius - 1)), 0);
    const int r1 = std::min(clampedInt(std::trunc(gx + radius + 1)), kCells - 1);
    const int c0 = std::max(clampedInt(std::trunc(gy - radius - 1)), 0);
    const int c1 = std::min(clampedInt(std::trunc(gy + radius + 1)), kCells - 1);
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        const float d2 = (c - gy) * (c - gy) + (r - gx) * (r - gx);
        if (d2 > rc2) continue;
        // A radius of 0 would divide zero by zero on a cell hit exactly, so that cell takes the
        // full amount instead.
        addVelocity(patch, r, c, rc2 > 0.0f ? amount - d2 * amount / rc2 : amount);
      }
    }
  }
  return n;
}

// Finds a surface from 1 below the point to 60 above it, and leaves h untouched when there is
// none.
int worldCheckForWater(_worldHeader* w, Point3 p, float radius, float* h) {
  PolysetHeader* list[2];
  worldFindWaterPatches(w, Point3{p.x - radius - 1.0f, p.y - radius - 1.0f, p.z - 1.0f},
                        Point3{p.x + radius + 1.0f, p.y + radius + 1.0f, p.z + 60.0f}, list, 2);
  if (!list[0]) return 0;
  if (h) *h = list[0]->box.min.z;
  return 1;
}

// Collects the water surfaces whose boxes meet the given box by walking the visibility tree. The
// list always ends in null, which takes one of the entries, so 16 hold at most 15 surfaces.
void worldFindWaterPatches(_worldHeader* w, Point3 min, Point3 max, PolysetHeader** out, int capacity) {
  if (capacity <= 0) return;
  out[0] = nullptr;
  WorldView* v = worldViewOf(w);
  if (!v || !v->tree) return;
  const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
  const uint16_t* stack[kTreeStackEntries];
  int pending = 0, n = 0;
  stack[pending++] = v->tree;
  while (pending > 0) {
    const uint16_t* node = stack[--pending];
    if (node[0] & 0x8000) {
      if (!(node[0] & 0x4000)) continue;
      const int axis = node[0] & 0xFFF;
      // The first child reaches up to bound 0 and the second starts at bound 1, so a box may go
      // down both. The stack needs no limit test because checkTree refused any tree that could
      // overfill it.
      if (lo[axis] <= treeBound(node, 0) * 4.0f) stack[pending++] = node + kTreeInnerValues;
      if (treeBound(node, 1) * 4.0f <= hi[axis]) stack[pending++] = treeSecondChild(node);
      continue;
    }
    for (int i = 1; i <= node[0]; ++i) {
      PolysetHeader* o = &v->objects[node[i]];
      if (!(o->flags & kPolysetWater)) continue;
      const Box& b = o->box;
      if (b.min.x <= hi[0] && b.max.x >= lo[0] && b.min.y <= hi[1] && b.max.y >= lo[1] && b.min.z <= hi[2] &&
          b.max.z >= lo[2]) {
        out[n++] = o;
        out[n] = nullptr;
        if (n == capacity - 1) return;
      }
    }
  }
}

// Gives a newly tied patch heights that meet its neighbours, and rests all its cells. Each
// neighbour's edge fades out over ten cells: weight 1.0 at the border, 0.1 at the tenth, and
// nothing in the middle.
void smoothPatch(_worldHeader* w, WaterPolysetData* d) {
  WaterPatch* p = worldWaterPatchOf(d);
  WorldView* v = worldViewOf(w);
  if (!p || !v) return;
  WaterPatch* left = neighbourPatch(*v, d->neighbour[0]);
  WaterPatch* right = neighbourPatch(*v, d->neighbour[1]);
  WaterPatch* up = neighbourPatch(*v, d->neighbour[2]);
  WaterPatch* down = neighbourPatch(*v, d->neighbour[3]);
  for (int r = 0; r < kCells; ++r) {
    for (int c = 0; c < kCells; ++c) {
      float sum = 0.0f, weight = 0.0f;
      if (left && c < 10) {
        const float k = (10 - c) * 0.1f;
        sum += height(left, r, 31) * k;
        weight += k;
      }
      if (up && r < 10) {
        const float k = (10 - r) * 0.1f;
        sum += up->heights[32].h[c] * k;
        weight += k;
      }
      if (right && c >= 22) {
        const float k = (c - 21) * 0.1f;
        sum += height(right, r, 0) * k;
        weight += k;
      }
      if (down && r >= 22) {
        const float k = (r - 21) * 0.1f;
        sum += height(down, 0, c) * k;
        weight += k;
      }
      // Dividing by at least 1 keeps the fade: one neighbour at 100 with weight 0.5 gives 50. In a
      // corner, edges at 50 and 30 with full weights average to 40.
      height(p, r, c) = sat16(static_cast<int32_t>(std::trunc(sum / std::max(weight, 1.0f))));
      velocity(p, r, c) = 0;
    }
  }
}

void drawWaterPatch(_worldHeader* w, PolysetHeader* o, int clip) {
  WorldView* v = worldViewOf(w);
  // Without a pool (a level given none, or after the game was cleared) no water draws.
  if (!v || !waterPatch || nmWaterPatches <= 0 || !waterListBack) return;
  WaterPolysetData* d = dataOf(*v, o);
  WaterPatch* p = worldWaterPatchOf(d);
  if (p) {
    p->lastDrawn = frameNm;
    toFront(p);
  } else {
    // The back of the list was drawn longest ago. It may still belong to another surface, so it is
    // released before it gets its new owner.
    p = waterListBack;
    release(p);
    toFront(p);
    p->owner = o;
    p->world = w;
    p->lastDrawn = frameNm;
    // The index has to be stored before smoothPatch runs, since that finds the patch through it.
    d->patch = static_cast<uint32_t>(indexOf(p) + 1);
    smoothPatch(w, d);
  }
  if ((levelFlags & kLevelFlagRain) && !gameIsPaused()) rainSplash(w, o);
  worldQueueWater(o, p, clip);
}
