// Player records: removing an entry from a full inventory list whose entries
// are worn (every reference redirected as the list compacts), and the
// recomputation of the derived values of four players, each measured as a
// ratio to copying one whole 23,984-byte record in the same run
// (BM_playerRecordCopyBaseline). Targets: a removal (which ends with the
// four-player recomputation) under 30 record copies, the four-player
// recomputation under 10.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/party.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "platform/mainmem.h"

namespace {

constexpr uint32_t kHeapAt = 0x400000;
constexpr int kHeapBytes = 0x800000;

struct Party {
  Party() {
    benchFourPlayers(kHeapAt, kHeapBytes);
    for (int n = 0; n < 4; ++n) new Player({static_cast<float>(n * 100), 0, 0}, 0, n, 0);
    item::create("ring+resistfire12+strengthbonus5", &ring, 0, 0);
    item::create("axe", &axe, 0, 0);
  }
  // Player 0's weapons list full, with both weapon sets and the off hand worn.
  void fill() {
    playerStruct& p = player[0];
    item::list& l = p.inventory[0];
    for (int i = 0; i < 64; ++i) {
      l.entries[i] = axe;
      l.entries[i].listIndex = static_cast<int16_t>(i);
    }
    l.count = 64;
    p.weaponSet[0] = playerItemRef(0, 40);
    p.weaponSet[1] = playerItemRef(0, 63);
    p.offHandWeapon = playerItemRef(0, 20);
    p.equipment[item::kSlotWeapon] = playerItemRef(0, 40);
    p.equipment[item::kSlotSecondWeapon] = playerItemRef(0, 20);
  }
  item::description ring, axe;
};

Party& party() {
  static Party p;
  return p;
}

void BM_playerRecordCopyBaseline(benchmark::State& state) {
  party();
  static playerStruct copy;
  for (auto _ : state) {
    std::memcpy(static_cast<void*>(&copy), &player[1], sizeof copy);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_playerRecordCopyBaseline);

void BM_removeItemFromFullList(benchmark::State& state) {
  Party& p = party();
  for (auto _ : state) {
    state.PauseTiming();
    p.fill();
    state.ResumeTiming();
    removeItemFromInventory(0, 0, 0, 0);
    benchmark::DoNotOptimize(player[0].inventory[0].count);
  }
}
BENCHMARK(BM_removeItemFromFullList);

void BM_recomputeAbilityModifiersFourPlayers(benchmark::State& state) {
  party();
  for (auto _ : state) {
    playerRecomputeAbilityModifiers();
    benchmark::DoNotOptimize(player[3].maxHealth);
  }
}
BENCHMARK(BM_recomputeAbilityModifiersFourPlayers);

}  // namespace
