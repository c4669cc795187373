// One empty frame in virtual time: frame start, the logic and draw passes over
// an empty task list, frame end (with its wait for the next field, which the
// virtual clock jumps to at once).
#include <benchmark/benchmark.h>

#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/task.h"
#include "platform/kernel.h"

namespace {

void BM_emptyFrame(benchmark::State& state) {
  hostKernelInit();
  hostKernelRunMain([&] {
    hostMainStackFill(0xA5);
    engineInstallVBlank();
    for (auto _ : state) {
      engineFrameStart(0, false);
      engineRunTasks(TASK_FLAG_DRAW, -1);
      engineRunTasks(0, TASK_FLAG_DRAW);
      engineFrameEnd(false);
    }
  });
  hostKernelShutdown();
  vblankSemaphore = vblankSemaphore2 = vblankHID = -1;
  state.SetItemsProcessed(state.iterations());
}
// The frames run on the game's main thread: measure wall time.
BENCHMARK(BM_emptyFrame)->UseRealTime();

}  // namespace
