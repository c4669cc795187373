// One empty frame in virtual time: frame start, the logic and draw passes over
// an empty task list, frame end (with its wait for the next field, which the
// virtual clock jumps to at once).
#include <benchmark/benchmark.h>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/task.h"
#include "platform/dma.h"
#include "platform/gs.h"
#include "platform/kernel.h"

namespace {

void BM_emptyFrame(benchmark::State& state) {
  hostKernelInit();
  hostDmaReset();
  hostGsReset();
  hostKernelRunMain([&] {
    hostMainStackFill(0xA5);
    engineInstallVBlank();
    // An empty task list (other benchmarks leave theirs), and the draw lists
    // and the texture cache the frame's start and end work on.
    nmTasks = 0;
    currentTask = 0;
    drawInit();
    textureInit(textureBufferStartAddress, 0x400000 - textureBufferStartAddress);
    for (auto _ : state) {
      engineFrameStart(0, false);
      engineRunTasks(TASK_FLAG_DRAW, -1);
      engineRunTasks(0, TASK_FLAG_DRAW);
      engineFrameEnd(false);
    }
    drawRemoveInterrupts();
  });
  hostKernelShutdown();
  vblankSemaphore = vblankSemaphore2 = vblankHID = -1;
  state.SetItemsProcessed(state.iterations());
}
// The frames run on the game's main thread: measure wall time.
BENCHMARK(BM_emptyFrame)->UseRealTime();

}  // namespace
