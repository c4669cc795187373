// Traces through the heightfields and past objects, the ring of route
// requests, the walk grid's occupancy counts and the line-of-fire goal tests.
// Traces walk cells, not triangles, and visit only the parts listed for each
// 240-unit stretch of the line.
#include <algorithm>
#include <cmath>

#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/object.h"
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
static_assert(kTraceAreaReach < kSegmentCells * kCell && kTraceAreaReach < kObjectStep,
              "a trace of an area takes one stretch and one step");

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

namespace {

// The trace through the heightfields along d (cells, unit length across),
// L cells long per unit fraction, up to T cells; listParts(x0, y0, x1, y1,
// list) lists the parts of each 240-unit stretch.
template <class ListParts>
float traceHeightfields(const WorldView& v, Point3 from, Point3 d, float L, float T, int mask, ListParts listParts) {
  collisionPart* list[kTraceParts];
  for (int segment = 0; segment < kSegments; ++segment) {
    // Each stretch starts on the line itself, so its heights never drift.
    const float k0 = static_cast<float>(segment * kSegmentCells);
    const Point3 start = {from.x + kCell * d.x * k0, from.y + kCell * d.y * k0, from.z + d.z * k0};
    const float k1 = k0 + kSegmentCells;
    const float ex = from.x + kCell * d.x * k1, ey = from.y + kCell * d.y * k1;
    listParts(std::min(start.x, ex), std::min(start.y, ey), std::max(start.x, ex), std::max(start.y, ey), list);
    const float zfloor = d.z < 0.0f ? -10000000.0f : start.z;
    float best = 1e11f;
    for (collisionPart** it = list; *it; ++it) {
      const collisionPart* part = *it;
      if (!(mask != 0 && (part->flags & kPartAlwaysTested))) {
        const WorldHeightfield* hf = heightfieldOf(v, part);
        if (static_cast<float>(hf->highest + part->baseHeight) < zfloor) continue;
      }
      best = std::min(best, walkPart(v, part, start, d, mask));
    }
    if (best < 1e10f) {
      const float total = best + k0;
      return total < T ? total / L : -1.0f;
    }
    if (k1 >= T) return -1.0f;
  }
  return -1.0f;
}

// worldHitscan with its part lists from listParts.
template <class ListParts>
float hitscanWith(_worldHeader* w, Point3 from, Point3 dir, float maxFraction, int mask, ListParts listParts) {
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
  return traceHeightfields(*v, from, d, L, T, mask, listParts);
}

// worldHitscanWithObjects with its part lists from listParts; visitObjects(
// min, max, visit) calls visit(o) for the objects of each 240-unit step's box,
// in objectFindInBox's order, and may leave out those visit passes over.
template <class ListParts, class VisitObjects>
float hitscanWithObjectsWith(_worldHeader* w, Point3 from, Point3 dir, float maxFraction, GameObject* ignore,
                             GameObject** hit, int mask, int includeFlagged, ListParts listParts,
                             VisitObjects visitObjects) {
  if (hit) *hit = nullptr;
  if (!(maxFraction > 0.0f)) return -1.0f;
  const float tw = hitscanWith(w, from, dir, maxFraction, mask, listParts);
  const float L = std::sqrt(dir.x * dir.x + dir.y * dir.y);
  if (!(L >= 0.01f)) return -1.0f;
  const float ux = dir.x / L, uy = dir.y / L;
  const bool worldHit = tw >= 0.0f;
  float best = worldHit ? tw : maxFraction;
  GameObject* found = nullptr;
  const int steps = clampedInt(best * L / kObjectStep) + 1;
  auto visit = [&](GameObject* o) {
    const bool flagged = (o->flags & (kObjPassable | kObjUntraceable)) != 0;
    if (flagged && !(includeFlagged && (o->flags & kObjTraceAlways))) return;
    if (o == ignore) return;
    const float radius = (o->flags & kObjTraceAlways) ? kFlaggedRadius : o->radius;
    const float ex = o->pos.x - from.x, ey = o->pos.y - from.y;
    const float across = uy * ex - ux * ey;
    if (std::fabs(across) > radius) return;
    const float t = ux * ex + uy * ey - std::sqrt(std::max(0.0f, radius * radius - across * across));
    if (t < 0.0f) return;
    const float f = t / L;
    if (f < best) {
      best = f;
      found = o;
    }
  };
  for (int k = 0; k < steps; ++k) {
    const float a = kObjectStep * static_cast<float>(k), b = a + kObjectStep;
    const float x0 = from.x + ux * a, y0 = from.y + uy * a, x1 = from.x + ux * b, y1 = from.y + uy * b;
    visitObjects(Point3{std::min(x0, x1), std::min(y0, y1), -10000.0f},
                 Point3{std::max(x0, x1), std::max(y0, y1), 10000.0f}, visit);
  }
  if (hit) *hit = found;
  if (worldHit || found) return best;
  return -1.0f;
}

// The whole grid's lists: one stamp for all stretches of a trace.
auto gridParts(_worldHeader* w) {
  ++collisionFrame;
  return [w](float x0, float y0, float x1, float y1, collisionPart** list) {
    makeCollisionList(w, x0, y0, x1, y1, list, kTraceParts);
  };
}

template <class Visit>
void gridObjects(Point3 min, Point3 max, Visit& visit) {
  GameObject* list[kTraceObjects];
  objectFindInBox(min, max, list, kTraceObjects);
  for (GameObject** it = list; *it; ++it) visit(*it);
}

}  // namespace

float worldHitscan(_worldHeader* w, Point3 from, Point3 dir, float maxFraction, int mask) {
  return hitscanWith(w, from, dir, maxFraction, mask, gridParts(w));
}

float worldHitscanWithObjects(_worldHeader* w, Point3 from, Point3 dir, float maxFraction, GameObject* ignore,
                              GameObject** hit, int mask, int includeFlagged) {
  return hitscanWithObjectsWith(w, from, dir, maxFraction, ignore, hit, mask, includeFlagged, gridParts(w),
                                [](Point3 min, Point3 max, auto& visit) { gridObjects(min, max, visit); });
}

// ---- traces from one neighbourhood -----------------------------------------------------------

void worldGatherTraceArea(TraceArea& a, _worldHeader* w, Point3 centre, float spread, float reach) {
  a.centre = centre;
  a.spread = spread;
  a.reach = reach;
  a.objectCount = 0;
  // Every stretch and step box of a trace runs 240 units from its start.
  const float e = spread + kObjectStep + 1.0f;
  const Point3 min = {centre.x - e, centre.y - e, -10000.0f}, max = {centre.x + e, centre.y + e, 10000.0f};
  makeCollisionArea(w, min.x, min.y, max.x, max.y, a.parts);
  a.min = min;
  a.max = max;
  // One stretch and one step per trace; a longer one would list parts anew.
  a.usable = a.parts.complete && spread >= 0.0f && reach >= 0.0f && reach <= kTraceAreaReach && e < 1e8f;
  if (!a.usable) return;
  const ObjectCellRange cells = objectBoxCells(min, max);
  int inBox = 0;
  for (int row = cells.row0; row <= cells.row1; ++row) {
    for (int column = cells.column0; column <= cells.column1; ++column) {
      for (__listNode* n = objectGrid[row][column].first; n; n = n->next) {
        GameObject* o = static_cast<GameObject*>(n->object);
        if (!o || (o->flags & objectIgnoreFlags) || !objectMeetsBox(o, min, max)) continue;
        ++inBox;
        // Flagged objects without 0x40000 are passed over by every trace.
        const bool traceAlways = (o->flags & kObjTraceAlways) != 0;
        if ((o->flags & (kObjPassable | kObjUntraceable)) && !traceAlways) continue;
        // A trace meets an object only where its start, at most spread from
        // the centre, and the object's circle lie within reach of each other.
        const float far = spread + reach + (traceAlways ? kFlaggedRadius : o->radius) + 1.0f;
        const float dx = o->pos.x - centre.x, dy = o->pos.y - centre.y;
        if (dx * dx + dy * dy > far * far) continue;
        if (a.objectCount == kTraceAreaObjects) {
          a.usable = false;
          return;
        }
        a.objects[a.objectCount++] = {o, o->pos.x, o->pos.y, traceAlways ? kFlaggedRadius : o->radius,
                                      static_cast<int16_t>(column), static_cast<int16_t>(row)};
      }
    }
  }
  // A box query of a trace could have been cut short.
  if (inBox > kTraceObjects - 1) a.usable = false;
}

float worldHitscanWithObjects(const TraceArea& a, Point3 from, Point3 dir, float maxFraction, GameObject* ignore,
                              GameObject** hit, int mask, int includeFlagged) {
  const float dx = from.x - a.centre.x, dy = from.y - a.centre.y;
  const float reach = maxFraction * std::sqrt(dir.x * dir.x + dir.y * dir.y);
  if (!a.usable || !(dx * dx + dy * dy <= a.spread * a.spread) || !(reach <= a.reach))
    return worldHitscanWithObjects(a.parts.world, from, dir, maxFraction, ignore, hit, mask, includeFlagged);
  auto areaParts = [&a](float x0, float y0, float x1, float y1, collisionPart** list) {
    if (collisionAreaHolds(a.parts, x0, y0, x1, y1)) {
      collisionAreaList(a.parts, x0, y0, x1, y1, list, kTraceParts);
    } else {
      ++collisionFrame;
      makeCollisionList(a.parts.world, x0, y0, x1, y1, list, kTraceParts);
    }
  };
  // Objects whose circle lies wholly to one side of the line are passed
  // over before their cell and box are looked at (by a unit more than the
  // trace's own test, so that rounding never leaves one out that it takes).
  const float L = std::sqrt(dir.x * dir.x + dir.y * dir.y);
  const float ux = dir.x / L, uy = dir.y / L;
  auto areaObjects = [&](Point3 min, Point3 max, auto& visit) {
    if (!(min.x >= a.min.x && min.y >= a.min.y && max.x <= a.max.x && max.y <= a.max.y)) {
      gridObjects(min, max, visit);
      return;
    }
    const ObjectCellRange cells = objectBoxCells(min, max);
    for (int i = 0; i < a.objectCount; ++i) {
      const TraceArea::Object& e = a.objects[i];
      if (std::fabs(uy * (e.x - from.x) - ux * (e.y - from.y)) > e.traceRadius + 1.0f) continue;
      if (e.column < cells.column0 || e.column > cells.column1 || e.row < cells.row0 || e.row > cells.row1) continue;
      if (objectMeetsBox(e.object, min, max)) visit(e.object);
    }
  };
  return hitscanWithObjectsWith(a.parts.world, from, dir, maxFraction, ignore, hit, mask, includeFlagged, areaParts,
                                areaObjects);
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
