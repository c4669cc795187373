// Authored lines: built from "Line" entities, fused where pieces of one name
// meet, followed by path states and crossed by barrier ray tests.
#include "gamecore/world/line.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "gamecore/kernel/mem.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/world.h"
#include "platform/log.h"

// Lines live in one packed global table that owns them: slots below gameLineCount hold lines, and
// an index is simply a position in it. A line built from tags is first moved along with the tile
// its entity stands on, then initializeMe derives lengths, directions and normals. Fusing runs on
// the table and replaces two pieces by a new line, so it changes indexes. Path states keep an
// index and advance by at most one segment per update, while ray tests walk the whole table and
// look at barrier lines.
Line* gameLines[kGameLines];
int gameLineCount = 0;

namespace {

Point3 sub3(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot3(Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float len3(Point3 a) { return std::sqrt(dot3(a, a)); }
// Unit length, or the zero vector for a zero one.
Point3 unit(Point3 a) {
  const float l = len3(a);
  return l > 0.0f ? Point3{a.x / l, a.y / l, a.z / l} : Point3{0, 0, 0};
}

LinePoint* allocPoints(int count) {
  auto* p = static_cast<LinePoint*>(memAlloc(static_cast<int>(sizeof(LinePoint)) * count, "point list"));
  // The zero fill makes any coordinate a point tag does not supply read as 0.
  if (p) std::memset(p, 0, sizeof(LinePoint) * static_cast<size_t>(count));
  return p;
}

bool readPoint(const char* tag, Point3* out) {
  return std::sscanf(tag, "p=%f,%f,%f", &out->x, &out->y, &out->z) == 3;
}

}  // namespace

// Being noexcept, a null from blockAlloc makes the new expression yield null without running the
// constructor, so callers can test the result.
void* Line::operator new(std::size_t size) noexcept { return blockAlloc(static_cast<int>(size)); }
void Line::operator delete(void* p) {
  if (p) blockFree(p);
}

// Walks a null-terminated tag list. Tags are matched by substring in this order, and anything
// unmatched is tried as a point count.
Line::Line(Point3 pos, short yaw, char** tags) {
  int norotate = 0;
  for (char** t = tags; t && *t; ++t) {
    char* tag = *t;
    if (std::strstr(tag, "name=")) {
      // The name points into the tag text and is not copied, so the tags must outlive the line and
      // any line fused from it.
      name = std::strchr(tag, '=') + 1;
      if (strcasecmp(name, "barrier") == 0) flags |= kLineBarrier;
    } else if (std::strstr(tag, "continous")) {
      std::sscanf(tag, "continous=%d", &continuous);
    } else if (std::strstr(tag, "norotate")) {
      std::sscanf(tag, "norotate=%d", &norotate);
    } else {
      int count = 0;
      // Once points exist, later counts are ignored.
      if (points || std::sscanf(tag, "pcount=%d", &count) != 1) continue;
      const bool reversed = count < 0;
      if (reversed) count = -count;
      // A count beyond the point tags that follow stops at the list's end.
      int available = 0;
      while (available < count && t[1 + available]) ++available;
      count = available;
      if (count == 0) continue;
      points = allocPoints(count);
      if (!points) continue;
      pointCount = count;
      for (int i = 0; i < count; ++i) {
        // With pcount=-3 the points come from t[3], t[2], t[1]; with pcount=3 from t[1], t[2],
        // t[3].
        const char* source = t[1 + (reversed ? count - 1 - i : i)];
        readPoint(source, &points[i].pos);
        points[i].index = i;
      }
      // Steps over the point tags just read; the loop's own increment then leaves the count tag.
      t += count;
    }
  }
  // The points are authored where the piece stood in the source, so they are turned about that
  // centre and moved to the placed one. When no tile holds pos, both centres equal pos and the
  // points simply turn about it.
  if (points && world && worldLayoutRoot(world) != 0 && norotate == 0) {
    const Point2 original = getMegatileOriginalCenter({pos.x, pos.y});
    const Point2 placed = getMegatileCenter({pos.x, pos.y});
    Matrix33 m;
    matIdent(&m);
    matRot(&m, 2, yaw);
    for (int i = 0; i < pointCount; ++i) {
      // Height is left out of the turn, and z keeps its authored value.
      Point3 local = {points[i].pos.x - original.x, points[i].pos.y - original.y, 0.0f};
      Point3 turned;
      matTransform(&turned, &m, &local);
      points[i].pos.x = turned.x + placed.x;
      points[i].pos.y = turned.y + placed.y;
    }
  }
  // Must follow the move, because directions and normals come from the final positions.
  initializeMe();
}

Line::Line(Line* first, Line* second, int closes) {
  name = first->name;
  flags = first->flags;
  continuous = closes ? 1 : first->continuous;
  // The joint would otherwise hold two nearly equal points, so first's last is dropped. Pieces of
  // 4 and 3 points give 3 + 3 = 6, or 3 + 2 = 5 when the far ends meet too.
  const int fromFirst = first->pointCount - 1, fromSecond = second->pointCount - (closes ? 1 : 0);
  const int count = fromFirst + fromSecond;
  points = count > 0 ? allocPoints(count) : nullptr;
  if (points) {
    pointCount = count;
    for (int i = 0; i < fromFirst; ++i) points[i] = first->points[i];
    for (int i = 0; i < fromSecond; ++i) points[fromFirst + i] = second->points[i];
    for (int i = 0; i < count; ++i) points[i].index = i;
  }
  initializeMe();
}

Line::~Line() {
  if (points) memFree(points);
  points = nullptr;
}

// Works in two passes because a corner needs the side of the previous point, which for point 0 is
// the last one. Call it again after any change to the positions.
void Line::initializeMe() {
  length = 0.0f;
  const int n = pointCount;
  if (n <= 0 || !points) return;
  const bool closed = continuous != 0;
  for (int i = 0; i < n; ++i) {
    LinePoint& p = points[i];
    const Point3 d = sub3(points[(i + 1) % n].pos, p.pos);
    if (closed || i != n - 1) {
      p.length = len3(d);
      // Segments of 3 and 4 units put the points at distances 0, 3 and 7.
      p.distance = length;
      length += p.length;
    } else {
      p.length = 0.0f;
      p.distance = length;
    }
    p.dir = unit(d);
    // A direction of (1, 0) gives the side (0, -1). A vertical segment has no horizontal normal
    // and gets the zero vector.
    p.side = unit({p.dir.y, -p.dir.x, 0.0f});
  }
  for (int i = 0; i < n; ++i) {
    LinePoint& p = points[i];
    const bool openFirst = !closed && i == 0, openLast = !closed && i == n - 1;
    const Point3 previous = points[(i + n - 1) % n].side;
    if (openFirst) {
      p.corner = p.side;
      p.sharpness = 0.0f;
    } else if (openLast) {
      // An open line's last point has a direction wrapping round to the first point, so the corner
      // takes the side of the segment that ends here.
      p.corner = previous;
      p.sharpness = 0.0f;
    } else {
      p.corner = unit({p.side.x + previous.x, p.side.y + previous.y, p.side.z + previous.z});
      // Straight on gives 0, a 60 degree turn 0.5, and 90 degrees or more 1.
      p.sharpness = 1.0f - std::fmax(0.0f, dot3(p.side, previous));
    }
  }
}

// ---- the table ----------------------------------------------------------------------------

void gameLineAdd(Line* line) {
  // Takes ownership: with a full table the line is deleted here, so the caller must not use it
  // afterwards.
  if (!line) return;
  if (gameLineCount >= kGameLines) {
    hostPrintf("line %s dropped: the level holds %d lines already\n", line->name ? line->name : "?", kGameLines);
    delete line;
    return;
  }
  gameLines[gameLineCount++] = line;
}

void gameLineAdd(Point3 pos, short yaw, char** tags) {
  Line* line = new Line(pos, yaw, tags);
  if (!line) {
    hostPrint("line dropped: no block is free\n");
    return;
  }
  // This check lets the rest of the code compare names and read the first and last points without
  // testing them.
  if (!line->name || line->pointCount < 2) {
    delete line;
    return;
  }
  gameLineAdd(line);
}

void gameLineDelete(Line* line) {
  for (int i = 0; i < gameLineCount; ++i) {
    if (gameLines[i] != line) continue;
    delete line;
    // Closing the gap keeps the order but lowers the index of the lines behind it, so an index
    // looked up earlier may now name another line.
    for (int k = i; k + 1 < gameLineCount; ++k) gameLines[k] = gameLines[k + 1];
    gameLines[--gameLineCount] = nullptr;
    return;
  }
}

void gameLineClear() {
  for (int i = 0; i < gameLineCount; ++i) {
    delete gameLines[i];
    gameLines[i] = nullptr;
  }
  gameLineCount = 0;
}

// Joins one pair per pass and then starts over, since the table has shifted. Each join leaves one
// line fewer, so the loop ends.
void gameLineFuse() {
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 0; i < gameLineCount && !changed; ++i) {
      Line* a = gameLines[i];
      const Point3 last = a->points[a->pointCount - 1].pos;
      Line* partner = nullptr;
      float best = kLineFuseDistance;
      for (int k = 0; k < gameLineCount; ++k) {
        Line* b = gameLines[k];
        if (b == a || b->continuous != a->continuous || strcasecmp(b->name, a->name) != 0) continue;
        const float d = len3(sub3(b->points[0].pos, last));
        // Testing for no partner first lets a piece at exactly the limit qualify; on a tie the
        // earlier one stays.
        if (d <= kLineFuseDistance && (!partner || d < best)) {
          partner = b;
          best = d;
        }
      }
      if (!partner) continue;
      const float back = len3(sub3(partner->points[partner->pointCount - 1].pos, a->points[0].pos));
      const int closes = back <= kLineFuseDistance ? 1 : 0;
      Line* fused = new Line(a, partner, closes);
      if (!fused) return;  // no block: the pieces stay apart
      // Also catches a failed point allocation, which leaves the count at 0. The two pieces are
      // still in the table.
      if (fused->pointCount < 2) {
        delete fused;
        return;
      }
      // Removing both pieces first guarantees room for the fused line, even when the table was
      // full.
      gameLineDelete(a);
      gameLineDelete(partner);
      gameLineAdd(fused);
      changed = true;
    }
  }
}

int gameLineGet(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < gameLineCount; ++i)
    if (strcasecmp(gameLines[i]->name, name) == 0) return i;
  return -1;
}

Line* gameLineGetPtr(int index) { return index >= 0 && index < gameLineCount ? gameLines[index] : nullptr; }

float gameLineGetLineLen(int index) {
  const Line* l = gameLineGetPtr(index);
  return l ? l->length : 0.0f;
}

LinePoint* gameLineGetVert(int index, int i) {
  Line* l = gameLineGetPtr(index);
  if (!l || l->pointCount <= 0) return nullptr;
  // C++ remainders keep the sign, so with 5 points i = -1 gives -1, then 4 after adding 5, the
  // last point.
  const int k = ((i % l->pointCount) + l->pointCount) % l->pointCount;
  return &l->points[k];
}

void gameLineDebugDraw() {}

// ---- following ----------------------------------------------------------------------------

void gameLineInitPathState(gameLinePathState* s, const char* name, Point3* position) {
  std::memset(s, 0, sizeof *s);
  // Name and position are kept as pointers and read again on later updates, so both must outlive
  // the state.
  s->lineName = name;
  s->position = position;
  s->lineIndex = -1;
  s->pointIndex = -1;
}

// Starts at the nearest point, not the nearest segment. Setting fresh makes the caller compute a
// heading even if the point index stays put.
void initPosition(gameLinePathState* s) {
  const Line* l = gameLineGetPtr(s->lineIndex);
  s->pointIndex = 0;
  if (l && l->pointCount >= 2) {
    float best = len3(sub3(l->points[0].pos, *s->position));
    for (int i = 1; i < l->pointCount; ++i) {
      const float d = len3(sub3(l->points[i].pos, *s->position));
      if (d < best) {
        best = d;
        s->pointIndex = i;
      }
    }
  }
  s->fresh = 1;
}

int gameLineUpdatePosition(gameLinePathState* s) {
  s->fresh = 0;
  // Until the name is found, the lookup is repeated on every call.
  if (s->lineIndex == -1) {
    const int index = gameLineGet(s->lineName);
    if (index < 0) return 0;
    s->lineIndex = index;
    initPosition(s);
  }
  Line* l = gameLineGetPtr(s->lineIndex);
  if (!l || l->pointCount <= 0) return 0;
  const int n = l->pointCount, before = s->pointIndex;
  LinePoint* p = &l->points[s->pointIndex];
  const float d = distanceToPlane(&p->pos, &p->dir, s->position);
  if (d >= p->length) {
    s->pointIndex = (s->pointIndex + 1) % n;
    ++s->segmentsPassed;
  } else if (d < 0.0f) {
    // Back to the segment before only when the position lies along it: just
    // outside a corner a position is beyond the end of the one segment and
    // before the start of the next, and stepping back there would step
    // forward again on the next frame, the follower swapping segments on
    // every frame. (An open line's last point starts no segment.)
    const int back = s->pointIndex == 0 ? n - 1 : s->pointIndex - 1;
    LinePoint* q = &l->points[back];
    if (!(q->length > 0.0f) || distanceToPlane(&q->pos, &q->dir, s->position) < q->length) {
      s->pointIndex = back;
      --s->segmentsPassed;
    }
  }
  s->currentPoint = &l->points[s->pointIndex];
  if (s->segmentsPassed < 0 || !(l->length > 0.0f)) {
    s->progress = 0.0f;
  } else {
    const float along = distanceToPlane(&s->currentPoint->pos, &s->currentPoint->dir, s->position);
    // The first division is a whole number of laps: 9 segments passed on a 4-point line give 2,
    // and 40 units along a length of 80 add 0.5, so 2.5.
    s->progress = static_cast<float>(s->segmentsPassed / n) + (s->currentPoint->distance + along) / l->length;
  }
  s->changed = s->pointIndex != before ? 1 : 0;
  if (s->changed || s->fresh) {
    Point3 next;
    gameLineGetNextPoint(s, 1, &next);
    // Aims from the follower itself, so one standing off the line is led back to it. The heading
    // then holds until the segment changes.
    s->heading = unit(sub3(next, *s->position));
    s->yaw = iatan2(s->heading.y, s->heading.x);
    s->changed = 1;
    s->nextPoint = &l->points[(s->pointIndex + 1) % n];
  }
  return 1;
}

void gameLineGetNextPoint(gameLinePathState* s, int offset, Point3* out) {
  const LinePoint* p = gameLineGetVert(s->lineIndex, s->pointIndex + offset);
  if (p) *out = p->pos;
}

// The normals are horizontal, so a barrier blocks at any height. Hits come in table and point
// order, not sorted by distance.
int gameLineRayCollision(Point3* end, Point3* start, gameLineCollisionPacket* out, int capacity) {
  const Point3 v = sub3(*end, *start);
  int found = 0;
  for (int i = 0; i < gameLineCount && found < capacity; ++i) {
    Line* l = gameLines[i];
    if (!(l->flags & kLineBarrier)) continue;
    const int segments = l->continuous != 0 ? l->pointCount : l->pointCount - 1;
    for (int k = 0; k < segments && found < capacity; ++k) {
      LinePoint& p = l->points[k];
      float denom = dot3(v, p.side);
      // Keeps a nearly parallel ray from dividing by a tiny number.
      if (denom > 0.0f && denom < 0.01f) denom = 0.01f;
      if (denom < 0.0f && denom > -0.01f) denom = -0.01f;
      if (denom == 0.0f) continue;  // parallel: no crossing
      const float t = dot3(sub3(p.pos, *start), p.side) / denom;
      if (!(t >= 0.0f && t <= 1.0f)) continue;
      Point3 hit = {start->x + v.x * t, start->y + v.y * t, start->z + v.z * t};
      const float along = distanceToPlane(&p.pos, &p.dir, &hit);
      // A quarter unit of slack at both ends keeps a ray through a corner from slipping between
      // two segments; such a ray may report both.
      if (along < -0.25f || along > p.length + 0.25f) continue;
      out[found++] = {l, &p, hit};
    }
  }
  return found;
}
