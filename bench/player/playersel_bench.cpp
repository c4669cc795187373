// Character creation: one frame of the selection task with the camera
// gliding along the ring (curve, yaw and pitch easing, the blended scene
// lights), the ten characters turned to the camera and every character's
// visibility and chunk hooks asked, as the fraction of a 20 ms field ("field",
// target at most 1/10) with the heap allocations per frame (target none).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_world.h"
#include "bench/creature_view.h"
#include "bench/field_timer.h"
#include "gamecore/creatures2/npc.h"
#include "gamecore/graphics/draw.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/script.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/world/camera.h"
#include "platform/kernel.h"
#include "tools/writers/graphics/picture_writer.h"
#include "tools/writers/lump_writer.h"

namespace {

// Builds a small world with the selectable characters standing in a circle, then runs selection
// frames over it under the timer. The Ring's constructor sets up the globals the selection code
// reads, and its destructor takes them down again. Each frame rewinds the draw list, keeps a
// camera move under way, runs the task and then queries every character. Both the warm-up and the
// timed loop go through that same frame call.
constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x1000000;

struct Ring {
  Ring() {
    worldBlock = benchStartArena(kHeapAt, kHeapBytes);
    toolwriters::LumpWriter w;
    w.add("none.txt", toolwriters::Bytes{0});
    benchAddLump(w.build(), "select.lmp");
    toolwriters::LumpWriter frames;
    for (const auto& piece : toolwriters::framePieces("ctile", 16)) frames.add(piece.name, piece.resource);
    benchAddLump(frames.build(), "interfac.lmp");
    camera.mode = 0;
    gameCam = &camera;
    std::strcpy(levelName.current, "varsel2");
    tagTexts.reserve(kSelectRows);
    tagLists.reserve(kSelectRows);
    for (int r = 0; r < kSelectRows; ++r) {
      const float a = static_cast<float>(r) * 6.2831855f / kSelectRows;
      tagTexts.push_back({std::string("name=") + targets[r].npcName, "lumpname=select"});
      std::vector<char*>& list = tagLists.emplace_back();
      for (std::string& t : tagTexts.back()) list.push_back(t.data());
      list.push_back(nullptr);
      // Places and yaws share one step: with ten rows, row 5 stands at about (-300, 0) with yaw
      // 32765. From row 6 on the product passes the short's range and wraps, 39318 becoming
      // -26218, which is the same angle on a 65536-unit circle.
      npcs[r] = static_cast<NPC*>(makeNPC({300.0f * std::cos(a), 300.0f * std::sin(a), 0},
                                          static_cast<short>(r * 6553), list.data()));
    }
    playerSelectCount = 1;
    scriptSetGameState("needPlayers", 1);
    playerSelectionSetup();
    playerSelectionReset();
    // Follows the reset, so whatever that leaves in these variables is overridden.
    for (int r = 0; r < kSelectRows; ++r) playersel::targetObjs[r] = npcs[r];
    playersel::playerSelRunning = 1;
    playersel::selectMode = 1;
    playersel::firstTime = 0;
  }
  ~Ring() {
    playerSelectionReset();
    engineDisable30fps = 0;
    // The global points at this object's own camera member, so it must not outlive the Ring.
    gameCam = nullptr;
    levelName.current[0] = 0;
    objectClear();
    if (world) worldFreeWorld(world);
    world = nullptr;
    lumpClear(1 << 30);
  }
  void frame() {
    // The low bit of the frame number alternates between two packet buffers.
    gstart = glistp = packetBuffer[drawFrameNm & 1];
    drawListClear();
    // Keep the camera on its way round the ring.
    if (playersel::delta == 0.0f) {
      // The modulo closes the ring: with ten rows, 9 is followed by 0.
      initPosition(playersel::src, (playersel::src + 1) % kSelectRows);
      playersel::delta = 0.054f;
    }
    playerSelectionTask();
    for (NPC* n : npcs) {
      visible += playerSelectionNPCVisible(n);
      chunks ^= playerSelectionGetNPCActiveChunks(n);
    }
    ++drawFrameNm;
  }
  void* worldBlock = nullptr;
  Camera camera;
  NPC* npcs[kSelectRows] = {};
  // Own the characters behind the char pointers in tagLists, so they live as long as the Ring.
  std::vector<std::vector<std::string>> tagTexts;
  std::vector<std::vector<char*>> tagLists;
  int visible = 0;
  uint64_t chunks = 0;
};

void BM_selectionFrameAlongTheRing(benchmark::State& state) {
  Ring ring;
  benchCreatureDrawTarget();
  for (int i = 0; i < 20; ++i) ring.frame();
  timedFieldShare(state, [&] { ring.frame(); });
  benchmark::DoNotOptimize(ring.chunks);
  // The total includes the 20 warm-up frames, hence the same 20 in the divisor.
  state.counters["visible/frame"] = static_cast<double>(ring.visible) / static_cast<double>(state.iterations() + 20);
  hostKernelShutdown();
}
BENCHMARK(BM_selectionFrameAlongTheRing)->Unit(benchmark::kMicrosecond);

}  // namespace
