// Authored lines: named polylines of the level's entity list (patrol paths,
// tracks, invisible barriers), fused at load where pieces of one name meet,
// followed by a path state and crossed by barrier ray tests.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"

// One point of a line: sixteen 32-bit words.
struct LinePoint {
  Point3 pos;
  Point3 dir;      // unit direction to the next point
  Point3 side;     // horizontal unit normal to the right of dir
  Point3 corner;   // normalised sum of this side and the previous one
  float length;    // of the segment starting here (0 at an open line's end)
  float distance;  // along the line from the first point
  float sharpness; // 1 - max(0, side . previous side); 0 at an open line's ends
  int32_t index;
};
static_assert(sizeof(LinePoint) == 64, "a line point is sixteen words");

enum : uint32_t { kLineBarrier = 0x1 };

class Line {
 public:
  // From a "Line" entity's tags: "name=", "continous=" (an open line says 0;
  // without it the line is closed), "norotate=", "pcount=" and the "p=x,y,z"
  // point tags after it (a negative count lists them in reverse).
  Line(Point3 pos, short yaw, char** tags);
  // The fused line: first's points but its last, then second's (but its last
  // when the pair closes into a loop).
  Line(Line* first, Line* second, int closes);
  ~Line();
  void initializeMe();
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p);

  char* name = nullptr;
  int pointCount = 0;
  int continuous = -1;
  uint32_t flags = 0;
  float length = 0.0f;
  LinePoint* points = nullptr;
};

constexpr int kGameLines = 100;
constexpr float kLineFuseDistance = 96.0f;
extern Line* gameLines[kGameLines];
extern int gameLineCount;

// Appends a line built from an entity; one without a name or two points, or
// one beyond the table's room, is dropped (the latter with a line on the log).
void gameLineAdd(Point3 pos, short yaw, char** tags);
void gameLineAdd(Line* line);
void gameLineDelete(Line* line);
void gameLineClear();
void gameLineFuse();
int gameLineGet(const char* name);
Line* gameLineGetPtr(int index);
float gameLineGetLineLen(int index);
LinePoint* gameLineGetVert(int index, int i);
void gameLineDebugDraw();

// A follower's place on a line.
struct gameLinePathState {
  Point3* position;
  Point3 heading;
  uint8_t changed;
  uint8_t fresh;
  const char* lineName;
  int lineIndex;   // -1 until found
  int pointIndex;  // the segment's first point
  int segmentsPassed;
  short yaw;
  float progress;  // laps + fraction of the line; 0 while segmentsPassed < 0
  LinePoint* currentPoint;
  LinePoint* nextPoint;
};

void gameLineInitPathState(gameLinePathState* state, const char* name, Point3* position);
void initPosition(gameLinePathState* state);
// 1 while the follower is on a line, 0 when no line of its name exists.
int gameLineUpdatePosition(gameLinePathState* state);
void gameLineGetNextPoint(gameLinePathState* state, int offset, Point3* out);

struct gameLineCollisionPacket {
  Line* line;
  LinePoint* point;  // where the crossed segment starts
  Point3 position;
};
// The barrier crossings of the segment start -> end, at most capacity.
int gameLineRayCollision(Point3* end, Point3* start, gameLineCollisionPacket* out, int capacity);
