// The save image: writing the running game into a full act-3 image and
// taking its check value, restoring the game from it, and the image check,
// each as a share of one 20 ms field with its allocations (target: under 0.1
// of a field, none allocating); and the card side in frames: the commands of
// a full save (folder, slot write, close) and a ten-slot header browse, served
// one per frame by the command queue.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/field_timer.h"
#include "bench/party.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/save/acts.h"
#include "gamecore/save/mcasync.h"
#include "gamecore/save/netpack.h"
#include "gamecore/save/ramslot.h"
#include "platform/mainmem.h"
#include "platform/storage/memcard.h"

namespace {

constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x800000;

// Four players, 40 game-state variables, and every level of act 3 holding a
// record: the largest image the game writes.
struct FullAct3 {
  FullAct3() {
    benchFourPlayers(kHeapAt, kHeapBytes);
    MC_ProtectRamSlot = 0;
    MC_ResetRamSlot();
    curAct = 2;
    levelFlags = 0;
    gameOver = 0;
    levelName.sub[0] = 0;
    for (int v = 0; v < 40; ++v) scriptSetGameState(("bench" + std::to_string(v)).c_str(), v);
    for (int i = 0; i < actLevelCount[2]; ++i) {
      std::snprintf(levelName.current, sizeof levelName.current, "%s", allActs[2][i].name);
      char full[32];
      std::snprintf(full, sizeof full, "%s", allActs[2][i].name);
      MC_SaveLevelEntities(full);
    }
    std::strcpy(levelName.current, "beachhub");
  }
};

FullAct3& party() {
  static FullAct3 p;
  return p;
}

void BM_saveUpdateAndChecksum(benchmark::State& state) {
  party();
  int16_t sum = 0;
  timedFieldShare(state, [&] {
    updateRamSlot(0, 0);
    sum = static_cast<int16_t>(sum + getPackChecksum());
  });
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_saveUpdateAndChecksum);

void BM_saveLoadRamSlot(benchmark::State& state) {
  party();
  updateRamSlot(0, 0);
  timedFieldShare(state, [&] {
    loadRamSlot();
    keepPlayerPositions = 0;
  });
}
BENCHMARK(BM_saveLoadRamSlot);

void BM_saveImageCheck(benchmark::State& state) {
  party();
  updateRamSlot(0, 0);
  int faults = 0;
  timedFieldShare(state, [&] { faults += MC_CheckImage(MC_GetRamSlot(nullptr), kMcRamSlotBytes) != ImageFault::None; });
  state.counters["refused"] = faults;
}
BENCHMARK(BM_saveImageCheck);

// The network pack of a full act-3 image and its unpacking, as the launch
// does them (target: both within one field, no allocation).
void BM_saveNetPackUnpack(benchmark::State& state) {
  party();
  updateRamSlot(0, 0);
  int refused = 0;
  timedFieldShare(state, [&] { refused += MC_NetUnPack(MC_NetPack()) ? 0 : 1; });
  state.counters["refused"] = refused;
}
BENCHMARK(BM_saveNetPackUnpack);

// Its baseline in the same run: the image copied out and back whole, the
// bytes a pack and an unpack move at most. Ratio: BM_saveNetPackUnpack /
// BM_saveNetPackBaseline.
void BM_saveNetPackBaseline(benchmark::State& state) {
  party();
  updateRamSlot(0, 0);
  static uint8_t copy[kMcRamSlotBytes];
  uint8_t* image = MC_GetRamSlot(nullptr);
  timedFieldShare(state, [&] {
    std::memcpy(copy, image, sizeof copy);
    benchmark::ClobberMemory();
    std::memcpy(image, copy, sizeof copy);
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_saveNetPackBaseline);

// Frames a queued sequence takes when the card answers each command within
// the frame that started it.
int framesOf() {
  int error = 0, frames = 0;
  while (MCA_Process(&error)) ++frames;
  return error ? -1 : frames;
}

void BM_saveCardFrames(benchmark::State& state) {
  party();
  const std::string card = std::filesystem::temp_directory_path() / ("save_bench_" + std::to_string(::getpid()));
  std::filesystem::remove_all(card);
  hostMcResetDevices();
  hostMcInsert(0, 0, card);
  MCA_Init();
  static const char folder[] = "/DIVERU-74018";
  static char slots[10][32];
  int saveFrames = 0, browseFrames = 0;
  static uint8_t headers[10][112];
  for (auto _ : state) {
    // A full save into a new slot file.
    MCA_Cmd(kMcaChdir, reinterpret_cast<intptr_t>("/"), 0, 0);
    MCA_Cmd(kMcaMkdir, reinterpret_cast<intptr_t>(folder), 0, 0);
    MCA_Cmd(kMcaChdir, reinterpret_cast<intptr_t>(folder), 0, 0);
    for (int s = 0; s < 10; ++s) {
      std::snprintf(slots[s], sizeof slots[s], "DIVERU-74018_slot%d", s);
      MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(slots[s]), kMcaModeCreate, 0);
      MCA_Cmd(kMcaWrite, reinterpret_cast<intptr_t>(MC_GetRamSlot(nullptr)), kMcRamSlotBytes, 0);
      MCA_Cmd(kMcaClose, 0, 0, 0);
      const int f = framesOf();
      if (s == 0) saveFrames = f;
    }
    // Ten headers: open, read 112 bytes, seek to the first record, read the races, close.
    static uint8_t races[10][8];
    for (int s = 0; s < 10; ++s) {
      MCA_Cmd(kMcaOpen, reinterpret_cast<intptr_t>(slots[s]), kMcaModeRead, 0);
      MCA_Cmd(kMcaRead, reinterpret_cast<intptr_t>(headers[s]), 112, 0);
      MCA_Cmd(kMcaSeek, kRsPlayers, 0, 0);
      MCA_Cmd(kMcaReadUnchecked, reinterpret_cast<intptr_t>(races[s]), 8, 0);
      MCA_Cmd(kMcaClose, 0, 0, 0);
    }
    browseFrames = framesOf();
  }
  state.counters["save frames"] = saveFrames;
  state.counters["browse frames"] = browseFrames;
  hostMcResetDevices();
  std::filesystem::remove_all(card);
}
BENCHMARK(BM_saveCardFrames)->Iterations(1);

}  // namespace
