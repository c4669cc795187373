#include "gamecore/kernel/task.h"

#include <cstring>

#include "platform/log.h"

EngineTask taskList[ENGINE_MAX_TASKS];
int32_t nmTasks = 0;
int32_t currentTask = 0;

void engineAddTask(void (*fn)(), int priority, const char* name, int flags) {
  for (int i = 0; i < nmTasks; i++) {
    if (taskList[i].function == fn) return;
  }
  // The table is fixed; writing past it would corrupt the globals behind it.
  if (nmTasks >= ENGINE_MAX_TASKS) {
    hostFatal("engineAddTask: task list full (%d tasks), cannot add '%s'\n", ENGINE_MAX_TASKS,
              name ? name : "(null)");
  }
  // The new task goes after every task of equal or lower priority.
  int n = nmTasks;
  while (n >= 1 && priority < taskList[n - 1].priority) {
    taskList[n] = taskList[n - 1];
    n--;
  }
  taskList[n] = EngineTask{fn, priority, name, flags};
  // A task placed at or before the running one moved it up by one; the pass
  // goes on from the same task, and the new one first runs next pass.
  if (currentTask >= n) currentTask++;
  nmTasks++;
  enginePrintTasks();
}

void engineRemoveTask(void (*fn)()) {
  int i = 0;
  while (i < nmTasks && taskList[i].function != fn) i++;
  if (i == nmTasks) return;
  // Removing the running task or one before it moves the pass back by one,
  // so that the task after the removed one is not skipped.
  if (currentTask >= i) currentTask--;
  for (int k = i; k + 1 < nmTasks; k++) taskList[k] = taskList[k + 1];
  nmTasks--;
  taskList[nmTasks] = EngineTask{};
  enginePrintTasks();
}

bool engineTaskActive(const char* name) {
  if (!name) return false;
  for (int i = 0; i < nmTasks; i++) {
    if (taskList[i].name && std::strcmp(taskList[i].name, name) == 0) return true;
  }
  return false;
}

void engineRunTasks(int skipMask, int needMask) {
  currentTask = 0;
  if (nmTasks == 0) return;
  // currentTask and nmTasks are read again after every call: the task may
  // have added or removed tasks.
  while (currentTask < nmTasks) {
    const EngineTask& task = taskList[currentTask];
    if ((task.flags & skipMask) == 0 && (needMask == -1 || (task.flags & needMask) != 0)) {
      task.function();
    }
    currentTask++;
  }
}

void enginePrintTasks() {
  for (int i = 1; i < nmTasks; i++) {
    if (taskList[i - 1].priority > taskList[i].priority) {
      hostAssertFailed("taskList[i - 1].priority <= taskList[i].priority", __FILE__, __LINE__,
                       taskList[i].name, i);
    }
  }
}
