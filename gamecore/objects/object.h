// The object manager: it owns every GameObject of the running level.
//
// Each object is in exactly one place of the spatial structure (a cell of the
// 120 x 120 main grid, a cell of the equally large ghost grid, or the off-grid
// list) and on at most one run list. Every list is one-way: the list's node
// names the object and a partner node in one of the object's link heads
// points back, so destroying the object removes it from every list.
//
// The manager runs msg_run in the logic pass ("runObjects") and msg_draw in
// the draw pass ("drawObjects"), destroys objects put on the delete list at
// the start of the next run, throttles far objects to the slow run lists,
// disposes of expendable ghost-grid objects when block memory runs low and
// tears everything down when a level is left. Every walk uses a
// ListSafeIterator, so the object being visited may destroy or move itself.
#pragma once

#include <cstdint>

#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"

constexpr int kObjectGridSize = 120;       // cells per side
constexpr int kObjectGridCellShift = 8;    // 256 world units per cell
constexpr int kObjectGridOrigin = 15360;   // the grid covers -15,360 to 15,359 on x and y
constexpr int kMediumRunLists = 15;
constexpr int kSlowRunLists = 60;

// Row-major: [row (y cell)][column (x cell)].
extern ListHead objectGrid[kObjectGridSize][kObjectGridSize];       // objects without 0x800
extern ListHead ghostObjectGrid[kObjectGridSize][kObjectGridSize];  // objects with 0x800
extern ListHead runList;                          // run every logic step
extern ListHead mediumRunList[kMediumRunLists];   // one step in 15
extern ListHead slowRunList[kSlowRunLists];       // one step in 60
extern ListHead alwaysDrawList;                   // drawn every frame without culling
extern ListHead deleteList;                       // destroyed at the start of the next run
// The off-grid list: objects outside the grid, objects linked while flagged
// 0x2 and objects taken off the grid. (Its name inside the manager is
// offTheGrid; the lights keep a list of that name too.)
ListHead* objectOffGridList();

// Objects with any of these bits are skipped by every walk of the manager,
// by objectIterateGrid, objectIterateRunLists and objectFindInBox.
extern uint32_t objectIgnoreFlags;
extern uint8_t objectDrawEnable;       // 0 switches the draw pass off
extern uint8_t objectVisUseCamCenter;  // 1: activity is measured from worldViewCenter
extern Point3 objectVisPoints[4];      // the activity points
extern int8_t objectVisCount;          // valid activity points
extern int32_t slowListCycle;          // the slow list last filled (0-59)
extern int32_t mediumListCycle;        // the medium list last filled (0-14)
extern int32_t lastNmBlocksFree;       // free object blocks, sampled every 64 frames
extern GameObject* currentRunningObject;  // the object whose "action" scripts run
extern int32_t objectKillingEveryone;  // 1 while objectClear destroys all objects
// The return address objectCheck reports with a failed check.
extern int32_t ra;

// A coordinate truncated toward zero, held within +-1e9 (NaN goes far off the
// grid), so that any float converts safely.
int objectTruncate(float v);
// The grid cell of a position: false when it lies off the grid.
bool objectGridCell(Point3 pos, int* column, int* row);

// ---- start-up and teardown ----
void objectInit();
void objectClear();

// ---- grid links ----
void objectAddToGrid(GameObject* o);
void objectUpdateInGrid(GameObject* o);
void objectRemoveFromGrid(GameObject* o);
int objectIsOffGrid(GameObject* o);

// ---- run lists: each takes the object off its run list first ----
void objectAddToRunList(GameObject* o);
void objectAddToMediumRunList(GameObject* o);
void objectAddToSlowRunList(GameObject* o);
void objectRemoveFromRunList(GameObject* o);
// The activity rule; returns the new activity, which the caller passes back
// next time.
int objectActiveProcessing(GameObject* o, int active, int radius);

// ---- drawing and deletion ----
void objectAlwaysDraw(GameObject* o);
void objectCancelAllAlwaysDraw();
void objectAddToDeleteList(GameObject* o);
void objectProcessDeleteList();

// ---- walks and checks ----
void objectIterateGrid(void (*fn)(GameObject*));
void objectIterateRunLists(void (*fn)(GameObject*));
void objectCheck();

// ---- scripts ----
void objectDoMyActions(GameObject* o, int on);

// ---- the two engine tasks ----
void runObjectsTask();
void drawObjectsTask();
