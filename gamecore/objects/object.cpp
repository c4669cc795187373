/*
 * Keeps game objects on linked lists and drives their running and drawing from two engine tasks. A
 * grid link says where an object is: a cell of the main or ghost grid, or the off-grid list. A
 * separate run link says how often it runs. The run task first empties the delete list, then frees
 * disposable objects if blocks are short, then runs the lists due this frame. The draw task splits
 * the grid into ever smaller regions, drops those out of view and draws what is left. An object
 * that moves must be relinked, since its cell is worked out only when it is linked.
 */
#include "gamecore/objects/object.h"

#include <cmath>
#include <cstdio>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/task.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objrecord.h"
#include "platform/mainmem.h"
#include "gamecore/net/net.h"
#include "gamecore/save/save.h"
#include "gamecore/world/world.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/kernel/emath.h"

ListHead objectGrid[kObjectGridSize][kObjectGridSize];
ListHead ghostObjectGrid[kObjectGridSize][kObjectGridSize];
ListHead runList;
ListHead mediumRunList[kMediumRunLists];
ListHead slowRunList[kSlowRunLists];
ListHead alwaysDrawList;
ListHead deleteList;

uint32_t objectIgnoreFlags = 0;
uint8_t objectDrawEnable = 1;
// Nonzero measures activation from the view centre, zero from the points in objectVisPoints.
uint8_t objectVisUseCamCenter = 1;
Point3 objectVisPoints[4];
int8_t objectVisCount = 0;
// Index of the slow list that took the last object. It is stepped before use, so objects are dealt
// out in turn and the load is spread over the frames.
int32_t slowListCycle = 0;
int32_t mediumListCycle = 0;
// Starts high so that the sweep stays off until runObjectsTask has made its first real count.
int32_t lastNmBlocksFree = 100000;
GameObject* currentRunningObject = nullptr;
int32_t objectKillingEveryone = 0;
int32_t ra = 0;

namespace {

ListHead offTheGrid;

constexpr int kLowBlocks = 50;             // below this many free blocks the sweep runs
constexpr int kSweepCells = 16;            // ghost-grid cells visited per step
constexpr float kSweepKeepDistanceSq = 230400.0f;  // 480 units from the view centre
constexpr int kWideActivationRadius = 44000;
constexpr int kDrawMinimumRoom = 3000;     // eight-byte units the draw pass keeps free
constexpr int kClipInside = 0x803F;

GameObject* objectOf(const __listNode* n) { return static_cast<GameObject*>(n->object); }

uint32_t gameObjectFlags(const void* object) { return static_cast<const GameObject*>(object)->flags; }

// The list iterator reads the flag word of the objects it walks over.
struct FlagsReaderInstall {
  // Installed while the statics are built, so that list walks made before objectInit have a reader
  // too.
  FlagsReaderInstall() { listSetObjectFlagsReader(gameObjectFlags); }
} flagsReaderInstall;

// A head whose first node does not point back at it was left behind by a
// rebuilt node pool: it is forgotten rather than walked.
void emptyHead(ListHead* head) {
  if (head->first && head->first->back == &head->first)
    listDestroy(head);
  else
    head->first = nullptr;
}

template <class Fn>
void forEachHead(Fn fn) {
  for (auto& row : objectGrid)
    for (ListHead& h : row) fn(&h);
  for (auto& row : ghostObjectGrid)
    for (ListHead& h : row) fn(&h);
  fn(&offTheGrid);
  fn(&runList);
  for (ListHead& h : mediumRunList) fn(&h);
  for (ListHead& h : slowRunList) fn(&h);
  fn(&alwaysDrawList);
  fn(&deleteList);
}

// At program end the manager's heads are let go of.
struct StaticCleanUp {
  // This static is defined after the list heads, so its destructor runs before theirs and still
  // finds them whole.
  ~StaticCleanUp() { forEachHead(emptyHead); }
} staticCleanUp;

ListHead* gridCellFor(GameObject* o) {
  int column, row;
  // The x coordinate picks the column and y the row, but the arrays are indexed row first. The
  // ghost flag is read here only, so changing it on a linked object has no effect until the object
  // is linked again.
  if (!objectGridCell(o->pos, &column, &row)) return &offTheGrid;
  return o->flags & kObjGhost ? &ghostObjectGrid[row][column] : &objectGrid[row][column];
}

void linkToGrid(GameObject* o, ListHead* list) { listOnewayLink(list, &o->gridReference, o); }

void linkToRunList(GameObject* o, ListHead* list) {
  // Dropping the old link first keeps an object on one run list at a time; otherwise it would run
  // from both.
  listDestroy(&o->runReference);
  listOnewayLink(list, &o->runReference, o);
}

void destroyAll(ListHead* list, int mask) {
  // Each step deletes the object the walk stands on, hence the safe iterator instead of a plain
  // walk along next.
  for (ListSafeIterator it(list, mask); it.current(); it.next()) delete objectOf(it.current());
}

void runAll(ListHead* list) {
  for (ListSafeIterator it(list, static_cast<int>(objectIgnoreFlags)); it.current(); it.next()) {
    GameObject* o = objectOf(it.current());
    // Tested at the object's own turn, so an object run earlier in the walk can still hold back a
    // later one.
    if (!(o->flags & kObjNotRun)) o->msg_run();
  }
}

// The remainder of a negative value is negative in C++, so count is added before the second
// remainder: -1 with a count of 4 gives -1, then 3, then 3.
int wrapIndex(int value, int count) { return ((value % count) + count) % count; }

float distanceSq(Point3 a, Point3 b) {
  float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Destroys the first disposable object of one ghost-grid cell that may go.
void disposeInCell(ListHead* cell) {
  for (__listNode* n = cell->first; n; n = n->next) {
    GameObject* o = objectOf(n);
    if (!o || !(o->flags & kObjDisposable)) continue;
    // In single play, objects within 480 units of the view centre are spared. In network mode the
    // distance is not looked at, and a disposable object can go wherever it is.
    if (!netNetworkMode && distanceSq(o->pos, worldViewCenter) <= kSweepKeepDistanceSq) continue;
    delete o;
    // The node may have gone with its object, so n->next must not be read after the delete. This
    // also limits a sweep step to one object per cell, 16 in all.
    return;
  }
}

// Visits 16 consecutive ghost-grid cells, the sweep's start moving 16 cells a
// step so that 900 steps cover the grid.
void lowMemorySweep() {
  // The mask keeps the index from being negative, which would give a negative row or column.
  int i = frameTimes(16) & 0x0FFFFFFF;
  int row = (i / kObjectGridSize) % kObjectGridSize;
  // The start column runs from 1 up to kObjectGridSize itself; the test in the loop turns that
  // last value into column 0 of the next row before any cell is touched.
  int column = i % kObjectGridSize + 1;
  for (int k = 0; k < kSweepCells; ++k, ++column) {
    if (column >= kObjectGridSize) {
      column = 0;
      row = (row + 1) % kObjectGridSize;
    }
    disposeInCell(&ghostObjectGrid[row][column]);
  }
}

// ---- the draw pass ----

struct DrawRegion {
  // The result of the last frustum test on the region, handed down to its halves. The bounds below
  // are inclusive, so a single cell has equal first and last values.
  int32_t code;
  int16_t column0, row0, column1, row1;
};

// False when the frame's draw list has too little room left: the pass stops.
bool drawOne(GameObject* o) {
  // The room is checked before each object because msg_draw may add a lot to the list. At eight
  // bytes a unit, 3000 units are 24000 bytes. The false result is passed up until drawObjectsTask
  // gives up the rest of the frame.
  if (glistRoom() < kDrawMinimumRoom) return false;
  o->msg_draw();
  return true;
}

// For cells wholly in view: no object is tested, and the caller has already switched model
// clipping off.
bool drawCellWhole(ListHead* cell) {
  for (ListSafeIterator it(cell, static_cast<int>(objectIgnoreFlags)); it.current(); it.next()) {
    GameObject* o = objectOf(it.current());
    if (o->flags & kObjNoGridDraw) continue;
    if (!drawOne(o)) return false;
  }
  return true;
}

// Each object of a partly visible cell is tested by its own culling box, and
// its own guard-band test decides whether its model needs clipping; the
// ghost-grid objects follow the same rule as the main grid's.
bool drawCellCulled(ListHead* cell, int code) {
  for (ListSafeIterator it(cell, static_cast<int>(objectIgnoreFlags)); it.current(); it.next()) {
    GameObject* o = objectOf(it.current());
    if (o->flags & kObjNoGridDraw) continue;
    float r = o->cullRadius;
    // The box rises from pos.z by cullHeight, so pos is taken as the bottom of the object, not its
    // middle.
    float box[6] = {o->pos.x - r, o->pos.x + r, o->pos.y - r, o->pos.y + r, o->pos.z, o->pos.z + o->cullHeight};
    int code2 = worldClipCubeToFrustum(box, code);
    if (code2 == 0) continue;
    // Set anew for each object drawn, so the value left by the previous one does not matter.
    modelClippingOn = worldClipCubeToClipFrustum(box, code2) == kClipInside ? 0 : 1;
    if (!drawOne(o)) return false;
  }
  return true;
}

}  // namespace

ListHead* objectOffGridList() { return &offTheGrid; }

int objectTruncate(float v) {
  // Written as a negated comparison so that NaN enters this branch too; it then fails the second
  // comparison and comes out as 1000000000. Converting NaN or an oversized float straight to int
  // would be undefined.
  if (!(v > -1.0e9f)) return v <= -1.0e9f ? -1000000000 : 1000000000;
  if (v >= 1.0e9f) return 1000000000;
  return static_cast<int>(v);
}

bool objectGridCell(Point3 pos, int* column, int* row) {
  // The shift rounds down where a division would round towards zero: a sum of -1 gives cell -1 and
  // is refused, instead of falling into cell 0.
  int c = (objectTruncate(pos.x) + kObjectGridOrigin) >> kObjectGridCellShift;
  int r = (objectTruncate(pos.y) + kObjectGridOrigin) >> kObjectGridCellShift;
  // Both results are written even when the position is outside the grid, so they may be used as
  // indexes only after a true return. Either pointer may be null.
  if (column) *column = c;
  if (row) *row = r;
  return c >= 0 && c < kObjectGridSize && r >= 0 && r < kObjectGridSize;
}

// ---- start-up and teardown --------------------------------------------------------------

void objectInit() {
  listSetObjectFlagsReader(gameObjectFlags);
  engineAddTask(runObjectsTask, 10, "runObjects", 0);
  engineAddTask(drawObjectsTask, 21, "drawObjects", TASK_FLAG_DRAW);
  // Only links are let go here; no object is deleted, unlike in objectClear.
  for (auto& row : objectGrid)
    for (ListHead& h : row) emptyHead(&h);
  for (auto& row : ghostObjectGrid)
    for (ListHead& h : row) emptyHead(&h);
  emptyHead(&offTheGrid);
  // A restarted engine finds no list of a level it left behind.
  emptyHead(&runList);
  for (ListHead& h : mediumRunList) emptyHead(&h);
  for (ListHead& h : slowRunList) emptyHead(&h);
  emptyHead(&alwaysDrawList);
  emptyHead(&deleteList);
  objectClearNames();
  objectForgetRecordTables();
}

void objectClear() {
  lastNmBlocksFree = 100000;
  // Stays 1 for the whole teardown, so that code run by the destructors can tell it from a single
  // deletion.
  objectKillingEveryone = 1;
  slowListCycle = mediumListCycle = 0;
  destroyAll(&deleteList, static_cast<int>(objectIgnoreFlags));
  // Objects are found through their grid links, so one without such a link would survive. The mask
  // is 0 here, so the current objectIgnoreFlags has no say in what is destroyed.
  for (auto& row : objectGrid)
    for (ListHead& h : row) destroyAll(&h, 0);
  for (auto& row : ghostObjectGrid)
    for (ListHead& h : row) destroyAll(&h, 0);
  destroyAll(&offTheGrid, 0);
  objectClearNames();
  // The objects made from record blocks are gone, and with them every user
  // of the blocks' tag tables.
  objectReleaseRecordTables();
  objectKillingEveryone = 0;
}

// ---- grid links --------------------------------------------------------------------------

void objectAddToGrid(GameObject* o) {
  // Does not drop an earlier grid link, so it is meant for an object that has none;
  // objectUpdateInGrid is the one for moves.
  linkToGrid(o, o->flags & kObjNoGridDraw ? &offTheGrid : gridCellFor(o));
}

void objectUpdateInGrid(GameObject* o) {
  listDestroy(&o->gridReference);
  // Unlike objectAddToGrid this does not look at kObjNoGridDraw. A flagged object may therefore
  // sit in a cell, where the cell drawing functions pass over it.
  linkToGrid(o, gridCellFor(o));
}

void objectRemoveFromGrid(GameObject* o) {
  listDestroy(&o->gridReference);
  // The object keeps a grid link, only to the off-grid list, so objectIterateGrid and objectClear
  // still reach it and checkObject accepts it.
  linkToGrid(o, &offTheGrid);
}

int objectIsOffGrid(GameObject* o) {
  for (__listNode* n = offTheGrid.first; n; n = n->next)
    if (n->object == static_cast<void*>(o)) return 1;
  return 0;
}

// ---- run lists ---------------------------------------------------------------------------

void objectAddToRunList(GameObject* o) { linkToRunList(o, &runList); }

void objectAddToMediumRunList(GameObject* o) {
  mediumListCycle = (mediumListCycle + 1) % kMediumRunLists;
  linkToRunList(o, &mediumRunList[mediumListCycle]);
}

void objectAddToSlowRunList(GameObject* o) {
  slowListCycle = (slowListCycle + 1) % kSlowRunLists;
  linkToRunList(o, &slowRunList[slowListCycle]);
}

void objectRemoveFromRunList(GameObject* o) { listDestroy(&o->runReference); }

// Moves an object between the every-frame list and the slow lists by distance. The caller keeps
// the returned value and passes it back as active next time; it must be 0 or 1, because lists
// change only when it differs from the new state.
int objectActiveProcessing(GameObject* o, int active, int radius) {
  int32_t r = o->flags & kObjWideActivation ? kWideActivationRadius : radius;
  // Squares are compared, which saves a root. The wide radius of 44000 gives 1936000000, still
  // within a signed 32-bit value; 46340 is the largest radius whose square fits.
  float limit = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(r) * static_cast<uint32_t>(r)));
  int now = 0;
  if (objectVisUseCamCenter) {
    now = distanceSq(o->pos, worldViewCenter) < limit;
  } else {
    // With no points set the object counts as out of range. The first point near enough ends the
    // loop.
    for (int i = 0; i < objectVisCount && i < 4 && !now; ++i) now = distanceSq(o->pos, objectVisPoints[i]) < limit;
  }
  if (now == active) return now;
  if (now)
    objectAddToRunList(o);
  else
    objectAddToSlowRunList(o);
  return now;
}

// ---- drawing and deletion -------------------------------------------------------------------

void objectAlwaysDraw(GameObject* o) {
  listOnewayLink(&alwaysDrawList, &o->listReference, o);
  // The flag makes the cell drawing functions skip the object, which would otherwise be drawn
  // twice in a frame.
  o->flags |= kObjNoGridDraw;
}

void objectCancelAllAlwaysDraw() {
  // The flags are cleared while the list still leads to the objects. No object is relinked, so one
  // that objectAddToGrid put off the grid stays there until objectUpdateInGrid is called.
  for (ListSafeIterator it(&alwaysDrawList, static_cast<int>(objectIgnoreFlags)); it.current(); it.next())
    objectOf(it.current())->flags &= ~kObjNoGridDraw;
  listDestroy(&alwaysDrawList);
}

void objectAddToDeleteList(GameObject* o) {
  // Taken off its run list at once, so it is not picked up for another run while it waits for
  // deletion.
  objectRemoveFromRunList(o);
  // Asked again before the list is processed (a sweep over the whole level
  // meets the same object many times): one entry is enough, and each further
  // one would hold two links of the pool until then.
  for (__listNode* n = deleteList.first; n; n = n->next)
    if (n->object == static_cast<void*>(o)) return;
  listOnewayLink(&deleteList, &o->listReference, o);
}

void objectProcessDeleteList() { destroyAll(&deleteList, static_cast<int>(objectIgnoreFlags)); }

// ---- walks and checks --------------------------------------------------------------------

void objectIterateGrid(void (*fn)(GameObject*)) {
  // Read once, so a change fn makes to objectIgnoreFlags does not affect this walk.
  int mask = static_cast<int>(objectIgnoreFlags);
  auto walk = [&](ListHead* list) {
    for (ListSafeIterator it(list, mask); it.current(); it.next()) fn(objectOf(it.current()));
  };
  for (auto& row : objectGrid)
    for (ListHead& h : row) walk(&h);
  for (auto& row : ghostObjectGrid)
    for (ListHead& h : row) walk(&h);
  walk(&offTheGrid);
}

void objectIterateRunLists(void (*fn)(GameObject*)) {
  int mask = static_cast<int>(objectIgnoreFlags);
  auto walk = [&](ListHead* list) {
    for (ListSafeIterator it(list, mask); it.current(); it.next()) fn(objectOf(it.current()));
  };
  walk(&runList);
  for (ListHead& h : mediumRunList) walk(&h);
  for (ListHead& h : slowRunList) walk(&h);
}

namespace {
void checkObject(GameObject* o) {
  if (!o->gridReference.first) __assert("object", 1654, "o->gridReference.next", ra);
  if (!hostInGameMemory(o->gridReference.first)) __assert("object", 1655, "VALIDPTR(o->gridReference.next)", ra);
}
}  // namespace

void objectCheck() {
  // The caller's address, cut to 32 bits, goes into the asserts so that a failure shows which call
  // of objectCheck found it.
  ra = static_cast<int32_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  objectIterateGrid(checkObject);
  // Objects met through the run lists must have a grid link as well; this pass catches one that
  // runs but is missing from the grid.
  objectIterateRunLists(checkObject);
}

// ---- scripts -------------------------------------------------------------------------------

void objectDoMyActions(GameObject* o, int on) {
  // Set around the script starts so that what they call can find the object they act for.
  currentRunningObject = o;
  for (int n = 0; char* action = o->findTagString("action", n); ++n) {
    if (on) {
      scriptStart(action);
    } else {
      char name[160];
      // Switching off starts the script of the same name with "not" in front: "open" becomes
      // "notopen". Names are cut at 159 characters.
      std::snprintf(name, sizeof name, "not%s", action);
      scriptStart(name);
    }
  }
  currentRunningObject = nullptr;
}

// ---- the tasks -----------------------------------------------------------------------------

void runObjectsTask() {
  // Done before the block count and the runs, so queued objects have given back their memory and
  // none is run again. Deletion and the sweep go on while the game is paused.
  objectProcessDeleteList();
  // The count is refreshed every 64 frames only, so a sweep that has begun goes on until the next
  // count even if enough blocks are free sooner.
  if (frameNm % 64 == 0) lastNmBlocksFree = blockGetNmFree();
  if (lastNmBlocksFree < kLowBlocks) lowMemorySweep();
  if (gameIsPaused()) return;
  runAll(&runList);
  runAll(&mediumRunList[wrapIndex(frameNm, kMediumRunLists)]);
  runAll(&slowRunList[wrapIndex(frameNm, kSlowRunLists)]);
}

void drawObjectsTask() {
  if (objectDrawEnable == 0) return;
  // The walk is depth first, and each split adds one entry net. A grid of 120 by 120 takes at most
  // 7 halvings a side, so no more than 15 entries are in use at once.
  DrawRegion stack[64];
  int top = 0;
  stack[top++] = DrawRegion{0x8000, 0, 0, kObjectGridSize - 1, kObjectGridSize - 1};
  float camZ = worldCameraPos.z;
  while (top > 0) {
    DrawRegion r = stack[--top];
    // A region wholly in view passes that on to its halves, which then need no test of their own.
    if (r.code != kClipInside) {
      // The box is wider than the cells it covers: cell 0 spans -15456 to -15008, 448 units, while
      // cells start 256 apart. The overlap lets an object reaching over its cell's edge still be
      // found. In height only the 840 units below the camera count.
      float box[6] = {static_cast<float>(r.column0 * 256 - 15456), static_cast<float>(r.column1 * 256 - 15008),
                      static_cast<float>(r.row0 * 256 - 15456),    static_cast<float>(r.row1 * 256 - 15008),
                      camZ - 840.0f,                               camZ};
      r.code = worldClipCubeToFrustum(box, r.code);
      if (r.code == 0) continue;
    }
    if (r.column0 != r.column1 || r.row0 != r.row1) {
      DrawRegion lower = r, upper = r;
      // The longer side is halved, rows on a tie, so the chosen side has at least two cells and
      // both halves are non-empty. Columns 0 to 119 become 0 to 59 and 60 to 119.
      if (r.row1 - r.row0 < r.column1 - r.column0) {
        int16_t mid = static_cast<int16_t>((r.column0 + r.column1) >> 1);
        lower.column1 = mid;
        upper.column0 = static_cast<int16_t>(mid + 1);
      } else {
        int16_t mid = static_cast<int16_t>((r.row0 + r.row1) >> 1);
        lower.row1 = mid;
        upper.row0 = static_cast<int16_t>(mid + 1);
      }
      stack[top++] = lower;
      stack[top++] = upper;
      continue;
    }
    ListHead* main = &objectGrid[r.row0][r.column0];
    ListHead* ghost = &ghostObjectGrid[r.row0][r.column0];
    if (!main->first && !ghost->first) continue;
    if (r.code == kClipInside) {
      modelClippingOn = 0;
      if (!drawCellWhole(main) || !drawCellWhole(ghost)) return;
    } else {
      if (!drawCellCulled(main, r.code) || !drawCellCulled(ghost, r.code)) return;
    }
  }
  // Objects on this list get no frustum test, so their models are drawn with clipping on.
  modelClippingOn = 1;
  for (ListSafeIterator it(&alwaysDrawList, static_cast<int>(objectIgnoreFlags)); it.current(); it.next())
    if (!drawOne(objectOf(it.current()))) return;
  modelClippingOn = 0;
}
