#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gamecore/kernel/task.h"
#include "tests/support/host_capture.h"

namespace {

std::vector<int> ran;
std::function<void()> action[40];

template <int N>
void task() {
  ran.push_back(N);
  if (action[N]) action[N]();
}

using TaskFn = void (*)();
const TaskFn fns[40] = {
    task<0>,  task<1>,  task<2>,  task<3>,  task<4>,  task<5>,  task<6>,  task<7>,
    task<8>,  task<9>,  task<10>, task<11>, task<12>, task<13>, task<14>, task<15>,
    task<16>, task<17>, task<18>, task<19>, task<20>, task<21>, task<22>, task<23>,
    task<24>, task<25>, task<26>, task<27>, task<28>, task<29>, task<30>, task<31>,
    task<32>, task<33>, task<34>, task<35>, task<36>, task<37>, task<38>, task<39>};

std::vector<int> order() {
  std::vector<int> out;
  for (int i = 0; i < nmTasks; i++) {
    for (int k = 0; k < 40; k++) {
      if (taskList[i].function == fns[k]) out.push_back(k);
    }
  }
  return out;
}

class TaskList : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    while (nmTasks > 0) engineRemoveTask(taskList[0].function);
    currentTask = 0;
    ran.clear();
    for (auto& a : action) a = nullptr;
  }
};

TEST_F(TaskList, OrderedByPriorityThenArrivalAndDuplicatesIgnored) {
  engineAddTask(fns[1], 10, "first", 0);
  engineAddTask(fns[2], 10, "second", 0);
  engineAddTask(fns[3], 5, "early", 1);
  engineAddTask(fns[4], 10, "third", 0);
  engineAddTask(fns[5], -3, "negative", 0);
  EXPECT_EQ(order(), (std::vector<int>{5, 3, 1, 2, 4}));

  // Present already: its priority, name and flags stay.
  engineAddTask(fns[1], 0, "other", 1);
  EXPECT_EQ(order(), (std::vector<int>{5, 3, 1, 2, 4}));
  EXPECT_EQ(nmTasks, 5);
  EXPECT_EQ(taskList[2].priority, 10);
  EXPECT_STREQ(taskList[2].name, "first");
  EXPECT_EQ(taskList[2].flags, 0);

  EXPECT_TRUE(engineTaskActive("early"));
  EXPECT_FALSE(engineTaskActive("other"));
  EXPECT_FALSE(engineTaskActive("ear"));     // exact comparison, not a prefix
  EXPECT_FALSE(engineTaskActive("EARLY"));   // and case counts

  engineRemoveTask(fns[9]);  // absent: nothing changes
  EXPECT_EQ(order(), (std::vector<int>{5, 3, 1, 2, 4}));
  engineRemoveTask(fns[3]);
  EXPECT_EQ(order(), (std::vector<int>{5, 1, 2, 4}));
  EXPECT_FALSE(engineTaskActive("early"));

  engineRunTasks(0, -1);
  EXPECT_EQ(ran, (std::vector<int>{5, 1, 2, 4}));
  EXPECT_EQ(currentTask, 4);  // left where the pass stopped
}

TEST_F(TaskList, LogicAndDrawPassesSelectByFlags) {
  engineAddTask(fns[0], 1, "logic", 0);
  engineAddTask(fns[1], 2, "draw", 1);
  engineAddTask(fns[2], 3, "logic2", 2);
  engineAddTask(fns[3], 4, "draw2", 3);
  engineAddTask(fns[4], 5, "other", 4);

  engineRunTasks(1, -1);
  EXPECT_EQ(ran, (std::vector<int>{0, 2, 4}));
  ran.clear();
  engineRunTasks(0, 1);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  ran.clear();
  engineRunTasks(2, 5);  // skip bit 1; need bit 0 or bit 2
  EXPECT_EQ(ran, (std::vector<int>{1, 4}));
}

TEST_F(TaskList, EmptyPassLeavesPositionAtZero) {
  currentTask = 7;
  engineRunTasks(1, -1);
  EXPECT_EQ(currentTask, 0);
  EXPECT_TRUE(ran.empty());
}

// Tasks 1, 2, 3 at priorities 10, 20, 30; task 2 (or 1) changes the table
// during the first pass.
struct ChangeCase {
  const char* what;
  int actor;
  std::function<void()> change;
  std::vector<int> firstPass;
  std::vector<int> secondPass;
};

TEST_F(TaskList, ChangesDuringAPassKeepThePassConsistent) {
  const ChangeCase cases[] = {
      {"removes itself", 2, [] { engineRemoveTask(fns[2]); }, {1, 2, 3}, {1, 3}},
      {"first removes itself", 1, [] { engineRemoveTask(fns[1]); }, {1, 2, 3}, {2, 3}},
      {"removes an earlier task", 2, [] { engineRemoveTask(fns[1]); }, {1, 2, 3}, {2, 3}},
      {"removes a later task", 2, [] { engineRemoveTask(fns[3]); }, {1, 2}, {1, 2}},
      {"removes itself and the next", 2,
       [] {
         engineRemoveTask(fns[2]);
         engineRemoveTask(fns[3]);
       },
       {1, 2},
       {1}},
      {"removes itself and an earlier one", 2,
       [] {
         engineRemoveTask(fns[2]);
         engineRemoveTask(fns[1]);
       },
       {1, 2, 3},
       {3}},
      {"adds a task placed before it", 2, [] { engineAddTask(fns[4], 5, "early", 0); },
       {1, 2, 3}, {4, 1, 2, 3}},
      {"adds a task of its own priority", 2, [] { engineAddTask(fns[4], 20, "tie", 0); },
       {1, 2, 4, 3}, {1, 2, 4, 3}},
      {"adds a task placed after it", 2, [] { engineAddTask(fns[4], 25, "late", 0); },
       {1, 2, 4, 3}, {1, 2, 4, 3}},
      {"adds a draw task after it", 2, [] { engineAddTask(fns[4], 25, "drawn", 1); },
       {1, 2, 3}, {1, 2, 3}},
      {"replaces itself by an earlier task", 2,
       [] {
         engineRemoveTask(fns[2]);
         engineAddTask(fns[4], 5, "early", 0);
       },
       {1, 2, 3},
       {4, 1, 3}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    engineAddTask(fns[1], 10, "one", 0);
    engineAddTask(fns[2], 20, "two", 0);
    engineAddTask(fns[3], 30, "three", 0);
    bool done = false;
    action[c.actor] = [&] {
      if (!done) {
        done = true;
        c.change();
      }
    };
    engineRunTasks(1, -1);
    EXPECT_EQ(ran, c.firstPass);
    ran.clear();
    engineRunTasks(1, -1);
    EXPECT_EQ(ran, c.secondPass);
  }
}

TEST_F(TaskList, AThirtyThirdTaskStopsWithAFatalLine) {
  for (int i = 0; i < ENGINE_MAX_TASKS; i++) engineAddTask(fns[i], i % 4, "filler", 0);
  EXPECT_EQ(nmTasks, 32);
  engineAddTask(fns[5], 0, "again", 0);  // a duplicate on a full table is still ignored
  EXPECT_EQ(nmTasks, 32);

  LogCapture cap;
  std::string line = CAPTURE_FATAL(engineAddTask(fns[32], 0, "one too many", 0));
  EXPECT_EQ(line, "engineAddTask: task list full (32 tasks), cannot add 'one too many'\n");
  EXPECT_EQ(nmTasks, 32);
  EXPECT_FALSE(engineTaskActive("one too many"));
  engineRunTasks(1, -1);
  EXPECT_EQ(ran.size(), 32u);
}

}  // namespace
