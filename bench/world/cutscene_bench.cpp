// The cut-scene camera: one setCamera (every channel's key search and curve,
// the look-at, the fade and blur markers and the cut test) on scenes of 100
// and 2,000 actions whose camera keys are spread over the time line, as a
// share of a 20 ms field (target: at most 1/20), with the heap allocations
// per call (none expected).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/field_timer.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/cutscene_internal.h"
#include "tools/writers/level/dialog_writer.h"

namespace {

void BM_cutSetCamera(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  toolwriters::CutSceneSource s;
  for (int i = 0; i < n; ++i) {
    toolwriters::CutActionSource a;
    a.time = static_cast<float>(i) * 0.05f;
    // Mostly camera keys of every channel and marker, with scene actions
    // between them as a real time line has.
    const int pick = i % 10;
    a.actor = pick == 9 ? -99 : -100;
    a.kind = pick == 9 ? 2 : pick == 6 ? 0 : pick;
    a.p[0] = i * 13 % 4000, a.p[1] = i * 7 % 3000, a.p[2] = 100;
    s.actions.push_back(a);
  }
  std::vector<uint8_t> data = toolwriters::cutSceneResource(s);
  CutLayout layout;
  cutCheckScene(data.data(), static_cast<int>(data.size()), &layout, nullptr);
  cutscene::cutCurrentScene = data.data();
  cutscene::sceneSize = static_cast<int>(data.size());
  cutscene::layout = layout;
  cutscene::actionsAt = layout.actionsAt;
  cutscene::view = CutView{};
  cutscene::view.nmActions = layout.actions;
  const float end = static_cast<float>(n) * 0.05f;
  float t = 0.0f;
  timedFieldShare(state, [&] {
    setCamera(t);
    t += 0.02f;
    if (t > end) t = 0.0f;
  });
  cutscene::cutCurrentScene = nullptr;
  cutscene::view = CutView{};
}
BENCHMARK(BM_cutSetCamera)->Arg(100)->Arg(2000)->UseRealTime();

}  // namespace
