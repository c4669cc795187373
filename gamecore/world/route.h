// Finding the way: traces through the world's heightfields (and past the
// objects on the way), the ring of route requests served one search every
// other frame, the walk grid's occupancy counts, the route lattice linked at
// load from the level's route points, and route planning over it.
//
// Everything here lives in fixed static tables: nothing is allocated while a
// level runs. Main thread only.
#pragma once

#include <cstdint>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/list.h"
#include "gamecore/world/world.h"

class GameObject;

// ---- traces -------------------------------------------------------------------------------
// The fraction f of dir at which from + f * dir first enters the ground or a
// wall, -1 when nothing is hit before maxFraction. A sample whose flag bits
// meet mask stands at least 65,536 high. A vertical line answers the drop to
// the ground (from.z - the point's height) when it points down, else -1.
float worldHitscan(_worldHeader* world, Point3 from, Point3 dir, float maxFraction, int mask);
// The nearest of the world hit and the first object whose circle the line
// crosses (horizontally); the object, or null, goes to hit when given.
// Objects flagged 0x1 or 0x4 are passed over unless includeFlagged is set and
// they carry 0x40000 (they then count with radius 60).
float worldHitscanWithObjects(_worldHeader* world, Point3 from, Point3 dir, float maxFraction, GameObject* ignore,
                              GameObject** hit, int mask, int includeFlagged);

// Many short traces from about one point (a creature's steering probes, up
// to a hundred at a time): the heightfield parts and objects they can meet are
// gathered once, and each trace then tests only those, answering exactly what
// worldHitscanWithObjects answers. Traces start at most `spread` (across)
// from the centre and reach at most `reach` (at most kTraceAreaReach) across;
// any other trace, or one of an area too crowded to hold, takes the full
// query. The area holds while nothing moves, appears or goes.
constexpr float kTraceAreaReach = 200.0f;
constexpr int kTraceAreaObjects = 96;
struct TraceArea {
  Point3 centre;
  float spread, reach;
  Point3 min, max;  // the box every trace's lists lie within
  bool usable;
  int objectCount;
  struct Object {
    GameObject* object;
    float x, y, traceRadius;  // where it stood and the radius traces meet
    int16_t column, row;      // its cell of the object grid
  } objects[kTraceAreaObjects];
  CollisionArea parts;
};
void worldGatherTraceArea(TraceArea& area, _worldHeader* world, Point3 centre, float spread, float reach);
float worldHitscanWithObjects(const TraceArea& area, Point3 from, Point3 dir, float maxFraction, GameObject* ignore,
                              GameObject** hit, int mask, int includeFlagged);

// ---- route requests -----------------------------------------------------------------------
// One delivered route point, world units truncated toward zero; {-1, -1}
// ends a route shorter than its buffer.
struct RouteBuffer {
  int32_t x, y;
};
static_assert(sizeof(RouteBuffer) == 8);

// Goal kinds: close to the goal, a spot with a line of fire at it, one without.
enum : int { kRouteCloseTo = 0, kRouteCanShoot = 1, kRouteCantShoot = 2 };

struct RouteQueue {
  _worldHeader* world = nullptr;
  Point3 start = {0, 0, 0};
  Point3 goal = {0, 0, 0};
  float range = 0.0f;
  RouteBuffer* result = nullptr;
  int capacity = 0;
  ListHead requester;  // one-way: empties itself when the requester is destroyed
  int kind = 0;
};

constexpr int kRouteQueueEntries = 128;
extern RouteQueue routeQueue[kRouteQueueEntries];
extern int rqHead, rqTail;
extern uint8_t routeEnable;

// Queue a request; a full ring answers the requester's msg_route(0) at once.
// CloseTo raises a range below 24 to 24.
void worldPlotRouteCloseTo(_worldHeader* world, Point3 start, Point3 goal, float range, GameObject* requester,
                           RouteBuffer* result, int capacity);
void worldPlotRouteCanShoot(_worldHeader* world, Point3 start, Point3 goal, float range, GameObject* requester,
                            RouteBuffer* result, int capacity);
void worldPlotRouteCantShoot(_worldHeader* world, Point3 start, Point3 goal, float range, GameObject* requester,
                             RouteBuffer* result, int capacity);
// The same requests with the requester, its buffer and capacity ahead of the
// range, as creature code written against the first request interface calls
// them; the buffer holds RouteBuffer points.
inline void worldPlotRouteCloseTo(_worldHeader* w, Point3 start, Point3 goal, GameObject* requester, void* result,
                                  int capacity, float range) {
  worldPlotRouteCloseTo(w, start, goal, range, requester, static_cast<RouteBuffer*>(result), capacity);
}
inline void worldPlotRouteCanShoot(_worldHeader* w, Point3 start, Point3 goal, GameObject* requester, void* result,
                                   int capacity, float range) {
  worldPlotRouteCanShoot(w, start, goal, range, requester, static_cast<RouteBuffer*>(result), capacity);
}
inline void worldPlotRouteCantShoot(_worldHeader* w, Point3 start, Point3 goal, GameObject* requester, void* result,
                                    int capacity, float range) {
  worldPlotRouteCantShoot(w, start, goal, range, requester, static_cast<RouteBuffer*>(result), capacity);
}
// The per-frame service: on even frames, one waiting request is planned.
void worldPlotRouteProcess(int);
void worldPlotRouteSetEnable(int on);
// Drops every waiting request unanswered (the level is cleared).
void routeQueueClear();

// ---- the walk grid ------------------------------------------------------------------------
// Each entry: bits 0-7 the directions one may walk from the cell (bit d: the
// direction d x 45 degrees), bits 16-31 how many objects stand on it (at most 16).
void worldAddToPaths(_worldHeader* world, Point3 p, float radius);
void worldRemoveFromPaths(_worldHeader* world, Point3 p, float radius);
// Debug view: the walk directions of the 7 x 7 cells around p, as short lines.
void worldDrawRouteData(_worldHeader* world, Point3 p);

// ---- line-of-fire goal tests --------------------------------------------------------------
extern Point2 shootGoalP;
extern float shootGoalRange2;
extern float shootGoalZ;
extern _worldHeader* shootGoalWorld;
extern GameObject* shootGoalIgnore;
int shootGoal(Point2 p);
int noShootGoal(Point2 p);

// ---- the route lattice --------------------------------------------------------------------
struct RouteNode {
  Point3 pos;
  uint16_t links[12];
  int16_t parent[8];  // per cluster slot: the vnode this node hangs from, -1 none
  int16_t linkCount;
  int16_t heapIndex;  // -1 not yet in the heap this search, -2 closed
  int16_t next;       // free: next free entry; in use: predecessor on the search path
  int16_t cluster;    // -1 lattice node, 0-7 vnode of that slot, -2 free
  uint32_t generation;
};

struct RouteCluster {
  int32_t root;
  int32_t stamp;  // drawFrameNm when built or last reused
  Point3 point;
  float radius;
  int32_t kind;   // -2 free, -1 start, 0-2 goal of that request kind
};

constexpr int kRouteNodes = 512;
constexpr int kRouteClusters = 8;
constexpr int kRouteNodeLinks = 12;
constexpr float kRouteNodeHeight = 36.0f;
extern RouteNode routeNodes[kRouteNodes];
extern int nodecount, nodeused, freeroot;
extern RouteCluster clustercache[kRouteClusters];
extern Point3 route_dirs[8];
extern uint32_t route_generation;

void routeClear();
// One lattice node at the ground under the position (36 above it); a point
// beyond the table's room is dropped with a line on the log.
void routeAddNode(Point3 position);
void routeMakeLattice();
void routeUnrollVnode(int index);
// Debug view: a halo per lattice node and a fading line per link.
void routeDrawLattice();

// ---- route planning -----------------------------------------------------------------------
struct RouteLink {
  int32_t node;
  float dist;
  Point3 point;
};
int rlcompare(const void* a, const void* b);
// Serves one request: plans, fills the buffer, answers msg_route(1) or
// msg_route(0) and removes the link to the requester.
void routePlot(RouteQueue& request);
