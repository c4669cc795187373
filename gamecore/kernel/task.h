// The engine task list: every per-frame job of the game core, run in order of
// priority by the game loop's logic and draw passes.
#pragma once

#include <cstdint>

// Flag bit 0 puts a task in the draw pass; other bits are carried for their
// owners and ignored by the runner.
enum : int { TASK_FLAG_DRAW = 1 };

enum : int { ENGINE_MAX_TASKS = 32 };

struct EngineTask {
  void (*function)();   // the task; also its identity in the table
  int32_t priority;     // lower runs earlier
  const char* name;     // not copied; looked up by engineTaskActive
  int32_t flags;
};

// Entries in use are contiguous from index 0, ordered by priority, ties in
// order of addition; no function is held twice.
extern EngineTask taskList[ENGINE_MAX_TASKS];
extern int32_t nmTasks;
// Index the running pass is at; between passes, where the last pass stopped.
extern int32_t currentTask;

// Adds a task; a function already present changes nothing. A full table is a
// fatal stop.
void engineAddTask(void (*fn)(), int priority, const char* name, int flags);
// Removes the task of that function; an absent function changes nothing.
void engineRemoveTask(void (*fn)());
// True when some task's name equals the given name exactly.
bool engineTaskActive(const char* name);
// One pass over every task whose flags have no bit of skipMask and, unless
// needMask is -1, at least one bit of needMask. Tasks may add and remove tasks,
// themselves included, during the pass.
void engineRunTasks(int skipMask, int needMask);
// Diagnostic hook called after every change of the table: checks the table's
// order and prints nothing.
void enginePrintTasks();
