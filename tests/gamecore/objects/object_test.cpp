#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/task.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/call_record.h"
#include "tests/support/host_capture.h"
#include "tools/writers/level/amx_writer.h"

namespace {

using ObjectManager = ObjectsTest;

std::vector<std::string> logged() { return probeLog(); }

TEST_F(ObjectManager, ThePositionPicksTheGridCellByTruncationTowardZero) {
  struct Case {
    float x, y;
    int column, row;  // -1: off the grid
  };
  const Case cases[] = {
      {15359.9f, 0, 119, 60}, {15360.0f, 0, -1, -1}, {-0.5f, 0, 60, 60},     {-1.0f, 0, 59, 60},
      {-15360.0f, 0, 0, 60},  {-15361.0f, 0, -1, -1}, {0, -15359.5f, 60, 0}, {0, 15359.0f, 60, 119},
      {0, 1.0e30f, -1, -1},
  };
  for (const Case& c : cases) {
    Probe* o = make(1, {c.x, c.y, 0});
    if (c.column < 0) {
      EXPECT_EQ(objectIsOffGrid(o), 1) << c.x << "," << c.y;
    } else {
      EXPECT_EQ(objectIsOffGrid(o), 0);
      EXPECT_EQ(ids(objectGrid[c.row][c.column]), std::vector<int>{1}) << c.x << "," << c.y;
    }
    delete o;
  }
}

TEST_F(ObjectManager, GridLinksFollowTheGhostAndNoDrawFlagsOnRelinking) {
  Probe* o = make(1, {300, 300, 0});
  int column, row;
  objectGridCell(o->pos, &column, &row);
  o->flags |= kObjGhost;  // takes effect on the next relink
  EXPECT_EQ(ids(objectGrid[row][column]), std::vector<int>{1});
  o->pos = {600, 300, 0};
  objectUpdateInGrid(o);
  EXPECT_TRUE(objectGrid[row][column].empty());
  EXPECT_EQ(ids(ghostObjectGrid[row][column + 1]), std::vector<int>{1});

  // 0x2 sends a newly linked object off the grid; a move ignores it.
  Probe* n = new Probe(2, {0, 0, 0});
  n->flags |= kObjNoGridDraw;
  listDestroy(&n->gridReference);
  objectAddToGrid(n);
  EXPECT_EQ(objectIsOffGrid(n), 1);
  objectUpdateInGrid(n);
  EXPECT_EQ(objectIsOffGrid(n), 0);

  objectRemoveFromGrid(o);
  EXPECT_EQ(objectIsOffGrid(o), 1);
  EXPECT_EQ(ids(*objectOffGridList()).front(), 1);
  EXPECT_TRUE(ghostObjectGrid[row][column + 1].empty());
  // Exactly one grid link at all times.
  int links = 0;
  for (__listNode* b = o->gridReference.first; b; b = b->next) ++links;
  EXPECT_EQ(links, 1);
}

TEST_F(ObjectManager, SlowAndMediumListsAreFilledInTurn) {
  std::vector<Probe*> slow, medium;
  for (int i = 0; i < 61; ++i) {
    slow.push_back(make(i));
    objectAddToSlowRunList(slow.back());
  }
  EXPECT_EQ(ids(slowRunList[1]), (std::vector<int>{60, 0}));  // the 61st wraps to list 1 again
  EXPECT_EQ(ids(slowRunList[2]), std::vector<int>{1});
  EXPECT_EQ(ids(slowRunList[0]), std::vector<int>{59});
  for (int i = 0; i < 16; ++i) {
    medium.push_back(make(100 + i));
    objectAddToMediumRunList(medium.back());
  }
  EXPECT_EQ(ids(mediumRunList[1]), (std::vector<int>{115, 100}));
  EXPECT_EQ(ids(mediumRunList[0]), std::vector<int>{114});
  // Moving to another list leaves the old one.
  objectAddToRunList(slow[1]);
  EXPECT_TRUE(slowRunList[2].empty());
  EXPECT_EQ(ids(runList), std::vector<int>{1});
  objectRemoveFromRunList(slow[1]);
  EXPECT_TRUE(runList.empty());
  EXPECT_TRUE(slow[1]->runReference.empty());
}

TEST_F(ObjectManager, TheRunTaskRunsTheEveryFrameListThenThisStepsMediumAndSlowLists) {
  Probe* a = make(1);
  Probe* b = make(2);
  Probe* held = make(3);
  held->flags |= kObjNotRun;
  for (Probe* o : {a, b, held}) objectAddToRunList(o);
  Probe* m = make(4);
  objectAddToMediumRunList(m);  // list 1
  Probe* s = make(5);
  objectAddToSlowRunList(s);  // list 1
  Probe* idle = make(6);
  (void)idle;

  frameNm = 61;  // medium 61 % 15 = 1, slow 61 % 60 = 1
  runObjectsTask();
  EXPECT_EQ(logged(), (std::vector<std::string>{"run 2", "run 1", "run 4", "run 5"}));
  probeLog().clear();
  frameNm = 62;
  runObjectsTask();
  EXPECT_EQ(logged(), (std::vector<std::string>{"run 2", "run 1"}));

  // A held object is still drawn and found.
  probeLog().clear();
  drawObjectsTask();
  EXPECT_NE(std::find(probeLog().begin(), probeLog().end(), "draw 3 clip 0"), probeLog().end());
  GameObject* found[8];
  objectFindInBox({-1, -1, -1}, {1, 1, 1}, found, 8);
  int n = 0;
  while (found[n]) ++n;
  EXPECT_EQ(n, 6);

  // Paused: nothing runs.
  probeLog().clear();
  gamePause = 1;
  runObjectsTask();
  EXPECT_TRUE(probeLog().empty());
}

TEST_F(ObjectManager, DeletionWaitsForTheNextRunAndHappensOnce) {
  Probe* self = make(1);
  Probe* twice = make(2);
  Probe* other = make(3);
  Probe* suicide = make(4);
  self->onRun = [](Probe* p) {
    objectAddToDeleteList(p);
    probeLog().push_back("still running 1");
  };
  suicide->onRun = [](Probe* p) { delete p; };
  for (Probe* o : {other, suicide, self}) objectAddToRunList(o);
  objectAddToDeleteList(twice);
  objectAddToDeleteList(twice);
  EXPECT_EQ(logged().size(), 0u);  // never inside the call

  runObjectsTask();
  EXPECT_EQ(logged(),
            (std::vector<std::string>{"gone 2", "run 1", "still running 1", "run 4", "gone 4", "run 3"}));
  probeLog().clear();
  runObjectsTask();
  EXPECT_EQ(logged(), (std::vector<std::string>{"gone 1", "run 3"}));
  EXPECT_EQ(blockGetNmFree(), kBlockCount0 + kBlockCount1 + kBlockCount2 - 1);
}

TEST_F(ObjectManager, IgnoredObjectsStayOnTheDeleteListUntilTheMaskIsCleared) {
  Probe* copy = make(1);
  copy->flags |= kObjPredictionCopy;
  Probe* plain = make(2);
  objectAddToRunList(plain);
  objectAddToRunList(copy);
  objectIgnoreFlags = kObjPredictionCopy;
  runObjectsTask();
  EXPECT_EQ(logged(), std::vector<std::string>{"run 2"});
  objectAddToDeleteList(copy);
  runObjectsTask();
  EXPECT_EQ(logged(), (std::vector<std::string>{"run 2", "run 2"}));
  std::vector<int> seen;
  static std::vector<int>* sink;
  sink = &seen;
  objectIterateGrid([](GameObject* o) { sink->push_back(static_cast<Probe*>(o)->id); });
  EXPECT_EQ(seen, std::vector<int>{2});
  objectIgnoreFlags = 0;
  runObjectsTask();
  EXPECT_EQ(logged().back(), "run 2");
  EXPECT_EQ(logged()[2], "gone 1");
}

TEST_F(ObjectManager, LowBlockMemoryDisposesOfFarGhostObjectsOneACellAStep) {
  // Two disposable ghost objects share the cell of (1100..1200, 0): column 64,
  // row 60, the last cell of one step's sweep.
  worldViewCenter = {700, 0, 0};
  auto ghost = [&](int id, Point3 p, uint32_t extra) {
    Probe* o = make(id, p);
    o->flags |= kObjGhost | extra;
    objectUpdateInGrid(o);
    return o;
  };
  const int cell = 60 * 120 + 64;
  const int step = (cell - 1) / 16;  // the step whose sweep covers that cell
  for (int network : {0, 1}) {
    SCOPED_TRACE(network);
    netNetworkMode = static_cast<uint8_t>(network);
    probeLog().clear();
    ghost(1, {1200, 0, 0}, kObjDisposable);          // 500 from the view centre
    ghost(2, {1100, 0, 0}, kObjDisposable);          // 400 from it
    ghost(3, {1210, 10, 0}, 0);                      // not disposable
    make(4, {1205, 0, 0})->flags |= kObjDisposable;  // main grid: never swept
    lastNmBlocksFree = 49;
    frameNm = step;
    runObjectsTask();
    // In single play the near one stays; the first that may go from the front goes.
    EXPECT_EQ(logged(), std::vector<std::string>{network ? "gone 2" : "gone 1"});
    frameNm = step - 1;  // a sweep that ends short of the cell
    runObjectsTask();
    frameNm = step;
    runObjectsTask();
    EXPECT_EQ(logged(), network ? (std::vector<std::string>{"gone 2", "gone 1"}) : std::vector<std::string>{"gone 1"});
    netNetworkMode = 0;
    objectClear();
  }
  // Enough free blocks: no sweep.
  probeLog().clear();
  ghost(5, {1200, 0, 0}, kObjDisposable);
  lastNmBlocksFree = 50;
  frameNm = step;
  runObjectsTask();
  EXPECT_TRUE(probeLog().empty());
  // Every 64th frame samples the free blocks.
  frameNm = 128;
  runObjectsTask();
  EXPECT_EQ(lastNmBlocksFree, blockGetNmFree());
}

TEST_F(ObjectManager, TheActivityRuleMovesObjectsBetweenTheEveryFrameAndSlowLists) {
  objectVisUseCamCenter = 0;
  objectVisCount = 2;
  objectVisPoints[0] = {5000, 0, 0};
  objectVisPoints[1] = {0, 0, 0};
  Probe* o = make(1, {300, 0, 0});
  objectAddToSlowRunList(o);
  EXPECT_EQ(objectActiveProcessing(o, 0, 400), 1);
  EXPECT_EQ(ids(runList), std::vector<int>{1});
  EXPECT_EQ(objectActiveProcessing(o, 1, 400), 1);  // same answer: no change
  EXPECT_EQ(ids(runList), std::vector<int>{1});
  int cycle = slowListCycle;
  EXPECT_EQ(objectActiveProcessing(o, 1, 300), 0);  // at the limit is outside
  EXPECT_EQ(ids(slowRunList[(cycle + 1) % 60]), std::vector<int>{1});
  EXPECT_TRUE(runList.empty());

  Probe* wide = make(2, {40000, 0, 0});  // off the grid, far from every point
  wide->flags |= kObjWideActivation;
  EXPECT_EQ(objectActiveProcessing(wide, 0, 10), 1);
  objectVisCount = 0;
  EXPECT_EQ(objectActiveProcessing(o, 0, 100000), 0);  // no points: inactive
  // From the view centre instead of the points.
  objectVisUseCamCenter = 1;
  worldViewCenter = {300, 100, 0};
  EXPECT_EQ(objectActiveProcessing(o, 0, 101), 1);
  EXPECT_EQ(objectActiveProcessing(o, 1, 100), 0);
}

// A script native that notes which function ran and for which object.
cell recordAction(AMX* amx, cell* params) {
  cell* p = nullptr;
  amx_GetAddr(amx, params[1], &p);
  char name[32];
  amx_GetString(name, p, sizeof name);
  const auto* probe = dynamic_cast<Probe*>(currentRunningObject);
  recordCall(std::string(name) + " by " + (probe ? std::to_string(probe->id) : "none"));
  return 0;
}

TEST_F(ObjectManager, ActionTagsStartTheirScriptsOrTheirNotScripts) {
  toolwriters::AmxWriter w;
  for (const char* name : {"openGate", "lowerRamp", "notopenGate", "notlowerRamp"}) {
    w.publicFunction(name).op(OP_PROC).op(OP_PUSH_C, {w.string(name, true)}).op(OP_PUSH_C, {4});
    w.native("record").op(OP_STACK, {8}).op(OP_RETN);
  }
  toolwriters::Bytes image(kScriptControlBlockSize, 0);
  const toolwriters::Bytes program = w.build();
  image.insert(image.end(), program.begin(), program.end());
  scriptSetScript(image.data(), static_cast<int>(image.size()));
  const AMX_NATIVE_INFO natives[] = {{"record", recordAction}, {nullptr, nullptr}};
  amx_Register(&scriptAmx, natives, -1);

  Probe* o = make(1, {0, 0, 0}, tags({"action=openGate", "name=gate", "action=lowerRamp"}).list());
  objectDoMyActions(o, 1);
  objectDoMyActions(o, 0);
  EXPECT_EQ(recordedCalls(), (std::vector<std::string>{"openGate by 1", "lowerRamp by 1", "notopenGate by 1",
                                                      "notlowerRamp by 1"}));
  EXPECT_EQ(currentRunningObject, nullptr);
  scriptSetScript(nullptr, 0);
}

// ---- the draw pass ----

class ObjectDraw : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    static uint8_t buffer[GLISTSIZE * 8];
    savedStart = gstart;
    savedWrite = glistp;
    gstart = glistp = buffer;
  }
  void TearDown() override {
    gstart = savedStart;
    glistp = savedWrite;
    ObjectsTest::TearDown();
  }
  static void fillDrawList(int roomLeft) { glistp = gstart + (GLISTSIZE - roomLeft) * 8; }
  uint8_t* savedStart = nullptr;
  uint8_t* savedWrite = nullptr;
};

TEST_F(ObjectDraw, AVisibleLevelDrawsGridObjectsThenTheAlwaysDrawList) {
  make(1, {0, -14000, 0});  // low row
  make(2, {0, 14000, 0});   // high row: the upper half is visited first
  Probe* ghost = make(3, {0, 14000, 0});
  ghost->flags |= kObjGhost;
  objectUpdateInGrid(ghost);
  make(4, {0, 14000, 0})->flags |= kObjNoGridDraw;  // flagged in its cell: not drawn from it
  Probe* hud = make(5, {0, 0, 0});
  objectAlwaysDraw(hud);
  EXPECT_EQ(objectIsOffGrid(hud), 0);  // always-draw does not relink
  Probe* twice = make(6, {50000, 0, 0});
  objectAlwaysDraw(twice);
  objectAlwaysDraw(twice);
  drawObjectsTask();
  EXPECT_EQ(logged(), (std::vector<std::string>{"draw 2 clip 0", "draw 3 clip 0", "draw 1 clip 0", "draw 6 clip 1",
                                                "draw 6 clip 1", "draw 5 clip 1"}));
  EXPECT_EQ(modelClippingOn, 0);

  probeLog().clear();
  objectCancelAllAlwaysDraw();
  EXPECT_TRUE(alwaysDrawList.empty());
  EXPECT_EQ(hud->flags & kObjNoGridDraw, 0u);
  drawObjectsTask();
  EXPECT_EQ(logged(), (std::vector<std::string>{"draw 2 clip 0", "draw 3 clip 0", "draw 5 clip 0", "draw 1 clip 0"}));

  probeLog().clear();
  objectDrawEnable = 0;
  drawObjectsTask();
  EXPECT_TRUE(probeLog().empty());
}

// World-space planes set as the frustum transform leaves them: the first
// ones given, every other plane holding everything.
void setPlanes(FrustumPlane* planes, uint8_t (*signs)[3], std::initializer_list<FrustumPlane> given) {
  for (int i = 0; i < 6; ++i) planes[i] = FrustumPlane{{0, 0, 0}, 1.0f};
  int i = 0;
  for (const FrustumPlane& p : given) planes[i++] = p;
  for (int k = 0; k < 6; ++k)
    for (int a = 0; a < 3; ++a) signs[k][a] = planes[k].n[a] > 0.0f ? 1 : 0;
}

TEST_F(ObjectDraw, PartlyVisibleCellsCullEachObjectByItsBox) {
  // The view holds 0 <= x <= 2000; the guard band reaches 50 further left.
  // A box across the view's edge needs clipping only when it also crosses
  // the guard band's.
  setPlanes(worldFrustum, frustumNormalSign, {{{1, 0, 0}, 0.0f}, {{-1, 0, 0}, 2000.0f}});
  setPlanes(worldClipFrustum, clipFrustumNormalSign, {{{1, 0, 0}, 50.0f}, {{-1, 0, 0}, 2050.0f}});
  make(1, {-500, 0, 0});                   // its cell lies outside
  make(2, {20, 0, 0})->cullRadius = 100;   // partly visible cell, across both edges: needs clipping
  make(3, {100, 0, 0});                    // partly visible cell, its own box inside
  make(4, {-50, 0, 0});                    // partly visible cell, its own box outside
  make(5, {1500, 0, 0});                   // wholly visible cell
  make(7, {-20, 0, 0});                    // across the view's edge, inside the guard band
  Probe* ghost = make(6, {20, 10, 0});
  ghost->cullRadius = 100;
  ghost->flags |= kObjGhost;
  objectUpdateInGrid(ghost);
  drawObjectsTask();
  std::vector<std::string> got = logged();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"draw 2 clip 1", "draw 3 clip 0", "draw 5 clip 0", "draw 6 clip 1",
                                           "draw 7 clip 0"}));
}

TEST_F(ObjectDraw, AFullDrawListEndsThePassForTheFrame) {
  make(1, {0, -14000, 0});
  Probe* first = make(2, {0, 14000, 0});
  objectAlwaysDraw(make(3, {0, 0, 0}));
  fillDrawList(2999);
  drawObjectsTask();
  EXPECT_TRUE(probeLog().empty());  // the always-draw list included

  fillDrawList(3000);
  first->onDraw = [](Probe*) { fillDrawList(10); };
  drawObjectsTask();
  EXPECT_EQ(logged(), std::vector<std::string>{"draw 2 clip 0"});
}

// ---- teardown, walks and checks ----

TEST_F(ObjectManager, ClearingDestroysEveryObjectAndTheNames) {
  make(1, {0, 0, 0}, tags({"name=keeper"}).list());
  Probe* ghost = make(2, {100, 0, 0});
  ghost->flags |= kObjGhost;
  objectUpdateInGrid(ghost);
  make(3, {99999, 0, 0});
  Probe* dying = make(4);
  objectAddToDeleteList(dying);
  objectAddToRunList(make(5));
  objectAddToSlowRunList(make(6));
  objectClear();
  std::vector<std::string> got = logged();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], "gone 4 (clear)");  // the delete list first
  for (const std::string& line : got) EXPECT_NE(line.find("(clear)"), std::string::npos);
  EXPECT_EQ(objectKillingEveryone, 0);
  EXPECT_EQ(objectStrings, 0);
  EXPECT_EQ(stringHash[objectHashSlot("keeper")], nullptr);
  EXPECT_EQ(slowListCycle, 0);
  EXPECT_EQ(lastNmBlocksFree, 100000);
  EXPECT_TRUE(runList.empty());
  EXPECT_EQ(blockGetNmFree(), kBlockCount0 + kBlockCount1 + kBlockCount2);
  EXPECT_EQ(listNmFree(), kListNodes);
}

TEST_F(ObjectManager, WalksVisitTheGridsInOrderAndTheRunListsInOrder) {
  make(1, {-15000, 15000, 0});                       // main grid, last row
  make(2, {15000, -15000, 0});                       // main grid, first row
  Probe* g = make(3, {-15000, -15000, 0});
  g->flags |= kObjGhost;
  objectUpdateInGrid(g);
  Probe* off = make(4, {-90000, 0, 0});
  objectAddToSlowRunList(off);
  Probe* m = make(5, {0, 0, 0});
  objectAddToMediumRunList(m);
  Probe* r = make(6, {0, 0, 0});
  objectAddToRunList(r);
  static std::vector<int>* sink;
  std::vector<int> grid, run;
  sink = &grid;
  objectIterateGrid([](GameObject* o) { sink->push_back(static_cast<Probe*>(o)->id); });
  EXPECT_EQ(grid, (std::vector<int>{2, 6, 5, 1, 3, 4}));
  sink = &run;
  objectIterateRunLists([](GameObject* o) { sink->push_back(static_cast<Probe*>(o)->id); });
  EXPECT_EQ(run, (std::vector<int>{6, 5, 4}));
}

TEST_F(ObjectManager, TheConsistencyCheckStopsAtAnObjectWithoutAGridLink) {
  Probe* o = make(1, {10, 10, 0});
  objectAddToRunList(o);
  make(2, {99999, 0, 0});
  objectCheck();  // every object in place: silent
  listDestroy(&o->gridReference);
  LogCapture log;
  std::string line = CAPTURE_FATAL(objectCheck());
  EXPECT_EQ(line.rfind("Assertion \"o->gridReference.next\" failed in object:1654  context:", 0), 0u) << line;
  objectAddToGrid(o);
}

TEST_F(ObjectManager, InitAddsTheTwoTasks) {
  EXPECT_TRUE(engineTaskActive("runObjects"));
  EXPECT_TRUE(engineTaskActive("drawObjects"));
  bool drawFlagged = false;
  for (int i = 0; i < nmTasks; ++i)
    if (taskList[i].function == drawObjectsTask) drawFlagged = taskList[i].flags & TASK_FLAG_DRAW && taskList[i].priority == 21;
  EXPECT_TRUE(drawFlagged);
}

}  // namespace
