// Traces through the heightfields and past objects, the ring of route
// requests, the walk grid's occupancy counts and the line-of-fire goal tests.
// Traces walk cells, not triangles, and visit only the parts listed for each
// 240-unit stretch of the line.
#include <algorithm>
#include <cmath>

#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world_internal.h"

namespace {

constexpr float kCell = 4.0f;
constexpr float kVerticalCells = 0.01f;   // horizontal length in cells below which a trace is vertical
constexpr int kSegmentCells = 60;         // 240 world units
constexpr int kSegments = 1001;
constexpr int kStepsPerPart = 1000;
constexpr int kOutsideTolerated = 4;
constexpr int kTraceParts = 256;
constexpr float kObjectStep = 240.0f;
constexpr int kTraceObjects = 256;        // 255 and the null
constexpr float kFlaggedRadius = 60.0f;
constexpr float kPathsCell = 24.0f;
constexpr uint32_t kPathsMaxCount = 16;
constexpr float kShootTraceLength = 1200.0f;
constexpr float kShootClear = 0.98f;

// The cells of one part the line crosses; the smallest t (in cells from the
// segment start) at which it dips below the samples, or 1e11.
float walkPart(const WorldView& v, const collisionPart* part, Point3 start, Point3 d, int mask) {
  WorldHeightfield* hf = heightfieldOf(v, part);
  const LocalPoint l = toLocalCells(part, start.x, start.y);
  const float c = part->cosine / 32767.0f, s = part->sine / 32767.0f;
  const float du = d.x * c + d.y * s;
  const float dv = (part->flags & kPartMirrored) ? d.x * s - d.y * c : -d.x * s + d.y * c;
  float u = l.u, w = l.v, z = start.z - static_cast<float>(part->baseHeight), t = 0.0f;
  auto advance = [&](float k) {
    u += k * du;
    w += k * dv;
    z += k * d.z;
    t += k;
  };
  const float u0 = static_cast<float>(hf->firstColumn), u1 = u0 + static_cast<float>(hf->width);
  const float v0 = static_cast<float>(hf->firstRow), v1 = v0 + static_cast<float>(hf->height);
  if (u < u0) {
    if (!(du > 0.01f)) return 1e11f;
    advance((u0 - u) / du);
  } else if (u > u1) {
    if (!(du < -0.01f)) return 1e11f;
    advance((u1 - u) / du);
  }
  if (w < v0) {
    if (!(dv > 0.01f)) return 1e11f;
    advance((v0 - w) / dv);
  } else if (w > v1) {
    if (!(dv < -0.01f)) return 1e11f;
    advance((v1 - w) / dv);
  }
  const uint16_t* samples = samplesOf(hf);
  const int32_t flagBits = mask & 0xffff;
  int outside = 0;
  for (int step = 0; step < kStepsPerPart; ++step) {
    const int col = clampedInt(u) - hf->firstColumn, row = clampedInt(w) - hf->firstRow;
    if (col < 0 || row < 0 || col >= hf->width || row >= hf->height) {
      if (++outside > kOutsideTolerated) break;
    } else {
      const uint16_t sample = samples[static_cast<int64_t>(row) * hf->width + col];
      const int32_t h = sampleHeight(sample) + ((sample & flagBits) << 16);
      if (z < static_cast<float>(h)) return t;
    }
    advance(1.0f);
  }
  return 1e11f;
}

}  // namespace

float worldHitscan(_worldHeader* w, Point3 from, Point3 dir, float maxFraction, int mask) {
  const float cx = dir.x / kCell, cy = dir.y / kCell;
  const float L = std::sqrt(cx * cx + cy * cy);
  if (!(L >= kVerticalCells)) {
    if (dir.z < 0.0f) return from.z - worldFindPointHeight(w, from);
    return -1.0f;
  }
  const Point3 d = {cx / L, cy / L, dir.z / L};
  const float T = maxFraction * L;
  if (!(T > 0.0f)) return -1.0f;
  WorldView* v = worldViewOf(w);
  if (!v) return -1.0f;
  ++collisionFrame;
  collisionPart* list[kTraceParts];
  for (int segment = 0; segment < kSegments; ++segment) {
    // Each stretch starts on the line itself, so its heights never drift.
    const float k0 = static_cast<float>(segment * kSegmentCells);
    const Point3 start = {from.x + kCell * d.x * k0, from.y + kCell * d.y * k0, from.z + d.z * k0};
    const float k1 = k0 + kSegmentCells;
    const float ex = from.x + kCell * d.x * k1, ey = from.y + kCell * d.y * k1;
    makeCollisionList(w, std::min(start.x, ex), std::min(start.y, ey), std::max(start.x, ex), std::max(start.y, ey),
                      list, kTraceParts);
    const float zfloor = d.z < 0.0f ? -10000000.0f : start.z;
    float best = 1e11f;
    for (collisionPart** it = list; *it; ++it) {
      const collisionPart* part = *it;
      if (!(mask != 0 && (part->flags & kPartAlwaysTested))) {
        const WorldHeightfield* hf = heightfieldOf(*v, part);
        if (static_cast<float>(hf->highest + part->baseHeight) < zfloor) continue;
      }
      best = std::min(best, walkPart(*v, part, start, d, mask));
    }
    if (best < 1e10f) {
      const float total = best + k0;
      return total < T ? total / L : -1.0f;
    }
    if (k1 >= T) return -1.0f;
  }
  return -1.0f;
}

float worldHitscanWithObjects(_worldHeader* w, Point3 from, Point3 dir, float maxFraction, GameObject* ignore,
                              GameObject** hit, int mask, int includeFlagged) {
  if (hit) *hit = nullptr;
  if (!(maxFraction > 0.0f)) return -1.0f;
  const float tw = worldHitscan(w, from, dir, maxFraction, mask);
  const float L = std::sqrt(dir.x * dir.x + dir.y * dir.y);
  if (!(L >= 0.01f)) return -1.0f;
  const float ux = dir.x / L, uy = dir.y / L;
  const bool worldHit = tw >= 0.0f;
  float best = worldHit ? tw : maxFraction;
  GameObject* found = nullptr;
  const int steps = clampedInt(best * L / kObjectStep) + 1;
  GameObject* list[kTraceObjects];
  for (int k = 0; k < steps; ++k) {
    const float a = kObjectStep * static_cast<float>(k), b = a + kObjectStep;
    const float x0 = from.x + ux * a, y0 = from.y + uy * a, x1 = from.x + ux * b, y1 = from.y + uy * b;
    objectFindInBox({std::min(x0, x1), std::min(y0, y1), -10000.0f}, {std::max(x0, x1), std::max(y0, y1), 10000.0f},
                    list, kTraceObjects);
    for (GameObject** it = list; *it; ++it) {
      GameObject* o = *it;
      const bool flagged = (o->flags & (kObjPassable | kObjUntraceable)) != 0;
      if (flagged && !(includeFlagged && (o->flags & kObjTraceAlways))) continue;
      if (o == ignore) continue;
      const float radius = (o->flags & kObjTraceAlways) ? kFlaggedRadius : o->radius;
      const float ex = o->pos.x - from.x, ey = o->pos.y - from.y;
      const float across = uy * ex - ux * ey;
      if (std::fabs(across) > radius) continue;
      const float t = ux * ex + uy * ey - std::sqrt(std::max(0.0f, radius * radius - across * across));
      if (t < 0.0f) continue;
      const float f = t / L;
      if (f < best) {
        best = f;
        found = o;
      }
    }
  }
  if (hit) *hit = found;
  if (worldHit || found) return best;
  return -1.0f;
}

// ---- route requests -----------------------------------------------------------------------

RouteQueue routeQueue[kRouteQueueEntries];
int rqHead = 0, rqTail = 0;
uint8_t routeEnable = 1;

namespace {
void enqueue(_worldHeader* w, Point3 start, Point3 goal, float range, GameObject* requester, RouteBuffer* result,
             int capacity, int kind) {
  if (!requester) return;
  if ((rqHead + 1) % kRouteQueueEntries == rqTail) {
    requester->msg_route(0);
    return;
  }
  RouteQueue& q = routeQueue[rqHead];
  listDestroy(&q.requester);  // never two requesters on one entry
  q.world = w;
  q.start = start;
  q.goal = goal;
  q.range = range;
  listOnewayLink(&q.requester, &requester->listReference, requester);
  q.result = result;
  q.capacity = capacity;
  q.kind = kind;
  rqHead = (rqHead + 1) % kRouteQueueEntries;
}
}  // namespace

void worldPlotRouteCloseTo(_worldHeader* w, Point3 start, Point3 goal, float range, GameObject* requester,
                           RouteBuffer* result, int capacity) {
  enqueue(w, start, goal, std::max(range, 24.0f), requester, result, capacity, kRouteCloseTo);
}
void worldPlotRouteCanShoot(_worldHeader* w, Point3 start, Point3 goal, float range, GameObject* requester,
                            RouteBuffer* result, int capacity) {
  enqueue(w, start, goal, range, requester, result, capacity, kRouteCanShoot);
}
void worldPlotRouteCantShoot(_worldHeader* w, Point3 start, Point3 goal, float range, GameObject* requester,
                             RouteBuffer* result, int capacity) {
  enqueue(w, start, goal, range, requester, result, capacity, kRouteCantShoot);
}

void worldPlotRouteProcess(int) {
  if (frameNm & 1) return;
  while (rqHead != rqTail && routeQueue[rqTail].requester.empty()) rqTail = (rqTail + 1) % kRouteQueueEntries;
  if (rqHead == rqTail) return;
  routePlot(routeQueue[rqTail]);
}

void worldPlotRouteSetEnable(int on) { routeEnable = static_cast<uint8_t>(on); }

void routeQueueClear() {
  for (RouteQueue& q : routeQueue) listDestroy(&q.requester);
  rqHead = rqTail = 0;
}

// ---- the walk grid ------------------------------------------------------------------------

namespace {
template <class F>
void forPathsCells(_worldHeader* w, Point3 p, float r, F f) {
  WorldView* v = worldViewOf(w);
  if (!v || !v->paths || v->header->pathsWidth <= 0 || v->header->pathsHeight <= 0) return;
  const int width = v->header->pathsWidth, height = v->header->pathsHeight;
  const int c0 = std::max(0, clampedInt((p.x - r - 5.0f) / kPathsCell + 1.0f) - v->header->pathsColumn);
  const int c1 = std::min(width, clampedInt((p.x + r + 5.0f) / kPathsCell + 1.0f) - v->header->pathsColumn);
  const int r0 = std::max(0, clampedInt((p.y - r - 5.0f) / kPathsCell + 1.0f) - v->header->pathsRow);
  const int r1 = std::min(height, clampedInt((p.y + r + 5.0f) / kPathsCell + 1.0f) - v->header->pathsRow);
  for (int row = r0; row < r1; ++row)
    for (int col = c0; col < c1; ++col) f(v->paths[static_cast<int64_t>(row) * width + col]);
}
}  // namespace

void worldAddToPaths(_worldHeader* w, Point3 p, float radius) {
  forPathsCells(w, p, radius, [](uint32_t& e) {
    if ((e >> 16) < kPathsMaxCount) e += 0x10000u;
  });
}

void worldRemoveFromPaths(_worldHeader* w, Point3 p, float radius) {
  forPathsCells(w, p, radius, [](uint32_t& e) {
    if ((e >> 16) > 0) e -= 0x10000u;
  });
}

void worldDrawRouteData(_worldHeader* w, Point3 p) {
  WorldView* v = worldViewOf(w);
  if (!v || !v->paths || v->header->pathsWidth <= 0 || v->header->pathsHeight <= 0) return;
  const _worldHeader* h = v->header;
  const int cc = clampedInt(p.x / kPathsCell - static_cast<float>(h->pathsColumn) + 0.5f);
  const int cr = clampedInt(p.y / kPathsCell - static_cast<float>(h->pathsRow) + 0.5f);
  const int c0 = std::max(0, cc - 3), c1 = std::min(h->pathsWidth - 1, cc + 3);
  const int r0 = std::max(0, cr - 3), r1 = std::min(h->pathsHeight - 1, cr + 3);
  for (int row = r0; row <= r1; ++row) {
    for (int col = c0; col <= c1; ++col) {
      const uint32_t e = v->paths[static_cast<int64_t>(row) * h->pathsWidth + col];
      const Point3 centre = {static_cast<float>(col + h->pathsColumn) * kPathsCell,
                             static_cast<float>(row + h->pathsRow) * kPathsCell, 180.0f};
      for (int d = 0; d < 8; ++d) {
        if (!(e & (1u << d))) continue;
        const int angle = d * 8192;
        const Point3 end = {centre.x + 6.0f * icos(angle), centre.y + 6.0f * isin(angle), centre.z};
        P_Line(centre, end, 255, 255, 255, 128, 255, 255, 255, 128, 0.0f);
      }
    }
  }
}

// ---- line-of-fire goal tests --------------------------------------------------------------

Point2 shootGoalP = {0, 0};
float shootGoalRange2 = 0.0f;
float shootGoalZ = 0.0f;
_worldHeader* shootGoalWorld = nullptr;
GameObject* shootGoalIgnore = nullptr;

namespace {
bool outOfRange(Point2 p) {
  const float dx = p.x - shootGoalP.x, dy = p.y - shootGoalP.y;
  return dx * dx + dy * dy > shootGoalRange2;
}
}  // namespace

int shootGoal(Point2 p) {
  if (outOfRange(p)) return 0;
  const Point3 from = {p.x, p.y, shootGoalZ};
  const Point3 dir = {shootGoalP.x - p.x, shootGoalP.y - p.y, 0.0f};
  const float f = worldHitscanWithObjects(shootGoalWorld, from, dir, kShootTraceLength, shootGoalIgnore, nullptr, 0, 0);
  // A trace that meets nothing at all is as clear as one that ends past the
  // target.
  return (f > kShootClear || f < 0.0f) ? 1 : 0;
}

int noShootGoal(Point2 p) {
  if (outOfRange(p)) return 1;
  const Point3 from = {p.x, p.y, shootGoalZ};
  const Point3 dir = {shootGoalP.x - p.x, shootGoalP.y - p.y, 0.0f};
  const float f = worldHitscan(shootGoalWorld, from, dir, kShootTraceLength, 0);
  return (f >= 0.0f && f < kShootClear) ? 1 : 0;
}
